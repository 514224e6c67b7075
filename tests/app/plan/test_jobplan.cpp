// The job plan without a display: row texts, tags, pictures, and the tree
// rules (rebuild, open states, macro groups, selection, counters, footer)
// on a fake tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/plan/jobplan.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/engine/preview.hpp"
#include "kelvio/job/doc.hpp"
#include "support/common.hpp"
#include "support/engine.hpp"
#include "support/i18n_words.hpp"
#include "support/plan_tree.hpp"

using namespace kelvio;
using namespace kelvio::app;

namespace {

using kelvio::testing::FakeTree;

struct Fixture {
    Document doc = Document::new_();
    FakeTree tree;
    PlanItem current;
    std::vector<PlanItem> selected_through_hub;
    int status_refreshes = 0;
    JobPlan plan{doc, tree,
                 JobPlanHooks{[this] { return current; },
                              [this](const PlanItem& r) {
                                  selected_through_hub.push_back(r);
                                  current = r;
                              },
                              [this] { ++status_refreshes; }}};
};

void group(Document& doc, const std::vector<WorkRec*>& works, const std::string& instance, const std::string& name) {
    for (WorkRec* w : works) {
        doc.set(*w, MACRO_INSTANCE, instance);
        doc.set(*w, MACRO_NAME, name);
    }
}

}  // namespace

