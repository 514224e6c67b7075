/*
 * Draws the job plan as a Tk panel and carries out the calls JobPlan makes through PlanTreePort.
 * Control runs both ways: the plan inserts, relabels and selects rows here, while clicks and keys
 * go back to the plan or out through the hooks. Both sides name a row by the id Tk returns from
 * insert. Setup has a fixed order: text variables, font metrics and style, pictures at the
 * measured size, then the widgets. Row texts are shown translated while their source texts are
 * recorded for a change of language, so code that adds or deletes rows must keep that record in
 * step.
 */
#include "app/plan/jobplan_view.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/plan/planicons.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/theme.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

namespace {

// Rounds halves away from zero, unlike the plain cast in plan_row_font_points, which cuts the
// fraction off.
int round_int(double x) { return static_cast<int>(std::lround(x)); }


}  // namespace

// The cast truncates: a small font of 9 points gives 10.8 and so a row font of 10.
int plan_row_font_points(int small_points) { return static_cast<int>(1.2 * small_points); }

// Sizes are worked out for the small font first and then scaled by 1.2. Example: a small linespace
// of 15 gives a base row of 17; if the base icon stays at 16, the icon becomes 19 (19.2) and the
// row height max(20, 20, row font linespace + 2).
PlanMetrics plan_metrics(int small_linespace, int row_font_linespace) {
    PlanMetrics m;
    m.base_row = std::max(16, small_linespace + 2);
    m.base_icon = 16;
    // The last listed size that leaves one pixel of the row free wins, so this picks the largest
    // fitting size only while BASE_SIZES is in ascending order. If none fits, the icon stays at
    // 16.
    for (int size : planicons::BASE_SIZES)
        if (size <= m.base_row - 1) m.base_icon = size;
    // Needed when no size fitted: with a linespace of 12 the base row is 16, and an icon still at
    // 16 pushes it to 17.
    if (m.base_row < m.base_icon + 1) m.base_row = m.base_icon + 1;
    m.icon_size = round_int(m.base_icon * 1.2);
    // The row must satisfy three lower bounds at once: the scaled base row, the scaled icon plus
    // one pixel, and the real linespace of the row font plus two, which depends on the installed
    // font.
    m.row_height = std::max({round_int(m.base_row * 1.2), m.icon_size + 1, row_font_linespace + 2});
    return m;
}

// This form owns its plan and passes itself as the tree port before any widget exists; start()
// then builds them. The plan's hooks are read from the member hooks_, because the parameter has
// already been moved from.
JobPlanPanel::JobPlanPanel(tk::Interp& ip, std::string path, Document& doc, Hooks hooks)
    : ip_(ip),
      path_(std::move(path)),
      hooks_(std::move(hooks)),
      own_plan_(std::make_unique<JobPlan>(doc, static_cast<PlanTreePort&>(*this), hooks_.plan)),
      plan_(*own_plan_) {
    start();
}

// This form shows a plan owned elsewhere. own_plan_ stays empty, and the destructor takes that as
// the sign that it has to detach.
JobPlanPanel::JobPlanPanel(tk::Interp& ip, std::string path, JobPlan& plan, Hooks hooks)
    : ip_(ip), path_(std::move(path)), hooks_(std::move(hooks)), plan_(plan) {
    plan_.attach(*this);
    start();
}

void JobPlanPanel::start() {
    for (auto& v : counts) v = std::make_unique<tk::Var>(ip_, "0");
    for (std::size_t k = 0; k < captions.size(); ++k)
        captions[k] = std::make_unique<tk::Var>(ip_, i18n::counted_noun(0, COUNT_NOUNS[k]));
    selection_title = std::make_unique<tk::Var>(ip_, std::string(SELECTION_TITLE));
    selection_text = std::make_unique<tk::Var>(ip_, std::string(NO_SELECTION_TEXT));
    // Must run before the pictures are loaded, since it fills metrics.icon_size, and before
    // build(), whose tree uses the Plan.Treeview style.
    build_style();
    icons = planicons::load_icons(ip_, metrics.icon_size);
    inactive_icons = planicons::load_icons(ip_, metrics.icon_size, false, true);
    build();
}

