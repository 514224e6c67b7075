#pragma once
// The field editor panel under the views: the editable fields of the selected
// job, bar, cut, macro group or work, with live expression results and the
// live commit 60 ms after the last keystroke of a valid expression.
//
// This is the Tk-free part (EditPanelModel): which fields a record has, their
// texts, result labels, styles and choices, and the commit rules. It never
// writes into the document; every edit leaves as on_change. The Tk panel that
// lays the fields out is EditPanel in forms_view.hpp.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/geometry/cut_geometry.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/sections/dxf.hpp"
#include "tk/prompter.hpp"
#include "tk/scheduler.hpp"

namespace kelvio::app {

namespace forms {
inline constexpr int LIVE_COMMIT_MS = 60;
inline constexpr const char* EMPTY_HINT = "Soldaki ağaçtan bir öğe seçin.";
inline constexpr const char* AUTO_TOOL = "Otomatik";
inline constexpr const char* DEPTH_BUTTON = "Düzenle…";
inline constexpr const char* GROUP_TITLE = "Makro konumu";
inline constexpr const char* GROUP_APPLY = "Konumu uygula";
inline constexpr const char* GROUP_NOTE =
    "X: ilk işlemin konumu  ·  Y: arkadan öne kaydırma  ·  Z: yukarı kaydırma";
// Said (at idle, once the commit is done) when a committed text held line
// breaks: a value is one line of the job file, so they were stored as blanks.
inline constexpr const char* ONE_LINE_TITLE = "Satır sonu";
inline constexpr const char* ONE_LINE_NOTE =
    "Bir değer tek satırdır: yazılan veya yapıştırılan metindeki satır sonları boşluğa çevrildi.";
inline constexpr std::array<const char*, 3> COLUMN_HEADS{"KONUM", "ÖLÇÜLER", "TEKNOLOJI"};
inline constexpr int BAR_WIDE_MIN = 850;  // bar card: blocks side by side from this body width
inline constexpr int CUT_WIDE_MIN = 900;  // cut card: preview left of the form from this width

// Milling direction code -> label, in this order.
struct MillDir {
    const char* code;
    const char* label;
};
inline constexpr MillDir MILLDIR[] = {{"1", "Upmill (normal)"}, {"0", "Downmill (ters)"}};

// The muted help under a work's position fields.
std::string position_help(std::int64_t face);
// The title of a work's frame: type name "  ·  " face name " yüz" (no " yüz" on face 7).
std::string work_title(WorkRec& work);
// The depth table field's label: "<n> kademe" or "tek kademe".
std::string depth_label(std::size_t rows);
// A plain number: the whole (stripped) text reads as a floating-point number.
bool is_plain_number(std::string_view text);
// The steps of one mouse wheel event: positive = up. Button 4
// is one up, button 5 one down; a delta d is max(1, |trunc(d / 120)|) steps
// in its sign's direction; 0 for d = 0.
int wheel_steps(int button, double delta);

// The scroll layout of the viewport for its size and the body's requested height.
struct ScrollLayout {
    int body_width = 1;   // the body's width: the viewport's, at least 1
    bool scrolling = false;
    int region_height = 0;  // the greater of both heights
};
ScrollLayout scroll_layout(int viewport_width, int viewport_height, int body_height);
// Where the view's top must move (in body pixels) so that a focused widget
// spanning top..top+height is seen with 4 pixels around it; nullopt when it
// is already within view_top..view_top+view_height.
std::optional<double> focus_scroll_top(double top, double height, double view_top, double view_height);
}  // namespace forms

enum class FieldKind { Text, Expression, Check, Face, Tool, DepthTable, MillDir };

struct FieldSpec {
    std::string label;
    std::string key;
    FieldKind kind = FieldKind::Text;
    bool operator==(const FieldSpec&) const = default;
};

// The work field table: position, sizes and technology fields.
struct WorkFieldTable {
    std::vector<FieldSpec> position, sizes, technology;
};
WorkFieldTable work_fields(WorkRec& work);

// The fields of the job, bar and cut cards, in their card order.
std::vector<FieldSpec> job_fields();
std::vector<FieldSpec> bar_fields();
std::vector<FieldSpec> cut_fields();

// What the panel shows: a job, bar, cut or work record, a macro group, or nothing.
// The record is named by its serial id, taken while it lives: a record may be
// deleted, or the job reloaded, while an item still names it; the pointer is
// then only used after the id has been found in the job again.
struct PanelItem {
    Record* record = nullptr;
    std::uint64_t record_id = 0;  // the record's serial id; 0 without a record
    std::shared_ptr<MacroGroup> group;

