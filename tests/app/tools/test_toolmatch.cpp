// The tool matching window without a display: the tables, the filter, and
// assigning recommended tools to the job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/i18n.hpp"
#include "app/tools/toolmatch.hpp"
#include "kelvio/base/textnum.hpp"
#include "support/engine.hpp"
#include "tk/fakes.hpp"

namespace kelvio::app {
namespace {

using engine_test::job_from_text;
using engine_test::make_setup;
using engine_test::make_tool;

// The text of one drilling block: diameter `d` at X 100, Y 25, depth 5. `extra` is appended as it
// is, so it must consist of whole lines ending in a newline; otherwise the next block joined to
// this one would begin in the middle of a line.
std::string hole(double d, const std::string& extra = "") {
    return ":WORK\nWComment = H\nWType = D\nWSide = 1\nWX1 = 100\nWY1 = 25\nWW1 = " + text::format_g(d) +
           "\nWDepth = 5\n" + extra;
}

// Puts the blocks into a single bar with a single cut, in the order given. `MatchFixture::work`
// relies on this when it looks only in the first cut of the first bar.
Document document_of(const std::string& works) {
    Document doc;
    doc.job = job_from_text(":JOB\nJIdentNo = TM\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\n"
                            "CLength = 1000\n" +
                            works);
    return doc;
}

// Three operations: a foreign fixed reference, an automatic hole, and a hole
// that no tool of the table can make but that has a fixed reference.
struct MatchFixture : ::testing::Test {
    // The order fixes the row numbers used in the tests: 0 is FREMD, 1 is automatic, 2 is ALT-1.
    // Neither reference names a tool of the setup, and the 4 mm hole is narrower than the smallest
    // tool, 6 mm.
    Document doc = document_of(hole(8, "WTPreFixTIdent = FREMD\n") + hole(8) + hole(4, "WTPreFixTIdent = ALT-1\n"));
    // Places and diameters are T5 D6, T3 D8 and T7 D12, deliberately not in the order in which the
    // table lists them.
    MachineSetup setup = make_setup({make_tool(5, 6), make_tool(3, 8), wide()});
    tk::FakePrompter prompter;

    static Tool wide() {
        Tool t = make_tool(7, 12);
        // With a zero length the table shows "Belirtilmemiş" instead of a measure.
        t.length_intrusion = 0;
        return t;
    }
    // Refers into the live job, so a read after an assignment sees what was written. A wrong index
    // throws instead of reading past the end.
    WorkRec& work(std::size_t i) { return *doc.job.bars[0]->cuts[0]->works.at(i); }
};

// A line's texts as the window shows them in Turkish.
std::vector<std::string> plain_all(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    for (const auto& v : values) out.push_back(i18n::plain(v));
    return out;
}

// One column from top to bottom, in Turkish; `at` throws if a line has too few values.
std::vector<std::string> column(const std::vector<MatchLine>& lines, std::size_t col) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(i18n::plain(l.values.at(col)));
    return out;
}

// Ids are compared untranslated. For operations they keep the number from the unfiltered list, so
// a filtered table can read "0", "2".
std::vector<std::string> ids(const std::vector<MatchLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.id);
    return out;
}

