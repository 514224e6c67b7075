#pragma once
// The data folder of the outside Nortiva / Salverna CAM products: the profile
// index (Profiles/index.qp), the section drawings it names, and the section
// contours (Temp/<ident>.qk) the outside product derived from them.
//
// The folder is read-only for us, except that a profile can be removed from
// the index on the user's request; the drawings are never touched.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvio/sections/dxf.hpp"

namespace kelvio {

// Folders tried when none is configured, in this order.
inline constexpr std::string_view DEFAULT_DIRS[] = {"C:\\ProgramData\\Salverna",
                                                    "C:/ProgramData/Salverna"};

// The configured folder when it is not empty and exists, else the first of
// DEFAULT_DIRS that exists, else the empty text.
std::string find_data_dir(const std::string& configured);
// Puts `finder` in place of the look-up above for the whole process (an
// empty function brings the look-up back). The installation self-test uses
// it so that no outside data installation is read.
using DataDirFinder = std::function<std::string(const std::string& configured)>;
void set_data_dir_finder(DataDirFinder finder);

// Settings of one profile for one machine.
struct OutsideMachineSet {
    std::int64_t rot = 0;  // drawing rotation, degrees
    bool mirror = false;
    double offset_y = 0.0;
    double offset_z = 0.0;
    bool operator==(const OutsideMachineSet&) const = default;
};

// One PROFIL section of the index.
struct OutsideProfile {
    std::string ident;
    std::string provider;
    std::string description;
    double width = 0.0;
    double height = 0.0;
    double length = 6000.0;
    std::string material;
    std::string surface;
    std::filesystem::path dxf;  // empty when the index names no drawing
    bool active = true;
    std::string source = "Nortiva";
    std::map<std::string, OutsideMachineSet> msets;  // by machine ident
};

class SalvernaData {
public:
    explicit SalvernaData(std::filesystem::path data_dir);

    std::filesystem::path dir;
    std::filesystem::path profiles_dir;  // dir / "Profiles"
    std::filesystem::path temp_dir;      // dir / "Temp"

    // `dir` is not empty and is an existing folder.
    bool ok() const;
    // The index's profiles in index order (cached by the index's time and size);
    // empty when there is no index.
    std::vector<OutsideProfile> profiles();
    // The first profile whose ident equals `ident` (stripped), ignoring case.
    std::optional<OutsideProfile> profile(std::string_view ident);
    // Removes the first profile block of that ident from the index, keeping a
    // first-version .bak; true when one was removed.
    bool delete_profile(std::string_view ident);
    // The section contour Temp/<ident>.qk, or nothing.
    std::optional<ProfileSection> contour(std::string_view ident);
    // The profile's drawing read with the machine's rotation and mirror, else
    // the contour.
    std::optional<ProfileSection> section(std::string_view ident, std::string_view machine = "");
    // Reads a contour file; a bad number is an InvalidValue.
    static std::optional<ProfileSection> read_cc(const std::filesystem::path& path);

    std::filesystem::path index_path() const;

private:
    struct Cache {
        std::int64_t mtime_ns = 0;
        std::uintmax_t size = 0;
        std::vector<OutsideProfile> records;
    };
    std::optional<Cache> cache_;
};

// A stored path that may use Windows separators, as a path of this system.
std::filesystem::path _stored_path(std::string_view text);
// An identifier reduced to a plain file name (no folders, no "." or ".."),
// or empty when nothing usable remains.
std::string _plain_name(std::string_view ident);

}  // namespace kelvio
