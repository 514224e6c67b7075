/*
 * Builds the Tk window around a DepthTableEditor and carries events one way and drawings the
 * other. Widget commands and variable writes call the editor, which answers through hooks that
 * rebuild the row widgets, replay the band drawing or scroll the list. The canvas has to exist
 * before the editor is made, because the editor draws in its constructor, while the row widgets
 * can be built only afterwards, from the editor's rows. Rows are addressed by the editor's keys,
 * since positions shift when a row is deleted. Destroying the window, by whatever route, ends in
 * the editor's closed.
 */
#include "app/dialogs/depthdlg_view.hpp"

#include <cmath>

#include "app/shell/theme.hpp"
#include "tk/window.hpp"
#include "kelvio/base/textnum.hpp"
#include "tk/drawlist.hpp"

namespace kelvio::app {

namespace {

// Gives nullopt for an answer that is not an integer, which lets each caller choose its own
// fallback.
std::optional<int> int_of(const std::string& s) {
    auto v = text::parse_integer(text::strip(s));
    if (!v) return std::nullopt;
    return static_cast<int>(*v);
}

// Either all four numbers or nothing: a position without a size could not place the dialog. A Tcl
// error, for instance from a window that goes away between the questions, also counts as unknown.
std::optional<depthdlg::Rect> master_rect(tk::Interp& ip, const std::string& master) {
    try {
        if (!ip.exists(master)) return std::nullopt;
        auto x = int_of(ip.call_raw({"winfo", "rootx", master}));
        auto y = int_of(ip.call_raw({"winfo", "rooty", master}));
        auto w = int_of(ip.call_raw({"winfo", "width", master}));
        auto h = int_of(ip.call_raw({"winfo", "height", master}));
        if (!x || !y || !w || !h) return std::nullopt;
        return depthdlg::Rect{*x, *y, *w, *h};
    } catch (const tk::TclError&) {
        return std::nullopt;
    }
}

std::string initial_geometry(tk::Interp& ip, const std::string& master) {
    // With this fallback the dialog gets its full height, as min(600, 768 - 140) is 600.
    int screen_h = 768;
    try {
        if (auto h = int_of(ip.call_raw({"winfo", "screenheight", "."}))) screen_h = *h;
    } catch (const tk::TclError&) {
        // No screen to ask: the height of the smallest screen stands.
    }
    return depthdlg::geometry(master_rect(ip, master), screen_h);
}

// The header and the rows lie in separate frames, whose grids know nothing of each other. The same
// minimum widths in both keep the titles above their columns, so a wider cell needs a wider entry
// here.
constexpr int COLUMN_MIN[6] = {34, 110, 76, 76, 90, 44};

void grid_columns(tk::Interp& ip, const std::string& frame) {
    for (int c = 0; c < 6; ++c)
        ip.call({"grid", "columnconfigure", frame, std::to_string(c), "-minsize", std::to_string(COLUMN_MIN[c])});
}

}  // namespace

DepthTableDialog::DepthTableDialog(tk::Interp& ip, const std::string& master, WorkRec& work,
                                   std::vector<WallInterval> intervals, DepthTableEditor::PreviewFn on_preview)
    : Dialog(ip, master, depthdlg::TITLE, initial_geometry(ip, master.empty() ? "." : master)),
      prompter_(ip, window()),
      scheduler_(ip, window()) {
    const std::string& w = window();
    ip.call({"wm", "minsize", w, "480", "360"});
    const std::string panel(theme::C["panel"]);
    const std::string muted(theme::C["muted"]);

    // Button bar and tool row, bottom up.
    const std::string bar = child_path(w, "bar");
    ip.call({"ttk::frame", bar, "-padding", "10 4 10 10"});
    // The packer hands out space in packing order. The two bottom rows are packed before the list,
    // so a low window shortens the list and not the buttons.
    ip.call({"pack", bar, "-side", "bottom", "-fill", "x"});
    cancel_ = bar + ".cancel";
    ok_ = bar + ".ok";
    remove_ = bar + ".remove";
    ip.call({"ttk::button", cancel_, "-text", depthdlg::CANCEL, "-command", command([this] { close(); })});
    // Packed first on the right, so it takes the outer edge and the OK button comes to its left.
    ip.call({"pack", cancel_, "-side", "right"});
    ip.call({"ttk::button", ok_, "-text", depthdlg::OK, "-style", "Accent.TButton", "-command",
             command([this] { confirm(); })});
    ip.call({"pack", ok_, "-side", "right", "-padx", "0 6"});
    ip.call({"ttk::button", remove_, "-text", depthdlg::REMOVE, "-command", command([this] { remove_table(); })});
    ip.call({"pack", remove_, "-side", "left"});

    const std::string tools = child_path(w, "tools");
    ip.call({"ttk::frame", tools, "-padding", "10 8 10 0"});
    ip.call({"pack", tools, "-side", "bottom", "-fill", "x"});
    add_ = tools + ".add";
    auto_ = tools + ".auto";
    // editor_ is still null here. The command reads it when the button is pressed, not when the
    // button is made.
    ip.call({"ttk::button", add_, "-text", depthdlg::ADD, "-command", command([this] { editor_->add_row(); })});
    ip.call({"pack", add_, "-side", "left"});
    ip.call({"ttk::button", auto_, "-text", depthdlg::AUTO, "-command", command([this] { editor_->auto_fill(); })});
    ip.call({"pack", auto_, "-side", "left", "-padx", "6 0"});
    ip.call({"ttk::separator", child_path(w, "sep"), "-orient", "horizontal"});
    ip.call({"pack", child_path(w, "sep"), "-side", "bottom", "-fill", "x"});

    // Texts from the top.
    const std::string head = child_path(w, "head");
    ip.call({"ttk::label", head, "-text", depthdlg::HEADING, "-font", theme::UI_BOLD.spec()});
    ip.call({"pack", head, "-side", "top", "-anchor", "w", "-padx", "10", "-pady", "10 0"});
    const std::string note = child_path(w, "note");
    ip.call({"ttk::label", note, "-text", depthdlg::NOTE, "-foreground", muted, "-justify", "left"});
    ip.call({"pack", note, "-side", "top", "-anchor", "w", "-fill", "x", "-padx", "10"});
    tk::wrap_at_given_width(ip, note);

    // The band drawing.
    canvas_ = child_path(w, "bands");
    // Created now because the editor draws on it while it is constructed, but packed further down
    // so that the walls text comes above it.
    ip.call({"canvas", canvas_, "-height", std::to_string(depthdlg::BANDS_HEIGHT), "-background", theme::depth::CANVAS_BG,
             "-highlightthickness", "0"});

    // The grid: header and the scrolling rows.
    const std::string area = child_path(w, "area");
    ip.call({"ttk::frame", area, "-style", "Panel.TFrame"});
    const std::string header = area + ".header";
    ip.call({"ttk::frame", header, "-style", "Panel.TFrame"});
    ip.call({"pack", header, "-side", "top", "-fill", "x"});
    const char* titles[6] = {"#", "Derinlik", "Malzeme", "Geri çek", "Bekle (ms)", ""};
    for (int c = 0; c < 6; ++c) {
        const std::string l = header + ".h" + std::to_string(c);
        ip.call({"ttk::label", l, "-text", titles[c], "-style", "Panel.TLabel", "-font", theme::UI_BOLD.spec()});
        ip.call({"grid", l, "-row", "0", "-column", std::to_string(c), "-sticky", "w", "-padx", "4", "-pady", "2"});
    }
    grid_columns(ip, header);
    list_ = area + ".list";
    const std::string sb = area + ".sb";
    ip.call({"canvas", list_, "-background", panel, "-highlightthickness", "0", "-yscrollcommand", sb + " set"});
    ip.call({"ttk::scrollbar", sb, "-orient", "vertical", "-command", list_ + " yview"});
    ip.call({"pack", sb, "-side", "right", "-fill", "y"});
    ip.call({"pack", list_, "-side", "left", "-fill", "both", "-expand", "1"});
    inner_ = list_ + ".rows";
    ip.call({"ttk::frame", inner_, "-style", "Panel.TFrame"});
    grid_columns(ip, inner_);
    // The rows are a frame embedded in a canvas, as a Tk frame cannot scroll by itself. The item's
    // id is needed later to set its width.
    const std::string win_item = ip.call({list_, "create", "window", "0", "0", "-anchor", "nw", "-window", inner_});
    // When rows come or go the frame changes size, and the scrollable region has to follow it.
    ip.call({"bind", inner_, "<Configure>", command([this] {
                 tk::Interp& i = interp();
                 i.call({list_, "configure", "-scrollregion", i.call({list_, "bbox", "all"})});
             })});
    // An embedded frame keeps its own requested width, so it is given the canvas's new one, which
    // Tk puts in place of %w.
    ip.call({"bind", list_, "<Configure>",
             ip.window_command(w, tk::callback([this, win_item](const tk::Args& a) {
                                   if (!a.empty()) interp().call({list_, "itemconfigure", win_item, "-width", a[0]});
                               })) +
                 " %w"});

    // Rows and wheel commands live as long as the window, not as a row.
    delete_cmd_ = ip.window_command(w, tk::callback([this](const tk::Args& a) {
        if (a.empty()) return;
        if (auto k = text::parse_integer(a[0])) editor_->delete_row(static_cast<std::uint64_t>(*k));
    }));
    // Takes either the words from the button 4 and 5 bindings, which X11 uses for the wheel, or
    // the delta from %D. The words scroll two units, the same as one notch of 120.
    wheel_cmd_ = ip.window_command(w, tk::callback([this](const tk::Args& a) {
        if (a.empty()) return;
        if (a[0] == "up") return wheel(-2);
        if (a[0] == "down") return wheel(2);
        auto d = text::parse_integer(a[0]);
        if (!d) return;
        wheel(depthdlg::wheel_units(*d));
    }));
    for (const std::string& target : {list_, inner_}) {
        ip.call({"bind", target, "<MouseWheel>", wheel_cmd_ + " %D"});
        ip.call({"bind", target, "<Button-4>", wheel_cmd_ + " up"});
        ip.call({"bind", target, "<Button-5>", wheel_cmd_ + " down"});
    }

    destroy_cmd_ = ip.command(tk::callback([this](const tk::Args& a) {
        // A binding on a toplevel also receives the events of the widgets inside it, so deleting a
        // row reports here as well. Only the window's own path means that the dialog is gone.
        if (!a.empty() && a[0] == window() && editor_) editor_->closed();
    }));
    ip.call({"bind", w, "<Destroy>", destroy_cmd_.name() + " %W"});
    const std::string ok_cmd = command([this] { confirm(); });
    // Bound on the window, so Return confirms while the focus is in one of its entries too.
    ip.call({"bind", w, "<Return>", ok_cmd});
    ip.call({"bind", w, "<KP_Enter>", ok_cmd});

    DepthTableEditor::Hooks hooks;
    hooks.canvas_width = [this]() -> double {
        // The editor may ask when the canvas is already gone; 0 tells it that the width is
        // unknown.
        if (!interp().exists(canvas_)) return 0.0;
        auto v = int_of(interp().call_raw({"winfo", "width", canvas_}));
        return v ? *v : 0.0;
    };
    hooks.text_width = [this](const std::string& font, const std::string& text) -> double {
        auto v = int_of(interp().call_raw({"font", "measure", font, text}));
        return v ? *v : 0.0;
    };
    hooks.line_height = [this](const std::string& font) -> double {
        auto v = int_of(interp().call_raw({"font", "metrics", font, "-linespace"}));
        return v ? *v : 0.0;
    };
    hooks.canvas_height = [this](int height) {
        // A new height brings a <Configure>, which renews the drawing and leads back here. Setting
        // it only when it differs lets that round come to rest.
        if (interp().exists(canvas_) && int_of(interp().call_raw({canvas_, "cget", "-height"})) != height)
            interp().call({canvas_, "configure", "-height", std::to_string(height)});
    };
    hooks.on_draw = [this](const tk::DrawList& dl) { redraw_bands(dl); };
    hooks.on_rows_changed = [this] { build_rows(); };
    hooks.on_scroll_end = [this] { scroll_end(); };
    // The constructor already runs the drawing hooks, before editor_ is assigned, so those must
    // not use editor_. build_rows does use it, but its hook runs only when rows are added or
    // removed later.
    editor_ = std::make_unique<DepthTableEditor>(work, std::move(intervals), std::move(on_preview), prompter_,
                                                 scheduler_, std::move(hooks));

    const std::string walls = editor_->walls_text();
    if (!walls.empty()) {
        const std::string l = child_path(w, "walls");
        ip.call({"ttk::label", l, "-text", walls, "-foreground", muted, "-wraplength", "530", "-justify", "left"});
        ip.call({"pack", l, "-side", "top", "-anchor", "w", "-fill", "x", "-padx", "10"});
        tk::wrap_at_given_width(ip, l);
    }
    ip.call({"pack", canvas_, "-side", "top", "-fill", "x", "-padx", "10", "-pady", "6"});
    ip.call({"pack", area, "-side", "top", "-fill", "both", "-expand", "1", "-padx", "10"});
    // Without wall intervals there is nothing to derive steps from.
    if (!editor_->auto_enabled()) ip.call({auto_, "state", "disabled"});
    // The first drawing was made before the canvas was laid out. This renews it with the real
    // width, and again whenever the window is resized.
    ip.call({"bind", canvas_, "<Configure>", command([this] { editor_->renew(); })});
    // The editor's start rows come without a hook call, so their widgets are built here.
    build_rows();
}

DepthTableDialog::~DepthTableDialog() {
    // The window goes while the editor is still there to hear of it.
    if (is_open()) {
        try {
            close();
        } catch (...) {
            // A destructor must not throw: a window Tk can no longer close goes with the interpreter.
        }
    }
    // Covers a window that was gone already or could not be closed; after a normal close the
    // editor ignores the second call.
    if (editor_) editor_->closed();
}

std::vector<std::string> DepthTableDialog::row_widgets(std::size_t i) const {
    return i < rows_.size() ? rows_[i].paths : std::vector<std::string>{};
}

// Replaces the widgets of all rows instead of patching single ones, so row numbers and grid
// positions match the editor's order again. Texts come back from the editor, which has received
// each write, so typed but invalid input survives.
void DepthTableDialog::build_rows() {
    tk::Interp& ip = interp();
    if (!ip.exists(inner_)) return;
    for (const RowWidgets& r : rows_)
        for (const std::string& p : r.paths)
            if (ip.exists(p)) ip.call_raw({"destroy", p});
    // Cleared only after the widgets are destroyed, because they refer by name to the variables
    // held here.
    rows_.clear();
    const auto& rows = editor_->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DepthEditRow& row = rows[i];
        const std::uint64_t key = row.key;
        // The serial goes on counting over rebuilds, so a new widget does not take a path used
        // before: after .r2 comes .r3, even for the first row.
        const std::string base = inner_ + ".r" + std::to_string(++row_serial_);
        RowWidgets rw;
        rw.depth = std::make_unique<tk::Var>(ip, row.D);
        rw.material = std::make_unique<tk::Var>(ip, row.M ? "1" : "0");
        rw.retract = std::make_unique<tk::Var>(ip, row.B ? "1" : "0");
        rw.wait = std::make_unique<tk::Var>(ip, row.W);
        // The writers are attached after the variables have their start values, so filling a row
        // is not taken for an edit. They capture the key, which still fits after other rows are
        // deleted.
        rw.depth->on_write([this, key](const std::string& v) { editor_->set_depth(key, v); });
        rw.wait->on_write([this, key](const std::string& v) { editor_->set_wait(key, v); });
        // The plain pointers stay good when rw is moved into rows_, because the variables
        // themselves live on the heap and are freed together with their writers' row.
        tk::Var* m = rw.material.get();
        tk::Var* b = rw.retract.get();
        rw.material->on_write([this, key, m](const std::string&) { editor_->set_material(key, m->get_bool()); });
        rw.retract->on_write([this, key, b](const std::string&) { editor_->set_retract(key, b->get_bool()); });

        rw.paths = {base + "n", base + "d", base + "m", base + "b", base + "w", base + "x"};
        ip.call({"ttk::label", rw.paths[0], "-text", std::to_string(i + 1), "-style", "Panel.TLabel"});
        ip.call({"ttk::entry", rw.paths[1], "-width", "10", "-textvariable", rw.depth->name()});
        ip.call({"ttk::checkbutton", rw.paths[2], "-variable", rw.material->name()});
        ip.call({"ttk::checkbutton", rw.paths[3], "-variable", rw.retract->name()});
        ip.call({"ttk::entry", rw.paths[4], "-width", "8", "-textvariable", rw.wait->name()});
        ip.call({"ttk::button", rw.paths[5], "-text", "✕", "-width", "3", "-command",
                 delete_cmd_ + " " + std::to_string(key)});
        for (std::size_t c = 0; c < rw.paths.size(); ++c) {
            ip.call({"grid", rw.paths[c], "-row", std::to_string(i), "-column", std::to_string(c), "-sticky", "w",
                     "-padx", "4", "-pady", "2"});
            // Tk sends a wheel event to the widget under the pointer or with the focus and not on
            // to its parent frame, so each cell needs the bindings for the list to scroll from
            // there.
            ip.call({"bind", rw.paths[c], "<MouseWheel>", wheel_cmd_ + " %D"});
            ip.call({"bind", rw.paths[c], "<Button-4>", wheel_cmd_ + " up"});
            ip.call({"bind", rw.paths[c], "<Button-5>", wheel_cmd_ + " down"});
        }
        rows_.push_back(std::move(rw));
    }
}

