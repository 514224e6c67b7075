/*
 * Converts text between single-byte encodings, UTF-8 and UTF-16, cuts, pads, splits and folds
 * UTF-8 text, and formats, rounds and reads numbers without consulting the process locale. The
 * text functions that walk by character go through next_cp, which turns a malformed byte into
 * U+FFFD and steps one byte, so such a loop moves forward even on broken input. Typed numbers go
 * from typed_form to parse_decimal, which tries two quick readers before a general one that also
 * knows digits of other scripts. Rounding likewise tries one multiplication first and falls back
 * to decimal text when the result could be in doubt. The lookup tables are built once and only
 * read afterwards.
 */
#include "kelvio/base/textnum.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "kelvio/base/errors.hpp"

namespace kelvio::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Lies beyond the last Unicode code point, 0x10FFFF, so it can serve as an error mark without
// colliding with a decoded character. It must be replaced or tested for before a value reaches
// append_utf8, which does not check its argument.
constexpr char32_t kUndefined = 0xFFFFFFFF;

// Bytes 0x80-0x9F of Windows-1252; kUndefined marks the five holes.
constexpr std::array<char32_t, 32> kCp1252High = {
    0x20AC, kUndefined, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,
    kUndefined, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178};

// Windows-1254 differs from 1252 in 0x8E/0x9E (undefined) and six Turkish letters.
constexpr std::array<char32_t, 32> kCp1254High = {
    0x20AC, kUndefined, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030,     0x0160, 0x2039, 0x0152, kUndefined, kUndefined, kUndefined,
    kUndefined, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122,     0x0161, 0x203A, 0x0153, kUndefined, kUndefined, 0x0178};

// Maps one byte to its code point, or to kUndefined for a hole in a Windows code page. Utf8 must
// be dealt with by the caller: here it would be treated like cp1252. Example: 0xFD is U+0131 in
// cp1254 but U+00FD in the other two.
char32_t single_byte_cp(unsigned char b, Encoding enc) {
    if (b < 0x80 || enc == Encoding::Latin1) return b;
    if (b < 0xA0) return enc == Encoding::Cp1254 ? kCp1254High[b - 0x80] : kCp1252High[b - 0x80];
    if (enc == Encoding::Cp1254) {
        switch (b) {
            case 0xD0: return 0x011E;
            case 0xDD: return 0x0130;
            case 0xDE: return 0x015E;
            case 0xF0: return 0x011F;
            case 0xFD: return 0x0131;
            case 0xFE: return 0x015F;
            default: break;
        }
    }
    // From A0 up the remaining bytes equal their code points in all three encodings, so no table
    // is needed for them.
    return b;
}

// Bytes whose character is not the code point of the same number: 80-9F
// in both Windows code pages, and the six Turkish letters of cp1254.
constexpr unsigned char kCp1254Letters[] = {0xD0, 0xDD, 0xDE, 0xF0, 0xFD, 0xFE};

// The inverse of single_byte_cp; -1 means the encoding has no byte for the character. Example for
// cp1254: U+011E gives 0xD0, while U+00D0 gives -1, because that byte is already taken by the
// Turkish letter.
int single_byte_of(char32_t cp, Encoding enc) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (enc == Encoding::Latin1) return cp < 0x100 ? static_cast<int>(cp) : -1;
    // A-FF: only the byte of the same number can hold it.
    if (cp >= 0xA0 && cp < 0x100) return single_byte_cp(static_cast<unsigned char>(cp), enc) == cp ? static_cast<int>(cp) : -1;
    // Code points 80-9F also come here, and in the Windows pages they find no match: those bytes
    // stand for other characters or for nothing. A linear search is enough, since it runs at most
    // 32 times and only for characters outside ASCII and A0-FF.
    for (int b = 0x80; b < 0xA0; ++b) {
        if (single_byte_cp(static_cast<unsigned char>(b), enc) == cp) return b;
    }
    if (enc == Encoding::Cp1254) {
        for (const unsigned char b : kCp1254Letters) {
            if (single_byte_cp(b, enc) == cp) return b;
        }
    }
    return -1;
}

// The UTF-8 form of each byte from 80 up in a single-byte encoding (length 0:
// the byte is undefined there).
struct HighBytes {
    unsigned char len[128];
    // Three bytes suffice because the tables hold no code point above U+FFFF. The bytes are not
    // zero-terminated; len says how many count.
    char utf8[128][3];
};

// Hands out the ready-made table of an encoding, indexed by byte minus 0x80. The three tables are
// function-local statics, so the first call builds them all, thread-safely, and later calls only
// pick one. Any value other than the two Windows pages gets the Latin-1 table, so Utf8 has to be
// branched off before.
const HighBytes& high_bytes(Encoding enc) {
    static const auto make = [](Encoding e) {
        HighBytes t{};
        for (int b = 0x80; b < 0x100; ++b) {
            const char32_t cp = single_byte_cp(static_cast<unsigned char>(b), e);
            const std::size_t i = static_cast<std::size_t>(b - 0x80);
            // The entry stays zeroed by the initializer above, and its length of 0 is what decode
            // and decode_file test for.
            if (cp == kUndefined) continue;
            if (cp < 0x800) {
                t.utf8[i][0] = static_cast<char>(0xC0 | (cp >> 6));
                t.utf8[i][1] = static_cast<char>(0x80 | (cp & 0x3F));
                t.len[i] = 2;
            } else {
                t.utf8[i][0] = static_cast<char>(0xE0 | (cp >> 12));
                t.utf8[i][1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                t.utf8[i][2] = static_cast<char>(0x80 | (cp & 0x3F));
                t.len[i] = 3;
            }
        }
        return t;
    };
    static const HighBytes cp1252 = make(Encoding::Cp1252);
    static const HighBytes cp1254 = make(Encoding::Cp1254);
    static const HighBytes latin1 = make(Encoding::Latin1);
    return enc == Encoding::Cp1254 ? cp1254 : enc == Encoding::Cp1252 ? cp1252 : latin1;
}

// The length of the run of ASCII bytes at `pos`, eight at a time.
std::size_t ascii_run(std::string_view s, std::size_t pos) {
    const std::size_t start = pos;
    while (pos + 8 <= s.size()) {
        std::uint64_t word;
        // memcpy reads the word without demanding alignment. The mask tests the top bit of all
        // eight bytes at once, so the byte order of the machine makes no difference.
        std::memcpy(&word, s.data() + pos, sizeof word);
        if ((word & 0x8080808080808080ULL) != 0) break;
        // When a word holds a non-ASCII byte, the loop stops in front of it and the bytewise loop
        // below finds the exact position within that word.
        pos += 8;
    }
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) < 0x80) ++pos;
    return pos - start;
}

