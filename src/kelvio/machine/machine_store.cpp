/*
 * Serves the built-in machine package from memory and keeps its tool data, tool password record
 * and migrated settings protected on disk. activate() decodes the payload into files_, lays the
 * stored tool data over it and installs callbacks that send resource requests to read_bytes and
 * write_bytes; until files_ is set, package paths are refused. A tool write passes between a
 * successful authorize_tools and the next lock_tools, and reaches tools.dat before the copy in
 * memory. A global pointer records which instance the seam serves, so another instance's
 * destructor leaves the seam alone. The free functions at the end forward to one store for the
 * process.
 */
#include "kelvio/machine/machine_store.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <system_error>

#include "kelvio/base/codec.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/machine/ppvault.hpp"
#include "kelvio/machine/tooldb.hpp"
#include "kelvio/platform/data_protection.hpp"

namespace kelvio::machine_store {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TOOL_NAME = "MX_340_70.tool";
constexpr std::string_view LEGACY_FOLDER = "machines/MX_340_70";
const char* const SNAPSHOT_FILES[] = {"machine.json",      "machine.json.bak", "MX_340_70.mcf",
                                      "MX_340_70.mcf.bak", "MX_340_70.tool",   "MX_340_70.tool.bak"};
// Contains all names of SNAPSHOT_FILES; the .PP and .qs names are deleted without entering the
// snapshot. A file in the old folder that is not listed here stays, and keeps the folder from
// being removed.
const char* const RETIRED_FILES[] = {"machine.json",     "machine.json.bak",   "MX_340_70.mcf",
                                     "MX_340_70.mcf.bak", "MX_340_70.tool",     "MX_340_70.tool.bak",
                                     "MX_340_70.PP",     "MX_340_70.PP.bak",   "MX_340_70.PP.new",
                                     "MX340_70.qs",      "MX340_70.qs.bak"};

// The files of the install's data folder that the store writes: the tool
// data, the operator password record, the sealed post-processor file and
// the migration's snapshots "legacy-settings-<ns>.dat".
bool is_state_file(std::string_view name) {
    if (name == "tools.dat" || name == "tool-access.dat" || name == "admin.dat") return true;
    constexpr std::string_view HEAD = "legacy-settings-", TAIL = ".dat";
    // The length must exceed the 16 + 4 characters of head and tail, so "legacy-settings-.dat"
    // with no digits is refused and the substr below cannot underflow. "legacy-settings-17.dat"
    // leaves "17" for the digit test.
    if (name.size() <= HEAD.size() + TAIL.size() || !name.starts_with(HEAD) || !name.ends_with(TAIL)) return false;
    const std::string_view ns = name.substr(HEAD.size(), name.size() - HEAD.size() - TAIL.size());
    return ns.find_first_not_of("0123456789") == std::string_view::npos;
}

// The package whose files the resource seam serves.
MachineStore* g_seam_owner = nullptr;

// The error_code overload makes an unreadable or missing path count as "not a file" instead of
// throwing.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Undoes the packing in reverse: base85, zlib, JSON, then base64 for each member, giving file name
// to raw bytes.
std::map<std::string, std::string> decode_package(std::string_view payload) {
    try {
        const json::Json j = json::parse(codec::zlib_inflate(codec::base85_decode(payload)), "makine paketi");
        // The empty text never reaches a caller: the handler below replaces each InvalidValue with
        // one message for the whole package.
        if (!j.is_object()) throw InvalidValue("");
        std::map<std::string, std::string> files;
        for (const auto& [name, value] : j.items()) {
            if (!value.is_string()) throw InvalidValue("");
            files[name] = codec::base64_decode(value.get<std::string>());
        }
        return files;
    } catch (const InvalidValue&) {
        throw InvalidValue("Yerleşik makine paketi bozuk.");
    }
}

}  // namespace

// A null protector selects the platform's own. The payload is held as a view, so its characters
// must outlive the last activate() call.
MachineStore::MachineStore(std::shared_ptr<platform::DataProtector> protector, std::string_view payload)
    : protector_(protector ? std::move(protector) : platform::user_data_protector()), payload_(payload) {}

// The installed callbacks hold a raw pointer to this store, so they must be removed before it
// dies. If another store was activated later, it owns the seam and nothing is touched.
MachineStore::~MachineStore() {
    if (g_seam_owner == this) {
        set_resource_provider(std::nullopt);
        set_builtin_machine_files(std::nullopt);
        g_seam_owner = nullptr;
    }
}

bool MachineStore::is_resource(std::string_view path) { return path.starts_with(PREFIX); }

fs::path MachineStore::admin_path() const { return data_file("admin.dat"); }

fs::path MachineStore::data_file(std::string_view name) const { return root_ / "data" / path_from_utf8(name); }

void MachineStore::write_protected(const fs::path& path, std::string_view bytes) {
    // Protection runs before anything on disk changes, so if it throws, the previous file is still
    // there.
    const std::string blob = protector_->protect(bytes);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    ppvault::atomic_replace(path, blob);
}

