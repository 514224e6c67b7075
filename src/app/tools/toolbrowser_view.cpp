/*
 * Builds the window's Tk widgets once and from then on copies the dialog's state into them.
 * build() creates the widgets, ties variables to them and binds the events; render() refills the
 * table and the variables and ends with render_panel(). User input runs the other way: a variable
 * write or a selection event stores the change in the browser or the dialog and asks the dialog to
 * fill or select. Since render() itself writes variables and sets the selection, those handlers
 * first compare with the stored state and return when nothing differs, which keeps the two
 * directions from chasing each other.
 */
#include "app/tools/toolbrowser_view.hpp"

#include <vector>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "app/tools/tooldlg.hpp"
#include "tk/drawlist.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

namespace col = theme::tool_db;

namespace {

std::string s(std::string_view v) { return std::string(v); }
std::string font(int size, bool bold = false) { return theme::base_font(size, bold).spec(); }

// Tcl runs write traces even when the value stays the same, so an equal value is not written at
// all.
void set_if_different(tk::Var& var, const std::string& value) {
    if (var.get() != value) var.set(value);
}

}  // namespace

// build() runs in the body, once every member is initialised, because it uses the references and
// fills the variable pointers. Its callbacks capture this, so the object has to stay at one
// address; the header deletes copying.
ToolBrowserView::ToolBrowserView(tk::Interp& ip, std::string window, ToolDatabaseDialog& dlg,
                                 ToolBrowserCommands commands)
    : ip_(ip), w_(std::move(window)), dlg_(dlg) {
    build(commands);
}

// Defined here because the header only forward-declares tk::Var, and unique_ptr needs the complete
// type to destroy it.
ToolBrowserView::~ToolBrowserView() = default;

