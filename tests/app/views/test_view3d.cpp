#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/theme.hpp"
#include "app/views/view3d.hpp"
#include "kelvio/geometry/coordinates.hpp"

namespace kelvio::app {
namespace {

struct FakeCanvas : CanvasPort {
    bool is_mapped = true;
    double w = 800;
    double h = 500;
    int shows = 0;
    tk::DrawList last;
    std::vector<MenuEntry> menu;
    int popups = 0;
    double menu_x = 0, menu_y = 0;

    bool mapped() const override { return is_mapped; }
    double width() const override { return w; }
    double height() const override { return h; }
    double text_width(const std::string& text, const std::string&) const override {
        return 9.0 * static_cast<double>(text.size());
    }
    void show(const tk::DrawList& d) override {
        ++shows;
        last = d;
    }
    void popup(const std::vector<MenuEntry>& e, double x, double y) override {
        ++popups;
        menu = e;
        menu_x = x;
        menu_y = y;
    }
};

std::vector<const tk::DrawItem*> with_option(const tk::DrawList& d, const std::string& opt, const std::string& value,
                                             std::optional<tk::ItemKind> kind = std::nullopt) {
    std::vector<const tk::DrawItem*> out;
    for (const auto& it : d.items()) {
        if (kind && it.kind != *kind) continue;
        auto v = it.option(opt);
        if (v && *v == value) out.push_back(&it);
    }
    return out;
}

std::vector<std::string> texts(const tk::DrawList& d) {
    std::vector<std::string> out;
    for (const auto* it : d.of_kind(tk::ItemKind::Text)) out.push_back(it->option("-text").value_or(""));
    return out;
}

// A closed rectangle loop in section coordinates, counter-clockwise or not.
PointList rect_loop(double y0, double z0, double y1, double z1, bool ccw) {
    PointList p{{y0, z0}, {y1, z0}, {y1, z1}, {y0, z1}, {y0, z0}};
    if (!ccw) std::reverse(p.begin(), p.end());
    return p;
}

class View3DTest : public ::testing::Test {
protected:
    void SetUp() override { view.attach(&canvas); }
    void scene(double L, double W, double H, std::shared_ptr<const ProfileSection> sec = nullptr,
               std::optional<CutAngles> angles = std::nullopt) {
        view.set_scene(L, W, H, {}, {}, "", false, std::move(sec), angles);
    }
    FakeCanvas canvas;
    View3D view;
};

TEST(View3DHelpers, YawAfterDragWrapsAroundTheCircle) {
    EXPECT_DOUBLE_EQ(yaw_after_drag(350, 50), 10);
    EXPECT_DOUBLE_EQ(yaw_after_drag(10, -50), 350);
    EXPECT_DOUBLE_EQ(yaw_after_drag(0, 10, 1.0), 10);
}

TEST(View3DHelpers, TintRoundsHalvesToEvenClampsAndWritesLowerCase) {
    EXPECT_EQ(tint("#adb1b4", 1.2), "#d0d4d8");  // 207.6, 212.4, 216
    EXPECT_EQ(tint("#010305", 2.5), "#02080c");  // 2.5 -> 2, 7.5 -> 8, 12.5 -> 12
    EXPECT_EQ(tint("#FFFFFF", 2.0), "#ffffff");
    EXPECT_EQ(tint("#808080", 0.0), "#000000");
}

TEST(View3DHelpers, ShadeIsBrightestTowardsTheLight) {
    EXPECT_DOUBLE_EQ(shade({0, 0, -1}), 0.38);  // facing away: ambient only
    EXPECT_GT(shade({0, 0, 1}), shade({0, -1, 0}));
    EXPECT_GT(shade({0, -1, 0}), shade({0, 1, 0}));
}

TEST_F(View3DTest, ProjectionDirections) {
    scene(1000, 60, 60);
    view.set_view(0, 0);  // from the front towards the rear
    EXPECT_GT(view.raw({500, 60, 30}).depth, view.raw({500, 0, 30}).depth);
    view.set_view(0, 90);  // down on the top, rear at the top of the screen
    EXPECT_GT(view.raw({500, 60, 60}).up, view.raw({500, 0, 60}).up);
    EXPECT_LT(view.raw({500, 30, 60}).depth, view.raw({500, 30, 0}).depth);
    view.set_view(90, 0);  // at the left end, front on the right
    EXPECT_LT(view.raw({0, 30, 30}).depth, view.raw({1000, 30, 30}).depth);
    EXPECT_GT(view.raw({0, 0, 30}).sx, view.raw({0, 60, 30}).sx);
    EXPECT_TRUE(view.visible({-1, 0, 0}));
    EXPECT_FALSE(view.visible({1, 0, 0}));
    EXPECT_FALSE(view.visible({0, 0, 1}));  // edge-on faces are hidden
}

TEST_F(View3DTest, ViewNamesAndAngleNormalisation) {
    scene(1000, 60, 60);
    struct Case {
        double yaw, pitch;
        double stored_yaw, stored_pitch;
        const char* name;
    };
    const Case cases[] = {
        {350, 24.3, 350, 24.3, ""},          {28.4, 23.6, 28.4, 23.6, "İzometrik"},
        {-90, 0, 270, 0, "Sağ"},             {359.8, 0.2, 359.8, 0.2, "Ön"},
        {540, 120, 180, 90, ""},             {0, -100, 0, -90, "Alt"},
        {180.3, -0.4, 180.3, -0.4, "Arka"},
    };
    for (const auto& c : cases) {
        view.set_view(c.yaw, c.pitch);
        EXPECT_NEAR(view.yaw, c.stored_yaw, 1e-9) << c.yaw;
        EXPECT_DOUBLE_EQ(view.pitch, c.stored_pitch) << c.yaw;
        EXPECT_EQ(view.current_view_name(), c.name) << c.yaw << " " << c.pitch;
        auto t = texts(canvas.last);
        bool shown = std::find(t.begin(), t.end(), std::string(c.name)) != t.end();
        EXPECT_EQ(shown, std::string(c.name).size() > 0) << c.yaw;
    }
    EXPECT_TRUE(view.set_named_view("Sol"));
    EXPECT_DOUBLE_EQ(view.yaw, 90);
    EXPECT_FALSE(view.set_named_view("Yok"));
}

TEST_F(View3DTest, SceneRefitsOnlyWhenSizesOrAnglesChange) {
    scene(1000, 60, 60);
    EXPECT_FALSE(view.fit_pending());
    const double fitted = view.scale;
    view.zoom_at(2.0, 400, 250);
    scene(1000, 60, 60);  // same part: the camera stays
    EXPECT_DOUBLE_EQ(view.scale, fitted * 2.0);
    scene(1000, 60, 60, nullptr, CutAngles{90, 90, 90, 90});
    EXPECT_DOUBLE_EQ(view.scale, fitted * 2.0);
    scene(1000, 60, 60, nullptr, CutAngles{90, 90, 45, 90});  // a new angle refits
    EXPECT_NE(view.scale, fitted * 2.0);
    view.zoom_at(2.0, 400, 250);
    const double zoomed = view.scale;
    scene(1000, 60, 60);  // angles not given: the old ones stay, no refit
    EXPECT_DOUBLE_EQ(view.scale, zoomed);
    EXPECT_EQ(view.cut_angles[2], 45);

    scene(0, 60, 60);  // stored as 1, refits every time since 0 != 1
    EXPECT_DOUBLE_EQ(view.L, 1.0);
    const double small_fit = view.scale;
    view.zoom_at(2.0, 400, 250);
    const double before = view.scale;
    scene(0, 60, 60);
    EXPECT_NE(view.scale, before);
    view.zoom_at(2.0, 400, 250);
    view.set_scene(0.5 + 0.5, 60, 60, {}, {}, "", true);  // refit asked for
    EXPECT_FALSE(view.fit_pending());
    EXPECT_DOUBLE_EQ(view.scale, small_fit);
}

TEST_F(View3DTest, FitFillsTheCanvasAndTakesInTheSlantedEnd) {
    scene(1000, 50, 60, nullptr, CutAngles{90, 90, 45, 90});
    auto pts = view.box_points();
    // The left end starts 50 mm further in at the front than at the rear.
    EXPECT_NEAR(pts[0].x, 50.0, 1e-9);  // left end, y 0, z 0
    EXPECT_NEAR(pts[2].x, 0.0, 1e-9);   // left end, y W, z 0
    double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
    for (const auto& p : pts) {
        ScreenPoint s = view.project(p);
        x0 = std::min(x0, s.x);
        x1 = std::max(x1, s.x);
        y0 = std::min(y0, s.y);
        y1 = std::max(y1, s.y);
    }
    EXPECT_GE(x0, 0.0);
    EXPECT_LE(x1, canvas.w);
    EXPECT_GE(y0, 0.0);
    EXPECT_LE(y1, canvas.h);
    // One of the extents is exactly the fit share, and the box is centred.
    bool by_width = std::fabs((x1 - x0) - 0.86 * canvas.w) < 1e-6;
    bool by_height = std::fabs((y1 - y0) - 0.8 * canvas.h) < 1e-6;
    EXPECT_TRUE(by_width || by_height);
    EXPECT_NEAR((x0 + x1) / 2, canvas.w / 2, 1e-6);
    EXPECT_NEAR((y0 + y1) / 2, canvas.h / 2, 1e-6);
}

TEST_F(View3DTest, CanvasStatesBeforeDrawing) {
    canvas.is_mapped = false;
    scene(1000, 60, 60);
    EXPECT_EQ(canvas.shows, 0);
    EXPECT_TRUE(view.fit_pending());
    canvas.is_mapped = true;
    canvas.w = 9;
    view.redraw();
    EXPECT_EQ(canvas.shows, 1);
    EXPECT_TRUE(canvas.last.empty());
    EXPECT_TRUE(view.fit_pending());  // the fit waits for a usable size
    canvas.w = 800;
    canvas.h = 9;
    view.redraw();
    EXPECT_TRUE(canvas.last.empty());
    canvas.h = 500;
    view.redraw();
    EXPECT_FALSE(canvas.last.empty());
    EXPECT_FALSE(view.fit_pending());
}

TEST_F(View3DTest, BackgroundBandsRunFromTopToBottomColour) {
    scene(1000, 60, 60);
    auto rects = canvas.last.of_kind(tk::ItemKind::Rectangle);
    ASSERT_GE(rects.size(), 24u);
    EXPECT_EQ(rects[0]->option("-fill"), std::string(theme::C["view_bg_top"]));
    EXPECT_EQ(rects[23]->option("-fill"), std::string(theme::C["view_bg_bot"]));
    EXPECT_EQ(rects[0]->option("-outline"), "");
    // Between them each band steps evenly from the top colour to the bottom
    // one, channel by channel (to within the rounding to whole values).
    const auto channels = [](const std::string& hex) {
        EXPECT_EQ(hex.size(), 7u) << hex;
        std::array<int, 3> rgb{};
        for (std::size_t i = 0; i < 3 && hex.size() == 7; ++i) rgb[i] = std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16);
        return rgb;
    };
    const auto top = channels(std::string(theme::C["view_bg_top"]));
    const auto bot = channels(std::string(theme::C["view_bg_bot"]));
    for (std::size_t band = 1; band < 23; ++band) {
        const auto rgb = channels(rects[band]->option("-fill").value_or(""));
        for (std::size_t i = 0; i < 3; ++i) {
            const double even = top[i] + (bot[i] - top[i]) * static_cast<double>(band) / 23.0;
            EXPECT_LT(std::fabs(rgb[i] - even), 1.0) << "band " << band << ", channel " << i;
        }
    }
    EXPECT_DOUBLE_EQ(rects[5]->coords[1], 500.0 * 5 / 24);
    EXPECT_DOUBLE_EQ(rects[5]->coords[3], 500.0 * 6 / 24 + 1);
    EXPECT_EQ(&canvas.last.items()[0], rects[0]);  // drawn first
}

TEST_F(View3DTest, FloorGridStepAndLineCounts) {
    struct Case {
        double L, W;
        std::size_t across, along;
    };
    const Case cases[] = {
        {1000, 60, 23, 7},    // step 50: X -50..1050; Y -48..108 every 25
        {2000, 60, 43, 7},    // still step 50
        {3000, 60, 33, 4},    // step 100: Y every 50
        {1000, 2000, 23, 60}, // wide bar: at most 60 lengthwise lines
    };
    const std::string grid(theme::C["grid"]);
    for (const auto& c : cases) {
        scene(c.L, c.W, 60);
        view.set_view(0, 90);  // from above: across lines run up the screen
        auto lines = with_option(canvas.last, "-fill", grid, tk::ItemKind::Line);
        std::size_t across = 0, along = 0;
        for (const auto* l : lines) {
            if (std::fabs(l->coords[0] - l->coords[2]) < 1e-9) ++across;
            if (std::fabs(l->coords[1] - l->coords[3]) < 1e-9) ++along;
        }
        EXPECT_EQ(lines.size(), across + along);
        EXPECT_EQ(across, c.across) << c.L << " " << c.W;
        EXPECT_EQ(along, c.along);
    }
}

TEST_F(View3DTest, BoxBarFacesAndMarker) {
    scene(1000, 60, 60);  // isometric: top, front and left end visible
    auto surfaces = canvas.last.tagged("aluminium_surface");
    EXPECT_EQ(surfaces.size(), 2u);  // the two long visible faces
    EXPECT_FALSE(canvas.last.tagged("aluminium_reflection").empty());
    auto hidden = with_option(canvas.last, "-dash", "3 3", tk::ItemKind::Polygon);
    EXPECT_EQ(hidden.size(), 3u);  // bottom, back and right end
    for (const auto* h : hidden) EXPECT_EQ(h->option("-outline"), theme::view3d::HIDDEN_EDGE);
    // The left end: tint 1.2 of its shaded colour.
    std::string end = tint(tint(theme::C["bar_face"], shade(view.end_normal(0))), 1.2);
    auto ends = with_option(canvas.last, "-fill", end, tk::ItemKind::Polygon);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]->option("-width"), "1.2");
    auto marker = with_option(canvas.last, "-fill", theme::view3d::ZERO_POINT, tk::ItemKind::Oval);
    ASSERT_EQ(marker.size(), 1u);
    ScreenPoint o = view.project(rear_origin(60));
    EXPECT_DOUBLE_EQ(marker[0]->coords[0], o.x - 5);
    EXPECT_DOUBLE_EQ(marker[0]->coords[3], o.y + 5);
}