void MachineStore::activate(const fs::path& root) {
    std::error_code ec;
    fs::path abs = fs::absolute(root, ec);
    if (ec) abs = root;
    fs::path resolved = fs::weakly_canonical(abs, ec);
    root_ = ec ? abs.lexically_normal() : resolved;

    // A start killed while it wrote the protected state (the migration's
    // snapshot, whose name is new each time, among them) left temporaries
    // that no later save of the same name would meet.
    remove_stale_temporaries(root_ / "data", is_state_file);

    // Decoding and unprotecting work on a local map; if either throws, files_ keeps its earlier
    // value.
    std::map<std::string, std::string> files = decode_package(payload_);
    const fs::path tools_dat = data_file("tools.dat");
    // Stored tool data replaces the packaged tool file, so the operator's changes survive a
    // restart.
    if (is_file(tools_dat)) files[std::string(TOOL_NAME)] = protector_->unprotect(read_file(tools_dat));

    files_ = std::move(files);
    // Activating again also ends an earlier tool authorisation.
    lock_tools();
    set_resource_provider(ResourceProvider{
        [this](const std::string& path) -> std::optional<std::string> { return read_bytes(path); },
        [this](const std::string& path, std::string_view data) {
            // write_bytes reports a refusal by throwing, so true is returned only after the data
            // has been stored.
            write_bytes(path, data);
            return true;
        }});
    g_seam_owner = this;
    // Every machine load now takes the package's files, whatever paths it is given.
    set_builtin_machine_files(BuiltinMachineFiles{MCF, TOOL, utf8_of(admin_path())});

    // The tool file of an older installation becomes the protected tool data.
    const fs::path legacy_tool = root_ / LEGACY_FOLDER / TOOL_NAME;
    // Imported only while tools.dat does not exist; otherwise an old file left behind would
    // overwrite newer tool changes.
    if (is_file(legacy_tool) && !is_file(tools_dat)) {
        std::string raw = read_file(legacy_tool);
        // A file that yields no tool stops the import here, before tools.dat is written and before
        // the old folder is cleared.
        if (ToolFile(utf8_of(legacy_tool), raw).tools.empty())
            throw InvalidValue("Eski takım dosyası doğrulanamadı.");
        write_protected(tools_dat, raw);
        (*files_)[std::string(TOOL_NAME)] = std::move(raw);
    }
    // Must follow the import above, because it deletes the old tool file that the import reads.
    migrate_legacy_folder();
}

void MachineStore::migrate_legacy_folder() {
    const fs::path folder = root_ / LEGACY_FOLDER;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;

    // Checked before any snapshot or deletion, so an administrator file that is not locked leaves
    // the old folder complete.
    if (!ppvault::is_locked(read_file(admin_path())))
        throw InvalidValue("Yönetici verisi doğrulanamadı; eski kaynaklar korundu.");

    json::Json snapshot = json::Json::object();
    for (const char* name : SNAPSHOT_FILES) {
        const fs::path p = folder / name;
        // Base64 because a JSON string cannot carry arbitrary bytes.
        if (is_file(p)) snapshot[name] = codec::base64_encode(read_file(p));
    }
    if (!snapshot.empty()) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        // The snapshot has to be written before the removal loop; if writing throws, no old file
        // has been deleted. The time in the name gives each run its own file, and its digits are
        // what is_state_file looks for.
        write_protected(data_file("legacy-settings-" + std::to_string(ns) + ".dat"), json::dump(snapshot));
    }
    for (const char* name : RETIRED_FILES) {
        const fs::path p = folder / name;
        // Names already gone are skipped, so a migration that stopped halfway can run again at the
        // next activation.
        if (!is_file(p)) continue;
        // remove() returns false without an error when the file vanished after the check above;
        // only a real error is raised.
        if (!fs::remove(p, ec) && ec) throw_file_error(p, errno_of(ec), "silinemedi");
    }
    // Only empty folders go; anything else is left where it is.
    fs::remove(folder, ec);
    // The parent "machines" folder goes only if no other entry is left in it; a failure here is
    // ignored.
    fs::remove(folder.parent_path(), ec);
}

std::string MachineStore::read_bytes(const std::string& path) const {
    if (!is_resource(path)) return kelvio::read_file(path_from_utf8(path));
    if (!files_) throw PermissionDenied("Yerleşik makine paketi yüklenmedi.");
    // What follows PREFIX is the key in the package map: the path MCF looks up "MX_340_70.mcf".
    const auto it = files_->find(path.substr(PREFIX.size()));
    if (it == files_->end()) throw NotFound("Yerleşik makine kaynağı bulunamadı.");
    return it->second;
}

void MachineStore::write_bytes(const std::string& path, std::string_view data) {
    // The tool file is the one writable resource; other package paths and disk paths are refused
    // even while authorised.
    if (path != TOOL || !files_ || !authorized_)
        throw PermissionDenied("Takım değişikliği için yönetici girişi gerekiyor.");
    // Disk first: if this throws, the copy in memory still matches what is stored.
    write_protected(data_file("tools.dat"), data);
    (*files_)[std::string(TOOL_NAME)] = std::string(data);
}

// False before activation, when root_ is still empty and the path would be relative to the working
// directory.
bool MachineStore::tool_password_is_set() const { return files_ && is_file(data_file("tool-access.dat")); }

