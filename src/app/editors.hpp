#pragma once
// The administrator's post-processor script editor and the profile section
// editor with its own DXF writer: Tk-free presenters. The windows over them
// are in editors_view.hpp.
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvio/dxf.hpp"
#include "kelvio/ppfile.hpp"
#include "kelvio/secret.hpp"
#include "tk/drawlist.hpp"
#include "tk/prompter.hpp"
#include "tk/scheduler.hpp"

namespace kelvio::app {

// ============================================================ post editor

// What the post editor needs from its window: the text area, the path line
// and the script list.
class ScriptArea {
public:
    virtual ~ScriptArea() = default;
    // The text area's content without the line break the widget adds.
    virtual std::string text() const = 0;
    // Puts text in by the program: replaces the content and clears the
    // modified mark (and the undo history of the previous text).
    virtual void set_text(const std::string& text) = 0;
    // Clears the modified mark so that the next edit reports again.
    virtual void clear_modified() = 0;
    virtual void show_path(const std::string& line) = 0;
    virtual void show_scripts(const std::vector<std::string>& names, const std::string& current) = 0;
};

inline constexpr const char* POST_EDITOR_TITLE = "Kelvio — Yönetici PP düzenleyici";
inline constexpr const char* POST_EDITOR_NO_FILE = "Post-processor (.PP) dosyası seçilmedi";
inline constexpr const char* POST_EDITOR_NOTE =
    "Yönetici oturumu. PP ve yedekleri parolanızla şifreli kaydedilir. Kelvio NC çıktısını yerleşik "
    "kurallarla üretir; burada yaptığınız PP metni değişiklikleri NC'ye kendiliğinden yansımaz. NC "
    "davranışı için Kelvio güncellemesi gerekir. Dışa aktarılan komut dosyası açık kaynak olur.";

// The editor's rules. Every save is sealed with the administrator password
// it was given; the password is never shown or written in the clear.
class PostEditor {
public:
    // An empty password is a PermissionDenied failure.
    PostEditor(Secret password, tk::Prompter& prompter, ScriptArea& area);

    void open_file();
    // False when the file could not be read (the editor keeps what it had).
    bool load_file(const std::filesystem::path& path);
    void select_script(const std::string& name);
    void save();
    void save_as();
    void import_script(std::optional<std::filesystem::path> path = std::nullopt);
    void export_script();
    // Whether the window may close (unsaved changes saved or given up).
    bool close();
    // The window's text area reported a modification.
    void _text_modified();
    bool _confirm_discard();
    void _sync_text();

    const std::optional<PPFile>& pp() const { return pp_; }
    bool imported_plaintext() const { return imported_plaintext_; }
    const std::string& current_script() const { return current_script_; }
    bool dirty() const { return dirty_; }
    const std::optional<std::filesystem::path>& result() const { return result_; }
    const std::string& path_line() const { return path_line_; }
    std::vector<std::string> script_names() const;

private:
    std::string* script_text(const std::string& name);
    void show_current();
    void set_path_line(std::string line);
    bool write_sealed(const std::filesystem::path& target, bool backup);

    Secret password_;
    tk::Prompter& prompter_;
    ScriptArea& area_;
    std::optional<PPFile> pp_;
    bool imported_plaintext_ = false;
    std::string current_script_;
    bool dirty_ = false;
    std::optional<std::filesystem::path> result_;
    std::string path_line_ = POST_EDITOR_NO_FILE;
};

}  // namespace kelvio::app
