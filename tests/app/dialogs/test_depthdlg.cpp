// The depth table dialog's presenter on a fake clock and scripted boxes.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/dialogs/depthdlg.hpp"
#include "app/shell/theme.hpp"
#include "support/engine.hpp"
#include "tk/fakes.hpp"

namespace kelvio::app {
namespace {

using Rows = DepthTableEditor::Rows;
using tk::ItemKind;

JbxJob job_with(const std::string& work_keys) {
    return engine_test::job_from_text(
        ":JOB\nJIdentNo = P\n:BAR\nBWidth = 50\nBHeight = 40\nBLength = 6000\n:CUT\nCLength = 1000\n"
        ":WORK\nWType = C\nWSide = 1\nWX1 = 100\nWY1 = 20\nWW1 = 10\n" +
        work_keys);
}

WorkRec& the_work(JbxJob& job) { return *job.bars.at(0)->cuts.at(0)->works.at(0); }

// A presenter over a job with the given work keys, recording previews.
struct Fixture {
    JbxJob job;
    tk::FakeScheduler clock;
    tk::FakePrompter boxes;
    std::vector<std::optional<Rows>> previews;
    int rows_changed = 0;
    int scrolled = 0;
    DepthTableEditor ed;

    explicit Fixture(const std::string& keys, std::vector<WallInterval> walls = {})
        : job(job_with(keys)),
          ed(the_work(job), std::move(walls), [this](const std::optional<Rows>& r) { previews.push_back(r); },
             boxes, clock,
             DepthTableEditor::Hooks{[] { return 540.0; }, {}, [this] { ++rows_changed; }, [this] { ++scrolled; },
                                     {}, {}, {}}) {}

    std::vector<std::string> depths() const {
        std::vector<std::string> out;
        for (const auto& r : ed.rows()) out.push_back(r.D);
        return out;
    }
    std::uint64_t key(std::size_t i) const { return ed.rows().at(i).key; }
};

DepthRow row(double d, int m, int b = 0, double w = 0, std::int64_t f = 1, double s = 0) {
    DepthRow r;
    r.D = d;
    r.M = m;
    r.B = b;
    r.W = w;
    r.F = f;
    r.S = s;
    return r;
}

TEST(DepthDialog, StartRowsAndNumberTexts) {
    // The stored table, F and S carried through unchanged.
    Fixture t("WDT0D = 2,5\nWDT0M = 0\nWDT0F = 3\nWDT0S = 1.5\nWDT1D = 12.5\nWDT1B = 1\nWDT1W = 250\n");
    ASSERT_EQ(t.ed.rows().size(), 2u);
    EXPECT_EQ(t.depths(), (std::vector<std::string>{"2.5", "12.5"}));
    EXPECT_FALSE(t.ed.rows()[0].M);
    EXPECT_TRUE(t.ed.rows()[1].B);
    EXPECT_EQ(t.ed.rows()[1].W, "250");
    auto v = t.ed.values();
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, (Rows{row(2.5, 0, 0, 0, 3, 1.5), row(12.5, 1, 1, 250)}));

