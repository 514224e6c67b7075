/*
 * Builds the Tk window of the drawing editor and wires it to a DxfCad presenter, which holds the
 * drawing and decides what input does. Construction makes the presenter first and then the
 * widgets, whose starting texts come from it. After that, control runs in a loop: a Tk event calls
 * a presenter method, the presenter fires its redraw hook, and refresh() replays the draw list and
 * copies the path and status texts back into Tk variables. Closing also goes through the
 * presenter, whose on_close hook destroys the window.
 */
#include "app/dialogs/cad_editor_view.hpp"

#include <algorithm>

#include "app/dialogs/button_row.hpp"
#include "app/shell/theme.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

DxfCadDialog::DxfCadDialog(tk::Interp& ip, const std::string& master, const std::string& path,
                           const std::optional<ProfileSection>& section)
    : CadWindow(ip, master, "kelvio_dxfcad", "JBX CAM · DXF Çizim Alanı", "1280x800", 900, 600) {
    // The scheduler exists by now because the base constructor creates it, and build() reads the
    // presenter at once, so this has to stay between the two.
    cad_ = std::make_unique<DxfCad>(path, section, prompter_, *scheduler_);
    build();
}

void DxfCadDialog::build() {
    // The pointers stay valid as more variables are added, since the base keeps them in a deque
    // that grows only at its end.
    path_var_ = &var(cad_->path_label());
    status_var_ = &var(cad_->status());
    snap_var_ = &var(cad_->snap() ? "1" : "0");
    step_var_ = &var(cad_->snap_step());
    x_var_ = &var();
    y_var_ = &var();

    const std::string head = w_ + ".head";
    ip_.call({"ttk::frame", head, "-padding", "10 8 10 4"});
    ip_.call({"pack", head, "-side", "top", "-fill", "x"});
    ip_.call({"ttk::label", head + ".title", "-text", "DXF çizim alanı", "-font", theme::base_font(13, true).spec()});
    ip_.call({"pack", head + ".title", "-side", "left"});
    ip_.call({"ttk::label", head + ".path", "-textvariable", path_var_->name(), "-foreground", theme::dxf_editor::PATH_TEXT});
    ip_.call({"pack", head + ".path", "-side", "left", "-padx", "12"});
    // Packing to the right puts the first entry outermost, so the list runs backwards: on screen
    // the order is open, save, save as.
    const auto files = make_buttons(ip_, cmd_, head,
                                    {
                                        {"saveas", "Farklı kaydet…", [this] { cad_->save_as(); }},
                                        {"save", "Kaydet", [this] { cad_->save(); }},
                                        {"open", "Dosya aç…", [this] { cad_->open(); }},
                                    });
    for (const auto& b : files) ip_.call({"pack", b, "-side", "right", "-padx", "2"});

    const std::string tools = w_ + ".tools";
    ip_.call({"ttk::frame", tools, "-padding", "10 2"});
    ip_.call({"pack", tools, "-side", "top", "-fill", "x"});
    // One line: the tools and actions at the left, the snap controls at the
    // right; when the row is narrower than all of them (long translations,
    // the window at its smallest) the actions and the snap controls go to a
    // second line.
    std::vector<std::string> steps;
    for (auto s : SNAP_STEPS) steps.emplace_back(s);
    ip_.call({"ttk::combobox", tools + ".step", "-state", "readonly", "-width", "5", "-values", ip_.make_list(steps),
              "-textvariable", step_var_->name()});
    // The combobox writes its variable before it sends this event, so the callback already reads
    // the new step.
    ip_.call({"bind", tools + ".step", "<<ComboboxSelected>>",
              cmd_(tk::callback([this] { cad_->set_snap_step(step_var_->get()); }))});
    ip_.call({"ttk::label", tools + ".steplabel", "-text", "Adım (mm)"});
    // Tk flips the variable before it runs the command, so get_bool() gives the state after the
    // click.
    ip_.call({"ttk::checkbutton", tools + ".snap", "-text", "Izgaraya yakala", "-variable", snap_var_->name(),
              "-command", cmd_(tk::callback([this] { cad_->set_snap(snap_var_->get_bool()); }))});

    std::vector<std::string> first;
    for (const auto& t : TOOLS) {
        // The key serves twice, as the last part of the widget path and as the argument of
        // set_tool(). A new tool key must therefore differ from the other names under this frame,
        // such as "step", "snap" or "undo". The lambda captures its own copy because it runs long
        // after the loop has ended.
        const std::string key(t.key);
        ip_.call({"ttk::button", tools + "." + key, "-text", std::string(t.button), "-width", "0", "-command",
                  cmd_(tk::callback([this, key] { cad_->set_tool(key); }))});
        first.push_back(tools + "." + key);
    }
    const auto second = make_buttons(ip_, cmd_, tools,
                                     {
                                         {"finish", "Noktayı bitir", [this] { cad_->finish_polyline(); }},
                                         {"delete", "Seçileni sil", [this] { cad_->delete_selected(); }},
                                         {"undo", "Geri al", [this] { cad_->undo(); }},
                                         {"fit", "Sığdır", [this] { cad_->fit(); }},
                                     },
                                     {"-width", "0"});
    // The tool buttons are passed as one group and the actions as another, which is what lets the
    // actions move down together.
    tk::one_or_two_lines(ip_, tools, first, second, {tools + ".snap", tools + ".steplabel", tools + ".step"});
    const std::string foot = w_ + ".foot";
    ip_.call({"ttk::frame", foot, "-padding", "10 6"});
    // The footer is packed before the canvas because pack hands out space in call order. With the
    // canvas last, a shrinking window takes room from the drawing before it takes any from the
    // buttons.
    ip_.call({"pack", foot, "-side", "bottom", "-fill", "x"});
    ip_.call({"ttk::button", foot + ".apply", "-text", "Uygula ve kapat", "-style", "Accent.TButton", "-command",
              cmd_(tk::callback([this] { cad_->apply_and_close(); }))});
    ip_.call({"pack", foot + ".apply", "-side", "right"});
    ip_.call({"ttk::button", foot + ".use", "-text", "Koordinatı kullan", "-command",
              cmd_(tk::callback([this] { cad_->use_typed_point(x_var_->get(), y_var_->get()); }))});
    ip_.call({"ttk::label", foot + ".xl", "-text", "X"});
    ip_.call({"ttk::entry", foot + ".x", "-width", "11", "-textvariable", x_var_->name()});
    ip_.call({"ttk::label", foot + ".yl", "-text", "Y"});
    ip_.call({"ttk::entry", foot + ".y", "-width", "11", "-textvariable", y_var_->name()});
    for (const char* n : {".xl", ".x", ".yl", ".y", ".use"})
        ip_.call({"pack", foot + n, "-side", "left", "-padx", "3"});
    // A second pack call changes just the options it names, so the button keeps its left side and
    // its padding goes from 3 to 8.
    ip_.call({"pack", foot + ".use", "-padx", "8"});
    // The status text takes what the fields and buttons leave, wrapped to it.
    ip_.call({"ttk::label", foot + ".status", "-textvariable", status_var_->name(), "-justify", "left"});
    ip_.call({"pack", foot + ".status", "-side", "left", "-fill", "x", "-expand", "1"});
    tk::wrap_at_given_width(ip_, foot + ".status");

    ip_.call({"canvas", canvas_, "-background", theme::dxf_editor::CANVAS_BG, "-cursor", "crosshair", "-highlightthickness", "0"});
    ip_.call({"pack", canvas_, "-side", "top", "-fill", "both", "-expand", "1"});
    // Makes a binding script for a presenter method that takes a canvas position. Tk replaces %x
    // and %y at event time, so a press at 40, 25 arrives as arguments 0 and 1 and calls fn(40,
    // 25).
    auto at = [this](void (DxfCad::*fn)(double, double)) {
        return cmd_(tk::callback([this, fn](const tk::Args& a) { (cad_.get()->*fn)(tk::event_number(a, 0), tk::event_number(a, 1)); })) +
               " %x %y";
    };
    // Passes on the canvas size when Tk first lays it out and again after each resize.
    ip_.call({"bind", canvas_, "<Configure>",
              cmd_(tk::callback([this](const tk::Args& a) { cad_->set_canvas_size(tk::event_number(a, 0), tk::event_number(a, 1)); })) +
                  " %w %h"});
    ip_.call({"bind", canvas_, "<ButtonPress-1>", at(&DxfCad::press)});
    ip_.call({"bind", canvas_, "<B1-Motion>", at(&DxfCad::drag)});
    ip_.call({"bind", canvas_, "<ButtonRelease-1>", cmd_(tk::callback([this] { cad_->release(); }))});
    ip_.call({"bind", canvas_, "<ButtonPress-3>", at(&DxfCad::pan_start)});
    ip_.call({"bind", canvas_, "<B3-Motion>", at(&DxfCad::pan_move)});
    // Tk runs the most specific match on a widget, so while button 1 or 3 is held the B1 or B3
    // binding runs in place of this one.
    ip_.call({"bind", canvas_, "<Motion>", at(&DxfCad::motion)});
    // Only the sign of %D counts: 120 zooms in and -120 zooms out, both about the pointer
    // position.
    ip_.call({"bind", canvas_, "<MouseWheel>", cmd_(tk::callback([this](const tk::Args& a) {
                  cad_->zoom(tk::event_number(a, 0), tk::event_number(a, 1), tk::event_number(a, 2) > 0);
              })) + " %x %y %D"});
    // Tk 8 on X11 reports the wheel as presses of buttons 4 (up) and 5 (down), with no delta, so
    // the direction is fixed in each binding.
    ip_.call({"bind", canvas_, "<Button-4>",
              cmd_(tk::callback([this](const tk::Args& a) { cad_->zoom(tk::event_number(a, 0), tk::event_number(a, 1), true); })) +
                  " %x %y"});
    ip_.call({"bind", canvas_, "<Button-5>",
              cmd_(tk::callback([this](const tk::Args& a) { cad_->zoom(tk::event_number(a, 0), tk::event_number(a, 1), false); })) +
                  " %x %y"});

    ip_.call({"bind", w_, "<Escape>", cmd_(tk::callback([this] { cad_->cancel_command(); }))});
    // Delete in a coordinate entry edits the entry, not the drawing.
    ip_.call({"bind", w_, "<Delete>", cmd_(tk::callback([this](const tk::Args& a) {
                  // A binding on the top-level also receives keys pressed in its child widgets, so
                  // %W tells where the key went. The existence test comes first because winfo
                  // class raises an error for a path that has gone.
                  if (!a.empty() && ip_.exists(a[0]) && ip_.call({"winfo", "class", a[0]}) == "TEntry") return;
                  cad_->delete_selected();
              })) + " %W"});
    // With Shift or Caps Lock the keysym is the capital letter, so both forms are bound.
    for (const char* k : {"<Control-z>", "<Control-Z>"})
        ip_.call({"bind", w_, k, cmd_(tk::callback([this] { cad_->undo(); }))});
    for (const char* k : {"<Control-o>", "<Control-O>"})
        ip_.call({"bind", w_, k, cmd_(tk::callback([this] { cad_->open(); }))});
    for (const char* k : {"<Control-s>", "<Control-S>"})
        ip_.call({"bind", w_, k, cmd_(tk::callback([this] { cad_->save(); }))});
    // This replaces Tk's default of destroying the window, so the close box leaves it open unless
    // the presenter calls on_close.
    ip_.call({"wm", "protocol", w_, "WM_DELETE_WINDOW", cmd_(tk::callback([this] { cad_->apply_and_close(); }))});

    // The hooks are set last because refresh() needs the canvas and the variables made above.
    cad_->redraw = [this] { refresh(); };
    // Destroying the window ends the wait in modal(); the presenter lives on in this object, so
    // its result can still be read.
    cad_->on_close = [this] { tk::destroy_window(ip_, w_); };
}

void DxfCadDialog::refresh() {
    // This object can outlive its window, and drawing on a destroyed canvas would be a Tcl error.
    if (!ip_.exists(canvas_)) return;
    tk::replay(ip_, canvas_, cad_->draw());
    // Just these two texts flow back from the presenter; the snap and step variables are changed
    // by their own widgets.
    path_var_->set(cad_->path_label());
    status_var_->set(cad_->status());
}

}  // namespace kelvio::app
