#pragma once
// The 3D view of one cut, drawn on a plain 2D canvas: orthographic
// projection, far-first painting and flat shading with a satin reflection.
// The bar carries its real cross-section (else a box) and its mitred and
// tilted saw-cut ends; the operations of the cut and the tool-motion
// simulation are drawn on top of it.
//
// This is the Tk-free part: it keeps the camera and the scene, builds a
// DrawList on every redraw and hands it to its canvas port. The Tk canvas
// that replays it is in view3d_view.hpp.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvio/engine/preview.hpp"
#include "kelvio/geometry/cut_geometry.hpp"
#include "kelvio/geometry/geometry.hpp"
#include "kelvio/sections/dxf.hpp"
#include "tk/drawlist.hpp"

namespace kelvio::app {

// A named camera direction: yaw and pitch in degrees.
struct NamedView {
    std::string_view name;
    double yaw;
    double pitch;
};

inline constexpr std::array<NamedView, 7> VIEWS{{
    {"Ön", 0, 0},
    {"Arka", 180, 0},
    {"Üst", 0, 90},
    {"Alt", 0, -90},
    {"Sol", 90, 0},
    {"Sağ", -90, 0},
    {"İzometrik", 28, 24},
}};

// The named views in the order the menus list them and the digit keys 0–6
// choose them.
inline constexpr std::array<const char*, 7> VIEW_ORDER{"İzometrik", "Ön", "Arka", "Üst", "Alt", "Sol", "Sağ"};

// The named view of a name, or nullptr.
const NamedView* find_view(std::string_view name);

// (yaw + delta_x * sensitivity) mod 360.
double yaw_after_drag(double yaw, double delta_x, double sensitivity = 0.4);

// A colour "#rrggbb" with every channel multiplied by `factor`, rounded
// (halves to even) and clamped to 0..255; written with lower-case digits.
std::string tint(std::string_view colour, double factor);

// Brightness factor of a face with unit normal n under the view's light.
double shade(const Point3& n);

// The works the view highlights: one work, the works of a macro group (a
// sequence), or none.
struct Selection {
    std::vector<WorkRec*> works;
    bool sequence = false;

    Selection() = default;
    static Selection one(WorkRec* work);
    static Selection group(std::vector<WorkRec*> works);

    bool empty() const { return works.empty(); }
    bool contains(const WorkRec* work) const;
    // The one selected work when exactly one is selected on its own.
    WorkRec* single() const;
};

// One planned move of the simulated operation.
struct PlannedMove {
    Point3 start;
    Point3 end;
    bool rapid = false;
};

// The tool pose of the simulation.
struct SimPose {
    Point3 tip;
    Point3 normal;  // unit tool axis pointing from the tip out of the material
    Point3 ey;      // the face frame's local y axis
    double diameter = 0.0;
    double length = 0.0;          // total tool length; 0 draws the default
    double cutting_length = 0.0;  // 0 draws the default
    double reach = 0.0;           // intrusion length; 0 when not known
    double shank = 0.0;           // shank diameter; 0 when not known
    bool rapid = false;
    // The moves of the current operation (none: nothing planned is drawn),
    // shared with whoever made them, so that a frame does not copy the path.
    std::shared_ptr<const std::vector<PlannedMove>> planned;
    bool open = false;  // the tool has cut into the operation's material
};

// One entry of the view's context menu.
struct MenuEntry {
    enum class Kind { Command, Separator, Check };
    Kind kind = Kind::Command;
    std::string label;
    bool checked = false;
    std::function<void()> action;
};

// What the view needs from its canvas.
class CanvasPort {
public:
    virtual ~CanvasPort() = default;
    virtual bool mapped() const = 0;
    virtual double width() const = 0;
    virtual double height() const = 0;
    // Pixel width of a text in a Tk font description.
    virtual double text_width(const std::string& text, const std::string& font) const = 0;
    // Pixel height of a line of text in a Tk font description.
    virtual double line_height(const std::string& font) const {
        (void)font;
        return 16.0;
    }
    // Replaces every item of the canvas by the drawing.
    virtual void show(const tk::DrawList& drawing) = 0;
    // Posts a pop-up menu at a screen position.
    virtual void popup(const std::vector<MenuEntry>& entries, double x_root, double y_root) = 0;
    // Takes a new scene's drawing upon itself: true when the canvas will call
    // the view's redraw once the window's sizes have settled (so that one
    // drawing serves the scene and the resize that may follow it); false
    // when the view draws at once.
    virtual bool redraw_when_settled() { return false; }
};

// A profile point on the screen: canvas x, y and the depth (larger is
// further from the viewer).
struct ScreenPoint {
    double x = 0.0;
    double y = 0.0;
    double depth = 0.0;
};

// A point projected without pan and scale: across (mm), up (mm), depth.
struct RawPoint {
    double sx = 0.0;
    double up = 0.0;
    double depth = 0.0;
};

struct PickPoint {
    double x = 0.0;
    double y = 0.0;
    WorkRec* work = nullptr;
};

// The caption of a selected operation: type name, size and depth.
std::string preview_label(const WorkPreview& preview);

class View3D {
public:
    using PickFn = std::function<void(WorkRec*)>;
    using SectionFn = std::function<void(double x_root, double y_root)>;
    using Previews = std::map<std::uint64_t, WorkPreview>;

