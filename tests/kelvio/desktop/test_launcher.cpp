// The program `kelvio` run as a user runs it: a development run from the
// build tree.
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kelvio/base/fileio.hpp"
#include "kelvio/convert/gui.hpp"
#include "support/process.hpp"
#include "support/trees.hpp"

using namespace kelvio;
using kelvio::testing_process::run_program;
namespace fs = std::filesystem;

namespace {

const std::string EXE = KELVIO_EXECUTABLE;
const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";
const std::string A7 = std::string(KELVIO_TEST_DATA) + "/convert/A7.jbx";
const std::string GOLDEN = std::string(KELVIO_TEST_DATA) + "/nc/A7/";

// The libraries that only the window needs: Tcl, Tk, fontconfig and the X
// libraries below them. A run without a window loads none of them.
constexpr const char* WINDOW_LIBRARIES[] = {"libtcl", "libtk", "libfontconfig", "libX", "libxcb", "libfreetype"};

bool is_window_library(std::string_view file) {
    const std::string_view name = file.substr(file.rfind('/') + 1);
    for (const char* prefix : WINDOW_LIBRARIES)
        if (name.starts_with(prefix)) return true;
    return false;
}

// The DT_NEEDED entries of a 64-bit ELF file, read from its section headers:
// the dynamic section and the string table it links to.
std::vector<std::string> needed_libraries(const std::string& elf) {
    std::vector<std::string> out;
    const auto at = [&](std::size_t offset, auto& value) {
        if (offset > elf.size() || sizeof(value) > elf.size() - offset) return false;
        std::memcpy(&value, elf.data() + offset, sizeof(value));
        return true;
    };
    Elf64_Ehdr head{};
    if (!at(0, head) || std::memcmp(head.e_ident, ELFMAG, SELFMAG) != 0 || head.e_ident[EI_CLASS] != ELFCLASS64)
        return out;
    const auto section = [&](std::size_t i, Elf64_Shdr& sh) { return at(head.e_shoff + i * head.e_shentsize, sh); };
    for (std::size_t i = 0; i < head.e_shnum; ++i) {
        Elf64_Shdr dyn{}, strings{};
        if (!section(i, dyn) || dyn.sh_type != SHT_DYNAMIC || !section(dyn.sh_link, strings)) continue;
        for (std::size_t off = dyn.sh_offset; off + sizeof(Elf64_Dyn) <= dyn.sh_offset + dyn.sh_size;
             off += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry{};
            if (!at(off, entry) || entry.d_tag == DT_NULL) break;
            if (entry.d_tag != DT_NEEDED) continue;
            const std::size_t name = strings.sh_offset + entry.d_un.d_val;
            if (name < elf.size()) out.emplace_back(elf.c_str() + name);
        }
    }
    return out;
}

// The files the dynamic loader reported loading (LD_DEBUG=files lines
// "<pid>: file=<name> [0];  needed by ..." or "... dynamically loaded by ...").
std::vector<std::string> loaded_files(const std::string& loader_report) {
    std::vector<std::string> out;
    for (std::size_t at = loader_report.find("file="); at != std::string::npos;
         at = loader_report.find("file=", at + 1)) {
        const std::size_t from = at + 5;
        const std::size_t end = loader_report.find_first_of(" \t\n", from);
        out.push_back(loader_report.substr(from, end == std::string::npos ? std::string::npos : end - from));
    }
    return out;
}

class LauncherDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvio-launcher-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        env = {{"LOCALAPPDATA", utf8_of(dir)}};
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path report() const { return dir / "Kelvio/logs/startup-last.log"; }
    fs::path dir;
    std::map<std::string, std::string> env;
};

}  // namespace

