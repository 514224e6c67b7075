/*
 * Checks the CAD drawing model in three directions: a CadDocument written as DXF text, DXF text
 * read into a CadDocument, and single entities turned into point lists. Documents are built by
 * hand and compared with exact text, or read from drawings and checked entity by entity, with
 * unmodelled records held beside the entities as code and value pairs. Round trips read the
 * written text again, and the last test also compares the profile section taken before and after
 * saving. Randomly damaged drawings must either be read, written and flattened or stop with a
 * DxfError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/sections/cad.hpp"

using namespace kelvio;

namespace {

std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(KELVIO_TEST_DATA) / "cad" / name;
}

// An empty result means the text was read, so a test for refusal compares with "". An exception
// that is not an InvalidValue passes through and fails the calling test.
std::string cad_error(const std::string& text) {
    try {
        _cad_from_bytes(text, "t.dxf");
    } catch (const InvalidValue& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// The units are left unset here, so the stored bytes also pin the default unit code in the header.
TEST(CadWrite, ClosedRectangleIsByteExact) {
    CadDocument doc;
    doc.entities.push_back(
        CadEntity{"POLYLINE", {{0, 0}, {48, 0}, {48, 70}, {0, 70}}, {0, 0, 0, 0}, true});
    EXPECT_EQ(write_cad_dxf(doc), read_bytes(fixture("closed_rect.dxf")));
}

TEST(CadWrite, EntityLayouts) {
    CadDocument doc;
    doc.units = 1;
    CadEntity arc{"ARC", {}, {}, false};
    arc.center = {1, -2};
    arc.radius = 3.5;
    arc.start = 90;
    arc.end = 180;
    // The layer name comes out as "Kesim ?izgisi": the letter Ç takes two bytes in UTF-8 but gives
    // a single question mark.
    arc.layer = "Kesim Çizgisi";
    doc.entities.push_back(arc);
    doc.entities.push_back(CadEntity{"LINE", {{1, 2}}, {}, false});             // too few points
    // One bulge for two vertices is allowed. The missing one counts as zero, and a zero bulge
    // writes no 42 group. Bulges are written with ten decimals, coordinates with eight.
    doc.entities.push_back(CadEntity{"POLYLINE", {{0, 0}, {1, 0}}, {1.0 / 3}, false});
    doc.entities.push_back(CadEntity{"SPLINE", {{0, 0}, {1, 0}}, {}, false});  // not a kind
    CadEntity line{"LINE", {{0, 0}, {-1.5, 2}}, {}, false};
    // An empty layer name is written as layer 0.
    line.layer = "";
    doc.entities.push_back(line);
    // Passthrough pairs keep their text as it is and come after all modelled entities, just before
    // ENDSEC.
    doc.passthrough.push_back({{0, "TEXT"}, {8, "N"}, {1, "a b"}});
    const std::string expected =
        "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n1\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
        "0\nARC\n8\nKesim ?izgisi\n10\n1.00000000\n20\n-2.00000000\n40\n3.50000000\n"
        "50\n90.00000000\n51\n180.00000000\n"
        "0\nLWPOLYLINE\n8\n0\n90\n2\n70\n0\n10\n0.00000000\n20\n0.00000000\n42\n0.3333333333\n"
        "10\n1.00000000\n20\n0.00000000\n"
        "0\nLINE\n8\n0\n10\n0.00000000\n20\n0.00000000\n11\n-1.50000000\n21\n2.00000000\n"
        "0\nTEXT\n8\nN\n1\na b\n0\nENDSEC\n0\nEOF\n";
    EXPECT_EQ(write_cad_dxf(doc), expected);
}

TEST(CadRead, MixedDrawing) {
    const CadDocument doc = read_cad_dxf(fixture("mixed.dxf"));
    EXPECT_EQ(doc.units, 1);
    EXPECT_EQ(doc.path, utf8_of(fixture("mixed.dxf")));
    struct Expect {
        const char* kind;
        std::size_t points;
        bool closed;
        const char* layer;
    } expected[] = {
        {"LINE", 2, false, "Çizim"},   {"CIRCLE", 0, false, "0"}, {"ARC", 0, false, "0"},
        {"POLYLINE", 3, true, "0"},    {"POLYLINE", 3, false, "P"},
        {"POLYLINE", 45, true, "E"},   // the ellipse without its repeated end point
        {"POLYLINE", 3, false, "S"},   // spline through fit points
        {"POLYLINE", 2, false, "B"},   // the inserted block's line
    };
    // The count must match before the loop and the fixed indexes below, which would otherwise run
    // past the end of the list.
    ASSERT_EQ(doc.entities.size(), std::size(expected));
    for (std::size_t i = 0; i < doc.entities.size(); ++i) {
        SCOPED_TRACE(i);
        const CadEntity& e = doc.entities[i];
        EXPECT_EQ(e.kind, expected[i].kind);
        EXPECT_EQ(e.points.size(), expected[i].points);
        EXPECT_EQ(e.closed, expected[i].closed);
        EXPECT_EQ(e.layer, expected[i].layer);
    }
    EXPECT_EQ(doc.entities[1].radius, 2);
    EXPECT_EQ(doc.entities[2].start, 90);
    EXPECT_EQ(doc.entities[2].end, 360);
    // Bulges run parallel to the points, one per vertex, so three points carry three values even
    // where the segment is straight.
    EXPECT_EQ(doc.entities[3].bulges, (std::vector<double>{0.5, 0, 0}));
    EXPECT_EQ(doc.entities[4].bulges, (std::vector<double>{-1, 0, 0}));
    EXPECT_EQ(doc.entities[4].points[2], (Point2{4, 10}));
    EXPECT_EQ(doc.entities[7].points[1], (Point2{31, 31}));

    ASSERT_EQ(doc.passthrough.size(), 2u);
    EXPECT_EQ(doc.passthrough[0],
              (DxfRecord{{0, "TEXT"}, {5, "2A"}, {8, "Notlar"}, {10, "1.5"}, {20, "2"},
                         {40, "2.5"}, {1, "PROFİL 60"}}));
    // A polyline with a single vertex has no segment to model, so it is kept as a raw record
    // instead of becoming an entity. Values stay as strings, in file order.
    EXPECT_EQ(doc.passthrough[1], (DxfRecord{{0, "LWPOLYLINE"}, {8, "0"}, {90, "1"}, {10, "7"}, {20, "7"}}));

    // Written again: the TEXT follows the modelled entities, pair by pair.
    const std::string out = write_cad_dxf(doc);
    const std::string text = "0\nTEXT\n5\n2A\n8\nNotlar\n10\n1.5\n20\n2\n40\n2.5\n1\nPROFİL 60\n";
    const std::size_t at = out.find(text);
    ASSERT_NE(at, std::string::npos);
    // The entity on layer B is the last modelled one. If it were not found, rfind would give npos,
    // the largest value, and this check would fail too.
    EXPECT_GT(at, out.rfind("0\nLWPOLYLINE\n8\nB\n"));
    // Only the layer of a modelled entity loses its non-ASCII letter; the passthrough text above
    // still holds PROFİL in UTF-8. That is why the layers are not compared again after the second
    // reading.
    EXPECT_NE(out.find("8\n?izim\n"), std::string::npos);
    EXPECT_TRUE(out.ends_with("ENDSEC\n0\nEOF\n"));

    // And read back: the same modelled entities.
    const CadDocument again = _cad_from_bytes(out, "again.dxf");
    ASSERT_EQ(again.entities.size(), doc.entities.size());
    for (std::size_t i = 0; i < doc.entities.size(); ++i) {
        EXPECT_EQ(again.entities[i].kind, doc.entities[i].kind);
        EXPECT_EQ(again.entities[i].points.size(), doc.entities[i].points.size());
        EXPECT_EQ(again.entities[i].closed, doc.entities[i].closed);
    }
    EXPECT_EQ(again.entities[3].bulges, doc.entities[3].bulges);
    EXPECT_EQ(again.passthrough.size(), 2u);
}

TEST(CadRead, Failures) {
    // Here the whole message is compared, while the cases below only need some message, as an
    // empty string stands for success.
    EXPECT_EQ(cad_error("AutoCAD Binary DXF\r\n\x1a"),
              "DXF ikili biçimde. AutoCAD'de ASCII DXF olarak kaydedip yeniden açın.");
    // The three texts fail for different reasons: a unit code that is a word, a decimal comma in a
    // coordinate, and a number beyond the range of a double.
    EXPECT_NE(cad_error("0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\nmm\n0\nENDSEC\n0\nEOF\n"), "");
    EXPECT_NE(cad_error("0\nSECTION\n2\nENTITIES\n0\nLWPOLYLINE\n10\n1,5\n20\n0\n0\nEOF\n"), "");
    EXPECT_NE(cad_error("0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n1e400\n0\nEOF\n"), "");
    // A missing file has its own exception type and does not come as an InvalidValue, so cad_error
    // could not catch it.
    EXPECT_THROW(read_cad_dxf(fixture("missing.dxf")), NotFound);
    // An empty or missing unit code means millimetres; a fraction is cut.
    EXPECT_EQ(_cad_from_bytes("0\nEOF\n", "").units, 4);
    EXPECT_EQ(_cad_from_bytes("0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n\n0\nENDSEC\n", "").units, 4);
    EXPECT_EQ(_cad_from_bytes("0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n6.9\n0\nENDSEC\n", "").units, 6);
}

TEST(CadGeometry, EntityPoints) {
    CadEntity circle{"CIRCLE", {}, {}, false};
    circle.radius = 10;
    // A full circle is cut into 48 steps of 7.5 degrees, which gives 49 points with the start
    // repeated at the end.
    EXPECT_EQ(entity_points(circle).size(), 49u);
    CadEntity quarter{"ARC", {}, {}, false};
    quarter.radius = 10;
    quarter.start = 0;
    quarter.end = 90;
    const auto q = entity_points(quarter);
    // 90 degrees at 7.5 per step make 12 steps and 13 points. ASSERT is needed because back() on
    // an empty list is undefined.
    ASSERT_EQ(q.size(), 13u);
    EXPECT_NEAR(q.back().x, 0, 1e-12);
    EXPECT_NEAR(q.back().y, 10, 1e-12);
    // From 270 to 90 the end becomes 450, so the sweep is 180 degrees: 24 steps, 25 points.
    quarter.start = 270;  // end below start: raised by a turn, 180 degrees
    EXPECT_EQ(entity_points(quarter).size(), 25u);
    quarter.start = 1e300;  // absurd angles finish at once
    // At 1e300 adding 360 no longer changes a double, so a loop that raised the end turn by turn
    // would not finish. The bound also limits the result to about one full turn.
    EXPECT_LE(entity_points(quarter).size(), 50u);

    // A bulge is the tangent of a quarter of the arc angle, so 1 means a half circle. The chord of
    // 10 gives radius 5 around (5, 0), cut into 24 steps, and point 12 is the middle of the arc at
    // (5, -5).
    const CadEntity half{"POLYLINE", {{0, 0}, {10, 0}}, {1}, false};
    const auto h = entity_points(half);
    ASSERT_EQ(h.size(), 25u);
    EXPECT_NEAR(h[12].x, 5, 1e-12);
    EXPECT_NEAR(h[12].y, -5, 1e-12);  // a positive bulge turns counter-clockwise
    // A closed polyline repeats its first point, so four corners give five points.
    const CadEntity square{"POLYLINE", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}, true};
    EXPECT_EQ(entity_points(square),
              (std::vector<Point2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));
    // With both ends in one place the chord is zero and defines no arc, so the bulge is ignored
    // and the two points come back unchanged.
    const CadEntity zero{"POLYLINE", {{2, 2}, {2, 2}}, {1}, false};
    EXPECT_EQ(entity_points(zero), (std::vector<Point2>{{2, 2}, {2, 2}}));
    EXPECT_EQ(entity_points(CadEntity{"LINE", {{0, 0}, {3, 4}, {9, 9}}, {}, false}),
              (std::vector<Point2>{{0, 0}, {3, 4}}));
    // A closed polyline without points has no first point to repeat and must give an empty list.
    EXPECT_TRUE(entity_points(CadEntity{"POLYLINE", {}, {}, true}).empty());

    // Moving an entity shifts its points and its centre, whatever its kind: the centre goes from
    // (0, 0) to (2, -3) and the point from (1, 1) to (3, -2).
    CadEntity moved = quarter;
    moved.points = {{1, 1}};
    translate_entity(moved, 2, -3);
    EXPECT_EQ(moved.points[0], (Point2{3, -2}));
    EXPECT_EQ(moved.center, (Point2{2, -3}));
}

TEST(CadRobustness, MutatedDrawingsFailCleanly) {
    const std::string seed = read_bytes(fixture("mixed.dxf"));
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the piece after the final line break
    // is kept as well.
    for (std::size_t i = 0; i <= seed.size(); ++i)
        if (i == seed.size() || seed[i] == '\n') {
            lines.push_back(seed.substr(start, i - start));
            start = i + 1;
        }
    static const char* const tokens[] = {"0", "10", "42", "50", "51", "70", "16", "1e308",
                                         "nan", "-1e300", "INSERT", "TICK", "BLOCK", "ENDBLK",
                                         "SEQEND", "VERTEX", "ENDSEC", "SECTION", "$INSUNITS", ""};
    // The fixed seed makes each run produce the same damaged texts, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 1500; ++i) {
        std::vector<std::string> m = lines;
        const int edits = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < edits; ++k) {
            const std::size_t at = rng() % m.size();
            switch (rng() % 4) {
                case 0: m.erase(m.begin() + static_cast<long>(at)); break;
                case 1: m[at] = tokens[rng() % std::size(tokens)]; break;
                case 2: m.insert(m.begin() + static_cast<long>(at), m[rng() % m.size()]); break;
                // The added byte can be any value, including a line break, which splits the line
                // and shifts the pairs after it.
                default: m[at] += static_cast<char>(rng() % 256);
            }
            // The list must not stay empty, because the next edit takes a remainder by its size.
            if (m.empty()) m.push_back("0");
        }
        std::string text;
        for (const auto& l : m) text += l + "\n";
        // A DxfError is accepted from reading, writing or flattening. Any other exception type
        // leaves the test and fails it.
        try {
            const CadDocument doc = _cad_from_bytes(text, "m.dxf");
            (void)write_cad_dxf(doc);
            for (const CadEntity& e : doc.entities) (void)entity_points(e);
        } catch (const DxfError&) {
        }
    }
}

namespace {

// The body must end with a line break, as the closing 0 group follows it directly.
std::string entities_dxf(const std::string& body) {
    return "0\nSECTION\n2\nENTITIES\n" + body + "0\nENDSEC\n0\nEOF\n";
}

// Groups of one entity: "code value" pairs separated by blanks.
std::string entity(const std::string& type, const std::vector<std::pair<int, double>>& groups) {
    // Every entity gets layer 0, so the layer plays no part in the comparisons.
    std::string out = "0\n" + type + "\n8\n0\n";
    for (const auto& [code, value] : groups) {
        char num[64];
        // With %.12g whole numbers print without a decimal point, so flags and counts such as 70
        // and 90 stay valid integers.
        std::snprintf(num, sizeof num, "%.12g", value);
        out += std::to_string(code) + "\n" + num + "\n";
    }
    return out;
}

const std::vector<std::pair<int, double>> DOWN = {{210, 0}, {220, 0}, {230, -1}};

// The list is taken by value, so the caller's groups stay as they were. The extrusion goes behind
// the coordinates, which means a reader can apply it only after collecting the whole entity.
std::vector<std::pair<int, double>> with_down(std::vector<std::pair<int, double>> groups) {
    groups.insert(groups.end(), DOWN.begin(), DOWN.end());
    return groups;
}

// Each point of `a` lies on a point of `b`.
bool covered(const PointList& a, const PointList& b) {
    for (const Point2& p : a) {
        bool near = false;
        // Points are compared with points, not with the segments between them. Checking one way
        // proves only a subset, so callers test both directions.
        for (const Point2& q : b) near = near || std::hypot(p.x - q.x, p.y - q.y) < 1e-6;
        if (!near) return false;
    }
    return true;
}

// Compares two sections without regard to where a loop starts or which way it runs: areas by
// absolute value, points as sets. The ASSERT lines return from this helper only; the calling test
// goes on.
void expect_same_section(const ProfileSection& a, const ProfileSection& b) {
    EXPECT_NEAR(a.width, b.width, 1e-6);
    EXPECT_NEAR(a.height, b.height, 1e-6);
    ASSERT_EQ(a.loops.size(), b.loops.size());
    ASSERT_EQ(a.opens.size(), b.opens.size());
    for (std::size_t i = 0; i < a.loops.size(); ++i) {
        SCOPED_TRACE("loop " + std::to_string(i));
        EXPECT_NEAR(std::fabs(area(a.loops[i])), std::fabs(area(b.loops[i])), 1e-6);
        EXPECT_TRUE(covered(a.loops[i], b.loops[i]) && covered(b.loops[i], a.loops[i]));
    }
    for (std::size_t i = 0; i < a.opens.size(); ++i)
        EXPECT_TRUE(covered(a.opens[i], b.opens[i]) && covered(b.opens[i], a.opens[i])) << "open " << i;
}

}  // namespace

TEST(CadRead, ReSavedDrawingWithDownwardExtrusionKeepsItsSection) {
    // Drawings whose entities lie in a plane seen from below (extrusion
    // 0, 0, -1): the section read from the drawing and from the drawing
    // saved again through the model must be the same.
    const std::string lwpoly_l =
        entity("LWPOLYLINE", with_down({{90, 6}, {70, 1}, {10, 0}, {20, 0}, {10, 40}, {20, 0}, {10, 40},
                                        {20, 10}, {42, 0.4}, {10, 10}, {20, 10}, {10, 10}, {20, 50},
                                        {10, 0}, {20, 50}}));
    std::string polyline_l = entity("POLYLINE", with_down({{66, 1}, {70, 1}}));
    // The third value is the bulge of the segment that leaves the vertex, so -0.3 bends the edge
    // from (40, 10) to (10, 10).
    const double l_pts[][3] = {{0, 0, 0}, {40, 0, 0}, {40, 10, -0.3}, {10, 10, 0}, {10, 50, 0}, {0, 50, 0}};
    for (const auto& v : l_pts) polyline_l += entity("VERTEX", {{10, v[0]}, {20, v[1]}, {42, v[2]}});
    polyline_l += "0\nSEQEND\n";
    std::string lines_l;
    // The ends of a LINE are world coordinates even when it carries an extrusion, so the L stands
    // at negative X here, while the polylines give the same shape with positive X in their own
    // plane.
    const double l_world[][2] = {{0, 0}, {-40, 0}, {-40, 10}, {-10, 10}, {-10, 50}, {0, 50}, {0, 0}};
    for (int i = 0; i < 6; ++i)
        lines_l += entity("LINE", with_down({{10, l_world[i][0]}, {20, l_world[i][1]}, {11, l_world[i + 1][0]},
                                             {21, l_world[i + 1][1]}}));
    // A slot 40 x 20: straight sides as lines (world coordinates), round ends
    // as arcs in the plane seen from below.
    const std::string arcs_slot =
        entity("LINE", {{10, 10}, {20, 0}, {11, 30}, {21, 0}}) +
        entity("LINE", {{10, 30}, {20, 20}, {11, 10}, {21, 20}}) +
        entity("ARC", with_down({{10, -30}, {20, 10}, {40, 10}, {50, 90}, {51, 270}})) +
        entity("ARC", with_down({{10, -10}, {20, 10}, {40, 10}, {50, 270}, {51, 90}}));
    // A 40 x 20 plate with a hole at (10, 10) drawn as a circle seen from below.
    const std::string circle_plate =
        entity("LWPOLYLINE", {{90, 4}, {70, 1}, {10, 0}, {20, 0}, {10, 40}, {20, 0}, {10, 40}, {20, 20},
                              {10, 0}, {20, 20}}) +
        entity("CIRCLE", with_down({{10, -10}, {20, 10}, {40, 4}}));

    // A height of -1 means that the height is not checked. In the slot, the arc centred at X -30
    // lands at 30 in the world and its left half, 90 to 270 degrees, becomes the right end. The
    // hole centred at X -10 lands at 10, inside the plate, hence two loops.
    struct Case {
        const char* name;
        std::string body;
        double width, height;
        std::size_t loops;
    } cases[] = {
        {"lwpolyline", lwpoly_l, 40, -1, 1},
        {"polyline", polyline_l, 40, -1, 1},
        {"lines", lines_l, 40, 50, 1},
        {"arcs", arcs_slot, 40, 20, 1},
        {"circle", circle_plate, 40, 20, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = entities_dxf(c.body);
        // Each round end of the slot is a half circle of radius 10 in 23 segments. The odd count
        // leaves no point at the extreme, so each end falls short by 10 * (1 - cos(pi / 46)),
        // about 0.023, and the width reads about 39.953.
        const ProfileSection before = _section_from_bytes(original, "a.dxf");
        // (Sampled arcs may stop short of the round ends' extremes.)
        EXPECT_NEAR(before.width, c.width, 0.05);
        if (c.height > 0) {
            EXPECT_NEAR(before.height, c.height, 0.05);
        }
        EXPECT_EQ(before.loops.size(), c.loops);
        // The saved text goes through the model, so an extrusion lost or applied twice on the way
        // would show as a mirrored or shifted part in the comparison below.
        const std::string saved = write_cad_dxf(_cad_from_bytes(original, "a.dxf"));
        expect_same_section(before, _section_from_bytes(saved, "b.dxf"));
        // Saved once more, the drawing stays as it is.
        EXPECT_EQ(write_cad_dxf(_cad_from_bytes(saved, "b.dxf")), saved);
    }
}
