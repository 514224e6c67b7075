/*
 * Works out the picker's size, place, card looks and selection as plain values, without calling
 * the toolkit. The order of TYPES ties the parts together: type_index() turns a code into a
 * position, and the captions, card rectangles and wrap-round moves are all looked up by it.
 * WorkPicker keeps the chosen type and face, and its moves go through pick(), so keyboard steps
 * follow the same rules as direct choices.
 */
#include "app/dialogs/workcards.hpp"

#include <algorithm>
#include <cmath>

#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::app {

namespace {
namespace col = theme::add_work;
}  // namespace

// Codes match exactly, case included: "PZ" gives 3 and "pz" gives -1. Callers must test for -1
// before indexing.
int type_index(std::string_view code) {
    for (std::size_t i = 0; i < TYPES.size(); ++i)
        if (TYPES[i].code == code) return static_cast<int>(i);
    return -1;
}

std::string_view type_caption(std::string_view code) {
    const int i = type_index(code);
    return i < 0 ? std::string_view() : TYPES[static_cast<std::size_t>(i)].caption;
}

std::string PickerScale::card_artwork(std::string_view code) const {
    return std::string(code) + "-" + std::to_string(variant) + ".png";
}

int PickerScale::px(double design) const {
    return static_cast<int>(text::round_to_int(design * scale));
}

// The floor of 9 keeps small text readable: a design size of 12 at scale 0.4 gives 5 and is raised
// to 9.
int PickerScale::font_px(double design) const { return std::max(9, px(design)); }

// The tighter of the two directions decides, after margins of 80 and 120 px. On 800 x 600 the
// width allows 720/1020 = 0.71 and the height 480/760 = 0.63, so variant 55 is taken.
PickerScale picker_scale(int screen_width, int screen_height) {
    const double available = std::min((screen_width - 80) / static_cast<double>(DESIGN_WIDTH),
                                      (screen_height - 120) / static_cast<double>(DESIGN_HEIGHT));
    PickerScale s;
    s.variant = 40;
    // Tried from large to small, so the first fit is the largest. If none fits, the 40 set above
    // stays.
    for (int v : {70, 55, 40}) {
        if (v / 100.0 <= available) {
            s.variant = v;
            break;
        }
    }
    // The scale follows the variant, not the free space, so that the layout matches the card
    // pictures of that size.
    s.scale = s.variant / 100.0;
    return s;
}

namespace {
// Halved and rounded down, also for negative values.
int half_floor(int v) { return static_cast<int>(std::floor(v / 2.0)); }
}  // namespace

WindowPosition picker_position(int screen_width, int screen_height, int window_width, int window_height, int owner_x,
                            int owner_y, int owner_width, int owner_height) {
    WindowPosition p;
    // The outer max wins over the edge limit, so a window wider than the screen starts at 0 and
    // overflows to the right. With owner_x 100, owner width 501 and window width 714, the centred
    // position is 100 - 107 = -7, which becomes 0.
    p.x = std::max(0, std::min(screen_width - window_width - 12, owner_x + half_floor(owner_width - window_width)));
    p.y = std::max(0, std::min(screen_height - window_height - 70, owner_y + half_floor(owner_height - window_height)));
    return p;
}

DesignRect card_rect(std::string_view code) {
    static constexpr DesignRect RECTS[] = {
        {20, 66, 320, 272}, {350, 66, 320, 272}, {680, 66, 320, 272}, {20, 348, 450, 292}, {480, 348, 450, 292},
    };
    // RECTS is in TYPES order, three cards above two; reordering TYPES means reordering it too. A
    // code without a card gets an empty rectangle.
    int i = type_index(code);
    if (i < 0) return {0, 0, 0, 0};
    return RECTS[i];
}

std::vector<double> rounded_rect_points(double x1, double y1, double x2, double y2, double r) {
    return {
        x1 + r, y1, x2 - r, y1, x2, y1,  // top edge to the top right corner
        x2, y1 + r, x2, y2 - r, x2, y2,  // right edge
        x2 - r, y2, x1 + r, y2, x1, y2,  // bottom edge
        x1, y2 - r, x1, y1 + r, x1, y1,  // left edge back to the top left corner
    };
}

CardLook card_look(bool selected, bool hover) {
    if (selected) return {col::CARD_SELECTED, col::CARD_SELECTED_OUTLINE, 2, col::CARD_SELECTED_CAPTION, true};
    if (hover) return {col::CARD, col::CARD_HOVER_OUTLINE, 1, col::CARD_CAPTION, false};
    return {col::CARD, col::CARD_OUTLINE, 1, col::CARD_CAPTION, false};
}

std::string_view move_target(std::string_view code, int step) {
    int i = type_index(code);
    if (i < 0) i = 0;
    const int n = static_cast<int>(TYPES.size());
    // The remainder of a negative number is negative in C++, hence the added n: from "C" a step of
    // -1 gives -1 + 5 = 4, which is "S".
    int j = ((i + step) % n + n) % n;
    return TYPES[static_cast<std::size_t>(j)].code;
}

WorkPicker::WorkPicker(int default_side, std::string_view current_type, bool change_mode)
    : change_mode_(change_mode),
      wtype_(type_index(current_type) >= 0 ? std::string(current_type) : std::string("C")),
      side_(default_side) {}

bool WorkPicker::pick(std::string_view code) {
    if (type_index(code) < 0) return false;
    wtype_ = std::string(code);
    // In change mode the face is left alone because choice() does not report it.
    if (!change_mode_ && wtype_ == "S" && side_ == 7) side_ = 1;
    return true;
}

std::string_view WorkPicker::move(std::string_view code, int step) {
    // The target views the constant text in TYPES, so it stays valid when pick() overwrites
    // wtype_, even if `code` was a view of wtype_.
    std::string_view target = move_target(code, step);
    pick(target);
    return target;
}

WorkChoice WorkPicker::choice() const {
    if (change_mode_) return {wtype_, std::nullopt};
    return {wtype_, side_};
}

std::string_view WorkPicker::title() const { return change_mode_ ? "İşlem türünü değiştir" : "İşlem ekle"; }
std::string_view WorkPicker::heading() const { return change_mode_ ? "İşlem Türünü Değiştir" : "İşlem Ekle"; }
std::string_view WorkPicker::confirm_caption() const { return change_mode_ ? "Uygula" : "Ekle"; }

}  // namespace kelvio::app
