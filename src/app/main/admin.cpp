// The administration and dialog commands of the main window: the
// administrator's login to the post editor, the administrator and operator
// tool passwords, the tool database with its authorisation and save
// callbacks. The prompts and checks are in main/admin_rules.cpp.
#include <exception>
#include <filesystem>

#include "app/dialogs/editors_view.hpp"
#include "app/main/admin_rules.hpp"
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/main/tool_database.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/machine/machine_store.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

fs::path MainWindow::_admin_pp_file() const { return presenter_.admin_pp_file(); }

void MainWindow::edit_postprocessor() {
    const fs::path pp = _admin_pp_file();
    std::optional<Secret> password = admin_login(prompter(), pp);
    if (!password) return;
    std::optional<fs::path> saved;
    try {
        PostEditorDialog editor(ip_, ".", pp, std::move(*password));
        password.reset();
        saved = editor.modal();
    } catch (const std::exception& e) {
        prompter().error("Yönetici girişi", marked_message(e));
        return;
    }
    if (saved) presenter_.post_saved(*saved);
}

void MainWindow::change_admin_password() { presenter_.change_admin_password(); }
void MainWindow::change_tool_password() { presenter_.change_tool_password(); }
ToolAuthorization MainWindow::_authorize_tool_change() { return presenter_.authorize_tool_change(); }
void MainWindow::_tools_saved() { presenter_.tools_saved(); }

void MainWindow::show_tools() {
    MachineSetup* setup = presenter_.setup_for("Takımlar", "Makine yüklenemedi (Ayarlar).");
    if (setup == nullptr) return;
    // The window asks only while the built-in package is active; without it
    // nothing is asked and no password is handed over.
    std::function<std::optional<Secret>()> authorize = [this]() -> std::optional<Secret> {
        ToolAuthorization answer = _authorize_tool_change();
        if (!answer.needed) return Secret();
        return std::move(answer.password);
    };
    try {
        run_tool_database(ip_, ".", setup->tool_path, [this] { _tools_saved(); }, std::move(authorize));
    } catch (const std::exception& e) {
        prompter().error("Takımlar", marked_message(e));
    }
    // Every opening asks for the tool password again.
    try {
        machine_store::lock_tools();
    } catch (const std::exception&) {
        // Locking only forgets the unlocked state; the window is closed
        // already and has nothing to say about it.
    }
}

}  // namespace kelvio::app
