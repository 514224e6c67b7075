// Draws every picture the program loads and writes it under an assets folder:
//   toolbar-icons/<kind>.png (56 px) and toolbar-icons/compact/<kind>.png (28 px),
//   plan-icons/<size>/[inactive/|disabled/]<kind>.png for every plan icon size,
//   work-cards/<type>-<variant>.png and work-cards/heading.png,
//   kelvio-taskbar.ico (PNG images in an ICO container).
//
// Every picture is drawn at its own pixel size: line widths are whole pixels
// chosen for the size, straight edges are snapped to the pixel grid, and
// small sizes leave out detail. Nothing is scaled from a larger bitmap.
//
// Usage: kelvio_artwork <assets folder>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double PI = 3.14159265358979323846;

// Channels run from 0 to 1 as cairo expects them, and a colour given without alpha is opaque.
struct Rgb {
    double r, g, b, a = 1.0;
};

// Skips the first character of h and reads up to six hex digits after it, so "#e2e8f0" gives red
// 0xe2 = 226, stored as 226/255, about 0.886. If no digit can be read, v stays 0 and the colour is
// black.
Rgb hex(const char* h, double a = 1.0) {
    unsigned v = 0;
    std::sscanf(h + 1, "%6x", &v);
    return Rgb{((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0, a};
}

// Colours of one icon family.
struct Scheme {
    // TOOLBAR and PLAN below fill these fields by position, not by name. Moving or inserting a
    // field shifts the later colours in both tables, and the compiler accepts it because they are
    // all of type Rgb.
    Rgb ink;         // outlines and line work
    Rgb paper;       // sheets, holes
    Rgb metal;       // profile faces
    Rgb metal_top;   // lit face
    Rgb metal_dark;  // shaded face
    Rgb blue, blue_soft, amber, amber_soft, green, red, cyan, white;
};

// Toolbar icons sit on the dark ribbon.
const Scheme TOOLBAR{hex("#e2e8f0"), hex("#3a475e"), hex("#aeb6c1"), hex("#d7dde4"), hex("#7d8794"),
                     hex("#6d9bff"), hex("#2c3f72"), hex("#fbbf24"), hex("#6b5416"), hex("#4ade80"),
                     hex("#f87171"), hex("#22d3ee"), hex("#ffffff")};
// Plan icons sit on white tree rows.
const Scheme PLAN{hex("#2f3b4c"), hex("#ffffff"), hex("#adb1b4"), hex("#d3d7da"), hex("#80868b"),
                  hex("#3157d5"), hex("#c9d6ff"), hex("#d97706"), hex("#fde6b0"), hex("#16a34a"),
                  hex("#dc2626"), hex("#0891b2"), hex("#ffffff")};

// Drawing on a square of `px` pixels with a 24-unit design grid.
struct Pen {
    // Borrowed from the Picture being drawn, so a Pen must not outlive it. Pens are filled by
    // position, so the order of these five fields matters to draw_icon and draw_heading.
    cairo_t* cr;
    // For a toolbar icon this is the size inside the margin, not the file size: the 56 px icon has
    // 50 here and the 28 px icon has 24.
    double px;      // picture size in pixels
    double u;       // pixels per design unit
    // S tests whether the width is odd or even, so a fractional width would leave stroke edges
    // between pixels.
    double lw;      // main line width in pixels (whole)
    const Scheme* c;

    // Scales without snapping, for curves and slanted shapes, where rounding each point would
    // distort the outline.
    double X(double v) const { return v * u; }
    // Snaps a design coordinate to the pixel grid for a crisp stroke of width w.
    double S(double v, double w) const {
        // A stroke lies half on each side of its path. An odd width therefore needs its centre in
        // the middle of a pixel and an even width on a pixel boundary. With u = 50/24 and w = 3, v
        // = 2 gives 4.17, which snaps to 4.5, and the stroke covers pixels 3 to 6 exactly.
        double off = (static_cast<int>(std::lround(w)) % 2 == 1) ? 0.5 : 0.0;
        return std::round(v * u - off) + off;
    }
    double S(double v) const { return S(v, lw); }
    // Snaps a fill edge to whole pixels.
    double F(double v) const { return std::round(v * u); }

    // Among the sizes drawn here, the 16, 19 and 20 px plan icons count as small. The 28 px
    // toolbar icon does not, since it keeps 24 px inside its margin.
    bool small() const { return px < 24; }
    // Holds only for the 16 px plan icons among the sizes drawn here. Glyphs test it to drop inner
    // lines or use fewer, larger parts.
    bool tiny() const { return px <= 17; }

    void set(const Rgb& k) const { cairo_set_source_rgba(cr, k.r, k.g, k.b, k.a); }
    void width(double w) const { cairo_set_line_width(cr, w); }

    void rect_path(double x0, double y0, double x1, double y1, double r, double w) const {
        double a = S(x0, w), b = S(y0, w), cc = S(x1, w), d = S(y1, w);
        // The corner radius is limited to half the shorter side, measured after snapping, so
        // opposite corners can't overlap on a small box.
        double rr = std::min(r * u, std::min(cc - a, d - b) / 2);
        // Starts a fresh subpath without a current point. Otherwise cairo_arc would draw a
        // straight line from the last point to the start of the first corner. It does not clear
        // the path, so the caller must have used up the earlier one.
        cairo_new_sub_path(cr);
        if (rr <= 0.01) {
            cairo_rectangle(cr, a, b, cc - a, d - b);
            return;
        }
        // The four quarter circles go clockwise on screen from the top right corner. cairo_arc
        // joins each one to the end of the one before with a straight line, which draws the sides,
        // and closing the path adds the last side.
        cairo_arc(cr, cc - rr, b + rr, rr, -PI / 2, 0);
        cairo_arc(cr, cc - rr, d - rr, rr, 0, PI / 2);
        cairo_arc(cr, a + rr, d - rr, rr, PI / 2, PI);
        cairo_arc(cr, a + rr, b + rr, rr, PI, 3 * PI / 2);
        cairo_close_path(cr);
    }
    // Filled shape with an outline of the main width.
    void box(double x0, double y0, double x1, double y1, double r, const Rgb& fill, const Rgb& line) const {
        rect_path(x0, y0, x1, y1, r, lw);
        set(fill);
        // Keeps the path so the outline follows the very same edge. The outline goes on second
        // because half its width lies inside the shape and would be hidden by the fill.
        cairo_fill_preserve(cr);
        set(line);
        width(lw);
        cairo_stroke(cr);
    }
    void fill_rect(double x0, double y0, double x1, double y1, const Rgb& fill) const {
        // Width and height come from the difference of the snapped edges. A rectangle much
        // narrower than a pixel can round to zero width and vanish, so callers with thin shapes
        // have to set a minimum themselves.
        cairo_rectangle(cr, F(x0), F(y0), F(x1) - F(x0), F(y1) - F(y0));
        set(fill);
        cairo_fill(cr);
    }
    // Adds the snapped outline to the current path without painting, so the same points can serve
    // as fill, clip or stroke. Points are snapped for the main line width, so stroke the result
    // with lw.
    void poly_path(const std::vector<std::pair<double, double>>& pts, bool close = true) const {
        cairo_new_sub_path(cr);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            double x = S(pts[i].first), y = S(pts[i].second);
            if (i == 0) {
                cairo_move_to(cr, x, y);
            } else {
                cairo_line_to(cr, x, y);
            }
        }
        if (close) cairo_close_path(cr);
    }
    void poly(const std::vector<std::pair<double, double>>& pts, const Rgb& fill, const Rgb& line) const {
        poly_path(pts);
        set(fill);
        cairo_fill_preserve(cr);
        set(line);
        width(lw);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    void polyline(const std::vector<std::pair<double, double>>& pts, const Rgb& line, double w) const {
        cairo_new_path(cr);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            // Snaps for the width of this stroke rather than lw, because a thinner detail line may
            // need the other half of the pixel grid: with lw 3 the outline sits on half pixels,
            // while a line of 2 sits on whole ones.
            double x = S(pts[i].first, w), y = S(pts[i].second, w);
            if (i == 0) {
                cairo_move_to(cr, x, y);
            } else {
                cairo_line_to(cr, x, y);
            }
        }
        set(line);
        width(w);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
        // Puts the default cap back, since the cap is part of the context and would otherwise
        // lengthen later strokes such as the arcs of the "change" icon. The round join is left
        // set.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    }
    void line(double x0, double y0, double x1, double y1, const Rgb& k, double w) const {
        polyline({{x0, y0}, {x1, y1}}, k, w);
    }
    // A null fill or line leaves that part out, and a width of zero or less means the main line
    // width. Centre and radius are not snapped.
    void circle(double cx, double cy, double r, const Rgb* fill, const Rgb* line, double w = -1) const {
        cairo_new_path(cr);
        cairo_arc(cr, X(cx), X(cy), r * u, 0, 2 * PI);
        if (fill != nullptr) {
            set(*fill);
            // The path must survive the fill only when an outline follows. Without one, the plain
            // fill also clears it, so nothing leaks into the next shape.
            if (line != nullptr) {
                cairo_fill_preserve(cr);
            } else {
                cairo_fill(cr);
            }
        }
        if (line != nullptr) {
            set(*line);
            width(w > 0 ? w : lw);
            cairo_stroke(cr);
        }
    }
    void circle(double cx, double cy, double r, const Rgb& fill, const Rgb& line) const { circle(cx, cy, r, &fill, &line); }
    void disc(double cx, double cy, double r, const Rgb& fill) const { circle(cx, cy, r, &fill, nullptr); }
    void ring(double cx, double cy, double r, const Rgb& line, double w = -1) const { circle(cx, cy, r, nullptr, &line, w); }
};

// ------------------------------------------------------------------ shared glyph parts

void badge_plus(const Pen& p, const Rgb& fill) {
    double r = p.tiny() ? 4.6 : 4.2;
    // Tucks the badge into the lower right corner, 0.4 units from both edges: with r = 4.2 the
    // centre is at 19.4 and the disc ends at 23.6. Glyphs draw it last so that it covers what lies
    // beneath.
    double cx = 24 - r - 0.4, cy = 24 - r - 0.4;
    p.circle(cx, cy, r, &fill, nullptr);
    // Rounded to whole pixels for the snapping in line(): a main width of 3 gives 2.7 and then 3,
    // and a width of 2 gives 1.8 and then 2.
    double w = std::max(1.0, std::round(p.lw * (p.tiny() ? 1.0 : 0.9)));
    double a = r * 0.55;
    p.line(cx - a, cy, cx + a, cy, p.c->white, w);
    p.line(cx, cy - a, cx, cy + a, p.c->white, w);
}

void badge_check(const Pen& p) {
    double r = p.tiny() ? 4.6 : 4.2;
    double cx = 24 - r - 0.4, cy = 24 - r - 0.4;
    p.disc(cx, cy, r, p.c->green);
    double w = std::max(1.0, std::round(p.lw * 0.9));
    // The tick runs from the left, down to its low point and up to the right, all in fractions of
    // r, so it keeps its shape when the tiny size uses a larger disc.
    p.polyline({{cx - r * 0.5, cy + 0.1}, {cx - r * 0.1, cy + r * 0.45}, {cx + r * 0.55, cy - r * 0.4}}, p.c->white, w);
}

void sheet(const Pen& p, double x0, double y0, double x1, double y1, bool lines) {
    // The folded corner takes 32% of the sheet's width, both across and down, which keeps the fold
    // at 45 degrees. A sheet 14 units wide gets a fold of 4.48.
    double f = (x1 - x0) * 0.32;
    p.poly({{x0, y0}, {x1 - f, y0}, {x1, y0 + f}, {x1, y1}, {x0, y1}}, p.c->paper, p.c->ink);
    p.polyline({{x1 - f, y0}, {x1 - f, y0 + f}, {x1, y0 + f}}, p.c->ink, std::max(1.0, p.lw - 1));
    if (lines && !p.tiny()) {
        double w = std::max(1.0, p.lw - 1);
        for (int i = 0; i < 3; ++i) {
            // Text lines lie at 42%, 59% and 76% of the height, and the last is 3 units shorter,
            // like the end of a paragraph. For the sheet from y 8 to 22 that gives 13.88, 16.26
            // and 18.64.
            double y = y0 + (y1 - y0) * (0.42 + 0.17 * i);
            p.line(x0 + 2.5, y, x1 - 2.5 - (i == 2 ? 3 : 0), y, p.c->ink, w);
        }
    }
}

void folder(const Pen& p, bool open) {
    const Scheme& c = *p.c;
    // The back with its tab goes first, and the front panel is painted over its lower part. The
    // open form slants that panel to the right, and the closed form uses a plain box.
    p.poly({{2, 5}, {9, 5}, {11, 7.5}, {21, 7.5}, {21, 19}, {2, 19}}, c.amber_soft, c.ink);
    if (open) {
        p.poly({{2, 19}, {5.5, 10.5}, {23, 10.5}, {19.5, 19}}, c.amber, c.ink);
    } else {
        p.box(2, 9.5, 21, 19, 0.8, c.amber, c.ink);
    }
}

void floppy(const Pen& p, double x0, double y0, double x1, double y1) {
    const Scheme& c = *p.c;
    double w = x1 - x0;
    // Detail is placed in fractions of the width w, so the same disk works at 18 and at 16 units.
    // The shutter starts half a line width below y0 so that it does not cover the top outline.
    p.poly({{x0, y0}, {x1 - w * 0.18, y0}, {x1, y0 + w * 0.18}, {x1, y1}, {x0, y1}}, c.blue, c.ink);
    // shutter
    p.fill_rect(x0 + w * 0.25, y0 + p.lw / p.u * 0.5, x1 - w * 0.3, y0 + w * 0.33, c.metal_top);
    if (!p.tiny()) p.fill_rect(x1 - w * 0.45, y0 + w * 0.07, x1 - w * 0.36, y0 + w * 0.27, c.ink);
    // label
    p.box(x0 + w * 0.18, y0 + w * 0.55, x1 - w * 0.18, y1, 0.3, c.paper, c.ink);
}

void pencil(const Pen& p, double x, double y, double len, double wdt) {
    // Along the diagonal from (x, y) (tip) up to the right.
    const Scheme& c = *p.c;
    // Screen y grows downwards, so an angle of -45 degrees points up and to the right.
    double dx = std::cos(-PI / 4), dy = std::sin(-PI / 4);
    double nx = -dy, ny = dx;
    // Turns pencil coordinates into design units: s runs along the pencil from the tip and t runs
    // across it. For the tip at (11.5, 22.5) and a length of 14, the far end on the axis lies at
    // about (21.4, 12.6).
    auto at = [&](double s, double t) { return std::pair<double, double>{x + dx * s + nx * t, y + dy * s + ny * t}; };
    // The sharpened part is 1.3 times as long as the pencil is wide, so a width of 4.2 gives 5.46.
    // len has to be larger than this for a body to remain.
    double tip = wdt * 1.3;
    p.poly({at(tip, -wdt / 2), at(len, -wdt / 2), at(len, wdt / 2), at(tip, wdt / 2)}, c.amber, c.ink);
    p.poly({at(0, 0), at(tip, -wdt / 2), at(tip, wdt / 2)}, c.amber_soft, c.ink);
}

// An extruded profile bar seen from above the front edge.
void bar_glyph(const Pen& p, double x0, double y0, double x1, double y1, double depth) {
    const Scheme& c = *p.c;
    double d = depth;
    // The depth goes right by d and up by 0.8 d, so a depth of 4.5 lifts the back edge by 3.6.
    // Callers need to leave that room above y0 and to the right of x1. The front box comes last so
    // that its outline covers the shared edges.
    p.poly({{x0, y0}, {x0 + d, y0 - d * 0.8}, {x1 + d, y0 - d * 0.8}, {x1, y0}}, c.metal_top, c.ink);
    p.poly({{x1, y0}, {x1 + d, y0 - d * 0.8}, {x1 + d, y1 - d * 0.8}, {x1, y1}}, c.metal_dark, c.ink);
    p.box(x0, y0, x1, y1, 0, c.metal, c.ink);
    if (!p.small()) {
        double gy = (y0 + y1) / 2;
        p.line(x0 + 1.5, gy, x1 - 1.5, gy, c.metal_dark, std::max(1.0, p.lw - 1));
    }
}

// A part cut from a bar with mitred ends.
void cut_glyph(const Pen& p) {
    const Scheme& c = *p.c;
    p.poly({{2, 17}, {6, 8}, {18, 8}, {22, 17}}, c.metal, c.ink);
    p.poly({{6, 8}, {8.5, 5.5}, {20.5, 5.5}, {18, 8}}, c.metal_top, c.ink);
    if (!p.tiny()) {
        // Small sizes keep the full line width, which is already just one pixel there. Larger ones
        // use one pixel less than the outline.
        p.line(12, 3, 12, 21, c.red, std::max(1.0, p.lw - (p.small() ? 0 : 1)));
    }
}

// A profile cross-section: outer wall, two chambers and a slot on top.
void section_glyph(const Pen& p, double x0, double y0, double x1, double y1) {
    const Scheme& c = *p.c;
    double w = x1 - x0, h = y1 - y0;
    double slot = w * 0.22;
    double mx = (x0 + x1) / 2;
    // One outline walks round the whole section and dips into the slot at the top. The slot is 44%
    // of the width, 22% on each side of the middle, and 16% of the height deep.
    p.poly({{x0, y0}, {mx - slot, y0}, {mx - slot, y0 + h * 0.16}, {mx + slot, y0 + h * 0.16}, {mx + slot, y0},
            {x1, y0}, {x1, y1}, {x0, y1}},
           c.metal, c.ink);
    // The wall is 16% of the width, but at least lw + 1 pixels between outline centres, so that
    // about one pixel of metal shows between two strokes. On the 24 px area with lw 2, a section
    // 13 units wide would get 2.08 and is raised to 3.
    double t = std::max(w * 0.16, (p.lw + 1) / p.u);
    double in_y0 = y0 + h * 0.16 + t * 0.9;
    double in_y1 = y1 - t;
    if (p.tiny()) {
        p.box(x0 + t, in_y0, x1 - t, in_y1, 0, c.paper, c.ink);
    } else {
        // Each chamber stops 0.45 t short of the middle, which leaves a web of 0.9 t between them,
        // nearly as thick as the outer walls.
        p.box(x0 + t, in_y0, mx - t * 0.45, in_y1, 0, c.paper, c.ink);
        p.box(mx + t * 0.45, in_y0, x1 - t, in_y1, 0, c.paper, c.ink);
    }
}

// Helical flutes as slanted dark bands across a cutter body.
void flutes(const Pen& p, double x0, double x1, double y0, double y1, int n) {
    // Bands and gaps are equally high, so n pairs fill the body: with n = 3 each band takes a
    // sixth of the height.
    const double band = (y1 - y0) / (2.0 * n);
    const double slant = (x1 - x0) * 0.55;
    cairo_save(p.cr);
    cairo_rectangle(p.cr, p.X(x0), p.X(y0), p.X(x1 - x0), p.X(y1 - y0));
    // The clip cuts the slanted bands off at the body. cairo intersects it with a clip already in
    // force, so the pointed drill body set by drill_glyph still applies. The save and restore
    // around it keep the clip from affecting later drawing.
    cairo_clip(p.cr);
    // Each band sits lower on its left side by the slant. Starting one band early at -1 lets a
    // band enter from above and fill the upper left corner, which would otherwise stay bare.
    for (int i = -1; i <= n; ++i) {
        double y = y0 + band * (2 * i + 0.5);
        cairo_new_path(p.cr);
        cairo_move_to(p.cr, p.X(x0), p.X(y + slant));
        cairo_line_to(p.cr, p.X(x1), p.X(y));
        cairo_line_to(p.cr, p.X(x1), p.X(y + band));
        cairo_line_to(p.cr, p.X(x0), p.X(y + band + slant));
        cairo_close_path(p.cr);
        p.set(p.c->metal_dark);
        cairo_fill(p.cr);
    }
    cairo_restore(p.cr);
}

// A twist drill, point down.
void drill_glyph(const Pen& p, double cx, double top, double bottom, double half) {
    const Scheme& c = *p.c;
    // The shank takes the top 30% of the length and the point is 1.2 times half the diameter high.
    // For top 1.5, bottom 22 and half 3.6, the shank ends at 7.65 and the point begins at 17.68.
    double shank = top + (bottom - top) * 0.3;
    double tip = bottom - half * 1.2;
    p.box(cx - half * 0.7, top, cx + half * 0.7, shank + 0.5, 0.3, c.metal, c.ink);
    std::vector<std::pair<double, double>> body = {
        {cx - half, shank}, {cx + half, shank}, {cx + half, tip}, {cx, bottom}, {cx - half, tip}};
    p.poly(body, c.metal_top, c.ink);
    // cairo_clip narrows the drawing area until the matching restore, and it uses up the path.
    // That is why the body path is built again afterwards for the stroke.
    cairo_save(p.cr);
    p.poly_path(body);
    cairo_clip(p.cr);
    flutes(p, cx - half, cx + half, shank, bottom, p.tiny() ? 2 : 3);
    cairo_restore(p.cr);
    // Strokes the outline a second time, because the flutes have covered the half of it that lies
    // inside the body.
    p.poly_path(body);
    p.set(c.ink);
    p.width(p.lw);
    cairo_stroke(p.cr);
}

// An end mill in its holder, cutting end down.
void endmill_glyph(const Pen& p, double cx, double top, double bottom, double half) {
    const Scheme& c = *p.c;
    // The holder takes 28% of the length and the tapered collet the next 10%. From top 1.5 to
    // bottom 22.5, the holder ends at 7.38 and the cutter begins at 9.48.
    double holder = top + (bottom - top) * 0.28;
    double collet = holder + (bottom - top) * 0.1;
    p.box(cx - half * 1.8, top, cx + half * 1.8, holder, 0.4, c.metal_dark, c.ink);
    p.poly({{cx - half * 1.5, holder}, {cx + half * 1.5, holder}, {cx + half * 1.05, collet}, {cx - half * 1.05, collet}},
           c.metal, c.ink);
    // The cutter is filled, then fluted, and outlined only at the end. Stroking before the flutes
    // would let the bands paint over the inner half of the outline. The path is built twice
    // because the fill uses it up.
    p.rect_path(cx - half, collet, cx + half, bottom, 0.2, p.lw);
    p.set(c.metal_top);
    cairo_fill(p.cr);
    flutes(p, cx - half, cx + half, collet, bottom, p.tiny() ? 2 : 3);
    p.rect_path(cx - half, collet, cx + half, bottom, 0.2, p.lw);
    p.set(c.ink);
    p.width(p.lw);
    cairo_stroke(p.cr);
}

void gear_glyph(const Pen& p, double cx, double cy, double r, const Rgb& fill) {
    const Scheme& c = *p.c;
    int teeth = p.tiny() ? 6 : 8;
    double ro = r, ri = r * 0.74;
    cairo_new_path(p.cr);
    for (int i = 0; i < teeth; ++i) {
        double a0 = 2 * PI * i / teeth;
        double da = 2 * PI / teeth;
        // Four corners form one tooth: the root at a quarter pitch on either side of its centre
        // and the narrower tip at 0.14 pitch. With 8 teeth the pitch is 45 degrees, so the root is
        // 22.5 degrees wide and the tip 12.6.
        double pts[4] = {a0 - da * 0.25, a0 - da * 0.14, a0 + da * 0.14, a0 + da * 0.25};
        double rs[4] = {ri, ro, ro, ri};
        for (int k = 0; k < 4; ++k) {
            double x = p.X(cx + rs[k] * std::cos(pts[k])), y = p.X(cy + rs[k] * std::sin(pts[k]));
            if (i == 0 && k == 0) {
                cairo_move_to(p.cr, x, y);
            } else {
                cairo_line_to(p.cr, x, y);
            }
        }
        // Follows the root circle to the next tooth. It ends at 0.75 pitch, which is where that
        // tooth's first corner lies, 0.25 pitch before its centre.
        cairo_arc(p.cr, p.X(cx), p.X(cy), p.X(ri), a0 + da * 0.25, a0 + da * 0.75);
    }
    cairo_close_path(p.cr);
    p.set(fill);
    cairo_fill_preserve(p.cr);
    p.set(c.ink);
    p.width(p.lw);
    cairo_set_line_join(p.cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(p.cr);
    p.circle(cx, cy, r * 0.32, c.paper, c.ink);
}

void trash_glyph(const Pen& p) {
    const Scheme& c = *p.c;
    p.poly({{5.5, 7.5}, {18.5, 7.5}, {17.2, 21}, {6.8, 21}}, c.paper, c.ink);
    p.box(3.5, 5, 20.5, 7.5, 0.5, c.red, c.ink);
    p.box(9, 2.5, 15, 5, 0.4, c.red, c.ink);
    if (!p.tiny()) {
        double w = std::max(1.0, p.lw - 1);
        p.line(9.5, 10, 9.8, 18.5, c.ink, w);
        p.line(14.5, 10, 14.2, 18.5, c.ink, w);
    }
}

// Surface under an operation shape.
void surface(const Pen& p) { p.box(1.5, 3, 22.5, 21, 1.2, p.c->metal_top, p.c->metal_dark); }

void saw_glyph(const Pen& p, double cx, double cy, double r, const Rgb& fill) {
    const Scheme& c = *p.c;
    int teeth = p.tiny() ? 8 : (p.small() ? 10 : 14);
    cairo_new_path(p.cr);
    for (int i = 0; i < teeth; ++i) {
        double a = 2 * PI * i / teeth;
        double b = a + 2 * PI / teeth;
        double xo = p.X(cx + r * std::cos(a)), yo = p.X(cy + r * std::sin(a));
        // The inner point of a tooth lies at the angle of the next tooth's outer point. Each tooth
        // therefore falls slowly from r to 0.8 r and then steps straight out again, which gives
        // the one-sided saw shape.
        double xi = p.X(cx + r * 0.8 * std::cos(b)), yi = p.X(cy + r * 0.8 * std::sin(b));
        if (i == 0) {
            cairo_move_to(p.cr, xo, yo);
        } else {
            cairo_line_to(p.cr, xo, yo);
        }
        cairo_line_to(p.cr, xi, yi);
    }
    cairo_close_path(p.cr);
    p.set(fill);
    cairo_fill_preserve(p.cr);
    p.set(c.ink);
    p.width(p.lw);
    cairo_set_line_join(p.cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(p.cr);
    p.circle(cx, cy, r * 0.22, c.paper, c.ink);
}

void arrow_head(const Pen& p, double x, double y, double dx, double dy, double size, const Rgb& k) {
    // The direction may have any length but not zero, since it is divided by that length.
    double l = std::hypot(dx, dy);
    dx /= l;
    dy /= l;
    double nx = -dy, ny = dx;
    cairo_new_path(p.cr);
    // The tip lies size ahead of (x, y), the base 0.4 size behind it, and the corners 0.8 size to
    // either side. At (12, 20.5), pointing down with size 3.2, the tip is at y 23.7 and the base
    // at 19.22, with a half width of 2.56.
    cairo_move_to(p.cr, p.X(x + dx * size), p.X(y + dy * size));
    cairo_line_to(p.cr, p.X(x - dx * size * 0.4 + nx * size * 0.8), p.X(y - dy * size * 0.4 + ny * size * 0.8));
    cairo_line_to(p.cr, p.X(x - dx * size * 0.4 - nx * size * 0.8), p.X(y - dy * size * 0.4 - ny * size * 0.8));
    cairo_close_path(p.cr);
    p.set(k);
    cairo_fill(p.cr);
}

void mirror_glyph(const Pen& p, bool vertical_axis) {
    const Scheme& c = *p.c;
    // The glyph is laid out once for a vertical axis. Swapping the two coordinates turns it over
    // the diagonal, which makes the axis horizontal without a second set of points.
    auto tr = [&](double a, double b) { return vertical_axis ? std::pair<double, double>{a, b} : std::pair<double, double>{b, a}; };
    p.poly({tr(10, 5), tr(10, 19), tr(2.5, 19)}, c.blue, c.ink);
    p.poly({tr(14, 5), tr(14, 19), tr(21.5, 19)}, c.paper, c.ink);
    double w = std::max(1.0, p.lw - (p.tiny() ? 0 : 1));
    // Dashes of 1.6 units start every 3 units, or every 4.5 at the tiny size so that the gaps stay
    // visible. That gives 7 dashes or 5.
    for (double t = 1.5; t < 22.5; t += (p.tiny() ? 4.5 : 3.0)) {
        auto a = tr(12, t), b = tr(12, std::min(t + 1.6, 22.5));
        p.line(a.first, a.second, b.first, b.second, c.red, w);
    }
}

// ------------------------------------------------------------------ icon kinds

using Glyph = std::function<void(const Pen&)>;

// Maps an icon kind to its drawing function. The key is also the file name, and main looks it up
// with at(), so a kind listed there but not entered here throws instead of drawing an empty icon.
std::map<std::string, Glyph> toolbar_glyphs() {
    std::map<std::string, Glyph> g;
    g["new"] = [](const Pen& p) {
        sheet(p, 4, 2, 18, 21, true);
        badge_plus(p, p.c->green);
    };
    g["open"] = [](const Pen& p) { folder(p, true); };
    g["save"] = [](const Pen& p) { floppy(p, 3, 3, 21, 21); };
    g["saveas"] = [](const Pen& p) {
        floppy(p, 2, 2, 18, 18);
        pencil(p, 11.5, 22.5, 14, 4.2);
    };
    g["bar"] = [](const Pen& p) {
        bar_glyph(p, 1.5, 10, 17, 17, 4.5);
        badge_plus(p, p.c->green);
    };
    g["cut"] = [](const Pen& p) {
        cut_glyph(p);
        badge_plus(p, p.c->green);
    };
    g["profiles"] = [](const Pen& p) {
        section_glyph(p, 8.5, 2, 21.5, 13);
        section_glyph(p, 2.5, 10, 15.5, 21.5);
    };
    g["work"] = [](const Pen& p) {
        drill_glyph(p, 9, 1.5, 22, 3.6);
        badge_plus(p, p.c->green);
    };
    g["change"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        double w = std::max(2.0, p.lw + (p.small() ? 0 : 1));
        cairo_new_path(p.cr);
        // Angles grow clockwise on screen because y points down, so this arc passes over the top
        // and the amber one below passes under the bottom. Each arrow head sits at the end of its
        // arc; the blue one is at about (19.1, 8.4).
        cairo_arc(p.cr, p.X(12), p.X(12), p.X(8), PI * 1.05, PI * 1.85);
        p.set(c.blue);
        p.width(w);
        cairo_stroke(p.cr);
        arrow_head(p, 12 + 8 * std::cos(PI * 1.85), 12 + 8 * std::sin(PI * 1.85), 1, 0.6, 3.6, c.blue);
        cairo_new_path(p.cr);
        cairo_arc(p.cr, p.X(12), p.X(12), p.X(8), PI * 0.05, PI * 0.85);
        p.set(c.amber);
        // Uses the line width set for the blue arc, which still holds because arrow_head only
        // fills.
        cairo_stroke(p.cr);
        arrow_head(p, 12 + 8 * std::cos(PI * 0.85), 12 + 8 * std::sin(PI * 0.85), -1, -0.6, 3.6, c.amber);
    };
    g["copy"] = [](const Pen& p) {
        sheet(p, 3, 2, 15, 16, false);
        sheet(p, 9, 8, 21, 22, true);
    };
    g["delete"] = [](const Pen& p) { trash_glyph(p); };
    g["section"] = [](const Pen& p) { section_glyph(p, 3, 3, 21, 21); };
    g["draw"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        double w = std::max(1.0, p.lw - (p.small() ? 0 : 1));
        p.polyline({{2.5, 19}, {2.5, 9}, {9, 4}, {15, 9}}, c.cyan, w + (p.small() ? 0 : 1));
        // Marks the corners of the line with square handles. These are the same points as in the
        // polyline above, so change both lists together.
        for (auto [x, y] : std::vector<std::pair<double, double>>{{2.5, 19}, {2.5, 9}, {9, 4}, {15, 9}}) {
            double r = p.tiny() ? 1.3 : 1.5;
            p.fill_rect(x - r, y - r, x + r, y + r, c.white);
        }
        (void)w;
        pencil(p, 11, 22, 14, 4.4);
    };
    g["tool"] = [](const Pen& p) { endmill_glyph(p, 12, 1.5, 22.5, 3.6); };
    g["match"] = [](const Pen& p) {
        endmill_glyph(p, 9, 1.5, 21.5, 3.4);
        badge_check(p);
    };
    g["admin"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        cairo_new_path(p.cr);
        cairo_move_to(p.cr, p.X(12), p.X(1.8));
        cairo_curve_to(p.cr, p.X(15.5), p.X(4), p.X(18.5), p.X(4.4), p.X(20.5), p.X(4.4));
        cairo_curve_to(p.cr, p.X(20.5), p.X(13), p.X(18), p.X(19), p.X(12), p.X(22.4));
        cairo_curve_to(p.cr, p.X(6), p.X(19), p.X(3.5), p.X(13), p.X(3.5), p.X(4.4));
        cairo_curve_to(p.cr, p.X(5.5), p.X(4.4), p.X(8.5), p.X(4), p.X(12), p.X(1.8));
        cairo_close_path(p.cr);
        p.set(c.blue);
        cairo_fill_preserve(p.cr);
        p.set(c.ink);
        p.width(p.lw);
        cairo_stroke(p.cr);
        p.disc(12, 9.5, 2.6, c.white);
        cairo_new_path(p.cr);
        // The upper half of a circle. Closing the path draws the flat lower edge, so it reads as
        // shoulders below the head.
        cairo_arc(p.cr, p.X(12), p.X(17.4), p.X(4.6), PI, 2 * PI);
        cairo_close_path(p.cr);
        p.set(c.white);
        cairo_fill(p.cr);
    };
    g["key"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        p.circle(7, 12, 5, c.amber, c.ink);
        p.circle(6, 12, 1.6, c.paper, c.ink);
        p.poly({{11.5, 10.5}, {22, 10.5}, {22, 13.5}, {20.5, 13.5}, {20.5, 16.5}, {18, 16.5}, {18, 13.5},
                {16.5, 13.5}, {16.5, 15.5}, {14, 15.5}, {14, 13.5}, {11.5, 13.5}},
               c.amber, c.ink);
    };
    g["settings"] = [](const Pen& p) { gear_glyph(p, 12, 12, 10, p.c->metal_top); };
    g["barcode"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        p.box(1.5, 3.5, 22.5, 20.5, 1.2, c.white, c.ink);
        const double widths[] = {1.2, 0.6, 1.8, 0.6, 0.6, 1.8, 1.2, 0.6, 1.8, 0.6, 1.2};
        double x = 4;
        bool on = true;
        int step = p.tiny() ? 2 : 1;
        for (std::size_t i = 0; i < std::size(widths); i += static_cast<std::size_t>(step)) {
            // Keeps a bar at least one pixel wide, since fill_rect could round a thinner one away.
            // At 24 px inside the margin one unit is one pixel, so 0.6 becomes 1. At 50 px the
            // limit is 0.48 and 0.6 stands.
            double w = std::max(widths[i], 1.0 / p.u);
            if (on) p.fill_rect(x, 6, x + w * (p.tiny() ? 1.6 : 1.0), 18, hex("#111827"));
            x += w * (p.tiny() ? 1.6 : 1.0) + 0.9;
            on = true;
            // Stops before a bar could run over the frame. At the toolbar sizes a bar starts no
            // further than 20 and is at most 1.8 wide, so it ends by 21.8, inside the frame at
            // 22.5.
            if (x > 20) break;
        }
    };
    g["macros"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        // The three blocks are painted from back to front, each lower and further left than the
        // one before.
        p.box(6, 2.5, 22, 8.5, 1, c.blue_soft, c.ink);
        p.box(4, 9, 20, 15, 1, c.blue, c.ink);
        p.box(2, 15.5, 18, 21.5, 1, c.amber, c.ink);
        if (!p.tiny()) {
            double w = std::max(1.0, p.lw - 1);
            p.line(7, 12, 15, 12, c.white, w);
            p.line(5, 18.5, 13, 18.5, c.ink, w);
        }
    };
    return g;
}

// Works like toolbar_glyphs, but for the plan tree. Some keys occur in both maps with different
// drawings: "bar" and "cut" carry no plus badge here, and "work" shows several shapes on a
// surface.
std::map<std::string, Glyph> plan_glyphs() {
    auto tb = toolbar_glyphs();
    std::map<std::string, Glyph> g;
    g["job"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        p.box(3.5, 3, 20.5, 22, 1, c.paper, c.ink);
        p.box(8, 1.5, 16, 5, 0.8, c.blue, c.ink);
        double w = std::max(1.0, p.lw - (p.small() ? 0 : 1));
        int n = p.tiny() ? 2 : 3;
        for (int i = 0; i < n; ++i) {
            // Three lines at 9.5, 13.5 and 17.5, or two at 9.5 and 15 when tiny, with the last one
            // shortened by 3 units.
            double y = 9.5 + i * (p.tiny() ? 5.5 : 4);
            p.line(7, y, 17 - (i == n - 1 ? 3 : 0), y, c.blue, w);
        }
    };
    g["bar"] = [](const Pen& p) { bar_glyph(p, 1.5, 10.5, 18.5, 19, 4.5); };
    g["cut"] = [](const Pen& p) { cut_glyph(p); };
    g["C"] = [](const Pen& p) {
        surface(p);
        p.circle(12, 12, 7, p.c->blue, p.c->ink);
        if (!p.tiny()) p.circle(12, 12, 3.2, p.c->blue_soft, p.c->ink);
    };
    g["D"] = [](const Pen& p) {
        surface(p);
        p.circle(12, 12, 3.6, p.c->ink, p.c->ink);
        double w = std::max(1.0, p.lw - 1);
        p.line(12, 4.5, 12, 7, p.c->blue, w);
        p.line(12, 17, 12, 19.5, p.c->blue, w);
        p.line(4.5, 12, 7, 12, p.c->blue, w);
        p.line(17, 12, 19.5, 12, p.c->blue, w);
    };
    g["L"] = [](const Pen& p) {
        surface(p);
        p.box(4, 8.5, 20, 15.5, 3.5, p.c->blue, p.c->ink);
    };
    g["R"] = [](const Pen& p) {
        surface(p);
        p.box(5, 6.5, 19, 17.5, 1.5, p.c->blue, p.c->ink);
    };
    g["PZ"] = [](const Pen& p) {
        surface(p);
        const Scheme& c = *p.c;
        cairo_new_path(p.cr);
        double r = 4.6, sr = 2.2;
        double cx = 8, cy = 12;
        // The angle at which the large circle is exactly sr away from the axis, so that the
        // straight sides of the slot meet it. asin(2.2 / 4.6) is about 28.6 degrees, which puts
        // the joints near x 12. sr must not exceed r, or asin has no result.
        double a = std::asin(sr / r);
        // Runs the long way round the left side and leaves the mouth open to the right. The line,
        // the end cap and the closing line then go round the slot and back to the start.
        cairo_arc(p.cr, p.X(cx), p.X(cy), p.X(r), a, 2 * PI - a);
        cairo_line_to(p.cr, p.X(19 - sr), p.X(cy - sr));
        cairo_arc(p.cr, p.X(19 - sr), p.X(cy), p.X(sr), -PI / 2, PI / 2);
        cairo_close_path(p.cr);
        p.set(c.blue);
        cairo_fill_preserve(p.cr);
        p.set(c.ink);
        p.width(p.lw);
        cairo_stroke(p.cr);
    };
    g["M"] = [](const Pen& p) {
        surface(p);
        const Scheme& c = *p.c;
        cairo_new_path(p.cr);
        cairo_move_to(p.cr, p.X(4.5), p.X(16));
        cairo_curve_to(p.cr, p.X(7), p.X(4), p.X(11), p.X(4), p.X(12), p.X(12));
        // The control points on both sides of (12, 12) lie 1 across and 8 down from it in opposite
        // directions, so the two curves join without a kink.
        cairo_curve_to(p.cr, p.X(13), p.X(20), p.X(17), p.X(20), p.X(19.5), p.X(8));
        p.set(c.blue);
        p.width(std::max(2.0, std::round(p.lw * 1.6)));
        cairo_set_line_cap(p.cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(p.cr);
        cairo_set_line_cap(p.cr, CAIRO_LINE_CAP_BUTT);
        p.circle(19.5, 8, 2.2, c.amber, c.ink);
    };
    g["S"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        p.box(1.5, 14, 22.5, 21.5, 0, c.metal, c.ink);
        // The blade is drawn after the bar and reaches down to 19.5, so it appears sunk into the
        // bar, whose top is at 14.
        saw_glyph(p, 12, 10.5, 9, c.amber_soft);
    };
    g["off"] = [](const Pen& p) {
        Rgb k = hex("#ae4b4b");
        double w = std::max(2.0, std::round(p.lw * 1.5));
        p.circle(12, 12, 8.5, nullptr, &k, w);
        // The ends lie 8.49 units from the centre, which is just on the ring of radius 8.5.
        p.line(6, 18, 18, 6, k, w);
    };
    g["work"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        surface(p);
        p.circle(7.5, 8.5, 3, c.blue, c.ink);
        p.box(12, 6, 19.5, 11, 2.4, c.blue, c.ink);
        p.box(5, 14, 19.5, 18.5, 0.8, c.amber, c.ink);
    };
    // operator[] adds an empty function if the key does not exist, and calling that throws.
    // Renaming "copy" in toolbar_glyphs would therefore compile and fail only when the icon is
    // drawn.
    g["copy"] = tb["copy"];
    g["paste"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        p.box(2.5, 3.5, 16.5, 21, 1, c.amber_soft, c.ink);
        p.box(6, 2, 13, 5, 0.6, c.metal, c.ink);
        sheet(p, 10, 9, 21.5, 22.5, true);
    };
    g["delete"] = [](const Pen& p) { trash_glyph(p); };
    g["mirror_x"] = [](const Pen& p) { mirror_glyph(p, true); };
    g["mirror_y"] = [](const Pen& p) { mirror_glyph(p, false); };
    g["opposite"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        p.box(3, 5.5, 21, 18.5, 0, c.metal_top, c.ink);
        p.fill_rect(4, 5.5, 20, 7.5, c.blue);
        p.fill_rect(4, 16.5, 20, 18.5, c.amber);
        double w = std::max(1.0, p.lw);
        p.line(12, 1.5, 12, 18.5, c.ink, w);
        arrow_head(p, 12, 20.5, 0, 1, 3.2, c.ink);
    };
    g["active"] = [](const Pen& p) {
        const Scheme& c = *p.c;
        p.disc(12, 12, 9.5, c.green);
        double w = std::max(2.0, std::round(p.lw * 1.5));
        p.polyline({{7, 12.5}, {10.5, 16}, {17, 8.5}}, c.white, w);
    };
    return g;
}

// ------------------------------------------------------------------ pictures

struct Picture {
    // The picture owns both the surface and the context and frees them in its destructor. Copying
    // is disabled because two copies would free the same objects twice.
    cairo_surface_t* surface;
    cairo_t* cr;
    int w, h;
    Picture(int width, int height) : w(width), h(height) {
        // A new image surface is fully transparent, so whatever a glyph does not paint stays
        // see-through in the PNG.
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    }
    ~Picture() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    std::string png() {
        cairo_surface_flush(surface);
        std::string out;
        // cairo hands over the encoded file in pieces, and the callback appends each one to out,
        // which reaches it through the closure pointer. The lambda captures nothing because cairo
        // needs a plain function pointer.
        cairo_surface_write_to_png_stream(
            surface,
            [](void* closure, const unsigned char* data, unsigned int length) {
                static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
                return CAIRO_STATUS_SUCCESS;
            },
            &out);
        return out;
    }

    // Recolours every pixel (premultiplied ARGB in memory).
    void transform(const std::function<void(double& r, double& g, double& b, double& a)>& f) {
        // Finishes pending drawing before the pixels are read directly. cairo_surface_mark_dirty
        // at the end tells cairo that the memory was changed behind its back.
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < h; ++y) {
            // The stride is in bytes and may be larger than four times the width, so rows are
            // found through it rather than by counting pixels.
            auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
            for (int x = 0; x < w; ++x) {
                std::uint32_t v = row[x];
                double a = ((v >> 24) & 0xff) / 255.0;
                // Fully transparent pixels have no colour to change, and the next step would
                // divide by zero.
                if (a <= 0) continue;
                // Divides alpha out so that f sees the plain colour. An alpha byte of 128 with a
                // red byte of 64 gives 0.502 and 0.251, which is a true red of 0.5.
                double r = ((v >> 16) & 0xff) / 255.0 / a, g = ((v >> 8) & 0xff) / 255.0 / a,
                       b = (v & 0xff) / 255.0 / a;
                f(r, g, b, a);
                // Clamps before scaling, so a result outside 0 to 1 can't spill into the
                // neighbouring channel. The colours are multiplied by the new alpha again, which
                // also applies when f has changed it.
                auto q = [](double c) { return static_cast<std::uint32_t>(std::lround(std::clamp(c, 0.0, 1.0) * 255)); };
                row[x] = (q(a) << 24) | (q(r * a) << 16) | (q(g * a) << 8) | q(b * a);
            }
        }
        cairo_surface_mark_dirty(surface);
    }
};

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened makes the write fail as well, so this test covers both
    // cases. The program then ends with code 1, and pictures written before stay on disk.
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.string().c_str());
        std::exit(1);
    }
}

// The result is a whole number of pixels, as Pen::S needs. Plan icons get 1 px up to size 20, 2 px
// up to 40, 3 px up to 64 and 4 px at 77; toolbar icons get 3 px at 56 and 2 px at 28.
double line_width_for(int px, bool toolbar) {
    if (toolbar) return px >= 48 ? 3.0 : 2.0;
    if (px <= 20) return 1.0;
    if (px <= 40) return 2.0;
    if (px <= 64) return 3.0;
    return 4.0;
}

std::string draw_icon(const Glyph& glyph, int px, const Scheme& scheme, bool toolbar, int variant) {
    Picture pic(px, px);
    // A toolbar icon keeps a small margin; plan icons use the whole square.
    double inset = toolbar ? std::round(px * 0.06) : 0.0;
    cairo_translate(pic.cr, inset, inset);
    double inner = px - 2 * inset;
    Pen p{pic.cr, inner, inner / 24.0, line_width_for(px, toolbar), &scheme};
    // The glyph is drawn in full colour for all three variants. The variants only recolour the
    // finished pixels, so they always match the normal icon in shape.
    glyph(p);
    if (variant == 1) {
        // inactive: faded and without colour
        pic.transform([](double& r, double& g, double& b, double& a) {
            double l = 0.3 * r + 0.59 * g + 0.11 * b;
            // Squeezes brightness into 0.45 to 0.95, so black turns mid grey and white stays just
            // below white. The icon keeps its contrast in part.
            l = 0.45 + l * 0.5;
            r = g = b = l;
            a *= 0.85;
        });
    } else if (variant == 2) {
        // disabled: one flat grey
        pic.transform([](double& r, double& g, double& b, double& a) {
            double l = 0.3 * r + 0.59 * g + 0.11 * b;
            // Squeezes brightness into 0.62 to 0.87, a narrower and lighter range than the
            // inactive one. With the lower alpha, little more than the shape remains.
            l = 0.62 + l * 0.25;
            r = g = b = l;
            a *= 0.6;
        });
    }
    return pic.png();
}

// ------------------------------------------------------------------ operation cards

// Oblique view of a bar segment: x along the bar, y the height, d the depth.
struct Oblique {
    double ox, oy;     // front top left corner in pixels
    double dx, dy;     // screen step per unit of depth
    cairo_matrix_t top() const {  // face coordinates (x, depth) -> screen
        cairo_matrix_t m;
        // Gives x = ox + x + d * dx and y = oy + d * dy, the same mapping as the lambda P in
        // card_art. If one is changed, the other must follow, or the pocket slides off the bar.
        cairo_matrix_init(&m, 1, 0, dx, dy, ox, oy);
        return m;
    }
};

// Paints from back to front, since nothing else sorts the faces: top face, blade, end face, front
// face, then the pocket and the tool. Sizes are fractions of w and h, while line widths follow
// scale.
void card_art(cairo_t* cr, const std::string& type, int w, int h, double scale) {
    auto set = [&](const Rgb& k) { cairo_set_source_rgba(cr, k.r, k.g, k.b, k.a); };
    const Rgb ink = hex("#193b59"), face = hex("#d5dbe3"), top = hex("#eef1f5"), side = hex("#a9b3bf");
    const Rgb pocket = hex("#3157d5"), pocket_wall = hex("#243fa8"), tool = hex("#cbd5e1"), tool_dark = hex("#8593a5");
    const Rgb dim = hex("#d97706");
    // Whole pixels again: the scales 0.7 and 0.55 give 1.96 and 1.54, both rounded to 2, and 0.4
    // gives 1.12, rounded to 1.
    const double lw = std::max(1.0, std::round(2 * scale * 1.4));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);

    // Bar segment
    const double depth = h * 0.42;
    const double bar_h = h * 0.26;
    Oblique ob{w * 0.05, h * 0.62, 0.62, -0.55};
    double bar_len = w * 0.78;
    auto P = [&](double x, double d) { return std::pair<double, double>{ob.ox + x + d * ob.dx, ob.oy + d * ob.dy}; };
    auto poly = [&](std::vector<std::pair<double, double>> pts, const Rgb& fill) {
        cairo_new_path(cr);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            if (i == 0) {
                cairo_move_to(cr, pts[i].first, pts[i].second);
            } else {
                cairo_line_to(cr, pts[i].first, pts[i].second);
            }
        }
        cairo_close_path(cr);
        set(fill);
        cairo_fill_preserve(cr);
        set(ink);
        cairo_set_line_width(cr, lw);
        cairo_stroke(cr);
    };
    bool notch = type == "S";
    // The notch is a tenth of the bar's length, centred, and 60% of its height deep.
    double nx0 = bar_len * 0.45, nx1 = bar_len * 0.55, ndepth = bar_h * 0.6;
    // top face
    if (notch) {
        // The top face is split into two pieces that leave the notch open between them.
        poly({P(0, 0), P(0, depth), P(nx0, depth), P(nx0, 0)}, top);
        poly({P(nx1, 0), P(nx1, depth), P(bar_len, depth), P(bar_len, 0)}, top);
        // notch floor and walls
        auto Q = [&](double x, double d, double dz) {
            auto q = P(x, d);
            return std::pair<double, double>{q.first, q.second + dz};
        };
        poly({Q(nx0, 0, ndepth), Q(nx0, depth, ndepth), Q(nx1, depth, ndepth), Q(nx1, 0, ndepth)}, hex("#9fb2e9"));
        poly({Q(nx1, 0, 0), Q(nx1, depth, 0), Q(nx1, depth, ndepth), Q(nx1, 0, ndepth)}, pocket_wall);
    } else {
        poly({P(0, 0), P(0, depth), P(bar_len, depth), P(bar_len, 0)}, top);
    }
    // A saw blade standing in the notch: a disc in the cross-section plane.
    auto draw_blade = [&] {
        double r = std::min(h * 0.4, depth * 0.75);
        double bx = P((nx0 + nx1) / 2, 0).first;
        double by = P(0, 0).second;
        cairo_matrix_t m;
        // Maps blade coordinates to the screen: the first follows the bar's depth direction and
        // the second goes straight down. A circle in these coordinates therefore appears as a disc
        // seen at an angle.
        cairo_matrix_init(&m, ob.dx, ob.dy, 0, 1, bx, by);
        const double ud = depth * 0.5, vz = ndepth - r;  // centre: mid depth, rim on the notch floor
        int teeth = 32;
        cairo_save(cr);
        cairo_transform(cr, &m);
        cairo_new_path(cr);
        for (int i = 0; i < teeth; ++i) {
            double a = 2 * PI * i / teeth, b = a + 2 * PI / teeth;
            double xo = ud + r * std::cos(a), yo = vz + r * std::sin(a);
            double xi = ud + r * 0.88 * std::cos(b), yi = vz + r * 0.88 * std::sin(b);
            if (i == 0) {
                cairo_move_to(cr, xo, yo);
            } else {
                cairo_line_to(cr, xo, yo);
            }
            cairo_line_to(cr, xi, yi);
        }
        cairo_close_path(cr);
        // The path survives the restore in its screen form, but the matrix does not. The stroke
        // that follows is thus equally thick all round instead of being skewed with the blade.
        cairo_restore(cr);
        set(tool);
        cairo_fill_preserve(cr);
        set(ink);
        cairo_set_line_width(cr, lw);
        cairo_stroke(cr);
        cairo_save(cr);
        cairo_transform(cr, &m);
        cairo_new_path(cr);
        cairo_arc(cr, ud, vz, r * 0.22, 0, 2 * PI);
        cairo_restore(cr);
        set(tool_dark);
        cairo_fill_preserve(cr);
        set(ink);
        cairo_stroke(cr);
    };
    // Drawn before the end and front faces, which then cover the parts of the blade they overlap.
    if (notch) draw_blade();
    // end face
    poly({P(bar_len, 0), P(bar_len, depth), {P(bar_len, depth).first, P(bar_len, depth).second + bar_h},
          {P(bar_len, 0).first, P(bar_len, 0).second + bar_h}},
         side);
    // front face
    if (notch) {
        // The outline steps down into the notch and up again, so the opening stays visible from
        // the front.
        poly({P(0, 0), P(nx0, 0), {P(nx0, 0).first, P(nx0, 0).second + ndepth}, {P(nx1, 0).first, P(nx1, 0).second + ndepth},
              P(nx1, 0), P(bar_len, 0), {P(bar_len, 0).first, P(bar_len, 0).second + bar_h},
              {P(0, 0).first, P(0, 0).second + bar_h}},
             face);
    } else {
        poly({P(0, 0), P(bar_len, 0), {P(bar_len, 0).first, P(bar_len, 0).second + bar_h},
              {P(0, 0).first, P(0, 0).second + bar_h}},
             face);
    }

    // Operation shape on the top face, in face coordinates (x, depth).
    double cx = bar_len * 0.5, cd = depth * 0.5;
    // Takes a callback that may only add to the path, in face coordinates. Filling and stroking
    // happen after the matrix is restored, so circles are slanted with the face while the outline
    // keeps an even width.
    auto face_path = [&](const std::function<void()>& path, const Rgb& fill, const Rgb& line) {
        cairo_save(cr);
        cairo_matrix_t m = ob.top();
        cairo_transform(cr, &m);
        cairo_new_path(cr);
        path();
        cairo_restore(cr);
        set(fill);
        cairo_fill_preserve(cr);
        set(line);
        cairo_set_line_width(cr, lw);
        cairo_stroke(cr);
    };
    auto stadium = [&](double x0, double x1, double d, double r) {
        cairo_arc(cr, x1, d, r, -PI / 2, PI / 2);
        cairo_arc(cr, x0, d, r, PI / 2, 3 * PI / 2);
        cairo_close_path(cr);
    };
    auto rounded = [&](double x0, double d0, double x1, double d1, double r) {
        cairo_arc(cr, x1 - r, d0 + r, r, -PI / 2, 0);
        cairo_arc(cr, x1 - r, d1 - r, r, 0, PI / 2);
        cairo_arc(cr, x0 + r, d1 - r, r, PI / 2, PI);
        cairo_arc(cr, x0 + r, d0 + r, r, PI, 3 * PI / 2);
        cairo_close_path(cr);
    };
    // Each shape branch sets these to place the end mill over its pocket. A new type needs its own
    // branch: without one, tool_x stays 0 and the tool is drawn at the left edge of the card.
    double tool_x = 0, tool_r = 0;  // tool above the face (screen)
    if (type == "C") {
        double r = depth * 0.36;
        face_path([&] { cairo_arc(cr, cx, cd, r, 0, 2 * PI); }, pocket, pocket_wall);
        face_path([&] { cairo_arc(cr, cx, cd, r * 0.45, 0, 2 * PI); }, hex("#6f8cf0"), pocket_wall);
        tool_x = P(cx, cd).first;
        tool_r = r * 0.42;
    } else if (type == "L") {
        double r = depth * 0.17;
        face_path([&] { stadium(cx - bar_len * 0.2, cx + bar_len * 0.2, cd, r); }, pocket, pocket_wall);
        tool_x = P(cx + bar_len * 0.2, cd).first;
        tool_r = r * 0.9;
    } else if (type == "R") {
        face_path([&] { rounded(cx - bar_len * 0.2, cd - depth * 0.28, cx + bar_len * 0.2, cd + depth * 0.28, depth * 0.07); },
                  pocket, pocket_wall);
        tool_x = P(cx - bar_len * 0.2 + depth * 0.09, cd).first;
        tool_r = depth * 0.08;
    } else if (type == "PZ") {
        double r = depth * 0.3, sr = depth * 0.14;
        face_path(
            [&] {
                // Builds the same keyhole outline as the "PZ" plan icon: the large arc stops where
                // its distance from the axis equals sr, so the slot sides join it without a step.
                double a = std::asin(sr / r);
                double x0 = cx - bar_len * 0.16;
                cairo_arc(cr, x0, cd, r, a, 2 * PI - a);
                cairo_arc(cr, cx + bar_len * 0.2, cd, sr, -PI / 2, PI / 2);
                cairo_close_path(cr);
            },
            pocket, pocket_wall);
        tool_x = P(cx + bar_len * 0.2, cd).first;
        tool_r = sr * 0.9;
    }
    if (!notch) {
        // end mill above the pocket
        double tr = std::max(tool_r, 9.0 * scale);
        // The cutter ends 4% of the card height above the middle of the top face, so it hovers
        // over the pocket rather than touching it.
        double tbot = P(0, depth * 0.5).second - h * 0.04;
        double ttop = h * 0.03;
        double holder = ttop + (tbot - ttop) * 0.4;
        poly({{tool_x - tr * 1.8, ttop}, {tool_x + tr * 1.8, ttop}, {tool_x + tr * 1.2, holder}, {tool_x - tr * 1.2, holder}},
             tool_dark);
        poly({{tool_x - tr, holder}, {tool_x + tr, holder}, {tool_x + tr, tbot}, {tool_x - tr, tbot}}, tool);
        int n = 3;
        for (int i = 0; i < n; ++i) {
            double y = holder + (tbot - holder) * (i + 0.75) / (n + 0.3);
            cairo_new_path(cr);
            cairo_move_to(cr, tool_x - tr, y + tr * 0.5);
            cairo_line_to(cr, tool_x + tr, y - tr * 0.5);
            set(ink);
            cairo_set_line_width(cr, std::max(1.0, lw * 0.6));
            cairo_stroke(cr);
        }
        // plunge arrow
        cairo_new_path(cr);
        double ax = tool_x + tr * 3.2;
        cairo_move_to(cr, ax, holder);
        cairo_line_to(cr, ax, tbot);
        set(dim);
        cairo_set_line_width(cr, lw);
        cairo_stroke(cr);
        cairo_new_path(cr);
        cairo_move_to(cr, ax, tbot + lw * 2.5);
        cairo_line_to(cr, ax - lw * 2.2, tbot - lw * 0.8);
        cairo_line_to(cr, ax + lw * 2.2, tbot - lw * 0.8);
        cairo_close_path(cr);
        // Fills with the colour set for the shaft, which is still current.
        cairo_fill(cr);
    }
    // dimension line under the bar
    double ybase = P(0, 0).second + bar_h + h * 0.09;
    // Leaves the dimension out when its end ticks would run off the card. The line lies at 0.62 +
    // 0.26 + 0.09 = 0.97 of the height. A card 140 high has it at 135.8, below the limit of 136,
    // but one 110 high has it at 106.7, past its limit of 106.
    if (ybase < h - lw * 2) {
        double xa = notch ? P(nx0, 0).first : P(cx - bar_len * 0.2, 0).first;
        double xb = notch ? P(nx1, 0).first : P(cx + bar_len * 0.2, 0).first;
        set(dim);
        cairo_set_line_width(cr, std::max(1.0, lw * 0.7));
        cairo_new_path(cr);
        cairo_move_to(cr, xa, ybase);
        cairo_line_to(cr, xb, ybase);
        cairo_move_to(cr, xa, ybase - lw * 2.5);
        cairo_line_to(cr, xa, ybase + lw * 2.5);
        cairo_move_to(cr, xb, ybase - lw * 2.5);
        cairo_line_to(cr, xb, ybase + lw * 2.5);
        cairo_stroke(cr);
    }
}

