// Post-processor selection, user plug-ins, the conversion API and the
// converter's command line.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/convert/convert.hpp"
#include "kelvio/convert/gui.hpp"
#include "kelvio/convert/staging.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/nc/posts/registry.hpp"
#include "kelvio/platform/start_folder.hpp"
#include "support/common.hpp"
#include "support/file_seams.hpp"
#include "support/trees.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

// Every wait for the disk that the code under test asks for, counted on its
// way to the system: these take the place of the C library's own.
namespace {
std::atomic<int> disk_waits{0};
}
extern "C" int fsync(int fd) {
    ++disk_waits;
    return static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
    ++disk_waits;
    return static_cast<int>(::syscall(SYS_fdatasync, fd));
}
extern "C" int syncfs(int fd) noexcept {
    ++disk_waits;
    return static_cast<int>(::syscall(SYS_syncfs, fd));
}

namespace {

const std::string PLUGINS = std::string(KELVIO_BINARY_DIR) + "/tests/plugins/";
const std::string EXAMPLE = PLUGINS + "example_post.so";
const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";
const std::string A7 = std::string(KELVIO_TEST_DATA) + "/convert/A7.jbx";
const std::string WEDNESDAY = "Çarşamba 23.09.2026";

using kelvio::test::failure_of;

class ConvertDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("kelvio-convert-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return utf8_of(dir / name); }
    fs::path dir;
};

// A .PP container with one named main script.
void write_container(const fs::path& path, const std::string& main_name, const std::string& body) {
    PPFile pp;
    pp.container_version = "1.1.0";
    pp.scripts = {{main_name, body}};
    write_pp(pp, path);
}

struct Cli {
    int code = -1;
    std::string out;
    std::string err;
};

Cli cli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    Cli c;
    c.code = kelvio::main(args, out, err);
    c.out = out.str();
    c.err = err.str();
    return c;
}

}  // namespace

// ------------------------------------------------------------ pick

TEST(Pick, CasesByPackageNameAndPostFile) {
    const MachineSetup setup;
    const std::string INSTALLED = "Kurulu sürüm yalnızca yerleşik post işlemcisini kullanır.";
    struct Case {
        bool installed;
        const char* name;
        std::string post_file;
        const char* expected_class;  // or empty when it fails
        std::string message;
    };
    const Case cases[] = {
        {false, "auto", "", "MX340_70Post", ""},
        {false, "", "", "MX340_70Post", ""},
        {false, "mx340_70", "", "MX340_70Post", ""},
        {false, "MX340_70", "", "MX340_70Post", ""},
        {false, "other", "", "", "Bilinmeyen post: other. Mevcut: mx340_70"},
        {false, "Other", "", "", "Bilinmeyen post: other. Mevcut: mx340_70"},
        {false, "auto", EXAMPLE, "CutListPost", ""},
        {false, "other", EXAMPLE, "CutListPost", ""},  // a post file wins over the name
        {false, "auto", PLUGINS + "missing.so", "", "Özel post-processor bulunamadı: " + PLUGINS + "missing.so"},
        {false, "auto", PLUGINS, "", "Özel post-processor bulunamadı: " + PLUGINS},
        {true, "auto", "", "MX340_70Post", ""},
        {true, "", "", "MX340_70Post", ""},
        {true, "MX340_70", "", "MX340_70Post", ""},
        {true, "other", "", "", INSTALLED},
        {true, "auto", EXAMPLE, "", INSTALLED},
        {true, "mx340_70", PLUGINS + "missing.so", "", INSTALLED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed ? "installed " : "") + c.name + " " + c.post_file);
        if (*c.expected_class) {
            const PostClass cls = pick(c.name, setup, c.post_file, c.installed);
            EXPECT_EQ(cls.class_name, c.expected_class);
        } else if (c.installed) {
            EXPECT_EQ(failure_of<PermissionDenied>([&] { pick(c.name, setup, c.post_file, true); }), c.message);
        } else {
            EXPECT_EQ(failure_of<Error>([&] { pick(c.name, setup, c.post_file, false); }), c.message);
        }
    }
    EXPECT_EQ(pick("auto", setup).name, "Kelvio MX 340/70");  // a development run: no package
    EXPECT_TRUE(builtin_post().builtin);
    EXPECT_EQ(POSTS().size(), 1u);
}

TEST(Pick, PostFileUnderTheHomeFolder) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ASSERT_FALSE(home.empty());
    EXPECT_EQ(expand_user_path("~/x/p.so"), fs::path(home) / "x/p.so");
    EXPECT_EQ(expand_user_path("~"), fs::path(home));
    EXPECT_EQ(expand_user_path("a/~b"), fs::current_path() / "a/~b");
    EXPECT_EQ(failure_of<NotFound>([] { pick("auto", MachineSetup{}, "~/kelvio-no-such-post.so", false); }),
              "Özel post-processor bulunamadı: " + home + "/kelvio-no-such-post.so");
}

// ------------------------------------------------------------ plug-ins

