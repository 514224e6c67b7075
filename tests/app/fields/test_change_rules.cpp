// The field change rules: face changes, automatic Z, extra panel texts,
// fixed tools per face and the dialog write-backs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/fields/change_rules.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/engine/preview.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/sections/surface.hpp"
#include "support/engine.hpp"

namespace kelvio::app {
namespace {

// 50 wide, 70 high: the top stands at Z 70 for Y below 25 and at Z 60 beyond.
ProfileSection stepped() {
    // The two heights make the seated Z depend on Y. Measured from the full height of 70, the
    // surface is 0 on the high part and 60 - 70 = -10 on the step, the two values the Z tests
    // expect.
    return ProfileSection{{{{0, 0}, {50, 0}, {50, 60}, {25, 60}, {25, 70}, {0, 70}, {0, 0}}}, {}, 50, 70, ""};
}

// A document with one bar, one cut and one work, plus the memory of automatic Z. The memory lives
// as long as the job, so successive edits in a test build on what earlier ones seated.
struct Job {
    Document doc;
    AutoZMemory memory;
    ProfileSection section = stepped();

    // The given keys land in the :WORK part at the end of the text, so each line needs its own
    // line break.
    explicit Job(const std::string& work_keys) {
        doc.job = engine_test::job_from_text(
            ":JOB\nJIdentNo = P\n:BAR\nBWidth = 50\nBHeight = 70\nBLength = 6000\n:CUT\nCLength = 1000\n:WORK\n" +
            work_keys);
    }
    BarRec& bar() { return *doc.job.bars.at(0); }
    WorkRec& work() { return *bar().cuts.at(0)->works.at(0); }
    FieldEditOutcome edit(const std::string& key, const std::string& value, bool auto_z_on = true,
                          bool with_section = true) {
        // Without a section the rules receive a null pointer, as for a bar that has no profile
        // drawing.
        return apply_field_edit(doc, work(), key, value, with_section ? &section : nullptr, memory, auto_z_on);
    }
};

TEST(FieldRules, FaceChangeMovesY) {
    struct Case {
        int from, to;
        std::string wy1, expected;
    };
    // Between faces 1 and 6 the two sides of the subtraction swap, and between 2 and 3 the sign
    // flips, with brackets so that a+1 becomes -(a+1) and not -a+1. The other pairs put Y at a
    // fixed place, y/2 or its negative, whatever was typed before.
    const std::vector<Case> cases = {
        {1, 6, "y-(0+(12))", "(0+(12))-y"}, {6, 1, "(0+(12))-y", "y-(0+(12))"}, {2, 3, "15", "-(15)"},
        {3, 2, "a+1", "-(a+1)"},             {1, 2, "5", "(y/2)*-1"},             {1, 3, "5", "y/2"},
        {7, 6, "3", "(y/2)*-1"},             {2, 1, "5", "y/2"},                  {3, 6, "5", "(y/2)*-1"},
        {2, 3, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to) + " " + c.wy1);
        // Each case runs twice: through the rule alone, then through a whole edit that must store
        // the same text.
        EXPECT_EQ(wy1_after_face_change(c.from, c.to, c.wy1), c.expected);
        Job j("WType = C\nWSide = " + std::to_string(c.from) + "\nWY1 = " + c.wy1 + "\n");
        FieldEditOutcome out = j.edit("WSide", std::to_string(c.to));
        EXPECT_FALSE(out.open_free_side);
        EXPECT_TRUE(out.rebuild_panel);
        EXPECT_EQ(j.work().s("WSide"), std::to_string(c.to));
        EXPECT_EQ(j.work().s("WY1"), c.expected);
    }
    // No value means that Y is left alone. That differs from the empty text in the last case
    // above, which is a result.
    EXPECT_FALSE(wy1_after_face_change(1, 1, "5").has_value());
    EXPECT_FALSE(wy1_after_face_change(1, 7, "5").has_value());

