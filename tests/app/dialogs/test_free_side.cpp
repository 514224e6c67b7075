// The free-angle plane dialog's presenter: start values, number rules, the
// answer, presets, edge picks, drawing and the live preview on a fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/dialogs/free_side.hpp"
#include "app/shell/theme.hpp"
#include "support/engine.hpp"
#include "tk/fakes.hpp"

namespace kelvio::app {
namespace {

using tk::ItemKind;

// The work keys go in last, so they land inside the :WORK block. The bar text can be replaced,
// while BLength is added after it here. With the default bar the width is 60 and the height 40,
// the numbers behind the expected positions below.
JbxJob job_with(const std::string& work_keys, const std::string& bar = "BWidth = 60\nBHeight = 40\n") {
    return engine_test::job_from_text(":JOB\nJIdentNo = P\n:BAR\n" + bar +
                                      "BLength = 6000\n:CUT\nCLength = 1000\n:WORK\nWType = C\nWW1 = 10\n" +
                                      work_keys);
}

// Both loops are closed by repeating their first point. Only the outer loop is reversed on
// request, so the hole then winds the opposite way to it.
ProfileSection box_section(bool clockwise = false) {
    ProfileSection s;
    PointList outer{{0, 0}, {60, 0}, {60, 40}, {0, 40}, {0, 0}};
    if (clockwise) std::reverse(outer.begin(), outer.end());
    s.loops = {outer, {{10, 10}, {50, 10}, {50, 30}, {10, 30}, {10, 10}}};
    s.width = 60;
    s.height = 40;
    return s;
}

// The editor gets a pointer to setup, works on records owned by job, and its callbacks capture
// this. It is therefore declared last, to be destroyed first, and a Fixture must stay where it was
// built.
struct Fixture {
    JbxJob job;
    tk::FakeScheduler clock;
    MachineSetup setup;
    std::vector<ValueMap> previews;
    int updates = 0, closes = 0, value_sets = 0;
    bool master_alive = true;
    std::unique_ptr<FreeSideEditor> ed;

