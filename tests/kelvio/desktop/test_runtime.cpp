// Start-up: the installed copy, the preparation of its folder and the
// start-up failure report.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <memory>
#include <string>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "support/common.hpp"
#include "support/env.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

using kelvio::test::failure_of;

const std::string SEALED = std::string(runtime::VAULT_MAGIC) + "sealed bytes";

class RuntimeDir : public ::testing::Test {
protected:
    void SetUp() override { dir = kelvio::test::fresh_test_dir("kelvio-runtime"); }
    void TearDown() override { fs::remove_all(dir); }
    void put(const fs::path& rel, const std::string& bytes) {
        fs::create_directories((dir / rel).parent_path());
        write_file_durable(dir / rel, bytes);
    }
    // A resource folder with both script libraries and a seed.
    void resources(const std::string& seed = SEALED) {
        put("res/_tcl_data/init.tcl", "# tcl\n");
        put("res/_tk_data/tk.tcl", "# tk\n");
        if (!seed.empty()) put("res/data/admin.dat", seed);
    }
    fs::path dir;
};

}  // namespace

TEST_F(RuntimeDir, InstalledCopyIsMarkedBesideTheExecutable) {
    put("inst/kelvio", "");
    EXPECT_FALSE(runtime::install_root_of(dir / "inst/kelvio").has_value());
    put(std::string("inst/") + runtime::INSTALL_MARKER, "Kelvio\n");
    EXPECT_EQ(runtime::install_root_of(dir / "inst/kelvio"), dir / "inst");
    // The test program itself is a development run.
    EXPECT_FALSE(runtime::install_root_of(runtime::executable_path()).has_value());
}

TEST_F(RuntimeDir, PrepareSeedsAdminDatOnce) {
    resources();
    EXPECT_EQ(runtime::prepare(dir / "inst", dir / "res"), dir / "inst");
    EXPECT_EQ(read_file(dir / "inst/data/admin.dat"), SEALED);
    EXPECT_EQ(std::string(std::getenv("TCL_LIBRARY")), utf8_of(dir / "res" / "_tcl_data"));
    EXPECT_EQ(std::string(std::getenv("TK_LIBRARY")), utf8_of(dir / "res" / "_tk_data"));

    // A later start only checks the magic: a changed seed is never copied.
    put("inst/data/admin.dat", std::string(runtime::VAULT_MAGIC) + "edited by the administrator");
    put("res/data/admin.dat", std::string(runtime::VAULT_MAGIC) + "newer seed");
    runtime::prepare(dir / "inst", dir / "res");
    EXPECT_EQ(read_file(dir / "inst/data/admin.dat"), std::string(runtime::VAULT_MAGIC) + "edited by the administrator");
}

TEST_F(RuntimeDir, PrepareFailuresChangeNothing) {
    struct Case {
        const char* what;
        bool tcl, tk;
        std::string seed;      // empty: none
        std::string existing;  // empty: none
        std::string message;
    };
    const Case cases[] = {
        {"no Tcl library", false, true, SEALED, "", "Uygulama çalışma dosyası eksik: _tcl_data/init.tcl. Setup'ı yeniden kurun."},
        {"no Tk library", true, false, SEALED, "", "Uygulama çalışma dosyası eksik: _tk_data/tk.tcl. Setup'ı yeniden kurun."},
        {"existing without magic", true, true, SEALED, "plain text",
         "Mevcut korumalı makine verisi doğrulanamadı. Dosya değiştirilmedi."},
        {"seed without magic", true, true, "KELVIO-PP-VAULT\x02 other", "", "Yerleşik makine verisi doğrulanamadı."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.tcl) put("res/_tcl_data/init.tcl", "");
        if (c.tk) put("res/_tk_data/tk.tcl", "");
        if (!c.seed.empty()) put("res/data/admin.dat", c.seed);
        if (!c.existing.empty()) put("inst/data/admin.dat", c.existing);
        EXPECT_EQ(failure_of<Error>([&] { runtime::prepare(dir / "inst", dir / "res"); }), c.message);
        if (c.existing.empty()) {
            EXPECT_FALSE(fs::exists(dir / "inst/data/admin.dat"));
        } else {
            EXPECT_EQ(read_file(dir / "inst/data/admin.dat"), c.existing);
        }
    }
    // A missing seed is the file system's failure.
    fs::remove_all(dir);
    resources("");
    EXPECT_THROW(runtime::prepare(dir / "inst", dir / "res"), NotFound);
    EXPECT_FALSE(fs::exists(dir / "inst/data/admin.dat"));
}

