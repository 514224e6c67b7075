/*
 * Keeps a depth table as editable texts and derives from them the parsed rows, the band drawing,
 * the delayed preview and the final answer. An edit changes rows_ and then leads to renew, at once
 * or in the next idle moment. Both renew and confirm read the texts through values, so one text
 * that does not parse holds back drawing and answer alike. When rows are added or removed,
 * on_rows_changed runs before the renewal. After closed has run, renew does nothing and the
 * waiting jobs are cancelled.
 */
#include "app/dialogs/depthdlg.hpp"

#include <algorithm>
#include <utility>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::app {

namespace depthdlg {

std::optional<double> read_number(const std::string& text) { return text::read_number(text); }

std::string number_text(double x) { return text::format_g(x); }

std::vector<std::string> legend_lines(const std::string& shown, double room,
                                      const std::function<double(const std::string&)>& width) {
    return tk::lines_within(shown, "   ", room, width);
}

std::string geometry(const std::optional<Rect>& master, int screen_height) {
    const int h = std::min(600, screen_height - 140);
    std::string g = std::to_string(WIDTH) + "x" + std::to_string(h);
    if (!master) return g;
    // A master at x 100 and 1200 wide gives 100 + 1200 - 560 - 8 = 732. A master narrower than the
    // dialog can give a negative x, which becomes 0.
    const int x = std::max(0, master->x + master->w - WIDTH - 8);
    const int y = std::max(0, master->y + 80);
    return g + "+" + std::to_string(x) + "+" + std::to_string(y);
}

int wheel_units(std::int64_t delta) {
    // A delta of 120 gives -2 units, -240 gives 4, and 119 is less than a notch and gives 0.
    const std::int64_t notches = delta / 120;
    // Checked before the cast below, since doubling a huge count and narrowing it to int could
    // overflow.
    if (notches > 1'000'000 || notches < -1'000'000) return notches > 0 ? -2'000'000 : 2'000'000;
    return static_cast<int>(-notches * 2);
}

}  // namespace depthdlg

namespace {

// A depth for adding a row and for the automatic fill's limit: empty is 0.
std::optional<double> depth_or_zero(const std::string& text) {
    // Blanks alone count as empty too. This is laxer than values(), which refuses a row without a
    // depth.
    if (text::strip(text).empty()) return 0.0;
    return depthdlg::read_number(text);
}

}  // namespace

DepthTableEditor::DepthTableEditor(WorkRec& work, std::vector<WallInterval> intervals, PreviewFn on_preview,
                                   tk::Prompter& prompter, tk::Scheduler& scheduler, Hooks hooks)
    : intervals_(std::move(intervals)),
      on_preview_(std::move(on_preview)),
      prompter_(prompter),
      hooks_(std::move(hooks)),
      preview_(scheduler),
      redraw_(scheduler),
      scroll_(scheduler) {
    std::vector<DepthRow> start = work.depth_table();
    if (start.empty()) {
        DepthRow one;
        one.D = work.num("WDepth");
        start.push_back(one);
    }
    // append runs no hook, so on_rows_changed is not called during construction; the owner has to
    // build its first row widgets itself.
    for (const DepthRow& r : start) append(r);
    renew();
}

std::string DepthTableEditor::walls_text() const {
    if (intervals_.empty()) return {};
    std::string s = depthdlg::WALLS;
    for (std::size_t i = 0; i < intervals_.size(); ++i) {
        if (i > 0) s += ", ";
        // Intervals 5 to 12 and 20 to 30 read "5–12, 20–30" after the prefix.
        s += depthdlg::number_text(intervals_[i].first) + "–" + depthdlg::number_text(intervals_[i].second);
    }
    return s;
}

// The pointer leads into rows_, so it holds only until a row is added or erased.
DepthEditRow* DepthTableEditor::find(std::uint64_t key) {
    for (DepthEditRow& r : rows_)
        if (r.key == key) return &r;
    return nullptr;
}

void DepthTableEditor::append(const DepthRow& row) {
    DepthEditRow r;
    r.key = next_key_++;
    r.D = depthdlg::number_text(row.D);
    r.M = row.M != 0;
    r.B = row.B != 0;
    r.W = depthdlg::number_text(row.W);
    r.F = row.F;
    r.S = row.S;
    rows_.push_back(std::move(r));
}

