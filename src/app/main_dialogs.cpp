// The main window's commands that open the profile library window.
#include "app/dialogs_library_view.hpp"
#include "app/main.hpp"

namespace kelvio::app {

void MainWindow::show_profiles() {
    if (sections) sections->show_profiles();
}

// Blocks until the window closes and hands its answer on unchanged. The bars are passed as
// pointers and the profile store by address, so the dialog works on the window's own objects and
// they must outlive the call.
std::optional<ProfileRecord> MainWindow::_open_profiles(const ProfileWindowRequest& req) {
    ProfileDialog::Options options;
    for (BarRec* b : req.bars) options.current_bars.push_back(b);
    options.select_ident = req.select_ident;
    options.nortv_items = req.outside;
    options.nortv = req.reader;
    // The callback holds this window, and wraps the plain code because open_cad takes an optional
    // one.
    options.open_cad = [this](const std::string& code) { open_cad(std::optional<std::string>(code)); };
    options.store = &profile_store;
    ProfileDialog dialog(ip_, ".", std::move(options));
    return dialog.modal();
}

}  // namespace kelvio::app
