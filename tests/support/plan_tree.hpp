#pragma once
// The plan's tree port in memory, for tests of the plan and of the commands
// that walk it without a display.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/plan/jobplan.hpp"

namespace kelvio::testing {

using app::PlanTreePort;
using app::RowLook;

// A tree in memory with the behaviour of a ttk::treeview that matters here.
class FakeTree : public PlanTreePort {
public:
    struct Row {
        std::string parent;
        RowLook look;
        bool open = false;
    };
    std::map<std::string, Row> rows;
    std::vector<std::string> order;
    std::vector<std::string> selected;
    std::string focus;
    std::string seen;
    std::string counts[3];
    std::string title, text;
    int relabels = 0;
    int wrong_relabels = 0;  // relabels whose `was` is not what the row showed, or that change nothing
    std::vector<std::string> relabelled;  // the rows relabelled, in order
    int moves = 0;
    int next = 0;

    void clear() override {
        rows.clear();
        order.clear();
        selected.clear();
        focus.clear();
    }
    std::string insert(const std::string& parent, const RowLook& look, bool open) override {
        std::string id = "I" + std::to_string(++next);
        rows[id] = {parent, look, open};
        order.push_back(id);
        return id;
    }
    void move(const std::string& row, const std::string& parent, std::size_t index) override {
        rows.at(row).parent = parent;
        order.erase(std::find(order.begin(), order.end(), row));
        const std::vector<std::string> siblings = children(parent);
        order.insert(index < siblings.size() ? std::find(order.begin(), order.end(), siblings[index]) : order.end(),
                     row);
        ++moves;
    }
    void remove(const std::vector<std::string>& gone) override {
        for (const auto& row : gone) {
            if (rows.count(row) == 0) continue;
            for (const auto& child : children(row)) remove({child});
            rows.erase(row);
            order.erase(std::find(order.begin(), order.end(), row));
            selected.erase(std::remove(selected.begin(), selected.end(), row), selected.end());
            if (focus == row) focus.clear();
        }
    }
    void relabel(const std::string& row, const RowLook& was, const RowLook& look) override {
        Row& r = rows.at(row);
        // The plan knows what the row shows, and asks only for a change.
        if (!(r.look == was) || was == look) ++wrong_relabels;
        r.look = look;
        ++relabels;
        relabelled.push_back(row);
    }
    bool is_open(const std::string& row) override { return rows.at(row).open; }
    void set_open(const std::string& row, bool open) override { rows.at(row).open = open; }
    std::vector<std::string> selection() override { return selected; }
    void set_selection(const std::vector<std::string>& r) override { selected = r; }
    std::string focus_row() override { return focus; }
    void set_focus_row(const std::string& row) override { focus = row; }
    void see(const std::string& row) override { seen = row; }
    void set_counts(const std::string& b, const std::string& c, const std::string& w) override {
        counts[0] = b;
        counts[1] = c;
        counts[2] = w;
    }
    void set_footer(const std::string& t, const std::string& x) override {
        title = t;
        text = x;
    }
    std::vector<std::string> children(const std::string& parent) const {
        std::vector<std::string> out;
        for (const auto& id : order)
            if (rows.at(id).parent == parent) out.push_back(id);
        return out;
    }
};

}  // namespace kelvio::testing
