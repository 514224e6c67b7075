// The field editor panel on a real display: cards, live commit, choices,
// responsive layouts and the scrolling viewport. Bindings are run directly,
// never through the display's keyboard focus.
#include "support/gui.hpp"

#include <cstdlib>
#include <string>
#include <vector>

#include "app/fields/forms_view.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/doc.hpp"
#include "support/engine.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::settle;
using kelvio::testing::pump_until;

namespace {

// The values are picked for what the cards make of them: WY1 is a face-local expression that shows
// as 10, the WHeight of 0 gets the zero style, the two angles appear in the preview's title, and
// WKelvioMacroInstance makes the work part of a macro group.
constexpr const char* JOB =
    ":JOB\nJIdentNo = P1\ninfo3 = Kunde\n"
    ":BAR\nBIdentno = PR\nBWidth = 50\nBHeight = 40\nBLength = 6000\n"
    ":CUT\nCLength = 1000\nCAngleLV = 45\nCAngleRV = 90\n"
    ":WORK\nWType = C\nWSide = 1\nWX1 = 100\nWY1 = y-(0+(10))\nWHeight = 0\nWKelvioMacroInstance = m1\n"
    "WMacroName = Kapı\n";

// An edit panel together with the document it edits. The panel is declared after the document and
// the edit list, so it is destroyed before them. Its callback holds this object's address, so a
// Panel must stay where it was constructed.
struct Panel {
    Document doc;
    std::vector<std::string> edits;
    std::unique_ptr<app::EditPanel> panel;
    tk::Interp& ip;

    // Shows the root at the given size, loads the job and then packs the panel into it. The size
    // decides which layout a card takes and whether it has to scroll.
    explicit Panel(tk::Interp& interp, const std::string& size = "1100x420") : ip(interp) {
        theme::apply(ip);
        ip.call({"wm", "geometry", ".", size + "+0+0"});
        ip.call({"wm", "deiconify", "."});
        doc.job = engine_test::job_from_text(JOB);
        panel = std::make_unique<app::EditPanel>(
            ip, ".fp", [this](const app::PanelItem& item, const std::string& key, const app::ChangeValue& v) {
                // Moving a group reports three position texts at once instead of one value. The
                // group applies them itself, as there is no single record to set, and the first
                // one is noted, for example "position=150".
                if (const auto* pos = std::get_if<std::array<std::string, 3>>(&v)) {
                    item.group->move(doc, *pos);
                    edits.push_back(key + "=" + (*pos)[0]);
                    return;
                }
                edits.push_back(key + "=" + std::get<std::string>(v));
                // The document is written first and the panel then reads it back, so the fields
                // show what was stored rather than what was typed.
                doc.set(*item.record, key, std::get<std::string>(v));
                panel->refresh_values();
            },
            panel_app());
        ip.call({"pack", ".fp", "-fill", "both", "-expand", "1"});
        settle(ip);
    }
    // The panel gets a function instead of a fixed pointer, so it asks for the job whenever it
    // needs one. The pointer stays valid because the document lives in the same object.
    app::EditPanelApp panel_app() {
        app::EditPanelApp a;
        a.job = [this]() -> const JbxJob* { return &doc.job; };
        return a;
    }
    CutRec& cut() { return *doc.job.bars.at(0)->cuts.at(0); }
    WorkRec& work() { return *cut().works.at(0); }
    // Runs a widget's own binding script for an event.
    void fire(const std::string& widget, const std::string& event) {
        // Asking Tk for the binding gives the raw script. Evaluating it skips Tk's substitution of
        // event fields, so this works for scripts that contain no % fields; the FocusIn script
        // further down needs its %W filled in by hand.
        const std::string script = ip.call({"bind", widget, event});
        ASSERT_FALSE(script.empty()) << widget << " " << event;
        ip.eval(script);
    }
    // Deleting and inserting are two changes, and the live commit counts from the second. No event
    // loop runs in here, so the caller can look at the panel before a delayed commit happens.
    void type(const std::string& entry, const std::string& text) {
        ip.call({entry, "delete", "0", "end"});
        ip.call({entry, "insert", "0", text});
    }
    std::string get(const std::string& key) { return ip.call({panel->widget(key), "get"}); }
};

}  // namespace

