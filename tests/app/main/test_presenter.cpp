// The main window's presenter without a display: what it holds from its
// construction on, and the cut the views show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/main/config.hpp"
#include "app/main/presenter.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/job/model.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;

namespace {

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvio-presenter-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        saved = CFG_FILE;
        CFG_FILE = dir / "settings.json";
    }
    void TearDown() override {
        CFG_FILE = saved;
        fs::remove_all(dir);
    }
    fs::path dir, saved;
};

}  // namespace

TEST_F(PresenterTest, ConstructionReadsTheSettingsFileAndStartsAnEmptyJob) {
    write_file_durable(CFG_FILE, R"({"out": "/tmp/nc-out", "language": "English", "own": 5})");
    MainPresenter p(dir / "home");
    EXPECT_EQ(cfg_text(p.cfg(), "out"), "/tmp/nc-out");
    EXPECT_EQ(cfg_text(p.cfg(), "language"), "English");
    EXPECT_EQ(cfg_text(p.cfg(), "own"), "5");        // a key of its own is kept
    EXPECT_EQ(cfg_text(p.cfg(), "order"), "auto");   // a missing one gets the loader's default
    EXPECT_FALSE(p.setup().has_value());             // the machine comes with the window's start
    EXPECT_TRUE(p.doc().path.empty());
    EXPECT_FALSE(p.doc().dirty);
    ASSERT_NE(p.doc().job.job, nullptr);
    EXPECT_TRUE(p.doc().job.bars.empty());
    EXPECT_TRUE(p.sel().empty());
    EXPECT_EQ(p.cut(), nullptr);
    EXPECT_EQ(p.profile_store().profile_file, dir / "home" / PROFILE_FILE_NAME);
    EXPECT_FALSE(p.sections());  // made by the window, which it reports to
    EXPECT_FALSE(p.nc());
}

TEST_F(PresenterTest, AnUnreadableSettingsFileGivesTheDefaults) {
    write_file_durable(CFG_FILE, "{ not json");
    MainPresenter p(dir);
    EXPECT_EQ(cfg_text(p.cfg(), "order"), "auto");
    EXPECT_EQ(cfg_text(p.cfg(), "language"), "Türkçe");
}

TEST_F(PresenterTest, ValuesFailAsExpressionsForThePresentersLife) {
    ASSERT_EQ(MathFailureScope::current(), MathFailures::PassOn);
    {
        MainPresenter p(dir);
        EXPECT_EQ(MathFailureScope::current(), MathFailures::AsExpressionError);
    }
    EXPECT_EQ(MathFailureScope::current(), MathFailures::PassOn);
}

TEST_F(PresenterTest, TheShownCutIsTheCutOfItsIdWhileItIsInTheJob) {
    MainPresenter p(dir);
    JbxJob& job = p.doc().job;
    job.bars.push_back(std::make_unique<BarRec>(std::make_shared<Section>("BAR")));
    BarRec& bar = *job.bars.back();
    for (int i = 0; i < 2; ++i) {
        bar.cuts.push_back(std::make_unique<CutRec>(std::make_shared<Section>("CUT"), &bar));
    }
    const struct {
        std::uint64_t id;
        const CutRec* shown;
    } cases[] = {
        {0, nullptr},
        {bar.cuts[1]->id(), bar.cuts[1].get()},
        {bar.cuts[0]->id(), bar.cuts[0].get()},
        {bar.id(), nullptr},  // a bar's id names no cut
    };
    for (const auto& c : cases) {
        p.cut_id() = c.id;
        EXPECT_EQ(p.cut(), c.shown) << c.id;
    }
    p.cut_id() = bar.cuts[1]->id();
    bar.cuts.pop_back();
    EXPECT_EQ(p.cut(), nullptr);  // gone with its record
}

namespace {

// A job of two bars: the first without cuts, the second with a cut longer
// than the bar (one length warning) that holds one work, and a second cut.
struct TwoBars {
    explicit TwoBars(JbxJob& job) {
        job.bars.push_back(std::make_unique<BarRec>(std::make_shared<Section>("BAR", ValueMap{{"BLength", "6000"}})));
        empty = job.bars.back().get();
        job.bars.push_back(std::make_unique<BarRec>(std::make_shared<Section>(
            "BAR", ValueMap{{"BIdentno", "P-2"}, {"BWidth", "60"}, {"BHeight", "40"}, {"BLength", "1000"}})));
        bar = job.bars.back().get();
        for (const char* length : {"1500", "300"})
            bar->cuts.push_back(std::make_unique<CutRec>(std::make_shared<Section>("CUT", ValueMap{{"CLength", length}}), bar));
        long_cut = bar->cuts[0].get();
        long_cut->works.push_back(std::make_unique<WorkRec>(
            std::make_shared<Section>("WORK", ValueMap{{"WType", "DRILL"}, {"WSide", "1"}}), long_cut));
        work = long_cut->works.front().get();
    }
    BarRec* empty;
    BarRec* bar;
    CutRec* long_cut;
    WorkRec* work;
};

}  // namespace

