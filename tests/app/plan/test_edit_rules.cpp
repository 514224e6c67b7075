// The plan edit rules: paste targets, delete targets and questions, the bar
// distribution report, activity, macro sources, patterns, type changes and
// the checks of the small editors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/i18n.hpp"
#include "app/plan/edit_rules.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/engine/operation_macros.hpp"

namespace kelvio::app {
namespace {

// Bar 1 with cut A (works a1, a2) and cut B (work b1); bar 2 without cuts.
struct Plan {
    // The document owns the records and the raw pointers below point into it. They stay good while
    // records are added, but a record's pointer must not be read once doc.delete_ has removed it
    // or its parent.
    Document doc = Document::new_("T");
    BarRec* bar1;
    BarRec* bar2;
    CutRec* a;
    CutRec* b;
    WorkRec* a1;
    WorkRec* a2;
    WorkRec* b1;
    Plan() {
        bar1 = &doc.add_bar("P1");
        a = &doc.add_cut(*bar1, 1000);
        b = &doc.add_cut(*bar1, 800);
        a1 = &doc.add_work(*a, "C", 1, {{"WX1", "100"}});
        a2 = &doc.add_work(*a, "R", 1, {{"WX1", "300"}});
        b1 = &doc.add_work(*b, "D", 2, {{"WX1", "50"}});
        bar2 = &doc.add_bar("P2");
    }
    Record* job() { return doc.job.job.get(); }
    // Builds the macro tree anew on each call and gives the first row that stands for a group.
    // Null means nothing in the cut is bound, so bind_selection has to run first. The shared
    // pointer keeps the group alive after the temporary rows are gone.
    std::shared_ptr<MacroGroup> group_of(CutRec& cut) {
        for (auto& row : macro_tree(cut)) {
            if (row.group) return row.group;
        }
        return nullptr;
    }
};

TEST(PlanEditRules, PasteTargetsFollowKindAndSelection) {
    Plan p;
    // Binds both works of cut A into one macro, which gives the cut a group row to paste on.
    bind_selection(p.doc, {p.a1, p.a2}, "M", "0");
    auto group = p.group_of(*p.a);
    ASSERT_TRUE(group);
    struct Case {
        const char* kind;
        PlanItem sel;
        Record* parent;
        const Record* after;
    };
    // A group leads to its last member: a work pasted on it goes after a2, so it does not split
    // the macro. A selection below the pasted kind climbs to its ancestor (a cut on b1 goes after
    // b). One above it goes down: a work on bar 1 lands in its first cut, a cut on the job in
    // bar2, the last bar. A null after means there is no sibling to follow.
    const Case cases[] = {
        {"work", PlanItem(group), p.a, p.a2},
        {"macro", PlanItem(p.b1), p.b, p.b1},
        {"work", PlanItem(p.b), p.b, nullptr},
        {"work", PlanItem(p.bar1), p.a, nullptr},
        {"cut", PlanItem(p.a), p.bar1, p.a},
        {"cut", PlanItem(p.bar2), p.bar2, nullptr},
        {"cut", PlanItem(p.b1), p.bar1, p.b},
        {"cut", PlanItem(group), p.bar1, p.a},
        {"cut", PlanItem(p.job()), p.bar2, nullptr},
        {"bar", PlanItem(p.bar2), p.job(), p.bar2},
        {"bar", PlanItem(p.b), p.job(), p.bar1},
        {"bar", PlanItem(p.a1), p.job(), p.bar1},
        {"bar", PlanItem(p.job()), p.job(), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const auto t = paste_target(c.kind, c.sel, p.doc.job);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->parent, c.parent);
        EXPECT_EQ(t->after, c.after);
    }
    // Levels a kind cannot go to.
    EXPECT_FALSE(paste_target("work", PlanItem(p.job()), p.doc.job));
    // Bar 2 has no cut, so a work finds no parent there, unlike on bar 1.
    EXPECT_FALSE(paste_target("work", PlanItem(p.bar2), p.doc.job));
    // An empty selection gives no target even for a bar, although the job that would hold it
    // exists.
    EXPECT_FALSE(paste_target("bar", PlanItem(), p.doc.job));
    Document empty = Document::new_("E");
    EXPECT_FALSE(paste_target("cut", PlanItem(empty.job.job.get()), empty.job));
}

TEST(PlanEditRules, CopiedCutPastedOnAWorkGoesAfterItsCut) {
    Plan p;
    const auto snap = p.doc.copy_snapshot(*p.a);
    // The snapshot names its own kind, so the target follows from what was copied and not from the
    // selected work.
    const auto t = paste_target(snap.kind, PlanItem(p.a2), p.doc.job);
    ASSERT_TRUE(t);
    // The target's two parts go straight into the paste: cuts a, b become a, copy, b, and the copy
    // brings both works of a with it.
    Record& pasted = p.doc.paste_snapshot(snap, *t->parent, t->after);
    ASSERT_EQ(p.bar1->cuts.size(), 3u);
    EXPECT_EQ(p.bar1->cuts[1].get(), &pasted);
    EXPECT_EQ(p.bar1->cuts[1]->works.size(), 2u);
    EXPECT_EQ(p.bar1->cuts[2].get(), p.b);
}

TEST(PlanEditRules, CurrentBarOfEachSelection) {
    Plan p;
    EXPECT_EQ(current_bar_of(PlanItem(p.bar2), p.doc.job), p.bar2);
    EXPECT_EQ(current_bar_of(PlanItem(p.b), p.doc.job), p.bar1);
    EXPECT_EQ(current_bar_of(PlanItem(p.b1), p.doc.job), p.bar1);
    // The job and an empty selection name no bar, so the last one stands in; a job without bars
    // gives null.
    EXPECT_EQ(current_bar_of(PlanItem(p.job()), p.doc.job), p.bar2);
    EXPECT_EQ(current_bar_of(PlanItem(), p.doc.job), p.bar2);
    Document empty = Document::new_("E");
    EXPECT_EQ(current_bar_of(PlanItem(), empty.job), nullptr);
}

TEST(PlanEditRules, DeleteTargetsDropChildrenOfSelectedParents) {
    Plan p;
    // A cut and one of its works: one item, the cut.
    auto t = delete_targets({PlanItem(p.a1), PlanItem(p.a)}, PlanItem(p.a1), p.doc.job);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], p.a);
    EXPECT_EQ(delete_question(t), "Seçili kesim (ve işlemleri) silinsin mi?");

