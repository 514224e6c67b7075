// The tool suitability review: report rows per enabled work, their tools and
// reasons, and the review window's texts without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/i18n.hpp"
#include "app/tools/toolcheck.hpp"
#include "kelvio/base/textnum.hpp"
#include "support/common.hpp"
#include "support/engine.hpp"

namespace kelvio::app {
namespace {

using engine_test::job_from_text;
using engine_test::make_setup;
using engine_test::make_tool;

// The bar's width of 50 enters the expected positions below: on top and bottom faces the shown Y
// is measured from the opposite edge, so WY1 = 10 reads as Y40.
const std::string BAR = ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n";

// Wraps the works in a job with one bar and one cut. cut_extra goes in ahead of the works, so its
// lines fall into the :CUT section and not into a work.
std::string cut_with(const std::string& works, const std::string& cut_extra = "") {
    return ":JOB\nJIdentNo = TC\n" + BAR + ":CUT\nCLength = 1000\n" + cut_extra + works;
}

// A drilled hole on side 1, 5 mm deep. The lines of extra are appended to the same :WORK section,
// which is how a test adds a fixed tool reference to an otherwise ordinary hole.
std::string hole(double d, const std::string& extra = "") {
    return ":WORK\nWComment = H\nWType = D\nWSide = 1\nWX1 = 100\nWY1 = 10\nWW1 = " + text::format_g(d) +
           "\nWDepth = 5\n" + extra;
}

// A line's texts as the window shows them in Turkish.
std::vector<std::string> plain_all(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(i18n::plain(v));
    return out;
}

// Reads one column over all the lines. The checked at() turns a column number beyond the row into
// an exception, so a changed column layout fails the test instead of reading past the end.
std::vector<std::string> column(const std::vector<ReviewLine>& lines, std::size_t col) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(i18n::plain(l.values.at(col)));
    return out;
}

TEST(ToolCheckReport, NumbersBarsAndCutsOverAllRecords) {
    // Bar 2 is disabled; bar 3's first cut is disabled; the second cut has
    // three copies and a disabled work.
    JbxJob job = job_from_text(":JOB\nJIdentNo = TC\n" + BAR + ":CUT\nCLength = 1000\n" + hole(8) +
                               BAR + "BDisable = 1\n:CUT\nCLength = 1000\n" + hole(8) + BAR +
                               ":CUT\nCLength = 1000\nCDisable = 1\n" + hole(8) +
                               ":CUT\nCLength = 900\nCCount = 3\n" + hole(8) +
                               ":WORK\nWType = D\nWDisable = 1\nWW1 = 8\nWDepth = 5\n" +
                               hole(8, "WX1 = 300\n"));
    MachineSetup setup = make_setup({make_tool(3, 8)});
    const auto rows = operation_report(job, setup);
    // Bar 1 gives one row and bar 3's second cut gives two, as its middle work is disabled. CCount
    // = 3 adds no rows, because the report lists works and not produced pieces.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].bar_label, "Bar 1");
    EXPECT_EQ(rows[0].part_label, "Parça 1/1");
    // Disabled records are left out of the rows but still counted in the labels: the bar after the
    // disabled one is "Bar 3", and the cut after the disabled one is "Parça 2/2". The bar and cut
    // pointers are the job's own records, so the job has to outlive the rows.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(rows[i].bar_label, "Bar 3");
        EXPECT_EQ(rows[i].part_label, "Parça 2/2");
        EXPECT_EQ(rows[i].bar, job.bars[2].get());
        EXPECT_EQ(rows[i].cut, job.bars[2]->cuts[1].get());
    }
    EXPECT_EQ(rows[1].work, job.bars[2]->cuts[1]->works[0].get());
    // The third row points at works[2], because works[1] is the disabled one.
    EXPECT_EQ(rows[2].work, job.bars[2]->cuts[1]->works[2].get());
    for (const auto& r : rows) {
        EXPECT_TRUE(r.valid);
        EXPECT_EQ(r.label, "Delik");
        ASSERT_NE(r.preview, nullptr);
        EXPECT_EQ(r.preview->rec, r.work);
        ASSERT_TRUE(r.chosen.has_value());
        EXPECT_EQ(r.chosen->place, 3);
        EXPECT_TRUE(r.problems.empty());
    }
}

