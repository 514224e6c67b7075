/*
 * Turns a bar, its cut ends and its optional profile section into a list of flat drawing items,
 * using a parallel projection steered by yaw, pitch, scale and pan. Scene, camera and mouse
 * methods change that state and end in redraw(), which rebuilds the drawing from nothing and hands
 * it to the canvas. Nothing is depth-tested: far parts are painted first and nearer ones cover
 * them. A fit is requested through fit_pending_ and carried out inside redraw(), once the canvas
 * is mapped and its size is known. Text positions are reserved before anything is painted, so that
 * the axis letters can avoid them.
 */
#include "app/views/view3d.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/geometry/coordinates.hpp"

namespace kelvio::app {

namespace {

namespace col = theme::view3d;
// Mouse help for the lower right corner. It describes what motion(), wheel() and double_click()
// do, so a change of gesture there needs a change here.
constexpr std::string_view HINT =
    "sol: döndür · sağ: kaydır · tekerlek: yakınlaştır · çift tık: sığdır";
// Where the header's parts meet (the cut's name, its profile, its length,
// its angles): a header too long for the view breaks there.
constexpr std::string_view HEADER_GAP = "   ·   ";
// Zoom factor of one wheel event. wheel() uses its reciprocal for the other direction, so one step
// in and one step out at the same pointer position cancel.
constexpr double ZOOM_STEP = 1.15;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// A character that is not a hex digit counts as 0, so a malformed channel darkens the colour
// instead of failing.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// "#rrggbb" -> channels; anything else reads as black.
Rgb parse_rgb(std::string_view c) {
    if (c.size() != 7 || c[0] != '#') return {};
    auto ch = [&](std::size_t i) { return hex_digit(c[i]) * 16 + hex_digit(c[i + 1]); };
    return {ch(1), ch(3), ch(5)};
}

// The clamp limits a channel to two hex digits, so the text is seven characters and fits the
// buffer with its terminator.
std::string rgb_text(int r, int g, int b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", std::clamp(r, 0, 255), std::clamp(g, 0, 255),
                  std::clamp(b, 0, 255));
    return buf;
}

std::string pal(std::string_view key) { return std::string(theme::C[key]); }

double dot(const Point3& a, const Point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A zero vector comes back unchanged, which avoids a division by zero.
Point3 normalised(const Point3& v) {
    double n = std::sqrt(dot(v, v));
    if (n <= 0.0) return v;
    return {v.x / n, v.y / n, v.z / n};
}

tk::Point lerp(const tk::Point& a, const tk::Point& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

double distance(const tk::Point& a, const tk::Point& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// An empty fill or outline leaves that part of the shape unpainted in Tk; draw_box() uses this to
// draw edges over a face already painted.
tk::Look look(std::string fill, std::string outline, double width = 1.0, std::string dash = {}) {
    tk::Look l;
    l.fill = std::move(fill);
    l.outline = std::move(outline);
    l.width = width;
    l.dash = std::move(dash);
    return l;
}

tk::DrawItem& dashed(tk::DrawItem& item, std::string_view dash) {
    item.set("-dash", std::string(dash));
    return item;
}

}  // namespace

// ------------------------------------------------------------------ helpers

const NamedView* find_view(std::string_view name) {
    for (const auto& v : VIEWS)
        if (v.name == name) return &v;
    return nullptr;
}

// The floor modulo keeps the result in 0 up to 360 for either drag direction: yaw 350 with 40
// pixels at 0.5 degrees each gives 390 - 20 = 370, stored as 10.
double yaw_after_drag(double yaw, double delta_x, double sensitivity) {
    return text::floor_mod(yaw + delta_x * sensitivity, 360.0);
}

// Scales the channels alike, rounds and then limits them to 0..255, so a factor above 1 brightens
// until a channel saturates. For example "#808080" with 1.2 gives 128 * 1.2 = 153.6, rounded to
// 154, hence "#9a9a9a".
std::string tint(std::string_view colour, double factor) {
    Rgb c = parse_rgb(colour);
    auto ch = [&](int v) {
        double t = text::round_half_even(static_cast<double>(v) * factor);
        return static_cast<int>(std::clamp(t, 0.0, 255.0));
    };
    return rgb_text(ch(c.r), ch(c.g), ch(c.b));
}

// Brightness factor for tint(), from a unit normal. The light vector has a length of almost 1, so
// the dot product is the cosine to the light. A face turned away keeps the ambient 0.38; one
// facing the light reaches about 0.38 + 0.61 + 0.16 = 1.15. The 16th power confines the highlight
// to normals close to the light: the top face has f = 0.824 and gets about 0.89.
double shade(const Point3& n) {
    const Point3 light{-0.3, -0.48, 0.824};
    double f = std::max(0.0, dot(n, light));
    return 0.38 + 0.61 * f + 0.16 * std::pow(f, 16.0);
}

Selection Selection::one(WorkRec* work) {
    Selection s;
    if (work != nullptr) s.works.push_back(work);
    return s;
}

// Setting sequence makes single() return null even when the group holds one work, so a group of
// one stays distinct from one().
Selection Selection::group(std::vector<WorkRec*> works_in) {
    Selection s;
    s.works = std::move(works_in);
    s.sequence = true;
    return s;
}

bool Selection::contains(const WorkRec* work) const {
    if (work == nullptr) return false;
    return std::find(works.begin(), works.end(), work) != works.end();
}

WorkRec* Selection::single() const {
    if (sequence || works.size() != 1) return nullptr;
    return works.front();
}

// ------------------------------------------------------------------ scene

View3D::View3D(PickFn on_pick_in, std::string title_in, SectionFn on_section_in, bool interactive_in)
    : on_pick(std::move(on_pick_in)),
      on_section(std::move(on_section_in)),
      title(std::move(title_in)),
      interactive(interactive_in) {
    // A title given here selects the compact layout: a badge with the title in place of the
    // header, hint and view name. The flag is separate from the text, which set_named_view() later
    // replaces.
    compact = !title.empty();
}

void View3D::set_scene(double length, double width, double height, Previews previews_in,
                       Selection selection, std::string header_text, bool refit,
                       std::shared_ptr<const ProfileSection> section_in,
                       std::optional<CutAngles> angles) {
    section = std::move(section_in);
    // Compare with the old size before L, W and H are overwritten below. A changed size or cut
    // angle forces a refit; otherwise the user's zoom and pan survive a scene update unless refit
    // is set.
    bool changed = std::fabs(length - L) > 1e-6 || std::fabs(width - W) > 1e-6 ||
                   std::fabs(height - H) > 1e-6;
    // Without angles the earlier cut angles stay in force. Indices 0 and 1 hold the tilt of ends 0
    // and 1, and indices 2 and 3 their plan angle, as end_normal() reads them.
    if (angles) {
        for (std::size_t i = 0; i < 4; ++i)
            if ((*angles)[i] != cut_angles[i]) changed = true;
        cut_angles = *angles;
    }
    // A minimum of 1 keeps the bar from collapsing to a plane or a point when a dimension is zero
    // or negative.
    L = std::max(1.0, length);
    W = std::max(1.0, width);
    H = std::max(1.0, height);
    previews = std::move(previews_in);
    selected = std::move(selection);
    header = std::move(header_text);
    if (refit || changed) fit_pending_ = true;
    // When redraw_when_settled() returns true no direct redraw is made here; fit_pending_ holds
    // the fit request until a redraw does take place.
    if (canvas_ == nullptr || !canvas_->redraw_when_settled()) redraw();
}

// ------------------------------------------------------------------ camera

bool View3D::set_named_view(std::string_view name) {
    const NamedView* v = find_view(name);
    if (v == nullptr) return false;
    if (compact) title = std::string(v->name);
    set_view(v->yaw, v->pitch);
    return true;
}

// Choosing a view by angles also refits, unlike a drag in motion(), which keeps the scale and pan.
void View3D::set_view(double yaw_deg, double pitch_deg) {
    yaw = text::floor_mod(yaw_deg, 360.0);
    pitch = std::clamp(pitch_deg, -90.0, 90.0);
    fit_pending_ = true;
    redraw();
}

void View3D::fit() {
    fit_pending_ = true;
    redraw();
}

// Caches the canvas size, or zero without a canvas. redraw(), focus_preview() and zoom_at() call
// it before they compute positions, so that a resized canvas is not measured with old values.
void View3D::sync_size() {
    cw_ = canvas_ != nullptr ? canvas_->width() : 0.0;
    ch_ = canvas_ != nullptr ? canvas_->height() : 0.0;
}

// Bounds of the eight bar corners in rotated but unscaled units, with the first corner seeding
// them. The corners come from the cut planes, so a mitred end that reaches further out is
// included.
View3D::BoxExtent View3D::box_extent() const {
    BoxExtent e;
    bool first = true;
    for (const auto& p : box_points()) {
        RawPoint r = raw(p);
        if (first) {
            e.x0 = e.x1 = r.sx;
            e.u0 = e.u1 = r.up;
            first = false;
        }
        e.x0 = std::min(e.x0, r.sx);
        e.x1 = std::max(e.x1, r.sx);
        e.u0 = std::min(e.u0, r.up);
        e.u1 = std::max(e.u1, r.up);
    }
    return e;
}

// Scale at which the bar fills at most 86% of the width and 80% of the height. A bar seen 1000
// wide and 100 high on an 800 by 600 canvas gives min(688 / 1000, 480 / 100) = 0.688. min_range
// prevents a division by zero, and tiny canvases count as 50 pixels.
double View3D::fit_scale(double min_range) const {
    double w = std::max(canvas_w(), 50.0);
    double h = std::max(canvas_h(), 50.0);
    const BoxExtent e = box_extent();
    return std::min(w * 0.86 / std::max(e.x1 - e.x0, min_range), h * 0.8 / std::max(e.u1 - e.u0, min_range));
}

void View3D::do_fit() {
    const BoxExtent e = box_extent();
    scale = fit_scale(1e-6);
    // project() adds pan to the canvas centre, so minus the scaled middle of the box brings that
    // middle to the centre. The second sign differs because project() subtracts the upward
    // coordinate.
    pan = {-(e.x0 + e.x1) / 2.0 * scale, (e.u0 + e.u1) / 2.0 * scale};
    fit_pending_ = false;
}

// Zooms to the points of one preview at the current angles. A null preview, or one without points,
// falls back to fitting the whole bar.
void View3D::focus_preview(const WorkPreview* preview) {
    sync_size();
    std::vector<Point3> pts;
    if (preview != nullptr) {
        for (const auto& o : preview->outlines) pts.insert(pts.end(), o.begin(), o.end());
        for (const auto& p : preview->paths) pts.insert(pts.end(), p.begin(), p.end());
        pts.insert(pts.end(), preview->centers.begin(), preview->centers.end());
    }
    if (pts.empty()) {
        fit();
        return;
    }
    RawPoint r0 = raw(pts.front());
    double x0 = r0.sx, x1 = r0.sx, u0 = r0.up, u1 = r0.up;
    for (const auto& p : pts) {
        RawPoint r = raw(p);
        x0 = std::min(x0, r.sx);
        x1 = std::max(x1, r.sx);
        u0 = std::min(u0, r.up);
        u1 = std::max(u1, r.up);
    }
    // The lower limit of 1 covers a preview that is a single point or lies edge-on, where the
    // range would be zero.
    double dx = std::max(x1 - x0, 1.0);
    double dy = std::max(u1 - u0, 1.0);
    double w = std::max(canvas_w(), 50.0);
    double h = std::max(canvas_h(), 50.0);
    double base = fit_scale(1.0);
    // The cap at nine times the whole-bar scale stops a tiny feature from filling the view. With a
    // base of 0.688, a single point on an 800 pixel wide canvas would ask for 544 but gets about
    // 6.19.
    scale = std::min({w * 0.68 / dx, h * 0.62 / dy, base * 9.0});
    pan = {-(x0 + x1) / 2.0 * scale, (u0 + u1) / 2.0 * scale};
    // Cancels an outstanding fit request, as the redraw that follows would otherwise replace this
    // scale and pan with those of the whole bar.
    fit_pending_ = false;
    redraw();
}

// ------------------------------------------------------------------ projection

RawPoint View3D::raw(const Point3& p) const {
    double xp = p.x - L / 2.0;
    double yp = p.y - W / 2.0;
    double zp = p.z - H / 2.0;
    double cy = std::cos(radians(yaw)), sy = std::sin(radians(yaw));
    double cp = std::cos(radians(pitch)), sp = std::sin(radians(pitch));
    double x1 = xp * cy - yp * sy;
    double y1 = xp * sy + yp * cy;
    return {x1, zp * cp + y1 * sp, y1 * cp - zp * sp};
}

ScreenPoint View3D::project(const Point3& p) const {
    RawPoint r = raw(p);
    return {canvas_w() / 2.0 + pan.x + r.sx * scale, canvas_h() / 2.0 + pan.y - r.up * scale, r.depth};
}

tk::Point View3D::screen(const Point3& p) const {
    ScreenPoint s = project(p);
    return {s.x, s.y};
}

// The projection is parallel, so the direction of a normal decides visibility wherever the face
// lies: a step along it from the centre must reduce the depth. A face seen exactly edge-on counts
// as hidden.
bool View3D::visible(const Point3& n) const {
    Point3 c{L / 2.0, W / 2.0, H / 2.0};
    double d0 = raw(c).depth;
    double d1 = raw({c.x + n.x, c.y + n.y, c.z + n.z}).depth;
    return d1 - d0 < 0.0;
}

// Outward normal of a cut end: -x for end 0, +x for end 1, leaned by the slopes of its plan and
// tilt angles. It is brought to unit length because shade() reads the dot product as a cosine.
Point3 View3D::end_normal(int end) const {
    double x_dir = end == 0 ? -1.0 : 1.0;
    double plan = cut_slope(end == 0 ? cut_angles[2] : cut_angles[3]);
    double tilt = cut_slope(end == 0 ? cut_angles[0] : cut_angles[1]);
    return normalised({x_dir, -plan, tilt});
}

// Finds x on the end's cut plane for the given y and z. Building both ends through this function
// keeps the box, the section outlines and the fit in agreement on mitred bars.
Point3 View3D::on_end(int end, double y, double z) const {
    return {end_plane_x(end, y, z, L, W, H, cut_angles), y, z};
}

std::array<Point3, 8> View3D::box_points() const {
    std::array<Point3, 8> pts{};
    std::size_t k = 0;
    for (int e = 0; e < 2; ++e)
        for (double y : {0.0, W})
            for (double z : {0.0, H}) pts[k++] = on_end(e, y, z);
    return pts;
}

// Compares yaw around the circle: 359.8 against 0 gives 539.8 mod 360 - 180 = -0.2, within the
// half degree allowed. An empty result means no named view matches, and lay_out_texts() then omits
// the name.
std::string_view View3D::current_view_name() const {
    for (const auto& v : VIEWS) {
        double dyaw = std::fabs(text::floor_mod(yaw - v.yaw + 180.0, 360.0) - 180.0);
        if (dyaw < 0.5 && std::fabs(pitch - v.pitch) < 0.5) return v.name;
    }
    return {};
}

// ------------------------------------------------------------------ redraw

void View3D::redraw() {
    // Returning before any state changes leaves fit_pending_ set, so a fit asked for before the
    // window appears is done by the first redraw that can draw.
    if (canvas_ == nullptr || !canvas_->mapped()) return;
    drawing_.clear();
    // Pick points are compared with pointer positions in release(), so those of the previous frame
    // must go together with its drawing.
    picks_.clear();
    sync_size();
    const double w = cw_;
    const double h = ch_;
    if (w < 10.0 || h < 10.0) {
        canvas_->show(drawing_);
        return;
    }
    // The fit has to precede the drawing calls, since they all project with the scale and pan it
    // sets.
    if (fit_pending_) do_fit();
    // Fills taken_ before draw_axes() looks for free places for its letters. The texts themselves
    // are painted last, so the bar cannot cover them.
    lay_out_texts(w, h);
    draw_background(w, h);
    draw_grid();
    draw_bar();
    draw_overlays();
    draw_axes();
    draw_texts();
    canvas_->show(drawing_);
}

void View3D::draw_background(double w, double h) {
    Rgb top = parse_rgb(theme::C["view_bg_top"]);
    Rgb bot = parse_rgb(theme::C["view_bg_bot"]);
    for (int i = 0; i < 24; ++i) {
        auto mix = [&](int a, int b) {
            // Dividing by 23 makes the last of the 24 bands reach the bottom colour exactly. The
            // extra pixel of height below overlaps the next band, which hides seams from rounding.
            return static_cast<int>(a + static_cast<double>((b - a) * i) / 23.0);
        };
        std::string c = rgb_text(mix(top.r, bot.r), mix(top.g, bot.g), mix(top.b, bot.b));
        drawing_.rectangle({0.0, h * i / 24.0}, {w, h * (i + 1) / 24.0 + 1.0}, look(c, ""));
    }
}

void View3D::draw_grid() {
    const std::string colour = pal("grid");
    // Slightly below the bar's underside at z = 0, so the grid does not share a plane with it.
    const double z = -0.5;
    const double step = L <= 2000.0 ? 50.0 : 100.0;
    const double ext = std::max(W * 1.2, 80.0);
    const double y0 = -0.6 * ext;
    const double y1 = W + 0.6 * ext;
    // Lines run from one step before the bar to one step past it: a length of 1000 gives x = -50
    // to 1050, which is 23 lines. The small tolerance keeps the last line despite rounding.
    for (int k = 0;; ++k) {
        double x = -step + step * k;
        if (x > L + step + 1e-6) break;
        drawing_.line({screen({x, y0, z}), screen({x, y1, z})}, colour);
    }
    // The count is limited to 60 lines, whatever the width of the bar.
    for (int k = 0; k < 60; ++k) {
        double y = y0 + step / 2.0 * k;
        if (y > y1 + 1e-6) break;
        drawing_.line({screen({-step, y, z}), screen({L + step, y, z})}, colour);
    }
}

// Expects the corners in order, with q[0]-q[1] and q[3]-q[2] as the edges along the bar; the bands
// run parallel to these. The plain polygon goes first, so gaps between bands show the face colour.
void View3D::satin_face(const std::array<tk::Point, 4>& q, const std::string& colour) {
    std::vector<tk::Point> pts(q.begin(), q.end());
    drawing_.polygon(pts, look(colour, colour)).set("-tags", "aluminium_surface");
    double breadth = std::max(distance(q[0], q[3]), distance(q[1], q[2]));
    // Below 8 pixels the face stays flat. Otherwise there is about one band per 3 pixels, held to
    // 4..16: 30 pixels give 10 bands and 48 or more give 16.
    if (breadth < 8.0) return;
    int count = std::min(16, std::max(4, static_cast<int>(breadth / 3.0)));
    for (int i = 0; i < count; ++i) {
        double t0 = static_cast<double>(i) / count;
        double t1 = static_cast<double>(i + 1) / count;
        double t = (t0 + t1) / 2.0;
        // A bell curve around 26% of the breadth forms the bright streak. At its peak the factor
        // is 0.9 + 0.21 + 0.0156, about 1.13; far from it the face is near 0.9 plus a slight rise
        // towards the q[3]-q[2] edge.
        double g = (t - 0.26) / 0.23;
        std::string c = tint(colour, 0.9 + 0.21 * std::exp(-(g * g)) + 0.06 * t);
        std::vector<tk::Point> band{lerp(q[0], q[3], t0), lerp(q[1], q[2], t0), lerp(q[1], q[2], t1),
                                    lerp(q[0], q[3], t1)};
        drawing_.polygon(band, look(c, c)).set("-tags", "aluminium_reflection");
    }
}

void View3D::draw_bar() {
    // One loop of at least three points is enough for the extruded drawing. A section holding just
    // open pieces is drawn as the plain box.
    bool solid = false;
    if (section)
        for (const auto& loop : section->loops)
            if (loop.size() >= 3) solid = true;
    if (solid)
        draw_extruded();
    else
        draw_box();
    tk::Point o = screen(rear_origin(W));
    // Painted after the bar, so the zero point stays visible even when it lies behind it.
    drawing_.oval({o.x - 5.0, o.y - 5.0}, {o.x + 5.0, o.y + 5.0}, look(col::ZERO_POINT, col::MARK_OUTLINE));
}

void View3D::draw_box() {
    struct Face {
        std::array<Point3, 4> pts;
        Point3 normal;
        bool end;
        double depth = 0.0;
    };
    auto S = [&](double y, double z) { return on_end(0, y, z); };
    auto E = [&](double y, double z) { return on_end(1, y, z); };
    std::vector<Face> faces{
        {{S(0, 0), E(0, 0), E(W, 0), S(W, 0)}, {0, 0, -1}, false},
        {{S(0, H), E(0, H), E(W, H), S(W, H)}, {0, 0, 1}, false},
        {{S(0, 0), E(0, 0), E(0, H), S(0, H)}, {0, -1, 0}, false},
        {{S(W, 0), E(W, 0), E(W, H), S(W, H)}, {0, 1, 0}, false},
        {{S(0, 0), S(W, 0), S(W, H), S(0, H)}, end_normal(0), true},
        {{E(0, 0), E(W, 0), E(W, H), E(0, H)}, end_normal(1), true},
    };
    for (auto& f : faces) {
        double d = 0;
        for (const auto& p : f.pts) d += project(p).depth;
        f.depth = d / 4.0;
    }
    // Farthest mean depth first, so nearer faces paint over farther ones. The stable sort keeps
    // the list order for equal depths, which prevents flicker between redraws.
    std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.depth > b.depth; });
    const std::string edge = pal("bar_edge");
    for (const auto& f : faces) {
        std::array<tk::Point, 4> q{screen(f.pts[0]), screen(f.pts[1]), screen(f.pts[2]), screen(f.pts[3])};
        std::vector<tk::Point> poly(q.begin(), q.end());
        std::string colour = tint(theme::C["bar_face"], shade(f.normal));
        if (!visible(f.normal)) {
            // Faces turned away get a dashed outline without fill. End faces are lightened by 1.2
            // to stand out from the satin sides.
            drawing_.polygon(poly, look("", col::HIDDEN_EDGE, 1.0, "3 3"));
        } else if (f.end) {
            drawing_.polygon(poly, look(tint(colour, 1.2), edge, 1.2));
        } else {
            satin_face(q, colour);
            drawing_.polygon(poly, look("", edge, 1.0));
        }
    }
}

void View3D::draw_extruded() {
    const ProfileSection& sec = *section;
    const std::string edge = pal("bar_edge");
    double dl = project(on_end(0, W / 2.0, H / 2.0)).depth;
    double dr = project(on_end(1, W / 2.0, H / 2.0)).depth;
    // The end whose middle has the smaller depth receives the cap; on a tie, as when looking
    // square at the side, end 0 does.
    const int near_end = dr < dl ? 1 : 0;
    const int far_end = 1 - near_end;

    auto on_plane = [&](int end, const PointList& pts) {
        std::vector<tk::Point> out;
        out.reserve(pts.size());
        for (const auto& p : pts) out.push_back(screen(on_end(end, p.x, p.y)));
        return out;
    };

    // Hidden outline on the far end.
    for (const auto& loop : sec.loops)
        if (loop.size() >= 2) dashed(drawing_.line(on_plane(far_end, loop), col::HIDDEN_EDGE), "3 3");
    for (const auto& piece : sec.opens)
        if (piece.size() >= 2) dashed(drawing_.line(on_plane(far_end, piece), col::HIDDEN_EDGE), "3 3");

    // Wall strips.
    struct Strip {
        std::array<tk::Point, 4> quad;
        Point3 normal;
        double depth;
        bool corner_a;
        bool corner_b;
    };
    std::vector<Strip> strips;
    const std::vector<int> depths = sec.loop_depths();
    for (std::size_t li = 0; li < sec.loops.size(); ++li) {
        const PointList& loop = sec.loops[li];
        if (loop.size() < 2) continue;
        double orientation = area(loop) > 0.0 ? 1.0 : -1.0;
        // Turns the edge normal out of the material whichever way the loop was drawn. For a loop
        // of positive area at an even depth, the edge (0,0) to (10,0) gives (0, 0, -1), pointing
        // down. At an odd depth the loop bounds a void, so the sign flips and the normal points
        // into it.
        double sign = depths[li] % 2 == 0 ? orientation : -orientation;
        // Marks the points that simplify() keeps. Only these get a line along the bar, so the
        // short segments of a curve blend into a smooth surface.
        std::vector<bool> corner(loop.size(), false);
        for (std::size_t idx : simplify(loop))
            if (idx < corner.size()) corner[idx] = true;
        // The last point of a loop repeats the first. In a five-point square the last segment, i =
        // 3, ends at (3 + 1) % 4 = 0 and so uses the first point's corner mark. The size check
        // above keeps this divisor at least 1.
        const std::size_t distinct = loop.size() - 1;
        for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
            const Point2& a = loop[i];
            const Point2& b = loop[i + 1];
            double dy = b.x - a.x, dz = b.y - a.y;
            double len = std::hypot(dy, dz);
            // Repeated points have no direction, and dividing by their length would spoil the
            // normal.
            if (len <= 1e-9) continue;
            Point3 n{0.0, sign * dz / len, -sign * dy / len};
            if (!visible(n)) continue;
            Point3 p0 = on_end(0, a.x, a.y), p1 = on_end(1, a.x, a.y);
            Point3 p2 = on_end(1, b.x, b.y), p3 = on_end(0, b.x, b.y);
            ScreenPoint s0 = project(p0), s1 = project(p1), s2 = project(p2), s3 = project(p3);
            strips.push_back({{tk::Point{s0.x, s0.y}, tk::Point{s1.x, s1.y}, tk::Point{s2.x, s2.y},
                               tk::Point{s3.x, s3.y}},
                              n, (s0.depth + s1.depth + s2.depth + s3.depth) / 4.0, corner[i],
                              corner[(i + 1) % distinct]});
        }
    }
    // Strips facing the viewer can still hide one another in a profile with grooves or flanges, so
    // they are painted from far to near.
    std::stable_sort(strips.begin(), strips.end(), [](const Strip& a, const Strip& b) { return a.depth > b.depth; });
    for (const auto& s : strips) {
        satin_face(s.quad, tint(theme::C["bar_face"], shade(s.normal)));
        if (s.corner_a) drawing_.line({s.quad[0], s.quad[1]}, edge);
        if (s.corner_b) drawing_.line({s.quad[3], s.quad[2]}, edge);
    }

