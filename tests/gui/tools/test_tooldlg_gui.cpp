// The tool database window and the one-tool editor on a real display.
#include "support/gui.hpp"

#include <filesystem>
#include <string>

#include "app/shell/theme.hpp"
#include "app/tools/toolbrowser_view.hpp"
#include "app/tools/tooldlg_view.hpp"
#include "app/tools/tooleditor_view.hpp"
#include "kelvio/base/fileio.hpp"
#include "support/common.hpp"
#include "tk/fakes.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::fire;
using kelvio::testing::pump_until;
using kelvio::testing::settle;
using kelvio::testing::wait_mapped;
using kelvio::testing::wait_size;
using kelvio::testing::screenshot;

namespace {

// The original stays untouched: tests open a copy, and the first one compares that copy with this
// file at its end.
const std::filesystem::path FIXTURE = std::filesystem::path(KELVIO_TEST_DATA) / "tooldlg" / "shop.tool";

// The tool names in display order. An empty tree gives an empty vector, which the filter checks
// rely on; a row without values makes at(0) throw.
std::vector<std::string> first_column(tk::Interp& ip, const std::string& tree) {
    std::vector<std::string> out;
    for (const std::string& id : ip.split_list(ip.call({tree, "children", ""})))
        out.push_back(ip.split_list(ip.call({tree, "item", id, "-values"})).at(0));
    return out;
}

// The test framework builds a new fixture object for each test, so edits do not carry over. The
// prompter is a member and the windows are locals of the test body, so it outlives the windows
// that hold its address.
struct ToolDbGui : ::testing::Test {
    void SetUp() override {
        path = dir.path() / "shop.tool";
        std::filesystem::copy_file(FIXTURE, path);
    }
    test::TempDir dir{"kelvio-tooldlg-gui"};
    std::filesystem::path path;
    tk::FakePrompter prompter;
};

// One window is taken through filling, selection, filtering, editing and closing. The steps build
// on each other: the filters must be cleared before Return has its row to edit, and the edit is
// what makes closing ask.
TEST_F(ToolDbGui, TableFilterPanelAndClose) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    int edits = 0;
    // The callback stands in for the editor window: it changes the block and returns true, and the
    // star in the title and the unsaved text are checked against that.
    app::ToolDatabaseWindow win(ip, ".", utf8_of(path), {}, {}, &prompter,
                                [&](ToolBlock& b, const std::vector<std::string>&) {
                                    ++edits;
                                    b.set("TIdent", "Düzenlendi");
                                    return true;
                                });
    app::ToolBrowserView& v = win.browser();
    const std::string w = win.window();
    ip.call({"wm", "geometry", w, "1400x800"});
    // The window manager applies a geometry request later, so what depends on the width is read
    // after the size has arrived.
    wait_size(ip, w, 1400, 800);
    EXPECT_EQ(ip.call({"wm", "title", w}), "Takım veritabanı - shop.tool");
    const std::string tree = v.tree();
    EXPECT_EQ(ip.split_list(ip.call({tree, "cget", "-columns"})).size(), 11u);
    EXPECT_EQ(ip.call({tree, "heading", "c7", "-text"}), "Teknoloji");
    EXPECT_EQ(ip.call({tree, "column", "c1", "-stretch"}), "1");
    EXPECT_EQ(ip.call({tree, "column", "c2", "-stretch"}), "0");
    EXPECT_EQ(ip.call({tree, "column", "c8", "-anchor"}), "w");
    EXPECT_EQ(ip.call({tree, "column", "c3", "-anchor"}), "center");
    // This is not text order, which would put T10 between T1 and T2.
    EXPECT_EQ(first_column(ip, tree), (std::vector<std::string>{"T1", "T2", "T5", "T10"}));
    // Row ids are taken from the tree, as here they are not assumed to be positions.
    const auto ids = ip.split_list(ip.call({tree, "children", ""}));
    EXPECT_EQ(ip.call({tree, "selection"}), ids[0]);
    // Index 1 is T2: "odd" comes from its place, "inactive" from the tool. It is also the one that
    // makes the active count 3 of 4.
    EXPECT_EQ(ip.split_list(ip.call({tree, "item", ids[1], "-tags"})), (std::vector<std::string>{"odd", "inactive"}));
    EXPECT_EQ(ip.call({v.total_label(), "cget", "-text"}), "4");
    EXPECT_EQ(ip.call({v.active_label(), "cget", "-text"}), "3");
    EXPECT_EQ(ip.call({v.count_label(), "cget", "-text"}), "4 / 4 takım");
    EXPECT_EQ(ip.split_list(ip.call({v.type_list(), "cget", "-values"})),
              (std::vector<std::string>{"Tüm tipler", "DRILL", "MILL", "SAW"}));
    EXPECT_EQ(ip.call({v.note_label(), "cget", "-text"}),
              "Çift tıklayarak düzenleyin. Kaydederken dosyanın yedeği alınır.");
    EXPECT_EQ(ip.call({"winfo", "ismapped", v.panel()}), "1");
    EXPECT_EQ(ip.call({v.panel_title(), "cget", "-text"}), "T1");
    // A lower bound: the drawing must have real content, but its exact item count is left open.
    EXPECT_GT(ip.split_list(ip.call({v.schematic(), "find", "all"})).size(), 10u);
    screenshot(ip, "tooldb");

