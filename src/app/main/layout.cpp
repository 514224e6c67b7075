// The main window's layout rules: sash positions, the editor pane's height,
// the ribbon's fit and outline, and where digit keys switch the view.
#include <algorithm>

#include "app/main/layout.hpp"

namespace kelvio::app {

std::optional<std::pair<int, int>> sash_positions(int width, int middle_need) {
    if (width < 600) return std::nullopt;
    const int left = std::min(350, width * 23 / 100);
    // Wide enough for the info pane's longest key and value at the default size.
    const int wide = std::min(390, width * 26 / 100);
    // In a smaller window the views need that room more.
    const int least = std::min({330, width * 20 / 100, wide});
    const int right = std::clamp(width - left - middle_need, least, wide);
    return std::make_pair(left, width - right);
}

bool sashes_need_placing(int width, bool ready, int first, int second, int middle_need) {
    if (width < 600) return false;
    if (!ready || first < 140 || second - first < 300 || width - second < 140) return true;
    // A window made smaller shrinks only the middle pane: the sashes are placed
    // for the new width when that gives the views more of the room they need.
    // Placed once, the sashes give the middle what they give it, so a middle
    // still short of its need is left as it is.
    const auto placed = sash_positions(width, middle_need);
    return second - first < middle_need && placed->second - placed->first > second - first;
}

int editor_sash(int height, SelectionKind kind, int card) {
    int target = kind == SelectionKind::Cut ? 180 : kind == SelectionKind::Bar ? 200 : 300;
    if (kind != SelectionKind::Other) target = std::max(target, card);
    target = std::min(target, std::max(100, height - 250));
    return std::max(120, height - target);
}

RibbonFit ribbon_fit(int canvas_width, int frame_requested_width) {
    RibbonFit fit;
    const int content = frame_requested_width + 24;
    fit.frame_width = std::max(frame_requested_width, canvas_width - 24);
    fit.scroll_width = std::max(canvas_width, content);
    fit.scrollbar = content > canvas_width;
    return fit;
}

std::vector<int> ribbon_outline(int canvas_width) {
    const int w = std::max(32, canvas_width - 2);
    return {10, 1, w - 10, 1, w - 1, 10, w - 1, 73, w - 10, 82, 10, 82, 1, 73, 1, 10};
}

bool digit_key_switches_view(std::string_view widget_class) {
    for (std::string_view c : {"Entry", "TEntry", "TCombobox", "Text", "Spinbox", "TSpinbox"})
        if (widget_class == c) return false;
    return true;
}

}  // namespace kelvio::app
