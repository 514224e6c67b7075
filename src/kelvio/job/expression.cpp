/*
 * Turns a value text into a double, with named variables taken from an Env. evaluate_checked
 * answers blank text and plain decimal numbers at once; the rest goes through Lexer, Parser and
 * Computer in that order, and a stage does its work only if the one before recorded no failure.
 * The three share one Failure object. Tokens and tree nodes hold byte offsets instead of text, so
 * the source string must stay alive and unchanged until the result is built. evaluate does the
 * same work but throws an exception when the status is a failure.
 */
#include "kelvio/job/expression.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>
#include <tuple>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio {

// ============================================================== Env

Env::Env(std::initializer_list<std::pair<std::string_view, double>> vars) {
    vars_.reserve(vars.size());
    // Going through set keeps the names unique: {"B", 1} followed by {"B", 2} leaves one entry
    // holding 2.
    for (const auto& v : vars) set(v.first, v.second);
}

// Names are compared byte for byte, so "b" and "B" are two variables, unlike function names, where
// find_fn ignores ASCII case. A known name keeps its place and gets the new value; find relies on
// there being one entry per name.
void Env::set(std::string_view name, double value) {
    for (auto& v : vars_) {
        if (v.first == name) {
            v.second = value;
            return;
        }
    }
    vars_.emplace_back(std::string(name), value);
}

// The pointer leads into vars_ and is no copy: a later set that adds a name can move the storage
// and leave it dangling. Returning nullptr for an unknown name keeps a missing variable apart from
// one that holds 0.
const double* Env::find(std::string_view name) const {
    for (const auto& v : vars_) {
        if (v.first == name) return &v.second;
    }
    return nullptr;
}

// ============================================================== expressions
//
// The value text is read in two passes: a recursive-descent parser builds a
// small tree (syntax errors are found before anything is computed), then the
// tree is computed. The parser also recognises the usual constructs of a
// programming language's expressions (comparisons, logic, bit operators,
// texts, lists, subscripts, conditionals, tuples) so that they are reported as
// unsupported rather than as syntax errors.

namespace {

// Operators that cannot be computed still have kinds of their own, so that the parser can consume
// them at their proper precedence and name the whole construct as unsupported. End and Bad close a
// token list.
enum class Tok {
    End,
    Num,
    Name,
    Str,
    LParen,
    RParen,
    LBracket,
    RBracket,
    LBrace,
    RBrace,
    Comma,
    Dot,
    Colon,
    Plus,
    Minus,
    Star,
    Slash,
    Percent,
    Power,
    FloorDiv,
    At,
    Less,
    Greater,
    LessEq,
    GreaterEq,
    EqEq,
    NotEq,
    Amp,
    Pipe,
    Caret,
    Tilde,
    LShift,
    RShift,
    Assign,  // "=" (named arguments)
    Bad,
};

// begin and end are a half-open byte range in the source text; num carries a value for Num tokens
// only. The token's text is cut from the source again when it is needed.
struct Token {
    Tok kind = Tok::End;
    std::size_t begin = 0;
    std::size_t end = 0;
    double num = 0.0;
    bool overflow = false;  // a literal beyond the double range
};

// None doubles as "nothing has failed so far" and is tested between the stages. In the result
// Syntax and Expr both become ExprFailure, while Math becomes MathFailure.
enum class ErrKind { None, Syntax, Expr, Math };

// The parser writes here only while kind is None, so the earliest failure is the one reported. The
// computer overwrites without asking, which works because it starts with kind None and stops at
// its first failure.
struct Failure {
    ErrKind kind = ErrKind::None;
    std::string desc;
};

// The test against 128 comes before the cast to char, so the cast cannot cut a larger code point
// down to an unrelated ASCII letter.
bool name_start(char32_t c) { return c == U'_' || (c < 128 ? text::is_ascii_letter(static_cast<char>(c)) : text::is_letter(c)); }
bool name_char(char32_t c) {
    return c == U'_' || (c < 128 ? (text::is_ascii_letter(static_cast<char>(c)) || text::is_ascii_digit(static_cast<char>(c)))
                                 : text::is_alnum(c));
}

// Cuts the source into tokens from left to right, with pos_ as the start of the unread part. The
// whole text is cut before parsing starts, so a lexical error near the end is reported ahead of a
// grammar error near the beginning.
class Lexer {
public:
    Lexer(std::string_view src, Failure& fail) : src_(src), fail_(fail) {}

    // The list holds at least one token and ends with End or Bad. Parser::peek depends on this,
    // since it clamps its index to the last element.
    std::vector<Token> run() {
        std::vector<Token> toks;
        while (true) {
            Token t = next();
            toks.push_back(t);
            if (t.kind == Tok::End || t.kind == Tok::Bad) break;
        }
        return toks;
    }

private:
    // Moving pos_ here is what makes the next call of next() continue behind the token; the length
    // is in bytes, not characters.
    Token make(Tok k, std::size_t b, std::size_t len) {
        pos_ = b + len;
        return Token{k, b, b + len, 0.0};
    }

    // The reported position is the byte offset plus one, so an error at the first byte reads as
    // position 1. pos_ is not moved, because run() stops at a Bad token.
    Token bad(std::size_t b) {
        fail_ = {ErrKind::Syntax, "Geçersiz sözdizimi (konum " + std::to_string(b + 1) + ")"};
        return Token{Tok::Bad, b, b, 0.0};
    }