void DepthTableDialog::redraw_bands(const tk::DrawList& dl) {
    // Skipped once the canvas is gone, as a renewal can still arrive while the window is being
    // taken down.
    if (interp().exists(canvas_)) tk::replay(interp(), canvas_, dl);
}

void DepthTableDialog::scroll_end() {
    if (!interp().exists(list_)) return;
    // Lets Tk lay out the row just added. Without it the box read next could still have the old
    // height, and the list would stop short of the new row.
    interp().call_raw({"update", "idletasks"});
    interp().call({list_, "configure", "-scrollregion", interp().call({list_, "bbox", "all"})});
    interp().call({list_, "yview", "moveto", "1.0"});
}

void DepthTableDialog::wheel(int units) {
    // A delta below one notch gives 0 units and needs no call.
    if (units != 0 && interp().exists(list_)) interp().call({list_, "yview", "scroll", std::to_string(units), "units"});
}

void DepthTableDialog::confirm() {
    if (!editor_->confirm()) return;
    // result is set whenever confirm returned true. It may be an empty list, with the depth then
    // in the editor's single_depth.
    answer(*editor_->result);
}

void DepthTableDialog::remove_table() {
    // Needs no check of the texts: the table is dropped, so even invalid rows do not stand in the
    // way.
    editor_->remove_table();
    answer(*editor_->result);
}

}  // namespace kelvio::app