std::string draw_card(const std::string& type, int variant) {
    // The variant is a percentage of the full card size, which is 300 x 200, or 430 x 210 for the
    // two wide types. At 70 that makes 210 x 140 and 301 x 147.
    double scale = variant / 100.0;
    bool wide = type == "PZ" || type == "S";
    int w = static_cast<int>(std::lround((wide ? 430 : 300) * scale));
    int h = static_cast<int>(std::lround((wide ? 210 : 200) * scale));
    Picture pic(w, h);
    card_art(pic.cr, type, w, h, scale);
    return pic.png();
}

std::string draw_heading() {
    const int px = 36;
    Picture pic(px, px);
    cairo_t* cr = pic.cr;
    Rgb blue = hex("#3157d5");
    cairo_new_path(cr);
    double r = 7;
    cairo_arc(cr, px - r, r, r, -PI / 2, 0);
    cairo_arc(cr, px - r, px - r, r, 0, PI / 2);
    cairo_arc(cr, r, px - r, r, PI / 2, PI);
    cairo_arc(cr, r, r, r, PI, 3 * PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, blue.r, blue.g, blue.b);
    cairo_fill(cr);
    // Sets up the pen by hand instead of through draw_icon: 36 px over 24 units is 1.5 pixels per
    // unit. The second and third values have to change with px.
    Pen p{cr, 36, 1.5, 2, &TOOLBAR};
    endmill_glyph(p, 12, 2.5, 21.5, 3.4);
    return pic.png();
}

