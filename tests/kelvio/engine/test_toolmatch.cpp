// Tool recommendations: rows per active work, suggestions tried through the
// engine, reasons per tool, and storing a chosen tool in the document.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kelvio/engine/toolmatch.hpp"
#include "support/engine.hpp"

namespace kelvio {
namespace {

using engine_test::job_from_text;
using engine_test::make_setup;
using engine_test::make_tool;

// Wraps the given works in one bar with one cut, so tests reach them as
// job.bars[0]->cuts[0]->works[i]. The works go last, because a section's keys belong to the
// section header above them.
std::string cut_with(const std::string& works) {
    return ":JOB\nJIdentNo = TM\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n" +
           works;
}

// A type D work of diameter d on side 1, 5 deep. Lines in extra are appended to the same :WORK
// section, so each needs its own newline or the next section would run into it.
std::string hole(double d, const std::string& extra = "") {
    return ":WORK\nWComment = H\nWType = D\nWSide = 1\nWX1 = 100\nWY1 = 25\nWW1 = " + text::format_g(d) +
           "\nWDepth = 5\n" + extra;
}

// Keeps the order of the suggestions, so comparing the result checks the ranking as well as the
// membership.
std::vector<int> suggested_places(const ToolMatch& m) {
    std::vector<int> out;
    for (const auto& s : m.suggestions) out.push_back(s.tool.place);
    return out;
}

std::vector<std::string> suggested_refs(const ToolMatch& m) {
    std::vector<std::string> out;
    for (const auto& s : m.suggestions) out.push_back(s.reference);
    return out;
}

// The reason given for the tool at `place` ("" when it was not examined).
std::string reason_for(const ToolMatch& m, int place) {
    // An entry without a tool is a reason for the whole row and is skipped here. The first entry
    // with the place wins, so when two tools share a place the second one's reason must be read by
    // its index in details.
    for (const auto& [tool, reason] : m.details)
        if (tool && tool->place == place) return reason;
    return {};
}

Tool drill(int place, double d) { return make_tool(place, d, "DRILL"); }

TEST(ToolMatch, RowsCoverEnabledWorksWithTheirPositions) {
    // Bar 1 has three works in its first cut, the second disabled, and then a disabled cut; bar 2
    // is disabled; bar 3 has an empty cut and then one with a hole. That leaves three active
    // works.
    JbxJob job = job_from_text(
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n" + hole(8) +
        ":WORK\nWType = D\nWDisable = 1\n" + hole(8, "WTPreFixTIdent =  t3 \n") +
        ":CUT\nCLength = 900\nCDisable = 1\n" + hole(8) +
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\nBDisable = 1\n:CUT\nCLength = 1000\n" + hole(8) +
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n:CUT\nCLength = 800\n" +
        hole(8));
    MachineSetup setup = make_setup({make_tool(3, 8)});
    const auto rows = recommend_tools(job, setup);
    ASSERT_EQ(rows.size(), 3u);
    // Positions count the disabled and empty neighbours too: the work after the disabled one is
    // still number 3, and the last row is bar 3, cut 2.
    EXPECT_EQ(rows[0].location, "Bar 1 / Kesim 1 / İşlem 1");
    EXPECT_EQ(rows[1].location, "Bar 1 / Kesim 1 / İşlem 3");
    EXPECT_EQ(rows[2].location, "Bar 3 / Kesim 2 / İşlem 1");
    // A row points at the work inside the job instead of holding a copy, so the job must outlive
    // its rows.
    EXPECT_EQ(rows[0].work, job.bars[0]->cuts[0]->works[0].get());
    EXPECT_EQ(rows[1].work, job.bars[0]->cuts[0]->works[2].get());
    // A work without a reference reads "Otomatik". A stored one is shown with its outer blanks
    // removed but its letter case kept, so "  t3 " becomes "t3".
    EXPECT_EQ(rows[0].current, "Otomatik");
    EXPECT_EQ(rows[1].current, "t3");
    for (const auto& r : rows) {
        ASSERT_TRUE(r.size.has_value());
        EXPECT_EQ(*r.size, 8.0);
        EXPECT_EQ(r.depth, 5.0);
        // This holds for the "t3" row as well: the bare place number, in either letter case, is
        // accepted for the tool whose full reference is "T3 D8".
        EXPECT_TRUE(r.compatible) << r.location;
        EXPECT_EQ(suggested_refs(r), std::vector<std::string>{"T3 D8"});
        // Depth 5 plus the tool's safety distance of 2.
        EXPECT_EQ(r.suggestions.at(0).reach, 7.0);
    }
}

TEST(ToolMatch, ForeignReferenceIsReportedAndLeavesTheWorkAlone) {
    JbxJob job = job_from_text(cut_with(hole(8, "WTPreFixTIdent = FREMD-42 \n")));
    MachineSetup setup = make_setup({make_tool(3, 8), make_tool(5, 6)});
    WorkRec& work = *job.bars[0]->cuts[0]->works[0];
    // Snapshot of the stored values, compared after the call to show that trying tools wrote
    // nothing into the work.
    const ValueMap before = work.raw();
    const auto rows = recommend_tools(job, setup);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].current, "FREMD-42");
    // The unknown reference does not narrow the search. Both tools fit the 8 mm hole, and the
    // larger diameter comes first; only compatible turns false, because FREMD-42 names neither of
    // them.
    EXPECT_EQ(suggested_places(rows[0]), (std::vector<int>{3, 5}));
    EXPECT_FALSE(rows[0].compatible);
    ASSERT_EQ(rows[0].details.size(), 2u);
    EXPECT_EQ(rows[0].details[0].second, "Uygun");
    EXPECT_TRUE(work.raw() == before);
    EXPECT_TRUE(work.errors.empty());
    // Even the evaluated numbers stay out of the document's work: WW1 was needed for the
    // judgement, yet nothing is cached here, since the trials run on a copy.
    EXPECT_EQ(work.cached("WW1"), nullptr);
}

