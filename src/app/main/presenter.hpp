#pragma once
// The main window's presenter: the state behind the window, free of Tk.
//
// It holds what the window shows and edits (the settings, the machine set-up,
// the document, the selection and the cut the views show, the previews, the
// section resolver and the job check) and the state of the command groups
// that work on them (clipboard, automatic Z, the free-angle preview, the CAD
// hand-off). The window (main/main.hpp) builds the widgets over it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/fields/change_rules.hpp"
#include "app/main/admin_rules.hpp"
#include "app/main/main_ports.hpp"
#include "app/main/nc.hpp"
#include "app/main/panes.hpp"
#include "app/main/preview_memo.hpp"
#include "app/plan/jobplan.hpp"
#include "app/sections/profile_library.hpp"
#include "app/sections/resolution.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/desktop/sektra_bridge.hpp"
#include "kelvio/engine/preview.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/sections/nortv.hpp"
#include "tk/prompter.hpp"
#include "tk/scheduler.hpp"

namespace kelvio::app {

class FieldChanges;
class PlanEditCommands;

// What the window gives its presenter: itself as the sink, the boxes it asks
// with, its timers, and the command objects it made over itself. Each
// outlives the presenter's use of it; the window takes them back when it goes.
struct MainPorts {
    MainSink* sink = nullptr;
    tk::Prompter* prompter = nullptr;
    tk::Scheduler* scheduler = nullptr;
    PlanEditCommands* edits = nullptr;
    FieldChanges* fields = nullptr;
};

// The panel under the field editor: a bar's (its section and commands), a
// work's (its Z), or none.
enum class ExtraPanel { None, Bar, Work };

// What the info and warnings panes show for the selection.
struct SelectionPanes {
    std::vector<InfoRow> info;
    // None: the pane keeps the lines it shows (the job record, nothing, or a
    // work not previewed).
    std::optional<std::vector<WarningItem>> warnings;
};

class MainPresenter {
    // The window shows and edits values: a maths failure in one of them is an
    // expression failure (the default, and a warning naming the key), for as
    // long as the presenter lives, from its first number on. First member:
    // it is in force before the settings or the document are read.
    MathFailureScope math_failures_{MathFailures::AsExpressionError};

public:
    // Reads the settings file, starts an empty document and finds the
    // profile library in `profile_home` (empty: the user's home folder).
    explicit MainPresenter(const std::filesystem::path& profile_home = {});
    ~MainPresenter();
    MainPresenter(const MainPresenter&) = delete;
    MainPresenter& operator=(const MainPresenter&) = delete;

    // ---- the window's state
    // The settings as the window holds them; they change through the
    // commands below, each of which writes the settings file.
    const json::Json& cfg() const { return *cfg_; }
    // Sets one setting and writes the settings file (a file that cannot be
    // written leaves the setting in memory only).
    void store_setting(std::string_view key, std::string_view value);
    void store_setting(std::string_view key, const char* value);
    void store_setting(std::string_view key, double value);
    void store_setting(std::string_view key, bool value);
    // The loaded machine's set-up, or null while none is loaded.
    MachineSetup* loaded_setup() { return setup_ ? &*setup_ : nullptr; }
    const MachineSetup* loaded_setup() const { return setup_ ? &*setup_ : nullptr; }
    // The same for a command that needs a machine: without one the user is
    // told why under the command's title.
    MachineSetup* setup_for(const std::string& title, const std::string& missing);
    // Takes `setup` as the machine in place of the one the settings name (a
    // machine built elsewhere); none leaves the window without a machine.
    void use_machine(std::optional<MachineSetup> setup) { setup_ = std::move(setup); }
    // The outside product data (read with the machine), or null before it.
    SalvernaData* outside_data() { return nrv_ ? &*nrv_ : nullptr; }
    const SalvernaData* outside_data() const { return nrv_ ? &*nrv_ : nullptr; }
    // The job. Its records change through its own operations, by the panes
    // and commands it is lent to; the job as a whole is replaced only here,
    // so that nothing of the previous one stays behind.
    Document& doc() { return doc_; }
    const Document& doc() const { return doc_; }
    // Takes `doc` as the job without a question or a save: the views show
    // no cut of the previous job and its check's warnings go. The window
    // shows it once told (job_changed, choose).
    void replace_document(Document doc);
    // The job record, a bar, cut, work or macro group, or nothing.
    const PlanItem& sel() const { return sel_; }
    // That cut while it is in the job, else nullptr.
    CutRec* cut();
    // The previews of the works of the shown cut, by work id.
    const std::map<std::uint64_t, WorkPreview>& previews() const { return previews_; }
    // "Kaydedildi: " and the time of the last save; empty before one.
    const std::string& last_save_message() const { return last_save_message_; }
    const ProfileStore& profile_store() const { return profile_store_; }
    // The section cache and messages (made when the window is attached), and
    // the job check with NC generation (made over the window's hooks); both
    // report to the window and go with it.
    SectionResolver* sections() { return sections_.get(); }
    const NcFlow* nc() const { return nc_.get(); }
    // The job check and NC generation over the window's hooks, on the job and
    // the boxes of the attached window.
    void make_nc_flow(NcHooks hooks);
    // "cut", "profile" or "full" of the last selection.
    const std::string& layout_mode() const { return layout_mode_; }

