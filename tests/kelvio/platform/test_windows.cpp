// The Windows halves of the platform layer and the durable file writes: run
// by the Windows build only (under Wine here).
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/platform/data_protection.hpp"
#include "kelvio/platform/process.hpp"
#include "kelvio/platform/shell.hpp"
#include "support/common.hpp"
#include "support/file_seams.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

using kelvio::test::failure_of;

fs::path u8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

class WindowsDir : public ::testing::Test {
protected:
    void SetUp() override { dir = kelvio::test::fresh_test_dir("kelvio-windows"); }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

}  // namespace

// Names outside the ANSI code page reach the file system as UTF-16; a
// replaced file leaves no temporary behind.
TEST_F(WindowsDir, DurableWritesUnderTurkishNames) {
    const fs::path folder = dir / u8("Çalışma ğüşiöç İ");
    fs::create_directories(folder);
    const fs::path file = folder / u8("Kapı_şablonu.jbx");
    write_file_durable(file, std::string("first\r\n", 7));
    write_file_durable(file, std::string("second\r\n\0x", 10));
    EXPECT_EQ(read_file(file), std::string("second\r\n\0x", 10));
    EXPECT_EQ(read_bytes(file), std::string("second\r\n\0x", 10));
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(folder)) entries += e.path().filename() == file.filename() ? 1 : 10;
    EXPECT_EQ(entries, 1u) << "a temporary file stayed behind";

    backup_copy(file);
    fs::path bak = file;
    bak += ".bak";
    EXPECT_EQ(read_file(bak), read_file(file));
    EXPECT_EQ(fs::last_write_time(bak), fs::last_write_time(file));

    EXPECT_EQ(failure_of<NotFound>([&] { read_file(folder / "missing.jbx"); }),
              "Dosya bulunamadı: " + utf8_of(folder / "missing.jbx"));
    EXPECT_THROW(read_file(folder), IoError);
    EXPECT_THROW(write_file_durable(dir / "no such folder" / "x.txt", "x"), Error);
}

// A temporary that a killed save left goes with the next save of the file,
// also one named with the id of a process that runs now (ids come back);
// one still open stays, and so do other files' temporaries.
TEST_F(WindowsDir, NextSaveRemovesTheTemporariesOfKilledSaves) {
    const fs::path file = dir / u8("Kapı.jbx");
    const std::wstring prefix = L".Kap\u0131.jbx.tmp-";
    wchar_t own[9];
    std::swprintf(own, 9, L"%08lx", static_cast<unsigned long>(GetCurrentProcessId()));
    // No process has an id this large.
    const fs::path stale = dir / (prefix + L"fffffff0" + L"00000001");
    const fs::path held = dir / (prefix + L"fffffff0" + L"00000002");
    const fs::path mine = dir / (prefix + own + L"00000003");
    const fs::path other_file = dir / (L".Kap\u0131.tool.tmp-fffffff0" + std::wstring(L"00000004"));
    for (const fs::path& p : {stale, held, mine, other_file}) write_file_durable(p, "half a save");
    HANDLE open_one = CreateFileW(held.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open_one, INVALID_HANDLE_VALUE);

    write_file_durable(file, "saved");
    CloseHandle(open_one);
    EXPECT_EQ(read_file(file), "saved");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(other_file));
}

// The write fault seam fails a save as the disk would, before anything is written.
TEST_F(WindowsDir, AFailedSaveLeavesTheFileAsItWas) {
    const fs::path file = dir / u8("İş.jbx");
    write_file_durable(file, "old");
    std::string failure;
    {
        const kelvio::test::ScopedWriteFault full([](const fs::path&) { return ENOSPC; });
        failure = failure_of<IoError>([&] { write_file_durable(file, "new"); });
    }
    EXPECT_EQ(failure, "Dosya yazılamadı: " + utf8_of(file) + " (diskte yer kalmadı)");
    EXPECT_EQ(read_file(file), "old");
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(dir)) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1u);
}

// The tool password record sealed by the data protection of the user account
// opens again in a new store of the same user; a changed blob is refused.
TEST_F(WindowsDir, UserDataProtectionSealsTheToolPasswordRecord) {
    crypto::ScopedKdfIterations fast{2};
    const fs::path root = dir / "install";
    fs::create_directories(root / "data");
    const Secret admin("administrator password");
    const Secret tool_password("operator tool password");
    PPFile pp;
    pp.scripts = {{"MX340_70.qs", "version = \"1.0\";\ndostek = false;\n"}};
    pp.password = admin;
    write_pp(pp, root / "data" / "admin.dat");

    {
        machine_store::MachineStore store;
        store.activate(root);
        store.set_tool_password(admin, tool_password);
    }
    set_resource_provider(std::nullopt);
    const fs::path record = root / "data" / "tool-access.dat";
    const std::string sealed = read_file(record);
    EXPECT_EQ(sealed.find("KELVIO-TOOL-ACCESS"), std::string::npos) << "the record is stored in the clear";

    const auto protector = platform::user_data_protector();
    EXPECT_EQ(protector->unprotect(sealed).substr(0, 19), machine_store::ACCESS_MAGIC);
    {
        machine_store::MachineStore store;
        store.activate(root);
        ASSERT_TRUE(store.tool_password_is_set());
        store.authorize_tools(tool_password);
        EXPECT_TRUE(store.tools_authorized());
    }
    set_resource_provider(std::nullopt);

    std::string changed = sealed;
    changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x40);
    EXPECT_EQ(failure_of<PermissionDenied>([&] { protector->unprotect(changed); }),
              platform::DATA_PROTECTION_FAILURE);
}

