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

// The colours of the windows beyond the palette, one group per window. They
// are plain C strings so that they stand wherever a colour is a word of a Tk
// command or of a drawing's look. A window takes its colours from its group
// (or from the palette) and nowhere else.

// The colour a window asks the palette's "danger" entry for when it has none
// (the palette has none).
inline constexpr const char* DANGER_FALLBACK = "#b91c1c";

// The named styles' colours beyond the palette.
namespace styles {
// A tree's column headings.
inline constexpr const char* HEADING_BG = "#e5e9f0";
// The text of a tree's selected row and of the accent button.
inline constexpr const char* SELECTED_TEXT = "white";
inline constexpr const char* ACCENT_TEXT = "white";
// An entry's field, where its value is no expression.
inline constexpr const char* FIELD_BG = "white";
}  // namespace styles

// The main window's header and ribbon.
namespace frame {
// The program's name on the dark header.
inline constexpr const char* TITLE_TEXT = "white";
// The header's accent button's text, pressed or not.
inline constexpr const char* ACCENT_BUTTON_TEXT = "white";
// The ground around the ribbon's panel, and the canvas it scrolls in.
inline constexpr const char* RIBBON_GROUND = "white";
inline constexpr const char* RIBBON_BG = "#f8fbff";
inline constexpr const char* RIBBON_OUTLINE = "#dbe6f3";
inline constexpr const char* GROUP_DIVIDER = "#d4deed";
inline constexpr const char* GROUP_TITLE = "#374b74";
inline constexpr const char* BUTTON_TEXT = "#243454";
inline constexpr const char* BUTTON_PRESSED = "#e6f1ff";
inline constexpr const char* ACTIVE_MACHINE_CAPTION = "#aab4c4";
inline constexpr const char* MACHINE_TEXT = "#a8c1ff";
inline constexpr const char* DOCUMENT_TEXT = "#cbd5e1";
// The 3D view's row of view buttons and the status line.
inline constexpr const char* BAR_BG = "#e2e8f0";
}  // namespace frame

// The plan panel: header, counters, buttons and the plan tree.
namespace plan {
inline constexpr const char* HEADER_BG = "#202d40";
inline constexpr const char* HEADER_TEXT = "white";
inline constexpr const char* HEADER_NOTE = "#b7c7df";
// The panel's ground under the add buttons and the tree, and a work's row.
inline constexpr const char* PANEL = "white";
inline constexpr const char* COUNTER_BG = "#eef2f7";
inline constexpr const char* CARD_BG = "#f6f8fb";
inline constexpr const char* NAV_BG = "#f6f8fb";
inline constexpr const char* FOOTER_BG = "#f1f5f9";
inline constexpr const char* MUTED = "#63758b";
inline constexpr const char* COUNT_BARS = "#137f85";
inline constexpr const char* COUNT_CUTS = "#7054bc";
inline constexpr const char* COUNT_WORKS = "#3157d5";
inline constexpr const char* TREE_BG = "#ffffff";
inline constexpr const char* TREE_TEXT = "#26364a";
inline constexpr const char* TREE_SELECTED_BG = "#3157d5";
inline constexpr const char* TREE_SELECTED_TEXT = "#ffffff";
inline constexpr const char* ROW_OFF = "#ae4b4b";
inline constexpr const char* ROW_WARN = "#b45309";
inline constexpr const char* ROW_JOB = "#e8eef8";
inline constexpr const char* ROW_BAR = "#eef7f7";
inline constexpr const char* ROW_CUT = "#f4f2fa";
inline constexpr const char* PRIMARY_BG = "#3157d5";
inline constexpr const char* PRIMARY_TEXT = "#ffffff";
inline constexpr const char* PRIMARY_ACTIVE_BG = "#243fa8";
inline constexpr const char* PRIMARY_ACTIVE_TEXT = "#ffffff";
inline constexpr const char* BUTTON_BG = "#e9eef5";
inline constexpr const char* BUTTON_TEXT = "#33465f";
inline constexpr const char* BUTTON_ACTIVE_BG = "#dae3ef";
inline constexpr const char* BUTTON_ACTIVE_TEXT = "#203552";
}  // namespace plan