    // ---- the selection and what the panes show of it (main/panes.cpp)
    // Takes `target` as the selection; the views show its cut (shown_cut).
    // True when the panes' layout changes with it: "cut" for a cut,
    // "profile" for a bar, "full" for anything else.
    bool select(PlanItem target);
    // Previews `cut`, the shown cut, and keeps their warnings for its bar;
    // without a cut there are none.
    void update_previews(CutRec* cut);
    // The preview of a work of the shown cut, or null.
    const WorkPreview* preview_of(const WorkRec& work) const;
    // The bar the section commands, the section popup and the CAD editor work on.
    BarRec* current_bar();
    // A bar's profile section through the section resolver, or null.
    ProfileSectionPtr section_for(const BarRec& bar);
    // The field editor's position line for a record (a work's only).
    std::string edit_info(const PlanItem& rec) const;
    // The panel under the field editor for a record: a bar's while the
    // section resolver is there, a single work's, else none.
    ExtraPanel extra_panel(const PlanItem& rec) const;
    SelectionPanes panes();
    // The job check's warnings: kept until the next check or another job,
    // and shown beside the selection's for as long as their cause is there.
    void keep_job_warnings(std::vector<WarningItem> items);
    // Those of the kept warnings whose cause is still in the job: a line
    // without a target (the file's reading), a bar's length warning its bar
    // still gives, a work's warning its preview still gives while the NC
    // reaches the work, any other line while its record is there.
    std::vector<WarningItem> job_warnings();
    // The status line.
    std::string status() const;

    // ---- the window (main/presenter.cpp)
    // The window the commands show their results in, with its ports. The
    // section resolver is made over them; a running CAD editor hand-off,
    // the resolver and the job check go when the window is detached.
    void attach(const MainPorts& ports);
    void detach();

    // ---- the command objects (plan/edit.hpp, fields/edits.hpp): the window
    // ---- makes them over itself and lends them while it is attached
    PlanEditCommands& edits();
    FieldChanges& fields();

    // ---- the job file commands (main/presenter.cpp)
    // Takes the value being typed into the job, then, with unsaved changes,
    // asks whether to save them first. False when the user cancels or the
    // save fails; the job then stays as it is. Every command that lets the
    // job go asks here.
    bool confirm_discard();
    // The job the window starts with: `path` when it is a job file, else the
    // job opened last while it is still there, else a new job.
    void open_first(const std::string& path);
    void new_file();
    // Asks for a job file and opens it.
    void open_dialog();
    // The job of `path` replaces the open one once the window shows it; a
    // file that cannot be read or shown leaves the open job as it was.
    void open_file(const std::string& path);
    // False when the job stays unsaved (no path chosen, or the file cannot
    // be written).
    bool save();
    bool save_as();
    // Saves the settings and lets the window go, unless the user keeps the job.
    void close();

    // ---- commands of the window as a whole, for the command objects, the
    // ---- self-test and tests (the window must be attached)
    // Selects `item` as a click on its tree row does: the panes follow.
    void choose(const PlanItem& item) { sink_->select(item); }
    // The job was changed past the window's commands: the tree is built anew.
    void job_changed() { sink_->rebuild_tree(); }
    // The shown cut was changed past the window's commands: the views show it anew.
    void cut_changed() { sink_->update_views(); }
    // The job's name or state was changed past the window's commands: the
    // title, the header and the status line say it anew.
    void status_changed() { sink_->update_status(); }
    // The settings' language was changed past the settings window: the
    // window takes it.
    void language_changed() { sink_->apply_language(); }
    // The profile section popup of the current bar, as the views' menu opens
    // it, near a screen position when given.
    void show_section(std::optional<double> x_root = std::nullopt, std::optional<double> y_root = std::nullopt) {
        sink_->show_section_popup(x_root, y_root);
    }
    // The settings the job check and NC generation read, with their defaults.
    NcSettings nc_settings() const;
    // The job check and NC generation (none before the window made them).
    void check_job();
    void generate();

