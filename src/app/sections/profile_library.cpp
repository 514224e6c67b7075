/*
 * Keeps a list of profiles and a list of hidden codes as two JSON files, and turns a folder of DXF
 * files into new profiles. Each record wraps one JSON object, and its readers turn whatever type a
 * key holds into text, a number or a flag, so odd values in a file do not stop a load. The store
 * caches nothing: a lookup reads the whole file, and an upsert reads it, changes the list and
 * writes it all back. Records are matched by the folded form of their code in lookups, upserts,
 * hiding and import alike. The import only returns its records and errors, so the caller has to
 * save what it wants to keep.
 */
#include "app/sections/profile_library.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>
#include <unordered_set>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/platform/data_protection.hpp"

namespace kelvio {

namespace fs = std::filesystem;
using Json = ProfileRecord::Json;

namespace {

// One shared static object, because json() hands out a reference and a record without an object of
// its own has nothing else to refer to.
const Json& empty_object() {
    static const Json empty = Json::object();
    return empty;
}

// A value as text: texts as they are, null as the empty text, anything else
// in its JSON form.
std::string as_text(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null()) return {};
    return json::dump(v);
}

// The pointer leads into the object itself, so it must not be kept across a change to that object.
const Json* find_key(const Json& obj, std::string_view key) {
    const auto it = obj.find(std::string(key));
    return it == obj.end() ? nullptr : &*it;
}

// Parses a whole file as UTF-8 JSON; nothing on any failure.
std::optional<Json> read_json_file(const fs::path& path) {
    // A missing file, a read error and broken JSON all end as nullopt, so callers cannot tell them
    // apart and treat each as an empty list.
    try {
        const std::string bytes = read_file(path);
        if (!text::is_valid_utf8(bytes)) return std::nullopt;
        return json::parse(bytes);
    } catch (const Error&) {
        return std::nullopt;
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Why a value cannot go into the library file: the writer would put out a
// file that no reader accepts (NaN, Infinity, bytes that are not UTF-8), and
// the library would then read as empty.
bool writable(const Json& v) {
    // Arrays and objects are checked to the bottom, keys included, so one NaN deep inside a kept
    // unknown key is enough to refuse the value. Whole numbers, booleans and null can be written
    // in every case.
    switch (v.type()) {
        case Json::value_t::number_float: return std::isfinite(v.get<double>());
        case Json::value_t::string: return text::is_valid_utf8(v.get_ref<const std::string&>());
        case Json::value_t::array:
            return std::all_of(v.begin(), v.end(), [](const Json& item) { return writable(item); });
        case Json::value_t::object:
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!text::is_valid_utf8(it.key()) || !writable(it.value())) return false;
            }
            return true;
        default: return true;
    }
}

// The extension as the library import sees it: from the last dot on, when
// that dot is neither the first nor the last character of the name.
std::string_view name_suffix(std::string_view name) {
    // "a.b.dxf" gives ".dxf", while ".dxf" and "a." give nothing. The result is a view into the
    // caller's name and lives no longer than that name.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= name.size()) return {};
    return name.substr(dot);
}

struct Entry {
    std::string key;  // folded name
    std::string name;
    fs::path path;
};

void sort_entries(std::vector<Entry>& entries) {
    // Names that differ only in case share a key, so the plain name decides between them. Without
    // that, their order, and with it the codes the import hands out, could change with the order
    // of the directory listing.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key < b.key;
        return a.name < b.name;
    });
}

// Depth first: a folder's files, then its sub-folders, each in the order of
// the folded names. Links to folders are not followed; a folder that cannot be
// listed is skipped.
void walk(const fs::path& dir, std::vector<fs::path>& files) {
    std::vector<Entry> here;
    std::vector<Entry> subdirs;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const fs::path path = it->path();
        const std::string name = utf8_of(path.filename());
        std::error_code sec;
        // symlink_status looks at the link itself, which is what tells a linked folder from a real
        // one. A link to a regular file is taken as a file, but a linked folder is left out, so a
        // link back to a parent cannot make the walk go round forever.
        const fs::file_status own = it->symlink_status(sec);
        if (sec) continue;
        if (fs::is_symlink(own)) {
            const fs::file_status target = it->status(sec);
            if (!sec && fs::is_regular_file(target)) {
                here.push_back({text::casefold(name), name, path});
            }
        } else if (fs::is_directory(own)) {
            subdirs.push_back({text::casefold(name), name, path});
        } else if (fs::is_regular_file(own)) {
            here.push_back({text::casefold(name), name, path});
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops without
    // reaching the check in its body. This check then drops the folder whole, sub-folders
    // included, instead of using half a listing.
    if (ec) return;
    sort_entries(here);
    sort_entries(subdirs);
    for (const Entry& e : here) files.push_back(e.path);
    for (const Entry& e : subdirs) walk(e.path, files);
}

}  // namespace

