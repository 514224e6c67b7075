#pragma once
// The rules the main window applies when the field editor reports an edit:
// the new Y of a work whose face changes, automatic Z on the profile's real
// material surface, the texts of the work's extra panel, the fixed tools
// offered per face, and the values written after the free-angle plane and
// depth table dialogs. Tk-free free functions over the document, the work and
// the bar's section; the main window calls them and refreshes its views.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/shell/theme.hpp"
#include "kelvio/engine/preview.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/sections/dxf.hpp"

namespace kelvio::app {

namespace fieldrules {
inline constexpr const char* FREE_SIDE_TITLE = "Ara açılar";
inline constexpr const char* SAW_NOT_FREE = "Kertme sabit testere çevrimini kullanır. Standart bir yüz seçin.";
inline constexpr const char* AUTO_Z_CHECK = "otomatik oturt";
inline constexpr const char* SNAP_BUTTON = "⤓ Yüzeye oturt";
inline constexpr const char* EDIT_PLANE_BUTTON = "Düzlemi düzenle…";
inline constexpr const char* WARN_BG = theme::size_warning::BG;
inline constexpr const char* WARN_FG = theme::size_warning::TEXT;
}  // namespace fieldrules

// Ordered key -> text pairs.
using TextList = std::vector<std::pair<std::string, std::string>>;

// The automatic-Z memory: work -> the last WHeight text automatic Z wrote.
// Keyed by the record's serial id, so a later work never finds the entry of
// a deleted one.
class AutoZMemory {
public:
    const std::string* find(const WorkRec& work) const;
    void remember(const WorkRec& work, std::string text);
    // Drops the entry of a work that goes (its id is never reused anyway).
    void forget(const WorkRec& work);
    void clear() { texts_.clear(); }
    std::size_t size() const { return texts_.size(); }

private:
    std::map<std::uint64_t, std::string> texts_;
};

// The WY1 text after a face change from `old_face` to `new_face`, or nullopt
// when the face stays or the new face is 7 (the free-angle dialog decides):
// top <-> bottom keeps the distance from the rear face, front <-> rear
// negates the text, every other pair puts the work on the face centre.
std::optional<std::string> wy1_after_face_change(std::int64_t old_face, std::int64_t new_face, std::string_view wy1);

// The keys after whose edit a work is seated again (WY1, WSide, WW1, WW2,
// WAngle, WType), and those that change which fields the panel shows.
bool reseats_z(std::string_view key);
bool rebuilds_panel(std::string_view key);

// The WHeight of the material surface under a work, or nullopt without a
// section, on a face other than 1, 2, 3, 6, or with no material under it.
std::optional<double> dxf_surface(WorkRec& work, const ProfileSection* section);

// A surface as WHeight text: "%g", "0" for zero (also minus zero).
std::string surface_text(double z);

// Seats a work's Z on the surface when allowed: the setting is on (or
// forced) and the Z was not set by hand (or forced). Returns whether WHeight
// was written.
bool auto_z(Document& doc, WorkRec& work, const ProfileSection* section, AutoZMemory& memory, bool setting_on,
            bool force = false);

// What the main window has to do after apply_field_edit.
struct FieldEditOutcome {
    bool open_free_side = false;  // new face 7: open the free-angle dialog, nothing was written
    bool bar_changed = false;     // empty the section cache
    bool rebuild_panel = false;   // show the record again, else refresh values
};

// Writes a field editor edit of a job, bar, cut or work record: the face
// rules for a work's WSide, the value, the new WY1, automatic Z. `section`
// is the section of the work's bar (nullptr when none). An unreadable face
// number is an InvalidValue failure and changes nothing.
FieldEditOutcome apply_field_edit(Document& doc, Record& rec, std::string_view key, std::string_view value,
                                  const ProfileSection* section, AutoZMemory& memory, bool auto_z_on);

// Whether a work may go to face 7 (a saw notch may not).
bool free_side_allowed(WorkRec& work);
// The values the free-angle dialog's result writes, in order: the result,
// then (for a work not yet on face 7) WY1 and WHeight as "0" unless given and
// WTPreFixTIdent emptied, and WSide "7".
TextList free_side_values(WorkRec& work, const TextList& result);
// Writes them with the document.
void apply_free_side(Document& doc, WorkRec& work, const TextList& result);

// Writes the depth table dialog's answer: the rows (empty removes the
// table), WDepth for an empty table with a single depth, and automatic Z for
// a table while wall intervals exist. Returns whether WHeight was written.
bool apply_depth_table(Document& doc, WorkRec& work, const std::vector<DepthRow>& rows,
                       std::optional<double> single_depth, bool has_wall_intervals, const ProfileSection* section,
                       AutoZMemory& memory, bool auto_z_on);

// The live preview of a free-angle definition: a detached copy of `source`
// with the dialog's provisional values, under a copy of its cut that holds
// only that work. The document is never changed. The preview's record is the
// source work; the copies stay alive with it.
struct FreeSidePreview {
    std::unique_ptr<CutRec> cut;  // owns the copied work
    WorkPreview preview;
};
std::optional<FreeSidePreview> free_side_preview(JbxJob& job, MachineSetup* setup, CutRec& cut, WorkRec& source,
                                                 const TextList& values);
// A copy of the main window's preview map with `preview` under its work.
std::map<std::uint64_t, WorkPreview> with_preview(const std::map<std::uint64_t, WorkPreview>& previews,
                                                  const WorkPreview& preview);

// The Z read-out of a work's extra panel.
std::string work_extra_text(WorkRec& work, const ProfileSection* section);
// The plane summary of a face-7 work's extra panel (or the failure's message).
std::string free_side_summary(WorkRec& work);
// The bar-size warning button's text.
std::string size_mismatch_text(double bar_width, double bar_height, double section_width, double section_height);

// The fixed tools offered for a face: the active MILL and DRILL tools in
// places 1 to 29, those working on `face` first, then by place.
std::vector<Tool> tools_for_side(const MachineSetup* setup, int face);

}  // namespace kelvio::app
