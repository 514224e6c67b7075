// Operation previews: geometry of every work and the engine's own build.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#include <numbers>

#include "kelvio/engine/preview.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "kelvio/geometry/workplane.hpp"
#include "support/engine.hpp"
#include "support/common.hpp"

namespace kelvio {
namespace {

using namespace engine_test;

// Builds the text of one work on face 1 at (100, 25). The extra keys go in last, and each has to
// end with its own line break because the next block is appended directly. A test may give WX1
// once more there to place the work elsewhere.
std::string work(const std::string& comment, const std::string& type, const std::string& keys) {
    return ":WORK\nWComment = " + comment + "\nWType = " + type +
           "\nWSide = 1\nWX1 = 100\nWY1 = 25\n" + keys;
}

// at() throws when there is no bar or cut, so a job text that was not read as intended fails the
// test instead of reading past the end.
CutRec& first_cut(JbxJob& job) { return *job.bars.at(0)->cuts.at(0); }
WorkRec& work_at(JbxJob& job, std::size_t i) { return *first_cut(job).works.at(i); }

// Previews are found by the id of the record, not by its place in the cut. The result refers into
// the map, so the map has to live as long as it is used; a temporary map is good only within the
// same expression.
const WorkPreview& preview_of(const std::map<std::uint64_t, WorkPreview>& all, const WorkRec& w) {
    return all.at(w.id());
}

TEST(Preview, OutlineShapes) {
    // Half the keyhole's slot width is 4 and its circle has radius 10, so the slot meets the
    // circle at sqrt(10² - 4²), about 9.17 from the centre.
    const double j = std::sqrt(100.0 - 16.0);
    // Sizes go in as full widths, while the extents are measured from the centre: "L" with 30 and
    // 10 reaches 15 and 5. Its first point (10, -5) is where the straight side meets the end arc,
    // 15 - 5 along. A corner radius of 3 starts the rectangle at 20 - 3 = 17, and one of 50 is cut
    // to 10 and starts it at 10. A full circle has 49 points: 48 chords and the first point
    // repeated.
    struct Case {
        const char* type;
        double w1, w2, w3;
        std::size_t count;
        Point2 first;
        double u_max, v_max;  // largest |u| and |v|
        bool closed;
        double tol = 1e-9;  // of the extents
    } cases[] = {
        {"D", 0.3, 0, 0, 49, {0.25, 0}, 0.25, 0.25, true},  // never below Ø0.5
        {"C", 20, 0, 0, 49, {10, 0}, 10, 10, true},
        {"L", 10, 12, 0, 49, {6, 0}, 6, 6, true},  // no longer than wide: a circle of w2
        {"L", 30, 10, 0, 51, {10, -5}, 15, 5, true},
        {"M", 40, 8, 0, 51, {16, -4}, 20, 4, true},
        {"PZ", 20, 8, 15, 76, {j, 4}, 19, 10, true, 3e-3},  // 48 chords of the circle
        {"PZ", 8, 10, 15, 0, {}, 0, 0, false},  // slot wider than the circle
        {"PZ", 0, 4, 15, 0, {}, 0, 0, false},
        {"R", 40, 20, 0, 5, {-20, -10}, 20, 10, true},
        {"R", 40, 20, 3, 29, {17, -10}, 20, 10, true},
        {"R", 40, 20, 50, 29, {10, -10}, 20, 10, true},  // corner radius capped at hy
        {"S", 3, 20, -1, 5, {-1.5, -10}, 1.5, 10, true},
        {"X", 1, 1, 1, 5, {-3, -3}, 3, 3, false},  // unknown type: a cross marker
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.w1));
        auto pts = preview_detail::outline_uv(c.type, c.w1, c.w2, c.w3);
        ASSERT_EQ(pts.size(), c.count);
        // Sizes that make no shape give an empty outline, for which front() and back() below would
        // be undefined.
        if (pts.empty()) continue;
        EXPECT_NEAR(pts.front().x, c.first.x, 1e-9);
        EXPECT_NEAR(pts.front().y, c.first.y, 1e-9);
        double um = 0, vm = 0;
        for (const Point2& p : pts) {
            um = std::max(um, std::fabs(p.x));
            vm = std::max(vm, std::fabs(p.y));
        }
        EXPECT_NEAR(um, c.u_max, c.tol);
        EXPECT_NEAR(vm, c.v_max, c.tol);
        // A closed outline repeats its first point at the end, so whoever draws it need not add
        // the last edge.
        if (c.closed) {
            EXPECT_NEAR(pts.back().x, pts.front().x, 1e-9);
            EXPECT_NEAR(pts.back().y, pts.front().y, 1e-9);
        }
    }
}

