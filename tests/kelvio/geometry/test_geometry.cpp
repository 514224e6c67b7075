/*
 * Pins the tool-centre contours of circles, slots, rectangles and keyholes, the frames of the
 * profile's faces, and the operations that turn, reverse and measure a path. Contours are compared
 * segment by segment through expect_listing, which ends by handing the path to expect_well_formed
 * for its joints and arc radii. Wanted coordinates are already offset inward by the tool radius,
 * so they are positions of the tool centre and not points on the wall.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/geometry/geometry.hpp"

using namespace kelvio;

namespace kelvio {
// GoogleTest finds PrintTo through argument-dependent lookup, so these overloads have to sit in
// the namespace of Point2 and Path to be used in failure messages.
void PrintTo(const Point2& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
void PrintTo(const Path& p, std::ostream* os) {
    *os << "entry ";
    PrintTo(p.entry, os);
    *os << " exit ";
    PrintTo(p.exit, os);
    for (const Seg& s : p.segs) {
        *os << " " << s.kind << " ";
        PrintTo(s.p1, os);
        *os << "->";
        PrintTo(s.p2, os);
    }
}
}  // namespace kelvio

namespace {

constexpr double W = 50.0;
constexpr double H = 70.0;
constexpr double TOL = 1e-9;

// Each axis is compared on its own, so tol bounds x and y separately and not the distance between
// the points.
void expect_near(Point2 got, Point2 want, const std::string& what, double tol = TOL) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
}

// Structural promises of every contour built here.
void expect_well_formed(const Path& p, const std::string& what) {
    // Joints must match exactly, with no tolerance. Writing i + 1 < size() keeps an empty path
    // from wrapping the unsigned size below zero.
    for (std::size_t i = 0; i + 1 < p.segs.size(); ++i) {
        EXPECT_EQ(p.segs[i].p2, p.segs[i + 1].p1) << what << " joint " << i;
    }
    for (const Seg& s : p.segs) {
        if (s.kind == "L") {
            EXPECT_FALSE(s.c.has_value()) << what;
        } else {
            ASSERT_TRUE(s.kind == "CW" || s.kind == "CCW") << what << " kind " << s.kind;
            // The ASSERT leaves this helper before an empty centre is dereferenced; the calling
            // test carries on.
            ASSERT_TRUE(s.c.has_value()) << what;
            const double r1 = std::hypot(s.p1.x - s.c->x, s.p1.y - s.c->y);
            const double r2 = std::hypot(s.p2.x - s.c->x, s.p2.y - s.c->y);
            EXPECT_NEAR(r1, r2, 1e-8) << what;
        }
    }
}

// One wanted segment. c counts only when arc is true; for a line it holds a default point that is
// not compared.
struct SegWant {
    const char* kind;
    Point2 p1, p2;
    bool arc;
    Point2 c;
};

// Entry and exit are held to TOL but segments only to 1e-3, since some wanted points are typed
// with three decimals, such as 5.320. The size and centre checks are ASSERTs because the indexing
// and the dereference after them rely on both; if one fails, the closing check of the joints is
// skipped too.
void expect_listing(const Path& p, Point2 entry, Point2 exit, const std::vector<SegWant>& want,
                    const std::string& what) {
    expect_near(p.entry, entry, what + " entry");
    expect_near(p.exit, exit, what + " exit");
    ASSERT_EQ(p.segs.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::string at = what + " seg " + std::to_string(i);
        EXPECT_EQ(p.segs[i].kind, want[i].kind) << at;
        expect_near(p.segs[i].p1, want[i].p1, at + " p1", 1e-3);
        expect_near(p.segs[i].p2, want[i].p2, at + " p2", 1e-3);
        ASSERT_EQ(p.segs[i].c.has_value(), want[i].arc) << at;
        if (want[i].arc) {
            expect_near(*p.segs[i].c, want[i].c, at + " c", 1e-3);
        }
    }
    expect_well_formed(p, what);
}

}  // namespace

TEST(Geometry, Constants) {
    EXPECT_EQ(EPS, 1e-6);
    // The four entries are faces 1, 2, 3 and 6. Faces 4, 5 and 7 have a name but no fixed angle.
    EXPECT_EQ(SIDE_ANGLES.size(), 4u);
    EXPECT_EQ(SIDE_ANGLES.at(1), 0.0);
    EXPECT_EQ(SIDE_ANGLES.at(2), -90.0);
    EXPECT_EQ(SIDE_ANGLES.at(6), -180.0);
    EXPECT_EQ(SIDE_ANGLES.at(3), -270.0);
    EXPECT_EQ(SIDE_ANGLES.count(7), 0u);
    EXPECT_EQ(SIDE_NAMES.at(4), "sol uç");
    EXPECT_EQ(SIDE_NAMES.at(5), "sağ uç");
    EXPECT_EQ(SIDE_NAMES.at(7), "serbest açı");
    EXPECT_EQ(SIDE_NAMES.at(2), "ön");
}

// A point in the middle of each cardinal face, and the face level.
TEST(Geometry, CardinalFrameMidpointsAndFaceZ) {
    struct Case {
        int face;
        double local_y, local_z;
        double want_y, want_z, face_z;
    };
    // For face 3, theta -270 makes local y point down and local z point to the rear, so from the
    // origin (0, 0, 70) the local point (35, 50) lands at z = 70 - 35 = 35 and y = 50. face_z is
    // the level of the face along the frame's normal: 0 where the origin already lies on the face,
    // H or W for the faces opposite.
    const Case cases[] = {
        {1, W / 2, 0.0, W / 2, H, 0.0},
        {6, -W / 2, H, W / 2, 0.0, H},
        {2, -H / 2, 0.0, 0.0, H / 2, 0.0},
        {3, H / 2, W, W, H / 2, W},
    };
    for (const Case& c : cases) {
        const Frame f = Frame::for_profile(SIDE_ANGLES.at(c.face), H);
        EXPECT_EQ(f.origin, (Point3{0.0, 0.0, H})) << c.face;
        const Point3 g = f.to_global(12.5, c.local_y, c.local_z);
        EXPECT_EQ(g.x, 12.5) << c.face;
        EXPECT_NEAR(g.y, c.want_y, TOL) << c.face;
        EXPECT_NEAR(g.z, c.want_z, TOL) << c.face;
        EXPECT_NEAR(f.face_z(W, H), c.face_z, TOL) << c.face;
    }
    // The front frame's axes carry the double-precision noise of cos(-90 deg).
    const Frame front = Frame::for_profile(-90.0, H);
    EXPECT_EQ(front.n().y, -1.0);
    EXPECT_NE(front.n().z, 0.0);
    EXPECT_LT(std::fabs(front.n().z), 1e-15);
    // The third argument is added to the usual origin (0, 0, H), so z becomes H + 3.
    const Frame moved = Frame::for_profile(0.0, H, {1.0, 2.0, 3.0});
    EXPECT_EQ(moved.origin, (Point3{1.0, 2.0, H + 3.0}));
}

// Supporting corner of a free-angle face by machine angle A (theta = -A).
TEST(Geometry, FreeSideSupportingCorner) {
    struct Case {
        double a;
        double y, z;
    };
    // A = 90 still rests on the top edge, while 90.1 rests on the bottom one. Angles that point
    // the same way can pick different corners: 0 gives y = 0 but 360 gives y = W, and 270 gives z
    // = 0 but -90 gives z = H. Reducing A to one turn beforehand would therefore move the origin.
    const Case cases[] = {
        {0.0, 0.0, H},   {45.0, 0.0, H},  {89.9, 0.0, H},   {90.0, 0.0, H},  {90.1, 0.0, 0.0},
        {135.0, 0.0, 0.0}, {180.0, 0.0, 0.0}, {200.0, W, 0.0}, {270.0, W, 0.0}, {300.0, W, H},
        {360.0, W, H},   {-90.0, W, H},
    };
    for (const Case& c : cases) {
        const Frame f = Frame::for_free_side(-c.a, W, H);
        EXPECT_EQ(f.theta, -c.a);
        EXPECT_EQ(f.origin, (Point3{0.0, c.y, c.z})) << "A=" << c.a;
    }
    // A = 135 rests on the corner (0, 0), so only the offset is left as the origin.
    const Frame t = Frame::for_free_side(-135.0, W, H, {5.0, 1.0, -2.0});
    EXPECT_EQ(t.origin, (Point3{5.0, 1.0, -2.0}));
    // The supporting corner lies on the face: the face level is 0.
    EXPECT_NEAR(Frame::for_free_side(-30.0, W, H).face_z(W, H), 0.0, TOL);
}

TEST(Geometry, CirclePath) {
    // Equal diameters leave a path radius of 0 and a larger tool a negative one; both give an
    // empty path. A difference of one EPS still counts as none, while four EPS already give the
    // full circle of four arcs.
    EXPECT_EQ(circle_path(10, 10), Path{});
    EXPECT_EQ(circle_path(8, 10), Path{});
    EXPECT_EQ(circle_path(10, 10 - EPS), Path{});
    EXPECT_EQ(circle_path(10, 10 - 4 * EPS).segs.size(), 4u);
    // The path radius is (20 - 10) / 2 = 5. The circle starts at the top and runs clockwise.
    const Path p = circle_path(20, 10);
    expect_listing(p, {0, 5}, {0, 5},
                   {{"CW", {0, 5}, {5, 0}, true, {0, 0}},
                    {"CW", {5, 0}, {0, -5}, true, {0, 0}},
                    {"CW", {0, -5}, {-5, 0}, true, {0, 0}},
                    {"CW", {-5, 0}, {0, 5}, true, {0, 0}}},
                   "circle 20/10");
    // Trig noise is cleaned out of the quarter points.
    EXPECT_EQ(p.segs[0].p1, (Point2{0.0, 5.0}));
    EXPECT_EQ(p.segs[0].p2, (Point2{5.0, 0.0}));
    EXPECT_EQ(p.segs[3].p1, (Point2{-5.0, 0.0}));
}

TEST(Geometry, SlotPath) {
    // The end centres lie at 30 / 2 - 8 / 2 = 11. A tool as wide as the slot has nothing to go
    // round, so the path is one open line whose entry and exit differ.
    expect_listing(slot_path(30, 8, 8), {-11, 0}, {11, 0}, {{"L", {-11, 0}, {11, 0}, false, {}}},
                   "slot filled");
    EXPECT_EQ(slot_path(8, 8, 8), Path{});  // tool fills the slot both ways
    // A slot as long as it is wide is a circle, here with path radius (8 - 6) / 2 = 1.
    EXPECT_EQ(slot_path(8, 8, 6), circle_path(8, 6));
    EXPECT_EQ(slot_path(8, 8, 6).segs.size(), 4u);
    EXPECT_EQ(slot_path(8, 8, 6).entry, (Point2{0, 1}));
    // The sides are offset by (8 - 6) / 2 = 1, and each end is two quarter arcs that meet at x =
    // 11 + 1 = 12.
    expect_listing(slot_path(30, 8, 6), {-11, 1}, {-11, 1},
                   {{"L", {-11, 1}, {11, 1}, false, {}},
                    {"CW", {11, 1}, {12, 0}, true, {11, 0}},
                    {"CW", {12, 0}, {11, -1}, true, {11, 0}},
                    {"L", {11, -1}, {-11, -1}, false, {}},
                    {"CW", {-11, -1}, {-12, 0}, true, {-11, 0}},
                    {"CW", {-12, 0}, {-11, 1}, true, {-11, 0}}},
                   "slot loop");
}

TEST(Geometry, RectPath) {
    // The half sizes of the path are 20 - 5 = 15 and 10 - 5 = 5.
    expect_listing(rect_path(40, 20, 0, 10), {-15, 5}, {-15, 5},
                   {{"L", {-15, 5}, {15, 5}, false, {}},
                    {"L", {15, 5}, {15, -5}, false, {}},
                    {"L", {15, -5}, {-15, -5}, false, {}},
                    {"L", {-15, -5}, {-15, 5}, false, {}}},
                   "rect sharp");
    // The tool radius comes off the corner radius, 8 - 5 = 3, so the top side stops at 15 - 3 = 12
    // and the arc ends at y = 5 - 3 = 2.
    expect_listing(rect_path(40, 20, 8, 10), {-12, 5}, {-12, 5},
                   {{"L", {-12, 5}, {12, 5}, false, {}},
                    {"CW", {12, 5}, {15, 2}, true, {12, 2}},
                    {"L", {15, 2}, {15, -2}, false, {}},
                    {"CW", {15, -2}, {12, -5}, true, {12, -2}},
                    {"L", {12, -5}, {-12, -5}, false, {}},
                    {"CW", {-12, -5}, {-15, -2}, true, {-12, -2}},
                    {"L", {-15, -2}, {-15, 2}, false, {}},
                    {"CW", {-15, 2}, {-12, 5}, true, {-12, 2}}},
                   "rect r3");
    // Corner radius capped at hy = 5: the short sides have no straight part.
    expect_listing(rect_path(40, 20, 20, 10), {-10, 5}, {-10, 5},
                   {{"L", {-10, 5}, {10, 5}, false, {}},
                    {"CW", {10, 5}, {15, 0}, true, {10, 0}},
                    {"CW", {15, 0}, {10, -5}, true, {10, 0}},
                    {"L", {10, -5}, {-10, -5}, false, {}},
                    {"CW", {-10, -5}, {-15, 0}, true, {-10, 0}},
                    {"CW", {-15, 0}, {-10, 5}, true, {-10, 0}}},
                   "rect capped");
    // Tool exactly as wide as the pocket: a single pass along v.
    expect_listing(rect_path(10, 20, 0, 10), {0, 5}, {0, 5},
                   {{"L", {0, 5}, {0, -5}, false, {}}, {"L", {0, -5}, {0, 5}, false, {}}},
                   "rect tool-wide");

    // Width and height are each held against the tool, and being 0.001 too small is already
    // refused.
    const struct {
        double w, h;
    } too_small[] = {{8, 20}, {40, 8}, {9.999, 20}};
    for (const auto& c : too_small) {
        // Only InvalidValue is caught, so an exception of another type leaves the test body and
        // fails the test as well.
        try {
            rect_path(c.w, c.h, 0, 10);
            ADD_FAILURE() << c.w << "x" << c.h << " did not fail";
        } catch (const InvalidValue& e) {
            EXPECT_STREQ(e.what(), "takım dikdörtgenden büyük");
        }
    }
}

TEST(Geometry, KeyholePath) {
    // The slot wall at y = 6.5 meets the circle of radius 10 at this x. Both fillets are centred
    // on these shoulders.
    const double jx = std::sqrt(100.0 - 42.25);  // 7.599...
    // With a tool radius of 3 the circle shrinks to 7 and the half width to 3.5. Around each
    // shoulder the tool centre swings on an arc of radius 3, from (7.599, -3.5) to 0.7 * (7.599,
    // -6.5) = (5.320, -4.55), where it joins the circle path.
    const Path p = keyhole_path(20, 13, 38, 6);
    expect_listing(p, {38, 3.5}, {38, 3.5},
                   {{"CW", {38, 3.5}, {41.5, 0}, true, {38, 0}},
                    {"CW", {41.5, 0}, {38, -3.5}, true, {38, 0}},
                    {"L", {38, -3.5}, {jx, -3.5}, false, {}},
                    {"CCW", {jx, -3.5}, {5.320, -4.55}, true, {jx, -6.5}},
                    {"CW", {5.320, -4.55}, {-7, 0}, true, {0, 0}},
                    {"CW", {-7, 0}, {5.320, 4.55}, true, {0, 0}},
                    {"CCW", {5.320, 4.55}, {jx, 3.5}, true, {jx, 6.5}},
                    {"L", {jx, 3.5}, {38, 3.5}, false, {}}},
                   "keyhole");
    // Segments 3 and 6 are the fillets. Their radius is held much tighter here than by the 1e-3 of
    // the listing.
    for (int i : {3, 6}) {
        const Seg& f = p.segs[static_cast<std::size_t>(i)];
        EXPECT_NEAR(std::hypot(f.p1.x - f.c->x, f.p1.y - f.c->y), 3.0, 1e-8) << "fillet " << i;
    }
    // The right end is 38 + 3.5 = 41.5, because the length runs to the centre of the end arc and
    // not to its tip.
    const auto ext = p.x_extent();
    EXPECT_NEAR(ext.first, -7.0, TOL);
    EXPECT_NEAR(ext.second, 41.5, TOL);

    // No tool radius: no fillets, the shoulder and circle points coincide.
    const Path sharp = keyhole_path(20, 13, 38, 0);
    // The two fillets shrink to nothing and are left out, so 8 - 2 = 6 segments remain.
    ASSERT_EQ(sharp.segs.size(), 6u);
    EXPECT_EQ(sharp.segs[2].kind, "L");
    EXPECT_EQ(sharp.segs[3].kind, "CW");
    EXPECT_EQ(sharp.segs[3].c, (Point2{0, 0}));
    expect_well_formed(sharp, "keyhole sharp");

    // Tool as wide as the circle: one open pass from the centre to the end.
    expect_listing(keyhole_path(6, 6, 20, 6), {0, 0}, {20, 0},
                   {{"L", {0, 0}, {20, 0}, false, {}}}, "keyhole tool-filled");

    // The limits behind the messages: width 21 exceeds the diameter 20, tool 14 exceeds the width
    // 13, and length 5 falls short of 7.599, the x where slot and circle join.
    const struct {
        double d, w, l, t;
        const char* msg;
    } bad[] = {
        {0, 13, 38, 6, "barel çapı/genişliği/boyu geçersiz"},
        {20, 0, 38, 6, "barel çapı/genişliği/boyu geçersiz"},
        {20, 21, 38, 6, "barel çapı/genişliği/boyu geçersiz"},
        {20, 13, 0, 6, "barel çapı/genişliği/boyu geçersiz"},
        {20, 13, 38, -1, "barel çapı/genişliği/boyu geçersiz"},
        {20, 13, 38, 14, "takım barelin dar kanalından büyük"},
        {20, 13, 5, 6, "barel boyu daire ile dar kanalın birleşmesi için kısa"},
    };
    for (const auto& c : bad) {
        try {
            keyhole_path(c.d, c.w, c.l, c.t);
            ADD_FAILURE() << c.msg << " expected";
        } catch (const InvalidValue& e) {
            EXPECT_STREQ(e.what(), c.msg);
        }
    }
    // Within the tolerance the join is long enough.
    EXPECT_NO_THROW(keyhole_path(20, 13, jx - 0.5 * EPS, 6));
}

TEST(Geometry, Rotated) {
    const Path loop = slot_path(30, 8, 6);
    // A turn smaller than EPS must leave the coordinates untouched, hence the exact comparison.
    EXPECT_EQ(loop.rotated(5e-7), loop);
    EXPECT_EQ(loop.rotated(-5e-7), loop);
    const Path q = loop.rotated(90);
    // A quarter turn maps (x, y) to (-y, x), so the entry (-11, 1) becomes (-1, -11). Arc centres
    // turn too, while the direction word stays, since a rotation does not mirror.
    expect_near(q.entry, {-1, -11}, "entry");
    expect_near(q.segs[1].p2, {0, 12}, "p2");
    expect_near(*q.segs[1].c, {0, 11}, "centre");
    EXPECT_EQ(q.segs[1].kind, "CW");
    EXPECT_FALSE(q.segs[0].c.has_value());
    expect_well_formed(q, "rotated");
    EXPECT_EQ(Path{}.rotated(33), Path{});
}

TEST(Geometry, Reversed) {
    EXPECT_EQ(Path{}.reversed(), Path{});
    const Path open = slot_path(30, 8, 8);
    const Path ro = open.reversed();
    EXPECT_EQ(ro.entry, (Point2{11, 0}));
    EXPECT_EQ(ro.exit, (Point2{-11, 0}));
    EXPECT_EQ(ro.segs[0].p1, (Point2{11, 0}));

    const Path key = keyhole_path(20, 13, 38, 6);
    const Path rk = key.reversed();
    ASSERT_EQ(rk.segs.size(), key.segs.size());
    // Reversing swaps the order and also the sense of each arc: the original ends with CW, CCW, L,
    // so this list begins with L, CW, CCW.
    const char* kinds[] = {"L", "CW", "CCW", "CCW", "CW", "L", "CCW", "CCW"};
    for (std::size_t i = 0; i < rk.segs.size(); ++i) {
        const Seg& orig = key.segs[key.segs.size() - 1 - i];
        EXPECT_EQ(rk.segs[i].kind, kinds[i]) << i;
        EXPECT_EQ(rk.segs[i].p1, orig.p2) << i;
        EXPECT_EQ(rk.segs[i].p2, orig.p1) << i;
        EXPECT_EQ(rk.segs[i].c, orig.c) << i;
    }
    expect_well_formed(rk, "reversed keyhole");
    EXPECT_EQ(rk.reversed(), key);
    // Running backwards covers the same span.
    EXPECT_EQ(rk.x_extent(), key.x_extent());
}

TEST(Geometry, XExtent) {
    struct Case {
        const char* name;
        Path path;
        double lo, hi;
    };
    // An arc can reach past its end points where it crosses 0 or 180 degrees about its centre.
    // After a turn of 30 the circle's quarter points reach only 5 * cos 30 = 4.33, and the
    // crossings supply the 5. Equal start and end count as a full turn. The clockwise quarter has
    // radius 1.414 but crosses neither direction, so its ends at -1 and 1 are the limits. The last
    // arc sweeps 315 degrees and crosses both.
    const Case cases[] = {
        {"plunge", Path{}, 0, 0},
        {"circle r5", circle_path(20, 10), -5, 5},
        {"circle r5 reversed", circle_path(20, 10).reversed(), -5, 5},
        {"circle turned 30", circle_path(20, 10).rotated(30), -5, 5},
        {"open slot", slot_path(30, 8, 8), -11, 11},
        {"slot loop", slot_path(30, 8, 6), -12, 12},
        {"rect", rect_path(40, 20, 8, 10), -15, 15},
        {"full-turn arc", Path{{0, 2}, {0, 2}, {Seg{"CW", {0, 2}, {0, 2}, Point2{0, 0}}}}, -2, 2},
        {"ccw quarter through pi",
         Path{{0, 2}, {-2, 0}, {Seg{"CCW", {0, 2}, {-2, 0}, Point2{0, 0}}}}, -2, 0},
        {"cw quarter misses both",
         Path{{-1, 1}, {1, 1}, {Seg{"CW", {-1, 1}, {1, 1}, Point2{0, 0}}}}, -1, 1},
        {"ccw major arc through 0 and pi",
         Path{{0, -3}, {0, -3},
              {Seg{"CCW", {0, -3}, {-2.1213203435596424, -2.1213203435596424}, Point2{0, 0}}}},
         -3, 3},
    };
    for (const Case& c : cases) {
        const auto e = c.path.x_extent();
        EXPECT_NEAR(e.first, c.lo, TOL) << c.name;
        EXPECT_NEAR(e.second, c.hi, TOL) << c.name;
    }
}
