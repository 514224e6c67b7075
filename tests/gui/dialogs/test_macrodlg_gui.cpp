// The operation macro library window on a real display: table, preview,
// search, batch note, saving a selection and applying a macro.
#include "support/gui.hpp"

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/macrodlg_view.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/theme.hpp"
#include "support/common.hpp"
#include "support/engine.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::settle;
using kelvio::testing::wait_mapped;
using kelvio::testing::pump_until;

namespace {

// Exercises the macro library window from an empty library to an applied macro. Job supplies a
// document with one cut and two drilled holes, and its cut and works pointers refer into that
// document, so the dialog must not outlive it. The main test saves the two holes as a macro in a
// temporary library file, finds it by search and applies it to the same cut. Its steps build on
// each other, because the saved macro stays selected and is what the apply button later uses. The
// second test closes an empty library while its note timer is still waiting.
struct Job {
    Document doc = Document::new_("B1");
    CutRec* cut = nullptr;
    std::vector<WorkRec*> works;
    // The tool is number 3 with diameter 8, the same as the WW1 of both holes, so the batch note
    // can name T3.
    MachineSetup setup = engine_test::make_setup({engine_test::make_tool(3, 8, "DRILL", 2)});
    Job() {
        BarRec& bar = doc.add_bar("P60", 50, 60, 6000);
        cut = &doc.add_cut(bar, 1000);
        for (int x : {100, 150})
            works.push_back(&doc.add_work(*cut, "D", 2, {{"WX1", x}, {"WY1", 20}, {"WW1", 8}, {"WDepth", 2}}));
        // The job starts as an unchanged document, whatever the add calls did to the flag.
        doc.dirty = false;
    }
};

void prepare(tk::Interp& ip) {
    // As in the program: the texts reach Tk through the translation layer,
    // which shows data and counts without their marks.
    i18n::install();
    theme::apply(ip);
    ip.call({"wm", "geometry", ".", "300x200+0+0"});
    ip.call({"wm", "deiconify", "."});
    wait_mapped(ip, ".");
}

// Runs a widget's key binding as Tk would; key events need the display's
// focus, which GUI tests sharing one display take from each other.
void fire(tk::Interp& ip, const std::string& widget, const std::string& sequence) {
    const std::string script = ip.call({"bind", widget, sequence});
    // An empty script means that nothing is bound to the sequence. The message then names the
    // missing key, and the test itself runs on, since ASSERT leaves just this function.
    ASSERT_FALSE(script.empty()) << sequence;
    ip.eval(script);
}

std::string cget(tk::Interp& ip, const std::string& w, const std::string& opt) { return ip.call({w, "cget", opt}); }

}  // namespace

