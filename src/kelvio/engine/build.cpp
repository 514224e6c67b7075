// Work building, machining order, subprogram numbering and the preparation
// of a cut.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <numeric>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/hash.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/internal.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/geometry/workplane.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/job/value_failure.hpp"

namespace kelvio {

using engine_detail::cut_place;
using engine_detail::label_of;

namespace {

// The contour mirrored in u; CW and CCW exchange.
Path mirrored_u(const Path& p) {
    Path out;
    out.entry = Point2{-p.entry.x, p.entry.y};
    out.exit = Point2{-p.exit.x, p.exit.y};
    out.segs.reserve(p.segs.size());
    for (const Seg& s : p.segs) {
        Seg m;
        m.kind = s.kind == "CW" ? "CCW" : s.kind == "CCW" ? "CW" : s.kind;
        m.p1 = Point2{-s.p1.x, s.p1.y};
        m.p2 = Point2{-s.p2.x, s.p2.y};
        if (s.c) m.c = Point2{-s.c->x, s.c->y};
        out.segs.push_back(m);
    }
    return out;
}

// The tool-centre contour of a work type for a tool of diameter `tool_d`,
// before the work angle is applied (types the engine does not build give
// none).
Path type_contour(const std::string& type, double w1, double w2, double w3, double tool_d) {
    if (type == "C" || type == "D") return circle_path(w1, tool_d);
    if (type == "L" || type == "M") return slot_path(w1, w2, tool_d);
    if (type == "R") return rect_path(w1, w2, w3, tool_d);
    if (type == "PZ") return keyhole_path(w1, w2, w3, tool_d);
    Path path;
    if (type == "S") {
        const double h = std::max(w1, 0.1) / 2.0;
        path.entry = Point2{-h, 0.0};
        path.exit = Point2{h, 0.0};
        path.segs.push_back(Seg{"L", Point2{-h, 0.0}, Point2{h, 0.0}, std::nullopt});
    }
    return path;
}

// The contour at a mirrored position: mirrored in u and run backwards, so
// that it keeps its sense of cutting.
Path mirrored_contour(const Path& path) {
    Path out = mirrored_u(path);
    if (!out.segs.empty()) out = out.reversed();
    return out;
}

// The number a fresh record of the work's section gives for the key, when
// its text is empty (the default) or a plain finite number; nothing when only
// the expression evaluator could tell.
std::optional<double> plain_number(const WorkRec& work, std::string_view key, double def = 0.0) {
    const std::string* t = work.raw().find(key);
    if (t == nullptr) return def;
    const std::string_view s = text::strip(*t);
    if (s.empty()) return def;
    const std::optional<double> v = text::parse_decimal(s);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// What the nominal X span of a macro instance's member reads of it besides
// the tool: its plain numbers and work plane; `judged` false when it is on
// the free-angle face, has numbers that are expressions or has no plane.
struct SpanMember {
    bool judged = false;
    std::string type;
    double w1 = 0.0, w2 = 0.0, w3 = 0.0, angle = 0.0, twist = 0.0;
    bool reverse = false;
    std::vector<WorkCenter> centers;
};

SpanMember span_member(WorkRec& m, const CutContext& cut) {
    SpanMember out;
    if (m.side() == 7) return out;
    const auto w1 = plain_number(m, "WW1"), w2 = plain_number(m, "WW2"), w3 = plain_number(m, "WW3");
    const auto angle = plain_number(m, "WAngle"), mill_dir = plain_number(m, "WMillDir", 1.0);
    const auto wx = plain_number(m, "WX1"), wy = plain_number(m, "WY1");
    const auto x_mirror = plain_number(m, "WXMirror");
    if (!w1 || !w2 || !w3 || !angle || !mill_dir || !wx || !wy || !x_mirror) return out;
    const WorkPlane plane = work_plane(m, cut.CWidth, cut.CHeight);
    out.type = m.wtype();
    out.w1 = *w1;
    out.w2 = *w2;
    out.w3 = *w3;
    out.angle = *angle;
    out.twist = plane.twist;
    out.reverse = std::trunc(*mill_dir) == 0.0;
    out.centers = plane.centers_at(*wx, *wy, *x_mirror != 0.0, cut.CLength);
    out.judged = true;
    return out;
}

// Whether the members of a macro instance, built with `tool` for the batch
// trial, surely form no batch because their X span including the cutter is
// over the limit. The span the batch rules measure is at least the nominal
// one over the members' contours, and the contours follow from the tool and
// the members' plain numbers alone, so this needs no build. Members that are
// not judged here (see SpanMember) give false: the trial builds them.
// `seen` keeps what was read of each member for the next tool of the trial
// (a failure to read one is kept too: it fails the same way for every tool).
template <class ContourOf>
bool span_surely_over(const std::vector<WorkRec*>& members, std::vector<std::optional<SpanMember>>& seen,
                      const Tool& tool, const CutContext& cut, double limit, double scale,
                      const ContourOf& contour_of) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    bool any = false;
    seen.resize(members.size());
    try {
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (!seen[i]) {
                try {
                    seen[i] = span_member(*members[i], cut);
                } catch (const Error&) {
                    seen[i] = SpanMember{};
                }
            }
            const SpanMember& m = *seen[i];
            if (!m.judged) return false;
            const auto& made = contour_of(m.type, m.w1, m.w2, m.w3, tool.diameter);
            // (a turn of nearly nothing leaves the contour as it is)
            const double turn = m.angle + m.twist;
            const bool as_made = std::fabs(turn) < EPS && !m.reverse;
            Path path;
            if (!as_made) {
                path = made.path.rotated(turn);
                if (m.reverse) path = path.reversed();
            }
            const Path& turned = as_made ? made.path : path;
            for (const WorkCenter& c : m.centers) {
                const auto [e0, e1] = c.mirrored ? mirrored_contour(turned).x_extent()
                                      : as_made  ? made.extent
                                                 : turned.x_extent();
                lo = std::min(lo, c.u + e0);
                hi = std::max(hi, c.u + e1);
                any = true;
            }
        }
    } catch (const Error&) {
        return false;
    }
    if (!any) return false;
    const double span = (hi - lo + tool.diameter) * scale;
    return !std::isfinite(span) || span > limit + 1e-7;
}

std::string side_name(int face) {
    auto it = SIDE_NAMES.find(face);
    return it != SIDE_NAMES.end() ? it->second : std::to_string(face);
}

// A work number; an absent key gives the default without entering the
// record's cache (the result is the same either way).
double num_of(WorkRec& work, std::string_view key, double def = 0.0) {
    return work.num_present(key, def);
}

bool all_finite(std::initializer_list<double> values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

}  // namespace

std::vector<std::shared_ptr<WorkContext>> Engine::build_work(WorkRec& work, CutContext& cut) {
    std::vector<std::shared_ptr<WorkContext>> out;
    build_into(work, cut, out);
    return out;
}

void Engine::build_into(WorkRec& work, CutContext& cut, std::vector<std::shared_ptr<WorkContext>>& out) {
    // A number of the record without a finite value (an overflowing
    // literal, a square root of a negative) fails this operation only: the
    // contexts it had made are dropped.
    const std::size_t before = out.size();
    try {
        build_checked(work, cut, out);
    } catch (const ValueMathError& e) {
        out.resize(before);
        // a value of the job, named by its cut's place and its key, as the
        // conversion's other value failures are
        const std::string place = cut.rec != nullptr ? cut_place(job, *cut.rec) : std::string();
        warn(label_of(work) + ": " + (place.empty() ? std::string() : place + ": ") + marked_message(e));
    } catch (const MathError& e) {
        out.resize(before);
        warn(label_of(work) + ": " + marked_message(e));
    }
}

void Engine::build_checked(WorkRec& work, CutContext& cut, std::vector<std::shared_ptr<WorkContext>>& out) {
    const std::string comment = work.s("WComment");
    const std::string type = work.wtype();
    // The work's name in warnings (as label_of gives it), and its comment as
    // warnings quote it; made for a warning only.
    const auto said = [&] { return marks::data(text::excerpt(comment)); };
    const auto label = [&] { return comment.empty() ? marks::data(text::excerpt(type)) : said(); };
    // The stored face number; past the plane it is one of 1, 2, 3, 6, 7.
    const std::int64_t stored_face = work.side();

    // 1. The part ends.
    if (stored_face == 4 || stored_face == 5) {
        warn(said() + ": uç yüz işlemesi (side " + std::to_string(stored_face) +
             ") desteklenmiyor, atlandı");
        return;
    }
    // 2. The work plane.
    WorkPlane plane;
    try {
        plane = work_plane(work, cut.CWidth, cut.CHeight);
        if (type == "S" && plane.is_explicit)
            throw InvalidValue("Kertme sabit testere çevrimini kullanır. Standart bir yüz seçin.");
    } catch (const Error& e) {
        warn(label() + ": " + marked_message(e));
        return;
    }
    const int face = static_cast<int>(stored_face);
    // 3. Levels of the face and the surface.
    const Frame frame = plane.frame;
    double face_z = frame.face_z(cut.CWidth, cut.CHeight);
    const double surface_z = plane.datum + num_of(work, "WHeight");
    if (plane.is_explicit && surface_z > face_z) face_z = surface_z;
    // 4. Depth steps.
    num_of(work, "WDepth");
    std::vector<DepthRow>& steps = steps_room_;
    work.depth_steps(steps);
    double max_depth = 0.0;
    for (std::size_t i = 0; i < steps.size(); ++i)
        max_depth = i == 0 ? steps[i].D : std::max(max_depth, steps[i].D);

    // Every number the context takes from the record, read now so that an
    // expression failure in any of them is reported with this build.
    const double w1 = num_of(work, "WW1"), w2 = num_of(work, "WW2"), w3 = num_of(work, "WW3");
    const double w4 = num_of(work, "WW4"), w5 = num_of(work, "WW5");
    const double angle = num_of(work, "WAngle");
    const double mill_dir = num_of(work, "WMillDir", 1.0);
    const double y_mirror = num_of(work, "WYMirror");
    const double pol_dist = num_of(work, "WPolDist");
    const double wx = num_of(work, "WX1"), wy = num_of(work, "WY1");
    const bool x_mirror = num_of(work, "WXMirror") != 0.0;
    const double pangle = face == 7 ? num_of(work, "WPAngleX") : frame.theta;
    const double tech_speed = num_of(work, "WTechSpeed");
    const double tech_feed = num_of(work, "WTechFeed");
    const double tech_zfeed = num_of(work, "WTechZFeed");
    const double sec_intr = num_of(work, "WDTSecIntr", 1.0);

    // A size that is no finite number would reach the NC text as "nan".
    bool finite = all_finite({w1, w2, w3, w4, w5, angle, mill_dir, wx, wy, pangle, surface_z,
                              tech_speed, tech_feed, tech_zfeed});
    for (const auto& s : steps) finite = finite && all_finite({s.D, s.S, s.W});
    if (!finite) {
        warn(label() + ": işlem ölçüleri geçerli bir sayı değil, atlandı");
        return;
    }
    // Whole part of the milling direction; beyond the integer range it is a
    // failure of this operation (MathError), never an undefined conversion.
    const long long mill_whole = text::trunc_to_int(mill_dir);

    // 5. Tool and contour.
    const Tool* picked = nullptr;
    const Contour* made = nullptr;
    try {
        const double theta = frame.theta;
        const ToolAsk ask{type, stored_face};
        // The message is only composed when no tool was found.
        auto no_tool = [&](auto&& message) -> void {
            if (!picked) throw InvalidValue(message());
        };
        // Without a fixed tool, a tool of the cut's batch trial or one the
        // trial kept, the choice reads of the work only what is asked here,
        // its hole and its switch of the extra plunge: the same question
        // gets the same tool, which is asked once per engine. (A found tool
        // only: a failure is told for every work.)
        const std::string* fixed_text = work.raw().find("WTPreFixTIdent");
        const bool memo = (fixed_text == nullptr || text::strip(*fixed_text).empty()) &&
                          !batch_tools.contains(work.id()) && !kept_candidates_.contains(work.id());
        const bool hole = type == "C" || type == "D";
        auto choose = [&](double size, std::string_view kind) -> const Tool* {
            if (!memo) return pick(work, ask, theta, size, max_depth, kind, steps);
            follow_tool_table();
            // (the question's bytes; the numbers as their exact bits)
            engine_detail::KeyWriter key;
            key.exact(stored_face);
            key.exact(theta);
            key.exact(size);
            key.exact(max_depth);
            // (the hole's number as the choice reads it)
            key.exact(hole ? w1 : 0.0);
            // (a switch the record does not hold reads 1)
            key.exact(static_cast<int>((sec_intr == 0.0 && work.raw().contains("WDTSecIntr") ? 1 : 0) |
                                       (opts.sec_intrusion ? 2 : 0) | (opts.check_intrusion ? 4 : 0) |
                                       (opts.prefer_largest_tool ? 8 : 0)));
            key.exact(steps.size());
            for (const DepthRow& r : steps) {
                key.exact(r.D);
                key.exact(r.M);
            }
            key.bytes(type);
            key.bytes("|");
            key.bytes(kind);
            if (const auto it = pick_memo_.find(key.view()); it != pick_memo_.end()) return it->second;
            const Tool* t = pick(work, ask, theta, size, max_depth, kind, steps);
            if (t != nullptr) pick_memo_.emplace(key.view(), t);
            return t;
        };
        if (type == "C" || type == "D") {
            picked = choose(w1, "C");
            no_tool([&] {
                return "Ø" + text::format_repr(w1) + " delik için " + side_name(face) + " yüzde takım yok";
            });
        } else if (type == "L") {
            picked = choose(w2, "L");
            no_tool([&] { return text::format_repr(w2) + " genişlikte kanal için takım yok"; });
        } else if (type == "R") {
            double size = std::min(w1, w2);
            if (w3 > 0.0) size = std::min(size, 2.0 * w3);
            picked = choose(size, "R");
            no_tool([&] {
                return text::format_repr(w1) + "x" + text::format_repr(w2) + " dikdörtgen için takım yok";
            });
        } else if (type == "M") {
            picked = choose(w2, "M");
            no_tool([&] { return text::format_repr(w2) + " mm serbest freze için takım yok"; });
        } else if (type == "PZ") {
            picked = choose(std::min(w1, w2), "PZ");
            no_tool([&] {
                return "Ø" + text::format_repr(w1) + " / " + text::format_repr(w2) + " mm barel için takım yok";
            });
        } else if (type == "S") {
            picked = choose(w2, "S");
            no_tool([] { return std::string("kertme için uygun testere takımı (T41 veya üstü) yok"); });
        } else {
            warn(said() + ": işlem tipi '" + marks::data(text::excerpt(type)) + "' henüz desteklenmiyor, atlandı");
            return;
        }
        made = &contour(type, w1, w2, w3, picked->diameter);
    } catch (const InvalidValue& e) {
        warn(label() + ": " + marked_message(e));
        return;
    } catch (const MathError& e) {
        warn(label() + ": " + marked_message(e));
        return;
    }

    // 6. Cutting data of the bar material.
    const Tool& tool = material_tool(*picked, cut.bar);
    // 7. Extra plunge below material steps (a failure here passes on).
    const double extra = depth_extra(tool, work);
    if (extra != 0.0) {
        for (auto& s : steps)
            if (s.M == 1) s.D += extra;
    }
    // 8. Expression failures of the record.
    for (const auto& err : work.errors) warn(label() + ": ifade hatası " + err);
    work.errors.clear();
    // 9. Work angle, plane twist and milling direction.
    // (a turn of nearly nothing leaves the contour as it is)
    const double turn = angle + plane.twist;
    const bool as_made = std::fabs(turn) < EPS && mill_whole != 0;
    Path path;
    if (!as_made) {
        path = std::fabs(turn) < EPS ? made->path : made->path.rotated(turn);
        if (mill_whole == 0) path = path.reversed();
    }
    const Path& turned = as_made ? made->path : path;
    // 10. Keys read but not supported.
    if (y_mirror != 0.0) warn(said() + ": WYMirror henüz desteklenmiyor (yok sayıldı)");
    if (pol_dist != 0.0) warn(said() + ": WPolDist (polar kopya) henüz desteklenmiyor (yok sayıldı)");

    // 11. One context per position, holding its values exactly: the text of
    // its subprogram is written from them, and its identity key holds what
    // that text depends on (unique_key).
    int wside = face;
    const double a = machine_angle(frame.theta);
    if (face == 7) {
        if (auto card = cardinal_side(text::round_to(a, 6))) wside = *card;
    }
    const Point3 n = frame.n();
    // (the set-up stays as it is while an engine lives; a failure to read
    // it is met again by the next operation)
    if (!dist_pre_) dist_pre_ = setup.machine.dist_pre();
    const double dist_pre = *dist_pre_;
    const std::vector<WorkCenter> centers = plane.centers_at(wx, wy, x_mirror, cut.CLength);
    for (std::size_t ci = 0; ci < centers.size(); ++ci) {
        const WorkCenter& c = centers[ci];
        auto wc = new_context();
        wc->rec = &work;
        wc->cut = &cut;
        wc->tool = tool;  // (into the room the context kept)
        const Tool& t = wc->tool;
        if (c.mirrored) wc->path = mirrored_contour(turned);
        else wc->path = turned;  // (into the room the context kept)
        wc->frame = frame;
        wc->cx = c.u;
        wc->cy = c.v;
        wc->surface_z = surface_z;
        wc->face_z = face_z;
        wc->steps.assign(steps.begin(), steps.end());
        wc->dist_pre = dist_pre;
        wc->x_mirrored = c.mirrored;
        wc->WType = type;
        wc->WSide = wside;
        wc->machine_angle = a;
        wc->WComment = comment;
        wc->WW1 = w1;
        wc->WW2 = w2;
        wc->WW3 = w3;
        wc->WW4 = w4;
        wc->WW5 = w5;
        wc->WPAngleX = pangle;
        wc->WMillDir = mill_whole;
        wc->WTNo = t.place;
        wc->WTDiameter = t.diameter;
        wc->WTLength = t.length_total;
        wc->WSpeed = tech_speed != 0.0 ? tech_speed : t.speed;
        wc->WFeedrate = tech_feed != 0.0 ? tech_feed : t.feed;
        wc->WZFeedrate = tech_zfeed != 0.0 ? tech_zfeed : t.zfeed;
        wc->WTCooling = t.cool_type;
        wc->WTCoolRatio = t.cool_ratio;
        wc->WTCoolTimeSlice = t.cool_slice;
        wc->WDTCount = static_cast<int>(wc->steps.size());
        for (auto* v : {&wc->WDTD, &wc->WDTW}) v->reserve(steps.size());
        for (auto* v : {&wc->WDTM, &wc->WDTF, &wc->WDTB}) v->reserve(steps.size());
        for (const auto& s : wc->steps) {
            wc->WDTD.push_back(s.D);
            wc->WDTM.push_back(s.M);
            wc->WDTF.push_back(s.F);
            wc->WDTB.push_back(s.B);
            wc->WDTW.push_back(s.W);
        }
        auto [lo, hi] = as_made && !c.mirrored ? made->extent : wc->path.x_extent();
        if (as_made && !c.mirrored) wc->_path_key = made->key;
        wc->WXExpMin = lo;
        wc->WXExpMax = hi;
        wc->XofSideZ = n.x;
        wc->YofSideZ = n.y;
        wc->ZofSideZ = n.z;
        if (!work.simu_order.empty()) {
            auto so = work.simu_order.find(text::round_to(c.u, 3));
            if (so != work.simu_order.end()) wc->simu_no = so->second;
        }
        const double px = c.u + (plane.is_explicit ? frame.origin.x : 0.0);
        if (px < -1e-6 || px > cut.CLength + 1e-6)
            warn(said() + ": X=" + text::format_g(px) + " parça boyu (" +
                 text::format_repr(cut.CLength) + ") dışında");
        out.push_back(std::move(wc));
    }
}

void Engine::follow_tool_table() {
    if (tool_table_ == setup.tools.data() && tool_table_size_ == setup.tools.size()) return;
    pick_memo_.clear();
    material_tools_.clear();
    tool_table_ = setup.tools.data();
    tool_table_size_ = setup.tools.size();
}

const Tool& Engine::material_tool(const Tool& picked, const BarRec* bar) {
    follow_tool_table();
    const std::string material = bar ? bar->s("BMaterial") : std::string();
    auto column = material_memo_.find(material);
    if (column == material_memo_.end()) column = material_memo_.emplace(material, setup.material_index(material)).first;
    for (const MaterialTool& m : material_tools_)
        if (m.picked == &picked && m.column == column->second) return m.tool;
    return material_tools_.emplace_back(MaterialTool{&picked, column->second, picked.for_material(column->second)}).tool;
}

std::size_t Engine::ContourKeyHash::operator()(const ContourAsk& k) const noexcept {
    // (a type code is a letter or two: its characters are mixed in one by
    // one; the sizes tell the contours of a type apart)
    std::size_t h = k.type.size();
    for (const char c : k.type) h = h * 131 + static_cast<unsigned char>(c);
    for (const std::uint64_t v : {k.w1, k.w2, k.w3, k.tool_d}) h = (h ^ v) * 0x9E3779B97F4A7C15ull + (h >> 29);
    return h;
}

const Engine::Contour& Engine::contour(const std::string& type, double w1, double w2, double w3,
                                       double tool_d) {
    if (contours_of_ != nullptr) return contours_of_->contour(type, w1, w2, w3, tool_d);
    const ContourAsk ask{type, std::bit_cast<std::uint64_t>(w1), std::bit_cast<std::uint64_t>(w2),
                         std::bit_cast<std::uint64_t>(w3), std::bit_cast<std::uint64_t>(tool_d)};
    if (auto it = contours_.find(ask); it != contours_.end()) return it->second;
    ContourKey key{type, ask.w1, ask.w2, ask.w3, ask.tool_d};
    Path path = type_contour(type, w1, w2, w3, tool_d);
    const std::pair<double, double> extent = path.x_extent();
    engine_detail::KeyWriter k;
    engine_detail::write_path_key(k, path);
    auto bytes = std::make_shared<const std::string>(k.take());
    return contours_.emplace(std::move(key), Contour{std::move(path), extent, std::move(bytes)}).first->second;
}

std::size_t Engine::QuestionHash::operator()(std::string_view s) const noexcept {
    // (a question is a dozen numbers' bytes and two short texts)
    return hash_short_text(s);
}

std::vector<std::shared_ptr<WorkContext>> Engine::order_works(
    std::vector<std::shared_ptr<WorkContext>> contexts, bool batch_order) const {
    std::string_view mode = opts.order;
    if (mode == "auto") {
        bool all = !contexts.empty();
        for (const auto& c : contexts) all = all && c->simu_no.has_value();
        mode = all ? "simu" : "tool_desc";
    }
    struct Key {
        double simu;
        int place;
        std::size_t rank;
        double x;
    };
    std::vector<Key> keys(contexts.size());
    // Groups by the contexts' own keys (not copied); the instance groups'
    // texts are kept beside them. A group's rank is the place of its first
    // context. A cut has a handful of distinct subprograms, so its groups are
    // first looked for one by one (a key is hundreds of bytes: comparing it
    // with a few others costs less than hashing it); past GROUPS_BY_SCAN of
    // them they go into a table of twice as many rooms as contexts.
    std::vector<std::unique_ptr<std::string>> instance_groups;
    const bool need_rank = mode != "simu" && mode != "x";
    constexpr std::size_t NO_RANK = static_cast<std::size_t>(-1);
    constexpr std::size_t GROUPS_BY_SCAN = 16;
    std::vector<std::pair<std::string_view, std::size_t>> groups;  // first appearance order
    std::vector<std::pair<std::string_view, std::size_t>> table;   // made when groups outgrow the scan
    const auto place_in_table = [&table](std::string_view group, std::size_t place) {
        const std::size_t mask = table.size() - 1;
        for (std::size_t at = std::hash<std::string_view>{}(group) & mask;; at = (at + 1) & mask) {
            auto& room = table[at];
            if (room.second == NO_RANK) room = {group, place};
            if (room.first == group) return room.second;
        }
    };
    const auto rank_of = [&](std::string_view group, std::size_t place) {
        if (table.empty()) {
            for (const auto& g : groups)
                if (g.first == group) return g.second;
            groups.emplace_back(group, place);
            if (groups.size() <= GROUPS_BY_SCAN) return place;
            table.assign(std::bit_ceil(2 * contexts.size()), {{}, NO_RANK});
            for (const auto& g : groups) place_in_table(g.first, g.second);
            return place;
        }
        return place_in_table(group, place);
    };
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        const WorkContext& c = *contexts[i];
        Key& k = keys[i];
        k.simu = c.simu_no ? static_cast<double>(*c.simu_no) : 1e9;
        k.place = c.WTNo;
        k.x = c.centre_x();
        k.rank = 0;
        if (need_rank) {
            std::string_view group;
            if (batch_order && c.rec && batch_tools.count(c.rec->id())) {
                instance_groups.push_back(
                    std::make_unique<std::string>("instance\x1f" + c.rec->s(MACRO_INSTANCE)));
                group = *instance_groups.back();
            } else {
                group = c.unique_key();
            }
            k.rank = rank_of(group, i);
        }
    }
    std::vector<std::size_t> idx(contexts.size());
    std::iota(idx.begin(), idx.end(), 0);
    enum class Sort { Simu, ToolDesc, X, Rank };
    const Sort sort = mode == "simu" ? Sort::Simu : mode == "tool_desc" ? Sort::ToolDesc : mode == "x" ? Sort::X : Sort::Rank;
    auto cmp = [&](std::size_t a, std::size_t b) {
        const Key& ka = keys[a];
        const Key& kb = keys[b];
        switch (sort) {
        case Sort::Simu:
            if (ka.simu != kb.simu) return ka.simu < kb.simu;
            return ka.x < kb.x;
        case Sort::ToolDesc:
            if (ka.place != kb.place) return ka.place > kb.place;
            if (ka.rank != kb.rank) return ka.rank < kb.rank;
            return ka.x < kb.x;
        case Sort::X:
            return ka.x < kb.x;
        case Sort::Rank:
            break;
        }
        if (ka.rank != kb.rank) return ka.rank < kb.rank;
        return ka.x < kb.x;
    };
    std::stable_sort(idx.begin(), idx.end(), cmp);
    std::vector<std::shared_ptr<WorkContext>> out;
    out.reserve(contexts.size());
    for (std::size_t i : idx) out.push_back(std::move(contexts[i]));
    return out;
}

