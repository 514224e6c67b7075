#pragma once
// The free-angle plane dialog window: a job dialog over FreeSideEditor. The
// main window opens it with modal() (or open_free_side) and writes the
// answer's fields on the operation.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/dialogs.hpp"
#include "app/dialogs/free_side.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"

namespace kelvio::app {

class FreeSideDialog : public Dialog<ValueMap> {
public:
    // For the operation `work` (or a draft; may be null) of `cut`; the
    // section comes from the host's section_for, the tools from `setup`.
    FreeSideDialog(tk::Interp& ip, const std::string& master, CutRec* cut, WorkRec* work, FreeSideHost host = {},
                   const MachineSetup* setup = nullptr);
    ~FreeSideDialog() override;

    FreeSideEditor& editor() { return *editor_; }

    // Widget paths (for the window's own tests).
    const std::string& canvas() const { return canvas_; }
    const std::string& ok_button() const { return ok_; }
    const std::string& entry(std::size_t i) const { return entries_.at(i); }
    const std::string& preset_button(std::size_t i) const { return presets_.at(i); }
    const std::string& zero_button() const { return zero_; }
    const std::string& angle_label() const { return angle_; }
    const std::string& status_label() const { return status_; }
    const std::string& notice_label() const { return notice_; }
    const std::string& hint_label() const { return hint_; }

private:
    void redraw();
    void sync_values();
    void apply();

    tk::TkScheduler scheduler_;
    std::unique_ptr<FreeSideEditor> editor_;
    std::vector<std::unique_ptr<tk::Var>> vars_;
    std::vector<std::string> entries_, presets_;
    std::string canvas_, ok_, zero_, angle_, status_, notice_, hint_;
    tk::Command destroy_cmd_;
    bool syncing_ = false;
};

// Opens the dialog modally; the definition, or nothing when it was cancelled.
std::optional<ValueMap> open_free_side(tk::Interp& ip, const std::string& master, CutRec* cut, WorkRec* work,
                                       FreeSideHost host = {}, const MachineSetup* setup = nullptr);

}  // namespace kelvio::app
