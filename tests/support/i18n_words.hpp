#pragma once
// What reads in Turkish in another language: the words of the translation
// table's Turkish sources that a language's translations do not use, and the
// letters only Turkish writes. The window walks and the checks of composed
// messages share them.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/i18n.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::testing {

// Runs `body(lang)` in each language but the source one, that language
// chosen; the source language is chosen again at the end, also when an
// assertion ends the test.
template <class Body>
void in_each_translation(Body&& body) {
    struct Reset {
        ~Reset() { i18n::set_language(i18n::SOURCE_LANGUAGE); }
    } reset;
    for (const auto& lang : i18n::LANGUAGES) {
        if (lang == i18n::SOURCE_LANGUAGE) continue;
        i18n::set_language(lang);
        body(lang);
    }
}

// Words a translated window keeps as they are in every language: units,
// file kinds, machine and code names.
inline const std::set<std::string, std::less<>>& kept_words() {
    static const std::set<std::string, std::less<>> words{
        "mm", "x", "y", "z",
        "DXF", "dxf", "NC", "nc", "CSV", "csv", "JBX", "jbx", "JBQ", "XML", "CAD", "mcf", "PNG", "Kelvio", "Ctrl",
        "Shift", "Alt", "Ins", "Del", "Tab", "Return", "BackSpace", "MX", "Dornhag", "Sektra", "ISO", "ID", "Ident",
        "CLength", "BWidth", "BHeight", "BLength", "WPAngleX", "WDepth", "WType", "WSide", "WComment",
        "TCP", "RTCP", "ok", "OK", "Upmill", "Downmill", "Push", "through", "Com", "Nr", "Offset",
        // a column name of the job CSV that the barcode map's Turkish quotes
        "trolley",
        // functions of the value expressions, named in their refusals
        "min", "max", "sqrt", "abs", "round",
        // tool kinds, the drawing workbench's tool keys
        "MILL", "DRILL", "SAW",
        "select", "line", "polyline", "rectangle", "circle", "arc", "move"};
    return words;
}

// The words (runs of letters and digits) of a text; other characters part them.
inline std::vector<std::string> text_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        n = std::min(n, text.size() - i);
        char32_t cp = c;
        if (n == 2) cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
        // ASCII letters and digits, Latin letters with marks, Cyrillic.
        const bool letter = (n == 1 && std::isalnum(c)) ||
                            (n == 2 && ((cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7) ||
                                        (cp >= 0x400 && cp <= 0x4FF)) &&
                             cp != 0xD8 && cp != 0xF8);  // Ø, ø: the diameter sign
        if (letter) {
            word.append(text.substr(i, n));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
        i += n;
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// Letters only Turkish among the languages (ç also for French and Portuguese).
inline bool has_turkish_letter(std::string_view text, std::string_view lang) {
    for (std::string_view l : {"ğ", "Ğ", "ı", "İ", "ş", "Ş"})
        if (text.find(l) != std::string_view::npos) return true;
    if (lang != "Français" && lang != "Português")
        for (std::string_view l : {"ç", "Ç"})
            if (text.find(l) != std::string_view::npos) return true;
    return false;
}

// The words of the table's Turkish sources that no translation into `lang`
// uses, case folded (a strip "ÜST" reads as Turkish as the row "Üst"): a text
// holding one of them still reads in Turkish.
inline const std::set<std::string, std::less<>>& turkish_words(std::string_view lang) {
    static std::map<std::string, std::set<std::string, std::less<>>, std::less<>> by_lang;
    if (const auto it = by_lang.find(lang); it != by_lang.end()) return it->second;
    std::size_t column = 0;
    for (std::size_t i = 1; i < i18n::LANGUAGES.size(); ++i)
        if (i18n::LANGUAGES[i] == lang) column = i - 1;
    std::set<std::string, std::less<>> source, translated;
    for (const auto& row : i18n::parse_table(read_file(i18n::default_table_path()))) {
        for (auto& w : text_words(row.source)) source.insert(std::move(w));
        for (auto& w : text_words(row.translations[column])) translated.insert(text::casefold(w));
    }
    // Numbers, codes and key letters read the same in every language.
    auto plain = [](const std::string& w) {
        return w.size() > 1 && std::none_of(w.begin(), w.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
    };
    std::set<std::string, std::less<>> out;
    for (const auto& w : source)
        if (plain(w) && !translated.count(text::casefold(w)) && !kept_words().count(w)) out.insert(text::casefold(w));
    return by_lang.emplace(std::string(lang), std::move(out)).first->second;
}

// Whether `word` is one of turkish_words(lang), in any case.
inline bool turkish_word(std::string_view word, std::string_view lang) {
    return turkish_words(lang).count(text::casefold(word)) > 0;
}

// The words of a composed text (as a presenter hands it to a message box, a
// status line or a table, its data marked) that still read in Turkish in the
// current language: those of the stretches no row translates, the data aside.
inline std::vector<std::string> untranslated_words(std::string_view text) {
    const std::string lang = i18n::language();
    std::vector<std::string> left;
    if (lang == i18n::SOURCE_LANGUAGE) return left;
    for (const auto& part : i18n::untranslated_parts(text, lang))
        for (auto& word : text_words(part))
            if (has_turkish_letter(word, lang) || turkish_word(word, lang)) left.push_back(std::move(word));
    return left;
}

}  // namespace kelvio::testing
