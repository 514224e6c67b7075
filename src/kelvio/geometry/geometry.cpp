/*
 * Places the faces of a profile in space and builds the paths that a tool centre follows for
 * holes, slots, rectangles and keyholes. Each builder takes finished sizes, moves the contour
 * inwards by the tool radius and returns a Path in face-local coordinates, which can then be
 * turned, reversed or measured. A Frame carries such local points into profile coordinates. Closed
 * contours are joined end to end and start and finish at one point, with the outer contour run
 * clockwise, so the order in which segments are added is part of the result.
 */
#include "kelvio/geometry/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio {

// The negative signs make the normals point outwards: -90 gives (0, -1, 0) for the front face, at
// Y 0. The two ends (4, 5) and the free angle (7) have no fixed frame angle and so no entry.
const std::map<int, double> SIDE_ANGLES = {{1, 0.0}, {2, -90.0}, {6, -180.0}, {3, -270.0}};

const std::map<int, std::string> SIDE_NAMES = {
    {1, "üst"}, {2, "ön"}, {3, "arka"}, {4, "sol uç"}, {5, "sağ uç"}, {6, "alt"}, {7, "serbest açı"},
};

double radians(double deg) { return deg * (std::numbers::pi / 180.0); }

namespace {

constexpr double TAU = 2.0 * std::numbers::pi;

// Snaps trig noise to zero and keeps 9 decimals, so contour points compare
// equal where they meet.
double clean(double v) {
    if (std::fabs(v) < 1e-9) {
        return 0.0;
    }
    return text::round_to(v, 9);
}

Point2 clean(Point2 p) { return {clean(p.x), clean(p.y)}; }

// `count` quarter arcs of radius r about `center`, from `start_deg`.
void quarter_arcs(std::vector<Seg>& out, Point2 center, double r, double start_deg,
                  bool clockwise = true, double sweep = 360.0) {
    const double step = clockwise ? -90.0 : 90.0;
    // The sweep is counted in whole quarters: 180 gives 2 arcs and 90 gives 1.
    const long count = std::lround(std::nearbyint(sweep / 90.0));
    double a = start_deg;
    for (long k = 0; k < count; ++k) {
        const double b = a + step;
        // The end of one arc and the start of the next come from the same angle and the same
        // formula, so the two points are identical.
        const Point2 p1 = clean(Point2{center.x + r * std::cos(radians(a)),
                                       center.y + r * std::sin(radians(a))});
        const Point2 p2 = clean(Point2{center.x + r * std::cos(radians(b)),
                                       center.y + r * std::sin(radians(b))});
        out.push_back(Seg{clockwise ? "CW" : "CCW", p1, p2, center});
        a = b;
    }
}

Point2 turn(Point2 p, double cos_a, double sin_a) {
    return {p.x * cos_a - p.y * sin_a, p.x * sin_a + p.y * cos_a};
}

// Whether the direction `a` (radians) lies within the sweep of arc `s`.
// Whether the arc from angle a1 to a2 (counter-clockwise when ccw) passes
// through angle a.
bool arc_covers(bool ccw, double a1, double a2, double a) {
    // Angles are measured from the start in the direction of travel, which handles the jump at
    // 360: counter-clockwise from 350 to 10 degrees spans 20, and 0 lies 10 into it.
    if (ccw) {
        double span = text::floor_mod(a2 - a1, TAU);
        // Equal start and end angles mean a full circle, not an empty arc.
        if (span == 0.0) {
            span = TAU;
        }
        return text::floor_mod(a - a1, TAU) <= span + EPS;
    }
    double span = text::floor_mod(a1 - a2, TAU);
    if (span == 0.0) {
        span = TAU;
    }
    return text::floor_mod(a1 - a, TAU) <= span + EPS;
}

double dist(Point2 a, Point2 b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

// ---------------------------------------------------------------- Frame

Point3 Frame::n() const {
    const double t = radians(theta);
    return {0.0, std::sin(t), std::cos(t)};
}

Point3 Frame::ey() const {
    // Perpendicular to n(); profile X, ey and n form a right-handed system.
    const double t = radians(theta);
    return {0.0, std::cos(t), -std::sin(t)};
}

Frame Frame::for_profile(double theta, double height, Point3 trans) {
    return Frame{theta, {trans.x, trans.y, height + trans.z}};
}

Frame Frame::for_free_side(double theta, double width, double height, Point3 trans) {
    const double t = radians(theta);
    const double ny = std::sin(t);
    const double nz = std::cos(t);
    const Point2 corners[] = {{0.0, 0.0}, {width, 0.0}, {0.0, height}, {width, height}};
    Point2 best = corners[0];
    double best_val = best.x * ny + best.y * nz;
    // Finds the corner with the largest projection on the normal. For theta -45 on a 60 by 40
    // section that is (0, 40), the front-top edge. On a tie the earlier corner stays, so theta 0
    // gives the same origin as for_profile.
    for (const Point2& c : corners) {
        const double val = c.x * ny + c.y * nz;
        if (val > best_val) {
            best_val = val;
            best = c;
        }
    }
    return Frame{theta, {trans.x, best.x + trans.y, best.y + trans.z}};
}

Point3 Frame::to_global(double x, double y, double z) const {
    // The axes of n() and ey() from one sine and cosine.
    const double t = radians(theta);
    const double s = std::sin(t), c = std::cos(t);
    // On the front face (theta -90) of a bar 40 high, local (100, -10, 5) becomes (100, -5, 30): 5
    // in front of the face and 10 below its top edge.
    return {origin.x + x, origin.y + y * c + z * s, origin.z + y * -s + z * c};
}

double Frame::face_z(double width, double height) const {
    const Point3 nn = n();
    const Point2 corners[] = {{0.0, 0.0}, {width, 0.0}, {0.0, height}, {width, height}};
    double best = -1e18;
    for (const Point2& c : corners) {
        // Needed because the cardinal faces share the front-top edge as origin: top and front give
        // 0, the bottom gives the height and the rear gives the width.
        best = std::max(best, (c.x - origin.y) * nn.y + (c.y - origin.z) * nn.z);
    }
    return best;
}

// ---------------------------------------------------------------- Path

Path Path::rotated(double deg) const {
    if (std::fabs(deg) < EPS) {
        return *this;
    }
    const double a = radians(deg);
    const double ca = std::cos(a);
    const double sa = std::sin(a);
    Path out;
    // The approach and leaving points turn with the contour; otherwise they would no longer meet
    // its ends.
    out.entry = turn(entry, ca, sa);
    out.exit = turn(exit, ca, sa);
    out.segs.reserve(segs.size());
    for (const Seg& s : segs) {
        Seg t{s.kind, turn(s.p1, ca, sa), turn(s.p2, ca, sa), std::nullopt};
        if (s.c) {
            t.c = turn(*s.c, ca, sa);
        }
        out.segs.push_back(std::move(t));
    }
    return out;
}

Path Path::reversed() const {
    Path out;
    out.entry = exit;
    out.exit = entry;
    out.segs.reserve(segs.size());
    for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
        std::string kind = it->kind;
        // Swapping the ends of an arc without changing its direction would describe the rest of
        // the circle instead. The centre stays as it is.
        if (kind == "CW") {
            kind = "CCW";
        } else if (kind == "CCW") {
            kind = "CW";
        }
        out.segs.push_back(Seg{std::move(kind), it->p2, it->p1, it->c});
    }
    return out;
}

std::pair<double, double> Path::x_extent() const {
    // Starting from entry and exit gives a path without segments a valid extent.
    double lo = std::min(entry.x, exit.x);
    double hi = std::max(entry.x, exit.x);
    auto take = [&](double u) {
        lo = std::min(lo, u);
        hi = std::max(hi, u);
    };
    for (const Seg& s : segs) {
        take(s.p1.x);
        take(s.p2.x);
        if (s.c) {
            const Point2 c = *s.c;
            // An arc can reach beyond both ends, but only at its rightmost or leftmost point. A
            // clockwise half circle of radius 5 about (10, 0), from (10, 5) to (10, -5), has both
            // ends at u 10 yet reaches 15.
            const double r = dist(c, s.p1);
            const double a1 = std::atan2(s.p1.y - c.y, s.p1.x - c.x);
            const double a2 = std::atan2(s.p2.y - c.y, s.p2.x - c.x);
            const bool ccw = s.kind == "CCW";
            if (arc_covers(ccw, a1, a2, 0.0)) {
                take(c.x + r);
            }
            if (arc_covers(ccw, a1, a2, std::numbers::pi)) {
                take(c.x - r);
            }
        }
    }
    return {lo, hi};
}

// ---------------------------------------------------------------- builders

Path circle_path(double d, double tool_d) {
    const double r = (d - tool_d) / 2.0;
    // A tool that fills the circle has no contour to follow, so the result is a plunge at the
    // centre.
    if (r <= EPS) {
        return Path{};
    }
    Path p;
    p.entry = p.exit = Point2{0.0, r};
    quarter_arcs(p.segs, {0.0, 0.0}, r, 90.0);
    return p;
}

Path slot_path(double length, double width, double tool_d) {
    if (width <= tool_d + EPS) {
        // The tool fills the width, so one pass along the middle is enough. Length 50 with a tool
        // of 10 runs from -20 to 20.
        const double a = std::max(length / 2.0 - tool_d / 2.0, 0.0);
        if (a <= EPS) {
            return Path{};
        }
        Path p;
        p.entry = {-a, 0.0};
        p.exit = {a, 0.0};
        p.segs.push_back(Seg{"L", {-a, 0.0}, {a, 0.0}, std::nullopt});
        return p;
    }
    const double r = (width - tool_d) / 2.0;
    // Half the distance between the centres of the round ends: length 50 and width 20 give 15. A
    // slot no longer than it is wide has no straight part and becomes a circle.
    const double a = std::max(length / 2.0 - width / 2.0, 0.0);
    if (a <= EPS) {
        return circle_path(width, tool_d);
    }
    Path p;
    p.entry = p.exit = Point2{-a, r};
    p.segs.push_back(Seg{"L", {-a, r}, {a, r}, std::nullopt});
    // The right end turns from the top through the far right to the bottom; the left end below
    // turns from the bottom back to the starting point.
    quarter_arcs(p.segs, {a, 0.0}, r, 90.0, true, 180.0);
    p.segs.push_back(Seg{"L", {a, -r}, {-a, -r}, std::nullopt});
    quarter_arcs(p.segs, {-a, 0.0}, r, 270.0, true, 180.0);
    return p;
}

Path rect_path(double w, double h, double corner_r, double tool_d) {
    const double rt = tool_d / 2.0;
    const double hx = w / 2.0 - rt;
    const double hy = h / 2.0 - rt;
    // A tool exactly as wide as the rectangle is allowed; if it fills both directions the path is
    // empty and the work is a plunge.
    if (hx < -EPS || hy < -EPS) {
        throw InvalidValue("takım dikdörtgenden büyük");
    }
    // The tool centre turns on a radius smaller by the tool radius: corner 10 with a tool of 8
    // gives 6. A corner tighter than the tool gives 0, a sharp turn of the centre path. The next
    // line keeps two corners from overlapping on a short side.
    double rc = std::max(corner_r - rt, 0.0);
    rc = std::min({rc, hx, hy});

    Path p;
    auto line = [&](Point2 a, Point2 b) {
        if (dist(a, b) > EPS) {
            p.segs.push_back(Seg{"L", clean(a), clean(b), std::nullopt});
        }
    };
    auto corner = [&](Point2 center, double start_deg) {
        if (rc > EPS) {
            quarter_arcs(p.segs, center, rc, start_deg, true, 90.0);
        }
    };
    line({-hx + rc, hy}, {hx - rc, hy});
    corner({hx - rc, hy - rc}, 90.0);
    line({hx, hy - rc}, {hx, -hy + rc});
    corner({hx - rc, -hy + rc}, 0.0);
    line({hx - rc, -hy}, {-hx + rc, -hy});
    corner({-hx + rc, -hy + rc}, 270.0);
    line({-hx, -hy + rc}, {-hx, hy - rc});
    corner({-hx + rc, hy - rc}, 180.0);
    p.entry = p.exit = clean(Point2{-hx + rc, hy});
    return p;
}

Path keyhole_path(double diameter, double width, double length, double tool_d) {
    const double R = diameter / 2.0;
    const double w = width / 2.0;
    const double rt = tool_d / 2.0;
    if (diameter <= 0.0 || width <= 0.0 || width > diameter || length <= 0.0 || tool_d < 0.0) {
        throw InvalidValue("barel çapı/genişliği/boyu geçersiz");
    }
    if (tool_d > width + EPS) {
        throw InvalidValue("takım barelin dar kanalından büyük");
    }
    // The u at which the slot walls meet the circle: diameter 20 and width 12 give sqrt(100 - 36)
    // = 8. The slot's end centre may not lie before it.
    const double join_x = std::sqrt(std::max(R * R - w * w, 0.0));
    if (length + EPS < join_x) {
        throw InvalidValue("barel boyu daire ile dar kanalın birleşmesi için kısa");
    }
    const double circle_r = R - rt;
    const double slot_r = std::max(w - rt, 0.0);

    Path p;
    // The earlier checks put the tool within the slot width and the slot within the circle, so
    // here the tool fills both. One open line from the circle to the slot end does the work.
    if (circle_r <= EPS) {
        p.entry = {0.0, 0.0};
        p.exit = {length, 0.0};
        p.segs.push_back(Seg{"L", {0.0, 0.0}, {length, 0.0}, std::nullopt});
        return p;
    }
    const Point2 shoulder_top = clean(Point2{join_x, slot_r});
    const Point2 shoulder_bottom = clean(Point2{join_x, -slot_r});
    // The point on the inner circle in the direction of the corner (join_x, w). It and the
    // shoulder point both lie one tool radius from that corner. With diameter 20, width 12 and
    // tool 8 they are (4.8, 3.6) and (8, 2), each 4 from (8, 6).
    const Point2 circle_top = clean(Point2{join_x * circle_r / R, w * circle_r / R});
    const Point2 circle_bottom = clean(Point2{join_x * circle_r / R, -w * circle_r / R});
    const Point2 circle_left = clean(Point2{-circle_r, 0.0});
    const Point2 end_top = clean(Point2{length, slot_r});
    const Point2 end_bottom = clean(Point2{length, -slot_r});
    const Point2 end_right = clean(Point2{length + slot_r, 0.0});
    const Point2 end_center{length, 0.0};
    const Point2 origin{0.0, 0.0};

    // With a tool as wide as the slot, both walls fall on the centre line: the end arcs vanish and
    // the path runs in and out along it.
    if (slot_r > EPS) {
        p.segs.push_back(Seg{"CW", end_top, end_right, end_center});
        p.segs.push_back(Seg{"CW", end_right, end_bottom, end_center});
    }
    if (dist(end_bottom, shoulder_bottom) > EPS) {
        p.segs.push_back(Seg{"L", end_bottom, shoulder_bottom, std::nullopt});
    }
    if (rt > EPS) {
        // The corner between slot and circle points into the opening, so the tool rolls around it
        // against the direction of the other arcs.
        p.segs.push_back(Seg{"CCW", shoulder_bottom, circle_bottom, Point2{join_x, -w}});
    }
    p.segs.push_back(Seg{"CW", circle_bottom, circle_left, origin});
    p.segs.push_back(Seg{"CW", circle_left, circle_top, origin});
    if (rt > EPS) {
        p.segs.push_back(Seg{"CCW", circle_top, shoulder_top, Point2{join_x, w}});
    }
    if (dist(shoulder_top, end_top) > EPS) {
        p.segs.push_back(Seg{"L", shoulder_top, end_top, std::nullopt});
    }
    p.entry = p.exit = end_top;
    return p;
}

}  // namespace kelvio
