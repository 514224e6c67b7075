/*
 * Builds the one-tool editor's widgets in Tk and keeps them in step with the window size and the
 * presenter's values. The ToolEditorLayout constructor makes the header, footer, navigation and
 * preview; pages, cards and their fields must be added next, and finish() called after them,
 * because it hooks up the widgets that exist by then. An EditorPage scrolls a ttk frame inside a
 * canvas. Sizes are read with winfo, passed to the functions of tooleditor, and the results
 * written back as widget options. Tk callbacks hold `this`, so both types must stay at their
 * address while events can arrive.
 */
#include "app/tools/tooleditor_view.hpp"

#include <algorithm>

#include "app/shell/theme.hpp"
#include "app/tools/tooldlg.hpp"
#include "app/tools/tooleditor.hpp"
#include "tk/drawlist.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

namespace col = theme::tool_editor;

namespace {

std::string s(std::string_view v) { return std::string(v); }
std::string font(int size, bool bold = false) { return theme::base_font(size, bold).spec(); }
int int_of(tk::Interp& ip, std::initializer_list<std::string_view> words) { return tk::to_int(ip.call(words)); }

}  // namespace

// ---------------------------------------------------------------- EditorPage

EditorPage::EditorPage(tk::Interp& ip, tk::Scheduler& scheduler, const std::string& area, std::string name,
                       std::string page_title)
    : host(area + "." + name), title(std::move(page_title)), pending(scheduler), ip_(ip) {
    viewport = host + ".cv";
    vertical = host + ".vsb";
    horizontal = host + ".hsb";
    // As a child of the canvas, the body is clipped to the visible area while it scrolls.
    // focus_follow also relies on this path to recognise a page's fields.
    body = viewport + ".body";
    ip.call({"frame", host, "-background", s(col::PAGE)});
    ip.call({"canvas", viewport, "-background", s(col::PAGE), "-highlightthickness", "0", "-yscrollcommand",
             vertical + " set", "-xscrollcommand", horizontal + " set"});
    // The two scrollbars are created here but not placed; fit() puts them in the grid when the
    // body needs them.
    ip.call({"ttk::scrollbar", vertical, "-orient", "vertical", "-command", viewport + " yview"});
    ip.call({"ttk::scrollbar", horizontal, "-orient", "horizontal", "-command", viewport + " xview"});
    ip.call({"ttk::frame", body, "-style", "ToolEdit.Page.TFrame", "-padding", "12"});
    window = ip.call({viewport, "create", "window", "0", "0", "-anchor", "nw", "-window", body});
    ip.call({"grid", viewport, "-row", "0", "-column", "0", "-sticky", "nsew"});
    ip.call({"grid", "columnconfigure", host, "0", "-weight", "1"});
    ip.call({"grid", "rowconfigure", host, "0", "-weight", "1"});
    // Both widgets are watched: the viewport changes with the window, and the body changes when
    // its fields need more height.
    const std::string fit_cmd = ip.window_command(host, tk::callback([this] { request_fit(); }));
    ip.call({"bind", viewport, "<Configure>", fit_cmd});
    ip.call({"bind", body, "<Configure>", fit_cmd});
}

// Tk sends <Configure> in bursts during a resize. While a fit is waiting, further requests are
// dropped, so a burst costs one fit, run when Tk is idle and the sizes have settled.
void EditorPage::request_fit() {
    if (pending.active()) return;
    pending.idle([this] { fit(); });
}

