// Construction of the main window: menus, header bar, ribbon, the status
// bar and the keys (the body is main/body.cpp).
#include <array>
#include <string>

#include "app/fields/forms_view.hpp"
#include "app/fields/work_extra_view.hpp"
#include "app/main/command_hosts.hpp"
#include "app/main/layout.hpp"
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/main/status_line.hpp"
#include "app/plan/jobplan_view.hpp"
#include "app/plan/shortcuts.hpp"
#include "app/shell/config.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toolbaricons.hpp"
#include "app/views/view3d_view.hpp"
#include "app/views/views2d_view.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/platform/data_protection.hpp"
#include "tk/widgets.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

namespace {

// Tcl command words are strings, so the theme colour is copied into one.
std::string col(std::string_view key) { return std::string(theme::C[key]); }

using Action = std::function<void(MainWindow&)>;

// The label does two jobs: shortened, it is the button's text, and in full it selects the icon.
// The action takes the window as an argument because the table is shared and belongs to no window.
struct RibbonButton {
    const char* label;
    Action action;
};
// The position of a group in the table gives its widget path, and its name is shown in upper case
// above the buttons.
struct RibbonGroup {
    const char* name;
    std::vector<RibbonButton> buttons;
};

// Built once, on the first call, and shared from then on. The plan actions go through the
// presenter's edits(), so they can run only after the constructor has attached the commands.
const std::vector<RibbonGroup>& ribbon_groups() {
    static const std::vector<RibbonGroup> groups{
        {"Dosya",
         {{"Yeni", [](MainWindow& w) { w.new_file(); }},
          {"Aç", [](MainWindow& w) { w.open_dialog(); }},
          {"Kaydet", [](MainWindow& w) { w.save(); }},
          {"Farklı kaydet", [](MainWindow& w) { w.save_as(); }}}},
        {"Parça",
         {{"Bar +", [](MainWindow& w) { w.presenter().edits().add_bar(); }},
          {"Kesim +", [](MainWindow& w) { w.presenter().edits().add_cut(); }},
          {"Profiller", [](MainWindow& w) { w.show_profiles(); }}}},
        {"İşlemler",
         {{"İşlem +", [](MainWindow& w) { w.presenter().edits().add_work(); }},
          {"Tür değiştir", [](MainWindow& w) { w.presenter().edits().change_work_type(); }},
          {"Makrolar", [](MainWindow& w) { w.presenter().edits().show_macros(); }},
          {"Kopyala", [](MainWindow& w) { w.presenter().edits().duplicate(); }},
          {"Sil", [](MainWindow& w) { w.presenter().edits().delete_(); }}}},
        {"DXF ve takım",
         {{"Kesit", [](MainWindow& w) { w.assign_dxf(); }},
          {"DXF çiz", [](MainWindow& w) { w.open_cad(); }},
          {"Takım", [](MainWindow& w) { w.show_tools(); }},
          {"Takım uyumu", [](MainWindow& w) { w.show_tool_matching(); }}}},
        {"Ayarlar",
         {{"Yönetici", [](MainWindow& w) { w.edit_postprocessor(); }},
          {"Takım parolası", [](MainWindow& w) { w.change_tool_password(); }},
          {"Makine / çıktı", [](MainWindow& w) { w.show_settings(); }}}},
        {"Barkod", {{"Alan eşlemesi", [](MainWindow& w) { w.show_barcode_mapping(); }}}},
    };
    return groups;
}

}  // namespace

// The window owns the presenter it creates here and destroys it with itself.
MainWindow::MainWindow(tk::Interp& ip, const std::string& path, tk::Prompter* prompter)
    : MainWindow(ip, std::make_unique<MainPresenter>(), nullptr, path, prompter) {}

// The caller keeps ownership of the presenter, which must outlive the window because the
// destructor still calls detach() on it.
MainWindow::MainWindow(tk::Interp& ip, MainPresenter& presenter, const std::string& path, tk::Prompter* prompter)
    : MainWindow(ip, nullptr, &presenter, path, prompter) {}

