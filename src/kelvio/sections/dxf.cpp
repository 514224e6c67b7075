/*
 * Reads an ASCII DXF drawing into a profile section: closed loops, open pieces and overall size.
 * The bytes are decoded, split into code and value pairs, parsed into entities and blocks, and
 * flattened into point lists; these are scaled, turned, chained end to end and moved to the
 * section's own origin. FlattenBudget and the work counters bound the effort, and a drawing beyond
 * them fails with DxfError. The loops are sorted by area before they are stored, and their nesting
 * depth tells outlines from holes. The parser and flattener also serve the drawing reader in
 * cad.cpp.
 */
#include "kelvio/sections/dxf.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio {

namespace {

constexpr double PI = std::numbers::pi;
constexpr double TWO_PI = 2.0 * std::numbers::pi;
constexpr std::string_view BINARY_SENTINEL = "AutoCAD Binary DXF";

const char* const MSG_BINARY = "İkili (binary) DXF desteklenmiyor - ASCII DXF olarak kaydedin";
const char* const MSG_NO_LINES = "DXF içinde çizgi bulunamadı (LINE/ARC/POLYLINE...)";

// Lets read_number tell "inf" or "-nan" from ordinary text: these raise an error, while other text
// counts as no number and may fall back to a default.
bool is_non_finite_word(std::string_view s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    const std::string w = text::ascii_lower(s);
    return w == "inf" || w == "infinity" || w == "nan";
}

[[noreturn]] void throw_non_finite(std::string_view s) {
    throw DxfError("DXF içinde sonlu olmayan sayı: '" + marks::data(text::excerpt(s)) + "'");
}

// A number as the drawing writes it; nullopt when the text is not a number.
std::optional<double> read_number(std::string_view s) {
    s = text::strip(s);
    const std::optional<double> v = text::parse_decimal(s);
    if (v) {
        // A value that is not finite is refused here, before it can spread into the geometry.
        if (!std::isfinite(*v)) throw_non_finite(s);
        return v;
    }
    if (is_non_finite_word(s)) throw_non_finite(s);
    return std::nullopt;
}

// Bit test of a flag value read as a number (two's complement like an integer).
bool has_bit(double v, std::int64_t bit) {
    // The fraction is dropped first, so 17.9 is tested as 17, which has bits 1 and 16. NaN fails
    // the comparison below and has no bits.
    const double t = std::trunc(v);
    if (!(std::fabs(t) < 4.0e18)) return false;  // such magnitudes have no low bits
    return (static_cast<std::int64_t>(t) & bit) != 0;
}

double dist(Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Left out at the top level of a drawing before flattening. Inside blocks no such test is needed,
// because _entity_polylines returns nothing for these types.
const std::string_view SKIPPED_TYPES[] = {"TEXT",   "HATCH",   "IMAGE",    "MTEXT",    "POINT",
                                          "SOLID",  "ATTDEF",  "ATTRIB",   "LEADER",   "MLEADER",
                                          "WIPEOUT", "VIEWPORT", "DIMENSION"};

bool is_skipped(std::string_view type) {
    return std::find(std::begin(SKIPPED_TYPES), std::end(SKIPPED_TYPES), type) !=
           std::end(SKIPPED_TYPES);
}

}  // namespace

// ------------------------------------------------------------------ entity access

double DxfEntity::first(int code, double def) const {
    for (const auto& [c, v] : data) {
        if (c != code) continue;
        const std::optional<double> n = read_number(v);
        // The first pair with the code decides: if its text is no number the default is returned,
        // and later pairs with the same code are not tried.
        return n ? *n : def;
    }
    return def;
}

std::string DxfEntity::first_text(int code, const std::string& def) const {
    for (const auto& [c, v] : data)
        if (c == code) return v;
    // The default stands in for a missing code only; a value that is present but empty is returned
    // empty.
    return def;
}

std::vector<double> DxfEntity::all(int code) const {
    std::vector<double> out;
    for (const auto& [c, v] : data) {
        if (c != code) continue;
        // Unreadable values are dropped without a gap, so the lists for two codes can differ in
        // length and need comparing before they are paired by index.
        if (const std::optional<double> n = read_number(v)) out.push_back(*n);
    }
    return out;
}

double _required_number(std::string_view s) {
    const std::optional<double> n = read_number(s);
    if (!n) throw DxfError("DXF içinde geçersiz sayı: '" + marks::data(text::excerpt(text::strip(s))) + "'");
    return *n;
}

void FlattenBudget::add_points(double count) {
    // The test is done on doubles before the cast, so NaN, negative and huge counts never reach
    // it. Since `points` cannot pass the limit, the subtraction does not wrap. Callers pay before
    // they allocate, and a refused count leaves the total unchanged.
    if (!(count >= 0.0) || count > static_cast<double>(DXF_MAX_POINTS - points))
        throw DxfError("DXF çok fazla nokta üretiyor (en fazla " +
                       marks::counted(static_cast<long long>(DXF_MAX_POINTS), "nokta") + ")");
    points += static_cast<std::size_t>(count);
}

void FlattenBudget::add_inserted() {
    // Counts a block's entity anew for each insertion, since nested insertions multiply: 10
    // insertions of a block that inserts a block of 10 entities 10 times already reach 1000 inner
    // entities. The limit itself is still allowed.
    if (++inserted > DXF_MAX_INSERTED_ENTITIES)
        throw DxfError("DXF blok eklemeleri çok fazla öğe üretiyor (en fazla " +
                       marks::counted(static_cast<long long>(DXF_MAX_INSERTED_ENTITIES), "öğe") + ")");
}

// ------------------------------------------------------------------ decoding, pairs

bool _is_binary_dxf(std::string_view bytes) { return bytes.starts_with(BINARY_SENTINEL); }

std::string _decode_dxf(std::string_view bytes) {
    // A zero byte near the start rules out plain UTF-8 text, so the bytes are taken one by one as
    // Latin-1; otherwise invalid UTF-8 bytes are dropped.
    if (bytes.substr(0, 200).find('\0') != std::string_view::npos)
        return text::decode_replace(bytes, text::Encoding::Latin1);
    return text::decode_utf8_ignore(bytes);
}

std::vector<DxfPair> _pairs(std::string_view content) {
    const std::vector<std::string_view> lines = text::split_lines_cr_lf(content);
    std::vector<DxfPair> out;
    out.reserve(lines.size() / 2);
    // Lines are taken two at a time whatever they hold, so a bad code line loses its own value but
    // does not shift the pairs after it. An odd last line is ignored.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
        const std::optional<std::int64_t> code = text::parse_integer(text::strip(lines[i]));
        if (!code || *code < INT32_MIN || *code > INT32_MAX) continue;  // skipped with its value
        out.push_back({static_cast<int>(*code), text::strip(lines[i + 1])});
    }
    return out;
}

