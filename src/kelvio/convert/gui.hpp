#pragma once
// The hand-over from the command line to the main window.
//
// The window lives in the desktop UI library; the program that links it
// installs the runner at start-up. Without a runner (a build without the
// main window) run_gui refuses with a Turkish message.
#include <functional>
#include <optional>
#include <string>

namespace kelvio {

inline constexpr const char* NO_MAIN_WINDOW =
    "Ana pencere bu sürümde yok. Dönüştürmek için bir JBX iş dosyası ve --mcf ile makine dosyasını verin.";

using GuiRunner = std::function<void(const std::string& job_path)>;
void set_gui_runner(std::optional<GuiRunner> runner);

// Opens the main window for the job (empty: no job) and returns when it
// closes. Without a runner: InvalidValue NO_MAIN_WINDOW.
void run_gui(const std::string& job_path = "");

}  // namespace kelvio
