#pragma once
// The job plan: the tree of the job's records (job, bars, cuts, macro groups,
// works), its row texts, tags and pictures, its counters and its footer.
//
// This part is free of Tk: JobPlan fills and relabels a tree through the
// PlanTreePort, which the panel (jobplan_view) implements over a
// ttk::treeview and tests implement with a fake.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"

namespace kelvio::app {

// One thing a plan row stands for: a record (job, bar, cut or work) or a
// macro group. The record is kept by its serial id and its handle, so an
// item kept across a delete or a reload of the job gives nothing once its
// record is gone. Two items are the same when they name the same record or
// hold the same group object.
struct PlanItem {
    std::uint64_t record_id = 0;  // the record's serial id; 0 without a record
    std::shared_ptr<Record* const> handle;  // the record while it exists
    std::shared_ptr<MacroGroup> group;

    PlanItem() = default;
    PlanItem(const Record* rec)  // NOLINT: a record is an item
        : record_id(rec != nullptr ? rec->id() : 0), handle(rec != nullptr ? rec->handle() : nullptr) {}
    PlanItem(const Record& rec) : record_id(rec.id()), handle(rec.handle()) {}  // NOLINT
    PlanItem(std::shared_ptr<MacroGroup> g) : group(std::move(g)) {}  // NOLINT

    // The record while it exists, else nullptr.
    Record* record() const { return handle ? *handle : nullptr; }
    // No group and no record (a record that is gone leaves the item empty).
    bool empty() const { return !group && record() == nullptr; }
    explicit operator bool() const { return !empty(); }
    JobRec* job() const { return dynamic_cast<JobRec*>(record()); }
    BarRec* bar() const { return dynamic_cast<BarRec*>(record()); }
    CutRec* cut() const { return dynamic_cast<CutRec*>(record()); }
    WorkRec* work() const { return dynamic_cast<WorkRec*>(record()); }
    MacroGroup* macro() const { return group.get(); }

