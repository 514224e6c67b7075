#pragma once
// Fonts, colours and the named widget styles shared by every window.
#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace kelvio::tk {
class Interp;
}

namespace kelvio::theme {

struct Font {
    std::string_view family;
    int size;  // points
    bool bold;
    // The Tk font description: {family} size ?bold?
    std::string spec() const;
};

#ifdef _WIN32
inline constexpr std::string_view BASE_FAMILY = "Segoe UI";
inline constexpr std::string_view MONO_FAMILY = "Consolas";
#else
inline constexpr std::string_view BASE_FAMILY = "DejaVu Sans";
inline constexpr std::string_view MONO_FAMILY = "DejaVu Sans Mono";
#endif

inline constexpr Font UI_FONT{BASE_FAMILY, 10, false};
inline constexpr Font UI_BOLD{BASE_FAMILY, 10, true};
inline constexpr Font UI_SMALL{BASE_FAMILY, 9, false};
inline constexpr Font UI_TITLE{BASE_FAMILY, 12, true};
inline constexpr Font MONO{MONO_FAMILY, 10, false};

// A font of the base family at another size.
inline Font base_font(int size, bool bold = false) { return Font{BASE_FAMILY, size, bold}; }

// The palette, in its fixed key order.
class Palette {
public:
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 23> ENTRIES{{
        {"bg", "#f4f5f7"},          {"panel", "#ffffff"},       {"border", "#d5dbe3"},
        {"text", "#1f2937"},        {"muted", "#6b7280"},       {"accent", "#3157d5"},
        {"accent_dark", "#243fa8"}, {"accent_soft", "#e5ebff"}, {"toolbar", "#202735"},
        {"toolbar_hover", "#303a4c"}, {"toolbar_text", "#e2e8f0"}, {"ok", "#16a34a"},
        {"warn", "#d97706"},        {"err", "#dc2626"},         {"view_bg_top", "#263445"},
        {"view_bg_bot", "#53677d"}, {"bar_face", "#adb1b4"},    {"bar_edge", "#c1c6c9"},
        {"work", "#fbbf24"},        {"work_sel", "#ef4444"},    {"path", "#22d3ee"},
        {"grid", "#8a98a8"},        {"expr_bg", "#e6f3ff"},
    }};
    // The colour of a key; a key outside the palette is a NotFound failure.
    std::string_view operator[](std::string_view key) const;
    // The colour of a key, or `fallback` when the palette has none (e.g. "danger").
    std::string_view get(std::string_view key, std::string_view fallback) const;
    bool contains(std::string_view key) const;
};

inline constexpr Palette C{};

// Style lookups on the interpreter the styles were applied to.
class Style {
public:
    explicit Style(tk::Interp& ip) : ip_(&ip) {}
    // ttk::style lookup; state e.g. "selected" or "active".
    std::string lookup(const std::string& style, const std::string& option, const std::string& state = {}) const;
    std::string theme() const;

private:
    tk::Interp* ip_;
};

// Sets the root window's background, switches to the "clam" theme when it
// exists, and defines every named style. Called once by the main window.
Style apply(tk::Interp& ip, const std::string& root = ".");

// Widens each column of `tree` whose heading, as shown (in the current
// language), needs more than the column's width: text in the heading font of
// the tree's style plus the heading's padding and border. A column whose
// minimum width was its width keeps that rule at the new width; in a tree
// that scrolls sideways no column is narrowed below its heading.
void fit_headings(tk::Interp& ip, const std::string& tree);
// Widens `column` of `tree` to its widest cell as shown, in the font of the
// tree's style (for columns of the program's own texts); never narrows it,
// and in a tree that scrolls sideways it stays at least that wide.
void fit_column_to_cells(tk::Interp& ip, const std::string& tree, const std::string& column);
// Makes the titled group `group` (a ttk::labelframe whose content is
// gridded) at least as wide as its title, as shown in the current language,
// so that the title is never cut by the group's own edges.
void keep_title_room(tk::Interp& ip, const std::string& group);

}  // namespace kelvio::theme
