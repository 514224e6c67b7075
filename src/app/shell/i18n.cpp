#include "app/shell/i18n.hpp"

#include "app/shell/resources.hpp"

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/convert/convert.hpp"

namespace kelvio::i18n {

// ------------------------------------------------------------------ table

namespace {

// The marks of a composed text (see data() and counted()) and the slot that
// stands for a piece of data in the text around it.
using marks::CLOSE;
using marks::COUNT_OPEN;
using marks::DATA_OPEN;
using marks::PART_OPEN;
constexpr std::string_view SLOT = "\uFFFC";
constexpr std::string_view TABLE_SLOT = "{}";

bool has_marks(std::string_view text) {
    return text.find(DATA_OPEN) != std::string_view::npos || text.find(COUNT_OPEN) != std::string_view::npos ||
           text.find(PART_OPEN) != std::string_view::npos;
}

std::size_t count_of(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A counted noun's row: its source is "# " and the noun.
bool counted_source(std::string_view source) { return source.substr(0, 2) == "# "; }

// The row of an own word that a window puts into a text on its own (part()),
// such as the "profil" of a bar without a code: its source is "= " and the
// word. It translates that word as a whole and never reaches into other
// texts by the substring rule, where the same letters may be data (a file
// named "profiles.json").
constexpr std::string_view WHOLE_PREFIX = "= ";
bool whole_source(std::string_view source) { return source.substr(0, WHOLE_PREFIX.size()) == WHOLE_PREFIX; }

// A window's short form of a text, for a caption with little room (a
// ribbon button): its row's source is "~ " and the text. Only a text the
// window marks as a short caption (short_form()) takes it; everywhere else
// the same text reads whole.
constexpr std::string_view SHORT_PREFIX = "~ ";
bool short_source(std::string_view source) { return source.substr(0, SHORT_PREFIX.size()) == SHORT_PREFIX; }

// Inside a marked run, the first character of a short caption (an own text)
// and of a counted noun shown without its number (a counter tile's caption):
// private-use code points, which no text of ours holds and which never reach
// the screen.
constexpr std::string_view SHORT_FLAG = "\uE001";
constexpr std::string_view NOUN_FLAG = "\uE000";

struct LanguageMap {
    std::unordered_map<std::string, std::string> exact;
    // Sources of 4 or more code points, longest first, equal lengths in table order.
    std::vector<std::pair<std::string, std::string>> by_length;
};

struct Tables {
    bool loaded = false;
    bool failed = false;
    std::array<LanguageMap, 8> maps;
};

Tables& tables() {
    static Tables t;
    return t;
}

std::string& current() {
    static std::string lang(SOURCE_LANGUAGE);
    return lang;
}

int language_index(std::string_view lang) {
    for (std::size_t i = 1; i < LANGUAGES.size(); ++i)
        if (LANGUAGES[i] == lang) return static_cast<int>(i) - 1;
    return -1;
}

void ensure_loaded() {
    Tables& t = tables();
    if (t.loaded) return;
    load_table(default_table_path());
}

}  // namespace

std::string_view locale_code(std::string_view lang) {
    static constexpr std::array<std::string_view, 9> codes{"tr", "en", "es", "ru", "fr", "de", "it", "pt", "pl"};
    for (std::size_t i = 0; i < LANGUAGES.size(); ++i)
        if (LANGUAGES[i] == lang) return codes[i];
    return "tr";
}

std::vector<Row> parse_table(const std::string& json_text) {
    const json::Json doc = json::parse(json_text, "Çeviri tablosu");
    if (!doc.is_object() || !doc.contains("languages") || !doc.contains("rows") || !doc["rows"].is_array()) {
        throw InvalidValue("Çeviri tablosu geçersiz: \"languages\" ve \"rows\" bekleniyor.");
    }
    const json::Json& langs = doc["languages"];
    bool same = langs.is_array() && langs.size() == LANGUAGES.size();
    for (std::size_t i = 0; same && i < LANGUAGES.size(); ++i)
        same = langs[i].is_string() && langs[i].get<std::string>() == LANGUAGES[i];
    if (!same) throw InvalidValue("Çeviri tablosunun dil listesi beklenenden farklı.");

    std::vector<Row> rows;
    std::unordered_set<std::string> seen;
    std::size_t n = 0;
    for (const auto& r : doc["rows"]) {
        ++n;
        bool ok = r.is_array() && r.size() == 9;
        for (std::size_t i = 0; ok && i < 9; ++i) ok = r[i].is_string() && !r[i].get<std::string>().empty();
        if (!ok) {
            std::string src = (r.is_array() && !r.empty() && r[0].is_string()) ? r[0].get<std::string>() : std::string();
            throw InvalidValue("Çeviri tablosunun " + std::to_string(n) + ". satırı eksik: \"" + src + "\"");
        }
        Row row;
        row.source = r[0].get<std::string>();
        for (std::size_t i = 0; i < 8; ++i) row.translations[i] = r[i + 1].get<std::string>();
        for (const auto& t : row.translations) {
            if (count_of(t, TABLE_SLOT) != count_of(row.source, TABLE_SLOT)) {
                throw InvalidValue("Çeviri tablosunun " + std::to_string(n) +
                                   ". satırında \"{}\" sayısı kaynaktakinden farklı: \"" + row.source + "\"");
            }
        }
        if (!seen.insert(row.source).second) {
            throw InvalidValue("Çeviri tablosunda kaynak metin iki kez var: \"" + row.source + "\"");
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::filesystem::path default_table_path() {
    return app_resource_root() / "assets" / "i18n" / "translations.json";
}

void set_table(const std::vector<Row>& rows) {
    Tables t;
    for (std::size_t li = 0; li < 8; ++li) {
        LanguageMap& m = t.maps[li];
        std::vector<std::pair<std::size_t, std::size_t>> order;  // (length, row)
        std::vector<std::pair<std::string, std::string>> slotted;
        for (std::size_t ri = 0; ri < rows.size(); ++ri) {
            std::string source = replace_all(rows[ri].source, TABLE_SLOT, SLOT);
            std::string translation = replace_all(rows[ri].translations[li], TABLE_SLOT, SLOT);
            const bool whole = whole_source(source);
            if (whole) source.erase(0, WHOLE_PREFIX.size());
            m.exact.emplace(source, translation);
            std::size_t len = text::cp_length(source);
            if (len >= 4 && !counted_source(source) && !whole && !short_source(source)) order.emplace_back(len, ri);
            slotted.emplace_back(std::move(source), std::move(translation));
        }
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [len, ri] : order) m.by_length.push_back(slotted[ri]);
    }
    t.loaded = true;
    tables() = std::move(t);
}

void load_table(const std::filesystem::path& path) { set_table(parse_table(read_file(path))); }

void set_language(std::string_view name) {
    const bool known = std::find(LANGUAGES.begin(), LANGUAGES.end(), name) != LANGUAGES.end();
    if (known && name != SOURCE_LANGUAGE) ensure_loaded();
    current() = known ? std::string(name) : std::string(SOURCE_LANGUAGE);
}

const std::string& language() { return current(); }

std::string tr(std::string_view text) { return tr(text, current()); }

namespace {

// A stretch of a translated text: either a translation a row gave or a part
// of the source that no row covered (`at`: where it starts in the source).
struct Piece {
    std::string text;
    bool produced;
    std::size_t at = 0;
};

// A letter, a digit or "_": what names and words are made of. "Ø" is the
// diameter sign here ("Ø8"), as it is in every text of ours.
bool word_cp(char32_t cp) { return cp == U'_' || (cp != U'Ø' && cp != U'ø' && text::is_alnum(cp)); }

// The code point that ends before byte `end` of `s` (0 at the start).
char32_t cp_before(std::string_view s, std::size_t end) {
    if (end == 0) return 0;
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0u) == 0x80u) --start;
    return text::next_cp(s, start);
}

char32_t cp_at(std::string_view s, std::size_t pos) { return pos < s.size() ? text::next_cp(s, pos) : 0; }

// Whether the stretch [from, to) of `s` is a word of its own on the sides
// where it begins or ends with a word character: neither a letter, digit or
// "_" nor a dot that goes on into one ("Bar.BSurface", "Kesim.CInfo") joins
// it there. A row's source inside a longer word or name ("Profil" in the key
// "MainProfile", "+ Bar" in "+ Bar.BSurface") is not that source but part of
// the name, and names are data, never translated.
bool stands_alone(std::string_view s, std::size_t from, std::size_t to) {
    if (word_cp(cp_at(s, from))) {
        const char32_t before = cp_before(s, from);
        if (word_cp(before)) return false;
        if (before == U'.' && word_cp(cp_before(s, from - 1))) return false;
    }
    if (word_cp(cp_before(s, to))) {
        const char32_t after = cp_at(s, to);
        if (word_cp(after)) return false;
        if (after == U'.' && word_cp(cp_at(s, to + 1))) return false;
    }
    return true;
}

// The text in `lang` as pieces; no value for "Türkçe", an unknown language or
// a table that could not be read.
std::optional<std::vector<Piece>> translate_pieces(std::string_view text, std::string_view lang) {
    const int li = language_index(lang);
    if (li < 0) return std::nullopt;
    Tables& t = tables();
    if (!t.loaded && !t.failed) {
        try {
            ensure_loaded();
        } catch (const std::exception&) {
            t.failed = true;  // reported by set_language; texts stay Turkish
        }
    }
    if (!t.loaded) return std::nullopt;
    const LanguageMap& m = t.maps[static_cast<std::size_t>(li)];
    auto hit = m.exact.find(std::string(text));
    if (hit != m.exact.end()) return std::vector<Piece>{{hit->second, true}};

    // Produced pieces are never searched again. An occurrence is judged
    // against the whole text, so that a piece's edge is no word's edge.
    auto next_alone = [&](const Piece& p, const std::string& src, std::size_t from) {
        for (std::size_t at = p.text.find(src, from); at != std::string::npos; at = p.text.find(src, at + 1))
            if (stands_alone(text, p.at + at, p.at + at + src.size())) return at;
        return std::string::npos;
    };
    std::vector<Piece> pieces{{std::string(text), false, 0}};
    for (const auto& pair : m.by_length) {
        const std::string& src = pair.first;
        const auto& dst = pair.second;
        if (src.size() > text.size()) continue;
        const bool found = std::any_of(pieces.begin(), pieces.end(), [&](const Piece& p) {
            return !p.produced && next_alone(p, src, 0) != std::string::npos;
        });
        if (!found) continue;
        std::vector<Piece> next;
        for (auto& p : pieces) {
            if (p.produced) {
                next.push_back(std::move(p));
                continue;
            }
            std::size_t pos = 0;
            for (;;) {
                std::size_t at = next_alone(p, src, pos);
                if (at == std::string::npos) {
                    if (pos < p.text.size()) next.push_back({p.text.substr(pos), false, p.at + pos});
                    break;
                }
                if (at > pos) next.push_back({p.text.substr(pos, at - pos), false, p.at + pos});
                next.push_back({dst, true, p.at + at});
                pos = at + src.size();
            }
        }
        pieces = std::move(next);
    }
    return pieces;
}

// A composed text taken apart: the text around its marked runs, with a slot
// for each, and the runs in order.
enum class RunKind { data, count, part };
struct Run {
    RunKind kind = RunKind::data;
    std::string text;  // the data, the count, a space and the noun, or an own text
};
struct Composed {
    std::string around;
    std::vector<Run> runs;
};

Composed take_apart(std::string_view text) {
    Composed c;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t d = text.find(DATA_OPEN, pos);
        const std::size_t k = text.find(COUNT_OPEN, pos);
        const std::size_t t = text.find(PART_OPEN, pos);
        const std::size_t open = std::min({d, k, t});
        if (open == std::string_view::npos) {
            c.around.append(text.substr(pos));
            break;
        }
        c.around.append(text.substr(pos, open - pos));
        const std::size_t from = open + DATA_OPEN.size();  // the opening marks are 3 bytes each
        std::size_t close = text.find(CLOSE, from);
        if (close == std::string_view::npos) close = text.size();
        c.around.append(SLOT);
        const RunKind kind = open == k ? RunKind::count : open == t ? RunKind::part : RunKind::data;
        c.runs.push_back({kind, std::string(text.substr(from, close - from))});
        pos = std::min(text.size(), close + CLOSE.size());
    }
    return c;
}

// The plural rules of a language's locale (none when ICU has none).
const icu::PluralRules* plural_rules(std::string_view lang) {
    static std::map<std::string, std::unique_ptr<icu::PluralRules>, std::less<>> rules;
    auto it = rules.find(lang);
    if (it == rules.end()) {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::PluralRules> r(
            icu::PluralRules::forLocale(icu::Locale(std::string(locale_code(lang)).c_str()), status));
        if (U_FAILURE(status)) r.reset();
        it = rules.emplace(std::string(lang), std::move(r)).first;
    }
    return it->second.get();
}

// The form of `pattern` ("one{# cut} other{# cuts}", or one form) for `n`,
// "#" standing for the count.
std::string plural_pattern(std::string_view pattern, long long n, std::string_view lang) {
    std::map<std::string, std::string, std::less<>> forms;
    std::size_t pos = 0;
    bool patterned = true;
    while (pos < pattern.size()) {
        while (pos < pattern.size() && pattern[pos] == ' ') ++pos;
        if (pos == pattern.size()) break;
        const std::size_t open = pattern.find('{', pos);
        const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
        if (close == std::string_view::npos) {
            patterned = false;
            break;
        }
        std::string key(pattern.substr(pos, open - pos));
        if (key.empty() || key.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) {
            patterned = false;
            break;
        }
        forms[key] = std::string(pattern.substr(open + 1, close - open - 1));
        pos = close + 1;
    }
    std::string form(pattern);
    if (patterned && !forms.empty()) {
        std::string category = "other";
        if (const icu::PluralRules* rules = plural_rules(lang)) {
            std::string utf8;
            rules->select(static_cast<double>(n)).toUTF8String(utf8);
            category = utf8;
        }
        auto hit = forms.find(category);
        if (hit == forms.end()) hit = forms.find("other");
        form = hit != forms.end() ? hit->second : forms.begin()->second;
    }
    return form;
}

std::string plural_form(std::string_view pattern, long long n, std::string_view lang) {
    return replace_all(plural_pattern(pattern, n, lang), "#", std::to_string(n));
}

// A form without its count: "# cuts" -> "cuts".
std::string without_count(std::string form) {
    form = replace_all(std::move(form), "#", "");
    const std::size_t first = form.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return form.substr(first, form.find_last_not_of(' ') - first + 1);
}

// A counted run ("5 kesim") in `lang`; no value when no row gives its noun.
std::optional<std::string> count_in(std::string_view run, std::string_view lang) {
    const std::size_t space = run.find(' ');
    long long n = 0;
    const auto [end, ec] = std::from_chars(run.data(), run.data() + std::min(space, run.size()), n);
    if (ec != std::errc() || space == std::string_view::npos || end != run.data() + space) return std::string(run);
    std::string_view noun = run.substr(space + 1);
    const bool bare = noun.substr(0, NOUN_FLAG.size()) == NOUN_FLAG;
    if (bare) noun.remove_prefix(NOUN_FLAG.size());
    const int li = language_index(lang);
    if (li < 0) return bare ? std::string(noun) : std::string(run);
    Tables& t = tables();
    if (!t.loaded) return std::nullopt;
    const LanguageMap& m = t.maps[static_cast<std::size_t>(li)];
    auto hit = m.exact.find("# " + std::string(noun));
    if (hit == m.exact.end()) return std::nullopt;
    if (bare) return without_count(plural_pattern(hit->second, n, lang));
    return plural_form(hit->second, n, lang);
}

// A run's text as Turkish shows it: the flags of a short caption and of a
// bare noun taken out (a bare noun without its count).
std::string turkish_run(RunKind kind, const std::string& text) {
    if (kind == RunKind::part && text.compare(0, SHORT_FLAG.size(), SHORT_FLAG) == 0)
        return text.substr(SHORT_FLAG.size());
    if (kind == RunKind::count) {
        const std::size_t space = text.find(' ');
        if (space != std::string::npos && text.compare(space + 1, NOUN_FLAG.size(), NOUN_FLAG) == 0)
            return text.substr(space + 1 + NOUN_FLAG.size());
    }
    return text;
}

// A composed text in `lang`: the text around the runs translated, then each
// run put in: data as it is, a count with its noun's form, an own text
// translated on its own.
std::string compose(std::string_view text, std::string_view lang, std::vector<std::string>* untranslated) {
    Composed c = take_apart(text);
    std::vector<Piece> around;
    if (auto pieces = translate_pieces(c.around, lang)) {
        around = std::move(*pieces);
    } else {
        around.push_back({c.around, false});
    }
    const bool translated = language_index(lang) >= 0 && tables().loaded;
    std::size_t next = 0;
    auto run_text = [&](const Run& r) {
        if (r.kind == RunKind::data) return r.text;
        if (!translated) return turkish_run(r.kind, r.text);
        if (r.kind == RunKind::part) {
            std::string own = turkish_run(r.kind, r.text);
            if (own.size() != r.text.size()) {  // a short caption: its short row, else the text's own
                const LanguageMap& m = tables().maps[static_cast<std::size_t>(language_index(lang))];
                if (auto hit = m.exact.find(std::string(SHORT_PREFIX) + own); hit != m.exact.end()) return hit->second;
            }
            auto pieces = translate_pieces(own, lang);
            if (!pieces) return own;
            std::string shown;
            for (auto& p : *pieces) {
                if (untranslated != nullptr && !p.produced) untranslated->push_back(p.text);
                shown += p.text;
            }
            return shown;
        }
        if (auto form = count_in(r.text, lang)) return *form;
        const std::string shown = turkish_run(r.kind, r.text);
        const std::size_t space = r.text.find(' ');
        if (untranslated != nullptr && space != std::string::npos)
            untranslated->push_back(shown.size() != r.text.size() ? shown : r.text.substr(space + 1));
        return shown;
    };
    std::string out;
    for (const auto& p : around) {
        std::size_t pos = 0;
        for (std::size_t at = p.text.find(SLOT); at != std::string::npos; at = p.text.find(SLOT, pos)) {
            if (untranslated != nullptr && !p.produced && at > pos) untranslated->push_back(p.text.substr(pos, at - pos));
            out.append(p.text, pos, at - pos);
            if (next < c.runs.size()) out += run_text(c.runs[next++]);
            pos = at + SLOT.size();
        }
        if (untranslated != nullptr && !p.produced && pos < p.text.size()) untranslated->push_back(p.text.substr(pos));
        out.append(p.text, pos, std::string::npos);
    }
    // A translation with fewer slots than its source cannot happen (the table
    // is checked); the runs left over still show.
    for (; next < c.runs.size(); ++next) out += run_text(c.runs[next]);
    return out;
}

}  // namespace

std::string tr(std::string_view text, std::string_view lang) {
    if (text.empty()) return std::string(text);
    if (has_marks(text)) return compose(text, lang, nullptr);
    auto pieces = translate_pieces(text, lang);
    if (!pieces) return std::string(text);
    std::string out;
    for (const auto& p : *pieces) out += p.text;
    return out;
}

std::vector<std::string> untranslated_parts(std::string_view text, std::string_view lang) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    if (has_marks(text)) {
        if (language_index(lang) < 0) {
            parts.push_back(plain(text));
            return parts;
        }
        compose(text, lang, &parts);
        return parts;
    }
    auto pieces = translate_pieces(text, lang);
    if (!pieces) {
        parts.emplace_back(text);
        return parts;
    }
    for (auto& p : *pieces)
        if (!p.produced) parts.push_back(std::move(p.text));
    return parts;
}