// Seen from above, a bar of 1000 x 60 x 60 mm shows its top face alone: a
// strip 1000 mm long and 60 mm across, drawn at `scale` pixels per mm. The
// satin bands lie side by side across it, each as long as the face: none on
// a face narrower than 8 pixels, one for every 3 pixels of breadth, but at
// least 4 and at most 16 (the counts and widths below are worked out by hand
// from the face's breadth).
TEST_F(View3DTest, SatinBandsFollowTheFaceBreadth) {
    struct Case {
        double scale;    // pixels per mm
        double breadth;  // the face across, in pixels: 60 mm x scale
        std::size_t bands;
        double band;     // one band across, in pixels
    };
    const Case cases[] = {
        {0.12, 7.2, 0, 0},      // narrower than 8 pixels: no bands
        {0.14, 8.4, 4, 2.1},    // 2 bands of 3 pixels would do: at least 4
        {0.5, 30, 10, 3},       // a band every 3 pixels
        {0.8, 48, 16, 3},       // the broadest face that still takes 3 pixels a band
        {2.0, 120, 16, 7.5},    // broader: 16 bands, each broader
    };
    scene(1000, 60, 60);
    view.set_view(0, 90);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        view.scale = c.scale;
        view.redraw();
        EXPECT_FALSE(canvas.last.tagged("aluminium_surface").empty());
        const auto bands = canvas.last.tagged("aluminium_reflection");
        ASSERT_EQ(bands.size(), c.bands);
        if (bands.empty()) continue;
        // Each band's extent on the screen: along the bar (x) and across it (y).
        struct Extent {
            double x0, x1, y0, y1;
        };
        std::vector<Extent> extents;
        for (const auto* b : bands) {
            ASSERT_EQ(b->coords.size(), 8u);  // a quadrilateral
            Extent e{b->coords[0], b->coords[0], b->coords[1], b->coords[1]};
            for (std::size_t i = 0; i < 8; i += 2) {
                e.x0 = std::min(e.x0, b->coords[i]);
                e.x1 = std::max(e.x1, b->coords[i]);
                e.y0 = std::min(e.y0, b->coords[i + 1]);
                e.y1 = std::max(e.y1, b->coords[i + 1]);
            }
            extents.push_back(e);
        }
        std::sort(extents.begin(), extents.end(), [](const Extent& a, const Extent& b) { return a.y0 < b.y0; });
        for (std::size_t i = 0; i < extents.size(); ++i) {
            EXPECT_NEAR(extents[i].x1 - extents[i].x0, 1000 * c.scale, 1e-6) << i;
            EXPECT_NEAR(extents[i].y1 - extents[i].y0, c.band, 1e-6) << i;
            if (i > 0) {
                EXPECT_NEAR(extents[i].y0, extents[i - 1].y1, 1e-6) << i;  // no gap, no overlap
            }
        }
        // Together they cover the face from one long edge to the other.
        EXPECT_NEAR(extents.back().y1 - extents.front().y0, c.breadth, 1e-6);
    }
    // Zoomed far out every face is narrower than 8 pixels, whichever way it
    // is seen: no bands.
    view.set_view(28, 24);
    view.scale = 0.01;
    view.redraw();
    EXPECT_TRUE(canvas.last.tagged("aluminium_reflection").empty());
    EXPECT_FALSE(canvas.last.tagged("aluminium_surface").empty());
}