TEST_F(MatchFixture, TablesAfterOpening) {
    ToolMatching m(doc, setup, prompter);
    // The counts overlap: row 2 is among the 2 mismatched operations and is also the one without a
    // fitting tool.
    EXPECT_EQ(i18n::plain(m.summary()), "3 işlem · 2 uyumsuz · 1 işlem için uygun takım yok");
    EXPECT_EQ(i18n::tr(m.summary(), "English"), "3 operations · 2 mismatched · no fitting tool for 1 operation");
    EXPECT_EQ(i18n::tr(m.summary(), "Русский"),
              "3 операции · 2 не совпадают · нет подходящего инструмента для: 1 операция");
    EXPECT_EQ(i18n::plain(m.message()), ToolMatching::START_MESSAGE);
    const auto& ops = m.operation_lines();
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(plain_all(ops[0].values),
              (std::vector<std::string>{"Bar 1 / Kesim 1 / İşlem 1", "Delik (delme) / Üst", "8 mm", "5 mm", "FREMD",
                                        "T3 · T3 D8", "Eşleştirme gerekli"}));
    // The type and the face read each in the language, the face too short for
    // the substring rule.
    EXPECT_EQ(i18n::tr(ops[0].values[1], "English"), "Hole (drilling) / Top");
    EXPECT_EQ(i18n::tr(ops[0].values[1], "Deutsch"), "Bohrung (Bohren) / Oben");
    // An operation without a fixed reference reads "Otomatik"; the others show their reference
    // even when no tool bears it.
    EXPECT_EQ(column(ops, 4), (std::vector<std::string>{"FREMD", "Otomatik", "ALT-1"}));
    EXPECT_EQ(column(ops, 5), (std::vector<std::string>{"T3 · T3 D8", "T3 · T3 D8", "—"}));
    EXPECT_EQ(column(ops, 6), (std::vector<std::string>{"Eşleştirme gerekli", "Uyumlu", "Uygun takım yok"}));
    EXPECT_FALSE(ops[0].good);
    EXPECT_TRUE(ops[1].good);
    EXPECT_FALSE(ops[2].good);

    // The first row is selected and its tools shown, suggested ones first.
    EXPECT_EQ(m.selected_operation(), std::optional<std::size_t>(0));
    EXPECT_EQ(m.detail(),
              "Bar 1 / Kesim 1 / İşlem 1 · Derinlik 5 mm. Kesici / dalma boyu önerisinde takımın emniyet dalışı da "
              "hesaba katılır.");
    const auto& tools = m.tool_lines();
    ASSERT_EQ(tools.size(), 3u);
    // The hole is 5 mm deep, but the verdict reports 7 mm because the safety plunge is included.
    EXPECT_EQ(plain_all(tools[0].values), (std::vector<std::string>{"T3 · T3 D8", "Ø8", "30 mm", "80 mm", "40 mm",
                                                         "Uygun · emniyet dahil 7 mm"}));
    // A smaller tool still suits the 8 mm hole, so T5 D6 follows T3 D8 as a suggestion, while T7
    // D12 is too large and comes last.
    EXPECT_EQ(i18n::plain(tools[1].values[0]), "T5 · T5 D6");
    EXPECT_EQ(plain_all(tools[2].values), (std::vector<std::string>{"T7 · T7 D12", "Ø12", "30 mm", "80 mm", "Belirtilmemiş",
                                                         "Çap büyük (Ø12 > gerekli 8 mm)"}));
    EXPECT_TRUE(tools[0].good);
    EXPECT_TRUE(tools[1].good);
    EXPECT_FALSE(tools[2].good);
    EXPECT_EQ(m.selected_tool(), std::optional<std::size_t>(0));
    EXPECT_TRUE(m.assign_enabled());
    // Row 0 is mismatched and has a recommendation, which is enough for bulk assignment.
    EXPECT_TRUE(m.bulk_enabled());

    // Only unsuitable lines: nothing is selected and nothing can be assigned.
    m.select_operation(2);
    // The row is shown although its tools of 6, 8 and 12 mm are all too large for 4 mm.
    EXPECT_EQ(m.shown(), std::optional<std::size_t>(2));
    EXPECT_FALSE(m.selected_tool().has_value());
    EXPECT_FALSE(m.assign_enabled());
    for (const auto& l : m.tool_lines()) EXPECT_FALSE(l.good);
}

