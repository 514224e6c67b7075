/*
 * Builds canvas drawings as plain data and puts them onto a Tk canvas. The DrawList methods append
 * items (a kind, flat coordinates, option pairs) and the query methods read them back, all without
 * an interpreter. replay turns each item into a create command through ItemMaker, while
 * KeptReplay::show compares a new list with the one it showed last, index by index, and sends only
 * the differences. For this its ids and its shown items must stay parallel. The layout helpers in
 * between work on numbers and strings alone, with text measuring passed in as a function.
 */
#include "tk/drawlist.hpp"

#include <tcl.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "tk/interp.hpp"

#ifndef TCL_SIZE_MAX
using Tcl_Size = int;
#endif

namespace kelvio::tk {

// Searches in the order given. set keeps a key from appearing twice, so the first match is the
// current value.
std::optional<std::string> DrawItem::option(const std::string& name) const {
    for (const auto& [k, v] : options)
        if (k == name) return v;
    return std::nullopt;
}

// A known key is overwritten where it stands, so it keeps its position. That position matters:
// same_shape compares keys by index, and an item whose options come in another order is made anew
// instead of being updated.
DrawItem& DrawItem::set(std::string name, std::string value) {
    for (auto& [k, v] : options) {
        if (k == name) {
            v = std::move(value);
            return *this;
        }
    }
    options.emplace_back(std::move(name), std::move(value));
    return *this;
}

namespace {

std::string join_tags(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& t : tags) {
        // The blank goes in front of each tag but the first: {"a", "b"} gives "a b". tagged splits
        // at the same blank.
        if (!out.empty()) out += ' ';
        out += t;  // tags are identifiers of our own, without blanks
    }
    return out;
}

// The canvas takes x and y in turn: (1,2), (3,4) becomes 1 2 3 4.
std::vector<double> flat(const std::vector<Point>& pts) {
    std::vector<double> c;
    c.reserve(pts.size() * 2);
    for (const auto& p : pts) {
        c.push_back(p.x);
        c.push_back(p.y);
    }
    return c;
}

// Fill and outline are passed on even when empty, which a canvas takes as a colour not painted; an
// empty dash or tag list is left out altogether.
void apply_look(DrawItem& it, const Look& look, bool has_fill) {
    if (has_fill) it.set("-fill", look.fill);
    it.set("-outline", look.outline);
    it.set("-width", num(look.width));
    if (!look.dash.empty()) it.set("-dash", look.dash);
    if (!look.tags.empty()) it.set("-tags", join_tags(look.tags));
}

}  // namespace

// The reference points into items_, so it holds only until the next item is added, when the vector
// may move its elements. Callers set further options before they add again.
DrawItem& DrawList::add(ItemKind kind, std::vector<double> coords) {
    items_.push_back(DrawItem{kind, std::move(coords), {}});
    return items_.back();
}

// A canvas line takes its colour from -fill and has no -outline, which is why it does not go
// through apply_look.
DrawItem& DrawList::line(const std::vector<Point>& pts, const std::string& colour, double width,
                         const std::vector<std::string>& tags) {
    DrawItem& it = add(ItemKind::Line, flat(pts));
    it.set("-fill", colour);
    it.set("-width", num(width));
    if (!tags.empty()) it.set("-tags", join_tags(tags));
    return it;
}

DrawItem& DrawList::polygon(const std::vector<Point>& pts, const Look& look) {
    DrawItem& it = add(ItemKind::Polygon, flat(pts));
    apply_look(it, look, true);
    return it;
}

DrawItem& DrawList::rectangle(Point a, Point b, const Look& look) {
    DrawItem& it = add(ItemKind::Rectangle, {a.x, a.y, b.x, b.y});
    apply_look(it, look, true);
    return it;
}

DrawItem& DrawList::oval(Point a, Point b, const Look& look) {
    DrawItem& it = add(ItemKind::Oval, {a.x, a.y, b.x, b.y});
    apply_look(it, look, true);
    return it;
}

