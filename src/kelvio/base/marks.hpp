#pragma once
// Texts that quote data. A message composed here may quote a job's, a
// profile's, a tool's or a file's name, or count something; a window shows it
// in the operator's language and must translate only our own words, never a
// piece of a name, and give each count its noun's plural form. The composer
// marks those pieces; the window's translation layer honours the marks, and
// every other reader (the command line, the log, a file) takes the text plain.
//
// The marks are the Unicode isolate controls: U+2068 ... U+2069 around data,
// U+2066 ... U+2069 around a count and its noun, U+2067 ... U+2069 around an
// own text translated on its own. They never reach an output: failures keep
// the marked text beside a plain what() (errors.hpp), and the log and the
// command line print plain().
#include <string>
#include <string_view>

namespace kelvio::marks {

inline constexpr std::string_view DATA_OPEN = "\u2068";
inline constexpr std::string_view COUNT_OPEN = "\u2066";
inline constexpr std::string_view PART_OPEN = "\u2067";
inline constexpr std::string_view CLOSE = "\u2069";

// `value` marked as data (marks inside it are dropped).
std::string data(std::string_view value);
// "n noun" marked as a count of `noun` (a Turkish noun, which takes no plural).
std::string counted(long long n, std::string_view noun);
// An own text put into another one, translated on its own as a whole.
std::string part(std::string_view text);

bool has_marks(std::string_view text);
// The text without its marks: what it reads in Turkish.
std::string plain(std::string_view text);

}  // namespace kelvio::marks
