/*
 * Turns a plan selection and the texts typed in the edit dialogs into targets, checked values and
 * writes to the job. A selection is a PlanItem that is asked in turn whether it is a bar, cut,
 * work or macro group; a group finds its cut and works through the job passed in. The lookups hand
 * back plain pointers to records the job owns, so they must be used before those records are
 * removed. Input checks answer nullopt for a refusal, while the functions taking a Document write
 * through it. No state is kept between calls.
 */
#include "app/plan/edit_rules.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/operation_macros.hpp"

namespace kelvio::app {

Record* plan_parent(Record& rec, JbxJob& job) {
    if (auto* w = dynamic_cast<WorkRec*>(&rec)) return w->cut;
    if (auto* c = dynamic_cast<CutRec*>(&rec)) return c->bar;
    if (dynamic_cast<BarRec*>(&rec) != nullptr) return job.job.get();
    return nullptr;
}

// The fallback to the last bar is for selections that name no bar, cut or work, and for a group
// whose cut is not found. A work without a cut ends at nullptr instead and does not reach the
// fallback.
BarRec* current_bar_of(const PlanItem& sel, JbxJob& job) {
    if (auto* b = sel.bar()) return b;
    if (auto* c = sel.cut()) return c->bar;
    if (auto* w = sel.work()) return w->cut != nullptr ? w->cut->bar : nullptr;
    if (auto* g = sel.macro()) {
        if (CutRec* c = g->cut(job)) return c->bar;
    }
    return job.bars.empty() ? nullptr : job.bars.back().get();
}

std::optional<PasteTarget> paste_target(std::string_view kind, const PlanItem& sel, JbxJob& job) {
    // The selection's work level: a group stands after its last member.
    CutRec* sel_cut = nullptr;
    // Stays null for an empty group, so the paste still goes to the group's cut but at its end.
    const Record* sel_work = nullptr;
    if (auto* g = sel.macro()) {
        sel_cut = g->cut(job);
        const std::vector<WorkRec*> members = g->works(job);
        if (!members.empty()) sel_work = members.back();
    } else if (auto* w = sel.work()) {
        sel_cut = w->cut;
        sel_work = w;
    }
    if (kind == "work" || kind == "macro") {
        if (sel_cut != nullptr) return PasteTarget{sel_cut, sel_work};
        if (auto* c = sel.cut()) return PasteTarget{c, nullptr};
        // A selected bar takes works into its first cut; a bar without cuts, or the job row, gives
        // no target.
        if (auto* b = sel.bar(); b != nullptr && !b->cuts.empty()) return PasteTarget{b->cuts.front().get(), nullptr};
        return std::nullopt;
    }
    if (kind == "cut") {
        if (auto* c = sel.cut()) return PasteTarget{c->bar, c};
        if (auto* b = sel.bar()) return PasteTarget{b, nullptr};
        // From a work or group the new cut lands right behind the cut holding it. A selected bar
        // or the job row has no such neighbour, so there the cut is appended, for the job row to
        // the last bar.
        if (sel_cut != nullptr) return PasteTarget{sel_cut->bar, sel_cut};
        if (sel.job() != nullptr && !job.bars.empty()) return PasteTarget{job.bars.back().get(), nullptr};
        return std::nullopt;
    }
    // Bars always go under the job record; the selection only decides which bar the new one
    // follows.
    if (kind == "bar") {
        Record* top = job.job.get();
        if (auto* b = sel.bar()) return PasteTarget{top, b};
        if (auto* c = sel.cut()) return PasteTarget{top, c->bar};
        if (sel_cut != nullptr) return PasteTarget{top, sel_cut->bar};
        if (sel.job() != nullptr) return PasteTarget{top, nullptr};
        return std::nullopt;
    }
    return std::nullopt;
}

// Works in two passes: the first collects the distinct records into `recs` and `seen`, the second
// leaves out those whose direct parent is in `seen`, since the parent takes them along.
std::vector<Record*> delete_targets(const std::vector<PlanItem>& selected, const PlanItem& current, const JbxJob& job) {
    std::vector<Record*> recs;
    std::set<const Record*> seen;
    auto add = [&](Record* r) {
        if (r == nullptr) return;
        const bool kind_ok = dynamic_cast<BarRec*>(r) != nullptr || dynamic_cast<CutRec*>(r) != nullptr ||
                             dynamic_cast<WorkRec*>(r) != nullptr;
        // The insert result drops repeats, such as a work selected both on its own row and through
        // its group. The kind test keeps the job record from ever becoming a target.
        if (kind_ok && seen.insert(r).second) recs.push_back(r);
    };
    for (const auto& item : selected) {
        if (auto* g = item.macro()) {
            for (WorkRec* w : g->works(job)) add(w);
        } else {
            add(item.record());
        }
    }
    // The current selection counts only as a bar, cut or work.
    if (recs.empty() && !current.macro()) add(current.record());
    // This needs the finished `seen`, because a child may be selected before its parent. With work
    // w1, its cut A and work w2 of another cut selected, the targets are A and w2.
    std::vector<Record*> targets;
    for (Record* r : recs) {
        const Record* parent = nullptr;
        if (auto* w = dynamic_cast<WorkRec*>(r)) parent = w->cut;
        if (auto* c = dynamic_cast<CutRec*>(r)) parent = c->bar;
        if (parent == nullptr || seen.count(parent) == 0) targets.push_back(r);
    }
    return targets;
}

std::string delete_question(const std::vector<Record*>& targets) {
    if (targets.size() == 1) {
        if (dynamic_cast<BarRec*>(targets[0]) != nullptr) return "Seçili bar (ve tüm kesimleri) silinsin mi?";
        if (dynamic_cast<CutRec*>(targets[0]) != nullptr) return "Seçili kesim (ve işlemleri) silinsin mi?";
        return "Seçili işlem silinsin mi?";
    }
    return "Seçili " + i18n::counted(static_cast<long long>(targets.size()), "öğe") +
           " (alt öğeleriyle birlikte) silinsin mi?";
}

std::string optimize_report(const OptimizeResult& result, const BarRec& bar) {
    // Oversize pieces are reported even when nothing moved, so both must be empty for the
    // unchanged text.
    if (result.moved == 0 && result.oversize.empty()) return planedit::OPTIMIZE_UNCHANGED;
    const std::string bar_length = text::format_g(bar.f("BLength"));
    // Counts take their nouns' forms; numbers and lengths are data.
    std::string out = "Kesimler " + i18n::counted(static_cast<long long>(result.bars.size()), "bara") +
                      " paylaştırıldı:";
    for (const auto& p : result.placements) {
        out += "\nBar " + i18n::data(std::to_string(p.bar)) + ": " +
               i18n::counted(static_cast<long long>(p.pieces), "parça") + ", " +
               i18n::data(text::format_g(p.length)) + " / " + i18n::data(bar_length) + " mm";
    }
    if (!result.oversize.empty()) {
        out += "\n" + i18n::counted(static_cast<long long>(result.oversize.size()), "parça") +
               " tek başına bar boyunu aşıyor; bu parçalar sığmadığı için uyarı kalacak.";
    }
    return out;
}

std::string disable_key(const Record& rec) {
    if (dynamic_cast<const WorkRec*>(&rec) != nullptr) return "WDisable";
    if (dynamic_cast<const CutRec*>(&rec) != nullptr) return "CDisable";
    if (dynamic_cast<const BarRec*>(&rec) != nullptr) return "BDisable";
    return {};
}

bool toggle_activity(Document& doc, const PlanItem& item) {
    if (auto* g = item.macro()) {
        // Read once before the loop: each write changes a member's state, and asking the group
        // again midway could give a different answer for the remaining works.
        const std::int64_t value = g->disabled(doc.job) ? 0 : 1;
        for (WorkRec* w : g->works(doc.job)) doc.set(*w, "WDisable", value);
        return true;
    }
    Record* rec = item.record();
    if (rec == nullptr) return false;
    const std::string key = disable_key(*rec);
    if (key.empty()) return false;
    // Any nonzero value counts as disabled and becomes 0; a plain 0 becomes 1.
    doc.set(*rec, key, std::int64_t{rec->i(key) != 0 ? 0 : 1});
    return true;
}

std::vector<WorkRec*> macro_sources(const std::vector<PlanItem>& selected, const PlanItem& sel,
                                    CutRec* current_cut, JbxJob& job) {
    std::set<const WorkRec*> picked;
    for (const auto& item : selected) {
        if (auto* g = item.macro()) {
            for (WorkRec* w : g->works(job)) picked.insert(w);
        } else if (auto* w = item.work()) {
            picked.insert(w);
        }
    }
    // Walking the job rather than the selection gives job order whatever order the rows were
    // picked in, and `cuts` records how many different cuts contributed.
    std::vector<WorkRec*> out;
    std::set<const CutRec*> cuts;
    for (auto& b : job.bars) {
        for (auto& c : b->cuts) {
            for (auto& w : c->works) {
                if (picked.count(w.get()) != 0) {
                    out.push_back(w.get());
                    cuts.insert(c.get());
                }
            }
        }
    }
    if (out.empty()) {
        // Without picked works a selected cut or bar supplies a whole cut, so the one-cut check is
        // not needed here. The result may be empty, when the cut has no works or the selection
        // names no cut.
        CutRec* from = nullptr;
        if (auto* c = sel.cut()) from = c;
        else if (sel.bar() != nullptr) from = current_cut;
        if (from != nullptr) {
            for (auto& w : from->works) out.push_back(w.get());
        }
        return out;
    }
    if (cuts.size() > 1) throw InvalidValue(planedit::MACRO_ONE_CUT);
    return out;
}

CutRec* macro_target(const PlanItem& sel, CutRec* current_cut, const JbxJob& job) {
    if (auto* c = sel.cut()) return c;
    if (auto* w = sel.work()) return w->cut;
    if (auto* g = sel.macro()) return g->cut(job);
    if (sel.bar() != nullptr) return current_cut;
    return nullptr;
}

std::string macro_added_status(const WorkRec& first, std::size_t count) {
    return "\u201c" + i18n::data(first.s(MACRO_NAME)) + "\u201d makrosundan " +
           i18n::counted(static_cast<long long>(count), "işlem") + " eklendi.";
}

// `work` must stand in a cut. One snapshot of the original serves all copies, so each offset is
// measured from the original and does not add up along the chain: count 3 with spacing 50 shifts
// by 50, 100 and 150.
void make_pattern(Document& doc, WorkRec& work, int count, double spacing, std::vector<WorkRec*>& made) {
    const ClipboardSnapshot snap = doc.copy_snapshot(work);
    CutRec& cut = *work.cut;
    const Record* after = &work;
    for (int i = 1; i <= count; ++i) {
        auto& copy = dynamic_cast<WorkRec&>(doc.paste_snapshot(snap, cut, after, i * spacing));
        // Recorded right after the paste, so the caller knows the finished copies if a later paste
        // throws.
        made.push_back(&copy);
        // Moving the anchor on keeps the copies in ascending order; anchored at `work`, each new
        // one would stand before the previous.
        after = &copy;
    }
}

namespace {
// Replaces every comma, so "12,5" becomes "12.5" but "1.234,5" becomes "1.234.5"; grouping marks
// are not understood.
std::string comma_to_point(std::string_view text) {
    std::string s(text::strip(text));
    std::replace(s.begin(), s.end(), ',', '.');
    return s;
}
}  // namespace

std::optional<int> pattern_count(std::string_view text) {
    const auto v = text::parse_integer(text::strip(text));
    // The range test comes before the narrowing to int, so a large parsed value cannot wrap into
    // the allowed range.
    if (!v || *v < 1 || *v > 100) return std::nullopt;
    return static_cast<int>(*v);
}

std::optional<double> pattern_spacing(std::string_view text) {
    const auto v = text::read_number(text);
    // Negative spacing is accepted and runs the pattern the other way along X; zero is accepted
    // too.
    if (!v || *v < -100000 || *v > 100000) return std::nullopt;
    return *v;
}

void change_type(Document& doc, WorkRec& work, std::string_view wtype) {
    const WorkDimensions* dims = work_dimension_defaults(wtype);
    // A type without default sizes counts as all zeros, so the loop removes all three keys and no
    // size of the former type stays behind.
    const double sizes[3] = {dims ? dims->ww1 : 0.0, dims ? dims->ww2 : 0.0, dims ? dims->ww3 : 0.0};
    const char* keys[3] = {"WW1", "WW2", "WW3"};
    for (int i = 0; i < 3; ++i) {
        if (sizes[i] != 0.0) {
            doc.set(work, keys[i], text::format_g(sizes[i]));
        } else {
            doc.unset(work, keys[i]);
        }
    }
    doc.set(work, "WType", wtype);
}

FieldValues new_work_values(CutRec& cut) {
    // A cut of 100.16 gives 50.08, stored as 50.1.
    return {{"WX1", FieldValue(text::round_to(cut.length() / 2.0, 1))}};
}

// The caller owns the draft. It points at `cut` as its parent, so its cut is known, but it is not
// added to the cut's works here; the cut must outlive it.
std::unique_ptr<WorkRec> free_work_draft(Document& doc, CutRec& cut, std::string_view wtype) {
    const WorkDimensions* dims = work_dimension_defaults(wtype);
    FieldValues values{{"WType", std::string(wtype)}, {"WSide", 1}};
    for (auto& v : new_work_values(cut)) values.push_back(v);
    if (dims != nullptr) {
        const double sizes[3] = {dims->ww1, dims->ww2, dims->ww3};
        const char* keys[3] = {"WW1", "WW2", "WW3"};
        for (int i = 0; i < 3; ++i) {
            // Zero sizes are left out rather than stored as 0, matching the keys a type change
            // would remove.
            if (sizes[i] != 0.0) values.emplace_back(keys[i], FieldValue(sizes[i]));
        }
    }
    values.emplace_back("WDepth", 10);
    values.emplace_back("WY1", 0);
    values.emplace_back("WHeight", 0);
    values.emplace_back("WAngle", 0);
    values.emplace_back("WXMirror", 0);
    return std::make_unique<WorkRec>(doc._new_section("WORK", values), &cut);
}

std::vector<std::pair<std::string, std::string>> technology_choices(const MachineSetup* setup) {
    // The automatic entry is present even without a setup and must stay first, because the index
    // lookup uses 0 for it.
    std::vector<std::pair<std::string, std::string>> out{{planedit::TECH_AUTO, ""}};
    if (setup == nullptr) return out;
    for (const Tool& t : setup->tools) {
        // A work fixed to an inactive tool therefore finds no entry of its own by that tool.
        if (!t.active) continue;
        out.emplace_back("T" + std::to_string(t.place) + " · " + t.ident, t.ident);
    }
    return out;
}

std::size_t technology_choice_index(const std::vector<std::pair<std::string, std::string>>& choices,
                                    std::string_view ident) {
    // Skips the automatic entry, which is the answer anyway when nothing matches. If two tools
    // share an ident, the first is shown.
    for (std::size_t i = 1; i < choices.size(); ++i) {
        if (choices[i].second == ident) return i;
    }
    return 0;
}

std::optional<std::string> technology_value(std::string_view field) {
    std::string s = comma_to_point(field);
    // An empty field is a valid answer and comes back as an empty string, which callers must keep
    // apart from nullopt.
    if (s.empty()) return s;
    if (!text::read_number(s)) return std::nullopt;
    return s;
}

bool apply_technology(Document& doc, WorkRec& work, std::string_view tool_ident,
                      const std::vector<std::string>& fields) {
    // All fields are checked into `values` before the first write, so a bad third field cannot
    // leave the tool or the speed already changed.
    std::vector<std::string> values;
    for (const auto& f : fields) {
        auto v = technology_value(f);
        if (!v) return false;
        values.push_back(std::move(*v));
    }
    doc.set(work, "WTPreFixTIdent", tool_ident);
    // Fields pair with keys by position. Fewer fields leave the remaining keys untouched; surplus
    // ones are checked above but not stored.
    for (std::size_t i = 0; i < values.size() && i < std::size(TECH_KEYS); ++i) doc.set(work, TECH_KEYS[i], values[i]);
    return true;
}

std::optional<std::string> measurement_value(std::string_view text) {
    std::string s(text::strip(text));
    // Filling in the empty tuple first also guarantees a character for front() and back() below. A
    // lone "(" fails the second test; what stands between the brackets is not examined.
    if (s.empty()) s = "()";
    if (s.front() != '(' || s.back() != ')') return std::nullopt;
    return s;
}

}  // namespace kelvio::app