TEST(ToolMatch, DrillsOnlyForTheirOwnDiameter) {
    // Place 3 is an 8 mm drill and place 5 a 6 mm tool that is not a drill. The smaller tool can
    // clear a larger opening, so it fits all the cases, while the drill fits only the 8 mm hole.
    // The last case has a width of 8 as well, but type L is no hole, so an equal diameter is not
    // enough.
    MachineSetup setup = make_setup({make_tool(5, 6), drill(3, 8)});
    struct Case {
        std::string work;
        std::vector<int> places;
        std::string drill_reason;
    } cases[] = {
        {hole(8), {3, 5}, "Uygun"},
        {hole(10), {5}, "Matkap yalnız kendi çapında delik için uygundur"},
        {":WORK\nWType = L\nWSide = 1\nWX1 = 100\nWY1 = 25\nWW1 = 30\nWW2 = 8\nWDepth = 5\n", {5},
         "Matkap yalnız kendi çapında delik için uygundur"},
    };
    for (const auto& c : cases) {
        JbxJob job = job_from_text(cut_with(c.work));
        const auto rows = recommend_tools(job, setup);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(suggested_places(rows[0]), c.places) << c.work;
        EXPECT_EQ(reason_for(rows[0], 3), c.drill_reason) << c.work;
        EXPECT_EQ(reason_for(rows[0], 5), "Uygun") << c.work;
    }
}

// Identifiers are compared without outer blanks and letter case, so the first three tools collide.
// The first in the table keeps "Ortak", the second falls back to its place, "T5", and the third
// has neither left and cannot be suggested. A blank identifier counts as none, which gives "T7".
TEST(ToolMatch, ReferencesOfToolsSharingIdentifierOrPlace) {
    Tool first = make_tool(3, 8);
    first.ident = "Ortak";
    Tool second = make_tool(5, 8);
    second.ident = " ortak ";
    Tool third = make_tool(3, 6);  // place 3 is taken by the first tool too
    third.ident = "ORTAK";
    Tool blank = make_tool(7, 6);
    blank.ident = "  ";
    MachineSetup setup = make_setup({first, second, third, blank});
    JbxJob job = job_from_text(cut_with(hole(8)));
    const auto rows = recommend_tools(job, setup);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(suggested_refs(rows[0]), (std::vector<std::string>{"Ortak", "T5", "T7"}));
    EXPECT_EQ(reason_for(rows[0], 5), "Uygun");
    // Details follow the order of the tool table, so index 2 is the third tool. Looking it up by
    // place 3 would return the first tool's reason instead.
    ASSERT_EQ(rows[0].details.size(), 4u);
    EXPECT_EQ(rows[0].details[2].second, "Takım tanımı / numarası benzersiz değil");
}

