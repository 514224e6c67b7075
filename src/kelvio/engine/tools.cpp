// Tool choice: how each tool is judged for an operation, the fixed tool
// reference of a work, the extra plunge below material steps and the pick.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/internal.hpp"
#include "kelvio/geometry/workplane.hpp"

namespace kelvio {

namespace {

// Turns a work's size, depth, face and angle into one tool of the table or none. The inspection
// puts tools through kind, face, angle and diameter tests and then the depth test, giving
// candidates and, when asked, a reason per tool. The pick takes those candidates, honours a batch
// choice or a fixed reference, and otherwise orders them by diameter and place. When nothing fits
// it inspects again with reasons, so that the warning can say why. Results point into setup.tools,
// so they are valid only while that table stays in place.
constexpr const char* EXTRA_MESSAGE = "Derinliğe ek dalma sıfır veya daha büyük olmalı";

// The extra plunge of one tool after the work's and the machine's say
// (extra_rule): a value given for every tool, or the tool's own.
double extra_of(const Tool& tool, const std::optional<double>& every_tool) {
    const double value = every_tool ? *every_tool : tool.sec_dist;
    if (!std::isfinite(value) || value < 0.0) throw InvalidValue(EXTRA_MESSAGE);
    return value;
}

// The very same number (a negative zero is not zero here).
bool same_number(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// An empty result means that each tool uses its own sec_dist; a number applies to every tool. The
// order decides: the engine option switched off gives 0, then a work whose WDTSecIntr is present
// and 0 gives 0, and only then does the machine parameter count. A bad parameter therefore does
// not disturb works that take no extra plunge.
std::optional<double> Engine::extra_rule(WorkRec& work) const {
    if (!opts.sec_intrusion) return 0.0;
    if (work.raw().contains("WDTSecIntr") && work.num("WDTSecIntr", 1.0) == 0.0) return 0.0;
    // The parameter is parsed once per engine. The outer optional says it has been read, the inner
    // one whether it holds a number.
    if (!depth_extra_param_) {
        std::optional<double> v;
        if (const std::string* p = engine_detail::param_text(setup.machine, "_KelvioDepthExtra")) {
            v = text::parse_decimal(text::strip(*p));
            // An absent parameter and an unreadable one both leave v empty; this flag tells them
            // apart, since only the unreadable one is an error.
            depth_extra_bad_ = !v;
        }
        depth_extra_param_.emplace(v);
    }
    // Stands outside the block that reads the parameter, so every call that gets this far throws,
    // not just the first.
    if (depth_extra_bad_) throw InvalidValue(EXTRA_MESSAGE);
    return *depth_extra_param_;
}

double Engine::depth_extra(const Tool& tool, WorkRec& work) const {
    return extra_of(tool, extra_rule(work));
}

void Engine::warn(const std::string& message) {
    // Stored even when no log is set; the tool recommendations search this list after a trial
    // build.
    warnings.push_back(message);
    // The log gets the line as composed, its quoted data marked: a window
    // shows it in its language, a printer prints it plain.
    if (log) log("UYARI: " + message);
}

const Tool* Engine::find_tool(std::string_view reference) const {
    std::string_view ref = text::strip(reference);
    if (ref.empty()) return nullptr;
    const std::string folded = text::casefold(ref);
    // Identifiers win over place numbers: a tool named "T5" is found by "t5" even when another
    // tool sits at place 5.
    for (const Tool& t : setup.tools) {
        if (text::casefold(text::strip(t.ident)) == folded) return &t;
    }
    std::string up = text::upper(ref);
    // Skips every leading T, so "12", "T12" and "TT12" all mean place 12.
    std::size_t i = 0;
    while (i < up.size() && up[i] == 'T') ++i;
    std::string_view rest = std::string_view(up).substr(i);
    // A bare "T" has no number, and a signed one such as "T+5" or "T-5" is not taken as a place.
    if (rest.empty() || rest.front() == '+' || rest.front() == '-') return nullptr;
    auto n = text::parse_integer(rest);
    if (!n) return nullptr;
    for (const Tool& t : setup.tools) {
        if (t.place == *n) return &t;
    }
    return nullptr;
}

std::string Engine::tool_depth_reason(WorkRec& work, const Tool& tool, double depth) const {
    // Starts empty, so WW1 is read afresh for this single question; the inspection instead keeps
    // one value for all its tools.
    std::optional<double> hole;
    return depth_reason(work, work.wtype(), tool, depth, hole);
}

std::string Engine::depth_reason(WorkRec& work, const std::string& type, const Tool& tool, double depth,
                                 std::optional<double>& hole) const {
    bool lateral = true;
    if (type == "S") {
        lateral = false;
    } else if (type == "C" || type == "D") {
        // The circle contour is empty (a plunge) when the tool fills the hole.
        if (!hole) hole = work.num("WW1");
        // For a 10 mm hole, a 10 mm tool leaves 0 and only plunges, while an 8 mm tool leaves 1 mm
        // and has to cut sideways. An oversized tool gives a negative value and counts as a plunge
        // too.
        if ((*hole - tool.diameter) / 2.0 <= EPS) lateral = false;
    }
    // An empty text means the depth is accepted; callers test for that.
    return tool.depth_rejection(depth, opts.check_intrusion, lateral);
}

ToolInspection Engine::inspect_tools(WorkRec& work, double theta, double size,
                                     double depth) const {
    return inspect_tools(work, theta, size, depth, work.depth_steps());
}

const Tool* Engine::pick_tool(WorkRec& work, double theta, double size, double depth,
                              std::string_view kind) {
    return pick_tool(work, theta, size, depth, kind, work.depth_steps());
}

ToolInspection Engine::inspect_tools(WorkRec& work, double theta, double size, double depth,
                                     const std::vector<DepthRow>& steps) const {
    return inspect(work, theta, size, depth, steps, true);
}

std::vector<const Tool*> Engine::_quick_candidates(WorkRec& work, double theta, double size, double depth,
                                                   const std::vector<DepthRow>& steps) const {
    // Reason texts are skipped here, which suits callers that want the tools alone.
    return inspect(work, theta, size, depth, steps, false).candidates;
}

// Keeps one list per combination of notch, face and angle. Use the returned reference before the
// next call, which may clear or extend the cache.
const std::vector<const Tool*>& Engine::prefiltered(bool notch, std::int64_t face, double angle) const {
    // The lists hold pointers into the tool table, so they are dropped as soon as its address or
    // length differs from the remembered one.
    if (prefilter_table_ != setup.tools.data() || prefilter_size_ != setup.tools.size()) {
        prefilter_.clear();
        prefilter_table_ = setup.tools.data();
        prefilter_size_ = setup.tools.size();
    }
    if (notch) {
        // a notch's saw is chosen whatever the face and the angle
        face = 0;
        angle = 0.0;
    } else if (!std::isfinite(angle)) {
        // no tool is admissible at an angle that is no number
        static const std::vector<const Tool*> none;
        // Nothing is stored for such an angle: NaN never equals itself, so a lookup would miss and
        // each call would add another entry.
        return none;
    }
    for (const ToolPrefilter& p : prefilter_) {
        // The sign bit is compared as well because 0.0 == -0.0 is true, and the two must not share
        // a list.
        if (p.notch == notch && p.face == face && p.angle == angle && std::signbit(p.angle) == std::signbit(angle))
            return p.tools;
    }
    ToolPrefilter p{notch, face, angle, {}};
    for (const Tool& t : setup.tools) {
        // These are the tests the full inspection makes before diameter and depth, so a change to
        // one has to be made in the others. Saws need a place above 40 and mills and drills a
        // place from 1 to 30, which leaves 31 to 40 for neither. Face 7 accepts a tool of any side
        // as long as its angle range fits.
        const bool out = !t.active ||
                         (notch ? (t.type != "SAW" || t.place <= 40)
                                : ((t.type != "MILL" && t.type != "DRILL") || t.place <= 0 || t.place > 30 ||
                                   (face != 7 && t.xside != face) ||
                                   !angle_admissible(t.xside, t.a_min, t.a_max, angle)));
        if (!out) p.tools.push_back(&t);
    }
    prefilter_.push_back(std::move(p));
    return prefilter_.back().tools;
}

ToolInspection Engine::inspect(WorkRec& work, double theta, double size, double depth,
                               const std::vector<DepthRow>& steps, bool with_details) const {
    const std::string type = work.wtype();
    return inspect(work, ToolAsk{type, work.side()}, theta, size, depth, steps, with_details);
}

// Has two routes. Without a fixed reference and without details it runs over the prefiltered list.
// Otherwise it walks the single fixed tool, or the whole table, and builds a reason where details
// are wanted. Both must accept the same tools, because pick starts with the short route and turns
// to the detailed one for its warning.
ToolInspection Engine::inspect(WorkRec& work, const ToolAsk& ask, double theta, double size, double depth,
                               const std::vector<DepthRow>& steps, bool with_details) const {
    ToolInspection out;
    const std::string& type = ask.type;
    const std::int64_t face = ask.face;
    std::optional<double> hole;
    const std::string* fixed_text = work.raw().find("WTPreFixTIdent");
    const std::string fixed(fixed_text ? text::strip(*fixed_text) : std::string_view());
    // What the work and the machine say about the extra plunge, read once.
    std::optional<std::optional<double>> rule;
    // How deep a tool reaches: the work's depth, or its deepest step with the
    // tool's extra plunge on the steps that ask for it.
    const auto reach_of = [&](const Tool& t) {
        double reach = depth;
        std::optional<double> extra;
        // With a depth of 12 and steps of D 12 with M 1 and D 5 with M 0, an extra plunge of 2
        // gives 14. Without steps the given depth is the reach.
        for (const auto& s : steps) {
            double d = s.D;
            if (s.M == 1) {
                // Read only at the first step with M 1, so a work without such steps never fails
                // on an invalid extra plunge.
                if (!extra) {
                    if (!rule) rule = extra_rule(work);
                    extra = extra_of(t, *rule);
                }
                d += *extra;
            }
            reach = std::max(reach, d);
        }
        return reach;
    };
    if (!with_details && fixed.empty()) {
        // Only the candidates, from the whole table: the tools out before the
        // size and the depth are known for this kind, face and angle.
        const bool notch = type == "S";
        const std::vector<const Tool*>& tools = prefiltered(notch, face, machine_angle(theta));
        out.candidates.reserve(tools.size());
        for (const Tool* t : tools) {
            // The tolerance lets a tool of 10.0000005 mm pass for a size of 10. A notch has no
            // diameter limit.
            if (!notch && t->diameter > size + 1e-6) continue;
            if (depth_reason(work, type, *t, reach_of(*t), hole).empty()) out.candidates.push_back(t);
        }
        return out;
    }
    std::vector<const Tool*> examined;
    examined.reserve(fixed.empty() ? setup.tools.size() : 1);
    if (!fixed.empty()) {
        // A reference that finds nothing leaves the list empty, which the end of this method
        // reports.
        if (const Tool* t = find_tool(fixed)) examined.push_back(t);
    } else {
        for (const Tool& t : setup.tools) examined.push_back(&t);
    }
    const double angle = machine_angle(theta);
    out.candidates.reserve(examined.size());
    for (const Tool* t : examined) {
        std::string reason;
        // Reached without details only for a fixed reference, as the other case has already
        // returned. The tests match the reasons spelled out below.
        if (!with_details) {
            // Only the candidates are asked for: any non-empty reason will do
            // for the tools that are out before the depth check.
            const bool out_before_depth =
                !t->active ||
                (type == "S" ? (t->type != "SAW" || t->place <= 40)
                             : ((t->type != "MILL" && t->type != "DRILL") || t->place <= 0 ||
                                t->place > 30 || (face != 7 && t->xside != face) ||
                                !angle_admissible(t->xside, t->a_min, t->a_max, angle) ||
                                t->diameter > size + 1e-6));
            if (out_before_depth) continue;
        } else if (!t->active) {
            reason = "Takım pasif";
        } else if (type == "S") {
            if (t->type != "SAW" || t->place <= 40)
                reason = "Kertme için 41+ numaralı testere takımı gerekli";
        } else if ((t->type != "MILL" && t->type != "DRILL") || t->place <= 0 || t->place > 30) {
            // From here the first failing test gives the reason, so a tool with both a wrong face
            // and a large diameter reports the face.
            reason = "Takım türü NC freze/delme için uygun değil";
        } else if (face == 7 && !angle_admissible(t->xside, t->a_min, t->a_max, angle)) {
            reason = "Yüz/açı uyumsuz (takım yüzü " + std::to_string(t->xside) + ")";
        } else if (face != 7 && (t->xside != face || !angle_admissible(t->xside, t->a_min, t->a_max, angle))) {
            reason = "Yüz uyumsuz (takım yüzü " + std::to_string(t->xside) + ", işlem yüzü " +
                     std::to_string(face) + ")";
        } else if (t->diameter > size + 1e-6) {
            reason = "Çap büyük (Ø" + text::format_g(t->diameter) + " > gerekli " +
                     text::format_g(size) + " mm)";
        }
        if (reason.empty()) {
            // Comes last and only for tools that passed everything else, so an invalid sec_dist of
            // a tool already ruled out cannot raise an error here.
            reason = depth_reason(work, type, *t, reach_of(*t), hole);
        }
        if (reason.empty()) out.candidates.push_back(t);
        // The word for an accepted tool is compared literally in pick and in the tool
        // recommendations, so it must change in all places together.
        if (with_details) out.details.emplace_back(t, reason.empty() ? std::string("Uygun") : reason);
    }
    // This single entry has a null tool; readers of the details must check for that before using
    // the pointer.
    if (examined.empty() && with_details)
        out.details.emplace_back(nullptr,
                                 "Sabit takım '" + marks::data(fixed) + "' takım tablosunda bulunamadı");
    return out;
}

const Tool* Engine::pick_tool(WorkRec& work, double theta, double size, double depth,
                              std::string_view kind, const std::vector<DepthRow>& steps) {
    const std::string type = work.wtype();
    return pick(work, ToolAsk{type, work.side()}, theta, size, depth, kind, steps);
}

const Tool* Engine::pick(WorkRec& work, const ToolAsk& ask, double theta, double size, double depth,
                         std::string_view kind, const std::vector<DepthRow>& steps) {
    const std::string* fixed_text = work.raw().find("WTPreFixTIdent");
    const std::string fixed(fixed_text ? text::strip(*fixed_text) : std::string_view());
    // The reasons are only read for a fixed reference or when nothing fits.
    ToolInspection insp;
    // Kept candidates belong to the choice from the whole table, so a work with a fixed reference
    // does not use them.
    const auto kept = fixed.empty() ? kept_candidates_.find(work.id()) : kept_candidates_.end();
    // Reuse needs the same cache generation of the work and bit-identical theta, size and depth;
    // otherwise the inspection runs anew.
    if (kept != kept_candidates_.end() && kept->second.generation == work.cache_generation() &&
        same_number(kept->second.theta, theta) && same_number(kept->second.size, size) &&
        same_number(kept->second.depth, depth)) {
        insp.candidates = kept->second.tools;
    } else {
        insp = inspect(work, ask, theta, size, depth, steps, !fixed.empty());
    }
    // Applies to an empty kept list as well, since that holds no reasons for the warning.
    if (fixed.empty() && insp.candidates.empty())
        insp = inspect(work, ask, theta, size, depth, steps, true);
    // The work's name, needed for a warning only.
    const auto label = [&work] { return engine_detail::label_of(work); };
    // The batch choice counts only if it is among this work's candidates; otherwise the normal
    // choice goes on. With a fixed reference the candidates hold at most that tool, so the batch
    // cannot replace it.
    auto over = batch_tools.find(work.id());
    if (over != batch_tools.end()) {
        for (const Tool* c : insp.candidates)
            if (c == over->second) return c;
    }
    if (!fixed.empty()) {
        const Tool* t = find_tool(fixed);
        if (!t) {
            warn(label() + ": sabit takım '" + marks::data(text::excerpt(fixed)) + "' takım tablosunda yok");
            return nullptr;
        }
        std::string reason = "Takım kullanılamıyor";
        for (const auto& [tool, r] : insp.details) {
            if (tool == t) {
                reason = r;
                break;
            }
        }
        if (reason != "Uygun") {
            // An unsuitable fixed tool ends the search; no other tool is put in its place.
            warn(label() + ": sabit T" + std::to_string(t->place) + " uygun değil: " + reason);
            return nullptr;
        }
        return t;
    }
    if (insp.candidates.empty()) {
        std::vector<std::string> reasons;
        for (const auto& [tool, r] : insp.details) {
            // Many tools can share one reason, so each text is kept once, in the order first met.
            if (!r.empty() && std::find(reasons.begin(), reasons.end(), r) == reasons.end())
                reasons.push_back(r);
        }
        if (!reasons.empty()) {
            // Matched as the beginning of the reason text. "Çap büyük" is written by the
            // inspection above, so rewording it there would lose its preference here.
            static const char* const preferred_starts[] = {"Kesici boyu kısa", "Maksimum dalma kısa",
                                                           "Toplam boy kısa", "Çap büyük"};
            std::vector<std::string> preferred;
            for (const auto& r : reasons) {
                for (const char* p : preferred_starts) {
                    if (r.rfind(p, 0) == 0) {
                        preferred.push_back(r);
                        break;
                    }
                }
            }
            // If two of five reasons are preferred, only those two are shown. Without a preferred
            // one the full list is used, cut to its first three.
            const auto& list = preferred.empty() ? reasons : preferred;
            std::string joined;
            for (std::size_t i = 0; i < list.size() && i < 3; ++i) {
                if (i) joined += "; ";
                joined += list[i];
            }
            warn(label() + ": uygun takım yok — " + joined);
        }
        return nullptr;
    }
    // An exact diameter wins over the usual order: with smallest first, a size of 10 and tools of
    // 6 and 10 mm, the 10 mm tool is taken.
    if (kind == "C") {
        for (const Tool* c : insp.candidates)
            if (std::fabs(c->diameter - size) <= 1e-6) return c;
    }
    // The first in the order of diameter (largest or smallest first), then
    // place; among equals the first in table order.
    const bool largest = opts.prefer_largest_tool;
    // With Ø10 at places 7 and 3 and Ø8 at place 1, largest first picks place 3 and smallest first
    // picks place 1.
    const auto before = [largest](const Tool* a, const Tool* b) {
        if (a->diameter != b->diameter)
            return largest ? a->diameter > b->diameter : a->diameter < b->diameter;
        return a->place < b->place;
    };
    // The list cannot be empty here, as that case has returned above.
    const Tool* best = insp.candidates.front();
    for (const Tool* c : insp.candidates)
        if (before(c, best)) best = c;
    return best;
}

}  // namespace kelvio
