/*
 * Answers whether a macro would become one subprogram by running the real preparation on throwaway
 * copies. The target's section and the machine set-up are copied, the macro's works are made on
 * the copied cut, and an engine prepares it under the window given. A new warning, or a result
 * other than one single batch, gives false with a text for the window.
 */
#include "kelvio/engine/macro_batch.hpp"

#include <memory>

#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"

namespace kelvio {

std::pair<bool, std::string> batch_preview(JbxJob& job, const MachineSetup* setup,
                                           const MacroEntry& entry, const CutRec* target,
                                           double limit) {
    if (!target || !setup) return {false, "Önizleme için bir kesim ve makine seçin."};
    const std::string limit_text = text::format_g(limit, 12);
    // The macro alone on a copy of the cut, on the same bar.
    CutRec isolated(std::make_shared<Section>(*target->sec), target->bar);
    // The window text is parsed here, so a bad limit throws before an engine exists.
    isolated.works = macro_records(entry, isolated, limit_text);
    // The set-up with the window as the machine's cap.
    MachineSetup trial = *setup;
    trial.machine.params.set(MACHINE_LIMIT, limit_text);

    Engine engine(job, trial, EngineOptions{}, [](const std::string&) {});
    // Warnings raised while the engine was built are not counted; only those from prepare_cut
    // decide.
    const std::size_t base = engine.warnings.size();
    const PreparedCut prepared = engine.prepare_cut(isolated, true);
    if (engine.warnings.size() > base)
        return {false, "Ayrı NC / takım kontrolü: " + engine.warnings[base]};
    if (prepared.units.size() == 1 && prepared.units.front().is_batch()) {
        const OperationBatch& batch = *prepared.units.front().batch;
        return {true, "1 NC · T" + std::to_string(batch.works.front()->WTNo) + " · Kesici dahil X " +
                          text::format_g(batch.span_mm) + " / " + text::format_g(limit) + " mm"};
    }
    return {false, "Ayrı NC · " + assess(prepared.cut->works, limit, scale_of(job)).second};
}

}  // namespace kelvio
