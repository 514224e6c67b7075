// The job plan panel, its context menu and the activity shortcut on real Tk.
// Bindings are run directly (never through the display's keyboard focus).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/plan/jobplan_view.hpp"
#include "app/plan/planmenu_view.hpp"
#include "app/plan/shortcuts.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/doc.hpp"
#include "support/gui.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::pump;
using kelvio::testing::wait_mapped;
using kelvio::testing::settle;
using kelvio::testing::pump_until;

namespace {

// Runs the script bound to `sequence` on `target` with the given %-fields
// replaced; returns the Tcl result code (0 ok, 3 break).
int run_bound(tk::Interp& ip, const std::string& target, const std::string& sequence,
              const std::vector<std::pair<std::string, std::string>>& fields = {}) {
    // Calling bind with a tag and a sequence but no script returns the script already bound. An
    // empty answer means nothing is bound, so the test is marked as failed here, yet it runs on
    // and the empty script then gives code 0.
    std::string script = ip.call({"bind", target, sequence});
    EXPECT_FALSE(script.empty()) << target << " " << sequence;
    for (const auto& [field, value] : fields) {
        // The search resumes behind the inserted value, so a value that itself contains the field
        // cannot make the loop run forever. Matching is by case: %x and %X are separate fields,
        // and a field the caller doesn't list stays in the script as literal text.
        for (std::size_t at = script.find(field); at != std::string::npos; at = script.find(field, at + value.size()))
            script.replace(at, field.size(), value);
    }
    // Going through a global variable spares the script any quoting: catch gets it as one value,
    // whatever braces or quotes it holds. A Tcl error inside it comes back as code 1 instead of
    // being thrown, so callers see it as a wrong number.
    ip.call({"set", "::kelvio_test_script", script});
    return std::stoi(ip.eval("catch $::kelvio_test_script"));
}

// For queries whose answer is one whole number, such as winfo width; std::stoi throws if the
// answer doesn't start with a number.
int num(tk::Interp& ip, std::initializer_list<std::string_view> words) { return std::stoi(ip.call(words)); }

// Holds a document and a panel whose hooks write what they were asked to do into `calls` and
// `current`, which the tests then compare. The hooks capture `this`, so an object must stay where
// it is once built. `panel` is declared last and therefore destroyed first, while the document and
// the records its hooks use still exist.
struct Plan {
    Document doc = Document::new_();
    PlanItem current;
    std::vector<std::string> calls;
    std::unique_ptr<JobPlanPanel> panel;

    // Tests call rebuild_tree themselves after this, and again after they change the document.
    // With `clipboard` left false the menu's paste entry is disabled, which the context menu test
    // relies on.
    void build(tk::Interp& ip, bool clipboard = false) {
        theme::apply(ip);
        JobPlanPanel::Hooks h;
        h.add_bar = [this] { calls.push_back("add_bar"); };
        h.add_cut = [this] { calls.push_back("add_cut"); };
        h.add_work = [this] { calls.push_back("add_work"); };
        // These two hooks form a pair: the panel asks for the current record through one and
        // reports a new one through the other, so `current` ends up holding what the panel
        // selected.
        h.plan.current = [this] { return current; };
        h.plan.select = [this](const PlanItem& r) { current = r; };
        h.menu.copy_selected = [this] { calls.push_back("copy"); };
        h.menu.delete_ = [this] { calls.push_back("delete"); };
        h.menu.mirror_work = [this](const std::string& axis) { calls.push_back("mirror " + axis); };
        h.menu.toggle_selected_active = [this] { calls.push_back("active"); };
        h.clipboard_full = [clipboard] { return clipboard; };
        panel = std::make_unique<JobPlanPanel>(ip, ".plan", doc, std::move(h));
        ip.call({"pack", ".plan", "-fill", "y", "-side", "left"});
        // The window is a little wider than the 350 pixels the panel is expected to take, and it
        // has to be shown because Tk gives a bounding box only for tree rows that are visible.
        ip.call({"wm", "geometry", ".", "380x760+0+0"});
        ip.call({"wm", "deiconify", "."});
    }
};

}  // namespace

