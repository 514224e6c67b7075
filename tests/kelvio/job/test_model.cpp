#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "kelvio/base/errors.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "support/common.hpp"

using namespace kelvio;

namespace {

SectionPtr sec(const std::string& name, ValueMap values) {
    return std::make_shared<Section>(name, std::move(values));
}

// A bar with one cut and one work, built from key lists.
struct Tree {
    std::unique_ptr<BarRec> bar;
    CutRec* cut = nullptr;
    WorkRec* work = nullptr;

    Tree(ValueMap bar_values, ValueMap cut_values, ValueMap work_values) {
        bar = std::make_unique<BarRec>(sec("BAR", std::move(bar_values)));
        bar->cuts.push_back(std::make_unique<CutRec>(sec("CUT", std::move(cut_values)), bar.get()));
        cut = bar->cuts.back().get();
        cut->works.push_back(std::make_unique<WorkRec>(sec("WORK", std::move(work_values)), cut));
        work = cut->works.back().get();
    }
};

}  // namespace

TEST(ModelRecord, AccessorsAndCache) {
    auto s = sec("JOB", {{"A", "2*3"}, {"T", " text "}, {"H", "2.5"}, {"E", "Bar.BHeight"}});
    JobRec job(s);
    EXPECT_EQ(job.s("T"), " text ");
    EXPECT_EQ(job.s("missing", "dflt"), "dflt");
    EXPECT_EQ(job.f("A"), 6.0);
    EXPECT_EQ(job.f("missing", 4.0), 4.0);
    EXPECT_EQ(job.i("H"), 2);  // halves to even
    EXPECT_EQ(job.f("T", 9.0), 9.0);  // an expression failure gives the default

    // The first evaluation of a key fixes its number until invalidation,
    // whatever variables or default later calls bring.
    EXPECT_EQ(job.f("E", 1.0), 1.0);
    EXPECT_EQ(job.f("E", 0.0, Env{{"Bar.BHeight", 60.0}}), 1.0);
    s->values.set("A", "7");  // the section is shared: the text changes at once
    EXPECT_EQ(job.s("A"), "7");
    EXPECT_EQ(job.f("A"), 6.0);  // the number only after invalidation
    job.invalidate();
    EXPECT_EQ(job.f("A"), 7.0);
    EXPECT_EQ(job.f("E", 0.0, Env{{"Bar.BHeight", 60.0}}), 60.0);

    // a key added later, then removed: cached by name either way
    EXPECT_EQ(job.f("NEW", 3.0), 3.0);
    s->values.set("NEW", "5");
    EXPECT_EQ(job.f("NEW"), 3.0);
    job.invalidate();
    EXPECT_EQ(job.f("NEW"), 5.0);

    // a number that is no number (a default given as NaN) is cached as any other
    s->values.set("EMPTY", "");
    EXPECT_TRUE(std::isnan(job.f("EMPTY", std::numeric_limits<double>::quiet_NaN())));
    ASSERT_NE(job.cached("EMPTY"), nullptr);
    EXPECT_TRUE(std::isnan(*job.cached("EMPTY")));
    EXPECT_TRUE(std::isnan(job.f("EMPTY", 1.0)));

    // failures without a finite number are not swallowed
    s->values.set("BAD", "sqrt(-1)");
    EXPECT_THROW(job.f("BAD"), MathError);
}