    // Keyboard: Down selects the next row and the panel follows.
    ip.call({"focus", "-force", tree});
    // Down starts from the tree's focus item, so it is put on the first row; the next one is T2.
    ip.call({tree, "focus", ids[0]});
    ip.call({"event", "generate", tree, "<Key-Down>"});
    settle(ip);
    EXPECT_EQ(ip.call({v.panel_title(), "cget", "-text"}), "T2");
    EXPECT_EQ(ip.call({v.panel_badge(), "cget", "-text"}), "DRILL  ·  Pasif");

    // Typing in the search filters; nothing found disables the actions.
    ip.call({"focus", "-force", v.search_entry()});
    // Real key events, so the entry's own bindings insert the text. The "Key-" prefix matters for
    // the digit: a bare <5> means mouse button 5 in Tk. The lower case "t5" has to find T5.
    for (const char* key : {"t", "5"}) ip.call({"event", "generate", v.search_entry(), std::string("<Key-") + key + ">"});
    // The result of the wait is not used; the check after it repeats the condition and prints the
    // actual rows if the wait ran out.
    pump_until(ip, [&] { return first_column(ip, tree) == std::vector<std::string>{"T5"}; });
    EXPECT_EQ(first_column(ip, tree), (std::vector<std::string>{"T5"}));
    EXPECT_EQ(ip.call({v.count_label(), "cget", "-text"}), "1 / 4 takım");
    // Filling does not take the typing focus (asked of the window, not of the
    // display, which tests running side by side take from each other).
    EXPECT_EQ(ip.call({"focus", "-lastfor", w}), v.search_entry());
    // The text becomes "t5x", which matches no tool. No key event is sent this time, so the filter
    // has to follow the content of the entry.
    ip.call({v.search_entry(), "insert", "end", "x"});
    pump_until(ip, [&] { return first_column(ip, tree).empty(); });
    EXPECT_TRUE(first_column(ip, tree).empty());
    EXPECT_EQ(ip.call({v.panel_name(), "cget", "-text"}), "Takım seçin");
    // instate answers 1 when the widget has the given state, so "1" means disabled here and "0"
    // after clearing means usable again.
    EXPECT_EQ(ip.call({v.edit_button(), "instate", "disabled"}), "1");
    EXPECT_EQ(ip.call({v.delete_button(), "instate", "disabled"}), "1");
    ip.call({v.clear_button(), "invoke"});
    // Clearing gives back all four rows and, with them, a selection that the actions can work on.
    pump_until(ip, [&] { return first_column(ip, tree).size() == 4u; });
    EXPECT_EQ(first_column(ip, tree).size(), 4u);
    EXPECT_EQ(ip.call({v.search_entry(), "get"}), "");
    EXPECT_EQ(ip.call({v.edit_button(), "instate", "disabled"}), "0");
    ip.call({v.type_list(), "set", "SAW"});
    // Setting a combobox from a script does not raise its selection event, so it is sent by hand
    // as a user's choice would.
    ip.call({"event", "generate", v.type_list(), "<<ComboboxSelected>>"});
    pump_until(ip, [&] { return first_column(ip, tree) == std::vector<std::string>{"T10"}; });
    EXPECT_EQ(first_column(ip, tree), (std::vector<std::string>{"T10"}));
    ip.call({v.clear_button(), "invoke"});

    // Return edits the selected tool; the window turns dirty.
    fire(ip, tree, "<Return>");
    pump_until(ip, [&] { return edits == 1; });
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(ip.call({"wm", "title", w}), "* Takım veritabanı - shop.tool");
    EXPECT_EQ(ip.call({v.state_label(), "cget", "-text"}), "Kaydedilmemiş değişiklikler");

