// The job file commands: new, open, save, save as and close, with the
// question about unsaved changes that guards them.
#include <ctime>
#include <filesystem>
#include <optional>

#include "app/main/main.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

namespace fs = std::filesystem;

namespace kelvio::app {

namespace {

const std::vector<tk::FileType> JBX_TYPES{{"JBX iş dosyası", {"*.jbx"}}};

std::string utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

fs::path from_utf8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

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

bool MainWindow::_confirm_discard() {
    if (!doc.dirty) return true;
    const auto answer = prompter().ask_yes_no_cancel("Kaydedilmemiş değişiklik", "Değişiklikler kaydedilsin mi?");
    if (!answer) return false;
    return *answer ? save() : true;
}

void MainWindow::new_file() {
    if (!_confirm_discard()) return;
    doc = Document::new_();
    rebuild_tree();
    select(doc.job.job.get());
    // selecting the job record keeps the pane's lines, which were the old job's
    _set_warn({});
}

void MainWindow::open_dialog() {
    if (!_confirm_discard()) return;
    auto types = JBX_TYPES;
    types.push_back({"Tümü", {"*.*"}});
    const auto chosen = prompter().open_file("Aç", types);
    if (chosen) open_file(utf8(*chosen));
}

void MainWindow::open_file(const std::string& path) {
    std::optional<Document> opened;
    try {
        opened.emplace(Document::open(path));
    } catch (const std::exception& e) {
        prompter().error("Açılamadı", e.what());
        return;
    }
    // The job replaces the open one only once it is shown whole: a failure on
    // the way (at start-up too) leaves the previous document with its tree and
    // selection, and the setting `last` is written only for a job that opened,
    // so that no job can keep the window from starting again.
    Document previous = std::move(doc);
    const PlanItem previous_sel = sel;
    doc = std::move(*opened);
    try {
        rebuild_tree();
        Record* first = doc.job.job.get();
        for (const auto& bar : doc.job.bars) {
            if (!bar->cuts.empty()) {
                first = bar->cuts.front().get();
                break;
            }
        }
        select(first);
        check_all();
    } catch (const std::exception& e) {
        doc = std::move(previous);
        rebuild_tree();
        select(previous_sel ? previous_sel : PlanItem(doc.job.job.get()));
        check_all();
        prompter().error("Açılamadı", e.what());
        return;
    }
    set_setting(cfg, "last", path);
    _save_cfg(cfg);
    _size_check_job = ip_.after(300, [this] { _check_section_sizes(); }, ".");
}

bool MainWindow::save() {
    if (doc.path.empty()) return save_as();
    commit_focus();
    std::string replaced;
    try {
        doc.save({}, &replaced);
    } catch (const IoError& e) {
        prompter().error("Kaydet", std::string("Dosya kaydedilemedi:\n") + e.what());
        return false;
    } catch (const PermissionDenied& e) {
        prompter().error("Kaydet", std::string("Dosya kaydedilemedi:\n") + e.what());
        return false;
    } catch (const NotFound& e) {
        prompter().error("Kaydet", std::string("Dosya kaydedilemedi:\n") + e.what());
        return false;
    }
    last_save_message = "Kaydedildi: " + now_hms();
    _update_status();
    _tell_replaced("Kaydet", replaced);
    return true;
}

void MainWindow::_tell_replaced(const std::string& title, const std::string& replaced) {
    // The file holds "?" where the job holds these characters: the user hears
    // of it once per save, after the file is written.
    if (!replaced.empty()) prompter().warning(title, text::replaced_note(replaced, text::Encoding::Cp1254));
}

bool MainWindow::save_as() {
    commit_focus();
    std::string name = doc.job.job ? doc.job.job->s("JIdentNo") : std::string();
    if (name.empty()) name = "is";
    std::string ext = doc.path.empty() ? std::string() : utf8(from_utf8(doc.path).extension());
    if (ext.empty()) ext = ".jbx";
    const auto chosen = prompter().save_file("Farklı kaydet", JBX_TYPES, {}, name + ext, ext);
    if (!chosen) return false;
    fs::path target = *chosen;
    if (target.extension().empty()) target += from_utf8(ext);
    const std::string path = utf8(target);
    std::string replaced;
    try {
        doc.save(path, &replaced);
    } catch (const IoError& e) {
        prompter().error("Farklı kaydet", std::string("Dosya kaydedilemedi:\n") + e.what());
        return false;
    } catch (const PermissionDenied& e) {
        prompter().error("Farklı kaydet", std::string("Dosya kaydedilemedi:\n") + e.what());
        return false;
    } catch (const NotFound& e) {
        prompter().error("Farklı kaydet", std::string("Dosya kaydedilemedi:\n") + e.what());
        return false;
    }
    set_setting(cfg, "last", path);
    _save_cfg(cfg);
    last_save_message = "Kaydedildi: " + now_hms();
    _update_status();
    _tell_replaced("Farklı kaydet", replaced);
    return true;
}

void MainWindow::commit_focus() {
    try {
        const std::string w = ip_.call({"focus"});
        if (!w.empty()) ip_.call({"event", "generate", w, "<FocusOut>"});
    } catch (const tk::TclError&) {
        // A focus Tk cannot name or reach any more has nothing to commit.
    }
}

void MainWindow::on_close() {
    if (!_confirm_discard()) return;
    _save_cfg(cfg);
    if (plan) plan->drop_rows();
    if (ip_.exists(".")) ip_.call({"destroy", "."});
}

}  // namespace kelvio::app
