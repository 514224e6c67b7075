// Operation batches: the X window limit, the rules that let a run of
// operations of one macro instance form one subprogram, the planning of a
// cut's units and the controller's 0.1 mm X reference field.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/internal.hpp"
#include "kelvio/engine/operation_macros.hpp"

namespace kelvio {

using engine_detail::KeyWriter;

// A decimal comma is accepted, so "12,5" reads as 12.5. Text that is no number, is not finite or
// is negative throws InvalidValue, which plan() answers by leaving the group unjoined. Zero is
// valid and means no joining.
double parse_limit(std::string_view value) {
    std::string t(text::strip(value));
    std::replace(t.begin(), t.end(), ',', '.');
    auto v = text::parse_decimal(t);
    if (!v) throw InvalidValue("Tek sefer X çalışma aralığı sayısal olmalı.");
    if (!std::isfinite(*v) || *v < 0.0)
        throw InvalidValue("Tek sefer X çalışma aralığı sıfır veya daha büyük olmalı.");
    return *v;
}

// The smallest limit wins: works with 300 and 250 under a machine cap of 200 give 200. A work
// without the key counts as 0, so one such member switches joining off for its whole group.
double effective_limit(const std::vector<WorkRec*>& works, const Machine& machine) {
    // Without this an empty list and no machine cap would give an infinite limit.
    if (works.empty()) return 0.0;
    double result = std::numeric_limits<double>::infinity();
    for (WorkRec* w : works) {
        const std::string* v = engine_detail::raw_text(*w, MACRO_BATCH_X);
        result = std::min(result, parse_limit(v ? std::string_view(*v) : std::string_view("0")));
    }
    if (const std::string* cap = engine_detail::param_text(machine, MACHINE_LIMIT))
        result = std::min(result, parse_limit(*cap));
    return result;
}

// Absent or blank text means scale 1. Unreadable, zero or negative text gives 0 instead of
// throwing; assess() refuses that value, so callers must test for it before they use the scale.
double scale_of_text(const std::string* oscale) {
    if (!oscale) return 1.0;
    std::string_view t = text::strip(*oscale);
    if (t.empty()) return 1.0;
    auto v = text::parse_decimal(t);
    if (!v || !std::isfinite(*v) || *v <= 0.0) return 0.0;
    return *v;
}

double scale_of(const JbxJob& job) {
    return scale_of_text(job.options.find("OScale"));
}

// The narrowest width the tool has to fit. A 40 x 20 rectangle with WW3 = 5 gives min(20, 2 * 5) =
// 10; with WW3 = 0 it gives 20.
double required_size(WorkRec& work) {
    const std::string type = work.wtype();
    if (type == "C" || type == "D") return work.num("WW1");
    if (type == "L" || type == "M") return work.num("WW2");
    double size = std::min(work.num("WW1"), work.num("WW2"));
    if (type == "R") {
        double w3 = work.num("WW3");
        if (w3 > 0.0) size = std::min(size, 2.0 * w3);
    }
    return size;
}

namespace {

// The X correction for a contour's edge (relative to the X position): the
// next tenth of a millimetre beyond it, with a tolerance.
double correction_of_edge(double edge, double scale) { return -std::ceil(edge * scale * 10.0 - 1e-7) / 10.0; }

}  // namespace

// Direction 0 works from the contour's right edge, the other from its left. At scale 1 an edge of
// 12.34 gives -12.4 and an edge of -12.34 gives 12.3, as the ceiling goes towards larger X.
double x_correction(const WorkContext& wc, double scale, int direction) {
    return correction_of_edge(direction == 0 ? wc.WXExpMax : wc.WXExpMin, scale);
}

// Direction 1 measures from the part's start, direction 0 from its far end. With CLength 1000,
// position 250, correction -12.4 and scale 1, direction 1 gives "02624" and direction 0 gives
// "07376".
std::string reference_code(const WorkContext& wc, double scale, int direction, double correction) {
    const double clen = wc.cut ? wc.cut->CLength : 0.0;
    double check = 0.0;
    double value = 0.0;
    if (direction == 1) {
        check = wc.absX(C::In, C::Hull) * scale;
        value = std::fabs(wc.absX(C::Pos, C::Hull) * scale - correction) * 10.0;
    } else {
        check = clen * scale - wc.absX(C::In, C::Hull) * scale;
        value = std::fabs((clen - wc.absX(C::Pos, C::Hull)) * scale + correction) * 10.0;
    }
    std::string padded(5, '0');
    // The small addition keeps a product that lands just below a whole number from losing a tenth
    // in the floor.
    padded += std::to_string(text::floor_to_int(value + 1e-7));
    // The code is five characters wide, a minus sign taking the place of one digit: 42 becomes
    // "00042" or "-0042". The sign comes from the entry point (check), not from value, which is
    // absolute. The five leading zeros ensure there are enough characters to cut from.
    const std::size_t keep = check < 0.0 ? 4 : 5;
    std::string code = check < 0.0 ? std::string(1, '-') : std::string();
    code.append(padded, padded.size() - keep, keep);
    return code;
}

namespace {

// The number a reference code stands for, in 0.1 mm (sign included).
double reference_value(const std::string& code) {
    auto v = text::parse_integer(code);
    return v ? static_cast<double>(*v) : 0.0;
}

// prepare_macro_tools tests the same types and faces before its tool trial, so a change here or in
// is_batch_side has to be matched there.
bool is_batch_type(const std::string& t) {
    return t == "C" || t == "D" || t == "L" || t == "R" || t == "PZ" || t == "M";
}

bool is_batch_side(int side) {
    return side == 1 || side == 2 || side == 3 || side == 6 || side == 7;
}

}  // namespace

// Rules run in order and the first one broken returns a null batch with its reason. Both plan()
// and the tool trial in prepare_macro_tools decide through this function. The batch shares the
// contexts and does not copy them.
std::pair<std::shared_ptr<OperationBatch>, std::string> assess(
    const std::vector<std::shared_ptr<WorkContext>>& contexts, double limit, double scale) {
    using Result = std::pair<std::shared_ptr<OperationBatch>, std::string>;
    // Written as a negated comparison so that a NaN is refused too; the scale and dist_pre tests
    // do the same.
    if (!(limit > 0.0)) return Result{nullptr, "Birleştirme kapalı (0 mm)."};
    if (contexts.size() < 2)
        return Result{nullptr, "Birleştirmek için en az iki etkin işlem gerekli."};
    if (!(scale > 0.0)) return Result{nullptr, "İş birimi geçersiz."};
    const WorkContext& first = *contexts.front();
    bool same_side = is_batch_side(first.WSide);
    for (const auto& c : contexts) same_side = same_side && c->WSide == first.WSide;
    if (!same_side)
        return Result{nullptr, "İşlemler aynı yüzde ve aynı çalışma açısında olmalı."};
    for (const auto& c : contexts) {
        // The tool trial already leaves out places 13 and 30; other places above 29 are stopped
        // here at the latest.
        if (!is_batch_type(c->WType) || c->WTNo < 1 || c->WTNo > 29 || c->WTNo == 13)
            return Result{nullptr, "Testere ve özel üniteler ayrı NC olarak hazırlanır."};
    }
    for (const auto& c : contexts) {
        if (c->WTNo != first.WTNo || c->tool.ident != first.tool.ident)
            return Result{nullptr, "Bütün işlemler için ortak uygun takım gerekli."};
    }
    // A contour without segments is a plain plunge, so a tool that is not a mill can still be
    // shared when no member moves sideways.
    bool any_segments = false;
    for (const auto& c : contexts) any_segments = any_segments || !c->path.segs.empty();
    if (first.tool.type != "MILL" && any_segments)
        return Result{nullptr, "Yatay kesme hareketleri için ortak freze takımı gerekli."};
    for (const auto& c : contexts) {
        // unique_key() writes the angle, origin and approach distance of the first member alone,
        // which is enough only because this rule makes them agree.
        if (c->frame.theta != first.frame.theta || !(c->frame.origin == first.frame.origin) ||
            std::fabs(c->face_z - first.face_z) > 1e-8 ||
            std::fabs(c->dist_pre - first.dist_pre) > 1e-8)
            return Result{nullptr, "Yüz referansı ve güvenli yaklaşma düzlemi aynı olmalı."};
    }
    if (!(first.dist_pre > 0.0))
        return Result{nullptr, "Birleştirme için pozitif başlangıç güvenlik mesafesi gerekli."};
    for (const auto& c : contexts) {
        // For an explicit plane build_checked has already raised face_z to the surface, so only
        // standard faces can fail here.
        if (c->surface_z - c->face_z > 1e-8)
            return Result{nullptr, "Profil dışındaki yüzey kaydırması için ayrı NC gerekli."};
    }
    for (const auto& c : contexts) {
        // Feed rates are not compared: members may differ in them, and unique_key() records them
        // for each member.
        if (c->WSpeed != first.WSpeed || c->WTCooling != first.WTCooling ||
            c->WTCoolRatio != first.WTCoolRatio || c->WTCoolTimeSlice != first.WTCoolTimeSlice)
            return Result{nullptr, "Devir ve soğutma ayarları aynı olmalı."};
    }

    // Nominal span over the contours, the cutter included.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const auto& c : contexts) {
        auto [e0, e1] = c->path.x_extent();
        lo = std::min(lo, c->cx + e0);
        hi = std::max(hi, c->cx + e1);
    }
    // The extents follow the tool centre, so one diameter adds half a cutter at each end. Centres
    // 100 and 160 with contours of ±5 and an 8 mm tool give 165 - 95 + 8 = 78.
    double span = (hi - lo + first.WTDiameter) * scale;
    // The positions the controller really uses, in both directions.
    for (int direction = 0; direction <= 1; ++direction) {
        const double f = direction == 0 ? -1.0 : 1.0;
        double cov_lo = std::numeric_limits<double>::infinity();
        double cov_hi = -std::numeric_limits<double>::infinity();
        for (const auto& c : contexts) {
            double correction = x_correction(*c, scale, direction);
            // Reading the code back brings in its rounding to 0.1 mm. In direction 1, position
            // 250.04 with correction 12.3 gives code 02377, base 237.7 and so a centre of 250.0.
            double base = reference_value(reference_code(*c, scale, direction, correction)) / 10.0;
            double entry = (c->absX(C::In, C::Hull) - c->absX(C::Pos, C::Hull)) * scale;
            double machine_entry = base + (entry + correction) * f;
            double clen = c->cut ? c->cut->CLength : 0.0;
            double centre = (direction == 0 ? clen * scale - machine_entry : machine_entry) - entry;
            auto [e0, e1] = c->path.x_extent();
            cov_lo = std::min(cov_lo, centre + e0 * scale);
            cov_hi = std::max(cov_hi, centre + e1 * scale);
        }
        span = std::max(span, cov_hi - cov_lo + first.WTDiameter * scale);
    }
    // span_surely_over uses the same tolerance to skip tools early; the two must stay equal, or it
    // could drop a tool this test accepts.
    if (!std::isfinite(span) || span > limit + 1e-7)
        return Result{nullptr, "Kesici dahil X aralığı " + text::format_g(span) + " mm; sınır " +
                                   text::format_g(limit) + " mm."};