// The three works take different ways through the report: a hole with a fitting tool, a hole whose
// fixed reference matches no tool, and a type without a size rule. Copies of the raw values taken
// beforehand show that none of these ways writes into the works.
TEST(ToolCheckReport, ReportLeavesTheJobAlone) {
    JbxJob job = job_from_text(cut_with(hole(8) + hole(8, "WTPreFixTIdent = FREMD\n") +
                                        ":WORK\nWType = Q\nWX1 = 10\n"));
    MachineSetup setup = make_setup({make_tool(3, 8), make_tool(4, 6)});
    std::vector<ValueMap> before;
    for (const auto& w : job.bars[0]->cuts[0]->works) before.push_back(w->raw());
    (void)operation_report(job, setup);
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(job.bars[0]->cuts[0]->works[i]->raw() == before[i]) << i;
}

// C and D take WW1; L, M, S and PZ take WW2 even where WW1 is larger. R takes twice WW3, so 4
// gives 8, and falls back to WW2 = 12 when WW3 is 0. An unknown type yields an empty optional,
// which differs from a size of 0.
TEST(ToolCheckReport, RequiredSizePerType) {
    struct Case {
        std::string type;
        std::string sizes;
        std::optional<double> size;
    } cases[] = {
        {"C", "WW1 = 12\nWW2 = 5\n", 12},
        {"D", "WW1 = 8\nWW2 = 5\n", 8},
        {"L", "WW1 = 30\nWW2 = 9\n", 9},
        {"M", "WW1 = 100\nWW2 = 7\n", 7},
        {"S", "WW1 = 30\nWW2 = 3\n", 3},
        {"R", "WW1 = 20\nWW2 = 12\nWW3 = 4\n", 8},
        {"R", "WW1 = 20\nWW2 = 12\nWW3 = 0\n", 12},
        {"PZ", "WW1 = 20\nWW2 = 13\nWW3 = 38\n", 13},
        {"Q", "WW1 = 20\n", std::nullopt},
    };
    for (const auto& c : cases) {
        JbxJob job = job_from_text(cut_with(":WORK\nWType = " + c.type + "\nWSide = 1\n" + c.sizes));
        WorkRec& work = *job.bars[0]->cuts[0]->works[0];
        EXPECT_EQ(toolcheck::required_size(work), c.size) << c.type << " " << c.sizes;
    }
}

// When WDT steps are present they alone decide: of 2, 6.5 and 4 the deepest is 6.5, and WDepth = 9
// is ignored. Without steps WDepth is taken as it stands, sign included, so -2 stays -2.
TEST(ToolCheckReport, DepthIsTheDeepestStep) {
    struct Case {
        std::string steps;
        double depth;
    } cases[] = {
        {"WDepth = 5\n", 5},
        {"WDepth = 9\nWDT0D = 2\nWDT0M = 0\nWDT1D = 6.5\nWDT2D = 4\n", 6.5},
        {"WDepth = -2\n", -2},
    };
    MachineSetup setup = make_setup({make_tool(3, 8)});
    for (const auto& c : cases) {
        JbxJob job = job_from_text(cut_with(":WORK\nWType = D\nWSide = 1\nWX1 = 100\nWY1 = 10\nWW1 = 8\n" + c.steps));
        const auto rows = operation_report(job, setup);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].depth, c.depth) << c.steps;
    }
}

