/*
 * Carries edits from the field editor into the document and brings labels, views and panel up to
 * date afterwards. on_change is the hub: it fetches the bar's section, runs the change rules and
 * then refreshes according to their outcome, handing over to edit_free_side when face 7 is chosen.
 * The snap button and the depth table write first and then pass through on_change with the stored
 * text to get the same refresh. The class keeps the automatic-Z memory, the current free-angle
 * preview and the ids of the work and bar last shown in the extra panel.
 */
#include "app/fields/edits.hpp"

#include <exception>

#include "kelvio/base/textnum.hpp"
#include "tk/prompter.hpp"

namespace kelvio::app {

namespace {

// A view refresh around a dialog: a preview that cannot be drawn leaves the
// dialog usable and the views as they were.
void refresh_views_quietly(FieldHost& host) {
    try {
        host.update_views();
    } catch (const std::exception&) {
        // The views keep their last drawing.
    }
}

}  // namespace

// On by default and for unlisted texts; only "0", "false", "False" and an empty text switch it
// off.
bool FieldChanges::auto_z_on() const {
    const std::string v = host_.setting("auto_z", "1");
    return !(v == "0" || v == "false" || v == "False" || v.empty());
}

void FieldChanges::set_auto_z(bool on) { host_.store_setting("auto_z", on); }

// The qualifier is needed because the member of the same name hides the free function.
std::vector<Tool> FieldChanges::tools_for_side(int face) const { return app::tools_for_side(host_.setup(), face); }

// An InvalidValue from the rules leaves this method before anything is refreshed.
void FieldChanges::on_change(const PanelItem& item, const std::string& key, const ChangeValue& value) {
    Document& doc = host_.document();
    if (item.group) {
        // A group accepts only a triple of texts; another kind of value moves nothing, though
        // labels and views are still refreshed.
        if (const auto* xyz = std::get_if<std::array<std::string, 3>>(&value)) item.group->move(doc, *xyz);
        if (JobPlan* plan = host_.plan()) plan->refresh_labels();
        host_.refresh_views();
        return;
    }
    if (item.record == nullptr) return;
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) return;
    WorkRec* work = dynamic_cast<WorkRec*>(item.record);
    // Stays empty for records other than works and for works without a bar, which the rules read
    // as no section.
    ProfileSectionPtr section;
    if (work != nullptr && work->cut != nullptr && work->cut->bar != nullptr)
        section = host_.section_for(*work->cut->bar);
    const FieldEditOutcome outcome =
        apply_field_edit(doc, *item.record, key, *text, section.get(), _autoz, auto_z_on());
    // Nothing has been written at this point; edit_free_side stores the result and does its own
    // refresh.
    if (outcome.open_free_side && work != nullptr) {
        edit_free_side(*work);
        return;
    }
    if (outcome.bar_changed) {
        // The sections were looked up for the bar's former values, so they are dropped before the
        // views ask for them again.
        if (SectionResolver* sections = host_.sections()) sections->clear_cache();
    }
    if (JobPlan* plan = host_.plan()) plan->refresh_labels();
    host_.refresh_views();
    if (outcome.rebuild_panel) {
        host_.show_panel();
        return;
    }
    // work is null here when a job, bar or cut was edited.
    host_.refresh_panel(work);
}

// Opens the dialog, then applies its answer to the work found again by id. A cancelled dialog also
// ends in a full refresh, which removes the preview and puts the stored face back in the panel.
void FieldChanges::edit_free_side(WorkRec& work) {
    if (!free_side_allowed(work)) {
        host_.prompter().info(fieldrules::FREE_SIDE_TITLE, fieldrules::SAW_NOT_FREE);
        return;
    }
    FreeSideHost host;
    host.section_for = [this](BarRec& bar) -> std::optional<ProfileSection> {
        if (auto p = host_.section_for(bar)) return *p;
        return std::nullopt;
    };
    host.preview_free_side = [this](CutRec& c, WorkRec& w, const ValueMap& v) { preview_free_side(c, w, v); };
    // The preview is dropped before the redraw, so a plain refresh shows the work as stored.
    host.update_views = [this] {
        _free_side_preview.reset();
        host_.update_views();
    };
    Document& doc = host_.document();
    // Read before the dialog opens: afterwards the reference may point to a deleted work, so only
    // the id is used.
    const std::uint64_t id = work.id();
    const auto result = dialogs_.free_side(work, std::move(host));
    _free_side_preview.reset();
    // The work may have gone while the dialog was open.
    WorkRec* still = nullptr;
    for (auto& bar : doc.job.bars)
        for (auto& c : bar->cuts)
            for (auto& w : c->works)
                if (w->id() == id) still = w.get();
    if (still == nullptr) return;
    if (result) {
        TextList values(result->begin(), result->end());
        apply_free_side(doc, *still, values);
    }
    if (JobPlan* plan = host_.plan()) plan->refresh_labels();
    host_.refresh_views();
    host_.show_panel();
}

void FieldChanges::preview_free_side(CutRec& c, WorkRec& source, const ValueMap& values) {
    TextList list(values.begin(), values.end());
    // Kept in a member because it owns the copied cut, which has to live as long as the views may
    // use the preview. When none can be made, the views are not told.
    _free_side_preview = free_side_preview(host_.document().job, host_.setup(), c, source, list);
    if (_free_side_preview) host_.show_preview(_free_side_preview->preview);
}