// Works as a state machine over the pairs. A pair of code 0 completes the entity being gathered
// and decides where the next one goes; the other pairs fill the section name, a header variable, a
// block's header or the current entity, depending on the state.
DxfDrawing _parse(std::string_view content) {
    // A section's name arrives in a later pair of code 2, which is why there is a state between
    // SECTION and the named section.
    enum class Sec { None, AwaitingName, Named };
    DxfDrawing out;
    Sec sec = Sec::None;
    std::string sec_name;
    // Gathered here and stored when the next pair of code 0 arrives, so the last entity of a
    // section is stored by the ENDSEC after it.
    std::optional<DxfEntity> current;
    // The list that finished entities go to, either the drawing's or the open block's; null while
    // entities are not collected.
    std::vector<DxfEntity>* target = nullptr;
    // Blocks are kept alive until the end so that an open polyline's list
    // never dangles, even after its block was replaced by a later one.
    std::vector<std::unique_ptr<DxfBlock>> arena;
    // Points into the arena. A later block of the same name takes over the entry, so the last
    // definition counts.
    std::map<std::string, DxfBlock*> named;
    DxfBlock* block = nullptr;
    bool block_header = false;
    std::vector<DxfEntity>* poly_list = nullptr;
    // The open polyline is kept as list and index, because a pointer to the element would dangle
    // once the list grows.
    std::size_t poly_index = 0;
    std::optional<std::string> header_var;

    auto in = [&](std::string_view name) { return sec == Sec::Named && sec_name == name; };

    for (const DxfPair& p : _pairs(content)) {
        if (p.code == 0) {
            // The finished entity is stored before the new value is looked at, since ENDSEC and
            // ENDBLK below clear the target it belongs to.
            if (current) {
                DxfEntity e = std::move(*current);
                current.reset();
                if (e.type == "VERTEX" && poly_list) {
                    (*poly_list)[poly_index].children.push_back(std::move(e));
                } else if (e.type == "SEQEND") {
                    // Later VERTEX entities are no longer children of that polyline.
                    poly_list = nullptr;
                } else if (target) {
                    const bool is_poly = e.type == "POLYLINE";
                    target->push_back(std::move(e));
                    if (is_poly) {
                        poly_list = target;
                        poly_index = target->size() - 1;
                    }
                }
            }
            const std::string_view v = p.value;
            if (v == "SECTION") {
                sec = Sec::AwaitingName;
                sec_name.clear();
            } else if (v == "ENDSEC") {
                sec = Sec::None;
                sec_name.clear();
                target = nullptr;
            } else if (in("BLOCKS") && v == "BLOCK") {
                arena.push_back(std::make_unique<DxfBlock>());
                block = arena.back().get();
                // Until the next pair of code 0, the pairs describe the block itself: its name and
                // base point.
                block_header = true;
                target = nullptr;
            } else if (in("BLOCKS") && v == "ENDBLK") {
                // A block is registered at its end, and one without a name is left out because no
                // insertion could refer to it.
                if (block && !block->name.empty()) named[block->name] = block;
                block = nullptr;
                block_header = false;
                target = nullptr;
            } else if (in("BLOCKS") && block_header) {
                // The first entity ends the block's header; with the target set, the code below
                // starts gathering this same entity.
                block_header = false;
                target = &block->entities;
            } else if (in("ENTITIES")) {
                target = &out.entities;
            }
            if ((in("ENTITIES") || in("BLOCKS")) && target) {
                current.emplace();
                current->type = std::string(v);
            }
            continue;
        }
        if (sec == Sec::AwaitingName) {
            if (p.code == 2) {
                sec = Sec::Named;
                sec_name = std::string(p.value);
            }
        } else if (in("HEADER")) {
            if (p.code == 9) {
                header_var = std::string(p.value);
            } else if (header_var) {
                // The first value is kept when a variable has several pairs, as a point with x, y
                // and z does.
                out.header.try_emplace(*header_var, std::string(p.value));
            }
        } else if (in("BLOCKS") && block_header && block) {
            if (p.code == 2)
                block->name = std::string(p.value);
            else if (p.code == 10)
                block->base.x = _required_number(p.value);
            else if (p.code == 20)
                block->base.y = _required_number(p.value);
        } else if (current) {
            current->data.emplace_back(p.code, std::string(p.value));
        }
    }
    for (auto& [name, b] : named) {
        b->name = name;
        // Moving out of the arena waits until here, when no polyline can still be open.
        out.blocks[name] = std::move(*b);
    }
    return out;
}

// ------------------------------------------------------------------ sampling

double _unwind(double a0, double a1, bool ccw, double turn) {
    // Moves a1 by whole turns until it lies strictly beyond a0 in the given direction: 350 and 10
    // degrees counter-clockwise give 370, and equal angles give one full turn. An a1 already
    // beyond a0 is returned unchanged, even several turns away.
    auto done = [&](double x) { return ccw ? x > a0 : x < a0; };
    const double step = ccw ? turn : -turn;
    for (int k = 0; k < 64 && !done(a1); ++k) a1 += step;
    if (done(a1)) return a1;
    // Far apart: whole turns at once.
    const double k = std::floor(std::fabs(a0 - a1) / turn) + 1.0;
    // For a0 = 36000 and a1 = 0 the 64 single steps reach 23040; the gap of 12960 is 36 turns, so
    // 37 are added and a1 becomes 36360.
    a1 += k * step;
    if (done(a1)) return a1;
    // a0 is so large that a turn does not register: one turn from a0, as far
    // as the magnitude allows; never loops.
    return a0 + step;
}