// Decodes one UTF-8 sequence strictly; returns kUndefined on error and sets len to 1.
char32_t decode_utf8_at(std::string_view s, std::size_t pos, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    len = 1;
    if (b0 < 0x80) return b0;
    int need;
    char32_t cp;
    // The smallest code point that needs this many bytes. Comparing against it rejects overlong
    // forms, such as E0 80 80, which would otherwise decode to U+0000.
    char32_t min;
    // C0 and C1 are left out because they could only start overlong two-byte forms, and leads
    // above F4 would exceed 0x10FFFF. A stray continuation byte, 80-BF, also falls through to the
    // error.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1; cp = b0 & 0x1F; min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2; cp = b0 & 0x0F; min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3; cp = b0 & 0x07; min = 0x10000;
    } else {
        return kUndefined;
    }
    // The last continuation byte sits at pos + need, so that index must be inside the text. A
    // sequence cut off at the end is an error, not a partial character.
    if (pos + static_cast<std::size_t>(need) >= s.size()) return kUndefined;
    for (int i = 1; i <= need; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) return kUndefined;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kUndefined;
    // Only set on success; every error path leaves len at 1, so callers can add it to their
    // position without looking at the result and resynchronize at the next byte.
    len = static_cast<std::size_t>(need) + 1;
    return cp;
}

// Malformed bytes become U+FFFD on the way in, so a round trip through to_icu and from_icu changes
// broken text. The length is passed as a 32-bit number and has to fit one.
icu::UnicodeString to_icu(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string from_icu(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// The message is built with format_repr, which also spells out nan and the infinities, the values
// for which there is no integer at all.
[[noreturn]] void throw_not_integer(double x) {
    throw MathError("Sayı tam sayıya çevrilemez: " + marks::data(format_repr(x)));
}

// 2^63 is exact as a double, whereas the largest int64, 2^63 - 1, is not and would round up to it.
// The range check therefore compares with >= against this value.
constexpr double kTwo63 = 9223372036854775808.0;

}  // namespace

// ---------------------------------------------------------------- encodings

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Runs of ASCII eight bytes at a time.
        while (pos + 8 <= bytes.size()) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
            pos += 8;
        }
        // The fast loop may have consumed the text exactly to its end, in which case there is no
        // byte left to look at.
        if (pos >= bytes.size()) break;
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        std::size_t len;
        if (decode_utf8_at(bytes, pos, len) == kUndefined) return false;
        pos += len;
    }
    return true;
}

// All or nothing: a single byte the encoding does not define, or one malformed UTF-8 sequence,
// makes the whole result nullopt. Use decode_replace where a readable text is wanted regardless.
std::optional<std::string> decode(std::string_view bytes, Encoding enc) {
    if (enc == Encoding::Utf8) {
        if (!is_valid_utf8(bytes)) return std::nullopt;
        return std::string(bytes);
    }
    const HighBytes& high = high_bytes(enc);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // Runs of ASCII go over as they are.
        const std::size_t run = ascii_run(bytes, pos);
        out.append(bytes.data() + pos, run);
        pos += run;
        if (pos == bytes.size()) break;
        // ascii_run stopped at a byte of 80 or more, so the difference lies in 0..127 and indexes
        // the table directly.
        const std::size_t i = static_cast<unsigned char>(bytes[pos]) - 0x80u;
        if (high.len[i] == 0) return std::nullopt;
        out.append(high.utf8[i], high.len[i]);
        ++pos;
    }
    return out;
}

// The forgiving counterpart of decode: it cannot fail and marks what it could not read. In UTF-8
// each bad byte gets its own U+FFFD, so the truncated sequence E2 82 yields two of them.
std::string decode_replace(std::string_view bytes, Encoding enc) {
    std::string out;
    out.reserve(bytes.size());
    if (enc == Encoding::Utf8) {
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            std::size_t len;
            const char32_t cp = decode_utf8_at(bytes, pos, len);
            append_utf8(out, cp == kUndefined ? kReplacement : cp);
            pos += len;
        }
        return out;
    }
    for (char c : bytes) {
        const char32_t cp = single_byte_cp(static_cast<unsigned char>(c), enc);
        append_utf8(out, cp == kUndefined ? kReplacement : cp);
    }
    return out;
}

// Drops malformed bytes without leaving a mark. Since an error advances by one byte only, the
// valid characters after a broken lead byte are kept: C3 41 gives "A".
std::string decode_utf8_ignore(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t len;
        const char32_t cp = decode_utf8_at(bytes, pos, len);
        if (cp != kUndefined) out.append(bytes.substr(pos, len));
        pos += len;
    }
    return out;
}

