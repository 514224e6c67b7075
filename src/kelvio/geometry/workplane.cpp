/*
 * Turns a work's face number and plane values into a WorkPlane, places the work's centres on it
 * and selects the tools that can reach its angle. work_plane reads the face and passes its values
 * to plane_for_face, which takes a fixed frame for a cardinal face and computes one for face 7.
 * Frames use negative angles for the turn about X, while tools are compared on the 0 to 360 scale
 * that machine_angle gives. Unusable planes are reported by throwing InvalidValue, unsuitable
 * tools by leaving them out.
 */
#include "kelvio/geometry/workplane.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"

namespace kelvio {

const std::map<int, int> CARDINAL_SIDES = {{0, 1}, {90, 2}, {180, 6}, {270, 3}};

std::optional<int> cardinal_side(double angle) {
    for (const auto& [a, face] : CARDINAL_SIDES) {
        // The comparison is exact, so callers with computed angles round and reduce them to 0 to
        // 360 first.
        if (angle == static_cast<double>(a)) {
            return face;
        }
    }
    return std::nullopt;
}

// The frame angle -90 of the front face becomes 90, its key in CARDINAL_SIDES.
double machine_angle(double theta) { return text::floor_mod(-theta, 360.0); }

Point2 rotate(double x, double y, double degrees) {
    const double a = radians(degrees);
    return {x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)};
}

// ---------------------------------------------------------------- WorkPlane

Point3 WorkPlane::origin() const { return frame.to_global(0.0, 0.0, datum); }

std::vector<WorkCenter> WorkPlane::centers(WorkRec& work, double length) const {
    const double wx = work.num("WX1");
    const double wy = work.num("WY1");
    return centers_at(wx, wy, work.num("WXMirror") != 0.0, length);
}

std::vector<WorkCenter> WorkPlane::centers_at(double wx, double wy, bool mirror,
                                              double length) const {
    // The twist is applied before mirroring, so the mirrored centre is the reflection of the point
    // already turned.
    const Point2 p = rotate(wx, wy, twist);
    std::vector<WorkCenter> out{{p.x, p.y, false}};
    if (mirror) {
        // Mirrors the profile X of the point about the middle of the cut.
        const double origin_x = is_explicit ? frame.origin.x : 0.0;
        // The origin counts twice because both the point and its image are measured from it. With
        // length 1000, origin 100 and local 50, the point lies at 150, its image at 850, and that
        // is local 750.
        out.push_back({length - 2.0 * origin_x - p.x, p.y, true});
    }
    return out;
}

std::array<Point3, 4> WorkPlane::outline(double length, double width, double height) const {
    const Point3 o = origin();
    const Point3 ey = frame.ey();
    double v_min = 0.0;
    double v_max = 0.0;
    bool first = true;
    for (double yc : {0.0, width}) {
        for (double zc : {0.0, height}) {
            // The position of a section corner along the plane's v axis; the lowest and highest of
            // the four bound the outline.
            const double level = (yc - o.y) * ey.y + (zc - o.z) * ey.z;
            v_min = first ? level : std::min(v_min, level);
            v_max = first ? level : std::max(v_max, level);
            first = false;
        }
    }
    // The margin is 12 percent of the larger section size, at most 25: a 60 by 40 section gets
    // 7.2.
    const double pad = std::min(std::max(width, height) * 0.12, 25.0);
    // Subtracting the origin makes the outline span the part from 0 to its length in profile X,
    // wherever the plane starts.
    const double u_start = -o.x - pad;
    const double u_end = length - o.x + pad;
    const double v_low = v_min - pad;
    const double v_high = v_max + pad;
    return {frame.to_global(u_start, v_low, datum), frame.to_global(u_end, v_low, datum),
            frame.to_global(u_end, v_high, datum), frame.to_global(u_start, v_high, datum)};
}

// ---------------------------------------------------------------- planes