    auto batch = std::make_shared<OperationBatch>();
    batch->works = contexts;
    // These two bounds are unscaled and leave the cutter out, while span_mm is scaled and includes
    // it.
    batch->path_min_x = lo;
    batch->path_max_x = hi;
    batch->span_mm = span;
    batch->scale = scale;
    return Result{batch, "Tek NC · T" + std::to_string(first.WTNo) + " · X aralığı " +
                             text::format_g(span) + " / " + text::format_g(limit) + " mm"};
}

// Keeps the order of the contexts and replaces each accepted run by one batch unit. A group that
// fails at any point simply stays as single units.
std::vector<Unit> plan(const std::vector<std::shared_ptr<WorkContext>>& contexts,
                       const Machine& machine, double scale,
                       const std::set<std::string>& blocked) {
    // Members of each macro instance with their positions in the list.
    std::map<std::string, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        const std::string* inst = contexts[i]->rec ? engine_detail::raw_text(*contexts[i]->rec, MACRO_INSTANCE) : nullptr;
        if (inst && !inst->empty()) groups[*inst].push_back(i);
    }
    std::map<std::size_t, std::pair<std::size_t, std::shared_ptr<OperationBatch>>> at;
    for (const auto& [inst, positions] : groups) {
        // prepare_cut blocks an instance when one of its enabled works built nothing, so an
        // incomplete macro is not joined.
        if (blocked.count(inst)) continue;
        bool run = true;
        // Positions were collected in ascending order, so this proves the members adjacent. 3, 4,
        // 5 passes; 3, 4, 6 does not, since joining would run 6 ahead of 5.
        for (std::size_t k = 1; k < positions.size(); ++k)
            run = run && positions[k] == positions[0] + k;
        if (!run) continue;
        std::vector<std::shared_ptr<WorkContext>> members;
        std::vector<WorkRec*> recs;
        for (std::size_t p : positions) {
            members.push_back(contexts[p]);
            recs.push_back(contexts[p]->rec);
        }
        double limit = 0.0;
        try {
            limit = effective_limit(recs, machine);
        } catch (const InvalidValue&) {
            continue;
        }
        auto [batch, reason] = assess(members, limit, scale);
        if (batch) at[positions.front()] = {positions.back(), batch};
    }
    std::vector<Unit> units;
    units.reserve(contexts.size());
    for (std::size_t i = 0; i < contexts.size(); ++i) {
        auto it = at.find(i);
        if (it != at.end()) {
            units.push_back(Unit{nullptr, it->second.second});
            // Jumps to the run's last member, and the loop's increment then steps past it.
            i = it->second.first;
        } else {
            units.push_back(Unit{contexts[i], nullptr});
        }
    }
    return units;
}