void ToolBrowserView::build(const ToolBrowserCommands& c) {
    tk::Interp& ip = ip_;
    const std::string& w = w_;
    const ToolBrowser& br = dlg_.browser();
    // Registers a function as a Tcl command under this window. It captures locals by reference, so
    // it is usable only within build().
    auto cmd = [&](const std::function<void()>& f) { return ip.window_command(w, tk::callback(f)); };

    // The variables start from the browser's present state. Only the type is translated, as the
    // query is the user's own text.
    query_ = std::make_unique<tk::Var>(ip, br.query);
    kind_ = std::make_unique<tk::Var>(ip, i18n::tr(br.kind));
    total_ = std::make_unique<tk::Var>(ip, br.total);
    active_ = std::make_unique<tk::Var>(ip, br.active);
    state_ = std::make_unique<tk::Var>(ip, br.state);
    visible_ = std::make_unique<tk::Var>(ip, br.visible);

    // The content in row 2 gets all spare height; header, toolbar, footer and note keep the height
    // they ask for.
    ip.call({"grid", "columnconfigure", w, "0", "-weight", "1"});
    ip.call({"grid", "rowconfigure", w, "2", "-weight", "1"});

    // Header band.
    const std::string head = w + ".head";
    ip.call({"frame", head, "-background", s(col::HEADER), "-padx", "18", "-pady", "12"});
    ip.call({"grid", head, "-row", "0", "-column", "0", "-sticky", "ew"});
    ip.call({"label", head + ".title", "-text", "TAKIM VERİTABANI", "-font", font(17, true), "-background",
             s(col::HEADER), "-foreground", col::HEADER_TEXT});
    // 180 is the smallest value header_wrap() returns. It serves until the first <Configure>
    // supplies the real width.
    ip.call({"label", head + ".src", "-text", dlg_.source_label(), "-font", font(9), "-background", s(col::HEADER),
             "-foreground", s(col::HEADER_NOTE), "-justify", "left", "-wraplength", "180"});
    ip.call({"grid", head + ".title", "-row", "0", "-column", "0", "-sticky", "w"});
    ip.call({"grid", head + ".src", "-row", "1", "-column", "0", "-sticky", "w"});
    // The title column takes the spare width, which pushes the counters to the right edge.
    ip.call({"grid", "columnconfigure", head, "0", "-weight", "1"});
    const std::string counters = head + ".counters";
    ip.call({"frame", counters, "-background", s(col::HEADER)});
    ip.call({"grid", counters, "-row", "0", "-column", "1", "-rowspan", "2", "-sticky", "e"});
    int column = 0;
    // The first element becomes part of the widget path. total_label() and active_label() spell
    // out the same paths, so a rename has to be made in both places.
    for (auto [name, caption, var] : {std::tuple{"total", "TOPLAM TAKIM", total_.get()},
                                      std::tuple{"active", "AKTİF", active_.get()}}) {
        const std::string f = counters + "." + name;
        ip.call({"frame", f, "-background", s(col::HEADER), "-padx", "14"});
        ip.call({"label", f + ".v", "-textvariable", var->name(), "-font", font(19, true), "-background",
                 s(col::HEADER), "-foreground", col::HEADER_TEXT});
        ip.call({"label", f + ".c", "-text", caption, "-font", font(8), "-background", s(col::HEADER),
                 "-foreground", s(col::HEADER_NOTE)});
        ip.call({"pack", f + ".v", f + ".c"});
        ip.call({"grid", f, "-row", "0", "-column", std::to_string(column++)});
    }
    // Bound to the frame, not the toplevel: a toplevel's bindings also receive the events of the
    // widgets inside it.
    ip.call({"bind", head, "<Configure>",
             cmd([this, head] {
                 const int width = tk::to_int(ip_.call({"winfo", "width", head}));
                 ip_.call({head + ".src", "configure", "-wraplength", tk::num(header_wrap(width))});
             })});

    // Toolbar.
    const std::string bar = w + ".bar";
    ip.call({"frame", bar, "-background", s(col::BG), "-padx", "16", "-pady", "10"});
    ip.call({"grid", bar, "-row", "1", "-column", "0", "-sticky", "ew"});
    ip.call({"frame", bar + ".search", "-background", s(col::BG)});
    ip.call({"label", bar + ".search.l", "-text", "TAKIM ARA", "-font", font(8, true), "-background", s(col::BG),
             "-foreground", s(col::INK)});
    // The entry writes query_ at each edit, so the on_write handler below filters while the user
    // types.
    ip.call({"ttk::entry", search_entry(), "-textvariable", query_->name(), "-width", "34"});
    ip.call({"pack", bar + ".search.l", "-anchor", "w"});
    ip.call({"pack", search_entry(), "-fill", "x"});
    ip.call({"frame", bar + ".kind", "-background", s(col::BG)});
    ip.call({"label", bar + ".kind.l", "-text", "TİP", "-font", font(8, true), "-background", s(col::BG),
             "-foreground", s(col::INK)});
    // Readonly limits the user to the listed types. The list itself is empty until render() sets
    // its values.
    ip.call({"ttk::combobox", type_list(), "-textvariable", kind_->name(), "-state", "readonly", "-width", "15"});
    ip.call({"pack", bar + ".kind.l", "-anchor", "w"});
    ip.call({"pack", type_list()});
    // This changes only the browser's filters; the entry and the type list get their new text from
    // render().
    ip.call({"ttk::button", clear_button(), "-text", "Temizle", "-command",
             cmd([this] { dlg_.browser().clear_filters(); })});
    ip.call({"grid", bar + ".search", "-row", "0", "-column", "0", "-sticky", "sw", "-padx", "0 10"});
    ip.call({"grid", bar + ".kind", "-row", "0", "-column", "1", "-sticky", "sw", "-padx", "0 10"});
    ip.call({"grid", clear_button(), "-row", "0", "-column", "2", "-sticky", "sw"});
    // The empty column 3 soaks up spare width and so keeps the actions at the right edge.
    ip.call({"grid", "columnconfigure", bar, "3", "-weight", "1"});
    ip.call({"frame", actions(), "-background", s(col::BG)});
    ip.call({"ttk::button", edit_button(), "-text", "Düzenle", "-command", cmd(c.edit)});
    ip.call({"ttk::button", copy_button(), "-text", "＋ Kopyalayarak yeni", "-command", cmd(c.copy)});
    ip.call({"ttk::button", delete_button(), "-text", "Sil", "-command", cmd(c.remove)});
    ip.call({"pack", edit_button(), copy_button(), delete_button(), "-side", "left", "-padx", "0 6"});
    // This first placement has to agree with actions_wrapped_ starting as false, because
    // relayout() moves the frame only when that flag changes.
    ip.call({"grid", actions(), "-row", "0", "-column", "4", "-sticky", "se"});

    // Content: the table on the left, the selected tool on the right.
    const std::string content = w + ".content";
    ip.call({"frame", content, "-background", s(col::BG), "-padx", "16"});
    ip.call({"grid", content, "-row", "2", "-column", "0", "-sticky", "nsew"});
    // Only the table's column grows; the panel's column has no weight.
    ip.call({"grid", "columnconfigure", content, "0", "-weight", "1"});
    ip.call({"grid", "rowconfigure", content, "0", "-weight", "1"});
    const std::string list = content + ".list";
    ip.call({"frame", list, "-background", col::PANEL, "-highlightthickness", "1", "-highlightbackground", s(col::BOX_BORDER),
             "-highlightcolor", s(col::BOX_BORDER)});
    ip.call({"grid", list, "-row", "0", "-column", "0", "-sticky", "nsew"});
    ip.call({"frame", list + ".head", "-background", col::PANEL, "-padx", "10", "-pady", "6"});
    ip.call({"label", list + ".head.t", "-text", "TAKIM LİSTESİ", "-font", font(9, true), "-background", col::PANEL,
             "-foreground", s(col::INK)});
    ip.call({"label", count_label(), "-textvariable", visible_->name(), "-font", font(9), "-background", col::PANEL,
             "-foreground", s(col::CAPTION)});
    ip.call({"pack", list + ".head.t", "-side", "left"});
    ip.call({"pack", count_label(), "-side", "right"});
    ip.call({"grid", list + ".head", "-row", "0", "-column", "0", "-columnspan", "2", "-sticky", "ew"});

    // The ".Treeview" ending makes ttk inherit the standard tree style, while the prefix keeps
    // these settings away from other tables.
    ip.call({"ttk::style", "configure", "ToolDb.Treeview", "-rowheight", "30", "-font", theme::UI_FONT.spec()});
    ip.call({"ttk::style", "map", "ToolDb.Treeview", "-background",
             ip.make_list({"selected", s(col::SELECTED)}), "-foreground",
             ip.make_list({"selected", s(col::SELECTED_INK)})});
    // Columns are named c0, c1 and so on by position; render() relies on this when it addresses
    // c8.
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < COLS.size(); ++i) keys.push_back("c" + std::to_string(i));
    const std::string vsb = list + ".vsb", hsb = list + ".hsb";
    // "browse" allows at most one selected row, which is why selection_changed() reads just the
    // first item. "headings" hides the tree's own label column.
    ip.call({"ttk::treeview", tree(), "-columns", ip.make_list(keys), "-show", "headings", "-selectmode", "browse",
             "-style", "ToolDb.Treeview", "-yscrollcommand", vsb + " set", "-xscrollcommand", hsb + " set"});
    ip.call({"ttk::scrollbar", vsb, "-orient", "vertical", "-command", tree() + " yview"});
    ip.call({"ttk::scrollbar", hsb, "-orient", "horizontal", "-command", tree() + " xview"});
    for (std::size_t i = 0; i < COLS.size(); ++i) {
        // Columns 1 and 9 share the spare width. The minimum equals the configured width, so in a
        // narrow window the table scrolls sideways and its columns are not squeezed.
        const bool stretch = i == 1 || i == 9;
        const bool left = i == 1 || i == 9 || i == 7 || i == 8;
        ip.call({tree(), "heading", keys[i], "-text", s(COLS[i].heading)});
        ip.call({tree(), "column", keys[i], "-width", tk::num(COLS[i].width), "-minwidth", tk::num(COLS[i].width),
                 "-stretch", stretch ? "1" : "0", "-anchor", left ? "w" : "center"});
    }
    theme::fit_headings(ip, tree());
    // The stripe tags set only the background and "inactive" only the text colour, so a row can
    // carry one of each without conflict.
    ip.call({tree(), "tag", "configure", "even", "-background", col::PANEL});
    ip.call({tree(), "tag", "configure", "odd", "-background", s(col::STRIPE)});
    ip.call({tree(), "tag", "configure", "inactive", "-foreground", s(col::INACTIVE)});
    ip.call({"grid", tree(), "-row", "1", "-column", "0", "-sticky", "nsew"});
    ip.call({"grid", vsb, "-row", "1", "-column", "1", "-sticky", "ns"});
    ip.call({"grid", hsb, "-row", "2", "-column", "0", "-sticky", "ew"});
    ip.call({"grid", "columnconfigure", list, "0", "-weight", "1"});
    ip.call({"grid", "rowconfigure", list, "1", "-weight", "1"});

    const std::string p = panel();
    ip.call({"frame", p, "-background", col::PANEL, "-width", tk::num(PANEL_WIDTH), "-padx", "14", "-pady", "12",
             "-highlightthickness", "1", "-highlightbackground", s(col::BOX_BORDER),
             "-highlightcolor", s(col::BOX_BORDER)});
    // The panel starts out placed, in step with panel_shown_ starting as true; relayout() acts
    // only on a change of that flag.
    ip.call({"grid", p, "-row", "0", "-column", "1", "-sticky", "ns", "-padx", "12 0"});
    // Packed children decide the frame's own size, whatever -width says, so the column's minimum
    // is what guarantees the 270 px.
    ip.call({"grid", "columnconfigure", content, "1", "-minsize", tk::num(PANEL_WIDTH)});
    ip.call({"label", p + ".cap", "-text", "SEÇİLİ TAKIM", "-font", font(8, true), "-background", col::PANEL,
             "-foreground", s(col::CAPTION)});
    ip.call({"label", panel_title(), "-font", font(18, true), "-background", col::PANEL, "-foreground", s(col::ACCENT)});
    ip.call({"label", panel_name(), "-font", theme::UI_BOLD.spec(), "-background", col::PANEL, "-foreground",
             s(col::INK), "-wraplength", "240", "-justify", "left"});
    ip.call({"label", panel_badge(), "-font", font(9, true), "-background", s(col::BADGE_BG), "-foreground", s(col::INK),
             "-padx", "6"});
    ip.call({"canvas", schematic(), "-width", tk::num(SCHEMATIC_WIDTH), "-height", tk::num(SCHEMATIC_HEIGHT),
             "-background", s(col::CANVAS), "-highlightthickness", "0"});
    // Packing order is top to bottom. The labels have no text yet; render_panel() supplies it.
    for (const std::string& part : {p + ".cap", panel_title(), panel_name(), panel_badge(), schematic()})
        ip.call({"pack", part, "-anchor", "w", "-pady", "0 4"});
    // One line for each entry of ToolPanel::values. The ".v" plus index path is the one
    // panel_value() and render_panel() build again.
    for (int i = 0; i < 7; ++i) {
        const std::string row = p + ".v" + std::to_string(i);
        ip.call({"frame", row, "-background", col::PANEL});
        ip.call({"label", row + ".label", "-font", theme::UI_SMALL.spec(), "-background", col::PANEL, "-foreground",
                 s(col::CAPTION)});
        ip.call({"label", panel_value(i), "-font", font(9, true), "-background", col::PANEL, "-foreground",
                 s(col::INK)});
        ip.call({"pack", row + ".label", "-side", "left"});
        ip.call({"pack", panel_value(i), "-side", "right"});
        ip.call({"pack", row, "-fill", "x", "-pady", "1"});
    }
    ip.call({"label", panel_description(), "-font", theme::UI_SMALL.spec(), "-background", col::PANEL,
             "-foreground", s(col::CAPTION), "-wraplength", "238", "-justify", "left"});
    ip.call({"pack", panel_description(), "-anchor", "w", "-pady", "8 0"});
    // The drawing depends on the canvas width, so it is redone at each size change, including the
    // first real size after mapping.
    ip.call({"bind", schematic(), "<Configure>", cmd([this] { draw_schematic(); })});

    // Footer and note band.
    const std::string foot = w + ".foot";
    ip.call({"frame", foot, "-background", s(col::BG), "-padx", "16", "-pady", "10"});
    ip.call({"grid", foot, "-row", "3", "-column", "0", "-sticky", "ew"});
    ip.call({"ttk::button", export_button(), "-text", "Şifreli dışa aktar…", "-command", cmd(c.export_share)});
    ip.call({"ttk::button", import_button(), "-text", "Şifreli içe al…", "-command", cmd(c.import_share)});
    ip.call({"pack", export_button(), "-side", "left", "-padx", "0 6"});
    ip.call({"pack", import_button(), "-side", "left"});
    ip.call({"ttk::button", close_button(), "-text", "Kapat", "-command", cmd(c.close)});
    ip.call({"ttk::button", save_button(), "-text", "Kaydet", "-style", "Accent.TButton", "-command", cmd(c.save)});
    ip.call({"label", state_label(), "-textvariable", state_->name(), "-font", theme::UI_SMALL.spec(),
             "-background", s(col::BG), "-foreground", s(col::INK)});
    // With -side right the first widget packed lies outermost: close at the edge, then save, then
    // the state text to their left.
    ip.call({"pack", close_button(), "-side", "right"});
    ip.call({"pack", save_button(), "-side", "right", "-padx", "0 8"});
    ip.call({"pack", state_label(), "-side", "right", "-padx", "0 12"});
    const std::string note = w + ".note";
    ip.call({"frame", note, "-background", s(col::NOTE), "-padx", "16", "-pady", "8"});
    ip.call({"grid", note, "-row", "4", "-column", "0", "-sticky", "ew"});
    // The text is chosen once, here; render() does not touch it again.
    ip.call({"label", note_label(), "-text", note_text(dlg_.builtin()), "-font", theme::UI_SMALL.spec(),
             "-background", s(col::NOTE), "-foreground", s(col::INK), "-justify", "left", "-wraplength", "200"});
    ip.call({"pack", note_label(), "-anchor", "w"});
    // winfo width includes the frame's padding. note_wrap() subtracts 32, the 16 px on both sides,
    // so a band of 800 wraps its text at 768.
    ip.call({"bind", note, "<Configure>",
             cmd([this, note] {
                 const int width = tk::to_int(ip_.call({"winfo", "width", note}));
                 ip_.call({note_label(), "configure", "-wraplength", tk::num(note_wrap(width))});
             })});

    // Events.
    query_->on_write([this](const std::string& v) {
        // Also reached when render() writes the variable; the text then equals the stored query
        // and the handler stops here.
        if (dlg_.browser().query == v) return;
        // Stored before fill(), because matches() reads the query from the browser.
        dlg_.browser().query = v;
        dlg_.fill();
    });
    kind_->on_write([this](const std::string& shown) {
        // The list shows the types in the current language; the browser keeps them as they are.
        std::string v = shown;
        // Each type is translated again and compared with the shown text. If none fits, the shown
        // text itself becomes the filter.
        for (const auto& t : dlg_.browser().types)
            if (i18n::tr(t) == shown) v = t;
        if (dlg_.browser().kind == v) return;
        dlg_.browser().kind = v;
        dlg_.fill();
    });
    // Fires for selections made by render() as well as by the user; selection_changed() tells them
    // apart by comparing ids.
    ip.call({"bind", tree(), "<<TreeviewSelect>>", cmd([this] { selection_changed(); })});
    ip.call({"bind", tree(), "<Double-1>", cmd(c.edit)});
    ip.call({"bind", tree(), "<Return>", cmd(c.edit)});
    // Both frames are watched because relayout() measures both: the toolbar for the buttons, the
    // content for the panel.
    ip.call({"bind", bar, "<Configure>", cmd([this] { relayout(); })});
    ip.call({"bind", content, "<Configure>", cmd([this] { relayout(); })});
}

