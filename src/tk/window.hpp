#pragma once
// The shell every top-level window of the program shares: its path under the
// master, creation with title, size and transient master, the Tcl commands of
// its callbacks, and destroying it again.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/interp.hpp"

namespace kelvio::tk {

// The path of the child `name` of `master` ("." or empty for the root).
std::string child_path(const std::string& master, const std::string& name);

// Creates the top-level window `window` with `background`, titled `title`,
// sized by `geometry` and `min_width` x `min_height` (each only when given:
// empty or 0 leaves it to Tk), and transient to `master` when that exists.
void make_toplevel(Interp& ip, const std::string& window, const std::string& master, std::string_view background,
                   const std::string& title, const std::string& geometry = {}, int min_width = 0,
                   int min_height = 0);

// The width and height of the screen `window` is on, in pixels (0 when Tk
// answers something else).
std::pair<int, int> screen_size(Interp& ip, const std::string& window);

// Destroys `window` when it exists; a failure passes on.
void destroy_window(Interp& ip, const std::string& window);

// The same for destructors and clean-up after a failure: never throws and
// does nothing once the interpreter is gone.
void destroy_window_quietly(Interp& ip, const std::string& window) noexcept;

// Runs `build`; when it fails the half-built `window` is destroyed and the
// failure passes on.
template <class F>
void build_window(Interp& ip, const std::string& window, F&& build) {
    try {
        std::forward<F>(build)();
    } catch (...) {
        destroy_window_quietly(ip, window);
        throw;
    }
}

// Lets the label `label` (classic or themed, showing text) wrap its text at
// the width it is given, less its border and padding, and never inside a
// word: lines break at white space only (as Tk breaks them), so the label
// asks for the width of its widest word in its own font (as its -width in
// average characters) and never wraps narrower than that word; given less,
// the word is cut at the edge, whole. Its request follows its text, font and
// text variable, not the width it is given: a new wrap length then changes
// only its height, never the widths its geometry manager hands out, so the
// sizes settle in one pass. The label gets its width from its packing or
// grid (fill or sticky), and its other <Configure> bindings are replaced.
void wrap_at_given_width(Interp& ip, const std::string& label);

// Lays out the buttons of a row (children of `row`) on one line while the
// row is as wide as they ask, else on two: `first` at the left of the first
// line; `second` at the left and `right` at the right of the line they
// share, the first one or, in a row too narrow for all, a second one. The
// choice is made again at every change of the row's width; the row's own
// <Configure> bindings are replaced.
void one_or_two_lines(Interp& ip, const std::string& row, std::vector<std::string> first,
                      std::vector<std::string> second, std::vector<std::string> right);

// Gives the scrolling widget `view` (a treeview, canvas...) the horizontal
// scroll bar `bar`, gridded by the caller in the same grid: the bar shows
// only while the view's content is wider than the view.
void scroll_sideways_when_needed(Interp& ip, const std::string& view, const std::string& bar);
// The same with a vertical bar, shown only while the content is taller.
void scroll_down_when_needed(Interp& ip, const std::string& view, const std::string& bar);

// Makes `ys` and `xs` the vertical and horizontal scroll bars of the
// scrolling widget `view` and grids the three in `frame`, the view's parent:
// the bars at its right and below it, the view taking all the room they
// leave. The view's own scroll commands stay the caller's to set.
void grid_with_scroll_bars(Interp& ip, const std::string& frame, const std::string& view, const std::string& ys,
                           const std::string& xs);

// Grids the cells of a row (children of `row`, each with its grid weight)
// so that no cell gets less than it asks: on one line in shares of their
// weights while the row is wide enough for that, else in as many equal
// columns as the row holds (at most `most` when it is above 0), line after
// line. `gap` is each cell's padding at either side. Chosen again at every
// change of the row's width; the row's own <Configure> bindings are replaced.
void cells_in_lines(Interp& ip, const std::string& row, std::vector<std::pair<std::string, int>> cells, int gap,
                    int most = 0);

// Word `i` of a callback's arguments (an event field such as %x or %w) as a
// number; 0 when it is missing or not a number.
double event_number(const Args& args, std::size_t i);

// Tcl commands running a window's callbacks; they live as long as this list.
class Commands {
public:
    explicit Commands(Interp& ip) : ip_(ip) {}
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    // A new command running `fn` (see callback()); returns its name.
    template <class F>
    std::string operator()(F&& fn) {
        list_.push_back(ip_.command(callback(std::forward<F>(fn))));
        return list_.back().name();
    }

private:
    Interp& ip_;
    std::vector<Command> list_;
};

}  // namespace kelvio::tk
