// The installed copy the README describes: a build configured afresh the way
// its first command does, the program alone built, the README's install
// command into a temporary folder, then that copy started. The fresh build
// takes this build's compilers and flags (an initial cache this build writes),
// so the compiler cache serves it and the walk costs seconds, not a build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kelvio/base/fileio.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "support/process.hpp"
#include "support/trees.hpp"

using namespace kelvio;
using kelvio::testing_process::Outcome;
using kelvio::testing_process::run_program;
namespace fs = std::filesystem;

namespace {

const fs::path ROOT = path_from_utf8(KELVIO_SOURCE_ROOT);
const std::string CMAKE = KELVIO_CMAKE_COMMAND;
const std::string PASSWORD = "at least 12 characters";

// The commands as the README gives them; the test runs them with the build
// folder, the install folder and the output folder of its own.
const std::string README_BUILD =
    "cmake -S . -B build -G Ninja && cmake --build build --target kelvio && "
    "./build/kelvio examples/sash.jbx --mcf machines/MX_340_70/MX_340_70.mcf --out NC_Out";
const std::string README_INSTALL = "KELVIO_ADMIN_PASSWORD='" + PASSWORD + "' cmake --install build --prefix ~/Kelvio";

#ifndef KELVIO_EXECUTABLE_HAS_WINDOW
std::string last_line(std::string text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto nl = text.rfind('\n');
    return nl == std::string::npos ? text : text.substr(nl + 1);
}
#endif

// The words of a text one space apart: CMake folds the lines of its messages.
std::string words(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (!blank) {
            out += c;
        } else if (!out.empty() && out.back() != ' ') {
            out += ' ';
        }
    }
    return out;
}

bool holds_a_file(const fs::path& folder) {
    if (!fs::exists(folder)) return false;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory()) return true;
    return false;
}

class ReadmeInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // Beside this build, at its depth below the source folder: the
        // compiler cache's relative paths are then this build's own.
        build = path_from_utf8(std::string(KELVIO_BINARY_DIR) + "-readme");
        dir = fs::temp_directory_path() / ("kelvio-readme-" + std::to_string(::getpid()));
        fs::remove_all(build);
        fs::remove_all(dir);
        fs::create_directories(dir / "home");
        fs::create_directories(dir / "user");
        // The build keeps HOME, where the compiler cache lives.
        if (std::getenv("CCACHE_BASEDIR") == nullptr) build_env["CCACHE_BASEDIR"] = utf8_of(ROOT.parent_path());
        if (std::getenv("CCACHE_NOHASHDIR") == nullptr) build_env["CCACHE_NOHASHDIR"] = "1";
        build_env["KELVIO_ADMIN_PASSWORD"] = "";
        run_env = {{"HOME", utf8_of(dir / "home")}, {"LOCALAPPDATA", utf8_of(dir / "user")}};
    }
    void TearDown() override {
        fs::remove_all(build);
        fs::remove_all(dir);
    }

    Outcome cmake(const std::vector<std::string>& args, const std::map<std::string, std::string>& extra = {}) {
        auto env = build_env;
        for (const auto& [k, v] : extra) env[k] = v;
        return run_program(CMAKE, args, env, dir);
    }
    Outcome install(const fs::path& prefix, const std::map<std::string, std::string>& extra) {
        return cmake({"--install", utf8_of(build), "--prefix", utf8_of(prefix)}, extra);
    }
    // The install with the password typed at its prompts (no terminal: no echo to turn off).
    Outcome install_typing(const fs::path& prefix, const std::string& typed) {
        const fs::path input = dir / "typed.txt";
        write_file_durable(input, typed);
        return run_program("/bin/sh", {"-c", "exec \"$0\" --install \"$1\" --prefix \"$2\" < \"$3\"", CMAKE,
                                       utf8_of(build), utf8_of(prefix), utf8_of(input)},
                           build_env, dir);
    }

    fs::path build, dir;
    std::map<std::string, std::string> build_env, run_env;
};

}  // namespace

TEST_F(ReadmeInstall, FromAFreshBuildOfTheProgramAlone) {
    const std::string readme = read_file(ROOT / "README.md");
    ASSERT_NE(readme.substr(0, readme.find('\n')).find(README_BUILD), std::string::npos)
        << "the README's first line changed; this test runs its commands";
    ASSERT_NE(readme.find("    " + README_INSTALL + "\n"), std::string::npos)
        << "the README's install command changed; this test runs it";

    // cmake -S . -B build -G Ninja && cmake --build build --target kelvio
    const auto configured =
        cmake({"-C", std::string(KELVIO_BINARY_DIR) + "/tests/readme_build_options.cmake", "-S", utf8_of(ROOT), "-B",
               utf8_of(build), "-G", "Ninja"});
    ASSERT_EQ(configured.code, 0) << configured.out << configured.err;
    const auto built = cmake({"--build", utf8_of(build), "--target", "kelvio"});
    ASSERT_EQ(built.code, 0) << built.out << built.err;

    // KELVIO_ADMIN_PASSWORD='…' cmake --install build --prefix ~/Kelvio
    const fs::path prefix = dir / "Kelvio";
    const auto installed = install(prefix, {{"KELVIO_ADMIN_PASSWORD", PASSWORD}});
    ASSERT_EQ(installed.code, 0) << installed.out << installed.err;
    for (const char* p : {"kelvio", "kelvio.installed", "data/admin.dat", "sektra/Sektra.exe", "_tcl_data/init.tcl"})
        EXPECT_TRUE(fs::is_regular_file(prefix / p)) << p;
    EXPECT_TRUE(read_file(prefix / "data/admin.dat").starts_with(runtime::VAULT_MAGIC));
    EXPECT_FALSE(holds_a_file(build / "install-stage"));  // nothing sealed stays in the build

    // The copy starts: its help, its bootstrap alone, its self-test.
    const std::string exe = utf8_of(prefix / "kelvio");
    const auto help = run_program(exe, {"--help"}, run_env, dir);
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("JBX -> makine CSV + G-kodu dönüştürücü\n")) << help.out;
    const auto migrated = run_program(exe, {"--migrate-machine-data"}, run_env, dir);
    EXPECT_EQ(migrated.code, 0) << migrated.err;
    const fs::path report = dir / "setup-check.txt";