TEST_F(LauncherDir, ConvertsTheA7JobByteForByte) {
    const fs::path out = dir / "NC";
    const auto r = run_program(EXE, {A7, "--mcf", MCF, "--out", utf8_of(out), "--direction", "0", "--date",
                                     "Çarşamba 23.09.2026"},
                               env, dir);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "JBX    : A7.jbx  (1 bar)\n"
                     "Makine : MX_340_70  (MX_340_70.mcf)\n"
                     "Takım  : 15 takım (MX_340_70.tool)\n"
                     "PP     : - -> post: Kelvio MX 340/70\n"
                     "Bitti  : 1 kesim, 1 makro, 0 uyarı\n"
                     "  -> " + utf8_of(out) + "/A7/A7.csv\n"
                     "  -> " + utf8_of(out) + "/A7/macros/L30001.nc\n");
    EXPECT_EQ(read_file(out / "A7/A7.csv"), read_file(path_from_utf8(GOLDEN + "A7.csv")));
    EXPECT_EQ(read_file(out / "A7/macros/L30001.nc"), read_file(path_from_utf8(GOLDEN + "macros/L30001.nc")));
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u) << "a conversion wrote outside its output folder";
}

TEST_F(LauncherDir, RelativePathsOfADevelopmentRun) {
    fs::create_directories(dir / "jobs");
    fs::copy_file(A7, dir / "jobs/A7.jbx");
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const auto r = run_program(EXE, {"jobs/A7.jbx", "--mcf", utf8_of(fs::relative(MCF, dir)), "--out", "relout",
                                     "--direction", "0", "--date", "Çarşamba 23.09.2026"},
                               env, dir);
    fs::current_path(before);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(read_file(dir / "relout/A7/A7.csv"), read_file(path_from_utf8(GOLDEN + "A7.csv")));
    EXPECT_NE(r.out.find("  -> " + utf8_of(dir / "relout") + "/A7/A7.csv\n"), std::string::npos) << r.out;
}

TEST_F(LauncherDir, TheExampleJobOfTheReadmeConverts) {
    const fs::path out = dir / "NC_Out";
    const auto r = run_program(EXE, {std::string(KELVIO_SOURCE_ROOT) + "/examples/sash.jbx", "--mcf", MCF, "--out",
                                     utf8_of(out)},
                               env, dir);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Bitti  : 4 kesim, 4 makro, 0 uyarı\n"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(out / "Pencere_12/Pencere_12.csv"));
}

// Names that a warning or a failure quotes are marked for the window's
// translation; the command line, the start-up report and the converter's
// files read them plain, byte for byte as ever.
TEST_F(LauncherDir, QuotedNamesPrintPlain) {
    env["DISPLAY"] = "";
    env["HOME"] = utf8_of(dir);
    const auto no_marks = [](const std::string& text) {
        for (const char* mark : {"\u2066", "\u2067", "\u2068", "\u2069"})
            if (text.find(mark) != std::string::npos) return false;
        return true;
    };
    const std::string head = ":JOB\nJIdentNo = Q\n:BAR\nBIdentno = P50\nBWidth = 50\nBHeight = 60\nBLength = 6000\n"
                             ":CUT\nCLength = 1000\nCDescription = Parça 0-0\n";
    fs::create_directories(dir / "Kesim");
    const std::string warned = utf8_of(dir / "Kesim" / "warned.jbx");
    write_file_durable(path_from_utf8(warned), head + ":WORK\nWComment = Delikler\nWType = D\nWSide = 4\nWW1 = 8\n");
    const std::string refused = utf8_of(dir / "Kesim" / "refused.jbx");
    write_file_durable(path_from_utf8(refused), head + "CAngleLV = Kesim*2\n");
    const std::string missing = utf8_of(dir / "Kesim" / path_from_utf8("Parça 0-0.jbx"));
    const struct {
        const char* what;
        std::string job;
        int code;
        std::string out_has, err_has;
    } cases[] = {
        {"a warning", warned, 0, "\nUYARI: Delikler: uç yüz işlemesi (side 4) desteklenmiyor, atlandı\n", ""},
        {"a refused cut", refused, 1, "",
         "Bar 1 / Kesim 1 (Parça 0-0): kesim açısı hesaplanamadı: CAngleLV = 'Kesim*2': 'Kesim*2' hesaplanamadı"},
        {"a missing job", missing, 1, "", "Dosya bulunamadı: " + missing + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(report());
        const auto r = run_program(EXE, {c.job, "--mcf", MCF, "--out", utf8_of(dir / "o")}, env, dir);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        EXPECT_TRUE(no_marks(r.out)) << r.out;
        EXPECT_TRUE(no_marks(r.err)) << r.err;
        if (fs::exists(report())) {
            EXPECT_TRUE(no_marks(read_file(report())));
        }
    }
    EXPECT_EQ(fs::exists(report()), true);
    const std::string csv = read_file(dir / "o/Q/Q.csv");
    EXPECT_NE(csv.find(";Par\xE7\x61 0-0;"), std::string::npos);
    EXPECT_TRUE(no_marks(csv));
}

TEST_F(LauncherDir, ExitCodesAndTheStartupReport) {
    // Without a display the main window cannot start: a start-up failure.
    env["DISPLAY"] = "";
    env["HOME"] = utf8_of(dir);
    const std::string empty_job = utf8_of(dir / "empty.jbx");
    write_file_durable(path_from_utf8(empty_job), ":JOB\nJIdentNo = E\n");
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
        {"unreadable job", {utf8_of(dir / "none.jbx"), "--mcf", MCF, "--out", utf8_of(dir / "o")}, 1,
         "Kelvio başlatılamadı.", true},
        {"post that writes nothing", {empty_job, "--mcf", MCF, "--out", utf8_of(dir / "o"), "--post-file", plugin},
         1, "", false},
        {"post that writes", {A7, "--mcf", MCF, "--out", utf8_of(dir / "o"), "--post-file", plugin}, 0, "", false},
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
            EXPECT_NE(r.err.find("Ayrıntı dosyası:\n" + utf8_of(report())), std::string::npos) << r.err;
            EXPECT_TRUE(read_file(report()).starts_with("Kelvio 27.60.3\n"));
        }
    }
}