    // Escape asks; cancel keeps the window, "no" closes it.
    prompter.answer(std::optional<bool>{});
    fire(ip, w, "<Escape>");
    settle(ip);
    EXPECT_TRUE(ip.exists(w));
    prompter.answer(std::optional<bool>{false});
    ip.call({v.close_button(), "invoke"});
    pump_until(ip, [&] { return !ip.exists(w); });
    EXPECT_FALSE(ip.exists(w));
    // One question for Escape and one for the close button; both ways out go through the same
    // prompt.
    EXPECT_EQ(prompter.of_kind("yes_no_cancel").size(), 2u);
    // The edit lived in memory, so after answering "no" the copy still has the content it was made
    // with.
    EXPECT_EQ(read_file(path), read_file(FIXTURE));
}

// The same window is made narrow and then wide, so the layout has to switch in both directions: at
// 1000 the panel is hidden and the actions sit in grid row 1, at 1400 the panel is back and they
// return to row 0.
TEST_F(ToolDbGui, NarrowWindowWrapsTheActionsAndHidesThePanel) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    app::ToolDatabaseWindow win(ip, ".", utf8_of(path), {}, {}, &prompter);
    app::ToolBrowserView& v = win.browser();
    const std::string w = win.window();
    ip.call({"wm", "geometry", w, "1000x600"});
    wait_size(ip, w, 1000, 600);
    EXPECT_EQ(ip.call({"winfo", "ismapped", v.panel()}), "0");
    auto info = ip.split_list(ip.call({"grid", "info", v.actions()}));
    // grid info is a flat list of options and values, so the value is the element after "-row":
    // found at index 4, it is read from index 5. If the option is missing, at() throws instead of
    // reading past the end.
    EXPECT_EQ(info.at(std::find(info.begin(), info.end(), "-row") - info.begin() + 1), "1");
    ip.call({"wm", "geometry", w, "1400x800"});
    wait_size(ip, w, 1400, 800);
    EXPECT_EQ(ip.call({"winfo", "ismapped", v.panel()}), "1");
    info = ip.split_list(ip.call({"grid", "info", v.actions()}));
    EXPECT_EQ(info.at(std::find(info.begin(), info.end(), "-row") - info.begin() + 1), "0");
}

// No edit callback is passed, so the edit button opens the real editor. What it shows is stored in
// strings during the run and checked after it has closed.
TEST_F(ToolDbGui, EditorOpensFromTheWindowAndWritesOnOk) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    app::ToolDatabaseWindow win(ip, ".", utf8_of(path), {}, {}, &prompter);
    app::ToolBrowserView& v = win.browser();
    const std::string w = win.window();
    wait_mapped(ip, w);
    std::string seen_title, seen_head;
    // The editor: the window's toplevel child, once it is mapped.
    const auto editor = [&] {
        // The window's children include its ordinary widgets, hence the class test. Until the
        // editor is mapped the result is empty, which is the condition the driver waits on.
        for (const std::string& c : ip.split_list(ip.call({"winfo", "children", w})))
            if (ip.call({"winfo", "class", c}) == "Toplevel" && ip.call({"winfo", "ismapped", c}) == "1") return c;
        return std::string();
    };
    // Must exist before the button is invoked, because that call does not return while the editor
    // is open.
    kelvio::testing::DriveWhen drive(
        ip, [&] { return !editor().empty(); },
        [&] {
            const std::string ed = editor();
            seen_title = ip.call({"wm", "title", ed});
            // The path is spelled out because the editor object belongs to the window and is not
            // reachable from here; it follows the layout's widget names down to the diameter
            // field.
            const std::string entry = ed + ".main.pages.p0.cv.body.card1.b.kTDiameter";
            ip.call({entry, "delete", "0", "end"});
            // Typed with a decimal comma; the table is expected to show 3.5 with a point.
            ip.call({entry, "insert", "0", "3,5"});
            // Runs the redraw that typing leaves for the next idle moment, so the headline is read
            // in its current state.
            ip.call({"update", "idletasks"});
            seen_head = ip.call({ed + ".head.line", "cget", "-text"});
            ip.call({ed + ".foot.ok", "invoke"});
        },
        [&] { kelvio::testing::destroy_toplevels(ip, w); });
    ip.call({v.edit_button(), "invoke"});  // returns when the editor has closed
    EXPECT_EQ(seen_title, "Takım verisi - T1  Freze 3mm");
    EXPECT_EQ(seen_head, "T1   Freze 3mm   ·   yüz: ?");
    // Index 3 is the diameter column. The row is looked up through the selection, which must still
    // be on the edited tool.
    EXPECT_EQ(ip.split_list(ip.call({v.tree(), "item", ip.call({v.tree(), "selection"}), "-values"})).at(3), "3.5");
    EXPECT_EQ(ip.call({"wm", "title", w}), "* Takım veritabanı - shop.tool");
}