TEST(JobPlanGui, PanelShowsTheJob) {
    KELVIO_NEED_TK(ip);
    Plan p;
    BarRec& bar = p.doc.add_bar("P60", 60, 80);
    CutRec& cut = p.doc.add_cut(bar);
    WorkRec& off = p.doc.add_work(cut, "D", 1);
    p.doc.set(off, "WDisable", "1");
    WorkRec& odd = p.doc.add_work(cut, "C", 1);
    // A work type without a picture of its own; its row is expected below to fall back to the
    // general "work" picture.
    p.doc.set(odd, "WType", "XY");
    p.build(ip);
    JobPlanPanel& panel = *p.panel;
    panel.rebuild_tree();
    settle(ip);

    // Both sets are looked up by the same keys, "D" for instance, so a disabled row finds its
    // inactive picture under its own type. Hence the equal sizes.
    EXPECT_EQ(panel.icons.size(), 19u);
    EXPECT_EQ(panel.inactive_icons.size(), 19u);
    EXPECT_EQ(panel.icons.at("job").width(), panel.metrics.icon_size);
    EXPECT_EQ(ip.call({"ttk::style", "configure", "Plan.Treeview", "-rowheight"}),
              std::to_string(panel.metrics.row_height));
    EXPECT_EQ(ip.call({panel.tree, "cget", "-selectmode"}), "extended");
    // The counters are texts, so this joins them and doesn't add: one bar, one cut and two works
    // read "1" + "1" + "2" = "112".
    EXPECT_EQ(panel.counts[0]->get() + panel.counts[1]->get() + panel.counts[2]->get(), "112");

    const JobPlan& plan = panel.plan();
    const std::string row = plan.row_of(&off);
    EXPECT_EQ(ip.call({panel.tree, "item", row, "-text"}), "KAPALI · Delik · Üst · X 100 · Y 30 · Ø 8");
    EXPECT_EQ(ip.call({panel.tree, "item", row, "-image"}), panel.inactive_icons.at("D").name());
    EXPECT_EQ(ip.call({panel.tree, "item", row, "-tags"}), "work off");
    EXPECT_EQ(ip.call({panel.tree, "item", plan.row_of(&odd), "-image"}), panel.icons.at("work").name());
    EXPECT_EQ(panel.icon_for(&bar), panel.icons.at("bar").name());
    EXPECT_EQ(ip.call({panel.tree, "item", plan.row_of(p.doc.job.job.get()), "-text"}), "İŞ · YENI_IS");

    // Selection from the tree: the selection event runs the handler.
    ip.call({panel.tree, "selection", "set", plan.row_of(&cut) + " " + row});
    // Two rows are selected, the cut and the disabled work. The focus row settles which of them
    // becomes the current record, while the title counts both.
    ip.call({panel.tree, "focus", row});
    run_bound(ip, panel.tree, "<<TreeviewSelect>>");
    EXPECT_EQ(p.current, PlanItem(&off));
    EXPECT_EQ(i18n::plain(panel.selection_title->get()), "2 ÖĞE SEÇİLİ");
    EXPECT_EQ(panel.selection_text->get(), row_text(&off));
    // Ctrl+A selects bars, cuts and works and ends the key's handling.
    EXPECT_EQ(run_bound(ip, panel.tree, "<Control-a>"), 3);
    // The tree has five rows here: the job, a bar, a cut and two works. Four selected means that
    // the job row stays out.
    EXPECT_EQ(ip.split_list(ip.call({panel.tree, "selection"})).size(), 4u);

    // The buttons: add commands, collapse and expand.
    for (const char* b : {".plan.add.bar", ".plan.add.cut", ".plan.add.work"}) ip.call({b, "invoke"});
    EXPECT_EQ(p.calls, (std::vector<std::string>{"add_bar", "add_cut", "add_work"}));
    EXPECT_EQ(ip.call({".plan.add.work", "cget", "-background"}), theme::plan::PRIMARY_BG);
    ip.call({".plan.nav.collapse", "invoke"});
    EXPECT_EQ(ip.call({panel.tree, "item", plan.row_of(&bar), "-open"}), "0");
    ip.call({".plan.nav.expand", "invoke"});
    EXPECT_EQ(ip.call({panel.tree, "item", plan.row_of(&bar), "-open"}), "1");
    // The width is meaningful only after pending layout work is done.
    settle(ip);
    EXPECT_EQ(num(ip, {"winfo", "width", ".plan"}), 350);
    // Keeps the finished panel on screen for the given time so that a picture can be taken;
    // without the variable the test goes straight on.
    if (const char* shot = std::getenv("KELVIO_SCREENSHOT_PAUSE_MS")) pump(ip, std::atoi(shot));
    // Destroying the object has to take its Tk widgets along, otherwise a later panel could not
    // use the same path.
    p.panel.reset();
    EXPECT_FALSE(ip.exists(".plan"));
}