JobPlanPanel::~JobPlanPanel() {
    // Both menu objects go first, while the window that owns them and the hooks their actions came
    // from still exist.
    retired_menu_.reset();
    menu_.reset();
    // The widgets go with the panel: their bindings call into this object.
    try {
        // The rows are cleared while the tree widget is still there: clear() asks the tree for its
        // children and also drops the recorded source texts. The panel's window may already have
        // gone with its parent, hence the checks for existence.
        drop_rows();
        if (ip_.exists(path_)) ip_.call({"destroy", path_});
    } catch (const tk::TclError&) {
        // A destructor must not throw: a window Tk can no longer close goes with the interpreter.
    }
    // Placed after the try block so that it also runs when Tk reported an error. A shared plan
    // outlives the panel and would otherwise keep calling a port that is gone.
    if (!own_plan_) plan_.detach();
}

// Registers a C++ function as a Tcl command and returns the name to put in a widget option or
// binding. The command object is kept in cmds_ for the life of the panel, because the scripts
// refer to it by name alone.
std::string JobPlanPanel::cmd(std::function<void(const tk::Args&)> fn) {
    cmds_.push_back(ip_.command(tk::callback(std::move(fn))));
    return cmds_.back().name();
}

// Measures the linespace of the small font and of the row font derived from it, lets plan_metrics
// turn them into sizes, and writes the row height into the style. A ttk tree does not adapt its
// row height to its font, so a change of font has to pass through here.
void JobPlanPanel::build_style() {
    const theme::Font small = theme::UI_SMALL;
    const int small_ls = tk::to_int(ip_.call({"font", "metrics", small.spec(), "-linespace"}));
    const theme::Font row{small.family, plan_row_font_points(small.size), false};
    row_font = row.spec();
    const int row_ls = tk::to_int(ip_.call({"font", "metrics", row_font, "-linespace"}));
    metrics = plan_metrics(small_ls, row_ls);
    ip_.call({"ttk::style", "configure", "Plan.Treeview", "-font", row_font, "-rowheight",
              std::to_string(metrics.row_height), "-background", theme::plan::TREE_BG, "-fieldbackground", theme::plan::TREE_BG,
              "-foreground", theme::plan::TREE_TEXT, "-borderwidth", "0", "-relief", "flat", "-indent", "13"});
    ip_.call({"ttk::style", "map", "Plan.Treeview", "-background", std::string("selected ") + theme::plan::TREE_SELECTED_BG, "-foreground",
              std::string("selected ") + theme::plan::TREE_SELECTED_TEXT});
}

// Creates the button without placing it; the caller packs or grids the returned path. An empty
// function still gives a button, whose click does nothing. The function is held by value, so
// replacing a hook later does not reach a button already made.
std::string JobPlanPanel::button(const std::string& p, const std::string& text, std::function<void()> fn,
                                 bool primary, bool compact) {
    ip_.call({"button", p, "-text", text, "-command", cmd([f = std::move(fn)](const tk::Args&) {
                  if (f) f();
              }),
              "-relief", "flat", "-borderwidth", "0", "-highlightthickness", "0", "-cursor", "hand2", "-font",
              theme::UI_SMALL.spec(), "-padx", "6", "-pady", compact ? "3" : "6", "-background",
              primary ? theme::plan::PRIMARY_BG : theme::plan::BUTTON_BG, "-foreground", primary ? theme::plan::PRIMARY_TEXT : theme::plan::BUTTON_TEXT,
              "-activebackground", primary ? theme::plan::PRIMARY_ACTIVE_BG : theme::plan::BUTTON_ACTIVE_BG, "-activeforeground",
              primary ? theme::plan::PRIMARY_ACTIVE_TEXT : theme::plan::BUTTON_ACTIVE_TEXT});
    return p;
}