// Exactly one of own and given is set. presenter_ may refer to the object held by own_presenter_,
// so own_presenter_ has to be declared first in the class: members are initialised in the order of
// declaration, not of this list.
MainWindow::MainWindow(tk::Interp& ip, std::unique_ptr<MainPresenter> own, MainPresenter* given,
                       const std::string& path, tk::Prompter* prompter)
    : own_presenter_(std::move(own)),
      presenter_(given != nullptr ? *given : *own_presenter_),
      ip_(ip) {
    // A prompter passed in stays the caller's and must outlive the window; otherwise the window
    // makes one on Tk and owns it.
    if (prompter != nullptr) {
        prompter_ = prompter;
    } else {
        own_prompter_ = std::make_unique<tk::TkPrompter>(ip, ".");
        prompter_ = own_prompter_.get();
    }
    i18n::install();
    theme::apply(ip);
    ip.call({"wm", "geometry", ".", "1500x900"});
    ip.call({"wm", "minsize", ".", "1100", "680"});

    // The language is chosen before the menus, header and ribbon are created, so their first texts
    // are made under it.
    i18n::set_language(cfg_text(presenter_.cfg(), "language", "Türkçe"));

    // The command objects and the window as their host, before the menus,
    // keys and panes that call into them.
    _hosts = std::make_unique<CommandHosts>(*this);
    // The same object is passed twice, once for each interface the commands need: the host they
    // work on and the dialogs they open.
    _edits = std::make_unique<PlanEditCommands>(*_hosts, *_hosts);
    _fields = std::make_unique<FieldChanges>(*_hosts, *_hosts);
    _timers = std::make_unique<tk::TkScheduler>(ip, ".");
    // The presenter receives bare pointers to objects that the window holds, so it must be
    // detached before they are destroyed.
    presenter_.attach({_hosts.get(), prompter_, _timers.get(), _edits.get(), _fields.get()});
    _make_nc_flow();
    _work_extra_view = std::make_unique<WorkExtraView>(ip, *_fields);
    // Both variables are needed by the build steps below: the view menu ties its check entry to
    // v_paths and the status bar shows status. The value "1" is Tk's default for a ticked entry.
    status = std::make_unique<tk::Var>(ip);
    v_paths = std::make_unique<tk::Var>(ip, "1");

    // The order counts. The status bar is packed in front of _main_pane and the keys are bound on
    // the plan tree, so both steps come after the body.
    _build_menu();
    _build_header();
    _build_ribbon();
    _build_body();
    _build_status();
    _bind_keys();

    // Comes after the header, since show_machine drops a name that arrives before its label
    // exists.
    load_machine();

    presenter_.open_first(path);
    // Replaces Tk's own answer to the close button, which would destroy the window at once, so
    // that closing takes the same path as the menu entry.
    ip.call({"wm", "protocol", ".", "WM_DELETE_WINDOW", _cmd([this] { on_close(); })});
    // The window is brought up last, when its panes are built and the first job has been dealt
    // with.
    ip.call({"wm", "deiconify", "."});
}

// The body of a destructor runs before the members are destroyed, so the presenter lets go of the
// hosts, timers and commands while they still exist.
MainWindow::~MainWindow() { presenter_.detach(); }

// Registers a function as a Tcl command and returns its name for use in widget options and
// bindings. The handle stays in cmds_ because Tk calls the name long after this returns.
std::string MainWindow::_cmd(std::function<void()> fn) {
    cmds_.push_back(ip_.command(tk::callback(std::move(fn))));
    return cmds_.back().name();
}

// As _cmd, but the words that follow the name in the script reach the function as arguments; a
// binding adds " %W" to get the path of the widget.
std::string MainWindow::_cmd_args(std::function<void(const tk::Args&)> fn) {
    cmds_.push_back(ip_.command(tk::callback(std::move(fn))));
    return cmds_.back().name();
}

// ---------------------------------------------------------------- menu bar

