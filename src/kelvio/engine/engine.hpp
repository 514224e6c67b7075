#pragma once
// The CAM engine: turns the work records of a job into placed, tool-assigned
// operations (WorkContext), orders and numbers them, groups operations of one
// macro instance into operation batches, and drives a post-processor through
// the whole job (Engine::run).
//
// Coordinates: profile coordinates (X along the part, Y from the front face,
// Z up from the bottom) and the face-local (u, v, z) of an operation's Frame
// (u along X, v along the frame's ey, z along its outward normal n).
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "kelvio/engine/operation_fields.hpp"
#include "kelvio/geometry/geometry.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"

namespace kelvio {

class PostProcessor;
struct CutContext;
namespace engine_detail {
class KeyWriter;
}

// Point and level names of the post-processor interface; each name equals its
// own text.
namespace C {
// Points.
inline constexpr std::string_view In = "In";    // entry point of the contour
inline constexpr std::string_view Ex = "Ex";    // exit point
inline constexpr std::string_view Pos = "Pos";  // the operation centre
inline constexpr std::string_view M1 = "M1";    // start of the current segment
inline constexpr std::string_view M2 = "M2";    // end of the current segment
inline constexpr std::string_view MM = "MM";    // centre of the current arc
// Levels.
inline constexpr std::string_view Hull = "Hull";
inline constexpr std::string_view Height = "Height";
inline constexpr std::string_view StartMat = "StartMat";
inline constexpr std::string_view EndMat = "EndMat";
inline constexpr std::string_view StartStep = "StartStep";
inline constexpr std::string_view EndStep = "EndStep";
inline constexpr std::string_view Depth = "Depth";
}  // namespace C

// Engine switches. Only the conversion sets machine_direction, order and
// include_disabled; every other user takes the defaults.
struct EngineOptions {
    // 0 left to right, 1 right to left; empty: the machine's m_OptionD_PPVar0.
    std::optional<long long> machine_direction;
    // Machining order within a cut: "auto", "simu", "tool_desc", "jbx", "x".
    std::string order = "auto";
    bool sec_intrusion = true;        // extra plunge below material steps
    bool step_back_on_air = false;    // also retract after a void depth step
    bool prefer_largest_tool = true;  // largest suitable diameter first
    bool check_intrusion = true;      // check the tool's plunge reach
    bool include_disabled = false;    // run disabled bars and cuts too
};

// A value of a cut field: a number, or a text (absent keys give the empty
// text; a value whose evaluation fails other than as an expression failure
// gives its raw text).
using CutField = std::variant<double, std::string>;

// One placed instance of a work record (a work with WXMirror gives two).
// Field names follow the work object of the Nortiva post-processor interface;
// those a post reads are the OperationFields.
struct WorkContext : OperationFields {
    WorkRec* rec = nullptr;
    CutContext* cut = nullptr;
    Tool tool;        // already switched to the bar material's speeds
    Path path;        // tool-centre contour, relative to the centre
    Frame frame;
    double cy = 0.0;  // face-local centre (with cx)
    double surface_z = 0.0;  // face-local z of the material surface
    double face_z = 0.0;     // face-local z of the outermost profile point
    std::vector<DepthRow> steps;  // extra plunge already added to material steps
    double dist_pre = 5.0;
    bool x_mirrored = false;

    std::string WComment;
    double WW4 = 0.0, WW5 = 0.0;
    double WPAngleX = 0.0;
    long long WMillDir = 1;
    int WDTActStep = 0;  // current depth step
    std::vector<double> WDTD;
    std::vector<std::int64_t> WDTF;
    std::vector<std::int64_t> WDTB;
    double XofSideZ = 0.0;
    std::optional<Seg> seg;             // current contour segment
    std::optional<long long> simu_no;  // the job's simulation order number
    // The contour's part of unique_key when `path` is a contour exactly as
    // the engine made it for the shape and tool (shared by the operations of
    // that shape); empty: the key reads `path` itself.
    std::shared_ptr<const std::string> _path_key;

