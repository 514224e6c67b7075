// Work building, ordering, numbering and the preparation of a cut.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/engine.hpp"
#include "support/common.hpp"

namespace kelvio {
namespace {

using namespace engine_test;

std::string hole(double x, double d, const std::string& extra = "") {
    return ":WORK\nWComment = H" + std::to_string(static_cast<int>(x)) + "\nWType = D\nWSide = 1\nWX1 = " +
           std::to_string(x) + "\nWY1 = 25\nWW1 = " + std::to_string(d) + "\nWDepth = 5\n" + extra;
}

std::vector<std::string> comments(const PreparedCut& p) {
    std::vector<std::string> out;
    for (const auto& w : p.cut->works) out.push_back(w->WComment);
    return out;
}

TEST(EngineBuild, OrderModes) {
    // Identical holes at 300 and 100, a different hole between them.
    const std::string works = hole(300, 8) + hole(200, 10) + hole(100, 8);
    struct Case {
        const char* order;
        std::vector<std::string> expected;
    } cases[] = {
        {"jbx", {"H100", "H300", "H200"}},
        {"x", {"H100", "H200", "H300"}},
        {"tool_desc", {"H200", "H100", "H300"}},  // place 12 before place 3
        {"auto", {"H200", "H100", "H300"}},       // no simulation order: tool_desc
        {"simu", {"H100", "H200", "H300"}},       // none has a number: by X
    };
    for (const auto& c : cases) {
        JbxJob job = job_from_text(cut_of(works));
        MachineSetup setup = standard_setup();
        EngineOptions o;
        o.order = c.order;
        Engine e = quiet_engine(job, setup, o);
        EXPECT_EQ(comments(e.prepare_cut(*job.bars[0]->cuts[0], false)), c.expected) << c.order;
    }
}

TEST(EngineBuild, OrderGroupsEveryShapeOfACutWithManyShapes) {
    // Twenty hole sizes, each twice and the second time further along:
    // every operation follows the first of its subprogram, by X, however
    // many distinct subprograms the cut has.
    std::string works;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) works += hole(40 + 20 * i, 10 + i % 20);
    for (int i = 0; i < 20; ++i) {
        expected.push_back("H" + std::to_string(40 + 20 * i));
        expected.push_back("H" + std::to_string(40 + 20 * (i + 20)));
    }
    for (const char* order : {"jbx", "tool_desc"}) {
        JbxJob job = job_from_text(cut_of(works));
        MachineSetup setup = make_setup({make_tool(3, 6)});
        EngineOptions o;
        o.order = order;
        Engine e = quiet_engine(job, setup, o);
        EXPECT_EQ(comments(e.prepare_cut(*job.bars[0]->cuts[0], false)), expected) << order;
        EXPECT_EQ(e.numbering().size(), 20u) << order;
    }
}

TEST(EngineBuild, AutoOrderUsesSimulationOrderOnlyWhenEveryOperationHasOne) {
    const std::string works = hole(300, 8, "WUid = {a}\n") + hole(200, 10, "WUid = {b}\n") +
                              hole(100, 8, "WUid = {c}\n");
    const std::string simu =
        ":SIMULATION\n:SIMUWORK\nWpWUid0 = {a}\nWX1 = 300\nWSimuOrderNo = 1\n"
        ":SIMUWORK\nWpWUid0 = {b}\nWX1 = 200\nWSimuOrderNo = 3\n"
        ":SIMUWORK\nWpWUid0 = {c}\nWX1 = 100\nWSimuOrderNo = 2\n";
    MachineSetup setup = standard_setup();
    {
        JbxJob job = job_from_text(cut_of(works) + simu);
        Engine e = quiet_engine(job, setup);
        EXPECT_EQ(comments(e.prepare_cut(*job.bars[0]->cuts[0], false)),
                  (std::vector<std::string>{"H300", "H100", "H200"}));
    }
    {
        // One instance without a number: the whole cut goes by tool_desc.
        std::string partial = simu.substr(0, simu.rfind(":SIMUWORK"));
        JbxJob job = job_from_text(cut_of(works) + partial);
        Engine e = quiet_engine(job, setup);
        EXPECT_EQ(comments(e.prepare_cut(*job.bars[0]->cuts[0], false)),
                  (std::vector<std::string>{"H200", "H100", "H300"}));
    }
}

TEST(EngineBuild, SkippedWorksWarn) {
    struct Case {
        const char* work;
        const char* warning;
    } cases[] = {
        {"WComment = Uç\nWType = D\nWSide = 4\nWW1 = 8\n",
         "Uç: uç yüz işlemesi (side 4) desteklenmiyor, atlandı"},
        {"WType = D\nWSide = 8\nWW1 = 8\n", "D: Yüz 8 desteklenmiyor."},
        {"WComment = K\nWType = S\nWSide = 7\nWKelvioSideOrigin = 1\nWW1 = 30\n",
         "K: Kertme sabit testere çevrimini kullanır. Standart bir yüz seçin."},
        {"WComment = Q\nWType = Q\nWW1 = 8\n", "Q: işlem tipi 'Q' henüz desteklenmiyor, atlandı"},
        {"WType = PZ\nWW1 = 20\nWW2 = 13\nWW3 = 5\nWDepth = 3\n",
         "PZ: barel boyu daire ile dar kanalın birleşmesi için kısa"},
        // A face number beyond the int range is not folded onto a real face.
        {"WType = D\nWSide = 4294967297\nWW1 = 8\n", "D: Yüz 4294967297 desteklenmiyor."},
        {"WComment = U\nWType = D\nWSide = 4294967300\nWW1 = 8\n",
         "U: Yüz 4294967300 desteklenmiyor."},
        // A milling direction without a whole part in range fails the operation.
        {"WComment = Y\nWType = D\nWW1 = 8\nWDepth = 3\nWMillDir = 1e300\n",
         "Y: Sayı tam sayıya çevrilemez: 1e+300"},
    };
    for (const auto& c : cases) {
        JbxJob job = job_from_text(cut_of(std::string(":WORK\n") + c.work));
        MachineSetup setup = standard_setup();
        Engine e = quiet_engine(job, setup);
        auto p = e.prepare_cut(*job.bars[0]->cuts[0], false);
        EXPECT_TRUE(p.units.empty()) << c.work;
        EXPECT_EQ(kelvio::test::plain_texts(e.warnings), (std::vector<std::string>{c.warning})) << c.work;
    }
}

TEST(EngineBuild, WarningsQuoteHugeValuesCut) {
    // 100 000 characters in a work's value: every warning (or the failure)
    // that quotes it stays a few hundred characters long.
    const std::string big(100000, '9');
    const std::string name = "v" + std::string(100000, 'x');
    const std::vector<std::string> works = {
        "WComment = H\nWType = D\nWX1 = " + big + "\nWW1 = 8\nWDepth = 5\n",
        "WComment = H\nWType = D\nWW1 = 8\nWDepth = 1+" + name + "\n",
        "WComment = H\nWType = D\nWW1 = 8\nWDepth = 5\nWHeight = " + name + " < 2\n",
        "WComment = " + name + "\nWType = D\nWSide = 4\nWW1 = 8\n",
        "WComment = " + name + "\nWType = D\nWW1 = 8\nWDepth = 5\nWYMirror = 1\n",
        "WType = Q" + name + "\nWW1 = 8\n",
        "WComment = H\nWType = D\nWW1 = 8\nWDepth = 5\nWTPreFixTIdent = " + name + "\n",
    };
    for (const auto& w : works) {
        JbxJob job = job_from_text(cut_of(":WORK\n" + w));
        MachineSetup setup = standard_setup();
        Engine e = quiet_engine(job, setup);
        std::vector<std::string> said;
        try {
            e.prepare_cut(*job.bars[0]->cuts[0], false);
        } catch (const Error& failure) {
            said.push_back(failure.what());
        }
        said.insert(said.end(), e.warnings.begin(), e.warnings.end());
        bool quoted = false;
        for (const auto& text : said) {
            EXPECT_LT(text.size(), 300u) << text.substr(0, 80);
            quoted = quoted || text.find("…") != std::string::npos;
        }
        EXPECT_TRUE(quoted) << w.substr(0, 60);
    }
}

TEST(EngineBuild, NoToolGivesBothWarnings) {
    JbxJob job = job_from_text(cut_of(":WORK\nWComment = Büyük\nWType = D\nWW1 = 4.5\nWDepth = 3\n"));
    MachineSetup setup = make_setup({make_tool(3, 8)});
    Engine e = quiet_engine(job, setup);
    e.prepare_cut(*job.bars[0]->cuts[0], false);
    EXPECT_EQ(kelvio::test::plain_texts(e.warnings), (std::vector<std::string>{
                              "Büyük: uygun takım yok — Çap büyük (Ø8 > gerekli 4.5 mm)",
                              "Büyük: Ø4.5 delik için üst yüzde takım yok"}));
}

TEST(EngineBuild, WarningsOfExpressionsOutsideAndUnsupportedKeys) {
    JbxJob job = job_from_text(cut_of(
        ":WORK\nWComment = E\nWType = D\nWX1 = 1200\nWY1 = 25\nWW1 = 8\nWDepth = x/0\n"
        "WYMirror = 1\nWPolDist = 5\n"));
    MachineSetup setup = standard_setup();
    Engine e = quiet_engine(job, setup);
    auto p = e.prepare_cut(*job.bars[0]->cuts[0], false);
    ASSERT_EQ(p.units.size(), 1u);
    ASSERT_EQ(e.warnings.size(), 4u);
    EXPECT_EQ(kelvio::marks::plain(e.warnings[0]).rfind("E: ifade hatası WDepth = 'x/0': ", 0), 0u) << kelvio::marks::plain(e.warnings[0]);
    EXPECT_EQ(kelvio::marks::plain(e.warnings[1]), "E: WYMirror henüz desteklenmiyor (yok sayıldı)");
    EXPECT_EQ(kelvio::marks::plain(e.warnings[2]), "E: WPolDist (polar kopya) henüz desteklenmiyor (yok sayıldı)");
    EXPECT_EQ(kelvio::marks::plain(e.warnings[3]), "E: X=1200 parça boyu (1000.0) dışında");
    // Preparing again repeats the warnings but not the expression failure.
    e.prepare_cut(*job.bars[0]->cuts[0], false);
    EXPECT_EQ(e.warnings.size(), 7u);
}

TEST(EngineBuild, MirroredHoleSharesANumberMirroredSlotDoesNot) {
    JbxJob job = job_from_file("numbering.jbx");
    MachineSetup setup = make_setup({make_tool(3, 8), make_tool(5, 6)});
    EngineOptions o;
    o.order = "jbx";
    Engine e = quiet_engine(job, setup, o);
    auto p = e.prepare_cut(*job.bars[0]->cuts[0], false);
    ASSERT_EQ(p.cut->works.size(), 4u);
    // jbx: the hole pair (X 100 and 900), then the slot pair (X 200 and 800).
    const auto& w = p.cut->works;
    EXPECT_EQ(w[0]->WComment, "Delik");
    EXPECT_EQ(w[1]->WComment, "Delik");
    EXPECT_EQ(w[0]->WUniqueID, 1);
    EXPECT_EQ(w[1]->WUniqueID, 1);
    EXPECT_TRUE(w[1]->x_mirrored);
    EXPECT_EQ(w[2]->WUniqueID, 2);
    EXPECT_EQ(w[3]->WUniqueID, 3);
    // The mirrored slot starts at the other end and still runs clockwise.
    EXPECT_EQ(w[2]->path.entry.x, -w[3]->path.entry.x);
    EXPECT_NE(w[2]->path.entry.x, 0.0);
    ASSERT_EQ(w[3]->path.segs.size(), w[2]->path.segs.size());
    for (const auto& s : w[3]->path.segs) EXPECT_NE(s.kind, "CCW");
}

TEST(EngineBuild, MirroredCircleStartsAtTheTopClockwise) {
    JbxJob job = job_from_text(
        cut_of(":WORK\nWType = C\nWX1 = 100\nWY1 = 25\nWW1 = 20\nWDepth = 5\nWXMirror = 1\n"));
    MachineSetup setup = make_setup({make_tool(3, 8)});
    Engine e = quiet_engine(job, setup);
    auto p = e.prepare_cut(*job.bars[0]->cuts[0], false);
    ASSERT_EQ(p.cut->works.size(), 2u);
    for (const auto& w : p.cut->works) {
        EXPECT_EQ(w->path.entry, (Point2{0, 6}));
        EXPECT_EQ(w->path.segs.size(), 4u);
        for (const auto& s : w->path.segs) EXPECT_EQ(s.kind, "CW");
        EXPECT_EQ(w->path.segs[0].p2, (Point2{6, 0}));
        EXPECT_EQ(w->WUniqueID, 1);
    }
    EXPECT_EQ(p.cut->works[1]->absX(C::Pos, C::Hull), 900.0);
}

TEST(EngineBuild, NumberingIsSharedAcrossCutsAndCopies) {
    JbxJob job = job_from_file("numbering.jbx");
    MachineSetup setup = make_setup({make_tool(3, 8), make_tool(5, 6), make_tool(7, 10)});
    EngineOptions o;
    o.order = "jbx";
    Engine e = quiet_engine(job, setup, o);
    auto first = e.prepare_cut(*job.bars[0]->cuts[0], false);
    auto second = e.prepare_cut(*job.bars[0]->cuts[1], false);
    auto again = e.prepare_cut(*job.bars[0]->cuts[1], false);
    std::vector<long long> a, b;
    for (const auto& w : second.cut->works) a.push_back(w->WUniqueID);
    for (const auto& w : again.cut->works) b.push_back(w->WUniqueID);
    // The hole of the second cut is the first cut's hole (number 1); the
    // wider hole is new (4).
    EXPECT_EQ(a, (std::vector<long long>{1, 4}));
    EXPECT_EQ(a, b);
    EXPECT_EQ(e.numbering().size(), 4u);
}

TEST(EngineBuild, MacroInstanceGetsACommonToolAndOneBatch) {
    JbxJob job = job_from_file("macro.jbx");
    // Alone, every hole takes the Ø10 drill (place 9); the Ø12 hole would need
    // it to mill a contour, so the common tool of the instance is the mill
    // at place 6.
    job.bars[0]->cuts[0]->works[0]->sec->values.set("WW1", "12");
    Tool drill = make_tool(9, 10, "DRILL");
    Tool mill = make_tool(6, 8);
    Tool slot_mill = make_tool(8, 14);
    MachineSetup setup = make_setup({drill, mill, slot_mill});
    Engine e = quiet_engine(job, setup);
    auto p = e.prepare_cut(*job.bars[0]->cuts[0], true);
    // tool_desc: the slot (place 8) first, then the instance's holes by X.
    ASSERT_EQ(p.units.size(), 2u);
    EXPECT_FALSE(p.units[0].is_batch());
    EXPECT_EQ(p.units[0].work->WComment, "S1");
    ASSERT_TRUE(p.units[1].is_batch());
    std::vector<std::string> names;
    for (const auto& m : p.units[1].batch->works) {
        names.push_back(m->WComment);
        EXPECT_EQ(m->WTNo, 6);
        EXPECT_EQ(m->WUniqueID, 2);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"H2", "H3", "H1"}));
    EXPECT_EQ(p.cut->works.size(), 4u);
    // Without batches every hole takes its own best tool and number.
    Engine single = quiet_engine(job, setup);
    auto q = single.prepare_cut(*job.bars[0]->cuts[0], false);
    ASSERT_EQ(q.units.size(), 4u);
    for (const auto& u : q.units)
        if (u.work->WType == "D") {
            EXPECT_EQ(u.work->WTNo, 9);
        }
}