// A record's numbers are cached in two rooms, one for its first keys and one
// for the keys after them: in both, a number holds until invalidation and
// then follows its text, also when a removed key has moved the others.
TEST(ModelRecord, NumbersOfEveryPlaceFollowTheirTextsAfterInvalidation) {
    ValueMap values;
    for (int i = 0; i < 14; ++i) values.set("K" + std::to_string(i), std::to_string(i));
    auto s = sec("WORK", values);
    WorkRec work(s, nullptr);
    const auto key = [](int i) { return "K" + std::to_string(i); };
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(work.cached(key(i)), nullptr) << i;
        EXPECT_EQ(work.num(key(i)), i);
        ASSERT_NE(work.cached(key(i)), nullptr) << i;
        EXPECT_EQ(*work.cached(key(i)), i);
    }
    for (int i = 0; i < 14; ++i) s->values.set(key(i), std::to_string(100 + i));
    for (int i = 0; i < 14; ++i) EXPECT_EQ(work.num_present(key(i)), i) << i;  // until invalidation
    work.invalidate();
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(work.cached(key(i)), nullptr) << i;
        EXPECT_EQ(work.num_present(key(i)), 100 + i) << i;
    }
    // removing the third key moves every later key one place up
    ASSERT_TRUE(s->values.erase(key(2)));
    work.invalidate();
    EXPECT_EQ(work.num_present(key(2), -1.0), -1.0);
    EXPECT_EQ(work.cached(key(2)), nullptr);
    for (int i = 13; i >= 0; --i) {
        if (i == 2) continue;
        EXPECT_EQ(work.num(key(i)), 100 + i) << i;
    }
    EXPECT_TRUE(work.errors.empty());
}

TEST(ModelRecord, SerialIdsAreUniqueAndNeverReused) {
    std::set<std::uint64_t> ids;
    for (int k = 0; k < 3; ++k) {
        Tree t({}, {}, {});
        ids.insert(t.bar->id());
        ids.insert(t.cut->id());
        ids.insert(t.work->id());
    }
    EXPECT_EQ(ids.size(), 9u);
}

TEST(ModelRecord, AHandleNamesItsRecordWhileItExists) {
    auto tree = std::make_unique<Tree>(ValueMap{}, ValueMap{}, ValueMap{});
    const auto work = tree->work->handle();
    const auto cut = tree->cut->handle();
    EXPECT_EQ(*work, tree->work);
    EXPECT_EQ(*cut, tree->cut);
    EXPECT_EQ(tree->work->handle(), work);  // one handle per record
    // a work deleted from its cut: its handle names nothing, the cut's still names the cut
    tree->cut->works.clear();
    EXPECT_EQ(*work, nullptr);
    EXPECT_EQ(*cut, tree->cut);
    // the whole tree gone (a reload)
    tree.reset();
    EXPECT_EQ(*cut, nullptr);
}

TEST(ModelRecord, DisabledRules) {
    struct Case {
        ValueMap work;
        bool disabled;
    } cases[] = {
        {{}, false},
        {{{"WCondition", "0"}}, true},
        {{{"WCondition", ""}}, false},
        {{{"WCondition", "x>1"}}, false},
        {{{"WCondition", "x-100"}}, false},  // needs variables: f without them gives 1
        {{{"WDisable", "1"}}, true},
        {{{"WDisable", "0"}, {"WCondition", "2"}}, false},
    };
    for (auto& c : cases) {
        Tree t({{"BLength", "100"}}, {{"CLength", "100"}}, c.work);
        EXPECT_EQ(t.work->disabled(), c.disabled);
    }
    Tree t({{"BDisable", "1"}}, {{"CGlobalDisable", "1"}}, {});
    EXPECT_TRUE(t.bar->disabled());
    EXPECT_TRUE(t.cut->disabled());
    Tree u({{"BDisable", "0"}}, {{"CDisable", "0"}, {"CGlobalDisable", ""}}, {});
    EXPECT_FALSE(u.bar->disabled());
    EXPECT_FALSE(u.cut->disabled());
}

