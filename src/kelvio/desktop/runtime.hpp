#pragma once
// Start-up of the program: what an installed copy is, the preparation of the
// install folder, and the report of a failure that ends the start.
//
// An installed copy is the executable in a folder that holds INSTALL_MARKER
// (written by `cmake --install`). Its install folder is the executable's
// folder; its resource folder is the same folder (the installation is not
// extracted anywhere). A run from the build tree is a development run and
// skips the whole bootstrap.
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvio::runtime {

// The magic that opens a sealed post-processor file.
inline constexpr std::string_view VAULT_MAGIC{"KELVIO-PP-VAULT\x01", 16};
inline constexpr const char* INSTALL_MARKER = "kelvio.installed";
inline constexpr const char* REPORT_HEAD = "Kelvio 27.60.3";

// The running executable's path.
std::filesystem::path executable_path();
// The install folder when `executable` belongs to an installed copy.
std::optional<std::filesystem::path> install_root_of(const std::filesystem::path& executable);

// Checks the Tcl/Tk library folders of the resource folder and sets
// TCL_LIBRARY and TK_LIBRARY, then seeds <install>/data/admin.dat from the
// resource folder's copy once (exclusive create, fsync). An existing file is
// only checked for the magic and never changed. Returns the absolute install
// root.
std::filesystem::path prepare(const std::filesystem::path& install_root,
                              const std::filesystem::path& resource_root);

// Hands the Tcl and Tk library paths of TCL_LIBRARY and TK_LIBRARY (set by
// prepare) to Tcl through its own UTF-8 interface and removes them from the
// process environment: a throw-away interpreter of the Tcl library sets
// env(TCL_LIBRARY), env(TK_LIBRARY) and tcl_library and runs Tcl_Init. The
// library is <resource_root>/tcl86t.dll on Windows; elsewhere the resource
// folder's libtcl8.6.so when it has one, else the system's. It stays loaded
// for the life of the process. Failures: Error with a Turkish message.
void configure_tk(const std::filesystem::path& resource_root);

// <LOCALAPPDATA or home>/Kelvio/logs/startup-last.log
std::filesystem::path startup_log_path();

// The failure's text as the report holds it: its kind and message, then
// those of the failures nested in it.
std::string failure_trace(const std::exception& failure);

// How the error box shows each of its texts (its title, its first line, the
// failure's message with the data it quotes marked, the report's heading):
// the program passes the window's translation into the language of the
// user's settings. Without it, or when it fails, the box reads Turkish.
using BoxTexts = std::function<std::string(const std::string& marked)>;

// Writes the start-up failure report, writes the trace to the report path of
// `--setup-check <path>`, shows the error box when interactive, returns 1.
// The report and the trace read Turkish whatever the box shows.
int startup_failure(const std::exception& failure, const std::vector<std::string>& args,
                    bool interactive = true, const BoxTexts& box_texts = {});

}  // namespace kelvio::runtime