// number_for gives equal keys the same subprogram number, so whatever changes the batch's program
// text has to enter the key.
std::string OperationBatch::unique_key() const {
    KeyWriter k;
    k.text("KelvioOperationBatchV1");
    if (works.empty()) return k.take();
    const WorkContext& first = *works.front();
    for (const auto& m : works) {
        k.text(m->unique_key());
        // Centres are taken relative to the first member, so the same pattern elsewhere on a part
        // can share a subprogram.
        k.num(text::round_to(m->cx - first.cx, 6));
        k.num(m->WSpeed);
        k.num(m->WFeedrate);
        k.num(m->WZFeedrate);
        k.num(m->WTCooling);
        k.num(m->WTCoolRatio);
        k.num(m->WTCoolTimeSlice);
        for (const auto& s : m->steps) {
            // Entries sorted by key name: B, D, F, M, S, W.
            k.num(s.B);
            k.num(s.D);
            k.num(s.F);
            k.num(s.M);
            k.num(s.S);
            k.num(s.W);
        }
        k.sep();
    }
    k.num(text::round_to(span_mm, 6));
    // As the batch's head writes them from the exact values: its program
    // length and, in either direction, the approach from its X correction.
    k.num(engine_detail::text_hundredths(span_mm));
    // The maximum edge serves direction 0 and the minimum direction 1, as in x_correction.
    for (const double edge : {path_max_x, path_min_x}) {
        const double correction = correction_of_edge(edge - first.cx, scale);
        k.num(engine_detail::text_hundredths(first.path.entry.x * scale + correction));
    }
    k.num(first.frame.theta);
    k.num(first.frame.origin.x);
    k.num(first.frame.origin.y);
    k.num(first.frame.origin.z);
    k.num(first.dist_pre);
    // The fraction of a tenth of a millimetre: 2500.4 gives 0.4. Rounding before the floor makes
    // 2499.9999999 give 0 and not nearly 1.
    auto phase = [](double x) {
        double r = text::round_to(x, 6);
        return text::round_to(r - std::floor(r), 6);
    };
    // Reference codes drop this fraction, measured from either end of the part, so batches that
    // differ in it would be placed differently and need separate keys.
    for (const auto& m : works) {
        double clen = m->cut ? m->cut->CLength : 0.0;
        k.num(phase(m->cx * scale * 10.0));
        k.num(phase((clen - m->cx) * scale * 10.0));
    }
    return k.take();
}

}  // namespace kelvio
