// libFuzzer target: the value expressions. The throwing and the checked form
// agree on every text (same number, same kind of failure, same message), no
// evaluation yields NaN or infinity, and on the texts of the plain grammar
// the result agrees with a small independent evaluator written here from the
// grammar (sum, term, factor, power, primary; double arithmetic; a remainder
// with the sign of the divisor; the eleven functions).
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/job/expression.hpp"

namespace {

using namespace kelvio;

// The values are picked to reach edge cases quickly: Bar.BWidth * 10 overflows a double, dividing
// by Cut.CLength divides by zero, and z supplies a negative operand. Both forms of the evaluator
// and the reference read this same table, so a name resolves to the same number on each side.
const Env& fuzz_env() {
    static const Env env{{"x", 1000.0},         {"y", 60.0},           {"z", -40.0},
                         {"Bar.BHeight", 60.0}, {"Bar.BWidth", 1e308}, {"Cut.CLength", 0.0},
                         {"Bar.BLength", 6000.0}};
    return env;
}

// ---------------------------------------------------------------- reference

// The reference's verdict: a number, an expression failure, or no verdict
// (a form the grammar leaves to the implementer, or a result without a
// finite value, whose failure kind depends on the order of computation).
struct Verdict {
    // Starts as NoVerdict, so each early return in run() that leaves the verdict untouched means
    // the text is not judged.
    enum Kind { Number, ExprFail, NoVerdict } kind = NoVerdict;
    double value = 0.0;
    bool inexact = false;  // a trigonometric function took part
};

// Works in two passes: the recursive descent from sum() down to primary() builds nodes in nodes_,
// then eval() walks them from the root. The three flags are set along the way and never reset, so
// an object serves for one text only. It holds just a view, so the string passed in must outlive
// it.
class Reference {
public:
    explicit Reference(std::string_view s) : s_(s) {}

    Verdict run() {
        Verdict v;
        for (const char c : s_) {
            const auto u = static_cast<unsigned char>(c);
            const bool plain = std::isalnum(u) || c == '_' || c == ' ' || c == '\t' ||
                               std::string_view("+-*/%().,").find(c) != std::string_view::npos;
            if (!plain) return v;  // outside the plain grammar's alphabet
        }
        std::size_t pos = 0;
        const int root = sum(pos, 0);
        skip_ws(pos);
        // This test has to come before the one on root: a form given up as unsupported or too deep
        // also returns -1, and would otherwise be reported as an expression failure.
        if (skip_) return v;
        // Text left over after a complete sum is a syntax failure too: in "2 3" the parse ends
        // behind the 2 with pos short of the end.
        if (root < 0 || pos != s_.size()) {
            v.kind = Verdict::ExprFail;
            return v;
        }
        const double r = eval(root);
        // A value out of range outranks an expression failure. "1/0 + 1e308*10" raises both flags,
        // and which of the two the evaluator meets first depends on its order of computation, so
        // no verdict is given.
        if (skip_ || !std::isfinite(r)) return v;
        if (expr_fail_) {
            v.kind = Verdict::ExprFail;
            return v;
        }
        v.kind = Verdict::Number;
        v.value = r;
        v.inexact = trig_;
        return v;
    }

private:
    enum class K { Num, Var, Unsupported, Neg, Pos, Add, Sub, Mul, Div, Mod, Pow, Call };
    // The children a and b are indexes into nodes_, with -1 for none; args holds the indexes of a
    // call's arguments.
    struct Node {
        K k;
        double num = 0.0;
        std::string name;
        int a = -1, b = -1;
        std::vector<int> args;
    };

    void skip_ws(std::size_t& p) const {
        while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t')) ++p;
    }
    // Hands out an index rather than a pointer, because a later push_back may move the nodes.
    int add(Node n) {
        nodes_.push_back(std::move(n));
        return static_cast<int>(nodes_.size()) - 1;
    }
    // Reports skip_ and not just the depth, so once anything has given up on the text, the next
    // parse step that asks also stops.
    bool too_deep(int depth) {
        if (depth > 150) skip_ = true;
        return skip_;
    }

