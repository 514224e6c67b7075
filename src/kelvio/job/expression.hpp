#pragma once
// The small arithmetic language of the values of job, template and machine
// files: a value is a plain text, a number or an expression over named
// variables ("684+24", "(87.69) - Bar.BHeight"). The evaluator computes
// numbers only and knows a fixed list of functions.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvio {

// Variable map of the evaluator: name ("x", "Bar.BHeight") -> number.
// Small and flat; a later set of the same name replaces the number.
class Env {
public:
    Env() = default;
    Env(std::initializer_list<std::pair<std::string_view, double>> vars);
    void set(std::string_view name, double value);
    // Appends a name known not to be present yet.
    void add(std::string_view name, double value) { vars_.emplace_back(std::string(name), value); }
    const double* find(std::string_view name) const;
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    std::size_t size() const { return vars_.size(); }
    void reserve(std::size_t n) { vars_.reserve(n); }
    auto begin() const { return vars_.begin(); }
    auto end() const { return vars_.end(); }

private:
    std::vector<std::pair<std::string, double>> vars_;
};

// The outcome of an evaluation that does not throw.
struct EvalResult {
    enum class Status { Ok, ExprFailure, MathFailure };
    Status status = Status::Ok;
    double value = 0.0;
    std::string message;  // the full message for the failures
    bool ok() const { return status == Status::Ok; }
};

// Evaluates a value text.
//  - empty or blank text: the default;
//  - a plain decimal number: that number;
//  - a single decimal comma (no "(" anywhere) counts as a point;
//  - otherwise an expression of + - * / % ** (unary + -), parentheses, numbers,
//    names, two-part dotted names and the functions sin cos tan atan (degrees),
//    sqrt abs min max round floor ceil.
// Syntax errors, unknown names, unsupported constructs, division by zero and
// wrong arguments raise ExprError "'<text>' hesaplanamadı: <reason>".
// Results that have no finite real value (square root of a negative, overflow,
// a negative base to a fractional power, ...) raise MathError instead; no
// evaluation ever yields NaN or infinity.
double evaluate(std::string_view value, const Env& env = {}, double def = 0.0);
inline double evaluate(double value) { return value; }

// The same without exceptions, for the record accessors.
EvalResult evaluate_checked(std::string_view value, const Env& env = {}, double def = 0.0);

}  // namespace kelvio
