// The tool matching window on a real display.
#include "support/gui.hpp"

#include <string>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "app/tools/toolmatch_view.hpp"
#include "support/engine.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::settle;
using kelvio::testing::wait_mapped;

namespace {

// Works 0 and 1 are both 8 wide, but work 0 names the tool FREMD and is expected to be
// incompatible, while work 1 names none and is compatible. Work 2 is 4 wide, below the smallest
// tool of match_setup, so nothing can be proposed for it. Keep the order: the tests address the
// table's lines by these indexes.
Document match_document() {
    Document doc;
    doc.job = engine_test::job_from_text(
        ":JOB\nJIdentNo = TM\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n"
        ":WORK\nWType = D\nWSide = 1\nWX1 = 100\nWY1 = 25\nWW1 = 8\nWDepth = 5\nWTPreFixTIdent = FREMD\n"
        ":WORK\nWType = D\nWSide = 1\nWX1 = 200\nWY1 = 25\nWW1 = 8\nWDepth = 5\n"
        ":WORK\nWType = D\nWSide = 1\nWX1 = 300\nWY1 = 25\nWW1 = 4\nWDepth = 5\nWTPreFixTIdent = ALT-1\n");
    return doc;
}

MachineSetup match_setup() {
    return engine_test::make_setup(
        {engine_test::make_tool(5, 6), engine_test::make_tool(3, 8), engine_test::make_tool(7, 12)});
}

// Works for ttk buttons, whose instate command answers 1 or 0; classic Tk buttons have no such
// command.
bool disabled(tk::Interp& ip, const std::string& button) { return ip.call({button, "instate", "disabled"}) == "1"; }

}  // namespace

TEST(ToolMatchGui, TablesFilterAndAssigning) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    Document doc = match_document();
    MachineSetup setup = match_setup();
    app::ToolMatchDialog dialog(ip, ".", doc, setup);
    const std::string w = dialog.window();
    wait_mapped(ip, dialog.operations_table());
    EXPECT_EQ(ip.call({"wm", "title", w}), "Takım uyumu");
    EXPECT_EQ(ip.call({"wm", "minsize", w}), "940 580");
    EXPECT_EQ(ip.call({w, "cget", "-background"}), theme::C["bg"]);

    const std::string ops = dialog.operations_table();
    const std::string tools = dialog.tools_table();
    EXPECT_EQ(ip.split_list(ip.call({ops, "children", ""})), (std::vector<std::string>{"0", "1", "2"}));
    for (const char* col : {"proposed", "status"}) EXPECT_EQ(ip.call({ops, "column", col, "-stretch"}), "1");
    EXPECT_EQ(ip.call({ops, "column", "current", "-stretch"}), "0");
    EXPECT_EQ(ip.call({tools, "column", "reason", "-stretch"}), "1");
    EXPECT_EQ(ip.call({ops, "item", "1", "-tags"}), "good");
    EXPECT_EQ(ip.call({ops, "item", "0", "-tags"}), "bad");
    EXPECT_EQ(ip.call({ops, "tag", "configure", "good", "-foreground"}), theme::tool_match::GOOD);
    // Works 0 and 2 make up the two incompatible ones; work 2 alone has no suitable tool.
    EXPECT_EQ(i18n::plain(ip.call({dialog.summary_label(), "cget", "-text"})),
              "3 işlem · 2 uyumsuz · 1 işlem için uygun takım yok");
    EXPECT_EQ(ip.call({dialog.message_label(), "cget", "-text"}),
              "Öneriler işe atanır. Uygun takım bulunamayan işlem otomatik değiştirilmez.");
    EXPECT_EQ(ip.call({ops, "selection"}), "0");
    EXPECT_EQ(ip.call({tools, "selection"}), "0");
    EXPECT_FALSE(disabled(ip, dialog.assign_button()));
    EXPECT_FALSE(disabled(ip, dialog.bulk_button()));

    // An unsuitable tools line disables "Seçili takımı ata"; a suitable one enables it.
    ip.call({tools, "selection", "set", "2"});
    // ttk announces a new selection through an event, so the button's state is read after the
    // event loop has run.
    settle(ip);
    EXPECT_TRUE(disabled(ip, dialog.assign_button()));
    ip.call({tools, "selection", "set", "1"});
    settle(ip);
    EXPECT_FALSE(disabled(ip, dialog.assign_button()));

    kelvio::testing::screenshot(ip, "toolmatch");

    // The filter hides the compatible row.
    ip.call({dialog.filter_box(), "invoke"});
    settle(ip);
    // The remaining lines keep their ids: work 2 stays "2" and does not move up to "1".
    EXPECT_EQ(ip.split_list(ip.call({ops, "children", ""})), (std::vector<std::string>{"0", "2"}));
    EXPECT_EQ(ip.call({ops, "selection"}), "0");

    // Assign T5 to the first operation: it becomes compatible and leaves the table.
    ip.call({tools, "selection", "set", "1"});
    settle(ip);
    // Invoking a disabled ttk button does nothing, so the selection has to be settled first or the
    // job would stay unchanged.
    ip.call({dialog.assign_button(), "invoke"});
    settle(ip);
    EXPECT_EQ(doc.job.bars[0]->cuts[0]->works[0]->s("WTPreFixTIdent"), "T5 D6");
    EXPECT_EQ(ip.split_list(ip.call({ops, "children", ""})), std::vector<std::string>{"2"});
    EXPECT_EQ(ip.call({ops, "selection"}), "2");
    // What is left is the 4 wide work, for which neither button has a tool to offer.
    EXPECT_TRUE(disabled(ip, dialog.assign_button()));
    EXPECT_TRUE(disabled(ip, dialog.bulk_button()));
    EXPECT_EQ(i18n::plain(ip.call({dialog.message_label(), "cget", "-text"})),
              "Seçili işlem için takım atandı. Değişikliği saklamak için iş dosyasını kaydedin.");
}

TEST(ToolMatchGui, ModalReportsWhetherTheJobChanged) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    MachineSetup setup = match_setup();
    struct Case {
        bool assign;
        const char* close;
    } cases[] = {{true, "escape"}, {false, "button"}, {false, "window"}};
    for (const auto& c : cases) {
        // Each case needs its own document, since an assignment in one would leave the dirty flag
        // set for the next.
        Document doc = match_document();
        app::ToolMatchDialog dialog(ip, ".", doc, setup);
        const std::string w = dialog.window();
        const std::string how = c.close;
        const bool assign = c.assign;
        // Set up before modal(), which does not return until the window closes; the callback
        // therefore runs inside modal() and does the closing.
        tk::Timer t = ip.after(40, [&] {
            wait_mapped(ip, dialog.operations_table());
            if (assign) ip.call({dialog.bulk_button(), "invoke"});
            if (how == "escape") {
                // Tk delivers generated key events by focus, so without this the Escape could miss
                // the table.
                kelvio::testing::focus_on(ip, dialog.operations_table());
                ip.call({"event", "generate", dialog.operations_table(), "<Key-Escape>"});
            } else if (how == "button") {
                ip.call({dialog.close_button(), "invoke"});
            } else {
                // Without a command argument, wm protocol returns the registered handler, and
                // evaluating it closes the window as the window manager's close button would.
                ip.call({"eval", ip.call({"wm", "protocol", w, "WM_DELETE_WINDOW"})});
            }
        });
        EXPECT_EQ(dialog.modal(), c.assign) << how;
        EXPECT_FALSE(ip.exists(w)) << how;
        EXPECT_EQ(doc.dirty, c.assign) << how;
    }
}
