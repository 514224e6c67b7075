#pragma once
// The records of a job tree: Job -> Bar -> Cut -> Work.
//
// Each record wraps one Section of the job file (shared with whoever edits it)
// and gives its values as texts and as numbers evaluated on demand. Numbers are
// cached per key until the document invalidates the caches.
//
// The tree owns its children through std::unique_ptr, so a record never moves;
// children point back to their parent. Every record gets a serial id when it
// is made; ids are never reused, so maps keyed by "the record" use them.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kelvio/job/expression.hpp"
#include "kelvio/job/kvfile.hpp"

namespace kelvio {

using SectionPtr = std::shared_ptr<Section>;

// How the record accessors meet a value without a finite result, a maths
// failure such as 1e400, sqrt(-1), 10**400 or floor(1e308*10).
// - PassOn (the default): it leaves the accessor as MathError, its message
//   naming the key ("WX1 = '1e400': ..."), and fails the operation or the
//   conversion that asked for the number.
// - AsExpressionError: it is an expression failure like any other, the
//   accessor gives its default and a work's num notes it in `errors`. This
//   is how the main window, which only shows and edits values, meets it.
// The way holds on the thread while a MathFailureScope lives; a conversion
// started inside a window scope takes PassOn again for its run.
enum class MathFailures { PassOn, AsExpressionError };
struct JbxJob;
class MathFailureScope {
public:
    explicit MathFailureScope(MathFailures how);
    // The way of a conversion's run: PassOn, also inside a window's scope. A
    // job read the window's way has taken such values as their defaults, so
    // its numbers are then read anew and the run meets the failures itself.
    [[nodiscard]] static MathFailureScope for_conversion(JbxJob& job);
    ~MathFailureScope();
    MathFailureScope(const MathFailureScope&) = delete;
    MathFailureScope& operator=(const MathFailureScope&) = delete;
    // The way in force on this thread.
    static MathFailures current();

private:
    MathFailures before_;
};

// One row of a work's stepped depth table, stored in the work as the keys
// WDT<i>D, WDT<i>M, WDT<i>F, WDT<i>S, WDT<i>B, WDT<i>W.
struct DepthRow {
    double D = 0.0;       // depth below the surface (mm)
    std::int64_t M = 1;   // 1 material, 0 void
    std::int64_t F = 1;
    double S = 0.0;
    std::int64_t B = 0;   // retract after the step
    double W = 0.0;       // dwell
    bool operator==(const DepthRow&) const = default;
};

class Record {
public:
    explicit Record(SectionPtr section);
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    virtual ~Record();

    // The section this record wraps. The writer writes from it.
    SectionPtr sec;

    // The record's values (key -> text, in key order). They are the section's
    // own values, so an edit of the section is seen here at once.
    const ValueMap& raw() const { return sec->values; }

    // Serial id, unique for the run.
    std::uint64_t id() const { return id_; }
    // A handle that points to this record while it exists and to nothing
    // once it is gone: whoever keeps a record across an edit (a delete, a
    // reload) keeps its handle. Made on the first request, by the thread
    // that owns the record's job; records nobody asks for never get one.
    std::shared_ptr<Record* const> handle() const;

    // Raw text of the key, or the default.
    std::string s(std::string_view key, std::string_view def = {}) const;
    // Number of the key: cached, else evaluated (with the variables when
    // given); an expression failure gives the default. The result is cached
    // under the key whichever variables or default first asked for it.
    // Failures without a finite result (MathError) pass on.
    double f(std::string_view key, double def = 0.0) const;
    double f(std::string_view key, double def, const Env& env) const;
    // f rounded to a whole number, halves to even.
    std::int64_t i(std::string_view key, double def = 0.0) const;

    // Empties the number cache (the document does this after every change).
    virtual void invalidate();

    // Whether the key's number is cached, and the cached number.
    const double* cached(std::string_view key) const;
    // Changes at every invalidate; unique across records.
    std::uint64_t cache_generation() const { return generation_; }

protected:
    // The number cached for the key at `pos` among the first positions, or
    // nullptr: the look at the cache that a read of a record's own number
    // mostly needs, cheap enough for its caller to make in line.
    const double* cached_near(std::size_t pos) const {
        return pos < NEAR_ROOM && ((near_held_ >> pos) & 1) != 0 ? &num_near_[pos] : nullptr;
    }
    const double* cached_at(std::size_t pos, std::string_view key) const;
    void store_at(std::size_t pos, std::string_view key, double value) const;
    double eval_cached(std::string_view key, double def, const Env* env) const;
    double eval_cached_at(std::size_t pos, std::string_view key, double def, const Env* env) const;
    // f without variables for the disabled rules, read at every preparation:
    // an absent key that was never cached gives the default without entering
    // the cache (the number is the same either way).
    double flag(std::string_view key, double def = 0.0) const;

private:
    std::uint64_t id_;
    std::uint64_t generation_;
    mutable std::shared_ptr<Record*> handle_;  // made by handle(); emptied when the record ends
    // Cache of numbers of keys present in the section, by key position, and
    // of keys absent from it. The first positions, where nearly all of a
    // record's numbers are, have their room in the record, so the numbers of
    // a record are cached without an allocation; the room of the others is
    // made on their first number (a position without a number holds a
    // marker no number has). Positions only shift when a key is removed,
    // which the document follows by invalidating.
    static constexpr std::size_t NEAR_ROOM = 8;
    mutable std::array<double, NEAR_ROOM> num_near_{};
    mutable std::uint8_t near_held_ = 0;  // bit p: num_near_[p] holds a number
    mutable std::vector<double> num_far_;  // from position NEAR_ROOM on
    mutable std::vector<std::pair<std::string, double>> num_absent_;
};

class JobRec : public Record {
public:
    using Record::Record;
};

class CutRec;
class WorkRec;

class BarRec : public Record {
public:
    using Record::Record;
    std::vector<std::unique_ptr<CutRec>> cuts;

