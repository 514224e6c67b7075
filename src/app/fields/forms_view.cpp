/*
 * Shows the model's current card as Tk widgets inside a scrolling canvas, and sends what the user
 * types, toggles, chooses or commits back to the model. One Card is kept per kind: rebuild()
 * brings back a parked card and refills it when its shape still fits, and otherwise has a build_
 * method make it anew, with make_widget() adding a slot per field shown. Bindings name a card
 * number and a slot index, so a former card's events are dropped and a slot can stand for another
 * field after refill(). Model values reach the widgets through put(), while suppress_ keeps those
 * writes from coming back as typing. Size changes lead to layout() for the scroll area and to
 * place_bar(), place_cut() and place_work() for the columns inside a card.
 */
#include "app/fields/forms_view.hpp"

#include <algorithm>
#include <utility>

#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

namespace {

// Gives the colour as an owned string, so it can stand in the word lists for ip_.call beside paths
// built at run time.
std::string colour(std::string_view key) { return std::string(theme::C[key]); }

// Reads word i of a callback's arguments as an id. A missing word, one that is not an integer and
// a negative one all give nullopt, on which the caller ignores the event.
std::optional<std::uint64_t> id_of(const tk::Args& a, std::size_t i = 0) {
    if (i >= a.size()) return std::nullopt;
    auto v = text::parse_integer(a[i]);
    // Tested before the cast: -1 would otherwise turn into the largest 64-bit value and pass for
    // an id.
    if (!v || *v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*v);
}

// Reads a whole number out of an interpreter reply, or gives def when it does not parse. The clamp
// makes the narrowing from 64 bits lossless: "3000000" comes back as 1000000 and not as a wrapped
// int.
int int_of(const std::string& s, int def = 0) {
    auto v = text::parse_integer(text::strip(s));
    if (!v) return def;
    return static_cast<int>(std::clamp<std::int64_t>(*v, -1000000, 1000000));
}

// The fractional counterpart of int_of, without a clamp since nothing is narrowed here.
double double_of(const std::string& s, double def = 0.0) {
    auto v = text::parse_decimal(text::strip(s));
    return v ? *v : def;
}

}  // namespace

// The order matters: the frames exist before their children, the commands before the bindings that
// name them, and the model comes last, so that the canvas, the body and the commands are ready
// when it is given this panel and told to show something.
EditPanel::EditPanel(tk::Interp& ip, std::string path, ChangeFn on_change, EditPanelApp app)
    : ip_(ip), path_(std::move(path)), scheduler_(ip, path_), prompter_(ip, path_) {
    // cur_ has to point at a card from the start, because the callbacks and lookups read through
    // it directly. The None entry stands in until rebuild() switches to another kind.
    cur_ = &cards_[CardKind::None];
    const std::string panel = colour("panel");
    ip_.call({"ttk::frame", path_, "-style", "Panel.TFrame"});
    canvas_ = path_ + ".cv";
    scrollbar_ = path_ + ".sb";
    body_ = canvas_ + ".body";
    ip_.call({"canvas", canvas_, "-background", panel, "-highlightthickness", "0", "-borderwidth", "0",
              "-yscrollcommand", scrollbar_ + " set"});
    ip_.call({"ttk::scrollbar", scrollbar_, "-orient", "vertical", "-command", canvas_ + " yview"});
    ip_.call({"grid", canvas_, "-row", "0", "-column", "0", "-sticky", "nsew"});
    ip_.call({"grid", "columnconfigure", path_, "0", "-weight", "1"});
    ip_.call({"grid", "rowconfigure", path_, "0", "-weight", "1"});
    ip_.call({"ttk::frame", body_, "-style", "Panel.TFrame", "-padding", "8 5"});
    // The body is a window item of the canvas, which is what lets yview move it. The returned item
    // id is kept because layout() sets the body's width through it.
    item_ = ip_.call({canvas_, "create", "window", "0", "0", "-anchor", "nw", "-window", body_});
    // A bind tag of this panel's own: the wheel and focus bindings below hang on it, and
    // bind_scroll() gives it to the widgets, so another panel's widgets are not caught.
    tag_ = ip_.unique_name("EditPanelScroll");

    // Commands live as long as the panel: a rebuild started from a widget's
    // own binding must not delete the command that is running.
    // A widget's binding names its place in cur_->slots; the field it stands for
    // is the one shown there now.
    auto by_slot = [this](auto fn) {
        // The two words are the card number and slot index that make_widget() joined into the
        // command. An event that arrives after its card was replaced fails the number test: when
        // cur_->no is 5, a late "4 2" does nothing. The index is checked as well before it is
        // used.
        return ip_.command(tk::callback([this, fn](const tk::Args& a) {
            auto card = id_of(a, 0);
            auto i = id_of(a, 1);
            if (card && i && *card == cur_->no && *i < cur_->slots.size()) fn(cur_->slots[static_cast<std::size_t>(*i)]);
        }));
    };
    commit_cmd_ = by_slot([this](const Widgets& w) { model_->commit(w.id); });
    toggle_cmd_ = by_slot([this](const Widgets& w) {
        if (w.var) model_->toggle(w.id, w.var->get_bool());
    });
    choose_cmd_ = by_slot([this](const Widgets& w) {
        // w refers into cur_->slots, which drop_card() empties, so the id is copied before any
        // further call is made.
        const std::uint64_t id = w.id;
        // A ttk::combobox answers -1 when its text is not one of its values, and the default gives
        // the same -1 for a reply that does not parse, so the model sees one value for both.
        const int index = int_of(ip_.call({w.main, "current"}), -1);
        model_->choose(id, index);
    });
    depth_cmd_ = by_slot([this](const Widgets& w) { model_->press_depth_table(w.id); });
    // Shared by the apply button and the Return keys of the three position entries in
    // build_group().
    group_cmd_ = ip_.command(tk::callback([this] { model_->apply_group_position(); }));
    wheel_cmd_ = ip_.command(tk::callback([this](const tk::Args& a) {
        // With nothing to scroll the command returns normally, without a Break, so the event goes
        // on to the widget's other bindings.
        if (!scrolling_ || a.size() < 2) return;
        // The words come from the three wheel bindings below: "0 %D" carries a wheel delta, while
        // "4 0" and "5 0" carry an X11 button number and no delta.
        const int steps = forms::wheel_steps(int_of(a[0]), double_of(a[1]));
        if (steps != 0) wheel(steps);
        // Thrown even when steps is 0. The panel's tag stands first among a widget's tags, so
        // stopping here keeps the class bindings from running; a ttk::combobox under the pointer
        // would otherwise change its value while the user scrolls.
        throw tk::Break{};
    }));
    focus_cmd_ = ip_.command(tk::callback([this](const tk::Args& a) {
        if (!a.empty()) focus_in(a[0]);
    }));
    layout_cmd_ = ip_.command(tk::callback([this] { queue_layout(); }));
    bar_cmd_ = ip_.command(tk::callback([this](const tk::Args& a) {
        if (!a.empty()) place_bar(int_of(a[0]));
    }));
    cut_cmd_ = ip_.command(tk::callback([this](const tk::Args& a) {
        if (!a.empty()) place_cut(int_of(a[0]));
    }));
    work_cmd_ = ip_.command(tk::callback([this](const tk::Args& a) {
        if (!a.empty()) place_work(int_of(a[0]));
    }));
    // A preview exists on a cut card, so the pointer is tested for the case that another card is
    // current when the event arrives.
    fit_cmd_ = ip_.command(tk::callback([this] {
        if (cur_->preview) cur_->preview->view().fit();
    }));

    // The body changes size with its contents and the canvas with the window around it. Both
    // matter to the scroll region, and queue_layout() folds a burst of them into one pass.
    ip_.call({"bind", body_, "<Configure>", layout_cmd_.name()});
    ip_.call({"bind", canvas_, "<Configure>", layout_cmd_.name()});
    // Tk finds bindings through a widget's bind tags and does not pass an event up through parent
    // frames, so binding the canvas alone would miss the wheel over an entry or a label.
    ip_.call({"bind", tag_, "<MouseWheel>", wheel_cmd_.name() + " 0 %D"});
    ip_.call({"bind", tag_, "<Button-4>", wheel_cmd_.name() + " 4 0"});
    ip_.call({"bind", tag_, "<Button-5>", wheel_cmd_.name() + " 5 0"});
    ip_.call({"bind", tag_, "<FocusIn>", focus_cmd_.name() + " %W"});

    model_ = std::make_unique<EditPanelModel>(std::move(on_change), std::move(app), scheduler_, prompter_);
    model_->attach(this);
    model_->show({});
}

