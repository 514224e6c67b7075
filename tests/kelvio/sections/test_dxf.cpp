/*
 * Checks the path from DXF text to a ProfileSection: decoding and pairing of lines, unit scaling,
 * flattening of entities into point lists, chaining of pieces into loops and open strokes, and the
 * nesting of the loops. Small drawings are built as text from code and value pairs, larger ones
 * come from the test data folder, and the inner steps are also called directly. Chaining and
 * nesting are compared with plain, slower versions of the same rules on random input. Other tests
 * make sure that the limits on points, entities and work refuse a drawing with a DxfError and that
 * damaged texts do not end in any other exception.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/sections/cad.hpp"
#include "kelvio/sections/dxf.hpp"

using namespace kelvio;

namespace {

std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(KELVIO_TEST_DATA) / "dxf" / name;
}

// A drawing text from (code, value) pairs inside an ENTITIES section.
std::string entities(const std::vector<std::pair<int, std::string>>& pairs,
                     const std::string& before = "") {
    // Whole sections such as HEADER or BLOCKS go in front, so units and blocks are already known
    // when the entities are read.
    std::string s = before + "0\nSECTION\n2\nENTITIES\n";
    for (const auto& [c, v] : pairs) s += std::to_string(c) + "\n" + v + "\n";
    return s + "0\nENDSEC\n0\nEOF\n";
}

// to_string writes six decimals, enough for the gaps of hundredths used below; finer coordinates
// would be rounded.
std::vector<std::pair<int, std::string>> line(double x0, double y0, double x1, double y1) {
    return {{0, "LINE"},
            {10, std::to_string(x0)},
            {20, std::to_string(y0)},
            {11, std::to_string(x1)},
            {21, std::to_string(y1)}};
}

// Puts the pair lists behind each other in argument order; the comma fold runs from left to right,
// so the entities keep their order in the drawing.
template <class... L>
std::vector<std::pair<int, std::string>> join(const L&... parts) {
    std::vector<std::pair<int, std::string>> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

ProfileSection section_of(const std::string& text, double rotate = 0, bool mirror = false) {
    return _section_from_bytes(text, "t.dxf", rotate, mirror);
}

// An empty result means the text was read. Only a DxfError is caught, so any other exception fails
// the calling test.
std::string dxf_error(const std::string& text) {
    try {
        section_of(text);
    } catch (const DxfError& e) {
        return e.what();
    }
    return "";
}

double seg_len(Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

TEST(DxfRead, FixtureShapes) {
    // A full circle has 46 segments starting at angle 0. The top at 90 degrees lies 11.5 steps on,
    // between two points, so the height is the diameter times cos(pi / 46) while the width is
    // exact. The inch drawing is 2 by 1 inches, hence 50.8 by 25.4.
    struct Case {
        const char* file;
        std::size_t loops, opens;
        double w, h;
        double tol;  // sampled circles fall short of their top
    } cases[] = {
        {"shuffled_rect.dxf", 1, 0, 40, 20, 1e-9},
        {"concentric.dxf", 3, 0, 20, 20 * std::cos(std::numbers::pi / 46), 1e-9},
        {"inch_rect.dxf", 1, 0, 50.8, 25.4, 1e-9},
        {"bulge_half.dxf", 1, 0, 10, 5 * std::cos(std::numbers::pi / 46), 1e-9},
        {"extrusion_circle.dxf", 1, 1, 41, 2 * std::cos(std::numbers::pi / 46), 1e-9},
        {"self_insert.dxf", 0, 1, 8, 0, 1e-9},
        {"nul_early.dxf", 0, 1, 0, 3, 1e-9},
        {"nul_late.dxf", 0, 1, 15, 3, 1e-9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ProfileSection s = read_dxf(fixture(c.file));
        EXPECT_EQ(s.loops.size(), c.loops);
        EXPECT_EQ(s.opens.size(), c.opens);
        EXPECT_NEAR(s.width, c.w, 1e-9);
        EXPECT_NEAR(s.height, c.h, c.tol);
        // The source is the bare file name without its folder.
        EXPECT_EQ(s.source, c.file);
    }
}

TEST(DxfRead, ShuffledLinesCloseOneLoop) {
    const ProfileSection s = read_dxf(fixture("shuffled_rect.dxf"));
    ASSERT_EQ(s.loops.size(), 1u);
    const PointList& l = s.loops[0];
    // Four corners and the repeated first one.
    EXPECT_EQ(l.size(), 5u);
    EXPECT_LE(seg_len(l.front(), l.back()), 1e-9);
    // The sign of the area depends on the direction in which the lines were chained, so only its
    // size, 40 * 20, is compared.
    EXPECT_DOUBLE_EQ(std::fabs(area(l)), 800.0);
    EXPECT_EQ(s.outer(), l);
}

TEST(DxfRead, NestingDepths) {
    const ProfileSection s = read_dxf(fixture("concentric.dxf"));
    // A depth is the number of loops around a loop. Depths 0 and 2 count as outer loops and depth
    // 1 as an inner one, so an island inside a hole is an outline again.
    EXPECT_EQ(s.loop_depths(), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(s.outer_loops().size(), 2u);
    EXPECT_EQ(s.outer_loops()[0], s.loops[0]);
    EXPECT_EQ(s.outer_loops()[1], s.loops[2]);
    ASSERT_EQ(s.inner().size(), 1u);
    EXPECT_EQ(s.inner()[0], s.loops[1]);
    EXPECT_GT(std::fabs(area(s.loops[0])), std::fabs(area(s.loops[1])));
    // A full circle: 46 segments.
    EXPECT_EQ(s.loops[0].size(), 47u);
    // A section without loops gives an empty outline rather than an error.
    EXPECT_TRUE(ProfileSection{}.outer().empty());
}

TEST(DxfRead, BulgeHalfCircle) {
    const ProfileSection s = read_dxf(fixture("bulge_half.dxf"));
    ASSERT_EQ(s.loops.size(), 1u);
    const PointList& l = s.loops[0];
    // start, 23 arc segments, one straight segment back to the start
    ASSERT_EQ(l.size(), 25u);
    // The comparison is exact: the closing point equals the first one to the last bit, not just
    // within the joining tolerance.
    EXPECT_EQ(l.front(), l.back());
    const double first = seg_len(l[0], l[1]);
    // Together with the first chord this compares 23 equal chords; the last one checked runs from
    // point 22 to point 23.
    for (std::size_t i = 1; i < 23; ++i) EXPECT_NEAR(seg_len(l[i], l[i + 1]), first, 1e-9);
    // The closing segment is the diameter of the half circle of radius 5.
    EXPECT_NEAR(seg_len(l[23], l[24]), 10.0, 1e-9);
}

TEST(DxfRead, NegativeExtrusionMirrorsX) {
    // Circle centre x 10 mirrored to -10: extent runs from -11 to 30.
    const ProfileSection s = read_dxf(fixture("extrusion_circle.dxf"));
    EXPECT_NEAR(s.width, 41.0, 1e-9);
    // The circle is the leftmost in the drawing, so at the rear (Y near width).
    double ymin = 1e9;
    // In a section the x member holds the profile's Y, measured from the right edge of the
    // drawing. The circle's right side at -9 gives 30 - (-9) = 39 as its smallest Y.
    for (const Point2& p : s.loops[0]) ymin = std::min(ymin, p.x);
    EXPECT_NEAR(ymin, 39.0, 1e-9);
}

// A block that inserts itself would never end. Each level adds one unit line beside the last, so
// the depth limit can be read from the number of points.
TEST(DxfRead, SelfInsertStopsAfterEightLevels) {
    const ProfileSection s = read_dxf(fixture("self_insert.dxf"));
    ASSERT_EQ(s.opens.size(), 1u);
    EXPECT_EQ(s.opens[0].size(), 9u);  // eight unit lines chained
}

TEST(DxfRead, Failures) {
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"binary.dxf", "İkili (binary) DXF desteklenmiyor - ASCII DXF olarak kaydedin"},
        {"text_only.dxf", "DXF içinde çizgi bulunamadı (LINE/ARC/POLYLINE...)"},
    };
    for (const Case& c : cases) {
        try {
            read_dxf(fixture(c.file));
            // Reached only when the drawing was read without an error.
            ADD_FAILURE() << c.file;
        } catch (const DxfError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_THROW(read_dxf(fixture("missing.dxf")), NotFound);
    // A DxfError is an invalid value.
    EXPECT_THROW(read_dxf(fixture("text_only.dxf")), InvalidValue);
}

TEST(DxfRead, DecodingByNulPosition) {
    // The lengths are given because a NUL would otherwise end the string early. With the NUL near
    // the start, the byte E9 is read as é and becomes two bytes in UTF-8, while the NUL itself
    // stays.
    EXPECT_EQ(_decode_dxf(std::string("a\0\xe9", 3)), std::string("a\0\xc3\xa9", 4));
    std::string late(250, 'x');
    late += '\0';
    late += "\xe9";
    // After 250 characters the NUL no longer changes the decoding: the text is taken as UTF-8,
    // where a lone E9 is incomplete and is dropped.
    EXPECT_EQ(_decode_dxf(late), std::string(250, 'x') + std::string(1, '\0'));
}

TEST(DxfRead, InchesRotationMirror) {
    const std::string rect = entities(
        join(line(0, 0, 40, 0), line(40, 0, 40, 20), line(40, 20, 0, 20), line(0, 20, 0, 0),
             line(45, 0, 45, 5)));  // a separate stroke at the right edge
    const ProfileSection plain = section_of(rect);
    EXPECT_DOUBLE_EQ(plain.width, 45);
    EXPECT_DOUBLE_EQ(plain.height, 20);
    // The drawing's right edge is the front face (Y 0).
    ASSERT_EQ(plain.opens.size(), 1u);
    // Section Y is the drawing's right edge minus X, so the stroke at X 45 lands at 45 - 45 = 0
    // and its end keeps the height 5.
    EXPECT_EQ(plain.opens[0].back(), (Point2{0, 5}));

    // A quarter turn swaps width and height.
    const ProfileSection turned = section_of(rect, 90);
    EXPECT_DOUBLE_EQ(turned.width, 20);
    EXPECT_DOUBLE_EQ(turned.height, 45);
    const ProfileSection mirrored = section_of(rect, 0, true);
    EXPECT_DOUBLE_EQ(mirrored.width, 45);
    EXPECT_EQ(mirrored.opens[0].back(), (Point2{45, 5}));  // now at the rear

    // Angles below 0 and above 360 are included, so turning while reading and turning a finished
    // section must treat them alike.
    for (double rot : {0.0, 90.0, 180.0, 270.0, -90.0, 450.0})
        for (bool mir : {false, true}) {
            SCOPED_TRACE(rot);
            const ProfileSection a = section_of(rect, rot, mir);
            // Turning the finished section must give the same loops as turning during reading,
            // point by point and with the same starting point.
            const ProfileSection b = transform_section(plain, rot, mir);
            EXPECT_NEAR(a.width, b.width, 1e-9);
            EXPECT_NEAR(a.height, b.height, 1e-9);
            ASSERT_EQ(a.loops.size(), 1u);
            ASSERT_EQ(b.loops.size(), 1u);
            ASSERT_EQ(a.loops[0].size(), b.loops[0].size());
            for (std::size_t i = 0; i < a.loops[0].size(); ++i) {
                EXPECT_NEAR(a.loops[0][i].x, b.loops[0][i].x, 1e-9);
                EXPECT_NEAR(a.loops[0][i].y, b.loops[0][i].y, 1e-9);
            }
            EXPECT_EQ(b.source, plain.source);
        }
    // Without points there is nothing to measure after the turn, so the stored 3 by 4 stays and is
    // not swapped.
    const ProfileSection empty = transform_section(ProfileSection{{}, {}, 3, 4, "x"}, 90);
    EXPECT_EQ(empty.width, 3);
    EXPECT_EQ(empty.height, 4);
}

TEST(DxfRead, ChainingTolerance) {
    // 100 mm wide: tol = 100 * 0.0002 + 0.001 = 0.021.
    for (auto [gap, pieces] : {std::pair{0.03, 2u}, std::pair{0.02, 1u}}) {
        // The whole stays 100 wide for both gaps, so the tolerance is the same: 0.03 is above it
        // and leaves two strokes, 0.02 is below it and joins them into one.
        const ProfileSection s = section_of(entities(join(line(0, 0, 50, 0), line(50 + gap, 0, 100, 0))));
        EXPECT_EQ(s.opens.size(), pieces) << gap;
    }
}

TEST(DxfRead, BadCodeLineSkipsItsValue) {
    // "abc" and its value are dropped; the pairs after it stay aligned.
    const std::string t = "0\nSECTION\n2\nENTITIES\n0\nLINE\nabc\n99\n10\n0\n20\n0\n11\n7\n21\n0\n"
                          "0\nENDSEC\n0\nEOF\n";
    // If only the bad line were dropped, 99 would be taken as a code with the value 10, and the
    // pairs after it would be 0/20, 0/11 and 7/21. The end at X 7 would be lost.
    EXPECT_DOUBLE_EQ(section_of(t).width, 7);
}

// The TEXT literal is split into parts because b, c and d are hex digits and would be taken into
// the escape before them.
TEST(DxfRead, OnlyCrAndLfEndLines) {
    // A text value holding a form feed, a next-line or a line separator keeps
    // the pairs after it aligned.
    const std::string t = entities(join(
        std::vector<std::pair<int, std::string>>{{0, "TEXT"}, {1, "a\x0C" "b\xC2\x85" "c\xE2\x80\xA8" "d"}},
        line(0, 0, 6, 0)));
    EXPECT_DOUBLE_EQ(section_of(t).width, 6);
    // The first 21 characters are the SECTION and ENTITIES lines of the helper's text. They are
    // replaced by the same lines with CR LF, a lone CR and LF as endings, so one text holds all
    // three.
    std::string mixed = "0\r\nSECTION\r2\nENTITIES\n" + entities(line(0, 0, 2, 0)).substr(21);
    EXPECT_DOUBLE_EQ(section_of(mixed).width, 2);
}

// The unreadable start falls back to 0, so the first line is 5 wide. In the last case 1e308 still
// fits a double, but the inch header multiplies it by 25.4, past the limit of about 1.8e308, so
// the check has to come after the scaling too.
TEST(DxfRead, NumbersAndUnreadableValues) {
    // An unreadable value read with a default gives the default.
    EXPECT_DOUBLE_EQ(section_of(entities({{0, "LINE"}, {10, "x"}, {11, "5"}})).width, 5);
    // Non-finite numbers are refused everywhere.
    for (const char* bad : {"1e999", "nan", "-inf", "Infinity"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(dxf_error(entities({{0, "LINE"}, {10, bad}, {11, "5"}})), "");
    }
    // Needed numbers without a default fail naming the text.
    EXPECT_EQ(dxf_error(entities({{0, "LWPOLYLINE"}, {10, "1"}, {20, "zz"}, {10, "2"}})),
              "DXF içinde geçersiz sayı: 'zz'");
    EXPECT_EQ(dxf_error("0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nB\n10\nq\n0\nENDBLK\n0\nENDSEC\n" +
                        entities(line(0, 0, 1, 1))),
              "DXF içinde geçersiz sayı: 'q'");
    // Coordinates that overflow once scaled to mm.
    EXPECT_NE(dxf_error(entities(line(0, 0, 1e308, 0),
                                 "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n1\n0\nENDSEC\n")),
              "");
}

TEST(DxfRead, FailuresQuoteAHugeValueCut) {
    // 100 000 digits: beyond the double range, or not a number at all.
    const std::string digits(100000, '9');
    // The same huge value stands in the unit field, which is read as a number on another path than
    // the coordinates.
    const std::string head = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n" + digits + "\n0\nENDSEC\n";
    // The CAD drawing reader reads the units of the same header.
    auto cad_error = [](const std::string& text) -> std::string {
        try {
            _cad_from_bytes(text, "x.dxf");
        } catch (const DxfError& e) {
            return e.what();
        }
        return "";
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dxf_error(entities({{0, "LINE"}, {10, digits}, {11, "5"}})), "DXF içinde sonlu olmayan sayı: '9999"},
        {dxf_error(entities({{0, "LWPOLYLINE"}, {10, "1"}, {20, "z" + digits}, {10, "2"}})),
         "DXF içinde geçersiz sayı: 'z999"},
        {cad_error(entities(line(0, 0, 1, 1), head)), "DXF birim değeri ($INSUNITS) okunamadı: '9999"},
    };
    for (const auto& [message, start] : cases) {
        // Searching backwards from position 0 can match only at position 0, so this tests for a
        // prefix without scanning the rest.
        EXPECT_EQ(message.rfind(start, 0), 0u) << message.substr(0, 80);
        // The size is counted in bytes. The failure output is cut to 80 as well, so a broken limit
        // does not print 100 000 digits.
        EXPECT_LT(message.size(), 200u) << message.substr(0, 80);
        // The mark stands directly before the closing quote, which shows that the value was
        // shortened and the quotation still closed.
        EXPECT_NE(message.find("…'"), std::string::npos) << message.substr(0, 80);
    }
}

TEST(DxfRead, HeaderFirstValueWins) {
    const std::string head =
        "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n 1 \n70\n4\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n";
    // The first value, 1 with blanks around it, means inches and gives 25.4. Had the later 4 won,
    // either in the same variable or in the repeated one, the width would be 1.
    EXPECT_DOUBLE_EQ(section_of(entities(line(0, 0, 1, 0), head)).width, 25.4);
}

TEST(DxfFlatten, PolylineVerticesAndSplines) {
    // POLYLINE with VERTEX children; a spline frame vertex (70 bit 16) is left out.
    const std::string poly = entities({{0, "POLYLINE"}, {70, "1"},
                                       {0, "VERTEX"}, {10, "0"}, {20, "0"},
                                       {0, "VERTEX"}, {10, "99"}, {20, "99"}, {70, "16"},
                                       {0, "VERTEX"}, {10, "10"}, {20, "0"},
                                       {0, "VERTEX"}, {10, "10"}, {20, "10"},
                                       {0, "SEQEND"}});
    const ProfileSection p = section_of(poly);
    // The frame vertex at (99, 99) would make the width 99 if it were not left out.
    EXPECT_DOUBLE_EQ(p.width, 10);
    ASSERT_EQ(p.loops.size(), 1u);
    // Three kept vertices and the repeated first one, since bit 1 of code 70 closes the polyline.
    EXPECT_EQ(p.loops[0].size(), 4u);

    const DxfDrawing d = _parse(entities({{0, "SPLINE"}, {71, "3"},
        {40, "0"}, {40, "0"}, {40, "0"}, {40, "0"}, {40, "1"}, {40, "1"}, {40, "1"}, {40, "1"},
        {10, "0"}, {20, "0"}, {10, "1"}, {20, "2"}, {10, "3"}, {20, "2"}, {10, "4"}, {20, "0"}}));
    FlattenBudget b;
    const auto pl = _entity_polylines(d.entities.at(0), d.blocks, b);
    ASSERT_EQ(pl.size(), 1u);
    // The curve is sampled in 64 equal steps, so point 32 is the middle of the parameter range.
    // There the four control points weigh 1, 3, 3 and 1 eighths: x = (0 + 3 + 9 + 4) / 8 = 2 and y
    // = (0 + 6 + 6 + 0) / 8 = 1.5.
    ASSERT_EQ(pl[0].size(), 65u);
    EXPECT_NEAR(pl[0].front().x, 0, 1e-12);
    EXPECT_NEAR(pl[0].back().x, 4, 1e-12);
    EXPECT_NEAR(pl[0][32].x, 2, 1e-12);
    EXPECT_NEAR(pl[0][32].y, 1.5, 1e-12);

    // Impossible degrees or knot vectors fall back to the control points.
    const PointList ctrl{{0, 0}, {1, 1}, {2, 0}};
    // A spline needs points + degree + 1 knots. Five of the cases have that number, for example 3
    // + 5 + 1 = 9, so only the check of the degree against the three points can refuse them.
    // Degree 2 with 5 knots is the opposite case: the degree fits, but one knot is missing.
    struct Case {
        int degree;
        std::size_t knots;
    } cases[] = {{5, 9}, {-1, 3}, {0, 4}, {3, 7}, {2, 5}, {1000, 1004}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degree);
        EXPECT_EQ(_bspline(ctrl, std::vector<double>(c.knots, 0.0), c.degree, b), ctrl);
    }
    // The same points with degree 2 and the right six knots give a real curve, so the fallback
    // above comes from the bad input and not from the points.
    EXPECT_EQ(_bspline(ctrl, {0, 0, 0, 1, 1, 1}, 2, b).size(), 65u);

    // Fit points joined straight when the control points do not pair up.
    const DxfDrawing f = _parse(entities({{0, "SPLINE"}, {10, "5"}, {11, "0"}, {21, "0"},
                                         {11, "1"}, {21, "1"}, {11, "2"}, {21, "0"}}));
    const auto fp = _entity_polylines(f.entities.at(0), f.blocks, b);
    // The single control point has an X but no Y, so the fit points are used.
    ASSERT_EQ(fp.size(), 1u);
    EXPECT_EQ(fp[0], (PointList{{0, 0}, {1, 1}, {2, 0}}));
}

TEST(DxfFlatten, EllipseArcAndAngles) {
    FlattenBudget b;
    const DxfDrawing d = _parse(entities({{0, "ELLIPSE"}, {10, "0"}, {20, "0"}, {11, "10"},
                                         {21, "0"}, {40, "0.5"}}));
    const auto e = _entity_polylines(d.entities.at(0), d.blocks, b);
    // The ellipse takes exactly 45 segments, while a circle of the same sweep takes one more, so
    // their point counts differ by one.
    ASSERT_EQ(e[0].size(), 46u);  // int(2 pi / 8 deg) = 45 segments
    // The curve starts at the end of the long axis, as no start angle is given.
    EXPECT_NEAR(e[0][0].x, 10, 1e-12);
    // Arcs are stepped from normalised angles; huge angles finish at once.
    const PointList arc = _arc_pts({0, 0}, 1, 3 * std::numbers::pi / 2, 0, true, b);
    EXPECT_EQ(arc.size(), 13u);  // 90 degrees -> int(11.25) + 1 = 12 segments
    // Only the existence of a usable arc is checked here, since angles of this size keep no exact
    // position within a turn.
    EXPECT_EQ(_arc_pts({0, 0}, 1, 1e300, -1e300, true, b).size() >= 3, true);
    EXPECT_EQ(_arc_pts({0, 0}, 1, 0, -1e20, false, b).size() >= 3, true);
    for (double a1 : {-7.0, -100.0, -1e5}) {
        // The end angle must land past the start but at most one turn ahead. For -7 one turn gives
        // -0.72, still behind 0, and two turns give 5.57. For -100 000 the number of turns is
        // large, so rounding is allowed for in the upper bound.
        const double r = _unwind(0.0, a1, true, 2 * std::numbers::pi);
        EXPECT_GT(r, 0.0);
        EXPECT_LE(r, 2 * std::numbers::pi + 1e-9);
    }
}

TEST(DxfFlatten, BudgetsStopRunawayDrawings) {
    // An arc of a billion degrees would need 125 million points.
    EXPECT_NE(dxf_error(entities({{0, "ARC"}, {40, "1"}, {50, "0"}, {51, "1e9"}})).find("nokta"),
              std::string::npos);
    // Ten inserts per level over seven levels: far more entities than allowed.
    std::string blocks = "0\nSECTION\n2\nBLOCKS\n";
    // Blocks B0 to B5 each insert the next one ten times and B6 holds ten texts, so one insert of
    // B0 stands for ten million texts. Texts give no points and seven levels stay within the depth
    // limit of eight, so only the count of visited entities can stop this drawing.
    for (int lvl = 0; lvl < 7; ++lvl) {
        blocks += "0\nBLOCK\n2\nB" + std::to_string(lvl) + "\n10\n0\n20\n0\n";
        for (int k = 0; k < 10; ++k)
            blocks += lvl == 6 ? "0\nTEXT\n1\nx\n"
                               : "0\nINSERT\n2\nB" + std::to_string(lvl + 1) + "\n10\n0\n20\n0\n";
        blocks += "0\nENDBLK\n";
    }
    blocks += "0\nENDSEC\n";
    EXPECT_NE(dxf_error(entities(join(std::vector<std::pair<int, std::string>>{{0, "INSERT"}, {2, "B0"}},
                                      line(0, 0, 1, 1)),
                                 blocks))
                  .find("blok"),
              std::string::npos);
}

TEST(DxfFlatten, InsertTransformsBlockPoints) {
    const std::string blocks = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n2\nR\n10\n1\n20\n1\n"
                               "0\nLINE\n10\n1\n20\n1\n11\n3\n21\n1\n0\nENDBLK\n0\nENDSEC\n";
    // The base point (1, 1) is taken off first, so the line runs from (0, 0) to (2, 0). Then come
    // the scale of 2, the turn and the shift to (5, 5). In another order the base point would be
    // scaled and turned too, and the start would miss (5, 5).
    const DxfDrawing d = _parse(blocks + entities({{0, "INSERT"}, {2, "R"}, {10, "5"}, {20, "5"},
                                                  {41, "2"}, {42, "0"}, {50, "90"}}));
    FlattenBudget b;
    const auto pl = _entity_polylines(d.entities.at(0), d.blocks, b);
    ASSERT_EQ(pl.size(), 1u);
    EXPECT_NEAR(pl[0][0].x, 5, 1e-12);
    EXPECT_NEAR(pl[0][0].y, 5, 1e-12);
    EXPECT_NEAR(pl[0][1].x, 5, 1e-12);  // (2*2, 0) turned by 90 degrees
    EXPECT_NEAR(pl[0][1].y, 9, 1e-12);
    // Unknown block: nothing.
    const DxfDrawing u = _parse(entities({{0, "INSERT"}, {2, "NOPE"}}));
    // An insert of an unknown block is skipped and is not an error.
    EXPECT_TRUE(_entity_polylines(u.entities.at(0), u.blocks, b).empty());
}

TEST(DxfSection, Simplify) {
    const PointList square{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    // The result holds indexes of corner points, not points. The repeated closing point is left
    // out, so a square gives four.
    EXPECT_EQ(simplify(square), (std::vector<std::size_t>{0, 1, 2, 3}));
    FlattenBudget b;
    const PointList circle = _arc_pts({0, 0}, 5, 0, 2 * std::numbers::pi, true, b);
    ASSERT_EQ(circle.size(), 47u);
    // Each vertex of the circle turns by 360 / 46, about 7.8 degrees. With the default limit none
    // of them counts as a corner; with a limit of 5 all 46 do.
    EXPECT_TRUE(simplify(circle).empty());
    EXPECT_EQ(simplify(circle, 5).size(), 46u);
    // The third argument caps the count by taking evenly spread corners: 0, 4, 9, 13 and so on up
    // to int(9 * 46 / 10) = 41.
    const std::vector<std::size_t> few = simplify(circle, 5, 10);
    ASSERT_EQ(few.size(), 10u);
    EXPECT_EQ(few[1], 4u);  // int(1 * 46 / 10)
    // A path there and back has only two different points, and both are kept.
    EXPECT_EQ(simplify(PointList{{0, 0}, {1, 0}, {0, 0}}), (std::vector<std::size_t>{0, 1}));
    EXPECT_GT(area(square), 0);
    EXPECT_TRUE(_inside({5, 5}, square));
    EXPECT_FALSE(_inside({15, 5}, square));
}

namespace {

// The joining rules written the plain way, for comparison with the reader.
std::pair<std::vector<PointList>, std::vector<PointList>> plain_chain(std::vector<PointList> lists,
                                                                      double tol) {
    auto d = [](Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.y - b.y); };
    std::vector<PointList> loops, opens, pending;
    for (auto& l : lists) {
        if (l.size() < 2) continue;
        // A piece that is already closed becomes a loop at once and takes no part in joining. Two
        // points cannot form a loop, even when they lie within the tolerance of each other.
        if (l.size() > 2 && d(l.front(), l.back()) <= tol)
            loops.push_back(l);
        else
            pending.push_back(l);
    }
    // Each chain starts from the last piece still waiting. This choice fixes the order and
    // direction of the results, which the comparison with the reader checks as well.
    while (!pending.empty()) {
        // A deque, because pieces are added at both ends.
        std::deque<Point2> c(pending.back().begin(), pending.back().end());
        pending.pop_back();
        bool joined = true;
        while (joined) {
            joined = false;
            // After each join the search begins again at the first piece, since the chain has a
            // new end that may now touch a piece passed over before. A chain whose ends already
            // meet still goes on taking pieces that touch it.
            for (std::size_t i = 0; i < pending.size(); ++i) {
                const PointList q = pending[i];
                // The order of the four tests decides when a piece fits in more than one way: the
                // end of the chain comes before its start. The point of the piece that touches the
                // chain is dropped, so the chain's own point stays and the small gap disappears.
                if (d(c.back(), q.front()) <= tol)
                    c.insert(c.end(), q.begin() + 1, q.end());
                else if (d(c.back(), q.back()) <= tol)
                    c.insert(c.end(), q.rbegin() + 1, q.rend());
                else if (d(c.front(), q.back()) <= tol)
                    c.insert(c.begin(), q.begin(), q.end() - 1);
                else if (d(c.front(), q.front()) <= tol)
                    c.insert(c.begin(), q.rbegin(), q.rend() - 1);
                else
                    continue;
                // Erasing keeps the order of the remaining pieces, so the lowest one that fits is
                // still taken first.
                pending.erase(pending.begin() + static_cast<long>(i));
                joined = true;
                break;
            }
        }
        PointList done(c.begin(), c.end());
        if (done.size() > 2 && d(done.front(), done.back()) <= tol)
            loops.push_back(done);
        else
            opens.push_back(done);
    }
    return {loops, opens};
}

}  // namespace

TEST(DxfChain, WorkBudgets) {
    // Many pieces whose ends lie near but not on each other: every query has
    // to look at them all. Past the budget the drawing is refused.
    std::vector<PointList> near;
    for (int i = 0; i < 400; ++i) {
        // The starts form a grid of 20 by 20 with steps just over the tolerance of 0.001, and the
        // other ends are about 2 apart in height. So nothing joins and all 400 pieces stay in the
        // search.
        const double off = (i % 20) * 0.0011;  // 1.1 tol apart
        near.push_back({{off, (i / 20) * 0.0011}, {5 + off, 5.0 + 2.0 * i}});
    }
    EXPECT_NO_THROW(_chain(near, 0.001));
    EXPECT_THROW(_chain(near, 0.001, 1000), DxfError);

    std::vector<PointList> nested;
    for (int i = 1; i <= 50; ++i) {
        // The squares run from the smallest to the largest, so the first lies inside the other 49
        // and the last inside none.
        const double r = i;
        nested.push_back({{-r, -r}, {r, -r}, {r, r}, {-r, r}, {-r, -r}});
    }
    // Converting -1 gives the largest size_t, which in effect means no limit.
    const std::vector<int> d = _nesting_depths(nested, static_cast<std::size_t>(-1));
    EXPECT_EQ(d[0], 49);
    EXPECT_EQ(d[49], 0);
    const ProfileSection sec{nested, {}, 1, 1, ""};
    EXPECT_EQ(sec.loop_depths(), d);
    // The same loops that pass above are refused with a budget of 1000, so the limit is on the
    // work and not on the shape.
    EXPECT_THROW(_nesting_depths(nested, 1000), DxfError);
}

// The nesting budget answers quickly also under the sanitizers: a kilobyte
// drawing of two thousand concentric circles (blocks inserted in blocks) is
// refused, while a large real profile (a dense outline around two hundred chambers,
// each with an island) still reads.
TEST(DxfSection, NestingBudgetRefusesHostileDrawingsAndKeepsLargeProfiles) {
    try {
        read_dxf(fixture("nested_circles.dxf"));
        ADD_FAILURE() << "read";
    } catch (const DxfError& e) {
        EXPECT_NE(std::string(e.what()).find("iç içe konturlar"), std::string::npos) << e.what();
    }

    std::vector<PointList> loops;
    PointList outline;
    for (int i = 0; i <= 10000; ++i) {
        // The remainder makes the last angle the same as the first, so the outline closes exactly.
        const double t = 2.0 * 3.14159265358979 * (i % 10000) / 10000.0;
        outline.push_back({600.0 * std::cos(t), 600.0 * std::sin(t)});
    }
    loops.push_back(outline);
    auto square = [](double x, double y, double h) {
        PointList sq;
        for (int k = 0; k <= 44; ++k) {
            // Eleven points per side: k / 11 picks the side and the rest, divided by 11, is the
            // way along it. For k = 11 this is the start of side 1, the corner (x + h, y - h). At
            // k = 44 the remainder is 0 again and repeats the first point.
            const int side = (k % 44) / 11;
            const double f = ((k % 44) % 11) / 11.0;
            const double xs[] = {x - h + 2 * h * f, x + h, x + h - 2 * h * f, x - h};
            const double ys[] = {y - h, y - h + 2 * h * f, y + h, y + h - 2 * h * f};
            sq.push_back({xs[side], ys[side]});
        }
        return sq;
    };
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 20; ++c) {
            // The centres run from -390 to 370 and from -240 to 210. The farthest chamber corner,
            // (-398, -248), is about 469 from the middle, well inside the radius of 600, and steps
            // of 40 and 50 keep the chambers apart.
            const double x = -390.0 + c * 40.0, y = -240.0 + r * 50.0;
            loops.push_back(square(x, y, 8.0));
            // The island follows its chamber, so after the outline at index 0 odd indexes have
            // depth 1 and even ones depth 2.
            loops.push_back(square(x, y, 3.0));
        }
    std::vector<int> depths;
    // The budget is the reader's own limit, so raising the work per point in the nesting code
    // could make this profile fail.
    ASSERT_NO_THROW(depths = _nesting_depths(loops, DXF_MAX_WORK));
    EXPECT_EQ(depths[0], 0);
    EXPECT_EQ(depths[1], 1);
    EXPECT_EQ(depths[2], 2);
    EXPECT_EQ(depths.back(), 2);
}

TEST(DxfSection, NestingMatchesAllPairs) {
    std::mt19937 rng(99);
    for (int round = 0; round < 40; ++round) {
        std::vector<PointList> loops;
        const int n = 1 + static_cast<int>(rng() % 120);
        for (int i = 0; i < n; ++i) {
            const double cx = static_cast<double>(rng() % 50), cz = static_cast<double>(rng() % 50);
            // Centres are whole numbers and half sides end in .5, so all edges lie on halves.
            // Corners can therefore fall exactly on another square's edge, and the quick and the
            // plain way must settle such ties alike.
            const double r = 0.5 + static_cast<double>(rng() % 30);
            loops.push_back({{cx - r, cz - r}, {cx + r, cz - r}, {cx + r, cz + r}, {cx - r, cz + r},
                             {cx - r, cz - r}});
        }
        // The plain rule: a loop is inside each clearly larger loop that holds its first point.
        // The margin keeps two squares of equal area from counting each other.
        std::vector<int> want(loops.size(), 0);
        for (std::size_t i = 0; i < loops.size(); ++i)
            for (std::size_t j = 0; j < loops.size(); ++j)
                if (j != i && std::fabs(area(loops[j])) > std::fabs(area(loops[i])) + 1e-9 &&
                    _inside(loops[i][0], loops[j]))
                    ++want[i];
        EXPECT_EQ(_nesting_depths(loops, static_cast<std::size_t>(-1)), want) << round;
    }
}

TEST(DxfChain, MatchesThePlainRulesOnRandomPieces) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        // Few grid places and many pieces make shared ends common, including several candidates
        // for one end, where the joining order matters.
        std::uniform_int_distribution<int> coord(0, 4), count(1, 30), len(1, 3);
        std::vector<PointList> lists;
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            PointList l;
            const int m = len(rng) + 1;
            // X is shifted by 0, 0.004 or 0.008. With a tolerance of 0.005 the first two touch and
            // so do the last two, but not the outer pair, so being near does not carry over from
            // piece to piece.
            for (int k = 0; k < m; ++k)
                l.push_back({coord(rng) + static_cast<double>(rng() % 3) * 0.004, double(coord(rng))});
            lists.push_back(l);
        }
        SCOPED_TRACE(round);
        EXPECT_EQ(_chain(lists, 0.005), plain_chain(lists, 0.005));
        // At 0.9 all shifts of one grid place touch, while neighbouring places, at least 0.992
        // apart, still do not. The equality covers the order of the lists and of their points, not
        // only the shapes.
        EXPECT_EQ(_chain(lists, 0.9), plain_chain(lists, 0.9));
    }
}

namespace {

// Random damage to a drawing text: the reader must fail cleanly or succeed.
std::string mutate(const std::string& src, std::mt19937& rng) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= src.size(); ++i)
        if (i == src.size() || src[i] == '\n') {
            lines.push_back(src.substr(start, i - start));
            start = i + 1;
        }
    static const char* const tokens[] = {
        "0", "10", "20", "40", "42", "50", "51", "70", "71", "230", "-1", "1e308", "-1e308",
        "nan", "inf", "1e999", "360", "1e300", "-5", "16", "65", "2147483648", "SECTION",
        "ENTITIES", "BLOCKS", "BLOCK", "ENDBLK", "INSERT", "POLYLINE", "VERTEX", "SEQEND",
        "SPLINE", "ELLIPSE", "LWPOLYLINE", "ARC", "CIRCLE", "LINE", "A", "ENDSEC", "", "\r"};
    std::uniform_int_distribution<int> op(0, 5);
    const int edits = 1 + static_cast<int>(rng() % 8);
    // The loop also ends when every line has been erased, because the remainder by the size would
    // then divide by zero.
    for (int k = 0; k < edits && !lines.empty(); ++k) {
        const std::size_t at = rng() % lines.size();
        switch (op(rng)) {
            case 0: lines.erase(lines.begin() + static_cast<long>(at)); break;
            case 1: lines.insert(lines.begin() + static_cast<long>(at), lines[rng() % lines.size()]); break;
            case 2: lines[at] = tokens[rng() % std::size(tokens)]; break;
            case 3: std::swap(lines[at], lines[rng() % lines.size()]); break;
            case 4: lines[at] += static_cast<char>(rng() % 256); break;
            default: {
                // repeat a stretch of lines
                const std::size_t len = 1 + rng() % 12;
                const std::size_t from = rng() % lines.size();
                // The stretch is copied first, since a range of a vector must not be inserted into
                // the same vector. The end is cut at the last line.
                std::vector<std::string> part(lines.begin() + static_cast<long>(from),
                                              lines.begin() + static_cast<long>(std::min(lines.size(), from + len)));
                const int times = 1 + static_cast<int>(rng() % 4);
                // Up to four copies of up to twelve lines can repeat vertices, whole entities or
                // section marks.
                for (int t = 0; t < times; ++t) lines.insert(lines.begin() + static_cast<long>(at), part.begin(), part.end());
            }
        }
    }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace

TEST(DxfRobustness, MutatedDrawingsFailCleanly) {
    std::vector<std::string> seeds;
    for (const char* f : {"shuffled_rect.dxf", "concentric.dxf", "inch_rect.dxf", "bulge_half.dxf",
                          "extrusion_circle.dxf", "self_insert.dxf"})
        seeds.push_back(read_bytes(fixture(f)));
    // Adds a spline, an ellipse without a centre and a polyline with incomplete vertices to the
    // material for the damage.
    seeds.push_back(entities({{0, "SPLINE"}, {71, "2"}, {40, "0"}, {40, "0"}, {40, "0"},
                              {40, "1"}, {40, "1"}, {40, "1"}, {10, "0"}, {20, "0"}, {10, "1"},
                              {20, "1"}, {10, "2"}, {20, "0"}, {0, "ELLIPSE"}, {11, "3"},
                              {0, "POLYLINE"}, {0, "VERTEX"}, {10, "1"}, {0, "VERTEX"}, {42, "1"},
                              {0, "SEQEND"}}));
    std::mt19937 rng(20261215);
    int ok = 0, refused = 0;
    for (int i = 0; i < 3000; ++i) {
        // The generator is passed on by reference, so each round continues its sequence and
        // damages the same seed differently.
        const std::string text = mutate(seeds[i % seeds.size()], rng);
        try {
            // There are 7 seeds, 4 turns and 3 steps of the mirror pattern. These numbers share no
            // factor, so all 84 combinations come up within the first 84 rounds.
            const ProfileSection s = section_of(text, (i % 4) * 90.0, i % 3 == 0);
            (void)s.loop_depths();
            for (const auto& l : s.loops) (void)simplify(l);
            ++ok;
        } catch (const DxfError&) {
            ++refused;
        }
    }
    // Both outcomes must occur. Otherwise the damage would be too strong to reach the later steps
    // or too weak to reach the error paths.
    EXPECT_GT(ok, 0);
    EXPECT_GT(refused, 0);
}
