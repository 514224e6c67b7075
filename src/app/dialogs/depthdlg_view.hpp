#pragma once
// The depth table dialog window: a job dialog over DepthTableEditor. The
// caller opens it with modal() and then reads the answer and single_depth().
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/depthdlg.hpp"
#include "app/dialogs/dialogs.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"

namespace kelvio::app {

class DepthTableDialog : public Dialog<std::vector<DepthRow>> {
public:
    // Builds the window for `work` with the wall intervals at its position
    // (empty without a DXF section) and draws; the first preview follows
    // 120 ms later.
    DepthTableDialog(tk::Interp& ip, const std::string& master, WorkRec& work, std::vector<WallInterval> intervals,
                     DepthTableEditor::PreviewFn on_preview = {});
    ~DepthTableDialog() override;

    // Set only when "Tamam" collapsed the table to a single depth.
    std::optional<double> single_depth() const { return editor_->single_depth; }
    DepthTableEditor& editor() { return *editor_; }

    // Widget paths (for the window's own tests).
    const std::string& band_canvas() const { return canvas_; }
    const std::string& list_canvas() const { return list_; }
    const std::string& add_button() const { return add_; }
    const std::string& auto_button() const { return auto_; }
    const std::string& ok_button() const { return ok_; }
    const std::string& remove_button() const { return remove_; }
    const std::string& cancel_button() const { return cancel_; }
    // The widgets of row i: number label, depth entry, material and retract
    // check boxes, wait entry, delete button.
    std::vector<std::string> row_widgets(std::size_t i) const;

private:
    struct RowWidgets {
        std::vector<std::string> paths;
        std::unique_ptr<tk::Var> depth, material, retract, wait;
    };
    void build_rows();
    void redraw_bands(const tk::DrawList& dl);
    void scroll_end();
    void wheel(int units);
    void confirm();
    void remove_table();

    tk::TkPrompter prompter_;
    tk::TkScheduler scheduler_;
    std::string canvas_, list_, inner_, add_, auto_, ok_, remove_, cancel_;
    std::string delete_cmd_, wheel_cmd_;
    tk::Command destroy_cmd_;
    std::vector<RowWidgets> rows_;
    std::uint64_t row_serial_ = 0;
    std::unique_ptr<DepthTableEditor> editor_;
};

}  // namespace kelvio::app
