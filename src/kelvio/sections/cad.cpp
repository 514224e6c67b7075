/*
 * Turns DXF bytes into a small editable drawing and writes such a drawing back as DXF text.
 * Reading checks for the binary form, decodes, parses and then sorts each entity: lines, circles,
 * arcs and polylines keep their shape, other drawable types are flattened to polylines, and what
 * yields nothing is kept as raw pairs for the writer to repeat. One point budget covers the whole
 * drawing. The remaining functions build a drawing from a profile section, sample an entity into
 * points and move it. They work on plain values and share no state.
 */
#include "kelvio/sections/cad.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio {

namespace {

// These types go straight to the raw records without being offered to the flattener. A type
// missing here ends there too when the flattener returns no usable polyline.
const std::string_view NOT_FLATTENED[] = {"TEXT",  "HATCH",  "MTEXT",  "POINT",
                                          "SOLID", "ATTDEF", "ATTRIB", "DIMENSION"};

bool flag_bit(double v, std::int64_t bit) {
    const double t = std::trunc(v);
    // The negated comparison also refuses NaN, and the limit keeps the cast within 64 bits. A
    // value of 129 has bit 1 set, 128 does not.
    if (!(std::fabs(t) < 4.0e18)) return false;
    return (static_cast<std::int64_t>(t) & bit) != 0;
}

// A missing or blank $INSUNITS counts as 4, and a fraction is cut off, so "1.0" gives 1. Text that
// is not a number fails with a message that names the setting.
int units_of(const DxfDrawing& d) {
    std::string u = "4";
    if (auto it = d.header.find("$INSUNITS"); it != d.header.end()) {
        const std::string_view v = text::strip(it->second);
        if (!v.empty()) u = std::string(v);
    }
    double n = 0.0;
    try {
        n = _required_number(u);
    } catch (const DxfError&) {
        throw DxfError("DXF birim değeri ($INSUNITS) okunamadı: '" + marks::data(text::excerpt(u)) + "'");
    }
    const double t = std::trunc(n);
    // The cast to int below is defined only within this range; 3000000000 is refused here.
    if (!(std::fabs(t) <= 2147483647.0))
        throw DxfError("DXF birim değeri ($INSUNITS) okunamadı: '" + marks::data(text::excerpt(u)) + "'");
    return static_cast<int>(t);
}

std::optional<CadEntity> vertices_entity(std::vector<Point2> pts, std::vector<double> bulges,
                                         bool closed, const std::string& layer) {
    // With no entity returned, the caller's list stays empty and the source entity is kept as a
    // raw record instead.
    if (pts.size() < 2) return std::nullopt;
    CadEntity e;
    e.kind = "POLYLINE";
    e.points = std::move(pts);
    e.bulges = std::move(bulges);
    e.closed = closed;
    e.layer = layer;
    return e;
}

// Vertices of a polyline with a downward extrusion, in the drawing's
// coordinates: x mirrored, and so every bulged segment turns the other way.
void mirror_vertices(std::vector<Point2>& pts, std::vector<double>& bulges, double sx) {
    // sx is the 1 or -1 of _extrusion_sign, so a positive value means there is nothing to mirror.
    if (sx > 0) return;
    for (Point2& p : pts) p.x = -p.x;
    for (double& b : bulges) b = -b;
}

// Mirroring x moves the direction a to 180 - a and reverses the turn, so the two ends also swap to
// keep the arc counter-clockwise: 0 to 90 becomes 90 to 180. The old start is saved because it is
// overwritten first.
CadEntity mirrored_arc(CadEntity arc) {
    const double start = arc.start;
    arc.start = 180.0 - arc.end;
    arc.end = 180.0 - start;
    return arc;
}

// Writes one pair as two lines, code then value. The value goes out as it is, so it must not
// contain a line break.
void add_group(std::string& out, int code, std::string_view value) {
    out += std::to_string(code);
    out += '\n';
    out += value;
    out += '\n';
}

std::string fixed8(double v) { return text::format_fixed(v, 8); }

std::string ascii_layer(const std::string& layer) {
    if (layer.empty()) return "0";
    std::string out;
    std::size_t pos = 0;
    while (pos < layer.size()) {
        const char32_t cp = text::next_cp(layer, pos);
        // One '?' stands for a whole code point, not for each of its bytes: "DIŞ" becomes "DI?".
        // Two layers that differ only in such letters therefore get the same name in the file.
        out += cp < 0x80 ? static_cast<char>(cp) : '?';
    }
    return out;
}

}  // namespace

CadDocument read_cad_dxf(const std::filesystem::path& path) {
    return _cad_from_bytes(read_bytes(path), utf8_of(path));
}

