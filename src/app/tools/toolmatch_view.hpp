#pragma once
// The Tk window of tool matching, opened by the main window's tool matching
// command.
#include <cstdint>
#include <memory>
#include <string>

#include "app/tools/toolmatch.hpp"

namespace kelvio::tk {
class Interp;
class Var;
class TkPrompter;
}  // namespace kelvio::tk

namespace kelvio::app {

class ToolMatchDialog {
public:
    // Computes the rows first (their failures pass on and no window is
    // built), then builds the window over `master`.
    ToolMatchDialog(tk::Interp& ip, const std::string& master, Document& document, MachineSetup& setup);
    // Destroys the window when it is still there.
    ~ToolMatchDialog();
    ToolMatchDialog(const ToolMatchDialog&) = delete;
    ToolMatchDialog& operator=(const ToolMatchDialog&) = delete;

    // Grabs input, waits until the window is closed and returns whether a
    // tool was assigned (the main window then rebuilds its plan tree).
    bool modal();

    ToolMatching& presenter() { return *presenter_; }
    const std::string& window() const { return window_; }
    // Widget paths, for tests.
    std::string operations_table() const { return window_ + ".ops.tree"; }
    std::string tools_table() const { return window_ + ".tools.tree"; }
    std::string summary_label() const { return window_ + ".head.bar.summary"; }
    std::string filter_box() const { return window_ + ".head.bar.only"; }
    std::string detail_label() const { return window_ + ".detail"; }
    std::string message_label() const { return window_ + ".message"; }
    std::string assign_button() const { return window_ + ".foot.assign"; }
    std::string bulk_button() const { return window_ + ".foot.bulk"; }
    std::string close_button() const { return window_ + ".foot.close"; }

private:
    void build();
    void sync();
    void operation_selected();
    void tool_selected();

    tk::Interp& ip_;
    std::string master_;
    std::string window_;
    std::unique_ptr<tk::TkPrompter> prompter_;
    std::unique_ptr<ToolMatching> presenter_;
    std::unique_ptr<tk::Var> summary_var_, detail_var_, message_var_, only_var_;
    std::uint64_t ops_seen_ = 0;
    std::uint64_t tools_seen_ = 0;
};

// Shows tool matching modally; true when the job was changed.
bool show_tool_match(tk::Interp& ip, const std::string& master, Document& document, MachineSetup& setup);

}  // namespace kelvio::app
