/*
 * Builds a Tk top-level window and keeps its widgets in step with a MacroLibraryPresenter, which
 * holds the state and the decisions. User input goes one way: button commands, bindings and
 * variable writes call the presenter. Results come back through the hooks set in build(), which
 * run the sync methods to refill the tables, texts and button states. The flag syncing_ keeps
 * texts written by the code from being reported back as typing. The presenter must exist before
 * build() runs, and its hooks must be set before start(). show_macro_library() wraps the whole
 * life of one window in a single modal call.
 */
#include "app/dialogs/macrodlg_view.hpp"

#include <algorithm>
#include <utility>

#include "app/dialogs/dialogs.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

namespace {

namespace col = theme::macro;

// Tk hands every number over as text. Text that does not parse, the empty string included, counts
// as 0, so callers need no error path: "930" gives 930 and "" gives 0.
int int_of(const std::string& s) {
    auto v = text::parse_integer(text::strip(s));
    return v ? static_cast<int>(*v) : 0;
}

// The Treeview style of both tables.
void macro_style(tk::Interp& ip) {
    // The name ties the parts together: both tables ask for "Macro.Treeview", and ttk takes the
    // look of their headings from the same name with ".Heading" added. Styles belong to the
    // interpreter, not to the window, so opening the dialog again just sets the same values.
    ip.call_raw({"ttk::style", "configure", "Macro.Treeview", "-rowheight", "29", "-font", theme::UI_SMALL.spec(),
                 "-background", col::PANEL, "-fieldbackground", col::PANEL, "-foreground", col::TEXT, "-borderwidth", "0"});
    ip.call_raw({"ttk::style", "configure", "Macro.Treeview.Heading", "-font", theme::base_font(9, true).spec(),
                 "-padding", "6 7", "-background", col::HEADING_BG, "-foreground", col::HEADING_TEXT});
    // The map takes precedence over the plain colours above while a row has the selected state.
    ip.call_raw({"ttk::style", "map", "Macro.Treeview", "-background", ip.make_list({"selected", col::SELECTED_BG}),
                 "-foreground", ip.make_list({"selected", col::SELECTED_TEXT})});
}

// A wrap length that follows the width of `widget` on every resize.
void follow_width(tk::Interp& ip, const std::string& window, const std::string& widget, const std::string& label,
                  int minimum, int less) {
    // The callback outlives this call, so it holds its own copies of the label path and the
    // numbers; only the interpreter is held by reference. With minimum 120 and less 340, a widget
    // 900 wide gives a wrap length of 560, while one 400 wide would give 60 and is raised to 120.
    // The label is looked up each time because a resize event can arrive when it is already gone.
    const std::string cmd = ip.window_command(window, tk::callback([&ip, label, minimum, less](const tk::Args& a) {
        if (a.empty() || !ip.exists(label)) return;
        ip.call({label, "configure", "-wraplength", tk::num(std::max(minimum, int_of(a[0]) - less))});
    }));
    // The leading "+" adds to the bindings already on the widget instead of replacing them. Tk
    // puts the new width in place of %w, and it reaches the callback as a[0].
    ip.call({"bind", widget, "<Configure>", "+" + cmd + " %w"});
}

// Works on ttk widgets only: "!disabled" clears that one state flag and leaves the others, such as
// focus or hover, as they are.
void set_state(tk::Interp& ip, const std::string& button, bool enabled) {
    ip.call({button, "state", enabled ? "!disabled" : "disabled"});
}

}  // namespace