    explicit Fixture(const std::string& keys, std::optional<ProfileSection> section = std::nullopt,
                     bool with_work = true)
        : job(job_with(keys)) {
        // The three tools differ in the angles they serve. T5 is limited to 0 to 90, and T2, made
        // with 1 as its last argument, is expected at A 0 only. T1 is expected at each angle
        // tried, so the status line can be told apart by angle.
        Tool t1 = engine_test::make_tool(1, 8, "MILL", 7);
        Tool t5 = engine_test::make_tool(5, 6, "DRILL", 7);
        t5.a_min = 0;
        t5.a_max = 90;
        Tool top = engine_test::make_tool(2, 8, "MILL", 1);
        setup = engine_test::make_setup({t1, top, t5});
        FreeSideHost host;
        // Each preview's map is stored as a copy, so a test can check both how many previews ran
        // and what they carried.
        host.preview_free_side = [this](CutRec&, WorkRec&, const ValueMap& d) { previews.push_back(d); };
        host.update_views = [this] { ++updates; };
        host.master_exists = [this] { return master_alive; };
        ed = std::make_unique<FreeSideEditor>(cut(), with_work ? &work() : nullptr, std::move(section), &setup, host,
                                              clock);
        // The first hook reports a fixed canvas of 400 by 300 pixels, on which the pixel numbers
        // in the drawing test depend. The third hook is left empty.
        ed->set_hooks({[] { return std::pair<double, double>(400, 300); }, [this] { ++value_sets; }, {},
                       [this] { ++closes; }});
    }
    CutRec* cut() { return job.bars.at(0)->cuts.at(0).get(); }
    WorkRec& work() { return *cut()->works.at(0); }
    // ASSERT macros need a void function, so a missing answer is recorded with EXPECT and an empty
    // map is returned to let the test go on.
    ValueMap answer() {
        auto d = ed->definition();
        EXPECT_TRUE(d);
        return d ? *d : ValueMap{};
    }
    // Values are in the order X, Y, Z, A. This makes four separate edits, so the editor passes
    // through mixed states before the last one; the preview test uses that as its burst.
    void type(const std::array<std::string, 4>& v) {
        for (std::size_t i = 0; i < 4; ++i) ed->set_value(i, v[i]);
    }
};

// std::stod throws on text that does not start with a number, so this suits plain values and not
// expressions such as "(0) + (30)".
double num(const ValueMap& d, const char* key) { return std::stod(d.get(key)); }

TEST(FreeSideDialog, FrontFaceOperationStartsAtTheDefaultsAndLeavesItsFace) {
    Fixture f("WSide = 2\nWX1 = 100\nWY1 = -10\nWHeight = 0\nWTPreFixTIdent = T9\n");
    // The defaults are X 0, half the bar width (60 / 2 = 30), the full height 40 and angle 0. The
    // operation's own WX1 of 100 does not move the start point.
    EXPECT_EQ(f.ed->values(), (std::array<std::string, 4>{"0", "30", "40", "0"}));
    EXPECT_TRUE(f.ed->notice().empty());
    EXPECT_EQ(f.ed->twist(), 0.0);
    EXPECT_FALSE(f.ed->has_section());
    EXPECT_STREQ(f.ed->section_hint(), "Profil kesiti bulunamadı. Şematik kesit gösteriliyor.");
    // The work point: on the front face (Y 0), 10 below its top edge.
    ASSERT_TRUE(f.ed->work_point_button());
    EXPECT_NEAR(f.ed->work_point()->x, 100, 1e-9);
    EXPECT_NEAR(f.ed->work_point()->y, 0, 1e-9);
    EXPECT_NEAR(f.ed->work_point()->z, 30, 1e-9);

    const ValueMap d = f.answer();
    // Comparing the whole vector fixes the order of the keys as well as their presence, and shows
    // that WX1 is left out of the answer here.
    EXPECT_EQ(d.keys(), (std::vector<std::string>{"WKelvioSideOrigin", "WSide", "WPTransX", "WPTransY", "WPTransZ",
                                                  "WPAngleX", "WPAngleZ", "WPAngleZ2", "WY1", "WHeight",
                                                  "WTPreFixTIdent"}));
    EXPECT_EQ(d.get("WKelvioSideOrigin"), "1");
    EXPECT_EQ(d.get("WSide"), "7");
    // The dialog counts Y from the opposite side to WPTransY, so the stored value is 60 - Y. At
    // the default of 30 both sides give the same number; the Y 10 row in NumberRules gives 50.0
    // and tells them apart.
    EXPECT_EQ(d.get("WPTransY"), "30.0");
    EXPECT_EQ(d.get("WPTransZ"), "40.0");
    EXPECT_EQ(d.get("WPAngleX"), "0.0");
    EXPECT_EQ(d.get("WY1"), "0");
    EXPECT_EQ(d.get("WHeight"), "0");
    EXPECT_EQ(d.get("WTPreFixTIdent"), "");
    // An empty string alone does not prove that the key is there, so its presence is checked
    // separately. The T9 from the job must be answered by an explicit empty value.
    EXPECT_TRUE(d.contains("WTPreFixTIdent"));
}

TEST(FreeSideDialog, NumberRules) {
    Fixture f("WSide = 1\n");
    // A comma counts as the decimal sign and outer spaces are ignored. An angle of exactly 360
    // becomes 0.0, but 361 and -1 are refused instead of being wrapped. Rows that are not valid
    // leave key and text unused.
    struct Case {
        std::array<std::string, 4> v;
        bool valid;
        const char* key;
        const char* text;
    } cases[] = {
        {{"12,5", "10", "40", "0"}, true, "WPTransX", "12.5"},
        {{"0", "10", "40", "0"}, true, "WPTransY", "50.0"},
        {{"0", "30", " 7 ", "360"}, true, "WPAngleX", "0.0"},
        {{"0", "30", "40", "359,5"}, true, "WPAngleX", "359.5"},
        {{"0", "30", "40", "361"}, false, "", ""},
        {{"0", "30", "40", "-1"}, false, "", ""},
        {{"", "30", "40", "0"}, false, "", ""},
        {{"0", "abc", "40", "0"}, false, "", ""},
        {{"0", "30", "inf", "0"}, false, "", ""},
        {{"0", "30", "1,2,3", "0"}, false, "", ""},
    };
    // One editor serves all rows, so each row must set all four values or it would inherit numbers
    // from the row before.
    for (const auto& c : cases) {
        f.type(c.v);
        EXPECT_EQ(f.ed->apply_enabled(), c.valid) << c.v[0] << " " << c.v[3];
        if (c.valid) {
            EXPECT_EQ(f.answer().get(c.key), c.text);
        } else {
            EXPECT_FALSE(f.ed->definition());
            EXPECT_EQ(f.ed->status(), "X, Y ve Z için sayı, A için 0–360° arasında açı girin.");
            EXPECT_EQ(f.ed->status_colour(), theme::free_side::WARNING);
            // Applying invalid numbers must have no effect: no result is stored and the window
            // stays open for correction.
            f.ed->apply();
            EXPECT_FALSE(f.ed->result);
            EXPECT_EQ(f.closes, 0);
        }
    }
}

TEST(FreeSideDialog, ExplicitPlaneWithATwistFoldsItIntoThePosition) {
    Fixture f(
        "WSide = 7\nWKelvioSideOrigin = 1\nWPTransX = 5\nWPTransY = 20\nWPTransZ = 35\nWPAngleX = 45\n"
        "WPAngleZ = 30\nWX1 = 10\nWY1 = 0\nWAngle = \n");
    // WPTransY 20 is shown as 60 - 20 = 40; the other three values are taken over as stored.
    EXPECT_EQ(f.ed->values(), (std::array<std::string, 4>{"5", "40", "35", "45"}));
    EXPECT_EQ(f.ed->twist(), 30.0);
    EXPECT_TRUE(f.ed->notice().empty());
    EXPECT_TRUE(f.ed->work_point_button());
    const ValueMap d = f.answer();
    // The point (10, 0) is turned by the twist of 30 degrees: 10 * cos 30 = 8.66 and 10 * sin 30 =
    // 5.
    EXPECT_NEAR(num(d, "WX1"), 8.660254037844387, 1e-12);
    EXPECT_NEAR(num(d, "WY1"), 5, 1e-12);
    // The twist moves into the operation's own angle as an unevaluated sum, with the blank WAngle
    // read as 0. WPAngleZ must then go to 0, or the same rotation would count twice.
    EXPECT_EQ(d.get("WAngle"), "(0) + (30)");
    EXPECT_EQ(d.get("WPAngleZ"), "0");
    EXPECT_EQ(d.get("WPAngleX"), "45.0");
    EXPECT_FALSE(d.contains("WHeight"));  // already on face 7
    EXPECT_FALSE(d.contains("WTPreFixTIdent"));

    Fixture g(
        "WSide = 7\nWKelvioSideOrigin = 1\nWPAngleX = 90\nWPAngleZ = -15\nWX1 = 10\nWY1 = 4\nWAngle = 12\n");
    // The brackets keep the sum readable when the twist is negative.
    EXPECT_EQ(g.answer().get("WAngle"), "(12) + (-15)");
}

TEST(FreeSideDialog, PlanesThatMustBeRedefinedOpenWithANotice) {
    const std::string again = "Bu dosyadaki ara açı dönüşü için çalışma düzlemini yeniden tanımlayın.";
    // A second C rotation: start values from the plane, no work point.
    Fixture f("WSide = 7\nWKelvioSideOrigin = 1\nWPTransY = 20\nWPTransZ = 40\nWPAngleX = 90\nWPAngleZ2 = 5\n");
    EXPECT_EQ(f.ed->values(), (std::array<std::string, 4>{"0", "40", "40", "90"}));
    EXPECT_EQ(f.ed->notice(), again);
    EXPECT_FALSE(f.ed->work_point_button());
    // A C rotation without an explicit origin opens without its twist.
    Fixture g("WSide = 7\nWPAngleX = 0\nWPAngleZ = 10\n");
    EXPECT_EQ(g.ed->notice(), again);
    EXPECT_EQ(g.ed->twist(), 0.0);
    // With no start position stored, Y matches WPTransY 0 seen from the other side (60 - 0 = 60)
    // and Z is the bar height, not the usual default of Y 30.
    EXPECT_EQ(g.ed->values(), (std::array<std::string, 4>{"0", "60", "40", "0"}));
    // An unreadable plane: the defaults and the plane's message.
    Fixture h("WSide = 7\nWPAngleX = 1/0\n");
    // The expression divides by zero, so the stored plane gives no usable angle.
    EXPECT_EQ(h.ed->values(), (std::array<std::string, 4>{"0", "30", "40", "0"}));
    EXPECT_EQ(h.ed->notice(), "Ara açı düzleminin başlangıç ve açı değerlerini kontrol edin.");
    EXPECT_FALSE(h.ed->work_point_button());
    // An end face.
    Fixture e("WSide = 4\n");
    EXPECT_EQ(e.ed->notice(), "Yüz 4 desteklenmiyor.");
}

TEST(FreeSideDialog, PresetsFindTheFaceMiddleOrTheCorner) {
    struct Case {
        double angle;
        std::string rear_y, z;
    } cases[] = {
        {0, "30", "40"}, {45, "60", "40"}, {135, "60", "0"}, {225, "0", "0"}, {315, "0", "40"},
    };
    // The box section has the same outline as the bar, so the presets must agree whether or not a
    // section is given.
    for (bool section : {false, true}) {
        Fixture f("WSide = 1\n", section ? std::optional(box_section()) : std::nullopt);
        for (const auto& c : cases) {
            f.ed->preset(c.angle);
            EXPECT_EQ(f.ed->values()[1], c.rear_y) << c.angle;
            EXPECT_EQ(f.ed->values()[2], c.z) << c.angle;
            EXPECT_EQ(f.ed->values()[3], text::format_g(c.angle)) << c.angle;
            ASSERT_TRUE(f.ed->chosen_preset());
            // The chosen preset is an index into PRESETS, not an angle.
            EXPECT_EQ(free_side::PRESETS[*f.ed->chosen_preset()], c.angle);
        }
    }
    // A stepped top: the highest step's middle at 0, its corner at 45.
    ProfileSection stepped;
    // The top step runs from 0 to 40 at height 40. Its middle is 20, shown as 60 - 20 = 40.
    // Towards 315 the corner (60, 30) reaches further than (40, 40), since 60 + 30 = 90 beats 40 +
    // 40 = 80, so Y is 0 and Z 30.
    stepped.loops = {{{0, 0}, {60, 0}, {60, 30}, {40, 30}, {40, 40}, {0, 40}, {0, 0}}};
    Fixture g("WSide = 1\n", stepped);
    g.ed->preset(0);
    EXPECT_EQ(g.ed->values()[1], "40");
    EXPECT_EQ(g.ed->values()[2], "40");
    g.ed->preset(315);
    EXPECT_EQ(g.ed->values()[1], "0");
    EXPECT_EQ(g.ed->values()[2], "30");
}

TEST(FreeSideDialog, EdgePicksTakeThePlaneOutOfTheMaterial) {
    // The angle must point away from the material whichever way the outline winds, so both
    // directions are tried with the same expectations.
    for (bool clockwise : {false, true}) {
        Fixture f("WSide = 1\n", box_section(clockwise));
        f.ed->draw();
        // y and z are section coordinates, dx and dy screen pixels across the edge. The second
        // row's offset leads out of the material and the others lead into it, so picking works
        // from both sides. The last row keeps Z 15 although the edge's middle is 20: the picked
        // spot counts, not the midpoint.
        struct Case {
            double y, z, dx, dy;
            std::string rear_y, zt, a;
        } cases[] = {
            {30, 40, 0, 3, "30", "40", "0"},
            {0, 20, 3, 0, "60", "20", "90"},
            {30, 0, 0, -3, "30", "0", "180"},
            {60, 15, 3, 0, "0", "15", "270"},
        };
        for (const auto& c : cases) {
            const tk::Point s = f.ed->to_screen(c.y, c.z);
            // A few pixels off the edge still picks it.
            ASSERT_TRUE(f.ed->pick_edge(s.x + c.dx, s.y + c.dy));
            EXPECT_EQ(f.ed->values()[1], c.rear_y);
            EXPECT_EQ(f.ed->values()[2], c.zt);
            EXPECT_EQ(f.ed->values()[3], c.a);
        }
        // The void cannot be picked; far from every edge nothing changes.
        const auto before = f.ed->values();
        const tk::Point inside = f.ed->to_screen(30, 20);
        EXPECT_FALSE(f.ed->pick_edge(inside.x, inside.y));
        // This point lies exactly on the hole's lower edge, yet is refused: only the outer outline
        // offers planes.
        const tk::Point hole = f.ed->to_screen(30, 10);
        EXPECT_FALSE(f.ed->pick_edge(hole.x, hole.y));
        EXPECT_EQ(f.ed->values(), before);
    }
    // A diagonal edge.
    ProfileSection chamfer;
    chamfer.loops = {{{0, 0}, {60, 0}, {60, 40}, {10, 40}, {0, 30}, {0, 0}}};
    Fixture g("WSide = 1\n", chamfer);
    g.ed->draw();
    const tk::Point s = g.ed->to_screen(5, 35);
    ASSERT_TRUE(g.ed->pick_edge(s.x, s.y));
    // The picked point (5, 35) gives Y 60 - 5 = 55 and Z 35. The edge rises by 10 over 10, so its
    // outward normal lies halfway between 0 and 90.
    EXPECT_EQ(g.ed->values()[1], "55");
    EXPECT_EQ(g.ed->values()[2], "35");
    EXPECT_EQ(g.ed->values()[3], "45");
    // The schematic box is not pickable.
    Fixture none("WSide = 1\n");
    none.ed->draw();
    const tk::Point t = none.ed->to_screen(30, 40);
    EXPECT_FALSE(none.ed->pick_edge(t.x, t.y));
}

TEST(FreeSideDialog, ZeroAtWorkWinsOverLaterEdits) {
    Fixture f("WSide = 1\nWX1 = 120\nWY1 = 20\nWHeight = -2\n");
    ASSERT_TRUE(f.ed->work_point_button());
    f.ed->zero_at_work();
    EXPECT_TRUE(f.ed->at_work());
    // X comes from WX1, and Z is the height plus WHeight: 40 - 2 = 38.
    EXPECT_EQ(f.ed->values()[0], "120");
    EXPECT_EQ(f.ed->values()[2], "38");
    EXPECT_EQ(f.value_sets, 1);
    f.ed->set_value(0, "200");
    f.ed->set_value(3, "45");
    const ValueMap d = f.answer();
    // The later edit moves the start point to 200, but the local coordinates are still answered as
    // 0, so the operation follows the plane.
    EXPECT_EQ(d.get("WPTransX"), "200.0");
    EXPECT_EQ(d.get("WX1"), "0");
    EXPECT_EQ(d.get("WY1"), "0");
    EXPECT_EQ(d.get("WHeight"), "0");
    EXPECT_NE(f.ed->status().find("\nUygulandığında yerel X, Y ve Z sıfırlanır."), std::string::npos);
}

TEST(FreeSideDialog, DrawingMappingAndTools) {
    Fixture f("WSide = 1\n", box_section());
    f.ed->draw();
    // The width decides the scale: 60 units fill 326 of the 400 pixels, about 5.43 pixels each.
    // The height then takes about 217 of the 300 pixels.
    EXPECT_NEAR(f.ed->scale(), 326.0 / 60.0, 1e-12);
    const tk::Point c = f.ed->to_screen(30, 20);
    EXPECT_NEAR(c.x, 200, 1e-9);
    EXPECT_NEAR(c.y, 150, 1e-9);
    EXPECT_LT(f.ed->to_screen(60, 0).x, f.ed->to_screen(0, 0).x);  // rear on the left

    const auto& dl = f.ed->drawing();
    const auto polys = dl.of_kind(ItemKind::Polygon);
    // The order matters: the hole is painted over the material in the background colour, so it has
    // to come second.
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[0]->option("-fill"), theme::free_side::MATERIAL);
    EXPECT_EQ(polys[1]->option("-fill"), theme::free_side::CANVAS_BG);
    const auto texts = dl.of_kind(ItemKind::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]->option("-text"), "ARKA");
    EXPECT_EQ(texts[0]->option("-anchor"), "sw");
    EXPECT_EQ(texts[1]->option("-text"), "ÖN");
    EXPECT_EQ(texts[1]->coords, (std::vector<double>{388, 289}));
    std::size_t grid = 0;
    // The arrow is a line item too, so grid lines are counted by colour.
    for (const auto* l : dl.of_kind(ItemKind::Line))
        if (l->option("-fill") == theme::free_side::GRID) ++grid;
    EXPECT_EQ(grid, 17u + 13u);
    // The start point's dot and the normal of A 0 pointing up the screen.
    const auto dots = dl.of_kind(ItemKind::Oval);
    ASSERT_EQ(dots.size(), 1u);
    const tk::Point top = f.ed->to_screen(30, 40);
    // The first coordinate is the left side of the dot's bounding box, 4 pixels from its centre.
    EXPECT_NEAR(dots[0]->coords[0], top.x - 4, 1e-9);
    // The arrow is expected as the last line drawn. Its end is 29 pixels above the start point,
    // and screen Y grows downwards, hence the minus.
    const auto* arrow = dl.of_kind(ItemKind::Line).back();
    EXPECT_EQ(arrow->option("-arrow"), "last");
    EXPECT_NEAR(arrow->coords[3], top.y - 29, 1e-9);
    EXPECT_EQ(f.ed->angle_text(), "A  0°");

