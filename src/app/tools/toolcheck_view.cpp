/*
 * Draws the tool review as a Tk window with two tables, a detail line between them and two
 * buttons. The dialog first lets its ToolOverview compute the report; build then creates the
 * widgets and copies the presenter's lines into them. A selection in the upper table goes through
 * selection_changed to the presenter's show_row, after which the detail variable and the lower
 * table are filled again. The buttons call the presenter, whose on_close destroys the window, and
 * modal then returns the stored result.
 */
#include "app/tools/toolcheck_view.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

namespace {

// The red of a row that is not valid: the palette's "danger", which it does not have.
const std::string BAD_COLOUR(theme::C.get("danger", theme::DANGER_FALLBACK));

// One table column: `key` is the Tk column name, `width` its starting width in pixels, and
// `stretch` tells whether it takes a share of spare width.
struct ColumnSpec {
    const char* key;
    const char* heading;
    int width;
    bool stretch;
};

// The nine columns must stay in the order of the nine cells that ToolOverview::operation_line
// writes, since a treeview assigns values by position.
const ColumnSpec OPERATION_COLUMNS[] = {
    {"part", "Bar / Parça", 150, false},      {"operation", "İşlem", 205, true},
    {"position", "İşlem X/Y", 100, false},    {"face", "Yüz", 65, false},
    {"tool", "Seçilen takım", 180, false},    {"cut_length", "Ağız / erişim", 105, false},
    {"total_length", "Toplam boy", 90, false}, {"depth", "Derinlik", 80, false},
    {"status", "Durum", 210, true},
};

// The same rule holds here for the five cells of the lines built in ToolOverview::show_row.
const ColumnSpec TOOL_COLUMNS[] = {
    {"tool", "Takım", 235, false},         {"diameter", "Çap", 75, false},
    {"cut", "Ağız / erişim", 110, false},  {"total", "Toplam boy", 100, false},
    {"reason", "Uygunluk / elenme nedeni", 560, true},
};

// A table with headings only and a vertical scroll bar in `frame`; a
// horizontal one shows while its columns are wider than the table (the
// program's texts in a long language, a small window).
template <std::size_t N>
void make_table(tk::Interp& ip, const std::string& frame, const ColumnSpec (&columns)[N], int height,
                int min_width, bool single_select) {
    // The dialog's operations_table() and tools_table() spell out the ".tree" ending, so a change
    // here has to be made there too.
    const std::string tree = frame + ".tree";
    const std::string bar = frame + ".sb";
    const std::string across = frame + ".xs";
    std::vector<std::string> keys;
    for (const auto& c : columns) keys.emplace_back(c.key);
    ip.call({"ttk::frame", frame, "-style", "Panel.TFrame"});
    // The scroll command names a bar that is created a few lines later. Tk only stores the text
    // now and runs it once the view of the table changes.
    std::vector<std::string> make = {"ttk::treeview", tree, "-columns", ip.make_list(keys), "-show", "headings",
                                     "-height", tk::num(height), "-yscrollcommand", bar + " set"};
    // "browse" limits the table to one selected row, which fits selection_changed reading the
    // first entry only. The other table keeps Tk's default mode.
    if (single_select) {
        make.push_back("-selectmode");
        make.push_back("browse");
    }
    ip.call(make);
    ip.call({"ttk::scrollbar", bar, "-orient", "vertical", "-command", tree + " yview"});
    ip.call({"ttk::scrollbar", across, "-orient", "horizontal", "-command", tree + " xview"});
    for (const auto& c : columns) {
        ip.call({tree, "heading", c.key, "-text", c.heading, "-anchor", "w"});
        ip.call({tree, "column", c.key, "-width", tk::num(c.width), "-minwidth", tk::num(min_width), "-anchor",
                 "w", "-stretch", c.stretch ? "1" : "0"});
    }
    // insert_lines gives each row one of these two tags, so the colour of a row is decided by its
    // tag alone.
    ip.call({tree, "tag", "configure", "ok", "-foreground", std::string(theme::C["ok"])});
    ip.call({tree, "tag", "configure", "bad", "-foreground", BAD_COLOUR});
    ip.call({"grid", tree, "-row", "0", "-column", "0", "-sticky", "nsew"});
    ip.call({"grid", bar, "-row", "0", "-column", "1", "-sticky", "ns"});
    ip.call({"grid", across, "-row", "1", "-column", "0", "-sticky", "ew"});
    // Runs after the grid call above, which has given the horizontal bar its place below the
    // table.
    tk::scroll_sideways_when_needed(ip, tree, across);
    theme::fit_headings(ip, tree);
    // Only the cell of the table has weight, so extra space goes to the table and the scroll bars
    // keep their thickness.
    ip.call({"grid", "columnconfigure", frame, "0", "-weight", "1"});
    ip.call({"grid", "rowconfigure", frame, "0", "-weight", "1"});
}

// Adds to whatever the table holds. The line ids become the item ids, which must be unique within
// a tree, so a table has to be emptied before it is filled again.
void insert_lines(tk::Interp& ip, const std::string& tree, const std::vector<ReviewLine>& lines) {
    for (const ReviewLine& line : lines)
        ip.call({tree, "insert", "", "end", "-id", line.id, "-values", ip.make_list(i18n::tr_all(line.values)), "-tags",
                 line.good ? "ok" : "bad"});
    // The rows' texts in the current language may be longer than the columns were made for.
    for (const auto& column : ip.split_list(ip.call({tree, "cget", "-columns"})))
        theme::fit_column_to_cells(ip, tree, column);
}

}  // namespace

