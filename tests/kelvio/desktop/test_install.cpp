// An installed copy: `cmake --install` into a temporary folder with a
// password of the test's own, then conversions in that copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kelvio/base/fileio.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "support/process.hpp"

using namespace kelvio;
using kelvio::testing_process::run_program;
namespace fs = std::filesystem;

namespace {

// The job and the expected files come from the test data, so a conversion by the installed copy is
// compared with files that the installation did not produce.
const std::string A7 = std::string(KELVIO_TEST_DATA) + "/convert/A7.jbx";
const std::string GOLDEN = std::string(KELVIO_TEST_DATA) + "/nc/A7/";
const std::string PLUGIN = std::string(KELVIO_BINARY_DIR) + "/tests/plugins/example_post.so";

// Each test gets a fresh installation: SetUp empties a folder of the test's own, installs into its
// "Kelvio" subfolder and sets the path of the installed program, and TearDown deletes it all. A
// test may therefore damage the installed files without disturbing the next one.
class InstalledCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test processes running side by side out of each
        // other's folders. An earlier process may have had the same id, so leftovers are removed
        // first.
        dir = fs::temp_directory_path() / ("kelvio-install-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "user");
        prefix = dir / "Kelvio";
        // The same environment serves the installation and the later program runs. LOCALAPPDATA
        // leads to "user" inside the test folder, which is where BootstrapOutcomes looks for the
        // start-up log.
        env = {{"LOCALAPPDATA", utf8_of(dir / "user")}, {"KELVIO_ADMIN_PASSWORD", "kurulum-testi-parolasi"}};
        const auto r = run_program(KELVIO_CMAKE_COMMAND, {"--install", KELVIO_BINARY_DIR, "--prefix", utf8_of(prefix)},
                                   env, dir);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty exe; TearDown still clears the folder.
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        exe = utf8_of(prefix / "kelvio");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir, prefix;
    std::string exe;
    std::map<std::string, std::string> env;
};

}  // namespace

TEST_F(InstalledCopy, LayoutAndSealedSeed) {
    for (const char* p : {"kelvio", "kelvio.installed", "data/admin.dat", "templates/template.jbx",
                          "assets/kelvio-taskbar.ico", "_tcl_data/init.tcl", "_tk_data/tk.tcl"})
        EXPECT_TRUE(fs::is_regular_file(prefix / p)) << p;
    EXPECT_FALSE(fs::exists(prefix / "machines"));  // the package carries the machine files
    const std::string seed = read_file(prefix / "data/admin.dat");
    // The file must carry the sealed format's marker at its start, and the password given to the
    // installation must not be readable in its bytes.
    EXPECT_TRUE(seed.starts_with(runtime::VAULT_MAGIC));
    EXPECT_EQ(seed.find("kurulum-testi-parolasi"), std::string::npos);

    // Installing again keeps the sealed file the administrator may have changed.
    write_file_durable(prefix / "data/admin.dat", seed + "x");
    // The appended "x" makes the file differ from the first installation's, so a second
    // installation that rewrote it would show in the comparison below.
    const auto again = run_program(KELVIO_CMAKE_COMMAND, {"--install", KELVIO_BINARY_DIR, "--prefix", utf8_of(prefix)},
                                   env, dir);
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(read_file(prefix / "data/admin.dat"), seed + "x");
}

// The machine, tool and PP paths given here name no existing files, yet the run must succeed and
// report MX_340_70 with its 15 tools.
TEST_F(InstalledCopy, ConvertsWithTheBuiltInPackageWhateverPathsAreGiven) {
    const fs::path out = dir / "NC";
    const auto r = run_program(exe,
                               {A7, "--mcf", utf8_of(dir / "elsewhere.mcf"), "--tool", "/no/such.tool", "--pp",
                                "/no/such.PP", "--out", utf8_of(out), "--direction", "0", "--date",
                                "Çarşamba 23.09.2026", "--post", "MX340_70"},
                               env, dir);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The whole output is compared, so an additional warning, a changed count or another order of
    // the listed files fails the test.
    EXPECT_EQ(r.out, "JBX    : A7.jbx  (1 bar)\n"
                     "Makine : MX_340_70  (MX_340_70.mcf)\n"
                     "Takım  : 15 takım (MX_340_70.tool)\n"
                     "PP     :  v1.0 -> post: Kelvio MX 340/70\n"
                     "Bitti  : 1 kesim, 1 makro, 0 uyarı\n"
                     "  -> " + utf8_of(out) + "/A7/A7.csv\n"
                     "  -> " + utf8_of(out) + "/A7/macros/L30001.nc\n");
    EXPECT_EQ(read_file(out / "A7/A7.csv"), read_file(path_from_utf8(GOLDEN + "A7.csv")));
    EXPECT_EQ(read_file(out / "A7/macros/L30001.nc"), read_file(path_from_utf8(GOLDEN + "macros/L30001.nc")));
}

