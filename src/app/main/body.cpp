// The main window's body: the plan panel on the left, the views over the
// field editor in the middle, the info and warnings panes on the right, and
// the rules that place their sashes and lay the info rows out.
#include <algorithm>
#include <string>

#include "app/fields/edits.hpp"
#include "app/fields/forms_view.hpp"
#include "app/main/layout.hpp"
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/plan/edit.hpp"
#include "app/plan/jobplan_view.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "app/views/view3d.hpp"
#include "app/views/view3d_view.hpp"
#include "app/views/views2d_view.hpp"
#include "tk/widgets.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

// ---------------------------------------------------------------- body

void MainWindow::_build_body() {
    _main_pane = ".body";
    ip_.call({"ttk::panedwindow", _main_pane, "-orient", "horizontal"});
    ip_.call({"pack", _main_pane, "-side", "top", "-fill", "both", "-expand", "1", "-padx", "6", "-pady", "6"});

    // Left: the job plan panel.
    JobPlanPanel::Hooks hooks;
    hooks.add_bar = [this] { _edits->add_bar(); };
    hooks.add_cut = [this] { _edits->add_cut(); };
    hooks.add_work = [this] { _edits->add_work(); };
    hooks.plan.current = [this] { return presenter_.sel(); };
    hooks.plan.select = [this](const PlanItem& item) { select(item, true); };
    hooks.plan.refresh_status = [this] { _update_status(); };
    hooks.menu.copy_selected = [this] { _edits->copy_selected(); };
    hooks.menu.paste_selected = [this] { _edits->paste_selected(); };
    hooks.menu.delete_ = [this] { _edits->delete_(); };
    hooks.menu.mirror_work = [this](const std::string& axis) { _edits->mirror_work(axis); };
    hooks.menu.push_work_to_opposite_face = [this] { _edits->push_work_to_opposite_face(); };
    hooks.menu.toggle_selected_active = [this] { _edits->toggle_selected_active(); };
    hooks.clipboard_full = [this] { return _edits->clipboard_full(); };
    plan = std::make_unique<JobPlanPanel>(ip_, ".body.plan", presenter_.doc(), std::move(hooks));
    tree = plan->tree;
    ip_.call({_main_pane, "add", plan->path(), "-weight", "0"});

    // Middle: views above, the field editor below.
    _mid_pane = ".body.mid";
    ip_.call({"ttk::panedwindow", _mid_pane, "-orient", "vertical"});
    ip_.call({_main_pane, "add", _mid_pane, "-weight", "1"});

    view_nb = _mid_pane + ".nb";
    ip_.call({"ttk::notebook", view_nb});
    ip_.call({_mid_pane, "add", view_nb, "-weight", "3"});

    const std::string v3 = view_nb + ".v3";
    ip_.call({"ttk::frame", v3});
    ip_.call({"frame", v3 + ".bar", "-background", theme::frame::BAR_BG});
    ip_.call({"pack", v3 + ".bar", "-side", "top", "-fill", "x"});
    ip_.call({"label", v3 + ".bar.l", "-text", "  Görünüm:", "-background", theme::frame::BAR_BG});
    ip_.call({"pack", v3 + ".bar.l", "-side", "left"});
    for (std::size_t i = 0; i < VIEW_ORDER.size(); ++i) {
        const std::string name = VIEW_ORDER[i];
        const std::string b = v3 + ".bar.v" + std::to_string(i);
        // The two blanks inside the text part the buttons: little padding besides.
        ip_.call({"button", b, "-text", name + "  (" + std::to_string(i) + ")", "-relief", "flat", "-borderwidth",
                  "0", "-highlightthickness", "0", "-padx", "2", "-background", theme::frame::BAR_BG, "-command",
                  _cmd([this, name] { _show_view(name); })});
        ip_.call({"pack", b, "-side", "left"});
    }
    ip_.call({"button", v3 + ".bar.fit", "-text", "⤢ Sığdır", "-relief", "flat", "-borderwidth", "0",
              "-highlightthickness", "0", "-padx", "4", "-background", theme::frame::BAR_BG, "-command", _cmd([this] { fit(); })});
    ip_.call({"pack", v3 + ".bar.fit", "-side", "right"});
    auto pick = [this](WorkRec* rec) {
        if (rec != nullptr) select(static_cast<Record*>(rec));
    };
    auto section = [this](double x, double y) { _show_section_popup(x, y); };
    view3d = std::make_unique<View3DCanvas>(ip_, v3 + ".view", pick, std::string(), section);
    // A selection may size the editor pane under the views: the views draw
    // their new scene once that has settled.
    view3d->draw_scenes_when_settled();
    ip_.call({"pack", view3d->path(), "-side", "top", "-fill", "both", "-expand", "1"});
    ip_.call({view_nb, "add", v3, "-text", "  3B görünüm  "});

    const std::string q = view_nb + ".quad";
    ip_.call({"ttk::frame", q});
    struct Cell {
        const char* name;
        int row, column;
    };
    quad.clear();
    for (const Cell& c : {Cell{"Ön", 0, 0}, Cell{"Üst", 0, 1}, Cell{"Sol", 1, 0}, Cell{"İzometrik", 1, 1}}) {
        const std::string path = q + ".v" + std::to_string(c.row) + std::to_string(c.column);
        auto view = std::make_unique<View3DCanvas>(ip_, path, pick, c.name, section, true,
                                                   std::vector<std::string>{"-width", "10", "-height", "10"});
        view->view().set_named_view(c.name);
        view->draw_scenes_when_settled();
        ip_.call({"grid", path, "-row", std::to_string(c.row), "-column", std::to_string(c.column), "-sticky",
                  "nsew", "-padx", "1", "-pady", "1"});
        quad.push_back(std::move(view));
    }
    for (const char* i : {"0", "1"}) {
        ip_.call({"grid", "rowconfigure", q, i, "-weight", "1", "-uniform", "r"});
        ip_.call({"grid", "columnconfigure", q, i, "-weight", "1", "-uniform", "c"});
    }
    ip_.call({view_nb, "add", q, "-text", "  4'lü görünüm  "});

    faces = std::make_unique<FacesCanvas>(ip_, view_nb + ".faces",
                                          [this](WorkRec& rec) { select(static_cast<Record*>(&rec)); });
    ip_.call({view_nb, "add", faces->path(), "-text", "  Yüz açılımı (2B)  "});

    EditPanelApp panel_app;
    panel_app.setup = [this]() -> const MachineSetup* { return presenter_.loaded_setup(); };
    panel_app.tools_for_side = [this](int face) { return _fields->tools_for_side(face); };
    panel_app.section_for = [this](BarRec& bar) { return section_for(bar); };
    _wire_panel(panel_app);
    edit = std::make_unique<EditPanel>(
        ip_, _mid_pane + ".edit",
        [this](const PanelItem& item, const std::string& key, const ChangeValue& value) {
            _fields->on_change(item, key, value);
        },
        panel_app);
    ip_.call({_mid_pane, "add", edit->path(), "-weight", "1"});

    // Right: the selected item and the warnings.
    const std::string right = ".body.right";
    ip_.call({"ttk::frame", right, "-style", "Panel.TFrame", "-width", "300"});
    ip_.call({"ttk::label", right + ".h1", "-text", "  Seçili öğe", "-style", "Head.TLabel"});
    ip_.call({"pack", right + ".h1", "-side", "top", "-fill", "x"});
    // The info rows are laid out in the tree's width (values under their
    // keys when the pane is narrow); more lines than the tree shows scroll.
    const std::string info_box = right + ".infobox";
    const std::string info_bar = right + ".infoy";
    ip_.call({"ttk::frame", info_box, "-style", "Panel.TFrame"});
    info = right + ".info";
    ip_.call({"ttk::treeview", info, "-columns", "v", "-show", "tree", "-height", "14"});
    ip_.call({"ttk::scrollbar", info_bar, "-orient", "vertical", "-command", info + " yview"});
    ip_.call({info, "column", "#0", "-width", "120"});
    ip_.call({info, "column", "v", "-width", "190"});
    ip_.call({"grid", info, "-in", info_box, "-row", "0", "-column", "0", "-sticky", "nsew"});
    ip_.call({"grid", info_bar, "-in", info_box, "-row", "0", "-column", "1", "-sticky", "ns"});
    tk::scroll_down_when_needed(ip_, info, info_bar);
    ip_.call({info, "tag", "configure", "key", "-foreground", std::string(theme::C["muted"])});
    ip_.call({"grid", "columnconfigure", info_box, "0", "-weight", "1"});
    ip_.call({"bind", info, "<Configure>", _cmd([this] {
                  if (tk::to_int(ip_.call({"winfo", "width", info})) != _info_width) _lay_out_info();
              })});
    ip_.call({"pack", info_box, "-side", "top", "-fill", "x"});
    ip_.call({"ttk::label", right + ".h2", "-text", "  Uyarılar", "-style", "Head.TLabel"});
    ip_.call({"pack", right + ".h2", "-side", "top", "-fill", "x"});
    warn = right + ".warn";
    ip_.call({"text", warn, "-height", "10", "-font", theme::UI_SMALL.spec(), "-foreground", std::string(theme::C["warn"]), "-wrap",
              "word", "-borderwidth", "0", "-highlightthickness", "1", "-highlightbackground", std::string(theme::C["border"]),
              "-highlightcolor", std::string(theme::C["border"])});
    ip_.call({"pack", warn, "-side", "top", "-fill", "both", "-expand", "1"});
    ip_.call({_main_pane, "add", right, "-weight", "0"});

    _first_layout = ip_.after(150, [this] { _place_sashes(); }, _main_pane);
    ip_.call({"bind", _main_pane, "<Configure>", _cmd([this] {
                  _layout_job = ip_.after(100, [this] { _check_layout(); }, _main_pane);
              })});
}