    PanelItem() = default;
    PanelItem(Record* r);  // NOLINT: a record is an item
    PanelItem(std::shared_ptr<MacroGroup> g) : group(std::move(g)) {}  // NOLINT
    bool empty() const { return record == nullptr && group == nullptr; }
    // The same record (by serial id) or the same macro group (by key).
    // Reads neither record: either may be gone.
    bool same(const PanelItem& other) const;
};

// An edit: a text for a record's key, or the three typed X, Y, Z texts of a
// macro group (key "position").
using ChangeValue = std::variant<std::string, std::array<std::string, 3>>;
using ChangeFn = std::function<void(const PanelItem& item, const std::string& key, const ChangeValue& value)>;

// What the panel asks of the main window; an empty function is "not there":
// the tool list is then just the automatic entry, the depth table button does
// nothing and the cut preview has no section.
struct EditPanelApp {
    std::function<std::vector<Tool>(int face)> tools_for_side;
    std::function<const MachineSetup*()> setup;
    std::function<void(WorkRec& work)> edit_depth_table;
    std::function<std::shared_ptr<const ProfileSection>(BarRec& bar)> section_for;
    // The record of a serial id while it is in the job, else nullptr. Without
    // it the shown record is taken to outlive the panel's use of it.
    std::function<Record*(std::uint64_t id)> find_record;
    // The job a shown macro group's members are looked up in. Without it a
    // group shows no members.
    std::function<const JbxJob*()> job;
};

// The extra panel of the main window, built into the given parent frame.
using ExtraFn = std::function<void(const std::string& parent)>;

// The scene of the cut card's 3D preview.
struct CutPreviewScene {
    std::string title;
    double length = 1.0, width = 1.0, height = 1.0;
    std::shared_ptr<const ProfileSection> section;
    CutAngles angles{90.0, 90.0, 90.0, 90.0};  // LH, RH, LV, RV
};

enum class CardKind { None, Job, Bar, Cut, Group, Work };

// One field of the shown card, as the view presents it.
struct Field {
    std::uint64_t id = 0;  // unique for the run; stale ids are ignored
    FieldSpec spec;
    int column = 0;        // work card: 0 position, 1 sizes, 2 technology
    bool compact = false;  // bar and cut cards
    std::string text;      // Text, Expression: the entry's text
    std::string result;    // Expression: the result label
    bool zero = false;     // Expression: the white "zero" style
    bool on = false;       // Check
    std::vector<std::string> entries;  // Face, Tool, MillDir: the choice's entries
    std::vector<std::string> values;   // the text committed for each entry
    int current = 0;                   // the entry shown
    std::string depth;                 // DepthTable: the row count label
    std::unique_ptr<tk::Pending> live; // Expression: the pending live commit

    // The ttk style of the field's widget.
    std::string style() const;
};

// What the presenter needs from the panel's widgets.
class EditPanelPort {
public:
    virtual ~EditPanelPort() = default;
    // Destroys the body's widgets and builds the card of the model's fields.
    virtual void rebuild(bool scroll_top) = 0;
    // Shows a field's text, result label, style and choice again.
    virtual void update_field(std::uint64_t id) = 0;
    // Whether the field's entry has the keyboard focus.
    virtual bool has_focus(std::uint64_t id) const = 0;
    virtual void set_info(const std::string& text) = 0;
    // Rewrites the macro group's X, Y, Z entries.
    virtual void set_group_texts(const std::array<std::string, 3>& texts) = 0;
    // Draws the cut card's preview; false when there is no preview widget.
    virtual bool draw_cut_preview(const CutPreviewScene& scene) = 0;
};

class EditPanelModel {
public:
    EditPanelModel(ChangeFn on_change, EditPanelApp app, tk::Scheduler& scheduler, tk::Prompter& prompter);
    EditPanelModel(const EditPanelModel&) = delete;
    EditPanelModel& operator=(const EditPanelModel&) = delete;
    ~EditPanelModel();

