#pragma once
// The windows of the post-processor script editor and the profile section
// editor, over the presenters of editors.hpp.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/cad_window.hpp"
#include "app/dialogs/editors.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

// The administrator's post editor: a top-level window transient to its
// master. The password is the one the main window verified; an empty one is
// refused before any window exists.
class PostEditorDialog : private ScriptArea {
public:
    PostEditorDialog(tk::Interp& ip, const std::string& master, const std::filesystem::path& path,
                     Secret password);
    ~PostEditorDialog() override;
    PostEditorDialog(const PostEditorDialog&) = delete;
    PostEditorDialog& operator=(const PostEditorDialog&) = delete;

    // Grabs input and waits until the window closes; returns `result`.
    std::optional<std::filesystem::path> modal();

    const std::string& window() const { return w_; }
    const std::string& text_widget() const { return text_; }
    PostEditor& editor() { return *editor_; }
    const std::optional<std::filesystem::path>& result() const { return editor_->result(); }

private:
    std::string text() const override;
    void set_text(const std::string& text) override;
    void clear_modified() override;
    void show_path(const std::string& line) override;
    void show_scripts(const std::vector<std::string>& names, const std::string& current) override;
    void build();

    tk::Interp& ip_;
    std::string master_;
    std::string w_;
    std::string text_;
    tk::TkPrompter prompter_;
    std::unique_ptr<PostEditor> editor_;
    tk::Commands cmd_{ip_};
    std::unique_ptr<tk::Var> path_var_, script_var_;
};

// The profile section editor: a top-level window transient to its master,
// working on copies of the section.
class ProfileCadDialog : public CadWindow<ProfileCad> {
public:
    ProfileCadDialog(tk::Interp& ip, const std::string& master, const ProfileSection& section,
                     const std::string& title = "Sektra CAD", const std::string& path = {});

    ProfileSection section() const { return cad_->section(); }

private:
    void build();
    void refresh();

    tk::Var* hint_var_ = nullptr;
};

}  // namespace kelvio::app