    bool disabled() const;
    // Bar.BLength, Bar.BWidth, Bar.BHeight, Bar.BOffsetY, Bar.BOffsetZ, Bar.BCount
    Env env() const;
    // The first of the bar's sizes and offsets that the machine would be
    // given as a stand-in number: a size (BLength, BWidth, BHeight) that is
    // missing or blank, as "<key> boş; bar ölçüsü gerekli.", or a size or
    // offset (BOffsetY, BOffsetZ) whose text does not evaluate, as "<key> =
    // '<text>': <message>"; empty when every one reads. (env takes such a
    // value as 0, which a window may show; a conversion refuses it.)
    std::string size_fault() const;

private:
    // Once built, the map's numbers are all cached, so a rebuild gives the
    // same map until the caches are cleared: it is kept for that long.
    mutable Env env_memo_;
    mutable std::uint64_t env_memo_gen_ = 0;
};

// The cut angle keys: the blade tilts at the left and right end (LH, RH) and
// the plan mitres (LV, RV), in degrees; 90 is a square end.
inline constexpr std::array<std::string_view, 4> CUT_ANGLE_KEYS{"CAngleLH", "CAngleRH", "CAngleLV", "CAngleRV"};
bool is_cut_angle_key(std::string_view key);

class CutRec : public Record {
public:
    CutRec(SectionPtr section, BarRec* parent);
    BarRec* bar;
    std::vector<std::unique_ptr<WorkRec>> works;

    bool disabled() const;
    // The bar's variables plus Cut.CLength, Cut.CAngleLH, Cut.CAngleRH,
    // Cut.CAngleLV, Cut.CAngleRV, Cut.COffsetX (evaluated in the bar's
    // variables; the angles as angle gives them).
    Env env() const;
    // CLength in the bar's variables.
    double length() const;
    // A cut angle key (one of CUT_ANGLE_KEYS) in the bar's variables. A
    // missing or empty key is 90, a square end; so is a text that does not
    // evaluate, which angle_fault names. Every reader of the angles goes
    // through here, so the number cached for the key is always made with
    // the one default 90.
    double angle(std::string_view key) const;
    // The four angles in the order of CUT_ANGLE_KEYS.
    std::array<double, 4> angles() const;
    // The first angle whose text does not evaluate, as "<key> = '<text>':
    // <message>"; empty when every angle is a number.
    std::string angle_fault() const;

private:
    double angle_in(std::string_view key, const Env& bar_vars) const;
    // As for the bar: valid while neither this cut's nor the bar's caches
    // were cleared.
    mutable Env env_memo_;
    mutable std::uint64_t env_memo_gen_ = 0;
    mutable std::uint64_t env_memo_bar_gen_ = 0;
};

class WorkRec : public Record {
public:
    WorkRec(SectionPtr section, CutRec* parent);
    CutRec* cut;
    // Expression failures met by num: "<key> = '<text>': <message>".
    std::vector<std::string> errors;
    // X position rounded to 3 decimals -> simulation order number.
    std::map<double, std::int64_t> simu_order;
    // Unsaved depth rows of the open depth table dialog, which the previews
    // prefer while it is open. Never saved.
    std::vector<DepthRow> _preview_steps;

    bool disabled() const;
    // The cut's variables plus x (part length) and y, z (width and height of
    // the work's face).
    Env env() const;
    // Number of the key in the work's variables; an expression failure is
    // recorded in errors and gives the default. Cached like f.
    double num(std::string_view key, double def = 0.0) {
        return num_at(raw().index_of(key), key, def);
    }
    // num of a key that the record has; an absent key gives the default
    // without entering the cache (the number is the same either way).
    double num_present(std::string_view key, double def = 0.0) {
        const std::size_t pos = raw().index_of(key);
        return pos == ValueMap::npos ? def : num_at(pos, key, def);
    }
    // WType stripped.
    std::string wtype() const;
    // Face number (WSide, default 1), truncated.
    std::int64_t side();
    // The stored depth table; empty when the work has none.
    std::vector<DepthRow> depth_table();
    // The depth steps: the table (or one step of WDepth), with the last
    // material step reaching the far face for push-through works.
    std::vector<DepthRow> depth_steps();
    // The same into `out` (its room is kept).
    void depth_steps(std::vector<DepthRow>& out);

    void invalidate() override;

private:
    // num of the key found at `pos` of raw() (npos when absent).
    double num_at(std::size_t pos, std::string_view key, double def) {
        const double* c = cached_near(pos);
        return c != nullptr ? *c : num_uncached(pos, key, def);
    }
    double num_uncached(std::size_t pos, std::string_view key, double def);
    // The stored depth table, read at the first need after the caches were
    // cleared.
    const std::vector<DepthRow>& depth_rows();
    // The table's numbers are all cached once it is read, so it is kept until
    // the caches are cleared.
    std::vector<DepthRow> depth_memo_;
    std::uint64_t depth_memo_gen_ = 0;
};

// A whole number toward zero, saturated at the range ends (numbers here are
// always finite).
std::int64_t trunc_whole(double x);

}  // namespace kelvio
