/*
 * Turns the result of recommend_tools into two tables of text lines, with the texts and button
 * flags that go with them. fill() rebuilds the operations table from rows_ and hands one row to
 * show_operation(), which builds the tools table and preselects a suggested tool. Both tables
 * refer to rows_ by index, so once recompute() has replaced rows_, fill() must run before the
 * tables are used again. An assignment therefore goes in a fixed order: write to the document,
 * recompute, refill. The version counters grow with every rebuild, which lets a view notice that
 * its copy is stale.
 */
#include "app/tools/toolmatch.hpp"

#include <algorithm>
#include <exception>
#include <numeric>

#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::app {

namespace {

const char* const DASH = "—";

std::string g(double v) { return text::format_g(v); }

// A type code or side that the name tables lack is shown as it is, so an unlisted side 9 would
// read "9".
std::string type_and_face(WorkRec& work) {
    const std::string code = work.wtype();
    std::string type = code;
    for (const WorkTypeName& t : WORK_TYPES)
        if (code == t.code) type = t.name;
    const std::int64_t side = work.side();
    std::string face = std::to_string(side);
    for (const SideName& s : SIDES)
        if (side == s.side) face = s.name;
    // Both names are ours; a face name is too short for the substring rule.
    return i18n::part(type) + " / " + i18n::part(face);
}

// The same tool of the table: the details and the suggestions hold copies.
bool same_tool(const Tool& a, const Tool& b) {
    // Copies have addresses of their own, so identity is decided field by field. Two entries that
    // agree in all of these fields count as one tool.
    return a.place == b.place && a.ident == b.ident && a.type == b.type && a.xside == b.xside &&
           a.diameter == b.diameter && a.length_total == b.length_total &&
           a.length_cutting == b.length_cutting && a.length_intrusion == b.length_intrusion &&
           a.active == b.active && a.a_min == b.a_min && a.a_max == b.a_max && a.sec_dist == b.sec_dist;
}

}  // namespace

ToolMatching::ToolMatching(Document& document, MachineSetup& setup, tk::Prompter& prompter)
    : document_(document), setup_(setup), prompter_(prompter), rows_(recommend_tools(document.job, setup)) {
    fill(nullptr);
}

std::string ToolMatching::tool_name(const Tool& tool) {
    return "T" + std::to_string(tool.place) + " · " + i18n::data(tool.ident);
}

const ToolSuggestion* ToolMatching::candidate(std::size_t line) const {
    // candidates_ runs parallel to tool_lines_, and its entries index the suggestions of the shown
    // row only. The pointer returned leads into rows_ and dies when recompute() replaces them.
    if (!shown_ || line >= candidates_.size() || !candidates_[line]) return nullptr;
    return &rows_.at(*shown_).suggestions.at(*candidates_[line]);
}

