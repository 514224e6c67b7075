/*
 * Splits the cuts of one bar over as many bars of the same length as they need, and warns when a
 * bar's cuts do not fit it. Cut lengths and counts become piece entries that point to snapshots of
 * their cuts; the entries are packed into bins, and each bin then becomes a bar by pasting those
 * snapshots. Reading and packing finish before the document is edited, so a bad length or count
 * throws with the job untouched. The counting helpers keep one rule: a count is truncated and is
 * at least one copy.
 */
#include "kelvio/job/optimization.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio {

namespace {

// Slack in mm for sums of lengths: 0.1 + 0.2 gives 0.30000000000000004, which must still fit a
// capacity of 0.3.
constexpr double TOL = 1e-6;

// One copy of a cut, or a disabled cut carried along whole. snap points into the snapshot vector
// of optimize_bar and is valid only while that vector lives and does not grow.
struct Entry {
    OptimizePiece piece;
    bool disabled = false;
    bool oversize = false;
    const ClipboardSnapshot* snap = nullptr;
};

struct Bin {
    // Sum of the active lengths; disabled cuts take no room.
    double used = 0.0;
    std::vector<Entry> entries;
};

}  // namespace

// CCount 2.9 gives 2 copies; 0 and -3 give 1.
std::int64_t cut_copies(const CutRec& cut) { return std::max<std::int64_t>(1, trunc_whole(cut.f("CCount", 1.0))); }

// Evaluates the text itself instead of going through f, which would turn an unreadable count
// silently into its default. The caller's `where` opens the error message.
double count_value(const Record& rec, std::string_view key, const std::string& where) {
    const std::string* value = rec.raw().find(key);
    const EvalResult r = evaluate_checked(value ? std::string_view(*value) : std::string_view(), {}, 1.0);
    if (r.status == EvalResult::Status::MathFailure) throw MathError(where + ": " + std::string(key) + " " + r.message);
    // A count typed that does not read ("3 adet") would make one copy
    // without a word; only a count left out or blank is the one copy.
    if (!r.ok())
        throw InvalidValue(where + ": " + std::string(key) + " = '" + marks::data(text::excerpt(*value)) + "': " +
                           r.message);
    return r.value;
}

std::string count_text(double count) {
    // Below 1e15 the count prints as whole digits; larger ones take the shorter repr form, since
    // trunc_whole would saturate them.
    return std::abs(count) < 1e15 ? std::to_string(trunc_whole(count)) : text::format_repr(count);
}

void add_pieces(std::int64_t& pieces, const CutRec& cut, const std::string& name) {
    const double count = count_value(cut, "CCount", name);
    const std::int64_t copies = std::max<std::int64_t>(1, trunc_whole(count));
    // A mistyped count would otherwise exhaust memory or run for hours.
    if (copies > MAX_PIECES_ON_BAR - pieces) {
        throw InvalidValue(name + ": CCount çok büyük: " + marks::data(count_text(count)) + " (bir barda en çok " +
                           marks::counted(MAX_PIECES_ON_BAR, "parça") + ").");
    }
    pieces += copies;
}

std::vector<std::string> bar_length_warnings(const BarRec& bar) {
    std::vector<std::string> out;
    const double capacity = bar.f("BLength");
    // The negated test also catches NaN. A bar without a usable length gets no warnings here,
    // while optimize_bar refuses it.
    if (!(capacity > 0) || bar.disabled()) return out;
    double total = 0.0;
    std::int64_t pieces = 0;
    for (std::size_t i = 0; i < bar.cuts.size(); ++i) {
        const CutRec& cut = *bar.cuts[i];
        if (cut.disabled()) continue;
        const std::int64_t copies = cut_copies(cut);
        const double length = cut.length();
        total += length * static_cast<double>(copies);
        // saturating: an absurd CCount must not wrap the count around
        pieces = copies > std::numeric_limits<std::int64_t>::max() - pieces
                     ? std::numeric_limits<std::int64_t>::max()
                     : pieces + copies;
        if (length > capacity + TOL) {
            out.push_back("Parça " + std::to_string(i + 1) + " boyu " + text::format_g(length) +
                          " mm, bar boyunu " + text::format_g(capacity) +
                          " mm aşıyor; bu parça bu bara sığmaz.");
        }
    }
    if (total > capacity + TOL) {
        out.push_back("Etkin kesimlerin toplam boyu (" + text::format_g(total) + " mm, " +
                      marks::counted(pieces, "parça") + ") bar boyunu (" + text::format_g(capacity) +
                      " mm) aşıyor. Bar boy optimizasyonu gerekli.");
    }
    return out;
}

