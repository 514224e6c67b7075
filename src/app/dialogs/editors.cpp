/*
 * Holds the state and rules of two editors, reaching their windows through a prompter, a text area
 * interface and callbacks. PostEditor keeps the loaded post in pp_ while the script being edited
 * lives in the text area, so that text has to be copied back before a switch, save or export.
 * ProfileCad edits copies of a section's contours: pointer events are mapped from pixels to
 * section coordinates, an undo state is stored before a change, and a redraw is requested after
 * it. Its outcome is a file path paired with a section moved to the origin.
 */
#include "app/dialogs/editors.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/shell/theme.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

namespace {

// The extension is lowered first, so "A.QS" counts as a script too.
bool is_script_file(const fs::path& p) {
    const std::string ext = text::ascii_lower(utf8_of(p.extension()));
    return ext == ".qs" || ext == ".js";
}

const std::vector<tk::FileType> POST_OPEN_TYPES = {
    {"Kelvio post", {"*.PP", "*.pp"}},
    {"QtScript", {"*.qs", "*.js"}},
    {"Tüm dosyalar", {"*.*"}},
};
const std::vector<tk::FileType> POST_SAVE_TYPES = {{"Korumalı Kelvio post", {"*.PP"}}};
const std::vector<tk::FileType> SCRIPT_IMPORT_TYPES = {{"Komut dosyası", {"*.qs", "*.js"}},
                                                       {"Tüm dosyalar", {"*.*"}}};
const std::vector<tk::FileType> SCRIPT_EXPORT_TYPES = {{"QtScript", {"*.qs", "*.js"}}, {"Tüm dosyalar", {"*.*"}}};

}  // namespace

// ============================================================ post editor

PostEditor::PostEditor(Secret password, tk::Prompter& prompter, ScriptArea& area)
    : password_(std::move(password)), prompter_(prompter), area_(area) {
    if (password_.empty()) throw PermissionDenied("PP düzenleyici için yönetici girişi gerekiyor.");
}

std::vector<std::string> PostEditor::script_names() const {
    std::vector<std::string> out;
    if (pp_)
        for (const auto& s : pp_->scripts) out.push_back(s.first);
    return out;
}

// The pointer refers into pp_->scripts, so it is good only until a script is added or pp_ is
// replaced. With duplicate names the first one wins.
std::string* PostEditor::script_text(const std::string& name) {
    if (!pp_) return nullptr;
    for (auto& s : pp_->scripts)
        if (s.first == name) return &s.second;
    return nullptr;
}

void PostEditor::set_path_line(std::string line) {
    path_line_ = std::move(line);
    area_.show_path(path_line_);
}

void PostEditor::show_current() {
    const std::string* t = script_text(current_script_);
    area_.set_text(t != nullptr ? *t : std::string());
    area_.show_scripts(script_names(), current_script_);
}

void PostEditor::open_file() {
    auto chosen = prompter_.open_file("Kelvio post dosyasını aç", POST_OPEN_TYPES);
    if (!chosen) return;
    // With a post loaded, a script file goes into the current script instead of replacing the
    // post. import_script() asks about unsaved changes itself, so the question is not asked here
    // as well.
    if (pp_ && is_script_file(*chosen)) {
        import_script(*chosen);
        return;
    }
    if (_confirm_discard()) load_file(*chosen);
}

bool PostEditor::load_file(const fs::path& path) {
    // Reading into a local leaves pp_, the text and the dirty mark untouched when read_pp()
    // throws.
    PPFile pp;
    try {
        pp = read_pp(path, password_);
    } catch (const std::exception& e) {
        prompter_.error("PP açılamadı", marked_message(e));
        return false;
    }
    adopt(std::move(pp));
    return true;
}

void PostEditor::adopt(PPFile pp) {
    // Must be read before pp is moved from. The flag later makes save() ask for a new target
    // rather than write over the plain source.
    imported_plaintext_ = !pp.protected_info.has_value();
    pp.password = password_;
    pp_ = std::move(pp);
    current_script_ = pp_->scripts.empty() ? std::string() : pp_->scripts.front().first;
    const std::string version = pp_->container_version.empty() ? std::string("metin") : pp_->container_version;
    set_path_line(utf8_of(pp_->path) + "   ·   " + version + "   ·   " + std::to_string(pp_->scripts.size()) +
                  " script");
    show_current();
    // Cleared last, so a modification reported while the text is being put in does not count as an
    // edit. A caller that wants the new content treated as unsaved sets the mark again afterwards.
    dirty_ = false;
}