void EditorPage::fit() {
    // A direct call does the work of a fit still waiting, so that one is dropped.
    pending.cancel();
    // The idle call may come after the window has been destroyed, and winfo on a missing path is a
    // Tk error.
    if (!ip_.exists(viewport)) return;
    // The body is measured by its requested size. Its actual width is what the last fit set, so
    // using that would keep a page from shrinking again after a wide window.
    const PageFit f = fit_page(int_of(ip_, {"winfo", "width", viewport}), int_of(ip_, {"winfo", "height", viewport}),
                               int_of(ip_, {"winfo", "reqwidth", body}), int_of(ip_, {"winfo", "reqheight", body}));
    ip_.call({viewport, "itemconfigure", window, "-width", tk::num(f.item_width)});
    ip_.call({viewport, "configure", "-scrollregion",
              ip_.make_list({tk::num(f.region[0]), tk::num(f.region[1]), tk::num(f.region[2]), tk::num(f.region[3])})});
    // The grid is touched when the state changes, not on each fit, since placing a bar resizes the
    // viewport and brings another <Configure>.
    if (f.vertical != vbar_) {
        vbar_ = f.vertical;
        if (vbar_)
            ip_.call({"grid", vertical, "-row", "0", "-column", "1", "-sticky", "ns"});
        else
            ip_.call({"grid", "remove", vertical});
    }
    // A page that was scrolled before it came to fit would otherwise stay shifted, with no bar to
    // bring it back.
    if (!vbar_) ip_.call({viewport, "yview", "moveto", "0"});
    if (f.horizontal != hbar_) {
        hbar_ = f.horizontal;
        if (hbar_)
            ip_.call({"grid", horizontal, "-row", "1", "-column", "0", "-sticky", "ew"});
        else
            ip_.call({"grid", "remove", horizontal});
    }
    if (!hbar_) ip_.call({viewport, "xview", "moveto", "0"});
}

// ---------------------------------------------------------------- ToolEditorLayout