    // Face-local z of a level name of C. Unknown name: InvalidValue.
    double level(std::string_view level_name) const;
    // (u, v) offset of a point name of C from the centre. Unknown: InvalidValue.
    Point2 point(std::string_view point_name) const;
    Point3 loc(std::string_view point_name, std::string_view level_name) const;
    Point3 abs(std::string_view point_name, std::string_view level_name) const;
    double absX(std::string_view p, std::string_view l) const { return abs(p, l).x; }
    double absY(std::string_view p, std::string_view l) const { return abs(p, l).y; }
    double absZ(std::string_view p, std::string_view l) const { return abs(p, l).z; }
    double locX(std::string_view p, std::string_view l) const { return loc(p, l).x; }
    double locY(std::string_view p, std::string_view l) const { return loc(p, l).y; }
    double locZ(std::string_view p, std::string_view l) const { return loc(p, l).z; }
    // absX(C::Pos, any level): the centre's X, which neither the level nor
    // the frame's angle moves (as abs gives it, to the sign of a zero).
    double centre_x() const { return frame.origin.x + (cx + 0.0); }

    // Identity of the operation's subprogram: equal keys share one number.
    // Besides the shape at 4 decimals it holds everything the subprogram text
    // depends on (absolute machine Y/Z of the approach, speed, feeds,
    // cooling, tool diameter, the notch's end), and every number the text
    // writes as the text writes it (2 decimals, from the exact values), so
    // that a shared number always means a byte-identical subprogram while
    // operations whose texts agree share as their shapes say.
    // Computed on the first call: the fields it reads are fixed once the
    // context is built.
    const std::string& unique_key() const;

    // Back to the state of a context just made, its lists emptied but
    // keeping their room (the engine's run builds the next cut's operations
    // in the contexts of the cut before).
    void reset();

private:
    friend class Engine;
    void compute_key(std::string& key) const;
    // The key's part of the numbers the text writes (see unique_key).
    void write_text_numbers(engine_detail::KeyWriter& k, double y_corr, double z_corr) const;
    // A face-local point (as loc gives it) in profile coordinates: the one
    // transform of abs and of the key's numbers.
    Point3 global(double x, double y, double z) const;
    // (the text keeps its room when the context is reset)
    mutable std::string key_;
    mutable bool keyed_ = false;
    // The frame's normal for the angle it was made for: abs is called for
    // every coordinate the post writes, and the normal costs a sine and a
    // cosine (made at every call, they took some 3 % of a conversion).
    mutable double axes_theta_ = std::numeric_limits<double>::quiet_NaN();
    mutable Point3 n_{};
};

// One cut being prepared or run. Always made shared (prepare_cut), so that
// whoever follows a run can keep the cut its contexts point to.
struct CutContext : std::enable_shared_from_this<CutContext> {
    CutRec* rec = nullptr;
    BarRec* bar = nullptr;
    double CLength = 0.0;
    double CWidth = 0.0;   // the bar's BWidth
    double CHeight = 0.0;  // the bar's BHeight
    // Machining order, batch members in place; empty until prepared.
    std::vector<std::shared_ptr<WorkContext>> works;
    // The machine Y and Z corrections that the subprogram keys of the cut's
    // operations hold (they follow the bar and the cut alone), made at the
    // first key.
    mutable std::optional<std::pair<double, double>> _key_corrections;
    // What the subprogram texts of the cut's operations are written with
    // besides their own values, which their keys hold (see unique_key): the
    // job's scale, the retract after void steps, the saw's extra clearance.
    // Set by the engine that prepares the cut.
    double _text_scale = 1.0;
    bool _text_step_back = false;
    double _text_saw_extra = 0.0;

    CutContext() = default;
    CutContext(CutRec* rec_, BarRec* bar_, double length, double width, double height)
        : rec(rec_), bar(bar_), CLength(length), CWidth(width), CHeight(height) {}

