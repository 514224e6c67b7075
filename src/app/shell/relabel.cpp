/*
 * Rewrites toolkit calls on their way to Tk: filter swaps the text in a call for its translation,
 * runs the call, then files the source text under the widget's path. The sources live in a State
 * per interpreter, one WidgetRec to a path, and a <Destroy> binding drops the record with its
 * widget. refresh walks the windows from a root and sends the remembered sources through tr again,
 * so a change of language starts from the sources and not from what is shown. Install the filter
 * before building windows, since texts set earlier through Tk are not recorded.
 */
#include "app/shell/relabel.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>

#include "app/shell/i18n.hpp"
#include "tk/interp.hpp"

namespace kelvio::i18n {

// ------------------------------------------------------------------ remembered sources

namespace {

// A label on a text variable shows a variable of its own that holds the
// source variable's text in the current language.
struct VarLink {
    VarLink(tk::Interp& ip, const std::string& source_name)
        : display(ip), source(ip, source_name, [this](const std::optional<std::string>& value) {
              try {
                  // The source variable went away: the label shows nothing
                  // until it comes back.
                  display.set(value ? tr(*value) : std::string());
              } catch (...) {
                  // Never let a failure cross the Tcl frame; the label keeps its text.
              }
          }) {}
    // Shows the source variable's value as it is now.
    void show() { display.set(tr(source.value().value_or(""))); }

    // Declared before source because the watch callback writes to it: members are destroyed in
    // reverse order, so the watch ends while display still exists.
    tk::Var display;
    tk::VarWatch source;
};

// The source texts kept for one widget path. An optional without a value means that refresh leaves
// that text alone, which differs from an empty source.
struct WidgetRec {
    std::optional<std::string> text;
    std::optional<std::string> title;
    std::optional<std::string> tab;  // kept with a notebook pane
    // Held by pointer because the watch callback captures the address of its VarLink, which
    // therefore must not move.
    std::unique_ptr<VarLink> var;
    std::map<std::string, std::string> items;     // canvas item -> source
    std::map<std::string, std::string> headings;  // tree column -> source
    std::map<std::string, std::string> rows;      // tree row -> source
    std::map<int, std::string> entries;           // menu entry index -> source
    // Number of items left after the last prune; prune_items derives its next threshold from it.
    std::size_t items_pruned_at = 0;
    std::size_t rows_pruned_at = 0;
};

constexpr const char* TAG = "KelvioI18n";

// Every row of a tree below a row (every row for {}), in one call.
constexpr const char* TREE_ROWS = "::kelvio::i18n_tree_rows";
// Walks breadth first: the loop reads the length of rows anew on each turn while children are
// appended to it, so it ends once the last row adds none. For top rows a and b, with c below a,
// the result is a b c. The row given as top is not in the result itself.
constexpr const char* TREE_ROWS_PROC = R"tcl(proc ::kelvio::i18n_tree_rows {tree {top {}}} {
    set rows [$tree children $top]
    for {set i 0} {$i < [llength $rows]} {incr i} {
        lappend rows {*}[$tree children [lindex $rows $i]]
    }
    return $rows
})tcl";

bool g_installed = false;

// What the layer remembers in one interpreter; it goes with the interpreter.
struct State {
    // The command's callback captures this, so a State has to stay at one address for as long as
    // the command exists.
    explicit State(tk::Interp& ip)
        : forget_command(ip.command("::kelvio::i18n_forget", [this](const tk::Args& args) -> std::string {
              if (args.size() == 1) {
                  try {
                      forget(args[0]);
                  } catch (...) {
                      // No exception may cross the Tcl frame; a path not
                      // forgotten now is pruned with the others later.
                  }
              }
              return {};
          })) {
        // Tk puts the path of the dying window in place of %W. The script is bound to the tag, so
        // it fires for the widgets that rec_of has given that tag.
        ip.call_raw({"bind", TAG, "<Destroy>", "::kelvio::i18n_forget %W"});
        ip.eval(TREE_ROWS_PROC);
    }