TEST(ModelRecord, VariableMaps) {
    Tree t({{"BLength", "6000"}, {"BWidth", "60"}, {"BHeight", "40"}, {"BOffsetY", "1"}, {"BCount", "2"}},
           {{"CLength", "Bar.BLength/4"}, {"CAngleLV", "45"}, {"COffsetX", "Cut.CLength"}},
           {{"WSide", "2"}, {"WX1", "x/2"}, {"WY1", "y/2"}, {"WDepth", "z"}});
    const Env bar = t.bar->env();
    EXPECT_EQ(bar.size(), 6u);
    EXPECT_EQ(*bar.find("Bar.BOffsetZ"), 0.0);
    EXPECT_EQ(*bar.find("Bar.BCount"), 2.0);
    EXPECT_EQ(t.cut->length(), 1500.0);
    const Env cut = t.cut->env();
    EXPECT_EQ(cut.size(), 12u);
    EXPECT_EQ(*cut.find("Cut.CAngleLV"), 45.0);
    EXPECT_EQ(*cut.find("Cut.COffsetX"), 0.0);  // cut values see only the bar's variables
    // face 2 of a bar 60 wide and 40 high: y is the height, z the width
    EXPECT_EQ(t.work->num("WX1"), 750.0);
    EXPECT_EQ(t.work->num("WY1"), 20.0);
    EXPECT_EQ(t.work->num("WDepth"), 60.0);
    EXPECT_TRUE(t.work->errors.empty());

    struct FaceCase {
        const char* wside;
        double y, z;
    } faces[] = {{"1", 60, 40}, {"2", 40, 60}, {"3", 40, 60}, {"3.9", 40, 60}, {"6", 60, 40},
                 {"7", 60, 40}, {"", 60, 40},  {"1+1", 60, 40}};
    for (const auto& c : faces) {
        Tree w({{"BWidth", "60"}, {"BHeight", "40"}}, {}, {{"WSide", c.wside}});
        const Env e = w.work->env();
        EXPECT_EQ(*e.find("y"), c.y) << c.wside;
        EXPECT_EQ(*e.find("z"), c.z) << c.wside;
    }
}

TEST(ModelRecord, VariableMapsFollowInvalidationOfEachLevel) {
    Tree t({{"BLength", "6000"}, {"BWidth", "60"}}, {{"CLength", "Bar.BLength/2"}}, {{"WX1", "x"}, {"WY1", "y"}});
    EXPECT_EQ(*t.cut->env().find("Bar.BLength"), 6000.0);
    EXPECT_EQ(t.work->num("WX1"), 3000.0);
    t.bar->sec->values.set("BLength", "4000");
    t.bar->sec->values.set("BWidth", "80");
    EXPECT_EQ(*t.cut->env().find("Bar.BLength"), 6000.0);  // numbers stay until invalidation
    t.bar->invalidate();
    const Env e = t.cut->env();
    EXPECT_EQ(*e.find("Bar.BLength"), 4000.0);
    EXPECT_EQ(*e.find("Cut.CLength"), 3000.0);  // the cut's own number is still cached
    EXPECT_EQ(t.work->num("WY1"), 80.0);
    t.cut->invalidate();
    t.work->invalidate();
    EXPECT_EQ(t.work->num("WX1"), 2000.0);
}

TEST(ModelRecord, CutKeyEvaluatedFirstWithoutVariablesKeepsItsDefault) {
    Tree t({{"BLength", "6000"}}, {{"CLength", "Bar.BLength"}}, {});
    EXPECT_EQ(t.cut->f("CLength"), 0.0);
    EXPECT_EQ(t.cut->length(), 0.0);
    t.cut->invalidate();
    EXPECT_EQ(t.cut->length(), 6000.0);
}

TEST(ModelRecord, NumRecordsFailuresOnce) {
    Tree t({}, {}, {{"WDepth", "x/0"}, {"WType", " D "}, {"WSide", "side"}});
    EXPECT_EQ(t.work->num("WDepth"), 0.0);
    EXPECT_EQ(t.work->num("WDepth"), 0.0);
    ASSERT_EQ(t.work->errors.size(), 1u);
    EXPECT_EQ(kelvio::marks::plain(t.work->errors[0]), "WDepth = 'x/0': 'x/0' hesaplanamadı: Sıfıra bölme");
    EXPECT_EQ(t.work->wtype(), "D");
    EXPECT_EQ(t.work->side(), 1);
    EXPECT_EQ(t.work->errors.size(), 2u);
    t.work->invalidate();
    EXPECT_TRUE(t.work->errors.empty());
}

