#pragma once
// A read-only table of the loaded machine set-up's tools.
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dialogs/dialogs.hpp"

namespace kelvio {
struct MachineSetup;
struct Tool;
}  // namespace kelvio

namespace kelvio::app {

class ToolDialog : public Dialog<bool> {
public:
    // Heading and width in pixels of each column.
    static constexpr std::array<std::pair<std::string_view, int>, 11> COLS{{
        {"T", 50},
        {"Tanım", 170},
        {"Tip", 60},
        {"Çap", 55},
        {"Kesme L", 70},
        {"Toplam L", 75},
        {"Dalma L", 70},
        {"Devir / İlerleme", 190},
        {"Yüz", 70},
        {"A açı aralığı", 100},
        {"Soğutma", 70},
    }};

    // `setup` may be null: no tool file and an empty table.
    ToolDialog(tk::Interp& ip, const std::string& master, const MachineSetup* setup);

    const std::string& tree() const { return tree_; }
    const std::string& file_label() const { return file_label_; }
    const std::string& close_button() const { return close_btn_; }

    // "Takım dosyası: " + the tool file's base name, or "-" without a set-up.
    static std::string file_line(const MachineSetup* setup);
    // The table's cells for one tool, in COLS order.
    static std::vector<std::string> row(const Tool& tool);

private:
    std::string tree_, file_label_, close_btn_;
};

}  // namespace kelvio::app
