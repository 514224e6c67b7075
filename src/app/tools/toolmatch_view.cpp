/*
 * Draws the tool matching window with Tk and passes the user's actions to a ToolMatching
 * presenter, which holds all of the state. A button or selection handler calls the presenter first
 * and then sync(), which copies texts, tables and button states back into the widgets. Table lines
 * carry the presenter's ids as Treeview item ids, so a selection translates directly into a row
 * index or tool position. Selections made by sync() raise the same Tk event as a click, and the
 * handlers stop there by comparing ids.
 */
#include "app/tools/toolmatch_view.hpp"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <optional>
#include <vector>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

namespace {

// The key is the Treeview column id. The heading is the visible text and also what stretches()
// compares, so rewording a heading can change how its column resizes.
struct ColumnSpec {
    const char* key;
    const char* heading;
    int width;
};

// Cells are matched to columns by position: the order must be that of the seven values
// ToolMatching::fill() puts into a line.
const ColumnSpec OPERATION_COLUMNS[] = {
    {"location", "İşlem yeri", 195},     {"type", "Tür / yüz", 165},  {"size", "Çap / sınır", 90},
    {"depth", "Derinlik", 80},           {"current", "Dosyadaki takım", 190},
    {"proposed", "Önerilen takım", 230}, {"status", "Durum", 155},
};

// Same rule for the six values from show_operation(), which also fills all six for a detail
// without a tool.
const ColumnSpec TOOL_COLUMNS[] = {
    {"tool", "Takım", 245},        {"diameter", "Çap", 75},         {"cut", "Kesici boyu", 100},
    {"total", "Toplam boy", 100},  {"intrusion", "Dalma boyu", 100}, {"reason", "Uygunluk", 490},
};

bool stretches(const std::string& heading) {
    return heading == "Durum" || heading == "Uygunluk" || heading == "Önerilen takım";
}

// One table: headings only, one line selectable, both scroll bars.
template <std::size_t N>
void make_table(tk::Interp& ip, const std::string& frame, const ColumnSpec (&columns)[N], int height) {
    const std::string tree = frame + ".tree";
    const std::string ys = frame + ".ys";
    const std::string xs = frame + ".xs";
    std::vector<std::string> keys;
    for (const auto& c : columns) keys.emplace_back(c.key);
    ip.call({"ttk::frame", frame});
    // Tk stores the scroll commands as text and runs them later, so they may name the bars before
    // those exist. Showing headings only hides the tree column, which would otherwise stand empty
    // at the left.
    ip.call({"ttk::treeview", tree, "-columns", ip.make_list(keys), "-show", "headings", "-height",
             tk::num(height), "-selectmode", "browse", "-yscrollcommand", ys + " set", "-xscrollcommand",
             xs + " set"});
    for (const auto& c : columns) {
        ip.call({tree, "heading", c.key, "-text", c.heading, "-anchor", "w"});
        ip.call({tree, "column", c.key, "-width", tk::num(c.width), "-minwidth", "60", "-stretch",
                 stretches(c.heading) ? "1" : "0"});
    }
    theme::fit_headings(ip, tree);
    ip.call({tree, "tag", "configure", "good", "-foreground", theme::tool_match::GOOD});
    ip.call({tree, "tag", "configure", "bad", "-foreground", theme::tool_match::BAD});
    tk::grid_with_scroll_bars(ip, frame, tree, ys, xs);
}

void refill(tk::Interp& ip, const std::string& tree, const std::vector<MatchLine>& lines) {
    const std::string children = ip.call({tree, "children", ""});
    // The old items must go first, because inserting an id that is still in the tree is an error
    // in Tk. The children come back as one list, which delete accepts as a single argument.
    if (!children.empty()) ip.call({tree, "delete", children});
    for (const MatchLine& line : lines)
        ip.call({tree, "insert", "", "end", "-id", line.id, "-values", ip.make_list(i18n::tr_all(line.values)), "-tags",
                 line.good ? "good" : "bad"});
    // The rows' texts in the current language may be longer than the columns were made for.
    for (const auto& column : ip.split_list(ip.call({tree, "cget", "-columns"})))
        theme::fit_column_to_cells(ip, tree, column);
}

void select_line(tk::Interp& ip, const std::string& tree, const std::optional<std::size_t>& id) {
    // Setting an empty list clears the selection.
    if (!id) {
        ip.call({tree, "selection", "set", ""});
        return;
    }
    const std::string item = std::to_string(*id);
    ip.call({tree, "selection", "set", item});
    // The focus item is where the arrow keys start from; Tk keeps it apart from the selection.
    ip.call({tree, "focus", item});
    ip.call({tree, "see", item});
}

std::optional<std::size_t> selected_id(tk::Interp& ip, const std::string& tree) {
    const auto selection = ip.split_list(ip.call({tree, "selection"}));
    if (selection.empty()) return std::nullopt;
    return tk::natural_number(selection.front());
}

}  // namespace