// The packing order decides who gets the room: header, counters, add buttons and navigation row
// take the top, the footer takes the bottom, and the tree, packed last with expand, gets the
// remainder. The outer frame is created here but not placed; that is left to the panel's user.
void JobPlanPanel::build() {
    const std::string p = path_;
    ip_.call({"frame", p, "-width", "350", "-height", "600", "-background", theme::plan::PANEL, "-borderwidth", "0",
              "-highlightthickness", "0"});
    // Without this the frame would shrink or grow to fit its children and its requested size of
    // 350 by 600 would have no effect.
    ip_.call({"pack", "propagate", p, "0"});

    // Header.
    const std::string head = p + ".head";
    ip_.call({"frame", head, "-background", theme::plan::HEADER_BG, "-padx", "14", "-pady", "12"});
    ip_.call({"label", head + ".title", "-text", "İŞ PLANI", "-font", theme::base_font(12, true).spec(),
              "-foreground", theme::plan::HEADER_TEXT, "-background", theme::plan::HEADER_BG, "-anchor", "w"});
    ip_.call({"label", head + ".sub", "-text", "Profil  /  Kesim  /  İşlem", "-font", theme::UI_SMALL.spec(),
              "-foreground", theme::plan::HEADER_NOTE, "-background", theme::plan::HEADER_BG, "-anchor", "w", "-justify", "left"});
    ip_.call({"pack", head + ".title", "-fill", "x"});
    ip_.call({"pack", head + ".sub", "-fill", "x"});
    ip_.call({"pack", head, "-side", "top", "-fill", "x"});

    // Counters.
    const std::string cnt = p + ".counts";
    ip_.call({"frame", cnt, "-background", theme::plan::COUNTER_BG});
    const char* colours[3] = {theme::plan::COUNT_BARS, theme::plan::COUNT_CUTS, theme::plan::COUNT_WORKS};
    for (int k = 0; k < 3; ++k) {
        const std::string card = cnt + ".c" + std::to_string(k);
        // The 8 pixels of padding on either side are the 16 that fit_rows adds to a card's label
        // widths; change both together.
        ip_.call({"frame", card, "-background", theme::plan::CARD_BG, "-padx", "8", "-pady", "8"});
        ip_.call({"label", card + ".n", "-textvariable", counts[static_cast<std::size_t>(k)]->name(), "-font",
                  theme::base_font(15, true).spec(), "-foreground", colours[k], "-background", theme::plan::CARD_BG, "-anchor",
                  "w"});
        ip_.call({"label", card + ".cap", "-textvariable", captions[static_cast<std::size_t>(k)]->name(), "-font",
                  theme::base_font(8).spec(), "-foreground",
                  theme::plan::MUTED, "-background", theme::plan::CARD_BG, "-anchor", "w"});
        ip_.call({"pack", card + ".n", "-fill", "x"});
        ip_.call({"pack", card + ".cap", "-fill", "x"});
        ip_.call({"grid", card, "-row", "0", "-column", std::to_string(k), "-sticky", "nsew", "-padx",
                  k == 0 ? "0" : "1 0"});
        ip_.call({"grid", "columnconfigure", cnt, std::to_string(k), "-weight", "1", "-uniform", "cards"});
    }
    ip_.call({"pack", cnt, "-side", "top", "-fill", "x"});

    // Add buttons.
    const std::string add = p + ".add";
    // fit_rows counts this padding (8 on either side) and the two gaps of 6 between the buttons
    // when it decides whether they fit on one line.
    ip_.call({"frame", add, "-background", theme::plan::PANEL, "-padx", "8", "-pady", "8"});
    button(add + ".bar", "+ Bar", hooks_.add_bar, false, false);
    button(add + ".cut", "+ Kesim", hooks_.add_cut, false, false);
    button(add + ".work", "+ İşlem", hooks_.add_work, true, false);
    int col = 0;
    for (const char* b : {".bar", ".cut", ".work"}) {
        ip_.call({"grid", add + b, "-row", "0", "-column", std::to_string(col), "-sticky", "nsew", "-padx",
                  col == 0 ? "0" : "6 0"});
        // Equal shares of the free width, not equal widths: a longer
        // translated caption keeps its room in a narrow pane.
        ip_.call({"grid", "columnconfigure", add, std::to_string(col), "-weight", "1"});
        ++col;
    }
    ip_.call({"pack", add, "-side", "top", "-fill", "x"});

    // Navigation row.
    const std::string nav = p + ".nav";
    ip_.call({"frame", nav, "-background", theme::plan::NAV_BG, "-padx", "10", "-pady", "6"});
    ip_.call({"label", nav + ".title", "-text", "PROGRAM AĞACI", "-font", theme::base_font(8, true).spec(),
              "-foreground", theme::plan::MUTED, "-background", theme::plan::NAV_BG});
    button(nav + ".collapse", "Daralt", [this] { expand(false); }, false, true);
    button(nav + ".expand", "Genişlet", [this] { expand(true); }, false, true);
    ip_.call({"pack", nav + ".title", "-side", "left"});
    // Widgets packed to the right stack inwards, so the one packed first ends up outermost:
    // collapse sits at the edge and expand to its left.
    ip_.call({"pack", nav + ".collapse", "-side", "right"});
    ip_.call({"pack", nav + ".expand", "-side", "right", "-padx", "0 6"});
    ip_.call({"pack", nav, "-side", "top", "-fill", "x"});
    // In a pane narrower than a row's texts (a long translation, the window
    // at its smallest) the row gives up its one line rather than cut them.
    ip_.call({"bind", p, "<Configure>", cmd([this](const tk::Args&) { fit_rows(); })});

    // Footer (packed before the tree so that the tree takes what is left).
    footer_ = p + ".foot";
    detail_ = footer_ + ".detail";
    ip_.call({"frame", footer_, "-background", theme::plan::FOOTER_BG, "-padx", "12", "-pady", "10"});
    ip_.call({"label", footer_ + ".title", "-textvariable", selection_title->name(), "-font",
              theme::base_font(8, true).spec(), "-foreground", theme::plan::MUTED, "-background", theme::plan::FOOTER_BG, "-anchor", "w"});
    ip_.call({"label", detail_, "-textvariable", selection_text->name(), "-font", theme::UI_SMALL.spec(),
              "-foreground", theme::plan::TREE_TEXT, "-background", theme::plan::FOOTER_BG, "-anchor", "w", "-justify", "left",
              "-wraplength", "310"});
    ip_.call({"label", footer_ + ".hint", "-text", "Sağ tık: işlemler   ·   Ctrl: çoklu seçim", "-font",
              theme::base_font(8).spec(), "-foreground", theme::plan::MUTED, "-background", theme::plan::FOOTER_BG, "-anchor", "w",
              "-justify", "left"});
    ip_.call({"pack", footer_ + ".title", "-fill", "x"});
    ip_.call({"pack", detail_, "-fill", "x", "-pady", "2 4"});
    ip_.call({"pack", footer_ + ".hint", "-fill", "x"});
    ip_.call({"pack", footer_, "-side", "bottom", "-fill", "x"});
    // The wrap width follows the footer: its width less the 12 pixels of padding on either side,
    // at least 120, so 350 gives 326. A new wrap changes the footer's height but not its width,
    // which comes from the panel, so the event this causes computes the same value and the layout
    // settles.
    ip_.call({"bind", footer_, "<Configure>", cmd([this](const tk::Args& a) {
                  if (a.empty()) return;
                  const int wrap = std::max(120, tk::to_int(a[0]) - 24);
                  ip_.call({detail_, "configure", "-wraplength", std::to_string(wrap)});
                  ip_.call({footer_ + ".hint", "configure", "-wraplength", std::to_string(wrap)});
              }) + " %w"});

    // The tree.
    const std::string body = p + ".body";
    tree = body + ".tree";
    ip_.call({"frame", body, "-background", theme::plan::PANEL});
    ip_.call({"ttk::treeview", tree, "-show", "tree", "-selectmode", "extended", "-style", "Plan.Treeview"});
    tk::grid_with_scroll_bars(ip_, body, tree, body + ".vsb", body + ".hsb");
    ip_.call({tree, "configure", "-yscrollcommand", body + ".vsb set", "-xscrollcommand", body + ".hsb set"});
    // In a pane too narrow for the minimum of 300 the column keeps that width and the horizontal
    // scroll bar reaches the rest.
    ip_.call({tree, "column", "#0", "-width", "320", "-minwidth", "300", "-stretch", "1"});
    ip_.call({"pack", body, "-side", "top", "-fill", "both", "-expand", "1"});

    // Same size as the row font, only bold, so that job rows fit the row height that was computed
    // for plain ones.
    const std::string bold = theme::Font{theme::UI_SMALL.family, plan_row_font_points(theme::UI_SMALL.size), true}.spec();
    // The tag names must match those row_tags returns. State tags set the text colour and kind
    // tags the background, so a disabled cut shows both. A macro group has no kind tag and keeps
    // the style's background.
    ip_.call({tree, "tag", "configure", "off", "-foreground", theme::plan::ROW_OFF});
    ip_.call({tree, "tag", "configure", "warn", "-foreground", theme::plan::ROW_WARN});
    ip_.call({tree, "tag", "configure", "job", "-background", theme::plan::ROW_JOB, "-font", bold});
    ip_.call({tree, "tag", "configure", "bar", "-background", theme::plan::ROW_BAR});
    ip_.call({tree, "tag", "configure", "cut", "-background", theme::plan::ROW_CUT});
    ip_.call({tree, "tag", "configure", "work", "-background", theme::plan::PANEL});

    // Gives the tree the keyboard focus on a click, which the Ctrl+A bindings below need. The plus
    // sign adds the script to the binding instead of replacing it.
    ip_.call({"bind", tree, "<Button-1>", "+focus " + tree});
    // Tk sends this event for selections set by program as well, so tree_select also runs after
    // the plan itself calls set_selection.
    ip_.call({"bind", tree, "<<TreeviewSelect>>", cmd([this](const tk::Args&) { tree_select(); })});
    // The first pair of coordinates is relative to the tree and finds the row; the second is
    // relative to the screen and places the menu. The break keeps later bindings for the same
    // click from running.
    ip_.call({"bind", tree, "<Button-3>", cmd([this](const tk::Args& a) {
                  if (a.size() >= 4) tree_menu(tk::to_int(a[0]), tk::to_int(a[1]), tk::to_int(a[2]), tk::to_int(a[3]));
                  throw tk::Break{};
              }) + " %x %y %X %Y"});
    const std::string all = cmd([this](const tk::Args&) {
        select_all_tree_items();
        throw tk::Break{};
    });
    ip_.call({"bind", tree, "<Control-a>", all});
    // With Caps Lock on or Shift held the key arrives as a capital A, which is a different event
    // for Tk.
    ip_.call({"bind", tree, "<Control-A>", all});
}

