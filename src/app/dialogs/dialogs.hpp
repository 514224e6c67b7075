#pragma once
// The common base of the job dialogs: one top-level window, transient for its
// master, closed by Escape, with an optional answer in `result` that only the
// dialog's own confirm handler sets. `modal` grabs input, waits until the
// window is gone and hands the answer back.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kelvio::tk {
class Interp;
}

namespace kelvio::app {

// The window part of every job dialog (no answer type).
class DialogWindow {
public:
    // Creates the top-level window as a child of `master` ("." for the root),
    // with the title, the theme's background and the size text ("WxH" or a
    // full geometry), transient for the master; Escape closes it.
    DialogWindow(tk::Interp& ip, const std::string& master, const std::string& title,
                 const std::string& size = "700x480");
    virtual ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    tk::Interp& interp() const { return *ip_; }
    const std::string& window() const { return window_; }
    const std::string& master() const { return master_; }
    // True while the window exists.
    bool is_open() const;
    // Destroys the window; the answer stays as it is.
    void close();

    // Packs a button bar at the bottom of `parent` (full width, 8 px above
    // it) and returns its path. With `cancel`, "Vazgeç" at the right edge
    // closes the window; with `on_ok`, a button with `ok_text` in the accent
    // style left of it calls the handler.
    std::string buttons(const std::string& parent, const std::string& ok_text = "Tamam",
                        std::function<void()> on_ok = {}, bool cancel = true);

    // A Tcl command that runs `fn` and lives as long as the window; failures
    // inside go to the interpreter's error handler, never through Tk.
    std::string command(std::function<void()> fn);

protected:
    // Grabs input and waits until the window is destroyed.
    void run_modal();

private:
    tk::Interp* ip_;
    std::string master_;
    std::string window_;
};

// A job dialog whose answer is of type R; empty until the confirm handler
// calls answer().
template <class R>
class Dialog : public DialogWindow {
public:
    using DialogWindow::DialogWindow;

    std::optional<R> result;

    // Shows the dialog modally and returns its answer (empty when it was
    // closed without confirming).
    std::optional<R> modal() {
        if (is_open()) run_modal();
        return result;
    }

protected:
    // Sets the answer and closes the window.
    void answer(R value) {
        result = std::move(value);
        close();
    }
};

// Opens a folder in the system's file browser; a path that is no folder
// opens its parent. Failures to start the browser are ignored.
void open_folder(const std::filesystem::path& path);

// "<parent>.<name>", with the root "." handled.
std::string child_path(const std::string& parent, const std::string& name);

}  // namespace kelvio::app