std::shared_ptr<WorkContext> Engine::new_context() {
    if (spare_contexts_.empty()) return std::make_shared<WorkContext>();
    std::shared_ptr<WorkContext> wc = std::move(spare_contexts_.back());
    spare_contexts_.pop_back();
    wc->reset();
    return wc;
}

void Engine::recycle(PreparedCut& prepared) {
    prepared.units.clear();
    std::vector<std::shared_ptr<WorkContext>> works;
    if (prepared.cut) works = std::move(prepared.cut->works);
    prepared.cut.reset();
    for (auto& w : works)
        if (w && w.use_count() == 1) spare_contexts_.push_back(std::move(w));
}

long long Engine::number_for(const std::string& key) {
    auto it = uid_map_.find(key);
    if (it != uid_map_.end()) return it->second;
    long long n = static_cast<long long>(uid_map_.size()) + 1;
    uid_map_.emplace(key, n);
    return n;
}

void Engine::assign_uid(WorkContext& wc) { wc.WUniqueID = number_for(wc.unique_key()); }

void Engine::prepare_macro_tools(CutRec& cut) {
    std::vector<char> enabled;
    enabled.reserve(cut.works.size());
    for (const auto& w : cut.works) enabled.push_back(w->disabled() ? 0 : 1);
    prepare_macro_tools(cut, enabled);
}