void MainWindow::_select_quad_tab() { ip_.call({view_nb, "select", "1"}); }

void MainWindow::_place_sashes() {
    try {
        if (!ip_.exists(_main_pane) || ip_.call({"winfo", "ismapped", _main_pane}) != "1") return;
        const int w = tk::to_int(ip_.call({"winfo", "width", _main_pane}));
        const auto pos = sash_positions(w, _middle_need());
        if (!pos) return;
        ip_.call({_main_pane, "sashpos", "1", std::to_string(pos->second)});
        ip_.call({_main_pane, "sashpos", "0", std::to_string(pos->first)});
        ip_.call({_main_pane, "sashpos", "1", std::to_string(pos->second)});
        const bool first = !_layout_ready;
        _layout_ready = true;
        // the panes take their places before the editor pane is sized in them
        if (first) ip_.call({"update", "idletasks"});
        _size_editor_panel();
        if (first) {
            // Only now has the 3D view its final size: the job opened at
            // start-up is fitted to it as a job opened later is.
            ip_.call({"update", "idletasks"});
            fit();
        }
    } catch (const tk::TclError&) {
        // The panes went, or are not laid out yet: the next layout places the
        // sashes. Toolkit errors of the sash rules are ignored.
    }
}

int MainWindow::_middle_need() {
    // The views' requested width and the sash between the two positions.
    const int a = tk::to_int(ip_.call({_main_pane, "sashpos", "0"}));
    const int b = tk::to_int(ip_.call({_main_pane, "sashpos", "1"}));
    const int sash = std::clamp(b - a - tk::to_int(ip_.call({"winfo", "width", _mid_pane})), 0, 20);
    return tk::to_int(ip_.call({"winfo", "reqwidth", view_nb})) + sash;
}

