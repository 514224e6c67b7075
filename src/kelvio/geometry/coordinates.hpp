#pragma once
// Machine Y and the rear-referenced Y of top and bottom works.
//
// Job files keep Y from the front face (0) to the rear face (bar width); the
// machine's zero is the rear-left-bottom corner of the bar. The user interface
// shows Y from the rear for machine positions and for the WY1 of top and
// bottom works. A typed rear-referenced expression is stored front-referenced
// in a wrapped form from which the typed text can be read back exactly.
#include <string>
#include <string_view>

#include "kelvio/geometry/geometry.hpp"

namespace kelvio {

// The machine zero (rear-left-bottom) as a profile point: (0, width, 0).
Point3 rear_origin(double profile_width);

// profile_width - front_y - offset_y, with |result| < 1e-9 giving 0.
double machine_y(double front_y, double profile_width, double offset_y = 0.0);

// The value shown for a work's evaluated WY1: measured from the rear on the
// top (1) and bottom (6) faces, unchanged on every other face.
double work_y_from_rear(int side, double profile_width, double local_y);

// The editable rear-referenced text of a stored WY1 expression.
std::string work_y_input(int side, std::string_view stored_expression);

// The WY1 text to store for a typed rear-referenced expression.
std::string store_work_y_input(int side, std::string_view expression);

}  // namespace kelvio