// Writes one byte per character and '?' where the encoding has none, so the call itself never
// fails. The distinct characters lost go to *replaced in order of first appearance; the string is
// cleared first, also for UTF-8, where nothing is lost. Malformed input bytes are read as U+FFFD
// and thus come out as '?' too.
std::string encode(std::string_view utf8, Encoding enc, std::string* replaced) {
    if (replaced != nullptr) replaced->clear();
    if (enc == Encoding::Utf8) return std::string(utf8);
    std::size_t replaced_count = 0;  // distinct characters in *replaced
    // One byte out per code point: never more bytes than the text has.
    std::string out(utf8.size(), '\0');
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Eight ASCII bytes at a time go over as they are.
        std::uint64_t word = 0;
        if (utf8.size() - pos >= sizeof word) {
            std::memcpy(&word, utf8.data() + pos, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                std::memcpy(out.data() + n, &word, sizeof word);
                n += sizeof word;
                pos += sizeof word;
                continue;
            }
        }
        const char c = utf8[pos];
        if (static_cast<unsigned char>(c) < 0x80) {
            out[n++] = c;
            ++pos;
            continue;
        }
        const std::size_t at = pos;
        const char32_t cp = next_cp(utf8, pos);
        const int b = single_byte_of(cp, enc);
        if (b >= 0) {
            out[n++] = static_cast<char>(static_cast<unsigned char>(b));
            continue;
        }
        out[n++] = '?';
        // Gathers up to one character more than QUOTE_LIMIT. That extra one lets excerpt see in
        // replaced_note that the list is too long and end it with an ellipsis, while the search
        // below stays short even for a large text.
        if (replaced != nullptr && replaced_count <= QUOTE_LIMIT) {
            const std::string_view character = utf8.substr(at, pos - at);
            if (replaced->find(character) == std::string::npos) {
                replaced->append(character);
                ++replaced_count;
            }
        }
    }
    out.resize(n);
    return out;
}

std::string replaced_note(std::string_view replaced, Encoding enc) {
    if (replaced.empty()) return {};
    // The suffix follows the last vowel of the name as it is read aloud
    // ("iki elli dört'te", "iki elli iki'de").
    const char* lacks = enc == Encoding::Cp1252 ? "cp1252'de yok" : "cp1254'te yok";
    return std::string("Dosyaya \"?\" olarak yazılan karakterler (") + lacks + "): " + marks::data(excerpt(replaced));
}

// Pure ASCII counts as UTF-8, which is harmless because both encodings read it alike. Text with
// Turkish letters in cp1254 rarely forms valid UTF-8 sequences, which is what makes the test
// useful.
Encoding file_encoding(std::string_view bytes) {
    return is_valid_utf8(bytes) ? Encoding::Utf8 : Encoding::Cp1254;
}

// Takes the bytes by value so that UTF-8 content can be returned in the same buffer. Other content
// is read as cp1254, with U+FFFD for undefined bytes; `warnings` may be null, and then those bytes
// are replaced without a note.
std::string decode_file(std::string bytes, std::vector<std::string>* warnings) {
    // The byte order mark goes before the encoding is judged, so it neither ends up in the text
    // nor decides the matter: a file that starts with it but holds invalid UTF-8 is still read as
    // cp1254.
    if (std::string_view(bytes).starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    // Valid UTF-8 is the text as it is: the buffer we already have.
    if (file_encoding(bytes) == Encoding::Utf8) return bytes;
    const HighBytes& high = high_bytes(Encoding::Cp1254);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    // The lines as the key-value reader counts them (every separator of
    // split_lines ends one, CR LF once), walked only when an undefined byte
    // comes and only as far as it.
    std::size_t line = 1;
    std::size_t walked = 0;
    std::size_t last_line = 0;
    std::size_t named = 0;
    bool more = false;
    // Reports the line of the undefined byte that is about to be replaced. It must run before the
    // replacement is appended, so that `out` ends exactly where the byte stood. `walked` and
    // `line` persist between calls, so the text is gone over only once in total.
    const auto name_line = [&] {
        while (walked < out.size()) {
            const std::size_t sep = line_separator_at(out, walked);
            walked += sep == 0 ? 1 : sep;
            if (sep != 0) ++line;
        }
        // Several undefined bytes on one line give a single warning. The line count starts at 1
        // and last_line at 0, so the first line is reported as well.
        if (line == last_line) return;
        last_line = line;
        // After STRAY_LINES_NAMED lines have been named, the next affected line only sets the
        // flag. From then on the caller skips this function, and one closing note covers the rest.
        if (named == STRAY_LINES_NAMED) {
            more = true;
            return;
        }
        warnings->push_back("Satır " + std::to_string(line) +
                            ": cp1254'te karşılığı olmayan bir bayt \"�\" olarak okundu");
        ++named;
    };
    const std::string_view in = bytes;
    std::size_t pos = 0;
    while (pos < in.size()) {
        const std::size_t run = ascii_run(in, pos);
        out.append(in.data() + pos, run);
        pos += run;
        if (pos == in.size()) break;
        const std::size_t i = static_cast<unsigned char>(in[pos]) - 0x80u;
        if (high.len[i] == 0) {
            if (warnings != nullptr && !more) name_line();
            append_utf8(out, kReplacement);
        } else {
            out.append(high.utf8[i], high.len[i]);
        }
        ++pos;
    }
    if (more)
        warnings->push_back("cp1254'te karşılığı olmayan baytlar başka satırlarda da \"�\" olarak okundu");
    return out;
}

// ---------------------------------------------------------------- code points

std::optional<std::string> decode_utf16(std::string_view bytes, bool big_endian) {
    // Reads strictly: an odd number of bytes, a low surrogate without its high one or a high one
    // without a low one all give nullopt. A byte order mark is not removed; it would come out as
    // U+FEFF.
    if (bytes.size() % 2 != 0) return std::nullopt;
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return big_endian ? static_cast<char32_t>(a << 8 | b) : static_cast<char32_t>(b << 8 | a);
    };
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t cp = unit(i);
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 4 > bytes.size()) return std::nullopt;
            const char32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // Each half of the pair carries ten bits. Example: D83D DE00 gives 0x10000 + (0x3D <<
            // 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            // Skips the low half; together with the step of the loop the pair advances four bytes.
            i += 2;
        }
        append_utf8(out, cp);
    }
    return out;
}

