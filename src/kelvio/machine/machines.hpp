#pragma once
// Machine profile folders: one folder per machine under the application
// root's "machines" folder, described by its manifest "machine.json".
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kelvio {

struct MachineProfile {
    std::string ident;
    std::string name;
    std::filesystem::path root;  // the profile folder, absolute
    std::filesystem::path mcf;   // absolute
    std::filesystem::path tool;  // absolute, or empty
    std::filesystem::path pp;    // absolute, or empty
    std::string post = "auto";
    std::map<std::string, double> limits;
    std::vector<std::filesystem::path> drawings;
};

// Reads the profile of one folder. Failures: NotFound (no manifest, a named
// file missing), InvalidValue (bad JSON, wrong value kinds, a file outside the
// folder, no unambiguous MCF).
MachineProfile load_profile(const std::filesystem::path& directory);

// The valid profiles of the sub-folders of `machine_root`, sorted by
// case-folded folder name; bad profiles are skipped. Empty when
// `machine_root` is not a folder.
std::vector<MachineProfile> discover_profiles(const std::filesystem::path& machine_root);

}  // namespace kelvio
