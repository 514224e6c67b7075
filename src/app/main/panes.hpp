#pragma once
// What the main window's panes show for a selection, as texts and rows: the
// shown cut and its header, the field editor's position line, the info rows,
// the warning lines, the status line and the document name. No toolkit here.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/plan/jobplan.hpp"
#include "app/sections/resolution.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/engine/preview.hpp"
#include "kelvio/job/doc.hpp"

namespace kelvio::app {

// The record of a serial id in the job, or null once it is gone.
inline Record* find_record(JbxJob& job, std::uint64_t id) { return job.find(id); }
// The cut shown for a selection: a work's or group's cut, the cut itself, a
// bar's first cut, else the job's first cut (first bar that has cuts).
CutRec* shown_cut(const PlanItem& sel, JbxJob& job);
// The main 3D view's header for a cut.
std::string view_header(CutRec& cut);
inline constexpr const char* EMPTY_HEADER = "Boş iş - önce  ＋ Bar  ve  ＋ Kesim  ekleyin";
// The field editor's position text of a work (empty without centre points).
std::string edit_info_text(WorkRec& work, const WorkPreview* preview);

// One row of the info pane; a row may have value-only child rows.
struct InfoRow {
    std::string key;
    std::string value;
    std::vector<std::string> children;
};
// What the info pane needs besides the selection.
struct InfoInputs {
    const json::Json* cfg = nullptr;
    const MachineSetup* setup = nullptr;  // null without a machine
    JbxJob* job = nullptr;
    const std::map<std::uint64_t, WorkPreview>* previews = nullptr;
    ProfileSectionPtr section;   // the bar's section (bar selection)
    std::string section_source;  // where it came from
    std::string section_message; // why there is none
};
std::vector<InfoRow> info_rows(const PlanItem& sel, const InfoInputs& in);

// The info pane's rows laid out in a tree `width` px wide (tree levels
// `indent` px apart). While the widest key and the widest value fit side by
// side, each value stands beside its key (`key_width`: the key column) and a
// row's child values under it. Else the tree shows its tree column only, a
// line per key (shown apart from the values), and each value, and each
// child value, on lines of its own under its key, broken into lines that fit
// (break_into_lines). A key line keeps its row's value for the hidden value
// column.
struct InfoLine {
    int depth = 1;      // 1: a row, 2: under the last row
    bool key = false;   // `text` is a key (a text of the window), else data
    std::string text;   // shown in the tree column
    std::string value;  // the value column
};
struct InfoLayout {
    bool beside = true;
    int key_width = 0;
    std::vector<InfoLine> lines;
};
// `measure(text, key)`: a key is measured as the window shows it (in the
// chosen language), a value as it is.
InfoLayout info_layout(const std::vector<InfoRow>& rows, int width, int indent,
                       const std::function<int(std::string_view, bool)>& measure);

// One line of the warnings pane and the record a click on it selects.
struct WarningItem {
    std::string text;
    PlanItem target;
};

// The texts of the status line and of the document name.
std::string document_name(const Document& doc);
std::string status_text(const Document& doc, const std::string& last_save_message, const std::string& out);
// Where the section popup goes for a screen point.
std::pair<int, int> popup_position(double x_root, double y_root, int screen_width, int screen_height);

}  // namespace kelvio::app
