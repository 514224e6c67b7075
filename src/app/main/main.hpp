#pragma once
// The main window: the program's root window and the owner of every dialog.
//
// The window is the view over its presenter (main/presenter.hpp), which
// holds the document, the selection, the file and job commands and what each
// pane shows, free of Tk. The window builds and reads the widgets; its
// operations are spread over the files of this folder:
//   main/frame.cpp       construction: menus, header, ribbon, status bar, keys
//   main/body.cpp        the body's panes, their sashes, the info rows' layout
//   main/layout.cpp      the sash, ribbon and editor-pane rules (no Tk)
//   main/select.cpp      the selection hub, views update, info, warnings, status
//   main/popup.cpp       the profile section popup
//   main/views.cpp       named views, fitting and the tool-path switch
//   main/file.cpp        the job file commands (the presenter's)
//   main/machine.cpp     machine loading with the run-time machine parameters
//   main/run.cpp         run(), the window class of the program and its taskbar icon
//   main/commands.cpp    the job check, NC generation and the windows they open
//   main/cad.cpp         the external CAD editor hand-off (the presenter's)
//   main/profiles.cpp    the profile library window and the bar's DXF section
//   main/admin.cpp       administration and the tool database (main/tool_database.cpp)
//   main/nc.cpp          the rules of the job check and NC generation (no Tk)
//   main/command_hosts.cpp  the window as its presenter's sink and as the host
//                        of the plan's edit commands (plan/edit.cpp) and the
//                        field changes (fields/edits.cpp), command objects of
//                        their own that callers reach through the presenter
// A new group of operations goes into a file of its own in the folder of
// its concept; its declarations go into the class below.
//
// Tk stays out of this header; the free rules of the window live in headers
// of their own (machine_load, layout, panes, run; the settings file and the
// application root in shell/config, below every window that reads them).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/fields/forms.hpp"
#include "app/main/panes.hpp"
#include "app/sections/resolution.hpp"
#include "tk/interp.hpp"

namespace kelvio {
class ProfileRecord;
struct WorkPreview;
}  // namespace kelvio

namespace kelvio::tk {
class Prompter;
class TkScheduler;
}  // namespace kelvio::tk

namespace kelvio::app {

// ---------------------------------------------------------------- the window

class ActivityShortcut;
class CommandHosts;
class EditPanel;
class FacesCanvas;
class FieldChanges;
class JobPlanPanel;
class MainPresenter;
class PlanEditCommands;
class SectionCanvas;
class StatusLine;
class View3D;
class View3DCanvas;
class WorkExtraView;
struct ToolAuthorization;

class MainWindow {
    // The window's own presenter when it was given none. First: the window
    // shows and edits the presenter's state from its first widget on.
    std::unique_ptr<MainPresenter> own_presenter_;
    MainPresenter& presenter_;

public:
    // Builds the window on the interpreter's root window and opens `path`
    // when it is a job file. `prompter` replaces the Tk message boxes (tests).
    explicit MainWindow(tk::Interp& ip, const std::string& path = "", tk::Prompter* prompter = nullptr);
    // The same over a presenter the caller keeps (it outlives the window).
    MainWindow(tk::Interp& ip, MainPresenter& presenter, const std::string& path = "",
               tk::Prompter* prompter = nullptr);
    virtual ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    tk::Interp& interp() { return ip_; }
    tk::Prompter& prompter() { return *prompter_; }

    MainPresenter& presenter() { return presenter_; }

    // ---- what the views show (for the self-test and the tests' drivers)
    // The plan panel: its rows and artwork; null before the body is built.
    const JobPlanPanel* plan_panel() const { return plan.get(); }
    // The 3D view: its camera, scene and header.
    const View3D& view_3d() const;
    // The four small views: Ön, Üst, Sol, İzometrik.
    std::vector<const View3D*> quad_views() const;
    // The field editor: its widgets by key, its scrolling and its layout.
    const EditPanel& field_editor() const;

    // ---- settings and machine (main/machine.cpp)
    void load_machine();
    void show_about();

    // ---- file commands: the presenter's (main/file.cpp)
    void commit_focus();
    void new_file();
    void open_dialog();
    void open_file(const std::string& path);
    bool save();
    bool save_as();
    void on_close();

    // ---- selection and views
    // The selection hub (main/select.cpp). `from_tree`: the plan tree itself
    // reports the selection and is not synced back.
    void select(PlanItem target, bool from_tree = false);
    // A bar's profile section through the section resolver, or null.
    ProfileSectionPtr section_for(const BarRec& bar);
    void rebuild_tree();
    void fit();

    // ---- data and administration
    void show_tools();
    void show_tool_matching();
    void show_profiles();
    void show_barcode_mapping();
    void assign_dxf();
    void remove_dxf();
    // The CAD editor on the current bar's profile.
    void open_cad();
    void edit_postprocessor();
    void change_admin_password();
    void change_tool_password();
    void show_settings();

    // ---- NC output
    void check_all();
    void generate();
    void open_out();

private:
    MainWindow(tk::Interp& ip, std::unique_ptr<MainPresenter> own, MainPresenter* given, const std::string& path,
               tk::Prompter* prompter);
    friend class CommandHosts;

    CutRec* current_cut();

