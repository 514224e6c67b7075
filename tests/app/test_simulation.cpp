// The simulation's move list: built from the engine's own preparation.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <numbers>

#include "app/simulation.hpp"
#include "kelvio/engine_test_support.hpp"

namespace kelvio::app {
namespace {

using engine_test::job_from_text;
using engine_test::make_setup;
using engine_test::make_tool;

// The bar's own keys go before the cuts, because a key belongs to the section opened last. The
// height of 60 is the base for the surface levels checked below.
std::string bar_of(const std::string& cuts, const std::string& bar_keys = "") {
    return ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n" + bar_keys + cuts;
}
std::string cut_of(const std::string& works, const std::string& cut_keys = "") {
    return ":CUT\nCLength = 1000\n" + cut_keys + works;
}
// WSide = 1 is added unless the keys name a side themselves, so the key is never written twice by
// this helper.
std::string work(const std::string& comment, const std::string& type, const std::string& keys) {
    const bool sided = keys.find("WSide") != std::string::npos;
    return ":WORK\nWComment = " + comment + "\nWType = " + type + (sided ? "" : "\nWSide = 1") + "\nWY1 = 25\n" + keys;
}
// The first number is the tool's place. Place 41 holds the saw, which the notch needs.
MachineSetup standard_setup() {
    return make_setup({make_tool(3, 8), make_tool(12, 10), make_tool(5, 6), make_tool(9, 10, "DRILL"), make_tool(41, 300, "SAW")});
}

std::vector<std::string> labels_of(const Simulation& s, std::size_t op) {
    std::vector<std::string> out;
    for (const auto& m : s.moves)
        if (m.op == op) out.push_back(m.label);
    return out;
}
long count_of(const std::vector<std::string>& v, const std::string& label) {
    return std::count(v.begin(), v.end(), label);
}
// The labels of a list with every run of contour moves folded into one "~".
std::vector<std::string> folded(const std::vector<std::string>& v) {
    // PLUNGE, LINE, ARC, ARC, RETRACT becomes PLUNGE, "~", RETRACT. The order of steps can then be
    // compared without knowing how many moves a contour takes.
    std::vector<std::string> out;
    for (const auto& l : v) {
        const bool contour = l == move_label::ARC || l == move_label::LINE;
        if (contour && !out.empty() && out.back() == "~") continue;
        out.push_back(contour ? "~" : l);
    }
    return out;
}
// EXPECT rather than ASSERT, so a mismatch reports all three coordinates at once.
void expect_near(const Point3& a, const Point3& b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Three steps at depths 2, 4 and 6. M = 1 means the step is machined, while 0 makes it a void
// step, as in the slot further down.
const std::string THREE_STEPS = "WDT0D = 2\nWDT0M = 1\nWDT1D = 4\nWDT1M = 1\nWDT2D = 6\nWDT2M = 1\n";

TEST(SimulationMoves, ArcSamplingFollowsTheCircleInItsDirection) {
    using simulation_detail::arc_points;
    // A line, or an arc without centre, gives its end point.
    EXPECT_EQ(arc_points(Seg{"L", {0, 0}, {3, 4}, std::nullopt}), (std::vector<Point2>{{3, 4}}));
    EXPECT_EQ(arc_points(Seg{"CW", {0, 0}, {3, 4}, std::nullopt}), (std::vector<Point2>{{3, 4}}));
    struct Case {
        const char* name;
        Seg seg;
        double sweep;  // radians, signed
    };
    const double pi = std::numbers::pi;
    // The long way runs clockwise from 0° to 90°, which is -270° and not +90°. For the full
    // circles both ends are the same point, so the plain angle difference is 0 and must be taken
    // as a whole turn.
    const Case cases[] = {
        {"CCW quarter", Seg{"CCW", {5, 0}, {0, 5}, Point2{0, 0}}, pi / 2},
        {"CW quarter", Seg{"CW", {5, 0}, {0, -5}, Point2{0, 0}}, -pi / 2},
        {"CCW across the angle seam", Seg{"CCW", {0, -5}, {5, 0}, Point2{0, 0}}, pi / 2},
        {"CW the long way", Seg{"CW", {5, 0}, {0, 5}, Point2{0, 0}}, -3 * pi / 2},
        {"CCW full circle", Seg{"CCW", {12, 2}, {12, 2}, Point2{10, 2}}, 2 * pi},
        {"CW full circle", Seg{"CW", {12, 2}, {12, 2}, Point2{10, 2}}, -2 * pi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pts = arc_points(c.seg);
        // The default is 24 points whatever the sweep, and the start point is not among them.
        ASSERT_EQ(pts.size(), 24u);
        const Point2 ctr = *c.seg.c;
        const double r = std::hypot(c.seg.p1.x - ctr.x, c.seg.p1.y - ctr.y);
        const double a0 = std::atan2(c.seg.p1.y - ctr.y, c.seg.p1.x - ctr.x);
        for (std::size_t k = 0; k < pts.size(); ++k) {
            // k + 1, because the first point already lies one step past the start. A quarter
            // circle advances 3.75° each time, so k = 0 gives 3.75° and k = 23 gives the full 90°.
            const double a = a0 + c.sweep * static_cast<double>(k + 1) / 24.0;
            EXPECT_NEAR(pts[k].x, ctr.x + r * std::cos(a), 1e-9) << k;
            EXPECT_NEAR(pts[k].y, ctr.y + r * std::sin(a), 1e-9) << k;
        }
        // The last sample must land on the segment's end, since the next segment starts there.
        EXPECT_NEAR(pts.back().x, c.seg.p2.x, 1e-9);
        EXPECT_NEAR(pts.back().y, c.seg.p2.y, 1e-9);
    }
    EXPECT_EQ(arc_points(cases[0].seg, 4).size(), 4u);
}

TEST(SimulationMoves, DurationAtOneTimesSpeed) {
    EXPECT_DOUBLE_EQ(simulation_detail::duration_of(10.0), 10.0 / 120.0);
    // The time is the length divided by 120, but at least 0.002. A length of 0.1 would give about
    // 0.0008 and is raised, while 0.24 gives exactly 0.002, where both rules meet.
    EXPECT_DOUBLE_EQ(simulation_detail::duration_of(0.1), 0.002);
    EXPECT_DOUBLE_EQ(simulation_detail::duration_of(0.24), 0.002);
}

TEST(SimulationMoves, StepsPlungesContoursAndRetractsPerOperationType) {
    namespace L = move_label;
    JbxJob job = job_from_text(bar_of(cut_of(
        // A notch first (tool place 41 machines first), then a plunge-only hole
        // below a lowered surface, a circular pocket and a slot with a void step.
        ":WORK\nWType = S\nWSide = 2\nWX1 = 990\nWY1 = -30\nWW1 = 30\nWW2 = 3\nWDT0D = 5\nWDT0M = 1\nWDT1D = "
        "10\nWDT1M = 1\n" +
        work("H", "D", "WX1 = 100\nWHeight = -3\nWW1 = 10\n" + THREE_STEPS) +
        work("P", "C", "WX1 = 300\nWW1 = 20\n" + THREE_STEPS) +
        work("K", "L", "WX1 = 500\nWW1 = 30\nWW2 = 12\nWDT0D = 2\nWDT0M = 1\nWDT1D = 4\nWDT1M = 0\nWDT2D = 6\nWDT2M = 1\n"))));
    MachineSetup setup = standard_setup();
    Simulation sim = build_simulation(job, setup);
    ASSERT_EQ(sim.operations.size(), 4u);
    std::vector<std::string> types;
    for (const auto& o : sim.operations) types.push_back(o.wc->WType);
    // The order is fixed here because the checks below use the indexes 0 to 3 for notch, hole,
    // pocket and slot.
    ASSERT_EQ(types, (std::vector<std::string>{"S", "D", "C", "L"}));

    // The very first approach has no length; the notch's surface is its hull.
    EXPECT_EQ(folded(labels_of(sim, 0)),
              (std::vector<std::string>{L::PLUNGE, "~", L::RETRACT, L::PLUNGE, "~", L::CLEARANCE, L::BACK_TO_START}));
    // Both steps of the notch are machined along an open path, so the tool ends away from its
    // entry and needs the move back to the start. The closed slot below has none.
    EXPECT_EQ(count_of(labels_of(sim, 0), L::LINE), 2);  // the notch's one line per step
    // Plunge only: no contour, no retract between steps, entry = exit.
    EXPECT_EQ(labels_of(sim, 1), (std::vector<std::string>{L::APPROACH, L::SURFACE, L::PLUNGE, L::PLUNGE, L::PLUNGE,
                                                           L::CLEARANCE}));
    // A hole with a contour retracts once, after its last step.
    const auto pocket = labels_of(sim, 2);
    // The pocket's surface is not lowered, so no SURFACE move follows its approach as it did for
    // the hole.
    EXPECT_EQ(folded(pocket), (std::vector<std::string>{L::APPROACH, L::PLUNGE, "~", L::PLUNGE, "~", L::PLUNGE, "~",
                                                        L::CLEARANCE}));
    long arcs = 0, lines = 0;
    // A segment counts as an arc when it has a centre and is no "L", the same split that
    // arc_points makes. Counting the engine's own path keeps the expected numbers true if that
    // path gets other segments.
    for (const Seg& sg : sim.operations[2].wc->path.segs) (sg.c && sg.kind != "L" ? arcs : lines) += 1;
    // Three steps, each with 24 moves per arc. A line gives one move per step.
    EXPECT_EQ(count_of(pocket, L::ARC), 3 * 24 * arcs);
    EXPECT_EQ(count_of(pocket, L::LINE), 3 * lines);
    // Every other type retracts after every step; a void step is passed rapidly.
    EXPECT_EQ(folded(labels_of(sim, 3)), (std::vector<std::string>{L::APPROACH, L::PLUNGE, "~", L::RETRACT,
                                                                    L::VOID_STEP, L::RETRACT, L::PLUNGE, "~",
                                                                    L::CLEARANCE}));  // closed: exit = entry
}

TEST(SimulationMoves, MovesChainAndFollowTheEnginePointsAndLevels) {
    namespace L = move_label;
    JbxJob job = job_from_text(bar_of(cut_of(work("P", "C", "WX1 = 300\nWHeight = -3\nWW1 = 20\n" + THREE_STEPS) +
                                             work("K", "L", "WX1 = 500\nWW1 = 30\nWW2 = 12\nWDepth = 4\n"))));
    MachineSetup setup = standard_setup();
    Simulation sim = build_simulation(job, setup);
    // Without this an empty list would pass the loop below with nothing checked.
    ASSERT_FALSE(sim.moves.empty());
    for (std::size_t k = 0; k < sim.moves.size(); ++k) {
        const Move& m = sim.moves[k];
        SCOPED_TRACE(k);
        if (k > 0) {
            // No move is shorter than 1e-5, so one below that length is left out and may open a
            // gap of that size. This is why the tolerance is wider than the default.
            expect_near(m.start, sim.moves[k - 1].end, 1e-5);
            // The moves of one operation stand together, in the order of the operations list.
            EXPECT_GE(m.op, sim.moves[k - 1].op);
        }
        ASSERT_LT(m.op, sim.operations.size());
        EXPECT_EQ(m.wc, sim.operations[m.op].wc);
        const double len = std::hypot(m.end.x - m.start.x, m.end.y - m.start.y, m.end.z - m.start.z);
        EXPECT_GE(len, 1e-5);
        EXPECT_DOUBLE_EQ(m.duration, std::max(len / 120.0, 0.002));
        // Just plunges and contour moves cut; every other label is a rapid move.
        EXPECT_EQ(m.rapid, m.label != L::PLUNGE && m.label != L::ARC && m.label != L::LINE);
    }
    // The pocket: each plunge reaches its step's depth below the lowered
    // surface, and each contour run ends on the contour's last end point.
    WorkContext& wc = *sim.operations[0].wc;
    // The pointers lead into sim.moves and are also used to step on to the following moves, so the
    // vector must not change while they are in use.
    std::vector<const Move*> plunges;
    for (const auto& m : sim.moves)
        if (m.op == 0 && m.label == L::PLUNGE) plunges.push_back(&m);
    ASSERT_EQ(plunges.size(), 3u);
    ASSERT_EQ(wc.steps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // abs() and level() answer for the active step, so it has to be set before the engine's
        // points are read.
        wc.WDTActStep = i;
        expect_near(plunges[static_cast<std::size_t>(i)]->end, wc.abs(C::In, C::Depth));
        // The surface is at 60 - 3 = 57, so the three plunges end at 55, 53 and 51.
        EXPECT_NEAR(plunges[static_cast<std::size_t>(i)]->end.z, 57.0 - wc.steps[static_cast<std::size_t>(i)].D,
                    1e-9);
        // The contour starts right after its plunge.
        const Move* after = plunges[static_cast<std::size_t>(i)] + 1;
        std::size_t n = 0;
        // The number of moves in one pass round the contour: 24 for an arc, 1 for a line. It tells
        // where the run ends.
        for (const Seg& sg : wc.path.segs) n += sg.c && sg.kind != "L" ? 24 : 1;
        const Move& last = after[n - 1];
        const Point2 p2 = wc.path.segs.back().p2;
        // The path's points are relative to the work's centre, so cx and cy are added before the
        // frame turns them into global coordinates.
        expect_near(last.end, wc.frame.to_global(wc.cx + p2.x, wc.cy + p2.y, wc.level(C::Depth)));
        // The whole contour stays at the depth its plunge reached.
        for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(after[j].end.z, plunges[static_cast<std::size_t>(i)]->end.z, 1e-9);
    }
    // The slot's approach starts where the pocket went back to its entry.
    wc.WDTActStep = 2;
    const auto first_of_slot = std::find_if(sim.moves.begin(), sim.moves.end(), [](const Move& m) { return m.op == 1; });
    ASSERT_NE(first_of_slot, sim.moves.end());
    EXPECT_EQ(first_of_slot->label, L::APPROACH);
    expect_near(first_of_slot->start, wc.abs(C::In, C::Hull));
    // The slot has its own active step, which must be its first one when the entry is read.
    sim.operations[1].wc->WDTActStep = 0;
    expect_near(first_of_slot->end, sim.operations[1].wc->abs(C::In, C::Hull));
}

TEST(SimulationMoves, CopiesOfBarsAndCutsAreLabelledAndShareTheirPreviews) {
    const std::string hole = work("H", "D", "WX1 = 100\nWW1 = 10\nWDepth = 4\n");
    JbxJob job = job_from_text(bar_of(cut_of(hole), "BDisable = 1\n") +
                               bar_of(cut_of(hole, "CDisable = 1\n") + cut_of(hole, "CCount = 2.7\n"), "BCount = 2\n"));
    MachineSetup setup = standard_setup();
    // The first bar and the second bar's first cut are disabled and give nothing. The count 2.7 is
    // cut to 2, so two bars with two copies each make four operations.
    Simulation sim = build_simulation(job, setup);
    std::vector<std::string> got;
    for (const auto& o : sim.operations) got.push_back(o.part_label);
    // The numbers count disabled bars and cuts too, hence bar 2 and part 2/2. The first copy of a
    // cut has no repeat suffix.
    EXPECT_EQ(got, (std::vector<std::string>{"Bar 2.1 · Parça 2/2", "Bar 2.1 · Parça 2/2 · Tekrar 2",
                                             "Bar 2.2 · Parça 2/2", "Bar 2.2 · Parça 2/2 · Tekrar 2"}));
    for (const auto& o : sim.operations) {
        // Bar and cut point into the job itself, so the job must outlive the simulation.
        EXPECT_EQ(o.bar, job.bars[1].get());
        EXPECT_EQ(o.cut, job.bars[1]->cuts[1].get());
        EXPECT_EQ(o.preview, sim.operations[0].preview);  // one preview per cut
        EXPECT_EQ(o.preview->rec, o.cut->works[0].get());
    }
    // With separate contexts, setting the active step of one copy does not disturb the other.
    EXPECT_NE(sim.operations[0].wc, sim.operations[1].wc);  // each copy is prepared anew
}

TEST(SimulationMoves, SkippedWorksHaveNoEntryAndNoMoves) {
    JbxJob job = job_from_text(bar_of(cut_of(
        work("Uç", "D", "WX1 = 100\nWW1 = 10\nWDepth = 4\nWSide = 4\n") +      // an end face
        work("Derin", "D", "WX1 = 200\nWW1 = 10\nWDepth = 200\n") +           // no tool reaches
        work("Kapalı", "D", "WX1 = 300\nWW1 = 10\nWDepth = 4\nWDisable = 1\n"))));
    MachineSetup setup = standard_setup();
    Simulation sim = build_simulation(job, setup);
    // Naming each work that was built tells which skip rule failed, which a bare count would not.
    for (const auto& o : sim.operations) ADD_FAILURE() << o.wc->WComment << " was built";
    EXPECT_TRUE(sim.moves.empty());
}

TEST(SimulationMoves, MirroredWorkGivesTwoOperations) {
    JbxJob job = job_from_text(bar_of(cut_of(work("K", "L", "WX1 = 100\nWW1 = 30\nWW2 = 12\nWDepth = 4\nWXMirror = 1\n"))));
    MachineSetup setup = standard_setup();
    Simulation sim = build_simulation(job, setup);
    ASSERT_EQ(sim.operations.size(), 2u);
    // Both operations come from one work of one cut, so they share a preview, and the mirror flag
    // is what tells the two apart.
    EXPECT_EQ(sim.operations[0].preview, sim.operations[1].preview);
    EXPECT_NE(sim.operations[0].wc->x_mirrored, sim.operations[1].wc->x_mirrored);
}

TEST(SimulationMoves, ABatchReturnsToItsFirstMemberAfterItsLastOne) {
    std::string works;
    // The positions are deliberately not in rising order, while instance and batch position are
    // the same for all three, which makes them one batch.
    for (const char* x : {"300", "150", "200"}) {
        works += work(std::string("H") + x, "D",
                      std::string("WX1 = ") + x +
                          "\nWW1 = 10\nWDepth = 5\nWKelvioMacroInstance = {A}\nWKelvioMacroBatchX = 250\n");
    }
    works += work("S1", "L", "WX1 = 50\nWW1 = 30\nWW2 = 14\nWDepth = 5\n");
    JbxJob job = job_from_text(bar_of(cut_of(works)));
    // The drill's 10 matches the holes' WW1 and the other tool's 14 matches the slot's WW2, so
    // holes and slot use different tools.
    MachineSetup setup = make_setup({make_tool(9, 10, "DRILL"), make_tool(8, 14)});
    Simulation sim = build_simulation(job, setup);
    ASSERT_EQ(sim.operations.size(), 4u);
    std::vector<const Move*> back;
    for (const auto& m : sim.moves)
        if (m.label == move_label::BATCH_START) back.push_back(&m);
    // One return for the whole batch, not one after each member.
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->op, 2u);  // after the last member
    EXPECT_TRUE(back[0]->rapid);
    WorkContext& first = *sim.operations[0].wc;
    // The target is the entry of the member machined first, at hull level, above the work.
    expect_near(back[0]->end, first.abs(C::In, C::Hull));
    // It closes the last member: the next move belongs to the slot.
    const Move* next = back[0] + 1;
    // Checked before next is read: if the return were the last move, the pointer would be one past
    // the end.
    ASSERT_LT(static_cast<std::size_t>(next - sim.moves.data()), sim.moves.size());
    EXPECT_EQ(next->op, 3u);
    // Confirms that operation 3 is the slot and not one of the holes, so the batch was not split
    // by it.
    EXPECT_EQ(sim.operations[3].wc->WType, "L");
}

}  // namespace
}  // namespace kelvio::app
