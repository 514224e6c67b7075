#pragma once
// The operation macro library window: a top-level window over
// MacroLibraryPresenter. The main window opens it with show_macro_library
// (or builds it and calls modal()) and rebuilds the plan when works were
// added or the selection was saved as a macro.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/macrodlg.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"

namespace kelvio::app {

class MacroLibraryDialog {
public:
    // Reads the library first (a read failure passes to the caller and no
    // window is made), then builds the window over `master` and fills it.
    MacroLibraryDialog(tk::Interp& ip, const std::string& master, Document& doc, std::vector<WorkRec*> sources,
                       CutRec* target, MacroHost host = {},
                       std::optional<std::filesystem::path> library = std::nullopt);
    ~MacroLibraryDialog();
    MacroLibraryDialog(const MacroLibraryDialog&) = delete;
    MacroLibraryDialog& operator=(const MacroLibraryDialog&) = delete;

    // Grabs input, waits until the window is closed and returns `result`.
    const std::optional<std::vector<WorkRec*>>& modal();
    const std::optional<std::vector<WorkRec*>>& result() const { return presenter_->result; }
    bool saved_selection() const { return presenter_->saved_selection; }
    bool is_open() const;
    // Closes the window (the pending note is cancelled first).
    void destroy();

    MacroLibraryPresenter& presenter() { return *presenter_; }
    const std::string& window() const { return window_; }
    // Widget paths (for the window's own tests).
    const std::string& list() const { return list_; }
    const std::string& preview() const { return preview_; }
    const std::string& search_entry() const { return search_entry_; }
    const std::string& name_entry() const { return name_entry_; }
    const std::string& limit_entry() const { return limit_entry_; }
    const std::string& apply_button() const { return apply_button_; }
    const std::string& save_button() const { return save_button_; }
    const std::string& rename_button() const { return rename_button_; }
    const std::string& delete_button() const { return delete_button_; }
    const std::string& limit_button() const { return limit_button_; }
    const std::string& close_button() const { return close_button_; }
    const std::string& batch_label() const { return batch_label_; }
    const std::string& status_label() const { return status_label_; }
    const std::string& detail_label() const { return detail_label_; }
    const std::string& note_label() const { return note_label_; }

private:
    void build(const std::string& icon);
    void sync_list();
    void sync_detail();
    void sync_texts();
    void row_selected();
    std::string action(std::function<void()> fn);

    tk::Interp& ip_;
    std::string master_, window_;
    std::unique_ptr<tk::TkPrompter> prompter_;
    std::unique_ptr<tk::TkScheduler> scheduler_;
    std::unique_ptr<MacroLibraryPresenter> presenter_;
    std::unique_ptr<tk::Var> query_var_, name_var_, limit_var_;
    std::string list_, preview_, search_entry_, name_entry_, limit_entry_, apply_button_, save_button_,
        rename_button_, delete_button_, limit_button_, close_button_, batch_label_, status_label_, detail_label_,
        note_label_;
    tk::Command destroy_cmd_;
    bool syncing_ = false;
};

// Opens the window modally and reports what it did. A library that cannot be
// read is a failure of this call (the caller shows it); nothing is opened then.
MacroDialogOutcome show_macro_library(tk::Interp& ip, const std::string& master, Document& doc,
                                      std::vector<WorkRec*> sources, CutRec* target, MacroHost host = {},
                                      std::optional<std::filesystem::path> library = std::nullopt);

}  // namespace kelvio::app
