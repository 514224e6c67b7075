// The simulation's move list: built from the engine's own preparation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numbers>
#include <tuple>

#include "app/shell/theme.hpp"
#include "app/simulation/simulation.hpp"
#include "kelvio/base/textnum.hpp"
#include "support/engine.hpp"
#include "tk/fakes.hpp"

namespace kelvio::app {
namespace {

using engine_test::job_from_text;
using engine_test::make_setup;
using engine_test::make_tool;

std::string bar_of(const std::string& cuts, const std::string& bar_keys = "") {
    return ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n" + bar_keys + cuts;
}
std::string cut_of(const std::string& works, const std::string& cut_keys = "") {
    return ":CUT\nCLength = 1000\n" + cut_keys + works;
}
std::string work(const std::string& comment, const std::string& type, const std::string& keys) {
    const bool sided = keys.find("WSide") != std::string::npos;
    return ":WORK\nWComment = " + comment + "\nWType = " + type + (sided ? "" : "\nWSide = 1") + "\nWY1 = 25\n" + keys;
}
// The bits of a point (-0 and 0 differ).
std::array<std::uint64_t, 3> bits_of(const Point3& p) {
    return {std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y), std::bit_cast<std::uint64_t>(p.z)};
}
MachineSetup standard_setup() {
    return make_setup({make_tool(3, 8), make_tool(12, 10), make_tool(5, 6), make_tool(9, 10, "DRILL"), make_tool(41, 300, "SAW")});
}

std::vector<std::string> labels_of(const Simulation& s, std::size_t op) {
    std::vector<std::string> out;
    for (const auto& m : s.moves)
        if (m.op == op) out.push_back(m.label);
    return out;
}
std::ptrdiff_t count_of(const std::vector<std::string>& v, const std::string& label) {
    return std::count(v.begin(), v.end(), label);
}
// The labels of a list with every run of contour moves folded into one "~".
std::vector<std::string> folded(const std::vector<std::string>& v) {
    std::vector<std::string> out;
    for (const auto& l : v) {
        const bool contour = l == move_label::ARC || l == move_label::LINE;
        if (contour && !out.empty() && out.back() == "~") continue;
        out.push_back(contour ? "~" : l);
    }
    return out;
}
void expect_near(const Point3& a, const Point3& b, double tol = 1e-9) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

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
        ASSERT_EQ(pts.size(), 24u);
        const Point2 ctr = *c.seg.c;
        const double r = std::hypot(c.seg.p1.x - ctr.x, c.seg.p1.y - ctr.y);
        const double a0 = std::atan2(c.seg.p1.y - ctr.y, c.seg.p1.x - ctr.x);
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const double a = a0 + c.sweep * static_cast<double>(k + 1) / 24.0;
            EXPECT_NEAR(pts[k].x, ctr.x + r * std::cos(a), 1e-9) << k;
            EXPECT_NEAR(pts[k].y, ctr.y + r * std::sin(a), 1e-9) << k;
        }
        EXPECT_NEAR(pts.back().x, c.seg.p2.x, 1e-9);
        EXPECT_NEAR(pts.back().y, c.seg.p2.y, 1e-9);
    }
    EXPECT_EQ(arc_points(cases[0].seg, 4).size(), 4u);
}

TEST(SimulationMoves, DurationAtOneTimesSpeed) {
    EXPECT_DOUBLE_EQ(simulation_detail::duration_of(10.0), 10.0 / 120.0);
    EXPECT_DOUBLE_EQ(simulation_detail::duration_of(0.1), 0.002);
    EXPECT_DOUBLE_EQ(simulation_detail::duration_of(0.24), 0.002);
}

TEST(SimulationMoves, TheListGivesBackEveryStartAndEndBitForBit) {
    // A start is kept apart only when it is not the very point the move
    // before it ended at: a start a hair away, or -0 after 0, reads back as
    // it was given.
    const Point3 a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
    const Point3 near_b{4, 5, std::nextafter(6.0, 7.0)};
    const Point3 zero{0.0, 0.0, 0.0}, minus_zero{-0.0, 0.0, 0.0};
    const std::vector<Move> given = {
        {a, b, 0, move_label::SURFACE, true},    {b, c, 0, move_label::PLUNGE, false},
        {near_b, c, 1, move_label::ARC, false},  {c, zero, 1, move_label::LINE, false},
        {minus_zero, a, 2, move_label::RETRACT, true}, {a, b, 2, move_label::BATCH_START, true},
    };
    MoveList list;
    for (const Move& m : given) list.push_back(m);
    ASSERT_EQ(list.size(), given.size());
    auto bits = [](const Point3& p) {
        return std::vector<std::uint64_t>{std::bit_cast<std::uint64_t>(p.x), std::bit_cast<std::uint64_t>(p.y),
                                          std::bit_cast<std::uint64_t>(p.z)};
    };
    std::size_t k = 0;
    for (const Move& m : list) {
        SCOPED_TRACE(k);
        const Move& want = given[k];
        EXPECT_EQ(bits(m.start), bits(want.start));
        EXPECT_EQ(bits(m.end), bits(want.end));
        EXPECT_EQ(bits(list[k].start), bits(want.start));
        EXPECT_EQ(m.op, want.op);
        EXPECT_EQ(m.label, want.label);
        EXPECT_EQ(m.rapid, want.rapid);
        ++k;
    }
    EXPECT_EQ(list.end() - list.begin(), static_cast<std::ptrdiff_t>(given.size()));
    EXPECT_EQ(list.back().label, move_label::BATCH_START);
}