namespace {

void unwind_pair(double& a0, double& a1, bool ccw, double turn) {
    // Angles too large for a turn to change them are first reduced to one turn.
    if (std::fabs(a0) > 1e12 || std::fabs(a1) > 1e12) {
        // Whole turns do not change a direction, so the arc's ends stay where they were, up to
        // rounding.
        a0 = std::fmod(a0, turn);
        a1 = std::fmod(a1, turn);
    }
    a1 = _unwind(a0, a1, ccw, turn);
}

}  // namespace

PointList _arc_pts(Point2 c, double r, double a0, double a1, bool ccw, FlattenBudget& budget) {
    unwind_pair(a0, a1, ccw, TWO_PI);
    // Taking one more than the whole number of steps keeps each step below ARC_STEP; even the
    // shortest arc gets 2.
    const double nd = std::max(2.0, std::floor(std::fabs(a1 - a0) / ARC_STEP) + 1.0);
    // n segments have n + 1 points, paid for before any memory is reserved.
    budget.add_points(nd + 1.0);
    const auto n = static_cast<std::size_t>(nd);
    PointList pts;
    pts.reserve(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
        const double a = a0 + (a1 - a0) * static_cast<double>(i) / static_cast<double>(n);
        pts.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return pts;
}

// Gives the points of one polyline segment after p, ending in q. p is left out because the caller
// already has it as the end of the segment before.
PointList _bulge(Point2 p, Point2 q, double b, FlattenBudget& budget) {
    const double dx = q.x - p.x;
    const double dy = q.y - p.y;
    const double c = std::hypot(dx, dy);
    // The formulas below divide by the bulge and by the chord length, so a nearly flat or
    // zero-length segment is just its end point.
    if (std::fabs(b) < 1e-9 || c < 1e-12) {
        budget.add_points(1.0);
        return {q};
    }
    const double ux = dx / c;
    const double uy = dy / c;
    const Point2 m{(p.x + q.x) / 2.0, (p.y + q.y) / 2.0};
    // Signed distance from the chord's middle m to the centre, along the chord's left normal. For
    // p = (0,0), q = (2,0) and b = 0.5 it is 0.75, so the centre is (1, 0.75) and the radius 1.25.
    const double h = c * (1.0 - b * b) / (4.0 * b);
    const Point2 centre{m.x - uy * h, m.y + ux * h};
    const double r = c * (1.0 + b * b) / (4.0 * std::fabs(b));
    const double a0 = std::atan2(p.y - centre.y, p.x - centre.x);
    const double a1 = std::atan2(q.y - centre.y, q.x - centre.x);
    // The sign of the bulge gives the direction: positive runs counter-clockwise from p to q.
    PointList pts = _arc_pts(centre, r, a0, a1, b > 0.0, budget);
    // Replaces the computed end by the given one, so rounding in sine and cosine leaves no gap to
    // the next segment.
    pts.back() = q;
    pts.erase(pts.begin());
    return pts;
}

PointList _bspline(const PointList& ctrl, const std::vector<double>& knots, int degree,
                   FlattenBudget& budget, int steps) {
    const std::size_t n = ctrl.size();
    // The knots must number control points + degree + 1: 4 points of degree 3 need 8. If anything
    // does not fit, the control points themselves are returned as the polyline.
    const bool usable = n >= 2 && !knots.empty() && degree >= 1 &&
                        degree <= DXF_MAX_SPLINE_DEGREE && static_cast<std::size_t>(degree) < n &&
                        knots.size() == n + static_cast<std::size_t>(degree) + 1;
    if (!usable) {
        budget.add_points(static_cast<double>(n));
        return ctrl;
    }
    const auto p = static_cast<std::size_t>(degree);
    budget.add_points(static_cast<double>(steps) + 1.0);
    // The curve is defined between these two knots only; the ones outside them just shape its
    // ends.
    const double t0 = knots[p];
    const double t1 = knots[n];
    PointList out;
    out.reserve(static_cast<std::size_t>(steps) + 1);
    std::vector<Point2> d(p + 1);
    std::size_t k = p;
    for (int i = 0; i <= steps; ++i) {
        const double t = t0 + (t1 - t0) * i / steps;
        // Finds the knot span that holds t. Stopping at n - 1 keeps the last sample in the last
        // span and the control point index j + k - p below n.
        k = p;
        while (k < n - 1 && t >= knots[k + 1]) ++k;
        for (std::size_t j = 0; j <= p; ++j) d[j] = ctrl[j + k - p];
        // De Boor's scheme: each round blends neighbouring points, and after p rounds d[p] lies on
        // the curve.
        for (std::size_t r = 1; r <= p; ++r) {
            // Runs downwards because d[j] needs the d[j - 1] of the round before, which an upward
            // loop would already have replaced.
            for (std::size_t j = p; j >= r; --j) {
                const double lo = knots[j + k - p];
                const double hi = knots[j + 1 + k - r];
                // Repeated knots make an interval of width 0; alpha 0 then takes the left point
                // instead of dividing by zero.
                const double alpha = hi - lo == 0.0 ? 0.0 : (t - lo) / (hi - lo);
                d[j] = {(1.0 - alpha) * d[j - 1].x + alpha * d[j].x,
                        (1.0 - alpha) * d[j - 1].y + alpha * d[j].y};
            }
        }
        out.push_back(d[p]);
    }
    return out;
}

// ------------------------------------------------------------------ flattening

namespace {

struct Vertex {
    // The position, and the bulge of the segment that starts at this vertex.
    double x, y, b;
};

PointList polyline_from(const std::vector<Vertex>& v, bool closed, double sx,
                        FlattenBudget& budget) {
    if (v.empty()) return {};
    budget.add_points(1.0);
    PointList pts{Point2{v[0].x, v[0].y}};
    const std::size_t n = v.size();
    // A closed polyline has one more segment, back to the first vertex, so 4 straight vertices
    // give 5 points with the first repeated at the end; open they give 4.
    const std::size_t segs = closed ? n : n - 1;
    for (std::size_t i = 0; i < segs; ++i) {
        const Vertex& a = v[i];
        const Vertex& b = v[(i + 1) % n];
        const PointList ext = _bulge({a.x, a.y}, {b.x, b.y}, a.b, budget);
        pts.insert(pts.end(), ext.begin(), ext.end());
    }
    // Mirroring comes after the bulges have become points, so their signs need no change.
    if (sx < 0)
        for (Point2& p : pts) p.x = -p.x;
    return pts;
}

void mirror_x(PointList& pts, double sx) {
    if (sx < 0)
        for (Point2& p : pts) p.x = -p.x;
}

}  // namespace

// A downward extrusion (negative z in code 230) means that x is drawn mirrored; without the code
// the direction is up.
double _extrusion_sign(const DxfEntity& e) { return e.first(230, 1.0) < 0.0 ? -1.0 : 1.0; }

// Gives an entity as point lists in drawing coordinates, and an empty result for a type it does
// not draw. The budget is charged along the way, so it must be the same object for the whole
// drawing, nested blocks included.
std::vector<PointList> _entity_polylines(const DxfEntity& e,
                                         const std::map<std::string, DxfBlock>& blocks,
                                         FlattenBudget& budget, int depth) {
    const std::string& t = e.type;
    if (t == "LINE") {
        budget.add_points(2.0);
        return {{{e.first(10), e.first(20)}, {e.first(11), e.first(21)}}};
    }
    if (t == "CIRCLE") {
        const double sx = _extrusion_sign(e);
        // A full circle is symmetrical, so mirroring the centre is enough.
        return {_arc_pts({e.first(10) * sx, e.first(20)}, e.first(40), 0.0, TWO_PI, true, budget)};
    }
    if (t == "ARC") {
        const double sx = _extrusion_sign(e);
        PointList pts = _arc_pts({e.first(10), e.first(20)}, e.first(40), radians(e.first(50, 0.0)),
                                 radians(e.first(51, 360.0)), true, budget);
        // The arc is sampled with its own angles first and the finished points are mirrored, so
        // the angles need no conversion.
        mirror_x(pts, sx);
        return {pts};
    }
    if (t == "ELLIPSE") {
        const double sx = _extrusion_sign(e);
        const double cx = e.first(10), cy = e.first(20);
        // The end of the major axis, relative to the centre. The minor axis is this vector turned
        // by 90 degrees and scaled by the ratio: (10, 0) with ratio 0.5 puts u = PI / 2 at 5 above
        // the centre.
        const double mx = e.first(11, 1.0), my = e.first(21, 0.0);
        const double ratio = e.first(40, 1.0);
        // These limits are parameters in radians, unlike the degrees of an ARC.
        double s = e.first(41, 0.0);
        double en = e.first(42, TWO_PI);
        unwind_pair(s, en, true, TWO_PI);
        const double span = en - s;
        const double nd = std::max(8.0, std::floor(span / ARC_STEP));
        budget.add_points(nd + 1.0);
        const auto n = static_cast<std::size_t>(nd);
        PointList pts;
        pts.reserve(n + 1);
        for (std::size_t i = 0; i <= n; ++i) {
            const double u = s + span * static_cast<double>(i) / static_cast<double>(n);
            pts.push_back({cx + mx * std::cos(u) - my * ratio * std::sin(u),
                           cy + my * std::cos(u) + mx * ratio * std::sin(u)});
        }
        mirror_x(pts, sx);
        return {pts};
    }
    if (t == "LWPOLYLINE") {
        const double sx = _extrusion_sign(e);
        const bool closed = has_bit(e.first(70, 0.0), 1);
        std::vector<Vertex> v;
        for (const auto& [code, val] : e.data) {
            // A pair of code 10 opens the next vertex; 20 and 42 belong to the vertex opened last
            // and are ignored before the first.
            if (code == 10) {
                v.push_back({_required_number(val), 0.0, 0.0});
            } else if (code == 20 && !v.empty()) {
                v.back().y = _required_number(val);
            } else if (code == 42 && !v.empty()) {
                v.back().b = _required_number(val);
            }
        }
        return {polyline_from(v, closed, sx, budget)};
    }
    if (t == "POLYLINE") {
        const double sx = _extrusion_sign(e);
        const bool closed = has_bit(e.first(70, 0.0), 1);
        std::vector<Vertex> v;
        for (const DxfEntity& c : e.children) {
            // Vertices with this flag bit take no part in the outline.
            if (has_bit(c.first(70, 0.0), 16)) continue;
            v.push_back({c.first(10), c.first(20), c.first(42)});
        }
        return {polyline_from(v, closed, sx, budget)};
    }
    if (t == "SPLINE") {
        double deg = e.first(71, 3.0);
        if (deg == 0.0) deg = 3.0;
        deg = std::trunc(deg);
        // A degree too large for the cast becomes -1, which _bspline does not accept, so the
        // control points are used as they are.
        const int degree = std::fabs(deg) < 1e6 ? static_cast<int>(deg) : -1;
        const std::vector<double> knots = e.all(40);
        const std::vector<double> cx = e.all(10), cy = e.all(20);
        PointList pts;
        // Without at least two complete control points the fit points of codes 11 and 21 are
        // joined by straight lines instead.
        if (cx.size() >= 2 && cy.size() == cx.size()) {
            PointList ctrl;
            ctrl.reserve(cx.size());
            for (std::size_t i = 0; i < cx.size(); ++i) ctrl.push_back({cx[i], cy[i]});
            pts = _bspline(ctrl, knots, degree, budget);
        } else {
            const std::vector<double> fx = e.all(11), fy = e.all(21);
            const std::size_t m = std::min(fx.size(), fy.size());
            budget.add_points(static_cast<double>(m));
            for (std::size_t i = 0; i < m; ++i) pts.push_back({fx[i], fy[i]});
        }
        if (pts.size() < 2) return {};
        return {pts};
    }
    // The depth limit ends blocks that insert themselves, directly or through others; a deeper
    // insertion gives nothing.
    if (t == "INSERT" && depth < 8) {
        const auto it = blocks.find(e.first_text(2));
        if (it == blocks.end()) return {};
        const DxfBlock& blk = it->second;
        const Point2 ins{e.first(10), e.first(20)};
        double kx = e.first(41, 1.0);
        double ky = e.first(42, 1.0);
        // A factor of 0 would flatten the block, so it counts as 1. Negative factors stay and
        // mirror it.
        if (kx == 0.0) kx = 1.0;
        if (ky == 0.0) ky = 1.0;
        const double rot = radians(e.first(50, 0.0));
        const double c = std::cos(rot), s = std::sin(rot);
        std::vector<PointList> out;
        for (const DxfEntity& child : blk.entities) {
            // Paid for each child before it is flattened, so children that draw nothing count as
            // well.
            budget.add_inserted();
            for (PointList& pl : _entity_polylines(child, blocks, budget, depth + 1)) {
                for (Point2& p : pl) {
                    const double x = (p.x - blk.base.x) * kx;
                    const double y = (p.y - blk.base.y) * ky;
                    // The order is base point, scale, rotation, insertion point. With base (1,0),
                    // scale 2, 90 degrees and insertion at (10,10), the point (3,0) goes through
                    // (4,0) and (0,4) to (10,14).
                    p = {x * c - y * s + ins.x, x * s + y * c + ins.y};
                }
                out.push_back(std::move(pl));
            }
        }
        return out;
    }
    return {};
}

// ------------------------------------------------------------------ chaining

std::pair<std::vector<PointList>, std::vector<PointList>> _chain(std::vector<PointList> lists,
                                                                 double tol, std::size_t budget) {
    // Joins pieces whose ends lie within tol of each other and returns the closed chains first,
    // the open ones second. Pieces with fewer than 2 points are dropped, and a piece that closes
    // by itself is a loop at once.
    std::vector<PointList> loops, opens;
    std::vector<PointList> pending;
    for (PointList& l : lists) {
        if (l.size() < 2) continue;
        if (l.size() > 2 && dist(l.front(), l.back()) <= tol)
            loops.push_back(std::move(l));
        else
            pending.push_back(std::move(l));
    }
    if (pending.empty()) return {loops, opens};

    // Endpoint grid: a piece that touches a point within tol has an endpoint
    // in one of the nine cells around it. The pending order (first piece
    // that touches wins) is kept by taking the smallest live index.
    PointBox ends;
    for (const PointList& l : pending)
        for (const Point2& p : {l.front(), l.back()})
            if (std::isfinite(p.x) && std::isfinite(p.y)) ends.add(p);
    // Without a finite end point there is no extent, and the grid starts at the origin.
    if (!ends.any) ends.x0 = ends.x1 = ends.y0 = ends.y1 = 0.0;
    const double x0 = ends.x0, y0 = ends.y0;
    const double ext = std::max(ends.x1 - x0, ends.y1 - y0);
    // A cell at least twice tol wide keeps touching ends in the same or adjacent cells; the second
    // term limits the grid to about a million cells per axis. An extent of 1000 with tol 0.201
    // gives cells of 0.402.
    double cell = std::max(2.0 * tol, ext / 1048576.0);
    if (!(cell > 0.0) || !std::isfinite(cell)) cell = std::isfinite(ext) && ext > 0 ? ext : 1.0;
    auto cell_of = [&](Point2 p) -> std::pair<std::int64_t, std::int64_t> {
        const double fx = std::floor((p.x - x0) / cell);
        const double fy = std::floor((p.y - y0) / cell);
        auto clampi = [](double f) {
            // NaN fails this test as well and lands in cell 0; large values are capped below, so
            // the cast is always defined.
            if (!(f >= 0.0)) return std::int64_t{0};
            return static_cast<std::int64_t>(std::min(f, 2097152.0));
        };
        return {clampi(fx), clampi(fy)};
    };
    // The second index stays well below the factor 4194304, so two different cells cannot share a
    // key.
    auto key = [](std::int64_t cx, std::int64_t cy) { return cx * 4194304 + cy; };
    struct Cell {
        std::vector<std::size_t> ids;
        // Entries before this position are used up and are not looked at again.
        std::size_t head = 0;
    };
    std::unordered_map<std::int64_t, Cell> grid;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const auto a = cell_of(pending[i].front());
        const auto b = cell_of(pending[i].back());
        // Filing one cell further along both axes lets the search run from cx to cx + 2 without
        // negative indices. Pieces are filed in index order, so the ids of a cell are ascending.
        grid[key(a.first + 1, a.second + 1)].ids.push_back(i);
        // A piece with both ends in one cell is filed there once.
        if (b != a) grid[key(b.first + 1, b.second + 1)].ids.push_back(i);
    }
    std::vector<char> alive(pending.size(), 1);
    std::size_t live_count = pending.size();
    std::size_t last = pending.size();  // live indices are below this

    std::size_t work = 0;
    auto touches = [&](std::size_t q, Point2 s, Point2 e) {
        // Counts the pairs compared, since many ends crowded into a few cells would otherwise make
        // the search quadratic.
        if (++work > budget)
            throw DxfError("DXF çizimi çok karmaşık: parçalar makul sürede birleştirilemiyor");
        const PointList& l = pending[q];
        return dist(e, l.front()) <= tol || dist(e, l.back()) <= tol ||
               dist(s, l.back()) <= tol || dist(s, l.front()) <= tol;
    };
    auto first_touching = [&](Point2 s, Point2 e) {
        // Gives the smallest live index that touches either end of the chain; pending.size() means
        // none.
        std::size_t best = pending.size();
        for (const Point2& at : {e, s}) {
            const auto [cx, cy] = cell_of(at);
            for (std::int64_t ix = cx; ix <= cx + 2; ++ix)
                for (std::int64_t iy = cy; iy <= cy + 2; ++iy) {
                    auto it = grid.find(key(ix, iy));
                    if (it == grid.end()) continue;
                    Cell& c = it->second;
                    while (c.head < c.ids.size() && !alive[c.ids[c.head]]) ++c.head;
                    for (std::size_t k = c.head; k < c.ids.size(); ++k) {
                        const std::size_t q = c.ids[k];
                        // The ids ascend, so nothing further in this cell can be better than the
                        // piece already found.
                        if (q >= best) break;
                        if (alive[q] && touches(q, s, e)) {
                            best = q;
                            break;
                        }
                    }
                }
        }
        return best;
    };

    while (live_count > 0) {
        while (!alive[last - 1]) --last;
        // Each chain starts from the last live piece and then takes in the first ones that touch
        // it.
        const std::size_t cur = last - 1;
        alive[cur] = 0;
        --live_count;
        std::deque<Point2> chain(pending[cur].begin(), pending[cur].end());
        while (live_count > 0) {
            // The ends are copied, not referenced, because the deque changes below.
            const Point2 s = chain.front();
            const Point2 e = chain.back();
            const std::size_t q = first_touching(s, e);
            if (q >= pending.size()) break;
            const PointList& l = pending[q];
            // The chain's end is tried before its start. The piece is reversed where its far end
            // touches, and its joint point is left out: chain A-B with piece C-B gives A-B-C.
            if (dist(e, l.front()) <= tol) {
                chain.insert(chain.end(), l.begin() + 1, l.end());
            } else if (dist(e, l.back()) <= tol) {
                chain.insert(chain.end(), l.rbegin() + 1, l.rend());
            } else if (dist(s, l.back()) <= tol) {
                chain.insert(chain.begin(), l.begin(), l.end() - 1);
            } else {
                chain.insert(chain.begin(), l.rbegin(), l.rend() - 1);
            }
            // Marked as used only after its points are in the chain; from then on the grid search
            // skips it.
            alive[q] = 0;
            --live_count;
        }
        PointList done(chain.begin(), chain.end());
        // The end need not equal the start exactly; within tol counts as closed, and both points
        // stay in the list.
        if (done.size() > 2 && dist(done.front(), done.back()) <= tol)
            loops.push_back(std::move(done));
        else
            opens.push_back(std::move(done));
    }
    return {loops, opens};
}