// The model is detached before anything is taken down, so that clearing it does not call back into
// a view that is going.
EditPanel::~EditPanel() {
    model_->attach(nullptr);
    model_->show({});  // a focus-out while the widgets go commits nothing
    // Both idle callbacks capture this, so they are cancelled before the cards they read are gone.
    layout_timer_.cancel();
    columns_timer_.cancel();
    cards_.clear();
    cur_ = nullptr;
    tk::destroy_window_quietly(ip_, path_);
}

// Runs fn and swallows a TclError, but lets other exceptions through. The first failing call ends
// fn, so the steps after it are skipped; work that must happen regardless belongs outside, or in a
// quietly() of its own.
void EditPanel::quietly(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const tk::TclError&) {
        // A widget that went with its card: there is nothing to change.
    }
}

// serial_ only grows and is shared by all stems, so a path is not used twice even after its widget
// was destroyed. With serial_ at 6, parent ".p" and stem "l" give ".p.l7".
std::string EditPanel::next_path(const std::string& parent, const std::string& stem) {
    return parent + "." + stem + std::to_string(++serial_);
}

// Finds the slot that shows a field on the current card, or null when none does. Parked cards are
// not searched. The pointer leads into a vector, so it must not be held across a make_widget() or
// a rebuild.
EditPanel::Widgets* EditPanel::slot(std::uint64_t id) {
    auto it = cur_->slot_of.find(id);
    return it == cur_->slot_of.end() ? nullptr : &cur_->slots[it->second];
}

const EditPanel::Widgets* EditPanel::slot(std::uint64_t id) const {
    auto it = cur_->slot_of.find(id);
    return it == cur_->slot_of.end() ? nullptr : &cur_->slots[it->second];
}

// Goes from key to field id to slot and returns the path of the control itself, not of a frame
// around it. An empty string means the current card does not show the key.
std::string EditPanel::widget(const std::string& key) const {
    auto k = cur_->by_key.find(key);
    const Widgets* w = k == cur_->by_key.end() ? nullptr : slot(k->second);
    return w == nullptr ? std::string() : w->main;
}

// Looks up like widget(), but gives the label beside the control. It is also empty for kinds made
// without one, such as Text and Check.
std::string EditPanel::result_label(const std::string& key) const {
    auto k = cur_->by_key.find(key);
    const Widgets* w = k == cur_->by_key.end() ? nullptr : slot(k->second);
    return w == nullptr ? std::string() : w->result;
}

// Axis 0, 1 or 2 is X, Y or Z. Other numbers give an empty path instead of indexing past the
// array.
std::string EditPanel::group_entry(int axis) const {
    if (axis < 0 || axis > 2) return {};
    return cur_->group_entries[static_cast<std::size_t>(axis)];
}

// Makes the label but does not place it; the caller packs or grids the returned path, or the label
// stays invisible.
std::string EditPanel::label(const std::string& parent, const std::string& text, std::vector<std::string> options) {
    const std::string p = next_path(parent, "l");
    std::vector<std::string> words{"ttk::label", p, "-text", text};
    words.insert(words.end(), options.begin(), options.end());
    ip_.call(std::move(words));
    return p;
}

// Makes a field's caption and leaves its path in pending_caption_, where the next make_widget()
// picks it up. It must therefore come directly before the make_widget() of the same field. A
// caption tied to its slot this way can be given new text or hidden by refill(); one made with
// plain label() cannot.
std::string EditPanel::caption(const std::string& parent, const Field& f, std::vector<std::string> options) {
    pending_caption_ = label(parent, f.spec.label, std::move(options));
    return pending_caption_;
}

// Makes the control for a field, records it as a new slot of the current card and returns the path
// the caller has to place. That path is the control itself or, for Expression and DepthTable, a
// frame that holds the control and its label. bg matters to Expression alone, and an empty bg
// means the panel's style.
std::string EditPanel::make_widget(const std::string& parent, const Field& f, const std::string& bg) {
    Widgets w;
    w.id = f.id;
    w.kind = f.spec.kind;
    w.column = f.column;
    // Taking the caption with exchange empties pending_caption_, so it cannot be attached to a
    // second field as well.
    w.caption = std::exchange(pending_caption_, {});
    if (!w.caption.empty()) w.shown_caption = f.spec.label;
    // The shown_ members note what the widgets display now, which lets put() and refill() skip
    // interpreter calls that would change nothing.
    w.shown_style = f.style();
    w.shown_result = f.spec.kind == FieldKind::DepthTable ? f.depth : f.result;
    w.shown_entries = f.entries;
    // The place this slot will have once it is pushed at the end. Callbacks keep the place and not
    // the field id, because refill() may later give the same widgets to another field.
    const std::size_t index = cur_->slots.size();
    const std::uint64_t card = cur_->no;
    // The two words by_slot() reads back: card 3 and slot 5 give "3 5", appended to the command
    // name in the bindings.
    const std::string sid = std::to_string(card) + " " + std::to_string(index);
    std::string placed;
    auto entry = [&](const std::string& in) {
        w.var = std::make_unique<tk::Var>(ip_, f.text);
        // Runs on each write to the variable, whether from the keyboard or from code. suppress_
        // screens out the writes made by put(), the card number those of a card no longer current,
        // and the id is looked up at the time of writing so that the field now in the slot gets
        // the text.
        w.var->on_write([this, card, index](const std::string& v) {
            if (!suppress_ && card == cur_->no && index < cur_->slots.size()) model_->typed(cur_->slots[index].id, v);
        });
        w.main = next_path(in, "e");
        ip_.call({"ttk::entry", w.main, "-textvariable", w.var->name(), "-width", "12", "-style", f.style()});
        // Leaving the entry commits just as Return does, so typed text does not wait for a key.
        for (const char* ev : {"<Return>", "<KP_Enter>", "<FocusOut>"})
            ip_.call({"bind", w.main, ev, commit_cmd_.name() + " " + sid});
    };
    switch (f.spec.kind) {
        case FieldKind::Text:
            entry(parent);
            placed = w.main;
            break;
        case FieldKind::Expression: {
            placed = next_path(parent, "x");
            // A ttk::frame takes its colour from a style, so a cell with a colour of its own needs
            // a classic frame, which accepts -background.
            if (bg.empty()) {
                ip_.call({"ttk::frame", placed, "-style", "Panel.TFrame"});
            } else {
                ip_.call({"frame", placed, "-background", bg});
            }
            entry(placed);
            w.result = next_path(placed, "r");
            std::vector<std::string> words{"ttk::label", w.result, "-text", f.result, "-style", "Muted.TLabel"};
            // A fixed width of 9 characters keeps the entry from changing size as the result text
            // grows and shrinks. A compact field gives that up to save room.
            if (!f.compact) words.insert(words.end(), {"-width", "9"});
            if (!bg.empty()) words.insert(words.end(), {"-background", bg});
            ip_.call(std::move(words));
            // Packed before the entry on purpose: pack hands out space in packing order, so in a
            // narrow cell the entry shrinks first and the result stays readable.
            ip_.call({"pack", w.result, "-side", "right", "-padx", "4 0"});
            ip_.call({"pack", w.main, "-side", "left", "-fill", "x", "-expand", "1"});
            break;
        }
        case FieldKind::Check: {
            // The variable has no on_write handler. A user's click reaches the model through
            // -command, which Tk does not run when the variable is set from code, so put() can
            // change the box without a toggle being reported.
            w.var = std::make_unique<tk::Var>(ip_, f.on ? "1" : "0");
            w.main = next_path(parent, "c");
            std::vector<std::string> words{"ttk::checkbutton", w.main, "-variable", w.var->name(), "-style", f.style(),
                                           "-command", toggle_cmd_.name() + " " + sid};
            // A compact check carries its label itself; otherwise the builder puts a caption
            // beside it.
            if (f.compact) words.insert(words.end(), {"-text", f.spec.label});
            ip_.call(std::move(words));
            placed = w.main;
            break;
        }
        case FieldKind::Face:
        case FieldKind::Tool:
        case FieldKind::MillDir: {
            w.main = next_path(parent, "cb");
            const std::string width = f.spec.kind == FieldKind::MillDir ? "24" : "16";
            ip_.call({"ttk::combobox", w.main, "-state", "readonly", "-width", width, "-values",
                      ip_.make_list(f.entries)});
            // Skipped for an empty list, since the combobox raises an error for an index outside
            // its values.
            if (!f.entries.empty()) ip_.call({w.main, "current", std::to_string(f.current)});
            ip_.call({"bind", w.main, "<<ComboboxSelected>>", choose_cmd_.name() + " " + sid});
            placed = w.main;
            break;
        }
        case FieldKind::DepthTable: {
            placed = next_path(parent, "d");
            ip_.call({"ttk::frame", placed, "-style", "Panel.TFrame"});
            w.main = next_path(placed, "b");
            ip_.call({"ttk::button", w.main, "-text", forms::DEPTH_BUTTON, "-style", "Compact.TButton", "-command",
                      depth_cmd_.name() + " " + sid});
            w.result = next_path(placed, "n");
            ip_.call({"ttk::label", w.result, "-text", f.depth, "-style", "Muted.TLabel"});
            ip_.call({"pack", w.main, "-side", "left"});
            ip_.call({"pack", w.result, "-side", "left", "-padx", "6 0"});
            break;
        }
    }
    // Lookup by key takes two steps, key to id and id to slot, so that refill() can assign slots
    // afresh. If two fields share a key, the later one is found.
    cur_->by_key[f.spec.key] = f.id;
    cur_->slot_of[f.id] = index;
    // The slot keeps the outer path too, because hiding a field in refill() must take away the
    // frame and not just the control within it. w is moved from on the next line, which is why the
    // return value is the separate local.
    w.placed = placed;
    cur_->slots.push_back(std::move(w));
    return placed;
}

