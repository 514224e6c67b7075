#pragma once
// The free-angle plane dialog's presenter: the start point and machine angle
// of an operation's plane on face 7, typed, taken from five preset angles or
// picked on an edge of the profile section, with the section drawing and a
// live preview in the main window at the next idle moment. The job is never
// changed here; the answer holds the work fields that make the plane an
// explicit free-angle definition. Tk-free; the window is in free_side_view.hpp.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelvio/geometry/geometry.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/sections/dxf.hpp"
#include "tk/drawlist.hpp"
#include "tk/scheduler.hpp"

namespace kelvio::app {

namespace free_side {
inline constexpr const char* TITLE = "Ara açılar · Çalışma düzlemi";
inline constexpr const char* CAPTION = "ARA AÇILAR";
inline constexpr const char* HEADING = "Çalışma düzlemi";
inline constexpr const char* LIVE = "●  CANLI 3B ÖNİZLEME";
inline constexpr const char* OK = "Düzlemi uygula";
inline constexpr const char* START_GROUP = "Başlangıç noktası · mm";
inline constexpr const char* ANGLE_GROUP = "Makine yönü · derece";
inline constexpr const char* LABELS[] = {"X", "Y · arkadan", "Z · alttan", "A · 0–360°"};
inline constexpr const char* HINT_1 = "0° üst · 90° ön";
inline constexpr const char* HINT_2 = "180° alt · 270° arka";
inline constexpr const char* AT_WORK = "İşlem konumunu sıfır al";
inline constexpr const char* SECTION_HEAD = "PROFİL KESİTİ";
inline constexpr const char* PICK_HINT = "Kesitte bir kenara tıklayarak düzlemi seçin.";
inline constexpr const char* NO_SECTION = "Profil kesiti bulunamadı. Şematik kesit gösteriliyor.";
inline constexpr const char* INVALID =
    "X, Y ve Z için sayı, A için 0–360° arasında açı girin.";
inline constexpr const char* NO_TOOL = "Bu açıya tanımlı etkin takım yok. NC için takım ayarı gerekli.";
inline constexpr const char* AT_WORK_NOTE = "Uygulandığında yerel X, Y ve Z sıfırlanır.";
// The five preset angles, in button order.
inline constexpr double PRESETS[] = {0, 45, 135, 225, 315};

// A typed number: trimmed, a decimal comma read as the point; finite only.
std::optional<double> read_number(const std::string& text);
// A start value as shown: general format, up to 10 significant digits.
std::string value_text(double v);
}  // namespace free_side

// What the dialog calls on the main window; every part may be missing.
struct FreeSideHost {
    // The bar's profile section, or nothing (read by the window when it opens).
    std::function<std::optional<ProfileSection>(BarRec&)> section_for;
    // Shows a detached copy of the operation with the definition applied.
    std::function<void(CutRec&, WorkRec&, const ValueMap&)> preview_free_side;
    // Refreshes the views from the job as stored.
    std::function<void()> update_views;
    // Whether the main window still exists (missing: it does).
    std::function<bool()> master_exists;
};

// The four typed numbers: X, Y from the rear, Z from the bottom, angle A.
struct FreeSideNumbers {
    double x = 0, rear_y = 0, z = 0, a = 0;
};

class FreeSideEditor {
public:
    // What the window supplies: the canvas size, and hooks run when the four
    // texts were set by the dialog itself, after every drawing, and when the
    // window should go.
    struct Hooks {
        std::function<std::pair<double, double>()> canvas_size;
        std::function<void()> on_values;
        std::function<void()> on_draw;
        std::function<void()> on_close;
    };

    // `cut` is the operation's cut (its bar gives width and height); `work`
    // the operation or the draft, may be null; `section` the bar's profile
    // section, if any.
    FreeSideEditor(CutRec* cut, WorkRec* work, std::optional<ProfileSection> section, const MachineSetup* setup,
                   FreeSideHost host, tk::Scheduler& scheduler);
    FreeSideEditor(const FreeSideEditor&) = delete;
    FreeSideEditor& operator=(const FreeSideEditor&) = delete;

    void set_hooks(Hooks hooks) { hooks_ = std::move(hooks); }

    double width() const { return width_; }
    double height() const { return height_; }
    bool has_section() const { return has_section_; }
    const std::vector<PointList>& loops() const { return loops_; }
    const std::vector<PointList>& inner() const { return inner_; }
    double twist() const { return twist_; }
    const std::optional<Point3>& work_point() const { return work_point_; }
    bool at_work() const { return at_work_; }
    const std::string& notice() const { return notice_; }
    // The hint over the canvas.
    const char* section_hint() const;
    // "İşlem konumunu sıfır al" is offered.
    bool work_point_button() const;

    // The four texts: X, Y from the rear, Z from the bottom, A.
    const std::array<std::string, 4>& values() const { return values_; }
    // A typed change of text i (0..3); runs the change handler.
    void set_value(std::size_t i, const std::string& text);
    // The four numbers, or nothing when any is invalid.
    std::optional<FreeSideNumbers> numbers() const;
    // The answer for the current numbers (nothing when they are invalid).
    std::optional<ValueMap> definition() const;

    // The change handler: draws and, when none is pending, schedules one
    // preview for the next idle moment.
    void changed();
    // Draws the section, the plane and the status for the canvas size.
    void draw();
    const tk::DrawList& drawing() const { return drawing_; }
    bool apply_enabled() const { return apply_enabled_; }
    const std::string& angle_text() const { return angle_text_; }
    // The preset button shown as chosen, or nothing.
    std::optional<std::size_t> chosen_preset() const { return chosen_preset_; }
    const std::string& status() const { return status_; }
    const std::string& status_colour() const { return status_colour_; }

    // Canvas mapping for the last drawn size.
    double scale() const;
    tk::Point to_screen(double y, double z) const;

    // The preset button of angle `p`.
    void preset(double p);
    // A click on the canvas; true when an edge was picked.
    bool pick_edge(double sx, double sy);
    // "İşlem konumunu sıfır al".
    void zero_at_work();
    // "Düzlemi uygula" or Return: with valid numbers the answer is set and
    // the window closes.
    void apply();
    // Closing in any way (only the first call counts).
    void close();
    bool preview_pending() const { return preview_.active(); }
    bool previewed() const { return previewed_; }

    std::optional<ValueMap> result;

private:
    void live_preview();
    void set_point(double y, double z, const std::string& a);

    CutRec* cut_;
    WorkRec* work_;
    const MachineSetup* setup_;
    FreeSideHost host_;
    Hooks hooks_;
    double width_ = 0, height_ = 0;
    double length_ = 0;
    bool has_section_ = false;
    bool on_face7_ = false;
    std::vector<PointList> loops_, inner_;
    std::array<std::string, 4> values_;
    double twist_ = 0;
    std::optional<Point3> work_point_;
    bool at_work_ = false;
    std::string notice_;
    tk::Pending preview_;
    bool previewed_ = false;
    bool closing_ = false;
    double canvas_w_ = 0, canvas_h_ = 0;
    tk::DrawList drawing_;
    bool apply_enabled_ = false;
    std::string angle_text_;
    std::optional<std::size_t> chosen_preset_;
    std::string status_, status_colour_;
};

}  // namespace kelvio::app
