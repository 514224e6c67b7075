#pragma once
// The real material surface of a profile under an operation, and the walls and
// chambers that a line along a face normal crosses, read from the profile's
// section. Only the four cardinal faces (1 top, 2 front, 6 bottom, 3 rear) are
// probed. All functions are pure.
#include <optional>
#include <utility>
#include <vector>

#include "kelvio/job/model.hpp"
#include "kelvio/sections/dxf.hpp"

namespace kelvio {

// One stretch of material along the normal: (start, end) depths in mm from the
// first material surface, rounded to 3 decimals.
using WallInterval = std::pair<double, double>;

// The WHeight at which material begins under an operation of half width
// `half_width` centred at `y_local` on face `side` (<= 0, 3 decimals); empty
// when there is no section, the face is not cardinal or no probe meets an
// outline. W and H are the bar's width and height.
std::optional<double> surface_height(const ProfileSection* section, int side, double y_local,
                                     double W, double H, double half_width = 0.0);

// The material stretches along the normal at `y_local` of face `side`.
std::vector<WallInterval> wall_intervals(const ProfileSection* section, int side, double y_local,
                                         double W, double H);

// Depth rows through the walls: a material row per wall and an air row per
// chamber between walls; with `max_depth`, the rows stop at that depth (a limit
// of 0 gives no rows). Every row has F 1, S 0, B 0, W 0.
std::vector<DepthRow> auto_depth_table(const std::vector<WallInterval>& intervals,
                                       std::optional<double> max_depth = std::nullopt);

}  // namespace kelvio
