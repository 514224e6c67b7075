#pragma once
// The profile library store: the user's own profiles in `.morvak_profiles.json`
// and the codes hidden from the library window in `.morvak_hidden_profiles.json`,
// both in the home folder, plus the import of a whole folder of DXF sections.
//
// The store keeps nothing in memory: every operation reads or writes the files.
// Profile codes are the same profile when they are equal after Unicode full
// case folding ("I" and "i", "ß" and "ss"); profile_identity() gives that key.
//
// This store has no window; the library window builds on it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kelvio/sections/dxf.hpp"

namespace kelvio {

inline constexpr std::string_view PROFILE_FILE_NAME = ".morvak_profiles.json";
inline constexpr std::string_view HIDDEN_FILE_NAME = ".morvak_hidden_profiles.json";
// The source of the user's own profiles; a record without `source` is one too.
inline constexpr std::string_view OWN_SOURCE = "morvak";

// One profile: a JSON object whose keys may each be missing. The known keys are
// ident, description, width, height, length, material, surface, dxf, dxf_rot,
// dxf_mirror and source; other keys are kept as they are. Key order is kept
// (a key set for the first time goes to the end).
class ProfileRecord {
public:
    using Json = nlohmann::ordered_json;

    ProfileRecord() noexcept;
    // `object` must be a JSON object (InvalidValue otherwise).
    explicit ProfileRecord(const Json& object);
    ProfileRecord(const ProfileRecord& other);
    ProfileRecord(ProfileRecord&& other) noexcept;
    ProfileRecord& operator=(const ProfileRecord& other);
    ProfileRecord& operator=(ProfileRecord&& other) noexcept;
    ~ProfileRecord();

    bool has(std::string_view key) const;
    void erase(std::string_view key);
    std::vector<std::string> keys() const;

    // The value of a key as text: a text as it is, any other value in its JSON
    // form ("60.0", "true"); a missing key or null is the empty text.
    std::string text(std::string_view key) const;
    // The value of a key as a number: a number as it is, a text read as a
    // decimal number (comma allowed); `def` when missing or not a number.
    double number(std::string_view key, double def = 0.0) const;
    // The key holds a number stored with a fraction part ("60.0", "12.5"),
    // not a whole number, a text or nothing.
    bool holds_fraction(std::string_view key) const;

    std::string ident() const { return text("ident"); }
    std::string description() const { return text("description"); }
    double width() const { return number("width"); }
    double height() const { return number("height"); }
    double length() const { return number("length"); }
    std::string material() const { return text("material"); }
    std::string surface() const { return text("surface"); }
    std::string dxf() const { return text("dxf"); }
    // Whole degrees counter-clockwise; 0 when missing or unreadable.
    std::int64_t dxf_rot() const;
    // The stored flag; a number counts when not 0, a text when not empty.
    bool dxf_mirror() const;
    std::string source() const { return text("source"); }
    // An own profile: `source` missing or "morvak".
    bool is_own() const;

    void set_text(std::string_view key, std::string value);
    void set_number(std::string_view key, double value);
    void set_int(std::string_view key, std::int64_t value);
    void set_flag(std::string_view key, bool value);

    // Every key of `other` overwrites that key here; keys `other` lacks stay.
    void merge_from(const ProfileRecord& other);

    // The record as a JSON object.
    const Json& json() const;

    bool operator==(const ProfileRecord& other) const;

private:
    Json& mut();
    std::unique_ptr<Json> obj_;  // null stands for the empty object
};

// The identity of a profile code: its Unicode full case folding.
std::string profile_identity(std::string_view code);
// The identity of a record's `ident` (a non-text ident turned into text first).
std::string profile_identity(const ProfileRecord& record);

// Reads a section for the folder import; the default is read_dxf without
// rotation or mirror.
using SectionReader = std::function<ProfileSection(const std::filesystem::path&)>;
ProfileSection read_section_plain(const std::filesystem::path& path);

struct DxfFolderImport {
    std::vector<ProfileRecord> added;
    // (file path, the failure's message), in walking order.
    std::vector<std::pair<std::filesystem::path, std::string>> errors;
};

// The two files of the store. The library file is a setting, not a constant:
// tests and the self-test point it elsewhere.
class ProfileStore {
public:
    ProfileStore() = default;
    ProfileStore(std::filesystem::path profile_file, std::filesystem::path hidden_file);
    // Both files in the given home folder.
    static ProfileStore in_home(const std::filesystem::path& home);

    std::filesystem::path profile_file;  // PROFILE_FILE
    std::filesystem::path hidden_file;   // HIDDEN_FILE

    // The library in file order; empty when the file is missing, unreadable,
    // not UTF-8 JSON or not an array. Elements that are not objects are left out.
    std::vector<ProfileRecord> load_profiles() const;
    // Writes the list as the whole library: the folder is created when
    // missing, the first version replaced is kept as `.bak`, and the file is
    // replaced whole by a durable write. Failures reach the caller; a record
    // holding a non-finite number or a text that is not UTF-8 is refused
    // (InvalidValue) before anything is written.
    void save_profiles(const std::vector<ProfileRecord>& items) const;
    // The first record with the same identity.
    std::optional<ProfileRecord> find_profile(std::string_view ident) const;
    // Merges the record into the library by identity and saves.
    void upsert_profile(const ProfileRecord& record) const;

    // The hidden identities; empty on any failure.
    std::vector<std::string> _load_hidden() const;
    // Writes the hidden list: folded, without duplicates, sorted by code point.
    // Write failures are ignored.
    void _save_hidden(const std::vector<std::string>& items) const;
};

// The store the program uses: both files in the user's home folder.
ProfileStore& profile_store();

// The operations of profile_store().
std::vector<ProfileRecord> load_profiles();
void save_profiles(const std::vector<ProfileRecord>& items);
std::optional<ProfileRecord> find_profile(std::string_view ident);
void upsert_profile(const ProfileRecord& record);
std::vector<std::string> _load_hidden();
void _save_hidden(const std::vector<std::string>& items);

// The records of `items`, in order, whose identity is not among `hidden`
// (folded again here).
std::vector<ProfileRecord> filter_hidden_profiles(const std::vector<ProfileRecord>& items,
                                                  const std::vector<std::string>& hidden);

// Reads every DXF file under `folder` as a new own profile, with codes unique
// among `existing` and the records added before; writes nothing.
DxfFolderImport import_dxf_folder(const std::filesystem::path& folder,
                                  const std::vector<ProfileRecord>& existing,
                                  const SectionReader& reader = read_section_plain);

}  // namespace kelvio
