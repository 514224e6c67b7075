#pragma once
// The buttons a dialog's row makes from a table.
#include <functional>
#include <string>
#include <vector>

#include "tk/interp.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

// One button of a row: its widget's name under the row, its text, what it does.
struct RowButton {
    const char* name;
    const char* label;
    std::function<void()> fn;
};

// Makes the buttons of `buttons` under `row`, in the table's order, each
// with the further `options`; returns their paths for the caller to lay out.
inline std::vector<std::string> make_buttons(tk::Interp& ip, tk::Commands& cmd, const std::string& row,
                                             const std::vector<RowButton>& buttons,
                                             const std::vector<std::string>& options = {}) {
    std::vector<std::string> paths;
    for (const auto& b : buttons) {
        std::vector<std::string> words{"ttk::button", row + "." + b.name, "-text", b.label};
        words.insert(words.end(), options.begin(), options.end());
        words.insert(words.end(), {"-command", cmd(b.fn)});
        ip.call(std::move(words));
        paths.push_back(row + "." + b.name);
    }
    return paths;
}

}  // namespace kelvio::app
