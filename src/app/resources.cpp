/*
 * Finds the resource folder: the executable's install root, or the source root when there is none.
 */
#include "app/resources.hpp"

#include "kelvio/runtime.hpp"
#include "kelvio/version.hpp"

namespace kelvio {

std::filesystem::path app_resource_root() {
    if (auto root = runtime::install_root_of(runtime::executable_path())) return *root;
    return std::filesystem::path(source_root());
}

}  // namespace kelvio