    // A view with a title is compact (title badge, no header or hint).
    explicit View3D(PickFn on_pick = {}, std::string title = {}, SectionFn on_section = {},
                    bool interactive = true);

    // The canvas that shows the drawings; none draws nothing.
    void attach(CanvasPort* canvas) { canvas_ = canvas; }

    // ---- scene
    // The cut's length, the bar's width and height (mm), its previews and
    // section, the selection and the header text. The camera refits when
    // asked or when the sizes or the cut angles change.
    void set_scene(double length, double width, double height, Previews previews_in,
                   Selection selection = {}, std::string header_text = {}, bool refit = false,
                   std::shared_ptr<const ProfileSection> section_in = nullptr,
                   std::optional<CutAngles> angles = std::nullopt);

    // ---- camera
    // false when there is no view of that name.
    bool set_named_view(std::string_view name);
    void set_view(double yaw_deg, double pitch_deg);
    void fit();
    // Zooms onto one operation; with none (or nothing to show), fits.
    void focus_preview(const WorkPreview* preview);
    void redraw();
    // The simulation overlay; no pose removes it.
    void set_simulation(std::optional<SimPose> pose = std::nullopt, std::vector<Point3> trail = {});

    // ---- mouse (interactive views only; the Tk view binds them)
    void press(int button, double x, double y);
    void motion(int button, double x, double y);
    void release(int button, double x, double y, double x_root, double y_root);
    void wheel(double delta, double x, double y);
    void double_click();
    void zoom_at(double factor, double x, double y);
    // The context menu's entries at a screen position.
    std::vector<MenuEntry> context_menu(double x_root, double y_root);

    // ---- projection
    RawPoint raw(const Point3& p) const;
    ScreenPoint project(const Point3& p) const;
    bool visible(const Point3& normal) const;
    // Outward unit normal of the left (0) or right (1) end plane.
    Point3 end_normal(int end) const;
    // The 8 end-plane points of the section's corner box.
    std::array<Point3, 8> box_points() const;
    // The first named view within half a degree of the camera, or empty.
    std::string_view current_view_name() const;

    // ---- what the last redraw made
    const tk::DrawList& drawing() const { return drawing_; }
    const std::vector<PickPoint>& pick_points() const { return picks_; }
    bool fit_pending() const { return fit_pending_; }
    // The canvas size the last redraw drew for (0 before the first).
    double drawn_width() const { return cw_; }
    double drawn_height() const { return ch_; }
    bool dragging() const { return drag_.has_value(); }

    // ---- state (other windows read and write it directly)
    PickFn on_pick;
    SectionFn on_section;
    double yaw = 28.0;
    double pitch = 24.0;
    std::string title;
    bool compact = false;
    bool interactive = true;
    double scale = 1.0;  // pixels per mm
    tk::Point pan{};     // pixels
    double L = 1000.0;
    double W = 60.0;
    double H = 60.0;
    CutAngles cut_angles{90.0, 90.0, 90.0, 90.0};
    Previews previews;
    std::shared_ptr<const ProfileSection> section;
    Selection selected;
    bool show_paths = true;
    std::string header;
    std::optional<SimPose> sim_pose;
    std::vector<Point3> sim_trail;
    bool sim_open = false;

private:
    struct Drag {
        double press_x, press_y, last_x, last_y;
    };
    // The canvas size, read once per redraw (a Tk query each time is dear).
    void sync_size();
    double canvas_w() const { return cw_; }
    double canvas_h() const { return ch_; }
    // The unscaled screen extent of the corner box.
    struct BoxExtent {
        double x0 = 0, x1 = 0, u0 = 0, u1 = 0;
    };
    BoxExtent box_extent() const;
    double fit_scale(double min_range) const;
    void do_fit();
    Point3 on_end(int end, double y, double z) const;
    tk::Point screen(const Point3& p) const;

    void draw_background(double w, double h);
    void draw_grid();
    void draw_bar();
    void draw_box();
    void draw_extruded();
    void satin_face(const std::array<tk::Point, 4>& quad, const std::string& colour);
    void draw_axes();
    // The view's own texts (title, view name, header, hint) are laid out
    // before anything is drawn; the labels that follow the model (the
    // selected work's caption, the axis letters) are then placed clear of
    // them and of each other, inside the view.
    void lay_out_texts(double w, double h);
    // The box a text takes, anchored at `at` ("center", "sw", ...).
    tk::Box text_box(tk::Point at, const std::string& text, const std::string& font, std::string_view anchor) const;
    tk::Point keep_clear(tk::Point at, const std::string& text, const std::string& font, std::string_view anchor);
    void draw_texts();
    // The overlays: selected plane, operations, simulation.
    void draw_overlays();
    void draw_selected_plane();
    void draw_operations();
    void draw_bands(const WorkPreview& preview, bool is_selected);
    void draw_simulation();

    CanvasPort* canvas_ = nullptr;
    double cw_ = 0.0;
    double ch_ = 0.0;
    bool fit_pending_ = true;
    std::optional<Drag> drag_;
    tk::DrawList drawing_;
    std::vector<PickPoint> picks_;
    struct Text {
        tk::Point at;
        std::string text;
        std::string font;
        std::string colour;
        std::string anchor;
    };
    std::vector<Text> texts_;      // the view's own texts of this redraw
    std::vector<tk::Box> taken_;   // the room the texts placed so far take
    double badge_right_ = 0.0;     // a compact view's title badge, 0 when none
};

}  // namespace kelvio::app