TEST_F(MatchFixture, ToolsLineOrderAndAssignButton) {
    // Suggested first, then larger diameter, then lower place.
    setup = make_setup({make_tool(9, 8), make_tool(1, 12), make_tool(2, 8), make_tool(6, 12), make_tool(4, 6),
                        make_tool(8, 10)});
    ToolMatching m(doc, setup, prompter);
    EXPECT_EQ(column(m.tool_lines(), 0), (std::vector<std::string>{"T2 · T2 D8", "T9 · T9 D8", "T4 · T4 D6",
                                                                   "T1 · T1 D12", "T6 · T6 D12", "T8 · T8 D10"}));
    // Tool ids are positions in the sorted table, not places in the machine.
    EXPECT_EQ(ids(m.tool_lines()), (std::vector<std::string>{"0", "1", "2", "3", "4", "5"}));
    struct Case {
        std::optional<std::size_t> line;
        bool enabled;
    } cases[] = {{3, false}, {1, true}, {std::nullopt, false}, {42, false}, {2, true}};
    for (const auto& c : cases) {
        m.select_tool(c.line);
        EXPECT_EQ(m.assign_enabled(), c.enabled) << (c.line ? static_cast<long>(*c.line) : -1L);
    }
    // Asserted, since the next line dereferences it. An unsuitable line yields null.
    ASSERT_NE(m.candidate(2), nullptr);
    EXPECT_EQ(m.candidate(2)->reference, "T4 D6");
    EXPECT_EQ(m.candidate(3), nullptr);
}

TEST_F(MatchFixture, AssignOneKeepsTheOperationSelected) {
    ToolMatching m(doc, setup, prompter);
    m.select_tool(1);  // T5, the smaller suitable tool
    m.assign_one();
    EXPECT_TRUE(m.changed());
    EXPECT_TRUE(doc.dirty);
    // The tool's reference is written, not the "T5 · T5 D6" label of the table.
    EXPECT_EQ(work(0).s("WTPreFixTIdent"), "T5 D6");
    EXPECT_EQ(m.selected_operation(), std::optional<std::size_t>(0));
    EXPECT_EQ(i18n::plain(m.operation_lines()[0].values[4]), "T5 D6");
    // The engine now picks the fixed T5, one of the suggestions.
    EXPECT_EQ(i18n::plain(m.operation_lines()[0].values[6]), "Uyumlu");
    // Row 0 now matches, so the mismatches fall from 2 to 1; row 2 remains.
    EXPECT_EQ(i18n::plain(m.summary()), "3 işlem · 1 uyumsuz · 1 işlem için uygun takım yok");
    EXPECT_EQ(i18n::plain(m.message()), "Seçili işlem için takım atandı. Değişikliği saklamak için iş dosyasını kaydedin.");
    EXPECT_TRUE(prompter.calls.empty());
}

TEST_F(MatchFixture, AssignedRowLeavesTheFilteredTable) {
    ToolMatching m(doc, setup, prompter);
    m.set_only_mismatch(true);
    EXPECT_EQ(ids(m.operation_lines()), (std::vector<std::string>{"0", "2"}));
    // The summary still counts all three operations, although the filter hides row 1.
    EXPECT_EQ(i18n::plain(m.summary()), "3 işlem · 2 uyumsuz · 1 işlem için uygun takım yok");
    m.select_operation(1);  // not shown: ignored
    EXPECT_EQ(m.shown(), std::optional<std::size_t>(0));
    m.assign_one();
    EXPECT_EQ(work(0).s("WTPreFixTIdent"), "T3 D8");
    EXPECT_EQ(ids(m.operation_lines()), std::vector<std::string>{"2"});
    // Row 0 matches after the assignment and drops out, so the selection moves to row 2, which has
    // no suitable tool to assign.
    EXPECT_EQ(m.selected_operation(), std::optional<std::size_t>(2));
    EXPECT_FALSE(m.assign_enabled());
    EXPECT_FALSE(m.bulk_enabled());
}

