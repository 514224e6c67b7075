/*
 * Turns the text values of bar, cut and work sections into numbers by evaluating them as
 * expressions, and caches each result by key. Variables build up along the parent pointers, which
 * may be null: bar values first, cut values computed from those, then x, y and z for the work. The
 * cache does not watch the text, so invalidate() has to run after a section's values change.
 * WorkRec::num collects evaluation errors in a list, while the f() readers fall back to the
 * default without a trace; both throw on a math failure.
 */
#include "kelvio/model.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace kelvio {

namespace {

std::atomic<std::uint64_t> next_record_id{1};

// Pairs of section key and the variable name under which expressions see its value.
const char* const BAR_VARS[][2] = {{"BLength", "Bar.BLength"},   {"BWidth", "Bar.BWidth"},
                                   {"BHeight", "Bar.BHeight"},   {"BOffsetY", "Bar.BOffsetY"},
                                   {"BOffsetZ", "Bar.BOffsetZ"}, {"BCount", "Bar.BCount"}};
const char* const CUT_VARS[][2] = {{"CLength", "Cut.CLength"},   {"CAngleLH", "Cut.CAngleLH"},
                                   {"CAngleRH", "Cut.CAngleRH"}, {"CAngleLV", "Cut.CAngleLV"},
                                   {"CAngleRV", "Cut.CAngleRV"}, {"COffsetX", "Cut.COffsetX"}};

double env_or_zero(const Env& env, std::string_view name) {
    const double* v = env.find(name);
    return v ? *v : 0.0;
}

}  // namespace

