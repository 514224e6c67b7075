#pragma once
// Text and number rules shared by every file format of the system.
//
// All text inside the program is UTF-8 in std::string. The functions here are
// the only place where encodings, Unicode classes, line splitting and the
// number formats of the job, machine and NC files are implemented; other
// modules call them instead of writing their own.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvio::text {

// ---------------------------------------------------------------- encodings
enum class Encoding { Utf8, Cp1254, Cp1252, Latin1 };

// The encodings of a key-value file: UTF-8 when its bytes are valid UTF-8,
// else cp1254, the machine's code page. No other code page is tried: a
// cp1254 text with one byte that cp1254 leaves undefined is still a Turkish
// text, and reading it whole as cp1252 or Latin-1 would turn every Ş İ ş ı ğ
// into another letter (which the next save then writes as "?").
inline constexpr Encoding ENCODINGS[] = {Encoding::Utf8, Encoding::Cp1254};

// Strict UTF-8 validation (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Strict decode: nullopt when a byte is undefined in the encoding (or the bytes
// are not valid UTF-8 for Encoding::Utf8).
std::optional<std::string> decode(std::string_view bytes, Encoding enc);

// Lenient decode: undefined bytes / invalid sequences become U+FFFD.
std::string decode_replace(std::string_view bytes, Encoding enc);

// UTF-8 decode that drops the bytes it cannot decode.
std::string decode_utf8_ignore(std::string_view bytes);

// Encode UTF-8 text; characters the encoding cannot hold become "?".
// Encoding::Utf8 returns the text unchanged. No character is replaced without
// the user being told: a writer passes `replaced`, which receives each
// character written as "?" once, in the order of first appearance (at most
// QUOTE_LIMIT + 1 of them, as many as a message quotes), and shows
// replaced_note(*replaced, enc) when it is not empty.
std::string encode(std::string_view utf8, Encoding enc, std::string* replaced = nullptr);

// What the user is told after such a write: "Dosyaya "?" olarak yazılan
// karakterler (cp1254'te yok): " and the characters, quoted as a message
// quotes a value. Empty when nothing was replaced. `enc` is one of the code
// pages the system writes, Cp1254 or Cp1252.
std::string replaced_note(std::string_view replaced, Encoding enc);

// Strict UTF-16 (no byte order mark handling): nullopt for an odd length or
// an unpaired surrogate.
std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian);
// UTF-8 text as UTF-16 without a byte order mark.
std::string encode_utf16(std::string_view utf8, bool big_endian);

// The encoding of a key-value file's bytes (after its byte order mark):
// Utf8 when they are valid UTF-8, else Cp1254.
Encoding file_encoding(std::string_view bytes);

// The text of a key-value file: a leading UTF-8 byte order mark removed, then
// decoded in file_encoding. In cp1254 a byte that it leaves undefined (81,
// 8D, 8E, 8F, 90, 9D, 9E) is read as U+FFFD and the rest of the text as it
// is. `warnings`, when given, receives for each line that holds such a byte
// (numbered as the key-value reader numbers lines) "Satır N: cp1254'te
// karşılığı olmayan bir bayt "�" olarak okundu", for the first
// STRAY_LINES_NAMED such lines, and one further warning when there are more.
inline constexpr std::size_t STRAY_LINES_NAMED = 10;
std::string decode_file(std::string bytes, std::vector<std::string>* warnings = nullptr);

// ---------------------------------------------------------------- code points
// Decodes one code point at `pos` of valid UTF-8 text and advances `pos`.
char32_t next_cp(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);
std::u32string to_u32(std::string_view utf8);
std::string from_u32(std::u32string_view cps);

// Length in code points.
std::size_t cp_length(std::string_view utf8);

// Pad on the right / left with `fill` to `width` code points (never cut).
std::string ljust(std::string_view s, std::size_t width, char32_t fill = U' ');
std::string rjust(std::string_view s, std::size_t width, char32_t fill = U' ');

// First / last `n` code points.
std::string cp_prefix(std::string_view s, std::size_t n);
std::string cp_suffix(std::string_view s, std::size_t n);

// ---------------------------------------------------------------- classes
// Unicode white space: 09-0D, 1C-1F, 20, 85, A0, 1680, 2000-200A, 2028, 2029,
// 202F, 205F, 3000.
bool is_space(char32_t cp);
bool is_letter(char32_t cp);          // general category L*
bool is_decimal_digit(char32_t cp);   // general category Nd
int decimal_digit_value(char32_t cp); // 0-9 for Nd digits, -1 otherwise
bool is_alnum(char32_t cp);           // letter, Nd, or other numeric (Nl, No)
inline bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The views below point into their argument. Given a std::string, the string
// must outlive the view: clang warns where a view of a temporary string is
// kept past its expression.
#if defined(__clang__)
#define KELVIO_LIFETIMEBOUND [[clang::lifetimebound]]
#else
#define KELVIO_LIFETIMEBOUND
#endif