// The plan's context menu.
namespace plan_menu {
inline constexpr const char* BORDER = "#cbd5e1";
// A row that is not highlighted.
inline constexpr const char* ROW_BG = "white";
inline constexpr const char* TITLE_TEXT = "#526580";
inline constexpr const char* TITLE_BG = "#edf2f9";
inline constexpr const char* SEPARATOR = "#e5eaf2";
inline constexpr const char* HINT = "#8794a7";
inline constexpr const char* DISABLED_TEXT = "#9aa5b5";
inline constexpr const char* DELETE_TEXT = "#d44747";
inline constexpr const char* DELETE_DISABLED_TEXT = "#adb7c5";
inline constexpr const char* HIGHLIGHT = "#eaf1ff";
inline constexpr const char* DELETE_HIGHLIGHT = "#fff0f0";
}  // namespace plan_menu

// The 3D view: the bar, its axes and texts, the works' previews and the
// simulation's tool.
namespace view3d {
inline constexpr const char* ZERO_POINT = "#ef4444";
// The ring around a marked point: the zero point, a selected work's centre.
inline constexpr const char* MARK_OUTLINE = "white";
// The view's own texts on its dark ground: title, cut header.
inline constexpr const char* TEXT = "white";
inline constexpr const char* HIDDEN_EDGE = "#68747d";
inline constexpr const char* CAP_VOID = "#252a2e";
inline constexpr const char* CAP_OUTLINE = "#d6d9da";
inline constexpr const char* FAR_OUTLINE = "#929a9f";
inline constexpr const char* AXIS_X = "#ef4444";
inline constexpr const char* AXIS_Y = "#22c55e";
inline constexpr const char* AXIS_Z = "#3b82f6";
inline constexpr const char* TITLE_BADGE = "#1e293b";
inline constexpr const char* HINT = "#d9e2ec";
inline constexpr const char* VIEW_NAME = "#fde68a";
inline constexpr const char* WORK_DISABLED = "#9ca3af";
inline constexpr const char* PLANE_OUTLINE = "#67e8f9";
inline constexpr const char* PLANE_ORIGIN = "#fcd34d";
inline constexpr const char* PLANE_ORIGIN_OUTLINE = "#21344a";
inline constexpr const char* SIMULATED_FILL = "#0f172a";
inline constexpr const char* SIMULATED_OUTLINE = "#020617";
inline constexpr const char* PREVIEW_LABEL = "#ffe4e6";
inline constexpr const char* BAND = "#d97706";
inline constexpr const char* BAND_SELECTED = "#dc2626";
inline constexpr const char* BAND_SIMULATED = "#334155";
inline constexpr const char* BAND_EDGE_MATERIAL = "#7f1d1d";
inline constexpr const char* BAND_EDGE_SIMULATED = "#0f172a";
inline constexpr const char* TRAIL = "#22d3ee";
inline constexpr const char* PLANNED_CUT = "#3396ad";
inline constexpr const char* PLANNED_RAPID = "#8ca4b7";
inline constexpr const char* TOOL_TOP = "#64798c";
inline constexpr const char* TOOL_TOP_OUTLINE = "#94a3b8";
inline constexpr const char* TIP_CUT = "#22d3ee";
inline constexpr const char* TIP_RAPID = "#fbbf24";
}  // namespace view3d

// The 2D views: the section with the work's face and the unfolded faces.
namespace views2d {
inline constexpr const char* FACES_BG = "#f8fafc";
// One colour per face: top, front, rear, bottom and the free angle.
inline constexpr const char* FACE_TOP = "#2563eb";
inline constexpr const char* FACE_FRONT = "#16a34a";
inline constexpr const char* FACE_REAR = "#ea580c";
inline constexpr const char* FACE_BOTTOM = "#9333ea";
inline constexpr const char* FACE_FREE = "#db2777";
inline constexpr const char* SECTION_BOX = "#94a3b8";
inline constexpr const char* MATERIAL = "#cbd5e1";
inline constexpr const char* MATERIAL_OUTLINE = "white";
inline constexpr const char* VOID_OUTLINE = "#e2e8f0";
inline constexpr const char* OPEN_PIECE = "#e2e8f0";
inline constexpr const char* ZERO_POINT = "#ef4444";
inline constexpr const char* ZERO_POINT_OUTLINE = "white";
// The section's face names and its size.
inline constexpr const char* TEXT = "white";
inline constexpr const char* OTHER_FACE = "#ef4444";
inline constexpr const char* BAND_MATERIAL = "#ef4444";
inline constexpr const char* BAND_MATERIAL_OUTLINE = "#7f1d1d";
inline constexpr const char* BAND_AIR = "#fca5a5";
inline constexpr const char* TOOL_MARK = "#fde047";
inline constexpr const char* TICK = "#94a3b8";
inline constexpr const char* TICK_TEXT = "#475569";
inline constexpr const char* STRIP = "#e2e8f0";
inline constexpr const char* STRIP_OUTLINE = "#94a3b8";
inline constexpr const char* WORK = "#b45309";
inline constexpr const char* WORK_SELECTED = "#dc2626";
inline constexpr const char* WORK_DISABLED = "#9ca3af";
}  // namespace views2d