// ------------------------------------------------------------------ ProfileRecord

ProfileRecord::ProfileRecord() noexcept = default;

ProfileRecord::ProfileRecord(const Json& object) {
    if (!object.is_object()) throw InvalidValue("Profil kaydı bir JSON nesnesi olmalı");
    obj_ = std::make_unique<Json>(object);
}

// A deep copy: each record owns its object, so changing a copy leaves the source alone.
ProfileRecord::ProfileRecord(const ProfileRecord& other)
    : obj_(other.obj_ ? std::make_unique<Json>(*other.obj_) : nullptr) {}

// The moved-from record is left with a null pointer and so reads as an empty object; it can still
// be used.
ProfileRecord::ProfileRecord(ProfileRecord&& other) noexcept = default;

ProfileRecord& ProfileRecord::operator=(const ProfileRecord& other) {
    if (this != &other) obj_ = other.obj_ ? std::make_unique<Json>(*other.obj_) : nullptr;
    return *this;
}

ProfileRecord& ProfileRecord::operator=(ProfileRecord&& other) noexcept = default;

ProfileRecord::~ProfileRecord() = default;

const Json& ProfileRecord::json() const { return obj_ ? *obj_ : empty_object(); }

// The object is created on the first write, so a default record needs no allocation. Every setter
// has to come through here, since json() may be returning the shared empty object.
Json& ProfileRecord::mut() {
    if (!obj_) obj_ = std::make_unique<Json>(Json::object());
    return *obj_;
}

bool ProfileRecord::has(std::string_view key) const { return find_key(json(), key) != nullptr; }

void ProfileRecord::erase(std::string_view key) {
    if (obj_) obj_->erase(std::string(key));
}

std::vector<std::string> ProfileRecord::keys() const {
    std::vector<std::string> out;
    for (auto it = json().begin(); it != json().end(); ++it) out.push_back(it.key());
    return out;
}

std::string ProfileRecord::text(std::string_view key) const {
    const Json* v = find_key(json(), key);
    return v ? as_text(*v) : std::string();
}

// Booleans, null, arrays and objects are not numbers here and give `def`, as does a text that
// cannot be read.
double ProfileRecord::number(std::string_view key, double def) const {
    const Json* v = find_key(json(), key);
    if (!v) return def;
    if (v->is_number()) return v->get<double>();
    if (v->is_string()) {
        if (auto x = text::read_number(v->get_ref<const std::string&>())) return *x;
    }
    return def;
}

bool ProfileRecord::holds_fraction(std::string_view key) const {
    const Json* v = find_key(json(), key);
    return v != nullptr && v->is_number_float();
}

std::int64_t ProfileRecord::dxf_rot() const {
    const Json* v = find_key(json(), "dxf_rot");
    if (!v) return 0;
    // Whole numbers are returned directly, without a detour through double, which could not hold
    // the largest ones exactly.
    if (v->is_number_integer()) return v->get<std::int64_t>();
    double x = 0.0;
    if (v->is_number()) {
        x = v->get<double>();
    } else if (v->is_string()) {
        const auto parsed = text::parse_decimal(text::strip(v->get_ref<const std::string&>()));
        if (!parsed) return 0;
        x = *parsed;
    } else {
        return 0;
    }
    // The conversion can throw for a value it cannot turn into a whole number; the rotation then
    // counts as 0, like any other unreadable one.
    try {
        return text::trunc_to_int(x);
    } catch (const Error&) {
        return 0;
    }
}

bool ProfileRecord::dxf_mirror() const {
    const Json* v = find_key(json(), "dxf_mirror");
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    // The content of the text does not matter: "0" gives true, while the number 0 gives false.
    if (v->is_string()) return !v->get_ref<const std::string&>().empty();
    return false;
}

// Only a missing key or the exact text counts. A `source` that is present but null or a number
// makes the record not an own one.
bool ProfileRecord::is_own() const {
    const Json* v = find_key(json(), "source");
    return !v || (v->is_string() && v->get_ref<const std::string&>() == OWN_SOURCE);
}

void ProfileRecord::set_text(std::string_view key, std::string value) {
    mut()[std::string(key)] = std::move(value);
}

void ProfileRecord::set_number(std::string_view key, double value) {
    mut()[std::string(key)] = value;
}