void Engine::prepare_macro_tools(CutRec& cut, const std::vector<char>& enabled) {
    trial_built_.clear();
    kept_candidates_.clear();
    for (const auto& w : cut.works) batch_tools.erase(w->id());
    // Enabled works of each macro instance, in order of first appearance.
    std::vector<std::pair<std::string, std::vector<WorkRec*>>> groups;
    for (std::size_t wi = 0; wi < cut.works.size(); ++wi) {
        const auto& w = cut.works[wi];
        if (!enabled[wi]) continue;
        const std::string* inst = engine_detail::raw_text(*w, MACRO_INSTANCE);
        if (!inst || inst->empty()) continue;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const auto& g) { return g.first == *inst; });
        if (it == groups.end()) groups.push_back({*inst, {w.get()}});
        else it->second.push_back(w.get());
    }
    for (auto& [inst, members] : groups) {
        try {
            if (members.size() < 2) continue;
            const int face = static_cast<int>(members.front()->side());
            bool ok = face == 1 || face == 2 || face == 3 || face == 6 || face == 7;
            for (WorkRec* m : members) {
                const std::string t = m->wtype();
                ok = ok && m->side() == face &&
                     (t == "C" || t == "D" || t == "L" || t == "R" || t == "PZ" || t == "M");
            }
            if (!ok) continue;
            std::vector<WorkRec*> recs(members.begin(), members.end());
            const double limit = effective_limit(recs, setup.machine);
            if (limit <= 0.0) continue;
            // Places suitable for every member.
            // (sorted places without repeats)
            std::optional<std::vector<int>> common;
            std::vector<DepthRow> steps;
            for (WorkRec* m : members) {
                const int mface = static_cast<int>(m->side());
                double theta = 0.0;
                if (mface == 7) theta = -m->num("WPAngleX");
                else theta = SIDE_ANGLES.at(mface);
                double depth = 0.0;
                m->depth_steps(steps);
                for (std::size_t i = 0; i < steps.size(); ++i)
                    depth = i == 0 ? steps[i].D : std::max(depth, steps[i].D);
                const double size = required_size(*m);
                ToolInspection insp = inspect(*m, theta, size, depth, steps, false);
                kept_candidates_[m->id()] = KeptCandidates{m->cache_generation(), theta, size, depth, insp.candidates};
                std::vector<int> places;
                places.reserve(insp.candidates.size());
                for (const Tool* t : insp.candidates)
                    if (t->place != 13 && t->place != 30) places.push_back(t->place);
                std::sort(places.begin(), places.end());
                places.erase(std::unique(places.begin(), places.end()), places.end());
                if (!common) {
                    common = std::move(places);
                } else {
                    std::vector<int> both;
                    std::set_intersection(common->begin(), common->end(), places.begin(), places.end(),
                                          std::back_inserter(both));
                    common = std::move(both);
                }
            }
            if (!common || common->empty()) continue;
            std::vector<const Tool*> trial;
            for (const Tool& t : setup.tools)
                if (std::binary_search(common->begin(), common->end(), t.place)) trial.push_back(&t);
            std::stable_sort(trial.begin(), trial.end(), [](const Tool* a, const Tool* b) {
                if (a->diameter != b->diameter) return a->diameter > b->diameter;
                return a->place < b->place;
            });
            const double scale = scale_of(job);
            CutContext scratch_cut(&cut, cut.bar, cut.length(), cut.bar->f("BWidth"),
                                   cut.bar->f("BHeight"));
            std::vector<std::optional<SpanMember>> span_seen;
            const auto contour_of = [this](const std::string& type, double w1, double w2, double w3,
                                           double tool_d) -> const Contour& {
                return contour(type, w1, w2, w3, tool_d);
            };
            for (const Tool* t : trial) {
                if (span_surely_over(members, span_seen, *t, scratch_cut, limit, scale, contour_of)) continue;
                Engine scratch(job, setup, opts, [](const std::string&) {});
                scratch.contours_of_ = this;
                const std::size_t base_warnings = scratch.warnings.size();
                std::vector<std::unique_ptr<WorkRec>> copies;
                std::vector<std::shared_ptr<WorkContext>> built;
                std::vector<std::vector<std::shared_ptr<WorkContext>>> by_member;
                bool failed = false;
                for (WorkRec* m : members) {
                    // (the copy reads the member's very values, which
                    // nothing changes while the trial runs)
                    copies.push_back(std::make_unique<WorkRec>(m->sec, m->cut));
                    copies.back()->simu_order = m->simu_order;
                    scratch.batch_tools[copies.back()->id()] = t;
                    auto contexts = scratch.build_work(*copies.back(), scratch_cut);
                    if (contexts.empty()) {
                        failed = true;
                        break;
                    }
                    for (const auto& c : contexts) built.push_back(c);
                    by_member.push_back(std::move(contexts));
                }
                if (failed) continue;
                if (t->type != "MILL") {
                    bool segments = false;
                    for (const auto& c : built) segments = segments || !c->path.segs.empty();
                    if (segments) continue;
                }
                auto [batch, reason] = assess(built, limit, scale);
                if (batch && scratch.warnings.size() == base_warnings) {
                    // A build without warnings is what the cut's own build of
                    // the member with this tool gives: it is kept for it.
                    for (std::size_t i = 0; i < members.size(); ++i) {
                        batch_tools[members[i]->id()] = t;
                        for (const auto& c : by_member[i]) {
                            c->rec = members[i];
                            c->cut = nullptr;
                        }
                        trial_built_[members[i]->id()] = std::move(by_member[i]);
                    }
                    break;
                }
            }
        } catch (const InvalidValue&) {
            continue;
        } catch (const MathError&) {
            continue;
        }
    }
}

