/*
 * Converts the Y of top and bottom works between the front-referenced form kept in jobs and the
 * rear-referenced form shown for editing, both as numbers and as expression text. Typed text goes
 * in through store_work_y_input, which wraps it, and comes back through work_y_input, which tries
 * the exact wrapper first, then the y/2 spellings, then the short forms read by Scanner, and last
 * a general formula. That order matters, because the last step accepts whatever the earlier ones
 * refuse. No expression is evaluated here; text is only matched and rebuilt.
 */
#include "kelvio/geometry/coordinates.hpp"

#include <cmath>
#include <optional>

#include "kelvio/base/textnum.hpp"

namespace kelvio {

namespace {

// Also turns -0 into 0. A NaN fails the comparison and passes through unchanged.
double snap(double v) { return std::fabs(v) < 1e-9 ? 0.0 : v; }

// The stored forms wrap the typed text t as "y-(0+(t))" (top face) and
// "(0+(t))-y" (bottom face). The short forms below are what other programs of
// the product family write for the same positions.
constexpr std::string_view TOP_PREFIX = "y-(0+(";
constexpr std::string_view TOP_SUFFIX = "))";
constexpr std::string_view BOTTOM_PREFIX = "(0+(";
constexpr std::string_view BOTTOM_SUFFIX = "))-y";

// A small matcher over code points for the short forms: white space and
// digits are the Unicode classes.
class Scanner {
public:
    explicit Scanner(std::string_view s) : cps_(text::to_u32(s)) {}

    bool at_end() const { return pos_ == cps_.size(); }

    void skip_space() {
        while (pos_ < cps_.size() && text::is_space(cps_[pos_])) {
            ++pos_;
        }
    }