void MainWindow::_check_layout() {
    try {
        if (!ip_.exists(_main_pane) || ip_.call({"winfo", "ismapped", _main_pane}) != "1") return;
        const int w = tk::to_int(ip_.call({"winfo", "width", _main_pane}));
        const int a = tk::to_int(ip_.call({_main_pane, "sashpos", "0"}));
        const int b = tk::to_int(ip_.call({_main_pane, "sashpos", "1"}));
        if (sashes_need_placing(w, _layout_ready, a, b, _middle_need())) _place_sashes();
    } catch (const tk::TclError&) {
        // The pane went or is not laid out yet: toolkit errors of the sash
        // rules are ignored.
    }
}

void MainWindow::_size_editor_panel() {
    // A layout pass of the panel held for this sizing runs once the pane has
    // its new height, however the sizing ends.
    struct Release {
        MainWindow& w;
        ~Release() {
            if (!w.edit || !w.edit->layout_held()) return;
            try {
                w.ip_.call({"update", "idletasks"});
                w.edit->release_layout();
            } catch (...) {
                w.ip_.report(std::current_exception());
            }
        }
    } release{*this};
    try {
        if (!ip_.exists(_mid_pane)) return;
        const int h = tk::to_int(ip_.call({"winfo", "height", _mid_pane}));
        SelectionKind kind = SelectionKind::Other;
        if (presenter_.sel().cut() != nullptr) kind = SelectionKind::Cut;
        if (presenter_.sel().bar() != nullptr) kind = SelectionKind::Bar;
        int card = 0;
        if (kind != SelectionKind::Other && edit) {
            // The card's height and what the pane adds around the panel's canvas.
            ip_.call({"update", "idletasks"});
            const int pos = tk::to_int(ip_.call({_mid_pane, "sashpos", "0"}));
            const int frame = h - pos - tk::to_int(ip_.call({"winfo", "height", edit->canvas()}));
            card = tk::to_int(ip_.call({"winfo", "reqheight", edit->body()})) + std::max(0, frame);
        }
        ip_.call({_mid_pane, "sashpos", "0", std::to_string(editor_sash(h, kind, card))});
    } catch (const tk::TclError&) {
        // The pane went or is not laid out yet: toolkit errors of the sash
        // rules are ignored.
    }
}