TEST(SimulationMoves, ALongListAndItsCopiesReadBackEveryMove) {
    // More moves than fit in one block of the list, with runs of one
    // operation across the block bounds, every label and both kinds, and
    // now and then a start elsewhere; each move is made from its index
    // alone, so the expectation needs nothing of the list.
    const std::size_t n = 400'000;
    auto point = [](std::size_t k) {
        const double x = static_cast<double>(k);
        return Point3{x * 0.5, -x, x / 3.0};
    };
    auto made = [&](std::size_t k) {
        const bool elsewhere = k % 9973 == 0;
        const Point3 start = k == 0 ? Point3{7, 7, 7} : elsewhere ? Point3{-1.0, 0.0, -0.0} : point(k - 1);
        return Move{start, point(k), static_cast<std::uint32_t>(k / 1200), MoveLabel::TEXTS[1 + k % 10], k % 3 == 0};
    };
    MoveList list;
    for (std::size_t k = 0; k < n; ++k) list.push_back(made(k));
    const MoveList copy = list;
    MoveList assigned;
    assigned.push_back(made(5));
    assigned = copy;
    for (const MoveList* l : std::vector<const MoveList*>{&list, &copy, &assigned}) {
        ASSERT_EQ(l->size(), n);
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const Move want = made(k);
            const Move got = (*l)[k];
            if (bits_of(got.start) != bits_of(want.start) || bits_of(got.end) != bits_of(want.end) || got.op != want.op ||
                !(got.label == want.label) || got.rapid != want.rapid)
                ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
    }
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
    ASSERT_EQ(types, (std::vector<std::string>{"S", "D", "C", "L"}));

    // The saw's cycle: the very first move (down to its height) has no
    // length; it comes in along Y, cuts across and goes back, once per step.
    EXPECT_EQ(folded(labels_of(sim, 0)),
              (std::vector<std::string>{L::APPROACH, "~", L::RETRACT, "~", L::RETRACT}));
    EXPECT_EQ(count_of(labels_of(sim, 0), L::LINE), 2);  // the notch's one cut per step
    // Plunge only: no contour, no retract between steps, entry = exit; the
    // entry is the X reference itself.
    EXPECT_EQ(labels_of(sim, 1), (std::vector<std::string>{L::APPROACH, L::SURFACE, L::PLUNGE, L::PLUNGE, L::PLUNGE,
                                                           L::CLEARANCE}));
    // A hole with a contour retracts once, after its last step. Its approach
    // reaches the subprogram's X reference first, then the entry along X.
    const auto pocket = labels_of(sim, 2);
    EXPECT_EQ(folded(pocket), (std::vector<std::string>{L::APPROACH, L::APPROACH, L::PLUNGE, "~", L::PLUNGE, "~",
                                                        L::PLUNGE, "~", L::CLEARANCE}));
    long arcs = 0, lines = 0;
    for (const Seg& sg : sim.operations[2].wc->path.segs) (sg.c && sg.kind != "L" ? arcs : lines) += 1;
    EXPECT_EQ(count_of(pocket, L::ARC), 3 * 24 * arcs);
    EXPECT_EQ(count_of(pocket, L::LINE), 3 * lines);
    // Every other type retracts after every material step; a void step is
    // passed rapidly, straight down.
    EXPECT_EQ(folded(labels_of(sim, 3)), (std::vector<std::string>{L::APPROACH, L::APPROACH, L::PLUNGE, "~",
                                                                    L::RETRACT, L::VOID_STEP, L::PLUNGE, "~",
                                                                    L::CLEARANCE}));  // closed: exit = entry
}

TEST(SimulationMoves, BetweenDepthStepsTheToolGoesBackToTheEntryAndPlungesStraight) {
    namespace L = move_label;
    // A slot on the top with three material steps, one on the front with a
    // void step between two material ones.
    JbxJob job = job_from_text(bar_of(cut_of(
        work("K", "L", "WX1 = 500\nWW1 = 30\nWW2 = 12\n" + THREE_STEPS) +
        work("F", "L", "WSide = 2\nWY1 = 30\nWX1 = 200\nWW1 = 30\nWW2 = 12\nWDT0D = 2\nWDT0M = 1\nWDT1D = 4\nWDT1M = 0\nWDT2D = "
                       "6\nWDT2M = 1\n"))));
    MachineSetup setup = make_setup({make_tool(3, 8), make_tool(4, 8, "MILL", 2)});
    Simulation sim = build_simulation(job, setup);
    ASSERT_EQ(sim.operations.size(), 2u);
    const std::size_t top = sim.operations[0].wc->WComment == "K" ? 0 : 1;
    for (std::size_t op = 0; op < 2; ++op) {
        const WorkContext& wc = *sim.operations[op].wc;
        SCOPED_TRACE(wc.WComment);
        const Point3 n = wc.frame.n();
        for (const auto& m : sim.moves) {
            if (m.op != op) continue;
            // Plunges, approaches to a step, void steps and lifts run along
            // the face normal only: never diagonally through the material.
            if (m.label == L::PLUNGE || m.label == L::SURFACE || m.label == L::VOID_STEP || m.label == L::RETRACT ||
                m.label == L::CLEARANCE) {
                const Point3 d{m.end.x - m.start.x, m.end.y - m.start.y, m.end.z - m.start.z};
                const double along = d.x * n.x + d.y * n.y + d.z * n.z;
                EXPECT_NEAR(std::hypot(d.x - along * n.x, d.y - along * n.y, d.z - along * n.z), 0.0, 1e-9) << m.label;
            }
        }
    }
    // The top slot, after each step but the last: up, back to the entry at
    // the clearance level, rapid down to the step's start, then the feed.
    const auto slot = folded(labels_of(sim, top));
    EXPECT_EQ(slot, (std::vector<std::string>{L::APPROACH, L::APPROACH, L::PLUNGE, "~", L::RETRACT, L::SURFACE,
                                              L::PLUNGE, "~", L::RETRACT, L::SURFACE, L::PLUNGE, "~", L::CLEARANCE}));
    WorkContext& wc = *sim.operations[top].wc;
    std::vector<std::size_t> plunges;
    for (std::size_t k = 0; k < sim.moves.size(); ++k)
        if (sim.moves[k].op == top && sim.moves[k].label == L::PLUNGE) plunges.push_back(k);
    ASSERT_EQ(plunges.size(), 3u);
    for (int i = 1; i < 3; ++i) {
        wc.WDTActStep = i;
        const std::size_t p = plunges[static_cast<std::size_t>(i)];
        expect_near(sim.moves[p].start, wc.abs(C::In, C::StartStep));
        expect_near(sim.moves[p].end, wc.abs(C::In, C::Depth));
        expect_near(sim.moves[p - 1].start, wc.abs(C::In, C::Hull));  // the rapid down to the step's start
    }
    // The front slot (machined first: its first approach has no length)
    // passes its void step straight down from where the first step lifted it,
    // and plunges on from there.
    ASSERT_EQ(top, 1u);
    const auto front = folded(labels_of(sim, 0));
    EXPECT_EQ(front, (std::vector<std::string>{L::APPROACH, L::PLUNGE, "~", L::RETRACT, L::VOID_STEP,
                                               L::PLUNGE, "~", L::CLEARANCE}));
}

