/*
 * Checks how a cut angle becomes a slope and how the two slopes of an end place the cut plane at a
 * point (y, z) of the cross-section. The tests build on each other: the slope alone, then x at
 * chosen points of either end, then the rule that the outermost corner stays on 0 or L for steep
 * and clamped angles alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kelvio/geometry/cut_geometry.hpp"

using namespace kelvio;

// The wanted value is the cotangent of the angle, limited to -100..100. At 0.5 degrees the
// cotangent is about 114.6, so 100 comes back. Angles outside 0..180 end at the nearer limit: -30
// at 100, 200 at -100.
TEST(CutGeometry, CutSlope) {
    struct Case {
        double angle, want, tol;
    };
    const Case cases[] = {
        {90, 0, 0},          {45, 1, 1e-12},      {135, -1, 1e-12},
        {60, 1 / std::sqrt(3.0), 1e-12},           {0, 100, 0},
        {0.5, 100, 0},       {180, -100, 0},      {179.5, -100, 0},
        {-30, 100, 0},       {200, -100, 0},      {30, std::sqrt(3.0), 1e-12},
    };
    for (const Case& c : cases) {
        const double got = cut_slope(c.angle);
        if (c.tol == 0) {
            EXPECT_EQ(got, c.want) << c.angle;
        } else {
            EXPECT_NEAR(got, c.want, c.tol) << c.angle;
        }
    }
    // EXPECT_EQ takes -0.0 and 0.0 as equal, so a negative zero needs its own check.
    EXPECT_FALSE(std::signbit(cut_slope(90)));
}

TEST(CutGeometry, EndPlaneX) {
    constexpr double L = 1000, W = 50, H = 70;
    struct Case {
        const char* name;
        CutAngles angles;  // LH, RH, LV, RV
        int end;
        double y, z, want;
    };
    // LV45 has slope 1 and stays at 0 along y = W, so y = 0 gives 50; LV135 stays at 0 along y = 0
    // instead. The two offsets of an end add up: 50 + 70 = 120. The clamped slope gives 50 * 100 =
    // 5000, which may lie past L.
    const Case cases[] = {
        {"square left", {90, 90, 90, 90}, 0, 17, 33, 0},
        {"square right", {90, 90, 90, 90}, 1, 17, 33, L},
        {"LV45 rear", {90, 90, 45, 90}, 0, W, 10, 0},
        {"LV45 front", {90, 90, 45, 90}, 0, 0, 10, 50},
        {"LV45 middle", {90, 90, 45, 90}, 0, 25, 10, 25},
        {"LV135 front", {90, 90, 135, 90}, 0, 0, 10, 0},
        {"LV135 rear", {90, 90, 135, 90}, 0, W, 10, 50},
        {"LH45 bottom", {45, 90, 90, 90}, 0, 20, 0, 0},
        {"LH45 top", {45, 90, 90, 90}, 0, 20, H, 70},
        {"RV45 rear", {90, 90, 90, 45}, 1, W, 0, 1000},
        {"RV45 front", {90, 90, 90, 45}, 1, 0, 0, 950},
        {"RH135 top", {90, 135, 90, 90}, 1, 10, H, 1000},
        {"RH135 bottom", {90, 135, 90, 90}, 1, 10, 0, 930},
        {"LV45+LH45 front top", {45, 90, 45, 90}, 0, 0, H, 120},
        {"LV0 clamped", {90, 90, 0, 90}, 0, 0, 0, 5000},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(end_plane_x(c.end, c.y, c.z, L, W, H, c.angles), c.want, 1e-9) << c.name;
    }
}

// Whichever way the mitre or tilt runs, the part never reaches beyond 0 and L.
TEST(CutGeometry, OutermostCornerStaysAtTheEnds) {
    constexpr double L = 800, W = 40, H = 60;
    const double angles[] = {0, 10, 45, 89.9, 90, 91, 135, 170, 180};
    for (double plan : angles) {
        for (double tilt : angles) {
            const CutAngles a{tilt, tilt, plan, plan};
            double left_min = 1e18, right_max = -1e18;
            for (double y : {0.0, W}) {
                for (double z : {0.0, H}) {
                    left_min = std::min(left_min, end_plane_x(0, y, z, L, W, H, a));
                    right_max = std::max(right_max, end_plane_x(1, y, z, L, W, H, a));
                }
            }
            EXPECT_NEAR(left_min, 0.0, 1e-9) << plan << "/" << tilt;
            EXPECT_NEAR(right_max, L, 1e-9) << plan << "/" << tilt;
        }
    }
}