void JobPlanPanel::fit_rows() {
    const std::string p = path_;
    if (!ip_.exists(p)) return;
    auto req = [this](const std::string& w) { return tk::to_int(ip_.call({"winfo", "reqwidth", w})); };
    const int width = tk::to_int(ip_.call({"winfo", "width", p}));
    // Tk reports a width of 1 until the window has been laid out; deciding on that would fold each
    // row needlessly.
    if (width <= 1) return;
    // The header's second line wraps at the pane's width.
    ip_.call({p + ".head.sub", "configure", "-wraplength", std::to_string(std::max(120, width - 34))});
    // Counter cards: of equal width while each caption has its room, else
    // each as wide as it asks and the rest shared.
    const std::string cnt = p + ".counts";
    int widest = 0;
    for (int k = 0; k < 3; ++k) {
        const std::string card = cnt + ".c" + std::to_string(k);
        // Uses the wide margin of 8 a side even while the cards are drawn with 5, so the decision
        // does not depend on the current layout and cannot flip back and forth.
        widest = std::max({widest, req(card + ".n") + 16, req(card + ".cap") + 16});
    }
    // The 2 is the one-pixel gap before the second and third cards: a widest card of 90 needs a
    // pane of 272.
    const bool equal = width >= 3 * widest + 2;
    for (int k = 0; k < 3; ++k) {
        // Leaving the uniform group lets each column start from its own requested width, with the
        // equal weights sharing out what is left.
        ip_.call({"grid", "columnconfigure", cnt, std::to_string(k), "-uniform", equal ? "cards" : ""});
        // Narrower margins too, when the cards share less than they ask.
        ip_.call({cnt + ".c" + std::to_string(k), "configure", "-padx", equal ? "8" : "5"});
    }
    // Add buttons: one line of three when they fit, else two lines.
    const std::string add = p + ".add";
    // 12 is the two gaps between the buttons and 16 the frame's padding. Buttons of 80, 90 and 100
    // need 298, so a pane of 350 keeps one line and one of 290 takes two.
    const int buttons = req(add + ".bar") + req(add + ".cut") + req(add + ".work") + 12 + 16;
    const bool one_line = width >= buttons;
    // add_columns_ remembers the layout in place, so the buttons are gridded again only when the
    // pane crosses the limit and not on each resize step.
    if (one_line != (add_columns_ == 3)) {
        add_columns_ = one_line ? 3 : 2;
        int i = 0;
        for (const char* b : {".bar", ".cut", ".work"}) {
            // On two lines the indexes 0, 1, 2 land at (0,0), (0,1) and (1,0).
            const int row = one_line ? 0 : i / 2;
            const int col = one_line ? i : i % 2;
            ip_.call({"grid", add + b, "-row", std::to_string(row), "-column", std::to_string(col), "-sticky", "nsew",
                      "-padx", col == 0 ? "0" : "6 0", "-pady", row == 0 ? "0" : "6 0"});
            ++i;
        }
        // The third column is empty in the two-line layout, but with its weight it would still
        // take a share of the free width.
        ip_.call({"grid", "columnconfigure", add, "2", "-weight", one_line ? "1" : "0"});
    }
    // Navigation row: the title and its buttons on one line when they fit,
    // else the buttons on a line under the title.
    const std::string nav = p + ".nav";
    // 6 is the gap between the buttons, 20 the frame's padding and 8 some spare room before the
    // title would touch them.
    const int row = req(nav + ".title") + req(nav + ".expand") + req(nav + ".collapse") + 6 + 20 + 8;
    const bool beside = width >= row;
    if (beside != nav_one_line_) {
        nav_one_line_ = beside;
        // All three are taken out and packed again because the title has to come first: packed at
        // the top, it claims a full line and leaves the buttons the space below.
        ip_.call({"pack", "forget", nav + ".title", nav + ".collapse", nav + ".expand"});
        ip_.call({"pack", nav + ".title", "-side", beside ? "left" : "top", "-anchor", "w"});
        ip_.call({"pack", nav + ".collapse", "-side", "right"});
        ip_.call({"pack", nav + ".expand", "-side", "right", "-padx", "0 6"});
    }
}