TEST(FormsGui, WorkCardLiveCommitAndChoices) {
    KELVIO_NEED_TK(ip);
    Panel p(ip);
    std::vector<std::string> extra_parents;
    p.panel->show(&p.work(), "", [&](const std::string& parent) {
        extra_parents.push_back(parent);
        ip.call({"ttk::label", parent + ".z", "-text", "Z: ..."});
        ip.call({"pack", parent + ".z"});
    });
    settle(ip);
    // One show builds the extra area once; a second call would create a label whose name is
    // already taken.
    ASSERT_EQ(extra_parents.size(), 1u);
    EXPECT_EQ(ip.call({"winfo", "exists", extra_parents[0] + ".z"}), "1");
    // The field shows the inner value of y-(0+(10)), not the stored expression.
    EXPECT_EQ(p.get("WY1"), "10");
    EXPECT_EQ(ip.call({p.panel->widget("WHeight"), "cget", "-style"}), "ExprZero.TEntry");
    EXPECT_EQ(ip.call({p.panel->widget("WX1"), "cget", "-style"}), "Expr.TEntry");
    EXPECT_EQ(p.get("WSide"), "1 - Üst");
    EXPECT_EQ(p.get("WTPreFixTIdent"), "Otomatik");
    EXPECT_EQ(ip.call({p.panel->result_label("WDT"), "cget", "-text"}), "tek kademe");
    // The scroll tag stands first on every widget.
    EXPECT_EQ(ip.split_list(ip.call({"bindtags", p.panel->widget("WX1")})).at(0), p.panel->scroll_tag());

    // Typing a valid expression commits 60 ms after the last change.
    p.type(p.panel->widget("WX1"), "Cut.CLength-");
    // An incomplete one is not committed when its live commit has run.
    settle(ip);
    // "Cut.CLength-" ends in an operator. The empty edit list proves something once the timer has
    // run out, so the wait is for the live commit to become inactive.
    pump_until(ip, [&] { return !p.panel->model().field("WX1")->live->active(); });
    EXPECT_TRUE(p.edits.empty());
    p.type(p.panel->widget("WX1"), "Cut.CLength-100");
    // The cut is 1000 long, so Cut.CLength-100 shows "= 900", while the record keeps the
    // expression itself.
    ASSERT_TRUE(pump_until(ip, [&] { return !p.edits.empty(); }));
    ASSERT_EQ(p.edits, std::vector<std::string>{"WX1=Cut.CLength-100"});
    EXPECT_EQ(ip.call({p.panel->result_label("WX1"), "cget", "-text"}), "= 900");
    // The style is read straight after typing, with no event loop turn in between: it follows the
    // text of the field and does not wait for the commit.
    p.type(p.panel->widget("WHeight"), "-0.5");
    EXPECT_EQ(ip.call({p.panel->widget("WHeight"), "cget", "-style"}), "Expr.TEntry");

    // Return commits an invalid text as typed.
    p.type(p.panel->widget("WW1"), "  abc ");
    p.fire(p.panel->widget("WW1"), "<Return>");
    // The surrounding blanks are removed, but the text is otherwise kept although it is no valid
    // expression.
    EXPECT_EQ(p.edits.back(), "WW1=abc");

    // Check box and milling direction choice.
    ip.call({p.panel->widget("WXMirror"), "invoke"});
    EXPECT_EQ(p.edits.back(), "WXMirror=1");
    // The position in the list is not the stored value: the second entry stores 0. Setting the
    // entry from a script sends no event, so the selection event follows by hand.
    ip.call({p.panel->widget("WMillDir"), "current", "1"});
    ip.call({"event", "generate", p.panel->widget("WMillDir"), "<<ComboboxSelected>>"});
    EXPECT_EQ(p.edits.back(), "WMillDir=0");
    const std::size_t before = p.edits.size();
    ip.call({p.panel->widget("WSide"), "current", "2"});
    ip.call({"event", "generate", p.panel->widget("WSide"), "<<ComboboxSelected>>"});
    // One choice must report one edit. A handler that ran twice, or a refresh that reported its
    // own change, would raise the count further.
    EXPECT_EQ(p.edits.size(), before + 1);
    EXPECT_EQ(p.edits.back(), "WSide=6");
}

