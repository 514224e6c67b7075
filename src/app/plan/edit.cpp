/*
 * Plan commands turn the current item into a change of the document and then bring the plan and
 * the selection up to date. Input comes from the host's prompter or a modal dialog, the rule
 * functions or the document make the change, and the result is shown through _show_result or
 * _select_macro_of. A row has to be rebuilt before it can be selected, so the tree is renewed
 * first and the selection follows. Some changes rebuild only the bars they touch, others the whole
 * tree. Copy, cut and paste share one snapshot, which a paste leaves in place for the next one.
 */
#include "app/plan/edit.hpp"

#include <algorithm>
#include <exception>

#include "app/plan/edit_rules.hpp"
#include "app/plan/work_editors.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/optimization.hpp"
#include "tk/prompter.hpp"

namespace kelvio::app {

// ---------------------------------------------------------------- helpers

std::vector<PlanItem> PlanEditCommands::_plan_selection() const {
    // The list is empty both without a plan and without a selected row, so callers need not tell
    // the two apart.
    const JobPlan* plan = host_.plan();
    return plan != nullptr ? plan->selected_items() : std::vector<PlanItem>{};
}

void PlanEditCommands::_show_result(const PlanItem& item) {
    host_.rebuild_tree();
    host_.select(item);
}

namespace {

// The bars whose inner rows a change of these records touches.
std::vector<std::uint64_t> bars_inside(const std::vector<const Record*>& records) {
    // Ids are collected instead of pointers, so the list stays usable after the records are
    // deleted. It is not made unique: two works of bar 5 give 5 twice.
    std::vector<std::uint64_t> bars;
    for (const Record* r : records) {
        const CutRec* cut = dynamic_cast<const CutRec*>(r);
        // A work is not a cut, so the first cast left null here and the work's own cut takes its
        // place. A record without a cut or a bar adds nothing.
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

void PlanEditCommands::_show_result(const PlanItem& item, const std::vector<const Record*>& records) {
    // Without a plan the rebuild is skipped, but the item is still made current.
    if (JobPlan* plan = host_.plan()) plan->rebuild_tree_after_change_in(bars_inside(records));
    host_.select(item);
}

BarRec* PlanEditCommands::_current_bar() { return current_bar_of(host_.current(), host_.document().job); }

// Call this after the rows are rebuilt, since it searches the rows as they stand. Members are
// matched by id, the first group row that holds the work wins, and a work in no group is selected
// itself.
void PlanEditCommands::_select_macro_of(WorkRec& work) {
    if (const JobPlan* plan = host_.plan()) {
        for (const std::string& row : plan->rows()) {
            PlanItem item = plan->item(row);
            if (!item.group) continue;
            const auto& members = item.group->work_ids;
            if (std::find(members.begin(), members.end(), work.id()) != members.end()) {
                host_.select(item);
                return;
            }
        }
    }
    host_.select(PlanItem(work));
}

// ---------------------------------------------------------------- clipboard

void PlanEditCommands::copy_selected() {
    const PlanItem& sel = host_.current();
    Document& doc = host_.document();
    // The group is tested first because it is copied as a whole by its own function. A selection
    // that is neither a group nor a bar, cut or work leaves the earlier clipboard content
    // untouched.
    if (auto* g = sel.macro()) {
        _clipboard_snapshot = copy_macro(*g, doc.job);
    } else if (sel.bar() || sel.cut() || sel.work()) {
        _clipboard_snapshot = doc.copy_snapshot(*sel.record());
    }
}

void PlanEditCommands::cut_selected() {
    // The item is copied, not referenced: deleting and selecting below can change what current()
    // refers to.
    const PlanItem sel = host_.current();
    Document& doc = host_.document();
    if (auto group = sel.group) {
        _clipboard_snapshot = copy_macro(*group, doc.job);
        // The snapshot and the owning cut are both taken while the members are still in the job;
        // the cut is what gets selected once they are gone.
        CutRec* group_cut = group->cut(doc.job);
        for (WorkRec* w : group->works(doc.job)) doc.delete_(*w);
        _show_result(PlanItem(group_cut));
        return;
    }
    if (!(sel.bar() || sel.cut() || sel.work())) return;
    Record& rec = *sel.record();
    _clipboard_snapshot = doc.copy_snapshot(rec);
    // The parent must be found before the delete, after which rec may no longer be used.
    Record* parent = plan_parent(rec, doc.job);
    doc.delete_(rec);
    _show_result(PlanItem(parent));
}

void PlanEditCommands::paste_selected(double shift) {
    if (!_clipboard_snapshot) return;
    Document& doc = host_.document();
    const ClipboardSnapshot& snap = *_clipboard_snapshot;
    // The target depends on the kind in the clipboard and on the current item. With none that
    // fits, the user is told and the clipboard keeps its content.
    const auto target = paste_target(snap.kind, host_.current(), doc.job);
    if (!target) {
        host_.prompter().info(planedit::PASTE_TITLE, planedit::PASTE_LEVEL);
        return;
    }
    try {
        if (snap.kind == "macro") {
            // For a macro the target's parent must be a cut, as the cast result is used unchecked.
            // The record to paste after may be null, and the cast then passes null on.
            auto* into = dynamic_cast<CutRec*>(target->parent);
            WorkRec& first = paste_macro(doc, snap, *into, dynamic_cast<const WorkRec*>(target->after), shift);
            if (JobPlan* plan = host_.plan()) plan->rebuild_tree_after_change_in(bars_inside({into}));
            _select_macro_of(first);
        } else {
            Record& pasted = doc.paste_snapshot(snap, *target->parent, target->after, shift);
            _show_result(PlanItem(pasted), {&pasted});
        }
    } catch (const WrongKind& e) {
        // These two failures become a message box; any other exception passes to the caller. The
        // snapshot is kept, so the paste can be tried again elsewhere.
        host_.prompter().error(planedit::PASTE_TITLE, marked_message(e));
    } catch (const InvalidValue& e) {
        host_.prompter().error(planedit::PASTE_TITLE, marked_message(e));
    }
}

// ---------------------------------------------------------------- mirror and opposite face

void PlanEditCommands::mirror_work(const std::string& axis) {
    WorkRec* work = host_.current().work();
    if (work == nullptr) return;
    try {
        WorkRec& copy = host_.document().mirror_work(*work, axis);
        _show_result(PlanItem(copy));
    } catch (const Error& e) {
        // Every Error ends in a box here, whereas the opposite-face command below turns only
        // InvalidValue into one, as a warning.
        host_.prompter().error("Aynala", marked_message(e));
    }
}

void PlanEditCommands::push_work_to_opposite_face() {
    WorkRec* work = host_.current().work();
    if (work == nullptr) return;
    try {
        WorkRec& copy = host_.document().push_through_copy(*work);
        _show_result(PlanItem(copy));
    } catch (const InvalidValue& e) {
        host_.prompter().warning(planedit::OPPOSITE_TITLE, marked_message(e));
    }
}

// ---------------------------------------------------------------- bar distribution

void PlanEditCommands::optimize_current_bar() {
    BarRec* bar = _current_bar();
    if (bar == nullptr) return;
    // Declared outside the try block because the report needs it after the plan has been rebuilt.
    // On failure the function returns before either.
    OptimizeResult result;
    try {
        result = optimize_bar(host_.document(), *bar);
    } catch (const InvalidValue& e) {
        host_.prompter().error(planedit::OPTIMIZE_TITLE, marked_message(e));
        return;
    } catch (const MathError& e) {
        host_.prompter().error(planedit::OPTIMIZE_TITLE, marked_message(e));
        return;
    }
    // The plan is renewed before the box opens, so the new distribution is already in the rows
    // while the user reads the report.
    _show_result(PlanItem(bar));
    host_.prompter().info(planedit::OPTIMIZE_TITLE, optimize_report(result, *bar));
}

// ---------------------------------------------------------------- activity

void PlanEditCommands::toggle_selected_active() {
    const PlanItem sel = host_.current();
    if (sel.group) {
        // A group keeps its rows, so new labels and refreshed views are enough; a single record
        // goes through the full rebuild below.
        toggle_activity(host_.document(), sel);
        if (JobPlan* plan = host_.plan()) plan->refresh_labels();
        host_.refresh_views();
        return;
    }
    if (!(sel.bar() || sel.cut() || sel.work())) return;
    toggle_activity(host_.document(), sel);
    _show_result(sel);
}

void PlanEditCommands::_toggle_active_shortcut() {
    const auto selected = _plan_selection();
    if (!selected.empty()) {
        const PlanItem& first = selected.front();
        const bool kind_ok = first.macro() || first.bar() || first.cut() || first.work();
        // The tree's first selected row is made current only if it is a kind that can be toggled
        // and is not current already, which spares a needless selection.
        if (kind_ok && !(first == host_.current())) host_.select(first);
    }
    const PlanItem& sel = host_.current();
    if (sel.macro() || sel.bar() || sel.cut() || sel.work()) {
        // A value still being typed is committed before the toggle, so that the rebuild and
        // reselection do not come ahead of it.
        host_.commit_focus();
        toggle_selected_active();
    }
}

void PlanEditCommands::toggle_active() { _toggle_active_shortcut(); }

// ---------------------------------------------------------------- fold and zoom

void PlanEditCommands::fold_selected_level() {
    if (JobPlan* plan = host_.plan()) plan->fold_to_level_of(host_.current());
}

void PlanEditCommands::edit_depth_or_duplicate() {
    if (WorkRec* work = host_.current().work()) {
        host_.edit_depth_table(*work);
        return;
    }
    duplicate();
}

void PlanEditCommands::zoom_operation() {
    // The empty name leaves the camera's direction as it is; only the zoom changes.
    if (WorkRec* work = host_.current().work()) host_.zoom_to(*work, {});
}

void PlanEditCommands::zoom_operation_side() {
    WorkRec* work = host_.current().work();
    if (work == nullptr) return;
    // Sides without a case of their own use the isometric camera: side 2 gives "Ön", while sides 4
    // and 7 keep the start value.
    const char* name = "İzometrik";
    switch (work->side()) {
        case 1: name = "Üst"; break;
        case 2: name = "Ön"; break;
        case 3: name = "Arka"; break;
        case 6: name = "Alt"; break;
        default: break;
    }
    host_.zoom_to(*work, name);
}

// ---------------------------------------------------------------- macros

std::vector<WorkRec*> PlanEditCommands::_macro_sources() {
    return macro_sources(_plan_selection(), host_.current(), host_.shown_cut(), host_.document().job);
}

void PlanEditCommands::save_macro_batch_limit(const std::string& value) {
    // Parsing comes first: if it throws, neither the settings nor the machine has been changed.
    // The machine then gets the parsed number written back as text, so "12,5" does not reach it
    // with its comma.
    const double limit = parse_limit(value);
    host_.store_setting("macro_batch_x_mm", limit);
    if (MachineSetup* setup = host_.setup()) setup->machine.params.set(MACHINE_LIMIT, text::format_repr(limit));
}

void PlanEditCommands::show_macros() {
    host_.commit_focus();
    CutRec* target = macro_target(host_.current(), host_.shown_cut(), host_.document().job);
    MacroDialogOutcome outcome;
    std::vector<WorkRec*> sources;
    try {
        sources = _macro_sources();
        // The works to be saved decide the cut when there are some; the target found from the
        // selection serves only when there are none.
        if (!sources.empty()) target = sources.front()->cut;
        MacroHost host;
        host.batch_setting = host_.setting("macro_batch_x_mm");
        host.setup = host_.setup();
        // The dialog's number goes through text so that it takes the same parsing and storing path
        // as a typed limit. The callback holds this object and is meant for the time of the modal
        // call.
        host.save_macro_batch_limit = [this](double limit) { save_macro_batch_limit(text::format_repr(limit)); };
        outcome = dialogs_.macro_library(sources, target, std::move(host));
    } catch (const Error& e) {
        host_.prompter().error(planedit::MACROS_TITLE, marked_message(e));
        return;
    }
    if (!outcome.added.empty() || outcome.saved_selection) {
        host_.rebuild_tree();
        // Added works take precedence over the sources. If the dialog only saved the selection,
        // the group of the first source work is selected instead.
        WorkRec* first = !outcome.added.empty() ? outcome.added.front() : (sources.empty() ? nullptr : sources.front());
        if (first != nullptr) _select_macro_of(*first);
    }
    host_.update_status();
    if (!outcome.added.empty()) host_.show_status(macro_added_status(*outcome.added.front(), outcome.added.size()));
}

// ---------------------------------------------------------------- pattern

void PlanEditCommands::put_in_pattern() {
    WorkRec* work = host_.current().work();
    if (work == nullptr) return;
    tk::Prompter& prompter = host_.prompter();
    // Asks until the parser accepts the text or the user cancels, which returns nullopt. A
    // rejected entry is offered again for correction: "abc" brings the warning, then the box with
    // "abc" in it instead of the start value.
    auto ask = [&](const char* prompt, const char* start, const char* bad, auto parse) -> decltype(parse("")) {
        std::string initial = start;
        for (;;) {
            auto text = prompter.ask_string(planedit::PATTERN_TITLE, prompt, initial);
            if (!text) return std::nullopt;
            if (auto v = parse(*text)) return v;
            prompter.warning(planedit::PATTERN_TITLE, bad);
            initial = *text;
        }
    };
    const auto count = ask(planedit::PATTERN_COUNT, "2", "1 ile 100 arasında bir tam sayı girin.",
                           [](std::string_view t) { return pattern_count(t); });
    if (!count) return;
    const auto spacing = ask(planedit::PATTERN_SPACING, "100.0", "-100000 ile 100000 arasında bir sayı girin.",
                             [](std::string_view t) { return pattern_spacing(t); });
    if (!spacing) return;
    // The list is filled by reference, so the copies made before a failure are still known in the
    // catch block.
    std::vector<WorkRec*> made;
    try {
        make_pattern(host_.document(), *work, *count, *spacing, made);
    } catch (const std::exception& e) {
        // The message comes before the plan is rebuilt. With no copy made the original work is
        // selected, otherwise the last copy.
        prompter.error(planedit::PATTERN_TITLE, std::string(planedit::PATTERN_FAILED) + marked_message(e));
        // The copies made so far stay in the job; the plan shows them.
        _show_result(made.empty() ? PlanItem(work) : PlanItem(made.back()));
        return;
    }
    _show_result(PlanItem(made.back()));
}

// ---------------------------------------------------------------- technology and measurement marks

void PlanEditCommands::edit_work_technology() {
    WorkRec* work = host_.current().work();
    if (work == nullptr) return;
    TechnologyForm form(host_.document(), *work, host_.setup());
    // False means that no answer was written, so nothing needs renewing. After a written answer
    // the work is selected again, without rebuilding the plan.
    if (!dialogs_.technology(form)) return;
    host_.select(PlanItem(work));
    host_.update_status();  // the title and the status line say the job is changed
}

void PlanEditCommands::edit_measurements() {
    WorkRec* work = host_.current().work();
    if (work == nullptr) return;
    MarksForm form(host_.document(), *work);
    // As with the technology form, the form is built on the live work and document, and a
    // cancelled window ends the command without a refresh.
    if (!dialogs_.marks(form)) return;
    host_.select(PlanItem(work));
    host_.update_status();  // the title and the status line say the job is changed
}

// ---------------------------------------------------------------- adding and changing

void PlanEditCommands::add_bar() {
    Document& doc = host_.document();
    BarProfileChoice choice;
    for (const auto& b : doc.job.bars) choice.current_bars.push_back(b.get());
    if (SalvernaData* nrv = host_.outside_data()) {
        try {
            // The list is read before the pointer is set: if the read throws, both keep their
            // empty defaults and the dialog never gets the pointer without its list.
            choice.nortv_items = nrv->profiles();
            choice.nortv = nrv;
        } catch (const Error&) {
            // The outside folder is then not offered.
        }
    }
    std::optional<ProfileRecord> chosen;
    try {
        chosen = dialogs_.choose_bar_profile(std::move(choice));
    } catch (const Error& e) {
        host_.prompter().error("Bar ekle", marked_message(e));
        return;
    }
    if (!chosen) return;
    // The profile's own length is used only if it is present and positive: 5800 stays 5800, while
    // a missing length or 0 becomes 6000.
    const double length = chosen->has("length") && chosen->length() > 0 ? chosen->length() : 6000.0;
    BarRec& bar = doc.add_bar(chosen->ident(), chosen->width(), chosen->height(), length,
                              {{"BDescription", chosen->description()},
                               {"BMaterial", chosen->material()},
                               {"BSurface", chosen->surface()}});
    // A new bar starts with one cut of 1000, and that cut is selected, so a work can be added
    // next.
    CutRec& new_cut = doc.add_cut(bar, 1000);
    _show_result(PlanItem(new_cut));
}

void PlanEditCommands::add_cut() {
    BarRec* bar = _current_bar();
    if (bar == nullptr) {
        // add_bar already makes a first cut, so the command returns here and does not add a second
        // one.
        add_bar();
        return;
    }
    CutRec& new_cut = host_.document().add_cut(*bar, 1000);
    _show_result(PlanItem(new_cut));
}

void PlanEditCommands::add_work() {
    // The work goes into the cut that the views show, which need not be the current item.
    CutRec* into = host_.shown_cut();
    if (into == nullptr) {
        host_.prompter().info(planedit::ADD_WORK_TITLE, planedit::ADD_WORK_NO_CUT);
        return;
    }
    Document& doc = host_.document();
    // The picker opens at the selected work's face. Without a selected work, or with one on side
    // 7, it opens at face 1: side 3 gives 3, side 7 gives 1.
    int face = 1;
    if (WorkRec* w = host_.current().work(); w != nullptr && w->side() != 7) face = static_cast<int>(w->side());
    std::optional<PickedWork> choice;
    try {
        choice = dialogs_.pick_operation(face);
    } catch (const Error& e) {
        host_.prompter().error(planedit::ADD_WORK_TITLE, marked_message(e));
        return;
    }
    if (!choice) return;
    // A side chosen in the picker wins over the face it was opened with.
    const int side = choice->side.value_or(face);
    FieldValues values = new_work_values(*into);
    if (side == 7) {
        // The dialog edits a draft outside the job, so cancelling it leaves the job as it was.
        auto draft = free_work_draft(doc, *into, choice->wtype);
        auto result = dialogs_.free_side(*into, *draft);
        if (!result) return;
        // The zeros are defaults and must be in the list before the merge. If the dialog returns
        // WY1 as "12", that replaces the 0; a key it does not return keeps it, and a key not yet
        // in the list is appended.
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
    // The side is passed to add_work as its own argument, so an entry of the same meaning is taken
    // out and cannot contradict it.
    std::erase_if(values, [](const auto& v) { return v.first == "WSide"; });
    WorkRec& work = doc.add_work(*into, choice->wtype, side, values);
    // Automatic Z works on the record already in the job, and runs before the plan and the
    // selection are renewed, so that they show the final values.
    host_.auto_z(work);
    _show_result(PlanItem(work));
}

void PlanEditCommands::change_work_type() {
    WorkRec* work = host_.current().work();
    if (work == nullptr) {
        host_.prompter().info(planedit::CHANGE_TYPE_TITLE, planedit::CHANGE_TYPE_NO_WORK);
        return;
    }
    std::optional<PickedWork> choice;
    try {
        choice = dialogs_.pick_operation(static_cast<int>(work->side()), work->wtype(), true);
    } catch (const Error& e) {
        host_.prompter().error(planedit::CHANGE_TYPE_TITLE, marked_message(e));
        return;
    }
    // Picking the type the work already has counts as no change, so the document is not touched
    // and nothing is rebuilt.
    if (!choice || choice->wtype == work->wtype()) return;
    // Type "S" is refused on side 7. The check comes after the picker because the type is known
    // only then, and the work keeps its old type.
    if (work->side() == 7 && choice->wtype == "S") {
        host_.prompter().info(planedit::CHANGE_TYPE_TITLE, planedit::CHANGE_TYPE_SAW_FREE);
        return;
    }
    change_type(host_.document(), *work, choice->wtype);
    _show_result(PlanItem(work));
}

// ---------------------------------------------------------------- duplicate and delete

void PlanEditCommands::duplicate() {
    const PlanItem sel = host_.current();
    Document& doc = host_.document();
    if (auto group = sel.group) {
        CutRec* group_cut = group->cut(doc.job);
        // The copy is placed after the group's last member, so it follows the original in the same
        // cut. A group whose cut or members can no longer be found is left alone.
        const std::vector<WorkRec*> members = group->works(doc.job);
        if (group_cut == nullptr || members.empty()) return;
        WorkRec& first = paste_macro(doc, copy_macro(*group, doc.job), *group_cut, members.back());
        if (JobPlan* plan = host_.plan()) plan->rebuild_tree_after_change_in(bars_inside({group_cut}));
        _select_macro_of(first);
        return;
    }
    if (!(sel.bar() || sel.cut() || sel.work())) return;
    // The copy itself names the bar to rebuild. A copied bar names none, because only cuts and
    // works stand for a bar in that list.
    Record& copy = doc.duplicate(*sel.record());
    _show_result(PlanItem(copy), {&copy});
}

void PlanEditCommands::delete_() {
    Document& doc = host_.document();
    const auto targets = delete_targets(_plan_selection(), host_.current(), doc.job);
    if (targets.empty()) return;
    // Nothing has been changed up to this question, so a refusal leaves the job, the plan and the
    // selection as they were.
    if (!host_.prompter().ask_yes_no(planedit::DELETE_TITLE, delete_question(targets))) return;
    // The parent and the bar ids are read while the targets still exist; the loop below makes
    // those pointers useless. With several targets, the parent of the first is selected
    // afterwards.
    Record* parent = plan_parent(*targets.front(), doc.job);
    const std::vector<std::uint64_t> bars = bars_after_delete({targets.begin(), targets.end()});
    for (Record* r : targets) doc.delete_(*r);
    if (JobPlan* plan = host_.plan()) plan->rebuild_tree_after_change_in(bars);
    host_.select(PlanItem(parent));
}

}  // namespace kelvio::app