    // Four items leave two targets: the second b1 is a duplicate and the job cannot be deleted.
    // The order is that of the selection, so b1 comes before a2 although a2 stands earlier in the
    // job.
    t = delete_targets({PlanItem(p.b1), PlanItem(p.a2), PlanItem(p.b1), PlanItem(p.job())}, {}, p.doc.job);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], p.b1);
    EXPECT_EQ(i18n::plain(delete_question(t)), "Seçili 2 öğe (alt öğeleriyle birlikte) silinsin mi?");
    // The count reads with its noun in every language.
    EXPECT_EQ(i18n::tr(delete_question(t), "Русский"), "Удалить выбранные: 2 элемента (вместе со вложенными)?");
    EXPECT_EQ(i18n::tr(delete_question(t), "English"), "Delete the 2 items selected (with everything below them)?");

    // Nothing in the tree: the current selection.
    t = delete_targets({}, PlanItem(p.bar2), p.doc.job);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(delete_question(t), "Seçili bar (ve tüm kesimleri) silinsin mi?");
    EXPECT_EQ(delete_question(delete_targets({}, PlanItem(p.b1), p.doc.job)), "Seçili işlem silinsin mi?");
    EXPECT_TRUE(delete_targets({}, PlanItem(p.job()), p.doc.job).empty());

    // A macro group stands for its members.
    bind_selection(p.doc, {p.a1, p.a2}, "M", "0");
    t = delete_targets({PlanItem(p.group_of(*p.a))}, {}, p.doc.job);
    EXPECT_EQ(t, (std::vector<Record*>{p.a1, p.a2}));

    // Deleting the targets removes the cut with its works.
    for (Record* r : delete_targets({PlanItem(p.a1), PlanItem(p.a)}, {}, p.doc.job)) p.doc.delete_(*r);
    ASSERT_EQ(p.bar1->cuts.size(), 1u);
    EXPECT_EQ(p.bar1->cuts[0].get(), p.b);
}