void ToolMatching::fill(const WorkRec* keep) {
    op_lines_.clear();
    tool_lines_.clear();
    candidates_.clear();
    shown_.reset();
    selected_op_.reset();
    selected_tool_.reset();
    ++op_version_;
    ++tool_version_;

    // Both counts cover all rows, whatever the filter hides, and they overlap. With one compatible
    // row that has suggestions, one mismatched row that has some and one mismatched row with none,
    // the summary gives 3, 2 and 1.
    std::size_t mismatched = 0, without = 0;
    for (const ToolMatch& r : rows_) {
        mismatched += r.compatible ? 0 : 1;
        without += r.suggestions.empty() ? 1 : 0;
    }
    summary_ = i18n::counted(static_cast<long long>(rows_.size()), "işlem") + " · " +
               i18n::counted(static_cast<long long>(mismatched), "uyumsuz") + " · " +
               i18n::counted(static_cast<long long>(without), "işlem") + " için uygun takım yok";

    // The first listed row is the fallback when there is no work to keep or the filter hides it,
    // as it does when an assignment has just made that operation compatible.
    std::optional<std::size_t> first, kept;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        ToolMatch& r = rows_[i];
        if (only_mismatch_ && r.compatible) continue;
        MatchLine line;
        // The id is the index in rows_, not the position in the table: if the filter hides rows 0
        // and 2 of four, the two lines carry the ids 1 and 3.
        line.id = std::to_string(i);
        line.good = r.compatible;
        std::string status = "Uyumlu";
        if (!r.compatible) status = r.suggestions.empty() ? "Uygun takım yok" : "Eşleştirme gerekli";
        // A tool the operation names is data; "Otomatik" is the window's own word.
        const bool named = !text::strip(r.work->s("WTPreFixTIdent")).empty();
        line.values = {r.location,
                       type_and_face(*r.work),
                       r.size ? g(*r.size) + " mm" : std::string(DASH),
                       g(r.depth) + " mm",
                       named ? i18n::data(r.current) : r.current,
                       r.suggestions.empty() ? std::string(DASH) : tool_name(r.suggestions.front().tool),
                       status};
        op_lines_.push_back(std::move(line));
        if (!first) first = i;
        if (keep != nullptr && r.work == keep && !kept) kept = i;
    }

    if (first) {
        show_operation(kept ? *kept : *first);
    } else {
        detail_ = rows_.empty() ? "İş dosyasında etkin işlem bulunamadı." : "Gösterilecek uyumsuz işlem yok.";
    }
    // When no row is listed show_operation() does not run, and without this call the flag would
    // keep its value from the previous fill.
    update_assign();
    bulk_enabled_ = std::any_of(rows_.begin(), rows_.end(),
                                [](const ToolMatch& r) { return !r.compatible && !r.suggestions.empty(); });
}

void ToolMatching::show_operation(std::size_t row) {
    const ToolMatch& r = rows_.at(row);
    selected_op_ = row;
    shown_ = row;
    tool_lines_.clear();
    candidates_.clear();
    selected_tool_.reset();
    ++tool_version_;
    detail_ = r.location + " · Derinlik " + g(r.depth) +
              " mm. Kesici / dalma boyu önerisinde takımın emniyet dalışı da hesaba katılır.";

    // The suggestion each detail stands for, when its tool is suggested.
    std::vector<std::optional<std::size_t>> suggestion_of(r.details.size());
    // Only details with exactly this reason text are looked up. A detail whose tool matches no
    // suggestion stays empty and is listed later as not assignable.
    for (std::size_t i = 0; i < r.details.size(); ++i) {
        const auto& [tool, reason] = r.details[i];
        if (!tool || reason != "Uygun") continue;
        for (std::size_t k = 0; k < r.suggestions.size(); ++k) {
            if (same_tool(r.suggestions[k].tool, *tool)) {
                suggestion_of[i] = k;
                break;
            }
        }
    }
    std::vector<std::size_t> order(r.details.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Suggested tools come first, then larger diameters, then lower places. A suggested Ø6 thus
    // stands above unsuggested Ø12 and Ø10, in that order. A detail without a tool counts as
    // diameter 0 and place 0, and full ties keep the order of r.details.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const bool sa = suggestion_of[a].has_value(), sb = suggestion_of[b].has_value();
        if (sa != sb) return sa;
        const auto& ta = r.details[a].first;
        const auto& tb = r.details[b].first;
        const double da = ta ? ta->diameter : 0.0, db = tb ? tb->diameter : 0.0;
        if (da != db) return da > db;
        const int pa = ta ? ta->place : 0, pb = tb ? tb->place : 0;
        return pa < pb;
    });

    for (std::size_t i : order) {
        const auto& [tool, reason] = r.details[i];
        const ToolSuggestion* s = suggestion_of[i] ? &r.suggestions[*suggestion_of[i]] : nullptr;
        MatchLine line;
        line.id = std::to_string(tool_lines_.size());
        line.good = s != nullptr;
        if (tool) {
            line.values = {tool_name(*tool),
                           "Ø" + g(tool->diameter),
                           g(tool->length_cutting) + " mm",
                           g(tool->length_total) + " mm",
                           tool->length_intrusion > 0.0 ? g(tool->length_intrusion) + " mm" : "Belirtilmemiş",
                           s ? "Uygun · emniyet dahil " + g(s->reach) + " mm" : reason};
        } else {
            line.values = {DASH, DASH, DASH, DASH, DASH, reason};
        }
        if (s && !selected_tool_) selected_tool_ = tool_lines_.size();
        tool_lines_.push_back(std::move(line));
        candidates_.push_back(suggestion_of[i]);
    }
    update_assign();
}