// Describes the structure of the card the model wants, so that rebuild() can tell whether the
// existing widgets still fit. Texts and values are left out, as refill() can change those. A
// compact check with key BDisable in column 0 adds "|0:BDisable:", the number of its kind, and
// "c".
std::string EditPanel::card_shape() const {
    std::string s = std::to_string(static_cast<int>(model_->kind()));
    // The info label and the extra frame are made while a card is built, so their presence is part
    // of the shape: refill() can change their contents but not add them.
    s += model_->has_info() ? "i" : "-";
    s += model_->extra() ? "x" : "-";
    // A work card's fields differ with its type and face; refill matches them.
    if (model_->kind() == CardKind::Work) return s;
    for (const Field& f : model_->fields()) {
        s += '|' + std::to_string(f.column) + ':' + f.spec.key + ':' + std::to_string(static_cast<int>(f.spec.kind));
        if (f.compact) s += 'c';
    }
    return s;
}

// Takes the current card off the screen but keeps its widgets for the next time its kind is shown.
// A card not yet built has no root and needs nothing.
void EditPanel::park_card() {
    if (cur_->root.empty()) return;
    // The pending callback works on whichever card cur_ names when it runs, so it must not outlast
    // the switch to another card.
    columns_timer_.cancel();
    quietly([&] { ip_.call({"pack", "forget", cur_->root}); });
    // The main window's extra panel is built again with every card, unless
    // its builder brings what it built up to date.
    if (!cur_->extra_frame.empty() && !cur_->extra_refills) {
        quietly([&] {
            // The children go but the frame stays, since refill() hands that same frame to the
            // builder again.
            for (const auto& child : ip_.split_list(ip_.call({"winfo", "children", cur_->extra_frame})))
                ip_.call({"destroy", child});
        });
    }
    // An id of 0 marks a slot that stands for no field, as refill() does for hidden ones. With the
    // maps emptied too, lookups find nothing on a parked card until refill() assigns fields to its
    // slots.
    for (auto& w : cur_->slots) w.id = 0;
    cur_->slot_of.clear();
    cur_->by_key.clear();
}

// Destroys the current card's widgets and resets its entry to an empty Card. The entry itself
// stays in cards_, so cur_ remains valid, and the empty root tells rebuild() that nothing is
// built. The preview object is released before the root that contains its canvas, and a caption
// left over from an unfinished build is cleared so that it does not join the next card's first
// field.
void EditPanel::drop_card() {
    columns_timer_.cancel();
    cur_->preview.reset();
    if (!cur_->root.empty()) quietly([&] { ip_.call({"destroy", cur_->root}); });
    pending_caption_.clear();
    *cur_ = Card{};
}

// Brings the panel into line with the model. First it changes cards if the kind changed, then it
// tries to refill the widgets that are there, and if that is not possible it drops the card and
// builds it anew. scroll_top moves the view to the start on either path.
void EditPanel::rebuild(bool scroll_top) {
    bool focus_inside = false;
    // The dot after the body's path limits the match to its descendants, so a sibling whose name
    // merely begins alike does not count. If the query fails, the focus is taken to be elsewhere.
    quietly([&] { focus_inside = ip_.call({"focus"}).starts_with(body_ + "."); });
    const CardKind kind = model_->kind();
    if (kind != card_kind_) {
        // A card with the keyboard focus goes, as it always did; another waits.
        if (focus_inside) {
            drop_card();
            // The focused widget went with the old card, so a waiting card of the new kind may be
            // refilled instead of being rebuilt.
            focus_inside = false;
        } else {
            park_card();
        }
        card_kind_ = kind;
        // Indexing makes an empty Card for a kind not shown before; its empty root then sends the
        // code on to the build path below.
        cur_ = &cards_[kind];
        if (!cur_->root.empty()) quietly([&] { ip_.call({"pack", cur_->root, "-fill", "x", "-anchor", "n"}); });
    }
    // A card of the shape shown keeps its widgets; only while a field of
    // the panel has the keyboard focus is it built anew, as it always was.
    std::string shape = card_shape();
    // refill() stands last because it is the one test that changes widgets. When it answers false
    // it has changed none of them, so falling through to a full build is sound.
    if (!cur_->root.empty() && shape == cur_->shape && !focus_inside && refill(scroll_top)) return;
    drop_card();
    // Shape, root and number are set after drop_card(), which has just reset the whole Card.
    cur_->shape = std::move(shape);
    cur_->root = next_path(body_, "card");
    // A fresh number for each card built makes commands still carrying the old card's number fail
    // the test in by_slot().
    cur_->no = ++cards_made_;
    ip_.call({"ttk::frame", cur_->root, "-style", "Panel.TFrame"});
    ip_.call({"pack", cur_->root, "-fill", "x", "-anchor", "n"});
    if (scroll_top) quietly([&] { ip_.call({canvas_, "yview", "moveto", "0"}); });

    // The bar and work builders put the extra frame at a place of their own and set this flag. For
    // the other cards, apart from None, it is added below the card after the switch.
    bool extra_placed = false;
    switch (model_->kind()) {
        case CardKind::None: {
            const std::string l = label(cur_->root, forms::EMPTY_HINT, {"-style", "Muted.TLabel"});
            ip_.call({"pack", l, "-anchor", "w", "-pady", "6"});
            break;
        }
        case CardKind::Job:
            build_job(cur_->root);
            break;
        case CardKind::Bar:
            build_bar(cur_->root, extra_placed);
            break;
        case CardKind::Cut:
            build_cut(cur_->root);
            break;
        case CardKind::Group:
            build_group(cur_->root);
            break;
        case CardKind::Work:
            build_work(cur_->root, extra_placed);
            break;
    }
    if (model_->extra() && !extra_placed && model_->kind() != CardKind::None) {
        const std::string ex = next_path(cur_->root, "extra");
        ip_.call({"ttk::frame", ex, "-style", "Panel.TFrame"});
        ip_.call({"pack", ex, "-fill", "x", "-pady", "6 0"});
        add_extra(ex);
    }
    // The panel's own widgets are tagged once; a new card is walked alone.
    bind_scroll(scroll_bound_ ? cur_->root : path_);
    scroll_bound_ = true;
    queue_layout();
}

