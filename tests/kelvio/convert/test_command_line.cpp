// The converter's command line as an operator and a workshop script meet it:
// the real program on real job files. A job it refuses is said so and ends
// with 1, with nothing written; every warning it counts is printed; a
// failure of the output folder names the folder and the cause.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "kelvio/base/fileio.hpp"
#include "support/process.hpp"

using namespace kelvio;
using kelvio::testing_process::run_program;
namespace fs = std::filesystem;

namespace {

const std::string EXE = KELVIO_EXECUTABLE;
const std::string MACHINE = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70";
const std::string MCF = MACHINE + "/MX_340_70.mcf";
const std::string SASH = std::string(KELVIO_SOURCE_ROOT) + "/examples/sash.jbx";

// The example job with one line replaced (the whole line from its key on).
std::string sash_with(const std::string& key, const std::string& line) {
    std::string text = read_file(path_from_utf8(SASH));
    const std::regex at("(^|\n)" + key + " *=[^\r\n]*");
    const std::string changed = std::regex_replace(text, at, "$1" + line, std::regex_constants::format_first_only);
    EXPECT_NE(changed, text) << key;
    return changed;
}

class CommandLineAsOperator : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvio-cli-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        env = {{"LOCALAPPDATA", utf8_of(dir)}, {"HOME", utf8_of(dir)}, {"DISPLAY", ""}};
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path report() const { return dir / "Kelvio/logs/startup-last.log"; }
    std::string job(const std::string& name, const std::string& text) {
        write_file_durable(dir / name, text);
        return utf8_of(dir / name);
    }
    kelvio::testing_process::Outcome convert(const std::string& job_path, const std::string& out,
                                             const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {job_path, "--mcf", MCF, "--out", out, "--date", "Çarşamba 23.09.2026"};
        args.insert(args.end(), more.begin(), more.end());
        return run_program(EXE, args, env, dir);
    }
    fs::path dir;
    std::map<std::string, std::string> env;
};

// The warnings a run counts ("Bitti  : ..., N uyarı") and the ones it printed.
std::pair<int, int> counted_and_printed(const std::string& out) {
    std::smatch m;
    const bool found = std::regex_search(out, m, std::regex("makro, ([0-9]+) uyarı\n"));
    EXPECT_TRUE(found) << out;
    int printed = 0;
    for (std::size_t at = out.find("UYARI: "); at != std::string::npos; at = out.find("UYARI: ", at + 1)) ++printed;
    return {found ? std::stoi(m[1]) : -1, printed};
}

}  // namespace

