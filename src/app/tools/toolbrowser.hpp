#pragma once
// The tool database window's browser: filters, counters, the selected-tool
// panel, its schematic and the layout rules. No Tk here; the widgets are
// built by toolbrowser_view.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "tk/drawlist.hpp"

namespace kelvio {
class ToolBlock;
}

namespace kelvio::app {

class ToolDatabaseDialog;

inline constexpr std::string_view ALL_TYPES = "Tüm tipler";

inline constexpr int SCHEMATIC_WIDTH = 240;
inline constexpr int SCHEMATIC_HEIGHT = 108;
inline constexpr int PANEL_WIDTH = 270;

struct PanelRow {
    std::string label;
    std::string value;
};

// What the selected-tool panel shows.
struct ToolPanel {
    bool has_tool = false;
    std::string title;
    std::string name;
    std::string badge;
    std::array<PanelRow, 7> values;
    std::string description;
};

class ToolBrowser {
public:
    explicit ToolBrowser(ToolDatabaseDialog& window);

    // The text variables.
    std::string query;
    std::string kind{ALL_TYPES};
    std::string total;
    std::string active;
    std::string state;
    std::string visible;  // the count text
    // The type list: "Tüm tipler" and the types present, sorted.
    std::vector<std::string> types{std::string(ALL_TYPES)};
    ToolPanel panel;

    bool matches(const ToolBlock& block) const;
    void refresh();
    void show_tool(const ToolBlock* block);
    // Empties the search, resets the type filter and fills the table again.
    void clear_filters();
    // Düzenle, Kopyalayarak yeni and Sil are enabled exactly while a tool is shown.
    bool actions_enabled() const { return panel.has_tool; }

    // The schematic of the shown tool on a canvas `width` px wide.
    tk::DrawList schematic(double width) const;

private:
    ToolDatabaseDialog& window_;
};

tk::DrawList draw_schematic(const ToolBlock* block, double canvas_width);

// The text shown in the panel for a block, none for no block.
ToolPanel tool_panel(const ToolBlock* block);

// ---------------------------------------------------------------- layout rules
struct WindowGeometry {
    int width;
    int height;
    int x;
    int y;
    int min_width;
    int min_height;
};

// A window of at most `width` x `height` that keeps 70 px of the screen's
// width and 110 px of its height free, centred and raised by `lift` (never
// above y = 20); its minimum size is the given one, or the size when smaller.
WindowGeometry centred_geometry(int screen_width, int screen_height, int width, int height, int lift, int min_width,
                                int min_height);
WindowGeometry database_geometry(int screen_width, int screen_height);
// Below 1080 px of toolbar the action buttons take a second line.
bool actions_on_second_line(int toolbar_width);
// The panel shows only when the content area is wide and high enough.
bool panel_visible(int content_width, int content_height, int panel_requested_height);
int header_wrap(int header_width);
int note_wrap(int band_width);
std::string note_text(bool builtin);

}  // namespace kelvio::app