// Puts the model's fields into the widgets already there. The first loop only plans and may answer
// false; widgets are touched once every field has a place. Surplus slots are hidden. If column 0
// holds Expression, Text, Expression and the model has two Expressions there, they take slots 0
// and 2 and slot 1 is hidden.
bool EditPanel::refill(bool scroll_top) {
    const std::vector<Field>& fields = model_->fields();
    // Each field takes the next free widgets of its kind in its column.
    std::vector<std::size_t> place(fields.size());
    std::vector<bool> taken(cur_->slots.size(), false);
    // One cursor per column, moving forward only, so fields keep the order of their slots. In the
    // example above, Text followed by two Expressions would take slots 1 and 2 and then run out,
    // and the card would be built anew.
    std::array<std::size_t, 3> next{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        // The column indexes next, which has three places.
        if (f.column < 0 || f.column > 2) return false;
        std::size_t& k = next[static_cast<std::size_t>(f.column)];
        while (k < cur_->slots.size() && (cur_->slots[k].column != f.column || cur_->slots[k].kind != f.spec.kind)) ++k;
        if (k == cur_->slots.size()) return false;
        place[i] = k;
        taken[k] = true;
        ++k;
    }
    cur_->slot_of.clear();
    cur_->by_key.clear();
    for (std::size_t k = 0; k < cur_->slots.size(); ++k) {
        Widgets& w = cur_->slots[k];
        // Nothing to do when the slot's visibility is already right: a taken slot that is not
        // hidden compares true with true.
        if (taken[k] == !w.hidden) continue;
        w.hidden = !taken[k];
        if (w.hidden) w.id = 0;
        // grid remembers the cell and options of a widget taken out with remove, so a bare
        // configure later puts it back where it was. The caption goes and comes together with its
        // field.
        std::vector<std::string> words{"grid", w.hidden ? "remove" : "configure"};
        if (!w.caption.empty()) words.push_back(w.caption);
        words.push_back(w.placed);
        quietly([&] { ip_.call(std::move(words)); });
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        Widgets& w = cur_->slots[place[i]];
        // From here on, events of this slot reach the new field, because the bindings look the id
        // up through the slot.
        w.id = f.id;
        cur_->slot_of[f.id] = place[i];
        cur_->by_key[f.spec.key] = f.id;
        // Applies to captions made through caption(), as build_work() does; for slots without one
        // this is skipped.
        if (!w.caption.empty() && w.shown_caption != f.spec.label) {
            quietly([&] { ip_.call({w.caption, "configure", "-text", f.spec.label}); });
            w.shown_caption = f.spec.label;
        }
        put(w, f);
        // As a new entry: the insertion cursor at the start, nothing selected.
        if (f.spec.kind == FieldKind::Text || f.spec.kind == FieldKind::Expression) {
            quietly([&] {
                ip_.call({w.main, "icursor", "0"});
                ip_.call({w.main, "selection", "clear"});
            });
        }
    }
    // Group and work cards have a title that can change. The others leave title_widget empty and
    // are passed over.
    if (!cur_->title_widget.empty() && cur_->shown_title != model_->title()) {
        quietly([&] { ip_.call({cur_->title_widget, "configure", "-text", model_->title()}); });
        cur_->shown_title = model_->title();
    }
    if (!cur_->help_label.empty() && cur_->shown_help != model_->help()) {
        quietly([&] { ip_.call({cur_->help_label, "configure", "-text", model_->help()}); });
        cur_->shown_help = model_->help();
    }
    set_info(model_->info());
    // The three position entries have no slots, so the loop over the fields does not reach them.
    if (model_->kind() == CardKind::Group) set_group_texts(model_->group_texts());
    if (!cur_->extra_frame.empty()) {
        // The old contents may stay only if the builder that made them can bring them up to date
        // and the present one can too. Otherwise the frame is emptied first, or the new widgets
        // would be added below the old.
        if (!(cur_->extra_refills && model_->extra_refills())) {
            quietly([&] {
                for (const auto& child : ip_.split_list(ip_.call({"winfo", "children", cur_->extra_frame})))
                    ip_.call({"destroy", child});
            });
        }
        // A card with an extra frame has the "x" in its shape, and rebuild() has matched that
        // shape with the model's, so there is a builder to call here.
        model_->extra()(cur_->extra_frame);
        cur_->extra_refills = model_->extra_refills();
        // The builder may have made new widgets, and those do not yet carry the scroll tag.
        bind_scroll(cur_->extra_frame);
    }
    if (scroll_top) quietly([&] { ip_.call({canvas_, "yview", "moveto", "0"}); });
    if (!cur_->work_box.empty()) {
        // The columns' widths follow their labels: their places are decided
        // again once the columns have asked for their new sizes.
        columns_timer_ = ip_.idle(
            [this] {
                // New labels can change what the columns ask for while the box keeps its width,
                // and then no <Configure> would call place_work().
                quietly([&] {
                    const int width = int_of(ip_.call({"winfo", "width", cur_->work_box}));
                    // Tk reports a width of 1 for a window it has not laid out yet, and that would
                    // force the columns into a single one.
                    if (width > 1) place_work(width);
                });
            },
            path_);
    }
    queue_layout();
    return true;
}

// Remembers the frame for refill() and park_card(), and notes whether this builder can refill,
// since the model may hold another builder by the time that matters.
void EditPanel::add_extra(const std::string& frame) {
    cur_->extra_frame = frame;
    model_->extra()(frame);
    cur_->extra_refills = model_->extra_refills();
}

// Packs the label, so the parent must be one whose children are packed; build_group() grids its
// own for that reason.
void EditPanel::add_info(const std::string& parent) {
    if (!model_->has_info()) return;
    cur_->shown_info = model_->info();
    cur_->info_label = label(parent, model_->info(), {"-style", "Muted.TLabel", "-justify", "left"});
    ip_.call({"pack", cur_->info_label, "-anchor", "w", "-fill", "x", "-padx", "2", "-pady", "6 0"});
    tk::wrap_at_given_width(ip_, cur_->info_label);  // a long translation in a narrow card
}

// A bordered card on the panel colour.
static std::string card_frame(tk::Interp& ip, const std::string& path) {
    // The border is the highlight ring. Both highlight colours are the same, so it does not change
    // with the focus.
    ip.call({"frame", path, "-background", colour("panel"), "-highlightthickness", "1", "-highlightbackground",
             colour("border"), "-highlightcolor", colour("border")});
    ip.call({"pack", path, "-fill", "x", "-anchor", "n"});
    return path;
}

// Fields are fetched by key, and one the model does not have is left out without failing the card.
// The builders for bar and cut work the same way.
void EditPanel::build_job(const std::string& parent) {
    const std::string panel = colour("panel");
    const std::string soft = colour("accent_soft");
    const std::string card = card_frame(ip_, next_path(parent, "job"));
    const std::string head = next_path(card, "h");
    ip_.call({"frame", head, "-background", panel});
    ip_.call({"pack", head, "-fill", "x", "-padx", "10", "-pady", "10 6"});
    const std::string accent = next_path(head, "a");
    // Given a width alone: fill y stretches the strip to the height of the texts beside it.
    ip_.call({"frame", accent, "-width", "4", "-background", colour("accent")});
    ip_.call({"pack", accent, "-side", "left", "-fill", "y", "-padx", "0 8"});
    const std::string texts = next_path(head, "t");
    ip_.call({"frame", texts, "-background", panel});
    ip_.call({"pack", texts, "-side", "left", "-fill", "x"});
    ip_.call({"pack",
              label(texts, "İş bilgileri",
                    {"-font", theme::UI_TITLE.spec(), "-foreground", colour("accent_dark"), "-background", panel}),
              "-anchor", "w"});
    ip_.call({"pack",
              label(texts, "İşin kimliği ve müşteri bilgileri",
                    {"-font", theme::UI_SMALL.spec(), "-foreground", colour("muted"), "-background", panel}),
              "-anchor", "w"});

    const std::string block = next_path(card, "id");
    ip_.call({"frame", block, "-background", soft});
    ip_.call({"pack", block, "-fill", "x", "-padx", "10", "-pady", "0 8"});
    ip_.call({"pack",
              label(block, "İş no (Ident)",
                    {"-font", theme::UI_BOLD.spec(), "-foreground", colour("accent_dark"), "-background", soft}),
              "-anchor", "w", "-padx", "8", "-pady", "6 2"});
    if (const Field* f = model_->field("JIdentNo"))
        ip_.call({"pack", make_widget(block, *f), "-fill", "x", "-padx", "8", "-pady", "0 8"});

    const std::string two = next_path(card, "two");
    ip_.call({"frame", two, "-background", panel});
    ip_.call({"pack", two, "-fill", "x", "-padx", "10"});
    // Counts the cells placed and not the keys tried, so if info3 is absent, info moves to column
    // 0 and gets that column's padding.
    int col = 0;
    for (const char* key : {"info3", "info"}) {
        const Field* f = model_->field(key);
        if (f == nullptr) continue;
        const std::string cell = next_path(two, "c");
        ip_.call({"frame", cell, "-background", panel});
        ip_.call({"grid", cell, "-row", "0", "-column", std::to_string(col), "-sticky", "ew", "-padx",
                  col == 0 ? "0 4" : "4 0"});
        // The shared uniform group keeps both columns equally wide, whatever their labels ask for.
        ip_.call({"grid", "columnconfigure", two, std::to_string(col), "-weight", "1", "-uniform", "job"});
        ip_.call({"pack", label(cell, f->spec.label, {"-style", "Panel.TLabel"}), "-anchor", "w"});
        ip_.call({"pack", make_widget(cell, *f), "-fill", "x"});
        ++col;
    }
    if (const Field* f = model_->field("info4")) {
        const std::string desc = next_path(card, "desc");
        ip_.call({"frame", desc, "-background", panel});
        ip_.call({"pack", desc, "-fill", "x", "-padx", "10", "-pady", "6 10"});
        ip_.call({"pack", label(desc, f->spec.label, {"-style", "Panel.TLabel"}), "-anchor", "w"});
        ip_.call({"pack", make_widget(desc, *f), "-fill", "x"});
    }
    add_info(card);
}

