#pragma once
// The operation macro library window's presenter: the stored macros with a
// search, the preview of the selected macro's operations, saving the plan's
// selected works as a macro (binding them in the job at the same time),
// renaming, deleting, applying a macro to the current cut, and the X window
// of one subprogram with its dry-run note 160 ms after the last change.
// Tk-free; the window is in macrodlg_view.hpp.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"
#include "tk/prompter.hpp"
#include "tk/scheduler.hpp"

namespace kelvio::app {

namespace macrodlg {
inline constexpr const char* TITLE = "Makrolar · İşlem kütüphanesi";
inline constexpr const char* ERROR_TITLE = "Makrolar";
inline constexpr const char* HEADER = "Makro kütüphanesi";
inline constexpr const char* HEADER_LINE = "İşlem setlerini oluştur · Kütüphanende sakla · Tekrar kullan";
inline constexpr const char* SHORTCUT = "Ctrl+M";
inline constexpr const char* APPLY = "Makroyu kesime uygula";
inline constexpr const char* CLOSE = "Kapat";
inline constexpr const char* SAVE_FRAME = "  SEÇİMİ KÜTÜPHANEYE EKLE  ";
inline constexpr const char* NAME_LABEL = "Makro adı";
inline constexpr const char* SAVE = "Seçili işlemleri kaydet";
inline constexpr const char* LIMIT_LABEL = "TEK SEFER X ÇALIŞMA ARALIĞI";
inline constexpr const char* LIMIT_SAVE = "Aralığı kaydet";
inline constexpr const char* STORED = "KAYITLI MAKROLAR";
inline constexpr const char* COL_NAME = "Makro adı";
inline constexpr const char* COL_COUNT = "İşlem";
inline constexpr const char* RENAME = "Adını değiştir";
inline constexpr const char* DELETE = "Sil";
inline constexpr const char* PREVIEW_LINE = "İŞLEM ÖNİZLEMESİ · Konumlar ve formüller korunur";
inline constexpr const char* PREVIEW_HINT = "Uygulanan işlemleri iş içinde ayrı ayrı düzenleyebilirsiniz.";
inline constexpr const char* PREVIEW_COLUMNS[] = {"İşlem", "Yüz", "X", "Y", "Z", "Ölçü", "Derinlik"};
inline constexpr int PREVIEW_WIDTHS[] = {100, 65, 75, 75, 55, 115, 65};
inline constexpr const char* CHOOSE = "Makro seçin";
inline constexpr const char* NOT_FOUND = "Makro bulunamadı";
inline constexpr const char* EMPTY = "Kütüphane henüz boş";
inline constexpr const char* ZERO_NOTE = "Birleştirme kapalı. İşlemler ayrı NC olarak hazırlanır.";
inline constexpr const char* NO_MACRO_NOTE =
    "Makro seçin. Aynı yüz + ortak uygun takım + X sınırı sağlanırsa 1 NC oluşturulur.";
inline constexpr const char* NO_TARGET = "Uygulamak için iş planından bir kesim seçin.";
inline constexpr const char* DEFAULT_LIMIT = "200";
inline constexpr int PREVIEW_MS = 160;

// The preview's name of an operation type code.
std::string operation_name(const std::string& code);
// The note of the save frame for `n` sources.
std::string save_note(std::size_t n);

// Window size and place for a screen of sw x sh pixels.
struct Placement {
    int width = 0, height = 0, x = 0, y = 0, min_width = 0, min_height = 0;
};
Placement placement(int sw, int sh);
}  // namespace macrodlg

// What the window reads from and calls on the main window; every part may be
// missing.
struct MacroHost {
    // The setting macro_batch_x_mm as text; nullopt when there is none.
    std::optional<std::string> batch_setting;
    // The machine set-up for the dry run.
    const MachineSetup* setup = nullptr;
    // Stores the X window in the settings and the machine parameter; may
    // fail with an invalid-value or file failure.
    std::function<void(double)> save_macro_batch_limit;
    // The Tk image of the main window's macros icon for the header; empty for none.
    std::string icon_image;
};

// What the window did, for the main window.
struct MacroDialogOutcome {
    std::vector<WorkRec*> added;   // the works added to the target (empty when none)
    bool saved_selection = false;  // the sources were saved and bound as a macro
};

// One row of the macro table.
struct MacroTableRow {
    std::string id;
    std::string name;
    std::size_t count = 0;
};

// One row of the operation preview, as shown.
struct MacroPreviewRow {
    std::string operation, face, x, y, z, size, depth;
};
// The preview row of one work's key texts; nothing is evaluated.
MacroPreviewRow preview_row(const ValueMap& values);

class MacroLibraryPresenter {
public:
    // What the window supplies: hooks run after the table, the preview (with
    // heading and button states) or the texts (entries, status, note) changed,
    // and when the window should close.
    struct Hooks {
        std::function<void()> on_list;
        std::function<void()> on_detail;
        std::function<void()> on_texts;
        std::function<void()> on_close;
    };

