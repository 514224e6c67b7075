#pragma once
// The job plan's context menu as a Tk window: a borderless toplevel over the
// Tk-free entry model of planmenu.hpp.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/plan/planmenu.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

class ActivityShortcut;

// The borderless menu window, transient to `owner`. It starts hidden; show()
// places it, gives it the focus and the input grab. Closed by Escape, an
// invoked entry, a click outside, the loss of the application's focus, or
// close(); the window is then gone but the object stays usable (inert).
class PlanContextMenu {
public:
    PlanContextMenu(tk::Interp& ip, const std::string& owner, std::string title, std::vector<PlanAction> actions);
    ~PlanContextMenu();
    PlanContextMenu(const PlanContextMenu&) = delete;
    PlanContextMenu& operator=(const PlanContextMenu&) = delete;

    void show(int x, int y);
    void highlight(std::size_t index);
    void move(int step);
    void edge(bool last);
    void invoke(std::optional<std::size_t> index);
    void close(bool restore_focus = true);

    const std::string& path() const { return path_; }
    const std::string& title() const { return title_; }
    const std::vector<PlanAction>& actions() const { return model_.actions(); }
    std::optional<std::size_t> active() const { return model_.active(); }
    bool closed() const { return model_.closed(); }
    const std::string& previous_focus() const { return previous_focus_; }

    // Per entry the row frame and its icon, label and hint widgets.
    struct RowWidgets {
        std::string row, icon, label, hint;
    };
    const std::vector<RowWidgets>& rows() const { return rows_; }

    int icon_size = 24;
    std::map<std::string, tk::Image> icons;
    std::map<std::string, tk::Image> disabled_icons;

    // The outside rule for a pointer at the screen point; true when it closed the menu.
    bool outside(int x_root, int y_root);
    // The focus rule: closes the menu (focus not restored) when no window of
    // the application has the keyboard focus.
    void focus_rule();

private:
    void build();
    void paint();
    std::string cmd(std::function<void(const tk::Args&)> fn);

    tk::Interp& ip_;
    std::string owner_;
    std::string path_;
    std::string title_;
    PlanMenuModel model_;
    std::vector<RowWidgets> rows_;
    std::string previous_focus_;
    std::vector<tk::Command> cmds_;
    std::unique_ptr<ActivityShortcut> shortcut_;
    tk::Timer focus_check_;
    bool grab_on_map_ = false;
};

}  // namespace kelvio::app
