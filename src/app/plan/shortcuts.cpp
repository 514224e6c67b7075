#include "app/plan/shortcuts.hpp"

#include <atomic>
#include <charconv>
#include <exception>
#include <string_view>

#include "kelvio/base/textnum.hpp"
#include "kelvio/platform/shell.hpp"

namespace kelvio::app {

namespace {

#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

std::atomic<unsigned long> g_tag_serial{0};

// Whether a Tcl list of plain words (no braces, no blanks inside) holds `word`.
bool has_word(std::string_view list, std::string_view word) {
    for (std::size_t at = list.find(word); at != std::string_view::npos; at = list.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
    }
    return false;
}

}  // namespace

bool _windows_key_down(int key) { return WINDOWS && platform::key_down(key); }

bool control_down() { return _windows_key_down(VK_CONTROL_KEY); }

bool is_control_tab(const KeyPress& e) {
    // Key code 9 is the Windows virtual key of Tab; elsewhere the toolkit's
    // key codes are the X server's (9 is Escape there), so only the key
    // symbols and the key symbol value count.
    const bool tab = e.keysym == "Tab" || e.keysym == "ISO_Left_Tab" || e.keysym == "KP_Tab" ||
                     (WINDOWS && e.keycode == VK_TAB_KEY) || e.keycode == 0xFF09;
    if (!tab) return false;
    if ((e.state & SHORTCUT_REFUSE_MASK) != 0) return false;
    return (e.state & CONTROL_MASK) != 0 || control_down();
}

bool is_control_m(const KeyPress& e) {
    if ((e.state & SHORTCUT_REFUSE_MASK) != 0) return false;
    const bool m = text::ascii_lower(e.keysym) == "m" ||
                   (WINDOWS && (e.keycode == VK_M_KEY || (e.keysym == "Return" && _windows_key_down(VK_M_KEY))));
    if (!m) return false;
    return (e.state & CONTROL_MASK) != 0 || control_down();
}

ActivityShortcut::ActivityShortcut(tk::Interp& ip, std::string window, std::function<void()> command,
                                   std::function<void()> macro_command)
    : ip_(ip), window_(std::move(window)), command_(std::move(command)), macro_command_(std::move(macro_command)) {
    tag_ = "KelvioActivityShortcut" + std::to_string(++g_tag_serial);
    press_cmd_ = ip_.command(tk::callback([this](const tk::Args& a) {
        KeyPress e;
        if (a.size() >= 3) {
            e.keysym = a[0];
            e.keycode = tk::whole_number(a[1]).value_or(0);
            e.state = tk::natural_number(a[2]).value_or(0);
        }
        if (press(e)) throw tk::Break{};
    }));
    const std::string script = press_cmd_.name() + " %K %k %s";
    ip_.call({"bind", tag_, "<KeyPress>", script});
    for (const char* seq : {"<Control-Tab>", "<Control-ISO_Left_Tab>", "<Control-KP_Tab>"})
        ip_.call({"bind", tag_, seq, script});
    if (macro_command_) {
        for (const char* seq : {"<Control-m>", "<Control-M>", "<Control-Return>"}) ip_.call({"bind", tag_, seq, script});
    }
    map_cmd_ = ip_.command(tk::callback([this](const tk::Args& a) {
        if (!a.empty()) attach(a[0], true);
    }));
    map_script_ = map_cmd_.name() + " %W";
    try {
        ip_.call({"bind", window_, "<Map>", "+" + map_script_});
    } catch (const tk::TclError&) {
        // no such window: nothing to cover
    }
    attach(window_);
}

ActivityShortcut::~ActivityShortcut() {
    try {
        for (const auto& seq : ip_.split_list(ip_.call({"bind", tag_}))) ip_.call({"bind", tag_, seq, ""});
    } catch (const tk::TclError&) {
        // The tag's bindings went with the interpreter: nothing left to take out.
    }
    // Takes our line out of the window's map binding; the window may be gone.
    try {
        if (ip_.exists(window_)) {
            std::string script = ip_.call({"bind", window_, "<Map>"});
            std::string kept;
            std::size_t from = 0;
            while (from <= script.size()) {
                std::size_t end = script.find('\n', from);
                if (end == std::string::npos) end = script.size();
                std::string line = script.substr(from, end - from);
                if (line != map_script_ && !line.empty()) kept += (kept.empty() ? "" : "\n") + line;
                from = end + 1;
            }
            ip_.call({"bind", window_, "<Map>", kept});
        }
    } catch (const tk::TclError&) {
        // The window went: its <Map> binding went with it.
    }
}

void ActivityShortcut::attach(const std::string& widget, bool only_new) {
    try {
        // Every widget of the window that is mapped again comes here: one
        // already covered is passed over after a single question. A widget
        // that is gone fails the question.
        const std::string list = ip_.call_raw({"bindtags", widget});
        const bool present = has_word(list, tag_);
        if (present && only_new) return;
        if (!present) {
            if (ip_.call({"winfo", "toplevel", widget}) != window_) return;
            std::vector<std::string> tags = ip_.split_list(list);
            tags.insert(tags.begin(), tag_);
            ip_.call({"bindtags", widget, ip_.make_list(tags)});
        }
        for (const auto& child : ip_.split_list(ip_.call({"winfo", "children", widget}))) attach(child);
    } catch (const tk::TclError&) {
        // a widget that went while we walked
    }
}

bool ActivityShortcut::press(const KeyPress& e) {
    auto run = [this](const std::function<void()>& f) {
        if (!f) return;
        try {
            f();
        } catch (...) {
            ip_.report(std::current_exception());
        }
    };
    if (is_control_tab(e)) {
        run(command_);
        return true;
    }
    if (macro_command_ && is_control_m(e)) {
        run(macro_command_);
        return true;
    }
    return false;
}

}  // namespace kelvio::app
