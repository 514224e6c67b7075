#pragma once
// Shell and user-interface calls of the operating system used at start-up.
#include <filesystem>
#include <optional>
#include <string>

namespace kelvio::platform {

// Windows: the process's explicit application user model ID; elsewhere nothing.
void set_app_id(const std::string& id);

// Windows: a native error box (no owner, error icon, OK) that waits for the
// user; elsewhere the title and text on the error stream.
void error_box(const std::string& title, const std::string& text);

// A one-line description of the operating system (name, release, version,
// architecture).
std::string os_description();

// Opens a folder in the system's file browser: the shell's "open" on
// Windows, `xdg-open` elsewhere (started with the path as its one argument,
// never through a shell, and not waited for). false when it could not start.
bool open_folder(const std::filesystem::path& folder);

// Windows: whether the key with this virtual key code is down now (bit
// 0x8000 of its key state); elsewhere no key is ever reported down.
bool key_down(int virtual_key);

// A screen rectangle: left and top inside, right and bottom outside.
struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Windows: the work area (the monitor without its task bar) of the monitor
// nearest to the screen point; elsewhere, or when the call fails, none.
std::optional<ScreenRect> monitor_work_area(int x, int y);

}  // namespace kelvio::platform
