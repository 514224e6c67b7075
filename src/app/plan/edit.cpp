// The plan edit commands of the main window: clipboard, mirror, copy to the
// opposite face, bar distribution, activity, folding, zoom, macros, patterns,
// the technology and measurement-mark editors, adding, changing, duplicating
// and deleting. The rules live in edit_rules; here they meet the plan,
// the prompter and the dialogs.
#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>
#include <set>

#include "app/dialogs/free_side_view.hpp"
#include "app/dialogs/macrodlg_view.hpp"
#include "app/main/main.hpp"
#include "app/plan/edit_rules.hpp"
#include "app/plan/open_picker.hpp"
#include "app/plan/work_editors.hpp"
#include "app/plan/work_editors_view.hpp"
#include "app/sections/library_window_view.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/optimization.hpp"

namespace kelvio::app {

// ---------------------------------------------------------------- helpers

std::vector<PlanItem> MainWindow::_plan_selection() const {
    if (!plan) return {};
    return plan->plan().selected_items();
}

void MainWindow::_show_result(const PlanItem& item) {
    rebuild_tree();
    select(item);
}

namespace {

// The bars whose inner rows a change of these records touches.
std::vector<std::uint64_t> bars_inside(const std::vector<const Record*>& records) {
    std::vector<std::uint64_t> bars;
    for (const Record* r : records) {
        const CutRec* cut = dynamic_cast<const CutRec*>(r);
        if (const auto* work = dynamic_cast<const WorkRec*>(r)) cut = work->cut;
        if (cut != nullptr && cut->bar != nullptr) bars.push_back(cut->bar->id());
    }
    return bars;
}

// The bars whose inner rows a delete of these records touches: a row shows
// its own record (and a macro group its members), never its siblings, so
// only the bars of deleted works, whose group rows may lose a member.
std::vector<std::uint64_t> bars_after_delete(const std::vector<Record*>& targets) {
    std::vector<const Record*> works;
    for (const Record* r : targets)
        if (dynamic_cast<const WorkRec*>(r) != nullptr) works.push_back(r);
    return bars_inside(works);
}

}  // namespace

void MainWindow::_show_result(const PlanItem& item, const std::vector<const Record*>& records) {
    if (plan) plan->rebuild_tree_after_change_in(bars_inside(records));
    select(item);
}

BarRec* MainWindow::_current_bar() { return current_bar_of(sel, doc.job); }

void MainWindow::_select_macro_of(WorkRec& work) {
    if (plan) {
        const JobPlan& p = plan->plan();
        for (const std::string& row : p.rows()) {
            PlanItem item = p.item(row);
            if (!item.group) continue;
            const auto& members = item.group->work_ids;
            if (std::find(members.begin(), members.end(), work.id()) != members.end()) {
                select(item);
                return;
            }
        }
    }
    select(PlanItem(work));
}

// ---------------------------------------------------------------- clipboard

void MainWindow::copy_selected() {
    if (auto* g = sel.macro()) {
        _clipboard_snapshot = copy_macro(*g, doc.job);
    } else if (sel.bar() || sel.cut() || sel.work()) {
        _clipboard_snapshot = doc.copy_snapshot(*sel.record());
    }
}

void MainWindow::cut_selected() {
    if (auto group = sel.group) {
        _clipboard_snapshot = copy_macro(*group, doc.job);
        CutRec* group_cut = group->cut(doc.job);
        for (WorkRec* w : group->works(doc.job)) doc.delete_(*w);
        _show_result(PlanItem(group_cut));
        return;
    }
    if (!(sel.bar() || sel.cut() || sel.work())) return;
    Record& rec = *sel.record();
    _clipboard_snapshot = doc.copy_snapshot(rec);
    Record* parent = plan_parent(rec, doc.job);
    doc.delete_(rec);
    _show_result(PlanItem(parent));
}

void MainWindow::paste_selected(double shift) {
    if (!_clipboard_snapshot) return;
    const ClipboardSnapshot& snap = *_clipboard_snapshot;
    const auto target = paste_target(snap.kind, sel, doc.job);
    if (!target) {
        prompter().info(planedit::PASTE_TITLE, planedit::PASTE_LEVEL);
        return;
    }
    try {
        if (snap.kind == "macro") {
            auto* into = dynamic_cast<CutRec*>(target->parent);
            WorkRec& first = paste_macro(doc, snap, *into, dynamic_cast<const WorkRec*>(target->after), shift);
            if (plan) plan->rebuild_tree_after_change_in(bars_inside({into}));
            _select_macro_of(first);
        } else {
            Record& pasted = doc.paste_snapshot(snap, *target->parent, target->after, shift);
            _show_result(PlanItem(pasted), {&pasted});
        }
    } catch (const WrongKind& e) {
        prompter().error(planedit::PASTE_TITLE, e.what());
    } catch (const InvalidValue& e) {
        prompter().error(planedit::PASTE_TITLE, e.what());
    }
}

// ---------------------------------------------------------------- mirror and opposite face

void MainWindow::mirror_work(const std::string& axis) {
    WorkRec* work = sel.work();
    if (work == nullptr) return;
    try {
        WorkRec& copy = doc.mirror_work(*work, axis);
        _show_result(PlanItem(copy));
    } catch (const Error& e) {
        prompter().error("Aynala", e.what());
    }
}

void MainWindow::push_work_to_opposite_face() {
    WorkRec* work = sel.work();
    if (work == nullptr) return;
    try {
        WorkRec& copy = doc.push_through_copy(*work);
        _show_result(PlanItem(copy));
    } catch (const InvalidValue& e) {
        prompter().warning(planedit::OPPOSITE_TITLE, e.what());
    }
}

// ---------------------------------------------------------------- bar distribution

void MainWindow::optimize_current_bar() {
    BarRec* bar = _current_bar();
    if (bar == nullptr) return;
    OptimizeResult result;
    try {
        result = optimize_bar(doc, *bar);
    } catch (const InvalidValue& e) {
        prompter().error(planedit::OPTIMIZE_TITLE, e.what());
        return;
    } catch (const MathError& e) {
        prompter().error(planedit::OPTIMIZE_TITLE, e.what());
        return;
    }
    _show_result(PlanItem(bar));
    prompter().info(planedit::OPTIMIZE_TITLE, optimize_report(result, *bar));
}

// ---------------------------------------------------------------- activity

void MainWindow::toggle_selected_active() {
    if (auto group = sel.group) {
        toggle_activity(doc, sel);
        if (plan) plan->refresh_labels();
        update_views();
        update_info();
        _update_status();
        return;
    }
    if (!(sel.bar() || sel.cut() || sel.work())) return;
    PlanItem item = sel;
    toggle_activity(doc, item);
    _show_result(item);
}

void MainWindow::_toggle_active_shortcut() {
    const auto selected = _plan_selection();
    if (!selected.empty()) {
        const PlanItem& first = selected.front();
        const bool kind_ok = first.macro() || first.bar() || first.cut() || first.work();
        if (kind_ok && !(first == sel)) select(first);
    }
    if (sel.macro() || sel.bar() || sel.cut() || sel.work()) {
        commit_focus();
        toggle_selected_active();
    }
}

void MainWindow::toggle_active() { _toggle_active_shortcut(); }

// ---------------------------------------------------------------- fold and zoom

void MainWindow::fold_selected_level() {
    if (plan) plan->plan().fold_to_level_of(sel);
}

void MainWindow::edit_depth_or_duplicate() {
    if (WorkRec* work = sel.work()) {
        edit_depth_table(*work);
        return;
    }
    duplicate();
}

void MainWindow::zoom_operation() {
    WorkRec* work = sel.work();
    if (work == nullptr || !view3d) return;
    const auto it = previews.find(work->id());
    view3d->view().focus_preview(it == previews.end() ? nullptr : &it->second);
}

void MainWindow::zoom_operation_side() {
    WorkRec* work = sel.work();
    if (work == nullptr || !view3d) return;
    const char* name = "İzometrik";
    switch (work->side()) {
        case 1: name = "Üst"; break;
        case 2: name = "Ön"; break;
        case 3: name = "Arka"; break;
        case 6: name = "Alt"; break;
        default: break;
    }
    view3d->view().set_named_view(name);
    zoom_operation();
}

// ---------------------------------------------------------------- macros

std::vector<WorkRec*> MainWindow::_macro_sources() { return macro_sources(_plan_selection(), sel, current_cut(), doc.job); }

void MainWindow::put_in_macro() { show_macros(); }

void MainWindow::save_macro_batch_limit(const std::string& value) {
    const double limit = parse_limit(value);
    set_setting(cfg, "macro_batch_x_mm", limit);
    _save_cfg(cfg);
    if (setup) setup->machine.params.set(MACHINE_LIMIT, text::format_repr(limit));
}

void MainWindow::show_macros() {
    commit_focus();
    CutRec* target = macro_target(sel, current_cut(), doc.job);
    MacroDialogOutcome outcome;
    std::vector<WorkRec*> sources;
    try {
        sources = _macro_sources();
        if (!sources.empty()) target = sources.front()->cut;
        MacroHost host;
        if (cfg.is_object() && cfg.contains("macro_batch_x_mm")) host.batch_setting = cfg_text(cfg, "macro_batch_x_mm");
        host.setup = setup ? &*setup : nullptr;
        host.save_macro_batch_limit = [this](double limit) { save_macro_batch_limit(text::format_repr(limit)); };
        if (const auto icon = _toolbar_icons.find("macros"); icon != _toolbar_icons.end())
            host.icon_image = icon->second.name();
        outcome = show_macro_library(ip_, ".", doc, sources, target, host);
    } catch (const Error& e) {
        prompter().error(planedit::MACROS_TITLE, e.what());
        return;
    }
    if (!outcome.added.empty() || outcome.saved_selection) {
        rebuild_tree();
        WorkRec* first = !outcome.added.empty() ? outcome.added.front() : (sources.empty() ? nullptr : sources.front());
        if (first != nullptr) _select_macro_of(*first);
    }
    _update_status();
    if (!outcome.added.empty() && status) status->set(macro_added_status(*outcome.added.front(), outcome.added.size()));
}

// ---------------------------------------------------------------- pattern

void MainWindow::put_in_pattern() {
    WorkRec* work = sel.work();
    if (work == nullptr) return;
    auto ask = [&](const char* prompt, const char* start, const char* bad, auto parse) -> decltype(parse("")) {
        std::string initial = start;
        for (;;) {
            auto text = prompter().ask_string(planedit::PATTERN_TITLE, prompt, initial);
            if (!text) return std::nullopt;
            if (auto v = parse(*text)) return v;
            prompter().warning(planedit::PATTERN_TITLE, bad);
            initial = *text;
        }
    };
    const auto count = ask(planedit::PATTERN_COUNT, "2", "1 ile 100 arasında bir tam sayı girin.",
                           [](std::string_view t) { return pattern_count(t); });
    if (!count) return;
    const auto spacing = ask(planedit::PATTERN_SPACING, "100.0", "-100000 ile 100000 arasında bir sayı girin.",
                             [](std::string_view t) { return pattern_spacing(t); });
    if (!spacing) return;
    std::vector<WorkRec*> made;
    try {
        make_pattern(doc, *work, *count, *spacing, made);
    } catch (const std::exception& e) {
        prompter().error(planedit::PATTERN_TITLE, std::string(planedit::PATTERN_FAILED) + e.what());
        // The copies made so far stay in the job; the plan shows them.
        _show_result(made.empty() ? PlanItem(work) : PlanItem(made.back()));
        return;
    }
    _show_result(PlanItem(made.back()));
}

// ---------------------------------------------------------------- technology and measurement marks

void MainWindow::edit_work_technology() {
    WorkRec* work = sel.work();
    if (work == nullptr) return;
    TechnologyForm form(doc, *work, setup ? &*setup : nullptr);
    if (edit_technology(ip_, ".", form, prompter())) select(PlanItem(work));
}

void MainWindow::edit_measurements() {
    WorkRec* work = sel.work();
    if (work == nullptr) return;
    MarksForm form(doc, *work);
    if (edit_marks(ip_, ".", form, prompter())) select(PlanItem(work));
}

// ---------------------------------------------------------------- adding and changing

void MainWindow::add_bar() {
    ProfileDialog::Options options;
    for (const auto& b : doc.job.bars) options.current_bars.push_back(b.get());
    if (nrv) {
        try {
            options.nortv_items = nrv->profiles();
            options.nortv = &*nrv;
        } catch (const Error&) {
            // The outside folder is then not offered.
        }
    }
    std::optional<ProfileRecord> chosen;
    try {
        ProfileDialog dialog(ip_, ".", std::move(options));
        chosen = dialog.modal();
    } catch (const Error& e) {
        prompter().error("Bar ekle", e.what());
        return;
    }
    if (!chosen) return;
    const double length = chosen->has("length") && chosen->length() > 0 ? chosen->length() : 6000.0;
    BarRec& bar = doc.add_bar(chosen->ident(), chosen->width(), chosen->height(), length,
                              {{"BDescription", chosen->description()},
                               {"BMaterial", chosen->material()},
                               {"BSurface", chosen->surface()}});
    CutRec& new_cut = doc.add_cut(bar, 1000);
    _show_result(PlanItem(new_cut));
}

void MainWindow::add_cut() {
    BarRec* bar = _current_bar();
    if (bar == nullptr) {
        add_bar();
        return;
    }
    CutRec& new_cut = doc.add_cut(*bar, 1000);
    _show_result(PlanItem(new_cut));
}

void MainWindow::add_work() {
    CutRec* into = current_cut();
    if (into == nullptr) {
        prompter().info(planedit::ADD_WORK_TITLE, planedit::ADD_WORK_NO_CUT);
        return;
    }
    int face = 1;
    if (WorkRec* w = sel.work(); w != nullptr && w->side() != 7) face = static_cast<int>(w->side());
    std::optional<PickedWork> choice;
    try {
        choice = pick_operation(ip_, ".", face);
    } catch (const Error& e) {
        prompter().error(planedit::ADD_WORK_TITLE, e.what());
        return;
    }
    if (!choice) return;
    const int side = choice->side.value_or(face);
    FieldValues values = new_work_values(*into);
    if (side == 7) {
        auto draft = free_work_draft(doc, *into, choice->wtype);
        FreeSideHost host;
        host.master_exists = [this] { return ip_.exists("."); };
        host.section_for = [this](BarRec& b) -> std::optional<ProfileSection> {
            if (const ProfileSectionPtr section = section_for(b)) return *section;
            return std::nullopt;
        };
        host.update_views = [this] { update_views(); };
        host.preview_free_side = [this](CutRec& c, WorkRec& w, const ValueMap& v) { preview_free_side(c, w, v); };
        auto result = open_free_side(ip_, ".", into, draft.get(), host, setup ? &*setup : nullptr);
        if (!result) return;
        values.emplace_back("WY1", 0);
        values.emplace_back("WHeight", 0);
        for (const auto& [key, text] : *result) {
            bool replaced = false;
            for (auto& v : values) {
                if (v.first == key) {
                    v.second = FieldValue(text);
                    replaced = true;
                }
            }
            if (!replaced) values.emplace_back(key, FieldValue(text));
        }
    }
    std::erase_if(values, [](const auto& v) { return v.first == "WSide"; });
    WorkRec& work = doc.add_work(*into, choice->wtype, side, values);
    auto_z(work);
    _show_result(PlanItem(work));
}

void MainWindow::change_work_type() {
    WorkRec* work = sel.work();
    if (work == nullptr) {
        prompter().info(planedit::CHANGE_TYPE_TITLE, planedit::CHANGE_TYPE_NO_WORK);
        return;
    }
    std::optional<PickedWork> choice;
    try {
        choice = pick_operation(ip_, ".", static_cast<int>(work->side()), work->wtype(), true);
    } catch (const Error& e) {
        prompter().error(planedit::CHANGE_TYPE_TITLE, e.what());
        return;
    }
    if (!choice || choice->wtype == work->wtype()) return;
    if (work->side() == 7 && choice->wtype == "S") {
        prompter().info(planedit::CHANGE_TYPE_TITLE, planedit::CHANGE_TYPE_SAW_FREE);
        return;
    }
    change_type(doc, *work, choice->wtype);
    _show_result(PlanItem(work));
}

// ---------------------------------------------------------------- duplicate and delete

void MainWindow::duplicate() {
    if (auto group = sel.group) {
        CutRec* group_cut = group->cut(doc.job);
        const std::vector<WorkRec*> members = group->works(doc.job);
        if (group_cut == nullptr || members.empty()) return;
        WorkRec& first = paste_macro(doc, copy_macro(*group, doc.job), *group_cut, members.back());
        if (plan) plan->rebuild_tree_after_change_in(bars_inside({group_cut}));
        _select_macro_of(first);
        return;
    }
    if (!(sel.bar() || sel.cut() || sel.work())) return;
    Record& copy = doc.duplicate(*sel.record());
    _show_result(PlanItem(copy), {&copy});
}

void MainWindow::delete_() {
    const auto targets = delete_targets(_plan_selection(), sel, doc.job);
    if (targets.empty()) return;
    if (!prompter().ask_yes_no(planedit::DELETE_TITLE, delete_question(targets))) return;
    Record* parent = plan_parent(*targets.front(), doc.job);
    const std::vector<std::uint64_t> bars = bars_after_delete({targets.begin(), targets.end()});
    for (Record* r : targets) doc.delete_(*r);
    if (plan) plan->rebuild_tree_after_change_in(bars);
    select(PlanItem(parent));
}

}  // namespace kelvio::app
