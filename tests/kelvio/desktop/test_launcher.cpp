// The program `kelvio` run as a user runs it: a development run from the
// build tree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kelvio/base/fileio.hpp"
#include "kelvio/desktop/gui.hpp"
#include "support/process.hpp"

using namespace kelvio;
using kelvio::testing_process::run_program;
namespace fs = std::filesystem;

namespace {

const std::string EXE = KELVIO_EXECUTABLE;
const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";
const std::string A7 = std::string(KELVIO_TEST_DATA) + "/convert/A7.jbx";
const std::string GOLDEN = std::string(KELVIO_TEST_DATA) + "/nc/A7/";

class LauncherDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvio-launcher-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        env = {{"LOCALAPPDATA", dir.string()}};
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path report() const { return dir / "Kelvio/logs/startup-last.log"; }
    fs::path dir;
    std::map<std::string, std::string> env;
};

}  // namespace

TEST_F(LauncherDir, ConvertsTheA7JobByteForByte) {
    const fs::path out = dir / "NC";
    const auto r = run_program(EXE, {A7, "--mcf", MCF, "--out", out.string(), "--direction", "0", "--date",
                                     "Çarşamba 23.09.2026"},
                               env, dir);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "JBX    : A7.jbx  (1 bar)\n"
                     "Makine : MX_340_70  (MX_340_70.mcf)\n"
                     "Takım  : 15 takım (MX_340_70.tool)\n"
                     "PP     : - -> post: Kelvio MX 340/70\n"
                     "Bitti  : 1 kesim, 1 makro, 0 uyarı\n"
                     "  -> " + out.string() + "/A7/A7.csv\n"
                     "  -> " + out.string() + "/A7/macros/L30001.nc\n");
    EXPECT_EQ(read_file(out / "A7/A7.csv"), read_file(GOLDEN + "A7.csv"));
    EXPECT_EQ(read_file(out / "A7/macros/L30001.nc"), read_file(GOLDEN + "macros/L30001.nc"));
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u) << "a conversion wrote outside its output folder";
}

TEST_F(LauncherDir, TheExampleJobOfTheReadmeConverts) {
    const fs::path out = dir / "NC_Out";
    const auto r = run_program(EXE, {std::string(KELVIO_SOURCE_ROOT) + "/examples/sash.jbx", "--mcf", MCF, "--out",
                                     out.string()},
                               env, dir);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Bitti  : 4 kesim, 4 makro, 0 uyarı\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(out / "Pencere_12/Pencere_12.csv"));
}

TEST_F(LauncherDir, ExitCodesAndTheStartupReport) {
    // Without a display the main window cannot start: a start-up failure.
    env["DISPLAY"] = "";
    env["HOME"] = dir.string();
    const std::string empty_job = (dir / "empty.jbx").string();
    write_file_durable(empty_job, ":JOB\nJIdentNo = E\n");
    const std::string plugin = std::string(KELVIO_BINARY_DIR) + "/tests/plugins/example_post.so";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string stderr_has;  // empty: stderr stays empty
        bool reported;
    };
    const Case cases[] = {
        {"help", {"--help"}, 0, "", false},
        {"bad argument", {"--bogus"}, 2, "Kelvio: hata: tanınmayan argümanlar: --bogus\n", false},
        {"migration in a development run", {"--migrate-machine-data"}, 2, "tanınmayan argümanlar", false},
        {"no arguments: the window", {}, 1, "Kelvio başlatılamadı.", true},
        {"job without machine: the window", {A7}, 1, "Kelvio başlatılamadı.", true},
        {"unreadable job", {(dir / "none.jbx").string(), "--mcf", MCF, "--out", (dir / "o").string()}, 1,
         "Kelvio başlatılamadı.", true},
        {"post that writes nothing", {empty_job, "--mcf", MCF, "--out", (dir / "o").string(), "--post-file", plugin},
         1, "", false},
        {"post that writes", {A7, "--mcf", MCF, "--out", (dir / "o").string(), "--post-file", plugin}, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(report());
        const auto r = run_program(EXE, c.args, env, dir);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        if (c.stderr_has.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.stderr_has), std::string::npos) << r.err;
        }
        EXPECT_EQ(fs::exists(report()), c.reported);
        if (c.reported) {
            EXPECT_NE(r.err.find("Ayrıntı dosyası:\n" + report().string()), std::string::npos) << r.err;
            EXPECT_TRUE(read_file(report()).starts_with("Kelvio 27.60.3\n"));
        }
    }
}

TEST_F(LauncherDir, SetupCheckWithoutADisplayFailsThroughItsReport) {
    const fs::path check = dir / "check.txt";
    auto no_display = env;
    no_display["DISPLAY"] = "";
    const auto r = run_program(EXE, {"--setup-check", check.string()}, no_display, dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "");  // not interactive
    EXPECT_FALSE(read_file(check).empty());
    EXPECT_TRUE(fs::exists(report()));
    // With a missing or extra argument it is not the self-test: the command line rejects it.
    EXPECT_EQ(run_program(EXE, {"--setup-check"}, env, dir).code, 2);
    EXPECT_EQ(run_program(EXE, {"--setup-check", "a", "b"}, env, dir).code, 2);
}