// An empty master means the root window ".". The path in window_ is derived from master_, which
// works because the header declares master_ first and members are initialised in that order.
MacroLibraryDialog::MacroLibraryDialog(tk::Interp& ip, const std::string& master, Document& doc,
                                       std::vector<WorkRec*> sources, CutRec* target, MacroHost host,
                                       std::optional<std::filesystem::path> library)
    : ip_(ip), master_(master.empty() ? "." : master), window_(child_path(master_, ip.unique_name("macros"))) {
    // The prompter and the scheduler get the path of a window that is not created until build().
    // The presenter is given references to both, so they are declared before it in the class and
    // are destroyed after it.
    prompter_ = std::make_unique<tk::TkPrompter>(ip_, window_);
    scheduler_ = std::make_unique<tk::TkScheduler>(ip_, window_);
    // Copied out now, because host is moved into the presenter before build() needs the icon.
    const std::string icon = host.icon_image;
    // The library is read before any window exists.
    presenter_ = std::make_unique<MacroLibraryPresenter>(doc, std::move(sources), target, std::move(host), *prompter_,
                                                         *scheduler_, std::move(library));
    // When a constructor throws, the destructor does not run, so a half-built window has to be
    // removed here before the error goes on to the caller.
    try {
        build(icon);
    } catch (...) {
        destroy();
        throw;
    }
}

// The window goes first, while the members are still alive, because its commands and bindings
// capture this.
MacroLibraryDialog::~MacroLibraryDialog() {
    try {
        destroy();
    } catch (...) {
        // A destructor must not throw: a window Tk can no longer close goes with the interpreter.
    }
}

bool MacroLibraryDialog::is_open() const { return ip_.exists(window_); }

// Can be called again after the window is gone; the Tk call is then skipped. Destroying the window
// also fires the <Destroy> binding from build(), which calls closed() once more, so closed() must
// stand being called repeatedly.
void MacroLibraryDialog::destroy() {
    if (presenter_) presenter_->closed();
    if (ip_.exists(window_)) ip_.call_raw({"destroy", window_});
}

// A window that is already closed is not waited for, and the stored result is returned at once.
// The reference points into the presenter, so it is valid only as long as this dialog lives.
const std::optional<std::vector<WorkRec*>>& MacroLibraryDialog::modal() {
    if (is_open()) tk::modal(ip_, window_, master_);
    return presenter_->result;
}

// Turns a C++ function into a command registered for this window and returns the text that widgets
// take as -command or as a binding script. The functions passed in capture this, so they rely on
// the dialog outliving its window.
std::string MacroLibraryDialog::action(std::function<void()> fn) {
    return ip_.window_command(window_, tk::callback(std::move(fn)));
}