TEST(JobPlanText, RowTextsOfEveryKind) {
    Document doc = Document::new_();
    BarRec& bar = doc.add_bar("P60", 60, 80, 6000);
    CutRec& cut = doc.add_cut(bar, 1000);
    doc.set(cut, "CAngleRV", "45");
    WorkRec& drill = doc.add_work(cut, "D", 1);
    doc.set(drill, "WY1", "y-(0+(10))");
    doc.set(drill, "WW1", "8");
    doc.set(drill, "WDisable", "1");
    WorkRec& slot = doc.add_work(cut, "L", 2);
    doc.set(slot, "WX1", "x/2");
    doc.set(slot, "WY1", "-20");  // not rear-referenced on the front face
    WorkRec& odd = doc.add_work(cut, "C", 1);
    doc.set(odd, "WType", "Q");
    doc.set(odd, "WSide", "9");
    doc.set(odd, "WY1", "0");

    // The two-line forms keep the two blanks around the middle dot.
    EXPECT_EQ(i18n::plain(row_text(doc.job.job.get())), "İŞ  ·  YENI_IS\nÜretim programı");
    EXPECT_EQ(i18n::plain(row_text(&bar, 1)), "01  PROFİL  ·  P60\n60 × 80 mm  ·  Bar 6000 mm");
    EXPECT_EQ(i18n::plain(row_text(&cut)), "KESİM  ·  1000 mm\n90° / 45°");

    struct Case {
        PlanItem rec;
        int bar_number;
        std::string compact;
    } cases[] = {
        {doc.job.job.get(), 0, "İŞ · YENI_IS"},
        {&bar, 1, "01 PROFİL · P60 · 60 × 80 mm · Bar 6000 mm"},
        {&bar, 7, "07 PROFİL · P60 · 60 × 80 mm · Bar 6000 mm"},
        {&bar, 123, "123 PROFİL · P60 · 60 × 80 mm · Bar 6000 mm"},
        {&cut, 0, "KESİM · 1000 mm · 90° / 45°"},
        {&drill, 0, "KAPALI · Delik · Üst · X 100 · Y 10 · Ø 8"},
        {&slot, 0, "Kanal · Ön · X 500 · Y -20 · 30 × 8"},
        {&odd, 0, "Q · 9 · X 100 · Y 0 · 10 × 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(i18n::plain(compact_row_text(c.rec, c.bar_number)), c.compact);
}

TEST(JobPlanText, DescriptionsIdentsAndDisabledRecords) {
    Document doc = Document::new_("");
    EXPECT_EQ(i18n::plain(compact_row_text(doc.job.job.get())), "İŞ · (adsız)");
    // A job without a number reads so in every language.
    EXPECT_EQ(i18n::tr(row_text(doc.job.job.get()), "English"), "JOB  ·  (unnamed)\nProduction program");
    BarRec& bar = doc.add_bar("", 60, 60, 6000);
    doc.set(bar, "BDisable", "1");
    EXPECT_EQ(i18n::plain(compact_row_text(&bar, 2)), "KAPALI · 02 PROFİL · profil · 60 × 60 mm · Bar 6000 mm");
    // A bar without a code is named by our own word, in every language.
    kelvio::testing::in_each_translation([&](std::string_view lang) {
        EXPECT_EQ(kelvio::testing::untranslated_words(compact_row_text(&bar, 2)), std::vector<std::string>{})
            << lang << ": " << i18n::tr(compact_row_text(&bar, 2));
    });
    EXPECT_NE(i18n::tr(compact_row_text(&bar, 2), "English").find(" · profile · "), std::string::npos)
        << i18n::tr(compact_row_text(&bar, 2), "English");
    CutRec& cut = doc.add_cut(bar, 1000);
    EXPECT_EQ(i18n::plain(compact_row_text(&cut)), "KESİM · 1000 mm · 90° / 90°");  // "-" is no description
    doc.set(cut, "CDescription", "Arka parça");
    EXPECT_EQ(i18n::plain(compact_row_text(&cut)), "KESİM · 1000 mm · 90° / 90° · Arka parça");
    // A job value is one line (its line break is held as a blank); a text of
    // several lines reads as its lines joined.
    doc.set(cut, "CDescription", "Arka\n  iki   boşluk");
    EXPECT_EQ(i18n::plain(compact_row_text(&cut)), "KESİM · 1000 mm · 90° / 90° · Arka iki boşluk");
    EXPECT_EQ(compact_text("Arka\n  iki   boşluk"), "Arka · iki boşluk");
    doc.set(cut, "CLength", "Bar.BLength/4");
    doc.set(cut, "CGlobalDisable", "1");
    EXPECT_EQ(i18n::plain(compact_row_text(&cut)), "KAPALI · KESİM · 1500 mm · 90° / 90° · Arka iki boşluk");

    // A macro group: name, member count and position; disabled when all members are.
    WorkRec& a = doc.add_work(cut, "C", 1);
    WorkRec& b = doc.add_work(cut, "C", 1);
    doc.set(a, "WX1", "250");
    group(doc, {&a, &b}, "m1", "Kol");
    auto rows = macro_tree(cut);
    ASSERT_EQ(rows.size(), 1u);
    PlanItem g(rows[0].group);
    EXPECT_EQ(i18n::plain(compact_row_text(g, 0, &doc.job)), "MAKRO · Kol · 2 işlem · X 250 · Y 0 · Z 0");
    EXPECT_EQ(row_tags(g, &doc.job), (std::vector<std::string>{}));
    doc.set(a, "WDisable", "1");
    EXPECT_FALSE(plan_disabled(g, &doc.job));
    doc.set(b, "WDisable", "1");
    EXPECT_TRUE(plan_disabled(g, &doc.job));
    EXPECT_EQ(i18n::plain(compact_row_text(g, 0, &doc.job)), "KAPALI · MAKRO · Kol · 2 işlem · X 250 · Y 0 · Z 0");
    EXPECT_EQ(row_tags(g, &doc.job), (std::vector<std::string>{"off"}));
}

// The job's names show as stored in every language: only the plan's own
// words around them are translated.
TEST(JobPlanText, NamesShowAsStoredInEveryLanguage) {
    Document doc = Document::new_("Parça iş");
    BarRec& bar = doc.add_bar("Kesim profili", 60, 60, 6000);
    CutRec& cut = doc.add_cut(bar, 1000);
    doc.set(cut, "CDescription", "Parça 0-0");
    WorkRec& a = doc.add_work(cut, "C", 1);
    WorkRec& b = doc.add_work(cut, "C", 1);
    group(doc, {&a, &b}, "m1", "Delikler");
    auto rows = macro_tree(cut);
    ASSERT_EQ(rows.size(), 1u);
    const struct {
        PlanItem rec;
        std::string name;
        std::string turkish_word;
    } cases[] = {{doc.job.job.get(), "Parça iş", "İŞ"},
                 {&bar, "Kesim profili", "PROFİL"},
                 {&cut, "Parça 0-0", "KESİM"},
                 {PlanItem(rows[0].group), "Delikler", "MAKRO"}};
    for (const auto lang : i18n::LANGUAGES) {
        for (const auto& c : cases) {
            const std::string shown = i18n::tr(compact_row_text(c.rec, c.rec.bar() ? 1 : 0, &doc.job), lang);
            EXPECT_NE(shown.find(" " + c.name), std::string::npos) << lang << ": " << shown;
            // German and Polish write "MAKRO" too.
            const bool same_word = c.turkish_word == "MAKRO" && (lang == "Deutsch" || lang == "Polski");
            if (lang != i18n::SOURCE_LANGUAGE && !same_word) {
                EXPECT_EQ(shown.find(c.turkish_word), std::string::npos) << lang << ": " << shown << " " << c.turkish_word;
            }
            EXPECT_EQ(shown.find("\u2068"), std::string::npos) << lang << ": " << shown;
        }
    }
    EXPECT_EQ(i18n::tr(compact_row_text(PlanItem(rows[0].group), 0, &doc.job), "English"),
              "MACRO · Delikler · 2 operations · X 100 · Y 0 · Z 0");
}

TEST(JobPlanText, TagsAndPictures) {
    Document doc = Document::new_();
    doc.set(*doc.job.job, "JDisable", "1");  // the job row never shows off
    BarRec& bar = doc.add_bar("P", 60, 60, 1500);
    CutRec& cut = doc.add_cut(bar, 1000);
    WorkRec& drill = doc.add_work(cut, "D", 7);
    WorkRec& odd = doc.add_work(cut, "C", 1);
    doc.set(odd, "WType", "XY");
    doc.set(odd, "WDisable", "1");

    EXPECT_EQ(row_tags(doc.job.job.get()), (std::vector<std::string>{"job"}));
    EXPECT_EQ(row_tags(&bar), (std::vector<std::string>{"bar"}));
    doc.add_cut(bar, 1000);  // 2000 mm on a 1500 mm bar
    EXPECT_EQ(row_tags(&bar), (std::vector<std::string>{"bar", "warn"}));
    doc.set(cut, "CDisable", "1");
    EXPECT_EQ(row_tags(&bar), (std::vector<std::string>{"bar"}));
    EXPECT_EQ(row_tags(&cut), (std::vector<std::string>{"cut", "off"}));
    EXPECT_EQ(row_tags(&odd), (std::vector<std::string>{"work", "off"}));

    EXPECT_EQ(icon_kind(doc.job.job.get()), "job");
    EXPECT_EQ(icon_kind(&bar), "bar");
    EXPECT_EQ(icon_kind(&cut), "cut");
    EXPECT_EQ(icon_kind(&drill), "D");
    EXPECT_EQ(icon_kind(&odd), "XY");  // the panel draws "work" for names it lacks

    EXPECT_EQ(selection_title(0), "SEÇİLİ ÖĞE");
    EXPECT_EQ(selection_title(1), "SEÇİLİ ÖĞE");
    EXPECT_EQ(i18n::plain(selection_title(3)), "3 ÖĞE SEÇİLİ");
    EXPECT_EQ(i18n::tr(selection_title(3), "Русский"), "3 ЭЛЕМЕНТА ВЫБРАНО");
    EXPECT_EQ(i18n::tr(selection_title(5), "Русский"), "5 ЭЛЕМЕНТОВ ВЫБРАНО");
    EXPECT_EQ(i18n::tr(selection_title(2), "English"), "2 ITEMS SELECTED");
}

// A work the NC leaves out, because a number it reads has no finite value,
// is marked so in its row and shows "?" for that number, never the 0 the
// number falls back to; the engine's own verdict (no operation built) is
// the same for each case.
TEST(JobPlanText, AWorkTheNcSkipsIsMarkedInItsRow) {
    // The window reads values so; the NC reads them anew its own way.
    const MathFailureScope window(MathFailures::AsExpressionError);
    Document doc = Document::new_();
    BarRec& bar = doc.add_bar("P", 60, 60, 6000);
    CutRec& cut = doc.add_cut(bar, 1000);
    MachineSetup setup = engine_test::standard_setup();
    const struct {
        const char* key;
        const char* text;
        bool skipped;
        const char* row;
    } cases[] = {
        {"WX1", "100", false, "Delik · Üst · X 100 · Y 50 · Ø 8"},
        {"WX1", "1e400", true, "ATLANIR · Delik · Üst · X ? · Y 50 · Ø 8"},
        {"WX1", "abc+1", false, "Delik · Üst · X 0 · Y 50 · Ø 8"},  // an expression failure takes its default
        {"WW1", "10**400", true, "ATLANIR · Delik · Üst · X 100 · Y 50 · Ø ?"},
        {"WDepth", "1e400", true, "ATLANIR · Delik · Üst · X 100 · Y 50 · Ø 8"},
        {"WTechSpeed", "-1e400", true, "ATLANIR · Delik · Üst · X 100 · Y 50 · Ø 8"},
    };
    for (const auto& c : cases) {
        WorkRec& work = doc.add_work(cut, "D", 1, {{"WX1", "100"}, {"WY1", "10"}, {"WW1", "8"}, {"WDepth", "5"}});
        doc.set(work, c.key, c.text);
        EXPECT_EQ(nc_skips(work), c.skipped) << c.key << " = " << c.text;
        EXPECT_EQ(i18n::plain(compact_row_text(&work)), c.row) << c.key << " = " << c.text;
        const std::vector<std::string> tags = row_tags(&work);
        EXPECT_EQ(std::count(tags.begin(), tags.end(), "warn"), c.skipped ? 1 : 0) << c.key << " = " << c.text;
        const auto previews = [&] {
            const MathFailureScope nc = MathFailureScope::for_conversion(doc.job);
            return preview_cut(doc.job, &setup, cut);
        }();
        const auto it = previews.find(work.id());
        ASSERT_NE(it, previews.end()) << c.key;
        EXPECT_EQ(it->second.contexts.empty(), c.skipped) << c.key << " = " << c.text;
        // Off, it is off first of all.
        doc.set(work, "WDisable", "1");
        EXPECT_FALSE(i18n::plain(compact_row_text(&work)).starts_with("KAPALI · ATLANIR")) << c.key;
        EXPECT_EQ(row_tags(&work), (std::vector<std::string>{"work", "off"})) << c.key;
        doc.delete_(work);
    }
    WorkRec& work = doc.add_work(cut, "D", 1, {{"WX1", "1e400"}, {"WY1", "10"}, {"WW1", "8"}});
    EXPECT_EQ(i18n::tr(compact_row_text(&work), "English"), "SKIPPED · Hole · Top · X ? · Y 50 · Ø 8");
}

TEST(JobPlanTree, NewJobAndRowOrder) {
    Fixture f;
    f.plan.rebuild_tree();
    ASSERT_EQ(f.tree.order.size(), 1u);
    EXPECT_EQ(i18n::plain(f.tree.rows.at(f.tree.order[0]).look.text), "İŞ · YENI_IS");
    EXPECT_EQ(f.tree.counts[0] + f.tree.counts[1] + f.tree.counts[2], "000");
    EXPECT_EQ(f.status_refreshes, 1);

    BarRec& b1 = f.doc.add_bar("A");
    BarRec& b2 = f.doc.add_bar("B");
    CutRec& c1 = f.doc.add_cut(b1);
    f.doc.add_cut(b2);
    WorkRec& w1 = f.doc.add_work(c1, "C");
    WorkRec& m1 = f.doc.add_work(c1, "D");
    WorkRec& w2 = f.doc.add_work(c1, "R");
    WorkRec& m2 = f.doc.add_work(c1, "D");
    group(f.doc, {&m1, &m2}, "inst", "Kilit");
    f.plan.rebuild_tree();

    EXPECT_EQ(f.tree.counts[0] + "/" + f.tree.counts[1] + "/" + f.tree.counts[2], "2/2/4");
    const std::string job = f.plan.row_of(f.doc.job.job.get());
    EXPECT_EQ(f.tree.children(""), (std::vector<std::string>{job}));
    EXPECT_EQ(f.tree.children(job), (std::vector<std::string>{f.plan.row_of(&b1), f.plan.row_of(&b2)}));
    // The group row stands where its first member stands, its members under it.
    std::vector<std::string> under_cut = f.tree.children(f.plan.row_of(&c1));
    ASSERT_EQ(under_cut.size(), 3u);
    EXPECT_EQ(under_cut[0], f.plan.row_of(&w1));
    EXPECT_NE(f.plan.item(under_cut[1]).group, nullptr);
    EXPECT_EQ(under_cut[2], f.plan.row_of(&w2));
    EXPECT_EQ(f.tree.children(under_cut[1]), (std::vector<std::string>{f.plan.row_of(&m1), f.plan.row_of(&m2)}));
    EXPECT_EQ(f.tree.rows.at(f.plan.row_of(&b1)).look.text.substr(0, 2), "01");
    EXPECT_EQ(f.tree.rows.at(f.plan.row_of(&b2)).look.text.substr(0, 2), "02");
    EXPECT_EQ(f.plan.item("nope"), PlanItem{});
}

TEST(JobPlanTree, LargeJobsOpenCompact) {
    for (int total : {30, 31}) {
        Fixture f;
        BarRec& on = f.doc.add_bar("ON");
        BarRec& off = f.doc.add_bar("OFF");
        f.doc.set(off, "BDisable", "1");
        for (int k = 0; k < total; ++k) f.doc.add_cut(k % 2 == 0 ? on : off, 100);
        f.plan.rebuild_tree();
        const bool many = total > 30;
        EXPECT_TRUE(f.tree.rows.at(f.plan.row_of(f.doc.job.job.get())).open) << total;
        EXPECT_TRUE(f.tree.rows.at(f.plan.row_of(&on)).open) << total;
        EXPECT_EQ(f.tree.rows.at(f.plan.row_of(&off)).open, !many) << total;
        EXPECT_EQ(f.tree.rows.at(f.plan.row_of(on.cuts[0].get())).open, !many) << total;
    }
}

TEST(JobPlanTree, OpenStatesAndGroupsSurviveRebuilds) {
    Fixture f;
    BarRec& bar = f.doc.add_bar();
    CutRec& cut = f.doc.add_cut(bar);
    WorkRec& a = f.doc.add_work(cut);
    WorkRec& b = f.doc.add_work(cut);
    group(f.doc, {&a, &b}, "g1", "M");
    f.plan.rebuild_tree();

    const std::string group_row = f.tree.children(f.plan.row_of(&cut))[0];
    std::shared_ptr<MacroGroup> before = f.plan.item(group_row).group;
    ASSERT_TRUE(before);
    f.tree.set_open(group_row, false);
    f.tree.set_open(f.plan.row_of(&bar), false);

    // A structural change (a new group member) and a rebuild.
    WorkRec& c = f.doc.add_work(cut);
    group(f.doc, {&c}, "g1", "M");
    f.current = PlanItem(before);  // the selection holds the old object
    f.plan.rebuild_tree();

    const std::string new_group_row = f.plan.row_of(PlanItem(before));
    ASSERT_FALSE(new_group_row.empty());
    EXPECT_EQ(f.plan.item(new_group_row).group, before);  // the same object ...
    EXPECT_EQ(before->works(f.doc.job).size(), 3u);      // ... with the new members
    EXPECT_FALSE(f.tree.rows.at(new_group_row).open);
    EXPECT_FALSE(f.tree.rows.at(f.plan.row_of(&bar)).open);
    EXPECT_TRUE(f.tree.rows.at(f.plan.row_of(&cut)).open);
    // Without a record to keep, the current group is selected and revealed.
    EXPECT_EQ(f.tree.selected, (std::vector<std::string>{new_group_row}));
    EXPECT_EQ(f.tree.focus, new_group_row);
    EXPECT_EQ(f.tree.seen, new_group_row);

    // Deleting records before a rebuild is safe: the old rows are not read.
    f.doc.delete_(bar);
    f.current = {};
    f.plan.rebuild_tree();
    EXPECT_EQ(f.tree.order.size(), 1u);
    EXPECT_TRUE(f.tree.selected.empty());
}

// The tree as nested text: each row's look and open state, children indented.
std::string tree_dump(const FakeTree& tree, const std::string& parent = "", int depth = 0) {
    std::string out;
    for (const auto& id : tree.children(parent)) {
        const auto& row = tree.rows.at(id);
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + (row.open ? "+ " : "- ") + row.look.text +
               (row.look.inactive ? " [i]" : "") + " {";
        for (const auto& t : row.look.tags) out += t + ",";
        out += "}\n" + tree_dump(tree, id, depth + 1);
    }
    return out;
}

TEST(JobPlanTree, RebuildKeepsTheRowsOfRecordsThatStayAndEndsAsAFreshFill) {
    Fixture f;
    BarRec& b1 = f.doc.add_bar("A");
    BarRec& b2 = f.doc.add_bar("B");
    CutRec& c1 = f.doc.add_cut(b1, 500);
    CutRec& c2 = f.doc.add_cut(b1, 700);
    f.doc.add_cut(b2, 900);
    WorkRec& w1 = f.doc.add_work(c1, "C");
    WorkRec& w2 = f.doc.add_work(c1, "D");
    WorkRec& w3 = f.doc.add_work(c1, "R");
    f.doc.add_work(c2, "L");
    f.plan.rebuild_tree();
    f.tree.set_open(f.plan.row_of(&c2), false);
    const std::string w1_row = f.plan.row_of(&w1);

    // One structural change after another; after each, the tree equals a
    // fresh fill with the same open states, and untouched rows keep their ids.
    const std::vector<std::function<void()>> edits = {
        [&] { f.doc.duplicate(c1); },                           // a cut with its works after c1
        [&] { f.doc.duplicate(b1); },                           // bar numbers of b2 shift
        [&] { group(f.doc, {&w2, &w3}, "g", "Kilit"); },      // works move under a new group row
        [&] { f.doc.delete_(w2); },                             // a group member goes
        [&] { f.doc.set(b2, "BDisable", "1"); },               // looks change
        [&] { f.doc.paste_snapshot(f.doc.copy_snapshot(w3), c2); },
        [&] { f.doc.delete_(*f.doc.job.bars[1]); },            // the copy of b1 with everything under it
        [&] { f.doc.delete_(c2); },
    };
    for (std::size_t k = 0; k < edits.size(); ++k) {
        edits[k]();
        const int inserted_before = f.tree.next;
        f.plan.rebuild_tree();

        FakeTree fresh;
        Document& doc = f.doc;
        JobPlan plan(doc, fresh);
        plan.rebuild_tree();
        // Both lists are in tree order: the user's open states go across row by row.
        ASSERT_EQ(f.plan.rows().size(), plan.rows().size()) << k;
        for (std::size_t r = 0; r < plan.rows().size(); ++r)
            fresh.set_open(plan.rows()[r], f.tree.rows.at(f.plan.rows()[r]).open);
        EXPECT_EQ(tree_dump(f.tree), tree_dump(fresh)) << "after edit " << k;
        EXPECT_EQ(f.tree.rows.size(), fresh.rows.size()) << k;
        EXPECT_EQ(f.plan.row_of(&w1), w1_row) << k;
        if (k + 1 < edits.size()) {
            EXPECT_FALSE(f.tree.rows.at(f.plan.row_of(&c2)).open) << k;
        }
        EXPECT_LE(f.tree.next - inserted_before, 12) << k;  // only the new rows were added
    }
    EXPECT_TRUE(f.tree.rows.at(f.plan.row_of(&c1)).open);
}

TEST(JobPlanTree, RebuildAfterAChangeInsideSomeBarsEndsAsAFreshFill) {
    Fixture f;
    BarRec& b1 = f.doc.add_bar("A", 60, 60, 1300);
    BarRec& b2 = f.doc.add_bar("B");
    CutRec& c1 = f.doc.add_cut(b1, 500);
    CutRec& c2 = f.doc.add_cut(b1, 700);
    CutRec& c3 = f.doc.add_cut(b2, 900);
    WorkRec& w1 = f.doc.add_work(c1, "C");
    WorkRec& w2 = f.doc.add_work(c1, "D");
    f.doc.add_work(c2, "L");
    WorkRec& w4 = f.doc.add_work(c3, "R");
    f.plan.rebuild_tree();

    // Each change with the bars it changed inside, as the edit commands name
    // them (a change of whole bars names none).
    struct Change {
        const char* what;
        std::function<void()> edit;
        std::function<std::vector<std::uint64_t>()> bars;
    };
    auto in = [](BarRec& b) { return [&b] { return std::vector<std::uint64_t>{b.id()}; }; };
    auto none = [] { return std::vector<std::uint64_t>{}; };
    const Change changes[] = {
        {"a cut copied: the bar goes over its length", [&] { f.doc.duplicate(c1); }, in(b1)},
        {"a work copied into another bar", [&] { f.doc.paste_snapshot(f.doc.copy_snapshot(w1), c3); }, in(b2)},
        {"works grouped", [&] { group(f.doc, {&w1, &w2}, "g", "Kilit"); }, in(b1)},
        {"a group member goes", [&] { f.doc.delete_(w2); }, in(b1)},
        {"a bar copied: the numbers after it shift", [&] { f.doc.duplicate(b1); }, none},
        {"works of two bars go", [&] {
             f.doc.delete_(w4);
             f.doc.delete_(*f.doc.job.bars[1]->cuts[0]->works[0]);
         }, [&] { return std::vector<std::uint64_t>{b2.id(), f.doc.job.bars[1]->id()}; }},
        {"the first bar goes", [&] { f.doc.delete_(b1); }, none},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint64_t> bars = c.bars();  // named before the change, as delete does
        c.edit();
        f.plan.rebuild_tree_after_change_in(bars);

        FakeTree fresh;
        JobPlan plan(f.doc, fresh);
        plan.rebuild_tree();
        ASSERT_EQ(f.plan.rows().size(), plan.rows().size());
        for (std::size_t r = 0; r < plan.rows().size(); ++r)
            fresh.set_open(plan.rows()[r], f.tree.rows.at(f.plan.rows()[r]).open);
        EXPECT_EQ(tree_dump(f.tree), tree_dump(fresh));
    }
}

TEST(JobPlanTree, KeepFocusAndMenuTarget) {
    Fixture f;
    BarRec& bar = f.doc.add_bar();
    CutRec& cut = f.doc.add_cut(bar);
    WorkRec& w = f.doc.add_work(cut);
    f.plan.rebuild_tree(&w);
    const std::string row = f.plan.row_of(&w);
    EXPECT_EQ(f.tree.selected, (std::vector<std::string>{row}));
    EXPECT_EQ(f.tree.seen, row);

    // A record without a row changes nothing.
    Document other = Document::new_();
    f.plan.focus_tree(other.job.job.get());
    EXPECT_EQ(f.tree.selected, (std::vector<std::string>{row}));

    // Right click outside the selection: only that row; inside: kept.
    f.tree.selected = {f.plan.row_of(&bar), f.plan.row_of(&cut)};
    EXPECT_EQ(f.plan.menu_target(row), PlanItem(&w));
    EXPECT_EQ(f.tree.selected, (std::vector<std::string>{row}));
    EXPECT_EQ(f.current, PlanItem(&w));
    f.tree.selected = {f.plan.row_of(&bar), f.plan.row_of(&cut), row};
    f.selected_through_hub.clear();
    EXPECT_EQ(f.plan.menu_target(f.plan.row_of(&cut)), PlanItem(&cut));
    EXPECT_EQ(f.tree.selected.size(), 3u);
    EXPECT_EQ(f.selected_through_hub, (std::vector<PlanItem>{PlanItem(&cut)}));
    EXPECT_EQ(f.plan.selected_items().size(), 3u);
}

// Items taken from the rows before a delete or a reload, read before the
// plan is rebuilt: those of the records that went give nothing (and are
// empty), the others still give their records; the rows can be relabelled
// and selected meanwhile, and the next rebuild ends as a fresh fill.
TEST(JobPlanTree, ItemsKeptAcrossADeleteOrAReloadGiveNothingOnceTheirRecordsGo) {
    kelvio::test::TempDir dir;
    struct Case {
        const char* what;
        std::function<void(Document&, BarRec&, CutRec&, WorkRec&)> edit;
        std::vector<std::string> gone;  // kinds of the rows whose records go
    };
    const std::vector<Case> cases = {
        {"a work deleted", [](Document& d, BarRec&, CutRec&, WorkRec& w) { d.delete_(w); }, {"work"}},
        {"a cut deleted", [](Document& d, BarRec&, CutRec& c, WorkRec&) { d.delete_(c); }, {"cut", "work"}},
        {"a bar deleted", [](Document& d, BarRec& b, CutRec&, WorkRec&) { d.delete_(b); }, {"bar", "cut", "work"}},
        {"the job reloaded",
         [&dir](Document& d, BarRec&, CutRec&, WorkRec&) {
             const std::string path = utf8_of(dir.path() / "reloaded.jbx");
             d.save(path);
             d = Document::open(path);
         },
         {"job", "bar", "cut", "work", "other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        BarRec& bar = f.doc.add_bar("A");
        CutRec& cut = f.doc.add_cut(bar, 500);
        WorkRec& work = f.doc.add_work(cut, "C");
        BarRec& other_bar = f.doc.add_bar("B");
        WorkRec& other = f.doc.add_work(f.doc.add_cut(other_bar, 700), "D");
        f.plan.rebuild_tree();
        const std::map<std::string, PlanItem> kept = {
            {"job", f.plan.item(f.plan.row_of(f.doc.job.job.get()))}, {"bar", f.plan.item(f.plan.row_of(&bar))},
            {"cut", f.plan.item(f.plan.row_of(&cut))},                {"work", f.plan.item(f.plan.row_of(&work))},
            {"other", f.plan.item(f.plan.row_of(&other))}};
        f.current = kept.at("work");

        c.edit(f.doc, bar, cut, work);
        for (const auto& [kind, item] : kept) {
            const bool gone = std::find(c.gone.begin(), c.gone.end(), kind) != c.gone.end();
            EXPECT_EQ(item.empty(), gone) << kind;
            const bool is_kind = (kind == "job" && item.job() != nullptr) || (kind == "bar" && item.bar() != nullptr) ||
                                 (kind == "cut" && item.cut() != nullptr) ||
                                 ((kind == "work" || kind == "other") && item.work() != nullptr);
            EXPECT_EQ(is_kind, !gone) << kind;
            if (gone) {
                EXPECT_EQ(row_text(item), "") << kind;
            }
        }
        f.plan.refresh_labels();
        f.plan.select_all_tree_items();
        f.plan.tree_select();

        f.plan.rebuild_tree();
        FakeTree fresh;
        JobPlan plan(f.doc, fresh);
        plan.rebuild_tree();
        EXPECT_EQ(tree_dump(f.tree), tree_dump(fresh));
    }
}

TEST(JobPlanTree, SelectionFooterAndSelectAll) {
    Fixture f;
    BarRec& bar = f.doc.add_bar("P60", 60, 80);
    CutRec& cut = f.doc.add_cut(bar);
    WorkRec& a = f.doc.add_work(cut);
    WorkRec& b = f.doc.add_work(cut);
    WorkRec& c = f.doc.add_work(cut);
    group(f.doc, {&b, &c}, "g", "M");
    f.plan.rebuild_tree();

    f.plan.tree_select();
    EXPECT_EQ(f.tree.title, "SEÇİLİ ÖĞE");
    EXPECT_EQ(f.tree.text, "İş planından bir öğe seçin.");
    EXPECT_TRUE(f.selected_through_hub.empty());

    // The focus row wins when it is selected; else the first selected row.
    f.tree.selected = {f.plan.row_of(&bar), f.plan.row_of(&cut), f.plan.row_of(&a)};
    f.tree.focus = f.plan.row_of(&cut);
    f.plan.tree_select();
    EXPECT_EQ(f.selected_through_hub, (std::vector<PlanItem>{PlanItem(&cut)}));
    EXPECT_EQ(i18n::plain(f.tree.title), "3 ÖĞE SEÇİLİ");
    EXPECT_EQ(f.tree.text, "KESİM  ·  1000 mm\n90° / 90°");
    f.tree.focus = "elsewhere";
    f.plan.tree_select();
    EXPECT_EQ(f.selected_through_hub.back(), PlanItem(&bar));
    EXPECT_EQ(i18n::plain(f.tree.text), "01  PROFİL  ·  P60\n60 × 80 mm  ·  Bar 6000 mm");
    // Selecting the current record again does not go through the hub.
    const std::size_t calls = f.selected_through_hub.size();
    f.plan.tree_select();
    EXPECT_EQ(f.selected_through_hub.size(), calls);

    f.plan.select_all_tree_items();
    std::vector<std::string> expect = {f.plan.row_of(&bar), f.plan.row_of(&cut), f.plan.row_of(&a),
                                       f.plan.row_of(&b), f.plan.row_of(&c)};
    EXPECT_EQ(f.tree.selected, expect);

    // Expand and collapse touch only rows with children.
    f.tree.set_open(f.plan.row_of(&a), false);
    f.plan.expand(true);
    for (const auto& [id, row] : f.tree.rows) EXPECT_EQ(row.open, id != f.plan.row_of(&a)) << row.look.text;
    f.plan.expand(false);
    for (const auto& [id, row] : f.tree.rows)
        EXPECT_EQ(row.open, !f.plan.has_children(id) && id != f.plan.row_of(&a)) << row.look.text;
}

TEST(JobPlanTree, RefreshLabelsAfterAValueEdit) {
    Fixture f;
    BarRec& bar = f.doc.add_bar("P60", 60, 80);
    CutRec& cut = f.doc.add_cut(bar);
    WorkRec& w = f.doc.add_work(cut, "D", 1);
    f.plan.rebuild_tree();
    const std::string row = f.plan.row_of(&w);
    const std::size_t rows = f.tree.order.size();
    f.tree.set_open(f.plan.row_of(&cut), false);
    f.tree.selected = {row};
    f.current = &w;

    f.doc.set(w, "WDisable", "1");
    f.doc.set(bar, "BWidth", "70");
    f.plan.refresh_labels();
    EXPECT_EQ(f.tree.rows.at(row).look.text, "KAPALI · Delik · Üst · X 100 · Y 35 · Ø 8");
    EXPECT_TRUE(f.tree.rows.at(row).look.inactive);
    EXPECT_EQ(f.tree.rows.at(row).look.tags, (std::vector<std::string>{"work", "off"}));
    EXPECT_EQ(i18n::plain(f.tree.rows.at(f.plan.row_of(&bar)).look.text), "01 PROFİL · P60 · 70 × 80 mm · Bar 6000 mm");
    EXPECT_EQ(f.tree.order.size(), rows);                      // structure untouched
    EXPECT_FALSE(f.tree.rows.at(f.plan.row_of(&cut)).open);  // open states too
    EXPECT_EQ(f.tree.title, "SEÇİLİ ÖĞE");
    EXPECT_EQ(f.tree.text, row_text(&w));
}

// A value edit relabels exactly the rows whose looks it changes: the edited
// record's row, the rows shown with its numbers (the works of a cut measured
// from its length, the top-face works of a bar measured from its width), the
// bar over its length, the group of a moved work; nothing else, and twice
// nothing. The rows then read as a fresh fill of the job.
TEST(JobPlanTree, AValueEditRelabelsOnlyTheRowsItChanges) {
    Fixture f;
    std::vector<BarRec*> bars;
    for (int b = 0; b < 3; ++b) {
        BarRec& bar = f.doc.add_bar("P" + std::to_string(b), 60, 60, 6000);
        bars.push_back(&bar);
        for (int c = 0; c < 4; ++c) {
            CutRec& cut = f.doc.add_cut(bar, 1000);
            for (int w = 0; w < 5; ++w) {
                WorkRec& work = f.doc.add_work(cut, w % 2 == 0 ? "D" : "L", w == 3 ? 2 : 1);
                f.doc.set(work, "WX1", std::to_string(100 + 50 * w));
            }
        }
    }
    CutRec& cut = *bars[1]->cuts[2];
    WorkRec& work = *cut.works[1];
    WorkRec& from_end = *cut.works[4];
    f.doc.set(from_end, "WX1", "x-20");
    WorkRec& member = *bars[2]->cuts[0]->works[0];
    group(f.doc, {&member, bars[2]->cuts[0]->works[1].get()}, "g", "Kilit");
    f.plan.rebuild_tree();
    const PlanItem group_item = f.plan.item(f.tree.rows.at(f.plan.row_of(&member)).parent);
    ASSERT_NE(group_item.macro(), nullptr);
    const std::size_t all_rows = f.plan.rows().size();
    ASSERT_EQ(all_rows, 1 + 3 * (1 + 4 * (1 + 5)) + 1u);

    struct Case {
        const char* what;
        std::function<void()> edit;
        std::vector<PlanItem> changed;  // rows that must change (others may: see below)
    };
    const Case cases[] = {
        {"a work's X", [&] { f.doc.set(work, "WX1", "333"); }, {&work}},
        {"a cut's length", [&] { f.doc.set(cut, "CLength", "7000"); }, {&cut, &from_end, bars[1]}},
        {"a bar's width", [&] { f.doc.set(*bars[0], "BWidth", "70"); }, {bars[0], bars[0]->cuts[3]->works[0].get()}},
        {"a work's type: a new picture", [&] { f.doc.set(work, "WType", "R"); }, {&work}},
        {"a work disabled", [&] { f.doc.set(work, "WDisable", "1"); }, {&work}},
        {"a cut disabled", [&] { f.doc.set(*bars[0]->cuts[1], "CDisable", "1"); }, {bars[0]->cuts[1].get()}},
        {"a group member moved", [&] { f.doc.set(member, "WX1", "10"); }, {&member, group_item}},
        {"the job's name", [&] { f.doc.set(*f.doc.job.job, "JIdentNo", "IS-2"); }, {f.doc.job.job.get()}},
        {"a work's values put back whole, past the document",
         [&] {
             work.sec->values = bars[2]->cuts[3]->works[2]->sec->values;
             f.doc.invalidate();
         },
         {&work}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        // What each row has to show now, from a fill of its own.
        FakeTree fresh;
        JobPlan plan(f.doc, fresh);
        plan.rebuild_tree();
        ASSERT_EQ(plan.rows().size(), all_rows);
        std::vector<std::string> differ;
        for (std::size_t r = 0; r < all_rows; ++r)
            if (!(fresh.rows.at(plan.rows()[r]).look == f.tree.rows.at(f.plan.rows()[r]).look))
                differ.push_back(f.plan.rows()[r]);
        for (const PlanItem& item : c.changed)
            EXPECT_NE(std::find(differ.begin(), differ.end(), f.plan.row_of(item)), differ.end()) << row_text(item);

        f.tree.relabelled.clear();
        f.plan.refresh_labels();
        EXPECT_EQ(f.tree.relabelled, differ);
        EXPECT_EQ(f.tree.wrong_relabels, 0);
        EXPECT_LT(differ.size(), all_rows / 4);
        for (std::size_t r = 0; r < all_rows; ++r)
            EXPECT_EQ(f.tree.rows.at(f.plan.rows()[r]).look, fresh.rows.at(plan.rows()[r]).look) << r;
        f.tree.relabelled.clear();
        f.plan.refresh_labels();
        EXPECT_TRUE(f.tree.relabelled.empty());
    }
}

#include "app/plan/jobplan_view.hpp"

TEST(JobPlanTree, TreeMetricsFromTheFonts) {
    struct Case {
        int small_ls, row_ls;
        PlanMetrics want;
    } cases[] = {
        {15, 16, {17, 16, 19, 20}},
        {10, 12, {17, 16, 19, 20}},  // no base size fits: 16, and the row grows to 17
        {30, 33, {32, 28, 34, 38}},
        {15, 40, {17, 16, 19, 42}},  // a tall row font wins
    };
    for (const auto& c : cases) {
        PlanMetrics m = plan_metrics(c.small_ls, c.row_ls);
        EXPECT_EQ(m.base_row, c.want.base_row) << c.small_ls;
        EXPECT_EQ(m.base_icon, c.want.base_icon) << c.small_ls;
        EXPECT_EQ(m.icon_size, c.want.icon_size) << c.small_ls;
        EXPECT_EQ(m.row_height, c.want.row_height) << c.small_ls;
    }
    EXPECT_EQ(plan_row_font_points(9), 10);
}

TEST(JobPlanTree, FoldToTheLevelOfARecordOpensOnlyTheRowsAboveIt) {
    Fixture f;
    BarRec& bar = f.doc.add_bar();
    CutRec& a = f.doc.add_cut(bar);
    CutRec& b = f.doc.add_cut(bar);
    WorkRec& w = f.doc.add_work(a);
    f.doc.add_work(b);
    f.plan.rebuild_tree();
    f.plan.expand(true);
    const PlanItem job(f.doc.job.job.get());

    // Per folded record, the rows left open: every row above its level.
    struct Case {
        PlanItem at;
        std::vector<PlanItem> open;
    };
    const std::vector<Case> cases{
        {job, {}},
        {&bar, {job}},
        {&a, {job, &bar}},
        {&w, {job, &bar, &a, &b}},
    };
    for (const Case& c : cases) {
        f.plan.expand(true);
        f.tree.seen.clear();
        f.plan.fold_to_level_of(c.at);
        std::vector<PlanItem> open;
        for (const std::string& row : f.plan.rows())
            if (f.tree.rows.at(row).open) open.push_back(f.plan.item(row));
        EXPECT_EQ(open, c.open) << f.plan.row_of(c.at);
        EXPECT_EQ(f.tree.seen, f.plan.row_of(c.at));
    }

    // A record without a row changes nothing.
    f.plan.expand(true);
    f.tree.seen.clear();
    f.plan.fold_to_level_of(PlanItem());
    for (const std::string& row : f.plan.rows()) EXPECT_EQ(f.tree.rows.at(row).open, f.plan.has_children(row));
    EXPECT_TRUE(f.tree.seen.empty());
}

TEST(JobPlanTree, APlanWithoutATreeFillsTheTreeItIsAttachedTo) {
    Document doc = Document::new_();
    BarRec& bar = doc.add_bar();
    doc.add_cut(bar);
    JobPlan plan(doc);
    plan.rebuild_tree(&bar);  // shown nowhere
    EXPECT_EQ(plan.rows().size(), 3u);

    FakeTree tree;
    plan.attach(tree);
    EXPECT_TRUE(plan.rows().empty());  // the new tree has none of the rows yet
    plan.rebuild_tree(&bar);
    ASSERT_EQ(tree.order.size(), 3u);
    EXPECT_EQ(plan.rows(), tree.order);
    EXPECT_EQ(tree.selected, (std::vector<std::string>{plan.row_of(&bar)}));

    plan.detach();
    plan.rebuild_tree();
    EXPECT_EQ(tree.order.size(), 3u);  // the detached tree is left alone
    EXPECT_EQ(plan.rows().size(), 3u);
}
