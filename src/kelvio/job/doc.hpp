#pragma once
// JBX job files: the reader, the writer and the job being edited.
//
// A JBX file is the section text of kvfile with the sections OPTIONS, JOB,
// BAR, CUT and WORK; the tree is given by the order of the sections (a CUT
// belongs to the last BAR, a WORK to the last CUT). A SIMULATION section opens
// a tail of SIMUWORK sections that give the works' simulation order.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/job/kvfile.hpp"
#include "kelvio/job/model.hpp"

namespace kelvio {

// A loaded job.
struct JbxJob {
    std::string path;                           // read from / last saved to; empty for a new job
    ValueMap options;                           // every OPTIONS section merged
    std::unique_ptr<JobRec> job;                // the JOB section
    std::vector<std::unique_ptr<BarRec>> bars;  // in file order
    std::vector<std::string> warnings;          // load warnings

    JbxJob();
    // Empties the number cache of every record and every work's error list.
    void invalidate();
    // The record of a serial id in this job (the job record, a bar, cut or
    // work), or null once it is gone.
    Record* find(std::uint64_t id);
    const Record* find(std::uint64_t id) const;
};

// Calls f(bar, bar_index, cut, cut_index) for every enabled cut of every
// enabled bar, in job order; the places are 0-based and count the disabled
// records, as the places an operator reads do.
template <class F>
void for_each_enabled_cut(JbxJob& job, F&& f) {
    for (std::size_t b = 0; b < job.bars.size(); ++b) {
        BarRec& bar = *job.bars[b];
        if (bar.disabled()) continue;
        for (std::size_t c = 0; c < bar.cuts.size(); ++c) {
            CutRec& cut = *bar.cuts[c];
            if (!cut.disabled()) f(bar, b, cut, c);
        }
    }
}

// Reads a job file. Failures of reading pass on.
JbxJob load_jbx(const std::string& path);
JbxJob load_jbx(const std::filesystem::path& path);
// Builds the job tree from parsed sections (what load_jbx does after parsing).
JbxJob jbx_from_sections(std::vector<Section> sections, std::string path = {});

// The job template templates/template.jbx under the source root; its first
// section of each name is the prototype of new records of that kind. It is
// read on first use and kept for the run.
std::filesystem::path template_path();
// Points the template at another file and forgets the prototypes read so far.
void set_template_path(const std::filesystem::path& path);

// A value given to _new_section: a text, a whole number or a number.
struct FieldValue {
    std::string text;
    FieldValue(std::string t) : text(std::move(t)) {}
    FieldValue(const char* t) : text(t) {}
    FieldValue(std::string_view t) : text(t) {}
    FieldValue(int v) : text(std::to_string(v)) {}
    FieldValue(long v) : text(std::to_string(v)) {}
    FieldValue(long long v) : text(std::to_string(v)) {}
    FieldValue(unsigned long v) : text(std::to_string(v)) {}
    FieldValue(unsigned long long v) : text(std::to_string(v)) {}
    // %g form below 1e15 in magnitude, else the shortest round-trip form.
    FieldValue(double v);
};
using FieldValues = std::vector<std::pair<std::string, FieldValue>>;

// Work type code -> Turkish name, in display order.
struct WorkTypeName {
    const char* code;
    const char* name;
};
inline constexpr WorkTypeName WORK_TYPES[] = {
    {"C", "Daire cep"},          {"D", "Delik (delme)"}, {"L", "Kanal / uzun delik"},
    {"R", "Dikdörtgen cep"},     {"M", "Serbest freze"}, {"PZ", "Barel cep"},
    {"S", "Kertme"},
};

// Default sizes WW1, WW2, WW3 (mm) of a new work, or of a work whose type changes.
struct WorkDimensions {
    const char* code;
    double ww1, ww2, ww3;
};
inline constexpr WorkDimensions WORK_DIMENSION_DEFAULTS[] = {
    {"C", 10, 0, 0},  {"D", 8, 0, 0},    {"L", 30, 8, 0}, {"R", 40, 20, 0},
    {"M", 100, 8, 0}, {"PZ", 20, 13, 38}, {"S", 30, 3, 0},
};
// The defaults of a type code, or nullptr.
const WorkDimensions* work_dimension_defaults(std::string_view code);

// Face number -> Turkish name, in display order.
struct SideName {
    int side;
    const char* name;
};
inline constexpr SideName SIDES[] = {{1, "Üst"}, {2, "Ön"}, {6, "Alt"}, {3, "Arka"}, {7, "Ara açılar"}};

// The work keys that tie a work to a placed operation macro.
inline constexpr const char* MACRO_KEYS[] = {"WKelvioMacroInstance", "WKelvioMacroBatchX",
                                             "WKelvioMacroY", "WKelvioMacroZ"};

// A detached copy of a work, cut or bar with its children, held between copy
// (or cut) and paste. Its sections are independent copies, so it can be pasted
// any number of times.

// The refusal of a paste of a snapshot of `kind` where it does not belong:
// "<kind> bu hedefe yapıştırılamaz", the kind by the snapshot's own word; a
// window names the kind in our words ("Kesim"), translated.
WrongKind paste_refused(const std::string& kind);

struct ClipboardSnapshot {
    struct WorkCopy {
        Section sec;
        // The work's simulation order. A paste gives new records, which
        // have none; the bar distribution, which moves cuts through
        // snapshots, puts it back on the moved works.
        std::map<double, std::int64_t> simu_order;
    };
    struct CutCopy {
        Section sec;
        std::vector<WorkCopy> works;
    };
    std::string kind;  // "work", "cut", "bar" or "macro"
    Section sec;       // the copied record's section (work, cut or bar)
    std::vector<WorkCopy> works;  // kind "cut": the cut's works
    std::vector<CutCopy> cuts;    // kind "bar": the bar's cuts
    // Kind "macro": a placed macro group, made and pasted by the operation macros.
    std::shared_ptr<const void> macro;
};

// The job being edited: the job tree, its file path and an unsaved-changes flag.
// The editing operations (set, unset, add, copy, delete ...) build on this.
class Document {
public:
    // An empty job without options and bars (nothing read from the template).
    Document() = default;
    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    // The job of a file; clean.
    static Document open(const std::string& path);
    static Document open(const std::filesystem::path& path);
    // A new job from the template: its options and a JOB record with
    // JIdentNo = ident and a new JUid; clean. ("new" is a keyword in C++.)
    static Document new_(std::string_view ident = "YENI_IS");