    // Both entries must go together. If the path stayed in watched, a new widget created under the
    // same path would not get the tag, and its record would outlive it.
    void forget(const std::string& path) {
        widgets.erase(path);
        watched.erase(path);
    }

    std::map<std::string, WidgetRec> widgets;
    std::set<std::string> watched;
    // Declared last so that it is destroyed first: the callback writes to the two containers above
    // and must not outlive them.
    tk::Command forget_command;
};

State& state_of(tk::Interp& ip) { return ip.attached<State>(); }

// The record of a widget, watched so that it goes with the widget.
WidgetRec& rec_of(tk::Interp& ip, State& st, const std::string& path) {
    // insert reports true just the first time a path is seen, so the two bindtags calls are not
    // repeated for each text recorded on a widget.
    if (st.watched.insert(path).second) {
        try {
            auto tags = ip.split_list(ip.call_raw({"bindtags", path}));
            if (std::find(tags.begin(), tags.end(), TAG) == tags.end()) {
                // In front of the other tags, because a binding that ends in break stops the tags
                // after it, and the record would then stay behind.
                tags.insert(tags.begin(), TAG);
                ip.call_raw({"bindtags", path, ip.make_list(tags)});
            }
        } catch (const tk::TclError&) {
            // Taking the path out again lets the next call for this widget try once more. The
            // record below is created all the same.
            st.watched.erase(path);
        }
    }
    return st.widgets[path];
}

// Makes "::ttk::label" and "ttk::label" compare equal. The result points into the caller's string,
// so that string must stay unchanged while the view is in use.
std::string_view bare(std::string_view cmd) {
    if (cmd.substr(0, 2) == "::") cmd.remove_prefix(2);
    return cmd;
}

// Expects the name without leading colons, as bare returns it.
bool is_text_widget_command(std::string_view cmd) {
    static const std::set<std::string_view> cmds = {
        "label",       "ttk::label",       "button",      "ttk::button",      "checkbutton",
        "ttk::checkbutton", "radiobutton", "ttk::radiobutton", "labelframe", "ttk::labelframe"};
    return cmds.count(cmd) != 0;
}

// The counterpart of the command list for widgets that already exist: "ttk::label" creates a
// widget whose class Tk reports as "TLabel". A kind of widget added to one list belongs in the
// other too, or its text would be handled at creation but not at configure.
bool is_text_widget_class(const std::string& cls) {
    static const std::set<std::string> classes = {"Label",       "TLabel",       "Button",     "TButton",
                                                  "Checkbutton", "TCheckbutton", "Radiobutton", "TRadiobutton",
                                                  "Labelframe",  "TLabelframe"};
    return classes.count(cls) != 0;
}

// Index of the value of option `name` among the option pairs starting at `from`, or 0.
std::size_t option_at(const std::vector<std::string>& w, std::size_t from, std::string_view name) {
    // Zero can stand for "not found" because a value sits at from + 1 or later. In {label .a -text
    // Dosya} with from 2, the name is at 2 and the result is 3. When an option is repeated the
    // last one wins, which is also how Tk reads it. A trailing name without a value is not looked
    // at.
    std::size_t found = 0;
    for (std::size_t i = from; i + 1 < w.size(); i += 2)
        if (w[i] == name) found = i + 1;
    return found;
}

// Translates the value of option `name`; returns its source.
std::optional<std::string> translate_option(std::vector<std::string>& w, std::size_t from, std::string_view name) {
    // Changes w in place, so the caller must run the call afterwards and keep the returned source;
    // the original text is no longer in w.
    std::size_t at = option_at(w, from, name);
    if (at == 0) return std::nullopt;
    std::string source = w[at];
    w[at] = tr(source);
    return source;
}

std::string class_of(tk::Interp& ip, const std::string& path) {
    try {
        return ip.call_raw({"winfo", "class", path});
    } catch (const tk::TclError&) {
        // The empty name matches none of the classes the callers compare with, so a window that is
        // gone is treated as one not covered.
        return {};
    }
}

