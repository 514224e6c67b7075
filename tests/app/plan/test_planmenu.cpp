// The plan context menu's rules without a display: entries per record,
// titles, highlight movement, invoking, placement; the shortcut key tests;
// the plan artwork sizes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/plan/planicons.hpp"
#include "app/plan/planmenu.hpp"
#include "app/plan/shortcuts.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/doc.hpp"

using namespace kelvio;
using namespace kelvio::app;

namespace {

// Joins the keys of the enabled entries with single spaces, in menu order, so one string
// comparison checks both which entries are enabled and how they are ordered. No enabled entry
// gives an empty string.
std::string enabled_keys(const std::vector<PlanAction>& actions) {
    std::string out;
    for (const auto& a : actions)
        if (a.enabled) out += (out.empty() ? "" : " ") + a.key;
    return out;
}

}  // namespace

TEST(PlanMenu, EntriesAndTitlesPerRecord) {
    Document doc = Document::new_();
    BarRec& bar = doc.add_bar();
    CutRec& cut = doc.add_cut(bar);
    WorkRec& top = doc.add_work(cut, "D", 1);
    // Differs from top just in its number, 7 instead of 1, and that alone takes "opposite" out of
    // its enabled entries in the table below.
    WorkRec& free = doc.add_work(cut, "D", 7);
    WorkRec& m = doc.add_work(cut, "C", 2);
    // Setting MACRO_INSTANCE is what makes macro_tree produce a group for this work. The work was
    // added last, so back() on the next line picks that group.
    doc.set(m, MACRO_INSTANCE, "i");
    PlanItem group(macro_tree(cut).back().group);

    // clip is passed on as the second argument of plan_actions and decides "paste" together with
    // the record: the job row gains it with a filled clipboard, the cut has it as well.
    struct Case {
        PlanItem rec;
        bool clip;
        std::string title;
        std::string enabled;
    } cases[] = {
        {doc.job.job.get(), false, "İş planı", ""},
        {doc.job.job.get(), true, "İş planı", "paste"},
        {&bar, false, "Profil", "copy delete active"},
        {&cut, true, "Kesim", "copy paste delete active"},
        {&top, false, "İşlem", "copy delete mirror_x mirror_y opposite active"},
        {&free, false, "İşlem", "copy delete mirror_x mirror_y active"},
        {group, false, "Makro", "copy delete active"},
    };
    // Empty commands are passed on purpose: which entries are enabled follows from the record and
    // the clipboard, not from which callbacks are set.
    for (const auto& c : cases) {
        const auto actions = plan_actions(c.rec, c.clip, {});
        EXPECT_EQ(plan_menu_title(c.rec), c.title);
        EXPECT_EQ(enabled_keys(actions), c.enabled) << c.title;
    }

    // Disabled entries stay in the list, so "paste" keeps index 1 here although the clipboard is
    // empty. The fixed indices used below rely on that.
    const auto actions = plan_actions(&top, false, {});
    std::vector<std::string> keys, labels, hints;
    std::string separators;
    for (const auto& a : actions) {
        keys.push_back(a.key);
        labels.push_back(a.label);
        hints.push_back(a.shortcut);
        // One character per entry, so the expected "...|..|" puts the separator flag on index 3
        // (mirror_x) and index 6 (active).
        separators += a.separator ? '|' : '.';
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"copy", "paste", "delete", "mirror_x", "mirror_y", "opposite", "active"}));
    EXPECT_EQ(labels, (std::vector<std::string>{"Kopyala", "Yapıştır", "Sil", "X ekseninde aynala",
                                                "Y ekseninde aynala", "Karşı yüze kopyala",
                                                "Etkinleştir / devre dışı bırak"}));
    EXPECT_EQ(hints, (std::vector<std::string>{"Ctrl+C", "Ctrl+V", "Delete", "", "", "", "Ctrl+Tab"}));
    EXPECT_EQ(separators, "...|..|");
    EXPECT_EQ(entry_label_colour(actions[2]), theme::plan_menu::DELETE_TEXT);
    // The disabled colour wins for an entry that cannot be used; delete, at index 2, is enabled
    // and so shows its own colour.
    EXPECT_EQ(entry_label_colour(actions[1]), theme::plan_menu::DISABLED_TEXT);  // paste, disabled
    EXPECT_EQ(entry_label_colour(actions[0]), theme::C["text"]);
    EXPECT_EQ(entry_highlight_colour(actions[2]), theme::plan_menu::DELETE_HIGHLIGHT);
    EXPECT_EQ(entry_highlight_colour(actions[0]), theme::plan_menu::HIGHLIGHT);
}