void ToolBrowserView::render() {
    tk::Interp& ip = ip_;
    rendering_ = true;
    ip.call({"wm", "title", w_, dlg_.title()});
    // An empty item name asks for the top-level rows. All are deleted and inserted anew, so
    // selection and focus are lost and have to be restored further down.
    const std::string children = ip.call({tree(), "children", ""});
    if (!children.empty()) ip.call({tree(), "delete", children});
    for (const ToolRow& row : dlg_.rows()) {
        std::vector<std::string> tags{row.odd ? "odd" : "even"};
        if (row.inactive) tags.emplace_back("inactive");
        std::vector<std::string> values(row.values.begin(), row.values.end());
        // values is a copy, so the translation never reaches the dialog's rows. The index is the
        // same column that is fitted after the loop.
        values[8] = i18n::tr(values[8]);  // the face's name; the other cells are the tool's data
        // The row's id doubles as the tree's item id, which lets a selection go straight back to
        // the dialog. Tk rejects an id already in the tree, so ids must be unique.
        ip.call({tree(), "insert", "", "end", "-id", row.id, "-values", ip.make_list(values), "-tags",
                 ip.make_list(tags)});
    }
    // Done after the rows are in, since the width depends on the translated names.
    theme::fit_column_to_cells(ip, tree(), "c8");  // the face names
    // Comes after the inserts because Tk raises an error for an unknown item. A selected id must
    // therefore be among the rows; "see" then scrolls it into view.
    if (const auto& id = dlg_.selected_id()) {
        ip.call({tree(), "selection", "set", *id});
        ip.call({tree(), "focus", *id});
        ip.call({tree(), "see", *id});
    } else {
        ip.call({tree(), "selection", "set", ""});
    }
    const ToolBrowser& br = dlg_.browser();
    // Only values that differ are written, so an unchanged query or type does not start its write
    // handler.
    set_if_different(*query_, br.query);
    set_if_different(*kind_, i18n::tr(br.kind));
    set_if_different(*total_, br.total);
    set_if_different(*active_, br.active);
    set_if_different(*state_, br.state);
    set_if_different(*visible_, br.visible);
    // Translated with the same function the type handler uses for its comparison, so a picked
    // entry finds its way back to the stored type.
    ip.call({type_list(), "configure", "-values", ip.make_list(i18n::tr_all(br.types))});
    rendering_ = false;
    render_panel();
}

