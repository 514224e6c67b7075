#pragma once
// The rules of the main window's plan edit commands, free of Tk: where a
// paste goes, what a delete removes and how it asks, the bar distribution
// report, the activity toggle, the macro sources, the pattern copies, the
// type change, the new work's values and the checks of the technology and
// measurement-mark editors. The main window (plan/edit.cpp) calls them and
// then rebuilds the plan and selects the result.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/plan/jobplan.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/job/optimization.hpp"
#include "kelvio/machine/machine.hpp"

namespace kelvio::app {

namespace planedit {
inline constexpr const char* PASTE_TITLE = "Yapıştır";
inline constexpr const char* PASTE_LEVEL = "Kopyalanan öğe bu seviyeye yapıştırılamıyor.";
inline constexpr const char* OPPOSITE_TITLE = "Karşı yüze kopyala";
inline constexpr const char* OPTIMIZE_TITLE = "Boy optimizasyonu";
inline constexpr const char* OPTIMIZE_UNCHANGED = "Bu bardaki kesimler zaten bar boyuna sığıyor; yerleşim değişmedi.";
inline constexpr const char* MACROS_TITLE = "Makrolar";
inline constexpr const char* MACRO_ONE_CUT = "Makroya kaydetmek için aynı kesime ait işlemleri seçin.";
inline constexpr const char* PATTERN_TITLE = "Dizilim";
inline constexpr const char* PATTERN_COUNT = "Ek kopya sayısı:";
inline constexpr const char* PATTERN_SPACING = "X yönündeki aralık (mm):";
inline constexpr const char* PATTERN_FAILED = "Kopyalar oluşturulamadı: ";
inline constexpr const char* DELETE_TITLE = "Sil";
inline constexpr const char* ADD_WORK_TITLE = "İşlem ekle";
inline constexpr const char* ADD_WORK_NO_CUT = "Önce bir bar ve kesim ekleyin.";
inline constexpr const char* CHANGE_TYPE_TITLE = "İşlem türünü değiştir";
inline constexpr const char* CHANGE_TYPE_NO_WORK = "Önce değiştirmek istediğin işlemi seç.";
inline constexpr const char* CHANGE_TYPE_SAW_FREE = "Kertme için önce standart bir yüz seçin.";
inline constexpr const char* TECH_WINDOW = "İşlem teknolojisi";
inline constexpr const char* TECH_HEADING = "Takım ve teknoloji değerleri";
inline constexpr const char* TECH_TITLE = "Teknoloji";
inline constexpr const char* TECH_NOT_NUMBER = "Değerler sayı olmalı.";
inline constexpr const char* TECH_AUTO = "Otomatik";
inline constexpr const char* MARKS_WINDOW = "Ölçüm işaretleri";
inline constexpr const char* MARKS_HEADING = "JBX ölçüm işaretleri";
inline constexpr const char* MARKS_HINT =
    "Mevcut JBX tuple değerini düzenleyin. Boş bırakmak ölçüm işaretlerini kaldırır.";
inline constexpr const char* MARKS_BAD = "Değer parantezli tuple biçiminde olmalı.";
inline constexpr const char* APPLY = "Uygula";
}  // namespace planedit

// The record a record hangs under: a work's cut, a cut's bar, a bar's job
// record; nullptr for the job record and unknown kinds.
Record* plan_parent(Record& rec, JbxJob& job);

// The current bar of a selection: the bar, the bar of a cut, of a work's or
// a macro group's cut, else the job's last bar; nullptr without bars.
BarRec* current_bar_of(const PlanItem& sel, JbxJob& job);

// Where a paste of a clipboard kind ("work", "macro", "cut", "bar") goes for
// a selection; nullopt when the kind cannot go to that level.
struct PasteTarget {
    Record* parent = nullptr;
    const Record* after = nullptr;  // nullptr: at the end
};
std::optional<PasteTarget> paste_target(std::string_view kind, const PlanItem& sel, JbxJob& job);

// The records a delete removes: the selected rows' records (a macro group
// standing for its member works; only bars, cuts and works, each once, in
// selection order), else the current selection when it is one; of them
// those whose parent is not among them. Groups' members are looked up in `job`.
std::vector<Record*> delete_targets(const std::vector<PlanItem>& selected, const PlanItem& current,
                                    const JbxJob& job);
// The question asked before deleting them.
std::string delete_question(const std::vector<Record*>& targets);

// The report lines of a bar distribution, joined with line breaks.
std::string optimize_report(const OptimizeResult& result, const BarRec& bar);

// The activity key of a record ("WDisable", "CDisable", "BDisable"), empty
// for the job record.
std::string disable_key(const Record& rec);
// Flips the activity: a work, cut or bar by its key, a macro group as a
// whole (every member gets 0 when all are disabled, else 1). Returns false
// when the item has no activity.
bool toggle_activity(Document& doc, const PlanItem& item);

// The works a macro is made from: the selected works and the members of the
// selected groups in job order; else all works of a selected cut, or of
// `current_cut` for a selected bar. InvalidValue MACRO_ONE_CUT when they
// belong to more than one cut.
std::vector<WorkRec*> macro_sources(const std::vector<PlanItem>& selected, const PlanItem& sel,
                                    CutRec* current_cut, JbxJob& job);
// The cut a macro is applied to before the sources decide.
CutRec* macro_target(const PlanItem& sel, CutRec* current_cut, const JbxJob& job);
// The status line after works came from a macro.
std::string macro_added_status(const WorkRec& first, std::size_t count);

// The pattern's copies of `work`: `count` pastes into its cut, each after
// the previous, shifted by i × spacing in X. Each copy goes into `made` as it
// is made; a failure passes on and the copies made before it stay.
void make_pattern(Document& doc, WorkRec& work, int count, double spacing, std::vector<WorkRec*>& made);
// The pattern box answers: an integer 1..100, a number -100000..100000
// (decimal comma allowed); nullopt when the text is not one.
std::optional<int> pattern_count(std::string_view text);
std::optional<double> pattern_spacing(std::string_view text);

// The type change's sizes and type: WW1..WW3 from the new type's defaults
// (a zero default removes the key), then WType.
void change_type(Document& doc, WorkRec& work, std::string_view wtype);

// The values of a new work on a standard face: WX1 = half the cut's length
// to one decimal.
FieldValues new_work_values(CutRec& cut);
// The face-7 draft: a work of the template outside the job with the type,
// face 1, that WX1, the type's sizes, WDepth 10 and zero Y, Z, angle and mirror.
std::unique_ptr<WorkRec> free_work_draft(Document& doc, CutRec& cut, std::string_view wtype);

// The technology editor's tool choices: "Otomatik" (empty ident) then
// "T<place> · <ident>" per active tool in file order.
std::vector<std::pair<std::string, std::string>> technology_choices(const MachineSetup* setup);
// The shown choice for a work's fixed tool: its index, 0 ("Otomatik") when
// no choice has exactly that ident.
std::size_t technology_choice_index(const std::vector<std::pair<std::string, std::string>>& choices,
                                    std::string_view ident);
// A field's stored form (trimmed, comma made a point); nullopt when a
// non-empty field is not a number.
std::optional<std::string> technology_value(std::string_view text);
// Writes the editor's answer: false (nothing written) when a field is not a
// number. The fields are WTechSpeed, WTechFeed, WTechZFeed.
bool apply_technology(Document& doc, WorkRec& work, std::string_view tool_ident,
                      const std::vector<std::string>& fields);
inline constexpr const char* TECH_KEYS[] = {"WTechSpeed", "WTechFeed", "WTechZFeed"};

// The measurement marks as stored: the trimmed text, "()" when empty;
// nullopt unless it begins with "(" and ends with ")".
std::optional<std::string> measurement_value(std::string_view text);

}  // namespace kelvio::app
