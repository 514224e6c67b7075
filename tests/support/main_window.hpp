#pragma once
// The main window as its GUI suites drive it: a scratch folder and settings
// file per test, and a driver that reaches the window's state through its
// presenter and its widgets through Tk, as an operator finds them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/fields/edits.hpp"
#include "app/fields/forms_view.hpp"
#include "app/main/layout.hpp"
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/plan/edit.hpp"
#include "app/plan/jobplan_view.hpp"
#include "app/shell/config.hpp"
#include "app/views/view3d_view.hpp"
#include "support/gui.hpp"
#include "tk/fakes.hpp"

namespace kelvio::testing {

// Each test gets its own folder with the window's settings file in it; the
// settings file name is put back and the folder removed afterwards.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A parameterised test's names hold '/': one folder, not a path.
        std::string name = std::string(info->test_suite_name()) + "-" + std::to_string(::getpid()) + "-" + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir = std::filesystem::temp_directory_path() / ("kelvio-" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        saved = app::CFG_FILE;
        app::CFG_FILE = dir / "settings.json";
    }
    void TearDown() override {
        app::CFG_FILE = saved;
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir, saved;
    tk::FakePrompter prompter;
};

// The main window over a presenter the driver keeps. The state is the
// presenter's; the widgets are looked up by the paths the window gives
// them, each in one place here. The window's own commands that the
// presenter does not offer are called from here only, one function each.
class MainWindowDriver {
public:
    // Reads the settings (as the program does: before the window is built)
    // and opens `path` when it is a job file; `prompter` answers the dialogs.
    // The profile library is in `profile_home` (empty: the user's home folder).
    MainWindowDriver(tk::Interp& ip, const std::string& path, tk::Prompter& prompter,
                     const std::filesystem::path& profile_home = {})
        : ip_(ip), presenter_(std::make_unique<app::MainPresenter>(profile_home)),
          window_(std::make_unique<app::MainWindow>(ip, *presenter_, path, &prompter)) {}
    ~MainWindowDriver() { window_.reset(); }
    MainWindowDriver(const MainWindowDriver&) = delete;
    MainWindowDriver& operator=(const MainWindowDriver&) = delete;

    tk::Interp& interp() { return ip_; }

    // ---- the state, the presenter's
    app::MainPresenter& presenter() { return *presenter_; }
    Document& doc() { return presenter_->doc(); }
    const app::PlanItem& sel() { return presenter_->sel(); }
    const json::Json& cfg() { return presenter_->cfg(); }
    // The loaded machine, or null while none is loaded.
    MachineSetup* setup() { return presenter_->loaded_setup(); }
    // The cut the views show, while it is in the job.
    CutRec* shown_cut() { return presenter_->cut(); }

    // ---- the widgets, where the window puts them
    static std::string main_pane() { return ".body"; }
    static std::string mid_pane() { return ".body.mid"; }
    static std::string view_tabs() { return ".body.mid.nb"; }
    static std::string info() { return ".body.right.info"; }
    static std::string warnings() { return ".body.right.warn"; }
    static std::string document_label() { return ".hdr.doc"; }
    static std::string machine_label() { return ".hdr.machine"; }
    static std::string status_bar() { return ".status"; }
    static std::string section_popup() { return ".secpop"; }
    // The plan's tree: the one tree view in the plan panel on the left.
    std::string tree() {
        if (tree_.empty()) tree_ = first_of_class(ip_.split_list(ip_.call({main_pane(), "panes"})).at(0), "Treeview");
        return tree_;
    }
    std::string text_of(const std::string& label) { return ip_.call({label, "cget", "-text"}); }
    // What the status bar says.
    std::string status() { return ip_.call({"set", ip_.call({status_bar(), "cget", "-textvariable"})}); }
    // The view menu's switch "Takım yolunu göster".
    bool paths_shown() {
        return ip_.call({"set", ip_.call({".mb.view", "entrycget", "9", "-variable"})}) == "1";
    }
    // The Tk class and place of a widget: the first under `root` (itself
    // included) of that class, "" when none.
    std::string first_of_class(const std::string& root, const std::string& cls) {
        if (ip_.call({"winfo", "class", root}) == cls) return root;
        for (const auto& c : ip_.split_list(ip_.call({"winfo", "children", root})))
            if (std::string found = first_of_class(c, cls); !found.empty()) return found;
        return {};
    }