// Copies the panel as the browser last built it. After a change of tool, refresh() or show_tool()
// has to run first, or the old texts are shown again.
void ToolBrowserView::render_panel() {
    tk::Interp& ip = ip_;
    const ToolPanel& p = dlg_.browser().panel;
    ip.call({panel_title(), "configure", "-text", p.title});
    ip.call({panel_name(), "configure", "-text", p.name});
    ip.call({panel_badge(), "configure", "-text", p.badge});
    for (int i = 0; i < 7; ++i) {
        const PanelRow& r = p.values[static_cast<std::size_t>(i)];
        ip.call({panel() + ".v" + std::to_string(i) + ".label", "configure", "-text", r.label});
        ip.call({panel_value(i), "configure", "-text", r.value});
    }
    ip.call({panel_description(), "configure", "-text", p.description});
    // ttk buttons take state flags: "disabled" sets the flag and "!disabled" clears it, leaving
    // other flags alone.
    const std::string state = dlg_.browser().actions_enabled() ? "!disabled" : "disabled";
    for (const std::string& b : {edit_button(), copy_button(), delete_button()}) ip.call({b, "state", state});
    draw_schematic();
}

void ToolBrowserView::draw_schematic() {
    // The tool comes from the dialog's current selection, not from the stored panel, so a resize
    // needs no new panel.
    int width = tk::to_int(ip_.call({"winfo", "width", schematic()}));
    // Tk reports a width of 1 for such a canvas, which would otherwise be drawn at the 100 px
    // minimum.
    if (width < 2) width = SCHEMATIC_WIDTH;  // not mapped yet
    tk::replay(ip_, schematic(), dlg_.browser().schematic(width));
}