// The order of packing decides the layout. The header takes the top, then the footer, the save
// frame and the limit frame stack upwards from the bottom, and the body comes last and takes what
// is left. In a window that is too small, pack shortens the last one first, so the tables shrink
// before the buttons disappear.
void MacroLibraryDialog::build(const std::string& icon) {
    tk::Interp& ip = ip_;
    const std::string& w = window_;
    MacroLibraryPresenter& p = *presenter_;
    using theme::base_font;

    // 1. The window.
    ip.call({"toplevel", w, "-background", col::BG});
    // Kept hidden until the last line of build(), so the user does not see the widgets being laid
    // out and filled.
    ip.call({"wm", "withdraw", w});
    ip.call({"wm", "title", w, macrodlg::TITLE});
    if (ip.exists(master_)) {
        try {
            ip.call_raw({"wm", "transient", w, master_});
        } catch (const tk::TclError&) {
            // A master that is not a managed window leaves the window free.
        }
    }
    // 2. Size and place.
    const auto place = macrodlg::placement(int_of(ip.call({"winfo", "screenwidth", w})),
                                           int_of(ip.call({"winfo", "screenheight", w})));
    // Tk wants size and place as one text: width 1000, height 700, x 100 and y 50 become
    // "1000x700+100+50".
    ip.call({"wm", "geometry", w,
             std::to_string(place.width) + "x" + std::to_string(place.height) + "+" + std::to_string(place.x) + "+" +
                 std::to_string(place.y)});
    ip.call({"wm", "minsize", w, tk::num(place.min_width), tk::num(place.min_height)});
    // 3. The tables' style.
    macro_style(ip);

    // The variables start with the presenter's values and must exist before the entries that name
    // them. Their write handlers are attached only at the end of build(), so nothing is reported
    // back while the window is being made.
    query_var_ = std::make_unique<tk::Var>(ip, p.query());
    name_var_ = std::make_unique<tk::Var>(ip, p.name());
    limit_var_ = std::make_unique<tk::Var>(ip, p.batch_limit());

    // Header.
    const std::string head = w + ".head";
    ip.call({"frame", head, "-background", col::HEAD_BG, "-padx", "18", "-pady", "11"});
    ip.call({"pack", head, "-side", "top", "-fill", "x"});
    if (!icon.empty()) {
        ip.call({"label", head + ".icon", "-image", icon, "-background", col::HEAD_BG, "-borderwidth", "0"});
        ip.call({"pack", head + ".icon", "-side", "left", "-padx", "0 12"});
    }
    const std::string titles = head + ".titles";
    ip.call({"frame", titles, "-background", col::HEAD_BG});
    ip.call({"pack", titles, "-side", "left"});
    ip.call({"label", titles + ".title", "-text", macrodlg::HEADER, "-font", base_font(18, true).spec(),
             "-foreground", col::HEAD_TEXT, "-background", col::HEAD_BG});
    ip.call({"pack", titles + ".title", "-anchor", "w"});
    ip.call({"label", titles + ".line", "-text", macrodlg::HEADER_LINE, "-font", theme::UI_SMALL.spec(),
             "-foreground", col::HEAD_NOTE, "-background", col::HEAD_BG});
    ip.call({"pack", titles + ".line", "-anchor", "w", "-pady", "3 0"});
    ip.call({"label", head + ".keys", "-text", macrodlg::SHORTCUT, "-font", base_font(11, true).spec(),
             "-background", col::HEAD_BADGE_BG, "-foreground", col::HEAD_BADGE_TEXT, "-padx", "12", "-pady", "7"});
    ip.call({"pack", head + ".keys", "-side", "right"});

    // Footer.
    const std::string foot = w + ".foot";
    ip.call({"frame", foot, "-background", col::FOOT_BG, "-padx", "14", "-pady", "10"});
    ip.call({"pack", foot, "-side", "bottom", "-fill", "x"});
    close_button_ = foot + ".close";
    ip.call({"ttk::button", close_button_, "-text", macrodlg::CLOSE, "-command", action([this] { destroy(); })});
    // With -side right the first one packed is outermost, so Close sits at the edge and Apply to
    // its left.
    ip.call({"pack", close_button_, "-side", "right", "-padx", "8 0"});
    apply_button_ = foot + ".apply";
    ip.call({"ttk::button", apply_button_, "-text", macrodlg::APPLY, "-style", "Accent.TButton", "-command",
             action([this] { presenter_->apply(); })});
    ip.call({"pack", apply_button_, "-side", "right"});
    status_label_ = foot + ".status";
    // The wrap length here is only a starting value; follow_width() below replaces it at the first
    // resize. The text itself comes from sync_texts().
    ip.call({"label", status_label_, "-font", theme::UI_SMALL.spec(), "-foreground", col::STATUS_TEXT, "-background",
             col::FOOT_BG, "-anchor", "w", "-justify", "left", "-wraplength", "440"});
    ip.call({"pack", status_label_, "-side", "left", "-fill", "x", "-expand", "1"});
    follow_width(ip, w, foot, status_label_, 120, 340);

    // Save frame.
    const std::string save = w + ".save";
    ip.call({"labelframe", save, "-text", macrodlg::SAVE_FRAME, "-foreground", col::GROUP_TITLE, "-font",
             base_font(9, true).spec(), "-background", col::PANEL, "-padx", "12", "-pady", "9", "-relief", "solid",
             "-borderwidth", "1"});
    ip.call({"pack", save, "-side", "bottom", "-fill", "x", "-padx", "14", "-pady", "0 12"});
    note_label_ = save + ".note";
    ip.call({"label", note_label_, "-text", p.save_note(), "-font", theme::UI_SMALL.spec(), "-foreground",
             col::NOTE, "-background", col::PANEL, "-anchor", "w", "-justify", "left", "-wraplength", "930"});
    ip.call({"pack", note_label_, "-fill", "x"});
    follow_width(ip, w, save, note_label_, 200, 30);
    const std::string line = save + ".line";
    ip.call({"frame", line, "-background", col::PANEL});
    ip.call({"pack", line, "-fill", "x", "-pady", "6 0"});
    ip.call({"label", line + ".label", "-text", macrodlg::NAME_LABEL, "-font", theme::UI_FONT.spec(),
             "-foreground", col::TEXT, "-background", col::PANEL});
    ip.call({"pack", line + ".label", "-side", "left", "-padx", "0 8"});
    save_button_ = line + ".save";
    // One command serves both the Save button and the Return key in the name entry.
    const std::string save_cmd = action([this] { presenter_->save_selection(); });
    ip.call({"ttk::button", save_button_, "-text", macrodlg::SAVE, "-command", save_cmd});
    ip.call({"pack", save_button_, "-side", "right", "-padx", "10 0"});
    name_entry_ = line + ".name";
    ip.call({"ttk::entry", name_entry_, "-textvariable", name_var_->name()});
    ip.call({"pack", name_entry_, "-side", "left", "-fill", "x", "-expand", "1"});
    ip.call({"bind", name_entry_, "<Return>", save_cmd});
    // Set once: none of the sync methods touches this button or the note above it, so both keep
    // the state they had when the window was built.
    set_state(ip, save_button_, p.save_enabled());

    // X window frame.
    const std::string limit = w + ".limit";
    ip.call({"frame", limit, "-background", col::LIMIT_BG, "-padx", "12", "-pady", "8", "-highlightthickness", "1",
             "-highlightbackground", col::LIMIT_FRAME, "-highlightcolor", col::LIMIT_FRAME});
    ip.call({"pack", limit, "-side", "bottom", "-fill", "x", "-padx", "14", "-pady", "0 10"});
    const std::string row = limit + ".row";
    ip.call({"frame", row, "-background", col::LIMIT_BG});
    ip.call({"pack", row, "-fill", "x"});
    ip.call({"label", row + ".label", "-text", macrodlg::LIMIT_LABEL, "-font", base_font(9, true).spec(),
             "-foreground", col::LIMIT_TEXT, "-background", col::LIMIT_BG});
    ip.call({"pack", row + ".label", "-side", "left", "-padx", "0 14"});
    limit_entry_ = row + ".entry";
    ip.call({"ttk::entry", limit_entry_, "-width", "9", "-font", base_font(12, true).spec(), "-textvariable",
             limit_var_->name()});
    ip.call({"pack", limit_entry_, "-side", "left"});
    ip.call({"label", row + ".mm", "-text", "mm", "-background", col::LIMIT_BG, "-foreground", col::LIMIT_TEXT});
    ip.call({"pack", row + ".mm", "-side", "left", "-padx", "4 0"});
    limit_button_ = row + ".save";
    ip.call({"ttk::button", limit_button_, "-text", macrodlg::LIMIT_SAVE, "-command",
             action([this] { presenter_->save_limit(); })});
    ip.call({"pack", limit_button_, "-side", "right"});
    batch_label_ = limit + ".note";
    ip.call({"label", batch_label_, "-font", theme::UI_SMALL.spec(), "-foreground", col::BATCH_PLAIN,
             "-background", col::LIMIT_BG, "-anchor", "w", "-justify", "left", "-wraplength", "930"});
    ip.call({"pack", batch_label_, "-fill", "x", "-pady", "6 0"});
    follow_width(ip, w, limit, batch_label_, 200, 26);

    // Main area: two columns sharing the width 2 : 5.
    const std::string body = w + ".body";
    ip.call({"frame", body, "-background", col::BG});
    ip.call({"pack", body, "-side", "top", "-fill", "both", "-expand", "1", "-padx", "14", "-pady", "12"});
    // The shared -uniform group makes the widths themselves follow the weights; without it the
    // weights would only divide the spare space. A body 700 wide is split into 200 and 500, unless
    // the minimum set by keep_content below asks for more.
    ip.call({"grid", "columnconfigure", body, "0", "-weight", "2", "-uniform", "cols"});
    ip.call({"grid", "columnconfigure", body, "1", "-weight", "5", "-uniform", "cols"});
    ip.call({"grid", "rowconfigure", body, "0", "-weight", "1"});

    // Left panel.
    const std::string left = body + ".left";
    ip.call({"frame", left, "-background", col::PANEL, "-padx", "10", "-pady", "10"});
    ip.call({"grid", left, "-row", "0", "-column", "0", "-sticky", "nsew", "-padx", "0 10"});
    ip.call({"label", left + ".title", "-text", macrodlg::STORED, "-font", base_font(10, true).spec(),
             "-foreground", col::GROUP_TITLE, "-background", col::PANEL});
    ip.call({left + ".title", "configure", "-justify", "left", "-anchor", "w"});
    ip.call({"pack", left + ".title", "-anchor", "w", "-fill", "x"});
    tk::wrap_at_given_width(ip, left + ".title");  // a long translation in the narrow panel
    search_entry_ = left + ".search";
    ip.call({"ttk::entry", search_entry_, "-textvariable", query_var_->name()});
    ip.call({"pack", search_entry_, "-fill", "x", "-pady", "6 6"});
    const std::string buttons = left + ".buttons";
    ip.call({"frame", buttons, "-background", col::PANEL});
    // Packed before the table, although it sits below it, so that the expanding table cannot push
    // the buttons out of a short panel.
    ip.call({"pack", buttons, "-side", "bottom", "-fill", "x", "-pady", "8 0"});
    rename_button_ = buttons + ".rename";
    // As wide as their texts: the panel is narrow at the window's smallest size.
    ip.call({"ttk::button", rename_button_, "-text", macrodlg::RENAME, "-width", "0", "-command",
             action([this] { presenter_->rename(); })});

    delete_button_ = buttons + ".delete";
    ip.call({"ttk::button", delete_button_, "-text", macrodlg::DELETE, "-width", "0", "-command",
             action([this] { presenter_->delete_(); })});
    // Beside each other, or one under the other in a panel too narrow for both.
    tk::one_or_two_lines(ip, buttons, {rename_button_}, {}, {delete_button_});
    const std::string table = left + ".table";
    ip.call({"frame", table, "-background", col::PANEL});
    ip.call({"pack", table, "-fill", "both", "-expand", "1"});
    list_ = table + ".tree";
    // The name is shown in the tree column "#0", and "count" is the only data column. The "browse"
    // mode allows one selected row at most, which row_selected() relies on. The scroll command is
    // just text here; the bar it names is handed to grid_with_scroll_bars() below.
    ip.call({"ttk::treeview", list_, "-style", "Macro.Treeview", "-columns", "count", "-selectmode", "browse",
             "-yscrollcommand", table + ".ys set"});
    ip.call({list_, "heading", "#0", "-text", macrodlg::COL_NAME, "-anchor", "w"});
    ip.call({list_, "column", "#0", "-width", "180", "-minwidth", "110", "-stretch", "1"});
    ip.call({list_, "heading", "count", "-text", macrodlg::COL_COUNT, "-anchor", "center"});
    ip.call({list_, "column", "count", "-width", "50", "-minwidth", "45", "-anchor", "center", "-stretch", "0"});
    // Sideways too when the headings, as translated, need more than the
    // narrow panel: no column is then narrowed below its heading.
    tk::grid_with_scroll_bars(ip, table, list_, table + ".ys", table + ".xs");
    tk::scroll_sideways_when_needed(ip, list_, table + ".xs");
    theme::fit_headings(ip, list_);
    // In a narrow window the stored macros' column keeps the width its
    // content needs: the two buttons side by side and the table's columns at
    // their least (each as wide as its heading) beside its scroll bar, with
    // the panel's and the column's margins. The buttons then take one line of
    // the short panel and the table needs no sideways bar, which leaves it its
    // heading and rows; the columns share the rest 2 : 5.
    const std::string keep_content = ip.window_command(
        w, tk::callback([&ip, body, row_buttons = std::vector<std::string>{rename_button_, delete_button_},
                         tree = list_, bar = table + ".ys"] {
            // A resize event can still arrive while the window is being taken down, and asking Tk
            // about a widget that is gone raises an error.
            if (!ip.exists(tree) || !ip.exists(bar)) return;
            int side_by_side = 6;  // the gaps between and beside the buttons
            for (const std::string& b : row_buttons) side_by_side += int_of(ip.call({"winfo", "reqwidth", b}));
            int table_need = int_of(ip.call({"winfo", "reqwidth", bar})) + 4;  // and the tree's frame
            for (const char* c : {"#0", "count"}) table_need += int_of(ip.call({tree, "column", c, "-minwidth"}));
            // The sum adds the panel's padding of 10 on both sides and the column's right margin
            // of 10. Buttons of 80 and 70 need 156; a bar of 16 with columns of 110 and 50 needs
            // 180; the larger one gives 180 + 20 + 10 = 210.
            const int need = std::max(side_by_side, table_need) + 2 * 10 + 10;
            // A new minimum can resize the left panel and so fire this same binding again. Writing
            // it only when it differs lets that chain end.
            if (int_of(ip.call({"grid", "columnconfigure", body, "0", "-minsize"})) != need)
                ip.call({"grid", "columnconfigure", body, "0", "-minsize", tk::num(need)});
        }));
    ip.call({"bind", left, "<Configure>", "+" + keep_content});
    // The event also fires when sync_list() sets the selection from code; row_selected() then
    // passes on an id that came from the presenter in the first place.
    ip.call({"bind", list_, "<<TreeviewSelect>>", action([this] { row_selected(); })});
    ip.call({"bind", list_, "<Double-1>", action([this] { presenter_->apply(); })});

    // Right panel.
    const std::string right = body + ".right";
    ip.call({"frame", right, "-background", col::PANEL, "-padx", "12", "-pady", "10"});
    ip.call({"grid", right, "-row", "0", "-column", "1", "-sticky", "nsew"});
    detail_label_ = right + ".detail";
    ip.call({"label", detail_label_, "-font", base_font(12, true).spec(), "-foreground", col::DETAIL_TITLE, "-background",
             col::PANEL, "-anchor", "w", "-justify", "left", "-wraplength", "640"});
    ip.call({"pack", detail_label_, "-fill", "x"});
    follow_width(ip, w, right, detail_label_, 160, 24);
    ip.call({"label", right + ".line", "-text", macrodlg::PREVIEW_LINE, "-font", theme::UI_SMALL.spec(),
             "-foreground", col::NOTE, "-background", col::PANEL});
    ip.call({"pack", right + ".line", "-anchor", "w", "-pady", "2 6"});
    ip.call({"label", right + ".hint", "-text", macrodlg::PREVIEW_HINT, "-font", theme::UI_SMALL.spec(),
             "-foreground", col::NOTE, "-background", col::PANEL, "-wraplength", "620", "-justify", "left"});
    // Packed at the bottom before the table, so the hint keeps its place when the panel gets
    // short.
    ip.call({"pack", right + ".hint", "-side", "bottom", "-anchor", "w", "-pady", "8 0"});
    const std::string ptable = right + ".table";
    ip.call({"frame", ptable, "-background", col::PANEL});
    ip.call({"pack", ptable, "-fill", "both", "-expand", "1"});
    preview_ = ptable + ".tree";
    std::vector<std::string> cols;
    // The ids c0, c1 and so on follow the order of PREVIEW_COLUMNS, and sync_detail() fills them
    // by position: operation, face, x, y, z, size, depth. A column added or moved there needs the
    // same change in that row, and PREVIEW_WIDTHS is read with the same index.
    for (std::size_t i = 0; i < std::size(macrodlg::PREVIEW_COLUMNS); ++i) cols.push_back("c" + std::to_string(i));
    // "-show headings" hides the tree column "#0", so the data columns alone make up this table.
    ip.call({"ttk::treeview", preview_, "-style", "Macro.Treeview", "-show", "headings", "-columns",
             ip.make_list(cols), "-selectmode", "browse", "-yscrollcommand", ptable + ".ys set", "-xscrollcommand",
             ptable + ".xs set"});
    for (std::size_t i = 0; i < cols.size(); ++i) {
        ip.call({preview_, "heading", cols[i], "-text", macrodlg::PREVIEW_COLUMNS[i], "-anchor", "w"});
        ip.call({preview_, "column", cols[i], "-width", tk::num(macrodlg::PREVIEW_WIDTHS[i]), "-minwidth", "45",
                 "-stretch", "1"});
    }
    theme::fit_headings(ip, preview_);
    tk::grid_with_scroll_bars(ip, ptable, preview_, ptable + ".ys", ptable + ".xs");

    // 4. Changes of the texts, Escape, closing.
    query_var_->on_write([this](const std::string& v) {
        // While sync_texts() writes the presenter's own values into the variables, this and the
        // two handlers below do nothing; otherwise each such write would come back to the
        // presenter as if the user had typed it.
        if (!syncing_) presenter_->set_query(v);
    });
    name_var_->on_write([this](const std::string& v) {
        if (!syncing_) presenter_->set_name(v);
    });
    limit_var_->on_write([this](const std::string& v) {
        if (!syncing_) presenter_->set_batch_limit(v);
    });
    // Escape and the title bar's close button both go through destroy(), so the presenter hears of
    // the closing while the window still exists.
    ip.call({"bind", w, "<Escape>", action([this] { destroy(); })});
    ip.call({"wm", "protocol", w, "WM_DELETE_WINDOW", action([this] { destroy(); })});
    // Covers a window that goes without destroy(), for example together with its master. Tk also
    // passes the <Destroy> events of the children to bindings on their top-level window, so the
    // path from %W is compared and only the window's own end counts.
    destroy_cmd_ = ip.command(tk::callback([this](const tk::Args& a) {
        if (!a.empty() && a[0] == window_ && presenter_) presenter_->closed();
    }));
    ip.call({"bind", w, "<Destroy>", "+" + destroy_cmd_.name() + " %W"});

    // The hooks have to be set before start(): the tables, the detail title and the status get
    // their content only from the sync methods. The last hook lets the presenter close the window
    // itself.
    presenter_->set_hooks({[this] { sync_list(); }, [this] { sync_detail(); }, [this] { sync_texts(); },
                           [this] { destroy(); }});
    presenter_->start();
    ip.call({"wm", "deiconify", w});
}