// Drops remembered canvas items and tree rows that no longer exist, once the
// maps have doubled since the last look, so redrawn views do not grow them.
void prune_items(tk::Interp& ip, const std::string& canvas, WidgetRec& rec) {
    // Asking Tk for all items on each insert would be slow, so the look waits for growth. The
    // first comes at 64 entries; if 40 of them are still alive, the next comes at 2 * 40 + 64 =
    // 144.
    if (rec.items.size() < 2 * rec.items_pruned_at + 64) return;
    try {
        auto ids = ip.split_list(ip.call_raw({canvas, "find", "all"}));
        std::set<std::string> live(ids.begin(), ids.end());
        // erase returns the iterator after the removed entry, which keeps the loop valid while it
        // deletes.
        for (auto it = rec.items.begin(); it != rec.items.end();) it = live.count(it->first) ? std::next(it) : rec.items.erase(it);
    } catch (const tk::TclError&) {
        // The canvas went: nothing left to prune.
    }
    // Also set after a failed look, so that the next insert does not ask again at once.
    rec.items_pruned_at = rec.items.size();
}


// Works like prune_items with a higher floor: the first look comes at 256 rows, and if all of them
// are alive the next comes at 768. The live rows come from the Tcl helper in one call, as
// Treeview's own children command gives a single level.
void prune_rows(tk::Interp& ip, const std::string& tree, WidgetRec& rec) {
    if (rec.rows.size() < 2 * rec.rows_pruned_at + 256) return;
    try {
        auto ids = ip.split_list(ip.call_raw({TREE_ROWS, tree}));
        std::unordered_set<std::string> live(ids.begin(), ids.end());
        for (auto it = rec.rows.begin(); it != rec.rows.end();) it = live.count(it->first) ? std::next(it) : rec.rows.erase(it);
    } catch (const tk::TclError&) {
        // The tree went: nothing left to prune.
    }
    rec.rows_pruned_at = rec.rows.size();
}

std::string create_text_widget(tk::Interp& ip, std::vector<std::string>& w, const tk::RunWords& run,
                               bool label) {
    // The option pairs start at index 2, after the command and the path. Nothing is recorded until
    // run has returned, so a creation that fails leaves no record, and a link made for it is
    // released on the way out.
    State& st = state_of(ip);
    std::optional<std::string> source = translate_option(w, 2, "-text");
    std::unique_ptr<VarLink> link;
    if (label) {
        std::size_t at = option_at(w, 2, "-textvariable");
        // An empty -textvariable means no variable to Tk, so there is nothing to link.
        if (at != 0 && !w[at].empty()) {
            std::string source_name = w[at];
            // A global name is needed because the watch does not depend on the namespace of the
            // caller: "status" becomes "::status".
            if (source_name.substr(0, 2) != "::") source_name = "::" + source_name;
            link = std::make_unique<VarLink>(ip, source_name);
            // Fills the display variable before the widget exists, so the label appears with its
            // text already translated.
            link->show();
            // From here Tk ties the label to the display variable. The program goes on writing to
            // its own variable, and the watch carries each change over.
            w[at] = link->display.name();
        }
    }
    std::string result = run(w);
    const std::string& path = w[1];
    if (source || link) {
        WidgetRec& rec = rec_of(ip, st, path);
        if (source) rec.text = source;
        if (link) rec.var = std::move(link);
    }
    return result;
}

