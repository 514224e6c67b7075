// The DXF workbench: snapping, the drawing tools, selection, dragging and
// moving, undo, the view, and opening and saving drawings.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/cad_editor.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/sections/cad.hpp"
#include "support/common.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;
using tk::FakePrompter;
using tk::FakeScheduler;

namespace {

// An 800 × 600 canvas with the view at its start: centre (0, 0), 1 px per mm,
// so drawing point (x, y) lies at pixel (400 + x, 300 - y).
class DxfCadTest : public ::testing::Test {
protected:
    kelvio::test::TempDir tmp{"kelvio-dxfcad"};
    FakePrompter prompter;
    FakeScheduler scheduler;
    // Counts the redraw requests of every editor that make() builds in a test, so a check on it
    // has to compare against a value taken just before the step it looks at.
    int redraws = 0;

    // Every editor made here gets the fixture's own prompter and scheduler, so the dialogs of
    // several editors in one test end up in one call list. The redraw hook is set after
    // construction and before the canvas size, so the counter sees nothing the constructor does.
    std::unique_ptr<DxfCad> make(const std::string& path = {}, std::optional<ProfileSection> section = {}) {
        auto cad = std::make_unique<DxfCad>(path, section, prompter, scheduler);
        cad->redraw = [this] { ++redraws; };
        cad->set_canvas_size(800, 600);
        return cad;
    }
    // Takes drawing coordinates and flips y, since pixels count downwards: (5, 5) is pressed at
    // pixel (405, 295). This holds only while the view is at its start; after a zoom, pan or fit
    // the same call would hit another point. It sends no release.
    static void click(DxfCad& cad, double x, double y) { cad.press(400 + x, 300 - y); }
    // Builds an entity directly for a hand-made document, without the editor's snapping, selection
    // or undo list.
    static CadEntity line(Point2 a, Point2 b) {
        CadEntity e;
        e.kind = "LINE";
        e.points = {a, b};
        return e;
    }
    // Adds a line through the line tool (one editing step).
    static void draw_line(DxfCad& cad, Point2 a, Point2 b) {
        // The editor stays on the line tool afterwards, so a test that goes on with another tool
        // has to choose it again. The points go through snapping like any press, which leaves
        // whole millimetres as they are at the default step.
        cad.set_tool("line");
        click(cad, a.x, a.y);
        click(cad, b.x, b.y);
    }
};

TEST(CadFromProfile, LoopsCloseAndTheFrontComesOnTheRight) {
    ProfileSection s;
    s.width = 40;
    s.height = 20;
    // The last point repeats the first. It must become the closed flag, not a fifth vertex.
    s.loops = {{{0, 0}, {40, 0}, {40, 20}, {0, 20}, {0, 0}}};
    s.opens = {{{5, 5}, {10, 15}}};
    const CadDocument doc = cad_from_profile(s);
    ASSERT_EQ(doc.entities.size(), 2u);
    EXPECT_EQ(doc.entities[0].kind, "POLYLINE");
    EXPECT_TRUE(doc.entities[0].closed);
    // Each x turns into width - x while y stays: (0, 0) becomes (40, 0) and (40, 20) becomes (0,
    // 20). The order of the points is kept.
    EXPECT_EQ(doc.entities[0].points, (std::vector<Point2>{{40, 0}, {0, 0}, {0, 20}, {40, 20}}));
    // One bulge for each remaining vertex, all 0 because the sides are straight.
    EXPECT_EQ(doc.entities[0].bulges, (std::vector<double>{0, 0, 0, 0}));
    EXPECT_FALSE(doc.entities[1].closed);
    // Open paths are mirrored by the same width: 40 - 5 = 35 and 40 - 10 = 30.
    EXPECT_EQ(doc.entities[1].points, (std::vector<Point2>{{35, 5}, {30, 15}}));
}

TEST_F(DxfCadTest, SnappingRoundsToTheStepHalvesToEven) {
    auto cad = make();
    struct Case {
        bool snap;
        const char* step;
        Point2 in;
        Point2 out;
    };
    // The quotient by the step is rounded, then multiplied back: 12.4 / 5 = 2.48 gives 2 and so
    // 10, 7.6 / 5 = 1.52 gives 2 and so 10. The halves 2.5 and 3.5 go to 2 and 4, which rounding
    // away from zero would make 3 and 4.
    const Case cases[] = {
        {true, "5", {12.4, 7.6}, {10, 10}},
        {true, "1", {2.5, 3.5}, {2, 4}},
        {true, "1", {-2.5, -0.4}, {-2, 0}},
        {true, "0.5", {1.3, 1.2}, {1.5, 1}},
        {true, "x", {2.6, 0.2}, {3, 0}},  // not a number: step 1
        {false, "5", {12.4, 7.6}, {12.4, 7.6}},
    };
    for (const auto& c : cases) {
        // One editor serves all the cases, so each sets both the switch and the step and inherits
        // nothing from the case before.
        cad->set_snap(c.snap);
        cad->set_snap_step(c.step);
        const Point2 p = cad->from_screen(400 + c.in.x, 300 - c.in.y);
        EXPECT_NEAR(p.x, c.out.x, 1e-12) << c.step << " " << c.in.x;
        EXPECT_NEAR(p.y, c.out.y, 1e-12) << c.step << " " << c.in.y;
    }
    // A step of 0 is taken as 1e-6.
    cad->set_snap(true);
    cad->set_snap_step("0");
    // 0.12345678 / 1e-6 is 123456.78, which rounds to 123457 steps. Dividing by a step of 0 would
    // give no usable point.
    EXPECT_NEAR(cad->snap_point({0.12345678, 0}).x, 0.123457, 1e-12);
}

TEST_F(DxfCadTest, ToolsMakeTheirEntities) {
    struct Case {
        const char* tool;
        std::vector<Point2> clicks;
        std::string kind;
    };
    // The circle takes its centre and a point on it: from (5, 5) to (8, 9) is 3 across and 4 up,
    // so the radius is 5. The arc takes its centre, then its start, which also sets the radius,
    // then its end: straight up is 90 degrees and straight left is 180.
    const Case cases[] = {
        {"line", {{1, 2}, {30, 40}}, "LINE"},
        {"rectangle", {{0, 0}, {20, 10}}, "POLYLINE"},
        {"circle", {{5, 5}, {8, 9}}, "CIRCLE"},
        {"arc", {{0, 0}, {0, 10}, {-10, 0}}, "ARC"},
        {"circle", {{5, 5}, {5, 5}}, ""},       // radius 0: nothing, no undo step
        {"arc", {{0, 0}, {0, 0}, {3, 0}}, ""},
    };
    for (const auto& c : cases) {
        auto cad = make();
        cad->set_tool(c.tool);
        for (const Point2& p : c.clicks) click(*cad, p.x, p.y);
        // The collected clicks must be gone even when the shape came to nothing, else they would
        // count as the first points of the next one.
        EXPECT_TRUE(cad->pending().empty()) << c.tool;
        if (c.kind.empty()) {
            EXPECT_TRUE(cad->doc().entities.empty()) << c.tool;
            EXPECT_EQ(cad->undo_depth(), 0u);
            EXPECT_FALSE(cad->dirty());
            // The checks below read entity 0, which these cases do not have.
            continue;
        }
        ASSERT_EQ(cad->doc().entities.size(), 1u) << c.tool;
        const CadEntity& e = cad->doc().entities[0];
        EXPECT_EQ(e.kind, c.kind);
        // A new entity is selected as soon as it is made.
        EXPECT_EQ(cad->selected(), std::optional<std::size_t>(0));
        EXPECT_EQ(cad->undo_depth(), 1u);
        EXPECT_TRUE(cad->dirty());
        if (std::string(c.tool) == "line") {
            EXPECT_EQ(e.points, (std::vector<Point2>{{1, 2}, {30, 40}}));
        }
        if (std::string(c.tool) == "rectangle") {
            EXPECT_TRUE(e.closed);
            // The two clicks are opposite corners; the other two are filled in, going round from
            // the first click.
            EXPECT_EQ(e.points, (std::vector<Point2>{{0, 0}, {20, 0}, {20, 10}, {0, 10}}));
            EXPECT_EQ(e.bulges, (std::vector<double>{0, 0, 0, 0}));
        }
        if (c.kind == "CIRCLE") {
            EXPECT_EQ(e.center, (Point2{5, 5}));
            EXPECT_DOUBLE_EQ(e.radius, 5);
        }
        if (c.kind == "ARC") {
            EXPECT_DOUBLE_EQ(e.radius, 10);
            EXPECT_DOUBLE_EQ(e.start, 90);
            EXPECT_DOUBLE_EQ(e.end, 180);
        }
    }
}

TEST_F(DxfCadTest, PolylinesFinishOpenOrClosed) {
    auto cad = make();
    cad->set_tool("polyline");
    // The fourth click lands on the first point again, and that is what makes the polyline closed
    // when it is finished.
    for (Point2 p : {Point2{0, 0}, Point2{10, 0}, Point2{10, 10}, Point2{0, 0}}) click(*cad, p.x, p.y);
    EXPECT_EQ(cad->poly_points().size(), 4u);
    cad->finish_polyline();
    ASSERT_EQ(cad->doc().entities.size(), 1u);
    EXPECT_TRUE(cad->doc().entities[0].closed);
    EXPECT_EQ(cad->doc().entities[0].points.size(), 3u);  // the repeated point dropped
    // The tool is still the polyline after finishing, so these clicks start a new one without
    // choosing it again.
    click(*cad, 1, 1);
    click(*cad, 5, 1);
    cad->finish_polyline();
    ASSERT_EQ(cad->doc().entities.size(), 2u);
    EXPECT_FALSE(cad->doc().entities[1].closed);
    // A single point makes nothing, and is cleared.
    click(*cad, 7, 7);
    cad->finish_polyline();
    EXPECT_EQ(cad->doc().entities.size(), 2u);
    EXPECT_TRUE(cad->poly_points().empty());
    // Escape drops the points of the command.
    click(*cad, 7, 7);
    cad->cancel_command();
    EXPECT_TRUE(cad->poly_points().empty());
}

TEST_F(DxfCadTest, TypedPointsActAsPressesWithoutSnapping) {
    auto cad = make();
    // With this step, snapping would take 1.25, 2, -3 and 4.5 all to 0, so the exact coordinates
    // found below show that typed points skip it.
    cad->set_snap_step("10");
    cad->set_tool("line");
    // Spaces around a number are accepted.
    cad->use_typed_point("1.25", " 2 ");
    cad->use_typed_point("3", "4,5");  // a decimal comma is no number
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].kind, "warning");
    EXPECT_EQ(prompter.calls[0].title, "Koordinat");
    EXPECT_EQ(prompter.calls[0].text, "X ve Y alanlarına milimetre cinsinden sayı girin.");
    // The refused input left the first point waiting, so this one ends the line that began at
    // (1.25, 2).
    cad->use_typed_point("-3", "4.5");
    ASSERT_EQ(cad->doc().entities.size(), 1u);
    EXPECT_EQ(cad->doc().entities[0].points, (std::vector<Point2>{{1.25, 2}, {-3, 4.5}}));
    // The select and move tools ignore typed points.
    for (const char* t : {"select", "move"}) {
        cad->set_tool(t);
        cad->use_typed_point("1", "1");
        EXPECT_TRUE(cad->pending().empty());
    }
}