    // Like the other parse functions, returns the index of the node built, or -1 when the text is
    // malformed or skip_ has been set; p then stands wherever the parse stopped.
    int sum(std::size_t& p, int depth) {
        if (too_deep(depth)) return -1;
        int left = term(p, depth + 1);
        while (left >= 0) {
            skip_ws(p);
            if (p >= s_.size() || (s_[p] != '+' && s_[p] != '-')) break;
            const K k = s_[p] == '+' ? K::Add : K::Sub;
            ++p;
            const int right = term(p, depth + 1);
            if (right < 0) return -1;
            left = add({k, 0, {}, left, right, {}});
            // Each operator puts the tree so far one level deeper on the left side, and eval()
            // recurses down that side. Counting the operators as depth therefore bounds long flat
            // chains as well as brackets: a sum of plain numbers is followed up to 149 plus signs
            // and given up at the 150th.
            if (too_deep(++depth)) return -1;
        }
        return left;
    }
    int term(std::size_t& p, int depth) {
        if (too_deep(depth)) return -1;
        int left = factor(p, depth + 1);
        while (left >= 0) {
            skip_ws(p);
            if (p >= s_.size()) break;
            K k;
            // A double star is a power and belongs to factor(), so only a single one counts as
            // multiplication here.
            if (s_[p] == '*' && !(p + 1 < s_.size() && s_[p + 1] == '*'))
                k = K::Mul;
            else if (s_[p] == '/') {
                if (p + 1 < s_.size() && s_[p + 1] == '/') return unsupported_form();
                k = K::Div;
            } else if (s_[p] == '%')
                k = K::Mod;
            else
                break;
            ++p;
            const int right = factor(p, depth + 1);
            if (right < 0) return -1;
            left = add({k, 0, {}, left, right, {}});
            if (too_deep(++depth)) return -1;
        }
        return left;
    }
    // A sign takes a whole factor as its operand, power included, so -2**2 is -(2**2) = -4. The
    // exponent is a factor again, which makes powers group from the right (2**3**2 is 2**9 = 512)
    // and allows a signed exponent such as 2**-1.
    int factor(std::size_t& p, int depth) {
        if (too_deep(depth)) return -1;
        skip_ws(p);
        if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) {
            const K k = s_[p] == '+' ? K::Pos : K::Neg;
            ++p;
            const int f = factor(p, depth + 1);
            return f < 0 ? -1 : add({k, 0, {}, f, -1, {}});
        }
        const int base = primary(p, depth + 1);
        if (base < 0) return -1;
        skip_ws(p);
        if (p + 1 < s_.size() && s_[p] == '*' && s_[p + 1] == '*') {
            p += 2;
            const int e = factor(p, depth + 1);
            return e < 0 ? -1 : add({K::Pow, 0, {}, base, e, {}});
        }
        return base;
    }
    // An attribute, a call or a subscript on something other than a name
    // ("(x).y", ".5.y", "f(1)(2)"): a syntax error or an unsupported construct
    // met only when the computation reaches it, so the verdict depends on
    // the order of computation.
    bool postfix_follows(std::size_t p) const {
        // p is a copy, so the blanks skipped while looking ahead are not consumed for the caller.
        skip_ws(p);
        return p < s_.size() && (s_[p] == '.' || s_[p] == '(' || s_[p] == '[');
    }
    // A form beyond the plain grammar that the reader may accept or refuse.
    int unsupported_form() {
        skip_ = true;
        return -1;
    }
    // Returns an empty string and leaves p alone when no letter or underscore stands there; the
    // loop over dotted names relies on that to stop.
    std::string name_at(std::size_t& p) const {
        const std::size_t b = p;
        if (p < s_.size() && (std::isalpha(static_cast<unsigned char>(s_[p])) || s_[p] == '_')) {
            ++p;
            while (p < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p])) || s_[p] == '_')) ++p;
        }
        return std::string(s_.substr(b, p - b));
    }
    static bool keyword(const std::string& n) {
        static const char* const words[] = {"False", "None", "True", "and", "as", "assert", "async", "await",
                                            "break", "class", "continue", "def", "del", "elif", "else", "except",
                                            "finally", "for", "from", "global", "if", "import", "in", "is",
                                            "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try",
                                            "while", "with", "yield"};
        for (const char* w : words)
            if (n == w) return true;
        return false;
    }
    int primary(std::size_t& p, int depth) {
        skip_ws(p);
        if (p >= s_.size()) return -1;
        const char c = s_[p];
        if (c == '(') {
            ++p;
            const int inner = sum(p, depth + 1);
            if (inner < 0) return -1;
            skip_ws(p);
            // The Unsupported node must be added before the call, since skip_comma_group() takes
            // the last node in nodes_ as its result.
            if (p < s_.size() && s_[p] == ',') return add({K::Unsupported, 0, {}, -1, -1, {}}), skip_comma_group(p);
            if (p >= s_.size() || s_[p] != ')') return -1;
            ++p;
            return postfix_follows(p) ? unsupported_form() : inner;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') {
            const int num = number(p);
            return num >= 0 && postfix_follows(p) ? unsupported_form() : num;
        }
        if (!(std::isalpha(static_cast<unsigned char>(c)) || c == '_')) return -1;
        std::string first = name_at(p);
        if (keyword(first)) return unsupported_form();
        std::vector<std::string> parts{first};
        // Blanks may stand around the dot of a dotted name ("Bar . BHeight").
        while (true) {
            // The look ahead runs on q, and p moves only once a name has been found behind the
            // dot. In "Bar." or "x.5" p stays in front of the dot, so the dot is left over and the
            // text ends as a syntax failure.
            std::size_t q = p;
            skip_ws(q);
            if (q >= s_.size() || s_[q] != '.') break;
            ++q;
            skip_ws(q);
            std::string next = name_at(q);
            if (next.empty()) break;
            if (keyword(next)) return unsupported_form();
            parts.push_back(next);
            p = q;
        }
        skip_ws(p);
        if (p < s_.size() && s_[p] == '(') {
            ++p;
            // Only the last part of the name is kept, so a call with one prefix, such as
            // a.sqrt(4), is computed as sqrt(4). With two or more dots the call is unsupported,
            // but its arguments are still parsed and evaluated.
            Node call{K::Call, 0, parts.back(), -1, -1, {}};
            if (parts.size() > 2) call.k = K::Unsupported;
            skip_ws(p);
            if (p < s_.size() && s_[p] == ')') {
                ++p;
                return postfix_follows(p) ? unsupported_form() : add(std::move(call));
            }
            while (true) {
                const int arg = sum(p, depth + 1);
                if (arg < 0) return -1;
                call.args.push_back(arg);
                skip_ws(p);
                if (p < s_.size() && s_[p] == ',') {
                    ++p;
                    skip_ws(p);
                    if (p < s_.size() && s_[p] == ')') return unsupported_form();  // a trailing comma
                    continue;
                }
                if (p < s_.size() && s_[p] == ')') {
                    ++p;
                    return postfix_follows(p) ? unsupported_form() : add(std::move(call));
                }
                return -1;
            }
        }
        if (parts.size() > 2) return add({K::Unsupported, 0, {}, -1, -1, {}});
        // A dotted pair is joined without the blanks around its dot, so "Bar . BHeight" is looked
        // up as "Bar.BHeight".
        return add({K::Var, 0, parts.size() == 2 ? parts[0] + "." + parts[1] : parts[0], -1, -1, {}});
    }
    // "(a, b, ...)": a pair of numbers, unsupported when it is well formed.
    int skip_comma_group(std::size_t& p) {
        // Taken before the loop, because parsing the remaining items adds further nodes behind
        // this one. The items are checked for syntax only; their nodes are not linked to the
        // group, so eval() never visits them.
        const int node = static_cast<int>(nodes_.size()) - 1;
        while (p < s_.size() && s_[p] == ',') {
            ++p;
            skip_ws(p);
            if (p < s_.size() && s_[p] == ')') break;
            if (sum(p, 1) < 0) return -1;
            skip_ws(p);
        }
        if (p >= s_.size() || s_[p] != ')') return -1;
        ++p;
        return node;
    }
    int number(std::size_t& p) {
        const std::size_t b = p;
        while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p]))) ++p;
        const std::size_t int_digits = p - b;
        if (int_digits > 1 && s_[b] == '0') return unsupported_form();  // 08, 0x1, 00: the reader's choice
        if (p < s_.size() && (s_[p] == '_' || s_[p] == 'x' || s_[p] == 'o' || s_[p] == 'b' || s_[p] == 'j' ||
                              s_[p] == 'J'))
            return unsupported_form();
        std::size_t frac = 0;
        if (p < s_.size() && s_[p] == '.') {
            ++p;
            const std::size_t f = p;
            while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p]))) ++p;
            frac = p - f;
        }
        // A dot needs a digit on at least one side: "5." and ".5" are numbers, "." alone is
        // malformed.
        if (int_digits == 0 && frac == 0) return -1;
        if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
            // The exponent is read on q; an e without digits behind it, as in "1e+", makes the
            // number malformed.
            std::size_t q = p + 1;
            if (q < s_.size() && (s_[q] == '+' || s_[q] == '-')) ++q;
            const std::size_t d = q;
            while (q < s_.size() && std::isdigit(static_cast<unsigned char>(s_[q]))) ++q;
            if (q == d) return -1;
            p = q;
        }
        if (p < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p])) || s_[p] == '_'))
            return unsupported_form();  // "1if", "1e5x": the tokeniser's business
        const std::string lit(s_.substr(b, p - b));
        const double v = std::strtod(lit.c_str(), nullptr);
        // A zero value with a nonzero digit ahead of the exponent has underflowed: "1e-400" is
        // skipped. In "0e5" the first nonzero digit comes after the e, so it is a true zero and is
        // kept.
        if (!std::isfinite(v) || (v == 0.0 && lit.find_first_of("123456789") < lit.find_first_of("eE")))
            skip_ = true;  // beyond the double range
        // Literals below the smallest normal double have reduced precision and are not judged
        // either.
        if (v != 0.0 && std::fabs(v) < 2.2250738585072014e-308) skip_ = true;
        return add({K::Num, v, {}, -1, -1, {}});
    }

    // Passes the value on even when it is infinite or NaN; the raised flag alone withdraws the
    // verdict, so callers need not test the result.
    double finite(double v) {
        if (!std::isfinite(v)) skip_ = true;
        return v;
    }
    double fail() {
        expr_fail_ = true;
        return 1.0;
    }

    // Visits both operands and all the arguments without stopping at a failure. No nodes are added
    // during this pass, so the reference n stays valid across the recursive calls.
    double eval(int i) {
        const Node& n = nodes_[static_cast<std::size_t>(i)];
        switch (n.k) {
            case K::Num: return n.num;
            case K::Var: {
                const double* v = fuzz_env().find(n.name);
                return v ? *v : fail();
            }
            case K::Unsupported:
                for (const int a : n.args) (void)eval(a);
                return fail();
            case K::Neg: return -eval(n.a);
            case K::Pos: return eval(n.a);
            default: break;
        }
        if (n.k == K::Call) {
            std::vector<double> v;
            // Arguments are evaluated before the name or their count is checked, so a range
            // problem inside them is seen even when the call itself fails.
            for (const int a : n.args) v.push_back(eval(a));
            std::string f = n.name;
            // Function names are matched without regard to case: SQRT(4) is sqrt(4).
            for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const double deg = 3.141592653589793 / 180.0;
            auto one = [&]() { return v.size() == 1 ? true : (fail(), false); };
            if (f == "sin" || f == "cos" || f == "tan") {
                if (!one()) return 1.0;
                // Converting degrees to radians rounds, and another order of the same
                // multiplications may differ in the last bits. The flag makes the final comparison
                // use a tolerance instead of equality.
                trig_ = true;
                const double r = v[0] * deg;
                return finite(f == "sin" ? std::sin(r) : f == "cos" ? std::cos(r) : std::tan(r));
            }
            if (f == "atan") return one() ? (trig_ = true, std::atan(v[0]) * (180.0 / 3.141592653589793)) : 1.0;
            // The root of a negative number is NaN, which finite() turns into no verdict rather
            // than an expression failure.
            if (f == "sqrt") return one() ? finite(std::sqrt(v[0])) : 1.0;
            if (f == "abs") return one() ? std::fabs(v[0]) : 1.0;
            if (f == "floor") return one() ? std::floor(v[0]) : 1.0;
            if (f == "ceil") return one() ? std::ceil(v[0]) : 1.0;
            if (f == "round") {
                if (!one()) return 1.0;
                const double r = std::nearbyint(v[0]);  // the default rounding: halves to even
                return r;
            }
            if (f == "min" || f == "max") {
                if (v.size() < 2) return fail();
                double best = v[0];
                for (std::size_t k = 1; k < v.size(); ++k)
                    if (f == "min" ? v[k] < best : v[k] > best) best = v[k];
                return best;
            }
            return fail();
        }
        const double l = eval(n.a);
        const double r = eval(n.b);
        switch (n.k) {
            case K::Add: return finite(l + r);
            case K::Sub: return finite(l - r);
            case K::Mul: return finite(l * r);
            case K::Div: return r == 0.0 ? fail() : finite(l / r);
            case K::Mod: {
                if (r == 0.0) return fail();
                // fmod gives the sign of the dividend, so a nonzero remainder whose sign differs
                // from the divisor's is moved by one divisor: -7 % 3 goes from -1 to 2, and 7 % -3
                // from 1 to -2. A zero remainder takes the divisor's sign.
                double m = std::fmod(l, r);
                if (m != 0.0) {
                    if ((r < 0) != (m < 0)) m += r;
                } else {
                    m = std::copysign(0.0, r);
                }
                return finite(m);
            }
            case K::Pow:
                // Zero to a negative power counts as an expression failure, like a division by
                // zero. A negative base with a fractional exponent gives NaN in pow() and so ends
                // without a verdict.
                if (l == 0.0 && r < 0.0) return fail();
                return finite(std::pow(l, r));
            default: return fail();
        }
    }

    std::string_view s_;
    std::vector<Node> nodes_;
    bool skip_ = false;
    bool expr_fail_ = false;
    bool trig_ = false;
};