// Rebuilds the stored macros' table from rows() instead of patching it, then restores the
// selection, which is lost with the deleted rows. Does nothing once the window is closed, as its
// widgets are then gone.
void MacroLibraryDialog::sync_list() {
    if (!is_open()) return;
    tk::Interp& ip = ip_;
    syncing_ = true;
    // Tk returns the ids as one list, and the tree's delete takes just such a list as a single
    // argument, so the text is passed on unsplit.
    const std::string children = ip.call({list_, "children", ""});
    if (!children.empty()) ip.call({list_, "delete", children});
    // The presenter's id doubles as the tree's item id, so a selection can be passed either way
    // without a lookup table. Tk refuses a second item with the same id, so ids must be unique
    // among the rows.
    for (const auto& r : presenter_->rows())
        ip.call({list_, "insert", "", "end", "-id", r.id, "-text", i18n::data(r.name), "-values",
                 ip.make_list({std::to_string(r.count)})});
    // Tk raises an error for an item it does not have, so the selected id has to be one of the
    // rows just inserted. "see" scrolls the row into view, as a refilled table may not show it.
    if (const auto& id = presenter_->selected_id()) {
        ip.call({list_, "selection", "set", *id});
        ip.call({list_, "focus", *id});
        ip.call({list_, "see", *id});
    }
    syncing_ = false;
}

