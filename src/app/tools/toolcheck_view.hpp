#pragma once
// The Tk window of the tool suitability review shown before NC output.
#include <memory>
#include <string>

#include "app/tools/toolcheck.hpp"

namespace kelvio::tk {
class Interp;
class Var;
}  // namespace kelvio::tk

namespace kelvio::app {

class ToolOverviewDialog {
public:
    // Computes the report first (its failures pass on and no window is
    // built), then builds the window over `master` with the first row shown.
    ToolOverviewDialog(tk::Interp& ip, const std::string& master, JbxJob& job, MachineSetup& setup);
    // Destroys the window when it is still there.
    ~ToolOverviewDialog();
    ToolOverviewDialog(const ToolOverviewDialog&) = delete;
    ToolOverviewDialog& operator=(const ToolOverviewDialog&) = delete;

    // Grabs input, waits until the window is closed and returns true when
    // "Simülasyona geç" closed it.
    bool modal();

    ToolOverview& presenter() { return presenter_; }
    const std::string& window() const { return window_; }
    // Widget paths, for tests.
    std::string operations_table() const { return window_ + ".body.ops.tree"; }
    std::string tools_table() const { return window_ + ".body.tools.tree"; }
    std::string detail_label() const { return window_ + ".body.detail"; }
    std::string note_label() const { return window_ + ".body.foot.note"; }
    std::string continue_button() const { return window_ + ".body.foot.go"; }
    std::string cancel_button() const { return window_ + ".body.foot.cancel"; }

private:
    void build();
    void selection_changed();
    void show_tools();

    tk::Interp& ip_;
    std::string master_;
    ToolOverview presenter_;
    std::string window_;
    std::unique_ptr<tk::Var> details_var_;
};

// Shows the review modally; true when the user goes on to the simulation.
// Then `report`, when given, receives the review's rows (the simulation that
// follows takes them instead of computing them again).
bool show_tool_overview(tk::Interp& ip, const std::string& master, JbxJob& job, MachineSetup& setup,
                        std::vector<OperationReportRow>* report = nullptr);

}  // namespace kelvio::app