    // ---- the machine and the settings (main/presenter.cpp)
    // Loads the machine of the settings with its run-time parameters, and
    // the outside product data; a machine that fails to load is told and
    // leaves none.
    void load_machine();
    // The settings the settings window gave: stored, then the window takes
    // their language, the machine is loaded again and the panes show the
    // selection anew.
    void take_settings(json::Json settings);

    // ---- administration (main/presenter.cpp; the prompts are in admin_rules)
    // The post-processor file the administration works on.
    std::filesystem::path admin_pp_file() const;
    // The post editor saved `saved`: it becomes the machine's post (outside
    // the built-in package) and the machine is loaded again.
    void post_saved(const std::filesystem::path& saved);
    void change_admin_password();
    void change_tool_password();
    // The tool database window's question before it stores tools or exports
    // or imports a tool share.
    ToolAuthorization authorize_tool_change();
    // The tool database window saved the tools: the machine reads them again.
    void tools_saved();

    // ---- the CAD editor hand-off (main/cad.cpp)
    // Brings the editor up on a profile code; without one, on the current
    // bar's code.
    void open_cad(const std::optional<std::string>& ident = std::nullopt);
    // The profile library changed: a running editor gets the new list.
    void cad_profiles_changed();
    CadHandoff* cad() { return cad_.get(); }  // made on the first open_cad
    // Starts the editor for a session.
    using CadLaunch = std::function<std::shared_ptr<platform::ChildProcess>(CadSession&)>;
    // The hand-off keeps its files in `folder` and starts the editor with
    // `launch`, in place of the user's Kelvio folder and the private copy of
    // Sektra (tests: a scratch folder and a stand-in editor). Before the
    // first open_cad, which takes them.
    void use_cad_editor(std::filesystem::path folder, CadLaunch launch);

private:
    std::unique_ptr<json::Json> cfg_;
    std::optional<MachineSetup> setup_;
    Document doc_;
    PlanItem sel_;
    // Serial id of the cut the views show (the selection's); 0 for none.
    std::uint64_t cut_id_ = 0;
    // Where the shown cut was found last (bar, cut): positions, not a
    // pointer, so a record that goes can leave nothing behind to reach.
    std::size_t cut_bar_at_ = 0, cut_at_ = 0;
    std::map<std::uint64_t, WorkPreview> previews_;
    PreviewWarningMemo preview_warnings_;
    // The job check's lines, each with whether its bar's length check gave it.
    struct KeptWarning {
        WarningItem item;
        bool bar_length = false;
    };
    std::vector<KeptWarning> job_warnings_;
    std::string last_save_message_;
    ProfileStore profile_store_;
    std::unique_ptr<SectionResolver> sections_;
    std::unique_ptr<NcFlow> nc_;
    std::string layout_mode_;
    std::optional<SalvernaData> nrv_;
    // The hand-off's folder and launch (empty: the user's Kelvio folder, taken
    // on the first open_cad, and the private copy of Sektra).
    std::filesystem::path cad_folder_;
    CadLaunch cad_launch_;
    MainSink* sink_ = nullptr;
    tk::Prompter* prompter_ = nullptr;
    PlanEditCommands* edits_ = nullptr;
    FieldChanges* fields_ = nullptr;
    // The editor's poll, on the window's timers while it is attached; the
    // hand-off goes before it.
    std::optional<tk::Pending> cad_poll_;
    std::unique_ptr<CadHandoff> cad_;

    // Writes the job to `path` (empty: its own file); a file that cannot be
    // written is told under `title`.
    bool write_job(const std::string& title, const std::string& path);

    // The section resolver over the window's ports.
    void make_sections();
    // The hand-off's questions to the window's side (main/cad.cpp).
    // The profiles the editor offers: the library's, the outside data's and
    // the job's bars'.
    std::vector<CadProfileItem> cad_profile_items();
    CadHandoffPorts cad_ports();
    std::optional<std::filesystem::path> cad_original(const std::string& ident);
    std::optional<ProfileSection> cad_section(const std::string& ident);
    // Stores the editor's export of `ident` in the profile library; the
    // job's bars of that profile take its size and their works their Z.
    std::optional<CadSize> cad_import(const std::string& ident, const std::filesystem::path& source,
                                      const ProfileSection& section);
};

}  // namespace kelvio::app
