/*
 * Builds two Tk windows and wires each to a presenter that holds the logic: a text editor for post
 * scripts and a canvas editor for profile sections. Buttons, key bindings and the close box call
 * the presenter; its answers come back through the ScriptArea overrides in the first window and
 * through the redraw and on_close hooks in the second. Each constructor creates the presenter
 * first and then calls build(), and a file is loaded only after that, when there are widgets to
 * show it in. The commands capture this, so a dialog object must outlive the callbacks of its
 * window.
 */
#include "app/dialogs/editors_view.hpp"

#include "app/dialogs/button_row.hpp"
#include "app/shell/theme.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

// ============================================================ post editor

PostEditorDialog::PostEditorDialog(tk::Interp& ip, const std::string& master, const std::filesystem::path& path,
                                   Secret password)
    : ip_(ip),
      master_(master.empty() ? std::string(".") : master),
      w_(tk::child_path(master_, ip.unique_name("kelvio_ppedit"))),
      text_(w_ + ".body.text"),
      prompter_(ip, w_) {
    // The presenter refuses an empty password before the window exists.
    editor_ = std::make_unique<PostEditor>(std::move(password), prompter_, static_cast<ScriptArea&>(*this));
    // The widgets come before load_file() because the ScriptArea methods write to text_, the
    // script box and the two Tk variables, none of which exist earlier. An empty path opens the
    // editor without a file.
    build();
    if (!path.empty()) editor_->load_file(path);
}

// This body runs before the members are destroyed, so the window goes while cmd_, the variables
// and the presenter it refers to are still alive. The window may already be gone here if the user
// closed it.
PostEditorDialog::~PostEditorDialog() { tk::destroy_window_quietly(ip_, w_); }

void PostEditorDialog::build() {
    tk::make_toplevel(ip_, w_, master_, theme::C["bg"], POST_EDITOR_TITLE, "1120x760", 980, 520);

    // Both variables are needed before the widgets, which are given their Tk names as
    // -textvariable.
    path_var_ = std::make_unique<tk::Var>(ip_, POST_EDITOR_NO_FILE);
    script_var_ = std::make_unique<tk::Var>(ip_);

    const std::string top = w_ + ".top";
    ip_.call({"ttk::frame", top, "-padding", "10 10 10 4"});
    ip_.call({"pack", top, "-side", "top", "-fill", "x"});
    ip_.call({"ttk::label", top + ".path", "-textvariable", path_var_->name(), "-wraplength", "1050", "-justify",
              "left"});
    ip_.call({"pack", top + ".path", "-side", "top", "-anchor", "w", "-fill", "x"});

    const std::string bar = w_ + ".bar";
    ip_.call({"ttk::frame", bar, "-padding", "10 4"});
    ip_.call({"pack", bar, "-side", "top", "-fill", "x"});
    ip_.call({"ttk::button", bar + ".open", "-text", "Aç…", "-command", cmd_([this] { editor_->open_file(); })});
    ip_.call({"pack", bar + ".open", "-side", "left"});
    // Packed from the right edge: the last one stands rightmost.
    const auto right = make_buttons(ip_, cmd_, bar,
                                    {
                                        {"import", "Komut dosyası içe al…", [this] { editor_->import_script(); }},
                                        {"export", "Komut dosyası dışa aktar…", [this] { editor_->export_script(); }},
                                        {"saveas", "Farklı kaydet…", [this] { editor_->save_as(); }},
                                        {"save", "Kaydet", [this] { editor_->save(); }},
                                    });
    for (const auto& b : right) ip_.call({"pack", b, "-side", "right", "-padx", "3"});

    const std::string row = w_ + ".row";
    ip_.call({"ttk::frame", row, "-padding", "10 4"});
    ip_.call({"pack", row, "-side", "top", "-fill", "x"});
    ip_.call({"ttk::label", row + ".l", "-text", "İçindeki script"});
    ip_.call({"pack", row + ".l", "-side", "left"});
    ip_.call({"ttk::combobox", row + ".box", "-state", "readonly", "-width", "32", "-textvariable",
              script_var_->name()});
    ip_.call({"pack", row + ".box", "-side", "left", "-padx", "8"});
    // Tk sends this event for a choice made by the user, with script_var_ already holding the new
    // name.
    ip_.call({"bind", row + ".box", "<<ComboboxSelected>>",
              cmd_([this] { editor_->select_script(script_var_->get()); })});

    const std::string note = w_ + ".note";
    ip_.call({"ttk::label", note, "-text", POST_EDITOR_NOTE, "-wraplength", "1050", "-justify", "left",
              "-foreground", std::string(theme::C["muted"]), "-padding", "10 6"});
    // Packed at the bottom before the expanding body, so a small window shrinks the text area and
    // not the note.
    ip_.call({"pack", note, "-side", "bottom", "-fill", "x"});
    tk::wrap_at_given_width(ip_, note);

    const std::string body = w_ + ".body";
    ip_.call({"ttk::frame", body, "-padding", "10 4"});
    ip_.call({"pack", body, "-side", "top", "-fill", "both", "-expand", "1"});
    // A -maxundo of 0 means an unlimited undo stack, and set_text() empties it. Lines are not
    // wrapped, so the horizontal scroll bar is needed to reach long ones.
    ip_.call({"text", text_, "-wrap", "none", "-undo", "1", "-maxundo", "0", "-font", theme::MONO.spec(), "-tabs",
              "32 64", "-background", theme::code_text::BG, "-foreground", theme::code_text::TEXT, "-insertbackground", theme::code_text::CURSOR,
              "-selectbackground", theme::code_text::SELECTED_BG, "-xscrollcommand", body + ".xs set", "-yscrollcommand",
              body + ".ys set"});
    tk::grid_with_scroll_bars(ip_, body, text_, body + ".ys", body + ".xs");
    // The modified flag is reported when it changes; text put in by the
    // program has cleared it again by the time the event arrives.
    ip_.call({"bind", text_, "<<Modified>>", cmd_([this] {
                  // Tk sends the event when the flag is cleared as well as when it is set, so the
                  // flag is read and only "1" counts as an edit. The exists() test covers an event
                  // that arrives when the widget has gone.
                  if (ip_.exists(text_) && ip_.call({text_, "edit", "modified"}) == "1") editor_->_text_modified();
              })});

    // One command serves both bindings: with Shift or Caps Lock the key arrives as a capital S,
    // which Tk treats as a different key.
    const std::string save = cmd_([this] { editor_->save(); });
    ip_.call({"bind", w_, "<Control-s>", save});
    ip_.call({"bind", w_, "<Control-S>", save});
    // The presenter decides: when close() returns false the window stays open with its text.
    // Destroying it is what ends the wait in modal().
    ip_.call({"wm", "protocol", w_, "WM_DELETE_WINDOW", cmd_([this] {
                  if (editor_->close()) ip_.call({"destroy", w_});
              })});
}

