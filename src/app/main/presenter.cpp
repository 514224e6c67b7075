// The main window's presenter: construction, the shown cut, the job file
// commands, the machine and the settings.
#include "app/main/presenter.hpp"

#include <ctime>
#include <stdexcept>
#include <system_error>
#include <nlohmann/json.hpp>

#include "app/fields/edits.hpp"
#include "app/main/machine_load.hpp"
#include "app/shell/config.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/platform/data_protection.hpp"

namespace fs = std::filesystem;

namespace kelvio::app {

MainPresenter::MainPresenter(const std::filesystem::path& profile_home)
    : cfg_(std::make_unique<json::Json>(load_cfg())),
      doc_(Document::new_()),
      profile_store_(ProfileStore::in_home(profile_home.empty() ? platform::home_folder() : profile_home)) {}

MainPresenter::~MainPresenter() = default;

CutRec* MainPresenter::cut() {
    if (cut_id_ == 0) return nullptr;
    // The views, the panes and the commands ask for the shown cut many times
    // between two changes of the job: it is usually where it was last found.
    const auto& bars = doc_.job.bars;
    if (cut_bar_at_ < bars.size()) {
        const auto& cuts = bars[cut_bar_at_]->cuts;
        if (cut_at_ < cuts.size() && cuts[cut_at_]->id() == cut_id_) return cuts[cut_at_].get();
    }
    // Moved, gone or asked for the first time: cuts are only under bars.
    for (std::size_t b = 0; b < bars.size(); ++b) {
        const auto& cuts = bars[b]->cuts;
        for (std::size_t c = 0; c < cuts.size(); ++c) {
            if (cuts[c]->id() != cut_id_) continue;
            cut_bar_at_ = b;
            cut_at_ = c;
            return cuts[c].get();
        }
    }
    return nullptr;
}

void MainPresenter::replace_document(Document doc) {
    doc_ = std::move(doc);
    cut_id_ = 0;
    job_warnings_.clear();
}

// ---------------------------------------------------------------- the job file commands

namespace {

const std::vector<tk::FileType> JBX_TYPES{{"JBX iş dosyası", {"*.jbx"}}};

bool is_file(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_regular_file(path_from_utf8(p), ec);
}

std::string now_hms() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
    return buf;
}

}  // namespace

void MainPresenter::attach(const MainPorts& ports) {
    sink_ = ports.sink;
    prompter_ = ports.prompter;
    edits_ = ports.edits;
    fields_ = ports.fields;
    if (ports.scheduler != nullptr) cad_poll_.emplace(*ports.scheduler);
    make_sections();
}

void MainPresenter::detach() {
    // The hand-off's worker ends while the window it reports to still stands.
    cad_.reset();
    cad_poll_.reset();
    // The parts that report to the window go with it; a presenter the caller
    // keeps outlives the window.
    nc_.reset();
    sections_.reset();
    sink_ = nullptr;
    prompter_ = nullptr;
    edits_ = nullptr;
    fields_ = nullptr;
}

// The commands work on the window's views and dialogs, so they live in the
// window; a presenter the caller keeps may outlive it, and then has none.
PlanEditCommands& MainPresenter::edits() {
    if (edits_ == nullptr) throw std::logic_error("the plan's edit commands went with their window");
    return *edits_;
}

FieldChanges& MainPresenter::fields() {
    if (fields_ == nullptr) throw std::logic_error("the field changes went with their window");
    return *fields_;
}

void MainPresenter::make_sections() {
    SectionInputs inputs;
    inputs.dxf_dir = [this] { return cfg_text(*cfg_, "dxf_dir"); };
    inputs.outside = [this]() -> SalvernaData* { return nrv_ ? &*nrv_ : nullptr; };
    inputs.machine_ident = [this] { return setup_ ? setup_->machine.ident() : std::string(); };
    use_store(inputs, profile_store_);
    SectionHooks hooks;
    hooks.current_bar = [this] { return current_bar(); };
    hooks.dxf_surface = [this](WorkRec& work) { return fields_->dxf_surface(work); };
    hooks.auto_z = [this](WorkRec& work, bool force) { fields_->auto_z(work, force); };
    hooks.refresh_tree_labels = [this] { sink_->refresh_labels(); };
    hooks.update_views = [this] { sink_->update_views(); };
    hooks.fit_3d = [this] { sink_->fit_views(); };
    hooks.refresh_status = [this] { sink_->update_status(); };
    hooks.reselect = [this] { sink_->select(sel_); };
    hooks.open_profiles = [this](const ProfileWindowRequest& req) { return sink_->open_profiles(req); };
    hooks.profiles_changed = [this] { cad_profiles_changed(); };
    sections_ = std::make_unique<SectionResolver>(doc_, *prompter_, std::move(inputs), std::move(hooks));
}