// Follows one row's text through the three ways it can change: inserted by a rebuild, renewed by
// refresh_labels, and translated again by i18n::refresh. Expected texts are built from
// compact_row_text, which gives the untranslated source.
TEST(JobPlanGui, RelabelledRowsFollowTheLanguage) {
    KELVIO_NEED_TK(ip);
    i18n::install();
    Plan p;
    BarRec& bar = p.doc.add_bar("P60", 60, 80);
    WorkRec& w = p.doc.add_work(p.doc.add_cut(bar), "D", 2);
    p.build(ip);
    i18n::set_language("English");
    p.panel->rebuild_tree();
    const std::string row = p.panel->plan().row_of(&w);
    const std::string before = compact_row_text(&w);
    EXPECT_EQ(ip.call({p.panel->tree, "item", row, "-text"}), i18n::tr(before));

    p.doc.set(w, "WX1", "250");
    // Renews the labels in place: the row id taken before the edit is still used afterwards, so
    // the tree must not be given new rows here.
    p.panel->refresh_labels();
    const std::string after = compact_row_text(&w);
    EXPECT_EQ(ip.call({p.panel->tree, "item", row, "-text"}), i18n::tr(after));
    EXPECT_NE(i18n::tr(after), after);  // it was translated
    // A change of language translates the current text, not the inserted one.
    i18n::set_language("Türkçe");
    // Turkish is the source language, so the row must show `after` unchanged. Had the text from
    // the insertion been remembered instead, the old X value would return.
    i18n::refresh(ip);
    EXPECT_EQ(ip.call({p.panel->tree, "item", row, "-text"}), after);
}

// Each counter's caption reads with the number above it, in the language's
// plural forms, also after a change of language and of the count.
TEST(JobPlanGui, CounterCaptionsTakeTheFormOfTheirNumber) {
    KELVIO_NEED_TK(ip);
    i18n::install();
    Plan p;
    // Three bars with twelve cuts each make 36 cuts, and one work is added below. In Russian 3, 36
    // and 1 call for three different noun forms, so one language covers them all.
    for (int b = 0; b < 3; ++b) {
        BarRec& bar = p.doc.add_bar("P60", 60, 80);
        for (int c = 0; c < 12; ++c) p.doc.add_cut(bar);
    }
    CutRec& first = *p.doc.job.bars.front()->cuts.front();
    p.doc.add_work(first, "D", 1);
    // The language is shared by the whole process, so it is put back by a destructor, which runs
    // however the test is left.
    struct Reset {
        ~Reset() { i18n::set_language("Türkçe"); }
    } reset;
    i18n::set_language("Русский");
    p.build(ip);
    p.panel->rebuild_tree();
    settle(ip);
    // Reads each label's -textvariable to get a variable name and then that variable's value, so
    // the check covers what the labels are really tied to. Each entry is the number, a space and
    // the caption, as in "3 BARS".
    auto shown = [&] {
        std::vector<std::string> out;
        for (int k = 0; k < 3; ++k) {
            const std::string card = ".plan.counts.c" + std::to_string(k);
            out.push_back(ip.call({"set", ip.call({card + ".n", "cget", "-textvariable"})}) + " " +
                          ip.call({"set", ip.call({card + ".cap", "cget", "-textvariable"})}));
        }
        return out;
    };
    EXPECT_EQ(shown(), (std::vector<std::string>{"3 ПРУТКА", "36 ОТРЕЗКОВ", "1 ОПЕРАЦИЯ"}));
    i18n::set_language("English");
    i18n::refresh(ip);
    EXPECT_EQ(shown(), (std::vector<std::string>{"3 BARS", "36 CUTS", "1 OPERATION"}));
    p.doc.add_work(first, "D", 2);
    // Going from one work to two must also switch the caption from singular to plural, with no
    // language refresh in between.
    p.panel->rebuild_tree();
    EXPECT_EQ(shown().back(), "2 OPERATIONS");
    i18n::set_language("Türkçe");
    i18n::refresh(ip);
    // Turkish keeps the noun singular after a number, so the captions are the same for 3, 36 and 2
    // as they would be for 1.
    EXPECT_EQ(shown(), (std::vector<std::string>{"3 BAR", "36 KESİM", "2 İŞLEM"}));
}

