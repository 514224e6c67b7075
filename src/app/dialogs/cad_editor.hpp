#pragma once
// The DXF workbench: a small 2D drawing window over a CadDocument. This is
// its Tk-free presenter; the window is in cad_editor_view.hpp.
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvio/sections/cad.hpp"
#include "kelvio/sections/dxf.hpp"
#include "tk/drawlist.hpp"
#include "tk/prompter.hpp"
#include "tk/scheduler.hpp"

namespace kelvio::app {

struct CadTool {
    std::string_view key;
    std::string_view button;
    std::string_view status;
};

// The drawing tools in button order.
inline constexpr std::array<CadTool, 7> TOOLS{{
    {"select", "Seç", "Geometriyi seçin ve sürükleyin."},
    {"line", "Çizgi", "İki nokta seçerek çizgi oluşturun. Esc komutu iptal eder."},
    {"polyline", "Çoklu çizgi", "Noktaları seçin; Noktayı bitir ile çoklu çizgiyi tamamlayın."},
    {"rectangle", "Dikdörtgen", "Karşılıklı iki köşeyi seçin."},
    {"circle", "Daire", "Merkezi, ardından yarıçap noktasını seçin."},
    {"arc", "Yay", "Yay merkezi, başlangıç ve bitiş noktalarını seçin."},
    {"move", "Taşı", "Önce geometriyi, sonra başlangıç ve hedef noktasını seçin."},
}};

inline constexpr std::array<std::string_view, 5> SNAP_STEPS{"0.1", "0.5", "1", "5", "10"};
inline constexpr const char* CAD_STATUS_START =
    "Seç modunda geometriyi sürükleyin. Tekerlek yakınlaştırır; sağ tuş görünümü kaydırır.";

// The drawing built from a profile section: every loop a closed polyline,
// every open piece an open one, seen from the part's start (front on the right).
CadDocument cad_from_profile(const ProfileSection& section);

class DxfCad {
public:
    static constexpr std::size_t UNDO_LIMIT = 40;

    // Reads `path` when it names an existing file, else starts from the
    // section when one is given; the view is fitted 100 ms later.
    DxfCad(const std::string& path, const std::optional<ProfileSection>& section, tk::Prompter& prompter,
           tk::Scheduler& scheduler);

    std::function<void()> redraw;    // the drawing or a text changed
    std::function<void()> on_close;  // the window should close

    void set_canvas_size(double w, double h);
    void set_tool(const std::string& key);
    void set_snap(bool on);
    void set_snap_step(const std::string& step);

    // Pointer input in canvas pixels.
    void press(double x, double y);
    void drag(double x, double y);
    void release();
    void motion(double x, double y);
    void pan_start(double x, double y);
    void pan_move(double x, double y);
    void zoom(double x, double y, bool up);

    // "Koordinatı kullan" with the texts of the X and Y entries.
    void use_typed_point(const std::string& x, const std::string& y);
    void finish_polyline();  // "Noktayı bitir"
    void cancel_command();   // Escape
    void delete_selected();  // "Seçileni sil", Delete
    void undo();             // "Geri al", Ctrl+Z
    void fit();              // "Sığdır"
    void open();             // "Dosya aç…", Ctrl+O
    bool save();             // "Kaydet", Ctrl+S; true when written
    bool save_as();          // "Farklı kaydet…"
    bool apply_and_close();  // "Uygula ve kapat" and the close box; true when closing

    tk::DrawList draw() const;

    // The view mapping: drawing point -> canvas pixel, and back (snapped).
    tk::Point to_screen(Point2 p) const;
    Point2 from_screen(double x, double y) const;
    Point2 snap_point(Point2 p) const;

    const CadDocument& doc() const { return doc_; }
    const std::optional<std::size_t>& selected() const { return selected_; }
    const std::string& tool() const { return tool_; }
    const std::vector<Point2>& pending() const { return pending_; }
    const std::vector<Point2>& poly_points() const { return poly_points_; }
    std::size_t undo_depth() const { return undo_stack_.size(); }
    bool dirty() const { return dirty_; }
    const std::string& result() const { return result_; }
    Point2 center() const { return center_; }
    double scale() const { return scale_; }
    bool snap() const { return snap_; }
    const std::string& snap_step() const { return snap_step_; }
    const std::string& status() const { return status_; }
    std::string path_label() const;

private:
    void changed();
    void push_undo();
    void add_entity(CadEntity e);
    void add_point(Point2 p);
    std::optional<std::size_t> pick(double x, double y) const;
    bool write_to(const std::string& path);

    CadDocument doc_;
    std::optional<std::size_t> selected_;
    std::string tool_ = "select";
    std::vector<Point2> pending_, poly_points_;
    std::optional<Point2> press_point_;
    std::optional<CadEntity> drag_copy_;
    bool drag_stored_ = false;
    std::optional<tk::Point> pan_press_;
    Point2 pan_center_{};
    std::vector<std::vector<CadEntity>> undo_stack_;
    bool dirty_ = false;
    std::string result_;
    Point2 center_{0.0, 0.0};
    double scale_ = 1.0;
    bool snap_ = true;
    std::string snap_step_ = "1";
    std::string status_ = CAD_STATUS_START;
    double cw_ = 0, ch_ = 0;
    bool fit_waiting_ = false;
    tk::Prompter& prompter_;
    tk::Pending fit_timer_;
};

}  // namespace kelvio::app
