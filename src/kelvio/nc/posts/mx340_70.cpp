/*
 * Turns the bars, cuts and operations of a job into one CSV file, a line for each cut, and a set
 * of G-code subprograms that the line's operation column refers to. The sources (job, bar, cut,
 * operation) are bound first, then the PROG_ methods are called in machining order and write into
 * Out_main and Out_macro. PROG_HEADER has to open a run because it clears what the last one left,
 * and PROG_START_CUT has to precede a cut's motion because it sets the Y and Z offsets. Many moves
 * are relative, so the last written position and depth are shared by the motion methods. Files are
 * written in PROG_END_PROG; until then their content stays in memory. The adapters at the end give
 * the engine's objects the source interfaces used here.
 */
#include "kelvio/nc/posts/mx340_70.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <utility>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"

namespace kelvio {

LocalTime local_now() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    ::localtime_s(&tm, &t);
#else
    ::localtime_r(&t, &tm);
#endif
    LocalTime now;
    // The C library counts years from 1900 and months from 0; LocalTime holds both as they are
    // printed.
    now.year = tm.tm_year + 1900;
    now.month = tm.tm_mon + 1;
    now.day = tm.tm_mday;
    // tm_wday starts with Sunday as 0, TR_DAYS with Monday. The shift turns Sunday into (0 + 6) %
    // 7 = 6 and Monday into (1 + 6) % 7 = 0.
    now.weekday = (tm.tm_wday + 6) % 7;
    now.hour = tm.tm_hour;
    now.minute = tm.tm_min;
    now.second = tm.tm_sec;
    return now;
}

namespace mx340_70 {

namespace {

}  // namespace

// A name's position plus one is its slot in mainPrgLine, and the slots are written in this order.
// A column added or moved here needs the same change in MAIN_HEADER, whose 32 titles stand in the
// same order under other names.
constexpr std::array<std::string_view, 32> MAIN_COLUMNS = {
    "ID_id",
    "BarCounter_ksn",
    "BarLength_ksnbar",
    "CutCounter_ktn",
    "CutLen_ktnbar",
    "AngleLeft_l",
    "AngleRight_r",
    "BarID_code",
    "BarName_info",
    "CutWidth_width",
    "CutHeight_height",
    "TrolleyNo_trolley",
    "ShelveNo_box",
    "PiecePos_orientation",
    "ReinforcementCode_reinf",
    "ReinforcementLen_reinfbar",
    "POZ_pos",
    "ProductionNo_prono",
    "OfferNo_offno",
    "ManufacturerName_name",
    "Date",
    "OperationOnBar_nccode",
    "isfix",
    "ColorCode",
    "ColorInfo",
    "MainProfile",
    "Subcust",
    "PicturePath_image",
    "Data_1",
    "Data_2",
    "Data_3",
    "Data_4",
};

// Indexed by LocalTime::weekday, Monday first. The non-ASCII letters appear in the date text but
// are dropped from a job name, where "Salı" becomes "Sal".
const std::array<std::string_view, 7> TR_DAYS = {
    "Pazartesi", "Salı", "Çarşamba", "Perşembe", "Cuma", "Cumartesi", "Pazar",
};

const std::string_view MAIN_HEADER =
    "id;ksn;ksnbar;ktn;ktnbar;l;r;code;info;width;height;trolley;box;orientation;reinf;"
    "reinfbar;pos;prono;offno;customer;date;nccode;isfix;colorcode;colorinfo;mainprofile;"
    "subcust;image;DATA1;DATA2;DATA3;DATA4";

namespace {

// Tolerance for comparing depths and positions: differences up to this size count as no movement,
// so rounding noise does not produce a line of its own. round_js also uses it to lift values
// stored just under a half.
constexpr double TINY = 1e-9;

// The last decimal digit of a whole number.
int last_digit(long long n) { return static_cast<int>((n < 0 ? -n : n) % 10); }

std::string num_text(long long n) { return std::to_string(n); }

// Appends the last `width` characters of zeros followed by the decimal text
// of n, as right("000" + num_text(n), width) gives them, without a string
// of its own (at most 8 characters wide).
void append_padded(std::string& out, long long n, int width) {
    char buf[40];
    // One zero fewer than the width is enough, since the number has at least one character. With
    // width 5, 123 gives "0000123" and so "00123"; -125 gives "0000-125" and so "0-125", the minus
    // inside the field. A number longer than the width loses its leading digits.
    const auto zeros = static_cast<std::size_t>(width - 1);
    std::fill(buf, buf + zeros, '0');
    const char* end = std::to_chars(buf + zeros, buf + sizeof buf, n).ptr;
    out.append(end - width, end);
}

// The number an X reference code stands for (a minus, then digits).
long long code_value(std::string_view code) {
    // The whole text has to be one number: a rest such as the "A" in "12A", an empty text or a
    // value too large for the type gives 0.
    long long v = 0;
    const auto r = std::from_chars(code.data(), code.data() + code.size(), v);
    return r.ec == std::errc() && r.ptr == code.data() + code.size() ? v : 0;
}

bool is_word(char32_t cp) { return cp == U'_' || text::is_alnum(cp); }

// Narrower than is_word, which accepts letters of other scripts too. job_name uses both: is_word
// decides what becomes "_", this one then drops the letters that are not ASCII.
bool is_ascii_word(char32_t cp) {
    return cp == U'_' || (cp >= U'0' && cp <= U'9') || (cp >= U'a' && cp <= U'z') ||
           (cp >= U'A' && cp <= U'Z');
}

// Steps 2 and 3 of the naming rule: ASCII letters, digits, "_" and white space
// kept, white space turned into "_".
std::string clean_ident(std::string_view s) {
    // What is neither kept nor white space vanishes without a substitute, so "Şase 12-A" gives
    // "ase_12A".
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const char32_t cp = text::next_cp(s, pos);
        if (text::is_space(cp)) {
            out.push_back('_');
        } else if (is_ascii_word(cp)) {
            // The cast loses nothing, because is_ascii_word accepts only code points below 128.
            out.push_back(static_cast<char>(cp));
        }
    }
    return out;
}

// Pads one digit to two, 7 to "07"; longer numbers stay whole.
std::string two(int n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

// Holes and round pockets (C, D) go from one depth straight to the next:
// no lift or retract between their depth steps.
bool is_hole(const WorkSource& w) {
    const std::string_view type = w.WType;
    return type == "C" || type == "D";
}

// A null result marks a face without a fixed name; _arc then writes "freeside" with the angle
// instead.
const char* side_text(int side) {
    switch (side) {
        case 1: return "top";
        case 2: return "front";
        case 3: return "back";
        case 6: return "bottom";
        default: return nullptr;
    }
}

}  // namespace

// ---------------------------------------------------------------- numbers

double num(std::string_view value) {
    // Text that does not parse, and an infinite or NaN value, become 0.0. A caller that must tell
    // a missing value from zero has to test the text first, as _axis_limits does.
    const auto parsed = text::parse_decimal(text::strip(value));
    return parsed && std::isfinite(*parsed) ? *parsed : 0.0;
}

// Only the text form goes through the finite check; a stored number is handed on as it is.
double num(const std::variant<double, std::string>& value) {
    if (const double* d = std::get_if<double>(&value)) return *d;
    return num(std::string_view(std::get<std::string>(value)));
}

// Rounds halves upwards, not away from zero: 2.5 gives 3 and -2.5 gives -2. The CSV lengths depend
// on this, so it is not interchangeable with the rounding in fmt.
long long round_js(double x) { return text::floor_to_int(x + 0.5 + TINY); }

// Rounds up to the next tenth: 12.31 gives 123.1, then 124, then 12.4. The small subtraction keeps
// a 12.3 that is stored a trace too high from becoming 12.4. Negative values move towards zero,
// -12.31 to -12.3.
double ceil10(double x) { return std::ceil(x * 10.0 - 1e-7) / 10.0; }

// The length is signed, so zero and negative values are caught here; cast to size_t, a negative
// one would turn into a huge count.
std::string right(std::string_view s, long long n) {
    if (n <= 0) return {};
    return text::cp_suffix(s, static_cast<std::size_t>(n));
}

std::string left(std::string_view s, long long n) {
    if (n <= 0) return {};
    return text::cp_prefix(s, static_cast<std::size_t>(n));
}

// Whole values are written without decimals, 5.0 as "5", and negative zero as "0" because it
// compares equal to 0.0. Fractions, NaN and infinities go to format_repr.
std::string js_str(double value) {
    if (std::isfinite(value) && value == std::floor(value)) {
        if (value == 0.0) return "0";
        return text::format_fixed(value, 0);
    }
    return text::format_repr(value);
}

std::string js_str(long long value) { return std::to_string(value); }

// ---------------------------------------------------------------- names

std::string date_text(const LocalTime& now) {
    // Brings any weekday number into 0 to 6 before it is used as an index, also a negative one: -1
    // gives 6, the last name in TR_DAYS.
    const int wd = ((now.weekday % 7) + 7) % 7;
    return std::string(TR_DAYS[static_cast<std::size_t>(wd)]) + " " + two(now.day) + "." +
           two(now.month) + "." + std::to_string(now.year);
}

std::string job_name(std::string_view ident, std::string_view date) {
    // Without an ident the name comes from the date text, where a blank or dot becomes "_" so that
    // day, month and year stay apart. An ident skips that step: its punctuation is simply dropped
    // by clean_ident, "A-12/3" giving "A123". The last 25 characters are kept.
    std::string start;
    if (!ident.empty()) {
        start = ident;
    } else {
        std::size_t pos = 0;
        while (pos < date.size()) {
            const std::size_t from = pos;
            const char32_t cp = text::next_cp(date, pos);
            if (is_word(cp)) {
                start.append(date.substr(from, pos - from));
            } else {
                start.push_back('_');
            }
        }
    }
    return right(clean_ident(start), 25);
}

std::string customer_job_name(std::string_view ident, std::string_view date,
                              const LocalTime& now) {
    std::string d;
    std::size_t pos = 0;
    while (pos < date.size()) {
        const std::size_t from = pos;
        const char32_t cp = text::next_cp(date, pos);
        if (is_word(cp)) d.append(date.substr(from, pos - from));
    }
    // For a text in the form of date_text the last eight characters are day, month and four-digit
    // year, so the first four of them are day and month. Hour, minute and second follow: at
    // 14:05:09 the stamp ends in "140509".
    const std::string p = right(d, 8);
    const std::string stamp = left(p, 4) + two(now.hour) + two(now.minute) + two(now.second);
    // Without an ident the date, already freed of its punctuation, takes its place, so there is
    // text after the underscore in that case too.
    const std::string id = clean_ident(ident.empty() ? std::string_view(d) : ident);
    return stamp + "_" + right(id, 25);
}

std::string csv_field(std::string_view value, bool& changed) {
    changed = false;
    // (nearly every text holds neither: it is taken whole)
    if (value.find(';') == std::string_view::npos && !text::has_line_separator(value)) return std::string(value);
    std::string out;
    out.reserve(value.size());
    for (std::size_t pos = 0; pos < value.size();) {
        if (value[pos] == ';') {
            out.push_back(',');
            changed = true;
            ++pos;
        } else if (const std::size_t sep = text::line_separator_at(value, pos); sep != 0) {
            // CR LF is one line end: one blank
            out.push_back(' ');
            changed = true;
            pos += sep;
        } else {
            // Copying byte by byte does not harm UTF-8 text, as a ";" byte cannot occur inside a
            // multi-byte character.
            out.push_back(value[pos++]);
        }
    }
    return out;
}

// ---------------------------------------------------------------- state

std::string Texts::s(std::string_view key, std::string_view def) const {
    // The default stands in for a missing key only; a key that is present with an empty text
    // returns the empty text.
    const std::string* v = find(key);
    return v ? *v : std::string(def);
}

// The CSV buffer is created without line numbers, the subprogram buffer with "N" numbers in steps
// of 10. An empty clock is replaced by local_now, so clock() can be called without a test.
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
        // Set before the text may be dropped: the screwing branch of PROG_G00_Z_BACK uses this
        // flag to know whether a subprogram is still to be closed, and that must hold even when no
        // text is kept.
        _macro_open = true;
        // Without files the text is never read: only the motion counts; nor
        // is the text of a subprogram already written.
        if (!write_files || !_macro_text) return;
    }
    (buffer == MAIN_CSV ? Out_main : Out_macro).L(line);
}