TEST_F(DxfCadTest, SelectPicksTheNearestWithin12PixelsAndDrags) {
    auto cad = make();
    draw_line(*cad, {0, 0}, {100, 0});
    draw_line(*cad, {0, 0}, {100, 0});  // the same line again: ties keep the first
    cad->set_tool("circle");
    click(*cad, 0, 100);
    click(*cad, 0, 130);  // radius 30
    cad->set_tool("select");
    // Without this the presses and the 0.005 mm drag below would be rounded to whole millimetres
    // before they are measured.
    cad->set_snap(false);
    cad->press(400 + 50, 300 - 11);  // 11 px above the lines
    EXPECT_EQ(cad->selected(), std::optional<std::size_t>(0));
    cad->release();
    // One pixel beyond the reach of 12. The miss also clears the selection made by the press
    // before.
    cad->press(400 + 50, 300 - 13);
    EXPECT_FALSE(cad->selected().has_value());
    cad->release();
    // A circle is picked at its circumference, not at its centre.
    cad->press(400 + 0, 300 - 100);
    EXPECT_FALSE(cad->selected().has_value());
    cad->release();
    // The point (35, 100) is 5 px outside the circle of radius 30 around (0, 100). The circle was
    // drawn third, hence index 2.
    cad->press(400 + 35, 300 - 100);
    EXPECT_EQ(cad->selected(), std::optional<std::size_t>(2));
    cad->release();

    // Dragging line 0: nothing below 0.01 mm, then one undo step for the drag.
    const std::size_t steps = cad->undo_depth();
    cad->press(400 + 50, 300);
    // A move of 0.005 mm counts as a shaky click and must leave no undo step behind.
    cad->drag(400 + 50.005, 300);
    EXPECT_EQ(cad->undo_depth(), steps);
    cad->drag(400 + 60, 300 - 5);
    cad->drag(400 + 70, 300 - 5);
    cad->release();
    EXPECT_EQ(cad->undo_depth(), steps + 1);
    // The two moves end 20 px right of the press and 5 px above it, so both ends of the line shift
    // by (20, 5), however many moves the drag was made of.
    EXPECT_EQ(cad->doc().entities[0].points, (std::vector<Point2>{{20, 5}, {120, 5}}));
    // One undo takes back the whole drag, not just its last move, and leaves nothing selected.
    cad->undo();
    EXPECT_EQ(cad->doc().entities[0].points, (std::vector<Point2>{{0, 0}, {100, 0}}));
    EXPECT_FALSE(cad->selected().has_value());
}

