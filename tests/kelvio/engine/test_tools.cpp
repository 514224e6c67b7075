// Tool choice: fixed references, the extra plunge, inspection reasons and the pick.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "kelvio/base/textnum.hpp"
#include "kelvio/geometry/geometry.hpp"

#include "support/engine.hpp"
#include "support/common.hpp"

namespace kelvio {
namespace {

using engine_test::job_from_text;
using engine_test::make_setup;
using engine_test::make_tool;
using engine_test::quiet_engine;

// The given lines land behind one 1000 long cut on a 50 x 60 bar, so a test writes just the keys
// of its own work. A work without WSide counts as face 1, as the face mismatch texts further down
// show.
std::string job_with(const std::string& work_lines) {
    return ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n:WORK\n" +
           work_lines;
}

// at() throws if the text did not give a bar, a cut and a work, so a bad job text fails the test
// instead of reading past a vector. The reference points into the job, which must outlive it.
WorkRec& first_work(JbxJob& job) { return *job.bars.at(0)->cuts.at(0)->works.at(0); }

TEST(EngineTools, FindToolByIdentifierThenPlace) {
    Tool named = make_tool(7, 6);
    named.ident = " T12 ";
    // Two tools can answer to T12: the one at place 7 through its identifier and the one at place
    // 12 through its number. The "t12" case expects 7, so identifiers are searched before places,
    // ignoring case and outer blanks.
    MachineSetup setup = make_setup({make_tool(10, 8), make_tool(12, 10), named, make_tool(5, 4)});
    JbxJob job = job_from_text(job_with("WType = D\n"));
    Engine e = quiet_engine(job, setup);
    // Without a matching identifier the leading T letters are dropped and the rest is read as a
    // place, so "TT5" gives 5. A sign, another letter or a missing number finds nothing, and so
    // does a well formed place that the table lacks, as "T99".
    struct Case {
        const char* ref;
        int place;  // 0: nothing
    } cases[] = {{"T10", 10}, {"t10", 10}, {" 10 ", 10}, {"t12", 7}, {"TT5", 5},
                 {"", 0},     {"  ", 0},   {"T", 0},     {"T-5", 0}, {"X5", 0}, {"T99", 0}};
    for (const auto& c : cases) {
        const Tool* t = e.find_tool(c.ref);
        if (c.place == 0) EXPECT_EQ(t, nullptr) << c.ref;
        else {
            // ASSERT leaves the test here, so a missing tool is never dereferenced below.
            ASSERT_NE(t, nullptr) << c.ref;
            EXPECT_EQ(t->place, c.place) << c.ref;
        }
    }
}

TEST(EngineTools, DepthExtra) {
    Tool t = make_tool(3, 8);
    t.sec_dist = 1.5;
    // The parameter, when present, wins over the tool's own sec_dist of 1.5. Switching the extra
    // off, on the work or in the options, gives 0 before the parameter is read: "abc" fails on its
    // own but yields 0.0 together with WDTSecIntr = 0. Negative values and a decimal comma are
    // refused.
    struct Case {
        const char* param;  // nullptr: absent
        const char* work;
        bool sec_intrusion;
        double extra;  // < 0: failure
    } cases[] = {
        {nullptr, "", true, 1.5},          {"2", "", true, 2.0},
        {" 0.5 ", "", true, 0.5},          {"2", "WDTSecIntr = 0\n", true, 0.0},
        {"2", "", false, 0.0},             {"abc", "", true, -1},
        {"-1", "", true, -1},              {"1,5", "", true, -1},
        {"abc", "WDTSecIntr = 0\n", true, 0.0},
    };
    for (const auto& c : cases) {
        // A null param leaves the key out of the setup altogether, which is what makes the engine
        // fall back to sec_dist.
        MachineSetup setup = c.param ? make_setup({t}, {{"_KelvioDepthExtra", c.param}})
                                     : make_setup({t});
        JbxJob job = job_from_text(job_with(std::string("WType = D\n") + c.work));
        EngineOptions o;
        o.sec_intrusion = c.sec_intrusion;
        Engine e = quiet_engine(job, setup, o);
        if (c.extra < 0) {
            try {
                e.depth_extra(t, first_work(job));
                // Reached when depth_extra returns instead of throwing. An exception of a type
                // unrelated to InvalidValue is not caught here and fails the test as well.
                ADD_FAILURE() << (c.param ? c.param : "");
            } catch (const InvalidValue& err) {
                EXPECT_STREQ(err.what(), "Derinliğe ek dalma sıfır veya daha büyük olmalı");
            }
        } else {
            EXPECT_EQ(e.depth_extra(t, first_work(job)), c.extra) << (c.param ? c.param : "");
        }
    }
}

TEST(EngineTools, WarnLogsWithPrefix) {
    MachineSetup setup = make_setup({});
    JbxJob job = job_from_text(job_with("WType = D\n"));
    // This warning is on the job before the engine exists. It must show up first in e.warnings,
    // yet it is not sent to the log; just the later warn() call reaches the callback, and the
    // prefix is added there and not in the stored text.
    job.warnings.push_back("yükleme");
    std::vector<std::string> lines;
    Engine e(job, setup, {}, [&](const std::string& l) { lines.push_back(l); });
    e.warn("bir şey");
    EXPECT_EQ(kelvio::test::plain_texts(e.warnings), (std::vector<std::string>{"yükleme", "bir şey"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"UYARI: bir şey"}));
}

TEST(EngineTools, InspectionReasonsInRuleOrder) {
    // Six tools break a rule and the last one passes, so the expected list shows one reason per
    // tool in table order. Place 31 holds an ordinary mill that fits in size, yet it is refused
    // with the same text as the saw.
    Tool inactive = make_tool(1, 8);
    inactive.active = false;
    Tool saw = make_tool(41, 300, "SAW");
    Tool place31 = make_tool(31, 8);
    Tool front = make_tool(4, 8, "MILL", 2);
    Tool wide = make_tool(5, 12);
    Tool short_tool = make_tool(6, 8);
    // The work is 12 deep and the extra plunge adds 2, hence the 14 mm needed in the text; a reach
    // of 10 falls short of both.
    short_tool.length_intrusion = 10;
    Tool good = make_tool(7, 8);
    MachineSetup setup = make_setup({inactive, saw, place31, front, wide, short_tool, good});
    JbxJob job = job_from_text(job_with("WType = C\nWW1 = 10\nWDepth = 12\n"));
    Engine e = quiet_engine(job, setup);
    auto insp = e.inspect_tools(first_work(job), 0.0, 10.0, 12.0);
    ASSERT_EQ(insp.details.size(), 7u);
    std::vector<std::string> reasons;
    for (const auto& d : insp.details) reasons.push_back(d.second);
    EXPECT_EQ(reasons, (std::vector<std::string>{
                           "Takım pasif",
                           "Takım türü NC freze/delme için uygun değil",
                           "Takım türü NC freze/delme için uygun değil",
                           "Yüz uyumsuz (takım yüzü 2, işlem yüzü 1)",
                           "Çap büyük (Ø12 > gerekli 10 mm)",
                           "Maksimum dalma kısa (10 < gerekli 14 mm; şafta kadar erişim)",
                           "Uygun",
                       }));
    ASSERT_EQ(insp.candidates.size(), 1u);
    EXPECT_EQ(insp.candidates[0]->place, 7);
    // A face number beyond the int range is not taken for face 1.
    JbxJob far = job_from_text(job_with("WType = C\nWSide = 4294967297\nWW1 = 10\nWDepth = 12\n"));
    // 4294967297 is 2^32 + 1, so cutting it down to 32 bits would leave 1 and let the tool at
    // place 7 through. That tool is the last detail and passed the first inspection, so the face
    // alone causes its refusal here.
    auto far_insp = e.inspect_tools(first_work(far), 0.0, 10.0, 12.0);
    EXPECT_TRUE(far_insp.candidates.empty());
    EXPECT_EQ(far_insp.details.back().second, "Yüz uyumsuz (takım yüzü 1, işlem yüzü 4294967297)");
}

TEST(EngineTools, QuickAndDetailedInspectionAgreeOnAGeneratedTable) {
    // The tool choice walks the rules in a quicker form when it needs no
    // reasons; on every work and tool table below both walks must find the
    // same candidates in the same order (or fail alike).
    std::mt19937 rng(2107);
    // The generator has a fixed seed, and each pick consumes one number from it. Adding, removing
    // or moving a draw therefore changes the tools and works that follow. Repeating an entry in a
    // list below makes it come up more often.
    auto any = [&rng](const auto& list) { return list[rng() % std::size(list)]; };
    const char* const types[] = {"C", "D", "L", "R", "M", "PZ", "S", "X"};
    const int faces[] = {1, 2, 3, 6, 7, 7, 4};
    // Negative angles, 270 beside -90 and 400 beyond a full turn make both walks bring angles into
    // range in the same way.
    const double plane_angles[] = {0, 45, 90, -90, 180, 270, 330, 30, 400};
    const double sizes[] = {5, 6, 8, 10, 12, 20};
    const char* const depths[] = {"2", "10", "25", "45", "0"};
    // One draw in three adds a depth table with rows at 3, 20 and 24, the last one without its M
    // key.
    const char* const tables[] = {"", "", "WDT0D = 3\nWDT0M = 1\nWDT1D = 20\nWDT1M = 0\nWDT2D = 24\n"};
    const char* const fixed[] = {"", "", "", "", "T12", "t5", "none"};
    // "abc" makes the extra plunge throw unless it is switched off, which feeds the failures
    // counted at the end. The empty entry leaves the parameter out.
    const char* const extras[] = {"", "0", "2", "abc"};
    const char* const tool_types[] = {"MILL", "MILL", "DRILL", "SAW", "LASER"};
    // 40 and 41 lie on either side of the limit for notch saws, and 31 is a place where a mill is
    // refused.
    const int places[] = {0, 1, 5, 12, 12, 30, 31, 40, 41, 45};
    const int xsides[] = {1, 1, 2, 3, 6, 7, 7, 5};
    // Some limits hold a single angle and one has its minimum above its maximum, 300 to 60, so the
    // range handling of both walks is compared too.
    const std::pair<double, double> limits[] = {{-360, 360}, {0, 0},    {45, 45},   {300, 60},
                                                {-90, 0},    {0, 90},   {90, 90},   {180, 270}};
    // 10.0000005 is a hair above the 10 of the size list, so a walk that compared diameters with
    // another tolerance would give itself away.
    const double diameters[] = {3, 6, 8, 10, 10.0000005, 12, 20};
    const double cutting[] = {10, 30, 60};
    const double intrusion[] = {0, 5, 40};

    constexpr int ROUNDS = 30;
    constexpr int WORKS = 100;
    int with_candidates = 0, without = 0, failures = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        std::vector<Tool> tools;
        for (int i = 0; i < 16; ++i) {
            Tool t = make_tool(any(places), any(diameters), any(tool_types), any(xsides));
            std::tie(t.a_min, t.a_max) = any(limits);
            t.active = rng() % 8 != 0;
            t.length_cutting = any(cutting);
            t.length_intrusion = any(intrusion);
            t.sec_dist = static_cast<double>(rng() % 4);
            tools.push_back(t);
        }
        const std::string extra = any(extras);
        MachineSetup setup = extra.empty() ? make_setup(tools) : make_setup(tools, {{"_KelvioDepthExtra", extra}});
        EngineOptions opts;
        opts.sec_intrusion = rng() % 4 != 0;
        opts.check_intrusion = rng() % 4 != 0;

        std::string text = ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n";
        for (int w = 0; w < WORKS; ++w) {
            // The works of a round share one cut, one engine and one tool table. The comparison
            // passed to to_string is a bool, which is written as 1 or 0.
            text += ":WORK\nWType = " + std::string(any(types)) + "\nWSide = " + std::to_string(any(faces)) +
                    "\nWPAngleX = " + text::format_g(any(plane_angles)) + "\nWW1 = " + text::format_g(any(sizes)) +
                    "\nWDepth = " + any(depths) + "\nWTPreFixTIdent = " + any(fixed) +
                    "\nWDTSecIntr = " + std::to_string(rng() % 3 != 0) + "\n" + any(tables);
        }
        JbxJob job = job_from_text(text);
        Engine e = quiet_engine(job, setup, opts);
        for (const auto& wp : job.bars.at(0)->cuts.at(0)->works) {
            WorkRec& work = *wp;
            const int face = static_cast<int>(work.side());
            // Face 7 takes its angle from the work with the sign turned, so WPAngleX = 30 gives
            // -30. Other faces have a fixed angle, and a face without an entry gets 0.0.
            const double theta = face == 7 ? -work.num("WPAngleX") : SIDE_ANGLES.count(face) ? SIDE_ANGLES.at(face) : 0.0;
            // Drawn apart from WW1: both walks get the size as an argument, so it need not match
            // the work.
            const double size = any(sizes);
            const std::vector<DepthRow> steps = work.depth_steps();
            double depth = 0.0;
            // Both walks are told the deepest row; without rows the depth stays 0.
            for (const DepthRow& r : steps) depth = std::max(depth, r.D);
            // Turns a thrown Error into its text, so two walks that fail count as equal just when
            // their messages match. The return type is spelled out because the braced returns give
            // the lambda nothing to deduce it from.
            auto outcome = [&](auto&& walk) -> std::pair<std::vector<const Tool*>, std::string> {
                try {
                    return {walk(), ""};
                } catch (const Error& err) {
                    return {{}, err.what()};
                }
            };
            const auto detailed = outcome([&] { return e.inspect_tools(work, theta, size, depth, steps).candidates; });
            const auto quick = outcome([&] { return e._quick_candidates(work, theta, size, depth, steps); });
            // The candidates are compared as pointers, in order. Places repeat in the generated
            // table, so comparing places could mistake one tool for another.
            ASSERT_EQ(quick, detailed) << "round " << round << ", work " << work.s("WType") << " face " << face
                                       << " size " << size << " depth " << depth;
            if (!detailed.second.empty())
                ++failures;
            else
                ++(detailed.first.empty() ? without : with_candidates);
        }
    }
    // The table reaches every outcome often enough to mean something.
    EXPECT_GT(with_candidates, ROUNDS * WORKS / 20);
    // 30 rounds of 100 works make 3000 comparisons, and 3000 / 20 is 150, so more than 150 works
    // must end without a candidate.
    EXPECT_GT(without, ROUNDS * WORKS / 20);
    EXPECT_GT(failures, 0);
}

TEST(EngineTools, NotchAcceptsOnlyActiveSawsFromPlace41) {
    Tool saw40 = make_tool(40, 300, "SAW");
    Tool saw41 = make_tool(41, 300, "SAW");
    Tool saw42 = make_tool(42, 300, "SAW");
    saw42.active = false;
    Tool mill = make_tool(45, 8);
    MachineSetup setup = make_setup({saw40, saw41, saw42, mill});
    JbxJob job = job_from_text(job_with("WType = S\nWSide = 2\nWW1 = 30\nWW2 = 3\nWDepth = 10\n"));
    Engine e = quiet_engine(job, setup);
    // The size passed is the 3 of WW2, far below the saw diameter of 300, and saw 41 still passes:
    // the diameter rule for milling does not hold for notches. Saw 42 would fit by place and type,
    // but being inactive is reported first.
    auto insp = e.inspect_tools(first_work(job), -90.0, 3.0, 10.0);
    ASSERT_EQ(insp.candidates.size(), 1u);
    EXPECT_EQ(insp.candidates[0]->place, 41);
    EXPECT_EQ(kelvio::marks::plain(insp.details[0].second), "Kertme için 41+ numaralı testere takımı gerekli");
    EXPECT_EQ(insp.details[2].second, "Takım pasif");
    EXPECT_EQ(insp.details[3].second, "Kertme için 41+ numaralı testere takımı gerekli");
}

TEST(EngineTools, PickTable) {
    Tool a = make_tool(9, 10);
    Tool b = make_tool(4, 10);
    Tool small = make_tool(2, 6);
    // Equal in diameter and place to b but later in the table: never chosen
    // over b.
    Tool twin = make_tool(4, 10);
    // The twins match their partners in place and diameter, so the identifier is what can tell
    // which of the two was picked.
    twin.ident = "twin of T4";
    Tool small_twin = make_tool(2, 6);
    small_twin.ident = "twin of T2";
    MachineSetup setup = make_setup({a, b, small, twin, small_twin});
    // For the 10 mm hole, places 9 and 4 both match exactly and the earlier table entry, 9, wins.
    // For the 20 mm pocket the largest fitting diameter is 10 and the lower place, 4, wins; with
    // the option off, the 6 mm tool is taken. For the 8 mm hole the 10 mm tools are too big,
    // leaving 6.
    struct Case {
        const char* work;
        double size;
        const char* kind;
        bool largest;
        int place;
    } cases[] = {
        {"WType = C\nWW1 = 10\nWDepth = 5\n", 10, "C", true, 9},  // first exact diameter
        {"WType = R\nWW1 = 40\nWW2 = 20\nWDepth = 5\n", 20, "R", true, 4},  // largest, lower place
        {"WType = R\nWW1 = 40\nWW2 = 20\nWDepth = 5\n", 20, "R", false, 2},  // smallest
        {"WType = C\nWW1 = 8\nWDepth = 5\n", 8, "C", true, 2},  // never larger than the hole
    };
    for (const auto& c : cases) {
        JbxJob job = job_from_text(job_with(c.work));
        EngineOptions o;
        o.prefer_largest_tool = c.largest;
        Engine e = quiet_engine(job, setup, o);
        const Tool* t = e.pick_tool(first_work(job), 0.0, c.size, 5.0, c.kind);
        ASSERT_NE(t, nullptr) << c.work;
        EXPECT_EQ(t->place, c.place) << c.work;
        // rfind with position 0 looks at the start of the text alone, so npos means the identifier
        // does not begin with "twin".
        EXPECT_EQ(t->ident.rfind("twin", 0), std::string::npos) << c.work;
    }
}

TEST(EngineTools, PickWarnings) {
    Tool short_tool = make_tool(12, 8);
    short_tool.length_intrusion = 5;
    Tool other = make_tool(3, 8);
    Tool inactive = make_tool(4, 8);
    inactive.active = false;
    Tool front = make_tool(5, 8, "MILL", 2);
    // A fixed tool that fails is not replaced, although place 3 would do in the first case. Texts
    // start with the comment of the work, or its type if it has none. Without a fixed tool the
    // reasons are joined, but once a tool fails on reach, that reason alone is given and the
    // inactive and wrong face ones are dropped.
    struct Case {
        std::vector<Tool> tools;
        const char* work;
        const char* warning;  // nullptr: a tool is found
    } cases[] = {
        {{other, short_tool}, "WComment = Cep\nWType = C\nWW1 = 8\nWDepth = 12\nWTPreFixTIdent = t12\n",
         "Cep: sabit T12 uygun değil: Maksimum dalma kısa (5 < gerekli 14 mm; şafta kadar erişim)"},
        {{other}, "WType = C\nWW1 = 8\nWDepth = 12\nWTPreFixTIdent = T77\n",
         "C: sabit takım 'T77' takım tablosunda yok"},
        {{inactive, front}, "WType = C\nWW1 = 8\nWDepth = 12\n",
         "C: uygun takım yok — Takım pasif; Yüz uyumsuz (takım yüzü 2, işlem yüzü 1)"},
        {{inactive, short_tool, front}, "WType = C\nWW1 = 8\nWDepth = 12\n",
         "C: uygun takım yok — Maksimum dalma kısa (5 < gerekli 14 mm; şafta kadar erişim)"},
        {{}, "WType = D\nWW1 = 8\nWDepth = 12\n",
         "D: uygun takım yok — Sabit takım '' takım tablosunda bulunamadı"},
        {{other, short_tool}, "WType = C\nWW1 = 8\nWDepth = 12\nWTPreFixTIdent = T3\n", nullptr},
    };
    for (const auto& c : cases) {
        MachineSetup setup = make_setup(c.tools);
        JbxJob job = job_from_text(job_with(c.work));
        Engine e = quiet_engine(job, setup);
        // The kind stays "C" even for the D work, whose warning still begins with "D": the prefix
        // is taken from the work.
        const Tool* t = e.pick_tool(first_work(job), 0.0, 8.0, 12.0, "C");
        if (c.warning) {
            EXPECT_EQ(t, nullptr) << c.work;
            EXPECT_EQ(kelvio::test::plain_texts(e.warnings), (std::vector<std::string>{c.warning})) << c.work;
        } else {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->place, 3);
            EXPECT_TRUE(e.warnings.empty());
        }
    }
    // An empty table: a single detail naming no tool.
    MachineSetup none = make_setup({});
    JbxJob job = job_from_text(job_with("WType = D\nWW1 = 8\n"));
    Engine e = quiet_engine(job, none);
    auto insp = e.inspect_tools(first_work(job), 0.0, 8.0, 1.0);
    ASSERT_EQ(insp.details.size(), 1u);
    // The tool pointer of a detail can be null, so code that reads details must check it first.
    EXPECT_EQ(insp.details[0].first, nullptr);
    EXPECT_EQ(kelvio::marks::plain(insp.details[0].second), "Sabit takım '' takım tablosunda bulunamadı");
}

TEST(EngineTools, NoExtraPlungeWhenSwitchedOffOnTheWork) {
    Tool t = make_tool(3, 8);
    // The reach equals the depth of the work. With the extra off, 12 is needed and 12 is enough,
    // so the limit itself is allowed. With the parameter of 2 in force, 14 is needed and the same
    // tool drops out.
    t.length_intrusion = 12;
    MachineSetup setup = make_setup({t}, {{"_KelvioDepthExtra", "2"}});
    JbxJob job = job_from_text(job_with("WType = D\nWW1 = 8\nWDepth = 12\nWDTSecIntr = 0\n"));
    Engine e = quiet_engine(job, setup);
    EXPECT_EQ(e.inspect_tools(first_work(job), 0.0, 8.0, 12.0).candidates.size(), 1u);
    JbxJob job2 = job_from_text(job_with("WType = D\nWW1 = 8\nWDepth = 12\n"));
    Engine e2 = quiet_engine(job2, setup);
    EXPECT_TRUE(e2.inspect_tools(first_work(job2), 0.0, 8.0, 12.0).candidates.empty());
}

}  // namespace
}  // namespace kelvio