void ProfileRecord::set_int(std::string_view key, std::int64_t value) {
    mut()[std::string(key)] = value;
}

void ProfileRecord::set_flag(std::string_view key, bool value) {
    mut()[std::string(key)] = value;
}

// Values are copied as they are, so a null or an empty text in `other` replaces a filled value
// here. Keys that exist keep their place and new ones go to the end.
void ProfileRecord::merge_from(const ProfileRecord& other) {
    const Json& src = other.json();
    if (src.empty()) return;
    Json& dst = mut();
    for (auto it = src.begin(); it != src.end(); ++it) dst[it.key()] = it.value();
}

// A record without an object equals one holding an empty object. Key order counts, because
// ordered_json compares its members in sequence.
bool ProfileRecord::operator==(const ProfileRecord& other) const { return json() == other.json(); }

// ------------------------------------------------------------------ identity

std::string profile_identity(std::string_view code) { return text::casefold(code); }

// A record without `ident` has the empty identity, so two such records count as the same profile.
std::string profile_identity(const ProfileRecord& record) {
    return profile_identity(record.ident());
}

ProfileSection read_section_plain(const fs::path& path) { return read_dxf(path); }

// ------------------------------------------------------------------ ProfileStore

ProfileStore::ProfileStore(fs::path profile, fs::path hidden)
    : profile_file(std::move(profile)), hidden_file(std::move(hidden)) {}

ProfileStore ProfileStore::in_home(const fs::path& home) {
    return ProfileStore(home / PROFILE_FILE_NAME, home / HIDDEN_FILE_NAME);
}

std::vector<ProfileRecord> ProfileStore::load_profiles() const {
    std::vector<ProfileRecord> out;
    const std::optional<Json> data = read_json_file(profile_file);
    if (!data || !data->is_array()) return out;
    out.reserve(data->size());
    for (const Json& item : *data) {
        // The check must come first, since the record's constructor throws on anything but an
        // object and one stray element would end the whole load.
        if (item.is_object()) out.emplace_back(item);
    }
    return out;
}

void ProfileStore::save_profiles(const std::vector<ProfileRecord>& items) const {
    Json arr = Json::array();
    for (const ProfileRecord& rec : items) {
        // The whole list is checked before the disk is touched, so a refused record leaves the
        // file and its folder as they were.
        if (!writable(rec.json())) {
            throw InvalidValue("Profil kütüphanesi yazılamadı: \"" + rec.ident() +
                               "\" profilinde yazılamayan bir değer var");
        }
        arr.push_back(rec.json());
    }
    const fs::path dir = profile_file.parent_path();
    // A bare file name has an empty parent path, and there is no folder to create for it.
    if (!dir.empty()) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) throw_file_error(dir, errno_of(ec), "oluşturulamadı");
    }
    // This has to run before the write, which replaces the content to be kept.
    backup_first_version(profile_file);
    write_file_durable(profile_file, json::dump(arr, 2));
}

std::optional<ProfileRecord> ProfileStore::find_profile(std::string_view ident) const {
    const std::string key = profile_identity(ident);
    for (ProfileRecord& rec : load_profiles()) {
        // The loop keeps the temporary list alive until it ends, and nobody else uses it, so the
        // match can be moved out instead of copied.
        if (profile_identity(rec) == key) return std::move(rec);
    }
    return std::nullopt;
}

void ProfileStore::upsert_profile(const ProfileRecord& record) const {
    std::vector<ProfileRecord> items = load_profiles();
    const std::string key = profile_identity(record);
    const auto it = std::find_if(items.begin(), items.end(), [&](const ProfileRecord& rec) {
        return profile_identity(rec) == key;
    });
    if (it == items.end()) {
        items.push_back(record);
    } else {
        // Merging keeps the record's place in the list and the stored keys the new one lacks. The
        // code takes the new spelling: "ab-1" updated with "AB-1" is stored as "AB-1". If several
        // records share the identity, just the first is changed.
        it->merge_from(record);
    }
    save_profiles(items);
}

std::vector<std::string> ProfileStore::_load_hidden() const {
    std::vector<std::string> out;
    const std::optional<Json> data = read_json_file(hidden_file);
    if (!data || !data->is_array()) return out;
    out.reserve(data->size());
    // Elements that are not texts are kept in text form, so the number 12 hides the code "12".
    // Folding here makes the result comparable with profile_identity().
    for (const Json& item : *data) out.push_back(text::casefold(as_text(item)));
    return out;
}

