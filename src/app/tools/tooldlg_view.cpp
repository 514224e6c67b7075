/*
 * Puts the tool database and the one-tool editor on screen as Tk toplevels, while
 * ToolDatabaseDialog and ToolEditDialog keep the data, the checks and the saving. Each constructor
 * fixes the window path first, then creates the dialog object, and only then builds widgets from
 * what that object reports. In the editor, each field has a Tk variable whose writes go back
 * through set(), and draws return through on_draw. In the database window, buttons call dialog
 * methods behind an error guard, and on_update and on_panel bring changes back to the view. The
 * hooks capture the window object, so they must not be used after it is gone.
 */
#include "app/tools/tooldlg_view.hpp"

#include <algorithm>

#include "app/shell/theme.hpp"
#include "app/tools/toolbrowser_view.hpp"
#include "app/tools/tooleditor.hpp"
#include "app/tools/tooleditor_view.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

namespace {

// Builds the Tk form WIDTHxHEIGHT+X+Y, so 900, 600, 40, 30 becomes "900x600+40+30". A negative x
// gives "+-5", which Tk reads as 5 pixels beyond the left screen edge, so the plus sign must stay.
void place_window(tk::Interp& ip, const std::string& w, const WindowGeometry& g) {
    ip.call({"wm", "geometry", w,
             std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) + "+" +
                 std::to_string(g.y)});
    ip.call({"wm", "minsize", w, tk::num(g.min_width), tk::num(g.min_height)});
}

// Keys whose entry label comes from the key table rather than the section.
const std::map<std::string, std::string>& key_labels() {
    // Looked up by field key in _row, where an entry here wins over the caption of the field
    // table. Changing the caption of one of these keys in the table therefore has no effect on
    // rows made by _row.
    static const std::map<std::string, std::string> labels{{"TLengthIntrusion", "Şafta kadar boy (mm)"},
                                                           {"TPreCut", "Ön kesim (mm)"},
                                                           {"TColletD", "Pens çapı (mm)"},
                                                           {"TColletL", "Pens boyu (mm)"}};
    return labels;
}

}  // namespace

// ---------------------------------------------------------------- one-tool editor

ToolEditWindow::ToolEditWindow(tk::Interp& ip, const std::string& master, ToolBlock& block,
                               std::vector<std::string> materials, tk::Prompter* prompter)
    : ip_(ip), master_(master.empty() ? "." : master) {
    // The path is settled before any widget exists because the prompter, the scheduler and the
    // widgets below are all tied to it. The unique name lets several editors exist under one
    // master.
    w_ = tk::child_path(master_, ip_.unique_name("tooledit"));
    // A prompter passed in is only borrowed and must outlive this window; without one the window
    // owns its own, attached to its own path.
    if (prompter == nullptr) {
        own_prompter_ = std::make_unique<tk::TkPrompter>(ip_, w_);
        prompter = own_prompter_.get();
    }
    scheduler_ = std::make_unique<tk::TkScheduler>(ip_, w_);
    // Must exist before build() runs, which reads the title, the variables and the field list from
    // it. The block is held by reference, so it has to outlive the editor.
    editor_ = std::make_unique<ToolEditDialog>(block, std::move(materials), *prompter, *scheduler_);
    tk::build_window(ip_, w_, [this] { build(); });
}

// Also runs after ok() or cancel() has already destroyed the Tk window, so both calls here must
// cope with a window that is gone.
ToolEditWindow::~ToolEditWindow() {
    editor_->destroy();
    tk::destroy_window_quietly(ip_, w_);
}