// Tk's own dialogs (message boxes, file and folder choosers) take their
// button and caption texts from Tk's message catalogue. Tk ships catalogues
// for the other languages; Turkish comes from here.
constexpr const char* TK_TURKISH = R"tcl(namespace eval ::tk {
    ::msgcat::mcset tr "&Abort" "&Durdur"
    ::msgcat::mcset tr "&Cancel" "&Vazgeç"
    ::msgcat::mcset tr "Cancel" "Vazgeç"
    ::msgcat::mcset tr "&Ignore" "&Yoksay"
    ::msgcat::mcset tr "&No" "&Hayır"
    ::msgcat::mcset tr "&OK" "&Tamam"
    ::msgcat::mcset tr "OK" "Tamam"
    ::msgcat::mcset tr "Ok" "Tamam"
    ::msgcat::mcset tr "&Retry" "&Yeniden dene"
    ::msgcat::mcset tr "&Yes" "&Evet"
    ::msgcat::mcset tr "Open" "Aç"
    ::msgcat::mcset tr "&Open" "&Aç"
    ::msgcat::mcset tr "Save As" "Farklı kaydet"
    ::msgcat::mcset tr "&Save" "&Kaydet"
    ::msgcat::mcset tr "&Directory:" "&Klasör:"
    ::msgcat::mcset tr "File &name:" "Dosya &adı:"
    ::msgcat::mcset tr "File &names:" "Dosya &adları:"
    ::msgcat::mcset tr "Files of &type:" "Dosya &türü:"
    ::msgcat::mcset tr "&Selection:" "&Seçim:"
    ::msgcat::mcset tr "Show &Hidden Files and Directories" "&Gizli dosya ve klasörleri göster"
    ::msgcat::mcset tr "Show &Hidden Directories" "&Gizli klasörleri göster"
    ::msgcat::mcset tr "Choose Directory" "Klasör seç"
    ::msgcat::mcset tr "All Files" "Tüm dosyalar"
    ::msgcat::mcset tr "Replace existing file?" "Var olan dosya değiştirilsin mi?"
    ::msgcat::mcset tr "Directory \"%1\$s\" does not exist." "\"%1\$s\" klasörü yok."
    ::msgcat::mcset tr "File \"%1\$s\" does not exist." "\"%1\$s\" dosyası yok."
    ::msgcat::mcset tr "File \"%1\$s\"  does not exist." "\"%1\$s\" dosyası yok."
    ::msgcat::mcset tr "Invalid file name \"%1\$s\"." "Geçersiz dosya adı: \"%1\$s\"."
    ::msgcat::mcset tr "Cannot change to the directory \"%1\$s\".\nPermission denied." "\"%1\$s\" klasörüne geçilemiyor.\nİzin yok."
    ::msgcat::mcset tr "File \"%1\$s\" already exists.\nDo you want to overwrite it?" "\"%1\$s\" dosyası zaten var.\nÜzerine yazılsın mı?"
}
)tcl";

// Puts Tk's dialogs in the current language before one is shown.
void prepare_tk_dialogs(tk::Interp& ip) {
    // The order of the script matters: msgcat must be loaded before mcset is used, and mclocale
    // must come before mcload, which reads the files for the locale set at that moment.
    std::string script = "package require msgcat\n";
    // The entries are set inside namespace ::tk because msgcat looks a text up by the namespace
    // that asks. An & marks the letter to underline, and \$ keeps Tcl from reading the format's $s
    // as a variable.
    script += TK_TURKISH;
    script += "::msgcat::mclocale " + std::string(locale_code(language())) + "\n";
    script += "if {[info exists ::tk_library] && [file isdirectory [file join $::tk_library msgs]]} {\n"
              "    namespace eval ::tk {::msgcat::mcload [file join $::tk_library msgs]}\n"
              "}\n";
    try {
        ip.eval(script);
    } catch (const tk::TclError&) {
        // A catalogue that cannot be loaded leaves the dialog in English.
    }
}

