// Commands of the main window whose windows and rules are not part of this
// build yet. Each says so in a message box; the operations that the window
// runs on its own (selection, plan rebuild) do nothing. An operation moves
// out of this file into its own main_<topic>.cpp when it is built.
#include "app/main.hpp"

namespace kelvio::app {

namespace {
constexpr const char* PENDING_TEXT = "Bu komut bu sürümde henüz yok.";
}

void MainWindow::_pending(const std::string& what) { prompter().info(what, PENDING_TEXT); }


void MainWindow::rebuild_tree() {
    if (plan) plan->rebuild_tree();
}
void MainWindow::_check_section_sizes() {}


void MainWindow::assign_dxf() {
    if (sections) sections->assign_dxf();
}
void MainWindow::remove_dxf() {
    if (sections) sections->remove_dxf();
}

}  // namespace kelvio::app
