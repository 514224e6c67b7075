// The plan's edit commands in the main window against a real display:
// clipboard, delete, fold, pattern, the two small editors and the windows
// they open, reached through the commands object as the window runs them.
#include <unistd.h>

#include <filesystem>

#include "app/dialogs/macrodlg.hpp"
#include "app/main/main.hpp"
#include "app/plan/edit.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::MainWindowDriver;
using kelvio::testing::settle;
namespace fs = std::filesystem;

namespace {

// Each test builds a small job, runs an edit command on the selected plan item and checks the
// records, the new selection and the messages that reached the prompter. Answers for the prompter
// are queued before the command that asks for them. A command that opens a window returns only
// when that window closes, so the code that works the window is registered first, through
// with_dialog or DriveWhen, and runs while the command waits. The record pointers set by fill
// point into the driver's document, so they serve only as long as the command under test keeps
// their records.
class MainEditGui : public kelvio::testing::MainWindowTest {
protected:
    // One bar with cut A (works at X 100 and 300) and cut B (one work).
    void fill(MainWindowDriver& w) {
        // The addresses stay good while more records are added, because the lists hold each record
        // through a pointer and do not move it when they grow.
        bar = &w.doc().add_bar("P");
        a = &w.doc().add_cut(*bar, 1000);
        b = &w.doc().add_cut(*bar, 800);
        a1 = &w.doc().add_work(*a, "C", 1, {{"WX1", "100"}});
        a2 = &w.doc().add_work(*a, "R", 1, {{"WX1", "300"}});
        b1 = &w.doc().add_work(*b, "D", 2, {{"WX1", "50"}});
        // The records went straight into the document, so the plan needs a rebuild before a test
        // can look up or select their rows.
        w.rebuild_tree();
    }
    BarRec* bar = nullptr;
    CutRec *a = nullptr, *b = nullptr;
    WorkRec *a1 = nullptr, *a2 = nullptr, *b1 = nullptr;
};

// The top-level window with that title, "" when none.
std::string toplevel(tk::Interp& ip, const std::string& title) {
    for (const std::string& child : ip.split_list(ip.call({"winfo", "children", "."}))) {
        // The class is tested first because the main window's own frames are children of "." too,
        // and "wm title" raises an error on a window that is not a top-level one.
        if (ip.call({"winfo", "class", child}) == "Toplevel" && ip.call({"wm", "title", child}) == title) return child;
    }
    return {};
}

// The ribbon's "Makrolar" button (third of the operations group).
constexpr const char* MACROS_BUTTON = ".rib.c.f.g2.b2";

// The accent button of a small editor's button bar.
std::string ok_of(tk::Interp& ip, const std::string& win) {
    // The bar's first child is taken as the frame that holds the button; an empty result means the
    // bar has no children.
    const auto frames = ip.split_list(ip.call({"winfo", "children", win + ".bar"}));
    return frames.empty() ? std::string() : frames.front() + ".ok";
}

// Runs `act` on the window of that title once the modal command `run` has
// shown it; a window that never comes is a failure, and is destroyed.
template <class Act, class Run>
void with_dialog(tk::Interp& ip, const std::string& title, Act act, Run run) {
    // The driver must exist before run is called, since run blocks while the window is open. Each
    // callback finds the window again by its title, and act has to close it, by its button or by
    // destroy, or run does not return.
    kelvio::testing::DriveWhen drive(
        ip, [&ip, title] { return !toplevel(ip, title).empty(); }, [&ip, title, act] { act(toplevel(ip, title)); },
        [&ip, title] {
            const std::string win = toplevel(ip, title);
            if (!win.empty()) ip.call({"destroy", win});
        });
    run();
}

}  // namespace