TEST(ToolMatch, OperationsThatCannotBeJudged) {
    MachineSetup setup = make_setup({make_tool(3, 8)});
    // Each case spoils one input: depth zero or negative, an unknown type, a size of zero, an
    // expression that does not parse, a side that is not accepted, a second size of zero, or a
    // root that yields no number.
    const char* cases[] = {
        "WType = D\nWW1 = 8\nWDepth = 0\n",
        "WType = D\nWW1 = 8\nWDepth = -2\n",
        "WType = Q\nWW1 = 8\nWDepth = 5\n",
        "WType = D\nWW1 = 0\nWDepth = 5\n",
        "WType = D\nWW1 = 8+\nWDepth = 5\n",
        "WType = D\nWW1 = 8\nWDepth = 5\nWSide = 4\n",
        "WType = D\nWW1 = 8\nWDepth = 5\nWSide = 9\n",
        "WType = R\nWW1 = 40\nWW2 = 0\nWDepth = 5\n",
        "WType = D\nWW1 = sqrt(-1)\nWDepth = 5\n",
    };
    for (const char* c : cases) {
        JbxJob job = job_from_text(cut_with(std::string(":WORK\nWX1 = 100\nWY1 = 25\n") + c));
        const auto rows = recommend_tools(job, setup);
        ASSERT_EQ(rows.size(), 1u) << c;
        // The row is rejected before tools are looked at, so there is a single detail and it
        // carries no tool.
        ASSERT_EQ(rows[0].details.size(), 1u) << c;
        EXPECT_FALSE(rows[0].details[0].first.has_value()) << c;
        EXPECT_EQ(rows[0].details[0].second, "İşlem ölçüsü, derinliği veya yüzü geçerli değil") << c;
        EXPECT_TRUE(rows[0].suggestions.empty()) << c;
        EXPECT_FALSE(rows[0].compatible) << c;
    }
    // A type that is not known has no governing size at all, which is reported as empty and not as
    // zero.
    JbxJob unknown = job_from_text(cut_with(":WORK\nWType = Q\nWDepth = 5\n"));
    EXPECT_FALSE(recommend_tools(unknown, setup).at(0).size.has_value());
}

TEST(ToolMatch, GoverningSize) {
    // Type C ignores WW2 and gives 12. For R and PZ a positive WW3 caps the size at twice its
    // value: 2 * 4 = 8 is below 20, and 2 * 5 = 10 is below 13, but 2 * 38 = 76 is above 13 and
    // changes nothing. A negative WW3 is ignored, leaving 13.
    struct Case {
        const char* work;
        double size;  // NaN: empty
    } cases[] = {
        {"WType = C\nWW1 = 12\nWW2 = 4\n", 12},       {"WType = D\nWW1 = 8\n", 8},
        {"WType = L\nWW1 = 30\nWW2 = 8\n", 8},        {"WType = M\nWW1 = 100\nWW2 = 6\n", 6},
        {"WType = S\nWW1 = 2\nWW2 = 3\n", 3},         {"WType = R\nWW1 = 40\nWW2 = 20\n", 20},
        {"WType = R\nWW1 = 40\nWW2 = 20\nWW3 = 4\n", 8},
        {"WType = PZ\nWW1 = 20\nWW2 = 13\nWW3 = 5\n", 10},
        {"WType = PZ\nWW1 = 20\nWW2 = 13\nWW3 = 38\n", 13},
        {"WType = PZ\nWW1 = 20\nWW2 = 13\nWW3 = -1\n", 13},
        {"WType = X\nWW1 = 20\n", std::numeric_limits<double>::quiet_NaN()},
    };
    for (const auto& c : cases) {
        JbxJob job = job_from_text(cut_with(std::string(":WORK\n") + c.work));
        const auto size = toolmatch::required_size(*job.bars[0]->cuts[0]->works[0]);
        // NaN compares unequal even to itself, so the cases that expect no size need their own
        // branch.
        if (std::isnan(c.size)) EXPECT_FALSE(size.has_value()) << c.work;
        else {
            ASSERT_TRUE(size.has_value()) << c.work;
            EXPECT_EQ(*size, c.size) << c.work;
        }
    }
}