TEST_F(View3DTest, SectionWithoutClosedLoopsIsDrawnAsBox) {
    auto sec = std::make_shared<ProfileSection>();
    sec->opens = {{{0, 0}, {40, 0}}, {{0, 10}, {40, 10}}};
    sec->width = 40;
    sec->height = 10;
    scene(1000, 40, 10, sec);
    EXPECT_EQ(canvas.last.tagged("aluminium_surface").size(), 2u);
    EXPECT_TRUE(with_option(canvas.last, "-outline", theme::view3d::CAP_OUTLINE).empty());
}

// From the front (yaw 0, pitch 30) the outer wall facing the viewer is the
// front face and the top; inside a void the rear and bottom walls face it.
TEST_F(View3DTest, ExtrudedWallsFaceOutwardWhicheverWayLoopsRun) {
    for (bool ccw : {true, false}) {
        auto sec = std::make_shared<ProfileSection>();
        sec->loops = {rect_loop(0, 0, 40, 20, ccw), rect_loop(10, 5, 30, 15, !ccw)};
        sec->width = 40;
        sec->height = 20;
        scene(1000, 40, 20, sec);
        view.set_view(0, 30);
        auto strips = canvas.last.tagged("aluminium_surface");
        ASSERT_EQ(strips.size(), 4u) << ccw;
        auto quad_at = [&](double ya, double za, double yb, double zb) {
            std::vector<double> q;
            for (const Point3& p : {Point3{0, ya, za}, Point3{1000, ya, za}, Point3{1000, yb, zb}, Point3{0, yb, zb}}) {
                ScreenPoint s = view.project(p);
                q.push_back(s.x);
                q.push_back(s.y);
            }
            return q;
        };
        auto has_quad = [&](std::vector<double> want) {
            for (const auto* s : strips) {
                auto c = s->coords;
                // The strip may run either way round its loop.
                for (int turn = 0; turn < 2; ++turn) {
                    bool same = c.size() == want.size();
                    for (std::size_t i = 0; same && i < c.size(); ++i) same = std::fabs(c[i] - want[i]) < 1e-9;
                    if (same) return true;
                    want = {want[6], want[7], want[4], want[5], want[2], want[3], want[0], want[1]};
                }
            }
            return false;
        };
        EXPECT_TRUE(has_quad(quad_at(0, 0, 40, 0)) || has_quad(quad_at(40, 0, 0, 0)) ||
                    has_quad(quad_at(0, 0, 0, 20)) || has_quad(quad_at(0, 20, 0, 0)))
            << "front wall " << ccw;
        EXPECT_TRUE(has_quad(quad_at(0, 20, 40, 20)) || has_quad(quad_at(40, 20, 0, 20))) << "top wall " << ccw;
        EXPECT_TRUE(has_quad(quad_at(30, 5, 30, 15)) || has_quad(quad_at(30, 15, 30, 5))) << "void rear wall " << ccw;
        EXPECT_TRUE(has_quad(quad_at(10, 5, 30, 5)) || has_quad(quad_at(30, 5, 10, 5))) << "void floor " << ccw;
        // End cap: the outline, then the void on top of it.
        auto cap = with_option(canvas.last, "-outline", theme::view3d::CAP_OUTLINE, tk::ItemKind::Polygon);
        auto hole = with_option(canvas.last, "-fill", theme::view3d::CAP_VOID, tk::ItemKind::Polygon);
        ASSERT_EQ(cap.size(), 1u);
        ASSERT_EQ(hole.size(), 1u);
        EXPECT_LT(cap[0], hole[0]);
        // Every corner of both rectangles is a corner: 2 edge lines per strip.
        auto edges = with_option(canvas.last, "-fill", std::string(theme::C["bar_edge"]), tk::ItemKind::Line);
        EXPECT_EQ(edges.size(), 8u);
        // Square ends: the far end shows only its hidden outline.
        EXPECT_EQ(with_option(canvas.last, "-dash", "3 3", tk::ItemKind::Line).size(), 2u);
        EXPECT_TRUE(with_option(canvas.last, "-dash", "4 3").empty());
    }
}

