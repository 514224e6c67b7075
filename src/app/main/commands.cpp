// The main window's job check, NC generation and the windows they open, and
// the barcode column map.
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "app/dialogs/dialogs.hpp"
#include "app/dialogs/nc_view.hpp"
#include "app/dialogs/settings_view.hpp"
#include "app/main/main.hpp"
#include "app/main/nc.hpp"
#include "app/main/presenter.hpp"
#include "app/main/status_line.hpp"
#include "app/plan/jobplan_view.hpp"
#include "app/shell/config.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/simulation/simulation_view.hpp"
#include "app/tools/toolcheck_view.hpp"
#include "app/tools/toolmatch_view.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/desktop/warningnav.hpp"

namespace kelvio::app {

// Only fills in the hooks; they run later, when a check or an NC run calls them. The constructor
// calls this before it creates the status variable, so the two status hooks test it each time.
void MainWindow::_make_nc_flow() {
    NcHooks hooks;
    hooks.commit_focus = [this] { commit_focus(); };
    hooks.setup = [this]() -> MachineSetup* { return presenter_.loaded_setup(); };
    hooks.settings = [this] { return presenter_.nc_settings(); };
    hooks.bar_warning_targets = [](BarRec& bar) {
        std::vector<WarningEntry> out;
        for (auto& [text, target] : bar_warning_targets(bar)) out.push_back({text, target});
        return out;
    };
    hooks.set_warn = [this](const std::vector<WarningEntry>& entries) {
        std::vector<WarningItem> items;
        for (const auto& e : entries) items.push_back({e.message, PlanItem(e.target)});
        // The items go to the window first, because the next line moves the same list into the
        // presenter and leaves nothing to show.
        _set_warn(items);
        presenter_.keep_job_warnings(std::move(items));
    };
    hooks.status_text = [this] { return status ? status->get() : std::string(); };
    hooks.set_status = [this](const std::string& text) {
        if (status) status->set(text);
    };
    // The review's rows go on to the simulation that follows it at once
    // (the job is the same: both windows are modal and change nothing).
    auto review = std::make_shared<std::optional<std::vector<OperationReportRow>>>();
    hooks.tool_overview = [this, review](JbxJob& job, MachineSetup& s) {
        // Rows of an earlier run are cleared before the review opens and new ones are kept only
        // when the user goes on, so a cancelled review leaves none behind.
        review->reset();
        std::vector<OperationReportRow> rows;
        const bool go = show_tool_overview(ip_, ".", job, s, &rows);
        if (go) *review = std::move(rows);
        return go;
    };
    hooks.simulation = [this, review](JbxJob& job, MachineSetup& s, const EngineOptions& options) {
        std::optional<std::vector<OperationReportRow>> rows = std::move(*review);
        // Moving from an optional leaves it engaged, so it is reset too. The rows serve one
        // simulation; one that starts without a review before it gets nullopt.
        review->reset();
        return show_simulation(ip_, ".", job, s, [this](BarRec& bar) { return section_for(bar); }, options,
                               std::move(rows));
    };
    hooks.show_result = [this](const Result& res, const std::string& out_dir, const std::string& log) {
        ResultDialog dialog(ip_, ".", res, path_from_utf8(out_dir), log);
        dialog.modal();
    };
    presenter_.make_nc_flow(std::move(hooks));
}

void MainWindow::check_all() { presenter_.check_job(); }
void MainWindow::generate() { presenter_.generate(); }

void MainWindow::show_barcode_mapping() {
    BarcodeMappingDialog dialog(ip_, ".");
    dialog.modal();
}

void MainWindow::show_settings() {
    SettingsDialog dialog(ip_, ".", presenter_.cfg(), prompter());
    // An empty answer leaves the configuration as it is.
    std::optional<json::Json> answer = dialog.modal();
    if (answer) presenter_.take_settings(std::move(*answer));
}

// The language is set before the refresh, since the refresh works from it. The ribbon and the
// status line are refitted last, as both depend on the widths of the new texts.
void MainWindow::apply_language() {
    i18n::set_language(cfg_text(presenter_.cfg(), "language", "Türkçe"));
    i18n::refresh(ip_, ".");
    // The new texts have their sizes once Tk has laid them out.
    ip_.call({"update", "idletasks"});
    _fit_ribbon();
    if (_status_line) _status_line->refit();
}

void MainWindow::show_tool_matching() {
    // A value still being typed has to reach the document before the tools are matched against it.
    commit_focus();
    MachineSetup* setup = presenter_.setup_for("Takım uyumu", "Önce makine ve takım veritabanını yükleyin.");
    if (setup == nullptr) return;
    if (show_tool_match(ip_, ".", presenter_.doc(), *setup)) {
        // The selection is applied again after the rebuild, so that the window shows the matched
        // job and not what it held before.
        if (plan) plan->rebuild_tree(presenter_.sel());
        select(presenter_.sel());
        _update_status();
    }
}

void MainWindow::open_out() {
    const std::string out = cfg_text(presenter_.cfg(), "out");
    const std::filesystem::path folder = path_from_utf8(out);
    // With an error code a folder that cannot be created raises no exception, and the path is
    // still handed to open_folder.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    open_folder(folder);
}

}  // namespace kelvio::app