TEST(JobPlanGui, ContextMenuOnARow) {
    KELVIO_NEED_TK(ip);
    Plan p;
    BarRec& bar = p.doc.add_bar("P60", 60, 80);
    CutRec& cut = p.doc.add_cut(bar);
    WorkRec& w = p.doc.add_work(cut, "D", 1);
    p.build(ip);
    JobPlanPanel& panel = *p.panel;
    panel.rebuild_tree();
    settle(ip);

    // Right-clicks a record's row by running the binding with made-up coordinates and returns its
    // result code, where 3 means that the event was consumed.
    auto click = [&](const PlanItem& rec) {
        const std::string row = panel.plan().row_of(rec);
        // Tk returns an empty box for a row that is scrolled away or inside a closed parent. `see`
        // opens the parents and scrolls, and the idle update lets that take effect before the box
        // is read.
        ip.call({panel.tree, "see", row});
        ip.call({"update", "idletasks"});
        std::vector<std::string> box = ip.split_list(ip.call({panel.tree, "bbox", row}));
        EXPECT_EQ(box.size(), 4u);
        // A few pixels inside the row's top left corner. The lower-case fields are relative to the
        // tree and find the row; the upper-case ones are screen coordinates for the menu.
        const std::string x = std::to_string(std::stoi(box[0]) + 5), y = std::to_string(std::stoi(box[1]) + 3);
        return run_bound(ip, panel.tree, "<Button-3>", {{"%x", x}, {"%y", y}, {"%X", "200"}, {"%Y", "150"}});
    };

    // A row outside the selection becomes the only selected one.
    ip.call({panel.tree, "selection", "set", panel.plan().row_of(&bar)});
    EXPECT_EQ(click(&w), 3);
    PlanContextMenu* menu = panel.menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ip.call({panel.tree, "selection"}), panel.plan().row_of(&w));
    EXPECT_EQ(p.current, PlanItem(&w));
    EXPECT_EQ(menu->title(), "İşlem");
    EXPECT_EQ(ip.call({menu->path() + ".in.title", "cget", "-text"}), "İşlem");
    // An assertion that stops the test, because the entries are read by index from here on.
    ASSERT_EQ(menu->rows().size(), 7u);
    EXPECT_EQ(ip.call({"wm", "overrideredirect", menu->path()}), "1");
    EXPECT_EQ(menu->icons.size(), 19u);
    EXPECT_EQ(menu->disabled_icons.size(), 19u);
    EXPECT_EQ(menu->icons.at("copy").width(), menu->icon_size);
    // "Yapıştır" is disabled: its picture, colour and cursor say so, and it cannot be highlighted.
    const auto& paste = menu->rows()[1];
    EXPECT_EQ(ip.call({paste.icon, "cget", "-image"}), menu->disabled_icons.at("paste").name());
    EXPECT_EQ(ip.call({paste.label, "cget", "-foreground"}), theme::plan_menu::DISABLED_TEXT);
    EXPECT_EQ(ip.call({paste.row, "cget", "-cursor"}), "arrow");
    run_bound(ip, paste.label, "<Enter>");
    EXPECT_FALSE(menu->active());
    // Here the pointer enters the hint, above it was the label: each part of an entry has its own
    // binding and must act for the whole entry.
    run_bound(ip, menu->rows()[2].hint, "<Enter>");
    EXPECT_EQ(menu->active(), 2u);
    EXPECT_EQ(ip.call({menu->rows()[2].label, "cget", "-background"}), theme::plan_menu::DELETE_HIGHLIGHT);
    // Moves the highlight from entry 2 to entry 3. The old row must get its normal background
    // back, and the new one has the ordinary highlight, not the one kept for delete.
    EXPECT_EQ(run_bound(ip, menu->path(), "<Down>"), 3);
    EXPECT_EQ(menu->active(), 3u);
    EXPECT_EQ(ip.call({menu->rows()[3].row, "cget", "-background"}), theme::plan_menu::HIGHLIGHT);
    EXPECT_EQ(ip.call({menu->rows()[2].row, "cget", "-background"}), theme::plan_menu::ROW_BG);
    // Releasing button 1 on a disabled entry does nothing; on an enabled one it closes, then runs.
    run_bound(ip, paste.icon, "<ButtonRelease-1>");
    EXPECT_TRUE(ip.exists(menu->path()));
    // Copied beforehand, since the path is needed after the click has closed the menu.
    const std::string path = menu->path();
    run_bound(ip, menu->rows()[0].label, "<ButtonRelease-1>");
    EXPECT_FALSE(ip.exists(path));
    EXPECT_EQ(p.calls.back(), "copy");
    EXPECT_EQ(panel.menu(), nullptr);

    // Keys of the menu: the shortcut table and Return on the highlighted entry.
    click(&w);
    EXPECT_EQ(run_bound(ip, panel.menu()->path(), "<Control-Shift-X>"), 3);
    EXPECT_EQ(p.calls.back(), "mirror X");
    click(&w);
    // End highlights the last entry, which Return then runs; the recorded "active" shows which
    // entry that is.
    run_bound(ip, panel.menu()->path(), "<End>");
    run_bound(ip, panel.menu()->path(), "<Return>");
    EXPECT_EQ(p.calls.back(), "active");
    // The menu's own activity shortcut runs the "active" entry on Ctrl+Tab.
    click(&bar);
    EXPECT_EQ(panel.menu()->title(), "Profil");
    // The first bind tag is handled before the others, so the shortcut sits there to get the key
    // ahead of the menu's own bindings.
    const std::string tag = ip.split_list(ip.call({"bindtags", panel.menu()->path()}))[0];
    // Emptied so that the comparison below also proves that the entry ran exactly once.
    p.calls.clear();
    EXPECT_EQ(run_bound(ip, tag, "<Control-Tab>", {{"%K", "Tab"}, {"%k", "23"}, {"%s", "4"}}), 3);
    EXPECT_EQ(p.calls, (std::vector<std::string>{"active"}));
    EXPECT_EQ(panel.menu(), nullptr);

    // Escape closes; a right click while open closes the old menu first.
    click(&w);
    PlanContextMenu* first = panel.menu();
    click(&cut);
    EXPECT_TRUE(first->closed());
    EXPECT_EQ(panel.menu()->title(), "Kesim");
    run_bound(ip, panel.menu()->path(), "<Escape>");
    EXPECT_EQ(panel.menu(), nullptr);

    // A click outside the menu's rectangle closes it; one inside does not.
    click(&w);
    // The window's position on the screen can be relied on only once it is mapped, and the next
    // lines build pointer coordinates from it.
    pump_until(ip, [&] { return panel.menu() != nullptr && ip.call({"winfo", "ismapped", panel.menu()->path()}) == "1"; });
    menu = panel.menu();
    const int rx = num(ip, {"winfo", "rootx", menu->path()});
    const int ry = num(ip, {"winfo", "rooty", menu->path()});
    // Three pixels inside the corner. Code 0 lets the press go on to further bindings, whereas the
    // release outside, at screen point 1,1, is consumed with code 3.
    EXPECT_EQ(run_bound(ip, menu->path(), "<ButtonPress>",
                        {{"%X", std::to_string(rx + 3)}, {"%Y", std::to_string(ry + 3)}}),
              0);
    EXPECT_FALSE(menu->closed());
    EXPECT_EQ(run_bound(ip, menu->path(), "<ButtonRelease-3>", {{"%X", "1"}, {"%Y", "1"}}), 3);
    EXPECT_TRUE(menu->closed());
}