TEST(Preview, PocketShowsTheEnginesToolContourAndSteps) {
    JbxJob job = job_from_file("worked.jbx");  // Ø20 pocket at (100, 20), steps 3 and 6
    MachineSetup setup = standard_setup();
    auto all = preview_cut(job, &setup, first_cut(job));
    ASSERT_EQ(all.size(), 1u);
    const WorkPreview& pv = preview_of(all, work_at(job, 0));
    // The preview points to the job's own record and not to a copy, so it must not be used after
    // the job is gone.
    EXPECT_EQ(pv.rec, &work_at(job, 0));
    EXPECT_EQ(pv.side, 1);
    ASSERT_TRUE(pv.frame.has_value());
    EXPECT_TRUE(pv.warnings.empty());
    EXPECT_DOUBLE_EQ(pv.max_depth, 6.0);
    ASSERT_EQ(pv.centers.size(), 1u);
    EXPECT_NEAR(pv.centers[0].x, 100, 1e-9);
    EXPECT_NEAR(pv.centers[0].y, 20, 1e-9);
    EXPECT_NEAR(pv.centers[0].z, 50, 1e-9);
    ASSERT_EQ(pv.outlines.size(), 1u);
    EXPECT_EQ(pv.outlines[0].size(), 49u);
    // The outline starts at the centre's X plus the radius, 100 + 10, and lies on the surface of
    // the top face at height 50.
    EXPECT_NEAR(pv.outlines[0][0].x, 110, 1e-9);
    EXPECT_NEAR(pv.outlines[0][0].z, 50, 1e-9);
    // Bands 0..3 and 3..6 below the top face.
    ASSERT_EQ(pv.bands.size(), 2u);
    EXPECT_NEAR(pv.bands[0].top[0].z, 50, 1e-9);
    EXPECT_NEAR(pv.bands[0].bottom[0].z, 47, 1e-9);
    EXPECT_NEAR(pv.bands[1].top[0].z, 47, 1e-9);
    EXPECT_NEAR(pv.bands[1].bottom[0].z, 44, 1e-9);
    EXPECT_TRUE(pv.bands[0].material && pv.bands[1].material);
    // The tool and the contour are the NC run's.
    Engine e = quiet_engine(job, setup);
    auto p = e.prepare_cut(first_cut(job));
    ASSERT_EQ(p.cut->works.size(), 1u);
    const WorkContext& run = *p.cut->works[0];
    ASSERT_EQ(pv.contexts.size(), 1u);
    EXPECT_EQ(pv.contexts[0]->WTNo, run.WTNo);
    EXPECT_EQ(pv.contexts[0]->path, run.path);
    EXPECT_EQ(pv.contexts[0]->WDTD, run.WDTD);
    EXPECT_EQ(kelvio::marks::plain(pv.tool), "T12  T12 D10  (Ø10)");
    // Path at the first step with its extra plunge (3 + 2 below the surface):
    // every point 5 mm from the centre, the last back at the entry.
    ASSERT_EQ(pv.paths.size(), 1u);
    // More than eight points show that the arcs were split into chords; their bare end points
    // would be too few to draw a circle.
    ASSERT_GT(pv.paths[0].size(), 8u);
    for (const Point3& q : pv.paths[0]) {
        EXPECT_NEAR(q.z, 45, 1e-9);
        // The pocket has radius 10 and the Ø10 tool radius 5, so the tool's centre runs at 10 - 5
        // = 5 from the middle.
        EXPECT_NEAR(std::hypot(q.x - 100, q.y - 20), 5, 1e-6);
    }
    EXPECT_NEAR(pv.paths[0].back().x, pv.paths[0].front().x, 1e-6);
    EXPECT_NEAR(pv.paths[0].back().y, pv.paths[0].front().y, 1e-6);
    // The contexts outlive the call's cut context.
    EXPECT_EQ(pv.contexts[0]->cut->CLength, 1000);
}

TEST(Preview, ArcsOfThePathFollowTheMillingDirection) {
    // A 40 x 20 pocket with corner radius 8 milled by the Ø10 tool: the
    // centre runs a 30 x 10 rectangle with corners of radius 3, clockwise or
    // counter-clockwise; an arc swept the wrong way round would spoil the area.
    const double expected = 300.0 - (4.0 - std::numbers::pi) * 9.0;
    double areas[2] = {};
    for (int dir = 0; dir < 2; ++dir) {
        JbxJob job = job_from_text(cut_of(work(
            "R", "R", "WW1 = 40\nWW2 = 20\nWW3 = 8\nWDepth = 4\nWMillDir = " + std::to_string(dir) + "\n")));
        MachineSetup setup = make_setup({make_tool(12, 10)});
        auto all = preview_cut(job, &setup, first_cut(job));
        const auto& pts = preview_of(all, work_at(job, 0)).paths.at(0);
        // The shoelace formula: it sums the cross products of neighbouring points and is halved
        // below. The result is positive for one direction of travel and negative for the other, so
        // it checks size and direction together.
        double area = 0.0;
        for (std::size_t i = 0; i + 1 < pts.size(); ++i)
            area += pts[i].x * pts[i + 1].y - pts[i + 1].x * pts[i].y;
        // Adds the edge from the last point to the first, so that the sum is right whether or not
        // the path repeats its start.
        area += pts.back().x * pts.front().y - pts.front().x * pts.back().y;
        areas[dir] = area / 2.0;
        // The tolerance leaves room for arcs drawn as chords, which enclose slightly less area. An
        // arc swept the wrong way would miss by far more.
        EXPECT_NEAR(std::fabs(areas[dir]), expected, 0.5) << dir;
    }
    // The product is negative only if the signs differ. The test asks for opposite directions but
    // does not say which setting is clockwise.
    EXPECT_LT(areas[0] * areas[1], 0.0);
}