void DepthTableEditor::renew_later() {
    if (closed_) return;
    redraw_.idle([this] { renew(); });
}

// Like the other setters, this leaves on_rows_changed alone: the set of rows is the same, and
// rebuilding the widgets would destroy the entry being typed in.
void DepthTableEditor::set_depth(std::uint64_t key, const std::string& text) {
    if (DepthEditRow* r = find(key)) {
        r->D = text;
        renew_later();
    }
}

void DepthTableEditor::set_wait(std::uint64_t key, const std::string& text) {
    if (DepthEditRow* r = find(key)) {
        r->W = text;
        renew_later();
    }
}

void DepthTableEditor::set_retract(std::uint64_t key, bool on) {
    if (DepthEditRow* r = find(key)) {
        r->B = on;
        renew_later();
    }
}

void DepthTableEditor::set_material(std::uint64_t key, bool on) {
    if (DepthEditRow* r = find(key)) {
        // Unlike the text edits this renews at once; renew also drops an idle redraw that an
        // earlier edit left waiting.
        r->M = on;
        renew();
    }
}

void DepthTableEditor::delete_row(std::uint64_t key) {
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](const DepthEditRow& r) { return r.key == key; });
    if (it == rows_.end()) return;
    rows_.erase(it);
    if (hooks_.on_rows_changed) hooks_.on_rows_changed();
    renew();
}

bool DepthTableEditor::add_row() {
    DepthRow row;
    row.D = 10.0;
    if (!rows_.empty()) {
        // A new row lies 5 below the last one: "12" gives 17, an empty last depth gives 5, and a
        // table without rows starts at 10. Text that is not a number leaves the table unchanged.
        const auto last = depth_or_zero(rows_.back().D);
        if (!last) return false;
        row.D = *last + 5.0;
    }
    append(row);
    if (hooks_.on_rows_changed) hooks_.on_rows_changed();
    renew();
    if (!closed_) {
        // Left to idle time so that the scrolling follows the work of the current event, in which
        // the rows were rebuilt.
        scroll_.idle([this] {
            if (hooks_.on_scroll_end) hooks_.on_scroll_end();
        });
    }
    return true;
}

void DepthTableEditor::auto_fill() {
    std::optional<double> limit;
    if (!rows_.empty()) {
        bool ok = true;
        double most = 0.0;
        // The limit is the largest depth in the table, not the last one, since the rows need not
        // be in rising order while they are edited.
        for (const DepthEditRow& r : rows_) {
            const auto d = depth_or_zero(r.D);
            if (!d) {
                ok = false;
                break;
            }
            most = std::max(most, *d);
        }
        if (ok) limit = most;
    }
    // A yes drops the limit, so the walls are followed through the whole profile.
    if (prompter_.ask_yes_no(depthdlg::AUTO_TITLE, depthdlg::AUTO_QUESTION)) limit.reset();
    const std::vector<DepthRow> fresh = auto_depth_table(intervals_, limit);
    rows_.clear();
    for (const DepthRow& r : fresh) append(r);
    if (hooks_.on_rows_changed) hooks_.on_rows_changed();
    renew();
}

// All or nothing: a single bad text makes the whole result nullopt, so callers never see part of a
// table. An empty wait counts as 0, an empty depth is refused. The order of the rows is not
// checked here but in confirm.
std::optional<DepthTableEditor::Rows> DepthTableEditor::values() const {
    Rows out;
    out.reserve(rows_.size());
    for (const DepthEditRow& r : rows_) {
        const auto d = depthdlg::read_number(r.D);
        const auto w = text::strip(r.W).empty() ? std::optional<double>(0.0) : depthdlg::read_number(r.W);
        if (!d || !w) return std::nullopt;
        DepthRow row;
        row.D = *d;
        row.M = r.M ? 1 : 0;
        row.F = r.F;
        row.S = r.S;
        row.B = r.B ? 1 : 0;
        row.W = *w;
        out.push_back(row);
    }
    return out;
}

