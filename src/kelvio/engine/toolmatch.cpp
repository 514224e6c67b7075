// Tool recommendations: every active operation of a job tried with every tool
// of the table through the engine's own inspection and work builder.
#include "kelvio/engine/toolmatch.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/geometry/geometry.hpp"
#include "kelvio/job/kvfile.hpp"

namespace kelvio {

namespace {

// Judges each enabled operation on detached copies, so the job's own records stay as they are. A
// copy without a tool reference is measured and inspected against the whole tool table. Tools that
// pass get further checks here, and those still standing are built on a trial copy that names
// them. One Engine and its growing warning list serve all rows of a run, and the works of a cut
// share one CutContext. The finished rows hold tool copies plus a reference text, and
// apply_suggestion writes that text to the document.
const char* const INVALID_OPERATION = "İşlem ölçüsü, derinliği veya yüzü geçerli değil";
// Must stay the same text that Engine::inspect writes for an accepted tool, because examine
// compares the inspection's reason with it.
const char* const SUITABLE = "Uygun";

// Zero passes; a negative, infinite or NaN length does not.
bool valid_length(double v) { return std::isfinite(v) && v >= 0.0; }

// A build can return contexts and still count as failed when it logged an expression error. The
// warning list is shared by the whole run, so only entries added by this build are read: with 4
// warnings before and 6 after, indexes 4 and 5.
bool build_failed(Engine& engine, WorkRec& probe_rec, CutContext& cut) {
    const std::size_t before = engine.warnings.size();
    const auto contexts = engine.build_work(probe_rec, cut);
    if (contexts.empty()) return true;
    for (std::size_t i = before; i < engine.warnings.size(); ++i) {
        if (engine.warnings[i].find("ifade hatası") != std::string::npos) return true;
    }
    return false;
}

// Checks and suggestions of one work; the row holds work, location, size,
// depth and current already.
void examine(Engine& engine, ToolMatch& row, CutContext& cut) {
    WorkRec& work = *row.work;
    // The empty reference matters: with the work's own one, the inspection would look at that
    // single tool instead of the table.
    auto p = toolmatch::probe(work, "");
    WorkRec& pr = *p;
    const std::optional<double> size = toolmatch::required_size(pr);
    const std::vector<DepthRow> steps = pr.depth_steps();
    double depth = 0.0;
    // The first step seeds the maximum, so steps of -3 and -5 give -3 and are refused below
    // instead of being lifted to 0.
    for (std::size_t i = 0; i < steps.size(); ++i)
        depth = i == 0 ? steps[i].D : std::max(depth, steps[i].D);
    // Stored before the validity test, so a refused row still shows what was measured.
    row.size = size;
    row.depth = depth;

    // The copy started with an empty error list, so an entry here came from reading its size or
    // steps. Those reads must therefore come before this test.
    bool invalid = !size || !std::isfinite(*size) || *size <= 0.0 || !std::isfinite(depth) ||
                   depth <= 0.0 || !pr.errors.empty();
    std::int64_t face = 0;
    if (!invalid) {
        face = pr.side();
        invalid = face != 1 && face != 2 && face != 3 && face != 6 && face != 7;
    }
    if (invalid) {
        row.details.emplace_back(std::nullopt, INVALID_OPERATION);
        return;
    }
    // Face 7 brings its own angle, negated: a WPAngleX of 30 gives -30. The other accepted faces
    // are looked up in SIDE_ANGLES, and the face test above keeps other numbers away from at().
    const double theta = face == 7 ? -pr.num("WPAngleX") : SIDE_ANGLES.at(static_cast<int>(face));
    const ToolInspection insp = engine.inspect_tools(pr, theta, *size, depth, steps);
    const std::string type = pr.wtype();

    for (const auto& [tool, inspected] : insp.details) {
        // A null tool means nothing was examined. As the copy has no fixed reference, that happens
        // only when the tool table is empty.
        if (!tool) {
            row.details.emplace_back(std::nullopt, "Veritabanında takım bulunamadı");
            continue;
        }
        double reach = depth;
        if (!steps.empty()) {
            std::optional<double> extra;
            // Steps of D 5 with M 0 and D 8 with M 1, with an extra plunge of 2, reach 10. The
            // extra is looked up at most once per tool, and only when a step has M 1.
            for (std::size_t i = 0; i < steps.size(); ++i) {
                double d = steps[i].D;
                if (steps[i].M == 1) {
                    if (!extra) extra = engine.depth_extra(*tool, pr);
                    d += *extra;
                }
                reach = i == 0 ? d : std::max(reach, d);
            }
        }
        std::string reason = inspected;
        // A rejection from the inspection stands as it is; the stricter checks below apply only to
        // tools it accepted.
        if (reason == SUITABLE) {
            if (!std::isfinite(tool->diameter) || tool->diameter <= 0.0) {
                reason = "Takım çapı geçerli değil";
            } else if (!valid_length(tool->length_cutting) || !valid_length(tool->length_intrusion) ||
                       !valid_length(tool->length_total) || !valid_length(tool->sec_dist)) {
                reason = "Takım boy bilgileri geçerli değil";
            } else if (tool->type == "DRILL" &&
                       ((type != "C" && type != "D") || std::fabs(tool->diameter - *size) > 1e-6)) {
                // The inspection only asks that a tool is not larger than the size, so an 8 mm
                // drill passes it for a 10 mm hole; here it is turned down.
                reason = "Matkap yalnız kendi çapında delik için uygundur";
            } else {
                reason = engine.tool_depth_reason(pr, *tool, reach);
                if (reason.empty()) reason = SUITABLE;
            }
        }
        std::string reference = toolmatch::reference_of(engine, *tool);
        if (reason == SUITABLE && reference.empty())
            reason = "Takım tanımı / numarası benzersiz değil";
        // The trial copy carries the tool as text, so a reference that resolves to this very tool
        // is needed before the build says anything about it.
        if (reason == SUITABLE) {
            auto with_tool = toolmatch::probe(work, reference);
            if (build_failed(engine, *with_tool, cut))
                reason = "Bu takımla işlem yolu oluşturulamıyor";
            else
                row.suggestions.push_back(ToolSuggestion{*tool, reference, reach});
        }
        row.details.emplace_back(*tool, reason);
    }

    std::stable_sort(row.suggestions.begin(), row.suggestions.end(),
                     [](const ToolSuggestion& a, const ToolSuggestion& b) {
                         if (a.tool.diameter != b.tool.diameter)
                             return a.tool.diameter > b.tool.diameter;
                         if (a.tool.length_cutting != b.tool.length_cutting)
                             return a.tool.length_cutting < b.tool.length_cutting;
                         return a.tool.place < b.tool.place;
                     });

    // Uses the work's own reference again, so the engine chooses as it would for the real
    // operation.
    auto as_is = toolmatch::probe(work, work.s("WTPreFixTIdent"));
    const auto contexts = engine.build_work(*as_is, cut);
    if (!contexts.empty()) {
        const Tool& picked = contexts.front()->tool;
        for (const ToolSuggestion& s : row.suggestions) {
            // Suggestions hold copies of the tools, so place and identifier are compared instead
            // of addresses.
            if (s.tool.place == picked.place && s.tool.ident == picked.ident) {
                row.compatible = true;
                break;
            }
        }
    }
}

}  // namespace

namespace toolmatch {

std::optional<double> required_size(WorkRec& work) {
    const std::string type = work.wtype();
    if (type == "C" || type == "D") return work.num("WW1");
    if (type == "L" || type == "M" || type == "S") return work.num("WW2");
    if (type == "R" || type == "PZ") {
        double size = std::min(work.num("WW1"), work.num("WW2"));
        const double w3 = work.num("WW3");
        // With WW1 40, WW2 20 and WW3 6 the size is 12, not 20. A WW3 of zero or less sets no
        // limit.
        if (w3 > 0.0) size = std::min(size, 2.0 * w3);
        return size;
    }
    return std::nullopt;
}

std::unique_ptr<WorkRec> probe(const WorkRec& work, std::string_view reference) {
    // The section is copied, not shared, so setting the reference cannot reach the original work.
    auto sec = std::make_shared<Section>(*work.sec);
    sec->values.set("WTPreFixTIdent", std::string(reference));
    auto out = std::make_unique<WorkRec>(std::move(sec), work.cut);
    out->simu_order = work.simu_order;
    out->_preview_steps = work._preview_steps;
    return out;
}

std::string reference_of(const Engine& engine, const Tool& tool) {
    const std::string candidates[] = {std::string(text::strip(tool.ident)),
                                      "T" + std::to_string(tool.place)};
    for (const std::string& ref : candidates) {
        // Compares addresses, so the tool passed in must be an element of the engine's own table;
        // a copy never matches. If two tools at places 4 and 9 share an identifier, the first is
        // found by it and the second falls back to "T9", provided no identifier reads "T9".
        if (!ref.empty() && engine.find_tool(ref) == &tool) return ref;
    }
    return {};
}

}  // namespace toolmatch

std::vector<ToolMatch> recommend_tools(JbxJob& job, MachineSetup& setup) {
    // The log callback does nothing; warnings are still collected in the engine, where
    // build_failed reads them.
    Engine engine(job, setup, EngineOptions{}, [](const std::string&) {});
    std::vector<ToolMatch> rows;
    for_each_enabled_cut(job, [&](BarRec& bar, std::size_t b, CutRec& cut, std::size_t c) {
        CutContext context(&cut, &bar, cut.length(), bar.f("BWidth"), bar.f("BHeight"));
        for (std::size_t w = 0; w < cut.works.size(); ++w) {
            WorkRec& work = *cut.works[w];
            if (work.disabled()) continue;
            ToolMatch row;
            row.work = &work;
            row.location = "Bar " + std::to_string(b + 1) + " / Kesim " +
                           std::to_string(c + 1) + " / İşlem " + std::to_string(w + 1);
            const std::string fixed(text::strip(work.s("WTPreFixTIdent")));
            row.current = fixed.empty() ? std::string("Otomatik") : fixed;
            try {
                examine(engine, row, context);
            } catch (const MathError&) {
                // A number of the operation without a finite value: the
                // operation cannot be judged at all.
                row.compatible = false;
                // examine may have stopped halfway, so partial suggestions and details are
                // replaced by the single reason. Location and current reference stay.
                row.suggestions.clear();
                row.details.assign(1, {std::nullopt, INVALID_OPERATION});
            }
            rows.push_back(std::move(row));
        }
    });
    return rows;
}

void apply_suggestion(Document& document, const ToolMatch& match, const ToolSuggestion& suggestion) {
    bool own = false;
    // Membership is by address: the caller must pass a reference to an element of
    // match.suggestions, and an equal copy is refused.
    for (const ToolSuggestion& s : match.suggestions) own = own || &s == &suggestion;
    if (!own || match.work == nullptr)
        throw InvalidValue("Takım bu işlem için önerilen listede değil");
    document.set(*match.work, "WTPreFixTIdent", suggestion.reference);
}

}  // namespace kelvio
