#pragma once
// The tool database window as the main window opens it. Kept apart from
// main.hpp because the tool database's headers and the field panel's
// headers cannot be included together.
#include <functional>
#include <optional>
#include <string>

#include "kelvio/base/secret.hpp"

namespace kelvio::tk {
class Interp;
}

namespace kelvio::app {

// Opens the tool database window modally on the tool file and ends the tool
// authorisation afterwards, whatever happened. A failed read of the tool
// file passes on.
void run_tool_database(tk::Interp& ip, const std::string& master, const std::string& tool_path,
                       std::function<void()> on_saved, std::function<std::optional<Secret>()> authorize);

}  // namespace kelvio::app
