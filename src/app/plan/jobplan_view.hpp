#pragma once
// The job plan panel on Tk: header, counters, the three add buttons, the
// expand/collapse row, the tree (ttk::treeview, style "Plan.Treeview") and the
// selection footer. The main window embeds it as its left pane and takes
// `tree` as its own plan tree.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/plan/jobplan.hpp"
#include "app/plan/planmenu_view.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

// The tree's sizes, from the small UI font's line spacing and that of the
// row font (the small font's family at the whole part of 1.2 × its size).
struct PlanMetrics {
    int base_row = 16;
    int base_icon = 16;
    int icon_size = 19;
    int row_height = 19;
};
PlanMetrics plan_metrics(int small_linespace, int row_font_linespace);
// Points of the row font for a small font of `small_points`.
int plan_row_font_points(int small_points);

class JobPlanPanel : private PlanTreePort {
public:
    struct Hooks {
        // The main window's add commands.
        std::function<void()> add_bar, add_cut, add_work;
        // Current selection, selection hub, status line.
        JobPlanHooks plan;
        // The context menu's commands and whether the plan clipboard holds
        // something; mouse button 3 on a row opens the menu.
        PlanCommands menu;
        std::function<bool()> clipboard_full;
    };

    // Builds the panel as the frame `path` (its parent must exist) for the
    // document's job. Binds on the tree: button 1 gives it the keyboard
    // focus, its selection event runs tree_select, button 3 runs tree_menu,
    // Ctrl+A runs select_all_tree_items. The frame is destroyed with the panel.
    JobPlanPanel(tk::Interp& ip, std::string path, Document& doc, Hooks hooks);
    // The same on a plan kept elsewhere (its own hooks stay; those of
    // `hooks.plan` are not used): the plan is shown on this panel's tree
    // until the panel goes.
    JobPlanPanel(tk::Interp& ip, std::string path, JobPlan& plan, Hooks hooks);
    ~JobPlanPanel() override;
    JobPlanPanel(const JobPlanPanel&) = delete;
    JobPlanPanel& operator=(const JobPlanPanel&) = delete;

    const std::string& path() const { return path_; }
    // The tree view (tree column only, extended selection).
    std::string tree;
    // Text variables of the numbers of bars, cuts and works.
    std::array<std::unique_ptr<tk::Var>, 3> counts;
    // Text variables of their captions: the noun in its form for the number
    // ("BAR", "KESİM", "İŞLEM" in Turkish).
    std::array<std::unique_ptr<tk::Var>, 3> captions;
    // The 19 pictures of the normal and the inactive set at the tree's icon size.
    std::map<std::string, tk::Image> icons;
    std::map<std::string, tk::Image> inactive_icons;
    // The tree's font (Tk font description) and sizes.
    std::string row_font;
    PlanMetrics metrics;
    // The footer's title and detail.
    std::unique_ptr<tk::Var> selection_title;
    std::unique_ptr<tk::Var> selection_text;

    // The row picture (image name) of a record.
    std::string icon_for(const PlanItem& rec) const;
    void update_counts(const JbxJob& job) { plan_.update_counts(job); }
    void show_selection(const std::string& text, int count = 1) { plan_.show_selection(text, count); }
    void expand(bool opened) { plan_.expand(opened); }

    // The main window's plan operations.
    void rebuild_tree(const PlanItem& keep = {}) { plan_.rebuild_tree(keep); }
    void rebuild_tree_after_change_in(const std::vector<std::uint64_t>& bars, const PlanItem& keep = {}) {
        plan_.rebuild_tree_after_change_in(bars, keep);
    }
    void focus_tree(const PlanItem& rec) { plan_.focus_tree(rec); }
    void refresh_labels() { plan_.refresh_labels(); }
    void tree_select() { plan_.tree_select(); }
    void select_all_tree_items() { plan_.select_all_tree_items(); }
    std::string label(const PlanItem& rec) const { return plan_.label(rec); }
    std::vector<std::string> tags(const PlanItem& rec) const { return plan_.tags(rec); }
    // The button-3 handler: opens the menu for the row at tree position
    // (x, y) at the screen position (x_root, y_root); false when no row is there.
    bool tree_menu(int x, int y, int x_root, int y_root);
    // The open context menu, or nullptr; close_menu closes it.
    PlanContextMenu* menu() const { return menu_ && !menu_->closed() ? menu_.get() : nullptr; }
    void close_menu();

    JobPlan& plan() { return plan_; }
    const JobPlan& plan() const { return plan_; }

    // Deletes every row ahead of the tree itself; the window's close and the
    // panel's end call it. Tk frees each row's picture by finding the row in
    // the picture's list of users: rows that go with their tree are freed in
    // an order that searches the rows not yet freed each time (a close took
    // time quadratic in the rows), rows deleted from the tree in an order
    // where each is found at once.
    void drop_rows();

private:
    // Re-decides the rows that give up their one line in a narrow pane.
    void fit_rows();
    int add_columns_ = 3;
    bool nav_one_line_ = true;

    // PlanTreePort
    void clear() override;
    std::string insert(const std::string& parent, const RowLook& look, bool open) override;
    void move(const std::string& row, const std::string& parent, std::size_t index) override;
    void remove(const std::vector<std::string>& rows) override;
    void relabel(const std::string& row, const RowLook& was, const RowLook& look) override;
    bool is_open(const std::string& row) override;
    void set_open(const std::string& row, bool open) override;
    std::vector<std::string> selection() override;
    void set_selection(const std::vector<std::string>& rows) override;
    std::string focus_row() override;
    void set_focus_row(const std::string& row) override;
    void see(const std::string& row) override;
    void set_counts(const std::string& bars, const std::string& cuts, const std::string& works) override;
    void set_footer(const std::string& title, const std::string& text) override;

    void start();
    void build();
    void build_style();
    std::string image_of(const RowLook& look) const;
    std::string cmd(std::function<void(const tk::Args&)> fn);
    std::string button(const std::string& path, const std::string& text, std::function<void()> fn, bool primary,
                       bool compact);

    tk::Interp& ip_;
    std::string path_;
    Hooks hooks_;
    std::unique_ptr<JobPlan> own_plan_;
    JobPlan& plan_;
    std::vector<tk::Command> cmds_;
    std::unique_ptr<PlanContextMenu> menu_;
    std::unique_ptr<PlanContextMenu> retired_menu_;
    std::string footer_, detail_;
};

}  // namespace kelvio::app