void MainWindow::_build_menu() {
    // Tk menus begin with a tear-off line unless it is switched off.
    ip_.call({"menu", ".mb", "-tearoff", "0"});
    ip_.call({".", "configure", "-menu", ".mb"});
    struct Entry {
        const char* label;  // nullptr: separator
        // Tk only draws this text beside the entry. The key itself is bound in _bind_keys, so a
        // change has to be made in both places. Null or empty shows none.
        const char* accel;
        std::function<void()> fn;
    };
    // Creates the menu, hangs it in the menu bar and fills it; the menus stand in the bar in the
    // order of the calls.
    auto add_menu = [&](const std::string& path, const char* title, const std::vector<Entry>& entries) {
        ip_.call({"menu", path, "-tearoff", "0"});
        ip_.call({".mb", "add", "cascade", "-label", title, "-menu", path});
        for (const auto& e : entries) {
            if (e.label == nullptr) {
                ip_.call({path, "add", "separator"});
                continue;
            }
            std::vector<std::string> words{path, "add", "command", "-label", e.label, "-command", _cmd(e.fn)};
            if (e.accel != nullptr && *e.accel != '\0') {
                words.emplace_back("-accelerator");
                words.emplace_back(e.accel);
            }
            ip_.call(std::move(words));
        }
    };
    add_menu(".mb.file", "Dosya",
             {{"Yeni iş", "Ctrl+N", [this] { new_file(); }},
              {"Aç…", "Ctrl+O", [this] { open_dialog(); }},
              {"Kaydet", "Ctrl+S", [this] { save(); }},
              {"Farklı kaydet…", "", [this] { save_as(); }},
              {nullptr, nullptr, {}},
              {"Çıkış", "", [this] { on_close(); }}});
    add_menu(".mb.edit", "Düzen",
             {{"Bar ekle (profil)", "", [this] { _edits->add_bar(); }},
              {"Kesim ekle", "", [this] { _edits->add_cut(); }},
              {"İşlem ekle…", "Ins", [this] { _edits->add_work(); }},
              {"Makrolar…", "Ctrl+M", [this] { _edits->show_macros(); }},
              {nullptr, nullptr, {}},
              {"Kopyala", "Ctrl+D", [this] { _edits->duplicate(); }},
              {"Sil", "Del", [this] { _edits->delete_(); }}});
    std::vector<Entry> views{{"Görünümü sığdır", "", [this] { fit(); }}};
    // The index is also the digit key: VIEW_ORDER[2] shows "2" here and _bind_keys binds <Key-2>
    // to the same view. The key texts run from 0 to 6, so VIEW_ORDER may hold at most seven names.
    for (std::size_t i = 0; i < VIEW_ORDER.size(); ++i) {
        static const std::array<const char*, 7> keys{"0", "1", "2", "3", "4", "5", "6"};
        const std::string name = VIEW_ORDER[i];
        views.push_back({VIEW_ORDER[i], keys[i], [this, name] { _show_view(name); }});
    }
    views.push_back({"4'lü görünüm", "", [this] { _select_quad_tab(); }});
    add_menu(".mb.view", "Görünüm", views);
    // add_menu makes only commands and separators, so the check entry is added by hand. Tk changes
    // the variable before it runs the command, which lets _toggle_paths read the new state.
    ip_.call({".mb.view", "add", "checkbutton", "-label", "Takım yolunu göster", "-variable", v_paths->name(),
              "-command", _cmd([this] { _toggle_paths(); })});
    add_menu(".mb.data", "Veri",
             {{"Takım veritabanı", "", [this] { show_tools(); }},
              {"Takım uyumu", "", [this] { show_tool_matching(); }},
              {"Profil kütüphanesi", "", [this] { show_profiles(); }},
              {"Barkod alan eşlemesi (JBX / JBQ / XML → CSV)", "", [this] { show_barcode_mapping(); }},
              {"Seçili bara DXF kesit ata…", "", [this] { assign_dxf(); }},
              {"CAD çizim alanı (DXF aç / çiz / kaydet)…", "", [this] { open_cad(); }},
              {"Yönetici girişi…", "", [this] { edit_postprocessor(); }},
              {"Yönetici parolasını değiştir…", "", [this] { change_admin_password(); }},
              {"Takım parolasını belirle / değiştir…", "", [this] { change_tool_password(); }},
              {"Bardan DXF kesiti kaldır", "", [this] { remove_dxf(); }},
              {"Ayarlar (makine, çıktı klasörü)", "", [this] { show_settings(); }}});
    add_menu(".mb.run", "Çalıştır",
             {{"Kontrol et", "", [this] { check_all(); }},
              {"NC üret (CSV + G-kodu)", "F9", [this] { generate(); }},
              {"Çıktı klasörünü aç", "", [this] { open_out(); }}});
    add_menu(".mb.help", "Yardım", {{"Hakkında", "", [this] { show_about(); }}});
}