    // The JBX text of the job, CR LF line ends. Renumbers BNo and CNo.
    std::string to_text();
    // Writes to_text() as cp1254 (unencodable characters as "?") to `path`,
    // else to the document's path; returns the path written. The file is
    // replaced durably. Afterwards path and job.path are the path written and
    // the document is clean; on failure both stay as they were. `replaced`,
    // when given, receives the characters written as "?" (see text::encode),
    // which the caller tells the user of (text::replaced_note).
    std::string save(const std::string& path = {}, std::string* replaced = nullptr);

    // A copy of the template's prototype section `name` with the given values
    // set (present keys keep their place, new keys are appended).
    SectionPtr _new_section(std::string_view name, const FieldValues& values = {});
    // "{" + a random version 4 UUID, lower-case hex + "}".
    static std::string _uid();

    // ---- editing. Every change marks the document dirty; changes that can
    // alter an evaluated number also invalidate the cached numbers. Every
    // failure is raised before anything changes.

    // Stores the text under the key (an unchanged text changes nothing).
    void set(Record& rec, std::string_view key, std::string_view value);
    void set(Record& rec, std::string_view key, std::int64_t value);
    // Removes the key when the record has it.
    void unset(Record& rec, std::string_view key);
    // Replaces the work's stepped depth table (an empty list removes it) and
    // sets WDepth to the deepest row.
    void set_depth_table(WorkRec& work, const std::vector<DepthRow>& rows);
    // Empties every number cache and every work's error list.
    void invalidate();

    BarRec& add_bar(std::string_view ident = "PROFIL", double width = 60, double height = 60,
                    double length = 6000, const FieldValues& extra = {});
    CutRec& add_cut(BarRec& bar, double length = 1000, const FieldValues& extra = {});
    WorkRec& add_work(CutRec& cut, std::string_view wtype = "C", int side = 1,
                      const FieldValues& extra = {});
    // A copy with new identifiers, inserted right after the source.
    Record& duplicate(Record& rec);
    // A copy mirrored in X or Y ("x"/"y" accepted too).
    WorkRec& mirror_work(WorkRec& work, std::string_view axis);
    // A copy on the opposite face (1 <-> 6, 2 <-> 3).
    WorkRec& push_through_copy(WorkRec& work);
    ClipboardSnapshot copy_snapshot(const Record& rec) const;
    // Pastes a work under a cut, a cut under a bar, a bar under the job record;
    // after `after` when it is one of the target's children, else at the end.
    Record& paste_snapshot(const ClipboardSnapshot& snap, Record& target, const Record* after = nullptr,
                           double shift_by = 0);
    // Removes a work, a cut with its works, or a bar with its cuts.
    void delete_(Record& rec);

    JbxJob job;
    std::string path;
    bool dirty = false;
    // The options key order of a new document (the template's OPTIONS order);
    // absent for an opened file.
    std::optional<std::vector<std::string>> options_order;
};

}  // namespace kelvio
