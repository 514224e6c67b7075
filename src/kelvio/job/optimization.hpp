#pragma once
// Bar length checks and the distribution of a bar's cuts over stock bars.
#include <cstdint>
#include <string>
#include <vector>

#include "kelvio/job/doc.hpp"

namespace kelvio {

// The most cut copies one bar holds: the distribution packs no more, and a
// run refuses more before it starts.
inline constexpr std::int64_t MAX_PIECES_ON_BAR = 10000;

// The copies of a cut: the whole part of CCount, at least 1.
std::int64_t cut_copies(const CutRec& cut);

// A count key of a bar or cut (BCount, CCount) as a number, 1 when absent or
// blank. A value that has no finite number fails with a maths failure that
// names the record and the key: "<where>: <key> '<text>' hesaplanamadı: ...",
// where <where> names the record ("Bar 1 / Kesim 2"); a text that does not
// evaluate at all fails with an invalid value in the form of a bar size's:
// "<where>: <key> = '<text>': '<text>' hesaplanamadı: ...".
double count_value(const Record& rec, std::string_view key, const std::string& where);

// A count as the failures quote it: its whole part, or for a number beyond
// 1e15 its shortest form ("1e+300").
std::string count_text(double count);

// Adds a cut's copies to the count of pieces on its bar. Passing
// MAX_PIECES_ON_BAR fails with the invalid-value failure
// "<cut>: CCount çok büyük: <count> (bir barda en çok 10000 parça).", where
// <cut> names the cut ("Kesim 2") and <count> is count_text of CCount.
void add_pieces(std::int64_t& pieces, const CutRec& cut, const std::string& name);

// Warnings for a bar whose enabled cuts (with their copies) do not fit into
// one stock length; empty when all is well.
std::vector<std::string> bar_length_warnings(const BarRec& bar);

struct OptimizePiece {
    std::size_t order = 0;   // 0-based position of the cut in the bar
    std::int64_t copy = 0;   // 0 .. CCount - 1
    double length = 0.0;
};

struct OptimizePlacement {
    int bar = 0;             // 1-based number of the resulting bar
    int pieces = 0;          // enabled cut copies on it
    double length = 0.0;     // their total length
};

struct OptimizeResult {
    std::vector<BarRec*> bars;             // the source bar first, then the new copies
    std::vector<OptimizePlacement> placements;
    std::vector<OptimizePiece> oversize;   // pieces longer than the bar (each got a bar of its own)
    int moved = 0;                         // bars added
};

// Spreads the bar's cut copies over as few copies of the bar as it can, best
// fit decreasing. Fails before any change on a bad bar length, a disabled bar
// or a cut without a valid length.
OptimizeResult optimize_bar(Document& document, BarRec& bar);

}  // namespace kelvio