    bool eat(char32_t c) {
        if (pos_ < cps_.size() && cps_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    bool eat_y() { return eat(U'y') || eat(U'Y'); }

    // y - NUMBER, white space around the minus; returns the number's text.
    std::optional<std::u32string> y_minus_number() {
        // A failure leaves the position where matching stopped, so each caller gives up on its
        // scanner instead of trying another form with it.
        if (!eat_y()) {
            return std::nullopt;
        }
        skip_space();
        if (!eat(U'-')) {
            return std::nullopt;
        }
        skip_space();
        return number();
    }

    // [+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)? ; returns its text.
    // Taking the longest number is exact here: no shorter prefix of a number
    // can be followed by white space, a minus, a bracket or the end.
    std::optional<std::u32string> number() {
        const std::size_t start = pos_;
        // The scan runs on a copy of the position and pos_ moves only on success, so a failed call
        // consumes nothing.
        std::size_t p = pos_;
        if (p < cps_.size() && (cps_[p] == U'+' || cps_[p] == U'-')) {
            ++p;
        }
        const std::size_t int_digits = digits(p);
        p += int_digits;
        // With digits in front the fraction may be empty, so "12." passes. Without them the point
        // needs a digit after it, so ".5" passes and "." does not.
        if (int_digits > 0) {
            if (p < cps_.size() && cps_[p] == U'.') {
                ++p;
                p += digits(p);
            }
        } else {
            if (p >= cps_.size() || cps_[p] != U'.') {
                return std::nullopt;
            }
            const std::size_t frac = digits(p + 1);
            if (frac == 0) {
                return std::nullopt;
            }
            p += 1 + frac;
        }
        if (p < cps_.size() && (cps_[p] == U'e' || cps_[p] == U'E')) {
            // The exponent counts only when digits follow it: "12e" reads as "12" and leaves the e
            // behind, which the caller's next check refuses.
            std::size_t q = p + 1;
            if (q < cps_.size() && (cps_[q] == U'+' || cps_[q] == U'-')) {
                ++q;
            }
            const std::size_t exp_digits = digits(q);
            if (exp_digits > 0) {
                p = q + exp_digits;
            }
        }
        pos_ = p;
        return cps_.substr(start, p - start);
    }

private:
    std::size_t digits(std::size_t p) const {
        std::size_t n = 0;
        while (p + n < cps_.size() && text::is_decimal_digit(cps_[p + n])) {
            ++n;
        }
        return n;
    }

    std::u32string cps_;
    std::size_t pos_ = 0;
};

std::string signed_number(const std::u32string& num) {
    std::string out = text::from_u32(num);
    // front() relies on number() having matched at least one digit, so the text is not empty here.
    if (out.front() != '+' && out.front() != '-') {
        out.insert(out.begin(), '+');
    }
    return out;
}

// y - NUMBER
std::optional<std::string> match_top_short(std::string_view s) {
    Scanner sc(s);
    auto num = sc.y_minus_number();
    if (!num || !sc.at_end()) {
        return std::nullopt;
    }
    return signed_number(*num);
}

// NUMBER - y
std::optional<std::string> match_bottom_short(std::string_view s) {
    Scanner sc(s);
    auto num = sc.number();
    if (!num) {
        return std::nullopt;
    }
    sc.skip_space();
    if (!sc.eat(U'-')) {
        return std::nullopt;
    }
    sc.skip_space();
    if (!sc.eat_y() || !sc.at_end()) {
        return std::nullopt;
    }
    return signed_number(*num);
}

// -(y - NUMBER)
std::optional<std::string> match_bottom_negated(std::string_view s) {
    // -(y - 12) equals 12 - y, so the number keeps its own sign, as in the other bottom form.
    Scanner sc(s);
    if (!sc.eat(U'-')) {
        return std::nullopt;
    }
    sc.skip_space();
    if (!sc.eat(U'(')) {
        return std::nullopt;
    }
    sc.skip_space();
    auto num = sc.y_minus_number();
    if (!num) {
        return std::nullopt;
    }
    sc.skip_space();
    if (!sc.eat(U')') || !sc.at_end()) {
        return std::nullopt;
    }
    return signed_number(*num);
}

std::optional<std::string> unwrap(std::string_view s, std::string_view prefix,
                                  std::string_view suffix) {
    // The length test keeps prefix and suffix from sharing characters when the text is shorter
    // than both together.
    if (s.size() >= prefix.size() + suffix.size() && s.starts_with(prefix) &&
        s.ends_with(suffix)) {
        return std::string(s.substr(prefix.size(), s.size() - prefix.size() - suffix.size()));
    }
    return std::nullopt;
}

std::string without_space(std::string_view s) {
    std::string out;
    for (std::string_view piece : text::split_ws(s)) {
        out += piece;
    }
    return out;
}

}  // namespace

Point3 rear_origin(double profile_width) { return {0.0, profile_width, 0.0}; }

double machine_y(double front_y, double profile_width, double offset_y) {
    // With a width of 60, a front Y of 45 and an offset of 5 the result is 10.
    return snap(profile_width - front_y - offset_y);
}

double work_y_from_rear(int side, double profile_width, double local_y) {
    if (side == 1) {
        return machine_y(local_y, profile_width);
    }
    if (side == 6) {
        // On the bottom face local Y runs against profile Y, so it is negative inside the bar:
        // width 60 and local -45 give 15 from the rear.
        return snap(profile_width + local_y);
    }
    return local_y;
}

std::string store_work_y_input(int side, std::string_view expression) {
    const std::string_view t = text::strip(expression);
    if (side == 1) {
        // Empty input stays empty, since a wrapper around nothing would be no valid expression.
        // "12" becomes "y-(0+(12))".
        return t.empty() ? std::string() : std::string(TOP_PREFIX) + std::string(t) + std::string(TOP_SUFFIX);
    }
    if (side == 6) {
        return t.empty() ? std::string() : std::string(BOTTOM_PREFIX) + std::string(t) + std::string(BOTTOM_SUFFIX);
    }
    return std::string(t);
}

std::string work_y_input(int side, std::string_view stored_expression) {
    const std::string_view t = text::strip(stored_expression);
    if (side == 1) {
        // Must come first: only the exact wrapper gives back the typed text itself, such as "a+5"
        // with no sign or bracket added.
        if (auto typed = unwrap(t, TOP_PREFIX, TOP_SUFFIX)) {
            return *typed;
        }
        if (without_space(t) == "y/2") {
            return "y/2";
        }
        // "y - 12.5" lies 12.5 from the rear and reads back as "+12.5".
        if (auto num = match_top_short(t)) {
            return *num;
        }
        // Any other text is a front Y, so its distance from the rear is width minus it: "30"
        // becomes "y-(30)".
        return t.empty() ? std::string() : "y-(" + std::string(t) + ")";
    }
    if (side == 6) {
        if (auto typed = unwrap(t, BOTTOM_PREFIX, BOTTOM_SUFFIX)) {
            return *typed;
        }
        const std::string compact = without_space(t);
        // Three spellings of the middle of the bottom face, where local Y is minus half the width.
        if (compact == "(y/2)*-1" || compact == "-y/2" || compact == "-(y/2)") {
            return "y/2";
        }
        if (auto num = match_bottom_short(t)) {
            return *num;
        }
        if (auto num = match_bottom_negated(t)) {
            return *num;
        }
        // The text form of width + local_y in work_y_from_rear: "-30" becomes "y+(-30)".
        return t.empty() ? std::string() : "y+(" + std::string(t) + ")";
    }
    return std::string(t);
}

}  // namespace kelvio