std::string filter(tk::Interp& ip, std::vector<std::string>& w, const tk::RunWords& run) {
    // The words are the command followed by its arguments. Each branch translates in place, runs
    // the call, and records the source after run has returned, so a failing call changes no
    // record. A call that matches no branch runs with its words as they came.
    if (!g_installed || w.size() < 2 || !ip.has_tk()) return run(w);
    const std::string_view cmd = bare(w[0]);

    // The dot marks a widget path.
    if (is_text_widget_command(cmd) && !w[1].empty() && w[1][0] == '.') {
        return create_text_widget(ip, w, run, cmd == "label" || cmd == "ttk::label");
    }
    // Four words are needed to set a title; "wm title ." with three asks for it and passes through
    // untouched.
    if (cmd == "wm" && w.size() == 4 && w[1] == "title") {
        std::string source = w[3];
        w[3] = tr(source);
        std::string result = run(w);
        rec_of(ip, state_of(ip), w[2]).title = source;
        return result;
    }
    if (cmd == "tk_messageBox") {
        // The returned source is dropped: a dialog has no record, so refresh does not touch it,
        // and the next call translates afresh.
        translate_option(w, 1, "-title");
        translate_option(w, 1, "-message");
        prepare_tk_dialogs(ip);
        return run(w);
    }
    if (cmd == "tk_getOpenFile" || cmd == "tk_getSaveFile" || cmd == "tk_chooseDirectory") {
        translate_option(w, 1, "-title");
        // The names of the file kinds the dialog offers: {name patterns} each.
        if (std::size_t at = option_at(w, 1, "-filetypes"); at != 0) {
            std::vector<std::string> kinds;
            for (const auto& kind : ip.split_list(w[at])) {
                auto parts = ip.split_list(kind);
                // Just the name is translated. In {{Tümü} {*.*}} the patterns stay as they are,
                // since Tk matches files with them.
                if (!parts.empty()) parts[0] = tr(parts[0]);
                kinds.push_back(ip.make_list(parts));
            }
            w[at] = ip.make_list(kinds);
        }
        prepare_tk_dialogs(ip);
        return run(w);
    }
    if (w[0].empty() || w[0][0] != '.') return run(w);

    const std::string& path = w[0];
    const std::string& verb = w[1];
    // Without a value after -text the call is a query, and option_at finds nothing, so it runs
    // unchanged.
    if ((verb == "configure" || verb == "config") && w.size() >= 4 && option_at(w, 2, "-text") != 0) {
        // Other kinds of widget may use the same words for something else, hence the question
        // about the class before a word is changed.
        if (!is_text_widget_class(class_of(ip, path))) return run(w);
        std::optional<std::string> source = translate_option(w, 2, "-text");
        std::string result = run(w);
        rec_of(ip, state_of(ip), path).text = source;
        return result;
    }
    if (verb == "create" && w.size() >= 4 && w[2] == "text") {
        std::size_t from = 3;
        // Skips the coordinates to find where the option pairs begin. A minus followed by a letter
        // starts an option, while -5 is a number: in {.c create text 10 -5 -text Ad} the loop
        // stops at index 5.
        while (from < w.size() && !(w[from].size() > 1 && w[from][0] == '-' && std::isalpha(static_cast<unsigned char>(w[from][1]))))
            ++from;
        std::optional<std::string> source = translate_option(w, from, "-text");
        std::string id = run(w);
        if (source && class_of(ip, path) == "Canvas") {
            WidgetRec& rec = rec_of(ip, state_of(ip), path);
            // Tk answers with the id of the new item, which is the key refresh later hands to
            // itemconfigure.
            rec.items[id] = *source;
            prune_items(ip, path, rec);
        }
        return id;
    }
    if (verb == "heading" && w.size() >= 5 && option_at(w, 3, "-text") != 0) {
        if (class_of(ip, path) != "Treeview") return run(w);
        std::optional<std::string> source = translate_option(w, 3, "-text");
        std::string result = run(w);
        // Keyed by the column as the caller named it, so setting the heading again replaces the
        // source.
        rec_of(ip, state_of(ip), path).headings[w[2]] = *source;
        return result;
    }
    // The words are tree, insert, parent and position, so the options start at index 4. The row's
    // id is known only from the answer to the call, even when the caller did not choose one.
    if (verb == "insert" && w.size() >= 6 && option_at(w, 4, "-text") != 0) {
        if (class_of(ip, path) != "Treeview") return run(w);
        std::optional<std::string> source = translate_option(w, 4, "-text");
        std::string item = run(w);
        WidgetRec& rec = rec_of(ip, state_of(ip), path);
        rec.rows[item] = *source;
        prune_rows(ip, path, rec);
        return item;
    }
    if (verb == "add" && w.size() >= 5) {
        const std::string cls = class_of(ip, path);
        // Separators and other entry types are left out; the four listed here carry a label.
        if (cls == "Menu" && option_at(w, 3, "-label") != 0 &&
            (w[2] == "command" || w[2] == "cascade" || w[2] == "checkbutton" || w[2] == "radiobutton")) {
            std::optional<std::string> source = translate_option(w, 3, "-label");
            std::string result = run(w);
            // A menu without entries answers "none": there is no entry to remember.
            if (const auto end = tk::whole_number(ip.call_raw({path, "index", "end"})))
                rec_of(ip, state_of(ip), path).entries[*end] = *source;
            return result;
        }
        if (cls == "TNotebook" && option_at(w, 3, "-text") != 0) {
            std::optional<std::string> source = translate_option(w, 3, "-text");
            std::string result = run(w);
            // Filed under the pane, w[2], and not under the notebook, so that it goes when the
            // pane is destroyed. visit finds it again through the notebook's list of tabs.
            rec_of(ip, state_of(ip), w[2]).tab = source;
            return result;
        }
    }
    return run(w);
}

