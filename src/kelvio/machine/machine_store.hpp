#pragma once
// The built-in machine package and the protected machine state of an
// installed copy.
//
// The package carries the machine's parameter file, tool database and
// manifest inside the program; paths beginning with PREFIX name its files
// and are served from memory through the resource seam of fileio. Tool
// changes are kept in the install folder's data/tools.dat, protected for the
// current user, and are allowed only after the operator tool password (whose
// record is data/tool-access.dat) has been given.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/secret.hpp"

namespace kelvio::platform {
class DataProtector;
}

namespace kelvio::machine_store {

inline constexpr std::string_view PREFIX = "kelvio-machine://MX_340_70/";
inline const std::string MCF = std::string(PREFIX) + "MX_340_70.mcf";
inline const std::string TOOL = std::string(PREFIX) + "MX_340_70.tool";
inline constexpr std::string_view ACCESS_MAGIC{"KELVIO-TOOL-ACCESS\x01", 19};
inline constexpr std::size_t ACCESS_RECORD_SIZE = 19 + 16 + 32;

// The packed package: base85 of a zlib stream of a JSON object that maps
// file names to their base64 contents. Generated at build time.
extern const std::string_view PAYLOAD;

class MachineStore {
public:
    // `protector` defaults to the current user's data protection of the platform.
    explicit MachineStore(std::shared_ptr<platform::DataProtector> protector = nullptr,
                          std::string_view payload = PAYLOAD);
    ~MachineStore();
    MachineStore(const MachineStore&) = delete;
    MachineStore& operator=(const MachineStore&) = delete;

    bool enabled() const { return files_.has_value(); }
    static bool is_resource(std::string_view path);
    // The install root joined with data/admin.dat.
    std::filesystem::path admin_path() const;
    const std::filesystem::path& root() const { return root_; }

    // Decodes the package, applies the protected tool data, makes the package
    // active (and the resource seam serve it), then retires the machine
    // folder of an older installation.
    void activate(const std::filesystem::path& root);

    // Resource paths from the package; any other path from disk.
    std::string read_bytes(const std::string& path) const;
    // New tool file bytes for TOOL, with tool changes authorised.
    void write_bytes(const std::string& path, std::string_view data);

    bool tool_password_is_set() const;
    void set_tool_password(const Secret& admin_password, const Secret& new_password);
    void authorize_tools(const Secret& password);
    void lock_tools();
    bool tools_authorized() const { return authorized_; }
    // The operator password while tool changes are authorised.
    std::optional<Secret> current_tool_password() const;

    // A copy of the settings, pinned to the package while it is active.
    json::Json fixed_config(const json::Json& cfg) const;

private:
    std::filesystem::path data_file(std::string_view name) const;
    void write_protected(const std::filesystem::path& path, std::string_view bytes);
    bool tool_password_matches(const Secret& password) const;
    void migrate_legacy_folder();

    std::shared_ptr<platform::DataProtector> protector_;
    std::string_view payload_;
    std::filesystem::path root_;
    std::optional<std::map<std::string, std::string>> files_;
    bool authorized_ = false;
    Secret password_;
};

// The process's package.
MachineStore& store();

// The operations of the process's package.
bool enabled();
bool is_resource(std::string_view path);
std::filesystem::path admin_path();
void activate(const std::filesystem::path& root);
std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, std::string_view data);
bool tool_password_is_set();
void set_tool_password(const Secret& admin_password, const Secret& new_password);
void authorize_tools(const Secret& password);
void lock_tools();
bool tools_authorized();
std::optional<Secret> current_tool_password();
json::Json fixed_config(const json::Json& cfg);

}  // namespace kelvio::machine_store
