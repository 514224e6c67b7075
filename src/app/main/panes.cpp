// What the panes show for a selection: the shown cut and its header, the
// field editor's position line, the info rows and their layout, the warning
// lines, the status line; and the presenter's choice of them for its
// selection. No toolkit here.
#include <algorithm>
#include <cmath>
#include <set>

#include "app/main/layout.hpp"
#include "app/main/panes.hpp"
#include "app/main/presenter.hpp"
#include "app/plan/edit_rules.hpp"
#include "app/shell/config.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/desktop/warningnav.hpp"
#include "kelvio/geometry/coordinates.hpp"

namespace fs = std::filesystem;

namespace kelvio::app {

namespace {

// For values shown as they were entered; computed positions go through fixed instead, which gives
// a set number of decimals.
std::string g(double v) { return text::format_g(v); }

// The window's own texts in the chosen language; the info tree shows its
// values and the warnings pane its lines past the translation layer.
std::string tr(std::string_view text) { return i18n::tr(text); }

// A text of the window followed by ": " and a file name or a failure: the
// head in the chosen language, what follows as it is.
std::string tr_head(std::string_view text) {
    // Only the first ": " splits the text, and it stays with the head. "Kesit: a: b.dxf"
    // translates "Kesit: " and leaves "a: b.dxf" untouched.
    const std::size_t at = text.find(": ");
    if (at == std::string_view::npos) return tr(text);
    return tr(text.substr(0, at + 2)) + std::string(text.substr(at + 2));
}

// Fixed decimals without a minus sign on a value that shows as zero.
std::string fixed(double v, int decimals) {
    std::string s = text::format_fixed(v, decimals);
    // With two decimals -0.001 formats as "-0.00" and becomes "0.00", while "-0.01" holds a digit
    // other than zero and keeps its sign.
    if (s.starts_with("-") && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// How many pieces a cut stands for, at least 1. A count of 2.7 gives 2, and 0, a negative count or
// NaN gives 1. The cap at 1e15 keeps the cast to an integer in range.
std::int64_t copies(const CutRec& cut) {
    const double c = cut.f("CCount", 1.0);
    if (!std::isfinite(c) || c < 1.0) return 1;
    return static_cast<std::int64_t>(std::min(std::trunc(c), 1e15));
}

// Null means either that there are no previews at all or that they do not hold this work; callers
// treat both the same.
const WorkPreview* preview_of(const std::map<std::uint64_t, WorkPreview>* previews, const WorkRec& work) {
    if (previews == nullptr) return nullptr;
    const auto it = previews->find(work.id());
    return it == previews->end() ? nullptr : &it->second;
}

// The small tolerance lets an offset that is zero but for rounding count as none, so the extra
// machine Y texts stay away.
bool has_offset(const BarRec& bar) { return std::abs(bar.f("BOffsetY")) > 1e-9; }

// Goes through a filesystem path and back, so the name is split by the platform's own separator
// rules and non-ASCII letters survive.
std::string utf8_name(const std::string& path) {
    return utf8_of(path_from_utf8(path).filename());
}

}  // namespace

// ---------------------------------------------------------------- texts

CutRec* shown_cut(const PlanItem& sel, JbxJob& job) {
    // The most specific selection wins: a work's own cut, then the group's, then the cut itself,
    // then the first cut of the bar.
    if (WorkRec* w = sel.work()) return w->cut;
    if (sel.group) return sel.group->cut(job);
    if (CutRec* c = sel.cut()) return c;
    if (BarRec* b = sel.bar()) return b->cuts.empty() ? nullptr : b->cuts.front().get();
    // With nothing more specific selected, bars without cuts are passed over until one has a cut.
    // The result is null only when no bar of the job has one, so callers must test it.
    for (auto& bar : job.bars)
        if (!bar->cuts.empty()) return bar->cuts.front().get();
    return nullptr;
}

std::string view_header(CutRec& cut) {
    std::string description = cut.s("CDescription");
    // An empty description and a stored "-" both show as a dash, and neither is sent through
    // i18n::data.
    description = description.empty() || description == "-" ? std::string("-") : i18n::data(description);
    // The header takes elements 2 and 3 of the angles as the left and right C angle; the cut's
    // info rows use the same two.
    const auto a = cut.angles();
    return "Kesim: " + description + "   ·   profil: " + (cut.bar ? i18n::data(cut.bar->s("BIdentno")) : std::string()) +
           "   ·   L " + g(cut.length()) + " mm   ·   C açısı sol/sağ " + g(a[2]) + "°/" + g(a[3]) + "°";
}

std::string edit_info_text(WorkRec& work, const WorkPreview* preview) {
    // The position needs the bar's width, so a work outside a bar gives an empty text, as does a
    // work whose preview is absent or has no centers.
    if (preview == nullptr || preview->centers.empty() || work.cut == nullptr || work.cut->bar == nullptr) return {};
    const BarRec& bar = *work.cut->bar;
    const double width = bar.f("BWidth");
    std::string out = "Profil konumu (Y: arkadan, Z: alttan): ";
    std::string offsets;
    for (std::size_t i = 0; i < preview->centers.size(); ++i) {
        const Point3& c = preview->centers[i];
        if (i > 0) {
            out += "   |   ";
            offsets += ", ";
        }
        out += "X" + fixed(c.x, 2) + " / Y" + fixed(machine_y(c.y, width), 2) + " / Z" + fixed(c.z, 2);
        // The same center goes through machine_y twice: without the offset for the position on the
        // profile, and here with BOffsetY for the machine. The second list is built on each pass
        // but shown only when the bar has an offset.
        offsets += fixed(machine_y(c.y, width, bar.f("BOffsetY")), 2);
    }
    if (has_offset(bar)) out += "   |   Makine Y (ofsetli): " + offsets;
    return out;
}

// Builds the rows of the info pane for one selection. The branches run from group over work, cut
// and bar to the job, and each returns on its own, so the first that fits decides. The inputs may
// be partly null: a missing preview, setup, job or configuration leaves out rows or falls back to
// a default instead of failing.
std::vector<InfoRow> info_rows(const PlanItem& sel, const InfoInputs& in) {
    std::vector<InfoRow> rows;
    auto add = [&](std::string key, std::string value) { rows.push_back({std::move(key), std::move(value), {}}); };

    if (sel.group) {
        const MacroGroup& group = *sel.group;
        // The group's methods take a job by reference, so an empty one stands in when none is
        // given. It is static because one shared empty job serves all calls.
        static const JbxJob no_job;
        const JbxJob& job = in.job != nullptr ? *in.job : no_job;
        add("Makro", group.name(job));
        add("İşlem sayısı", std::to_string(group.works(job).size()));
        const Point3 p = group.position(job);
        add("X", g(p.x) + " mm");
        add("Y", g(p.y) + " mm");
        add("Z", g(p.z) + " mm");
        return rows;
    }
    if (WorkRec* work = sel.work()) {
        const std::string type = work->s("WType");
        // Starts as the stored code, so a type that WORK_TYPES does not list still shows its raw
        // code. The side below falls back to its number in the same way.
        std::string type_name = type;
        for (const auto& t : WORK_TYPES)
            if (type == t.code) type_name = tr(t.name);
        add("Tip", type_name);
        const std::int64_t side = work->i("WSide");
        std::string side_name = std::to_string(side);
        for (const auto& s : SIDES)
            if (side == s.side) side_name = tr(s.name);
        add("Yüz", side_name);
        const WorkPreview* preview = preview_of(in.previews, *work);
        // What follows is read from the preview, so without one the work shows just its type and
        // side.
        if (preview == nullptr) return rows;
        if (const std::string macro = work->s("WMacroName"); !macro.empty()) add("İşlem makrosu", macro);
        add("Takım", preview->tool.empty() ? tr("— bulunamadı —") : preview->tool);
        if (!preview->contexts.empty() && preview->contexts.front()) {
            const WorkContext& wc = *preview->contexts.front();
            // The work's own speed and feeds where it has them (its technology),
            // as the NC writes them; else the tool's.
            add("Devir / İlerleme", "S" + g(wc.WSpeed) + "  F" + g(wc.WFeedrate) + "  (Z F" + g(wc.WZFeedrate) + ")");
            // The approach distance is the machine's where a setup is loaded, else 5 mm, so the
            // row can be shown without a machine.
            const double approach = in.setup != nullptr ? in.setup->machine.dist_pre() : 5.0;
            add("Dalma", g(preview->max_depth) + " mm  (+" + g(approach) + tr(" emniyet)"));
            add("Kontur", wc.path.segs.empty() ? tr("delme (tek dalış)")
                                               : i18n::count_text(static_cast<long long>(wc.path.segs.size()), "segment"));
            if (in.setup != nullptr && in.job != nullptr && work->cut != nullptr) {
                try {
                    const auto names =
                        macro_names(*in.job, const_cast<MachineSetup&>(*in.setup), *work->cut);
                    if (const auto it = names.find(work->id()); it != names.end()) {
                        // The set drops repeats and sorts the names, so B, A, B is listed as "A,
                        // B".
                        const std::set<std::string> distinct(it->second.begin(), it->second.end());
                        std::string joined;
                        for (const auto& n : distinct) joined += (joined.empty() ? "" : ", ") + n;
                        add("Makro", joined + ".nc");
                    }
                } catch (const std::exception&) {
                    // Macro names that cannot be made leave their row out.
                }
            }
        }
        const BarRec* bar = work->cut != nullptr ? work->cut->bar : nullptr;
        // Without a bar the width counts as 0 and the position rows are still made, but no machine
        // Y is gathered.
        const double width = bar != nullptr ? bar->f("BWidth") : 0.0;
        std::string offsets;
        for (std::size_t i = 0; i < preview->centers.size(); ++i) {
            const Point3& c = preview->centers[i];
            add("Konum " + std::to_string(i + 1) + " (Y arka)",
                "X" + fixed(c.x, 1) + " Y" + fixed(machine_y(c.y, width), 1) + " Z" + fixed(c.z, 1));
            if (bar != nullptr)
                offsets += (i > 0 ? " / " : "") + fixed(machine_y(c.y, width, bar->f("BOffsetY")), 1);
        }
        if (bar != nullptr && has_offset(*bar) && !preview->centers.empty()) add("Makine Y (ofsetli)", offsets);
        return rows;
    }
    if (CutRec* cut = sel.cut()) {
        const auto a = cut->angles();
        add("Boy", g(cut->length()) + " mm");
        add("Açılar (C)", g(a[2]) + "° / " + g(a[3]) + "°");
        add("İşlem sayısı", std::to_string(cut->works.size()));
        // Each tool is named once however many works use it. The previews passed in must belong to
        // this cut, since the loop takes them all without comparing ids; panes passes the ones
        // stored for the shown cut.
        std::set<std::string> tools;
        if (in.previews != nullptr)
            for (const auto& [id, p] : *in.previews)
                if (!p.tool.empty()) tools.insert(p.tool);
        // Pushed directly because add leaves the children empty; here the value is the number of
        // tools and the children are their names.
        rows.push_back({"Takımlar", std::to_string(tools.size()), {tools.begin(), tools.end()}});
        return rows;
    }
    if (BarRec* bar = sel.bar()) {
        add("Profil", bar->s("BIdentno"));
        add("Kesit", g(bar->f("BWidth")) + " × " + g(bar->f("BHeight")) + " mm");
        add("Bar boyu", g(bar->f("BLength")) + " mm");
        std::int64_t count = 0;
        double used = 0.0;
        for (const auto& cut : bar->cuts) {
            if (cut->disabled()) continue;
            count += copies(*cut);
            // Disabled cuts take up no bar here, and a cut counts once per copy: a length of 1200
            // mm with CCount 3 adds 3 to the count and 3600 mm to the used length.
            used += cut->length() * static_cast<double>(copies(*cut));
        }
        add("Kesim sayısı", std::to_string(count));
        add("Kullanılan boy", g(used) + " mm");
        if (in.section) {
            add("DXF kesit", tr_head(in.section_source));
            add("DXF ölçü", fixed(in.section->width, 2) + " × " + fixed(in.section->height, 2) + " mm");
            std::size_t closed = in.section->loops.size();
            std::string contours = i18n::count_text(static_cast<long long>(closed), "kapalı");
            if (!in.section->opens.empty())
                contours += ", " + i18n::count_text(static_cast<long long>(in.section->opens.size()), "açık");
            add("Konturlar", contours);
        } else {
            // The reason given by the section lookup is shown if there is one; without it the row
            // just says that the bar is drawn as a box.
            add("DXF kesit", in.section_message.empty() ? tr("yok (kutu olarak gösteriliyor)")
                                                        : tr_head(in.section_message));
        }
        return rows;
    }
    // The job record, or nothing.
    JbxJob* job = in.job;
    // These totals count the records as they are, disabled ones included, unlike the bar's own
    // count above.
    std::size_t bars = 0, cuts = 0, works = 0;
    if (job != nullptr) {
        bars = job->bars.size();
        for (const auto& b : job->bars) {
            cuts += b->cuts.size();
            for (const auto& c : b->cuts) works += c->works.size();
        }
    }
    add("İş no", job != nullptr && job->job ? job->job->s("JIdentNo") : std::string());
    add("Bar", std::to_string(bars));
    add("Kesim", std::to_string(cuts));
    add("İşlem", std::to_string(works));
    // Without settings every setting reads as empty.
    const auto setting = [&in](std::string_view key) { return in.cfg != nullptr ? cfg_text(*in.cfg, key) : std::string(); };
    if (in.setup != nullptr) {
        // A machine name in the settings takes precedence over the identifier in the loaded
        // machine data.
        std::string name = setting("machine_name");
        if (name.empty()) name = in.setup->machine.ident();
        add("Makine", name);
        if (const std::string d = setting("machine_description"); !d.empty()) add("Makine açıklaması", d);
        add("Takım sayısı", std::to_string(in.setup->tools.size()));
    }
    add("Çıktı klasörü", setting("out"));
    return rows;
}

namespace {

// Room left of a key in the tree column (the tree's indicator and a gap) and
// around a text in a cell.
constexpr int INFO_KEY_GAP = 30;
// Short keys still get a column of this width: a widest key of 70 px needs 100 with its gap and is
// given 120.
constexpr int INFO_KEY_LEAST = 120;
constexpr int INFO_CELL_PAD = 8;

}  // namespace

// Chooses between two layouts from measured text widths: values beside their keys when the widest
// pair of columns fits, else values broken into lines below their keys. One row that is too wide
// moves all rows to the second form, so the two are not mixed. The flag given to measure is true
// for keys and false for values.
InfoLayout info_layout(const std::vector<InfoRow>& rows, int width, int indent,
                       const std::function<int(std::string_view, bool)>& measure) {
    auto value_width = [&](std::string_view text) { return measure(text, false); };
    InfoLayout layout;
    int widest_key = 0, widest_value = 0;
    for (const InfoRow& row : rows) {
        widest_key = std::max(widest_key, measure(row.key, true));
        if (!row.value.empty()) widest_value = std::max(widest_value, value_width(row.value) + INFO_CELL_PAD);
        for (const std::string& child : row.children)
            widest_value = std::max(widest_value, value_width(child) + INFO_CELL_PAD);
    }
    // With a widest key of 100 px the column is 130. A widest value of 200 needs 208, so a width
    // of 338 still holds both side by side and 337 does not.
    layout.key_width = std::max(INFO_KEY_LEAST, widest_key + INFO_KEY_GAP);
    // A tree not laid out yet (1 px) takes its rows beside their keys.
    layout.beside = width <= 1 || layout.key_width + widest_value <= width;
    for (const InfoRow& row : rows) {
        if (layout.beside) {
            layout.lines.push_back({1, true, row.key, row.value});
            for (const std::string& child : row.children) layout.lines.push_back({2, false, "", child});
            continue;
        }
        layout.lines.push_back({1, true, row.key, row.value});
        // Broken lines stand in the key column, which here has the full width less the indent and
        // the cell's padding.
        const int room = width - indent - INFO_CELL_PAD;
        auto under = [&](const std::string& value) {
            // An empty value adds no line below its key.
            if (value.empty()) return;
            for (std::string& line : break_into_lines(value, room, value_width))
                layout.lines.push_back({1, false, std::move(line), ""});
        };
        under(row.value);
        for (const std::string& child : row.children) under(child);
    }
    return layout;
}

std::string document_name(const Document& doc) {
    return doc.path.empty() ? std::string("(kaydedilmedi)") : utf8_name(doc.path);
}

std::string status_text(const Document& doc, const std::string& last_save_message, const std::string& out) {
    // Counted over all records, disabled ones too, so the numbers agree with the job's info rows.
    std::size_t bars = doc.job.bars.size(), cuts = 0, works = 0;
    for (const auto& b : doc.job.bars) {
        cuts += b->cuts.size();
        for (const auto& c : b->cuts) works += c->works.size();
    }
    std::string s = doc.path.empty() ? std::string("Yeni iş") : i18n::data(doc.path);
    if (doc.dirty) s += "   • kaydedilmemiş değişiklik";
    if (!last_save_message.empty()) s += "   • " + last_save_message;
    s += "     |     " + i18n::counted(static_cast<long long>(bars), "bar") + " · " +
         i18n::counted(static_cast<long long>(cuts), "kesim") + " · " +
         i18n::counted(static_cast<long long>(works), "işlem") + "     |     Çıktı: " + i18n::data(out);
    return s;
}

// Places a popup 8 px right of and below the pointer, but keeps 360 px to the right edge and 380
// to the bottom. On a screen 1920 wide a pointer at 1900 gives 1560. The outer max wins on a
// screen smaller than that: a width of 300 would give -60 and yields 0.
std::pair<int, int> popup_position(double x_root, double y_root, int screen_width, int screen_height) {
    const int x = std::max(0, std::min(static_cast<int>(x_root) + 8, screen_width - 360));
    const int y = std::max(0, std::min(static_cast<int>(y_root) + 8, screen_height - 380));
    return {x, y};
}

// ---------------------------------------------------------------- the presenter's choice

bool MainPresenter::select(PlanItem target) {
    sel_ = std::move(target);
    const CutRec* shown = shown_cut(sel_, doc_.job);
    cut_id_ = shown != nullptr ? shown->id() : 0;
    const std::string mode = sel_.cut() ? "cut" : sel_.bar() ? "profile" : "full";
    if (mode == layout_mode_) return false;
    layout_mode_ = mode;
    return true;
}

// Makes the previews that preview_of and panes read, so it must run for the shown cut before they
// are used. A null cut empties them, so no values of an earlier cut remain.
void MainPresenter::update_previews(CutRec* cut) {
    if (cut == nullptr) {
        previews_.clear();
        return;
    }
    MachineSetup* machine = loaded_setup();
    previews_ = preview_cut(doc_.job, machine, *cut);
    // Hands the fresh previews to the warning store under the same job, machine and cut, which
    // lets panes list a bar's warnings without making them again.
    preview_warnings_.remember(doc_.job, machine, *cut, previews_);
}

// Finds just the works of the cut last given to update_previews; for a work of another cut it
// returns null.
const WorkPreview* MainPresenter::preview_of(const WorkRec& work) const {
    const auto it = previews_.find(work.id());
    return it == previews_.end() ? nullptr : &it->second;
}

BarRec* MainPresenter::current_bar() { return current_bar_of(sel_, doc_.job); }

ProfileSectionPtr MainPresenter::section_for(const BarRec& bar) {
    if (!sections_) return nullptr;
    try {
        return sections_->section_for(bar);
    } catch (const std::exception&) {
        // A section that cannot be read shows as the bar's box; the resolver
        // keeps the reason for the info pane.
        return nullptr;
    }
}

std::string MainPresenter::edit_info(const PlanItem& rec) const {
    WorkRec* work = rec.work();
    return work == nullptr ? std::string() : edit_info_text(*work, preview_of(*work));
}

ExtraPanel MainPresenter::extra_panel(const PlanItem& rec) const {
    // The record itself must be the bar; that bar() gives one is not enough. The panel also needs
    // a section resolver.
    if (BarRec* bar = rec.bar(); bar != nullptr && rec.record() == bar && sections_) return ExtraPanel::Bar;
    if (rec.work() != nullptr && !rec.group) return ExtraPanel::Work;
    return ExtraPanel::None;
}

std::string MainPresenter::status() const {
    return status_text(doc_, last_save_message_, cfg_text(*cfg_, "out"));
}

SelectionPanes MainPresenter::panes() {
    // The info rows are made for every selection, while the warnings are replaced only if the end
    // is reached; two branches below return before that.
    SelectionPanes out;
    InfoInputs in;
    in.cfg = cfg_.get();
    in.setup = loaded_setup();
    in.job = &doc_.job;
    in.previews = &previews_;
    if (BarRec* bar = sel_.bar()) {
        in.section = section_for(*bar);
        // Source and message are asked for after section_for, because that call is what makes the
        // resolver read the section and note why it failed.
        if (sections_) {
            in.section_source = sections_->section_source(*bar);
            in.section_message = sections_->section_message(bar->s("BIdentno"));
        }
    }
    out.info = info_rows(sel_, in);

    std::vector<WarningItem> items;
    auto add_previews = [&](CutRec& c) {
        for (const auto& work : c.works) {
            const WorkPreview* p = preview_of(*work);
            if (p == nullptr) continue;
            for (const auto& w : p->warnings) items.push_back({w, PlanItem(work.get())});
        }
    };
    if (sel_.group) {
        for (WorkRec* work : sel_.group->works(doc_.job)) {
            const WorkPreview* p = preview_of(*work);
            if (p == nullptr) continue;
            for (const auto& w : p->warnings) items.push_back({w, PlanItem(work)});
        }
    } else if (WorkRec* work = sel_.work()) {
        const WorkPreview* p = preview_of(*work);
        // Leaving here also skips the job's kept warnings, so the list is not replaced by a
        // partial one.
        if (p == nullptr) return out;  // the pane keeps its content
        BarRec* bar = work->cut != nullptr ? work->cut->bar : nullptr;
        if (bar != nullptr && sections_) {
            if (const auto mismatch = sections_->size_mismatch(*bar))
                items.push_back({"Bar ölçüsü (" + g(bar->f("BWidth")) + "×" + g(bar->f("BHeight")) + ") DXF'ten (" +
                                     fixed(mismatch->first, 2) + "×" + fixed(mismatch->second, 2) +
                                     ") farklı - DXF yüzeyi Z=0'da değil. 'Bar'ı DXF'e eşitle' ile düzeltin.",
                                 PlanItem(bar)});
        }
        for (const auto& w : p->warnings) items.push_back({w, PlanItem(work)});
    } else if (CutRec* c = sel_.cut()) {
        // A cut also shows the length lines of its whole bar, since its own length counts towards
        // them. Each line keeps the target it was made with, which may be another record.
        if (c->bar != nullptr)
            for (auto& [text, target] : bar_warning_targets(*c->bar)) items.push_back({text, PlanItem(target)});
        add_previews(*c);
    } else if (BarRec* bar = sel_.bar()) {
        for (auto& [text, target] : bar_warning_targets(*bar)) items.push_back({text, PlanItem(target)});
        if (in.section) {
            const double bw = bar->f("BWidth"), bh = bar->f("BHeight");
            // Differences up to 0.5 mm are accepted in either direction: a width of 50.4 against
            // 50 passes and 50.6 is reported. Either dimension alone is enough.
            if (std::abs(in.section->width - bw) > 0.5 || std::abs(in.section->height - bh) > 0.5)
                items.push_back({"DXF ölçüsü (" + fixed(in.section->width, 2) + "×" + fixed(in.section->height, 2) +
                                     ") bar ölçüsünden (" + g(bw) + "×" + g(bh) +
                                     ") farklı - işlemler bar ölçüsüne göre hesaplanır",
                                 PlanItem(bar)});
        }
        // Cuts whose previews have not changed since they were made are not
        // previewed again (the shown cut was previewed by this update's views).
        const auto kept = preview_warnings_.bar_warnings(doc_.job, loaded_setup(), *bar);
        // The kept lists run parallel to the bar's cuts, one for each index, and are addressed by
        // position.
        for (std::size_t n = 0; n < bar->cuts.size(); ++n) {
            const auto& works = bar->cuts[n]->works;
            // This index only moves forward, so both lists are walked once. That needs the kept
            // ids in the order of the works; an id that is not found uses up the works and ends
            // this cut.
            std::size_t w = 0;
            for (const auto& [id, warnings] : *kept[n]) {
                while (w < works.size() && works[w]->id() != id) ++w;
                if (w == works.size()) break;
                for (const auto& text : warnings) items.push_back({text, PlanItem(works[w].get())});
            }
        }
    } else {
        return out;  // the job record or nothing: the pane keeps its content
    }
    // The job's own warnings stay under the selection's until their cause
    // is gone, whatever is selected.
    for (WarningItem& kept : job_warnings()) {
        // Text and target must both match, since the same text may concern two records. Lines
        // added by this loop are compared as well, so a repeat among the kept warnings shows once.
        const bool shown = std::any_of(items.begin(), items.end(), [&](const WarningItem& it) {
            return it.text == kept.text && it.target == kept.target;
        });
        if (!shown) items.push_back(std::move(kept));
    }
    out.warnings = std::move(items);
    return out;
}

namespace {

// The bar whose length check may give a line aimed at this target.
BarRec* length_bar_of(const PlanItem& target) {
    if (BarRec* bar = target.bar()) return bar;
    if (CutRec* cut = target.cut()) return cut->bar;
    return nullptr;
}

}  // namespace

// Replaces the kept warnings and marks each one that the bar length check produces at this moment.
// job_warnings relies on that mark to know which check to run again later, so the lines should be
// handed over while the job is still as it was checked.
void MainPresenter::keep_job_warnings(std::vector<WarningItem> items) {
    job_warnings_.clear();
    std::map<std::uint64_t, std::vector<std::pair<std::string, Record*>>> bar_lines;
    for (WarningItem& item : items) {
        bool length = false;
        if (BarRec* bar = length_bar_of(item.target)) {
            auto [it, made] = bar_lines.try_emplace(bar->id());
            // try_emplace reports an insertion only for a bar not met before, so the check runs
            // once per bar even if it gave no lines.
            if (made) it->second = bar_warning_targets(*bar);
            length = std::any_of(it->second.begin(), it->second.end(), [&](const auto& line) {
                return line.first == item.text && PlanItem(line.second) == item.target;
            });
        }
        // The mark is worked out before the item is moved, as the comparison still needs its text
        // and target.
        job_warnings_.push_back({std::move(item), length});
    }
}

// Returns the kept warnings that still hold, in their kept order. It leaves job_warnings_ itself
// alone, so a line hidden while a record is disabled comes back when the record is enabled again
// and still gives the same warning.
std::vector<WarningItem> MainPresenter::job_warnings() {
    std::vector<WarningItem> out;
    // A bar's length warnings and a cut's work warnings are made once per
    // bar and cut however many kept lines they hold.
    std::map<std::uint64_t, std::vector<std::pair<std::string, Record*>>> bar_lines;
    // Runs the length check again and looks for the same text on the same target. Once an edit
    // changes the message or removes it, the old line no longer matches and is left out.
    const auto in_force_for_bar = [&](BarRec& bar, const WarningItem& item) {
        auto [it, made] = bar_lines.try_emplace(bar.id());
        if (made) it->second = bar_warning_targets(bar);
        return std::any_of(it->second.begin(), it->second.end(), [&](const auto& line) {
            return line.first == item.text && PlanItem(line.second) == item.target;
        });
    };
    for (const auto& [item, bar_length] : job_warnings_) {
        if (item.target.record_id == 0 && !item.target.group) {
            out.push_back(item);  // the file's reading: there as long as the job is
            continue;
        }
        // Starts as false, so a line must be confirmed by one of the branches; a work without a
        // cut or bar is dropped.
        bool in_force = false;
        if (bar_length) {
            BarRec* bar = length_bar_of(item.target);
            in_force = bar != nullptr && in_force_for_bar(*bar, item);
        } else if (WorkRec* work = item.target.work()) {
            CutRec* cut = work->cut;
            BarRec* bar = cut != nullptr ? cut->bar : nullptr;
            // The same three conditions under which NcFlow collects work warnings: disabling the
            // work, its cut or its bar hides the line.
            if (bar != nullptr && !bar->disabled() && !cut->disabled() && !work->disabled()) {
                // Only a list with this work's id can confirm the line, and the text must still be
                // in it, so a warning goes as soon as the cut's current previews stop giving it.
                for (const auto& [id, texts] : preview_warnings_.cut_warnings(doc_.job, loaded_setup(), *cut))
                    if (id == work->id()) in_force = std::find(texts.begin(), texts.end(), item.text) != texts.end();
            }
        } else {
            // A line of another check: there while its record is.
            in_force = item.target.record() != nullptr || item.target.group != nullptr;
        }
        if (in_force) out.push_back(item);
    }
    return out;
}
}  // namespace kelvio::app