TEST(EngineBuild, BatchFormsExactlyUpToItsSpanIncludingTheCutter) {
    // Alone, the instance's Ø10 holes at X 150 and 200 take the Ø10 drill;
    // only the Ø8 mill serves them and its third member, a 30 x 10 slot at
    // X 300, so the batch comes from the tool trial. The slot reaches 15 mm
    // to either side along X including the cutter, 5 mm when it is turned by
    // 90 degrees: the span is 315 - 145 = 170 mm, turned 160 mm.
    struct Case {
        const char* angle;
        const char* limit;
        bool batch;
    };
    const Case cases[] = {{"0", "170", true},   {"0", "169.9", false}, {"90", "160", true},
                          {"90", "159.9", false}, {"90", "250", true},  {"0", "100", false}};
    for (const Case& k : cases) {
        JbxJob job = job_from_file("macro.jbx");
        CutRec& cut = *job.bars[0]->cuts[0];
        ValueMap& slot = cut.works[0]->sec->values;
        slot.set("WType", "L");
        slot.set("WW1", "30");
        slot.set("WW2", "10");
        slot.set("WAngle", k.angle);
        for (const auto& w : cut.works) w->sec->values.set("WKelvioMacroBatchX", k.limit);
        cut.works[3]->sec->values.set("WKelvioMacroInstance", "{B}");
        for (const auto& w : cut.works) w->invalidate();
        MachineSetup setup = make_setup({make_tool(9, 10, "DRILL"), make_tool(6, 8)});
        Engine e = quiet_engine(job, setup);
        auto p = e.prepare_cut(cut, true);
        std::size_t batches = 0;
        for (const auto& u : p.units) {
            if (!u.is_batch()) continue;
            ++batches;
            EXPECT_EQ(u.batch->works.size(), 3u);
            for (const auto& m : u.batch->works) EXPECT_EQ(m->WTNo, 6);
        }
        EXPECT_EQ(batches, k.batch ? 1u : 0u) << "angle " << k.angle << ", limit " << k.limit;
        EXPECT_TRUE(e.warnings.empty()) << e.warnings.front();
    }
}

