#pragma once
// The one-tool editor's shell without Tk: sections, the live drawing of the
// tool in its collet, page fits and the layout rules. The widgets are built
// by tooleditor_view.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/tools/toolbrowser.hpp"
#include "tk/drawlist.hpp"

namespace kelvio::app {

struct SectionInfo {
    std::string_view title;
    std::string_view subtitle;
};

inline constexpr std::array<SectionInfo, 3> SECTIONS{{
    {"Takım değerleri", "Kimlik ve geometri"},
    {"Çalışma bölgesi ve açıları", "Yüz seçimi ve açı sınırları"},
    {"Takım çalışma verileri", "Alüminyum · kesme ve soğutma"},
}};

inline constexpr int PREVIEW_WIDTH = 250;
inline constexpr int PREVIEW_CANVAS_WIDTH = 226;
inline constexpr int PREVIEW_CANVAS_HEIGHT = 270;

// The navigation button text: "01   Takım değerleri\n       Kimlik ve geometri".
std::string nav_text(std::size_t index);
// A card's title bar: upper case with the language-neutral mapping.
std::string card_title(std::string_view title);

WindowGeometry editor_geometry(int screen_width, int screen_height);
bool preview_shown(int main_width, int main_height);
int head_wrap(int header_width);
int hint_wrap(int footer_width);

// A page fit: the body's item width, the scroll region and which bars show.
struct PageFit {
    int item_width;
    std::array<int, 4> region;
    bool vertical;
    bool horizontal;
};
PageFit fit_page(int viewport_width, int viewport_height, int body_width, int body_height);

// Where a focused widget scrolls the page: new view fractions of the body.
struct FocusGeometry {
    double dy;          // widget top - viewport top (screen)
    double dx;          // widget left - viewport left (screen)
    double top, left;   // within the body
    double height, width;
    double viewport_height, viewport_width;
    double body_height, body_width;
};
struct FocusMove {
    std::optional<double> y;
    std::optional<double> x;
};
FocusMove focus_follow(const FocusGeometry& g);

// Current values of the editor: key, default -> number.
using NumReader = std::function<double(std::string_view key, double def)>;

struct PreviewText {
    std::string badge;
    std::array<std::pair<std::string, std::string>, 4> metrics;  // caption, value
    std::string tech;
};
PreviewText preview_texts(const NumReader& n, std::string_view type);

// The pixel width of a text as shown (translated) in a Tk font.
using TextMeasure = std::function<double(const std::string& text, const std::string& font)>;

// The live drawing on a canvas of the given size. With `measure`, the
// lengths written along the tool keep their whole text between the drawing's
// caption and its diameter line, whatever the language.
tk::DrawList draw_preview(const NumReader& n, std::string_view type, double canvas_width, double canvas_height,
                          const TextMeasure& measure = {});

}  // namespace kelvio::app