// A bar size that does not read would be machined as 0 (every machine Y of
// the bar's works moved by the width, a bar length of 00000 in the job list):
// the run refuses it, naming the bar and the key, before anything is written.
TEST_F(CommandLineAsOperator, ABarSizeThatDoesNotReadIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::string key, line;
        std::string said;
    } cases[] = {
        {"a width with its unit", "BWidth", "BWidth = 60mm", "Bar 1: BWidth = '60mm': '60mm' hesaplanamadı: "},
        {"a length that is a word", "BLength", "BLength = abc",
         "Bar 1: BLength = 'abc': 'abc' hesaplanamadı: Bilinmeyen değişken: abc\n"},
        {"a height with a thousands blank", "BHeight", "BHeight = 6 000", "Bar 1: BHeight = '6 000': "},
        {"an empty width", "BWidth", "BWidth =", "Bar 1: BWidth boş; bar ölçüsü gerekli.\n"},
        {"a width beyond the double range", "BWidth", "BWidth = 1e400", "Bar 1: BWidth = '1e400': "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path out = dir / "NC_Out";
        const auto r = convert(job("bar.jbx", sash_with(c.key, c.line)), utf8_of(out));
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_EQ(r.err.rfind("Kelvio: bar.jbx dönüştürülmedi: " + c.said, 0), 0u) << r.err;
        EXPECT_EQ(r.out.find("Bitti"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(out));
    }
    // The same job with its sizes converts.
    const auto fine = convert(job("bar.jbx", read_file(path_from_utf8(SASH))), utf8_of(dir / "NC_Out"));
    EXPECT_EQ(fine.code, 0) << fine.out << fine.err;
    EXPECT_EQ(fine.err, "");
}

// A conversion that refuses a job is no failed start: it says what it
// refused, in one line on the error stream, and ends with 1; no start-up
// report is written. A job file that cannot be read still is one.
TEST_F(CommandLineAsOperator, ARefusedJobIsNoFailedStart) {
    struct Case {
        const char* what;
        std::string key, line;
        std::string said;
    } cases[] = {
        {"a count bound", "CCount", "CCount = 999999999999",
         "Bar 1 / Kesim 1: CCount çok büyük: 999999999999 (bir barda en çok 10000 parça).\n"},
        {"a part length that does not read", "CLength", "CLength = 1200mm", "Bar 1 / Kesim 1: CLength '1200mm' hesaplanamadı"},
        {"an angle that does not read", "CAngleLV", "CAngleLV = 45°", "Bar 1 / Kesim 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "Kelvio");
        const auto r = convert(job("refused.jbx", sash_with(c.key, c.line)), utf8_of(dir / "o"));
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_EQ(r.err.rfind("Kelvio: refused.jbx dönüştürülmedi: " + c.said, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find("başlatılamadı"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Açılış kontrolü"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(report()));
        EXPECT_FALSE(fs::exists(dir / "o"));
    }
    const auto missing = convert(utf8_of(dir / "none.jbx"), utf8_of(dir / "o"));
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.err.find("Kelvio başlatılamadı."), std::string::npos) << missing.err;
    EXPECT_TRUE(fs::exists(report()));
}

// Every warning the run counts is printed: the job file's own (sections out
// of place), the tool file's (a value that gives its tool no number) and the
// run's, in that order.
TEST_F(CommandLineAsOperator, EveryCountedWarningIsPrinted) {
    const std::string orphan = ":CUT\nCLength = 100\n:WORK\nWType = D\n";
    const std::string jbx = job("warned.jbx", orphan + read_file(path_from_utf8(SASH)));
    fs::copy(MACHINE, dir / "machine", fs::copy_options::recursive);
    const fs::path tool = dir / "machine/MX_340_70.tool";
    std::string tools = read_file(tool);
    const std::size_t front_5 = tools.find("TDiameter            = 5 ", tools.find("= 5mm Milling Front"));
    ASSERT_NE(front_5, std::string::npos);
    tools.replace(front_5, std::string("TDiameter            = 5 ").size(), "TDiameter            = 1e400 ");
    write_file_durable(tool, tools);

    struct Case {
        const char* what;
        std::string job, mcf;
        std::vector<std::string> lines;  // printed, in this order
    } cases[] = {
        {"the job's load warnings", jbx, MCF,
         {"UYARI: Satır 1: BAR olmadan CUT bulundu, atlandı\n", "UYARI: Satır 3: CUT olmadan WORK bulundu, atlandı\n"}},
        {"the tool file's", SASH, utf8_of(dir / "machine/MX_340_70.mcf"),
         {"UYARI: Takım T5 (5mm Milling Front): TDiameter = '1e400': '1e400' hesaplanamadı: Sayı çok büyük; yerine varsayılan "
          "değer alındı: 0\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run_program(EXE, {c.job, "--mcf", c.mcf, "--out", utf8_of(dir / "o")}, env, dir);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        std::size_t at = 0;
        for (const std::string& line : c.lines) {
            const std::size_t found = r.out.find(line, at);
            EXPECT_NE(found, std::string::npos) << line << "\n" << r.out;
            if (found != std::string::npos) at = found + line.size();
        }
        // before the run's own lines and its count
        EXPECT_LE(at, r.out.find("Bitti")) << r.out;
        const auto [counted, printed] = counted_and_printed(r.out);
        EXPECT_EQ(counted, printed) << r.out;
        EXPECT_EQ(counted, static_cast<int>(c.lines.size())) << r.out;
    }
}

// An output folder that cannot be made or written names the folder as given
// and the real cause, in Turkish: a system folder that takes no folders, a
// read-only file system (a real one, mounted in a namespace of the test's
// own).
TEST_F(CommandLineAsOperator, OutputFolderFailuresNameTheFolderAndTheCause) {
    std::error_code ec;
    if (fs::is_directory("/proc/self") && !fs::create_directory("/proc/kelvio-x", ec)) {
        const auto r = convert(SASH, "/proc/kelvio-x/NC");
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("Klasör oluşturulamadı: /proc/kelvio-x/NC (/proc içinde klasör oluşturulamıyor)\n"),
                  std::string::npos)
            << r.err;
    }

    const fs::path ro = dir / "ro";
    fs::create_directories(ro);
    // A read-only tmpfs over `ro`, empty or holding the folder NC, then the
    // program: inside a user and mount namespace, so nothing outside sees it.
    const auto read_only_run = [&](bool with_folder) {
        const std::string setup = with_folder ? "mount -t tmpfs none \"$1\" && mkdir \"$1/NC\" && "
                                                "mount -o remount,ro \"$1\""
                                              : "mount -t tmpfs -o ro none \"$1\"";
        return run_program("/usr/bin/unshare",
                           {"-rm", "/bin/sh", "-c", setup + " && shift && exec \"$@\"", "sh", utf8_of(ro), EXE, SASH,
                            "--mcf", MCF, "--out", utf8_of(ro / "NC")},
                           env, dir);
    };
    const auto probe = run_program("/usr/bin/unshare", {"-rm", "/bin/sh", "-c", "mount -t tmpfs none \"$0\"", utf8_of(ro)},
                                   env, dir);
    if (probe.code != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;
    const struct {
        bool with_folder;
        std::string said;
    } cases[] = {
        {false, "Klasör oluşturulamadı: " + utf8_of(ro / "NC") + " (salt okunur dosya sistemi)\n"},
        {true, "Klasöre yazılamadı: " + utf8_of(ro / "NC") + " (salt okunur dosya sistemi)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.with_folder ? "the folder stands" : "the folder is to be made");
        const auto r = read_only_run(c.with_folder);
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}
#endif