// ---------------------------------------------------------------- pictures

std::string JobPlanPanel::image_of(const RowLook& look) const {
    const auto& set = look.inactive ? inactive_icons : icons;
    auto it = set.find(look.icon);
    // A look's icon can be any work type code, so a code without artwork gets the general work
    // picture. If that is absent too, the empty name leaves the row without a picture.
    if (it == set.end()) it = set.find("work");
    return it == set.end() ? std::string() : it->second.name();
}

std::string JobPlanPanel::icon_for(const PlanItem& rec) const { return image_of(plan_.look(rec)); }

// ---------------------------------------------------------------- the port

void JobPlanPanel::drop_rows() {
    if (ip_.exists(tree)) clear();
}

void JobPlanPanel::clear() {
    // Deleting the top rows takes their descendants along. An empty tree skips the delete, but the
    // recorded texts are dropped in either case.
    const std::string top = ip_.call({tree, "children", ""});
    if (!top.empty()) ip_.call({tree, "delete", top});
    i18n::forget_all_rows(ip_, tree);
}

std::string JobPlanPanel::insert(const std::string& parent, const RowLook& look, bool open) {
    // Straight to the tree: the text is translated here and its source kept
    // for a change of language, as the translation layer's hook would, without
    // the hook's look at the widget on every row.
    const std::string row = ip_.call_raw({tree, "insert", parent, "end", "-text", i18n::tr(look.text), "-image",
                                          image_of(look), "-tags", ip_.make_list(look.tags), "-open",
                                          open ? "1" : "0"});
    // Recorded after the insert because Tk makes up the row id. The untranslated text is stored,
    // since a later language has to be translated from the source.
    i18n::record_row(ip_, tree, row, look.text);
    return row;
}