    // Field lookup by name: CLength, CWidth, CHeight, and any other name that
    // begins with "C" from the cut record (see CutField). Other names, or any
    // name while rec is not set: MissingKey.
    CutField get(std::string_view name) const;
    // The same, as a number: an empty or non-numeric text is InvalidValue.
    double number(std::string_view name) const;
};

// Several operations of one macro instance run as one subprogram.
struct OperationBatch {
    std::vector<std::shared_ptr<WorkContext>> works;  // two or more, machining order
    double path_min_x = 0.0;
    double path_max_x = 0.0;
    double span_mm = 0.0;
    double scale = 1.0;

    std::string unique_key() const;
};

// A unit of a prepared cut: one operation or one batch.
struct Unit {
    std::shared_ptr<WorkContext> work;      // set for a single operation
    std::shared_ptr<OperationBatch> batch;  // set for a batch
    bool is_batch() const { return batch != nullptr; }
};

struct PreparedCut {
    std::shared_ptr<CutContext> cut;  // owns what the contexts point to
    std::vector<Unit> units;
};

// ---------------------------------------------------------------- batches
// The work keys of a placed macro are in operation_macros.hpp.
inline constexpr std::string_view MACHINE_LIMIT = "_KelvioMacroBatchX";

// A batch X window text as a number (decimal comma accepted). InvalidValue
// when not a number, not finite or negative.
double parse_limit(std::string_view value);

// The most cut copies one run writes (lines of its job list): a job beyond
// it is refused before anything is output.
inline constexpr std::int64_t MAX_CUTS_IN_RUN = 100000;

// The tool number a subprogram's file and its call are named by: the tool
// place; for a saw (places above 40) the saw unit that cuts the notch, 41 or
// 42 by the end of the part its entry X lies at and the machine direction.
int subprogram_tool(int place, double entry_x, double cut_length, int direction);
// A subprogram's name (its file without ".nc"): "L", the tool number, the
// number's last four digits.
std::string subprogram_name(int tool, long long number);
// Smallest window of the records (absent key = "0") and the machine's cap.
double effective_limit(const std::vector<WorkRec*>& works, const Machine& machine);
// The job option OScale as a number; 0 when unusable.
double scale_of(const JbxJob& job);
double scale_of_text(const std::string* oscale);
// Governing size of an operation for batch tool choice.
double required_size(WorkRec& work);
// X correction of the controller for an operation (a multiple of 0.1 mm).
double x_correction(const WorkContext& wc, double scale, int direction);
// The 5-character X field of the controller, in 0.1 mm.
std::string reference_code(const WorkContext& wc, double scale, int direction, double correction);
// A batch, or nothing and the reason why not.
std::pair<std::shared_ptr<OperationBatch>, std::string> assess(
    const std::vector<std::shared_ptr<WorkContext>>& contexts, double limit, double scale);
// Units of a cut's ordered contexts, in machining order.
std::vector<Unit> plan(const std::vector<std::shared_ptr<WorkContext>>& contexts,
                       const Machine& machine, double scale,
                       const std::set<std::string>& blocked);

// ---------------------------------------------------------------- tools
struct ToolInspection {
    std::vector<const Tool*> candidates;                      // table order
    std::vector<std::pair<const Tool*, std::string>> details;  // "Uygun" when suitable
};

class Engine {
public:
    using LogFn = std::function<void(const std::string&)>;

    // `log` gets each line with its quoted data marked; empty: lines go plain
    // to standard output.
    Engine(JbxJob& job, MachineSetup& setup, EngineOptions opts = {}, LogFn log = {});

    JbxJob& job;
    MachineSetup& setup;
    EngineOptions opts;
    LogFn log;
    std::vector<std::string> warnings;  // starts with the job's load warnings

    // ---- tool choice
    double depth_extra(const Tool& tool, WorkRec& work) const;
    void warn(const std::string& text);
    const Tool* find_tool(std::string_view reference) const;
    std::string tool_depth_reason(WorkRec& work, const Tool& tool, double depth) const;
    ToolInspection inspect_tools(WorkRec& work, double theta, double size, double depth) const;
    const Tool* pick_tool(WorkRec& work, double theta, double size, double depth,
                          std::string_view kind);
    // The same with the work's depth steps already at hand.
    ToolInspection inspect_tools(WorkRec& work, double theta, double size, double depth,
                                 const std::vector<DepthRow>& steps) const;
    const Tool* pick_tool(WorkRec& work, double theta, double size, double depth,
                          std::string_view kind, const std::vector<DepthRow>& steps);
    // The candidates as the tool choice finds them when it needs no reasons
    // (a quicker walk over the same rules); always those of inspect_tools.
    std::vector<const Tool*> _quick_candidates(WorkRec& work, double theta, double size, double depth,
                                               const std::vector<DepthRow>& steps) const;

