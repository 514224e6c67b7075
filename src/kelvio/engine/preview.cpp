// Operation previews drawn from the engine's own work building.
#include "kelvio/engine/preview.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <exception>
#include <new>
#include <numbers>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/geometry/workplane.hpp"

namespace kelvio {

namespace preview_detail {

namespace {

// Chords in a full turn. Half-turn arcs use N / 2 of them, so both come out at 7.5 degrees per
// chord.
constexpr int N = 48;
constexpr double PI = std::numbers::pi;

Point2 polar(double cx, double cy, double r, double angle_rad) {
    return Point2{cx + r * std::cos(angle_rad), cy + r * std::sin(angle_rad)};
}

// Centred on the origin. The loop runs to N inclusive, so the last of the 49 points repeats the
// first and the outline is closed.
std::vector<Point2> circle(double r) {
    std::vector<Point2> out;
    out.reserve(N + 1);
    for (int i = 0; i <= N; ++i) out.push_back(polar(0.0, 0.0, r, 2.0 * PI * i / N));
    return out;
}

// w1 is the full length and w2 the width. With w1 = 30 and w2 = 10, r is 5 and a is 10, so the
// half circles are centred at u = 10 and u = -10. The straight sides are never added as such: they
// are the joins between the end of one arc and the start of the other.
std::vector<Point2> slot(double w1, double w2) {
    const double r = w2 / 2.0;
    const double a = w1 / 2.0 - r;
    const int half = N / 2;
    std::vector<Point2> out;
    out.reserve(2 * (half + 1) + 1);
    for (int i = 0; i <= half; ++i)
        out.push_back(polar(a, 0.0, r, radians(-90.0 + 180.0 * i / half)));
    for (int i = 0; i <= half; ++i)
        out.push_back(polar(-a, 0.0, r, radians(90.0 + 180.0 * i / half)));
    out.push_back(out.front());
    return out;
}

// A round head of diameter w1 at the origin with a slot of width w2, whose rounded end is centred
// at u = w3. The points run clockwise: upper slot edge, slot end, lower edge, then round the head
// back to the start.
std::vector<Point2> keyhole(double w1, double w2, double w3) {
    const double R = w1 / 2.0;
    const double h = w2 / 2.0;
    // The negated comparisons also turn away NaN, and h > R would put a negative number under the
    // root below. The empty result is an outline without points, which callers can still place.
    if (!(R > 0.0) || !(h > 0.0) || h > R) return {};
    // j is where the slot edge meets the head, and alpha is the angle of that point. With w1 = 10
    // and w2 = 6, R = 5 and h = 3 give j = 4 and alpha of about 36.87 degrees, so the head arc
    // covers 360 - 73.74 = 286.26 degrees and leaves the slot mouth open.
    const double j = std::sqrt(R * R - h * h);
    const double alpha = std::asin(h / R) * 180.0 / PI;  // degrees
    const int half = N / 2;
    std::vector<Point2> out;
    out.reserve(2 + half + 1 + N + 1);
    out.push_back(Point2{j, h});
    out.push_back(Point2{w3, h});
    for (int i = 1; i <= half; ++i)
        out.push_back(polar(w3, 0.0, h, radians(90.0 - 180.0 * i / half)));
    out.push_back(Point2{j, -h});
    for (int i = 1; i <= N; ++i)
        out.push_back(polar(0.0, 0.0, R, radians(-alpha - (360.0 - 2.0 * alpha) * i / N)));
    out.push_back(out.front());
    return out;
}

std::vector<Point2> rectangle(double w1, double w2, double w3) {
    const double hx = w1 / 2.0;
    const double hy = w2 / 2.0;
    // The corner radius w3 is held between 0 and half the shorter side, so opposite arcs cannot
    // overlap. A 20 x 10 rectangle with w3 = 8 gets a radius of 5.
    const double rc = std::min({std::max(w3, 0.0), hx, hy});
    if (rc <= 1e-6) return {{-hx, -hy}, {hx, -hy}, {hx, hy}, {-hx, hy}, {-hx, -hy}};
    struct Corner {
        double cx, cy, start;
    };
    // Counter-clockwise from the lower right. Each start is the angle at which that corner's arc
    // begins; seven points 15 degrees apart then cover the 90 degrees, and the joins between
    // corners form the sides.
    const Corner corners[] = {{hx - rc, -hy + rc, -90.0},
                              {hx - rc, hy - rc, 0.0},
                              {-hx + rc, hy - rc, 90.0},
                              {-hx + rc, -hy + rc, 180.0}};
    std::vector<Point2> out;
    out.reserve(4 * 7 + 1);
    for (const Corner& c : corners)
        for (int i = 0; i < 7; ++i) out.push_back(polar(c.cx, c.cy, rc, radians(c.start + 15.0 * i)));
    out.push_back(out.front());
    return out;
}

}  // namespace

// The order of the tests matters: an L no longer than it is wide is caught as a circle of diameter
// w2 before the slot case. Circles are at least 0.5 across, so a zero or negative size still
// shows. Any other type gets a 6 x 6 cross drawn in one stroke through the centre, which is not
// closed.
std::vector<Point2> outline_uv(std::string_view type, double w1, double w2, double w3) {
    if (type == "C" || type == "D") return circle(std::max(0.5, w1) / 2.0);
    if (type == "L" && w1 <= w2) return circle(std::max(0.5, w2) / 2.0);
    if (type == "L" || type == "M") return slot(w1, w2);
    if (type == "PZ") return keyhole(w1, w2, w3);
    if (type == "R" || type == "S") return rectangle(w1, w2, w3);
    return {{-3.0, -3.0}, {3.0, 3.0}, {0.0, 0.0}, {-3.0, 3.0}, {3.0, -3.0}};
}

std::vector<Point3> path_points(const WorkContext& wc) {
    const double level = wc.level(C::Depth);
    std::vector<Point2> uv;
    uv.push_back(wc.path.entry);
    for (const Seg& s : wc.path.segs) {
        // An arc without a centre is drawn as a straight line to its end point.
        if ((s.kind != "CW" && s.kind != "CCW") || !s.c) {
            uv.push_back(s.p2);
            continue;
        }
        const Point2 c = *s.c;
        const double r = std::hypot(s.p1.x - c.x, s.p1.y - c.y);
        const double a0 = std::atan2(s.p1.y - c.y, s.p1.x - c.x);
        double a1 = std::atan2(s.p2.y - c.y, s.p2.x - c.x);
        // atan2 gives angles within one turn, so the end angle is moved until the sweep has the
        // segment's direction. CCW from 170 to -170 degrees becomes 170 to 190, a sweep of 20.
        // Equal angles become a full turn, so a closed circle is not lost.
        if (s.kind == "CCW") {
            while (a1 <= a0) a1 += 2.0 * PI;
        } else {
            while (a1 >= a0) a1 -= 2.0 * PI;
        }
        // Starts at 1 because the arc's start is already the last point in the list. A quarter
        // circle is drawn as eight chords of 11.25 degrees.
        for (int i = 1; i <= 8; ++i) uv.push_back(polar(c.x, c.y, r, a0 + (a1 - a0) * i / 8.0));
    }
    std::vector<Point3> out;
    out.reserve(uv.size());
    for (const Point2& p : uv) out.push_back(wc.frame.to_global(wc.cx + p.x, wc.cy + p.y, level));
    return out;
}

std::string tool_text(const Tool& tool) {
    return "T" + std::to_string(tool.place) + "  " + marks::data(tool.ident) + "  (Ø" +
           text::format_g(tool.diameter) + ")";
}

}  // namespace preview_detail

namespace {

using preview_detail::outline_uv;

// The outline placed at one centre and level of a plane.
std::vector<Point3> placed(const std::vector<Point2>& uv, const Frame& frame, const WorkCenter& c,
                           double level) {
    std::vector<Point3> out;
    out.reserve(uv.size());
    for (const Point2& p : uv) {
        // Mirroring flips the outline about its own centre, before the shift: with c.u = 100, a
        // point at 4 lands at 96. The centre itself does not move.
        const double u = c.mirrored ? -p.x : p.x;
        out.push_back(frame.to_global(c.u + u, c.v + p.y, level));
    }
    return out;
}

// Outline, centres, depth body (with `bands`) and (face 7) plane of a work
// whose plane is built. The body is plain arithmetic on what is read before
// it: leaving it out changes nothing else.
void add_geometry(WorkPreview& pv, WorkRec& work, const WorkPlane& plane, const CutContext& cc, bool bands) {
    // Depths are counted down from this level, so a step of depth D lies at surface - D.
    const double surface = plane.datum + work.num("WHeight");
    std::vector<Point2> uv =
        outline_uv(work.wtype(), work.num("WW1"), work.num("WW2"), work.num("WW3"));
    // The turn is applied around the outline's own centre, once for all centres, and therefore
    // before any mirroring in placed().
    const double turn = work.num("WAngle") + plane.twist;
    if (std::fabs(turn) >= 1e-9)
        for (Point2& p : uv) p = rotate(p.x, p.y, turn);

    // pv.side must be set by the caller before this call.
    if (pv.side == 7) {
        const auto corners = plane.outline(cc.CLength, cc.CWidth, cc.CHeight);
        pv.plane_outline.assign(corners.begin(), corners.end());
        pv.plane_origin = plane.origin();
    }

    // Steps set for the preview take the place of the work's own depth steps when there are any.
    const std::vector<DepthRow> steps =
        !work._preview_steps.empty() ? work._preview_steps : work.depth_steps();
    // The first step replaces the initial 0 instead of being compared with it, so steps that are
    // all negative keep their true maximum.
    for (std::size_t i = 0; i < steps.size(); ++i)
        pv.max_depth = i == 0 ? steps[i].D : std::max(pv.max_depth, steps[i].D);

    for (const WorkCenter& c : plane.centers(work, cc.CLength)) {
        pv.outlines.push_back(placed(uv, plane.frame, c, surface));
        pv.centers.push_back(plane.frame.to_global(c.u, c.v, surface));
        if (!bands) continue;
        // prev is the deepest level reached so far, and only a deeper step adds a band. Depths 2,
        // 5, 3, 8 give the bands 0-2, 2-5 and 5-8; the step to 3 adds none and leaves prev at 5.
        double prev = 0.0;
        for (const DepthRow& s : steps) {
            const double d = std::max(s.D, prev);
            if (d > prev + 1e-6) {
                pv.bands.push_back(PreviewBand{placed(uv, plane.frame, c, surface - prev),
                                               placed(uv, plane.frame, c, surface - d), s.M == 1});
            }
            prev = d;
        }
    }
}

}  // namespace

// The cut must belong to a bar: the pointer is used without a test, which is why preview_bands
// checks it first.
CutContext cut_context(CutRec& cut) {
    BarRec* bar = cut.bar;
    return CutContext(&cut, bar, cut.length(), bar->f("BWidth"), bar->f("BHeight"));
}

std::vector<PreviewBand> preview_bands(const WorkRec& work) {
    if (work.cut == nullptr || work.cut->bar == nullptr) return {};
    // On a copy: the work's cached numbers and its errors stay as they are.
    WorkRec copy(std::make_shared<Section>(*work.sec), work.cut);
    // The constructor receives only the section and the cut, so these two are carried over by
    // hand; without _preview_steps the copy would fall back to depth_steps().
    copy.simu_order = work.simu_order;
    copy._preview_steps = work._preview_steps;
    const CutContext cc = cut_context(*work.cut);
    WorkPreview pv;
    try {
        pv.side = static_cast<int>(copy.side());
        const WorkPlane plane = work_plane(copy, cc.CWidth, cc.CHeight);
        add_geometry(pv, copy, plane, cc, true);
    } catch (const Error&) {
        // Bands already made before the failure are dropped too, so the result is either the whole
        // body or nothing.
        return {};
    }
    // A member of a local is not moved implicitly on return; without std::move the bands would be
    // copied.
    return std::move(pv.bands);
}

std::map<std::uint64_t, WorkPreview> preview_cut(JbxJob& job, MachineSetup* setup, CutRec& cut, bool bands) {
    // The contexts the engine builds point to this cut context; every
    // context handed out keeps it alive.
    auto cc = std::make_shared<CutContext>(cut_context(cut));
    // A preview keeps nothing from the one before: the numbers an earlier
    // preview cached (and whose expression failures its engine reported and
    // emptied) are read anew, so every preview warns about them again.
    for (const auto& wp : cut.works) wp->invalidate();
    std::optional<Engine> engine;
    if (setup) {
        // The log function does nothing on purpose: an empty one would make the engine print its
        // lines to standard output.
        engine.emplace(job, *setup, EngineOptions{}, [](const std::string&) {});
        engine->prepare_macro_tools(cut);
    }

    std::map<std::uint64_t, WorkPreview> out;
    for (const auto& wp : cut.works) {
        WorkRec& work = *wp;
        // The entry is made before anything can fail, so a work whose plane fails still appears,
        // with its warning.
        WorkPreview& pv = out[work.id()];
        pv.rec = &work;

        // 1. The work plane; without it there is no geometry and no build.
        WorkPlane plane;
        try {
            pv.side = static_cast<int>(work.side());
            plane = work_plane(work, cc->CWidth, cc->CHeight);
        } catch (const Error& e) {
            pv.warnings.push_back(marked_message(e));
            continue;
        }
        pv.frame = plane.frame;

        // 2. Geometry. A value without a finite number spoils only the
        // geometry of this work; the engine build below says the rest.
        std::vector<std::string> geometry_warnings;
        try {
            // What was added before a failure stays in pv, so a work may show outlines and a
            // warning together.
            add_geometry(pv, work, plane, *cc, bands);
        } catch (const Error& e) {
            geometry_warnings.push_back(marked_message(e));
        }
        pv.warnings = geometry_warnings;

        // 3. The engine's own build.
        if (engine && !work.disabled()) {
            // The engine's list starts with the job's warnings and grows with each work. Only what
            // is added from this index on belongs to this work.
            const std::size_t before = engine->warnings.size();
            std::vector<std::shared_ptr<WorkContext>> built;
            try {
                built = engine->build_work(work, *cc);
            } catch (const std::bad_alloc&) {
                // Running out of memory is no fault of the work, so it ends the whole preview
                // instead of becoming a warning.
                throw;
            } catch (const std::exception& e) {
                built.clear();
                // Put in the engine's list, so that the insert below copies it after the warnings
                // the build gave before it failed.
                engine->warnings.push_back(marked_message(e));
            }
            pv.warnings.insert(pv.warnings.end(),
                               engine->warnings.begin() + static_cast<std::ptrdiff_t>(before),
                               engine->warnings.end());
            for (const auto& wc : built) {
                // The deleter frees nothing; its captured copies of wc and cc are what keep the
                // context and the cut context it points to alive as long as this pointer.
                pv.contexts.push_back(
                    std::shared_ptr<WorkContext>(wc.get(), [wc, cc](WorkContext*) {}));
                pv.paths.push_back(preview_detail::path_points(*wc));
            }
            if (!built.empty()) pv.tool = preview_detail::tool_text(built.front()->tool);
        }

        // 4. Expression failures the engine did not report.
        for (const std::string& err : work.errors) pv.warnings.push_back("İfade hatası: " + err);
    }
    return out;
}

std::map<std::uint64_t, std::vector<std::string>> macro_names(JbxJob& job, MachineSetup& setup,
                                                              CutRec& cut) {
    Engine engine(job, setup, EngineOptions{}, [](const std::string&) {});
    const PreparedCut prepared = engine.prepare_cut(cut, true);
    std::map<std::uint64_t, std::vector<std::string>> out;
    // (the direction only names saw files; it is read when one is met)
    std::optional<int> direction;
    for (const auto& wc : prepared.cut->works) {
        int tool = wc->WTNo;
        if (tool > 40) {
            // Read only when needed because direction() throws on an invalid setting; a cut
            // without such tools still gets its names.
            if (!direction) direction = engine.direction();
            // The half of the cut in which the entry lies decides the place. For a length of 1000
            // and an entry at 200, direction 0 gives 42 and direction 1 gives 41.
            tool = subprogram_tool(tool, wc->absX(C::In, C::Hull), prepared.cut->CLength, *direction);
        }
        // Appended per context, so a work with several instances gets several names in the order
        // of the prepared works. Tool 7 with number 12 becomes "L70012".
        out[wc->rec->id()].push_back(subprogram_name(tool, wc->WUniqueID));
    }
    return out;
}

}  // namespace kelvio