void JobPlanPanel::move(const std::string& row, const std::string& parent, std::size_t index) {
    ip_.call({tree, "move", row, parent, std::to_string(index)});
}

void JobPlanPanel::remove(const std::vector<std::string>& rows) {
    i18n::forget_rows(ip_, tree, rows);
    ip_.call({tree, "delete", ip_.make_list(rows)});
}

void JobPlanPanel::relabel(const std::string& row, const RowLook& was, const RowLook& look) {
    // Only what differs is set. Tk gives a row a picture by taking a new use
    // of the image and letting go of the row's old use, which it finds by
    // walking the list of every row that uses that image: a row that keeps
    // its picture is never given it again.
    std::vector<std::string> words{tree, "item", row};
    if (look.text != was.text) words.insert(words.end(), {"-text", i18n::tr(look.text)});
    // Pictures are compared by resolved image name, not by icon: two type codes without artwork
    // both resolve to the work picture and need no change.
    const std::string image = image_of(look);
    if (image != image_of(was)) words.insert(words.end(), {"-image", image});
    if (look.tags != was.tags) words.insert(words.end(), {"-tags", ip_.make_list(look.tags)});
    // The first three words alone would merely query the row. That happens when the looks differ
    // in an icon that resolves to the same image.
    if (words.size() > 3) ip_.call(std::move(words));
    if (look.text != was.text) i18n::record_row(ip_, tree, row, look.text);
}

