#pragma once
// The DXF workbench window over the presenter of cad_editor.hpp.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/cad_editor.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

// A plain top-level window transient to its master. It starts from the DXF
// file at `path` when there is one, else from the section when given, and
// hands back the drawing's saved or opened path.
class DxfCadDialog {
public:
    DxfCadDialog(tk::Interp& ip, const std::string& master, const std::string& path = {},
                 const std::optional<ProfileSection>& section = std::nullopt);
    ~DxfCadDialog();
    DxfCadDialog(const DxfCadDialog&) = delete;
    DxfCadDialog& operator=(const DxfCadDialog&) = delete;

    // Grabs input and waits until the window closes; returns `result`.
    std::string modal();

    const std::string& window() const { return w_; }
    const std::string& canvas() const { return canvas_; }
    DxfCad& editor() { return *cad_; }
    const std::string& result() const { return cad_->result(); }

private:
    void build();
    void refresh();

    tk::Interp& ip_;
    std::string master_;
    std::string w_;
    std::string canvas_;
    tk::TkPrompter prompter_;
    std::unique_ptr<tk::TkScheduler> scheduler_;
    std::unique_ptr<DxfCad> cad_;
    tk::Commands cmd_{ip_};
    std::unique_ptr<tk::Var> path_var_, status_var_, snap_var_, step_var_, x_var_, y_var_;
};

}  // namespace kelvio::app
