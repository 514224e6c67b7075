#include "app/plan/jobplan.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "app/shell/i18n.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/geometry/coordinates.hpp"
#include "kelvio/job/expression.hpp"
#include "kelvio/job/optimization.hpp"

namespace kelvio::app {

namespace {

const std::string DOT = "  \xC2\xB7  ";    // "  ·  "
const std::string TIMES = " \xC3\x97 ";    // " × "
const std::string OFF_PREFIX = "KAPALI" + DOT;
const std::string SKIPPED_PREFIX = "ATLANIR" + DOT;

std::string g(double x) { return text::format_g(x); }

std::string job_text(const JobRec& job) {
    std::string ident = job.s("JIdentNo");
    ident = ident.empty() ? std::string("(adsız)") : i18n::data(ident);
    return "İŞ" + DOT + ident + "\nÜretim programı";
}

std::string bar_text(const BarRec& bar, int number) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%02d", number);
    std::string ident = bar.s("BIdentno");
    // A bar without a code is named by our own word, translated on its own.
    ident = ident.empty() ? i18n::part("profil") : i18n::data(ident);
    return std::string(digits) + "  PROFİL" + DOT + ident + "\n" + g(bar.f("BWidth")) + TIMES + g(bar.f("BHeight")) +
           " mm" + DOT + "Bar " + g(bar.f("BLength")) + " mm";
}

std::string cut_text(const CutRec& cut) {
    std::string out = "KESİM" + DOT + g(cut.length()) + " mm\n" + g(cut.angle("CAngleLV")) + "° / " +
                      g(cut.angle("CAngleRV")) + "°";
    const std::string desc = cut.s("CDescription");
    if (!desc.empty() && desc != "-") out += DOT + i18n::data(desc);
    return out;
}

std::string group_text(const MacroGroup& group, const JbxJob* job) {
    const Point3 p = job != nullptr ? group.position(*job) : Point3{};
    const std::size_t count = job != nullptr ? group.works(*job).size() : 0;
    return "MAKRO" + DOT + (job != nullptr ? i18n::data(group.name(*job)) : std::string("Makro")) + DOT +
           i18n::counted(static_cast<long long>(count), "işlem") + "\nX " +
           g(p.x) + DOT +
           "Y " + g(p.y) + DOT + "Z " + g(p.z);
}

// Whether a stored text is surely a finite number without being read: a
// short run of digits, signs, points and blanks (no exponent, no name).
// Most texts are such, and the rows of a large job ask of every work.
bool surely_finite(std::string_view t) {
    if (t.size() > 24) return false;
    for (const char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == ' ')) return false;
    return true;
}

// Whether a stored value has no finite value (1e400, 10**400): the NC
// cannot place the work by it. An expression that fails otherwise takes its
// default there, as here.
bool math_failure(WorkRec& work, const std::string& t) {
    if (surely_finite(t)) return false;
    const std::string_view stripped = text::strip(t);
    if (stripped.empty()) return false;
    if (const auto plain = text::parse_decimal(stripped); plain && std::isfinite(*plain)) return false;
    return evaluate_checked(t, work.env()).status == EvalResult::Status::MathFailure;
}

bool math_failure(WorkRec& work, std::string_view key) {
    const std::string* t = work.raw().find(key);  // read in place
    return t != nullptr && math_failure(work, *t);
}

// A number of the row: "?" where it has no value, never the 0 it falls back to.
std::string shown(WorkRec& work, std::string_view key, double value) {
    return math_failure(work, key) ? std::string("?") : g(value);
}

std::string work_text(WorkRec& work) {
    const std::string type = work.wtype();
    const std::int64_t side = work.side();
    const double width = work.cut != nullptr && work.cut->bar != nullptr ? work.cut->bar->f("BWidth") : 0.0;
    const double y = work_y_from_rear(static_cast<int>(side), width, work.num("WY1"));
    std::string size = type == "C" || type == "D"
                           ? "Ø " + shown(work, "WW1", work.num("WW1"))
                           : shown(work, "WW1", work.num("WW1")) + TIMES + shown(work, "WW2", work.num("WW2"));
    return work_type_name(type) + DOT + side_name(side) + "\nX " + shown(work, "WX1", work.num("WX1")) + DOT + "Y " +
           shown(work, "WY1", y) + DOT + size;
}

}  // namespace