// ------------------------------------------------------------------ taskbar icon

std::string draw_app_icon(int px) {
    Picture pic(px, px);
    cairo_t* cr = pic.cr;
    double s = px / 24.0;
    Rgb blue = hex("#3157d5"), dark = hex("#243fa8");
    double r = px * 0.2;
    cairo_new_path(cr);
    cairo_arc(cr, px - r, r, r, -PI / 2, 0);
    cairo_arc(cr, px - r, px - r, r, 0, PI / 2);
    cairo_arc(cr, r, px - r, r, PI / 2, PI);
    cairo_arc(cr, r, r, r, PI, 3 * PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, blue.r, blue.g, blue.b);
    cairo_fill_preserve(cr);
    if (px >= 32) {
        cairo_set_source_rgb(cr, dark.r, dark.g, dark.b);
        // One pixel of border per 32 px, rounded: 1 at 32, 2 at 48 and 64, and 8 at 256. Smaller
        // icons do without it.
        cairo_set_line_width(cr, std::max(1.0, std::round(px / 32.0)));
        cairo_stroke(cr);
    }
    // Below 32 px the preserved background path has not been stroked and still exists. Without
    // this line it would join the stem and be filled white with it.
    cairo_new_path(cr);
    // A white "K" made of a profile stem and two arms, an amber drill point.
    auto F = [&](double v) { return std::round(v * s); };
    // Only the upright stem is snapped, as its straight edges would blur most. At 16 px it covers
    // x 3 to 6 and y 3 to 13. The slanted arms keep their exact coordinates.
    cairo_rectangle(cr, F(5), F(4.5), F(9.5) - F(5), F(19.5) - F(4.5));
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, 9.5 * s, 12.5 * s);
    cairo_line_to(cr, 15.5 * s, 4.5 * s);
    cairo_line_to(cr, 20.5 * s, 4.5 * s);
    cairo_line_to(cr, 13.6 * s, 13.5 * s);
    cairo_line_to(cr, 9.5 * s, 15.5 * s);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_move_to(cr, 12.2 * s, 13.0 * s);
    cairo_line_to(cr, 15 * s, 11.6 * s);
    cairo_line_to(cr, 20.5 * s, 19.5 * s);
    cairo_line_to(cr, 15.6 * s, 19.5 * s);
    cairo_close_path(cr);
    Rgb amber = hex("#fbbf24");
    cairo_set_source_rgb(cr, amber.r, amber.g, amber.b);
    cairo_fill(cr);
    if (px >= 48) {
        // bore in the stem
        cairo_new_path(cr);
        cairo_arc(cr, 7.25 * s, 7.2 * s, 1.1 * s, 0, 2 * PI);
        cairo_set_source_rgb(cr, blue.r, blue.g, blue.b);
        cairo_fill(cr);
    }
    return pic.png();
}

