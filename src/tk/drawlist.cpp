#include "tk/drawlist.hpp"

#include "tk/interp.hpp"

namespace kelvio::tk {

std::optional<std::string> DrawItem::option(const std::string& name) const {
    for (const auto& [k, v] : options)
        if (k == name) return v;
    return std::nullopt;
}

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
        if (!out.empty()) out += ' ';
        out += t;  // tags are identifiers of our own, without blanks
    }
    return out;
}

std::vector<double> flat(const std::vector<Point>& pts) {
    std::vector<double> c;
    c.reserve(pts.size() * 2);
    for (const auto& p : pts) {
        c.push_back(p.x);
        c.push_back(p.y);
    }
    return c;
}

void apply_look(DrawItem& it, const Look& look, bool has_fill) {
    if (has_fill) it.set("-fill", look.fill);
    it.set("-outline", look.outline);
    it.set("-width", num(look.width));
    if (!look.dash.empty()) it.set("-dash", look.dash);
    if (!look.tags.empty()) it.set("-tags", join_tags(look.tags));
}

}  // namespace

DrawItem& DrawList::add(ItemKind kind, std::vector<double> coords) {
    items_.push_back(DrawItem{kind, std::move(coords), {}});
    return items_.back();
}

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
    apply_look(it, look, style != "arc");
    return it;
}

DrawItem& DrawList::text(Point at, const std::string& text, const std::string& font, const std::string& colour,
                         const std::string& anchor, const std::vector<std::string>& tags) {
    DrawItem& it = add(ItemKind::Text, {at.x, at.y});
    it.set("-text", text);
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

std::vector<const DrawItem*> DrawList::of_kind(ItemKind kind) const {
    std::vector<const DrawItem*> out;
    for (const auto& it : items_)
        if (it.kind == kind) out.push_back(&it);
    return out;
}

std::vector<const DrawItem*> DrawList::tagged(const std::string& tag) const {
    std::vector<const DrawItem*> out;
    for (const auto& it : items_) {
        auto t = it.option("-tags");
        if (!t) continue;
        std::size_t pos = 0;
        while (pos <= t->size()) {
            std::size_t end = t->find(' ', pos);
            if (end == std::string::npos) end = t->size();
            if (t->compare(pos, end - pos, tag) == 0 && end - pos == tag.size()) {
                out.push_back(&it);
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
    return "line";
}

std::vector<std::string> replay(Interp& ip, const std::string& canvas, const DrawList& list, bool clear) {
    if (clear) ip.call_raw({canvas, "delete", "all"});
    std::vector<std::string> ids;
    ids.reserve(list.size());
    for (const auto& it : list.items()) {
        std::vector<std::string> w = {canvas, "create", kind_name(it.kind)};
        for (double c : it.coords) w.push_back(num(c));
        for (const auto& [k, v] : it.options) {
            w.push_back(k);
            w.push_back(v);
        }
        // Through the filtered call, so canvas texts are translated.
        ids.push_back(ip.call(std::move(w)));
    }
    return ids;
}

}  // namespace kelvio::tk
