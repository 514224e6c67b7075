/*
 * Tests how a face number and the plane settings of a work become a work plane, and which tools
 * may work at its angle. The first tests drive plane_for_face through Keys, a plain map of
 * settings; later ones build bar, cut and work records and go through work_plane, where the
 * settings are expressions. The resulting plane then supplies work centres and an outline along
 * the cut. Signs change on the way: machine angle A corresponds to the frame angle theta = -A.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/geometry/workplane.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"

using namespace kelvio;

namespace {

constexpr double W = 50.0;
constexpr double H = 70.0;
constexpr double TOL = 1e-9;
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Plane keys of a face-7 work; a missing key reads as 0, a NaN entry as an
// unreadable value.
struct Keys {
    // asked keeps the keys in the order they were read. The lambda from fn() captures this, so the
    // Keys object has to stay alive and in place while the function is in use.
    std::map<std::string, double> values;
    std::vector<std::string> asked;
    PlaneValueFn fn() {
        return [this](std::string_view key) -> double {
            asked.emplace_back(key);
            auto it = values.find(std::string(key));
            if (it == values.end()) {
                return 0.0;
            }
            // The throw imitates an expression that cannot be evaluated; plane_for_face has to
            // turn it into InvalidValue. An infinite entry is returned as an ordinary value, so
            // the plane code must refuse it by itself.
            if (std::isnan(it->second)) {
                throw ExprError("'x/0' hesaplanamadı: sıfıra bölme");
            }
            return it->second;
        };
    }
};

void expect_point(Point3 got, Point3 want, const std::string& what, double tol = TOL) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// Returns the message of the failure, or an empty string if the plane was built. Only InvalidValue
// is caught, so an ExprError that slipped through would fail the calling test.
std::string plane_failure(int face, std::map<std::string, double> values, bool explicit_origin,
                          bool redefine = false) {
    Keys k{std::move(values), {}};
    try {
        plane_for_face(face, k.fn(), explicit_origin, W, H, redefine);
    } catch (const InvalidValue& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(Workplane, MachineAngleAndRotate) {
    // The machine angle is -theta brought into 0..360, with 360 itself excluded: -450 gives 450 -
    // 360 = 90, and 90 gives -90 + 360 = 270.
    const struct {
        double theta, a;
    } cases[] = {{0, 0}, {-90, 90}, {-270, 270}, {90, 270}, {-450, 90}, {-360, 0}, {360, 0},
                 {-0.5, 0.5}, {-45, 45}};
    for (const auto& c : cases) {
        const double a = machine_angle(c.theta);
        EXPECT_EQ(a, c.a) << c.theta;
        // Plainly negating a theta of 0 would give -0.0, which the comparison above cannot tell
        // from 0.
        EXPECT_FALSE(std::signbit(a)) << c.theta;
    }
    const Point2 q = rotate(1, 0, 90);
    EXPECT_NEAR(q.x, 0, 1e-15);
    EXPECT_NE(q.x, 0.0);  // no exact values at multiples of 90 degrees
    EXPECT_EQ(q.y, 1.0);
    EXPECT_EQ(rotate(3, 4, 0), (Point2{3, 4}));
    const Point2 r = rotate(1, 2, 180);
    EXPECT_NEAR(r.x, -1, 1e-15);
    EXPECT_NEAR(r.y, -2, 1e-15);
    EXPECT_EQ(CARDINAL_SIDES.at(90), 2);
    EXPECT_EQ(cardinal_side(270.0), 3);
    // No cardinal face stands at 45 degrees, so the result is empty.
    EXPECT_FALSE(cardinal_side(45.0));
    EXPECT_EQ(EXPLICIT_ORIGIN, "WKelvioSideOrigin");
}

TEST(Workplane, CardinalPlanes) {
    // datum is the level of the face along the frame's normal, and origin() is the global point at
    // that level. For face 6 the frame starts at z = 70 and its normal points down, so a datum of
    // 70 brings origin() to z = 0.
    const struct {
        int face;
        double theta, datum;
        Point3 origin;
    } cases[] = {
        {1, 0, 0, {0, 0, H}},
        {2, -90, 0, {0, 0, H}},
        {6, -180, H, {0, 0, 0}},
        {3, -270, W, {0, W, H}},
    };
    for (const auto& c : cases) {
        Keys k;
        // The explicit flag is passed as true, yet is_explicit must stay false: a cardinal face
        // takes its plane from the face number and the profile size alone.
        const WorkPlane p = plane_for_face(c.face, k.fn(), true, W, H);
        EXPECT_TRUE(k.asked.empty()) << "cardinal faces read no plane keys";
        EXPECT_EQ(p.frame.theta, c.theta);
        EXPECT_NEAR(p.datum, c.datum, TOL) << c.face;
        EXPECT_EQ(p.twist, 0.0);
        EXPECT_FALSE(p.is_explicit);
        expect_point(p.origin(), c.origin, "face " + std::to_string(c.face));
    }
}

TEST(Workplane, FreeAnglePlanes) {
    // Empty plane keys: A = 0 on the front-top corner, the top face's plane.
    Keys empty;
    const WorkPlane flat = plane_for_face(7, empty.fn(), false, W, H);
    // The order is part of the check, and the keys are read even though no explicit origin is set.
    EXPECT_EQ(empty.asked, (std::vector<std::string>{"WPTransX", "WPTransY", "WPTransZ",
                                                     "WPAngleX", "WPAngleZ", "WPAngleZ2"}));
    EXPECT_EQ(flat.frame.theta, 0.0);
    EXPECT_EQ(flat.frame.origin, (Point3{0, 0, H}));
    EXPECT_EQ(flat.datum, 0.0);
    EXPECT_FALSE(flat.is_explicit);

    // Supporting corner plus the translation.
    Keys moved{{{"WPTransX", 5}, {"WPTransY", 1}, {"WPTransZ", 2}, {"WPAngleX", 135}}, {}};
    // A = 135 rests on the bottom front edge at (0, 0), so the origin equals the translation.
    const WorkPlane corner = plane_for_face(7, moved.fn(), false, W, H);
    EXPECT_EQ(corner.frame.theta, -135.0);
    EXPECT_EQ(corner.frame.origin, (Point3{5, 1, 2}));
    // A tolerance of 0 demands the very value that face_z gives for an identical frame.
    EXPECT_NEAR(corner.datum, Frame::for_free_side(-135, W, H, {5, 1, 2}).face_z(W, H), 0);

    // Explicit origin: the origin point lies on the plane.
    Keys exp{{{"WPTransX", 100}, {"WPTransY", 10}, {"WPTransZ", 20}, {"WPAngleX", 30},
              {"WPAngleZ", 10}},
             {}};
    // With an explicit origin the translation is the whole origin and no supporting corner is
    // added; otherwise z would be 70 + 20 = 90 here.
    const WorkPlane e = plane_for_face(7, exp.fn(), true, W, H);
    EXPECT_EQ(e.frame.theta, -30.0);
    EXPECT_EQ(e.frame.origin, (Point3{100, 10, 20}));
    EXPECT_EQ(e.datum, 0.0);
    EXPECT_EQ(e.twist, 10.0);
    EXPECT_TRUE(e.is_explicit);
    expect_point(e.origin(), {100, 10, 20}, "explicit origin");

    // A twist without an explicit origin opens only for the plane dialog, untwisted.
    Keys twisted{{{"WPAngleZ", 10}, {"WPAngleX", 45}}, {}};
    // The last argument, redefine, replaces the refusal by a plane with twist 0 and keeps the
    // tilt. Without it the same keys fail.
    const WorkPlane r = plane_for_face(7, twisted.fn(), false, W, H, true);
    EXPECT_EQ(r.twist, 0.0);
    EXPECT_EQ(r.frame.theta, -45.0);
    Keys z2{{{"WPAngleZ2", 5}}, {}};
    EXPECT_EQ(plane_for_face(7, z2.fn(), true, W, H, true).twist, 0.0);

    // Both ends of -360..360 are still allowed, and theta stays -A without being reduced to 0.
    for (double a : {360.0, -360.0}) {
        Keys k{{{"WPAngleX", a}, {"WPAngleZ", -360}}, {}};
        EXPECT_EQ(plane_for_face(7, k.fn(), true, W, H).frame.theta, -a);
    }
}

TEST(Workplane, PlaneFailures) {
    const std::string bad_value = "Ara açı düzleminin başlangıç ve açı değerlerini kontrol edin.";
    const std::string redefine = "Bu dosyadaki ara açı dönüşü için çalışma düzlemini yeniden tanımlayın.";
    const std::string range = "Ara açı düzleminde A veya C tanımlı aralığın dışında.";
    struct Case {
        const char* name;
        int face;
        std::map<std::string, double> values;
        bool explicit_origin, redefine;
        std::string want;
    };
    // redefine lifts only the refusal of a twist; unreadable, infinite and out-of-range values
    // fail with it as well. The range check goes with the explicit origin: A = 400 is refused
    // there but accepted on a supporting corner. A twist of 1e-10 counts as none, so it needs no
    // explicit origin.
    const Case cases[] = {
        {"face 4", 4, {}, false, false, "Yüz 4 desteklenmiyor."},
        {"face 5", 5, {}, false, false, "Yüz 5 desteklenmiyor."},
        {"face 0", 0, {}, false, false, "Yüz 0 desteklenmiyor."},
        {"face -2", -2, {}, false, false, "Yüz -2 desteklenmiyor."},
        {"unreadable", 7, {{"WPTransY", NaN}}, false, false, bad_value},
        {"unreadable redefine", 7, {{"WPAngleZ2", NaN}}, true, true, bad_value},
        {"infinite", 7, {{"WPAngleX", INF}}, true, false, bad_value},
        {"twist without origin", 7, {{"WPAngleZ", 10}}, false, false, redefine},
        {"second twist", 7, {{"WPAngleZ2", 0.5}}, true, false, redefine},
        {"A 400", 7, {{"WPAngleX", 400}}, true, false, range},
        {"A 400 redefine", 7, {{"WPAngleX", 400}}, true, true, range},
        {"A -360.5", 7, {{"WPAngleX", -360.5}}, true, false, range},
        {"C -361", 7, {{"WPAngleZ", -361}}, true, false, range},
        {"tiny twist", 7, {{"WPAngleZ", 1e-10}, {"WPAngleZ2", -1e-10}}, false, false, ""},
        {"A 400 supporting corner", 7, {{"WPAngleX", 400}}, false, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plane_failure(c.face, c.values, c.explicit_origin, c.redefine), c.want) << c.name;
    }
}

TEST(Workplane, Centers) {
    Keys none;
    const WorkPlane top = plane_for_face(1, none.fn(), false, W, H);
    // Mirroring maps x to 1000 - 100 = 900 and keeps y. The flag marks the mirrored centre, which
    // comes second.
    EXPECT_EQ(top.centers_at(100, 20, true, 1000),
              (std::vector<WorkCenter>{{100, 20, false}, {900, 20, true}}));
    EXPECT_EQ(top.centers_at(100, 20, false, 1000), (std::vector<WorkCenter>{{100, 20, false}}));

    // An explicit plane mirrors the profile X about the middle of the cut.
    Keys exp{{{"WPTransX", 100}, {"WPAngleX", 30}}, {}};
    const WorkPlane e = plane_for_face(7, exp.fn(), true, W, H);
    // u counts from the plane origin at x = 100, so u = 50 stands at x = 150. Its mirror image is
    // x = 1000 - 150 = 850, that is u = 750, or 1000 - 2 * 100 - 50.
    const auto ce = e.centers_at(50, 5, true, 1000);
    ASSERT_EQ(ce.size(), 2u);
    EXPECT_EQ(e.frame.to_global(ce[0].u, ce[0].v, 0).x, 150.0);
    EXPECT_EQ(e.frame.to_global(ce[1].u, ce[1].v, 0).x, 850.0);

    // A twisted plane turns the positions about the plane origin.
    Keys tw{{{"WPTransX", 100}, {"WPAngleZ", 10}}, {}};
    const WorkPlane t = plane_for_face(7, tw.fn(), true, W, H);
    const auto ct = t.centers_at(20, 0, true, 1000);
    // The position is turned first and mirrored afterwards, so the mirrored centre uses turned.x
    // and keeps the same v. Mirroring before the turn would give another v.
    const Point2 turned = rotate(20, 0, 10);
    EXPECT_EQ(ct[0], (WorkCenter{turned.x, turned.y, false}));
    EXPECT_EQ(ct[1], (WorkCenter{1000 - 200 - turned.x, turned.y, true}));
    EXPECT_NEAR(std::atan2(ct[0].v, ct[0].u), radians(10), 1e-12);
}

TEST(Workplane, Outline) {
    Keys none;
    const WorkPlane top = plane_for_face(1, none.fn(), false, W, H);
    // The corners run round the rectangle: low u and low v, high u, then high v, then back to low
    // u.
    const auto o = top.outline(1000, W, H);  // pad min(70 * 0.12, 25) = 8.4
    const Point3 want[] = {{-8.4, -8.4, H}, {1008.4, -8.4, H}, {1008.4, 58.4, H}, {-8.4, 58.4, H}};
    for (int i = 0; i < 4; ++i) {
        expect_point(o[static_cast<std::size_t>(i)], want[i], "top corner " + std::to_string(i));
    }
    // Front face: v runs up the face; the rectangle stands at Y = 0.
    const WorkPlane front = plane_for_face(2, none.fn(), false, W, H);
    const auto f = front.outline(1000, W, H);
    expect_point(f[0], {-8.4, 0, -8.4}, "front 0");
    expect_point(f[2], {1008.4, 0, H + 8.4}, "front 2");
    // The pad is capped at 25 mm; an explicit origin shifts u, not the cut span.
    Keys exp{{{"WPTransX", 100}, {"WPTransZ", 300}}, {}};
    const WorkPlane e = plane_for_face(7, exp.fn(), true, 300, 300);
    // Here 300 * 0.12 = 36 exceeds the cap. Although u starts at x = 100, the corners must still
    // land at -25 and 1025 in global x.
    const auto big = e.outline(1000, 300, 300);
    EXPECT_NEAR(big[0].x, -25.0, TOL);
    EXPECT_NEAR(big[1].x, 1025.0, TOL);
    EXPECT_NEAR(big[0].y, -25.0, TOL);
    EXPECT_NEAR(big[2].y, 325.0, TOL);
    for (const Point3& p : big) {
        EXPECT_NEAR(p.z, 300.0, TOL);
    }
}

// A tool with xside 1, 2, 3 or 6 has to meet the angle of that face, compared modulo 360: for face
// 2, -270 is the same as 90. The tolerance does not reach across the turn, so face 1 takes 1e-7
// but not 359.9999999. Equal limits between two faces replace the face's angle: with 45..45 a face
// 1 tool takes 45 and refuses 0. Limits of 90..90 do not open 90 to face 1, since that angle
// belongs to face 2.
TEST(Workplane, AngleAdmissible) {
    struct Case {
        int xside;
        double a_min, a_max, angle;
        bool want;
    };
    // For xside 7 the limits span an arc that may run through 0: 300..60 takes 330 and 30 but not
    // 90, and 300..400 ends at 400 - 360 = 40, so 30 fits and 50 does not. Limits from -90 to 0
    // are read as 0..90, so 45 fits and 350 does not. Equal limits leave a single angle: 10..10
    // takes 370, which is 10 after one turn.
    const Case cases[] = {
        // cardinal tools work only at their own face's angle
        {1, -360, 360, 0, true},       {1, -360, 360, 45, false},    {1, -360, 360, 90, false},
        {2, -360, 360, 90, true},      {6, -360, 360, 180, true},    {3, -360, 360, 270, true},
        {1, -360, 360, 360, true},     {1, -360, 360, -360, true},   {2, -360, 360, -270, true},
        {1, -360, 360, 1e-7, true},    {1, -360, 360, 359.9999999, false},
        {4, -360, 360, 0, false},      {0, -360, 360, 0, false},
        // free-angle tools
        {7, -360, 360, 0, true},       {7, -360, 360, 123.4, true},  {7, -360, 360, -77, true},
        {7, 300, 60, 330, true},       {7, 300, 60, 30, true},       {7, 300, 60, 90, false},
        {7, 300, 60, 300, true},       {7, 300, 60, 60, true},       {7, 300, 60, 61, false},
        {7, 300, 400, 30, true},       {7, 300, 400, 50, false},
        {7, -90, 0, 45, true},         {7, -90, 0, 0, true},         {7, -90, 0, 90, true},
        {7, -90, 0, 100, false},       {7, -90, 0, 350, false},
        {7, 0, 0, 0, true},            {7, 0, 0, 10, false},         {7, 10, 10, 370, true},
        // a mixed-sign range is mirrored: -30..60 is read as -60..30
        {7, -30, 60, 45, false},       {7, -30, 60, 330, true},      {7, -30, 60, 300, true},
        {7, -30, 60, 20, true},
        // a tool fixed at one intermediate angle
        {1, 45, 45, 45, true},         {1, 45, 45, 46, false},       {1, 45, 45, 0, false},
        {2, 45, 45, 405, true},        {4, 45, 45, 45, false},       {1, 90, 90, 90, false},
        {2, 90, 90, 90, true},
        // non-finite limits or angle
        {7, NaN, 360, 0, false},       {7, -360, INF, 0, false},     {7, -360, 360, NaN, false},
        {7, -360, 360, INF, false},    {1, -360, 360, -INF, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(angle_admissible(c.xside, c.a_min, c.a_max, c.angle), c.want)
            << "xside " << c.xside << " " << c.a_min << ".." << c.a_max << " at " << c.angle;
    }
}

// ---------------------------------------------------------------- records and tools

namespace {

// bar owns the whole tree, and work is a borrowed pointer into it that is valid as long as bar
// lives. Moving a OneWork hands over only the pointers, so work stays usable after make_work
// returns.
struct OneWork {
    std::unique_ptr<BarRec> bar;
    WorkRec* work = nullptr;
};

// Builds from the outside in, because the cut needs the bar's address and the work needs the
// cut's. The bar's width and height are text that has to agree with W and H, or expressions and
// the sizes passed by the tests would differ.
OneWork make_work(ValueMap work_values, double cut_length = 1000) {
    OneWork j;
    j.bar = std::make_unique<BarRec>(std::make_shared<Section>(
        "BAR", ValueMap{{"BWidth", "50"}, {"BHeight", "70"}, {"BLength", "6000"}}));
    auto cut = std::make_unique<CutRec>(
        std::make_shared<Section>("CUT", ValueMap{{"CLength", std::to_string(cut_length)}}),
        j.bar.get());
    cut->works.push_back(
        std::make_unique<WorkRec>(std::make_shared<Section>("WORK", std::move(work_values)), cut.get()));
    // Must be taken before cut is moved into the bar, which leaves cut null. The CutRec itself
    // does not move on the heap, so the parent pointer held by the work remains valid.
    j.work = cut->works.back().get();
    j.bar->cuts.push_back(std::move(cut));
    return j;
}

// The default limits of -360..360 put no bound on a face 7 tool, so a test names limits only where
// they matter.
Tool make_tool(int place, const char* type, int xside, double a_min = -360, double a_max = 360,
               bool active = true) {
    Tool t;
    t.place = place;
    t.type = type;
    t.xside = xside;
    t.a_min = a_min;
    t.a_max = a_max;
    t.active = active;
    return t;
}

}  // namespace

TEST(Workplane, WorkPlaneOfRecords) {
    const std::string bad_value = "Ara açı düzleminin başlangıç ve açı değerlerini kontrol edin.";
    struct Case {
        const char* name;
        ValueMap values;
        bool redefine;
        std::string failure;
        double theta;
        Point3 origin;
        double twist;
        bool is_explicit;
    };
    // Settings are expressions over the cut and the bar: x/2 is 1000 / 2 = 500, y is the width 50,
    // and Bar.BHeight-10 is 60. A work without WSide is treated as face 1. The origin marker
    // counts only as the exact text 1; with 1.0 the plane falls back to the supporting corner (0,
    // 0, H), where an explicit origin would be (0, 0, 0).
    const Case cases[] = {
        {"top", {{"WSide", "1"}}, false, "", 0, {0, 0, H}, 0, false},
        {"no side", {}, false, "", 0, {0, 0, H}, 0, false},
        {"front", {{"WSide", "2"}}, false, "", -90, {0, 0, H}, 0, false},
        {"free, empty keys", {{"WSide", "7"}}, false, "", 0, {0, 0, H}, 0, false},
        {"free, explicit, variables",
         {{"WSide", "7"}, {"WKelvioSideOrigin", "1"}, {"WPTransX", "x/2"}, {"WPTransY", "y"},
          {"WPTransZ", "Bar.BHeight-10"}, {"WPAngleX", "30+15"}, {"WPAngleZ", "-5"}},
         false, "", -45, {500, 50, 60}, -5, true},
        {"free, supporting corner", {{"WSide", "7"}, {"WPAngleX", "135"}, {"WPTransX", "3"}},
         false, "", -135, {3, 0, 0}, 0, false},
        {"explicit needs exactly 1",
         {{"WSide", "7"}, {"WKelvioSideOrigin", "1.0"}, {"WPAngleX", "90"}}, false, "", -90,
         {0, 0, H}, 0, false},
        {"face 4", {{"WSide", "4"}}, false, "Yüz 4 desteklenmiyor.", 0, {}, 0, false},
        {"face 5 redefine", {{"WSide", "5"}}, true, "Yüz 5 desteklenmiyor.", 0, {}, 0, false},
        {"division by zero", {{"WSide", "7"}, {"WPAngleX", "1/0"}}, false, bad_value, 0, {}, 0, false},
        {"unknown name", {{"WSide", "7"}, {"WPTransZ", "Bar.Nope"}}, false, bad_value, 0, {}, 0, false},
        {"square root of a negative", {{"WSide", "7"}, {"WPTransX", "sqrt(-1)"}}, false, bad_value,
         0, {}, 0, false},
        {"twist without origin", {{"WSide", "7"}, {"WPAngleZ", "10"}}, false,
         "Bu dosyadaki ara açı dönüşü için çalışma düzlemini yeniden tanımlayın.", 0, {}, 0, false},
        {"twist without origin, redefine", {{"WSide", "7"}, {"WPAngleZ", "10"}}, true, "", 0,
         {0, 0, H}, 0, false},
        {"explicit A 400", {{"WSide", "7"}, {"WKelvioSideOrigin", "1"}, {"WPAngleX", "400"}}, false,
         "Ara açı düzleminde A veya C tanımlı aralığın dışında.", 0, {}, 0, false},
    };
    for (const Case& c : cases) {
        OneWork j = make_work(c.values);
        try {
            const WorkPlane p = work_plane(*j.work, W, H, c.redefine);
            // Reached only when nothing was thrown, so a case that wants a message fails here. A
            // case that wants none fails in the handler if an InvalidValue arrives.
            EXPECT_EQ(c.failure, "") << c.name;
            EXPECT_EQ(p.frame.theta, c.theta) << c.name;
            expect_point(p.frame.origin, c.origin, c.name);
            EXPECT_EQ(p.twist, c.twist) << c.name;
            EXPECT_EQ(p.is_explicit, c.is_explicit) << c.name;
        } catch (const InvalidValue& e) {
            EXPECT_EQ(e.what(), c.failure) << c.name;
        }
        // Runs after success and failure alike: an unusable plane key is reported by the exception
        // alone and is not noted on the work as well.
        EXPECT_TRUE(j.work->errors.empty()) << c.name << ": plane keys leave no work errors";
    }
}

TEST(Workplane, CentersOfRecords) {
    // y/2 is half the bar width, 25, and mirroring turns x = 100 into 1000 - 100 = 900.
    OneWork top = make_work({{"WSide", "1"}, {"WX1", "100"}, {"WY1", "y/2"}, {"WXMirror", "1"}});
    const WorkPlane tp = work_plane(*top.work, W, H);
    EXPECT_EQ(tp.centers(*top.work, 1000),
              (std::vector<WorkCenter>{{100, 25, false}, {900, 25, true}}));

    OneWork bad = make_work({{"WSide", "1"}, {"WX1", "100"}, {"WXMirror", "1/0"}});
    // An unreadable mirror flag counts as no mirroring, so one centre remains. Unlike a bad plane
    // key it does not throw but leaves one entry in the work's errors.
    EXPECT_EQ(work_plane(*bad.work, W, H).centers(*bad.work, 1000).size(), 1u);
    EXPECT_EQ(bad.work->errors.size(), 1u);

    OneWork tw = make_work({{"WSide", "7"}, {"WKelvioSideOrigin", "1"}, {"WPTransX", "100"},
                            {"WPAngleZ", "10"}, {"WX1", "20"}, {"WXMirror", "1"}});
    const WorkPlane p = work_plane(*tw.work, W, H);
    // The same numbers as the twisted plane in the Centers test, now read from a record, so both
    // routes must agree exactly.
    const Point2 turned = rotate(20, 0, 10);
    EXPECT_EQ(p.centers(*tw.work, 1000),
              (std::vector<WorkCenter>{{turned.x, turned.y, false},
                                       {1000 - 200 - turned.x, turned.y, true}}));
}

TEST(Workplane, ToolsAtAngle) {
    // A default Tool takes 0 but not 45, so a tool without settings is not offered on a tilted
    // plane.
    EXPECT_TRUE(tool_at_angle(Tool{}, 0));
    EXPECT_FALSE(tool_at_angle(Tool{}, 45));
    EXPECT_TRUE(tool_at_angle(make_tool(1, "MILL", 7, 300, 60), 330));
    EXPECT_FALSE(tool_at_angle(make_tool(1, "MILL", 7, 300, 60), 90));

    MachineSetup setup;
    // The tools at places 0, 31 and 3 and the saw have xside 7 and full limits, so the angle
    // cannot be what drops them. That leaves the place number, the type and the active flag as the
    // reasons.
    setup.tools = {
        make_tool(0, "MILL", 7),          make_tool(31, "MILL", 7),
        make_tool(5, "SAW", 7),           make_tool(3, "MILL", 7, -360, 360, false),
        make_tool(4, "DRILL", 1),         make_tool(5, "MILL", 7),
        make_tool(30, "MILL", 7, 0, 90),  make_tool(6, "MILL", 2),
    };
    // Results keep the order of the setup and are not sorted by place: at 90 they are 5, 30, 6.
    // Place 30 is limited to 0..90 and still counts at 90. Place 5 comes after 4, so it is the
    // mill; the saw with the same place stands earlier in the setup and is left out.
    const struct {
        double angle;
        std::vector<int> places;
    } cases[] = {{0, {4, 5, 30}}, {90, {5, 30, 6}}, {45, {5, 30}}, {200, {5}}};
    for (const auto& c : cases) {
        std::vector<int> places;
        for (const Tool& t : angle_tools(&setup, c.angle)) {
            places.push_back(t.place);
        }
        EXPECT_EQ(places, c.places) << c.angle;
    }
    // A null setup is allowed and gives an empty list.
    EXPECT_TRUE(angle_tools(nullptr, 0).empty());
}