TEST_F(DxfCadTest, MovePicksThenTakesStartAndTarget) {
    auto cad = make();
    draw_line(*cad, {0, 0}, {10, 0});
    EXPECT_TRUE(cad->selected().has_value());
    cad->set_tool("move");
    EXPECT_FALSE(cad->selected().has_value());  // choosing move clears the selection
    EXPECT_EQ(cad->status(), "Önce geometriyi, sonra başlangıç ve hedef noktasını seçin.");
    // This click only picks the line. It must not serve as the start of the move as well, so no
    // point is waiting after it.
    click(*cad, 5, 0);
    EXPECT_EQ(cad->selected(), std::optional<std::size_t>(0));
    EXPECT_EQ(cad->status(), "Taşıma başlangıcını ve ardından hedef noktasını seçin.");
    EXPECT_TRUE(cad->pending().empty());
    click(*cad, 5, 0);
    // From the start (5, 0) to the target (8, 4) is a shift of (3, 4), applied to both ends.
    click(*cad, 8, 4);
    EXPECT_EQ(cad->doc().entities[0].points, (std::vector<Point2>{{3, 4}, {13, 4}}));
    // Drawing the line and moving it are one step each; picking it adds none.
    EXPECT_EQ(cad->undo_depth(), 2u);
}

TEST_F(DxfCadTest, UndoKeepsFortyStepsAndDeleteIsOneStep) {
    auto cad = make();
    // Each line is one step, so the 41st pushes the oldest step out of the list.
    for (int i = 0; i < 41; ++i) draw_line(*cad, {0, double(i)}, {5, double(i)});
    EXPECT_EQ(cad->undo_depth(), 40u);
    // The first 40 calls each take back one line; the other 10 find an empty list and must do no
    // harm.
    for (int i = 0; i < 50; ++i) cad->undo();
    EXPECT_EQ(cad->doc().entities.size(), 1u);  // the first step can no longer be undone
    // The line at y = 0 is still there and was never saved, so an empty undo list does not mean an
    // unchanged drawing.
    EXPECT_TRUE(cad->dirty());

    cad->set_tool("select");
    click(*cad, 2, 0);
    ASSERT_TRUE(cad->selected().has_value());
    cad->delete_selected();
    EXPECT_TRUE(cad->doc().entities.empty());
    EXPECT_FALSE(cad->selected().has_value());
    // The undo calls above emptied the list, so the deletion is its only step.
    EXPECT_EQ(cad->undo_depth(), 1u);
    cad->delete_selected();  // nothing selected
    EXPECT_EQ(cad->undo_depth(), 1u);
}

