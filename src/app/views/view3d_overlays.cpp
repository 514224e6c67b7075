// The operations and the simulation drawn over the bar of the 3D view.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/theme.hpp"
#include "app/views/view3d.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/doc.hpp"

namespace kelvio::app {

namespace {

namespace col = theme::view3d;

tk::Look look(std::string fill, std::string outline, double width = 1.0) {
    tk::Look l;
    l.fill = std::move(fill);
    l.outline = std::move(outline);
    l.width = width;
    return l;
}

tk::Point lift(const ScreenPoint& s) { return {s.x, s.y}; }

// A face of a solid as the view paints it: four projected corners, its
// colour, and the mean depth of its corners.
struct Face {
    std::vector<tk::Point> pts;
    double depth = 0.0;
    std::string colour;
};

// The corners must go round the face in order, since they become the polygon's points as given.
// They are passed as pointers into the caller's projected points, which need to live only for this
// call.
Face face_of(const std::array<const ScreenPoint*, 4>& corners, std::string colour) {
    Face f;
    f.colour = std::move(colour);
    for (const ScreenPoint* s : corners) {
        f.pts.push_back(lift(*s));
        f.depth += s->depth;
    }
    f.depth /= 4.0;
    return f;
}

// Farthest first, so that nearer faces cover them; faces of one depth keep
// the order they were made in.
void paint_far_first(tk::DrawList& drawing, std::vector<Face>& faces) {
    std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.depth > b.depth; });
    for (const Face& f : faces) drawing.polygon(f.pts, look(f.colour, f.colour));
}

// Clamping keeps each channel at two digits, so the text always fits the 8 bytes: "#", six digits
// and the terminator. 300 becomes "ff" where it would otherwise print as "12c".
std::string hex3(int r, int g, int b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", std::clamp(r, 0, 255), std::clamp(g, 0, 255),
                  std::clamp(b, 0, 255));
    return buf;
}

