/*
 * Runs the application's windows through a chain of numbered checks and writes the outcome to a
 * report file. run_setup_check makes the interpreter, run redirects the settings and profile files
 * into a temporary folder, and Run::go carries out the steps. The steps build on each other: the
 * window and machine set-up come first, the macro steps fill a batch document, and that document
 * later replaces the window's own. A failed check throws and ends the chain, so the report holds
 * either the JSON of a full pass or a trace that names the step.
 */
#include "app/selftest/selftest.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <system_error>
#include <utility>

#include "app/dialogs/macrodlg_view.hpp"
#include "app/dialogs/settings_view.hpp"
#include "app/fields/edits.hpp"
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/plan/jobplan_view.hpp"
#include "app/plan/planmenu_view.hpp"
#include "app/sections/profile_library.hpp"
#include "app/selftest/parts.hpp"
#include "app/shell/config.hpp"
#include "app/shell/relabel.hpp"
#include "app/tools/toolmatch.hpp"
#include "app/tools/toolmatch_view.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/convert/convert.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/desktop/sektra_bridge.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/platform/process.hpp"
#include "kelvio/sections/cad.hpp"
#include "kelvio/sections/dxf.hpp"
#include "kelvio/sections/nortv.hpp"
#include "tk/interp.hpp"
#include "tk/prompter.hpp"

namespace fs = std::filesystem;

