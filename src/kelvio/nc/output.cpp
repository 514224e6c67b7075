#include "kelvio/nc/output.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"

namespace kelvio {

namespace {

// The markup characters "@" and "#" are ASCII, and no byte of a multi-byte
// UTF-8 sequence is below 0x80, so the markup is found by scanning bytes; only
// the digits after a markup character are decoded (any Unicode Nd digit counts).

// Value 0-9 of the decimal digit at byte `pos` (advanced past it), -1 otherwise.
int digit_at(std::string_view s, std::size_t& pos) {
    if (pos >= s.size()) return -1;
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
        if (c < '0' || c > '9') return -1;
        ++pos;
        return c - '0';
    }
    std::size_t next = pos;
    const int d = text::decimal_digit_value(text::next_cp(s, next));
    if (d >= 0) pos = next;
    return d;
}

// Pads `out` with blanks from byte `from` on to `column` code points, or adds
// one blank when the text is already as long.
void pad_to_column(std::string& out, std::size_t from, std::size_t column) {
    const std::size_t length = text::cp_length(std::string_view(out).substr(from));
    out.append(length < column ? column - length : 1, ' ');
}

// The comment-column mark: the first "@" followed by two digits pads the text
// before it (right-stripped) to that column and joins the stripped rest. A line
// starting with "@@" is left alone.
void column_mark(std::string& out, std::string_view s) {
    if (s.starts_with("@@")) {
        out += s;
        return;
    }
    for (std::size_t at = s.find('@'); at != std::string_view::npos; at = s.find('@', at + 1)) {
        std::size_t pos = at + 1;
        const int d1 = digit_at(s, pos);
        if (d1 < 0) continue;
        const int d2 = digit_at(s, pos);
        if (d2 < 0) continue;
        const std::size_t from = out.size();
        out += text::rstrip(s.substr(0, at));
        pad_to_column(out, from, static_cast<std::size_t>(d1 * 10 + d2));
        out += text::strip(s.substr(pos));
        return;
    }
    out += s;
}

// Character codes: "#" and three digits become the character with that code.
void character_codes(std::string& s) {
    std::size_t hash = s.find('#');
    if (hash == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    std::size_t done = 0;
    for (; hash != std::string::npos; hash = s.find('#', hash + 1)) {
        if (hash < done) continue;
        std::size_t pos = hash + 1;
        const int d1 = digit_at(s, pos);
        if (d1 < 0) continue;
        const int d2 = digit_at(s, pos);
        if (d2 < 0) continue;
        const int d3 = digit_at(s, pos);
        if (d3 < 0) continue;
        out.append(s, done, hash - done);
        text::append_utf8(out, static_cast<char32_t>(d1 * 100 + d2 * 10 + d3));
        done = pos;
        hash = pos - 1;
    }
    out.append(s, done, std::string::npos);
    s = std::move(out);
}

// Appends the rendered line to `out`. Bytes that are not UTF-8 become U+FFFD
// first, as every code point step of the text rules does.
void render_into(std::string& out, std::string_view line) {
    std::string repaired;
    if (!text::is_valid_utf8(line)) {
        repaired = text::decode_replace(line, text::Encoding::Utf8);
        line = repaired;
    }
    if (line.find('#') == std::string_view::npos) {
        column_mark(out, line);
        return;
    }
    std::string marked;
    marked.reserve(line.size() + 64);
    column_mark(marked, line);
    character_codes(marked);
    out += marked;
}

}  // namespace

std::string fmt(bool value) { return value ? "1" : "0"; }

std::string fmt(std::string_view value) { return std::string(value); }

void append_fmt(std::string& out, double value, int decimals) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    // Powers of ten up to 10^22 are exact doubles, as std::pow gives them.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double q = decimals >= 0 && decimals <= 22 ? kPowers[decimals] : std::pow(10.0, decimals);
    const double scaled = std::fabs(value) * q + 0.5 + 1e-9;
    if (!std::isfinite(scaled)) {
        throw MathError("Sayı biçimlendirilemedi: sonsuz değer (" + text::format_repr(value) + ")");
    }
    double rounded = std::floor(scaled) / q;
    if (value < 0) rounded = -rounded;
    if (rounded == 0.0) {
        out += '0';
        return;
    }
    char buf[96];
    if (rounded == std::floor(rounded)) {
        if (std::fabs(rounded) < 9.0e18) {
            // A whole double below 2^63 is exactly its integer.
            const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(rounded));
            out.append(buf, r.ptr);
        } else {
            out += text::format_fixed(rounded, 0);
        }
        return;
    }
    // Not whole: below text::WHOLE_DOUBLES_FROM, so at most 16 integer digits
    // before the decimals.
    if (decimals > 60) {
        std::string s = text::format_fixed(rounded, decimals);
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        out += s;
        return;
    }
    const auto r =
        std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    if (s.find('.') != std::string_view::npos) {
        while (!s.empty() && s.back() == '0') s.remove_suffix(1);
        if (!s.empty() && s.back() == '.') s.remove_suffix(1);
    }
    out += s;
}