ToolEditorLayout::ToolEditorLayout(tk::Interp& ip, tk::Scheduler& scheduler, std::string window,
                                   ToolEditDialog& ed, std::function<void()> ok, std::function<void()> cancel)
    : editor(ed), ip_(ip), scheduler_(scheduler), w_(std::move(window)) {
    // The parameter `window` has been moved from, so the path is read from the member.
    const std::string& w = w_;
    auto cmd = [&](std::function<void()> f) { return ip.window_command(w, tk::callback(std::move(f))); };
    const std::string small = theme::UI_SMALL.spec();
    // ttk styles belong to the interpreter and not to this window, so opening another editor sets
    // the same names again.
    for (const char* style : {"ToolEdit.TLabel", "ToolEdit.TCheckbutton", "ToolEdit.TRadiobutton"})
        ip.call({"ttk::style", "configure", style, "-font", small, "-background", col::CARD});
    for (const char* style : {"ToolEdit.TEntry", "ToolEdit.TCombobox", "ToolEdit.TButton"})
        ip.call({"ttk::style", "configure", style, "-font", small});
    ip.call({"ttk::style", "configure", "ToolEdit.Page.TFrame", "-background", s(col::PAGE)});
    ip.call({"ttk::style", "configure", "ToolEdit.Card.TFrame", "-background", col::CARD});

    // Header.
    const std::string head = w + ".head";
    ip.call({"frame", head, "-background", s(col::HEADER), "-padx", "18", "-pady", "10"});
    ip.call({"label", head + ".cap", "-text", "TAKIM DÜZENLE", "-font", font(8, true), "-background",
             s(col::HEADER), "-foreground", s(col::HEADER_CAPTION)});
    lbl = head + ".line";
    ip.call({"label", lbl, "-font", font(14, true), "-background", s(col::HEADER), "-foreground", col::HEADER_TEXT,
             "-justify", "left", "-wraplength", "250"});
    ip.call({"pack", head + ".cap", lbl, "-anchor", "w"});
    ip.call({"pack", head, "-side", "top", "-fill", "x"});
    // The label has to be rewrapped by hand, as Tk does not adapt -wraplength to the width. The
    // starting value of 250 is also head_wrap's minimum.
    ip.call({"bind", head, "<Configure>", cmd([this, head] {
                 ip_.call({lbl, "configure", "-wraplength", tk::num(head_wrap(int_of(ip_, {"winfo", "width", head})))});
             })});

    // Footer.
    const std::string foot = w + ".foot";
    ip.call({"frame", foot, "-background", col::CARD, "-padx", "16", "-pady", "10"});
    // `cancel` and `ok` are moved into their button commands and are empty from here on.
    ip.call({"ttk::button", cancel_button(), "-text", "Vazgeç", "-command", cmd(std::move(cancel))});
    ip.call({"ttk::button", ok_button(), "-text", "Tamam", "-style", "Accent.TButton", "-command", cmd(std::move(ok))});
    ip.call({"label", foot + ".hint", "-text",
             "Tamam ile değişiklikler takım listesine uygulanır.\nDosyaya kaydetmek için listeden Kaydet'i kullanın.",
             "-font", font(8), "-background", col::CARD, "-foreground", s(col::CAPTION), "-justify", "left", "-wraplength",
             "150"});
    // Packed first on the right, so Vazgeç takes the outer edge and Tamam stands to its left.
    ip.call({"pack", cancel_button(), "-side", "right"});
    ip.call({"pack", ok_button(), "-side", "right", "-padx", "0 8"});
    ip.call({"pack", foot + ".hint", "-side", "left"});
    // The footer is packed before the main area. The packer hands out space in that order, so in a
    // low window the main area shrinks and the buttons stay visible.
    ip.call({"pack", foot, "-side", "bottom", "-fill", "x"});
    ip.call({"bind", foot, "<Configure>", cmd([this, foot] {
                 ip_.call({foot + ".hint", "configure", "-wraplength",
                           tk::num(hint_wrap(int_of(ip_, {"winfo", "width", foot})))});
             })});

    // Main area: navigation, pages, preview.
    const std::string main = main_area();
    ip.call({"frame", main, "-background", s(col::PAGE)});
    ip.call({"pack", main, "-side", "top", "-fill", "both", "-expand", "1"});
    const std::string nav = main + ".nav";
    ip.call({"frame", nav, "-background", s(col::NAV), "-padx", "10", "-pady", "12"});
    ip.call({"label", nav + ".cap", "-text", "DÜZENLEME BÖLÜMLERİ", "-font", font(8, true), "-background",
             s(col::NAV), "-foreground", s(col::NAV_INK)});
    ip.call({"pack", nav + ".cap", "-anchor", "w", "-pady", "0 8"});
    // The buttons come from SECTIONS and the pages from add_page, so pages must be added in the
    // order of SECTIONS. A click on a button without a page does nothing, because select() ignores
    // the index.
    for (std::size_t i = 0; i < SECTIONS.size(); ++i) {
        const std::string b = nav + ".b" + std::to_string(i);
        ip.call({"button", b, "-text", nav_text(i), "-relief", "flat", "-borderwidth", "0", "-justify", "left",
                 "-anchor", "w", "-padx", "12", "-pady", "8", "-font", theme::UI_SMALL.spec(), "-cursor", "hand2",
                 "-command", cmd([this, i] { select(i); })});
        ip.call({"pack", b, "-fill", "x", "-pady", "2"});
        buttons.push_back(b);
    }
    ip.call({"grid", nav, "-row", "0", "-column", "0", "-sticky", "ns"});
    area_ = main + ".pages";
    ip.call({"frame", area_, "-background", s(col::PAGE)});
    ip.call({"grid", area_, "-row", "0", "-column", "1", "-sticky", "nsew"});
    // The pages share this one cell; select() places one of them and takes the others out.
    ip.call({"grid", "rowconfigure", area_, "0", "-weight", "1"});
    ip.call({"grid", "columnconfigure", area_, "0", "-weight", "1"});
    // Extra width goes to the pages in column 1, while navigation and preview keep the width they
    // ask for.
    ip.call({"grid", "columnconfigure", main, "1", "-weight", "1"});
    ip.call({"grid", "rowconfigure", main, "0", "-weight", "1"});

    preview = main + ".preview";
    ip.call({"frame", preview, "-background", col::CARD, "-width", tk::num(PREVIEW_WIDTH), "-padx", "12", "-pady",
             "12"});
    ip.call({"grid", preview, "-row", "0", "-column", "2", "-sticky", "ns"});
    ip.call({"label", preview + ".cap", "-text", "CANLI ÖNİZLEME", "-font", font(8, true), "-background", col::CARD,
             "-foreground", s(col::CAPTION)});
    badge = preview + ".badge";
    ip.call({"label", badge, "-font", font(9, true), "-background", s(col::BADGE_BG), "-foreground", s(col::VALUE), "-padx",
             "6"});
    cv = preview + ".cv";
    ip.call({"canvas", cv, "-width", tk::num(PREVIEW_CANVAS_WIDTH), "-height", tk::num(PREVIEW_CANVAS_HEIGHT),
             "-background", s(col::CANVAS), "-highlightthickness", "0"});
    ip.call({"pack", preview + ".cap", "-anchor", "w"});
    ip.call({"pack", badge, "-anchor", "w", "-pady", "4"});
    ip.call({"pack", cv, "-fill", "both", "-expand", "1"});
    const std::string cells = preview + ".cells";
    ip.call({"frame", cells, "-background", col::CARD});
    const std::pair<const char*, const char*> cell_keys[] = {{"TDiameter", "ÇAP"},
                                                             {"TLengthCutting", "KESME BOYU"},
                                                             {"TLengthIntrusion", "ŞAFTA KADAR"},
                                                             {"TLengthTotal", "TOPLAM BOY"}};
    int i = 0;
    // Cells fill two columns row by row: the third, i = 2, lands in row 1, column 0. The captions
    // are fixed here, and draw_preview later writes just the value labels kept in `metrics`.
    for (auto [key, caption] : cell_keys) {
        const std::string cell = cells + ".c" + std::to_string(i);
        ip.call({"frame", cell, "-background", col::CARD, "-pady", "4"});
        ip.call({"label", cell + ".cap", "-text", caption, "-font", font(7, true), "-background", col::CARD,
                 "-foreground", s(col::CAPTION)});
        ip.call({"label", cell + ".v", "-font", font(10, true), "-background", col::CARD, "-foreground", s(col::VALUE)});
        ip.call({"pack", cell + ".cap", cell + ".v", "-anchor", "w"});
        ip.call({"grid", cell, "-row", std::to_string(i / 2), "-column", std::to_string(i % 2), "-sticky", "w",
                 "-padx", "0 12"});
        metrics[key] = cell + ".v";
        ++i;
    }
    ip.call({"pack", cells, "-fill", "x", "-pady", "6 0"});
    tech = preview + ".tech";
    ip.call({"label", tech, "-font", theme::UI_SMALL.spec(), "-background", col::CARD, "-foreground", s(col::VALUE),
             "-justify", "left"});
    ip.call({"pack", tech, "-anchor", "w", "-pady", "6 0"});
    // The drawing is scaled to the canvas, so a new canvas size calls for a new drawing.
    ip.call({"bind", cv, "<Configure>", cmd([this] { editor._queue_draw(); })});
    ip.call({"bind", main, "<Configure>", cmd([this] { relayout(); })});
}