bool JobPlanPanel::is_open(const std::string& row) {
    try {
        const std::string v = ip_.call({tree, "item", row, "-open"});
        // Tk can hand the option back in the spelling it was set with: set_open writes 1, while
        // Tk's own handling of the expand arrow writes true.
        return v == "1" || v == "true";
    } catch (const tk::TclError&) {
        // A row the tree no longer has counts as closed instead of raising an error in the plan.
        return false;
    }
}

void JobPlanPanel::set_open(const std::string& row, bool open) {
    ip_.call({tree, "item", row, "-open", open ? "1" : "0"});
}

std::vector<std::string> JobPlanPanel::selection() { return ip_.split_list(ip_.call({tree, "selection"})); }

void JobPlanPanel::set_selection(const std::vector<std::string>& rows) {
    ip_.call({tree, "selection", "set", ip_.make_list(rows)});
}

// This is the tree's current item, separate from the keyboard focus that a click gives the widget.
std::string JobPlanPanel::focus_row() { return ip_.call({tree, "focus"}); }

void JobPlanPanel::set_focus_row(const std::string& row) { ip_.call({tree, "focus", row}); }

// Besides scrolling, Tk opens the row's closed ancestors, so this can change open states.
void JobPlanPanel::see(const std::string& row) { ip_.call({tree, "see", row}); }

void JobPlanPanel::set_counts(const std::string& bars, const std::string& cuts, const std::string& works) {
    const std::array<const std::string*, 3> numbers{&bars, &cuts, &works};
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        counts[k]->set(*numbers[k]);
        long long n = 0;
        const std::string& text = *numbers[k];
        // The number is parsed back from its text only to choose the form of the noun. Leading
        // digits are enough; text without them, or a value too large, counts as 0, while the
        // counter still shows the text as given.
        if (std::from_chars(text.data(), text.data() + text.size(), n).ec != std::errc()) n = 0;
        // A number read beside its noun: "1 BAR", "3 BARS", "5 ПРУТКОВ".
        captions[k]->set(i18n::counted_noun(n, COUNT_NOUNS[k]));
    }
}

void JobPlanPanel::set_footer(const std::string& title, const std::string& text) {
    selection_title->set(title);
    selection_text->set(text);
}

// ---------------------------------------------------------------- the menu

void JobPlanPanel::close_menu() {
    if (menu_) {
        menu_->close();
        // The closed menu is kept until another one is retired or the panel goes, so code still
        // running in one of its callbacks does not lose the object under it.
        retired_menu_ = std::move(menu_);
    }
}

bool JobPlanPanel::tree_menu(int x, int y, int x_root, int y_root) {
    // Runs before the row is looked up, so a right click on empty space also closes the open menu.
    close_menu();
    const std::string row = ip_.call({tree, "identify", "row", std::to_string(x), std::to_string(y)});
    if (row.empty()) return false;
    // Comes before the actions are collected because it may change the selection and the current
    // record, on which the menu is to work.
    const PlanItem rec = plan_.menu_target(row);
    if (rec.empty()) return false;
    // Without the hook the clipboard counts as empty.
    const bool clip = hooks_.clipboard_full && hooks_.clipboard_full();
    const std::string owner = ip_.call({"winfo", "toplevel", tree});
    menu_ = std::make_unique<PlanContextMenu>(ip_, owner, plan_menu_title(rec), plan_actions(rec, clip, hooks_.menu));
    menu_->show(x_root, y_root);
    return true;
}

}  // namespace kelvio::app