TEST(FormsGui, LineBreaksOfAPastedTextAreToldInTheWindowsLanguage) {
    KELVIO_NEED_TK(ip);
    i18n::install();
    i18n::load_table(i18n::default_table_path());
    struct Case {
        const char* lang;
        const char* shot;
        std::string title, message;
    };
    const Case cases[] = {
        {"Türkçe", "one_line_tr", "Satır sonu",
         "Bir değer tek satırdır: yazılan veya yapıştırılan metindeki satır sonları boşluğa çevrildi."},
        {"English", "one_line_en", "Line break",
         "A value is a single line: the line breaks in the typed or pasted text were turned into spaces."},
    };
    // One panel serves both languages, so showing the cut again after the language changes must be
    // enough for its texts to follow.
    Panel p(ip);
    for (const Case& c : cases) {
        i18n::set_language(c.lang);
        p.panel->show(&p.cut());
        settle(ip);
        const std::string entry = p.panel->widget("CDescription");
        // The job format is read line by line and ":BAR" opens a record. If the breaks were kept,
        // this description would turn into a second bar when the job is read back.
        p.type(entry, "Kanat yatay\n:BAR\nBIdentno = X");
        // The box stands over the panel, its parent.
        const std::string box = ".fp.__tk__messagebox";
        std::string title, message;
        {
            // The Return script does not come back until its message box is answered, so the
            // answer is arranged beforehand. Once the box is mapped, its title and text are copied
            // and OK is pressed from inside the box's own wait.
            kelvio::testing::DriveWhen drive(
                ip, [&] { return ip.exists(box) && ip.call({"winfo", "ismapped", box}) == "1"; },
                [&] {
                    title = ip.call({"wm", "title", box});
                    message = ip.call({box + ".msg", "cget", "-text"});
                    kelvio::testing::screenshot(ip, c.shot);
                    ip.call({box + ".ok", "invoke"});
                },
                [&] { ip.call({"destroy", box}); });
            p.fire(entry, "<Return>");
            EXPECT_TRUE(pump_until(ip, [&] { return !title.empty(); })) << c.lang;
        }
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(message, c.message);
        // Each of the two line breaks becomes one space, in the field and in the record alike.
        EXPECT_EQ(p.get("CDescription"), "Kanat yatay :BAR BIdentno = X");
        EXPECT_EQ(p.cut().s("CDescription"), "Kanat yatay :BAR BIdentno = X");
        // Resets the record past the panel, so the second language starts from a different value
        // instead of the text the first round stored.
        p.doc.set(p.cut(), "CDescription", "-");
    }
    i18n::set_language("Türkçe");
}

TEST(FormsGui, FaceChoiceFallsBackWhenRefused) {
    KELVIO_NEED_TK(ip);
    Panel p(ip);
    // A panel whose main window refuses every face change.
    std::vector<std::string> edits;
    // This callback notes the edit and leaves the record alone, which is how a refusal looks to
    // the panel. The first panel is there for its document and its window.
    app::EditPanel refusing(ip, ".fr", [&](const app::PanelItem&, const std::string& key, const app::ChangeValue& v) {
        edits.push_back(key + "=" + std::get<std::string>(v));
    });
    refusing.show(&p.work());
    settle(ip);
    ip.call({refusing.widget("WSide"), "current", "4"});
    ip.call({"event", "generate", refusing.widget("WSide"), "<<ComboboxSelected>>"});
    EXPECT_EQ(edits, std::vector<std::string>{"WSide=7"});
    // The record still says face 1, so the box must return to that choice by itself. Without that
    // it would show a face the work does not have.
    EXPECT_EQ(ip.call({refusing.widget("WSide"), "get"}), "1 - Üst");
}