TEST_F(MainEditGui, ClipboardCopyPasteAndCut) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    fill(w);
    settle(ip);

    // A copied work pasted shifted on a work goes right after it.
    w.select(PlanItem(a1));
    w.edits().copy_selected();
    ASSERT_TRUE(w.edits().clipboard_full());
    w.doc().set(*a1, "WX1", "999");  // the clipboard holds a detached copy
    w.edits().paste_selected(100);
    ASSERT_EQ(a->works.size(), 3u);
    WorkRec* pasted = a->works[1].get();
    // The clipboard kept X 100 and the paste shifts by 100, which gives 200; a clipboard that
    // pointed at the live record would give 999 + 100 = 1099.
    EXPECT_DOUBLE_EQ(pasted->num("WX1"), 200.0);
    EXPECT_EQ(w.sel(), PlanItem(pasted));
    // The window's current item and the rows marked in the tree are read separately, so both must
    // have moved to the pasted work.
    EXPECT_EQ(w.plan().plan().selected_items(), std::vector<PlanItem>{PlanItem(pasted)});

    // Not onto the job record.
    w.select(PlanItem(w.doc().job.job.get()));
    w.edits().paste_selected();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].title, "Yapıştır");
    EXPECT_EQ(prompter.calls[0].text, "Kopyalanan öğe bu seviyeye yapıştırılamıyor.");
    EXPECT_EQ(a->works.size(), 3u);

    // Cutting a macro group leaves its cut selected; pasted onto a work it
    // makes a new instance after that work.
    bind_selection(w.doc(), {a1, pasted}, "Kilit", "0");
    w.rebuild_tree();
    w.edits()._select_macro_of(*a1);
    ASSERT_TRUE(w.sel().macro());
    // Read before the cut, which takes a1 out of its cut; the pointer is not used after that.
    const std::string old_instance = a1->s("WKelvioMacroInstance");
    w.edits().cut_selected();
    EXPECT_EQ(w.sel(), PlanItem(a));
    ASSERT_EQ(a->works.size(), 1u);
    EXPECT_EQ(a->works[0].get(), a2);
    w.select(PlanItem(b1));
    w.edits().paste_selected();
    ASSERT_EQ(b->works.size(), 3u);
    EXPECT_EQ(b->works[0].get(), b1);
    ASSERT_TRUE(w.sel().macro());
    EXPECT_EQ(w.sel().macro()->works(w.doc().job).size(), 2u);
    EXPECT_EQ(w.sel().macro()->works(w.doc().job).at(0), b->works[1].get());
    EXPECT_NE(b->works[1]->s("WKelvioMacroInstance"), old_instance);
    // Still the one refusal from the job record: cutting and pasting the group asked nothing.
    EXPECT_EQ(prompter.calls.size(), 1u);
}

TEST_F(MainEditGui, DeleteAsksOnceForACutWithItsWork) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    fill(w);
    w.select(PlanItem(a));
    const JobPlan& plan = w.plan().plan();
    // The cut and a work inside it are selected together. The work goes with its cut, so one
    // question naming the cut has to cover both.
    ip.call({w.tree(), "selection", "set", ip.make_list({plan.row_of(PlanItem(a)), plan.row_of(PlanItem(a1))})});
    // Tk reports a tree selection through an event, so the queue is run before the command reads
    // what is selected.
    settle(ip);
    prompter.answer(false);
    w.edits().delete_();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].title, "Sil");
    EXPECT_EQ(prompter.calls[0].text, "Seçili kesim (ve işlemleri) silinsin mi?");
    EXPECT_EQ(bar->cuts.size(), 2u);

    ip.call({w.tree(), "selection", "set", ip.make_list({plan.row_of(PlanItem(a)), plan.row_of(PlanItem(a1))})});
    settle(ip);
    prompter.answer(true);
    w.edits().delete_();
    ASSERT_EQ(bar->cuts.size(), 1u);
    EXPECT_EQ(bar->cuts[0].get(), b);
    // With the cut gone the selection moves up to its bar, not across to the remaining cut.
    EXPECT_EQ(w.sel(), PlanItem(bar));
}

