#pragma once
// The user settings file and the application root. The settings map is an
// ordered JSON object; this header names it only forward, so the files that
// read or write single settings need no JSON parser.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvio/base/jsonio.hpp"

namespace kelvio::app {

// The user settings file. The program points it at <home>/.kelvio27.json
// before any window is built; the module's own default is <home>/.morvak.json.
extern std::filesystem::path CFG_FILE;
std::filesystem::path default_cfg_file();

inline constexpr const char* MACHINE_FOLDER = "MX_340_70";
inline constexpr const char* MACHINE_MCF = "MX_340_70.mcf";
inline constexpr const char* MACHINE_PP = "MX_340_70.PP";

// The first folder that holds a folder `machines` or a file data/admin.dat,
// else the first candidate (empty list: empty path).
std::filesystem::path app_root_among(const std::vector<std::filesystem::path>& candidates);
// The application root: the folder of the program's data (the source tree's
// root in a development run, the resource folder in an installed copy), the
// executable's folder, the installation's resource folder.
std::filesystem::path app_root();

// Reads CFG_FILE and fills the loader defaults; never fails. `root` is the
// application root (empty: app_root()).
json::Json load_cfg(const std::filesystem::path& root = {});
// Writes the whole map to CFG_FILE (indent 2, UTF-8, non-ASCII as is).
// A failure is ignored: the settings then live in memory only.
void save_cfg(const json::Json& cfg);

// The language that the settings file `file` names, read for that key
// alone and without the loader's defaults (for a start that failed, maybe
// over the settings file itself): "Türkçe" when the file is missing, not a
// plain file, bigger than a settings file ever is, not JSON or names no
// language.
std::string settings_language(const std::filesystem::path& file);

// A setting as text: a text as it is, a number in shortest form, a flag as
// "1"/"0"; `def` when the key is absent or holds anything else.
std::string cfg_text(const json::Json& cfg, std::string_view key, std::string_view def = {});
// The same, or none when the map holds no such key.
std::optional<std::string> cfg_setting(const json::Json& cfg, std::string_view key);

// Sets one setting in the map (not yet in the file): a text, a number or a flag.
void set_setting(json::Json& cfg, std::string_view key, std::string_view value);
void set_setting(json::Json& cfg, std::string_view key, const char* value);
void set_setting(json::Json& cfg, std::string_view key, double value);
void set_setting(json::Json& cfg, std::string_view key, bool value);

}  // namespace kelvio::app