DrawItem& DrawList::arc(Point a, Point b, double start_deg, double extent_deg, const Look& look,
                        const std::string& style) {
    DrawItem& it = add(ItemKind::Arc, {a.x, a.y, b.x, b.y});
    it.set("-start", num(start_deg));
    it.set("-extent", num(extent_deg));
    it.set("-style", style);
    // The style "arc" draws the bare curve and has no inside to paint, so only the other styles
    // get the fill.
    apply_look(it, look, style != "arc");
    return it;
}

DrawItem& DrawList::text(Point at, const std::string& text, const std::string& font, const std::string& colour,
                         const std::string& anchor, const std::vector<std::string>& tags) {
    DrawItem& it = add(ItemKind::Text, {at.x, at.y});
    it.set("-text", text);
    // With no font named the option is left out, so the canvas uses its own default font.
    if (!font.empty()) it.set("-font", font);
    it.set("-fill", colour);
    it.set("-anchor", anchor);
    if (!tags.empty()) it.set("-tags", join_tags(tags));
    return it;
}

DrawItem& DrawList::image(Point at, const std::string& image_name, const std::string& anchor,
                          const std::vector<std::string>& tags) {
    DrawItem& it = add(ItemKind::Image, {at.x, at.y});
    it.set("-image", image_name);
    it.set("-anchor", anchor);
    if (!tags.empty()) it.set("-tags", join_tags(tags));
    return it;
}

// The pointers lead into the list itself and are good only until an item is added or the list is
// cleared.
std::vector<const DrawItem*> DrawList::of_kind(ItemKind kind) const {
    std::vector<const DrawItem*> out;
    for (const auto& it : items_)
        if (it.kind == kind) out.push_back(&it);
    return out;
}

// Compares whole tags, not parts of them. For "ab a" and the tag "a", the first piece "ab"
// differs, then pos moves to 3 and the piece "a" matches.
std::vector<const DrawItem*> DrawList::tagged(const std::string& tag) const {
    std::vector<const DrawItem*> out;
    for (const auto& it : items_) {
        auto t = it.option("-tags");
        if (!t) continue;
        std::size_t pos = 0;
        // The last piece ends at size(), which puts pos at size() + 1 and ends the loop.
        while (pos <= t->size()) {
            std::size_t end = t->find(' ', pos);
            if (end == std::string::npos) end = t->size();
            if (t->compare(pos, end - pos, tag) == 0 && end - pos == tag.size()) {
                out.push_back(&it);
                // One match is enough, so an item carrying the tag twice is still listed once.
                break;
            }
            pos = end + 1;
        }
    }
    return out;
}

const char* kind_name(ItemKind kind) {
    switch (kind) {
        case ItemKind::Line: return "line";
        case ItemKind::Polygon: return "polygon";
        case ItemKind::Rectangle: return "rectangle";
        case ItemKind::Oval: return "oval";
        case ItemKind::Arc: return "arc";
        case ItemKind::Text: return "text";
        case ItemKind::Image: return "image";
    }
    // Reached only with a value that is none of the enumerators.
    return "line";
}

// Fills lines greedily from the left. With the gap ", ", a room of 6 and one unit per character,
// "aa, bb, cc" gives "aa, bb" (6 fits) and then "cc", since adding it would make 10. The gap must
// not be empty, because the search moves on by its length.
std::vector<std::string> lines_within(const std::string& text, const std::string& gap, double room,
                                      const std::function<double(const std::string&)>& width) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t to = text.find(gap, from);
        if (to == std::string::npos) to = text.size();
        const std::string part = text.substr(from, to - from);
        // Gaps at the start, at the end or in a row leave empty parts, which are dropped.
        if (!part.empty()) {
            if (!lines.empty() && width(lines.back() + gap + part) <= room)
                lines.back() += gap + part;
            else
                lines.push_back(part);
        }
        from = to + gap.size();
    }
    // A text that is empty or made of gaps alone still gives one line, the text as it came, so
    // callers can count on at least one.
    if (lines.empty()) lines.push_back(text);
    return lines;
}