#ifdef KELVIO_EXECUTABLE_HAS_WINDOW
    if (std::getenv("DISPLAY") != nullptr) {
        const auto check = run_program("/usr/bin/timeout", {"150", exe, "--setup-check", utf8_of(report)}, run_env, dir);
        EXPECT_EQ(check.code, 0) << read_file(report);
        if (check.code == 0) {
            const auto j = nlohmann::ordered_json::parse(read_file(report));
            EXPECT_EQ(j["ok"], true);
            EXPECT_EQ(j["installed"], true);
        }
    }
#else
    // A build without the window has no self-test: the copy says so once its
    // bootstrap (Tcl libraries, sealed seed, protected machine state) is through.
    const auto check = run_program(exe, {"--setup-check", utf8_of(report)}, run_env, dir);
    EXPECT_EQ(check.code, 1);
    EXPECT_EQ(last_line(read_file(report)), "kelvio::InvalidValue: Kurulum denetimi bu sürümde yok.");
#endif

    // The README's example job: the copy writes what the build's own program writes.
    const std::vector<std::string> job = {utf8_of(ROOT / "examples/sash.jbx"), "--mcf",
                                          utf8_of(ROOT / "machines/MX_340_70/MX_340_70.mcf"), "--date",
                                          "Çarşamba 23.09.2026", "--out"};
    auto in_build = job, in_copy = job;
    in_build.push_back(utf8_of(dir / "NC_build"));
    in_copy.push_back(utf8_of(dir / "NC_copy"));
    const auto by_build = run_program(utf8_of(build / "kelvio"), in_build, run_env, dir);
    const auto by_copy = run_program(exe, in_copy, run_env, dir);
    ASSERT_EQ(by_build.code, 0) << by_build.err;
    ASSERT_EQ(by_copy.code, 0) << by_copy.err;
    const auto written = test::tree_of(dir / "NC_build");
    EXPECT_EQ(written.size(), 7u);  // the job's folder, its CSV, the macro folder and four macros
    EXPECT_EQ(test::differing(written, test::tree_of(dir / "NC_copy")), "");

    // An install that stops lays out nothing: no folder that takes itself for
    // an installed copy and then refuses to start, nothing sealed left behind.
    struct Case {
        const char* what;
        std::string password;  // in KELVIO_ADMIN_PASSWORD; empty: typed at the prompts
        std::string typed;
        std::string reason;
        bool folder_there;  // the install folder is there already, with a file of the operator's
    };
    const std::vector<Case> cases = {
        {"eleven characters in twelve bytes", "kısa parola", "", "Yönetici parolası en az 12 karakter olmalı.", false},
        {"no password and no one to ask", "", "", "Yönetici parolası en az 12 karakter olmalı.", true},
        {"typed twice, differently", "", "birinci uzun parola\nikinci uzun parola\n", "Parolalar aynı değil.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path into = dir / "Stopped";
        fs::remove_all(into);
        if (c.folder_there) {
            fs::create_directories(into);
            write_file_durable(into / "notlar.txt", "kalsın");
        }
        const auto r = c.typed.empty() ? install(into, {{"KELVIO_ADMIN_PASSWORD", c.password}})
                                       : install_typing(into, c.typed);
        EXPECT_NE(r.code, 0);
        EXPECT_NE(r.err.find("seal_admin_seed: " + c.reason), std::string::npos) << r.err;
        EXPECT_NE(words(r.err).find("could not be sealed. Nothing was installed."), std::string::npos) << r.err;
        if (c.folder_there) {
            EXPECT_EQ(test::tree_of(into), (std::map<std::string, std::string>{{"notlar.txt", "kalsın"}}));
        } else {
            EXPECT_FALSE(fs::exists(into));
        }
        EXPECT_FALSE(holds_a_file(build / "install-stage"));
    }

    // A build that lacks a tool the install runs is named, with the command that builds it.
    const fs::path tool = build / "tools/seal_admin_seed";
    ASSERT_TRUE(fs::remove(tool));
    const fs::path into = dir / "Unbuilt";
    const auto unbuilt = install(into, {{"KELVIO_ADMIN_PASSWORD", PASSWORD}});
    EXPECT_NE(unbuilt.code, 0);
    EXPECT_NE(words(unbuilt.err).find("Not built: " + utf8_of(tool) + " Nothing was installed."), std::string::npos)
        << unbuilt.err;
    EXPECT_NE(words(unbuilt.err).find("cmake --build " + utf8_of(build) + " --target kelvio"), std::string::npos)
        << unbuilt.err;
    EXPECT_FALSE(fs::exists(into));
}
