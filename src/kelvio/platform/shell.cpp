#include "kelvio/platform/shell.hpp"
#include "kelvio/platform/wide.hpp"

#include <cerrno>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>
#else
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <thread>
#include <vector>

extern char** environ;
#endif

namespace kelvio::platform {

#ifdef _WIN32
namespace {
using kelvio::platform::wide;
}  // namespace

void set_app_id(const std::string& id) { SetCurrentProcessExplicitAppUserModelID(wide(id).c_str()); }

void error_box(const std::string& title, const std::string& text) {
    MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(), 16);
}

std::string os_description() {
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    return std::string("Windows ") + (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ? "AMD64" : "x86");
}

bool open_folder(const std::filesystem::path& folder) {
    const auto r = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return r > 32;
}

bool key_down(int virtual_key) { return (static_cast<unsigned short>(GetKeyState(virtual_key)) & 0x8000u) != 0; }

std::optional<ScreenRect> monitor_work_area(int x, int y) {
    POINT pt{x, y};
    HMONITOR monitor = MonitorFromPoint(pt, 2 /* MONITOR_DEFAULTTONEAREST */);
    if (monitor == nullptr) return std::nullopt;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return ScreenRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}
#else
void set_app_id(const std::string& id) { (void)id; }

void error_box(const std::string& title, const std::string& text) {
    std::cerr << title << "\n" << text << "\n" << std::flush;
}

std::string os_description() {
    utsname u{};
    if (::uname(&u) != 0) return "unknown";
    return std::string(u.sysname) + " " + u.release + " " + u.version + " " + u.machine;
}

bool open_folder(const std::filesystem::path& folder) {
    std::string prog = "xdg-open";
    std::string arg = folder.string();
    std::vector<char*> argv = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Reaped in the background so that no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool key_down(int virtual_key) {
    (void)virtual_key;
    return false;
}

std::optional<ScreenRect> monitor_work_area(int x, int y) {
    (void)x;
    (void)y;
    return std::nullopt;
}
#endif

}  // namespace kelvio::platform
