#pragma once
// The main window's layout rules in whole pixels: sash positions, the editor
// pane's height, the ribbon's fit and outline, and where digit keys switch
// the view. No toolkit and no job here.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvio::app {

// Sash positions (first, second) for a body of width W; none below 600 px.
// The right pane gives the middle one room up to `middle_need` (what its
// views ask for), down to a fifth of W (at most 330 px).
std::optional<std::pair<int, int>> sash_positions(int width, int middle_need = 0);
// Whether the layout check places the sashes again: also when the middle
// pane is narrower than `middle_need` (what its views ask for) and placing
// the sashes gives it more room than it has.
bool sashes_need_placing(int width, bool ready, int first, int second, int middle_need = 0);

enum class SelectionKind { Cut, Bar, Other };
// The middle sash for a middle pane of height H; `card` is the height the
// shown cut or bar card needs (with the pane's own frame), which the pane
// grows to so that no field of those short cards is cut.
int editor_sash(int height, SelectionKind kind, int card = 0);

struct RibbonFit {
    int frame_width = 0;
    int scroll_width = 0;  // scroll region (0, 0, scroll_width, 84)
    bool scrollbar = false;
};
inline constexpr int RIBBON_HEIGHT = 84;
RibbonFit ribbon_fit(int canvas_width, int frame_requested_width);
// The corner points of the ribbon's rounded outline (x, y pairs).
std::vector<int> ribbon_outline(int canvas_width);

// `text` in lines no wider than `room` by `measure`: broken between words
// (after a run of blanks, or after a '/' in a path); a word wider than a
// whole line is broken between its characters (one at least on each line).
std::vector<std::string> break_into_lines(std::string_view text, int room,
                                          const std::function<int(std::string_view)>& measure);

// Whether a digit key switches the view while the focus is in a widget of
// this Tk class (not in entry fields, comboboxes and text fields).
bool digit_key_switches_view(std::string_view widget_class);

}  // namespace kelvio::app
