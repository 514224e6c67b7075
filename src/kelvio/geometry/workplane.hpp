#pragma once
// The plane on which a work is machined: one of the four cardinal faces, or a
// free intermediate angle (face 7) given by the work's own plane keys; the
// machine's A angle of a frame, and which tools may work at an angle.
//
// The machine's A axis turns from the top face (A = 0) towards the front
// (90), the bottom (180) and the rear (270); a Frame's theta turns the other
// way, so A = (-theta) mod 360.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "kelvio/geometry/geometry.hpp"

namespace kelvio {

class WorkRec;
struct Tool;
struct MachineSetup;

// Machine A angle -> face number (0 top, 90 front, 180 bottom, 270 rear).
extern const std::map<int, int> CARDINAL_SIDES;
// The face of an A angle that is exactly 0, 90, 180 or 270.
std::optional<int> cardinal_side(double angle);

// Work key whose text "1" marks a free-angle plane with an explicit origin.
inline constexpr std::string_view EXPLICIT_ORIGIN = "WKelvioSideOrigin";

// (-theta) mod 360, floored: in [0, 360).
double machine_angle(double theta);

// (x, y) turned counter-clockwise by `degrees`.
Point2 rotate(double x, double y, double degrees);

// One work position on a plane.
struct WorkCenter {
    double u = 0.0;
    double v = 0.0;
    bool mirrored = false;
    bool operator==(const WorkCenter&) const = default;
};

struct WorkPlane {
    Frame frame{};
    double datum = 0.0;        // local z of the plane surface
    double twist = 0.0;        // degrees, C rotation of positions and outline
    bool is_explicit = false;  // the plane has an explicit origin

    // The plane origin in profile coordinates: frame.to_global(0, 0, datum).
    Point3 origin() const;

    // The work positions of `work` (WX1, WY1, turned by the twist) on the
    // plane, and with a non-zero WXMirror the copy mirrored in X over a cut
    // of `length`. The first element is always the work's own position.
    std::vector<WorkCenter> centers(WorkRec& work, double length) const;
    // The same for a work at (wx, wy) with or without the mirrored copy.
    std::vector<WorkCenter> centers_at(double wx, double wy, bool mirror, double length) const;

    // The corners, in profile coordinates, of the padded rectangle drawn for
    // the plane over a cut of `length`.
    std::array<Point3, 4> outline(double length, double width, double height) const;
};

// The plane of a work on a bar of `width` (BWidth) and `height` (BHeight).
// `redefine` opens free-angle planes that the engine refuses (the free-angle
// plane dialog). Raises InvalidValue with the Turkish message.
WorkPlane work_plane(WorkRec& work, double width, double height, bool redefine = false);

// Evaluates one plane key of a work; may throw on an unreadable value.
using PlaneValueFn = std::function<double(std::string_view key)>;

// work_plane from the face number and a reader of the keys WPTransX,
// WPTransY, WPTransZ, WPAngleX, WPAngleZ, WPAngleZ2 of a face-7 work;
// `explicit_origin` tells whether the work's EXPLICIT_ORIGIN text is "1".
WorkPlane plane_for_face(std::int64_t face, const PlaneValueFn& value, bool explicit_origin,
                         double width, double height, bool redefine = false);

// Whether `tool` (its xside, a_min, a_max) may work at machine angle `angle`.
// A non-finite angle or limit makes the tool inadmissible.
bool tool_at_angle(const Tool& tool, double angle);

// The active MILL and DRILL tools of the set-up in places 1 to 30 that are
// admissible at `angle`, in their stored order; empty without a set-up.
std::vector<Tool> angle_tools(const MachineSetup* setup, double angle);

// Whether a tool of face `xside` with the A limits a_min..a_max may work at
// machine angle `angle`.
bool angle_admissible(int xside, double a_min, double a_max, double angle);

}  // namespace kelvio
