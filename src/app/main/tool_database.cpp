// The tool database window as the main window opens it.
#include "app/main/tool_database.hpp"

#include "app/tools/tooldlg_view.hpp"

namespace kelvio::app {

void run_tool_database(tk::Interp& ip, const std::string& master, const std::string& tool_path,
                       std::function<void()> on_saved, std::function<std::optional<Secret>()> authorize) {
    open_tool_database(ip, master, tool_path, std::move(on_saved), std::move(authorize));
}

}  // namespace kelvio::app
