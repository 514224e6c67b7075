// The tool suitability review window on a real display.
#include "support/gui.hpp"

#include <string>
#include <vector>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "app/tools/toolcheck_view.hpp"
#include "support/engine.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::wait_mapped;

namespace {

// One bar with two works that differ in position and in the last line: the second names the fixed
// tool FREMD, which review_setup() does not hold. That one line gives the tests a row that passes
// and a row that fails.
JbxJob review_job() {
    return engine_test::job_from_text(
        ":JOB\nJIdentNo = TC\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n"
        ":WORK\nWComment = H\nWType = D\nWSide = 1\nWX1 = 100\nWY1 = 10\nWW1 = 8\nWDepth = 5\n"
        ":WORK\nWComment = F\nWType = D\nWSide = 1\nWX1 = 300\nWY1 = 10\nWW1 = 8\nWDepth = 5\n"
        "WTPreFixTIdent = FREMD\n");
}

// Two tools, so row 0 has a choice to list. Neither is made as FREMD, so row 1 is left with the
// single line for a missing tool.
MachineSetup review_setup() {
    return engine_test::make_setup({engine_test::make_tool(3, 8), engine_test::make_tool(4, 12)});
}

}  // namespace

// Goes through the window from its opening state to a row change. Row ids are the positions "0"
// and "1", and the tools table and the detail label are read again after the selection moves,
// because both depend on the selected row.
TEST(ToolOverviewGui, TablesDetailAndRowChange) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});  // a transient window shows only over a shown master
    JbxJob job = review_job();
    MachineSetup setup = review_setup();
    app::ToolOverviewDialog dialog(ip, ".", job, setup);
    const std::string w = dialog.window();
    EXPECT_EQ(ip.call({"wm", "title", w}), "NC öncesi işlem ve takım kontrolü");
    EXPECT_EQ(ip.call({"wm", "minsize", w}), "900 560");
    // Waits for the table itself, not just the toplevel, since the keyboard part further down
    // needs a widget that is on screen.
    wait_mapped(ip, dialog.operations_table());

    const std::string ops = dialog.operations_table();
    EXPECT_EQ(ip.split_list(ip.call({ops, "children", ""})), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(ip.call({ops, "selection"}), "0");
    // The status column takes up spare width while the face column keeps its own.
    EXPECT_EQ(ip.call({ops, "column", "status", "-stretch"}), "1");
    EXPECT_EQ(ip.call({ops, "column", "face", "-stretch"}), "0");
    EXPECT_EQ(ip.call({ops, "heading", "tool", "-text"}), "Seçilen takım");
    auto first = ip.split_list(ip.call({ops, "item", "0", "-values"}));
    ASSERT_EQ(first.size(), 9u);
    EXPECT_EQ(first[0], "Bar 1 · Parça 1/1");
    EXPECT_EQ(first[8], "UYGUN");
    EXPECT_EQ(ip.call({ops, "item", "0", "-tags"}), "ok");
    EXPECT_EQ(ip.call({ops, "item", "1", "-tags"}), "bad");
    EXPECT_EQ(ip.call({ops, "tag", "configure", "ok", "-foreground"}), theme::C["ok"]);
    // The lookup has a fallback colour, so the expected value holds for a palette without a
    // "danger" entry too.
    EXPECT_EQ(ip.call({ops, "tag", "configure", "bad", "-foreground"}), theme::C.get("danger", theme::DANGER_FALLBACK));
    // The 1 in the sentence is the count of failing rows: row 1 is tagged bad, row 0 ok.
    EXPECT_EQ(i18n::plain(ip.call({dialog.note_label(), "cget", "-text"})),
              "1 işlem uygun takım/işleme yolu bulamadı; bu işlemler NC'de kapalı kalacak.");

    // Row 0: its detail sentence and both tools.
    const std::string tools = dialog.tools_table();
    EXPECT_EQ(ip.split_list(ip.call({tools, "children", ""})).size(), 2u);
    EXPECT_EQ(ip.split_list(ip.call({tools, "item", "0", "-values"})).back(), "Seçilen takım");
    // rfind with start 0 compares the beginning of the text alone, so the rest of the sentence may
    // change. The work has WY1 = 10 on a bar with BWidth = 50, and the label shows Y40.
    EXPECT_EQ(ip.call({dialog.detail_label(), "cget", "-text"}).rfind("Delik · X100 / Y40", 0), 0u);

    // Row 1 by keyboard: the missing fixed tool.
    ip.call({"focus", "-force", ops});
    // The tree moves from its focus item, which is separate from the selection. Set to row 0, one
    // Down lands on row 1.
    ip.call({ops, "focus", "0"});
    ip.call({"event", "generate", ops, "<Key-Down>"});
    // The selection event reaches its handlers through the event loop, so the tables are stale
    // until it has run.
    kelvio::testing::settle(ip);
    EXPECT_EQ(ip.call({ops, "selection"}), "1");
    // An assertion, because item "0" is read from this table next.
    ASSERT_EQ(ip.split_list(ip.call({tools, "children", ""})).size(), 1u);
    auto missing = ip.split_list(ip.call({tools, "item", "0", "-values"}));
    EXPECT_EQ(missing.front(), "Takım bulunamadı");
    EXPECT_EQ(ip.call({tools, "item", "0", "-tags"}), "bad");
    EXPECT_NE(ip.call({dialog.detail_label(), "cget", "-text"}).find("FREMD"), std::string::npos);

    kelvio::testing::screenshot(ip, "toolcheck");
}