TEST_F(MainEditGui, FoldToTheSelectedLevelAndDuplicate) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    fill(w);
    w.expand_plan();
    const JobPlan& plan = w.plan().plan();
    auto open = [&](const PlanItem& item) { return ip.call({w.tree(), "item", plan.row_of(item), "-open"}) == "1"; };
    w.select(PlanItem(a));
    w.edits().fold_selected_level();
    EXPECT_TRUE(open(PlanItem(w.doc().job.job.get())));
    EXPECT_TRUE(open(PlanItem(bar)));
    // Folding goes by level, not by item: with A selected, B closes as well, while the job and the
    // bar stay open so that both cuts can be seen.
    EXPECT_FALSE(open(PlanItem(a)));
    EXPECT_FALSE(open(PlanItem(b)));

    // The tree's Ctrl+D command on a bar row: exactly one copy of the bar.
    w.select(PlanItem(bar));
    w.edits().edit_depth_or_duplicate();
    // Pending events run before the count, so a second copy made by a queued event would show up
    // here.
    settle(ip);
    ASSERT_EQ(w.doc().job.bars.size(), 2u);
    EXPECT_EQ(w.doc().job.bars[1]->cuts.size(), 2u);
    EXPECT_EQ(w.sel(), PlanItem(w.doc().job.bars[1].get()));
    EXPECT_TRUE(prompter.calls.empty());
}

TEST_F(MainEditGui, PatternMakesShiftedCopiesAfterTheWork) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    fill(w);
    w.select(PlanItem(a1));
    prompter.answer(std::optional<std::string>("0"))
        .answer(std::optional<std::string>("3"))
        .answer(std::optional<std::string>("50"));
    w.edits().put_in_pattern();
    // Three answers but four calls: the count, the warning about 0, the count again and the
    // spacing. The warning takes no answer from the queue.
    ASSERT_EQ(prompter.calls.size(), 4u);
    EXPECT_EQ(prompter.calls[0].text, "Ek kopya sayısı:");
    EXPECT_EQ(prompter.calls[1].kind, "warning");  // 0 is below the range: asked again
    EXPECT_EQ(prompter.calls[3].text, "X yönündeki aralık (mm):");
    ASSERT_EQ(a->works.size(), 5u);
    // Three copies at a spacing of 50 stand at X 150, 200 and 250, between a1 at index 0 and a2 at
    // index 4.
    for (std::size_t i = 1; i <= 3; ++i) EXPECT_DOUBLE_EQ(a->works[i]->num("WX1"), 100.0 + 50.0 * double(i));
    EXPECT_EQ(w.sel(), PlanItem(a->works[3].get()));

    // Cancelled: nothing.
    prompter.calls.clear();
    // An empty optional stands for a box closed without an answer.
    prompter.answer(std::optional<std::string>());
    w.edits().put_in_pattern();
    EXPECT_EQ(a->works.size(), 5u);
}

TEST_F(MainEditGui, TechnologyEditorShowsAutomaticForAnUnknownTool) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    fill(w);
    // A tool name the editor does not know; it is shown as automatic, and accepting the window
    // then stores an empty name in its place.
    w.doc().set(*a1, "WTPreFixTIdent", "T5-unknown");
    w.select(PlanItem(a1));
    std::string shown;
    with_dialog(
        ip, "İşlem teknolojisi",
        [&](const std::string& win) {
            shown = ip.call({win + ".body.tool", "get"});
            ip.call({win + ".body.e1", "delete", "0", "end"});
            ip.call({win + ".body.e1", "insert", "0", "x"});
            ip.call({ok_of(ip, win), "invoke"});  // refused, the window stays
            ip.call({win + ".body.e1", "delete", "0", "end"});
            ip.call({win + ".body.e1", "insert", "0", " 1,5 "});
            ip.call({ok_of(ip, win), "invoke"});
        },
        [&] { w.edits().edit_work_technology(); });
    EXPECT_EQ(shown, "Otomatik");
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].title, "Teknoloji");
    EXPECT_EQ(prompter.calls[0].text, "Değerler sayı olmalı.");
    EXPECT_EQ(a1->s("WTPreFixTIdent"), "");
    // The typed " 1,5 " is stored without its spaces and with a point for the comma.
    EXPECT_EQ(a1->s("WTechFeed"), "1.5");
    EXPECT_TRUE(toplevel(ip, "İşlem teknolojisi").empty());
}

