/*
 * Checks the editing calls of Document on a small job: setting and removing keys, depth tables,
 * adding, copying, mirroring, pasting and deleting. Each test starts from a Fixture with dirty
 * cleared and then looks at the stored key text, at numbers worked out from expressions, and at
 * the written file. Two things run through all of it: an edit must drop cached numbers and mark
 * the document dirty, while a call that changes nothing or is refused must leave both text and
 * dirty as they were.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "kelvio/base/errors.hpp"
#include "kelvio/job/doc.hpp"

using namespace kelvio;

namespace {

// A new job with one bar, one cut and one work.
struct Fixture {
    Document doc = Document::new_("T1");
    // These point at records owned by doc. The lists hold records through pointers, so adding
    // siblings does not move them, but deleting a record leaves its pointer here dangling.
    BarRec* bar;
    CutRec* cut;
    WorkRec* work;
    // Built from parent to child, since each add call needs the record above it. The cut length of
    // 1200 is what x stands for in the expressions tested below.
    Fixture() {
        bar = &doc.add_bar("P60", 50, 40, 6000);
        cut = &doc.add_cut(*bar, 1200);
        work = &doc.add_work(*cut, "C", 1, {{"WX1", 250}});
        // Lets each test see just its own edits in dirty.
        doc.dirty = false;
    }
};

// Gives the matching keys as "key=value" in the record's own order. The digit test is needed
// because a plain key such as WDTSecIntr also begins with WDT and is not a table row; the size
// test before it keeps the index within the key.
std::vector<std::string> keys_with_prefix(const Record& r, std::string_view prefix) {
    std::vector<std::string> out;
    for (const auto& [k, v] : r.raw()) {
        // the table rows: the prefix followed by a row number
        if (k.starts_with(prefix) && k.size() > prefix.size() && k[prefix.size()] >= '0' &&
            k[prefix.size()] <= '9') {
            out.push_back(k + "=" + v);
        }
    }
    return out;
}

}  // namespace

TEST(DocumentEdit, SetAndUnsetTrackChangesAndKeyOrder) {
    Fixture f;
    // Reading the number fills the cache that the next checks look at.
    const double x = f.work->num("WX1");
    EXPECT_EQ(x, 250);
    f.doc.set(*f.work, "WX1", "250");  // the same text
    EXPECT_FALSE(f.doc.dirty);
    EXPECT_NE(f.work->cached("WX1"), nullptr);  // caches stay filled

    f.doc.unset(*f.work, "NoSuchKey");
    EXPECT_FALSE(f.doc.dirty);

    // With a cut length of 1200, x/2 gives 600. A stale cache would still say 250.
    f.doc.set(*f.work, "WX1", "x/2");
    EXPECT_TRUE(f.doc.dirty);
    EXPECT_EQ(f.work->num("WX1"), 600);  // the cache was cleared

    f.doc.set(*f.work, "WZNew", std::int64_t{7});
    EXPECT_EQ(f.work->sec->order().back(), "WZNew");
    const std::string text = f.doc.to_text();
    const auto last_key = text.rfind("WZNew         = 7\r\n");
    ASSERT_NE(last_key, std::string::npos);
    // The matched line is 19 characters: 5 for the key, 9 blanks, 3 for "= 7" and 2 for CR LF.
    // What remains is two lines holding one blank each, so no other key follows.
    EXPECT_EQ(text.substr(last_key + 19), " \r\n \r\n");  // written last

    f.doc.dirty = false;
    f.doc.unset(*f.work, "WZNew");
    EXPECT_TRUE(f.doc.dirty);
    EXPECT_FALSE(f.work->sec->contains("WZNew"));
}

TEST(DocumentEdit, DepthTableReplacesEveryOldRow) {
    Fixture f;
    // an old table with gaps in its numbering
    for (const char* k : {"WDT0D", "WDT0M", "WDT1D", "WDT1M", "WDT3D", "WDT3B", "WDT12W"}) {
        // Rows 0, 1, 3 and 12 exist. Removing rows by counting up from 0 until one is missing
        // would leave 3 and 12 behind.
        f.work->sec->values.set(k, "3");
    }
    // A row is the depth followed by five flags, written under the endings D, M, F, S, B and W.
    // The new rows are numbered from 0 without gaps.
    f.doc.set_depth_table(*f.work, {DepthRow{5, 1, 1, 0, 0, 0}, DepthRow{12.5, 0, 1, 0, 1, 0}});
    const std::vector<std::string> want = {
        "WDT0D=5", "WDT0M=1", "WDT0F=1", "WDT0S=0", "WDT0B=0", "WDT0W=0",
        "WDT1D=12.5", "WDT1M=0", "WDT1F=1", "WDT1S=0", "WDT1B=1", "WDT1W=0"};
    EXPECT_EQ(keys_with_prefix(*f.work, "WDT"), want);
    // WDepth follows the table: 12.5 is the depth of its last row, which is also the largest here.
    EXPECT_EQ(f.work->s("WDepth"), "12.5");
    EXPECT_EQ(f.work->sec->order().back(), "WDT1W");
    EXPECT_EQ(f.work->depth_steps().size(), 2u);

    f.doc.dirty = false;
    // An empty table removes every row but gives no new depth, so WDepth has nothing to follow.
    f.doc.set_depth_table(*f.work, {});
    EXPECT_TRUE(keys_with_prefix(*f.work, "WDT").empty());
    EXPECT_EQ(f.work->s("WDepth"), "12.5");  // left as it was
    EXPECT_TRUE(f.doc.dirty);
}

TEST(DocumentEdit, NewRecordsTakeTheirKeys) {
    Fixture f;
    EXPECT_EQ(f.bar->s("BIdentno"), "P60");
    EXPECT_EQ(f.bar->s("BWidth"), "50");
    EXPECT_EQ(f.bar->s("BNo"), "0");
    EXPECT_EQ(f.cut->s("CAngleLV"), "90");
    EXPECT_EQ(f.cut->s("CDescription"), "-");
    EXPECT_EQ(f.work->s("WY1"), "y/2");
    EXPECT_EQ(f.work->s("WX1"), "250");  // extra keys replace the defaults

    // The default Y depends on the face: y/2 on face 1, but its negative on face 6.
    auto& bottom = f.doc.add_work(*f.cut, "PZ", 6);
    EXPECT_EQ(bottom.s("WY1"), "(y/2)*-1");
    EXPECT_EQ(bottom.s("WW1"), "20");
    EXPECT_EQ(bottom.s("WW2"), "13");
    EXPECT_EQ(bottom.s("WW3"), "38");
    EXPECT_EQ(bottom.s("WDepth"), "10");

    // A set drops duplicates, so a size of 4 means that all four uids differ.
    const std::set<std::string> uids = {f.bar->s("BUid"), f.cut->s("CUid"), f.work->s("WUid"),
                                        bottom.s("WUid")};
    EXPECT_EQ(uids.size(), 4u);
    for (const auto& u : uids) {
        EXPECT_EQ(u.size(), 38u) << u;
        EXPECT_EQ(u.front(), '{');
        EXPECT_EQ(u[15], '4');  // version 4
    }
}

TEST(DocumentEdit, CopiesAndTheirExpressions) {
    Fixture f;
    f.doc.set(*f.work, "WKelvioMacroInstance", "{m}");
    f.doc.set(*f.work, "WKelvioMacroY", "5");

    // duplicate returns a plain Record of the same kind as its source, which makes the cast valid.
    // The copy goes right behind the source, and a single copied work leaves its macro: the macro
    // keys are removed.
    auto& dup = static_cast<WorkRec&>(f.doc.duplicate(*f.work));
    EXPECT_EQ(f.cut->works[1].get(), &dup);
    EXPECT_FALSE(dup.sec->contains("WKelvioMacroInstance"));
    EXPECT_FALSE(dup.sec->contains("WKelvioMacroY"));
    EXPECT_NE(dup.s("WUid"), f.work->s("WUid"));

    // The copy is deep, and its works get new uids as well. Because the whole group is copied
    // together, the macro keys stay.
    auto& cut_copy = static_cast<CutRec&>(f.doc.duplicate(*f.cut));
    EXPECT_EQ(cut_copy.works[0]->s("WKelvioMacroInstance"), "{m}");  // cut copies keep membership
    EXPECT_NE(cut_copy.s("CUid"), f.cut->s("CUid"));
    EXPECT_NE(cut_copy.works[0]->s("WUid"), f.work->s("WUid"));

    auto& mx = f.doc.mirror_work(*f.work, "x");
    // The old text is put in brackets so that a sum or a difference in it is subtracted as a
    // whole. With a length of 1200 the result is 1200 - 250 = 950.
    EXPECT_EQ(mx.s("WX1"), "Cut.CLength - (250)");
    EXPECT_EQ(mx.s("WAngle"), "180 - (0)");
    EXPECT_EQ(mx.num("WX1"), 950);

    // On face 2 positions in Y run below zero, so the mirror is -y - (old), while face 1 uses y -
    // (old). The axis letter is accepted in either case.
    auto& front = f.doc.add_work(*f.cut, "D", 2, {{"WY1", "-20"}, {"WAngle", "15"}});
    auto& my = f.doc.mirror_work(front, "Y");
    EXPECT_EQ(my.s("WY1"), "-y - (-20)");
    EXPECT_EQ(my.s("WAngle"), "-(15)");
    auto& my_top = f.doc.mirror_work(*f.work, "y");
    EXPECT_EQ(my_top.s("WY1"), "y - (y/2)");

    // The copy goes to the opposite face, 2 to 3 or 1 to 6, with Y and angle negated. Its own
    // push-through is switched off, since the opposite side is now a work of its own.
    auto& rear = f.doc.push_through_copy(front);
    EXPECT_EQ(rear.s("WSide"), "3");
    EXPECT_EQ(rear.s("WY1"), "-(-20)");
    EXPECT_EQ(rear.s("WAngle"), "-(15)");
    EXPECT_EQ(rear.s("WPushThrough"), "0");
    EXPECT_EQ(f.doc.push_through_copy(*f.work).s("WSide"), "6");
    EXPECT_EQ(front.s("WY1"), "-20");  // the source is unchanged
}

TEST(DocumentEdit, SnapshotsPasteIndependentCopies) {
    Fixture f;
    f.doc.set(*f.work, "WKelvioMacroInstance", "{m}");
    f.work->simu_order[250.0] = 3;
    // The snapshot holds values and not references, so it outlives changes to the source and can
    // be pasted many times.
    const ClipboardSnapshot snap = f.doc.copy_snapshot(*f.work);
    f.doc.set(*f.work, "WX1", "999");  // later edits do not reach the snapshot
    // copying a single work drops the macro keys, values and places alike
    EXPECT_FALSE(snap.sec.contains("WKelvioMacroInstance"));
    // The expected order is the source's order without the one macro key, which shows that nothing
    // else moved.
    std::vector<std::string> plain_order = f.work->sec->order();
    std::erase(plain_order, "WKelvioMacroInstance");
    EXPECT_EQ(snap.sec.order(), plain_order);
    EXPECT_EQ(f.doc.copy_snapshot(*f.cut).works[0].sec.get("WKelvioMacroInstance"), "{m}");

    // The last argument shifts WX1, again by wrapping the old text. Both pastes start from 250, so
    // the shift does not add up. Without a sibling the work goes to the end.
    auto& p1 = static_cast<WorkRec&>(f.doc.paste_snapshot(snap, *f.cut, f.cut->works.back().get(), 50));
    auto& p2 = static_cast<WorkRec&>(f.doc.paste_snapshot(snap, *f.cut, nullptr, 50));
    EXPECT_EQ(p1.s("WX1"), "(250) + (50)");
    EXPECT_EQ(p2.s("WX1"), "(250) + (50)");
    EXPECT_NE(p1.s("WUid"), p2.s("WUid"));
    EXPECT_NE(p1.s("WUid"), snap.sec.get("WUid"));
    EXPECT_FALSE(p1.sec->contains("WKelvioMacroInstance"));
    EXPECT_EQ(f.cut->works.size(), 3u);
    EXPECT_EQ(f.cut->works[1].get(), &p1);

    // a pasted work goes right after the given sibling
    auto& p3 = static_cast<WorkRec&>(f.doc.paste_snapshot(snap, *f.cut, f.work));
    EXPECT_EQ(f.cut->works[1].get(), &p3);
    // With no shift given, the text stays "250" and is not wrapped.
    EXPECT_EQ(p3.s("WX1"), "250");

    const ClipboardSnapshot bar_snap = f.doc.copy_snapshot(*f.bar);
    auto& bar2 = static_cast<BarRec&>(f.doc.paste_snapshot(bar_snap, *f.doc.job.job));
    ASSERT_EQ(bar2.cuts.size(), 1u);
    // The original work and the three pasted ones.
    EXPECT_EQ(bar2.cuts[0]->works.size(), 4u);
    // The back pointers must lead to the copies; pointing at the source bar would make expressions
    // read the wrong lengths.
    EXPECT_EQ(bar2.cuts[0]->bar, &bar2);
    EXPECT_EQ(bar2.cuts[0]->works[0]->cut, bar2.cuts[0].get());
    EXPECT_EQ(bar2.cuts[0]->works[0]->s("WKelvioMacroInstance"), "{m}");
    EXPECT_NE(bar2.s("BUid"), f.bar->s("BUid"));

    // pasted records are new: only the job file gives a work a simulation order
    EXPECT_TRUE(p1.simu_order.empty());
    for (const auto& w : bar2.cuts[0]->works) EXPECT_TRUE(w->simu_order.empty());
    auto& cut2 = static_cast<CutRec&>(f.doc.paste_snapshot(f.doc.copy_snapshot(*f.cut), *f.bar));
    for (const auto& w : cut2.works) EXPECT_TRUE(w->simu_order.empty());
}

TEST(DocumentEdit, DeleteRenumbersOnSave) {
    Fixture f;
    f.doc.add_bar("P2");
    f.doc.add_bar("P3");
    f.doc.delete_(*f.doc.job.bars[1]);
    ASSERT_EQ(f.doc.job.bars.size(), 2u);
    // Deleting closes the gap in the list but leaves the old number in the record until the text
    // is written.
    EXPECT_EQ(f.doc.job.bars[1]->s("BNo"), "2");
    // Called for its renumbering; the returned text is not needed.
    f.doc.to_text();
    EXPECT_EQ(f.doc.job.bars[1]->s("BNo"), "1");
    f.doc.delete_(*f.work);
    EXPECT_TRUE(f.cut->works.empty());
}

TEST(DocumentEdit, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(Fixture&)> action;
        const char* message;
    };
    const Case cases[] = {
        {"unknown work type", [](Fixture& f) { f.doc.add_work(*f.cut, "Q"); }, "Bilinmeyen işlem tipi: Q"},
        {"mirror axis", [](Fixture& f) { f.doc.mirror_work(*f.work, "Z"); }, "Ayna ekseni X veya Y olmalı."},
        {"push-through of face 7",
         [](Fixture& f) {
             f.work->sec->values.set("WSide", "7");
             // Setting the value directly in the section goes around Document::set, so cached
             // numbers have to be dropped by hand before the face is read.
             f.doc.invalidate();
             f.doc.push_through_copy(*f.work);
         },
         "Ara açılar ve uç yüz işlemlerinin karşı yüz eşlemesi yok."},
        {"cut under cut",
         [](Fixture& f) { f.doc.paste_snapshot(f.doc.copy_snapshot(*f.cut), *f.cut); },
         "cut bu hedefe yapıştırılamaz"},
        {"bar under bar",
         [](Fixture& f) { f.doc.paste_snapshot(f.doc.copy_snapshot(*f.bar), *f.bar); },
         "bar bu hedefe yapıştırılamaz"},
        {"duplicate job", [](Fixture& f) { f.doc.duplicate(*f.doc.job.job); }, "kopyalanamaz"},
        {"snapshot of job", [](Fixture& f) { f.doc.copy_snapshot(*f.doc.job.job); }, "kopyalanamaz"},
        {"delete job", [](Fixture& f) { f.doc.delete_(*f.doc.job.job); }, "silinemez"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        if (std::string(c.name) == "push-through of face 7") {
            // Set beforehand so that the text taken next already has face 7. The action sets the
            // same value again, and any difference afterwards would come from the refused call.
            f.work->sec->values.set("WSide", "7");
        }
        const std::string before = f.doc.to_text();
        try {
            c.action(f);
            ADD_FAILURE() << "no failure";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // A refusal has to come before the first change: a half-made copy or a new key would show
        // in this text, and a mere attempt must not mark the job as edited.
        EXPECT_EQ(f.doc.to_text(), before);
        EXPECT_FALSE(f.doc.dirty);
    }
}
