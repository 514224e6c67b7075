/*
 * Builds small one-bar jobs in memory and checks what the length warnings say about them and how
 * the optimizer spreads their cuts over bars. A table row becomes a document through one shared
 * builder, the call under test changes that document in place, and the result is compared with the
 * document's own bars. The builder leaves the dirty flag cleared, so the flag afterwards tells
 * whether the optimizer touched the job. Refused and idle calls are checked the other way round,
 * by comparing the document's text before and after.
 */
#include <gtest/gtest.h>

#include "kelvio/base/errors.hpp"
#include "kelvio/job/optimization.hpp"
#include "support/common.hpp"

using namespace kelvio;

namespace {

struct CutSpec {
    double length;
    int count = 1;
    bool disabled = false;
};

// Cuts the fraction off rather than rounding: 6500.25 gives "6500".
std::string text_of(double x) { return std::to_string(static_cast<long long>(x)); }

// Each cut gets exactly one work, whose comment carries the cut's length. The distribution test
// relies on that single work to see that a moved or split cut still has its own.
Document make_job(double capacity, const std::vector<CutSpec>& cuts, bool bar_disabled = false) {
    Document doc = Document::new_("OPT");
    BarRec& bar = doc.add_bar("P", 60, 60, capacity, {{"BDisable", bar_disabled ? 1 : 0}});
    for (const auto& c : cuts) {
        CutRec& cut = doc.add_cut(bar, c.length, {{"CCount", c.count}, {"CDisable", c.disabled ? 1 : 0}});
        doc.add_work(cut, "D", 1, {{"WComment", "w" + text_of(c.length)}});
    }
    // Cleared last, after all the adding, so that a set flag can only come from the call under
    // test.
    doc.dirty = false;
    return doc;
}

}  // namespace


TEST(BarLengthWarnings, Texts) {
    Document ok = make_job(6000, {{2500}, {2000}});
    EXPECT_TRUE(bar_length_warnings(*ok.job.bars[0]).empty());

    // 2 x 2500 + 2000 = 7000 mm in 3 pieces. Each piece alone fits into 6000 mm, so only the
    // warning about the total is expected.
    Document over = make_job(6000, {{2500, 2}, {2000}});
    EXPECT_EQ(kelvio::test::plain_texts(bar_length_warnings(*over.job.bars[0])),
              std::vector<std::string>{"Etkin kesimlerin toplam boyu (7000 mm, 3 parça) bar boyunu "
                                       "(6000 mm) aşıyor. Bar boy optimizasyonu gerekli."});

    // The disabled first cut adds neither length nor pieces to the total, yet it keeps its number:
    // the long cut is still named as piece 2. That cut is too long by itself and also makes the
    // total too long, hence two warnings, the single piece first.
    Document single = make_job(6000, {{100, 1, true}, {6500.25}});
    EXPECT_EQ(kelvio::test::plain_texts(bar_length_warnings(*single.job.bars[0])),
              (std::vector<std::string>{
                  "Parça 2 boyu 6500.25 mm, bar boyunu 6000 mm aşıyor; bu parça bu bara sığmaz.",
                  "Etkin kesimlerin toplam boyu (6500.25 mm, 1 parça) bar boyunu (6000 mm) aşıyor. "
                  "Bar boy optimizasyonu gerekli."}));

    // absurd counts: the piece count stays positive (saturated), never wraps
    Document many = make_job(6000, {{100}, {100}});
    for (auto& cut : many.job.bars[0]->cuts) many.set(*cut, "CCount", "1e19");
    const auto huge = bar_length_warnings(*many.job.bars[0]);
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_NE(kelvio::marks::plain(huge[0]).find("mm, 9223372036854775807 parça)"), std::string::npos) << kelvio::marks::plain(huge[0]);

    // Three reasons for silence although 9000 mm is longer than the bar: the cut is disabled, the
    // bar is disabled, or the bar has no length to compare with.
    EXPECT_TRUE(bar_length_warnings(*make_job(6000, {{9000, 1, true}}).job.bars[0]).empty());
    EXPECT_TRUE(bar_length_warnings(*make_job(6000, {{9000}}, true).job.bars[0]).empty());
    EXPECT_TRUE(bar_length_warnings(*make_job(0, {{9000}}).job.bars[0]).empty());
}