bool MainPresenter::confirm_discard() {
    // A value still being typed is the job's too: it goes in first, as its
    // Return would put it, so that the question below knows of it.
    sink_->commit_focus();
    if (!doc_.dirty) return true;
    const auto answer = prompter_->ask_yes_no_cancel("Kaydedilmemiş değişiklik", "Değişiklikler kaydedilsin mi?");
    if (!answer) return false;
    return *answer ? save() : true;
}

void MainPresenter::open_first(const std::string& path) {
    if (is_file(path)) {
        open_file(path);
    } else if (const std::string last = cfg_text(*cfg_, "last"); is_file(last)) {
        open_file(last);
    } else {
        sink_->rebuild_tree();
        sink_->select(doc_.job.job.get());
        sink_->update_status();
    }
}

void MainPresenter::new_file() {
    if (!confirm_discard()) return;
    replace_document(Document::new_());
    sink_->rebuild_tree();
    sink_->select(doc_.job.job.get());
    // selecting the job record keeps the pane's lines, which were the old job's
    sink_->clear_warnings();
}

void MainPresenter::open_dialog() {
    if (!confirm_discard()) return;
    auto types = JBX_TYPES;
    types.push_back({"Tümü", {"*.*"}});
    const auto chosen = prompter_->open_file("Aç", types);
    if (chosen) open_file(utf8_of(*chosen));
}

void MainPresenter::open_file(const std::string& path) {
    std::optional<Document> opened;
    try {
        opened.emplace(Document::open(path));
    } catch (const std::exception& e) {
        prompter_->error("Açılamadı", marked_message(e));
        return;
    }
    // The job replaces the open one only once it is shown whole: a failure on
    // the way (at start-up too) leaves the previous document with its tree and
    // selection, and the setting `last` is written only for a job that opened,
    // so that no job can keep the window from starting again.
    Document previous = std::move(doc_);
    const PlanItem previous_sel = sel_;
    doc_ = std::move(*opened);
    job_warnings_.clear();  // the previous job's; the check below makes the new one's
    try {
        sink_->rebuild_tree();
        Record* first = doc_.job.job.get();
        for (const auto& bar : doc_.job.bars) {
            if (!bar->cuts.empty()) {
                first = bar->cuts.front().get();
                break;
            }
        }
        sink_->select(first);
        sink_->check_job();
    } catch (const std::exception& e) {
        doc_ = std::move(previous);
        sink_->rebuild_tree();
        sink_->select(previous_sel ? previous_sel : PlanItem(doc_.job.job.get()));
        sink_->check_job();
        prompter_->error("Açılamadı", marked_message(e));
        return;
    }
    set_setting(*cfg_, "last", path);
    save_cfg(*cfg_);
    sink_->job_opened();
}

bool MainPresenter::write_job(const std::string& title, const std::string& path) {
    std::string replaced;
    // A file that cannot be written is told and leaves the job unsaved; any
    // other failure is not the file's and goes on.
    auto refused = [&](const Error& e) {
        prompter_->error(title, std::string("Dosya kaydedilemedi:\n") + marked_message(e));
        return false;
    };
    try {
        doc_.save(path, &replaced);
    } catch (const IoError& e) {
        return refused(e);
    } catch (const PermissionDenied& e) {
        return refused(e);
    } catch (const NotFound& e) {
        return refused(e);
    }
    if (!path.empty()) {
        set_setting(*cfg_, "last", path);
        save_cfg(*cfg_);
    }
    last_save_message_ = "Kaydedildi: " + now_hms();
    sink_->update_status();
    // The file holds "?" where the job holds these characters: the user hears
    // of it once per save, after the file is written.
    if (!replaced.empty()) prompter_->warning(title, text::replaced_note(replaced, text::Encoding::Cp1254));
    return true;
}

bool MainPresenter::save() {
    if (doc_.path.empty()) return save_as();
    sink_->commit_focus();
    return write_job("Kaydet", {});
}

