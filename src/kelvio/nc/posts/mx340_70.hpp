#pragma once
// The post-processor of the Dornhag MX 340/70.
//
// For one conversion it writes, under <out>/<JOB_NAME>/:
//   <JOB_NAME>.csv   the part list: a header line, then one line per cut copy;
//   macros/L<tool><nnnn>.nc   one G-code subprogram per distinct operation or
//                    operation batch, called by name from the CSV lines.
// Both are cp1254 text with CR LF line ends.
//
// The post is built from three layers of operations over one state:
//   JobCsv  - job, bar and cut steps and the CSV;
//   Motion  - the operation motion steps;
//   Macro   - subprogram files, coolant and the steps that write nothing.
// The post reads the job, bar, cut and operation through small source
// interfaces; the engine's contexts are adapted to them
// (mx340_70_engine.cpp), and tests can drive the post with sources of their
// own. Each stage has a file of its own: mx340_70_state.cpp (the run state),
// _subprograms.cpp, _motion.cpp, _csv.cpp and _engine.cpp.
#include <array>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "kelvio/engine/operation_fields.hpp"
#include "kelvio/geometry/geometry.hpp"
#include "kelvio/nc/output.hpp"
#include "kelvio/engine/post.hpp"

namespace kelvio {

// A wall-clock reading in local time. weekday: 0 Monday ... 6 Sunday.
struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int weekday = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
using PostClock = std::function<LocalTime()>;
// The computer's local time now.
LocalTime local_now();

namespace mx340_70 {

inline constexpr int MAIN_CSV = 1;   // buffer selector: the CSV
inline constexpr int MACRO_PRG = 2;  // buffer selector: the subprogram
inline constexpr std::size_t MAIN_COLUMN_NUMBER = 31;
inline constexpr std::array<std::string_view, 32> MAIN_COLUMNS = {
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
extern const std::array<std::string_view, 7> TR_DAYS;
// The CSV header line.
extern const std::string_view MAIN_HEADER;

// ---------------------------------------------------------------- numbers
// A value as a plain decimal number; anything that is no number gives 0.
double num(std::string_view text);
inline double num(const std::string& text) { return num(std::string_view(text)); }
inline double num(const char* text) { return num(std::string_view(text)); }
inline double num(double value) { return value; }
double num(const std::variant<double, std::string>& value);
// floor(x + 0.5 + 1e-9) (halves go up). Non-finite: MathError.
long long round_js(double x);
// The next tenth up, with a 1e-7 tolerance.
double ceil10(double x);
// Last / first n characters (code points); empty for n <= 0.
std::string right(std::string_view s, long long n);
std::string left(std::string_view s, long long n);
// Whole value: its integer digits; else the shortest round-trip text.
std::string js_str(double value);
std::string js_str(long long value);

// ---------------------------------------------------------------- names
// The folder name of a job (ordinary naming rule): the ident, or the date
// text with every non-word character turned into "_"; then only ASCII
// letters, digits, underscores and white space kept, white space turned into
// "_", the last 25 characters.
std::string job_name(std::string_view ident, std::string_view date_text);
// Customer mode: time stamp (ddmm of the date text + HHMMSS) + "_" + ident.
std::string customer_job_name(std::string_view ident, std::string_view date_text,
                              const LocalTime& now);
// The default date text: weekday, blank, dd.mm.yyyy.
std::string date_text(const LocalTime& now);

// A text as a field of a job CSV line: the field separator ";" becomes ","
// and every line separator (CR LF as one) a blank, so that no value moves a
// column or splits the line. `changed` tells whether anything was replaced.
std::string csv_field(std::string_view value, bool& changed);

// ---------------------------------------------------------------- sources
// The texts of one record (job record, job options, machine parameters, cut
// record).
class Texts {
public:
    virtual ~Texts() = default;
    // The key's text, or nullptr when the key is absent.
    virtual const std::string* find(std::string_view key) const = 0;
    std::string s(std::string_view key, std::string_view def = {}) const;
    bool has(std::string_view key) const { return find(key) != nullptr; }
};

class JobSource {
public:
    virtual ~JobSource() = default;
    virtual const Texts& record() const = 0;   // JIdentNo, info3
    virtual const Texts& options() const = 0;  // OScale, OSawSecSurf
    virtual const Texts& machine() const = 0;  // machine parameters
    // A warning of the run (the engine's warnings in a conversion).
    virtual void warn(const std::string& text) const { (void)text; }
};

class BarSource : public Texts {
public:
    // The bar's own number of the key (default when absent or not computable).
    virtual double number(std::string_view key, double def = 0.0) const = 0;
    // The bar in messages: "Bar <place in the job>".
    virtual std::string where() const { return "Bar"; }
};

using CutValue = std::variant<double, std::string>;

class CutSource {
public:
    virtual ~CutSource() = default;
    double CLength = 0.0;
    double CWidth = 0.0;
    // A cut field as the cut context gives it: a number, or a text (empty for
    // an absent key).
    virtual CutValue get(std::string_view name) const = 0;
    virtual const Texts& record() const = 0;
    // The cut in messages: "Bar <place> / Kesim <place in the bar>".
    virtual std::string where() const { return "Kesim"; }
};

// One operation. The fields are fixed while it is output; the step, the
// current segment and the positions are read live.
class WorkSource : public OperationFields {
public:
    virtual ~WorkSource() = default;

    // ToolAxisDefinition_01, ToolAxisComment_01, ... _03 of the tool.
    std::array<std::string, 6> axis_limits;
    // True when WUniqueID names the subprogram's text: within one run, two
    // operations of one number always give the same bytes (the engine numbers
    // by such an identity). The post then composes each number's text once.
    bool numbered_by_identity = false;

    virtual int WDTActStep() const = 0;
    // Face-local z of a level name.
    virtual double level(std::string_view level) const = 0;
    virtual Point3 abs(std::string_view point, std::string_view level) const = 0;
    virtual Point3 loc(std::string_view point, std::string_view level) const = 0;
    // The controller's X correction and 5-character X reference.
    virtual double x_correction(double scale, int direction) const = 0;
    virtual std::string reference_code(double scale, int direction, double correction) const = 0;

    double absX(std::string_view p, std::string_view l) const { return abs(p, l).x; }
    double absY(std::string_view p, std::string_view l) const { return abs(p, l).y; }
    double absZ(std::string_view p, std::string_view l) const { return abs(p, l).z; }
    double locX(std::string_view p, std::string_view l) const { return loc(p, l).x; }
    double locY(std::string_view p, std::string_view l) const { return loc(p, l).y; }
    double locZ(std::string_view p, std::string_view l) const { return loc(p, l).z; }
};

struct BatchSource {
    std::vector<const WorkSource*> works;  // members in machining order
    double path_min_x = 0.0;
    double path_max_x = 0.0;
    double span_mm = 0.0;
};

// ---------------------------------------------------------------- motion
// What one motion line of a subprogram does.
enum class Stroke {
    Approach,     // the head's approach, a batch member's transfer
    Surface,      // rapid down to the approach height or to a step's start
    Plunge,       // feed down to the step depth
    VoidStep,     // rapid down through a void step
    Line,         // feed along a straight segment, the saw's cut
    Arc,          // feed along an arc (the engine's current segment)
    Retract,      // rapid up between steps, the saw's way back
    Clearance,    // rapid up to the clearance level
    BackToStart,  // rapid back to the entry at the clearance level
    BatchReturn,  // rapid back to the first member of a batch
};
// The tool after one motion line, as the machine runs the written values, in
// profile coordinates.
struct ToolMove {
    Stroke stroke = Stroke::Approach;
    bool rapid = true;
    Point3 end{};
};
using ToolMoveFn = std::function<void(const ToolMove&)>;

// ---------------------------------------------------------------- state
// Everything the post keeps across the engine's calls.
class State : public PostProcessor {
public:
    State(std::string out_dir, std::string sysdate, bool dostek, text::Encoding encoding,
          PostClock clock);

    std::string out_dir;
    std::string sysdate;
    bool dostek;
    text::Encoding encoding;
    PostClock clock;
    // The clock as the run reads it: once, at the first question after
    // PROG_HEADER, so that every name and date of one run comes from one
    // moment (a run that crosses a second, or midnight, stays one job).
    LocalTime run_time() const;
    Buffer Out_main;
    Buffer Out_macro;
    // The bytes of every subprogram file written in this run, by path: a
    // subprogram that comes back with the same bytes is not written again.
    std::unordered_map<std::string, std::string> _macro_written;
    // The same subprograms of _macro_written whose path lies below
    // `_written_below`, marked by their tool and number (tool * 10000 +
    // number); `_macro_key` is the current subprogram's (-1: none, or a tool
    // beyond two digits).
    std::vector<bool> _written_marks;
    std::string _written_below;
    long long _macro_key = -1;
    // The folder of the subprogram files this run made (empty before the first).
    std::string _macro_folder_made;
    // The subprogram files listed in written_files.
    std::set<std::string> _macro_listed;
    // The current subprogram's file path (made again for each use).
    std::string _macro_path;
    const BatchSource* _batch = nullptr;
    int _batch_index = 0;
    double _batch_x_base = 0.0;
    // The machine X of the current subprogram's X0, in mm (spindles and plain
    // heads: the X reference of its CSV entry).
    double _macro_x0 = 0.0;
    // True when the subprogram buffer has lines since it was last emptied.
    bool _macro_open = false;
    // False while the current subprogram's lines are not composed: its
    // operation is numbered by identity and its file was already written in
    // this run (see WorkSource::numbered_by_identity).
    bool _macro_text = true;
    mutable std::optional<LocalTime> _run_time;
    // True: such a subprogram is composed again and compared with its file,
    // which is replaced when the bytes differ (a check of the numbering).
    bool check_repeats = false;

    // Bound objects.
    const JobSource* Job = nullptr;
    int machineDirection = 0;
    double SCU = 1.0;
    const BarSource* Bar = nullptr;
    const CutSource* Cut = nullptr;
    const WorkSource* Work = nullptr;

    // Run state (set by PROG_HEADER).
    std::string G2_MAP = "2", G3_MAP = "3";
    double Y_SIGN = -1.0;
    double Y_CORR = 0.0;
    double Z_CORR = 0.0;
    double X_CORR_MACRO = 0.0;
    double X_LAST = 0.0, Y_LAST = 0.0, Z_LAST = 0.0;
    double LAST_LOCAL_DEPTH = -9999.0;
    int CUR_STEP = 0;
    std::int64_t CUR_MAT = 0;
    double CUR_WAIT = 0.0;
    int MAX_STEP = 0;
    long long BAR_COUNTER = 0;
    long long CUT_IN_BAR_COUNTER = 0;
    long long MACRO_ID = 0;
    int Change_Side = 0;
    int CurrWorkDone = 1;
    std::string sCoolingOn = "M8", sCoolingOff = "M9";
    long long sawMacroID = 0;
    double dTurnYCorr = 0.0, dTurnZCorr = 0.0;
    int toolNoForNotch = -999;
    std::string setToolMcode;
    std::array<std::string, 33> mainPrgLine;
    std::string MAIN_PATH_FILE;
    std::string MACRO_PATH;
    std::string MACRO_FILENAME = "Test_Macro";
    std::string _line;  // the line being composed

    // Called after every motion line with the tool's new position (the
    // simulation follows the machine through it).
    ToolMoveFn on_move;
    // False: nothing is written to disk and no CSV line is made; the motion
    // runs as in a conversion.
    bool write_files = true;

    // A line into the CSV buffer (MAIN_CSV) or the subprogram buffer.
    void L(int buffer, std::string_view line);
    // L of the line made of `pieces`: texts as they are, numbers through
    // fmt. Nothing is composed where the line would not be kept.
    template <class... Pieces>
    void line(int buffer, const Pieces&... pieces) {
        if (buffer != MAIN_CSV && !(write_files && _macro_text)) {
            _macro_open = true;
            return;
        }
        _line.clear();
        (append_piece(_line, pieces), ...);
        L(buffer, _line);
    }
    void A(int buffer, std::string_view line);
    // The slot of the current CSV line of an internal column name.
    void col(std::string_view name, std::string value);
    // The same by the column's slot (1 for the first column).
    void col(std::size_t slot, std::string value);
    const std::string& colget(std::string_view name) const;

    std::string SYSDATE() const;
    std::string JIdentNo() const;

protected:
    static void append_piece(std::string& out, std::string_view text) { out += text; }
    static void append_piece(std::string& out, double value) { append_fmt(out, value); }
    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    static void append_piece(std::string& out, I value) {
        append_fmt(out, static_cast<double>(value));
    }
    void reset_run_state();
    // A warning of the run naming the characters that the file at `path`
    // holds as "?" (nothing when none).
    void _tell_replaced(const std::string& path, const std::string& replaced) const;
    double xf() const { return machineDirection == 0 ? -1.0 : 1.0; }
    const WorkSource& work() const;
    const CutSource& cut() const;
    const BarSource& bar() const;
    const JobSource& job() const;
    // Absolute machine Y and Z of a point and level of the current operation.
    double mach_y(const Point3& p) const { return (p.y + Y_CORR) * Y_SIGN * SCU; }
    double mach_z(const Point3& p) const { return (p.z + Z_CORR) * SCU; }
};

// Subprogram files, coolant and the machine steps that write nothing.
class Macro : public State {
public:
    using State::State;

    void checkIfMacroExist();
    // Whether the current subprogram's file was written in this run.
    bool _written_in_run();
    void _flush_macro();
    // MACRO_PATH + MACRO_FILENAME + ".nc".
    const std::string& macro_file_path();
    void cooling_On();
    void cooling_Off();

    void PROG_CYCLE_PRE() {}
    void PROG_CYCLE_DRILLING() {}
    void PROG_CYCLE_CIRCLEPOCKET() {}
    void PROG_CYCLE_CSINK() {}
    void PROG_CYCLE_SLOT() {}
    void PROG_CYCLE_LINE() {}
    void PROG_CYCLE_RECTANGLE() {}
    void PROG_CYCLE_TAPPING() {}
    void PROG_CYCLE_POST() {}
    void PROG_TOOLCHANGE() {}
    void PROG_M0() {}
    void PROG_SIDECHANGE() {}
    void PROG_COLLISION() {}
    void PROG_CLAMPCHANGE() {}
};

// The operation motion steps.
class Motion : public Macro {
public:
    using Macro::Macro;
    using PostProcessor::begin_batch;
    using PostProcessor::set_work;

    void set_work(const WorkSource& work);
    void begin_batch(const BatchSource& batch);
    void batch_member(int index) override;
    void end_batch() override;

    void PROG_G00_XY() override;
    void PROG_G00_Z() override;
    void PROG_G01_Z() override;
    void PROG_G01_XY() override;
    void PROG_G02_XY() override;
    void PROG_G03_XY() override;
    void PROG_CYCLE_SAWING() override;
    void PROG_G01_Z_BACK() override;
    void PROG_G00_Z_BACK() override;

    void _check_tool_limits() const;
    // The Y and Z limits that a tool's axis texts set, read once for each
    // set of texts met (a cut's operations take turns with a few tools).
    struct AxisLimits {
        std::array<std::string, 4> texts;  // axis_limits[2] ... [5]
        double y_min = 0.0, y_max = 0.0, z_min = 0.0, z_max = 0.0;
    };
    const AxisLimits& _axis_limits(const WorkSource& work) const;
    void calcTurnXYZCorr();
    double calc_A() const;
    double _saw_approach_y(bool right_end) const;
    void _batch_move(const WorkSource& destination, std::string_view label, Stroke stroke);

protected:
    void _arc(bool clockwise);
    void _set_last(const Point3& p, bool x, bool y, bool z);
    // dX, dY, dZ from the last position to p.
    Point3 _rel(const Point3& p) const;
    bool _below(std::string_view point, std::string_view level) const;
    bool _last_step() const;
    bool _batch_follower() const { return _batch != nullptr && _batch_index > 0; }
    // Whether the moves of the current operation reach anything: the lines
    // of its subprogram, or whoever follows the tool (on_move). A subprogram
    // that is not composed again (see _macro_text) keeps neither, and the
    // next subprogram starts from its own head: its moves are not worked out.
    bool _moves_kept() const { return (write_files && _macro_text) || static_cast<bool>(on_move); }
    void _head();
    // After a motion line: the values it wrote (machine units; absolute or
    // relative) move the tool; on_move hears of it.
    void _went(Stroke stroke, bool rapid, bool absolute, std::optional<double> X,
               std::optional<double> Y, std::optional<double> Z);
    // The profile X of the subprogram's X0 (the X reference of its CSV entry).
    double _x_origin = 0.0;
    // Where the tool is, in profile coordinates, as the written values put it.
    Point3 _tool{};
    mutable std::vector<AxisLimits> _limits_read;  // see _axis_limits
};

// Job, bar and cut steps and the CSV.
class JobCsv : public Motion {
public:
    using Motion::Motion;
    using PostProcessor::bind;
    using PostProcessor::set_bar;
    using PostProcessor::set_cut;

    void bind(const JobSource& job, int machine_direction);
    void set_bar(const BarSource& bar);
    void set_cut(const CutSource& cut);

    void PROG_HEADER() override;
    void PROG_START_JOB() override {}
    void PROG_START_BAR() override;
    void PROG_START_ASSEMBLY() override;
    void PROG_START_CUT() override;
    void PROG_END_CUT() override;
    void PROG_END_ASSEMBLY() override {}
    void PROG_END_BAR() override {}
    void PROG_END_JOB() override {}
    void PROG_END_PROG() override;
    void PROG_PROFILESHIFT() {}

    void Write_MAIN_Line();
    void Flush_MAIN_Line();

protected:
    // A text of the job, a bar or a cut as it goes into a CSV field
    // (csv_field); a value that had to change is named once per run by a
    // warning: where it comes from and its key. The place is only made for
    // such a warning (a bar or a cut is named by its place in the job, which
    // is searched for).
    using Place = std::function<std::string()>;
    std::string _csv_text(std::string value, const Place& where, std::string_view key);
    std::set<std::string> _csv_warned;
    void _name_job();
    // Y_CORR and Z_CORR of the current cut.
    void _cut_offsets();
    void _name_customer();
};

class EngineJob;
class EngineBar;
class EngineCut;
class EngineWork;
struct EngineBatch;

}  // namespace mx340_70

class MX340_70Post final : public mx340_70::JobCsv {
public:
    explicit MX340_70Post(std::string out_dir, std::string sysdate = {}, bool dostek = false,
                          text::Encoding encoding = text::Encoding::Cp1254,
                          PostClock clock = local_now);
    ~MX340_70Post() override;

    std::string name() const override { return "Kelvio MX 340/70"; }
    bool supports_operation_batches() const override { return true; }

    // The engine's calls: its job, bar, cut and operations are read through
    // sources that adapt them.
    void bind(Engine& engine, int direction) override;
    void set_bar(BarRec& bar) override;
    void set_cut(CutContext& cut) override;
    void set_work(WorkContext& work) override;
    void begin_batch(OperationBatch& batch) override;
    void end_batch() override;

    // Driving the post with sources of another kind.
    using JobCsv::bind;
    using JobCsv::set_bar;
    using JobCsv::set_cut;
    using Motion::begin_batch;
    using Motion::set_work;

    Engine* engine = nullptr;

private:
    std::unique_ptr<mx340_70::EngineJob> job_source_;
    std::unique_ptr<mx340_70::EngineBar> bar_source_;
    std::unique_ptr<mx340_70::EngineCut> cut_source_;
    std::unique_ptr<mx340_70::EngineWork> work_source_;
    std::unique_ptr<mx340_70::EngineBatch> batch_source_;
};

}  // namespace kelvio