TEST(PlanMenu, CommandsReachTheMainWindow) {
    Document doc = Document::new_();
    WorkRec& w = doc.add_work(doc.add_cut(doc.add_bar()), "D", 1);
    std::vector<std::string> calls;
    PlanCommands c;
    c.copy_selected = [&] { calls.push_back("copy"); };
    c.paste_selected = [&] { calls.push_back("paste"); };
    c.delete_ = [&] { calls.push_back("delete"); };
    // Both mirror entries share this one callback and differ in the axis they hand over, "X" or
    // "Y".
    c.mirror_work = [&](const std::string& axis) { calls.push_back("mirror " + axis); };
    c.push_work_to_opposite_face = [&] { calls.push_back("opposite"); };
    c.toggle_selected_active = [&] { calls.push_back("active"); };
    // A work with number 1 and a filled clipboard enables the whole menu. The commands run
    // straight from the entries, without a PlanMenuModel, so the recorded order is the menu order.
    for (const auto& a : plan_actions(&w, true, c)) a.command();
    EXPECT_EQ(calls, (std::vector<std::string>{"copy", "paste", "delete", "mirror X", "mirror Y", "opposite", "active"}));
    // Missing commands do nothing.
    for (const auto& a : plan_actions(&w, true, {})) a.command();
}

TEST(PlanMenu, HighlightMovesAmongEnabledEntries) {
    Document doc = Document::new_();
    BarRec& bar = doc.add_bar();
    // copy(0) delete(2) active(6) are enabled on a bar.
    PlanMenuModel m(plan_actions(&bar, false, {}));
    // A new menu starts with no highlight, which is a state of its own and not index 0.
    EXPECT_FALSE(m.active());
    {
        // Needs its own model, since moving m would use up the unhighlighted start that is tested
        // next. Moving up from no highlight lands on the last enabled entry.
        PlanMenuModel up(plan_actions(&bar, false, {}));
        up.move(-1);
        EXPECT_EQ(up.active(), 6u);  // "Etkinleştir / devre dışı bırak"
    }
    m.move(1);
    EXPECT_EQ(m.active(), 0u);  // "Kopyala"
    // Steps over the disabled paste at index 1; the next move steps over 3, 4 and 5 in the same
    // way.
    m.move(1);
    EXPECT_EQ(m.active(), 2u);
    m.move(1);
    EXPECT_EQ(m.active(), 6u);
    m.move(1);
    EXPECT_EQ(m.active(), 0u);  // wraps
    m.move(-1);
    EXPECT_EQ(m.active(), 6u);
    // edge jumps to the first enabled entry for false and to the last one for true, wherever the
    // highlight was.
    m.edge(false);
    EXPECT_EQ(m.active(), 0u);
    m.edge(true);
    EXPECT_EQ(m.active(), 6u);

    // Disabled entries cannot be highlighted or invoked.
    EXPECT_FALSE(m.highlight(1));
    EXPECT_EQ(m.active(), 6u);
    // An index past the seven entries is refused like a disabled one, and the refusal at index 1
    // above left the highlight at 6.
    EXPECT_FALSE(m.highlight(99));
    EXPECT_FALSE(m.can_invoke(1));
    // No index is a valid argument, so the result of active() can be passed on even when nothing
    // is highlighted.
    EXPECT_FALSE(m.can_invoke(std::nullopt));
    EXPECT_TRUE(m.can_invoke(2));
    EXPECT_EQ(m.index_of("active"), 6u);
    EXPECT_FALSE(m.index_of("nothing"));

    // Closing acts once; a closed menu takes nothing.
    EXPECT_TRUE(m.mark_closed());
    EXPECT_FALSE(m.mark_closed());
    // Entry 0 is enabled, so this refusal comes from the closed state alone.
    EXPECT_FALSE(m.highlight(0));
    EXPECT_FALSE(m.can_invoke(0));

    // The job row with an empty clipboard has nothing to move to.
    PlanMenuModel none(plan_actions(doc.job.job.get(), false, {}));
    // With no enabled entry the search has to end and report false instead of wrapping round
    // forever.
    EXPECT_FALSE(none.move(1));
    EXPECT_FALSE(none.edge(true));
    EXPECT_FALSE(none.active());
}

