/*
 * Turns part sizes, operation previews and an optional profile section into lists of canvas
 * drawings, without touching Tk. Both views work alike: a setter stores the scene, then a redraw
 * derives a scale from the canvas size, maps part coordinates to pixels and adds shapes from back
 * to front, since later ones cover earlier ones. In the unfolded view the redraw also records
 * where each operation centre landed, and a click is resolved against those pixel positions. A
 * click therefore refers to the last redraw, not to the last scene stored.
 */
#include "app/views/views2d.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::app {

namespace {
namespace col = theme::views2d;
}  // namespace

// Face 7 has a colour here although the unfolded view has no strip for it. A face number missing
// from this table gets the caller's fallback in side_colour.
const std::map<int, std::string> SIDE_COL{
    {1, col::FACE_TOP}, {2, col::FACE_FRONT}, {6, col::FACE_BOTTOM}, {3, col::FACE_REAR}, {7, col::FACE_FREE},
};

std::string side_colour(int side, std::string_view fallback) {
    auto it = SIDE_COL.find(side);
    return it != SIDE_COL.end() ? it->second : std::string(fallback);
}

namespace {

using tk::Look;
using tk::Point;

std::string small_font() { return theme::UI_SMALL.spec(); }
std::string bold_font() { return theme::UI_BOLD.spec(); }
// Hollow parts are painted in this colour rather than left unfilled, so that they hide the
// material drawn beneath them.
std::string view_bg() { return std::string(theme::C["view_bg_bot"]); }

// An empty fill or outline makes Tk leave that part of the shape undrawn; an empty dash gives a
// solid line.
Look look(std::string fill, std::string outline, double width = 1.0, std::string dash = {}) {
    Look l;
    l.fill = std::move(fill);
    l.outline = std::move(outline);
    l.width = width;
    l.dash = std::move(dash);
    return l;
}

}  // namespace

// ------------------------------------------------------------ section view

void SectionView::set(double W, double H, const WorkPreview* wp, const ProfileSection* section) {
    // The lower limit of 1 keeps the divisions by W_ and H_ in redraw away from zero. The preview
    // is copied, but its `rec` is still a pointer that redraw follows, so the record has to
    // outlive the stored preview.
    W_ = std::max(W, 1.0);
    H_ = std::max(H, 1.0);
    wp_.reset();
    if (wp != nullptr) wp_ = *wp;
    section_.reset();
    if (section != nullptr) section_ = *section;
}