// Builds two blocks, identity and sizes, and leaves their arrangement to place_bar(). extra_placed
// is set only if the model has an extra builder, which tells rebuild() not to add a second frame.
void EditPanel::build_bar(const std::string& parent, bool& extra_placed) {
    const std::string panel = colour("panel");
    const std::string card = card_frame(ip_, next_path(parent, "bar"));
    const std::string head = next_path(card, "h");
    ip_.call({"frame", head, "-background", colour("toolbar")});
    ip_.call({"pack", head, "-fill", "x"});
    ip_.call({"pack",
              label(head, "PROFİL",
                    {"-font", theme::base_font(9, true).spec(), "-foreground", theme::cards::HEAD_TEXT, "-background",
                     colour("toolbar")}),
              "-side", "left", "-padx", "10 8", "-pady", "5"});
    ip_.call({"pack",
              label(head, "Kimlik  ·  Kesit  ·  Stok",
                    {"-font", theme::UI_SMALL.spec(), "-foreground", theme::cards::PROFILE_NOTE, "-background", colour("toolbar")}),
              "-side", "left"});

    const std::string cb = next_path(card, "b");
    ip_.call({"frame", cb, "-background", panel});
    ip_.call({"pack", cb, "-fill", "x", "-padx", "10", "-pady", "8"});

    cur_->bar_identity = next_path(cb, "ident");
    ip_.call({"frame", cur_->bar_identity, "-background", panel});
    ip_.call({"grid", label(cur_->bar_identity, "PROFİL BİLGİLERİ", {"-style", "CompactHead.TLabel"}), "-row", "0",
              "-column", "0", "-columnspan", "2", "-sticky", "w", "-pady", "0 4"});
    // Row 0 holds the heading. The number advances for fields that exist, so a missing one leaves
    // no gap.
    int row = 1;
    for (const char* key : {"BIdentno", "BDescription", "BSurface"}) {
        const Field* f = model_->field(key);
        if (f == nullptr) continue;
        const std::string r = std::to_string(row++);
        // A negative width is a minimum for a ttk::label: short captions line up at 13 characters,
        // and a longer one may still widen the column.
        ip_.call({"grid", label(cur_->bar_identity, f->spec.label, {"-style", "Compact.TLabel", "-width", "-13"}), "-row", r,
                  "-column", "0", "-sticky", "w", "-pady", "0 3"});
        ip_.call({"grid", make_widget(cur_->bar_identity, *f), "-row", r, "-column", "1", "-sticky", "ew", "-pady", "0 3"});
    }
    ip_.call({"grid", "columnconfigure", cur_->bar_identity, "1", "-weight", "1"});

    cur_->bar_sizes = next_path(cb, "sizes");
    ip_.call({"frame", cur_->bar_sizes, "-background", panel});
    const std::string hr = next_path(cur_->bar_sizes, "hr");
    ip_.call({"frame", hr, "-background", panel});
    ip_.call({"grid", hr, "-row", "0", "-column", "0", "-columnspan", "2", "-sticky", "ew", "-pady", "0 4"});
    ip_.call({"pack", label(hr, "ÖLÇÜLER VE STOK", {"-style", "CompactHead.TLabel"}), "-side", "left"});
    if (const Field* f = model_->field("BDisable")) ip_.call({"pack", make_widget(hr, *f), "-side", "right"});
    // Two cells a line, or one when the card is too narrow for two whole.
    const std::string cells_row = next_path(cur_->bar_sizes, "cells");
    ip_.call({"frame", cells_row, "-background", panel});
    ip_.call({"grid", cells_row, "-row", "1", "-column", "0", "-columnspan", "2", "-sticky", "ew"});
    std::vector<std::pair<std::string, int>> size_cells;
    for (const char* key : {"BWidth", "BHeight", "BLength", "BCount"}) {
        const Field* f = model_->field(key);
        if (f == nullptr) continue;
        const std::string cell = next_path(cells_row, "c");
        ip_.call({"frame", cell, "-background", panel});
        ip_.call({"pack", label(cell, f->spec.label, {"-style", "Compact.TLabel", "-width", "-14"}), "-side", "left"});
        ip_.call({"pack", make_widget(cell, *f), "-side", "left", "-fill", "x", "-expand", "1", "-pady", "0 3"});
        size_cells.emplace_back(cell, 1);
    }
    tk::cells_in_lines(ip_, cells_row, size_cells, 4, 2);
    for (const char* c : {"0", "1"}) ip_.call({"grid", "columnconfigure", cur_->bar_sizes, c, "-weight", "1", "-uniform", "s"});
    // Gives the blocks a first place before a real width is known; the binding that follows
    // corrects it as soon as Tk reports one.
    place_bar(0);
    ip_.call({"bind", cb, "<Configure>", bar_cmd_.name() + " %w"});

    if (model_->extra()) {
        const std::string ex = next_path(card, "extra");
        ip_.call({"ttk::frame", ex, "-style", "Panel.TFrame"});
        ip_.call({"pack", ex, "-fill", "x", "-padx", "10", "-pady", "0 8"});
        add_extra(ex);
        extra_placed = true;
    }
    add_info(card);
}

// Sets the two blocks side by side from BAR_WIDE_MIN upward and one above the other below it.
// <Configure> comes for every change of size, so the grid is touched only when the mode flips.
void EditPanel::place_bar(int width) {
    if (cur_->bar_identity.empty()) return;
    const int mode = width >= forms::BAR_WIDE_MIN ? 1 : 0;
    if (mode == cur_->bar_mode) return;
    cur_->bar_mode = mode;
    quietly([&] {
        // The card keeps the paths of the two blocks but not of the frame around them, whose
        // column options also have to change.
        const std::string cb = ip_.call({"winfo", "parent", cur_->bar_identity});
        ip_.call({"grid", "forget", cur_->bar_identity, cur_->bar_sizes});
        if (mode == 1) {
            ip_.call({"grid", cur_->bar_identity, "-row", "0", "-column", "0", "-sticky", "nsew", "-padx", "0 16",
                      "-pady", "0"});
            ip_.call({"grid", cur_->bar_sizes, "-row", "0", "-column", "1", "-sticky", "nsew", "-pady", "0"});
            // In a uniform group widths follow the weights strictly: 1100 pixels are split into
            // 500 and 600, padding included.
            ip_.call({"grid", "columnconfigure", cb, "0", "-weight", "5", "-uniform", "bar"});
            ip_.call({"grid", "columnconfigure", cb, "1", "-weight", "6", "-uniform", "bar"});
        } else {
            ip_.call({"grid", cur_->bar_identity, "-row", "0", "-column", "0", "-sticky", "ew", "-padx", "0", "-pady",
                      "0"});
            ip_.call({"grid", cur_->bar_sizes, "-row", "1", "-column", "0", "-sticky", "ew", "-pady", "5 0"});
            // Column options belong to the parent and outlive grid forget. Without this reset the
            // empty column 1 would go on claiming its share of the width.
            ip_.call({"grid", "columnconfigure", cb, "0", "-weight", "1", "-uniform", ""});
            ip_.call({"grid", "columnconfigure", cb, "1", "-weight", "0", "-uniform", ""});
        }
    });
}