std::string work_type_name(std::string_view code) {
    if (code == "D") return "Delik";
    if (code == "L") return "Kanal";
    if (code == "R") return "Dikdörtgen cep";
    if (code == "S") return "Kertme";
    for (const auto& t : WORK_TYPES)
        if (code == t.code) return t.name;
    return std::string(code);
}

std::string side_name(std::int64_t side) {
    for (const auto& s : SIDES)
        if (s.side == side) return s.name;
    return std::to_string(side);
}

bool nc_skips(WorkRec& work) {
    // The numbers the NC reads of a work (its place, sizes, depth, angles,
    // technology); the plane's angle only on the free-angle face.
    static constexpr std::string_view READ[] = {
        "WX1",      "WY1",      "WHeight",  "WDepth",     "WW1",      "WW2",       "WW3",
        "WW4",      "WW5",      "WAngle",   "WMillDir",   "WYMirror", "WPolDist",  "WXMirror",
        "WTechSpeed", "WTechFeed", "WTechZFeed", "WDTSecIntr"};
    // One walk over the stored values; a key is looked for among those
    // read only for a text that is not plainly a number.
    for (const auto& [key, t] : work.raw()) {
        if (surely_finite(t)) continue;
        const bool read = std::find(std::begin(READ), std::end(READ), key) != std::end(READ) ||
                          (key == "WPAngleX" && work.side() == 7);
        if (read && math_failure(work, t)) return true;
    }
    return false;
}

bool plan_disabled(const PlanItem& rec, const JbxJob* job) {
    if (rec.group) return job != nullptr && rec.group->disabled(*job);
    if (auto* b = rec.bar()) return b->disabled();
    if (auto* c = rec.cut()) return c->disabled();
    if (auto* w = rec.work()) return w->disabled();
    return false;
}

std::string row_text(const PlanItem& rec, int bar_number, const JbxJob* job) {
    std::string out;
    if (rec.group) {
        out = group_text(*rec.group, job);
    } else if (auto* j = rec.job()) {
        return job_text(*j);  // never with the inactive prefix
    } else if (auto* b = rec.bar()) {
        out = bar_text(*b, bar_number);
    } else if (auto* c = rec.cut()) {
        out = cut_text(*c);
    } else if (auto* w = rec.work()) {
        out = work_text(*w);
    } else {
        return {};
    }
    if (plan_disabled(rec, job)) {
        out = OFF_PREFIX + out;
    } else if (auto* w = rec.work(); w != nullptr && nc_skips(*w)) {
        out = SKIPPED_PREFIX + out;
    }
    return out;
}

std::string compact_text(std::string_view text, bool first_line_only) {
    std::string out;
    bool first = true;
    for (std::string_view line : text::split_lines(text)) {
        if (!first) out += " \xC2\xB7 ";
        first = false;
        bool word_first = true;
        for (std::string_view word : text::split_ws(line)) {
            if (!word_first) out += ' ';
            word_first = false;
            out += word;
        }
        if (first_line_only) break;
    }
    return out;
}

std::string compact_row_text(const PlanItem& rec, int bar_number, const JbxJob* job) {
    return compact_text(row_text(rec, bar_number, job), rec.job() != nullptr);
}

std::vector<std::string> row_tags(const PlanItem& rec, const JbxJob* job) {
    std::vector<std::string> tags;
    if (!rec.group) {
        if (rec.job()) tags.emplace_back("job");
        else if (rec.bar()) tags.emplace_back("bar");
        else if (rec.cut()) tags.emplace_back("cut");
        else if (rec.work()) tags.emplace_back("work");
    }
    if (auto* b = rec.bar(); b != nullptr && !bar_length_warnings(*b).empty()) tags.emplace_back("warn");
    if (auto* w = rec.work(); w != nullptr && !w->disabled() && nc_skips(*w)) tags.emplace_back("warn");
    if (rec.job() == nullptr && plan_disabled(rec, job)) tags.emplace_back("off");
    return tags;
}

