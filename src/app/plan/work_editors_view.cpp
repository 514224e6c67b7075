/*
 * Shows the two work editors as modal Tk windows and passes what was entered to their forms. Each
 * dialog builds its widgets in its constructor from the form's starting values and adds the
 * buttons last. A press on the apply button reads the widgets back, hands the text to the form,
 * and either shows the form's refusal or closes the window. The dialogs keep references to the
 * form and the prompter, so both must outlive the modal run. The entry functions take their result
 * from the form, not from the way the window was closed.
 */
#include "app/plan/work_editors_view.hpp"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/dialogs/dialogs.hpp"
#include "app/plan/edit_rules.hpp"
#include "app/shell/theme.hpp"

namespace kelvio::app {

namespace {

// What both editors share: the apply button runs the form, a refusal is
// shown as an error under the editor's title and keeps the window open.
class WorkEditorWindow : public DialogWindow {
public:
    WorkEditorWindow(tk::Interp& ip, const std::string& master, const char* title, const char* size,
                     const char* refusal_title, tk::Prompter& prompter)
        : DialogWindow(ip, master, title, size), refusal_title_(refusal_title), prompter_(prompter) {}

    // A window that is not open is not run, and the caller then reads the form's flag as it stood.
    void run() {
        if (is_open()) run_modal();
    }

protected:
    // The pure virtual apply() is wrapped in a lambda, so it is reached on a press and not while
    // the base is being constructed. The derived constructors call this last, when the widgets and
    // variables that apply() reads exist.
    void apply_button(const std::string& bar) { buttons(bar, planedit::APPLY, [this] { finish(apply()); }); }
    // The form's answer: the refusal text, or nullopt when it was written.
    virtual std::optional<std::string> apply() = 0;

private:
    // A refusal returns before close(), so what was typed stays on screen and can be corrected.
    void finish(const std::optional<std::string>& refusal) {
        if (refusal) {
            prompter_.error(refusal_title_, *refusal);
            return;
        }
        close();
    }
    const char* refusal_title_;
    tk::Prompter& prompter_;
};

class TechnologyDialog : public WorkEditorWindow {
public:
    TechnologyDialog(tk::Interp& ip, const std::string& master, TechnologyForm& form, tk::Prompter& prompter)
        : WorkEditorWindow(ip, master, planedit::TECH_WINDOW, "560x300", planedit::TECH_TITLE, prompter),
          form_(form) {
        const std::string body = child_path(window(), "body");
        ip.call({"ttk::frame", body, "-padding", "14"});
        ip.call({"pack", body, "-fill", "both", "-expand", "1"});
        ip.call({"ttk::label", body + ".head", "-text", planedit::TECH_HEADING, "-font", theme::UI_BOLD.spec()});
        ip.call({"grid", body + ".head", "-row", "0", "-column", "0", "-columnspan", "2", "-sticky", "w",
                 "-pady", "0 10"});
        // The index is used without a check: the form must give at least one label and an index
        // inside the list.
        const std::vector<std::string> labels = form.tool_labels();
        tool_ = std::make_unique<tk::Var>(ip, labels[form.tool_index()]);
        ip.call({"ttk::label", body + ".ltool", "-text", "Takım"});
        // Read-only, so the user picks from the list and apply() gets back the text of a label,
        // which the form turns into a tool.
        ip.call({"ttk::combobox", body + ".tool", "-state", "readonly", "-textvariable", tool_->name(), "-values",
                 ip.make_list(labels)});
        ip.call({"grid", body + ".ltool", "-row", "1", "-column", "0", "-sticky", "w", "-pady", "3"});
        ip.call({"grid", body + ".tool", "-row", "1", "-column", "1", "-sticky", "ew", "-pady", "3"});
        // Row 0 holds the heading and row 1 the tool, so value 0 goes to row 2 and value 2 to row
        // 4. The variables are stored in the order of the captions, and apply() relies on that
        // order.
        for (std::size_t i = 0; i < TechnologyForm::FIELD_LABELS.size(); ++i) {
            const std::string n = std::to_string(i);
            const std::string row = std::to_string(i + 2);
            fields_.push_back(std::make_unique<tk::Var>(ip, form.values()[i]));
            ip.call({"ttk::label", body + ".l" + n, "-text", TechnologyForm::FIELD_LABELS[i]});
            ip.call({"ttk::entry", body + ".e" + n, "-textvariable", fields_.back()->name()});
            ip.call({"grid", body + ".l" + n, "-row", row, "-column", "0", "-sticky", "w", "-pady", "3", "-padx",
                     "0 10"});
            ip.call({"grid", body + ".e" + n, "-row", row, "-column", "1", "-sticky", "ew", "-pady", "3"});
        }
        ip.call({"grid", "columnconfigure", body, "1", "-weight", "1"});
        const std::string bar = child_path(window(), "bar");
        ip.call({"ttk::frame", bar, "-padding", "14 0 14 14"});
        // The packer gives out space in packing order, so placing the bar before the body keeps
        // the buttons visible when the window gets small.
        ip.call({"pack", bar, "-fill", "x", "-side", "bottom", "-before", body});
        apply_button(bar);
    }

private:
    std::optional<std::string> apply() override {
        std::vector<std::string> values;
        for (const auto& f : fields_) values.push_back(f->get());
        return form_.apply(tool_->get(), values);
    }
    TechnologyForm& form_;
    // The widgets know the variables by name, so the dialog holds them for as long as it lives.
    std::unique_ptr<tk::Var> tool_;
    std::vector<std::unique_ptr<tk::Var>> fields_;
};

class MarksDialog : public WorkEditorWindow {
public:
    MarksDialog(tk::Interp& ip, const std::string& master, MarksForm& form, tk::Prompter& prompter)
        : WorkEditorWindow(ip, master, planedit::MARKS_WINDOW, "580x380", planedit::MARKS_WINDOW, prompter),
          form_(form) {
        const std::string body = child_path(window(), "body");
        ip.call({"ttk::frame", body, "-padding", "12"});
        const std::string bar = child_path(window(), "bar");
        ip.call({"ttk::frame", bar, "-padding", "12 0 12 12"});
        // The bar is packed ahead of the body here, which gives the buttons their space first
        // without a -before option.
        ip.call({"pack", bar, "-fill", "x", "-side", "bottom"});
        ip.call({"pack", body, "-fill", "both", "-expand", "1"});
        ip.call({"ttk::label", body + ".head", "-text", planedit::MARKS_HEADING, "-font", theme::UI_BOLD.spec()});
        ip.call({"ttk::label", body + ".hint", "-text", planedit::MARKS_HINT, "-foreground",
                 std::string(theme::C["muted"]), "-wraplength", "540"});
        text_ = body + ".text";
        ip.call({"text", text_, "-height", "10", "-wrap", "word", "-font", theme::MONO.spec()});
        ip.call({"pack", body + ".head", "-anchor", "w"});
        ip.call({"pack", body + ".hint", "-anchor", "w", "-pady", "4 8"});
        ip.call({"pack", text_, "-fill", "both", "-expand", "1"});
        ip.call({text_, "insert", "1.0", form.text()});
        apply_button(bar);
    }

private:
    // Tk's text widget ends its content with a newline of its own; end-1c leaves it out, so an
    // empty box gives an empty text.
    std::optional<std::string> apply() override { return form_.apply(interp().call({text_, "get", "1.0", "end-1c"})); }
    MarksForm& form_;
    std::string text_;
};

}  // namespace

bool edit_technology(tk::Interp& ip, const std::string& master, TechnologyForm& form, tk::Prompter& prompter) {
    TechnologyDialog dialog(ip, master, form, prompter);
    dialog.run();
    return form.applied();
}

bool edit_marks(tk::Interp& ip, const std::string& master, MarksForm& form, tk::Prompter& prompter) {
    MarksDialog dialog(ip, master, form, prompter);
    dialog.run();
    return form.applied();
}

}  // namespace kelvio::app