void PostEditor::select_script(const std::string& name) {
    if (!pp_) return;
    // The area's text is stored under the old name before current_script_ changes; the other way
    // round, edits would be lost or land in the wrong script.
    if (std::string* t = script_text(current_script_)) *t = area_.text();
    current_script_ = name;
    show_current();
}

void PostEditor::_text_modified() {
    dirty_ = true;
    area_.clear_modified();
}

bool PostEditor::_confirm_discard() {
    if (!dirty_) return true;
    auto answer = prompter_.ask_yes_no_cancel("Kaydedilmemiş PP değişikliği",
                                              "Açık betikte kaydedilmemiş değişiklik var. Kaydedilsin mi?");
    // No value means cancel and stops the caller; an answer of no returns true with the changes
    // given up.
    if (!answer) return false;
    if (*answer) {
        save();
        // save() can fail or be cancelled in its file prompt, and dirty_ then stays set. Returning
        // its negation keeps the caller from discarding text that was never written.
        return !dirty_;
    }
    return true;
}

void PostEditor::_sync_text() {
    if (!pp_ || current_script_.empty()) return;
    if (std::string* t = script_text(current_script_)) *t = area_.text();
}

bool PostEditor::write_sealed(const fs::path& target, bool backup) {
    try {
        // The copy comes first and shares the try block: if it throws, write_pp() is not reached
        // and the existing file stays as it was.
        if (backup) backup_copy(target);
        write_pp(*pp_, target);
    } catch (const std::exception& e) {
        prompter_.error("PP kaydedilemedi", marked_message(e));
        return false;
    }
    return true;
}

void PostEditor::save() {
    if (!pp_) {
        open_file();
        if (!pp_) return;
    }
    // A post that came from plain text has no sealed file of its own yet, so the first save goes
    // through save_as(), which clears the flag once a write succeeds.
    if (imported_plaintext_) {
        save_as();
        return;
    }
    _sync_text();
    std::error_code ec;
    // A copy is made only when a container already exists at the path. The error code turns a
    // failed lookup into false instead of an exception.
    const bool backup = pp_->binary_container && fs::exists(pp_->path, ec);
    if (!write_sealed(pp_->path, backup)) return;
    set_path_line(utf8_of(pp_->path) + "   ·   kaydedildi (yedek: .bak)");
    result_ = pp_->path;
    dirty_ = false;
}

void PostEditor::save_as() {
    if (!pp_) {
        open_file();
        if (!pp_) return;
    }
    // Only the stem is kept, so a post imported from "mill.qs" is offered as "mill.PP".
    const std::string initial = utf8_of(pp_->path.stem()) + ".PP";
    auto chosen = prompter_.save_file("Kelvio PP farklı kaydet", POST_SAVE_TYPES, {}, initial, ".PP");
    if (!chosen) return;
    _sync_text();
    if (!write_sealed(*chosen, false)) return;
    // The editor moves to the new path only after the write succeeded; a failure leaves the path,
    // the plain text flag and the dirty mark alone.
    pp_->path = *chosen;
    // The file now at the path is a sealed container, so later saves in
    // place keep the previous version as ".bak" as the path line says.
    pp_->binary_container = true;
    imported_plaintext_ = false;
    set_path_line(utf8_of(*chosen));
    result_ = *chosen;
    dirty_ = false;
}

void PostEditor::import_script(std::optional<fs::path> path) {
    if (!path) {
        path = prompter_.open_file("Komut dosyasını içe al", SCRIPT_IMPORT_TYPES);
        if (!path) return;
    }
    std::string body;
    try {
        body = read_script_text(*path);
        // Reading and the blank check come before the question about unsaved changes, so a useless
        // file never costs the user the current text.
        if (text::strip(body).empty()) throw InvalidValue("Komut dosyası boş.");
    } catch (const std::exception& e) {
        prompter_.error("Komut dosyası alınamadı", marked_message(e));
        return;
    }
    if (!_confirm_discard()) return;
    if (!pp_) {
        // The script text itself becomes the post, named after its file.
        PPFile pp;
        // protected_info is not set here, so adopt() marks the post as imported plain text and the
        // first save asks for a target.
        pp.path = *path;
        pp.binary_container = false;
        pp.scripts.emplace_back(utf8_of(path->filename()), std::move(body));
        adopt(std::move(pp));
        // adopt() has just cleared the mark, but this post exists only in memory.
        dirty_ = true;
        return;
    }
    std::string* t = script_text(current_script_);
    if (t == nullptr) {
        // A container without scripts takes the text as a script of its own.
        current_script_ = utf8_of(path->filename());
        pp_->scripts.emplace_back(current_script_, std::string());
        // Taken after the insertion, because growing the vector may move its elements.
        t = &pp_->scripts.back().second;
    }
    *t = body;
    show_current();
    dirty_ = true;
    set_path_line(utf8_of(pp_->path) + " · " + utf8_of(path->filename()) +
                  " içe alındı; kaydetmek için Kaydet");
}