TEST_F(DxfCadTest, ZoomKeepsThePointUnderThePointerAndTheScaleInRange) {
    auto cad = make();
    cad->zoom(400 + 100, 300 - 50, true);
    EXPECT_DOUBLE_EQ(cad->scale(), 1.12);
    // The pointer was over drawing point (100, 50), at pixel (500, 250). That point has to stay
    // there, so the centre must shift along with the scale.
    const tk::Point back = cad->to_screen({100, 50});
    EXPECT_NEAR(back.x, 500, 1e-9);
    EXPECT_NEAR(back.y, 250, 1e-9);
    // At 1.12 a step the upper limit is reached after about 60 steps; the rest push against it.
    for (int i = 0; i < 200; ++i) cad->zoom(400, 300, true);
    EXPECT_DOUBLE_EQ(cad->scale(), 1000);
    for (int i = 0; i < 400; ++i) cad->zoom(400, 300, false);
    EXPECT_DOUBLE_EQ(cad->scale(), 0.02);

    // Panning: the drawing follows the pointer.
    auto other = make();
    other->pan_start(100, 100);
    other->pan_move(130, 80);
    // The pointer went 30 px right and 20 px up, so the origin goes from pixel (400, 300) to (430,
    // 280).
    const tk::Point o = other->to_screen({0, 0});
    EXPECT_DOUBLE_EQ(o.x, 430);
    EXPECT_DOUBLE_EQ(o.y, 280);
}