// The presenter keeps a reference to the prompter, so the prompter is made first and has to
// outlive it. The presenter computes its rows before any window is built, so a failure there
// leaves the constructor without a window to remove. build() needs the presenter in place.
ToolMatchDialog::ToolMatchDialog(tk::Interp& ip, const std::string& master, Document& document,
                                 MachineSetup& setup)
    : ip_(ip), master_(master.empty() ? "." : master), window_(tk::child_path(master_, ip.unique_name("toolmatch"))) {
    prompter_ = std::make_unique<tk::TkPrompter>(ip_, window_);
    presenter_ = std::make_unique<ToolMatching>(document, setup, *prompter_);
    tk::build_window(ip_, window_, [this] { build(); });
}

ToolMatchDialog::~ToolMatchDialog() { tk::destroy_window_quietly(ip_, window_); }

void ToolMatchDialog::build() {
    tk::Interp& ip = ip_;
    const std::string& w = window_;
    ToolMatching& m = *presenter_;
    tk::make_toplevel(ip, w, master_, theme::C["bg"], ToolMatching::TITLE, {}, 940, 580);
    const auto [screen_width, screen_height] = tk::screen_size(ip, w);
    // Leaves a margin on small screens: 1366 x 768 gives 1286 x 668, while 1920 x 1080 gives the
    // full 1320 x 760.
    const int width = std::min(1320, screen_width - 80);
    const int height = std::min(760, screen_height - 100);
    ip.call({"wm", "geometry", w, std::to_string(width) + "x" + std::to_string(height)});

    m.on_close = [this] { tk::destroy_window(ip_, window_); };
    // Wraps a presenter call so that the widgets are updated after it. fn is copied into the
    // callback, which outlives build(). The window is checked again because it may be gone when fn
    // returns, and sync() would then address destroyed widgets.
    auto action = [&](auto fn) {
        return ip.window_command(w, tk::callback([this, fn] {
            fn();
            if (ip_.exists(window_)) sync();
        }));
    };
    // Has no sync() after it, since closing destroys the window through on_close.
    const std::string close_cmd = ip.window_command(w, tk::callback([this] { presenter_->close(); }));
    const std::string assign = action([this] { presenter_->assign_one(); });
    const std::string bulk = action([this] { presenter_->assign_all(); });
    // only_var_ is created further down; the lambda reads it when the box is clicked, not here.
    const std::string filter = action([this] { presenter_->set_only_mismatch(only_var_->get_bool()); });
    const std::string op_selected = ip.window_command(w, tk::callback([this] { operation_selected(); }));
    const std::string tool_sel = ip.window_command(w, tk::callback([this] { tool_selected(); }));

    summary_var_ = std::make_unique<tk::Var>(ip);
    detail_var_ = std::make_unique<tk::Var>(ip);
    message_var_ = std::make_unique<tk::Var>(ip);
    only_var_ = std::make_unique<tk::Var>(ip, "0");

    // 1. Header.
    const std::string head = w + ".head";
    ip.call({"ttk::frame", head, "-style", "Panel.TFrame", "-padding", "12 10"});
    ip.call({"pack", head, "-fill", "x", "-padx", "12", "-pady", "12 8"});
    ip.call({"ttk::label", head + ".title", "-text", "Takım uyumu", "-style", "Panel.TLabel", "-font",
             theme::UI_BOLD.spec()});
    ip.call({"pack", head + ".title", "-anchor", "w"});
    ip.call({"ttk::label", head + ".sub", "-text",
             "Çap, kesici boyu, toplam boy, dalma sınırı ve işlem yüzüne göre öneriler.", "-style",
             "Panel.TLabel"});
    ip.call({"pack", head + ".sub", "-anchor", "w"});
    const std::string bar = head + ".bar";
    ip.call({"ttk::frame", bar, "-style", "Panel.TFrame"});
    ip.call({"pack", bar, "-fill", "x", "-pady", "6 0"});
    ip.call({"ttk::label", summary_label(), "-textvariable", summary_var_->name(), "-style", "Panel.TLabel"});
    ip.call({"pack", summary_label(), "-side", "left"});
    ip.call({"ttk::checkbutton", filter_box(), "-text", "Yalnız uyumsuz işlemler", "-variable", only_var_->name(),
             "-command", filter});
    ip.call({"pack", filter_box(), "-side", "right"});

    // 2. Operations table.
    make_table(ip, w + ".ops", OPERATION_COLUMNS, 9);
    ip.call({"pack", w + ".ops", "-fill", "both", "-expand", "1", "-padx", "12"});

    // 3. Detail line.
    ip.call({"ttk::label", detail_label(), "-textvariable", detail_var_->name(), "-wraplength", "1180",
             "-justify", "left"});
    ip.call({"pack", detail_label(), "-fill", "x", "-padx", "12", "-pady", "8"});
    tk::wrap_at_given_width(ip, detail_label());

    // 4. Tools table.
    make_table(ip, w + ".tools", TOOL_COLUMNS, 7);
    ip.call({"pack", w + ".tools", "-fill", "both", "-expand", "1", "-padx", "12"});

    // 5. Footer and 6. the message line.
    const std::string foot = w + ".foot";
    ip.call({"ttk::frame", foot});
    ip.call({"pack", foot, "-fill", "x", "-padx", "12", "-pady", "10 4"});
    ip.call({"ttk::button", assign_button(), "-text", "Seçili takımı ata", "-command", assign});
    ip.call({"pack", assign_button(), "-side", "left"});
    ip.call({"ttk::button", bulk_button(), "-text", "Önerilenleri toplu ata", "-style", "Accent.TButton",
             "-command", bulk});
    ip.call({"pack", bulk_button(), "-side", "left", "-padx", "8 0"});
    ip.call({"ttk::button", close_button(), "-text", "Kapat", "-command", close_cmd});
    ip.call({"pack", close_button(), "-side", "right"});
    ip.call({"ttk::label", message_label(), "-textvariable", message_var_->name(), "-wraplength", "1180",
             "-justify", "left"});
    ip.call({"pack", message_label(), "-fill", "x", "-padx", "12", "-pady", "0 12"});
    tk::wrap_at_given_width(ip, message_label());

    ip.call({"bind", operations_table(), "<<TreeviewSelect>>", op_selected});
    ip.call({"bind", tools_table(), "<<TreeviewSelect>>", tool_sel});
    ip.call({"bind", w, "<Escape>", close_cmd});
    ip.call({"wm", "protocol", w, "WM_DELETE_WINDOW", close_cmd});

    // Comes after all widgets and variables exist, since it writes to every one that shows state.
    // It does the first fill of both tables.
    sync();
    ip.call({"focus", operations_table()});
}