// Bindings on a tag that is not a widget path outlive the window, so they are cleared by hand. An
// empty tag means finish() did not get as far as choosing one, and a dead interpreter has nothing
// left to clear.
ToolEditorLayout::~ToolEditorLayout() {
    if (tag_.empty() || !*ip_.alive()) return;
    try {
        for (const char* ev : {"<MouseWheel>", "<Button-4>", "<Button-5>", "<FocusIn>"})
            ip_.call_raw({"bind", tag_, ev, ""});
    } catch (...) {
        // A destructor must not throw: the tag's bindings go with the interpreter.
    }
}

// Returns the path of the page's body, the parent for its cards. The page stays hidden until
// select() places it.
std::string ToolEditorLayout::add_page(const std::string& title) {
    // Pages are held by pointer because their callbacks keep `this`; growing the vector must not
    // move them.
    sections.push_back(
        std::make_unique<EditorPage>(ip_, scheduler_, area_, "p" + std::to_string(sections.size()), title));
    return sections.back()->body;
}

// Draws a bordered box with a title bar in the given grid cell of `parent` and returns the inner
// frame, where the fields go.
std::string ToolEditorLayout::card(const std::string& parent, const std::string& title, int row, int column,
                                   int columnspan) {
    // The counter runs on across pages, so two cards with the same title or cell still get
    // different paths.
    const std::string frame = parent + ".card" + std::to_string(cards_++);
    ip_.call({"frame", frame, "-background", col::CARD, "-highlightthickness", "1", "-highlightbackground",
              s(col::CARD_BORDER), "-highlightcolor", s(col::CARD_BORDER)});
    ip_.call({"grid", frame, "-row", std::to_string(row), "-column", std::to_string(column), "-columnspan",
              std::to_string(columnspan), "-sticky", "nsew", "-padx", "5", "-pady", "5"});
    ip_.call({"label", frame + ".t", "-text", card_title(title), "-font", font(9, true), "-foreground",
              s(col::CARD_TITLE), "-background", s(col::CARD_TITLE_BG), "-anchor", "w", "-padx", "10", "-pady", "5"});
    ip_.call({"pack", frame + ".t", "-fill", "x"});
    const std::string body = frame + ".b";
    ip_.call({"ttk::frame", body, "-style", "ToolEdit.Card.TFrame", "-padding", "12"});
    ip_.call({"pack", body, "-fill", "both", "-expand", "1"});
    return body;
}