TEST(PlanEditRules, OptimizeReport) {
    Plan p;
    // The length is set on bar 1 alone, yet both report lines end in 2500: the report takes it
    // from the bar passed in, not from each bar of the result.
    p.doc.set(*p.bar1, "BLength", "2500");
    OptimizeResult r;
    r.bars = {p.bar1, p.bar2};
    // Each placement is bar number, part count and used length, so {1, 2, 2400} reads as bar 1
    // with 2 parts and 2400 mm. Lengths are shortened for display: 1234.5678 becomes 1234.57.
    r.placements = {{1, 2, 2400, }, {2, 1, 1234.5678}};
    r.moved = 1;
    EXPECT_EQ(i18n::plain(optimize_report(r, *p.bar1)),
              "Kesimler 2 bara paylaştırıldı:\nBar 1: 2 parça, 2400 / 2500 mm\nBar 2: 1 parça, 1234.57 / 2500 mm");
    EXPECT_EQ(i18n::tr(optimize_report(r, *p.bar1), "Polski"),
              "Cięcia rozdzielono na 2 pręty:\nPręt 1: 2 części, 2400 / 2500 mm\nPręt 2: 1 część, 1234.57 / 2500 mm");
    EXPECT_EQ(i18n::tr(optimize_report(r, *p.bar1), "Deutsch"),
              "Die Zuschnitte wurden auf 2 Stangen verteilt:\nStange 1: 2 Teile, 2400 / 2500 mm\nStange 2: 1 Teil, 1234.57 / 2500 mm");
    // Three default entries are enough, as the report gives just their number, in a line added at
    // the end. The check cuts out the text after the last line break.
    r.oversize.resize(3);
    EXPECT_EQ(i18n::plain(optimize_report(r, *p.bar1)).substr(i18n::plain(optimize_report(r, *p.bar1)).rfind('\n') + 1),
              "3 parça tek başına bar boyunu aşıyor; bu parçalar sığmadığı için uyarı kalacak.");
    // Here moved keeps its default, and the fixed text comes back although there is a placement to
    // report.
    OptimizeResult unchanged;
    unchanged.bars = {p.bar1};
    unchanged.placements = {{1, 2, 1800}};
    EXPECT_EQ(optimize_report(unchanged, *p.bar1), planedit::OPTIMIZE_UNCHANGED);
}

TEST(PlanEditRules, ActivityToggles) {
    Plan p;
    // A value of 2 also counts as disabled, so the first toggle enables the work and writes 0. The
    // cut and the bar start enabled and go to 1 first.
    p.doc.set(*p.a1, "WDisable", "2");
    for (const auto& [item, key, first] : {std::tuple{PlanItem(p.a1), "WDisable", "0"},
                                           std::tuple{PlanItem(p.b), "CDisable", "1"},
                                           std::tuple{PlanItem(p.bar2), "BDisable", "1"}}) {
        ASSERT_TRUE(toggle_activity(p.doc, item));
        EXPECT_EQ(item.record()->s(key), first) << key;
        ASSERT_TRUE(toggle_activity(p.doc, item));
        // The cast to std::string compares the text; two const char pointers would be compared by
        // address.
        EXPECT_EQ(item.record()->s(key), std::string(first) == "0" ? "1" : "0") << key;
    }
    EXPECT_FALSE(toggle_activity(p.doc, PlanItem(p.job())));

    // A group: enabled while one member is enabled, so all go off; then all on.
    p.doc.set(*p.a1, "WDisable", "1");
    p.doc.set(*p.a2, "WDisable", "0");
    bind_selection(p.doc, {p.a1, p.a2}, "M", "0");
    auto group = p.group_of(*p.a);
    ASSERT_TRUE(toggle_activity(p.doc, PlanItem(group)));
    EXPECT_EQ(p.a1->s("WDisable"), "1");
    EXPECT_EQ(p.a2->s("WDisable"), "1");
    ASSERT_TRUE(toggle_activity(p.doc, PlanItem(group)));
    EXPECT_EQ(p.a1->s("WDisable"), "0");
    EXPECT_EQ(p.a2->s("WDisable"), "0");
}