std::string icon_kind(const PlanItem& rec) {
    if (rec.group) return "work";
    if (rec.job()) return "job";
    if (rec.bar()) return "bar";
    if (rec.cut()) return "cut";
    if (auto* w = rec.work()) return w->wtype();
    return "work";
}

int bar_number_of(const JbxJob& job, const BarRec* bar) {
    for (std::size_t k = 0; k < job.bars.size(); ++k)
        if (job.bars[k].get() == bar) return static_cast<int>(k + 1);
    return 0;
}

std::string selection_title(int count) {
    if (count > 1) return i18n::counted(count, "ÖĞE SEÇİLİ");
    return std::string(SELECTION_TITLE);
}

// ---------------------------------------------------------------- JobPlan

namespace {

PlanTreePort& no_tree() {
    static UnshownTree tree;
    return tree;
}

}  // namespace

JobPlan::JobPlan(Document& doc, PlanTreePort& port, JobPlanHooks hooks)
    : doc_(doc), port_(&port), hooks_(std::move(hooks)) {}

JobPlan::JobPlan(Document& doc, JobPlanHooks hooks) : doc_(doc), port_(&no_tree()), hooks_(std::move(hooks)) {}

void JobPlan::forget_rows() {
    rows_.clear();
    order_.clear();
    by_id_.clear();
    by_record_.clear();
    by_group_.clear();
}

void JobPlan::attach(PlanTreePort& port) {
    forget_rows();
    port_ = &port;
}

void JobPlan::detach() {
    forget_rows();
    port_ = &no_tree();
}

void JobPlan::fold_to_level_of(const PlanItem& rec) {
    const auto at = by_id_.find(row_of(rec));
    if (at == by_id_.end()) return;
    auto level_of = [this](std::size_t r) {
        int level = 0;
        for (std::size_t p = rows_[r].parent; p != NO_ROW; p = rows_[p].parent) ++level;
        return level;
    };
    const int level = level_of(at->second);
    for (std::size_t r = 0; r < rows_.size(); ++r) port_->set_open(order_[r], level_of(r) < level);
    port_->see(at->first);
}

std::string JobPlan::label(const PlanItem& rec) const {
    if (auto* b = rec.bar()) return row_text(rec, bar_number_of(doc_.job, b));
    return row_text(rec, 0, &doc_.job);
}

RowLook JobPlan::look(const PlanItem& rec) const {
    RowLook l;
    if (auto* b = rec.bar()) l.text = compact_row_text(rec, bar_number_of(doc_.job, b));
    else l.text = compact_row_text(rec, 0, &doc_.job);
    l.icon = icon_kind(rec);
    l.inactive = plan_disabled(rec, &doc_.job);
    l.tags = row_tags(rec, &doc_.job);
    return l;
}

JobPlan::OpenKey JobPlan::key_of(const PlanItem& rec) const {
    if (rec.group) {
        auto k = rec.group->key();
        return {true, k.first, k.second};
    }
    return {false, rec.record_id, {}};
}

PlanItem JobPlan::item(const std::string& row) const {
    auto it = by_id_.find(row);
    return it == by_id_.end() ? PlanItem{} : rows_[it->second].item;
}

std::string JobPlan::row_of(const PlanItem& rec) const {
    if (rec.group) {
        auto it = by_group_.find(rec.group.get());
        return it == by_group_.end() ? std::string{} : order_[it->second];
    }
    if (rec.record_id == 0) return {};
    auto it = by_record_.find(rec.record_id);
    return it == by_record_.end() ? std::string{} : order_[it->second];
}

bool JobPlan::has_children(const std::string& row) const {
    auto it = by_id_.find(row);
    return it != by_id_.end() && rows_[it->second].has_children;
}