TEST_F(MainEditGui, MeasurementMarksRefuseAPlainListAndStoreEmptyAsTuple) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    fill(w);
    w.select(PlanItem(a2));
    std::string start;
    with_dialog(
        ip, "Ölçüm işaretleri",
        [&](const std::string& win) {
            const std::string text = win + ".body.text";
            // "end-1c" leaves out the newline that a Tk text widget keeps at its end.
            start = ip.call({text, "get", "1.0", "end-1c"});
            ip.call({text, "delete", "1.0", "end"});
            ip.call({text, "insert", "1.0", "1, 2"});
            ip.call({ok_of(ip, win), "invoke"});
            ip.call({text, "delete", "1.0", "end"});
            ip.call({ok_of(ip, win), "invoke"});
        },
        [&] { w.edits().edit_measurements(); });
    EXPECT_EQ(start, "()");
    // Only "1, 2" without parentheses was refused; the emptied text passed without a message and
    // was stored as "()".
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].text, "Değer parantezli tuple biçiminde olmalı.");
    EXPECT_EQ(a2->s("WMeasureMarks"), "()");
}

TEST_F(MainEditGui, AddWorkAndChangeTypeSayWhatIsMissing) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);  // an empty job: no cut is shown
    w.edits().add_work();
    w.select(PlanItem(w.doc().job.job.get()));
    w.edits().change_work_type();
    // Neither command may open a window here: nothing is registered to close it, and the test
    // would hang.
    ASSERT_EQ(prompter.calls.size(), 2u);
    EXPECT_EQ(prompter.calls[0].text, "Önce bir bar ve kesim ekleyin.");
    EXPECT_EQ(prompter.calls[1].title, "İşlem türünü değiştir");
    EXPECT_EQ(prompter.calls[1].text, "Önce değiştirmek istediğin işlemi seç.");
}

TEST_F(MainEditGui, AddWorkFromThePickerGoesToTheCurrentCut) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    fill(w);
    w.select(PlanItem(a2));
    // The picker is the top-level window with a confirm button on its canvas.
    auto picker = [&ip] {
        // This window is known by the button inside it, not by its title.
        for (const std::string& child : ip.split_list(ip.call({"winfo", "children", "."}))) {
            if (ip.exists(child + ".picker.confirm")) return child;
        }
        return std::string();
    };
    kelvio::testing::DriveWhen drive(
        ip, [&] { return !picker().empty(); }, [&] { ip.call({picker() + ".picker.confirm", "invoke"}); },
        [&] {
            const std::string win = picker();
            if (!win.empty()) ip.call({"destroy", win});
        });
    w.edits().add_work();
    // Selecting the work a2 is enough to make A the current cut, and the new work goes to the end
    // of its list.
    ASSERT_EQ(a->works.size(), 3u);
    WorkRec* added = a->works[2].get();
    EXPECT_EQ(added->s("WType"), "C");
    EXPECT_EQ(added->side(), 1);
    EXPECT_DOUBLE_EQ(added->num("WX1"), 500.0);
    EXPECT_EQ(w.sel(), PlanItem(added));
    EXPECT_TRUE(prompter.calls.empty());
}

TEST_F(MainEditGui, MacroWindowHeaderShowsTheMainWindowsMacrosIcon) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    fill(w);
    w.select(PlanItem(a1));
    // Makes sure the fixed widget path still leads to the macros button; after a change in the
    // ribbon's order the icon of another button would be compared.
    ASSERT_EQ(ip.call({MACROS_BUTTON, "cget", "-text"}), "Makrolar");
    // A start value that no image has, so the comparison at the end fails if the window never
    // came.
    std::string image = "(no window)";
    with_dialog(
        ip, macrodlg::TITLE,
        [&](const std::string& win) {
            image = ip.exists(win + ".head.icon") ? ip.call({win + ".head.icon", "cget", "-image"}) : "";
            ip.call({"destroy", win});
        },
        [&] { ip.call({MACROS_BUTTON, "invoke"}); });
    // Tk gives the name of the image, so equal names mean that both widgets show the same image
    // object.
    EXPECT_EQ(image, ip.call({MACROS_BUTTON, "cget", "-image"}));
}
