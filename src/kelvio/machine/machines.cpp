/*
 * Loads machine profiles, folders that hold a machine.json manifest, and lists those found under a
 * common root. load_profile settles the three resource files through resolve_resource, then fills
 * in identity, limits and drawings, and throws when an entry it reads has the wrong type. A
 * resource named in the manifest must exist inside the profile folder; an unnamed one is searched
 * for by suffix. discover_profiles loads the subfolders in name order and leaves out those that
 * throw, so one broken profile does not hide the rest.
 */
#include "kelvio/machine/machines.hpp"

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio {

namespace fs = std::filesystem;

namespace {

constexpr const char* MANIFEST = "machine.json";

// "machines/a/" becomes "machines/a". The trailing empty component would otherwise give an empty
// folder name and upset the comparison in lies_inside. The has_relative_path test ends the loop at
// "/", which is its own parent.
fs::path without_trailing_separator(fs::path p) {
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return p;
}

// Normalises by text alone and follows no links; resolved() does that. If no absolute form can be
// made, the path is used as given.
fs::path absolute_normal(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) a = p;
    return without_trailing_separator(a.lexically_normal());
}

// The path with symbolic links resolved as far as it exists, so that a link
// cannot make a file outside the folder look like one inside it.
fs::path resolved(const fs::path& p) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(p, ec);
    if (ec) return absolute_normal(p);
    return without_trailing_separator(r.lexically_normal());
}

// `p` is `root` or lies below it, compared component by component.
bool lies_inside(const fs::path& root, const fs::path& p) {
    // Both paths must already be normalised, since ".." would count as an ordinary component.
    // "/m/ab" is not inside "/m/a", although a plain text prefix test would say so.
    auto q = p.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++q) {
        if (q == p.end() || *r != *q) return false;
    }
    return true;
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Folds ASCII case on both sides, so the suffix ".PP" also finds "x.pp".
bool ends_with_ci(const std::string& name, std::string_view suffix) {
    std::string n = text::ascii_lower(name);
    std::string s = text::ascii_lower(suffix);
    return n.size() >= s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0;
}

// A member that must be text when present; empty when absent or null.
std::string text_member(const json::Json& manifest, const char* key) {
    auto it = manifest.find(key);
    if (it == manifest.end() || it->is_null()) return {};
    if (!it->is_string())
        throw InvalidValue(std::string("machine.json: '") + marks::data(key) + "' bir metin olmalı");
    return it->get<std::string>();
}

fs::path resolve_resource(const fs::path& root, const std::string& value, std::string_view suffix,
                          bool required) {
    if (!value.empty()) {
        // An absolute value replaces the root in this join; the check below then decides whether
        // it is still inside.
        fs::path candidate = absolute_normal(root / path_from_utf8(value));
        // Both sides are resolved, so a profile folder that is itself reached through a link still
        // contains its own files. The unresolved path is what gets returned.
        if (!lies_inside(resolved(root), resolved(candidate)))
            throw InvalidValue("Makine kaynağı profil klasörü dışına çıkamaz");
        if (!is_file(candidate)) throw NotFound(utf8_of(candidate));
        return candidate;
    }
    std::vector<fs::path> matches;
    std::error_code ec;
    // Looks at the top level only. A read error ends the search with the matches collected so far.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_file(it->path())) continue;
        if (ends_with_ci(utf8_of(it->path().filename()), suffix)) matches.push_back(it->path());
    }
    // Two candidates count the same as none: the choice is not guessed. Two .mcf files therefore
    // raise the error below, while two .tool files leave that path empty.
    if (matches.size() == 1) return matches.front();
    if (required) throw InvalidValue(std::string(suffix) + " dosyasını makine.json içinde belirtin");
    return {};
}

}  // namespace

