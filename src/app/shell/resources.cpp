/*
 * Looks for an install root from the running executable's path first, then falls back on
 * source_root().
 */
#include "app/shell/resources.hpp"

#include "kelvio/base/version.hpp"
#include "kelvio/desktop/runtime.hpp"

namespace kelvio {

std::filesystem::path app_resource_root() {
    if (auto root = runtime::install_root_of(runtime::executable_path())) return *root;
    return std::filesystem::path(source_root());
}

}  // namespace kelvio