// Writes the low byte first, the order ICO files use, whatever the machine's own byte order is.
// Bits above the lowest 16 are dropped.
void put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// An ICO container of PNG images (the format Windows Vista and later read).
std::string ico_of(const std::vector<std::pair<int, std::string>>& images) {
    std::string out;
    put16(out, 0);  // reserved
    put16(out, 1);  // icon
    put16(out, static_cast<unsigned>(images.size()));
    // The picture data begins after the 6 byte header and one 16 byte entry per image: six images
    // start at 6 + 96 = 102.
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const auto& [px, png] : images) {
        // Width and height have one byte each, so the format writes 256 as 0.
        out.push_back(static_cast<char>(px >= 256 ? 0 : px));
        out.push_back(static_cast<char>(px >= 256 ? 0 : px));
        out.push_back(0);  // palette
        out.push_back(0);  // reserved
        put16(out, 1);     // planes
        put16(out, 32);    // bits per pixel
        put32(out, static_cast<std::uint32_t>(png.size()));
        put32(out, offset);
        // Each entry points just past the image before it. This holds only because the loop below
        // appends the images in the same order and with nothing in between.
        offset += static_cast<std::uint32_t>(png.size());
    }
    for (const auto& [px, png] : images) out += png;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvio_artwork <assets folder>\n");
        return 2;
    }
    const fs::path assets = argv[1];
    int files = 0;

    // A new toolbar icon needs an entry both here and in toolbar_glyphs. An entry made only there
    // is never written to disk.
    const std::vector<std::string> toolbar_kinds = {"new",  "open",    "save", "saveas", "bar",   "cut",   "profiles",
                                                    "work", "change",  "copy", "delete", "section", "draw", "tool",
                                                    "match", "admin",  "key",  "settings", "barcode", "macros"};
    auto tb = toolbar_glyphs();
    for (const auto& kind : toolbar_kinds) {
        write(assets / "toolbar-icons" / (kind + ".png"), draw_icon(tb.at(kind), 56, TOOLBAR, true, 0));
        write(assets / "toolbar-icons" / "compact" / (kind + ".png"), draw_icon(tb.at(kind), 28, TOOLBAR, true, 0));
        files += 2;
    }

    const std::vector<std::string> plan_kinds = {"job",    "bar",   "cut",      "C",        "D",        "L",    "R",
                                                 "PZ",     "M",     "S",        "off",      "work",     "copy", "paste",
                                                 "delete", "mirror_x", "mirror_y", "opposite", "active"};
    // Each size is drawn afresh with its own line width and level of detail. For each one, 19
    // kinds are written in three states, 57 files per size and 798 for all 14.
    const int plan_sizes[] = {16, 19, 20, 24, 28, 29, 32, 34, 38, 40, 48, 58, 64, 77};
    auto pg = plan_glyphs();
    for (int size : plan_sizes) {
        fs::path folder = assets / "plan-icons" / std::to_string(size);
        for (const auto& kind : plan_kinds) {
            write(folder / (kind + ".png"), draw_icon(pg.at(kind), size, PLAN, false, 0));
            write(folder / "inactive" / (kind + ".png"), draw_icon(pg.at(kind), size, PLAN, false, 1));
            write(folder / "disabled" / (kind + ".png"), draw_icon(pg.at(kind), size, PLAN, false, 2));
            files += 3;
        }
    }

    for (const char* type : {"C", "L", "R", "PZ", "S"}) {
        for (int variant : {70, 55, 40}) {
            write(assets / "work-cards" / (std::string(type) + "-" + std::to_string(variant) + ".png"),
                  draw_card(type, variant));
            ++files;
        }
    }
    write(assets / "work-cards" / "heading.png", draw_heading());
    ++files;

    std::vector<std::pair<int, std::string>> ico;
    for (int px : {16, 24, 32, 48, 64, 256}) ico.emplace_back(px, draw_app_icon(px));
    write(assets / "kelvio-taskbar.ico", ico_of(ico));
    ++files;

    // A complete run reports 855: 40 toolbar icons, 798 plan icons, 15 cards, the heading and the
    // ICO file.
    std::printf("%d files written under %s\n", files, assets.string().c_str());
    return 0;
}
