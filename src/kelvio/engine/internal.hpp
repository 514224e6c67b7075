#pragma once
// Helpers shared by the engine's source files; not part of the public header.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <cmath>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"

namespace kelvio::engine_detail {

// x rounded to 4 decimals, as text::round_to(x, 4) but without its decimal
// conversion where the scaled value is clearly away from a tie: below 2^33 the
// error of the product is under 1e-6, so the side of the tie is certain.
inline double round4(double x) {
    const double scaled = x * 1e4;
    if (std::fabs(scaled) < 8.5e9) {
        // floor in the integer range (a zero keeps no sign: keys read -0 as 0)
        const double whole = static_cast<double>(static_cast<long long>(scaled));
        const double fl = whole > scaled ? whole - 1.0 : whole;
        const double frac = scaled - fl;
        if (std::fabs(frac - 0.5) > 1e-6) return (frac < 0.5 ? fl : fl + 1.0) / 1e4;
    }
    return text::round_to(x, 4);
}

// A number as a subprogram text writes it (the NC number format with two
// decimals): in hundredths, halves away from zero, a value stored just below
// a half going up. A zero has no sign.
inline double text_hundredths(double x) {
    const double units = std::floor(std::fabs(x) * 100.0 + 0.5 + 1e-9);
    if (units == 0.0) return 0.0;
    return x < 0.0 ? -units : units;
}

// Builds an identity key: fields in order, numbers as their exact bit
// patterns with a negative zero read as zero, texts length-prefixed so that no
// text can imitate a field boundary. The key is compared, never shown.
class KeyWriter {
public:
    KeyWriter() = default;
    KeyWriter(const KeyWriter&) = delete;
    KeyWriter& operator=(const KeyWriter&) = delete;
    void num(double x) {
        if (x == 0.0) x = 0.0;  // -0 equals 0
        raw(x);
    }
    template <class I>
        requires std::is_integral_v<I>
    void num(I x) {
        raw(static_cast<long long>(x));
    }
    // A length rounded to 4 decimals.
    void r4(double x) { num(round4(x)); }
    void r4(const Point2& p) { r4(p.x); r4(p.y); }
    void text(std::string_view s) {
        raw(static_cast<unsigned long long>(s.size()));
        put(s.data(), s.size());
    }
    void sep() { put("|", 1); }
    // A number's exact bit pattern (a negative zero stays apart from zero).
    template <class T>
        requires std::is_arithmetic_v<T>
    void exact(T x) {
        raw(x);
    }
    // Bytes another writer wrote, or a text as it is.
    void bytes(std::string_view s) { put(s.data(), s.size()); }
    // The bytes written so far, valid until the next write.
    std::string_view view() const { return {data_, used_}; }
    // The key, leaving the writer empty.
    std::string take() {
        std::string key(data_, used_);
        used_ = 0;
        return key;
    }
    // The same into `key`, in the room it has.
    void take_into(std::string& key) {
        key.assign(data_, used_);
        used_ = 0;
    }

private:
    // (a number is a fixed-size store once inlined: keys are made of them)
    template <class T>
    void raw(T v) {
        if (sizeof(T) > cap_ - used_) grow(used_ + sizeof(T));
        std::memcpy(data_ + used_, &v, sizeof(T));
        used_ += sizeof(T);
    }
    // Bytes are written into the room at hand (enough for the key of an
    // operation), then into room on the heap that grows by doubling; the key
    // itself is made once, of its own size.
    void put(const char* p, std::size_t n) {
        if (n == 0) return;  // an empty text may have no bytes at all
        if (n > cap_ - used_) grow(used_ + n);
        std::memcpy(data_ + used_, p, n);
        used_ += n;
    }
    void grow(std::size_t need) {
        const std::size_t cap = std::max(cap_ * 2, need);
        auto bigger = std::make_unique<char[]>(cap);
        std::memcpy(bigger.get(), data_, used_);
        heap_ = std::move(bigger);
        data_ = heap_.get();
        cap_ = cap;
    }
    char room_[2048];
    std::unique_ptr<char[]> heap_;
    char* data_ = room_;
    std::size_t cap_ = sizeof room_;
    std::size_t used_ = 0;
};

// The contour's part of an operation's identity key: the entry point, then
// per segment its kind, ends and arc centre (an empty text for a line), and
// the exit, where the subprogram's retract goes.
inline void write_path_key(KeyWriter& k, const Path& path) {
    k.r4(path.entry);
    for (const auto& s : path.segs) {
        k.text(s.kind);
        k.r4(s.p1);
        k.r4(s.p2);
        if (s.c) k.r4(*s.c);
        else k.text("");
    }
    k.text("");
    k.r4(path.exit);
}

// The raw text of a record key, or nullptr when absent.
const std::string* raw_text(const Record& rec, std::string_view key);
// The text of a machine parameter, or nullptr when absent.
const std::string* param_text(const Machine& machine, std::string_view key);
// A text read as a plain decimal number; anything else gives 0 (the number
// reading of the post-processor, used where the key must mirror it).
double plain_number(std::string_view s);
// The label of a work in warnings, marked as data: its WComment text, or its
// type code.
std::string label_of(WorkRec& work);
// Where a cut stands, as failures name it: "Bar <n> / Kesim <m>" by places in
// the job (from 1); empty for a cut outside the job.
std::string cut_place(const JbxJob& job, const CutRec& cut);

}  // namespace kelvio::engine_detail