void State::A(int buffer, std::string_view line) {
    (buffer == MAIN_CSV ? Out_main : Out_macro).A(line);
}

namespace {

// Slots count from 1, so slot 0 of mainPrgLine stays unused. An unknown name throws instead of
// writing into a wrong column.
std::size_t column_slot(std::string_view name) {
    for (std::size_t i = 0; i < MAIN_COLUMNS.size(); ++i) {
        if (MAIN_COLUMNS[i] == name) return i + 1;
    }
    throw PostError("Unknown CSV column: " + std::string(name));
}

// The slot of a column the post itself names, found when the program is
// built (every cut fills them all); a name that is no column does not build.
consteval std::size_t slot(std::string_view name) {
    for (std::size_t i = 0; i < MAIN_COLUMNS.size(); ++i) {
        if (MAIN_COLUMNS[i] == name) return i + 1;
    }
    // A throw cannot be part of a constant evaluation, and a consteval call has to be one; that is
    // how a misspelt column stops the build.
    throw "not a CSV column";
}

}  // namespace

void State::col(std::string_view name, std::string value) { col(column_slot(name), std::move(value)); }

void State::col(std::size_t slot, std::string value) { mainPrgLine[slot] = std::move(value); }

const std::string& State::colget(std::string_view name) const {
    return mainPrgLine[column_slot(name)];
}

LocalTime State::run_time() const {
    // The clock is read at most once between two calls of reset_run_state. _name_customer runs
    // again for each bar and puts hour, minute and second into the folder name; with fresh
    // readings the bars of one job would be spread over several folders.
    if (!_run_time) _run_time = clock();
    return *_run_time;
}

// A date text given to the constructor is used as it stands and takes precedence over the clock.
std::string State::SYSDATE() const { return !sysdate.empty() ? sysdate : date_text(run_time()); }

void State::_tell_replaced(const std::string& path, const std::string& replaced) const {
    // Without replaced characters there is nothing to report, and without a bound job there is
    // nobody to report it to. The warning names the file by the part after the last "/", not by
    // its full path.
    if (replaced.empty() || Job == nullptr) return;
    Job->warn(marks::data(path.substr(path.find_last_of('/') + 1)) + ": " + text::replaced_note(replaced, encoding));
}

std::string State::JIdentNo() const { return Job ? Job->record().s("JIdentNo") : std::string(); }

// Like the three accessors after it, this turns a source that was not bound into a PostError
// instead of a null dereference. The matching set_ or bind call therefore has to come first.
const WorkSource& State::work() const {
    if (!Work) throw PostError("Post-processor'a bağlı işlem yok.");
    return *Work;
}

const CutSource& State::cut() const {
    if (!Cut) throw PostError("Post-processor'a bağlı kesim yok.");
    return *Cut;
}

const BarSource& State::bar() const {
    if (!Bar) throw PostError("Post-processor'a bağlı bar yok.");
    return *Bar;
}

const JobSource& State::job() const {
    if (!Job) throw PostError("Post-processor'a bağlı iş yok.");
    return *Job;
}

void State::reset_run_state() {
    // Forgetting the time makes the next run read the clock anew, so this has to happen before the
    // job is named.
    _run_time.reset();
    _macro_written.clear();
    _macro_folder_made.clear();
    _written_marks.clear();
    _written_below.clear();
    _macro_key = -1;
    _macro_open = false;
    _macro_text = true;
    // The two machine directions exchange the arc codes, which _arc then picks from.
    // machineDirection must already be set here; changing it later in the run would leave the old
    // codes in force.
    G2_MAP = machineDirection == 0 ? "2" : "3";
    G3_MAP = machineDirection == 0 ? "3" : "2";
    Y_SIGN = -1.0;
    Y_CORR = 0.0;
    Z_CORR = 0.0;
    X_CORR_MACRO = 0.0;
    X_LAST = Y_LAST = Z_LAST = 0.0;
    // Lower than the real levels are expected to be, so _below finds nothing deeper and no plunge
    // is written until _head has stored a true starting depth.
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
    // Counts as "previous operation finished", which lets PROG_G00_XY write the first approach
    // even if the first step it sees is not step 0.
    CurrWorkDone = 1;
    sCoolingOn = "M8";
    sCoolingOff = "M9";
    sawMacroID = 0;
    dTurnYCorr = dTurnZCorr = 0.0;
    toolNoForNotch = -999;
    setToolMcode.clear();
    mainPrgLine.fill(std::string());
}

// ---------------------------------------------------------------- Macro