// ------------------------------------------------------------------ section values

double area(const PointList& loop) {
    // Shoelace sum, positive for a counter-clockwise loop. There is no wrap from last to first, so
    // the loop has to repeat its first point: the unit square given as 5 points sums to 2 and
    // returns 1.
    double s = 0.0;
    for (std::size_t i = 0; i + 1 < loop.size(); ++i)
        s += loop[i].x * loop[i + 1].y - loop[i + 1].x * loop[i].y;
    return s / 2.0;
}

// Counts how often a ray from p towards larger x crosses the loop; an odd number means inside.
bool _inside(Point2 p, const PointList& loop) {
    bool in = false;
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
        const Point2& a = loop[i];
        const Point2& b = loop[i + 1];
        // Testing one end with > and the other with its opposite counts a shared vertex once. A
        // horizontal edge never passes, so the division below has no zero divisor.
        if ((a.y > p.y) != (b.y > p.y)) {
            const double y = (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x;
            if (p.x < y) in = !in;
        }
    }
    return in;
}

// After reading, the loops are sorted by falling area, so the first one is the largest.
PointList ProfileSection::outer() const { return loops.empty() ? PointList{} : loops.front(); }

// For each loop, counts the larger loops that contain its first point: 0 for an outline, 1 for a
// hole in it, 2 for an island in the hole. One point stands for the whole loop, so the loops are
// taken not to cross each other.
std::vector<int> _nesting_depths(const std::vector<PointList>& loops, std::size_t budget) {
    const std::size_t n = loops.size();
    struct Info {
        // Absolute area and bounding box; y is a point's x here, and z its y, as in the section's
        // own axes.
        double area, y0, z0, y1, z1;
    };
    std::vector<Info> info(n);
    for (std::size_t i = 0; i < n; ++i) {
        Info b{std::fabs(area(loops[i])), HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
        for (const Point2& p : loops[i]) {
            b.y0 = std::min(b.y0, p.x);
            b.z0 = std::min(b.z0, p.y);
            b.y1 = std::max(b.y1, p.x);
            b.z1 = std::max(b.z1, p.y);
        }
        info[i] = b;
    }
    // Candidate holders of a point are found through a grid over the loops'
    // boxes: a loop is filed in every cell its box covers, or, when that would
    // file too much, in a list that every point consults.
    double uy0 = HUGE_VAL, uz0 = HUGE_VAL, uy1 = -HUGE_VAL, uz1 = -HUGE_VAL;
    for (std::size_t i = 0; i < n; ++i) {
        if (loops[i].empty()) continue;
        uy0 = std::min(uy0, info[i].y0);
        uz0 = std::min(uz0, info[i].z0);
        uy1 = std::max(uy1, info[i].y1);
        uz1 = std::max(uz1, info[i].z1);
    }
    // About one cell per loop: 100 loops give a grid of 10 by 10.
    const std::size_t g = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::sqrt(static_cast<double>(n))), 1, 512);
    const double gd = static_cast<double>(g);
    // A box without width, or one too wide to measure, gets cell size 1, so the division in `cell`
    // stays defined.
    const double cw = uy1 > uy0 && std::isfinite(uy1 - uy0) ? (uy1 - uy0) / gd : 1.0;
    const double ch = uz1 > uz0 && std::isfinite(uz1 - uz0) ? (uz1 - uz0) / gd : 1.0;
    auto cell = [&](double v, double origin, double size) {
        const double f = std::floor((v - origin) / size);
        if (!(f >= 0.0)) return std::size_t{0};
        // A value on the far edge would fall just outside the grid and is put into the last cell.
        return std::min(static_cast<std::size_t>(std::min(f, gd)), g - 1);
    };
    std::vector<std::vector<std::size_t>> grid(g * g);
    std::vector<std::size_t> wide;
    {
        std::vector<std::pair<std::size_t, std::size_t>> cover;  // (cells, loop)
        for (std::size_t j = 0; j < n; ++j) {
            if (loops[j].empty()) continue;
            const std::size_t nx = cell(info[j].y1, uy0, cw) - cell(info[j].y0, uy0, cw) + 1;
            const std::size_t nz = cell(info[j].z1, uz0, ch) - cell(info[j].z0, uz0, ch) + 1;
            cover.emplace_back(nx * nz, j);
        }
        // Loops that cover few cells are filed first, so the space left runs out on the largest
        // ones, which then go to `wide`.
        std::stable_sort(cover.begin(), cover.end());
        std::size_t filed = 0;
        // On average 32 cells per loop plus one per grid cell: 100 loops in a 10 by 10 grid may
        // fill 3300 entries.
        const std::size_t cap = 32 * n + g * g;
        for (const auto& [cells, j] : cover) {
            if (filed + cells > cap) {
                wide.push_back(j);
                continue;
            }
            filed += cells;
            for (std::size_t x = cell(info[j].y0, uy0, cw); x <= cell(info[j].y1, uy0, cw); ++x)
                for (std::size_t z = cell(info[j].z0, uz0, ch); z <= cell(info[j].z1, uz0, ch); ++z)
                    grid[x * g + z].push_back(j);
        }
    }
    std::size_t work = 0;
    auto spend = [&](std::size_t units) {
        work += units;
        if (work > budget)
            throw DxfError("DXF çizimi çok karmaşık: iç içe konturlar makul sürede hesaplanamıyor");
    };
    std::vector<int> depths(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (loops[i].empty()) continue;
        const Point2 p = loops[i].front();
        int d = 0;
        auto consider = [&](std::size_t j) {
            spend(1);
            // A holder must be larger by more than rounding, so two identical loops drawn on top
            // of each other do not contain one another.
            if (j == i || !(info[j].area > info[i].area + 1e-9)) return;
            const Info& b = info[j];
            if (p.x < b.y0 || p.x > b.y1 || p.y < b.z0 || p.y > b.z1) return;
            // The full test walks the whole loop and is charged by its length; the box test before
            // it spares most distant loops that cost.
            spend(loops[j].size());
            if (_inside(p, loops[j])) ++d;
        };
        // A loop is filed either in the grid or in `wide`, and once per cell, so it is considered
        // once for each point.
        for (std::size_t j : grid[cell(p.x, uy0, cw) * g + cell(p.y, uz0, ch)]) consider(j);
        for (std::size_t j : wide) consider(j);
        depths[i] = d;
    }
    return depths;
}