    // Scans digits, an optional fraction and an optional exponent by hand, then lets from_chars
    // convert exactly that stretch. The manual scan decides where the literal ends, so the check
    // below that from_chars used all of it is a consistency test. next() makes sure that the text
    // starts with a digit, or with a dot and a digit.
    Token number(std::size_t b) {
        std::size_t p = b;
        std::size_t int_digits = 0;
        while (p < src_.size() && text::is_ascii_digit(src_[p])) ++p, ++int_digits;
        bool is_float = false;
        if (p < src_.size() && src_[p] == '.') {
            is_float = true;
            ++p;
            while (p < src_.size() && text::is_ascii_digit(src_[p])) ++p;
        }
        if (p < src_.size() && (src_[p] == 'e' || src_[p] == 'E')) {
            // q looks ahead while p still marks the end of the mantissa. An "e" without digits
            // after it, as in "2e" or "3e+", fails the whole literal instead of being read as 2
            // followed by a name.
            std::size_t q = p + 1;
            if (q < src_.size() && (src_[q] == '+' || src_[q] == '-')) ++q;
            if (q >= src_.size() || !text::is_ascii_digit(src_[q])) return bad(b);
            while (q < src_.size() && text::is_ascii_digit(src_[q])) ++q;
            p = q;
            is_float = true;
        }
        // A literal runs into no letter, digit or underscore: "0x1F", "1_000",
        // "2j", "6F9619FF" are not numbers here.
        if (p < src_.size()) {
            std::size_t q = p;
            const char32_t c = text::next_cp(src_, q);
            if (name_char(c)) return bad(b);
        }
        const std::string_view lit = src_.substr(b, p - b);
        // A whole number with a leading zero (08) is not a decimal literal.
        if (!is_float && int_digits > 1 && lit[0] == '0' && lit.find_first_not_of('0') != std::string_view::npos) {
            return bad(b);
        }
        double v = 0.0;
        const auto r = std::from_chars(lit.data(), lit.data() + lit.size(), v);
        // from_chars gives the same error for values too large and too small, so the literal
        // itself is examined to tell them apart: 1e-999 is taken as 0, while 1e999 becomes a Num
        // token with overflow set, and Computer::run reports it if the computation gets there.
        if (r.ec == std::errc::result_out_of_range) {
            if (!text::decimal_underflows(lit)) {
                // reported when computed, so that a syntax error elsewhere wins
                pos_ = p;
                return Token{Tok::Num, b, p, 0.0, true};
            }
            v = 0.0;
        } else if (r.ec != std::errc() || r.ptr != lit.data() + lit.size()) {
            return bad(b);
        }
        Token t{Tok::Num, b, p, v, false};
        pos_ = p;
        return t;
    }

    // b is where the token starts, including any prefix, and quote_at is the opening quote; for
    // r"x" at the start of the text they are 0 and 1. Three equal quotes open a text that only
    // three can close. A pair such as "" is not triple and closes at once as a token of two bytes.
    // The content is not kept, since texts are unsupported anyway.
    Token string_lit(std::size_t b, std::size_t quote_at) {
        const char q = src_[quote_at];
        std::size_t p = quote_at + 1;
        const bool triple = src_.substr(quote_at, 3) == std::string(3, q);
        if (triple) p = quote_at + 3;
        while (p < src_.size()) {
            if (src_[p] == '\\') {
                // Skipping two bytes keeps an escaped quote from ending the text. A backslash as
                // the last byte moves p past the end, which leaves the loop and reports the
                // unclosed text.
                p += 2;
                continue;
            }
            if (src_[p] == q) {
                if (!triple) return make(Tok::Str, b, p + 1 - b);
                if (src_.substr(p, 3) == std::string(3, q)) return make(Tok::Str, b, p + 3 - b);
            }
            ++p;
        }
        return bad(b);
    }

    // Skips blanks, then decides by the first byte. Digits are tried before the switch and names
    // after it, so a name is whatever no operator or quote has claimed. Line breaks are not among
    // the skipped characters.
    Token next() {
        while (pos_ < src_.size() && (src_[pos_] == ' ' || src_[pos_] == '\t' || src_[pos_] == '\f')) ++pos_;
        const std::size_t b = pos_;
        if (b >= src_.size()) return Token{Tok::End, b, b, 0.0};
        const char c = src_[b];
        // The zero byte stands for "no next character", so the two-character operators can be
        // tested without reading past the end of the text.
        const char n1 = b + 1 < src_.size() ? src_[b + 1] : '\0';
        // The second test tells ".5", a number, from the dot in "Bar.BHeight", which is a token of
        // its own.
        if (text::is_ascii_digit(c) || (c == '.' && text::is_ascii_digit(n1))) return number(b);
        switch (c) {
            case '(': return make(Tok::LParen, b, 1);
            case ')': return make(Tok::RParen, b, 1);
            case '[': return make(Tok::LBracket, b, 1);
            case ']': return make(Tok::RBracket, b, 1);
            case '{': return make(Tok::LBrace, b, 1);
            case '}': return make(Tok::RBrace, b, 1);
            case ',': return make(Tok::Comma, b, 1);
            case '.': return make(Tok::Dot, b, 1);
            case ':': return n1 == '=' ? bad(b) : make(Tok::Colon, b, 1);
            case '+': return n1 == '=' ? bad(b) : make(Tok::Plus, b, 1);
            case '-': return n1 == '=' || n1 == '>' ? bad(b) : make(Tok::Minus, b, 1);
            case '*':
                if (n1 == '*') return make(Tok::Power, b, 2);
                return make(Tok::Star, b, 1);
            case '/':
                if (n1 == '/') return make(Tok::FloorDiv, b, 2);
                return make(Tok::Slash, b, 1);
            case '%': return make(Tok::Percent, b, 1);
            case '@': return make(Tok::At, b, 1);
            case '<':
                if (n1 == '=') return make(Tok::LessEq, b, 2);
                if (n1 == '<') return make(Tok::LShift, b, 2);
                return make(Tok::Less, b, 1);
            case '>':
                if (n1 == '=') return make(Tok::GreaterEq, b, 2);
                if (n1 == '>') return make(Tok::RShift, b, 2);
                return make(Tok::Greater, b, 1);
            case '=':
                if (n1 == '=') return make(Tok::EqEq, b, 2);
                // No grammar rule accepts this token. It exists so that a named argument can be
                // recognised in a call, and a single "=" anywhere ends as a syntax error.
                return make(Tok::Assign, b, 1);
            case '!':
                if (n1 == '=') return make(Tok::NotEq, b, 2);
                return bad(b);
            case '&': return make(Tok::Amp, b, 1);
            case '|': return make(Tok::Pipe, b, 1);
            case '^': return make(Tok::Caret, b, 1);
            case '~': return make(Tok::Tilde, b, 1);
            case '"':
            case '\'': return string_lit(b, b);
            default: break;
        }
        std::size_t p = b;
        const char32_t cp = text::next_cp(src_, p);
        if (!name_start(cp)) return bad(b);
        std::size_t q = p;
        // next_cp moves r past a whole code point, and q follows only when that character belongs
        // to the name, so q stops exactly at the first foreign character.
        while (q < src_.size()) {
            std::size_t r = q;
            if (!name_char(text::next_cp(src_, r))) break;
            q = r;
        }
        // string prefixes: r"..", b'..', f"..", rb'..' and so on
        if (q < src_.size() && (src_[q] == '"' || src_[q] == '\'') && q - b <= 2) {
            const std::string low = text::ascii_lower(src_.substr(b, q - b));
            if (low == "r" || low == "b" || low == "u" || low == "f" || low == "rb" || low == "br" ||
                low == "fr" || low == "rf") {
                return string_lit(b, q);
            }
        }
        return make(Tok::Name, b, q - b);
    }

