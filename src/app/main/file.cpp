// The job file commands of the window: the presenter runs them (new, open,
// save, save as and close, with the question about unsaved changes); the
// window only takes the value being typed, before a save, before that
// question and before the selection moves.
#include "app/fields/forms_view.hpp"
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"

namespace kelvio::app {

void MainWindow::new_file() { presenter_.new_file(); }
void MainWindow::open_dialog() { presenter_.open_dialog(); }
void MainWindow::open_file(const std::string& path) { presenter_.open_file(path); }
bool MainWindow::save() { return presenter_.save(); }
bool MainWindow::save_as() { return presenter_.save_as(); }
void MainWindow::on_close() { presenter_.close(); }

void MainWindow::commit_focus() {
    try {
        const std::string w = ip_.call({"focus"});
        if (!w.empty()) ip_.call({"event", "generate", w, "<FocusOut>"});
    } catch (const tk::TclError&) {
        // A focus Tk cannot name or reach any more has nothing to commit.
    }
    // A macro group's position commits on Return only, not when its entry
    // loses the focus (each of its three entries would move the group): a
    // typed one goes in here, wherever the focus went meanwhile.
    if (edit) edit->model().commit_pending_group();
}

}  // namespace kelvio::app
