// The main window's side of the external CAD editor hand-off: the session
// for a profile, the profile list the editor gets, and the callbacks that
// answer its "open" and "export" requests.
#include <system_error>

#include "app/fields/edits.hpp"
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/plan/jobplan_view.hpp"
#include "app/sections/library_window.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/desktop/sektra_bridge.hpp"
#include "kelvio/platform/data_protection.hpp"
#include "kelvio/platform/process.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

namespace {

// A bar of the code only for the section lookup; it belongs to no job.
std::unique_ptr<BarRec> lookup_bar(const std::string& ident) {
    return std::make_unique<BarRec>(std::make_shared<Section>("BAR", ValueMap{{"BIdentno", ident}}));
}

// A new, uniquely named "session-*" folder under `root`.
fs::path new_session_folder(const fs::path& root) {
    fs::create_directories(root);
    for (;;) {
        fs::path p = root / ("session-" + random_hex(8));
        if (fs::create_directory(p)) return p;
    }
}

}  // namespace

CadHandoffPorts MainWindow::_cad_ports() {
    CadHandoffPorts ports;
    ports.profile_items = [this] { return _cad_profile_items(); };
    ports.original = [this](const std::string& ident) { return _cad_original(ident); };
    ports.section = [this](const std::string& ident) { return _cad_section(ident); };
    ports.import = [this](const std::string& ident, const fs::path& source, const ProfileSection& section) {
        return _cad_import(ident, source, section);
    };
    ports.error_box = [this](const std::string& title, const std::string& text) { prompter().error(title, text); };
    ports.after = [this](int ms, std::function<void()> fn) { _cad_poll = ip_.after(ms, std::move(fn), "."); };
    if (presenter_.cad_launch()) ports.launch = presenter_.cad_launch();
    ports.session_folder = [this]() -> std::optional<fs::path> {
        return new_session_folder(presenter_.cad_folder() / "cad-sessions");
    };
    return ports;
}

void MainWindow::open_cad() { open_cad(std::nullopt); }

void MainWindow::open_cad(const std::optional<std::string>& ident) {
    if (presenter_.cad_folder().empty()) presenter_.cad_folder() = platform::user_kelvio_folder();
    if (!presenter_.cad()) presenter_.cad() = std::make_unique<CadHandoff>(_cad_ports());
    std::string code;
    if (ident && !ident->empty()) {
        code = *ident;
    } else {
        if (BarRec* bar = presenter_.current_bar()) code = bar->s("BIdentno");
    }
    presenter_.cad()->open(code);
}

std::vector<CadProfileItem> MainWindow::_cad_profile_items() {
    std::vector<OutsideProfile> outside;
    if (presenter_.nrv() && presenter_.nrv()->ok()) {
        try {
            outside = presenter_.nrv()->profiles();
        } catch (const std::exception&) {
            outside.clear();
        }
    }
    std::vector<const BarRec*> bars;
    for (const auto& b : presenter_.doc().job.bars) bars.push_back(b.get());
    ProfileStore& store = presenter_.profile_store();
    return cad_profile_items(store.load_profiles(), outside, bars, store._load_hidden());
}

std::optional<fs::path> MainWindow::_cad_original(const std::string& ident) {
    if (!presenter_.sections()) return std::nullopt;
    const auto bar = lookup_bar(ident);
    const std::optional<DxfRef> ref = presenter_.sections()->_find_dxf(*bar);
    if (!ref || ref->rotation != 0 || ref->mirror) return std::nullopt;
    return ref->path;
}

std::optional<ProfileSection> MainWindow::_cad_section(const std::string& ident) {
    const auto bar = lookup_bar(ident);
    if (ProfileSectionPtr s = section_for(*bar)) return *s;
    return std::nullopt;
}

std::optional<CadSize> MainWindow::_cad_import(const std::string& ident, const fs::path& source,
                                               const ProfileSection& section) {
    if (presenter_.cad_folder().empty()) presenter_.cad_folder() = platform::user_kelvio_folder();
    Document& doc = presenter_.doc();
    std::vector<const BarRec*> bars;
    for (const auto& b : doc.job.bars) bars.push_back(b.get());
    const CadImportPlan plan_ =
        plan_cad_import(ident, source, section, presenter_.profile_store().find_profile(ident), bars,
                        presenter_.cad_folder());
    presenter_.profile_store().upsert_profile(plan_.profile);
    if (presenter_.sections()) presenter_.sections()->clear_cache();

    for (const BarRec* affected : plan_.bars) {
        for (auto& b : doc.job.bars) {
            if (b.get() != affected) continue;
            doc.set(*b, "BWidth", plan_.width_text);
            doc.set(*b, "BHeight", plan_.height_text);
            for (auto& c : b->cuts) {
                for (auto& w : c->works) fields().auto_z(*w);
            }
        }
    }
    if (plan) plan->refresh_labels();
    update_views();
    select(presenter_.sel());
    _update_status();
    if (presenter_.cad()) presenter_.cad()->update_profiles(_cad_profile_items());
    ip_.call({"event", "generate", ".", "<<ProfileLibraryChanged>>", "-when", "tail"});
    return plan_.size;
}

}  // namespace kelvio::app
