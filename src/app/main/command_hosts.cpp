/*
 * Answers the calls that the edit commands, the field changes and the presenter make on their
 * host, by passing them to the window, its presenter, its panes or a modal dialog. No state is
 * kept here: the window's members are read at the moment of the call. The plan, edit panel, 3D
 * view and status text are tested before use, because the host exists before the window has built
 * them. The two MainWindow methods at the end link the other way, giving the edit panel functions
 * that lead back to the commands and the current document.
 */
#include "app/main/command_hosts.hpp"

#include "app/dialogs/depthdlg_view.hpp"
#include "app/dialogs/free_side_view.hpp"
#include "app/dialogs/macrodlg_view.hpp"
#include "app/fields/forms_view.hpp"
#include "app/fields/work_extra_view.hpp"
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/plan/jobplan_view.hpp"
#include "app/plan/open_picker.hpp"
#include "app/plan/work_editors_view.hpp"
#include "app/sections/bar_extra_view.hpp"
#include "app/sections/library_window_view.hpp"
#include "app/sections/profile_library.hpp"
#include "app/shell/config.hpp"
#include "app/views/view3d_view.hpp"

namespace kelvio::app {

Document& CommandHosts::document() { return w_.presenter().doc(); }
const PlanItem& CommandHosts::current() const { return w_.presenter().sel(); }
CutRec* CommandHosts::shown_cut() { return w_.current_cut(); }
// Null until the window has its plan pane, so callers must test the result.
JobPlan* CommandHosts::plan() { return w_.plan ? &w_.plan->plan() : nullptr; }
void CommandHosts::select(const PlanItem& item) { w_.select(item); }
void CommandHosts::rebuild_tree() { w_.rebuild_tree(); }

void CommandHosts::refresh_views() {
    w_.update_views();
    w_.update_info();
    w_._update_status();
}

void CommandHosts::update_status() { w_._update_status(); }

void CommandHosts::show_status(const std::string& text) {
    if (w_.status) w_.status->set(text);
}

void CommandHosts::commit_focus() { w_.commit_focus(); }
tk::Prompter& CommandHosts::prompter() { return w_.prompter(); }
MachineSetup* CommandHosts::setup() { return w_.presenter().loaded_setup(); }
SalvernaData* CommandHosts::outside_data() { return w_.presenter().outside_data(); }

std::optional<std::string> CommandHosts::setting(std::string_view key) {
    return cfg_setting(w_.presenter().cfg(), key);
}

void CommandHosts::store_setting(std::string_view key, double value) { w_.presenter().store_setting(key, value); }

void CommandHosts::clear_warnings() { w_._set_warn({}); }
void CommandHosts::check_job() { w_.check_all(); }

// The section size check is put off by 300 ms, so the call returns first and the check runs later
// from the event loop.
void CommandHosts::job_opened() {
    w_._size_check_job = w_.ip_.after(300, [this] { w_._check_section_sizes(); }, ".");
}

// The plan drops its rows while its widgets still exist; only then is the root window destroyed.
// The existence test lets a second call pass without a Tcl error.
void CommandHosts::close() {
    if (w_.plan) w_.plan->drop_rows();
    if (w_.ip_.exists(".")) w_.ip_.call({"destroy", "."});
}

// The label path is empty until the header is built, and the widget is gone after the root is
// destroyed; in both cases the text is dropped.
void CommandHosts::show_machine(const std::string& label) {
    if (!w_.lbl_machine.empty() && w_.ip_.exists(w_.lbl_machine))
        w_.ip_.call({w_.lbl_machine, "configure", "-text", label});
}

void CommandHosts::apply_language() { w_.apply_language(); }
void CommandHosts::show_section_popup(std::optional<double> x_root, std::optional<double> y_root) {
    w_._show_section_popup(x_root, y_root);
}

void CommandHosts::refresh_labels() {
    if (w_.plan) w_.plan->refresh_labels();
}

void CommandHosts::fit_views() { w_.fit(); }

std::optional<ProfileRecord> CommandHosts::open_profiles(const ProfileWindowRequest& req) {
    return w_._open_profiles(req);
}

// With -when tail the event joins the end of Tk's queue, so its bindings run after the present
// handler has returned, not in the middle of it.
void CommandHosts::profile_library_changed() {
    w_.ip_.call({"event", "generate", ".", "<<ProfileLibraryChanged>>", "-when", "tail"});
}

void CommandHosts::auto_z(WorkRec& work) { w_._fields->auto_z(work); }
void CommandHosts::edit_depth_table(WorkRec& work) { w_._fields->edit_depth_table(work); }

// The named view is set first, so that the focus on the work is applied to that view. An empty
// name keeps the present view; without a 3D view nothing happens.
void CommandHosts::zoom_to(const WorkRec& work, std::string_view named_view) {
    if (!w_.view3d) return;
    if (!named_view.empty()) w_.view3d->view().set_named_view(named_view);
    w_.view3d->view().focus_preview(w_.presenter().preview_of(work));
}

std::optional<ProfileRecord> CommandHosts::choose_bar_profile(BarProfileChoice choice) {
    ProfileDialog::Options options;
    options.current_bars = std::move(choice.current_bars);
    options.nortv_items = std::move(choice.nortv_items);
    options.nortv = choice.nortv;
    ProfileDialog dialog(w_.interp(), ".", std::move(options));
    return dialog.modal();
}

// The app:: prefix is needed: inside this member the bare name finds the member itself and hides
// the free function.
std::optional<PickedWork> CommandHosts::pick_operation(int face, const std::string& current_type, bool change_mode) {
    return app::pick_operation(w_.interp(), ".", face, current_type, change_mode);
}

std::optional<ValueMap> CommandHosts::free_side(CutRec& cut, WorkRec& draft) {
    FreeSideHost host;
    host.master_exists = [this] { return w_.interp().exists("."); };
    // The dialog gets its own copy of the section, so it does not depend on the shared one; a bar
    // without a section gives nullopt.
    host.section_for = [this](BarRec& b) -> std::optional<ProfileSection> {
        if (const ProfileSectionPtr section = w_.section_for(b)) return *section;
        return std::nullopt;
    };
    host.update_views = [this] { w_.update_views(); };
    host.preview_free_side = [this](CutRec& c, WorkRec& w, const ValueMap& v) {
        w_._fields->preview_free_side(c, w, v);
    };
    return open_free_side(w_.interp(), ".", &cut, &draft, host, setup());
}

MacroDialogOutcome CommandHosts::macro_library(const std::vector<WorkRec*>& sources, CutRec* target,
                                               MacroHost host) {
    // The argument is this method's own copy, so setting the icon leaves the caller's host as it
    // was. Without a "macros" icon the image name stays as passed in.
    if (const auto icon = w_._toolbar_icons.find("macros"); icon != w_._toolbar_icons.end())
        host.icon_image = icon->second.name();
    return show_macro_library(w_.interp(), ".", w_.presenter().doc(), sources, target, std::move(host));
}

bool CommandHosts::technology(TechnologyForm& form) { return edit_technology(w_.interp(), ".", form, w_.prompter()); }
bool CommandHosts::marks(MarksForm& form) { return edit_marks(w_.interp(), ".", form, w_.prompter()); }

// ---------------------------------------------------------------- field changes

ProfileSectionPtr CommandHosts::section_for(const BarRec& bar) { return w_.section_for(bar); }
SectionResolver* CommandHosts::sections() { return w_.presenter().sections(); }
void CommandHosts::update_views() { w_.update_views(); }
void CommandHosts::show_panel() { w_._show_panel(); }

// Values are read again for the current selection. A null work stops there; otherwise its Z fields
// in the extra view are refreshed as well.
void CommandHosts::refresh_panel(WorkRec* work) {
    if (!w_.edit) return;
    w_.edit->refresh_values(w_._edit_info(w_.presenter().sel()));
    if (work != nullptr && w_._work_extra_view) w_._work_extra_view->refresh_z(*work);
}

void CommandHosts::show_preview(const WorkPreview& preview) {
    w_._set_scenes(with_preview(w_.presenter().previews(), preview));
}

std::string CommandHosts::setting(std::string_view key, std::string_view def) {
    return cfg_text(w_.presenter().cfg(), key, def);
}

void CommandHosts::store_setting(std::string_view key, bool value) { w_.presenter().store_setting(key, value); }

// The caller's host is kept except for master_exists, which is set here: "info commands ." gives
// "." while the root window exists and an empty result after it is gone.
std::optional<ValueMap> CommandHosts::free_side(WorkRec& work, FreeSideHost host) {
    host.master_exists = [this] { return w_.interp().call_raw({"info", "commands", "."}) == "."; };
    return open_free_side(w_.interp(), ".", work.cut, &work, std::move(host), setup());
}

FieldDialogs::DepthAnswer CommandHosts::depth_table(WorkRec& work, std::vector<WallInterval> intervals,
                                                    DepthPreview preview) {
    DepthTableDialog dialog(w_.interp(), ".", work, std::move(intervals), std::move(preview));
    // single_depth() is read from the dialog object after modal() has returned, so the object has
    // to outlive the modal run and the order of the two calls matters.
    DepthAnswer answer;
    answer.rows = dialog.modal();
    answer.single = dialog.single_depth();
    return answer;
}

// ---------------------------------------------------------------- the window's links to the field changes

ExtraFn MainWindow::_extra_for(const PlanItem& rec) {
    switch (presenter_.extra_panel(rec)) {
    case ExtraPanel::Bar: {
        // The returned function may run later than this call, so it keeps the bar's id and not a
        // pointer. It looks the bar up again when the panel is built, and builds nothing if the id
        // is no longer found.
        const std::uint64_t id = rec.bar()->id();
        BarExtraActions actions;
        actions.show_profiles = [this] { show_profiles(); };
        actions.assign_dxf = [this] { assign_dxf(); };
        actions.remove_dxf = [this] { remove_dxf(); };
        actions.optimize_current_bar = [this] { _edits->optimize_current_bar(); };
        actions.select_bar = [this](BarRec& b) { select(PlanItem(&b)); };
        return [this, id, actions](const std::string& parent) {
            SectionResolver& sections = *presenter_.sections();
            if (BarRec* b = sections.bar_by_id(id)) _bar_extra(ip_, parent, sections, *b, actions);
        };
    }
    case ExtraPanel::Work:
        return [this](const std::string& parent) { _work_extra_view->show(parent); };
    case ExtraPanel::None:
        break;
    }
    // An empty function tells the caller that the record has no extra panel.
    return {};
}

// Each function asks the presenter for its document when it runs, so after another job is opened
// the ids are looked up in the new one.
void MainWindow::_wire_panel(EditPanelApp& app) {
    app.edit_depth_table = [this](WorkRec& work) { _fields->edit_depth_table(work); };
    app.find_record = [this](std::uint64_t id) { return find_record(presenter_.doc().job, id); };
    app.job = [this]() -> const JbxJob* { return &presenter_.doc().job; };
}

}  // namespace kelvio::app
