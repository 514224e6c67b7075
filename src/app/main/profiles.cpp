// The main window's commands on the bars' profile sections: the profile
// library window, the DXF section of the selected bar and the CAD editor.
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/sections/library_window_view.hpp"
#include "app/sections/profile_library.hpp"

namespace kelvio::app {

void MainWindow::show_profiles() {
    if (presenter_.sections()) presenter_.sections()->show_profiles();
}

std::optional<ProfileRecord> MainWindow::_open_profiles(const ProfileWindowRequest& req) {
    ProfileDialog::Options options;
    for (BarRec* b : req.bars) options.current_bars.push_back(b);
    options.select_ident = req.select_ident;
    options.nortv_items = req.outside;
    options.nortv = req.reader;
    options.open_cad = [this](const std::string& code) { presenter_.open_cad(code); };
    // The store is where its two files are: the window works on a copy.
    ProfileStore store = presenter_.profile_store();
    options.store = &store;
    ProfileDialog dialog(ip_, ".", std::move(options));
    return dialog.modal();
}

void MainWindow::open_cad() { presenter_.open_cad(); }

void MainWindow::assign_dxf() {
    if (presenter_.sections()) presenter_.sections()->assign_dxf();
}

void MainWindow::remove_dxf() {
    if (presenter_.sections()) presenter_.sections()->remove_dxf();
}

// Runs once after a job is opened: asks whether bars whose size differs from
// their profile section are to take the section's size.
void MainWindow::_check_section_sizes() {
    if (presenter_.sections()) presenter_.sections()->_check_sizes();
}

}  // namespace kelvio::app
