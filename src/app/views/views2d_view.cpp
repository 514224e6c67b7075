/*
 * Puts the two flat presenters on Tk canvases. New data goes to the presenter and is drawn at
 * once; a resize event redraws the same stored data at the new size. Everything a callback needs
 * lives in a shared state that the bindings hold as well, so events can still arrive after the
 * handle is gone. The interpreter is held by plain pointer and has to outlive that state.
 */
#include "app/views/views2d_view.hpp"

#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

namespace {

// The caller's options come after the defaults, so a repeated option such as -background overrides
// the one set here.
void make_canvas(tk::Interp& ip, const std::string& path, std::string_view bg, const CanvasOptions& options) {
    std::vector<std::string> w{"canvas", path, "-background", std::string(bg), "-highlightthickness", "0"};
    for (const auto& [k, v] : options) {
        w.push_back(k);
        w.push_back(v);
    }
    ip.call(std::move(w));
}

// An unreadable size counts as 1 pixel, which is also what Tk reports before a window is laid out.
// Both presenters return an empty drawing at that width.
double size_of(tk::Interp& ip, const std::string& path, const char* what) {
    auto v = text::parse_decimal(ip.call_raw({"winfo", what, path}));
    return v ? *v : 1.0;
}

}  // namespace

struct SectionCanvas::State {
    tk::Interp* ip;
    std::string path;
    SectionView view;
    void redraw() {
        // The state can outlive the widget, and asking Tk for the size of a destroyed window would
        // be an error.
        if (!ip->exists(path)) return;
        tk::replay(*ip, path, view.redraw(size_of(*ip, path, "width"), size_of(*ip, path, "height")));
    }
};

SectionCanvas::SectionCanvas(tk::Interp& ip, std::string path, const CanvasOptions& options)
    : st_(std::make_shared<State>(State{&ip, std::move(path), {}})) {
    // The path is read from the state because the parameter has already been moved into it.
    make_canvas(ip, st_->path, theme::C["view_bg_bot"], options);
    auto st = st_;
    // The callback holds its own reference to the state instead of `this`. Tk sends <Configure>
    // when the canvas first gets its size, so data set before that is drawn then.
    ip.call({"bind", st_->path, "<Configure>", ip.window_command(st_->path, tk::callback([st] { st->redraw(); }))});
}

const std::string& SectionCanvas::path() const { return st_->path; }
SectionView& SectionCanvas::presenter() { return st_->view; }
void SectionCanvas::redraw() { st_->redraw(); }

void SectionCanvas::set(double W, double H, const WorkPreview* wp, const ProfileSection* section) {
    st_->view.set(W, H, wp, section);
    st_->redraw();
}

struct FacesCanvas::State {
    tk::Interp* ip;
    std::string path;
    FacesView view;
    void redraw() {
        if (!ip->exists(path)) return;
        tk::replay(*ip, path, view.redraw(size_of(*ip, path, "width"), size_of(*ip, path, "height")));
    }
};

FacesCanvas::FacesCanvas(tk::Interp& ip, std::string path, FacesView::PickFn on_pick, const CanvasOptions& options)
    : st_(std::make_shared<State>(State{&ip, std::move(path), FacesView(std::move(on_pick))})) {
    make_canvas(ip, st_->path, theme::views2d::FACES_BG, options);
    auto st = st_;
    // Measured as a canvas text, so the width is that of the text as shown
    // (translated) in that font. The view lives in the state it measures on.
    State* self = st_.get();
    // This captures a plain pointer on purpose: the function is stored inside the state, so a
    // shared pointer here would make the state own itself and never be freed.
    st_->view.set_measure([self](const std::string& text, const std::string& font) -> FacesView::TextSize {
        tk::Interp& in = *self->ip;
        if (!in.exists(self->path)) return {};
        // The trial text is created far outside the visible area and deleted as soon as its box is
        // read, so measuring leaves nothing on the canvas. Any failure to read the box yields a
        // size of zero.
        const std::string id = in.call({self->path, "create", "text", "-10000", "-10000", "-text", text, "-font", font,
                                        "-anchor", "w"});
        const std::vector<std::string> box = in.split_list(in.call({self->path, "bbox", id}));
        in.call({self->path, "delete", id});
        if (box.size() != 4) return {};
        const auto x0 = text::parse_decimal(box[0]);
        const auto y0 = text::parse_decimal(box[1]);
        const auto x1 = text::parse_decimal(box[2]);
        const auto y1 = text::parse_decimal(box[3]);
        if (!x0 || !y0 || !x1 || !y1) return {};
        return {*x1 - *x0, *y1 - *y0};
    });
    ip.call({"bind", st_->path, "<Configure>", ip.window_command(st_->path, tk::callback([st] { st->redraw(); }))});
    // Tk replaces %x and %y with the pointer position at the time of the click and passes them as
    // two arguments. They are window pixels, the same units in which redraw stored its pick
    // points, and the presenter calls on_pick itself, so the result is not needed here.
    const std::string click = ip.window_command(st_->path, tk::callback([st](const tk::Args& a) {
        if (a.size() < 2) return;
        auto x = text::parse_decimal(a[0]);
        auto y = text::parse_decimal(a[1]);
        if (x && y) st->view.click(*x, *y);
    }));
    ip.call({"bind", st_->path, "<Button-1>", click + " %x %y"});
}

const std::string& FacesCanvas::path() const { return st_->path; }
FacesView& FacesCanvas::presenter() { return st_->view; }
void FacesCanvas::redraw() { st_->redraw(); }

void FacesCanvas::set_scene(double L, double W, double H, std::map<std::uint64_t, WorkPreview> previews,
                            std::vector<const WorkRec*> selected) {
    st_->view.set_scene(L, W, H, std::move(previews), std::move(selected));
    st_->redraw();
}

}  // namespace kelvio::app