TEST_F(RuntimeDir, StartupFailureReport) {
    using kelvio::test::ScopedEnv;
    auto local = std::make_unique<ScopedEnv>("LOCALAPPDATA", utf8_of(dir));
    const fs::path report = dir / "Kelvio/logs/startup-last.log";
    EXPECT_EQ(runtime::startup_log_path(), report);
    const InvalidValue failure("İş dosyası okunamadı.");
    EXPECT_EQ(runtime::startup_failure(failure, {"job.jbx"}, false), 1);
    const std::string text = read_file(report);
    EXPECT_TRUE(text.starts_with("Kelvio 27.60.3\n")) << text;
    EXPECT_NE(text.find("\n\nkelvio::InvalidValue: İş dosyası okunamadı.\n"), std::string::npos) << text;

    // --setup-check <path>: the trace alone goes to the report path too.
    const fs::path check = dir / "check.txt";
    runtime::startup_failure(failure, {"--setup-check", utf8_of(check)}, false);
    EXPECT_EQ(read_file(check), "kelvio::InvalidValue: İş dosyası okunamadı.\n");

    // Without LOCALAPPDATA the home folder stands in.
    local.reset();
    ScopedEnv no_local("LOCALAPPDATA", std::nullopt);
#ifdef _WIN32
    ScopedEnv home("USERPROFILE", utf8_of(dir / "home"));
#else
    ScopedEnv home("HOME", utf8_of(dir / "home"));
#endif
    EXPECT_EQ(runtime::startup_log_path(), dir / "home" / "Kelvio" / "logs" / "startup-last.log");
    runtime::startup_failure(failure, {}, false);
    EXPECT_TRUE(fs::exists(dir / "home" / "Kelvio" / "logs" / "startup-last.log"));
}

#ifndef _WIN32
// The report goes through the one writer: a FIFO in its place is refused, not
// opened (with no reader the open would hold every failing start for good;
// a reader is held here so that a plain open would not wait, and would be
// seen writing), and another account's link is not written through. A
// report that cannot be written is skipped: the start still ends with 1.
TEST_F(RuntimeDir, AStartupReportThatCannotBeWrittenIsSkipped) {
    using kelvio::test::ScopedEnv;
    ScopedEnv local("LOCALAPPDATA", utf8_of(dir));
    const fs::path report = dir / "Kelvio/logs/startup-last.log";
    fs::create_directories(report.parent_path());
    const InvalidValue failure("İş dosyası okunamadı.");

    ASSERT_EQ(::mkfifo(report.c_str(), 0600), 0);
    const int reader = ::open(report.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(runtime::startup_failure(failure, {"job.jbx"}, false), 1);
    char got[64];
    EXPECT_LE(::read(reader, got, sizeof got), 0) << "the report was written into the FIFO";
    ::close(reader);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(report)));
    fs::remove(report);

    if (::geteuid() != 0) GTEST_SKIP() << "a link of another account needs root to make";
    const fs::path victim = dir / "victim.txt";
    put("victim.txt", "the user's own file");
    fs::create_symlink(victim, report);
    ASSERT_EQ(::lchown(report.c_str(), 4242, 4242), 0);
    EXPECT_EQ(runtime::startup_failure(failure, {"job.jbx"}, false), 1);
    EXPECT_EQ(read_file(victim), "the user's own file");
    EXPECT_TRUE(fs::is_symlink(report));
}
#endif

TEST(RuntimeTrace, NestedFailuresAreListed) {
    try {
        try {
            throw NotFound("Dosya bulunamadı: a.jbx");
        } catch (...) {
            std::throw_with_nested(InvalidValue("İş açılamadı."));
        }
    } catch (const std::exception& e) {
        EXPECT_EQ(runtime::failure_trace(e),
                  "kelvio::InvalidValue: İş açılamadı.\n\nBu hatanın nedeni:\nkelvio::NotFound: Dosya bulunamadı: a.jbx\n");
    }
}

#ifndef _WIN32
// Links to this machine's Tcl/Tk script folders (the Windows checks start an
// installed copy in a Turkish-named folder instead).
TEST_F(RuntimeDir, TclGetsTheLibraryPathsThroughItsOwnInterface) {
    const fs::path tcl = "/usr/share/tcltk/tcl8.6", tk = "/usr/share/tcltk/tk8.6";
    if (!fs::exists(tcl / "init.tcl") || !fs::exists(tk / "tk.tcl")) GTEST_SKIP() << "no Tcl/Tk 8.6 script library";

    // (the preparation below sets both: they are put back as they were)
    const kelvio::test::ScopedEnv no_tcl("TCL_LIBRARY", std::nullopt);
    const kelvio::test::ScopedEnv no_tk("TK_LIBRARY", std::nullopt);
    EXPECT_EQ(failure_of<Error>([&] { runtime::configure_tk(dir); }),
              "Arayüz çalışma ortamı hazırlanmadı: TCL_LIBRARY tanımlı değil.");

    // An install path with non-ASCII characters.
    const fs::path res = dir / path_from_utf8("Kurulum Öğesi");
    fs::create_directories(res);
    fs::create_directory_symlink(tcl, res / "_tcl_data");
    fs::create_directory_symlink(tk, res / "_tk_data");
    put("Kurulum Öğesi/data/admin.dat", SEALED);
    runtime::prepare(res, res);
    EXPECT_EQ(std::string(std::getenv("TCL_LIBRARY")), utf8_of(res / "_tcl_data"));
    EXPECT_NO_THROW(runtime::configure_tk(res));
}
#endif