// The order matters: variables first, since the tabs look them up; then the layout, which supplies
// the pages; then the tabs; and the draw hook last, once everything it touches exists.
void ToolEditWindow::build() {
    tk::Interp& ip = ip_;
    tk::make_toplevel(ip, w_, master_, theme::tool_editor::PAGE, editor_->title());
    const auto [sw, sh] = tk::screen_size(ip, w_);
    place_window(ip, w_, editor_geometry(sw, sh));

    // One Tk variable for each editor variable. The tabs fetch them with vars_.at(), which throws
    // for a field whose key has none.
    for (const std::string& key : editor_->var_order()) {
        auto var = std::make_unique<tk::Var>(ip, editor_->value(key));
        // Attached after the variable has received its starting value, so only later writes reach
        // set(). The key is captured by copy because the callback outlives this loop.
        var->on_write([this, key](const std::string& v) { editor_->set(key, v); });
        vars_.emplace(key, std::move(var));
    }
    layout_ = std::make_unique<ToolEditorLayout>(ip, *scheduler_, w_, *editor_, [this] { ok(); },
                                                 [this] { cancel(); });
    _tab_values();
    _tab_sides();
    _tab_tech();
    layout_->finish();
    // Escape and the window manager's close button share one command, so both pass through
    // cancel(). Without the WM_DELETE_WINDOW handler Tk would destroy the window itself and the
    // editor object would not be told.
    const std::string cancel_cmd = ip.window_command(w_, tk::callback([this] { cancel(); }));
    ip.call({"bind", w_, "<Escape>", cancel_cmd});
    ip.call({"wm", "protocol", w_, "WM_DELETE_WINDOW", cancel_cmd});
    editor_->on_draw = [this] {
        // A draw can be requested and then run later, when the window may already be closed;
        // configuring a missing widget would raise a Tk error.
        if (!ip_.exists(w_)) return;
        ip_.call({layout_->lbl, "configure", "-text", editor_->head_line()});
        layout_->draw_preview();
    };
    // First draw, called directly so that the head line and the preview are filled before any
    // field is edited.
    editor_->draw();
}

// Throws std::out_of_range for a key without a widget. For toggles and radio buttons the result is
// one button standing for the whole group.
std::string ToolEditWindow::widget_of(const std::string& key) const { return widgets_.at(key); }

// Adds a page and returns the widget path to fill. The first section gets the bare page body
// because _tab_values lays out two cards of its own; the other sections get a single card in a
// cell that takes all spare space.
std::string ToolEditWindow::_frame(const std::string& title) {
    const std::string body = layout_->add_page(title);
    if (title == SECTIONS[0].title) return body;
    ip_.call({"grid", "columnconfigure", body, "0", "-weight", "1"});
    ip_.call({"grid", "rowconfigure", body, "0", "-weight", "1"});
    return layout_->card(body, title);
}

// Places a label in `column` and its entry in the column to the right, which takes the spare
// width. With parent P and key TColletD the widgets are P.kTColletD_l and P.kTColletD, labelled
// "Pens çapı (mm)" whatever `label` says. A key may appear only once under a parent, as Tk refuses
// to create a path twice.
void ToolEditWindow::_row(const std::string& parent, int row, const std::string& label, const std::string& key,
                          int width, int column) {
    const auto it = key_labels().find(key);
    const std::string text = it != key_labels().end() ? it->second : label;
    const std::string base = parent + ".k" + key;
    ip_.call({"ttk::label", base + "_l", "-text", text, "-style", "ToolEdit.TLabel"});
    ip_.call({"grid", base + "_l", "-row", std::to_string(row), "-column", std::to_string(column), "-sticky", "w",
              "-padx", "0 10", "-pady", "3"});
    ip_.call({"ttk::entry", base, "-textvariable", vars_.at(key)->name(), "-width", std::to_string(width), "-style",
              "ToolEdit.TEntry", "-font", theme::UI_SMALL.spec()});
    ip_.call({"grid", base, "-row", std::to_string(row), "-column", std::to_string(column + 1), "-sticky", "ew",
              "-pady", "3"});
    ip_.call({"grid", "columnconfigure", parent, std::to_string(column + 1), "-weight", "1"});
    widgets_[key] = base;
}

