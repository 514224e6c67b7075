#pragma once
// The profile library window's presenter: one list of the user's own
// profiles, the outside data folder's profiles and the open job's bar
// profiles; search, a form with a live cross-section preview, save, folder
// import, delete / hide, and the answer (the form's profile) that the caller
// applies to a bar. Tk-free; the window is in sections/library_window_view.hpp.
//
// Also here: the library side of the CAD editor hand-off that the main window
// uses (its profile list and the import of an exported section).
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/sections/profile_library.hpp"
#include "kelvio/desktop/sektra_bridge.hpp"
#include "kelvio/sections/dxf.hpp"
#include "kelvio/sections/nortv.hpp"
#include "tk/drawlist.hpp"
#include "tk/prompter.hpp"
#include "tk/scheduler.hpp"

namespace kelvio {
class BarRec;
}

namespace kelvio::app {

namespace profdlg {
inline constexpr const char* TITLE = "Profil kütüphanesi";
inline constexpr const char* SIZE = "1240x620";
inline constexpr const char* SEARCH = "Ara:";
inline constexpr const char* CAD = "CAD'de düzenle";
inline constexpr const char* ADD_FOLDER = "DXF klasörü ekle…";
inline constexpr const char* SELECT_ALL = "Tümünü seç";
inline constexpr const char* DELETE_SELECTED = "Seçilileri sil";
inline constexpr const char* FORM = "Profil";
inline constexpr const char* DXF_FILE = "DXF dosyası";
inline constexpr const char* BROWSE = "…";
inline constexpr const char* ROTATE_MIRROR = "Döndür / aynala";
inline constexpr const char* MIRROR = "aynala";
inline constexpr const char* NEW = "Yeni";
inline constexpr const char* SAVE = "Kaydet";
inline constexpr const char* DELETE = "Sil";
inline constexpr const char* SIZE_FROM_DXF = "Ölçüyü DXF'ten al";
inline constexpr const char* PREVIEW = "Kesit önizleme (parça başından bakış)";
inline constexpr const char* APPLY = "Seçili profili bara uygula";
inline constexpr const char* NO_DXF = "DXF yok";
// The tag of the preview's face names ("Üst", "Ön"), which the view puts on a
// plate of their own.
inline constexpr const char* FACE_TAG = "face";
inline constexpr const char* FOLDER_TITLE = "DXF profillerinin bulunduğu klasörü seçin";
inline constexpr const char* FOLDER_BOX = "DXF klasörü";
inline constexpr const char* DELETE_TITLE = "Seçili profilleri sil";
inline constexpr const char* FAILED_TITLE = "Bazı profiller silinemedi";
inline constexpr const char* ROTATIONS[] = {"0", "90", "180", "270"};
inline constexpr int LOAD_MS = 75;
inline constexpr int FIRST_PREVIEW_MS = 100;
inline constexpr std::size_t CACHE_SIZE = 32;

struct Field {
    const char* label;
    const char* key;
};
inline constexpr Field FIELDS[] = {
    {"Profil kodu", "ident"}, {"Açıklama", "description"}, {"Genişlik", "width"}, {"Yükseklik", "height"},
    {"Standart boy", "length"}, {"Malzeme", "material"},  {"Yüzey", "surface"},
};

struct Column {
    const char* heading;
    int width;
};
inline constexpr Column COLUMNS[] = {{"Profil", 105}, {"Açıklama", 120}, {"Gen.", 50},
                                     {"Yük.", 50},    {"Boy", 50},       {"Kaynak", 70}};

// A typed number: blanks around it allowed and a decimal comma read as the
// point; nothing for anything else.
std::optional<double> read_number(const std::string& text);
// A size as the form shows it when taken from a section: 3 decimals,
// trailing zeros and a trailing point removed.
std::string size_text(double value);
// The table's label of a source ("Harici", "Kelvio" or the text itself),
// with "  ⬚" when the profile has a DXF path.
std::string source_label(const ProfileRecord& item);
// An outside record as a list item (its per-machine sets left out).
ProfileRecord outside_item(const OutsideProfile& profile);
// A job bar as a list item of source "iş".
ProfileRecord bar_item(const BarRec& bar);
}  // namespace profdlg

// One shown row: the item's position in the list and the six cell texts.
struct LibraryRow {
    std::size_t item = 0;
    std::vector<std::string> cells;
};

// The result of one section look-up.
struct SectionLookup {
    std::optional<ProfileSection> section;
    std::string message;  // empty when a section was found
};

class ProfileLibraryEditor {
public:
    struct Inputs {
        std::vector<const BarRec*> bars;          // the job's bars
        std::string select_ident;                 // selected at opening (exact code)
        std::vector<OutsideProfile> nortv_items;  // the outside data folder's records
        SalvernaData* nortv = nullptr;            // its reader, or none
        bool has_cad = false;                     // the master can open the CAD editor
    };
    // What the window supplies.
    struct Hooks {
        std::function<void()> on_rows;                  // the table was filled again
        std::function<void()> on_selection;             // the selection was set by the presenter
        std::function<void()> on_form;                  // form texts changed by the presenter
        std::function<void()> on_preview;               // the preview drawing and line are new
        std::function<std::pair<int, int>()> canvas_size;  // (0, 0) when unknown
        std::function<void()> close;                    // the window should close (answer set)
        std::function<void(const std::string&)> open_cad;  // "CAD'de düzenle" with the code text
    };

