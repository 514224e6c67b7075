/*
 * Holds the working folder of program start in one process-wide slot, which
 * remember_start_folder() fills and from_start_folder() reads through start_folder() to make
 * relative paths absolute.
 */
#include "kelvio/platform/start_folder.hpp"

#include <optional>
#include <system_error>

#include "kelvio/base/fileio.hpp"

namespace kelvio::platform {

namespace {
std::optional<std::filesystem::path>& start_slot() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}
}  // namespace

void remember_start_folder() {
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    // A failed query leaves the slot as it was, and start_folder() then asks again at each call.
    if (!ec) start_slot() = std::move(here);
}

std::filesystem::path start_folder() {
    if (start_slot()) return *start_slot();
    std::error_code ec;
    std::filesystem::path here = std::filesystem::current_path(ec);
    // With an empty folder, from_start_folder() gives the path back still relative.
    return ec ? std::filesystem::path() : here;
}

std::string from_start_folder(const std::string& path) {
    if (path.empty() || is_resource_path(path)) return path;
    const std::filesystem::path given = path_from_utf8(path);
    if (given.is_absolute()) return path;
    return utf8_of(start_folder() / given);
}

}  // namespace kelvio::platform
