#pragma once
// Canvas drawings as data: presenters fill a DrawList with primitives, tests
// read it back, and the Tk view replays it onto a canvas. No Tk here.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvio::tk {

struct Point {
    double x = 0;
    double y = 0;
};

enum class ItemKind { Line, Polygon, Rectangle, Oval, Arc, Text, Image };

// One canvas item: its kind, coordinates and Tk options in the order given.
struct DrawItem {
    ItemKind kind = ItemKind::Line;
    std::vector<double> coords;
    std::vector<std::pair<std::string, std::string>> options;

    // The value of an option ("-fill"), or nullopt.
    std::optional<std::string> option(const std::string& name) const;
    DrawItem& set(std::string name, std::string value);
};

// Common looks; empty strings leave Tk's default.
struct Look {
    std::string fill;
    std::string outline;
    double width = 1.0;
    std::string dash;  // Tk dash pattern, e.g. "4 2"
    std::vector<std::string> tags;
};

class DrawList {
public:
    DrawItem& line(const std::vector<Point>& pts, const std::string& colour, double width = 1.0,
                   const std::vector<std::string>& tags = {});
    DrawItem& polygon(const std::vector<Point>& pts, const Look& look);
    DrawItem& rectangle(Point a, Point b, const Look& look);
    DrawItem& oval(Point a, Point b, const Look& look);
    DrawItem& arc(Point a, Point b, double start_deg, double extent_deg, const Look& look,
                  const std::string& style = "arc");
    // font: a Tk font description; anchor: "center", "nw", ...
    DrawItem& text(Point at, const std::string& text, const std::string& font, const std::string& colour,
                   const std::string& anchor = "center", const std::vector<std::string>& tags = {});
    DrawItem& image(Point at, const std::string& image_name, const std::string& anchor = "center",
                    const std::vector<std::string>& tags = {});

    const std::vector<DrawItem>& items() const { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    // Items of one kind, or carrying one tag.
    std::vector<const DrawItem*> of_kind(ItemKind kind) const;
    std::vector<const DrawItem*> tagged(const std::string& tag) const;

private:
    DrawItem& add(ItemKind kind, std::vector<double> coords);
    std::vector<DrawItem> items_;
};

const char* kind_name(ItemKind kind);  // the canvas item type: "line", "polygon", ...

// A box on a canvas, x0 <= x1 and y0 <= y1.
struct Box {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    // They share more than an edge.
    bool overlaps(const Box& other) const {
        return x0 < other.x1 && other.x0 < x1 && y0 < other.y1 && other.y0 < y1;
    }
};

// The lines a text takes in `room` pixels when it may break only where
// `gap` stands in it: the parts between the gaps, each line as many parts
// (joined by the gap) as fit, a part wider than the room on a line of its
// own. `width` measures a line as shown.
std::vector<std::string> lines_within(const std::string& text, const std::string& gap, double room,
                                      const std::function<double(const std::string&)>& width);

// The box of a text `width` x `height` drawn at `at` with a Tk anchor
// ("center", or a compass point "n", "ne", ... "nw").
Box anchored_box(Point at, double width, double height, std::string_view anchor);

// Where a label that wants to stand at `wanted` is drawn: as near its place
// as can be, inside `area` and clear of every box of `taken` (the texts laid
// out before it). It moves to the nearest clear place just past the boxes
// in its way (a step up or down counts half a step sideways); with no clear
// place it stays where it wanted to be, kept inside the area.
Box place_clear(const Box& wanted, const std::vector<Box>& taken, const Box& area);

class Interp;
// Draws the list onto `canvas` (deleting its items first when `clear`) and
// returns the canvas ids of the new items in list order.
std::vector<std::string> replay(Interp& ip, const std::string& canvas, const DrawList& list, bool clear = true);

// Shows drawing after drawing on one canvas and keeps the items between
// them: an item in the same place of the list with the same kind and options
// (a text with the same text) only gets the coordinates and option values
// that changed; others are made anew in their place in the stacking order.
// What the canvas shows is what `replay` with clearing would show. A canvas
// with items not made here is cleared and drawn anew.
class KeptReplay {
public:
    void show(Interp& ip, const std::string& canvas, const DrawList& list);
    // Draws anew next time.
    void forget();

private:
    std::vector<DrawItem> shown_;
    std::vector<std::string> ids_;
};

}  // namespace kelvio::tk
