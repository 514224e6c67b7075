/*
 * Builds the profile library window in Tk and ties it to a ProfileLibraryEditor, which holds the
 * list, the form values and the preview. User actions go one way, from widget commands, bindings
 * and variable writes into the editor's methods. Results come back through the hooks, which refill
 * the table, reselect rows, rewrite the form or redraw the canvas from the editor's current state.
 * A flag and a comparison of selections stop the window's own updates from returning to the editor
 * as user input. Closing cancels the editor's pending calls and gives the master its former event
 * binding back.
 */
#include "app/sections/library_window_view.hpp"

#include <algorithm>
#include <charconv>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "tk/drawlist.hpp"

namespace kelvio::app {

namespace {

// Bound on the master rather than on this window, so the binding would outlive the dialog if
// closing() did not put the former script back.
constexpr const char* CHANGED_EVENT = "<<ProfileLibraryChanged>>";

}  // namespace

// The widgets come first and the editor last, because the editor's hooks use the table, canvas and
// variables. Until then editor_ is null, so callbacks that Tk may run by itself during
// construction, such as variable writes and <Configure>, test it first.
ProfileDialog::ProfileDialog(tk::Interp& ip, const std::string& master, Options options)
    : Dialog<ProfileRecord>(ip, master, profdlg::TITLE, profdlg::SIZE),
      prompter_(ip, window()),
      scheduler_(ip, window()) {
    const std::string& w = window();
    const std::string muted(theme::C["muted"]);

    const std::string body = child_path(w, "body");
    ip.call({"ttk::frame", body, "-padding", "10"});
    ip.call({"pack", body, "-fill", "both", "-expand", "1"});

    // Search row and list buttons.
    const std::string top = child_path(body, "top");
    ip.call({"ttk::frame", top});
    ip.call({"pack", top, "-side", "top", "-fill", "x", "-pady", "0 8"});
    ip.call({"ttk::label", top + ".l", "-text", profdlg::SEARCH});
    ip.call({"pack", top + ".l", "-side", "left"});
    q_ = std::make_unique<tk::Var>(ip);
    search_ = top + ".q";
    ip.call({"ttk::entry", search_, "-width", "40", "-textvariable", q_->name()});
    ip.call({"pack", search_, "-side", "left", "-padx", "4 0"});
    // Packing to the right puts the first button made at the far right, so the calls below run
    // from right to left on screen. The button's path is kept under its label text, which button()
    // takes as the key; two buttons with the same text would overwrite each other there.
    auto top_button = [&](const std::string& name, const char* text, std::function<void()> fn) {
        const std::string b = top + "." + name;
        ip.call({"ttk::button", b, "-text", text, "-command", command(std::move(fn))});
        ip.call({"pack", b, "-side", "right", "-padx", "5 0"});
        buttons_[text] = b;
    };
    // Tested here while the function is still in options; it is moved into the hooks near the end
    // of the constructor.
    if (options.open_cad) top_button("cad", profdlg::CAD, [this] { editor_->open_cad(); });
    top_button("add", profdlg::ADD_FOLDER, [this] { editor_->import_folder(); });
    top_button("all", profdlg::SELECT_ALL, [this] { editor_->select_all(); });
    top_button("del", profdlg::DELETE_SELECTED, [this] { editor_->delete_selected(); });

    // The answer buttons at the bottom.
    const std::string bar = buttons(body, profdlg::APPLY, [this] { editor_->apply(); });
    buttons_[profdlg::APPLY] = bar + ".ok";
    buttons_["Vazgeç"] = bar + ".cancel";

    const std::string mid = child_path(body, "mid");
    ip.call({"ttk::frame", mid});
    ip.call({"pack", mid, "-side", "top", "-fill", "both", "-expand", "1"});

    // The table.
    const std::string tf = mid + ".tf";
    ip.call({"ttk::frame", tf});
    ip.call({"pack", tf, "-side", "left", "-fill", "y"});
    table_ = tf + ".t";
    std::vector<std::string> cols;
    // Column identifiers c0 to c5 follow the order of COLUMNS, and the cells of a LibraryRow must
    // come in that same order.
    for (std::size_t i = 0; i < std::size(profdlg::COLUMNS); ++i) cols.push_back("c" + std::to_string(i));
    ip.call({"ttk::treeview", table_, "-columns", ip.make_list(cols), "-show", "headings", "-height", "12",
             "-selectmode", "extended", "-yscrollcommand", tf + ".sb set"});
    ip.call({"ttk::scrollbar", tf + ".sb", "-orient", "vertical", "-command", table_ + " yview"});
    for (std::size_t i = 0; i < cols.size(); ++i) {
        ip.call({table_, "heading", cols[i], "-text", profdlg::COLUMNS[i].heading, "-anchor", "w"});
        // With no stretching and the minimum equal to the width, the six columns keep at least 105
        // + 120 + 50 + 50 + 50 + 70 = 445 pixels, and extra window width goes to the preview.
        ip.call({table_, "column", cols[i], "-width", tk::num(profdlg::COLUMNS[i].width), "-minwidth",
                 tk::num(profdlg::COLUMNS[i].width), "-stretch", "0"});
    }
    // Packed ahead of the table, so the scrollbar keeps its room when the space gets tight.
    ip.call({"pack", tf + ".sb", "-side", "right", "-fill", "y"});
    ip.call({"pack", table_, "-side", "left", "-fill", "y"});
    ip.call({"bind", table_, "<<TreeviewSelect>>", command([this] { table_selected(); })});

    // The form.
    const std::string form = mid + ".form";
    ip.call({"ttk::labelframe", form, "-text", profdlg::FORM, "-padding", "8"});
    ip.call({"pack", form, "-side", "left", "-fill", "y", "-padx", "10"});
    // Next free grid row, carried through the whole form: the seven FIELDS take rows 0 to 6, the
    // DXF path 7, rotation and mirror 8, the buttons 9 and the size button 10.
    int row = 0;
    for (const profdlg::Field& f : profdlg::FIELDS) {
        const std::string key = f.key;
        auto var = std::make_unique<tk::Var>(ip);
        // Runs on each write to the variable, whether typed or set by sync_form(); syncing_ tells
        // the two apart. The key is captured by value because the callback outlives this loop
        // pass.
        var->on_write([this, key](const std::string& v) {
            if (!syncing_ && editor_) editor_->set_field(key, v);
        });
        const std::string l = form + ".l_" + key;
        const std::string e = form + ".e_" + key;
        ip.call({"ttk::label", l, "-text", f.label, "-style", "Panel.TLabel"});
        ip.call({"ttk::entry", e, "-width", "22", "-textvariable", var->name()});
        ip.call({"grid", l, "-row", tk::num(row), "-column", "0", "-sticky", "w", "-pady", "2"});
        ip.call({"grid", e, "-row", tk::num(row), "-column", "1", "-columnspan", "2", "-sticky", "we", "-pady", "2"});
        entries_[key] = e;
        vars_[key] = std::move(var);
        ++row;
    }
    {
        auto var = std::make_unique<tk::Var>(ip);
        var->on_write([this](const std::string& v) {
            if (!syncing_ && editor_) editor_->set_dxf(v);
        });
        ip.call({"ttk::label", form + ".l_dxf", "-text", profdlg::DXF_FILE, "-style", "Panel.TLabel"});
        ip.call({"ttk::entry", form + ".e_dxf", "-width", "20", "-textvariable", var->name()});
        ip.call({"ttk::button", form + ".browse", "-text", profdlg::BROWSE, "-width", "3", "-command",
                 command([this] { editor_->browse_dxf(); })});
        ip.call({"grid", form + ".l_dxf", "-row", tk::num(row), "-column", "0", "-sticky", "w", "-pady", "2"});
        ip.call({"grid", form + ".e_dxf", "-row", tk::num(row), "-column", "1", "-sticky", "we", "-pady", "2"});
        ip.call({"grid", form + ".browse", "-row", tk::num(row), "-column", "2", "-sticky", "w", "-padx", "4 0"});
        entries_["dxf"] = form + ".e_dxf";
        buttons_[profdlg::BROWSE] = form + ".browse";
        vars_["dxf"] = std::move(var);
        ++row;
    }
    {
        auto rot = std::make_unique<tk::Var>(ip, "0");
        auto mirror = std::make_unique<tk::Var>(ip, "0");
        // Reads the flag through vars_ because the local pointer is moved there below; the entry
        // must exist before the first write.
        mirror->on_write([this](const std::string&) {
            if (!syncing_ && editor_) editor_->set_mirror(vars_["mirror"]->get_bool());
        });
        const std::string rf = form + ".rot";
        ip.call({"ttk::label", form + ".l_rot", "-text", profdlg::ROTATE_MIRROR, "-style", "Panel.TLabel"});
        ip.call({"ttk::frame", rf, "-style", "Panel.TFrame"});
        rot_box_ = rf + ".cb";
        std::vector<std::string> values(std::begin(profdlg::ROTATIONS), std::end(profdlg::ROTATIONS));
        ip.call({"ttk::combobox", rot_box_, "-values", ip.make_list(values), "-state", "readonly", "-width", "5",
                 "-textvariable", rot->name()});
        mirror_box_ = rf + ".m";
        ip.call({"ttk::checkbutton", mirror_box_, "-text", profdlg::MIRROR, "-variable", mirror->name()});
        ip.call({"pack", rot_box_, "-side", "left"});
        ip.call({"pack", mirror_box_, "-side", "left", "-padx", "8 0"});
        ip.call({"grid", form + ".l_rot", "-row", tk::num(row), "-column", "0", "-sticky", "w", "-pady", "2"});
        ip.call({"grid", rf, "-row", tk::num(row), "-column", "1", "-columnspan", "2", "-sticky", "w", "-pady", "2"});
        // Listens to the user's pick instead of the variable's writes. choose_rotation() forces
        // the sizes to be filled again, which must not happen when sync_form() merely shows a
        // stored rotation.
        ip.call({"bind", rot_box_, "<<ComboboxSelected>>", command([this] {
                     if (editor_) editor_->choose_rotation(vars_["rot"]->get());
                 })});
        vars_["rot"] = std::move(rot);
        vars_["mirror"] = std::move(mirror);
        ++row;
    }
    const std::string fb = form + ".buttons";
    ip.call({"ttk::frame", fb, "-style", "Panel.TFrame"});  // on the group's white, like its labels
    auto form_button = [&](const std::string& name, const char* text, std::function<void()> fn) {
        const std::string b = fb + "." + name;
        ip.call({"ttk::button", b, "-text", text, "-command", command(std::move(fn))});
        ip.call({"pack", b, "-side", "left", "-padx", "0 5"});
        buttons_[text] = b;
    };
    form_button("new", profdlg::NEW, [this] { editor_->new_profile(); });
    form_button("save", profdlg::SAVE, [this] { editor_->save(); });
    // Deletes the table's selection just as the button in the top row does, not whatever code
    // stands in the form.
    form_button("del", profdlg::DELETE, [this] { editor_->delete_selected(); });
    ip.call({"grid", fb, "-row", tk::num(row), "-column", "0", "-columnspan", "3", "-sticky", "w", "-pady", "10 2"});
    ++row;
    const std::string size_btn = form + ".size";
    ip.call({"ttk::button", size_btn, "-text", profdlg::SIZE_FROM_DXF, "-command",
             command([this] { editor_->size_from_dxf(); })});
    ip.call({"grid", size_btn, "-row", tk::num(row), "-column", "0", "-columnspan", "3", "-sticky", "w", "-pady", "2"});
    buttons_[profdlg::SIZE_FROM_DXF] = size_btn;

    // The preview.
    const std::string pf = mid + ".preview";
    ip.call({"ttk::labelframe", pf, "-text", profdlg::PREVIEW, "-padding", "8"});
    ip.call({"pack", pf, "-side", "left", "-fill", "both", "-expand", "1"});
    canvas_ = pf + ".c";
    line_ = pf + ".line";
    ip.call({"canvas", canvas_, "-width", "300", "-height", "300", "-background", std::string(theme::C["view_bg_bot"]),
             "-highlightthickness", "0"});
    // Wrapped within the narrowest the group gets at the window's size.
    ip.call({"ttk::label", line_, "-text", "", "-foreground", muted, "-style", "Panel.TLabel", "-wraplength", "280"});
    // The line takes its place at the bottom before the canvas is packed, so a small window
    // shrinks the drawing and not the text.
    ip.call({"pack", line_, "-side", "bottom", "-fill", "x", "-pady", "6 0"});
    ip.call({"pack", canvas_, "-side", "top", "-fill", "both", "-expand", "1"});
    ip.call({"bind", canvas_, "<Configure>", command([this] {
                 if (editor_) editor_->canvas_resized();
             })});

    q_->on_write([this](const std::string& v) {
        if (editor_) editor_->set_query(v);
    });

    // Closing, however it happens.
    destroy_cmd_ = ip.command(tk::callback([this](const tk::Args& a) {
        if (!a.empty() && a[0] == window()) closing();
    }));
    ip.call({"bind", w, "<Destroy>", destroy_cmd_.name() + " %W"});

    // The master's library-changed event while the window is open.
    changed_cmd_ = ip.command(tk::callback([this] {
        if (editor_) editor_->library_changed();
    }));
    if (ip.exists(this->master())) {
        // The second bind replaces the master's script instead of adding to it, so the former text
        // has to be read first. While the dialog is open, only library_changed() answers the event
        // on that binding.
        old_binding_ = ip.call_raw({"bind", this->master(), CHANGED_EVENT});
        ip.call_raw({"bind", this->master(), CHANGED_EVENT, changed_cmd_.name()});
        bound_ = true;
    }

    ProfileLibraryEditor::Inputs in;
    in.bars = std::move(options.current_bars);
    in.select_ident = std::move(options.select_ident);
    in.nortv_items = std::move(options.nortv_items);
    in.nortv = options.nortv;
    // Must come before open_cad is moved into the hooks, as a moved-from function can no longer
    // tell whether one was given.
    in.has_cad = static_cast<bool>(options.open_cad);
    ProfileLibraryEditor::Hooks hooks;
    hooks.on_rows = [this] { fill_table(); };
    hooks.on_selection = [this] { show_selection(); };
    hooks.on_form = [this] { sync_form(); };
    hooks.on_preview = [this] { draw(); };
    // A canvas that is gone, or a size that does not parse, counts as 0, which the editor takes as
    // unknown.
    hooks.canvas_size = [this]() -> std::pair<int, int> {
        if (!interp().exists(canvas_)) return {0, 0};
        const auto cw = tk::whole_number(interp().call_raw({"winfo", "width", canvas_}));
        const auto ch = tk::whole_number(interp().call_raw({"winfo", "height", canvas_}));
        return {cw.value_or(0), ch.value_or(0)};
    };
    // Without a result the request is ignored and the window stays open.
    hooks.close = [this] {
        if (editor_ && editor_->result) answer(*editor_->result);
    };
    hooks.open_cad = std::move(options.open_cad);
    ProfileStore& store = options.store != nullptr ? *options.store : profile_store();
    // Hooks called from inside this constructor still find editor_ null and return at once, so the
    // first display needs the explicit calls that follow.
    editor_ = std::make_unique<ProfileLibraryEditor>(std::move(in), store, prompter_, scheduler_, std::move(hooks));
    // The opening fill ran before the hooks could reach the widgets' state.
    fill_table();
    // Needs the rows already inserted, since it selects them by their identifiers.
    show_selection();
    sync_form();
}

ProfileDialog::ProfileDialog(tk::Interp& ip, const std::string& master) : ProfileDialog(ip, master, Options()) {}

// closing() has to run while the editor still exists, because it cancels the delayed calls that
// would otherwise reach a destroyed object.
ProfileDialog::~ProfileDialog() {
    closing();
    editor_.reset();
    // The window goes after this object's commands: its <Destroy> binding,
    // which every child shares, must not name a command already gone.
    try {
        // The interpreter is checked before anything is asked of it, as it may have ended before
        // this object.
        if (*interp().alive() && interp().exists(window())) interp().call_raw({"bind", window(), "<Destroy>", ""});
    } catch (const std::exception&) {
        // A destructor must not throw: the binding goes with the window then.
    }
}

// May run twice, first from <Destroy> and again from the destructor. bound_ is cleared before the
// restore, so the second run cannot overwrite a binding made on the master in between.
void ProfileDialog::closing() {
    if (editor_) editor_->closed();
    if (bound_) {
        bound_ = false;
        try {
            // If the master had no script for the event, old_binding_ is empty and this call
            // removes the binding.
            if (interp().exists(master())) interp().call_raw({"bind", master(), CHANGED_EVENT, old_binding_});
        } catch (const std::exception&) {
            // The master is going too.
        }
    }
}

// Keys are those of FIELDS plus "dxf"; an unknown key gives an empty path and adds no entry to the
// map.
std::string ProfileDialog::entry(const std::string& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? std::string() : it->second;
}

std::string ProfileDialog::button(const std::string& text) const {
    const auto it = buttons_.find(text);
    return it == buttons_.end() ? std::string() : it->second;
}

// Each row's identifier is the item's position in the editor's list, not its place in the table.
// With a search that leaves items 2 and 5, the rows are named "2" and "5", and the selection code
// can turn them straight back into positions.
void ProfileDialog::fill_table() {
    if (!editor_ || !interp().exists(table_)) return;
    tk::Interp& ip = interp();
    const std::string children = ip.call_raw({table_, "children", ""});
    if (!children.empty()) ip.call_raw({table_, "delete", children});
    // The code, the description and the sizes are the profile's own; the
    // source label at the end is ours.
    for (const LibraryRow& r : editor_->rows()) {
        std::vector<std::string> cells = r.cells;
        // Translated in the copy only, so the editor's rows keep their source text.
        if (!cells.empty()) cells.back() = i18n::tr(cells.back());
        ip.call({table_, "insert", "", "end", "-id", std::to_string(r.item), "-values", ip.make_list(cells)});
    }
}

void ProfileDialog::show_selection() {
    if (!editor_ || !interp().exists(table_)) return;
    std::vector<std::string> ids;
    for (const std::size_t i : editor_->selection()) ids.push_back(std::to_string(i));
    // An empty list clears the table's selection.
    interp().call_raw({table_, "selection", "set", interp().make_list(ids)});
    if (!ids.empty()) interp().call_raw({table_, "see", ids.front()});
}

// Compares the two selections regardless of order: an editor selection of 3, 1 and a table
// selection of 1, 3 both sort to 1, 3, so nothing is loaded. Without this, a selection set by
// show_selection() would come back as a user's choice and load the form again.
void ProfileDialog::table_selected() {
    if (!editor_) return;
    std::vector<std::size_t> items;
    for (const std::string& id : interp().split_list(interp().call_raw({table_, "selection"})))
        if (const auto v = tk::whole_number(id); v && *v >= 0) items.push_back(static_cast<std::size_t>(*v));
    std::vector<std::size_t> sorted = items;
    std::vector<std::size_t> now = editor_->selection();
    std::sort(sorted.begin(), sorted.end());
    std::sort(now.begin(), now.end());
    if (sorted == now) return;  // the presenter's own selection coming back
    editor_->select(std::move(items));
}

void ProfileDialog::sync_form() {
    if (!editor_) return;
    // Setting a variable runs its write callback at once, so the flag covers exactly these
    // assignments. Without it, showing a profile would count as editing it and schedule further
    // previews.
    syncing_ = true;
    for (const profdlg::Field& f : profdlg::FIELDS) vars_[f.key]->set(editor_->field(f.key));
    vars_["dxf"]->set(editor_->dxf());
    vars_["rot"]->set(editor_->rotation());
    vars_["mirror"]->set_bool(editor_->mirror());
    syncing_ = false;
}

void ProfileDialog::draw() {
    if (!editor_ || !interp().exists(canvas_)) return;
    tk::Interp& ip = interp();
    tk::replay(ip, canvas_, editor_->preview());
    // The face names stand where the section's light fill may lie under
    // them, and white does not read on it: each gets a plate of the view's
    // dark colour just behind it, as wide as its text in the language shown.
    const std::string plate(theme::C["view_bg_top"]);
    for (const std::string& id : ip.split_list(ip.call({canvas_, "find", "withtag", profdlg::FACE_TAG}))) {
        std::vector<int> box;
        for (const std::string& c : ip.split_list(ip.call({canvas_, "bbox", id})))
            if (const auto v = tk::whole_number(c)) box.push_back(*v);
        // An item without a bounding box yields no four numbers and gets no plate.
        if (box.size() != 4) continue;
        // Leaves a margin of 3 pixels at the sides and 1 above and below: a text box of 10, 20,
        // 40, 32 gets a plate of 7, 19, 43, 33.
        const std::string back = ip.call({canvas_, "create", "rectangle", tk::num(box[0] - 3LL), tk::num(box[1] - 1LL),
                                          tk::num(box[2] + 3LL), tk::num(box[3] + 1LL), "-fill", plate, "-outline", ""});
        // A new canvas item lies on top of everything and would cover the name; lowering it to
        // just under that text keeps it above the section's fill.
        ip.call({canvas_, "lower", back, id});
    }
    ip.call({line_, "configure", "-text", editor_->preview_line()});
}

}  // namespace kelvio::app