namespace kelvio::app::selftest {

// ------------------------------------------------------------------ report

json::Json report_json(const Report& r) {
    // In this file the report is built only after go() has returned, so "ok" needs no test here.
    // The fixed 200 and 5 repeat the values that steps 33 and 36 insist on and must be changed
    // together with them.
    json::Json j = json::Json::object();
    j["ok"] = true;
    j["version"] = VERSION;
    j["title"] = r.title;
    j["standalone"] = true;
    j["external_cam_data"] = false;
    j["installed"] = r.installed;
    j["machine"] = r.machine;
    j["tools"] = r.tools;
    j["tool_editor"] = true;
    j["section_popup"] = true;
    j["tool_matching"] = true;
    j["tool_browser"] = true;
    j["sektra"] = true;
    j["sektra_ui"] = true;
    j["tool_editor_fields"] = r.tool_editor_fields;
    j["toolbar_icons"] = r.toolbar_icons;
    j["plan_icons"] = r.plan_icons;
    j["plan_row_height"] = r.plan_row_height;
    j["operation_macros"] = true;
    j["macro_batch"] = true;
    j["macro_shortcut"] = "Ctrl+M";
    j["macro_batch_x_mm"] = 200;
    j["operation_cards"] = 5;
    j["tk"] = r.tk;
    return j;
}

std::string report_text(const Report& r) { return json::dump(report_json(r), 2); }

std::string trace_text(const std::string& step, const std::exception& failure,
                       const std::vector<std::string>& messages) {
    // The message boxes come before the step and the failure, because a box answered during the
    // run often explains the exception that followed.
    std::string out = "Setup check failed\n";
    for (const std::string& m : messages) out += "  message box: " + m + "\n";
    return out + "  " + step + "\n" + runtime::failure_trace(failure);
}

// ------------------------------------------------------------------ temporary folder

TempFolder::TempFolder() {
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    // Draws a new random name on each pass. A name that is already taken makes create_directory
    // return false, and the loop tries again; after attempts 0 to 20, that is 21 failures, it
    // gives up with the last path in the message.
    for (int attempt = 0;; ++attempt) {
        std::uniform_int_distribution<unsigned long long> pick;
        const std::string name = TEMP_PREFIX + std::to_string(pick(rd) % 1000000000000ULL);
        fs::path p = base / name;
        std::error_code ec;
        // True only when this call created the folder. An existing folder is thus not adopted,
        // which matters because the destructor deletes the folder with everything in it.
        if (fs::create_directory(p, ec)) {
            path_ = std::move(p);
            return;
        }
        if (attempt >= 20) throw IoError("Geçici klasör oluşturulamadı: " + utf8_of(p));
    }
}

TempFolder::~TempFolder() {
    // A destructor must not throw, so a folder that cannot be removed is left behind silently.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// ------------------------------------------------------------------ probes

Probes& probes() {
    // One shared object, created on first use. A caller can fill in a probe before the run, and
    // step 7 then uses it in place of the real settings dialog.
    static Probes p;
    return p;
}

namespace {

// Message boxes of the hidden windows: noted, never shown; every question is
// answered no.
class QuietPrompter : public tk::Prompter {
public:
    // Also filled by the toolkit box commands that Run installs, so the trace shows both kinds in
    // the order in which they appeared.
    std::vector<std::string> messages;
    void message(tk::MessageKind, const std::string& title, const std::string& text) override {
        messages.push_back(title + ": " + text);
    }
    bool ask_yes_no(const std::string&, const std::string&) override { return false; }
    // The empty optional stands for cancel here, as distinct from a plain no.
    std::optional<bool> ask_yes_no_cancel(const std::string&, const std::string&) override { return std::nullopt; }
    bool ask_ok_cancel(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> ask_string(const std::string&, const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<Secret> ask_secret(const std::string&, const std::string&) override { return std::nullopt; }
    std::optional<fs::path> open_file(const std::string&, const std::vector<tk::FileType>&, const fs::path&) override {
        return std::nullopt;
    }
    std::optional<fs::path> save_file(const std::string&, const std::vector<tk::FileType>&, const fs::path&,
                                      const std::string&, const std::string&) override {
        return std::nullopt;
    }
    std::optional<fs::path> choose_folder(const std::string&, const fs::path&) override { return std::nullopt; }
};

// Through the one writer: a FIFO or a device in the report's place is
// refused instead of opened, and a half-written report never stands.
void write_utf8(const fs::path& path, const std::string& text) {
    try {
        write_file_durable(path, text);
    } catch (const std::exception&) {
        // Whatever went wrong, the caller gets an IoError with the report's path; run() answers it
        // with exit code 1.
        throw IoError("Rapor yazılamadı: " + utf8_of(path));
    }
}

// Puts the settings file, the profile library and the outside data folder
// look-up aside for the run and back afterwards.
class Isolation {
public:
    // The old paths are copied in the initialiser list, before the body overwrites the globals.
    // The object must exist before the main window is built, or the window would read the user's
    // own files.
    explicit Isolation(const fs::path& dir)
        : cfg_(CFG_FILE), profiles_(profile_store().profile_file), hidden_(profile_store().hidden_file) {
        CFG_FILE = dir / "settings.json";
        profile_store().profile_file = dir / "profiles.json";
        profile_store().hidden_file = dir / "hidden-profiles.json";
        // A finder that names no folder keeps an installed outside program out of the run, which
        // is what step 4 then verifies.
        set_data_dir_finder([](const std::string&) { return std::string(); });
    }
    ~Isolation() {
        // Runs on failure too, because run() holds the object as a local and unwinding destroys
        // it. Leaving it out would keep the process pointed at files in a deleted folder.
        set_data_dir_finder({});
        profile_store().hidden_file = hidden_;
        profile_store().profile_file = profiles_;
        CFG_FILE = cfg_;
    }
    Isolation(const Isolation&) = delete;
    Isolation& operator=(const Isolation&) = delete;

private:
    fs::path cfg_, profiles_, hidden_;
};

// Every window under `root` (itself included), parents first.
std::vector<std::string> descendants(tk::Interp& ip, const std::string& root) {
    // The vector is result and queue at once: the loop reads its size anew and so reaches the
    // children it has just appended. With a and b under the root and c under a, the order is root,
    // a, b, c. It goes by index because push_back may move the elements.
    std::vector<std::string> out{root};
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (std::string& child : ip.split_list(ip.call({"winfo", "children", out[i]}))) out.push_back(std::move(child));
    }
    return out;
}

// Asking a Tk widget for an option it does not have raises an error, so widgets without a text
// simply yield an empty one and the search can go on.
std::string option_or_empty(tk::Interp& ip, const std::string& w, const char* option) {
    try {
        return ip.call({w, "cget", option});
    } catch (const std::exception&) {
        return {};
    }
}

// Evaluated at compile time: a type without an accessible member called section gives false
// instead of a compile error. Step 24 asks this about MainWindow.
template <class W>
constexpr bool has_section_member = requires(W& w) { w.section; };

// The main window as the self-test drives it: the state through its
// presenter, the widgets through Tk where the window puts them, and the
// window's commands the presenter does not offer, each in one place here.
class WindowDriver {
public:
    // Holds references only, so the driver must not be used once the main window is gone.
    WindowDriver(tk::Interp& ip, MainWindow& w) : ip_(ip), w_(w) {}
    MainPresenter& presenter() { return w_.presenter(); }
    Document& doc() { return presenter().doc(); }

    // The profile section popup, "" while it is not open.
    std::string section_popup() const { return ip_.exists(SECTION_POPUP) ? SECTION_POPUP : std::string(); }
    void show_section_popup(double x_root, double y_root) { presenter().show_section(x_root, y_root); }
    // The ribbon's buttons' pictures, loaded (a size), each once.
    std::set<std::string> ribbon_images() const {
        std::set<std::string> out;
        for (const std::string& group : ip_.split_list(ip_.call({"winfo", "children", RIBBON})))
            for (const std::string& button : ip_.split_list(ip_.call({"winfo", "children", group}))) {
                // Other children of a group may have no -image option, and cget would then raise
                // an error. "Button" is the class of the classic Tk button; the themed one reports
                // "TButton" and would be skipped.
                if (ip_.call({"winfo", "class", button}) != "Button") continue;
                const std::string image = ip_.call({button, "cget", "-image"});
                // Two buttons that share one image add a single entry, so the set's size can be
                // lower than the number of buttons.
                if (!image.empty() && tk::to_int(ip_.call({"image", "width", image})) > 0) out.insert(image);
            }
        return out;
    }
    // Whether the ribbon's "Makrolar" button shows its picture.
    bool macros_button_has_image() const {
        return ip_.exists(MACROS_BUTTON) && !ip_.call({MACROS_BUTTON, "cget", "-image"}).empty();
    }
    // Whether a bind tag put in front of the root window's own takes Ctrl+M.
    bool ctrl_m_bound() const {
        for (const std::string& tag : ip_.split_list(ip_.call({"bindtags", "."}))) {
            // Bindings on the window itself or on "all" do not count: the check is about a tag
            // that is served separately from them.
            if (tag == "." || tag == "all") continue;
            if (!ip_.call({"bind", tag, "<Control-m>"}).empty()) return true;
        }
        return false;
    }
    void select(const PlanItem& item) { presenter().choose(item); }
    void rebuild_tree() { presenter().job_changed(); }
    FieldChanges& fields() { return presenter().fields(); }
    const JobPlanPanel* plan() const { return w_.plan_panel(); }

private:
    // Path names that the main window gives its widgets. Moving the ribbon, or a group or button
    // in it, calls for the same change here, or steps 25 and 28 look in the wrong place.
    static constexpr const char* SECTION_POPUP = ".secpop";
    static constexpr const char* RIBBON = ".rib.c.f";
    static constexpr const char* MACROS_BUTTON = ".rib.c.f.g2.b2";
    tk::Interp& ip_;
    MainWindow& w_;
};

std::string number_text(double v) { return text::format_repr(v); }

class Run {
public:
    Run(tk::Interp& ip, const fs::path& dir) : ip_(ip), dir_(dir) {
        // The windows of the test stay hidden and nobody answers a box: the
        // toolkit's message and file boxes are answered "no" / cancelled,
        // and their texts are kept for the trace.
        for (const char* box : {"tk_messageBox", "tk_getOpenFile", "tk_getSaveFile", "tk_chooseDirectory"}) {
            const std::string name = box;
            // The callback captures this, so a Run must stay where it was built for as long as the
            // commands exist.
            boxes_.push_back(ip_.command(name, [this, name](const tk::Args& args) -> std::string {
                std::string type, title, message;
                // Options come as name and value pairs after the command word at index 0; a last
                // name without a value is ignored.
                for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
                    if (args[i] == "-type") type = args[i + 1];
                    if (args[i] == "-title") title = args[i + 1];
                    if (args[i] == "-message") message = args[i + 1];
                }
                prompter_.messages.push_back(name + " " + title + ": " + message);
                // The file and folder boxes give an empty string, which is also what Tk returns
                // when a user cancels them.
                if (name != "tk_messageBox") return {};
                // Tk's message box returns the name of the pressed button, so the answer has to be
                // one that the requested type offers: "no" for yesno, "cancel" for the three types
                // that have that button, and "ok" for a plain box.
                if (type == "yesno") return "no";
                if (type == "yesnocancel" || type == "okcancel" || type == "retrycancel") return "cancel";
                return "ok";
            }));
        }
    }
    const std::vector<std::string>& messages() const { return prompter_.messages; }

    Report go();

private:
    // Runs one numbered step; a failure inside carries the step's name.
    template <class F>
    void step(int n, const std::string& what, F&& fn) {
        // Set before the body runs, so that after an exception step_ still names the step that
        // threw. settle() is reached only when the body passed.
        step_ = "step " + std::to_string(n) + ": " + what;
        fn();
        settle();
    }
    // Steps 39 to 42 pass an empty text, so in their traces it is the step's name that tells what
    // failed.
    void check(bool ok, const std::string& message) {
        if (!ok) throw CheckFailed(message);
    }
    // Handles pending events and idle callbacks, so that delayed layout and redraws are finished
    // before the next step reads the widgets.
    void settle() { ip_.update(); }
    void hide(const std::string& window) {
        if (ip_.exists(window)) ip_.call({"wm", "withdraw", window});
    }

    tk::Interp& ip_;
    fs::path dir_;
    QuietPrompter prompter_;
    std::string step_;
    std::unique_ptr<MainWindow> w_;
    std::unique_ptr<ToolMatchDialog> match_;
    // Filled in step 34, converted in step 35 and moved into the main window in step 38.
    std::optional<Document> batch_doc_;
    // Declared last and so destroyed first, before prompter_, whose message list the callbacks
    // write to.
    std::vector<tk::Command> boxes_;

public:
    const std::string& current_step() const { return step_; }
    // The match dialog was built on the document of the main window and therefore goes first.
    // Calling this after step 37 has already dropped the dialog does no harm, since resetting an
    // empty pointer does nothing.
    void teardown() {
        match_.reset();
        w_.reset();
    }
};

// Returns a report only when every step passed. Its locals, such as the tool windows and the macro
// dialog, are destroyed while an exception unwinds, so they are gone before run() calls
// teardown().
Report Run::go() {
    Report report;
    std::optional<WindowDriver> driver;
    WindowDriver* w = nullptr;

    step(2, "main window", [&] {
        w_ = std::make_unique<KelvioWindow>(ip_, "", &prompter_);
        // emplace returns the object inside the optional. The pointer stays good because driver is
        // not assigned again.
        w = &driver.emplace(ip_, *w_);
        hide(".");
    });
    MainPresenter& state = w->presenter();
    step(3, "machine set-up", [&] { check(state.loaded_setup() != nullptr, "Bundled machine did not load"); });
    // The dereference relies on step 3, which throws on a null set-up. The reference is used up to
    // the last step, so nothing in between may load another machine.
    MachineSetup& setup = *state.loaded_setup();
    step(4, "outside data folder", [&] {
        const SalvernaData* outside = state.outside_data();
        // No reader at all and a reader that found no data both pass; only a usable one fails.
        check(outside == nullptr || !outside->ok(), "Self-check borrowed an external profile installation");
    });
    step(5, "tool file", [&] { check(machine_store::is_resource(setup.tool_path), "Tools were loaded from an external file"); });
    step(6, "extra plunge depth", [&] {
        // Compared as text, so "0.0" would fail although it is the same number. Step 7 compares
        // the dialog's value in the same way.
        check(setup.machine.s("_KelvioDepthExtra") == "0", "Default depth extra must be zero");
    });
    step(7, "settings dialog", [&] {
        // With a probe set, the dialog is not built at all; otherwise the value is read from a
        // real dialog over the window's settings.
        const auto& probe = probes().settings_depth_extra;
        std::string depth_extra;
        if (probe) {
            depth_extra = probe(state);
        } else {
            SettingsDialog dialog(ip_, ".", state.cfg(), prompter_);
            depth_extra = dialog.v_depth_extra();
        }
        check(depth_extra == "0", "Depth extra setting did not load");
    });
    step(8, "title", [&] {
        report.title = ip_.call({"wm", "title", "."});
        check(report.title.starts_with("Kelvio"), "Wrong application name");
    });
    step(9, "plan panel", [&] { check(w->plan() != nullptr, "Plan artwork did not load"); });
    // Step 9 refused a null panel, which makes this reference valid; later steps read the rows and
    // icons through it.
    const JobPlanPanel& plan = *w->plan();
    // Counts like this one, the 11 tool columns of step 16 and the 20 toolbar pictures of step 28
    // are exact. Adding or removing an item in the application must be matched here.
    step(9, "plan artwork", [&] { check(plan.icons.size() == 19, "Plan artwork did not load"); });
    step(10, "inactive plan artwork", [&] {
        check(plan.inactive_icons.size() == 19, "Inactive plan artwork did not load");
    });
    step(11, "inactive plan artwork size", [&] {
        const auto a = plan.inactive_icons.find("C");
        const auto b = plan.icons.find("C");
        // Both look-ups are tested before either iterator is read, so a missing "C" fails the
        // check instead of reading past the map.
        check(a != plan.inactive_icons.end() && b != plan.icons.end() && a->second.width() == b->second.width(),
              "Inactive plan artwork has wrong size");
    });
    step(12, "plan rows", [&] {
        for (const std::string& row : plan.plan().rows()) {
            check(ip_.call({plan.tree, "item", row, "-text"}).find('\n') == std::string::npos,
                  "Plan rows are not compact");
        }
    });
    {
        // One enabled and one disabled entry, so the menu has to prepare a normal picture for step
        // 13 and a greyed one for step 14.
        std::vector<PlanAction> actions;
        actions.push_back(PlanAction{"copy", "Kopyala", [] {}, "", true, false});
        actions.push_back(PlanAction{"paste", "Yapıştır", [] {}, "", false, false});
        PlanContextMenu menu(ip_, ".", "İşlem", std::move(actions));
        step(13, "popup artwork", [&] {
            const auto it = menu.icons.find("copy");
            check(it != menu.icons.end() && it->second.width() == menu.icon_size, "Popup artwork has wrong native size");
        });
        // Takes the menu off the screen before the events of step 14 are handled. The icon maps
        // are members of the menu object and can still be read after this.
        menu.close(false);
        step(14, "disabled popup artwork", [&] {
            const auto it = menu.disabled_icons.find("paste");
            check(it != menu.disabled_icons.end() && it->second.width() == menu.icon_size,
                  "Disabled popup artwork missing");
        });
    }
    ToolWindows tools(ip_, prompter_);
    step(15, "tool database window", [&] {
        tools.open_database(setup.tool_path);
        report.tools = static_cast<long long>(tools.tools());
        check(tools.rows() > 0, "Archive tool database is empty");
    });
    step(16, "tool columns", [&] { check(tools.columns() == 11, "Tool columns changed"); });
    step(17, "tool browser counters", [&] {
        check(tools.total_counter() == std::to_string(tools.tools()), "Tool browser counters failed");
    });
    step(18, "tool search", [&] {
        // A text made up so that no tool should contain it. The empty table it leaves gives step
        // 19 its meaning: clearing the filter must bring the rows back from 0 to the full number.
        tools.search("__NO_TOOL_MATCH__");
        check(tools.rows() == 0, "Tool search did not filter");
    });
    step(19, "tool filter reset", [&] {
        tools.clear_filters();
        check(tools.rows() == tools.tools(), "Tool filter reset failed");
    });
    std::vector<std::string> fields;
    // Captures the list by reference, so step 21 sees what step 20 put in.
    auto has_field = [&](const char* key) { return std::find(fields.begin(), fields.end(), key) != fields.end(); };
    step(20, "one-tool editor", [&] {
        check(tools.open_editor(), "Archive tool editor did not load");
        fields = tools.editor_fields();
        report.tool_editor_fields = static_cast<long long>(fields.size());
        check(has_field("TLengthIntrusion"), "Archive tool editor did not load");
    });
    // The absence of a field proves something only because step 20 has already required another
    // field, so the list is known to be filled.
    step(21, "hidden safety controls", [&] { check(!has_field("TSecDist"), "Hidden safety controls are still exposed"); });
    step(22, "tool editor sections", [&] { check(tools.editor_sections() == 3, "Tool editor sections did not load"); });
    step(23, "tool editor navigation", [&] {
        tools.select_section(2);
        // The answer is noted before the editor goes back to its first section, and tested after
        // that, so the editor is left on section 0 in either case.
        const bool ok = tools.active_section() == 2;
        tools.select_section(0);
        check(ok, "Tool editor navigation failed");
    });
    step(24, "side pane", [&] {
        // The section lives in the popup only: the window has no member for a
        // fixed section view.
        check(!has_section_member<MainWindow>, "Fixed profile section is still in the sidebar");
    });
    // Searches the texts of every widget under the popup for a part of a string, and gives false
    // when the popup is not open.
    auto popup_text = [&](const std::string& needle) {
        if (w->section_popup().empty()) return false;
        for (const std::string& win : descendants(ip_, w->section_popup())) {
            if (option_or_empty(ip_, win, "-text").find(needle) != std::string::npos) return true;
        }
        return false;
    };
    step(25, "section popup", [&] {
        w->show_section_popup(100, 100);
        bool view = false;
        // The popup is withdrawn as soon as it exists. Its widgets stay in place, so the search
        // for a canvas still works on the hidden window.
        if (const std::string popup = w->section_popup(); !popup.empty()) {
            hide(popup);
            for (const std::string& win : descendants(ip_, popup))
                if (ip_.call({"winfo", "class", win}) == "Canvas") view = true;
        }
        check(view, "Profile section popup did not open");
    });
    // Points into the window's document and is used up to step 31. Step 38 replaces that document,
    // after which the pointer must not be used.
    CutRec* cut = nullptr;
    step(26, "section follows the selection", [&] {
        BarRec& bar = w->doc().add_bar("CHECK_PROFILE", 60, 80);
        cut = &w->doc().add_cut(bar, 1000);
        // The plan must list the new bar before it can be selected, so the tree is rebuilt first.
        // settle() then lets the popup catch up before its text is read.
        w->rebuild_tree();
        w->select(PlanItem(bar));
        settle();
        check(popup_text("CHECK_PROFILE"), "Profile section did not follow selection");
    });
    step(27, "tool recommendations", [&] {
        // The work names a tool ident invented for the test, and the step wants at least one
        // suggestion in the first row of the match dialog.
        w->doc().add_work(*cut, "C", 1,
                        {{"WW1", "10"}, {"WDepth", "5"}, {"WTPreFixTIdent", "CHECK_FOREIGN_TOOL"}});
        match_ = std::make_unique<ToolMatchDialog>(ip_, ".", w->doc(), setup);
        hide(match_->window());
        const auto& rows = match_->presenter().rows();
        check(!rows.empty() && !rows.front().suggestions.empty(), "Packaged tool recommendations did not load");
    });
    step(28, "toolbar icons", [&] {
        const std::size_t icons = w->ribbon_images().size();
        check(icons == 20 && w->macros_button_has_image(), "Toolbar icons did not load");
        report.toolbar_icons = static_cast<long long>(icons);
    });
    {
        std::vector<WorkRec*> sources;
        for (auto& work : cut->works) sources.push_back(work.get());
        // Taken before the macro is applied. Step 27 added a single work, which becomes the
        // macro's only source, so step 30 expects exactly one more than this.
        const std::size_t before = cut->works.size();
        MacroHost host;
        if (state.cfg().contains("macro_batch_x_mm")) host.batch_setting = cfg_text(state.cfg(), "macro_batch_x_mm");
        host.setup = &setup;
        // The library file lies in the temporary folder, so the user's own macros are neither read
        // nor changed.
        MacroLibraryDialog macros(ip_, ".", w->doc(), sources, cut, host, dir_ / "macros.json");
        hide(macros.window());
        step(29, "macro library", [&] {
            macros.presenter().set_name(MACRO_NAME);
            macros.presenter().save_selection();
            check(macros.presenter().library().entries().size() == 1, "Macro library did not save");
        });
        step(30, "macro apply", [&] {
            macros.presenter().select_row(macros.presenter().library().entries().front().id);
            macros.presenter().apply();
            check(cut->works.size() == before + 1 && macros.result().has_value(), "Macro did not apply");
        });
        step(31, "macro name", [&] {
            check(cut->works.back()->s("WMacroName") == MACRO_NAME, "Macro name was not preserved");
        });
        // Applying may already have closed the dialog, so it is destroyed only while it is still
        // open.
        if (macros.is_open()) macros.destroy();
    }
    step(32, "macro shortcut", [&] {
        check(w->ctrl_m_bound(), "Ctrl+M is not installed");
    });
    step(33, "macro X window", [&] {
        bool ok = false;
        try {
            // The exact comparison is sound because 200 has an exact double value; parse_limit
            // throws an Error for a text that is no number.
            ok = parse_limit(setup.machine.s(MACHINE_LIMIT)) == 200.0;
        } catch (const Error&) {
            // A window that does not read as a number is this check's failure: ok
            // stays false.
        }
        check(ok, "Macro X window did not load");
    });
    step(34, "batch planner", [&] {
        // Builds a job of its own, apart from the window's. Two works at X 100 and 150 are saved
        // as a macro, deleted, and put back by applying the macro with the limit "200". They lie
        // 50 apart, within that limit, so the engine should plan them as one batch unit instead of
        // two.
        batch_doc_.emplace(Document::new_("BATCH_CHECK"));
        Document& d = *batch_doc_;
        BarRec& bar = d.add_bar("Aluminium", 70, 70);
        CutRec& bc = d.add_cut(bar, 1000);
        std::vector<WorkRec*> works;
        for (const char* x : {"100", "150"})
            works.push_back(&d.add_work(bc, "C", 1, {{"WX1", x}, {"WY1", "y/2"}, {"WW1", "10"}, {"WDepth", "4"}}));
        MacroLibrary library(dir_ / "batch.json");
        const MacroEntry entry = library.save("TEK NC", works);
        while (!bc.works.empty()) d.delete_(*bc.works.back());
        // The original works are gone by now, so the cut will hold only what the macro adds. The
        // pointers in `works` are dead from here on; only `entry` may be used.
        apply_macro(d, entry, &bc, "200");
        Engine engine(d.job, setup);
        const PreparedCut prepared = engine.prepare_cut(bc);
        check(prepared.units.size() == 1 && prepared.units.front().is_batch(), "Packaged batch planner failed");
    });
    step(35, "single NC conversion", [&] {
        ConvertOptions options;
        options.log = [](const std::string&) {};
        // Continues with the job and macro of step 34. Other output files are allowed, but there
        // must be exactly one ending in .nc and no warning.
        const Result result = convert_job(batch_doc_->job, setup, utf8_of(dir_ / "nc"), options);
        const auto nc = std::count_if(result.files.begin(), result.files.end(),
                                      [](const std::string& f) { return f.ends_with(".nc"); });
        check(result.warnings.empty() && nc == 1, "Packaged single NC generation failed");
    });
    {
        // The default side 3 is handed in here and expected back in step 37, which shows that the
        // picker carries it through to its answer.
        PickerCheck picker(ip_, 3);
        step(36, "operation cards", [&] { check(picker.cards() == 5, "Operation card artwork did not load"); });
        step(37, "operation picker", [&] {
            const auto answer = picker.pick("PZ");
            // The match dialog was built on the window's document in step 27, so it has to go
            // before step 38 replaces that document.
            match_.reset();
            check(answer && answer->first == "PZ" && answer->second == 3, "Operation picker result changed");
        });
    }
    std::shared_ptr<MacroGroup> group;
    std::string group_row;
    step(38, "macro group in the plan", [&] {
        // The selection still refers to the bar of step 26, which disappears with the old
        // document, so it is emptied first.
        w->select(PlanItem{});
        state.replace_document(std::move(*batch_doc_));
        batch_doc_.reset();
        w->rebuild_tree();
        settle();
        CutRec& bc = *w->doc().job.bars.front()->cuts.front();
        // After step 34 the cut holds only works that came from the macro, so the last one's id is
        // enough to recognise the group's row.
        const WorkRec* last = bc.works.back().get();
        for (const std::string& row : plan.plan().rows()) {
            PlanItem item = plan.plan().item(row);
            if (item.group && std::find(item.group->work_ids.begin(), item.group->work_ids.end(), last->id()) !=
                                  item.group->work_ids.end()) {
                group = item.group;
                group_row = row;
            }
        }
        // Without a matching row the selection stays empty, and the check below fails before steps
        // 39 and 40 can use a null group.
        if (group) w->select(PlanItem(group));
        check(state.sel().macro() != nullptr, "Macro parent missing in the installed job tree");
    });
    step(39, "macro group rows", [&] {
        const auto children = ip_.split_list(ip_.call({plan.tree, "children", group_row}));
        // The row count must equal the group's own works, and both must be the two works at X 100
        // and 150.
        check(children.size() == group->works(w->doc().job).size() && children.size() == 2, "");
    });
    step(40, "macro group move", [&] {
        // Moves the group by 20 in X through the same field change that the panel uses, then reads
        // the position back. Y and Z are sent unchanged and must stay so; the texts need enough
        // digits to meet the limit of 1e-9.
        const Point3 p = group->position(w->doc().job);
        w->fields().on_change(PanelItem(group), "position",
                     ChangeValue(std::array<std::string, 3>{number_text(p.x + 20), number_text(p.y), number_text(p.z)}));
        const Point3 q = group->position(w->doc().job);
        check(std::abs(q.x - (p.x + 20)) < 1e-9 && std::abs(q.y - p.y) < 1e-9 && std::abs(q.z - p.z) < 1e-9,
              "");
    });
    const fs::path editor = [&] {
        // Set by hand because this initialiser runs outside step(); a failing search for the
        // editor would otherwise be reported under step 40.
        step_ = "step 41: CAD editor";
        return editor_executable();
    }();
    // Starts the editor in its own folder and waits for it. No exit code within the time limit
    // means that it is still running: it is killed and the step fails, so a hanging editor cannot
    // block the whole check. A code other than 0 fails as well.
    auto run_editor = [&](const std::vector<std::string>& args) {
        auto process = platform::start_process(editor, args, editor.parent_path());
        const std::optional<int> code = process->wait_for(std::chrono::seconds(CAD_TIMEOUT_S));
        if (!code) {
            process->kill();
            throw Error("CAD düzenleyicisi " + std::to_string(CAD_TIMEOUT_S) + " sn içinde bitmedi");
        }
        if (*code != 0) throw Error("CAD düzenleyicisi " + std::to_string(*code) + " çıkış koduyla bitti");
    };
    // Read in step 41 and handed to the editor session in step 42.
    std::optional<ProfileSection> section;
    step(41, "CAD editor check", [&] {
        CadDocument drawing;
        CadEntity line;
        line.kind = "POLYLINE";
        // A closed rectangle of 48 × 70. The four zero bulges, one for each point, make its sides
        // straight, so the expected size is known exactly.
        line.points = {{0, 0}, {48, 0}, {48, 70}, {0, 70}};
        line.bulges = {0, 0, 0, 0};
        line.closed = true;
        drawing.entities.push_back(line);
        write_file_durable(dir_ / "cad-input.dxf", write_cad_dxf(drawing));
        run_editor({"--kelvio-check", utf8_of(dir_ / "cad-input.dxf"), utf8_of(dir_ / "cad-output.dxf"),
                    utf8_of(dir_ / "cad-result.json")});
        const json::Json result = json::parse(read_file(dir_ / "cad-result.json"), marks::data("cad-result.json"));
        // Reads the file that the editor wrote, not the input, so both writing and reading of
        // drawings are covered. The size must come back as 48 × 70 within 1e-6.
        section = read_dxf(dir_ / "cad-output.dxf");
        check(result.is_object() && result.value("ok", false) == true && std::abs(section->width - 48) <= 1e-6 &&
                  std::abs(section->height - 70) <= 1e-6,
              "");
    });
    step(42, "CAD editor window check", [&] {
        // The session stays in scope until the editor has ended, because its manifest is what the
        // editor is started with.
        CadSession session({}, "CAD_CHECK", section);
        run_editor({"--kelvio-session", utf8_of(session.manifest), "--kelvio-ui-check", utf8_of(dir_ / "cad-ui.json")});
        const json::Json ui = json::parse(read_file(dir_ / "cad-ui.json"), marks::data("cad-ui.json"));
        // Each test guards the next: the member is read only from an object that has it, and
        // converted only when it is a number.
        check(ui.is_object() && ui.contains("count") && ui["count"].is_number() && ui["count"].get<double>() > 0,
              "");
    });
    step(43, "report", [&] {
        tools.close();
        report.installed = runtime::install_root_of(runtime::executable_path()).has_value();
        report.machine = setup.machine.ident();
        report.plan_icons = static_cast<long long>(plan.icons.size());
        const std::string height = ip_.call({"ttk::style", "configure", "Plan.Treeview", "-rowheight"});
        // Tk gives the height as text. It is rounded to a whole number, and a text that is not a
        // number is reported as 0 instead of failing the run.
        report.plan_row_height = static_cast<long long>(std::llround(tk::real_number(height).value_or(0.0)));
        report.tk = ip_.call({"set", "tk_patchLevel"});
    });
    return report;
}

}  // namespace

int run(tk::Interp& ip, const fs::path& report_path) {
    // Made absolute before the run, so that a later change of the working folder cannot send the
    // report elsewhere. If that fails, the path is used as given.
    std::error_code ec;
    fs::path report = fs::absolute(report_path, ec);
    if (ec) report = report_path;
    std::string text;
    // Starts as a failure and becomes 0 only once the report text is complete.
    int code = 1;
    std::string step = "step 1: temporary folder";
    std::vector<std::string> messages;
    try {
        // The order of these three is needed: they are destroyed in reverse, so the windows go
        // first, the global paths are restored next, and the folder is deleted last.
        TempFolder tmp;
        Isolation isolation(tmp.path());
        Run run(ip, tmp.path());
        try {
            const Report r = run.go();
            run.teardown();
            text = report_text(r);
            code = 0;
        } catch (const std::exception& e) {
            // Step and messages are copied out here because the Run object is gone by the time the
            // outer handler builds the trace. Failures before go(), such as in the folder's
            // constructor, skip this block and keep the name of step 1.
            step = run.current_step();
            messages = run.messages();
            run.teardown();
            throw;
        }
    } catch (const std::exception& e) {
        text = trace_text(step, e, messages);
        code = 1;
    }
    try {
        write_utf8(report, text);
    } catch (const std::exception&) {
        // A report that cannot be written counts as a failure, even when the checks themselves
        // passed.
        return 1;
    }
    return code;
}

int run_setup_check(const fs::path& report) {
    // The translations are set up before the first window is built. The interpreter is a local
    // here, so it outlives run() and the windows that refer to it.
    i18n::install();
    tk::Interp ip(true);
    return run(ip, report);
}

}  // namespace kelvio::app::selftest
