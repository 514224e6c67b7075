/*
 * Builds a Tk window for the start and angle values of a plane and mirrors the state of an editor
 * object that holds the values and the drawing. User input goes one way: entry writes, preset
 * buttons, canvas clicks and OK all call the editor. Changes come back through hooks that refresh
 * the entries or redraw the canvas, labels and button states. The syncing_ flag keeps the two
 * directions from feeding each other. The widgets must exist before the hooks are set, since the
 * hooks use the widget paths stored by the constructor.
 */
#include "app/dialogs/free_side_view.hpp"

#include <utility>

#include "app/shell/theme.hpp"
#include "tk/window.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::app {

namespace {
namespace col = theme::free_side;
}  // namespace

namespace {

// Asks winfo for one measure of a widget in pixels, with `what` naming the measure. A widget that
// no longer exists or a reply that is no whole number gives 0, so callers need no check of their
// own.
double size_of(tk::Interp& ip, const std::string& w, const char* what) {
    if (!ip.exists(w)) return 0;
    auto v = text::parse_integer(text::strip(ip.call_raw({"winfo", what, w})));
    return v ? static_cast<double>(*v) : 0.0;
}

}  // namespace

FreeSideDialog::FreeSideDialog(tk::Interp& ip, const std::string& master, CutRec* cut, WorkRec* work,
                               FreeSideHost host, const MachineSetup* setup)
    : Dialog(ip, master, free_side::TITLE, "900x560"), scheduler_(ip, window()) {
    const std::string& w = window();
    std::optional<ProfileSection> section;
    // The section is fetched here because the next statement moves host into the editor. It stays
    // empty without a cut, without a bar on the cut or without a section_for callback.
    if (host.section_for && cut && cut->bar) section = host.section_for(*cut->bar);
    // The editor is handed scheduler_, which is declared before editor_ and so is destroyed after
    // it.
    editor_ = std::make_unique<FreeSideEditor>(cut, work, std::move(section), setup, std::move(host), scheduler_);
    ip.call({"wm", "minsize", w, "810", "535"});
    const std::string small = theme::UI_SMALL.spec();

    // Header band.
    const std::string head = w + ".head";
    ip.call({"frame", head, "-background", col::HEAD_BG, "-padx", "18", "-pady", "13"});
    ip.call({"pack", head, "-side", "top", "-fill", "x"});
    ip.call({"label", head + ".live", "-text", free_side::LIVE, "-font", small, "-foreground", col::LIVE,
             "-background", col::HEAD_BG});
    // Packed before the caption and title so that it claims the right edge of the band; the other
    // two then stack in the space left over.
    ip.call({"pack", head + ".live", "-side", "right"});
    ip.call({"label", head + ".caption", "-text", free_side::CAPTION, "-font", small, "-foreground", col::CAPTION,
             "-background", col::HEAD_BG});
    ip.call({"pack", head + ".caption", "-anchor", "w"});
    ip.call({"label", head + ".title", "-text", free_side::HEADING, "-font", theme::UI_TITLE.spec(),
             "-foreground", col::HEAD_TEXT, "-background", col::HEAD_BG});
    ip.call({"pack", head + ".title", "-anchor", "w"});

    // Footer with the dialog buttons.
    const std::string foot = w + ".foot";
    ip.call({"ttk::frame", foot});
    // The footer is packed before the body because pack hands out space in packing order: when the
    // window shrinks, the expanding body loses room first and the buttons stay visible.
    ip.call({"pack", foot, "-side", "bottom", "-fill", "x", "-padx", "14", "-pady", "0 10"});
    const std::string bar = buttons(foot, free_side::OK, [this] { apply(); });
    ok_ = bar + ".ok";

    // Body.
    const std::string body = w + ".body";
    ip.call({"ttk::frame", body});
    ip.call({"pack", body, "-side", "top", "-fill", "both", "-expand", "1", "-padx", "14", "-pady", "10"});
    const std::string row = body + ".presets";
    ip.call({"ttk::frame", row});
    ip.call({"pack", row, "-side", "top", "-fill", "x", "-pady", "0 8"});
    for (std::size_t i = 0; i < std::size(free_side::PRESETS); ++i) {
        const double p = free_side::PRESETS[i];
        const std::string b = row + ".p" + std::to_string(i);
        // The lambda captures p by value, so each button keeps its own angle after the loop has
        // moved on.
        ip.call({"button", b, "-text", text::format_g(p) + "°", "-relief", "flat", "-overrelief", "flat",
                 "-borderwidth", "0", "-font", small, "-foreground", col::PRESET_TEXT, "-background", col::PRESET_BG,
                 "-activebackground", col::PRESET_ACTIVE_BG, "-activeforeground", col::PRESET_TEXT, "-pady", "9",
                 "-highlightthickness", "1", "-highlightbackground", col::PRESET_FRAME, "-highlightcolor", col::PRESET_FRAME,
                 "-cursor", "hand2", "-command", command([this, p] { editor_->preset(p); })});
        // The outer edges of the row get no padding and each inner side gets 1 pixel, which leaves
        // 2 pixels between neighbours and keeps the row flush with the panels below.
        ip.call({"grid", b, "-row", "0", "-column", std::to_string(i), "-sticky", "ew", "-padx",
                 i == 0 ? "0 1" : (i + 1 == std::size(free_side::PRESETS) ? "1 0" : "1")});
        // Columns of one uniform group with equal weight stay equally wide whatever the length of
        // their texts.
        ip.call({"grid", "columnconfigure", row, std::to_string(i), "-weight", "1", "-uniform", "presets"});
        // Stored in the order of PRESETS, so an index from chosen_preset() also finds the button
        // in redraw().
        presets_.push_back(b);
    }

    // Left panel: the four numbers.
    const std::string left = body + ".left";
    ip.call({"ttk::frame", left, "-style", "Panel.TFrame", "-padding", "10"});
    ip.call({"pack", left, "-side", "left", "-fill", "y", "-padx", "0 10"});
    auto group = [&](const std::string& path, const char* title) {
        ip.call({"ttk::labelframe", path, "-text", title, "-padding", "8"});
        ip.call({"pack", path, "-fill", "x", "-pady", "0 8"});
    };
    const std::string start = left + ".start";
    const std::string angle = left + ".angle";
    group(start, free_side::START_GROUP);
    group(angle, free_side::ANGLE_GROUP);
    // Values 0 to 2 go to rows 0 to 2 of the start group; value 3 goes to row 0 of the angle
    // group. The index i stays the editor's value index throughout, so the fourth entry is .e3
    // although it sits in the first row of its group.
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string parent = i < 3 ? start : angle;
        const std::string r = std::to_string(i);
        ip.call({"ttk::label", parent + ".l" + r, "-text", free_side::LABELS[i], "-style", "Panel.TLabel"});
        // The variable gets its starting text before on_write is connected below, so filling the
        // form is not reported to the editor as an edit.
        auto var = std::make_unique<tk::Var>(ip, editor_->values()[i]);
        const std::string e = parent + ".e" + r;
        ip.call({"ttk::entry", e, "-width", "18", "-style", "Expr.TEntry", "-textvariable", var->name()});
        const std::string grid_row = std::to_string(i < 3 ? i : 0);
        ip.call({"grid", parent + ".l" + r, "-row", grid_row, "-column", "0", "-sticky", "w", "-padx", "0 8",
                 "-pady", "2"});
        ip.call({"grid", e, "-row", grid_row, "-column", "1", "-sticky", "ew", "-pady", "2"});
        // Runs on writes from the user and from sync_values() alike; the flag lets only the former
        // through to the editor.
        var->on_write([this, i](const std::string& v) {
            if (!syncing_) editor_->set_value(i, v);
        });
        entries_.push_back(e);
        // The variable lives on the heap, so its address stays the same when the vector grows.
        vars_.push_back(std::move(var));
    }
    ip.call({"ttk::label", left + ".hint1", "-text", free_side::HINT_1, "-style", "Muted.TLabel"});
    ip.call({"pack", left + ".hint1", "-anchor", "w"});
    ip.call({"ttk::label", left + ".hint2", "-text", free_side::HINT_2, "-style", "Muted.TLabel"});
    ip.call({"pack", left + ".hint2", "-anchor", "w", "-pady", "0 8"});
    // Without this button zero_ stays empty, and zero_button() then returns an empty path. The
    // notice below works the same way with notice_.
    if (editor_->work_point_button()) {
        zero_ = left + ".zero";
        ip.call({"ttk::button", zero_, "-text", free_side::AT_WORK, "-command",
                 command([this] { editor_->zero_at_work(); })});
        ip.call({"pack", zero_, "-anchor", "w", "-pady", "0 8"});
    }
    if (!editor_->notice().empty()) {
        notice_ = left + ".notice";
        ip.call({"ttk::label", notice_, "-text", editor_->notice(), "-style", "Muted.TLabel", "-wraplength", "230",
                 "-justify", "left"});
        ip.call({"pack", notice_, "-anchor", "w"});
    }

    // Right panel: the section and the plane.
    const std::string right = body + ".right";
    ip.call({"ttk::frame", right, "-style", "Panel.TFrame", "-padding", "8"});
    ip.call({"pack", right, "-side", "left", "-fill", "both", "-expand", "1"});
    const std::string top = right + ".top";
    ip.call({"ttk::frame", top, "-style", "Panel.TFrame"});
    ip.call({"pack", top, "-fill", "x"});
    ip.call({"ttk::label", top + ".head", "-text", free_side::SECTION_HEAD, "-style", "Head.TLabel"});
    ip.call({"pack", top + ".head", "-side", "left"});
    angle_ = top + ".angle";
    ip.call({"ttk::label", angle_, "-style", "Head.TLabel"});
    ip.call({"pack", angle_, "-side", "right"});
    hint_ = right + ".hint";
    ip.call({"ttk::label", hint_, "-text", editor_->section_hint(), "-style", "Muted.TLabel", "-justify", "left"});
    ip.call({"pack", hint_, "-anchor", "w", "-fill", "x", "-pady", "2 6"});
    tk::wrap_at_given_width(ip, hint_);
    status_ = right + ".status";
    ip.call({"label", status_, "-font", small, "-background", std::string(theme::C["panel"]), "-anchor", "w",
             "-justify", "left", "-wraplength", "490"});
    // Packed at the bottom before the canvas, so the canvas takes what remains and a longer status
    // text does not get pushed out of the panel.
    ip.call({"pack", status_, "-side", "bottom", "-fill", "x", "-pady", "6 0"});
    tk::wrap_at_given_width(ip, status_);
    canvas_ = right + ".canvas";
    ip.call({"canvas", canvas_, "-background", col::CANVAS_BG, "-width", "310", "-height", "200",
             "-highlightthickness", "0"});
    ip.call({"pack", canvas_, "-fill", "both", "-expand", "1"});

    // Keys, clicks, resizes and closing.
    const std::string ok_cmd = command([this] { apply(); });
    ip.call({"bind", w, "<Return>", ok_cmd});
    ip.call({"bind", w, "<KP_Enter>", ok_cmd});
    // Tk replaces %x and %y in the binding with the pointer position inside the canvas and passes
    // them as text. Missing or non-integer arguments are ignored instead of picking an edge at a
    // wrong place.
    const std::string pick = ip.window_command(w, tk::callback([this](const tk::Args& a) {
        if (a.size() < 2) return;
        auto x = text::parse_integer(a[0]);
        auto y = text::parse_integer(a[1]);
        if (x && y) editor_->pick_edge(static_cast<double>(*x), static_cast<double>(*y));
    }));
    ip.call({"bind", canvas_, "<Button-1>", pick + " %x %y"});
    ip.call({"bind", canvas_, "<Configure>", command([this] { editor_->draw(); })});
    // Bindings on a toplevel also fire for the widgets inside it, so each destroyed child would
    // arrive here too. Comparing %W with the window's own path lets only the end of the whole
    // window close the editor.
    destroy_cmd_ = ip.command(tk::callback([this](const tk::Args& a) {
        if (!a.empty() && a[0] == window() && editor_) editor_->close();
    }));
    // The leading plus adds this script to the Destroy bindings already on the window instead of
    // replacing them.
    ip.call({"bind", w, "<Destroy>", "+" + destroy_cmd_.name() + " %W"});

    FreeSideEditor::Hooks hooks;
    // The size is read at each call, not stored, so the editor gets the current one after a
    // resize.
    hooks.canvas_size = [this]() -> std::pair<double, double> {
        return {size_of(interp(), canvas_, "width"), size_of(interp(), canvas_, "height")};
    };
    hooks.on_values = [this] { sync_values(); };
    hooks.on_draw = [this] { redraw(); };
    hooks.on_close = [this] { close(); };
    // From here on the editor can call back into this object, so this comes after all paths used
    // by redraw() and sync_values() are set.
    editor_->set_hooks(std::move(hooks));
    // The first drawing and preview at the first idle moment.
    scheduler_.idle([this] { editor_->changed(); });
}