void MainWindow::show_about() {
    prompter().info("Kelvio", "Kelvio 27\nJBX → CSV + G-kodu\nMakine profilleri ve post adaptörleri");
}

// ---------------------------------------------------------------- header bar

void MainWindow::_build_header() {
    const std::string tb = col("toolbar");
    // Widgets packed to the right line up from the edge inwards in the order of packing. From left
    // to right the header therefore reads: title, document, NC button, machine name, machine
    // caption.
    ip_.call({"frame", ".hdr", "-background", tb, "-height", "54"});
    ip_.call({"pack", ".hdr", "-side", "top", "-fill", "x"});
    ip_.call({"label", ".hdr.title", "-text", "Kelvio", "-foreground", theme::frame::TITLE_TEXT, "-background", tb, "-font",
              theme::base_font(14, true).spec()});
    ip_.call({"pack", ".hdr.title", "-side", "left", "-padx", "16 18"});

    ip_.call({"label", ".hdr.active", "-text", "AKTİF MAKİNE", "-foreground", theme::frame::ACTIVE_MACHINE_CAPTION, "-background", tb,
              "-font", theme::UI_SMALL.spec()});
    // As far from the right edge as the title is from the left one.
    ip_.call({"pack", ".hdr.active", "-side", "right", "-padx", "6 16"});
    // From here on show_machine has a label to write to; the text stays empty until a machine is
    // shown.
    lbl_machine = ".hdr.machine";
    ip_.call({"label", lbl_machine, "-text", "", "-foreground", theme::frame::MACHINE_TEXT, "-background", tb, "-font",
              theme::UI_BOLD.spec()});
    ip_.call({"pack", lbl_machine, "-side", "right"});
    // The accent kind of header button; the plain kind (toolbar colours) and
    // the header separator are not used by this window.
    ip_.call({"button", ".hdr.nc", "-text", "▶  NC üret", "-command", _cmd([this] { generate(); }), "-background",
              col("accent"), "-foreground", theme::frame::ACCENT_BUTTON_TEXT, "-activebackground", col("accent_dark"),
              "-activeforeground", theme::frame::ACCENT_BUTTON_TEXT, "-font", theme::UI_BOLD.spec(), "-relief", "flat",
              "-borderwidth", "0", "-highlightthickness", "0", "-padx", "12", "-pady", "7", "-cursor", "hand2"});
    ip_.call({"pack", ".hdr.nc", "-side", "right"});

    lbl_document = ".hdr.doc";
    ip_.call({"label", lbl_document, "-text", "Yeni iş", "-foreground", theme::frame::DOCUMENT_TEXT, "-background", tb, "-font",
              theme::UI_FONT.spec(), "-anchor", "w"});
    // Packed last and with -expand, so the document name takes the width that the other widgets
    // leave.
    ip_.call({"pack", lbl_document, "-side", "left", "-fill", "x", "-expand", "1"});
}

// ---------------------------------------------------------------- ribbon