TEST_F(View3DTest, PlanMitreRedrawsOuterOutlinesOnTheFarEnd) {
    auto sec = std::make_shared<ProfileSection>();
    sec->loops = {rect_loop(0, 0, 50, 20, true), rect_loop(10, 5, 30, 15, false)};
    sec->width = 50;
    sec->height = 20;
    struct Case {
        CutAngles angles;
        std::size_t mitre_lines;
    };
    const Case cases[] = {{{90, 90, 45, 90}, 1}, {{90, 90, 90, 135}, 1}, {{45, 60, 90, 90}, 0}};
    for (const auto& c : cases) {
        scene(1000, 50, 20, sec, c.angles);
        auto lines = with_option(canvas.last, "-dash", "4 3", tk::ItemKind::Line);
        ASSERT_EQ(lines.size(), c.mitre_lines);
        if (!lines.empty()) {
            EXPECT_EQ(lines[0]->option("-fill"), theme::view3d::FAR_OUTLINE);
        }
    }
}

TEST_F(View3DTest, AxesAtTheMachineZero) {
    scene(1000, 60, 60);
    auto arrows = with_option(canvas.last, "-arrow", "last", tk::ItemKind::Line);
    ASSERT_EQ(arrows.size(), 3u);
    const char* colours[] = {theme::view3d::AXIS_X, theme::view3d::AXIS_Y, theme::view3d::AXIS_Z};
    ScreenPoint o = view.project({0, 60, 0});
    ScreenPoint ytip = view.project({0, 60 - 40 / view.scale, 0});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(arrows[static_cast<std::size_t>(i)]->option("-fill"), colours[i]);
        EXPECT_EQ(arrows[static_cast<std::size_t>(i)]->option("-width"), "3.0");
        EXPECT_DOUBLE_EQ(arrows[static_cast<std::size_t>(i)]->coords[0], o.x);
    }
    EXPECT_DOUBLE_EQ(arrows[1]->coords[2], ytip.x);  // Y points towards the front
    auto t = texts(canvas.last);
    EXPECT_NE(std::find(t.begin(), t.end(), "Y"), t.end());
}