TEST_F(DxfCadTest, FitFramesEveryEntityAfter100Ms) {
    CadDocument doc;
    CadEntity c;
    c.kind = "CIRCLE";
    c.center = {100, 0};
    c.radius = 10;
    doc.entities = {line({0, 0}, {50, 20}), c};
    const fs::path p = tmp.path() / "fit.dxf";
    write_file_durable(p, write_cad_dxf(doc));
    auto cad = make(utf8_of(p));
    // Loading a file only schedules the fit; until the scheduler's time moves on, the view is at
    // its start.
    EXPECT_DOUBLE_EQ(cad->scale(), 1.0);
    scheduler.advance(100);
    // Box x -0..110, y -10..20: scale min(720 / 110, 520 / 30).
    EXPECT_DOUBLE_EQ(cad->scale(), 720.0 / 110.0);
    // The middle of the box: (0 + 110) / 2 = 55 and (-10 + 20) / 2 = 5.
    EXPECT_EQ(cad->center(), (Point2{55, 5}));
    // A fit before the canvas has a size waits for it.
    DxfCad early(utf8_of(p), std::nullopt, prompter, scheduler);
    // This editor is built without make(), which would have given it a canvas size at once.
    early.fit();
    EXPECT_DOUBLE_EQ(early.scale(), 1.0);
    early.set_canvas_size(800, 600);
    // The scheduler has not been advanced since, so it is the arrival of the size that carries out
    // the waiting fit.
    EXPECT_DOUBLE_EQ(early.scale(), 720.0 / 110.0);
    // An empty drawing only redraws.
    auto empty = make();
    const int before = redraws;
    empty->fit();
    EXPECT_EQ(redraws, before + 1);
    EXPECT_DOUBLE_EQ(empty->scale(), 1.0);
}

TEST_F(DxfCadTest, StartsFromAFileOrASection) {
    auto from_file = make(utf8_of(fs::path(KELVIO_TEST_DATA) / "cad" / "closed_rect.dxf"));
    ASSERT_EQ(from_file->doc().entities.size(), 1u);
    EXPECT_EQ(from_file->path_label(), utf8_of(fs::path(KELVIO_TEST_DATA) / "cad" / "closed_rect.dxf"));

    ProfileSection s;
    s.width = 10;
    s.loops = {{{0, 0}, {10, 0}, {10, 5}, {0, 0}}};
    // The path names no existing file, so the drawing is made from the section and counts as a new
    // one without a path.
    auto from_section = make(utf8_of(tmp.path() / "missing.dxf"), s);
    ASSERT_EQ(from_section->doc().entities.size(), 1u);
    EXPECT_EQ(from_section->path_label(), "Yeni çizim");

    const fs::path bad = tmp.path() / "bad.dxf";
    write_file_durable(bad, "AutoCAD Binary DXF\r\n\x1a");
    // The file exists but cannot be read. The section is not used in its place: the editor reports
    // the error and starts empty.
    auto broken = make(utf8_of(bad), s);
    EXPECT_TRUE(broken->doc().entities.empty());
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.calls[0].title, "DXF açılamadı");
    EXPECT_EQ(prompter.calls[0].text, "DXF ikili biçimde. AutoCAD'de ASCII DXF olarak kaydedip yeniden açın.");
}