void JobPlan::rebuild_tree(const PlanItem& keep_in) {
    PlanItem keep = keep_in;
    const PlanItem current = hooks_.current ? hooks_.current() : PlanItem{};
    if (keep.empty() && current.group) keep = current;

    // The present group rows by their keys, with their objects. (Records may
    // have gone since the last fill: only the keys taken then are read here,
    // never the records.)
    std::map<std::pair<std::uint64_t, std::string>, std::size_t> present_groups;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const OpenKey& key = rows_[r].key;
        if (std::get<0>(key)) present_groups.emplace(std::pair{std::get<1>(key), std::get<2>(key)}, r);
    }

    // The rows the job has now, in tree order.
    struct Node {
        PlanItem item;
        std::size_t parent;  // index of the parent node; NO_ROW for the top
        bool open;           // the default for a new row
        std::uint64_t bar = 0;  // the bar a cut, group or work row stands in
    };
    std::vector<Node> nodes;
    JbxJob& job = doc_.job;
    std::size_t cut_total = 0, work_total = 0;
    for (const auto& bar : job.bars) {
        cut_total += bar->cuts.size();
        for (const auto& cut : bar->cuts) work_total += cut->works.size();
    }
    nodes.reserve(1 + job.bars.size() + cut_total + work_total);
    const bool many = cut_total > static_cast<std::size_t>(MANY_CUTS);
    if (job.job) {
        nodes.push_back({PlanItem(job.job.get()), NO_ROW, true});
        for (const auto& bar : job.bars) {
            const std::size_t bar_node = nodes.size();
            nodes.push_back({PlanItem(bar.get()), 0, !(many && bar->disabled())});
            for (const auto& cut : bar->cuts) {
                const std::size_t cut_node = nodes.size();
                nodes.push_back({PlanItem(cut.get()), bar_node, !many, bar->id()});
                for (MacroRow& node : macro_tree(*cut)) {
                    if (node.group) {
                        std::shared_ptr<MacroGroup> group = node.group;
                        auto known = present_groups.find(group->key());
                        if (known != present_groups.end()) {
                            const std::shared_ptr<MacroGroup>& old = rows_[known->second].item.group;
                            old->cut_id = group->cut_id;
                            old->identity = group->identity;
                            old->work_ids = group->work_ids;
                            group = old;
                        }
                        const std::size_t group_node = nodes.size();
                        nodes.push_back({PlanItem(group), cut_node, true, bar->id()});
                        for (WorkRec* w : group->works(*cut))
                            nodes.push_back({PlanItem(w), group_node, true, bar->id()});
                    } else if (node.work != nullptr) {
                        nodes.push_back({PlanItem(node.work), cut_node, true, bar->id()});
                    }
                }
            }
        }
    }

    // Handles of rows: a present row by its index, a new row by the number of
    // present rows plus its node index; the top is the last handle.
    const std::size_t old_count = rows_.size();
    const std::size_t top = old_count + nodes.size();
    std::vector<std::vector<std::size_t>> children(top + 1);  // as the tree has them now
    for (std::size_t r = 0; r < old_count; ++r)
        children[rows_[r].parent == NO_ROW ? top : rows_[r].parent].push_back(r);
    std::vector<char> stays(old_count, 0);
    std::vector<std::size_t> handle(nodes.size());
    std::vector<std::size_t> placed(top + 1, 0);  // children placed so far under a handle
    std::vector<std::string> new_ids(nodes.size());
    auto id_of = [&](std::size_t h) -> const std::string& {
        return h < old_count ? order_[h] : new_ids[h - old_count];
    };
    auto present_row = [&](const PlanItem& item, const OpenKey& key) -> std::size_t {
        if (std::get<0>(key)) {
            auto it = present_groups.find({std::get<1>(key), std::get<2>(key)});
            return it == present_groups.end() ? NO_ROW : it->second;
        }
        auto it = by_record_.find(item.record_id);
        return it == by_record_.end() ? NO_ROW : it->second;
    };

    std::vector<Row> rows;
    rows.reserve(nodes.size());
    std::vector<std::string> order;
    order.reserve(nodes.size());
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        const Node& node = nodes[n];
        const std::size_t parent_handle = node.parent == NO_ROW ? top : handle[node.parent];
        static const std::string NO_PARENT;
        const std::string& parent = node.parent == NO_ROW ? NO_PARENT : id_of(parent_handle);
        const std::size_t index = placed[parent_handle]++;
        Row row;
        row.item = node.item;
        row.key = key_of(node.item);
        row.parent = node.parent;
        std::vector<std::size_t>& siblings = children[parent_handle];
        std::size_t h = present_row(node.item, row.key);
        const bool unchanged = changed_bars_ != nullptr && node.bar != 0 && h != NO_ROW && !stays[h] &&
                               std::find(changed_bars_->begin(), changed_bars_->end(), node.bar) == changed_bars_->end();
        // An unchanged row takes over its look: the present rows go at the end.
        if (unchanged) {
            row.look = std::move(rows_[h].look);
            row.values = std::move(rows_[h].values);
            row.revision = rows_[h].revision;
        } else {
            row.look = look(node.item);
            stamp(row);
        }
        if (h != NO_ROW && !stays[h]) {
            stays[h] = 1;
            if (index >= siblings.size() || siblings[index] != h) {
                port_->move(order_[h], parent, index);
                auto& was = children[rows_[h].parent == NO_ROW ? top : rows_[h].parent];
                was.erase(std::find(was.begin(), was.end(), h));
                siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(std::min(index, siblings.size())), h);
            }
            if (!unchanged && !(rows_[h].look == row.look)) port_->relabel(order_[h], rows_[h].look, row.look);
        } else {
            h = old_count + n;
            new_ids[n] = port_->insert(parent, row.look, node.open);
            siblings.push_back(h);
            if (index + 1 != siblings.size()) {
                port_->move(new_ids[n], parent, index);
                siblings.pop_back();
                siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(index), h);
            }
        }
        handle[n] = h;
        if (node.parent != NO_ROW) rows[node.parent].has_children = true;
        rows.push_back(std::move(row));
        order.push_back(id_of(h));
    }

    // The present rows that went from the job: the topmost of them go with
    // their children (every row that stays was moved out from under them).
    std::vector<std::string> gone;
    for (std::size_t r = 0; r < old_count; ++r)
        if (!stays[r] && (rows_[r].parent == NO_ROW || stays[rows_[r].parent])) gone.push_back(order_[r]);
    if (!gone.empty()) port_->remove(gone);

    rows_ = std::move(rows);
    order_ = std::move(order);
    by_id_.clear();
    by_record_.clear();
    by_group_.clear();
    by_id_.reserve(rows_.size());
    by_record_.reserve(rows_.size());
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        by_id_.emplace(order_[r], r);
        if (rows_[r].item.group) by_group_.emplace(rows_[r].item.group.get(), r);
        else by_record_.emplace(rows_[r].item.record_id, r);
    }

    // As after a refill, nothing stays selected unless a record is kept.
    if (keep.empty() && !port_->selection().empty()) port_->set_selection({});
    if (hooks_.refresh_status) hooks_.refresh_status();
    update_counts(job);
    if (!keep.empty()) focus_tree(keep);
}

