// The tool windows at their default and their smallest size in every
// language, each language in a program of its own: the tool database with
// the one-tool editor's three sections, the tool matching dialog and the
// pre-NC review; nothing squeezed, no text cut, nothing cut at a window's or
// a parent's edge; a picture of each in Turkish, Russian and German.
#include <filesystem>
#include <string>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "app/tools/toolbrowser_view.hpp"
#include "app/tools/toolcheck_view.hpp"
#include "app/tools/tooldlg_view.hpp"
#include "app/tools/tooleditor_view.hpp"
#include "app/tools/toolmatch_view.hpp"
#include "support/common.hpp"
#include "support/engine.hpp"
#include "support/fit.hpp"
#include "support/gui.hpp"
#include "tk/fakes.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::check_window_fits;

namespace {

// Works that fit, one without a tool of its size and one with a foreign tool.
JbxJob review_job() {
    return engine_test::job_from_text(
        ":JOB\nJIdentNo = FIT\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n"
        ":WORK\nWType = D\nWSide = 1\nWX1 = 100\nWY1 = 10\nWW1 = 8\nWDepth = 5\n"
        ":WORK\nWType = L\nWSide = 2\nWX1 = 300\nWY1 = 20\nWW1 = 30\nWW2 = 12\nWDepth = 4\n"
        ":WORK\nWType = C\nWSide = 1\nWX1 = 500\nWY1 = 10\nWW1 = 2\nWDepth = 5\n"
        ":WORK\nWType = D\nWSide = 1\nWX1 = 700\nWY1 = 10\nWW1 = 8\nWDepth = 5\nWTPreFixTIdent = FREMD\n");
}

MachineSetup review_setup() {
    return engine_test::make_setup(
        {engine_test::make_tool(3, 8), engine_test::make_tool(4, 12), engine_test::make_tool(7, 6, "DRILL")});
}

}  // namespace

class ToolsFitGui : public kelvio::testing::FitLanguageTest {};

TEST_P(ToolsFitGui, ToolDatabaseAndTheEditorsSections) {
    KELVIO_NEED_TK(ip);
    start_in_language();
    kelvio::testing::show_fit_master(ip);
    test::TempDir dir{"kelvio-fit-tools"};
    const auto path = dir.path() / "shop.tool";
    std::filesystem::copy_file(std::filesystem::path(KELVIO_TEST_DATA) / "tooldlg" / "shop.tool", path);
    tk::FakePrompter prompter;
    ToolBlock block({":TOOL", "TPlace = 5", "TIdent = Freze 8mm", "TType = MILL", "TDiameter = 8", "TLengthTotal = 60",
                     "TLengthCutting = 20", "TLengthIntrusion = 25", "TXSide = 2", "TSecDist = 10", " "});
    {
        app::ToolDatabaseWindow tools(ip, ".", utf8_of(path), {}, {}, &prompter);
        check_window_fits(ip, lang(), tools.window(), "tool-database");
        kelvio::testing::expect_cells_fit(ip, tools.browser().tree(), lang() + ", tool database");
    }
    {
        app::ToolEditWindow editor(ip, ".", block, {"Aluminium", "Steel"}, &prompter);
        for (std::size_t i = 0; i < editor.layout().sections.size(); ++i) {
            editor.layout().select(i);
            check_window_fits(ip, lang(), editor.window(), "tool-editor-" + std::to_string(i + 1));
        }
    }
}

TEST_P(ToolsFitGui, ToolMatchingAndPreNcReview) {
    KELVIO_NEED_TK(ip);
    start_in_language();
    kelvio::testing::show_fit_master(ip);
    MachineSetup setup = review_setup();
    {
        Document doc;
        doc.job = review_job();
        app::ToolMatchDialog match(ip, ".", doc, setup);
        check_window_fits(ip, lang(), match.window(), "tool-match");
        kelvio::testing::expect_cells_fit(ip, match.operations_table(), lang() + ", tool match");
    }
    {
        JbxJob job = review_job();
        app::ToolOverviewDialog review(ip, ".", job, setup);
        check_window_fits(ip, lang(), review.window(), "pre-nc-review");
        kelvio::testing::expect_cells_fit(ip, review.operations_table(), lang() + ", pre-NC review");
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, ToolsFitGui, ::testing::ValuesIn(kelvio::testing::fit_languages()),
                         kelvio::testing::fit_language_name);