void Macro::checkIfMacroExist() {
    // Does more than check: it fixes the subprogram's number and file name, adds its entry to the
    // cut's operation column and decides whether its text has to be composed. X_CORR_MACRO, and
    // for saws toolNoForNotch, must be set before, as _head does.
    const WorkSource& w = work();
    const int T = w.WTNo;
    // A negative number and 32767 both mean that no number was assigned. Only the work type "S"
    // may then take one from sawMacroID, which starts at 0 in each run; other types are refused.
    if (w.WUniqueID >= 0 && w.WUniqueID != 32767) {
        MACRO_ID = w.WUniqueID;
    } else if (w.WType == "S") {
        MACRO_ID = sawMacroID++;
    } else {
        throw PostError("Internal calculation error! No macro ID found!");
    }
    if (MACRO_ID > 9999) {
        // File names and CSV entries hold four digits: a larger number would
        // share the file of another subprogram.
        throw PostError("Alt program numarası 9999'u aşıyor (" + num_text(MACRO_ID) +
                        "); makinenin dosya adları dört basamaklı.");
    }
    const int tool = T > 40 ? toolNoForNotch : T;
    MACRO_FILENAME = subprogram_name(tool, MACRO_ID);
    // Tool and number share one index, tool 7 with number 42 giving 70042. Numbers stop at 9999,
    // so two pairs cannot meet. Tools outside 0 to 99 get -1 and are found by their path only.
    _macro_key = tool >= 0 && tool < 100 ? tool * 10000LL + MACRO_ID : -1;

    std::string& codes = mainPrgLine[slot("OperationOnBar_nccode")];
    // An entry is "H", two tool digits, the last four characters of the file name and an X
    // reference. Tool 32 with a name ending in "0042" at 12345 tenths gives "H32004212345". The
    // entries of one cut follow each other without a separator, so their fixed widths are what
    // keeps them readable.
    codes += 'H';
    append_padded(codes, tool, 2);
    codes.append(MACRO_FILENAME, MACRO_FILENAME.size() - 4, 4);
    if (T > 40) {
        // The correction in tenths, sign included: -12.5 becomes -125 and is written as "0-125".
        append_padded(codes, text::round_to_int(X_CORR_MACRO * 10.0), 5);
    } else if (T >= 31 && T <= 39) {
        // The unit's X reference: its centre in whole tenths of a millimetre.
        const double tenths = w.absX("Pos", "Hull") * 10.0 * SCU;
        // The small addition keeps a value such as 12344.99999999, which means 12345, from being
        // cut down to 12344.
        append_padded(codes, text::floor_to_int(tenths + 1e-7), 5);
    } else {
        const std::string xref = w.reference_code(SCU, machineDirection, X_CORR_MACRO);
        // The origin is read back from the text written into the CSV, not taken from the exact
        // position. The moves then start from the same rounded tenth that stands in the entry. In
        // a batch it is also the base for the X values of _batch_move.
        _macro_x0 = static_cast<double>(code_value(xref)) / 10.0;
        if (_batch) _batch_x_base = _macro_x0;
        codes += xref;
    }
    // A number that stands for its text is composed once per run.
    _macro_text = !(w.numbered_by_identity && !check_repeats && write_files && _written_in_run());
}

bool Macro::_written_in_run() {
    // (asked for every operation: by the subprogram's place in the table
    // first, by its path only when that does not tell)
    const bool marked = _macro_key >= 0 && MACRO_PATH == _written_below &&
                        static_cast<std::size_t>(_macro_key) < _written_marks.size() &&
                        _written_marks[static_cast<std::size_t>(_macro_key)];
    // The path lookup also finds subprograms without a key and those kept under a folder that was
    // in use before MACRO_PATH changed.
    return marked || _macro_written.contains(macro_file_path());
}

const std::string& Macro::macro_file_path() {
    // The reference returned is to a member that the next call overwrites, so it must not be held
    // across another call.
    _macro_path.assign(MACRO_PATH).append(MACRO_FILENAME).append(".nc");
    return _macro_path;
}

void Macro::_flush_macro() {
    _macro_open = false;
    // The flag goes back to true for the next subprogram whatever this one was, while the old
    // value decides below whether the buffer holds a full text.
    const bool composed = std::exchange(_macro_text, true);
    if (!write_files || !composed) {
        // Not composed: its file was written in this run and is listed.
        Out_macro.reset();
        return;
    }
    const std::string& path = macro_file_path();
    std::string replaced;
    std::string bytes = Out_macro.encoded(encoding, CRLF, &replaced);
    // The file itself is written once the run is through (its bytes are
    // kept here in any case): a run that is refused on the way, a
    // subprogram number past what the machine's names hold say, has then
    // written nothing, and a subprogram that comes back with other bytes is
    // written once, as it stands at the end.
    auto done = _macro_written.find(path);
    // The comparison comes first because the bytes are moved away by the assignment. A repeat with
    // the same bytes changes nothing and does not repeat the warning about replaced characters.
    if (done == _macro_written.end() || done->second != bytes) {
        _macro_written[path] = std::move(bytes);
        _tell_replaced(path, replaced);
    }
    if (_macro_key >= 0) {
        // A key says nothing about the folder, so the marks hold for one folder only and are
        // dropped when it changes. Otherwise a subprogram written for one folder would be taken as
        // present in the next.
        if (MACRO_PATH != _written_below) {
            _written_marks.clear();
            _written_below = MACRO_PATH;
        }
        const auto key = static_cast<std::size_t>(_macro_key);
        // The table grows to the highest key met. With tools up to 99 and numbers up to 9999 that
        // is at most one million places.
        if (key >= _written_marks.size()) _written_marks.resize(key + 1);
        _written_marks[key] = true;
    }
    // Lists a path at its first flush only, which fixes the order in which PROG_END_PROG writes
    // the files.
    if (_macro_listed.insert(path).second) written_files.push_back(path);
    Out_macro.reset();
}

void Macro::cooling_On() {
    const WorkSource& w = work();
    line(MACRO_PRG, sCoolingOn, " H", w.WTCoolRatio, " T", w.WTCoolTimeSlice, " @50 (COOLING ON)");
}

void Macro::cooling_Off() { line(MACRO_PRG, sCoolingOff, " @50 (COOLING OFF)"); }

// ---------------------------------------------------------------- Motion

void Motion::set_work(const WorkSource& w) { Work = &w; }

void Motion::begin_batch(const BatchSource& batch) {
    _batch = &batch;
    _batch_index = 0;
}

void Motion::batch_member(int index) { _batch_index = index; }

void Motion::end_batch() {
    _batch = nullptr;
    _batch_index = 0;
}

double Motion::calc_A() const { return work().machine_angle; }

void Motion::calcTurnXYZCorr() {
    const WorkSource& w = work();
    // Splits the tool length into Y and Z by the direction factors of the worked side: with
    // factors 0 and 1 and a length of 120, Y shifts by 0 and Z by 120. _check_tool_limits adds
    // these shifts, so they must be computed anew for each operation before it.
    dTurnYCorr = w.YofSideZ * w.WTLength;
    dTurnZCorr = w.ZofSideZ * w.WTLength;
}

// The limit texts from index 2 on are parsed once for each distinct set and then found again by
// comparing the texts. The reference points into _limits_read and holds only until a later call
// adds or clears entries, so it is for immediate use.
const Motion::AxisLimits& Motion::_axis_limits(const WorkSource& w) const {
    const auto same = [&](const AxisLimits& read) {
        for (std::size_t i = 0; i < read.texts.size(); ++i)
            if (read.texts[i] != w.axis_limits[i + 2]) return false;
        return true;
    };
    for (const AxisLimits& read : _limits_read)
        if (same(read)) return read;
    // An empty text sets no limit.
    auto limit = [&](std::size_t i) -> std::optional<double> {
        const std::string_view t = text::strip(w.axis_limits[i]);
        if (t.empty()) return std::nullopt;
        return num(t);
    };
    AxisLimits read;
    for (std::size_t i = 0; i < read.texts.size(); ++i) read.texts[i] = w.axis_limits[i + 2];
    read.y_min = limit(2).value_or(-9999.0);
    read.y_max = limit(3).value_or(9999.0);
    // The lower Z limit is three times the number in its text, "-150" giving -450, while the other
    // three limits are taken as written. An empty text leaves the wide default in place.
    const auto z_def = limit(4);
    read.z_min = z_def ? 3.0 * *z_def : -9999.0;
    read.z_max = limit(5).value_or(9999.0);
    if (_limits_read.size() >= 64) _limits_read.clear();  // a bound, should the texts never repeat
    _limits_read.push_back(std::move(read));
    return _limits_read.back();
}

void Motion::_check_tool_limits() const {
    const WorkSource& w = work();
    const AxisLimits& limits = _axis_limits(w);
    const Point3 p = w.abs("In", "Hull");
    const double y = p.y * SCU + dTurnYCorr;
    const double z = p.z * SCU + dTurnZCorr;
    // Written as "not inside" rather than "outside" so that a NaN coordinate, for which every
    // comparison is false, is refused as well.
    if (!(y >= limits.y_min && y <= limits.y_max && z >= limits.z_min && z <= limits.z_max)) {
        throw PostError("Tool number " + num_text(w.WTNo) +
                        " out of tool limit ranges. Please check to tool length or work on "
                        "profile.");
    }
}

double Motion::_saw_approach_y(bool right_end) const {
    const WorkSource& w = work();
    // A missing, unreadable or negative extra counts as 0, so the clearance cannot fall below 10.
    double extra = num(job().machine().s("_KelvioSafetyExtra"));
    if (extra < 0) extra = 0.0;
    // The clearance is in machine units while the diameter and Y_CORR are in the job's own;
    // dividing by SCU here cancels the multiplication in the return lines.
    const double clearance = (10.0 + extra) / SCU;
    // The blade stands off by its radius plus the clearance, on opposite sides for the two ends.
    // With diameter 200, clearance 10, Y_CORR -80, Y_SIGN -1 and scale 1, the right end gives (-80
    // - 100 - 10) * -1 = 190 and the other end -110.
    if (right_end) return (Y_CORR - w.WTDiameter / 2.0 - clearance) * Y_SIGN * SCU;
    return (w.WTDiameter / 2.0 + clearance) * Y_SIGN * SCU;
}

