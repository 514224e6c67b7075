#pragma once
// Profile cross-sections read from ASCII DXF drawings.
//
// The reader is our own: a group-pair reader, a section and block parser and
// an entity flattener that turns every drawable entity into point lists. The
// CAD drawing model (cad.hpp) reads its drawings with the same pieces.
//
// Section coordinates: Y across the profile from the front face (0) to the
// rear face (width), Z up from the bottom. The drawing is seen from the part's
// start looking along +X, so its right edge becomes the front face.
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/geometry/geometry.hpp"

namespace kelvio {

// Points are (x, y) in a drawing and (y, z) in a section.
using PointList = std::vector<Point2>;

// The smallest upright box around the points added to it. A section is
// placed by the box of its drawing, and a window fits a drawing to it.
// `any` stays false until a point is added.
struct PointBox {
    static constexpr double FAR = std::numeric_limits<double>::infinity();
    double x0 = FAR, y0 = FAR, x1 = -FAR, y1 = -FAR;
    bool any = false;
    void add(Point2 p) {
        any = true;
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    void add(const PointList& points) {
        for (const Point2& p : points) add(p);
    }
    void add(const std::vector<PointList>& lists) {
        for (const PointList& l : lists) add(l);
    }
};

// Angular step for sampling arcs, circles and ellipses (8 degrees).
inline constexpr double ARC_STEP = 8.0 * (std::numbers::pi / 180.0);

// Limits that keep a hostile or broken drawing from exhausting memory or time.
// Points produced by flattening one drawing.
inline constexpr std::size_t DXF_MAX_POINTS = 2'000'000;
// Entities flattened through block inserts in one drawing.
inline constexpr std::size_t DXF_MAX_INSERTED_ENTITIES = 500'000;
// Elementary steps (distance checks, containment edge tests) for joining the
// pieces of one drawing and for working out the nesting of its loops. A real
// profile needs a few million at most (hundreds of loops around an outline of
// ten thousand points); the limit answers within a second or two even in a
// sanitizer build.
inline constexpr std::size_t DXF_MAX_WORK = 20'000'000;
// B-spline degrees above this are not evaluated (the control polygon is used).
inline constexpr int DXF_MAX_SPLINE_DEGREE = 64;

struct ProfileSection {
    std::vector<PointList> loops;  // closed outlines, largest absolute area first
    std::vector<PointList> opens;  // open pieces
    double width = 0.0;
    double height = 0.0;
    std::string source;  // file name without folder

    // The first loop, or empty.
    PointList outer() const;
    // Nesting depth of each loop: 0 material outline, 1 void, 2 island, ...
    std::vector<int> loop_depths() const;
    // Loops of even depth (material), in loop order.
    std::vector<PointList> outer_loops() const;
    // Loops of odd depth (voids), in loop order.
    std::vector<PointList> inner() const;
};

// Reads a section. `rotate` in degrees counter-clockwise, `mirror` left to
// right before the rotation. Fails with DxfError; an unreadable file with the
// file failures of fileio.
ProfileSection read_dxf(const std::filesystem::path& path, double rotate = 0.0,
                        bool mirror = false);

// Applies a rotation and mirror to a section already in section coordinates.
ProfileSection transform_section(const ProfileSection& section, double rotate = 0.0,
                                 bool mirror = false);

// Signed shoelace area over consecutive point pairs (no closing edge).
double area(const PointList& loop);

// Indices of the corner vertices of a closed loop.
std::vector<std::size_t> simplify(const PointList& loop, double angle_deg = 25.0,
                                  std::size_t max_pts = 90);

// ------------------------------------------------------------------ reader pieces
// (shared with the CAD drawing model)

struct DxfPair {
    int code = 0;
    std::string_view value;  // stripped; points into the decoded text
};

struct DxfEntity {
    std::string type;                               // value of the group 0
    std::vector<std::pair<int, std::string>> data;  // in file order, group 0 excluded
    std::vector<DxfEntity> children;                // VERTEX entities of a POLYLINE

    // First value of the code as a number; `def` when absent or when that
    // value is not a number. A non-finite number is a DxfError.
    double first(int code, double def = 0.0) const;
    // First value of the code as text; `def` when absent.
    std::string first_text(int code, const std::string& def = "") const;
    // Every value of the code that reads as a number, in order.
    std::vector<double> all(int code) const;
};

struct DxfBlock {
    std::string name;
    Point2 base{0.0, 0.0};
    std::vector<DxfEntity> entities;
};

struct DxfDrawing {
    std::map<std::string, std::string> header;  // header variable -> first value
    std::map<std::string, DxfBlock> blocks;
    std::vector<DxfEntity> entities;  // top-level entities
};

// True when the bytes begin with the binary DXF sentinel.
bool _is_binary_dxf(std::string_view bytes);
// Latin-1 when a NUL byte stands in the first 200 bytes, else UTF-8 dropping
// undecodable bytes.
std::string _decode_dxf(std::string_view bytes);
// Group pairs of a decoded text; the views point into `text`.
std::vector<DxfPair> _pairs(std::string_view text);
DxfDrawing _parse(std::string_view text);

// read_dxf on bytes already read; `source` becomes the section's source.
ProfileSection _section_from_bytes(std::string_view bytes, std::string source,
                                   double rotate = 0.0, bool mirror = false);

// A number that a rule needs without a default: DxfError naming the text.
double _required_number(std::string_view text);

// Running totals of one drawing's flattening, checked against the limits.
struct FlattenBudget {
    std::size_t points = 0;
    std::size_t inserted = 0;
    void add_points(double count);  // throws DxfError beyond DXF_MAX_POINTS
    void add_inserted();            // throws DxfError beyond DXF_MAX_INSERTED_ENTITIES
};

// -1 when the entity's extrusion direction points down (group 230 below 0):
// its x coordinates are mirrored into the drawing's; else +1.
double _extrusion_sign(const DxfEntity& entity);

// An entity as point lists (drawing coordinates).
std::vector<PointList> _entity_polylines(const DxfEntity& entity,
                                         const std::map<std::string, DxfBlock>& blocks,
                                         FlattenBudget& budget, int depth = 0);

// Arc points about a centre from a0 to a1 (radians).
PointList _arc_pts(Point2 centre, double radius, double a0, double a1, bool ccw,
                   FlattenBudget& budget);
// Points of a bulged segment from p to q, without p.
PointList _bulge(Point2 p, Point2 q, double b, FlattenBudget& budget);
// A B-spline evaluated by de Boor's algorithm at steps + 1 parameters.
PointList _bspline(const PointList& ctrl, const std::vector<double>& knots, int degree,
                   FlattenBudget& budget, int steps = 64);
// Joins point lists into closed loops and open pieces.
// More than `budget` distance checks is a DxfError.
std::pair<std::vector<PointList>, std::vector<PointList>> _chain(std::vector<PointList> lists,
                                                                 double tol,
                                                                 std::size_t budget = DXF_MAX_WORK);
// Nesting depth of each loop (see ProfileSection::loop_depths); a DxfError
// once more than `budget` elementary steps are needed.
std::vector<int> _nesting_depths(const std::vector<PointList>& loops, std::size_t budget);
// Ray casting along +y over the consecutive point pairs of the loop.
bool _inside(Point2 p, const PointList& loop);

// a1 raised by whole turns until it lies above a0 (ccw), or lowered until it
// lies below a0 (cw); `turn` is the size of a whole turn.
double _unwind(double a0, double a1, bool ccw, double turn);

}  // namespace kelvio