// Splits the fields of section 1 by card title: "Takım bilgileri" goes to the right card as label
// and entry rows, and any other title lands in the left card, with labels above their widgets.
void ToolEditWindow::_tab_values() {
    tk::Interp& ip = ip_;
    const std::string body = _frame(std::string(SECTIONS[0].title));
    ip.call({"grid", "columnconfigure", body, "0", "-weight", "1"});
    ip.call({"grid", "columnconfigure", body, "1", "-weight", "1"});
    const std::string id = layout_->card(body, "Takım kimliği", 0, 0);
    const std::string info = layout_->card(body, "Takım bilgileri", 0, 1);
    ip.call({"grid", "columnconfigure", id, "0", "-weight", "1"});
    // Each card counts its own rows. In the left card an entry or a toggle group uses two rows and
    // a check box one, so entry, toggles, check take rows 0-1, 2-3 and 4.
    int id_row = 0, info_row = 0;
    for (const ToolFieldSpec& f : editor_->fields()) {
        if (f.section != 1) continue;
        const std::string var = vars_.at(f.key)->name();
        if (f.card == "Takım bilgileri") {
            _row(info, info_row++, f.caption, f.key, f.width);
            continue;
        }
        const std::string base = id + ".k" + f.key;
        switch (f.control) {
        case Control::Entry:
            ip.call({"ttk::label", base + "_l", "-text", f.caption, "-style", "ToolEdit.TLabel"});
            ip.call({"grid", base + "_l", "-row", std::to_string(id_row++), "-column", "0", "-sticky", "w"});
            ip.call({"ttk::entry", base, "-textvariable", var, "-width", std::to_string(f.width), "-style",
                     "ToolEdit.TEntry", "-font", theme::UI_SMALL.spec()});
            ip.call({"grid", base, "-row", std::to_string(id_row++), "-column", "0", "-sticky", "ew", "-pady",
                     "0 8"});
            widgets_[f.key] = base;
            break;
        case Control::Toggles: {
            ip.call({"ttk::label", base + "_l", "-text", f.caption, "-style", "ToolEdit.TLabel"});
            ip.call({"grid", base + "_l", "-row", std::to_string(id_row++), "-column", "0", "-sticky", "w"});
            ip.call({"frame", base, "-background", theme::tool_editor::CARD});
            ip.call({"grid", base, "-row", std::to_string(id_row++), "-column", "0", "-sticky", "ew", "-pady",
                     "0 8"});
            int c = 0;
            // All buttons share one variable, so pressing one releases the others; a stored value
            // that matches no button leaves them all unpressed. Paths are numbered by position,
            // while type_buttons_ is keyed by value.
            for (const auto& [caption, value] : f.choices) {
                const std::string b = base + ".t" + std::to_string(c);
                ip.call({"radiobutton", b, "-text", caption + "\n" + value, "-variable", var, "-value", value,
                         "-indicatoron", "0", "-font", theme::base_font(9, true).spec(), "-selectcolor",
                         theme::tool_editor::ACTIVE, "-background", theme::tool_editor::CHOICE_BG, "-relief", "flat",
                         "-offrelief", "flat", "-borderwidth", "1", "-pady", "4"});
                ip.call({"grid", b, "-row", "0", "-column", std::to_string(c), "-sticky", "ew", "-padx", "2"});
                // Columns in the same uniform group keep equal widths, however long the captions
                // are.
                ip.call({"grid", "columnconfigure", base, std::to_string(c), "-weight", "1", "-uniform", "type"});
                type_buttons_[value] = b;
                ++c;
            }
            // The first button stands for the field, which relies on the field having at least one
            // choice.
            widgets_[f.key] = base + ".t0";
            break;
        }
        case Control::Check:
            // The variable receives the text "1" or "0", so the editor reads a check box as a
            // string like any other field.
            ip.call({"ttk::checkbutton", base, "-text", f.caption, "-variable", var, "-onvalue", "1", "-offvalue",
                     "0", "-style", "ToolEdit.TCheckbutton"});
            ip.call({"grid", base, "-row", std::to_string(id_row++), "-column", "0", "-sticky", "w", "-pady", "2"});
            widgets_[f.key] = base;
            break;
        // Radio groups are drawn only on the technology page. One listed in section 1 would get a
        // variable but no widget, and widget_of() would throw for it.
        case Control::Radio:
            break;
        }
    }
}