// Only the axes that a line really wrote may be passed as true. An axis left out keeps its old
// value, so the next relative move still contains the distance not yet travelled.
void Motion::_set_last(const Point3& p, bool x, bool y, bool z) {
    if (x) X_LAST = p.x;
    if (y) Y_LAST = p.y;
    if (z) Z_LAST = p.z;
}

Point3 Motion::_rel(const Point3& p) const {
    // The way from the last written point, in machine scale and with Y mirrored by Y_SIGN: from Y
    // 10 to Y 25 at scale 1 gives -15. The result is right only if each written move was recorded
    // with _set_last.
    return {(p.x - X_LAST) * xf() * SCU, (p.y - Y_LAST) * Y_SIGN * SCU, (p.z - Z_LAST) * SCU};
}

bool Motion::_below(std::string_view point, std::string_view level) const {
    // Deeper means a smaller local value. A level equal to the last depth within TINY is not below
    // it, so no zero-length move is written.
    return work().locZ(point, level) < LAST_LOCAL_DEPTH - TINY;
}

bool Motion::_last_step() const {
    const WorkSource& w = work();
    // Steps count from 0: of three steps the one numbered 2 is the last. With a count of 0 or 1
    // the first step is also the last.
    return w.WDTActStep() >= w.WDTCount - 1;
}

void Motion::_batch_move(const WorkSource& dest, std::string_view label, Stroke stroke) {
    const Point3 target = dest.abs("In", "Hull");
    const double correction = dest.x_correction(SCU, machineDirection);
    const auto code = text::parse_integer(dest.reference_code(SCU, machineDirection, correction));
    // The code holds whole tenths, so 2500 stands for 250.0; a code that cannot be read counts as
    // 0.
    const double reference = static_cast<double>(code.value_or(0)) / 10.0;
    const double offset = target.x - dest.absX("Pos", "Hull");
    // X is absolute but counted from the X0 of the running subprogram, which lies at the reference
    // of the operation that opened it. With no offset and no correction, a reference of 250
    // against a base of 200 gives X 50.
    const double x = reference - _batch_x_base + (offset * SCU + correction) * xf();
    line(MACRO_PRG, "G00 G90 X", x, " Y", mach_y(target), " Z", mach_z(target), " @50 (", label,
         ")");
    _set_last(target, true, true, true);
    _went(stroke, true, true, x, mach_y(target), mach_z(target));
}

void Motion::_went(Stroke stroke, bool rapid, bool absolute, std::optional<double> X,
                   std::optional<double> Y, std::optional<double> Z) {
    if (!on_move) return;
    // The inverse of the machine axes: X from the subprogram's X0 along the
    // machine direction, Y mirrored and shifted by the cut, Z shifted.
    const double fy = Y_SIGN * SCU;
    // An axis without a value keeps its place. Absolute values start from the origin or offset,
    // relative ones from the tracked position, so the order of the calls has to be the order of
    // the written lines.
    if (X) _tool.x = (absolute ? _x_origin : _tool.x) + *X * xf() / SCU;
    if (Y) _tool.y = absolute ? *Y / fy - Y_CORR : _tool.y + *Y / fy;
    if (Z) _tool.z = absolute ? *Z / SCU - Z_CORR : _tool.z + *Z / SCU;
    on_move(ToolMove{stroke, rapid, _tool});
}

void Motion::PROG_G00_XY() {
    const WorkSource& w = work();
    // Further depth steps of an operation in progress need no approach: the tool is already at the
    // work's start. Step 0 passes in any case.
    if (w.WDTActStep() > 0 && CurrWorkDone == 0) return;
    CurrWorkDone = 0;
    Change_Side = 0;

    if (_batch_follower()) {
        // Later members of a batch continue in the open subprogram, so they skip _head. The tool
        // shift and the limit check belong to the single operation and are therefore repeated for
        // each member.
        calcTurnXYZCorr();
        _check_tool_limits();
        if (!_moves_kept()) return;
        _batch_move(w, "BATCH SAFE TRANSFER", Stroke::Approach);
        // The depth memory goes back to the hull level of the new member; with the previous one's
        // depth left in it, _below would suppress the plunge.
        LAST_LOCAL_DEPTH = w.locZ("In", "Hull");
        return;
    }
    _head();
}