    // Without a table: one material row of WDepth in the work's variables.
    Fixture one("WDepth = y / 5\n");
    ASSERT_EQ(one.ed.rows().size(), 1u);
    EXPECT_EQ(one.depths(), (std::vector<std::string>{"10"}));
    EXPECT_TRUE(one.ed.rows()[0].M);

    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {{"12,5", 12.5}, {" 7 ", 7.0}, {"1e2", 100.0}, {"", std::nullopt}, {"  ", std::nullopt},
                 {"abc", std::nullopt}, {"inf", std::nullopt}, {"1,2,3", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(depthdlg::read_number(c.text), c.value) << c.text;
    EXPECT_EQ(depthdlg::number_text(1234567.0), "1.23457e+06");
}

TEST(DepthDialog, AddingRows) {
    Fixture t("WDT0D = 5\n");
    t.ed.set_depth(t.key(0), "12,5");
    ASSERT_TRUE(t.ed.add_row());
    EXPECT_EQ(t.depths(), (std::vector<std::string>{"12,5", "17.5"}));
    const DepthEditRow& added = t.ed.rows().back();
    EXPECT_TRUE(added.M);
    EXPECT_FALSE(added.B);
    EXPECT_EQ(added.W, "0");
    EXPECT_EQ(t.rows_changed, 1);
    EXPECT_EQ(t.scrolled, 0);
    t.clock.run_idle();
    EXPECT_EQ(t.scrolled, 1);  // added rows scroll the list at the next idle moment

    t.ed.set_depth(t.key(1), "");
    ASSERT_TRUE(t.ed.add_row());  // an empty last depth counts as 0
    EXPECT_EQ(t.depths().back(), "5");
    t.ed.set_depth(t.key(2), "x");
    EXPECT_FALSE(t.ed.add_row());
    EXPECT_EQ(t.ed.rows().size(), 3u);

    // Deleting keeps the order of the others; a table without rows starts at 10.
    t.ed.delete_row(t.key(1));
    EXPECT_EQ(t.depths(), (std::vector<std::string>{"12,5", "x"}));
    t.ed.delete_row(t.key(0));
    t.ed.delete_row(t.key(0));
    ASSERT_TRUE(t.ed.add_row());
    EXPECT_EQ(t.depths(), (std::vector<std::string>{"10"}));
}

TEST(DepthDialog, ConfirmRulesAndAnswers) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> dw;  // depth and wait texts
        std::vector<bool> material;
        std::vector<bool> retract;
        const char* error;  // nullptr: accepted
        std::optional<Rows> result;
        std::optional<double> single;
    } cases[] = {
        {"equal depths", {{"5", "0"}, {"5", "0"}}, {true, true}, {false, false}, depthdlg::NOT_RISING, {}, {}},
        {"falling depths", {{"5", "0"}, {"4", "0"}}, {true, true}, {false, false}, depthdlg::NOT_RISING, {}, {}},
        {"only void rows", {{"5", "0"}, {"9", "0"}}, {false, false}, {false, false}, depthdlg::NO_MATERIAL, {}, {}},
        {"no rows", {}, {}, {}, depthdlg::NO_MATERIAL, {}, {}},
        {"empty depth", {{"", "0"}}, {true}, {false}, depthdlg::NOT_NUMBERS, {}, {}},
        {"bad wait", {{"5", "x"}}, {true}, {false}, depthdlg::NOT_NUMBERS, {}, {}},
        {"single plain row", {{"8", ""}}, {true}, {false}, nullptr, Rows{}, 8.0},
        {"single row with retract", {{"8", "0"}}, {true}, {true}, nullptr, Rows{row(8, 1, 1)}, {}},
        {"single row with wait", {{"8", "100"}}, {true}, {false}, nullptr, Rows{row(8, 1, 0, 100)}, {}},
        {"steps", {{"2", "0"}, {"10,5", ""}}, {true, false}, {false, true}, nullptr,
         Rows{row(2, 1), row(10.5, 0, 1)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture t("WDepth = 3\n");
        t.ed.delete_row(t.key(0));
        for (std::size_t i = 0; i < c.dw.size(); ++i) {
            ASSERT_TRUE(t.ed.add_row());
            t.ed.set_depth(t.key(i), c.dw[i].first);
            t.ed.set_wait(t.key(i), c.dw[i].second);
            t.ed.set_material(t.key(i), c.material[i]);
            t.ed.set_retract(t.key(i), c.retract[i]);
        }
        const bool ok = t.ed.confirm();
        if (c.error != nullptr) {
            EXPECT_FALSE(ok);
            auto errors = t.boxes.of_kind("error");
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].title, "Hata");
            EXPECT_EQ(errors[0].text, c.error);
            EXPECT_FALSE(t.ed.result);
        } else {
            EXPECT_TRUE(ok);
            EXPECT_TRUE(t.boxes.calls.empty());
            EXPECT_EQ(t.ed.result, c.result);
            EXPECT_EQ(t.ed.single_depth, c.single);
        }
    }