TEST(FormsGui, BarAndCutCardsFollowTheirWidth) {
    KELVIO_NEED_TK(ip);
    Panel p(ip, "1200x420");
    p.panel->show(p.doc.job.bars.at(0).get());
    settle(ip);
    EXPECT_EQ(p.get("BIdentno"), "PR");
    EXPECT_EQ(ip.call({p.panel->widget("BWidth"), "cget", "-style"}), "CompactExpr.TEntry");
    // The field's parent is the identification block and that block's parent is the card's body.
    // The blocks are found through their fields, so the test does not rely on widget names.
    const std::string ident = ip.call({"winfo", "parent", p.panel->widget("BIdentno")});
    const std::string body = ip.call({"winfo", "parent", ident});
    // The sizes block: the field's ancestor that stands in the card's body.
    std::string sizes = p.panel->widget("BWidth");
    while (!sizes.empty() && ip.call({"winfo", "parent", sizes}) != body) sizes = ip.call({"winfo", "parent", sizes});
    // Reduces the flat option and value list of "grid info" to the cell. The text keeps Tk's
    // order, column before row, and is empty for a widget that is not gridded.
    auto grid_of = [&](const std::string& w) {
        std::vector<std::string> info = ip.split_list(ip.call({"grid", "info", w}));
        std::string out;
        for (std::size_t i = 0; i + 1 < info.size(); i += 2) {
            if (info[i] == "-row" || info[i] == "-column") out += info[i] + " " + info[i + 1] + " ";
        }
        return out;
    };
    // A generated event carries the width, so the limit can be tested to the pixel without
    // resizing the window: 849 puts the sizes below the identification, 850 puts them beside it.
    ip.call({"event", "generate", body, "<Configure>", "-width", "849"});
    EXPECT_EQ(p.panel->bar_mode(), 0);
    EXPECT_EQ(grid_of(sizes), "-column 0 -row 1 ");
    ip.call({"event", "generate", body, "<Configure>", "-width", "850"});
    EXPECT_EQ(p.panel->bar_mode(), 1);
    EXPECT_EQ(grid_of(ident), "-column 0 -row 0 ");
    EXPECT_EQ(grid_of(sizes), "-column 1 -row 0 ");

    p.panel->show(&p.cut());
    EXPECT_TRUE(pump_until(ip, [&] { return p.panel->cut_mode() == 1; }));  // 1200 px wide
    ASSERT_NE(p.panel->preview(), nullptr);
    // The title is made from CAngleLV and CAngleRV, 45 and 90 in this cut.
    EXPECT_EQ(p.panel->preview()->view().title, "3B KESİM  ·  SOL 45°  /  SAĞ 90°");
    EXPECT_EQ(ip.call({p.panel->preview()->path(), "cget", "-height"}), "108");
    EXPECT_FALSE(ip.split_list(ip.call({p.panel->preview()->path(), "find", "all"})).empty());
    p.type(p.panel->widget("CAngleRV"), "60");
    // The title is read before the event loop runs again, so the preview must follow the typed
    // text itself and not the delayed commit.
    EXPECT_EQ(p.panel->preview()->view().title, "3B KESİM  ·  SOL 45°  /  SAĞ 60°");
    // A real resize this time. The narrow layout also lowers the preview, from 108 to 90 pixels.
    ip.call({"wm", "geometry", ".", "700x420"});
    EXPECT_TRUE(pump_until(ip, [&] { return p.panel->cut_mode() == 0; }));
    EXPECT_EQ(ip.call({p.panel->preview()->path(), "cget", "-height"}), "90");
}

