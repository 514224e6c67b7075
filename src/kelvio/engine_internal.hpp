#pragma once
// Helpers shared by the engine's source files; not part of the public header.
#include <string>
#include <string_view>
#include <type_traits>

#include "kelvio/engine.hpp"
#include "kelvio/textnum.hpp"

namespace kelvio::engine_detail {

// Builds an identity key: fields in order, numbers in their shortest exact
// form with a negative zero read as zero, texts length-prefixed so that no
// text can imitate a field boundary.
class KeyWriter {
public:
    void num(double x) {
        if (x == 0.0) x = 0.0;  // -0 equals 0
        out_ += text::format_repr(x);
        out_ += ';';
    }
    template <class I>
        requires std::is_integral_v<I>
    void num(I x) {
        out_ += std::to_string(x);
        out_ += ';';
    }
    // A length rounded to 4 decimals.
    void r4(double x) { num(text::round_to(x, 4)); }
    void r4(const Point2& p) { r4(p.x); r4(p.y); }
    void text(std::string_view s) {
        out_ += std::to_string(s.size());
        out_ += ':';
        out_ += s;
        out_ += ';';
    }
    void sep() { out_ += '|'; }
    const std::string& str() const { return out_; }

private:
    std::string out_;
};

// The raw text of a record key, or nullptr when absent.
const std::string* raw_text(const Record& rec, std::string_view key);
// The text of a machine parameter, or nullptr when absent.
const std::string* param_text(const Machine& machine, std::string_view key);
// A text read as a plain decimal number; anything else gives 0 (the number
// reading of the post-processor, used where the key must mirror it).
double plain_number(std::string_view s);
// The label of a work in warnings: its WComment text, or its type code.
std::string label_of(WorkRec& work);

}  // namespace kelvio::engine_detail