TEST(EngineBuild, BatchMembersAreWhatTheirOwnBuildGives) {
    // The tool trial's builds of the members stand in for the cut's own: they
    // must agree with a build of each member, simulation numbers included.
    JbxJob job = job_from_file("macro.jbx");
    CutRec& cut = *job.bars[0]->cuts[0];
    long long order = 10;
    for (const auto& w : cut.works) w->simu_order[w->num("WX1")] = order--;
    MachineSetup setup = make_setup({make_tool(9, 10, "DRILL"), make_tool(8, 14)});
    Engine e = quiet_engine(job, setup);
    auto p = e.prepare_cut(cut, true);
    ASSERT_EQ(p.units.size(), 2u);
    ASSERT_TRUE(p.units[1].is_batch() || p.units[0].is_batch());
    EXPECT_TRUE(e.warnings.empty());
    ASSERT_EQ(p.cut->works.size(), 4u);
    for (const auto& c : p.cut->works) {
        auto fresh = e.build_work(*c->rec, *p.cut);
        ASSERT_EQ(fresh.size(), 1u);
        const WorkContext& f = *fresh[0];
        EXPECT_EQ(c->cut, p.cut.get());
        EXPECT_EQ(c->WTNo, f.WTNo) << c->WComment;
        EXPECT_EQ(c->unique_key(), f.unique_key()) << c->WComment;
        ASSERT_TRUE(c->simu_no.has_value()) << c->WComment;
        EXPECT_EQ(c->simu_no, f.simu_no) << c->WComment;
        EXPECT_EQ(c->absX(C::Pos, C::Hull), f.absX(C::Pos, C::Hull));
        EXPECT_EQ(c->WDTD, f.WDTD);
    }
}

