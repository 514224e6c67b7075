// Named views, fitting and the tool-path switch of the main window's views.
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/views/view3d_view.hpp"

namespace kelvio::app {

// The 3D view has to exist before this is called: the pointer is dereferenced without the test
// that fit() and the commands below make.
const View3D& MainWindow::view_3d() const { return view3d->view(); }

std::vector<const View3D*> MainWindow::quad_views() const {
    std::vector<const View3D*> out;
    for (const auto& v : quad) out.push_back(&v->view());
    return out;
}

void MainWindow::fit() {
    if (view3d) view3d->view().fit();
}

void MainWindow::_show_view(const std::string& name) {
    // The notebook turns to its first tab whether or not there is a 3D view; only the camera
    // change depends on one.
    ip_.call({view_nb, "select", "0"});
    if (view3d) view3d->view().set_named_view(name);
}

void MainWindow::_toggle_paths() {
    const bool on = v_paths->get_bool();
    if (view3d) {
        view3d->view().show_paths = on;
        view3d->view().redraw();
    }
    for (auto& v : quad) {
        v->view().show_paths = on;
        v->view().redraw();
    }
}

}  // namespace kelvio::app