CadDocument _cad_from_bytes(std::string_view bytes, std::string path) {
    // This test has to come before decoding, because the pair reader works on text lines and a
    // binary drawing has none.
    if (_is_binary_dxf(bytes))
        throw DxfError("DXF ikili biçimde. AutoCAD'de ASCII DXF olarak kaydedip yeniden açın.");
    const std::string content = _decode_dxf(bytes);
    const DxfDrawing d = _parse(content);
    CadDocument doc;
    doc.path = std::move(path);
    doc.units = units_of(d);
    // Shared by all entities, so many small ones count together against the same limit.
    FlattenBudget budget;
    for (const DxfEntity& e : d.entities) {
        std::string layer = e.first_text(8);
        if (layer.empty()) layer = "0";
        std::vector<CadEntity> made;
        const std::string& t = e.type;
        if (t == "LINE") {
            CadEntity c;
            c.kind = "LINE";
            c.points = {{e.first(10), e.first(20)}, {e.first(11), e.first(21)}};
            c.layer = layer;
            made.push_back(std::move(c));
        } else if (t == "CIRCLE" || t == "ARC") {
            // Read in the drawing's own coordinates, as the section reader
            // sees them: a downward extrusion mirrors x, which turns the
            // arc from `start` to `end` into the one from 180 - end to
            // 180 - start.
            const double sx = _extrusion_sign(e);
            CadEntity c;
            c.kind = t;
            // Mirroring the centre is enough for a circle; an arc also needs its angles changed
            // below.
            c.center = {e.first(10) * sx, e.first(20)};
            c.radius = e.first(40);
            if (t == "ARC") {
                c.start = e.first(50, 0.0);
                c.end = e.first(51, 360.0);
                if (sx < 0) c = mirrored_arc(std::move(c));
            }
            c.layer = layer;
            made.push_back(std::move(c));
        } else if (t == "LWPOLYLINE") {
            std::vector<Point2> pts;
            std::vector<double> bulges;
            for (const auto& [code, val] : e.data) {
                // The pairs are taken in file order: code 10 opens a vertex, and 20 and 42 fill in
                // the one opened last. A vertex without a 42 keeps bulge 0, a straight segment,
                // and a 20 or 42 before the first 10 is ignored.
                if (code == 10) {
                    pts.push_back({_required_number(val), 0.0});
                    bulges.push_back(0.0);
                } else if (code == 20 && !pts.empty()) {
                    pts.back().y = _required_number(val);
                } else if (code == 42 && !pts.empty()) {
                    bulges.back() = _required_number(val);
                }
            }
            mirror_vertices(pts, bulges, _extrusion_sign(e));
            budget.add_points(static_cast<double>(pts.size()));
            if (auto c = vertices_entity(std::move(pts), std::move(bulges),
                                         flag_bit(e.first(70, 0.0), 1), layer))
                made.push_back(std::move(*c));
        } else if (t == "POLYLINE") {
            std::vector<Point2> pts;
            std::vector<double> bulges;
            for (const DxfEntity& v : e.children) {
                // The flattener in dxf.cpp leaves out the same vertices, so both readers see the
                // same outline.
                if (flag_bit(v.first(70, 0.0), 16)) continue;
                pts.push_back({v.first(10), v.first(20)});
                bulges.push_back(v.first(42));
            }
            mirror_vertices(pts, bulges, _extrusion_sign(e));
            budget.add_points(static_cast<double>(pts.size()));
            if (auto c = vertices_entity(std::move(pts), std::move(bulges),
                                         flag_bit(e.first(70, 0.0), 1), layer))
                made.push_back(std::move(*c));
        } else if (std::find(std::begin(NOT_FLATTENED), std::end(NOT_FLATTENED), t) ==
                   std::end(NOT_FLATTENED)) {
            // A block insertion can give several polylines; all of them take the layer of the
            // insertion, not those of the block's own entities.
            for (PointList& pl : _entity_polylines(e, d.blocks, budget)) {
                if (pl.size() < 2) continue;
                bool closed = false;
                if (pl.size() > 2 && std::hypot(pl.back().x - pl.front().x,
                                                pl.back().y - pl.front().y) <= 1e-7) {
                    // The flag replaces the repeated end point: a square that arrives as 5 points
                    // is kept as 4 points and closed.
                    closed = true;
                    pl.pop_back();
                }
                if (pl.size() < 2) continue;
                CadEntity c;
                c.kind = "POLYLINE";
                // The curves are already resolved into points, so each segment is straight.
                c.bulges.assign(pl.size(), 0.0);
                c.points = std::move(pl);
                c.closed = closed;
                c.layer = layer;
                made.push_back(std::move(c));
            }
        }
        if (made.empty()) {
            DxfRecord rec;
            rec.reserve(e.data.size() + 1);
            // The type goes in as a pair of code 0, so that the writer can replay the record pair
            // by pair without knowing the type.
            rec.emplace_back(0, e.type);
            rec.insert(rec.end(), e.data.begin(), e.data.end());
            doc.passthrough.push_back(std::move(rec));
        } else {
            for (CadEntity& c : made) doc.entities.push_back(std::move(c));
        }
    }
    return doc;
}

