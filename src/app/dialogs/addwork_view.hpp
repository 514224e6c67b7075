#pragma once
// The operation picker window: five artwork cards for the operation types
// and, when an operation is added, a row of face buttons. The picker's state
// and rules (the chosen type and face, the moves between cards, the face-7
// rule, the answer) are the Tk-free WorkPicker of workcards.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/dialogs/dialogs.hpp"
#include "app/dialogs/workcards.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

class AddWorkDialog : public Dialog<WorkChoice> {
public:
    struct Options {
        std::string current_type = "C";
        bool change_mode = false;
        // Folder of the card artwork; empty: assets/work-cards of the
        // application's resource folder.
        std::filesystem::path artwork_dir;
    };
    // Builds the picker over `master`. A missing or unreadable artwork file
    // raises its file failure (the window is gone again then).
    AddWorkDialog(tk::Interp& ip, const std::string& master, int default_side = 1);
    AddWorkDialog(tk::Interp& ip, const std::string& master, int default_side, const Options& options);
    ~AddWorkDialog() override;

    const WorkPicker& picker() const { return picker_; }
    const PickerScale& scale() const { return scale_; }

    // Selects a card; unknown codes are ignored.
    void pick(const std::string& code);
    // Confirms the current selection and closes the window.
    void ok();
    // Moves the selection by `step` in type order; the target takes the focus.
    void move(const std::string& code, int step);
    void paint_card(const std::string& code, bool hover = false);

    // The widgets, for the window's owner and for tests.
    const std::map<std::string, std::string>& cards() const { return cards_; }
    const std::map<std::string, tk::Image>& artwork() const { return artwork_; }
    const std::map<int, std::string>& face_buttons() const { return face_buttons_; }
    const std::string& canvas() const { return canvas_; }
    const std::string& confirm_button() const { return confirm_; }
    const std::string& cancel_button() const { return cancel_; }
    const std::string& close_button() const { return close_; }
    // Canvas item ids of a card's pieces.
    struct CardItems {
        std::string frame, image, caption, mark, tick, focus;
    };
    const CardItems& card_items(const std::string& code) const { return items_.at(code); }
    const std::string& heading_item() const { return heading_item_; }

private:
    void build_picker(const std::filesystem::path& artwork_dir);
    void build_card(const std::string& code, int x, int y, int w, int h);
    std::string font(double design_size, bool bold) const;
    void sync_faces();

    WorkPicker picker_;
    PickerScale scale_;
    std::unique_ptr<tk::Var> side_var_;
    std::map<std::string, std::string> cards_;
    std::map<std::string, tk::Image> artwork_;
    std::map<int, std::string> face_buttons_;
    std::map<std::string, CardItems> items_;
    tk::Image heading_image_;
    tk::Image heading_small_;
    std::string canvas_, confirm_, cancel_, close_, heading_item_;
    tk::Timer first_focus_;
    bool syncing_ = false;
};

}  // namespace kelvio::app
