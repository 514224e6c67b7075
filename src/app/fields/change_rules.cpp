/*
 * Works out what else must change when one field of a job record is edited, and writes it.
 * apply_field_edit handles ordinary edits: it translates a work's Y for a new face, stores the
 * value, lets auto_z move WHeight onto the section's surface and tells the caller what to renew.
 * auto_z relies on AutoZMemory, which holds the last text it wrote, to tell its own Z from one
 * typed by hand. Face 7 takes a separate path through apply_free_side once the dialog has an
 * answer. The preview, text and tool functions leave the document alone.
 */
#include "app/fields/change_rules.hpp"

#include <algorithm>
#include <cmath>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/geometry/coordinates.hpp"
#include "kelvio/geometry/workplane.hpp"
#include "kelvio/sections/surface.hpp"

namespace kelvio::app {

namespace {

bool cardinal(std::int64_t face) { return face == 1 || face == 2 || face == 3 || face == 6; }

// A bar number in its plain form, 0 when it has no finite value.
double bar_number(const BarRec* bar, std::string_view key) {
    // A missing bar and an unreadable number both count as 0, so callers go on with a zero size
    // instead of failing.
    if (bar == nullptr) return 0.0;
    EvalResult r = evaluate_checked(bar->s(key));
    return r.ok() ? r.value : 0.0;
}

const BarRec* bar_of(const WorkRec& work) { return work.cut != nullptr ? work.cut->bar : nullptr; }

// Replaces the first entry with this key where it stands, so the write order of the list is kept,
// and appends only when the key is missing.
void set_or_append(TextList& list, const std::string& key, std::string value) {
    for (auto& [k, v] : list) {
        if (k == key) {
            v = std::move(value);
            return;
        }
    }
    list.emplace_back(key, std::move(value));
}

bool has(const TextList& list, std::string_view key) {
    return std::any_of(list.begin(), list.end(), [&](const auto& kv) { return kv.first == key; });
}

}  // namespace

// The pointer leads into the map: it is valid until the entry is forgotten or cleared, and a later
// remember for the same work changes the text behind it.
const std::string* AutoZMemory::find(const WorkRec& work) const {
    auto it = texts_.find(work.id());
    return it == texts_.end() ? nullptr : &it->second;
}

void AutoZMemory::remember(const WorkRec& work, std::string text) { texts_[work.id()] = std::move(text); }

void AutoZMemory::forget(const WorkRec& work) { texts_.erase(work.id()); }

// Pairs are tested in order, and whatever is left lands on the face centre. From 2 to 3, "10"
// becomes "-(10)"; from 1 to 2 the old text is dropped for "(y/2)*-1"; from 7 to 1 it becomes
// "y/2".
std::optional<std::string> wy1_after_face_change(std::int64_t old_face, std::int64_t new_face, std::string_view wy1) {
    if (old_face == new_face || new_face == 7) return std::nullopt;
    auto top_or_bottom = [](std::int64_t f) { return f == 1 || f == 6; };
    auto front_or_rear = [](std::int64_t f) { return f == 2 || f == 3; };
    if (top_or_bottom(old_face) && top_or_bottom(new_face)) {
        // Goes through the form the operator sees: the stored text is turned into the old face's
        // input, and that input is stored again by the new face's rule.
        return store_work_y_input(static_cast<int>(new_face), work_y_input(static_cast<int>(old_face), wy1));
    }
    if (front_or_rear(old_face) && front_or_rear(new_face)) {
        // An empty Y is 0 on both faces and stays empty.
        if (text::strip(wy1).empty()) return std::string(wy1);
        // The parentheses negate the whole expression: "y-10" must become "-(y-10)", since "-y-10"
        // has another value.
        return "-(" + std::string(wy1) + ")";
    }
    return (new_face == 2 || new_face == 6) ? std::string("(y/2)*-1") : std::string("y/2");
}

// WHeight is left out on purpose of the rule: an edit of Z itself must not seat the work again and
// overwrite what was typed. WX1 is absent because dxf_surface does not use X.
bool reseats_z(std::string_view key) {
    return key == "WY1" || key == "WSide" || key == "WW1" || key == "WW2" || key == "WAngle" || key == "WType";
}

bool rebuilds_panel(std::string_view key) {
    constexpr std::string_view suffix = "Disable";
    // The size test comes first because the subtraction would wrap around for a key shorter than
    // the suffix.
    const bool disable = key.size() >= suffix.size() && key.substr(key.size() - suffix.size()) == suffix;
    return disable || key == "WSide" || key == "WType" || key == "WMillDir" || key == "WTPreFixTIdent" ||
           key == "WXMirror" || key == "WDTSecIntr";
}

std::optional<double> dxf_surface(WorkRec& work, const ProfileSection* section) {
    if (section == nullptr) return std::nullopt;
    const std::int64_t face = work.side();
    if (!cardinal(face)) return std::nullopt;
    const std::string type = work.wtype();
    // Half the work's extent across the bar: types L and R take it from WW2, others from WW1. An R
    // with WW1 40 and WW2 20 gives 10, and a negative size counts as 0.
    const double half = std::max(0.0, (type == "L" || type == "R" ? work.num("WW2") : work.num("WW1")) / 2.0);
    const BarRec* bar = bar_of(work);
    return surface_height(section, static_cast<int>(face), work.num("WY1"), bar_number(bar, "BWidth"),
                          bar_number(bar, "BHeight"), half);
}

std::string surface_text(double z) { return z == 0.0 ? std::string("0") : text::format_g(z); }

// Compares the present text with the remembered one. If "-5" was written and "-5" is still there,
// Z is automatic and may move; if "-7" is there, it was typed and only force replaces it.
bool auto_z(Document& doc, WorkRec& work, const ProfileSection* section, AutoZMemory& memory, bool setting_on,
            bool force) {
    if (!force && !setting_on) return false;
    std::string present(text::strip(work.s("WHeight")));
    if (present.empty()) present = "0";
    const std::string* remembered = memory.find(work);
    // Without an entry, only an empty field or these spellings of zero count as untouched; another
    // text such as "0.00" is taken as typed by hand.
    const bool by_hand = remembered == nullptr ? (present != "0" && present != "0.0" && present != "-0")
                                               : *remembered != present;
    if (by_hand && !force) return false;
    const std::optional<double> surface = dxf_surface(work, section);
    if (!surface) return false;
    const std::string z = surface_text(*surface);
    // Recorded even when the text already matches, so a forced call on a typed Z that happens to
    // equal the surface makes it automatic from then on.
    memory.remember(work, z);
    if (z == present) return false;
    doc.set(work, "WHeight", z);
    return true;
}

// The order matters: the face is checked and the new Y worked out while the record still holds its
// old values, then the value and WY1 are written, and auto_z comes last because it reads both from
// the record.
FieldEditOutcome apply_field_edit(Document& doc, Record& rec, std::string_view key, std::string_view value,
                                  const ProfileSection* section, AutoZMemory& memory, bool auto_z_on) {
    FieldEditOutcome out;
    auto* work = dynamic_cast<WorkRec*>(&rec);
    std::optional<std::string> new_y;
    if (work != nullptr && key == "WSide") {
        const auto face = text::parse_integer(text::strip(value));
        // Thrown before the first write, so the record keeps its old face and Y.
        if (!face) throw InvalidValue("Geçersiz yüz numarası: '" + std::string(value) + "'");
        const std::int64_t old_face = work->side();
        if (*face != old_face) {
            if (*face == 7) {
                // Returns before the value is stored: the work stays on its old face until the
                // dialog's result is applied.
                out.open_free_side = true;
                return out;
            }
            new_y = wy1_after_face_change(old_face, *face, work->s("WY1"));
        }
    }
    doc.set(rec, key, value);
    if (new_y) doc.set(rec, "WY1", *new_y);
    if (work != nullptr && reseats_z(key)) auto_z(doc, *work, section, memory, auto_z_on);
    out.bar_changed = dynamic_cast<BarRec*>(&rec) != nullptr;
    out.rebuild_panel = rebuilds_panel(key);
    return out;
}

bool free_side_allowed(WorkRec& work) { return work.wtype() != "S"; }

// For a work on face 1, a result holding only WX1 "100" becomes WX1 "100", WY1 "0", WHeight "0",
// WTPreFixTIdent "" and WSide "7". A work already on face 7 keeps its Y, Z and tool unless the
// result names them.
TextList free_side_values(WorkRec& work, const TextList& result) {
    TextList out = result;
    if (work.side() != 7) {
        if (!has(out, "WY1")) out.emplace_back("WY1", "0");
        if (!has(out, "WHeight")) out.emplace_back("WHeight", "0");
        // Overrides even a tool given in the result, unlike WY1 and WHeight above, where the
        // result wins.
        set_or_append(out, "WTPreFixTIdent", "");
    }
    set_or_append(out, "WSide", "7");
    return out;
}

void apply_free_side(Document& doc, WorkRec& work, const TextList& result) {
    for (const auto& [k, v] : free_side_values(work, result)) doc.set(work, k, v);
}

bool apply_depth_table(Document& doc, WorkRec& work, const std::vector<DepthRow>& rows,
                       std::optional<double> single_depth, bool has_wall_intervals, const ProfileSection* section,
                       AutoZMemory& memory, bool auto_z_on) {
    // With no rows and no single depth, only the table is written and WDepth keeps its text.
    doc.set_depth_table(work, rows);
    if (rows.empty() && single_depth) doc.set(work, "WDepth", text::format_g(*single_depth));
    if (!rows.empty() && has_wall_intervals) return auto_z(doc, work, section, memory, auto_z_on);
    return false;
}

std::optional<FreeSidePreview> free_side_preview(JbxJob& job, MachineSetup* setup, CutRec& cut, WorkRec& source,
                                                 const TextList& values) {
    FreeSidePreview out;
    out.cut = std::make_unique<CutRec>(cut.sec, cut.bar);
    auto sec = std::make_shared<Section>(*source.sec);
    for (const auto& [k, v] : values) sec->values.set(k, v);
    out.cut->works.push_back(std::make_unique<WorkRec>(std::move(sec), out.cut.get()));
    // The copy has an id of its own, and preview_cut's map is searched by that id, not by the
    // source's.
    const std::uint64_t id = out.cut->works.back()->id();
    std::map<std::uint64_t, WorkPreview> previews = preview_cut(job, setup, *out.cut);
    auto it = previews.find(id);
    if (it == previews.end()) return std::nullopt;
    out.preview = std::move(it->second);
    // Pointing the record back at the source lets with_preview file the result under the source's
    // id, where it replaces that work's own preview.
    out.preview.rec = &source;
    return out;
}

std::map<std::uint64_t, WorkPreview> with_preview(const std::map<std::uint64_t, WorkPreview>& previews,
                                                  const WorkPreview& preview) {
    std::map<std::uint64_t, WorkPreview> out = previews;
    if (preview.rec != nullptr) out[preview.rec->id()] = preview;
    return out;
}

// dxf_surface gives the same empty answer for a missing section, an unsuitable face and missing
// material, so the first two are tested beforehand to name the actual reason.
std::string work_extra_text(WorkRec& work, const ProfileSection* section) {
    if (section == nullptr) return "Z: bu barda DXF kesiti yok - yüzey sınır kutusundan alınır.";
    if (!cardinal(work.side())) return "Z: ara açılı yüzde otomatik yüzey bulunmuyor.";
    const std::optional<double> surface = dxf_surface(work, section);
    if (!surface) return "Z: bu konumda DXF'te malzeme bulunamadı (Y değeri profilin dışında olabilir).";
    std::string now(text::strip(work.s("WHeight")));
    if (now.empty()) now = "0";
    return "DXF'e göre bu konumda malzeme yüzeyi: Z = " + text::format_g(*surface) + " mm   (şu an " + now + ")";
}

std::string free_side_summary(WorkRec& work) {
    const BarRec* bar = bar_of(work);
    const double width = bar_number(bar, "BWidth");
    try {
        const WorkPlane plane = work_plane(work, width, bar_number(bar, "BHeight"));
        const Point3 o = plane.origin();
        // Y is shown as bar width minus the plane's own y: with a width of 100 and an origin at 30
        // it reads 70.
        return "Çalışma düzlemi   A " + text::format_g(machine_angle(plane.frame.theta)) + "°   ·   Başlangıç X " +
               text::format_g(o.x) + " / Y " + text::format_g(width - o.y) + " / Z " + text::format_g(o.z);
    } catch (const InvalidValue& e) {
        return marked_message(e);
    }
}

std::string size_mismatch_text(double bar_width, double bar_height, double section_width, double section_height) {
    return "⚠ Bar ölçüsü " + text::format_g(bar_width) + "×" + text::format_g(bar_height) + ", DXF " +
           text::format_fixed(section_width, 2) + "×" + text::format_fixed(section_height, 2) +
           " - yüzey kayıyor.  Bar'ı DXF'e eşitle";
}

std::vector<Tool> tools_for_side(const MachineSetup* setup, int face) {
    std::vector<Tool> out;
    if (setup == nullptr) return out;
    for (const Tool& t : setup->tools) {
        if (t.active && (t.type == "MILL" || t.type == "DRILL") && t.place >= 1 && t.place <= 29) out.push_back(t);
    }
    // For face 2, tools in places 5 and 3 on side 1 and place 7 on side 2 come out as 7, 3, 5. The
    // stable sort keeps the setup's order for tools sharing a place.
    std::stable_sort(out.begin(), out.end(), [face](const Tool& a, const Tool& b) {
        const bool fa = a.xside == face;
        const bool fb = b.xside == face;
        if (fa != fb) return fa;
        return a.place < b.place;
    });
    return out;
}

}  // namespace kelvio::app
