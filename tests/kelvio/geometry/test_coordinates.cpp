/*
 * Checks the conversion between a y stored from the front and one shown from the rear, both as
 * numbers and as expression text. store_work_y_input wraps what the operator types, and
 * work_y_input takes the wrapping off again or rewrites other stored forms. The last test joins
 * the two ways: it evaluates the stored text with y set to the face width and expects
 * work_y_from_rear to return the typed distance. Sides 1 and 6 are converted with opposite signs,
 * while the other sides tested keep their value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "kelvio/geometry/coordinates.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/job/model.hpp"

using namespace kelvio;

TEST(Coordinates, RearOriginAndMachineY) {
    EXPECT_EQ(rear_origin(50), (Point3{0, 50, 0}));
    struct Case {
        double front_y, width, offset, want;
    };
    // The result is width - front_y - offset, so 50 - 10 - 2.5 gives 37.5. A point beyond the
    // width stays negative and is not clamped, but rounding noise is: 0.3 - (0.1 + 0.2) is about
    // -5.6e-17 and must come out as 0.
    const Case cases[] = {
        {10, 50, 0, 40},     {50, 50, 0, 0},     {10, 50, 2.5, 37.5},
        {0, 50, 0, 50},      {60, 50, 0, -10},   {50.0000000001, 50, 0, 0},
        {0.1 + 0.2, 0.3, 0, 0},
    };
    for (const Case& c : cases) {
        const double got = machine_y(c.front_y, c.width, c.offset);
        EXPECT_EQ(got, c.want) << c.front_y << " " << c.width << " " << c.offset;
        // -0.0 == 0.0 holds, so the comparison above cannot see a negative zero; the sign bit can.
        if (c.want == 0) {
            EXPECT_FALSE(std::signbit(got)) << "tiny results become a plain 0";
        }
    }
}

TEST(Coordinates, WorkYFromRear) {
    struct Case {
        int side;
        double width, local_y, want;
    };
    // Side 1 gives width - y, 50 - 38 = 12, and side 6 gives width + y, 50 + (-38) = 12.
    const Case cases[] = {
        {1, 50, 38, 12},  {1, 50, 50, 0},   {6, 50, -38, 12}, {6, 50, -50, 0},
        {6, 50, -50.0000000001, 0},         {2, 50, 7, 7},    {3, 50, -3, -3},
        {7, 50, 12.5, 12.5},                {4, 50, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(work_y_from_rear(c.side, c.width, c.local_y), c.want)
            << c.side << " " << c.local_y;
    }
}

TEST(Coordinates, StoreWorkYInput) {
    struct Case {
        int side;
        const char* typed;
        const char* stored;
    };
    // Blank input stays empty instead of becoming a wrapper around nothing. The inner brackets
    // hold the typed text together: without them "y-10" would be stored as y-y-10, which is -10
    // for any width.
    const Case cases[] = {
        {1, "", ""},
        {1, " \t ", ""},
        {1, " 12 ", "y-(0+(12))"},
        {1, "y/2", "y-(0+(y/2))"},
        {6, "12", "(0+(12))-y"},
        {6, "", ""},
        {2, " -(y/2) ", "-(y/2)"},
        {7, "5", "5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store_work_y_input(c.side, c.typed), c.stored) << c.side << " '" << c.typed << "'";
    }
}

TEST(Coordinates, WorkYInputReadsStoredAndShortForms) {
    struct Case {
        int side;
        const char* stored;
        const char* shown;
    };
    // A wrapper yields its inner text and a plain offset such as "y-10" a signed number. Whatever
    // fits no known form is mirrored as a whole, "20" to "y-(20)" on top and "-15" to "y+(-15)"
    // below. So "y-1e", with its incomplete number, and the unclosed "-(y-10" still show something
    // of equal meaning.
    const Case cases[] = {
        // top face
        {1, "y-(0+(12))", "12"},
        {1, "  y-(0+(12))  ", "12"},
        {1, "y-(0+((a)))", "(a)"},
        {1, "y/2", "y/2"},
        {1, " y / 2 ", "y/2"},
        {1, "20", "y-(20)"},
        {1, "Y-10", "+10"},
        {1, "y - 10", "+10"},
        {1, "y--5", "-5"},
        {1, "y - +2.5", "+2.5"},
        {1, "y-1.5e3", "+1.5e3"},
        {1, "y-.5", "+.5"},
        {1, "y-5.", "+5."},
        {1, "y-1e", "y-(y-1e)"},
        {1, "y-.", "y-(y-.)"},
        {1, "y-10+1", "y-(y-10+1)"},
        {1, "y-\xd9\xa1\xd9\xa2", "+\xd9\xa1\xd9\xa2"},  // Arabic-Indic digits
        {1, "y\xc2\xa0-\xe3\x80\x80" "3", "+3"},            // no-break and ideographic space
        {1, "", ""},
        // bottom face
        {6, "(0+(12))-y", "12"},
        {6, "(y/2)*-1", "y/2"},
        {6, "-y/2", "y/2"},
        {6, "-(y/2)", "y/2"},
        {6, " - ( y / 2 ) ", "y/2"},
        {6, "-15", "y+(-15)"},
        {6, "10 - y", "+10"},
        {6, "10-Y", "+10"},
        {6, "-10-y", "-10"},
        {6, "-(y - 10)", "+10"},
        {6, "-( Y-10 )", "+10"},
        {6, "-(y--10)", "-10"},
        {6, "-(y-10", "y+(-(y-10)"},
        {6, "y-10", "y+(y-10)"},
        {6, "", ""},
        // other faces keep their own local y
        {2, "-(y/2)", "-(y/2)"},
        {3, "y-(0+(12))", "y-(0+(12))"},
        {7, " 4 ", "4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(work_y_input(c.side, c.stored), c.shown) << c.side << " '" << c.stored << "'";
    }
}

// Whatever the operator types on a top or bottom work reads back unchanged.
TEST(Coordinates, RearReferencedRoundTrip) {
    // Several inputs look like a wrapper themselves or have stray brackets. Reading back may strip
    // one layer and no more, so "y-(0+(3))" must return whole and not as 3.
    const char* inputs[] = {
        "12",        " 12 ",     "y/2",         "-(y/2)",     "y-10",       "10-y",
        "-(y-10)",   "(y/2)*-1", "0",           "-0.5",       "x/2+3",      "))",
        "(",         "0+(5)",    "y-(0+(3))",   "(0+(3))-y",  "1\n+2",      "a)-y",
        "\xd9\xa3",  "Bar.BWidth - 5", "y-(0+(",   "))-y",       "",           "   ",
    };
    for (int side : {1, 6}) {
        for (const char* t : inputs) {
            const std::string stored = store_work_y_input(side, t);
            std::string want = t;
            want.erase(0, want.find_first_not_of(" "));
            // For blank input the string is already empty here; npos + 1 wraps round to 0, and
            // erase(0) on an empty string is allowed.
            want.erase(want.find_last_not_of(" ") + 1);
            if (want.find_first_not_of(" ") == std::string::npos) {
                want.clear();
            }
            EXPECT_EQ(work_y_input(side, stored), want) << side << " '" << t << "' -> " << stored;
        }
    }
}

// A typed rear distance, stored front-referenced and evaluated with the face
// width as y, shows as the same distance again.
TEST(Coordinates, StoredRearDistanceEvaluatesBack) {
    const struct {
        const char* typed;
        double rear;
    } cases[] = {{"12", 12}, {"0", 0}, {"50", 50}, {"y/2", 25}, {"-3.5", -3.5}, {"y-10", 40},
                 {"2*(3+4)", 14}};
    constexpr double W = 50;
    const Env env{{"y", W}};
    for (int side : {1, 6}) {
        for (const auto& c : cases) {
            // On side 1 "y-10" is stored as y-(0+(y-10)), which is 50 - 40 = 10, and 50 - 10 gives
            // the rear distance 40 again. On side 6 it evaluates to -10, and 50 + (-10) is 40 too.
            const double wy1 = evaluate(store_work_y_input(side, c.typed), env);
            EXPECT_NEAR(work_y_from_rear(side, W, wy1), c.rear, 1e-12) << side << " " << c.typed;
        }
    }
    // Through a work record of a 50 wide bar.
    auto bar = std::make_unique<BarRec>(
        std::make_shared<Section>("BAR", ValueMap{{"BWidth", "50"}, {"BHeight", "70"}}));
    // The cut gets a plain pointer to the bar, and the works one to the cut, so the parents are
    // declared first and destroyed last.
    auto cut = std::make_unique<CutRec>(std::make_shared<Section>("CUT"), bar.get());
    WorkRec top(std::make_shared<Section>("WORK", ValueMap{{"WSide", "1"}, {"WY1", "y-(0+(12))"}}),
                cut.get());
    WorkRec bottom(
        std::make_shared<Section>("WORK", ValueMap{{"WSide", "6"}, {"WY1", "(0+(12))-y"}}),
        cut.get());
    // Here y comes from the bar: 50 - 12 = 38. The height of 70 differs on purpose, as taking it
    // for y would give 58.
    EXPECT_EQ(top.num("WY1"), 38);
    EXPECT_EQ(bottom.num("WY1"), -38);
    EXPECT_EQ(work_y_from_rear(1, 50, top.num("WY1")), 12);
    EXPECT_EQ(work_y_from_rear(6, 50, bottom.num("WY1")), 12);
    EXPECT_EQ(work_y_input(1, top.s("WY1")), "12");
    EXPECT_EQ(work_y_input(6, bottom.s("WY1")), "12");
}
