/*
 * Builds the work's extra panel in Tk, or refills it in place when the layout is unchanged. Each
 * show() asks FieldChanges for a fresh description, compares its shape with the last one built,
 * and then either sets new texts on the existing widgets or clears the parent and builds again.
 * Button callbacks go back to FieldChanges when clicked, so no work is stored here. Between calls,
 * refresh_z() can renew the Z text through the label path that show() left behind.
 */
#include "app/fields/work_extra_view.hpp"

#include "app/shell/theme.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

void WorkExtraView::refresh_z(WorkRec& work) {
    // Empty before the first Z panel and while the plane layout is shown, as neither has a
    // read-out.
    if (z_label_.empty()) return;
    try {
        // The remembered path can outlive its widget, since the parent may be destroyed without
        // this object being told.
        if (ip_.exists(z_label_)) ip_.call({z_label_, "configure", "-text", fields_.work_extra_text(work)});
    } catch (const tk::TclError&) {
        // A read-out that went with its panel is not renewed.
    }
}

void WorkExtraView::show(const std::string& parent) {
    // With no extra to show, the parent and the remembered shape and label stay as they were.
    const std::optional<WorkExtra> extra = fields_.work_extra();
    if (!extra) return;
    const std::string bg(theme::C["panel"]);
    const std::string panel = parent + ".workx";
    // The buttons act on the work shown (as long as it is the selected one).
    const bool kept = shape_ == extra->shape && ip_.exists(panel);
    if (!kept) {
        // Clears everything in the parent, because Tk refuses to create a widget under a path that
        // is still in use.
        for (const auto& child : ip_.split_list(ip_.call({"winfo", "children", parent}))) ip_.call({"destroy", child});
        shape_ = extra->shape;
        ip_.call({"frame", panel, "-background", bg, "-borderwidth", "0"});
        ip_.call({"pack", panel, "-fill", "x"});
    }

    if (extra->shape == "plane") {
        // Stops refresh_z() from addressing the read-out of an earlier Z layout.
        z_label_.clear();
        const std::string l = panel + ".summary";
        if (kept) {
            ip_.call({l, "configure", "-text", extra->text});
            return;
        }
        const std::string b = panel + ".plane";
        ip_.call({"ttk::button", b, "-style", "Compact.TButton", "-text", fieldrules::EDIT_PLANE_BUTTON});
        // The target is looked up at click time because a kept button outlives the work it was
        // built for; a null target makes the click do nothing.
        ip_.call({b, "configure", "-command", ip_.window_command(b, tk::callback([this] {
                                                   if (WorkRec* w = fields_.work_extra_target()) fields_.edit_free_side(*w);
                                               }))});
        ip_.call({"pack", b, "-side", "left", "-anchor", "n", "-padx", "0 8"});
        ip_.call({"label", l, "-text", extra->text, "-background", bg, "-foreground", std::string(theme::C["muted"]),
                  "-font", theme::UI_SMALL.spec(), "-justify", "left", "-anchor", "w", "-wraplength", "490"});
        ip_.call({"pack", l, "-side", "left", "-fill", "x", "-expand", "1"});
        return;
    }

    const std::string row = panel + ".row";
    const std::string z = row + ".z";
    const std::string warn_btn = panel + ".warn";
    if (!auto_z_) auto_z_ = std::make_unique<tk::Var>(ip_);
    // A kept check box follows this variable, so it needs no configure; setting it from here does
    // not run the box's -command.
    auto_z_->set_bool(extra->auto_z);
    z_label_ = z;
    if (kept) {
        ip_.call({z, "configure", "-text", extra->text});
        // Relies on the shape differing between panels with and without this button: under an
        // equal shape, a new mismatch would configure a widget never built, and a vanished one
        // would leave the old warning standing.
        if (!extra->mismatch.empty()) ip_.call({warn_btn, "configure", "-text", extra->mismatch});
        return;
    }
    ip_.call({"frame", row, "-background", bg});
    ip_.call({"pack", row, "-fill", "x"});
    ip_.call({"label", z, "-text", extra->text, "-background", bg, "-foreground", std::string(theme::C["text"]),
              "-font", theme::UI_SMALL.spec(), "-anchor", "w", "-justify", "left"});

    const std::string check = row + ".auto";
    ip_.call({"ttk::checkbutton", check, "-text", fieldrules::AUTO_Z_CHECK, "-variable", auto_z_->name()});
    // Tk flips the variable before it runs the command, so get_bool() already gives the new state.
    ip_.call({check, "configure", "-command",
              ip_.window_command(check, tk::callback([this] { fields_.set_auto_z(auto_z_->get_bool()); }))});
    // Packed from the right before the snap button, so the check box takes the outer edge.
    ip_.call({"pack", check, "-side", "right"});
    const std::string snap = row + ".snap";
    ip_.call({"ttk::button", snap, "-style", "Compact.TButton", "-text", fieldrules::SNAP_BUTTON});
    ip_.call({snap, "configure", "-command", ip_.window_command(snap, tk::callback([this] {
                                                 if (WorkRec* w = fields_.work_extra_target()) fields_._snap_z(*w);
                                             }))});
    ip_.call({"pack", snap, "-side", "right", "-padx", "0 8"});
    // The buttons keep their width; the text takes what is left and wraps in it.
    ip_.call({"pack", z, "-side", "left", "-fill", "x", "-expand", "1"});
    tk::wrap_at_given_width(ip_, z);

    if (extra->mismatch.empty()) return;
    ip_.call({"button", warn_btn, "-text", extra->mismatch, "-relief", "flat", "-borderwidth", "0", "-background",
              fieldrules::WARN_BG, "-activebackground", fieldrules::WARN_BG, "-foreground", fieldrules::WARN_FG,
              "-activeforeground", fieldrules::WARN_FG, "-font", theme::UI_SMALL.spec(), "-anchor", "w"});
    ip_.call({warn_btn, "configure", "-command",
              ip_.window_command(warn_btn, tk::callback([this] { fields_.sync_bar_to_dxf(); }))});
    ip_.call({"pack", warn_btn, "-anchor", "w", "-pady", "4 0"});
}

}  // namespace kelvio::app
