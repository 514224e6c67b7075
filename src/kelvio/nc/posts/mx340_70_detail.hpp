#pragma once
// What the stages of the MX 340/70 post share among their own files (run
// state, subprograms, motion, job CSV, engine adapters). Only those files
// include it: the post's face to other code is mx340_70.hpp.
#include <cstddef>
#include <string>
#include <string_view>

#include "kelvio/nc/posts/mx340_70.hpp"

namespace kelvio::mx340_70 {

// Below this a difference of depths, or a value's distance below a half, is
// what storing the value left, not a difference of the job's.
inline constexpr double TINY = 1e-9;

inline std::string num_text(long long n) { return std::to_string(n); }

// The slot of a column the post itself names, found when the program is
// built (every cut fills them all); a name that is no column does not build.
consteval std::size_t slot(std::string_view name) {
    for (std::size_t i = 0; i < MAIN_COLUMNS.size(); ++i) {
        if (MAIN_COLUMNS[i] == name) return i + 1;
    }
    throw "not a CSV column";
}

}  // namespace kelvio::mx340_70