TEST(EngineBuild, ARecordInTheAddressOfADeletedOneIsBuiltForItself) {
    // The tool trial keeps the tools it found for the instance's Ø10 holes:
    // the Ø10 drill, whose 3 mm edge does for a plunge, among them. A record
    // that then takes a deleted member's place in memory is another record,
    // here a 10 mm wide slot asked for with the same angle, size and depth,
    // which the drill's edge is too short to cut sideways: it is built as a
    // fresh engine builds it.
    JbxJob job = job_from_file("macro.jbx");
    CutRec& cut = *job.bars[0]->cuts[0];
    Tool drill = make_tool(9, 10, "DRILL");
    drill.length_cutting = 3;
    MachineSetup setup = make_setup({drill, make_tool(6, 8)});
    Engine e = quiet_engine(job, setup);
    e.prepare_macro_tools(cut);
    JbxJob other = job_from_text(
        cut_of(":WORK\nWComment = S\nWType = L\nWSide = 1\nWX1 = 300\nWY1 = 25\nWW1 = 30\nWW2 = 10\nWDepth = 5\n"));
    WorkRec* place = cut.works[0].get();
    const std::uint64_t old_id = place->id();
    place->~WorkRec();
    WorkRec* taken = ::new (place) WorkRec(other.bars[0]->cuts[0]->works[0]->sec, &cut);
    ASSERT_EQ(taken, cut.works[0].get());
    ASSERT_NE(taken->id(), old_id);
    CutContext cc(&cut, cut.bar, cut.length(), 50, 60);
    const auto built = e.build_work(*taken, cc);
    Engine fresh = quiet_engine(job, setup);
    const auto want = fresh.build_work(*taken, cc);
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(want[0]->WTNo, 6);
    ASSERT_EQ(built.size(), 1u);
    EXPECT_EQ(built[0]->WTNo, want[0]->WTNo);
}