TEST(FormsGui, MacroGroupAndScrolling) {
    KELVIO_NEED_TK(ip);
    // The window is only 140 pixels high so that the work card further down cannot fit.
    Panel p(ip, "900x140");
    std::vector<MacroRow> rows = macro_tree(p.cut());
    // The work carries a macro instance, so the first row of the tree is a group. The assertion
    // stops the test before a null group could be used.
    ASSERT_TRUE(rows.at(0).group);
    p.panel->show(rows[0].group);
    settle(ip);
    EXPECT_EQ(ip.call({p.panel->group_entry(0), "get"}), "100");
    p.type(p.panel->group_entry(0), "150");
    // The keypad's Enter has its own name in Tk and so needs its own binding. It commits the
    // group's position, which moves the member work's WX1 from 100 to 150.
    p.fire(p.panel->group_entry(0), "<KP_Enter>");
    EXPECT_EQ(p.edits, std::vector<std::string>{"position=150"});
    EXPECT_EQ(p.work().f("WX1"), 150);
    EXPECT_EQ(ip.call({p.panel->group_entry(0), "get"}), "150");

    // The work card does not fit into 140 pixels: the scroll bar shows and
    // the wheel moves the view.
    p.panel->show(&p.work());
    // The canvas answers with two fractions of its content: index 0 is the top edge of the visible
    // part and index 1 the bottom edge.
    auto view_part = [&](std::size_t i) {
        return text::parse_decimal(ip.split_list(ip.call({p.panel->canvas(), "yview"})).at(i)).value_or(-1.0);
    };
    // The card is about three times the viewport's height once its geometry settles.
    EXPECT_TRUE(pump_until(ip, [&] { return p.panel->scrolling() && view_part(1) < 0.5; }));
    EXPECT_EQ(ip.call({"winfo", "ismapped", p.panel->scrollbar()}), "1");
    const std::string top0 = ip.split_list(ip.call({p.panel->canvas(), "yview"})).at(0);
    // Button 5 is the wheel turned down on X11. It is sent to an entry inside the card, since the
    // scroll tag on the field has to pass the wheel on to the canvas.
    ip.call({"event", "generate", p.panel->widget("WX1"), "<Button-5>"});
    settle(ip);
    const std::string top1 = ip.split_list(ip.call({p.panel->canvas(), "yview"})).at(0);
    EXPECT_NE(top0, top1);
    // Focus on a widget above the visible area brings it into view.
    ip.call({p.panel->canvas(), "yview", "moveto", "1"});
    settle(ip);
    auto view_top = [&] { return view_part(0); };
    const double bottom_top = view_top();
    // This script names its widget as %W, which Tk fills in when an event fires. The script is run
    // directly here, so the path of the face box is put in by hand. If the script had no %W,
    // replace would throw.
    std::string focus_script = ip.call({"bind", p.panel->scroll_tag(), "<FocusIn>"});
    focus_script.replace(focus_script.find("%W"), 2, p.panel->widget("WSide"));
    ip.eval(focus_script);
    settle(ip);
    EXPECT_LT(view_top(), bottom_top);
    // Another record starts at the top; nothing shown fits and hides the bar.
    p.panel->show(nullptr);
    EXPECT_TRUE(pump_until(ip, [&] { return !p.panel->scrolling(); }));
    EXPECT_EQ(ip.split_list(ip.call({p.panel->canvas(), "yview"})).at(0), "0.0");
    // Screenshots are taken when the variable is set. Its value is the start of the file names, so
    // "out" gives out_work.png, out_bar.png, out_cut.png and out_job.png.
    if (const char* shot = std::getenv("KELVIO_FORMS_SHOT")) {
        ip.call({"wm", "geometry", ".", "1200x420"});
        p.panel->show(&p.work(), "İşlem bilgisi");
        settle(ip);
        std::system((std::string("import -window root ") + shot + "_work.png").c_str());
        p.panel->show(p.doc.job.bars.at(0).get());
        settle(ip);
        std::system((std::string("import -window root ") + shot + "_bar.png").c_str());
        p.panel->show(&p.cut());
        settle(ip);
        std::system((std::string("import -window root ") + shot + "_cut.png").c_str());
        p.panel->show(p.doc.job.job.get());
        settle(ip);
        std::system((std::string("import -window root ") + shot + "_job.png").c_str());
    }
}

