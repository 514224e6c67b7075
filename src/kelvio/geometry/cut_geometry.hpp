#pragma once
// The planes of the two saw cuts that end a part.
//
// Cut angles are always handled as the sequence (LH, RH, LV, RV) in degrees,
// 90 meaning a square end: LV and RV are the plan-view mitres of the left and
// right end, LH and RH the tilts of the saw blade.
#include <array>

namespace kelvio {

using CutAngles = std::array<double, 4>;  // CAngleLH, CAngleRH, CAngleLV, CAngleRV

// X travel per unit of section size for a saw angle (0 at 90 degrees).
double cut_slope(double angle);

// X of the left (end 0) or right (end 1) end plane at the section point
// (y, z) of a part of that length, width and height.
double end_plane_x(int end, double y, double z, double length, double width, double height,
                   const CutAngles& angles);

}  // namespace kelvio
