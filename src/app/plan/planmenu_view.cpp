/*
 * Builds the menu window, feeds its mouse and keyboard events into the model and runs the chosen
 * command. The constructor creates all widgets hidden, and show() then measures, places and maps
 * the window and takes focus and grab. Events change the highlight through the model, and paint()
 * copies that state to the rows, which share their index with the model's entries. Each way of
 * closing ends in close(), whose one-time flag in the model also turns later events and calls into
 * no-ops.
 */
#include "app/plan/planmenu_view.hpp"

#include <charconv>

#include "app/plan/planicons.hpp"
#include "app/plan/shortcuts.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/platform/shell.hpp"

namespace kelvio::app {

// ---------------------------------------------------------------- the window

namespace {

// Swallows Tcl errors but lets other exceptions through. Each call guards its own step, so a
// failure in one does not skip the steps after it.
template <class F>
void quietly(F&& f) {
    try {
        f();
    } catch (const tk::TclError&) {
        // the window is already gone
    }
}

}  // namespace

PlanContextMenu::PlanContextMenu(tk::Interp& ip, const std::string& owner, std::string title,
                                 std::vector<PlanAction> actions)
    : ip_(ip), owner_(owner.empty() ? "." : owner), title_(std::move(title)), model_(std::move(actions)) {
    // Read before the window exists, so this is the widget that had the focus before the menu;
    // close() gives the focus back to it.
    previous_focus_ = ip_.call({"focus"});
    path_ = ip_.unique_name(".kelvio_plan_menu");
    build();
}

PlanContextMenu::~PlanContextMenu() {
    // The focus is not moved here: the owner may be dropping the menu for reasons that have
    // nothing to do with the user leaving it.
    if (!model_.closed()) close(false);
}

std::string PlanContextMenu::cmd(std::function<void(const tk::Args&)> fn) {
    // The command object has to stay in cmds_ while Tk scripts use its name. close() leaves the
    // list alone, so a callback that closes the menu does not remove its own command while
    // running.
    cmds_.push_back(ip_.command(tk::callback(std::move(fn))));
    return cmds_.back().name();
}

void PlanContextMenu::build() {
    ip_.call({"toplevel", path_, "-background", theme::plan_menu::BORDER, "-borderwidth", "0", "-highlightthickness", "0"});
    // Withdrawn before anything else is set up, so that no half-built or wrongly placed window
    // appears; show() maps it.
    ip_.call({"wm", "withdraw", path_});
    ip_.call({"wm", "overrideredirect", path_, "1"});
    quietly([&] { ip_.call({"wm", "transient", path_, ip_.call({"winfo", "toplevel", owner_})}); });

    icon_size = planicons::display_size(ip_, 24, path_);
    icons = planicons::load_icons(ip_, icon_size);
    disabled_icons = planicons::load_icons(ip_, icon_size, true);

    const std::string inner = path_ + ".in";
    ip_.call({"frame", inner, "-background", theme::plan_menu::ROW_BG, "-padx", "5", "-pady", "5", "-borderwidth", "0"});
    // The one-pixel padding leaves the toplevel's own background visible around the frame, and
    // that strip is the menu's border.
    ip_.call({"pack", inner, "-fill", "both", "-expand", "1", "-padx", "1", "-pady", "1"});
    ip_.call({"label", inner + ".title", "-text", title_, "-font", theme::Font{theme::BASE_FAMILY, 9, true}.spec(),
              "-foreground", theme::plan_menu::TITLE_TEXT, "-background", theme::plan_menu::TITLE_BG, "-padx", "11", "-pady", "8", "-anchor", "w"});
    ip_.call({"pack", inner + ".title", "-fill", "x", "-pady", "0 4"});

    const auto& actions = model_.actions();
    for (std::size_t k = 0; k < actions.size(); ++k) {
        const PlanAction& a = actions[k];
        const std::string n = std::to_string(k);
        if (a.separator) {
            ip_.call({"frame", inner + ".sep" + n, "-height", "1", "-background", theme::plan_menu::SEPARATOR, "-borderwidth", "0"});
            ip_.call({"pack", inner + ".sep" + n, "-fill", "x", "-padx", "8", "-pady", "5"});
        }
        RowWidgets w{inner + ".r" + n, inner + ".r" + n + ".icon", inner + ".r" + n + ".label",
                     inner + ".r" + n + ".hint"};
        const std::string cursor = a.enabled ? "hand2" : "arrow";
        ip_.call({"frame", w.row, "-background", theme::plan_menu::ROW_BG, "-padx", "7", "-pady", "6", "-cursor", cursor});
        ip_.call({"pack", w.row, "-fill", "x", "-pady", "0 1"});
        const auto& set = a.enabled ? icons : disabled_icons;
        auto img = set.find(a.key);
        ip_.call({"label", w.icon, "-image", img != set.end() ? img->second.name() : std::string(), "-background",
                  theme::plan_menu::ROW_BG, "-borderwidth", "0", "-cursor", cursor});
        ip_.call({"label", w.label, "-text", a.label, "-font", theme::UI_FONT.spec(), "-foreground",
                  entry_label_colour(a), "-background", theme::plan_menu::ROW_BG, "-anchor", "w", "-borderwidth", "0", "-cursor",
                  cursor});
        ip_.call({"label", w.hint, "-text", a.shortcut, "-font", theme::UI_SMALL.spec(), "-foreground", theme::plan_menu::HINT,
                  "-background", theme::plan_menu::ROW_BG, "-anchor", "e", "-borderwidth", "0", "-cursor", cursor});
        ip_.call({"grid", w.icon, "-row", "0", "-column", "0", "-sticky", "w"});
        ip_.call({"grid", w.label, "-row", "0", "-column", "1", "-sticky", "we", "-padx", "7 0"});
        ip_.call({"grid", w.hint, "-row", "0", "-column", "2", "-sticky", "e", "-padx", "20 6"});
        // The label column takes the spare width, which pushes the hints of all rows to the right
        // edge.
        ip_.call({"grid", "columnconfigure", w.row, "1", "-weight", "1"});
        const std::string enter = cmd([this, k](const tk::Args&) { highlight(k); });
        const std::string release = cmd([this, k](const tk::Args&) {
            invoke(k);
            throw tk::Break{};
        });
        // Tk delivers a click to the widget under the pointer, not to the row frame behind it, so
        // all four widgets need the bindings.
        for (const auto& cell : {w.row, w.icon, w.label, w.hint}) {
            ip_.call({"bind", cell, "<Enter>", enter});
            ip_.call({"bind", cell, "<ButtonRelease-1>", release});
        }
        rows_.push_back(std::move(w));
    }

    // Binds a key on the toplevel, whose bindings also serve the widgets inside it. Break ends the
    // handling there, so no later binding acts on the same key.
    auto key = [&](const std::string& seq, std::function<void()> fn) {
        ip_.call({"bind", path_, seq, cmd([f = std::move(fn)](const tk::Args&) {
                      f();
                      throw tk::Break{};
                  })});
    };
    key("<Escape>", [this] { close(); });
    key("<Up>", [this] { move(-1); });
    key("<Down>", [this] { move(1); });
    key("<Home>", [this] { edge(false); });
    key("<End>", [this] { edge(true); });
    key("<Return>", [this] { invoke(model_.active()); });
    key("<KP_Enter>", [this] { invoke(model_.active()); });
    key("<space>", [this] { invoke(model_.active()); });
    for (const auto& [entry, seq] : MENU_KEYS) {
        // The index can be fixed now because the model's list does not change. Whether the entry
        // is enabled is tested on the key press, in invoke().
        if (auto at = model_.index_of(entry)) key(std::string(seq), [this, i = *at] { invoke(i); });
    }
    // While the grab is held, clicks elsewhere in the application are reported to the menu too, so
    // the screen coordinates tell whether to close. A click inside passes on to other handlers.
    const std::string pointer = cmd([this](const tk::Args& a) {
        if (a.size() >= 2 && outside(tk::to_int(a[0]), tk::to_int(a[1]))) throw tk::Break{};
    });
    ip_.call({"bind", path_, "<ButtonPress>", pointer + " %X %Y"});
    ip_.call({"bind", path_, "<ButtonRelease-3>", pointer + " %X %Y"});
    ip_.call({"bind", path_, "<FocusOut>", cmd([this](const tk::Args&) {
                  if (model_.closed()) return;
                  // The focus may just be moving to another window of the application, so the test
                  // waits until Tk is idle. The timer is kept so that close() can cancel it.
                  focus_check_ = ip_.idle([this] { focus_rule(); }, path_);
              })});

    // Created after the rows, so that the walk in its constructor finds them and puts its tag on
    // each at once.
    shortcut_ = std::make_unique<ActivityShortcut>(ip_, path_, [this] { invoke(model_.index_of("active")); });
}

void PlanContextMenu::paint() {
    if (model_.closed()) return;
    const auto& actions = model_.actions();
    for (std::size_t k = 0; k < rows_.size(); ++k) {
        // Without a highlighted entry the comparison fails for each row, and all get the plain
        // background.
        const std::string bg = model_.active() == k ? entry_highlight_colour(actions[k]) : theme::plan_menu::ROW_BG;
        const RowWidgets& w = rows_[k];
        for (const auto& cell : {w.row, w.icon, w.label, w.hint})
            quietly([&] { ip_.call({cell, "configure", "-background", bg}); });
    }
}

void PlanContextMenu::highlight(std::size_t index) {
    if (model_.highlight(index)) paint();
}

void PlanContextMenu::move(int step) {
    if (model_.closed()) return;
    if (model_.move(step)) paint();
}

void PlanContextMenu::edge(bool last) {
    if (model_.closed()) return;
    if (model_.edge(last)) paint();
}

void PlanContextMenu::invoke(std::optional<std::size_t> index) {
    if (!model_.can_invoke(index)) return;
    // The command is copied and the menu closed first, so the command runs with the grab released
    // and the earlier focus requested again, and it can open windows of its own.
    std::function<void()> command = model_.actions()[*index].command;
    close();
    if (command) command();
}

void PlanContextMenu::close(bool restore_focus) {
    // Marking comes before the teardown, so a FocusOut caused by destroying the window finds the
    // menu closed and does nothing.
    if (!model_.mark_closed()) return;
    focus_check_.cancel();
    quietly([&] {
        // Released only if the menu itself holds the grab; another window's grab stays in place.
        if (ip_.call({"grab", "current", path_}) == path_) ip_.call({"grab", "release", path_});
    });
    quietly([&] {
        if (ip_.exists(path_)) ip_.call({"destroy", path_});
    });
    if (restore_focus && !previous_focus_.empty()) {
        quietly([&] {
            if (ip_.exists(previous_focus_)) ip_.call({"focus", previous_focus_});
        });
    }
}

bool PlanContextMenu::outside(int x_root, int y_root) {
    if (model_.closed()) return false;
    ScreenRect r;
    try {
        r.left = tk::to_int(ip_.call({"winfo", "rootx", path_}));
        r.top = tk::to_int(ip_.call({"winfo", "rooty", path_}));
        // Right and bottom lie one past the last pixel: with left 100 and width 200, x = 299 is
        // inside and x = 300 outside.
        r.right = r.left + tk::to_int(ip_.call({"winfo", "width", path_}));
        r.bottom = r.top + tk::to_int(ip_.call({"winfo", "height", path_}));
    } catch (const tk::TclError&) {
        return false;
    }
    if (!outside_rect(x_root, y_root, r)) return false;
    close();
    return true;
}

void PlanContextMenu::focus_rule() {
    if (model_.closed()) return;
    std::string focused;
    quietly([&] { focused = ip_.call({"focus"}); });
    // A failed query leaves the name empty as well, and so closes the menu too.
    if (focused.empty()) close(false);
}

void PlanContextMenu::show(int x, int y) {
    if (model_.closed()) return;
    // Lets Tk finish the pending layout; before that the requested size does not yet reflect the
    // packed rows.
    ip_.call({"update", "idletasks"});
    const int width = tk::to_int(ip_.call({"winfo", "reqwidth", path_}));
    const int height = tk::to_int(ip_.call({"winfo", "reqheight", path_}));
    ScreenRect area;
    if (auto monitor = platform::monitor_work_area(x, y)) {
        area = *monitor;
    } else {
        area.left = tk::to_int(ip_.call({"winfo", "vrootx", path_}));
        area.top = tk::to_int(ip_.call({"winfo", "vrooty", path_}));
        area.right = area.left + tk::to_int(ip_.call({"winfo", "vrootwidth", path_}));
        area.bottom = area.top + tk::to_int(ip_.call({"winfo", "vrootheight", path_}));
    }
    const auto [px, py] = place_menu(x, y, width, height, area);
    const int sw = tk::to_int(ip_.call({"winfo", "screenwidth", path_}));
    const int sh = tk::to_int(ip_.call({"winfo", "screenheight", path_}));
    ip_.call({"wm", "geometry", path_, menu_geometry(px, py, width, height, sw, sh)});
    ip_.call({"wm", "deiconify", path_});
    ip_.call({"raise", path_});
    // A window with overrideredirect gets no focus from the window manager, and without focus the
    // menu's keys would not arrive.
    quietly([&] { ip_.call({"focus", "-force", path_}); });
    try {
        ip_.call({"grab", "set", path_});
    } catch (const tk::TclError&) {
        // not viewable yet: grab as soon as it is mapped
        if (!grab_on_map_) {
            // Keeps repeated calls of show() from adding the handler again.
            grab_on_map_ = true;
            // The "+" appends to the <Map> binding; without it the line that ActivityShortcut put
            // there would be lost.
            ip_.call({"bind", path_, "<Map>", "+" + cmd([this](const tk::Args&) {
                                                  if (model_.closed()) return;
                                                  quietly([&] { ip_.call({"grab", "set", path_}); });
                                              })});
        }
    }
}

}  // namespace kelvio::app
