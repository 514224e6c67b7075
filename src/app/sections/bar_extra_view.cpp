#include "app/sections/bar_extra_view.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

namespace {

constexpr int MIN_WRAP = 100;

// A width Tk answered, kept to what a layout can take.
int width_of(const std::string& s) { return std::clamp(tk::to_int(s), 0, 1 << 20); }

// Places the buttons in `cols` columns, left-aligned, 5 pixels apart.
void place_buttons(tk::Interp& ip, const std::vector<std::string>& buttons, int cols) {
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto c = static_cast<int>(i) % cols;
        const auto r = static_cast<int>(i) / cols;
        ip.call({"grid", buttons[i], "-row", tk::num(r), "-column", tk::num(c), "-sticky", "w", "-padx",
                 c + 1 < cols ? "0 5" : "0", "-pady", r > 0 ? "5 0" : "0"});
    }
}

// What a shown panel acts on and shows; its commands read it, so a panel
// brought up to date for another bar acts on that bar.
struct PanelState {
    SectionResolver* sections = nullptr;
    BarExtraActions actions;
    std::uint64_t bar_id = 0;
    std::string source;                  // the source text shown
    std::optional<std::string> warning;  // the warning shown, when it is packed
    bool warn_made = false;              // the warning button exists (packed or not)
};

// The states of the panels shown, by interpreter and panel path. The panel's
// commands own the state; an entry whose panel went has expired.
std::map<std::pair<const tk::Interp*, std::string>, std::weak_ptr<PanelState>>& shown_panels() {
    static std::map<std::pair<const tk::Interp*, std::string>, std::weak_ptr<PanelState>> panels;
    return panels;
}

void forget_expired() {
    auto& panels = shown_panels();
    for (auto it = panels.begin(); it != panels.end();) it = it->second.expired() ? panels.erase(it) : std::next(it);
}

void show_warning(tk::Interp& ip, const std::string& panel, const std::shared_ptr<PanelState>& state, const std::optional<std::string>& warning) {
    const std::string warn = panel + ".warn";
    if (state->warning == warning) return;
    if (!warning) {
        ip.call({"pack", "forget", warn});
        state->warning.reset();
        return;
    }
    if (!state->warn_made) {
        ip.call({"button", warn, "-text", *warning, "-relief", "flat", "-borderwidth", "0", "-background",
                 theme::size_warning::BG, "-activebackground", theme::size_warning::BG, "-foreground", theme::size_warning::TEXT, "-activeforeground",
                 theme::size_warning::TEXT, "-font", theme::UI_SMALL.spec(), "-anchor", "w"});
        std::weak_ptr<PanelState> weak = state;
        const std::string cmd = ip.window_command(warn, tk::callback([weak] {
            const auto s = weak.lock();
            if (!s) return;
            BarRec* b = s->sections->bar_by_id(s->bar_id);
            if (b == nullptr) return;
            s->sections->sync_bar_to_dxf(*b);
            if (s->actions.select_bar) s->actions.select_bar(*b);
        }));
        ip.call({warn, "configure", "-command", cmd});
        state->warn_made = true;
    } else {
        ip.call({warn, "configure", "-text", *warning});
    }
    if (!state->warning) ip.call({"pack", warn, "-anchor", "w", "-pady", "4 0"});
    state->warning = warning;
}

}  // namespace

