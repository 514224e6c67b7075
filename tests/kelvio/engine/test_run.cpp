// The engine run against a recording post-processor.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/engine.hpp"
#include "support/common.hpp"

namespace kelvio {
namespace {

using namespace engine_test;

using Calls = std::vector<std::string>;

const Calls kStart = {"bind", "PROG_HEADER", "PROG_START_JOB"};
const Calls kEnd = {"PROG_END_JOB", "PROG_END_PROG"};

Calls concat(std::initializer_list<Calls> parts) {
    Calls out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A job from JBX text with its set-up (no tools unless given) and a silent
// engine over them, run through a recording post.
struct RecordedRun {
    explicit RecordedRun(const std::string& jbx, MachineSetup s = make_setup({}), EngineOptions o = {})
        : job(job_from_text(jbx)), setup(std::move(s)), engine(quiet_engine(job, setup, std::move(o))) {}
    void run() { engine.run(post); }
    JbxJob job;
    MachineSetup setup;
    Engine engine;
    RecordingPost post;
};

// The run fails with E, its message starting with `message`, before the post
// hears anything.
template <class E>
void expect_refused(RecordedRun& r, const std::string& message) {
    try {
        r.run();
        ADD_FAILURE() << "no failure";
    } catch (const E& err) {
        EXPECT_TRUE(std::string(err.what()).starts_with(message)) << err.what();
    }
    EXPECT_TRUE(r.post.calls.empty());
}

// A subprogram's name: "L", the tool number without leading zeros, the
// number's last four digits zero-padded.
TEST(EngineRun, SubprogramNames) {
    struct Case {
        int tool;
        long long number;
        const char* name;
    } cases[] = {
        {1, 7, "L10007"},       {12, 3, "L120003"},     {3, 1, "L30001"},   {41, 250, "L410250"},
        {2, 9999, "L29999"},    {2, 12345, "L22345"},   {7, 0, "L70000"},   {30, 1000, "L301000"},
    };
    for (const Case& c : cases) EXPECT_EQ(subprogram_name(c.tool, c.number), c.name) << c.tool << " " << c.number;
}

TEST(EngineRun, WorkedTrace) {
    JbxJob job = job_from_file("worked.jbx");
    MachineSetup setup = make_setup({make_tool(3, 8)});
    Engine e = quiet_engine(job, setup);
    RecordingPost post;
    e.run(post);
    const Calls step = {"PROG_G00_XY", "PROG_G00_Z",  "PROG_G01_Z",      "PROG_G02_XY",
                        "PROG_G02_XY", "PROG_G02_XY", "PROG_G02_XY",     "PROG_G01_Z_BACK",
                        "PROG_G00_Z_BACK"};
    EXPECT_EQ(post.calls,
              concat({kStart,
                      {"set_bar", "PROG_START_BAR", "set_cut", "PROG_START_ASSEMBLY",
                       "PROG_START_CUT", "set_work"},
                      step,
                      step,
                      {"PROG_END_CUT", "PROG_END_ASSEMBLY", "PROG_END_BAR"},
                      kEnd}));
    ASSERT_EQ(post.works.size(), 1u);
    EXPECT_EQ(post.works[0].uid, 1);
    EXPECT_EQ(post.direction, 0);
    EXPECT_TRUE(e.warnings.empty());
}

// The point the post reads at each hook follows the walk.
class ProbePost : public RecordingPost {
public:
    std::vector<std::string> seen;
    WorkContext* w = nullptr;
    void set_work(WorkContext& wc) override {
        w = &wc;
        RecordingPost::set_work(wc);
    }
    void PROG_G01_Z() override { note("G01_Z"); }
    void PROG_G02_XY() override { note("G02"); }
    void PROG_G00_Z_BACK() override { note("Z_BACK"); }

private:
    void note(const char* hook) {
        Point3 p = w->loc(C::M2, C::Depth);
        seen.push_back(std::string(hook) + " " + std::to_string(w->WDTActStep) + " " +
                       text::format_g(p.x) + "," + text::format_g(p.y) + "," + text::format_g(p.z));
    }
};

TEST(EngineRun, StepAndSegmentAreSetBeforeTheHooks) {
    JbxJob job = job_from_file("worked.jbx");
    MachineSetup setup = make_setup({make_tool(3, 8)});
    Engine e = quiet_engine(job, setup);
    ProbePost post;
    e.run(post);
    EXPECT_EQ(post.seen, (std::vector<std::string>{
                             "G01_Z 0 100,26,-5", "G02 0 106,20,-5", "G02 0 100,14,-5",
                             "G02 0 94,20,-5", "G02 0 100,26,-5", "Z_BACK 0 100,26,-5",
                             "G01_Z 1 100,26,-8", "G02 1 106,20,-8", "G02 1 100,14,-8",
                             "G02 1 94,20,-8", "G02 1 100,26,-8", "Z_BACK 1 100,26,-8"}));
}

// A post may read the objects bound to it in any later hook: the last cut
// and operation stay alive until the next ones are bound.
class LateReadingPost : public RecordingPost {
public:
    CutContext* cut = nullptr;
    WorkContext* work = nullptr;
    std::vector<std::string> late;
    void set_cut(CutContext& c) override { cut = &c; RecordingPost::set_cut(c); }
    void set_work(WorkContext& w) override { work = &w; RecordingPost::set_work(w); }
    void PROG_END_BAR() override { note("END_BAR"); }
    void PROG_START_BAR() override { if (cut) note("START_BAR"); }
    void PROG_END_PROG() override { note("END_PROG"); }

private:
    void note(const char* hook) {
        late.push_back(std::string(hook) + " " + text::format_g(cut->CLength) + " " +
                       std::to_string(work->WUniqueID) + " " + work->WComment);
    }
};

TEST(EngineRun, BoundCutAndWorkOutliveTheirWalk) {
    JbxJob job = job_from_text(
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\nBCount = 2\n:CUT\nCLength = 700\n"
        ":WORK\nWComment = A\nWType = D\nWX1 = 10\nWY1 = 25\nWW1 = 8\nWDepth = 3\n"
        ":CUT\nCLength = 900\n"
        ":WORK\nWComment = B\nWType = D\nWX1 = 20\nWY1 = 25\nWW1 = 10\nWDepth = 3\n");
    MachineSetup setup = make_setup({make_tool(3, 8), make_tool(4, 10)});
    Engine e = quiet_engine(job, setup);
    LateReadingPost post;
    e.run(post);
    EXPECT_EQ(post.late, (std::vector<std::string>{"END_BAR 900 2 B", "START_BAR 900 2 B",
                                                   "END_BAR 900 2 B", "END_PROG 900 2 B"}));
}

// What an operation looks like to the post when its walk begins.
struct Snapshot {
    std::string key;
    long long uid;
    std::optional<long long> simu;
    int step;
    bool seg;
    std::vector<double> d;
    std::vector<std::int64_t> m, f, b;
    std::vector<double> w;
    std::size_t steps, segs;
    double x, wpanglex;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const WorkContext& c) {
    return Snapshot{c.unique_key(), c.WUniqueID, c.simu_no, c.WDTActStep, c.seg.has_value(), c.WDTD, c.WDTM,
                    c.WDTF, c.WDTB, c.WDTW, c.steps.size(), c.path.segs.size(), c.absX(C::Pos, C::Hull),
                    c.WPAngleX};
}

class SnapshotPost : public PostProcessor {
public:
    std::string name() const override { return "Anlık"; }
    void set_work(WorkContext& w) override { seen.push_back(snapshot(w)); }
    std::vector<Snapshot> seen;
};

TEST(EngineRun, EveryOperationOfARunIsWhatAPreparationOfItsCutGives) {
    // Cuts of other shapes one after the other (more and fewer operations,
    // depth tables of other lengths, a mirrored hole, simulation numbers on
    // one cut only): each operation the post sees in the run must be what a
    // fresh preparation of its cut gives, whatever the operations of the
    // cuts before it were.
    const std::string table3 = "WDT0D = 2\nWDT0M = 1\nWDT1D = 4\nWDT1M = 0\nWDT2D = 6\nWDT2B = 1\nWDT2W = 0.5\n";
    JbxJob job = job_from_text(
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\nBCount = 2\n"
        ":CUT\nCLength = 700\n"
        ":WORK\nWComment = A\nWType = R\nWX1 = 100\nWY1 = 25\nWW1 = 40\nWW2 = 20\nWW3 = 2\n" + table3 +
        ":WORK\nWComment = B\nWType = D\nWX1 = 200\nWY1 = 25\nWW1 = 10\nWXMirror = 1\nWDepth = 3\n"
        ":WORK\nWComment = C\nWType = L\nWSide = 2\nWX1 = 300\nWY1 = 30\nWW1 = 30\nWW2 = 10\nWDepth = 5\n"
        ":CUT\nCLength = 900\nCCount = 2\n"
        ":WORK\nWComment = D\nWType = D\nWX1 = 20\nWY1 = 25\nWW1 = 8\nWDepth = 3\n"
        ":CUT\nCLength = 800\n"
        ":WORK\nWComment = E\nWType = C\nWX1 = 400\nWY1 = 20\nWW1 = 14\n" + table3 +
        ":WORK\nWComment = F\nWType = M\nWX1 = 500\nWY1 = 20\nWW1 = 60\nWW2 = 10\nWDepth = 2\n");
    job.bars[0]->cuts[1]->works[0]->simu_order[20.0] = 7;
    MachineSetup setup = make_setup({make_tool(3, 8), make_tool(4, 10), make_tool(5, 6, "MILL", 2)});
    Engine e = quiet_engine(job, setup);
    SnapshotPost post;
    e.run(post);

    std::vector<Snapshot> want;
    Engine fresh_numbers = quiet_engine(job, setup);  // numbers go on across cuts
    for (int copy = 0; copy < 2; ++copy) {
        for (const auto& cut : job.bars[0]->cuts) {
            const long long copies = cut->f("CCount", 1.0) >= 2.0 ? 2 : 1;
            for (long long k = 0; k < copies; ++k) {
                const PreparedCut p = fresh_numbers.prepare_cut(*cut, false);
                for (const Unit& u : p.units) want.push_back(snapshot(*u.work));
            }
        }
    }
    ASSERT_EQ(post.seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(post.seen[i] == want[i]) << "operation " << i;
    EXPECT_GT(want.size(), 10u);
}

// Each operation runs at the speeds of its own bar's material, whichever
// bars and tools came before it in the run: bars of two materials, of no
// material and of one the table does not know, in turns, with two tools of
// their own speeds per material.
TEST(EngineRun, EveryOperationTakesTheSpeedsOfItsOwnBarsMaterial) {
    Tool small = make_tool(3, 8);
    small.tech = {TechRow{18000, 500, 300, 0}, TechRow{9000, 200, 100, 0}};
    Tool large = make_tool(4, 12);
    large.tech = {TechRow{15000, 450, 250, 0}, TechRow{7000, 150, 80, 0}};
    large.speed = 15000;
    large.feed = 450;
    large.zfeed = 250;
    MachineSetup setup = make_setup({small, large});
    struct Speeds {
        int place;
        double speed, feed, zfeed;
        bool operator==(const Speeds&) const = default;
    };
    const char* const materials[] = {"Steel", "Aluminium", "", "Steel", "Bronz", "Steel"};
    std::string text = ":JOB\nJIdentNo = M\n";
    std::vector<Speeds> want;
    for (const char* m : materials) {
        text += std::string(":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\nBMaterial = ") + m +
                "\n:CUT\nCLength = 900\n"
                ":WORK\nWType = D\nWX1 = 100\nWY1 = 25\nWW1 = 8\nWDepth = 3\n"
                ":WORK\nWType = D\nWX1 = 300\nWY1 = 25\nWW1 = 12\nWDepth = 3\n";
        const bool steel = std::string_view(m) == "Steel";
        want.push_back(steel ? Speeds{3, 9000, 200, 100} : Speeds{3, 18000, 500, 300});
        want.push_back(steel ? Speeds{4, 7000, 150, 80} : Speeds{4, 15000, 450, 250});
    }
    JbxJob job = job_from_text(text);
    class SpeedPost : public PostProcessor {
    public:
        std::string name() const override { return "hız"; }
        void set_work(WorkContext& w) override { seen.push_back({w.WTNo, w.WSpeed, w.WFeedrate, w.WZFeedrate}); }
        std::vector<Speeds> seen;
    } post;
    EngineOptions in_x;
    in_x.order = "x";
    Engine e = quiet_engine(job, setup, in_x);
    e.run(post);
    ASSERT_EQ(post.seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(post.seen[i] == want[i]) << "operation " << i << " on " << materials[i / 2];
}

TEST(EngineRun, BarAndCutCopies) {
    struct Case {
        const char* bcount;
        long bars;  // -1: a count beyond the integer range fails the run
    } cases[] = {{"2", 2},   {"0", 1},   {"-3", 1},       {"0.9", 1},
                 {"2.7", 2}, {"", 1},    {"1e300", -1},   {"-1e300", 1}};
    for (const auto& c : cases) {
        RecordedRun r(std::string(":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\nBCount = ") + c.bcount +
                      "\n:CUT\nCLength = 1000\nCCount = 3\n");
        if (c.bars < 0) {
            EXPECT_THROW(r.run(), InvalidValue) << c.bcount;
            EXPECT_EQ(r.post.count("PROG_START_BAR"), 0) << c.bcount;
            continue;
        }
        r.run();
        EXPECT_EQ(r.post.count("PROG_START_BAR"), c.bars) << c.bcount;
        EXPECT_EQ(r.post.count("PROG_END_BAR"), c.bars) << c.bcount;
        EXPECT_EQ(r.post.count("PROG_START_CUT"), 3 * c.bars) << c.bcount;
        EXPECT_EQ(r.post.count("set_cut"), 3 * c.bars) << c.bcount;
    }
}

// Counts no machine could work off and cuts without a part length (one that
// does not evaluate, or none above 0) are refused before the post hears
// anything; the limit is the bar distribution's.
TEST(EngineRun, AbsurdCountsAndUnevaluatedLengthsAreRefusedBeforeTheRun) {
    const std::string bar = ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n";
    struct Case {
        std::string jbx;
        std::string message;  // empty: the run goes through
        long cuts = 10000;    // cut copies of a run that goes through
    } cases[] = {
        {bar + ":CUT\nCLength = 1000\nCCount = 999999999999\n",
         "Bar 1 / Kesim 1: CCount çok büyük: 999999999999 (bir barda en çok 10000 parça)."},
        {bar + ":CUT\nCLength = 1000\n" + bar + ":CUT\nCLength = 10\nCCount = 6000\n:CUT\nCDisable = 1\n"
             ":CUT\nCLength = 10\nCCount = 4001\n",
         "Bar 2 / Kesim 3: CCount çok büyük: 4001 (bir barda en çok 10000 parça)."},
        {bar + "BCount = 999999999999\n:CUT\nCLength = 1000\n",
         "Bar 1: BCount çok büyük: 999999999999 (en çok 10000 bar)."},
        // a count beyond the integer range is quoted as it was given
        {bar + ":CUT\nCLength = 1000\nCCount = 1e300\n",
         "Bar 1 / Kesim 1: CCount çok büyük: 1e+300 (bir barda en çok 10000 parça)."},
        {bar + "BCount = 1e300\n:CUT\nCLength = 1000\n", "Bar 1: BCount çok büyük: 1e+300 (en çok 10000 bar)."},
        // a count that does not read is no single copy
        {bar + ":CUT\nCLength = 1000\n:CUT\nCLength = 500\nCCount = 3 adet\n",
         "Bar 1 / Kesim 2: CCount = '3 adet': '3 adet' hesaplanamadı"},
        {bar + "BCount = abc\n:CUT\nCLength = 1000\n", "Bar 1: BCount = 'abc': 'abc' hesaplanamadı"},
        {bar + ":CUT\nCLength = 1000\nCCount = Bar.BCount\n",
         "Bar 1 / Kesim 1: CCount = 'Bar.BCount': 'Bar.BCount' hesaplanamadı"},
        // left out or blank: one copy
        {bar + "BCount =  \n:CUT\nCLength = 10\nCCount =\n", "", 1},
        {bar + ":CUT\nCLength = 1000\n:CUT\nCLength = 12O0\n",
         "Bar 1 / Kesim 2: CLength '12O0' hesaplanamadı"},
        {bar + ":CUT\nCLength = 1000/0\n", "Bar 1 / Kesim 1: CLength '1000/0' hesaplanamadı"},
        // a length without a finite value, and a part of no length, name their bar and cut
        {bar + ":CUT\nCLength = 1000\n:CUT\nCLength = sqrt(-1)\n",
         "Bar 1 / Kesim 2: CLength 'sqrt(-1)' hesaplanamadı"},
        {bar + ":CUT\nCLength = 1000\n" + bar + ":CUT\nCLength = 1e400\n",
         "Bar 2 / Kesim 1: CLength '1e400' hesaplanamadı"},
        {bar + ":CUT\nCLength = 10**400\n", "Bar 1 / Kesim 1: CLength '10**400' hesaplanamadı"},
        {bar + ":CUT\nCLength = 1000\n:CUT\nCCount = 2\n",
         "Bar 1 / Kesim 2: CLength boş; parça boyu sıfırdan büyük olmalı."},
        {bar + ":CUT\nCLength =  \n", "Bar 1 / Kesim 1: CLength boş; parça boyu sıfırdan büyük olmalı."},
        {bar + ":CUT\nCLength = 0\n", "Bar 1 / Kesim 1: CLength '0' = 0 mm; parça boyu sıfırdan büyük olmalı."},
        {bar + ":CUT\nCLength = Bar.BLength-7000\n",
         "Bar 1 / Kesim 1: CLength 'Bar.BLength-7000' = -1000 mm; parça boyu sıfırdan büyük olmalı."},
        {":BAR\nBWidth = 50\nBHeight = 60\nBLength = sqrt(-1)\n:CUT\nCLength = 1000\n",
         "Bar 1: BLength = 'sqrt(-1)': 'sqrt(-1)' hesaplanamadı"},
        // the bar's other sizes too, whether a value of the cut names them or not
        {bar + ":CUT\nCLength = 1000\n:BAR\nBWidth = 1e400\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n",
         "Bar 2: BWidth = '1e400': '1e400' hesaplanamadı"},
        {":BAR\nBWidth = 50\nBHeight = 10**400\nBLength = 6000\n:CUT\nCLength = Bar.BHeight\n",
         "Bar 1: BHeight = '10**400': '10**400' hesaplanamadı"},
        // at the limit, and what is not run is not looked at
        {bar + ":CUT\nCLength = 10\nCCount = 10000\n:CUT\nCLength = x\nCCount = 1e12\nCDisable = 1\n"
             ":BAR\nBDisable = 1\nBCount = 1e12\n:CUT\nCCount = 1e12\n",
         ""},
        // the whole run: bar copies times their cut copies
        {bar + "BCount = 10000\n:CUT\nCLength = 10\nCCount = 10000\n",
         "İşin toplam kesim sayısı çok büyük: 100000000 (bir çalıştırmada en çok 100000 kesim)."},
        {bar + "BCount = 10.9\n:CUT\nCLength = 10\nCCount = 5000\n" + bar +
             "BCount = 10\n:CUT\nCLength = 10\nCCount = 5000\n:CUT\nCLength = 10\n:CUT\nCDisable = 1\n",
         "İşin toplam kesim sayısı çok büyük: 100010 (bir çalıştırmada en çok 100000 kesim)."},
        {bar + "BCount = 10.9\n:CUT\nCLength = 10\nCCount = 5000\n" + bar +
             "BCount = 10\n:CUT\nCLength = 10\nCCount = 5000\n:CUT\nCDisable = 1\nCCount = 9999\n",
         "", 100000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jbx);
        RecordedRun r(c.jbx);
        if (c.message.empty()) {
            r.run();
            EXPECT_EQ(r.post.count("PROG_START_CUT"), c.cuts);
            continue;
        }
        expect_refused<InvalidValue>(r, c.message);
    }
}

// A bar size that is missing, blank or does not evaluate, or an offset that
// is typed but does not evaluate, would be machined as 0: the run refuses it
// before the post hears anything, naming the bar and the key, as it refuses a
// size without a finite number. A bar that is not run is not looked at.
TEST(EngineRun, BarSizesThatDoNotReadAreRefusedNamingBarAndKey) {
    const std::string cut = ":CUT\nCLength = 1000\n";
    const auto bar = [](const std::string& width, const std::string& height, const std::string& length,
                        const std::string& more = "") {
        std::string b = ":BAR\n";
        const std::pair<std::string, std::string> sizes[] = {{"BWidth", width}, {"BHeight", height}, {"BLength", length}};
        for (const auto& [key, value] : sizes)
            if (value != "-") b += key + " = " + value + "\n";
        return b + more;
    };
    const std::string fine = bar("60", "60", "6000");
    struct Case {
        std::string jbx;
        std::string message;  // empty: the run goes through
    } cases[] = {
        {bar("60mm", "60", "6000") + cut, "Bar 1: BWidth = '60mm': '60mm' hesaplanamadı: "},
        {fine + cut + bar("60", "60", "abc") + cut, "Bar 2: BLength = 'abc': 'abc' hesaplanamadı: "},
        {bar("60", "6 000", "6000") + cut, "Bar 1: BHeight = '6 000': '6 000' hesaplanamadı: "},
        {bar("", "60", "6000") + cut, "Bar 1: BWidth boş; bar ölçüsü gerekli."},
        {bar("60", "  ", "6000") + cut, "Bar 1: BHeight boş; bar ölçüsü gerekli."},
        {bar("60", "60", "-") + cut, "Bar 1: BLength boş; bar ölçüsü gerekli."},
        // a size that only a cut's value names is refused the same way
        {bar("60", "60", "6000+x") + ":CUT\nCLength = Bar.BLength/6\n", "Bar 1: BLength = '6000+x': "},
        {bar("60", "60", "6000", "BOffsetY = 5mm\n") + cut, "Bar 1: BOffsetY = '5mm': '5mm' hesaplanamadı: "},
        {bar("60", "60", "6000", "BOffsetZ = 1/0\n") + cut, "Bar 1: BOffsetZ = '1/0': '1/0' hesaplanamadı: "},
        // a size is read without variables, as the bar's variable map reads it
        {bar("60", "Bar.BWidth", "6000") + cut, "Bar 1: BHeight = 'Bar.BWidth': "},
        // offsets may be left blank; sizes may be expressions
        {bar("50+10", "60", "6000", "BOffsetY =\nBOffsetZ = \n") + cut, ""},
        // what is not run is not looked at: a disabled bar, a bar of disabled cuts, a bar without cuts
        {fine + cut + bar("60mm", "", "-", "BDisable = 1\n") + cut + bar("abc", "60", "6000") +
             ":CUT\nCLength = 1000\nCDisable = 1\n" + bar("", "", ""),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jbx);
        RecordedRun r(c.jbx);
        if (c.message.empty()) {
            r.run();
            EXPECT_GE(r.post.count("PROG_START_CUT"), 1);
            continue;
        }
        expect_refused<InvalidValue>(r, c.message);
    }
}

// A count with no finite number is a maths failure that names the bar, the
// cut and the key, as a cut length that does not evaluate does.
TEST(EngineRun, CountsWithoutAFiniteNumberNameBarCutAndKey) {
    const std::string bar = ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n";
    struct Case {
        std::string jbx;
        std::string message;
    } cases[] = {
        {bar + "BCount = 1e400\n:CUT\nCLength = 1000\n", "Bar 1: BCount '1e400' hesaplanamadı: "},
        {bar + "BCount = 10**400\n:CUT\nCLength = Bar.BCount\n", "Bar 1: BCount '10**400' hesaplanamadı: "},
        {bar + ":CUT\nCLength = 1000\n:CUT\nCLength = 1000\nCCount = 1e400\n",
         "Bar 1 / Kesim 2: CCount '1e400' hesaplanamadı: "},
        {bar + ":CUT\nCLength = 1000\n" + bar + ":CUT\nCLength = 1000\nCCount = -1e999\n",
         "Bar 2 / Kesim 1: CCount '-1e999' hesaplanamadı: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jbx);
        RecordedRun r(c.jbx);
        expect_refused<MathError>(r, c.message);
    }
}

TEST(EngineRun, DisabledBarsAndCuts) {
    const std::string jbx =
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\nBDisable = 1\n:CUT\nCLength = 1000\n"
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\nCDisable = 1\n"
        ":CUT\nCLength = 1000\nCGlobalDisable = 1\n"
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 500\n:CUT\nCLength = 600\nCDisable = 1\n";
    struct Case {
        bool include;
        long bars, cuts;
    } cases[] = {{false, 1, 1}, {true, 3, 5}};
    for (const auto& c : cases) {
        EngineOptions o;
        o.include_disabled = c.include;
        RecordedRun r(jbx, make_setup({}), o);
        r.run();
        EXPECT_EQ(r.post.count("PROG_START_BAR"), c.bars);
        EXPECT_EQ(r.post.count("PROG_START_CUT"), c.cuts);
    }
    // Disabled works never run.
    JbxJob job = job_from_text(
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n"
        ":WORK\nWType = D\nWX1 = 10\nWY1 = 25\nWW1 = 8\nWDepth = 3\nWDisable = 1\n"
        ":WORK\nWType = D\nWX1 = 20\nWY1 = 25\nWW1 = 8\nWDepth = 3\nWCondition = 0\n");
    MachineSetup setup = make_setup({make_tool(3, 8)});
    EngineOptions o;
    o.include_disabled = true;
    Engine e = quiet_engine(job, setup, o);
    RecordingPost post;
    e.run(post);
    EXPECT_EQ(post.count("set_work"), 0);
}

TEST(EngineRun, MaterialAndVoidSteps) {
    const Calls approach = {"PROG_G00_XY", "PROG_G00_Z", "PROG_G01_Z"};
    const Calls arcs = {"PROG_G02_XY", "PROG_G02_XY", "PROG_G02_XY", "PROG_G02_XY"};
    const Calls saw = {"PROG_CYCLE_SAWING"};
    const Calls back = {"PROG_G01_Z_BACK", "PROG_G00_Z_BACK"};
    const std::string hole = "WType = C\nWX1 = 100\nWY1 = 25\nWW1 = 20\n";
    const std::string notch = "WType = S\nWSide = 2\nWX1 = 990\nWY1 = -30\nWW1 = 30\nWW2 = 3\n";
    const std::string m101 = "WDT0D = 3\nWDT0M = 1\nWDT1D = 8\nWDT1M = 0\nWDT2D = 12\nWDT2M = 1\n";
    const std::string m10 = "WDT0D = 3\nWDT0M = 1\nWDT1D = 8\nWDT1M = 0\n";
    const std::string m01 = "WDT0D = 3\nWDT0M = 0\nWDT1D = 8\nWDT1M = 1\n";
    struct Case {
        std::string work;
        bool on_air;
        Calls expected;
    } cases[] = {
        {hole + m101, false, concat({approach, arcs, back, approach, approach, arcs, back})},
        {hole + m101, true, concat({approach, arcs, back, approach, back, approach, arcs, back})},
        // The last step retracts even when it is void.
        {hole + m10, false, concat({approach, arcs, back, approach, back})},
        {hole + m01, false, concat({approach, approach, arcs, back})},
        {notch + m101, false, concat({approach, saw, back, approach, approach, saw, back})},
        {notch + m10, false, concat({approach, saw, back, approach, back})},
        {notch + m01, true, concat({approach, back, approach, saw, back})},
    };
    for (const auto& c : cases) {
        EngineOptions o;
        o.step_back_on_air = c.on_air;
        RecordedRun r(":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n:WORK\n" + c.work,
                      make_setup({make_tool(3, 8), make_tool(41, 300, "SAW")}), o);
        r.run();
        const Calls& calls = r.post.calls;
        ASSERT_GE(calls.size(), 14u) << c.work;
        Calls ops(calls.begin() + 9, calls.end() - 5);
        EXPECT_EQ(ops, c.expected) << c.work << c.on_air;
    }
}

TEST(EngineRun, NotchCycles) {
    JbxJob job = job_from_text(
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n"
        ":WORK\nWType = S\nWSide = 2\nWX1 = 990\nWY1 = -30\nWW1 = 30\nWW2 = 3\n"
        "WDT0D = 5\nWDT0M = 1\nWDT1D = 10\nWDT1M = 1\n");
    MachineSetup setup = make_setup({make_tool(41, 300, "SAW")});
    Engine e = quiet_engine(job, setup);
    RecordingPost post;
    e.run(post);
    const Calls step = {"PROG_G00_XY", "PROG_G00_Z", "PROG_G01_Z", "PROG_CYCLE_SAWING",
                        "PROG_G01_Z_BACK", "PROG_G00_Z_BACK"};
    Calls ops(post.calls.begin() + 9, post.calls.end() - 5);
    EXPECT_EQ(ops, concat({step, step}));
    EXPECT_EQ(post.works.at(0).place, 41);
}

TEST(EngineRun, EndBatchRunsWhenAMemberFails) {
    JbxJob job = job_from_file("macro.jbx");
    MachineSetup setup = make_setup({make_tool(9, 10, "DRILL"), make_tool(8, 14)});
    Engine e = quiet_engine(job, setup);
    RecordingPost post(true);
    post.throw_at = "PROG_G01_Z";
    post.throw_after = 2;  // the third member of the batch (machined first) fails
    EXPECT_THROW(e.run(post), PostError);
    ASSERT_GE(post.calls.size(), 2u);
    EXPECT_EQ(post.calls.back(), "end_batch");
    EXPECT_EQ(post.calls[post.calls.size() - 2], "PROG_G01_Z !");
    EXPECT_EQ(post.count("begin_batch"), 1);
    EXPECT_EQ(post.count("PROG_END_CUT"), 0);
}

TEST(EngineRun, BatchBracketOnlyForPostsThatSupportIt) {
    JbxJob job = job_from_file("macro.jbx");
    MachineSetup setup = make_setup({make_tool(9, 10, "DRILL"), make_tool(8, 14)});
    {
        Engine e = quiet_engine(job, setup);
        RecordingPost post(true);
        e.run(post);
        EXPECT_EQ(post.count("begin_batch"), 1);
        EXPECT_EQ(post.count("end_batch"), 1);
        EXPECT_EQ(post.count("batch_member 2"), 1);
        EXPECT_EQ(post.count("set_work"), 4);
        // tool_desc: the batch (place 9) before the slot; members share a number.
        EXPECT_EQ(post.works[0].uid, post.works[2].uid);
        EXPECT_NE(post.works[0].uid, post.works[3].uid);
        EXPECT_EQ(post.works[3].type, "L");
    }
    {
        Engine e = quiet_engine(job, setup);
        RecordingPost post(false);
        e.run(post);
        EXPECT_EQ(post.count("begin_batch"), 0);
        EXPECT_EQ(post.count("set_work"), 4);
    }
}

TEST(EngineRun, Direction) {
    struct Case {
        const char* ppvar;
        std::optional<long long> option;
        int direction;  // -1: failure
    } cases[] = {{"0.5", std::nullopt, 0}, {"1", std::nullopt, 1}, {"", std::nullopt, 0},
                 {"1.5", std::nullopt, -1}, {"-1", std::nullopt, -1}, {"1", 0LL, 0},
                 {"0", 2LL, -1}};
    for (const auto& c : cases) {
        EngineOptions o;
        o.machine_direction = c.option;
        RecordedRun r(":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n",
                      make_setup({}, {{"m_OptionD_PPVar0", c.ppvar}}), o);
        if (c.direction < 0) {
            EXPECT_THROW(r.run(), InvalidValue) << c.ppvar;
            EXPECT_TRUE(r.post.calls.empty());
        } else {
            r.run();
            EXPECT_EQ(r.post.direction, c.direction) << c.ppvar;
        }
    }
}

TEST(EngineRun, InvalidExtraPlungeOfAllVoidWorkEndsTheRun) {
    // With a material step the bad value is met while tools are inspected:
    // a warning. With only void steps it is met afterwards and ends the run.
    const std::string base =
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n:WORK\nWComment = V\nWType = D\n"
        "WX1 = 100\nWY1 = 25\nWW1 = 8\nWDT0D = 3\nWDT0M = ";
    MachineSetup setup = make_setup({make_tool(3, 8)}, {{"_KelvioDepthExtra", "-1"}});
    {
        JbxJob job = job_from_text(base + "1\n");
        Engine e = quiet_engine(job, setup);
        RecordingPost post;
        e.run(post);
        EXPECT_EQ(post.count("set_work"), 0);
        EXPECT_EQ(kelvio::test::plain_texts(e.warnings),
                  (std::vector<std::string>{"V: Derinliğe ek dalma sıfır veya daha büyük olmalı"}));
    }
    {
        JbxJob job = job_from_text(base + "0\n");
        Engine e = quiet_engine(job, setup);
        RecordingPost post;
        EXPECT_THROW(e.run(post), InvalidValue);
    }
}

// A work value without a finite number (an overflow, a square root of a
// negative) skips that operation with a line naming the bar, the cut and the
// key; the run goes on with the rest. Values a window took as their defaults
// before are read anew by the run.
TEST(EngineRun, AWorkValueWithoutAFiniteNumberSkipsItsOperationNamingBarCutAndKey) {
    const char* const values[] = {"1e400", "9e999", "sqrt(-1)", "10**400", "floor(1e308*10)"};
    for (const char* v : values) {
        for (const bool after_window : {false, true}) {
            SCOPED_TRACE(std::string(v) + (after_window ? " after a window" : ""));
            JbxJob job = job_from_text(
                ":JOB\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n"
                ":CUT\nCLength = 900\n:WORK\nWComment = H1\nWType = D\nWSide = 1\nWY1 = 25\nWW1 = 8\nWDepth = 5\n"
                "WX1 = " + std::string(v) + "\n"
                ":WORK\nWComment = H2\nWType = D\nWSide = 1\nWX1 = 300\nWY1 = 25\nWW1 = 8\nWDepth = 5\n");
            WorkRec& bad = *job.bars[0]->cuts[1]->works[0];
            std::optional<MathFailureScope> window;
            if (after_window) {
                window.emplace(MathFailures::AsExpressionError);
                EXPECT_EQ(bad.num("WX1"), 0.0);  // the default, cached, the failure noted
                ASSERT_EQ(bad.errors.size(), 1u);
                EXPECT_TRUE(kelvio::marks::plain(bad.errors[0]).starts_with(std::string("WX1 = '") + v + "': '" + v + "' hesaplanamadı: "))
                    << kelvio::marks::plain(bad.errors[0]);
            } else {
                EXPECT_THROW(bad.num("WX1"), MathError);
            }
            MachineSetup setup = make_setup({make_tool(3, 8)});
            Engine e = quiet_engine(job, setup);
            RecordingPost post;
            e.run(post);
            ASSERT_EQ(post.works.size(), 1u);  // H2 only
            ASSERT_EQ(e.warnings.size(), 1u);
            EXPECT_TRUE(kelvio::marks::plain(e.warnings[0]).starts_with(std::string("H1: Bar 1 / Kesim 2: WX1 = '") + v + "': '" + v +
                                                  "' hesaplanamadı: "))
                << e.warnings[0];
            // The window's way is back once the run is over.
            EXPECT_EQ(MathFailureScope::current(),
                      after_window ? MathFailures::AsExpressionError : MathFailures::PassOn);
        }
    }
}

}  // namespace
}  // namespace kelvio
