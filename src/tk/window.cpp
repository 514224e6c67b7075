#include "tk/window.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <limits>
#include <memory>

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
        // Teardown must not throw, and a window that cannot be destroyed is
        // going with its interpreter already.
    }
}

namespace {

// The font a label (classic or themed) shows its text in.
std::string label_font(Interp& ip, const std::string& label) {
    std::string font = ip.call({label, "cget", "-font"});
    if (font.empty()) {
        std::string style = ip.call({label, "cget", "-style"});
        if (style.empty()) style = ip.call({"winfo", "class", label});
        font = ip.call({"ttk::style", "lookup", style, "-font"});
        if (font.empty()) font = ip.call({"ttk::style", "lookup", ".", "-font"});
    }
    return font.empty() ? "TkDefaultFont" : font;
}

// The text a label shows: its variable's value when it has one.
std::string label_text(Interp& ip, const std::string& label) {
    const std::string var = ip.call({label, "cget", "-textvariable"});
    if (var.empty()) return ip.call({label, "cget", "-text"});
    const std::string global = var.rfind("::", 0) == 0 ? var : "::" + var;
    if (ip.call_raw({"info", "exists", global}) != "1") return {};
    return ip.call_raw({"set", global});
}

// The widest run of a text between white space, in pixels of `font`. Tk
// wraps a label's lines at white space only (its own rule, whatever the
// language), and splits a run wider than the wrap length inside it; so that
// run is the narrowest a wrapped line may be.
int widest_word(Interp& ip, const std::string& font, const std::string& text) {
    int widest = 0;
    std::set<std::string> measured;
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && is_toolkit_space(text[i])) ++i;
        std::size_t j = i;
        while (j < text.size() && !is_toolkit_space(text[j])) ++j;
        if (j > i && measured.insert(text.substr(i, j - i)).second)
            widest = std::max(widest, static_cast<int>(event_number({ip.call({"font", "measure", font, text.substr(i, j - i)})}, 0)));
        i = j;
    }
    return widest;
}

// A command prefix for a trace that runs `command` only while it exists (the
// label's callbacks go with the label; a variable may outlive it), with the
// trace's own words when `with_words`.
std::string while_it_exists(Interp& ip, const std::string& command, bool with_words) {
    return ip.make_list({"apply",
                         with_words ? "{cmd args} {if {[llength [info commands $cmd]]} {uplevel #0 [list $cmd {*}$args]}}"
                                    : "{cmd args} {if {[llength [info commands $cmd]]} {uplevel #0 [list $cmd]}}",
                         command});
}

}  // namespace

void wrap_at_given_width(Interp& ip, const std::string& label) {
    struct State {
        std::string fit;      // the command that sizes the label
        int given = 0;        // the width its last <Configure> gave it
        bool busy = false;    // its own configure calls are no change
        std::string traced;   // the variable whose writes it follows
    };
    auto state = std::make_shared<State>();
    auto fit = [&ip, label, state](const Args& a) {
        if (state->busy || !ip.exists(label)) return;
        if (!a.empty()) state->given = static_cast<int>(event_number(a, 0));
        state->busy = true;
        struct Done {
            State& s;
            ~Done() { s.busy = false; }
        } done{*state};
        const std::string font = label_font(ip, label);
        const double zero = std::max(1.0, event_number({ip.call({"font", "measure", font, "0"})}, 0));
        const int word = widest_word(ip, font, label_text(ip, label));
        // It asks for its widest word, in the average characters -width
        // counts, and for no more: the request does not follow the wrap
        // length, so a new wrap length changes only the label's height and
        // the widths its geometry manager hands out settle in one pass.
        const int chars = std::max(1, static_cast<int>(std::ceil(word / zero)));
        if (ip.call({label, "cget", "-width"}) != std::to_string(chars))
            ip.call({label, "configure", "-width", std::to_string(chars)});
        if (state->given > 1) {
            // The room it is given less what it adds around its text (its
            // border and padding), never less than its widest word: given
            // less than it asks, that word stands whole and is cut at the
            // edge rather than broken over two lines.
            const double around = event_number({ip.call({"winfo", "reqwidth", label})}, 0) - chars * zero;
            const double room = std::max<double>(word, state->given - std::max(0.0, around));
            const std::string wrap = num(static_cast<long long>(std::max(1.0, room)));
            if (ip.call({label, "cget", "-wraplength"}) != wrap) ip.call({label, "configure", "-wraplength", wrap});
        }
        // A text shown through a variable changes with the variable's writes.
        const std::string var = ip.call({label, "cget", "-textvariable"});
        const std::string global = var.empty() || var.rfind("::", 0) == 0 ? var : "::" + var;
        if (global != state->traced) {
            const std::string follow = while_it_exists(ip, state->fit, false);
            if (!state->traced.empty()) {
                try {
                    ip.call_raw({"trace", "remove", "variable", state->traced, "write", follow});
                } catch (const TclError&) {
                    // The variable went with its namespace: its trace went with it.
                }
            }
            if (!global.empty()) ip.call_raw({"trace", "add", "variable", global, "write", follow});
            state->traced = global;
        }
    };
    state->fit = ip.window_command(label, callback(fit));
    ip.call({"bind", label, "<Configure>", state->fit + " %w"});
    // A new text, font, style or width asks again; queries do not.
    const std::string changed = ip.window_command(label, callback([&ip, state](const Args& a) {
        if (state->busy || a.empty()) return;
        const std::vector<std::string> words = ip.split_list(a[0]);
        if (words.size() < 4 || words[1].size() < 3 || std::string_view("configure").rfind(words[1], 0) != 0) return;
        ip.call({state->fit});
    }));
    ip.call({"trace", "add", "execution", label, "leave", while_it_exists(ip, changed, true)});
    ip.call({state->fit});
}

