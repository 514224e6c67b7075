// The main window started on a job with a cut, in every language, at the
// default and at the smallest size: a fresh program per language opens it
// and answers. A start whose layout never settles is killed by the bound of
// its run and fails here (the bound detects a hang, it measures nothing).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/main/main.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"
#include "support/process.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::MainWindowDriver;
namespace fs = std::filesystem;

namespace {

// Set for the child run: the language it starts in, and the job it opens.
constexpr const char* LANGUAGE_VAR = "KELVIO_START_LANGUAGE";
constexpr const char* JOB_VAR = "KELVIO_START_JOB";

struct Size {
    int width, height;
};
// The window's default size and the smallest it allows in height and width.
constexpr Size SIZES[] = {{1500, 900}, {1100, 700}};

// One bar with one cut and its operation; the cut is selected when it opens.
constexpr const char* JOB =
    ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = Start\n:BAR\nBIdentno = P60\nBWidth = 60\nBHeight = 60\n"
    "BLength = 6000\nBCount = 1\n:CUT\nCPartNo = 1\nCDescription = Kanat\nCLength = 1200\nCCount = 2\n"
    "CAngleLV = 45\nCAngleRV = 45\n:WORK\nWType = D\nWSide = 1\nWX1 = 100\nWY1 = 30\nWW1 = 8\nWDepth = 3\n";

class MainStart : public kelvio::testing::MainWindowTest {};

}  // namespace

// The child: opens the job as the program does at start-up, once at each
// size, and reports each start once its window has settled.
TEST_F(MainStart, DISABLED_OpensTheJobInTheLanguageOfItsSettings) {
    const char* lang = std::getenv(LANGUAGE_VAR);
    const char* job = std::getenv(JOB_VAR);
    ASSERT_TRUE(lang != nullptr && job != nullptr) << "run by OpensAJobInEveryLanguageAtBothSizes";
    for (const Size& size : SIZES) {
        KELVIO_NEED_TK(ip);
        write_file_durable(CFG_FILE, json::dump(json::Json{{"language", lang}}, 2));
        MainWindowDriver w(ip, job, prompter);
        ASSERT_EQ(i18n::language(), lang);
        // Before the first event: the window is first laid out at this size.
        ip.call({"wm", "geometry", ".", std::to_string(size.width) + "x" + std::to_string(size.height)});
        kelvio::testing::wait_mapped(ip, ".");
        ASSERT_TRUE(kelvio::testing::pump_until(ip, [&] { return w.laid_out(); }, 60000));
        kelvio::testing::settle(ip);
        ASSERT_NE(w.sel().cut(), nullptr);
        EXPECT_EQ(ip.call({"winfo", "width", "."}), std::to_string(size.width));
        EXPECT_EQ(ip.call({"winfo", "height", "."}), std::to_string(size.height));
        std::printf("opened %s at %dx%d\n", lang, size.width, size.height);
        std::fflush(stdout);
        i18n::set_language("Türkçe");
    }
}

TEST_F(MainStart, OpensAJobInEveryLanguageAtBothSizes) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (run under xvfb-run)";
    const fs::path job = dir / "start.jbx";
    write_file_durable(job, JOB);
    const std::string self = utf8_of(fs::read_symlink("/proc/self/exe"));
    for (const auto& lang : i18n::LANGUAGES) {
        // A generous bound: a start takes seconds, also on a busy machine.
        const auto r = kelvio::testing_process::run_program(
            "/usr/bin/timeout",
            {"120", self, "--gtest_also_run_disabled_tests",
             "--gtest_filter=MainStart.DISABLED_OpensTheJobInTheLanguageOfItsSettings"},
            {{LANGUAGE_VAR, std::string(lang)}, {JOB_VAR, utf8_of(job)}}, dir);
        std::string expected;
        for (const Size& size : SIZES)
            expected += "opened " + std::string(lang) + " at " + std::to_string(size.width) + "x" +
                        std::to_string(size.height) + "\n";
        EXPECT_EQ(r.code, 0) << lang << (r.code == 124 ? ": never answered" : "") << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(expected), std::string::npos) << lang << "\n" << r.out;
    }
}