// Produces the units without a byte order mark, so a caller who needs one has to put it in front.
// Malformed UTF-8 is written as U+FFFD.
std::string encode_utf16(std::string_view utf8, bool big_endian) {
    std::string out;
    out.reserve(utf8.size() * 2);
    auto put = [&](char32_t u) {
        const char hi = static_cast<char>((u >> 8) & 0xFF);
        const char lo = static_cast<char>(u & 0xFF);
        out.push_back(big_endian ? hi : lo);
        out.push_back(big_endian ? lo : hi);
    };
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = next_cp(utf8, pos);
        if (cp >= 0x10000) {
            // The reverse of the sum in decode_utf16: 0x1F600 less 0x10000 is 0xF600, whose upper
            // ten bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}


// Reads the character at `pos` and moves `pos` behind it. `pos` must be inside the text, as the
// first byte is read unchecked. A result of U+FFFD can mean either a malformed byte or a real
// U+FFFD in the text.
char32_t next_cp(std::string_view s, std::size_t& pos) {
    std::size_t len;
    const char32_t cp = decode_utf8_at(s, pos, len);
    pos += len;
    return cp == kUndefined ? kReplacement : cp;
}

// The branches follow the UTF-8 length limits: 7, 11, 16 and 21 bits. The value is not checked, so
// surrogates and numbers above 0x10FFFF have to be kept out by the caller. Example: U+20AC becomes
// E2 82 AC.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::u32string to_u32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) out.push_back(next_cp(utf8, pos));
    return out;
}

std::string from_u32(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps) append_utf8(out, cp);
    return out;
}

// Counts characters as bytes minus continuation bytes, without decoding. This agrees with repeated
// next_cp calls for valid UTF-8 only; a stray continuation byte is not counted here but is one
// U+FFFD there.
std::size_t cp_length(std::string_view utf8) {
    // The bytes that do not continue a sequence, eight at a time (every
    // numbered NC line and every comment column counts its text).
    constexpr std::uint64_t high = 0x8080808080808080ULL;
    std::size_t continuing = 0;
    std::size_t i = 0;
    for (; i + 8 <= utf8.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, utf8.data() + i, sizeof word);
        // a continuation byte: top bit set, the next one clear
        continuing += static_cast<std::size_t>(std::popcount(word & ~(word << 1) & high));
    }
    for (; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) ++continuing;
    }
    return utf8.size() - continuing;
}

// The width is in code points, not bytes, so accented letters line up with plain ones. Text that
// already reaches the width comes back unchanged and is never cut; the same goes for rjust.
std::string ljust(std::string_view s, std::size_t width, char32_t fill) {
    std::string out(s);
    for (std::size_t n = cp_length(s); n < width; ++n) append_utf8(out, fill);
    return out;
}

std::string rjust(std::string_view s, std::size_t width, char32_t fill) {
    std::string out;
    for (std::size_t n = cp_length(s); n < width; ++n) append_utf8(out, fill);
    out.append(s);
    return out;
}

std::string cp_prefix(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n && pos < s.size(); ++i) next_cp(s, pos);
    return std::string(s.substr(0, pos));
}

// Walks forward over the len - n characters to be dropped, so the cut falls on a character
// boundary. It mixes cp_length with next_cp and so relies on valid UTF-8.
std::string cp_suffix(std::string_view s, std::size_t n) {
    const std::size_t len = cp_length(s);
    if (n >= len) return std::string(s);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < len - n; ++i) next_cp(s, pos);
    return std::string(s.substr(pos));
}

// Shortens a value for quoting in a message to at most QUOTE_LIMIT code points, the ellipsis
// included. With a limit of 3, "abc" stays whole and "abcd" becomes "ab…".
std::string excerpt(std::string_view value) {
    std::size_t pos = 0;
    std::size_t kept = 0;  // the end of the first QUOTE_LIMIT - 1 code points
    for (std::size_t i = 0; i < QUOTE_LIMIT && pos < value.size(); ++i) {
        if (i == QUOTE_LIMIT - 1) kept = pos;
        next_cp(value, pos);
    }
    // The loop covered the whole value, so it fits; `kept` matters only when something is left
    // over.
    if (pos >= value.size()) return std::string(value);
    std::string out(value.substr(0, kept));
    out += "…";
    return out;
}

// ---------------------------------------------------------------- classes

bool is_space(char32_t cp) {
    if (cp >= 0x09 && cp <= 0x0D) return true;
    // Besides the blank this takes in the control characters 1C to 1F, the separators of files,
    // groups, records and units. ascii_space has to stay in step with these first two ranges,
    // since the strip functions use it as a shortcut.
    if (cp >= 0x1C && cp <= 0x20) return true;
    switch (cp) {
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // U+2000 to U+200A are the blanks of various widths. The zero-width space U+200B is
            // outside the range and counts as text.
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

bool is_letter(char32_t cp) { return u_isalpha(static_cast<UChar32>(cp)) != 0; }

bool is_decimal_digit(char32_t cp) {
    if (cp < 0x80) return cp >= '0' && cp <= '9';
    return u_charType(static_cast<UChar32>(cp)) == U_DECIMAL_DIGIT_NUMBER;
}

// Gives 0 to 9 for a decimal digit of any script, for instance 3 for U+0663, and -1 for everything
// else. Superscripts and fractions have a numeric value but are not decimal digits, so they also
// give -1.
int decimal_digit_value(char32_t cp) {
    if (!is_decimal_digit(cp)) return -1;
    if (cp < 0x80) return static_cast<int>(cp - '0');
    return u_charDigitValue(static_cast<UChar32>(cp));
}

bool is_alnum(char32_t cp) {
    if (cp < 0x80) {
        return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    }
    // Wider than letters plus decimal digits: any character with a numeric type counts, for
    // example the fraction U+00BD.
    return is_letter(cp) ||
           u_getIntPropertyValue(static_cast<UChar32>(cp), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

namespace {
bool ascii_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20); }
}  // namespace

// Returns a view into the argument, as rstrip and strip_any do, so the text behind it must outlive
// the result. A malformed byte reads as U+FFFD, which is no blank, and ends the stripping.
std::string_view lstrip(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (c < 0x80) {  // fast path for ASCII
            if (!ascii_space(c)) break;
            ++pos;
            continue;
        }
        std::size_t next = pos;
        if (!is_space(next_cp(s, next))) break;
        pos = next;
    }
    return s.substr(pos);
}

std::string_view rstrip(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        const auto c = static_cast<unsigned char>(s[end - 1]);
        if (c < 0x80) {  // fast path for ASCII
            if (!ascii_space(c)) break;
            --end;
            continue;
        }
        // The last byte belongs to a longer sequence, so this backs up over the continuation bytes
        // to its lead before decoding.
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t p = start;
        // The decoded character must end exactly at `end`. In E3 80 80 80 the lead decodes to the
        // blank U+3000 with a stray byte after it; without the second test that stray byte would
        // be stripped along with it.
        if (!is_space(next_cp(s, p)) || p != end) break;
        end = start;
    }
    return s.substr(0, end);
}