Box anchored_box(Point at, double width, double height, std::string_view anchor) {
    // "center" itself contains an e and an n, so the letter search below would take it for a
    // compass point; it is turned into an empty side first.
    const std::string_view side = anchor == "center" ? std::string_view() : anchor;
    double x0 = at.x - width / 2.0;
    // An anchor names the point of the box that lies on `at`, so an east anchor puts the box to
    // the left of it. A 4 x 6 text anchored "ne" at (10, 20) gets the box 6, 20, 10, 26.
    if (side.find('e') != std::string_view::npos) x0 = at.x - width;
    else if (side.find('w') != std::string_view::npos) x0 = at.x;
    double y0 = at.y - height / 2.0;
    if (side.find('s') != std::string_view::npos) y0 = at.y - height;
    else if (side.find('n') != std::string_view::npos) y0 = at.y;
    return {x0, y0, x0 + width, y0 + height};
}

// Takes a label of 10 x 4 wanted at 0, 0 where a box of the same size already stands, in a large
// area starting at 0, 0. Sideways to x = 10 costs 20, down to y = 4 costs 4, and up leaves the
// area, so the result is 0, 4, 10, 8.
Box place_clear(const Box& wanted, const std::vector<Box>& taken, const Box& area) {
    const double w = wanted.width();
    const double h = wanted.height();
    // Kept inside the area (at its start when larger than it).
    auto inside = [](double at, double size, double lo, double hi) {
        // std::clamp needs its lower bound not above its upper one, and hi - size falls below lo
        // when the label is larger than the area.
        return size >= hi - lo ? lo : std::clamp(at, lo, hi - size);
    };
    auto at = [&](double x0, double y0) { return Box{x0, y0, x0 + w, y0 + h}; };
    auto fits = [&](const Box& b) {
        // A label larger than the area fails this test at every place, so it ends up at `kept`.
        if (b.x0 < area.x0 || b.x1 > area.x1 || b.y0 < area.y0 || b.y1 > area.y1) return false;
        return std::none_of(taken.begin(), taken.end(), [&](const Box& t) { return t.overlaps(b); });
    };
    const Box kept = at(inside(wanted.x0, w, area.x0, area.x1), inside(wanted.y0, h, area.y0, area.y1));
    if (fits(kept)) return kept;
    // The places just past the boxes in the way, up or down and sideways,
    // and each pair of them; the nearest clear one, moving up or down
    // before moving sideways.
    std::vector<double> xs{kept.x0};
    std::vector<double> ys{kept.y0};
    // Each box adds two values per axis, so n boxes give (2n + 1) squared places to try, each
    // checked against up to n boxes.
    for (const Box& t : taken) {
        xs.push_back(t.x1);
        xs.push_back(t.x0 - w);
        ys.push_back(t.y1);
        ys.push_back(t.y0 - h);
    }
    std::optional<Box> best;
    double best_cost = 0.0;
    for (double y : ys)
        for (double x : xs) {
            const Box b = at(x, y);
            const double cost = std::abs(y - kept.y0) + 2.0 * std::abs(x - kept.x0);
            // The cost is compared first to spare the walk over `taken` for places that could not
            // win. On equal cost the earlier candidate stays, so below a box goes before above it.
            if ((!best || cost < best_cost) && fits(b)) {
                best = b;
                best_cost = cost;
            }
        }
    if (best) return *best;
    return kept;
}