TEST(ToolMatch, FreeAngleWorkUsesItsOwnAngle) {
    // WPAngleX 45 is the machine angle 45: only the tool whose range holds 45 fits.
    Tool fits = make_tool(3, 8, "MILL", 7);
    // 45 lies within 30 to 60, so this tool reaches the work's angle.
    fits.a_min = 30;
    fits.a_max = 60;
    Tool steep = make_tool(4, 8, "MILL", 7);
    // This range holds 315, which is 360 - 45. A reversed angle sign would therefore pick place 4
    // instead of place 3.
    steep.a_min = 300;
    steep.a_max = 330;
    MachineSetup setup = make_setup({fits, steep, make_tool(5, 8)});
    JbxJob job = job_from_text(cut_with(
        ":WORK\nWType = D\nWSide = 7\nWPAngleX = 45\nWX1 = 100\nWW1 = 8\nWDepth = 3\n"));
    const auto rows = recommend_tools(job, setup);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(suggested_places(rows[0]), std::vector<int>{3});
    // Place 4 has the right face and fails on the angle alone, place 5 fails on the face. Both get
    // the same wording, with the tool's own face number in it.
    EXPECT_EQ(reason_for(rows[0], 4), "Yüz/açı uyumsuz (takım yüzü 7)");
    EXPECT_EQ(reason_for(rows[0], 5), "Yüz/açı uyumsuz (takım yüzü 1)");
    EXPECT_TRUE(rows[0].compatible);
}

TEST(ToolMatch, SuggestionOrder) {
    // A rectangle pocket: largest diameter, then shorter cutting length, then lower place.
    Tool long8 = make_tool(8, 10);
    long8.length_cutting = 35;
    Tool short4 = make_tool(4, 10);
    short4.length_cutting = 25;
    Tool same9 = make_tool(9, 10);
    same9.length_cutting = 25;
    // The table is deliberately out of rank order. All diameters are below the pocket's 20; 6
    // comes last, 35 of cutting length puts place 8 behind the two with 25, and those tie until
    // place 4 goes before place 9.
    MachineSetup setup = make_setup({make_tool(2, 6), long8, same9, short4});
    JbxJob job = job_from_text(
        cut_with(":WORK\nWType = R\nWSide = 1\nWX1 = 100\nWY1 = 25\nWW1 = 40\nWW2 = 20\nWDepth = 5\n"));
    const auto rows = recommend_tools(job, setup);
    EXPECT_EQ(suggested_places(rows.at(0)), (std::vector<int>{4, 9, 8, 2}));
    EXPECT_TRUE(rows[0].compatible);
}

TEST(ToolMatch, NotchSawsByCuttingLength) {
    struct Case {
        double cut41, cut42;
        // Equal lengths fall back to the lower place. Otherwise the shorter saw leads, so 20 goes
        // before 30 and 30 before 40; a saw of 20 is still accepted for this notch.
        std::vector<int> places;
    } cases[] = {{30, 30, {41, 42}}, {20, 30, {41, 42}}, {40, 30, {42, 41}}};
    for (const auto& c : cases) {
        Tool s41 = make_tool(41, 200, "SAW", 2);
        s41.length_cutting = c.cut41;
        Tool s42 = make_tool(42, 200, "SAW", 2);
        s42.length_cutting = c.cut42;
        // Saw 42 is listed first so that the tie at 30 and 30 cannot be won by table order.
        MachineSetup setup = make_setup({s42, s41, make_tool(3, 8)});
        JbxJob job = job_from_text(
            cut_with(":WORK\nWType = S\nWSide = 2\nWX1 = 500\nWY1 = -30\nWW1 = 30\nWW2 = 3\nWDepth = 10\n"));
        const auto rows = recommend_tools(job, setup);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(suggested_places(rows[0]), c.places) << c.cut41;
        EXPECT_EQ(reason_for(rows[0], 3), "Kertme için 41+ numaralı testere takımı gerekli");
        EXPECT_TRUE(rows[0].compatible);
    }
}