    // End cap on the near end: outlines, then voids, then islands.
    std::vector<std::size_t> order(sec.loops.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Nesting order matters because the loops are painted as filled polygons: a void must cover
    // the outline around it, and an island must cover the void. Painted in another order, an
    // outline could fill its own holes.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return depths[a] < depths[b]; });
    const std::string cap = tint(tint(theme::C["bar_face"], shade(end_normal(near_end))), 1.2);
    for (std::size_t li : order) {
        const PointList& loop = sec.loops[li];
        if (loop.size() < 3) continue;
        if (depths[li] % 2 != 0)
            drawing_.polygon(on_plane(near_end, loop), look(col::CAP_VOID, edge, 1.2));
        else
            drawing_.polygon(on_plane(near_end, loop), look(cap, col::CAP_OUTLINE, 1.2));
    }
    for (const auto& piece : sec.opens)
        if (piece.size() >= 2) drawing_.line(on_plane(near_end, piece), edge);

    // A plan mitre also shows the outer outlines on the far end.
    if (std::fabs(cut_angles[2] - 90.0) > 1e-6 || std::fabs(cut_angles[3] - 90.0) > 1e-6) {
        for (std::size_t li = 0; li < sec.loops.size(); ++li)
            if (depths[li] == 0 && sec.loops[li].size() >= 2)
                dashed(drawing_.line(on_plane(far_end, sec.loops[li]), col::FAR_OUTLINE), "4 3");
    }
}

void View3D::draw_axes() {
    Point3 o = rear_origin(W);
    // Dividing by the scale keeps the arrows at 40 pixels at any zoom, shortened just by the
    // viewing angle. At scale 0.688 that is about 58 bar units.
    double len = 40.0 / scale;
    struct Axis {
        Point3 tip;
        const char* colour;
        const char* label;
    };
    const Axis axes[] = {
        {{o.x + len, o.y, o.z}, col::AXIS_X, "X"},
        {{o.x, o.y - len, o.z}, col::AXIS_Y, "Y"},
        {{o.x, o.y, o.z + len}, col::AXIS_Z, "Z"},
    };
    tk::Point so = screen(o);
    for (const auto& a : axes) {
        tk::Point st = screen(a.tip);
        drawing_.line({so, st}, a.colour, 3.0).set("-arrow", "last");
        // The letter stands beside its arrow's tip, inside the view and clear
        // of the texts, so that it reads whole when the tip lies at or past
        // an edge or beside another letter.
        const std::string font = theme::UI_SMALL.spec();
        drawing_.text(keep_clear({st.x + 6.0, st.y - 6.0}, a.label, font, "center"), a.label, font, a.colour);
    }
}

tk::Box View3D::text_box(tk::Point at, const std::string& text, const std::string& font,
                         std::string_view anchor) const {
    return tk::anchored_box(at, canvas_->text_width(text, font), canvas_->line_height(font), anchor);
}

// Decides the text positions for one frame and records their boxes in taken_, which keep_clear()
// then extends. Both lists start empty, so nothing is carried over from the previous frame.
void View3D::lay_out_texts(double w, double h) {
    texts_.clear();
    taken_.clear();
    badge_right_ = 0.0;
    const std::string font = theme::UI_FONT.spec();
    auto take = [&](Text t) {
        taken_.push_back(text_box(t.at, t.text, t.font, t.anchor));
        texts_.push_back(std::move(t));
    };
    if (compact) {
        double right = 8.0 + canvas_->text_width(title, font);
        // The badge is at least 90 pixels wide: a title of 60 pixels gives 78 and is widened to
        // 90, one of 100 gives 118.
        badge_right_ = std::max(90.0, right + 10.0);
        taken_.push_back({0.0, 0.0, badge_right_, 22.0});
        texts_.push_back({{8.0, 11.0}, title, font, col::TEXT, "w"});
        return;
    }
    std::string_view name = current_view_name();
    if (!header.empty()) {
        // Centred, unless that would run it into the view's name at the
        // left (long translations, a narrow view): then it starts after the
        // name, or, with no room there, under it, broken where its parts
        // meet into as many lines as the view's width needs.
        const double half = canvas_->text_width(header, font) / 2.0;
        const double after_name = name.empty() ? 0.0 : 10.0 + canvas_->text_width(std::string(name), font) + 16.0;
        // In a view 600 wide with a name of 80, the header must start at 106 or later. A header of
        // 300 stays centred at 300. One of 500 would be centred at 356 and end at 606, past the
        // limit of 590, so it moves to the line under the name.
        const double x = std::max(w / 2.0, after_name + half);
        if (x + half <= w - 10.0) {
            take({{x, 14.0}, header, font, col::TEXT, "center"});
        } else if (canvas_->text_width(header, font) <= w - 20.0) {
            take({{10.0, 34.0}, header, font, col::TEXT, "w"});
        } else {
            // Lines of the text already translated: shown as they are.
            const double line = canvas_->line_height(font);
            const auto lines = tk::lines_within(i18n::tr(header), std::string(HEADER_GAP), w - 20.0,
                                                [&](const std::string& t) { return canvas_->text_width(t, font); });
            for (std::size_t i = 0; i < lines.size(); ++i)
                take({{10.0, 34.0 + line * static_cast<double>(i)}, i18n::data(lines[i]), font, col::TEXT, "w"});
        }
    }
    take({{w - 10.0, h - 10.0}, std::string(HINT), theme::UI_SMALL.spec(), col::HINT, "se"});
    if (!name.empty()) take({{10.0, 12.0}, std::string(name), font, col::VIEW_NAME, "w"});
}

// Reserves a free place for the text and returns the anchor shifted by as much as its box moved.
// The box is added to taken_, so the order of calls matters: a later axis letter gives way to an
// earlier one.
tk::Point View3D::keep_clear(tk::Point at, const std::string& text, const std::string& font,
                             std::string_view anchor) {
    // A pixel of room all round: Tk puts a text at whole pixels.
    tk::Box wanted = text_box(at, text, font, anchor);
    wanted = {wanted.x0 - 1.0, wanted.y0 - 1.0, wanted.x1 + 1.0, wanted.y1 + 1.0};
    const tk::Box placed = tk::place_clear(wanted, taken_, {2.0, 2.0, canvas_w() - 2.0, canvas_h() - 2.0});
    taken_.push_back(placed);
    return {at.x + placed.x0 - wanted.x0, at.y + placed.y0 - wanted.y0};
}

void View3D::draw_texts() {
    if (compact) drawing_.rectangle({0.0, 0.0}, {badge_right_, 22.0}, look(col::TITLE_BADGE, ""));
    for (const Text& t : texts_) drawing_.text(t.at, t.text, t.font, t.colour, t.anchor);
}

// ------------------------------------------------------------------ mouse

void View3D::press(int /*button*/, double x, double y) {
    if (!interactive) return;
    // Keeps two positions: the press point, which release() uses to tell a click from a drag, and
    // the last point, which motion() advances to obtain steps.
    drag_ = Drag{x, y, x, y};
}

void View3D::motion(int button, double x, double y) {
    if (!interactive || !drag_) return;
    double dx = x - drag_->last_x;
    double dy = y - drag_->last_y;
    drag_->last_x = x;
    drag_->last_y = y;
    // Button 1 turns the view and other buttons shift it. Moving down 50 pixels raises the pitch
    // by 20 degrees, up to 90, looking straight down. Even a movement too short to count as a drag
    // turns the view a little.
    if (button == 1) {
        yaw = yaw_after_drag(yaw, dx);
        pitch = std::clamp(pitch + dy * 0.4, -90.0, 90.0);
    } else {
        pan.x += dx;
        pan.y += dy;
    }
    redraw();
}

void View3D::release(int button, double x, double y, double x_root, double y_root) {
    if (!interactive) return;
    std::optional<Drag> d = drag_;
    // The drag ends before a callback or menu runs, so a motion event arriving meanwhile does not
    // continue it.
    drag_.reset();
    if (!d) return;
    if (button == 1) {
        if (std::fabs(x - d->press_x) >= 4.0 || std::fabs(y - d->press_y) >= 4.0) return;
        const PickPoint* best = nullptr;
        // Squared distance of an 18 pixel radius, which saves the square root. The comparison is
        // strict, so a point exactly 18 away is not picked, and of two equally near points the
        // first in picks_ wins.
        double best_d = 324.0;
        for (const auto& p : picks_) {
            double dd = (p.x - x) * (p.x - x) + (p.y - y) * (p.y - y);
            if (dd < best_d) {
                best_d = dd;
                best = &p;
            }
        }
        // This is the last use of best: it points into picks_, which a redraw started by the
        // callback would empty.
        if (best != nullptr && on_pick) on_pick(best->work);
    } else if (button == 3) {
        if (std::fabs(x - d->press_x) > 4.0 || std::fabs(y - d->press_y) > 4.0) return;
        if (canvas_ != nullptr) canvas_->popup(context_menu(x_root, y_root), x_root, y_root);
    }
}

void View3D::wheel(double delta, double x, double y) {
    if (!interactive) return;
    zoom_at(delta > 0 ? ZOOM_STEP : 1.0 / ZOOM_STEP, x, y);
}

// Keeps the bar point under the pointer in place. If it lies 100 pixels right of the bar's centre
// and f is 1.15, scaling would move it to 115, so pan.x drops by 15. The offsets must be taken
// before pan and scale change.
void View3D::zoom_at(double f, double x, double y) {
    sync_size();
    double cx = x - (canvas_w() / 2.0 + pan.x);
    double cy = y - (canvas_h() / 2.0 + pan.y);
    pan.x -= cx * (f - 1.0);
    pan.y -= cy * (f - 1.0);
    scale *= f;
    redraw();
}

void View3D::double_click() {
    if (!interactive) return;
    fit();
}

// The entries hold this view by pointer, so the view must outlive the menu. The section entry
// appears when on_section is set and passes on the position where the menu was opened.
std::vector<MenuEntry> View3D::context_menu(double x_root, double y_root) {
    using K = MenuEntry::Kind;
    std::vector<MenuEntry> m;
    if (on_section) {
        m.push_back({K::Command, "Profil kesitini göster…", false, [this, x_root, y_root] {
                         if (on_section) on_section(x_root, y_root);
                     }});
        m.push_back({K::Separator, {}, false, {}});
    }
    for (std::string_view name : VIEW_ORDER) {
        std::string label(name);
        if (name != "İzometrik") label += " görünüm";
        // The command captures the bare view name, not the label with its suffix, because
        // set_named_view() looks up the exact name.
        m.push_back({K::Command, label, false, [this, n = std::string(name)] { set_named_view(n); }});
    }
    m.push_back({K::Separator, {}, false, {}});
    m.push_back({K::Command, "Sığdır", false, [this] { fit(); }});
    // The check mark shows show_paths as it was when the menu was built; each opening builds a new
    // menu, so it stays current.
    m.push_back({K::Check, "Takım yolunu göster", show_paths, [this] {
                     show_paths = !show_paths;
                     redraw();
                 }});
    return m;
}

}  // namespace kelvio::app
