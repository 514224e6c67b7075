#pragma once
// The operation picker without the toolkit: the offered operation types and
// their order, the size variant and the scaled layout of the picker window,
// the looks of a card in each state, and the picker's selection rules.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvio::app {

struct CardType {
    std::string_view code;
    std::string_view caption;
};

// The offered types in card and keyboard order (no D, no M).
inline constexpr std::array<CardType, 5> TYPES{{
    {"C", "Daire"},
    {"L", "Kanal"},
    {"R", "Dikdörtgen"},
    {"PZ", "Barel"},
    {"S", "Kertme"},
}};

// Position of a code in TYPES, -1 when it has no card.
int type_index(std::string_view code);
// The caption of a code's card; empty when it has none.
std::string_view type_caption(std::string_view code);

// The picker's size in design units; every other length scales with it.
inline constexpr int DESIGN_WIDTH = 1020;
inline constexpr int DESIGN_HEIGHT = 760;

// The size variant chosen for a screen and the scaling that comes with it.
struct PickerScale {
    int variant = 70;  // 70, 55 or 40 (also the artwork's file suffix)
    double scale = 0.7;
    // A design length in pixels: round(length x scale), halves to even.
    int px(double design) const;
    // A font's pixel size: the scaled design size, at least 9.
    int font_px(double design) const;
    int width() const { return px(DESIGN_WIDTH); }
    int height() const { return px(DESIGN_HEIGHT); }
    // The file of a type's card picture at this variant ("C-55.png").
    std::string card_artwork(std::string_view code) const;
    // The heading picture: one size for all, shown at half its size below
    // the largest variant.
    static constexpr const char* HEADING_ARTWORK = "heading.png";
    bool halves_heading() const { return variant < 70; }
};
PickerScale picker_scale(int screen_width, int screen_height);

struct WindowPosition {
    int x = 0;
    int y = 0;
};
// Centres the window over its owner, kept 12 px off the screen's right edge,
// 70 px off its bottom edge and never left of or above its origin.
WindowPosition picker_position(int screen_width, int screen_height, int window_width, int window_height, int owner_x,
                            int owner_y, int owner_width, int owner_height);

// A rectangle in design units.
struct DesignRect {
    double x, y, w, h;
};
// The card of a type (its position on the picker canvas and its size).
DesignRect card_rect(std::string_view code);

// The corner points of a rounded rectangle for a smoothed polygon: for each
// corner, the point one radius before it, the corner, the point one radius
// after it (x, y pairs, clockwise from the top left).
std::vector<double> rounded_rect_points(double x1, double y1, double x2, double y2, double radius);

// How a card looks in a state.
struct CardLook {
    std::string_view fill;
    std::string_view outline;
    int outline_width;
    std::string_view caption;
    bool mark;  // the selection mark
};
CardLook card_look(bool selected, bool hover);

// The type reached from `code` by `step` positions in TYPES, wrapping round.
std::string_view move_target(std::string_view code, int step);

// What the picker answers: the type, and in add mode the face.
struct WorkChoice {
    std::string wtype;
    std::optional<int> side;
    bool operator==(const WorkChoice&) const = default;
};

// The picker's selection state and rules.
class WorkPicker {
public:
    explicit WorkPicker(int default_side = 1, std::string_view current_type = "C", bool change_mode = false);

    bool change_mode() const { return change_mode_; }
    const std::string& wtype() const { return wtype_; }
    int side() const { return side_; }
    void set_side(int side) { side_ = side; }
    // Whether the face 7 button may be chosen (never for a saw notch).
    bool face7_enabled() const { return wtype_ != "S"; }

    // Selects a type; false (nothing changes) for a code without a card. A
    // saw notch moves a face-7 selection to face 1.
    bool pick(std::string_view code);
    // Picks the type `step` positions away; returns it.
    std::string_view move(std::string_view code, int step);
    // The answer on confirming.
    WorkChoice choice() const;

    // Window title, heading and confirm caption for the mode.
    std::string_view title() const;
    std::string_view heading() const;
    std::string_view confirm_caption() const;

private:
    bool change_mode_;
    std::string wtype_;
    int side_;
};

}  // namespace kelvio::app
