/*
 * Builds the list of tool moves for a job by walking bars, bar copies, cuts, cut copies and works
 * in nested order. Each work with a preview first gets an operation entry, then simulate_operation
 * turns its depth steps into moves through one Builder. That Builder lives for the whole job, so
 * its last position carries over and the first move of a work starts where the previous one ended.
 * Arcs are broken into short straight moves, and each move gets its playback time from its length.
 */
#include "app/simulation.hpp"

#include <cmath>
#include <map>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "kelvio/textnum.hpp"

namespace kelvio::app {

namespace simulation_detail {

// The start point is left out because the tool is already there. The radius comes from p1 alone,
// so p2 contributes only its angle.
std::vector<Point2> arc_points(const Seg& seg, int count) {
    if (seg.kind == "L" || !seg.c) return {seg.p2};
    const Point2 c = *seg.c;
    const double r = std::hypot(seg.p1.x - c.x, seg.p1.y - c.y);
    const double a0 = std::atan2(seg.p1.y - c.y, seg.p1.x - c.x);
    // atan2 returns angles within one turn, so the end angle is shifted until it lies in the
    // direction of travel. For CCW from 0 to -90 degrees it becomes 270. Equal start and end
    // angles give a full circle, not an empty arc.
    double a1 = std::atan2(seg.p2.y - c.y, seg.p2.x - c.x);
    const double turn = 2.0 * std::numbers::pi;
    if (seg.kind == "CCW") {
        while (a1 <= a0) a1 += turn;
    } else {
        while (a1 >= a0) a1 -= turn;
    }
    std::vector<Point2> out;
    out.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int k = 1; k <= count; ++k) {
        // Multiplying before dividing makes the last point, k == count, land on the end angle. A
        // quarter turn with 24 points advances 3.75 degrees per point.
        const double a = a0 + (a1 - a0) * k / count;
        out.push_back(Point2{c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

// At 120 mm/s a 60 mm move lasts 0.5 s; moves shorter than 0.24 mm are held at the 0.002 s
// minimum.
double duration_of(double length) { return std::max(length / SIM_FEED_MM_S, SIM_MIN_DURATION); }

}  // namespace simulation_detail

namespace {

using simulation_detail::arc_points;
using simulation_detail::duration_of;

double distance(const Point3& a, const Point3& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Whole copies of a count key: its whole part, at least 1.
long long copies_of(const Record& rec, std::string_view key) {
    const double v = rec.f(key, 1.0);
    // NaN is tested by itself because it compares false with 1.0 and would otherwise reach the
    // conversion. A count of 2.7 gives 2 copies, and 0 or a negative count gives 1.
    if (std::isnan(v) || v < 1.0) return 1;
    return text::trunc_to_int(v);
}

class Builder {
public:
    explicit Builder(Simulation& sim) : sim_(sim) {}

    // Appends a move from the previous target (the target itself for the very
    // first move) to `target`; too short a move is not recorded, but the
    // target is the new position in every case.
    void move(const std::shared_ptr<WorkContext>& wc, const Point3& target, bool rapid, const char* label) {
        const Point3 start = has_pos_ ? pos_ : target;
        const double len = distance(start, target);
        if (len >= SIM_MIN_MOVE) {
            // The move belongs to the newest operation entry, so the caller must append that entry
            // before asking for moves; with an empty list the index would wrap around.
            sim_.moves.push_back(Move{wc, sim_.operations.size() - 1, start, target, rapid, label, duration_of(len)});
        }
        pos_ = target;
        has_pos_ = true;
    }

private:
    Simulation& sim_;
    Point3 pos_{};
    bool has_pos_ = false;
};

bool is_hole(const WorkContext& wc) { return wc.WType == "C" || wc.WType == "D"; }

// Appends the moves of one work, one pass per depth step. batch_first is set only for the last
// member of a batch and sends the tool back to the first member's start. A work without steps adds
// no moves.
void simulate_operation(Builder& b, const std::shared_ptr<WorkContext>& ctx,
                        const std::shared_ptr<WorkContext>& batch_first) {
    namespace L = move_label;
    WorkContext& wc = *ctx;
    const int n = static_cast<int>(wc.steps.size());
    for (int i = 0; i < n; ++i) {
        // The context carries the current step, so this is set before the positions and levels of
        // the pass are read from it.
        wc.WDTActStep = i;
        wc.seg.reset();
        const Point3 entry = wc.abs(C::In, C::Hull);
        if (i == 0) {
            b.move(ctx, entry, true, L::APPROACH);
            b.move(ctx, wc.abs(C::In, C::Height), true, L::SURFACE);
        }
        const bool material = wc.steps[static_cast<std::size_t>(i)].M == 1;
        if (material) {
            b.move(ctx, wc.abs(C::In, C::Depth), false, L::PLUNGE);
            const double z = wc.level(C::Depth);
            // Contour points are relative to the work's centre: cx and cy are added first, then
            // the frame maps them to profile coordinates. The depth is read once and holds for the
            // whole contour of this step.
            for (const Seg& s : wc.path.segs) {
                const bool arc = s.kind != "L" && s.c.has_value();
                for (const Point2& p : arc_points(s)) {
                    b.move(ctx, wc.frame.to_global(wc.cx + p.x, wc.cy + p.y, z), false, arc ? L::ARC : L::LINE);
                }
            }
        } else {
            b.move(ctx, wc.abs(C::In, C::EndStep), true, L::VOID_STEP);
        }
        // Only the last step returns to the start. Earlier steps lift to the exit height, except
        // for WType C and D, which go straight on to the next step.
        if (i == n - 1) {
            b.move(ctx, wc.abs(C::Ex, C::Hull), true, L::CLEARANCE);
            b.move(ctx, wc.abs(C::In, C::Hull), true, L::BACK_TO_START);
            if (batch_first) b.move(ctx, batch_first->abs(C::In, C::Hull), true, L::BATCH_START);
        } else if (!is_hole(wc)) {
            b.move(ctx, wc.abs(C::Ex, C::Height), true, L::RETRACT);
        }
    }
}

}  // namespace

Simulation build_simulation(JbxJob& job, MachineSetup& setup) {
    Simulation sim;
    Builder builder(sim);
    Engine engine(job, setup, EngineOptions{}, [](const std::string&) {});
    for (std::size_t bi = 0; bi < job.bars.size(); ++bi) {
        BarRec& bar = *job.bars[bi];
        if (bar.disabled()) continue;
        const long long bar_copies = copies_of(bar, "BCount");
        // Previews once per cut, kept over the bar's copies too.
        std::unordered_map<const CutRec*, std::map<std::uint64_t, std::shared_ptr<const WorkPreview>>> previews;
        for (long long bc = 1; bc <= bar_copies; ++bc) {
            for (std::size_t ci = 0; ci < bar.cuts.size(); ++ci) {
                CutRec& cut = *bar.cuts[ci];
                if (cut.disabled()) continue;
                // The cache is keyed by the cut's address and lives as long as this bar's pass, so
                // later copies reuse the same previews through shared pointers.
                auto found = previews.find(&cut);
                if (found == previews.end()) {
                    std::map<std::uint64_t, std::shared_ptr<const WorkPreview>> shared;
                    for (auto& [id, p] : preview_cut(job, &setup, cut)) {
                        shared.emplace(id, std::make_shared<const WorkPreview>(std::move(p)));
                    }
                    found = previews.emplace(&cut, std::move(shared)).first;
                }
                const auto& cut_previews = found->second;
                const long long cut_copies = copies_of(cut, "CCount");
                for (long long cc = 1; cc <= cut_copies; ++cc) {
                    // Preparation runs again for every copy, unlike the previews, and its contexts
                    // are the ones stored in the entries and moves.
                    PreparedCut prepared = engine.prepare_cut(cut, true);
                    // Last member of each batch -> its first member.
                    std::unordered_map<const WorkContext*, std::shared_ptr<WorkContext>> batch_first;
                    for (const Unit& u : prepared.units) {
                        if (u.is_batch() && !u.batch->works.empty()) {
                            // For a batch of one, the first and last member are the same work; the
                            // extra return then has zero length and is not recorded.
                            batch_first[u.batch->works.back().get()] = u.batch->works.front();
                        }
                    }
                    // The numbers are positions in the job, counting disabled bars and cuts too:
                    // if the second bar is disabled, the third is still shown as Bar 3.
                    std::string label = "Bar " + std::to_string(bi + 1) + "." + std::to_string(bc) + " · Parça " +
                                        std::to_string(ci + 1) + "/" + std::to_string(bar.cuts.size());
                    if (cc > 1) label += " · Tekrar " + std::to_string(cc);
                    for (const auto& ctx : prepared.cut->works) {
                        auto pv = cut_previews.find(ctx->rec->id());
                        // A work without a preview gets neither an entry nor moves, so the tool
                        // position stays where the previous work left it.
                        if (pv == cut_previews.end()) continue;
                        sim.operations.push_back(OperationEntry{ctx, pv->second, &bar, &cut, label});
                        auto first = batch_first.find(ctx.get());
                        simulate_operation(builder, ctx, first == batch_first.end() ? nullptr : first->second);
                    }
                }
            }
        }
    }
    return sim;
}

}  // namespace kelvio::app