TEST_F(DxfCadTest, SavingKeepsTheReplacedFileAsBakEveryTime) {
    auto cad = make();
    draw_line(*cad, {0, 0}, {10, 0});
    const fs::path p = tmp.path() / "d.dxf";
    // Answers are queued before the call that asks for them; this one is the path chosen in the
    // save dialog.
    prompter.answer(std::optional<fs::path>(p));
    ASSERT_TRUE(cad->save());  // no path yet: Save As
    EXPECT_EQ(prompter.calls[0].title, "DXF çizimini kaydet");
    EXPECT_EQ(prompter.calls[0].text, "new_drawing.dxf");
    EXPECT_FALSE(fs::exists(tmp.path() / "d.dxf.bak"));
    const std::string first = read_file(p);
    EXPECT_EQ(first, write_cad_dxf(cad->doc()));
    EXPECT_EQ(cad->status(), "Kaydedildi: " + utf8_of(p));
    EXPECT_EQ(cad->result(), utf8_of(p));
    EXPECT_FALSE(cad->dirty());
    // Sets the file back five hours, so that the backup can be told apart from a file written just
    // now by its time.
    const auto old_time = fs::last_write_time(p) - std::chrono::hours(5);
    fs::last_write_time(p, old_time);

    draw_line(*cad, {0, 0}, {0, 10});
    ASSERT_TRUE(cad->save());
    // The backup holds the content that was replaced and, as checked next, also its modification
    // time.
    EXPECT_EQ(read_file(tmp.path() / "d.dxf.bak"), first);
    EXPECT_EQ(fs::last_write_time(tmp.path() / "d.dxf.bak"), old_time);
    const std::string second = read_file(p);
    draw_line(*cad, {0, 0}, {5, 10});
    ASSERT_TRUE(cad->save());
    // The next save replaces the backup too, so it holds the state just before the latest save,
    // not the oldest one.
    EXPECT_EQ(read_file(tmp.path() / "d.dxf.bak"), second);
    // Only the first save asked for a path; the later ones reuse it.
    EXPECT_EQ(prompter.of_kind("save_file").size(), 1u);
    // Save As proposes the drawing's file name; cancelled, nothing is saved.
    prompter.answer(std::optional<fs::path>());
    EXPECT_FALSE(cad->save_as());
    EXPECT_EQ(prompter.calls.back().text, "d.dxf");
}

TEST_F(DxfCadTest, ADrawingThatIsNotAsciiIsNotSaved) {
    const fs::path src = tmp.path() / "src.dxf";
    write_file_durable(src,
                       "0\nSECTION\n2\nENTITIES\n0\nTEXT\n8\n0\n1\nÇelik profil\n0\nLINE\n10\n0\n20\n0\n11\n1\n21\n1\n"
                       "0\nENDSEC\n0\nEOF\n");
    auto cad = make(utf8_of(src));
    // The TEXT entity is carried along as passthrough, so its non-ASCII letter would have to be
    // written back on saving.
    ASSERT_FALSE(cad->doc().passthrough.empty());
    const std::string before = read_file(src);
    EXPECT_FALSE(cad->save());
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.calls[0].title, "DXF kaydedilemedi");
    // A refused save must leave the file as it was and make no backup.
    EXPECT_EQ(read_file(src), before);
    EXPECT_FALSE(fs::exists(tmp.path() / "src.dxf.bak"));
    EXPECT_EQ(cad->result(), "");
}

TEST_F(DxfCadTest, OpeningAsksAboutChangesAndKeepsTheDrawingOnFailure) {
    auto cad = make();
    draw_line(*cad, {0, 0}, {10, 0});
    // Cancel at the question: nothing else is asked.
    prompter.answer(std::optional<bool>());
    cad->open();
    EXPECT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].title, "Kaydedilmemiş çizim");
    EXPECT_EQ(prompter.calls[0].text, "Mevcut çizimdeki değişiklikleri kaydetmek ister misiniz?");
    // Yes, but the save dialog is cancelled: stop.
    prompter.answer(std::optional<bool>(true)).answer(std::optional<fs::path>());
    cad->open();
    EXPECT_TRUE(prompter.of_kind("open_file").empty());
    // No; an unreadable file keeps the drawing.
    const fs::path bad = tmp.path() / "bad.dxf";
    write_file_durable(bad, "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\nabc\n0\nENDSEC\n0\nEOF\n");
    prompter.answer(std::optional<bool>(false)).answer(std::optional<fs::path>(bad));
    cad->open();
    EXPECT_EQ(prompter.of_kind("open_file")[0].title, "DXF çizimini aç");
    EXPECT_EQ(prompter.of_kind("error").size(), 1u);
    // The new file has to be read in full before it replaces anything, so a failure leaves the
    // drawing and its changed mark alone.
    EXPECT_EQ(cad->doc().entities.size(), 1u);
    EXPECT_TRUE(cad->dirty());
    // A good file replaces the drawing, its undo list and the changed mark.
    const fs::path good = fs::path(KELVIO_TEST_DATA) / "cad" / "closed_rect.dxf";
    prompter.answer(std::optional<bool>(false)).answer(std::optional<fs::path>(good));
    cad->open();
    EXPECT_EQ(cad->doc().path, utf8_of(good));
    EXPECT_EQ(cad->undo_depth(), 0u);
    EXPECT_FALSE(cad->dirty());
    EXPECT_FALSE(cad->selected().has_value());
}