std::string write_cad_dxf(const CadDocument& doc) {
    std::string out;
    add_group(out, 0, "SECTION");
    add_group(out, 2, "HEADER");
    add_group(out, 9, "$INSUNITS");
    // The code is written unchanged and the coordinates are not converted, so the drawing keeps
    // its scale when read again.
    add_group(out, 70, std::to_string(doc.units));
    add_group(out, 0, "ENDSEC");
    add_group(out, 0, "SECTION");
    add_group(out, 2, "ENTITIES");
    for (const CadEntity& e : doc.entities) {
        const std::string layer = ascii_layer(e.layer);
        // An entity with too few points, or of a kind not tested for here, writes nothing.
        if (e.kind == "LINE" && e.points.size() >= 2) {
            add_group(out, 0, "LINE");
            add_group(out, 8, layer);
            add_group(out, 10, fixed8(e.points[0].x));
            add_group(out, 20, fixed8(e.points[0].y));
            add_group(out, 11, fixed8(e.points[1].x));
            add_group(out, 21, fixed8(e.points[1].y));
        } else if (e.kind == "CIRCLE" || e.kind == "ARC") {
            add_group(out, 0, e.kind);
            add_group(out, 8, layer);
            add_group(out, 10, fixed8(e.center.x));
            add_group(out, 20, fixed8(e.center.y));
            add_group(out, 40, fixed8(e.radius));
            if (e.kind == "ARC") {
                add_group(out, 50, fixed8(e.start));
                add_group(out, 51, fixed8(e.end));
            }
        } else if (e.kind == "POLYLINE" && e.points.size() >= 2) {
            add_group(out, 0, "LWPOLYLINE");
            add_group(out, 8, layer);
            // The vertex count has to stand before the vertices, and it must match the number of
            // 10 and 20 pairs that follow.
            add_group(out, 90, std::to_string(e.points.size()));
            add_group(out, 70, e.closed ? "1" : "0");
            for (std::size_t i = 0; i < e.points.size(); ++i) {
                add_group(out, 10, fixed8(e.points[i].x));
                add_group(out, 20, fixed8(e.points[i].y));
                const double b = i < e.bulges.size() ? e.bulges[i] : 0.0;
                // The bulge follows its own vertex because a reader attaches code 42 to the vertex
                // opened last. Zero can be left out, since it is what the reader assumes.
                if (b != 0.0) add_group(out, 42, text::format_g(b, 10));
            }
        }
    }
    // Raw records come after all modelled entities, so the order between the two groups in the
    // source drawing is not kept.
    for (const DxfRecord& rec : doc.passthrough)
        for (const auto& [code, value] : rec) add_group(out, code, value);
    add_group(out, 0, "ENDSEC");
    add_group(out, 0, "EOF");
    return out;
}

CadDocument section_drawing(const ProfileSection& section, bool close_every_loop) {
    CadDocument doc;
    auto add = [&](const PointList& pts, bool loop) {
        CadEntity e;
        e.kind = "POLYLINE";
        const bool repeats = loop && pts.size() > 2 &&
                             std::hypot(pts.back().x - pts.front().x, pts.back().y - pts.front().y) <= 1e-7;
        // Leaving out the repeated point turns a loop of 5 points into 4 vertices with `closed`
        // set, the same form that _cad_from_bytes gives.
        const std::size_t n = repeats ? pts.size() - 1 : pts.size();
        e.points.reserve(n);
        for (std::size_t i = 0; i < n; ++i) e.points.push_back(Point2{section.width - pts[i].x, pts[i].y});
        e.bulges.assign(e.points.size(), 0.0);
        e.closed = repeats || (loop && close_every_loop);
        doc.entities.push_back(std::move(e));
    };
    for (const PointList& loop : section.loops) add(loop, true);
    for (const PointList& open : section.opens) add(open, false);
    return doc;
}