// The info rows in the tree's width: beside their keys, or under them on
// lines that fit (info_layout), so that every value reads whole without
// scrolling sideways.
void MainWindow::_lay_out_info() {
    if (info.empty() || !ip_.exists(info)) return;
    std::string font = ip_.call({"ttk::style", "lookup", "Treeview", "-font"});
    if (font.empty()) font = "TkDefaultFont";
    const std::string indent_text = ip_.call({"ttk::style", "lookup", "Treeview", "-indent"});
    const int indent = tk::whole_number(indent_text).value_or(20);
    _info_width = tk::to_int(ip_.call({"winfo", "width", info}));
    // The columns share the tree's width inside its frame: where the first
    // row starts, else the theme's 2 px.
    int inset = 2;
    const auto shown = ip_.split_list(ip_.call({info, "children", ""}));
    if (!shown.empty()) {
        const auto box = ip_.split_list(ip_.call({info, "bbox", shown.front(), "#0"}));
        if (box.size() == 4) inset = tk::to_int(box[0]);
    }
    const int width = _info_width - 2 * inset;
    const InfoLayout layout = info_layout(_info_shown, width, indent, [&](std::string_view text, bool key) {
        return tk::to_int(ip_.call({"font", "measure", font, key ? i18n::tr(text) : i18n::plain(text)}));
    });
    ip_.call({info, "delete", ip_.call({info, "children", ""})});
    std::string row;
    // A value is shown as the presenter gave it, the marks of the data it
    // quotes (a tool's name) taken out: the value column is outside the layer.
    for (const InfoLine& line : layout.lines) {
        const std::string text = line.key || line.text.empty() ? line.text : i18n::data(line.text);
        const std::string item =
            ip_.call({info, "insert", line.depth == 1 ? "" : row, "end", "-text", text, "-values",
                      ip_.make_list({i18n::plain(line.value)}), "-open", "1", "-tags", !layout.beside && line.key ? "key" : ""});
        if (line.depth == 1) row = item;
    }
    if (layout.beside) {
        // The key column never stretches; the values fill the rest.
        ip_.call({info, "configure", "-displaycolumns", "#all"});
        ip_.call({info, "column", "#0", "-width", std::to_string(layout.key_width), "-minwidth",
                  std::to_string(layout.key_width), "-stretch", "0"});
        ip_.call({info, "column", "v", "-minwidth", "20", "-stretch", "1", "-width",
                  std::to_string(width > layout.key_width + 60 ? width - layout.key_width : 190)});
    } else {
        ip_.call({info, "configure", "-displaycolumns", ""});
        ip_.call({info, "column", "#0", "-minwidth", "20", "-stretch", "1", "-width", std::to_string(width)});
    }
}

}  // namespace kelvio::app