FreeSideDialog::~FreeSideDialog() {
    // The window goes while the editor is still there to hear of it.
    if (is_open()) {
        try {
            close();
        } catch (...) {
            // A destructor must not throw: a window Tk can no longer close goes with the interpreter.
        }
    }
    // The hooks capture this and reach into the widgets, so they are dropped before the editor is
    // closed for the last time. The Destroy binding may already have closed it once.
    if (editor_) {
        editor_->set_hooks({});
        editor_->close();
    }
}

// The editor decides whether the input gives an answer. When it gives none, the dialog's own
// result is left as it was.
void FreeSideDialog::apply() {
    editor_->apply();
    if (editor_->result) result = editor_->result;
}

void FreeSideDialog::sync_values() {
    // Setting a variable triggers its on_write callback at once; without the flag each refresh
    // would return to the editor as a new edit.
    syncing_ = true;
    // Only texts that differ are written. If a preset changes just the angle, entry 3 is set and
    // the other three are left alone.
    for (std::size_t i = 0; i < vars_.size(); ++i)
        if (vars_[i]->get() != editor_->values()[i]) vars_[i]->set(editor_->values()[i]);
    syncing_ = false;
}

void FreeSideDialog::redraw() {
    tk::Interp& ip = interp();
    // A redraw can be asked for after the canvas is gone, and the Tk calls below would then fail
    // on missing widgets.
    if (!ip.exists(canvas_)) return;
    tk::replay(ip, canvas_, editor_->drawing());
    const FreeSideEditor& e = *editor_;
    // For a ttk button, "!disabled" clears the disabled flag and "disabled" sets it.
    ip.call({ok_, "state", e.apply_enabled() ? "!disabled" : "disabled"});
    ip.call({angle_, "configure", "-text", e.angle_text()});
    // While the input cannot be applied, the preset buttons keep the colours of the last valid
    // state.
    if (e.apply_enabled()) {
        for (std::size_t i = 0; i < presets_.size(); ++i) {
            // With chosen_preset() at 2 the third button gets the chosen colours and the others
            // the plain ones; with no chosen preset all of them turn plain.
            const bool chosen = e.chosen_preset() && *e.chosen_preset() == i;
            ip.call({presets_[i], "configure", "-background", chosen ? col::PRESET_CHOSEN_BG : col::PRESET_BG, "-foreground",
                     chosen ? col::PRESET_CHOSEN_TEXT : col::PRESET_TEXT});
        }
    }
    ip.call({status_, "configure", "-text", e.status(), "-foreground", e.status_colour()});
}

std::optional<ValueMap> open_free_side(tk::Interp& ip, const std::string& master, CutRec* cut, WorkRec* work,
                                       FreeSideHost host, const MachineSetup* setup) {
    // The dialog lives on the stack: the answer of modal() is taken first, then the destructor
    // closes whatever is still open.
    FreeSideDialog dialog(ip, master, cut, work, std::move(host), setup);
    return dialog.modal();
}

}  // namespace kelvio::app
