/*
 * Builds the Tk window of the stand-alone converter and ties it to a presenter in both directions.
 * What the user types goes from a Tk variable through its write callback into the presenter's
 * fields, while a file dialog changes the presenter first and sync_vars copies the result back.
 * Log text, the file list and the run button's state come back through the sink methods, which do
 * nothing once their widgets are gone. The presenter must exist before build runs, because the
 * callbacks made there refer to it.
 */
#include "app/shell/simple_converter_view.hpp"

#include <thread>

#include "app/shell/resources.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/version.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/platform/shell.hpp"
#include "tk/mailbox.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

SimpleConverterWindow::SimpleConverterWindow(tk::Interp& ip, std::string top, SimpleConverterPorts ports)
    : ip_(ip), top_(std::move(top)), job_(ip), mcf_(ip), out_(ip), dir_(ip), order_(ip), disabled_(ip, "0") {
    if (top_ != "." && !ip_.exists(top_)) ip_.call({"toplevel", top_});
    // The port holds a plain pointer, so the window's own prompter is kept alive in prompter_; one
    // given by the caller stays the caller's.
    if (ports.prompter == nullptr) {
        prompter_ = std::make_unique<tk::TkPrompter>(ip_, top_);
        ports.prompter = prompter_.get();
    }
    // A mailbox is created only when none was given, but either kind is attached to this
    // interpreter.
    if (!ports.mailbox) ports.mailbox = std::make_shared<tk::Mailbox>();
    tk::attach(ip_, ports.mailbox);
    if (!ports.open_folder) ports.open_folder = [](const std::filesystem::path& p) { platform::open_folder(p); };
    // The ports are moved away here, so the defaults above must be filled in first. No widget
    // exists yet; a sink call made before build finds nothing and returns.
    presenter_ = std::make_unique<SimpleConverter>(std::move(ports), this);
    build();
}

SimpleConverterWindow::~SimpleConverterWindow() {
    presenter_.reset();  // closes the mailbox before the widgets go
    // The root window is left alone; in run_simple it is already gone when this runs.
    if (top_ != ".") tk::destroy_window_quietly(ip_, top_);
}

// The text area stands for the whole window: build makes it after the file list, so when it exists
// the list does too.
bool SimpleConverterWindow::alive() const { return ip_.exists(text_area()); }

void SimpleConverterWindow::sync_vars() {
    SimpleConverter& p = *presenter_;
    job_.set(p.job);
    mcf_.set(p.machine);
    out_.set(p.out);
    dir_.set(p.direction);
    order_.set(p.order);
    disabled_.set_bool(p.include_disabled);
}