    // ---- the first layout, as the operator sees it: the window mapped and
    // ---- the body's sashes where the window's sash rule puts them for its
    // ---- width and for what the views ask
    bool laid_out() {
        if (ip_.call({"winfo", "ismapped", main_pane()}) != "1") return false;
        const int width = num({"winfo", "width", main_pane()});
        const int a = num({main_pane(), "sashpos", "0"});
        const int b = num({main_pane(), "sashpos", "1"});
        const int sash = std::clamp(b - a - num({"winfo", "width", mid_pane()}), 0, 20);
        const auto want = app::sash_positions(width, num({"winfo", "reqwidth", view_tabs()}) + sash);
        return want && a == want->first && b == want->second;
    }
    // Runs events until the first layout is there (at most `ms` ms), then
    // every pending one.
    bool wait_laid_out(int ms = 10000) {
        const bool done = pump_until(ip_, [&] { return laid_out(); }, ms);
        ip_.call({"update"});
        return done;
    }

    // ---- the window's menu entries, as the operator picks them
    void invoke(const std::string& menu, int entry) { ip_.call({menu, "invoke", std::to_string(entry)}); }
    void show_tools() { invoke(".mb.data", 0); }
    void show_tool_matching() { invoke(".mb.data", 1); }
    void show_profiles() { invoke(".mb.data", 2); }
    void assign_dxf() { invoke(".mb.data", 4); }
    void open_cad() { invoke(".mb.data", 5); }
    void edit_postprocessor() { invoke(".mb.data", 6); }
    void change_admin_password() { invoke(".mb.data", 7); }
    void change_tool_password() { invoke(".mb.data", 8); }
    void check_all() { invoke(".mb.run", 0); }
    void generate() { invoke(".mb.run", 1); }
    void open_dialog() { invoke(".mb.file", 1); }
    void close() { invoke(".mb.file", 5); }
    void toggle_paths() { invoke(".mb.view", 9); }

    // ---- the presenter's commands of the window as a whole
    // Selects `item` as a click on its tree row does: the panes follow.
    void select(const app::PlanItem& item) { presenter_->choose(item); }
    // The plan shows the job anew (after the test changed it).
    void rebuild_tree() { presenter_->job_changed(); }
    void load_machine() { presenter_->load_machine(); }
    void open_file(const std::string& path) { presenter_->open_file(path); }
    bool save() { return presenter_->save(); }
    bool save_as() { return presenter_->save_as(); }

    // ---- the presenter's commands after a test changed the job past the
    // ---- window's commands
    void update_views() { presenter_->cut_changed(); }
    void apply_language() { presenter_->language_changed(); }
    void update_status() { presenter_->status_changed(); }
    void show_section_popup(std::optional<double> x = std::nullopt, std::optional<double> y = std::nullopt) {
        presenter_->show_section(x, y);
    }
    // ---- administration, the presenter's
    std::filesystem::path admin_pp_file() { return presenter_->admin_pp_file(); }
    app::ToolAuthorization authorize_tool_change() { return presenter_->authorize_tool_change(); }
    void tools_saved() { presenter_->tools_saved(); }

    // ---- the command objects, the presenter's while the window stands
    app::PlanEditCommands& edits() { return presenter_->edits(); }
    app::FieldChanges& fields() { return presenter_->fields(); }

    // ---- what the views show, which Tk does not tell
    const app::View3D& view3d() { return window_->view_3d(); }
    static std::string view3d_path() { return view_tabs() + ".v3.view"; }
    // The four small views: Ön, Üst, Sol, İzometrik.
    const app::View3D& quad(std::size_t i) { return *quads().at(i); }
    std::size_t quad_count() { return quads().size(); }
    std::vector<const app::View3D*> quads() { return window_->quad_views(); }
    const app::EditPanel& editor() { return window_->field_editor(); }
    const app::JobPlanPanel& plan() { return *window_->plan_panel(); }
    // The 3D view's button "Sığdır" and the plan's "Genişlet", pressed.
    void fit_view() { ip_.call({view_tabs() + ".v3.bar.fit", "invoke"}); }
    void expand_plan() { ip_.call({plan().path() + ".nav.expand", "invoke"}); }

    // The window's end (the presenter stays).
    void destroy() { window_.reset(); }

private:
    int num(std::vector<std::string> words) { return tk::to_int(ip_.call(std::move(words))); }

    tk::Interp& ip_;
    std::unique_ptr<app::MainPresenter> presenter_;
    std::unique_ptr<app::MainWindow> window_;
    std::string tree_;
};

}  // namespace kelvio::testing
