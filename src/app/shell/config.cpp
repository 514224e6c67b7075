// The user settings file and the application root.
#include <nlohmann/json.hpp>
#include <system_error>

#include "app/shell/config.hpp"
#include "app/shell/resources.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/platform/data_protection.hpp"

namespace fs = std::filesystem;

namespace kelvio::app {

fs::path default_cfg_file() { return platform::home_folder() / ".morvak.json"; }

// A mutable global that load_cfg and save_cfg both read at each call, so reassigning it redirects
// both; settings_language takes its path as an argument instead.
fs::path CFG_FILE = default_cfg_file();

namespace {

// The error_code overload makes a missing or inaccessible path count as false instead of throwing.
bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The first 16 bytes of a file, or nothing when it cannot be opened.
std::optional<std::string> head16(const fs::path& p) {
    try {
        return read_file(p, {.limit = 16});
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

fs::path app_root_among(const std::vector<fs::path>& candidates) {
    for (const auto& c : candidates)
        if (!c.empty() && (is_dir(c / "machines") || is_file(c / "data" / "admin.dat"))) return c;
    return candidates.empty() ? fs::path() : candidates.front();
}

fs::path app_root() {
    std::vector<fs::path> candidates{app_resource_root()};
    const fs::path exe = runtime::executable_path();
    if (!exe.empty()) candidates.push_back(exe.parent_path());
    if (auto install = runtime::install_root_of(exe)) candidates.push_back(*install);
    return app_root_among(candidates);
}

std::string settings_language(const fs::path& file) {
    // The loader's own settings are a few hundred bytes.
    constexpr std::size_t LIMIT = 1 << 20;
    try {
        // Reading one byte past the limit tells a file of exactly 1,048,576 bytes, which is still
        // parsed, from a larger one, which is cut at 1,048,577 and rejected by the next line.
        const std::string bytes = read_file(file, {.limit = LIMIT + 1});
        if (bytes.size() > LIMIT) return "Türkçe";
        const json::Json read = json::parse(bytes, "ayar dosyası");
        // A root that is not an object yields end(), so the test below covers it together with a
        // missing key.
        const auto it = read.is_object() ? read.find("language") : read.end();
        if (it != read.end() && it->is_string()) return it->get<std::string>();
    } catch (...) {
        // Whatever is wrong with the file, the start-up box reads Turkish.
    }
    return "Türkçe";
}

// Reads a setting as text whatever its JSON type: true gives "1" and 42 gives "42", while null,
// arrays and objects give the default. The integer test comes before is_number(), which also holds
// for integers and would send them through double formatting.
std::string cfg_text(const json::Json& cfg, std::string_view key, std::string_view def) {
    if (!cfg.is_object()) return std::string(def);
    const auto it = cfg.find(std::string(key));
    if (it == cfg.end()) return std::string(def);
    if (it->is_string()) return it->get<std::string>();
    if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
    if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
    if (it->is_number()) return text::format_repr(it->get<double>());
    return std::string(def);
}

// Tells an absent key (nullopt) from a present one; a key holding null still gives a value, the
// default text of cfg_text.
std::optional<std::string> cfg_setting(const json::Json& cfg, std::string_view key) {
    if (!cfg.is_object() || !cfg.contains(key)) return std::nullopt;
    return cfg_text(cfg, key);
}

void set_setting(json::Json& cfg, std::string_view key, std::string_view value) { cfg[std::string(key)] = std::string(value); }
// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and beats the one to string_view; "auto" would then be stored as true.
void set_setting(json::Json& cfg, std::string_view key, const char* value) { set_setting(cfg, key, std::string_view(value)); }
void set_setting(json::Json& cfg, std::string_view key, double value) { cfg[std::string(key)] = value; }
void set_setting(json::Json& cfg, std::string_view key, bool value) { cfg[std::string(key)] = value; }

// Builds the settings in layers: the file, then a valid mcf path, then the missing defaults, then
// the post-processor choice. The caller receives what machine_store::fixed_config returns for the
// result, not cfg itself.
json::Json load_cfg(const fs::path& root_in) {
    const fs::path root = root_in.empty() ? app_root() : root_in;
    json::Json cfg = json::Json::object();
    try {
        json::Json read = json::parse(read_file(CFG_FILE), "ayar dosyası");
        // Valid JSON of another kind, such as an array, leaves the empty object in place, so the
        // key lookups below have an object to work on.
        if (read.is_object()) cfg = std::move(read);
    } catch (...) {
        // A missing, unreadable or malformed settings file means the defaults;
        // nothing is reported.
    }

    const fs::path machine_dir = root / "machines" / MACHINE_FOLDER;
    const auto mcf = cfg.find("mcf");
    // The tests run from left to right, so the iterator is dereferenced only after the end() check
    // and read as a string only after the type check. A stored path whose file has gone is
    // replaced too; the replacement is not checked for existence.
    if (mcf == cfg.end() || !mcf->is_string() || mcf->get<std::string>().empty() ||
        !is_file(path_from_utf8(mcf->get<std::string>())))
        cfg["mcf"] = utf8_of(machine_dir / MACHINE_MCF);

    const std::pair<const char*, std::string> defaults[] = {
        {"out", utf8_of(platform::home_folder() / "Documents" / "NC_Out_Kelvio")},
        {"order", "auto"},
        {"direction", "MCF"},
        {"safety_extra", "0"},
        {"depth_extra", "0"},
        {"language", "Türkçe"},
        {"machine_name", ""},
        {"machine_description", ""},
        {"pp_override", ""},
    };
    // Only absent keys are filled, so a stored empty string or null stays as it is.
    for (const auto& [key, value] : defaults)
        if (!cfg.contains(key)) cfg[key] = value;

    // A sealed post-processor in the machines folder replaces a post-processor
    // setting that is missing or not sealed.
    const fs::path sealed = machine_dir / MACHINE_PP;
    // When the machine folder's file cannot be opened or starts differently, the setting is left
    // alone.
    if (const auto head = head16(sealed); head && *head == runtime::VAULT_MAGIC) {
        const std::string current = cfg_text(cfg, "pp_override");
        // An empty setting counts as missing without a file being opened. A setting whose file
        // already starts with the magic is kept, even if it lies elsewhere.
        const auto other = current.empty() ? std::nullopt : head16(path_from_utf8(current));
        if (!other || *other != runtime::VAULT_MAGIC) cfg["pp_override"] = utf8_of(sealed);
    }
    return machine_store::fixed_config(cfg);
}

void save_cfg(const json::Json& cfg) {
    try {
        // Serialising happens inside the try as well, so a failure there is swallowed like a
        // failed write, and the caller is not told of either.
        write_file_durable(CFG_FILE, json::dump(cfg, 2));
    } catch (...) {
        // The settings stay in memory; the next write tries again.
    }
}

}  // namespace kelvio::app
