/*
 * Hands out the preview warnings of cuts from a store keyed by cut id, and runs preview_cut only
 * when the stored copy of the inputs no longer equals the current values. No edit has to be
 * reported here, since each request compares values. A request first passes check_setup, which
 * empties the store when the set-up differs, then prune, and then warnings, which compares or
 * previews anew. remember takes the same first two steps but stores previews its caller already
 * has.
 */
#include "app/main/preview_memo.hpp"

#include <unordered_set>

namespace kelvio::app {

namespace {

// Rows are matched by position, so the same rows in another order count as a change.
bool same_tech(const std::vector<TechRow>& a, const std::vector<TechRow>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].speed != b[i].speed || a[i].feed != b[i].feed || a[i].zfeed != b[i].zfeed ||
            a[i].cutdepth != b[i].cutdepth)
            return false;
    return true;
}

// Every member of a tool.
bool same_tool(const Tool& a, const Tool& b) {
    // A member added to Tool must be added here as well, or an edit to it would leave outdated
    // warnings in the store.
    return a.place == b.place && a.ident == b.ident && a.type == b.type && a.xside == b.xside &&
           a.diameter == b.diameter && a.speed == b.speed && a.feed == b.feed && a.zfeed == b.zfeed &&
           a.length_total == b.length_total && a.length_cutting == b.length_cutting &&
           a.length_intrusion == b.length_intrusion && a.active == b.active && a.a_min == b.a_min &&
           a.a_max == b.a_max && a.cool_type == b.cool_type && a.cool_ratio == b.cool_ratio &&
           a.cool_slice == b.cool_slice && a.sec_dist == b.sec_dist && a.drill == b.drill &&
           a.raw.map() == b.raw.map() && same_tech(a.tech, b.tech);
}

bool same_tools(const std::vector<Tool>& a, const std::vector<Tool>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same_tool(a[i], b[i])) return false;
    return true;
}

const ValueMap& values_of(const Record* rec) {
    // The static empty map outlives the call, so a reference can be returned for a null record
    // too. A cut without a bar therefore compares equal to one whose bar has no values.
    static const ValueMap none;
    return rec != nullptr ? rec->raw() : none;
}

}  // namespace

// What is copied here must stay in step with what still() compares.
PreviewWarningMemo::CutInputs PreviewWarningMemo::inputs_of(const JbxJob& job, const CutRec& cut) {
    CutInputs in;
    in.options = job.options;
    in.job = values_of(job.job.get());
    in.bar = values_of(cut.bar);
    in.cut = cut.raw();
    in.works.reserve(cut.works.size());
    for (const auto& w : cut.works) in.works.push_back({w->id(), w->raw(), w->_preview_steps, w->simu_order});
    return in;
}

namespace {

// Whether the kept inputs are those the job and cut have now (read in place).
template <class Inputs>
bool still(const Inputs& in, const JbxJob& job, const CutRec& cut) {
    // The size test has to come before the loop, which indexes both lists with the same i.
    if (!(in.cut == cut.raw()) || in.works.size() != cut.works.size()) return false;
    for (std::size_t i = 0; i < cut.works.size(); ++i) {
        const WorkRec& w = *cut.works[i];
        const auto& kept = in.works[i];
        // Works are compared in order: kept ids 4, 7 against present ids 7, 4 already differ at
        // the first place.
        if (kept.id != w.id() || !(kept.values == w.raw()) || !(kept.preview_steps == w._preview_steps) ||
            kept.simu_order != w.simu_order)
            return false;
    }
    return in.bar == values_of(cut.bar) && in.job == values_of(job.job.get()) && in.options == job.options;
}

}  // namespace

PreviewWarningMemo::CutWarnings PreviewWarningMemo::warnings_of(
    const CutRec& cut, const std::map<std::uint64_t, WorkPreview>& previews) {
    CutWarnings out;
    out.reserve(cut.works.size());
    for (const auto& w : cut.works) {
        const auto it = previews.find(w->id());
        // A work without a preview gets no entry, so the list can be shorter than cut.works and
        // must be matched by id, not by index.
        if (it != previews.end()) out.emplace_back(w->id(), it->second.warnings);
    }
    return out;
}