namespace {

// Works of several kinds of card: sizes of two, three and four fields, the
// free-angle face, a face whose Y is face-local.
constexpr const char* KINDS_JOB =
    ":JOB\nJIdentNo = P2\n"
    ":BAR\nBIdentno = PA\nBWidth = 50\nBHeight = 40\nBLength = 6000\n"
    ":CUT\nCLength = 1000\nCAngleLV = 45\nCAngleRV = 90\nCDescription = Kanat\n"
    ":WORK\nWType = C\nWSide = 1\nWX1 = 100\nWY1 = y-(0+(10))\nWW1 = 8\nWDepth = 3\n"
    ":WORK\nWType = R\nWSide = 2\nWX1 = 200\nWY1 = 20\nWW1 = 30\nWW2 = 12\nWW3 = 2\nWDepth = 4\nWTPreFixTIdent = "
    "CHECK_FOREIGN_TOOL\n"
    ":WORK\nWType = L\nWSide = 7\nWX1 = 300\nWY1 = 5\nWW1 = 40\nWW2 = 6\nWDepth = 2\nWPAngleX = 30\n"
    ":WORK\nWType = PZ\nWSide = 6\nWX1 = Cut.CLength-100\nWY1 = 25\nWW1 = 10\nWW2 = 6\nWW3 = 30\nWDepth = 5\n"
    ":BAR\nBIdentno = PB\nBWidth = 60\nBHeight = 30\nBLength = 6500\n"
    ":CUT\nCLength = 500\nCAngleLV = 90\nCAngleRV = 60\n";

// What a card shows: every mapped widget under the body in creation order
// with its place on the screen, its class and what it reads.
std::string card_dump(tk::Interp& ip, const std::string& window) {
    // Walks down from the window, which is not listed itself. An unmapped widget is skipped
    // together with everything below it, so widgets that a panel keeps hidden from an earlier card
    // do not count as a difference.
    std::string out;
    for (const auto& w : ip.split_list(ip.call({"winfo", "children", window}))) {
        if (ip.call({"winfo", "ismapped", w}) != "1") continue;
        const std::string cls = ip.call({"winfo", "class", w});
        // Widget paths are left out on purpose: the two panels have different names and their
        // dumps could never match. Screen position and size stand in for them.
        out += cls + " " + ip.call({"winfo", "rootx", w}) + "," + ip.call({"winfo", "rooty", w}) + " " +
               ip.call({"winfo", "width", w}) + "x" + ip.call({"winfo", "height", w});
        if (cls == "TEntry") {
            // The cursor's index is part of the line, because a reused entry could keep the
            // position it had with its former text.
            out += " [" + ip.call({w, "get"}) + "] " + ip.call({w, "cget", "-style"}) + " " +
                   ip.call({w, "index", "insert"});
        } else if (cls == "TCombobox") {
            out += " [" + ip.call({w, "get"}) + "] " + ip.call({w, "cget", "-values"});
        } else if (cls == "TCheckbutton") {
            out += " [" + ip.call({w, "cget", "-text"}) + "] " + ip.call({w, "instate", "selected"});
        } else if (cls == "Canvas") {
            // A drawing is compared by its number of items, not by their shapes.
            out += " " + std::to_string(ip.split_list(ip.call({w, "find", "all"})).size()) + " items";
        } else if (cls == "TLabel" || cls == "Label" || cls == "TButton" || cls == "Button" ||
                   cls == "TLabelframe") {
            out += " [" + ip.call({w, "cget", "-text"}) + "]";
        }
        out += "\n" + card_dump(ip, w);
    }
    return out;
}

}  // namespace

