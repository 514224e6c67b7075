// The main window's layout rules: sash positions, the editor pane's height,
// the ribbon's fit and outline, and where digit keys switch the view.
#include <algorithm>
#include <string>
#include <string_view>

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

namespace {

// The pieces a text may be broken after: each ends after its run of blanks,
// or after a '/' that a character other than a blank follows.
std::vector<std::string_view> break_points(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool blank_end = text[i] == ' ' && (i + 1 == text.size() || text[i + 1] != ' ');
        const bool slash_end = text[i] == '/' && i + 1 < text.size() && text[i + 1] != ' ' && text[i + 1] != '/';
        if (blank_end || slash_end) {
            pieces.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

std::string_view trimmed_end(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<std::string> break_into_lines(std::string_view text, int room,
                                          const std::function<int(std::string_view)>& measure) {
    std::vector<std::string> lines;
    std::string line;
    auto finish = [&] {
        const std::string_view done = trimmed_end(line);
        if (!done.empty()) lines.emplace_back(done);
        line.clear();
    };
    for (std::string_view piece : break_points(text)) {
        if (line.empty()) {
            while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
            if (piece.empty()) continue;
        }
        if (measure(trimmed_end(line + std::string(piece))) <= room) {
            line += piece;
            continue;
        }
        finish();
        while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
        // A word wider than a whole line: as many of its characters as fit
        // on each line (at least one).
        while (measure(trimmed_end(piece)) > room) {
            std::size_t cut = 0;
            for (std::size_t at = 1; at <= piece.size(); ++at) {
                if (at < piece.size() && (static_cast<unsigned char>(piece[at]) & 0xC0) == 0x80) continue;
                if (cut > 0 && measure(piece.substr(0, at)) > room) break;
                cut = at;
            }
            lines.emplace_back(piece.substr(0, cut));
            piece.remove_prefix(cut);
        }
        line = std::string(piece);
    }
    finish();
    if (lines.empty()) lines.emplace_back();
    return lines;
}

bool digit_key_switches_view(std::string_view widget_class) {
    for (std::string_view c : {"Entry", "TEntry", "TCombobox", "Text", "Spinbox", "TSpinbox"})
        if (widget_class == c) return false;
    return true;
}

}  // namespace kelvio::app
