/*
 * Runs modal boxes over Tk and hands out timers as cancellable ids. input_box builds a hidden
 * toplevel, places it and passes it to modal, which waits in a nested event loop until the window
 * is destroyed; the answer comes back through a local that the OK callback fills. TkPrompter takes
 * that path for typed text and uses Tk's own dialogs for the rest, turning their string answers
 * into C++ values. TkScheduler owns its timers in a map by id, so erasing an entry is how a call
 * is cancelled.
 */
#include "tk/widgets.hpp"

#include <tcl.h>
#include <tk.h>

#include <algorithm>

#include "kelvio/base/fileio.hpp"

namespace kelvio::tk {

namespace {

// State shared between modal() and its event handler. modal() owns it, so the handler must be
// removed before it is freed; a null tkwin means there is no handler left to remove.
struct GrabOnMap {
    Interp* ip;
    std::string window;
    Tk_Window tkwin;
    bool done = false;
};

// Failure is tolerated because a dialog without a grab still works, whereas an exception here
// could also leave through Tk's C event dispatch.
void try_grab(Interp& ip, const std::string& window) {
    try {
        ip.call_raw({"grab", "set", window});
    } catch (const TclError&) {
        // Another application holds the grab, or the window went away.
    }
}

// Registered for structure events, which report both mapping and destruction, so one handler
// covers the window's whole life.
void grab_on_map(ClientData cd, XEvent* ev) {
    auto* g = static_cast<GrabOnMap*>(cd);
    if (ev->type == DestroyNotify) {
        g->tkwin = nullptr;  // Tk drops its handlers with the window
        return;
    }
    // A window can be mapped more than once, for example after being iconified; done limits the
    // grab to the first time.
    if (ev->type == MapNotify && !g->done) {
        g->done = true;
        try_grab(*g->ip, g->window);
    }
}

}  // namespace

void modal(Interp& ip, const std::string& window, const std::string& master) {
    // tkwait raises an error for a window that does not exist, so a window already gone counts as
    // a finished dialog.
    if (!ip.exists(window)) return;
    if (!master.empty() && ip.exists(master)) {
        try {
            ip.call_raw({"wm", "transient", window, master});
        } catch (const TclError&) {
            // A master Tk will not take (not a toplevel's child, or going):
            // the dialog is merely not kept above it.
        }
    }
    // Read before this dialog takes its own grab, so that a dialog opened from another one can
    // hand the grab back when it closes.
    std::string previous_grab = ip.call_raw({"grab", "current"});
    auto g = std::make_unique<GrabOnMap>();
    g->ip = &ip;
    g->window = window;
    g->tkwin = Tk_NameToWindow(ip.raw(), window.c_str(), Tk_MainWindow(ip.raw()));
    // Tk refuses a grab on a window that is not viewable. A visible window is grabbed at once, any
    // other by the handler when its MapNotify arrives.
    if (ip.call_raw({"winfo", "viewable", window}) == "1") {
        g->done = true;
        g->tkwin = nullptr;  // no handler to take away (the window may be gone by then)
        try_grab(ip, window);
    } else if (g->tkwin != nullptr) {
        Tk_CreateEventHandler(g->tkwin, StructureNotifyMask, grab_on_map, g.get());
    }
    // Tk keeps dispatching events here, so timers and callbacks may destroy the master or the
    // earlier grab holder. That is why both are looked up again after the wait.
    try {
        ip.call_raw({"tkwait", "window", window});
    } catch (...) {
        // Tk would otherwise keep a pointer to g, which is freed as the exception unwinds.
        if (g->tkwin != nullptr) Tk_DeleteEventHandler(g->tkwin, StructureNotifyMask, grab_on_map, g.get());
        throw;
    }
    if (g->tkwin != nullptr) Tk_DeleteEventHandler(g->tkwin, StructureNotifyMask, grab_on_map, g.get());
    if (!previous_grab.empty() && previous_grab != window && ip.exists(previous_grab)) try_grab(ip, previous_grab);
    if (!master.empty() && ip.exists(master)) {
        try {
            ip.call_raw({"focus", master});
        } catch (const TclError&) {
            // The master went while the dialog was open: nothing to give the focus back to.
        }
    }
}

std::optional<std::string> input_box(Interp& ip, const std::string& parent, const std::string& title,
                                     const std::string& prompt, const std::string& initial, bool masked) {
    // The root path is already a dot, so it is replaced by an empty base: "." gives ".name" and
    // not "..name", while ".main" gives ".main.name".
    const std::string base = (parent.empty() || parent == ".") ? std::string() : parent;
    const std::string w = base + "." + ip.unique_name("kelvio_input");
    ip.call({"toplevel", w});
    // Hidden while it is built and measured, so it first appears complete and in its final place.
    ip.call({"wm", "withdraw", w});
    ip.call({"wm", "title", w, title});
    ip.call({"wm", "resizable", w, "0", "0"});
    // A masked box ignores the initial text and starts empty.
    Var value(ip, masked ? std::string_view() : std::string_view(initial));
    std::optional<std::string> result;
    // Both callbacks capture locals by reference, which works because modal() below blocks this
    // function while the box is open. Destroying the window ends that wait. Confirming an empty
    // entry returns an empty string, not nullopt.
    const std::string ok = ip.window_command(w, callback([&] {
        result = value.get();
        // The result is taken first: the entry and the variable are linked, so clearing either one
        // empties both.
        if (masked) {
            ip.call_raw({w + ".f.e", "delete", "0", "end"});
            value.set("");
        }
        ip.call_raw({"destroy", w});
    }));
    // Leaves result unset, which the caller sees as nullopt.
    const std::string cancel = ip.window_command(w, callback([&] {
        if (masked) value.set("");
        ip.call_raw({"destroy", w});
    }));
    ip.call({"ttk::frame", w + ".f", "-padding", "12"});
    ip.call({"pack", w + ".f", "-fill", "both", "-expand", "1"});
    ip.call({"ttk::label", w + ".f.l", "-text", prompt, "-wraplength", "420", "-justify", "left"});
    ip.call({"pack", w + ".f.l", "-anchor", "w"});
    std::vector<std::string> entry = {"ttk::entry", w + ".f.e", "-textvariable", value.name(), "-width", "40"};
    if (masked) {
        entry.push_back("-show");
        entry.push_back("*");
    }
    ip.call(entry);
    ip.call({"pack", w + ".f.e", "-fill", "x", "-pady", "8"});
    ip.call({"ttk::frame", w + ".f.b"});
    ip.call({"pack", w + ".f.b", "-fill", "x"});
    // Packed before the OK button because the first widget packed to the right ends up outermost,
    // so OK stands to its left.
    ip.call({"ttk::button", w + ".f.b.cancel", "-text", "Vazgeç", "-command", cancel});
    ip.call({"pack", w + ".f.b.cancel", "-side", "right"});
    ip.call({"ttk::button", w + ".f.b.ok", "-text", "Tamam", "-command", ok});
    ip.call({"pack", w + ".f.b.ok", "-side", "right", "-padx", "6"});
    ip.call({"bind", w, "<Return>", ok});
    ip.call({"bind", w, "<KP_Enter>", ok});
    ip.call({"bind", w, "<Escape>", cancel});
    // Closing by the title bar takes the cancel path too, so a masked value is also cleared then.
    ip.call({"wm", "protocol", w, "WM_DELETE_WINDOW", cancel});
    // The box takes the keyboard once it is on the screen, also when the box
    // before it in a sequence had it and no window manager hands it on.
    ip.call_raw({"bind", w, "<Map>", "if {\"%W\" eq \"" + w + "\"} {focus -force " + w + ".f.e}"});
    // Centre over the parent, kept on the screen.
    ip.call_raw({"update", "idletasks"});
    const std::string p = parent.empty() ? std::string(".") : parent;
    // The requested size is used since a window not yet mapped has no real size; the idle update
    // above has made the geometry manager compute it.
    int rw = to_int(ip.call_raw({"winfo", "reqwidth", w}));
    int rh = to_int(ip.call_raw({"winfo", "reqheight", w}));
    int sw = to_int(ip.call_raw({"winfo", "screenwidth", w}));
    int sh = to_int(ip.call_raw({"winfo", "screenheight", w}));
    // Centre of the screen, kept when the parent is missing or not mapped and so has no useful
    // position.
    int x = (sw - rw) / 2;
    int y = (sh - rh) / 2;
    if (ip.exists(p) && ip.call_raw({"winfo", "ismapped", p}) == "1") {
        x = to_int(ip.call_raw({"winfo", "rootx", p})) + (to_int(ip.call_raw({"winfo", "width", p})) - rw) / 2;
        y = to_int(ip.call_raw({"winfo", "rooty", p})) + (to_int(ip.call_raw({"winfo", "height", p})) - rh) / 2;
    }
    // On a 1920 wide screen, a 400 wide box over a 300 wide parent at 1700 gets x = 1700 - 50 =
    // 1650, clamped to 1520. The inner max keeps the upper bound from going below zero when the
    // box is larger than the screen.
    x = std::clamp(x, 0, std::max(0, sw - rw));
    y = std::clamp(y, 0, std::max(0, sh - rh));
    ip.call_raw({"wm", "geometry", w, "+" + std::to_string(x) + "+" + std::to_string(y)});
    ip.call_raw({"wm", "deiconify", w});
    // Selects the initial text so that typing replaces it.
    ip.call_raw({w + ".f.e", "selection", "range", "0", "end"});
    // (No plain focus here: asked for before the map, it holds Tk's focus
    // back from the forced one of the map binding.)
    modal(ip, w, ip.exists(p) ? p : std::string());
    return result;
}

// ------------------------------------------------------------------ TkPrompter

std::string TkPrompter::parent() const { return ip_.exists(parent_) ? parent_ : std::string("."); }

// Returns the symbolic name of the pressed button, such as "yes" or "cancel". Tk does not
// translate these names, so callers can compare them whatever language the buttons show.
std::string TkPrompter::box(const std::string& type, const std::string& icon, const std::string& title,
                            const std::string& text) {
    std::vector<std::string> w = {"tk_messageBox", "-type", type, "-icon", icon, "-title", title, "-message", text};
    std::string p = parent();
    // A withdrawn parent would hide the box on some window managers.
    if (ip_.call_raw({"winfo", "ismapped", p}) == "1") {
        w.push_back("-parent");
        w.push_back(p);
    }
    return ip_.call(w);
}

void TkPrompter::message(MessageKind kind, const std::string& title, const std::string& text) {
    const char* icon = kind == MessageKind::Info ? "info" : kind == MessageKind::Warning ? "warning" : "error";
    box("ok", icon, title, text);
}

bool TkPrompter::ask_yes_no(const std::string& title, const std::string& text) {
    return box("yesno", "question", title, text) == "yes";
}

// Any answer other than yes or no counts as cancel.
std::optional<bool> TkPrompter::ask_yes_no_cancel(const std::string& title, const std::string& text) {
    std::string r = box("yesnocancel", "question", title, text);
    if (r == "yes") return true;
    if (r == "no") return false;
    return std::nullopt;
}

bool TkPrompter::ask_ok_cancel(const std::string& title, const std::string& text) {
    return box("okcancel", "question", title, text) == "ok";
}

std::optional<std::string> TkPrompter::ask_string(const std::string& title, const std::string& prompt,
                                                  const std::string& initial) {
    return input_box(ip_, parent(), title, prompt, initial, false);
}

// Cancelling is kept apart from confirming an empty entry: only the former gives nullopt.
std::optional<Secret> TkPrompter::ask_secret(const std::string& title, const std::string& prompt) {
    auto r = input_box(ip_, parent(), title, prompt, {}, true);
    if (!r) return std::nullopt;
    return Secret::take(*r);
}

// Builds the nested Tcl list that -filetypes expects, quoting at each level. One type "Kelvio
// post" with the pattern *.PP becomes {{Kelvio post} *.PP}, so spaces in a label do not split it.
std::string TkPrompter::file_types(const std::vector<FileType>& types) const {
    std::vector<std::string> items;
    for (const auto& t : types) items.push_back(ip_.make_list({t.label, ip_.make_list(t.patterns)}));
    return ip_.make_list(items);
}

// The words start with the Tk command and its fixed options; optional ones are appended as name
// and value pairs, so their order does not matter.
std::optional<std::filesystem::path> TkPrompter::path_box(std::vector<std::string> words,
                                                          const std::vector<FileType>& types,
                                                          const std::filesystem::path& initial_dir,
                                                          const std::vector<std::string>& more) {
    if (!types.empty()) {
        words.push_back("-filetypes");
        words.push_back(file_types(types));
    }
    if (!initial_dir.empty()) {
        words.push_back("-initialdir");
        words.push_back(utf8_of(initial_dir));
    }
    words.insert(words.end(), more.begin(), more.end());
    std::string r = ip_.call(words);  // through the translation layer: the dialog speaks its language
    // Tk reports a cancelled dialog as an empty string.
    if (r.empty()) return std::nullopt;
    return path_from_utf8(r);  // Tcl answers in UTF-8
}

std::optional<std::filesystem::path> TkPrompter::open_file(const std::string& title,
                                                           const std::vector<FileType>& types,
                                                           const std::filesystem::path& initial_dir) {
    return path_box({"tk_getOpenFile", "-parent", parent(), "-title", title}, types, initial_dir);
}

std::optional<std::filesystem::path> TkPrompter::save_file(const std::string& title,
                                                           const std::vector<FileType>& types,
                                                           const std::filesystem::path& initial_dir,
                                                           const std::string& initial_file,
                                                           const std::string& default_ext) {
    // Empty values are left out instead of passed on, so Tk's own defaults apply.
    std::vector<std::string> more;
    if (!initial_file.empty()) {
        more.push_back("-initialfile");
        more.push_back(initial_file);
    }
    if (!default_ext.empty()) {
        more.push_back("-defaultextension");
        more.push_back(default_ext);
    }
    return path_box({"tk_getSaveFile", "-parent", parent(), "-title", title}, types, initial_dir, more);
}

std::optional<std::filesystem::path> TkPrompter::choose_folder(const std::string& title,
                                                               const std::filesystem::path& initial_dir) {
    // No file types are passed, as tk_chooseDirectory has no such option.
    return path_box({"tk_chooseDirectory", "-parent", parent(), "-title", title, "-mustexist", "1"}, {},
                    initial_dir);
}

// ------------------------------------------------------------------ TkScheduler

Scheduler::Id TkScheduler::add(std::function<void()> fn, const std::function<Timer(std::function<void()>)>& start) {
    // Ids start at 1 and are not reused, so a stale id cannot cancel a later call. The id is fixed
    // before the timer starts because the callback needs it to remove its own entry.
    Id id = ++next_;
    Timer t = start([this, id, f = std::move(fn)] {
        timers_.erase(id);  // the callable itself lives on until it returns
        f();
    });
    // A timer that did not start is not stored, and the caller gets 0, the id that is never valid.
    if (!t.pending()) return 0;
    timers_.emplace(id, std::move(t));
    return id;
}

Scheduler::Id TkScheduler::after(int ms, std::function<void()> fn) {
    // Capturing ms by reference is fine because add() invokes this lambda before it returns.
    return add(std::move(fn), [&](std::function<void()> call) { return ip_.after(ms, std::move(call), window_); });
}

Scheduler::Id TkScheduler::idle(std::function<void()> fn) {
    return add(std::move(fn), [&](std::function<void()> call) { return ip_.idle(std::move(call), window_); });
}

// Destroying the Timer cancels the call; an unknown id, or one that has already run, matches no
// entry.
void TkScheduler::cancel(Id id) { timers_.erase(id); }

// The timer is asked as well, since an entry can remain after the window's destruction has
// cancelled its call.
bool TkScheduler::pending(Id id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second.pending();
}

}  // namespace kelvio::tk
