// Post-processor selection, user plug-ins, the conversion API and the
// converter's command line.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/convert/convert.hpp"
#include "kelvio/desktop/gui.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/nc/posts/registry.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

const std::string PLUGINS = std::string(KELVIO_BINARY_DIR) + "/tests/plugins/";
const std::string EXAMPLE = PLUGINS + "example_post.so";
const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";
const std::string A7 = std::string(KELVIO_TEST_DATA) + "/convert/A7.jbx";
const std::string WEDNESDAY = "Çarşamba 23.09.2026";

template <class E, class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const E& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("other failure: ") + e.what();
    }
    return "no failure";
}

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
    std::string path(const std::string& name) const { return (dir / name).string(); }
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
    write_file_durable(text_file, "not a shared library\n");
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
        post = cls.make(dir.string(), "", false);
        EXPECT_EQ(post->name(), "Kesim listesi");
        // A failure of the plug-in's constructor reaches the caller as a failure.
        EXPECT_EQ(failure_of<InvalidValue>([&] { cls.make(dir.string(), "FAIL", false); }),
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
        EXPECT_EQ(read_file(out + "/cuts.txt"), "1;1000;1\n");
    }
}

TEST_F(ConvertDir, UnreadablePPFileOnlyChangesTheLog) {
    const std::string pp = path("broken.PP");
    write_file_durable(pp, std::string("\x00\x00\x00\x07garbage", 11));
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
        {{"job.jbx", "--mcf"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const Cli r = cli(c.args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("Kullanım: Kelvio [SEÇENEKLER] [jbx]\n")) << r.err;
        if (!c.error.empty()) {
            EXPECT_NE(r.err.find("Kelvio: hata: " + c.error + "\n"), std::string::npos) << r.err;
        }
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
    EXPECT_EQ(seen, (std::vector<std::string>{"", "job.jbx", "", "job.jbx"}));
    set_gui_runner(std::nullopt);
    // No main window in this build: a clear refusal.
    EXPECT_EQ(failure_of<InvalidValue>([] { cli({"--gui"}); }), NO_MAIN_WINDOW);
}

TEST_F(ConvertDir, ExitCodesOfConversions) {
    const std::string empty_job = path("empty.jbx");
    write_file_durable(empty_job, ":JOB\nJIdentNo = E\n");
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
    const std::string folder = dir.string();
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
        EXPECT_EQ(read_file(target), "version = \"1.3\";\nvar ş = 1;\n");
        std::size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 2u) << "wrote outside the PP file's folder";
    }
    EXPECT_EQ(extract_pp_target("/a/b/X.PP", ""), "/a/b/X_script.qs");
    EXPECT_EQ(extract_pp_target("/a/b/X.PP", "dir/"), "/a/b/X_script.qs");
    EXPECT_EQ(extract_pp_target("/a/b/noext", "m.qs"), "/a/b/noext_m.qs");
}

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
        SCOPED_TRACE(entry.path().filename().string());
        const Cli r = cli({entry.path().string(), "--mcf", MCF, "--out", path("out" + std::to_string(jobs))});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(" 0 uyarı\n"), std::string::npos) << r.out;

        JbxJob job = load_jbx(entry.path().string());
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

// Every file under a folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> tree_of(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        files[rel] = e.is_regular_file() ? read_file(e.path()) : std::string("<folder>");
    }
    return files;
}

// The entries in which two trees differ, for a short failure report.
std::string differing(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
    std::string names;
    for (const auto& [k, v] : a)
        if (!b.contains(k) || b.at(k) != v) names += " " + k;
    for (const auto& [k, v] : b)
        if (!a.contains(k)) names += " +" + k;
    return names;
}

// Makes the durable write number `n` (from 1) fail as a full disk would.
class DiskFullAt {
public:
    explicit DiskFullAt(int n) {
        set_write_fault([this, n](const fs::path&) { return ++writes_ == n ? ENOSPC : 0; });
    }
    ~DiskFullAt() { set_write_fault(nullptr); }
    int writes() const { return writes_; }

private:
    int writes_ = 0;
};

}  // namespace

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
        {"folder above the made ones", path("above/NC"), dir.string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_write_fault([&](const fs::path& target) {
            return target.lexically_normal() == fs::path(c.failing).lexically_normal() ? EIO : 0;
        });
        const std::string message = failure_of<IoError>([&] { run(c.into); });
        set_write_fault(nullptr);
        EXPECT_EQ(message, "Dosya yazılamadı: " + fs::path(c.failing).lexically_normal().string() +
                               " (giriş/çıkış hatası)");
        EXPECT_EQ(fs::exists(c.into), c.folder_left);
        EXPECT_EQ(differing(tree_of(out), earlier), "");
    }
    // Without a fault the output folder and each folder above it that the run
    // made are synced.
    std::vector<std::string> asked;
    set_write_fault([&](const fs::path& target) {
        if (fs::is_directory(target)) asked.push_back(fs::path(target).lexically_normal().string());
        return 0;
    });
    const Result made = run(path("deep/er/NC"));
    set_write_fault(nullptr);
    EXPECT_FALSE(made.files.empty());
    for (const std::string& folder : {path("deep/er/NC"), path("deep/er"), path("deep"), dir.string()}) {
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
    for (const auto& e : fs::directory_iterator(dir / "out")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".kelvio-run-running", "A7"}));
}
