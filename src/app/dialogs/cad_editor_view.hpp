#pragma once
// The DXF workbench window over the presenter of cad_editor.hpp.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/cad_editor.hpp"
#include "app/dialogs/cad_window.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

// A plain top-level window transient to its master. It starts from the DXF
// file at `path` when there is one, else from the section when given, and
// hands back the drawing's saved or opened path.
class DxfCadDialog : public CadWindow<DxfCad> {
public:
    DxfCadDialog(tk::Interp& ip, const std::string& master, const std::string& path = {},
                 const std::optional<ProfileSection>& section = std::nullopt);

private:
    void build();
    void refresh();

    tk::Var* path_var_ = nullptr;
    tk::Var* status_var_ = nullptr;
    tk::Var* snap_var_ = nullptr;
    tk::Var* step_var_ = nullptr;
    tk::Var* x_var_ = nullptr;
    tk::Var* y_var_ = nullptr;
};

}  // namespace kelvio::app