double event_number(const Args& args, std::size_t i) {
    if (i >= args.size()) return 0.0;
    auto v = text::parse_decimal(args[i]);
    return v ? *v : 0.0;
}

namespace {

void scroll_when_needed(Interp& ip, const std::string& view, const std::string& bar, const char* option) {
    ip.call({view, "configure", option, ip.window_command(view, callback([&ip, bar](const Args& a) {
                 if (a.size() < 2 || !ip.exists(bar)) return;
                 const bool whole = event_number(a, 0) <= 0.0 && event_number(a, 1) >= 1.0;
                 ip.call({"grid", whole ? "remove" : "configure", bar});
                 ip.call({bar, "set", a[0], a[1]});
             }))});
    ip.call({"grid", "remove", bar});
}

}  // namespace

void scroll_sideways_when_needed(Interp& ip, const std::string& view, const std::string& bar) {
    scroll_when_needed(ip, view, bar, "-xscrollcommand");
}

void scroll_down_when_needed(Interp& ip, const std::string& view, const std::string& bar) {
    scroll_when_needed(ip, view, bar, "-yscrollcommand");
}

void grid_with_scroll_bars(Interp& ip, const std::string& frame, const std::string& view, const std::string& ys,
                           const std::string& xs) {
    ip.call({"ttk::scrollbar", ys, "-orient", "vertical", "-command", view + " yview"});
    ip.call({"ttk::scrollbar", xs, "-orient", "horizontal", "-command", view + " xview"});
    ip.call({"grid", view, "-row", "0", "-column", "0", "-sticky", "nsew"});
    ip.call({"grid", ys, "-row", "0", "-column", "1", "-sticky", "ns"});
    ip.call({"grid", xs, "-row", "1", "-column", "0", "-sticky", "ew"});
    ip.call({"grid", "rowconfigure", frame, "0", "-weight", "1"});
    ip.call({"grid", "columnconfigure", frame, "0", "-weight", "1"});
}