// The presenter is a member and computes the report before the body creates a window path. An
// empty master stands for the main window ".".
ToolOverviewDialog::ToolOverviewDialog(tk::Interp& ip, const std::string& master, JbxJob& job,
                                       MachineSetup& setup)
    : ip_(ip), master_(master.empty() ? "." : master), presenter_(job, setup) {
    window_ = tk::child_path(master_, ip_.unique_name("tooloverview"));
    tk::build_window(ip_, window_, [this] { build(); });
}

ToolOverviewDialog::~ToolOverviewDialog() { tk::destroy_window_quietly(ip_, window_); }

// Creates the widgets from top to bottom, since pack places them in the order of the calls, and
// fills in the first row's details last.
void ToolOverviewDialog::build() {
    tk::Interp& ip = ip_;
    const std::string& w = window_;
    tk::make_toplevel(ip, w, master_, theme::C["bg"], ToolOverview::TITLE, "1120x700", 900, 560);

    // Set before the commands below exist, so a button or the window's close box finds a way to
    // close.
    presenter_.on_close = [this] { tk::destroy_window(ip_, window_); };
    const std::string cancel = ip.window_command(w, tk::callback([this] { presenter_.cancel(); }));
    const std::string go = ip.window_command(w, tk::callback([this] { presenter_.continue_to_simulation(); }));
    const std::string selected = ip.window_command(w, tk::callback([this] { selection_changed(); }));

    const std::string body = w + ".body";
    ip.call({"ttk::frame", body, "-style", "Panel.TFrame", "-padding", "14"});
    ip.call({"pack", body, "-fill", "both", "-expand", "1"});
    ip.call({"ttk::label", body + ".head", "-text", "İşlemler ve uygun takımlar", "-style", "Head.TLabel"});
    ip.call({"pack", body + ".head", "-anchor", "w"});
    ip.call({"ttk::label", body + ".sub", "-text",
             "Kesici ağız ve şafta kadar erişim ayrı değerlendirilir; kontroller NC motoruyla aynıdır.", "-style",
             "Muted.TLabel"});
    ip.call({"pack", body + ".sub", "-anchor", "w", "-pady", "2 8"});

    make_table(ip, body + ".ops", OPERATION_COLUMNS, 11, 50, true);
    ip.call({"pack", body + ".ops", "-fill", "both", "-expand", "1"});
    // The rows go in before the select event is bound further down, so filling the table cannot
    // call selection_changed.
    insert_lines(ip, operations_table(), presenter_.operation_lines());

    details_var_ = std::make_unique<tk::Var>(ip, ToolOverview::START_DETAIL);
    ip.call({"ttk::label", detail_label(), "-textvariable", details_var_->name(), "-style", "Panel.TLabel",
             "-wraplength", "1060", "-justify", "left"});
    ip.call({"pack", detail_label(), "-fill", "x", "-pady", "8"});
    tk::wrap_at_given_width(ip, detail_label());

    make_table(ip, body + ".tools", TOOL_COLUMNS, 8, 55, false);
    ip.call({"pack", body + ".tools", "-fill", "both", "-expand", "1"});

    const std::string foot = body + ".foot";
    ip.call({"ttk::frame", foot, "-style", "Panel.TFrame"});
    ip.call({"pack", foot, "-fill", "x", "-pady", "10 0"});
    ip.call({"ttk::label", note_label(), "-text", presenter_.footer_note(), "-style", "Panel.TLabel"});
    ip.call({"pack", note_label(), "-side", "left"});
    ip.call({"ttk::button", cancel_button(), "-text", "Vazgeç", "-command", cancel});
    // Packed to the right before the continue button, so cancel takes the outer right edge and
    // continue stands to its left.
    ip.call({"pack", cancel_button(), "-side", "right"});
    ip.call({"ttk::button", continue_button(), "-text", "Simülasyona geç", "-style", "Accent.TButton", "-command",
             go});
    ip.call({"pack", continue_button(), "-side", "right", "-padx", "0 8"});

    ip.call({"bind", operations_table(), "<<TreeviewSelect>>", selected});
    // The title bar's close box counts as cancel, so it gives the result false.
    ip.call({"wm", "protocol", w, "WM_DELETE_WINDOW", cancel});
    // Wider than 1120 px when the operations table's columns need it (their
    // figures already fill 1120 px; some languages widen the headings).
    ip.call({"update", "idletasks"});
    // The wish is limited to the screen width less 80 pixels. On a 1366 pixel screen a request of
    // 1400 gives 1286, while a request of 1100 leaves the window at 1120.
    const int need = std::min(tk::to_int(ip.call({"winfo", "reqwidth", w})),
                              tk::to_int(ip.call({"winfo", "screenwidth", w})) - 80);
    if (need > 1120) ip.call({"wm", "geometry", w, std::to_string(need) + "x700"});

    if (!presenter_.rows().empty()) {
        // Item "0" is the first row, because the items are named by row index. The presenter has
        // already shown this row, so the select event only repeats the same content.
        ip.call({operations_table(), "selection", "set", "0"});
        ip.call({operations_table(), "focus", "0"});
        ip.call({"focus", operations_table()});
    }
    // Replaces the start text, also when there are no rows; the presenter's text then says that no
    // enabled operation was found.
    details_var_->set(presenter_.details());
    show_tools();
}