// Having no row selected is reported as an empty id, not skipped, so the presenter also learns of
// a cleared selection.
void MacroLibraryDialog::row_selected() {
    const auto sel = ip_.split_list(ip_.call({list_, "selection"}));
    presenter_->select_row(sel.empty() ? std::string() : sel.front());
}

// Refills the preview and sets the three buttons whose state is refreshed here, so that they match
// the macro on show. The preview rows get ids made up by Tk, since nothing refers back to them.
void MacroLibraryDialog::sync_detail() {
    if (!is_open()) return;
    tk::Interp& ip = ip_;
    MacroLibraryPresenter& p = *presenter_;
    const std::string children = ip.call({preview_, "children", ""});
    if (!children.empty()) ip.call({preview_, "delete", children});
    for (const auto& r : p.preview())
        ip.call({preview_, "insert", "", "end", "-values",
                 ip.make_list({i18n::tr(r.operation), i18n::tr(r.face), r.x, r.y, r.z, r.size, r.depth})});
    ip.call({detail_label_, "configure", "-text", p.detail_name()});
    set_state(ip, rename_button_, p.rename_enabled());
    set_state(ip, delete_button_, p.delete_enabled());
    set_state(ip, apply_button_, p.apply_enabled());
}

void MacroLibraryDialog::sync_texts() {
    if (!is_open()) return;
    tk::Interp& ip = ip_;
    MacroLibraryPresenter& p = *presenter_;
    syncing_ = true;
    // Each variable is written only if its text differs. A value the user has just typed and the
    // presenter took unchanged is therefore left alone, and the entry is not disturbed in the
    // middle of typing.
    if (query_var_->get() != p.query()) query_var_->set(p.query());
    if (name_var_->get() != p.name()) name_var_->set(p.name());
    if (limit_var_->get() != p.batch_limit()) limit_var_->set(p.batch_limit());
    syncing_ = false;
    ip.call({status_label_, "configure", "-text", p.status()});
    // Text and colour are set in one call, so the colour shown always belongs to the message
    // beside it.
    ip.call({batch_label_, "configure", "-text", p.batch_status(), "-foreground", p.batch_colour()});
}

// The dialog lives only inside this call: the constructor builds it, modal() waits, and the
// destructor cleans up on return or on an error.
MacroDialogOutcome show_macro_library(tk::Interp& ip, const std::string& master, Document& doc,
                                      std::vector<WorkRec*> sources, CutRec* target, MacroHost host,
                                      std::optional<std::filesystem::path> library) {
    MacroLibraryDialog dialog(ip, master, doc, std::move(sources), target, std::move(host), std::move(library));
    MacroDialogOutcome out;
    // The works are copied, because the reference from modal() ends with the dialog. Without a
    // result, out.added keeps its initial value; saved_selection is read separately, since a
    // selection can be saved without adding works.
    if (const auto& added = dialog.modal()) out.added = *added;
    out.saved_selection = dialog.saved_selection();
    return out;
}

}  // namespace kelvio::app
