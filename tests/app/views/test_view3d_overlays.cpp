/*
 * Checks what the 3D view draws over the bar: depth bands, tool paths, captions, the work plane
 * and the simulated tool. Tests make records and previews, hand them to a View3D as a scene, and
 * then read the draw list that the view passed to a fake canvas, telling items apart by kind,
 * colour, dash and width. Only the caption table goes round the canvas and calls preview_label
 * directly. Item pointers found in that list point into canvas.last, which the next drawing
 * overwrites, so a search has to be repeated after a scene, camera or simulation change. The
 * simulation tests build on the same fixture and add a tool pose with helpers that measure the
 * tool on screen.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/theme.hpp"
#include "app/shell/i18n.hpp"
#include "app/views/view3d.hpp"
#include "kelvio/job/model.hpp"

namespace kelvio::app {
namespace {

namespace col = theme::view3d;

// Stands in for the real canvas and keeps a copy of the latest draw list. The size is held in
// plain members so that a test can change it before a view is attached. Text is 9 px per byte, not
// per character: "Ø" takes two bytes in UTF-8 and so measures 18 px.
struct Canvas : CanvasPort {
    tk::DrawList last;
    double w = 800;
    double h = 500;
    bool mapped() const override { return true; }
    double width() const override { return w; }
    double height() const override { return h; }
    double text_width(const std::string& t, const std::string&) const override { return 9.0 * static_cast<double>(t.size()); }
    void show(const tk::DrawList& d) override { last = d; }
    void popup(const std::vector<MenuEntry>&, double, double) override {}
};

// Returns the matches in drawing order, as pointers into the list's own items; they dangle once
// that list is replaced. An item without the option does not match, because an empty optional
// differs from any string.
std::vector<const tk::DrawItem*> find(const tk::DrawList& d, tk::ItemKind kind, const std::string& opt,
                                      const std::string& value) {
    std::vector<const tk::DrawItem*> out;
    for (const auto& it : d.items())
        if (it.kind == kind && it.option(opt) == value) out.push_back(&it);
    return out;
}

// Gives the item's place in the drawing order by pointer subtraction, so the item must come from
// this same list and not from a copy or an earlier drawing. A lower index is painted earlier and
// lies underneath.
std::size_t index_of(const tk::DrawList& d, const tk::DrawItem* item) {
    return static_cast<std::size_t>(item - d.items().data());
}

// Holds one 60 x 60 bar with a 1000 mm cut and as many works as a test asks for. Members are
// destroyed in reverse order, so the view goes before the canvas it was attached to, and the works
// go before the cut and the bar whose raw pointers they were given.
class Overlays : public ::testing::Test {
protected:
    void SetUp() override {
        bar = std::make_unique<BarRec>(std::make_shared<Section>(
            "BAR", ValueMap{{"BWidth", "60"}, {"BHeight", "60"}, {"BLength", "6000"}}));
        cut = std::make_unique<CutRec>(std::make_shared<Section>("CUT", ValueMap{{"CLength", "1000"}}), bar.get());
        view.attach(&canvas);
    }

    // The fixture owns each record. The returned pointer stays valid while the vector grows,
    // because the vector moves the unique_ptrs and not the records themselves.
    WorkRec* work(ValueMap values) {
        works.push_back(std::make_unique<WorkRec>(std::make_shared<Section>("WORK", std::move(values)), cut.get()));
        return works.back().get();
    }

    // A 10 x 10 square operation on the top face at X = x, one material band
    // of depth 5 under it and an air band below that.
    WorkPreview top_op(WorkRec* rec, double x, int side = 1) {
        WorkPreview p;
        p.rec = rec;
        p.side = side;
        // Side 6 puts the square on the bottom at z = 0; every other side, 7 included, gets the
        // top height of 60.
        double z = side == 6 ? 0 : 60;
        // Five points for four sides: the first corner is repeated to close the square. With x =
        // 400 it runs from 395 to 405 in X and from 25 to 35 in Y.
        std::vector<Point3> sq{{x - 5, 25, z}, {x + 5, 25, z}, {x + 5, 35, z}, {x - 5, 35, z}, {x - 5, 25, z}};
        // Returns a copy of the square shifted in Z, negative meaning deeper, and leaves the
        // outline itself unchanged.
        auto at = [&](double dz) {
            auto v = sq;
            for (auto& q : v) q.z += dz;
            return v;
        };
        p.outlines = {sq};
        p.paths = {{{x - 2, 30, z}, {x + 2, 30, z}}};
        p.centers = {{x, 30, z}};
        // The two bands share the level at -5, and the lower one ends at -20, which is where
        // max_depth = 20 comes from. The flag is true for material and false for air.
        p.bands = {{at(0), at(-5), true}, {at(-5), at(-20), false}};
        p.max_depth = 20;
        return p;
    }

    // Draws a scene with the dimensions of the fixture's cut and bar. The previews are taken by
    // value, so a test can pass the same map again with another selection.
    void show(View3D::Previews previews, Selection sel = {}) {
        view.set_scene(1000, 60, 60, std::move(previews), std::move(sel));
    }

    std::unique_ptr<BarRec> bar;
    std::unique_ptr<CutRec> cut;
    std::vector<std::unique_ptr<WorkRec>> works;
    Canvas canvas;
    View3D view;
};

TEST_F(Overlays, ToolPathsOfManyOperationsOnlyWhenSelected) {
    const std::string path(theme::C["path"]);
    // The two counts stand on either side of the limit: with 40 operations every tool path is
    // drawn, with 41 only that of the selected one.
    for (std::size_t count : {40u, 41u}) {
        View3D::Previews pv;
        std::vector<WorkRec*> recs;
        for (std::size_t i = 0; i < count; ++i) {
            recs.push_back(work({{"WType", "D"}}));
            // Centres are 20 mm apart starting at X = 20, so the 41st lies at 820 and still fits
            // on the 1000 mm cut.
            pv[recs.back()->id()] = top_op(recs.back(), 20.0 + 20.0 * static_cast<double>(i));
        }
        show(pv);
        auto paths = find(canvas.last, tk::ItemKind::Line, "-fill", path);
        EXPECT_EQ(paths.size(), count == 40 ? 40u : 0u);
        for (const auto* p : paths) EXPECT_EQ(p->option("-dash"), "4 2");
        show(pv, Selection::one(recs[3]));
        paths = find(canvas.last, tk::ItemKind::Line, "-fill", path);
        std::size_t solid = 0;
        // A line without a dash option counts as solid, which is how the selected operation's path
        // is told from the others. With 40 operations that leaves 39 dashed and 1 solid.
        for (const auto* p : paths) solid += p->option("-dash") ? 0 : 1;
        EXPECT_EQ(solid, 1u);
        EXPECT_EQ(paths.size(), count == 40 ? 40u : 1u);
        // The flag is a plain member and shows only after a redraw. It is set back below because
        // the next round of the loop uses the same view.
        view.show_paths = false;
        view.redraw();
        EXPECT_TRUE(find(canvas.last, tk::ItemKind::Line, "-fill", path).empty());
        view.show_paths = true;
    }
}

TEST_F(Overlays, BandsOneBelowTheOtherAreOneWallPerOutlineSegment) {
    // Three material steps one below the other, then an air step and a
    // material step under it: the three are one wall (from the surface to
    // 6 mm deep, one polygon per side of the square), the last step a wall
    // of its own; each level's outline is drawn once.
    WorkRec* rec = work({{"WType", "R"}});
    // Only the outline, path and centre of the standard preview are kept; its bands are replaced
    // below.
    WorkPreview p = top_op(rec, 400);
    const std::vector<Point3> sq = p.outlines[0];
    auto at = [&](double dz) {
        auto v = sq;
        for (auto& q : v) q.z += dz;
        return v;
    };
    p.bands = {{at(0), at(-2), true},  {at(-2), at(-4), true},  {at(-4), at(-6), true},
               {at(-6), at(-8), false}, {at(-8), at(-10), true}};
    show({{rec->id(), p}});
    const auto walls = find(canvas.last, tk::ItemKind::Polygon, "-fill", col::BAND);
    // Two runs of material times four sides. Without joining, the four material bands would give
    // 16 walls.
    ASSERT_EQ(walls.size(), 8u);
    // Every wall spans one side of the square from the top of its run to the
    // bottom of its run, as the projection of those corners gives.
    auto screen_of = [&](const Point3& q) {
        // Uses the view's current camera, so it matches the drawn coordinates only as long as the
        // camera has not changed since the drawing.
        const ScreenPoint s = view.project(q);
        return std::pair<double, double>{s.x, s.y};
    };
    std::vector<std::vector<std::pair<double, double>>> want;
    for (const auto& [top, bottom] : {std::pair{0.0, -6.0}, std::pair{-8.0, -10.0}})
        for (std::size_t i = 0; i + 1 < sq.size(); ++i) {
            // The four corners of one wall: two on the upper outline and the two below them.
            std::vector<std::pair<double, double>> c = {screen_of(at(top)[i]), screen_of(at(top)[i + 1]),
                                                        screen_of(at(bottom)[i + 1]), screen_of(at(bottom)[i])};
            // Both the wanted and the drawn corners are sorted, so the comparison does not depend
            // on the corner a polygon starts from or the direction it runs in.
            std::sort(c.begin(), c.end());
            want.push_back(c);
        }
    std::vector<std::vector<std::pair<double, double>>> got;
    for (const auto* w : walls) {
        ASSERT_EQ(w->coords.size(), 8u);
        std::vector<std::pair<double, double>> c;
        for (std::size_t k = 0; k < 8; k += 2) c.emplace_back(w->coords[k], w->coords[k + 1]);
        std::sort(c.begin(), c.end());
        got.push_back(c);
    }
    // Compares point by point within a millionth of a pixel. It reads b at the indices of a, so
    // both need the same number of points; here each has four.
    auto close = [](const auto& a, const auto& b) {
        for (std::size_t k = 0; k < a.size(); ++k)
            if (std::fabs(a[k].first - b[k].first) > 1e-6 || std::fabs(a[k].second - b[k].second) > 1e-6) return false;
        return true;
    };
    // Every wanted wall must match exactly one drawn wall. Together with the count of 8 this rules
    // out both duplicates and stray walls.
    for (const auto& w : want)
        EXPECT_EQ(std::count_if(got.begin(), got.end(), [&](const auto& g) { return close(g, w); }), 1);
    // Outlines of the material levels: 0, 2, 4, 6 and 8, 10.
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Line, "-fill", col::BAND_EDGE_MATERIAL).size(), 6u);
}

TEST_F(Overlays, ColoursOfSelectedPlainAndDisabledWorks) {
    WorkRec* plain = work({{"WType", "C"}, {"WW1", "10"}});
    WorkRec* off = work({{"WType", "C"}, {"WW1", "10"}, {"WDisable", "1"}});
    View3D::Previews pv{{plain->id(), top_op(plain, 200)}, {off->id(), top_op(off, 600)}};

    show(pv, Selection::one(plain));
    const std::string sel(theme::C["work_sel"]);
    auto outline = find(canvas.last, tk::ItemKind::Line, "-fill", sel);
    std::erase_if(outline, [](const tk::DrawItem* l) { return l->option("-arrow").has_value(); });  // the X axis
    ASSERT_EQ(outline.size(), 2u);  // the outline and the needle
    EXPECT_EQ(outline[0]->option("-width"), "3.0");
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Polygon, "-fill", col::BAND_SELECTED).size(), 4u);  // 4 side quads
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Polygon, "-fill", col::WORK_DISABLED).size(), 4u);  // the disabled one
    // Two outlines, top and bottom of the material band, for each of the two works: the disabled
    // one keeps this edge colour too.
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Line, "-fill", col::BAND_EDGE_MATERIAL).size(), 4u);     // material outlines
    auto air = find(canvas.last, tk::ItemKind::Line, "-dash", "3 3");
    // Air band of 5 points: ribs at 0..3 (s = 1) and both outlines, per work.
    EXPECT_EQ(air.size(), 2u * (4 + 2));

    // Selected and disabled: grey, but with needle, dot and caption.
    show(pv, Selection::one(off));
    auto grey_lines = find(canvas.last, tk::ItemKind::Line, "-fill", col::WORK_DISABLED);
    bool needle = false, thick = false;
    for (const auto* l : grey_lines) {
        // The needle is recognised by its shape: two points with the same x, the second 34 px
        // higher. Screen y grows downwards, so up means the first y minus the second is +34.
        if (l->coords.size() == 4 && l->coords[0] == l->coords[2] && l->coords[1] - l->coords[3] == 34) needle = true;
        if (l->option("-width") == "3.0") thick = true;
    }
    EXPECT_TRUE(needle);
    EXPECT_TRUE(thick);
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Oval, "-fill", col::WORK_DISABLED).size(), 1u);
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Text, "-fill", col::PREVIEW_LABEL).size(), 1u);
    // Disabled wins over selected: the work takes the grey fill and no longer the selection's band
    // colour.
    EXPECT_TRUE(find(canvas.last, tk::ItemKind::Polygon, "-fill", col::BAND_SELECTED).empty());
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Polygon, "-fill", col::BAND).size(), 4u);  // the plain one
}

TEST_F(Overlays, CaptionTexts) {
    struct Case {
        ValueMap values;
        double max_depth;
        const char* text;
    };
    // A max_depth of 0 makes the caption take the depth from WDepth, as in the second row with
    // 3.5. Sizes may be expressions: "1/3" is printed as 0.333333, and "y/2" gives 30 on the 60 mm
    // bar. A type without a name of its own appears as its letter.
    const Case cases[] = {
        {{{"WType", "C"}, {"WW1", "10"}}, 5, "Daire cep Ø10 · derinlik 5"},
        {{{"WType", "C"}, {"WW1", "10"}, {"WDepth", "3.5"}}, 0, "Daire cep Ø10 · derinlik 3.5"},
        {{{"WType", "D"}, {"WW1", "8"}}, 12.25, "Delik (delme) Ø8 · derinlik 12.25"},
        {{{"WType", "R"}, {"WW1", "40"}, {"WW2", "20"}}, 2, "Dikdörtgen cep 40×20 · derinlik 2"},
        {{{"WType", "Q"}, {"WW1", "1/3"}, {"WW2", "y/2"}}, 1, "Q 0.333333×30 · derinlik 1"},
    };
    for (const auto& c : cases) {
        // The preview has no outlines or bands, so the caption rests on the record and max_depth
        // alone.
        WorkPreview p;
        p.rec = work(c.values);
        p.max_depth = c.max_depth;
        EXPECT_EQ(preview_label(p), c.text);
    }
}

TEST_F(Overlays, HiddenFaceOutlinesAreDashed) {
    WorkRec* under = work({{"WType", "D"}, {"WSide", "6"}});
    show({{under->id(), top_op(under, 500, 6)}});  // isometric: the bottom is hidden
    auto lines = find(canvas.last, tk::ItemKind::Line, "-dash", "2 3");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->option("-fill"), std::string(theme::C["work"]));
    EXPECT_EQ(lines[0]->option("-width"), "1.0");
    // Changing the camera redraws by itself, so the canvas can be searched again without calling
    // redraw.
    view.set_view(0, -90);  // from below it shows
    EXPECT_TRUE(find(canvas.last, tk::ItemKind::Line, "-dash", "2 3").empty());
}

TEST_F(Overlays, ClickPicksTheNearestCentreWithin18Pixels) {
    WorkRec* a = work({{"WType", "D"}});
    WorkRec* b = work({{"WType", "D"}});
    std::vector<WorkRec*> picked;
    // A view of its own, because the pick callback is given at construction and the fixture's view
    // has none. It draws on the same canvas.
    View3D v([&](WorkRec* w) { picked.push_back(w); });
    v.attach(&canvas);
    v.set_scene(1000, 60, 60, {{a->id(), top_op(a, 300)}, {b->id(), top_op(b, 700)}});
    ASSERT_EQ(v.pick_points().size(), 2u);
    const PickPoint pa = v.pick_points()[0];
    const PickPoint pb = v.pick_points()[1];
    const double mx = (pa.x + pb.x) / 2, my = (pa.y + pb.y) / 2;
    // Keeps the cases apart: with over 100 px between the centres, the midpoint is more than 50 px
    // from both, and a point near one centre is out of reach of the other.
    ASSERT_GT(std::hypot(pb.x - pa.x, pb.y - pa.y), 100.0);
    struct Case {
        double x, y;
        WorkRec* want;
    };
    const Case cases[] = {
        {pa.x + 1, pa.y, a},
        {pb.x, pb.y - 1, b},
        {pb.x, pb.y + 17.9, b},
        {pb.x, pb.y + 18, nullptr},  // squared distance 324 is not below 324
        {mx, my, nullptr},
    };
    for (const auto& c : cases) {
        picked.clear();
        // The press is 2 px and 3 px off, about 3.6 px in all, which still counts as a click. In
        // the 17.9 px case the press lies 20.9 px from the centre, so a pick measured from the
        // press would miss.
        v.press(1, c.x - 2, c.y + 3);  // the release point is the click point
        v.release(1, c.x, c.y, 0, 0);
        if (c.want == nullptr) {
            EXPECT_TRUE(picked.empty()) << c.x << " " << c.y;
        } else {
            ASSERT_EQ(picked.size(), 1u);
            EXPECT_EQ(picked[0], c.want);
        }
    }
    // The nearer of two close centres wins.
    v.set_scene(1000, 60, 60, {{a->id(), top_op(a, 500)}, {b->id(), top_op(b, 503)}});
    const PickPoint qa = v.pick_points()[0];
    const PickPoint qb = v.pick_points()[1];
    // Both centres must lie within reach of one click, or the next check would not be a choice
    // between two candidates.
    ASSERT_LT(std::hypot(qb.x - qa.x, qb.y - qa.y), 18.0);
    picked.clear();
    // A point beyond b on the line from a: 0.2 of their gap from b and 1.2 of it from a, so b is
    // nearer whatever the scale.
    v.press(1, qb.x + (qb.x - qa.x) * 0.2, qb.y + (qb.y - qa.y) * 0.2);
    v.release(1, qb.x + (qb.x - qa.x) * 0.2, qb.y + (qb.y - qa.y) * 0.2, 0, 0);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], b);
    picked.clear();
    v.press(1, pa.x, pa.y);
    v.release(1, pa.x + 4, pa.y, 0, 0);  // 4 pixels: a drag, not a click
    EXPECT_TRUE(picked.empty());
}

TEST_F(Overlays, MacroGroupHighlightsAllAndShowsNoPlane) {
    WorkRec* a = work({{"WType", "D"}, {"WSide", "7"}});
    WorkRec* b = work({{"WType", "D"}, {"WSide", "7"}});
    WorkRec* c = work({{"WType", "D"}});
    WorkPreview pa = top_op(a, 300, 7), pb = top_op(b, 500, 7);
    // Four corners without a repeated first point, unlike the outlines of top_op; the view closes
    // the loop itself, hence 5 points and 10 coordinates below. Only this preview carries a plane.
    pa.plane_outline = {{250, 0, 60}, {350, 0, 60}, {350, 60, 0}, {250, 60, 0}};
    pa.plane_origin = Point3{250, 0, 60};
    View3D::Previews pv{{a->id(), pa}, {b->id(), pb}, {c->id(), top_op(c, 700)}};

    show(pv, Selection::one(a));
    auto plane = find(canvas.last, tk::ItemKind::Line, "-dash", "7 4");
    ASSERT_EQ(plane.size(), 1u);
    EXPECT_EQ(plane[0]->coords.size(), 10u);  // closed: first point repeated
    EXPECT_EQ(plane[0]->coords[0], plane[0]->coords[8]);
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Oval, "-fill", col::PLANE_ORIGIN).size(), 1u);
    // The plane comes before the operations.
    auto first_op = find(canvas.last, tk::ItemKind::Polygon, "-fill", col::BAND_SELECTED);
    ASSERT_FALSE(first_op.empty());
    EXPECT_LT(index_of(canvas.last, plane[0]), index_of(canvas.last, first_op[0]));

    show(pv, Selection::group({a, b}));
    EXPECT_TRUE(find(canvas.last, tk::ItemKind::Line, "-dash", "7 4").empty());
    const std::string sel(theme::C["work_sel"]);
    auto dots = find(canvas.last, tk::ItemKind::Oval, "-fill", sel);
    // The ovals are filtered by their width of 8 px, so that others in the selection colour are
    // not counted. One dot each for a and b; c is not in the group.
    EXPECT_EQ(std::count_if(dots.begin(), dots.end(), [](const tk::DrawItem* d) { return d->coords[2] - d->coords[0] == 8; }),
              2);
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Text, "-fill", col::PREVIEW_LABEL).size(), 2u);
    show(pv, Selection::group({a}));  // a group of one is still a group
    EXPECT_TRUE(find(canvas.last, tk::ItemKind::Line, "-dash", "7 4").empty());
}

class SimulationOverlay : public Overlays {
protected:
    // The tip stands on the middle of the top face at X = 500 with the axis pointing straight up.
    // The rapid and open flags are left at their defaults, and tests set them where they matter.
    SimPose pose() const {
        SimPose p;
        p.tip = {500, 30, 60};
        p.normal = {0, 0, 1};
        p.ey = {0, 1, 0};
        p.diameter = 10;
        p.length = 50;
        p.cutting_length = 20;
        return p;
    }
    // Polygons of the tool (every one filled and outlined in one colour
    // that is not the bar's), split into the gold cutting edge and the rest.
    std::vector<const tk::DrawItem*> gold() const {
        std::vector<const tk::DrawItem*> out;
        for (const auto& it : canvas.last.items()) {
            if (it.kind != tk::ItemKind::Polygon) continue;
            auto f = it.option("-fill");
            // Only colours of the form #rrggbb go on to the hex parsing; named colours and missing
            // fills are skipped, since std::stoi throws on text that is not a number.
            if (!f || f->size() != 7) continue;
            int r = std::stoi(f->substr(1, 2), nullptr, 16), g = std::stoi(f->substr(3, 2), nullptr, 16),
                b = std::stoi(f->substr(5, 2), nullptr, 16);
            // Gold shades keep a fixed ratio between the channels, cut to whole numbers: red 201
            // needs green 152 and blue 76. The lower limit on red keeps out black, which would
            // satisfy the ratio with three zeros.
            if (r >= 125 && g == static_cast<int>(0.76 * r) && b == static_cast<int>(0.38 * r)) out.push_back(&it);
        }
        return out;
    }
    // Looks at the odd entries, which are the y values. The smallest y is the highest point on the
    // screen; an empty list gives 1e18.
    static double min_y(const std::vector<const tk::DrawItem*>& items) {
        double m = 1e18;
        for (const auto* it : items)
            for (std::size_t i = 1; i < it->coords.size(); i += 2) m = std::min(m, it->coords[i]);
        return m;
    }
    // Width on screen from the even entries, which are the x values. An empty list gives a large
    // negative number, so callers check the item count first.
    static double x_range(const std::vector<const tk::DrawItem*>& items) {
        double lo = 1e18, hi = -1e18;
        for (const auto* it : items)
            for (std::size_t i = 0; i < it->coords.size(); i += 2) {
                lo = std::min(lo, it->coords[i]);
                hi = std::max(hi, it->coords[i]);
            }
        return hi - lo;
    }
};

TEST_F(SimulationOverlay, ToolModelDimensionsAndDefaults) {
    show({});
    view.set_view(0, 0);  // from the front: the tool axis runs up the screen
    // The first three are inputs to the pose; radius, cutter and top are the expected results in
    // mm, the last two measured upwards from the tip.
    struct Case {
        double diameter, length, cutting, radius, cutter, top;
    };
    const Case cases[] = {
        {10, 50, 20, 5, 20, 68},    // holder 18 mm above the tool's end
        {0, 50, 20, 0.1, 20, 68},   // no diameter: radius 0.1
        {10, 0, 0, 5, 6, 48},       // no length: 30; no cutting length: 6
        {10, 20, 100, 5, 20, 38},   // cutting part clamped to the tool length
    };
    for (const auto& c : cases) {
        SimPose p = pose();
        p.diameter = c.diameter;
        p.length = c.length;
        p.cutting_length = c.cutting;
        view.set_simulation(p);
        auto g = gold();
        // One ring of 24 quads makes up the cutting part, and those on the far side are drawn as
        // well.
        ASSERT_EQ(g.size(), 24u);
        // Seen from the front, the tool is as wide as its diameter times the scale in pixels per
        // mm.
        EXPECT_NEAR(x_range(g), 2 * c.radius * view.scale, 1e-6) << c.diameter;
        EXPECT_NEAR(min_y(g), view.project({500, 30, 60 + c.cutter}).y, 1e-6) << c.cutting;
        auto cap = find(canvas.last, tk::ItemKind::Polygon, "-fill", col::TOOL_TOP);
        ASSERT_EQ(cap.size(), 1u);
        // Seen exactly from the side, the cap's circle collapses into a line, so the y of its
        // first point holds for the whole cap.
        EXPECT_NEAR(cap[0]->coords[1], view.project({500, 30, 60 + c.top}).y, 1e-6) << c.length;
    }
    // 6 ring pairs of 24 quads, then the cap and the tip circle; the axes after.
    auto tip = find(canvas.last, tk::ItemKind::Oval, "-outline", col::TIP_CUT);
    ASSERT_EQ(tip.size(), 1u);
    EXPECT_EQ(tip[0]->option("-width"), "2.0");
    auto arrows = find(canvas.last, tk::ItemKind::Line, "-arrow", "last");
    ASSERT_FALSE(arrows.empty());
    EXPECT_LT(index_of(canvas.last, tip[0]), index_of(canvas.last, arrows[0]));
    SimPose rapid = pose();
    rapid.rapid = true;
    view.set_simulation(rapid);
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Oval, "-outline", col::TIP_RAPID).size(), 1u);
}

TEST_F(SimulationOverlay, TrailPlannedMovesAndTheOpening) {
    WorkRec* a = work({{"WType", "D"}});
    WorkRec* b = work({{"WType", "D"}});
    show({{a->id(), top_op(a, 500)}, {b->id(), top_op(b, 700)}}, Selection::one(a));

    SimPose p = pose();
    // The first move is a rapid down to z = 62 and the second a cutting move on to 55, so each
    // kind yields exactly one line.
    p.planned = std::make_shared<const std::vector<PlannedMove>>(
        std::vector<PlannedMove>{{{500, 30, 70}, {500, 30, 62}, true}, {{500, 30, 62}, {500, 30, 55}, false}});
    view.set_simulation(p, {{500, 30, 70}});  // a trail of one point draws nothing
    EXPECT_FALSE(view.sim_open);
    // Runs a fresh search at each call, because every set_simulation replaces the drawing. The
    // width is checked as well as the colour.
    auto trail = [&] {
        std::vector<const tk::DrawItem*> out;
        for (const auto* l : find(canvas.last, tk::ItemKind::Line, "-fill", col::TRAIL))
            if (l->option("-width") == "2.0") out.push_back(l);
        return out;
    };
    EXPECT_TRUE(trail().empty());
    auto rapid = find(canvas.last, tk::ItemKind::Line, "-fill", col::PLANNED_RAPID);
    ASSERT_EQ(rapid.size(), 1u);
    EXPECT_EQ(rapid[0]->option("-dash"), "3 5");
    auto cutting = find(canvas.last, tk::ItemKind::Line, "-fill", col::PLANNED_CUT);
    ASSERT_EQ(cutting.size(), 1u);
    EXPECT_FALSE(cutting[0]->option("-dash"));

    p.open = true;
    // With the pose open, the selected work changes to the simulated colours: one filled opening,
    // four walls, and four edge lines from two bands with two outlines each. The other work keeps
    // its usual colours.
    view.set_simulation(p, {{500, 30, 70}, {500, 30, 62}});
    EXPECT_TRUE(view.sim_open);
    EXPECT_EQ(trail().size(), 1u);
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Polygon, "-fill", col::SIMULATED_FILL).size(), 1u);  // the opening
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Polygon, "-fill", col::BAND_SIMULATED).size(), 4u);  // dark depth body
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Line, "-fill", col::BAND_EDGE_SIMULATED).size(), 4u);     // both bands' outlines
    EXPECT_TRUE(find(canvas.last, tk::ItemKind::Polygon, "-fill", col::BAND_SELECTED).empty());
    EXPECT_EQ(find(canvas.last, tk::ItemKind::Polygon, "-fill", col::BAND).size(), 4u);  // the other work stays

    p.open = false;
    view.set_simulation(p);  // once opened it stays open for this operation
    EXPECT_TRUE(view.sim_open);

    // Called without a pose it ends the simulation: pose, trail and the remembered opening are all
    // dropped, and the tool disappears from the drawing.
    view.set_simulation();
    EXPECT_FALSE(view.sim_open);
    EXPECT_FALSE(view.sim_pose);
    EXPECT_TRUE(view.sim_trail.empty());
    EXPECT_TRUE(find(canvas.last, tk::ItemKind::Polygon, "-fill", col::SIMULATED_FILL).empty());
    EXPECT_TRUE(find(canvas.last, tk::ItemKind::Polygon, "-fill", col::TOOL_TOP).empty());
}

TEST_F(SimulationOverlay, ChainedPlannedMovesOfOneKindAreOneLine) {
    WorkRec* a = work({{"WType", "D"}});
    show({{a->id(), top_op(a, 500)}}, Selection::one(a));
    SimPose p = pose();
    // Lies 0.5 mm in Y from the end of the previous move at (520, 40, 55), so the chain must break
    // here although both are cutting moves.
    const Point3 gap{520, 40.5, 55};
    p.planned = std::make_shared<const std::vector<PlannedMove>>(std::vector<PlannedMove>{
        {{500, 30, 70}, {500, 30, 62}, true},  {{500, 30, 62}, {510, 30, 62}, true},
        {{510, 30, 62}, {510, 30, 55}, false}, {{510, 30, 55}, {520, 30, 55}, false},
        {{520, 30, 55}, {520, 40, 55}, false}, {gap, {530, 40.5, 55}, false},  // starts apart
        {{530, 40.5, 55}, {530, 40.5, 70}, true},
    });
    view.set_simulation(p);
    // Projects the points with the current camera and flattens them to x, y, x, y, the layout of
    // an item's coordinates.
    auto coords = [&](std::initializer_list<Point3> pts) {
        std::vector<double> out;
        for (const Point3& q : pts) {
            out.push_back(view.project(q).x);
            out.push_back(view.project(q).y);
        }
        return out;
    };
    // A different length is a mismatch, so a chain split or joined in the wrong place fails before
    // any coordinate is compared.
    auto near = [](const std::vector<double>& got, const std::vector<double>& want) {
        if (got.size() != want.size()) return false;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (std::fabs(got[i] - want[i]) > 1e-6) return false;
        return true;
    };
    const auto rapid = find(canvas.last, tk::ItemKind::Line, "-fill", col::PLANNED_RAPID);
    // The seven moves become four lines: two rapids, three cutting moves, one cutting move after
    // the gap, and a last rapid. That rapid starts where the cut ends, but the change of kind
    // begins a new line.
    ASSERT_EQ(rapid.size(), 2u);
    EXPECT_TRUE(near(rapid[0]->coords, coords({{500, 30, 70}, {500, 30, 62}, {510, 30, 62}})));
    EXPECT_TRUE(near(rapid[1]->coords, coords({{530, 40.5, 55}, {530, 40.5, 70}})));
    for (const auto* r : rapid) EXPECT_EQ(r->option("-dash"), "3 5");
    const auto cutting = find(canvas.last, tk::ItemKind::Line, "-fill", col::PLANNED_CUT);
    ASSERT_EQ(cutting.size(), 2u);
    EXPECT_TRUE(near(cutting[0]->coords, coords({{510, 30, 62}, {510, 30, 55}, {520, 30, 55}, {520, 40, 55}})));
    EXPECT_TRUE(near(cutting[1]->coords, coords({gap, {530, 40.5, 55}})));
}

// The selected work's caption and the axis letters follow the model, but
// never stand over the view's texts (title, view name, header on one or two
// lines, hint) nor over each other, and stay inside the view: wherever the
// camera puts the work, in a full and a compact view, wide and narrow.
TEST_F(Overlays, LabelsOfTheModelStandClearOfTheViewsTextsAndInsideIt) {
    WorkRec* rec = work({{"WType", "C"}, {"WW1", "10"}});
    View3D::Previews pv;
    pv[rec->id()] = top_op(rec, 400);
    // The fake's text box: 9 px a byte, the default line of 16 px.
    struct Box {
        double x0, y0, x1, y1;
        std::string text;
    };
    auto boxes = [&] {
        std::vector<Box> out;
        for (const auto* t : canvas.last.of_kind(tk::ItemKind::Text)) {
            // As Tk shows it: without the marks around data.
            const std::string text = i18n::plain(t->option("-text").value_or(""));
            const std::string anchor = t->option("-anchor").value_or("center");
            const double tw = 9.0 * static_cast<double>(text.size()), th = 16.0;
            double x0 = t->coords[0] - tw / 2, y0 = t->coords[1] - th / 2;
            // The default has to be set apart, because the word "center" itself contains the
            // letters e and n and would be shifted as if it were an edge anchor. With a single
            // letter such as "n", the other direction stays centred.
            if (anchor != "center") {
                if (anchor.find('e') != std::string::npos) x0 = t->coords[0] - tw;
                if (anchor.find('w') != std::string::npos) x0 = t->coords[0];
                if (anchor.find('s') != std::string::npos) y0 = t->coords[1] - th;
                if (anchor.find('n') != std::string::npos) y0 = t->coords[1];
            }
            out.push_back({x0, y0, x0 + tw, y0 + th, text});
        }
        return out;
    };
    const std::string long_header(52, 'k');  // on a line of its own under the view name at 520 px
    // Wider than the view: broken where its parts meet, each line inside.
    const std::string longer_header = std::string(20, 'a') + "   ·   " + std::string(20, 'b') + "   ·   " +
                                      std::string(20, 'c') + "   ·   " + std::string(12, 'd');
    // The header is held by pointer, so the strings it refers to are declared before the table and
    // outlive it.
    struct Case {
        double w, h;
        bool compact;
        const std::string* header;
    };
    const std::string none;
    // The longer header has 96 bytes, 72 letters and three separators of 8 bytes, which is 864 px
    // and too wide even for the 800 px view.
    const Case cases[] = {{800, 500, false, &none}, {800, 500, false, &long_header}, {520, 300, false, &long_header},
                          {420, 300, false, &longer_header}, {800, 500, false, &longer_header},
                          {360, 130, true, &none}, {300, 106, true, &none}};
    for (const Case& c : cases) {
        canvas.w = c.w;
        canvas.h = c.h;
        View3D v({}, c.compact ? "Ön" : "", {}, false);
        v.attach(&canvas);
        v.set_scene(1000, 60, 60, pv, Selection::one(rec), *c.header);
        // The pan that set_scene chose serves as the starting point, so the shifts below do not
        // add up from round to round.
        const tk::Point fitted = v.pan;
        // Shifts are fractions of the view: in an 800 px view, 0.5 moves the model by 400 px, far
        // enough to push the caption towards or past an edge.
        for (double dx : {-0.5, 0.0, 0.5})
            for (double dy : {-0.5, -0.3, 0.0, 0.45}) {
                v.pan = {fitted.x + dx * c.w, fitted.y + dy * c.h};
                v.redraw();
                SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << (c.compact ? " compact" : "") << " header "
                                                  << c.header->size() << " pan " << v.pan.x << "," << v.pan.y);
                const auto texts = boxes();
                // Without this the checks below would also pass if the caption were simply left
                // out.
                ASSERT_EQ(find(canvas.last, tk::ItemKind::Text, "-fill", col::PREVIEW_LABEL).size(), 1u);
                // The texts keep their indices and the badge, if there is one, comes last.
                // Starting at i + 1 therefore compares each pair of texts once and each text with
                // the badge.
                std::vector<Box> room = texts;
                if (c.compact) room.push_back({0, 0, 90, 22, "title badge"});
                const std::string caption = preview_label(pv[rec->id()]);
                for (std::size_t i = 0; i < texts.size(); ++i) {
                    const Box& a = texts[i];
                    // Only the caption, the axis letters and the parts of the broken header have
                    // to lie inside the view; the remaining texts are checked just for overlap.
                    bool label = a.text == caption || a.text == "X" || a.text == "Y" || a.text == "Z";
                    for (const char* part : {"aaaa", "bbbb", "cccc", "dddd"})
                        if (a.text.find(part) != std::string::npos) label = true;
                    EXPECT_TRUE(!label || (a.x0 >= 0 && a.y0 >= 0 && a.x1 <= c.w && a.y1 <= c.h))
                        << a.text << " at " << a.x0 << ".." << a.x1 << " x " << a.y0 << ".." << a.y1;
                    for (std::size_t j = i + 1; j < room.size(); ++j) {
                        const Box& b = room[j];
                        // The compact title is meant to stand on its own badge, so this one
                        // overlap is allowed.
                        if (c.compact && b.text == "title badge" && a.text == "Ön") continue;
                        // The comparisons are strict, so boxes that merely touch do not count as
                        // overlapping.
                        EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                            << a.text << " over " << b.text << " (" << a.x0 << "," << a.y0 << " / " << b.x0 << ","
                            << b.y0 << ")";
                    }
                }
            }
    }
}

}  // namespace
}  // namespace kelvio::app