TEST(ToolMatch, UnusableToolData) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(Tool&);
        std::string reason;
    } cases[] = {
        {"diameter 0", [](Tool& t) { t.diameter = 0; }, "Takım çapı geçerli değil"},
        {"diameter -1", [](Tool& t) { t.diameter = -1; }, "Takım çapı geçerli değil"},
        {"diameter NaN", [](Tool& t) { t.diameter = std::nan(""); }, "Takım çapı geçerli değil"},
        {"safety -1", [](Tool& t) { t.sec_dist = -1; }, "Takım boy bilgileri geçerli değil"},
        {"safety inf", [](Tool& t) { t.sec_dist = INFINITY; }, "Takım boy bilgileri geçerli değil"},
        {"intrusion -1", [](Tool& t) { t.length_intrusion = -1; }, "Takım boy bilgileri geçerli değil"},
        {"too short", [](Tool& t) { t.length_cutting = 5; t.length_intrusion = 0; },
         "Kesici boyu kısa (5 < gerekli 6 mm; dalma boyu belirtilmemiş)"},
    };
    for (const auto& c : cases) {
        // A fresh tool for each case, so one case's damage does not carry into the next.
        Tool t = make_tool(3, 8);
        c.change(t);
        // The extra plunge comes from the machine, so the tool's own safety
        // distance is only checked, never used.
        MachineSetup setup = make_setup({t, make_tool(5, 6)}, {{"_KelvioDepthExtra", "1"}});
        JbxJob job = job_from_text(cut_with(hole(8)));
        const auto rows = recommend_tools(job, setup);
        ASSERT_EQ(rows.size(), 1u);
        // Bad data rules out only the tool that has it; place 5 is still suggested. Its reach is
        // depth 5 plus the machine's 1, which is also the 6 mm that the cutting length of 5 falls
        // short of.
        EXPECT_EQ(reason_for(rows[0], 3), c.reason) << c.what;
        EXPECT_EQ(suggested_places(rows[0]), std::vector<int>{5}) << c.what;
        EXPECT_EQ(rows[0].suggestions[0].reach, 6.0) << c.what;
    }
}

TEST(ToolMatch, ReachFollowsTheDepthSteps) {
    MachineSetup setup = make_setup({make_tool(3, 8)}, {{"_KelvioDepthExtra", "2"}});
    // The reported depth is the deepest step, and the machine's extra 2 is added only to steps
    // whose M key is 1. Steps 3 with extra and 8 without give max(3 + 2, 8) = 8; steps 3 without
    // and 6 with give max(3, 6 + 2) = 8. WDTSecIntr = 0 drops the extra, so 5 stays 5.
    struct Case {
        const char* steps;
        double depth, reach;
    } cases[] = {
        {"WDepth = 5\n", 5, 7},
        {"WDepth = 5\nWDTSecIntr = 0\n", 5, 5},
        {"WDT0D = 3\nWDT0M = 1\nWDT1D = 8\nWDT1M = 0\n", 8, 8},
        {"WDT0D = 3\nWDT0M = 0\nWDT1D = 6\nWDT1M = 1\n", 6, 8},
    };
    for (const auto& c : cases) {
        JbxJob job = job_from_text(
            cut_with(std::string(":WORK\nWType = D\nWX1 = 100\nWY1 = 25\nWW1 = 8\n") + c.steps));
        const auto rows = recommend_tools(job, setup);
        ASSERT_EQ(rows.at(0).suggestions.size(), 1u) << c.steps;
        EXPECT_EQ(rows[0].depth, c.depth) << c.steps;
        EXPECT_EQ(rows[0].suggestions[0].reach, c.reach) << c.steps;
    }
}

TEST(ToolMatch, BuildFailuresAndAnEmptyTable) {
    // An expression failure that only the build meets.
    JbxJob job = job_from_text(cut_with(hole(8, "WAngle = 1+\n")));
    MachineSetup setup = make_setup({make_tool(3, 8), make_tool(4, 12)});
    auto rows = recommend_tools(job, setup);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].suggestions.empty());
    EXPECT_FALSE(rows[0].compatible);
    EXPECT_EQ(reason_for(rows[0], 3), "Bu takımla işlem yolu oluşturulamıyor");
    // The diameter check comes before the build, so the 12 mm tool gets the more specific reason.
    EXPECT_EQ(reason_for(rows[0], 4), "Çap büyük (Ø12 > gerekli 8 mm)");
    // Errors raised during the trial stay with the copy and do not show up on the document's work.
    EXPECT_TRUE(job.bars[0]->cuts[0]->works[0]->errors.empty());

    // With no tools at all the row still exists and explains itself through one detail without a
    // tool.
    MachineSetup none = make_setup({});
    JbxJob plain = job_from_text(cut_with(hole(8)));
    rows = recommend_tools(plain, none);
    ASSERT_EQ(rows.at(0).details.size(), 1u);
    EXPECT_FALSE(rows[0].details[0].first.has_value());
    EXPECT_EQ(rows[0].details[0].second, "Veritabanında takım bulunamadı");
}

