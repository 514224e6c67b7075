// The kept preview warnings of a bar's cuts: after every kind of change they
// equal what new previews give, and only the cuts the change reaches are
// previewed again.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/main/preview_memo.hpp"
#include "kelvio/engine/preview.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/machine/machine.hpp"

using namespace kelvio;
using namespace kelvio::app;

namespace {

// The path is built from the KELVIO_SOURCE_ROOT macro, so the build has to define it and the tests
// read the machine from the source tree.
const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";

// Two bars of three cuts; the works of the first bar give warnings (an
// expression that does not evaluate, a hole no tool drills).
std::string job_text() {
    std::string t = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = MEMO\n";
    for (int b = 0; b < 2; ++b) {
        t += ":BAR\nBIdentno = P" + std::to_string(b) + "\nBWidth = 60\nBHeight = 60\nBLength = 6500\n";
        for (int c = 0; c < 3; ++c) {
            // The cuts of a bar are 400, 401 and 402 long, so no two of them have the same
            // content.
            t += ":CUT\nCLength = " + std::to_string(400 + c) + "\n";
            t += ":WORK\nWType = D\nWSide = 1\nWX1 = 50\nWY1 = 30\nWW1 = 6\nWDepth = 3\n";
            // Bar 0 gets an expression that ends in a minus sign with no right operand; bar 1 gets
            // the plain number 80. The 555 wide hole below goes into both bars.
            t += ":WORK\nWType = D\nWSide = 1\nWX1 = " + std::string(b == 0 ? "Cut.CLength-" : "80") +
                 "\nWY1 = 30\nWW1 = 6\nWDepth = 3\n";
            t += ":WORK\nWType = D\nWSide = 2\nWX1 = 120\nWY1 = -30\nWW1 = 555\nWDepth = 3\n";
        }
    }
    return t;
}

// The warnings as new previews give them, cut by cut.
std::vector<PreviewWarningMemo::CutWarnings> fresh(JbxJob& job, MachineSetup* setup, BarRec& bar) {
    std::vector<PreviewWarningMemo::CutWarnings> out;
    for (auto& cut : bar.cuts) {
        PreviewWarningMemo::CutWarnings one;
        const auto previews = preview_cut(job, setup, *cut);
        // A work without warnings still adds its id with an empty list, so a comparison also
        // covers which works there are and their order. The lookup by at() throws if preview_cut
        // leaves out a work of the cut.
        for (const auto& w : cut->works) one.emplace_back(w->id(), previews.at(w->id()).warnings);
        out.push_back(one);
    }
    return out;
}

// The warnings as the memo gives them, in the same shape as fresh(). The memo hands out pointers;
// the copies made here keep an earlier result comparable after the bar has changed.
std::vector<PreviewWarningMemo::CutWarnings> kept(PreviewWarningMemo& memo, JbxJob& job, MachineSetup* setup,
                                                  BarRec& bar) {
    std::vector<PreviewWarningMemo::CutWarnings> out;
    for (const auto* one : memo.bar_warnings(job, setup, bar)) out.push_back(*one);
    return out;
}

Document job_document() {
    Document doc;
    doc.job = jbx_from_sections(parse(job_text()));
    return doc;
}

// The setup is loaded once, at the first call, and shared by the tests. The reference is not
// const, so a test copies the setup before it edits anything in it.
MachineSetup& machine() {
    static MachineSetup s = load_machine_setup(MCF);
    return s;
}

struct Change {
    const char* name;
    // The pointer comes by reference so that an edit can take the machine away altogether; the
    // last argument is the setup it points to at the start.
    std::function<void(Document&, MachineSetup*&, MachineSetup&)> edit;
    std::size_t previewed;  // cuts of the first bar previewed again
};

}  // namespace

