#include "kelvio/geometry/cut_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "kelvio/geometry/geometry.hpp"

namespace kelvio {

double cut_slope(double angle) {
    const double a = radians(std::max(std::min(angle, 179.5), 0.5));
    double value = std::cos(a) / std::max(std::fabs(std::sin(a)), 1e-6);
    value = std::max(std::min(value, 100.0), -100.0);
    if (std::fabs(value) < 1e-12) {
        return 0.0;
    }
    return value;
}

double end_plane_x(int end, double y, double z, double length, double width, double height,
                   const CutAngles& angles) {
    const bool left = end == 0;
    const double plan = cut_slope(left ? angles[2] : angles[3]);
    const double tilt = cut_slope(left ? angles[0] : angles[1]);
    // The mitre is measured from the rear face, the tilt from the bottom; the
    // outermost point of each end stays at 0 and at the full length.
    const double offset = plan * (width - y) + tilt * z;
    const double minimum = std::min(0.0, plan * width) + std::min(0.0, tilt * height);
    if (left) {
        return offset - minimum;
    }
    return length - offset + minimum;
}

}  // namespace kelvio