    // ---- building, ordering, numbering
    std::vector<std::shared_ptr<WorkContext>> build_work(WorkRec& work, CutContext& cut);
    // (the contexts are taken: the ordered list holds them)
    std::vector<std::shared_ptr<WorkContext>> order_works(
        std::vector<std::shared_ptr<WorkContext>> contexts, bool batch_order = false) const;
    void assign_uid(WorkContext& wc);
    void prepare_macro_tools(CutRec& cut);
    PreparedCut prepare_cut(CutRec& cut, bool enable_batches = true);

    // ---- run
    // The machine direction of a run: the option, else m_OptionD_PPVar0
    // rounded half to even. Anything but 0 or 1 is InvalidValue.
    int direction() const;
    void run(PostProcessor& post);

    // Subprogram numbering: key -> number, in order of first appearance.
    const std::unordered_map<std::string, long long>& numbering() const { return uid_map_; }
    // Batch tool overrides: work record id -> a tool of setup.tools.
    std::unordered_map<std::uint64_t, const Tool*> batch_tools;

private:
    // The extra plunge the work and the machine set for every tool (0 when
    // off), or nothing when each tool keeps its own; a bad value: InvalidValue.
    std::optional<double> extra_rule(WorkRec& work) const;
    // What the tool rules read of the work, taken once per operation.
    struct ToolAsk {
        const std::string& type;  // the work's type code
        std::int64_t face;        // its stored face number
    };
    // The depth reason with the hole diameter read at first need (C and D).
    std::string depth_reason(WorkRec& work, const std::string& type, const Tool& tool, double depth,
                             std::optional<double>& hole) const;
    ToolInspection inspect(WorkRec& work, double theta, double size, double depth,
                           const std::vector<DepthRow>& steps, bool with_details) const;
    ToolInspection inspect(WorkRec& work, const ToolAsk& ask, double theta, double size, double depth,
                           const std::vector<DepthRow>& steps, bool with_details) const;
    const Tool* pick(WorkRec& work, const ToolAsk& ask, double theta, double size, double depth,
                     std::string_view kind, const std::vector<DepthRow>& steps);
    // The tools of the table that pass every rule but the size and the depth
    // for an operation of this kind, face and machine angle, in table order.
    // Kept per engine: those rules read the tool and these three alone.
    const std::vector<const Tool*>& prefiltered(bool notch, std::int64_t face, double angle) const;
    // build_work adding the contexts to `out`: nothing when the build fails.
    void build_into(WorkRec& work, CutContext& cut, std::vector<std::shared_ptr<WorkContext>>& out);
    // The same, failing on a maths failure of the record's numbers.
    void build_checked(WorkRec& work, CutContext& cut, std::vector<std::shared_ptr<WorkContext>>& out);
    // prepare_macro_tools with the works' disabled rules read (1 enabled).
    void prepare_macro_tools(CutRec& cut, const std::vector<char>& enabled);
    // The tool-centre contour of a work type for its sizes and a tool
    // diameter, before the work angle, with its X extent: made once per
    // engine (operations of one shape recur in every cut); a contour that
    // cannot be made fails each time it is asked for.
    struct Contour {
        Path path;
        std::pair<double, double> extent;
        std::shared_ptr<const std::string> key;  // its part of an identity key
    };
    const Contour& contour(const std::string& type, double w1, double w2, double w3, double tool_d);
    struct ContourKey {
        std::string type;
        std::uint64_t w1, w2, w3, tool_d;  // the numbers' bits
    };
    // What a build asks for, looked up without copying the type's text.
    struct ContourAsk {
        std::string_view type;
        std::uint64_t w1, w2, w3, tool_d;
    };
    struct ContourKeyHash {
        using is_transparent = void;
        std::size_t operator()(const ContourAsk& k) const noexcept;
        std::size_t operator()(const ContourKey& k) const noexcept {
            return (*this)(ContourAsk{k.type, k.w1, k.w2, k.w3, k.tool_d});
        }
    };
    struct ContourKeyEqual {
        using is_transparent = void;
        static ContourAsk ask(const ContourKey& k) { return {k.type, k.w1, k.w2, k.w3, k.tool_d}; }
        static const ContourAsk& ask(const ContourAsk& k) { return k; }
        template <class A, class B>
        bool operator()(const A& a, const B& b) const noexcept {
            const ContourAsk& x = ask(a);
            const ContourAsk& y = ask(b);
            return x.type == y.type && x.w1 == y.w1 && x.w2 == y.w2 && x.w3 == y.w3 && x.tool_d == y.tool_d;
        }
    };
    std::unordered_map<ContourKey, Contour, ContourKeyHash, ContourKeyEqual> contours_;
    // The engine whose contours a scratch engine of the batch trial uses.
    Engine* contours_of_ = nullptr;
    // The depth steps of the operation being built (room kept between builds).
    std::vector<DepthRow> steps_room_;
    long long number_for(const std::string& key);
    void walk_operation(PostProcessor& post, WorkContext& wc);
    // A context to build an operation in: a spare one reset, else a new one.
    std::shared_ptr<WorkContext> new_context();
    // Gives the contexts of a cut run before, which nobody else holds, to
    // the spares, and empties the prepared cut.
    void recycle(PreparedCut& prepared);
    std::vector<std::shared_ptr<WorkContext>> spare_contexts_;
    std::unordered_map<std::string, long long> uid_map_;
    // The builds of the batch members that the tool trial of the cut being
    // prepared found good, by record id (an address may come back as another
    // record's once the first is deleted); taken by prepare_cut.
    std::unordered_map<std::uint64_t, std::vector<std::shared_ptr<WorkContext>>> trial_built_;
    // The candidates the tool trial of the cut being prepared found for its
    // members, by record id, with what they were asked for; the members' own
    // builds take them instead of asking again.
    struct KeptCandidates {
        std::uint64_t generation;  // the record's cache generation
        double theta, size, depth;
        std::vector<const Tool*> tools;
    };
    std::unordered_map<std::uint64_t, KeptCandidates> kept_candidates_;
    // Bar material text -> material column of the tools, for this run.
    std::unordered_map<std::string, int> material_memo_;
    // The machine's extra plunge parameter as read at its first need (the
    // set-up stays as it is while an engine lives): empty until read, then
    // absent, a number, or not a number (bad).
    mutable std::optional<std::optional<double>> depth_extra_param_;
    mutable bool depth_extra_bad_ = false;
    // The machine's safety distance, read at its first need.
    mutable std::optional<double> dist_pre_;
    struct ToolPrefilter {
        bool notch;
        std::int64_t face;
        double angle;
        std::vector<const Tool*> tools;
    };
    // Tools chosen by the builds, by what was asked (see build_checked),
    // for the tool table they were chosen from.
    struct QuestionHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept;
    };
    std::unordered_map<std::string, const Tool*, QuestionHash, std::equal_to<>> pick_memo_;
    // A tool with the speeds of a material column (Tool::for_material), made
    // once per engine: every operation's context takes a copy.
    struct MaterialTool {
        const Tool* picked;
        int column;
        Tool tool;
    };
    std::deque<MaterialTool> material_tools_;
    // The tool table the two memos above were made from: they are forgotten
    // when it changes.
    const Tool* tool_table_ = nullptr;
    std::size_t tool_table_size_ = 0;
    void follow_tool_table();
    // The picked tool with the speeds of the bar's material.
    const Tool& material_tool(const Tool& picked, const BarRec* bar);
    mutable std::vector<ToolPrefilter> prefilter_;
    // The tool table the kept lists were made from.
    mutable const Tool* prefilter_table_ = nullptr;
    mutable std::size_t prefilter_size_ = 0;
};

}  // namespace kelvio