// One scale serves both axes, so the profile keeps its proportions, and the smaller of the two
// fits wins. For a 60 x 60 part on a 200 x 200 canvas it is (200 - 68) / 60 = 2.2 pixels per unit,
// and the outline runs from 34 to 166 both ways. The margin of 34 pixels leaves room for the face
// names.
tk::DrawList SectionView::redraw(double w, double h) const {
    tk::DrawList dl;
    if (w < 20) return dl;
    const double m = 34.0;
    const double s = std::min((w - 2 * m) / W_, (h - 2 * m) / H_);
    const double cx = w / 2;
    const double cy = h / 2;
    // Both axes are flipped: y grows to the left, so the rear (y = W_) is on the left and the
    // front (y = 0) on the right, and z grows upwards while canvas rows grow downwards.
    auto map = [&](double y, double z) { return Point{cx + (W_ / 2 - y) * s, cy - (z - H_ / 2) * s}; };

    const Point a = map(W_, H_);  // rear-top
    const Point b = map(0, 0);    // front-bottom
    const double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
    const double t = std::max(0.1 * std::min(W_, H_), 1.5) * s;

    // A section without closed loops is drawn as the plain tube, just as when there is no section.
    const bool has_loops = section_ && !section_->loops.empty();
    if (has_loops) {
        dl.rectangle({x0, y0}, {x1, y1}, look("", col::SECTION_BOX, 1.0, "2 3"));
        const std::vector<int> depths = section_->loop_depths();
        std::vector<std::size_t> order(section_->loops.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        auto depth_of = [&](std::size_t i) { return i < depths.size() ? depths[i] : 0; };
        // Outer loops have to be painted before the loops inside them, or they would cover them.
        // The stable sort keeps loops of equal depth in their stored order.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t l, std::size_t r) { return depth_of(l) < depth_of(r); });
        for (std::size_t i : order) {
            const PointList& loop = section_->loops[i];
            std::vector<Point> pts;
            pts.reserve(loop.size());
            for (const Point2& p : loop) pts.push_back(map(p.x, p.y));
            // Nesting alternates: depth 0 is material, depth 1 a hole in it, depth 2 material
            // standing in that hole.
            if (depth_of(i) % 2 != 0)
                dl.polygon(pts, look(view_bg(), col::VOID_OUTLINE, 1.5));
            else
                dl.polygon(pts, look(col::MATERIAL, col::MATERIAL_OUTLINE, 1.5));
        }
        for (const PointList& piece : section_->opens) {
            if (piece.size() < 2) continue;
            std::vector<Point> pts;
            pts.reserve(piece.size());
            for (const Point2& p : piece) pts.push_back(map(p.x, p.y));
            dl.line(pts, col::OPEN_PIECE);
        }
    } else {
        dl.rectangle({x0, y0}, {x1, y1}, look(col::MATERIAL, col::MATERIAL_OUTLINE, 2.0));
        dl.rectangle({x0 + t, y0 + t}, {x1 - t, y1 - t}, look(view_bg(), col::VOID_OUTLINE));
    }

    const std::string font = small_font();
    dl.text({(x0 + x1) / 2, y0 - 12}, "Üst", font, col::TEXT);
    dl.text({(x0 + x1) / 2, y1 + 12}, "Alt", font, col::TEXT);
    dl.text({x1 + 16, y0 + 10}, "Ön", font, col::TEXT);
    dl.text({x0 - 18, y0 + 10}, "Arka", font, col::TEXT);

    // The zero mark sits at y = W_, z = 0, which is the lower left corner of the drawing.
    const Point zero = map(W_, 0);
    dl.oval({zero.x - 7, zero.y - 7}, {zero.x + 7, zero.y + 7}, look(col::ZERO_POINT, col::ZERO_POINT_OUTLINE));

    std::string size = text::format_g(W_) + " × " + text::format_g(H_);
    if (section_) size += "  DXF";
    dl.text({6, 6}, size, font, col::TEXT, "nw");

    // Without a centre there is nowhere to put the tool, so the bands and the face strip are left
    // out as well.
    if (!wp_ || wp_->centers.empty()) return dl;
    const WorkPreview& wp = *wp_;
    const int side = wp.side;
    const std::string colour = side_colour(side, col::OTHER_FACE);

    // No more than the first 20 bands are drawn.
    const std::size_t nbands = std::min<std::size_t>(wp.bands.size(), 20);
    for (std::size_t i = 0; i < nbands; ++i) {
        const PreviewBand& band = wp.bands[i];
        // The limits start inverted (low at +infinity, high at -infinity), so the first point sets
        // all four. If no point arrives they stay inverted, which the test after the loops relies
        // on.
        double ylo = std::numeric_limits<double>::infinity(), yhi = -ylo, zlo = ylo, zhi = -ylo;
        for (const auto* pts : {&band.top, &band.bottom}) {
            for (const Point3& p : *pts) {
                ylo = std::min(ylo, p.y);
                yhi = std::max(yhi, p.y);
                zlo = std::min(zlo, p.z);
                zhi = std::max(zhi, p.z);
            }
        }
        if (!(ylo <= yhi)) continue;  // a band without points
        // Because y is mirrored, the largest y and z give the upper left corner and the smallest
        // give the lower right.
        const Point p = map(yhi, zhi);
        const Point q = map(ylo, zlo);
        if (band.material)
            dl.rectangle(p, q, look(col::BAND_MATERIAL, col::BAND_MATERIAL_OUTLINE));
        else
            dl.rectangle(p, q, look("", col::BAND_AIR, 1.0, "2 2"));
    }

    const Look strip = look(colour, "");
    // The strip lies just inside the edge of the worked face. Other face numbers get no strip, but
    // still get the arrow and the tool mark below.
    switch (side) {
        case 1: dl.rectangle({x0, y0}, {x1, y0 + t}, strip); break;
        case 6: dl.rectangle({x0, y1 - t}, {x1, y1}, strip); break;
        case 2: dl.rectangle({x1 - t, y0}, {x1, y1}, strip); break;
        case 3: dl.rectangle({x0, y0}, {x0 + t, y1}, strip); break;
        default: break;
    }

    const Point3& c = wp.centers.front();
    const Point pc = map(c.y, c.z);
    // The arrow starts 40 pixels outside the first centre and ends on it. It comes from above
    // unless the face is the bottom, front or rear.
    Point from{pc.x, pc.y - 40};
    if (side == 6) from = {pc.x, pc.y + 40};
    if (side == 2) from = {pc.x + 40, pc.y};
    if (side == 3) from = {pc.x - 40, pc.y};
    dl.line({from, pc}, col::TOOL_MARK, 3.0).set("-arrow", "last");

    double width = 1.0;
    // The record type decides which field holds the width. It counts as at least 1 unit, so the
    // mark stays visible: a width of 10 at scale 2.2 reaches 11 pixels to each side of the centre.
    if (wp.rec != nullptr) width = wp.rec->num(wp.rec->wtype() == "L" ? "WW2" : "WW1");
    const double r = std::max(width, 1.0) / 2 * s;
    if (side == 1 || side == 6)
        dl.line({{pc.x - r, pc.y}, {pc.x + r, pc.y}}, col::TOOL_MARK, 4.0);
    else
        dl.line({{pc.x, pc.y - r}, {pc.x, pc.y + r}}, col::TOOL_MARK, 4.0);
    return dl;
}

// -------------------------------------------------------------- faces view

void FacesView::set_scene(double L, double W, double H, std::map<std::uint64_t, WorkPreview> previews,
                          std::vector<const WorkRec*> selected) {
    // Only pointers to the selected records are kept. Pick points stay those of the previous scene
    // until redraw runs, so a redraw belongs between this call and the next click.
    L_ = std::max(L, 1.0);
    W_ = std::max(W, 1.0);
    H_ = std::max(H, 1.0);
    previews_ = std::move(previews);
    selected_ = std::move(selected);
}

// Records are compared by id, not by address, so another object with the same id counts as
// selected.
bool FacesView::is_selected(const WorkRec* rec) const {
    if (rec == nullptr) return false;
    return std::any_of(selected_.begin(), selected_.end(),
                       [&](const WorkRec* s) { return s != nullptr && s->id() == rec->id(); });
}

FacesView::TextSize FacesView::text_size(const std::string& text, const std::string& font) const {
    if (measure_) return measure_(text, font);
    return {7.0 * static_cast<double>(text::cp_length(text)), 14.0};
}

// Pick points are cleared before the width test, so a canvas too narrow to draw on has nothing to
// click.
tk::DrawList FacesView::redraw(double w, double h) {
    tk::DrawList dl;
    picks_.clear();
    if (w < 50) return dl;
    const double top = 28.0, gap = 18.0;
    // The face names stand right-aligned 12 pixels left of the strips: the
    // strips start far enough in for the widest name to show whole.
    double left = 70.0;
    if (measure_)
        for (const Strip& st : ORDER) left = std::max(left, 12.0 + text_size(st.label, bold_font()).width + 4.0);
    const double sx = (w - left - 20) / L_;
    // Two strips are W_ high and two H_ high; the five gaps cover the three between strips plus
    // spare room above and below. With W_ = H_ = 60 and h = 358 the scale is (358 - 28 - 90) / 240
    // = 1. The limit of 4 * sx keeps a long part from being stretched too far in height.
    const double sy = std::min((h - 28 - 5 * gap) / (2 * W_ + 2 * H_), 4 * sx);
    const std::string font = small_font();
    // The boxes of the texts drawn so far: each later text keeps clear of them.
    std::vector<tk::Box> taken;
    auto box_of = [&](Point at, const std::string& t, const std::string& f, std::string_view anchor) {
        const TextSize size = text_size(t, f);
        return tk::anchored_box(at, size.width, size.height, anchor);
    };

    const double step = L_ <= 1000 ? 50.0 : L_ <= 3000 ? 100.0 : 500.0;
    std::optional<tk::Box> last_number;
    // Each position is computed as k * step instead of by adding up, so rounding errors don't
    // accumulate. The small tolerance keeps the tick that falls exactly on the part's end. Only
    // even ticks are numbered: a length of 1000 has ticks every 50 and numbers at most every 100.
    for (long long k = 0;; ++k) {
        const double x = static_cast<double>(k) * step;
        if (x > L_ + 1e-6) break;
        const double px = left + x * sx;
        dl.line({{px, top - 6}, {px, top}}, col::TICK);
        if (k % 2 != 0) continue;
        // On a narrow view a number that would run into the one before it
        // is left out; its tick stays.
        const std::string number = text::format_g(x);
        const tk::Box box = box_of({px, top - 8}, number, font, "s");
        if (last_number && last_number->overlaps(box)) continue;
        dl.text({px, top - 8}, number, font, col::TICK_TEXT, "s");
        last_number = box;
        taken.push_back(box);
    }

    std::map<int, double> bottom;  // face -> strip bottom
    double y = top + 6;
    for (const Strip& st : ORDER) {
        const double size = (st.side == 1 || st.side == 6) ? W_ : H_;
        const double y_end = y + size * sy;
        const std::string colour = side_colour(st.side, "");
        dl.rectangle({left, y}, {left + L_ * sx, y_end}, look(col::STRIP, col::STRIP_OUTLINE));
        dl.rectangle({left - 6, y}, {left - 2, y_end}, look(colour, ""));
        dl.text({left - 12, (y + y_end) / 2}, st.label, bold_font(), colour, "e");
        taken.push_back(box_of({left - 12, (y + y_end) / 2}, st.label, bold_font(), "e"));
        bottom[st.side] = y_end;
        y = y_end + gap;
    }

    // The map runs in id order, so labels of lower ids claim their places first.
    for (auto& [id, wp] : previews_) {
        auto b = bottom.find(wp.side);
        if (b == bottom.end()) continue;  // free-angle and end faces are not shown
        const bool across_z = wp.side == 2 || wp.side == 3;
        auto map = [&](const Point3& p) {
            // Zero of y or z lies on the strip's bottom edge and larger values go up.
            return Point{left + p.x * sx, b->second - (across_z ? p.z : p.y) * sy};
        };
        const bool sel = is_selected(wp.rec);
        std::string colour = sel ? col::WORK_SELECTED : col::WORK;
        // Disabled wins over selected for the colour, while a selected operation keeps its thicker
        // line and its labels.
        if (wp.rec != nullptr && wp.rec->disabled()) colour = col::WORK_DISABLED;
        for (const auto& outline : wp.outlines) {
            if (outline.size() < 2) continue;
            std::vector<Point> pts;
            pts.reserve(outline.size());
            for (const Point3& p : outline) pts.push_back(map(p));
            dl.line(pts, colour, sel ? 3.0 : 2.0);
        }
        for (const Point3& c : wp.centers) {
            const Point pc = map(c);
            // Every centre on a shown strip can be picked, selected or not, provided it has a
            // record to report.
            if (wp.rec != nullptr) picks_.push_back({pc.x, pc.y, wp.rec});
            if (!sel) continue;
            // The label over the centre, or the nearest place clear of the
            // ruler, the face names and the labels placed before it (with
            // a pixel of room all round: Tk puts a text at whole pixels).
            const std::string label = "X" + text::format_g(c.x);
            tk::Box wanted = box_of({pc.x, pc.y - 10}, label, font, "s");
            wanted = {wanted.x0 - 1.0, wanted.y0 - 1.0, wanted.x1 + 1.0, wanted.y1 + 1.0};
            const tk::Box placed = tk::place_clear(wanted, taken, {2.0, 2.0, w - 2.0, h - 2.0});
            taken.push_back(placed);
            // The label moves by as much as its box was moved: a box placed 12 pixels lower puts
            // the anchor 12 pixels lower too.
            dl.text({pc.x + placed.x0 - wanted.x0, pc.y - 10 + placed.y0 - wanted.y0}, label, font, colour, "s");
        }
    }
    return dl;
}

WorkRec* FacesView::click(double x, double y) {
    const PickPoint* best = nullptr;
    // Distances stay squared, so 400 stands for 20 pixels. The comparison is strict: a centre
    // exactly 20 pixels away is not picked, and of two equally near ones the first drawn wins.
    double best_d = 400.0;
    for (const PickPoint& p : picks_) {
        const double d = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
        if (d < best_d) {
            best_d = d;
            best = &p;
        }
    }
    if (best == nullptr) return nullptr;
    // The record is taken out before the callback runs, because `best` points into picks_ and a
    // redraw started by the callback would rebuild that list.
    WorkRec* rec = best->rec;
    if (on_pick_) on_pick_(*rec);
    return rec;
}

}  // namespace kelvio::app