Point3 add(const Point3& a, const Point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point3 mul(const Point3& a, double k) { return {a.x * k, a.y * k, a.z * k}; }
Point3 cross(const Point3& a, const Point3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// An unknown code is returned as it stands, so a caption still names the work somehow.
std::string type_name(const std::string& code) {
    for (const auto& t : WORK_TYPES)
        if (code == t.code) return t.name;
    return code;
}

}  // namespace

// Empty without a record. Types C and D show WW1 alone as a diameter, the others WW1×WW2. The
// preview's own depth goes before the record's WDepth, which serves only when max_depth is 0. A
// type C work with WW1 8 and max_depth 12 gives its type name, then "Ø8 · derinlik 12".
std::string preview_label(const WorkPreview& preview) {
    WorkRec* rec = preview.rec;
    if (rec == nullptr) return {};
    const std::string type = rec->wtype();
    const double w1 = rec->num("WW1");
    std::string size = (type == "C" || type == "D") ? "Ø" + text::format_g(w1)
                                                    : text::format_g(w1) + "×" + text::format_g(rec->num("WW2"));
    const double depth = preview.max_depth != 0.0 ? preview.max_depth : rec->num("WDepth");
    return type_name(type) + " " + size + " · derinlik " + text::format_g(depth);
}

// sim_open latches: one pose with `open` sets it, later poses without it leave it set, and only a
// call with no pose clears it. The selected operation therefore stays drawn as cut while the tool
// retracts or travels on.
void View3D::set_simulation(std::optional<SimPose> pose, std::vector<Point3> trail) {
    if (pose && pose->open) sim_open = true;
    if (!pose) sim_open = false;
    sim_pose = std::move(pose);
    sim_trail = std::move(trail);
    redraw();
}

// Later items cover earlier ones, so the order puts the tool over the operations and the
// operations over the selected plane.
void View3D::draw_overlays() {
    draw_selected_plane();
    draw_operations();
    draw_simulation();
}

// Drawn only for a work selected on its own; a macro group has no single plane to show. The first
// preview of that work with an outline is used and the search ends there.
void View3D::draw_selected_plane() {
    WorkRec* one = selected.single();
    if (one == nullptr) return;
    for (const auto& [id, p] : previews) {
        if (p.rec != one || p.plane_outline.empty()) continue;
        std::vector<tk::Point> pts;
        for (const auto& q : p.plane_outline) pts.push_back(screen(q));
        // A canvas line does not close itself: four corners need the first one again as a fifth
        // point.
        pts.push_back(pts.front());
        drawing_.line(pts, col::PLANE_OUTLINE, 2.0).set("-dash", "7 4");
        if (p.plane_origin) {
            tk::Point o = screen(*p.plane_origin);
            drawing_.oval({o.x - 4.0, o.y - 4.0}, {o.x + 4.0, o.y + 4.0}, look(col::PLANE_ORIGIN, col::PLANE_ORIGIN_OUTLINE));
        }
        return;
    }
}

void View3D::draw_operations() {
    // Above 40 previews only the selected works show their tool paths, which keeps the drawing
    // light and readable.
    const bool few = previews.size() <= 40;
    for (const auto& [id, p] : previews) {
        const bool is_sel = selected.contains(p.rec);
        const bool off = p.rec != nullptr && p.rec->disabled();
        // The disabled colour wins over the selection colour; a selected disabled work is still
        // told apart by its thicker outline.
        const std::string colour = off ? col::WORK_DISABLED : std::string(theme::C[is_sel ? "work_sel" : "work"]);

        bool vis = true;
        // Each numbered side is tested by its outward normal in the bar's axes: 1 is +z, 6 is -z,
        // 2 is -y and 3 is +y. A side facing away only turns the outlines thin and dashed; nothing
        // is left out.
        switch (p.side) {
        case 1: vis = visible({0, 0, 1}); break;
        case 6: vis = visible({0, 0, -1}); break;
        case 2: vis = visible({0, -1, 0}); break;
        case 3: vis = visible({0, 1, 0}); break;
        default: break;  // free-angle works always show
        }

        // The fill goes down before the bands and outlines, so that their lines stay visible on
        // it. A polygon needs at least three points.
        if (sim_open && is_sel) {
            for (const auto& o : p.outlines) {
                if (o.size() < 3) continue;
                std::vector<tk::Point> pts;
                for (const auto& q : o) pts.push_back(screen(q));
                drawing_.polygon(pts, look(col::SIMULATED_FILL, col::SIMULATED_OUTLINE, 1.5));
            }
        }

        draw_bands(p, is_sel);

        for (const auto& o : p.outlines) {
            if (o.size() < 2) continue;
            std::vector<tk::Point> pts;
            for (const auto& q : o) pts.push_back(screen(q));
            if (vis)
                drawing_.line(pts, colour, is_sel ? 3.0 : 2.0);
            else
                drawing_.line(pts, colour, 1.0).set("-dash", "2 3");
        }

        if (show_paths && (is_sel || few)) {
            const std::string path_colour(theme::C["path"]);
            for (const auto& path : p.paths) {
                if (path.size() < 2) continue;
                std::vector<tk::Point> pts;
                for (const auto& q : path) pts.push_back(screen(q));
                auto& item = drawing_.line(pts, path_colour, 1.0);
                if (!is_sel) item.set("-dash", "4 2");
            }
        }

        for (const auto& c : p.centers) {
            tk::Point s = screen(c);
            // Recorded before the selection test, so that unselected works have pick points too.
            picks_.push_back({s.x, s.y, p.rec});
            if (!is_sel) continue;
            drawing_.line({s, {s.x, s.y - 34.0}}, colour, 2.0);
            drawing_.oval({s.x - 4.0, s.y - 4.0}, {s.x + 4.0, s.y + 4.0}, look(colour, col::MARK_OUTLINE));
        }
        // Every centre of a selected work gets a stem and dot, but the caption appears once, at
        // the first. Canvas y grows downwards: for a centre at (100, 200) the stem ends at (100,
        // 166) and the caption asks for its lower left corner at (106, 160).
        if (is_sel && !p.centers.empty()) {
            tk::Point s = screen(p.centers.front());
            // At the work, kept clear of the view's texts.
            const std::string label = preview_label(p);
            const std::string font = theme::UI_FONT.spec();
            drawing_.text(keep_clear({s.x + 6.0, s.y - 40.0}, label, font, "sw"), label, font, col::PREVIEW_LABEL, "sw");
        }
    }
}

// Works in two passes: the first projects the bands, collects material walls and draws the guides
// of the other bands; then the walls are painted, and the second pass lays the band outlines over
// them.
void View3D::draw_bands(const WorkPreview& p, bool is_sel) {
    const bool off = p.rec != nullptr && p.rec->disabled();
    const bool dark = sim_open && is_sel;
    std::string fill = dark ? col::BAND_SIMULATED : is_sel ? col::BAND_SELECTED : col::BAND;
    if (off) fill = col::WORK_DISABLED;

    std::vector<Face> faces;
    std::vector<std::vector<tk::Point>> tops, bottoms;
    // A material band that starts where the one before it ends continues
    // its wall: the run of such bands is one polygon per outline segment,
    // from the run's top to its bottom (an operation of many depth steps
    // would give thousands), and its upper outline is the line drawn already.
    auto continues = [&](std::size_t k) {
        // The outlines must match exactly, point for point; any difference starts a new wall. The
        // test for k > 0 comes first because it guards the k - 1 accesses.
        return k > 0 && p.bands[k].material && p.bands[k - 1].material && p.bands[k].top == p.bands[k - 1].bottom;
    };
    // Holds the projected top of the current run across loop turns. With bands from 0 to -2, -2 to
    // -4 and -4 to -6 it keeps the outline at 0, and the faces are made once, at the third band,
    // from 0 to -6.
    std::vector<ScreenPoint> wall_top;
    for (std::size_t k = 0; k < p.bands.size(); ++k) {
        const PreviewBand& band = p.bands[k];
        std::vector<ScreenPoint> top, bottom;
        for (const auto& q : band.top) top.push_back(project(q));
        for (const auto& q : band.bottom) bottom.push_back(project(q));
        const std::size_t n = std::min(top.size(), bottom.size());
        if (band.material) {
            if (!continues(k)) wall_top = top;
            const bool wall_ends = !(k + 1 < p.bands.size() && continues(k + 1));
            const std::size_t m = std::min(wall_top.size(), bottom.size());
            // Neighbouring points are joined without wrapping round, so an outline closes only if
            // it repeats its first point: 5 points give 4 faces. Writing i + 1 < m also keeps an
            // empty outline from underflowing the unsigned count.
            for (std::size_t i = 0; wall_ends && i + 1 < m; ++i)
                faces.push_back(face_of({&wall_top[i], &wall_top[i + 1], &bottom[i + 1], &bottom[i]}, fill));
        } else if (n > 0) {
            // Thins the guide lines of a band that is not material: 33 points give a step of 4 and
            // 8 lines, while 5 points give a step of 1 and 4 lines. The last point gets none.
            const std::size_t step = std::max<std::size_t>(1, n / 8);
            for (std::size_t i = 0; i < n - 1; i += step)
                drawing_.line({lift(top[i]), lift(bottom[i])}, fill, 1.0).set("-dash", "3 3");
        }
        std::vector<tk::Point> t, b;
        // A continued band stores an empty top, which keeps `tops` in step with the band index;
        // the second pass skips it by its size.
        if (!continues(k))
            for (const auto& s : top) t.push_back(lift(s));
        for (const auto& s : bottom) b.push_back(lift(s));
        tops.push_back(std::move(t));
        bottoms.push_back(std::move(b));
    }
    paint_far_first(drawing_, faces);

    for (std::size_t k = 0; k < p.bands.size(); ++k) {
        const bool mat = p.bands[k].material;
        const std::string colour = dark ? col::BAND_EDGE_SIMULATED : mat ? col::BAND_EDGE_MATERIAL : fill;
        if (tops[k].size() >= 2) {
            auto& item = drawing_.line(tops[k], colour, 1.0);
            if (!mat) item.set("-dash", "3 3");
        }
        if (bottoms[k].size() >= 2) {
            auto& item = drawing_.line(bottoms[k], colour, mat ? 2.0 : 1.0);
            if (!mat) item.set("-dash", "3 3");
        }
    }
}

void View3D::draw_simulation() {
    // The trail does not depend on a pose and is drawn even when there is none.
    if (sim_trail.size() > 1) {
        std::vector<tk::Point> pts;
        for (const auto& q : sim_trail) pts.push_back(screen(q));
        drawing_.line(pts, col::TRAIL, 2.0);
    }
    if (!sim_pose) return;
    const SimPose& pose = *sim_pose;

    if (pose.planned) {
        // A run of chained moves of one kind is one line: an operation of
        // many depth steps has thousands of moves.
        const std::vector<PlannedMove>& planned = *pose.planned;
        // Cuts A–B and B–C followed by a rapid C–D give two lines, A–B–C and C–D. A change of kind
        // or a gap between end and start breaks the run, and k always moves on by at least one.
        for (std::size_t k = 0; k < planned.size();) {
            const bool rapid = planned[k].rapid;
            std::vector<tk::Point> pts{screen(planned[k].start), screen(planned[k].end)};
            std::size_t j = k + 1;
            for (; j < planned.size() && planned[j].rapid == rapid && planned[j].start == planned[j - 1].end; ++j)
                pts.push_back(screen(planned[j].end));
            auto& item = drawing_.line(pts, rapid ? col::PLANNED_RAPID : col::PLANNED_CUT, 1.0);
            if (rapid) item.set("-dash", "3 5");
            k = j;
        }
    }

    // The tool's dimensions, with defaults for what the tool table lacks.
    const double r = std::max(pose.diameter / 2.0, 0.1);
    // The limits build on each other: length is at least 1, so the clamp of the cutter has a valid
    // range, and reach lies between cutter and length. `shank` and `holder` are radii. A diameter
    // of 8 with all else 0 gives r 4, length 30, cutter 6, reach 6, shank 4 and holder 7.
    const double length = std::max(pose.length != 0.0 ? pose.length : 30.0, 1.0);
    const double cutter = std::clamp(pose.cutting_length != 0.0 ? pose.cutting_length : 6.0, 0.1, length);
    const double reach = std::max(cutter, std::min(pose.reach != 0.0 ? pose.reach : cutter, length));
    const double shank = std::max((pose.shank != 0.0 ? pose.shank : 2.0 * r) / 2.0, r);
    const double holder = std::max(1.5 * shank, 7.0);

    // Completes the tool's frame. The rings are true circles only if ey is a unit vector square to
    // the normal.
    const Point3 ux = cross(pose.ey, pose.normal);
    constexpr int N = 24;
    // Distance from the tip and radius of each ring. The cone rises as much as it widens: r 3,
    // shank 5 and reach 20 put its upper ring at 22, or at the tool's length if that is less. Two
    // rings at the same length make the holder's flat shoulder.
    const std::array<std::pair<double, double>, 7> rings_at{{
        {0.0, r},
        {cutter, r},
        {reach, r},
        {std::min(reach + std::max(shank - r, 0.0), length), shank},
        {length, shank},
        {length, holder},
        {length + 18.0, holder},
    }};
    std::array<std::array<ScreenPoint, N>, 7> rings{};
    for (std::size_t k = 0; k < rings_at.size(); ++k) {
        const Point3 c = add(pose.tip, mul(pose.normal, rings_at[k].first));
        for (int j = 0; j < N; ++j) {
            const double a = 2.0 * std::numbers::pi * j / N;
            const Point3 off = add(mul(ux, std::cos(a)), mul(pose.ey, std::sin(a)));
            rings[k][static_cast<std::size_t>(j)] = project(add(c, mul(off, rings_at[k].second)));
        }
    }

    std::vector<Face> faces;
    for (std::size_t k = 0; k + 1 < rings.size(); ++k) {
        for (int j = 0; j < N; ++j) {
            const std::size_t a = static_cast<std::size_t>(j);
            // The last facet wraps round to point 0 and closes the ring.
            const std::size_t b = static_cast<std::size_t>((j + 1) % N);
            // The squared cosine gives two bright stripes on opposite sides, with s between 125
            // and 205. They are fixed to the tool's own axes and do not follow the camera.
            const double cs = std::cos(2.0 * std::numbers::pi * j / N - 0.7);
            const int s = static_cast<int>(125.0 + 80.0 * cs * cs);
            std::string colour;
            // Facets between rings 0 and 1 are the cutting part, those from ring 4 on are the
            // shoulder and holder, and the rest is the plain shank. Inserting a ring shifts these
            // indices.
            if (k == 0)
                colour = hex3(s, static_cast<int>(0.76 * s), static_cast<int>(0.38 * s));
            else if (k >= 4)
                colour = hex3(s / 2, static_cast<int>(0.58 * s), static_cast<int>(0.67 * s));
            else
                colour = hex3(s, std::min(255, s + 10), std::min(255, s + 18));
            faces.push_back(face_of({&rings[k][a], &rings[k][b], &rings[k + 1][b], &rings[k + 1][a]}, std::move(colour)));
        }
    }
    paint_far_first(drawing_, faces);

    std::vector<tk::Point> top;
    for (const auto& s : rings.back()) top.push_back(lift(s));
    drawing_.polygon(top, look(col::TOOL_TOP, col::TOOL_TOP_OUTLINE));
    const tk::Point tip = screen(pose.tip);
    // Drawn last and without a fill, so the tip stays marked even where the tool would hide it;
    // the outline colour tells a rapid move from a cut.
    drawing_.oval({tip.x - 4.0, tip.y - 4.0}, {tip.x + 4.0, tip.y + 4.0},
                  look("", pose.rapid ? col::TIP_RAPID : col::TIP_CUT, 2.0));
}

}  // namespace kelvio::app
