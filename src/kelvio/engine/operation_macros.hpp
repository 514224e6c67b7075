#pragma once
// Operation macros: named, reusable sets of work records.
//
// A placed macro is a set of ordinary WORK records that share an instance key
// (WKelvioMacroInstance); the plan shows them as one group node. The user's
// macro library is the JSON file operation-macros.json in the per-user Kelvio
// folder; it is read afresh by every operation and written whole, durably, by
// every change. A damaged file is reported and never overwritten.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/geometry/geometry.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/job/model.hpp"

namespace kelvio {

// Work keys of a placed macro.
inline constexpr std::string_view MACRO_INSTANCE = "WKelvioMacroInstance";
inline constexpr std::string_view MACRO_NAME = "WMacroName";
inline constexpr std::string_view MACRO_BATCH_X = "WKelvioMacroBatchX";
// The group's Y and Z offsets, set by moves, in this order.
inline constexpr std::string_view GROUP_OFFSETS[] = {"WKelvioMacroY", "WKelvioMacroZ"};
// Longest macro name, in characters.
inline constexpr std::size_t MACRO_NAME_MAX = 120;

// One stored work: key -> text values in their stored order, and the key
// order when the store gave one.
struct StoredWork {
    ValueMap values;
    std::optional<std::vector<std::string>> order;
};

// One macro of the library.
struct MacroEntry {
    std::string id;    // random UUID, 36 characters, lower case; never changes
    std::string name;  // 1 to 120 characters, one line, unique by name_key
    std::vector<StoredWork> works;
};

// The operations of one macro instance of a cut (built by macro_tree). The
// cut and the members are named by their serial ids, so a group kept across
// an edit or a reload of the job never reaches a freed record: each use looks
// them up in the job, and records no longer there are left out.
struct MacroGroup {
    std::uint64_t cut_id = 0;            // the cut's serial id
    std::string identity;                // the instance key
    std::vector<std::uint64_t> work_ids; // members' serial ids, in the cut's order

    // Stays equal across rebuilds of the plan.
    std::pair<std::uint64_t, std::string> key() const;
    // The cut while it is in the job, else nullptr.
    CutRec* cut(const JbxJob& job) const;
    // The members still in the job, in the cut's order.
    std::vector<WorkRec*> works(const JbxJob& job) const;
    // The members in `cut` (none when it is not the group's cut).
    std::vector<WorkRec*> works(const CutRec& cut) const;
    // The first member's WMacroName, or "Makro".
    std::string name(const JbxJob& job) const;
    // Every member is disabled.
    bool disabled(const JbxJob& job) const;
    // (x, y, z): where the first operation stands in X, and the Y and Z
    // offsets that moves have added.
    Point3 position(const JbxJob& job) const;
    // Moves every member so that position() becomes the three values (texts,
    // a decimal comma accepted). Checks every member before changing any.
    void move(Document& doc, const std::array<std::string, 3>& values) const;
};

// A row of a cut's plan: a plain work, or a macro group.
struct MacroRow {
    WorkRec* work = nullptr;
    std::shared_ptr<MacroGroup> group;
};
// The cut's works in order; the members of one instance form one group row,
// standing where its first member stands.
std::vector<MacroRow> macro_tree(CutRec& cut);

// The default library file: operation-macros.json in the per-user Kelvio folder.
std::filesystem::path library_path();

// Comparison key of macro names: NFC, case folded, U+0307 removed, U+0131
// made "i" ("I", "İ", "ı" and "i" compare equal).
std::string name_key(std::string_view text);
// A checked, trimmed macro name (InvalidValue with the Turkish message).
std::string _name(std::string_view text);
// A new WORK section from a stored work (InvalidValue when it is not valid).
Section _work(const StoredWork& data);
// A position expression shifted by delta, keeping one added term.
std::string _shift(std::string_view text, double delta);

class MacroLibrary {
public:
    explicit MacroLibrary(std::filesystem::path path = library_path());

    const std::filesystem::path& path() const { return path_; }

    // The stored macros (empty when there is no file). A damaged file is an
    // InvalidValue failure.
    std::vector<MacroEntry> entries() const;
    // Stores works of one cut under a name, as a new macro or in place of the
    // macro `replace_id`; returns a copy of the stored macro.
    MacroEntry save(std::string_view name, const std::vector<WorkRec*>& works,
                    std::string_view replace_id = {});
    void rename(std::string_view identity, std::string_view name);
    // ("delete" is a keyword in C++.)
    void delete_(std::string_view identity);

    void _write(const std::vector<MacroEntry>& macros) const;

private:
    std::filesystem::path path_;
};

// New work records of a stored macro for `target`, not yet inserted.
std::vector<std::unique_ptr<WorkRec>> macro_records(const MacroEntry& entry, CutRec& target,
                                                    std::string_view batch_x_mm = "0");
// Appends a macro's new records to one of the document's cuts.
std::vector<WorkRec*> apply_macro(Document& doc, const MacroEntry& entry, CutRec* target,
                                  std::string_view batch_x_mm = "0");

// The clipboard content of a copied macro group.
struct MacroClip {
    std::string name;
    std::vector<StoredWork> works;  // every key and text of each member, with its order
};
// A snapshot of kind "macro" of the members in `job`; the document is not changed.
ClipboardSnapshot copy_macro(const MacroGroup& group, const JbxJob& job);
// Pastes a macro snapshot as a new instance into `target`, after `after` when
// that is one of the cut's works, else at the end; returns the first pasted work.
WorkRec& paste_macro(Document& doc, const ClipboardSnapshot& snapshot, CutRec& target,
                     const WorkRec* after = nullptr, double shift_by = 0);
// Makes the works (of one cut) one new macro instance in place; returns its key.
std::string bind_selection(Document& doc, const std::vector<WorkRec*>& works, std::string_view name,
                           std::string_view batch_x_mm);

}  // namespace kelvio