std::string_view strip_any(std::string_view s);  // strip, whatever the ends are
// Most texts begin and end with a printable ASCII character, and then there is
// nothing to strip.
inline std::string_view strip(std::string_view s) {
    const auto plain = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x80;
    };
    if (!s.empty() && plain(s.front()) && plain(s.back())) return s;
    return strip_any(s);
}
std::string_view lstrip(std::string_view s);
std::string_view rstrip(std::string_view s);
inline std::string_view strip(const std::string& s KELVIO_LIFETIMEBOUND) { return strip(std::string_view(s)); }
inline std::string_view lstrip(const std::string& s KELVIO_LIFETIMEBOUND) { return lstrip(std::string_view(s)); }
inline std::string_view rstrip(const std::string& s KELVIO_LIFETIMEBOUND) { return rstrip(std::string_view(s)); }
inline std::string_view strip(const char* s) { return strip(std::string_view(s)); }
inline std::string_view lstrip(const char* s) { return lstrip(std::string_view(s)); }
inline std::string_view rstrip(const char* s) { return rstrip(std::string_view(s)); }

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

// The position of the first separator at or after `pos`, with its length in
// `len`; the end of the text, and `len` 0, when there is none. Eight bytes at
// a time while none of them is below 0x20 or from 0x80 up: no separator is
// made of printable ASCII alone. Every reader and splitter of lines finds
// them so.
inline std::size_t next_line_separator(std::string_view s, std::size_t pos, std::size_t& len) {
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    constexpr std::uint64_t HIGH = 0x8080808080808080ull;
    const std::size_t n = s.size();
    for (;;) {
        while (pos + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s.data() + pos, 8);
            // a byte below 0x20, or one with its top bit set
            if ((((w - ONES * 0x20) & ~w) | w) & HIGH) break;
            pos += 8;
        }
        for (const std::size_t stop = std::min(n, pos + 8); pos < stop; ++pos) {
            if (!LINE_SEPARATOR_START[static_cast<unsigned char>(s[pos])]) continue;
            if ((len = line_separator_at(s, pos)) != 0) return pos;
        }
        if (pos >= n) {
            len = 0;
            return n;
        }
    }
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

// Splits at LF, CR LF, CR, VT, FF, 1C, 1D, 1E, NEL, U+2028 and U+2029.
// A separator at the very end does not open an empty last line.
std::vector<std::string_view> split_lines(std::string_view s);
inline std::vector<std::string_view> split_lines(const std::string& s KELVIO_LIFETIMEBOUND) {
    return split_lines(std::string_view(s));
}
inline std::vector<std::string_view> split_lines(const char* s) { return split_lines(std::string_view(s)); }

// Splits at LF, CR LF and CR only (DXF group pairs, whose values may hold the
// other separators). A separator at the very end does not open an empty line.
std::vector<std::string_view> split_lines_cr_lf(std::string_view s);
inline std::vector<std::string_view> split_lines_cr_lf(const std::string& s KELVIO_LIFETIMEBOUND) {
    return split_lines_cr_lf(std::string_view(s));
}
inline std::vector<std::string_view> split_lines_cr_lf(const char* s) { return split_lines_cr_lf(std::string_view(s)); }

// Splits at runs of Unicode white space, dropping empty pieces.
std::vector<std::string_view> split_ws(std::string_view s);
inline std::vector<std::string_view> split_ws(const std::string& s KELVIO_LIFETIMEBOUND) {
    return split_ws(std::string_view(s));
}
inline std::vector<std::string_view> split_ws(const char* s) { return split_ws(std::string_view(s)); }

bool starts_with_ci_ascii(std::string_view s, std::string_view prefix);

// ---------------------------------------------------------------- quotes
// The most code points of a value that a message quotes.
inline constexpr std::size_t QUOTE_LIMIT = 40;
// A value as a message quotes it: whole up to QUOTE_LIMIT code points, else
// its first QUOTE_LIMIT - 1 and "…". Every message that names a value of a
// file, an argument or a typed text takes it from here, so no message grows
// with its input.
std::string excerpt(std::string_view value);

// ---------------------------------------------------------------- case (ICU)
std::string casefold(std::string_view s);  // full case folding
std::string lower(std::string_view s);     // root locale
std::string upper(std::string_view s);     // root locale
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);
std::string nfc(std::string_view s);