    friend bool operator==(const PlanItem& a, const PlanItem& b) {
        return a.record_id == b.record_id && a.group == b.group;
    }
};

// ---------------------------------------------------------------- row texts

inline constexpr std::string_view NO_SELECTION_TEXT = "İş planından bir öğe seçin.";
// The captions of the counters of bars, cuts and works (each read in its
// form for the number above it).
inline constexpr std::array<std::string_view, 3> COUNT_NOUNS{"BAR", "KESİM", "İŞLEM"};
inline constexpr std::string_view SELECTION_TITLE = "SEÇİLİ ÖĞE";

// The shown name of a work type code ("Delik" for D ...), else the code.
std::string work_type_name(std::string_view code);
// The shown name of a face number, else the number.
std::string side_name(std::int64_t side);
// Whether the row's record is disabled (the job never is; a macro group is
// when all its members are). A group's members are looked up in `job`;
// without it a group has none.
bool plan_disabled(const PlanItem& rec, const JbxJob* job = nullptr);
// Whether the NC leaves the work out because a number it reads of the work
// has no finite value (1e400); its row says so and shows "?" for it.
bool nc_skips(WorkRec& work);

// Two lines describing the record; bar_number is a bar's 1-based place in
// the job. Work numbers are evaluated in the work's variables.
std::string row_text(const PlanItem& rec, int bar_number = 0, const JbxJob* job = nullptr);
// The one-line form shown in the tree.
std::string compact_row_text(const PlanItem& rec, int bar_number = 0, const JbxJob* job = nullptr);
// The one-line form of a row text: each line's white space runs collapsed to
// one blank and trimmed, the lines joined with " · " (only the first line
// when `first_line_only`).
std::string compact_text(std::string_view text, bool first_line_only = false);

// The row tags: a kind tag ("job", "bar", "cut", "work"; none for a macro
// group), "warn" on a bar over its length, "off" on a disabled record.
std::vector<std::string> row_tags(const PlanItem& rec, const JbxJob* job = nullptr);
// The artwork name of a row: "job", "bar", "cut", a work's type code, or
// "work" for a macro group.
std::string icon_kind(const PlanItem& rec);
// The 1-based place of a bar in the job's bar list, 0 when it is not there.
int bar_number_of(const JbxJob& job, const BarRec* bar);
// The footer title for `count` selected rows.
std::string selection_title(int count);

// ---------------------------------------------------------------- the tree port

// What a row shows.
struct RowLook {
    std::string text;   // one line, Turkish source text
    std::string icon;   // artwork name (icon_kind)
    bool inactive = false;  // drawn from the inactive set
    std::vector<std::string> tags;
    bool operator==(const RowLook&) const = default;
};

class PlanTreePort {
public:
    virtual ~PlanTreePort() = default;
    // Deletes every row.
    virtual void clear() = 0;
    // Adds a row as the last child of `parent` ("" for the top); returns its id.
    virtual std::string insert(const std::string& parent, const RowLook& look, bool open) = 0;
    // Moves a row (with its children) to place `index` among the children of
    // `parent`.
    virtual void move(const std::string& row, const std::string& parent, std::size_t index) = 0;
    // Deletes rows with their children.
    virtual void remove(const std::vector<std::string>& rows) = 0;
    // Makes a row that shows `was` show `look`: only what differs between
    // the two is set (a text is passed through the translation layer and
    // recorded as the row's source text). The plan calls it only when they
    // differ.
    virtual void relabel(const std::string& row, const RowLook& was, const RowLook& look) = 0;
    virtual bool is_open(const std::string& row) = 0;
    virtual void set_open(const std::string& row, bool open) = 0;
    virtual std::vector<std::string> selection() = 0;
    virtual void set_selection(const std::vector<std::string>& rows) = 0;
    // The tree's focus row ("" when none) and its change.
    virtual std::string focus_row() = 0;
    virtual void set_focus_row(const std::string& row) = 0;
    virtual void see(const std::string& row) = 0;
    // The panel's counter and footer texts.
    virtual void set_counts(const std::string& bars, const std::string& cuts, const std::string& works) = 0;
    virtual void set_footer(const std::string& title, const std::string& text) = 0;
};

// The tree of a plan that is shown nowhere: rows get ids, nothing is kept and
// every row reads closed. A tree that only watches the plan's calls starts
// from it.
class UnshownTree : public PlanTreePort {
public:
    void clear() override {}
    std::string insert(const std::string&, const RowLook&, bool) override { return "n" + std::to_string(++next_); }
    void move(const std::string&, const std::string&, std::size_t) override {}
    void remove(const std::vector<std::string>&) override {}
    void relabel(const std::string&, const RowLook&, const RowLook&) override {}
    bool is_open(const std::string&) override { return false; }
    void set_open(const std::string&, bool) override {}
    std::vector<std::string> selection() override { return {}; }
    void set_selection(const std::vector<std::string>&) override {}
    std::string focus_row() override { return {}; }
    void set_focus_row(const std::string&) override {}
    void see(const std::string&) override {}
    void set_counts(const std::string&, const std::string&, const std::string&) override {}
    void set_footer(const std::string&, const std::string&) override {}

private:
    std::uint64_t next_ = 0;
};

// What the plan asks of the main window.
struct JobPlanHooks {
    // The main window's current selection (empty when none).
    std::function<PlanItem()> current;
    // Makes a record current through the selection hub, as from the tree
    // (the hub leaves the tree's own selection alone).
    std::function<void(const PlanItem&)> select;
    // Refreshes the status line after a rebuild.
    std::function<void()> refresh_status;
};

// The plan of the document's job on one tree. The document object must
// outlive the plan (opening a job replaces its contents, not the object).
// The tree may come later than the plan (attach): until then, and after
// detach, the plan keeps its rows for itself and shows them nowhere.
class JobPlan {
public:
    JobPlan(Document& doc, PlanTreePort& port, JobPlanHooks hooks = {});
    explicit JobPlan(Document& doc, JobPlanHooks hooks = {});

    // Shows the plan on an empty tree (the rows come with the next rebuild),
    // or on none.
    void attach(PlanTreePort& port);
    void detach();

