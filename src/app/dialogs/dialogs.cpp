/*
 * Creates, populates and tears down the Tk window behind a dialog, with two path helpers beside
 * it. The constructor makes a uniquely named toplevel under the master, and button and Escape
 * handlers go through command(), which ties each callback to that window. Escape and the cancel
 * button both end in close(), and destroying the window is what lets run_modal() return. The
 * destructor takes down whatever is still there.
 */
#include "app/dialogs/dialogs.hpp"

#include "app/shell/theme.hpp"
#include "kelvio/platform/shell.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

std::string child_path(const std::string& parent, const std::string& name) {
    // Tk names the root ".", so plain joining would give "..dlg1"; "." or an empty parent yields
    // ".dlg1", while ".a" yields ".a.dlg1".
    if (parent.empty() || parent == ".") return "." + name;
    return parent + "." + name;
}

void open_folder(const std::filesystem::path& path) {
    std::error_code ec;
    // With an error code, is_directory() answers false instead of throwing, so an unreadable path
    // falls back to its parent.
    std::filesystem::path folder = std::filesystem::is_directory(path, ec) ? path : path.parent_path();
    try {
        (void)platform::open_folder(folder);
    } catch (const std::exception&) {
        // A browser that cannot be started leaves nothing to do.
    }
}

DialogWindow::DialogWindow(tk::Interp& ip, const std::string& master, const std::string& title,
                           const std::string& size)
    : ip_(&ip), master_(master.empty() ? std::string(".") : master) {
    window_ = child_path(master_, ip.unique_name("dlg"));
    ip.call({"toplevel", window_, "-background", std::string(theme::C["bg"])});
    ip.call({"wm", "title", window_, title});
    if (!size.empty()) ip.call({"wm", "geometry", window_, size});
    if (ip.exists(master_)) {
        try {
            ip.call_raw({"wm", "transient", window_, master_});
        } catch (const tk::TclError&) {
            // A master that is not a managed window (e.g. withdrawn root on
            // some window managers) simply leaves the dialog free.
        }
    }
    ip.call({"bind", window_, "<Escape>", command([this] { close(); })});
}

DialogWindow::~DialogWindow() {
    tk::destroy_window_quietly(*ip_, window_);
}

bool DialogWindow::is_open() const { return ip_->exists(window_); }

void DialogWindow::close() {
    // The check makes a second close harmless.
    if (is_open()) ip_->call_raw({"destroy", window_});
}

std::string DialogWindow::command(std::function<void()> fn) {
    return ip_->window_command(window_, tk::callback(std::move(fn)));
}

std::string DialogWindow::buttons(const std::string& parent, const std::string& ok_text,
                                  std::function<void()> on_ok, bool cancel) {
    tk::Interp& ip = *ip_;
    const std::string bar = child_path(parent, ip.unique_name("buttons"));
    ip.call({"ttk::frame", bar});
    ip.call({"pack", bar, "-side", "bottom", "-fill", "x", "-pady", "8 0"});
    if (cancel) {
        // Packing from the right gives the edge to whichever button is packed first, so cancel
        // must come before ok.
        ip.call({"ttk::button", bar + ".cancel", "-text", "Vazgeç", "-command", command([this] { close(); })});
        ip.call({"pack", bar + ".cancel", "-side", "right", "-padx", "6 0"});
    }
    if (on_ok) {
        ip.call({"ttk::button", bar + ".ok", "-text", ok_text, "-style", "Accent.TButton", "-command",
                 command(std::move(on_ok))});
        ip.call({"pack", bar + ".ok", "-side", "right"});
    }
    return bar;
}

void DialogWindow::run_modal() { tk::modal(*ip_, window_, master_); }

}  // namespace kelvio::app