    struct Case {
        std::string a, status, colour;
    } cases[] = {
        {"0", "Bu açıya tanımlı takım  T1, T2, T5", theme::free_side::TOOLS},
        {"45", "Bu açıya tanımlı takım  T1, T5", theme::free_side::TOOLS},
        {"200", "Bu açıya tanımlı takım  T1", theme::free_side::TOOLS},
    };
    for (const auto& k : cases) {
        f.ed->set_value(3, k.a);
        EXPECT_EQ(f.ed->status(), k.status) << k.a;
        EXPECT_EQ(f.ed->status_colour(), k.colour);
    }
    EXPECT_EQ(f.ed->angle_text(), "A  200°");
    EXPECT_FALSE(f.ed->chosen_preset());

    // The editor reads the setup through its pointer, so the emptied tool list shows after the
    // next edit.
    f.setup.tools.clear();
    f.ed->set_value(3, "45");
    EXPECT_EQ(f.ed->status(), "Bu açıya tanımlı etkin takım yok. NC için takım ayarı gerekli.");
    // A typed angle selects its preset too, by the angle alone: Y is still 30 here, not the corner
    // value of 60 that the preset itself would set.
    EXPECT_EQ(f.ed->chosen_preset(), 1u);
    // A start point far off the canvas is not drawn.
    f.ed->set_value(2, "1e9");
    EXPECT_TRUE(f.ed->drawing().of_kind(ItemKind::Oval).empty());
}