TEST(PlanMenu, PlacementInsideTheWorkArea) {
    // Rectangles are left, top, right, bottom, not width and height: the second monitor below
    // spans x from -1920 to 0.
    const ScreenRect area{0, 0, 1920, 1040};
    struct Case {
        int x, y;
        ScreenRect area;
        int want_x, want_y;
    } cases[] = {
        {100, 200, area, 100, 200},
        {1900, 1030, area, 1920 - 240 - 8, 1040 - 300 - 8},  // near the corner: 8 px inside
        {-50, -20, area, 0, 0},
        {-1500, 100, {-1920, 0, 0, 1080}, -1500, 100},  // a monitor left of the primary one
        {-100, 100, {-1920, 0, 0, 1080}, -248, 100},
    };
    for (const auto& c : cases) {
        // The menu is 240 by 300. At x = -100 it would end at 140, past the right edge 0, so it
        // moves to 0 - 240 - 8 = -248. The left and top edges get no 8 px gap: -50 becomes 0.
        auto [x, y] = place_menu(c.x, c.y, 240, 300, c.area);
        EXPECT_EQ(x, c.want_x) << c.x;
        EXPECT_EQ(y, c.want_y) << c.y;
    }
    EXPECT_EQ(menu_geometry(100, 200, 240, 300, 1920, 1080), "240x300+100+200");
    // A negative position is written as the distance from the opposite screen edge: 1920 - 240 +
    // 1500 = 3180. Each axis is converted by itself, so the next case keeps +10 and gives 1080 -
    // 300 + 400 = 1180 for y.
    EXPECT_EQ(menu_geometry(-1500, 100, 240, 300, 1920, 1080), "240x300-3180+100");
    EXPECT_EQ(menu_geometry(10, -400, 240, 300, 1920, 1080), "240x300+10-1180");

    const ScreenRect menu{100, 100, 340, 400};
    EXPECT_FALSE(outside_rect(100, 100, menu));  // left and top edges are inside
    EXPECT_FALSE(outside_rect(339, 399, menu));
    EXPECT_TRUE(outside_rect(340, 200, menu));   // right and bottom edges are outside
    EXPECT_TRUE(outside_rect(200, 400, menu));
    EXPECT_TRUE(outside_rect(99, 200, menu));
}