MachineProfile load_profile(const fs::path& directory) {
    fs::path root = absolute_normal(directory);
    fs::path manifest_path = root / MANIFEST;
    if (!is_file(manifest_path))
        throw NotFound("Makine tanım dosyası bulunamadı: " + marks::data(utf8_of(manifest_path)));

    json::Json manifest = json::parse(read_file(manifest_path), marks::data(utf8_of(manifest_path)));
    if (!manifest.is_object()) throw InvalidValue("machine.json bir JSON nesnesi olmalı");

    MachineProfile p;
    p.root = root;
    p.mcf = resolve_resource(root, text_member(manifest, "mcf"), ".mcf", true);
    // Being optional covers only an unnamed file; a tool or pp that the manifest names but that
    // does not exist still throws NotFound.
    p.tool = resolve_resource(root, text_member(manifest, "tool"), ".tool", false);
    p.pp = resolve_resource(root, text_member(manifest, "pp"), ".PP", false);

    std::string folder = utf8_of(root.filename());
    std::string id = text_member(manifest, "id");
    std::string name = text_member(manifest, "name");
    // The folder name is the last resort for both. With only an id "A7", ident and name are both
    // "A7"; with only a name "Router" in folder "m1", ident is "m1" and name is "Router".
    p.ident = id.empty() ? folder : id;
    p.name = !name.empty() ? name : (!id.empty() ? id : folder);

    auto post = manifest.find("post");
    // Absent or null keeps the default of MachineProfile, whereas an empty string in the manifest
    // overwrites it.
    if (post != manifest.end() && !post->is_null()) p.post = text_member(manifest, "post");

    auto limits = manifest.find("limits");
    if (limits != manifest.end() && !limits->is_null()) {
        if (!limits->is_object()) throw InvalidValue("machine.json: 'limits' bir nesne olmalı");
        for (auto it = limits->begin(); it != limits->end(); ++it) {
            if (!it->is_number())
                throw InvalidValue("machine.json: '" + marks::data(it.key()) + "' sınırı sayı olmalı");
            p.limits[it.key()] = it->get<double>();
        }
    }

    auto drawings = manifest.find("drawings");
    if (drawings != manifest.end() && !drawings->is_null()) {
        if (!drawings->is_array()) throw InvalidValue("machine.json: 'drawings' bir liste olmalı");
        for (const auto& d : *drawings) {
            if (!d.is_string()) throw InvalidValue("machine.json: 'drawings' metinlerden oluşmalı");
            // The path is joined without looking for the file, so a missing drawing does not fail
            // the profile.
            p.drawings.push_back(root / path_from_utf8(d.get<std::string>()));
        }
    }
    return p;
}

std::vector<MachineProfile> discover_profiles(const fs::path& machine_root) {
    std::error_code ec;
    // No folder means no profiles, not an error; a folder that exists but cannot be listed throws
    // below.
    if (!fs::is_directory(machine_root, ec)) return {};

    struct Entry {
        std::string key;
        std::string name;
        fs::path path;
    };
    std::vector<Entry> entries;
    fs::directory_iterator it(machine_root, ec);
    if (ec) throw_file_error(machine_root, errno_of(ec), "okunamadı");
    for (fs::directory_iterator end; it != end;) {
        std::string name = utf8_of(it->path().filename());
        entries.push_back({text::casefold(name), name, it->path()});
        it.increment(ec);
        // A failed increment turns the iterator into the end iterator, so without this check the
        // list would be cut short unnoticed.
        if (ec) throw_file_error(machine_root, errno_of(ec), "okunamadı");
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // The raw name breaks ties between equal folded keys: "Abc" comes before "abc", whatever
        // order the file system lists them in.
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });

    std::vector<MachineProfile> out;
    for (const Entry& e : entries) {
        // Plain files and folders without a manifest are passed over before any loading is tried.
        if (!fs::is_directory(e.path, ec) || !is_file(e.path / MANIFEST)) continue;
        try {
            out.push_back(load_profile(e.path));
        } catch (const std::exception&) {
            // A profile that cannot be loaded is not offered.
        }
    }
    return out;
}

}  // namespace kelvio