void MainWindow::_build_ribbon() {
    // The icons are kept in a member because the buttons refer to them by name for as long as they
    // are shown; the macro library takes its icon from the same map.
    _toolbar_icons = toolbaricons::make_icons(ip_, 28);
    ip_.call({"frame", ".rib", "-background", theme::frame::RIBBON_GROUND});
    ip_.call({"pack", ".rib", "-side", "top", "-fill", "x"});
    // The scroll command names .rib.sb before that widget exists. That works because Tk evaluates
    // it only when the view is updated, by which time the scrollbar has been created.
    ip_.call({"canvas", ".rib.c", "-height", std::to_string(RIBBON_HEIGHT), "-background", theme::frame::RIBBON_GROUND,
              "-highlightthickness", "0", "-borderwidth", "0", "-xscrollcommand",
              ip_.make_list({".rib.sb", "set"})});
    // Created but not packed: _fit_ribbon shows it only when the buttons need more width than
    // there is.
    ip_.call({"ttk::scrollbar", ".rib.sb", "-orient", "horizontal", "-command", ip_.make_list({".rib.c", "xview"})});
    ip_.call({"pack", ".rib.c", "-side", "top", "-fill", "x"});
    ip_.call({"frame", ".rib.c.f", "-background", theme::frame::RIBBON_BG});
    // The buttons sit in a frame inside the canvas, which is what makes them scrollable.
    // _fit_ribbon finds this item by its tag "frame" to set its width.
    ip_.call({".rib.c", "create", "window", "12", "5", "-anchor", "nw", "-window", ".rib.c.f", "-tags", "frame"});

    const std::string title_font = theme::base_font(9, true).spec();
    const std::string button_font = theme::base_font(10).spec();
    // Widget paths are built from positions: the third group is .rib.c.f.g2 and its fourth button
    // .rib.c.f.g2.b3. Dividers carry the number of the group they precede, so the first group has
    // none.
    int g = 0;
    for (const RibbonGroup& group : ribbon_groups()) {
        if (g > 0) {
            const std::string d = ".rib.c.f.d" + std::to_string(g);
            ip_.call({"frame", d, "-width", "1", "-height", "68", "-background", theme::frame::GROUP_DIVIDER});
            ip_.call({"pack", d, "-side", "left", "-padx", "4"});
        }
        const std::string gp = ".rib.c.f.g" + std::to_string(g);
        ip_.call({"frame", gp, "-background", theme::frame::RIBBON_BG});
        ip_.call({"pack", gp, "-side", "left", "-fill", "both", "-expand", "1"});
        ip_.call({"label", gp + ".title", "-text", text::upper(group.name), "-foreground", theme::frame::GROUP_TITLE,
                  "-background", theme::frame::RIBBON_BG, "-font", title_font});
        // The title spans as many columns as the group has buttons, four for the first group and
        // one for the last, and so stands centred above them.
        ip_.call({"grid", gp + ".title", "-row", "0", "-column", "0", "-columnspan",
                  std::to_string(group.buttons.size())});
        int b = 0;
        for (const RibbonButton& button : group.buttons) {
            const std::string bp = gp + ".b" + std::to_string(b);
            const std::string label = button.label;
            // Ties the shared table entry to this window and gives it the form without arguments
            // that _cmd takes.
            std::function<void()> fn = [this, a = button.action] { a(*this); };
            // The icon is looked up by the full label, not the short form. A kind that is missing
            // from the icon map makes at() throw, so a new button needs a label with an icon.
            const std::string kind(toolbaricons::icon_for_label(label));
            ip_.call({"button", bp, "-text", i18n::short_form(label), "-image", _toolbar_icons.at(kind).name(), "-compound", "top",
                      "-command", _cmd(std::move(fn)), "-relief", "flat", "-borderwidth", "0",
                      "-highlightthickness", "0", "-padx", "2", "-pady", "2", "-font", button_font, "-foreground", theme::frame::BUTTON_TEXT, "-background",
                      theme::frame::RIBBON_BG, "-activebackground", theme::frame::BUTTON_PRESSED, "-activeforeground", theme::frame::BUTTON_TEXT, "-cursor",
                      "hand2"});
            ip_.call({"grid", bp, "-row", "1", "-column", std::to_string(b), "-sticky", "ew"});
            // Equal weights share out the extra width evenly when the ribbon is wider than its
            // buttons.
            ip_.call({"grid", "columnconfigure", gp, std::to_string(b), "-weight", "1"});
            ++b;
        }
        ++g;
    }
    // Tk sends this event when the canvas first gets its size and again at each resize, so nothing
    // needs to be drawn here.
    ip_.call({"bind", ".rib.c", "<Configure>", _cmd([this] { _draw_ribbon_outline(); })});
}

