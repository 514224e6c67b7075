#pragma once
// What the main window's presenter asks of its window: the panes to show the
// document and the selection anew, and the window's own steps around a job
// file, the machine, the settings and the profile library. The questions and
// file boxes go through the Prompter. No Tk here.
#include <optional>
#include <string>

#include "app/plan/jobplan.hpp"
#include "app/sections/resolution.hpp"

namespace kelvio::app {

class MainSink {
public:
    virtual ~MainSink() = default;
    // A value still being typed goes into the job before the job is saved.
    virtual void commit_focus() = 0;
    virtual void rebuild_tree() = 0;
    virtual void select(const PlanItem& item) = 0;
    // Empties the warnings pane (selecting a job record keeps its lines).
    virtual void clear_warnings() = 0;
    // The job check of a job just opened.
    virtual void check_job() = 0;
    virtual void update_status() = 0;
    // The shown cut is previewed and drawn anew.
    virtual void update_views() = 0;
    // The profile section popup of the current bar, near a screen position
    // when given.
    virtual void show_section_popup(std::optional<double> x_root, std::optional<double> y_root) = 0;
    // A job file opened: its sections are compared with its bars a moment later.
    virtual void job_opened() = 0;
    // The window goes (the settings are saved).
    virtual void close() = 0;
    // The header's machine text after a machine load.
    virtual void show_machine(const std::string& label) = 0;
    // The window takes the language of the settings.
    virtual void apply_language() = 0;
    // The plan's rows name their records anew (a bar's size or section changed).
    virtual void refresh_labels() = 0;
    // The 3D view fits the shown cut.
    virtual void fit_views() = 0;
    // The profile library window for the section resolver: the profile
    // chosen in it, or none.
    virtual std::optional<ProfileRecord> open_profiles(const ProfileWindowRequest& req) = 0;
    // The profile library changed past its window: windows showing it read it anew.
    virtual void profile_library_changed() = 0;
};

}  // namespace kelvio::app