    Fixture r("WDepth = 3\n");
    r.ed.remove_table();
    EXPECT_EQ(r.ed.result, Rows{});
    EXPECT_FALSE(r.ed.single_depth);
}

TEST(DepthDialog, AutomaticFillFromWalls) {
    const std::vector<WallInterval> walls{{0, 2}, {10, 12}, {20, 22}};
    struct Case {
        const char* depths;
        bool yes;
        Rows expected;
    } cases[] = {
        {"WDT0D = 5\nWDT1D = 12\n", false, {row(2, 1), row(10, 0), row(12, 1)}},
        {"WDT0D = 5\nWDT1D = 12\n", true, {row(2, 1), row(10, 0), row(12, 1), row(20, 0), row(22, 1)}},
        {"WDT0D = 5\nWDT1D = x\n", false, {row(2, 1), row(10, 0), row(12, 1), row(20, 0), row(22, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.depths) + (c.yes ? "yes" : "no"));
        Fixture t(c.depths, walls);
        if (std::string(c.depths).find('x') != std::string::npos) t.ed.set_depth(t.key(1), "x");
        EXPECT_TRUE(t.ed.auto_enabled());
        t.boxes.answers.emplace_back(std::in_place_index<0>, c.yes);
        t.ed.auto_fill();
        auto asked = t.boxes.of_kind("yes_no");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, "DXF'ten otomatik");
        EXPECT_EQ(asked[0].text,
                  "Tüm duvarlar boyunca (profilin içinden geçerek) mi?\n\nEvet: bütün duvarlar\nHayır: mevcut en "
                  "büyük derinliğe kadar");
        EXPECT_EQ(t.ed.values(), c.expected);
        EXPECT_EQ(t.rows_changed, 1);
        t.clock.run_idle();
        EXPECT_EQ(t.scrolled, 0);  // automatic rows do not scroll the list
    }
    Fixture t("WDepth = 3\n", walls);
    EXPECT_EQ(t.ed.walls_text(), "DXF'te bu konumdaki duvarlar (yüzeyden): 0–2, 10–12, 20–22");
    Fixture none("WDepth = 3\n");
    EXPECT_FALSE(none.ed.auto_enabled());
    EXPECT_EQ(none.ed.walls_text(), "");
}

TEST(DepthDialog, PreviewAfterTheLastValidEditAndOnceEmptyAtClose) {
    Fixture t("WDT0D = 4\nWDT1D = 9\nWDT1M = 0\n");
    // The start table is previewed 120 ms after opening.
    t.clock.advance(119);
    EXPECT_TRUE(t.previews.empty());
    t.clock.advance(1);
    ASSERT_EQ(t.previews.size(), 1u);
    EXPECT_EQ(t.previews[0], (Rows{row(4, 1), row(9, 0)}));

    // Edits renew at the next idle moment; the timer restarts with each.
    t.ed.set_depth(t.key(1), "11");
    t.clock.run_idle();
    t.clock.advance(100);
    t.ed.set_material(t.key(1), true);  // renews at once
    t.clock.advance(100);
    EXPECT_EQ(t.previews.size(), 1u);
    t.clock.advance(20);
    ASSERT_EQ(t.previews.size(), 2u);
    EXPECT_EQ(t.previews[1], (Rows{row(4, 1), row(11, 1)}));

    // An invalid text blanks the drawing and sends nothing new, but a pending
    // preview still delivers the earlier rows.
    t.ed.set_wait(t.key(0), "50");
    t.clock.run_idle();
    t.ed.set_depth(t.key(0), "4mm");
    t.clock.run_idle();
    EXPECT_TRUE(t.ed.drawing().empty());
    t.clock.advance(500);
    ASSERT_EQ(t.previews.size(), 3u);
    EXPECT_EQ(t.previews[2], (Rows{row(4, 1, 0, 50), row(11, 1)}));

    // Closing right after an edit: one empty call, nothing late.
    t.ed.set_depth(t.key(0), "3");
    t.clock.run_idle();
    t.clock.advance(50);
    t.ed.closed();
    t.ed.closed();
    t.clock.advance(1000);
    ASSERT_EQ(t.previews.size(), 4u);
    EXPECT_FALSE(t.previews[3]);
    t.ed.set_depth(t.key(0), "5");
    t.clock.run_idle();
    t.clock.advance(1000);
    EXPECT_EQ(t.previews.size(), 4u);

    // A failing preview callback at close is ignored.
    JbxJob job = job_with("WDepth = 3\n");
    tk::FakeScheduler clock;
    tk::FakePrompter boxes;
    DepthTableEditor ed(the_work(job), {}, [](const std::optional<Rows>&) { throw std::runtime_error("x"); }, boxes,
                        clock);
    EXPECT_NO_THROW(ed.closed());
}

TEST(DepthDialog, BandDrawing) {
    // Canvas 540 px; the deepest wall end (30) sets the scale: x(d) = 20 + d * 500 / 30, y0 = 26.
    Fixture t("WDT0D = 2\nWDT1D = 10\nWDT1M = 0\nWDT2D = 11\nWDT3D = 20\n", {{0, 2}, {10, 12}, {24, 30}});
    const tk::DrawList& dl = t.ed.drawing();
    auto rects = dl.of_kind(ItemKind::Rectangle);
    // three walls, four steps
    ASSERT_EQ(rects.size(), 3u + 4u);
    const double s = 500.0 / 30.0;
    auto x = [&](double d) { return 20 + d * s; };
    EXPECT_NEAR(rects[0]->coords[0], x(0), 1e-9);
    EXPECT_NEAR(rects[0]->coords[2], x(2), 1e-9);
    EXPECT_EQ(rects[0]->option("-fill"), theme::depth::WALL);
    EXPECT_EQ(rects[0]->option("-outline"), theme::depth::WALL_OUTLINE);
    EXPECT_NEAR(rects[2]->coords[2], x(30), 1e-9);
    // steps from the previous depth to this one
    EXPECT_NEAR(rects[3]->coords[0], x(0), 1e-9);
    EXPECT_NEAR(rects[3]->coords[1], 38, 1e-9);
    EXPECT_NEAR(rects[3]->coords[3], 54, 1e-9);
    EXPECT_EQ(rects[3]->option("-fill"), theme::depth::BAND_MATERIAL);
    EXPECT_FALSE(rects[3]->option("-stipple"));
    EXPECT_NEAR(rects[4]->coords[0], x(2), 1e-9);
    EXPECT_NEAR(rects[4]->coords[2], x(10), 1e-9);
    EXPECT_EQ(rects[4]->option("-fill"), theme::depth::BAND_AIR);
    EXPECT_EQ(rects[4]->option("-stipple"), "gray50");
    auto ticks = dl.of_kind(ItemKind::Line);
    ASSERT_EQ(ticks.size(), 4u);
    EXPECT_NEAR(ticks[1]->coords[0], x(10), 1e-9);
    EXPECT_NEAR(ticks[1]->coords[1], 20, 1e-9);
    EXPECT_NEAR(ticks[1]->coords[3], 72, 1e-9);
    // labels: 11 lies 16.7 px right of 10 and takes the other level
    auto labels = dl.of_kind(ItemKind::Text);
    ASSERT_EQ(labels.size(), 5u);
    std::vector<double> ys;
    for (std::size_t i = 0; i < 4; ++i) ys.push_back(labels[i]->coords[1]);
    EXPECT_EQ(ys, (std::vector<double>{82, 82, 96, 82}));
    EXPECT_EQ(labels[2]->option("-text"), "11");
    EXPECT_EQ(labels[4]->option("-text"), depthdlg::LEGEND);
    EXPECT_EQ(labels[4]->option("-anchor"), "w");

    // A label closer than 34 px to every label of a level goes a level
    // further down: three close depths take three levels, never the first
    // and the third on one.
    Fixture n("WDT0D = 1\nWDT1D = 1.5\nWDT2D = 2\nWDT3D = 100\n");
    n.ed.renew();
    auto l2 = n.ed.drawing().of_kind(ItemKind::Text);
    ASSERT_EQ(l2.size(), 5u);
    EXPECT_EQ(l2[0]->coords[1], 82);
    EXPECT_EQ(l2[1]->coords[1], 96);
    EXPECT_EQ(l2[2]->coords[1], 110);
    EXPECT_EQ(l2[3]->coords[1], 82);
    // Four close ones and a fifth 34 px past the first: back on the first level.
    Fixture f("WDT0D = 1\nWDT1D = 1.5\nWDT2D = 2\nWDT3D = 2.5\nWDT4D = 7.8\nWDT5D = 100\n");
    f.ed.renew();
    auto l3 = f.ed.drawing().of_kind(ItemKind::Text);
    ASSERT_EQ(l3.size(), 7u);
    std::vector<double> ys3;
    for (std::size_t i = 0; i < 6; ++i) ys3.push_back(l3[i]->coords[1]);
    EXPECT_EQ(ys3, (std::vector<double>{82, 96, 110, 124, 82, 82}));
}

TEST(DepthDialog, GeometryAndWheel) {
    EXPECT_EQ(depthdlg::geometry(depthdlg::Rect{100, 50, 1500, 900}, 1080), "560x600+1032+130");
    EXPECT_EQ(depthdlg::geometry(depthdlg::Rect{-300, -200, 400, 300}, 700), "560x560+0+0");
    EXPECT_EQ(depthdlg::geometry(std::nullopt, 768), "560x600");
    const std::pair<std::int64_t, int> wheel[] = {{120, -2}, {-120, 2}, {240, -4}, {119, 0}, {-359, 4}, {0, 0}};
    for (const auto& [delta, units] : wheel) EXPECT_EQ(depthdlg::wheel_units(delta), units) << delta;
}

// The legend's parts (three blanks apart) share a line while they fit the
// room and are never broken; here every character is 10 px wide.
TEST(DepthDialog, LegendLinesKeepItsPartsWhole) {
    const auto ten_each = [](const std::string& t) { return 10.0 * static_cast<double>(t.size()); };
    struct Case {
        double room;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {200, {"aaaa   bbbbbb   cc"}},    // all 18 characters fit
        {180, {"aaaa   bbbbbb   cc"}},    // exactly
        {170, {"aaaa   bbbbbb", "cc"}},   // the last part goes to a second line
        {120, {"aaaa", "bbbbbb   cc"}},   // the second and third share the second line
        {50, {"aaaa", "bbbbbb", "cc"}},   // a part wider than the room is not broken
    };
    for (const auto& c : cases)
        EXPECT_EQ(depthdlg::legend_lines("aaaa   bbbbbb   cc", c.room, ten_each), c.lines) << c.room;
}

}  // namespace
}  // namespace kelvio::app