OptimizeResult optimize_bar(Document& document, BarRec& bar) {
    const double capacity = bar.f("BLength");
    if (!std::isfinite(capacity) || !(capacity > 0)) {
        throw InvalidValue("Bar boyu sıfırdan büyük bir sayı olmalı.");
    }
    if (bar.disabled()) throw InvalidValue("Pasif bar optimize edilemez.");

    // Snapshots and entries first: every failure comes before the first edit.
    std::vector<ClipboardSnapshot> snaps;
    // One snapshot per cut, disabled ones included, so that a piece's order is also its index
    // here.
    snaps.reserve(bar.cuts.size());
    std::vector<Entry> disabled;
    std::vector<Entry> pieces;
    std::int64_t placed = 0;
    for (std::size_t order = 0; order < bar.cuts.size(); ++order) {
        const CutRec& cut = *bar.cuts[order];
        snaps.push_back(document.copy_snapshot(cut));
        if (cut.disabled()) {
            disabled.push_back({{order, 0, 0.0}, true, false, nullptr});
            continue;
        }
        const double length = cut.length();
        if (!std::isfinite(length) || !(length > 0)) {
            throw InvalidValue("Kesim " + std::to_string(order + 1) + " boyu geçerli değil: " +
                               text::format_g(length) + " mm.");
        }
        add_pieces(placed, cut, "Kesim " + std::to_string(order + 1));
        // add_pieces has already thrown on an unreadable or excessive count, so this loop stays
        // bounded.
        const std::int64_t copies = cut_copies(cut);
        for (std::int64_t c = 0; c < copies; ++c) {
            pieces.push_back({{order, c, length}, false, length > capacity + TOL, nullptr});
        }
    }
    for (auto& e : disabled) e.snap = &snaps[e.piece.order];
    for (auto& e : pieces) e.snap = &snaps[e.piece.order];

    OptimizeResult result;
    // With no active piece there is nothing to pack: the bar is returned unedited and without
    // placements.
    if (pieces.empty()) {
        result.bars.push_back(&bar);
        return result;
    }

    // Best fit decreasing.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Entry& a, const Entry& b) {
        if (a.piece.length != b.piece.length) return a.piece.length > b.piece.length;
        if (a.piece.order != b.piece.order) return a.piece.order < b.piece.order;
        return a.piece.copy < b.piece.copy;
    });
    // The first bin stands for the source bar. With capacity 6000 and lengths 4000, 3000, 2500 and
    // 2000, 4000 opens bin 1 and 3000 bin 2; 2500 fits only bin 2, and 2000 fills bin 1 exactly.
    std::vector<Bin> bins(1);
    std::vector<Entry> set_aside;
    for (const Entry& e : pieces) {
        if (e.oversize) {
            set_aside.push_back(e);
            continue;
        }
        std::size_t best = bins.size();
        double best_room = 0.0;
        for (std::size_t b = 0; b < bins.size(); ++b) {
            if (bins[b].used + e.piece.length > capacity + TOL) continue;
            const double room = capacity - bins[b].used - e.piece.length;
            // The strict comparison leaves ties to the earliest bin.
            if (best == bins.size() || room < best_room) {
                best = b;
                best_room = room;
            }
        }
        if (best == bins.size()) bins.emplace_back();
        bins[best].used += e.piece.length;
        bins[best].entries.push_back(e);
    }
    // An oversize piece gets a bin of its own, after the packing, so no other piece is tried
    // against it.
    for (const Entry& e : set_aside) {
        bins.push_back(Bin{e.piece.length, {e}});
        result.oversize.push_back(e.piece);
    }
    // When every piece is oversize the first bin stays empty; dropping it puts the first such
    // piece on the source bar instead of leaving that bar without pieces.
    if (bins.front().entries.empty() && bins.size() > 1) bins.erase(bins.begin());
    for (Bin& b : bins) {
        // Packing went by length; within a bar the cuts return to their original sequence.
        std::stable_sort(b.entries.begin(), b.entries.end(), [](const Entry& x, const Entry& y) {
            if (x.piece.order != y.piece.order) return x.piece.order < y.piece.order;
            return x.piece.copy < y.piece.copy;
        });
    }
    // Disabled cuts stay on the source bar, ahead of its active ones.
    bins.front().entries.insert(bins.front().entries.begin(), disabled.begin(), disabled.end());

    // The source bar is bar 1; each further bin gets a fresh copy of the bar.
    ClipboardSnapshot bar_snap = document.copy_snapshot(bar);
    // Without its cuts the snapshot pastes as an empty bar.
    bar_snap.cuts.clear();
    result.bars.push_back(&bar);
    for (std::size_t b = 1; b < bins.size(); ++b) {
        Record& made = document.paste_snapshot(bar_snap, *document.job.job, result.bars.back());
        result.bars.push_back(static_cast<BarRec*>(&made));
    }
    for (std::size_t b = 0; b < bins.size(); ++b) {
        BarRec& target = *result.bars[b];
        // Destroys the source bar's own cut records; from here on only the snapshots hold their
        // contents.
        target.cuts.clear();
        for (const Entry& e : bins[b].entries) {
            auto& cut = static_cast<CutRec&>(document.paste_snapshot(*e.snap, target));
            // the moved works keep their place in the job's simulation order
            for (std::size_t k = 0; k < cut.works.size() && k < e.snap->works.size(); ++k) {
                cut.works[k]->simu_order = e.snap->works[k].simu_order;
            }
            // Each copy is now a cut record of its own: CCount 3 becomes three cuts of 1. A
            // disabled cut was not split, so it keeps its count.
            if (!e.disabled) document.set(cut, "CCount", "1");
        }
    }
    document.invalidate();
    document.dirty = true;

    for (std::size_t b = 0; b < bins.size(); ++b) {
        OptimizePlacement p{static_cast<int>(b + 1), 0, 0.0};
        for (const Entry& e : bins[b].entries) {
            if (e.disabled) continue;
            ++p.pieces;
            p.length += e.piece.length;
        }
        result.placements.push_back(p);
    }
    // Counts the bars added beside the source bar, not pieces.
    result.moved = static_cast<int>(result.bars.size()) - 1;
    return result;
}

}  // namespace kelvio