    // Reads the library (the default file when none is given); a read
    // failure passes to the caller. Nothing is shown until start().
    MacroLibraryPresenter(Document& doc, std::vector<WorkRec*> sources, CutRec* target, MacroHost host,
                          tk::Prompter& prompter, tk::Scheduler& scheduler,
                          std::optional<std::filesystem::path> library = std::nullopt);
    MacroLibraryPresenter(const MacroLibraryPresenter&) = delete;
    MacroLibraryPresenter& operator=(const MacroLibraryPresenter&) = delete;

    void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }
    // The first fill of the table.
    void start() { fill(); }

    // ---- state as shown
    const MacroLibrary& library() const { return library_; }
    const std::vector<MacroEntry>& entries() const { return entries_; }
    const std::vector<MacroTableRow>& rows() const { return rows_; }
    const std::optional<std::string>& selected_id() const { return selected_; }
    const std::vector<MacroPreviewRow>& preview() const { return preview_; }
    const std::vector<WorkRec*>& sources() const { return sources_; }
    const CutRec* target() const { return target_; }
    const std::string& query() const { return query_; }
    const std::string& name() const { return name_; }
    const std::string& batch_limit() const { return batch_limit_; }
    const std::string& detail_name() const { return detail_name_; }
    const std::string& status() const { return status_; }
    const std::string& batch_status() const { return batch_status_; }
    bool batch_achieved() const { return batch_achieved_; }
    const char* batch_colour() const;
    std::string save_note() const { return macrodlg::save_note(sources_.size()); }
    bool rename_enabled() const { return selected() != nullptr; }
    bool delete_enabled() const { return selected() != nullptr; }
    bool apply_enabled() const { return selected() != nullptr && target_ != nullptr; }
    bool save_enabled() const { return !sources_.empty(); }
    bool batch_pending() const { return preview_timer_.active(); }

    // ---- answers
    // Empty until a macro was applied; then the works added to the target.
    std::optional<std::vector<WorkRec*>> result;
    // True once the sources were saved and bound as a macro.
    bool saved_selection = false;

    // ---- user actions
    // The stored macro of the selected row, or nullptr.
    const MacroEntry* selected() const;
    // A new search text: the table is filled again.
    void set_query(const std::string& text);
    void set_name(const std::string& text) { name_ = text; }
    // A new X window text: the note follows 160 ms later.
    void set_batch_limit(const std::string& text);
    // A row chosen in the table (empty: none).
    void select_row(const std::string& id);

    void fill(const std::optional<std::string>& select = std::nullopt);
    void show_selected();
    void queue_batch_preview();
    void refresh_batch_preview();
    std::optional<double> save_limit(bool quiet = false);
    void save_selection();
    void rename();
    void delete_();
    void apply();
    // The window is going: the pending note is cancelled, nothing more is shown.
    void closed();

private:
    void error(const std::string& message);
    void notify(const std::function<void()>& hook) const;
    // A macro of the sources' current key values, named "Seçim".
    MacroEntry selection_macro() const;

    Document& doc_;
    std::vector<WorkRec*> sources_;
    CutRec* target_;
    MacroHost host_;
    tk::Prompter& prompter_;
    MacroLibrary library_;
    Hooks hooks_;
    std::vector<MacroEntry> entries_;
    std::vector<MacroTableRow> rows_;
    std::optional<std::string> selected_;
    std::vector<MacroPreviewRow> preview_;
    std::string query_, name_, batch_limit_;
    std::string detail_name_ = macrodlg::CHOOSE;
    std::string status_, batch_status_;
    bool batch_achieved_ = false;
    bool closed_ = false;
    tk::Pending preview_timer_;
};

}  // namespace kelvio::app