// Draws the rounded ground behind the buttons for the present canvas width, then asks for a new
// fit of the buttons.
void MainWindow::_draw_ribbon_outline() {
    if (!ip_.exists(".rib.c")) return;
    // The former outline is removed by its tag; otherwise each resize would add another polygon.
    ip_.call({".rib.c", "delete", "outline"});
    const int w = tk::to_int(ip_.call({"winfo", "width", ".rib.c"}));
    std::vector<std::string> words{".rib.c", "create", "polygon"};
    for (int v : ribbon_outline(w)) words.push_back(std::to_string(v));
    for (const char* opt : {"-smooth", "1", "-splinesteps", "12", "-fill", theme::frame::RIBBON_BG, "-outline", theme::frame::RIBBON_OUTLINE,
                            "-width", "1", "-tags", "outline"})
        words.emplace_back(opt);
    ip_.call(std::move(words));
    // A new canvas item goes on top of the others, so the outline is moved to the bottom.
    ip_.call({".rib.c", "lower", "outline"});
    // The fit may pack or remove the scrollbar and so change the layout; it waits until Tk is idle
    // and does not run inside the resize event.
    _ribbon_fit_job = ip_.idle([this] { _fit_ribbon(); }, ".rib.c");
}

// Compares the canvas width with the width the button frame asks for, and sets the frame width,
// scroll region and scrollbar from the result. It also runs after a change of language, when the
// buttons ask for other widths.
void MainWindow::_fit_ribbon() {
    if (!ip_.exists(".rib.c")) return;
    const int w = tk::to_int(ip_.call({"winfo", "width", ".rib.c"}));
    const int req = tk::to_int(ip_.call({"winfo", "reqwidth", ".rib.c.f"}));
    const RibbonFit fit = ribbon_fit(w, req);
    ip_.call({".rib.c", "itemconfigure", "frame", "-width", std::to_string(fit.frame_width)});
    ip_.call({".rib.c", "configure", "-scrollregion",
              ip_.make_list({"0", "0", std::to_string(fit.scroll_width), std::to_string(RIBBON_HEIGHT)})});
    // "winfo manager" gives "pack" only while the scrollbar is packed, so the branches below act
    // just on a change and leave a matching state alone.
    const bool shown = ip_.call({"winfo", "manager", ".rib.sb"}) == "pack";
    if (fit.scrollbar && !shown) {
        ip_.call({"pack", ".rib.sb", "-side", "top", "-fill", "x", "-after", ".rib.c"});
    } else if (!fit.scrollbar && shown) {
        ip_.call({"pack", "forget", ".rib.sb"});
        // The ribbon goes back to its left end, since without a scrollbar the user could not undo
        // an earlier scroll.
        ip_.call({".rib.c", "xview", "moveto", "0"});
    }
}

// ---------------------------------------------------------------- status bar

void MainWindow::_build_status() {
    // The line is tied to the status variable itself, so the texts set through show_status appear
    // without a further call.
    _status_line = std::make_unique<StatusLine>(ip_, ".status", *status,
                                                std::vector<std::string>{"-background", theme::frame::BAR_BG, "-foreground",
                                                                         col("text"), "-font", theme::UI_SMALL.spec(),
                                                                         "-anchor", "w", "-padx", "8", "-pady", "3"});
    // Tk's packer serves widgets in order. Ahead of the main pane, the status bar keeps its height
    // when the window gets small and the pane gives way.
    ip_.call({"pack", ".status", "-side", "bottom", "-fill", "x", "-before", _main_pane});
}

// ---------------------------------------------------------------- keys