// Tk keeps a newline of its own after the last character. Stopping at end-1c leaves it out, so
// "abc" comes back as "abc" and a file does not grow by a line with each save.
std::string PostEditorDialog::text() const { return ip_.call({text_, "get", "1.0", "end-1c"}); }

// The order matters. Delete and insert are edits that fill the undo stack and raise the modified
// flag, so both are reset after them; otherwise Undo could bring back the previous script and
// fresh text would count as changed.
void PostEditorDialog::set_text(const std::string& t) {
    ip_.call({text_, "delete", "1.0", "end"});
    ip_.call({text_, "insert", "1.0", t});
    ip_.call({text_, "edit", "reset"});
    ip_.call({text_, "edit", "modified", "0"});
}

void PostEditorDialog::clear_modified() { ip_.call({text_, "edit", "modified", "0"}); }

void PostEditorDialog::show_path(const std::string& line) { path_var_->set(line); }

// make_list() quotes the names, so one with a space stays a single entry. Setting the variable
// does not raise <<ComboboxSelected>>, so showing the current script does not call select_script()
// again.
void PostEditorDialog::show_scripts(const std::vector<std::string>& names, const std::string& current) {
    ip_.call({w_ + ".row.box", "configure", "-values", ip_.make_list(names)});
    script_var_->set(current);
}

// The result is read after the wait, when the window is gone; the presenter still lives because
// this object owns it.
std::optional<std::filesystem::path> PostEditorDialog::modal() {
    tk::modal(ip_, w_, master_);
    return editor_->result();
}

}  // namespace kelvio::app

// ==================================================== profile section editor