void Motion::_head() {
    const WorkSource& w = work();
    const CutSource& c = cut();
    const int T = w.WTNo;
    const std::string_view type = w.WType;

    double len = 0.0;
    if (type == "PZ") {
        // The mean of WW1 and WW2 plus WW3: 10, 14 and 20 give 12 + 20 = 32. The length ends up in
        // R20 for the plain spindles; types not listed here leave it at 0.
        len = ((w.WW1 + w.WW2) / 2.0 + w.WW3) * SCU;
    } else if (type == "C" || type == "D") {
        // A hole that matches the tool after rounding to whole units has no length: 8.2 with a
        // tool of 8 gives 0, while 12 with the same tool gives 12.
        len = round_js(w.WW1 * SCU) == round_js(w.WTDiameter * SCU) ? 0.0 : w.WW1 * SCU;
    } else if (type == "L" || type == "R") {
        len = (std::fabs(w.WXExpMax) + std::fabs(w.WXExpMin) + w.WTDiameter) * SCU;
    } else if (type == "M") {
        len = std::fabs(w.WXExpMin) * SCU + std::fabs(w.WXExpMax) * SCU;
    }

    const double half = c.CLength / 2.0;
    const double ax = w.absX("In", "Hull");
    if (T > 40) {
        const double sec = num(job().options().s("OSawSecSurf"));
        const double a = w.WXExpMin - w.WXExpMax + sec;
        // Tells whether the entry lies in the half where the machine's X begins: the lower half in
        // direction 1, the upper half in direction 0.
        const bool near = machineDirection == 1 ? ax < half : ax > half;
        // Both branches round the amount up to a tenth. With a = 12.34 at scale 1 the near end
        // gives -12.4; at the other end a cut length of 1000 is added first, so 1012.34 gives
        // 1012.4.
        X_CORR_MACRO = near ? -std::ceil(a * 10.0 * SCU) / 10.0
                            : std::ceil((a + c.CLength) * 10.0 * SCU) / 10.0;
    } else {
        // The path's extent on one side, rounded up to a tenth and negated: an upper extent of
        // 12.31 gives -12.4. The direction selects which end of the path counts.
        X_CORR_MACRO = machineDirection == 0 ? -ceil10(w.WXExpMax * SCU)
                                             : -ceil10(w.WXExpMin * SCU);
    }
    if (_batch) {
        // One subprogram covers all members of a batch, so the values of the first operation give
        // way to the span and the outer edge of the whole batch path.
        len = _batch->span_mm;
        const double edge = machineDirection == 0 ? _batch->path_max_x : _batch->path_min_x;
        X_CORR_MACRO = -ceil10((edge - w.cx) * SCU);
    }
    if (T > 40) {
        // (the one rule that also names the saw files in the previews)
        toolNoForNotch = subprogram_tool(T, ax, c.CLength, machineDirection);
        setToolMcode = num_text(toolNoForNotch);
    }
    calcTurnXYZCorr();
    // The limits are tested before checkIfMacroExist, so a refused operation has not used up a saw
    // number or added an entry to the CSV line.
    _check_tool_limits();
    checkIfMacroExist();
    // The CSV entry is complete at this point. What follows only writes and traces the motion.
    if (!_moves_kept()) return;

    const double S = w.WSpeed;
    const double A = calc_A();
    const std::string t = fmt(T);
    const Point3 in_hull = w.abs("In", "Hull");
    // The screwing unit gets no travel lines at all; its subprogram stays open until
    // PROG_G00_Z_BACK adds the closing lines.
    if (T == 13) {
        line(MACRO_PRG, "@@", MACRO_FILENAME);
        line(MACRO_PRG, "D13 @50 (Select spindle 13)");
        line(MACRO_PRG, "M43 @50 (Screwing to Forward 13)");
        return;
    }
    if (T >= 31 && T <= 39) {
        line(MACRO_PRG, "@@", MACRO_FILENAME);
        line(MACRO_PRG, "D", t, " @50 (Select spindle ", t, ")");
        // Y is taken at the end of the material but Z at the hull, which is why the two come from
        // different points and are recorded one axis at a time.
        const Point3 pos_end = w.abs("Pos", "EndMat");
        // The unit stands at its X reference: its X0 is the entry's X.
        _x_origin = _tool.x = in_hull.x;
        line(MACRO_PRG, "G00 G90 Y", mach_y(pos_end), " @50 (PROG_G00_XY :1)");
        _set_last(pos_end, false, true, false);
        _went(Stroke::Approach, true, true, std::nullopt, mach_y(pos_end), std::nullopt);
        const Point3 pos_hull = w.abs("Pos", "Hull");
        line(MACRO_PRG, "G00 G90 Z", mach_z(pos_hull), " @50 (PROG_G00_XY :2)");
        _set_last(pos_hull, false, false, true);
        _went(Stroke::Approach, true, true, std::nullopt, std::nullopt, mach_z(pos_hull));
        // The code ends in the last digit of the tool number: tool 32 is started with M112 and
        // later set and reset with M92 and M102.
        line(MACRO_PRG, "M11", last_digit(T), " @50 (Start spindle ", t, ")");
        X_LAST = in_hull.x;
    } else if (T > 40) {
        const int N = toolNoForNotch;
        const std::string n = fmt(N);
        const bool right_end = in_hull.x > half;
        line(MACRO_PRG, "@@", MACRO_FILENAME);
        line(MACRO_PRG, "R3=", S, " R21=", right_end ? 0 : 1, " R13=", w.WTDiameter, " R15=", A);
        // "#064" is rendered as "@", so the file receives "@121 R80 K1 K50". A plain "@12" would
        // be read as a column mark and pad the line instead.
        line(MACRO_PRG, "#064121 R80 K1 K50");
        line(MACRO_PRG, "M30");
        line(MACRO_PRG, "R80=0");
        line(MACRO_PRG, "D", n, " @50 (Select spindle ", n, ")");
        line(MACRO_PRG, "M12", last_digit(N), " @50 (SET ", n, ")");
        // The saw's subprogram writes no X: the saw unit stands at the notch.
        _x_origin = _tool.x = in_hull.x;
        line(MACRO_PRG, "G00 G90 Z", mach_z(in_hull), " @50 (PROG_G00_XY FOR NOTCH:1)");
        _set_last(in_hull, false, false, true);
        _went(Stroke::Approach, true, true, std::nullopt, std::nullopt, mach_z(in_hull));
        // Y_LAST is not updated here, and need not be: the saw's later travel in PROG_CYCLE_SAWING
        // is written in absolute values.
        line(MACRO_PRG, "G00 G90 Y", _saw_approach_y(right_end), " @50 (PROG_G00_XY FOR NOTCH:2)");
        _went(Stroke::Approach, true, true, std::nullopt, _saw_approach_y(right_end), std::nullopt);
        X_LAST = in_hull.x;
    } else {
        // Spindles (below 30) and the plain heads 30 and 40.
        line(MACRO_PRG, "@@", MACRO_FILENAME);
        line(MACRO_PRG, "R3=", S, " R20=", len, " R15=", A);
        line(MACRO_PRG, "#064121 R80 K1 K50");
        line(MACRO_PRG, "M30");
        line(MACRO_PRG, "R80=0");
        line(MACRO_PRG, "D", t, " @50 (Select spindle ", t, ")");
        // X0 is the X reference of the CSV entry, in the machine's direction.
        const double x0 = _macro_x0 / SCU;
        // Places X0 in the coordinates of the cut. Direction 0 counts from the far end: with a
        // length of 1000 and a reference of 200 the origin lies at 800, in direction 1 at 200.
        _x_origin = machineDirection == 1 ? x0 : c.CLength - x0;
        line(MACRO_PRG, "G00 G90 X0 Y", mach_y(in_hull), " Z", mach_z(in_hull),
             " @50 (PROG_G00_XY :3)");
        _set_last(in_hull, false, true, true);
        _went(Stroke::Approach, true, true, 0.0, mach_y(in_hull), mach_z(in_hull));
        // X0 stands at the corrected reference, not at the entry, so this relative move covers the
        // difference. With the entry 30 past the reference point and a correction of -12.4, the
        // distance is 17.6 before the direction is applied.
        const double dx = ((in_hull.x - w.absX("Pos", "Hull")) * SCU + X_CORR_MACRO) * xf();
        line(MACRO_PRG, "G00 G91 X", dx, " @50 (PROG_G00_XY :4)");
        X_LAST = in_hull.x;
        _went(Stroke::Approach, true, false, dx, std::nullopt, std::nullopt);
        if (T < 30) {
            line(MACRO_PRG, "M3 S", S, " @50 (Start spindle with ", S, " RPM)");
            // Single-digit spindles use M3 and the number, the higher ones M4 and the last digit:
            // 4 gives M34, 12 gives M42. The stop codes at the end follow the same split with M5
            // and M6.
            if (T < 10) {
                line(MACRO_PRG, "M3", t, " @50 (Set spindle ", t, ")");
            } else {
                line(MACRO_PRG, "M4", last_digit(T), " @50 (Set spindle ", t, ")");
            }
        }
    }
    // The starting level against which PROG_G01_Z decides whether Height, StartStep or Depth still
    // lies deeper.
    LAST_LOCAL_DEPTH = w.locZ("In", "Hull");
}

void Motion::PROG_G00_Z() {
    const WorkSource& w = work();
    if (w.WDTActStep() > 0 || w.WTNo == 13 || !_moves_kept()) return;
    if (w.WTNo >= 31 && w.WTNo <= 39) {
        const double x = w.absX("Pos", "Hull") * SCU;
        line(MACRO_PRG, "G00 G91 X", x, " F", w.WZFeedrate * SCU, " @50 (PROG_G00_Z)");
        _went(Stroke::Approach, true, false, x, std::nullopt, std::nullopt);
    }
    // A batch member that runs on in an open subprogram does not write the switch-on line again.
    // PROG_G00_Z_BACK tests the same value when the subprogram closes.
    if (w.WTCooling == 130 && !_batch_follower()) cooling_On();
}

void Motion::PROG_G01_Z() {
    const WorkSource& w = work();
    const int T = w.WTNo;
    if (T == 13) return;
    // The step fields are filled before the tool test, so they are current even for tools that get
    // no moves here.
    CUR_STEP = w.WDTActStep();
    const std::size_t i = static_cast<std::size_t>(CUR_STEP);
    // A step beyond the end of the table counts as one without material, and below as one without
    // a wait, instead of reading outside the vector.
    CUR_MAT = i < w.WDTM.size() ? w.WDTM[i] : 0;
    CUR_WAIT = i < w.WDTW.size() ? w.WDTW[i] : 0.0;
    MAX_STEP = w.WDTCount;
    if (T >= 30 || !_moves_kept()) return;

    // Writes one relative move in Y and Z and records it. An empty feed text marks a rapid move
    // for the trace. X is not written and so not recorded; LAST_LOCAL_DEPTH moves on, so that the
    // next test sees the new depth.
    auto move = [&](std::string_view level, const std::string& g, const std::string& feed,
                    std::string_view comment, Stroke stroke) {
        const Point3 p = w.abs("In", level);
        const Point3 d = _rel(p);
        line(MACRO_PRG, g, " G91 Y", d.y, " Z", d.z, feed, " @50 (", comment, ")");
        _set_last(p, false, true, true);
        LAST_LOCAL_DEPTH = w.locZ("In", level);
        _went(stroke, feed.empty(), false, std::nullopt, d.y, d.z);
    };
    if (CUR_STEP == 0 && _below("In", "Height")) {
        move("Height", "G00", "", "PROG_G01_Z: CUR_STEP == 0", Stroke::Surface);
    }
    // In material the tool goes rapidly to the start of the step and then at feed to its depth.
    // With the last depth at 5, StartStep at -2 and Depth at -6 both moves are written; if the
    // tool already stands at -2, only the feed move is.
    if (CUR_MAT == 1) {
        if (_below("In", "StartStep")) {
            move("StartStep", "G00", "", "PROG_G01_Z: Mat & StartStep < LAST_LOCAL_DEPTH",
                 Stroke::Surface);
        }
        if (_below("In", "Depth")) {
            move("Depth", "G01", " F" + fmt(w.WZFeedrate * SCU),
                 "PROG_G01_Z: Mat & Depth < LAST_LOCAL_DEPTH", Stroke::Plunge);
        }
    } else {
        // Between two walls the wait comes before the move, so the tool pauses at its present
        // depth and then crosses the empty step rapidly.
        if (CUR_WAIT != 0.0) line(MACRO_PRG, "G4 ", CUR_WAIT);
        if (_below("In", "EndStep")) {
            move("EndStep", "G00", "", "PROG_G01_Z: NoMat & Depth < LAST_LOCAL_DEPTH",
                 Stroke::VoidStep);
        }
    }
}

void Motion::PROG_G01_XY() {
    const WorkSource& w = work();
    // Tool 13 needs its own test because it is below 30 and would otherwise pass as a spindle.
    if (w.WTNo >= 30 || w.WTNo == 13 || !_moves_kept()) return;
    const Point3 p = w.abs("M2", "Depth");
    const Point3 d = _rel(p);
    line(MACRO_PRG, "G01 G91 X", d.x, " Y", d.y, " Z", d.z, " F", w.WFeedrate * SCU,
         " @50 (PROG_G01_XY)");
    _set_last(p, true, true, true);
    _went(Stroke::Line, false, false, d.x, d.y, d.z);
}

