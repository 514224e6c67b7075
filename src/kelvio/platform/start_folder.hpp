#pragma once
// The folder the user started the program in, and the paths he gave.
#include <filesystem>
#include <string>

namespace kelvio::platform {

// The entry takes the start folder first, before anything changes the
// working folder (an installed copy works in its own folder); without that,
// start_folder() is the working folder of the call.
void remember_start_folder();
std::filesystem::path start_folder();

// A path the user gave (UTF-8), made absolute against the start folder, so it
// names the same file whatever the working folder is later. An absolute or
// empty path and a built-in resource path stay as they are.
std::string from_start_folder(const std::string& path);

}  // namespace kelvio::platform