TEST(SimulationMoves, MovesChainAndFollowTheEnginePointsAndLevels) {
    namespace L = move_label;
    JbxJob job = job_from_text(bar_of(cut_of(work("P", "C", "WX1 = 300\nWHeight = -3\nWW1 = 20\n" + THREE_STEPS) +
                                             work("K", "L", "WX1 = 500\nWW1 = 30\nWW2 = 12\nWDepth = 4\n"))));
    MachineSetup setup = standard_setup();
    Simulation sim = build_simulation(job, setup);
    ASSERT_FALSE(sim.moves.empty());
    for (std::size_t k = 0; k < sim.moves.size(); ++k) {
        const Move& m = sim.moves[k];
        SCOPED_TRACE(k);
        if (k > 0) {
            expect_near(m.start, sim.moves[k - 1].end, 1e-5);
            EXPECT_GE(m.op, sim.moves[k - 1].op);
        }
        ASSERT_LT(m.op, sim.operations.size());
        const double len = std::hypot(m.end.x - m.start.x, m.end.y - m.start.y, m.end.z - m.start.z);
        EXPECT_GE(len, 1e-5);
        EXPECT_DOUBLE_EQ(m.duration(), std::max(len / 120.0, 0.002));
        EXPECT_EQ(m.rapid, m.label != L::PLUNGE && m.label != L::ARC && m.label != L::LINE);
    }
    // The pocket: each plunge reaches its step's depth below the lowered
    // surface, and each contour run ends on the contour's last end point.
    WorkContext& wc = *sim.operations[0].wc;
    std::vector<std::size_t> plunges;
    for (std::size_t k = 0; k < sim.moves.size(); ++k)
        if (sim.moves[k].op == 0 && sim.moves[k].label == L::PLUNGE) plunges.push_back(k);
    ASSERT_EQ(plunges.size(), 3u);
    ASSERT_EQ(wc.steps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        wc.WDTActStep = i;
        const Move& plunge = sim.moves[plunges[static_cast<std::size_t>(i)]];
        expect_near(plunge.end, wc.abs(C::In, C::Depth));
        EXPECT_NEAR(plunge.end.z, 57.0 - wc.steps[static_cast<std::size_t>(i)].D, 1e-9);
        const std::size_t after = plunges[static_cast<std::size_t>(i)] + 1;
        std::size_t n = 0;
        for (const Seg& sg : wc.path.segs) n += sg.c && sg.kind != "L" ? 24 : 1;
        ASSERT_LE(after + n, sim.moves.size());
        const Move& last = sim.moves[after + n - 1];
        const Point2 p2 = wc.path.segs.back().p2;
        expect_near(last.end, wc.frame.to_global(wc.cx + p2.x, wc.cy + p2.y, wc.level(C::Depth)));
        for (std::size_t j = 0; j < n; ++j) EXPECT_NEAR(sim.moves[after + j].end.z, plunge.end.z, 1e-9);
    }
    // The slot's approach starts where the pocket went back to its entry and
    // ends at its own entry above the part.
    wc.WDTActStep = 2;
    const auto first_of_slot = std::find_if(sim.moves.begin(), sim.moves.end(), [](const Move& m) { return m.op == 1; });
    ASSERT_NE(first_of_slot, sim.moves.end());
    EXPECT_EQ(first_of_slot->label, L::APPROACH);
    expect_near(first_of_slot->start, wc.abs(C::In, C::Hull));
    auto last_approach = first_of_slot;
    while ((last_approach + 1)->label == L::APPROACH) ++last_approach;
    sim.operations[1].wc->WDTActStep = 0;
    expect_near(last_approach->end, sim.operations[1].wc->abs(C::In, C::Hull));
}

