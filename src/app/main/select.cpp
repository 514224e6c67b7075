// The selection hub: the window shows what the presenter chose for the
// current selection (views, field editor, info pane, warnings pane), the
// section popup and the status line.
#include <algorithm>

#include "app/fields/forms_view.hpp"
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/plan/jobplan_view.hpp"
#include "app/sections/bar_extra_view.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "app/views/view3d_view.hpp"
#include "app/views/views2d_view.hpp"

namespace kelvio::app {

// ---------------------------------------------------------------- the hub

CutRec* MainWindow::current_cut() { return presenter_.cut(); }
// The editor must exist: this dereferences it without the null test that select and _show_panel
// make.
const EditPanel& MainWindow::field_editor() const { return *edit; }

ProfileSectionPtr MainWindow::section_for(const BarRec& bar) { return presenter_.section_for(bar); }

void MainWindow::select(PlanItem target, bool from_tree) {
    // Runs while the old selection is still the presenter's current one; after the next line,
    // sel() already gives the new one.
    commit_focus();
    const bool sizes_editor = presenter_.select(std::move(target));
    // A selection that came from the tree is not sent back to it.
    if (!from_tree && plan) plan->focus_tree(presenter_.sel());

    update_views();

    // The panel's layout waits for the pane's new height (the sizing below).
    if (sizes_editor && edit) edit->hold_layout();
    // Needs the presenter's new selection, which it reads through sel() instead of taking a
    // target.
    _show_panel();

    // Runs when Tk is next idle, after this method has finished. The layout was put on hold above
    // under the same flag.
    if (sizes_editor) _editor_size_job = ip_.idle([this] { _size_editor_panel(); }, ".");
    update_info();
    if (plan) {
        const PlanItem& sel = presenter_.sel();
        const int count = static_cast<int>(ip_.split_list(ip_.call({tree, "selection"})).size());
        // The tree's count is raised to at least 1 when something is selected: no tree rows but a
        // selected cut gives 1, three rows give 3, and an empty selection with no rows gives 0.
        plan->show_selection(sel.empty() ? std::string() : plan->label(sel), std::max(count, sel.empty() ? 0 : 1));
    }
}

void MainWindow::_show_panel() {
    if (!edit) return;
    // The work and bar extra panels bring the ones of the last work or bar up to date.
    const PlanItem& sel = presenter_.sel();
    // A group does not ask for the refill, even if the selection also names a work or bar.
    const bool refills = (sel.work() != nullptr || sel.bar() != nullptr) && !sel.group;
    edit->show(sel.group ? PanelItem(sel.group) : PanelItem(sel.record()), _edit_info(sel), _extra_for(sel), refills);
}

std::string MainWindow::_edit_info(const PlanItem& rec) { return presenter_.edit_info(rec); }

void MainWindow::update_views() {
    // The shown cut is looked up once for the previews and the scenes.
    CutRec* cut = current_cut();
    // Must come before the scenes, which draw from presenter_.previews().
    presenter_.update_previews(cut);
    _show_scenes(cut);
}

void MainWindow::_show_scenes(CutRec* cut) {
    // Without a cut the views are reset to a placeholder 1000 long and 60 by 60 in section, with
    // square ends and no works, so nothing of the last cut stays on screen.
    if (cut == nullptr) {
        const CutAngles square{90.0, 90.0, 90.0, 90.0};
        if (view3d) view3d->view().set_scene(1000, 60, 60, {}, {}, EMPTY_HEADER, false, nullptr, square);
        for (auto& v : quad) v->view().set_scene(1000, 60, 60, {}, {}, "", false, nullptr, square);
        if (faces) faces->set_scene(1000, 60, 60, {});
        _refresh_section_popup();
        return;
    }
    _set_scenes(*cut, presenter_.previews());
}

// Draws the current cut with previews given by the caller in place of the presenter's own. Without
// a cut it leaves the scenes as they are.
void MainWindow::_set_scenes(const std::map<std::uint64_t, WorkPreview>& shown) {
    if (CutRec* cut = current_cut()) _set_scenes(*cut, shown);
}

void MainWindow::_set_scenes(CutRec& cut, const std::map<std::uint64_t, WorkPreview>& shown) {
    BarRec* bar = cut.bar;
    // A cut without a bar gets the same 60 by 60 section as the placeholder scene.
    const double w = bar != nullptr ? bar->f("BWidth") : 60.0;
    const double h = bar != nullptr ? bar->f("BHeight") : 60.0;
    const auto a = cut.angles();
    const CutAngles angles{a[0], a[1], a[2], a[3]};
    const std::string header = view_header(cut);

    // The selection is kept in two forms: the 3D and quad views take a Selection, the faces view a
    // plain list of works. Both must name the same works, or the views would highlight different
    // ones. With a cut or bar selected, both stay empty.
    Selection selected;
    std::vector<const WorkRec*> selected_works;
    const PlanItem& sel = presenter_.sel();
    if (sel.group) {
        const std::vector<WorkRec*> members = sel.group->works(presenter_.doc().job);
        selected = Selection::group(members);
        selected_works.assign(members.begin(), members.end());
    } else if (WorkRec* work = sel.work()) {
        selected = Selection::one(work);
        selected_works.push_back(work);
    }
    const ProfileSectionPtr section = bar != nullptr ? section_for(*bar) : nullptr;
    const double length = cut.length();
    // The 3D view alone gets the header text; the quad views are given an empty one.
    if (view3d) view3d->view().set_scene(length, w, h, shown, selected, header, false, section, angles);
    for (auto& v : quad) v->view().set_scene(length, w, h, shown, selected, "", false, section, angles);
    if (faces) faces->set_scene(length, w, h, shown, selected_works);
    _refresh_section_popup();
}

void MainWindow::update_info() {
    // The widget can be gone while its path is still stored, so both are tested before the
    // presenter is asked for the panes.
    if (info.empty() || !ip_.exists(info)) return;
    SelectionPanes panes = presenter_.panes();
    _info_shown = std::move(panes.info);
    _lay_out_info();
    // The warnings are optional: when the presenter gives none, the pane keeps its present lines.
    // An empty list is different and shows the all-clear line.
    if (panes.warnings) _set_warn(*panes.warnings);
}

void MainWindow::_set_warn(const std::vector<WarningItem>& items) {
    if (warn.empty() || !ip_.exists(warn)) return;
    // The commands of the previous lines stay alive one round longer: a click
    // on one of them may be what rewrites the pane.
    retired_warn_cmds_ = std::move(warn_cmds_);
    warn_cmds_.clear();
    // A Tk text widget ignores inserts and deletes while disabled, so it is opened here and closed
    // again at the end. The cursor is reset because a link deleted under the pointer may not get
    // its Leave event.
    ip_.call({warn, "configure", "-state", "normal", "-cursor", "arrow"});
    // Deleting the text does not delete its tags. Without this, the colours and bindings of
    // earlier links would pile up and could carry over to a new line with the same tag name.
    for (const auto& tag : ip_.split_list(ip_.call({warn, "tag", "names"})))
        if (tag.starts_with("warning_target_")) ip_.call({warn, "tag", "delete", tag});
    ip_.call({warn, "delete", "1.0", "end"});
    // The pane is a text widget, which the translation layer does not see:
    // each line is translated as a message box's message would be.
    for (std::size_t i = 0; i < items.size(); ++i) {
        const WarningItem& item = items[i];
        const std::string line = "⚠ " + i18n::tr(item.text) + "\n";
        if (item.target.empty()) {
            ip_.call({warn, "insert", "end", line});
            continue;
        }
        // The number is the item's index in the whole list, so plain lines leave gaps: if only the
        // second of two items has a target, its tag is warning_target_1.
        const std::string tag = "warning_target_" + std::to_string(i);
        ip_.call({warn, "insert", "end", line, tag});
        ip_.call({warn, "tag", "configure", tag, "-foreground", std::string(theme::C["warn"]), "-underline", "1"});
        // The id is captured, not a record pointer: the record may be deleted before the click,
        // and the lookup then finds nothing.
        const std::uint64_t id = item.target.record_id;
        // warn_cmds_ holds the command object, since Tk is given only its name.
        warn_cmds_.push_back(ip_.command(tk::callback([this, id] {
            if (Record* rec = presenter_.doc().job.find(id)) _focus_warning(PlanItem(rec));
            throw tk::Break{};
        })));
        ip_.call({warn, "tag", "bind", tag, "<Button-1>", warn_cmds_.back().name()});
        // make_list quotes the words into one script, which Tk runs on the event without a C++
        // callback.
        ip_.call({warn, "tag", "bind", tag, "<Enter>", ip_.make_list({warn, "configure", "-cursor", "hand2"})});
        ip_.call({warn, "tag", "bind", tag, "<Leave>", ip_.make_list({warn, "configure", "-cursor", "arrow"})});
    }
    if (items.empty()) {
        ip_.call({warn, "insert", "end", "✔ " + i18n::tr("Uyarı yok"), "ok"});
        ip_.call({warn, "tag", "configure", "ok", "-foreground", std::string(theme::C["ok"])});
    }
    ip_.call({warn, "configure", "-state", "disabled"});
}

void MainWindow::_focus_warning(const PlanItem& rec) {
    // A target with no row in the plan is ignored, so the current selection stays.
    if (rec.empty() || !plan || plan->plan().row_of(rec).empty()) return;
    select(rec);
}

void MainWindow::_update_status() {
    // Nothing here watches the document, so this has to be called after its name or dirty flag
    // changes. An unsaved job named A gets a title ending in "A *".
    const Document& doc = presenter_.doc();
    const std::string name = document_name(doc);
    ip_.call({"wm", "title", ".", "Kelvio — " + name + (doc.dirty ? " *" : "")});
    if (!lbl_document.empty() && ip_.exists(lbl_document))
        ip_.call({lbl_document, "configure", "-text", name + (doc.dirty ? "   ·   Kaydedilmemiş değişiklik" : "")});
    if (plan) plan->update_counts(doc.job);
    if (status) status->set(presenter_.status());
}

void MainWindow::rebuild_tree() {
    if (plan) plan->rebuild_tree();
}

}  // namespace kelvio::app