namespace {

// A Tcl object held for the length of a replay.
class Held {
public:
    // A new Tcl object starts with a count of zero; the reference taken here keeps it through
    // every evaluation that uses it, and giving it back frees it if nobody else holds it.
    explicit Held(Tcl_Obj* o) : o_(o) { Tcl_IncrRefCount(o_); }
    ~Held() { Tcl_DecrRefCount(o_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Tcl_Obj* get() const { return o_; }

private:
    Tcl_Obj* o_;
};

// The result has no reference yet: whoever receives it has to take one, as Held and ItemMaker::run
// do.
Tcl_Obj* text_obj(const std::string& s) { return Tcl_NewStringObj(s.data(), static_cast<Tcl_Size>(s.size())); }

// Makes one item: texts through the filtered call (so canvas texts are
// translated), the others through the interpreter directly, their
// coordinates as numbers (the same doubles a number's shortest text would
// give back), with the words every item shares made once by the caller.
class ItemMaker {
public:
    ItemMaker(Interp& ip, const std::string& canvas)
        : ip_(ip), canvas_(canvas), path_(text_obj(canvas)), create_(Tcl_NewStringObj("create", -1)),
          coords_(Tcl_NewStringObj("coords", -1)), configure_(Tcl_NewStringObj("itemconfigure", -1)) {}

    std::string create(const DrawItem& it) {
        if (it.kind == ItemKind::Text) {
            std::vector<std::string> w = {canvas_, "create", kind_name(it.kind)};
            for (double c : it.coords) w.push_back(num(c));
            for (const auto& [k, v] : it.options) {
                w.push_back(k);
                w.push_back(v);
            }
            return ip_.call(std::move(w));
        }
        begin(create_.get());
        objv_.push_back(Tcl_NewStringObj(kind_name(it.kind), -1));
        // The objects pushed here carry no reference until run takes one for each.
        for (double c : it.coords) objv_.push_back(Tcl_NewDoubleObj(c));
        for (const auto& [k, v] : it.options) {
            objv_.push_back(text_obj(k));
            objv_.push_back(text_obj(v));
        }
        return run();
    }

    void set_coords(const std::string& id, const std::vector<double>& coords) {
        begin(coords_.get());
        objv_.push_back(text_obj(id));
        for (double c : coords) objv_.push_back(Tcl_NewDoubleObj(c));
        run();
    }

    // Sets the options of `now` whose values differ from `before` (same keys
    // in the same order); never the text of a text item.
    void set_changed(const std::string& id, const DrawItem& before, const DrawItem& now) {
        bool any = false;
        for (std::size_t i = 0; i < now.options.size(); ++i) {
            if (before.options[i].second == now.options[i].second) continue;
            if (!any) {
                begin(configure_.get());
                objv_.push_back(text_obj(id));
                any = true;
            }
            objv_.push_back(text_obj(now.options[i].first));
            objv_.push_back(text_obj(now.options[i].second));
        }
        if (any) run();
    }

private:
    // The first two words belong to the Held members and are used again for every item, so run
    // counts references only from index 2 on.
    void begin(Tcl_Obj* verb) {
        objv_.clear();
        objv_.push_back(path_.get());
        objv_.push_back(verb);
    }
    std::string run() {
        Tcl_Interp* raw = ip_.raw();
        for (std::size_t i = 2; i < objv_.size(); ++i) Tcl_IncrRefCount(objv_[i]);
        // Keeps the interpreter's memory until the result is copied, even if the command deletes
        // the interpreter.
        Tcl_Preserve(raw);
        const int rc = Tcl_EvalObjv(raw, static_cast<Tcl_Size>(objv_.size()), objv_.data(), TCL_EVAL_GLOBAL);
        for (std::size_t i = 2; i < objv_.size(); ++i) Tcl_DecrRefCount(objv_[i]);
        std::string result = Tcl_GetStringResult(raw);
        Tcl_Release(raw);
        if (rc == TCL_ERROR) {
            // If the command failed because a C++ callback threw, the original exception comes out
            // again with its own type; any other failure becomes a TclError.
            if (std::exception_ptr e = ip_.take_error(result)) std::rethrow_exception(e);
            throw TclError(result);
        }
        return result;
    }

    Interp& ip_;
    // Only a reference, so the caller's string must outlive the maker.
    const std::string& canvas_;
    const Held path_, create_, coords_, configure_;
    std::vector<Tcl_Obj*> objv_;
};

// The same item but for its coordinates and option values: a text item
// only with the same text (its translation stays with the item).
bool same_shape(const DrawItem& a, const DrawItem& b) {
    if (a.kind != b.kind || a.options.size() != b.options.size()) return false;
    for (std::size_t i = 0; i < a.options.size(); ++i) {
        if (a.options[i].first != b.options[i].first) return false;
        // set_changed goes past the call filter and would show a new wording untranslated. A text
        // whose wording changed is therefore made anew through create.
        if (a.kind == ItemKind::Text && a.options[i].first == "-text" && a.options[i].second != b.options[i].second)
            return false;
    }
    return true;
}

// The number of items on the canvas, read off the list the canvas gives
// without taking it apart into texts.
std::size_t item_count(Interp& ip, const std::string& canvas) {
    Tcl_Interp* raw = ip.raw();
    const Held path(text_obj(canvas)), find(Tcl_NewStringObj("find", -1)), all(Tcl_NewStringObj("all", -1));
    Tcl_Obj* objv[] = {path.get(), find.get(), all.get()};
    if (Tcl_EvalObjv(raw, 3, objv, TCL_EVAL_GLOBAL) != TCL_OK) throw TclError(Tcl_GetStringResult(raw));
    Tcl_Size n = 0;
    if (Tcl_ListObjLength(raw, Tcl_GetObjResult(raw), &n) != TCL_OK) throw TclError(Tcl_GetStringResult(raw));
    return static_cast<std::size_t>(n);
}

}  // namespace

std::vector<std::string> replay(Interp& ip, const std::string& canvas, const DrawList& list, bool clear) {
    // The items drawn before go only after the new ones are made: colours
    // and fonts that both use stay allocated instead of being freed and
    // asked of the display again.
    static constexpr const char* REPLACED = "kelvio::replaced";
    // The tag lands only on what is there now, so the delete below spares the new items. If a
    // create throws in between, old and new items both stay, and the next clearing replay tags and
    // removes them together.
    if (clear) ip.call_raw({canvas, "addtag", REPLACED, "all"});
    std::vector<std::string> ids;
    ids.reserve(list.size());
    ItemMaker maker(ip, canvas);
    // Each new item goes on top of the earlier ones, so list order becomes stacking order.
    for (const auto& it : list.items()) ids.push_back(maker.create(it));
    if (clear) ip.call_raw({canvas, "delete", REPLACED});
    return ids;
}

void KeptReplay::show(Interp& ip, const std::string& canvas, const DrawList& list) {
    // Anything else on the canvas (or items gone) and the canvas is drawn anew.
    if (!ids_.empty() && item_count(ip, canvas) != ids_.size()) forget();
    // Holds for a first showing, after forget, and when the last list shown was empty. In each
    // case a clearing replay sets up the record.
    if (ids_.empty()) {
        ids_ = replay(ip, canvas, list, true);
        shown_ = list.items();
        return;
    }
    ItemMaker maker(ip, canvas);
    const std::vector<DrawItem>& now = list.items();
    const std::size_t common = std::min(now.size(), shown_.size());
    std::vector<std::string> ids;
    ids.reserve(now.size());
    // Starts with the two command words, so a size above 2 later means that there is something to
    // delete.
    std::vector<std::string> gone{canvas, "delete"};
    for (std::size_t i = 0; i < common; ++i) {
        const DrawItem& before = shown_[i];
        const DrawItem& it = now[i];
        if (!same_shape(before, it)) {
            // A new item in the old one's place in the stacking order.
            std::string id = maker.create(it);
            // A new item starts on top. With 1 2 3 on the canvas and 4 replacing 2, raising gives
            // 1 2 4 3, and deleting 2 at the end leaves 1 4 3.
            ip.call_raw({canvas, "raise", id, ids_[i]});
            gone.push_back(ids_[i]);
            ids.push_back(std::move(id));
            continue;
        }
        if (before.coords != it.coords) maker.set_coords(ids_[i], it.coords);
        maker.set_changed(ids_[i], before, it);
        ids.push_back(ids_[i]);
    }
    // Old items beyond the new list's length go; new ones beyond the old length are made on top,
    // which is where the end of the list belongs.
    for (std::size_t i = common; i < shown_.size(); ++i) gone.push_back(ids_[i]);
    for (std::size_t i = common; i < now.size(); ++i) ids.push_back(maker.create(now[i]));
    if (gone.size() > 2) ip.call_raw(gone);
    // The record changes only once every call has worked. If one throws after new items were made,
    // the canvas holds more items than ids_, and the next show draws anew.
    ids_ = std::move(ids);
    shown_ = now;
}

// Touches no canvas item; what is still there is removed by the clearing replay of the next show.
void KeptReplay::forget() {
    ids_.clear();
    shown_.clear();
}

}  // namespace kelvio::tk
