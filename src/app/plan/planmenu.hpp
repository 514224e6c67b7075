#pragma once
// The job plan's context menu: a compact borderless window of its own with a
// title and entries (picture, label, key hint) for copy, paste, delete, the
// mirrors, the copy to the opposite face and the activity toggle.
//
// The entries only call commands the main window owns (PlanCommands). This
// header holds the entry rules, the highlight movement and the placement,
// free of Tk (PlanMenuModel, place_menu); the Tk window, PlanContextMenu, is
// in planmenu_view.hpp.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/plan/jobplan.hpp"
#include "kelvio/platform/shell.hpp"

namespace kelvio::app {

// One menu entry.
struct PlanAction {
    std::string key;    // entry name = artwork name = key of MENU_KEYS
    std::string label;  // shown text
    std::function<void()> command;
    std::string shortcut;  // key hint at the right
    bool enabled = true;
    bool separator = false;  // a separator line stands before the entry
};

// The main window's plan commands that the entries run.
struct PlanCommands {
    std::function<void()> copy_selected;
    std::function<void()> paste_selected;
    std::function<void()> delete_;
    std::function<void(const std::string& axis)> mirror_work;  // "X" or "Y"
    std::function<void()> push_work_to_opposite_face;
    std::function<void()> toggle_selected_active;
};

// The entries for a clicked record, in menu order. `clipboard_full`: the plan
// clipboard holds something.
std::vector<PlanAction> plan_actions(const PlanItem& rec, bool clipboard_full, const PlanCommands& commands);
// "Makro", "İşlem", "Kesim", "Profil" or "İş planı".
std::string plan_menu_title(const PlanItem& rec);

// Entry key -> the key of the menu window that invokes it ("active" is
// taken by the menu's activity shortcut).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> MENU_KEYS{{
    {"copy", "<Control-c>"},
    {"paste", "<Control-v>"},
    {"delete", "<Delete>"},
    {"mirror_x", "<Control-Shift-X>"},
    {"mirror_y", "<Control-Shift-Y>"},
    {"opposite", "<Control-Shift-P>"},
}};

// Label colour of an entry ("Sil" has its own); `text` is the palette's text colour.
std::string entry_label_colour(const PlanAction& action);
// Background of a highlighted entry.
std::string entry_highlight_colour(const PlanAction& action);

// The menu's state: the entries, the highlighted one, closed or not.
class PlanMenuModel {
public:
    explicit PlanMenuModel(std::vector<PlanAction> actions) : actions_(std::move(actions)) {}

    const std::vector<PlanAction>& actions() const { return actions_; }
    std::optional<std::size_t> active() const { return active_; }
    bool closed() const { return closed_; }
    std::optional<std::size_t> index_of(std::string_view key) const;

    // Makes the entry the highlighted one; false (nothing changes) when the
    // menu is closed, the index is out of range or the entry disabled.
    bool highlight(std::size_t index);
    // One step up (-1) or down (+1) among the enabled entries, wrapping
    // around; without an enabled entry highlighted, down goes to the first
    // and up to the last. false when nothing could be highlighted.
    bool move(int step);
    // The last (or the first) enabled entry.
    bool edge(bool last);
    // Whether invoke may run this entry: an index, an open menu, an enabled entry.
    bool can_invoke(std::optional<std::size_t> index) const;
    // Marks the menu closed; true only for the first call.
    bool mark_closed();

private:
    std::vector<std::size_t> enabled() const;
    std::vector<PlanAction> actions_;
    std::optional<std::size_t> active_;
    bool closed_ = false;
};

using platform::ScreenRect;

// The top-left corner that keeps a width × height menu asked for at (x, y)
// inside the area: max(left, min(x, right - width - 8)), the same in y.
std::pair<int, int> place_menu(int x, int y, int width, int height, const ScreenRect& area);
// The Tk geometry of a window at (x, y): a negative coordinate is given in the
// right- or bottom-anchored form ("-" + screen size - position - size).
std::string menu_geometry(int x, int y, int width, int height, int screen_width, int screen_height);
// Whether the screen point lies outside the rectangle.
bool outside_rect(int x, int y, const ScreenRect& rect);

}  // namespace kelvio::app