// An index without a page leaves the current selection as it is.
void ToolEditorLayout::select(std::size_t index) {
    if (index >= sections.size()) return;
    active = index;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        EditorPage& p = *sections[i];
        if (i == index) {
            // The page may have missed size changes while it was out of the grid, so it is fitted
            // again when shown.
            ip_.call({"grid", p.host, "-row", "0", "-column", "0", "-sticky", "nsew"});
            p.request_fit();
        } else {
            ip_.call({"grid", "remove", p.host});
        }
    }
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        // Normal and active colours are set alike, so the pointer passing over a button does not
        // hide which section is open.
        const bool on = i == index;
        const std::string bg = on ? s(col::ACTIVE) : s(col::NAV);
        const std::string fg = on ? s(col::ACTIVE_TEXT) : s(col::NAV_INK);
        ip_.call({buttons[i], "configure", "-background", bg, "-foreground", fg, "-activebackground", bg,
                  "-activeforeground", fg});
    }
}

// Puts the layout's tag in front of the bind tags of the widget and its descendants, so its
// handlers run before the widget's own and its class's. It doesn't check for an earlier visit: a
// second pass would add the tag twice and run the focus handler twice.
void ToolEditorLayout::tag_tree(const std::string& widget) {
    const auto tags = ip_.split_list(ip_.call({"bindtags", widget}));
    std::vector<std::string> next{tag_};
    next.insert(next.end(), tags.begin(), tags.end());
    ip_.call({"bindtags", widget, ip_.make_list(next)});
    for (const std::string& child : ip_.split_list(ip_.call({"winfo", "children", widget}))) tag_tree(child);
}

void ToolEditorLayout::finish() {
    select(0);
    // A name of its own keeps two open editors from overwriting each other's bindings.
    tag_ = ip_.unique_name("ToolEditScroll");
    // Widgets created after this pass do not get the tag, so the wheel over them and focus
    // entering them would not move the page.
    for (const auto& page : sections) tag_tree(page->host);
    const std::string wheel_cmd = ip_.window_command(w_, [this](const tk::Args& a) -> std::string {
        // A wheel event whose delta is not a number scrolls nothing.
        wheel(a.empty() ? 0 : tk::whole_number(a[0]).value_or(0));
        // Break stops the event before the class bindings. Without it the wheel over a
        // ttk::combobox would change its value as well as scroll the page.
        throw tk::Break{};
    });
    ip_.call({"bind", tag_, "<MouseWheel>", wheel_cmd + " %D"});
    // On X11 the wheel may arrive as buttons 4 and 5, which carry no delta, so a fixed one is
    // passed for up and down.
    ip_.call({"bind", tag_, "<Button-4>", wheel_cmd + " 120"});
    ip_.call({"bind", tag_, "<Button-5>", wheel_cmd + " -120"});
    const std::string focus_cmd = ip_.window_command(w_, [this](const tk::Args& a) -> std::string {
        if (!a.empty()) focus_follow(a[0]);
        return {};
    });
    ip_.call({"bind", tag_, "<FocusIn>", focus_cmd + " %W"});
}

// The amount in the delta is not used: 120 and 240 both move the page up one unit, and -120 moves
// it down one. While the vertical bar is hidden the page fits, so nothing moves.
void ToolEditorLayout::wheel(int delta) {
    if (active >= sections.size()) return;
    EditorPage& p = *sections[active];
    if (!p.vertical_shown()) return;
    ip_.call({p.viewport, "yview", "scroll", delta > 0 ? "-1" : "1", "units"});
}