// ---------------------------------------------------------------- the editor alone

ToolBlock sample_block() {
    // Lines as they stand in a tool file. The tests read several back as text: place 5 becomes T5,
    // side 2 the face "2 - Ön", and TSecDist 10 the 10 mm in the technology text. There is no
    // TIsActive line, and the badge reads Pasif.
    return ToolBlock({":TOOL", "TPlace = 5", "TIdent = Freze 8mm", "TType = MILL", "TDiameter = 8",
                      "TLengthTotal = 60", "TLengthCutting = 20", "TLengthIntrusion = 25", "TXSide = 2",
                      "TSecDist = 10", " "});
}

TEST(ToolEditGui, SectionsVariablesPreviewAndCancel) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    tk::FakePrompter prompter;
    ToolBlock b = sample_block();
    // A copy for the last check, since the editor is given the block itself.
    const ToolBlock before = b;
    app::ToolEditWindow ed(ip, ".", b, {"Aluminium", "Steel"}, &prompter);
    const std::string w = ed.window();
    ip.call({"wm", "geometry", w, "1280x790"});
    wait_size(ip, w, 1280, 790);
    app::ToolEditorLayout& lay = ed.layout();
    EXPECT_EQ(ip.call({"wm", "title", w}), "Takım verisi - T5  Freze 8mm");
    ASSERT_EQ(lay.sections.size(), 3u);
    EXPECT_EQ(lay.sections[2]->title, "Takım çalışma verileri");
    EXPECT_TRUE(ed.presenter().has_var("TLengthIntrusion"));
    // TSecDist is in the block but has no field variable, yet its value still shows in the
    // preview's technology text.
    EXPECT_FALSE(ed.presenter().has_var("TSecDist"));
    EXPECT_EQ(ip.call({lay.lbl, "cget", "-text"}), "T5   Freze 8mm   ·   yüz: 2 - Ön");
    // The active section is told apart by its button's background; the first one is active on
    // opening.
    EXPECT_EQ(ip.call({lay.buttons[0], "cget", "-background"}), theme::tool_editor::ACTIVE);
    EXPECT_EQ(ip.call({lay.buttons[1], "cget", "-background"}), theme::tool_editor::NAV);
    EXPECT_EQ(ip.call({lay.buttons[0], "cget", "-text"}), "01   Takım değerleri\n       Kimlik ve geometri");
    EXPECT_EQ(ip.call({"winfo", "ismapped", lay.preview}), "1");
    EXPECT_EQ(ip.call({lay.metrics.at("TDiameter"), "cget", "-text"}), "8 mm");
    EXPECT_EQ(ip.call({lay.tech, "cget", "-text"}), "S 0  ·  F 0\nDalma F 0  ·  Emniyet 10 mm");
    screenshot(ip, "tooledit");

    // Typing redraws once at the next idle moment.
    ip.call({"focus", "-force", ed.widget_of("TDiameter")});
    // Puts the cursor behind the 8, so the keys make "8,5".
    ip.call({ed.widget_of("TDiameter"), "icursor", "end"});
    for (const char* key : {"Key-comma", "Key-5"})
        ip.call({"event", "generate", ed.widget_of("TDiameter"), std::string("<") + key + ">"});
    settle(ip);
    // The variable keeps the text as typed, comma included, while the preview shows the parsed
    // number.
    EXPECT_EQ(ed.var("TDiameter").get(), "8,5");
    EXPECT_EQ(ip.call({lay.metrics.at("TDiameter"), "cget", "-text"}), "8.5 mm");
    // The type toggles write TType; a saw draws its disc.
    ip.call({ed.type_button("SAW"), "invoke"});
    settle(ip);
    EXPECT_EQ(ed.var("TType").get(), "SAW");
    EXPECT_EQ(ip.call({lay.badge, "cget", "-text"}), "SAW  ·  Pasif");
    // Changes the face from 2 to 7; the headline takes it over at the next idle moment.
    ip.call({ed.face_button(7), "invoke"});
    settle(ip);
    EXPECT_EQ(ip.call({lay.lbl, "cget", "-text"}), "T5   Freze 8mm   ·   yüz: 7 - Ara açılar");

    // Section 3 becomes the active one; its wheel does nothing while it fits.
    ip.call({lay.buttons[1], "invoke"});
    settle(ip);
    screenshot(ip, "tooledit2");
    // Indexes start at 0, so button 2 is the third section, and the active index below is 2 as
    // well.
    ip.call({lay.buttons[2], "invoke"});
    settle(ip);
    screenshot(ip, "tooledit3");
    EXPECT_EQ(lay.active, 2u);
    EXPECT_EQ(ip.call({"winfo", "ismapped", lay.sections[2]->host}), "1");
    EXPECT_EQ(ip.call({"winfo", "ismapped", lay.sections[0]->host}), "0");
    EXPECT_FALSE(lay.sections[2]->vertical_shown());
    // A delta of -120 is one notch downwards. It is sent to a field inside the page, where the
    // pointer would be, and the page must stay at the top because it has nothing to scroll.
    ip.call({"event", "generate", ed.widget_of("TSpeed"), "<MouseWheel>", "-delta", "-120"});
    settle(ip);
    EXPECT_EQ(ip.split_list(ip.call({lay.sections[2]->viewport, "yview"})).at(0), "0.0");

    // A narrow window hides the preview; a wide one shows it again.
    ip.call({"wm", "geometry", w, "1000x600"});
    wait_size(ip, w, 1000, 600);
    EXPECT_EQ(ip.call({"winfo", "ismapped", lay.preview}), "0");
    ip.call({"wm", "geometry", w, "1280x790"});
    wait_size(ip, w, 1280, 790);
    EXPECT_EQ(ip.call({"winfo", "ismapped", lay.preview}), "1");

    // A failed check keeps the editor open; Escape then leaves the block as it was.
    ed.var("TPlace").set("fünf");
    ip.call({lay.ok_button(), "invoke"});
    settle(ip);
    EXPECT_TRUE(ip.exists(w));
    // An assertion, because the first entry is read right after it.
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].text, "TPlace: sayı olmalı (fünf)");
    fire(ip, w, "<Escape>");
    pump_until(ip, [&] { return !ip.exists(w); });
    EXPECT_FALSE(ip.exists(w));
    // The editor object outlives its window, so it can still be asked. The diameter, type and face
    // changed above were in the field variables and did not reach the block.
    EXPECT_FALSE(ed.changed());
    EXPECT_EQ(b.lines, before.lines);
}