void ToolOverviewDialog::selection_changed() {
    const auto selection = ip_.split_list(ip_.call({operations_table(), "selection"}));
    // Without a selection the last shown row stays in the detail line and the lower table.
    if (selection.empty()) return;
    // The rows are named by their index.
    const auto index = tk::natural_number(selection.front());
    if (!index) return;
    presenter_.show_row(*index);
    details_var_->set(presenter_.details());
    show_tools();
}

void ToolOverviewDialog::show_tools() {
    const std::string tree = tools_table();
    const std::string children = ip_.call({tree, "children", ""});
    // `children` is already a Tk list of items, the form that delete expects, so it is passed on
    // as one argument.
    if (!children.empty()) ip_.call({tree, "delete", children});
    insert_lines(ip_, tree, presenter_.tool_lines());
}

bool ToolOverviewDialog::modal() {
    // A window that is already gone is not waited for; the stored result is returned at once.
    if (ip_.exists(window_)) tk::modal(ip_, window_, master_);
    return presenter_.result();
}

bool show_tool_overview(tk::Interp& ip, const std::string& master, JbxJob& job, MachineSetup& setup,
                        std::vector<OperationReportRow>* report) {
    ToolOverviewDialog dialog(ip, master, job, setup);
    const bool go = dialog.modal();
    // The rows are moved out while the dialog still exists, as its presenter ends with this
    // function. After a cancel `report` keeps its old content.
    if (go && report != nullptr) *report = dialog.presenter().take_rows();
    return go;
}

}  // namespace kelvio::app