TEST(SimulationMoves, CopiesOfBarsAndCutsAreLabelledAndShareTheirPreviews) {
    const std::string hole = work("H", "D", "WX1 = 100\nWW1 = 10\nWDepth = 4\n");
    JbxJob job = job_from_text(bar_of(cut_of(hole), "BDisable = 1\n") +
                               bar_of(cut_of(hole, "CDisable = 1\n") + cut_of(hole, "CCount = 2.7\n"), "BCount = 2\n"));
    MachineSetup setup = standard_setup();
    Simulation sim = build_simulation(job, setup);
    std::vector<std::string> got;
    for (const auto& o : sim.operations) got.push_back(o.part_label);
    EXPECT_EQ(got, (std::vector<std::string>{"Bar 2.1 · Parça 2/2", "Bar 2.1 · Parça 2/2 · Tekrar 2",
                                             "Bar 2.2 · Parça 2/2", "Bar 2.2 · Parça 2/2 · Tekrar 2"}));
    for (const auto& o : sim.operations) {
        EXPECT_EQ(o.bar, job.bars[1].get());
        EXPECT_EQ(o.cut, job.bars[1]->cuts[1].get());
        EXPECT_EQ(o.preview, sim.operations[0].preview);  // one preview per cut
        EXPECT_EQ(o.preview->rec, o.cut->works[0].get());
    }
    EXPECT_NE(sim.operations[0].wc, sim.operations[1].wc);  // each copy is prepared anew
}

TEST(SimulationMoves, TheOperationRowsTakeTheMoveListsPreviewsAndReadAsFreshOnes) {
    // Copies, a disabled bar and cut, expression failures, a work no tool
    // reaches and an unknown type: the rows the window builds from the
    // previews of the move list equal rows computed afresh.
    const std::string works = work("H", "D", "WX1 = 100\nWW1 = 10\n" + THREE_STEPS) +
                              work("E", "L", "WX1 = 300\nWW1 = 30\nWW2 = 12+\nWDepth = 4\n") +
                              work("F", "R", "WX1 = 500\nWW1 = 40\nWW2 = 20\nWW3 = 3\nWDepth = nope\n") +
                              work("Derin", "D", "WX1 = 700\nWW1 = 10\nWDepth = 200\n") +
                              work("Q", "Q", "WX1 = 800\nWW1 = 10\n") +
                              work("K", "C", "WX1 = 900\nWW1 = 30\nWDepth = 3\nWXMirror = 1\n");
    JbxJob job = job_from_text(bar_of(cut_of(works), "BDisable = 1\n") +
                               bar_of(cut_of(works, "CDisable = 1\n") + cut_of(works, "CCount = 2\n") + cut_of(works),
                                      "BCount = 2\n"));
    MachineSetup setup = standard_setup();
    const Simulation sim = build_simulation(job, setup);
    const std::vector<OperationReportRow> shared = operation_report(job, setup, &sim.previews);
    const std::vector<OperationReportRow> fresh = operation_report(job, setup);
    ASSERT_EQ(shared.size(), 12u);
    ASSERT_EQ(shared.size(), fresh.size());
    bool some_problem = false;
    for (std::size_t i = 0; i < shared.size(); ++i) {
        SCOPED_TRACE(i);
        const OperationReportRow& a = shared[i];
        const OperationReportRow& b = fresh[i];
        EXPECT_EQ(a.work, b.work);
        EXPECT_EQ(a.bar_label + a.part_label + a.label, b.bar_label + b.part_label + b.label);
        EXPECT_EQ(a.valid, b.valid);
        EXPECT_EQ(a.chosen ? a.chosen->place : -1, b.chosen ? b.chosen->place : -1);
        EXPECT_EQ(a.problems, b.problems);
        some_problem = some_problem || !a.problems.empty();
        ASSERT_EQ(a.tool_details.size(), b.tool_details.size());
        for (std::size_t k = 0; k < a.tool_details.size(); ++k) EXPECT_EQ(a.tool_details[k].second, b.tool_details[k].second);
        ASSERT_NE(a.preview, nullptr);
        ASSERT_NE(b.preview, nullptr);
        EXPECT_EQ(a.preview->warnings, b.preview->warnings);
        EXPECT_EQ(a.preview->tool, b.preview->tool);
        EXPECT_EQ(a.preview->outlines, b.preview->outlines);
        // Not computed again: the very previews of the move list.
        EXPECT_EQ(a.preview, sim.previews.at(a.cut->id()).at(a.work->id()));
    }
    EXPECT_TRUE(some_problem);
}

TEST(SimulationMoves, AMoveListOnTheReviewsPreviewsIsTheOneBuiltAnew) {
    // The review's rows go on to the simulation: the move list then takes
    // their previews (none computed again) and is, move for move and bit for
    // bit, the list built on its own. Copies, a disabled bar and cut, a work
    // no tool reaches, an unknown type and a cut with no enabled work.
    const std::string works = work("H", "D", "WX1 = 100\nWW1 = 10\n" + THREE_STEPS) +
                              work("E", "L", "WX1 = 300\nWW1 = 30\nWW2 = 12\nWDepth = 4\n") +
                              work("Derin", "D", "WX1 = 700\nWW1 = 10\nWDepth = 200\n") +
                              work("Q", "Q", "WX1 = 800\nWW1 = 10\n") +
                              work("K", "C", "WX1 = 900\nWW1 = 30\nWDepth = 3\nWXMirror = 1\n");
    const std::string off = work("Kapalı", "D", "WX1 = 300\nWW1 = 10\nWDepth = 4\nWDisable = 1\n");
    JbxJob job = job_from_text(bar_of(cut_of(works), "BDisable = 1\n") +
                               bar_of(cut_of(works, "CDisable = 1\n") + cut_of(works, "CCount = 2\n") + cut_of(off) +
                                          cut_of(works),
                                      "BCount = 2\n"));
    MachineSetup setup = standard_setup();
    const std::vector<OperationReportRow> rows = operation_report(job, setup);
    const Simulation given = build_simulation(job, setup, {}, previews_of(rows));
    const Simulation alone = build_simulation(job, setup);
    ASSERT_EQ(given.operations.size(), alone.operations.size());
    ASSERT_GT(given.operations.size(), 8u);
    for (std::size_t i = 0; i < given.operations.size(); ++i) {
        SCOPED_TRACE(i);
        const OperationEntry& a = given.operations[i];
        EXPECT_EQ(a.part_label, alone.operations[i].part_label);
        EXPECT_EQ(a.wc->rec, alone.operations[i].wc->rec);
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.work == a.wc->rec; });
        ASSERT_NE(row, rows.end());
        EXPECT_EQ(a.preview, row->preview);
    }
    ASSERT_EQ(given.moves.size(), alone.moves.size());
    for (std::size_t k = 0; k < given.moves.size(); ++k) {
        const Move a = given.moves[k], b = alone.moves[k];
        ASSERT_TRUE(bits_of(a.start) == bits_of(b.start) && bits_of(a.end) == bits_of(b.end) && a.op == b.op &&
                    a.label == b.label && a.rapid == b.rapid)
            << k;
    }
}

