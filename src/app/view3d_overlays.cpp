// The operations and the simulation drawn over the bar of the 3D view.
#include <utility>

#include "app/view3d.hpp"

namespace kelvio::app {

void View3D::set_simulation(std::optional<SimPose> pose, std::vector<Point3> trail) {
    if (pose && pose->open) sim_open = true;
    if (!pose) sim_open = false;
    sim_pose = std::move(pose);
    sim_trail = std::move(trail);
    redraw();
}

void View3D::draw_overlays() {}

}  // namespace kelvio::app