    void attach(EditPanelPort* port) { port_ = port; }

    // Rebuilds the fields for an item (or nothing), with the info label's
    // text and the main window's extra panel.
    // With `extra_refills`, the extra panel's builder takes its frame with
    // what it built there for the last card of this kind and brings that up
    // to date (it builds into an empty frame as well); otherwise the frame is
    // emptied before every build.
    void show(PanelItem item, std::string info = {}, ExtraFn extra = {}, bool extra_refills = false);
    // Brings shown values up to date without rebuilding; a given info
    // replaces the info label's text.
    void refresh_values(std::optional<std::string> info = std::nullopt);

    // ---- from the widgets (stale ids do nothing)
    // The entry's text changed (typing).
    void typed(std::uint64_t id, const std::string& text);
    // Return, keypad Enter or leaving the field.
    void commit(std::uint64_t id);
    // A check box was clicked.
    void toggle(std::uint64_t id, bool on);
    // An entry of a choice was chosen.
    void choose(std::uint64_t id, int index);
    // The depth table button.
    void press_depth_table(std::uint64_t id);
    // The macro group's entries and its apply (button, Return, keypad Enter).
    void group_typed(int axis, const std::string& text);
    void apply_group_position();
    // A macro group position typed but not applied yet goes in as its
    // Return would put it (before the window leaves the record or the job).
    void commit_pending_group();

    // ---- what is shown
    const PanelItem& item() const { return item_; }
    // The shown record while it is in the job, else nullptr.
    Record* record() const;
    CardKind kind() const { return kind_; }
    const std::vector<Field>& fields() const { return fields_; }
    const Field* field(std::string_view key) const;
    const Field* field_by_id(std::uint64_t id) const;
    // Whether an info label is shown, and its text.
    bool has_info() const { return has_info_; }
    const std::string& info() const { return info_; }
    const ExtraFn& extra() const { return extra_; }
    bool extra_refills() const { return extra_refills_; }
    // The work card's title, the macro card's title.
    const std::string& title() const { return title_; }
    const std::string& help() const { return help_; }
    const std::array<std::string, 3>& group_texts() const { return group_texts_; }
    // The cut preview of the typed texts (nullopt when no cut is shown).
    std::optional<CutPreviewScene> cut_preview() const;
    // Draws the cut preview through the port (after the card is built and
    // on every change of the length or an end angle).
    void redraw_cut_preview();

    // ---- rules, also used by the main window
    // The shown text of a key: WY1 of a work rear-referenced, else stored.
    static std::string shown_text(Record& rec, std::string_view key);
    // The result label of an expression field with the entry text `text`.
    static std::string result_text(Record& rec, std::string_view key, std::string_view text);
    // Whether a typed text gives the white style (empty or |value| < 1e-12).
    static bool zero_text(Record& rec, std::string_view text);

private:
    Field* find(std::uint64_t id);
    Field make_field(const FieldSpec& spec, int column, bool compact);
    void fill_face(Field& f, WorkRec& work);
    void fill_tool(Field& f, WorkRec& work);
    void fill_milldir(Field& f, Record& rec);
    void live_commit(std::uint64_t id);
    // Commits a text for a key of the shown record.
    void set(const std::string& key, const std::string& text);
    void emit(const std::string& key, const ChangeValue& value);
    void reset_group_texts();
    void update(Field& f);
    // The field of `key` shows `line`, what its committed text is stored as,
    // and the notice is queued.
    void tell_one_line(const std::string& key, const std::string& line);

    ChangeFn on_change_;
    EditPanelApp app_;
    tk::Scheduler& scheduler_;
    tk::Prompter& prompter_;
    EditPanelPort* port_ = nullptr;

    PanelItem item_;
    CardKind kind_ = CardKind::None;
    std::vector<Field> fields_;
    std::uint64_t next_id_ = 0;
    std::uint64_t generation_ = 0;  // changes with every show
    bool has_info_ = false;
    std::string info_;
    ExtraFn extra_;
    bool extra_refills_ = false;
    std::string title_;
    std::string help_;
    std::array<std::string, 3> group_texts_;
    bool group_pending_ = false;  // typed into since shown or applied
    tk::Pending one_line_notice_;
};

}  // namespace kelvio::app