void DepthTableEditor::renew() {
    if (closed_) return;
    // This call does the work of a redraw still waiting, so that one is dropped.
    redraw_.cancel();
    drawing_.clear();
    const auto vals = values();
    if (vals) {
        if (on_preview_) {
            // The job holds its own copy of the rows, so edits made during the delay do not alter
            // what it delivers.
            preview_.after(depthdlg::PREVIEW_MS, [this, rows = *vals] {
                if (on_preview_) on_preview_(rows);
            });
        }

        const double width = hooks_.canvas_width ? hooks_.canvas_width() : 0.0;
        // The scale needs a usable width even before the canvas has one; the unraised width still
        // decides below about wrapping and clamping.
        const double w = std::max(width, 300.0);
        // Starting at 1 keeps the division for the scale away from zero when the depths are all 0.
        double maxd = 1.0;
        for (const DepthRow& r : *vals) maxd = std::max(maxd, r.D);
        for (std::size_t i = 0; i < intervals_.size() && i < 20; ++i) maxd = std::max(maxd, intervals_[i].second);
        // 20 px stay free on either side. With a width of 540 and a largest depth of 50 the scale
        // is 10, so depth 10 lies at 120 and depth 50 at 520.
        const double s = (w - 40) / maxd;
        auto x = [&](double d) { return 20 + d * s; };
        // The legend over the bands: one line while it fits the drawing's
        // width, else its parts take further lines and the bands move down.
        const std::string font = theme::UI_SMALL.spec();
        std::vector<std::string> legend{depthdlg::LEGEND};
        if (hooks_.text_width && width > 0) {
            auto measure = [&](const std::string& t) { return hooks_.text_width(font, t); };
            const std::string shown = i18n::tr(depthdlg::LEGEND);
            if (measure(shown) > width - 30) {
                // Lines of the text already translated: shown as they are.
                legend.clear();
                for (const std::string& line : depthdlg::legend_lines(shown, width - 30, measure))
                    legend.push_back(i18n::data(line));
            }
        }
        // Lines of the small font follow each other at its own line height
        // (never closer than the legend's line step), so that none runs into
        // the next.
        const double line = std::max<double>(depthdlg::LEGEND_LINE, hooks_.line_height ? hooks_.line_height(font) : 0.0);
        // One legend line adds nothing; two lines of 14 px move the bands down by 14.
        const double extra = line * static_cast<double>(legend.size() - 1);
        // The depth numbers under the bands, each on the first level where
        // it stands clear of the numbers already there: centres at least
        // 34 px apart, and wider numbers far enough apart to show whole. A
        // number near the drawing's end keeps inside it. Levels past the
        // second make the drawing higher.
        struct Label {
            double x = 0.0;
            std::size_t level = 0;
        };
        std::vector<Label> labels;
        std::vector<std::vector<std::pair<double, double>>> levels;  // the spans taken on each level
        for (const DepthRow& r : *vals) {
            const double tw = hooks_.text_width ? hooks_.text_width(font, depthdlg::number_text(r.D)) : 0.0;
            double lx = x(r.D);
            // The upper bound is raised to the lower one where the drawing is narrower than the
            // number, because std::clamp needs its bounds in order.
            if (width > 0 && tw > 0) lx = std::clamp(lx, tw / 2.0 + 2.0, std::max(tw / 2.0 + 2.0, width - tw / 2.0 - 2.0));
            const double half = std::max(17.0, tw / 2.0 + 2.0);
            std::size_t level = 0;
            // Ends at the latest on a newly added level, which has no spans to collide with. Two
            // numbers 20 px wide at 100 and 120 take 83 to 117 and 103 to 137, so the second moves
            // to level 1; at 134 it would only touch the first and stay on level 0.
            for (;; ++level) {
                if (level == levels.size()) levels.emplace_back();
                const auto& taken = levels[level];
                if (std::none_of(taken.begin(), taken.end(),
                                 [&](const auto& span) { return lx - half < span.second && span.first < lx + half; }))
                    break;
            }
            levels[level].push_back({lx - half, lx + half});
            labels.push_back({lx, level});
        }
        // The base height already holds two levels, so three levels add one line.
        const double deeper = line * static_cast<double>(levels.size() > 2 ? levels.size() - 2 : 0);
        if (hooks_.canvas_height) hooks_.canvas_height(depthdlg::BANDS_HEIGHT + static_cast<int>(extra + deeper));
        const double y0 = 26.0 + extra;

        for (const WallInterval& iv : intervals_) {
            // Only the first 20 walls stretch the scale, so a later one may start beyond it and is
            // left out; one that merely ends beyond it is cut at maxd.
            if (!(iv.first <= maxd)) continue;
            tk::Look wall;
            wall.fill = theme::depth::WALL;
            wall.outline = theme::depth::WALL_OUTLINE;
            drawing_.rectangle({x(iv.first), y0}, {x(std::min(iv.second, maxd)), y0 + 40}, wall);
        }

        // Each band runs from the depth before it to its own, the first from the surface. Depths 5
        // and 12 give bands 0 to 5 and 5 to 12.
        double previous = 0.0;
        for (std::size_t i = 0; i < vals->size(); ++i) {
            const DepthRow& r = (*vals)[i];
            tk::Look band;
            band.outline = "";
            band.fill = r.M != 0 ? theme::depth::BAND_MATERIAL : theme::depth::BAND_AIR;
            tk::DrawItem& it = drawing_.rectangle({x(previous), y0 + 12}, {x(r.D), y0 + 28}, band);
            if (r.M == 0) it.set("-stipple", "gray50");
            drawing_.line({{x(r.D), y0 - 6}, {x(r.D), y0 + 46}}, theme::depth::STEP);
            drawing_.text({labels[i].x, y0 + 56 + line * static_cast<double>(labels[i].level)},
                          depthdlg::number_text(r.D), font, std::string(theme::C["text"]));
            previous = r.D;
        }
        for (std::size_t i = 0; i < legend.size(); ++i)
            drawing_.text({20, 12 + line * static_cast<double>(i)}, legend[i], font,
                          std::string(theme::C["muted"]), "w");
    }
    // Runs for invalid texts too: the list is then empty, and the old bands disappear from the
    // window.
    if (hooks_.on_draw) hooks_.on_draw(drawing_);
}

