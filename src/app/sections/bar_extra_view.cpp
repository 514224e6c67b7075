#include "app/sections/bar_extra_view.hpp"

#include <algorithm>
#include <memory>
#include <vector>

#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

namespace {

constexpr int MIN_WRAP = 100;

int to_int(const std::string& s) {
    const auto v = text::parse_integer(text::strip(s));
    if (!v) return 0;
    return static_cast<int>(std::clamp<std::int64_t>(*v, 0, 1 << 20));
}

// Places the buttons in `cols` columns, left-aligned, 5 pixels apart.
void place_buttons(tk::Interp& ip, const std::vector<std::string>& buttons, int cols) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto c = static_cast<int>(i) % cols;
        const auto r = static_cast<int>(i) / cols;
        ip.call({"grid", buttons[i], "-row", tk::num(r), "-column", tk::num(c), "-sticky", "w", "-padx",
                 c + 1 < cols ? "0 5" : "0", "-pady", r > 0 ? "5 0" : "0"});
    }
}

}  // namespace

std::string _bar_extra(tk::Interp& ip, const std::string& parent, SectionResolver& sections, BarRec& bar,
                       BarExtraActions actions) {
    const std::string soft(theme::C["accent_soft"]);
    const std::string panel = parent + ".barx";
    ip.call({"frame", panel, "-background", soft, "-padx", "8", "-pady", "3", "-borderwidth", "0"});
    ip.call({"pack", panel, "-fill", "x", "-padx", "8", "-pady", "3"});

    const BarExtraTexts texts = sections.bar_extra_texts(bar);

    // Source line.
    const std::string src = panel + ".src";
    ip.call({"frame", src, "-background", soft});
    ip.call({"pack", src, "-fill", "x"});
    ip.call({"label", src + ".k", "-text", "KESİT KAYNAĞI", "-background", soft, "-foreground",
             std::string(theme::C["accent_dark"]), "-font", theme::base_font(9, true).spec()});
    ip.call({"pack", src + ".k", "-side", "left", "-anchor", "n", "-padx", "0 6"});
    const std::string value = src + ".v";
    ip.call({"label", value, "-text", texts.source, "-background", soft, "-foreground",
             std::string(theme::C["text"]), "-font", theme::UI_SMALL.spec(), "-justify", "left", "-anchor", "w",
             "-wraplength", tk::num(MIN_WRAP)});
    ip.call({"pack", value, "-side", "left", "-fill", "x", "-expand", "1"});
    // The text wraps at its own width, never narrower than MIN_WRAP.
    const std::string wrap = ip.window_command(value, tk::callback([&ip, value](const tk::Args& a) {
        if (a.empty()) return;
        ip.call({value, "configure", "-wraplength", tk::num(std::max(MIN_WRAP, to_int(a[0])))});
    }));
    ip.call({"bind", value, "<Configure>", wrap + " %w"});

    // Action buttons.
    const std::string act = panel + ".act";
    ip.call({"frame", act, "-background", soft});
    ip.call({"pack", act, "-fill", "x", "-pady", "3 0"});
    const std::function<void()> runs[] = {actions.show_profiles, actions.assign_dxf, actions.remove_dxf,
                                          actions.optimize_current_bar};
    std::vector<std::string> buttons;
    for (std::size_t i = 0; i < std::size(BAR_EXTRA_BUTTONS); ++i) {
        const std::string b = act + ".b" + std::to_string(i);
        ip.call({"ttk::button", b, "-style", "Compact.TButton", "-text", BAR_EXTRA_BUTTONS[i]});
        const std::string cmd = ip.window_command(b, tk::callback([run = runs[i]] {
            if (run) run();
        }));
        ip.call({b, "configure", "-command", cmd});
        buttons.push_back(b);
    }
    // The column count follows the row's width; the buttons move only when
    // the count changes.
    auto cols = std::make_shared<int>(0);
    auto layout = [&ip, act, buttons, cols](int width) {
        std::vector<int> req;
        for (const auto& b : buttons) req.push_back(to_int(ip.call({"winfo", "reqwidth", b})));
        const int n = bar_extra_columns(width, req);
        if (n == *cols) return;
        *cols = n;
        place_buttons(ip, buttons, n);
    };
    layout(to_int(ip.call({"winfo", "width", act})));
    const std::string relayout = ip.window_command(act, tk::callback([layout](const tk::Args& a) {
        if (!a.empty()) layout(to_int(a[0]));
    }));
    ip.call({"bind", act, "<Configure>", relayout + " %w"});

    // The size warning.
    if (texts.warning) {
        const std::string warn = panel + ".warn";
        ip.call({"button", warn, "-text", *texts.warning, "-relief", "flat", "-borderwidth", "0", "-background",
                 "#fef3c7", "-activebackground", "#fef3c7", "-foreground", "#92400e", "-activeforeground",
                 "#92400e", "-font", theme::UI_SMALL.spec(), "-anchor", "w"});
        const std::uint64_t id = bar.id();
        const std::string cmd = ip.window_command(warn, tk::callback([&sections, id, select = actions.select_bar] {
            BarRec* b = sections.bar_by_id(id);
            if (b == nullptr) return;
            sections.sync_bar_to_dxf(*b);
            if (select) select(*b);
        }));
        ip.call({warn, "configure", "-command", cmd});
        ip.call({"pack", warn, "-anchor", "w", "-pady", "4 0"});
    }
    return panel;
}

}  // namespace kelvio::app
