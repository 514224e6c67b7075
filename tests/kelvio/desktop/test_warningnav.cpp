// Length warnings of a bar linked to the part they speak of.
#include <gtest/gtest.h>

#include "kelvio/base/marks.hpp"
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

// A bar size that does not read stands first among the bar's warnings, named
// with its profile and linked to the bar, in the words the conversion refuses
// it with; a bar whose sizes read has none.
TEST(WarningTargets, ABarSizeThatDoesNotReadIsNamedFirst) {
    struct Case {
        const char* key;
        const char* value;
        std::string message;  // empty: no warning
    } cases[] = {
        {"BWidth", "60mm", "P: BWidth = '60mm': '60mm' hesaplanamadı: "},
        {"BLength", "abc", "P: BLength = 'abc': 'abc' hesaplanamadı: Bilinmeyen değişken: abc"},
        {"BHeight", "", "P: BHeight boş; bar ölçüsü gerekli."},
        {"BOffsetY", "5 mm", "P: BOffsetY = '5 mm': '5 mm' hesaplanamadı: "},
        {"BOffsetY", "", ""},
        {"BWidth", "55+5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        Document doc = Document::new_();
        BarRec& bar = doc.add_bar("P", 60, 60, 6000);
        CutRec& cut = doc.add_cut(bar, 6500);
        doc.set(bar, c.key, c.value);
        const auto targets = bar_warning_targets(bar);
        std::size_t length_warning = 0;
        if (!c.message.empty()) {
            ASSERT_FALSE(targets.empty());
            EXPECT_TRUE(marks::plain(targets[0].first).starts_with(c.message)) << targets[0].first;
            EXPECT_EQ(targets[0].second, &bar);
            length_warning = 1;
        }
        // the length warnings follow as ever (a length that does not read is none)
        if (std::string(c.key) != "BLength") {
            ASSERT_GT(targets.size(), length_warning);
            EXPECT_TRUE(targets[length_warning].first.starts_with("Parça 1 boyu 6500 mm")) << targets[length_warning].first;
            EXPECT_EQ(targets[length_warning].second, &cut);
        }
    }
}

// A count that does not read is named with its profile and linked to its bar
// or cut, in the words the conversion refuses it with; a count left blank is
// one copy and no warning.
TEST(WarningTargets, ACountThatDoesNotReadIsNamed) {
    Document doc = Document::new_();
    BarRec& bar = doc.add_bar("P", 60, 60, 6000);
    doc.add_cut(bar, 100);
    CutRec& second = doc.add_cut(bar, 100);
    doc.set(second, "CCount", "3 adet");
    doc.set(bar, "BCount", "");
    auto targets = bar_warning_targets(bar);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_TRUE(marks::plain(targets[0].first).starts_with("P / Kesim 2: CCount = '3 adet': '3 adet' hesaplanamadı: "))
        << targets[0].first;
    EXPECT_EQ(targets[0].second, &second);

    doc.set(bar, "BCount", "iki");
    targets = bar_warning_targets(bar);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_TRUE(marks::plain(targets[0].first).starts_with("P: BCount = 'iki': 'iki' hesaplanamadı: "))
        << targets[0].first;
    EXPECT_EQ(targets[0].second, &bar);
}