TEST(ToolMatch, InvalidExtraPlungePassesOut) {
    // The extra plunge is a setting of the machine, not of a tool, so an unusable value ends the
    // whole call with an exception instead of becoming a reason in each row.
    MachineSetup setup = make_setup({make_tool(3, 8)}, {{"_KelvioDepthExtra", "abc"}});
    JbxJob job = job_from_text(cut_with(hole(8)));
    try {
        recommend_tools(job, setup);
        ADD_FAILURE() << "no failure";
    } catch (const InvalidValue& e) {
        // Compares the text; a plain equality on what() would compare pointers.
        EXPECT_STREQ(e.what(), "Derinliğe ek dalma sıfır veya daha büyük olmalı");
    }
}

TEST(ToolMatch, ApplySuggestionStoresTheReference) {
    Document doc;
    doc.job = job_from_text(cut_with(hole(8, "WTPreFixTIdent = FREMD-42\n")));
    MachineSetup setup = make_setup({make_tool(3, 8), make_tool(5, 6)});
    auto rows = recommend_tools(doc.job, setup);
    ASSERT_EQ(rows.at(0).suggestions.size(), 2u);
    ASSERT_FALSE(rows[0].compatible);

    // A copy of a suggestion, or another row's, is not the row's own.
    const ToolSuggestion copy = rows[0].suggestions[1];
    // A suggestion is recognised by its address inside the row, not by its contents, so callers
    // must pass a reference into rows[i].suggestions.
    try {
        apply_suggestion(doc, rows[0], copy);
        ADD_FAILURE() << "copy accepted";
    } catch (const InvalidValue& e) {
        EXPECT_STREQ(e.what(), "Takım bu işlem için önerilen listede değil");
    }
    // A refused suggestion leaves the document untouched: neither the changed flag nor the stored
    // reference moves.
    EXPECT_FALSE(doc.dirty);
    EXPECT_EQ(doc.job.bars[0]->cuts[0]->works[0]->s("WTPreFixTIdent"), "FREMD-42");

    apply_suggestion(doc, rows[0], rows[0].suggestions[1]);
    EXPECT_TRUE(doc.dirty);
    EXPECT_EQ(doc.job.bars[0]->cuts[0]->works[0]->s("WTPreFixTIdent"), "T5 D6");

    // The rows are computed anew because the old ones describe the work as it was before the
    // reference was stored.
    rows = recommend_tools(doc.job, setup);
    EXPECT_TRUE(rows.at(0).compatible);
    EXPECT_EQ(rows[0].current, "T5 D6");
    // The fixed reference does not limit what is examined.
    EXPECT_EQ(suggested_places(rows[0]), (std::vector<int>{3, 5}));
}

TEST(ToolMatch, ProbeAndReference) {
    JbxJob job = job_from_text(cut_with(hole(8, "WTPreFixTIdent = T3\n")));
    WorkRec& work = *job.bars[0]->cuts[0]->works[0];
    // Evaluates WW1 on the original first, so that the missing cached value on the probe below
    // shows that the cache is not carried over.
    work.num("WW1");
    auto p = toolmatch::probe(work, "X");
    EXPECT_EQ(p->s("WTPreFixTIdent"), "X");
    EXPECT_EQ(work.s("WTPreFixTIdent"), "T3");
    // The probe hangs under the same cut as the original, although the cut does not list it among
    // its works.
    EXPECT_EQ(p->cut, work.cut);
    EXPECT_EQ(p->cached("WW1"), nullptr);
    // The reference replaces the value of the existing key; no second key is added.
    EXPECT_EQ(p->raw().keys(), work.raw().keys());

    Tool a = make_tool(3, 8);
    a.ident = " A ";
    MachineSetup setup = make_setup({a, make_tool(4, 6)});
    Engine e = engine_test::quiet_engine(job, setup);
    // The identifier is handed out without its outer blanks, in the form that is stored in a work.
    EXPECT_EQ(toolmatch::reference_of(e, setup.tools[0]), "A");
    EXPECT_EQ(toolmatch::reference_of(e, setup.tools[1]), "T4 D6");
    Tool stranger = make_tool(3, 8);
    // A tool outside the setup's table has no reference, even though its place 3 and diameter 8
    // match an entry there. Pass elements of setup.tools, as above.
    EXPECT_EQ(toolmatch::reference_of(e, stranger), "");
}

}  // namespace
}  // namespace kelvio