namespace {

// A job of `works` round pockets, each of its own size (so each its own
// subprogram), under the ident IKI, the sizes from `first` up: another such
// job from another size has subprograms of the same names and other bytes.
std::string pockets_job(int works, double first) {
    std::string text = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = IKI\n:BAR\nBIdentno = P50\nBSurface = ELOKSAL\n"
                       "BWidth = 50\nBHeight = 60\nBLength = 6000\nBCount = 1\nBMaterial = Aluminium\n"
                       ":CUT\nCLength = 3000\nCCount = 1\nCAngleLV = 90\nCAngleRV = 90\n";
    for (int i = 0; i < works; ++i) {
        text += ":WORK\nWType = C\nWSide = 1\nWX1 = " + std::to_string(100 + 40 * i) +
                "\nWY1 = 25\nWW1 = " + std::to_string(first + 0.1 * i) + "\nWDT0D = 3\nWDT0M = 1\n";
    }
    return text;
}

pid_t start_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    for (char** e = environ; *e; ++e) {
        const std::string kv(*e);
        if (!env.contains(kv.substr(0, kv.find('=')))) env_text.push_back(kv);
    }
    std::vector<char*> envp;
    for (auto& t : env_text) envp.push_back(t.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{EXE};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& t : argv_text) argv.push_back(t.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, EXE.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int exit_code_of(pid_t pid) {
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// Two conversions of jobs with one ident into one output folder, started
// together round after round: the job folder always holds one run's whole
// output (its job list with its own subprograms, never one of the other
// run's beside them), and both runs succeed. Three rounds in four start
// from an empty output folder, where both runs make the job folder at once;
// in the others the second run starts a little later from round to round, so
// that its writing beside the earlier output meets every moment of the
// first run's, its move into place included (the delays only spread the
// rounds over those moments: nothing is decided on the clock).
TEST_F(LauncherDir, TwoRunsIntoOneJobFolderNeverMix) {
    const std::string job_a = utf8_of(dir / "a.jbx"), job_b = utf8_of(dir / "b.jbx");
    write_file_durable(path_from_utf8(job_a), pockets_job(12, 8.0));
    write_file_durable(path_from_utf8(job_b), pockets_job(12, 8.05));
    auto args = [&](const std::string& job, const fs::path& out) {
        return std::vector<std::string>{job, "--mcf", MCF, "--out", utf8_of(out), "--date", "Çarşamba 23.09.2026"};
    };
    ASSERT_EQ(run_program(EXE, args(job_a, dir / "alone-a"), env, dir).code, 0);
    ASSERT_EQ(run_program(EXE, args(job_b, dir / "alone-b"), env, dir).code, 0);
    const auto whole_a = test::tree_of(dir / "alone-a" / "IKI");
    const auto whole_b = test::tree_of(dir / "alone-b" / "IKI");
    ASSERT_EQ(whole_a.size(), whole_b.size());
    ASSERT_GE(whole_a.size(), 12u);
    ASSERT_NE(test::differing(whole_a, whole_b), "");

    const fs::path out = dir / "NC_Out";
    int mixed = 0;
    for (int round = 0; round < 80; ++round) {
        const bool fresh = round % 4 != 3;
        if (fresh) fs::remove_all(out);
        const pid_t a = start_program(args(job_a, out), env);
        if (!fresh) std::this_thread::sleep_for(std::chrono::microseconds(1500 * (round / 4)));
        const pid_t b = start_program(args(job_b, out), env);
        EXPECT_EQ(exit_code_of(a), 0) << "round " << round;
        EXPECT_EQ(exit_code_of(b), 0) << "round " << round;
        const auto now = test::tree_of(out / "IKI");
        if (now != whole_a && now != whole_b) {
            ++mixed;
            ADD_FAILURE() << "round " << round << ": neither run's whole output;" << test::differing(now, whole_a)
                          << " /" << test::differing(now, whole_b);
        }
        if (mixed > 2) break;
    }
    // Nothing of either run is left beside the job folder.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(utf8_of(e.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"IKI"});
}

// The start-up failure box speaks the language of the user's settings, read
// for that key alone, whatever the settings file holds: a start without a
// display. A missing, broken or huge settings file, a folder or a pipe in its
// place, or a language that is no text or not one of ours, gives Turkish.
// The report file reads Turkish in every language.
TEST_F(LauncherDir, TheStartupBoxSpeaksTheLanguageOfTheSettings) {
#ifndef KELVIO_EXECUTABLE_HAS_WINDOW
    GTEST_SKIP() << "a program without the window has no start-up box to speak; it answers on the command line";
#endif
    env["DISPLAY"] = "";
    env["HOME"] = utf8_of(dir);
    const fs::path settings = dir / ".kelvio27.json";
    enum class Kind { File, None, Folder, Pipe };
    struct Case {
        const char* what;
        Kind kind;
        std::string bytes;
        std::string title, headline, failure, detail;
    };
    const std::string turkish[] = {"Kelvio · Açılış kontrolü", "Kelvio başlatılamadı.", "Tk başlatılamadı: ",
                                   "Ayrıntı dosyası:"};
    auto in_turkish = [&](const char* what, Kind kind, std::string bytes) {
        return Case{what, kind, std::move(bytes), turkish[0], turkish[1], turkish[2], turkish[3]};
    };
    const std::vector<Case> cases{
        in_turkish("Turkish", Kind::File, R"({"language": "Türkçe"})"),
        {"German", Kind::File, R"({"out": "/srv/nc", "language": "Deutsch"})", "Kelvio · Startprüfung",
         "Kelvio konnte nicht gestartet werden.", "Tk konnte nicht gestartet werden: ", "Detaildatei:"},
        {"Russian", Kind::File, R"({"language": "Русский"})", "Kelvio · Проверка запуска", "Не удалось запустить Kelvio.",
         "Не удалось запустить Tk: ", "Файл с подробностями:"},
        in_turkish("no settings file", Kind::None, ""),
        in_turkish("broken JSON", Kind::File, R"({"language": "Deutsch")"),
        in_turkish("not an object", Kind::File, R"(["Deutsch"])"),
        in_turkish("a language that is no text", Kind::File, R"({"language": 5})"),
        in_turkish("an unknown language", Kind::File, R"({"language": "Klingon"})"),
        in_turkish("a huge file", Kind::File,
                   R"({"language": "Deutsch", "pad": ")" + std::string(std::size_t{3} << 20, 'x') + "\"}"),
        in_turkish("a folder", Kind::Folder, ""),
        in_turkish("a pipe", Kind::Pipe, ""),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(settings);
        fs::remove(report());
        if (c.kind == Kind::File) write_file_durable(settings, c.bytes);
        if (c.kind == Kind::Folder) fs::create_directories(settings);
        if (c.kind == Kind::Pipe) {
            ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
        }
        const auto r = run_program(EXE, {}, env, dir);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_TRUE(r.err.starts_with(c.title + "\n" + c.headline + "\n\n" + c.failure)) << r.err;
        EXPECT_NE(r.err.find("\n\n" + c.detail + "\n" + utf8_of(report()) + "\n"), std::string::npos) << r.err;
        // The report is the same Turkish text in every language.
        const std::string report_text = read_file(report());
        EXPECT_TRUE(report_text.starts_with("Kelvio 27.60.3\n")) << report_text;
        EXPECT_NE(report_text.find("Tk başlatılamadı: "), std::string::npos) << report_text;
    }
}

TEST_F(LauncherDir, SetupCheckWithoutADisplayFailsThroughItsReport) {
    const fs::path check = dir / "check.txt";
    auto no_display = env;
    no_display["DISPLAY"] = "";
    const auto r = run_program(EXE, {"--setup-check", utf8_of(check)}, no_display, dir);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "");  // not interactive
    EXPECT_FALSE(read_file(check).empty());
    EXPECT_TRUE(fs::exists(report()));
    // With a missing or extra argument it is not the self-test: the command line rejects it.
    EXPECT_EQ(run_program(EXE, {"--setup-check"}, env, dir).code, 2);
    EXPECT_EQ(run_program(EXE, {"--setup-check", "a", "b"}, env, dir).code, 2);
}

TEST(LauncherLibraries, TheProgramNeedsNoWindowLibraryToStart) {
    const std::vector<std::string> needed = needed_libraries(read_file(path_from_utf8(EXE)));
    std::string listed;
    for (const auto& n : needed) listed += n + " ";
    // The reading itself: the C library is always among them.
    ASSERT_NE(std::find(needed.begin(), needed.end(), "libc.so.6"), needed.end()) << listed;
    for (const auto& n : needed) EXPECT_FALSE(is_window_library(n)) << n << " in: " << listed;
}

TEST_F(LauncherDir, ARunWithoutAWindowLoadsNoWindowLibrary) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"help", {"--help"}},
        {"conversion", {A7, "--mcf", MCF, "--out", utf8_of(dir / "NC"), "--date", "Salı 15.12.2026"}},
        {"bad argument", {"--bogus"}},
    };
    auto traced = env;
    traced["LD_DEBUG"] = "files";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run_program(EXE, c.args, traced, dir);
        EXPECT_NE(r.code, -1) << r.err;
        const std::vector<std::string> files = loaded_files(r.err);
        ASSERT_NE(std::find(files.begin(), files.end(), "libc.so.6"), files.end()) << r.err;
        for (const auto& f : files) EXPECT_FALSE(is_window_library(f)) << f;
    }
}

