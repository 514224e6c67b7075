#pragma once
// Run-time translation of the Turkish UI texts: the translation table, the
// current language and the rules that compose a text in it. No toolkit here;
// the widgets take their texts from it through the relabeller
// (shell/relabel.hpp).
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvio {
struct LogValue;
}

namespace kelvio::i18n {

inline constexpr std::array<std::string_view, 9> LANGUAGES{
    "Türkçe", "English", "Español", "Русский", "Français", "Deutsch", "Italiano", "Português", "Polski"};
inline constexpr std::string_view SOURCE_LANGUAGE = "Türkçe";

// The locale code of a language of LANGUAGES ("tr" for any other name): the
// plural rules' and the toolkit's message catalogue's.
std::string_view locale_code(std::string_view lang);

// One row of the translation table: the Turkish source and its translations
// in the order of LANGUAGES after "Türkçe".
struct Row {
    std::string source;
    std::array<std::string, 8> translations;
};

// Reads the table file's JSON text. Every row must have a non-empty source and
// all eight translations, and no source may repeat; otherwise InvalidValue.
std::vector<Row> parse_table(const std::string& json_text);
// The table shipped under the application root.
std::filesystem::path default_table_path();
// Replaces the table in use (the default one is loaded on first need).
void set_table(const std::vector<Row>& rows);
void load_table(const std::filesystem::path& path);

// The current language := name when it is one of LANGUAGES, else "Türkçe".
// Loads the table when a translated language is chosen; a missing or broken
// table file raises its failure.
void set_language(std::string_view name);
const std::string& language();

// The text in the current language / in `lang`. An exact source gives its
// translation; otherwise every source of 4 or more code points found in the
// text is replaced, longest first (equal lengths in table order), and text a
// replacement produced is never searched again. A source found inside a
// longer word or name is no occurrence: a letter, a digit, "_" or a dot that
// goes on into one of them beside it makes it part of that name ("Profil" in
// "MainProfile", "Kesim" in "Kesim.CInfo"), and names are never translated.
// "Türkçe" and unknown names return the text unchanged.
std::string tr(std::string_view text);
std::string tr(std::string_view text, std::string_view lang);

// Composed texts. A window that puts job, profile, tool or machine data into
// one of its texts marks the data with data(): the layer shows it exactly as
// given in every language, and only the text around it is translated. The
// fixed text around the data is looked up as a whole with "{}" standing for
// each piece of data (a row such as "{} en az 12 karakter olmalı." may then
// put the data where its language wants it), else by the substring rule,
// which never reaches into the data. A counted noun, counted(n, "kesim"),
// reads "n kesim" in Turkish and takes the plural form of n in the other
// languages from a row whose source is "# kesim" and whose translations give
// the forms by plural category ("one{# cut} other{# cuts}"; "#" is the
// count). A text of our own put into another one, part(text), is translated
// on its own as a whole (a face name beside an operation type), not by the
// substring rule of the text around it (a row whose source is "= " and the
// text translates it only as a whole, never inside another text). The marks are the core's
// (kelvio/base/marks.hpp), so a failure or warning composed in the core reads
// the same way when a window shows its marked text (marked_message()); they
// never reach the screen: tr() and the installed layer take them out, in
// Turkish too.
std::string data(std::string_view value);
std::string part(std::string_view text);
// A text composed elsewhere (a failure of the core that quotes a tool's name)
// with every occurrence of each of `values` marked as data, longer values
// first; empty values are skipped.
std::string with_data(std::string_view text, std::vector<std::string> values);
std::string counted(long long n, std::string_view noun);
// The noun of a count shown beside its number (a counter's caption under the
// number): the form of `noun` for n without the number, from the row
// "# " + noun; in Turkish the noun as it is.
std::string counted_noun(long long n, std::string_view noun);
// A text of ours shown where room is short (a ribbon button's caption): the
// row "~ " + text gives its short form there, and the text's own row wherever
// else it stands (a window title, a menu entry), so that a short form never
// leaves its caption. Without a short row it reads as the text itself.
std::string short_form(std::string_view text);
// A line of the converter's own log as a window keeps it: the fixed text
// `pattern` with the names and files put in marked as data, the counts as
// counts and the converter's own texts as texts of their own; tr() shows it
// in the window's language.
std::string marked_log_line(const std::string& pattern, const std::vector<LogValue>& values);
// Each text of a table row in the current language (tree cells are outside
// the hooked operations; a table's view shows its cells through this).
std::vector<std::string> tr_all(const std::vector<std::string>& texts);
// A composed text with its marks taken out and nothing translated.
std::string plain(std::string_view text);
// The count with its noun in `lang` (the current language by default).
std::string count_text(long long n, std::string_view noun);
std::string count_text(long long n, std::string_view noun, std::string_view lang);

// The stretches of `text` that no row of `lang` translates: none for an exact
// source, else the parts the substring rule left as they were; the whole text
// for "Türkçe" or an unknown language.
std::vector<std::string> untranslated_parts(std::string_view text, std::string_view lang);

}  // namespace kelvio::i18n
