#pragma once
// The work's extra panel under the field editor: the free-angle plane's
// summary and edit button, or the Z read-out with the "otomatik oturt" check,
// the snap button and, when the bar differs from its section, the size
// mismatch button. What it shows and what its buttons do are FieldChanges'.
#include <memory>
#include <string>

#include "app/fields/edits.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

class WorkExtraView {
public:
    WorkExtraView(tk::Interp& ip, FieldChanges& fields) : ip_(ip), fields_(fields) {}

    // Builds the panel of the selected work into `parent`; the widgets of the
    // last work stay when this one needs the same.
    void show(const std::string& parent);
    // Renews the Z read-out for the work, when the panel has one.
    void refresh_z(WorkRec& work);

private:
    tk::Interp& ip_;
    FieldChanges& fields_;
    std::string z_label_;  // the Z read-out of the last panel, or empty
    std::string shape_;    // the last panel's layout
    std::unique_ptr<tk::Var> auto_z_;
};

}  // namespace kelvio::app