TEST(ToolCheckReport, FaceAngleAndPositionText) {
    struct Case {
        std::string work;
        double theta;
        std::string xy;
    } cases[] = {
        // Top and bottom: Y from the rear face of the 50 mm bar.
        {"WSide = 1\nWX1 = 100.5\nWY1 = 10\n", 0, "X100.5 / Y40"},
        {"WSide = 6\nWX1 = 1234.5678\nWY1 = -10\n", -180, "X1234.57 / Y40"},
        {"WSide = 2\nWX1 = 0.00001\nWY1 = 10\n", -90, "X1e-05 / Y10"},
        {"WSide = 3\nWX1 = 5\nWY1 = 10\n", -270, "X5 / Y10"},
        {"WSide = 7\nWPAngleX = 30\nWX1 = 5\nWY1 = 10\n", -30, "X5 / Y10"},
        {"WSide = 4\nWX1 = 5\nWY1 = 10\n", 0, "X5 / Y10"},
    };
    // On sides 1 and 6 the shown Y is the bar width less the amount of WY1, so both 10 and -10
    // give 50 - 10 = 40. The other sides show their local Y unchanged. Side 7 takes its angle from
    // WPAngleX with the sign turned, so 30 gives -30.
    for (const auto& c : cases) {
        JbxJob job = job_from_text(cut_with(":WORK\nWType = D\nWW1 = 8\n" + c.work));
        WorkRec& work = *job.bars[0]->cuts[0]->works[0];
        EXPECT_EQ(toolcheck::face_angle(work), c.theta) << c.work;
        EXPECT_EQ(toolcheck::work_xy(work), c.xy) << c.work;
    }
}

TEST(ToolCheckReport, FreeFaceIsInspectedAtItsOwnAngle) {
    // WPAngleX 30 gives the face angle -30, that is the machine angle 30.
    Tool fits = make_tool(3, 8, "MILL", 7);
    fits.a_min = 20;
    fits.a_max = 40;
    // This tool's window of 320 to 340 would cover 330, which is what -30 becomes if the sign is
    // not turned back. It must be refused, so the test tells the two directions apart.
    Tool mirrored = make_tool(4, 8, "MILL", 7);
    mirrored.a_min = 320;
    mirrored.a_max = 340;
    MachineSetup setup = make_setup({fits, mirrored});
    JbxJob job = job_from_text(cut_with(":WORK\nWType = D\nWSide = 7\nWPAngleX = 30\nWX1 = 100\nWW1 = 8\nWDepth = 3\n"));
    const auto rows = operation_report(job, setup);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].tool_details.size(), 2u);
    EXPECT_EQ(rows[0].tool_details[0].second, "Uygun");
    EXPECT_EQ(rows[0].tool_details[1].second, "Yüz/açı uyumsuz (takım yüzü 7)");
    ASSERT_TRUE(rows[0].chosen.has_value());
    EXPECT_EQ(rows[0].chosen->place, 3);
}