    // Face 7 goes to the free-angle dialog: nothing is written here.
    Job j("WType = C\nWSide = 1\nWY1 = 5\n");
    // Cleared first, so that the checks below prove the edit to face 7 changed nothing.
    j.doc.dirty = false;
    FieldEditOutcome out = j.edit("WSide", "7");
    EXPECT_TRUE(out.open_free_side);
    EXPECT_EQ(j.work().s("WSide"), "1");
    EXPECT_FALSE(j.doc.dirty);
    // A face that is no number throws before anything is written, so both the face and the dirty
    // flag keep their state.
    EXPECT_THROW(j.edit("WSide", "oben"), InvalidValue);
    EXPECT_EQ(j.work().s("WSide"), "1");
    EXPECT_FALSE(j.doc.dirty);
    // The same face changes no Y.
    j.edit("WSide", "1");
    EXPECT_EQ(j.work().s("WY1"), "5");
}

// Two independent questions about a key: whether its edit can move the surface under the work, and
// whether the panel needs other fields afterwards. WSide and WType answer yes to both, WY1 to the
// first alone.
TEST(FieldRules, KeysThatReseatOrRebuild) {
    for (const char* k : {"WY1", "WSide", "WW1", "WW2", "WAngle", "WType"}) EXPECT_TRUE(reseats_z(k)) << k;
    for (const char* k : {"WX1", "WW3", "WHeight", "WDepth"}) EXPECT_FALSE(reseats_z(k)) << k;
    for (const char* k : {"WSide", "WType", "WMillDir", "WTPreFixTIdent", "BDisable", "WDisable", "WXMirror",
                          "WDTSecIntr"})
        EXPECT_TRUE(rebuilds_panel(k)) << k;
    for (const char* k : {"WX1", "WY1", "BWidth", "Disabled"}) EXPECT_FALSE(rebuilds_panel(k)) << k;
    Job j("WType = C\nWSide = 1\n");
    // A bar edit has to be reported apart from a work edit; it also runs with no section at hand.
    EXPECT_TRUE(apply_field_edit(j.doc, j.bar(), "BWidth", "60", nullptr, j.memory, true).bar_changed);
    EXPECT_FALSE(j.edit("WX1", "5").bar_changed);
}

TEST(FieldRules, AutomaticZSeatsUntouchedWorksOnly) {
    // Top face, 10 mm from the front: the high part of the top.
    Job j("WType = C\nWSide = 2\nWY1 = 0\nWHeight = 0\nWW1 = 4\n");
    j.edit("WSide", "1");  // to the centre of the top face: Y 25 from the rear
    // Stops here if there is no surface, as the next line dereferences the result.
    ASSERT_TRUE(dxf_surface(j.work(), &j.section).has_value());
    // Y 25 lies right on the step between the two heights, so the expected Z is asked from
    // dxf_surface instead of being written as a number.
    const std::string seated = surface_text(*dxf_surface(j.work(), &j.section));
    EXPECT_EQ(j.work().s("WHeight"), seated);
    // y is the bar width here: 50 - 40 = 10 is on the high part, and the next edit's 50 - 10 = 40
    // is on the step.
    j.edit("WY1", "y-(0+(40))");  // front 10: under the full height
    EXPECT_EQ(j.work().s("WHeight"), "0");
    j.edit("WY1", "y-(0+(10))");  // front 40: on the lower step
    EXPECT_EQ(j.work().s("WHeight"), "-10");

    // Typed by hand: kept, until forced; then later edits seat it again.
    j.edit("WHeight", "-3");
    j.edit("WY1", "y-(0+(40))");
    EXPECT_EQ(j.work().s("WHeight"), "-3");
    EXPECT_TRUE(auto_z(j.doc, j.work(), &j.section, j.memory, true, true));
    EXPECT_EQ(j.work().s("WHeight"), "0");
    // Forcing made the Z count as automatic again, which is why a plain Y edit may now move it
    // from 0 to -10.
    j.edit("WY1", "y-(0+(10))");
    EXPECT_EQ(j.work().s("WHeight"), "-10");

    // Setting off: a zero Z stays; no section or no material: unchanged.
    Job off("WType = C\nWSide = 1\nWY1 = 40\nWHeight = 0\n");
    off.edit("WY1", "41", false);
    EXPECT_EQ(off.work().s("WHeight"), "0");
    off.edit("WY1", "42", true, false);
    EXPECT_EQ(off.work().s("WHeight"), "0");
    // Neither edit may leave an entry, or the zero would later pass for a seated value.
    EXPECT_EQ(off.memory.size(), 0u);
    // Y 500 is far outside the 50 mm profile, so there is no surface to seat on and the old Z
    // stays.
    off.edit("WY1", "500");
    EXPECT_EQ(off.work().s("WHeight"), "0");
    EXPECT_EQ(off.memory.size(), 0u);

    // Negative zero would otherwise print as "-0" and no longer match the stored text "0".
    EXPECT_EQ(surface_text(-0.0), "0");
    EXPECT_EQ(surface_text(0.0), "0");
    EXPECT_EQ(surface_text(-2.5), "-2.5");
    // A remembered entry belongs to its work only.
    Job other("WType = C\nWSide = 1\nWY1 = 40\nWHeight = -10\n");
    // The Z here equals the seated value of -10, yet the fresh memory holds nothing for this work:
    // equal numbers do not make a Z automatic.
    EXPECT_EQ(other.memory.find(other.work()), nullptr);
}

TEST(FieldRules, ExtraPanelTexts) {
    // The empty WHeight is deliberate: the read-out must show it as 0.
    Job j("WType = R\nWSide = 1\nWY1 = 40\nWW2 = 4\nWHeight = \n");
    EXPECT_EQ(work_extra_text(j.work(), nullptr), "Z: bu barda DXF kesiti yok - yüzey sınır kutusundan alınır.");
    EXPECT_EQ(work_extra_text(j.work(), &j.section),
              "DXF'e göre bu konumda malzeme yüzeyi: Z = -10 mm   (şu an 0)");
    // Written straight to the document, so that neither the face rule nor automatic Z changes the
    // work before its text is read.
    j.doc.set(j.work(), "WY1", "500");
    EXPECT_EQ(work_extra_text(j.work(), &j.section),
              "Z: bu konumda DXF'te malzeme bulunamadı (Y değeri profilin dışında olabilir).");
    j.doc.set(j.work(), "WSide", "7");
    EXPECT_EQ(work_extra_text(j.work(), &j.section), "Z: ara açılı yüzde otomatik yüzey bulunmuyor.");
    EXPECT_FALSE(dxf_surface(j.work(), &j.section).has_value());

    Job plane("WType = D\nWSide = 7\nWPAngleX = 90\nWPTransX = 100\n");
    // Just the fixed wording is compared; the angles and start point between the pieces come from
    // the plane calculation.
    const std::string summary = free_side_summary(plane.work());
    EXPECT_EQ(summary.rfind("Çalışma düzlemi   A ", 0), 0u) << summary;
    EXPECT_NE(summary.find("°   ·   Başlangıç X "), std::string::npos) << summary;
    // The open bracket makes the angle impossible to evaluate. The summary must then give another
    // text and must not throw.
    Job broken("WType = D\nWSide = 7\nWPAngleX = abc(\n");
    const std::string failed = free_side_summary(broken.work());
    EXPECT_EQ(failed.find("Çalışma düzlemi"), std::string::npos) << failed;

    // The bar size is printed in short form and the drawing size with two decimals, so 59.996
    // shows as 60.00. The real difference is in the height, 40.5 against 40.
    EXPECT_EQ(size_mismatch_text(60, 40.5, 59.996, 40),
              "⚠ Bar ölçüsü 60×40.5, DXF 60.00×40.00 - yüzey kayıyor.  Bar'ı DXF'e eşitle");
}

TEST(FieldRules, FixedToolsPerFace) {
    using engine_test::make_tool;
    // The list mixes tools that must appear with ones that must not: the saw at place 5, the
    // inactive tool 9 and places 0 and 30 are left out, while place 29 is still listed.
    std::vector<Tool> tools = {make_tool(30, 8),          make_tool(29, 8),         make_tool(3, 6, "DRILL", 2),
                               make_tool(5, 10, "SAW", 2), make_tool(7, 12, "MILL", 2), make_tool(1, 4)};
    tools.push_back(make_tool(9, 4, "MILL", 2));
    tools.back().active = false;
    tools.push_back(make_tool(0, 4));
    MachineSetup setup = engine_test::make_setup(tools);
    std::vector<int> places;
    for (const Tool& t : tools_for_side(&setup, 2)) places.push_back(t.place);
    // Tools of the asked face come first and the others after them, each group in order of place.
    // Face 1 below therefore shows the same four with the groups swapped.
    EXPECT_EQ(places, (std::vector<int>{3, 7, 1, 29}));
    places.clear();
    for (const Tool& t : tools_for_side(&setup, 1)) places.push_back(t.place);
    EXPECT_EQ(places, (std::vector<int>{1, 29, 3, 7}));
    EXPECT_TRUE(tools_for_side(nullptr, 1).empty());
}

TEST(FieldRules, FreeSideAndDepthTableWriteBacks) {
    Job saw("WType = S\nWSide = 1\n");
    EXPECT_FALSE(free_side_allowed(saw.work()));

    Job j("WType = D\nWSide = 1\nWY1 = 12\nWHeight = -2\nWTPreFixTIdent = T5\n");
    EXPECT_TRUE(free_side_allowed(j.work()));
    const TextList result = {{"WPAngleX", "45"}, {"WHeight", "-1"}};
    // The dialog's values come first and win, so WHeight is -1. Coming from another face, Y is
    // reset to 0 and the fixed tool is cleared, as both belonged to the old face; the face itself
    // is written last.
    EXPECT_EQ(free_side_values(j.work(), result),
              (TextList{{"WPAngleX", "45"}, {"WHeight", "-1"}, {"WY1", "0"}, {"WTPreFixTIdent", ""}, {"WSide", "7"}}));
    apply_free_side(j.doc, j.work(), result);
    EXPECT_EQ(j.work().s("WSide"), "7");
    EXPECT_EQ(j.work().s("WY1"), "0");
    EXPECT_EQ(j.work().s("WTPreFixTIdent"), "");
    // Already on face 7: only the result and the face.
    EXPECT_EQ(free_side_values(j.work(), {{"WPAngleX", "30"}}), (TextList{{"WPAngleX", "30"}, {"WSide", "7"}}));

    Job d("WType = C\nWSide = 1\nWY1 = 40\nWHeight = 0\nWDepth = 3\n");
    DepthRow r1;
    r1.D = 2;
    DepthRow r2;
    r2.D = 6;
    // Two rows replace the single depth, and Z is seated from 0 to -10 in the same call. The call
    // further down passes no rows but a depth of 4.5: it empties the table, stores the depth and
    // returns false.
    EXPECT_TRUE(apply_depth_table(d.doc, d.work(), {r1, r2}, std::nullopt, true, &d.section, d.memory, true));
    EXPECT_EQ(d.work().depth_table().size(), 2u);
    EXPECT_EQ(d.work().s("WHeight"), "-10");
    EXPECT_FALSE(apply_depth_table(d.doc, d.work(), {}, 4.5, true, &d.section, d.memory, true));
    EXPECT_TRUE(d.work().depth_table().empty());
    EXPECT_EQ(d.work().s("WDepth"), "4.5");
}

TEST(FieldRules, FreeSidePreviewLeavesTheDocumentAlone) {
    Job j("WType = D\nWSide = 1\nWX1 = 100\nWY1 = 10\nWW1 = 8\n");
    WorkRec& source = j.work();
    CutRec& cut = *j.bar().cuts.at(0);
    // Taken while the work is still on face 1, as the map the new preview is merged with at the
    // end.
    const std::map<std::uint64_t, WorkPreview> before = preview_cut(j.doc.job, nullptr, cut);
    j.doc.dirty = false;
    // WX1 is changed to 200 along with the face, so that the first centre can prove the values
    // reached the calculation.
    std::optional<FreeSidePreview> p =
        free_side_preview(j.doc.job, nullptr, cut, source, {{"WSide", "7"}, {"WPAngleX", "45"}, {"WX1", "200"}});
    ASSERT_TRUE(p.has_value());
    // The preview points at the real work and not at a trial copy, so it can replace that work's
    // entry in the map by id.
    EXPECT_EQ(p->preview.rec, &source);
    EXPECT_EQ(p->preview.side, 7);
    ASSERT_FALSE(p->preview.centers.empty());
    EXPECT_DOUBLE_EQ(p->preview.centers[0].x, 200.0);
    EXPECT_EQ(source.s("WSide"), "1");
    EXPECT_EQ(source.s("WX1"), "100");
    // No trial work may stay behind in the cut.
    EXPECT_EQ(cut.works.size(), 1u);
    EXPECT_FALSE(j.doc.dirty);
    const auto merged = with_preview(before, p->preview);
    EXPECT_EQ(merged.at(source.id()).side, 7);
    EXPECT_EQ(before.at(source.id()).side, 1);  // the old map is not edited
}

}  // namespace
}  // namespace kelvio::app