TEST(PlanEditRules, MacroSources) {
    Plan p;
    // Selection order does not matter: job order.
    EXPECT_EQ(macro_sources({PlanItem(p.a2), PlanItem(p.a1), PlanItem(p.a)}, PlanItem(p.a2), nullptr, p.doc.job),
              (std::vector<WorkRec*>{p.a1, p.a2}));
    // Nothing picked: the cut's works; for a bar those of the current cut.
    EXPECT_EQ(macro_sources({PlanItem(p.b)}, PlanItem(p.b), nullptr, p.doc.job), (std::vector<WorkRec*>{p.b1}));
    // Bar 1 has two cuts, so the bar alone does not say whose works are meant; the third argument,
    // the current cut, decides. Without it the list is empty.
    EXPECT_EQ(macro_sources({}, PlanItem(p.bar1), p.a, p.doc.job), (std::vector<WorkRec*>{p.a1, p.a2}));
    EXPECT_TRUE(macro_sources({}, PlanItem(p.bar1), nullptr, p.doc.job).empty());
    // Caught by hand because the message is checked as well as the type; FAIL ends the test if
    // nothing is thrown.
    try {
        macro_sources({PlanItem(p.a1), PlanItem(p.b1)}, PlanItem(p.a1), nullptr, p.doc.job);
        FAIL();
    } catch (const InvalidValue& e) {
        EXPECT_STREQ(e.what(), "Makroya kaydetmek için aynı kesime ait işlemleri seçin.");
    }
    EXPECT_EQ(macro_target(PlanItem(p.b1), nullptr, p.doc.job), p.b);
    EXPECT_EQ(macro_target(PlanItem(p.bar1), p.a, p.doc.job), p.a);
    // The job gives no target even when a current cut is passed, while a bar falls back on that
    // cut.
    EXPECT_EQ(macro_target(PlanItem(p.job()), p.a, p.doc.job), nullptr);
    p.doc.set(*p.a1, "WMacroName", "Kilit");
    EXPECT_EQ(i18n::plain(macro_added_status(*p.a1, 3)), "\u201cKilit\u201d makrosundan 3 işlem eklendi.");
}

TEST(PlanEditRules, PatternCopiesFollowTheWorkShifted) {
    Plan p;
    // The source is bound to a macro so that the copies can be shown to leave it.
    bind_selection(p.doc, {p.a1}, "M", "0");
    std::vector<WorkRec*> made;
    // The count leaves out the source: 3 copies at 50 mm from X 100 stand at 150, 200 and 250.
    // They are placed directly after a1, which moves a2 from index 1 to 4.
    make_pattern(p.doc, *p.a1, 3, 50, made);
    ASSERT_EQ(made.size(), 3u);
    ASSERT_EQ(p.a->works.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.a->works[static_cast<std::size_t>(i) + 1].get(), made[static_cast<std::size_t>(i)]);
        EXPECT_DOUBLE_EQ(made[static_cast<std::size_t>(i)]->num("WX1"), 100.0 + 50.0 * (i + 1));
        // With the instance key still present, the copies would count as members of the source's
        // macro group.
        EXPECT_FALSE(made[static_cast<std::size_t>(i)]->raw().contains("WKelvioMacroInstance"));
    }
    EXPECT_EQ(p.a->works[4].get(), p.a2);

    EXPECT_EQ(pattern_count("3"), 3);
    for (const char* bad : {"0", "101", "2.5", "", "x"}) EXPECT_FALSE(pattern_count(bad)) << bad;
    // Blanks around the number are dropped and a decimal comma is read as a point. Negative
    // spacing is allowed, and -100000 is still accepted while 100001 is not.
    EXPECT_EQ(pattern_spacing(" 12,5 "), 12.5);
    EXPECT_EQ(pattern_spacing("-100000"), -100000.0);
    for (const char* bad : {"100001", "inf", "nan", "", "1e9"}) EXPECT_FALSE(pattern_spacing(bad)) << bad;
}

TEST(PlanEditRules, TypeChangeSetsOrRemovesSizes) {
    Plan p;
    change_type(p.doc, *p.a2, "PZ");
    EXPECT_EQ(p.a2->s("WType"), "PZ");
    EXPECT_EQ(p.a2->s("WW1"), "20");
    EXPECT_EQ(p.a2->s("WW3"), "38");
    change_type(p.doc, *p.a2, "D");
    EXPECT_EQ(p.a2->s("WW1"), "8");
    // Looks for the key itself, since a size the new type lacks has to be removed, not just
    // emptied. PZ had written WW3 as 38; D keeps WW1 alone, now 8.
    EXPECT_FALSE(p.a2->raw().contains("WW2"));
    EXPECT_FALSE(p.a2->raw().contains("WW3"));
}

