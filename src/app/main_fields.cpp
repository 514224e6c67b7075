// Field edits from the field editor panel and the hand-off to the free-angle
// plane dialog with its live preview.
#include "app/free_side_view.hpp"
#include "app/main.hpp"

namespace kelvio::app {

namespace {

// Automatic Z counts as on unless the setting says otherwise: "0", "false", "False" and an empty
// text turn it off, while "1" or "no" leave it on. The comparison is exact, so "FALSE" also reads
// as on.
bool auto_z_on(const json::Json& cfg) {
    const std::string v = cfg_text(cfg, "auto_z", "1");
    return !(v == "0" || v == "false" || v == "False" || v.empty());
}

}  // namespace

std::vector<Tool> MainWindow::tools_for_side(int face) const {
    // The app:: prefix is needed, since inside the class the plain name finds this member and not
    // the free function. Without a setup the function gets a null pointer.
    return app::tools_for_side(setup ? &*setup : nullptr, face);
}

// A group accepts only three texts, which move it; a single record accepts only one text, which
// goes through the field rules. A record's value of the other kind is dropped without a refresh.
void MainWindow::on_change(const PanelItem& item, const std::string& key, const ChangeValue& value) {
    if (item.group) {
        if (const auto* xyz = std::get_if<std::array<std::string, 3>>(&value)) item.group->move(doc, *xyz);
        if (plan) plan->refresh_labels();
        update_views();
        update_info();
        _update_status();
        return;
    }
    if (item.record == nullptr) return;
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) return;
    WorkRec* work = dynamic_cast<WorkRec*>(item.record);
    ProfileSectionPtr section;
    // The section stays null unless the record is a work that hangs on a cut and a bar. The local
    // pointer keeps it alive for the call below, which takes it raw.
    if (work != nullptr && work->cut != nullptr && work->cut->bar != nullptr) section = section_for(*work->cut->bar);
    const FieldEditOutcome outcome =
        apply_field_edit(doc, *item.record, key, *text, section.get(), _autoz, auto_z_on(cfg));
    // The dialog's function does its own refresh at the end, so the steps below are skipped.
    if (outcome.open_free_side && work != nullptr) {
        edit_free_side(*work);
        return;
    }
    // The cache goes before the views are updated, so that they cannot draw the changed bar from
    // an old entry.
    if (outcome.bar_changed && sections) sections->clear_cache();
    if (plan) plan->refresh_labels();
    update_views();
    update_info();
    _update_status();
    if (outcome.rebuild_panel) {
        _show_panel();
    } else if (edit) {
        edit->refresh_values(_edit_info(sel));
    }
}

void MainWindow::edit_free_side(WorkRec& work) {
    FreeSideHost host;
    host.section_for = [this](BarRec& bar) -> std::optional<ProfileSection> {
        if (auto p = section_for(bar)) return *p;
        return std::nullopt;
    };
    host.preview_free_side = [this](CutRec& c, WorkRec& w, const ValueMap& v) { preview_free_side(c, w, v); };
    // The preview is dropped first, so that the update does not run with it still set.
    host.update_views = [this] {
        _free_side_preview.reset();
        update_views();
    };
    // Tcl lists the command "." only while the main window exists, so any other answer means that
    // it has been destroyed.
    host.master_exists = [this] { return ip_.call_raw({"info", "commands", "."}) == "."; };
    // The id is taken before the dialog opens; afterwards the reference may dangle, and the work
    // is looked up again by this number.
    const std::uint64_t id = work.id();
    const auto result = open_free_side(ip_, ".", work.cut, &work, host, setup ? &*setup : nullptr);
    _free_side_preview.reset();
    // The work may have gone while the dialog was open.
    WorkRec* still = nullptr;
    for (auto& bar : doc.job.bars)
        for (auto& c : bar->cuts)
            for (auto& w : c->works)
                if (w->id() == id) still = w.get();
    if (still == nullptr) return;
    // A cancelled dialog writes nothing, yet the refresh below still runs, because the live
    // preview may have changed the scenes.
    if (result) {
        TextList values(result->begin(), result->end());
        apply_free_side(doc, *still, values);
    }
    if (plan) plan->refresh_labels();
    update_views();
    update_info();
    _update_status();
    _show_panel();
}

void MainWindow::preview_free_side(CutRec& c, WorkRec& source, const ValueMap& values) {
    TextList list(values.begin(), values.end());
    _free_side_preview = free_side_preview(doc.job, setup ? &*setup : nullptr, c, source, list);
    // When no preview can be made, the scenes already set are left as they are.
    if (_free_side_preview) _set_scenes(with_preview(previews, _free_side_preview->preview));
}

}  // namespace kelvio::app
