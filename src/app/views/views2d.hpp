#pragma once
// The two flat views of the main window, as Tk-free presenters:
// - SectionView: the profile cross-section seen from the part's start, with
//   the face, position and depth steps of the selected operation;
// - FacesView: the four long faces unfolded as strips along X, with a ruler
//   and the operations on each face; a click near an operation picks it.
// Each redraw turns the stored state and the canvas size into a DrawList;
// the Tk views (views2d_view.hpp) replay it.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvio/engine/preview.hpp"
#include "kelvio/sections/dxf.hpp"
#include "tk/drawlist.hpp"

namespace kelvio::app {

// Face number -> colour of the face.
extern const std::map<int, std::string> SIDE_COL;
// The colour of a face, or `fallback` for a face without an entry.
std::string side_colour(int side, std::string_view fallback);

class SectionView {
public:
    // Stores the sizes (each at least 1), the preview and the section (both
    // copied; null for none).
    void set(double W, double H, const WorkPreview* wp = nullptr, const ProfileSection* section = nullptr);
    // The drawing for a canvas of w x h pixels.
    tk::DrawList redraw(double w, double h) const;

    double W() const { return W_; }
    double H() const { return H_; }
    const std::optional<WorkPreview>& wp() const { return wp_; }
    const std::optional<ProfileSection>& section() const { return section_; }

private:
    double W_ = 60.0;
    double H_ = 60.0;
    std::optional<WorkPreview> wp_;
    std::optional<ProfileSection> section_;
};

class FacesView {
public:
    struct Strip {
        int side;
        const char* label;
    };
    // The strips, top to bottom.
    static constexpr std::array<Strip, 4> ORDER{{{1, "ÜST"}, {2, "ÖN"}, {6, "ALT"}, {3, "ARKA"}}};

    struct PickPoint {
        double x = 0.0;
        double y = 0.0;
        WorkRec* rec = nullptr;
    };

    using PickFn = std::function<void(WorkRec&)>;
    explicit FacesView(PickFn on_pick = {}) : on_pick_(std::move(on_pick)) {}

    // Stores the sizes (each at least 1), the previews and the selection
    // (empty: nothing selected).
    void set_scene(double L, double W, double H, std::map<std::uint64_t, WorkPreview> previews,
                   std::vector<const WorkRec*> selected = {});
    // The drawing for a canvas of w x h pixels; remembers its pick points.
    tk::DrawList redraw(double w, double h);
    // A left click at canvas (x, y): reports the nearest operation centre
    // closer than 20 pixels through on_pick. Returns the picked record.
    WorkRec* click(double x, double y);

    void set_on_pick(PickFn fn) { on_pick_ = std::move(fn); }
    // The pixel size of a text as shown (translated) in a Tk font. Without
    // it the strips start at the left margin of 70 pixels whatever their
    // face names need, and a text is taken as 7 pixels a character wide and
    // 14 high.
    struct TextSize {
        double width = 0.0;
        double height = 0.0;
    };
    using MeasureFn = std::function<TextSize(const std::string& text, const std::string& font)>;
    void set_measure(MeasureFn fn) { measure_ = std::move(fn); }
    double L() const { return L_; }
    double W() const { return W_; }
    double H() const { return H_; }
    const std::map<std::uint64_t, WorkPreview>& previews() const { return previews_; }
    const std::vector<PickPoint>& pick_points() const { return picks_; }

private:
    bool is_selected(const WorkRec* rec) const;
    TextSize text_size(const std::string& text, const std::string& font) const;

    PickFn on_pick_;
    MeasureFn measure_;
    double L_ = 1000.0;
    double W_ = 60.0;
    double H_ = 60.0;
    std::map<std::uint64_t, WorkPreview> previews_;
    std::vector<const WorkRec*> selected_;
    std::vector<PickPoint> picks_;
};

}  // namespace kelvio::app
