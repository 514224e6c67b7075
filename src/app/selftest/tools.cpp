/*
 * Drives the tool database window and the tool editor for the self-test, with both windows
 * withdrawn once they are built. Counts and selections go through the presenters and layouts,
 * while the column list and the search text go through Tk widgets. The database has to be opened
 * before anything reads it, and the editor, which takes the first tool of that database, before
 * its fields or sections are asked for, because the accessors dereference their pointers
 * unchecked.
 */
#include "app/selftest/parts.hpp"

#include "app/tools/toolbrowser.hpp"
#include "app/tools/toolbrowser_view.hpp"
#include "app/tools/tooldlg.hpp"
#include "app/tools/tooldlg_view.hpp"
#include "app/tools/tooleditor_view.hpp"
#include "kelvio/machine/tooldb.hpp"
#include "tk/interp.hpp"

namespace kelvio::app::selftest {

// The interpreter and the prompter are held by reference, so both must outlive this object.
struct ToolWindows::Impl {
    tk::Interp& ip;
    tk::Prompter& prompter;
    std::unique_ptr<ToolDatabaseWindow> db;
    std::unique_ptr<ToolEditWindow> editor;

    void hide(const std::string& window) {
        if (ip.exists(window)) ip.call({"wm", "withdraw", window});
    }
};

ToolWindows::ToolWindows(tk::Interp& ip, tk::Prompter& prompter) : impl_(new Impl{ip, prompter, {}, {}}) {}
ToolWindows::~ToolWindows() { close(); }

void ToolWindows::open_database(const std::string& tool_path) {
    impl_->db = std::make_unique<ToolDatabaseWindow>(impl_->ip, ".", tool_path, std::function<void()>{}, Authorize{},
                                                     &impl_->prompter);
    impl_->hide(impl_->db->window());
}

std::size_t ToolWindows::tools() const { return impl_->db->presenter().tf().tools.size(); }
std::size_t ToolWindows::rows() const { return impl_->db->presenter().rows().size(); }
// Tk returns the option as one Tcl list string, so it is split before the elements are counted.
std::size_t ToolWindows::columns() const {
    return impl_->ip.split_list(impl_->ip.call({impl_->db->browser().tree(), "cget", "-columns"})).size();
}
std::string ToolWindows::total_counter() const { return impl_->db->presenter().browser().total; }

void ToolWindows::search(const std::string& text) {
    // Typed into the window's search field, as a user would.
    tk::Interp& ip = impl_->ip;
    // The variable's name is read from the entry itself; setting it changes the entry's text and
    // fires its write traces, and the update runs pending events before the caller counts rows.
    const std::string var = ip.call({impl_->db->browser().search_entry(), "cget", "-textvariable"});
    ip.call({"set", var, text});
    ip.update();
}

void ToolWindows::clear_filters() { impl_->db->presenter().browser().clear_filters(); }

bool ToolWindows::open_editor() {
    ToolFile& tf = impl_->db->presenter().tf();
    // This check must precede front(), which is undefined on an empty vector.
    if (tf.tools.empty()) return false;
    impl_->editor = std::make_unique<ToolEditWindow>(impl_->ip, impl_->db->window(), tf.tools.front(), tf.materials(),
                                                     &impl_->prompter);
    impl_->hide(impl_->editor->window());
    return true;
}

std::vector<std::string> ToolWindows::editor_fields() const {
    std::vector<std::string> keys;
    for (const ToolFieldSpec& f : impl_->editor->presenter().fields()) keys.push_back(f.key);
    return keys;
}
std::size_t ToolWindows::editor_sections() const { return impl_->editor->layout().sections.size(); }
void ToolWindows::select_section(std::size_t index) { impl_->editor->layout().select(index); }
std::size_t ToolWindows::active_section() const { return impl_->editor->layout().active; }

// The editor goes first because its parent is the database window. Resetting an empty pointer does
// nothing, so a call before the destructor's own is harmless.
void ToolWindows::close() {
    impl_->editor.reset();
    impl_->db.reset();
}

}  // namespace kelvio::app::selftest