void ToolBrowserView::selection_changed() {
    const auto sel = ip_.split_list(ip_.call({tree(), "selection"}));
    // An empty selection becomes nullopt, so clearing the selection is passed on like any other
    // change.
    const std::optional<std::string> id = sel.empty() ? std::nullopt : std::optional<std::string>(sel.front());
    // Ends the round trip when render() has just set this same row.
    if (id == dlg_.selected_id()) return;
    dlg_.select(id);
}

// Runs on each resize but places widgets anew only when a decision flips. The two flags record
// what is on screen now, so any other code that moves these widgets must keep them current.
void ToolBrowserView::relayout() {
    tk::Interp& ip = ip_;
    const int bar_width = tk::to_int(ip.call({"winfo", "width", w_ + ".bar"}));
    const bool wrap = actions_on_second_line(bar_width);
    if (wrap != actions_wrapped_) {
        actions_wrapped_ = wrap;
        // grid keeps earlier options that a later call leaves out, so both branches give span and
        // padding in full. At 1079 px the buttons go to row 1; at 1080 they return to row 0.
        if (wrap)
            ip.call({"grid", actions(), "-row", "1", "-column", "0", "-columnspan", "5", "-sticky", "w", "-pady",
                     "8 0"});
        else
            ip.call({"grid", actions(), "-row", "0", "-column", "4", "-columnspan", "1", "-sticky", "se", "-pady",
                     "0"});
    }
    const std::string content = w_ + ".content";
    const int cw = tk::to_int(ip.call({"winfo", "width", content}));
    const int ch = tk::to_int(ip.call({"winfo", "height", content}));
    // The requested height holds even while the panel is hidden, so the panel can come back. A
    // content area of 1200 x 500 with a request of 520 hides it.
    const int req = tk::to_int(ip.call({"winfo", "reqheight", panel()}));
    const bool show = panel_visible(cw, ch, req);
    if (show != panel_shown_) {
        panel_shown_ = show;
        if (show) {
            ip.call({"grid", panel(), "-row", "0", "-column", "1", "-sticky", "ns", "-padx", "12 0"});
            ip.call({"grid", "columnconfigure", content, "1", "-minsize", tk::num(PANEL_WIDTH)});
        } else {
            ip.call({"grid", "remove", panel()});
            // Without this the empty column would still reserve its 270 px and the table could not
            // use them.
            ip.call({"grid", "columnconfigure", content, "1", "-minsize", "0"});
        }
    }
}

}  // namespace kelvio::app