TEST_F(DxfCadTest, ApplyAndCloseAsksOnlyAboutChanges) {
    int closed = 0;
    const fs::path good = fs::path(KELVIO_TEST_DATA) / "cad" / "closed_rect.dxf";
    auto cad = make(utf8_of(good));
    cad->on_close = [&] { ++closed; };
    EXPECT_TRUE(cad->apply_and_close());  // unchanged: no question
    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_EQ(cad->result(), utf8_of(good));
    EXPECT_EQ(closed, 1);

    auto fresh = make();
    fresh->on_close = [&] { ++closed; };
    draw_line(*fresh, {0, 0}, {1, 1});
    prompter.answer(std::optional<bool>());
    EXPECT_FALSE(fresh->apply_and_close());
    // Yes with a cancelled save dialog saved nothing, so the window must stay open.
    prompter.answer(std::optional<bool>(true)).answer(std::optional<fs::path>());
    EXPECT_FALSE(fresh->apply_and_close());
    EXPECT_EQ(prompter.calls[0].text, "DXF değişikliklerini kaydetmek ister misiniz?");
    prompter.answer(std::optional<bool>(false));
    EXPECT_TRUE(fresh->apply_and_close());
    // Closing without saving leaves no path to hand back.
    EXPECT_EQ(fresh->result(), "");
    // One close for each editor; the two attempts that were stopped called nothing.
    EXPECT_EQ(closed, 2);
}

TEST_F(DxfCadTest, DrawingShowsGridEntitiesMarkerAndCaption) {
    auto cad = make();
    draw_line(*cad, {0, 0}, {10, 0});
    cad->set_tool("circle");
    click(*cad, 50, 50);
    click(*cad, 60, 50);
    cad->set_tool("select");
    click(*cad, 5, 0);
    cad->set_tool("line");
    // Only the first point of a line: it shows as the marker and is not yet an entity, so the
    // caption still counts 2.
    click(*cad, 20, 20);
    const tk::DrawList dl = cad->draw();
    // Scale 1: a grid of 50 mm.
    EXPECT_EQ(dl.tagged("grid").size(), 17u + 13u);  // x -400..400 and y -300..300 by 50
    EXPECT_EQ(dl.tagged("axis").size(), 2u);
    EXPECT_EQ(dl.tagged("axis")[0]->option("-fill"), theme::dxf_editor::AXIS);
    auto sel = dl.tagged("selected");
    // The line picked with the select tool stays selected when the line tool is chosen, unlike
    // with the move tool.
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0]->option("-fill"), theme::dxf_editor::ENTITY_SELECTED);
    auto circles = dl.of_kind(tk::ItemKind::Oval);
    ASSERT_EQ(circles.size(), 2u);  // the circle and the marker
    EXPECT_EQ(circles[0]->option("-outline"), theme::dxf_editor::ENTITY);
    // The centre (50, 50) lies at pixel (450, 250) and the radius is 10 px, which gives the
    // corners of the oval.
    EXPECT_EQ(circles[0]->coords, (std::vector<double>{440, 240, 460, 260}));
    auto marker = dl.tagged("marker");
    ASSERT_EQ(marker.size(), 1u);
    // The waiting point (20, 20) lies at pixel (420, 280); the marker reaches 4 px to each side.
    EXPECT_EQ(marker[0]->coords, (std::vector<double>{416, 276, 424, 284}));
    EXPECT_EQ(dl.tagged("caption")[0]->option("-text"), "2 geometri   ·   mm   ·   line");

    cad->motion(400 + 12.4, 300 - 7.6);
    // The status shows the snapped point, the one a press would use: 12.4 becomes 12 and 7.6
    // becomes 8.
    EXPECT_EQ(cad->status(), "Line  ·  X 12.000 mm   Y 8.000 mm");
}

}  // namespace
