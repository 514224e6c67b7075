/*
 * Implements the desktop calls of shell.hpp twice, on the Win32 API and on POSIX, with _WIN32
 * choosing one set at compile time. The functions share no state and can be called in any order.
 * On Windows, text goes into the API through wide() and comes back through narrow(). Where the
 * other systems have no counterpart, the function keeps its signature and gives a neutral answer,
 * so callers need no platform test.
 */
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

// POSIX leaves the declaration of this variable to the program; open_folder hands it on so that
// the child gets the same environment.
extern char** environ;
#endif

namespace kelvio::platform {

#ifdef _WIN32
namespace {
using kelvio::platform::narrow;
using kelvio::platform::wide;

// The release name of a Windows version ("10", "11", "8.1", "Server"): the
// version numbers alone do not tell Windows 11 from 10.
std::string windows_release(unsigned long major, unsigned long minor, unsigned long build, bool server) {
    if (server) return "Server";
    if (major == 10 && minor == 0) return build >= 22000 ? "11" : "10";
    if (major == 6) {
        switch (minor) {
            case 0: return "Vista";
            case 1: return "7";
            case 2: return "8";
            case 3: return "8.1";
            default: break;
        }
    }
    // Pairs outside the table are given as plain numbers: 6 and 4 become "6.4".
    return std::to_string(major) + "." + std::to_string(minor);
}
}  // namespace

void set_app_id(const std::string& id) { SetCurrentProcessExplicitAppUserModelID(wide(id).c_str()); }

void error_box(const std::string& title, const std::string& text) {
    // With no button flag set the box has a single OK button, so the result carries no choice and
    // is dropped.
    MessageBoxW(nullptr, wide(text).c_str(), wide(title).c_str(), 16);
}

std::string os_description() {
    // The version the system itself reports: GetVersionEx answers with the
    // version the program's manifest names, so ntdll's own call is asked.
    RTL_OSVERSIONINFOEXW v{};
    // The call reads this size to learn which structure it was given; wProductType, used below,
    // exists only in the longer one.
    v.dwOSVersionInfoSize = sizeof v;
    using GetVersionFn = LONG(WINAPI*)(RTL_OSVERSIONINFOEXW*);
    // This handle adds no reference to the module, so there is nothing to release.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get_version =
        ntdll ? reinterpret_cast<GetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
    SYSTEM_INFO info{};
    // Unlike GetSystemInfo, this describes the real machine even when a 32-bit program runs on
    // 64-bit Windows.
    GetNativeSystemInfo(&info);
    std::string arch;
    switch (info.wProcessorArchitecture) {
        case PROCESSOR_ARCHITECTURE_AMD64: arch = "AMD64"; break;
        case PROCESSOR_ARCHITECTURE_ARM64: arch = "ARM64"; break;
        case PROCESSOR_ARCHITECTURE_INTEL: arch = "x86"; break;
        default: arch = "architecture " + std::to_string(info.wProcessorArchitecture);
    }
    // Without a version the line still names the system and the architecture.
    if (!get_version || get_version(&v) != 0) return "Windows " + arch;
    // Build 22631 of version 10.0 on a workstation gives "Windows 11 10.0.22631 AMD64"; a service
    // pack name, if there is one, stands before the architecture.
    return "Windows " + windows_release(v.dwMajorVersion, v.dwMinorVersion, v.dwBuildNumber,
                                        v.wProductType != VER_NT_WORKSTATION) +
           " " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
           std::to_string(v.dwBuildNumber) + (v.szCSDVersion[0] ? " " + narrow(v.szCSDVersion) : "") + " " + arch;
}

bool open_folder(const std::filesystem::path& folder) {
    const auto r = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", folder.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success by a value above 32; the values up to 32 are error codes.
    return r > 32;
}

bool key_down(int virtual_key) { return (static_cast<unsigned short>(GetKeyState(virtual_key)) & 0x8000u) != 0; }

std::optional<ScreenRect> monitor_work_area(int x, int y) {
    POINT pt{x, y};
    HMONITOR monitor = MonitorFromPoint(pt, 2 /* MONITOR_DEFAULTTONEAREST */);
    if (monitor == nullptr) return std::nullopt;
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the structure's size is filled in first.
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
    // posix_spawnp takes pointers to mutable text, so both strings live in locals; the null
    // pointer ends the vector.
    std::vector<char*> argv = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    // The result is the error number itself and errno is not used; the name is looked up in PATH.
    if (::posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Reaped in the background so that no zombie stays behind.
    std::thread([pid] {
        int status = 0;
        // A signal can interrupt the wait, which is then repeated; any other failure ends the
        // thread.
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
