#pragma once
// The Tk window of the tool-motion simulation shown before NC output.
#include <memory>
#include <optional>
#include <string>

#include "app/simulation/simulation.hpp"
#include "app/views/view3d_view.hpp"

namespace kelvio::tk {
class Interp;
class Var;
class TkScheduler;
}  // namespace kelvio::tk

namespace kelvio::app {

class SimulationDialog {
public:
    // Builds the move list and the operation rows first (their failures pass
    // on and no window is built), then the window over `master`; the start
    // follows 120 ms later.
    // `options` as for the conversion the window leads to. `report`: the
    // operation rows of the job as it is (the review's), taken instead of
    // computing them and their previews again.
    SimulationDialog(tk::Interp& ip, const std::string& master, JbxJob& job, MachineSetup& setup,
                     SectionOf section_of, MonotonicClock clock = steady_seconds(),
                     const EngineOptions& options = {},
                     std::optional<std::vector<OperationReportRow>> report = std::nullopt);
    // Destroys the window when it is still there.
    ~SimulationDialog();
    SimulationDialog(const SimulationDialog&) = delete;
    SimulationDialog& operator=(const SimulationDialog&) = delete;

    // Grabs input, waits until the window is closed and returns true only
    // after "NC ÜRET".
    bool modal();

    SimulationPlayer& presenter() { return *player_; }
    View3D& view() { return canvas_->view(); }
    const std::string& window() const { return window_; }
    // Widget paths, for tests.
    std::string title_label() const { return window_ + ".head.title"; }
    std::string detail_label() const { return window_ + ".head.detail"; }
    std::string operations_list() const { return window_ + ".body.list.tree"; }
    std::string canvas() const { return window_ + ".body.right.view"; }
    std::string view_button(int i) const { return window_ + ".body.right.bar.v" + std::to_string(i); }
    std::string position_label() const { return window_ + ".tele.pos"; }
    std::string motion_label() const { return window_ + ".tele.motion"; }
    std::string timeline() const { return window_ + ".time.scale"; }
    std::string percent_label() const { return window_ + ".time.pct"; }
    std::string progress_bar() const { return window_ + ".progress"; }
    std::string play_button() const { return window_ + ".ctl.play"; }
    std::string step_button() const { return window_ + ".ctl.step"; }
    std::string finish_button() const { return window_ + ".ctl.finish"; }
    std::string restart_button() const { return window_ + ".ctl.restart"; }
    std::string speed_scale() const { return window_ + ".time.speed"; }
    std::string speed_label() const { return window_ + ".time.speedtext"; }
    std::string nc_button() const { return window_ + ".ctl.nc"; }
    std::string cancel_button() const { return window_ + ".ctl.cancel"; }

private:
    void build(Simulation sim, std::vector<OperationReportRow> rows, SectionOf section_of, MonotonicClock clock);
    void refresh();
    void select_row(std::size_t row);
    void selection_changed();
    void close_window();

    tk::Interp& ip_;
    std::string master_;
    std::string window_;
    std::unique_ptr<tk::TkScheduler> scheduler_;
    std::unique_ptr<View3DCanvas> canvas_;
    std::unique_ptr<SimulationPlayer> player_;
    std::unique_ptr<tk::Var> title_, detail_, position_, motion_, percent_, speed_text_, timeline_, progress_,
        speed_;
    std::optional<std::string> programmatic_;  // the row the window selected itself
    SimulationUi shown_;                        // what the widgets show
    bool first_refresh_ = true;
};

// Shows the simulation modally; true when the user confirmed with "NC ÜRET".
// `report` as for the window.
bool show_simulation(tk::Interp& ip, const std::string& master, JbxJob& job, MachineSetup& setup,
                     SectionOf section_of, const EngineOptions& options = {},
                     std::optional<std::vector<OperationReportRow>> report = std::nullopt);

}  // namespace kelvio::app