TEST(JobPlanGui, MenuNearTheScreenCornerStaysInside) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    Document doc = Document::new_();
    WorkRec& w = doc.add_work(doc.add_cut(doc.add_bar()), "D", 1);
    // Built without a panel and with empty hooks, since only its placing and closing matter here.
    PlanContextMenu menu(ip, ".", "İşlem", plan_actions(&w, false, {}));
    const int sw = num(ip, {"winfo", "screenwidth", "."});
    const int sh = num(ip, {"winfo", "screenheight", "."});
    // Three pixels from the corner there is no room for the menu, so it must move back and keep a
    // margin of 8. On a screen 1920 wide, a menu of width 200 lands at 1920 - 200 - 8 = 1712.
    menu.show(sw - 3, sh - 3);
    wait_mapped(ip, menu.path());
    settle(ip);
    const int width = num(ip, {"winfo", "reqwidth", menu.path()});
    const int height = num(ip, {"winfo", "reqheight", menu.path()});
    EXPECT_EQ(num(ip, {"winfo", "rootx", menu.path()}), sw - width - 8);
    EXPECT_EQ(num(ip, {"winfo", "rooty", menu.path()}), sh - height - 8);
    menu.close(false);
    EXPECT_TRUE(menu.closed());
    EXPECT_FALSE(ip.exists(menu.path()));
    // Repeated closing and running an entry of a closed menu must both pass quietly, although the
    // window no longer exists.
    menu.close();  // only the first call acts
    menu.invoke(0);
}