// Builds a preview and a form, which place_cut() arranges by width. The preview starts without a
// scene; draw_cut_preview() supplies one.
void EditPanel::build_cut(const std::string& parent) {
    const std::string panel = colour("panel");
    const std::string soft = colour("accent_soft");
    const std::string card = card_frame(ip_, next_path(parent, "cut"));
    const std::string head = next_path(card, "h");
    ip_.call({"frame", head, "-background", soft});
    ip_.call({"pack", head, "-fill", "x"});
    ip_.call({"pack",
              label(head, "KESİM PARÇASI",
                    {"-font", theme::base_font(9, true).spec(), "-foreground", colour("accent_dark"), "-background",
                     soft}),
              "-side", "left", "-padx", "10 8", "-pady", "5"});
    ip_.call({"pack",
              label(head, "Boy ve uç açıları",
                    {"-font", theme::UI_SMALL.spec(), "-foreground", colour("muted"), "-background", soft}),
              "-side", "left"});

    const std::string cb = next_path(card, "b");
    ip_.call({"frame", cb, "-background", panel});
    ip_.call({"pack", cb, "-fill", "x", "-padx", "10", "-pady", "8"});

    cur_->cut_preview_box = next_path(cb, "pv");
    ip_.call({"frame", cur_->cut_preview_box, "-background", panel});
    cur_->preview = std::make_unique<View3DCanvas>(ip_, cur_->cut_preview_box + ".v3d", View3D::PickFn{}, "3B KESİM",
                                              View3D::SectionFn{}, false, std::vector<std::string>{"-height", "108"});
    cur_->preview->view().show_paths = false;
    ip_.call({"pack", cur_->preview->path(), "-fill", "both", "-expand", "1"});
    // The plus sign appends to the widget's <Configure> script, so a handler already bound there
    // goes on working beside the refit.
    ip_.call({"bind", cur_->preview->path(), "<Configure>", "+" + fit_cmd_.name()});

    cur_->cut_form = next_path(cb, "form");
    ip_.call({"frame", cur_->cut_form, "-background", panel});
    const std::string dim = next_path(cur_->cut_form, "dim");
    ip_.call({"frame", dim, "-background", panel});
    ip_.call({"pack", dim, "-fill", "x"});
    struct Cell {
        const char* key;
        std::string bg;
        int weight;
    };
    const Cell dims[] = {{"CLength", soft, 2}, {"CAngleLV", theme::cards::ANGLE_BG, 1}, {"CAngleRV", theme::cards::ANGLE_BG, 1}};
    // The cells stand in lines that give each its entry's width.
    std::vector<std::pair<std::string, int>> dim_cells, det_cells;
    int col = 0;
    for (const Cell& c : dims) {
        const Field* f = model_->field(c.key);
        if (f == nullptr) continue;
        const std::string cell = next_path(dim, "c");
        ip_.call({"frame", cell, "-background", c.bg});
        dim_cells.emplace_back(cell, c.weight);
        // A caption longer than its share of the row wraps.
        const std::string caption = label(
            cell, f->spec.label,
            {"-foreground", colour("accent_dark"), "-background", c.bg, "-font", theme::UI_SMALL.spec()});
        ip_.call({"pack", caption, "-anchor", "w", "-fill", "x", "-padx", "6", "-pady", "4 0"});
        tk::wrap_at_given_width(ip_, caption);
        // The cell's colour is passed on so that the frame and result label of an Expression field
        // blend in with it.
        ip_.call({"pack", make_widget(cell, *f, c.bg), "-fill", "x", "-padx", "6", "-pady", "2 6"});
        ++col;
    }
    tk::cells_in_lines(ip_, dim, dim_cells, 3);
    const std::string det = next_path(cur_->cut_form, "det");
    ip_.call({"frame", det, "-background", panel});
    ip_.call({"pack", det, "-fill", "x", "-pady", "6 0"});
    const std::pair<const char*, int> details[] = {{"CDescription", 2}, {"CComNo", 1}, {"CPartNo", 1}, {"CCount", 1}};
    col = 0;
    for (const auto& [key, weight] : details) {
        const Field* f = model_->field(key);
        if (f == nullptr) continue;
        const std::string cell = next_path(det, "c");
        ip_.call({"frame", cell, "-background", panel});
        det_cells.emplace_back(cell, weight);
        // A caption longer than its share of the row wraps.
        const std::string caption = label(cell, f->spec.label, {"-style", "Compact.TLabel"});
        ip_.call({"pack", caption, "-anchor", "w", "-fill", "x"});
        tk::wrap_at_given_width(ip_, caption);
        ip_.call({"pack", make_widget(cell, *f), "-fill", "x"});
        ++col;
    }
    tk::cells_in_lines(ip_, det, det_cells, 3);
    place_cut(0);
    ip_.call({"bind", cb, "<Configure>", cut_cmd_.name() + " %w"});
    add_info(card);
}

// Works like place_bar(), with CUT_WIDE_MIN as the limit. The preview is tested as well because
// its height is changed here: 108 in the wide form, 90 when it stands above the form.
void EditPanel::place_cut(int width) {
    if (cur_->cut_preview_box.empty() || !cur_->preview) return;
    const int mode = width >= forms::CUT_WIDE_MIN ? 1 : 0;
    if (mode == cur_->cut_mode) return;
    cur_->cut_mode = mode;
    quietly([&] {
        const std::string cb = ip_.call({"winfo", "parent", cur_->cut_preview_box});
        ip_.call({"grid", "forget", cur_->cut_preview_box, cur_->cut_form});
        if (mode == 1) {
            ip_.call({"grid", cur_->cut_preview_box, "-row", "0", "-column", "0", "-sticky", "nsew", "-padx", "0 10",
                      "-pady", "0"});
            ip_.call({"grid", cur_->cut_form, "-row", "0", "-column", "1", "-sticky", "nsew", "-pady", "0"});
            // The preview column keeps at least 240 pixels. Without a uniform group the weights
            // divide just the spare width: of 40 spare pixels, 10 go to the preview and 30 to the
            // form.
            ip_.call({"grid", "columnconfigure", cb, "0", "-weight", "1", "-minsize", "240"});
            ip_.call({"grid", "columnconfigure", cb, "1", "-weight", "3"});
            ip_.call({cur_->preview->path(), "configure", "-height", "108"});
        } else {
            ip_.call({"grid", cur_->cut_preview_box, "-row", "0", "-column", "0", "-sticky", "ew", "-padx", "0", "-pady",
                      "0"});
            ip_.call({"grid", cur_->cut_form, "-row", "1", "-column", "0", "-sticky", "ew", "-pady", "8 0"});
            // The minimum of 240 has to be undone here, because it would otherwise still hold for
            // the single column in a narrow card.
            ip_.call({"grid", "columnconfigure", cb, "0", "-weight", "1", "-minsize", "0"});
            ip_.call({"grid", "columnconfigure", cb, "1", "-weight", "0"});
            ip_.call({cur_->preview->path(), "configure", "-height", "90"});
        }
    });
}

