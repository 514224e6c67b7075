// The flat section and faces views, drawn without a display.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/theme.hpp"
#include "app/views/views2d.hpp"
#include "kelvio/base/textnum.hpp"
#include "support/engine.hpp"

namespace kelvio::app {
namespace {

namespace col = theme::views2d;

using tk::DrawItem;
using tk::DrawList;
using tk::ItemKind;

std::string opt(const DrawItem& it, const char* name) { return it.option(name).value_or("<none>"); }

std::vector<std::string> texts(const DrawList& dl) {
    std::vector<std::string> out;
    for (const DrawItem* it : dl.of_kind(ItemKind::Text)) out.push_back(opt(*it, "-text"));
    return out;
}

const DrawItem* text_item(const DrawList& dl, const std::string& text) {
    for (const DrawItem* it : dl.of_kind(ItemKind::Text))
        if (opt(*it, "-text") == text) return it;
    return nullptr;
}

void expect_coords(const DrawItem& it, const std::vector<double>& want) {
    ASSERT_EQ(it.coords.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(it.coords[i], want[i], 1e-9) << "coord " << i;
}

// A bar 50 wide and 40 high with one cut 1000 long and the given works.
JbxJob job_with(const std::string& works) {
    return engine_test::job_from_text(":JOB\nJIdentNo = P\n:BAR\nBWidth = 50\nBHeight = 40\nBLength = 6000\n"
                                      ":CUT\nCLength = 1000\n" +
                                      works);
}

std::string work(const std::string& type, int side, const std::string& extra = {}) {
    return ":WORK\nWType = " + type + "\nWSide = " + std::to_string(side) + "\nWX1 = 100\nWY1 = 20\n" + extra;
}

WorkRec& work_at(JbxJob& job, std::size_t i) { return *job.bars.at(0)->cuts.at(0)->works.at(i); }

// A square outline of half size h around (x, y, z) lying in the plane of the face.
std::vector<Point3> square(int side, Point3 c, double h) {
    std::vector<Point3> pts;
    const double d[5][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}, {-h, -h}};
    for (const auto& p : d) {
        if (side == 1 || side == 6)
            pts.push_back({c.x + p[0], c.y + p[1], c.z});
        else
            pts.push_back({c.x + p[0], c.y, c.z + p[1]});
    }
    return pts;
}

WorkPreview preview_of(WorkRec& rec, int side, Point3 centre) {
    WorkPreview wp;
    wp.rec = &rec;
    wp.side = side;
    wp.centers = {centre};
    wp.outlines = {square(side, centre, 5)};
    return wp;
}

// ------------------------------------------------------------ section view

// Canvas 200 x 200 with a 60 x 60 profile: scale 2.2, box from (34, 34) to (166, 166).
TEST(SectionView, SchematicBoxSizeTextAndMachineZero) {
    SectionView v;
    EXPECT_TRUE(v.redraw(19, 200).empty());
    v.set(60, 60);
    DrawList dl = v.redraw(200, 200);
    auto rects = dl.of_kind(ItemKind::Rectangle);
    ASSERT_EQ(rects.size(), 2u);
    expect_coords(*rects[0], {34, 34, 166, 166});
    EXPECT_EQ(opt(*rects[0], "-fill"), col::MATERIAL);
    EXPECT_EQ(opt(*rects[0], "-outline"), col::MATERIAL_OUTLINE);
    EXPECT_EQ(opt(*rects[0], "-width"), "2.0");
    expect_coords(*rects[1], {34 + 13.2, 34 + 13.2, 166 - 13.2, 166 - 13.2});  // t = 6 mm
    EXPECT_EQ(opt(*rects[1], "-fill"), theme::C["view_bg_bot"]);
    EXPECT_EQ(texts(dl), (std::vector<std::string>{"Üst", "Alt", "Ön", "Arka", "60 × 60"}));
    const DrawItem* size = text_item(dl, "60 × 60");
    expect_coords(*size, {6, 6});
    EXPECT_EQ(opt(*size, "-anchor"), "nw");
    expect_coords(*text_item(dl, "Üst"), {100, 22});
    expect_coords(*text_item(dl, "Alt"), {100, 178});
    expect_coords(*text_item(dl, "Ön"), {182, 44});
    expect_coords(*text_item(dl, "Arka"), {16, 44});
    auto zero = dl.of_kind(ItemKind::Oval);
    ASSERT_EQ(zero.size(), 1u);
    expect_coords(*zero[0], {27, 159, 41, 173});  // rear-bottom corner
    EXPECT_EQ(opt(*zero[0], "-fill"), col::ZERO_POINT);
    EXPECT_TRUE(dl.of_kind(ItemKind::Line).empty());

    // Sizes below 1 are kept at 1.
    v.set(0, -5);
    EXPECT_EQ(v.W(), 1.0);
    EXPECT_EQ(v.H(), 1.0);
}

TEST(SectionView, SectionLoopsByNestingDepth) {
    SectionView v;
    ProfileSection none;  // a section without loops still marks the size text
    v.set(60, 40, nullptr, &none);
    DrawList plain = v.redraw(200, 200);
    EXPECT_EQ(plain.of_kind(ItemKind::Rectangle).size(), 2u);
    EXPECT_NE(text_item(plain, "60 × 40  DXF"), nullptr);

    ProfileSection sec;
    // The void first: it is still drawn after the material around it.
    sec.loops = {{{10, 10}, {50, 10}, {50, 30}, {10, 30}}, {{0, 0}, {60, 0}, {60, 40}, {0, 40}}};
    sec.opens = {{{0, 20}, {60, 20}}};
    sec.width = 60;
    sec.height = 40;
    v.set(60, 40, nullptr, &sec);
    DrawList dl = v.redraw(200, 200);
    auto rects = dl.of_kind(ItemKind::Rectangle);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(opt(*rects[0], "-fill"), "");
    EXPECT_EQ(opt(*rects[0], "-dash"), "2 3");
    auto polys = dl.of_kind(ItemKind::Polygon);
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(opt(*polys[0], "-fill"), col::MATERIAL);
    EXPECT_EQ(opt(*polys[0], "-outline"), col::MATERIAL_OUTLINE);
    EXPECT_EQ(opt(*polys[1], "-fill"), theme::C["view_bg_bot"]);
    EXPECT_EQ(opt(*polys[1], "-outline"), col::VOID_OUTLINE);
    // s = min(132/60, 132/40) = 2.2; the front (y 0) lies right: (0, 0) -> (166, 144).
    EXPECT_NEAR(polys[0]->coords[0], 166, 1e-9);
    EXPECT_NEAR(polys[0]->coords[1], 144, 1e-9);
    auto lines = dl.of_kind(ItemKind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(opt(*lines[0], "-fill"), col::OPEN_PIECE);
    EXPECT_NE(text_item(dl, "60 × 40  DXF"), nullptr);
}

TEST(SectionView, BandsStopAtTwenty) {
    JbxJob job = job_with(work("C", 1, "WW1 = 10\n"));
    WorkPreview wp = preview_of(work_at(job, 0), 1, {100, 20, 40});
    for (int i = 0; i < 25; ++i) {
        PreviewBand b;
        b.top = square(1, {100, 20, 40.0 - i}, 5);
        b.bottom = square(1, {100, 20, 39.0 - i}, 5);
        b.material = i % 2 == 0;
        wp.bands.push_back(b);
    }
    SectionView v;
    v.set(60, 60, &wp);
    DrawList dl = v.redraw(200, 200);
    auto rects = dl.of_kind(ItemKind::Rectangle);
    // box, inner box, 20 bands, the face strip
    ASSERT_EQ(rects.size(), 23u);
    const DrawItem& first = *rects[2];
    // y 15..25, z 39..40 -> x 100 + (30 - 25) * 2.2 = 111 .. 133, y 100 - 10 * 2.2 = 78 .. 80.2
    expect_coords(first, {111, 78, 133, 80.2});
    EXPECT_EQ(opt(first, "-fill"), col::BAND_MATERIAL);
    EXPECT_EQ(opt(first, "-outline"), col::BAND_MATERIAL_OUTLINE);
    const DrawItem& air = *rects[3];
    EXPECT_EQ(opt(air, "-fill"), "");
    EXPECT_EQ(opt(air, "-outline"), col::BAND_AIR);
    EXPECT_EQ(opt(air, "-dash"), "2 2");

    // A preview without centres draws nothing of the operation.
    wp.centers.clear();
    v.set(60, 60, &wp);
    EXPECT_EQ(v.redraw(200, 200).of_kind(ItemKind::Rectangle).size(), 2u);
}

// The face strip, the arrow and the width bar per face. Box (34, 34)-(166, 166),
// t = 13.2 px, centre mapped to (px, py), the bar's half length 2.2 * width / 2.
TEST(SectionView, FaceStripArrowAndWidthBar) {
    struct Case {
        int side;
        const char* type;
        Point3 centre;
        std::vector<double> strip;  // empty: no strip
        std::vector<double> arrow;
        bool horizontal;
        double half;
        const char* colour;
    } cases[] = {
        {1, "C", {100, 30, 60}, {34, 34, 166, 47.2}, {100, -6, 100, 34}, true, 11, col::FACE_TOP},
        {6, "L", {100, 30, 0}, {34, 152.8, 166, 166}, {100, 206, 100, 166}, true, 4.4, col::FACE_BOTTOM},
        {2, "R", {100, 0, 30}, {152.8, 34, 166, 166}, {206, 100, 166, 100}, false, 11, col::FACE_FRONT},
        {3, "C", {100, 60, 30}, {34, 34, 47.2, 166}, {-6, 100, 34, 100}, false, 11, col::FACE_REAR},
        {7, "C", {100, 30, 30}, {}, {100, 60, 100, 100}, false, 11, col::FACE_FREE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        JbxJob job = job_with(work(c.type, c.side, "WW1 = 10\nWW2 = 4\n"));
        WorkPreview wp = preview_of(work_at(job, 0), c.side, c.centre);
        SectionView v;
        v.set(60, 60, &wp);
        DrawList dl = v.redraw(200, 200);
        auto rects = dl.of_kind(ItemKind::Rectangle);
        if (c.strip.empty()) {
            EXPECT_EQ(rects.size(), 2u);
        } else {
            ASSERT_EQ(rects.size(), 3u);
            expect_coords(*rects[2], c.strip);
            EXPECT_EQ(opt(*rects[2], "-fill"), c.colour);
            EXPECT_EQ(opt(*rects[2], "-outline"), "");
        }
        auto lines = dl.of_kind(ItemKind::Line);
        ASSERT_EQ(lines.size(), 2u);
        expect_coords(*lines[0], c.arrow);
        EXPECT_EQ(opt(*lines[0], "-arrow"), "last");
        EXPECT_EQ(opt(*lines[0], "-fill"), col::TOOL_MARK);
        EXPECT_EQ(opt(*lines[0], "-width"), "3.0");
        const double px = c.arrow[2], py = c.arrow[3];
        if (c.horizontal)
            expect_coords(*lines[1], {px - c.half, py, px + c.half, py});
        else
            expect_coords(*lines[1], {px, py - c.half, px, py + c.half});
        EXPECT_EQ(opt(*lines[1], "-width"), "4.0");
    }
}

// -------------------------------------------------------------- faces view

TEST(FacesView, RulerStepsAndLabels) {
    struct Case {
        double L;
        double step;
        std::size_t ticks;
        std::vector<std::string> labels;
    } cases[] = {
        {4000, 500, 9, {"0", "1000", "2000", "3000", "4000"}},
        {3000, 100, 31, {}},
        {1000, 50, 21, {}},
        {120, 50, 3, {"0", "100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.L);
        FacesView v;
        v.set_scene(c.L, 50, 40, {});
        DrawList dl = v.redraw(1090, 600);
        auto lines = dl.of_kind(ItemKind::Line);
        ASSERT_EQ(lines.size(), c.ticks);
        const double sx = 1000 / c.L;
        const double last = 70 + (static_cast<double>(c.ticks) - 1) * c.step * sx;
        expect_coords(*lines.back(), {last, 22, last, 28});
        std::vector<std::string> got;
        for (const DrawItem* t : dl.of_kind(ItemKind::Text)) {
            if (opt(*t, "-fill") != col::TICK_TEXT) continue;
            got.push_back(opt(*t, "-text"));
            EXPECT_EQ(opt(*t, "-anchor"), "s");
            EXPECT_NEAR(t->coords[1], 20, 1e-9);
        }
        if (!c.labels.empty())
            EXPECT_EQ(got, c.labels);
        else
            EXPECT_EQ(got.size(), (c.ticks + 1) / 2);
    }
}

TEST(FacesView, StripsInOrderWithCappedVerticalScale) {
    FacesView v;
    v.set_scene(1000, 50, 40, {});
    EXPECT_TRUE(v.redraw(49, 600).empty());
    // Short and tall: sx = 0.11, so sy = 0.44 however tall the canvas is.
    DrawList dl = v.redraw(200, 5000);
    auto rects = dl.of_kind(ItemKind::Rectangle);
    ASSERT_EQ(rects.size(), 8u);
    const double sy = 0.44;
    double y = 34;
    const int sides[] = {1, 2, 6, 3};
    const char* labels[] = {"ÜST", "ÖN", "ALT", "ARKA"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(labels[i]);
        const double size = (sides[i] == 1 || sides[i] == 6) ? 50 : 40;
        const DrawItem& strip = *rects[2 * static_cast<std::size_t>(i)];
        expect_coords(strip, {70, y, 180, y + size * sy});
        EXPECT_EQ(opt(strip, "-fill"), col::STRIP);
        const DrawItem& tab = *rects[2 * static_cast<std::size_t>(i) + 1];
        expect_coords(tab, {64, y, 68, y + size * sy});
        EXPECT_EQ(opt(tab, "-fill"), side_colour(sides[i], ""));
        const DrawItem* label = text_item(dl, labels[i]);
        ASSERT_NE(label, nullptr);
        expect_coords(*label, {58, y + size * sy / 2});
        EXPECT_EQ(opt(*label, "-anchor"), "e");
        y += size * sy + 18;
    }
    // A wide, low canvas scales by height.
    // (208 - 118) / 180 = 0.5 px per mm
    DrawList wide = v.redraw(1090, 208);
    expect_coords(*wide.of_kind(ItemKind::Rectangle)[0], {70, 34, 1070, 59});
}

// The face names stand right-aligned 12 px left of the strips: the strips
// start far enough in for the widest translated name to show whole (never
// nearer the edge than 70 px), and end 20 px before the right edge.
TEST(FacesView, StripsMakeRoomForTheWidestFaceName) {
    FacesView v;
    v.set_scene(1000, 50, 40, {});
    for (const double widest : {20.0, 54.0, 76.0, 120.0}) {
        SCOPED_TRACE(widest);
        v.set_measure([&](const std::string& text, const std::string&) {
            return FacesView::TextSize{text == "ARKA" ? widest : widest / 2, 14.0};
        });
        DrawList dl = v.redraw(600, 400);
        const double left = std::max(70.0, widest + 16.0);
        EXPECT_DOUBLE_EQ(dl.of_kind(ItemKind::Rectangle)[0]->coords[0], left);
        EXPECT_DOUBLE_EQ(dl.of_kind(ItemKind::Rectangle)[0]->coords[2], 580.0);
        for (const char* name : {"ÜST", "ÖN", "ALT", "ARKA"}) {
            const DrawItem* label = text_item(dl, name);
            ASSERT_NE(label, nullptr);
            const double width = std::string(name) == "ARKA" ? widest : widest / 2;
            EXPECT_GE(label->coords[0] - width, 4.0) << name;
        }
        // The ruler follows the strips: 0 at their start, the length at their end.
        EXPECT_DOUBLE_EQ(text_item(dl, "0")->coords[0], left);
        EXPECT_DOUBLE_EQ(text_item(dl, "1000")->coords[0], 580.0);
    }
}

// The boxes of a drawing's texts, as the view takes their sizes without a
// measure (7 px a character, 14 px high).
std::vector<std::pair<std::string, tk::Box>> text_boxes(const DrawList& dl) {
    std::vector<std::pair<std::string, tk::Box>> out;
    for (const DrawItem* t : dl.of_kind(ItemKind::Text)) {
        const std::string text = opt(*t, "-text");
        const std::string anchor = t->option("-anchor").value_or("center");
        out.push_back({text, tk::anchored_box({t->coords[0], t->coords[1]}, 7.0 * static_cast<double>(text::cp_length(text)),
                                              14.0, anchor)});
    }
    return out;
}

// The labels of selected works stand clear of the ruler's numbers, of the
// face names and of each other, however near those their centres lie: a
// work at the top edge of the top strip under a ruler number, two works
// side by side, a work at the start of the front strip beside its name.
TEST(FacesView, WorkLabelsStandClearOfEveryOtherText) {
    JbxJob job = job_with(work("C", 1, "WW1 = 10\n") + work("C", 1, "WW1 = 10\n") + work("C", 2, "WW1 = 10\n") +
                          work("C", 2, "WW1 = 10\n"));
    std::map<std::uint64_t, WorkPreview> previews;
    // sx = 1, sy = 0.5; the top strip 34..59: Y = 50 is its upper edge, 10 px
    // below the ruler numbers' foot.
    previews[work_at(job, 0).id()] = preview_of(work_at(job, 0), 1, {100, 50, 40});
    previews[work_at(job, 1).id()] = preview_of(work_at(job, 1), 1, {104, 50, 40});
    previews[work_at(job, 2).id()] = preview_of(work_at(job, 2), 2, {0, 0, 40});
    previews[work_at(job, 3).id()] = preview_of(work_at(job, 3), 2, {3, 0, 40});
    FacesView v;
    v.set_scene(1000, 50, 40, previews,
                {&work_at(job, 0), &work_at(job, 1), &work_at(job, 2), &work_at(job, 3)});
    for (const double width : {1090.0, 300.0}) {
        SCOPED_TRACE(width);
        const DrawList dl = v.redraw(width, 208);
        const auto boxes = text_boxes(dl);
        for (const char* label : {"X100", "X104", "X0", "X3"}) EXPECT_NE(text_item(dl, label), nullptr) << label;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const tk::Box& a = boxes[i].second;
            EXPECT_GE(a.x0, 0.0) << boxes[i].first;
            EXPECT_LE(a.x1, width) << boxes[i].first;
            EXPECT_GE(a.y0, 0.0) << boxes[i].first;
            for (std::size_t j = i + 1; j < boxes.size(); ++j)
                EXPECT_FALSE(a.overlaps(boxes[j].second)) << boxes[i].first << " over " << boxes[j].first;
        }
    }
}

TEST(FacesView, OperationsColoursMappingAndPicks) {
    JbxJob job = job_with(work("C", 1, "WW1 = 10\n") + work("C", 2, "WW1 = 10\n") +
                          work("C", 6, "WW1 = 10\nWDisable = 1\n") + work("C", 7, "WW1 = 10\n"));
    std::map<std::uint64_t, WorkPreview> previews;
    WorkRec& top = work_at(job, 0);
    WorkRec& front = work_at(job, 1);
    WorkRec& bottom = work_at(job, 2);
    WorkRec& free = work_at(job, 3);
    previews[top.id()] = preview_of(top, 1, {100, 10, 40});
    previews[front.id()] = preview_of(front, 2, {300, 0, 20});
    previews[bottom.id()] = preview_of(bottom, 6, {500, 30, 0});
    previews[free.id()] = preview_of(free, 7, {700, 20, 20});
    std::vector<WorkRec*> picked;
    FacesView v([&](WorkRec& w) { picked.push_back(&w); });
    v.set_scene(1000, 50, 40, previews, {&front});
    // sx = 1, sy = min((208 - 118) / 180, 4) = 0.5; strips: top 34..59, front 77..97,
    // bottom 115..140, rear 158..178.
    DrawList dl = v.redraw(1090, 208);
    auto lines = dl.of_kind(ItemKind::Line);
    std::vector<const DrawItem*> ops;
    for (const DrawItem* l : lines)
        if (opt(*l, "-fill") != col::TICK) ops.push_back(l);
    ASSERT_EQ(ops.size(), 3u);  // the free-angle work is not shown
    EXPECT_EQ(opt(*ops[0], "-fill"), col::WORK);
    EXPECT_EQ(opt(*ops[0], "-width"), "2.0");
    EXPECT_EQ(opt(*ops[1], "-fill"), col::WORK_SELECTED);
    EXPECT_EQ(opt(*ops[1], "-width"), "3.0");
    EXPECT_EQ(opt(*ops[2], "-fill"), col::WORK_DISABLED);
    // First outline point (x - 5, y - 5) on the top strip: v = y.
    EXPECT_NEAR(ops[0]->coords[0], 70 + 95, 1e-9);
    EXPECT_NEAR(ops[0]->coords[1], 59 - 5 * 0.5, 1e-9);
    // (x - 5, z - 5) on the front strip: v = z.
    EXPECT_NEAR(ops[1]->coords[0], 70 + 295, 1e-9);
    EXPECT_NEAR(ops[1]->coords[1], 97 - 15 * 0.5, 1e-9);

    const DrawItem* label = text_item(dl, "X300");
    ASSERT_NE(label, nullptr);
    expect_coords(*label, {370, 97 - 10 - 10});
    EXPECT_EQ(opt(*label, "-fill"), col::WORK_SELECTED);
    EXPECT_EQ(text_item(dl, "X100"), nullptr);

    ASSERT_EQ(v.pick_points().size(), 3u);
    // The top centre lies at (170, 54): 19.9 px off picks it, 20 px off does not.
    EXPECT_EQ(v.click(170, 54 + 19.9), &top);
    EXPECT_EQ(v.click(170 + 20, 54), nullptr);
    EXPECT_EQ(v.click(370, 87 + 3), &front);
    EXPECT_EQ(picked, (std::vector<WorkRec*>{&top, &front}));

    // A click before any drawing or after a too narrow one picks nothing.
    v.redraw(40, 208);
    EXPECT_EQ(v.click(170, 54), nullptr);
    EXPECT_EQ(picked.size(), 2u);
}

}  // namespace
}  // namespace kelvio::app