TEST(SimulationMoves, SkippedWorksHaveNoEntryAndNoMoves) {
    JbxJob job = job_from_text(bar_of(cut_of(
        work("Uç", "D", "WX1 = 100\nWW1 = 10\nWDepth = 4\nWSide = 4\n") +      // an end face
        work("Derin", "D", "WX1 = 200\nWW1 = 10\nWDepth = 200\n") +           // no tool reaches
        work("Kapalı", "D", "WX1 = 300\nWW1 = 10\nWDepth = 4\nWDisable = 1\n"))));
    MachineSetup setup = standard_setup();
    Simulation sim = build_simulation(job, setup);
    for (const auto& o : sim.operations) ADD_FAILURE() << o.wc->WComment << " was built";
    EXPECT_TRUE(sim.moves.empty());
}

TEST(SimulationMoves, MirroredWorkGivesTwoOperations) {
    JbxJob job = job_from_text(bar_of(cut_of(work("K", "L", "WX1 = 100\nWW1 = 30\nWW2 = 12\nWDepth = 4\nWXMirror = 1\n"))));
    MachineSetup setup = standard_setup();
    Simulation sim = build_simulation(job, setup);
    ASSERT_EQ(sim.operations.size(), 2u);
    EXPECT_EQ(sim.operations[0].preview, sim.operations[1].preview);
    EXPECT_NE(sim.operations[0].wc->x_mirrored, sim.operations[1].wc->x_mirrored);
}

TEST(SimulationMoves, ABatchReturnsToItsFirstMemberAfterItsLastOne) {
    std::string works;
    for (const char* x : {"300", "150", "200"}) {
        works += work(std::string("H") + x, "D",
                      std::string("WX1 = ") + x +
                          "\nWW1 = 10\nWDepth = 5\nWKelvioMacroInstance = {A}\nWKelvioMacroBatchX = 250\n");
    }
    works += work("S1", "L", "WX1 = 50\nWW1 = 30\nWW2 = 14\nWDepth = 5\n");
    JbxJob job = job_from_text(bar_of(cut_of(works)));
    MachineSetup setup = make_setup({make_tool(9, 10, "DRILL"), make_tool(8, 14)});
    Simulation sim = build_simulation(job, setup);
    ASSERT_EQ(sim.operations.size(), 4u);
    std::vector<std::size_t> back;
    for (std::size_t k = 0; k < sim.moves.size(); ++k)
        if (sim.moves[k].label == move_label::BATCH_START) back.push_back(k);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(sim.moves[back[0]].op, 2u);  // after the last member
    EXPECT_TRUE(sim.moves[back[0]].rapid);
    WorkContext& first = *sim.operations[0].wc;
    expect_near(sim.moves[back[0]].end, first.abs(C::In, C::Hull));
    // It closes the last member: the next move belongs to the slot.
    ASSERT_LT(back[0] + 1, sim.moves.size());
    EXPECT_EQ(sim.moves[back[0] + 1].op, 3u);
    EXPECT_EQ(sim.operations[3].wc->WType, "L");
}

// ---------------------------------------------------------------- the window

// A job of one bar: a slot, a hole and a hole no tool reaches; the cut twice.
std::string player_job() {
    return bar_of(cut_of(work("K", "L", "WX1 = 100\nWW1 = 30\nWW2 = 12\nWDepth = 4\n") +
                             work("H", "D", "WX1 = 400\nWW1 = 10\nWDepth = 4\n") +
                             work("Derin", "D", "WX1 = 700\nWW1 = 10\nWDepth = 200\n"),
                         "CCount = 2\nCAngleLH = 90\nCAngleRH = 90\nCAngleLV = 45\nCAngleRV = 90\n"));
}

class Player : public ::testing::Test {
protected:
    void make(const std::string& jbx, MachineSetup s = standard_setup()) {
        job = std::make_unique<JbxJob>(job_from_text(jbx));
        setup = std::move(s);
        player = std::make_unique<SimulationPlayer>(
            *job, setup, [this](BarRec& b) { sections.push_back(&b); return nullptr; }, view, sched,
            [this] { return now; });
        player->on_update = [this] { ++updates; };
        player->on_select_row = [this](std::size_t r) { selected.push_back(r); };
        player->on_close = [this] { ++closes; };
    }
    void started() {
        sched.advance(SIM_START_MS);
    }
    // Moves the clock and lets the pending tick run.
    void play_for(double seconds) {
        now += seconds;
        sched.advance(SIM_TICK_MS);
    }
    const MoveList& moves() const { return player->simulation().moves; }
    // The index reached after `t` seconds of playback at 1x from move 0.
    std::size_t index_after(double t) const {
        std::size_t i = 0;
        while (i < moves().size() && t >= moves()[i].duration()) t -= moves()[i++].duration();
        return i;
    }

    std::unique_ptr<JbxJob> job;
    MachineSetup setup;
    View3D view;
    tk::FakeScheduler sched;
    double now = 1000.0;
    std::unique_ptr<SimulationPlayer> player;
    int updates = 0;
    int closes = 0;
    std::vector<std::size_t> selected;
    std::vector<BarRec*> sections;
};

