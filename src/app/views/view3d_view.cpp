#include "app/views/view3d_view.hpp"

#include <charconv>
#include <utility>  // std::exchange

#include "app/shell/theme.hpp"
#include "tk/drawlist.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

namespace {

double word_number(const tk::Args& a, std::size_t i) {
    if (i >= a.size()) return 0.0;
    return tk::real_number(a[i]).value_or(0.0);
}

}  // namespace

View3DCanvas::View3DCanvas(tk::Interp& ip, std::string path, View3D::PickFn on_pick, std::string title,
                           View3D::SectionFn on_section, bool interactive,
                           std::vector<std::string> canvas_options)
    : ip_(ip),
      path_(std::move(path)),
      view_(std::move(on_pick), std::move(title), std::move(on_section), interactive),
      paths_var_(ip, "1") {
    std::vector<std::string> words{"canvas", path_, "-highlightthickness", "0", "-background",
                                   std::string(theme::C["view_bg_top"])};
    words.insert(words.end(), canvas_options.begin(), canvas_options.end());
    ip_.call(std::move(words));
    view_.attach(this);

    // A drawing depends on the canvas only through its size.
    // A drawing that waits for the sizes to settle is made at the size they
    // settle at.
    bind("<Configure>", " %w %h", [this](const tk::Args& a) {
        const double w = word_number(a, 0), h = word_number(a, 1);
        if (w == view_.drawn_width() && h == view_.drawn_height()) return;
        if (!redraw_pending_) {
            view_.redraw();
            return;
        }
        // A drawing waits for the sizes to settle and the canvas has just
        // taken a new one: drawn now, before Tk paints the old drawing at the
        // new size only to have it replaced. The settled drawing is then made
        // only when the scene or the size changes again.
        // A fit made at an earlier size of the same wait is made again at this one.
        const bool fits = fitted_early_ || view_.fit_pending();
        if (fitted_early_) view_.fit();
        else view_.redraw();
        if (view_.drawn_width() != w || view_.drawn_height() != h) return;  // nothing drawn
        scene_waits_ = false;
        fitted_early_ = fits;
    });
    bind("<Map>", "", [this](const tk::Args&) {
        if (!redraw_pending_) view_.redraw();
    });
    if (!interactive) return;
    for (int b = 1; b <= 3; ++b) {
        std::string n = std::to_string(b);
        bind("<ButtonPress-" + n + ">", " %x %y", [this, b](const tk::Args& a) {
            view_.press(b, word_number(a, 0), word_number(a, 1));
        });
        bind("<B" + n + "-Motion>", " %x %y", [this, b](const tk::Args& a) {
            view_.motion(b, word_number(a, 0), word_number(a, 1));
        });
        bind("<ButtonRelease-" + n + ">", " %x %y %X %Y", [this, b](const tk::Args& a) {
            view_.release(b, word_number(a, 0), word_number(a, 1), word_number(a, 2), word_number(a, 3));
        });
    }
    bind("<MouseWheel>", " %D %x %y", [this](const tk::Args& a) {
        view_.wheel(word_number(a, 0), word_number(a, 1), word_number(a, 2));
    });
    bind("<Button-4>", " %x %y", [this](const tk::Args& a) { view_.wheel(1.0, word_number(a, 0), word_number(a, 1)); });
    bind("<Button-5>", " %x %y", [this](const tk::Args& a) { view_.wheel(-1.0, word_number(a, 0), word_number(a, 1)); });
    bind("<Double-Button-1>", "", [this](const tk::Args&) { view_.double_click(); });
}

View3DCanvas::~View3DCanvas() {
    *alive_ = false;
    view_.attach(nullptr);
    // The canvas's bindings call into this object: the canvas goes with it.
    tk::destroy_window_quietly(ip_, path_);
}

void View3DCanvas::bind_command(const std::string& event, const std::string& fields, tk::Callback fn) {
    std::string cmd = ip_.window_command(path_, std::move(fn));
    // The script is the name of our own command and Tk's %-fields only.
    ip_.call({"bind", path_, event, cmd + fields});
}

bool View3DCanvas::mapped() const {
    if (!ip_.exists(path_)) return false;
    return ip_.call({"winfo", "ismapped", path_}) == "1";
}

double View3DCanvas::width() const {
    if (!ip_.exists(path_)) return 0.0;
    return word_number({ip_.call({"winfo", "width", path_})}, 0);
}

double View3DCanvas::height() const {
    if (!ip_.exists(path_)) return 0.0;
    return word_number({ip_.call({"winfo", "height", path_})}, 0);
}

double View3DCanvas::text_width(const std::string& text, const std::string& font) const {
    if (!ip_.exists(path_)) return 0.0;
    // Measured as a canvas text item, so the width is that of the text as
    // shown (translated) in that font.
    std::string id = ip_.call({path_, "create", "text", "-10000", "-10000", "-text", text, "-font", font,
                               "-anchor", "w"});
    std::vector<std::string> box = ip_.split_list(ip_.call({path_, "bbox", id}));
    ip_.call({path_, "delete", id});
    if (box.size() != 4) return 0.0;
    return word_number(box, 2) - word_number(box, 0);
}

double View3DCanvas::line_height(const std::string& font) const {
    if (!ip_.exists(path_)) return 0.0;
    return word_number({ip_.call({"font", "metrics", font, "-linespace"})}, 0);
}

bool View3DCanvas::redraw_when_settled() {
    if (!settled_scenes_) return false;
    scene_waits_ = true;
    if (redraw_pending_) return true;
    settled_job_ = ip_.idle(
        [this] {
            // The idle calls queued by the same action (the panes' sizes and
            // the geometry they cause) run first; their resizes find this
            // drawing pending and leave it to be made once, at the end.
            const std::shared_ptr<bool> alive = alive_;
            ip_.update_idle();
            if (!*alive) return;
            redraw_pending_ = false;
            const bool waits = std::exchange(scene_waits_, false);
            const bool refit = std::exchange(fitted_early_, false);
            const bool resized = width() != view_.drawn_width() || height() != view_.drawn_height();
            if (!waits && !resized) return;  // drawn at the resize, as it stands
            if (resized && refit) view_.fit();
            else view_.redraw();
        },
        path_);
    if (!settled_job_.pending()) {  // no canvas to draw on
        scene_waits_ = false;
        return false;
    }
    redraw_pending_ = true;
    return true;
}

void View3DCanvas::show(const tk::DrawList& drawing) {
    if (!ip_.exists(path_)) return;
    kept_.show(ip_, path_, drawing);
}

void View3DCanvas::popup(const std::vector<MenuEntry>& entries, double x_root, double y_root) {
    const std::string menu = menu_path();
    tk::destroy_window(ip_, menu);
    ip_.call({"menu", menu, "-tearoff", "0"});
    for (const auto& e : entries) {
        switch (e.kind) {
        case MenuEntry::Kind::Separator:
            ip_.call({menu, "add", "separator"});
            break;
        case MenuEntry::Kind::Command:
            ip_.call({menu, "add", "command", "-label", e.label, "-command",
                      ip_.window_command(menu, tk::callback(e.action))});
            break;
        case MenuEntry::Kind::Check:
            paths_var_.set_bool(e.checked);
            ip_.call({menu, "add", "checkbutton", "-label", e.label, "-variable", paths_var_.name(),
                      "-command", ip_.window_command(menu, tk::callback(e.action))});
            break;
        }
    }
    ip_.call({"tk_popup", menu, tk::num(static_cast<long long>(x_root)), tk::num(static_cast<long long>(y_root))});
}

}  // namespace kelvio::app
