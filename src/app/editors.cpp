/*
 * Keeps one post-processor document in memory and moves its script texts between the file, the
 * text area and the user's prompts. The text area holds the newest version of the current script,
 * so its content has to be copied back into the document before anything saves, exports or
 * switches scripts. A dirty flag guards against losing edits: it is set by modifications and
 * imports, cleared by a load or a successful save, and checked before the document is replaced or
 * the window closes. File failures end in an error prompt and leave the document open.
 */
#include "app/editors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kelvio/errors.hpp"
#include "kelvio/fileio.hpp"
#include "kelvio/textnum.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

namespace {

// Gives UTF-8 for display on any platform; u8string() may return char8_t text, so the bytes are
// copied over.
std::string path_text(const fs::path& p) {
    const auto u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

bool is_script_file(const fs::path& p) {
    const std::string ext = text::ascii_lower(path_text(p.extension()));
    return ext == ".qs" || ext == ".js";
}

const std::vector<tk::FileType> POST_OPEN_TYPES = {
    {"Kelvio post", {"*.PP", "*.pp"}},
    {"QtScript", {"*.qs", "*.js"}},
    {"Tüm dosyalar", {"*.*"}},
};
const std::vector<tk::FileType> POST_SAVE_TYPES = {{"Korumalı Kelvio post", {"*.PP"}}};
const std::vector<tk::FileType> SCRIPT_IMPORT_TYPES = {{"Komut dosyası", {"*.qs", "*.js"}},
                                                       {"Tüm dosyalar", {"*.*"}}};
const std::vector<tk::FileType> SCRIPT_EXPORT_TYPES = {{"QtScript", {"*.qs", "*.js"}}, {"Tüm dosyalar", {"*.*"}}};

}  // namespace

// ============================================================ post editor

PostEditor::PostEditor(Secret password, tk::Prompter& prompter, ScriptArea& area)
    : password_(std::move(password)), prompter_(prompter), area_(area) {
    // Tests the member because the parameter has already been moved from.
    if (password_.empty()) throw PermissionDenied("PP düzenleyici için yönetici girişi gerekiyor.");
}

std::vector<std::string> PostEditor::script_names() const {
    std::vector<std::string> out;
    if (pp_)
        for (const auto& s : pp_->scripts) out.push_back(s.first);
    return out;
}

// Returns the first script of that name, or null. The pointer goes stale when a script is appended
// or pp_ is replaced, so fetch it anew after either.
std::string* PostEditor::script_text(const std::string& name) {
    if (!pp_) return nullptr;
    for (auto& s : pp_->scripts)
        if (s.first == name) return &s.second;
    return nullptr;
}

void PostEditor::set_path_line(std::string line) {
    path_line_ = std::move(line);
    area_.show_path(path_line_);
}

// Overwrites the text area from the document, so edits still wanted must be copied back first.
// Without a matching script the area becomes empty.
void PostEditor::show_current() {
    const std::string* t = script_text(current_script_);
    area_.set_text(t != nullptr ? *t : std::string());
    area_.show_scripts(script_names(), current_script_);
}

void PostEditor::open_file() {
    auto chosen = prompter_.open_file("Kelvio post dosyasını aç", POST_OPEN_TYPES);
    if (!chosen) return;
    // With a document open, a script file replaces the current script's text; import_script() asks
    // about unsaved changes itself. With none open, the script file is loaded as the document.
    if (pp_ && is_script_file(*chosen)) {
        import_script(*chosen);
        return;
    }
    if (_confirm_discard()) load_file(*chosen);
}

bool PostEditor::load_file(const fs::path& path) {
    // Read into a local first, so that a failure leaves the open document as it was.
    PPFile pp;
    try {
        pp = read_pp(path, password_);
    } catch (const std::exception& e) {
        prompter_.error("PP açılamadı", e.what());
        return false;
    }
    // A file without protected_info was not sealed; save() then goes through save_as() instead of
    // overwriting the source.
    imported_plaintext_ = !pp.protected_info.has_value();
    pp.password = password_;
    pp_ = std::move(pp);
    current_script_ = pp_->scripts.empty() ? std::string() : pp_->scripts.front().first;
    const std::string version = pp_->container_version.empty() ? std::string("metin") : pp_->container_version;
    set_path_line(path_text(path) + "   ·   " + version + "   ·   " + std::to_string(pp_->scripts.size()) +
                  " script");
    show_current();
    // Cleared after show_current(), so that a modification reported while the text is put in does
    // not count as an edit.
    dirty_ = false;
    return true;
}

void PostEditor::select_script(const std::string& name) {
    if (!pp_) return;
    // show_current() is about to replace the area's content, so the edits go into the document
    // first. dirty_ stays as it is, since they are still not on disk.
    if (std::string* t = script_text(current_script_)) *t = area_.text();
    current_script_ = name;
    show_current();
}

void PostEditor::_text_modified() {
    dirty_ = true;
    area_.clear_modified();
}

// True means the caller may go on. Cancel gives false; "no" gives true and leaves dirty_ set, so a
// load that then fails still counts the edits as unsaved.
bool PostEditor::_confirm_discard() {
    if (!dirty_) return true;
    auto answer = prompter_.ask_yes_no_cancel("Kaydedilmemiş PP değişikliği",
                                              "Açık betikte kaydedilmemiş değişiklik var. Kaydedilsin mi?");
    if (!answer) return false;
    if (*answer) {
        save();
        // save() returns nothing, so dirty_ tells the outcome: it is still set when writing failed
        // or the save-as prompt was cancelled.
        return !dirty_;
    }
    return true;
}

void PostEditor::_sync_text() {
    if (!pp_ || current_script_.empty()) return;
    if (std::string* t = script_text(current_script_)) *t = area_.text();
}

// Needs an open document. Copy and write share one try block, so if the backup throws, the
// existing file is not overwritten. On false, callers leave the path, result_ and dirty_ alone.
bool PostEditor::write_sealed(const fs::path& target, bool backup) {
    try {
        if (backup) backup_copy(target);
        write_pp(*pp_, target);
    } catch (const std::exception& e) {
        prompter_.error("PP kaydedilemedi", e.what());
        return false;
    }
    return true;
}

void PostEditor::save() {
    if (!pp_) {
        open_file();
        if (!pp_) return;
    }
    if (imported_plaintext_) {
        save_as();
        return;
    }
    _sync_text();
    std::error_code ec;
    // With `ec`, a failing existence test counts as false instead of throwing.
    const bool backup = pp_->binary_container && fs::exists(pp_->path, ec);
    if (!write_sealed(pp_->path, backup)) return;
    set_path_line(path_text(pp_->path) + "   ·   kaydedildi (yedek: .bak)");
    result_ = pp_->path;
    dirty_ = false;
}

void PostEditor::save_as() {
    if (!pp_) {
        open_file();
        if (!pp_) return;
    }
    // Offers the present name with the sealed extension: "mill.qs" becomes "mill.PP".
    const std::string initial = path_text(pp_->path.stem()) + ".PP";
    auto chosen = prompter_.save_file("Kelvio PP farklı kaydet", POST_SAVE_TYPES, {}, initial, ".PP");
    if (!chosen) return;
    _sync_text();
    if (!write_sealed(*chosen, false)) return;
    // The document takes its new path only after the write succeeded, so a failed save-as leaves
    // later saves aimed at the old file.
    pp_->path = *chosen;
    // The file now at the path is a sealed container, so later saves in
    // place keep the previous version as ".bak" as the path line says.
    pp_->binary_container = true;
    imported_plaintext_ = false;
    set_path_line(path_text(*chosen));
    result_ = *chosen;
    dirty_ = false;
}

void PostEditor::import_script(std::optional<fs::path> path) {
    if (!path) {
        path = prompter_.open_file("Komut dosyasını içe al", SCRIPT_IMPORT_TYPES);
        if (!path) return;
    }
    std::string body;
    try {
        // The file is read and checked before the question about unsaved changes, so an unreadable
        // or blank one does not make the user decide anything.
        body = read_script_text(*path);
        if (text::strip(body).empty()) throw InvalidValue("Komut dosyası boş.");
    } catch (const std::exception& e) {
        prompter_.error("Komut dosyası alınamadı", e.what());
        return;
    }
    if (!_confirm_discard()) return;
    if (!pp_) {
        // The loaded text is not in a sealed file yet, so it is marked dirty and closing will
        // offer to save it.
        if (load_file(*path)) dirty_ = true;
        return;
    }
    std::string* t = script_text(current_script_);
    if (t == nullptr) {
        // A container without scripts takes the text as a script of its own.
        current_script_ = path_text(path->filename());
        pp_->scripts.emplace_back(current_script_, std::string());
        t = &pp_->scripts.back().second;
    }
    *t = body;
    show_current();
    // Set after show_current(), because the program's own text replacement clears the widget's
    // modified mark and need not report an edit.
    dirty_ = true;
    set_path_line(path_text(pp_->path) + " · " + path_text(path->filename()) +
                  " içe alındı; kaydetmek için Kaydet");
}

void PostEditor::export_script() {
    if (!pp_) {
        open_file();
        if (!pp_) return;
    }
    // Exporting brings the document up to date but leaves dirty_ alone, since the post file itself
    // has not been saved.
    _sync_text();
    const std::string shown = current_script_.empty() ? std::string("post.qs") : current_script_;
    const std::string initial = path_text(fs::path(shown).stem()) + ".qs";
    auto chosen = prompter_.save_file("İç scripti dışa aktar", SCRIPT_EXPORT_TYPES, {}, initial, ".qs");
    if (!chosen) return;
    const std::string* t = script_text(current_script_);
    std::string body = t != nullptr ? *t : area_.text();
    // Plain UTF-8 with LF line ends.
    std::string lf;
    lf.reserve(body.size());
    // A CR with a following LF becomes one LF, and a lone CR becomes one too: "a\r\nb\rc" gives
    // "a\nb\nc".
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r') {
            lf.push_back('\n');
            if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
        } else {
            lf.push_back(body[i]);
        }
    }
    try {
        write_file_durable(*chosen, lf);
    } catch (const std::exception& e) {
        prompter_.error("Komut dosyası dışa aktarılamadı", e.what());
    }
}

bool PostEditor::close() { return _confirm_discard(); }

}  // namespace kelvio::app