namespace {

void check_count(double count) {
    // The count is still a double here, so an excessive or NaN value is refused before the callers
    // cast it to int.
    if (!(count <= static_cast<double>(DXF_MAX_POINTS)))
        throw DxfError("Çizim öğesi çok fazla nokta gerektiriyor (en fazla " +
                       marks::counted(static_cast<long long>(DXF_MAX_POINTS), "nokta") + ")");
}

}  // namespace

// `arc_segments` is the number of segments in a full turn; shorter arcs get their share. Each
// polyline segment adds only its end point, so joints are not doubled and a closed polyline ends
// on its first point again. An unknown kind gives an empty list.
std::vector<Point2> entity_points(const CadEntity& e, int arc_segments) {
    constexpr double PI = std::numbers::pi;
    std::vector<Point2> out;
    const double segs = static_cast<double>(arc_segments);
    if (e.kind == "LINE" || e.kind == "POLYLINE") {
        const std::size_t n = e.kind == "LINE" ? std::min<std::size_t>(2, e.points.size())
                                               : e.points.size();
        if (n == 0) return out;
        const bool closed = e.kind == "POLYLINE" && e.closed;
        out.push_back(e.points[0]);
        for (std::size_t i = 0; i < n; ++i) {
            if (i + 1 >= n && !closed) break;
            const Point2 a = e.points[i];
            const Point2 b = e.points[i + 1 < n ? i + 1 : 0];
            const double bulge = e.kind == "POLYLINE" && i < e.bulges.size() ? e.bulges[i] : 0.0;
            const double dx = b.x - a.x;
            const double dy = b.y - a.y;
            const double c = std::hypot(dx, dy);
            // The centre is found by dividing by the bulge and by the chord length, so a tiny
            // value of either is drawn as a straight step.
            if (std::fabs(bulge) < 1e-10 || c < 1e-12) {
                out.push_back(b);
                continue;
            }
            // A bulge is the tangent of a quarter of the sweep: 1 gives half a turn, and a
            // negative one turns clockwise.
            const double sweep = 4.0 * std::atan(bulge);
            // Signed distance from the chord's middle to the centre. From (0,0) to (2,0) with
            // bulge 1 it is 0, so the centre is (1,0), the radius 1, and the arc runs through
            // (1,-1) in 24 steps at 48 per turn.
            const double h = c * (1.0 - bulge * bulge) / (4.0 * bulge);
            const Point2 centre{(a.x + b.x) / 2.0 + h * -dy / c, (a.y + b.y) / 2.0 + h * dx / c};
            const double r = std::hypot(a.x - centre.x, a.y - centre.y);
            const double cd = std::max(2.0, std::floor(segs * std::fabs(sweep) / (2.0 * PI)));
            check_count(static_cast<double>(out.size()) + cd);
            const auto count = static_cast<int>(cd);
            const double a0 = std::atan2(a.y - centre.y, a.x - centre.x);
            for (int j = 1; j <= count; ++j) {
                const double ang = a0 + sweep * j / count;
                out.push_back({centre.x + r * std::cos(ang), centre.y + r * std::sin(ang)});
            }
        }
        return out;
    }
    if (e.kind == "CIRCLE" || e.kind == "ARC") {
        double s = e.kind == "CIRCLE" ? 0.0 : e.start;
        double en = e.kind == "CIRCLE" ? 360.0 : e.end;
        // The loop below could only produce NaN points from such angles.
        if (!std::isfinite(s) || !std::isfinite(en)) return out;
        // At this size an added turn may be lost in rounding, so both angles are first brought
        // within one turn.
        if (std::fabs(s) > 1e12 || std::fabs(en) > 1e12) {
            s = std::fmod(s, 360.0);
            en = std::fmod(en, 360.0);
        }
        // The end is moved past the start: 350 to 10 becomes 350 to 370, a sweep of 20 degrees.
        // Its share of 48 would be 2 segments, which the next line raises to 4. Equal angles
        // become a full turn.
        en = _unwind(s, en, true, 360.0);
        const double cd = std::max(4.0, std::floor(segs * (en - s) / 360.0));
        check_count(cd + 1.0);
        const auto count = static_cast<int>(cd);
        for (int i = 0; i <= count; ++i) {
            const double ang = radians(s + (en - s) * i / count);
            out.push_back({e.center.x + e.radius * std::cos(ang),
                           e.center.y + e.radius * std::sin(ang)});
        }
    }
    return out;
}

void translate_entity(CadEntity& e, double dx, double dy) {
    // Points and centre are both moved whatever the kind; the one that a kind does not use has no
    // effect on its shape.
    for (Point2& p : e.points) {
        p.x += dx;
        p.y += dy;
    }
    e.center.x += dx;
    e.center.y += dy;
}

}  // namespace kelvio
