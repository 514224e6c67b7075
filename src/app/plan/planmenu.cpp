/*
 * Decides which context menu entries a clicked plan record gets, how the highlight moves among
 * them and where the menu goes on the screen. plan_actions builds the list that PlanMenuModel then
 * holds together with the highlighted index and the closed flag. Both move() and edge() end in
 * highlight(), so a closed menu or a disabled entry is refused in one place. place_menu picks the
 * corner, and menu_geometry turns it into text for Tk.
 */
#include "app/plan/planmenu.hpp"

#include <algorithm>

#include "app/shell/theme.hpp"

namespace kelvio::app {

// ---------------------------------------------------------------- entries

std::vector<PlanAction> plan_actions(const PlanItem& rec, bool clipboard_full, const PlanCommands& c) {
    const bool record = rec.group || rec.bar() || rec.cut() || rec.work();
    WorkRec* work = rec.work();
    bool opposite = false;
    if (work != nullptr) {
        const std::int64_t side = work->side();
        // A work on side 4, for example, still gets the entry for the opposite face, but disabled.
        opposite = side == 1 || side == 2 || side == 3 || side == 6;
    }
    // The command is copied into the wrapper, so an entry does not depend on `c` staying alive. An
    // unset command gives an entry that does nothing when run.
    auto run = [](const std::function<void()>& f) { return [f] { if (f) f(); }; };
    auto mirror = [&c](std::string axis) {
        return [f = c.mirror_work, axis] { if (f) f(axis); };
    };
    std::vector<PlanAction> out;
    out.push_back({"copy", "Kopyala", run(c.copy_selected), "Ctrl+C", record, false});
    out.push_back({"paste", "Yapıştır", run(c.paste_selected), "Ctrl+V", clipboard_full, false});
    out.push_back({"delete", "Sil", run(c.delete_), "Delete", record, false});
    out.push_back({"mirror_x", "X ekseninde aynala", mirror("X"), "", work != nullptr, true});
    out.push_back({"mirror_y", "Y ekseninde aynala", mirror("Y"), "", work != nullptr, false});
    out.push_back({"opposite", "Karşı yüze kopyala", run(c.push_work_to_opposite_face), "", opposite, false});
    out.push_back({"active", "Etkinleştir / devre dışı bırak", run(c.toggle_selected_active), "Ctrl+Tab", record,
                   true});
    return out;
}

std::string plan_menu_title(const PlanItem& rec) {
    // The order matters where several tests hold: a group wins, then a work, a cut and a bar.
    if (rec.group) return "Makro";
    if (rec.work()) return "İşlem";
    if (rec.cut()) return "Kesim";
    if (rec.bar()) return "Profil";
    return "İş planı";
}

std::string entry_label_colour(const PlanAction& a) {
    if (a.key == "delete") return a.enabled ? theme::plan_menu::DELETE_TEXT : theme::plan_menu::DELETE_DISABLED_TEXT;
    return a.enabled ? std::string(theme::C["text"]) : theme::plan_menu::DISABLED_TEXT;
}

std::string entry_highlight_colour(const PlanAction& a) {
    return a.key == "delete" ? theme::plan_menu::DELETE_HIGHLIGHT : theme::plan_menu::HIGHLIGHT;
}

// ---------------------------------------------------------------- model

std::optional<std::size_t> PlanMenuModel::index_of(std::string_view key) const {
    for (std::size_t k = 0; k < actions_.size(); ++k)
        if (actions_[k].key == key) return k;
    return std::nullopt;
}

std::vector<std::size_t> PlanMenuModel::enabled() const {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < actions_.size(); ++k)
        if (actions_[k].enabled) out.push_back(k);
    return out;
}

bool PlanMenuModel::highlight(std::size_t index) {
    if (closed_ || index >= actions_.size() || !actions_[index].enabled) return false;
    active_ = index;
    return true;
}

bool PlanMenuModel::move(int step) {
    const std::vector<std::size_t> on = enabled();
    if (on.empty()) return false;
    auto at = active_ ? std::find(on.begin(), on.end(), *active_) : on.end();
    if (at == on.end()) return highlight(step > 0 ? on.front() : on.back());
    const auto n = static_cast<long>(on.size());
    long pos = static_cast<long>(at - on.begin()) + (step > 0 ? 1 : -1);
    // Adding n lifts a negative remainder: with n = 3, up from position 0 gives -1 and then 2, the
    // last entry; down from 2 gives 3 and then 0.
    pos = ((pos % n) + n) % n;
    return highlight(on[static_cast<std::size_t>(pos)]);
}

bool PlanMenuModel::edge(bool last) {
    const std::vector<std::size_t> on = enabled();
    if (on.empty()) return false;
    return highlight(last ? on.back() : on.front());
}

bool PlanMenuModel::can_invoke(std::optional<std::size_t> index) const {
    return index && !closed_ && *index < actions_.size() && actions_[*index].enabled;
}

bool PlanMenuModel::mark_closed() {
    if (closed_) return false;
    closed_ = true;
    return true;
}

// ---------------------------------------------------------------- placement

std::pair<int, int> place_menu(int x, int y, int width, int height, const ScreenRect& area) {
    // With an area from 0 to 1920, a width of 240 and x = 1800, the left edge becomes 1672. The
    // outer max wins when the menu is too large for the area, so its top-left corner stays inside.
    return {std::max(area.left, std::min(x, area.right - width - 8)),
            std::max(area.top, std::min(y, area.bottom - height - 8))};
}

std::string menu_geometry(int x, int y, int width, int height, int screen_width, int screen_height) {
    std::string g = std::to_string(width) + "x" + std::to_string(height);
    // On a screen 1920 wide, x = -300 with width 200 gives "-2020": the right edge lies 2020
    // pixels left of the screen's right edge, at -100.
    g += x < 0 ? "-" + std::to_string(screen_width - x - width) : "+" + std::to_string(x);
    g += y < 0 ? "-" + std::to_string(screen_height - y - height) : "+" + std::to_string(y);
    return g;
}

bool outside_rect(int x, int y, const ScreenRect& r) {
    return x < r.left || x >= r.right || y < r.top || y >= r.bottom;
}

}  // namespace kelvio::app
