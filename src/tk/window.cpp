#include "tk/window.hpp"

#include <algorithm>

#include "kelvio/base/textnum.hpp"

namespace kelvio::tk {

std::string child_path(const std::string& master, const std::string& name) {
    return (master.empty() || master == "." ? std::string() : master) + "." + name;
}

void make_toplevel(Interp& ip, const std::string& window, const std::string& master, std::string_view background,
                   const std::string& title, const std::string& geometry, int min_width, int min_height) {
    ip.call({"toplevel", window, "-background", background});
    if (!title.empty()) ip.call({"wm", "title", window, title});
    if (!geometry.empty()) ip.call({"wm", "geometry", window, geometry});
    if (min_width > 0 || min_height > 0) ip.call({"wm", "minsize", window, num(min_width), num(min_height)});
    if (ip.exists(master)) ip.call({"wm", "transient", window, master});
}

std::pair<int, int> screen_size(Interp& ip, const std::string& window) {
    auto number = [&](const char* what) {
        auto v = text::parse_integer(ip.call({"winfo", what, window}));
        return v && *v >= 0 && *v <= 1'000'000 ? static_cast<int>(*v) : 0;
    };
    return {number("screenwidth"), number("screenheight")};
}

void destroy_window(Interp& ip, const std::string& window) {
    if (ip.exists(window)) ip.call({"destroy", window});
}

void destroy_window_quietly(Interp& ip, const std::string& window) noexcept {
    try {
        if (*ip.alive() && ip.exists(window)) ip.call_raw({"destroy", window});
    } catch (...) {
    }
}

void wrap_at_given_width(Interp& ip, const std::string& label) {
    ip.call({label, "configure", "-width", "1"});
    const std::string cmd = ip.window_command(label, callback([&ip, label](const Args& a) {
        if (a.empty() || !ip.exists(label)) return;
        // What the label adds around its text: its requested width, one
        // average character of its font taken away.
        std::string font = ip.call({label, "cget", "-font"});
        if (font.empty()) {
            std::string style = ip.call({label, "cget", "-style"});
            if (style.empty()) style = ip.call({"winfo", "class", label});
            font = ip.call({"ttk::style", "lookup", style, "-font"});
        }
        if (font.empty()) font = "TkDefaultFont";
        const double around =
            event_number({ip.call({"winfo", "reqwidth", label})}, 0) - event_number({ip.call({"font", "measure", font, "0"})}, 0);
        const double room = std::max(1.0, event_number(a, 0) - std::max(0.0, around));
        ip.call({label, "configure", "-wraplength", num(static_cast<long long>(room))});
    }));
    ip.call({"bind", label, "<Configure>", cmd + " %w"});
}

double event_number(const Args& args, std::size_t i) {
    if (i >= args.size()) return 0.0;
    auto v = text::parse_decimal(args[i]);
    return v ? *v : 0.0;
}

}  // namespace kelvio::tk