// ------------------------------------------------------------------ refresh

void visit(tk::Interp& ip, State& st, const std::string& path, std::set<std::string>& seen);

// Wrapped around single Tk calls so that one failure skips one text and the rest of the walk goes
// on. Exceptions other than TclError still pass through.
template <class F>
void quietly(F&& f) {
    try {
        f();
    } catch (const tk::TclError&) {
        // an item, row or window that no longer exists, or an index Tk gave
        // that is not a number: the entry keeps its text
    }
}

void visit(tk::Interp& ip, State& st, const std::string& path, std::set<std::string>& seen) {
    // A menu can be reached both as a child window and through a -menu option, and cascades may
    // form a ring; seen makes sure that a path is handled once. The empty path comes from an unset
    // -menu.
    if (path.empty() || !seen.insert(path).second) return;
    if (!ip.exists(path)) return;
    const std::string cls = class_of(ip, path);
    auto it = st.widgets.find(path);
    // Stays valid while the recursion below adds or removes records of other widgets, because
    // std::map does not move its elements.
    WidgetRec* rec = it == st.widgets.end() ? nullptr : &it->second;
    if (rec != nullptr) {
        if (rec->text) quietly([&] { ip.call_raw({path, "configure", "-text", tr(*rec->text)}); });
        if (rec->title) quietly([&] { ip.call_raw({"wm", "title", path, tr(*rec->title)}); });
    }
    if (cls == "Menu") {
        if (rec != nullptr) {
            for (const auto& entry : rec->entries)
                quietly([&] {
                    ip.call_raw({path, "entryconfigure", std::to_string(entry.first), "-label", tr(entry.second)});
                });
        }
        quietly([&] {
            std::string end = ip.call_raw({path, "index", "end"});
            // An empty menu has no last index, and "none" is not a number to_int could read.
            if (end == "none") return;
            const int last = tk::to_int(end);
            for (int i = 0; i <= last; ++i) {
                std::string idx = std::to_string(i);
                if (ip.call_raw({path, "type", idx}) == "cascade") {
                    std::string sub = ip.call_raw({path, "entrycget", idx, "-menu"});
                    // Follows the cascade by its -menu option, as the submenu need not be a child
                    // window of this menu.
                    visit(ip, st, sub, seen);
                }
            }
        });
    }
    if (rec != nullptr) {
        for (const auto& e : rec->items)
            quietly([&] { ip.call_raw({path, "itemconfigure", e.first, "-text", tr(e.second)}); });
        for (const auto& e : rec->headings)
            quietly([&] { ip.call_raw({path, "heading", e.first, "-text", tr(e.second)}); });
        for (const auto& e : rec->rows)
            quietly([&] { ip.call_raw({path, "item", e.first, "-text", tr(e.second)}); });
        // A label on a variable is relabelled by rewriting its display variable; the widget itself
        // needs no configure.
        if (rec->var) quietly([&] { rec->var->show(); });
    }
    if (cls == "TNotebook") {
        quietly([&] {
            for (const auto& pane : ip.split_list(ip.call_raw({path, "tabs"}))) {
                auto p = st.widgets.find(pane);
                if (p != st.widgets.end() && p->second.tab) {
                    quietly([&] { ip.call_raw({path, "tab", pane, "-text", tr(*p->second.tab)}); });
                }
            }
        });
    }
    // The list is copied out before the recursion, so the walk does not depend on Tk's answer
    // staying the same meanwhile.
    std::vector<std::string> children;
    quietly([&] { children = ip.split_list(ip.call_raw({"winfo", "children", path})); });
    for (const auto& child : children) visit(ip, st, child, seen);
    // These classes have a -menu option, through which a menu bar or drop-down menu is reached.
    if (cls == "Toplevel" || cls == "Tk" || cls == "Menubutton" || cls == "TMenubutton") {
        std::string menu;
        quietly([&] { menu = ip.call_raw({path, "cget", "-menu"}); });
        visit(ip, st, menu, seen);
    }
}

}  // namespace