// The stored record is 67 bytes: 19 of magic, then the salt, then the derived key. The password is
// run through derive_key with the stored salt and the two keys are compared, so the password
// itself is never stored.
bool MachineStore::tool_password_matches(const Secret& password) const {
    std::string raw = protector_->unprotect(read_file(data_file("tool-access.dat")));
    const Secret record = Secret::take(raw);
    const std::string_view r = record.view();
    if (r.size() != ACCESS_RECORD_SIZE || !r.starts_with(ACCESS_MAGIC))
        throw InvalidValue("Takım parolası kaydı bozuk.");
    const std::string_view salt = r.substr(ACCESS_MAGIC.size(), crypto::SALT_SIZE);
    const Secret digest = crypto::derive_key(password.view(), salt);
    return equal_constant_time(digest.view(), r.substr(ACCESS_MAGIC.size() + crypto::SALT_SIZE));
}

void MachineStore::set_tool_password(const Secret& admin_password, const Secret& new_password) {
    if (!files_) throw PermissionDenied("Korumalı makine paketi yüklenmedi.");
    if (new_password.char_count() < 12 || new_password == admin_password)
        throw InvalidValue("Takım parolası en az 12 karakter olmalı ve PP parolasından farklı olmalı.");
    // The administrator password is proven only by a sealed file: a plain
    // one would open with any password at all.
    if (!ppvault::is_locked(read_file(admin_path()))) throw InvalidValue("Geçersiz korumalı PP dosyası");
    // The content is dropped; what counts here is whether the call throws.
    read_pp(admin_path(), admin_password);
    if (tool_password_is_set()) {
        bool same = false;
        try {
            same = tool_password_matches(new_password);
        } catch (const Error&) {
            same = false;  // an unreadable record is simply replaced
        }
        if (same) throw InvalidValue("Yeni takım parolası mevcut paroladan farklı olmalı.");
    }
    // A fresh salt for each record, so setting an earlier password again does not reproduce its
    // old record.
    const std::string salt = crypto::random_bytes(crypto::SALT_SIZE);
    const Secret digest = crypto::derive_key(new_password.view(), salt);
    std::string record;
    record.reserve(ACCESS_RECORD_SIZE);
    record.append(ACCESS_MAGIC).append(salt).append(digest.view());
    const Secret sealed_record = Secret::take(record);
    write_protected(data_file("tool-access.dat"), sealed_record.view());
    // A changed password ends the current authorisation; the operator must call authorize_tools
    // with the new one.
    lock_tools();
}

void MachineStore::authorize_tools(const Secret& password) {
    // Locking first means that a failed attempt leaves tool changes locked, even if they were
    // authorised before.
    lock_tools();
    if (!tool_password_is_set()) throw PermissionDenied("Takım parolası henüz ayarlanmadı.");
    if (!tool_password_matches(password)) throw PermissionDenied("Takım parolası hatalı.");
    authorized_ = true;
    password_ = password;
}

// The flag and the kept password are reset together, so no password remains once changes are
// locked.
void MachineStore::lock_tools() {
    authorized_ = false;
    password_.clear();
}

std::optional<Secret> MachineStore::current_tool_password() const {
    if (!authorized_) return std::nullopt;
    return password_;
}

json::Json MachineStore::fixed_config(const json::Json& cfg) const {
    json::Json out = cfg;
    if (!files_) return out;
    // A setting that is not an object is replaced, because assigning by key to a JSON array or
    // string would throw.
    if (!out.is_object()) out = json::Json::object();
    out["mcf"] = MCF;
    out["machine_tool"] = TOOL;
    out["pp_override"] = utf8_of(admin_path());
    out["machine_post"] = "mx340_70";
    out["machine_profile"] = "mx340_70";
    return out;
}

// ---------------------------------------------------------------- the process's package

MachineStore& store() {
    // Never destroyed: the package lives as long as the process, and the
    // resource seam may still be asked for it while statics are torn down.
    static MachineStore* instance = new MachineStore();
    return *instance;
}

// These wrappers go through store(), so the first call creates the instance; is_resource is the
// exception, a plain prefix test that needs no store.
bool enabled() { return store().enabled(); }
bool is_resource(std::string_view path) { return MachineStore::is_resource(path); }
fs::path admin_path() { return store().admin_path(); }
void activate(const fs::path& root) { store().activate(root); }
std::string read_bytes(const std::string& path) { return store().read_bytes(path); }
void write_bytes(const std::string& path, std::string_view data) { store().write_bytes(path, data); }
bool tool_password_is_set() { return store().tool_password_is_set(); }
void set_tool_password(const Secret& admin_password, const Secret& new_password) {
    store().set_tool_password(admin_password, new_password);
}
void authorize_tools(const Secret& password) { store().authorize_tools(password); }
void lock_tools() { store().lock_tools(); }
bool tools_authorized() { return store().tools_authorized(); }
std::optional<Secret> current_tool_password() { return store().current_tool_password(); }
json::Json fixed_config(const json::Json& cfg) { return store().fixed_config(cfg); }

}  // namespace kelvio::machine_store
