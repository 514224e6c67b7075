// The real program with --setup-check: a development run and an installed copy laid out by `cmake --install`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "kelvio/base/fileio.hpp"
#include "support/process.hpp"

using namespace kelvio;
using kelvio::testing_process::run_program;
namespace fs = std::filesystem;

namespace {

// Every run of the program is bounded.
constexpr const char* TIMEOUT = "/usr/bin/timeout";
constexpr const char* LIMIT = "150";

std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

class SetupCheck : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display (run under xvfb-run)";
        dir = fs::temp_directory_path() / ("kelvio-setupcheck-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "user");
        env = {{"HOME", utf8_of(dir / "home")}, {"LOCALAPPDATA", utf8_of(dir / "user")},
               {"KELVIO_ADMIN_PASSWORD", "kurulum-testi-parolasi"}};
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    fs::path dir;
    std::map<std::string, std::string> env;
};

}  // namespace

TEST_F(SetupCheck, DevelopmentRunFailsAtTheToolFileAndLeavesTheUserFilesAlone) {
    const fs::path report = dir / "report.txt";
    const auto r = run_program(TIMEOUT, {LIMIT, KELVIO_EXECUTABLE, "--setup-check", utf8_of(report)}, env, dir);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const std::string text = read_file(report);
    EXPECT_NE(text.find("step 5"), std::string::npos) << text;
    EXPECT_EQ(last_line(text), "kelvio::app::selftest::CheckFailed: Tools were loaded from an external file");
    // Neither the user's settings nor the profile library were written.
    EXPECT_TRUE(fs::is_empty(dir / "home"));
}

// The installed copy passes every step of its self-test, the checks of the
// machine package (steps 3 to 6) among them.
TEST_F(SetupCheck, InstalledCopyReport) {
    const fs::path prefix = dir / "Kelvio";
    const auto inst = run_program(KELVIO_CMAKE_COMMAND, {"--install", KELVIO_BINARY_DIR, "--prefix", utf8_of(prefix)},
                                  env, dir);
    ASSERT_EQ(inst.code, 0) << inst.out << inst.err;
    const fs::path report = dir / "report.json";
    const auto r =
        run_program(TIMEOUT, {LIMIT, utf8_of(prefix / "kelvio"), "--setup-check", utf8_of(report)}, env, dir);
    const std::string text = read_file(report);
    ASSERT_EQ(r.code, 0) << text << r.out << r.err;
    const auto j = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(j["ok"], true);
    EXPECT_EQ(j["installed"], true);
    EXPECT_EQ(j["machine"], "MX_340_70");
    EXPECT_EQ(j["toolbar_icons"], 20);
    EXPECT_EQ(j["plan_icons"], 19);
    EXPECT_GT(j["tools"].get<int>(), 0);
    EXPECT_TRUE(j["title"].get<std::string>().starts_with("Kelvio"));
    // The temporary folder went with the run; the user's files were not touched.
    EXPECT_TRUE(fs::is_empty(dir / "home"));
}