// Each answer closes the window, so each case builds its own dialog. The three ways out are the
// two buttons and the window manager's close request; going on is the one that returns true.
TEST(ToolOverviewGui, AnswersFromModal) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});  // a transient window shows only over a shown master
    JbxJob job = review_job();
    MachineSetup setup = review_setup();
    struct Case {
        const char* how;
        bool result;
    } cases[] = {{"go", true}, {"cancel", false}, {"close", false}};
    for (const auto& c : cases) {
        app::ToolOverviewDialog dialog(ip, ".", job, setup);
        const std::string w = dialog.window();
        // A std::string, so the comparisons below look at the text and not at pointers.
        const std::string how = c.how;
        bool escape_kept_window = false;
        // Set up before modal(), which blocks until the window goes; the callback runs from the
        // event loop inside that call.
        tk::Timer t = ip.after(30, [&] {
            wait_mapped(ip, w);
            // Escape has no binding here.
            ip.call({"event", "generate", w, "<Key-Escape>"});
            // Noted before an answer is given, since afterwards the window is gone for every case.
            escape_kept_window = ip.exists(w);
            if (how == "go")
                ip.call({dialog.continue_button(), "invoke"});
            else if (how == "cancel")
                ip.call({dialog.cancel_button(), "invoke"});
            else  // the window's close button
                ip.call({"eval", ip.call({"wm", "protocol", w, "WM_DELETE_WINDOW"})});
        });
        EXPECT_EQ(dialog.modal(), c.result) << c.how;
        EXPECT_TRUE(escape_kept_window) << c.how;
        // The dialog object is still in scope here, so it is the answer that removed the window,
        // not the destructor.
        EXPECT_FALSE(ip.exists(w));
    }
}

TEST(ToolOverviewGui, GoingOnHandsTheRowsToTheSimulation) {
    // "Simülasyona geç" gives the review's rows to the caller (the
    // simulation that follows takes them); the other answers give none.
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    JbxJob job = review_job();
    MachineSetup setup = review_setup();
    // The reference rows, computed without any window.
    const std::vector<app::OperationReportRow> fresh = app::operation_report(job, setup);
    for (const bool go : {true, false}) {
        std::vector<app::OperationReportRow> report;
        // The dialog is made inside show_tool_overview(), so there is no object to ask for its
        // path; the callback finds it by name among the children of the main window.
        tk::Timer t = ip.after(30, [&] {
            std::string w;
            for (const std::string& c : ip.split_list(ip.call({"winfo", "children", "."})))
                if (c.find("tooloverview") != std::string::npos) w = c;
            ASSERT_FALSE(w.empty());
            wait_mapped(ip, w);
            ip.call({w + (go ? ".body.foot.go" : ".body.foot.cancel"), "invoke"});
        });
        EXPECT_EQ(app::show_tool_overview(ip, ".", job, setup, &report), go);
        if (!go) {
            // Cancelling must leave the caller's vector as it was passed in, which is empty.
            EXPECT_TRUE(report.empty());
            continue;
        }
        ASSERT_EQ(report.size(), fresh.size());
        for (std::size_t i = 0; i < report.size(); ++i) {
            EXPECT_EQ(report[i].work, fresh[i].work);
            EXPECT_EQ(report[i].valid, fresh[i].valid);
            EXPECT_EQ(report[i].problems, fresh[i].problems);
            // The preview is checked for presence alone; the fields above are compared by value.
            ASSERT_NE(report[i].preview, nullptr);
        }
    }
}