bool DepthTableEditor::confirm() {
    const auto vals = values();
    if (!vals) {
        prompter_.error(depthdlg::ERROR_TITLE, depthdlg::NOT_NUMBERS);
        return false;
    }
    for (std::size_t i = 1; i < vals->size(); ++i) {
        // Equal depths are refused as well, since such a step would have no height.
        if (!((*vals)[i].D > (*vals)[i - 1].D)) {
            prompter_.error(depthdlg::ERROR_TITLE, depthdlg::NOT_RISING);
            return false;
        }
    }
    // An empty table also ends here, so front() below has a row to return.
    if (std::none_of(vals->begin(), vals->end(), [](const DepthRow& r) { return r.M == 1; })) {
        prompter_.error(depthdlg::ERROR_TITLE, depthdlg::NO_MATERIAL);
        return false;
    }
    const DepthRow& first = vals->front();
    // One material step without retract or wait says no more than a plain depth, so the answer is
    // an empty table plus that depth. A single row of 12 with a wait of 200 stays a table.
    if (vals->size() == 1 && first.M == 1 && first.B == 0 && first.W == 0.0) {
        result = Rows{};
        single_depth = first.D;
    } else {
        result = *vals;
        single_depth.reset();
    }
    return true;
}

void DepthTableEditor::remove_table() {
    result = Rows{};
    // The empty result is shared with the collapsed table in confirm; the unset single_depth tells
    // the two apart.
    single_depth.reset();
}

void DepthTableEditor::closed() {
    if (closed_) return;
    // Set before the callback runs, so a second call or a renewal coming from within it returns at
    // once.
    closed_ = true;
    preview_.cancel();
    redraw_.cancel();
    scroll_.cancel();
    // Moved out first, so the member is already empty while the callback runs and no later preview
    // can follow the final one.
    PreviewFn fn = std::move(on_preview_);
    on_preview_ = nullptr;
    if (fn) {
        try {
            fn(std::nullopt);
        } catch (...) {
            // Dropping the preview is best effort; the dialog is gone anyway.
        }
    }
}

}  // namespace kelvio::app