// ---------------------------------------------------------------- automatic Z

std::optional<double> FieldChanges::dxf_surface(WorkRec& work) {
    BarRec* bar = work.cut != nullptr ? work.cut->bar : nullptr;
    if (bar == nullptr) return std::nullopt;
    const ProfileSectionPtr section = host_.section_for(*bar);
    return app::dxf_surface(work, section.get());
}

// Neither refreshes the views nor reports whether Z was written; without a bar there is no
// section, and nothing is written.
void FieldChanges::auto_z(WorkRec& work, bool force) {
    BarRec* bar = work.cut != nullptr ? work.cut->bar : nullptr;
    const ProfileSectionPtr section = bar != nullptr ? host_.section_for(*bar) : nullptr;
    app::auto_z(host_.document(), work, section.get(), _autoz, auto_z_on(), force);
}

// Seats Z first, then sends the stored text through on_change for labels and views. WHeight is not
// a seating key, so this does not seat twice. The panel is built anew because a value refresh
// skips a box that has the focus.
void FieldChanges::_snap_z(WorkRec& work) {
    auto_z(work, true);
    on_change(PanelItem(&work), "WHeight", work.s("WHeight"));
    host_.show_panel();
}

// ---------------------------------------------------------------- the work's extra panel

std::string FieldChanges::work_extra_text(WorkRec& work) {
    BarRec* bar = work.cut != nullptr ? work.cut->bar : nullptr;
    const ProfileSectionPtr section = bar != nullptr ? host_.section_for(*bar) : nullptr;
    return app::work_extra_text(work, section.get());
}

std::optional<WorkExtra> FieldChanges::work_extra() {
    WorkRec* work = host_.current().work();
    if (work == nullptr) return std::nullopt;
    BarRec* bar = work->cut != nullptr ? work->cut->bar : nullptr;
    WorkExtra extra;
    if (bar != nullptr) {
        if (SectionResolver* sections = host_.sections()) {
            if (const auto m = sections->size_mismatch(*bar))
                extra.mismatch = size_mismatch_text(bar->f("BWidth"), bar->f("BHeight"), m->first, m->second);
        }
    }
    // Face 7 wins over a size mismatch: the shape is "plane" even when the mismatch text is
    // filled.
    extra.shape = work->side() == 7 ? "plane" : !extra.mismatch.empty() ? "z+warn" : "z";
    extra.text = work->side() == 7 ? free_side_summary(*work) : work_extra_text(*work);
    extra.auto_z = auto_z_on();
    // Ids are kept instead of pointers, so a button pressed later can check that its work or bar
    // still exists. 0 stands for no bar.
    _work_extra_id = work->id();
    _work_extra_bar = bar != nullptr ? bar->id() : 0;
    return extra;
}

WorkRec* FieldChanges::work_extra_target() {
    WorkRec* w = host_.current().work();
    return w != nullptr && w->id() == _work_extra_id ? w : nullptr;
}

void FieldChanges::sync_bar_to_dxf() {
    SectionResolver* sections = host_.sections();
    // The bar is looked up by the id from the last work_extra call, so it is synced even if the
    // selection has moved on; the work is selected again only while it is still the current one.
    BarRec* b = sections != nullptr ? sections->bar_by_id(_work_extra_bar) : nullptr;
    if (b == nullptr) return;
    sections->sync_bar_to_dxf(*b);
    if (WorkRec* w = work_extra_target()) host_.select(PlanItem(w));
}

// ---------------------------------------------------------------- depth table

void FieldChanges::edit_depth_table(WorkRec& work) {
    BarRec* bar = work.cut != nullptr ? work.cut->bar : nullptr;
    const ProfileSectionPtr section = bar != nullptr ? host_.section_for(*bar) : nullptr;
    std::vector<WallInterval> intervals;
    if (section && bar != nullptr) {
        intervals = wall_intervals(section.get(), static_cast<int>(work.side()), work.num("WY1"), bar->f("BWidth"),
                                   bar->f("BHeight"));
    }
    // Must be read before the dialog call, which moves the list away and would leave it empty.
    const bool has_walls = !intervals.empty();
    auto on_preview = [this, &work](const std::optional<std::vector<DepthRow>>& rows) {
        if (rows) {
            // The rows go to the work's preview steps, not to the document, so cancelling has
            // nothing to undo there.
            work._preview_steps = *rows;
        } else {
            work._preview_steps.clear();
        }
        refresh_views_quietly(host_);
    };
    const FieldDialogs::DepthAnswer answer = dialogs_.depth_table(work, std::move(intervals), on_preview);
    // Cleared ahead of both ways out, so the provisional steps are never drawn once the dialog has
    // closed.
    work._preview_steps.clear();
    if (!answer.rows) {
        refresh_views_quietly(host_);
        return;
    }
    apply_depth_table(host_.document(), work, *answer.rows, answer.single, has_walls, section.get(), _autoz,
                      auto_z_on());
    // WDepth is sent back as it is stored; the point is the refresh of labels and views that
    // on_change performs.
    on_change(PanelItem(&work), "WDepth", work.s("WDepth"));
    host_.show_panel();
}

}  // namespace kelvio::app
