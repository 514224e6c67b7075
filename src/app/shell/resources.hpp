#pragma once
// Where the windows find their read-only data (assets/).
#include <filesystem>

namespace kelvio {

// The installation's resource folder in an installed copy, else the source
// tree's root (a development run).
std::filesystem::path app_resource_root();

}  // namespace kelvio
