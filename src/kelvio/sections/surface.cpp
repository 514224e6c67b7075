/*
 * Sends a line along a face normal through a section's outlines and reads the material from the
 * crossings. Both probing functions place the line with probe_point() and collect unsorted
 * crossings with line_hits(); surface_height() uses only the outermost one, while wall_intervals()
 * sorts and pairs them into walls. auto_depth_table() then turns those walls into machining rows.
 */
#include "kelvio/sections/surface.hpp"

#include <algorithm>

#include "kelvio/base/textnum.hpp"
#include "kelvio/geometry/geometry.hpp"

namespace kelvio {

namespace {

bool is_cardinal(int side) { return side == 1 || side == 2 || side == 6 || side == 3; }

// The probe point on the bounding-box face for face-local y.
Point3 probe_point(int side, double y, double W, double H) {
    // The callers test is_cardinal() first, so the table is asked only for sides 1, 2, 3 and 6.
    const Frame f = Frame::for_profile(SIDE_ANGLES.at(side), H);
    return f.to_global(0.0, y, f.face_z(W, H));
}

// Where a line of constant first coordinate (`vertical`: constant Y, giving
// Z values) or constant second coordinate (constant Z, giving Y values) meets
// the consecutive point pairs of every loop and open piece.
std::vector<double> line_hits(const ProfileSection& s, bool vertical, double at) {
    std::vector<double> hits;
    auto scan = [&](const PointList& l) {
        for (std::size_t i = 0; i + 1 < l.size(); ++i) {
            const double a0 = vertical ? l[i].x : l[i].y;       // across the line
            const double b0 = vertical ? l[i].y : l[i].x;       // along the line
            const double a1 = vertical ? l[i + 1].x : l[i + 1].y;
            const double b1 = vertical ? l[i + 1].y : l[i + 1].x;
            // Both ends count, so a vertex on the line can be reported by both its edges;
            // wall_intervals() merges such repeats. From (0,10) to (4,20), a vertical line at 1
            // has t = 0.25 and hits at 12.5.
            if ((a0 - at) * (a1 - at) <= 0.0 && a0 != a1) {
                const double t = (at - a0) / (a1 - a0);
                hits.push_back(b0 + t * (b1 - b0));
            } else if (a0 == a1 && a0 == at) {
                hits.push_back(b0);
                hits.push_back(b1);
            }
        }
    };
    for (const PointList& l : s.loops) scan(l);
    for (const PointList& l : s.opens) scan(l);
    return hits;
}

bool vertical_line(int side) { return side == 1 || side == 6; }

}  // namespace

std::optional<double> surface_height(const ProfileSection* section, int side, double y_local,
                                     double W, double H, double half_width) {
    if (!section || !is_cardinal(side)) return std::nullopt;
    const int probes = half_width > 0.2 ? 5 : 1;
    std::optional<double> best;
    for (int i = 0; i < probes; ++i) {
        // A half width of 5 probes at -5, -2.5, 0, 2.5 and 5; up to 0.2 only the centre is probed.
        const double dy = probes == 1 ? 0.0 : -half_width + 2.0 * half_width * i / 4.0;
        const Point3 p = probe_point(side, y_local + dy, W, H);
        const bool vert = vertical_line(side);
        const std::vector<double> hits = line_hits(*section, vert, vert ? p.y : p.z);
        if (hits.empty()) continue;
        const auto [lo, hi] = std::minmax_element(hits.begin(), hits.end());
        double v = 0.0;
        switch (side) {
            // With H 40, a highest hit at 38 gives -2 on the top; a lowest hit at 1.5 gives -1.5
            // on the bottom.
            case 1: v = *hi - H; break;
            case 6: v = -*lo; break;
            case 2: v = -*lo; break;
            default: v = *hi - W; break;
        }
        // The probe that meets material earliest wins: of -2 and -0.5, -0.5 is kept.
        if (!best || v > *best) best = v;
    }
    if (!best) return std::nullopt;
    // An outline reaching beyond the bar's box counts as level with the face.
    return text::round_to(std::min(*best, 0.0), 3);
}

std::vector<WallInterval> wall_intervals(const ProfileSection* section, int side, double y_local,
                                         double W, double H) {
    if (!section || !is_cardinal(side)) return {};
    // The small shift moves the line off a corner or edge lying exactly at y_local, which could
    // upset the pairing of entries and exits.
    const Point3 p = probe_point(side, y_local + 0.00137, W, H);
    const bool vert = vertical_line(side);
    std::vector<double> depths = line_hits(*section, vert, vert ? p.y : p.z);
    for (double& d : depths) {
        switch (side) {
            case 1: d = H - d; break;
            // Faces 6 and 2 lie at coordinate 0, so the hit already is the depth.
            case 6: break;
            case 2: break;
            default: d = W - d; break;
        }
    }
    std::sort(depths.begin(), depths.end());
    std::vector<double> kept;
    for (double d : depths)
        if (kept.empty() || std::abs(d - kept.back()) > 1e-6) kept.push_back(d);
    if (kept.size() < 2) return {};
    const double base = kept.front();
    std::vector<WallInterval> out;
    // Hits alternate between entering and leaving: depths 2, 4, 36, 38 give (0, 2) and (34, 36).
    // An unpaired last hit is ignored.
    for (std::size_t i = 0; i + 1 < kept.size(); i += 2)
        out.emplace_back(text::round_to(kept[i] - base, 3), text::round_to(kept[i + 1] - base, 3));
    return out;
}

std::vector<DepthRow> auto_depth_table(const std::vector<WallInterval>& intervals,
                                       std::optional<double> max_depth) {
    std::vector<DepthRow> rows;
    auto row = [](double d, std::int64_t m) {
        DepthRow r;
        r.D = d;
        r.M = m;
        r.F = 1;
        r.S = 0.0;
        r.B = 0;
        r.W = 0.0;
        return r;
    };
    for (std::size_t k = 0; k < intervals.size(); ++k) {
        const auto [a, b] = intervals[k];
        // Walls (0, 2) and (34, 36) with a limit of 35 give depths 2, 34 and 35, the middle one
        // air. With a limit of 20 the table ends at 2, without an air row.
        if (max_depth && a >= *max_depth - 1e-6) break;
        if (k > 0) rows.push_back(row(a, 0));
        rows.push_back(row(max_depth ? std::min(b, *max_depth) : b, 1));
    }
    return rows;
}

}  // namespace kelvio
