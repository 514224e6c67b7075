/*
 * Turns four texts (X, Y from the rear, Z, angle A) into the fields of a free-angle work plane.
 * The constructor derives start texts from the operation; typing, presets, edge picks and the work
 * point button then replace them and go through changed(), which redraws at once and leaves the
 * preview for idle time. Numbers are parsed afresh from the texts on each use, so the texts are
 * the single source for drawing, preview and answer. Inside, Y is the profile's own Y, and the
 * texts hold width minus Y. apply() stores the answer and closes; close() withdraws a preview that
 * was shown.
 */
#include "app/dialogs/free_side.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/shell/theme.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/geometry/workplane.hpp"

namespace kelvio::app {

namespace free_side {

std::optional<double> read_number(const std::string& text) { return text::read_number(text); }

// Computed values also pass through this text before numbers() reads them back, so
// 33.3333333333333 enters the answer as 33.33333333.
std::string value_text(double v) { return text::format_g(v, 10); }

}  // namespace free_side

namespace {

namespace col = theme::free_side;

// A number of the answer, in its shortest round-trip form.
std::string repr(double v) { return text::format_repr(v + 0.0); }

double distance(Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

FreeSideEditor::FreeSideEditor(CutRec* cut, WorkRec* work, std::optional<ProfileSection> section,
                               const MachineSetup* setup, FreeSideHost host, tk::Scheduler& scheduler)
    : cut_(cut), work_(work), setup_(setup), host_(std::move(host)), preview_(scheduler) {
    // Without a cut or a bar, width and height stay 0; scale() guards its divisions against that.
    if (cut_ && cut_->bar) {
        width_ = cut_->bar->f("BWidth");
        height_ = cut_->bar->f("BHeight");
    }
    if (cut_) length_ = cut_->length();
    if (section) {
        loops_ = section->outer_loops();
        if (!loops_.empty()) {
            inner_ = section->inner();
            has_section_ = true;
        }
    }
    if (!has_section_) loops_ = {{{0, 0}, {width_, 0}, {width_, height_}, {0, height_}, {0, 0}}};

    // 1. Defaults.
    double x = 0, rear_y = width_ / 2, z = height_, a = 0;
    // The middle of the top side: on a 60 x 40 bar this is Y 30 from the rear, Z 40, angle 0.
    if (work_) {
        on_face7_ = work_->side() == 7;
        try {
            // 2. The plane, also an old definition that has to be redefined.
            const WorkPlane plane = work_plane(*work_, width_, height_, true);
            const auto centers = plane.centers(*work_, length_);
            const WorkCenter& c = centers.front();
            // The work's first centre in bar coordinates, with WHeight added along the plane's
            // normal offset. zero_at_work() later uses it as the new origin.
            work_point_ = plane.frame.to_global(c.u, c.v, plane.datum + work_->num("WHeight"));
            // 3. A free-angle operation starts from its own plane.
            if (on_face7_) {
                // These are assigned before the stricter call below, so they survive when it
                // throws.
                const Point3 o = plane.origin();
                x = o.x;
                rear_y = width_ - o.y;
                z = o.z;
                a = machine_angle(plane.frame.theta);
                twist_ = plane.twist;
                // The result is dropped; the call is made for its exception. With false as last
                // argument a definition accepted above may be refused, which then ends in a notice
                // while the start values stay.
                work_plane(*work_, width_, height_, false);
            }
        } catch (const InvalidValue& e) {
            // 4. The start values read so far stay; the work point is unknown.
            work_point_.reset();
            notice_ = marked_message(e);
        } catch (const MathError& e) {
            work_point_.reset();
            notice_ = marked_message(e);
        }
    }
    // 5.
    values_ = {free_side::value_text(x), free_side::value_text(rear_y), free_side::value_text(z),
               free_side::value_text(a)};
}

const char* FreeSideEditor::section_hint() const {
    return has_section_ ? free_side::PICK_HINT : free_side::NO_SECTION;
}

// Infinite or NaN coordinates would give texts that read_number() refuses, so the button is not
// offered for them.
bool FreeSideEditor::work_point_button() const {
    return work_point_ && std::isfinite(work_point_->x) && std::isfinite(work_point_->y) &&
           std::isfinite(work_point_->z);
}

// The text is stored as typed, even when it is no number; numbers() judges it later. An index
// beyond 3 is ignored.
void FreeSideEditor::set_value(std::size_t i, const std::string& text) {
    if (i >= values_.size()) return;
    values_[i] = text;
    changed();
}

std::optional<FreeSideNumbers> FreeSideEditor::numbers() const {
    std::array<double, 4> v{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto n = free_side::read_number(values_[i]);
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    // Both ends are allowed: 360 passes here and is folded to 0 where it is used, while -1 or 361
    // makes all four numbers invalid.
    if (v[3] < 0.0 || v[3] > 360.0) return std::nullopt;
    return FreeSideNumbers{v[0], v[1], v[2], v[3]};
}

// Builds the fields in layers, and later set() calls replace earlier ones, so the order of the
// blocks is part of the result.
std::optional<ValueMap> FreeSideEditor::definition() const {
    const auto n = numbers();
    if (!n) return std::nullopt;
    ValueMap d;
    d.set(EXPLICIT_ORIGIN, "1");
    d.set("WSide", "7");
    // repr() adds 0.0, which turns a typed -0 into plain zero.
    d.set("WPTransX", repr(n->x));
    // Back from the rear distance to profile Y: with width 60, a typed 40 becomes 20.
    d.set("WPTransY", repr(width_ - n->rear_y));
    d.set("WPTransZ", repr(n->z));
    d.set("WPAngleX", repr(text::floor_mod(n->a, 360.0)));
    d.set("WPAngleZ", "0");
    d.set("WPAngleZ2", "0");
    // An operation coming from another face has these fields reset; one already on face 7 keeps
    // its own.
    if (!on_face7_) {
        d.set("WY1", "0");
        d.set("WHeight", "0");
        d.set("WTPreFixTIdent", "");
    }
    // The answer sets WPAngleZ and WPAngleZ2 to 0, so a twist of the old plane is moved into the
    // work itself: its position is rotated and its angle increased. WAngle stays text, and the
    // brackets keep an expression whole: "30" with twist 90 becomes "(30) + (90)", an empty one
    // "(0) + (90)".
    if (twist_ != 0.0 && work_) {
        const Point2 p = rotate(work_->num("WX1"), work_->num("WY1"), twist_);
        d.set("WX1", repr(p.x));
        d.set("WY1", repr(p.y));
        std::string angle(text::strip(work_->s("WAngle")));
        if (angle.empty()) angle = "0";
        d.set("WAngle", "(" + angle + ") + (" + text::format_g(twist_) + ")");
    }
    // Must follow the twist block, whose rotated WX1 and WY1 are overwritten here. A WAngle set
    // there is kept.
    if (at_work_) {
        d.set("WX1", "0");
        d.set("WY1", "0");
        d.set("WHeight", "0");
    }
    return d;
}

// While a preview is pending no second one is scheduled. live_preview() reads the texts when it
// runs, so several quick keystrokes give one preview of the last state.
void FreeSideEditor::changed() {
    if (closing_) return;
    draw();
    if (!preview_.active()) preview_.idle([this] { live_preview(); });
}

void FreeSideEditor::live_preview() {
    // Cleared before the early returns, so the next change can schedule again even when the
    // numbers are invalid now.
    preview_.cancel();
    if (closing_ || !work_ || !cut_) return;
    const auto d = definition();
    if (!d) return;
    if (host_.preview_free_side) host_.preview_free_side(*cut_, *work_, *d);
    previewed_ = true;
}

// Fits the section with 74 pixels spare across and 62 down: a 100 x 50 section on a 474 x 462
// canvas gives min(4, 8) = 4. The inner limits of 1.0 avoid division by zero, and 0.01 keeps the
// scale positive while the canvas is still smaller than the margins.
double FreeSideEditor::scale() const {
    return std::max(0.01, std::min((canvas_w_ - 74) / std::max(width_, 1.0),
                                   (canvas_h_ - 62) / std::max(height_, 1.0)));
}

// The section's centre lands on the canvas centre and both axes are reversed, so Y 0 is on the
// right and Z grows upwards. In the example above, point (0, 0) is drawn at 237 + 200 = 437, 231 +
// 100 = 331.
tk::Point FreeSideEditor::to_screen(double y, double z) const {
    const double s = scale();
    return {canvas_w_ / 2 + (width_ / 2 - y) * s, canvas_h_ / 2 + (height_ / 2 - z) * s};
}

void FreeSideEditor::draw() {
    if (hooks_.canvas_size) {
        const auto [w, h] = hooks_.canvas_size();
        canvas_w_ = w;
        canvas_h_ = h;
    }
    const double cw = canvas_w_, ch = canvas_h_;
    drawing_.clear();
    // 1. Grid.
    for (double gx = 0; gx < cw; gx += 24) drawing_.line({{gx, 0}, {gx, ch}}, col::GRID);
    for (double gy = 0; gy < ch; gy += 24) drawing_.line({{0, gy}, {cw, gy}}, col::GRID);
    // 2. The section.
    auto polygon = [this](const PointList& loop, const char* fill) {
        // Fewer than three points enclose nothing and are skipped.
        if (loop.size() < 3) return;
        std::vector<tk::Point> pts;
        for (const Point2& p : loop) pts.push_back(to_screen(p.x, p.y));
        tk::Look look;
        look.fill = fill;
        look.outline = col::OUTLINE;
        drawing_.polygon(pts, look);
    };
    for (const auto& loop : loops_) polygon(loop, col::MATERIAL);
    // Cavities are painted over the material in the background colour, so they must come after the
    // outer loops.
    for (const auto& loop : inner_) polygon(loop, col::CANVAS_BG);
    // 3. Sides.
    const std::string small = theme::UI_SMALL.spec();
    drawing_.text({12, ch - 11}, "ARKA", small, col::SIDE_TEXT, "sw");
    drawing_.text({cw - 12, ch - 11}, "ÖN", small, col::SIDE_TEXT, "se");

    const auto n = numbers();
    if (!n) {
        // 4.
        apply_enabled_ = false;
        // The grid and section stay visible, but angle_text_ and chosen_preset_ keep their last
        // valid values. The hook still runs so that the window can show the warning.
        status_ = free_side::INVALID;
        status_colour_ = col::WARNING;
        if (hooks_.on_draw) hooks_.on_draw();
        return;
    }
    // 5.
    apply_enabled_ = true;
    // Folding makes a typed 360 match the preset 0.
    const double a = text::floor_mod(n->a, 360.0);
    angle_text_ = "A  " + text::format_g(a) + "°";
    chosen_preset_.reset();
    for (std::size_t i = 0; i < std::size(free_side::PRESETS); ++i)
        if (std::fabs(free_side::PRESETS[i] - a) <= 1e-6) chosen_preset_ = i;
    // 6. The plane through the start point, and its outward normal.
    const double y = width_ - n->rear_y;
    const double s = scale();
    // A point ten million pixels or more from the profile origin is left out with its plane and
    // normal; at scale 4 that starts at 2,500,000 mm. The status below is still worked out.
    if (std::max(std::fabs(y), std::fabs(n->z)) * s < 10'000'000) {
        const tk::Point p = to_screen(y, n->z);
        const double r = radians(n->a);
        // Profile tangent (cos A, sin A) and normal (-sin A, cos A); screen
        // x runs against profile Y and screen y against Z.
        const double tx = -std::cos(r), ty = -std::sin(r);
        // At A = 0 this is (0, -1), an arrow pointing up; at A = 90 it is (1, 0), pointing to the
        // front on the right.
        const double nx = std::sin(r), ny = -std::cos(r);
        // Longer than the canvas diagonal, so the plane crosses the whole view in both directions
        // from a point on it.
        const double reach = 2 * (cw + ch);
        drawing_.line({{p.x - tx * reach, p.y - ty * reach}, {p.x + tx * reach, p.y + ty * reach}}, col::PLANE, 2);
        drawing_.line({{p.x, p.y}, {p.x + nx * 29, p.y + ny * 29}}, col::NORMAL, 2).set("-arrow", "last");
        tk::Look dot;
        dot.fill = col::NORMAL;
        dot.outline = col::DOT_OUTLINE;
        drawing_.oval({p.x - 4, p.y - 4}, {p.x + 4, p.y + 4}, dot);
    }
    // 7. Tools at this angle.
    const auto tools = angle_tools(setup_, n->a);
    // A missing tool is a warning only: apply_enabled_ stays true.
    if (tools.empty()) {
        status_ = free_side::NO_TOOL;
        status_colour_ = col::WARNING;
    } else {
        status_ = "Bu açıya tanımlı takım  ";
        for (std::size_t i = 0; i < tools.size(); ++i)
            status_ += (i ? ", T" : "T") + std::to_string(tools[i].place);
        status_colour_ = col::TOOLS;
    }
    if (at_work_) status_ += std::string("\n") + free_side::AT_WORK_NOTE;
    if (hooks_.on_draw) hooks_.on_draw();
}

// Takes profile Y and converts it to the rear distance; X is left as it is. on_values runs before
// changed(), so the window has the new texts before the drawing and status follow.
void FreeSideEditor::set_point(double y, double z, const std::string& a) {
    values_[1] = free_side::value_text(width_ - y);
    values_[2] = free_side::value_text(z);
    values_[3] = a;
    if (hooks_.on_values) hooks_.on_values();
    changed();
}

// Lays the plane against the outermost part of the section in the direction of the angle. For 0 on
// a 60 x 40 rectangle the normal is (0, 1), the highest projection 40, the extreme points (0, 40)
// and (60, 40), and the start point their middle (30, 40).
void FreeSideEditor::preset(double p) {
    const double r = radians(p);
    const double ny = -std::sin(r), nz = std::cos(r);
    double high = -INFINITY;
    for (const auto& loop : loops_)
        for (const Point2& q : loop) high = std::max(high, q.x * ny + q.y * nz);
    // No point in any loop leaves the limit at minus infinity; nothing is changed then.
    if (!std::isfinite(high)) return;
    auto on_edge = [&](const Point2& q) { return std::fabs(q.x * ny + q.y * nz - high) <= 1e-7; };
    std::optional<Point2> first, last;
    double lo = 0, hi = 0;
    for (const auto& loop : loops_)
        for (const Point2& q : loop) {
            if (!on_edge(q)) continue;
            // The position along the plane, at right angles to the normal; its smallest and
            // largest values give the two ends of the touching part.
            const double pos = q.x * nz - q.y * ny;
            if (!first || pos < lo) {
                first = q;
                lo = pos;
            }
            if (!last || pos > hi) {
                last = q;
                hi = pos;
            }
        }
    if (!first) return;
    const Point2 mid{(first->x + last->x) / 2, (first->y + last->y) / 2};
    // The middle is used only if it lies on a real edge. Two separate ribs of equal height have it
    // in the gap between them, and then the first end is kept.
    Point2 start = *first;
    for (const auto& loop : loops_) {
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Point2& a = loop[i];
            const Point2& b = loop[(i + 1) % loop.size()];
            // The middle lies on the edge when its distances to both ends add up to the edge
            // length, within 1e-7.
            if (on_edge(a) && on_edge(b) && distance(a, mid) + distance(mid, b) <= distance(a, b) + 1e-7) {
                start = mid;
                break;
            }
        }
    }
    set_point(start.x, start.y, text::format_g(p));
}

bool FreeSideEditor::pick_edge(double sx, double sy) {
    if (!has_section_) return false;
    std::optional<std::pair<Point2, double>> best;  // (point, angle)
    // The click must be less than 10 pixels from an edge; of equally near edges the first one
    // found wins.
    double best_d = 10.0;
    for (const auto& loop : loops_) {
        // The sign of the area tells which way the loop runs, so the angle points out of the
        // material either way. A top edge drawn from Y 60 to 0 or from 0 to 60 gives theta 0 in
        // both cases.
        const double sign = area(loop) > 0 ? 1.0 : -1.0;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Point2& p = loop[i];
            const Point2& q = loop[(i + 1) % loop.size()];
            const tk::Point a = to_screen(p.x, p.y), b = to_screen(q.x, q.y);
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double len2 = dx * dx + dy * dy;
            // Skips edges without length, such as the one from a repeated closing point, which
            // would divide by zero below.
            if (len2 < 1e-8) continue;
            // Clamped to the edge, so a click past its end takes the corner.
            const double t = std::clamp(((sx - a.x) * dx + (sy - a.y) * dy) / len2, 0.0, 1.0);
            const double d = std::hypot(a.x + t * dx - sx, a.y + t * dy - sy);
            if (d < best_d) {
                best_d = d;
                const double ey = q.x - p.x, ez = q.y - p.y;
                const double theta = std::atan2(sign * ez, -sign * ey) * (180.0 / std::numbers::pi);
                // The same fraction t is valid in millimetres because the screen mapping scales
                // both axes equally.
                best = std::make_pair(Point2{p.x + t * ey, p.y + t * ez}, machine_angle(theta));
            }
        }
    }
    if (!best) return false;
    set_point(best->first.x, best->first.y, free_side::value_text(best->second));
    return true;
}

void FreeSideEditor::zero_at_work() {
    if (!work_point_button()) return;
    values_[0] = free_side::value_text(work_point_->x);
    values_[1] = free_side::value_text(width_ - work_point_->y);
    values_[2] = free_side::value_text(work_point_->z);
    // From here on definition() zeroes the local WX1, WY1 and WHeight, since the origin itself now
    // carries the position. Later changes of the numbers do not reset this.
    at_work_ = true;
    if (hooks_.on_values) hooks_.on_values();
    changed();
}

void FreeSideEditor::apply() {
    if (closing_) return;
    auto d = definition();
    if (!d) return;
    // Set before close(), so the answer is already there when the on_close hook runs. Invalid
    // numbers return earlier and leave the dialog open.
    result = std::move(d);
    close();
}

void FreeSideEditor::close() {
    if (closing_) return;
    // Set before the hooks, so a second close() coming from the window's destruction returns at
    // once and changed() schedules nothing more.
    closing_ = true;
    preview_.cancel();
    if (hooks_.on_close) hooks_.on_close();
    // Replaces the preview by the stored job, and is skipped when no preview ran or the main
    // window is gone.
    if (previewed_ && (!host_.master_exists || host_.master_exists()) && host_.update_views) host_.update_views();
}

}  // namespace kelvio::app