TEST_F(View3DTest, TextsOfFullAndCompactViews) {
    view.set_scene(1000, 60, 60, {}, {}, "Kesim 1", false);
    auto t = texts(canvas.last);
    EXPECT_EQ(t, (std::vector<std::string>{"X", "Y", "Z", "Kesim 1",
                                           "sol: döndür · sağ: kaydır · tekerlek: yakınlaştır · çift tık: sığdır",
                                           "İzometrik"}));
    auto hint = with_option(canvas.last, "-anchor", "se");
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_EQ(hint[0]->coords, (std::vector<double>{790, 490}));

    FakeCanvas small;
    View3D compact({}, "Üst", {}, false);
    EXPECT_TRUE(compact.compact);
    compact.attach(&small);
    compact.set_scene(1000, 60, 60, {}, {}, "Başlık");
    EXPECT_EQ(texts(small.last), (std::vector<std::string>{"X", "Y", "Z", "Üst"}));
    auto badge = with_option(small.last, "-fill", theme::view3d::TITLE_BADGE, tk::ItemKind::Rectangle);
    ASSERT_EQ(badge.size(), 1u);
    EXPECT_EQ(badge[0]->coords, (std::vector<double>{0, 0, 90, 22}));  // short title: 90 wide
    compact.set_named_view("İzometrik");
    EXPECT_EQ(compact.title, "İzometrik");
    badge = with_option(small.last, "-fill", theme::view3d::TITLE_BADGE, tk::ItemKind::Rectangle);
    ASSERT_EQ(badge.size(), 1u);
    EXPECT_DOUBLE_EQ(badge[0]->coords[2], 8 + 9.0 * 10 + 10);  // 10 bytes
}