namespace kelvio::app {

ProfileCadDialog::ProfileCadDialog(tk::Interp& ip, const std::string& master, const ProfileSection& section,
                                   const std::string& title, const std::string& path)
    : CadWindow(ip, master, "kelvio_profcad", title, "1060x720", 720, 500) {
    // prompter_ and scheduler_ belong to the base class, which is fully constructed by now.
    cad_ = std::make_unique<ProfileCad>(section, path, prompter_, *scheduler_);
    build();
}

void ProfileCadDialog::build() {
    // A plain pointer that does not own the variable; refresh() writes the hint through it.
    hint_var_ = &var(cad_->hint());

    const std::string bar = w_ + ".bar";
    ip_.call({"ttk::frame", bar, "-padding", "8 6"});
    ip_.call({"pack", bar, "-side", "top", "-fill", "x"});
    // The buttons are as wide as their texts, on a second line when the
    // translated texts are more than the window has at its smallest size.
    ip_.call({"ttk::button", bar + ".save", "-text", "DXF kaydet…", "-width", "0", "-command",
              cmd_(tk::callback([this] { cad_->save_dxf(); }))});
    std::vector<std::string> first = make_buttons(ip_, cmd_, bar,
                                                  {
                                                      {"select", "Nokta seç / taşı", [this] { cad_->set_mode("select"); }},
                                                      {"add", "Nokta ekle", [this] { cad_->set_mode("add"); }},
                                                      {"delete", "Noktayı sil", [this] { cad_->delete_vertex(); }},
                                                      {"undo", "Geri al", [this] { cad_->undo(); }},
                                                      {"fit", "Sığdır", [this] { cad_->fit(); }},
                                                  },
                                                  {"-width", "0"});
    // The first three buttons (select, add, delete) form one group, undo and fit the other. The
    // tail is copied before resize() cuts it off; a new button in the list above must keep this
    // split in step.
    std::vector<std::string> second(first.begin() + 3, first.end());
    first.resize(3);
    tk::one_or_two_lines(ip_, bar, first, second, {bar + ".save"});

    const std::string foot = w_ + ".foot";
    ip_.call({"ttk::frame", foot, "-padding", "8 6"});
    // The footer is packed before the expanding canvas, so the buttons keep their space when the
    // window is small.
    ip_.call({"pack", foot, "-side", "bottom", "-fill", "x"});
    ip_.call({"ttk::button", foot + ".apply", "-text", "CAM'e uygula", "-style", "Accent.TButton", "-command",
              cmd_(tk::callback([this] { cad_->apply(); }))});
    ip_.call({"pack", foot + ".apply", "-side", "right"});
    // Shared by the cancel button and the window's close box, so both ways out behave alike.
    const std::string cancel = cmd_(tk::callback([this] { cad_->cancel(); }));
    ip_.call({"ttk::button", foot + ".cancel", "-text", "Vazgeç", "-command", cancel});
    ip_.call({"pack", foot + ".cancel", "-side", "right", "-padx", "6"});
    // The hint takes what the buttons leave, wrapped to it.
    ip_.call({"ttk::label", foot + ".hint", "-textvariable", hint_var_->name(), "-foreground",
              std::string(theme::C["muted"]), "-justify", "left"});
    ip_.call({"pack", foot + ".hint", "-side", "left", "-fill", "x", "-expand", "1"});
    tk::wrap_at_given_width(ip_, foot + ".hint");

    ip_.call({"canvas", canvas_, "-background", theme::section_editor::CANVAS_BG, "-cursor", "crosshair", "-highlightthickness", "0"});
    ip_.call({"pack", canvas_, "-side", "top", "-fill", "both", "-expand", "1"});
    // Tk replaces %w and %h with the new size and appends them to the command; they arrive as
    // arguments 0 and 1. The mouse bindings below pass %x and %y in the same way.
    ip_.call({"bind", canvas_, "<Configure>",
              cmd_(tk::callback([this](const tk::Args& a) { cad_->set_canvas_size(tk::event_number(a, 0), tk::event_number(a, 1)); })) + " %w %h"});
    ip_.call({"bind", canvas_, "<ButtonPress-1>",
              cmd_(tk::callback([this](const tk::Args& a) { cad_->press(tk::event_number(a, 0), tk::event_number(a, 1)); })) + " %x %y"});
    ip_.call({"bind", canvas_, "<B1-Motion>",
              cmd_(tk::callback([this](const tk::Args& a) { cad_->drag(tk::event_number(a, 0), tk::event_number(a, 1)); })) + " %x %y"});
    ip_.call({"bind", canvas_, "<ButtonRelease-1>", cmd_(tk::callback([this] { cad_->release(); }))});

    // Bound on the top-level window, so the keys also work when one of its child widgets has the
    // focus.
    const std::string undo = cmd_(tk::callback([this] { cad_->undo(); }));
    ip_.call({"bind", w_, "<Control-z>", undo});
    ip_.call({"bind", w_, "<Control-Z>", undo});
    ip_.call({"bind", w_, "<Delete>", cmd_(tk::callback([this] { cad_->delete_vertex(); }))});
    ip_.call({"wm", "protocol", w_, "WM_DELETE_WINDOW", cancel});

    // The hooks are set last, when the canvas that refresh() draws on exists.
    cad_->redraw = [this] { refresh(); };
    cad_->on_close = [this] { tk::destroy_window(ip_, w_); };
}

// A redraw may be asked for when the canvas is already gone, and is then dropped. The hint is
// renewed with each drawing, so it follows the presenter's state.
void ProfileCadDialog::refresh() {
    if (!ip_.exists(canvas_)) return;
    tk::replay(ip_, canvas_, cad_->draw());
    hint_var_->set(cad_->hint());
}

}  // namespace kelvio::app