    ProfileLibraryEditor(Inputs inputs, ProfileStore& store, tk::Prompter& prompter, tk::Scheduler& scheduler,
                         Hooks hooks = {});
    ProfileLibraryEditor(const ProfileLibraryEditor&) = delete;
    ProfileLibraryEditor& operator=(const ProfileLibraryEditor&) = delete;
    ~ProfileLibraryEditor();

    // The merged list and the hidden identities.
    const std::vector<ProfileRecord>& items() const { return items_; }
    const std::vector<std::string>& hidden() const { return hidden_; }
    // The rows shown, in order.
    const std::vector<LibraryRow>& rows() const { return rows_; }
    // Selected item positions, in row order.
    const std::vector<std::size_t>& selection() const { return selection_; }
    bool has_cad() const { return in_.has_cad; }

    // Search text.
    const std::string& query() const { return q_; }
    void set_query(const std::string& q);

    // The table's selection changed (item positions); the load follows 75 ms later.
    void select(std::vector<std::size_t> items);
    bool load_pending() const { return load_.active(); }

    // The form: FIELDS texts by key, the DXF path text, the rotation text and
    // the mirror flag. Edits by the window:
    const std::string& field(const std::string& key) const;
    const std::string& dxf() const { return dxf_; }
    const std::string& rotation() const { return rot_; }
    bool mirror() const { return mirror_; }
    void set_field(const std::string& key, const std::string& text);
    void set_dxf(const std::string& text);  // schedules a preview
    void set_mirror(bool on);               // schedules a preview
    // A rotation chosen in the list: forced size fill, then a preview.
    void choose_rotation(const std::string& text);
    // The canvas got a new size: a preview.
    void canvas_resized();

    // The form's profile (the answer and what "Kaydet" stores).
    ProfileRecord form_profile() const;

    // Buttons.
    void browse_dxf();
    void size_from_dxf();
    void new_profile();
    void save();
    void select_all();
    void import_folder();
    void delete_selected();
    void apply();
    void open_cad();
    // The master's library-changed event.
    void library_changed();
    // The window goes: pending calls are cancelled.
    void closed();

    // The section of the form, through the cache.
    SectionLookup section();
    std::size_t cache_size() const { return cache_.size(); }
    // Number of sections read (not served from the cache), for tests.
    std::size_t section_reads() const { return reads_; }

    // The preview drawing and the line under the canvas.
    const tk::DrawList& preview() const { return drawing_; }
    const std::string& preview_line() const { return line_; }
    void draw_preview();

    std::optional<ProfileRecord> result;

private:
    using CacheKey = std::tuple<std::string, std::string, std::string, std::optional<std::int64_t>, std::string, bool>;

    void fill();
    void load_selection();
    void autofill(bool forced);
    void schedule_preview();
    // Writes the own profiles of the list as the whole library. A file that
    // cannot be written is told, and the list shows again what the file
    // holds: the own profiles of `before`, the list ahead of the change.
    bool save_own(const std::vector<ProfileRecord>& before);
    // The form's profile as an own profile of the list and the library;
    // false when the library could not be written.
    bool store_form(const ProfileRecord& profile);
    void set_selection(std::vector<std::size_t> items);
    SectionLookup read_section(const std::filesystem::path& path, const std::string& code);
    void form_changed();

    Inputs in_;
    ProfileStore& store_;
    tk::Prompter& prompter_;
    tk::Scheduler& scheduler_;
    Hooks hooks_;

    std::vector<ProfileRecord> items_;
    std::vector<std::string> hidden_;
    std::vector<LibraryRow> rows_;
    std::vector<std::size_t> selection_;
    std::string q_;
    std::map<std::string, std::string> fields_;
    std::string dxf_;
    std::string rot_ = "0";
    bool mirror_ = false;

    std::deque<std::pair<CacheKey, SectionLookup>> cache_;
    std::size_t reads_ = 0;

    tk::DrawList drawing_;
    std::string line_;
    tk::Pending load_;
    tk::Pending preview_;
    tk::Pending first_preview_;
};

// ---------------------------------------------------------------- CAD hand-off, library side

// The profile list the CAD editor gets: the library in file order, then the
// outside profiles and the job's bars whose codes are not yet present
// (casefolded), the hidden ones dropped; reduced to code and description.
std::vector<CadProfileItem> cad_profile_items(const std::vector<ProfileRecord>& library,
                                              const std::vector<OutsideProfile>& outside,
                                              const std::vector<const BarRec*>& bars,
                                              const std::vector<std::string>& hidden);

// What an import from the CAD editor changes.
struct CadImportPlan {
    ProfileRecord profile;                 // the library entry to store (upsert_profile)
    std::vector<const BarRec*> bars;       // the job's bars of that code (casefolded)
    std::string width_text, height_text;   // BWidth / BHeight for those bars
    CadSize size;                          // the section's unrounded sizes (the answer)
};

// Copies the exported drawing to <kelvio_folder>/profiles/<32 hex>.dxf and
// builds the library entry: a copy of `existing` (the library's entry of the
// code) or a new one, with the code, the copy's path, no rotation or mirror,
// the sizes rounded to 6 decimals, the length of the first bar of the code
// (6000 without one) when it has none, and that bar's description and
// material when it lacks them. The caller stores it, resizes the bars and
// re-seats their works.
CadImportPlan plan_cad_import(const std::string& ident, const std::filesystem::path& source,
                              const ProfileSection& section, const std::optional<ProfileRecord>& existing,
                              const std::vector<const BarRec*>& bars, const std::filesystem::path& kelvio_folder);

}  // namespace kelvio::app