std::vector<int> ProfileSection::loop_depths() const {
    // The largest size_t value means no practical limit; the reader has already run the same count
    // under DXF_MAX_WORK for the loops it returns.
    return _nesting_depths(loops, static_cast<std::size_t>(-1));
}

// Even depths bound material from outside, so an island inside a hole is included next to the
// outermost loops.
std::vector<PointList> ProfileSection::outer_loops() const {
    const std::vector<int> d = loop_depths();
    std::vector<PointList> out;
    for (std::size_t i = 0; i < loops.size(); ++i)
        if (d[i] % 2 == 0) out.push_back(loops[i]);
    return out;
}

// Odd depths are the holes.
std::vector<PointList> ProfileSection::inner() const {
    const std::vector<int> d = loop_depths();
    std::vector<PointList> out;
    for (std::size_t i = 0; i < loops.size(); ++i)
        if (d[i] % 2 == 1) out.push_back(loops[i]);
    return out;
}

std::vector<std::size_t> simplify(const PointList& loop, double angle_deg, std::size_t max_pts) {
    // The last point repeats the first and is not counted as a corner.
    const std::size_t n = loop.empty() ? 0 : loop.size() - 1;
    std::vector<std::size_t> idx;
    // With fewer than 3 distinct points there is no direction change to measure, so all indices
    // are kept.
    if (n < 3) {
        for (std::size_t i = 0; i < n; ++i) idx.push_back(i);
        return idx;
    }
    const double thr = radians(angle_deg);
    for (std::size_t i = 0; i < n; ++i) {
        const Point2& prev = loop[i == 0 ? n - 1 : i - 1];
        const Point2& cur = loop[i];
        const Point2& next = loop[(i + 1) % n];
        const double din = std::atan2(cur.y - prev.y, cur.x - prev.x);
        const double dout = std::atan2(next.y - cur.y, next.x - cur.x);
        double turn = dout - din;
        // Brings the difference back to half a turn at most: from 170 to -170 degrees is -340,
        // which becomes a turn of 20.
        if (turn > PI) turn -= TWO_PI;
        if (turn < -PI) turn += TWO_PI;
        if (std::fabs(turn) > thr) idx.push_back(i);
    }
    if (idx.size() > max_pts && max_pts > 0) {
        std::vector<std::size_t> kept;
        kept.reserve(max_pts);
        // Thins the corners evenly over the loop: 10 corners with a limit of 4 keep numbers 0, 2,
        // 5 and 7. A limit of 0 means no thinning.
        for (std::size_t k = 0; k < max_pts; ++k) kept.push_back(idx[k * idx.size() / max_pts]);
        return kept;
    }
    return idx;
}