// The tool database window.
namespace tool_db {
inline constexpr const char* BG = "#eef2f8";
inline constexpr const char* INK = "#20344e";
inline constexpr const char* HEADER = "#202e43";
inline constexpr const char* HEADER_TEXT = "white";
inline constexpr const char* HEADER_NOTE = "#c7d3e3";
// The tool list, its heading, its plain rows and the selected tool's panel.
inline constexpr const char* PANEL = "white";
inline constexpr const char* NOTE = "#e5ebf4";
inline constexpr const char* STRIPE = "#f4f7fc";
inline constexpr const char* INACTIVE = "#8896a8";
inline constexpr const char* SELECTED = "#dce8ff";
inline constexpr const char* SELECTED_INK = "#183d88";
inline constexpr const char* ACCENT = "#3157d5";
inline constexpr const char* BOX_BORDER = "#d6e0ed";
inline constexpr const char* CAPTION = "#5b6b80";
inline constexpr const char* BADGE_BG = "#e5ebff";
inline constexpr const char* CANVAS = "#26374c";
inline constexpr const char* GRID = "#2d425b";
inline constexpr const char* SCHEMATIC_CAPTION = "#9fb3c8";
inline constexpr const char* SAW = "#bdcedc";
inline constexpr const char* SAW_OUTLINE = "#8ea3b8";
inline constexpr const char* BODY = "#a8bdd0";
inline constexpr const char* CUTTING = "#5e9dce";
inline constexpr const char* FLUTE = "#2f6f9f";
inline constexpr const char* DIMENSION = "#c9d6e3";
inline constexpr const char* DIAMETER = "#ffffff";
}  // namespace tool_db

// The tool editor.
namespace tool_editor {
inline constexpr const char* PAGE = "#eff3f9";
inline constexpr const char* HEADER = "#202e43";
inline constexpr const char* HEADER_TEXT = "white";
inline constexpr const char* HEADER_CAPTION = "#9fb3c8";
inline constexpr const char* NAV = "#e3eaf4";
inline constexpr const char* NAV_INK = "#405875";
inline constexpr const char* ACTIVE = "#3157d5";
// The text of the page button that is shown.
inline constexpr const char* ACTIVE_TEXT = "white";
inline constexpr const char* CHOICE_BG = "#f4f7fc";
// The cards, the live preview and the footer, and the labels on them.
inline constexpr const char* CARD = "white";
inline constexpr const char* CARD_BORDER = "#d6e0ed";
inline constexpr const char* CARD_TITLE = "#31578b";
inline constexpr const char* CARD_TITLE_BG = "#e9eff9";
inline constexpr const char* CAPTION = "#5b6b80";
inline constexpr const char* VALUE = "#20344e";
inline constexpr const char* BADGE_BG = "#e5ebff";
inline constexpr const char* CANVAS = "#26374c";
inline constexpr const char* GRID = "#2e435b";
inline constexpr const char* DRAWING_CAPTION = "#9fb3c8";
inline constexpr const char* DRAWING_INK = "#dbe6f1";
inline constexpr const char* DIMENSION = "#9fc3e4";
inline constexpr const char* SAW = "#b6c8d8";
inline constexpr const char* SAW_OUTLINE = "#8ea3b8";
inline constexpr const char* SHANK = "#afc4d6";
inline constexpr const char* CUTTER = "#4d98cd";
inline constexpr const char* FLUTE = "#2b6d9c";
inline constexpr const char* COLLET = "#71889d";
}  // namespace tool_editor

