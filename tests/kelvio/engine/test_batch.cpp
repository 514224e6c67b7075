// Operation batches: limits, scale, reference codes, the assessment rules,
// planning and the batch identity.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "support/engine.hpp"

namespace kelvio {
namespace {

using namespace engine_test;

// The text may carry outer spaces and a decimal comma. Two kinds of refusal are kept apart: text
// that is no number, and a number out of range. "1e999" belongs to the second, since it reads as a
// number but overflows.
TEST(EngineBatch, ParseLimit) {
    EXPECT_EQ(parse_limit(" 200 "), 200.0);
    EXPECT_EQ(parse_limit("12,5"), 12.5);
    // Zero is a valid limit, not an error; assess() answers it by refusing to combine.
    EXPECT_EQ(parse_limit("0"), 0.0);
    struct Bad {
        const char* text;
        const char* message;
    } bad[] = {{"", "Tek sefer X çalışma aralığı sayısal olmalı."},
               {"abc", "Tek sefer X çalışma aralığı sayısal olmalı."},
               {"1,2,3", "Tek sefer X çalışma aralığı sayısal olmalı."},
               {"-1", "Tek sefer X çalışma aralığı sıfır veya daha büyük olmalı."},
               {"1e999", "Tek sefer X çalışma aralığı sıfır veya daha büyük olmalı."}};
    for (const auto& b : bad) {
        try {
            parse_limit(b.text);
            // Reached only when nothing was thrown; without it a wrongly accepted text would pass
            // unnoticed.
            ADD_FAILURE() << b.text;
        } catch (const InvalidValue& e) {
            EXPECT_STREQ(e.what(), b.message) << b.text;
        }
    }
}

TEST(EngineBatch, EffectiveLimitAndScale) {
    JbxJob job = job_from_text(
        ":OPTIONS\nOScale = 1,5\n:BAR\nBWidth = 50\nBHeight = 60\n:CUT\nCLength = 1000\n"
        ":WORK\nWKelvioMacroBatchX = 300\n:WORK\nWKelvioMacroBatchX = 250\n:WORK\n"
        ":WORK\nWKelvioMacroBatchX =\n");
    auto& works = job.bars[0]->cuts[0]->works;
    MachineSetup capped = make_setup({}, {{"_KelvioMacroBatchX", "200"}});
    MachineSetup open = make_setup({});
    // The smallest value wins: 300 and 250 under a machine cap of 200 give 200, and without the
    // cap 250.
    EXPECT_EQ(effective_limit({works[0].get(), works[1].get()}, capped.machine), 200.0);
    EXPECT_EQ(effective_limit({works[0].get(), works[1].get()}, open.machine), 250.0);
    EXPECT_EQ(effective_limit({works[0].get(), works[2].get()}, open.machine), 0.0);  // absent = "0"
    // With no operations the result is 0, even though the machine has a cap.
    EXPECT_EQ(effective_limit({}, capped.machine), 0.0);
    // A key that is present but blank throws, unlike the absent key above, which counts as "0".
    EXPECT_THROW(effective_limit({works[0].get(), works[3].get()}, open.machine), InvalidValue);

    // OScale is "1,5" here. parse_limit() would take such a comma, but the scale becomes 0, which
    // assess() refuses as an invalid job unit.
    EXPECT_EQ(scale_of(job), 0.0);  // a decimal comma is no number here
    std::string t;
    struct Case {
        const char* text;
        double scale;
    } cases[] = {{"1", 1}, {"", 1}, {" 2.5 ", 2.5}, {"abc", 0}, {"-1", 0}, {"0", 0}, {"1e999", 0}};
    for (const auto& c : cases) {
        t = c.text;
        EXPECT_EQ(scale_of_text(&t), c.scale) << c.text;
    }
    // A missing text means scale 1, as does an empty one; 0 is kept for values that cannot be
    // used.
    EXPECT_EQ(scale_of_text(nullptr), 1.0);
}

// Expected sizes follow the narrowest measure of each shape: L 30 x 8 gives 8, and PZ with 20, 13
// and 38 gives 13. For R, twice WW3 counts when it is given: 2 * 6 = 12 is less than 20. Without
// WW3 the smaller side, 20, remains.
TEST(EngineBatch, RequiredSize) {
    JbxJob job = job_from_text(
        ":BAR\n:CUT\n"
        ":WORK\nWType = C\nWW1 = 10\nWW2 = 4\n"
        ":WORK\nWType = L\nWW1 = 30\nWW2 = 8\n"
        ":WORK\nWType = R\nWW1 = 40\nWW2 = 20\nWW3 = 6\n"
        ":WORK\nWType = R\nWW1 = 40\nWW2 = 20\n"
        ":WORK\nWType = PZ\nWW1 = 20\nWW2 = 13\nWW3 = 38\n");
    auto& w = job.bars[0]->cuts[0]->works;
    EXPECT_EQ(required_size(*w[0]), 10.0);
    EXPECT_EQ(required_size(*w[1]), 8.0);
    EXPECT_EQ(required_size(*w[2]), 12.0);
    EXPECT_EQ(required_size(*w[3]), 20.0);
    EXPECT_EQ(required_size(*w[4]), 13.0);
}

// A hand-made operation on the top face of a 50 x 60 bar.
struct Fixture {
    JbxJob job = job_from_text(
        ":BAR\nBWidth = 50\nBHeight = 60\n:CUT\nCLength = 1000\n:WORK\nWType = D\n");
    CutContext cut;
    Tool tool = make_tool(5, 8);
    // cut points into the records owned by job, and each operation from op() points to both. The
    // fixture must therefore outlive its operations, and a copy would still point into the
    // original.
    Fixture() {
        CutRec& c = *job.bars[0]->cuts[0];
        cut = CutContext(&c, c.bar, 1000, 50, 60);
    }
    // Each operation takes its own copy of tool, so a test that needs another tool type changes
    // f.tool before calling op(), while a change to one operation's tool leaves the others alone.
    std::shared_ptr<WorkContext> op(double cx, Path path = {}) {
        auto w = std::make_shared<WorkContext>();
        w->rec = job.bars[0]->cuts[0]->works[0].get();
        w->cut = &cut;
        w->tool = tool;
        w->frame = Frame::for_profile(0.0, 60.0);
        w->path = std::move(path);
        w->cx = cx;
        w->cy = 25;
        w->dist_pre = 5;
        w->WType = "D";
        w->WSide = 1;
        w->WTNo = tool.place;
        w->WTDiameter = tool.diameter;
        w->WSpeed = 18000;
        w->steps = {DepthRow{5, 1, 1, 0, 0, 0}};
        w->WDTD = {5};
        w->WDTM = {1};
        w->WDTCount = 1;
        // The extent is read from w->path because the parameter has already been moved from.
        auto [lo, hi] = w->path.x_extent();
        w->WXExpMin = lo;
        w->WXExpMax = hi;
        return w;
    }
};

TEST(EngineBatch, ReferenceCode) {
    Fixture f;
    auto w = f.op(123.45);
    // Direction 1: the distance of the centre from the left end, in 0.1 mm.
    EXPECT_EQ(reference_code(*w, 1.0, 1, 0.0), "01234");
    // Direction 0 measures from the right end: 1000 - 123.45 = 876.55 mm, or 8765.5 tenths, and
    // the fraction is dropped.
    EXPECT_EQ(reference_code(*w, 1.0, 0, 0.0), "08765");
    // An entry 0.04 mm beyond the reference end.
    auto beyond = f.op(-0.04);
    // -0.04 mm is less than one tenth, so the digits are all zero, yet the sign is kept and takes
    // one of the five places.
    EXPECT_EQ(reference_code(*beyond, 1.0, 1, x_correction(*beyond, 1.0, 1)), "-0000");
    auto edge = f.op(1000.04);
    EXPECT_EQ(reference_code(*edge, 1.0, 0, 0.0), "-0000");
    auto circle = f.op(100, circle_path(20, 8));
    // An 8 mm tool inside a 20 mm circle runs on a radius of (20 - 8) / 2 = 6 mm. The correction
    // has this size, with its sign set by the direction.
    EXPECT_EQ(x_correction(*circle, 1.0, 0), -6.0);
    EXPECT_EQ(x_correction(*circle, 1.0, 1), 6.0);
    // The correction is added to the distance: 1000 - 100 - 6 = 894.0 mm, hence 08940.
    EXPECT_EQ(reference_code(*circle, 1.0, 0, -6.0), "08940");
}

TEST(EngineBatch, AssessReasonsInRuleOrder) {
    using Mutate = std::function<void(WorkContext&, Fixture&)>;
    struct Case {
        const char* reason;
        Mutate mutate;  // applied to the second member
        double limit = 200;
        double scale = 1;
    };
    // Each case changes one condition of a pair that would otherwise combine. The range includes
    // half the 8 mm tool on both sides: centres 100 and 400 give 300 + 8 = 308 mm, while 100 and
    // 200 give 108 mm. The last case shows that different feeds do not prevent a batch.
    std::vector<Case> cases = {
        {"Birleştirme kapalı (0 mm).", [](WorkContext&, Fixture&) {}, 0},
        {"İş birimi geçersiz.", [](WorkContext&, Fixture&) {}, 200, 0},
        {"İşlemler aynı yüzde ve aynı çalışma açısında olmalı.",
         [](WorkContext& w, Fixture&) { w.WSide = 2; }},
        {"Testere ve özel üniteler ayrı NC olarak hazırlanır.",
         [](WorkContext& w, Fixture&) { w.WTNo = 13; }},
        {"Testere ve özel üniteler ayrı NC olarak hazırlanır.",
         [](WorkContext& w, Fixture&) { w.WType = "S"; }},
        {"Bütün işlemler için ortak uygun takım gerekli.",
         [](WorkContext& w, Fixture&) { w.tool.ident = "başka"; }},
        {"Yüz referansı ve güvenli yaklaşma düzlemi aynı olmalı.",
         [](WorkContext& w, Fixture&) { w.face_z = 1; }},
        {"Yüz referansı ve güvenli yaklaşma düzlemi aynı olmalı.",
         [](WorkContext& w, Fixture&) { w.frame.origin.z = 61; }},
        {"Profil dışındaki yüzey kaydırması için ayrı NC gerekli.",
         [](WorkContext& w, Fixture&) { w.surface_z = 1; }},
        {"Devir ve soğutma ayarları aynı olmalı.",
         [](WorkContext& w, Fixture&) { w.WSpeed = 12000; }},
        {"Devir ve soğutma ayarları aynı olmalı.",
         [](WorkContext& w, Fixture&) { w.WTCoolRatio = 1; }},
        {"Kesici dahil X aralığı 308 mm; sınır 200 mm.",
         [](WorkContext& w, Fixture&) { w.cx = 400; }},
        {"Tek NC · T5 · X aralığı 108 / 200 mm", [](WorkContext& w, Fixture&) { w.WFeedrate = 1; }},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto a = f.op(100);
        auto b = f.op(200);
        c.mutate(*b, f);
        auto [batch, reason] = assess({a, b}, c.limit, c.scale);
        EXPECT_EQ(reason, c.reason);
        // The reason is filled on success too, so callers must judge by the batch pointer; a text
        // starting with "Tek NC" goes with a batch.
        EXPECT_EQ(batch != nullptr, std::string(c.reason).rfind("Tek NC", 0) == 0) << c.reason;
    }
    Fixture f;
    EXPECT_EQ(assess({f.op(100)}, 200, 1).second, "Birleştirmek için en az iki etkin işlem gerekli.");
    // A drill batches plain holes, not contours.
    f.tool.type = "DRILL";
    EXPECT_TRUE(assess({f.op(100), f.op(150)}, 200, 1).first);
    EXPECT_EQ(assess({f.op(100, slot_path(30, 12, 8)), f.op(150)}, 200, 1).second,
              "Yatay kesme hareketleri için ortak freze takımı gerekli.");
    // A negative safety distance.
    f.tool.type = "MILL";
    auto a = f.op(100);
    auto b = f.op(150);
    // Both members get the same value, so the refusal comes from the sign and not from a
    // difference between them.
    a->dist_pre = b->dist_pre = -1;
    EXPECT_EQ(assess({a, b}, 200, 1).second,
              "Birleştirme için pozitif başlangıç güvenlik mesafesi gerekli.");
}

TEST(EngineBatch, BatchIdentityFollowsTheTenthMillimetreGrid) {
    Fixture f;
    // Builds the key of a pair 50 mm apart starting at x. A refused pair records a failure and
    // yields an empty key instead of dereferencing a null batch.
    auto key_at = [&](double x) {
        auto [batch, reason] = assess({f.op(x), f.op(x + 50)}, 200, 1);
        EXPECT_TRUE(batch) << reason;
        return batch ? batch->unique_key() : std::string();
    };
    // Shifting the whole pair by 100 mm keeps the identity, because both positions lie on the 0.1
    // mm grid; 200.05 lies half a step off it and gets another key.
    EXPECT_EQ(key_at(100.0), key_at(200.0));
    EXPECT_NE(key_at(100.0), key_at(200.05));
    // Different feeds enter the identity.
    auto [b1, r1] = assess({f.op(100), f.op(150)}, 200, 1);
    auto slow = f.op(150);
    slow->WFeedrate = 10;
    auto [b2, r2] = assess({f.op(100), slow}, 200, 1);
    ASSERT_TRUE(b1 && b2);
    EXPECT_NE(b1->unique_key(), b2->unique_key());
}

TEST(EngineBatch, PlanCombinesOnlyConsecutiveMembers) {
    JbxJob job = job_from_text(
        ":BAR\nBWidth = 50\nBHeight = 60\n:CUT\nCLength = 1000\n"
        ":WORK\nWKelvioMacroInstance = A\nWKelvioMacroBatchX = 200\n"
        ":WORK\nWKelvioMacroInstance = B\nWKelvioMacroBatchX = 200\n"
        ":WORK\nWKelvioMacroInstance = A\nWKelvioMacroBatchX = 200\n"
        ":WORK\nWKelvioMacroInstance = B\nWKelvioMacroBatchX = 200\n");
    Fixture f;
    auto& works = job.bars[0]->cuts[0]->works;
    std::vector<std::shared_ptr<WorkContext>> ops;
    for (int i = 0; i < 4; ++i) {
        ops.push_back(f.op(100 + 20 * i));
        // op() ties every operation to the first work, so each is given its own record here;
        // plan() needs it for the instance and the limit.
        ops.back()->rec = works[static_cast<std::size_t>(i)].get();
    }
    MachineSetup setup = make_setup({});
    // A B A B: no instance is one consecutive run.
    EXPECT_EQ(plan(ops, setup.machine, 1, {}).size(), 4u);
    // A A B B: two batches.
    std::swap(ops[1], ops[2]);
    // The order in the list decides, not the position along X: A now sits at 100 and 140, B at 120
    // and 160. The ranges overlap, but each spans only 40 + 8 = 48 mm, within the limit of 200.
    auto units = plan(ops, setup.machine, 1, {});
    ASSERT_EQ(units.size(), 2u);
    EXPECT_TRUE(units[0].is_batch() && units[1].is_batch());
    EXPECT_EQ(units[0].batch->works.size(), 2u);
    // A blocked instance stays single.
    units = plan(ops, setup.machine, 1, {"A"});
    ASSERT_EQ(units.size(), 3u);
    EXPECT_FALSE(units[0].is_batch());
    EXPECT_TRUE(units[2].is_batch());
}

}  // namespace
}  // namespace kelvio
