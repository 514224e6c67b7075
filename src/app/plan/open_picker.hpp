#pragma once
// The operation picker as the main window opens it, in a unit of its own so
// that the picker's headers stay out of the main window's.
#include <optional>
#include <string>

namespace kelvio::tk {
class Interp;
}

namespace kelvio::app {

struct PickedWork {
    std::string wtype;
    std::optional<int> side;  // the chosen face (add mode)
};
// Opens the picker modally over `master`; nothing when it was cancelled. A
// missing artwork file is a failure of this call.
std::optional<PickedWork> pick_operation(tk::Interp& ip, const std::string& master, int default_side,
                                         const std::string& current_type = "C", bool change_mode = false);

}  // namespace kelvio::app
