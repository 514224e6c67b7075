// The tool browser without a display: schematic, number format and the
// window's layout rules.
#include <gtest/gtest.h>

#include <cmath>

#include "app/shell/theme.hpp"
#include "app/tools/toolbrowser.hpp"
#include "app/tools/tooldlg.hpp"
#include "kelvio/machine/tooldb.hpp"

using namespace kelvio;
using namespace kelvio::app;

namespace {

// Builds a ToolBlock from a ":TOOL" head line and one "key = value" line per pair, in the order
// given, so a test states just the fields its drawing depends on.
ToolBlock block(std::vector<std::pair<std::string, std::string>> kv) {
    std::vector<std::string> lines{":TOOL"};
    for (auto& [k, v] : kv) lines.push_back(k + " = " + v);
    return ToolBlock(lines);
}

// The values sit on both sides of the switch to exponents: 0.0001 and 999999 stay plain, while
// 0.00001 and 2500000 become "1e-05" and "2.5e+06". Rounding to six digits turns 1234.5678 into
// 1234.57.
TEST(ToolBrowserFormat, GeneralFormWithSixDigits) {
    const std::pair<double, const char*> cases[] = {
        {60.0, "60"},     {1234.5678, "1234.57"}, {0.00001, "1e-05"}, {2500000, "2.5e+06"},
        {0.0001, "0.0001"}, {-3.5, "-3.5"},        {999999, "999999"}, {0.5, "0.5"},
    };
    for (auto [v, s] : cases) EXPECT_EQ(_g(v), s) << v;
}

TEST(ToolBrowserSchematic, NoToolShowsTheGridAndCaptionOnly) {
    const tk::DrawList dl = draw_schematic(nullptr, 40);  // narrower than 100 counts as 100
    EXPECT_EQ(dl.tagged("grid").size(), 7u + 7u);         // x 0..96, y 0..96 every 16 px
    ASSERT_EQ(dl.tagged("caption").size(), 1u);
    EXPECT_EQ(dl.tagged("caption")[0]->option("-text"), "TAKIM ŞEMASI");
    // 14 grid lines and one caption make 15, so any further item drawn without a tool fails here.
    EXPECT_EQ(dl.size(), 15u);
}

TEST(ToolBrowserSchematic, SawIsAToothedDisc) {
    const ToolBlock saw = block({{"TType", "saw"}, {"TDiameter", "400"}});
    const tk::DrawList dl = draw_schematic(&saw, 240);
    ASSERT_EQ(dl.tagged("saw").size(), 1u);
    const auto& c = dl.tagged("saw")[0]->coords;
    ASSERT_EQ(c.size(), 160u);
    // The 160 coordinates are 80 points around (120, 60), the middle of the 240 px width. Points
    // with i % 4 of 0 or 1 lie on radius 33, the other two on 29, which makes 20 teeth of four
    // points.
    for (std::size_t i = 0; i < 80; ++i) {
        const double r = std::hypot(c[2 * i] - 120, c[2 * i + 1] - 60);
        EXPECT_NEAR(r, (i % 4 < 2) ? 33 : 29, 1e-9) << i;
    }
    ASSERT_EQ(dl.tagged("hub").size(), 1u);
    EXPECT_EQ(dl.tagged("hub")[0]->coords, (std::vector<double>{113, 53, 127, 67}));
    EXPECT_EQ(dl.tagged("hub")[0]->option("-fill"), theme::tool_db::CANVAS);  // the schematic's ground: a hole in the saw
    EXPECT_TRUE(dl.tagged("body").empty());
    EXPECT_EQ(dl.tagged("diameter")[0]->option("-text"), "Ø 400 mm");
}

TEST(ToolBrowserSchematic, MillShowsItsCuttingPart) {
    struct Case {
        const char* cutting;
        const char* total;
        double fraction;
        std::size_t flutes;
    };
    // w = 200: body 28..166 (138 px).
    const Case cases[] = {
        {"20", "60", 1.0 / 3, 5},  // up to 74: x = 33, 42, ..., 69
        {"80", "60", 1.0, 15},     // longer than the total: all of it
        {"-5", "60", 0.0, 0},      // nothing cuts
        {"0.5", "0", 0.5, 8},      // the divisor is at least 1
    };
    // The cutting part ends at x = 28 + 138 * fraction, and flutes start at x = 33 and follow
    // every 9 px up to that end. For 20 of 60 the end is 74, giving 5 flutes. For the full body it
    // is 166, so the last is at 159 and there are 15. At half it is 97, so the eighth at 96 still
    // fits.
    for (const Case& c : cases) {
        const ToolBlock mill = block({{"TType", "MILL"}, {"TLengthCutting", c.cutting}, {"TLengthTotal", c.total},
                                      {"TDiameter", "8"}});
        const tk::DrawList dl = draw_schematic(&mill, 200);
        ASSERT_EQ(dl.tagged("body").size(), 1u);
        const auto& body = dl.tagged("body")[0]->coords;
        EXPECT_NEAR(body[0], 28, 1e-9);
        EXPECT_NEAR(body[2], 166, 1e-9);
        EXPECT_EQ(body[1], 54);
        EXPECT_EQ(body[3], 74);
        const auto cutting = dl.tagged("cutting");
        // A negative cutting length draws no item at all, not one of zero width, so the
        // coordinates may be read only in the other branch.
        if (c.fraction == 0) {
            EXPECT_TRUE(cutting.empty());
        } else {
            ASSERT_EQ(cutting.size(), 1u);
            EXPECT_NEAR(cutting[0]->coords[2], 28 + 138 * c.fraction, 1e-9) << c.cutting;
        }
        const auto flutes = dl.tagged("flute");
        EXPECT_EQ(flutes.size(), c.flutes) << c.cutting;
        if (!flutes.empty()) {
            const std::vector<double> first{33, 55, 28, 73};  // clamped to x1
            for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(flutes[0]->coords[i], first[i], 1e-9);
            EXPECT_EQ(flutes[0]->option("-width"), "2.0");
        }
        ASSERT_EQ(dl.tagged("dimension").size(), 1u);
        EXPECT_EQ(dl.tagged("dimension")[0]->option("-arrow"), "both");
        EXPECT_EQ(dl.tagged("diameter")[0]->option("-text"), "Ø 8 mm");
    }
}

TEST(ToolBrowserLayout, WindowGeometryAndThresholds) {
    struct Case {
        int sw, sh;
        WindowGeometry g;
    };
    const Case cases[] = {
        {1920, 1080, {1380, 760, 270, 130, 880, 520}},
        {1280, 720, {1210, 610, 35, 25, 880, 520}},
        {800, 600, {730, 490, 35, 25, 730, 490}},
    };
    // Width is the screen less 70 up to 1380, height the screen less 110 up to 760. The window is
    // centred across and sits 30 px above the middle: (1080 - 760) / 2 - 30 = 130. The minimum
    // size shrinks with the window, as 800x600 shows.
    for (const Case& c : cases) {
        const WindowGeometry g = database_geometry(c.sw, c.sh);
        EXPECT_EQ(std::tie(g.width, g.height, g.x, g.y, g.min_width, g.min_height),
                  std::tie(c.g.width, c.g.height, c.g.x, c.g.y, c.g.min_width, c.g.min_height))
            << c.sw << "x" << c.sh;
    }
    EXPECT_TRUE(actions_on_second_line(1079));
    EXPECT_FALSE(actions_on_second_line(1080));
    // The panel needs both a width of at least 1120 and a height of at least the third argument;
    // each failing case misses just one of them by a single pixel.
    EXPECT_FALSE(panel_visible(1119, 900, 500));
    EXPECT_TRUE(panel_visible(1120, 500, 500));
    EXPECT_FALSE(panel_visible(1400, 499, 500));
    // The header text gets the width less 340 but at least 180, the note the width less 32 but at
    // least 200. So 400 gives 180 instead of 60, and 100 gives 200 instead of 68.
    EXPECT_EQ(header_wrap(400), 180);
    EXPECT_EQ(header_wrap(1000), 660);
    EXPECT_EQ(note_wrap(100), 200);
    EXPECT_EQ(note_wrap(1000), 968);
}

}  // namespace