std::string data(std::string_view value) { return marks::data(value); }

std::string part(std::string_view text) { return marks::part(text); }

std::string with_data(std::string_view text, std::vector<std::string> values) {
    std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    // Stretches of the text, each plain or already marked data.
    std::vector<std::pair<std::string, bool>> pieces{{plain(text), false}};
    for (const auto& v : values) {
        if (v.empty()) continue;
        std::vector<std::pair<std::string, bool>> next;
        for (auto& [piece, marked] : pieces) {
            if (marked) {
                next.emplace_back(std::move(piece), true);
                continue;
            }
            std::size_t pos = 0;
            for (std::size_t at = piece.find(v); at != std::string::npos; at = piece.find(v, pos)) {
                if (at > pos) next.emplace_back(piece.substr(pos, at - pos), false);
                next.emplace_back(v, true);
                pos = at + v.size();
            }
            if (pos < piece.size()) next.emplace_back(piece.substr(pos), false);
        }
        pieces = std::move(next);
    }
    std::string out;
    for (const auto& [piece, marked] : pieces) out += marked ? i18n::data(piece) : piece;
    return out;
}

std::string counted(long long n, std::string_view noun) { return marks::counted(n, noun); }

std::string marked_log_line(const std::string& pattern, const std::vector<LogValue>& values) {
    return log_line(pattern, values, [](const LogValue& v) {
        // (qualified: std::data would be found for a std::string)
        if (!v.noun.empty()) return i18n::counted(std::stoll(v.text), v.noun);
        return v.ours ? i18n::part(v.text) : i18n::data(v.text);
    });
}

std::vector<std::string> tr_all(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.push_back(tr(t));
    return out;
}

std::string plain(std::string_view text) {
    return has_marks(text) ? compose(text, SOURCE_LANGUAGE, nullptr) : std::string(text);
}

std::string counted_noun(long long n, std::string_view noun) {
    return marks::counted(n, std::string(NOUN_FLAG) + std::string(noun));
}

std::string short_form(std::string_view text) { return marks::part(std::string(SHORT_FLAG) + std::string(text)); }

std::string count_text(long long n, std::string_view noun) { return count_text(n, noun, current()); }

std::string count_text(long long n, std::string_view noun, std::string_view lang) {
    return tr(counted(n, noun), lang);
}

}  // namespace kelvio::i18n
