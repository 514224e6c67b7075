#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kelvio/sections/surface.hpp"

using namespace kelvio;

namespace {

PointList rect(double y0, double z0, double y1, double z1) {
    return {{y0, z0}, {y1, z0}, {y1, z1}, {y0, z1}, {y0, z0}};
}

// Hollow tube 50 wide, 70 high, 3 mm walls.
ProfileSection tube() { return ProfileSection{{rect(0, 0, 50, 70), rect(3, 3, 47, 67)}, {}, 50, 70, ""}; }

// Top at Z 70 for Y below 25, at Z 60 beyond; the bottom is recessed by 4
// between Y 10 and 20.
ProfileSection stepped() {
    return ProfileSection{{{{0, 0}, {10, 0}, {10, 4}, {20, 4}, {20, 0}, {50, 0}, {50, 60}, {25, 60},
                            {25, 70}, {0, 70}, {0, 0}}},
                          {},
                          50,
                          70,
                          ""};
}

std::vector<std::pair<double, std::int64_t>> dm(const std::vector<DepthRow>& rows) {
    std::vector<std::pair<double, std::int64_t>> out;
    for (const DepthRow& r : rows) {
        EXPECT_EQ(r.F, 1);
        EXPECT_EQ(r.S, 0.0);
        EXPECT_EQ(r.B, 0);
        EXPECT_EQ(r.W, 0.0);
        out.emplace_back(r.D, r.M);
    }
    return out;
}

}  // namespace

TEST(Surface, TubeWalls) {
    const ProfileSection s = tube();
    using Iv = std::vector<WallInterval>;
    struct Case {
        int side;
        double y;
        Iv expected;
    } cases[] = {
        {1, 25, Iv{{0, 3}, {67, 70}}},
        {6, -25, Iv{{0, 3}, {67, 70}}},  // the bottom's local y runs toward the rear as -Y
        {2, -35, Iv{{0, 3}, {47, 50}}},
        {3, 35, Iv{{0, 3}, {47, 50}}},   // the rear's local y runs down
        {1, 3, Iv{{0, 3}, {67, 70}}},  // through the inner corners' line: probe is offset
        {1, 0, Iv{{0, 70}}},           // inside the side wall
        {1, 60, Iv{}},                 // beside the section
        {7, 25, Iv{}}, {4, 25, Iv{}}, {5, 25, Iv{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " " << c.y);
        EXPECT_EQ(wall_intervals(&s, c.side, c.y, 50, 70), c.expected);
    }
    EXPECT_TRUE(wall_intervals(nullptr, 1, 25, 50, 70).empty());
}

TEST(Surface, AutoDepthTable) {
    const std::vector<WallInterval> iv = wall_intervals(nullptr, 1, 0, 0, 0);
    EXPECT_TRUE(auto_depth_table(iv).empty());
    const ProfileSection s = tube();
    const std::vector<WallInterval> top = wall_intervals(&s, 1, 25, 50, 70);
    using R = std::vector<std::pair<double, std::int64_t>>;
    EXPECT_EQ(dm(auto_depth_table(top)), (R{{3, 1}, {67, 0}, {70, 1}}));
    EXPECT_EQ(dm(auto_depth_table(top, 10)), (R{{3, 1}}));
    EXPECT_EQ(dm(auto_depth_table(top, 68)), (R{{3, 1}, {67, 0}, {68, 1}}));
    EXPECT_EQ(dm(auto_depth_table(top, 2)), (R{{2, 1}}));
    // A limit of 0 is a limit: nothing to cut.
    EXPECT_TRUE(auto_depth_table(top, 0.0).empty());
    // Stops at a wall that starts at the limit.
    EXPECT_EQ(dm(auto_depth_table(top, 67)), (R{{3, 1}}));
}

TEST(Surface, HeightFollowsTheRealSurface) {
    const ProfileSection s = stepped();
    struct Case {
        int side;
        double y, hw;
        std::optional<double> expected;
    } cases[] = {
        {1, 10, 0, 0.0},  {1, 40, 0, -10.0}, {1, 24, 3, 0.0}, {1, 25, 0, 0.0},
        {1, 60, 0, std::nullopt}, {1, 40, 0.2, -10.0},
        {6, -15, 0, -4.0}, {6, -15, 8, 0.0},  {6, -30, 0, 0.0},
        {2, -5, 0, 0.0},   {3, 5, 0, -25.0},   {3, 5, 1, -25.0}, {3, 40, 0, 0.0},
        {7, 10, 0, std::nullopt}, {4, 10, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " " << c.y << " " << c.hw);
        const std::optional<double> h = surface_height(&s, c.side, c.y, 50, 70, c.hw);
        ASSERT_EQ(h.has_value(), c.expected.has_value());
        if (h) {
            EXPECT_DOUBLE_EQ(*h, *c.expected);
        }
    }
    EXPECT_FALSE(surface_height(nullptr, 1, 10, 50, 70).has_value());
    // Material above the bounding box still gives 0.
    const ProfileSection high{{rect(0, 0, 50, 80)}, {}, 50, 70, ""};
    EXPECT_EQ(surface_height(&high, 1, 25, 50, 70), 0.0);
}