// ------------------------------------------------------------------ reading

namespace {

std::pair<double, double> rotation(double rotate) {
    if (!std::isfinite(rotate)) throw DxfError("Geçersiz döndürme açısı");
    const double r = radians(text::floor_mod(rotate, 360.0));
    // Rounding makes right angles exact: the cosine of 90 degrees would otherwise be about 6e-17
    // and tilt straight edges slightly. An angle of 450 counts as 90.
    return {text::round_to(std::cos(r), 12), text::round_to(std::sin(r), 12)};
}

// Each number read is finite, but scaling, turning or inserting blocks can still overflow, so the
// results are checked again.
void check_finite(const std::vector<PointList>& lists) {
    for (const PointList& l : lists)
        for (const Point2& p : l)
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                throw DxfError("DXF içinde geçersiz (sonsuz) koordinat var");
}

void sort_loops(std::vector<PointList>& loops) {
    // The areas are computed once, not in every comparison, and the stable sort keeps equal loops
    // in their drawing order.
    std::vector<std::pair<double, std::size_t>> keyed;
    keyed.reserve(loops.size());
    for (std::size_t i = 0; i < loops.size(); ++i) keyed.emplace_back(std::fabs(area(loops[i])), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<PointList> sorted;
    sorted.reserve(loops.size());
    for (const auto& [a, i] : keyed) sorted.push_back(std::move(loops[i]));
    loops = std::move(sorted);
}

}  // namespace

ProfileSection read_dxf(const std::filesystem::path& path, double rotate, bool mirror) {
    return _section_from_bytes(read_bytes(path), utf8_of(path.filename()), rotate, mirror);
}

ProfileSection _section_from_bytes(std::string_view bytes, std::string source, double rotate,
                                   bool mirror) {
    if (_is_binary_dxf(bytes)) throw DxfError(MSG_BINARY);
    // A bad angle is refused before any time is spent on parsing.
    const auto [c, s] = rotation(rotate);
    const std::string content = _decode_dxf(bytes);
    const DxfDrawing dr = _parse(content);

    FlattenBudget budget;
    std::vector<PointList> lists;
    for (const DxfEntity& e : dr.entities) {
        if (is_skipped(e.type)) continue;
        // One entity can give several lists, and those with a single point cannot form a line.
        for (PointList& pl : _entity_polylines(e, dr.blocks, budget))
            if (pl.size() >= 2) lists.push_back(std::move(pl));
    }
    if (lists.empty()) throw DxfError(MSG_NO_LINES);

    std::string units = "4";
    if (auto it = dr.header.find("$INSUNITS"); it != dr.header.end())
        units = std::string(text::strip(it->second));
    // Drawings in inches are scaled to millimetres: 2 becomes 50.8. Any other unit code leaves the
    // numbers as they are.
    const double factor = units == "1" ? 25.4 : 1.0;

    for (PointList& l : lists)
        for (Point2& p : l) {
            double x = p.x * factor;
            const double y = p.y * factor;
            // Mirroring comes before the rotation; the other order would turn the part the
            // opposite way.
            if (mirror) x = -x;
            p = {x * c - y * s, x * s + y * c};
        }
    check_finite(lists);

    PointBox ex;
    ex.add(lists);
    const double w = ex.x1 - ex.x0;
    const double h = ex.y1 - ex.y0;
    if (!std::isfinite(w) || !std::isfinite(h))
        throw DxfError("DXF çizimi geçerli ölçülerin dışında");
    // The joining tolerance grows with the drawing: a size of 100 by 50 gives 0.021, and one
    // smaller than 1 is treated as 1.
    const double tol = std::max({w, h, 1.0}) * 0.0002 + 0.001;

    auto [loops, opens] = _chain(std::move(lists), tol);
    auto to_section = [&](std::vector<PointList>& ls) {
        // Moves the lower edge to 0 and flips x, so the drawing's right edge becomes 0: with x0 =
        // 20 and w = 100, x = 120 goes to 0 and x = 20 to 100. The flip reverses the sign of each
        // area, which sort_loops ignores.
        for (PointList& l : ls)
            for (Point2& p : l) p = {w - (p.x - ex.x0), p.y - ex.y0};
    };
    to_section(loops);
    to_section(opens);
    // Sorting comes before the section is built because outer() takes the first loop as the
    // largest.
    sort_loops(loops);
    // A drawing whose nesting cannot be worked out in reasonable time is
    // refused here rather than stalling every later use of the section.
    (void)_nesting_depths(loops, DXF_MAX_WORK);
    return ProfileSection{std::move(loops), std::move(opens), w, h, std::move(source)};
}

// Applies a further mirror and rotation to a finished section without the drawing. The loops need
// no new sorting, since neither operation changes their areas beyond rounding.
ProfileSection transform_section(const ProfileSection& section, double rotate, bool mirror) {
    const std::pair<double, double> cs = rotation(rotate);
    const double c = cs.first;
    const double s = cs.second;
    // Takes its lists by value, so the given section stays unchanged.
    auto turn = [&](std::vector<PointList> ls) {
        for (PointList& l : ls)
            for (Point2& p : l) {
                // Undoes the flip of x made on reading, so that mirror and rotation act in the
                // drawing's direction; `norm` flips it again. With angle 0 and no mirror, 30
                // becomes -30 and then, as x1 is 0, 30 again.
                double x = -p.x;
                const double y = p.y;
                if (mirror) x = -x;
                p = {x * c - y * s, x * s + y * c};
            }
        return ls;
    };
    std::vector<PointList> loops = turn(section.loops);
    std::vector<PointList> opens = turn(section.opens);
    PointBox ex;
    ex.add(loops);
    ex.add(opens);
    // Without a point there is no box to measure, so the old width and height are kept.
    if (!ex.any) return ProfileSection{{}, {}, section.width, section.height, section.source};
    auto norm = [&](std::vector<PointList>& ls) {
        // Loops and open pieces share one box, so their position to each other is preserved.
        for (PointList& l : ls)
            for (Point2& p : l) p = {ex.x1 - p.x, p.y - ex.y0};
    };
    norm(loops);
    norm(opens);
    return ProfileSection{std::move(loops), std::move(opens), ex.x1 - ex.x0, ex.y1 - ex.y0,
                          section.source};
}

}  // namespace kelvio