void install() {
    // The filter is set for the whole toolkit layer and not for one interpreter, hence a single
    // flag for the process.
    if (g_installed) return;
    g_installed = true;
    tk::set_call_filter(filter);
}

bool installed() { return g_installed; }

void refresh(tk::Interp& ip, const std::string& root) {
    if (!ip.has_tk()) return;
    State& st = state_of(ip);
    std::set<std::string> seen;
    visit(ip, st, root, seen);
}

void record_row(tk::Interp& ip, const std::string& tree, const std::string& item, const std::string& source) {
    if (!ip.has_tk()) return;
    State& st = state_of(ip);
    // Makes the tree's record if there is none yet. A second call for the same item replaces its
    // source, which is how a changed row text is reported.
    rec_of(ip, st, tree).rows[item] = source;
}

namespace {

template <class F>
void change_rows(tk::Interp& ip, const std::string& tree, F&& change) {
    if (!ip.has_tk()) return;
    State& st = state_of(ip);
    auto it = st.widgets.find(tree);
    // Looks the record up without creating one, so forgetting rows of an unknown tree does
    // nothing.
    if (it == st.widgets.end()) return;
    WidgetRec& rec = it->second;
    change(rec.rows);
    // Keeps the next prune from coming too late. With 1000 rows at the last look it would wait for
    // 2256; after all are forgotten the mark falls to 0 and the look comes at 256 again.
    rec.rows_pruned_at = std::min(rec.rows_pruned_at, rec.rows.size());
}

}  // namespace

void forget_rows(tk::Interp& ip, const std::string& tree, const std::vector<std::string>& rows) {
    change_rows(ip, tree, [&](auto& kept) {
        for (const auto& row : rows) {
            kept.erase(row);
            // Asks the tree for the rows below, which works only while the row still exists. The
            // guard is set per row, so a missing one does not keep the others from being
            // forgotten.
            quietly([&] {
                for (const auto& below : ip.split_list(ip.call_raw({TREE_ROWS, tree, row}))) kept.erase(below);
            });
        }
    });
}

void forget_all_rows(tk::Interp& ip, const std::string& tree) {
    change_rows(ip, tree, [](auto& kept) { kept.clear(); });
}

std::optional<std::string> remembered_source(tk::Interp& ip, const std::string& path, std::string_view kind,
                                             const std::string& key) {
    if (!ip.has_tk()) return std::nullopt;
    State& st = state_of(ip);
    auto it = st.widgets.find(path);
    if (it == st.widgets.end()) return std::nullopt;
    const WidgetRec& rec = it->second;
    auto in = [&](const auto& map, const auto& k) -> std::optional<std::string> {
        auto hit = map.find(k);
        if (hit == map.end()) return std::nullopt;
        return hit->second;
    };
    if (kind == "text") {
        // Comes before text because a linked label shows its variable. A variable that does not
        // exist gives an empty source here, not a missing one.
        if (rec.var) return rec.var->source.value().value_or("");
        return rec.text;
    }
    if (kind == "title") return rec.title;
    if (kind == "tab") return rec.tab;
    if (kind == "item") return in(rec.items, key);
    if (kind == "heading") return in(rec.headings, key);
    if (kind == "row") return in(rec.rows, key);
    if (kind == "entry") {
        // Menu entries are kept under numbers, so the key has to be a whole number; a key such as
        // "end" finds nothing.
        if (const auto index = tk::whole_number(key)) return in(rec.entries, *index);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kelvio::i18n