std::string_view strip_any(std::string_view s) { return rstrip(lstrip(s)); }

bool has_line_separator(std::string_view s) {
    std::size_t len = 0;
    return next_line_separator(s, 0, len) != s.size();
}

// Works in place: a separator shrinks to one blank or keeps its length, so the write position
// never passes the read position and the bytes still to be examined are untouched. Returns whether
// the text was changed.
bool make_one_line(std::string& s) {
    if (!has_line_separator(s)) return false;
    std::size_t out = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t sep = line_separator_at(s, pos);
        // The test for CR matters because another separator may also take two bytes in UTF-8; such
        // a one is a single character and becomes one blank.
        if (sep == 2 && s[pos] == '\r') sep = 1;  // CR and LF each become a blank
        if (sep == 0) {
            s[out++] = s[pos++];
            continue;
        }
        s[out++] = ' ';
        pos += sep;
    }
    s.resize(out);
    return true;
}

std::string one_line(std::string_view s) {
    std::string out(s);
    make_one_line(out);
    return out;
}

// A separator ends a line and does not start another, so "a\n" is one line and "a\n\nb" is three,
// the middle one empty. Empty text has no lines. The views point into `s`.
std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < s.size();) {
        std::size_t len = 0;
        const std::size_t end = next_line_separator(s, start, len);
        lines.push_back(s.substr(start, end - start));
        start = end + len;
    }
    return lines;
}

// Knows only CR, LF and CR LF, so other separators that split_lines recognizes remain inside a
// line. Example: "a\r\n\nb\r" gives "a", "" and "b", with no empty line at the end.
std::vector<std::string_view> split_lines_cr_lf(std::string_view s) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const char c = s[pos];
        if (c != '\n' && c != '\r') {
            ++pos;
            continue;
        }
        lines.push_back(s.substr(start, pos - start));
        pos += (c == '\r' && pos + 1 < s.size() && s[pos + 1] == '\n') ? 2 : 1;
        start = pos;
    }
    if (start < s.size()) lines.push_back(s.substr(start));
    return lines;
}

// Splits at runs of is_space characters and never yields an empty piece, even for leading,
// trailing or doubled blanks. `start` holds the beginning of the open word, or npos between words.
std::vector<std::string_view> split_ws(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < s.size()) {
        const std::size_t here = pos;
        const bool space = is_space(next_cp(s, pos));
        if (space) {
            if (start != std::string_view::npos) out.push_back(s.substr(start, here - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = here;
        }
    }
    if (start != std::string_view::npos) out.push_back(s.substr(start));
    return out;
}

bool starts_with_ci_ascii(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i];
        char b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// ---------------------------------------------------------------- case

std::string casefold(std::string_view s) {
    // Full folding can change the length, for example ß becomes "ss". The result is meant for
    // comparing, not for positions in the original text.
    icu::UnicodeString u = to_icu(s);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return from_icu(u);
}

std::string lower(std::string_view s) {
    icu::UnicodeString u = to_icu(s);
    u.toLower(icu::Locale::getRoot());
    return from_icu(u);
}

std::string upper(std::string_view s) {
    icu::UnicodeString u = to_icu(s);
    u.toUpper(icu::Locale::getRoot());
    return from_icu(u);
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Composes characters, so that e followed by U+0301 becomes the single U+00E9 and both spellings
// compare equal. If ICU reports an error the text comes back unchanged rather than being lost.
std::string nfc(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString out = norm->normalize(to_icu(s), status);
    if (U_FAILURE(status)) return std::string(s);
    return from_icu(out);
}

// ---------------------------------------------------------------- numbers

std::string format_g(double x, int precision) {
    // Sign, digits, point and exponent all have to fit these 64 bytes, which bounds the precision
    // a caller may ask for. As with printf's %g, 1234567 at precision 6 gives "1.23457e+06".
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, precision);
    return std::string(buf, r.ptr);
}

std::string format_fixed(double x, int decimals) {
    // The largest double has 309 integer digits.
    char local[400];
    // At 80 decimals the worst case is 309 digits, a sign, a point and 80 more, 391 characters,
    // which the local buffer holds. More decimals need the heap.
    if (decimals >= 0 && decimals <= 80) {
        const auto r =
            std::to_chars(local, local + sizeof local, x, std::chars_format::fixed, decimals);
        return std::string(local, r.ptr);
    }
    std::vector<char> buf(static_cast<std::size_t>(decimals) + 340);
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed,
                                 decimals);
    return std::string(buf.data(), r.ptr);
}

std::string format_fixed_trimmed(double x, int decimals) {
    std::string s = format_fixed(x, decimals);
    // Without a point there are no decimals, and trimming would eat real digits: 100 with 0
    // decimals must not turn into "1".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A tiny negative number rounds to zero but keeps its sign: -0.0001 with 3 decimals is
    // "-0.000", trimmed "-0", and finally "0".
    if (s == "-0") s = "0";
    return s;
}

