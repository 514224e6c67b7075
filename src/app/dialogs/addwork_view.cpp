/*
 * Builds the operation picker as one Tk canvas holding a header band, a card for each entry of
 * TYPES, a row of face buttons when an operation is added, and the confirm and cancel buttons.
 * Sizes and positions are design numbers that scale_ turns into pixels, so scale_ has to be set
 * before anything is drawn. A click or key goes through pick or move into picker_, which holds the
 * choice; sync_faces and paint_card then bring the widgets into line with it. cards_, items_ and
 * artwork_ share the type code as their key. ok answers with the picker's choice, while the close
 * and cancel buttons close without one.
 */
#include "app/dialogs/addwork_view.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include "app/shell/resources.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toolbaricons.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/job/doc.hpp"

namespace kelvio::app {

namespace {

using theme::add_work::CANVAS_BG;
using theme::add_work::HEADER_BG;
using theme::add_work::INK;


// The file is read outside the try, so a read failure passes through with its own error. Only Tk's
// refusal of the picture data is turned into InvalidValue, which names the path.
tk::Image load_png(tk::Interp& ip, const std::filesystem::path& path) {
    std::string bytes = read_file(path);
    try {
        return toolbaricons::photo_from_png(ip, bytes);
    } catch (const tk::TclError&) {
        throw InvalidValue("İşlem kartı resmi okunamadı: " + utf8_of(path));
    }
}

}  // namespace

AddWorkDialog::AddWorkDialog(tk::Interp& ip, const std::string& master, int default_side)
    : AddWorkDialog(ip, master, default_side, Options{}) {}

// The title is asked of a temporary WorkPicker because the Dialog base is constructed before the
// member picker_ exists.
AddWorkDialog::AddWorkDialog(tk::Interp& ip, const std::string& master, int default_side, const Options& options)
    : Dialog(ip, master, std::string(WorkPicker(default_side, "C", options.change_mode).title())),
      picker_(default_side, options.current_type, options.change_mode) {
    build_picker(options.artwork_dir.empty() ? app_resource_root() / "assets" / "work-cards" : options.artwork_dir);
    // Picking the type the picker already holds gives the first painting. build_card creates the
    // mark and the tick visible on each card, so until this runs the cards do not show which one
    // is selected.
    pick(picker_.wtype());
    const std::string confirm = command([this] { ok(); });
    // Tk passes key events of the widgets inside a toplevel on to the toplevel's own bindings, so
    // Return confirms from a card or a face button too. A widget that must treat Return
    // differently has to stop the event itself, as the close and cancel buttons do.
    ip.call({"bind", window(), "<Return>", confirm});
    ip.call({"bind", window(), "<KP_Enter>", confirm});
}

AddWorkDialog::~AddWorkDialog() {
    // The idle callback holds this, so it is cancelled before the members it reads go away.
    first_focus_.cancel();
    try {
        close();
    } catch (...) {
        // A destructor lets nothing out; a window already gone has nothing to close.
    }
}

std::string AddWorkDialog::font(double design_size, bool bold) const {
    // Tk reads a negative font size as pixels and a positive one as points. The minus sign makes
    // the text follow the picker's scale and not the screen's points setting.
    return theme::base_font(-scale_.font_px(design_size), bold).spec();
}

void AddWorkDialog::build_picker(const std::filesystem::path& artwork_dir) {
    tk::Interp& ip = interp();
    const std::string& w = window();
    // Lets Tk finish pending geometry work, so that the owner's position and size read below are
    // current.
    ip.call_raw({"update", "idletasks"});
    scale_ = picker_scale(tk::to_int(ip.call_raw({"winfo", "screenwidth", w})),
                          tk::to_int(ip.call_raw({"winfo", "screenheight", w})));
    const PickerScale& s = scale_;
    const int width = s.width();
    const int height = s.height();

    // Artwork first: without it there is no picker.
    for (const auto& t : TYPES) artwork_.emplace(std::string(t.code), load_png(ip, artwork_dir / s.card_artwork(t.code)));
    heading_image_ = load_png(ip, artwork_dir / PickerScale::HEADING_ARTWORK);
    std::string heading_name = heading_image_.name();
    if (s.halves_heading()) {
        // Subsampling by 2 keeps every second pixel in both directions: a 48 by 48 picture becomes
        // 24 by 24. The canvas item knows its photo only by name, so the small copy is held in a
        // member and not in a local.
        heading_small_ = tk::Image(ip, ip.call_raw({"image", "create", "photo"}));
        ip.call_raw({heading_small_.name(), "copy", heading_image_.name(), "-subsample", "2", "2"});
        heading_name = heading_small_.name();
    }

    // Placement over the owner.
    ip.call_raw({"wm", "resizable", w, "0", "0"});
    const std::string& owner = master();
    WindowPosition pos = picker_position(tk::to_int(ip.call_raw({"winfo", "screenwidth", w})),
                                      tk::to_int(ip.call_raw({"winfo", "screenheight", w})), width, height,
                                      tk::to_int(ip.call_raw({"winfo", "rootx", owner})),
                                      tk::to_int(ip.call_raw({"winfo", "rooty", owner})),
                                      tk::to_int(ip.call_raw({"winfo", "width", owner})),
                                      tk::to_int(ip.call_raw({"winfo", "height", owner})));
    // The form is WIDTHxHEIGHT+X+Y. The plus signs stay in front of a negative number too: Tk
    // reads "+-5" as 5 pixels beyond the left or top edge, whereas "-5" would count from the
    // opposite edge.
    ip.call_raw({"wm", "geometry", w,
                 std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(pos.x) + "+" +
                     std::to_string(pos.y)});

    canvas_ = child_path(w, "picker");
    const std::string& c = canvas_;
    ip.call({"canvas", c, "-width", tk::num(width), "-height", tk::num(height), "-background", CANVAS_BG,
             "-highlightthickness", "0", "-borderwidth", "0"});
    ip.call({"pack", c, "-fill", "both", "-expand", "1"});

    // Header band with the heading and the close button.
    ip.call({c, "create", "rectangle", "0", "0", tk::num(width), tk::num(s.px(58)), "-fill", HEADER_BG, "-outline",
             ""});
    const std::string picture =
        ip.call({c, "create", "image", tk::num(s.px(34)), tk::num(s.px(29)), "-image", heading_name, "-anchor", "center"});
    // The heading text keeps a gap after its picture.
    const std::vector<std::string> box = ip.split_list(ip.call({c, "bbox", picture}));
    // bbox gives left, top, right and bottom, so box[2] is the picture's right edge; an empty
    // answer falls back to the fixed position. At a scale of 1, a right edge at 70 puts the text
    // at 78, while one at 50 would give 58 and the minimum of 62 wins.
    const int text_x = std::max(s.px(62), box.size() == 4 ? tk::to_int(box[2]) + s.px(8) : 0);
    heading_item_ = ip.call({c, "create", "text", tk::num(text_x), tk::num(s.px(29)), "-anchor", "w", "-text",
                             std::string(picker_.heading()), "-fill", INK, "-font", font(30, true)});
    close_ = c + ".close";
    const std::string close_cmd = command([this] { close(); });
    ip.call({"button", close_, "-text", "×", "-font", font(30, false), "-foreground", theme::add_work::CLOSE_TEXT, "-background",
             HEADER_BG, "-activeforeground", INK, "-activebackground", theme::add_work::CLOSE_ACTIVE_BG, "-relief", "flat", "-borderwidth",
             "0", "-highlightthickness", "0", "-padx", "0", "-pady", "0", "-cursor", "hand2", "-takefocus", "1",
             "-command", close_cmd});
    ip.call({c, "create", "window", tk::num(s.px(980)), tk::num(s.px(29)), "-window", close_, "-anchor", "center",
             "-width", tk::num(s.px(40)), "-height", tk::num(s.px(42))});

    for (const auto& t : TYPES) {
        const std::string code(t.code);
        // card_rect answers in design units; each of the four numbers is scaled by itself before
        // the card is built.
        DesignRect r = card_rect(code);
        build_card(code, s.px(r.x), s.px(r.y), s.px(r.w), s.px(r.h));
    }

    ip.call({c, "create", "line", tk::num(s.px(20)), tk::num(s.px(657)), tk::num(s.px(1000)), tk::num(s.px(657)),
             "-fill", theme::add_work::HEADER_LINE});

    // In change mode the face stays out of the window: side_var_ remains null and face_buttons_
    // empty, which sync_faces relies on to return early.
    if (!picker_.change_mode()) {
        ip.call({c, "create", "text", tk::num(s.px(24)), tk::num(s.px(686)), "-anchor", "w", "-text", "Yüz", "-fill",
                 INK, "-font", font(15, true)});
        side_var_ = std::make_unique<tk::Var>(ip, std::to_string(picker_.side()));
        // The variable delivers text, and text that is no whole number is handed to the picker as
        // 0. Writes made by sync_faces are skipped, since their value has just come from the
        // picker.
        side_var_->on_write([this](const std::string& v) {
            if (!syncing_) picker_.set_side(tk::whole_number(v).value_or(0));
        });
        int i = 0;
        for (const auto& side : SIDES) {
            const std::string b = c + ".face" + std::to_string(side.side);
            ip.call({"radiobutton", b, "-text", std::string(side.name), "-variable", side_var_->name(), "-value",
                     std::to_string(side.side), "-font", font(14, false), "-foreground", INK, "-background",
                     CANVAS_BG, "-activebackground", CANVAS_BG, "-activeforeground", INK, "-selectcolor", theme::add_work::FACE_MARK,
                     "-borderwidth", "0", "-highlightthickness", "0", "-cursor", "hand2"});
            // The buttons stand 91 design units apart, starting at 80: the first three are at 80,
            // 171 and 262.
            ip.call({c, "create", "window", tk::num(s.px(80 + 91 * i)), tk::num(s.px(686)), "-window", b, "-anchor",
                     "w"});
            face_buttons_.emplace(side.side, b);
            ++i;
        }
    }

    confirm_ = c + ".confirm";
    ip.call({"button", confirm_, "-text", std::string(picker_.confirm_caption()), "-font", font(14, true),
             "-foreground", theme::add_work::CONFIRM_TEXT, "-background", theme::add_work::CONFIRM_BG, "-activeforeground", theme::add_work::CONFIRM_TEXT, "-activebackground",
             theme::add_work::CONFIRM_ACTIVE_BG, "-relief", "flat", "-borderwidth", "0", "-highlightthickness", "0", "-padx", "4", "-pady", "0",
             "-cursor", "hand2", "-command", command([this] { ok(); })});
    ip.call({c, "create", "window", tk::num(s.px(800)), tk::num(s.px(730)), "-window", confirm_, "-anchor", "center",
             "-width", tk::num(s.px(122)), "-height", tk::num(s.px(36))});
    cancel_ = c + ".cancel";
    ip.call({"button", cancel_, "-text", "Vazgeç", "-font", font(14, false), "-foreground", theme::add_work::CANCEL_TEXT, "-background",
             theme::add_work::CANCEL_BG, "-activeforeground", theme::add_work::CANCEL_TEXT, "-activebackground", theme::add_work::CANCEL_ACTIVE_BG, "-relief", "flat",
             "-borderwidth", "0", "-highlightthickness", "1", "-highlightbackground", theme::add_work::CANCEL_FRAME, "-highlightcolor",
             theme::add_work::CANCEL_FRAME, "-padx", "4", "-pady", "0", "-cursor", "hand2", "-command", close_cmd});
    ip.call({c, "create", "window", tk::num(s.px(940)), tk::num(s.px(730)), "-window", cancel_, "-anchor", "center",
             "-width", tk::num(s.px(114)), "-height", tk::num(s.px(36))});

    // Return on the close and cancel buttons closes without an answer and
    // goes no further (the window's own Return would confirm).
    const std::string close_and_stop = ip.window_command(w, [this](const tk::Args&) -> std::string {
        close();
        throw tk::Break{};
    });
    ip.call({"bind", close_, "<Return>", close_and_stop});
    ip.call({"bind", cancel_, "<Return>", close_and_stop});

    first_focus_ = ip.idle(
        [this] {
            // The selection is looked up when the callback runs and not when it is queued. The
            // card may be gone by then, hence the exists test.
            auto it = cards_.find(picker_.wtype());
            if (it != cards_.end() && interp().exists(it->second)) interp().call({"focus", it->second});
        },
        w);
}

void AddWorkDialog::build_card(const std::string& code, int x, int y, int cw, int ch) {
    tk::Interp& ip = interp();
    const PickerScale& s = scale_;
    const DesignRect r = card_rect(code);
    std::string lower = code;
    for (auto& ch_ : lower) ch_ = static_cast<char>(std::tolower(static_cast<unsigned char>(ch_)));
    const std::string card = canvas_ + ".card_" + lower;
    // Each card is a canvas of its own, so it can take the keyboard focus and carry its own
    // bindings.
    ip.call({"canvas", card, "-width", tk::num(cw), "-height", tk::num(ch), "-background", CANVAS_BG,
             "-highlightthickness", "0", "-borderwidth", "0", "-cursor", "hand2", "-takefocus", "1"});
    ip.call({canvas_, "create", "window", tk::num(x), tk::num(y), "-window", card, "-anchor", "nw"});
    cards_.emplace(code, card);

    CardItems items;
    std::vector<std::string> poly = {card, "create", "polygon"};
    // The outline is inset by one pixel on each side so that the card's canvas does not cut it
    // off.
    for (double v : rounded_rect_points(1, 1, cw - 1, ch - 1, s.px(8))) poly.push_back(tk::num(v));
    for (const char* o : {"-smooth", "1", "-splinesteps", "20", "-fill", theme::add_work::CARD, "-outline", theme::add_work::CARD_OUTLINE})
        poly.emplace_back(o);
    items.frame = ip.call(poly);
    const tk::Image& img = artwork_.at(code);
    items.image = ip.call({card, "create", "image", tk::num(s.px(r.w / 2)), tk::num(s.px(7)), "-image", img.name(),
                           "-anchor", "n"});
    // The caption hangs from the real height of the loaded picture, not from a design height. At a
    // scale of 1 a picture 150 high puts the caption's middle at 7 + 150 + 23 = 180.
    const int caption_y = s.px(7) + img.height() + s.px(23);
    const std::string caption(type_caption(code));
    items.caption = ip.call({card, "create", "text", tk::num(s.px(r.w / 2)), tk::num(caption_y), "-anchor", "center",
                             "-text", caption, "-font", font(24, true), "-fill", theme::add_work::CARD_CAPTION});
    // The mark sits in the top right corner. At a scale of 1 a card 180 wide has it centred at x
    // 156, reaching from 145 to 167.
    const int mx = s.px(r.w - 24);
    const int my = s.px(23);
    const int rad = s.px(11);
    items.mark = ip.call({card, "create", "oval", tk::num(mx - rad), tk::num(my - rad), tk::num(mx + rad),
                          tk::num(my + rad), "-fill", theme::add_work::CARD_MARK, "-outline", theme::add_work::CARD_TICK});
    items.tick = ip.call({card, "create", "text", tk::num(mx), tk::num(my), "-text", "✓", "-fill", theme::add_work::CARD_TICK, "-font",
                          font(15, true)});
    // The dashed focus frame starts hidden; paint_card shows it while the card has the focus.
    items.focus = ip.call({card, "create", "rectangle", tk::num(s.px(5)), tk::num(s.px(5)), tk::num(s.px(r.w - 5)),
                           tk::num(s.px(r.h - 5)), "-outline", theme::add_work::CARD_FOCUS, "-dash", "2 2", "-state", "hidden"});
    items_.emplace(code, items);

    auto bind = [&](const char* event, std::function<void()> fn) {
        ip.call({"bind", card, event, command(std::move(fn))});
    };
    // These handlers run long after build_card has returned, so they copy code and card and
    // capture no local by reference.
    bind("<Enter>", [this, code] { paint_card(code, true); });
    for (const char* ev : {"<Leave>", "<FocusIn>", "<FocusOut>"}) bind(ev, [this, code] { paint_card(code); });
    bind("<Button-1>", [this, code, card] {
        // A Tk canvas does not take the focus on a click by itself.
        interp().call({"focus", card});
        pick(code);
    });
    // Tk has already delivered the first press as a plain click; picking again makes sure that
    // this card is the one confirmed.
    bind("<Double-Button-1>", [this, code] {
        pick(code);
        ok();
    });
    bind("<space>", [this, code] { pick(code); });
    // Steps count in type order: Left and Right go to the neighbour, Up and Down go three types
    // back or on.
    const std::pair<const char*, int> keys[] = {{"<Left>", -1}, {"<Right>", 1}, {"<Up>", -3}, {"<Down>", 3}};
    for (const auto& [key, step] : keys) {
        // Break stops the key at the card, so bindings further up do not see it. The capture step
        // = step copies the structured binding, which a plain capture may do only from C++20 on.
        ip.call({"bind", card, key, ip.window_command(card, [this, code, step = step](const tk::Args&) -> std::string {
                     move(code, step);
                     throw tk::Break{};
                 })});
    }
}

void AddWorkDialog::paint_card(const std::string& code, bool hover) {
    auto it = items_.find(code);
    // Events can still arrive for a card that has no items yet or whose window is closed; there is
    // nothing to paint then.
    if (it == items_.end() || !is_open()) return;
    tk::Interp& ip = interp();
    const std::string& card = cards_.at(code);
    const CardItems& items = it->second;
    const CardLook look = card_look(code == picker_.wtype(), hover);
    ip.call({card, "itemconfigure", items.frame, "-fill", std::string(look.fill), "-outline",
             std::string(look.outline), "-width", tk::num(look.outline_width)});
    ip.call({card, "itemconfigure", items.caption, "-fill", std::string(look.caption)});
    const std::string mark_state = look.mark ? "normal" : "hidden";
    ip.call({card, "itemconfigure", items.mark, "-state", mark_state});
    ip.call({card, "itemconfigure", items.tick, "-state", mark_state});
    // Tk is asked for the focus at each painting, so no copy of the focus state has to be kept in
    // step.
    const bool focused = ip.call_raw({"focus"}) == card;
    ip.call({card, "itemconfigure", items.focus, "-state", focused ? "normal" : "hidden"});
}

void AddWorkDialog::sync_faces() {
    // Only face 7 depends on the chosen type. Without the face row there is no such button and
    // nothing to bring into line.
    auto it = face_buttons_.find(7);
    if (it == face_buttons_.end()) return;
    interp().call({it->second, "configure", "-state", picker_.face7_enabled() ? "normal" : "disabled"});
    // Picking a type can leave the picker on another face than the variable shows. The variable is
    // written only when they differ, and syncing_ keeps its write callback from passing the value
    // back to the picker.
    if (side_var_ && side_var_->get() != std::to_string(picker_.side())) {
        syncing_ = true;
        side_var_->set(std::to_string(picker_.side()));
        syncing_ = false;
    }
}

void AddWorkDialog::pick(const std::string& code) {
    if (!picker_.pick(code)) return;
    sync_faces();
    // The card that was selected before must lose its mark as well, so the whole set is repainted
    // and not just the new card.
    for (const auto& t : TYPES) paint_card(std::string(t.code));
}

void AddWorkDialog::move(const std::string& code, int step) {
    const std::string target(move_target(code, step));
    auto it = cards_.find(target);
    // The focus moves before the pick, so the repainting in pick already finds it on the target
    // card.
    if (it != cards_.end()) interp().call({"focus", it->second});
    pick(target);
}

// Return, a double click and the confirm button end here, so the answer is built in one place from
// the picker's state.
void AddWorkDialog::ok() { answer(picker_.choice()); }

}  // namespace kelvio::app