void PostEditor::export_script() {
    if (!pp_) {
        open_file();
        if (!pp_) return;
    }
    _sync_text();
    const std::string shown = current_script_.empty() ? std::string("post.qs") : current_script_;
    // The suggested name always ends in ".qs": "main.js" becomes "main.qs", and no current script
    // gives "post.qs".
    const std::string initial = utf8_of(path_from_utf8(shown).stem()) + ".qs";
    auto chosen = prompter_.save_file("İç scripti dışa aktar", SCRIPT_EXPORT_TYPES, {}, initial, ".qs");
    if (!chosen) return;
    const std::string* t = script_text(current_script_);
    // Plain UTF-8 with LF line ends.
    const std::string lf = with_lf_line_ends(t != nullptr ? *t : area_.text());
    try {
        write_file_durable(*chosen, lf);
    } catch (const std::exception& e) {
        prompter_.error("Komut dosyası dışa aktarılamadı", marked_message(e));
    }
}

bool PostEditor::close() { return _confirm_discard(); }

}  // namespace kelvio::app

// ==================================================== profile section editor

namespace kelvio::app {

namespace {

double dist(tk::Point a, tk::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance from p to the segment ab and the clamped projection parameter.
std::pair<double, double> segment_distance(tk::Point p, tk::Point a, tk::Point b) {
    // Projects p onto the line and limits t to the segment. For a (0,0) and b (10,0), p (3,4)
    // gives t 0.3 and distance 4; p (13,4) is limited to t 1 and gives distance 5. A zero-length
    // segment keeps t at 0, which avoids the division and measures to a.
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = 0.0;
    if (len2 > 0.0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    return {dist(p, {a.x + t * dx, a.y + t * dy}), t};
}

const std::vector<tk::FileType> DXF_SAVE_TYPES = {{"ASCII DXF", {"*.dxf"}}};

}  // namespace

std::string profile_to_dxf_text(const ProfileSection& section) {
    // DXF is a sequence of pairs, a group code on one line and its value on the next, so entries
    // must be added in twos. $INSUNITS 4 declares millimetres.
    std::vector<std::string> lines = {"0", "SECTION", "2", "HEADER", "9", "$INSUNITS", "70", "4", "0", "ENDSEC",
                                      "0", "SECTION", "2", "ENTITIES"};
    auto put = [&](PointList pts, bool closed) {
        // Loops store their first point again at the end. The closed flag already implies that
        // edge, so the copy is dropped before the points are counted.
        if (closed && pts.size() > 1 && std::hypot(pts.back().x - pts.front().x, pts.back().y - pts.front().y) <= 1e-8)
            pts.pop_back();
        // Tested after the drop: a loop needs three distinct points and an open piece two,
        // otherwise nothing is written for it.
        if (pts.size() < (closed ? 3u : 2u)) return;
        for (const char* l : {"0", "LWPOLYLINE", "100", "AcDbEntity", "8", "0", "100", "AcDbPolyline", "90"})
            lines.emplace_back(l);
        lines.push_back(std::to_string(pts.size()));
        lines.emplace_back("70");
        lines.emplace_back(closed ? "1" : "0");
        for (const Point2& p : pts) {
            lines.emplace_back("10");
            // X is mirrored across the width: with width 100, x 30 is written as 70. Y is kept.
            lines.push_back(text::format_fixed(section.width - p.x, 6));
            lines.emplace_back("20");
            lines.push_back(text::format_fixed(p.y, 6));
        }
    };
    for (const auto& loop : section.loops) put(loop, true);
    for (const auto& piece : section.opens) put(piece, false);
    for (const char* l : {"0", "ENDSEC", "0", "EOF"}) lines.emplace_back(l);
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

ProfileCad::ProfileCad(const ProfileSection& section, std::string path, tk::Prompter& prompter,
                       tk::Scheduler& scheduler)
    : loops_(section.loops),
      opens_(section.opens),
      width_(section.width),
      height_(section.height),
      source_(section.source),
      path_(std::move(path)),
      prompter_(prompter),
      fit_timer_(scheduler) {
    // A delayed fit in addition to the one from set_canvas_size(). apply() and cancel() stop it
    // before closing, so it does not run against a window that is going away.
    fit_timer_.after(100, [this] { fit(); });
}

void ProfileCad::set_canvas_size(double w, double h) {
    cw_ = w;
    ch_ = h;
    // Fitting repeats until a canvas of usable size has been seen. Later resizes only redraw and
    // keep the scale and offsets.
    if (!fitted_)
        fit();
    else
        changed();
}

void ProfileCad::changed() {
    if (redraw) redraw();
}

void ProfileCad::fit() {
    // Leaves at least 35 pixels on each side and centres the section. A 100 × 50 section on an 870
    // × 670 canvas gets scale min(800/100, 600/50) = 8 and offsets 35 and 135. Sizes below 1 count
    // as 1 in the division, so a flat section cannot divide by zero.
    if (cw_ >= 100 && ch_ >= 100) {
        scale_ = std::min((cw_ - 70) / std::max(width_, 1.0), (ch_ - 70) / std::max(height_, 1.0));
        ox_ = (cw_ - width_ * scale_) / 2;
        oy_ = (ch_ - height_ * scale_) / 2;
        fitted_ = true;
    }
    changed();
}

// Screen y grows downwards, so y is flipped: with scale 8, offsets 35 and 135 and height 50,
// section point (0,0) lands at (35,535).
tk::Point ProfileCad::to_screen(Point2 p) const { return {ox_ + p.x * scale_, oy_ + (height_ - p.y) * scale_}; }

Point2 ProfileCad::from_screen(double x, double y) const {
    // Inverse of to_screen(), limited to the box of width_ and height_, so a drag cannot push a
    // vertex outside it. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp requires.
    const double s = scale_ > 0 ? scale_ : 1.0;
    return {std::clamp((x - ox_) / s, 0.0, std::max(width_, 0.0)),
            std::clamp(height_ - (y - oy_) / s, 0.0, std::max(height_, 0.0))};
}

// Indexes without a range check, so a reference must belong to the current contours. That is why
// undo() and delete_vertex() drop the selection and the drag.
PointList& ProfileCad::contour(const VertexRef& v) { return v.closed ? loops_[v.contour] : opens_[v.contour]; }

void ProfileCad::push_undo() {
    // Stores full copies of the contours, so it must run before the change it is meant to revert.
    // Beyond UNDO_LIMIT the oldest state goes.
    undo_stack_.push_back(State{loops_, opens_, width_, height_});
    if (undo_stack_.size() > UNDO_LIMIT) undo_stack_.erase(undo_stack_.begin());
    dirty_ = true;
}

void ProfileCad::set_mode(const std::string& mode) {
    // Any text other than "add" means select.
    mode_ = mode == "add" ? "add" : "select";
    hint_ = mode_ == "add" ? PROFILE_CAD_HINT_ADD : PROFILE_CAD_HINT_SELECT;
    changed();
}

void ProfileCad::press(double x, double y) {
    if (mode_ == "add") {
        insert_vertex(x, y);
        return;
    }
    const tk::Point at{x, y};
    std::optional<VertexRef> best;
    // The catch radius is 12 screen pixels, whatever the zoom. The nearest vertex wins, and on a
    // tie the one scanned first, so loops go before open pieces.
    double best_d = 12.0;
    auto scan = [&](const std::vector<PointList>& group, bool closed) {
        for (std::size_t c = 0; c < group.size(); ++c) {
            // The last point of a loop repeats the first and is not offered separately; the empty
            // check keeps the unsigned subtraction from wrapping.
            const std::size_t n = closed && !group[c].empty() ? group[c].size() - 1 : group[c].size();
            for (std::size_t i = 0; i < n; ++i) {
                const double d = dist(at, to_screen(group[c][i]));
                if (d < best_d || (!best && d <= best_d)) {
                    best_d = d;
                    best = VertexRef{closed, c, i};
                }
            }
        }
    };
    scan(loops_, true);
    scan(opens_, false);
    // A press that hits nothing clears the selection as well.
    selected_ = best;
    dragging_ = best;
    drag_stored_ = false;
    changed();
}

void ProfileCad::drag(double x, double y) {
    if (!dragging_) return;
    // The undo state is stored on the first movement, so a whole drag is undone in one step and a
    // plain click adds none.
    if (!drag_stored_) {
        push_undo();
        drag_stored_ = true;
    }
    PointList& pts = contour(*dragging_);
    pts[dragging_->point] = from_screen(x, y);
    // The closing copy has to follow point 0, or the loop would open.
    if (dragging_->closed && dragging_->point == 0 && pts.size() > 1) pts.back() = pts.front();
    dirty_ = true;
    changed();
}

void ProfileCad::release() {
    dragging_.reset();
    drag_stored_ = false;
}

void ProfileCad::insert_vertex(double x, double y) {
    const tk::Point at{x, y};
    std::optional<VertexRef> best;  // the segment's first point
    double best_d = 0, best_t = 0;
    auto scan = [&](const std::vector<PointList>& group, bool closed) {
        for (std::size_t c = 0; c < group.size(); ++c)
            for (std::size_t i = 0; i + 1 < group[c].size(); ++i) {
                // Distance is measured in pixels, yet t also holds in section coordinates, because
                // the mapping uses one scale for both axes plus a shift and a flip.
                const auto [d, t] = segment_distance(at, to_screen(group[c][i]), to_screen(group[c][i + 1]));
                if (!best || d < best_d) {
                    best = VertexRef{closed, c, i};
                    best_d = d;
                    best_t = t;
                }
            }
    };
    scan(loops_, true);
    scan(opens_, false);
    // Clicks more than 16 pixels from every segment change nothing and store no undo state.
    if (!best || best_d > 16.0) return;
    push_undo();
    PointList& pts = contour(*best);
    const Point2 a = pts[best->point];
    const Point2 b = pts[best->point + 1];
    const Point2 p{a.x + best_t * (b.x - a.x), a.y + best_t * (b.y - a.y)};
    // The new point goes between the segment's ends. On a loop's last segment that is just before
    // the closing copy, so the loop stays closed.
    pts.insert(pts.begin() + static_cast<std::ptrdiff_t>(best->point + 1), p);
    selected_ = VertexRef{best->closed, best->contour, best->point + 1};
    // Leaves add mode after one insertion, so the next press can grab the new vertex, and triggers
    // the redraw.
    set_mode("select");
}

void ProfileCad::delete_vertex() {
    if (!selected_) return;
    const PointList& pts = contour(*selected_);
    // A triangle is stored as four points but has three distinct ones, so it is refused; a
    // quadrilateral may lose one. The limit is checked before push_undo(), so a refusal leaves no
    // undo state.
    const std::size_t distinct = selected_->closed ? pts.size() - 1 : pts.size();
    if (distinct <= (selected_->closed ? 3u : 2u)) {
        prompter_.warning("CAD", "Bu konturda daha fazla nokta silinemez.");
        return;
    }
    push_undo();
    PointList& edit = contour(*selected_);
    edit.erase(edit.begin() + static_cast<std::ptrdiff_t>(selected_->point));
    // Matters when point 0 goes: A B C D A becomes B C D A, and copying the front gives B C D B.
    // For other points it changes nothing.
    if (selected_->closed) edit.back() = edit.front();
    selected_.reset();
    dragging_.reset();
    changed();
}

void ProfileCad::undo() {
    if (undo_stack_.empty()) return;
    State s = std::move(undo_stack_.back());
    undo_stack_.pop_back();
    loops_ = std::move(s.loops);
    opens_ = std::move(s.opens);
    width_ = s.width;
    height_ = s.height;
    // The old indices may not exist in the restored contours.
    selected_.reset();
    dragging_.reset();
    dirty_ = true;
    changed();
}

ProfileSection ProfileCad::section() const {
    ProfileSection out;
    out.source = source_;
    PointBox ex;
    ex.add(loops_);
    ex.add(opens_);
    // Without any points there is no box to measure, so the stored size is returned with empty
    // contours.
    if (!ex.any) {
        out.width = width_;
        out.height = height_;
        return out;
    }
    // Moves the contours so that their box starts at the origin, since edits may have shrunk it.
    // If the left edge moved from 0 to 5 and the right is at 100, every x drops by 5 and the width
    // becomes 95.
    auto shifted = [&](const std::vector<PointList>& group) {
        std::vector<PointList> r = group;
        for (auto& pts : r)
            for (Point2& p : pts) p = {p.x - ex.x0, p.y - ex.y0};
        return r;
    };
    out.loops = shifted(loops_);
    out.opens = shifted(opens_);
    out.width = ex.x1 - ex.x0;
    out.height = ex.y1 - ex.y0;
    return out;
}

tk::DrawList ProfileCad::draw() const {
    tk::DrawList dl;
    auto outline = [&](const std::vector<PointList>& group, const char* colour) {
        for (const auto& pts : group) {
            if (pts.size() < 2) continue;
            std::vector<tk::Point> s;
            for (const Point2& p : pts) s.push_back(to_screen(p));
            dl.line(s, colour, 2.0, {"contour"}).set("-joinstyle", "round").set("-capstyle", "round");
        }
    };
    outline(loops_, theme::section_editor::LOOP);
    outline(opens_, theme::section_editor::OPEN_PIECE);
    auto dots = [&](const std::vector<PointList>& group, bool closed) {
        for (std::size_t c = 0; c < group.size(); ++c) {
            // Skipping the closing copy also matters for the look: it has another index than point
            // 0, so its plain dot would be painted over a selected first vertex.
            const std::size_t n = closed && !group[c].empty() ? group[c].size() - 1 : group[c].size();
            for (std::size_t i = 0; i < n; ++i) {
                const bool sel = selected_ == VertexRef{closed, c, i};
                const double r = sel ? 5.0 : 3.0;
                const std::string colour = sel ? theme::section_editor::VERTEX_SELECTED : theme::section_editor::VERTEX;
                const tk::Point q = to_screen(group[c][i]);
                dl.oval({q.x - r, q.y - r}, {q.x + r, q.y + r},
                        tk::Look{colour, colour, 1.0, {}, {sel ? "selected" : "vertex"}});
            }
        }
    };
    // Drawn after the outlines, so the dots lie on top of the lines.
    dots(loops_, true);
    dots(opens_, false);
    dl.text({10, 10},
            "Profil kesiti   " + text::format_fixed(width_, 3) + " × " + text::format_fixed(height_, 3) + " mm",
            theme::UI_FONT.spec(), theme::section_editor::CAPTION, "nw", {"caption"});
    return dl;
}

bool ProfileCad::save_dxf() {
    const fs::path current(path_);
    fs::path dir;
    std::string initial = "profile_edited.dxf";
    if (!path_.empty()) {
        dir = current.parent_path();
        // The first save proposes a new name, "part.dxf" becoming "part_edited.dxf"; once saved,
        // the same name is offered again.
        initial = saved_once_ ? utf8_of(current.filename()) : utf8_of(current.stem()) + "_edited.dxf";
    }
    auto chosen = prompter_.save_file("Düzenlenmiş profili DXF olarak kaydet", DXF_SAVE_TYPES, dir, initial, ".dxf");
    if (!chosen) return false;
    try {
        write_file_durable(*chosen, profile_to_dxf_text(section()));
    } catch (const std::exception& e) {
        prompter_.error("DXF kaydet", marked_message(e));
        return false;
    }
    // Reached only after a successful write, so a failure keeps the old path and the dirty mark,
    // and apply() will still ask for a save.
    path_ = utf8_of(*chosen);
    saved_once_ = true;
    dirty_ = false;
    hint_ = "Kaydedildi: " + path_ + "  ·  Konturlar DXF'e çoklu çizgi olarak yazıldı.";
    changed();
    return true;
}

bool ProfileCad::apply() {
    // The result pairs a path with a section, so the edits must be in a file first. Declining the
    // question or failing to save leaves the window open and the result unset.
    if (path_.empty() || dirty_) {
        if (!prompter_.ask_yes_no("CAM'e uygula", "Son düzenlemeyi yeni bir DXF dosyasına kaydedelim mi?"))
            return false;
        if (!save_dxf()) return false;
    }
    // Set before on_close runs, so the handler can already read it.
    result_ = std::make_pair(path_, section());
    fit_timer_.cancel();
    if (on_close) on_close();
    return true;
}

void ProfileCad::cancel() {
    // result_ is not touched, so a caller sees no value after a cancel.
    fit_timer_.cancel();
    if (on_close) on_close();
}

}  // namespace kelvio::app