void Motion::PROG_G02_XY() { _arc(true); }

void Motion::PROG_G03_XY() { _arc(false); }

void Motion::_arc(bool clockwise) {
    const WorkSource& w = work();
    if (w.WTNo >= 30 || w.WTNo == 13 || !_moves_kept()) return;
    const std::string step = clockwise ? "PROG_G02_XY" : "PROG_G03_XY";
    const std::string& gA = clockwise ? G2_MAP : G3_MAP;
    const std::string& gB = clockwise ? G3_MAP : G2_MAP;
    const Point3 mm = w.loc("MM", "StartMat");
    const Point3 m1 = w.loc("M1", "StartMat");
    // The arc centre is given relative to the start point M1, as I, J and K are incremental here.
    // It is computed in the coordinates of the worked side, while the end point below comes from
    // absolute positions.
    const double I = (mm.x - m1.x) * SCU * xf();
    const double v = (mm.y - m1.y) * SCU;

    std::string g = gA;
    std::string letter = "J";
    double c = -v;
    std::string face;
    bool g18 = false;
    // Front and back arcs lie in the XZ plane and so need K and G18; back and bottom take the
    // opposite arc code. For v = 10 the centre value is J-10 on top, K10 on the front, K-10 on the
    // back and J10 at the bottom. Free sides are treated like the top.
    switch (w.WSide) {
        case 1: break;
        case 2:
            letter = "K";
            c = v;
            g18 = true;
            break;
        case 3:
            g = gB;
            letter = "K";
            c = -v;
            g18 = true;
            break;
        case 6:
            g = gB;
            c = v;
            break;
        default: break;
    }
    if (const char* named = side_text(w.WSide)) {
        face = named;
    } else {
        face = "freeside " + fmt(calc_A());
    }
    // The plane stays selected in the program, so G18 is written for the first arc only.
    // Change_Side is cleared together with the G17 that ends the work on a side face.
    if (g18 && Change_Side == 0) line(MACRO_PRG, "G18");

    const Point3 p = w.abs("M2", "Depth");
    const Point3 d = _rel(p);
    line(MACRO_PRG, "G", g, " G91 X", d.x, " Y", d.y, " Z", d.z, " I", I, " ", letter, c, " F",
         w.WFeedrate * SCU, " @50 (", step, " work on ", face, ")");
    _set_last(p, true, true, true);
    _went(Stroke::Arc, false, false, d.x, d.y, d.z);
    if (w.WSide != 1) Change_Side = 1;
}

void Motion::PROG_CYCLE_SAWING() {
    const WorkSource& w = work();
    if (w.WTNo <= 40 || !_moves_kept()) return;
    const double f = SCU * w.WFeedrate;
    const bool right_end = w.absX("In", "Hull") > cut().CLength / 2.0;
    // The end position of the cut stroke. For the left end at scale 1, Y_CORR -80 and diameter 200
    // give 80 + 5 + 100 = 185; the right end stops at a fixed -5.
    const double y = right_end ? -5.0 : -Y_CORR + 5.0 / SCU + w.WTDiameter / 2.0;
    line(MACRO_PRG, "G1 G90 Y", (right_end ? std::string("-5") : fmt(y)), " F", f,
         " @50 (PROG_CYCLE_SAWING:1 for Notch)");
    _went(Stroke::Line, false, true, std::nullopt, y, std::nullopt);
    // The same value that _head used for the approach, so the blade returns to where it started
    // and clears the profile again.
    const double back = _saw_approach_y(right_end);
    line(MACRO_PRG, "G00 G90 Y", back, " @50 (PROG_CYCLE_SAWING:2 for Notch)");
    _went(Stroke::Retract, true, true, std::nullopt, back, std::nullopt);
}

void Motion::PROG_G01_Z_BACK() {
    const WorkSource& w = work();
    const int T = w.WTNo;
    if (T == 13) return;
    if (is_hole(w) && !_last_step()) return;
    // This lift serves only between two steps. After the last step PROG_G00_Z_BACK takes the tool
    // out by itself.
    if (T >= 30 || _last_step() || !_moves_kept()) return;
    // A tool that already stands at Height gets no line.
    if (std::fabs(LAST_LOCAL_DEPTH - w.level("Height")) > TINY) {
        const Point3 p = w.abs("M2", "Height");
        const Point3 d = _rel(p);
        line(MACRO_PRG, "G00 G91 Y", d.y, " Z", d.z, " @50 (PROG_G01_Z_BACK)");
        _set_last(p, false, true, true);
        _went(Stroke::Retract, true, false, std::nullopt, d.y, d.z);
        LAST_LOCAL_DEPTH = w.level("Height");
    }
}

void Motion::PROG_G00_Z_BACK() {
    const WorkSource& w = work();
    const int T = w.WTNo;
    if (T == 13) {
        // The subprogram is complete at its first retract; later steps of the
        // same operation find nothing open and must not overwrite its file.
        if (!_macro_open) return;
        line(MACRO_PRG, "M63 @50 (Screwing to backward 13)");
        line(MACRO_PRG, "M17 @50 (End subprogram)");
        _flush_macro();
        return;
    }
    const bool last = _last_step();
    if (is_hole(w) && !last) return;
    if (T < 30 && _moves_kept()) {
        const Point3 ex = w.abs("Ex", "Hull");
        const Point3 d = _rel(ex);
        line(MACRO_PRG, "G00 G91 Y", d.y, " Z", d.z, " @50 (PROG_G00_Z_BACK)");
        // X is left out of the line and of the record, so the relative move back to the start
        // computed next contains the whole X distance.
        _set_last(ex, false, true, true);
        _went(Stroke::Clearance, true, false, std::nullopt, d.y, d.z);
        LAST_LOCAL_DEPTH = w.locZ("Ex", "Hull");
        const Point3 in = w.abs("In", "Hull");
        const Point3 r = _rel(in);
        // Returning to the entry matters because PROG_G00_XY writes no approach for later steps,
        // whose relative moves count from this point. Nothing is written if the tool is already
        // there.
        if (std::max({std::fabs(r.x), std::fabs(r.y), std::fabs(r.z)}) > TINY) {
            line(MACRO_PRG, "G00 G91 X", r.x, " Y", r.y, " Z", r.z, " @50 (RETURN TO WORK START)");
            _went(Stroke::BackToStart, true, false, r.x, r.y, r.z);
        }
        _set_last(in, true, true, true);
    }
    // Everything from here on closes the operation, so it must run once, after its last step.
    if (!last) return;
    const bool side_face = w.WSide == 2 || w.WSide == 3;
    if (_batch) {
        const std::size_t members = _batch->works.size();
        // Only the last member of a batch may close the subprogram. Of three members, those with
        // index 0 and 1 leave here; CurrWorkDone is set so that the next one gets its transfer
        // move.
        if (static_cast<std::size_t>(_batch_index) + 1 < members) {
            if (side_face) {
                line(MACRO_PRG, "G17");
                Change_Side = 0;
            }
            CurrWorkDone = 1;
            return;
        }
        // Takes the tool back to the first member's start, where the subprogram began.
        if (_moves_kept()) _batch_move(*_batch->works.front(), "BATCH RETURN TO START", Stroke::BatchReturn);
    }
    if (w.WTCooling == 130) cooling_Off();
    if (T < 30 && side_face) {
        line(MACRO_PRG, "G17");
        Change_Side = 0;
    }
    // The closing codes mirror the opening ones by tool group, again with the last digit: 32 gives
    // M92 and M102, a saw numbered 41 gives M131, spindle 12 gives M62 and spindle 4 gives M54.
    if (T >= 31 && T <= 39) {
        line(MACRO_PRG, "M9", last_digit(T), " @50 (SET ", T, ")");
        line(MACRO_PRG, "M10", last_digit(T), " @50 (RESET ", T, ")");
    } else if (T > 40) {
        line(MACRO_PRG, "M13", last_digit(toolNoForNotch), " @50 (RESET ", toolNoForNotch, ")");
    } else if (T >= 10) {
        line(MACRO_PRG, "M6", last_digit(T), " @50 (Stop spindle ", T, ")");
    } else {
        line(MACRO_PRG, "M5", T, " @50 (Stop spindle ", T, ")");
    }
    line(MACRO_PRG, "M17 @50 (End subprogram)");
    // Has to follow the M17 line: the flush takes the buffer's content as the finished file and
    // empties it.
    _flush_macro();
    CurrWorkDone = 1;
}

// ---------------------------------------------------------------- JobCsv