// The position entries are not model fields: they have no slots, report typing through
// group_typed() with their axis, and are updated by set_group_texts() and not by put().
void EditPanel::build_group(const std::string& parent) {
    const std::string lf = next_path(parent, "group");
    ip_.call({"ttk::labelframe", lf, "-text", model_->title(), "-padding", "10"});
    cur_->title_widget = lf;
    cur_->shown_title = model_->title();
    ip_.call({"pack", lf, "-fill", "x", "-anchor", "n"});
    const char* labels[3] = {"X (mm)", "Y (mm)", "Z (mm)"};
    for (int i = 0; i < 3; ++i) {
        const std::string c = std::to_string(i);
        ip_.call({"grid", label(lf, labels[i], {"-style", "Panel.TLabel"}), "-row", "0", "-column", c, "-sticky", "w",
                  "-padx", "0 8"});
        auto& var = cur_->group_vars[static_cast<std::size_t>(i)];
        var = std::make_unique<tk::Var>(ip_, model_->group_texts()[static_cast<std::size_t>(i)]);
        var->on_write([this, i](const std::string& v) {
            if (!suppress_) model_->group_typed(i, v);
        });
        auto& e = cur_->group_entries[static_cast<std::size_t>(i)];
        e = next_path(lf, "e");
        ip_.call({"ttk::entry", e, "-textvariable", var->name(), "-width", "12"});
        ip_.call({"grid", e, "-row", "1", "-column", c, "-sticky", "w", "-padx", "0 8"});
        // There is no <FocusOut> here, unlike the entries of make_widget(): moving between X, Y
        // and Z must not apply a position that is only half typed in.
        for (const char* ev : {"<Return>", "<KP_Enter>"}) ip_.call({"bind", e, ev, group_cmd_.name()});
    }
    cur_->group_button = next_path(lf, "apply");
    ip_.call({"ttk::button", cur_->group_button, "-text", forms::GROUP_APPLY, "-command", group_cmd_.name()});
    ip_.call({"grid", cur_->group_button, "-row", "1", "-column", "3", "-sticky", "w"});
    ip_.call({"grid", label(lf, forms::GROUP_NOTE, {"-style", "Muted.TLabel"}), "-row", "2", "-column", "0",
              "-columnspan", "4", "-sticky", "w", "-pady", "6 0"});
    // Done here and not through add_info(), which packs its label: this frame's children are
    // gridded, and Tk does not allow both managers in one parent.
    if (model_->has_info()) {
        cur_->shown_info = model_->info();
        cur_->info_label = label(lf, model_->info(), {"-style", "Muted.TLabel", "-justify", "left"});
        ip_.call({"grid", cur_->info_label, "-row", "3", "-column", "0", "-columnspan", "4", "-sticky", "w", "-pady",
                  "6 0"});
    }
}

// Builds the three columns from the column number of each field, with title, optional extra frame,
// help text and info around them. The slots are created column by column, in the model's order
// within a column, which is the order refill() walks them in.
void EditPanel::build_work(const std::string& parent, bool& extra_placed) {
    const std::string lf = next_path(parent, "work");
    ip_.call({"ttk::labelframe", lf, "-text", model_->title(), "-padding", "12 8"});
    cur_->title_widget = lf;
    cur_->shown_title = model_->title();
    ip_.call({"pack", lf, "-fill", "x", "-anchor", "n"});
    if (model_->extra()) {
        const std::string ex = next_path(lf, "extra");
        ip_.call({"ttk::frame", ex, "-style", "Panel.TFrame"});
        ip_.call({"pack", ex, "-side", "top", "-fill", "x", "-pady", "0 6"});
        add_extra(ex);
        extra_placed = true;
    }
    const std::string cols = next_path(lf, "cols");
    ip_.call({"ttk::frame", cols, "-style", "Panel.TFrame"});
    ip_.call({"pack", cols, "-side", "top", "-fill", "x"});
    cur_->work_box = cols;
    for (int c = 0; c < 3; ++c) {
        const std::string col = next_path(cols, "k");
        ip_.call({"ttk::frame", col, "-style", "Panel.TFrame"});
        cur_->work_cols[static_cast<std::size_t>(c)] = col;
        ip_.call({"grid", label(col, forms::COLUMN_HEADS[static_cast<std::size_t>(c)], {"-style", "CompactHead.TLabel"}),
                  "-row", "0", "-column", "0", "-columnspan", "2", "-sticky", "w", "-pady", "0 4"});
        int row = 1;
        for (const Field& f : model_->fields()) {
            if (f.column != c) continue;
            const std::string r = std::to_string(row++);
            // caption() has to run before make_widget() for the same field, since it hands its
            // path over through pending_caption_.
            ip_.call({"grid", caption(col, f, {"-style", "Panel.TLabel"}), "-row", r, "-column", "0", "-sticky",
                      "w", "-padx", "0 6", "-pady", "0 3"});
            ip_.call({"grid", make_widget(col, f), "-row", r, "-column", "1", "-sticky", "ew", "-pady", "0 3"});
        }
        ip_.call({"grid", "columnconfigure", col, "1", "-weight", "1"});
        // After the loop, row is the first free line of the column: three fields fill rows 1 to 3
        // and the help text goes into row 4.
        if (c == 0) {
            cur_->help_label =
                label(col, model_->help(), {"-style", "Muted.TLabel", "-wraplength", "240", "-justify", "left"});
            cur_->shown_help = model_->help();
            ip_.call({"grid", cur_->help_label, "-row", std::to_string(row), "-column", "0", "-columnspan", "2", "-sticky",
                      "w", "-pady", "4 0"});
        }
    }
    // A width of 0 means not yet known, for which place_work() sets all three columns side by
    // side.
    place_work(0);
    ip_.call({"bind", cols, "<Configure>", work_cmd_.name() + " %w"});
    add_info(lf);
}

// The three field columns of a work stand side by side, of equal width while
// the card is wide enough for three of the widest; a narrower card puts as
// many columns in a row as their own widths allow.
void EditPanel::place_work(int width) {
    // The calls below are not wrapped in quietly(), so a box that is already gone has to be caught
    // here.
    if (cur_->work_box.empty() || !ip_.exists(cur_->work_box)) return;
    std::array<int, 3> req{};
    // The requested width is what a column's contents need, whatever it has been given now, so the
    // decision does not depend on the present arrangement.
    for (std::size_t c = 0; c < 3; ++c) req[c] = int_of(ip_.call({"winfo", "reqwidth", cur_->work_cols[c]}));
    const int widest = *std::max_element(req.begin(), req.end());
    // The width needed by the widest line with per_row columns in each, counting 8 pixels between
    // neighbours. Columns asking for 100, 150 and 120 need 386 for three in a line, 258 for two
    // (100 + 150 + 8) and 150 for one.
    auto need = [&](int per_row) {
        int most = 0;
        for (int first = 0; first < 3; first += per_row) {
            int row = (per_row - 1) * 8;
            for (int c = first; c < std::min(3, first + per_row); ++c) row += req[static_cast<std::size_t>(c)];
            most = std::max(most, row);
        }
        return most;
    };
    int per_row = 3;
    // Takes the largest number of columns that fits: with the widths above, 400 gives three, 300
    // gives two and 200 gives one. One column is accepted however narrow the card is.
    if (width > 0)
        while (per_row > 1 && need(per_row) > width) --per_row;
    // Mode 4 is three columns of equal width, which needs room for three of the widest: 3 * 150 +
    // 16 = 466 in the example. At 400 it is mode 3, three columns at widths of their own.
    const int mode = per_row == 3 && (width <= 0 || 3 * widest + 16 <= width) ? 4 : per_row;
    if (mode == cur_->work_mode) return;
    cur_->work_mode = mode;
    for (int c = 0; c < 3; ++c) {
        // Columns fill line by line: with two in a line, the third goes to row 1, column 0. The
        // paddings of 4 on facing sides make up the 8 pixels that need() counts.
        const int at = c % per_row;
        ip_.call({"grid", cur_->work_cols[static_cast<std::size_t>(c)], "-row", std::to_string(c / per_row), "-column",
                  std::to_string(at), "-sticky", "nsew", "-padx",
                  per_row == 1 ? "0" : (at == 0 ? "0 4" : (at == per_row - 1 ? "4 0" : "4")), "-pady",
                  c < per_row ? "0" : "8 0"});
    }
    // Columns beyond per_row get weight 0 so that they take no spare width, and the uniform group
    // is cleared outside mode 4, since both settings would otherwise stay from the former
    // arrangement.
    for (int c = 0; c < 3; ++c)
        ip_.call({"grid", "columnconfigure", cur_->work_box, std::to_string(c), "-weight", c < per_row ? "1" : "0",
                  "-uniform", mode == 4 ? "col" : ""});
}

// Refreshes a single field in place. An id the model does not know, or that the current card does
// not show, is ignored.
void EditPanel::update_field(std::uint64_t id) {
    const Field* f = model_->field_by_id(id);
    Widgets* w = slot(id);
    if (f != nullptr && w != nullptr) put(*w, *f);
}