TEST(Shortcuts, ControlTabAndControlM) {
    // A key press is keysym name, key number and modifier bits. In the bits 0x4 is Ctrl, 0x1 Shift
    // and 0x8 Alt; lock bits must not get in the way, while Shift or Alt turn the press into a
    // different shortcut.
    struct Case {
        KeyPress key;
        bool tab;
        bool m;
    } cases[] = {
        {{"Tab", 23, 0x4}, true, false},
        {{"ISO_Left_Tab", 23, 0x4}, true, false},
        {{"KP_Tab", 0, 0x4}, true, false},
        {{"", 0xFF09, 0x4}, true, false},
        {{"Tab", 23, 0x4 | 0x2 | 0x10}, true, false},  // Caps Lock, Mod2
        {{"Tab", 23, 0}, false, false},                // no Ctrl (no key state here)
        {{"ISO_Left_Tab", 23, 0x4 | 0x1}, false, false},  // Ctrl+Shift+Tab
        {{"Tab", 23, 0x4 | 0x8}, false, false},           // Ctrl+Alt+Tab
        {{"Tab", 23, 0x4 | 0x20000}, false, false},
        {{"m", 58, 0x4}, false, true},
        {{"M", 58, 0x4 | 0x2}, false, true},
        {{"M", 58, 0x4 | 0x1}, false, false},  // Ctrl+Shift+M
        {{"m", 58, 0}, false, false},
        {{"n", 57, 0x4}, false, false},
        {{"Return", 36, 0x4}, false, false},  // not with the M key up
    };
    // Each press goes through both tests, so a row also proves that the other shortcut does not
    // fire.
    for (const auto& c : cases) {
        EXPECT_EQ(is_control_tab(c.key), c.tab) << c.key.keysym << " " << c.key.state;
        EXPECT_EQ(is_control_m(c.key), c.m) << c.key.keysym << " " << c.key.state;
    }
#ifndef _WIN32
    // X key code 9 is Escape, not Tab.
    EXPECT_FALSE(is_control_tab({"Escape", 9, 0x4}));
    // Off Windows these live key queries report false, which leaves the state of the event to
    // decide.
    EXPECT_FALSE(control_down());
    EXPECT_FALSE(_windows_key_down(VK_CONTROL_KEY));
#endif
}

TEST(PlanIcons, SizesFoldersAndScreenDensity) {
    for (std::size_t k = 0; k < planicons::BASE_SIZES.size(); ++k) {
        const int base = planicons::BASE_SIZES[k];
        // Adding 0.5 before the cast rounds to the nearest whole pixel: 16 * 1.2 = 19.2 gives 19,
        // and 64 * 1.2 = 76.8 gives 77.
        const int scaled = static_cast<int>(base * 1.2 + 0.5);
        EXPECT_NE(std::find(planicons::SIZES.begin(), planicons::SIZES.end(), scaled), planicons::SIZES.end()) << base;
        EXPECT_NE(std::find(planicons::SIZES.begin(), planicons::SIZES.end(), base), planicons::SIZES.end());
    }
    const std::filesystem::path root = "/r";
    // The normal set lies directly in the size folder, the other two in a subfolder of it.
    EXPECT_EQ(planicons::icon_folder(19, planicons::IconSet::Normal, root), "/r/assets/plan-icons/19");
    EXPECT_EQ(planicons::icon_folder(77, planicons::IconSet::Inactive, root), "/r/assets/plan-icons/77/inactive");
    EXPECT_EQ(planicons::icon_folder(24, planicons::IconSet::Disabled, root), "/r/assets/plan-icons/24/disabled");
    for (int bad : {0, 18, 25, 100}) {
        try {
            planicons::icon_folder(bad, planicons::IconSet::Normal, root);
            // Reached only when nothing was thrown; without it a size that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << bad;
        } catch (const InvalidValue& e) {
            EXPECT_EQ(std::string(e.what()), "Unsupported plan icon size: " + std::to_string(bad));
        }
    }
    struct Case {
        double pixels, ppi;
        int want;
    } cases[] = {
        {24, 96, 24},  {24, 120, 28},  // 30 -> 28 or 32: the tie takes the smaller
        {24, 144, 32}, {24, 192, 48}, {16, 72, 16}, {64, 192, 64}, {22, 96, 20},
    };
    // The wanted size is pixels * ppi / 96, matched to the nearest candidate: 24 at 144 ppi is 36
    // and gives 32. 22 at 96 ppi lies midway between 20 and 24 and takes 20. 64 at 192 ppi asks
    // for 128 and stays at 64, so the enlarged size 77 is not a candidate.
    for (const auto& c : cases) EXPECT_EQ(planicons::display_size_for(c.pixels, c.ppi), c.want) << c.pixels << "@" << c.ppi;
}