// Brings a field into view when it gets the focus, for instance by Tab. It measures the field
// against the viewport and the body, lets the free function of the same name decide, and applies
// the fractions that are set.
void ToolEditorLayout::focus_follow(const std::string& widget) {
    if (active >= sections.size()) return;
    EditorPage& p = *sections[active];
    // The dot limits the match to descendants of the open page's body, leaving out the body itself
    // and a path that merely begins with the same letters.
    if (!widget.starts_with(p.body + ".") || !ip_.exists(widget)) return;
    auto wi = [&](const char* what, const std::string& path) { return int_of(ip_, {"winfo", what, path}); };
    FocusGeometry g{};
    // Differences of screen positions do not depend on where the window stands. With the viewport
    // at 100, the body scrolled to -100 and the field at 510, dy is 410 and top is 610.
    g.dy = wi("rooty", widget) - wi("rooty", p.viewport);
    g.dx = wi("rootx", widget) - wi("rootx", p.viewport);
    g.top = wi("rooty", widget) - wi("rooty", p.body);
    g.left = wi("rootx", widget) - wi("rootx", p.body);
    g.height = wi("height", widget);
    g.width = wi("width", widget);
    g.viewport_height = wi("height", p.viewport);
    g.viewport_width = wi("width", p.viewport);
    g.body_height = wi("height", p.body);
    g.body_width = wi("width", p.body);
    // The namespace is needed because the member function hides the free one.
    const FocusMove m = app::focus_follow(g);
    if (m.y) ip_.call({p.viewport, "yview", "moveto", tk::num(*m.y)});
    if (m.x) ip_.call({p.viewport, "xview", "moveto", tk::num(*m.x)});
}

// Refreshes the badge, the four values and the technology text, then the canvas, from the
// presenter's current fields.
void ToolEditorLayout::draw_preview() {
    const NumReader n = [this](std::string_view key, double d) { return editor._n(key, d); };
    const std::string type = editor.value("TType");
    const PreviewText t = preview_texts(n, type);
    ip_.call({badge, "configure", "-text", t.badge});
    // The order must match PreviewText::metrics, since values are paired with labels by index.
    const char* keys[] = {"TDiameter", "TLengthCutting", "TLengthIntrusion", "TLengthTotal"};
    for (std::size_t i = 0; i < 4; ++i) ip_.call({metrics[keys[i]], "configure", "-text", t.metrics[i].second});
    ip_.call({tech, "configure", "-text", t.tech});
    int width = int_of(ip_, {"winfo", "width", cv});
    int height = int_of(ip_, {"winfo", "height", cv});
    // Tk reports 1 by 1 for a widget it has not laid out, so the requested canvas size is used
    // until then.
    if (width < 2 || height < 2) {  // not mapped yet
        width = PREVIEW_CANVAS_WIDTH;
        height = PREVIEW_CANVAS_HEIGHT;
    }
    // Measured as a canvas text, so the width is that of the text as shown.
    const TextMeasure measure = [this](const std::string& text, const std::string& font) -> double {
        // The text is placed far outside the visible area, measured and deleted at once, so it
        // does not show and leaves nothing on the canvas.
        const std::string id = ip_.call({cv, "create", "text", "-10000", "-10000", "-text", text, "-font", font});
        const std::vector<std::string> box = ip_.split_list(ip_.call({cv, "bbox", id}));
        ip_.call({cv, "delete", id});
        // Without a bounding box the text counts as having no width.
        if (box.size() != 4) return 0.0;
        return static_cast<double>(int_of(ip_, {"expr", box[2] + " - " + box[0]}));
    };
    tk::replay(ip_, cv, app::draw_preview(n, type, width, height, measure));
}

// Shows the preview when the main area is big enough and otherwise gives its room to the pages.
void ToolEditorLayout::relayout() {
    const std::string main = main_area();
    // The main area is measured because it contains the preview. The pages' width changes when the
    // preview comes or goes, so a test on that could switch back and forth.
    const bool show = preview_shown(int_of(ip_, {"winfo", "width", main}), int_of(ip_, {"winfo", "height", main}));
    // Most resizes leave the answer unchanged, and returning here spares the grid a needless new
    // layout.
    if (show == preview_shown_) return;
    preview_shown_ = show;
    if (show)
        ip_.call({"grid", preview, "-row", "0", "-column", "2", "-sticky", "ns"});
    else
        ip_.call({"grid", "remove", preview});
}

}  // namespace kelvio::app