void MainWindow::_bind_keys() {
    // A binding on "." also receives the keys of the widgets inside the window, because Tk puts
    // the toplevel among the binding tags of each of them.
    auto bind = [&](const std::string& where, const std::string& sequence, std::function<void()> fn) {
        ip_.call({"bind", where, sequence, _cmd(std::move(fn))});
    };
    // Bindings of the plan tree end the event: the window-wide binding of the
    // same key does not run as well.
    auto bind_tree = [&](const std::string& sequence, std::function<void()> fn) {
        ip_.call({"bind", tree, sequence, _cmd([f = std::move(fn)] {
                      f();
                      throw tk::Break{};
                  })});
    };

    bind(".", "<Control-n>", [this] { new_file(); });
    bind(".", "<Control-o>", [this] { open_dialog(); });
    bind(".", "<Control-s>", [this] { save(); });
    // Key events reach the widget with the focus: %W is that widget.
    ip_.call({"bind", ".", "<Control-d>", _cmd_args([this](const tk::Args& a) {
                                             // The tree has its own Ctrl+D, which edits a depth or
                                             // duplicates, so it is left out here; an event
                                             // without a widget path counts as outside the tree.
                                             if (a.empty() || a[0] != tree) _edits->duplicate();
                                         }) + " %W"});
    bind(".", "<F9>", [this] { generate(); });
    for (std::size_t i = 0; i < VIEW_ORDER.size(); ++i) {
        const std::string name = VIEW_ORDER[i];
        // The form <Key-1> is required, as Tk reads a bare <1> as a mouse button.
        ip_.call({"bind", ".", "<Key-" + std::to_string(i) + ">", _cmd_args([this, name](const tk::Args& a) {
                                                                   // The class of a widget that no longer exists cannot
                                                                   // be asked for without a Tcl error.
                                                                   if (a.empty() || !ip_.exists(a[0])) return;
                                                                   const std::string cls =
                                                                       ip_.call({"winfo", "class", a[0]});
                                                                   // Digits typed into a field must stay text, so the
                                                                   // class of the focused widget decides whether the
                                                                   // key switches the view.
                                                                   if (digit_key_switches_view(cls)) _show_view(name);
                                                               }) + " %W"});
    }
    // Ctrl+Tab and Ctrl+M ahead of every widget's own keys.
    _activity_shortcut = std::make_unique<ActivityShortcut>(
        ip_, ".", [this] { _edits->toggle_active(); }, [this] { _edits->show_macros(); });
    _activity_shortcut->attach(".");

    // These keys work only while the plan tree has the focus, so Delete in an entry still removes
    // text and not a plan item.
    bind_tree("<Delete>", [this] { _edits->delete_(); });
    bind_tree("<Insert>", [this] { _edits->add_work(); });
    bind_tree("<Control-Return>", [this] { _edits->zoom_operation_side(); });
    // With Shift held Tk reports the capital letter, so the sequences with Shift are written with
    // one.
    bind_tree("<Control-Shift-J>", [this] { new_file(); });
    bind_tree("<Control-Shift-B>", [this] { _edits->add_bar(); });
    bind_tree("<Control-Shift-C>", [this] { _edits->add_cut(); });
    bind_tree("<Alt-n>", [this] { _edits->add_work(); });
    // Bound on the tree alone, so that entries keep Tk's own cut, copy and paste.
    bind_tree("<Control-x>", [this] { _edits->cut_selected(); });
    bind_tree("<Control-c>", [this] { _edits->copy_selected(); });
    bind_tree("<Control-v>", [this] { _edits->paste_selected(); });
    bind_tree("<Control-Shift-S>", [this] { _edits->paste_selected(100); });
    bind_tree("<Control-Shift-X>", [this] { _edits->mirror_work("X"); });
    bind_tree("<Control-Shift-Y>", [this] { _edits->mirror_work("Y"); });
    bind_tree("<Control-Shift-P>", [this] { _edits->push_work_to_opposite_face(); });
    bind_tree("<Control-t>", [this] { _edits->put_in_pattern(); });
    bind_tree("<Control-q>", [this] { _edits->edit_work_technology(); });
    bind_tree("<Control-w>", [this] { _edits->edit_measurements(); });
    bind_tree("<Control-BackSpace>", [this] { _edits->fold_selected_level(); });
    bind_tree("<Control-d>", [this] { _edits->edit_depth_or_duplicate(); });
}

}  // namespace kelvio::app