TEST(JobPlanGui, ActivityShortcutGoesAheadOfWidgets) {
    KELVIO_NEED_TK(ip);
    // Counted by the two callbacks, which hold references; the shortcut is declared later and so
    // goes first.
    int toggles = 0, macros = 0;
    ip.call({"toplevel", ".w"});
    ip.call({"entry", ".w.e"});
    ip.call({"pack", ".w.e"});
    ip.call({"toplevel", ".w.dialog"});
    ip.call({"entry", ".w.dialog.e"});
    auto shortcut = std::make_unique<ActivityShortcut>(ip, ".w", [&] { ++toggles; }, [&] { ++macros; });
    // A copy, because the tag is still needed to look for leftover bindings after the shortcut is
    // destroyed.
    const std::string tag = shortcut->tag();
    // rfind with position 0 is a prefix test: it gives 0 when the tag starts with this text. What
    // follows the prefix is left open.
    EXPECT_EQ(tag.rfind("KelvioActivityShortcut", 0), 0u);
    EXPECT_EQ(ip.split_list(ip.call({"bindtags", ".w.e"}))[0], tag);
    EXPECT_EQ(ip.split_list(ip.call({"bindtags", ".w"}))[0], tag);
    // A dialog window is its own top level: not covered, so Ctrl+M there does nothing.
    EXPECT_NE(ip.split_list(ip.call({"bindtags", ".w.dialog.e"}))[0], tag);

    // A widget made later is covered once it is mapped.
    ip.call({"frame", ".w.f"});
    ip.call({"entry", ".w.f.late"});
    ip.call({"pack", ".w.f.late"});
    ip.call({"pack", ".w.f"});
    // Tagging happens when the Map event arrives, so events are run until the tag shows up. The
    // check after it reports the failure if it never does.
    pump_until(ip, [&] { return ip.split_list(ip.call({"bindtags", ".w.f.late"}))[0] == tag; });
    EXPECT_EQ(ip.split_list(ip.call({"bindtags", ".w.f.late"}))[0], tag);
    // Mapped again (a card shown once more): still covered, by one tag.
    ip.call({"pack", "forget", ".w.f"});
    // Lets the unmapping really happen; otherwise forgetting and packing again could cancel out
    // and no second Map event would come.
    ip.call({"update", "idletasks"});
    ip.call({"pack", ".w.f"});
    ip.call({"update"});
    for (const char* w : {".w.f", ".w.f.late"}) {
        const auto tags = ip.split_list(ip.call({"bindtags", w}));
        // With the tag listed twice, one key press would run the toggle twice and undo itself.
        EXPECT_EQ(std::count(tags.begin(), tags.end(), tag), 1) << w;
        EXPECT_EQ(tags.at(0), tag) << w;
    }
    // A widget gone before its map reaches us is passed over.
    shortcut->attach(".w.nothing", true);

    // One key press and its expected outcome: `code` 3 when the shortcut consumes it, 0 when it
    // passes on. `state` is Tk's modifier mask, where Shift is 1, Control 4 and Alt usually 8, so
    // "5" is Control with Shift and "12" is Control with Alt. Tk matches <Control-Tab> even with
    // further modifiers held, so the script has to check the mask itself.
    struct Case {
        std::string seq, keysym, state;
        int code, toggles, macros;
    } cases[] = {
        {"<Control-Tab>", "Tab", "4", 3, 1, 0},
        {"<Control-ISO_Left_Tab>", "ISO_Left_Tab", "5", 0, 0, 0},  // Ctrl+Shift+Tab: the toolkit's
        {"<Control-Tab>", "Tab", "12", 0, 0, 0},                   // Ctrl+Alt+Tab
        {"<Control-m>", "m", "4", 3, 0, 1},
        {"<Control-M>", "M", "5", 0, 0, 0},
        {"<KeyPress>", "a", "0", 0, 0, 0},
    };
    for (const auto& c : cases) {
        toggles = macros = 0;
        EXPECT_EQ(run_bound(ip, tag, c.seq, {{"%K", c.keysym}, {"%k", "23"}, {"%s", c.state}}), c.code) << c.seq;
        EXPECT_EQ(toggles, c.toggles) << c.seq << c.state;
        EXPECT_EQ(macros, c.macros) << c.seq << c.state;
    }

    // Gone with its object: no bindings left on the tag, none on the window's map.
    shortcut.reset();
    // bind with only a tag lists the sequences bound on it, so an empty answer means that none
    // remain.
    EXPECT_EQ(ip.call({"bind", tag}), "");
    EXPECT_EQ(ip.call({"bind", ".w", "<Map>"}), "");
    ip.call({"destroy", ".w"});
}