    // ---- layout (main/body.cpp; the ribbon's in main/frame.cpp)
    void _place_sashes();
    // The room between the sashes that the middle pane's views ask for.
    int _middle_need();
    void _check_layout();
    void _size_editor_panel();
    void _fit_ribbon();
    // Lays the info rows out again for the tree's width.
    void _lay_out_info();
    void _draw_ribbon_outline();
    void _select_quad_tab();
    // Puts the window in the language of the settings: relabels it and fits
    // the ribbon to its new texts.
    void apply_language();

    // ---- the panes of the selection (main/select.cpp)
    void update_views();
    // The scenes of the shown cut, after the presenter previewed it.
    void _show_scenes(CutRec* cut);
    // The views' scenes of the shown cut with these previews.
    void _set_scenes(const std::map<std::uint64_t, WorkPreview>& shown);
    void _set_scenes(CutRec& cut, const std::map<std::uint64_t, WorkPreview>& shown);
    // The selection in the field editor with its extra panel.
    void _show_panel();
    void update_info();
    std::string _edit_info(const PlanItem& rec);
    void _set_warn(const std::vector<WarningItem>& items);
    void _focus_warning(const PlanItem& rec);
    void _refresh_section_popup();
    void _update_status();
    // Compares the section sizes with the bars (300 ms after a job opens).
    void _check_section_sizes();
    void _show_view(const std::string& name);
    void _toggle_paths();
    // The profile section popup, near a screen position when given
    // (main/popup.cpp).
    void _show_section_popup(std::optional<double> x_root = std::nullopt,
                             std::optional<double> y_root = std::nullopt);

    // ==== the field editor's extra panels and the profile library window
    // ==== (main/command_hosts.cpp, main/profiles.cpp)
    // The extra panel for the field editor: the bar's or the work's, or none.
    ExtraFn _extra_for(const PlanItem& rec);
    // The field editor's links to the field changes.
    void _wire_panel(EditPanelApp& app);
    // Opens the profile library window for the section resolver.
    std::optional<ProfileRecord> _open_profiles(const ProfileWindowRequest& req);
    // ==== end of the extra panels and the profile library window

    // ---- administration and dialog commands (main/admin.cpp) -------------
    // The post-processor file the administration works on.
    std::filesystem::path _admin_pp_file() const;
    // The tool database window's question before it stores tools or
    // exports or imports a tool share.
    ToolAuthorization _authorize_tool_change();
    // The tool database window saved the tools.
    void _tools_saved();
    // ---- end of administration and dialog commands ------------------------

    void _build_menu();
    void _build_header();
    void _build_ribbon();
    void _build_body();
    void _build_status();
    void _bind_keys();
    void _make_nc_flow();
    // A Tcl command that runs `fn` for as long as the window object lives.
    std::string _cmd(std::function<void()> fn);
    std::string _cmd_args(std::function<void(const tk::Args&)> fn);

    // The widgets are declared in the order they are built in, and the
    // members below them after them: Tk needs the views gone in the reverse
    // order, with the panes they sit in after them.
    std::string _section_popup;  // window path, empty when none
    std::unique_ptr<JobPlanPanel> plan;  // its rows are kept by plan->plan()
    std::string tree;
    std::unique_ptr<View3DCanvas> view3d;
    std::vector<std::unique_ptr<View3DCanvas>> quad;  // Ön, Üst, Sol, İzometrik
    std::string view_nb;
    std::unique_ptr<EditPanel> edit;
    std::string info, warn;
    std::unique_ptr<tk::Var> status;
    std::string lbl_document, lbl_machine;
    std::unique_ptr<tk::Var> v_paths;
    std::map<std::string, tk::Image> _toolbar_icons;
    std::string _main_pane, _mid_pane;
    std::unique_ptr<ActivityShortcut> _activity_shortcut;
    bool _layout_ready = false;

    tk::Interp& ip_;

    // The command objects and the window as their host (built first: the
    // menus, keys and panes call into them). They call into the window's
    // views and dialogs, so they are the window's; its presenter reaches
    // them only while the window stands (a kept presenter outlives it).
    std::unique_ptr<CommandHosts> _hosts;
    std::unique_ptr<PlanEditCommands> _edits;
    std::unique_ptr<FieldChanges> _fields;
    std::unique_ptr<WorkExtraView> _work_extra_view;  // the work's extra panel under the field editor
    std::unique_ptr<StatusLine> _status_line;          // shows `status` fitted to the window's width

    std::unique_ptr<FacesCanvas> faces;
    std::unique_ptr<SectionCanvas> _section_popup_view;
    std::string _section_popup_label;
    tk::Timer _layout_job;
    // The info rows shown, laid out again whenever the tree's width changes.
    std::vector<InfoRow> _info_shown;
    int _info_width = -1;
    std::unique_ptr<tk::TkScheduler> _timers;  // the presenter's (the CAD editor session's poll)

    tk::Timer _first_layout;
    tk::Timer _ribbon_fit_job;
    tk::Timer _size_check_job;
    std::unique_ptr<tk::Prompter> own_prompter_;
    tk::Prompter* prompter_ = nullptr;
    std::vector<tk::Command> cmds_;
    std::vector<tk::Command> warn_cmds_;
    std::vector<tk::Command> retired_warn_cmds_;
    tk::Timer _editor_size_job;
};

// The class of the program's main window: the main window with the
// program's taskbar and window icon.
class KelvioWindow : public MainWindow {
public:
    explicit KelvioWindow(tk::Interp& ip, const std::string& path = "", tk::Prompter* prompter = nullptr);

private:
    std::vector<tk::Image> icon_images_;
};

}  // namespace kelvio::app
