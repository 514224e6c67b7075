/*
 * Checks the dry run that tells whether a macro's operations fit into one subprogram under an X
 * limit. Each test builds a fresh fixture and calls the preview through its helper, which gives
 * back a flag and the line of text for the user. The first test varies the limit and then confirms
 * that job, cut and set-up are as before; the second covers absent inputs, a hole without a
 * fitting tool and a negative limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "kelvio/engine/macro_batch.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/doc.hpp"
#include "support/engine.hpp"

using namespace kelvio;
using kelvio::engine_test::make_setup;
using kelvio::engine_test::make_tool;

namespace {

// A job with one cut, a set-up with one drill, and a macro of two holes.
struct Preview {
    Document doc = Document::new_("B1");
    CutRec* cut;
    MachineSetup setup = make_setup({make_tool(3, 8, "DRILL")});
    MacroEntry entry;
    Preview() {
        BarRec& bar = doc.add_bar("P60", 50, 60, 6000);
        cut = &doc.add_cut(bar, 1000);
        doc.add_work(*cut, "D", 1, {{"WX1", 700}, {"WW1", 8}, {"WDepth", 2}});
        entry.id = "m";
        entry.name = "Çift delik";
        for (const char* x : {"100", "150"}) {
            StoredWork w;
            w.values = ValueMap{{"WType", "D"},  {"WSide", "1"},  {"WX1", x},       {"WY1", "y/2"},
                                {"WHeight", "0"}, {"WW1", "8"},    {"WDepth", "2"},  {"WXMirror", "0"},
                                {"WCondition", "1"}, {"WDisable", "0"}};
            entry.works.push_back(w);
        }
        // Cleared last, after the additions above, so that a set flag later can only come from the
        // preview.
        doc.dirty = false;
    }
    // A missing cut or set-up is passed as a null pointer.
    std::pair<bool, std::string> run(double limit, bool with_cut = true, bool with_setup = true) {
        return batch_preview(doc.job, with_setup ? &setup : nullptr, entry, with_cut ? cut : nullptr,
                             limit);
    }
};

}  // namespace

TEST(MacroBatch, DryRunTellsWhetherTheMacroBecomesOneSubprogram) {
    Preview p;
    p.doc.job.warnings.push_back("Yükleme uyarısı");  // load warnings do not count
    const std::string before = p.doc.to_text();
    // The holes at X 100 and 150 are 50 apart; with the 8 mm tool the range is 50 + 8 = 58. A
    // limit equal to the range still joins, 57.5 does not, and 0 turns joining off.
    struct Case {
        double limit;
        bool one;
        std::string line;
    } cases[] = {
        {200, true, "1 NC · T3 · Kesici dahil X 58 / 200 mm"},
        {58, true, "1 NC · T3 · Kesici dahil X 58 / 58 mm"},
        {57.5, false, "Ayrı NC · Kesici dahil X aralığı 58 mm; sınır 57.5 mm."},
        {0, false, "Ayrı NC · Birleştirme kapalı (0 mm)."},
    };
    for (const auto& c : cases) {
        const auto [one, line] = p.run(c.limit);
        EXPECT_EQ(one, c.one) << c.limit;
        EXPECT_EQ(line, c.line) << c.limit;
    }
    // Nothing of the job or the set-up changed.
    EXPECT_EQ(p.doc.to_text(), before);
    EXPECT_FALSE(p.doc.dirty);
    // Still the one work of the fixture: the macro's two holes must not stay in the cut.
    EXPECT_EQ(p.cut->works.size(), 1u);
    EXPECT_FALSE(p.setup.machine.params.contains("_KelvioMacroBatchX"));
}

TEST(MacroBatch, MissingInputsWarningsAndBadWindows) {
    Preview p;
    EXPECT_EQ(p.run(200, false).second, "Önizleme için bir kesim ve makine seçin.");
    EXPECT_EQ(p.run(200, true, false), std::make_pair(false, std::string("Önizleme için bir kesim ve makine seçin.")));
    // A hole no tool can make: the engine's warning is the reason.
    p.entry.works[1].values.set("WW1", "3");
    const auto [one, line] = p.run(200);
    EXPECT_FALSE(one);
    // Only the prefix is compared, since the engine's warning text follows it.
    EXPECT_EQ(line.rfind("Ayrı NC / takım kontrolü: ", 0), 0u) << line;
    // Unlike 0, a negative limit is an error.
    EXPECT_THROW(p.run(-1), InvalidValue);
}