TEST(PlanEditRules, NewWorkValues) {
    Plan p;
    // A new work starts at the middle of its cut: 801.25 / 2 = 400.625, written with one decimal
    // as 400.6. The draft below gets 500 from the 1000 mm cut in the same way.
    p.doc.set(*p.b, "CLength", "801.25");
    const auto v = new_work_values(*p.b);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].first, "WX1");
    EXPECT_EQ(v[0].second.text, "400.6");
    auto draft = free_work_draft(p.doc, *p.a, "L");
    EXPECT_EQ(draft->s("WType"), "L");
    EXPECT_EQ(draft->s("WX1"), "500");
    EXPECT_EQ(draft->s("WW1"), "30");
    EXPECT_EQ(draft->s("WW2"), "8");
    EXPECT_EQ(draft->s("WDepth"), "10");
    EXPECT_EQ(p.a->works.size(), 2u);  // the draft is not part of the cut
}

TEST(PlanEditRules, TechnologyEditorRules) {
    MachineSetup setup;
    setup.tools.resize(3);
    setup.tools[0].place = 3;
    setup.tools[0].ident = "F6";
    setup.tools[1].place = 5;
    setup.tools[1].ident = "T5";
    setup.tools[1].active = false;
    setup.tools[2].place = 12;
    setup.tools[2].ident = "D8";
    // The automatic choice comes first, then the active tools, so three tools with one inactive
    // make three entries. The first part is the label, the second the ident that is stored.
    const auto choices = technology_choices(&setup);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0].first, "Otomatik");
    EXPECT_EQ(choices[1].first, "T3 · F6");
    EXPECT_EQ(choices[2].second, "D8");
    EXPECT_EQ(technology_choice_index(choices, "T5"), 0u);  // inactive: not offered
    EXPECT_EQ(technology_choice_index(choices, "D8"), 2u);
    // Idents are compared with case. An ident that is not found falls back to index 0, the
    // automatic choice.
    EXPECT_EQ(technology_choice_index(choices, "d8"), 0u);
    EXPECT_EQ(technology_choices(nullptr).size(), 1u);

    Plan p;
    p.doc.set(*p.a1, "WTPreFixTIdent", "T5");
    p.doc.set(*p.a1, "WTechFeed", "900");
    // The fields are speed, feed and Z feed. They are checked before anything is written, so the
    // bad feed also keeps the tool from being cleared.
    EXPECT_FALSE(apply_technology(p.doc, *p.a1, "", {"12000", "abc", ""}));
    EXPECT_EQ(p.a1->s("WTPreFixTIdent"), "T5");  // nothing written
    // Nor a value without a finite number, in any field.
    const std::string speed = p.a1->s("WTechSpeed");
    // 1e400 and -9e999 are well-formed numbers too large for a double; inf, nan and 0x10 are
    // spellings that some number parsers accept.
    for (const char* bad : {"1e400", "-9e999", "inf", "nan", "0x10"}) {
        for (std::size_t field = 0; field < 3; ++field) {
            std::vector<std::string> fields{"12000", "900", "300"};
            // The bad text takes each position in turn while the other two stay valid, so a value
            // written before the check would show up.
            fields[field] = bad;
            EXPECT_FALSE(technology_value(bad)) << bad;
            EXPECT_FALSE(apply_technology(p.doc, *p.a1, "", fields)) << bad;
            EXPECT_EQ(p.a1->s("WTPreFixTIdent"), "T5") << bad;
            EXPECT_EQ(p.a1->s("WTechFeed"), "900") << bad;
            EXPECT_EQ(p.a1->s("WTechSpeed"), speed) << bad;
        }
    }
    // An empty tool clears the stored T5, and an empty field is valid and stores an empty text.
    EXPECT_TRUE(apply_technology(p.doc, *p.a1, "", {" 12000 ", "1,5", ""}));
    EXPECT_EQ(p.a1->s("WTPreFixTIdent"), "");
    EXPECT_EQ(p.a1->s("WTechSpeed"), "12000");
    EXPECT_EQ(p.a1->s("WTechFeed"), "1.5");
    EXPECT_EQ(p.a1->s("WTechZFeed"), "");
}

TEST(PlanEditRules, MeasurementMarks) {
    // No stored value means the text is refused. Blank text becomes an empty pair of brackets,
    // outer blanks are dropped and inner ones kept. Text without both outer brackets is refused,
    // not completed: "(1, 2" stays an error.
    const struct {
        const char* text;
        std::optional<std::string> stored;
    } cases[] = {
        {"", "()"}, {"  \n", "()"}, {" (1, 2) ", "(1, 2)"}, {"((0, 'A'),)", "((0, 'A'),)"},
        {"1, 2", std::nullopt}, {"(1, 2", std::nullopt}, {"1)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(measurement_value(c.text), c.stored) << c.text;
}

}  // namespace
}  // namespace kelvio::app
