/*
 * Keeps a DXF drawing and the state of its editor: the tool, the view, the selection, the undo
 * steps and the file dialogs. Pointer calls arrive in canvas pixels, from_screen turns them into
 * snapped drawing points, and add_point collects these until the current tool has enough for an
 * entity. Edits call push_undo before they touch doc_.entities, which also marks the drawing as
 * unsaved. State changes end in changed, whose redraw callback lets the owner ask draw for a new
 * picture. selected_ is an index into doc_.entities, so code that removes or replaces entities
 * must reset it.
 */
#include "app/dialogs/cad_editor.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>

#include "app/shell/theme.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

namespace {

constexpr double MIN_SCALE = 0.02;
constexpr double MAX_SCALE = 1000.0;

double dist(Point2 a, Point2 b) { return std::hypot(a.x - b.x, a.y - b.y); }
double dist(tk::Point a, tk::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Projects p onto the line and clamps the foot to the segment. For the segment (0,0) to (10,0),
// the point (5,3) gives t = 0.5 and distance 3, while (13,4) is clamped to t = 1 and gives 5. A
// segment of no length keeps t = 0 and measures to its one point.
double segment_distance(tk::Point p, tk::Point a, tk::Point b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    if (len2 > 0.0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    return dist(p, tk::Point{a.x + t * dx, a.y + t * dy});
}

const CadTool* find_tool(std::string_view key) {
    for (const auto& t : TOOLS)
        if (t.key == key) return &t;
    return nullptr;
}

CadEntity polyline(std::vector<Point2> pts, bool closed) {
    CadEntity e;
    e.kind = "POLYLINE";
    // The bulge list gets one zero for each point, which means straight sides. It has to be sized
    // before pts is moved away on the next line.
    e.bulges.assign(pts.size(), 0.0);
    e.points = std::move(pts);
    e.closed = closed;
    return e;
}

double direction_deg(Point2 from, Point2 to) {
    // atan2 answers between -180 and 180 degrees; the modulo brings this to 0 up to 360, so
    // straight down is 270 and not -90.
    return text::floor_mod(std::atan2(to.y - from.y, to.x - from.x) * (180.0 / std::numbers::pi), 360.0);
}

const std::vector<tk::FileType> DXF_OPEN_TYPES = {{"DXF çizimi", {"*.dxf", "*.DXF"}}, {"Tüm dosyalar", {"*.*"}}};
const std::vector<tk::FileType> DXF_SAVE_TYPES = {{"ASCII DXF", {"*.dxf"}}};

}  // namespace

CadDocument cad_from_profile(const ProfileSection& section) { return section_drawing(section, true); }

DxfCad::DxfCad(const std::string& path, const std::optional<ProfileSection>& section, tk::Prompter& prompter,
               tk::Scheduler& scheduler)
    : prompter_(prompter), fit_timer_(scheduler) {
    std::error_code ec;
    // A path that names a regular file wins over the section. If that file cannot be read, the
    // error is shown and the drawing stays empty; the section is not used in its place.
    if (!path.empty() && fs::is_regular_file(path_from_utf8(path), ec)) {
        try {
            doc_ = read_cad_dxf(path_from_utf8(path));
        } catch (const std::exception& e) {
            prompter_.error("DXF açılamadı", marked_message(e));
        }
    } else if (section) {
        doc_ = cad_from_profile(*section);
    }
    // The first fit is delayed to give the canvas time to get its size. If it still has none, fit
    // leaves a request that set_canvas_size carries out.
    fit_timer_.after(100, [this] { fit(); });
}

std::string DxfCad::path_label() const { return doc_.path.empty() ? std::string("Yeni çizim") : doc_.path; }

void DxfCad::changed() {
    if (redraw) redraw();
}

void DxfCad::set_canvas_size(double w, double h) {
    cw_ = w;
    ch_ = h;
    if (fit_waiting_ && cw_ > 0 && ch_ > 0) {
        fit_waiting_ = false;
        fit();
        return;
    }
    changed();
}

// ------------------------------------------------------------------ view mapping

tk::Point DxfCad::to_screen(Point2 p) const {
    // Drawing y grows upwards and canvas y downwards, hence the minus. On an 800 by 600 canvas
    // centred on the origin at scale 2, the point (10,5) lands at (420,290).
    return {cw_ / 2 + (p.x - center_.x) * scale_, ch_ / 2 - (p.y - center_.y) * scale_};
}

Point2 DxfCad::snap_point(Point2 p) const {
    if (!snap_) return p;
    const auto step = text::read_number(snap_step_, text::DecimalMark::PointOnly);
    // A step that cannot be read counts as 1, and zero or negative steps are raised to 1e-6, so
    // the division below stays defined. With a step of 5, 12.4 becomes 2.48 steps, is rounded to 2
    // and gives 10.
    const double s = std::max(step ? *step : 1.0, 1e-6);
    return {text::round_half_even(p.x / s) * s, text::round_half_even(p.y / s) * s};
}

Point2 DxfCad::from_screen(double x, double y) const {
    return snap_point({center_.x + (x - cw_ / 2) / scale_, center_.y - (y - ch_ / 2) / scale_});
}

// ------------------------------------------------------------------ editing steps

void DxfCad::push_undo() {
    // An undo step is a copy of the whole entity list, so undoing needs no knowledge of what the
    // edit did. Beyond UNDO_LIMIT the oldest copy is dropped.
    undo_stack_.push_back(doc_.entities);
    if (undo_stack_.size() > UNDO_LIMIT) undo_stack_.erase(undo_stack_.begin());
    dirty_ = true;
}

void DxfCad::add_entity(CadEntity e) {
    push_undo();
    doc_.entities.push_back(std::move(e));
    selected_ = doc_.entities.size() - 1;
    changed();
}

void DxfCad::set_tool(const std::string& key) {
    const CadTool* t = find_tool(key);
    if (t == nullptr) return;
    // Points collected for one tool mean something else to another, so a change of tool drops
    // them.
    if (tool_ != key) pending_.clear();
    // Choosing the move tool starts with picking the geometry, even when something is selected
    // already.
    if (key == "move") selected_.reset();
    tool_ = key;
    status_ = std::string(t->status);
    changed();
}

void DxfCad::set_snap(bool on) {
    snap_ = on;
    changed();
}

void DxfCad::set_snap_step(const std::string& step) {
    snap_step_ = step;
    changed();
}

std::optional<std::size_t> DxfCad::pick(double x, double y) const {
    const tk::Point at{x, y};
    std::optional<std::size_t> best;
    // The reach is 12 pixels on the screen, whatever the zoom, because distances are measured
    // after to_screen.
    double best_d = 12.0;
    for (std::size_t i = 0; i < doc_.entities.size(); ++i) {
        const CadEntity& e = doc_.entities[i];
        double d = std::numeric_limits<double>::infinity();
        if (e.kind == "CIRCLE") {
            // A circle is hit at its line and not inside: at a radius of 50 pixels, a click 45
            // pixels from the centre is 5 away.
            d = std::fabs(dist(at, to_screen(e.center)) - e.radius * scale_);
        } else {
            const std::vector<Point2> pts = entity_points(e);
            if (pts.size() == 1) d = dist(at, to_screen(pts[0]));
            for (std::size_t k = 0; k + 1 < pts.size(); ++k)
                d = std::min(d, segment_distance(at, to_screen(pts[k]), to_screen(pts[k + 1])));
        }
        // An entity at exactly 12 pixels still counts while nothing has been found. After that
        // only a strictly nearer one replaces it, so of two equally near entities the earlier in
        // the list wins.
        if (d < best_d || (!best && d <= best_d)) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

void DxfCad::add_point(Point2 p) {
    if (tool_ == "polyline") {
        poly_points_.push_back(p);
        changed();
        return;
    }
    if (tool_ == "move") {
        // selected_ is used as an index below without a range check; this holds because undo,
        // delete and open reset it.
        if (!selected_) return;
        pending_.push_back(p);
        if (pending_.size() >= 2) {
            const Point2 start = pending_[0];
            const Point2 target = pending_[1];
            pending_.clear();
            push_undo();
            translate_entity(doc_.entities[*selected_], target.x - start.x, target.y - start.y);
        }
        changed();
        return;
    }
    pending_.push_back(p);
    // An arc takes centre, start and end; the other tools that get here take two points.
    const std::size_t needed = tool_ == "arc" ? 3 : 2;
    if (pending_.size() < needed) {
        changed();
        return;
    }
    const std::vector<Point2> pts = pending_;
    pending_.clear();
    CadEntity e;
    if (tool_ == "line") {
        e.kind = "LINE";
        e.points = {pts[0], pts[1]};
    } else if (tool_ == "rectangle") {
        const Point2 a = pts[0], b = pts[1];
        // The two clicks are opposite corners. (0,0) and (30,20) give (0,0), (30,0), (30,20),
        // (0,20), and the closed flag adds the last side.
        e = polyline({a, {b.x, a.y}, b, {a.x, b.y}}, true);
    } else {  // circle: centre, a point on it; arc: centre, start, end
        const double r = dist(pts[0], pts[1]);
        // A circle or arc of no radius draws nothing: it is not added.
        if (r < 1e-9) {
            changed();
            return;
        }
        e.center = pts[0];
        e.radius = r;
        if (tool_ == "circle") {
            e.kind = "CIRCLE";
        } else {
            e.kind = "ARC";
            e.start = direction_deg(pts[0], pts[1]);
            // The third point gives only the direction of the arc's end. Its distance from the
            // centre is not used, as the radius comes from the second point.
            e.end = direction_deg(pts[0], pts[2]);
        }
    }
    add_entity(std::move(e));
}

void DxfCad::press(double x, double y) {
    const Point2 p = from_screen(x, y);
    if (tool_ == "select") {
        // Picking uses the raw pixel position; the snapped point p could lie well away from the
        // geometry under the pointer. The drag then measures from p.
        selected_ = pick(x, y);
        press_point_ = p;
        drag_copy_.reset();
        // The copy is the entity as it was at the press, and drag works out each new position from
        // it.
        if (selected_) drag_copy_ = doc_.entities[*selected_];
        drag_stored_ = false;
        changed();
        return;
    }
    if (tool_ == "move" && !selected_) {
        // The press that picks the geometry only picks it; the start and the
        // target are the two presses that follow, as the status texts ask.
        selected_ = pick(x, y);
        pending_.clear();
        if (selected_) status_ = "Taşıma başlangıcını ve ardından hedef noktasını seçin.";
        changed();
        return;
    }
    add_point(p);
}

void DxfCad::drag(double x, double y) {
    if (tool_ != "select" || !selected_ || !press_point_ || !drag_copy_) return;
    const Point2 p = from_screen(x, y);
    if (dist(p, *press_point_) < 0.01) return;
    // One undo step is stored for the whole drag, at the first real movement, so a plain click on
    // an entity leaves neither an undo step nor an unsaved mark.
    if (!drag_stored_) {
        push_undo();
        drag_stored_ = true;
    }
    CadEntity moved = *drag_copy_;
    // The offset is the full way from the press point, applied to a fresh copy, so the steps of a
    // long drag do not add up rounding errors.
    translate_entity(moved, p.x - press_point_->x, p.y - press_point_->y);
    doc_.entities[*selected_] = std::move(moved);
    changed();
}

void DxfCad::release() {
    press_point_.reset();
    drag_copy_.reset();
    drag_stored_ = false;
}

void DxfCad::motion(double x, double y) {
    const Point2 p = from_screen(x, y);
    std::string key = tool_;
    if (!key.empty()) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    status_ = key + "  ·  X " + text::format_fixed(p.x, 3) + " mm   Y " + text::format_fixed(p.y, 3) + " mm";
    changed();
}

void DxfCad::pan_start(double x, double y) {
    pan_press_ = tk::Point{x, y};
    pan_center_ = center_;
}

void DxfCad::pan_move(double x, double y) {
    if (!pan_press_) return;
    // The centre moves against the pointer so that the drawing follows it: at scale 2, dragging 50
    // pixels right lowers center_.x by 25. It starts from the centre saved in pan_start, not from
    // the last move.
    center_ = {pan_center_.x - (x - pan_press_->x) / scale_, pan_center_.y + (y - pan_press_->y) / scale_};
    changed();
}

void DxfCad::zoom(double x, double y, bool up) {
    const Point2 p = from_screen(x, y);
    scale_ = std::clamp(scale_ * (up ? 1.12 : 0.89), MIN_SCALE, MAX_SCALE);
    center_ = {p.x - (x - cw_ / 2) / scale_, p.y + (y - ch_ / 2) / scale_};
    changed();
}

void DxfCad::use_typed_point(const std::string& xs, const std::string& ys) {
    const auto x = text::read_number(xs, text::DecimalMark::PointOnly);
    const auto y = text::read_number(ys, text::DecimalMark::PointOnly);
    if (!x || !y) {
        prompter_.warning("Koordinat", "X ve Y alanlarına milimetre cinsinden sayı girin.");
        return;
    }
    if (tool_ == "select" || tool_ == "move") return;
    // A typed point goes straight to add_point and so keeps its exact value; snapping happens only
    // in from_screen.
    add_point({*x, *y});
}

void DxfCad::finish_polyline() {
    // The points are taken over at once and the member is cleared, so the next polyline starts
    // empty even when this one is too short to add.
    std::vector<Point2> pts = std::move(poly_points_);
    poly_points_.clear();
    if (pts.size() >= 2) {
        // Ending on the first point closes the polyline, and the repeated point is dropped: A, B,
        // C, A becomes three points with the closed flag.
        const bool closed = pts.size() > 2 && dist(pts.back(), pts.front()) <= 1e-7;
        if (closed) pts.pop_back();
        add_entity(polyline(std::move(pts), closed));
        return;
    }
    changed();
}

void DxfCad::cancel_command() {
    poly_points_.clear();
    pending_.clear();
    changed();
}

void DxfCad::delete_selected() {
    if (!selected_ || *selected_ >= doc_.entities.size()) return;
    push_undo();
    doc_.entities.erase(doc_.entities.begin() + static_cast<std::ptrdiff_t>(*selected_));
    selected_.reset();
    release();
    changed();
}

void DxfCad::undo() {
    if (undo_stack_.empty()) return;
    doc_.entities = std::move(undo_stack_.back());
    undo_stack_.pop_back();
    // The restored list may be shorter, so the old index could point past its end. A drag in
    // progress is ended for the same reason.
    selected_.reset();
    release();
    dirty_ = true;
    changed();
}

void DxfCad::fit() {
    if (cw_ <= 0 || ch_ <= 0) {
        // The canvas has no size yet: fit once it has one.
        fit_waiting_ = true;
        return;
    }
    PointBox ex;
    for (const CadEntity& e : doc_.entities) {
        if (e.kind == "CIRCLE") {
            ex.add({e.center.x - e.radius, e.center.y - e.radius});
            ex.add({e.center.x + e.radius, e.center.y + e.radius});
        } else {
            ex.add(entity_points(e));
        }
    }
    // A drawing of points that are not numbers has no box to fit.
    if (ex.x0 <= ex.x1 && ex.y0 <= ex.y1) {
        center_ = {(ex.x0 + ex.x1) / 2, (ex.y0 + ex.y1) / 2};
        // The smaller of the two ratios fits both directions, with 80 pixels left over as margin.
        // A 100 by 50 drawing on an 800 by 600 canvas gives 7.2 and 10.4, so 7.2 is used. The
        // minimum extent of 1 avoids dividing by zero for a single point or a level line, and the
        // clamp catches a canvas smaller than the margin.
        const double s = std::min((cw_ - 80) / std::max(ex.x1 - ex.x0, 1.0), (ch_ - 80) / std::max(ex.y1 - ex.y0, 1.0));
        scale_ = std::clamp(s, MIN_SCALE, MAX_SCALE);
    }
    changed();
}

// ------------------------------------------------------------------ files

void DxfCad::open() {
    if (dirty_) {
        auto answer = prompter_.ask_yes_no_cancel("Kaydedilmemiş çizim",
                                                  "Mevcut çizimdeki değişiklikleri kaydetmek ister misiniz?");
        // No answer means cancel and keeps the drawing. A yes goes on only if the save succeeded;
        // a no goes on without saving.
        if (!answer) return;
        if (*answer && !save()) return;
    }
    auto chosen = prompter_.open_file("DXF çizimini aç", DXF_OPEN_TYPES);
    if (!chosen) return;
    // The file is read into a local first, so a failure leaves the current drawing, its selection
    // and its undo steps as they were.
    CadDocument doc;
    try {
        doc = read_cad_dxf(*chosen);
    } catch (const std::exception& e) {
        prompter_.error("DXF açılamadı", marked_message(e));
        return;
    }
    doc_ = std::move(doc);
    selected_.reset();
    pending_.clear();
    poly_points_.clear();
    undo_stack_.clear();
    release();
    dirty_ = false;
    fit();
}

bool DxfCad::save() {
    if (doc_.path.empty()) return save_as();
    return write_to(doc_.path);
}

bool DxfCad::save_as() {
    const std::string initial =
        doc_.path.empty() ? std::string("new_drawing.dxf") : utf8_of(path_from_utf8(doc_.path).filename());
    auto chosen = prompter_.save_file("DXF çizimini kaydet", DXF_SAVE_TYPES, {}, initial, ".dxf");
    if (!chosen) return false;
    return write_to(chosen->string());
}

bool DxfCad::write_to(const std::string& path) {
    try {
        const std::string body = write_cad_dxf(doc_);
        // The text is checked before the disk is touched, so a drawing that cannot be written as
        // ASCII leaves the existing file and its backup alone.
        for (const char c : body)
            if (static_cast<unsigned char>(c) > 0x7F)
                throw InvalidValue("Çizim ASCII olarak yazılamıyor: ASCII dışı karakter içeriyor.");
        backup_copy(path_from_utf8(path));
        write_file_durable(path_from_utf8(path), body);
    } catch (const std::exception& e) {
        prompter_.error("DXF kaydedilemedi", marked_message(e));
        return false;
    }
    // The path, the unsaved mark and the result change only after the write has succeeded.
    doc_.path = path;
    dirty_ = false;
    result_ = path;
    status_ = "Kaydedildi: " + path;
    changed();
    return true;
}

bool DxfCad::apply_and_close() {
    if (dirty_) {
        auto answer =
            prompter_.ask_yes_no_cancel("Kaydedilmemiş çizim", "DXF değişikliklerini kaydetmek ister misiniz?");
        if (!answer) return false;
        if (*answer && !save()) return false;
    }
    // The result is the drawing's path, also when the user chose not to save the latest changes.
    if (!doc_.path.empty()) result_ = doc_.path;
    fit_timer_.cancel();
    if (on_close) on_close();
    return true;
}

// ------------------------------------------------------------------ drawing

tk::DrawList DxfCad::draw() const {
    tk::DrawList dl;
    if (cw_ > 0 && ch_ > 0) {
        // The grid widens as the view zooms out, to keep its lines apart: scale 5 draws every 10
        // units, 50 pixels apart, and scale 1 every 50 units, also 50 pixels apart.
        const double step = scale_ > 4 ? 10.0 : scale_ > 0.8 ? 50.0 : 100.0;
        const double x0 = center_.x - cw_ / 2 / scale_, x1 = center_.x + cw_ / 2 / scale_;
        const double y0 = center_.y - ch_ / 2 / scale_, y1 = center_.y + ch_ / 2 / scale_;
        // Starts at the multiple of the step at or before the left edge, so lines stay on round
        // coordinates while panning: an edge at -37 with step 10 starts at -40.
        for (double gx = std::floor(x0 / step) * step; gx <= x1; gx += step) {
            const double sx = to_screen({gx, 0}).x;
            dl.line({{sx, 0}, {sx, ch_}}, theme::dxf_editor::GRID, 1.0, {"grid"});
        }
        for (double gy = std::floor(y0 / step) * step; gy <= y1; gy += step) {
            const double sy = to_screen({0, gy}).y;
            dl.line({{0, sy}, {cw_, sy}}, theme::dxf_editor::GRID, 1.0, {"grid"});
        }
        const tk::Point o = to_screen({0, 0});
        dl.line({{o.x, 0}, {o.x, ch_}}, theme::dxf_editor::AXIS, 1.0, {"axis"});
        dl.line({{0, o.y}, {cw_, o.y}}, theme::dxf_editor::AXIS, 1.0, {"axis"});
    }
    for (std::size_t i = 0; i < doc_.entities.size(); ++i) {
        const CadEntity& e = doc_.entities[i];
        // An empty selected_ compares unequal to every index, so no separate test is needed.
        const std::string colour = selected_ == i ? theme::dxf_editor::ENTITY_SELECTED : theme::dxf_editor::ENTITY;
        const std::vector<std::string> tags = {"entity", selected_ == i ? "selected" : "plain"};
        if (e.kind == "CIRCLE") {
            const tk::Point c = to_screen(e.center);
            const double r = e.radius * scale_;
            dl.oval({c.x - r, c.y - r}, {c.x + r, c.y + r}, tk::Look{{}, colour, 2.0, {}, tags});
            continue;
        }
        const std::vector<Point2> pts = entity_points(e);
        if (pts.size() < 2) continue;
        std::vector<tk::Point> s;
        s.reserve(pts.size());
        for (const Point2& p : pts) s.push_back(to_screen(p));
        dl.line(s, colour, 2.0, tags).set("-joinstyle", "round").set("-capstyle", "round");
    }
    // Points waiting for a tool come before those of an open polyline, and only the latest one
    // gets a marker.
    const std::vector<Point2>& cmd = !pending_.empty() ? pending_ : poly_points_;
    if (!cmd.empty()) {
        const tk::Point q = to_screen(cmd.back());
        dl.oval({q.x - 4, q.y - 4}, {q.x + 4, q.y + 4}, tk::Look{theme::dxf_editor::MARKER, theme::dxf_editor::MARKER, 1.0, {}, {"marker"}});
    }
    dl.text({10, 10}, std::to_string(doc_.entities.size()) + " geometri   ·   mm   ·   " + tool_,
            theme::UI_FONT.spec(), theme::dxf_editor::CAPTION, "nw", {"caption"});
    return dl;
}

}  // namespace kelvio::app