void JobCsv::bind(const JobSource& j, int machine_direction) {
    // Has to run before PROG_HEADER, since reset_run_state derives the arc codes from the
    // direction.
    if (machine_direction != 0 && machine_direction != 1) {
        throw PostError("Makine yönü 0 veya 1 olmalı (değer: " + num_text(machine_direction) + ").");
    }
    Job = &j;
    machineDirection = machine_direction;
    const auto scale = text::parse_decimal(text::strip(j.options().s("OScale")));
    // A scale that is missing, unreadable or not finite means 1. A readable one of zero or less is
    // refused instead, because several methods divide by SCU.
    SCU = scale && std::isfinite(*scale) ? *scale : 1.0;
    if (!(SCU > 0.0)) {
        throw PostError("İş ölçeği OScale sıfırdan büyük olmalı (değer: " + js_str(SCU) + ").");
    }
}

void JobCsv::set_bar(const BarSource& b) { Bar = &b; }

void JobCsv::set_cut(const CutSource& c) { Cut = &c; }

void JobCsv::_name_job() {
    JOB_NAME = job_name(JIdentNo(), SYSDATE());
    MAIN_PATH_FILE = out_dir + "/" + JOB_NAME + "/" + JOB_NAME + ".csv";
    // Ends in "/" because macro_file_path appends the file name directly.
    MACRO_PATH = out_dir + "/" + JOB_NAME + "/macros/";
    // A placeholder until checkIfMacroExist sets the real name.
    MACRO_FILENAME = "Test_Macro";
}

void JobCsv::_name_customer() {
    JOB_NAME = customer_job_name(JIdentNo(), SYSDATE(), run_time());
    MAIN_PATH_FILE = out_dir + "/" + JOB_NAME + "/" + JOB_NAME + ".csv";
    MACRO_PATH = out_dir + "/" + JOB_NAME + "/macros/";
}

void JobCsv::PROG_HEADER() {
    _csv_warned.clear();
    Out_main.reset();
    Out_macro.reset();
    // The order counts: the reset drops the old time, and only then may _name_job read the date.
    // The header line comes after the buffers have been emptied.
    reset_run_state();
    _name_job();
    L(MAIN_CSV, MAIN_HEADER);
}

void JobCsv::PROG_START_BAR() {
    // Here the folder name carries a time stamp, except for the ident "DEBUG", which keeps the
    // plain name. Naming is repeated for each bar but gives the same folder within a run, since
    // run_time does not change.
    if (dostek && JIdentNo() != "DEBUG") {
        _name_customer();
    } else {
        _name_job();
    }
    ++BAR_COUNTER;
    // Counts within the bar, while CUT_COUNTER runs on through the whole job and serves as the
    // line's id.
    CUT_IN_BAR_COUNTER = 0;
}

void JobCsv::PROG_START_ASSEMBLY() { CurrWorkDone = 1; }

void JobCsv::Flush_MAIN_Line() { mainPrgLine.fill(std::string()); }

std::string JobCsv::_csv_text(std::string value, const Place& where, std::string_view key) {
    bool changed = false;
    std::string field = csv_field(value, changed);
    if (!changed) return value;
    std::string warned = where();
    warned.append(": ").append(key);
    // One warning for each place and key in a run. The place is built by a call, so its text is
    // only composed for a value that really was changed.
    if (Job && _csv_warned.insert(warned).second) {
        Job->warn(warned +
                  " metni CSV satırını bozacak karakter içeriyor; \";\" yerine \",\", satır sonu "
                  "yerine boşluk yazıldı.");
    }
    return field;
}

void JobCsv::PROG_START_CUT() {
    // The operation column grows by appending, so entries of the previous cut would be carried
    // over without this.
    Flush_MAIN_Line();
    ++CUT_COUNTER;
    ++CUT_IN_BAR_COUNTER;
    const CutSource& c = cut();
    const BarSource& b = bar();
    const Texts& rec = c.record();
    if (!write_files) {
        // Only the motion: the cut's offsets, no CSV line.
        _cut_offsets();
        return;
    }

    // An angle given as text stops the run. Passing it through num would silently turn an
    // unreadable one into 0.
    auto angle = [&](std::string_view name) {
        const CutValue v = c.get(name);
        if (const double* d = std::get_if<double>(&v)) return *d;
        throw PostError("Kesim açısı " + std::string(name) + " sayı değil: '" + marks::data(std::get<std::string>(v)) + "'.");
    };
    double left_angle = 0.0;
    double right_angle = 0.0;
    // The direction decides which end counts as left, and the right angle is the supplement. With
    // CAngleLV 45 and CAngleRV 135, direction 1 gives 45 and 45, direction 0 gives 135 and 135.
    if (machineDirection == 1) {
        left_angle = angle("CAngleLV");
        right_angle = 180.0 - angle("CAngleRV");
    } else {
        left_angle = angle("CAngleRV");
        right_angle = 180.0 - angle("CAngleLV");
    }

    // Every text of the line passes through one rule (_csv_text).
    const Place bar_place = [&b] { return b.where(); };
    const Place cut_place = [&c] { return c.where(); };
    const Place job_place = [] { return std::string("İş"); };
    std::string bident;
    // The spelling "BIdentno" wins if the key exists, even with an empty text; "BIdentNo" is asked
    // only when it is missing.
    if (const std::string* v = b.find("BIdentno")) {
        bident = _csv_text(*v, bar_place, "BIdentno");
    } else {
        bident = _csv_text(b.s("BIdentNo"), bar_place, "BIdentNo");
    }
    const std::string surface = _csv_text(b.s("BSurface"), bar_place, "BSurface");
    auto cut_text = [&](std::string_view key) { return _csv_text(rec.s(key), cut_place, key); };
    const std::string barcode = cut_text("CBarCode");

    col(slot("ID_id"), num_text(CUT_COUNTER));
    col(slot("BarCounter_ksn"), num_text(BAR_COUNTER));
    // Lengths are written in tenths with leading zeros: a bar of 600 becomes 6000 and so "06000".
    // The cut length works the same way with seven digits, 1234.5 giving "0012345".
    col(slot("BarLength_ksnbar"),
        right("00000" + num_text(round_js(b.number("BLength") * SCU * 10.0)), 5));
    col(slot("CutCounter_ktn"), num_text(CUT_IN_BAR_COUNTER));
    col(slot("CutLen_ktnbar"), right("0000000" + num_text(round_js(c.CLength * SCU * 10.0)), 7));
    col(slot("AngleLeft_l"), fmt(left_angle, 6));
    col(slot("AngleRight_r"), fmt(right_angle, 6));
    col(slot("BarID_code"), bident + "_" + surface);
    col(slot("BarName_info"), surface);
    col(slot("CutWidth_width"), num_text(round_js(num(c.get("CFrameWidth")) * SCU)));
    col(slot("CutHeight_height"), num_text(round_js(num(c.get("CFrameHeight")) * SCU)));
    col(slot("TrolleyNo_trolley"), cut_text("CFrameTrolley"));
    col(slot("ShelveNo_box"), cut_text("CFrameSection"));
    col(slot("PiecePos_orientation"), cut_text("CComNo"));
    col(slot("ReinforcementCode_reinf"), "");
    col(slot("ReinforcementLen_reinfbar"), "0");
    col(slot("POZ_pos"), cut_text("CPartNo"));
    col(slot("ProductionNo_prono"), bident);
    col(slot("OfferNo_offno"), bident);
    col(slot("ManufacturerName_name"), _csv_text(job().record().s("info3"), job_place, "info3"));
    col(slot("Date"), _csv_text(SYSDATE(), job_place, "tarih"));
    col(slot("OperationOnBar_nccode"), "");
    col(slot("isfix"), "0");
    col(slot("ColorCode"), "00");
    col(slot("ColorInfo"), surface);
    col(slot("MainProfile"), bident);
    col(slot("Subcust"), _csv_text(JIdentNo(), job_place, "JIdentNo"));
    const std::string info = cut_text("CInfo");
    col(slot("PicturePath_image"), dostek ? "Z:\\TESKO_ALU\\nalepke\\" + info + ".pdf" : "");
    col(slot("Data_1"), cut_text("CDescription"));
    col(slot("Data_2"), barcode.empty() ? "0" : barcode);
    col(slot("Data_3"), info);
    col(slot("Data_4"), "");
    _cut_offsets();
}

void JobCsv::_cut_offsets() {
    // These offsets apply to all motion until the next cut: a width of 80 and a bar offset of 5
    // give -75. That is why PROG_START_CUT sets them even when no files are written.
    Y_CORR = -cut().CWidth + bar().number("BOffsetY");
    Z_CORR = num(cut().record().s("COffsetZ", "0"));
}

void JobCsv::Write_MAIN_Line() {
    // (in the room of the line buffer, which every cut's line reuses)
    std::string& line = _line;
    // L removes this mark again. The values start at slot 1, and a ";" follows each of them, the
    // last one included.
    line.assign("@@");
    for (std::size_t i = 1; i <= MAIN_COLUMN_NUMBER; ++i) {
        // Values are user data: they reach the file as they are, never as markup.
        append_escaped_markup(line, mainPrgLine[i]);
        line += ';';
    }
    L(MAIN_CSV, line);
}