TEST(EngineBuild, MacroInstanceWithAFailedMemberIsNotBatched) {
    JbxJob job = job_from_file("macro.jbx");
    auto& works = job.bars[0]->cuts[0]->works;
    MachineSetup setup = make_setup({make_tool(9, 10, "DRILL"), make_tool(8, 14)});
    {
        Engine e = quiet_engine(job, setup);
        auto p = e.prepare_cut(*job.bars[0]->cuts[0], true);
        EXPECT_EQ(p.units.size(), 2u);  // the drill batches plain holes
    }
    // A disabled member leaves the other two grouped.
    works[0]->sec->values.set("WDisable", "1");
    works[0]->invalidate();
    {
        Engine e = quiet_engine(job, setup);
        auto p = e.prepare_cut(*job.bars[0]->cuts[0], true);
        ASSERT_EQ(p.units.size(), 2u);
        ASSERT_TRUE(p.units[0].is_batch());
        EXPECT_EQ(p.units[0].batch->works.size(), 2u);
    }
    // A member that builds nothing blocks the instance.
    works[0]->sec->values.set("WDisable", "0");
    works[0]->sec->values.set("WSide", "4");
    works[0]->invalidate();
    {
        Engine e = quiet_engine(job, setup);
        auto p = e.prepare_cut(*job.bars[0]->cuts[0], true);
        EXPECT_EQ(p.units.size(), 3u);
        for (const auto& u : p.units) EXPECT_FALSE(u.is_batch());
    }
}