// Writes the shortest digits that read back as the same double and shows whole numbers with ".0".
// to_chars delivers digits and exponent in scientific form; the code then places the point itself,
// so 150 arrives as "1.5e+02" and leaves as "150.0". Negative zero keeps its sign.
std::string format_repr(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out.push_back('-');
        sci.remove_prefix(1);
    }
    const std::size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos)) {
        if (c != '.') digits.push_back(c);
    }
    int exp10 = 0;
    // from_chars takes a minus but not a plus in front of an integer, so the plus is stepped over.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exp10);
    // Exponents from -4 to 15 are written out, others in scientific form: 0.0001 stays as it is,
    // 0.00001 becomes "1e-05" and 1e16 becomes "1e+16".
    if (exp10 >= -5 + 1 && exp10 < 16) {
        if (exp10 < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exp10 - 1), '0');
            // Next to the branch for small numbers, two cases remain. 1234.5 has digits "12345"
            // and exponent 3, so the point goes after the fourth digit; when the digits end at or
            // before the point, zeros fill the gap and ".0" follows.
            out += digits;
        } else if (static_cast<std::size_t>(exp10) + 1 >= digits.size()) {
            out += digits;
            out.append(static_cast<std::size_t>(exp10) + 1 - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exp10) + 1);
            out.push_back('.');
            out += digits.substr(static_cast<std::size_t>(exp10) + 1);
        }
        return out;
    }
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(exp10 < 0 ? '-' : '+');
    const int a = exp10 < 0 ? -exp10 : exp10;
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
    return out;
}

double round_half_even(double x) {
    if (!std::isfinite(x)) return x;
    const double r = std::round(x);  // halves away from zero
    if (std::fabs(x - std::trunc(x)) == 0.5) {
        // a tie: pick the even neighbour
        return 2.0 * std::round(x / 2.0);
    }
    return r;
}

namespace {

// Exact powers of ten 10^0 .. 10^22.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// round_to through one multiplication, when that provably gives the correctly
// rounded result: the product's rounding error (at most half an ulp) cannot
// move it across a half, and the whole number and the power of ten are exact,
// so the one division is correctly rounded.
bool round_to_fast(double x, int n, double& out) {
    // 10^22 is the largest power of ten a double holds exactly, which the argument above depends
    // on.
    if (n < 0 || n > 22) return false;
    const double y = x * kPow10[n];
    const double ay = std::fabs(y);
    // Written as a negation so that a product that overflowed to infinity or is NaN is refused
    // along with those too large to have a fraction.
    if (!(ay < WHOLE_DOUBLES_FROM)) return false;
    const double frac = ay - std::floor(ay);
    // Slightly wider than the possible error of the product. Example: 2.675 * 100 comes out as
    // 267.5, although the stored 2.675 lies just below; the fraction is too close to a half, so
    // round_to_exact decides and gives 2.67.
    const double margin = ay * 0x1p-52 + 0x1p-60;
    if (std::fabs(frac - 0.5) <= margin) return false;
    out = std::round(y) / kPow10[n];
    return true;
}

}  // namespace

double round_to_exact(double x, int n);

// Rounds the exact binary value to n decimals, or to tens, hundreds and so on for a negative n.
// Zero, NaN and the infinities are returned as they are, which keeps the sign of a negative zero.
double round_to(double x, int n) {
    if (!std::isfinite(x) || x == 0.0) return x;
    double fast;
    if (round_to_fast(x, n, fast)) return fast;
    return round_to_exact(x, n);
}

double round_to_exact(double x, int n) {
    if (!std::isfinite(x) || x == 0.0) return x;
    // Beyond 323 places the decimal step is finer than the spacing of even the smallest doubles,
    // about 4.9e-324, so x is already the result.
    if (n > 323) return x;
    // Half of 10^309 exceeds the largest double, so everything rounds to zero; the multiplication
    // carries the sign over.
    if (n < -308) return 0.0 * x;
    std::string text;
    if (n >= 0) {
        text = format_fixed(x, n);
    } else {
        // Round to 10^-n: find the decimal exponent, then keep the digits above it.
        char buf[64];
        // Eighteen significant digits are enough to keep a double just below a power of ten from
        // being rounded up to it, which would make the exponent one too large. The exponent has to
        // be read before the buffer is reused below.
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 17);
        std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
        const std::size_t epos = sci.find('e');
        int exp10 = 0;
        std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0),
                        sci.data() + sci.size(), exp10);
        // The number of significant digits that survive. For x = 1260 and n = -2 the exponent is
        // 3, so sig is 2 and the text becomes "1.3e+03", that is 1300. For x = 7 and n = -2 it is
        // -1 and the result is zero.
        const int sig = exp10 + 1 + n;
        if (sig > 0) {
            r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, sig - 1);
            text.assign(buf, r.ptr);
        } else if (sig == 0) {
            // |x| lies in [10^(k-1), 10^k) with k = -n: the result is 0 or 10^k.
            const double unit = std::pow(10.0, -n);
            const double half = unit / 2.0;
            const double a = std::fabs(x);
            // A strict comparison sends an exact tie to 0, the even multiple: with n = -2, 60
            // becomes 100 and 50 becomes 0.
            const double res = a > half ? unit : 0.0;
            return std::copysign(res, x);
        } else {
            return 0.0 * x;
        }
    }
    double out = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), out);
    return out;
}

// The remainder takes the sign of the divisor, unlike fmod: for -7 and 3, fmod gives -1 and adding
// 3 gives 2. A zero remainder also gets the divisor's sign, and a zero divisor yields NaN.
double floor_mod(double a, double b) {
    double m = std::fmod(a, b);
    if (m != 0.0) {
        if ((b < 0) != (m < 0)) m += b;
    } else {
        m = std::copysign(0.0, b);
    }
    return m;
}