void JobCsv::PROG_END_CUT() {
    // The line cannot be written earlier, since the operations of the cut add to its operation
    // column until now.
    if (write_files) Write_MAIN_Line();
}

void JobCsv::PROG_END_PROG() {
    if (!write_files) return;
    // The subprogram files, in the order they were first written.
    for (const std::string& path : written_files) {
        const auto bytes = _macro_written.find(path);
        // A listed path may have no bytes: reset_run_state empties _macro_written but leaves
        // written_files alone, so paths from an earlier run are passed over.
        if (bytes == _macro_written.end()) continue;
        // (the run's subprograms share one folder: it is made for the first)
        const std::string_view folder = std::string_view(path).substr(0, path.find_last_of('/'));
        const bool made = folder == _macro_folder_made;
        Buffer::write_bytes(path_from_utf8(path), bytes->second, made);
        if (!made) _macro_folder_made.assign(folder);
    }
    std::string replaced;
    // The CSV comes after the subprograms it refers to. If one of those fails to write, the
    // exception leaves before a new CSV is there to name it.
    Out_main.write(path_from_utf8(MAIN_PATH_FILE), encoding, CRLF, &replaced);
    _tell_replaced(MAIN_PATH_FILE, replaced);
    // Put at the front, so the list starts with the CSV although it is written last.
    written_files.insert(written_files.begin(), MAIN_PATH_FILE);
}

}  // namespace mx340_70

// ---------------------------------------------------------------- engine adapters
namespace {

using namespace mx340_70;

// Reads from a map owned elsewhere. A null map is allowed and behaves as one without keys, which
// serves jobs and cuts that have no record.
class MapTexts final : public Texts {
public:
    explicit MapTexts(const ValueMap* map) : map_(map) {}
    const std::string* find(std::string_view key) const override {
        return map_ ? map_->find(key) : nullptr;
    }

private:
    const ValueMap* map_;
};

}  // namespace

namespace mx340_70 {

// Holds references and pointers into the engine, so it must not outlive it. A job without a record
// still answers, with no texts in it.
class EngineJob final : public JobSource {
public:
    explicit EngineJob(Engine& e)
        : engine_(e),
          record_(e.job.job ? &e.job.job->raw() : nullptr),
          options_(&e.job.options),
          machine_(&e.setup.machine.params) {}
    const Texts& record() const override { return record_; }
    const Texts& options() const override { return options_; }
    const Texts& machine() const override { return machine_; }
    void warn(const std::string& text) const override { engine_.warn(text); }

private:
    Engine& engine_;
    MapTexts record_, options_, machine_;
};

namespace {

// "Bar <place>" of a bar of the job (from 1).
std::string bar_place(const JbxJob& job, const BarRec* bar) {
    // Found by address, not by content, so two bars with equal data keep different numbers. A bar
    // that is not in the list gets the number after the last.
    std::size_t b = 0;
    while (b < job.bars.size() && job.bars[b].get() != bar) ++b;
    return "Bar " + std::to_string(b + 1);
}

}  // namespace

class EngineBar final : public BarSource {
public:
    EngineBar(const JbxJob& job, const BarRec& bar) : job_(job), bar_(bar) {}
    const std::string* find(std::string_view key) const override { return bar_.raw().find(key); }
    double number(std::string_view key, double def) const override { return bar_.f(key, def); }
    std::string where() const override { return bar_place(job_, &bar_); }

private:
    const JbxJob& job_;
    const BarRec& bar_;
};

class EngineCut final : public CutSource {
public:
    EngineCut(const JbxJob& job, const CutContext& cut)
        : job_(job), cut_(cut), record_(cut.rec ? &cut.rec->raw() : nullptr) {
        // Length and width are copied once, when the cut is bound; the values asked for through
        // get come from the context at the time of the call.
        CLength = cut.CLength;
        CWidth = cut.CWidth;
    }
    CutValue get(std::string_view name) const override { return cut_.get(name); }
    const Texts& record() const override { return record_; }
    std::string where() const override {
        std::size_t c = 0;
        if (cut_.bar) {
            while (c < cut_.bar->cuts.size() && cut_.bar->cuts[c].get() != cut_.rec) ++c;
        }
        return bar_place(job_, cut_.bar) + " / Kesim " + std::to_string(c + 1);
    }

private:
    const JbxJob& job_;
    const CutContext& cut_;
    MapTexts record_;
};

class EngineWork final : public WorkSource {
public:
    explicit EngineWork(const WorkContext& w) { bind(w); }
    // Takes the fields of another operation (the buffers are kept).
    void bind(const WorkContext& w) {
        w_ = &w;
        // Copies only the plain operation fields of the context. Changes made to those in the
        // context afterwards are not seen until the next bind.
        OperationFields::operator=(w);
        // The same tool block gives the same texts: read once per block
        // (a cut's operations take turns with the machine's few tools).
        const std::shared_ptr<const ValueMap>& block = w.tool.raw.shared();
        auto read = std::find_if(axes_read_.begin(), axes_read_.end(),
                                 [&](const auto& r) { return r.first == block; });
        if (read == axes_read_.end()) read = axes_read_.insert(read, {block, w.tool.axis_limits()});
        axis_limits = read->second;
        // The engine numbers subprograms by an identity of their text.
        numbered_by_identity = true;
    }
    // Read from the context on each call, unlike the copied fields, so a step that advances after
    // bind is seen.
    int WDTActStep() const override { return w_->WDTActStep; }
    double level(std::string_view l) const override { return w_->level(l); }
    Point3 abs(std::string_view p, std::string_view l) const override { return w_->abs(p, l); }
    Point3 loc(std::string_view p, std::string_view l) const override { return w_->loc(p, l); }
    double x_correction(double scale, int direction) const override {
        return kelvio::x_correction(*w_, scale, direction);
    }
    std::string reference_code(double scale, int direction, double correction) const override {
        return kelvio::reference_code(*w_, scale, direction, correction);
    }

private:
    const WorkContext* w_ = nullptr;
    // The axis limits of each tool block met (held, so that no block of
    // another tool can take its address).
    std::vector<std::pair<std::shared_ptr<const ValueMap>, std::array<std::string, 6>>> axes_read_;
};

// The members are held through pointers so that their addresses, which source.works refers to,
// stay valid while the vector grows.
struct EngineBatch {
    std::vector<std::unique_ptr<EngineWork>> members;
    BatchSource source;
};

}  // namespace mx340_70

// ---------------------------------------------------------------- the post

MX340_70Post::MX340_70Post(std::string out_dir_, std::string sysdate_, bool dostek_,
                           text::Encoding encoding_, PostClock clock_)
    : JobCsv(std::move(out_dir_), std::move(sysdate_), dostek_, encoding_, std::move(clock_)) {}

// Defined here because the unique_ptr members need the complete adapter types to destroy them.
MX340_70Post::~MX340_70Post() = default;

void MX340_70Post::bind(Engine& e, int direction) {
    // set_bar and set_cut dereference this pointer, so bind has to be called before them.
    engine = &e;
    job_source_ = std::make_unique<mx340_70::EngineJob>(e);
    JobCsv::bind(*job_source_, direction);
}

void MX340_70Post::set_bar(BarRec& bar) {
    auto source = std::make_unique<mx340_70::EngineBar>(engine->job, bar);
    JobCsv::set_bar(*source);
    // The new source is bound before this assignment frees the old one, so Bar does not point to a
    // destroyed object in between. set_cut and begin_batch keep the same order.
    bar_source_ = std::move(source);
}

void MX340_70Post::set_cut(CutContext& cut) {
    auto source = std::make_unique<mx340_70::EngineCut>(engine->job, cut);
    JobCsv::set_cut(*source);
    cut_source_ = std::move(source);
}

void MX340_70Post::set_work(WorkContext& work) {
    // One adapter is reused for all operations, which preserves the axis limits it has already
    // read for each tool block.
    if (work_source_) {
        work_source_->bind(work);
    } else {
        work_source_ = std::make_unique<mx340_70::EngineWork>(work);
    }
    Motion::set_work(*work_source_);
}

void MX340_70Post::begin_batch(OperationBatch& batch) {
    auto source = std::make_unique<mx340_70::EngineBatch>();
    for (const auto& member : batch.works) {
        source->members.push_back(std::make_unique<mx340_70::EngineWork>(*member));
        source->source.works.push_back(source->members.back().get());
    }
    source->source.path_min_x = batch.path_min_x;
    source->source.path_max_x = batch.path_max_x;
    source->source.span_mm = batch.span_mm;
    Motion::begin_batch(source->source);
    batch_source_ = std::move(source);
}

void MX340_70Post::end_batch() {
    // Clears the pointer first, then destroys the source it pointed to.
    Motion::end_batch();
    batch_source_.reset();
}

}  // namespace kelvio