TEST_F(View3DTest, LeftDragRotatesRightDragPansAndRightClickShowsTheMenu) {
    scene(1000, 60, 60);
    const double s = view.scale;
    view.press(1, 100, 100);
    view.motion(1, 110, 105);
    view.release(1, 110, 105, 0, 0);
    EXPECT_DOUBLE_EQ(view.yaw, 32);
    EXPECT_DOUBLE_EQ(view.pitch, 26);
    EXPECT_DOUBLE_EQ(view.scale, s);  // no refit
    view.press(1, 0, 0);
    view.motion(1, 0, 1000);
    EXPECT_DOUBLE_EQ(view.pitch, 90);
    view.release(1, 0, 1000, 0, 0);

    const tk::Point pan = view.pan;
    view.press(3, 200, 200);
    view.motion(3, 205, 200);
    view.motion(3, 210, 200);
    view.release(3, 210, 200, 1210, 700);
    EXPECT_DOUBLE_EQ(view.pan.x, pan.x + 10);
    EXPECT_EQ(canvas.popups, 0);
    view.press(2, 200, 200);
    view.motion(2, 200, 190);
    view.release(2, 200, 190, 0, 0);
    EXPECT_DOUBLE_EQ(view.pan.y, pan.y - 10);

    view.press(3, 200, 200);
    view.release(3, 204, 196, 1204, 696);  // within 4 pixels: a click
    ASSERT_EQ(canvas.popups, 1);
    EXPECT_EQ(canvas.menu_x, 1204);
    std::vector<std::string> labels;
    for (const auto& e : canvas.menu) labels.push_back(e.kind == MenuEntry::Kind::Separator ? "-" : e.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"İzometrik", "Ön görünüm", "Arka görünüm", "Üst görünüm",
                                                "Alt görünüm", "Sol görünüm", "Sağ görünüm", "-", "Sığdır",
                                                "Takım yolunu göster"}));
    EXPECT_EQ(canvas.menu.back().kind, MenuEntry::Kind::Check);
    EXPECT_TRUE(canvas.menu.back().checked);
    canvas.menu[2].action();  // Arka görünüm
    EXPECT_DOUBLE_EQ(view.yaw, 180);
    EXPECT_DOUBLE_EQ(view.pitch, 0);
    canvas.menu.back().action();
    EXPECT_FALSE(view.show_paths);
}