TEST(Preview, DepthTableBandsOnlyWhereAStepGoesDeeper) {
    JbxJob job = job_from_text(cut_of(work(
        "H", "D",
        "WW1 = 8\nWDT0D = 5\nWDT0M = 1\nWDT1D = 3\nWDT1M = 1\nWDT2D = 8\nWDT2M = 0\n")));
    auto all = preview_cut(job, nullptr, first_cut(job));
    const WorkPreview& pv = preview_of(all, work_at(job, 0));
    EXPECT_DOUBLE_EQ(pv.max_depth, 8.0);
    // The rows are 5, 3 and 8 deep. The first makes the band 0 to 5, the second stays above what
    // is already reached and adds nothing, and the third adds 5 to 8. From the top at 60 the
    // borders lie at 55 and 52.
    ASSERT_EQ(pv.bands.size(), 2u);
    EXPECT_NEAR(pv.bands[0].top[0].z, 60, 1e-9);
    EXPECT_NEAR(pv.bands[0].bottom[0].z, 55, 1e-9);
    EXPECT_TRUE(pv.bands[0].material);
    EXPECT_NEAR(pv.bands[1].top[0].z, 55, 1e-9);
    EXPECT_NEAR(pv.bands[1].bottom[0].z, 52, 1e-9);
    EXPECT_FALSE(pv.bands[1].material);  // the 8 mm row is void
}

TEST(Preview, MirroredWorkHasTwoOfEverything) {
    // A keyhole turned by 90 degrees: its mirror image differs from itself.
    JbxJob job = job_from_text(cut_of(work(
        "K", "PZ", "WW1 = 20\nWW2 = 8\nWW3 = 15\nWAngle = 90\nWXMirror = 1\nWDT0D = 2\nWDT0M = "
                   "1\nWDT1D = 4\nWDT1M = 1\n")));
    MachineSetup setup = standard_setup();
    auto all = preview_cut(job, &setup, first_cut(job));
    const WorkPreview& pv = preview_of(all, work_at(job, 0));
    // The text behind << is evaluated only when the check fails, that is when there is a warning,
    // so front() never meets an empty list.
    EXPECT_TRUE(pv.warnings.empty()) << pv.warnings.front();
    ASSERT_EQ(pv.centers.size(), 2u);
    EXPECT_NEAR(pv.centers[0].x, 100, 1e-9);
    // The mirror image lies at the same distance from the other end of the 1000 long cut: 1000 -
    // 100 = 900.
    EXPECT_NEAR(pv.centers[1].x, 900, 1e-9);
    ASSERT_EQ(pv.outlines.size(), 2u);
    // Two depth rows for each of the two positions give four bands.
    EXPECT_EQ(pv.bands.size(), 4u);
    EXPECT_EQ(pv.paths.size(), 2u);
    EXPECT_EQ(pv.contexts.size(), 2u);
    // Turned by 90 degrees, the first point (j, 4) lies at (-4, j); the
    // mirrored copy at (+4, j) from its centre.
    const double j = std::sqrt(84.0);
    // The work as written comes first and its mirror image second, in the outlines as in the
    // centres and contexts: 100 - 4 = 96 and 900 + 4 = 904.
    EXPECT_NEAR(pv.outlines[0][0].x, 96, 1e-9);
    EXPECT_NEAR(pv.outlines[0][0].y, 25 + j, 1e-9);
    EXPECT_NEAR(pv.outlines[1][0].x, 904, 1e-9);
    EXPECT_NEAR(pv.outlines[1][0].y, 25 + j, 1e-9);
    EXPECT_TRUE(pv.contexts[1]->x_mirrored);
}