// Stacks three parts in the card: the heading in row 0, the face buttons in row 1 and the angle
// cards in row 2. Face buttons come from toggle fields; every other field of section 2 becomes an
// entry in the card named by its title.
void ToolEditWindow::_tab_sides() {
    tk::Interp& ip = ip_;
    const std::string card = _frame(std::string(SECTIONS[1].title));
    ip.call({"ttk::label", card + ".head", "-text", "ÇALIŞMA BÖLGESİ", "-style", "Head.TLabel"});
    ip.call({"grid", card + ".head", "-row", "0", "-column", "0", "-sticky", "w", "-pady", "0 6"});
    const std::string faces = card + ".faces";
    ip.call({"frame", faces, "-background", theme::tool_editor::CARD});
    ip.call({"grid", faces, "-row", "1", "-column", "0", "-sticky", "ew"});
    ip.call({"grid", "columnconfigure", card, "0", "-weight", "1"});
    const std::string angles = card + ".angles";
    ip.call({"frame", angles, "-background", theme::tool_editor::CARD});
    ip.call({"grid", angles, "-row", "2", "-column", "0", "-sticky", "ew", "-pady", "8 0"});
    // Cards are created when the first field with their title appears. The column is taken from
    // the map size before the insert, so the first title gets column 0 and the second column 1;
    // the map's alphabetical order does not affect the layout.
    std::map<std::string, std::pair<std::string, int>> angle_cards;  // card title -> body, next row
    for (const ToolFieldSpec& f : editor_->fields()) {
        if (f.section != 2) continue;
        const std::string var = vars_.at(f.key)->name();
        if (f.control == Control::Toggles) {
            int i = 0;
            for (const auto& [caption, value] : f.choices) {
                // Here the path ends in the value, not the position: value "3" gives .f3. Values
                // must therefore be distinct, and the field's widget set below relies on a choice
                // with value "1".
                const std::string b = faces + ".f" + value;
                ip.call({"radiobutton", b, "-text", caption, "-variable", var, "-value", value, "-indicatoron", "0",
                         "-font", theme::base_font(10, true).spec(), "-selectcolor",
                         theme::tool_editor::ACTIVE, "-background", theme::tool_editor::CHOICE_BG, "-relief", "flat",
                         "-offrelief", "flat", "-borderwidth", "1", "-pady", "6"});
                // Fills two columns row by row: i = 4 goes to row 2, column 0, and i = 5 to row 2,
                // column 1.
                ip.call({"grid", b, "-row", std::to_string(i / 2), "-column", std::to_string(i % 2), "-sticky", "ew",
                         "-padx", "3", "-pady", "3"});
                face_buttons_[tk::to_int(value)] = b;  // the word the button sets its variable to
                ++i;
            }
            for (const char* c : {"0", "1"})
                ip.call({"grid", "columnconfigure", faces, c, "-weight", "1", "-uniform", "face"});
            widgets_[f.key] = faces + ".f1";
            continue;
        }
        auto it = angle_cards.find(f.card);
        if (it == angle_cards.end()) {
            const int column = static_cast<int>(angle_cards.size());
            const std::string body = layout_->card(angles, f.card, 0, column);
            ip.call({"grid", "columnconfigure", angles, std::to_string(column), "-weight", "1"});
            it = angle_cards.emplace(f.card, std::make_pair(body, 0)).first;
        }
        // The row counter is stored with the card, so fields of different cards may be interleaved
        // in the table and each card still fills without gaps.
        _row(it->second.first, it->second.second++, f.caption, f.key, f.width);
    }
}