TEST(PreviewWarningMemo, KeptWarningsAreThoseOfNewPreviewsAndOnlyChangedCutsArePreviewedAgain) {
    // An edit inside one cut costs one preview; an edit of the bar, the job record, the options or
    // the machine reaches all three cuts. Deleting a cut costs none, because the two that stay
    // keep their warnings, and neither does an edit of the other bar.
    const std::vector<Change> changes = {
        {"nothing", [](Document&, MachineSetup*&, MachineSetup&) {}, 0},
        {"a work's value",
         [](Document& d, MachineSetup*&, MachineSetup&) { d.set(*d.job.bars[0]->cuts[1]->works[1], "WX1", "90"); }, 1},
        {"a work's hole grows",
         [](Document& d, MachineSetup*&, MachineSetup&) { d.set(*d.job.bars[0]->cuts[2]->works[0], "WW1", "700"); }, 1},
        {"a cut's length",
         [](Document& d, MachineSetup*&, MachineSetup&) { d.set(*d.job.bars[0]->cuts[0], "CLength", "30"); }, 1},
        {"a sibling cut deleted",
         [](Document& d, MachineSetup*&, MachineSetup&) { d.delete_(*d.job.bars[0]->cuts[0]); }, 0},
        {"a work deleted",
         [](Document& d, MachineSetup*&, MachineSetup&) { d.delete_(*d.job.bars[0]->cuts[1]->works[0]); }, 1},
        {"a work added", [](Document& d, MachineSetup*&, MachineSetup&) { d.add_work(*d.job.bars[0]->cuts[2]); }, 1},
        {"unsaved depth rows",
         [](Document& d, MachineSetup*&, MachineSetup&) {
             // This edit writes the field directly and goes through no Document method, yet one
             // new preview is expected. The memo therefore cannot rely on the document's own edit
             // calls to learn of a change; the same holds for the tool edits below.
             d.job.bars[0]->cuts[1]->works[2]->_preview_steps = {DepthRow{2.0}, DepthRow{80.0}};
         },
         1},
        {"the bar's width",
         [](Document& d, MachineSetup*&, MachineSetup&) { d.set(*d.job.bars[0], "BWidth", "20"); }, 3},
        {"the other bar", [](Document& d, MachineSetup*&, MachineSetup&) { d.set(*d.job.bars[1], "BWidth", "20"); }, 0},
        {"the job record", [](Document& d, MachineSetup*&, MachineSetup&) { d.set(*d.job.job, "JIdentNo", "X"); }, 3},
        {"the job's options", [](Document& d, MachineSetup*&, MachineSetup&) { d.job.options.set("OScale", "2"); }, 3},
        {"a machine parameter",
         [](Document&, MachineSetup*&, MachineSetup& s) { s.machine.params.set("m_OptionD_DistPre", "9"); }, 3},
        {"a tool's diameter",
         [](Document&, MachineSetup*&, MachineSetup& s) { s.tools.at(0).diameter += 100.0; }, 3},
        {"a tool gone", [](Document&, MachineSetup*&, MachineSetup& s) { s.tools.pop_back(); }, 3},
        {"no machine", [](Document&, MachineSetup*& used, MachineSetup&) { used = nullptr; }, 3},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Document doc = job_document();
        // Each row works on its own document and its own copy of the setup, so one edit cannot
        // leak into the next row or into the shared machine.
        MachineSetup setup = machine();
        MachineSetup* used = &setup;
        // This reference is used again after the edit, so no row of the table may delete the first
        // bar.
        BarRec& bar = *doc.job.bars[0];
        PreviewWarningMemo memo;
        const auto before = kept(memo, doc.job, used, bar);
        ASSERT_EQ(before, fresh(doc.job, used, bar));
        ASSERT_EQ(memo.previews_made(), 3u);
        // At least one text must be there. With nothing but empty lists the comparisons with
        // fresh() would hold without proving anything.
        bool warned = false;
        for (const auto& cut : before)
            for (const auto& [id, texts] : cut) warned = warned || !texts.empty();
        ASSERT_TRUE(warned);

        change.edit(doc, used, setup);
        const auto after = kept(memo, doc.job, used, bar);
        EXPECT_EQ(after, fresh(doc.job, used, bar));
        // The count runs on from the three previews of the first call: a changed work gives 3 + 1
        // = 4, the bar's width 3 + 3 = 6, a deleted sibling stays at 3.
        EXPECT_EQ(memo.previews_made(), 3u + change.previewed);
        // asked again without a change: nothing is previewed
        EXPECT_EQ(kept(memo, doc.job, used, bar), after);
        EXPECT_EQ(memo.previews_made(), 3u + change.previewed);
    }
}

// Previews made elsewhere for a cut (the shown cut's, by the views) serve the
// bar's warnings until the cut changes.
TEST(PreviewWarningMemo, RememberedPreviewsServeUntilTheCutChanges) {
    Document doc = job_document();
    MachineSetup setup = machine();
    BarRec& bar = *doc.job.bars[0];
    PreviewWarningMemo memo;
    // The memo is filled before it is first asked. Its counter covers only previews it makes
    // itself, so it still stands at 0 after the bar's warnings are read.
    for (auto& cut : bar.cuts) memo.remember(doc.job, &setup, *cut, preview_cut(doc.job, &setup, *cut));
    EXPECT_EQ(kept(memo, doc.job, &setup, bar), fresh(doc.job, &setup, bar));
    EXPECT_EQ(memo.previews_made(), 0u);
    // Only the middle cut changes, so the remembered previews of the other two go on serving and
    // one preview is made.
    doc.set(*bar.cuts[1]->works[1], "WX1", "70");
    EXPECT_EQ(kept(memo, doc.job, &setup, bar), fresh(doc.job, &setup, bar));
    EXPECT_EQ(memo.previews_made(), 1u);
    // Clearing drops the kept warnings but not the counter: all three cuts are previewed again, 1
    // + 3 = 4.
    memo.clear();
    EXPECT_EQ(kept(memo, doc.job, &setup, bar), fresh(doc.job, &setup, bar));
    EXPECT_EQ(memo.previews_made(), 4u);
}
