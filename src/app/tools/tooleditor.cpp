/*
 * Works out the texts, sizes, scroll positions and tool drawing of the one-tool editor, as
 * functions that keep no state here and take no interpreter. ToolEditorLayout measures its
 * widgets, passes the pixel sizes in and applies the returned wrap widths, page fits and view
 * fractions. The drawing goes the same way: draw_preview reads the current fields through a
 * NumReader and returns a DrawList, which the layout replays on its canvas. Text widths depend on
 * the screen, so they come in through the optional `measure` callback.
 */
#include "app/tools/tooleditor.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/shell/theme.hpp"
#include "app/tools/tooldlg.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::app {

namespace col = theme::tool_editor;

namespace {

tk::Look look(std::string_view fill, std::string_view outline, std::string tag) {
    tk::Look l;
    l.fill = std::string(fill);
    l.outline = std::string(outline);
    l.tags = {std::move(tag)};
    return l;
}


}  // namespace

// An index past the last section throws std::out_of_range from at(). The number is one-based and
// padded to two digits, so index 0 gives "01".
std::string nav_text(std::size_t index) {
    const SectionInfo& s = SECTIONS.at(index);
    std::string n = std::to_string(index + 1);
    if (n.size() < 2) n.insert(0, "0");
    return n + "   " + std::string(s.title) + "\n       " + std::string(s.subtitle);
}

std::string card_title(std::string_view title) { return text::upper(title); }

WindowGeometry editor_geometry(int sw, int sh) { return centred_geometry(sw, sh, 1280, 790, 25, 840, 530); }

bool preview_shown(int main_width, int main_height) { return main_width >= 1180 && main_height >= 490; }
// A header of 800 px wraps at 750. Below 300 px, as for a frame Tk has not sized yet, the floor of
// 250 applies; a -wraplength of zero or less would turn wrapping off.
int head_wrap(int header_width) { return std::max(250, header_width - 50); }
int hint_wrap(int footer_width) { return std::max(150, footer_width - 270); }

// The region is at least as large as the viewport, so a small body is stretched to fill the width.
// One pixel of excess still counts as fitting: in a viewport 400 high, a body of 401 shows no
// vertical bar and one of 402 does.
PageFit fit_page(int vw, int vh, int bw, int bh) {
    const int w = std::max(vw, bw);
    const int h = std::max(vh, bh);
    return PageFit{w, {0, 0, w, h}, bh > vh + 1, bw > vw + 1};
}

// Leaves a direction unset when nothing has to move, and the caller then keeps that scroll
// position. The top edge is tested first, so it wins when the widget sticks out at both ends. For
// a widget 24 high at top 590, below the edge of a viewport 400 high in a body of 1000, y is (590
// + 24 - 400 + 6) / 1000 = 0.22.
FocusMove focus_follow(const FocusGeometry& g) {
    FocusMove m;
    if (g.dy < 4)
        m.y = std::max(0.0, g.top - 6) / std::max(1.0, g.body_height);
    else if (g.dy + g.height > g.viewport_height - 4)
        m.y = std::max(0.0, g.top + g.height - g.viewport_height + 6) / std::max(1.0, g.body_height);
    // Sideways, both cases bring the left edge into view with 6 px to spare, even when the widget
    // sticks out on the right.
    if (g.dx < 0 || g.dx + g.width > g.viewport_width)
        m.x = std::max(0.0, g.left - 6) / std::max(1.0, g.body_width);
    return m;
}

PreviewText preview_texts(const NumReader& n, std::string_view type) {
    PreviewText t;
    t.badge = std::string(type) + "  ·  " + (n("TIsActive", 0) != 0 ? "Aktif" : "Pasif");
    t.metrics = {{
        {"ÇAP", _g(n("TDiameter", 0)) + " mm"},
        {"KESME BOYU", _g(n("TLengthCutting", 0)) + " mm"},
        {"ŞAFTA KADAR", _g(n("TLengthIntrusion", 0)) + " mm"},
        {"TOPLAM BOY", _g(n("TLengthTotal", 0)) + " mm"},
    }};
    t.tech = "S " + _g(n("TSpeed", 0)) + "  ·  F " + _g(n("TForward", 0)) + "\nDalma F " + _g(n("TZForward", 0)) +
             "  ·  Emniyet " + _g(n("TSecDist", 0)) + " mm";
    return t;
}

