#pragma once
// The activity shortcut: Ctrl+Tab (toggle the selected record's activity)
// and, for the main window, Ctrl+M (operation macros), taken ahead of every
// widget's own key bindings, so that Ctrl+Tab works inside entry fields too.
//
// The key tests are free of Tk; ActivityShortcut puts its bind tag at the
// front of the bind tags of every widget of one top-level window, also of
// widgets made later (on their first map).
#include <functional>
#include <string>
#include <string_view>

#include "tk/interp.hpp"

namespace kelvio::app {

// Modifier bits that refuse the shortcuts: Shift 0x1, Mod1 0x8 and 0x20000
// (the toolkit's Alt bit on Windows).
inline constexpr unsigned long SHORTCUT_REFUSE_MASK = 0x20009;
inline constexpr unsigned long CONTROL_MASK = 0x4;
// Windows virtual keys.
inline constexpr int VK_TAB_KEY = 9;
inline constexpr int VK_CONTROL_KEY = 17;
inline constexpr int VK_M_KEY = 77;

// One key press as the toolkit reports it (%K, %k, %s).
struct KeyPress {
    std::string keysym;
    long keycode = 0;
    unsigned long state = 0;
};

// Windows: whether the key of the virtual key code is down; elsewhere never.
bool _windows_key_down(int key);
// Whether the Ctrl key is down by the system's key state (Windows only).
bool control_down();

// Ctrl+Tab without Shift, Mod1 or Alt.
bool is_control_tab(const KeyPress& event);
// Ctrl+M without Shift, Mod1 or Alt.
bool is_control_m(const KeyPress& event);

class ActivityShortcut {
public:
    // `command` runs on Ctrl+Tab; `macro_command`, when given, on Ctrl+M.
    ActivityShortcut(tk::Interp& ip, std::string window, std::function<void()> command,
                     std::function<void()> macro_command = {});
    ~ActivityShortcut();
    ActivityShortcut(const ActivityShortcut&) = delete;
    ActivityShortcut& operator=(const ActivityShortcut&) = delete;

    // Puts the tag in front of the bind tags of the widget (when its top-level
    // window is this window) and of its children. Toolkit failures are ignored.
    // With `only_new`, a widget that has the tag already is left as it is:
    // its children had it when they were mapped (each new one is mapped later).
    void attach(const std::string& widget, bool only_new = false);

    // The key press handler; true when the key was taken (its handling ends).
    bool press(const KeyPress& event);

    const std::string& window() const { return window_; }
    const std::string& tag() const { return tag_; }

private:
    tk::Interp& ip_;
    std::string window_;
    std::function<void()> command_;
    std::function<void()> macro_command_;
    std::string tag_;
    tk::Command press_cmd_;
    tk::Command map_cmd_;
    std::string map_script_;
};

}  // namespace kelvio::app