TEST(FreeSideDialog, LivePreviewOncePerBurstAndViewsRefreshedOnClose) {
    Fixture f("WSide = 2\nWX1 = 100\n");
    // Four edits only queue work. The idle run then makes one preview from the final values, with
    // WPTransY at 60 - 2 = 58.
    f.type({"1", "2", "3", "4"});
    EXPECT_TRUE(f.previews.empty());
    f.clock.run_idle();
    ASSERT_EQ(f.previews.size(), 1u);
    EXPECT_EQ(f.previews[0].get("WPAngleX"), "4.0");
    EXPECT_EQ(f.previews[0].get("WPTransY"), "58.0");
    // Invalid numbers: nothing previewed.
    f.ed->set_value(3, "400");
    f.clock.run_idle();
    EXPECT_EQ(f.previews.size(), 1u);
    // Apply: the answer, the window closes, the views show the job again.
    f.ed->set_value(3, "90");
    f.ed->apply();
    ASSERT_TRUE(f.ed->result);
    EXPECT_EQ(f.ed->result->get("WPAngleX"), "90.0");
    EXPECT_EQ(f.closes, 1);
    EXPECT_EQ(f.updates, 1);
    EXPECT_FALSE(f.ed->preview_pending());
    f.clock.run_idle();
    EXPECT_EQ(f.previews.size(), 1u);
    // Once closed, further calls must change nothing, so the window is not closed twice and the
    // views are not refreshed again.
    f.ed->close();
    f.ed->set_value(0, "5");
    EXPECT_EQ(f.closes, 1);
    EXPECT_EQ(f.updates, 1);

    // Closed before any preview: the views are left alone.
    Fixture g("WSide = 2\n");
    // The preview is queued but the idle run comes after the close, so it must have been dropped
    // by then.
    g.ed->changed();
    g.ed->close();
    g.clock.run_idle();
    EXPECT_TRUE(g.previews.empty());
    EXPECT_EQ(g.updates, 0);
    EXPECT_FALSE(g.ed->result);
    // A master that is gone is not asked.
    Fixture h("WSide = 2\n");
    h.ed->changed();
    h.clock.run_idle();
    // A preview has already run, so closing would normally refresh the views; only the missing
    // master prevents it.
    h.master_alive = false;
    h.ed->close();
    EXPECT_EQ(h.updates, 0);
    // Without an operation nothing is previewed.
    Fixture n("", std::nullopt, false);
    n.ed->changed();
    n.clock.run_idle();
    EXPECT_TRUE(n.previews.empty());
    EXPECT_FALSE(n.ed->work_point_button());
    // The dialog still gives a plane without an operation, and WHeight is reset as it is for one
    // not yet on face 7.
    EXPECT_EQ(n.answer().get("WHeight"), "0");
}

}  // namespace
}  // namespace kelvio::app