// A started program runs in its working folder (one with a space in its name)
// and gives back its exit code.
TEST_F(WindowsDir, StartedProgramGetsItsArgumentsAndFolder) {
    const fs::path cmd = fs::path(L"C:\\windows\\system32\\cmd.exe");
    ASSERT_TRUE(fs::exists(cmd));
    const fs::path folder = dir / "work folder";
    fs::create_directories(folder);
    auto child = platform::start_process(cmd, {"/c", "cd > where.txt"}, folder);
    ASSERT_EQ(child->wait_for(std::chrono::seconds(60)), 0);
    std::string where = read_file(folder / "where.txt");
    while (!where.empty() && (where.back() == '\n' || where.back() == '\r')) where.pop_back();
    EXPECT_EQ(fs::equivalent(u8(where), folder), true) << where;

    auto failing = platform::start_process(cmd, {"/c", "exit 7"});
    EXPECT_EQ(failing->wait_for(std::chrono::seconds(60)), 7);
    EXPECT_THROW(platform::start_process(dir / "missing.exe", {}), IoError);
}

// A failure of the file system library carries the system's own code on
// Windows; the messages name its cause and kind as the error number says.
TEST_F(WindowsDir, FileSystemFailuresGiveTheKindOfTheirCause) {
    const struct {
        DWORD code;
        int expected;
    } cases[] = {{ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT}, {ERROR_ACCESS_DENIED, EACCES},
                 {ERROR_WRITE_PROTECT, EROFS}, {ERROR_DISK_FULL, ENOSPC}};
    for (const auto& c : cases)
        EXPECT_EQ(errno_of(std::error_code(static_cast<int>(c.code), std::system_category())), c.expected) << c.code;

    // A real one: a folder below a folder that is not there.
    std::error_code ec;
    std::filesystem::directory_iterator it(dir / "gone" / "deeper", ec);
    ASSERT_TRUE(ec);
    EXPECT_THROW(throw_file_error(dir / "gone" / "deeper", errno_of(ec), "okunamadı"), NotFound) << ec.message();
}

// The console host processes that run now.
int console_hosts() {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof(e);
    int n = 0;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
        if (_wcsicmp(e.szExeFile, L"conhost.exe") == 0) ++n;
    CloseHandle(snap);
    return n;
}

// A started program gets no console host: the host starts in the program's
// folder and ends some time after the program, so the folder stayed in use
// (Windows refuses to remove it) after the program had ended.
TEST_F(WindowsDir, AStartedProgramHasNoConsoleHostInItsFolder) {
    const fs::path cmd(L"C:\\windows\\system32\\cmd.exe");
    const fs::path folder = dir / "run";
    fs::create_directories(folder);
    const int before = console_hosts();
    ASSERT_GE(before, 0);
    // Busy for a while, so that what starts beside it is seen.
    auto child = platform::start_process(cmd, {"/c", "for /l %i in (1,1,20000) do @rem"}, folder);
    int most = before;
    while (child->running()) most = std::max(most, console_hosts());
    EXPECT_EQ(child->wait_for(std::chrono::seconds(60)), 0);
    EXPECT_EQ(most, before) << "a console host started beside the program";
    child.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
    EXPECT_FALSE(ec) << ec.message();
}

// The failure report's system line names the version and build that the
// system's own "ver" command shows.
TEST_F(WindowsDir, SystemLineNamesTheVersionAndBuild) {
    auto child = platform::start_process(fs::path(L"C:\\windows\\system32\\cmd.exe"), {"/c", "ver > ver.txt"}, dir);
    ASSERT_EQ(child->wait_for(std::chrono::seconds(60)), 0);
    const std::string ver = read_file(dir / "ver.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(ver, m, std::regex(R"((\d+)\.(\d+)\.(\d+))"))) << ver;
    const std::string line = platform::os_description();
    EXPECT_TRUE(line.starts_with("Windows ")) << line;
    EXPECT_NE(line.find(" " + m[0].str() + " "), std::string::npos) << line << " / " << ver;
    EXPECT_TRUE(line.ends_with(" AMD64")) << line;
}

#endif