// A card shown in the widgets of the previous one reads, looks and commits
// exactly like the same card built in a fresh panel.
TEST(FormsGui, CardShownAgainReadsAsAFreshOne) {
    KELVIO_NEED_TK(ip);
    Document doc;
    doc.job = engine_test::job_from_text(KINDS_JOB);
    CutRec& cut = *doc.job.bars.at(0)->cuts.at(0);
    auto work = [&](std::size_t i) -> Record* { return cut.works.at(i).get(); };
    BarRec* bar_a = doc.job.bars.at(0).get();
    BarRec* bar_b = doc.job.bars.at(1).get();
    CutRec* cut_b = bar_b->cuts.at(0).get();
    struct Step {
        Record* rec;
        std::string info;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;  // the last one is compared
        const char* key;          // an entry then typed into, with Return
        const char* edit;         // the edit that reports
    };
    // Each row leads through one or more cards to the one compared, so its widgets have been
    // filled, hidden or shown by others before. The expected edit also covers the stored form: 77
    // typed into the face-local WY1 is reported as y-(0+(77)).
    const std::vector<Case> cases = {
        {"fewer sizes", {{work(1), ""}, {work(0), "Konum bilgisi"}}, "WDepth", "WDepth=77"},
        {"more sizes than built", {{work(0), ""}, {work(1), ""}}, "WW3", "WW3=77"},
        {"sizes hidden and shown again", {{work(1), ""}, {work(0), ""}, {work(3), "a"}}, "WW3", "WW3=77"},
        {"free-angle face", {{work(0), ""}, {work(2), ""}}, "WX1", "WX1=77"},
        {"face back from free angle", {{work(2), ""}, {work(3), ""}, {work(0), ""}}, "WY1", "WY1=y-(0+(77))"},
        {"cut after cut", {{&cut, ""}, {cut_b, ""}}, "CLength", "CLength=77"},
        {"bar after bar", {{bar_a, ""}, {work(1), ""}, {bar_a, ""}, {bar_b, ""}}, "BWidth", "BWidth=77"},
        {"work after cut", {{cut_b, ""}, {work(1), ""}}, "WW2", "WW2=77"},
        {"cut back after a work", {{&cut, ""}, {work(0), ""}, {cut_b, ""}}, "CAngleRV", "CAngleRV=77"},
        {"work back after a bar", {{work(3), ""}, {bar_b, ""}, {work(2), "b"}}, "WHeight", "WHeight=77"},
        {"job back after a cut", {{doc.job.job.get(), ""}, {&cut, ""}, {doc.job.job.get(), ""}}, "info3",
         "info3=77"},
    };
    ip.call({"wm", "geometry", ".", "1200x560+0+0"});
    ip.call({"wm", "deiconify", "."});
    theme::apply(ip);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> edits;
        int extras = 0;
        // A cut gets no extra area. For the other records the label counts its own builds, so a
        // panel that built the area a second time would read "Z: 2" and differ from the fresh one.
        auto extra = [&](const Step& s) -> app::ExtraFn {
            if (dynamic_cast<CutRec*>(s.rec) != nullptr) return {};
            return [&ip, &extras](const std::string& parent) {
                ip.call({"ttk::label", parent + ".z", "-text", "Z: " + std::to_string(++extras)});
                ip.call({"pack", parent + ".z"});
            };
        };
        auto panel = [&](const std::string& path) {
            auto p = std::make_unique<app::EditPanel>(
                ip, path, [&edits](const app::PanelItem&, const std::string& key, const app::ChangeValue& v) {
                    // Edits are noted and not written to the document. The typed 77 therefore
                    // never reaches a record, and later cases start from the same job.
                    edits.push_back(key + "=" + std::get<std::string>(v));
                });
            ip.call({"pack", path, "-fill", "both", "-expand", "1"});
            return p;
        };
        std::string shown, fresh;
        {
            // The block ends this panel's life before the fresh one is packed. Both must stand in
            // the same place of the root, since the dumps compare screen coordinates.
            auto p = panel(".again");
            for (const Step& s : c.steps) {
                p->show(s.rec, s.info, extra(s));
                settle(ip);
            }
            extras = 0;  // the fresh panel builds its extra panel once
            // The last card is shown a second time with the counter back at 0, so its label can
            // read "Z: 1" as in the fresh panel.
            p->show(c.steps.back().rec, c.steps.back().info, extra(c.steps.back()));
            settle(ip);
            shown = card_dump(ip, p->body());
            // Shown once more with nothing changed, then typed into: the entry must still be bound
            // to the right record and key after repeated showing.
            p->show(c.steps.back().rec, c.steps.back().info, extra(c.steps.back()));
            const std::string entry = p->widget(c.key);
            ASSERT_FALSE(entry.empty());
            ip.call({entry, "delete", "0", "end"});
            ip.call({entry, "insert", "0", "77"});
            ip.eval(ip.call({"bind", entry, "<Return>"}));
            ASSERT_FALSE(edits.empty());
            // The last edit is compared, so a Return that still reported to the key of an earlier
            // card would be noticed.
            EXPECT_EQ(edits.back(), c.edit);
        }
        {
            extras = 0;
            auto p = panel(".fresh");
            p->show(c.steps.back().rec, c.steps.back().info, extra(c.steps.back()));
            settle(ip);
            fresh = card_dump(ip, p->body());
        }
        EXPECT_EQ(shown, fresh);
        // Two empty dumps would be equal too; a real card has at least one entry.
        EXPECT_NE(fresh.find("TEntry"), std::string::npos);
    }
}