TEST_F(MatchFixture, AssignAllTakesTheFirstRecommendation) {
    ToolMatching m(doc, setup, prompter);
    m.select_operation(2);
    m.assign_all();
    EXPECT_TRUE(m.changed());
    EXPECT_EQ(work(0).s("WTPreFixTIdent"), "T3 D8");
    // Row 1 already matched and stays automatic; row 2 has no recommendation and keeps its old
    // reference.
    EXPECT_EQ(work(1).s("WTPreFixTIdent"), "");
    EXPECT_EQ(work(2).s("WTPreFixTIdent"), "ALT-1");
    EXPECT_EQ(column(m.operation_lines(), 4), (std::vector<std::string>{"T3 D8", "Otomatik", "ALT-1"}));
    // Row 2 was selected before; unlike `assign_one`, the bulk assignment returns to the first
    // row.
    EXPECT_EQ(m.selected_operation(), std::optional<std::size_t>(0));
    EXPECT_EQ(i18n::plain(m.message()),
              "1 işlem için önerilen takım atandı. Değişiklikleri saklamak için iş dosyasını kaydedin.");
    EXPECT_FALSE(m.bulk_enabled());

    // Nothing left to assign: nothing changes and no message is set.
    doc.dirty = false;
    // Read before the filter call, so the single step checked at the end covers both that call and
    // the second `assign_all`.
    const auto version = m.operations_version();
    m.set_only_mismatch(false);
    const std::string message = m.message();
    m.assign_all();
    EXPECT_FALSE(doc.dirty);
    EXPECT_EQ(m.message(), message);
    EXPECT_EQ(m.operations_version(), version + 1);
}

TEST(ToolMatching, EmptyTablesAndClosing) {
    MachineSetup setup = make_setup({make_tool(3, 8)});
    tk::FakePrompter prompter;
    {
        // Both holes are automatic and fit T3 D8, so the mismatch filter leaves no row.
        Document doc = document_of(hole(8) + hole(8));
        ToolMatching m(doc, setup, prompter);
        m.set_only_mismatch(true);
        EXPECT_TRUE(m.operation_lines().empty());
        EXPECT_EQ(m.detail(), "Gösterilecek uyumsuz işlem yok.");
        EXPECT_TRUE(m.tool_lines().empty());
        EXPECT_FALSE(m.assign_enabled());
        EXPECT_FALSE(m.bulk_enabled());
        m.assign_one();  // nothing selected
        EXPECT_FALSE(m.changed());
        int closed = 0;
        m.on_close = [&] { ++closed; };
        m.close();
        EXPECT_EQ(closed, 1);
    }
    // The only operation is disabled and therefore not counted. The detail text differs from the
    // one for a table emptied by the filter.
    Document empty = document_of(":WORK\nWType = D\nWDisable = 1\nWW1 = 8\n");
    ToolMatching m(empty, setup, prompter);
    EXPECT_EQ(i18n::plain(m.summary()), "0 işlem · 0 uyumsuz · 0 işlem için uygun takım yok");
    EXPECT_EQ(m.detail(), "İş dosyasında etkin işlem bulunamadı.");
    EXPECT_FALSE(m.selected_operation().has_value());
}

// The parameter is spoilt only after construction, so the first computation succeeds and the one
// following the assignment fails. The reference is already written by then, and the success
// message is not set.
TEST_F(MatchFixture, FailedRecomputationIsShownAndTheAssignmentStays) {
    ToolMatching m(doc, setup, prompter);
    setup.machine.params.set("_KelvioDepthExtra", "abc");
    m.assign_one();
    EXPECT_TRUE(m.changed());
    EXPECT_EQ(work(0).s("WTPreFixTIdent"), "T3 D8");
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].kind, "error");
    EXPECT_EQ(prompter.calls[0].title, "Takım uyumu");
    EXPECT_EQ(prompter.calls[0].text, "Derinliğe ek dalma sıfır veya daha büyük olmalı");
    EXPECT_EQ(m.message(), ToolMatching::START_MESSAGE);
}

}  // namespace
}  // namespace kelvio::app