PreparedCut Engine::prepare_cut(CutRec& cut, bool enable_batches) {
    PreparedCut out;
    BarRec* bar = cut.bar;
    out.cut = std::make_shared<CutContext>(&cut, bar, cut.length(), bar->f("BWidth"),
                                           bar->f("BHeight"));
    {
        // What the texts that the keys follow are written with (as the
        // built-in post reads it; a scale it refuses ends the run anyway).
        const double scale = scale_of(job);
        out.cut->_text_scale = scale > 0.0 ? scale : 1.0;
        out.cut->_text_step_back = opts.step_back_on_air;
        const std::string* extra = engine_detail::param_text(setup.machine, "_KelvioSafetyExtra");
        const double e = extra ? engine_detail::plain_number(*extra) : 0.0;
        out.cut->_text_saw_extra = e > 0.0 ? e : 0.0;
    }
    // (the disabled rules read once for the tool trial and the builds)
    std::vector<char> enabled;
    if (enable_batches) {
        enabled.reserve(cut.works.size());
        for (const auto& w : cut.works) enabled.push_back(w->disabled() ? 0 : 1);
        prepare_macro_tools(cut, enabled);
    } else {
        trial_built_.clear();
        kept_candidates_.clear();
    }
    std::vector<std::shared_ptr<WorkContext>> all;
    all.reserve(cut.works.size());  // (a work mirrored in X makes two)
    std::set<std::string> blocked;
    for (std::size_t wi = 0; wi < cut.works.size(); ++wi) {
        const auto& w = cut.works[wi];
        if (enable_batches ? !enabled[wi] : w->disabled()) continue;
        const std::size_t before = all.size();
        if (auto kept = trial_built_.find(w->id()); kept != trial_built_.end()) {
            for (auto& c : kept->second) {
                c->cut = out.cut.get();
                all.push_back(std::move(c));
            }
            trial_built_.erase(kept);  // (its contexts are taken: none is left to be met again)
            // What a build would warn of beside: failures of numbers the
            // tool trial read from the record itself.
            for (const auto& err : w->errors) warn(label_of(*w) + ": ifade hatası " + err);
            w->errors.clear();
        } else {
            build_into(*w, *out.cut, all);
        }
        if (all.size() == before) blocked.insert(w->s(MACRO_INSTANCE));
    }
    std::vector<std::shared_ptr<WorkContext>> ordered = order_works(std::move(all), enable_batches);
    if (enable_batches) {
        out.units = plan(ordered, setup.machine, scale_of(job), blocked);
    } else {
        out.units.reserve(ordered.size());
        for (const auto& c : ordered) out.units.push_back(Unit{c, nullptr});
    }
    for (auto& u : out.units) {
        if (u.is_batch()) {
            long long n = number_for(u.batch->unique_key());
            for (auto& m : u.batch->works) m->WUniqueID = n;
        } else {
            assign_uid(*u.work);
        }
    }
    out.cut->works = std::move(ordered);
    trial_built_.clear();
    kept_candidates_.clear();
    return out;
}

}  // namespace kelvio