bool MainPresenter::save_as() {
    sink_->commit_focus();
    std::string name = doc_.job.job ? doc_.job.job->s("JIdentNo") : std::string();
    if (name.empty()) name = "is";
    std::string ext = doc_.path.empty() ? std::string() : utf8_of(path_from_utf8(doc_.path).extension());
    if (ext.empty()) ext = ".jbx";
    const auto chosen = prompter_->save_file("Farklı kaydet", JBX_TYPES, {}, name + ext, ext);
    if (!chosen) return false;
    fs::path target = *chosen;
    if (target.extension().empty()) target += path_from_utf8(ext);
    return write_job("Farklı kaydet", utf8_of(target));
}

void MainPresenter::close() {
    if (!confirm_discard()) return;
    save_cfg(*cfg_);
    sink_->close();
}

// ---------------------------------------------------------------- machine and settings

// A setting changed from the window is written at once, as the settings
// window's are.
void MainPresenter::store_setting(std::string_view key, std::string_view value) {
    set_setting(*cfg_, key, value);
    save_cfg(*cfg_);
}

void MainPresenter::store_setting(std::string_view key, const char* value) {
    store_setting(key, std::string_view(value));
}

void MainPresenter::store_setting(std::string_view key, double value) {
    set_setting(*cfg_, key, value);
    save_cfg(*cfg_);
}

void MainPresenter::store_setting(std::string_view key, bool value) {
    set_setting(*cfg_, key, value);
    save_cfg(*cfg_);
}

// ---------------------------------------------------------------- administration

fs::path MainPresenter::admin_pp_file() const {
    const bool active = machine_store::enabled();
    return app::admin_pp_file(active, active ? machine_store::admin_path() : fs::path(), app_root());
}

void MainPresenter::post_saved(const fs::path& saved) {
    if (!machine_store::enabled()) set_setting(*cfg_, "pp_override", utf8_of(saved));
    save_cfg(*cfg_);
    load_machine();
}

void MainPresenter::change_admin_password() {
    run_admin_password_change(*prompter_, admin_pp_file(), cfg_text(*cfg_, "pp_override"));
}

void MainPresenter::change_tool_password() { run_tool_password_change(*prompter_, process_tool_access()); }

ToolAuthorization MainPresenter::authorize_tool_change() {
    return app::authorize_tool_change(*prompter_, process_tool_access());
}

void MainPresenter::tools_saved() {
    if (setup_) {
        try {
            setup_->reload_tools();
        } catch (const std::exception& e) {
            prompter_->error("Takımlar", marked_message(e));
        }
    }
    sink_->select(sel_);
}

MachineSetup* MainPresenter::setup_for(const std::string& title, const std::string& missing) {
    if (!setup_) prompter_->error(title, missing);
    return loaded_setup();
}

NcSettings MainPresenter::nc_settings() const {
    NcSettings s;
    s.out = cfg_text(*cfg_, "out");
    s.direction = cfg_text(*cfg_, "direction", s.direction);
    s.order = cfg_text(*cfg_, "order", s.order);
    s.post = cfg_text(*cfg_, "machine_post", s.post);
    return s;
}

void MainPresenter::make_nc_flow(NcHooks hooks) {
    nc_ = std::make_unique<NcFlow>(doc_, *prompter_, std::move(hooks));
}

void MainPresenter::check_job() {
    if (nc_) nc_->check_all();
}

void MainPresenter::generate() {
    if (nc_) nc_->generate();
}

void MainPresenter::load_machine() {
    *cfg_ = machine_store::fixed_config(*cfg_);
    nrv_.emplace(path_from_utf8(find_data_dir(cfg_text(*cfg_, "salverna_dir"))));
    // Sections read for the previous machine's profile folders are read anew.
    if (sections_) sections_->clear_cache();
    MachineLoad load = load_machine_for(*cfg_);
    setup_ = std::move(load.setup);
    sink_->show_machine(load.label);
    if (!load.error.empty()) prompter_->warning("Makine", machine_failure_text(load.error));
}

void MainPresenter::take_settings(json::Json settings) {
    *cfg_ = std::move(settings);
    save_cfg(*cfg_);
    sink_->apply_language();
    load_machine();
    sink_->select(sel_);
    // The status line names the output folder, which the settings may have changed.
    sink_->update_status();
}

}  // namespace kelvio::app
