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

#include "kelvio/base/secret.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/sections/dxf.hpp"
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
    void adopt(PPFile pp);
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

// ==================================================== profile section editor

// The ASCII DXF text of a section: closed loops then open pieces as
// LWPOLYLINE entities, seen from the part's start with the front on the right.
std::string profile_to_dxf_text(const ProfileSection& section);

// A vertex of the edited section.
struct VertexRef {
    bool closed = true;  // a loop, else an open piece
    std::size_t contour = 0;
    std::size_t point = 0;
    bool operator==(const VertexRef&) const = default;
};

inline constexpr const char* PROFILE_CAD_HINT_START =
    "Noktayı tutup taşıyın. Nokta ekle modunda çizgi parçasına tıklayın.";
inline constexpr const char* PROFILE_CAD_HINT_ADD = "Çizgiye tıklayın: o segmente yeni köşe eklenir.";
inline constexpr const char* PROFILE_CAD_HINT_SELECT =
    "Noktayı tutup taşıyın; seçili noktayı Delete ile silebilirsiniz.";

// Vertex editing of a profile cross-section on copies of its contours.
class ProfileCad {
public:
    static constexpr std::size_t UNDO_LIMIT = 40;

    ProfileCad(const ProfileSection& section, std::string path, tk::Prompter& prompter, tk::Scheduler& scheduler);

    // The canvas size in pixels; `redraw` is called whenever the drawing changed.
    void set_canvas_size(double w, double h);
    std::function<void()> redraw;
    // Called when the window should close (after apply or cancel).
    std::function<void()> on_close;

    void set_mode(const std::string& mode);  // "select" or "add"
    void press(double x, double y);
    void drag(double x, double y);
    void release();
    void delete_vertex();
    void undo();
    void fit();
    // "DXF kaydet…": true when the file was written.
    bool save_dxf();
    // "CAM'e uygula": true when the result was set and the window closes.
    bool apply();
    void cancel();

    ProfileSection section() const;
    tk::DrawList draw() const;

    const std::vector<PointList>& loops() const { return loops_; }
    const std::vector<PointList>& opens() const { return opens_; }
    double width() const { return width_; }
    double height() const { return height_; }
    const std::string& path() const { return path_; }
    const std::string& mode() const { return mode_; }
    const std::optional<VertexRef>& selected() const { return selected_; }
    bool dirty() const { return dirty_; }
    std::size_t undo_depth() const { return undo_stack_.size(); }
    const std::string& hint() const { return hint_; }
    const std::optional<std::pair<std::string, ProfileSection>>& result() const { return result_; }
    double scale() const { return scale_; }
    // Screen position of a section point.
    tk::Point to_screen(Point2 p) const;
    // Section point of a screen position, clamped to the section's box.
    Point2 from_screen(double x, double y) const;

private:
    struct State {
        std::vector<PointList> loops, opens;
        double width, height;
    };
    PointList& contour(const VertexRef& v);
    void push_undo();
    void changed();
    void insert_vertex(double x, double y);

    std::vector<PointList> loops_, opens_;
    double width_, height_;
    std::string source_;
    std::string path_;
    bool saved_once_ = false;
    std::string mode_ = "select";
    std::optional<VertexRef> selected_, dragging_;
    bool drag_stored_ = false;
    std::vector<State> undo_stack_;
    bool dirty_ = false;
    std::optional<std::pair<std::string, ProfileSection>> result_;
    std::string hint_ = PROFILE_CAD_HINT_START;
    double cw_ = 0, ch_ = 0;
    double scale_ = 1.0, ox_ = 0, oy_ = 0;
    bool fitted_ = false;
    tk::Prompter& prompter_;
    tk::Pending fit_timer_;
};

}  // namespace kelvio::app