// Grid rows of the card: 0 headings, 1 material label and entries, 2 the note, 3 the coolant and
// rotation frames. Fields without a card title form the material row; the rest go into the two
// frames.
void ToolEditWindow::_tab_tech() {
    tk::Interp& ip = ip_;
    const std::string card = _frame(std::string(SECTIONS[2].title));
    ip.call({"ttk::label", card + ".h0", "-text", "Malzeme", "-style", "Head.TLabel"});
    ip.call({"grid", card + ".h0", "-row", "0", "-column", "0", "-sticky", "w", "-padx", "0 10"});
    ip.call({"ttk::label", card + ".mat", "-text", editor_->material_label(), "-style", "ToolEdit.TLabel"});
    ip.call({"grid", card + ".mat", "-row", "1", "-column", "0", "-sticky", "w", "-padx", "0 10"});
    // Starts at 1 because column 0 holds the material label. After the loop it equals the number
    // of columns in use, which is why the note and the frames are placed last and span it: five
    // fields take columns 1 to 5 and leave 6.
    int column = 1;
    const std::string frames = card + ".frames";
    const std::string cool = frames + ".cool", rot = frames + ".rot";
    ip.call({"frame", frames, "-background", theme::tool_editor::CARD});
    ip.call({"ttk::labelframe", cool, "-text", "Soğutma", "-padding", "8"});
    ip.call({"ttk::labelframe", rot, "-text", "Dönüş yönü", "-padding", "8"});
    // Separate counters let the coolant radio buttons run down column 0 while the entries run down
    // columns 1 and 2 beside them, both from row 0.
    int cool_row = 0, cool_entry_row = 0;
    for (const ToolFieldSpec& f : editor_->fields()) {
        if (f.section != 3) continue;
        const std::string var = vars_.at(f.key)->name();
        if (f.card.empty()) {  // the material row
            const std::string c = std::to_string(column);
            ip.call({"ttk::label", card + ".h" + c, "-text", f.caption, "-style", "Head.TLabel"});
            ip.call({"grid", card + ".h" + c, "-row", "0", "-column", c, "-sticky", "w", "-padx", "0 6"});
            const std::string e = card + ".k" + f.key;
            ip.call({"ttk::entry", e, "-textvariable", var, "-width", std::to_string(f.width), "-style",
                     "ToolEdit.TEntry", "-font", theme::UI_SMALL.spec()});
            ip.call({"grid", e, "-row", "1", "-column", c, "-sticky", "ew", "-padx", "0 6", "-pady", "4"});
            widgets_[f.key] = e;
            ++column;
            continue;
        }
        // Any title other than "Soğutma" falls into the rotation frame, so a new card title needs
        // its own branch here.
        const std::string parent = f.card == "Soğutma" ? cool : rot;
        if (f.control == Control::Radio) {
            int i = 0;
            for (const auto& [caption, value] : f.choices) {
                // i is advanced while the path is built, so below it is one ahead: the first
                // button has suffix 0, then i is 1, its rotation row is i - 1 = 0, and the i == 1
                // test records it as the field's widget.
                const std::string b = parent + ".k" + f.key + std::to_string(i++);
                ip.call({"ttk::radiobutton", b, "-text", caption, "-variable", var, "-value", value, "-style",
                         "ToolEdit.TRadiobutton"});
                ip.call({"grid", b, "-row", std::to_string(parent == cool ? cool_row++ : i - 1), "-column", "0",
                         "-sticky", "w", "-padx", "0 16"});
                if (i == 1) widgets_[f.key] = b;
            }
        } else {
            _row(parent, cool_entry_row++, f.caption, f.key, f.width, 1);
        }
    }
    ip.call({"ttk::label", card + ".note", "-text",
             "Bar malzemesi (örn. Aluminium) hangi satırsa G-kodunda o devir/ilerleme kullanılır (S = devir, F = "
             "ilerleme, dalma = Z ilerlemesi).",
             "-style", "Muted.TLabel", "-wraplength", "640", "-justify", "left"});
    ip.call({"grid", card + ".note", "-row", "2", "-column", "0", "-columnspan", std::to_string(column), "-sticky",
             "w", "-pady", "8"});
    ip.call({"grid", frames, "-row", "3", "-column", "0", "-columnspan", std::to_string(column), "-sticky", "w"});
    theme::keep_title_room(ip, cool);
    theme::keep_title_room(ip, rot);
    // These two frames are packed inside `frames`, while the card itself uses grid. Tk does not
    // allow both managers among the children of one parent, so the extra frame is needed.
    ip.call({"pack", cool, "-side", "left", "-anchor", "n", "-padx", "0 10"});
    ip.call({"pack", rot, "-side", "left", "-anchor", "n"});
}

// Shows the editor modally and then reports whether the block was changed. If the window is
// already gone, the modal step is skipped and the flag is still returned.
bool ToolEditWindow::run() {
    if (ip_.exists(w_)) tk::modal(ip_, w_, master_);
    return editor_->changed;
}

// When the checks refuse the input, the window stays open with the typed values intact.
void ToolEditWindow::ok() {
    if (editor_->ok()) close_window();
}

// Tells the editor object first, then removes the window. The destructor calls destroy() again
// later, so a second call has to be harmless.
void ToolEditWindow::cancel() {
    editor_->destroy();
    close_window();
}

void ToolEditWindow::close_window() { tk::destroy_window(ip_, w_); }

// ---------------------------------------------------------------- database window

