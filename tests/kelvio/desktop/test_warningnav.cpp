// Length warnings of a bar linked to the part they speak of.
#include <gtest/gtest.h>

#include "kelvio/desktop/warningnav.hpp"
#include "kelvio/job/doc.hpp"

using namespace kelvio;

TEST(WarningTargets, PartMessagesNameTheirCutOthersTheBar) {
    Document doc = Document::new_();
    BarRec& bar = doc.add_bar("P", 60, 60, 6000);
    CutRec& first = doc.add_cut(bar, 100);
    doc.set(first, "CDisable", "1");
    CutRec& second = doc.add_cut(bar, 6500.25);
    const auto targets = bar_warning_targets(bar);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0].first, "Parça 2 boyu 6500.25 mm, bar boyunu 6000 mm aşıyor; bu parça bu bara sığmaz.");
    EXPECT_EQ(targets[0].second, &second);  // disabled cuts count in the numbering
    EXPECT_TRUE(targets[1].first.starts_with("Etkin kesimlerin toplam boyu"));
    EXPECT_EQ(targets[1].second, &bar);

    Document fine = Document::new_();
    BarRec& ok = fine.add_bar("P", 60, 60, 6000);
    fine.add_cut(ok, 1000);
    EXPECT_TRUE(bar_warning_targets(ok).empty());
}
