#pragma once
// The plan's edit commands: clipboard, mirror, copy to the opposite face, bar
// distribution, activity, folding, zoom, macros, patterns, the technology
// and measurement-mark editors, adding, changing, duplicating and deleting.
//
// Free of Tk: the rules live in edit_rules; here they meet the selection,
// the plan's rows and the boxes through a PlanEditHost, and the modal
// windows through PlanEditDialogs. The main window implements both.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs/macrodlg.hpp"
#include "app/plan/jobplan.hpp"
#include "app/plan/open_picker.hpp"
#include "app/sections/profile_library.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/sections/nortv.hpp"
#include "kelvio/job/kvfile.hpp"

namespace kelvio::tk {
class Prompter;
}

namespace kelvio::app {

class TechnologyForm;
class MarksForm;

// What "Bar ekle" offers in the profile library.
struct BarProfileChoice {
    std::vector<const BarRec*> current_bars;  // the job's bars
    std::vector<OutsideProfile> nortv_items;  // the outside data folder's records (none without one)
    SalvernaData* nortv = nullptr;
};

// The modal windows the commands open. A window that cannot be opened is a
// failure (Error) of the call.
class PlanEditDialogs {
public:
    virtual ~PlanEditDialogs() = default;
    // The profile library for a new bar; nullopt when cancelled.
    virtual std::optional<ProfileRecord> choose_bar_profile(BarProfileChoice choice) = 0;
    // The operation picker at a face, or for a type change from `current_type`.
    virtual std::optional<PickedWork> pick_operation(int face, const std::string& current_type = "C",
                                                     bool change_mode = false) = 0;
    // The free-angle plane dialog for a new work (`draft` is outside the job);
    // its fields, nullopt when cancelled.
    virtual std::optional<ValueMap> free_side(CutRec& cut, WorkRec& draft) = 0;
    // The macro library window.
    virtual MacroDialogOutcome macro_library(const std::vector<WorkRec*>& sources, CutRec* target,
                                             MacroHost host) = 0;
    // The two small editors; true when the answer was written.
    virtual bool technology(TechnologyForm& form) = 0;
    virtual bool marks(MarksForm& form) = 0;
};

// What the commands read from and call on the main window.
class PlanEditHost {
public:
    virtual ~PlanEditHost() = default;
    virtual Document& document() = 0;
    // The current selection (the job record, a bar, cut, work or group, or nothing).
    virtual const PlanItem& current() const = 0;
    // The cut the views show, nullptr when none.
    virtual CutRec* shown_cut() = 0;
    // The plan's rows; nullptr while there is no plan.
    virtual JobPlan* plan() = 0;
    // Makes the item current through the selection hub.
    virtual void select(const PlanItem& item) = 0;
    // Rebuilds the plan from the document.
    virtual void rebuild_tree() = 0;
    // After a change the plan's rows keep: the views, the info pane and the status line.
    virtual void refresh_views() = 0;
    virtual void update_status() = 0;
    virtual void show_status(const std::string& text) = 0;
    // Commits the value being typed in a field.
    virtual void commit_focus() = 0;
    virtual tk::Prompter& prompter() = 0;
    virtual MachineSetup* setup() = 0;
    virtual SalvernaData* outside_data() = 0;
    // A setting as text; nullopt when it is not set.
    virtual std::optional<std::string> setting(std::string_view key) = 0;
    // Sets a number setting and writes the settings file.
    virtual void store_setting(std::string_view key, double value) = 0;
    // The field rules' automatic Z of a new work and the depth table of a work.
    virtual void auto_z(WorkRec& work) = 0;
    virtual void edit_depth_table(WorkRec& work) = 0;
    // Points the 3D view at the work's preview, turned first to the named
    // camera unless it is empty; nothing without a 3D view.
    virtual void zoom_to(const WorkRec& work, std::string_view named_view) = 0;
};

class PlanEditCommands {
public:
    PlanEditCommands(PlanEditHost& host, PlanEditDialogs& dialogs) : host_(host), dialogs_(dialogs) {}

    // ---- clipboard
    void copy_selected();
    void cut_selected();
    void paste_selected(double shift = 0);
    // Whether the plan clipboard holds something.
    bool clipboard_full() const { return _clipboard_snapshot.has_value(); }

    // ---- mirror, opposite face, bar distribution
    void mirror_work(const std::string& axis);
    void push_work_to_opposite_face();
    void optimize_current_bar();

    // ---- activity
    void toggle_selected_active();
    // Ctrl+Tab: the tree's first selected row becomes current, then toggles.
    void _toggle_active_shortcut();
    void toggle_active();

    // ---- fold and zoom
    void fold_selected_level();
    // Ctrl+D: a work's depth table, else a copy of the selected record.
    void edit_depth_or_duplicate();
    void zoom_operation();
    // The camera of the work's face, then the zoom.
    void zoom_operation_side();

    // ---- macros and patterns
    std::vector<WorkRec*> _macro_sources();
    // Stores the macro X window (text, decimal comma allowed) in the settings
    // and the machine; its InvalidValue failure goes to the caller.
    void save_macro_batch_limit(const std::string& value);
    void show_macros();
    void put_in_pattern();

    // ---- the two small editors
    void edit_work_technology();
    void edit_measurements();

    // ---- adding, changing, duplicating, deleting
    void add_bar();
    void add_cut();
    void add_work();
    void change_work_type();
    void duplicate();
    void delete_();

    // Selects the macro group row that holds the work, else the work.
    void _select_macro_of(WorkRec& work);
    BarRec* _current_bar();
    std::vector<PlanItem> _plan_selection() const;

private:
    // Rebuilds the plan and makes the item current.
    void _show_result(const PlanItem& item);
    // The same after a change inside the bars of `records` only (a cut or
    // work given stands for its bar; a bar for none): rows of other bars keep their looks.
    void _show_result(const PlanItem& item, const std::vector<const Record*>& records);

    PlanEditHost& host_;
    PlanEditDialogs& dialogs_;
    std::optional<ClipboardSnapshot> _clipboard_snapshot;
};

}  // namespace kelvio::app