TEST_F(LauncherDir, AToolkitThatCannotBeLoadedFailsTheWindowsStartThroughTheReport) {
    // Unloadable stand-ins of the toolkit's libraries come first on the
    // loader's search path: the window's start fails, a conversion does not
    // notice them.
    struct Case {
        const char* what;
        std::vector<std::string> broken;
        std::string stderr_has;
    };
    const Case cases[] = {
        {"Tcl", {"libtcl8.6.so"}, "Tcl başlatılamadı: kitaplık yüklenemedi: "},
        {"Tk", {"libtk8.6.so"}, "Tk başlatılamadı: kitaplık yüklenemedi: "},
    };
    env["HOME"] = utf8_of(dir);
    env["DISPLAY"] = "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path libs = dir / (std::string("libs-") + c.what);
        fs::create_directories(libs);
        for (const auto& name : c.broken) write_file_durable(libs / name, "");
        auto run_env = env;
        run_env["LD_LIBRARY_PATH"] = utf8_of(libs);
        fs::remove(report());
        const auto window = run_program(EXE, {}, run_env, dir);
        EXPECT_EQ(window.code, 1) << window.err;
        EXPECT_NE(window.err.find("Kelvio başlatılamadı."), std::string::npos) << window.err;
#ifdef KELVIO_EXECUTABLE_HAS_WINDOW
        EXPECT_NE(window.err.find(c.stderr_has), std::string::npos) << window.err;
#endif
        EXPECT_TRUE(fs::exists(report()));
        const auto convert = run_program(EXE, {A7, "--mcf", MCF, "--out", utf8_of(dir / "NC")}, run_env, dir);
        EXPECT_EQ(convert.code, 0) << convert.err;
    }
}