// Can be called after any presenter change. Texts and button states are written each time, but a
// table is rebuilt only if its version differs from the one last drawn, because a refill loses the
// scroll position. Choosing another operation, for example, raises only the tools version and
// leaves the operations table as it is.
void ToolMatchDialog::sync() {
    ToolMatching& m = *presenter_;
    summary_var_->set(m.summary());
    detail_var_->set(m.detail());
    message_var_->set(m.message());
    // Setting the variable moves the check mark without running the box's command, so this does
    // not call set_only_mismatch() again.
    only_var_->set_bool(m.only_mismatch());
    if (ops_seen_ != m.operations_version()) {
        ops_seen_ = m.operations_version();
        refill(ip_, operations_table(), m.operation_lines());
        theme::fit_column_to_cells(ip_, operations_table(), "type");
        select_line(ip_, operations_table(), m.selected_operation());
    }
    if (tools_seen_ != m.tools_version()) {
        tools_seen_ = m.tools_version();
        refill(ip_, tools_table(), m.tool_lines());
        select_line(ip_, tools_table(), m.selected_tool());
    }
    // In ttk "!disabled" clears the disabled flag and leaves the other state flags alone.
    ip_.call({assign_button(), "state", m.assign_enabled() ? "!disabled" : "disabled"});
    ip_.call({bulk_button(), "state", m.bulk_enabled() ? "!disabled" : "disabled"});
}

void ToolMatchDialog::operation_selected() {
    const auto id = selected_id(ip_, operations_table());
    // The event also arrives after sync() has set the selection itself. Without the comparison,
    // select_operation() would rebuild the tools table each time, drop the chosen tool and raise
    // the next event. An empty selection is ignored, so the tools of the last operation stay
    // visible.
    if (!id || id == presenter_->selected_operation()) return;
    presenter_->select_operation(*id);
    sync();
}

void ToolMatchDialog::tool_selected() {
    const auto id = selected_id(ip_, tools_table());
    // Here an empty selection is passed on: it clears the chosen tool and disables the assign
    // button.
    if (id == presenter_->selected_tool()) return;
    presenter_->select_tool(id);
    sync();
}

// The presenter belongs to the dialog object, not to the Tk window, so the result can still be
// read after the window has closed. It is true once any assignment was written to the document,
// however the window was closed.
bool ToolMatchDialog::modal() {
    if (ip_.exists(window_)) tk::modal(ip_, window_, master_);
    return presenter_->changed();
}

// The dialog lives only for this call, and its destructor removes a window that is still there. A
// failure to compute the first rows passes on to the caller.
bool show_tool_match(tk::Interp& ip, const std::string& master, Document& document, MachineSetup& setup) {
    ToolMatchDialog dialog(ip, master, document, setup);
    return dialog.modal();
}

}  // namespace kelvio::app
