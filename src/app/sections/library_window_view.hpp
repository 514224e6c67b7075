#pragma once
// The profile library window: a job dialog over ProfileLibraryEditor. The
// caller opens it with modal() and applies the answer (the form's profile)
// to a bar.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/dialogs.hpp"
#include "app/sections/library_window.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"

namespace kelvio::app {

class ProfileDialog : public Dialog<ProfileRecord> {
public:
    struct Options {
        std::vector<const BarRec*> current_bars;  // the job's bars
        std::string select_ident;                 // a code to select at opening
        std::vector<OutsideProfile> nortv_items;  // the outside data folder's records
        SalvernaData* nortv = nullptr;            // its reader
        // The master's CAD editor hand-off; the button shows only with it.
        std::function<void(const std::string&)> open_cad;
        ProfileStore* store = nullptr;  // default: profile_store()
    };

    // Builds the window over `master`, which raises <<ProfileLibraryChanged>>
    // after a CAD import; the window reloads on it while it is open.
    ProfileDialog(tk::Interp& ip, const std::string& master, Options options);
    ProfileDialog(tk::Interp& ip, const std::string& master);
    ~ProfileDialog() override;

    ProfileLibraryEditor& editor() { return *editor_; }

    // Widget paths (for the window's own tests).
    const std::string& table() const { return table_; }
    const std::string& search_entry() const { return search_; }
    const std::string& canvas() const { return canvas_; }
    const std::string& preview_label() const { return line_; }
    const std::string& rotation_box() const { return rot_box_; }
    const std::string& mirror_box() const { return mirror_box_; }
    // The entry of a FIELDS key, or of "dxf".
    std::string entry(const std::string& key) const;
    // The button with that text ("" when there is none).
    std::string button(const std::string& text) const;

private:
    void fill_table();
    void show_selection();
    void sync_form();
    void draw();
    void table_selected();
    void closing();

    tk::TkPrompter prompter_;
    tk::TkScheduler scheduler_;
    std::string table_, search_, canvas_, line_, rot_box_, mirror_box_;
    std::map<std::string, std::string> entries_;
    std::map<std::string, std::string> buttons_;
    std::unique_ptr<tk::Var> q_;
    std::map<std::string, std::unique_ptr<tk::Var>> vars_;  // FIELDS keys, "dxf", "rot", "mirror"
    bool syncing_ = false;
    tk::Command destroy_cmd_;
    tk::Command changed_cmd_;
    std::string old_binding_;
    bool bound_ = false;
    std::unique_ptr<ProfileLibraryEditor> editor_;
};

}  // namespace kelvio::app