void ProfileStore::_save_hidden(const std::vector<std::string>& items) const {
    // The set both sorts and removes duplicates after folding: "Rail" and "rail" are written once.
    std::set<std::string> folded;  // byte order of UTF-8 is code point order
    for (const std::string& item : items) folded.insert(text::casefold(item));
    Json arr = Json::array();
    for (const std::string& code : folded) arr.push_back(code);
    try {
        write_file_durable(hidden_file, json::dump(arr));
    } catch (const Error&) {
        // The hidden list is a convenience: a failed write leaves it as it was.
    } catch (const std::system_error&) {
        // The same for a failure the file system reports itself.
    }
}

ProfileStore& profile_store() {
    // The home folder is looked up once, on the first call. The store is returned by reference, so
    // changing its paths redirects the free functions below as well.
    static ProfileStore store = ProfileStore::in_home(platform::home_folder());
    return store;
}

std::vector<ProfileRecord> load_profiles() { return profile_store().load_profiles(); }
void save_profiles(const std::vector<ProfileRecord>& items) { profile_store().save_profiles(items); }
std::optional<ProfileRecord> find_profile(std::string_view ident) {
    return profile_store().find_profile(ident);
}
void upsert_profile(const ProfileRecord& record) { profile_store().upsert_profile(record); }
std::vector<std::string> _load_hidden() { return profile_store()._load_hidden(); }
void _save_hidden(const std::vector<std::string>& items) { profile_store()._save_hidden(items); }

// ------------------------------------------------------------------ filtering, import

std::vector<ProfileRecord> filter_hidden_profiles(const std::vector<ProfileRecord>& items,
                                                  const std::vector<std::string>& hidden) {
    std::unordered_set<std::string> keys;
    // Folding again lets callers pass codes as typed, not just the output of _load_hidden().
    for (const std::string& h : hidden) keys.insert(text::casefold(h));
    std::vector<ProfileRecord> out;
    for (const ProfileRecord& rec : items) {
        if (!keys.contains(profile_identity(rec))) out.push_back(rec);
    }
    return out;
}

DxfFolderImport import_dxf_folder(const fs::path& folder, const std::vector<ProfileRecord>& existing,
                                  const SectionReader& reader) {
    DxfFolderImport result;
    std::unordered_set<std::string> used;
    for (const ProfileRecord& rec : existing) used.insert(profile_identity(rec));

    std::error_code ec;
    // The path is stored in each record, so it is made absolute to stay valid when the working
    // directory changes.
    fs::path root = fs::absolute(folder, ec);
    if (ec) root = folder;
    root = root.lexically_normal();

    std::vector<fs::path> files;
    walk(root, files);
    for (const fs::path& path : files) {
        const std::string name = utf8_of(path.filename());
        const std::string_view suffix = name_suffix(name);
        if (text::casefold(suffix) != ".dxf") continue;
        const std::string full = utf8_of(path);
        // The full path goes into the record, so a bad folder name counts as much as a bad file
        // name. Caught here, it costs one file; later, save_profiles() would refuse the entire
        // list.
        if (!text::is_valid_utf8(full)) {
            result.errors.emplace_back(path, "Dosya adı UTF-8 değil; kütüphaneye yazılamaz");
            continue;
        }
        std::string base(text::strip(std::string_view(name).substr(0, name.size() - suffix.size())));
        if (base.empty()) base = "Profil";
        std::string code = base;
        // With "Rail" in the library, a file "rail.dxf" becomes "rail_2", and "Rail.dxf" in a
        // sub-folder becomes "Rail_3", because "Rail_2" folds to a code already taken.
        for (int n = 2; used.contains(profile_identity(code)); ++n) {
            code = base + "_" + std::to_string(n);
        }
        ProfileSection section;
        try {
            section = reader(path);
        } catch (const std::exception& e) {
            result.errors.emplace_back(path, marked_message(e));
            continue;
        }
        ProfileRecord rec;
        rec.set_text("ident", code);
        rec.set_text("description", "");
        rec.set_number("width", section.width);
        rec.set_number("height", section.height);
        // The drawing supplies just the width and height; the length, material and remaining
        // fields start from fixed values.
        rec.set_number("length", 6000.0);
        rec.set_text("material", "Aluminium");
        rec.set_text("surface", "");
        rec.set_text("dxf", full);
        rec.set_int("dxf_rot", 0);
        rec.set_flag("dxf_mirror", false);
        rec.set_text("source", std::string(OWN_SOURCE));
        // The code is reserved only after the section was read, so a failed file does not use up a
        // number.
        used.insert(profile_identity(code));
        result.added.push_back(std::move(rec));
    }
    return result;
}

}  // namespace kelvio
