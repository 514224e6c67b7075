// Engine contexts: levels, points, the cut field lookup and subprogram identity.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "support/engine.hpp"

namespace kelvio {
namespace {

using namespace engine_test;

// A job of one bar and one cut holding the given WORK lines.
std::string one_work_job(const std::string& work_lines, const std::string& bar_lines = "") {
    // The work lines go in last, so a caller can end one operation and add ":WORK\n" to open
    // further sections in the same cut. Extra bar lines land inside the BAR section, before the
    // cut opens.
    return ":JOB\nJIdentNo = T\n:BAR\nBWidth = 40\nBHeight = 50\nBLength = 6000\n" + bar_lines +
           ":CUT\nCLength = 1000\n:WORK\n" + work_lines;
}

// The cut context is the caller's and is filled here, because the contexts that are built refer to
// it and must not outlive it. One record can give several contexts, a mirrored one gives two, so
// the result is flat and its size need not match the number of WORK sections.
std::vector<std::shared_ptr<WorkContext>> build_all(Engine& e, JbxJob& job, CutContext& cc) {
    CutRec& cut = *job.bars.at(0)->cuts.at(0);
    cc = CutContext(&cut, cut.bar, cut.length(), cut.bar->f("BWidth"), cut.bar->f("BHeight"));
    std::vector<std::shared_ptr<WorkContext>> out;
    for (auto& w : cut.works)
        for (auto& c : e.build_work(*w, cc)) out.push_back(c);
    return out;
}

// abs is the frame's to_global of loc, for frames of every face and free
// angles, also when the frame of a context is changed after a first call.
TEST(EngineContext, ProfilePointsFollowTheFrameOfTheMoment) {
    // No record, cut or engine is needed here: loc and abs work from these fields alone. The
    // numbers are all different and non-zero, so a swapped or dropped term changes the result.
    WorkContext w;
    w.cx = 120.5;
    w.cy = -7.25;
    w.surface_z = -1.5;
    w.face_z = 2.0;
    w.WDTD = {4.0};
    w.path.entry = Point2{3.0, -2.0};
    // Angle 0.0 comes back after 12.0, so returning to an earlier frame is tried as well as moving
    // to a new one. The origin changes with the angle, which also exposes a frame that is only
    // partly taken over.
    for (double theta : {0.0, -90.0, -180.0, -270.0, -37.5, 12.0, 0.0, 200.0}) {
        w.frame = Frame{theta, Point3{1.0, 40.0 * std::cos(theta), 50.0 + theta / 10.0}};
        for (std::string_view p : {C::Pos, C::In}) {
            for (std::string_view l : {C::Hull, C::Height, C::Depth}) {
                const Point3 q = w.loc(p, l);
                // The comparison is exact, with no tolerance: abs has to do the same arithmetic as
                // to_global, down to the last bit.
                EXPECT_EQ(w.abs(p, l), w.frame.to_global(q.x, q.y, q.z)) << theta << " " << p << " " << l;
            }
        }
    }
}

TEST(EngineContext, PointAndLevelNamesAreTheirOwnText) {
    // level and point are also called with plain text, as in the name tables further down, so each
    // constant has to equal the word it stands for.
    EXPECT_EQ(C::In, "In");
    EXPECT_EQ(C::MM, "MM");
    EXPECT_EQ(C::StartMat, "StartMat");
    EXPECT_EQ(C::Depth, "Depth");
}

TEST(EngineContext, WorkedExampleOfATopFaceHole) {
    // 40 x 50 profile, two material steps 3 and 6, extra plunge 2 (the tool's
    // safety distance), dist_pre 5.
    JbxJob job = job_from_file("worked.jbx");
    MachineSetup setup = make_setup({make_tool(3, 8)});
    Engine e = quiet_engine(job, setup);
    CutContext cc;
    auto ctx = build_all(e, job, cc);
    ASSERT_EQ(ctx.size(), 1u);
    WorkContext& w = *ctx[0];
    // The top face lies at the bar height, so local Z 0 is global Z 50 and depths count downwards
    // from there.
    EXPECT_EQ(w.frame.origin, (Point3{0, 0, 50}));
    EXPECT_EQ(w.face_z, 0.0);
    EXPECT_EQ(w.surface_z, 0.0);
    // Each material step is deepened by the extra plunge: 3 + 2 = 5 and 6 + 2 = 8.
    EXPECT_EQ(w.WDTD, (std::vector<double>{5, 8}));
    EXPECT_EQ(w.WDTCount, 2);
    EXPECT_EQ(w.level(C::Hull), 5.0);
    EXPECT_EQ(w.level(C::Height), 5.0);
    // The first step starts at the approach height, 5 above the surface, and ends at its own
    // depth, 0 - 5 = -5. Levels follow WDTActStep, so it has to be set before they are read.
    w.WDTActStep = 0;
    EXPECT_EQ(w.level(C::StartStep), 5.0);
    EXPECT_EQ(w.level(C::EndStep), -5.0);
    // A later step starts where the one before it ended, at -5, and goes on to -8.
    w.WDTActStep = 1;
    EXPECT_EQ(w.level(C::StartStep), -5.0);
    EXPECT_EQ(w.level(C::Depth), -8.0);
    // Local depth -8 on a face at Z 50 gives 42. This holds for step 1, which is still active; at
    // step 0 the same name would give 45.
    EXPECT_EQ(w.abs(C::Pos, C::Depth), (Point3{100, 20, 42}));
    // Before the contour is walked every segment point is the entry.
    EXPECT_EQ(w.abs(C::M1, C::Depth), w.abs(C::In, C::Depth));
    // The contour starts 6 above the centre (100, 20) in Y, hence 26.
    EXPECT_EQ(w.loc(C::In, C::Hull), (Point3{100, 26, 5}));
    // With a segment the points follow it.
    w.seg = w.path.segs.at(0);
    // The first segment is a quarter turn from (0, 6) to (6, 0) about the centre. M2 is its end,
    // 100 + 6 = 106, and MM its centre.
    EXPECT_EQ(w.loc(C::M2, C::Hull), (Point3{106, 20, 5}));
    EXPECT_EQ(w.loc(C::MM, C::Hull), (Point3{100, 20, 5}));
    EXPECT_THROW(w.level("Tepe"), InvalidValue);
    // This failure depends on the segment set above: without one, an unknown point name gives the
    // entry instead of throwing.
    EXPECT_THROW(w.point("M3"), InvalidValue);
    // Fields taken over from tool and frame.
    EXPECT_EQ(w.WTNo, 3);
    EXPECT_EQ(w.WTDiameter, 8.0);
    EXPECT_EQ(w.WSpeed, 18000.0);
    // The reach along X is that of the tool centre's path, 6 to either side; the cutter's radius
    // of 4 is not included.
    EXPECT_EQ(w.WXExpMin, -6.0);
    EXPECT_EQ(w.WXExpMax, 6.0);
    EXPECT_EQ(w.ZofSideZ, 1.0);
    // build_work leaves the subprogram number at -1; numbers are given when prepare_cut runs.
    EXPECT_EQ(w.WUniqueID, -1);
}

TEST(EngineContext, StepLevelsOfThreeSteps) {
    JbxJob job = job_from_text(one_work_job(
        "WType = D\nWX1 = 100\nWY1 = 20\nWW1 = 8\nWDT0D = 3\nWDT1D = 6\nWDT2D = 9\nWDTSecIntr = 0\n"));
    // With WDTSecIntr at 0 nothing is added to the three depths, so they stay 3, 6 and 9, and the
    // last step runs from -6 to -9.
    MachineSetup setup = make_setup({make_tool(3, 8)});
    Engine e = quiet_engine(job, setup);
    CutContext cc;
    auto ctx = build_all(e, job, cc);
    ASSERT_EQ(ctx.size(), 1u);
    ctx[0]->WDTActStep = 2;
    EXPECT_EQ(ctx[0]->level(C::StartStep), -6.0);
    EXPECT_EQ(ctx[0]->level(C::EndStep), -9.0);
}

TEST(EngineContext, HeightNeverAboveHull) {
    JbxJob job = job_from_text(
        one_work_job("WType = D\nWX1 = 100\nWY1 = 20\nWW1 = 8\nWDepth = 3\nWHeight = 4\n"));
    // WHeight raises the surface to 4, so the approach would lie at 4 + 5 = 9. Hull is counted
    // from the face, 0 + 5 = 5, and caps it.
    MachineSetup setup = make_setup({make_tool(3, 8)});
    Engine e = quiet_engine(job, setup);
    CutContext cc;
    auto ctx = build_all(e, job, cc);
    ASSERT_EQ(ctx.size(), 1u);
    EXPECT_EQ(ctx[0]->surface_z, 4.0);
    EXPECT_EQ(ctx[0]->level(C::Height), 5.0);
    EXPECT_EQ(ctx[0]->level(C::Hull), 5.0);
}

TEST(EngineContext, FreeAngleWorkReportsCardinalFaceAtRightAngles) {
    // 90 and -270 are the same turn and must both report face 2. 45 matches no cardinal face and
    // keeps 7, while 0 is the top face.
    struct Case {
        const char* angle;
        int side;
        double machine_angle;
    } cases[] = {{"90", 2, 90}, {"-270", 2, 90}, {"45", 7, 45}, {"0", 1, 0}};
    for (const auto& c : cases) {
        JbxJob job = job_from_text(one_work_job(std::string("WType = D\nWSide = 7\nWPAngleX = ") +
                                                c.angle + "\nWX1 = 100\nWW1 = 8\nWDepth = 3\n"));
        // The last argument matches the WSide = 7 of the record, and the same tool has to be found
        // even where the context then reports face 1 or 2.
        Tool t = make_tool(3, 8, "MILL", 7);
        MachineSetup setup = make_setup({t});
        Engine e = quiet_engine(job, setup);
        CutContext cc;
        auto ctx = build_all(e, job, cc);
        ASSERT_EQ(ctx.size(), 1u) << c.angle;
        EXPECT_EQ(ctx[0]->WSide, c.side) << c.angle;
        EXPECT_NEAR(ctx[0]->machine_angle, c.machine_angle, 1e-9) << c.angle;
    }
}

TEST(EngineContext, CutFieldFallback) {
    JbxJob job = job_from_text(
        ":BAR\nBWidth = 40\nBHeight = 50\nBLength = 6000\n:CUT\nCLength = Bar.BLength/2\n"
        "CAngleLV = 45\nCFrameWidth = 1+\nCFrameHeight = sqrt(-1)\nCInfo = X1\n");
    CutRec& cut = *job.bars.at(0)->cuts.at(0);
    CutContext cc(&cut, cut.bar, cut.length(), 40, 50);
    // std::get throws when the variant holds the other type, so these lines check whether a field
    // reads as number or text as well as its value.
    EXPECT_EQ(std::get<double>(cc.get("CLength")), 3000.0);
    // The cut has no CWidth of its own, so the profile's width of 40 answers.
    EXPECT_EQ(std::get<double>(cc.get("CWidth")), 40.0);
    EXPECT_EQ(std::get<double>(cc.get("CAngleLV")), 45.0);
    EXPECT_EQ(std::get<double>(cc.get("CAngleRV")), 90.0);  // a missing angle is a square end
    EXPECT_EQ(std::get<std::string>(cc.get("CBarCode")), "");
    // Two kinds of failure differ: "1+" is not a complete expression and reads as 0, while
    // sqrt(-1) is well formed but has no real value and comes back as its own text.
    EXPECT_EQ(std::get<double>(cc.get("CFrameWidth")), 0.0);
    EXPECT_EQ(std::get<std::string>(cc.get("CFrameHeight")), "sqrt(-1)");
    // The fallback does not reach bar fields under their own names: BWidth is a missing key here,
    // although the bar has one.
    EXPECT_THROW(cc.get("BWidth"), MissingKey);
    EXPECT_EQ(cc.number("CAngleRV"), 90.0);
    // get returns empty text for the absent bar code, but number refuses to turn that text into 0.
    EXPECT_THROW(cc.number("CBarCode"), InvalidValue);
    // With no cut record behind it the context has no defaults either, so even an angle, which
    // would otherwise read 90, is missing.
    CutContext empty;
    EXPECT_THROW(empty.get("CAngleLV"), MissingKey);
}

// Keys of the contexts built from the WORK sections of one cut.
std::vector<std::string> keys_of(const std::string& jbx, const MachineSetup& base) {
    // The keys are strings of their own, so they stay valid after the job, setup and engine end
    // with this function.
    JbxJob job = job_from_text(jbx);
    MachineSetup setup = base;
    Engine e = quiet_engine(job, setup);
    std::vector<std::string> keys;
    for (auto& bar : job.bars)
        for (auto& cut : bar->cuts) {
            // Passing false turns batches off, so each unit holds a single work and u.work can be
            // read without asking is_batch. Keys come out in the engine's order within a cut,
            // which need not be the order of the WORK sections.
            auto prepared = e.prepare_cut(*cut, false);
            for (auto& u : prepared.units) keys.push_back(u.work->unique_key());
        }
    return keys;
}

TEST(EngineContext, UniqueKeyIgnoresXButNotMacroName) {
    MachineSetup setup = make_setup({make_tool(3, 8)});
    const std::string hole = "WType = D\nWY1 = 20\nWW1 = 8\nWDepth = 3\n";
    // The three holes differ in X, and the last also in its macro name. Equal keys for 100 and 250
    // show that X plays no part, so the third key can differ only through the name.
    auto keys = keys_of(one_work_job(hole + "WX1 = 100\n:WORK\n" + hole + "WX1 = 250\n:WORK\n" +
                                     hole + "WX1 = 400\nWMacroName = Kol\n"),
                        setup);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_NE(keys[0], keys[2]);
}

TEST(EngineContext, MirroredHoleSharesItsKeyMirroredSlotDoesNot) {
    MachineSetup setup = make_setup({make_tool(3, 8)});
    // The mirrored circle lies at X 900 but starts at the top and runs clockwise like the first,
    // so both have the same path. A mirrored slot starts at its other end, which makes its path,
    // and so its key, a different one.
    auto holes = keys_of(
        one_work_job("WType = C\nWX1 = 100\nWY1 = 20\nWW1 = 20\nWDepth = 3\nWXMirror = 1\n"), setup);
    ASSERT_EQ(holes.size(), 2u);
    EXPECT_EQ(holes[0], holes[1]);
    auto slots = keys_of(
        one_work_job("WType = L\nWX1 = 100\nWY1 = 20\nWW1 = 40\nWW2 = 12\nWDepth = 3\nWXMirror = 1\n"),
        setup);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_NE(slots[0], slots[1]);
}

// The subprogram text depends on the absolute machine Y and Z of the approach
// and on speeds and feeds: keys follow them, and stay equal where they agree.
TEST(EngineContext, UniqueKeyFollowsWhatTheSubprogramDependsOn) {
    Tool t = make_tool(3, 8);
    // The two rows differ in their values so that two materials can lead to different speeds and
    // feeds on the same tool.
    t.tech = {TechRow{18000, 500, 300, 0}, TechRow{9000, 200, 100, 0}};
    MachineSetup setup = make_setup({t});
    auto job_of = [](const std::string& bar1, const std::string& bar2, const std::string& wy) {
        std::string work = "WType = D\nWX1 = 100\nWY1 = " + wy + "\nWW1 = 8\nWDepth = 3\n";
        return ":JOB\nJIdentNo = T\n:BAR\n" + bar1 + "BLength = 6000\n:CUT\nCLength = 1000\n:WORK\n" +
               work + ":BAR\n" + bar2 + "BLength = 6000\n:CUT\nCLength = 1000\n:WORK\n" + work;
    };
    // A case compares one operation on two bars. With height 50 the approach lies at Z 55, with 70
    // at Z 75, so the same hole needs two subprograms.
    struct Case {
        const char* what;
        std::string bar1, bar2, wy;
        bool same;
    } cases[] = {
        {"same bar", "BWidth = 40\nBHeight = 50\n", "BWidth = 40\nBHeight = 50\n", "20", true},
        {"front Y on another width", "BWidth = 40\nBHeight = 50\n", "BWidth = 60\nBHeight = 50\n",
         "20", false},
        {"another bar length", "BWidth = 40\nBHeight = 50\n",
         "BWidth = 40\nBHeight = 50\nBLength = 3000\n", "20", true},
        {"another height", "BWidth = 40\nBHeight = 50\n", "BWidth = 40\nBHeight = 70\n", "20", false},
        {"Y offset", "BWidth = 40\nBHeight = 50\n", "BWidth = 40\nBHeight = 50\nBOffsetY = 2\n", "20",
         false},
        {"material speeds", "BWidth = 40\nBHeight = 50\nBMaterial = Aluminium\n",
         "BWidth = 40\nBHeight = 50\nBMaterial = Steel\n", "20", false},
    };
    for (const auto& c : cases) {
        auto keys = keys_of(job_of(c.bar1, c.bar2, c.wy), setup);
        // The size is asserted first because both keys are indexed on the next line; a skipped
        // operation would leave fewer than two.
        ASSERT_EQ(keys.size(), 2u) << c.what;
        EXPECT_EQ(keys[0] == keys[1], c.same) << c.what;
    }
}


// Every level and point name, at a step after the first and at the first, and
// names that only resemble them (same length, one letter off) are failures.
TEST(EngineContext, EveryLevelAndPointNameAndTheirNearMisses) {
    // With these numbers Hull is 2 + 5 = 7 and Height -1 + 5 = 4. Step 1 runs from -1 - 3 = -4 to
    // -1 - 7 = -8, and step 0 from Height to -4. No two of these formulas give the same result
    // within a step.
    WorkContext w;
    w.surface_z = -1.0;
    w.face_z = 2.0;
    w.dist_pre = 5.0;
    w.WDTD = {3.0, 7.0};
    w.path.entry = Point2{1.0, 2.0};
    w.path.exit = Point2{3.0, 4.0};
    // An empty optional means that the name must throw. Depth is the end of the active step, not
    // of the whole operation, so it changes with the step too.
    struct Level {
        const char* name;
        std::optional<double> at_step1, at_step0;
    } levels[] = {
        {"Hull", 7.0, 7.0},         {"Height", 4.0, 4.0},      {"StartStep", -4.0, 4.0},
        {"StartMat", -4.0, 4.0},    {"EndStep", -8.0, -4.0},   {"EndMat", -8.0, -4.0},
        {"Depth", -8.0, -4.0},      {"Hulk", {}, {}},          {"Heighx", {}, {}},
        {"EndMax", {}, {}},         {"StartStex", {}, {}},     {"StartMax", {}, {}},
        {"EndStex", {}, {}},        {"Deptx", {}, {}},         {"", {}, {}},
        {"hull", {}, {}},
    };
    for (const Level& l : levels) {
        for (int step : {1, 0}) {
            w.WDTActStep = step;
            const std::optional<double>& want = step == 1 ? l.at_step1 : l.at_step0;
            if (want) EXPECT_EQ(w.level(l.name), *want) << l.name << " step " << step;
            else EXPECT_THROW(w.level(l.name), InvalidValue) << l.name << " step " << step;
        }
    }
    // This is no real arc: its three points are merely all different, and different from entry and
    // exit, so each name shows which point it read.
    const Seg arc{"CW", Point2{5.0, 6.0}, Point2{7.0, 8.0}, Point2{9.0, 10.0}};
    struct PointCase {
        const char* name;
        std::optional<Point2> without_seg, with_seg;
    } points[] = {
        {"Pos", Point2{0, 0}, Point2{0, 0}}, {"In", Point2{1, 2}, Point2{1, 2}},
        {"Ex", Point2{3, 4}, Point2{3, 4}},  {"M1", Point2{1, 2}, Point2{5, 6}},
        {"M2", Point2{1, 2}, Point2{7, 8}},  {"MM", Point2{1, 2}, Point2{9, 10}},
        {"Po", Point2{1, 2}, {}},            {"PoS", Point2{1, 2}, {}},
        {"Ix", Point2{1, 2}, {}},            {"M3", Point2{1, 2}, {}},
    };
    for (const PointCase& p : points) {
        // The segment of the previous round has to go first, or the fallback to the entry would
        // not be tried from the second name on.
        w.seg.reset();
        ASSERT_TRUE(p.without_seg);
        EXPECT_EQ(w.point(p.name), *p.without_seg) << p.name;
        w.seg = arc;
        // With a segment present the near misses throw; without one they gave the entry like the
        // segment names did.
        if (p.with_seg) EXPECT_EQ(w.point(p.name), *p.with_seg) << p.name << " with a segment";
        else EXPECT_THROW(w.point(p.name), InvalidValue) << p.name << " with a segment";
    }
}

// A context that served an operation and is reset is a fresh context: every
// field back at its start, no key or axes kept from the operation before (the
// engine builds the operations of each cut in the contexts of the cut before).
TEST(EngineContext, AResetContextIsAFreshOne) {
    auto job = job_from_text(one_work_job(
        "WType = R\nWSide = 2\nWX1 = 300\nWY1 = 20\nWW1 = 40\nWW2 = 24\nWW3 = 5\nWComment = P\n"
        "WDT0D = 2\nWDT0M = 1\nWDT1D = 6\nWDT1M = 0\nWTechSpeed = 9000\n"));
    MachineSetup setup = make_setup({make_tool(3, 8, "MILL", 2)});
    Engine e = quiet_engine(job, setup);
    CutContext cc;
    auto built = build_all(e, job, cc);
    ASSERT_EQ(built.size(), 1u);
    WorkContext& w = *built[0];
    // Key and point are both asked for before the reset, so that anything the context keeps from
    // computing them exists by then and would show up later.
    const std::string used_key = w.unique_key();
    w.abs(C::In, C::Hull);
    // A build leaves these fields at their starting values, so they are changed by hand; otherwise
    // a reset that forgot them would still pass.
    w.WUniqueID = 4;
    w.WDTActStep = 1;
    w.seg = w.path.segs.at(0);
    w.simu_no = 7;
    ASSERT_FALSE(w.path.segs.empty());

    w.reset();
    // Comparing with a default context rather than with written values keeps the test right when a
    // default changes. A field added to WorkContext is covered only once it is listed here.
    const WorkContext fresh;
    EXPECT_EQ(w.rec, nullptr);
    EXPECT_EQ(w.cut, nullptr);
    EXPECT_EQ(w.tool.place, fresh.tool.place);
    EXPECT_EQ(w.tool.type, fresh.tool.type);
    EXPECT_EQ(w.path, fresh.path);
    EXPECT_EQ(w.frame.theta, fresh.frame.theta);
    EXPECT_EQ(w.frame.origin, fresh.frame.origin);
    EXPECT_TRUE(w.steps.empty());
    const double numbers[][2] = {
        {w.cx, fresh.cx}, {w.cy, fresh.cy}, {w.surface_z, fresh.surface_z}, {w.face_z, fresh.face_z},
        {w.dist_pre, fresh.dist_pre}, {w.machine_angle, fresh.machine_angle}, {w.WW1, fresh.WW1},
        {w.WW2, fresh.WW2}, {w.WW3, fresh.WW3}, {w.WW4, fresh.WW4}, {w.WW5, fresh.WW5},
        {w.WPAngleX, fresh.WPAngleX}, {w.WTDiameter, fresh.WTDiameter}, {w.WTLength, fresh.WTLength},
        {w.WSpeed, fresh.WSpeed}, {w.WFeedrate, fresh.WFeedrate}, {w.WZFeedrate, fresh.WZFeedrate},
        {w.WTCoolRatio, fresh.WTCoolRatio}, {w.WTCoolTimeSlice, fresh.WTCoolTimeSlice},
        {w.WXExpMin, fresh.WXExpMin}, {w.WXExpMax, fresh.WXExpMax}, {w.XofSideZ, fresh.XofSideZ},
        {w.YofSideZ, fresh.YofSideZ}, {w.ZofSideZ, fresh.ZofSideZ}};
    for (std::size_t i = 0; i < std::size(numbers); ++i) EXPECT_EQ(numbers[i][0], numbers[i][1]) << "number " << i;
    // Flags and whole numbers are widened to one type to share a table; the index in a failure
    // message is the position in this list.
    const long long wholes[][2] = {
        {w.x_mirrored, fresh.x_mirrored}, {w.WSide, fresh.WSide}, {w.WMillDir, fresh.WMillDir},
        {w.WTNo, fresh.WTNo}, {w.WTCooling, fresh.WTCooling}, {w.WUniqueID, fresh.WUniqueID},
        {w.WDTActStep, fresh.WDTActStep}, {w.WDTCount, fresh.WDTCount}};
    for (std::size_t i = 0; i < std::size(wholes); ++i) EXPECT_EQ(wholes[i][0], wholes[i][1]) << "whole " << i;
    EXPECT_EQ(w.WType, fresh.WType);
    EXPECT_EQ(w.WComment, fresh.WComment);
    EXPECT_TRUE(w.WDTD.empty() && w.WDTM.empty() && w.WDTF.empty() && w.WDTB.empty() && w.WDTW.empty());
    EXPECT_FALSE(w.seg.has_value());
    EXPECT_FALSE(w.simu_no.has_value());

    // Given the fields of another operation, it reads as a context made for it.
    WorkContext other;
    // Both contexts get the same few fields and nothing else, so a difference between them can
    // only come from what the reset left behind.
    for (WorkContext* c : {&w, &other}) {
        c->WType = "D";
        c->WTNo = 5;
        c->cy = 11.0;
        c->frame = Frame{-90.0, Point3{0.0, 0.0, 50.0}};
        c->path.entry = Point2{0.0, 2.0};
        c->WDTD = {3.0};
    }
    EXPECT_EQ(w.unique_key(), other.unique_key());
    // Without this line, a key kept by both contexts alike or one that ignores the new fields
    // could pass. Type and tool differ from the first operation, so the key must too.
    EXPECT_NE(w.unique_key(), used_key);
    // The active step is back at 0, so Depth reads the single entry of WDTD; a step left at 1
    // would point past its end.
    EXPECT_EQ(w.abs(C::In, C::Depth), other.abs(C::In, C::Depth));
}

}  // namespace
}  // namespace kelvio