TEST(MacroDialogGui, SaveSelectionSearchAndApply) {
    KELVIO_NEED_TK(ip);
    prepare(ip);
    test::TempDir dir("kelvio-macrodlg-gui");
    const auto lib = dir.path() / "operation-macros.json";
    Job job;
    std::vector<double> stored;
    app::MacroHost host;
    host.setup = &job.setup;
    // Each saved limit is appended, so the check further down also shows how often the dialog
    // stored one.
    host.save_macro_batch_limit = [&](double v) { stored.push_back(v); };

    app::MacroLibraryDialog dlg(ip, ".", job.doc, job.works, job.cut, host, lib);
    settle(ip);
    const std::string& w = dlg.window();
    EXPECT_EQ(ip.call({"wm", "title", w}), "Makrolar · İşlem kütüphanesi");
    EXPECT_EQ(cget(ip, dlg.detail_label(), "-text"), "Kaydedilecek seçim · 2 işlem");
    // With no macro in the library there is nothing to apply or rename, but the two selected works
    // can be saved.
    EXPECT_EQ(ip.call({dlg.apply_button(), "instate", "disabled"}), "1");
    EXPECT_EQ(ip.call({dlg.rename_button(), "instate", "disabled"}), "1");
    EXPECT_EQ(ip.call({dlg.save_button(), "instate", "disabled"}), "0");
    EXPECT_EQ(ip.split_list(ip.call({dlg.preview(), "children", ""})).size(), 2u);
    EXPECT_EQ(ip.call({dlg.limit_entry(), "get"}), "200");
    // The batch note follows 160 ms later.
    ASSERT_TRUE(pump_until(ip, [&] { return !cget(ip, dlg.batch_label(), "-text").empty(); }));
    // The holes lie at X 100 and 150, so their centres are 50 apart. Half the 8 mm cutter on
    // either side makes 50 + 8 = 58, which fits into the window of 200.
    EXPECT_EQ(cget(ip, dlg.batch_label(), "-text"), "1 NC · T3 · Kesici dahil X 58 / 200 mm");
    EXPECT_EQ(cget(ip, dlg.batch_label(), "-foreground"), theme::macro::BATCH_ACHIEVED);

    // Typing in the X window entry changes the note after the pause.
    ip.call({dlg.limit_entry(), "delete", "0", "end"});
    ip.call({dlg.limit_entry(), "insert", "0", "0"});
    // A window of 0 turns merging off, and the note says so instead of giving a span.
    ASSERT_TRUE(pump_until(ip, [&] {
        return cget(ip, dlg.batch_label(), "-text") == "Birleştirme kapalı. İşlemler ayrı NC olarak hazırlanır.";
    }));
    EXPECT_EQ(cget(ip, dlg.batch_label(), "-foreground"), theme::macro::BATCH_PLAIN);
    ip.call({dlg.limit_entry(), "delete", "0", "end"});
    // This is the value that saving must store. The span of 58 would still fit into it.
    ip.call({dlg.limit_entry(), "insert", "0", "120"});

    // Return in the name entry saves and binds the selection.
    ip.call({dlg.name_entry(), "insert", "0", "Ön delikler"});
    fire(ip, dlg.name_entry(), "<Return>");
    pump_until(ip, [&] { return dlg.saved_selection(); });
    EXPECT_TRUE(dlg.saved_selection());
    EXPECT_EQ(ip.call({dlg.name_entry(), "get"}), "");
    // Exactly one value: the 0 typed on the way was never stored, so typing alone does not save
    // the limit.
    EXPECT_EQ(stored, (std::vector<double>{120}));
    // Saving also changes the document: the selected work now carries the macro's name.
    EXPECT_EQ(job.works[0]->s("WMacroName"), "Ön delikler");
    const auto rows = ip.split_list(ip.call({dlg.list(), "children", ""}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(ip.call({dlg.list(), "item", rows[0], "-text"}), "Ön delikler");
    // The new macro is selected at once, which is what fills the detail line and enables the apply
    // button below.
    EXPECT_EQ(ip.call({dlg.list(), "selection"}), rows[0]);
    EXPECT_EQ(cget(ip, dlg.detail_label(), "-text"), "Ön delikler · 2 işlem");
    EXPECT_EQ(cget(ip, dlg.status_label(), "-text"), "“Ön delikler” kaydedildi · 2 işlem");
    const auto prow = ip.split_list(ip.call({dlg.preview(), "children", ""}));
    ASSERT_EQ(prow.size(), 2u);
    EXPECT_EQ(ip.split_list(ip.call({dlg.preview(), "item", prow[0], "-values"})).at(1), "Ön");
    EXPECT_EQ(ip.call({dlg.apply_button(), "instate", "disabled"}), "0");

    // A search that finds nothing.
    ip.call({dlg.search_entry(), "insert", "0", "zzz"});
    pump_until(ip, [&] { return ip.call({dlg.list(), "children", ""}).empty(); });
    EXPECT_TRUE(ip.call({dlg.list(), "children", ""}).empty());
    EXPECT_EQ(cget(ip, dlg.detail_label(), "-text"), "Makro bulunamadı");
    ip.call({dlg.search_entry(), "delete", "0", "end"});
    // The capitals include the dotted İ, yet they must find the lower-case "delikler", so the
    // search has to fold case in the Turkish way.
    ip.call({dlg.search_entry(), "insert", "0", "DELİK"});
    pump_until(ip, [&] { return ip.split_list(ip.call({dlg.list(), "children", ""})).size() == 1u; });
    EXPECT_EQ(ip.split_list(ip.call({dlg.list(), "children", ""})).size(), 1u);

    // The window is brought up and mapped first, so that the capture of the root window can show
    // it.
    ip.call({"wm", "deiconify", w});
    wait_mapped(ip, w);
    settle(ip);
    ip.call({"exec", "sh", "-c", "command -v import >/dev/null && import -window root /tmp/macrodlg.png || true"});

    // Applying closes the window with the added works.
    ip.call({dlg.apply_button(), "invoke"});
    pump_until(ip, [&] { return !dlg.is_open(); });
    EXPECT_FALSE(dlg.is_open());
    ASSERT_TRUE(dlg.result());
    EXPECT_EQ(dlg.result()->size(), 2u);
    // Applying adds to the cut and replaces nothing: the two first holes and the two from the
    // macro make four. The result holds the added two.
    EXPECT_EQ(job.cut->works.size(), 4u);
}

TEST(MacroDialogGui, EscapeClosesAndCancelsTheNote) {
    KELVIO_NEED_TK(ip);
    prepare(ip);
    test::TempDir dir("kelvio-macrodlg-gui");
    Job job;
    // No works, no cut and a default host: the window must open without a selection to save or a
    // place to apply a macro.
    app::MacroLibraryDialog dlg(ip, ".", job.doc, {}, nullptr, {}, dir.path() / "operation-macros.json");
    ip.update_idle();  // idle calls only: the batch note's timer stays pending
    const std::string& w = dlg.window();
    EXPECT_EQ(cget(ip, dlg.detail_label(), "-text"), "Kütüphane henüz boş");
    // The timer has to be waiting at this point, or the check after closing would prove nothing
    // about cancelling it.
    EXPECT_TRUE(dlg.presenter().batch_pending());
    fire(ip, w, "<Escape>");
    pump_until(ip, [&] { return !dlg.is_open(); });
    EXPECT_FALSE(dlg.is_open());
    // A timer left running could fire after its label is destroyed. The presenter can still be
    // asked, because the dialog object outlives its window.
    EXPECT_FALSE(dlg.presenter().batch_pending());
    EXPECT_FALSE(dlg.result());
    EXPECT_FALSE(dlg.saved_selection());
}