TEST_F(Player, RowsAndTheStartAfterItsDelay) {
    make(player_job());
    const auto& rows = player->rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, "✓ Bar 1 · Parça 1/1 · Kanal / uzun delik · X100 · T" +
                                std::to_string(player->report()[0].chosen->place));
    EXPECT_EQ(rows[1].text.rfind("✓ Bar 1 · Parça 1/1 · Delik · X400 · T", 0), 0u) << rows[1].text;
    EXPECT_EQ(rows[2].text, "! Bar 1 · Parça 1/1 · Delik · X700 · takım yok");
    EXPECT_EQ(rows[0].colour, theme::C["ok"]);
    EXPECT_EQ(rows[2].colour, theme::C.get("danger", theme::DANGER_FALLBACK));
    EXPECT_EQ(player->selected_row(), std::optional<std::size_t>(0));
    ASSERT_EQ(player->simulation().operations.size(), 4u);  // two works, two copies

    // Nothing happens before the start.
    EXPECT_EQ(player->ui().title, "Simülasyon hazırlanıyor…");
    EXPECT_EQ(player->ui().position, "X  —       Y  —       Z  —");
    EXPECT_EQ(player->ui().timeline_max, static_cast<int>(moves().size()) - 1);
    EXPECT_EQ(player->ui().progress_max, static_cast<double>(moves().size()));
    EXPECT_TRUE(player->start_pending());
    sched.advance(SIM_START_MS - 1);
    EXPECT_EQ(player->active_operation(), -1);
    sched.advance(1);
    EXPECT_FALSE(player->start_pending());
    EXPECT_FALSE(player->playing());  // watching is optional

    const Move& m0 = moves()[0];
    const OperationEntry& op0 = player->simulation().operations[0];
    EXPECT_EQ(player->active_operation(), 0);
    const WorkContext& wc = *op0.wc;
    EXPECT_EQ(player->ui().title, op0.part_label + " · İşlem 1/4 · " + m0.label + " · " + wc.WType + " / Ø" +
                                      text::format_g(wc.WW1) + " · T" + std::to_string(wc.WTNo));
    EXPECT_EQ(player->ui().detail, "1. yüz · devir " + text::format_g(wc.WSpeed) + " dev/dk · ilerleme " +
                                       text::format_g(wc.WFeedrate) + " mm/dk · takım Ø" +
                                       text::format_g(wc.WTDiameter) + " mm");
    char pos[80];
    std::snprintf(pos, sizeof pos, "X %9.2f   Y %9.2f   Z %9.2f mm", m0.start.x, 50.0 - m0.start.y, m0.start.z);
    EXPECT_EQ(player->ui().position, pos);
    EXPECT_EQ(player->ui().motion, std::string(m0.rapid ? "HIZLI HAREKET" : "KESME") + "  ·  T" +
                                       std::to_string(wc.WTNo));
    EXPECT_EQ(player->ui().percent, "0 %");

    // The scene is that operation alone, selected, with the bar's section and angles.
    ASSERT_EQ(view.previews.size(), 1u);
    EXPECT_EQ(view.previews.begin()->first, wc.rec->id());
    EXPECT_EQ(view.selected.single(), wc.rec);
    EXPECT_EQ(view.header, op0.part_label + " · " + wc.WType + " · " + op0.preview->tool);
    EXPECT_DOUBLE_EQ(view.L, 1000.0);
    EXPECT_DOUBLE_EQ(view.W, 50.0);
    EXPECT_DOUBLE_EQ(view.H, 60.0);
    EXPECT_EQ(view.cut_angles, (CutAngles{90, 90, 45, 90}));
    EXPECT_EQ(sections, (std::vector<BarRec*>{job->bars[0].get()}));
    // The list follows: the row of the work machined first.
    const std::size_t row0 = wc.rec == player->report()[0].work ? 0 : 1;
    EXPECT_EQ(player->report()[row0].work, wc.rec);
    EXPECT_EQ(selected, (std::vector<std::size_t>{row0}));
    ASSERT_TRUE(player->pose());
    EXPECT_EQ(player->pose()->tip, m0.start);
    EXPECT_EQ(view.sim_trail, (std::vector<Point3>{m0.start}));
}

TEST_F(Player, AJobWithoutMovesHasNothingToPlayButStillAllowsNc) {
    make(bar_of(cut_of(work("Derin", "D", "WX1 = 700\nWW1 = 10\nWDepth = 200\n"))));
    started();
    EXPECT_EQ(player->ui().title, "Simüle edilecek desteklenen etkin işlem yok");
    EXPECT_EQ(player->ui().detail,
              "İşlem/takım kontrolünde uygun takım yolu bulunamadı. Hatalı işlem satırlarını seçerek nedeni "
              "görebilirsiniz.");
    EXPECT_EQ(player->ui().play_text, "Simülasyon yok");
    EXPECT_FALSE(player->ui().play_enabled);
    EXPECT_TRUE(player->ui().nc_enabled);
    EXPECT_EQ(player->ui().timeline_max, 1);
    EXPECT_EQ(player->ui().progress_max, 1.0);
    player->toggle_play();
    player->seek(3);
    player->step();
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(sched.pending_count(), 0u);
    player->generate();
    EXPECT_TRUE(player->result());
    EXPECT_EQ(closes, 1);
}