TEST(EngineBuild, UnreadableSizeSkipsTheOperation) {
    // An overflowing size has no finite value: the operation is skipped with
    // a warning and nothing of it reaches the post-processor.
    JbxJob job = job_from_text(cut_of(":WORK\nWType = D\nWW1 = 1e999\nWDepth = 3\n" +
                                      hole(100, 8)));
    MachineSetup setup = standard_setup();
    Engine e = quiet_engine(job, setup);
    auto p = e.prepare_cut(*job.bars[0]->cuts[0], false);
    ASSERT_EQ(p.units.size(), 1u);
    EXPECT_EQ(p.units[0].work->WComment, "H100");
    ASSERT_EQ(e.warnings.size(), 1u);
    EXPECT_EQ(kelvio::marks::plain(e.warnings[0]).rfind("D: ", 0), 0u) << kelvio::marks::plain(e.warnings[0]);
}

TEST(EngineBuild, LoadWarningsDoNotPreventBatches) {
    JbxJob job = job_from_file("macro.jbx");
    job.warnings.push_back("Satır 1: BAR olmadan CUT bulundu, atlandı");
    MachineSetup setup = make_setup({make_tool(9, 10, "DRILL"), make_tool(8, 14)});
    Engine e = quiet_engine(job, setup);
    auto p = e.prepare_cut(*job.bars[0]->cuts[0], true);
    EXPECT_EQ(p.units.size(), 2u);
}

}  // namespace
}  // namespace kelvio
