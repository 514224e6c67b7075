/*
 * Lets the self-test operate the operation picker through a small hidden implementation, which
 * keeps the dialog's header out of the interface.
 */
#include "app/dialogs/addwork_view.hpp"
#include "app/selftest/parts.hpp"
#include "tk/interp.hpp"

namespace kelvio::app::selftest {

struct PickerCheck::Impl {
    AddWorkDialog dialog;
};

PickerCheck::PickerCheck(tk::Interp& ip, int default_side) : impl_(new Impl{AddWorkDialog(ip, ".", default_side)}) {
    if (ip.exists(impl_->dialog.window())) ip.call({"wm", "withdraw", impl_->dialog.window()});
}
// Defined here because unique_ptr needs the complete Impl to delete it.
PickerCheck::~PickerCheck() = default;

std::size_t PickerCheck::cards() const { return impl_->dialog.cards().size(); }

// Gives nothing when confirming left no result in the dialog.
std::optional<std::pair<std::string, std::optional<int>>> PickerCheck::pick(const std::string& code) {
    impl_->dialog.pick(code);
    impl_->dialog.ok();
    if (!impl_->dialog.result) return std::nullopt;
    return std::make_pair(impl_->dialog.result->wtype, impl_->dialog.result->side);
}

}  // namespace kelvio::app::selftest
