#pragma once
// Tk canvases of the two flat views: each owns its presenter, redraws on
// every resize and replays the presenter's drawing. The canvas's callbacks
// share the state with this handle, so either may go first.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/views/views2d.hpp"

namespace kelvio::tk {
class Interp;
}

namespace kelvio::app {

using CanvasOptions = std::vector<std::pair<std::string, std::string>>;

class SectionCanvas {
public:
    // Creates the canvas `path` (not yet managed by a geometry manager);
    // `options` are further canvas options such as -width and -height.
    SectionCanvas(tk::Interp& ip, std::string path, const CanvasOptions& options = {});
    const std::string& path() const;
    void set(double W, double H, const WorkPreview* wp = nullptr, const ProfileSection* section = nullptr);
    void redraw();
    SectionView& presenter();

private:
    struct State;
    std::shared_ptr<State> st_;
};

class FacesCanvas {
public:
    FacesCanvas(tk::Interp& ip, std::string path, FacesView::PickFn on_pick = {},
                const CanvasOptions& options = {});
    const std::string& path() const;
    void set_scene(double L, double W, double H, std::map<std::uint64_t, WorkPreview> previews,
                   std::vector<const WorkRec*> selected = {});
    void redraw();
    FacesView& presenter();

private:
    struct State;
    std::shared_ptr<State> st_;
};

}  // namespace kelvio::app
