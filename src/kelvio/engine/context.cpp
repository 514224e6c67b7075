// Engine contexts: the levels and points of a placed operation, its
// subprogram identity, and the cut context's field lookup.
#include <algorithm>
#include <cmath>
#include <limits>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/internal.hpp"

namespace kelvio {

using engine_detail::KeyWriter;

namespace engine_detail {

double plain_number(std::string_view s) {
    auto v = text::parse_decimal(text::strip(s));
    return v && std::isfinite(*v) ? *v : 0.0;
}

std::string label_of(WorkRec& work) {
    const std::string* comment = work.raw().find("WComment");
    return marks::data(text::excerpt(comment != nullptr && !comment->empty() ? *comment : work.wtype()));
}

}  // namespace engine_detail

double WorkContext::level(std::string_view name) const {
    const auto step_depth = [this](int i) {
        if (i < 0 || static_cast<std::size_t>(i) >= WDTD.size())
            throw InvalidValue("Derinlik adımı yok: " + std::to_string(i));
        return WDTD[static_cast<std::size_t>(i)];
    };
    // (the names told apart by their length first: the post asks for a
    // level with every coordinate it writes)
    switch (name.size()) {
    case 4:
        if (name == C::Hull) return face_z + dist_pre;
        break;
    case 6:
        if (name == C::Height) return std::min(surface_z + dist_pre, face_z + dist_pre);
        if (name == C::EndMat) return surface_z - step_depth(WDTActStep);
        break;
    case 8:
    case 9:
        if (name == C::StartStep || name == C::StartMat) {
            if (WDTActStep <= 0) return std::min(surface_z + dist_pre, face_z + dist_pre);
            return surface_z - step_depth(WDTActStep - 1);
        }
        break;
    case 7:
    case 5:
        if (name == C::EndStep || name == C::Depth) return surface_z - step_depth(WDTActStep);
        break;
    default:
        break;
    }
    throw InvalidValue("Bilinmeyen seviye: " + marks::data(name));
}

Point2 WorkContext::point(std::string_view name) const {
    if (name.size() == 2) {
        if (name == C::In) return path.entry;
        if (name == C::Ex) return path.exit;
    } else if (name == C::Pos) {
        return Point2{0.0, 0.0};
    }
    if (!seg) return path.entry;
    if (name == C::M1) return seg->p1;
    if (name == C::M2) return seg->p2;
    if (name == C::MM) return seg->c ? *seg->c : seg->p1;
    throw InvalidValue("Bilinmeyen nokta: " + marks::data(name));
}

Point3 WorkContext::loc(std::string_view p, std::string_view l) const {
    Point2 o = point(p);
    return Point3{cx + o.x, cy + o.y, level(l)};
}

Point3 WorkContext::global(double x, double y, double z) const {
    if (!(axes_theta_ == frame.theta)) {
        n_ = frame.n();
        axes_theta_ = frame.theta;
    }
    // Frame::to_global with the normal at hand (the local y axis is
    // (0, n.z, -n.y), of the same sine and cosine).
    const Point3& o = frame.origin;
    return {o.x + x, o.y + y * n_.z + z * n_.y, o.z + y * -n_.y + z * n_.z};
}

Point3 WorkContext::abs(std::string_view p, std::string_view l) const {
    const Point3 q = loc(p, l);
    return global(q.x, q.y, q.z);
}

void WorkContext::reset() {
    // Field by field, as a context is made: the lists and the contour keep
    // their room for the next operation.
    rec = nullptr;
    cut = nullptr;
    // (a tool of no texts and no rows, into the room of the one before)
    static const Tool no_tool;
    tool = no_tool;
    path.entry = Point2{};
    path.exit = Point2{};
    path.segs.clear();
    frame = Frame{};
    cx = cy = 0.0;
    surface_z = face_z = 0.0;
    steps.clear();
    dist_pre = 5.0;
    x_mirrored = false;
    WType.clear();
    WSide = 1;
    machine_angle = 0.0;
    WComment.clear();
    WW1 = WW2 = WW3 = WW4 = WW5 = 0.0;
    WPAngleX = 0.0;
    WMillDir = 1;
    WTNo = 0;
    WTDiameter = WTLength = 0.0;
    WSpeed = WFeedrate = WZFeedrate = 0.0;
    WTCooling = 0;
    WTCoolRatio = WTCoolTimeSlice = 0.0;
    WUniqueID = -1;
    WDTActStep = 0;
    WDTCount = 0;
    WDTD.clear();
    WDTM.clear();
    WDTF.clear();
    WDTB.clear();
    WDTW.clear();
    WXExpMin = WXExpMax = 0.0;
    XofSideZ = YofSideZ = ZofSideZ = 0.0;
    seg.reset();
    simu_no.reset();
    keyed_ = false;
    _path_key.reset();
    axes_theta_ = std::numeric_limits<double>::quiet_NaN();
}

const std::string& WorkContext::unique_key() const {
    if (!keyed_) {
        compute_key(key_);
        keyed_ = true;
    }
    return key_;
}

void WorkContext::compute_key(std::string& key) const {
    KeyWriter k;
    k.text(WType);
    k.num(WSide);
    k.r4(WPAngleX);
    k.num(WTNo);
    const std::string* macro = rec ? engine_detail::raw_text(*rec, "WMacroName") : nullptr;
    k.text(macro ? std::string_view(*macro) : std::string_view());
    k.r4(cy);
    k.r4(surface_z);
    k.r4(face_z);
    const std::string* side_origin = rec ? engine_detail::raw_text(*rec, "WKelvioSideOrigin") : nullptr;
    if (side_origin && *side_origin == "1") {
        k.r4(frame.origin.y);
        k.r4(frame.origin.z);
    }
    k.sep();
    for (const auto& s : steps) {
        k.r4(s.D);
        k.num(s.M);
        k.num(s.B);
        k.r4(s.W);
    }
    k.sep();
    if (_path_key) k.bytes(*_path_key);
    else engine_detail::write_path_key(k, path);
    k.sep();
    k.r4(WW1);
    k.r4(WW2);

    // What the subprogram text further depends on, so that one number never
    // stands for two different files: the tool's diameter (program length,
    // notch radius), speed, feeds and cooling (material and technology
    // overrides), and the absolute machine Y and Z of the approach, which
    // follow the bar width, BOffsetY, the frame origin (bar height, a
    // translated free plane) and COffsetZ.
    k.sep();
    k.r4(WTDiameter);
    k.num(WSpeed);
    k.num(WFeedrate);
    k.num(WZFeedrate);
    k.num(WTCooling);
    k.num(WTCoolRatio);
    k.num(WTCoolTimeSlice);
    if (WType == "PZ") k.r4(WW3);  // the keyhole's program length
    double y_corr = 0.0;
    double z_corr = 0.0;
    if (cut) {
        if (!cut->_key_corrections) {
            double y = -cut->CWidth + (cut->bar ? cut->bar->f("BOffsetY") : 0.0);
            double z = 0.0;
            if (cut->rec) {
                const std::string* oz = engine_detail::raw_text(*cut->rec, "COffsetZ");
                z = oz ? engine_detail::plain_number(*oz) : 0.0;
            }
            cut->_key_corrections = {y, z};
        }
        y_corr = cut->_key_corrections->first;
        z_corr = cut->_key_corrections->second;
    }
    write_text_numbers(k, y_corr, z_corr);
    if (WTNo > 40) {
        // Notch: saw unit and cycle follow the end of the part and the
        // cut's Y offset; only the Z of the approach is absolute.
        const Point3 in = abs(C::In, C::Hull);
        k.num(cut && in.x > cut->CLength / 2.0 ? 1 : 0);
        k.r4(y_corr);
        k.r4(in.z + z_corr);
    } else if (WTNo >= 31 && WTNo <= 39) {
        // Units move to absolute positions of the centre.
        const Point3 pos = abs(C::Pos, C::Hull);
        k.r4(pos.x);
        k.r4(absY(C::Pos, C::EndMat) + y_corr);
        k.r4(pos.z + z_corr);
    } else {
        const Point3 in = abs(C::In, C::Hull);
        k.r4(in.y + y_corr);
        k.r4(in.z + z_corr);
    }
    k.take_into(key);
}

namespace {

// The post's test of a move and a depth that is no move at all.
constexpr double TEXT_TINY = 1e-9;

}  // namespace

void WorkContext::write_text_numbers(KeyWriter& k, double y_corr, double z_corr) const {
    // The numbers of the text come from the exact values, and a value and a
    // difference of two values that agree at 4 decimals may still be written
    // apart at 2: the key holds each number as the text writes it. This is
    // the built-in post's walk through an operation, reduced to its numbers
    // (the signs of the machine axes flip a written number whole, so they are
    // left out; an X move is the difference of the face-local u, which the
    // operation's X position shifts alike).
    const double s = cut ? cut->_text_scale : 1.0;
    const bool step_back = cut && cut->_text_step_back;
    auto put = [&](double x) { k.num(engine_detail::text_hundredths(x)); };
    k.sep();
    const double hull = face_z + dist_pre;
    const double height = std::min(surface_z + dist_pre, face_z + dist_pre);
    const Point2 entry = path.entry;
    const Point3 in_hull = global(cx + entry.x, cy + entry.y, hull);

    if (WTNo == 13) return;  // the screw unit writes no number of its own
    if (WTNo >= 31 && WTNo <= 39) {
        // A unit: its centre, absolute.
        const double end_mat = surface_z - (WDTD.empty() ? 0.0 : WDTD.front());
        put((global(cx, cy, end_mat).y + y_corr) * s);
        put((global(cx, cy, hull).z + z_corr) * s);
        put(centre_x() * s);
        return;
    }
    put(machine_angle);
    if (WTNo > 40) {
        // A notch: the saw's diameter, the approach and the cut's Y.
        const bool right_end = cut && in_hull.x > cut->CLength / 2.0;
        const double extra = cut ? cut->_text_saw_extra : 0.0;
        const double clearance = (10.0 + extra) / s;
        put(WTDiameter);
        put((in_hull.z + z_corr) * s);
        put(right_end ? (y_corr - WTDiameter / 2.0 - clearance) * s : (WTDiameter / 2.0 + clearance) * s);
        if (!right_end) put(-y_corr + 5.0 / s + WTDiameter / 2.0);
        return;
    }
    // Spindles and the plain heads: program length, approach.
    double len = 0.0;
    if (WType == "PZ") {
        len = ((WW1 + WW2) / 2.0 + WW3) * s;
    } else if (WType == "C" || WType == "D") {
        auto whole = [](double x) { return std::floor(x + 0.5 + 1e-9); };
        len = whole(WW1 * s) == whole(WTDiameter * s) ? 0.0 : WW1 * s;
    } else if (WType == "L" || WType == "R") {
        len = (std::fabs(WXExpMax) + std::fabs(WXExpMin) + WTDiameter) * s;
    } else if (WType == "M") {
        len = std::fabs(WXExpMin) * s + std::fabs(WXExpMax) * s;
    }
    put(len);
    put((in_hull.y + y_corr) * s);
    put((in_hull.z + z_corr) * s);
    for (int direction = 0; direction <= 1; ++direction) put(entry.x * s + x_correction(*this, s, direction));
    if (WTNo >= 30) return;  // a plain head has no plunge, contour or retract

    // The moves, relative to the last position written (X only where a
    // line writes X).
    double lx = entry.x;
    double ly = in_hull.y;
    double lz = in_hull.z;
    double last_level = hull;
    auto move = [&](Point2 at, double level, bool x) {
        const Point3 p = global(cx + at.x, cy + at.y, level);
        if (x) {
            put((at.x - lx) * s);
            lx = at.x;
        }
        put((p.y - ly) * s);
        put((p.z - lz) * s);
        ly = p.y;
        lz = p.z;
    };
    // A plunge to a level below the last one, written or not.
    auto plunge = [&](double level) {
        const bool below = level < last_level - TEXT_TINY;
        k.num(below ? 1 : 0);
        if (!below) return;
        move(entry, level, false);
        last_level = level;
    };
    const bool hole = WType == "C" || WType == "D";
    const std::size_t count = steps.size();
    for (std::size_t i = 0; i < count; ++i) {
        const bool last = i + 1 >= count;
        const bool material = steps[i].M == 1;
        const double start = i == 0 ? height : surface_z - WDTD[i - 1];
        const double depth = surface_z - WDTD[i];
        if (i == 0) plunge(height);
        Point2 m2 = entry;  // the end of the step's last segment
        if (material) {
            plunge(start);
            plunge(depth);
            for (const Seg& g : path.segs) {
                if (g.kind == "CW" || g.kind == "CCW") {
                    const Point2 c = g.c ? *g.c : g.p1;
                    put((c.x - g.p1.x) * s);
                    put((c.y - g.p1.y) * s);
                }
                move(g.p2, depth, true);
                m2 = g.p2;
            }
        } else {
            k.num(steps[i].W != 0.0 ? 1 : 0);  // a wait, written or not
            if (steps[i].W != 0.0) put(steps[i].W);
            plunge(depth);
        }
        if (!(material || step_back || last)) continue;
        if (hole && !last) continue;
        if (!last && std::fabs(last_level - height) > TEXT_TINY) {
            move(m2, height, false);
            last_level = height;
        }
        move(path.exit, hull, false);
        last_level = hull;
        // Back to the start, where the tool is not there already.
        const Point3 back{(entry.x - lx) * s, (in_hull.y - ly) * s, (in_hull.z - lz) * s};
        const bool written = std::max({std::fabs(back.x), std::fabs(back.y), std::fabs(back.z)}) > TEXT_TINY;
        k.num(written ? 1 : 0);
        if (written) {
            put(back.x);
            put(back.y);
            put(back.z);
        }
        lx = entry.x;
        ly = in_hull.y;
        lz = in_hull.z;
    }
}

CutField CutContext::get(std::string_view name) const {
    if (name == "CLength") return CLength;
    if (name == "CWidth") return CWidth;
    if (name == "CHeight") return CHeight;
    if (!rec || name.empty() || name.front() != 'C')
        throw MissingKey("Kesim alanı yok: " + marks::data(name));
    // the angles follow the cut's one rule: a missing angle is a square end
    if (is_cut_angle_key(name)) return rec->angle(name);
    const std::string* raw = engine_detail::raw_text(*rec, name);
    if (!raw) return std::string();
    try {
        return rec->f(name, 0.0, bar ? bar->env() : Env{});
    } catch (const MathError&) {
        return *raw;
    }
}

double CutContext::number(std::string_view name) const {
    CutField v = get(name);
    if (const double* d = std::get_if<double>(&v)) return *d;
    throw InvalidValue("Kesim alanı sayı değil: " + marks::data(name));
}

}  // namespace kelvio