// The text as the evaluator sees it after the plain-number and comma rules.
std::optional<std::string> reference_text(std::string_view text) {
    std::string_view s = text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    // Blank text has no expression to parse, so the caller leaves it out of the comparison.
    if (s.empty()) return std::nullopt;
    std::string out(s);
    // A lone comma in a text without brackets is a decimal comma: "12,5" becomes "12.5". In
    // "min(1,5)" it separates arguments and stays, and "1,2,3" is left as it is, which the parser
    // then refuses.
    if (out.find('(') == std::string::npos) {
        const std::size_t comma = out.find(',');
        if (comma != std::string::npos && out.find(',', comma + 1) == std::string::npos) out[comma] = '.';
    }
    return out;
}

// what() ends at the first NUL of a message that quotes the text.
// The result's message may mark the data it quotes for the window; the
// exception's what() is the same text, plain.
bool same_message(const std::string& message, const char* what) {
    return std::string_view(what) == marks::plain(std::string_view(message).substr(0, message.find('\0')));
}

// The tolerance is absolute for values up to 1 and relative above: 1e-9 at 0.5, but 1e-6 at 1000.
bool near(double a, double b) {
    return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::bytes_of(data, size);
    // Varies the third argument with the input length, from -3 to 3: a size of 10 gives 0.
    const double def = static_cast<double>(size % 7) - 3.0;

    const EvalResult checked = evaluate_checked(text, fuzz_env(), def);
    if (checked.ok()) FUZZ_CHECK(std::isfinite(checked.value));
    try {
        // Either this call returns and the checked form must have succeeded with an equal value,
        // or it throws and the checked form must carry the matching status and message. Exceptions
        // of other types are not caught here.
        const double v = evaluate(text, fuzz_env(), def);
        FUZZ_CHECK(std::isfinite(v));
        FUZZ_CHECK(checked.ok());
        FUZZ_CHECK(v == checked.value);
    } catch (const ExprError& e) {
        FUZZ_CHECK(checked.status == EvalResult::Status::ExprFailure);
        FUZZ_CHECK(same_message(checked.message, e.what()));
    } catch (const MathError& e) {
        FUZZ_CHECK(checked.status == EvalResult::Status::MathFailure);
        FUZZ_CHECK(same_message(checked.message, e.what()));
    }

    // The limit covers only the comparison with the reference; the two forms have already been
    // checked against each other at every size.
    if (size > 512) return 0;
    const std::optional<std::string> src = reference_text(text);
    if (!src) return 0;
    const Verdict want = Reference(*src).run();
    // NoVerdict matches neither branch, so such a text passes without a further check.
    if (want.kind == Verdict::Number) {
        // Printed ahead of the check, so that the reference's number and the reader's message are
        // already on stderr if it fails.
        if (!checked.ok()) std::fprintf(stderr, "reference: %.17g, reader: %s\n", want.value, checked.message.c_str());
        FUZZ_CHECK(checked.ok());
        if (!(want.inexact ? near(checked.value, want.value) : checked.value == want.value))
            std::fprintf(stderr, "reference: %.17g, reader: %.17g\n", want.value, checked.value);
        // Without trigonometry both sides are expected to do the same double arithmetic, so the
        // values must be equal with no tolerance.
        FUZZ_CHECK(want.inexact ? near(checked.value, want.value) : checked.value == want.value);
    } else if (want.kind == Verdict::ExprFail) {
        // The reader computes as it reads, so a text that also overflows
        // before its faulty part fails as a number failure; either way it fails.
        if (checked.ok())
            std::fprintf(stderr, "reference: expression failure, reader: %.17g\n", checked.value);
        FUZZ_CHECK(!checked.ok());
    }
    return 0;
}