void SimpleConverterWindow::build() {
    SimpleConverter& p = *presenter_;
    sync_vars();
    // These callbacks hold a reference to the presenter, which stays valid because presenter_ is
    // not replaced while the window lives.
    job_.on_write([&p](const std::string& v) { p.job = v; });
    mcf_.on_write([&p](const std::string& v) { p.machine = v; });
    out_.on_write([&p](const std::string& v) { p.out = v; });
    dir_.on_write([&p](const std::string& v) { p.direction = v; });
    order_.on_write([&p](const std::string& v) { p.order = v; });
    // The text passed in is ignored; get_bool reads the same variable as a flag.
    disabled_.on_write([this](const std::string&) { presenter_->include_disabled = disabled_.get_bool(); });

    ip_.call({"wm", "title", top_, SIMPLE_TITLE});
    ip_.call({"wm", "geometry", top_, "1100x720"});
    ip_.call({"wm", "minsize", top_, "900", "560"});

    const std::string top = top_path("top");
    ip_.call({"ttk::frame", top, "-padding", "8 8 8 0"});
    ip_.call({"pack", top, "-side", "top", "-fill", "x"});
    struct Row {
        const char* label;
        tk::Var* var;
        void (SimpleConverter::*choose)();
    };
    // The position in this table becomes part of the widget names (l0, e0, b0 for the job row),
    // and entry(row) in the header builds the same names.
    const Row rows[] = {{"JBX iş dosyası", &job_, &SimpleConverter::choose_job},
                        {"Makine (.mcf)", &mcf_, &SimpleConverter::choose_machine},
                        {"Çıktı klasörü", &out_, &SimpleConverter::choose_output}};
    int r = 0;
    for (const auto& row : rows) {
        const std::string n = std::to_string(r);
        ip_.call({"ttk::label", top + ".l" + n, "-text", row.label, "-width", "16"});
        ip_.call({"ttk::entry", top + ".e" + n, "-textvariable", row.var->name()});
        // Copied out of the table, which no longer exists when the button is pressed.
        auto choose = row.choose;
        ip_.call({"ttk::button", top + ".b" + n, "-text", "Seç…", "-command",
                  ip_.window_command(top_, tk::callback([this, choose] {
                      (presenter_.get()->*choose)();
                      // The dialog sets only the presenter's field, so the entry shows the choice
                      // only after this copy.
                      sync_vars();
                  }))});
        ip_.call({"grid", top + ".l" + n, "-row", n, "-column", "0", "-sticky", "w", "-pady", "2"});
        ip_.call({"grid", top + ".e" + n, "-row", n, "-column", "1", "-sticky", "ew", "-padx", "4", "-pady", "2"});
        ip_.call({"grid", top + ".b" + n, "-row", n, "-column", "2", "-pady", "2"});
        ++r;
    }
    ip_.call({"grid", "columnconfigure", top, "1", "-weight", "1"});

    const std::string bar = top_path("bar");
    ip_.call({"ttk::frame", bar, "-padding", "8 6"});
    ip_.call({"pack", bar, "-side", "top", "-fill", "x"});
    ip_.call({"ttk::label", bar + ".dirl", "-text", "Makine yönü:"});
    // Read-only, so the user can pick only a listed text. direction_of depends on how these begin:
    // "MCF'den" gives no direction, "0  (L → R)" gives 0.
    ip_.call({"ttk::combobox", bar + ".dir", "-state", "readonly", "-width", "12", "-textvariable", dir_.name(),
              "-values", ip_.make_list(DIRECTION_CHOICES)});
    ip_.call({"ttk::label", bar + ".ordl", "-text", "  İşlem sırası:"});
    ip_.call({"ttk::combobox", bar + ".ord", "-state", "readonly", "-width", "10", "-textvariable", order_.name(),
              "-values", ip_.make_list(ORDER_CHOICES)});
    ip_.call({"ttk::checkbutton", bar + ".chk", "-text", "Pasif bar/kesimleri de işle", "-variable",
              disabled_.name()});
    ip_.call({"ttk::button", bar + ".run", "-text", "▶  Dönüştür", "-command",
              ip_.window_command(top_, tk::callback([this] { presenter_->run(); }))});
    ip_.call({"ttk::button", bar + ".open", "-text", "Klasörü aç", "-command",
              ip_.window_command(top_, tk::callback([this] { presenter_->open_output(); }))});
    for (const char* w : {".dirl", ".dir", ".ordl", ".ord", ".chk", ".run", ".open"}) {
        ip_.call({"pack", bar + w, "-side", "left", "-padx", "3"});
    }

    const std::string panes = top_path("panes");
    ip_.call({"ttk::panedwindow", panes, "-orient", "horizontal"});
    ip_.call({"pack", panes, "-side", "top", "-fill", "both", "-expand", "1", "-padx", "8", "-pady", "8"});
    const std::string files = panes + ".files";
    ip_.call({"ttk::labelframe", files, "-text", "Üretilen dosyalar", "-padding", "4"});
    // Without exportselection 0, selecting text in the log would clear the selected file in the
    // list.
    ip_.call({"listbox", files + ".list", "-exportselection", "0", "-activestyle", "none", "-font",
              theme::UI_FONT.spec(), "-yscrollcommand", files + ".ys set"});
    ip_.call({"ttk::scrollbar", files + ".ys", "-orient", "vertical", "-command", files + ".list yview"});
    ip_.call({"pack", files + ".ys", "-side", "right", "-fill", "y"});
    ip_.call({"pack", files + ".list", "-side", "left", "-fill", "both", "-expand", "1"});
    ip_.call({"bind", files + ".list", "<<ListboxSelect>>",
              ip_.window_command(files + ".list", tk::callback([this, files] {
                  // The event also comes when the selection is cleared, hence the empty check. The
                  // list's default mode selects one row at a time, so the first index is enough.
                  const auto sel = ip_.split_list(ip_.call({files + ".list", "curselection"}));
                  if (sel.empty()) return;
                  if (const auto index = tk::natural_number(sel[0])) presenter_->show_file(*index);
              }))});

    const std::string log = panes + ".log";
    ip_.call({"ttk::labelframe", log, "-text", "Önizleme / günlük", "-padding", "4"});
    // The widget stays in its normal state: Tk ignores insert and delete on a disabled text, so
    // locking it would silence the sink methods as well.
    ip_.call({"text", log + ".text", "-wrap", "none", "-font", theme::MONO.spec(), "-undo", "0",
              "-xscrollcommand", log + ".xs set", "-yscrollcommand", log + ".ys set"});
    tk::grid_with_scroll_bars(ip_, log, log + ".text", log + ".ys", log + ".xs");
    // Extra width is shared 1 to 3: of 400 additional pixels the file list gets 100 and the log
    // 300.
    ip_.call({panes, "add", files, "-weight", "1"});
    ip_.call({panes, "add", log, "-weight", "3"});
}

void SimpleConverterWindow::text_cleared() {
    if (!alive()) return;
    ip_.call({text_area(), "delete", "1.0", "end"});
}

void SimpleConverterWindow::text_appended(const std::string& text) {
    if (!alive()) return;
    ip_.call({text_area(), "insert", "end", text});
    // Keeps the newest line in sight while the log grows.
    ip_.call({text_area(), "see", "end"});
}

// Unlike appending, this does not scroll to the end, so a long text is shown from its beginning.
void SimpleConverterWindow::text_replaced(const std::string& text) {
    if (!alive()) return;
    ip_.call({text_area(), "delete", "1.0", "end"});
    ip_.call({text_area(), "insert", "end", text});
}

// Refills the whole list in the given order, because a row's index is what show_file receives.
void SimpleConverterWindow::files_changed(const std::vector<std::string>& files) {
    if (!alive()) return;
    ip_.call({file_list(), "delete", "0", "end"});
    for (const auto& f : files) ip_.call({file_list(), "insert", "end", f});
}

// Checks the button itself rather than alive(), since the button is built before the text area.
void SimpleConverterWindow::run_enabled(bool enabled) {
    if (!ip_.exists(run_button())) return;
    ip_.call({run_button(), "state", enabled ? "!disabled" : "disabled"});
}

void run_simple() {
    tk::Interp ip(true);
    theme::apply(ip);
    SimpleConverterPorts ports;
    // The order matters: the default machine file is taken from the first folder that has one.
    ports.machine_folders = {source_root(), runtime::executable_path().parent_path(), app_resource_root()};
    // Declared after the interpreter, so it is destroyed first, while its Tcl commands can still
    // run.
    SimpleConverterWindow window(ip, ".", std::move(ports));
    ip.call({"wm", "deiconify", "."});
    while (ip.exists(".")) ip.do_one_event(true);
}

}  // namespace kelvio::app
