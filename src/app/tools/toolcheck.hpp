#pragma once
// The tool suitability review before NC output: for every enabled operation of
// the job, the tool that NC output will use and whether the operation can be
// machined, with every tool that was tried and why it fits or not.
//
// operation_report builds the rows; the simulation window builds its
// operation list from the same rows. ToolOverview is the Tk-free presenter of
// the review window (its view is in toolcheck_view.hpp).
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kelvio/engine/preview.hpp"
#include "kelvio/machine/machine.hpp"

namespace kelvio::app {

namespace toolcheck {

struct TypeName {
    const char* code;
    const char* name;
};
// Work type code -> operation name.
inline constexpr TypeName TYPE_NAMES[] = {
    {"C", "Daire cep"},      {"D", "Delik"},         {"L", "Kanal / uzun delik"},
    {"R", "Dikdörtgen cep"}, {"M", "Serbest freze"}, {"PZ", "Barel cep"},
    {"S", "Kertme"},
};

// The TYPE_NAMES entry of a type code, else the code itself.
std::string type_name(std::string_view code);

}  // namespace toolcheck

// One enabled work as the review sees it.
struct OperationReportRow {
    BarRec* bar = nullptr;
    CutRec* cut = nullptr;
    WorkRec* work = nullptr;
    // Null when the cut's previews have no entry for the work.
    std::shared_ptr<const WorkPreview> preview;
    std::string part_label;  // "Parça <cut number>/<cuts of the bar>"
    std::string bar_label;   // "Bar <bar number>"
    std::string label;       // operation name of the work type
    // Tool size the operation needs (mm); empty for a type without a size rule.
    std::optional<double> size;
    double depth = 0.0;          // largest step depth, 0 without steps
    std::optional<Tool> chosen;  // tool of the first placed context
    bool valid = false;          // at least one context was placed
    std::vector<std::string> problems;
    // Every tool tried with its reason ("Uygun" when it fits); an empty tool
    // for a reason about the operation itself.
    std::vector<std::pair<std::optional<Tool>, std::string>> tool_details;
};

// The previews of one cut (work record id -> preview), and of several cuts by
// their cut record id.
using SharedPreviews = std::map<std::uint64_t, std::shared_ptr<const WorkPreview>>;
using CutPreviews = std::unordered_map<std::uint64_t, SharedPreviews>;

// One row per enabled work of an enabled cut of an enabled bar, in job order;
// bar and cut copies are not expanded. Bars and cuts are numbered over all
// records, disabled ones included. Nothing of the job is changed. Failures of
// the engine or the previews pass on. A cut found in `known` takes its
// previews from there instead of computing them again.
std::vector<OperationReportRow> operation_report(JbxJob& job, MachineSetup& setup,
                                                 const CutPreviews* known = nullptr);

// The previews of a cut, each held by a shared pointer, without their depth
// bodies: the review shows none, the simulation one at a time
// (preview_bands).
SharedPreviews shared_previews(JbxJob& job, MachineSetup& setup, CutRec& cut);

// The previews the rows hold, by cut and work.
CutPreviews previews_of(const std::vector<OperationReportRow>& rows);

namespace toolcheck {

// C, D: WW1; L, M, S: WW2; R, PZ: min(WW1, WW2), at most 2*WW3 when WW3 > 0.
std::optional<double> required_size(WorkRec& work);
// Face angle at which the tools are inspected: -WPAngleX on the free face 7,
// the face's frame angle on 1, 2, 6, 3, else 0.
double face_angle(WorkRec& work);
// "X<WX1> / Y<y>", y measured from the rear face on the top and bottom faces.
std::string work_xy(WorkRec& work);

}  // namespace toolcheck

// A line of one of the review's tables: its id, its cells and its colour.
struct ReviewLine {
    std::string id;
    std::vector<std::string> values;
    bool good = false;
};

// The review window without Tk.
class ToolOverview {
public:
    static constexpr const char* TITLE = "NC öncesi işlem ve takım kontrolü";
    static constexpr const char* START_DETAIL = "İşlem seçerek takım uygunluklarını ve nedenlerini görün.";

    // Computes the report (failures pass on), then shows the first row.
    ToolOverview(JbxJob& job, MachineSetup& setup);
    explicit ToolOverview(std::vector<OperationReportRow> rows);

    const std::vector<OperationReportRow>& rows() const { return rows_; }
    // The rows, given away once the window is done with them.
    std::vector<OperationReportRow> take_rows() { return std::move(rows_); }

    // The operations table, one line per row; the id is the row's index.
    std::vector<ReviewLine> operation_lines() const;
    static ReviewLine operation_line(std::size_t index, const OperationReportRow& row);
    // The footer note.
    std::string footer_note() const;

    // The row shown in the detail line and the tools table; empty before a
    // row is shown (only when there are no rows).
    std::optional<std::size_t> shown() const { return shown_; }
    const std::string& details() const { return details_; }
    const std::vector<ReviewLine>& tool_lines() const { return tool_lines_; }
    // Shows a row; an index out of range does nothing.
    void show_row(std::size_t index);

    // The answer of the window: true once "Simülasyona geç" was pressed.
    bool result() const { return result_; }
    void continue_to_simulation();
    void cancel();
    // Closes the window; the view sets it.
    std::function<void()> on_close;

private:
    void start();
    std::vector<OperationReportRow> rows_;
    std::optional<std::size_t> shown_;
    std::string details_ = START_DETAIL;
    std::vector<ReviewLine> tool_lines_;
    bool result_ = false;
};

}  // namespace kelvio::app