ToolDatabaseWindow::ToolDatabaseWindow(tk::Interp& ip, const std::string& master, const std::string& tool_path,
                                       std::function<void()> on_saved, Authorize authorize, tk::Prompter* prompter,
                                       OpenEditor editor)
    : ip_(ip), master_(master.empty() ? "." : master) {
    w_ = tk::child_path(master_, ip_.unique_name("tooldb"));
    if (prompter == nullptr) {
        own_prompter_ = std::make_unique<tk::TkPrompter>(ip_, w_);
        prompter = own_prompter_.get();
    }
    prompter_ = prompter;
    // Reads the tool file before any widget is made, so a read failure leaves this constructor as
    // an exception and no window appears.
    dlg_ = std::make_unique<ToolDatabaseDialog>(tool_path, *prompter_, std::move(on_saved), std::move(authorize),
                                                std::move(editor));
    if (!dlg_->open_editor) {
        // A null prompter makes each editor create its own, so its message boxes belong to the
        // editor window and not to the database window behind it. A prompter supplied from outside
        // is handed on instead.
        tk::Prompter* editor_prompter = own_prompter_ ? nullptr : prompter_;
        dlg_->open_editor = [this, editor_prompter](ToolBlock& b, const std::vector<std::string>& mats) {
            // The editor window lives for one edit only: run() blocks until it closes, and its
            // result is copied out before the destructor cleans up.
            ToolEditWindow ed(ip_, w_, b, mats, editor_prompter);
            return ed.run();
        };
    }
    tk::build_window(ip_, w_, [&] {
        tk::make_toplevel(ip_, w_, master_, theme::tool_db::BG, {});  // the title comes with the first render
        const auto [sw, sh] = tk::screen_size(ip_, w_);
        place_window(ip_, w_, database_geometry(sw, sh));
        // Wraps a dialog method as a button command that runs inside guarded(). It takes only
        // methods returning void, so save(), which returns bool, gets its own lambda, and closing
        // goes through the window's close() because the window must be destroyed as well.
        auto g = [this](void (ToolDatabaseDialog::*fn)()) {
            return std::function<void()>([this, fn] { guarded([this, fn] { (dlg_.get()->*fn)(); }); });
        };
        ToolBrowserCommands c;
        c.edit = g(&ToolDatabaseDialog::edit);
        c.copy = g(&ToolDatabaseDialog::new_);
        c.remove = g(&ToolDatabaseDialog::delete_);
        c.save = [this] { guarded([this] { dlg_->save(); }); };
        c.close = [this] { close(); };
        c.export_share = g(&ToolDatabaseDialog::export_protected);
        c.import_share = g(&ToolDatabaseDialog::import_protected);
        view_ = std::make_unique<ToolBrowserView>(ip_, w_, *dlg_, c);
        // on_update redraws the whole view, while on_panel below redraws only the selected-tool
        // panel. Both check the window first, since a dialog method may finish after it was
        // destroyed.
        dlg_->on_update = [this] {
            if (ip_.exists(w_)) view_->render();
        };
        dlg_->on_panel = [this] {
            if (ip_.exists(w_)) view_->render_panel();
        };
        const std::string close_cmd = ip_.window_command(w_, tk::callback([this] { close(); }));
        ip_.call({"bind", w_, "<Escape>", close_cmd});
        ip_.call({"wm", "protocol", w_, "WM_DELETE_WINDOW", close_cmd});
        // The hooks were not yet set while the dialog was constructed, so the first render has to
        // be called here.
        view_->render();
        ip_.call({"focus", view_->tree()});
    });
}

// The hooks are cleared before the window goes, so nothing during teardown can call into the view
// through them.
ToolDatabaseWindow::~ToolDatabaseWindow() {
    if (dlg_) {
        dlg_->on_update = nullptr;
        dlg_->on_panel = nullptr;
    }
    tk::destroy_window_quietly(ip_, w_);
}

// Turns any std::exception from a command into an error box and keeps the window open; other
// thrown types pass through. Work done by fn before the throw is not undone.
void ToolDatabaseWindow::guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        prompter_->error("Hata", marked_message(e));
    }
}

void ToolDatabaseWindow::close() {
    // Stays false both when the dialog refuses to close and when its close() throws, so in either
    // case the window remains and unsaved changes are not lost with it.
    bool done = false;
    guarded([&] { done = dlg_->close(); });
    if (done) tk::destroy_window(ip_, w_);
}

void ToolDatabaseWindow::modal() {
    if (ip_.exists(w_)) tk::modal(ip_, w_, master_);
}

// Runs the database window from opening to closing and returns once it is closed. A failed read
// reaches the caller as an exception.
void open_tool_database(tk::Interp& ip, const std::string& master, const std::string& tool_path,
                        std::function<void()> on_saved, Authorize authorize) {
    // Tool changes are locked again however the window ends, a failed read included.
    struct Relock {
        ~Relock() {
            try {
                machine_store::lock_tools();
            } catch (...) {
                // Locking only forgets the unlocked state; a destructor must not throw
                // whatever it meets.
            }
        }
    } relock;
    // Declared after `relock`, so it is destroyed first: the lock is set again only once the
    // window and its dialog are gone. If this constructor throws, `relock` still runs.
    ToolDatabaseWindow window(ip, master, tool_path, std::move(on_saved), std::move(authorize));
    window.modal();
}

}  // namespace kelvio::app