// The quotient rounded down, matching floor_mod. Removing the remainder first makes the division
// come out nearly whole: for -7 and 3 it is (-7 + 1) / 3 = -2, and the differing signs take off
// one more to give -3.
double floor_div(double a, double b) {
    const double m = std::fmod(a, b);
    double div = (a - m) / b;
    if (m != 0.0 && ((b < 0) != (m < 0))) div -= 1.0;
    if (div != 0.0) {
        double fl = std::floor(div);
        // Division can land a hair below the whole number it should hit, and floor would then be
        // one too low; this lifts it back.
        if (div - fl > 0.5) fl += 1.0;
        return fl;
    }
    // A zero quotient keeps the sign the true quotient would have.
    return std::copysign(0.0, a / b);
}

// Throws MathError for NaN, the infinities and values outside int64, since casting such a double
// would be undefined behaviour. -2^63 itself is allowed, 2^63 is not.
std::int64_t trunc_to_int(double x) {
    if (!std::isfinite(x)) throw_not_integer(x);
    const double t = std::trunc(x);
    if (t >= kTwo63 || t < -kTwo63) throw_not_integer(x);
    return static_cast<std::int64_t>(t);
}

// Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Non-finite values pass through
// the rounding unchanged and are refused by trunc_to_int.
std::int64_t round_to_int(double x) { return trunc_to_int(round_half_even(x)); }

std::int64_t floor_to_int(double x) {
    if (!std::isfinite(x)) throw_not_integer(x);
    // Floor and truncation differ below zero: -0.5 gives -1 here and 0 in trunc_to_int.
    return trunc_to_int(std::floor(x));
}

namespace {

// Copies the digits of `s` from `pos` as ASCII into `out`; returns the count.
std::size_t take_digits(std::string_view s, std::size_t& pos, std::string& out) {
    std::size_t n = 0;
    while (pos < s.size()) {
        std::size_t next = pos;
        const int d = decimal_digit_value(next_cp(s, next));
        if (d < 0) break;
        out.push_back(static_cast<char>('0' + d));
        // Only moved after a digit, so `pos` ends on the first character that is not one and the
        // caller can go on parsing there. `out` is appended to, which lets integer and fraction
        // digits gather in one string.
        pos = next;
        ++n;
    }
    return n;
}

}  // namespace

namespace {

// The common short form: an optional sign and up to 15 ASCII digits with
// at most one point among them, no exponent. The digits as a whole number
// are exact in a double, and so is the power of ten below them, so one
// division rounds the number correctly, as the full reading does. Anything
// else is not handled here.
std::optional<double> parse_short_decimal(std::string_view s, bool& handled) {
    static constexpr double POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Stays false on every early return, so nullopt from here means "not decided" and the next
    // reader gets its turn.
    handled = false;
    std::size_t pos = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) ++pos;
    std::uint64_t whole = 0;
    int digits = 0;
    int frac = -1;  // digits after the point; -1 without a point
    for (; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c >= '0' && c <= '9') {
            // A long row of digits may wrap around, which unsigned arithmetic permits; the digit
            // count below then discards the value.
            whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
            ++digits;
            if (frac >= 0) ++frac;
        } else if (c == '.' && frac < 0) {
            frac = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || digits > 15) return std::nullopt;
    handled = true;
    // Example: "-12.50" gives whole 1250 and frac 2, so 1250 / 100 = 12.5, negated at the end. The
    // sign is applied last so that "-0" keeps its negative zero.
    const double value = static_cast<double>(whole) / POW10[frac < 0 ? 0 : frac];
    return negative ? -value : value;
}