TEST_F(Player, TicksConsumeTheElapsedTimeTimesTheSpeed) {
    make(player_job());
    started();
    player->toggle_play();
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(player->ui().play_text, "Ⅱ Duraklat");
    EXPECT_EQ(player->index(), 0u);  // the first tick at once, with no time passed
    EXPECT_TRUE(player->tick_pending());
    play_for(0.05);
    EXPECT_EQ(player->index(), index_after(0.05));
    // At speed 5 the next tick consumes five times the real time.
    player->set_speed(5.0);
    EXPECT_EQ(player->ui().speed_text, "5.0× · 600 mm/sn");
    play_for(0.04);
    EXPECT_EQ(player->index(), index_after(0.05 + 0.2));
    EXPECT_DOUBLE_EQ(player->ui().progress, static_cast<double>(player->index()));
    // A clock that goes back adds nothing.
    const auto before = player->index();
    player->set_speed(1.0);
    play_for(-1.0);
    EXPECT_EQ(player->index(), before);
    // The slider cannot go below 0.25.
    player->set_speed(0.1);
    EXPECT_EQ(player->ui().speed, 0.25);
    EXPECT_EQ(player->ui().speed_text, "0.2× · 30 mm/sn");
    // Pausing cancels the pending tick.
    player->toggle_play();
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(player->ui().play_text, "▶ Devam");
    EXPECT_FALSE(player->tick_pending());
    now += 100.0;
    sched.advance(1000);
    EXPECT_EQ(player->index(), before);
    // Playing through to the end finishes.
    player->set_speed(5.0);
    player->toggle_play();
    play_for(1e6);
    EXPECT_EQ(player->index(), moves().size());
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(player->ui().play_text, "✓ Simülasyon tamamlandı");
    EXPECT_FALSE(player->ui().play_enabled);
    EXPECT_EQ(player->ui().percent, "100 %");
    EXPECT_EQ(player->ui().progress, player->ui().progress_max);
    EXPECT_EQ(sched.pending_count(), 0u);
    EXPECT_EQ(player->pose()->tip, moves().back().end);
    EXPECT_TRUE(player->pose()->open);
}

TEST_F(Player, StepFinishAndRestart) {
    make(player_job());
    started();
    player->step();
    EXPECT_EQ(player->index(), 1u);
    EXPECT_EQ(player->pose()->tip, moves()[0].end);
    const std::size_t n = moves().size();
    for (std::size_t i = 1; i < n; ++i) player->step();
    EXPECT_EQ(player->index(), n);
    EXPECT_EQ(player->ui().play_text, "✓ Simülasyon tamamlandı");
    player->toggle_play();  // all moves done: nothing
    EXPECT_FALSE(player->playing());
    // One step more leaves the finished state as it is.
    const auto done = player->ui();
    player->step();
    EXPECT_EQ(player->index(), n);
    EXPECT_EQ(player->ui().play_text, "✓ Simülasyon tamamlandı");
    EXPECT_FALSE(player->ui().play_enabled);
    EXPECT_TRUE(player->ui().nc_enabled);
    EXPECT_EQ(player->ui().progress, done.progress);
    EXPECT_EQ(player->ui().timeline, done.timeline);
    EXPECT_EQ(player->ui().percent, done.percent);

    player->restart();
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(player->index(), 0u);
    EXPECT_EQ(player->ui().play_text, "Ⅱ Duraklat");
    EXPECT_TRUE(player->ui().play_enabled);
    EXPECT_EQ(player->ui().progress, 0.0);
    EXPECT_EQ(player->active_operation(), 0);
    EXPECT_EQ(player->material_open(), !moves()[0].rapid);

    player->finish();
    EXPECT_FALSE(player->tick_pending());
    EXPECT_EQ(player->index(), n);
    EXPECT_TRUE(player->material_open());
    EXPECT_EQ(player->ui().timeline, static_cast<int>(n) - 1);
}

TEST_F(Player, SeekingToAnotherOperationSetsItsScene) {
    make(player_job());
    // A seek before the start cancels the start.
    const auto& ops = player->simulation().operations;
    std::size_t first_of_2 = 0;
    while (moves()[first_of_2].op != 2) ++first_of_2;
    player->seek(static_cast<double>(first_of_2) + 0.7);
    EXPECT_FALSE(player->start_pending());
    EXPECT_EQ(player->index(), first_of_2);
    EXPECT_EQ(player->active_operation(), 2);
    EXPECT_EQ(view.header.rfind(ops[2].part_label, 0), 0u);
    EXPECT_NE(ops[2].part_label.find("Tekrar 2"), std::string::npos);
    EXPECT_EQ(player->ui().play_text, "▶ Devam");
    EXPECT_EQ(player->pose()->tip, moves()[first_of_2].start);
    EXPECT_TRUE(selected.empty());  // a later copy of a work selects no row
    // Past the end: the last move.
    player->seek(1e9);
    EXPECT_EQ(player->index(), moves().size() - 1);
    EXPECT_EQ(player->active_operation(), 3);
    EXPECT_EQ(player->ui().timeline, static_cast<int>(moves().size()) - 1);
}