void PreviewWarningMemo::check_setup(const MachineSetup* setup) {
    // The address counts as well as the values: another set-up object with equal contents still
    // empties the store. The kept address is only compared, never read through.
    const bool same = setup == nullptr
                          ? !setup_.present
                          : setup_.present && setup_.address == setup && setup_.params == setup->machine.params &&
                                setup_.origins == setup->machine.origins && setup_.materials == setup->materials &&
                                same_tools(setup_.tools, setup->tools);
    if (same) return;
    cuts_.clear();
    setup_ = SetupInputs{};
    if (setup == nullptr) return;
    setup_.present = true;
    setup_.address = setup;
    setup_.params = setup->machine.params;
    setup_.origins = setup->machine.origins;
    setup_.tools = setup->tools;
    setup_.materials = setup->materials;
}

void PreviewWarningMemo::prune(const JbxJob& job) {
    std::size_t count = 0;
    for (const auto& bar : job.bars) count += bar->cuts.size();
    // With 10 cuts in the job, up to 74 entries are left alone and the 75th brings on the sweep,
    // so the set of live ids is not built on every request.
    if (cuts_.size() <= count + 64) return;
    std::unordered_set<std::uint64_t> live;
    for (const auto& bar : job.bars)
        for (const auto& cut : bar->cuts) live.insert(cut->id());
    for (auto it = cuts_.begin(); it != cuts_.end();) {
        if (live.count(it->first) == 0) it = cuts_.erase(it);
        else ++it;
    }
}

std::vector<const PreviewWarningMemo::CutWarnings*> PreviewWarningMemo::bar_warnings(JbxJob& job,
                                                                                     MachineSetup* setup,
                                                                                     BarRec& bar) {
    // Both steps can erase entries, so they run before the first pointer is taken. Afterwards
    // entries are only added or overwritten, and a std::map keeps its elements in place when
    // others are inserted.
    check_setup(setup);
    prune(job);
    std::vector<const CutWarnings*> out;
    out.reserve(bar.cuts.size());
    for (auto& cut : bar.cuts) out.push_back(&warnings(job, setup, *cut));
    return out;
}

const PreviewWarningMemo::CutWarnings& PreviewWarningMemo::cut_warnings(JbxJob& job, MachineSetup* setup,
                                                                          CutRec& cut) {
    check_setup(setup);
    prune(job);
    return warnings(job, setup, cut);
}

const PreviewWarningMemo::CutWarnings& PreviewWarningMemo::warnings(JbxJob& job, MachineSetup* setup, CutRec& cut) {
    auto it = cuts_.find(cut.id());
    if (it != cuts_.end() && still(it->second.inputs, job, cut)) return it->second.warnings;
    const auto previews = preview_cut(job, setup, cut);
    ++previews_made_;
    // The entry is created only after preview_cut has returned, so an exception from it leaves the
    // store as it was. The inputs are copied afterwards too, so they hold the values as the
    // preview left them.
    Entry& entry = cuts_[cut.id()];
    entry.inputs = inputs_of(job, cut);
    entry.warnings = warnings_of(cut, previews);
    return entry.warnings;
}

void PreviewWarningMemo::remember(const JbxJob& job, const MachineSetup* setup, const CutRec& cut,
                                  const std::map<std::uint64_t, WorkPreview>& previews) {
    // The inputs are read now, not when the previews were made, so this must be called before the
    // job, the cut or the set-up is edited again.
    check_setup(setup);
    prune(job);
    Entry& entry = cuts_[cut.id()];
    entry.inputs = inputs_of(job, cut);
    entry.warnings = warnings_of(cut, previews);
}

void PreviewWarningMemo::clear() {
    cuts_.clear();
    setup_ = SetupInputs{};
}

}  // namespace kelvio::app
