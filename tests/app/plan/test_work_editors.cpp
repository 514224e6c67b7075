// The two small work editors without a display: what each shows at the
// start and what its apply button writes or refuses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/plan/edit_rules.hpp"
#include "app/plan/work_editors.hpp"
#include "kelvio/job/doc.hpp"

namespace kelvio::app {
namespace {

// The smallest document a work editor can open on: one bar, one cut on it and one work on that
// cut. The table tests build a new one per row, so a value applied in one row cannot reach the
// next. The work pointer comes from the reference that add_work returns, so use it only while doc
// is alive.
struct OneWork {
    Document doc = Document::new_();
    WorkRec* work = nullptr;
    OneWork() {
        BarRec& bar = doc.add_bar("P");
        CutRec& cut = doc.add_cut(bar, 1000);
        work = &doc.add_work(cut, "D", 1);
    }
};

// Places 3 and 12 differ from the list positions 0 and 1, so a mix-up of place and position shows.
// The label "T12 · D8" joins the place and the ident.
MachineSetup two_tools() {
    MachineSetup setup;
    setup.tools.resize(2);
    setup.tools[0].place = 3;
    setup.tools[0].ident = "F6";
    setup.tools[1].place = 12;
    setup.tools[1].ident = "D8";
    return setup;
}

TEST(WorkEditors, TechnologyFormShowsTheWorksToolAndValues) {
    const MachineSetup setup = two_tools();
    struct Case {
        const char* fixed_tool;
        const MachineSetup* setup;
        std::size_t shown;
    };
    // Entry 0 is the automatic choice, so a tool at position 1 of the setup is shown at index 2.
    const Case cases[] = {
        {"", &setup, 0},
        {"D8", &setup, 2},
        {"T5-unknown", &setup, 0},  // an unknown tool shows "Otomatik"
        {"D8", nullptr, 0},         // without a machine only "Otomatik"
    };
    for (const Case& c : cases) {
        OneWork w;
        w.doc.set(*w.work, "WTPreFixTIdent", c.fixed_tool);
        w.doc.set(*w.work, "WTechFeed", "900");
        TechnologyForm form(w.doc, *w.work, c.setup);
        // An index below the size also proves that the list is not empty, which front() needs.
        ASSERT_LT(form.tool_index(), form.tool_labels().size()) << c.fixed_tool;
        EXPECT_EQ(form.tool_index(), c.shown) << c.fixed_tool;
        EXPECT_EQ(form.tool_labels().front(), planedit::TECH_AUTO);
        // The second value is the feed; the speed stands before it.
        EXPECT_EQ(form.values()[1], "900");
        EXPECT_FALSE(form.applied());
    }
}

TEST(WorkEditors, TechnologyFormRefusesAValueThatIsNotANumber) {
    const MachineSetup setup = two_tools();
    struct Case {
        const char* tool_label;
        std::vector<std::string> values;
        std::optional<std::string> refusal;
        const char* tool, *speed, *feed;
    };
    // The work starts with tool F6 and feed 900. In the first row only the feed "x" is bad, yet
    // the good tool and speed are not written either. Blanks are trimmed and "1,5" is stored as
    // "1.5"; empty texts clear the stored values, and an unknown label counts as automatic.
    const Case cases[] = {
        {"T12 · D8", {"12000", "x", ""}, planedit::TECH_NOT_NUMBER, "F6", "", "900"},
        {"T12 · D8", {" 12000 ", " 1,5 ", ""}, std::nullopt, "D8", "12000", "1.5"},
        {"Otomatik", {"", "", ""}, std::nullopt, "", "", ""},
        {"no such tool", {"", "7", ""}, std::nullopt, "", "", "7"},
    };
    for (const Case& c : cases) {
        OneWork w;
        w.doc.set(*w.work, "WTPreFixTIdent", "F6");
        w.doc.set(*w.work, "WTechFeed", "900");
        TechnologyForm form(w.doc, *w.work, &setup);
        EXPECT_EQ(form.apply(c.tool_label, c.values), c.refusal) << c.tool_label;
        EXPECT_EQ(form.applied(), !c.refusal) << c.tool_label;
        EXPECT_EQ(w.work->s("WTPreFixTIdent"), c.tool) << c.tool_label;
        EXPECT_EQ(w.work->s("WTechSpeed"), c.speed) << c.tool_label;
        EXPECT_EQ(w.work->s("WTechFeed"), c.feed) << c.tool_label;
    }
}

TEST(WorkEditors, MarksFormShowsATupleAndStoresEmptyAsOne) {
    {
        OneWork w;
        // Nothing has been set yet, so a missing value reads as the empty tuple.
        EXPECT_EQ(MarksForm(w.doc, *w.work).text(), "()");
        w.doc.set(*w.work, "WMeasureMarks", "((0, 'A'),)");
        EXPECT_EQ(MarksForm(w.doc, *w.work).text(), "((0, 'A'),)");
    }
    struct Case {
        const char* typed;
        std::optional<std::string> refusal;
        const char* stored;
    };
    // Rows start from "(9,)", so a refusal can be told from a write: "1, 2" has no parentheses and
    // leaves the old marks standing.
    const Case cases[] = {
        {"1, 2", planedit::MARKS_BAD, "(9,)"},
        {"", std::nullopt, "()"},
        {" (1, 2) ", std::nullopt, "(1, 2)"},
    };
    for (const Case& c : cases) {
        OneWork w;
        w.doc.set(*w.work, "WMeasureMarks", "(9,)");
        MarksForm form(w.doc, *w.work);
        EXPECT_EQ(form.apply(c.typed), c.refusal) << c.typed;
        EXPECT_EQ(form.applied(), !c.refusal) << c.typed;
        EXPECT_EQ(w.work->s("WMeasureMarks"), c.stored) << c.typed;
    }
}

}  // namespace
}  // namespace kelvio::app