// Drops the fraction toward zero (-2.7 gives -2). Casting a double outside the 64-bit range is
// undefined, so values from 9.2e18 on, just below 2^63, are clamped first, and NaN becomes 0.
std::int64_t trunc_whole(double x) {
    constexpr double LIMIT = 9.2e18;
    if (std::isnan(x)) return 0;
    if (x >= LIMIT) return std::numeric_limits<std::int64_t>::max();
    if (x <= -LIMIT) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// ---------------------------------------------------------------- Record

Record::Record(SectionPtr section) : sec(std::move(section)), id_(next_record_id.fetch_add(1)) {
    if (!sec) sec = std::make_shared<Section>();
}

std::string Record::s(std::string_view key, std::string_view def) const { return raw().get(key, def); }

// Looks by the key's position in raw() first, then among the keys stored while absent; the pointer
// is only good until the next store() or invalidate().
const double* Record::cached(std::string_view key) const {
    const std::size_t pos = raw().index_of(key);
    if (pos != ValueMap::npos && pos < has_by_pos_.size() && has_by_pos_[pos]) return &num_by_pos_[pos];
    // a key cached while it was absent stays cached when it is added
    for (const auto& e : num_absent_) {
        if (e.first == key) return &e.second;
    }
    return nullptr;
}

// A key already in the absent list is updated there, so it never gets a second entry by position.
void Record::store(std::string_view key, double value) const {
    for (auto& e : num_absent_) {
        if (e.first == key) {
            e.second = value;
            return;
        }
    }
    const std::size_t pos = raw().index_of(key);
    if (pos != ValueMap::npos) {
        if (pos >= has_by_pos_.size()) {
            num_by_pos_.resize(raw().size(), 0.0);
            has_by_pos_.resize(raw().size(), 0);
        }
        num_by_pos_[pos] = value;
        has_by_pos_[pos] = 1;
        return;
    }
    num_absent_.emplace_back(std::string(key), value);
}

// The cache is keyed by name alone: the first call fixes the value, and a later call with another
// default or other variables gets that same number. A failed evaluation caches the default; a math
// failure throws and caches nothing.
double Record::eval_cached(std::string_view key, double def, const Env* env) const {
    if (const double* c = cached(key)) return *c;
    const std::string* text = raw().find(key);
    static const Env empty;
    const EvalResult r = evaluate_checked(text ? std::string_view(*text) : std::string_view(), env ? *env : empty, def);
    if (r.status == EvalResult::Status::MathFailure) throw MathError(r.message);
    const double value = r.ok() ? r.value : def;
    store(key, value);
    return value;
}

double Record::f(std::string_view key, double def) const { return eval_cached(key, def, nullptr); }
double Record::f(std::string_view key, double def, const Env& env) const { return eval_cached(key, def, &env); }

std::int64_t Record::i(std::string_view key, double def) const {
    return text::round_to_int(f(key, def));
}

// Clears this record only. Numbers that cuts or works computed from a bar's values stay cached in
// those records until they are invalidated too.
void Record::invalidate() {
    num_by_pos_.clear();
    has_by_pos_.clear();
    num_absent_.clear();
}

// ---------------------------------------------------------------- Bar

bool BarRec::disabled() const { return f("BDisable") != 0.0; }

Env BarRec::env() const {
    Env e;
    e.reserve(16);
    for (const auto& v : BAR_VARS) e.set(v[1], f(v[0]));
    return e;
}

// ---------------------------------------------------------------- Cut

CutRec::CutRec(SectionPtr section, BarRec* parent) : Record(std::move(section)), bar(parent) {}

bool CutRec::disabled() const { return f("CDisable") != 0.0 || f("CGlobalDisable") != 0.0; }

Env CutRec::env() const {
    Env e = bar ? bar->env() : Env{};
    e.reserve(16);
    // Cut expressions are evaluated against this copy, so they see the bar's variables but not
    // each other, whatever the order of CUT_VARS. length() uses the same set, so both agree on the
    // cached CLength.
    const Env bar_vars = e;
    for (const auto& v : CUT_VARS) e.set(v[1], f(v[0], 0.0, bar_vars));
    return e;
}

double CutRec::length() const {
    const Env bar_vars = bar ? bar->env() : Env{};
    return f("CLength", 0.0, bar_vars);
}

// ---------------------------------------------------------------- Work

WorkRec::WorkRec(SectionPtr section, CutRec* parent) : Record(std::move(section)), cut(parent) {}

// A missing or unreadable WCondition counts as 1, so the work stays enabled.
bool WorkRec::disabled() const { return f("WDisable") != 0.0 || f("WCondition", 1.0) == 0.0; }

Env WorkRec::env() const {
    Env e = cut ? cut->env() : Env{};
    e.reserve(16);
    // The face for y and z is the plain number of WSide (an expression or no
    // text counts as face 1).
    double face = 1.0;
    // The text is parsed directly because num() calls env() itself and would recurse without end.
    if (const std::string* ws = raw().find("WSide")) {
        if (const auto v = text::parse_decimal(text::strip(*ws))) face = std::trunc(*v);
    }
    const double width = env_or_zero(e, "Bar.BWidth");
    const double height = env_or_zero(e, "Bar.BHeight");
    // With BWidth 60 and BHeight 40, face 2 gives y = 40 and z = 60, while face 1 gives y = 60 and
    // z = 40.
    const bool side_face = face == 2.0 || face == 3.0;
    e.set("x", env_or_zero(e, "Cut.CLength"));
    e.set("y", side_face ? height : width);
    e.set("z", side_face ? width : height);
    return e;
}

double WorkRec::num(std::string_view key, double def) {
    if (const double* c = cached(key)) return *c;
    const Env vars = env();
    const std::string* text = raw().find(key);
    const std::string_view t = text ? std::string_view(*text) : std::string_view();
    const EvalResult r = evaluate_checked(t, vars, def);
    if (r.status == EvalResult::Status::MathFailure) throw MathError(r.message);
    double value = r.value;
    // The default is cached below, so a bad value is reported once and not on every read.
    if (!r.ok()) {
        std::string err(key);
        err += " = '";
        err += t;
        err += "': ";
        err += r.message;
        errors.push_back(std::move(err));
        value = def;
    }
    store(key, value);
    return value;
}

std::string WorkRec::wtype() const { return std::string(text::strip(s("WType"))); }

std::int64_t WorkRec::side() { return trunc_whole(num("WSide", 1.0)); }

std::vector<DepthRow> WorkRec::depth_table() {
    std::vector<DepthRow> rows;
    for (int i = 0;; ++i) {
        const std::string p = "WDT" + std::to_string(i);
        // Rows are numbered from 0 and the first missing D key ends the table: WDT0D, WDT1D and
        // WDT3D give two rows.
        if (!raw().contains(p + "D")) break;
        DepthRow r;
        r.D = num(p + "D");
        r.M = trunc_whole(num(p + "M", 1.0));
        r.F = trunc_whole(num(p + "F", 1.0));
        r.S = num(p + "S");
        r.B = trunc_whole(num(p + "B"));
        r.W = num(p + "W");
        rows.push_back(r);
    }
    return rows;
}

// Yields at least one row, made from WDepth when there is no table. With WPushThrough set, one
// row's depth is replaced by the bar's size for that face, or 0 without a bar.
std::vector<DepthRow> WorkRec::depth_steps() {
    std::vector<DepthRow> rows = depth_table();
    if (rows.empty()) {
        DepthRow r;
        r.D = num("WDepth");
        rows.push_back(r);
    }
    if (num("WPushThrough") == 0.0) return rows;

    const BarRec* b = cut ? cut->bar : nullptr;
    const std::int64_t face = side();
    double through = 0.0;
    if (b) {
        if (face == 1 || face == 6) {
            through = b->f("BHeight");
        } else if (face == 2 || face == 3) {
            through = b->f("BWidth");
        } else {
            through = std::max(b->f("BWidth"), b->f("BHeight"));
        }
    }
    // The last row with M equal to 1 goes through; M values 1, 1, 2 pick the second row. If no row
    // has M 1, the last one is taken and its M forced to 1.
    std::size_t pick = rows.size() - 1;
    for (std::size_t k = rows.size(); k-- > 0;) {
        if (rows[k].M == 1) {
            pick = k;
            break;
        }
    }
    rows[pick].D = through;
    rows[pick].M = 1;
    return rows;
}

void WorkRec::invalidate() {
    Record::invalidate();
    // The next num() calls evaluate again and report again, so keeping the old messages would
    // double them.
    errors.clear();
}

}  // namespace kelvio
