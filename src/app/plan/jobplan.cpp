#include "app/plan/jobplan.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "kelvio/base/textnum.hpp"
#include "kelvio/geometry/coordinates.hpp"
#include "kelvio/job/optimization.hpp"

namespace kelvio::app {

namespace {

const std::string DOT = "  \xC2\xB7  ";    // "  ·  "
const std::string TIMES = " \xC3\x97 ";    // " × "
const std::string OFF_PREFIX = "KAPALI" + DOT;

std::string g(double x) { return text::format_g(x); }

std::string job_text(const JobRec& job) {
    std::string ident = job.s("JIdentNo");
    if (ident.empty()) ident = "(adsız)";
    return "İŞ" + DOT + ident + "\nÜretim programı";
}

std::string bar_text(const BarRec& bar, int number) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%02d", number);
    std::string ident = bar.s("BIdentno");
    if (ident.empty()) ident = "profil";
    return std::string(digits) + "  PROFİL" + DOT + ident + "\n" + g(bar.f("BWidth")) + TIMES + g(bar.f("BHeight")) +
           " mm" + DOT + "Bar " + g(bar.f("BLength")) + " mm";
}

std::string cut_text(const CutRec& cut) {
    std::string out = "KESİM" + DOT + g(cut.length()) + " mm\n" + g(cut.angle("CAngleLV")) + "° / " +
                      g(cut.angle("CAngleRV")) + "°";
    const std::string desc = cut.s("CDescription");
    if (!desc.empty() && desc != "-") out += DOT + desc;
    return out;
}

std::string group_text(const MacroGroup& group) {
    const Point3 p = group.position();
    return "MAKRO" + DOT + group.name() + DOT + std::to_string(group.works.size()) + " işlem\nX " + g(p.x) + DOT +
           "Y " + g(p.y) + DOT + "Z " + g(p.z);
}

std::string work_text(WorkRec& work) {
    const std::string type = work.wtype();
    const std::int64_t side = work.side();
    const double width = work.cut != nullptr && work.cut->bar != nullptr ? work.cut->bar->f("BWidth") : 0.0;
    const double y = work_y_from_rear(static_cast<int>(side), width, work.num("WY1"));
    std::string size = type == "C" || type == "D" ? "Ø " + g(work.num("WW1"))
                                                   : g(work.num("WW1")) + TIMES + g(work.num("WW2"));
    return work_type_name(type) + DOT + side_name(side) + "\nX " + g(work.num("WX1")) + DOT + "Y " + g(y) + DOT +
           size;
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

bool plan_disabled(const PlanItem& rec) {
    if (rec.group) return rec.group->disabled();
    if (auto* b = rec.bar()) return b->disabled();
    if (auto* c = rec.cut()) return c->disabled();
    if (auto* w = rec.work()) return w->disabled();
    return false;
}

std::string row_text(const PlanItem& rec, int bar_number) {
    std::string out;
    if (rec.group) {
        out = group_text(*rec.group);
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
    if (plan_disabled(rec)) out = OFF_PREFIX + out;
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

std::string compact_row_text(const PlanItem& rec, int bar_number) {
    return compact_text(row_text(rec, bar_number), rec.job() != nullptr);
}

std::vector<std::string> row_tags(const PlanItem& rec) {
    std::vector<std::string> tags;
    if (!rec.group) {
        if (rec.job()) tags.emplace_back("job");
        else if (rec.bar()) tags.emplace_back("bar");
        else if (rec.cut()) tags.emplace_back("cut");
        else if (rec.work()) tags.emplace_back("work");
    }
    if (auto* b = rec.bar(); b != nullptr && !bar_length_warnings(*b).empty()) tags.emplace_back("warn");
    if (rec.job() == nullptr && plan_disabled(rec)) tags.emplace_back("off");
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
    if (count > 1) return std::to_string(count) + " ÖĞE SEÇİLİ";
    return std::string(SELECTION_TITLE);
}

// ---------------------------------------------------------------- JobPlan

JobPlan::JobPlan(Document& doc, PlanTreePort& port, JobPlanHooks hooks)
    : doc_(doc), port_(port), hooks_(std::move(hooks)) {}

std::string JobPlan::label(const PlanItem& rec) const {
    if (auto* b = rec.bar()) return row_text(rec, bar_number_of(doc_.job, b));
    return row_text(rec);
}

RowLook JobPlan::look(const PlanItem& rec) const {
    RowLook l;
    if (auto* b = rec.bar()) l.text = compact_row_text(rec, bar_number_of(doc_.job, b));
    else l.text = compact_row_text(rec);
    l.icon = icon_kind(rec);
    l.inactive = plan_disabled(rec);
    l.tags = row_tags(rec);
    return l;
}

JobPlan::OpenKey JobPlan::key_of(const PlanItem& rec) const {
    if (rec.group) {
        auto k = rec.group->key();
        return {true, k.first, k.second};
    }
    return {false, rec.record != nullptr ? rec.record->id() : 0, {}};
}

PlanItem JobPlan::item(const std::string& row) const {
    auto it = iid2rec_.find(row);
    return it == iid2rec_.end() ? PlanItem{} : it->second;
}

std::string JobPlan::row_of(const PlanItem& rec) const {
    if (rec.group) {
        auto it = group2iid_.find(rec.group.get());
        return it == group2iid_.end() ? std::string{} : it->second;
    }
    if (rec.record == nullptr) return {};
    auto it = rec2iid_.find(rec.record->id());
    return it == rec2iid_.end() ? std::string{} : it->second;
}

bool JobPlan::has_children(const std::string& row) const {
    auto it = parents_.find(row);
    return it != parents_.end() && it->second;
}

std::string JobPlan::add_row(const std::string& parent, const PlanItem& rec, bool open,
                             const std::map<OpenKey, bool>& remembered) {
    const OpenKey key = key_of(rec);
    auto known = remembered.find(key);
    if (known != remembered.end()) open = known->second;
    const std::string row = port_.insert(parent, look(rec), open);
    iid2rec_[row] = rec;
    row_keys_[row] = key;
    if (rec.group) group2iid_[rec.group.get()] = row;
    else rec2iid_[rec.record->id()] = row;
    order_.push_back(row);
    parents_[row] = false;
    if (!parent.empty()) parents_[parent] = true;
    return row;
}

void JobPlan::rebuild_tree(const PlanItem& keep_in) {
    PlanItem keep = keep_in;
    const PlanItem current = hooks_.current ? hooks_.current() : PlanItem{};
    if (keep.empty() && current.group) keep = current;

    // Open states and group objects of the present rows.
    // (Records may have gone since the last fill: only the keys taken then
    // are read here, never the records.)
    std::map<OpenKey, bool> open_states;
    std::map<std::pair<std::uint64_t, std::string>, std::shared_ptr<MacroGroup>> groups;
    for (const auto& row : order_) {
        const OpenKey& key = row_keys_[row];
        open_states[key] = port_.is_open(row);
        if (std::get<0>(key)) groups[{std::get<1>(key), std::get<2>(key)}] = iid2rec_[row].group;
    }

    port_.clear();
    iid2rec_.clear();
    rec2iid_.clear();
    group2iid_.clear();
    order_.clear();
    parents_.clear();
    row_keys_.clear();

    JbxJob& job = doc_.job;
    std::size_t cut_total = 0;
    for (const auto& bar : job.bars) cut_total += bar->cuts.size();
    const bool many = cut_total > static_cast<std::size_t>(MANY_CUTS);

    if (job.job) {
        const std::string job_row = add_row("", PlanItem(job.job.get()), true, open_states);
        for (const auto& bar : job.bars) {
            const std::string bar_row =
                add_row(job_row, PlanItem(bar.get()), !(many && bar->disabled()), open_states);
            for (const auto& cut : bar->cuts) {
                const std::string cut_row = add_row(bar_row, PlanItem(cut.get()), !many, open_states);
                for (MacroRow& node : macro_tree(*cut)) {
                    if (node.group) {
                        std::shared_ptr<MacroGroup> group = node.group;
                        auto known = groups.find(group->key());
                        if (known != groups.end()) {
                            known->second->cut = group->cut;
                            known->second->identity = group->identity;
                            known->second->works = group->works;
                            group = known->second;
                        }
                        const std::string group_row = add_row(cut_row, PlanItem(group), true, open_states);
                        for (WorkRec* w : group->works) add_row(group_row, PlanItem(w), true, open_states);
                    } else if (node.work != nullptr) {
                        add_row(cut_row, PlanItem(node.work), true, open_states);
                    }
                }
            }
        }
    }

    if (hooks_.refresh_status) hooks_.refresh_status();
    update_counts(job);
    if (!keep.empty()) focus_tree(keep);
}

void JobPlan::focus_tree(const PlanItem& rec) {
    const std::string row = row_of(rec);
    if (row.empty()) return;
    port_.see(row);
    port_.set_selection({row});
    port_.set_focus_row(row);
}

void JobPlan::refresh_labels() {
    for (const auto& row : order_) port_.relabel(row, look(iid2rec_[row]));
    const PlanItem current = hooks_.current ? hooks_.current() : PlanItem{};
    if (!current.empty()) show_selection(label(current), static_cast<int>(port_.selection().size()));
}

void JobPlan::tree_select() {
    const std::vector<std::string> selected = port_.selection();
    if (selected.empty()) {
        show_selection(std::string(NO_SELECTION_TEXT), 0);
        return;
    }
    const std::string focus = port_.focus_row();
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
    for (const auto& row : order_) {
        const PlanItem& rec = iid2rec_[row];
        if (rec.bar() || rec.cut() || rec.work()) rows.push_back(row);
    }
    port_.set_selection(rows);
}

void JobPlan::expand(bool opened) {
    for (const auto& row : order_)
        if (has_children(row)) port_.set_open(row, opened);
}

void JobPlan::update_counts(const JbxJob& job) {
    std::size_t cuts = 0, works = 0;
    for (const auto& bar : job.bars) {
        cuts += bar->cuts.size();
        for (const auto& cut : bar->cuts) works += cut->works.size();
    }
    counts_[0] = std::to_string(job.bars.size());
    counts_[1] = std::to_string(cuts);
    counts_[2] = std::to_string(works);
    port_.set_counts(counts_[0], counts_[1], counts_[2]);
}

void JobPlan::show_selection(const std::string& text, int count) {
    footer_title_ = selection_title(count);
    footer_text_ = text;
    port_.set_footer(footer_title_, footer_text_);
}

PlanItem JobPlan::menu_target(const std::string& row) {
    const PlanItem rec = item(row);
    if (rec.empty()) return rec;
    const std::vector<std::string> selected = port_.selection();
    if (std::find(selected.begin(), selected.end(), row) == selected.end()) {
        port_.set_selection({row});
        port_.set_focus_row(row);
    }
    const PlanItem current = hooks_.current ? hooks_.current() : PlanItem{};
    if (!(rec == current) && hooks_.select) hooks_.select(rec);
    return rec;
}

std::vector<PlanItem> JobPlan::selected_items() const {
    std::vector<PlanItem> out;
    for (const auto& row : port_.selection()) {
        PlanItem rec = item(row);
        if (!rec.empty()) out.push_back(rec);
    }
    return out;
}

}  // namespace kelvio::app