WorkPlane plane_for_face(std::int64_t face, const PlaneValueFn& value, bool explicit_origin, double width,
                         double height, bool redefine) {
    // The range is tested before narrowing to int, so a huge face number cannot wrap round to a
    // valid one.
    const auto it = (face >= 0 && face <= 7) ? SIDE_ANGLES.find(static_cast<int>(face))
                                             : SIDE_ANGLES.end();
    // Cardinal faces return before value is called, which lets work_plane pass an empty function
    // for them.
    if (it != SIDE_ANGLES.end()) {
        const Frame frame = Frame::for_profile(it->second, height);
        return WorkPlane{frame, frame.face_z(width, height), 0.0, false};
    }
    if (face != 7) {
        throw InvalidValue("Yüz " + std::to_string(face) + " desteklenmiyor.");
    }

    static constexpr std::string_view KEYS[] = {"WPTransX", "WPTransY",  "WPTransZ",
                                                "WPAngleX", "WPAngleZ", "WPAngleZ2"};
    std::array<double, 6> v{};
    for (std::size_t i = 0; i < v.size(); ++i) {
        bool ok = true;
        try {
            v[i] = value(KEYS[i]);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok || !std::isfinite(v[i])) {
            throw InvalidValue("Ara açı düzleminin başlangıç ve açı değerlerini kontrol edin.");
        }
    }
    const auto [x, y, z, a, c, c2] = v;

    // Without redefine, a second Z angle is refused for both kinds of plane, and a first Z angle
    // where the origin is not explicit, since that plane is built without a twist.
    if (!redefine && (std::fabs(c2) > 1e-9 || (!explicit_origin && std::fabs(c) > 1e-9))) {
        throw InvalidValue(
            "Bu dosyadaki ara açı dönüşü için çalışma düzlemini yeniden tanımlayın.");
    }
    if (explicit_origin) {
        if (a < -360.0 || a > 360.0 || c < -360.0 || c > 360.0) {
            throw InvalidValue("Ara açı düzleminde A veya C tanımlı aralığın dışında.");
        }
        // The given point is the origin itself, with no shift to the section, and c becomes the
        // twist that turns the work points in the plane.
        return WorkPlane{Frame{-a, {x, y, z}}, 0.0, c, true};
    }
    const Frame frame = Frame::for_free_side(-a, width, height, {x, y, z});
    // The datum brings the plane back to the outermost corner whatever the translation: with a at
    // 0 and z at 5 the origin lies 5 above the bar and face_z gives -5.
    return WorkPlane{frame, frame.face_z(width, height), 0.0, false};
}

WorkPlane work_plane(WorkRec& work, double width, double height, bool redefine) {
    const std::int64_t face = work.side();
    if (face != 7) {
        return plane_for_face(face, PlaneValueFn{}, false, width, height, redefine);
    }
    // The variables are read with the first value, so that a failure of
    // theirs becomes the plane's own failure too.
    std::optional<Env> env;
    const PlaneValueFn value = [&](std::string_view key) {
        // Read once and kept for the remaining values.
        if (!env) env = work.env();
        return evaluate(work.s(key), *env);
    };
    return plane_for_face(face, value, work.s(EXPLICIT_ORIGIN) == "1", width, height, redefine);
}

// ---------------------------------------------------------------- tools

bool angle_admissible(int xside, double a_min, double a_max, double angle) {
    if (!std::isfinite(angle) || !std::isfinite(a_min) || !std::isfinite(a_max)) {
        return false;
    }
    double low = a_min;
    double high = a_max;
    if (low < 0.0 || high < 0.0) {
        // A range given with negative angles is read as its mirror image.
        low = -a_max;
        high = -a_min;
    }
    double span = high - low;
    // A range of one single angle that is not a cardinal one, such as 45 to 45, marks a tool fixed
    // at a tilt. Its side number then does not limit it; the angle itself decides below.
    const bool exact_tilt =
        std::fabs(span) < 1e-6 && !cardinal_side(text::round_to(text::floor_mod(low, 360.0), 6));
    if (xside != 7) {
        if (xside != 1 && xside != 2 && xside != 6 && xside != 3) {
            return false;
        }
        if (!exact_tilt) {
            // A tool bound to a cardinal side is judged by that side alone: side 2 accepts 90
            // whatever its range says.
            const auto face = cardinal_side(text::round_to(text::floor_mod(angle, 360.0), 6));
            return face && *face == xside;
        }
    }
    if (span < 0.0) {
        // A range through 0/360.
        if (!(low >= 0.0 && low <= 360.0 && high >= 0.0 && high <= 360.0)) {
            return false;
        }
        // 350 to 10 has a span of -340, which becomes 20.
        span += 360.0;
    }
    const double offset = text::floor_mod(angle - low, 360.0);
    // For 350 to 10, the angle 5 lies 15 past the start and fits. An angle a hair below the start
    // has an offset near 360, so the distance to the start is tested both ways round.
    return span >= 359.999999 || std::min(offset, 360.0 - offset) < 1e-6 || offset <= span + 1e-6;
}

}  // namespace kelvio

namespace kelvio {

bool tool_at_angle(const Tool& tool, double angle) {
    return angle_admissible(tool.xside, tool.a_min, tool.a_max, angle);
}

std::vector<Tool> angle_tools(const MachineSetup* setup, double angle) {
    std::vector<Tool> out;
    // Without a setup there are no tools to offer, and the result is empty.
    if (setup == nullptr) {
        return out;
    }
    for (const Tool& t : setup->tools) {
        // Keeps active mills and drills in places 1 to 30, in the order of the setup. The angle is
        // on the tool scale, where the front face is 90.
        if (t.active && (t.type == "MILL" || t.type == "DRILL") && t.place > 0 && t.place <= 30 &&
            tool_at_angle(t, angle)) {
            out.push_back(t);
        }
    }
    return out;
}

}  // namespace kelvio