void JobPlan::rebuild_tree_after_change_in(const std::vector<std::uint64_t>& changed_bars, const PlanItem& keep) {
    changed_bars_ = &changed_bars;
    try {
        rebuild_tree(keep);
    } catch (...) {
        changed_bars_ = nullptr;
        throw;
    }
    changed_bars_ = nullptr;
}

void JobPlan::focus_tree(const PlanItem& rec) {
    const std::string row = row_of(rec);
    if (row.empty()) return;
    port_->see(row);
    port_->set_selection({row});
    port_->set_focus_row(row);
}

bool JobPlan::values_changed(const Row& row) {
    static const std::shared_ptr<Section> none;
    const Record* rec = row.item.record();
    const std::shared_ptr<Section>& sec = rec != nullptr ? rec->sec : none;
    // Not the same section object (by its ownership, so that a new section
    // where an old one was is another), or the same one changed since.
    if (row.values.owner_before(sec) || sec.owner_before(row.values)) return true;
    return sec != nullptr && sec->values.revision() != row.revision;
}

void JobPlan::stamp(Row& row) {
    const Record* rec = row.item.record();
    if (rec != nullptr && rec->sec != nullptr) {
        row.values = rec->sec;
        row.revision = rec->sec->values.revision();
    } else {
        row.values.reset();
        row.revision = 0;
    }
}