tk::DrawList draw_preview(const NumReader& read, std::string_view type, double canvas_width, double canvas_height,
                          const TextMeasure& measure) {
    // A value too large for a double ("1e999") draws as its default, like a non-number.
    const auto n = [&read](std::string_view key, double d) {
        const double v = read(key, d);
        return std::isfinite(v) ? v : d;
    };
    tk::DrawList dl;
    // These floors keep h - 95 and w - 100 in the scale below at 85 and 60 or more, so the scale
    // stays positive on a tiny canvas.
    const double w = std::max(160.0, canvas_width);
    const double h = std::max(180.0, canvas_height);
    const std::string grid(col::GRID);
    for (double x = 0; x <= w; x += 18) dl.line({{x, 0}, {x, h}}, grid, 1, {"grid"});
    for (double y = 0; y <= h; y += 18) dl.line({{0, y}, {w, y}}, grid, 1, {"grid"});
    dl.text({10, 12}, "TAKIM / PENS", theme::base_font(7).spec(), col::DRAWING_CAPTION, "w", {"caption"});
    const std::string small = theme::base_font(8).spec();
    const std::string ink(col::DRAWING_INK), dim(col::DIMENSION);
    const double D = std::max(n("TDiameter", 0), 0.1);

    if (text::upper(type) == "SAW") {
        const double cx = w / 2, cy = h / 2;
        // The blade's drawn size follows the canvas and not the diameter: 226 by 270 gives r =
        // min(161, 195) / 2 = 80.5.
        const double r = std::min(w - 65, h - 75) / 2;
        std::vector<tk::Point> pts;
        pts.reserve(96);
        for (int i = 0; i < 96; ++i) {
            const double a = i * std::numbers::pi / 48;
            // Points lie 3.75 degrees apart, and two of every four sit 6% further out, which makes
            // 24 teeth.
            const double rr = (i % 4 == 0 || i % 4 == 1) ? 1.06 * r : r;
            pts.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
        }
        dl.polygon(pts, look(col::SAW, col::SAW_OUTLINE, "saw"));
        dl.oval({cx - 9, cy - 9}, {cx + 9, cy + 9}, look(col::CANVAS, col::SAW_OUTLINE, "hub"));
        dl.text({w / 2, h - 28}, "Ø " + _g(D) + " mm", theme::base_font(9, true).spec(), ink, "center",
                {"diameter"});
        return dl;
    }

    const double Lc = std::max(0.0, n("TLengthCutting", 0));
    const double Li = std::max(0.0, n("TLengthIntrusion", 0));
    // The total is raised to the longest given length, so the cutter and the shoulder cannot reach
    // above the head: a total of 50 with a cutting length of 60 is drawn, and labelled, as 60.
    const double Lt = std::max({n("TLengthTotal", 0), Lc, Li, 1.0});
    double shank = n("TShankDiameter", D);
    if (!std::isfinite(shank) || shank <= 0) shank = D;
    const double CD = std::max({n("TColletD", 40), D, shank, 1.0});
    const double CL = std::max(0.0, n("TColletL", 30));
    // One scale serves both directions to keep the proportions. On 226 by 270 with Lt 100, CL 30
    // and CD 40 it is min(175 / 150, 126 / 40) = 1.17, which puts the collet's top near y = 78,
    // clear of the caption.
    const double s = std::min((h - 95) / (Lt + CL + 20), (w - 100) / std::max({CD, D, shank}));
    const double cx = 0.53 * w;
    const double tip = h - 40;
    const double head = tip - Lt * s;
    // Thin tools stay visible: the drawn width does not drop below 3 px.
    const double half = std::max(1.5, D * s / 2);
    const double shalf = std::max(1.5, shank * s / 2);
    // Without an intrusion length the shank starts where the cutting part ends.
    const double shoulder = tip - std::min(Li > 0 ? Li : Lc, Lt) * s;
    const double cut_top = tip - Lc * s;

    dl.rectangle({cx - shalf, head}, {cx + shalf, shoulder}, look(col::SHANK, "", "shank"));
    dl.rectangle({cx - half, shoulder}, {cx + half, tip}, look(col::SHANK, "", "neck"));
    if (Lc != 0) {
        dl.rectangle({cx - half, cut_top}, {cx + half, tip}, look(col::CUTTER, "", "cutter"));
        const double end = text::round_half_even(tip);
        // Strokes start 8 px apart and drop 6 px. The last one is cut off at the tip.
        for (double y = text::round_half_even(cut_top) + 4; y < end; y += 8)
            dl.line({{cx - half + 1, y}, {cx + half - 1, std::min(tip, y + 6)}}, col::FLUTE, 1, {"flute"});
    }
    dl.polygon({{cx - shalf, head},
                {cx - CD * s / 2, head - 0.45 * CL * s},
                {cx - CD * s / 2, head - CL * s},
                {cx + CD * s / 2, head - CL * s},
                {cx + CD * s / 2, head - 0.45 * CL * s},
                {cx + shalf, head}},
               look(col::COLLET, "", "collet"));

    auto vtext = [&](double x, double y, const std::string& t, const std::string& tag) {
        // Written upwards, centred at y: the whole text stays below the
        // caption and above the diameter line under the tool.
        if (measure) {
            const double along = measure(t, small) / 2.0;
            // std::clamp needs low <= high, so a text too long for the gap is centred on the
            // canvas instead. With h = 270, a text 100 px long may have its centre between 72 and
            // 198.
            const double low = 22.0 + along;
            const double high = h - 22.0 - along;
            y = low <= high ? std::clamp(y, low, high) : (low + high) / 2.0;
        }
        dl.text({x, y}, t, small, ink, "center", {tag}).set("-angle", "90");
    };
    dl.line({{25, head}, {25, tip}}, dim, 1, {"total"}).set("-arrow", "both");
    vtext(14, (head + tip) / 2, "Toplam " + _g(Lt), "total-text");
    if (Lc != 0) {
        dl.line({{64, cut_top}, {64, tip}}, dim, 1, {"cutting"}).set("-arrow", "both");
        for (double y : {cut_top, tip}) dl.line({{60, y}, {cx - half - 3, y}}, dim, 1, {"extension"}).set("-dash", "2 2");
        vtext(52, std::max(65.0, std::min((cut_top + tip) / 2, h - 75)), "Kesici ağız " + _g(Lc) + " mm",
              "cutting-text");
    }
    if (Li != 0) {
        dl.line({{w - 24, tip - Li * s}, {w - 24, tip}}, dim, 1, {"intrusion"}).set("-arrow", "both");
        vtext(w - 12, std::max(75.0, std::min(tip - Li * s / 2, h - 75)), "Şafta kadar boy " + _g(Li) + " mm",
              "intrusion-text");
    }
    const double dy = tip + 11;
    for (double x : {cx - half, cx + half}) dl.line({{x, tip + 2}, {x, tip + 15}}, dim, 1, {"witness"});
    dl.line({{cx - half - 18, dy}, {cx - half, dy}}, dim, 1, {"diameter-arrow"}).set("-arrow", "last");
    dl.line({{cx + half + 18, dy}, {cx + half, dy}}, dim, 1, {"diameter-arrow"}).set("-arrow", "last");
    dl.line({{cx - half, dy}, {cx + half, dy}}, dim, 1, {"diameter-line"});
    dl.text({w / 2, h - 13}, "Kesici Ø" + _g(D) + " · Şaft Ø" + _g(shank) + " mm", small, ink, "center",
            {"diameter"});
    return dl;
}

}  // namespace kelvio::app