std::string _bar_extra(tk::Interp& ip, const std::string& parent, SectionResolver& sections, BarRec& bar,
                       BarExtraActions actions) {
    const std::string soft(theme::C["accent_soft"]);
    const std::string panel = parent + ".barx";
    const std::string value = panel + ".src.v";
    const BarExtraTexts texts = sections.bar_extra_texts(bar);

    // A panel already shown here keeps its windows and is brought up to date.
    forget_expired();
    auto& panels = shown_panels();
    const auto key = std::make_pair(static_cast<const tk::Interp*>(&ip), panel);
    if (const auto it = panels.find(key); it != panels.end() && ip.exists(panel)) {
        if (const auto state = it->second.lock()) {
            state->sections = &sections;
            state->actions = std::move(actions);
            state->bar_id = bar.id();
            if (state->source != texts.source) {
                ip.call({value, "configure", "-text", texts.source});
                state->source = texts.source;
            }
            show_warning(ip, panel, state, texts.warning);
            return panel;
        }
    }
    if (ip.exists(panel)) ip.call({"destroy", panel});

    auto state = std::make_shared<PanelState>();
    state->sections = &sections;
    state->actions = std::move(actions);
    state->bar_id = bar.id();
    state->source = texts.source;
    ip.call({"frame", panel, "-background", soft, "-padx", "8", "-pady", "3", "-borderwidth", "0"});
    ip.call({"pack", panel, "-fill", "x", "-padx", "8", "-pady", "3"});
    // The state lives as long as the panel's window.
    ip.window_command(panel, tk::callback([state] {}));
    panels[key] = state;

    // Source line.
    const std::string src = panel + ".src";
    ip.call({"frame", src, "-background", soft});
    ip.call({"pack", src, "-fill", "x"});
    ip.call({"label", src + ".k", "-text", "KESİT KAYNAĞI", "-background", soft, "-foreground",
             std::string(theme::C["accent_dark"]), "-font", theme::base_font(9, true).spec()});
    ip.call({"pack", src + ".k", "-side", "left", "-anchor", "n", "-padx", "0 6"});
    ip.call({"label", value, "-text", texts.source, "-background", soft, "-foreground",
             std::string(theme::C["text"]), "-font", theme::UI_SMALL.spec(), "-justify", "left", "-anchor", "w",
             "-wraplength", tk::num(MIN_WRAP)});
    ip.call({"pack", value, "-side", "left", "-fill", "x", "-expand", "1"});
    // The text wraps at its own width, never narrower than MIN_WRAP.
    const std::string wrap = ip.window_command(value, tk::callback([&ip, value](const tk::Args& a) {
        if (a.empty()) return;
        ip.call({value, "configure", "-wraplength", tk::num(std::max(MIN_WRAP, width_of(a[0])))});
    }));
    ip.call({"bind", value, "<Configure>", wrap + " %w"});

    // Action buttons; they run what the panel's state holds at the press.
    const std::string act = panel + ".act";
    ip.call({"frame", act, "-background", soft});
    ip.call({"pack", act, "-fill", "x", "-pady", "3 0"});
    using Action = std::function<void()> BarExtraActions::*;
    static constexpr Action runs[] = {&BarExtraActions::show_profiles, &BarExtraActions::assign_dxf,
                                      &BarExtraActions::remove_dxf, &BarExtraActions::optimize_current_bar};
    std::vector<std::string> buttons;
    std::weak_ptr<PanelState> weak = state;
    for (std::size_t i = 0; i < std::size(BAR_EXTRA_BUTTONS); ++i) {
        const std::string b = act + ".b" + std::to_string(i);
        ip.call({"ttk::button", b, "-style", "Compact.TButton", "-text", BAR_EXTRA_BUTTONS[i]});
        const std::string cmd = ip.window_command(b, tk::callback([weak, run = runs[i]] {
            const auto s = weak.lock();
            if (!s) return;
            // A copy: the action may show the panel again, which replaces them.
            const std::function<void()> f = (s->actions).*run;
            if (f) f();
        }));
        ip.call({b, "configure", "-command", cmd});
        buttons.push_back(b);
    }
    // The column count follows the row's width; the buttons move only when
    // the count changes.
    auto cols = std::make_shared<int>(0);
    auto layout = [&ip, act, buttons, cols](int width) {
        std::vector<int> req;
        for (const auto& b : buttons) req.push_back(width_of(ip.call({"winfo", "reqwidth", b})));
        const int n = bar_extra_columns(width, req);
        if (n == *cols) return;
        *cols = n;
        place_buttons(ip, buttons, n);
    };
    layout(width_of(ip.call({"winfo", "width", act})));
    const std::string relayout = ip.window_command(act, tk::callback([layout](const tk::Args& a) {
        if (!a.empty()) layout(width_of(a[0]));
    }));
    ip.call({"bind", act, "<Configure>", relayout + " %w"});

    // The size warning.
    show_warning(ip, panel, state, texts.warning);
    return panel;
}

}  // namespace kelvio::app