// Writes to the widgets just what differs from the field. It serves both update_field() and
// refill(), and does nothing more once a widget turns out to be gone.
void EditPanel::put(Widgets& w, const Field& f) {
    quietly([&] {
        switch (f.spec.kind) {
            case FieldKind::Text:
            case FieldKind::Expression:
                // Compared with the variable itself and not with a noted value, because typing
                // changes the variable without passing through here.
                if (w.var && w.var->get() != f.text) {
                    suppress_ = true;
                    // The flag must come down even if the write fails, or later typing in the
                    // panel would be ignored. The error then goes on to quietly().
                    try {
                        w.var->set(f.text);
                    } catch (...) {
                        suppress_ = false;
                        throw;
                    }
                    suppress_ = false;
                }
                if (const std::string style = f.style(); style != w.shown_style) {
                    ip_.call({w.main, "configure", "-style", style});
                    // Noted after the call succeeded, so a failed change is tried again next time.
                    w.shown_style = style;
                }
                if (!w.result.empty() && w.shown_result != f.result) {
                    ip_.call({w.result, "configure", "-text", f.result});
                    w.shown_result = f.result;
                }
                break;
            case FieldKind::Check:
                if (w.var) {
                    suppress_ = true;
                    w.var->set_bool(f.on);
                    suppress_ = false;
                }
                break;
            case FieldKind::Face:
            case FieldKind::Tool:
            case FieldKind::MillDir:
                // The list is replaced before the selection, since the index below refers to the
                // new entries.
                if (w.shown_entries != f.entries) {
                    ip_.call({w.main, "configure", "-values", ip_.make_list(f.entries)});
                    w.shown_entries = f.entries;
                }
                // Set on each call, as the user may have picked another entry since. Setting it
                // from code does not raise <<ComboboxSelected>>, so choose_cmd_ is not run.
                if (!f.entries.empty()) ip_.call({w.main, "current", std::to_string(f.current)});
                break;
            case FieldKind::DepthTable:
                if (!w.result.empty() && w.shown_result != f.depth) {
                    ip_.call({w.result, "configure", "-text", f.depth});
                    w.shown_result = f.depth;
                }
                break;
        }
    });
}

// Tells whether the field's control has the keyboard focus. A field the current card does not
// show, and a failed query, count as no.
bool EditPanel::has_focus(std::uint64_t id) const {
    const Widgets* w = slot(id);
    if (w == nullptr || w->main.empty()) return false;
    try {
        return ip_.call({"focus"}) == w->main;
    } catch (const tk::TclError&) {
        return false;
    }
}

// Does nothing on a card built without an info label; card_shape() makes a card that needs one be
// built with it.
void EditPanel::set_info(const std::string& text) {
    if (cur_->info_label.empty() || text == cur_->shown_info) return;
    quietly([&] { ip_.call({cur_->info_label, "configure", "-text", text}); });
    cur_->shown_info = text;
}

// Each entry has its own quietly(), so one that fails stops neither the others nor the clearing of
// suppress_. The flag keeps these writes from coming back as group_typed().
void EditPanel::set_group_texts(const std::array<std::string, 3>& texts) {
    suppress_ = true;
    for (std::size_t i = 0; i < 3; ++i) {
        if (cur_->group_vars[i]) quietly([&] { cur_->group_vars[i]->set(texts[i]); });
    }
    suppress_ = false;
}

// Returns false when the current card has no live preview to draw on, so the caller can tell that
// the scene was not taken.
bool EditPanel::draw_cut_preview(const CutPreviewScene& scene) {
    if (!cur_->preview || !ip_.exists(cur_->preview->path()) || model_->kind() != CardKind::Cut) return false;
    View3D& v = cur_->preview->view();
    v.title = scene.title;
    v.show_paths = false;
    v.set_scene(scene.length, scene.width, scene.height, {}, {}, {}, false, scene.section, scene.angles);
    return true;
}

// Adds the panel's tag to a window and everything below it. Tk runs tags in order, so standing
// first lets the wheel command act before the widget's class bindings and stop them.
void EditPanel::bind_scroll(const std::string& window) {
    quietly([&] {
        std::vector<std::string> tags = ip_.split_list(ip_.call({"bindtags", window}));
        // A window may be walked again, such as the extra frame after a refill, and must not get
        // the tag twice.
        if (std::find(tags.begin(), tags.end(), tag_) == tags.end()) {
            tags.insert(tags.begin(), tag_);
            ip_.call({"bindtags", window, ip_.make_list(tags)});
        }
        // The recursive call brings its own quietly(), so a child that has vanished costs its own
        // subtree and not its siblings.
        for (const auto& child : ip_.split_list(ip_.call({"winfo", "children", window}))) bind_scroll(child);
    });
}

// Asks for a layout once Tk is idle, when requested sizes have settled. Many requests become one
// pass, and while layout is held the request is merely remembered for release_layout().
void EditPanel::queue_layout() {
    if (layout_held_) {
        layout_waits_ = true;
        return;
    }
    if (layout_timer_.pending()) return;
    layout_timer_ = ip_.idle(
        [this] {
            // The hold may have begun after this callback was queued, so it is tested again.
            if (layout_held_) layout_waits_ = true;
            else layout();
        },
        path_);
}

// Runs a remembered layout at once and not at idle. The exchange clears the mark first, so a
// request made during the layout is not lost.
void EditPanel::release_layout() {
    layout_held_ = false;
    if (std::exchange(layout_waits_, false)) layout();
}

// Fits the body to the canvas and shows or hides the scrollbar. The timer is cancelled because
// this pass, when called directly, makes a queued one needless. Showing or hiding the scrollbar
// changes the canvas's width, which brings a further <Configure> and so another pass.
void EditPanel::layout() {
    layout_timer_.cancel();
    quietly([&] {
        const int w = int_of(ip_.call({"winfo", "width", canvas_}), 1);
        const int h = int_of(ip_.call({"winfo", "height", canvas_}), 1);
        const int bh = int_of(ip_.call({"winfo", "reqheight", body_}), 1);
        const forms::ScrollLayout l = forms::scroll_layout(w, h, bh);
        ip_.call({canvas_, "itemconfigure", item_, "-width", std::to_string(l.body_width)});
        ip_.call({canvas_, "configure", "-scrollregion",
                  ip_.make_list({"0", "0", std::to_string(l.body_width), std::to_string(l.region_height)})});
        if (l.scrolling) {
            ip_.call({"grid", scrollbar_, "-row", "0", "-column", "1", "-sticky", "ns"});
        } else {
            ip_.call({"grid", "remove", scrollbar_});
            // Contents that now fit could otherwise stay shifted with no scrollbar to bring them
            // back. scrolling_ still holds the former state here, so it must be updated after this
            // line.
            if (scrolling_) ip_.call({canvas_, "yview", "moveto", "0"});
        }
        scrolling_ = l.scrolling;
    });
}

// Positive steps move toward the top, whereas Tk counts units downward, hence the sign: one step
// becomes "-2 units".
void EditPanel::wheel(int steps) {
    quietly([&] { ip_.call({canvas_, "yview", "scroll", std::to_string(-2 * steps), "units"}); });
}

// Scrolls a widget that has received the focus into view, for instance after Tab. The canvas
// itself is left out, as it has no place within the body.
void EditPanel::focus_in(const std::string& window) {
    if (!scrolling_ || window == canvas_) return;
    quietly([&] {
        if (!ip_.exists(window)) return;
        // Both screen positions shift together when the view scrolls, so their difference is the
        // widget's place within the body: 540 against 100 gives 440, wherever the view stands.
        const double top = double_of(ip_.call({"winfo", "rooty", window})) -
                           double_of(ip_.call({"winfo", "rooty", body_}));
        const double height = double_of(ip_.call({"winfo", "height", window}));
        const double view_top = double_of(ip_.call({canvas_, "canvasy", "0"}));
        const double view_h = double_of(ip_.call({"winfo", "height", canvas_}));
        const auto target = forms::focus_scroll_top(top, height, view_top, view_h);
        if (!target) return;
        const double region = std::max(double_of(ip_.call({"winfo", "reqheight", body_})), view_h);
        if (region <= 0) return;
        // moveto takes a fraction of the whole height and not pixels: a target of 300 in a region
        // of 1200 becomes 0.25.
        ip_.call({canvas_, "yview", "moveto", tk::num(*target / region)});
    });
}

}  // namespace kelvio::app