// The tool matching window's rows.
namespace tool_match {
inline constexpr const char* GOOD = "#13784c";
inline constexpr const char* BAD = "#b45309";
}  // namespace tool_match

// The operation picker (add work, change type).
namespace add_work {
inline constexpr const char* CANVAS_BG = "#f3f6ff";
inline constexpr const char* HEADER_BG = "#edf2fb";
inline constexpr const char* HEADER_LINE = "#d4deee";
inline constexpr const char* INK = "#193b59";
inline constexpr const char* CLOSE_TEXT = "#253e61";
inline constexpr const char* CLOSE_ACTIVE_BG = "#dfe8f8";
inline constexpr const char* FACE_MARK = "#e2ebff";
inline constexpr const char* CONFIRM_BG = "#3157d5";
inline constexpr const char* CONFIRM_TEXT = "white";
inline constexpr const char* CONFIRM_ACTIVE_BG = "#2444ab";
inline constexpr const char* CANCEL_BG = "white";
inline constexpr const char* CANCEL_TEXT = "#29435f";
inline constexpr const char* CANCEL_ACTIVE_BG = "#e6edfa";
inline constexpr const char* CANCEL_FRAME = "#c5d2e5";
inline constexpr const char* CARD = "#f8faff";
inline constexpr const char* CARD_OUTLINE = "#d3ddef";
inline constexpr const char* CARD_HOVER_OUTLINE = "#aabedc";
inline constexpr const char* CARD_CAPTION = "#193b59";
inline constexpr const char* CARD_SELECTED = "#e8f0ff";
inline constexpr const char* CARD_SELECTED_OUTLINE = "#3157d5";
inline constexpr const char* CARD_SELECTED_CAPTION = "#244c92";
inline constexpr const char* CARD_MARK = "#3157d5";
// The tick in the chosen card's mark, and the mark's ring.
inline constexpr const char* CARD_TICK = "white";
inline constexpr const char* CARD_FOCUS = "#6583c8";
}  // namespace add_work

// The free-angle plane window.
namespace free_side {
inline constexpr const char* HEAD_BG = "#1e293b";
inline constexpr const char* HEAD_TEXT = "white";
inline constexpr const char* LIVE = "#6ee7cf";
inline constexpr const char* CAPTION = "#93c5fd";
inline constexpr const char* PRESET_BG = "white";
inline constexpr const char* PRESET_TEXT = "#334c6f";
inline constexpr const char* PRESET_ACTIVE_BG = "#dceaff";
inline constexpr const char* PRESET_FRAME = "#d6e0ed";
inline constexpr const char* PRESET_CHOSEN_BG = "#dceaff";
inline constexpr const char* PRESET_CHOSEN_TEXT = "#2444ab";
inline constexpr const char* CANVAS_BG = "#233449";
inline constexpr const char* GRID = "#2b4057";
inline constexpr const char* OUTLINE = "#cad9e8";
inline constexpr const char* MATERIAL = "#a4b8ce";
inline constexpr const char* SIDE_TEXT = "#bacbe0";
inline constexpr const char* PLANE = "#6ee7f7";
inline constexpr const char* NORMAL = "#fcd34d";
inline constexpr const char* DOT_OUTLINE = "#152638";
inline constexpr const char* WARNING = "#a14315";
inline constexpr const char* TOOLS = "#27485d";
}  // namespace free_side

// The depth table's band drawing.
namespace depth {
inline constexpr const char* CANVAS_BG = "#f1f5f9";
inline constexpr const char* WALL = "#cbd5e1";
inline constexpr const char* WALL_OUTLINE = "#94a3b8";
inline constexpr const char* BAND_MATERIAL = "#ef4444";
inline constexpr const char* BAND_AIR = "#fca5a5";
inline constexpr const char* STEP = "#7f1d1d";
}  // namespace depth

