// The depth table dialog on a real display: rows, buttons, keys and closing.
#include "support/gui.hpp"

#include <string>

#include "app/dialogs/depthdlg_view.hpp"
#include "app/shell/theme.hpp"
#include "support/engine.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::fire;
using kelvio::testing::pump_until;
using kelvio::testing::run_timers_due_within;
using kelvio::testing::settle;
using kelvio::testing::wait_mapped;
using Rows = app::DepthTableEditor::Rows;

namespace {

JbxJob job_with(const std::string& keys) {
    return engine_test::job_from_text(
        ":JOB\nJIdentNo = P\n:BAR\nBWidth = 50\nBHeight = 40\nBLength = 6000\n:CUT\nCLength = 1000\n"
        ":WORK\nWType = C\nWSide = 1\nWX1 = 100\nWY1 = 20\nWW1 = 10\n" +
        keys);
}

WorkRec& the_work(JbxJob& job) { return *job.bars.at(0)->cuts.at(0)->works.at(0); }

void type_into(tk::Interp& ip, const std::string& entry, const std::string& text) {
    ip.call({entry, "delete", "0", "end"});
    ip.call({entry, "insert", "0", text});
}

}  // namespace

TEST(DepthDialogGui, EditAddDeleteAndConfirmWithReturn) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "geometry", ".", "1200x800+0+0"});
    ip.call({"wm", "deiconify", "."});
    wait_mapped(ip, ".");
    JbxJob job = job_with("WDT0D = 2\nWDT1D = 10\nWDT1M = 0\nWDT2D = 12\n");
    std::vector<std::optional<Rows>> previews;
    app::DepthTableDialog dlg(ip, ".", the_work(job), {{0, 2}, {10, 12}, {20, 22}},
                              [&](const std::optional<Rows>& r) { previews.push_back(r); });
    // Mapped, with the start table previewed (120 ms after opening).
    pump_until(ip, [&] { return ip.call({"winfo", "ismapped", dlg.window()}) == "1" && !previews.empty(); });
    settle(ip);
    const std::string& w = dlg.window();
    EXPECT_EQ(ip.call({"wm", "title", w}), "Derinlik tablosu");
    EXPECT_EQ(ip.call({"winfo", "width", w}), "560");
    EXPECT_EQ(ip.call({"wm", "minsize", w}), "480 360");
    EXPECT_EQ(ip.call({dlg.auto_button(), "instate", "disabled"}), "0");
    ASSERT_EQ(dlg.row_widgets(2).size(), 6u);
    EXPECT_EQ(ip.call({dlg.row_widgets(2)[1], "get"}), "12");
    EXPECT_FALSE(ip.split_list(ip.call({dlg.band_canvas(), "find", "all"})).empty());
    ASSERT_FALSE(previews.empty());  // the start table, 120 ms after opening
    EXPECT_EQ(previews.back()->size(), 3u);

    // Typing renews the drawing and the preview.
    type_into(ip, dlg.row_widgets(2)[1], "14,5");
    pump_until(ip, [&] { return !previews.empty() && previews.back() && !previews.back()->empty() && previews.back()->back().D == 14.5; });
    EXPECT_EQ(previews.back()->back().D, 14.5);
    // Add a row, delete the first: the rest are numbered again.
    ip.call({dlg.add_button(), "invoke"});
    settle(ip);
    ASSERT_EQ(dlg.row_widgets(3).size(), 6u);
    EXPECT_EQ(ip.call({dlg.row_widgets(3)[1], "get"}), "19.5");
    ip.call({dlg.row_widgets(0)[5], "invoke"});
    settle(ip);
    EXPECT_TRUE(dlg.row_widgets(3).empty());
    EXPECT_EQ(ip.call({dlg.row_widgets(0)[0], "cget", "-text"}), "1");
    EXPECT_EQ(ip.call({dlg.row_widgets(0)[1], "get"}), "10");
    // The void row becomes material through its check box.
    ip.call({dlg.row_widgets(0)[2], "invoke"});
    settle(ip);

    // Return in an entry confirms.
    const std::size_t before = previews.size();
    kelvio::testing::focus_on(ip, dlg.row_widgets(1)[1]);
    ip.call({"event", "generate", dlg.row_widgets(1)[1], "<Return>"});
    pump_until(ip, [&] { return !ip.exists(w); });
    EXPECT_FALSE(ip.exists(w));
    ASSERT_TRUE(dlg.result);
    EXPECT_EQ(dlg.result->size(), 3u);
    EXPECT_EQ((*dlg.result)[0].M, 1);
    EXPECT_EQ((*dlg.result)[2].D, 19.5);
    EXPECT_FALSE(dlg.single_depth());
    ASSERT_GT(previews.size(), before);
    EXPECT_FALSE(previews.back());  // the views drop the preview
}

TEST(DepthDialogGui, EscapeGivesNoAnswerAndDropsThePreviewOnce) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    JbxJob job = job_with("WDepth = 8\n");
    int empty_calls = 0;
    int row_calls = 0;
    {
        app::DepthTableDialog dlg(ip, ".", the_work(job), {}, [&](const std::optional<Rows>& r) {
            if (r) ++row_calls; else ++empty_calls;
        });
        EXPECT_EQ(ip.call({dlg.auto_button(), "instate", "disabled"}), "1");
        EXPECT_FALSE(ip.exists(dlg.window() + ".walls"));
        // Idle calls only: the first preview is a timer and stays pending,
        // however slow the machine. The key goes through the window's
        // binding: the display's focus is not ours to take.
        ip.update_idle();
        fire(ip, dlg.window(), "<Escape>", dlg.row_widgets(0)[1]);
        run_timers_due_within(ip, 200);
        EXPECT_FALSE(ip.exists(dlg.window()));
        EXPECT_FALSE(dlg.result);
        EXPECT_EQ(row_calls, 0);  // closed before the first preview was due
        EXPECT_EQ(empty_calls, 1);
    }
    EXPECT_EQ(empty_calls, 1);

    // "Tamam" on the single plain row collapses to the depth alone.
    app::DepthTableDialog dlg(ip, ".", the_work(job), {}, {});
    ip.call({dlg.ok_button(), "invoke"});
    ASSERT_TRUE(dlg.result);
    EXPECT_TRUE(dlg.result->empty());
    EXPECT_EQ(dlg.single_depth(), 8.0);
}
