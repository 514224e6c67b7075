#pragma once
// The field editor's changes in the main window: the change rules, automatic
// Z on the section's material surface, what the work's extra panel shows, and
// the hand-offs to the depth table and free-angle plane dialogs with their
// live previews.
//
// Free of Tk: the rules live in change_rules; here they meet the selection,
// the views and the panel through a FieldHost, and the two dialogs through
// FieldDialogs. The main window implements both; the extra panel's widgets
// are WorkExtraView's (work_extra_view).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs/free_side.hpp"
#include "app/fields/change_rules.hpp"
#include "app/fields/forms.hpp"
#include "app/plan/jobplan.hpp"
#include "app/sections/resolution.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/sections/surface.hpp"

namespace kelvio::tk {
class Prompter;
}

namespace kelvio::app {

// The two dialogs the field changes open.
class FieldDialogs {
public:
    virtual ~FieldDialogs() = default;
    // The free-angle plane dialog of a work in the job; its fields, nullopt
    // when cancelled. `host` carries the section, preview and refresh calls.
    virtual std::optional<ValueMap> free_side(WorkRec& work, FreeSideHost host) = 0;
    // The depth table of a work with the wall intervals at its place; `preview`
    // gets the rows being edited (nullopt: none).
    struct DepthAnswer {
        std::optional<std::vector<DepthRow>> rows;  // nullopt: cancelled
        std::optional<double> single;               // "Tamam" collapsed the table to one depth
    };
    using DepthPreview = std::function<void(const std::optional<std::vector<DepthRow>>&)>;
    virtual DepthAnswer depth_table(WorkRec& work, std::vector<WallInterval> intervals, DepthPreview preview) = 0;
};

// What the field changes read from and call on the main window.
class FieldHost {
public:
    virtual ~FieldHost() = default;
    virtual Document& document() = 0;
    virtual const PlanItem& current() const = 0;
    virtual ProfileSectionPtr section_for(const BarRec& bar) = 0;
    // The section cache and messages; nullptr before it exists.
    virtual SectionResolver* sections() = 0;
    virtual JobPlan* plan() = 0;
    virtual void select(const PlanItem& item) = 0;
    virtual void update_views() = 0;
    // The views, the info pane and the status line.
    virtual void refresh_views() = 0;
    // Builds the field editor anew for the selection.
    virtual void show_panel() = 0;
    // Brings the field editor's values up to date, and the extra panel's Z
    // read-out when it shows `work`.
    virtual void refresh_panel(WorkRec* work) = 0;
    // Shows the views with this preview in place of its work's own.
    virtual void show_preview(const WorkPreview& preview) = 0;
    virtual MachineSetup* setup() = 0;
    // A setting as text; `def` when it is not set.
    virtual std::string setting(std::string_view key, std::string_view def) = 0;
    // Sets a flag setting and writes the settings file.
    virtual void store_setting(std::string_view key, bool value) = 0;
    virtual tk::Prompter& prompter() = 0;
};

// What the work's extra panel shows.
struct WorkExtra {
    std::string shape;  // "plane" (face 7), "z", or "z+warn" with a size mismatch button
    std::string text;   // the plane's summary, or the Z read-out
    std::string mismatch;  // the size mismatch button's text ("" without one)
    bool auto_z = true;    // the "otomatik oturt" check
};

class FieldChanges {
public:
    FieldChanges(FieldHost& host, FieldDialogs& dialogs) : host_(host), dialogs_(dialogs) {}

    // An edit reported by the field editor panel.
    void on_change(const PanelItem& item, const std::string& key, const ChangeValue& value);
    void edit_free_side(WorkRec& work);
    // Draws a detached copy of `source` with the free-angle dialog's values.
    void preview_free_side(CutRec& cut, WorkRec& source, const ValueMap& values);
    std::vector<Tool> tools_for_side(int face) const;

    // ---- automatic Z
    std::optional<double> dxf_surface(WorkRec& work);
    void auto_z(WorkRec& work, bool force = false);
    // The setting "auto_z" (on unless it says otherwise) and its change.
    bool auto_z_on() const;
    void set_auto_z(bool on);
    // The snap button: Z seated now, whatever the setting.
    void _snap_z(WorkRec& work);

    // ---- the work's extra panel
    // What it shows for the selected work (nullopt without one); the panel's
    // buttons then act on that work as long as it stays selected.
    std::optional<WorkExtra> work_extra();
    std::string work_extra_text(WorkRec& work);
    // The work the panel was last shown for, while it is the selected one.
    WorkRec* work_extra_target();
    // The size mismatch button: the bar takes its section's sizes.
    void sync_bar_to_dxf();

    void edit_depth_table(WorkRec& work);

private:
    FieldHost& host_;
    FieldDialogs& dialogs_;
    AutoZMemory _autoz;
    std::optional<FreeSidePreview> _free_side_preview;
    std::uint64_t _work_extra_id = 0, _work_extra_bar = 0;
};

}  // namespace kelvio::app