TEST_F(View3DTest, SectionMenuEntryReportsTheScreenPosition) {
    double got_x = 0, got_y = 0;
    View3D v({}, "", [&](double x, double y) {
        got_x = x;
        got_y = y;
    });
    v.attach(&canvas);
    v.set_scene(1000, 60, 60, {});
    v.press(3, 10, 10);
    v.release(3, 10, 10, 310, 220);
    ASSERT_EQ(canvas.popups, 1);
    ASSERT_EQ(canvas.menu[0].label, "Profil kesitini göster…");
    EXPECT_EQ(canvas.menu[1].kind, MenuEntry::Kind::Separator);
    canvas.menu[0].action();
    EXPECT_EQ(got_x, 310);
    EXPECT_EQ(got_y, 220);
}

TEST_F(View3DTest, WheelZoomsAboutThePointerAndDoubleClickFits) {
    scene(1000, 60, 60);
    const double fitted = view.scale;
    const Point3 p{300, 0, 60};
    ScreenPoint before = view.project(p);
    view.wheel(120, before.x, before.y);
    EXPECT_DOUBLE_EQ(view.scale, fitted * 1.15);
    ScreenPoint after = view.project(p);
    EXPECT_NEAR(after.x, before.x, 1e-9);
    EXPECT_NEAR(after.y, before.y, 1e-9);
    view.wheel(-120, 10, 10);
    EXPECT_NEAR(view.scale, fitted, 1e-12);
    view.wheel(0, 10, 10);
    EXPECT_NEAR(view.scale, fitted / 1.15, 1e-12);
    view.double_click();
    EXPECT_DOUBLE_EQ(view.scale, fitted);
}