void JobPlan::show(std::size_t r, RowLook now) {
    Row& row = rows_[r];
    if (now == row.look) return;
    port_->relabel(order_[r], row.look, now);
    row.look = std::move(now);
}

void JobPlan::refresh_labels() {
    // What a row shows comes from its record's values and from those of the
    // records above it (a work's numbers are evaluated with its cut's and
    // bar's variables); a bar also shows the lengths of its cuts (its length
    // warning), a macro group the positions and states of its works. Rows
    // come after their parents, so one pass finds every row whose record or
    // whose records above changed, and marks the bar or group above a
    // changed cut or member work.
    const std::size_t n = rows_.size();
    std::vector<char> below_change(n, 0), again(n, 0);
    for (std::size_t r = 0; r < n; ++r) {
        const Row& row = rows_[r];
        const bool changed = !row.item.group && values_changed(row);
        below_change[r] = changed || (row.parent != NO_ROW && below_change[row.parent]);
        if (below_change[r]) again[r] = 1;
        if (changed && row.parent != NO_ROW) {
            const PlanItem& above = rows_[row.parent].item;
            if (above.group || above.bar() != nullptr) again[row.parent] = 1;
        }
    }
    for (std::size_t r = 0; r < n; ++r) {
        if (!again[r]) continue;
        RowLook now = look(rows_[r].item);
        stamp(rows_[r]);
        show(r, std::move(now));
    }
    // A value edit leaves the selection as it is, and the footer counts it
    // since its last change: asking the tree would walk every row (Tk keeps
    // no list of the selected rows).
    const PlanItem current = hooks_.current ? hooks_.current() : PlanItem{};
    if (!current.empty()) {
        const int count = footer_count_ >= 0 ? footer_count_ : static_cast<int>(port_->selection().size());
        show_selection(label(current), count);
    }
}

void JobPlan::tree_select() {
    const std::vector<std::string> selected = port_->selection();
    if (selected.empty()) {
        show_selection(std::string(NO_SELECTION_TEXT), 0);
        return;
    }
    const std::string focus = port_->focus_row();
    const std::string row =
        std::find(selected.begin(), selected.end(), focus) != selected.end() ? focus : selected.front();
    const PlanItem rec = item(row);
    if (rec.empty()) return;
    const PlanItem current = hooks_.current ? hooks_.current() : PlanItem{};
    if (!(rec == current) && hooks_.select) hooks_.select(rec);
    show_selection(label(rec), static_cast<int>(selected.size()));
}

void JobPlan::select_all_tree_items() {
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const PlanItem& rec = rows_[r].item;
        if (rec.bar() || rec.cut() || rec.work()) rows.push_back(order_[r]);
    }
    port_->set_selection(rows);
}

void JobPlan::expand(bool opened) {
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (rows_[r].has_children) port_->set_open(order_[r], opened);
}

void JobPlan::update_counts(const JbxJob& job) {
    std::size_t cuts = 0, works = 0;
    for (const auto& bar : job.bars) {
        cuts += bar->cuts.size();
        for (const auto& cut : bar->cuts) works += cut->works.size();
    }
    port_->set_counts(std::to_string(job.bars.size()), std::to_string(cuts), std::to_string(works));
}

void JobPlan::show_selection(const std::string& text, int count) {
    footer_count_ = count;
    port_->set_footer(selection_title(count), text);
}

PlanItem JobPlan::menu_target(const std::string& row) {
    const PlanItem rec = item(row);
    if (rec.empty()) return rec;
    const std::vector<std::string> selected = port_->selection();
    if (std::find(selected.begin(), selected.end(), row) == selected.end()) {
        port_->set_selection({row});
        port_->set_focus_row(row);
    }
    const PlanItem current = hooks_.current ? hooks_.current() : PlanItem{};
    if (!(rec == current) && hooks_.select) hooks_.select(rec);
    return rec;
}

std::vector<PlanItem> JobPlan::selected_items() const {
    std::vector<PlanItem> out;
    for (const auto& row : port_->selection()) {
        PlanItem rec = item(row);
        if (!rec.empty()) out.push_back(rec);
    }
    return out;
}

}  // namespace kelvio::app
