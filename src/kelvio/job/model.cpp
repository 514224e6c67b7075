/*
 * Turns the value texts of bar, cut and work sections into numbers, evaluating a key on first use
 * and caching the result in its record. Variables flow downwards: a bar's map feeds its cut's
 * values, and the cut's map, extended with x, y and z, feeds the work's expressions. Value
 * failures become defaults, exceptions or entries in a work's error list, partly according to a
 * mode held per thread. Each record carries a generation number that its invalidate() renews, and
 * the memoized maps and depth rows are used only while the generations they were built from still
 * match.
 */
#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/job/value_failure.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

namespace kelvio {

namespace {

std::atomic<std::uint64_t> next_record_id{1};
// Thread-local, so a new thread starts with PassOn whatever mode its creator had set. Under PassOn
// a math failure is thrown; in another mode the key's default takes its place and is cached.
thread_local MathFailures math_failures = MathFailures::PassOn;
// Shared by all records and only counted up, so two records never carry the same generation. It
// starts at 1, which leaves 0 free to mean "no bar" in CutRec::env.
std::atomic<std::uint64_t> next_generation{1};

// Each pair is the key in the section and the dotted name under which expressions see its number.
const char* const BAR_VARS[][2] = {{"BLength", "Bar.BLength"},   {"BWidth", "Bar.BWidth"},
                                   {"BHeight", "Bar.BHeight"},   {"BOffsetY", "Bar.BOffsetY"},
                                   {"BOffsetZ", "Bar.BOffsetZ"}, {"BCount", "Bar.BCount"}};
const char* const CUT_VARS[][2] = {{"CLength", "Cut.CLength"},   {"CAngleLH", "Cut.CAngleLH"},
                                   {"CAngleRH", "Cut.CAngleRH"}, {"CAngleLV", "Cut.CAngleLV"},
                                   {"CAngleRV", "Cut.CAngleRV"}, {"COffsetX", "Cut.COffsetX"}};

// The angle of a square end, which a cut without an angle key has.
constexpr double SQUARE_END = 90.0;

// Gives 0 for a missing name, as happens for a work without a cut or a cut without a bar.
double env_or_zero(const Env& env, std::string_view name) {
    const double* v = env.find(name);
    return v ? *v : 0.0;
}

// The failure text of a key: "<key> = '<text>': <message>".
std::string key_failure(std::string_view key, std::string_view text, const std::string& message) {
    std::string err(key);
    err += " = '";
    err += text::excerpt(text);
    err += "': ";
    err += message;
    return err;
}

}  // namespace

// Keeps the mode found on entry and puts it back in the destructor, so scopes can nest as long as
// they end in reverse order on the same thread.
MathFailureScope::MathFailureScope(MathFailures how) : before_(math_failures) { math_failures = how; }
MathFailureScope::~MathFailureScope() { math_failures = before_; }
MathFailures MathFailureScope::current() { return math_failures; }
MathFailureScope MathFailureScope::for_conversion(JbxJob& job) {
    // In another mode the caches may hold defaults stored in place of math failures. Dropping them
    // makes the conversion evaluate those texts again, so that the failures are thrown instead of
    // staying hidden behind a cached number.
    if (math_failures != MathFailures::PassOn) job.invalidate();
    return MathFailureScope(MathFailures::PassOn);
}

// Cuts towards zero (2.9 gives 2, -2.9 gives -2). Converting a double outside the integer's range
// is undefined in C++, so NaN becomes 0 and large values go to the nearest end; the limit lies a
// little below 2^63, about 9.22e18.
std::int64_t trunc_whole(double x) {
    constexpr double LIMIT = 9.2e18;
    if (std::isnan(x)) return 0;
    if (x >= LIMIT) return std::numeric_limits<std::int64_t>::max();
    if (x <= -LIMIT) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

// ---------------------------------------------------------------- Record

Record::Record(SectionPtr section)
    : sec(std::move(section)), id_(next_record_id.fetch_add(1)), generation_(next_generation.fetch_add(1)) {
    if (!sec) sec = std::make_shared<Section>();
}

// Clears the shared cell, so that holders of a handle who outlive the record read null instead of
// a dangling pointer.
Record::~Record() {
    if (handle_) *handle_ = nullptr;
}

// The cell is made on first request and then shared by all handles of this record.
std::shared_ptr<Record* const> Record::handle() const {
    if (!handle_) handle_ = std::make_shared<Record*>(const_cast<Record*>(this));
    return handle_;
}

std::string Record::s(std::string_view key, std::string_view def) const { return raw().get(key, def); }

const double* Record::cached(std::string_view key) const { return cached_at(raw().index_of(key), key); }

namespace {

// The marker of a cache room without a number: a NaN with a payload that no
// evaluation and no default of the system gives.
constexpr std::uint64_t NO_NUMBER_BITS = 0x7FF4'C0DE'0000'0001ull;
const double NO_NUMBER = std::bit_cast<double>(NO_NUMBER_BITS);

// Compares bits because a NaN is unequal even to itself, so a plain == could never recognise the
// marker.
bool holds_number(double room) { return std::bit_cast<std::uint64_t>(room) != NO_NUMBER_BITS; }

}  // namespace

// Looks in the near slots, then the far ones, then among keys cached while absent. The pointer
// leads into the record's own storage, which a later store may move, so read the number at once.
const double* Record::cached_at(std::size_t pos, std::string_view key) const {
    if (const double* c = cached_near(pos)) return c;
    if (pos >= NEAR_ROOM && pos != ValueMap::npos && pos - NEAR_ROOM < num_far_.size() &&
        holds_number(num_far_[pos - NEAR_ROOM]))
        return &num_far_[pos - NEAR_ROOM];
    // a key cached while it was absent stays cached when it is added
    for (const auto& e : num_absent_) {
        if (e.first == key) return &e.second;
    }
    return nullptr;
}

// A key already listed as absent is updated there, even if it has a position by now, so that its
// number is not stored in two places.
void Record::store_at(std::size_t pos, std::string_view key, double value) const {
    for (auto& e : num_absent_) {
        if (e.first == key) {
            e.second = value;
            return;
        }
    }
    if (pos < NEAR_ROOM) {
        num_near_[pos] = value;
        // One bit per near slot says whether it holds a number. The cast to eight bits would drop
        // the bit of any position above 7.
        near_held_ = static_cast<std::uint8_t>(near_held_ | (1u << pos));
        return;
    }
    if (pos != ValueMap::npos) {
        const std::size_t far = pos - NEAR_ROOM;
        // room for every key of the record past the near ones
        if (far >= num_far_.size()) num_far_.resize(std::max(raw().size(), pos + 1) - NEAR_ROOM, NO_NUMBER);
        num_far_[far] = value;
        return;
    }
    num_absent_.emplace_back(std::string(key), value);
}

double Record::eval_cached(std::string_view key, double def, const Env* env) const {
    return eval_cached_at(raw().index_of(key), key, def, env);
}

// An absent key gives its default without evaluating or storing anything. The cache is still asked
// first, since another accessor may have stored a number for the key while it was absent.
double Record::flag(std::string_view key, double def) const {
    const std::size_t pos = raw().index_of(key);
    if (pos == ValueMap::npos) {
        const double* c = cached_at(pos, key);
        return c != nullptr ? *c : def;
    }
    return eval_cached_at(pos, key, def, nullptr);
}

// The cache knows only the key, not the default or the variables. If f("K", 5) meets a blank text
// it stores 5, and a later f("K", 0) also returns 5. Accessors of one key must therefore agree on
// both.
double Record::eval_cached_at(std::size_t pos, std::string_view key, double def, const Env* env) const {
    if (const double* c = cached_at(pos, key)) return *c;
    static const Env empty;
    const std::string_view text = pos != ValueMap::npos ? std::string_view(raw().at(pos).second) : std::string_view();
    const EvalResult r = evaluate_checked(text, env ? *env : empty, def);
    // Only math failures are thrown; a syntax error or unknown name quietly gives the default. The
    // throw comes before the store, so a failed key is evaluated, and fails, again on the next
    // call.
    if (r.status == EvalResult::Status::MathFailure && math_failures == MathFailures::PassOn)
        throw ValueMathError(key_failure(key, text, r.message));
    const double value = r.ok() ? r.value : def;
    store_at(pos, key, value);
    return value;
}

double Record::f(std::string_view key, double def) const { return eval_cached(key, def, nullptr); }
double Record::f(std::string_view key, double def, const Env& env) const { return eval_cached(key, def, &env); }

std::int64_t Record::i(std::string_view key, double def) const {
    return text::round_to_int(f(key, def));
}

// The new generation outdates the memos built from this record's numbers. Near slots lose only
// their held bits; the old numbers stay behind until overwritten.
void Record::invalidate() {
    generation_ = next_generation.fetch_add(1);
    near_held_ = 0;
    num_far_.clear();
    num_absent_.clear();
}

// ---------------------------------------------------------------- Bar

bool BarRec::disabled() const { return flag("BDisable") != 0.0; }

// The values are evaluated without variables, so one bar key cannot refer to another. If a value
// throws, the memo keeps its old generation and the next call starts over.
Env BarRec::env() const {
    if (env_memo_gen_ == cache_generation()) return env_memo_;
    Env e;
    e.reserve(16);
    for (const auto& v : BAR_VARS) e.add(v[1], f(v[0]));
    env_memo_ = e;
    env_memo_gen_ = cache_generation();
    return e;
}

// Returns the first fault, sizes before offsets, or an empty text. It evaluates the texts
// directly, past the cache, because f() would turn a syntax error into a plain 0.
std::string BarRec::size_fault() const {
    // The sizes have no meaningful default; an offset left blank is none.
    constexpr std::string_view SIZES[] = {"BLength", "BWidth", "BHeight"};
    constexpr std::string_view OFFSETS[] = {"BOffsetY", "BOffsetZ"};
    auto fault = [&](std::string_view key, bool needed) -> std::string {
        const std::string* t = raw().find(key);
        if (t == nullptr || text::strip(*t).empty()) return needed ? std::string(key) + " boş; bar ölçüsü gerekli." : "";
        const EvalResult r = evaluate_checked(*t);
        if (r.ok()) return {};
        return std::string(key) + " = '" + marks::data(text::excerpt(*t)) + "': " + r.message;
    };
    for (const std::string_view key : SIZES)
        if (std::string f = fault(key, true); !f.empty()) return f;
    for (const std::string_view key : OFFSETS)
        if (std::string f = fault(key, false); !f.empty()) return f;
    return {};
}

// ---------------------------------------------------------------- Cut

CutRec::CutRec(SectionPtr section, BarRec* parent) : Record(std::move(section)), bar(parent) {}

bool CutRec::disabled() const { return flag("CDisable") != 0.0 || flag("CGlobalDisable") != 0.0; }

// The memo depends on two records, so both generations must match: a change in either the bar or
// the cut forces a rebuild.
Env CutRec::env() const {
    const std::uint64_t bar_gen = bar ? bar->cache_generation() : 0;
    if (env_memo_gen_ == cache_generation() && env_memo_bar_gen_ == bar_gen) return env_memo_;
    Env e = bar ? bar->env() : Env{};
    e.reserve(16);
    // every cut value sees the bar's variables only
    double vals[std::size(CUT_VARS)];
    for (std::size_t k = 0; k < std::size(CUT_VARS); ++k) {
        const std::string_view key = CUT_VARS[k][0];
        // Angles fall back to 90 and the other values to 0. The map holds no cut names yet, so an
        // angle written as "Cut.CLength/2" fails as an unknown name and becomes 90.
        vals[k] = is_cut_angle_key(key) ? angle_in(key, e) : f(key, 0.0, e);
    }
    for (std::size_t k = 0; k < std::size(CUT_VARS); ++k) e.add(CUT_VARS[k][1], vals[k]);
    env_memo_ = e;
    env_memo_gen_ = cache_generation();
    env_memo_bar_gen_ = bar_gen;
    return e;
}

// Uses the same default and variables as env(), because both share the cached number of CLength.
double CutRec::length() const {
    const Env bar_vars = bar ? bar->env() : Env{};
    return f("CLength", 0.0, bar_vars);
}

bool is_cut_angle_key(std::string_view key) {
    return std::find(CUT_ANGLE_KEYS.begin(), CUT_ANGLE_KEYS.end(), key) != CUT_ANGLE_KEYS.end();
}

// An expression failure already gives 90 inside f(); the catch gives the same for a math failure
// under PassOn. That number is not cached, so the text is evaluated again next time.
double CutRec::angle_in(std::string_view key, const Env& bar_vars) const {
    try {
        return f(key, SQUARE_END, bar_vars);
    } catch (const MathError&) {
        return SQUARE_END;
    }
}

double CutRec::angle(std::string_view key) const { return angle_in(key, bar ? bar->env() : Env{}); }

// Builds the bar's map once for all four angles, returned in the order of CUT_ANGLE_KEYS.
std::array<double, 4> CutRec::angles() const {
    const Env bar_vars = bar ? bar->env() : Env{};
    std::array<double, 4> out{};
    for (std::size_t k = 0; k < CUT_ANGLE_KEYS.size(); ++k) out[k] = angle_in(CUT_ANGLE_KEYS[k], bar_vars);
    return out;
}

// Reports what angle_in() hides behind 90, by evaluating the texts afresh with the bar's
// variables. A missing or blank angle is no fault.
std::string CutRec::angle_fault() const {
    const Env bar_vars = bar ? bar->env() : Env{};
    for (const std::string_view key : CUT_ANGLE_KEYS) {
        const std::string* t = raw().find(key);
        if (t == nullptr || text::strip(*t).empty()) continue;
        const EvalResult r = evaluate_checked(*t, bar_vars, SQUARE_END);
        if (r.ok()) continue;
        return std::string(key) + " = '" + marks::data(text::excerpt(*t)) + "': " + r.message;
    }
    return {};
}

// ---------------------------------------------------------------- Work

WorkRec::WorkRec(SectionPtr section, CutRec* parent) : Record(std::move(section)), cut(parent) {}

// A missing WCondition counts as 1, so only a condition that evaluates to 0 disables the work.
// flag() passes no variables.
bool WorkRec::disabled() const { return flag("WDisable") != 0.0 || flag("WCondition", 1.0) == 0.0; }

// Built anew on each call. WSide is not evaluated as an expression here, since that would need
// this very map.
Env WorkRec::env() const {
    Env e = cut ? cut->env() : Env{};
    // Room for the six bar names, six cut names and x, y, z: fifteen in all.
    e.reserve(16);
    // The face for y and z is the plain number of WSide (an expression or no
    // text counts as face 1).
    double face = 1.0;
    if (const std::string* ws = raw().find("WSide")) {
        if (const auto v = text::parse_decimal(text::strip(*ws))) face = std::trunc(*v);
    }
    const double width = env_or_zero(e, "Bar.BWidth");
    const double height = env_or_zero(e, "Bar.BHeight");
    // Faces 2 and 3 swap the two cross sizes. With a bar 60 wide and 40 high, face 1 gives y = 60
    // and z = 40, face 2 gives y = 40 and z = 60.
    const bool side_face = face == 2.0 || face == 3.0;
    e.add("x", env_or_zero(e, "Cut.CLength"));
    e.add("y", side_face ? height : width);
    e.add("z", side_face ? width : height);
    return e;
}

// Apart from math failures thrown under PassOn, a failure is added to errors and the default is
// cached. The cached default keeps later reads from reporting the same key again.
double WorkRec::num_uncached(std::size_t pos, std::string_view key, double def) {
    if (const double* c = cached_at(pos, key)) return *c;
    const std::string_view t = pos != ValueMap::npos ? std::string_view(raw().at(pos).second) : std::string_view();
    // An empty text or a finite plain number is its own value; only an
    // expression needs the variable map, which is built for it alone.
    const std::string_view stripped = text::strip(t);
    double value = def;
    const std::optional<double> plain =
        stripped.empty() ? std::optional<double>(def) : text::parse_decimal(stripped);
    if (plain && std::isfinite(*plain)) {
        value = *plain;
    } else {
        static const Env no_vars;
        // A plain number reaches this point only if it is not finite; it needs no variables, and
        // the evaluator supplies the outcome and message.
        const EvalResult r = plain ? evaluate_checked(t, no_vars, def) : evaluate_checked(t, env(), def);
        if (r.status == EvalResult::Status::MathFailure && math_failures == MathFailures::PassOn)
            throw ValueMathError(key_failure(key, t, r.message));
        value = r.value;
        if (!r.ok()) {
            errors.push_back(key_failure(key, t, r.message));
            value = def;
        }
    }
    store_at(pos, key, value);
    return value;
}

std::string WorkRec::wtype() const { return std::string(text::strip(s("WType"))); }

// Unlike env(), this accepts an expression in WSide. A fraction is cut off, so 2.9 is face 2.
std::int64_t WorkRec::side() { return trunc_whole(num("WSide", 1.0)); }

namespace {

// The depth table's letters in the order a row reads them.
constexpr std::string_view DEPTH_LETTERS = "DMFSBW";

// The row and letter of a depth table key "WDT<row><letter>" (the row
// written without leading zeros), or false.
bool depth_key(std::string_view key, std::size_t& row, std::size_t& letter) {
    // The shortest key has five characters, such as "WDT0D"; "WDT12F" gives row 12 and letter 2,
    // while "WDT01D" is refused. At most six digits keep the row below a million, so the sum
    // cannot overflow. The outputs count only when the result is true, as row may be written
    // before a refusal.
    if (key.size() < 5 || key[0] != 'W' || key[1] != 'D' || key[2] != 'T') return false;
    const std::string_view digits = key.substr(3, key.size() - 4);
    if (digits.size() > 6 || (digits.size() > 1 && digits[0] == '0')) return false;
    row = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        row = row * 10 + static_cast<std::size_t>(c - '0');
    }
    letter = DEPTH_LETTERS.find(key.back());
    return letter != std::string_view::npos;
}

}  // namespace

std::vector<DepthRow> WorkRec::depth_table() { return depth_rows(); }

// The reference is to the memo itself, so it holds good only until the rows are rebuilt.
const std::vector<DepthRow>& WorkRec::depth_rows() {
    if (depth_memo_gen_ == cache_generation()) return depth_memo_;
    depth_memo_.clear();
    // The rows are read from the first on and stop at one without a depth:
    // without the first row's depth (most works) there is no table, and no
    // key needs a look.
    if (!raw().contains("WDT0D")) {
        depth_memo_gen_ = cache_generation();
        return depth_memo_;
    }
    // Positions of the table's keys, found in one pass over the values; the
    // rows of a usual table fit the room at hand.
    using Places = std::array<std::size_t, 6>;
    constexpr std::size_t ROOM = 16;
    Places room[ROOM];
    std::vector<Places> more;
    Places* at = room;
    std::size_t rows = 0;
    for (std::size_t pos = 0; pos < raw().size(); ++pos) {
        std::size_t row = 0, letter = 0;
        if (!depth_key(raw().at(pos).first, row, letter)) continue;
        if (row >= rows) {
            // This also bounds the memory: in a record of 20 keys, "WDT999999D" is skipped instead
            // of making room for a million rows.
            if (row > raw().size()) continue;  // rows stop at the first gap anyway
            Places none;
            none.fill(ValueMap::npos);
            // Rows need not arrive in number order, so those up to the new one are first marked as
            // having no keys. At row 16 the stack room is too small: the rows found so far are
            // copied to the vector, and `at` is set again after each resize because the data may
            // have moved.
            if (at == room && row < ROOM) {
                for (std::size_t r = rows; r <= row; ++r) room[r] = none;
            } else {
                if (at == room) more.assign(room, room + rows);
                more.resize(row + 1, none);
                at = more.data();
            }
            rows = row + 1;
        }
        at[row][letter] = pos;
    }
    depth_memo_.reserve(rows);
    // A letter the row does not have takes its default straight away, as the
    // engine's optional keys do.
    for (std::size_t i = 0; i < rows && at[i][0] != ValueMap::npos; ++i) {
        // The index follows DEPTH_LETTERS, so 0 is D and 5 is W.
        auto letter = [&](std::size_t l, double def) {
            const std::size_t pos = at[i][l];
            return pos == ValueMap::npos ? def : num_at(pos, raw().at(pos).first, def);
        };
        DepthRow r;
        r.D = letter(0, 0.0);
        r.M = trunc_whole(letter(1, 1.0));
        r.F = trunc_whole(letter(2, 1.0));
        r.S = letter(3, 0.0);
        r.B = trunc_whole(letter(4, 0.0));
        r.W = letter(5, 0.0);
        depth_memo_.push_back(r);
    }
    // Set only once all rows are read. If a value throws midway, the generation still differs and
    // the next call clears the partial rows.
    depth_memo_gen_ = cache_generation();
    return depth_memo_;
}

std::vector<DepthRow> WorkRec::depth_steps() {
    std::vector<DepthRow> rows;
    depth_steps(rows);
    return rows;
}

void WorkRec::depth_steps(std::vector<DepthRow>& rows) {
    const std::vector<DepthRow>& table = depth_rows();
    // Works on a copy, because the push-through step below changes a row and must not alter the
    // memo.
    rows.assign(table.begin(), table.end());
    // Without a table, WDepth alone makes a single row.
    if (rows.empty()) {
        DepthRow r;
        r.D = num("WDepth");
        rows.push_back(r);
    }
    if (num_present("WPushThrough") == 0.0) return;

    const BarRec* b = cut ? cut->bar : nullptr;
    const std::int64_t face = side();
    // Stays 0 when the work has no bar. For a bar 60 wide and 40 high, faces 1 and 6 give 40,
    // faces 2 and 3 give 60, and other faces the larger, 60.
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
    // Takes the last row whose M is 1, or the last row if there is none. With M values 1, 1, 2 the
    // second row is deepened and the third stays as it is.
    std::size_t pick = rows.size() - 1;
    for (std::size_t k = rows.size(); k-- > 0;) {
        if (rows[k].M == 1) {
            pick = k;
            break;
        }
    }
    rows[pick].D = through;
    // Matters for the fallback, where the chosen row had another M.
    rows[pick].M = 1;
}

// The dropped numbers will be evaluated again and record their failures anew; without the clear,
// old entries would stay and be repeated.
void WorkRec::invalidate() {
    Record::invalidate();
    errors.clear();
}

}  // namespace kelvio
