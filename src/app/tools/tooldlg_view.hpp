#pragma once
// The Tk windows of the tool database and the one-tool editor.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tools/tooldlg.hpp"

namespace kelvio::tk {
class Interp;
class Var;
class TkScheduler;
}  // namespace kelvio::tk

namespace kelvio::app {

class ToolBrowserView;
class ToolEditorLayout;

// The one-tool editor window over `master`.
class ToolEditWindow {
public:
    // `prompter` defaults to message boxes over the editor.
    ToolEditWindow(tk::Interp& ip, const std::string& master, ToolBlock& block, std::vector<std::string> materials,
                   tk::Prompter* prompter = nullptr);
    ~ToolEditWindow();
    ToolEditWindow(const ToolEditWindow&) = delete;
    ToolEditWindow& operator=(const ToolEditWindow&) = delete;

    // Grabs input, waits until the editor closes; true when OK changed the block.
    bool run();
    bool changed() const { return editor_->changed; }

    ToolEditDialog& presenter() { return *editor_; }
    ToolEditorLayout& layout() { return *layout_; }
    const std::string& window() const { return w_; }
    // The Tcl variable of a key's field.
    tk::Var& var(const std::string& key) { return *vars_.at(key); }
    // Widget paths, for tests: the control of a key (the first one for toggles).
    std::string widget_of(const std::string& key) const;
    std::string type_button(const std::string& code) const { return type_buttons_.at(code); }
    std::string face_button(int face) const { return face_buttons_.at(face); }

    void ok();
    void cancel();

private:
    void build();
    std::string _frame(const std::string& title);
    void _row(const std::string& parent, int row, const std::string& label, const std::string& key, int width,
              int column = 0);
    void _tab_values();
    void _tab_sides();
    void _tab_tech();
    void close_window();

    tk::Interp& ip_;
    std::string master_;
    std::string w_;
    std::unique_ptr<tk::Prompter> own_prompter_;
    std::unique_ptr<tk::TkScheduler> scheduler_;
    std::unique_ptr<ToolEditDialog> editor_;
    std::map<std::string, std::unique_ptr<tk::Var>> vars_;
    std::map<std::string, std::string> widgets_;
    std::map<std::string, std::string> type_buttons_;
    std::map<int, std::string> face_buttons_;
    std::unique_ptr<ToolEditorLayout> layout_;
};

// The tool database window over `master`.
class ToolDatabaseWindow {
public:
    // Reads the tool file first (its failure passes on and no window is
    // built). `prompter` defaults to message boxes over the window; `editor`
    // defaults to the one-tool editor window.
    ToolDatabaseWindow(tk::Interp& ip, const std::string& master, const std::string& tool_path,
                       std::function<void()> on_saved = {}, Authorize authorize = {},
                       tk::Prompter* prompter = nullptr, OpenEditor editor = {});
    ~ToolDatabaseWindow();
    ToolDatabaseWindow(const ToolDatabaseWindow&) = delete;
    ToolDatabaseWindow& operator=(const ToolDatabaseWindow&) = delete;

    // Grabs input and waits until the window closes.
    void modal();
    // Kapat, Escape and the close button.
    void close();

    ToolDatabaseDialog& presenter() { return *dlg_; }
    ToolBrowserView& browser() { return *view_; }
    const std::string& window() const { return w_; }

private:
    void guarded(const std::function<void()>& fn);

    tk::Interp& ip_;
    std::string master_;
    std::string w_;
    std::unique_ptr<tk::Prompter> own_prompter_;
    tk::Prompter* prompter_ = nullptr;
    std::unique_ptr<ToolDatabaseDialog> dlg_;
    std::unique_ptr<ToolBrowserView> view_;
};

// Opens the tool database window modally and locks tool changes again
// afterwards, whatever happened (a failed read of the tool file passes on).
void open_tool_database(tk::Interp& ip, const std::string& master, const std::string& tool_path,
                        std::function<void()> on_saved, Authorize authorize);

}  // namespace kelvio::app