// A conversion inside a window's scope: the window read a value without a
// finite number as its default; the run reads it anew and meets the failure,
// and the window's way is back once the run is over.
TEST(MathFailureScope, AConversionReadsAWindowsDefaultsAnewAndGivesTheWayBack) {
    JbxJob job = jbx_from_sections(parse(":JOB\n:BAR\nBLength = 6000\n:CUT\nCLength = 900\n:WORK\nWX1 = 1e400\n"));
    WorkRec& work = *job.bars[0]->cuts[0]->works[0];
    const MathFailureScope window(MathFailures::AsExpressionError);
    EXPECT_EQ(work.num("WX1"), 0.0);
    {
        const auto run = MathFailureScope::for_conversion(job);
        EXPECT_EQ(MathFailureScope::current(), MathFailures::PassOn);
        EXPECT_THROW(work.num("WX1"), MathError);
    }
    EXPECT_EQ(MathFailureScope::current(), MathFailures::AsExpressionError);
}

TEST(ModelDepth, TableAndSteps) {
    struct Case {
        const char* name;
        ValueMap bar;
        ValueMap work;
        std::vector<DepthRow> table;
        std::vector<DepthRow> steps;
    } cases[] = {
        {"no table", {}, {{"WDepth", "12"}}, {}, {{12, 1, 1, 0, 0, 0}}},
        {"gap at row 0", {}, {{"WDepth", "8"}, {"WDT1D", "5"}}, {}, {{8, 1, 1, 0, 0, 0}}},
        {"full row",
         {},
         {{"WDT0D", "3"}, {"WDT0M", "0"}, {"WDT0F", "2.9"}, {"WDT0S", "1.5"}, {"WDT0B", "1"}, {"WDT0W", "250"}},
         {{3, 0, 2, 1.5, 1, 250}},
         {{3, 0, 2, 1.5, 1, 250}}},
        {"push through face 1",
         {{"BHeight", "50"}, {"BWidth", "70"}},
         {{"WPushThrough", "1"}, {"WSide", "1"}, {"WDT0D", "5"}, {"WDT0M", "1"}, {"WDT1D", "20"}, {"WDT1M", "0"}},
         {{5, 1, 1, 0, 0, 0}, {20, 0, 1, 0, 0, 0}},
         {{50, 1, 1, 0, 0, 0}, {20, 0, 1, 0, 0, 0}}},
        {"push through only void rows",
         {{"BHeight", "50"}, {"BWidth", "70"}},
         {{"WPushThrough", "1"}, {"WDT0D", "5"}, {"WDT0M", "0"}, {"WDT1D", "20"}, {"WDT1M", "0"}},
         {{5, 0, 1, 0, 0, 0}, {20, 0, 1, 0, 0, 0}},
         {{5, 0, 1, 0, 0, 0}, {50, 1, 1, 0, 0, 0}}},
        {"push through face 2 without table",
         {{"BHeight", "50"}, {"BWidth", "70"}},
         {{"WPushThrough", "1"}, {"WSide", "2"}, {"WDepth", "5"}},
         {},
         {{70, 1, 1, 0, 0, 0}}},
        {"push through face 7 takes the larger size",
         {{"BHeight", "50"}, {"BWidth", "40"}},
         {{"WPushThrough", "1"}, {"WSide", "7"}, {"WDepth", "5"}},
         {},
         {{50, 1, 1, 0, 0, 0}}},
        {"keys in any order; padded rows and other letters are not the table's",
         {},
         {{"WDT1D", "7"}, {"WDT1X", "9"}, {"WDT01M", "0"}, {"WDT0M", "0"}, {"WDT0D", "3"}, {"WDT2", "1"}},
         {{3, 0, 1, 0, 0, 0}, {7, 1, 1, 0, 0, 0}},
         {{3, 0, 1, 0, 0, 0}, {7, 1, 1, 0, 0, 0}}},
        {"missing M counts as material",
         {{"BHeight", "50"}},
         {{"WPushThrough", "1"}, {"WDT0D", "5"}, {"WDT1D", "9"}, {"WDT1M", "0"}},
         {{5, 1, 1, 0, 0, 0}, {9, 0, 1, 0, 0, 0}},
         {{50, 1, 1, 0, 0, 0}, {9, 0, 1, 0, 0, 0}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree t(c.bar, {}, c.work);
        EXPECT_EQ(t.work->depth_table(), c.table);
        EXPECT_EQ(t.work->depth_steps(), c.steps);
        // the stored table is unchanged
        EXPECT_EQ(t.work->depth_table(), c.table);
    }
    // Row numbers of more than one digit, and tables longer than usual, their
    // keys met from the last row or from the first.
    struct Deep {
        int rows;
        bool last_first;
    } deep_cases[] = {{12, true}, {20, true}, {20, false}, {40, false}};
    for (const Deep& d : deep_cases) {
        SCOPED_TRACE(std::to_string(d.rows) + (d.last_first ? " rows, last first" : " rows, first first"));
        ValueMap keys;
        std::vector<DepthRow> want;
        for (int k = 0; k < d.rows; ++k) {
            const int i = d.last_first ? d.rows - 1 - k : k;
            keys.set("WDT" + std::to_string(i) + "D", std::to_string(i + 1));
            keys.set("WDT" + std::to_string(i) + "M", i % 2 == 0 ? "1" : "0");
        }
        for (int i = 0; i < d.rows; ++i)
            want.push_back({static_cast<double>(i + 1), i % 2 == 0 ? 1 : 0, 1, 0, 0, 0});
        Tree deep({}, {}, keys);
        EXPECT_EQ(deep.work->depth_table(), want);
        // the steps written into a list that held others replace them
        std::vector<DepthRow> into(3, DepthRow{99, 0, 0, 0, 0, 0});
        deep.work->depth_steps(into);
        EXPECT_EQ(into, want);
    }
}

TEST(ModelRecord, DetachedWorkHasNoParentVariables) {
    WorkRec w(sec("WORK", {{"WX1", "x+1"}, {"WPushThrough", "1"}, {"WDepth", "4"}}), nullptr);
    EXPECT_EQ(w.num("WX1"), 1.0);
    EXPECT_EQ(w.depth_steps(), (std::vector<DepthRow>{{0, 1, 1, 0, 0, 0}}));
}

// A missing angle key is a square end for every reader, whichever reads it
// first: the work's variables (built by an expression), the views' angles or
// a single key.
TEST(ModelRecord, CutAnglesHaveOneDefault) {
    struct Case {
        ValueMap cut;
        std::array<double, 4> angles;  // LH, RH, LV, RV
        const char* fault;
    } cases[] = {
        {{{"CAngleLV", "45"}, {"CAngleRV", "45"}}, {90, 90, 45, 45}, ""},
        {{}, {90, 90, 90, 90}, ""},
        {{{"CAngleLH", ""}, {"CAngleRH", " "}, {"CAngleLV", "Bar.BWidth"}}, {90, 90, 60, 90}, ""},
        {{{"CAngleRV", "abc"}}, {90, 90, 90, 90}, "CAngleRV = 'abc': "},
        {{{"CAngleLH", "80"}, {"CAngleRV", "sqrt(-1)"}}, {80, 90, 90, 90}, "CAngleRV = 'sqrt(-1)': "},
    };
    for (const auto& c : cases) {
        for (int first = 0; first < 3; ++first) {
            Tree t({{"BWidth", "60"}, {"BHeight", "40"}}, c.cut, {{"WY1", "y-(0+(10))"}});
            if (first == 0) {
                EXPECT_EQ(t.work->num("WY1"), 50.0);
            } else if (first == 1) {
                EXPECT_EQ(t.cut->angle("CAngleLH"), c.angles[0]);
            }
            const Env e = t.cut->env();
            EXPECT_EQ(t.cut->angles(), c.angles) << first;
            EXPECT_EQ(*e.find("Cut.CAngleLH"), c.angles[0]);
            EXPECT_EQ(*e.find("Cut.CAngleRV"), c.angles[3]);
            EXPECT_EQ(kelvio::marks::plain(t.cut->angle_fault()).rfind(c.fault, 0), 0u) << kelvio::marks::plain(t.cut->angle_fault());
            EXPECT_EQ(kelvio::marks::plain(t.cut->angle_fault()).empty(), *c.fault == '\0');
        }
    }
}
