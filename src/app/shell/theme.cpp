/*
 * Turns the palette and font constants into ttk styles, and widens tree columns and titled groups
 * until their texts fit. The styles live in the interpreter, not here, and the fitting functions
 * ask it for the font of a widget's style before they measure. So apply belongs before them, and
 * the headings, cells or titles must already hold the texts to be shown. Calling them again after
 * a text change is fine, since they start from the current sizes.
 */
#include "app/shell/theme.hpp"

#include <algorithm>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "tk/interp.hpp"

namespace kelvio::theme {

// The braces keep a family name with a space as one word: {Segoe UI} 10 bold. Without them Tk
// would read "UI" as the size.
std::string Font::spec() const {
    std::string s = "{" + std::string(family) + "} " + std::to_string(size);
    if (bold) s += " bold";
    return s;
}

bool Palette::contains(std::string_view key) const {
    return std::any_of(ENTRIES.begin(), ENTRIES.end(), [&](const auto& e) { return e.first == key; });
}

// The result points into ENTRIES or at the caller's own fallback text, so that text must outlive
// the use of the result.
std::string_view Palette::get(std::string_view key, std::string_view fallback) const {
    for (const auto& [k, v] : ENTRIES)
        if (k == key) return v;
    return fallback;
}

// Fails instead of returning an empty colour, so a misspelt key stops at the lookup and does not
// reach Tk.
std::string_view Palette::operator[](std::string_view key) const {
    for (const auto& [k, v] : ENTRIES)
        if (k == key) return v;
    throw NotFound("Bilinmeyen renk adı: " + std::string(key));
}

// An empty state is left out of the command. An option that the style does not define comes back
// as an empty text.
std::string Style::lookup(const std::string& style, const std::string& option, const std::string& state) const {
    std::vector<std::string> w = {"ttk::style", "lookup", style, option};
    if (!state.empty()) w.push_back(state);
    return ip_->call_raw(w);
}

// Without a theme name the command only reports the current theme and changes nothing.
std::string Style::theme() const { return ip_->call_raw({"ttk::style", "theme", "use"}); }

namespace {

std::string c(std::string_view key) { return std::string(C[key]); }

struct Setting {
    const char* option;
    std::string value;
};

// Sends all options in one command. Options of the style that are not named here keep their
// earlier values.
void configure(tk::Interp& ip, const std::string& style, const std::vector<Setting>& settings) {
    std::vector<std::string> w = {"ttk::style", "configure", style};
    for (const auto& s : settings) {
        w.emplace_back(s.option);
        w.push_back(s.value);
    }
    ip.call_raw(w);
}

// The value holds only while the widget is in the given state; otherwise the configured one shows.
// The list carries one state, and mapping the same option of the same style again replaces it.
void map(tk::Interp& ip, const std::string& style, const char* option, const std::string& state,
         const std::string& value) {
    ip.call_raw({"ttk::style", "map", style, option, ip.make_list({state, value})});
}

}  // namespace

Style apply(tk::Interp& ip, const std::string& root) {
    // The root is a classic Tk window that ttk styles do not reach, so it gets its colour
    // directly.
    ip.call_raw({root, "configure", "-background", c("bg")});
    // The theme must be switched before the configure calls, because ttk keeps style settings per
    // theme and those made earlier would stay with the old one. When "clam" is missing, the
    // current theme is kept and styled.
    for (const auto& name : ip.split_list(ip.call_raw({"ttk::style", "theme", "names"}))) {
        if (name == "clam") {
            ip.call_raw({"ttk::style", "theme", "use", "clam"});
            break;
        }
    }
    const std::string ui = UI_FONT.spec();
    const std::string bold = UI_BOLD.spec();
    const std::string small = UI_SMALL.spec();
    const std::string compact_head = base_font(9, true).spec();

    // The "." style is the base of the others: whatever a style below leaves out, such as the font
    // of TButton, is taken from here unless the theme sets it for that style.
    configure(ip, ".", {{"-font", ui}, {"-background", c("bg")}, {"-foreground", c("text")}});
    configure(ip, "TFrame", {{"-background", c("bg")}});
    configure(ip, "Panel.TFrame", {{"-background", c("panel")}});
    configure(ip, "TLabel", {{"-background", c("bg")}});
    configure(ip, "Panel.TLabel", {{"-background", c("panel")}});
    configure(ip, "Muted.TLabel", {{"-background", c("panel")}, {"-foreground", c("muted")}, {"-font", small}});
    configure(ip, "Title.TLabel", {{"-background", c("panel")}, {"-font", UI_TITLE.spec()}});
    configure(ip, "Head.TLabel", {{"-background", c("panel")}, {"-foreground", c("accent_dark")}, {"-font", bold}});
    configure(ip, "TCheckbutton", {{"-background", c("panel")}});
    configure(ip, "TLabelframe", {{"-background", c("panel")}, {"-bordercolor", c("border")}});
    configure(ip, "TLabelframe.Label",
              {{"-background", c("panel")}, {"-foreground", c("accent_dark")}, {"-font", bold}});
    configure(ip, "TNotebook", {{"-background", c("bg")}, {"-borderwidth", "0"}});
    configure(ip, "TNotebook.Tab", {{"-padding", "14 5"}, {"-font", ui}});
    map(ip, "TNotebook.Tab", "-background", "selected", c("panel"));
    map(ip, "TNotebook.Tab", "-foreground", "selected", c("accent_dark"));
    // The row height is a fixed number of pixels and does not follow the font, so a larger tree
    // font needs a larger value here.
    configure(ip, "Treeview", {{"-background", c("panel")},
                               {"-fieldbackground", c("panel")},
                               {"-rowheight", "24"},
                               {"-bordercolor", c("border")}});
    map(ip, "Treeview", "-background", "selected", c("accent"));
    map(ip, "Treeview", "-foreground", "selected", styles::SELECTED_TEXT);
    configure(ip, "Treeview.Heading", {{"-font", bold}, {"-background", styles::HEADING_BG}});
    configure(ip, "TEntry", {{"-fieldbackground", styles::FIELD_BG}, {"-bordercolor", c("border")}, {"-padding", "3"}});
    // Only the field colour is named; border and padding come from TEntry, the part after the
    // first dot.
    configure(ip, "Expr.TEntry", {{"-fieldbackground", c("expr_bg")}});
    configure(ip, "ExprZero.TEntry", {{"-fieldbackground", styles::FIELD_BG}});
    configure(ip, "Compact.TLabel", {{"-background", c("panel")}, {"-font", small}});
    configure(ip, "CompactHead.TLabel",
              {{"-background", c("panel")}, {"-foreground", c("accent_dark")}, {"-font", compact_head}});
    configure(ip, "Compact.TEntry", {{"-font", small}, {"-padding", "3 1"}, {"-fieldbackground", styles::FIELD_BG}});
    // Font and padding are repeated because this style falls back to TEntry, not to
    // Compact.TEntry. The padding "3 1" is 3 pixels at the sides and 1 above and below.
    configure(ip, "CompactExpr.TEntry",
              {{"-font", small}, {"-padding", "3 1"}, {"-fieldbackground", c("expr_bg")}});
    configure(ip, "CompactZero.TEntry", {{"-font", small}, {"-padding", "3 1"}, {"-fieldbackground", styles::FIELD_BG}});
    configure(ip, "Compact.TCheckbutton", {{"-background", c("panel")}, {"-font", small}});
    configure(ip, "Compact.TButton", {{"-font", small}, {"-padding", "7 2"}});
    configure(ip, "TCombobox", {{"-padding", "2"}});
    configure(ip, "Accent.TButton", {{"-background", c("accent")},
                                     {"-foreground", styles::ACCENT_TEXT},
                                     {"-font", bold},
                                     {"-padding", "14 6"},
                                     {"-bordercolor", c("accent_dark")}});
    map(ip, "Accent.TButton", "-background", "active", c("accent_dark"));
    configure(ip, "TButton", {{"-padding", "10 4"}});
    return Style(ip);
}

// Works in three steps: widen the columns that are too narrow, take that width back from
// stretching columns with room, then raise the minimum widths when the tree scrolls sideways.
void fit_headings(tk::Interp& ip, const std::string& tree) {
    std::string style = ip.call({tree, "cget", "-style"});
    if (style.empty()) style = "Treeview";
    std::string font = ip.call({"ttk::style", "lookup", style + ".Heading", "-font"});
    if (font.empty()) font = "TkDefaultFont";
    auto pad = ip.split_list(ip.call({"ttk::style", "lookup", style + ".Heading", "-padding"}));
    if (pad.empty()) pad = {"3"};
    // Four padding values are left, top, right and bottom; a single value holds for both sides.
    // The fallback "3" gives 3 + 3 + 4 = 10 pixels around the text.
    const int padx = tk::to_int(pad[0]) + tk::to_int(pad.size() == 4 ? pad[2] : pad[0]) + 4;
    auto cols = ip.split_list(ip.call({tree, "cget", "-displaycolumns"}));
    // "#all" is Tk's default and no column name; the columns are queried one by one below, so the
    // real names are needed.
    if (cols.size() == 1 && cols[0] == "#all") cols = ip.split_list(ip.call({tree, "cget", "-columns"}));
    const auto show = ip.split_list(ip.call({tree, "cget", "-show"}));
    // The tree column "#0" is not part of the column list and is visible only when -show contains
    // "tree".
    if (std::find(show.begin(), show.end(), "tree") != show.end()) cols.insert(cols.begin(), "#0");
    std::vector<std::pair<std::string, int>> room;  // stretching columns and the width they can give
    int added = 0;
    for (const std::string& c : cols) {
        const std::string text = ip.call({tree, "heading", c, "-text"});
        // A column without heading text needs 0 and is therefore not widened; an image beside a
        // text takes 20 pixels more.
        int need = text.empty() ? 0 : tk::to_int(ip.call({"font", "measure", font, text})) + padx;
        if (!text.empty() && !ip.call({tree, "heading", c, "-image"}).empty()) need += 20;
        const int width = tk::to_int(ip.call({tree, "column", c, "-width"}));
        const int minimum = tk::to_int(ip.call({tree, "column", c, "-minwidth"}));
        if (width >= need) {
            if (ip.call({tree, "column", c, "-stretch"}) == "1")
                room.emplace_back(c, width - std::max({need, minimum, 0}));
            continue;
        }
        ip.call({tree, "column", c, "-width", std::to_string(need)});
        // Compares with the width before the widening. With width 50 and need 70, a minimum of 50
        // becomes 70 as well, while a minimum of 20 stays.
        if (minimum >= width) ip.call({tree, "column", c, "-minwidth", std::to_string(need)});
        added += need - width;
    }
    // The widening comes out of the stretching columns where they have room,
    // so that the columns still fill the width they filled.
    for (const auto& [c, spare] : room) {
        // With 50 pixels added and columns that can spare 40 and 15, the first gives 40 and the
        // second the remaining 10. What nobody can spare makes the tree's columns wider in total.
        const int give = std::min(spare, added);
        if (give <= 0) break;
        ip.call({tree, "column", c, "-width", std::to_string(tk::to_int(ip.call({tree, "column", c, "-width"})) - give)});
        added -= give;
    }
    // A tree that scrolls sideways shows every heading whole at any width:
    // its columns are not narrowed below their headings.
    if (!ip.call({tree, "cget", "-xscrollcommand"}).empty())
        for (const std::string& c : cols) {
            // Measured again for all shown columns, because the first pass raised the minimum only
            // of columns it widened.
            const std::string text = ip.call({tree, "heading", c, "-text"});
            if (text.empty()) continue;
            int need = tk::to_int(ip.call({"font", "measure", font, text})) + padx;
            if (!ip.call({tree, "heading", c, "-image"}).empty()) need += 20;
            if (need > tk::to_int(ip.call({tree, "column", c, "-minwidth"})))
                ip.call({tree, "column", c, "-minwidth", std::to_string(need)});
        }
}

// Measures in the font of the cells, not of the heading, and does not look at the heading's text.
// The column must be a data column; Tk's set command does not accept "#0".
void fit_column_to_cells(tk::Interp& ip, const std::string& tree, const std::string& column) {
    std::string style = ip.call({tree, "cget", "-style"});
    if (style.empty()) style = "Treeview";
    std::string font = ip.call({"ttk::style", "lookup", style, "-font"});
    if (font.empty()) font = "TkDefaultFont";
    int need = 0;
    // Every row counts, the nested ones too.
    std::vector<std::string> todo = ip.split_list(ip.call({tree, "children", ""}));
    // Visits the items with a stack. Their order is irrelevant, since only the widest text counts.
    while (!todo.empty()) {
        const std::string item = todo.back();
        todo.pop_back();
        for (std::string& child : ip.split_list(ip.call({tree, "children", item}))) todo.push_back(std::move(child));
        const std::string text = ip.call({tree, "set", item, column});
        // Adds 8 pixels to the text: a widest text of 112 needs 120, and a column of 150 stays. In
        // an empty tree need remains 0 and nothing changes.
        if (!text.empty()) need = std::max(need, tk::to_int(ip.call({"font", "measure", font, text})) + 8);
    }
    if (need > tk::to_int(ip.call({tree, "column", column, "-width"})))
        ip.call({tree, "column", column, "-width", std::to_string(need)});
    // In a tree that scrolls sideways a stretching column is not narrowed
    // below its texts either when the tree is laid out.
    if (!ip.call({tree, "cget", "-xscrollcommand"}).empty() &&
        need > tk::to_int(ip.call({tree, "column", column, "-minwidth"})))
        ip.call({tree, "column", column, "-minwidth", std::to_string(need)});
}

void keep_title_room(tk::Interp& ip, const std::string& group) {
    std::string style = ip.call({group, "cget", "-style"});
    if (style.empty()) style = "TLabelframe";
    std::string font = ip.call({"ttk::style", "lookup", style + ".Label", "-font"});
    if (font.empty()) font = "TkDefaultFont";
    const int title = tk::to_int(ip.call({"font", "measure", font, ip.call({group, "cget", "-text"})}));
    // An empty strip under the content, as wide as the title: the group's
    // padding and border come on top, and the title stands a few pixels in.
    const std::string strip = group + ".titleroom";
    // The strip is created once; later calls only set its width, so a changed title can be
    // followed by calling this again.
    if (!ip.exists(strip)) {
        // In the group's own colour, of no height: nothing of it shows.
        std::string background = ip.call({"ttk::style", "lookup", style, "-background"});
        if (background.empty()) background = ip.call({"ttk::style", "lookup", ".", "-background"});
        // A classic frame, because it takes its colour as an option, which a ttk::frame does not.
        ip.call({"frame", strip, "-height", "0", "-background", background});
        // The high row number puts the strip below the content, and grid gives the empty rows
        // between no height. The wide span spreads its width over the columns instead of forcing
        // it on the first.
        ip.call({"grid", strip, "-row", "999", "-column", "0", "-columnspan", "99", "-sticky", "w"});
    }
    // The strip has no children, so it requests exactly this width and the group cannot ask for
    // less.
    ip.call({strip, "configure", "-width", std::to_string(title)});
}

}  // namespace kelvio::theme