void cells_in_lines(Interp& ip, const std::string& row, std::vector<std::pair<std::string, int>> cells, int gap,
                    int most) {
    // The number of columns laid out; 0 for one line in shares of the weights.
    auto shown = std::make_shared<int>(-1);
    auto place = [&ip, row, cells, gap, most, shown](int width) {
        if (!ip.exists(row)) return;
        int weights = 0, per_weight = 0, widest = 0;
        for (const auto& [cell, weight] : cells) {
            const int need = to_int(ip.call({"winfo", "reqwidth", cell})) + 2 * gap;
            weights += weight;
            per_weight = std::max(per_weight, (need + weight - 1) / weight);
            widest = std::max(widest, need);
        }
        const int count = static_cast<int>(cells.size());
        const int across = most > 0 ? std::min(most, count) : count;
        const bool shares = across == count;  // a single line in shares of the weights is possible
        auto best = [&](int w) {
            if (shares && w >= weights * per_weight) return 0;
            return std::clamp(w / std::max(1, widest), 1, std::max(1, across));
        };
        auto need = [&](int layout) {
            if (layout == 0) return shares ? weights * per_weight : across * widest;
            return layout * widest;
        };
        auto spread = [&](int layout) { return layout == 0 ? count + 1 : layout; };
        // A layout that still fits stays unless the row is clearly wider
        // than the next one needs: a new layout changes the row's height,
        // which may show or hide a scroll bar beside it and so change its
        // width by as much, and the two must not take turns.
        constexpr int SETTLE = 24;
        if (*shown >= 0 && need(*shown) <= width && spread(best(width - SETTLE)) <= spread(*shown)) return;
        // The row asks for its one-line width whatever its layout, so that
        // the width it is given does not follow the layout chosen for it.
        const std::string room = row + ".oneline";
        if (!ip.exists(room))
            ip.call({"frame", room, "-height", "0", "-borderwidth", "0", "-highlightthickness", "0"});
        ip.call({room, "configure", "-width", std::to_string(need(0))});
        ip.call({"grid", room, "-row", "99", "-column", "0", "-columnspan", std::to_string(std::max<int>(1, count))});
        const int columns = best(width);
        if (columns == *shown) return;
        *shown = columns;
        for (int c = 0; c < count; ++c)
            ip.call({"grid", "columnconfigure", row, std::to_string(c), "-weight", "0", "-uniform", ""});
        for (int i = 0; i < count; ++i) {
            const int c = columns == 0 ? i : i % columns;
            const int r = columns == 0 ? 0 : i / columns;
            const auto& [cell, weight] = cells[static_cast<std::size_t>(i)];
            ip.call({"grid", cell, "-row", std::to_string(r), "-column", std::to_string(c), "-sticky", "nsew",
                     "-padx", std::to_string(gap), "-pady", r == 0 ? "0" : "6 0"});
            ip.call({"grid", "columnconfigure", row, std::to_string(c), "-weight",
                     std::to_string(columns == 0 ? weight : 1), "-uniform", "cells"});
        }
    };
    place(std::numeric_limits<int>::max());
    ip.call({"bind", row, "<Configure>", ip.window_command(row, callback([place](const Args& a) {
                 place(static_cast<int>(event_number(a, 0)));
             })) + " %w"});
}

void one_or_two_lines(Interp& ip, const std::string& row, std::vector<std::string> first,
                      std::vector<std::string> second, std::vector<std::string> right) {
    // Two line frames inside the row; the buttons stay the row's children
    // and are raised above the frames that hold them.
    const std::string line0 = row + ".line0", line1 = row + ".line1";
    // The lines look like the row: a classic frame of its colour, or a
    // themed one of its style.
    for (const std::string& line : {line0, line1}) {
        if (ip.call({"winfo", "class", row}) == "Frame") {
            ip.call({"frame", line, "-background", ip.call({row, "cget", "-background"}), "-borderwidth", "0",
                     "-highlightthickness", "0"});
        } else {
            ip.call({"ttk::frame", line, "-style", ip.call({row, "cget", "-style"})});
        }
    }
    ip.call({"pack", line0, "-side", "top", "-fill", "x"});
    auto place = [&ip, line0, line1, first, second, right](bool one_line) {
        const std::string& shared = one_line ? line0 : line1;
        std::vector<std::string> all = right;
        all.insert(all.end(), first.begin(), first.end());
        all.insert(all.end(), second.begin(), second.end());
        ip.call({"pack", "forget", line1});
        for (const auto& w : all) ip.call({"pack", "forget", w});
        // The right end first, so that it keeps its room.
        for (auto it = right.rbegin(); it != right.rend(); ++it)
            ip.call({"pack", *it, "-in", shared, "-side", "right", "-padx", "4 0"});
        for (const auto& w : first) ip.call({"pack", w, "-in", line0, "-side", "left", "-padx", "0 2"});
        for (const auto& w : second) ip.call({"pack", w, "-in", shared, "-side", "left", "-padx", "0 2"});
        if (!one_line) ip.call({"pack", line1, "-side", "top", "-fill", "x", "-pady", "2 0"});
        for (const auto& w : all) ip.call({"raise", w});
    };
    place(true);
    // What the row asks for on one line, as measured while it is on one line.
    auto one_line_need = std::make_shared<int>(0);
    ip.call({"bind", row, "<Configure>", ip.window_command(row, callback([&ip, row, line1, place, one_line_need] {
                 if (!ip.exists(line1)) return;
                 const bool now = ip.call({"winfo", "manager", line1}).empty();
                 if (now) *one_line_need = to_int(ip.call({"winfo", "reqwidth", row}));
                 const bool one_line = to_int(ip.call({"winfo", "width", row})) >= *one_line_need;
                 if (one_line != now) place(one_line);
             }))});
}

}  // namespace kelvio::tk
