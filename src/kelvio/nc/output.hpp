#pragma once
// NC text output: the number format of every G-code and CSV field, and the
// line buffer in which a post-processor composes one output file.
//
// Every line passes through two in-line markups: a comment-column mark ("@"
// and two digits: pad the text before it to that column) and character codes
// ("#" and three digits: the character with that decimal code, so "#064"
// writes a literal "@").
#include <concepts>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kelvio/base/textnum.hpp"

namespace kelvio {

inline constexpr std::string_view CRLF = "\r\n";

// A number rounded half away from zero to `decimals` decimals (with a 1e-9 nudge
// so values stored just below a half go up), without trailing zeros, without a
// decimal point for whole values and never "-0". NaN gives "NaN"; an infinite
// number (or one whose scaled value overflows) raises MathError.
std::string fmt(double value, int decimals = 2);
// fmt(value, decimals) appended to `out`.
void append_fmt(std::string& out, double value, int decimals = 2);
// A flag gives "1" or "0", a text comes back unchanged.
std::string fmt(bool value);
std::string fmt(std::string_view value);
inline std::string fmt(const char* value) { return fmt(std::string_view(value)); }
inline std::string fmt(const std::string& value) { return fmt(std::string_view(value)); }
template <std::integral I>
    requires(!std::same_as<I, bool>)
std::string fmt(I value, int decimals = 2) {
    return fmt(static_cast<double>(value), decimals);
}

// The output folder of a conversion as every path under it is composed: each
// backslash turned into "/", trailing "/" removed ("" then names the root),
// "." for an empty text. The conversion and the built-in post both use it,
// so the folder that is written, moved into place, logged and reported is
// one and the same.
std::string output_folder(std::string_view given);

// Makes a text safe to pass through Buffer's rendering unchanged: "@" and "#"
// become their character codes. Used for user data written into a line.
std::string escape_markup(std::string_view text);
// The same appended to `out`.
void append_escaped_markup(std::string& out, std::string_view text);

class Buffer {
public:
    explicit Buffer(bool number_lines = true, long start = 10, long inc = 10,
                    std::string line_char = "N", std::size_t width = 6);

    // Empties the buffer and restarts the numbering.
    void reset();
    // Renders `text` and appends it as a new line. A leading "@@" is removed
    // and makes the line unnumbered (it still uses up a number).
    void L(std::string_view text);
    // Renders `text` and appends it to the last line (adding an empty one first
    // on an empty buffer); never numbers.
    void A(std::string_view text);
    // Every line followed by `eol`.
    std::string text(std::string_view eol = CRLF) const;
    // Creates the missing folders of the path's parent, then replaces the file
    // with text(eol) in `encoding` (unencodable characters become "?", and
    // `replaced`, when given, receives them as text::encode gives them).
    // File failures pass to the caller.
    void write(const std::filesystem::path& path, text::Encoding encoding = text::Encoding::Cp1254,
               std::string_view eol = CRLF, std::string* replaced = nullptr) const;
    // text(eol) in `encoding`, as write() puts it on disk.
    std::string encoded(text::Encoding encoding = text::Encoding::Cp1254, std::string_view eol = CRLF,
                        std::string* replaced = nullptr) const;
    // write() of bytes already encoded; `folder_made`: the caller made the
    // path's folder already (in this run), which is not looked for again.
    static void write_bytes(const std::filesystem::path& path, std::string_view bytes, bool folder_made = false);

    const std::vector<std::string>& lines() const { return lines_; }
    long counter() const { return counter_; }
    bool number_lines() const { return number_lines_; }

    // The column mark and character code step applied by L and A.
    static std::string render(std::string_view text);

private:
    std::vector<std::string> lines_;
    std::vector<std::string> spare_;  // emptied lines, kept for their room
    bool number_lines_;
    long start_;
    long inc_;
    std::string char_;
    std::size_t width_;
    long counter_;
};

}  // namespace kelvio
