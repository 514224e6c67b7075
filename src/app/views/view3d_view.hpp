#pragma once
// The Tk canvas of the 3D view: replays the view's drawings, reports the
// canvas size and mapping, binds the mouse and posts the context menu.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/views/view3d.hpp"
#include "tk/drawlist.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

class View3DCanvas : public CanvasPort {
public:
    // Creates the canvas `path` (no highlight border, the view's background
    // colour, then `canvas_options` as option/value words). The canvas is
    // destroyed with this object.
    View3DCanvas(tk::Interp& ip, std::string path, View3D::PickFn on_pick = {}, std::string title = {},
                 View3D::SectionFn on_section = {}, bool interactive = true,
                 std::vector<std::string> canvas_options = {});
    ~View3DCanvas() override;
    View3DCanvas(const View3DCanvas&) = delete;
    View3DCanvas& operator=(const View3DCanvas&) = delete;

    View3D& view() { return view_; }
    const View3D& view() const { return view_; }
    const std::string& path() const { return path_; }
    // The path of the last context menu posted.
    std::string menu_path() const { return path_ + ".ctx"; }

    bool mapped() const override;
    double width() const override;
    double height() const override;
    double text_width(const std::string& text, const std::string& font) const override;
    double line_height(const std::string& font) const override;
    void show(const tk::DrawList& drawing) override;
    void popup(const std::vector<MenuEntry>& entries, double x_root, double y_root) override;
    bool redraw_when_settled() override;

    // From now on a new scene is drawn when the window is idle and its sizes
    // have settled: a scene and the resize that the same action causes (the
    // editor pane sized for the new selection) make one drawing, not two.
    void draw_scenes_when_settled() { settled_scenes_ = true; }
    // Whether a drawing waits for the sizes to settle.
    bool redraw_pending() const { return redraw_pending_; }

private:
    template <class F>
    void bind(const std::string& event, const std::string& fields, F&& fn) {
        bind_command(event, fields, tk::callback(std::forward<F>(fn)));
    }
    void bind_command(const std::string& event, const std::string& fields, tk::Callback fn);

    tk::Interp& ip_;
    std::string path_;
    View3D view_;
    tk::KeptReplay kept_;  // the items of the last drawing
    tk::Var paths_var_;
    bool settled_scenes_ = false;
    bool redraw_pending_ = false;
    bool scene_waits_ = false;   // a scene set since the last drawing waits for the settled one
    bool fitted_early_ = false;  // a drawing made at a resize while waiting fitted the view
    tk::Timer settled_job_;
    // False once this object is gone (the settling may run any idle call).
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvio::app
