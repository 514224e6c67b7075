#pragma once
// The depth table dialog's presenter: the stepped depth table of one
// operation as editable rows, the band drawing, the live preview 120 ms after
// the last valid change, the automatic fill from the profile's walls and the
// answer. Tk-free; the window is in depthdlg_view.hpp.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelvio/job/model.hpp"
#include "kelvio/sections/surface.hpp"
#include "tk/drawlist.hpp"
#include "tk/prompter.hpp"
#include "tk/scheduler.hpp"

namespace kelvio::app {

namespace depthdlg {
inline constexpr const char* TITLE = "Derinlik tablosu";
inline constexpr const char* HEADING = "Kademeli derinlik (yüzeyden, mm)";
inline constexpr const char* NOTE = "Değişiklikler 3B ve kesit görünümünde anında gösterilir.";
inline constexpr const char* WALLS = "DXF'te bu konumdaki duvarlar (yüzeyden): ";
inline constexpr const char* LEGEND =
    "gri: DXF'teki duvarlar   kırmızı: kesme (malzeme)   açık: boşlukta hızlı iniş";
inline constexpr const char* ADD = "＋ Kademe ekle";
inline constexpr const char* AUTO = "⚙ DXF'ten otomatik";
inline constexpr const char* REMOVE = "Tabloyu kaldır";
inline constexpr const char* OK = "Tamam";
inline constexpr const char* CANCEL = "Vazgeç";
inline constexpr const char* ERROR_TITLE = "Hata";
inline constexpr const char* NOT_NUMBERS = "Derinlik ve bekleme sayı olmalı";
inline constexpr const char* NOT_RISING = "Derinlikler artan sırada olmalı.";
inline constexpr const char* NO_MATERIAL = "En az bir kademe 'Malzeme' olmalı.";
inline constexpr const char* AUTO_TITLE = "DXF'ten otomatik";
inline constexpr const char* AUTO_QUESTION =
    "Tüm duvarlar boyunca (profilin içinden geçerek) mi?\n\nEvet: bütün duvarlar\n"
    "Hayır: mevcut en büyük derinliğe kadar";
inline constexpr int PREVIEW_MS = 120;
inline constexpr int WIDTH = 560;
inline constexpr int BANDS_HEIGHT = 112;
inline constexpr int LEGEND_LINE = 14;

// The legend as shown in lines no wider than `room`: its parts (three blanks
// apart) stay whole and keep to one line while they fit; a part longer than
// the room alone has a line of its own.
std::vector<std::string> legend_lines(const std::string& shown, double room,
                                      const std::function<double(const std::string&)>& width);

// A typed number: a decimal comma counts as the point; blanks around are
// allowed. nullopt for anything else, also for an empty text.
std::optional<double> read_number(const std::string& text);
// A number as placed into a text field: %g with 6 significant digits.
std::string number_text(double x);
// The window's geometry: 560 wide, min(600, screen height - 140) high, right
// edge 8 px inside the master's and top 80 px below it (each at least 0);
// only the size when the master's geometry is unknown.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};
std::string geometry(const std::optional<Rect>& master, int screen_height);
// Scroll units of a mouse wheel event: 2 per notch of 120, truncated toward
// zero; a positive delta scrolls up (negative units).
int wheel_units(std::int64_t delta);
}  // namespace depthdlg

// One row as shown.
struct DepthEditRow {
    std::uint64_t key = 0;  // stable identity of the row while the dialog is open
    std::string D;          // depth text
    bool M = true;          // material step
    bool B = false;         // retract after the step
    std::string W = "0";    // wait text (ms)
    std::int64_t F = 1;     // carried unchanged
    double S = 0.0;         // carried unchanged
};

class DepthTableEditor {
public:
    using Rows = std::vector<DepthRow>;
    // Called with the rows PREVIEW_MS after the last valid change, and once
    // with nothing when the dialog closes.
    using PreviewFn = std::function<void(const std::optional<Rows>&)>;

    // What the window supplies: the band canvas's width, and hooks run when
    // the drawing is renewed, when the set of rows changed (rebuild the row
    // widgets) and when the list should scroll to its end.
    struct Hooks {
        std::function<double()> canvas_width;
        std::function<void(const tk::DrawList&)> on_draw;
        std::function<void()> on_rows_changed;
        std::function<void()> on_scroll_end;
        // The width in pixels of `text` (as already shown) in `font`.
        std::function<double(const std::string& font, const std::string& text)> text_width;
        // The band drawing's height for the legend lines it shows.
        std::function<void(int height)> canvas_height;
        // The height in pixels of a line of text in `font`.
        std::function<double(const std::string& font)> line_height;
    };

    // Fills the start rows from the work's depth table (one row of its WDepth
    // when it has none) and draws once, which schedules the first preview.
    DepthTableEditor(WorkRec& work, std::vector<WallInterval> intervals, PreviewFn on_preview,
                     tk::Prompter& prompter, tk::Scheduler& scheduler, Hooks hooks = {});
    DepthTableEditor(const DepthTableEditor&) = delete;
    DepthTableEditor& operator=(const DepthTableEditor&) = delete;

    const std::vector<DepthEditRow>& rows() const { return rows_; }
    const std::vector<WallInterval>& intervals() const { return intervals_; }
    // The wall line under the note; empty without wall intervals.
    std::string walls_text() const;
    bool auto_enabled() const { return !intervals_.empty(); }

    // Edits of a row by key; an unknown key does nothing.
    void set_depth(std::uint64_t key, const std::string& text);
    void set_wait(std::uint64_t key, const std::string& text);
    void set_retract(std::uint64_t key, bool on);
    void set_material(std::uint64_t key, bool on);
    void delete_row(std::uint64_t key);
    // "＋ Kademe ekle": false when the last depth is not a number.
    bool add_row();
    // "⚙ DXF'ten otomatik": asks whether to pass through all walls, then
    // replaces every row by the automatic ones.
    void auto_fill();

    // The rows as the answer would hold them; nullopt when a depth or wait is
    // not a number.
    std::optional<Rows> values() const;
    // Renews the band drawing now (and schedules the preview when valid).
    void renew();
    const tk::DrawList& drawing() const { return drawing_; }

    // "Tamam": true when the answer is set and the window should close;
    // otherwise the error box was shown.
    bool confirm();
    // "Tabloyu kaldır": the empty answer; the window closes.
    void remove_table();
    // The window is gone: no more redraws or previews; the preview callback
    // is called once with nothing (a failure there is ignored).
    void closed();

    // The answer: nullopt (no answer), the empty list (remove the table) or the rows.
    std::optional<Rows> result;
    // Set only when "Tamam" collapsed the table to a single depth.
    std::optional<double> single_depth;

private:
    DepthEditRow* find(std::uint64_t key);
    void append(const DepthRow& row);
    void renew_later();

    std::vector<WallInterval> intervals_;
    PreviewFn on_preview_;
    tk::Prompter& prompter_;
    Hooks hooks_;
    std::vector<DepthEditRow> rows_;
    std::uint64_t next_key_ = 1;
    tk::DrawList drawing_;
    tk::Pending preview_;
    tk::Pending redraw_;
    tk::Pending scroll_;
    bool closed_ = false;
};

}  // namespace kelvio::app