// Shrinks the window until the first page no longer fits, then scrolls it in two ways: by wheel
// over a field and by moving the focus.
TEST(ToolEditGui, SmallWindowScrollsTheFirstPage) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    tk::FakePrompter prompter;
    ToolBlock b = sample_block();
    app::ToolEditWindow ed(ip, ".", b, {}, &prompter);
    const std::string w = ed.window();
    // Lowered first, so that a larger minimum size cannot hold back the 700x420 asked for next.
    ip.call({"wm", "minsize", w, "300", "200"});
    ip.call({"wm", "geometry", w, "700x420"});
    wait_size(ip, w, 700, 420);
    app::EditorPage& page = *ed.layout().sections[0];
    // Without a scrollbar the rest would prove nothing, so the test stops here.
    ASSERT_TRUE(page.vertical_shown());
    EXPECT_EQ(ip.call({"winfo", "ismapped", page.vertical}), "1");
    ip.call({"event", "generate", ed.widget_of("TPlace"), "<MouseWheel>", "-delta", "-120"});
    settle(ip);
    EXPECT_NE(ip.split_list(ip.call({page.viewport, "yview"})).at(0), "0.0");
    // Focus on a field far down scrolls it into view.
    ip.call({"focus", "-force", ed.widget_of("TIsActive")});
    // The focus comes from another field, so this is a real change of focus, which is what
    // triggers the scrolling.
    ip.call({"focus", "-force", ed.widget_of("TColletL")});
    settle(ip);
    // Screen coordinates, because the field and the viewport have different parents and their
    // relative positions could not be compared.
    const int vy = std::stoi(ip.call({"winfo", "rooty", page.viewport}));
    const int vh = std::stoi(ip.call({"winfo", "height", page.viewport}));
    const int fy = std::stoi(ip.call({"winfo", "rooty", ed.widget_of("TColletL")}));
    // The field's top edge must lie within the viewport: with a viewport at 300 and 350 high,
    // anything from 300 to 650 passes.
    EXPECT_GE(fy, vy);
    EXPECT_LE(fy, vy + vh);
}

}  // namespace