    std::string_view src_;
    Failure& fail_;
    std::size_t pos_ = 0;
};

// ---------------------------------------------------------------- tree

enum class NodeKind { Num, Var, Neg, Pos, Bin, Call, Unsupported };
enum class Fn { Sin, Cos, Tan, Atan, Sqrt, Abs, Min, Max, Round, Floor, Ceil };

// Children are indexes into Parser::nodes, not pointers, because that vector moves its elements as
// it grows. Which fields count depends on kind; a and b in particular mean nodes for Bin, a single
// node in a for Neg and Pos, and a range of Parser::args for Call.
struct Node {
    NodeKind kind = NodeKind::Num;
    bool overflow = false;  // Num: the literal has no finite value
    Tok op = Tok::End;  // Bin: Plus Minus Star Slash Percent Power
    Fn fn = Fn::Sin;
    double num = 0.0;
    std::size_t begin = 0, end = 0;  // source span
    // Kept apart from the span because atom() widens begin and end to the enclosing parentheses:
    // in "(B)" the span is 0 to 3, while the name stays 1 to 2.
    std::size_t name_begin = 0, name_end = 0;  // Var: the (dotted) name
    // For a Call the range is half open: a is the first index and b is one past the last, so a ==
    // b means a call without arguments.
    int a = -1, b = -1;              // children; Call: first/last index into args
    int depth = 1;                   // height of the subtree
    std::string fn_name;             // Call
};

// The match is case-sensitive, so "if" is reserved while "If" can be a variable. A reserved word
// is refused after a dot as well as at the start of a name.
bool is_keyword(std::string_view w) {
    static constexpr std::string_view KW[] = {
        "False", "None",   "True",    "and",      "as",     "assert", "async", "await", "break",
        "class", "continue", "def",   "del",      "elif",   "else",   "except", "finally", "for",
        "from",  "global", "if",      "import",   "in",     "is",     "lambda", "nonlocal", "not",
        "or",    "pass",   "raise",   "return",   "try",    "while",  "with",  "yield"};
    for (auto k : KW) {
        if (k == w) return true;
    }
    return false;
}

// Ignores ASCII case, so "SIN" and "sin" are the same function. fn is written only on success.
bool find_fn(std::string_view name, Fn& fn) {
    static constexpr std::pair<std::string_view, Fn> FUNCS[] = {
        {"sin", Fn::Sin},   {"cos", Fn::Cos},     {"tan", Fn::Tan},     {"atan", Fn::Atan},
        {"sqrt", Fn::Sqrt}, {"abs", Fn::Abs},     {"min", Fn::Min},     {"max", Fn::Max},
        {"round", Fn::Round}, {"floor", Fn::Floor}, {"ceil", Fn::Ceil}};
    // "round" and "floor" are the longest names, with five letters, and low has room for just
    // that. A longer function name in the table needs both this limit and the buffer enlarged.
    if (name.size() > 5) return false;
    char low[6] = {};
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        low[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    const std::string_view l(low, name.size());
    for (const auto& f : FUNCS) {
        if (f.first == l) {
            fn = f.second;
            return true;
        }
    }
    return false;
}

// Recursive descent with one method per precedence level, from testlist (loosest) down to atom
// (tightest). Each level returns an index into nodes, or -1 on failure, and -1 has to be passed
// straight up because begin_of and binary index with the value unchecked. nodes and args are what
// Computer reads afterwards.
class Parser {
public:
    Parser(std::string_view src, std::vector<Token>& toks, Failure& fail)
        : src_(src), toks_(toks), fail_(fail) {}

    std::vector<Node> nodes;
    std::vector<int> args;

    // The whole text; -1 on a syntax error.
    int parse_all() {
        const int root = testlist();
        if (root < 0) return -1;
        if (peek().kind != Tok::End) return syntax();
        return root;
    }

private:
    // Looking past the end yields the closing token again, so lookahead needs no bounds check. The
    // reference stays valid during parsing because the token list does not change.
    const Token& peek(std::size_t ahead = 0) const {
        const std::size_t i = std::min(pos_ + ahead, toks_.size() - 1);
        return toks_[i];
    }
    bool at(Tok k) const { return peek().kind == k; }
    bool at_word(std::string_view w) const {
        return peek().kind == Tok::Name && word(peek()) == w;
    }
    std::string_view word(const Token& t) const { return src_.substr(t.begin, t.end - t.begin); }
    // Call this only after the current token has been recognised as something other than End. That
    // keeps pos_ from running past the list, as there is no clamp here.
    const Token& take() { return toks_[pos_++]; }

    // Returns -1 so that callers can write "return syntax()". The first recorded failure wins,
    // which matters when add() has already noted an expression that is too complex.
    int syntax() {
        if (fail_.kind == ErrKind::None) {
            fail_ = {ErrKind::Syntax, "Geçersiz sözdizimi (konum " + std::to_string(peek().begin + 1) + ")"};
        }
        return -1;
    }

    // Deeply nested or very long texts are refused before they can exhaust
    // the stack of the parser or of the computation.
    static constexpr int MAX_NESTING = 400;
    // Limits the height of the tree, which nesting alone does not bound: a sum without parentheses
    // is parsed in a loop, yet each further term puts one level on top. 1000 terms give a depth of
    // 1000 and pass; 1001 are refused.
    static constexpr int MAX_DEPTH = 1000;

    // Counts the guarded calls active at the moment, since the destructor takes one off on every
    // way out. A pair of parentheses passes through test, not_test and factor and so costs three:
    // a number inside 132 pairs reaches 3 * 133 = 399 and passes, while 133 pairs would need 402.
    // A further sign costs one.
    struct Nest {
        Parser& p;
        explicit Nest(Parser& parser) : p(parser) { ++p.nesting_; }
        ~Nest() { --p.nesting_; }
        bool too_deep() const { return p.nesting_ > MAX_NESTING; }
    };
    int too_complex() {
        if (fail_.kind == ErrKind::None) fail_ = {ErrKind::Syntax, "İfade çok karmaşık"};
        return -1;
    }

    // Every node enters the tree here, so this is where depth is worked out: the deepest child
    // plus one. Children must already be stored, and for a Call their indexes must already be in
    // args. An Unsupported node counts as a leaf with depth 1.
    int add(Node n) {
        int d = 0;
        auto child = [&](int c) {
            if (c >= 0) d = std::max(d, nodes[static_cast<std::size_t>(c)].depth);
        };
        if (n.kind == NodeKind::Call) {
            for (int i = n.a; i < n.b; ++i) child(args[static_cast<std::size_t>(i)]);
        } else if (n.kind == NodeKind::Bin) {
            child(n.a);
            child(n.b);
        } else if (n.kind == NodeKind::Neg || n.kind == NodeKind::Pos) {
            child(n.a);
        }
        n.depth = d + 1;
        if (n.depth > MAX_DEPTH) too_complex();  // the parse goes on; the failure is kept
        nodes.push_back(std::move(n));
        return static_cast<int>(nodes.size() - 1);
    }
    // Stands for a construct that is well formed but cannot be computed. The nodes of its parts
    // stay in the vector without being linked to it, so nothing inside is computed: "1/0 if B else
    // 2" reports the conditional and not the division.
    int unsupported(std::size_t b, std::size_t e) {
        Node n;
        n.kind = NodeKind::Unsupported;
        n.begin = b;
        n.end = e;
        return add(std::move(n));
    }
    // The end of the last consumed token, used to close a span. Unlike the start of the next token
    // it leaves out trailing blanks.
    std::size_t end_of_prev() const { return pos_ > 0 ? toks_[pos_ - 1].end : 0; }
    std::size_t begin_of(int node) const { return nodes[static_cast<std::size_t>(node)].begin; }

    // testlist: test ("," test)* [","]  -- more than one item is a tuple
    int testlist() {
        const std::size_t b = peek().begin;
        const int first = test();
        if (first < 0) return -1;
        if (!at(Tok::Comma)) return first;
        while (at(Tok::Comma)) {
            take();
            // A comma directly before the end or a closing bracket is allowed, so "(1,)" is a
            // tuple and not a syntax error.
            if (at(Tok::End) || at(Tok::RParen) || at(Tok::RBracket) || at(Tok::RBrace)) break;
            if (test() < 0) return -1;
        }
        return unsupported(b, end_of_prev());
    }

    // test: or_test ["if" or_test "else" test]
    int test() {
        // Parentheses, subscripts, arguments and the "else" branch all come back through here, so
        // this guard stops their recursion before the stack is used up.
        const Nest nest(*this);
        if (nest.too_deep()) return too_complex();
        if (at_word("lambda")) return syntax();
        const std::size_t b = peek().begin;
        const int left = or_test();
        if (left < 0) return -1;
        if (!at_word("if")) return left;
        take();
        if (or_test() < 0) return -1;
        if (!at_word("else")) return syntax();
        take();
        if (test() < 0) return -1;
        return unsupported(b, end_of_prev());
    }

    // With no "or" present the operand's node is passed up unchanged, so the level leaves no trace
    // in the tree. Otherwise the span runs from the first operand to the last consumed token.
    // and_test, comparison and bit_level follow the same pattern.
    int or_test() {
        const std::size_t b = peek().begin;
        int left = and_test();
        if (left < 0) return -1;
        bool any = false;
        while (at_word("or")) {
            take();
            if (and_test() < 0) return -1;
            any = true;
        }
        return any ? unsupported(b, end_of_prev()) : left;
    }

    int and_test() {
        const std::size_t b = peek().begin;
        int left = not_test();
        if (left < 0) return -1;
        bool any = false;
        while (at_word("and")) {
            take();
            if (not_test() < 0) return -1;
            any = true;
        }
        return any ? unsupported(b, end_of_prev()) : left;
    }

    // Needs its own guard because a row of "not not not" recurses here without passing through
    // test() again.
    int not_test() {
        const Nest nest(*this);
        if (nest.too_deep()) return too_complex();
        if (at_word("not")) {
            const std::size_t b = take().begin;
            if (not_test() < 0) return -1;
            return unsupported(b, end_of_prev());
        }
        return comparison();
    }

    // Consumes a comparison operator and returns true, or leaves the position alone and returns
    // false. Two-word operators count as one.
    bool comp_op() {
        switch (peek().kind) {
            case Tok::Less:
            case Tok::Greater:
            case Tok::LessEq:
            case Tok::GreaterEq:
            case Tok::EqEq:
            case Tok::NotEq: take(); return true;
            default: break;
        }
        if (at_word("in")) {
            take();
            return true;
        }
        if (at_word("is")) {
            take();
            if (at_word("not")) take();
            return true;
        }
        // Both words are checked before either is taken, so a "not" without "in" remains unread.
        if (at_word("not") && peek(1).kind == Tok::Name && word(peek(1)) == "in") {
            take();
            take();
            return true;
        }
        return false;
    }

    int comparison() {
        const std::size_t b = peek().begin;
        int left = bit_or();
        if (left < 0) return -1;
        bool any = false;
        while (comp_op()) {
            if (bit_or() < 0) return -1;
            any = true;
        }
        return any ? unsupported(b, end_of_prev()) : left;
    }

    // The bit operators and shifts: parsed at their usual levels, all unsupported.
    int bit_level(int level) {
        // Ordered from the loosest to the tightest level. Levels with a single operator list it
        // twice, so that one loop can test two entries for every level.
        static constexpr Tok OPS[4][2] = {{Tok::Pipe, Tok::Pipe},
                                         {Tok::Caret, Tok::Caret},
                                         {Tok::Amp, Tok::Amp},
                                         {Tok::LShift, Tok::RShift}};
        const std::size_t b = peek().begin;
        int left = level == 3 ? arith() : bit_level(level + 1);
        if (left < 0) return -1;
        bool any = false;
        while (at(OPS[level][0]) || at(OPS[level][1])) {
            take();
            if ((level == 3 ? arith() : bit_level(level + 1)) < 0) return -1;
            any = true;
        }
        return any ? unsupported(b, end_of_prev()) : left;
    }
    int bit_or() { return bit_level(0); }

    // Call this right after the right operand has been parsed, since the end of the span comes
    // from the last consumed token. Starting at the left operand's begin includes its opening
    // parenthesis, if it has one.
    int binary(Tok op, int l, int r) {
        Node n;
        n.kind = NodeKind::Bin;
        n.op = op;
        n.a = l;
        n.b = r;
        n.begin = begin_of(l);
        n.end = end_of_prev();
        return add(std::move(n));
    }

    // sum: term (("+"|"-") term)*
    int arith() {
        int left = term();
        if (left < 0) return -1;
        while (at(Tok::Plus) || at(Tok::Minus)) {
            const Tok op = take().kind;
            const int right = term();
            if (right < 0) return -1;
            // Feeding the result back in as the left operand makes the operators group from the
            // left: 10 - 4 - 3 becomes (10 - 4) - 3 = 3.
            left = binary(op, left, right);
        }
        return left;
    }

    // term: factor (("*"|"/"|"%") factor)*; "//" and "@" are unsupported
    int term() {
        int left = factor();
        if (left < 0) return -1;
        while (at(Tok::Star) || at(Tok::Slash) || at(Tok::Percent) || at(Tok::FloorDiv) || at(Tok::At)) {
            const Tok op = take().kind;
            const int right = factor();
            if (right < 0) return -1;
            if (op == Tok::FloorDiv || op == Tok::At) {
                // The left operand is replaced by one refused node and the loop goes on, so syntax
                // errors further right are still found.
                left = unsupported(begin_of(left), end_of_prev());
            } else {
                left = binary(op, left, right);
            }
        }
        return left;
    }

    // factor: ("+"|"-") factor | "~" factor | power
    int factor() {
        const Nest nest(*this);
        if (nest.too_deep()) return too_complex();
        if (at(Tok::Plus) || at(Tok::Minus) || at(Tok::Tilde)) {
            const Token& t = take();
            const Tok op = t.kind;
            const std::size_t b = t.begin;
            // The operand is a factor that may hold a power, so a sign binds looser than "**":
            // -2**2 is -(2**2) = -4. Signs can also be stacked, as in --3.
            const int inner = factor();
            if (inner < 0) return -1;
            if (op == Tok::Tilde) return unsupported(b, end_of_prev());
            Node n;
            n.kind = op == Tok::Minus ? NodeKind::Neg : NodeKind::Pos;
            n.a = inner;
            n.begin = b;
            n.end = end_of_prev();
            return add(std::move(n));
        }
        return power();
    }

    // power: primary ["**" factor]
    int power() {
        const int base = atom_expr();
        if (base < 0) return -1;
        if (!at(Tok::Power)) return base;
        take();
        // Parsing the exponent as a factor allows a sign, as in 2**-1 = 0.5, and groups from the
        // right: 2**3**2 is 2**9 = 512.
        const int exp = factor();
        if (exp < 0) return -1;
        return binary(Tok::Power, base, exp);
    }

    // A subscript: test or slices [test]:[test][:[test]], comma separated.
    bool subscript_list() {
        while (!at(Tok::RBracket)) {
            bool any = false;
            if (!at(Tok::Colon) && !at(Tok::Comma)) {
                if (test() < 0) return false;
                any = true;
            }
            while (at(Tok::Colon)) {
                take();
                any = true;
                if (!at(Tok::Colon) && !at(Tok::Comma) && !at(Tok::RBracket)) {
                    if (test() < 0) return false;
                }
            }
            // An entry with neither a value nor a colon, such as the one before the comma in
            // "a[,1]", is a syntax error.
            if (!any) {
                syntax();
                return false;
            }
            if (!at(Tok::Comma)) break;
            take();
        }
        if (!at(Tok::RBracket)) {
            syntax();
            return false;
        }
        take();
        return true;
    }

    // primary followed by calls, subscripts and attribute parts
    int atom_expr() {
        // While plain is true there is no node yet, only the count and the last part of a dotted
        // name, because the next token decides whether it is a variable or a function. The first
        // call or subscript settles that and clears plain; whatever follows then turns the node
        // into an unsupported one.
        const std::size_t b = peek().begin;
        int parts = 0;  // name parts while the primary is a plain (dotted) name
        std::size_t last_part_begin = 0, last_part_end = 0;
        int node = -1;
        bool plain = false;  // node is a name, dotted name or longer name chain

        if (at(Tok::Name)) {
            const Token& t = take();
            const std::string_view w = word(t);
            if (w == "None") {
                node = unsupported(t.begin, t.end);
            } else if (is_keyword(w)) {
                // Steps back so that the reported position is that of the reserved word and not of
                // the token behind it.
                --pos_;
                return syntax();
            } else {
                parts = 1;
                plain = true;
                last_part_begin = t.begin;
                last_part_end = t.end;
            }
        } else {
            node = atom();
            if (node < 0) return -1;
        }

        while (true) {
            if (at(Tok::Dot)) {
                take();
                if (!at(Tok::Name) || is_keyword(word(peek()))) return syntax();
                const Token& t = take();
                if (plain) {
                    ++parts;
                    last_part_begin = t.begin;
                    last_part_end = t.end;
                } else {
                    node = unsupported(b, end_of_prev());
                }
                continue;
            }
            if (at(Tok::LParen)) {
                take();
                // Arguments are gathered here first because nested calls append to args while
                // test() runs. For max(1, min(2, 3)) the inner call takes entries 0 and 1 and the
                // outer one then takes 2 and 3, so each call's range stays in one piece.
                std::vector<int> call_args;
                while (!at(Tok::RParen)) {
                    if (at(Tok::Star) || at(Tok::Power)) return syntax();
                    // a named argument (name=value) is not part of the language
                    if (at(Tok::Name) && peek(1).kind == Tok::Assign) return syntax();
                    const int a = test();
                    if (a < 0) return -1;
                    if (at_word("for")) return syntax();
                    call_args.push_back(a);
                    if (!at(Tok::Comma)) break;
                    take();
                }
                if (!at(Tok::RParen)) return syntax();
                take();
                Fn fn{};
                const std::string_view fname = src_.substr(last_part_begin, last_part_end - last_part_begin);
                // One prefix before the function is accepted and ignored, so "math.sin(30)" is
                // computed like "sin(30)". With two prefixes, or an unknown name, the call is
                // unsupported.
                if (plain && parts <= 2 && find_fn(fname, fn)) {
                    Node n;
                    n.kind = NodeKind::Call;
                    n.fn = fn;
                    n.fn_name = text::ascii_lower(fname);
                    n.a = static_cast<int>(args.size());
                    for (int a : call_args) args.push_back(a);
                    n.b = static_cast<int>(args.size());
                    n.begin = b;
                    n.end = end_of_prev();
                    node = add(std::move(n));
                } else {
                    node = unsupported(b, end_of_prev());
                }
                plain = false;
                continue;
            }
            if (at(Tok::LBracket)) {
                take();
                if (!subscript_list()) return -1;
                node = unsupported(b, end_of_prev());
                plain = false;
                continue;
            }
            break;
        }

        if (plain) {
            // A variable has at most two parts: "Bar.BHeight" is looked up, while "A.B.C" is well
            // formed but unsupported.
            if (parts > 2) return unsupported(b, end_of_prev());
            Node n;
            n.kind = NodeKind::Var;
            n.begin = b;
            n.end = end_of_prev();
            n.name_begin = b;
            n.name_end = last_part_end;
            return add(std::move(n));
        }
        return node;
    }

    // number, parenthesised sum, and the unsupported displays
    int atom() {
        const Token& t = peek();
        const std::size_t b = t.begin;
        switch (t.kind) {
            case Tok::Num: {
                take();
                Node n;
                n.kind = NodeKind::Num;
                n.num = t.num;
                n.overflow = t.overflow;
                n.begin = t.begin;
                n.end = t.end;
                return add(std::move(n));
            }
            case Tok::Str:
                while (at(Tok::Str)) take();
                // Adjacent texts form one item, so the message quotes all of them together.
                return unsupported(b, end_of_prev());
            case Tok::LParen: {
                take();
                if (at(Tok::RParen)) {
                    take();
                    return unsupported(b, end_of_prev());
                }
                const int inner = testlist();
                if (inner < 0) return -1;
                if (at_word("for")) return syntax();
                if (!at(Tok::RParen)) return syntax();
                take();
                // the span of a parenthesised part includes its parentheses
                Node& n = nodes[static_cast<std::size_t>(inner)];
                n.begin = b;
                n.end = end_of_prev();
                return inner;
            }
            case Tok::LBracket: {
                take();
                while (!at(Tok::RBracket)) {
                    if (test() < 0) return -1;
                    if (at_word("for")) return syntax();
                    if (!at(Tok::Comma)) break;
                    take();
                }
                if (!at(Tok::RBracket)) return syntax();
                take();
                return unsupported(b, end_of_prev());
            }
            case Tok::LBrace: {
                take();
                while (!at(Tok::RBrace)) {
                    if (test() < 0) return -1;
                    // Each entry may be a single value or a key and value pair; the two are not
                    // told apart because both are refused.
                    if (at(Tok::Colon)) {
                        take();
                        if (test() < 0) return -1;
                    }
                    if (at_word("for")) return syntax();
                    if (!at(Tok::Comma)) break;
                    take();
                }
                if (!at(Tok::RBrace)) return syntax();
                take();
                return unsupported(b, end_of_prev());
            }
            default: return syntax();
        }
    }

    std::string_view src_;
    std::vector<Token>& toks_;
    Failure& fail_;
    std::size_t pos_ = 0;
    int nesting_ = 0;
};

// ---------------------------------------------------------------- computing

constexpr double PI = 3.141592653589793;
// Angles are in degrees on the outside: sin, cos and tan multiply their argument by this factor,
// and atan multiplies its result by the other. So sin(30) is about 0.5 and atan(1) about 45.
constexpr double DEG_TO_RAD = PI / 180.0;
constexpr double RAD_TO_DEG = 180.0 / PI;

// Walks the finished tree without changing it. It holds references to the parser's vectors and
// views into the source text, so both have to outlive it.
class Computer {
public:
    Computer(std::string_view src, const std::vector<Node>& nodes, const std::vector<int>& args,
             const Env& env, Failure& fail)
        : src_(src), nodes_(nodes), args_(args), env_(env), fail_(fail) {}

    // Computes the subtree at the given index by recursion, whose depth Parser::MAX_DEPTH has
    // already limited. On false, fail_ holds the reason and out must not be used.
    bool run(int node, double& out) {
        const Node& n = nodes_[static_cast<std::size_t>(node)];
        switch (n.kind) {
            case NodeKind::Num:
                if (n.overflow) {
                    return math_fail("Sayı çok büyük: " + marks::data(text::excerpt(src_.substr(n.begin, n.end - n.begin))));
                }
                out = n.num;
                return true;
            case NodeKind::Var: {
                const std::string_view name = src_.substr(n.name_begin, n.name_end - n.name_begin);
                if (name.find_first_of(" \t") != std::string_view::npos) {
                    // "Bar . BHeight" names the variable "Bar.BHeight"
                    std::string joined;
                    for (char c : name) {
                        if (c != ' ' && c != '\t') joined.push_back(c);
                    }
                    return lookup(joined, out);
                }
                const double* v = env_.find(name);
                if (!v) return expr_fail("Bilinmeyen değişken: " + marks::data(text::excerpt(name)));
                out = *v;
                return true;
            }
            case NodeKind::Neg:
                if (!run(n.a, out)) return false;
                out = -out;
                return true;
            case NodeKind::Pos: return run(n.a, out);
            case NodeKind::Unsupported:
                return expr_fail("Desteklenmeyen ifade: " +
                                 marks::data(text::excerpt(text::strip(src_.substr(n.begin, n.end - n.begin)))));
            case NodeKind::Bin: {
                double l = 0.0, r = 0.0;
                // The left side is computed first and a failure there skips the right side, so
                // with two faulty operands the left one is reported.
                if (!run(n.a, l) || !run(n.b, r)) return false;
                return binary(n.op, l, r, out);
            }
            case NodeKind::Call: return call(n, out);
        }
        return false;
    }

private:
    bool lookup(const std::string& name, double& out) {
        const double* v = env_.find(name);
        if (!v) return expr_fail("Bilinmeyen değişken: " + marks::data(text::excerpt(name)));
        out = *v;
        return true;
    }

    bool expr_fail(std::string desc) {
        fail_ = {ErrKind::Expr, std::move(desc)};
        return false;
    }
    bool math_fail(std::string desc) {
        fail_ = {ErrKind::Math, std::move(desc)};
        return false;
    }
    // Every arithmetic result passes through here, so an overflow such as 1e308 * 10 becomes a
    // failure instead of an infinity carried into later steps.
    bool finite(double v, double& out) {
        if (!std::isfinite(v)) return math_fail("Sonuç sayı aralığının dışında");
        out = v;
        return true;
    }

    // Expects operands that are already computed. Division by zero is caught ahead of the
    // operation so that it gets its own message and counts as an expression failure, not as a
    // result out of range.
    bool binary(Tok op, double l, double r, double& out) {
        switch (op) {
            case Tok::Plus: return finite(l + r, out);
            case Tok::Minus: return finite(l - r, out);
            case Tok::Star: return finite(l * r, out);
            case Tok::Slash:
                if (r == 0.0) return expr_fail("Sıfıra bölme");
                return finite(l / r, out);
            case Tok::Percent:
                if (r == 0.0) return expr_fail("Sıfıra bölme (kalan)");
                return finite(text::floor_mod(l, r), out);
            case Tok::Power:
                if (l == 0.0 && r < 0.0) return expr_fail("Sıfırın negatif kuvveti alınamaz");
                // std::pow would give NaN for a negative base with a fractional exponent, so (-8)
                // ** 0.5 is refused by name. Whole exponents pass: (-2) ** 3 is -8.
                if (l < 0.0 && r != std::floor(r)) return math_fail("Negatif sayının kesirli kuvveti alınamaz");
                return finite(std::pow(l, r), out);
            default: return expr_fail("Desteklenmeyen işlem");
        }
    }

    // Arguments are computed before their number is checked, so sin(1/0, 2) reports the division
    // by zero and not the surplus argument.
    bool call(const Node& n, double& out) {
        std::vector<double> vals;
        vals.reserve(static_cast<std::size_t>(n.b - n.a));
        for (int i = n.a; i < n.b; ++i) {
            double v = 0.0;
            if (!run(args_[static_cast<std::size_t>(i)], v)) return false;
            vals.push_back(v);
        }
        const std::size_t count = vals.size();
        // Records the failure itself when the count differs, so a caller only has to return false.
        auto need = [&](std::size_t k) {
            if (count == k) return true;
            expr_fail(marks::data(text::excerpt(n.fn_name) + "()") + " tam olarak " +
                      marks::counted(static_cast<long long>(k), "argüman") + " alır, " +
                      std::to_string(count) + " verildi");
            return false;
        };
        switch (n.fn) {
            case Fn::Sin:
            case Fn::Cos:
            case Fn::Tan: {
                if (!need(1)) return false;
                const double rad = vals[0] * DEG_TO_RAD;
                // Number literals and arithmetic results are finite by now, so a value caught here
                // goes back to a variable that holds an infinity or NaN. The rounding functions
                // below check for the same reason.
                if (!std::isfinite(rad)) return math_fail("Sonlu olmayan açı");
                const double v = n.fn == Fn::Sin ? std::sin(rad) : n.fn == Fn::Cos ? std::cos(rad) : std::tan(rad);
                return finite(v, out);
            }
            case Fn::Atan:
                if (!need(1)) return false;
                return finite(std::atan(vals[0]) * RAD_TO_DEG, out);
            case Fn::Sqrt:
                if (!need(1)) return false;
                if (vals[0] < 0.0) return math_fail("Negatif sayının karekökü alınamaz");
                return finite(std::sqrt(vals[0]), out);
            case Fn::Abs:
                if (!need(1)) return false;
                out = std::fabs(vals[0]);
                return true;
            case Fn::Min:
            case Fn::Max: {
                if (count < 2) {
                    return expr_fail(marks::data(text::excerpt(n.fn_name) + "()") + " en az 2 argüman alır, " + std::to_string(count) +
                                     " verildi");
                }
                double best = vals[0];
                for (std::size_t i = 1; i < count; ++i) {
                    // The strict comparison keeps the earlier of two equal values.
                    if (n.fn == Fn::Min ? vals[i] < best : vals[i] > best) best = vals[i];
                }
                out = best;
                return true;
            }
            case Fn::Round:
                if (!need(1)) return false;
                if (!std::isfinite(vals[0])) return math_fail("Sonlu olmayan değer yuvarlanamaz");
                out = text::round_half_even(vals[0]);
                return true;
            case Fn::Floor:
            case Fn::Ceil:
                if (!need(1)) return false;
                if (!std::isfinite(vals[0])) return math_fail("Sonlu olmayan değer yuvarlanamaz");
                out = n.fn == Fn::Floor ? std::floor(vals[0]) : std::ceil(vals[0]);
                return true;
        }
        return false;
    }

    std::string_view src_;
    const std::vector<Node>& nodes_;
    const std::vector<int>& args_;
    const Env& env_;
    Failure& fail_;
};

// Quotes the text as the user wrote it, in shortened form, and puts the specific reason behind it.
// The value field keeps its initial content.
EvalResult failure(EvalResult::Status st, std::string_view stripped, const std::string& desc) {
    EvalResult r;
    r.status = st;
    r.message += '\'';
    r.message += marks::data(text::excerpt(stripped));
    r.message += "' hesaplanamadı: ";
    r.message += desc;
    return r;
}

}  // namespace

// Reports failures of the computation through the status, in contrast to evaluate. The variables
// are not consulted for blank text or a plain number.
EvalResult evaluate_checked(std::string_view value, const Env& env, double def) {
    EvalResult res;
    const std::string_view s = text::strip(value);
    if (s.empty()) {
        res.value = def;
        return res;
    }
    // Whatever parse_decimal accepts is settled here and does not meet the lexer's rules, such as
    // the refusal of leading zeros. The overflow check gives a lone huge number the same status as
    // one inside an expression.
    if (const auto plain = text::parse_decimal(s)) {
        if (!std::isfinite(*plain)) {
            return failure(EvalResult::Status::MathFailure, s, "Sayı çok büyük");
        }
        res.value = *plain;
        return res;
    }

    // A single decimal comma is a decimal point, unless a "(" shows that commas
    // separate arguments.
    std::string replaced;
    // src may be redirected to replaced below, and tokens, nodes and messages all refer to it, so
    // replaced is declared out here to live as long as they do.
    std::string_view src = s;
    if (s.find('(') == std::string_view::npos) {
        const std::size_t comma = s.find(',');
        // Exactly one comma qualifies: "1,5+2" is computed as 1.5+2 = 3.5, while "1,5,2" keeps its
        // commas and is refused as a tuple. In "max(1,5)" the parenthesis has already ruled this
        // out. One byte replaces another, so error positions still fit the original text.
        if (comma != std::string_view::npos && s.find(',', comma + 1) == std::string_view::npos) {
            replaced.assign(s);
            replaced[comma] = '.';
            src = replaced;
        }
    }

    Failure fail;
    Lexer lexer(src, fail);
    std::vector<Token> toks = lexer.run();
    int root = -1;
    Parser parser(src, toks, fail);
    // The parser is constructed in any case but runs only on a token list that ends with End.
    if (fail.kind == ErrKind::None) root = parser.parse_all();
    // Both conditions are needed: a tree that is too deep records a failure while parsing goes on
    // and may still return a valid root, and computing it could exhaust the stack.
    if (fail.kind == ErrKind::None && root >= 0) {
        Computer comp(src, parser.nodes, parser.args, env, fail);
        double out = 0.0;
        if (comp.run(root, out)) {
            res.value = out;
            return res;
        }
    }
    // Makes sure that a message is present even if a stage gave up without recording a reason.
    if (fail.kind == ErrKind::None) fail = {ErrKind::Syntax, "Geçersiz sözdizimi"};
    return failure(fail.kind == ErrKind::Math ? EvalResult::Status::MathFailure : EvalResult::Status::ExprFailure,
                   s, fail.desc);
}

// Maps the status to an exception type, so callers can tell an expression that is wrong from one
// whose numbers cannot be computed. The message is the one built by failure().
double evaluate(std::string_view value, const Env& env, double def) {
    EvalResult r = evaluate_checked(value, env, def);
    switch (r.status) {
        case EvalResult::Status::Ok: return r.value;
        case EvalResult::Status::ExprFailure: throw ExprError(r.message);
        case EvalResult::Status::MathFailure: throw MathError(r.message);
    }
    // Reached only for a status that none of the cases names.
    return r.value;
}

}  // namespace kelvio