TEST(OptimizeBar, Distribution) {
    struct Case {
        const char* name;
        double capacity;
        std::vector<CutSpec> cuts;
        // per resulting bar: the lengths of its cuts in order (disabled ones included)
        std::vector<std::vector<double>> bars;
        int oversize;
    };
    // Longer pieces are placed first, each into the bar where it leaves the least room. In "best
    // fit" 4000 opens bar 1 and 3000 opens bar 2; 2000 then fills bar 1 exactly instead of leaving
    // 1000 in bar 2, and 1500 goes to bar 2. Disabled cuts stay in the first bar, ahead of the
    // placed pieces, and use up no room. A piece longer than the bar gets a bar to itself, after
    // the bars of pieces that fit.
    const Case cases[] = {
        {"copies split", 6000, {{2500, 2}, {2000}}, {{2500, 2500}, {2000}}, 0},
        {"best fit", 6000, {{4000}, {3000}, {2000}, {1500}}, {{4000, 2000}, {3000, 1500}}, 0},
        {"equal room goes to the earlier bar", 10, {{6}, {6}, {4}}, {{6, 4}, {6}}, 0},
        {"oversize gets its own bar", 6000, {{6500}, {1000}}, {{1000}, {6500}}, 1},
        {"all oversize", 6000, {{50, 1, true}, {6500}, {7000}}, {{50, 7000}, {6500}}, 2},
        {"already fits", 6000, {{1000, 3}, {500, 1, true}}, {{500, 1000, 1000, 1000}}, 0},
        {"disabled long cut stays", 6000, {{9000, 1, true}, {3000, 2}}, {{9000, 3000, 3000}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = make_job(c.capacity, c.cuts);
        BarRec& bar = *doc.job.bars[0];
        const std::string uid = bar.s("BUid");
        const OptimizeResult r = optimize_bar(doc, bar);
        ASSERT_EQ(r.bars.size(), c.bars.size());
        EXPECT_EQ(r.moved, static_cast<int>(c.bars.size()) - 1);
        EXPECT_EQ(static_cast<int>(r.oversize.size()), c.oversize);
        // The first result is the very same bar object, so a reference taken before the call stays
        // valid although new bars were added to the job.
        EXPECT_EQ(r.bars[0], &bar);
        EXPECT_TRUE(doc.dirty);
        ASSERT_EQ(doc.job.bars.size(), c.bars.size());
        for (std::size_t b = 0; b < c.bars.size(); ++b) {
            const BarRec& got = *doc.job.bars[b];
            EXPECT_EQ(r.bars[b], &got);
            std::vector<double> lengths;
            int pieces = 0;
            double total = 0;
            for (const auto& cut : got.cuts) {
                lengths.push_back(cut->length());
                ASSERT_EQ(cut->works.size(), 1u);  // works travel with their cut
                if (!cut->disabled()) {
                    // A cut with a count is split into single pieces: a count of 3 becomes three
                    // cuts of count 1, even when everything already fits.
                    EXPECT_EQ(cut->s("CCount"), "1");
                    ++pieces;
                    total += cut->length();
                }
            }
            EXPECT_EQ(lengths, c.bars[b]) << "bar " << b + 1;
            EXPECT_EQ(r.placements[b].bar, static_cast<int>(b + 1));
            EXPECT_EQ(r.placements[b].pieces, pieces);
            // Compared exactly, which holds because the lengths in the table are whole numbers and
            // their sums carry no rounding.
            EXPECT_EQ(r.placements[b].length, total);
            if (b > 0) {
                // A new bar needs an identity of its own but takes over the bar count of the one
                // it was split from.
                EXPECT_NE(got.s("BUid"), uid);
                EXPECT_EQ(got.s("BCount"), bar.s("BCount"));
            }
        }
        EXPECT_EQ(bar.s("BUid"), uid);
    }
}

TEST(OptimizeBar, MovedWorksKeepTheirSimulationOrder) {
    // 4000 + 3000 is more than 6000, so the second cut must move to a new bar.
    Document doc = make_job(6000, {{4000}, {3000}});
    doc.job.bars[0]->cuts[1]->works[0]->simu_order[100.0] = 7;
    optimize_bar(doc, *doc.job.bars[0]);
    ASSERT_EQ(doc.job.bars.size(), 2u);
    EXPECT_EQ(doc.job.bars[1]->cuts[0]->works[0]->simu_order.at(100.0), 7);
}

TEST(OptimizeBar, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        double capacity;
        std::vector<CutSpec> cuts;
        bool bar_disabled;
        const char* message;
    };
    // In the last row neither count exceeds the limit alone; 6000 + 4001 = 10001 does, and the
    // message names the cut that goes over it.
    const Case cases[] = {
        {"zero length bar", 0, {{100}}, false, "Bar boyu sıfırdan büyük bir sayı olmalı."},
        {"disabled bar", 6000, {{100}}, true, "Pasif bar optimize edilemez."},
        {"bad cut", 6000, {{100}, {0}}, false, "Kesim 2 boyu geçerli değil: 0 mm."},
        // a mistyped count must not exhaust memory
        {"absurd count", 6000, {{100, 6000}, {100, 4001}}, false,
         "Kesim 2: CCount çok büyük: 4001 (bir barda en çok 10000 parça)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc = make_job(c.capacity, c.cuts, c.bar_disabled);
        const std::string before = doc.to_text();
        try {
            optimize_bar(doc, *doc.job.bars[0]);
            // Not fatal, so the checks for an unchanged document still run when no exception came.
            ADD_FAILURE() << "no failure";
        } catch (const InvalidValue& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(doc.to_text(), before);
        EXPECT_FALSE(doc.dirty);
    }
    // only disabled cuts: nothing to place, the document is not touched
    Document idle = make_job(6000, {{100, 1, true}});
    const std::string before = idle.to_text();
    const auto r = optimize_bar(idle, *idle.job.bars[0]);
    // The result still lists the bar itself, but without a placement, since no piece was placed.
    EXPECT_EQ(r.bars.size(), 1u);
    EXPECT_TRUE(r.placements.empty());
    EXPECT_EQ(idle.to_text(), before);
    EXPECT_FALSE(idle.dirty);
}
