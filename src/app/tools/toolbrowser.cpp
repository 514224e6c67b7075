/*
 * Turns the dialog's tool file into what its window displays: a row filter, counter texts, panel
 * strings, a schematic as a draw list, and window sizes. The dialog owns the file, the rows and
 * the selection; the browser holds the two filter inputs and strings derived from the rest.
 * matches() judges one block against those inputs, and refresh() recomputes the texts and rebuilds
 * the panel from the current selection. Because refresh() counts the dialog's rows as they stand,
 * the rows have to be filled before it runs.
 */
#include "app/tools/toolbrowser.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "app/shell/theme.hpp"
#include "app/tools/tooldlg.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/tooldb.hpp"

namespace kelvio::app {

namespace col = theme::tool_db;

namespace {
tk::Look look(std::string_view fill, std::string_view outline, std::string tag) {
    tk::Look l;
    l.tags = {std::move(tag)};
    l.fill = std::string(fill);
    l.outline = std::string(outline);
    return l;
}
}  // namespace

// Only the reference is stored and nothing is called on it, so the browser can be built while the
// dialog is still being constructed. The dialog must outlive it.
ToolBrowser::ToolBrowser(ToolDatabaseDialog& window) : window_(window) { panel = tool_panel(nullptr); }

bool ToolBrowser::matches(const ToolBlock& block) const {
    // The type is compared exactly and untranslated, so kind must hold the text from the file.
    if (kind != ALL_TYPES && block.get("TType") != kind) return false;
    // The spaces between fields stop a search word from matching across two neighbouring fields.
    // The diameter is searched in the same _g form that the panel shows.
    const std::string hay = text::casefold(place_text(block) + " " + block.get("TIdent") + " " +
                                           block.get("TDescription") + " " + block.get("TType") + " " +
                                           _g(block.num("TDiameter")));
    const std::string needle = text::casefold(text::strip(query));
    // Each word must occur somewhere, in any order and as any substring: "6 saw" finds a SAW of
    // diameter 6, and also one of 16. An empty query has no words and passes.
    for (std::string_view word : text::split_ws(needle))
        if (hay.find(word) == std::string::npos) return false;
    return true;
}

void ToolBrowser::refresh() {
    const ToolFile& tf = window_.tf();
    std::size_t n_active = 0;
    std::set<std::string> kinds;
    // Counts cover the whole file, not the filtered rows, so filtering leaves total, active and
    // the type list unchanged.
    for (const ToolBlock& b : tf.tools) {
        if (block_active(b)) ++n_active;
        std::string t = b.get("TType");
        if (!t.empty()) kinds.insert(std::move(t));
    }
    total = std::to_string(tf.tools.size());
    active = std::to_string(n_active);
    // With 3 rows shown out of 12 tools this reads "3 / 12 takım".
    visible = std::to_string(window_.rows().size()) + " / " + std::to_string(tf.tools.size()) + " takım";
    state = tf.dirty ? "Kaydedilmemiş değişiklikler" : "Değişiklik yok";
    types.assign(1, std::string(ALL_TYPES));
    types.insert(types.end(), kinds.begin(), kinds.end());
    show_tool(window_._sel());
}

void ToolBrowser::show_tool(const ToolBlock* block) { panel = tool_panel(block); }

void ToolBrowser::clear_filters() {
    // Both filters are reset before fill(), so the table is filled once with neither in force.
    query.clear();
    kind = std::string(ALL_TYPES);
    window_.fill();
}

tk::DrawList ToolBrowser::schematic(double width) const { return draw_schematic(window_._sel(), width); }

ToolPanel tool_panel(const ToolBlock* b) {
    ToolPanel p;
    // Order matters: the first six labels pair by index with nums below, and the last one takes
    // the side text.
    static constexpr std::array<std::string_view, 7> labels = {"Çap",    "Kesme boyu", "Toplam boy", "Dalma boyu",
                                                              "Devir",  "İlerleme",   "Yüz"};
    for (std::size_t i = 0; i < labels.size(); ++i) p.values[i] = {std::string(labels[i]), "—"};
    if (b == nullptr) {
        p.title = "—";
        p.name = "Takım seçin";
        p.description = "Arama sonucunda takım yoksa filtreleri temizleyin.";
        return p;
    }
    p.has_tool = true;
    p.title = place_text(*b);
    p.name = b->get("TIdent");
    p.badge = b->get("TType") + "  ·  " + (block_active(*b) ? "Aktif" : "Pasif");
    const std::array<std::pair<std::string_view, std::string_view>, 6> nums = {{
        {"TDiameter", " mm"},
        {"TLengthCutting", " mm"},
        {"TLengthTotal", " mm"},
        {"TLengthIntrusion", " mm"},
        {"TSpeed", " 1/dk"},
        {"TForward", " mm/dk"},
    }};
    for (std::size_t i = 0; i < nums.size(); ++i)
        p.values[i].value = _g(b->num(nums[i].first)) + std::string(nums[i].second);
    p.values[6].value = side_text(*b);
    std::string d = b->get("TDescription");
    // Lengths of up to 100 stay whole; 101 or more become 97 plus the ellipsis.
    if (text::cp_length(d) > 100) d = text::cp_prefix(d, 97) + "…";
    p.description = std::move(d);
    return p;
}

tk::DrawList draw_schematic(const ToolBlock* b, double canvas_width) {
    tk::DrawList dl;
    const double w = std::max(100.0, canvas_width);
    const double h = SCHEMATIC_HEIGHT;
    const std::string grid(col::GRID);
    for (double x = 0; x <= w; x += 16) dl.line({{x, 0}, {x, h}}, grid, 1, {"grid"});
    for (double y = 0; y <= h; y += 16) dl.line({{0, y}, {w, y}}, grid, 1, {"grid"});
    dl.text({8, 6}, "TAKIM ŞEMASI", theme::base_font(7).spec(), col::SCHEMATIC_CAPTION, "nw", {"caption"});
    if (b == nullptr) return dl;
    if (text::upper(b->get("TType")) == "SAW") {
        const double cx = w / 2, cy = 60;
        std::vector<tk::Point> pts;
        pts.reserve(80);
        // 80 steps of pi/40 make one full turn. Two points out and two in give 20 teeth.
        for (int i = 0; i < 80; ++i) {
            const double a = i * std::numbers::pi / 40;
            const double r = (i % 4 == 0 || i % 4 == 1) ? 33 : 29;
            pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        dl.polygon(pts, look(col::SAW, col::SAW_OUTLINE, "saw"));
        // Drawn after the blade and in the canvas colour, so it looks like a hole.
        dl.oval({cx - 7, cy - 7}, {cx + 7, cy + 7}, look(col::CANVAS, col::SAW_OUTLINE, "hub"));
    } else {
        const double x1 = 0.14 * w, x2 = 0.83 * w;
        dl.rectangle({x1, 54}, {x2, 74}, look(col::BODY, "", "body"));
        // Values too large for a double draw as 0.
        auto finite = [b](std::string_view key) {
            const double v = b->num(key);
            return std::isfinite(v) ? v : 0.0;
        };
        const double lc = finite("TLengthCutting");
        // Cutting 20 of total 80 gives 0.25. Having lc in the divisor keeps the share at 1 when
        // the total is shorter, and the 1.0 prevents division by zero.
        const double frac = std::min(1.0, std::max(0.0, lc) / std::max({finite("TLengthTotal"), lc, 1.0}));
        const double xc = x1 + (x2 - x1) * frac;
        if (xc > x1) dl.rectangle({x1, 54}, {xc, 74}, look(col::CUTTING, "", "cutting"));
        // The first flute would end 2 px left of the body (5 - 7), so its lower end is held at x1.
        for (double x = x1 + 5; x < xc; x += 9) dl.line({{x, 55}, {std::max(x1, x - 7), 73}}, col::FLUTE, 2, {"flute"});
        dl.line({{x1, 89}, {x2, 89}}, col::DIMENSION, 1, {"dimension"}).set("-arrow", "both");
    }
    dl.text({w - 8, 6}, "Ø " + _g(b->num("TDiameter")) + " mm", theme::base_font(9, true).spec(), col::DIAMETER, "ne", {"diameter"});
    return dl;
}

WindowGeometry centred_geometry(int sw, int sh, int width, int height, int lift, int min_width, int min_height) {
    WindowGeometry g{};
    g.width = std::min(width, sw - 70);
    g.height = std::min(height, sh - 110);
    // sw - width >= 70 and sh - height >= 110: the halves never round a negative.
    g.x = std::max(0, (sw - g.width) / 2);
    g.y = std::max(20, (sh - g.height) / 2 - lift);
    g.min_width = std::min(min_width, g.width);
    g.min_height = std::min(min_height, g.height);
    return g;
}

// A 1366 x 768 screen gives 1296 x 658 at x = 35, y = 25.
WindowGeometry database_geometry(int sw, int sh) { return centred_geometry(sw, sh, 1380, 760, 30, 880, 520); }

bool actions_on_second_line(int toolbar_width) { return toolbar_width < 1080; }

bool panel_visible(int content_width, int content_height, int panel_requested_height) {
    return content_width >= 1120 && content_height >= panel_requested_height;
}

int header_wrap(int header_width) { return std::max(180, header_width - 340); }
int note_wrap(int band_width) { return std::max(200, band_width - 32); }

std::string note_text(bool builtin) {
    return builtin ? "Çift tıklayarak düzenleyin. Kaydetme ve aktarımda mevcut takım parolası kullanılır."
                   : "Çift tıklayarak düzenleyin. Kaydederken dosyanın yedeği alınır.";
}

}  // namespace kelvio::app
