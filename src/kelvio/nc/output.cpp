#include "kelvio/nc/output.hpp"

#include <cmath>
#include <system_error>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"

namespace kelvio {

namespace {

// Value 0-9 of a decimal digit (any Unicode Nd digit), -1 otherwise.
int digit(const std::u32string& s, std::size_t i) {
    return i < s.size() ? text::decimal_digit_value(s[i]) : -1;
}

std::string column_mark(const std::string& utf8) {
    const std::u32string s = text::to_u32(utf8);
    if (s.size() >= 2 && s[0] == U'@' && s[1] == U'@') return utf8;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != U'@') continue;
        const int d1 = digit(s, i + 1);
        const int d2 = digit(s, i + 2);
        if (d1 < 0 || d2 < 0) continue;
        const std::size_t column = static_cast<std::size_t>(d1 * 10 + d2);
        const std::string before = text::from_u32(std::u32string_view(s).substr(0, i));
        const std::string after = text::from_u32(std::u32string_view(s).substr(i + 3));
        std::string left(text::rstrip(before));
        const std::string_view right = text::strip(after);
        if (text::cp_length(left) < column) {
            left = text::ljust(left, column);
        } else {
            left += ' ';
        }
        left += right;
        return left;
    }
    return utf8;
}

std::string character_codes(const std::string& utf8) {
    const std::u32string s = text::to_u32(utf8);
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == U'#') {
            const int d1 = digit(s, i + 1);
            const int d2 = digit(s, i + 2);
            const int d3 = digit(s, i + 3);
            if (d1 >= 0 && d2 >= 0 && d3 >= 0) {
                out.push_back(static_cast<char32_t>(d1 * 100 + d2 * 10 + d3));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return text::from_u32(out);
}

}  // namespace

std::string fmt(bool value) { return value ? "1" : "0"; }

std::string fmt(std::string_view value) { return std::string(value); }

std::string fmt(double value, int decimals) {
    if (std::isnan(value)) return "NaN";
    const double q = std::pow(10.0, decimals);
    const double scaled = std::fabs(value) * q + 0.5 + 1e-9;
    if (!std::isfinite(scaled)) {
        throw MathError("Sayı biçimlendirilemedi: sonsuz değer (" + text::format_repr(value) + ")");
    }
    double rounded = std::floor(scaled) / q;
    if (value < 0) rounded = -rounded;
    if (rounded == 0.0) return "0";
    if (rounded == std::floor(rounded)) return text::format_fixed(rounded, 0);
    std::string s = text::format_fixed(rounded, decimals);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    return s;
}

std::string escape_markup(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '@') {
            out += "#064";
        } else if (c == '#') {
            out += "#035";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

Buffer::Buffer(bool number_lines, long start, long inc, std::string line_char, std::size_t width)
    : number_lines_(number_lines),
      start_(start),
      inc_(inc),
      char_(std::move(line_char)),
      width_(width),
      counter_(start) {}

void Buffer::reset() {
    lines_.clear();
    counter_ = start_;
}

std::string Buffer::render(std::string_view line) {
    return character_codes(column_mark(std::string(line)));
}

void Buffer::L(std::string_view line) {
    bool unnumbered = false;
    if (line.starts_with("@@")) {
        line.remove_prefix(2);
        unnumbered = true;
    }
    std::string rendered = render(line);
    if (number_lines_) {
        if (!unnumbered) {
            std::string prefix = char_ + std::to_string(counter_);
            if (text::cp_length(prefix) < width_) {
                prefix = text::ljust(prefix, width_);
            } else {
                prefix += ' ';
            }
            rendered = prefix + rendered;
        }
        counter_ += inc_;
    }
    lines_.push_back(std::move(rendered));
}

void Buffer::A(std::string_view line) {
    if (lines_.empty()) lines_.emplace_back();
    lines_.back() += render(line);
}

std::string Buffer::text(std::string_view eol) const {
    std::string out;
    for (const auto& line : lines_) {
        out += line;
        out += eol;
    }
    return out;
}

void Buffer::write(const std::filesystem::path& path, text::Encoding encoding,
                   std::string_view eol) const {
    const std::filesystem::path parent = std::filesystem::absolute(path).parent_path();
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) throw_file_error(parent, ec.value(), "oluşturulamadı");
    write_file_durable(path, text::encode(text(eol), encoding));
}

}  // namespace kelvio