TEST(ToolCheckReport, OperationsThatCannotBeMachined) {
    MachineSetup setup = make_setup({make_tool(3, 8)});
    JbxJob job = job_from_text(cut_with(hole(8, "WTPreFixTIdent = FREMD-42\n") + ":WORK\nWType = Q\nWX1 = 10\n"));
    const auto rows = operation_report(job, setup);
    ASSERT_EQ(rows.size(), 2u);

    // A fixed reference that names no tool of the table.
    const auto& fixed = rows[0];
    EXPECT_FALSE(fixed.valid);
    EXPECT_FALSE(fixed.chosen.has_value());
    ASSERT_EQ(fixed.tool_details.size(), 1u);
    // A reason that belongs to no tool still gets an entry, with an empty tool in front of the
    // text. Code that walks tool_details has to test the optional before it reads a tool.
    EXPECT_FALSE(fixed.tool_details[0].first.has_value());
    EXPECT_EQ(kelvio::marks::plain(fixed.tool_details[0].second), "Sabit takım 'FREMD-42' takım tablosunda bulunamadı");
    ASSERT_FALSE(fixed.problems.empty());
    EXPECT_NE(fixed.problems[0].find("FREMD-42"), std::string::npos) << fixed.problems[0];

    // A type without a size rule.
    const auto& odd = rows[1];
    EXPECT_EQ(odd.label, "Q");
    EXPECT_FALSE(odd.size.has_value());
    EXPECT_FALSE(odd.valid);
    ASSERT_EQ(odd.tool_details.size(), 1u);
    EXPECT_FALSE(odd.tool_details[0].first.has_value());
    EXPECT_EQ(odd.tool_details[0].second, "İşlem tipi 'Q' desteklenmiyor");
    EXPECT_FALSE(odd.problems.empty());

    // The view gets its own copy of the rows, so the references fixed and odd stay valid for the
    // comparisons that follow.
    ToolOverview view{std::vector<OperationReportRow>(rows)};
    const auto lines = view.operation_lines();
    EXPECT_EQ(column(lines, 8), (std::vector<std::string>(2, "KAPALI · takım/işlem sorunu")));
    EXPECT_EQ(column(lines, 4), (std::vector<std::string>(2, "—")));
    EXPECT_EQ(column(lines, 5), (std::vector<std::string>(2, "—")));
    EXPECT_EQ(column(lines, 6), (std::vector<std::string>(2, "—")));
    EXPECT_FALSE(lines[0].good);
    EXPECT_EQ(i18n::plain(view.footer_note()), "2 işlem uygun takım/işleme yolu bulamadı; bu işlemler NC'de kapalı kalacak.");
    // The first row shows its problems; the missing tool is one red line.
    EXPECT_EQ(view.details(), fixed.problems[0] + "\n" + fixed.problems.at(1));
    ASSERT_EQ(view.tool_lines().size(), 1u);
    EXPECT_EQ(plain_all(view.tool_lines()[0].values),
              (std::vector<std::string>{"Takım bulunamadı", "—", "—", "—",
                                        "Sabit takım 'FREMD-42' takım tablosunda bulunamadı"}));
    EXPECT_FALSE(view.tool_lines()[0].good);
    // Row 0 is shown from construction on; show_row replaces both the details and the tool lines
    // with those of the second row.
    view.show_row(1);
    std::string joined;
    for (const auto& p : odd.problems) joined += (joined.empty() ? "" : "\n") + p;
    EXPECT_EQ(view.details(), joined);
    EXPECT_EQ(view.tool_lines().at(0).values.back(), "İşlem tipi 'Q' desteklenmiyor");
}

TEST(ToolOverview, ValidRowTextsAndToolLines) {
    Tool chosen = make_tool(3, 8);
    chosen.ident = "Freze 8";
    chosen.length_cutting = 22.5;
    chosen.length_intrusion = 35;
    chosen.length_total = 75;
    Tool thin = make_tool(5, 6);
    Tool wide = make_tool(7, 12);
    MachineSetup setup = make_setup({thin, chosen, wide});
    JbxJob job = job_from_text(cut_with(":WORK\nWType = C\nWSide = 1\nWX1 = 250\nWY1 = 20\nWW1 = 8\n"
                                        "WDT0D = 2\nWDT0M = 0\nWDT1D = 6.5\nWDT1M = 1\n"));
    // The 6 mm tool also suits the 8 mm pocket and comes first in the table, yet the 8 mm tool is
    // chosen; the 12 mm tool is too large. The depth of 6.5 comes from the deeper of the two
    // steps, and Y30 is the bar width 50 less WY1 = 20.
    ToolOverview view(job, setup);
    ASSERT_EQ(view.rows().size(), 1u);
    const auto lines = view.operation_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].id, "0");
    EXPECT_TRUE(lines[0].good);
    EXPECT_EQ(plain_all(lines[0].values),
              (std::vector<std::string>{"Bar 1 · Parça 1/1", "Daire cep", "X250 / Y30", "1", "T3 · Freze 8",
                                        "22.5 / 35 mm", "75 mm", "6.5 mm", "UYGUN"}));
    EXPECT_EQ(view.footer_note(), "Tüm etkin işlemler için uygun takım bulundu.");
    ASSERT_EQ(view.shown(), std::optional<std::size_t>(0));
    EXPECT_EQ(view.details(),
              "Daire cep · X250 / Y30 (üst/alt: arkadan; diğer yüzler: yerel) · yüz 1 · istenen çap/genişlik 8 mm, "
              "işleme derinliği 6.5 mm.");
    const auto& tools = view.tool_lines();
    ASSERT_EQ(tools.size(), 3u);
    // In table order; the chosen tool's line names itself, the others their reason.
    EXPECT_EQ(i18n::plain(tools[0].values[0]), "T5 · T5 D6");
    EXPECT_EQ(i18n::plain(tools[0].values[4]), "Uygun");
    EXPECT_TRUE(tools[0].good);
    EXPECT_EQ(plain_all(tools[1].values),
              (std::vector<std::string>{"T3 · Freze 8", "Ø8 mm", "22.5 / 35 mm", "75 mm", "Seçilen takım"}));
    EXPECT_TRUE(tools[1].good);
    EXPECT_EQ(i18n::plain(tools[2].values[4]), "Çap büyük (Ø12 > gerekli 8 mm)");
    EXPECT_FALSE(tools[2].good);
}

