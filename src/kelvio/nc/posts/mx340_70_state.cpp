// The post's run state: what it keeps across the engine's calls and starts
// afresh with every run, the CSV line being filled, and the number rules
// every stage writes with.
#include <cmath>
#include <ctime>
#include <utility>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "kelvio/nc/posts/mx340_70_detail.hpp"

namespace kelvio {

LocalTime local_now() {
    // The two branches take their arguments in opposite order, and both fill the caller's tm
    // rather than a shared static one.
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    ::localtime_s(&tm, &t);
#else
    ::localtime_r(&t, &tm);
#endif
    LocalTime now;
    now.year = tm.tm_year + 1900;
    now.month = tm.tm_mon + 1;
    now.day = tm.tm_mday;
    // tm_wday counts from Sunday as 0, the result from Monday as 0: Sunday gives (0 + 6) % 7 = 6,
    // Monday 7 % 7 = 0.
    now.weekday = (tm.tm_wday + 6) % 7;
    now.hour = tm.tm_hour;
    now.minute = tm.tm_min;
    now.second = tm.tm_sec;
    return now;
}

namespace mx340_70 {

// ---------------------------------------------------------------- numbers

double num(std::string_view value) {
    const auto parsed = text::parse_decimal(text::strip(value));
    // Text that does not parse, or parses to an infinity or NaN, counts as 0.
    return parsed && std::isfinite(*parsed) ? *parsed : 0.0;
}

// A stored double is returned as it is; just the text alternative passes through the finite check.
double num(const std::variant<double, std::string>& value) {
    if (const double* d = std::get_if<double>(&value)) return *d;
    return num(std::string_view(std::get<std::string>(value)));
}

long long round_js(double x) { return text::floor_to_int(x + 0.5 + TINY); }

// Rounds up to a tenth. The 1e-7 absorbs floating-point noise: 12.300000001 stays 12.3, while
// 12.31 becomes 12.4.
double ceil10(double x) { return std::ceil(x * 10.0 - 1e-7) / 10.0; }

std::string right(std::string_view s, long long n) {
    // Must come before the cast, which would turn a negative n into a huge count.
    if (n <= 0) return {};
    return text::cp_suffix(s, static_cast<std::size_t>(n));
}

std::string left(std::string_view s, long long n) {
    if (n <= 0) return {};
    return text::cp_prefix(s, static_cast<std::size_t>(n));
}

std::string js_str(double value) {
    if (std::isfinite(value) && value == std::floor(value)) {
        // Negative zero compares equal to 0.0 as well, so it is written without a sign.
        if (value == 0.0) return "0";
        return text::format_fixed(value, 0);
    }
    return text::format_repr(value);
}

std::string js_str(long long value) { return std::to_string(value); }

// ---------------------------------------------------------------- state

std::string Texts::s(std::string_view key, std::string_view def) const {
    const std::string* v = find(key);
    // The default stands in for a missing key only; a key present with empty text yields the empty
    // text.
    return v ? *v : std::string(def);
}

// An empty clock_ is replaced by local_now, so run_time() can call clock without testing it.
State::State(std::string out_dir_, std::string sysdate_, bool dostek_, text::Encoding encoding_,
             PostClock clock_)
    : out_dir(output_folder(out_dir_)),
      sysdate(std::move(sysdate_)),
      dostek(dostek_),
      encoding(encoding_),
      clock(clock_ ? std::move(clock_) : PostClock(local_now)),
      Out_main(false),
      Out_macro(true, 10, 10, "N", 6) {}

void State::L(int buffer, std::string_view line) {
    if (buffer != MAIN_CSV) {
        // Set before the early return, so a subprogram counts as open even when its text is
        // dropped.
        _macro_open = true;
        // Without files the text is never read: only the motion counts; nor
        // is the text of a subprogram already written.
        if (!write_files || !_macro_text) return;
    }
    (buffer == MAIN_CSV ? Out_main : Out_macro).L(line);
}

// Unlike L, this neither opens a subprogram nor tests whether its text is wanted; _flush_macro
// resets the buffer either way.
void State::A(int buffer, std::string_view line) {
    (buffer == MAIN_CSV ? Out_main : Out_macro).A(line);
}

namespace {

std::size_t column_slot(std::string_view name) {
    for (std::size_t i = 0; i < MAIN_COLUMNS.size(); ++i) {
        // Slots are one-based: the first name in MAIN_COLUMNS maps to slot 1, so no name reaches
        // slot 0.
        if (MAIN_COLUMNS[i] == name) return i + 1;
    }
    throw PostError("Unknown CSV column: " + std::string(name));
}

}  // namespace

void State::col(std::string_view name, std::string value) { col(column_slot(name), std::move(value)); }

void State::col(std::size_t slot, std::string value) { mainPrgLine[slot] = std::move(value); }

const std::string& State::colget(std::string_view name) const {
    return mainPrgLine[column_slot(name)];
}

LocalTime State::run_time() const {
    // The clock is read once, at first use, and kept until reset_run_state, so a run crossing
    // midnight keeps one date.
    if (!_run_time) _run_time = clock();
    return *_run_time;
}

std::string State::SYSDATE() const { return !sysdate.empty() ? sysdate : date_text(run_time()); }

void State::_tell_replaced(const std::string& path, const std::string& replaced) const {
    if (replaced.empty() || Job == nullptr) return;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // path.
    Job->warn(marks::data(path.substr(path.find_last_of('/') + 1)) + ": " + text::replaced_note(replaced, encoding));
}

std::string State::JIdentNo() const { return Job ? Job->record().s("JIdentNo") : std::string(); }

namespace {

// The source a step reads, or PostError naming the one not bound.
template <class Source>
const Source& bound(const Source* source, const char* what) {
    if (!source) throw PostError(std::string("Post-processor'a bağlı ") + what + " yok.");
    return *source;
}

}  // namespace

const WorkSource& State::work() const { return bound(Work, "işlem"); }

const CutSource& State::cut() const { return bound(Cut, "kesim"); }

const BarSource& State::bar() const { return bound(Bar, "bar"); }

const JobSource& State::job() const { return bound(Job, "iş"); }

// machineDirection must be set before this call, because the arc codes are derived from it here.
void State::reset_run_state() {
    _run_time.reset();
    // Entries left from an earlier run would make _written_in_run report a subprogram as done, and
    // its text would not be composed.
    _macro_written.clear();
    _macro_folder_made.clear();
    _written_marks.clear();
    _written_below.clear();
    // A negative key means no place in the marks table; lookups then go by path.
    _macro_key = -1;
    _macro_open = false;
    _macro_text = true;
    G2_MAP = machineDirection == 0 ? "2" : "3";
    G3_MAP = machineDirection == 0 ? "3" : "2";
    Y_SIGN = -1.0;
    Y_CORR = 0.0;
    Z_CORR = 0.0;
    X_CORR_MACRO = 0.0;
    X_LAST = Y_LAST = Z_LAST = 0.0;
    LAST_LOCAL_DEPTH = -9999.0;
    CUR_STEP = 0;
    CUR_MAT = 0;
    CUR_WAIT = 0.0;
    MAX_STEP = 0;
    BAR_COUNTER = 0;
    CUT_COUNTER = 0;
    CUT_IN_BAR_COUNTER = 0;
    MACRO_ID = 0;
    Change_Side = 0;
    CurrWorkDone = 1;
    sCoolingOn = "M8";
    sCoolingOff = "M9";
    sawMacroID = 0;
    dTurnYCorr = dTurnZCorr = 0.0;
    toolNoForNotch = -999;
    setToolMcode.clear();
    // checkIfMacroExist appends to its cell, so leftover text would run into the new codes.
    mainPrgLine.fill(std::string());
}

}  // namespace mx340_70

}  // namespace kelvio
