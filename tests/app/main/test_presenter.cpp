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