TEST_F(View3DTest, NonInteractiveViewIgnoresTheMouse) {
    View3D v({}, "3B KESİM", {}, false);
    v.attach(&canvas);
    v.set_scene(1000, 60, 60, {});
    v.press(1, 0, 0);
    v.motion(1, 100, 100);
    v.press(3, 0, 0);
    v.release(3, 0, 0, 0, 0);
    EXPECT_DOUBLE_EQ(v.yaw, 28);
    EXPECT_EQ(canvas.popups, 0);
}

TEST_F(View3DTest, FocusPreviewZoomsOntoTheOperation) {
    scene(1000, 60, 60);
    const double fitted = view.scale;
    view.zoom_at(3, 0, 0);
    WorkPreview empty;
    view.focus_preview(&empty);  // nothing to show: fits the part
    EXPECT_DOUBLE_EQ(view.scale, fitted);

    WorkPreview wp;
    wp.outlines = {{{495, 25, 60}, {505, 25, 60}, {505, 35, 60}, {495, 35, 60}, {495, 25, 60}}};
    wp.centers = {{500, 30, 60}};
    view.focus_preview(&wp);
    EXPECT_FALSE(view.fit_pending());
    // A small operation: the zoom stops at 9 times the whole-part fit.
    EXPECT_NEAR(view.scale, fitted * 9, 1e-9);
    ScreenPoint c = view.project({500, 30, 60});
    EXPECT_NEAR(c.x, canvas.w / 2, 1e-6);
    EXPECT_NEAR(c.y, canvas.h / 2, 1e-6);

    WorkPreview big;
    big.paths = {{{100, 0, 60}, {900, 60, 60}}};
    view.focus_preview(&big);
    EXPECT_LT(view.scale, fitted * 9);
    EXPECT_GT(view.scale, fitted);
    view.focus_preview(nullptr);
    EXPECT_DOUBLE_EQ(view.scale, fitted);
}

}  // namespace
}  // namespace kelvio::app