TEST(Preview, EngineLessPreviewsKeepTheGeometry) {
    // Without a set-up, and for a disabled work: outline and bands only.
    struct Case {
        const char* name;
        bool with_setup;
        const char* extra;
    } cases[] = {{"no set-up", false, ""}, {"disabled", true, "WDisable = 1\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JbxJob job = job_from_text(cut_of(work("H", "D", std::string("WW1 = 8\nWDepth = 5\n") + c.extra)));
        MachineSetup setup = standard_setup();
        // A null set-up is allowed and means that no machine is chosen.
        auto all = preview_cut(job, c.with_setup ? &setup : nullptr, first_cut(job));
        const WorkPreview& pv = preview_of(all, work_at(job, 0));
        EXPECT_EQ(pv.outlines.size(), 1u);
        EXPECT_EQ(pv.bands.size(), 1u);
        EXPECT_DOUBLE_EQ(pv.max_depth, 5.0);
        EXPECT_TRUE(pv.tool.empty());
        EXPECT_TRUE(pv.paths.empty());
        EXPECT_TRUE(pv.contexts.empty());
        // A missing machine and a disabled work are ordinary states, so neither is worth a
        // warning. An empty tool text is the only sign that the engine took no part.
        EXPECT_TRUE(pv.warnings.empty());
    }
}

TEST(Preview, ABodyLeftOutIsMadeLaterAsTheFullPreviewHasIt) {
    // Mirrored, on the free face, with a void step, with draft rows, with an
    // expression failure, with a failing plane, disabled: previews without
    // their depth bodies are the full previews but for the bands, and
    // preview_bands gives each work the full preview's bands bit for bit,
    // touching neither the work's failures nor what the next preview says.
    const std::string works =
        work("M", "C", "WW1 = 30\nWDepth = 3\nWXMirror = 1\n") +
        ":WORK\nWComment = F\nWType = R\nWSide = 7\nWPAngleX = 30\nWX1 = 600\nWY1 = 10\nWW1 = 30\nWW2 = 16\n"
        "WW3 = 2\nWDT0D = 2\nWDT0M = 1\nWDT1D = 4\nWDT1M = 0\nWDT2D = 6\nWDT2M = 1\n" +
        work("V", "L", "WW1 = 40\nWW2 = 12\nWDT0D = 2\nWDT0M = 1\nWDT1D = 5\nWDT1M = 1\n") +
        work("E", "D", "WW1 = 8\nWDepth = 5\nWHeight = 2 +\n") +
        ":WORK\nWComment = P\nWType = D\nWSide = 9\nWX1 = 100\nWY1 = 25\nWW1 = 8\nWDepth = 5\n" +
        work("K", "D", "WW1 = 8\nWDepth = 5\nWDisable = 1\n");
    JbxJob job = job_from_text(cut_of(works));
    // The draft depths differ from the work's stored 2 and 5. preview_bands has to read the draft
    // as well, or its bands for this work would not match.
    work_at(job, 2)._preview_steps = {DepthRow{1.5, 1}, DepthRow{7.0, 1}};
    MachineSetup setup = standard_setup();
    // Turns the bands into a list of bit patterns. Comparing these is stricter than comparing
    // doubles, since 0.0 and -0.0 are equal as numbers but not as bits, and it shows that both
    // ways do the same arithmetic in the same order.
    auto bits = [](const std::vector<PreviewBand>& bands) {
        std::vector<std::uint64_t> out;
        for (const PreviewBand& b : bands) {
            out.push_back(b.material ? 1 : 0);
            for (const auto* pts : {&b.top, &b.bottom})
                for (const Point3& q : *pts)
                    for (double v : {q.x, q.y, q.z}) out.push_back(std::bit_cast<std::uint64_t>(v));
        }
        return out;
    };
    const auto full = preview_cut(job, &setup, first_cut(job));
    // The last argument set to false leaves out the depth bodies; everything else is still worked
    // out.
    const auto lean = preview_cut(job, &setup, first_cut(job), false);
    ASSERT_EQ(lean.size(), full.size());
    // Counts the works that have a body at all. Without it the comparisons would also pass if the
    // bands were empty everywhere.
    std::size_t with_body = 0;
    for (const auto& wp : first_cut(job).works) {
        const WorkRec& w = *wp;
        SCOPED_TRACE(w.s("WComment"));
        const WorkPreview& a = preview_of(full, w);
        const WorkPreview& b = preview_of(lean, w);
        EXPECT_TRUE(b.bands.empty());
        EXPECT_EQ(a.outlines, b.outlines);
        EXPECT_EQ(a.centers, b.centers);
        EXPECT_EQ(a.paths, b.paths);
        EXPECT_EQ(a.tool, b.tool);
        EXPECT_EQ(a.warnings, b.warnings);
        EXPECT_EQ(a.max_depth, b.max_depth);
        EXPECT_EQ(a.plane_outline, b.plane_outline);
        EXPECT_EQ(a.contexts.size(), b.contexts.size());
        // A copy taken before the call: preview_bands reads the record's fields again, and a
        // failing expression met on the way must not be added to the list or removed from it.
        const std::vector<std::string> errors = w.errors;
        EXPECT_EQ(bits(preview_bands(w)), bits(a.bands));
        EXPECT_EQ(w.errors, errors);
        with_body += a.bands.empty() ? 0 : 1;
    }
    // Five of the six works have a body. Only the one on face 9 has none, because its plane fails;
    // the disabled one and the one with the bad expression keep theirs.
    EXPECT_EQ(with_body, 5u);
    // Another full preview after the calls to preview_bands has to give the same bands as the
    // first, so those calls left nothing behind in the record.
    EXPECT_EQ(bits(preview_of(preview_cut(job, &setup, first_cut(job)), work_at(job, 2)).bands),
              bits(preview_of(full, work_at(job, 2)).bands));
}

TEST(Preview, ExpressionFailuresAreReportedOnce) {
    const std::string jbx = cut_of(work("H", "D", "WW1 = 8\nWDepth = 5\nWHeight = 2 +\n"));
    {
        // Without the engine the preview reports the record's failure itself.
        JbxJob job = job_from_text(jbx);
        auto all = preview_cut(job, nullptr, first_cut(job));
        const auto& w = preview_of(all, work_at(job, 0)).warnings;
        ASSERT_EQ(w.size(), 1u);
        // rfind with start 0 compares only the beginning. The rest of the message is the
        // expression reader's own wording, which this test leaves open.
        EXPECT_EQ(kelvio::marks::plain(w[0]).rfind("İfade hatası: WHeight = '2 +': ", 0), 0u) << kelvio::marks::plain(w[0]);
    }
    {
        // The engine reports it with the build and empties the list.
        JbxJob job = job_from_text(jbx);
        MachineSetup setup = standard_setup();
        auto all = preview_cut(job, &setup, first_cut(job));
        const auto& w = preview_of(all, work_at(job, 0)).warnings;
        // Exactly one warning: the preview must not add its own text for a failure that the engine
        // has already reported under the work's name.
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(kelvio::marks::plain(w[0]).rfind("H: ifade hatası WHeight = '2 +': ", 0), 0u) << kelvio::marks::plain(w[0]);
    }
}

TEST(Preview, EveryPreviewWarnsAboutTheExpressionFailureAgain) {
    // Previews of an unchanged cut, one after the other, with and without a
    // machine: each shows the failure once, as the first one did.
    JbxJob job = job_from_text(cut_of(work("c", "D", "WW1 = 8\nWDepth = 5\nWAngle = bar*\n")));
    MachineSetup setup = standard_setup();
    // The sequence holds each change between two neighbouring previews: with to with, with to
    // without, without to without, and without to with. A failure remembered or cleared by one
    // kind of preview would show up in the next as a missing or doubled warning.
    const bool with_setup[] = {true, true, false, true, false, false, true};
    int n = 0;
    for (const bool engine : with_setup) {
        SCOPED_TRACE("preview " + std::to_string(++n) + (engine ? " with" : " without") + " machine");
        auto all = preview_cut(job, engine ? &setup : nullptr, first_cut(job));
        const auto& w = preview_of(all, work_at(job, 0)).warnings;
        ASSERT_EQ(w.size(), 1u);
        // The engine puts the work's comment in front of its message; the preview's own message
        // has no such prefix.
        const std::string head = engine ? "c: ifade hatası WAngle = 'bar*': " : "İfade hatası: WAngle = 'bar*': ";
        EXPECT_EQ(kelvio::marks::plain(w[0]).rfind(head, 0), 0u) << kelvio::marks::plain(w[0]);
        EXPECT_NE(kelvio::marks::plain(w[0]).find("Geçersiz sözdizimi"), std::string::npos) << kelvio::marks::plain(w[0]);
    }
}

TEST(Preview, NoSuitableToolGivesTheEnginesWarnings) {
    const std::string jbx = cut_of(work("H", "D", "WW1 = 3\nWDepth = 5\n"));
    MachineSetup setup = standard_setup();
    JbxJob job = job_from_text(jbx);
    auto all = preview_cut(job, &setup, first_cut(job));
    const WorkPreview& pv = preview_of(all, work_at(job, 0));
    // The job is read again from the text, so the engine works on a record that no preview has
    // touched, and both sides start from the same state.
    JbxJob again = job_from_text(jbx);
    Engine e = quiet_engine(again, setup);
    CutContext cc = cut_context(first_cut(again));
    // When no tool fits, build_work returns an empty list and leaves the reasons in the engine's
    // warnings; it does not throw.
    EXPECT_TRUE(e.build_work(work_at(again, 0), cc).empty());
    ASSERT_EQ(e.warnings.size(), 2u);
    // The whole lists are compared, so the preview may neither drop nor reorder nor reword what
    // the engine says.
    EXPECT_EQ(kelvio::test::plain_texts(pv.warnings), kelvio::test::plain_texts(e.warnings));
    EXPECT_EQ(kelvio::marks::plain(pv.warnings[1]), "H: Ø3.0 delik için " + SIDE_NAMES.at(1) + " yüzde takım yok");
    EXPECT_TRUE(pv.paths.empty());
    EXPECT_TRUE(pv.tool.empty());
    // The shape of the hole does not depend on a tool, so it is still shown.
    EXPECT_EQ(pv.outlines.size(), 1u);
}

TEST(Preview, DraftRowsDriveTheDepthBodyOnly) {
    JbxJob job = job_from_file("worked.jbx");
    WorkRec& w = work_at(job, 0);
    // Draft rows replace the stored rows for the depth body: 2 and 9 below the top at 50 give 48
    // and 41. The maximum depth follows the draft too.
    w._preview_steps = {DepthRow{2.0}, DepthRow{9.0, 0}};
    MachineSetup setup = standard_setup();
    auto all = preview_cut(job, &setup, first_cut(job));
    const WorkPreview& pv = preview_of(all, w);
    EXPECT_DOUBLE_EQ(pv.max_depth, 9.0);
    ASSERT_EQ(pv.bands.size(), 2u);
    EXPECT_NEAR(pv.bands[0].bottom[0].z, 48, 1e-9);
    EXPECT_NEAR(pv.bands[1].bottom[0].z, 41, 1e-9);
    EXPECT_FALSE(pv.bands[1].material);
    // The build keeps the stored 3 and 6 (plus the extra plunge of 2).
    ASSERT_EQ(pv.contexts.size(), 1u);
    // Drafts must not reach the build, or an edit that has not been stored yet would change what
    // the machine is told: 3 + 2 = 5 and 6 + 2 = 8 are the stored steps.
    EXPECT_EQ(pv.contexts[0]->WDTD, (std::vector<double>{5.0, 8.0}));
    EXPECT_NEAR(pv.paths.at(0).at(0).z, 45, 1e-9);
}

TEST(Preview, FailingPlaneGivesAGeometryLessPreview) {
    struct Case {
        const char* keys;
        int side;
        const char* message;
    } cases[] = {
        {"WSide = 9\n", 9, "Yüz 9 desteklenmiyor."},
        {"WSide = 7\nWPAngleX = 45\nWPAngleZ2 = 10\n", 7,
         "Bu dosyadaki ara açı dönüşü için çalışma düzlemini yeniden tanımlayın."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The failing work stands first and a sound one second, so the test also shows that one
        // failure does not end the preview of the cut.
        JbxJob job = job_from_text(cut_of(":WORK\nWComment = H\nWType = D\nWW1 = 8\nWDepth = 5\n" +
                                          std::string(c.keys) + work("B", "D", "WW1 = 8\nWDepth = 5\n")));
        MachineSetup setup = standard_setup();
        auto all = preview_cut(job, &setup, first_cut(job));
        const WorkPreview& pv = preview_of(all, work_at(job, 0));
        // The face number is reported even when no plane can be made for it, as with 9 here.
        EXPECT_EQ(pv.side, c.side);
        EXPECT_FALSE(pv.frame.has_value());
        // The plane's message is the only warning, and it comes without the work's name although a
        // machine is given.
        EXPECT_EQ(kelvio::test::plain_texts(pv.warnings), std::vector<std::string>{c.message});
        EXPECT_TRUE(pv.outlines.empty() && pv.contexts.empty() && pv.bands.empty());
        // The next work is previewed as usual.
        EXPECT_EQ(preview_of(all, work_at(job, 1)).contexts.size(), 1u);
    }
}

TEST(Preview, PlaneFailureOfTheVariablesIsThePlanesOwn) {
    // A cut offset without a finite value spoils the variables a free-angle
    // plane is read in: the preview and the engine both give the plane's
    // message.
    JbxJob job = job_from_text(
        ":JOB\nJIdentNo = P\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n"
        "COffsetX = 1e999\n"
        ":WORK\nWComment = H\nWType = D\nWSide = 7\nWPAngleX = 45\nWX1 = 100\nWW1 = 8\nWDepth = 5\n");
    const std::string message = "Ara açı düzleminin başlangıç ve açı değerlerini kontrol edin.";
    for (const bool with_setup : {false, true}) {
        SCOPED_TRACE(with_setup ? "with machine" : "without machine");
        MachineSetup setup = standard_setup();
        auto all = preview_cut(job, with_setup ? &setup : nullptr, first_cut(job));
        // The same single message with and without a machine. Comparing the whole list also rules
        // out an additional expression warning about the variables.
        EXPECT_EQ(preview_of(all, work_at(job, 0)).warnings, std::vector<std::string>{message});
    }
    MachineSetup setup = standard_setup();
    Engine e = quiet_engine(job, setup);
    CutContext cc = cut_context(first_cut(job));
    EXPECT_TRUE(e.build_work(work_at(job, 0), cc).empty());
    // The engine called directly puts "H: " in front of the same text. Only the last warning is
    // checked, so others may come before it.
    EXPECT_EQ(kelvio::marks::plain(e.warnings.back()), "H: " + message);
}

TEST(Preview, FreeAnglePlaneIsShownOnlyForFaceSeven) {
    JbxJob job = job_from_text(cut_of(
        ":WORK\nWComment = F\nWType = D\nWSide = 7\nWPAngleX = 45\nWX1 = 100\nWW1 = 8\nWDepth = 2\n" +
        work("T", "D", "WW1 = 8\nWDepth = 5\n")));
    auto all = preview_cut(job, nullptr, first_cut(job));
    const WorkPreview& free = preview_of(all, work_at(job, 0));
    EXPECT_EQ(free.side, 7);
    // The plane is worked out again from the record with the bar's 50 by 60 section, and the
    // preview has to show the same corners and origin.
    WorkPlane plane = work_plane(work_at(job, 0), 50, 60);
    ASSERT_EQ(free.plane_outline.size(), 4u);
    const auto corners = plane.outline(1000, 50, 60);
    // This form of std::equal takes as many points from the preview as there are corners and does
    // not check its length; the size assertion above makes that safe to read.
    EXPECT_TRUE(std::equal(corners.begin(), corners.end(), free.plane_outline.begin()));
    ASSERT_TRUE(free.plane_origin.has_value());
    EXPECT_EQ(*free.plane_origin, plane.origin());
    const WorkPreview& top = preview_of(all, work_at(job, 1));
    // The fixed faces need no drawn plane, so outline and origin stay empty and a caller has to
    // test for that before using them.
    EXPECT_TRUE(top.plane_outline.empty());
    EXPECT_FALSE(top.plane_origin.has_value());
}

TEST(Preview, EngineFailureBecomesAWarningOfTheWork) {
    JbxJob job = job_from_text(cut_of(work("H", "D", "WW1 = 8\nWDepth = 5\n")));
    // The negative extra plunge is refused by the engine, not by the preview, and the setting
    // belongs to the machine. The work itself is sound, so its outline remains.
    MachineSetup setup = make_setup({make_tool(3, 8)}, {{"_KelvioDepthExtra", "-1"}});
    auto all = preview_cut(job, &setup, first_cut(job));
    const WorkPreview& pv = preview_of(all, work_at(job, 0));
    EXPECT_EQ(kelvio::test::plain_texts(pv.warnings), std::vector<std::string>{"H: Derinliğe ek dalma sıfır veya daha büyük olmalı"});
    EXPECT_TRUE(pv.contexts.empty());
    EXPECT_EQ(pv.outlines.size(), 1u);
}

TEST(Preview, BatchToolIsTheRunsTool) {
    // Alone each hole would take the Ø10 drill; the instance shares the mill
    // at place 6, and so does its preview.
    JbxJob job = job_from_file("macro.jbx");
    work_at(job, 0).sec->values.set("WW1", "12");
    MachineSetup setup = make_setup({make_tool(9, 10, "DRILL"), make_tool(6, 8), make_tool(8, 14)});
    auto all = preview_cut(job, &setup, first_cut(job));
    Engine e = quiet_engine(job, setup);
    // The recording post keeps the place, comment and number of each work it is given, which is
    // what the preview is compared with.
    RecordingPost post(true);
    e.run(post);
    ASSERT_EQ(post.works.size(), 4u);
    for (const auto& seen : post.works) {
        // The post sees the works' comments and not the records, so the record is looked up by its
        // comment. This relies on the comments in the cut being different.
        const auto w = std::find_if(first_cut(job).works.begin(), first_cut(job).works.end(),
                                    [&](const auto& r) { return r->s("WComment") == seen.comment; });
        ASSERT_NE(w, first_cut(job).works.end());
        const WorkPreview& pv = preview_of(all, **w);
        ASSERT_EQ(pv.contexts.size(), 1u) << seen.comment;
        EXPECT_EQ(pv.contexts[0]->WTNo, seen.place) << seen.comment;
    }
    // Fixes the place itself: if preview and run agreed on a wrong tool, the loop above would
    // still pass.
    EXPECT_EQ(preview_of(all, work_at(job, 0)).contexts[0]->WTNo, 6);
}

TEST(Preview, MacroNamesEqualTheRunsSubprograms) {
    struct Case {
        const char* name;
        std::string jbx;
        bool batches;
    } cases[] = {
        {"holes", cut_of(work("A", "D", "WX1 = 300\nWW1 = 8\nWDepth = 5\n") +
                         work("B", "D", "WX1 = 200\nWW1 = 10\nWDepth = 5\n") +
                         work("C", "D", "WW1 = 8\nWDepth = 5\nWXMirror = 1\n")),
         false},
        {"batch", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text stands for the stored job file, and batches decides both the tools and
        // whether the recording post takes batches.
        JbxJob job = c.jbx.empty() ? job_from_file("macro.jbx") : job_from_text(c.jbx);
        MachineSetup setup = c.batches ? make_setup({make_tool(9, 10, "DRILL"), make_tool(8, 14)})
                                       : standard_setup();
        auto names = macro_names(job, setup, first_cut(job));
        Engine e = quiet_engine(job, setup);
        RecordingPost post(c.batches);
        e.run(post);
        // Rebuild the run's names per work from what the post-processor saw.
        std::map<std::string, std::vector<std::string>> expected, got;
        for (const auto& seen : post.works) {
            char num[16];
            // A name is L, the tool's place and the number padded to four digits: place 12 with
            // number 1 gives L120001, place 3 with number 2 gives L30002.
            std::snprintf(num, sizeof num, "%04lld", seen.uid);
            expected[seen.comment].push_back("L" + std::to_string(seen.place) + num);
        }
        // Works are joined by comment again, and one without a name is left out on both sides. The
        // mirrored hole runs twice, so it has to be listed with two names here as well.
        for (const auto& w : first_cut(job).works)
            if (names.count(w->id())) got[w->s("WComment")] = names.at(w->id());
        EXPECT_EQ(got, expected);
    }
    // The holes in detail: place 12 first, the two Ø8 holes share a number.
    JbxJob job = job_from_text(cases[0].jbx);
    MachineSetup setup = standard_setup();
    auto names = macro_names(job, setup, first_cut(job));
    // The Ø10 hole is second in the cut but has number 1, because numbers follow the order of
    // machining and not the order in the job.
    EXPECT_EQ(names.at(work_at(job, 1).id()), std::vector<std::string>{"L120001"});
    EXPECT_EQ(names.at(work_at(job, 0).id()), std::vector<std::string>{"L30002"});
    // The hole and its mirror image call the same subprogram, hence one name twice and not two
    // numbers.
    EXPECT_EQ(names.at(work_at(job, 2).id()), (std::vector<std::string>{"L30002", "L30002"}));
}

TEST(Preview, MacroNamesAreTheNamesOfTheFilesWritten) {
    // A notch near either end of the part, in both machine directions, and a
    // hole: every name the preview gives is a subprogram file of the run.
    struct Case {
        // The notch lies 40 from one end or the other of a 1000 long part. At direction "0" the
        // low end belongs to place 42 and the high end to 41; direction "1" swaps them.
        double x;
        const char* direction;
        const char* saw;  // the file of the notch (the saw comes first: tool places descending)
    } cases[] = {{40, "0", "L420001"}, {960, "0", "L410001"}, {40, "1", "L410001"}, {960, "1", "L420001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " " + c.direction);
        JbxJob job = job_from_text(
            ":JOB\nJIdentNo = S\n:BAR\nBWidth = 40\nBHeight = 50\nBLength = 6000\n:CUT\nCLength = 1000\n"
            "CAngleLV = 90\nCAngleRV = 90\n"
            ":WORK\nWComment = Delik\nWType = D\nWSide = 1\nWX1 = 500\nWY1 = 20\nWW1 = 8\nWDepth = 5\n"
            ":WORK\nWComment = Kertme\nWType = S\nWSide = 2\nWX1 = " + std::to_string(c.x) +
            "\nWY1 = -25\nWW1 = 30\nWW2 = 3\nWDepth = 10\n");
        Tool saw = make_tool(41, 300, "SAW");
        // The set-up holds the saw only once, at place 41; the 42 in some of the names therefore
        // does not come from a second tool in the list.
        saw.xside = 2;
        MachineSetup setup = make_setup({make_tool(3, 8), saw}, {{"m_OptionD_PPVar0", c.direction}});
        // The names are asked for before the run, so they cannot have been taken from its results.
        const auto names = macro_names(job, setup, first_cut(job));
        const auto out = std::filesystem::path(KELVIO_BINARY_DIR) / "preview_macro_files";
        // The cases share one folder, so it is emptied for each of them and files of the case
        // before are not left in it.
        std::filesystem::remove_all(out);
        MX340_70Post post(utf8_of(out), "Salı 15.12.2026");
        Engine e = quiet_engine(job, setup);
        e.run(post);
        std::set<std::string> files;
        for (const auto& p : post.written_files) {
            const std::filesystem::path f(p);
            // Only .nc files count, and the name without its extension is the subprogram's name.
            // Other files that the post writes are passed over.
            if (f.extension() == ".nc") files.insert(utf8_of(f.stem()));
        }
        std::set<std::string> named;
        for (const auto& [id, list] : names) named.insert(list.begin(), list.end());
        // Equal sets check both directions: no name without a file, and no file that the preview
        // did not name.
        EXPECT_EQ(named, files);
        EXPECT_EQ(names.at(work_at(job, 1).id()), std::vector<std::string>{c.saw});
        // The hole always has number 2, since the saw's place is higher than 3 and is machined
        // first, whichever end the notch is on.
        EXPECT_EQ(names.at(work_at(job, 0).id()), std::vector<std::string>{"L30002"});
    }
}

TEST(Preview, MacroNamesPassPreparationFailuresOn) {
    JbxJob job = job_from_text(":JOB\n:BAR\nBWidth = 50\nBHeight = 60\n:CUT\nCLength = sqrt(-1)\n" +
                               work("H", "D", "WW1 = 8\nWDepth = 5\n"));
    MachineSetup setup = standard_setup();
    // The length has no real value, so the cut cannot be prepared. The error goes on to the
    // caller, who could not tell an empty map from a cut without subprograms.
    EXPECT_THROW(macro_names(job, setup, first_cut(job)), Error);
}

}  // namespace
}  // namespace kelvio