// After deletes every live row of a large plan, at every depth, still follows
// a change of language, and the sources of deleted rows, and of the rows
// below them, are gone.
TEST(JobPlanGui, EveryRowOfALargePlanFollowsTheLanguageAfterDeletes) {
    // The plan starts with 4 bars of 10 cuts with 8 works each: 4 * (1 + 10 * (1 + 8)) = 364 rows,
    // and the job's own row makes 365.
    KELVIO_NEED_TK(ip);
    i18n::install();
    Plan p;
    for (int b = 0; b < 4; ++b) {
        BarRec& bar = p.doc.add_bar("P" + std::to_string(b), 60, 80);
        for (int c = 0; c < 10; ++c) {
            CutRec& cut = p.doc.add_cut(bar, 500 + c);
            for (int w = 0; w < 8; ++w) p.doc.add_work(cut, w % 2 == 0 ? "D" : "C", 1 + w % 3);
        }
    }
    p.build(ip);
    i18n::set_language("English");
    JobPlanPanel& panel = *p.panel;
    panel.rebuild_tree();
    const JobPlan& plan = panel.plan();
    ASSERT_GT(plan.rows().size(), 300u);

    // The second bar goes with its 90 rows; the first cut of the third bar loses its works.
    const std::string gone_bar = plan.row_of(p.doc.job.bars[1].get());
    // Row ids are taken before anything is deleted, as the records can't be asked afterwards. This
    // one lies two levels below the bar and is never deleted by itself, so it shows whether the
    // whole subtree is forgotten.
    const std::string gone_below_bar = plan.row_of(p.doc.job.bars[1]->cuts[3]->works[5].get());
    const std::string gone_work = plan.row_of(p.doc.job.bars[2]->cuts[0]->works[0].get());
    // The later bars move up by one: the former third bar is bars[1] from here on, and that is the
    // one whose first cut is emptied next.
    p.doc.delete_(*p.doc.job.bars[1]);
    while (!p.doc.job.bars[1]->cuts[0]->works.empty()) p.doc.delete_(*p.doc.job.bars[1]->cuts[0]->works[0]);
    panel.rebuild_tree();
    EXPECT_FALSE(i18n::remembered_source(ip, panel.tree, "row", gone_bar));
    EXPECT_FALSE(i18n::remembered_source(ip, panel.tree, "row", gone_below_bar));
    EXPECT_FALSE(i18n::remembered_source(ip, panel.tree, "row", gone_work));

    // Turkish, the source language, stands between two others, so the rows must come back to their
    // source exactly and then be translated from it again.
    for (const char* lang : {"Deutsch", "Türkçe", "Polski"}) {
        i18n::set_language(lang);
        i18n::refresh(ip);
        int translated = 0;
        for (const std::string& row : plan.rows()) {
            // The expected source is worked out afresh from the job as it is after the deletes,
            // including the bar's present number.
            const std::string source = compact_row_text(plan.item(row), bar_number_of(p.doc.job, plan.item(row).bar()));
            const std::string shown = ip.call({panel.tree, "item", row, "-text"});
            EXPECT_EQ(shown, i18n::tr(source, lang)) << lang << " " << row;
            EXPECT_EQ(i18n::remembered_source(ip, panel.tree, "row", row), source) << row;
            translated += shown != i18n::plain(source) ? 1 : 0;
        }
        // Guards against a hollow pass: at least one row must differ from its source in German and
        // Polish, and none may in Turkish.
        EXPECT_EQ(translated > 0, std::string_view(lang) != "Türkçe") << lang;
    }
    // The language outlives the test, so it is set back for those that follow.
    i18n::set_language("Türkçe");
}