TEST_F(InstalledCopy, RelativePathsAreThoseOfTheStartFolder) {
    // The copy works in its own folder; the operator's relative paths still
    // name the files of the folder he started it in.
    const fs::path work = dir / "work";
    fs::create_directories(work);
    fs::copy_file(A7, work / "A7.jbx");
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole test process, and the program started from it takes
    // it over as its start folder.
    fs::current_path(work);
    const auto given = run_program(exe, {"A7.jbx", "--mcf", "x", "--out", "relout", "--direction", "0", "--date",
                                         "Çarşamba 23.09.2026"},
                                   env, dir);
    const auto by_default = run_program(exe, {"A7.jbx", "--mcf", "x", "--direction", "0"}, env, dir);
    // This comes before the assertions: a failed ASSERT leaves the test at once, and the process
    // would stay in a folder that TearDown deletes.
    fs::current_path(before);
    ASSERT_EQ(given.code, 0) << given.out << given.err;
    EXPECT_EQ(read_file(work / "relout/A7/A7.csv"), read_file(path_from_utf8(GOLDEN + "A7.csv")));
    EXPECT_NE(given.out.find("  -> " + utf8_of(work / "relout") + "/A7/A7.csv\n"), std::string::npos) << given.out;
    ASSERT_EQ(by_default.code, 0) << by_default.out << by_default.err;
    EXPECT_TRUE(fs::is_regular_file(work / "NC_Out/A7/A7.csv"));
    EXPECT_NE(by_default.out.find("  -> " + utf8_of(work / "NC_Out") + "/A7/A7.csv\n"), std::string::npos)
        << by_default.out;
    // Had the relative names been resolved in the copy's own folder, the output would be here.
    EXPECT_FALSE(fs::exists(prefix / "NC_Out"));
    EXPECT_FALSE(fs::exists(prefix / "relout"));
}

TEST_F(InstalledCopy, OnlyTheMachinesOwnPostRuns) {
    const std::string refused = "Kurulu sürüm yalnızca yerleşik post işlemcisini kullanır.";
    // Both ways of choosing a post are tried: a plugin file from the build tree and the name of
    // another post.
    for (const auto& extra : std::vector<std::vector<std::string>>{{"--post-file", PLUGIN}, {"--post", "other"}}) {
        std::vector<std::string> args = {A7, "--mcf", "x.mcf", "--out", utf8_of(dir / "o")};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = run_program(exe, args, env, dir);
        EXPECT_EQ(r.code, 1) << extra[0];
        EXPECT_NE(r.err.find(refused), std::string::npos) << r.err;
        // The refusal has to come before the output folder is created.
        EXPECT_FALSE(fs::exists(dir / "o"));
    }
}

TEST_F(InstalledCopy, BootstrapOutcomes) {
    // An installed copy accepts this argument and returns 0; an unknown argument gives 2, and the
    // failed start below gives 1.
    EXPECT_EQ(run_program(exe, {"--migrate-machine-data"}, env, dir).code, 0);
    EXPECT_EQ(run_program(exe, {"--bogus"}, env, dir).code, 2);

    // A damaged sealed file stops every start and is left as it is.
    write_file_durable(prefix / "data/admin.dat", "not sealed");
    const auto r = run_program(exe, {"--migrate-machine-data"}, env, dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "");  // not interactive
    // With stderr empty, the log is where the reason for the failure can be read.
    EXPECT_NE(read_file(dir / "user/Kelvio/logs/startup-last.log")
                  .find("Mevcut korumalı makine verisi doğrulanamadı. Dosya değiştirilmedi."),
              std::string::npos);
    EXPECT_EQ(read_file(prefix / "data/admin.dat"), "not sealed");
}