TEST(ToolOverview, ChosenToolThatIsNotPlainlySuitableStaysRed) {
    // The chosen place's line reads "Seçilen takım" but keeps the colour of its reason.
    OperationReportRow row;
    JbxJob job = job_from_text(cut_with(hole(8)));
    row.work = job.bars[0]->cuts[0]->works[0].get();
    row.label = "Delik";
    row.valid = true;
    row.chosen = make_tool(3, 8);
    // The colour follows the reason text: only the entry with "Uygun" becomes good. The first
    // entry has the chosen place 3, so its text is replaced, but its colour is still decided by
    // "Yüz uyumsuz".
    row.tool_details = {{make_tool(3, 8), "Yüz uyumsuz"}, {make_tool(4, 8), "Uygun"}};
    ToolOverview view(std::vector<OperationReportRow>{row});
    ASSERT_EQ(view.tool_lines().size(), 2u);
    EXPECT_EQ(i18n::plain(view.tool_lines()[0].values[4]), "Seçilen takım");
    EXPECT_FALSE(view.tool_lines()[0].good);
    EXPECT_TRUE(view.tool_lines()[1].good);
}

// The only work is disabled, so there is nothing to list. The footer still gives the all-suitable
// message, because it reports failing rows and there are none.
TEST(ToolOverview, NoRowsAndTheAnswer) {
    JbxJob job = job_from_text(cut_with(":WORK\nWType = D\nWDisable = 1\nWW1 = 8\n"));
    MachineSetup setup = make_setup({make_tool(3, 8)});
    {
        ToolOverview view(job, setup);
        EXPECT_TRUE(view.rows().empty());
        EXPECT_EQ(view.details(), "Etkin işlem bulunamadı.");
        EXPECT_FALSE(view.shown().has_value());
        EXPECT_TRUE(view.tool_lines().empty());
        EXPECT_EQ(view.footer_note(), "Tüm etkin işlemler için uygun takım bulundu.");
        view.show_row(0);  // nothing to show
        EXPECT_FALSE(view.shown().has_value());
    }
    struct Case {
        bool go_on;
        bool result;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        ToolOverview view(job, setup);
        int closed = 0;
        view.on_close = [&] { ++closed; };
        // The result is false until the user continues, so a window closed in some other way
        // counts as a refusal. Both answers call on_close exactly once.
        EXPECT_FALSE(view.result());
        if (c.go_on)
            view.continue_to_simulation();
        else
            view.cancel();
        EXPECT_EQ(closed, 1);
        EXPECT_EQ(view.result(), c.result);
    }
}

TEST(ToolOverview, ReportFailurePassesToTheCaller) {
    // An extra plunge value that is not a number fails the engine.
    MachineSetup setup = make_setup({make_tool(3, 8)}, {{"_KelvioDepthExtra", "abc"}});
    JbxJob job = job_from_text(cut_with(hole(8)));
    // The report is made inside the constructor, so the engine's exception leaves it and no view
    // exists afterwards. The caller has to guard the construction itself.
    EXPECT_EQ(test::failure_of<InvalidValue>([&] { ToolOverview view(job, setup); }),
              "Derinliğe ek dalma sıfır veya daha büyük olmalı");
}

}  // namespace
}  // namespace kelvio::app
