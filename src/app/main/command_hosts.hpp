/*
 * One object stands behind five interfaces, so the edit commands, the field changes and the
 * presenter all reach the window through the same reference. Where several interfaces declare the
 * same function, a single override answers them all, which is why the groups below name more than
 * one interface. The reference is the object's whole state, so the window has to outlive it;
 * MainWindow holds it as a member.
 */
#pragma once
// The main window as the host of its command objects (the plan's edit
// commands and the field changes) and as its presenter's sink: what they
// read and change of the window's state, and the modal windows they open.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/fields/edits.hpp"
#include "app/main/main_ports.hpp"
#include "app/plan/edit.hpp"

namespace kelvio::app {

class MainWindow;

class CommandHosts final : public PlanEditHost,
                           public PlanEditDialogs,
                           public FieldHost,
                           public FieldDialogs,
                           public MainSink {
public:
    // Only binds the reference. The window passes itself while it is still being constructed, so
    // nothing may be called on it here.
    explicit CommandHosts(MainWindow& window) : w_(window) {}

    // PlanEditHost, FieldHost and MainSink
    Document& document() override;
    const PlanItem& current() const override;
    CutRec* shown_cut() override;
    JobPlan* plan() override;
    void select(const PlanItem& item) override;
    void rebuild_tree() override;
    void refresh_views() override;
    void update_status() override;
    void show_status(const std::string& text) override;
    void commit_focus() override;
    tk::Prompter& prompter() override;
    MachineSetup* setup() override;
    SalvernaData* outside_data() override;
    std::optional<std::string> setting(std::string_view key) override;
    // The bool overload below makes an int argument ambiguous on a CommandHosts object; pass a
    // double or a bool explicitly.
    void store_setting(std::string_view key, double value) override;
    void auto_z(WorkRec& work) override;
    void edit_depth_table(WorkRec& work) override;
    void zoom_to(const WorkRec& work, std::string_view named_view) override;

    // PlanEditDialogs
    std::optional<ProfileRecord> choose_bar_profile(BarProfileChoice choice) override;
    std::optional<PickedWork> pick_operation(int face, const std::string& current_type, bool change_mode) override;
    // Takes a draft together with its cut and builds the dialog's host itself; the overload
    // further down takes the cut from the work and the host from the caller.
    std::optional<ValueMap> free_side(CutRec& cut, WorkRec& draft) override;
    MacroDialogOutcome macro_library(const std::vector<WorkRec*>& sources, CutRec* target, MacroHost host) override;
    bool technology(TechnologyForm& form) override;
    bool marks(MarksForm& form) override;

    // FieldHost and MainSink
    void update_views() override;

    // FieldHost
    ProfileSectionPtr section_for(const BarRec& bar) override;
    SectionResolver* sections() override;
    void show_panel() override;
    // A null work is allowed and refreshes the panel's values alone.
    void refresh_panel(WorkRec* work) override;
    void show_preview(const WorkPreview& preview) override;
    // Gives the default in place of a missing result, unlike the one-argument overload, which
    // returns an optional.
    std::string setting(std::string_view key, std::string_view def) override;
    void store_setting(std::string_view key, bool value) override;

    // FieldDialogs
    std::optional<ValueMap> free_side(WorkRec& work, FreeSideHost host) override;
    DepthAnswer depth_table(WorkRec& work, std::vector<WallInterval> intervals, DepthPreview preview) override;

    // MainSink
    void clear_warnings() override;
    void check_job() override;
    void job_opened() override;
    void close() override;
    void show_machine(const std::string& label) override;
    void apply_language() override;
    void show_section_popup(std::optional<double> x_root, std::optional<double> y_root) override;
    void refresh_labels() override;
    void fit_views() override;
    std::optional<ProfileRecord> open_profiles(const ProfileWindowRequest& req) override;
    void profile_library_changed() override;

private:
    MainWindow& w_;
};

}  // namespace kelvio::app
