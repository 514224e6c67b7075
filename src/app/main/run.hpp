#pragma once
// The program's entry into the window: the window class that run() builds,
// the taskbar icon, and the run of the event loop.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tk/interp.hpp"

namespace kelvio::app {

class MainWindow;

// The taskbar icon under the application root.
std::filesystem::path taskbar_icon_path(const std::filesystem::path& root = {});
// Makes the icon file the default icon of the root window and of every
// window opened later. Returns the images made from it, which must live as
// long as the windows; nothing (and nothing changes) when the file is missing
// or holds no image.
std::vector<tk::Image> set_default_icon(tk::Interp& ip, const std::filesystem::path& icon);
// The PNG images inside an .ico file, largest last as stored.
std::vector<std::string> ico_png_images(std::string_view ico_bytes);

// The class that run() builds.
using WindowFactory = std::function<std::unique_ptr<MainWindow>(tk::Interp&, const std::string& path)>;
void set_window_class(WindowFactory factory);
// The program's choice: the KelvioWindow class.
void use_kelvio_window();

// The texts of the start-up failure box in the language that the settings
// file `settings` names (settings_language); the window's translation table
// gives them, and Turkish stays when the table cannot be read.
std::function<std::string(const std::string& marked)> startup_box_texts(const std::filesystem::path& settings);

// Installs the translation layer, builds the main window for `path` and runs
// the event loop until the window is destroyed.
void run(const std::string& path = "");

}  // namespace kelvio::app