TEST_F(Player, ChoosingRowsOfTheList) {
    make(player_job());
    started();
    player->toggle_play();
    play_for(0.01);
    const std::size_t at = player->index();
    // A row that was not built pauses and shows its problems.
    player->choose_row(2);
    EXPECT_FALSE(player->playing());
    EXPECT_FALSE(player->tick_pending());
    EXPECT_TRUE(player->invalid_row());
    EXPECT_FALSE(player->ui().play_enabled);
    EXPECT_EQ(player->ui().play_text, "İşlem uygun değil");
    EXPECT_EQ(player->ui().title, "Simülasyon dışı · Delik");
    std::string problems;
    for (const auto& p : player->report()[2].problems) problems += (problems.empty() ? "" : "\n") + p;
    EXPECT_FALSE(problems.empty());
    EXPECT_EQ(player->ui().detail, problems);
    player->toggle_play();  // disabled while the invalid row is chosen
    EXPECT_FALSE(player->playing());
    // The active operation's row enables play again without moving.
    const auto& ops = player->simulation().operations;
    auto row_of = [&](std::size_t op) {
        for (std::size_t r = 0; r < player->report().size(); ++r)
            if (player->report()[r].work == ops[op].wc->rec) return r;
        return std::size_t(99);
    };
    player->choose_row(row_of(0));
    EXPECT_FALSE(player->invalid_row());
    EXPECT_TRUE(player->ui().play_enabled);
    EXPECT_EQ(player->ui().play_text, "▶ Devam");
    EXPECT_EQ(player->index(), at);
    // Another row jumps to the first move of its work's first operation.
    player->choose_row(row_of(1));
    std::size_t first_of_1 = 0;
    while (moves()[first_of_1].op != 1) ++first_of_1;
    EXPECT_EQ(player->index(), first_of_1);
    EXPECT_EQ(player->active_operation(), 1);
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(player->ui().play_text, "▶ Devam");
    EXPECT_EQ(player->trail(), (std::vector<Point3>{moves()[first_of_1].start}));
    EXPECT_EQ(selected.back(), row_of(1));
}

TEST_F(Player, ARowWithoutProblemsSaysNoPathWasFound) {
    make(player_job());
    started();
    // Only a report row without problems can be out of the simulation this way.
    std::vector<OperationReportRow> rows = player->report();
    rows[2].problems.clear();
    Simulation sim = player->simulation();
    SimulationPlayer p(std::move(sim), std::move(rows), nullptr, view, sched, [this] { return now; });
    p.choose_row(2);
    EXPECT_EQ(p.ui().detail, "Uygun takım yolu bulunamadı.");
}

TEST_F(Player, ClosingCancelsEverythingAndAnswers) {
    struct Case {
        bool generate;
        bool playing;
    };
    for (const Case c : {Case{false, false}, Case{false, true}, Case{true, true}}) {
        make(player_job());
        closes = 0;
        started();
        if (c.playing) player->toggle_play();
        if (c.generate) {
            player->generate();
        } else {
            player->cancel();
        }
        EXPECT_EQ(player->result(), c.generate);
        EXPECT_TRUE(player->closed());
        EXPECT_EQ(closes, 1);
        EXPECT_EQ(sched.pending_count(), 0u);
        player->cancel();
        EXPECT_EQ(closes, 1);
    }
}

TEST_F(Player, PoseCarriesTheToolAndThePlannedMoves) {
    MachineSetup s = standard_setup();
    for (auto& t : s.tools)
        if (t.place == 12) t.raw.set("TShankDiameter", "14,5");
    make(bar_of(cut_of(work("K", "L", "WX1 = 100\nWW1 = 30\nWW2 = 12\nWDepth = 4\n") +
                       work("P", "C", "WX1 = 400\nWW1 = 30\nWDepth = 4\n"))),
         std::move(s));
    started();
    const auto& ops = player->simulation().operations;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        std::size_t first = 0;
        while (moves()[first].op != k) ++first;
        player->seek(static_cast<double>(first));
        const WorkContext& wc = *ops[k].wc;
        ASSERT_TRUE(player->pose());
        const SimPose& pose = *player->pose();
        EXPECT_EQ(pose.normal, wc.frame.n());
        EXPECT_EQ(pose.ey, wc.frame.ey());
        EXPECT_EQ(pose.diameter, wc.WTDiameter);
        EXPECT_EQ(pose.length, wc.WTLength);
        EXPECT_EQ(pose.cutting_length, wc.tool.length_cutting);
        EXPECT_EQ(pose.reach, wc.tool.length_intrusion);
        // Without TShankDiameter the shank is the tool's own diameter.
        EXPECT_EQ(pose.shank, wc.WTNo == 12 ? 14.5 : wc.WTDiameter) << wc.WTNo;
        ASSERT_TRUE(pose.planned);
        // The planned path is every move of the operation, in order.
        std::vector<std::tuple<Point3, Point3, bool>> expected, shown;
        for (const auto& m : moves())
            if (m.op == k) expected.emplace_back(m.start, m.end, m.rapid);
        for (const auto& m : *pose.planned) shown.emplace_back(m.start, m.end, m.rapid);
        EXPECT_EQ(shown, expected) << "operation " << k;
        // Later frames of the operation show the same path, not a copy of it.
        const auto* path = pose.planned.get();
        std::size_t last = first;
        while (last + 1 < moves().size() && moves()[last + 1].op == k) ++last;
        player->seek(static_cast<double>(last));
        ASSERT_TRUE(player->pose() && player->pose()->planned);
        EXPECT_EQ(player->pose()->planned.get(), path) << "operation " << k;
    }
}

TEST_F(Player, TheTrailKeepsItsLast700PointsAMillimetreApart) {
    std::string steps;
    for (int i = 0; i < 30; ++i)
        steps += "WDT" + std::to_string(i) + "D = " + std::to_string(0.5 * (i + 1)) + "\nWDT" + std::to_string(i) +
                 "M = 1\n";
    make(bar_of(cut_of(work("P", "C", "WX1 = 400\nWW1 = 40\n" + steps))));
    started();
    while (player->index() + 1 < moves().size()) player->step();
    const auto& trail = player->trail();
    EXPECT_EQ(trail.size(), 700u);
    for (std::size_t i = 1; i < trail.size(); ++i) {
        const Point3& a = trail[i - 1];
        const Point3& b = trail[i];
        EXPECT_GE(std::hypot(b.x - a.x, b.y - a.y, b.z - a.z), 1.0) << i;
    }
    EXPECT_EQ(view.sim_trail, trail);
}

}  // namespace
}  // namespace kelvio::app
