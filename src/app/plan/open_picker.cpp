/*
 * Runs the picker dialog to its end and reduces its answer to a plain value.
 */
#include "app/plan/open_picker.hpp"

#include "app/dialogs/addwork_view.hpp"

namespace kelvio::app {

std::optional<PickedWork> pick_operation(tk::Interp& ip, const std::string& master, int default_side,
                                         const std::string& current_type, bool change_mode) {
    AddWorkDialog::Options options;
    options.current_type = current_type;
    options.change_mode = change_mode;
    AddWorkDialog picker(ip, master, default_side, options);
    const auto choice = picker.modal();
    if (!choice) return std::nullopt;
    // The fields go into a struct of its own, because the dialog is destroyed on return.
    return PickedWork{choice->wtype, choice->side};
}

}  // namespace kelvio::app
