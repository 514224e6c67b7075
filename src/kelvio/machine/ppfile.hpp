#pragma once
// The post-processor container (.PP): named script texts in a Qt data stream,
// a plain script text file, or a container sealed with the administrator
// password. Conversions read only the main script's name, its version and
// the customer mode switch; the script editor reads and writes everything.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/base/secret.hpp"
#include "kelvio/machine/ppvault.hpp"

namespace kelvio {

struct PPFile {
    std::filesystem::path path;
    std::string container_version;
    // Script name -> text with LF line ends, in file order; the first is the main script.
    std::vector<std::pair<std::string, std::string>> scripts;
    std::uint32_t container_flag = 1;
    std::string trailing_data;
    bool binary_container = true;
    // The administrator password a sealed file was opened with; when set,
    // write_pp seals the file again with it.
    Secret password;
    // The public metadata of a sealed file; empty for an unsealed one.
    std::optional<ppvault::VaultInfo> protected_info;

    std::string main_script() const;
    std::string main_name() const;
    std::string script_version() const;
    bool dostek_mode() const;
    std::map<std::string, std::string> pp_settings() const;
};

// Reads a sealed file (opened with `password`), a script text file or a container.
PPFile read_pp(const std::filesystem::path& path, const Secret& password = Secret());

// For a sealed file only its public metadata (no password); else read_pp(path).
PPFile read_pp_metadata(const std::filesystem::path& path);

// A script text file as UTF-8 with LF line ends (UTF-16 by its mark, else
// UTF-8, else strict cp1254).
std::string read_script_text(const std::filesystem::path& path);

// A script's text with the line ends it is held and written with as a text
// file: CR LF and a lone CR become LF.
std::string with_lf_line_ends(std::string_view text);

// Writes the container (sealed again when it carries a password) to `path`,
// or to pp.path when `path` is empty. Returns the path written.
std::filesystem::path write_pp(const PPFile& pp, const std::filesystem::path& path = {});

// Writes the main script of `pp_path` as UTF-8 text to `out_path`.
std::filesystem::path extract_script(const std::filesystem::path& pp_path,
                                     const std::filesystem::path& out_path);

}  // namespace kelvio