TEST_F(ConvertDir, PluginFailuresLeaveNothingLoaded) {
    const std::string text_file = path("not-a-library.so");
    write_file_durable(path_from_utf8(text_file), "not a shared library\n");
    const std::string ONE = "Özel post içinde adı Post ile biten tek bir sınıf olmalı.";
    struct Case {
        std::string file;
        std::string message;
    };
    const Case cases[] = {
        {text_file, "Post-processor yüklenemedi: " + text_file},
        {PLUGINS + "other_abi.so", "Post-processor yüklenemedi: " + PLUGINS + "other_abi.so"},
        {PLUGINS + "two_posts.so", ONE},
        {PLUGINS + "no_post.so", ONE},
        {PLUGINS + "failing_init.so", "Eklenti başlatılamadı: lisans dosyası yok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(failure_of<InvalidValue>([&] { pick("auto", MachineSetup{}, c.file, false); }), c.message);
        EXPECT_EQ(::dlopen(c.file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    }
}

TEST_F(ConvertDir, PluginStaysLoadedWhileItsPostLives) {
    std::shared_ptr<PostProcessor> post;
    {
        const PostClass cls = pick("auto", MachineSetup{}, EXAMPLE, false);
        EXPECT_EQ(cls.name, "Kesim listesi");
        EXPECT_FALSE(cls.builtin);
        post = cls.make(utf8_of(dir), "", false);
        EXPECT_EQ(post->name(), "Kesim listesi");
        // A failure of the plug-in's constructor reaches the caller as a failure.
        EXPECT_EQ(failure_of<InvalidValue>([&] { cls.make(utf8_of(dir), "FAIL", false); }),
                  "CutListPost: bu tarih kabul edilmez");
    }
    void* still = ::dlopen(EXAMPLE.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still) ::dlclose(still);
    EXPECT_EQ(post->name(), "Kesim listesi");
    post.reset();
    EXPECT_EQ(::dlopen(EXAMPLE.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// ------------------------------------------------------------ conversion log

TEST_F(ConvertDir, ConversionLogWithoutAndWithAPPFile) {
    const std::string pp = path("MX_340_70.PP");
    write_container(pp, "MX340_70.qs", "version = \"2.4\";\n");
    const std::string out = path("out");
    struct Case {
        std::string pp;
        std::string pp_line;
    };
    const Case cases[] = {
        {"", "PP     : - -> post: Kesim listesi"},
        {pp, "PP     : MX340_70.qs v2.4 -> post: Kesim listesi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pp);
        std::vector<std::string> log;
        ConvertOptions o;
        o.post_file = EXAMPLE;
        o.sysdate = WEDNESDAY;
        o.log = [&](const std::string& line) { log.push_back(line); };
        const Result r = convert(A7, MCF, out, "", c.pp, o);
        const std::vector<std::string> expected = {
            "JBX    : A7.jbx  (1 bar)",
            "Makine : MX_340_70  (MX_340_70.mcf)",
            "Takım  : 15 takım (MX_340_70.tool)",
            c.pp_line,
            "Bitti  : 1 kesim, 1 makro, 0 uyarı",
            "  -> " + out + "/cuts.txt",
        };
        EXPECT_EQ(log, expected);
        EXPECT_EQ(r.files, std::vector<std::string>{out + "/cuts.txt"});
        EXPECT_EQ(r.job_name, "cuts");
        EXPECT_EQ(r.cuts, 1);
        EXPECT_EQ(r.macros, 1);
        EXPECT_EQ(r.post_name, "Kesim listesi");
        EXPECT_EQ(read_file(path_from_utf8(out + "/cuts.txt")), "1;1000;1\n");
    }
}

TEST_F(ConvertDir, UnreadablePPFileOnlyChangesTheLog) {
    const std::string pp = path("broken.PP");
    write_file_durable(path_from_utf8(pp), std::string("\x00\x00\x00\x07garbage", 11));
    JbxJob job = load_jbx(A7);
    MachineSetup setup = load_machine_setup(MCF, "", pp);
    std::vector<std::string> log;
    ConvertOptions o;
    o.sysdate = WEDNESDAY;
    o.log = [&](const std::string& line) { log.push_back(line); };
    convert_job(job, setup, path("out"), o);
    ASSERT_GE(log.size(), 4u);
    EXPECT_TRUE(log[2].starts_with("PP     : (okunamadı: ")) << log[2];
    EXPECT_TRUE(log[2].ends_with(") -> post: Kelvio MX 340/70")) << log[2];
    EXPECT_TRUE(log[3].starts_with("PP ayarı okunamadı; Dostek modu kapalı: ")) << log[3];
}

TEST_F(ConvertDir, ValuesNeverMoveAColumnOfTheJobList) {
    // Field separators and line ends in texts of the job, a bar and the cuts
    // are replaced, each named once by a warning; every line keeps its 32
    // fields, and the subprogram calls stay in their column.
    const std::string jbx =
        ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = A7\ninfo3 = Firma;Şube\n"
        ":BAR\nBIdentno = P50\nBSurface = ELOKSAL;MAT\nBWidth = 50\nBHeight = 60\nBLength = 6000\n"
        "BMaterial = Aluminium\n"
        ":CUT\nCLength = 1000\nCCount = 2\nCAngleLV = 90\nCAngleRV = 90\nCPartNo = 7\n"
        "CDescription = Kanat;sol;;\nCInfo = X1\n"
        ":WORK\nWType = C\nWX1 = 100\nWY1 = 25\nWW1 = 8\nWDT0D = 3\nWDT0M = 1\n"
        ":CUT\nCLength = 500\nCAngleLV = 90\nCAngleRV = 90\nCPartNo = 8\nCDescription = Alt\n"
        ":WORK\nWType = C\nWX1 = 200\nWY1 = 25\nWW1 = 8\nWDT0D = 3\nWDT0M = 1\n";
    write_file_durable(path_from_utf8(path("job.jbx")), jbx);
    JbxJob job = load_jbx(path("job.jbx"));
    // Line ends typed into a value: the value holds them as blanks (CR LF two),
    // so the job list gets them as blanks without a warning.
    CutRec& second = *job.bars.at(0)->cuts.at(1);
    second.sec->values.set("CInfo", "çizim\r\n2\r");
    second.sec->values.set("CFrameTrolley", "T\n1\v2\f3\x1c" "4\x1d" "5\x1e" "6\u0085" "7\u2028" "8\u2029" "9");
    second.sec->values.set("CBarCode", "B;1");
    MachineSetup setup = load_machine_setup(MCF);
    ConvertOptions o;
    o.sysdate = "Salı; 15.12.2026";
    o.log = [](const std::string&) {};
    const Result r = convert_job(job, setup, path("out"), o);

    const std::string csv = text::decode_replace(read_file(path_from_utf8(path("out") + "/A7/A7.csv")), text::Encoding::Cp1254);
    std::vector<std::vector<std::string>> rows;
    std::size_t at = 0;
    while (at < csv.size()) {
        const std::size_t end = csv.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string line = csv.substr(at, end - at);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        std::vector<std::string> fields(1);
        for (const char c : line) {
            if (c == ';') fields.emplace_back();
            else fields.back().push_back(c);
        }
        rows.push_back(fields);
        at = end + 2;
    }
    ASSERT_EQ(rows.size(), 4u);  // header and three cut copies
    struct Expect {
        std::string code, info, trolley, customer, date, data1, data2, data3;
    };
    const Expect expected[] = {
        {"P50_ELOKSAL,MAT", "ELOKSAL,MAT", "", "Firma,Şube", "Salı, 15.12.2026", "Kanat,sol,,", "0", "X1"},
        {"P50_ELOKSAL,MAT", "ELOKSAL,MAT", "", "Firma,Şube", "Salı, 15.12.2026", "Kanat,sol,,", "0", "X1"},
        {"P50_ELOKSAL,MAT", "ELOKSAL,MAT", "T 1 2 3 4 5 6 7 8 9", "Firma,Şube", "Salı, 15.12.2026", "Alt", "B,1",
         "çizim  2 "},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& f = rows[i + 1];
        ASSERT_EQ(f.size(), 32u) << i;
        const Expect& e = expected[i];
        EXPECT_EQ(f[7], e.code);
        EXPECT_EQ(f[8], e.info);
        EXPECT_EQ(f[11], e.trolley);
        EXPECT_EQ(f[19], e.customer);
        EXPECT_EQ(f[20], e.date);
        EXPECT_EQ(f[28], e.data1);
        EXPECT_EQ(f[29], e.data2);
        EXPECT_EQ(f[30], e.data3);
        // The call of the cut's subprogram: H, tool 03, number, X reference.
        EXPECT_EQ(f[21].size(), 12u) << f[21];
        EXPECT_TRUE(f[21].starts_with("H03000")) << f[21];
        EXPECT_EQ(f[22], "0");  // isfix
        EXPECT_EQ(f[31], "");
    }
    // One warning per value, not per copy.
    const std::vector<std::string> named = {"İş: info3 ", "İş: tarih ", "Bar 1: BSurface ",
                                            "Bar 1 / Kesim 1: CDescription ", "Bar 1 / Kesim 2: CBarCode "};
    std::vector<std::string> changed;
    for (const auto& w : r.warnings)
        if (w.find("CSV satırını bozacak") != std::string::npos) changed.push_back(w);
    EXPECT_EQ(changed.size(), named.size());
    for (const auto& n : named) {
        EXPECT_EQ(std::count_if(changed.begin(), changed.end(), [&](const std::string& w) { return w.starts_with(n); }), 1)
            << n;
    }
}

TEST_F(ConvertDir, CharactersTheJobListCannotHoldAreWarned) {
    // The job list is cp1254: what it cannot hold is written as "?", as
    // before, and the run's warnings name it once, with the file.
    const std::string jbx =
        ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = A7\n"
        ":BAR\nBIdentno = P50\nBWidth = 50\nBHeight = 60\nBLength = 6000\nBMaterial = Aluminium\n"
        ":CUT\nCLength = 1000\nCCount = 2\nCAngleLV = 90\nCAngleRV = 90\n"
        "CDescription = \xC5\x9Eişe al\xC4\x81 \xE4\xB8\xAD\n"  // Şişe alā 中
        ":WORK\nWType = C\nWX1 = 100\nWY1 = 25\nWW1 = 8\nWDT0D = 3\nWDT0M = 1\n";
    write_file_durable(path_from_utf8(path("job.jbx")), jbx);
    JbxJob job = load_jbx(path("job.jbx"));
    EXPECT_TRUE(job.warnings.empty());
    MachineSetup setup = load_machine_setup(MCF);
    ConvertOptions o;
    o.sysdate = WEDNESDAY;
    o.log = [](const std::string&) {};
    const Result r = convert_job(job, setup, path("out"), o);
    const std::string csv = read_file(path_from_utf8(path("out") + "/A7/A7.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '?'), 4) << csv;
    EXPECT_NE(csv.find(";\xDE\x69\xFE\x65 al? ?;"), std::string::npos) << csv;
    std::vector<std::string> told;
    for (const auto& w : r.warnings)
        if (w.find("olarak yazılan") != std::string::npos) told.push_back(w);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(marks::plain(told[0]), "A7.csv: Dosyaya \"?\" olarak yazılan karakterler (cp1254'te yok): \xC4\x81\xE4\xB8\xAD");
}

// ------------------------------------------------------------ command line

TEST(CommandLine, BadArgumentsGiveUsageAndExitCodeTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--bogus"}, "tanınmayan argümanlar: --bogus"},
        {{"a.jbx", "b.jbx"}, "tanınmayan argümanlar: b.jbx"},
        {{"--migrate-machine-data"}, "tanınmayan argümanlar: --migrate-machine-data"},
        {{"--direction", "2"}, "--direction: geçersiz değer: '2' (0 veya 1 olmalı)"},
        {{"--direction", "1.0"}, "--direction: geçersiz değer: '1.0' (0 veya 1 olmalı)"},
        {{"--order", "fast"}, "--order: geçersiz değer: 'fast' (seçenekler: auto, simu, tool_desc, jbx, x)"},
        {{"--order", "x", "--order", "Jbx"}, "--order: geçersiz değer: 'Jbx' (seçenekler: auto, simu, tool_desc, jbx, x)"},
        // the argument parser's own failures, in our words
        {{"job.jbx", "--mcf"}, "--mcf: değer eksik"},
        {{"--direction"}, "--direction: değer eksik"},
        {{"--out", "o", "--order"}, "--order: değer eksik"},
        {{"--all=x"}, "--all: geçersiz değer"},
        {{"--gui=belki"}, "--gui: geçersiz değer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Cli r = cli(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("Kullanım: Kelvio [SEÇENEKLER] [jbx]\n")) << r.err;
        EXPECT_NE(r.err.find("Kelvio: hata: " + c.error + "\n"), std::string::npos) << r.err;
        EXPECT_TRUE(r.err.ends_with("Kelvio: hata: " + c.error + "\n")) << r.err;
    }
}

TEST(CommandLine, HelpOnStandardOutput) {
    for (const char* flag : {"-h", "--help"}) {
        const Cli r = cli({flag, "--bogus-is-not-looked-at"});
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.out.starts_with("JBX -> makine CSV + G-kodu dönüştürücü\n")) << r.out;
        for (const char* text : {"JBX iş dosyası", "Takım dosyası (.tool) - boşsa MCF'den bulunur",
                                 "Makine yönü (0: L->R, 1: L<-R). Boşsa MCF PPVar0",
                                 "CSV tarih metni (ör. \"Çarşamba 23.09.2026\")", "Post adı (auto, mx340_70)",
                                 "Pasif (disable) bar/kesimleri de işle", ".PP içindeki script'i .qs olarak çıkar",
                                 "Grafik arayüzü aç", "--post-file"})
            EXPECT_NE(r.out.find(text), std::string::npos) << text;
        EXPECT_EQ(r.err, "");
        // The descriptions start in one column on the screen, counted in
        // characters ("METİN" has six bytes).
        for (const char* desc : {"Makine parametre dosyası (.mcf)", "Çıktı klasörü", "İşlem sırası"}) {
            const std::size_t at = r.out.find(desc);
            ASSERT_NE(at, std::string::npos) << desc;
            const std::size_t line = r.out.rfind('\n', at) + 1;
            std::size_t column = 0;
            for (std::size_t i = line; i < at; ++i)
                if ((static_cast<unsigned char>(r.out[i]) & 0xC0) != 0x80) ++column;
            EXPECT_EQ(column, 34u) << r.out.substr(line, at - line + 20);
        }
    }
}

TEST(CommandLine, WithoutJobOrMachineTheWindowIsAskedFor) {
    std::vector<std::string> seen;
    set_gui_runner([&](const std::string& job) { seen.push_back(job); });
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--gui"}, {"job.jbx"}, {"--mcf", "m.mcf"}, {"job.jbx", "--mcf", "m.mcf", "--gui"}}) {
        EXPECT_EQ(cli(args).code, 0);
    }
    // The job as a path of the folder the program was started in.
    const std::string job = utf8_of(platform::start_folder() / "job.jbx");
    EXPECT_EQ(seen, (std::vector<std::string>{"", job, "", job}));
    set_gui_runner(std::nullopt);
    // No main window in this build: a clear refusal.
    EXPECT_EQ(failure_of<InvalidValue>([] { cli({"--gui"}); }), NO_MAIN_WINDOW);
}

TEST_F(ConvertDir, RelativePathsNameTheFilesOfTheStartFolder) {
    // Started in `dir`; then the working folder changes, as an installed
    // copy's does.
    fs::create_directories(dir / "jobs");
    fs::create_directories(dir / "elsewhere");
    fs::copy_file(A7, dir / "jobs/A7.jbx");
    const std::string mcf = utf8_of(fs::relative(MCF, dir));
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    platform::remember_start_folder();
    fs::current_path(dir / "elsewhere");
    const Cli given = cli({"jobs/A7.jbx", "--mcf", mcf, "--out", "relout", "--date", WEDNESDAY});
    const Cli by_default = cli({"jobs/A7.jbx", "--mcf", mcf, "--date", WEDNESDAY});
    std::vector<std::string> window;
    set_gui_runner([&](const std::string& job) { window.push_back(job); });
    cli({"jobs/ro.jbx", "--gui"});
    set_gui_runner(std::nullopt);
    fs::current_path(before);
    platform::remember_start_folder();

    ASSERT_EQ(given.code, 0) << given.out << given.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "relout/A7/A7.csv"));
    EXPECT_NE(given.out.find("  -> " + utf8_of(dir / "relout") + "/A7/A7.csv\n"), std::string::npos) << given.out;
    ASSERT_EQ(by_default.code, 0) << by_default.out << by_default.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "NC_Out/A7/A7.csv"));
    EXPECT_NE(by_default.out.find("  -> " + utf8_of(dir / "NC_Out") + "/A7/A7.csv\n"), std::string::npos)
        << by_default.out;
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    // The window gets (and keeps as the last job) the path of the start folder.
    EXPECT_EQ(window, std::vector<std::string>{utf8_of(dir / "jobs/ro.jbx")});
}

TEST_F(ConvertDir, ExitCodesOfConversions) {
    const std::string empty_job = path("empty.jbx");
    write_file_durable(path_from_utf8(empty_job), ":JOB\nJIdentNo = E\n");
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{A7, "--mcf", MCF, "--out", path("a"), "--post-file", EXAMPLE}, 0},
        {{empty_job, "--mcf", MCF, "--out", path("b"), "--post-file", EXAMPLE}, 1},  // nothing written
    };
    for (const Case& c : cases) {
        const Cli r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
    }
    // Failures pass to the caller (the start-up failure handler ends with 1).
    EXPECT_EQ(failure_of<NotFound>([&] { cli({path("none.jbx"), "--mcf", MCF, "--out", path("c")}); }).empty(),
              false);
    EXPECT_EQ(failure_of<InvalidValue>([&] { cli({A7, "--mcf", MCF, "--post", "other", "--out", path("d")}); }),
              "Bilinmeyen post: other. Mevcut: mx340_70");
    EXPECT_FALSE(fs::exists(path("d")));
}

// The set-up and the job are read side by side; a failure of either ends
// the conversion before any output, and when both fail it is the set-up's
// that is reported.
TEST_F(ConvertDir, LoadFailuresOfTheSetUpAndTheJob) {
    const std::string no_job = path("none.jbx");
    const std::string no_mcf = path("none.mcf");
    const std::string no_tool = path("none.tool");
    const std::string folder = utf8_of(dir);
    struct Case {
        std::string job, mcf, tool;
        std::string message;
    };
    const Case cases[] = {
        {no_job, MCF, "", "Dosya bulunamadı: " + no_job},
        {A7, no_mcf, "", "Dosya bulunamadı: " + no_mcf},
        {no_job, no_mcf, "", "Dosya bulunamadı: " + no_mcf},
        {A7, MCF, no_tool, "Dosya bulunamadı: " + no_tool},
        {no_job, MCF, no_tool, "Dosya bulunamadı: " + no_tool},
        {folder, MCF, "", "Dosya okunamadı: " + folder + " (yol bir klasör)"},
        {folder, no_mcf, "", "Dosya bulunamadı: " + no_mcf},
    };
    for (const Case& c : cases) {
        const std::string out = path("out");
        ConvertOptions options;
        options.log = [](const std::string&) {};
        EXPECT_EQ(failure_of<Error>([&] { convert(c.job, c.mcf, out, c.tool, "", options); }), c.message)
            << c.job << " " << c.mcf << " " << c.tool;
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(ConvertDir, RepeatedOptionsTakeTheLastValue) {
    const Cli r = cli({A7, "--mcf", "nowhere.mcf", "--mcf", MCF, "--out", path("first"), "--out", path("last"),
                       "--post-file", EXAMPLE, "--direction", "1", "--direction", "0", "--all", "--all"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(path("last/cuts.txt")));
    EXPECT_FALSE(fs::exists(path("first")));
    EXPECT_NE(r.out.find("JBX    : A7.jbx  (1 bar)\n"), std::string::npos) << r.out;
}

// ------------------------------------------------------------ --extract-pp

TEST_F(ConvertDir, ExtractPPWritesBesideThePPFile) {
    struct Case {
        std::string stored_name;
        std::string written;
        std::string printed_name;
    };
    const Case cases[] = {
        {"main.qs", "MX_340_70_main.qs", "main.qs"},
        {"../../outside/evil.qs", "MX_340_70_evil.qs", "../../outside/evil.qs"},
        {"C:\\scripts\\win.qs", "MX_340_70_win.qs", "C:\\scripts\\win.qs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored_name);
        fs::remove_all(dir / "pp");
        fs::create_directories(dir / "pp");
        const std::string pp = path("pp/MX_340_70.PP");
        write_container(pp, c.stored_name, "version = \"1.3\";\nvar ş = 1;\n");
        const Cli r = cli({"--extract-pp", pp, "job.jbx", "--gui"});
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string target = path("pp/" + c.written);
        EXPECT_EQ(r.out, c.printed_name + " (v1.3) -> " + target + "\n");
        EXPECT_EQ(read_file(path_from_utf8(target)), "version = \"1.3\";\nvar ş = 1;\n");
        std::size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 2u) << "wrote outside the PP file's folder";
    }
    EXPECT_EQ(extract_pp_target("/a/b/X.PP", ""), "/a/b/X_script.qs");
    EXPECT_EQ(extract_pp_target("/a/b/X.PP", "dir/"), "/a/b/X_script.qs");
    EXPECT_EQ(extract_pp_target("/a/b/noext", "m.qs"), "/a/b/noext_m.qs");
}

#ifndef _WIN32
// The script's name is made beside the PP file, in a folder others may write:
// a link found under it (whoever made it) is refused, never written through.
TEST_F(ConvertDir, ExtractPPRefusesALinkUnderTheNameItMakes) {
    fs::create_directories(dir / "pp");
    const std::string pp = path("pp/MX_340_70.PP");
    write_container(pp, "main.qs", "version = \"1.3\";\n");
    const fs::path victim = dir / "victim.txt";
    write_file_durable(victim, "the victim's own text");
    const fs::path planted = dir / "pp" / "MX_340_70_main.qs";
    fs::create_symlink(victim, planted);
    EXPECT_EQ(failure_of<PermissionDenied>([&] { cli({"--extract-pp", pp}); }),
              "Dosya yazılamadı: " + utf8_of(planted) + " (yerinde bir sembolik bağlantı var)");
    EXPECT_EQ(read_file(victim), "the victim's own text");
    EXPECT_TRUE(fs::is_symlink(planted));
}
#endif

#ifndef _WIN32
// A FIFO under the script's name is refused, not opened (nothing waits) and
// not replaced by a plain file.
TEST_F(ConvertDir, ExtractPPRefusesAFifoUnderTheNameItMakes) {
    fs::create_directories(dir / "pp");
    const std::string pp = path("pp/MX_340_70.PP");
    write_container(pp, "main.qs", "version = \"1.3\";\n");
    const fs::path fifo = dir / "pp" / "MX_340_70_main.qs";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(failure_of<WrongKind>([&] { cli({"--extract-pp", pp}); }),
              "Dosya yazılamadı: " + utf8_of(fifo) + " (normal bir dosya değil)");
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}
#endif

TEST_F(ConvertDir, CustomerModeOfThePPFileReachesTheBuiltInPost) {
    struct Case {
        std::string script;
        bool customer;
    };
    const Case cases[] = {{"version = \"1.0\";\ndostek = true;\n", true}, {"version = \"1.0\";\ndostek = 0;\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const std::string pp = path("MX.PP");
        write_container(pp, "MX340_70.qs", c.script);
        ConvertOptions o;
        o.sysdate = WEDNESDAY;
        o.log = [](const std::string&) {};
        const Result r = convert(A7, MCF, path("out"), "", pp, o);
        if (c.customer) {
            // A time stamp (ddmm of the date text and the time of day), "_" and the ident.
            EXPECT_EQ(r.job_name.size(), std::string("2309140509_A7").size()) << r.job_name;
            EXPECT_TRUE(r.job_name.starts_with("2309") && r.job_name.ends_with("_A7")) << r.job_name;
        } else {
            EXPECT_EQ(r.job_name, "A7");
        }
        EXPECT_EQ(r.files.size(), 2u);
    }
}

// ------------------------------------------------------------ examples

// Every example job converts, and no operation of it cuts air: by the
// engine's own face frames, every tool position of every depth step (the
// centre on the surface, the contour's entry, exit and segment ends at the
// step's depth) lies within the bar's section and the cut's length.
TEST_F(ConvertDir, ExampleJobsConvertAndCutTheirBars) {
    const fs::path examples = fs::path(KELVIO_SOURCE_ROOT) / "examples";
    const std::string tools = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.tool";
    int jobs = 0;
    for (const auto& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() != ".jbx") continue;
        ++jobs;
        SCOPED_TRACE(utf8_of(entry.path().filename()));
        const Cli r = cli({utf8_of(entry.path()), "--mcf", MCF, "--out", path("out" + std::to_string(jobs))});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(" 0 uyarı\n"), std::string::npos) << r.out;

        JbxJob job = load_jbx(utf8_of(entry.path()));
        MachineSetup setup = load_machine_setup(MCF, tools);
        Engine engine(job, setup, EngineOptions{}, [](const std::string&) {});
        int operations = 0;
        for (const auto& bar : job.bars) {
            const double width = bar->f("BWidth");
            const double height = bar->f("BHeight");
            for (const auto& cut : bar->cuts) {
                PreparedCut prepared = engine.prepare_cut(*cut);
                const double length = prepared.cut->CLength;
                std::vector<WorkContext*> works;
                for (Unit& u : prepared.units) {
                    if (u.work) works.push_back(u.work.get());
                    if (u.batch)
                        for (auto& w : u.batch->works) works.push_back(w.get());
                }
                for (WorkContext* wc : works) {
                    ++operations;
                    const std::string what = wc->rec->s("WComment") + " X" + wc->rec->s("WX1");
                    auto inside = [&](const Point3& p, const std::string& where) {
                        constexpr double tol = 1e-6;
                        EXPECT_TRUE(p.x >= -tol && p.x <= length + tol && p.y >= -tol && p.y <= width + tol &&
                                    p.z >= -tol && p.z <= height + tol)
                            << what << " " << where << ": (" << p.x << ", " << p.y << ", " << p.z << ") outside "
                            << length << " x " << width << " x " << height;
                    };
                    inside(wc->frame.to_global(wc->cx, wc->cy, wc->surface_z), "surface");
                    for (int i = 0; i < wc->WDTCount; ++i) {
                        wc->WDTActStep = i;
                        const std::string step = "step " + std::to_string(i);
                        for (const auto p : {C::Pos, C::In, C::Ex}) inside(wc->abs(p, C::Depth), step);
                        for (const Seg& s : wc->path.segs) {
                            wc->seg = s;
                            inside(wc->abs(C::M1, C::Depth), step);
                            inside(wc->abs(C::M2, C::Depth), step);
                        }
                        wc->seg.reset();
                    }
                    wc->WDTActStep = 0;
                }
            }
        }
        EXPECT_GT(operations, 0);
    }
    EXPECT_GT(jobs, 0);
}

// ------------------------------------------------------------ staged output

namespace {

using test::differing;
using test::tree_of;

// Makes the durable write number `n` (from 1) fail as a full disk would.
class DiskFullAt {
public:
    explicit DiskFullAt(int n) : fault_([this, n](const fs::path&) { return ++writes_ == n ? ENOSPC : 0; }) {}
    int writes() const { return writes_; }

private:
    int writes_ = 0;
    test::ScopedWriteFault fault_;
};

}  // namespace

// A job with more subprograms than the machine's four-digit names hold is
// refused before a single file is written (not after thousands were written,
// made durable and removed again): the output folder stays as it was.
TEST_F(ConvertDir, MoreSubprogramsThanTheNamesHoldAreRefusedBeforeAnyIsWritten) {
    std::string text = ":JOB\nJIdentNo = COK\n:BAR\nBIdentno = P50\nBSurface = ELOKSAL\nBWidth = 50\n"
                       "BHeight = 60\nBLength = 6000\nBCount = 1\nBMaterial = Aluminium\n";
    // 10,001 round pockets, each of its own size: one subprogram each.
    for (int k = 0; k < 10001; ++k) {
        if (k % 100 == 0) text += ":CUT\nCLength = 5000\nCCount = 1\nCAngleLV = 90\nCAngleRV = 90\n";
        text += ":WORK\nWType = C\nWSide = 1\nWX1 = " + std::to_string(100 + 45 * (k % 100)) +
                "\nWY1 = 25\nWW1 = " + std::to_string(6.0 + 0.001 * k) + "\nWDT0D = 3\nWDT0M = 1\n";
    }
    const std::string job = path("cok.jbx");
    write_file_durable(path_from_utf8(job), text);
    const std::string out = path("NC_Out");
    fs::create_directories(out);
    write_file_durable(path_from_utf8(out) / "baska.csv", "x\n");
    const auto before = tree_of(out);
    int writes = 0;
    ConvertOptions o;
    o.sysdate = WEDNESDAY;
    o.log = [](const std::string&) {};
    std::string refusal;
    {
        const test::ScopedWriteFault count([&](const fs::path& target) {
            writes += utf8_of(target).starts_with(out + "/") ? 1 : 0;
            return 0;
        });
        refusal = failure_of<PostError>([&] { convert(job, MCF, out, "", "", o); });
    }
    EXPECT_EQ(refusal, "Alt program numarası 9999'u aşıyor (10000); makinenin dosya adları dört basamaklı.");
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(tree_of(out), before);
}

TEST_F(ConvertDir, FailedRunLeavesTheEarlierOutputAsItWas) {
    const std::string job_path = std::string(KELVIO_SOURCE_ROOT) + "/examples/sash.jbx";
    const std::string out = path("NC_Out");
    auto run = [&](long long direction, const std::string& into) {
        ConvertOptions o;
        o.sysdate = WEDNESDAY;
        o.machine_direction = direction;
        o.log = [](const std::string&) {};
        return convert(job_path, MCF, into, "", "", o);
    };
    // The earlier output, and what the new run (the other direction) writes
    // into an empty folder.
    const Result first = run(0, out);
    const auto earlier = tree_of(out);
    const Result fresh = run(1, path("fresh"));
    const auto expected = tree_of(path("fresh"));
    ASSERT_GE(fresh.files.size(), 3u);
    ASSERT_NE(differing(earlier, expected), "");

    for (int n = 1; n <= static_cast<int>(fresh.files.size()); ++n) {
        SCOPED_TRACE("disk full at write " + std::to_string(n));
        DiskFullAt full(n);
        const std::string message = failure_of<IoError>([&] { run(1, out); });
        EXPECT_TRUE(message.starts_with("Dosya yazılamadı: " + out + "/" + first.job_name + "/")) << message;
        EXPECT_TRUE(message.ends_with(" (diskte yer kalmadı)")) << message;
        EXPECT_EQ(differing(tree_of(out), earlier), "");
    }
    // A run that succeeds replaces the job folder whole.
    const Result second = run(1, out);
    EXPECT_EQ(differing(tree_of(out), expected), "");
    for (const std::string& f : second.files) {
        EXPECT_TRUE(f.starts_with(out + "/" + first.job_name + "/")) << f;
        EXPECT_TRUE(fs::is_regular_file(f)) << f;
    }
    // A run that fails into a folder that did not exist leaves none behind.
    {
        DiskFullAt full(2);
        failure_of<IoError>([&] { run(1, path("new/NC")); });
    }
    EXPECT_FALSE(fs::exists(path("new")));
}

// A run is done only once its moves are on the disk: the output folder's
// entries, and those of every folder the run had to make. A sync that fails
// fails the run and leaves the earlier output (or no folder) behind.
TEST_F(ConvertDir, FolderSyncsOfTheMoveIntoPlaceDecideTheRun) {
    const std::string job_path = std::string(KELVIO_SOURCE_ROOT) + "/examples/sash.jbx";
    auto run = [&](const std::string& into) {
        ConvertOptions o;
        o.sysdate = WEDNESDAY;
        o.log = [](const std::string&) {};
        return convert(job_path, MCF, into, "", "", o);
    };
    const std::string out = path("NC_Out");
    run(out);
    const auto earlier = tree_of(out);

    struct Case {
        const char* what;
        std::string into;     // the output folder
        std::string failing;  // the folder whose sync fails
        bool folder_left;     // the output folder is still there afterwards
    };
    const Case cases[] = {
        {"output folder of an earlier run", out, out, true},
        {"new output folder", path("new/NC"), path("new/NC"), false},
        {"folder made for a new one", path("made/NC"), path("made"), false},
        {"folder above the made ones", path("above/NC"), utf8_of(dir), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        {
            const test::ScopedWriteFault fail([&](const fs::path& target) {
                return target.lexically_normal() == fs::path(c.failing).lexically_normal() ? EIO : 0;
            });
            message = failure_of<IoError>([&] { run(c.into); });
        }
        EXPECT_EQ(message, "Dosya yazılamadı: " + utf8_of(fs::path(c.failing).lexically_normal()) +
                               " (giriş/çıkış hatası)");
        EXPECT_EQ(fs::exists(c.into), c.folder_left);
        EXPECT_EQ(differing(tree_of(out), earlier), "");
    }
    // Without a fault the output folder and each folder above it that the run
    // made are synced.
    std::vector<std::string> asked;
    Result made;
    {
        const test::ScopedWriteFault record([&](const fs::path& target) {
            if (fs::is_directory(target)) asked.push_back(utf8_of(fs::path(target).lexically_normal()));
            return 0;
        });
        made = run(path("deep/er/NC"));
    }
    EXPECT_FALSE(made.files.empty());
    for (const std::string& folder : {path("deep/er/NC"), path("deep/er"), path("deep"), utf8_of(dir)}) {
        EXPECT_NE(std::find(asked.begin(), asked.end(), folder), asked.end()) << folder;
    }
}

TEST_F(ConvertDir, StagingFoldersOfKilledRunsGoAtTheNextRun) {
    const std::string out = path("out");
    fs::create_directories(dir / "out" / ".kelvio-run-killed0" / "A7" / "macros");
    write_file_durable(dir / "out" / ".kelvio-run-killed0" / "A7" / "A7.csv", "half");
    // One that a live run holds stays.
    fs::create_directories(dir / "out" / ".kelvio-run-running");
    const int held = ::open((dir / "out" / ".kelvio-run-running").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ConvertOptions o;
    o.sysdate = WEDNESDAY;
    o.log = [](const std::string&) {};
    convert(A7, MCF, out, "", "", o);
    ::close(held);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(utf8_of(e.path().filename()));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".kelvio-run-running", "A7"}));
}

namespace {

const std::string SASH = std::string(KELVIO_SOURCE_ROOT) + "/examples/sash.jbx";

Result quiet_convert(const std::string& into, long long direction = 0) {
    ConvertOptions o;
    o.sysdate = WEDNESDAY;
    o.machine_direction = direction;
    o.log = [](const std::string&) {};
    return convert(SASH, MCF, into, "", "", o);
}

// The entries of a folder tree, staging folders of killed runs left out.
std::map<std::string, std::string> visible_tree(const fs::path& root) {
    auto tree = tree_of(root);
    std::erase_if(tree, [](const auto& e) { return e.first.starts_with(STAGING_PREFIX); });
    return tree;
}

// The names directly in a folder, sorted.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(utf8_of(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `body` in a child process, without root's rights when the tests run
// as root (as the nobody user, in folders it owns), and returns what the
// child wrote to the pipe it is given.
std::string in_child_without_root(const fs::path& dir, const std::function<std::string()>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "no pipe";
    if (::geteuid() == 0) {
        for (const auto& e : fs::recursive_directory_iterator(dir)) (void)::lchown(e.path().c_str(), 65534, 65534);
        (void)::chown(dir.c_str(), 65534, 65534);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string said;
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            said = "could not leave root";
        } else {
            try {
                said = body();
            } catch (const std::exception& e) {
                said = std::string("failure: ") + e.what();
            }
        }
        (void)!::write(pipe_fds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string heard;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) heard.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return heard;
}

}  // namespace

// A re-run replaces what the run writes (its job list and its subprogram
// folder, whole: no subprogram of the earlier run stays) and keeps the
// operator's own entries in the job folder, the very files, not copies.
TEST_F(ConvertDir, ReRunKeepsTheOperatorsEntriesOfTheJobFolder) {
    const std::string out = path("out");
    const Result fresh = quiet_convert(path("fresh"), 1);
    const Result first = quiet_convert(out, 0);
    const fs::path job = path_from_utf8(out) / first.job_name;
    write_file_durable(job / "notlar.txt", "kesim sırası: önce kanat\n");
    fs::create_directories(job / "cizimler" / "eski");
    write_file_durable(job / "cizimler" / "a.dxf", "0\nEOF\n");
    write_file_durable(job / "macros" / "L99999.nc", "eski\n");
    fs::create_symlink("notlar.txt", job / "bak");
    fs::create_directories(path_from_utf8(out) / "baska_is");
    write_file_durable(path_from_utf8(out) / "baska_is" / "x.csv", "x\n");
    struct stat notes_before {}, drawings_before {};
    ASSERT_EQ(::stat((job / "notlar.txt").c_str(), &notes_before), 0);
    ASSERT_EQ(::stat((job / "cizimler").c_str(), &drawings_before), 0);

    quiet_convert(out, 1);
    auto want = tree_of(fs::path(path("fresh")) / fresh.job_name);
    want["notlar.txt"] = "kesim sırası: önce kanat\n";  // (the link "bak" reads as its file)
    want["cizimler"] = want["cizimler/eski"] = "<folder>";
    want["cizimler/a.dxf"] = "0\nEOF\n";
    EXPECT_EQ(differing(tree_of(job), want), "");
    EXPECT_EQ(differing(want, tree_of(job)), "");
    std::map<std::string, std::string> others = tree_of(out);
    std::erase_if(others, [&](const auto& e) { return e.first.starts_with(first.job_name); });
    EXPECT_EQ(others, (std::map<std::string, std::string>{{"baska_is", "<folder>"}, {"baska_is/x.csv", "x\n"}}));
    EXPECT_TRUE(fs::is_symlink(job / "bak"));
    EXPECT_EQ(fs::read_symlink(job / "bak"), "notlar.txt");
    struct stat notes_after {}, drawings_after {};
    ASSERT_EQ(::stat((job / "notlar.txt").c_str(), &notes_after), 0);
    ASSERT_EQ(::stat((job / "cizimler").c_str(), &drawings_after), 0);
    EXPECT_EQ(notes_after.st_ino, notes_before.st_ino);
    EXPECT_EQ(drawings_after.st_ino, drawings_before.st_ino);
    EXPECT_EQ(names_in(out), (std::vector<std::string>{first.job_name, "baska_is"}));
}

// An entry of the operator's that stands where the run puts one of the other
// kind is never replaced: the run fails with the reason before anything moves.
TEST_F(ConvertDir, EntryOfTheOtherKindInTheRunsPlaceIsRefused) {
    const Result fresh = quiet_convert(path("fresh"));
    const std::string job = fresh.job_name;
    struct Case {
        const char* what;
        std::string entry;  // below the output folder
        bool folder;        // the operator's entry is a folder, else a file
        std::string message;
    };
    const std::string out = path("out");
    const Case cases[] = {
        {"a file of the job folder's name", job, false,
         "Klasör oluşturulamadı: " + out + "/" + job + " (aynı adda bir dosya var)"},
        {"a file of the subprogram folder's name", job + "/macros", false,
         "Klasör oluşturulamadı: " + out + "/" + job + "/macros (aynı adda bir dosya var)"},
        {"a folder of the job list's name", job + "/" + job + ".csv", true,
         "Dosya yazılamadı: " + out + "/" + job + "/" + job + ".csv (aynı adda bir klasör var)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        const fs::path entry = path_from_utf8(out) / c.entry;
        fs::create_directories(entry.parent_path());
        if (c.folder) {
            fs::create_directories(entry / "icinde");
        } else {
            write_file_durable(entry, "operatörün dosyası\n");
        }
        const auto before = tree_of(out);
        EXPECT_EQ(failure_of<IoError>([&] { quiet_convert(out); }), c.message);
        EXPECT_EQ(differing(tree_of(out), before), "");
        EXPECT_EQ(differing(before, tree_of(out)), "");
    }
}

// A job folder, its subprogram folder or its job list that is a symbolic
// link (the operator's way to the machine's share) is never replaced by a
// real entry, which would leave the earlier job behind the link for the
// machine to run: the run is refused, naming the place, before anything
// moves; the link and what it leads to stay as they were.
TEST_F(ConvertDir, ALinkInThePlaceOfTheRunsOutputIsRefused) {
    const Result fresh = quiet_convert(path("fresh"));
    const std::string job = fresh.job_name;
    const std::string out = path("out");
    struct Case {
        std::string link;  // below the output folder
        std::string message;
    };
    const Case cases[] = {
        {job, "Klasör yazılamadı: " + out + "/" + job + " (yerinde bir sembolik bağlantı var)"},
        {job + "/macros", "Klasör yazılamadı: " + out + "/" + job + "/macros (yerinde bir sembolik bağlantı var)"},
        {job + "/" + job + ".csv",
         "Dosya yazılamadı: " + out + "/" + job + "/" + job + ".csv (yerinde bir sembolik bağlantı var)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        fs::remove_all(out);
        fs::remove_all(dir / "share");
        // The share holds the earlier job's output (another direction).
        quiet_convert(path("earlier"), 1);
        const fs::path earlier = fs::path(path("earlier")) / fs::path(c.link);
        fs::rename(earlier, dir / "share");
        fs::remove_all(path("earlier"));
        const fs::path link = path_from_utf8(out) / c.link;
        fs::create_directories(link.parent_path());
        fs::create_symlink(dir / "share", link);
        const auto share = [&] {
            const fs::path p = dir / "share";
            return fs::is_directory(p) ? tree_of(p) : std::map<std::string, std::string>{{"", read_file(p)}};
        };
        const auto share_before = share();
        const auto before = tree_of(out);
        EXPECT_EQ(failure_of<PermissionDenied>([&] { quiet_convert(out); }), c.message);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(differing(tree_of(out), before), "");
        EXPECT_EQ(share(), share_before);
        EXPECT_EQ(names_in(out), (std::vector<std::string>{fs::path(c.link).begin()->string()}));
    }
}

namespace {

// Converts into `out` in a child process whose disk writes first ask
// `fault` (which may kill the child); the child's wait status.
int convert_in_child(const std::string& out, const std::function<int(const fs::path&)>& fault) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        set_write_fault(fault);
        try {
            quiet_convert(out, 1);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return status;
}

}  // namespace

// A run killed at any point of its writing or its move into place leaves
// either the earlier output or the new one, each whole, and the operator's
// entries beside it; the next run clears what the killed one left.
TEST_F(ConvertDir, KilledRunLeavesTheEarlierOrTheNewOutputWhole) {
    const std::string out = path("out");
    const Result first = quiet_convert(out, 0);
    const fs::path job = path_from_utf8(out) / first.job_name;
    write_file_durable(job / "notlar.txt", "not\n");
    fs::create_directories(job / "cizimler");
    write_file_durable(job / "cizimler" / "a.dxf", "0\nEOF\n");
    const auto earlier = tree_of(out);
    // The new output, as a run that is not killed leaves it.
    fs::copy(out, path("copy"), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    quiet_convert(path("copy"), 1);
    const auto later = tree_of(path("copy"));
    ASSERT_NE(differing(earlier, later), "");

    int kept_earlier = 0;
    int kept_later = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("killed at disk step " + std::to_string(n));
        int steps = 0;
        const int status = convert_in_child(out, [&](const fs::path&) {
            if (++steps == n) ::kill(::getpid(), SIGKILL);
            return 0;
        });
        const auto now = visible_tree(out);
        const bool is_earlier = differing(now, earlier).empty();
        const bool is_later = differing(now, later).empty();
        EXPECT_TRUE(is_earlier || is_later) << differing(now, earlier) << " /" << differing(now, later);
        kept_earlier += is_earlier;
        kept_later += is_later;
        if (!WIFSIGNALED(status)) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            break;
        }
        // Back to the earlier output for the next round.
        fs::remove_all(out);
        quiet_convert(out, 0);
        write_file_durable(job / "notlar.txt", "not\n");
        fs::create_directories(job / "cizimler");
        write_file_durable(job / "cizimler" / "a.dxf", "0\nEOF\n");
        ASSERT_EQ(differing(tree_of(out), earlier), "");
        ASSERT_LT(n, 200);
    }
    EXPECT_GT(kept_earlier, 0);
    EXPECT_GT(kept_later, 0);
    quiet_convert(out, 1);
    EXPECT_EQ(differing(tree_of(out), later), "");
}

// An entry the operator makes in the job folder while a run goes on cannot
// be carried before the exchange: it stays in the earlier job folder, inside
// the staging folder, until the run moves it over. A run killed just then
// leaves it there, and the next run puts it into the job folder (never
// removing it with the staging folder).
TEST_F(ConvertDir, EntryMadeDuringAKilledRunReachesTheJobFolderAtTheNextRun) {
    const std::string out = path("out");
    const Result first = quiet_convert(out, 0);
    const fs::path job = path_from_utf8(out) / first.job_name;
    write_file_durable(job / "notlar.txt", "not\n");
    const int status = convert_in_child(out, [&](const fs::path& target) {
        // The first sync of the output folder follows the exchange: the
        // earlier job folder is in the staging folder now. The entry is made
        // there, as one made just before the exchange would be.
        if (target != fs::path(out)) return 0;
        for (const auto& e : fs::directory_iterator(out)) {
            if (utf8_of(e.path().filename()).starts_with(STAGING_PREFIX))
                std::ofstream(e.path() / first.job_name / path_from_utf8("yeni çizim.dxf")) << "0\nEOF\n";
        }
        ::kill(::getpid(), SIGKILL);
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    quiet_convert(out, 1);
    const auto now = tree_of(job);
    ASSERT_TRUE(now.count("yeni çizim.dxf"));
    EXPECT_EQ(now.at("yeni çizim.dxf"), "0\nEOF\n");
    EXPECT_EQ(now.at("notlar.txt"), "not\n");
    EXPECT_EQ(names_in(out), (std::vector<std::string>{first.job_name}));
}

// Failures about the output folder name the folder the user gave (never the
// staging folder) and the cause.
TEST_F(ConvertDir, OutputFolderFailuresNameTheFolderAndTheCause) {
    write_file_durable(dir / "plain", "x");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string out;
        std::string message;
    };
    const Case cases[] = {
        {path("plain"), "Klasör oluşturulamadı: " + path("plain") + " (aynı adda bir dosya var)"},
        {path("fifo"), "Klasör oluşturulamadı: " + path("fifo") + " (aynı adda bir dosya var)"},
        {path("plain/sub"), "Klasör oluşturulamadı: " + path("plain/sub") + " (" + path("plain") + " bir klasör değil)"},
        {path("plain\\sub\\deeper"),
         "Klasör oluşturulamadı: " + path("plain/sub/deeper") + " (" + path("plain") + " bir klasör değil)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(failure_of<IoError>([&] { cli({A7, "--mcf", MCF, "--out", c.out}); }), c.message);
    }
    EXPECT_TRUE(fs::is_regular_file(dir / "plain"));
    // A folder that cannot be written: the folder as given, not the staging
    // folder inside it.
    fs::create_directories(dir / "locked");
    const std::string locked = path("locked");
    const std::string said = in_child_without_root(dir, [&] {
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        try {
            quiet_convert(locked + "\\");
        } catch (const PermissionDenied& e) {
            return std::string(e.what());
        }
        return std::string("no failure");
    });
    EXPECT_EQ(said, "Dosyaya erişim izni yok: " + locked);
    // A read-only file system is not a matter of permissions.
    EXPECT_EQ(failure_of<PermissionDenied>([&] { throw_file_error(fs::path(locked), EROFS, "yazılamadı"); }),
              "Dosya yazılamadı: " + locked + " (salt okunur dosya sistemi)");
}

// After the move into place the staging folder holds the earlier output; it
// goes even when a folder of that output cannot be opened or emptied as it
// stands (one the operator made read-only, or closed).
TEST_F(ConvertDir, EarlierOutputGoesWithTheStagingFolder) {
    const std::string out = path("out");
    const std::string job_name = quiet_convert(path("fresh")).job_name;
    const std::string said = in_child_without_root(dir, [&] {
        const Result first = quiet_convert(out, 0);
        const fs::path job = path_from_utf8(out) / first.job_name;
        fs::create_directories(job / "cizimler");
        fs::permissions(job / "macros", fs::perms::none);
        fs::permissions(job / "cizimler", fs::perms::owner_read | fs::perms::owner_exec);
        quiet_convert(out, 1);
        quiet_convert(out, 0);
        std::string names;
        for (const std::string& name : names_in(out)) names += name + ";";
        return names;
    });
    EXPECT_EQ(said, job_name + ";");
}

// The output reaches the disk in one round: a run into an output folder
// waits for the disk as often for one subprogram as for many (the staging
// folder once, the move into place once), not once per file and folder.
TEST_F(ConvertDir, OutputReachesTheDiskInOneRound) {
    struct Case {
        const char* what;
        std::string job;
    };
    const Case cases[] = {{"one subprogram", A7}, {"four subprograms", SASH}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConvertOptions o;
        o.sysdate = WEDNESDAY;
        o.log = [](const std::string&) {};
        const std::string out = path(c.what);
        fs::create_directories(out);
        const int before = disk_waits.load();
        const Result r = convert(c.job, MCF, out, "", "", o);
        EXPECT_EQ(disk_waits.load() - before, 2);
        EXPECT_GE(r.files.size(), 2u);
        const int again = disk_waits.load();
        convert(c.job, MCF, out, "", "", o);
        EXPECT_EQ(disk_waits.load() - again, 2);
    }
}