// The profile section drawing editor.
namespace section_editor {
inline constexpr const char* CANVAS_BG = "#0b1020";
inline constexpr const char* LOOP = "#dbeafe";
inline constexpr const char* OPEN_PIECE = "#38bdf8";
inline constexpr const char* VERTEX = "#60a5fa";
inline constexpr const char* VERTEX_SELECTED = "#f97316";
inline constexpr const char* CAPTION = "#cbd5e1";
}  // namespace section_editor

// The DXF drawing editor.
namespace dxf_editor {
inline constexpr const char* CANVAS_BG = "#111827";
inline constexpr const char* PATH_TEXT = "#64748b";
inline constexpr const char* GRID = "#263244";
inline constexpr const char* AXIS = "#718096";
inline constexpr const char* ENTITY = "#dbeafe";
inline constexpr const char* ENTITY_SELECTED = "#fb923c";
inline constexpr const char* MARKER = "#22d3ee";
inline constexpr const char* CAPTION = "#cbd5e1";
}  // namespace dxf_editor

// The dark text viewers and editors: the post-processor's source and the
// NC result's program.
namespace code_text {
inline constexpr const char* BG = "#0f172a";
inline constexpr const char* TEXT = "#e2e8f0";
inline constexpr const char* SELECTED_BG = "#1d4ed8";
inline constexpr const char* CURSOR = "white";
}  // namespace code_text

// The operation macro window.
namespace macro {
inline constexpr const char* BG = "#eef2f8";
inline constexpr const char* HEAD_BG = "#202e43";
inline constexpr const char* HEAD_TEXT = "white";
inline constexpr const char* HEAD_NOTE = "#b9cce5";
inline constexpr const char* HEAD_BADGE_BG = "#344b6b";
inline constexpr const char* HEAD_BADGE_TEXT = "#d4e7ff";
// The panels and tables on the window's ground.
inline constexpr const char* PANEL = "white";
inline constexpr const char* FOOT_BG = "#e3eaf4";
inline constexpr const char* STATUS_TEXT = "#526b8a";
inline constexpr const char* TEXT = "#263953";
inline constexpr const char* HEADING_BG = "#e8eef8";
inline constexpr const char* HEADING_TEXT = "#415d83";
inline constexpr const char* SELECTED_BG = "#dce8ff";
inline constexpr const char* SELECTED_TEXT = "#183d88";
inline constexpr const char* GROUP_TITLE = "#355785";
inline constexpr const char* NOTE = "#63758c";
inline constexpr const char* LIMIT_BG = "#e2ecff";
inline constexpr const char* LIMIT_FRAME = "#c5d7f3";
inline constexpr const char* LIMIT_TEXT = "#254875";
inline constexpr const char* DETAIL_TITLE = "#254875";
inline constexpr const char* BATCH_ACHIEVED = "#176e53";
inline constexpr const char* BATCH_PLAIN = "#526780";
}  // namespace macro

// The simulation window.
namespace simulation {
inline constexpr const char* BAND = "#1e2e43";
inline constexpr const char* TITLE = "#f1f5f9";
inline constexpr const char* DETAIL = "#a9c5dc";
inline constexpr const char* POSITION = "#7dd3fc";
inline constexpr const char* MOTION = "#e2e8f0";
inline constexpr const char* LEGEND = "#357f9b";
// A valid row's colour when the palette had no "ok".
inline constexpr const char* OK_FALLBACK = "#15803d";
}  // namespace simulation

// The profile library's section preview.
namespace library {
inline constexpr const char* TEXT = "#ffffff";
inline constexpr const char* MATERIAL = "#cbd5e1";
inline constexpr const char* MATERIAL_OUTLINE = "#ffffff";
inline constexpr const char* VOID_OUTLINE = "#e2e8f0";
inline constexpr const char* OPEN_PIECE = "#fde047";
inline constexpr const char* CORNER = "#ef4444";
}  // namespace library

// The editor's cards.
namespace cards {
// A card's title on its dark head band.
inline constexpr const char* HEAD_TEXT = "white";
inline constexpr const char* PROFILE_NOTE = "#bdcbea";
inline constexpr const char* ANGLE_BG = "#f3f6fa";
}  // namespace cards

// The flat warning button under a bar whose sizes differ from its section.
namespace size_warning {
inline constexpr const char* BG = "#fef3c7";
inline constexpr const char* TEXT = "#92400e";
}  // namespace size_warning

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