std::string fmt(double value, int decimals) {
    std::string out;
    append_fmt(out, value, decimals);
    return out;
}

std::string output_folder(std::string_view given) {
    if (given.empty()) return ".";
    std::string dir(given);
    for (char& c : dir) {
        if (c == '\\') c = '/';
    }
    while (!dir.empty() && dir.back() == '/') dir.pop_back();
    return dir;
}

std::string escape_markup(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    append_escaped_markup(out, value);
    return out;
}

void append_escaped_markup(std::string& out, std::string_view value) {
    // (most values hold neither character: they go over in one piece)
    std::size_t from = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        if (c != '@' && c != '#') continue;
        out.append(value.data() + from, at - from);
        out += c == '@' ? "#064" : "#035";
        from = at + 1;
    }
    out.append(value.data() + from, value.size() - from);
}

Buffer::Buffer(bool number_lines, long start, long inc, std::string line_char, std::size_t width)
    : number_lines_(number_lines),
      start_(start),
      inc_(inc),
      char_(std::move(line_char)),
      width_(width),
      counter_(start) {}

void Buffer::reset() {
    // The lines' room serves the next lines (a run fills the buffer again
    // for every subprogram).
    for (std::string& line : lines_) {
        line.clear();
        spare_.push_back(std::move(line));
    }
    lines_.clear();
    counter_ = start_;
}

std::string Buffer::render(std::string_view line) {
    std::string out;
    render_into(out, line);
    return out;
}

void Buffer::L(std::string_view line) {
    bool unnumbered = false;
    if (line.starts_with("@@")) {
        line.remove_prefix(2);
        unnumbered = true;
    }
    std::string rendered;
    if (!spare_.empty()) {
        rendered = std::move(spare_.back());
        spare_.pop_back();
    }
    rendered.reserve(width_ + line.size() + 48);
    if (number_lines_) {
        if (!unnumbered) {
            rendered += char_;
            char digits[24];
            rendered.append(digits, std::to_chars(digits, digits + sizeof digits, counter_).ptr);
            const std::size_t length = text::cp_length(rendered);
            rendered.append(length < width_ ? width_ - length : 1, ' ');
        }
        counter_ += inc_;
    }
    render_into(rendered, line);
    lines_.push_back(std::move(rendered));
}

void Buffer::A(std::string_view line) {
    if (lines_.empty()) lines_.emplace_back();
    render_into(lines_.back(), line);
}

std::string Buffer::text(std::string_view eol) const {
    std::size_t size = 0;
    for (const auto& line : lines_) size += line.size() + eol.size();
    std::string out;
    out.reserve(size);
    for (const auto& line : lines_) {
        out += line;
        out += eol;
    }
    return out;
}

std::string Buffer::encoded(text::Encoding encoding, std::string_view eol, std::string* replaced) const {
    return text::encode(text(eol), encoding, replaced);
}

void Buffer::write_bytes(const std::filesystem::path& path, std::string_view bytes, bool folder_made) {
    if (folder_made) {
        write_file_durable(path, bytes);
        return;
    }
    const std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) throw_file_error(parent, errno_of(ec), "oluşturulamadı");
    write_file_durable(path, bytes);
}

void Buffer::write(const std::filesystem::path& path, text::Encoding encoding, std::string_view eol,
                   std::string* replaced) const {
    write_bytes(path, encoded(encoding, eol, replaced));
}

}  // namespace kelvio