// parse_decimal for pure ASCII text: the same grammar read in place.
// nullopt when it is not such a number; `handled` false when the text holds
// other bytes (digits of other scripts) and needs the general path.
std::optional<double> parse_ascii_decimal(std::string_view s, bool& handled) {
    handled = false;
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    // From here nullopt is a verdict: the text is pure ASCII and breaks the grammar, so the
    // general path would refuse it too. The places that do want the general path reset the flag
    // first.
    handled = true;
    std::size_t pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negative = s[pos] == '-';
        ++pos;
    }
    const std::size_t start = pos;
    auto digits = [&] {
        const std::size_t from = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        return pos - from;
    };
    const std::size_t int_digits = digits();
    std::size_t frac_digits = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        frac_digits = digits();
    }
    // Digits on one side of the point are enough, so "5." and ".5" are numbers and a lone "." is
    // not. Words such as "inf" or "nan" fail here as well.
    if (int_digits == 0 && frac_digits == 0) return std::nullopt;
    bool exponent = false;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        exponent = true;
        ++pos;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) ++pos;
        if (digits() == 0) return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    const std::string_view body = s.substr(start);
    if (exponent || body.size() > 17) {
        // Rare forms keep the general path's handling of the range.
        handled = false;
        return std::nullopt;
    }
    // The body starts after the sign because from_chars does not accept a leading plus. Without an
    // exponent and with at most 17 characters the value cannot leave the range of a double.
    double value = 0.0;
    const auto r = std::from_chars(body.data(), body.data() + body.size(), value);
    if (r.ec != std::errc() || r.ptr != body.data() + body.size()) {
        handled = false;
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace

// Tells too small from too large once from_chars has only said "out of range". It computes the
// decimal exponent of the first nonzero digit and takes a negative one as too small. Expects
// unsigned text that parse_decimal has already checked.
bool decimal_underflows(std::string_view ascii) {
    const std::size_t e = ascii.find_first_of("eE");
    const std::string_view mant = ascii.substr(0, e);
    long exp10 = 0;
    if (e != std::string_view::npos) {
        std::string_view ex = ascii.substr(e + 1);
        const bool neg = !ex.empty() && ex[0] == '-';
        if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.remove_prefix(1);
        for (const char c : ex) {
            exp10 = exp10 * 10 + (c - '0');
            // Stopping here keeps a very long exponent from overflowing the sum; the sign of the
            // result is settled by then for numbers of ordinary length.
            if (exp10 > 1000000) break;  // far beyond any double either way
        }
        if (neg) exp10 = -exp10;
    }
    const std::size_t point = mant.find('.');
    const std::string_view int_part = mant.substr(0, point);
    const std::size_t nz = int_part.find_first_not_of('0');
    // Digits in front of the point raise the exponent: "1e400" gives 400 + 1 - 1 = 400, so it is
    // too large.
    if (nz != std::string_view::npos) return exp10 + static_cast<long>(int_part.size() - nz) - 1 < 0;
    if (point == std::string_view::npos) return true;
    const std::string_view frac = mant.substr(point + 1);
    const std::size_t fnz = frac.find_first_not_of('0');
    if (fnz == std::string_view::npos) return true;
    // Zeros behind the point lower it: "0.001e-400" has two of them and gives -400 - 2 - 1 = -403,
    // too small.
    return exp10 - static_cast<long>(fnz) - 1 < 0;
}

// Reads the whole text as one number: optional sign, digits with at most one point, optional
// exponent. Blanks, leftover characters and group separators give nullopt. The general part below
// rewrites digits of any script as ASCII for from_chars and keeps the sign apart.
std::optional<double> parse_decimal(std::string_view s) {
    bool handled = false;
    if (auto fast = parse_short_decimal(s, handled); handled) return fast;
    if (auto fast = parse_ascii_decimal(s, handled); handled) return fast;
    std::string ascii;
    std::size_t pos = 0;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        negative = s[pos] == '-';
        ++pos;
    }
    const std::size_t int_digits = take_digits(s, pos, ascii);
    std::size_t frac_digits = 0;
    if (pos < s.size() && s[pos] == '.') {
        ascii.push_back('.');
        ++pos;
        frac_digits = take_digits(s, pos, ascii);
    }
    if (int_digits == 0 && frac_digits == 0) return std::nullopt;
    if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
        ascii.push_back('e');
        ++pos;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
            // A plus is left out, as it changes nothing; only the minus has to reach from_chars
            // and decimal_underflows.
            if (s[pos] == '-') ascii.push_back('-');
            ++pos;
        }
        if (take_digits(s, pos, ascii) == 0) return std::nullopt;
    }
    if (pos != s.size()) return std::nullopt;
    double value = 0.0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // from_chars leaves the value untouched in this case and does not say in which direction the
    // number went out of range.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large gives infinity, too small gives zero, as a strtod would.
        value = decimal_underflows(ascii) ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// Accepts a sign and decimal digits of any script, nothing else; a number outside int64 gives
// nullopt instead of being clipped. The minus goes into the text so that the smallest int64, whose
// magnitude has no positive counterpart, can be read.
std::optional<std::int64_t> parse_integer(std::string_view s) {
    std::string ascii;
    std::size_t pos = 0;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
        if (s[pos] == '-') ascii.push_back('-');
        ++pos;
    }
    if (take_digits(s, pos, ascii) == 0 || pos != s.size()) return std::nullopt;
    std::int64_t value = 0;
    const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

namespace {

// The typed text made ready for parse_decimal: stripped, commas as points.
std::string typed_form(std::string_view typed, DecimalMark mark = DecimalMark::PointOrComma) {
    std::string s(strip(typed));
    // Every comma is turned, so "1,5" reads as 1.5 while "1.234,5" gets two points and is refused
    // by parse_decimal instead of being misread. With another mark commas stay and make the number
    // invalid.
    if (mark == DecimalMark::PointOrComma) std::replace(s.begin(), s.end(), ',', '.');
    return s;
}

}  // namespace

std::optional<double> read_number(std::string_view typed, DecimalMark mark) {
    const std::string s = typed_form(typed, mark);
    const auto v = parse_decimal(s);
    // "1e999" parses to infinity and is rejected here, whereas a number too small for a double is
    // accepted as zero.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Keeps the number as typed, beside its double: the value is digits times ten to the exponent,
// with the sign apart. "-12,50" gives digits "1250", exponent -2 and negative set, so trailing
// zeros survive that the double cannot show.
std::optional<Decimal> read_decimal(std::string_view typed) {
    const std::string s = typed_form(typed);
    const auto v = parse_decimal(s);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    // parse_decimal has checked the grammar: sign, digits, point, exponent.
    constexpr std::int64_t BOUND = 1'000'000'000'000;
    Decimal d;
    d.value = *v;
    std::size_t pos = 0;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) d.negative = s[pos++] == '-';
    std::string digits;
    take_digits(s, pos, digits);
    std::int64_t exponent = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        // The fraction digits join the integer digits in one string, and each moves the point by
        // one. An exponent is added to that later: "1.5e3" ends with digits "15" and exponent -1 +
        // 3 = 2.
        exponent = -static_cast<std::int64_t>(take_digits(s, pos, digits));
    }
    if (pos < s.size()) {
        ++pos;  // the exponent mark
        bool minus = false;
        if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) minus = s[pos++] == '-';
        std::string power;
        take_digits(s, pos, power);
        std::int64_t e = 0;
        for (const char c : power) {
            e = e * 10 + (c - '0');
            // Bounds the sum before it could overflow; the clamp below brings the total back
            // inside the limits.
            if (e > BOUND) break;
        }
        exponent += minus ? -e : e;
    }
    d.exponent = std::clamp(exponent, -BOUND, BOUND);
    const auto first = digits.find_first_not_of('0');
    // Leading zeros go, but a zero keeps one digit, so `digits` is never empty. Its exponent
    // stays: "0.00" gives "0" with exponent -2.
    d.digits = first == std::string::npos ? std::string("0") : digits.substr(first);
    return d;
}

}  // namespace kelvio::text

namespace kelvio {

// The char8_t string tells the path that the bytes are UTF-8. Built from plain char, it would be
// read in the active code page on Windows, and names outside that page would be garbled. utf8_of
// is the way back.
std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string s = path.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace kelvio