TEST_F(PresenterTest, TheSelectionChoosesTheShownCutAndThePanesLayout) {
    MainPresenter p(dir);
    JbxJob& job = p.doc().job;
    const TwoBars t(job);
    const struct {
        const char* what;
        PlanItem item;
        const CutRec* shown;
        const char* mode;
    } cases[] = {
        {"job record", PlanItem(job.job.get()), t.long_cut, "full"},
        {"nothing", PlanItem(), t.long_cut, "full"},
        {"bar without cuts", PlanItem(t.empty), nullptr, "profile"},
        {"bar", PlanItem(t.bar), t.long_cut, "profile"},
        {"second cut", PlanItem(t.bar->cuts[1].get()), t.bar->cuts[1].get(), "cut"},
        {"work", PlanItem(t.work), t.long_cut, "full"},
    };
    std::string mode;
    for (const auto& c : cases) {
        const bool changed = p.select(c.item);
        EXPECT_EQ(changed, mode != c.mode) << c.what;
        mode = c.mode;
        EXPECT_EQ(p.layout_mode(), c.mode) << c.what;
        EXPECT_EQ(p.cut(), c.shown) << c.what;
        EXPECT_EQ(p.sel(), c.item) << c.what;
    }
    // From one cut to another the layout stays.
    EXPECT_TRUE(p.select(PlanItem(t.long_cut)));
    EXPECT_FALSE(p.select(PlanItem(t.bar->cuts[1].get())));
}

TEST_F(PresenterTest, TheCurrentBarFollowsTheSelection) {
    MainPresenter p(dir);
    JbxJob& job = p.doc().job;
    const TwoBars t(job);
    const struct {
        PlanItem item;
        const BarRec* bar;
    } cases[] = {
        {PlanItem(job.job.get()), t.bar},  // the job's last bar
        {PlanItem(t.empty), t.empty},
        {PlanItem(t.long_cut), t.bar},
        {PlanItem(t.work), t.bar},
    };
    for (const auto& c : cases) {
        p.select(c.item);
        EXPECT_EQ(p.current_bar(), c.bar);
    }
}

TEST_F(PresenterTest, PreviewsAreOfTheShownCutOnly) {
    MainPresenter p(dir);
    const TwoBars t(p.doc().job);
    p.select(PlanItem(t.work));
    EXPECT_EQ(p.preview_of(*t.work), nullptr);  // nothing previewed yet
    EXPECT_EQ(p.edit_info(PlanItem(t.bar)), "");
    p.update_previews(p.cut());
    ASSERT_NE(p.preview_of(*t.work), nullptr);
    EXPECT_EQ(p.previews().size(), 1u);
    p.update_previews(nullptr);
    EXPECT_EQ(p.preview_of(*t.work), nullptr);
}

TEST_F(PresenterTest, ThePanesShowTheSelection) {
    MainPresenter p(dir);
    JbxJob& job = p.doc().job;
    const TwoBars t(job);
    const std::string too_long = "Parça 1 boyu 1500 mm, bar boyunu 1000 mm aşıyor; bu parça bu bara sığmaz.";
    const auto value = [](const std::vector<InfoRow>& rows, const std::string& key) {
        for (const InfoRow& row : rows)
            if (row.key == key) return row.value;
        return std::string("(none)");
    };

    // The job record: the job's counts; the warnings pane keeps its lines.
    p.select(PlanItem(job.job.get()));
    SelectionPanes panes = p.panes();
    EXPECT_EQ(value(panes.info, "Bar"), "2");
    EXPECT_EQ(value(panes.info, "Kesim"), "2");
    EXPECT_EQ(value(panes.info, "İşlem"), "1");
    EXPECT_FALSE(panes.warnings.has_value());

    // A bar and a cut of it: the bar's length warnings, aimed at the cut that is too long.
    for (const PlanItem& item : {PlanItem(t.bar), PlanItem(t.bar->cuts[1].get())}) {
        p.select(item);
        p.update_previews(p.cut());
        panes = p.panes();
        ASSERT_TRUE(panes.warnings.has_value());
        ASSERT_FALSE(panes.warnings->empty());
        EXPECT_EQ(panes.warnings->front().text, too_long);
        EXPECT_EQ(panes.warnings->front().target, PlanItem(t.long_cut));
    }
    p.select(PlanItem(t.bar));
    EXPECT_EQ(value(p.panes().info, "Profil"), "P-2");
    EXPECT_EQ(value(p.panes().info, "Kesim sayısı"), "2");

    // A work not previewed yet leaves the pane as it is; once previewed, its lines.
    p.select(PlanItem(t.work));
    p.update_previews(nullptr);
    EXPECT_FALSE(p.panes().warnings.has_value());
    p.update_previews(p.cut());
    EXPECT_TRUE(p.panes().warnings.has_value());
}

TEST_F(PresenterTest, TheStatusLineTellsTheDocumentsState) {
    MainPresenter p(dir);
    set_setting(p.cfg(), "out", "/tmp/nc");
    EXPECT_EQ(p.status().find("Yeni iş"), 0u);
    EXPECT_EQ(p.status().find("kaydedilmemiş"), std::string::npos);
    p.doc().dirty = true;
    p.last_save_message() = "Kaydedildi: 10:00:00";
    const std::string s = p.status();
    EXPECT_NE(s.find("kaydedilmemiş değişiklik"), std::string::npos);
    EXPECT_NE(s.find("Kaydedildi: 10:00:00"), std::string::npos);
    EXPECT_NE(s.find("/tmp/nc"), std::string::npos);
}
