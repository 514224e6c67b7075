/*
 * Builds a Tk window that plays back a job's tool motion beside its operation list and reports
 * whether the user went on to NC output. Button, scale and key commands go to the
 * SimulationPlayer; its on_update callback leads to refresh(), which copies the player's ui state
 * into Tk variables and widget options. Row selection runs both ways, and programmatic_ keeps the
 * window's own selections from returning to the player as user choices. Commands reach the player
 * through player_ when they run, so build() must have created it before events are handled.
 * modal() then waits for the window to close and reads the player's result.
 */
#include "app/simulation/simulation_view.hpp"

#include <map>
#include <utility>

#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"
#include "tk/window.hpp"

namespace kelvio::app {

namespace {

namespace col = theme::simulation;

// Tk appends a scale's new value as text to its command, so it arrives as args[0]. With " 12.5 "
// the result is 12.5; with no argument or text that doesn't parse it is the fallback.
double number_of(const tk::Args& args, double fallback) {
    if (args.empty()) return fallback;
    auto v = text::parse_decimal(text::strip(args[0]));
    return v ? *v : fallback;
}

}  // namespace

SimulationDialog::SimulationDialog(tk::Interp& ip, const std::string& master, JbxJob& job, MachineSetup& setup,
                                   SectionOf section_of, MonotonicClock clock, const EngineOptions& options,
                                   std::optional<std::vector<OperationReportRow>> report)
    : ip_(ip), master_(master.empty() ? "." : master) {
    std::vector<OperationReportRow> rows;
    Simulation sim;
    if (report) {
        // The move list takes the previews the rows hold.
        rows = std::move(*report);
        sim = build_simulation(job, setup, options, previews_of(rows));
    } else {
        // This order is fixed: the report below is given a pointer to sim.previews, so the
        // simulation must have been built by then.
        sim = build_simulation(job, setup, options);
        // The rows take the previews the move list computed, once per cut.
        rows = operation_report(job, setup, &sim.previews);
    }
    window_ = tk::child_path(master_, ip_.unique_name("simulation"));
    try {
        build(std::move(sim), std::move(rows), std::move(section_of), std::move(clock));
    } catch (...) {
        // The destructor doesn't run when a constructor throws, so a half-built window has to be
        // removed here. The player goes first because it was given the canvas view and the
        // scheduler.
        player_.reset();
        tk::destroy_window_quietly(ip_, window_);
        throw;
    }
}

SimulationDialog::~SimulationDialog() {
    // With on_close cleared, nothing the player does while it is being destroyed can come back
    // into close_window().
    if (player_) player_->on_close = nullptr;
    // The Tk variables are declared after player_, so member destruction alone would free them
    // before the player, whose on_update leads to refresh() and writes to them. The explicit reset
    // puts the player first.
    player_.reset();
    tk::destroy_window_quietly(ip_, window_);
}

void SimulationDialog::build(Simulation sim, std::vector<OperationReportRow> rows, SectionOf section_of,
                             MonotonicClock clock) {
    const std::string w = window_;
    tk::make_toplevel(ip_, w, master_, theme::C["bg"], sim_text::WINDOW_TITLE, "1180x760", 1120, 650);
    scheduler_ = std::make_unique<tk::TkScheduler>(ip_, w);
    // The variables must exist before the widgets below, which refer to them by name.
    for (auto* v : {&title_, &detail_, &position_, &motion_, &percent_, &speed_text_, &timeline_, &progress_,
                    &speed_})
        *v = std::make_unique<tk::Var>(ip_);

    // Head band.
    const std::string head = w + ".head";
    ip_.call({"frame", head, "-background", col::BAND, "-padx", "16", "-pady", "12"});
    ip_.call({"label", title_label(), "-textvariable", title_->name(), "-background", col::BAND, "-foreground",
              col::TITLE, "-font", theme::base_font(11, true).spec(), "-anchor", "w", "-justify", "left"});
    ip_.call({"label", detail_label(), "-textvariable", detail_->name(), "-background", col::BAND, "-foreground",
              col::DETAIL, "-font", theme::base_font(9).spec(), "-anchor", "w", "-justify", "left"});
    ip_.call({"pack", title_label(), "-side", "top", "-fill", "x"});
    ip_.call({"pack", detail_label(), "-side", "top", "-fill", "x"});
    ip_.call({"pack", head, "-side", "top", "-fill", "x"});

    // Controls, progress, timeline and telemetry, from the bottom up.
    const std::string ctl = w + ".ctl";
    ip_.call({"ttk::frame", ctl, "-padding", "10 6 10 10"});
    // Creates the button without placing it; the caller packs or grids it. Without a style the
    // button keeps the ttk default look.
    auto button = [&](const std::string& path, const char* text, std::function<void()> fn,
                      const char* style = nullptr) {
        std::vector<std::string> words = {"ttk::button", path, "-text", text, "-command",
                                          ip_.window_command(w, tk::callback(std::move(fn)))};
        if (style != nullptr) {
            words.push_back("-style");
            words.push_back(style);
        }
        ip_.call(words);
    };
    button(play_button(), sim_text::PLAY, [this] { player_->toggle_play(); });
    button(step_button(), "Sonraki adım", [this] { player_->step(); });
    button(finish_button(), "Simülasyonu tamamla", [this] { player_->finish(); });
    button(restart_button(), "Baştan oynat", [this] { player_->restart(); });
    button(nc_button(), "NC ÜRET", [this] { player_->generate(); }, "Accent.TButton");
    button(cancel_button(), "Vazgeç", [this] { player_->cancel(); });
    // "NC ÜRET" and "Vazgeç" are packed first, so that a longer play text
    // never takes their room.
    ip_.call({"pack", cancel_button(), "-side", "right"});
    // Packed to the right after the cancel button, so it stands to the left of that button with 8
    // pixels between them.
    ip_.call({"pack", nc_button(), "-side", "right", "-padx", "0 8"});
    for (const std::string& p : {play_button(), step_button(), finish_button(), restart_button()})
        ip_.call({"pack", p, "-side", "left", "-padx", "0 6"});
    ip_.call({"pack", ctl, "-side", "bottom", "-fill", "x"});

    ip_.call({"ttk::progressbar", progress_bar(), "-orient", "horizontal", "-mode", "determinate", "-variable",
              progress_->name()});
    ip_.call({"pack", progress_bar(), "-side", "bottom", "-fill", "x", "-padx", "10"});

    const std::string time = w + ".time";
    ip_.call({"ttk::frame", time, "-padding", "10 6 10 4"});
    ip_.call({"ttk::scale", timeline(), "-from", "0", "-orient", "horizontal", "-variable", timeline_->name(),
              "-command", ip_.window_command(w, tk::callback([this](const tk::Args& a) {
                  player_->seek(number_of(a, 0.0));
              }))});
    // The speed stands at the start of the timeline's row: the control row
    // has no room for it with the translated button texts.
    ip_.call({"ttk::label", time + ".speedhead", "-text", "Hız"});
    // Gives the scale a value inside its 0.25 to 5.0 range while no player exists yet; the first
    // refresh() replaces it with the player's speed.
    speed_->set("1.0");
    ip_.call({"ttk::scale", speed_scale(), "-from", "0.25", "-to", "5.0", "-length", "140", "-orient",
              "horizontal", "-variable", speed_->name(), "-command",
              ip_.window_command(w, tk::callback([this](const tk::Args& a) {
                  // The fallback is the current speed, so an unreadable value changes nothing.
                  player_->set_speed(number_of(a, player_->ui().speed));
              }))});
    ip_.call({"ttk::label", speed_label(), "-textvariable", speed_text_->name()});
    ip_.call({"pack", time + ".speedhead", "-side", "left", "-padx", "0 4"});
    ip_.call({"pack", speed_scale(), "-side", "left"});
    ip_.call({"pack", speed_label(), "-side", "left", "-padx", "6 16"});
    // The fixed width of 7 characters keeps the timeline from changing length as the percentage
    // text grows or shrinks.
    ip_.call({"ttk::label", percent_label(), "-textvariable", percent_->name(), "-width", "7", "-anchor", "e"});
    ip_.call({"pack", percent_label(), "-side", "right"});
    // Packed last in its row, so it stretches over what the speed controls and the percentage
    // leave free.
    ip_.call({"pack", timeline(), "-side", "left", "-fill", "x", "-expand", "1"});
    ip_.call({"pack", time, "-side", "bottom", "-fill", "x"});

    const std::string tele = w + ".tele";
    ip_.call({"frame", tele, "-background", col::BAND, "-padx", "14", "-pady", "8"});
    ip_.call({"label", position_label(), "-textvariable", position_->name(), "-background", col::BAND, "-foreground",
              col::POSITION, "-font", theme::Font{theme::MONO_FAMILY, 12, true}.spec()});
    ip_.call({"label", motion_label(), "-textvariable", motion_->name(), "-background", col::BAND, "-foreground",
              col::MOTION, "-font", theme::base_font(9).spec()});
    ip_.call({"pack", position_label(), "-side", "left"});
    ip_.call({"pack", motion_label(), "-side", "right"});
    ip_.call({"pack", tele, "-side", "bottom", "-fill", "x"});

    // Body: the operation list and the 3D view.
    const std::string body = w + ".body";
    ip_.call({"ttk::frame", body});
    // The body is packed after the bottom bands and is the part that expands, so a smaller window
    // takes room from the list and the 3D view before it touches the controls.
    ip_.call({"pack", body, "-side", "top", "-fill", "both", "-expand", "1"});
    const std::string list = body + ".list";
    ip_.call({"ttk::frame", list, "-width", "285", "-padding", "10 8 6 8"});
    // Without this the frame would shrink or grow to fit its children and the width of 285 would
    // have no effect.
    ip_.call({"pack", "propagate", list, "0"});
    ip_.call({"ttk::label", list + ".head", "-text", "İşlemler", "-style", "Head.TLabel"});
    ip_.call({"ttk::treeview", operations_list(), "-show", "tree", "-selectmode", "browse", "-yscrollcommand",
              list + ".sb set"});
    ip_.call({"ttk::scrollbar", list + ".sb", "-orient", "vertical", "-command", operations_list() + " yview"});
    ip_.call({"pack", list + ".head", "-side", "top", "-anchor", "w", "-pady", "0 4"});
    // Packed before the tree so that the scrollbar keeps its width when the list is narrow.
    ip_.call({"pack", list + ".sb", "-side", "right", "-fill", "y"});
    ip_.call({"pack", operations_list(), "-side", "left", "-fill", "both", "-expand", "1"});
    ip_.call({"pack", list, "-side", "left", "-fill", "y"});

    const std::string right = body + ".right";
    ip_.call({"ttk::frame", right, "-padding", "4 8 10 8"});
    const std::string bar = right + ".bar";
    ip_.call({"ttk::frame", bar});
    // These texts are both the button labels and the names given to set_named_view(), so changing
    // a label also changes the view name that is asked for.
    const char* const names[] = {"İzometrik", "Üst", "Ön", "Arka"};
    for (int i = 0; i < 4; ++i) {
        const std::string name = names[i];
        button(view_button(i), names[i], [this, name] { view().set_named_view(name); });
    }
    // Index 4 follows the four named views; the grid loop and the legend's width sum below both
    // count on indices 0 to 4.
    button(view_button(4), "Sığdır", [this] { view().fit(); });
    for (int i = 0; i < 5; ++i)
        ip_.call({"grid", view_button(i), "-row", "0", "-column", std::to_string(i), "-padx", "0 4", "-sticky", "w"});
    // Column 5 stays empty and takes the spare width, which pushes a legend in column 6 to the
    // right edge.
    ip_.call({"grid", "columnconfigure", bar, "5", "-weight", "1"});
    const std::string legend = bar + ".legend";
    ip_.call({"ttk::label", legend, "-text", "● Kesme    ┄ Hızlı hareket", "-foreground", col::LEGEND});
    // The legend stands right of the view buttons when the row has room for
    // both (the translated button texts are long, the window may be at its
    // smallest), else under them at the right.
    auto place_legend = [this, bar, legend] {
        // Adds up the requested widths plus gaps. With a legend of 180 and five buttons of 90,
        // need is 188 + 5 * 94 = 658, so a bar 700 wide puts the legend in row 0 and one 640 wide
        // puts it in row 1.
        int need = tk::to_int(ip_.call({"winfo", "reqwidth", legend})) + 8;
        for (int i = 0; i < 5; ++i) need += tk::to_int(ip_.call({"winfo", "reqwidth", view_button(i)})) + 4;
        const bool beside = tk::to_int(ip_.call({"winfo", "width", bar})) >= need;
        const std::string row = beside ? "0" : "1";
        // Stops when the legend is already in the right row, since gridding it can resize the bar
        // and raise <Configure> again. The manager is tested first because "grid info" is empty
        // before the first placement and "dict get" would fail on it.
        if (ip_.call({"winfo", "manager", legend}) == "grid" &&
            ip_.call({"dict", "get", ip_.call({"grid", "info", legend}), "-row"}) == row)
            return;
        if (beside) {
            // Span and padding are written out in both branches because grid keeps the earlier
            // value of an option that isn't given.
            ip_.call({"grid", legend, "-row", "0", "-column", "6", "-columnspan", "1", "-sticky", "e", "-pady", "0"});
        } else {
            ip_.call({"grid", legend, "-row", "1", "-column", "0", "-columnspan", "7", "-sticky", "e", "-pady", "4 0"});
        }
    };
    // A bar that Tk hasn't laid out yet reports a width of 1, so this call normally picks row 1
    // and a later <Configure> moves the legend if there is room.
    place_legend();
    ip_.call({"bind", bar, "<Configure>", ip_.window_command(bar, tk::callback(place_legend))});
    ip_.call({"pack", bar, "-side", "top", "-fill", "x", "-pady", "0 6"});
    canvas_ = std::make_unique<View3DCanvas>(ip_, canvas());
    ip_.call({"pack", canvas(), "-side", "top", "-fill", "both", "-expand", "1"});
    ip_.call({"pack", right, "-side", "left", "-fill", "both", "-expand", "1"});

    // The presenter, its rows and the keys.
    player_ = std::make_unique<SimulationPlayer>(std::move(sim), std::move(rows), std::move(section_of),
                                                 canvas_->view(), *scheduler_, std::move(clock));
    const std::string tree = operations_list();
    ip_.call({tree, "column", "#0", "-width", "260", "-stretch", "1"});
    std::map<std::string, std::string> tags;
    const auto& lines = player_->rows();
    for (std::size_t r = 0; r < lines.size(); ++r) {
        // One tag per distinct colour. The size is read before the insertion, so the first colour
        // gets c0 and the next new one c1, while a repeated colour keeps its existing tag.
        auto [it, fresh] = tags.emplace(lines[r].colour, "c" + std::to_string(tags.size()));
        if (fresh) ip_.call({tree, "tag", "configure", it->second, "-foreground", lines[r].colour});
        // The item id is the row index as text; select_row() and selection_changed() depend on
        // that mapping.
        ip_.call({tree, "insert", "", "end", "-id", std::to_string(r), "-text", lines[r].text, "-tags", it->second});
    }
    ip_.call({"bind", tree, "<<TreeviewSelect>>",
              ip_.window_command(tree, tk::callback([this] { selection_changed(); }))});
    // The callbacks are connected once the widgets and list rows they touch exist. A row the
    // player selected before this point is picked up just below.
    player_->on_update = [this] { refresh(); };
    player_->on_select_row = [this](std::size_t r) { select_row(r); };
    player_->on_close = [this] { close_window(); };
    if (player_->selected_row()) select_row(*player_->selected_row());

    // Space toggles play once wherever the focus is: a tag of the window's
    // own goes before every widget's class bindings (a button's Space would
    // press it as well) and ends the event there.
    const std::string keys = "SimulationKeys" + w;
    ip_.call({"bind", keys, "<space>",
              ip_.window_command(w, tk::callback([this] { player_->toggle_play(); })) + "\nbreak"});
    // Walks the widget tree and puts the tag first in each widget's bindtags. Widgets created
    // after this walk don't get the tag, so it must stay behind the building of the window.
    std::vector<std::string> todo{w};
    while (!todo.empty()) {
        const std::string widget = todo.back();
        todo.pop_back();
        std::vector<std::string> order = ip_.split_list(ip_.call({"bindtags", widget}));
        order.insert(order.begin(), keys);
        ip_.call({"bindtags", widget, ip_.make_list(order)});
        for (const std::string& child : ip_.split_list(ip_.call({"winfo", "children", widget}))) todo.push_back(child);
    }
    ip_.call({"bind", w, "<Escape>", ip_.window_command(w, tk::callback([this] { player_->cancel(); }))});
    // Replaces Tk's default of destroying the window, so that closing it by the title bar takes
    // the same path through the player as Escape and the cancel button.
    ip_.call({"wm", "protocol", w, "WM_DELETE_WINDOW",
              ip_.window_command(w, tk::callback([this] { player_->cancel(); }))});
    // first_refresh_ is still true here, so this call writes each value whether or not it differs
    // from shown_.
    refresh();
}

// Writes just what differs from shown_, which saves Tk calls during playback. The first pass
// writes regardless, because a ui value equal to the default in shown_ would otherwise never reach
// its widget.
void SimulationDialog::refresh() {
    // An update may still arrive after the window has been destroyed.
    if (!ip_.exists(window_)) return;
    const SimulationUi& ui = player_->ui();
    auto text = [&](tk::Var& var, const std::string& value, const std::string& old) {
        if (first_refresh_ || value != old) var.set(value);
    };
    text(*title_, ui.title, shown_.title);
    text(*detail_, ui.detail, shown_.detail);
    text(*position_, ui.position, shown_.position);
    text(*motion_, ui.motion, shown_.motion);
    text(*percent_, ui.percent, shown_.percent);
    text(*speed_text_, ui.speed_text, shown_.speed_text);
    // The range is set before the value so that a new position isn't shown against the old end.
    if (first_refresh_ || ui.timeline_max != shown_.timeline_max)
        ip_.call({timeline(), "configure", "-to", tk::num(ui.timeline_max)});
    // Setting the variable of a ttk scale doesn't run its -command, so playback moves the slider
    // without causing a seek.
    if (first_refresh_ || ui.timeline != shown_.timeline) timeline_->set(tk::num(ui.timeline));
    if (first_refresh_ || ui.progress_max != shown_.progress_max)
        ip_.call({progress_bar(), "configure", "-maximum", tk::num(ui.progress_max)});
    if (first_refresh_ || ui.progress != shown_.progress) progress_->set(tk::num(ui.progress));
    if (first_refresh_ || ui.speed != shown_.speed) speed_->set(tk::num(ui.speed));
    if (first_refresh_ || ui.play_text != shown_.play_text || ui.play_enabled != shown_.play_enabled) {
        ip_.call({play_button(), "configure", "-text", ui.play_text});
        ip_.call({play_button(), "state", ui.play_enabled ? "!disabled" : "disabled"});
    }
    if (first_refresh_ || ui.nc_enabled != shown_.nc_enabled)
        ip_.call({nc_button(), "state", ui.nc_enabled ? "!disabled" : "disabled"});
    shown_ = ui;
    first_refresh_ = false;
}

// Shows the player's current row in the list. A row without an item in the tree is ignored.
void SimulationDialog::select_row(std::size_t row) {
    if (!ip_.exists(operations_list())) return;
    const std::string id = std::to_string(row);
    if (ip_.call({operations_list(), "exists", id}) != "1") return;
    // Must be set before the selection changes, so that selection_changed() finds the mark when Tk
    // delivers the event.
    programmatic_ = id;
    ip_.call({operations_list(), "selection", "set", id});
    ip_.call({operations_list(), "focus", id});
    ip_.call({operations_list(), "see", id});
}

// Tells the window's own selection from the user's. After select_row(3) the event finds "3" in
// both places, clears the mark and stops; a click on row 5 finds no matching mark and calls
// choose_row(5).
void SimulationDialog::selection_changed() {
    const auto sel = ip_.split_list(ip_.call({operations_list(), "selection"}));
    if (sel.empty()) return;
    const std::string id = sel.front();
    if (programmatic_ && *programmatic_ == id) {
        programmatic_.reset();
        return;
    }
    // A mark for a different row is dropped, so it can't swallow a later click on that row.
    programmatic_.reset();
    auto v = text::parse_integer(id);
    if (v && *v >= 0) player_->choose_row(static_cast<std::size_t>(*v));
}

// Destroys the Tk window but not this object, so modal() can still read the player's result
// afterwards.
void SimulationDialog::close_window() { tk::destroy_window(ip_, window_); }

bool SimulationDialog::modal() {
    // If the window is already gone there is nothing to wait for, and the result is returned at
    // once.
    if (ip_.exists(window_)) tk::modal(ip_, window_, master_);
    return player_->result();
}

bool show_simulation(tk::Interp& ip, const std::string& master, JbxJob& job, MachineSetup& setup,
                     SectionOf section_of, const EngineOptions& options,
                     std::optional<std::vector<OperationReportRow>> report) {
    SimulationDialog dialog(ip, master, job, setup, std::move(section_of), steady_seconds(), options,
                            std::move(report));
    // The result is computed before the local dialog is destroyed, and its destructor then removes
    // whatever is left of the window.
    return dialog.modal();
}

}  // namespace kelvio::app
