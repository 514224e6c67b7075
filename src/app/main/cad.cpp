// The main window's side of the external CAD editor hand-off, in its
// presenter: the session for a profile, the profile list the editor gets, and
// the answers to its "open" and "export" requests. The window gives the boxes
// and the timers; nothing here needs Tk.
#include <system_error>

#include "app/fields/edits.hpp"
#include "app/main/presenter.hpp"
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

CadHandoffPorts MainPresenter::cad_ports() {
    CadHandoffPorts ports;
    ports.profile_items = [this] { return cad_profile_items(); };
    ports.original = [this](const std::string& ident) { return cad_original(ident); };
    ports.section = [this](const std::string& ident) { return cad_section(ident); };
    ports.import = [this](const std::string& ident, const fs::path& source, const ProfileSection& section) {
        return cad_import(ident, source, section);
    };
    ports.error_box = [this](const std::string& title, const std::string& text) { prompter_->error(title, text); };
    ports.after = [this](int ms, std::function<void()> fn) {
        if (cad_poll_) cad_poll_->after(ms, std::move(fn));
    };
    if (cad_launch_) ports.launch = cad_launch_;
    ports.session_folder = [this]() -> std::optional<fs::path> {
        return new_session_folder(cad_folder_ / "cad-sessions");
    };
    return ports;
}

void MainPresenter::use_cad_editor(fs::path folder, CadLaunch launch) {
    cad_folder_ = std::move(folder);
    cad_launch_ = std::move(launch);
}

void MainPresenter::open_cad(const std::optional<std::string>& ident) {
    if (cad_folder_.empty()) cad_folder_ = platform::user_kelvio_folder();
    if (!cad_) cad_ = std::make_unique<CadHandoff>(cad_ports());
    std::string code;
    if (ident && !ident->empty()) {
        code = *ident;
    } else if (BarRec* bar = current_bar()) {
        code = bar->s("BIdentno");
    }
    cad_->open(code);
}

std::vector<CadProfileItem> MainPresenter::cad_profile_items() {
    std::vector<OutsideProfile> outside;
    if (nrv_ && nrv_->ok()) {
        try {
            outside = nrv_->profiles();
        } catch (const std::exception&) {
            // An outside folder that cannot be read offers none of its profiles.
            outside.clear();
        }
    }
    std::vector<const BarRec*> bars;
    for (const auto& b : doc_.job.bars) bars.push_back(b.get());
    return app::cad_profile_items(profile_store_.load_profiles(), outside, bars, profile_store_._load_hidden());
}

void MainPresenter::cad_profiles_changed() {
    if (cad_) cad_->update_profiles(cad_profile_items());
}

std::optional<fs::path> MainPresenter::cad_original(const std::string& ident) {
    if (!sections_) return std::nullopt;
    const auto bar = lookup_bar(ident);
    const std::optional<DxfRef> ref = sections_->_find_dxf(*bar);
    if (!ref || ref->rotation != 0 || ref->mirror) return std::nullopt;
    return ref->path;
}

std::optional<ProfileSection> MainPresenter::cad_section(const std::string& ident) {
    const auto bar = lookup_bar(ident);
    if (ProfileSectionPtr s = section_for(*bar)) return *s;
    return std::nullopt;
}

std::optional<CadSize> MainPresenter::cad_import(const std::string& ident, const fs::path& source,
                                                 const ProfileSection& section) {
    if (cad_folder_.empty()) cad_folder_ = platform::user_kelvio_folder();
    std::vector<const BarRec*> bars;
    for (const auto& b : doc_.job.bars) bars.push_back(b.get());
    const CadImportPlan plan =
        plan_cad_import(ident, source, section, profile_store_.find_profile(ident), bars, cad_folder_);
    profile_store_.upsert_profile(plan.profile);
    if (sections_) sections_->clear_cache();

    for (const BarRec* affected : plan.bars) {
        for (auto& b : doc_.job.bars) {
            if (b.get() != affected) continue;
            doc_.set(*b, "BWidth", plan.width_text);
            doc_.set(*b, "BHeight", plan.height_text);
            for (auto& c : b->cuts) {
                for (auto& w : c->works) fields_->auto_z(*w);
            }
        }
    }
    // The hand-off lives only while the window is attached (detach ends it).
    sink_->refresh_labels();
    sink_->update_views();
    sink_->select(sel_);
    sink_->update_status();
    cad_profiles_changed();
    sink_->profile_library_changed();
    return plan.size;
}

}  // namespace kelvio::app