void ToolMatching::update_assign() {
    assign_enabled_ = selected_tool_ && candidate(*selected_tool_) != nullptr;
}

void ToolMatching::set_only_mismatch(bool on) {
    only_mismatch_ = on;
    fill(nullptr);
}

void ToolMatching::select_operation(std::size_t row) {
    const std::string id = std::to_string(row);
    // An index is accepted only if its line is listed now, so a row hidden by the filter leaves
    // the selection unchanged.
    const bool listed =
        std::any_of(op_lines_.begin(), op_lines_.end(), [&](const MatchLine& l) { return l.id == id; });
    if (listed) show_operation(row);
}

void ToolMatching::select_tool(std::optional<std::size_t> line) {
    selected_tool_ = line && *line < tool_lines_.size() ? line : std::nullopt;
    update_assign();
}

bool ToolMatching::recompute() {
    try {
        // The assignment happens only after recommend_tools has returned. If it throws, rows_
        // keeps its old content, and the callers return before fill(), so tables and indices still
        // match.
        rows_ = recommend_tools(document_.job, setup_);
        return true;
    } catch (const std::exception& e) {
        prompter_.error(TITLE, marked_message(e));
        return false;
    }
}

void ToolMatching::assign_one() {
    if (!selected_tool_ || !shown_) return;
    const ToolSuggestion* suggestion = candidate(*selected_tool_);
    if (suggestion == nullptr) return;
    // Taken before recompute(), which replaces rows_ and ends the life of the suggestion pointer
    // too. fill() finds the operation again by comparing this address.
    const WorkRec* keep = rows_.at(*shown_).work;
    try {
        apply_suggestion(document_, rows_.at(*shown_), *suggestion);
    } catch (const std::exception& e) {
        prompter_.error(TITLE, marked_message(e));
        return;
    }
    // Set before recompute(), because the document has been written even if the new calculation
    // fails.
    changed_ = true;
    if (!recompute()) return;
    fill(keep);
    message_ = "Seçili işlem için takım atandı. Değişikliği saklamak için iş dosyasını kaydedin.";
}

void ToolMatching::assign_all() {
    std::size_t count = 0;
    bool failed = false;
    // All assignments use the suggestions of one calculation; rows_ is left alone until the loop
    // ends. The first failure stops the loop, but what was assigned before it stays. If the second
    // of three fails, count is 1, the tables are refilled and message_ keeps its former text.
    for (const ToolMatch& r : rows_) {
        if (r.compatible || r.suggestions.empty()) continue;
        try {
            apply_suggestion(document_, r, r.suggestions.front());
        } catch (const std::exception& e) {
            prompter_.error(TITLE, marked_message(e));
            failed = true;
            break;
        }
        ++count;
    }
    if (count == 0) return;
    changed_ = true;
    if (!recompute()) return;
    fill(nullptr);
    if (!failed)
        message_ = i18n::counted(static_cast<long long>(count), "işlem") +
                   " için önerilen takım atandı. Değişiklikleri saklamak için iş dosyasını kaydedin.";
}

void ToolMatching::close() {
    if (on_close) on_close();
}

}  // namespace kelvio::app
