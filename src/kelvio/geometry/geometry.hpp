#pragma once
// Face frames of a profile and the tool-centre contours of the machining
// operations, in face-local coordinates.
//
// Profile coordinates (X, Y, Z) in mm: X along the part, Y from the front face
// (0) to the rear face (bar width), Z from the bottom (0) to the top (bar
// height). A Frame gives a face its local (u, v, z): u along profile X, v along
// the frame's `ey`, z along its outward normal `n`. Contours are 2D in (u, v),
// relative to the operation's centre point.
//
// Everything is plain double arithmetic; angles are converted as
// deg * (pi / 180) and no exact values are substituted at multiples of 90
// degrees, so every caller places points identically to the last digit.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvio {

// Tolerance for zero lengths, zero radii and sweep tests (mm or radians).
inline constexpr double EPS = 1e-6;

struct Point2 {
    double x = 0.0;  // u
    double y = 0.0;  // v
    bool operator==(const Point2&) const = default;
};

struct Point3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    bool operator==(const Point3&) const = default;
};

// Face number -> frame angle in degrees (1 top, 2 front, 6 bottom, 3 rear).
extern const std::map<int, double> SIDE_ANGLES;
// Face number -> Turkish face name used in messages.
extern const std::map<int, std::string> SIDE_NAMES;

// Degrees to radians as deg * (pi / 180).
double radians(double deg);

struct Frame {
    double theta = 0.0;  // degrees, rotation of the face about profile X
    Point3 origin{};     // profile coordinates

    // Outward normal (0, sin theta, cos theta).
    Point3 n() const;
    // Local y axis (0, cos theta, -sin theta).
    Point3 ey() const;

    // Origin (trans.x, trans.y, height + trans.z): with no translation the
    // front-top edge shared by all cardinal faces.
    static Frame for_profile(double theta, double height, Point3 trans = {});
    // Origin on the section corner furthest along the normal, plus `trans`.
    static Frame for_free_side(double theta, double width, double height, Point3 trans = {});

    // Face-local point to profile coordinates.
    Point3 to_global(double x, double y, double z) const;
    // Local z of the outermost section corner along the normal.
    double face_z(double width, double height) const;
};

struct Seg {
    std::string kind;          // "L", "CW" or "CCW" (in the (u, v) plane, v up)
    Point2 p1{};
    Point2 p2{};
    std::optional<Point2> c;   // arc centre; empty for a line
    bool operator==(const Seg&) const = default;
};

struct Path {
    Point2 entry{};
    Point2 exit{};
    std::vector<Seg> segs;  // empty with entry = exit = (0, 0): plunge only

    // Turned counter-clockwise about (0, 0) by `deg` degrees; |deg| < EPS
    // gives the path unchanged.
    Path rotated(double deg) const;
    // Run backwards: segments reversed, ends swapped, CW and CCW exchanged.
    Path reversed() const;
    // (lowest u, highest u) reached by the path, arcs included.
    std::pair<double, double> x_extent() const;

    bool operator==(const Path&) const = default;
};

// Circular hole or pocket of diameter `d`.
Path circle_path(double d, double tool_d);
// Slot of total `length` and `width` along u, centred on the work point.
Path slot_path(double length, double width, double tool_d);
// Rectangle w (along u) by h (along v) with corner radius, centred.
// Raises InvalidValue when the tool does not fit.
Path rect_path(double w, double h, double corner_r, double tool_d);
// Keyhole: circle of `diameter` on the work point joined to a narrower
// round-ended slot of `width` along +u whose end centre lies `length` away.
// Raises InvalidValue on bad sizes.
Path keyhole_path(double diameter, double width, double length, double tool_d);

}  // namespace kelvio
