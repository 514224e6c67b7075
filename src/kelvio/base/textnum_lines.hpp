#pragma once
// Two rules of the text and number module (textnum.cpp) for texts that leave
// as lines of a file or as part of a message: the line separators of the
// key-value files, with the one-line form every stored value takes, and the
// cut form in which a message quotes a value. In a header of their own, as
// only the readers, writers and messages that apply them need them.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvio::text {

// ---------------------------------------------------------------- lines
// The line separators of the key-value files: LF, CR (CR LF together is one
// separator), VT, FF, 1C, 1D, 1E, NEL, U+2028 and U+2029. The reader of those
// files, split_lines and every writer of their values take them from here.

// The bytes that can begin a separator in UTF-8 text: 0A-0D, 1C-1E, C2 (NEL)
// and E2 (U+2028, U+2029).
inline constexpr std::array<bool, 256> LINE_SEPARATOR_START = [] {
    std::array<bool, 256> t{};
    for (int c : {0x0A, 0x0B, 0x0C, 0x0D, 0x1C, 0x1D, 0x1E, 0xC2, 0xE2}) t[static_cast<std::size_t>(c)] = true;
    return t;
}();

// The length in bytes of the separator that begins at `pos` (2 for CR LF and
// NEL, 3 for U+2028 and U+2029), 0 when none begins there.
inline std::size_t line_separator_at(std::string_view s, std::size_t pos) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (!LINE_SEPARATOR_START[c]) return 0;
    if (c == '\r') return pos + 1 < s.size() && s[pos + 1] == '\n' ? 2 : 1;
    if (c < 0x80) return 1;
    if (c == 0xC2) return pos + 1 < s.size() && static_cast<unsigned char>(s[pos + 1]) == 0x85 ? 2 : 0;
    if (pos + 2 < s.size() && static_cast<unsigned char>(s[pos + 1]) == 0x80) {
        const auto third = static_cast<unsigned char>(s[pos + 2]);
        return third == 0xA8 || third == 0xA9 ? 3 : 0;
    }
    return 0;
}

// Whether the text holds a line separator.
bool has_line_separator(std::string_view s);

// A value as one line of a line-based file: every code point that separates
// lines becomes one blank (CR LF two blanks), so the value can never split
// its line, open a section or add a key, and the words around a break stay
// apart. Every value a section holds or a writer writes is in this form.
std::string one_line(std::string_view s);
// The same in place; false (and no change) when there was no separator.
bool make_one_line(std::string& s);

// ---------------------------------------------------------------- quotes
// The most code points of a value that a message quotes.
inline constexpr std::size_t QUOTE_LIMIT = 40;
// A value as a message quotes it: whole up to QUOTE_LIMIT code points, else
// its first QUOTE_LIMIT - 1 and "…". Every message that names a value of a
// file, an argument or a typed text takes it from here, so no message grows
// with its input.
std::string excerpt(std::string_view value);

}  // namespace kelvio::text