    // Refills the tree from the document; with `keep`, selects and reveals
    // that record's row. Open states and macro group objects survive. Rows
    // of records that are still there stay (moved where the job now has them,
    // relabelled when their look changed); only the others are added or
    // deleted.
    void rebuild_tree(const PlanItem& keep = {});
    // rebuild_tree after a change that added, removed or changed whole bars
    // or changed what is inside the bars of `changed_bars` only: the rows of
    // cuts, groups and works of the other bars keep the looks they have.
    void rebuild_tree_after_change_in(const std::vector<std::uint64_t>& changed_bars, const PlanItem& keep = {});
    // Scrolls to, selects (only) and focuses the record's row; nothing when
    // the record has no row.
    void focus_tree(const PlanItem& rec);
    // Brings text, picture and tags of every row in step with its record,
    // then the footer. Only the rows whose records (or the records they are
    // shown with) changed since their looks were taken are looked at again,
    // and only the rows whose looks differ then are relabelled, with what
    // differs: an edit costs the rows it changes, not the rows shown.
    void refresh_labels();
    // The tree's selection handler.
    void tree_select();
    // Ctrl+A: every bar, cut and work row (not the job and group rows).
    void select_all_tree_items();
    // Opens (or closes) every row that has children.
    void expand(bool opened);
    // Opens every row above the level of the record's row and closes the
    // others, then reveals it; nothing when the record has no row.
    void fold_to_level_of(const PlanItem& rec);

    // row_text with the bar number filled in for a bar.
    std::string label(const PlanItem& rec) const;
    std::vector<std::string> tags(const PlanItem& rec) const { return row_tags(rec, &doc_.job); }
    RowLook look(const PlanItem& rec) const;

    void update_counts(const JbxJob& job);
    void show_selection(const std::string& text, int count = 1);

    // For the context menu: makes the row the only selected row unless it is
    // already selected, makes its record current through the selection hub
    // when it is not, and returns it (empty for an unknown row).
    PlanItem menu_target(const std::string& row);

    // row id -> item (empty for an unknown row), item -> row id ("" when none).
    PlanItem item(const std::string& row) const;
    std::string row_of(const PlanItem& rec) const;
    // Every row id in tree order (parents before children).
    const std::vector<std::string>& rows() const { return order_; }
    // The row ids that have children.
    bool has_children(const std::string& row) const;
    // The items of the selected rows, in selection order.
    std::vector<PlanItem> selected_items() const;

    // More cuts than this in the whole job open cut rows and disabled bars closed.
    static constexpr int MANY_CUTS = 30;

private:
    using OpenKey = std::tuple<bool, std::uint64_t, std::string>;  // (group?, id, instance)
    OpenKey key_of(const PlanItem& rec) const;

    void forget_rows();

    // One entry per row, in tree order; order_ holds their ids in the same order.
    struct Row;
    // Whether the values of the row's record are no longer those its look
    // was taken from; stamp notes the values the look is taken from now.
    static bool values_changed(const Row& row);
    static void stamp(Row& row);
    // Shows `now` on the row when it differs from what the row shows.
    void show(std::size_t r, RowLook now);

    Document& doc_;
    PlanTreePort* port_;
    JobPlanHooks hooks_;
    struct Row {
        PlanItem item;
        OpenKey key;
        RowLook look;  // what the row shows
        // The record's values that look was taken from: the section (held
        // weakly, so that another section later at its address is not taken
        // for it) and its change count then.
        std::weak_ptr<const Section> values;
        std::uint64_t revision = 0;
        std::size_t parent = NO_ROW;
        bool has_children = false;
    };
    static constexpr std::size_t NO_ROW = static_cast<std::size_t>(-1);
    std::vector<Row> rows_;
    std::vector<std::string> order_;
    std::unordered_map<std::string, std::size_t> by_id_;
    std::unordered_map<std::uint64_t, std::size_t> by_record_;
    std::unordered_map<const MacroGroup*, std::size_t> by_group_;
    // The count of selected rows the footer shows; -1 before the first.
    int footer_count_ = -1;
    // During rebuild_tree_after_change_in: the bars whose inner rows get new looks.
    const std::vector<std::uint64_t>* changed_bars_ = nullptr;
};

}  // namespace kelvio::app