// ---------------------------------------------------------------- numbers
// C "%.{precision}g" in the C locale (6 significant digits by default).
// Infinite and NaN values print as "inf", "-inf", "nan".
std::string format_g(double x, int precision = 6);

// C "%.{decimals}f" in the C locale.
std::string format_fixed(double x, int decimals);
// The same without the zeros that end its decimals, nor a point left alone,
// and a value that rounds to zero as "0" whatever its sign: 60.0 -> "60",
// 59.950 -> "59.95", -0.0004 at 3 decimals -> "0". The whole digits keep
// their zeros (120 at 0 decimals -> "120").
std::string format_fixed_trimmed(double x, int decimals);

// Shortest text that reads back to the same double, in the classic layout:
// "60.0", "0.0001", "1e-05", "1e+16", "1.5e+16", "-0.0", "inf", "nan".
// Fixed notation for decimal exponents from -4 to 15, else exponent notation.
std::string format_repr(double x);

// 2^52: every double from here on is a whole number, and every whole number
// below it is held exactly, so a rounding or digit rule below it can work on
// whole numbers in a double without losing one.
inline constexpr double WHOLE_DOUBLES_FROM = 4503599627370496.0;
static_assert(WHOLE_DOUBLES_FROM == static_cast<double>(1ULL << 52));

// Round to the nearest whole value, halves to even (2.5 -> 2, 3.5 -> 4).
double round_half_even(double x);

// x rounded to n decimals (n may be negative), correctly rounded from the
// exact binary value, halves to even. Non-finite values come back unchanged.
double round_to(double x, int n);
// The same through the decimal text of x (round_to takes a faster road when
// it can prove the same result).
double round_to_exact(double x, int n);

// Remainder that takes the sign of the divisor (-7 mod 3 = 2, 7 mod -3 = -2).
// The caller rejects a zero divisor.
double floor_mod(double a, double b);
// Floor division matching floor_mod: a == floor_div(a,b)*b + floor_mod(a,b).
double floor_div(double a, double b);

// Checked conversions of a double to an integer; NaN, infinity and values
// outside the range raise MathError.
std::int64_t trunc_to_int(double x);        // toward zero
std::int64_t round_to_int(double x);        // halves to even
std::int64_t floor_to_int(double x);

// A plain decimal number: optional sign, digits with optional point and
// fraction, or point and digits, optional exponent. Surrounding white space is
// not accepted (strip first). Unicode decimal digits count as digits.
// No "inf", "nan", hex or underscores.
std::optional<double> parse_decimal(std::string_view s);

// Whether a decimal text in ASCII ("0012.50e-7", "1E+400") that lies outside
// the double range is too small rather than too large: the power of ten of its
// first significant digit decides. Too small reads as zero; too large has no
// finite value.
bool decimal_underflows(std::string_view ascii);

// An optionally signed run of decimal digits (Unicode Nd digits allowed).
std::optional<std::int64_t> parse_integer(std::string_view s);

// ---------------------------------------------------------------- typed numbers
// The one reading of a number that a person typed (a field of a window, a
// distance kept in the settings as typed): white space around it allowed and
// a decimal comma read as the point (unless the field takes a point only),
// then parse_decimal's grammar. Nothing else is a number: not the empty text,
// two commas, "inf", "nan", hex, underscores, nor a value beyond the double
// range such as 1e400 (a value too small for it reads as 0).
enum class DecimalMark { PointOrComma, PointOnly };
std::optional<double> read_number(std::string_view typed, DecimalMark mark = DecimalMark::PointOrComma);

// The same reading, exact: the sign, the digits as typed (leading zeros
// dropped, one kept for zero, trailing zeros kept: 1,50 has the digits 150),
// the power of ten of the last digit (-2 there) and the value. It accepts
// exactly what read_number accepts. A power beyond a trillion in size is held
// at that bound; only a zero can have one.
struct Decimal {
    bool negative = false;
    std::string digits;
    std::int64_t exponent = 0;
    double value = 0.0;
};
std::optional<Decimal> read_decimal(std::string_view typed);

}  // namespace kelvio::text

namespace kelvio {

// Text becomes a path and a path becomes text only through these two: the
// program keeps every text in UTF-8, while a narrow path (fs::path(string),
// path.string()) is in the ANSI code page on Windows and turns a Turkish
// folder name into another one.
std::filesystem::path path_from_utf8(std::string_view text);
std::string utf8_of(const std::filesystem::path& path);

}  // namespace kelvio
