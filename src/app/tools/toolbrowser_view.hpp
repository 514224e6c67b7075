#pragma once
// The widgets of the tool database window: header, toolbar, table, the
// selected-tool panel, footer and note band.
#include <functional>
#include <memory>
#include <string>

namespace kelvio::tk {
class Interp;
class Var;
}  // namespace kelvio::tk

namespace kelvio::app {

class ToolDatabaseDialog;

// The window's commands, run by the buttons and keys.
struct ToolBrowserCommands {
    std::function<void()> edit, copy, remove, save, close, export_share, import_share;
};

class ToolBrowserView {
public:
    // Builds the widgets inside the toplevel `window`.
    ToolBrowserView(tk::Interp& ip, std::string window, ToolDatabaseDialog& dlg, ToolBrowserCommands commands);
    ~ToolBrowserView();
    ToolBrowserView(const ToolBrowserView&) = delete;
    ToolBrowserView& operator=(const ToolBrowserView&) = delete;

    // Shows the presenter's state: title, rows, counters, type list, panel.
    void render();
    // Shows the selected tool alone.
    void render_panel();
    // Re-places the toolbar actions and the panel for the current sizes.
    void relayout();

    std::string tree() const { return w_ + ".content.list.tree"; }
    std::string search_entry() const { return w_ + ".bar.search.e"; }
    std::string type_list() const { return w_ + ".bar.kind.c"; }
    std::string clear_button() const { return w_ + ".bar.clear"; }
    std::string edit_button() const { return w_ + ".bar.actions.edit"; }
    std::string copy_button() const { return w_ + ".bar.actions.copy"; }
    std::string delete_button() const { return w_ + ".bar.actions.del"; }
    std::string save_button() const { return w_ + ".foot.save"; }
    std::string close_button() const { return w_ + ".foot.close"; }
    std::string export_button() const { return w_ + ".foot.export"; }
    std::string import_button() const { return w_ + ".foot.import"; }
    std::string state_label() const { return w_ + ".foot.state"; }
    std::string count_label() const { return w_ + ".content.list.head.count"; }
    std::string total_label() const { return w_ + ".head.counters.total.v"; }
    std::string active_label() const { return w_ + ".head.counters.active.v"; }
    std::string panel() const { return w_ + ".content.panel"; }
    std::string panel_title() const { return panel() + ".title"; }
    std::string panel_name() const { return panel() + ".name"; }
    std::string panel_badge() const { return panel() + ".badge"; }
    std::string panel_description() const { return panel() + ".desc"; }
    std::string panel_value(int i) const { return panel() + ".v" + std::to_string(i) + ".value"; }
    std::string schematic() const { return panel() + ".cv"; }
    std::string note_label() const { return w_ + ".note.l"; }
    std::string actions() const { return w_ + ".bar.actions"; }

private:
    void build(const ToolBrowserCommands& c);
    void selection_changed();
    void draw_schematic();

    tk::Interp& ip_;
    std::string w_;
    ToolDatabaseDialog& dlg_;
    std::unique_ptr<tk::Var> query_, kind_, total_, active_, state_, visible_;
    bool rendering_ = false;
    bool actions_wrapped_ = false;
    bool panel_shown_ = true;
};

}  // namespace kelvio::app
