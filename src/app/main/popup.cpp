// The profile section popup: the current bar's section in a window of its
// own, near where the views' menu was opened, following the selection.
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/views/views2d_view.hpp"

namespace kelvio::app {

// Shows the current bar's section in a single reusable popup: the window is built when none
// stands, placed if a screen point is given, then filled and raised. The popup's path, label and
// view are set together and emptied together on closing, and an empty path means closed. The
// refresh returns early in that state, so calling it without a popup does nothing.
void MainWindow::_show_section_popup(std::optional<double> x_root, std::optional<double> y_root) {
    if (_section_popup.empty() || !ip_.exists(_section_popup)) {
        _section_popup = ".secpop";
        ip_.call({"toplevel", _section_popup});
        ip_.call({"wm", "transient", _section_popup, "."});
        ip_.call({"wm", "title", _section_popup, "Profil kesiti"});
        ip_.call({"wm", "minsize", _section_popup, "240", "240"});
        _section_popup_label = _section_popup + ".head";
        ip_.call({"ttk::label", _section_popup_label, "-text", "Profil kesiti", "-style", "Head.TLabel"});
        ip_.call({"pack", _section_popup_label, "-side", "top", "-fill", "x"});
        _section_popup_view = std::make_unique<SectionCanvas>(
            ip_, _section_popup + ".view", CanvasOptions{{"-width", "320"}, {"-height", "290"}});
        ip_.call({"pack", _section_popup_view->path(), "-fill", "both", "-expand", "1"});
        // The path is copied first because the handler clears the member that holds it. The
        // members are emptied before the destroy, so a refresh arriving meanwhile finds no popup.
        ip_.call({"wm", "protocol", _section_popup, "WM_DELETE_WINDOW", _cmd([this] {
                      const std::string path = _section_popup;
                      _section_popup.clear();
                      _section_popup_label.clear();
                      _section_popup_view.reset();
                      if (ip_.exists(path)) ip_.call({"destroy", path});
                  })});
    }
    // Without both coordinates a standing popup keeps its place and size; with them it also goes
    // back to 340x350.
    if (x_root && y_root) {
        const int sw = tk::to_int(ip_.call({"winfo", "screenwidth", "."}));
        const int sh = tk::to_int(ip_.call({"winfo", "screenheight", "."}));
        const auto [x, y] = popup_position(*x_root, *y_root, sw, sh);
        ip_.call({"wm", "geometry", _section_popup, "340x350+" + std::to_string(x) + "+" + std::to_string(y)});
    }
    _refresh_section_popup();
    ip_.call({"raise", _section_popup});
}

void MainWindow::_refresh_section_popup() {
    if (_section_popup.empty() || !ip_.exists(_section_popup) || !_section_popup_view) return;
    BarRec* bar = presenter_.current_bar();
    if (bar == nullptr) {
        ip_.call({_section_popup_label, "configure", "-text", "Profil kesiti · yeni iş"});
        _section_popup_view->set(60, 60);
        return;
    }
    ip_.call({_section_popup_label, "configure", "-text", "Profil kesiti · " + bar->s("BIdentno")});
    const WorkRec* work = presenter_.sel().work();
    // Stays null for a bar or cut selection, and the section is then drawn without a work's
    // preview.
    const WorkPreview* wp = work != nullptr ? presenter_.preview_of(*work) : nullptr;
    // Held in a local so that the raw pointer passed below stays valid throughout the call.
    const ProfileSectionPtr section = section_for(*bar);
    _section_popup_view->set(bar->f("BWidth"), bar->f("BHeight"), wp, section.get());
}

}  // namespace kelvio::app
