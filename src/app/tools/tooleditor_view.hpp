#pragma once
// The Tk shell of the one-tool editor: header, footer, section navigation,
// scrollable pages, cards and the live preview column.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tk/scheduler.hpp"

namespace kelvio::tk {
class Interp;
}

namespace kelvio::app {

class ToolEditDialog;

// One scrollable section page.
class EditorPage {
public:
    EditorPage(tk::Interp& ip, tk::Scheduler& scheduler, const std::string& area, std::string name, std::string title);
    std::string host, viewport, body, vertical, horizontal, window, title;
    tk::Pending pending;

    // Coalesced to one fit at the next idle moment.
    void request_fit();
    void fit();
    bool vertical_shown() const { return vbar_; }

private:
    tk::Interp& ip_;
    bool vbar_ = false;
    bool hbar_ = false;
};

class ToolEditorLayout {
public:
    // Builds the shell inside the editor's toplevel `window`; `ok` and
    // `cancel` run the footer buttons.
    ToolEditorLayout(tk::Interp& ip, tk::Scheduler& scheduler, std::string window, ToolEditDialog& editor,
                     std::function<void()> ok, std::function<void()> cancel);
    ~ToolEditorLayout();
    ToolEditorLayout(const ToolEditorLayout&) = delete;
    ToolEditorLayout& operator=(const ToolEditorLayout&) = delete;

    ToolEditDialog& editor;
    std::vector<std::unique_ptr<EditorPage>> sections;
    std::vector<std::string> buttons;
    std::size_t active = 0;
    // Live preview widgets.
    std::string preview, badge, tech;
    std::map<std::string, std::string> metrics;  // key -> value label
    // The head line and the drawing canvas.
    std::string lbl, cv;

    std::string add_page(const std::string& title);
    std::string card(const std::string& parent, const std::string& title, int row = 0, int column = 0,
                     int columnspan = 1);
    void select(std::size_t index);
    void finish();
    void draw_preview();
    // Shows or hides the preview column for the main area's size.
    void relayout();
    bool preview_visible() const { return preview_shown_; }
    std::string ok_button() const { return w_ + ".foot.ok"; }
    std::string cancel_button() const { return w_ + ".foot.cancel"; }
    std::string main_area() const { return w_ + ".main"; }

private:
    void focus_follow(const std::string& widget);
    void wheel(int delta);
    void tag_tree(const std::string& widget);

    tk::Interp& ip_;
    tk::Scheduler& scheduler_;
    std::string w_;
    std::string tag_;
    std::string area_;
    bool preview_shown_ = true;
    int cards_ = 0;
};

}  // namespace kelvio::app
