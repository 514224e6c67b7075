// The main window frame against a real display.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <functional>
#include <memory>
#include <stdexcept>

#include "app/fields/edits.hpp"
#include "app/main/main.hpp"
#include "app/main/run.hpp"
#include "app/plan/edit.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/version.hpp"
#include "support/env.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"
#include "tk/fakes.hpp"
#include "tk/widgets.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::focus_on;
using kelvio::testing::MainWindowDriver;
using kelvio::testing::pump_until;
using kelvio::testing::settle;
using kelvio::testing::wait_mapped;
namespace fs = std::filesystem;

namespace {

class MainWindowGui : public kelvio::testing::MainWindowTest {
protected:
    void settings(const json::Json& cfg) { write_file_durable(CFG_FILE, json::dump(cfg, 2)); }
    int num(tk::Interp& ip, std::vector<std::string> words) { return std::stoi(ip.call(std::move(words))); }
    std::vector<std::string> menu_labels(tk::Interp& ip, const std::string& menu) {
        std::vector<std::string> out;
        const int last = num(ip, {menu, "index", "end"});
        for (int i = 0; i <= last; ++i) {
            const std::string type = ip.call({menu, "type", std::to_string(i)});
            out.push_back(type == "separator" ? "---" : ip.call({menu, "entrycget", std::to_string(i), "-label"}));
        }
        return out;
    }
};

// Whether the root window still exists (also after Tk was destroyed).
bool root_alive(tk::Interp& ip) { return ip.call_raw({"info", "commands", "."}) == "."; }

const std::string EXAMPLE_JOB = std::string(KELVIO_TEST_DATA) + "/doc/example.jbx";

}  // namespace

TEST_F(MainWindowGui, MenusHeaderRibbonAndPanes) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    settle(ip);
    EXPECT_TRUE(prompter.calls.empty());

    EXPECT_EQ(menu_labels(ip, ".mb"),
              (std::vector<std::string>{"Dosya", "Düzen", "Görünüm", "Veri", "Çalıştır", "Yardım"}));
    EXPECT_EQ(menu_labels(ip, ".mb.file"),
              (std::vector<std::string>{"Yeni iş", "Aç…", "Kaydet", "Farklı kaydet…", "---", "Çıkış"}));
    EXPECT_EQ(ip.call({".mb.file", "entrycget", "0", "-accelerator"}), "Ctrl+N");
    EXPECT_EQ(ip.call({".mb.edit", "entrycget", "2", "-accelerator"}), "Ins");
    const auto view = menu_labels(ip, ".mb.view");
    ASSERT_EQ(view.size(), 10u);
    EXPECT_EQ(view[1], "İzometrik");
    EXPECT_EQ(ip.call({".mb.view", "entrycget", "7", "-accelerator"}), "6");
    EXPECT_EQ(ip.call({".mb.view", "type", "9"}), "checkbutton");
    EXPECT_TRUE(w.paths_shown());
    EXPECT_EQ(menu_labels(ip, ".mb.data").size(), 11u);
    EXPECT_EQ(ip.call({".mb.run", "entrycget", "1", "-accelerator"}), "F9");
    for (const char* m : {".mb", ".mb.file", ".mb.view", ".mb.help"}) EXPECT_EQ(ip.call({m, "cget", "-tearoff"}), "0");

    // Header: the document and the machine of the repository's settings.
    EXPECT_EQ(ip.call({w.document_label(), "cget", "-text"}), "(kaydedilmedi)");
    EXPECT_EQ(ip.call({"wm", "title", "."}), "Kelvio — (kaydedilmedi)");
    EXPECT_EQ(ip.call({w.machine_label(), "cget", "-text"}), "MX_340_70");
    ASSERT_NE(w.setup(), nullptr);
    EXPECT_EQ(w.setup()->machine.params.get("_KelvioMacroBatchX"), "200.0");

    // Ribbon: 6 groups with 20 image buttons, titles in upper case.
    int buttons = 0;
    for (int g = 0; g < 6; ++g) {
        const std::string gp = ".rib.c.f.g" + std::to_string(g);
        for (const auto& child : ip.split_list(ip.call({"winfo", "children", gp}))) {
            if (child == gp + ".title") continue;
            EXPECT_FALSE(ip.call({child, "cget", "-image"}).empty()) << child;
            ++buttons;
        }
    }
    EXPECT_EQ(buttons, 20);
    EXPECT_EQ(ip.call({".rib.c.f.g2.title", "cget", "-text"}), "İŞLEMLER");
    EXPECT_EQ(ip.call({".rib.c.f.g3.b1", "cget", "-text"}), "DXF çiz");

    // Body: three panes, three view tabs, the info tree and the warnings text.
    EXPECT_EQ(ip.split_list(ip.call({w.main_pane(), "panes"})).size(), 3u);
    EXPECT_EQ(ip.split_list(ip.call({w.view_tabs(), "tabs"})).size(), 3u);
    EXPECT_EQ(ip.call({w.view_tabs(), "tab", "1", "-text"}), "  4'lü görünüm  ");
    EXPECT_EQ(w.quad_count(), 4u);
    EXPECT_EQ(ip.call({w.info(), "cget", "-height"}), "14");
    EXPECT_EQ(ip.call({w.warnings(), "cget", "-wrap"}), "word");
    EXPECT_EQ(ip.call({"winfo", "manager", ".status"}), "pack");
    EXPECT_EQ(ip.call({"wm", "minsize", "."}), "1100 680");
}

TEST_F(MainWindowGui, SashesArePlacedAndSnapBack) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    // The first placing is a timer after the window is mapped: wait for it,
    // not for a time, then for the sashes of the final width.
    const auto placed = [&] {
        const auto want = sash_positions(num(ip, {"winfo", "width", w.main_pane()}));
        return w.laid_out() && want && num(ip, {w.main_pane(), "sashpos", "0"}) == want->first &&
               num(ip, {w.main_pane(), "sashpos", "1"}) == want->second;
    };
    // Placed, and no layout of the window's own still to come: a check left
    // over from the first layout would otherwise snap the dragged sash back
    // at this width, before the size change below.
    const auto settled = [&] { return placed() && ip.pending_for(w.main_pane()) == 0; };
    EXPECT_TRUE(pump_until(ip, settled));
    const int width = num(ip, {"winfo", "width", w.main_pane()});
    const auto expected = sash_positions(width);
    ASSERT_TRUE(expected.has_value()) << width;
    EXPECT_TRUE(w.laid_out());
    EXPECT_EQ(num(ip, {w.main_pane(), "sashpos", "0"}), expected->first);
    EXPECT_EQ(num(ip, {w.main_pane(), "sashpos", "1"}), expected->second);
    const int h = num(ip, {"winfo", "height", w.mid_pane()});
    EXPECT_EQ(num(ip, {w.mid_pane(), "sashpos", "0"}), editor_sash(h, SelectionKind::Other));

    // A left pane dragged under 140 px snaps back after the next size change.
    ip.call({w.main_pane(), "sashpos", "0", "60"});
    ip.call({"wm", "geometry", ".", "1400x880"});
    EXPECT_TRUE(pump_until(ip, [&] { return num(ip, {"winfo", "width", "."}) == 1400 && placed(); }));
    const int narrower = num(ip, {"winfo", "width", w.main_pane()});
    EXPECT_EQ(num(ip, {w.main_pane(), "sashpos", "0"}), sash_positions(narrower)->first);

    // The ribbon's scrollbar is shown exactly when its content does not fit.
    const int canvas = num(ip, {"winfo", "width", ".rib.c"});
    const int req = num(ip, {"winfo", "reqwidth", ".rib.c.f"});
    EXPECT_EQ(ip.call({"winfo", "manager", ".rib.sb"}) == "pack", ribbon_fit(canvas, req).scrollbar);
}

TEST_F(MainWindowGui, DigitKeysAndTheTreesCtrlD) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    wait_mapped(ip, ".");
    settle(ip);
    // The job card's ident field of the field editor panel.
    const std::string entry = w.editor().widget("JIdentNo");
    ASSERT_FALSE(entry.empty());
    const std::string before = ip.call({entry, "get"});

    // A digit typed into an entry goes into the field, not to the views.
    ip.call({w.view_tabs(), "select", "1"});
    focus_on(ip, entry);
    ip.call({entry, "icursor", "end"});
    ip.call({"event", "generate", entry, "<KeyPress>", "-keysym", "3"});
    settle(ip);
    EXPECT_EQ(ip.call({entry, "get"}), before + "3");
    EXPECT_EQ(ip.call({w.view_tabs(), "index", "current"}), "1");
    // Elsewhere it names a camera, which shows the 3D tab.
    focus_on(ip, w.tree());
    ip.call({"event", "generate", w.tree(), "<KeyPress>", "-keysym", "3"});
    settle(ip);
    EXPECT_EQ(ip.call({w.view_tabs(), "index", "current"}), "0");
    EXPECT_EQ(w.view3d().current_view_name(), "Üst");
    // The compact views keep their own cameras.
    EXPECT_EQ(w.quad(1).current_view_name(), "Üst");
    EXPECT_EQ(w.quad(3).current_view_name(), "İzometrik");

    // The menu's tool-path switch reaches the main and the compact views.
    ip.call({".mb.view", "invoke", "9"});
    EXPECT_FALSE(w.paths_shown());
    EXPECT_FALSE(w.view3d().show_paths);
    for (const View3D* v : w.quads()) EXPECT_FALSE(v->show_paths);

    // Ctrl+Tab in an entry is taken ahead of the entry's own keys: the bar
    // of the plan goes off.
    BarRec& bar = w.doc().add_bar("P");
    w.doc().add_cut(bar, 1000);
    w.rebuild_tree();
    w.select(PlanItem(bar));
    settle(ip);
    const std::string bar_entry = w.editor().widget("BLength");
    ASSERT_FALSE(bar_entry.empty());
    prompter.calls.clear();
    focus_on(ip, bar_entry);
    ip.call({"event", "generate", bar_entry, "<KeyPress>", "-keysym", "Tab", "-state", "4"});
    settle(ip);
    EXPECT_TRUE(prompter.calls.empty());
    ASSERT_EQ(w.doc().job.bars.size(), 1u);
    EXPECT_EQ(w.doc().job.bars[0]->s("BDisable"), "1");

    // Ctrl+D in the plan tree runs the tree's command only: one copy of the bar.
    w.select(PlanItem(w.doc().job.bars[0].get()));
    focus_on(ip, w.tree());
    ip.call({"event", "generate", w.tree(), "<KeyPress>", "-keysym", "d", "-state", "4"});
    settle(ip);
    EXPECT_EQ(w.doc().job.bars.size(), 2u);
    // Elsewhere Ctrl+D duplicates too.
    focus_on(ip, w.view3d_path());
    ip.call({"event", "generate", w.view3d_path(), "<KeyPress>", "-keysym", "d", "-state", "4"});
    settle(ip);
    EXPECT_EQ(w.doc().job.bars.size(), 3u);
    EXPECT_TRUE(prompter.calls.empty());
}

TEST_F(MainWindowGui, MachineLoadFailureWarnsAndTheWindowGoesOn) {
    KELVIO_NEED_TK(ip);
    settings({{"depth_extra", "-1"}, {"machine_name", "Hat 1"}});
    MainWindowDriver w(ip, "", prompter);
    EXPECT_EQ(w.setup(), nullptr);
    EXPECT_EQ(ip.call({w.machine_label(), "cget", "-text"}), "(makine yok)");
    const auto warnings = prompter.of_kind("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].title, "Makine");
    EXPECT_EQ(warnings[0].text, "Makine dosyası yüklenemedi:\nDerinliğe ek dalma geçersiz\n\nAyarlar'dan .mcf seçin.");

    // F9 without a machine: the generation refuses.
    wait_mapped(ip, ".");
    focus_on(ip, w.tree());
    prompter.calls.clear();
    ip.call({"event", "generate", w.tree(), "<KeyPress>", "-keysym", "F9"});
    settle(ip);
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].text, "Makine yüklenemedi. Ayarlar'dan .mcf dosyasını seçin.");

    w.show_tool_matching();
    ASSERT_EQ(prompter.of_kind("error").size(), 2u);
    EXPECT_EQ(prompter.of_kind("error")[1].title, "Takım uyumu");

    // The next load with a valid setting recovers the machine.
    w.presenter().store_setting("depth_extra", "0,5");
    EXPECT_EQ(json::parse(read_file(CFG_FILE))["depth_extra"], "0,5");
    // A machine load does not write the settings file: gone before it, it stays gone.
    std::filesystem::remove(CFG_FILE);
    w.load_machine();
    ASSERT_NE(w.setup(), nullptr);
    EXPECT_EQ(ip.call({w.machine_label(), "cget", "-text"}), "Hat 1");
    EXPECT_EQ(w.setup()->machine.params.get("_KelvioDepthExtra"), "0.5");
    EXPECT_FALSE(std::filesystem::exists(CFG_FILE));
}

TEST_F(MainWindowGui, StartJobFallsBackToTheLastJobThenToAnEmptyJob) {
    {
        KELVIO_NEED_TK(ip);
        MainWindowDriver w(ip, utf8_of(dir / "missing.jbx"), prompter);
        EXPECT_TRUE(w.doc().path.empty());
        EXPECT_NE(w.sel().job(), nullptr);
    }
    settings({{"last", EXAMPLE_JOB}});
    {
        KELVIO_NEED_TK(ip);
        MainWindowDriver w(ip, utf8_of(dir / "missing.jbx"), prompter);
        EXPECT_EQ(w.doc().path, EXAMPLE_JOB);
        // The plan shows the job with its first cut selected.
        ASSERT_NE(w.sel().cut(), nullptr);
        EXPECT_EQ(w.sel().cut(), w.doc().job.bars.front()->cuts.front().get());
        settle(ip);
        EXPECT_EQ(ip.split_list(ip.call({w.tree(), "selection"})).size(), 1u);
        EXPECT_EQ(ip.split_list(ip.call({w.tree(), "children", ""})).size(), 1u);
        // Opening wrote the settings with the job as the last one.
        EXPECT_EQ(json::parse(read_file(CFG_FILE))["last"], EXAMPLE_JOB);
    }
    EXPECT_TRUE(prompter.of_kind("error").empty());
}

TEST_F(MainWindowGui, ProgramWindowSetsTheTaskbarIcon) {
    KELVIO_NEED_TK(ip);
    KelvioWindow w(ip, "", &prompter);
    EXPECT_EQ(set_default_icon(ip, dir / "none.ico").size(), 0u);
    EXPECT_EQ(set_default_icon(ip, taskbar_icon_path()).size(), 6u);
    ip.call({"toplevel", ".later"});
    settle(ip);
    EXPECT_TRUE(ip.exists(".later"));
}

// ---------------------------------------------------------------- file commands

TEST_F(MainWindowGui, CloseAsksAboutUnsavedChanges) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    w.doc().set(*w.doc().job.job, "JIdentNo", "DEGISTI");
    // Yes, then the save dialog is cancelled: the window stays.
    prompter.answer(std::optional<bool>(true)).answer(std::optional<fs::path>());
    w.close();
    EXPECT_TRUE(root_alive(ip));
    EXPECT_FALSE(fs::exists(CFG_FILE));
    ASSERT_EQ(prompter.of_kind("yes_no_cancel").size(), 1u);
    EXPECT_EQ(prompter.of_kind("yes_no_cancel")[0].title, "Kaydedilmemiş değişiklik");
    EXPECT_EQ(prompter.of_kind("yes_no_cancel")[0].text, "Değişiklikler kaydedilsin mi?");
    // Cancel: the window stays.
    prompter.answer(std::optional<bool>());
    w.close();
    EXPECT_TRUE(root_alive(ip));
    // No: the changes go, the settings are written and the window closes.
    prompter.answer(std::optional<bool>(false));
    w.close();
    EXPECT_FALSE(root_alive(ip));
    EXPECT_TRUE(fs::exists(CFG_FILE));
    EXPECT_FALSE(fs::exists(dir / "DEGISTI.jbx"));
}

// A cut's name typed into the field editor without Return is the job's
// before any command lets the job go: the menu's "Çıkış", "Yeni iş" and
// "Aç…", Ctrl+N and the window manager's close each ask about it; cancelled,
// the job keeps it and the window stays. Selecting another row and the NC
// commit it as well.
TEST_F(MainWindowGui, AValueTypedWithoutReturnIsAskedAboutBeforeTheJobGoes) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    wait_mapped(ip, ".");
    const auto type_name = [&](const std::string& typed) {
        w.presenter().replace_document(Document::new_());
        BarRec& bar = w.doc().add_bar("P", 60, 60, 6000);
        w.doc().add_cut(bar, 1000);
        w.doc().add_cut(bar, 800);
        w.doc().dirty = false;
        w.rebuild_tree();
        w.select(PlanItem(bar.cuts[0].get()));
        settle(ip);
        const std::string entry = w.editor().widget("CDescription");
        EXPECT_FALSE(entry.empty());
        focus_on(ip, entry);
        ip.call({entry, "delete", "0", "end"});
        for (const char c : typed) {
            const std::string keysym = c == ' ' ? "space" : std::string(1, c);
            ip.call({"event", "generate", entry, "<KeyPress>", "-keysym", keysym});
        }
        settle(ip);
        EXPECT_EQ(ip.call({entry, "get"}), typed);
        EXPECT_FALSE(w.doc().dirty);  // nothing committed yet
        prompter.calls.clear();
        return entry;
    };
    const auto name_of_first_cut = [&] { return w.doc().job.bars.at(0)->cuts.at(0)->s("CDescription"); };
    const struct {
        const char* command;
        std::function<void(const std::string& entry)> run;
    } commands[] = {
        {"Çıkış", [&](const std::string&) { w.close(); }},
        {"Yeni iş", [&](const std::string&) { w.invoke(".mb.file", 0); }},
        {"Aç…", [&](const std::string&) { w.open_dialog(); }},
        {"Ctrl+N", [&](const std::string& entry) {
             ip.call({"event", "generate", entry, "<KeyPress>", "-keysym", "n", "-state", "4"});
         }},
        {"window manager", [&](const std::string&) { ip.eval(ip.call({"wm", "protocol", ".", "WM_DELETE_WINDOW"})); }},
    };
    for (const auto& c : commands) {
        const std::string entry = type_name("Kasa ust");
        prompter.answer(std::optional<bool>());  // cancel
        c.run(entry);
        settle(ip);
        ASSERT_TRUE(root_alive(ip)) << c.command;
        ASSERT_EQ(prompter.of_kind("yes_no_cancel").size(), 1u) << c.command;
        EXPECT_EQ(prompter.of_kind("open_file").size(), 0u) << c.command;
        EXPECT_EQ(name_of_first_cut(), "Kasa ust") << c.command;
        EXPECT_TRUE(w.doc().dirty) << c.command;
        EXPECT_EQ(ip.call({"wm", "title", "."}), "Kelvio — (kaydedilmedi) *") << c.command;
    }

    // Another row chosen in the tree: the typed name goes into its own cut.
    type_name("Kol");
    const std::string second_name = w.doc().job.bars[0]->cuts[1]->s("CDescription");
    const std::string second = w.plan().plan().row_of(PlanItem(w.doc().job.bars[0]->cuts[1].get()));
    ASSERT_FALSE(second.empty());
    ip.call({w.tree(), "selection", "set", second});
    settle(ip);
    EXPECT_EQ(w.sel(), PlanItem(w.doc().job.bars[0]->cuts[1].get()));
    EXPECT_EQ(name_of_first_cut(), "Kol");
    EXPECT_EQ(w.doc().job.bars[0]->cuts[1]->s("CDescription"), second_name);
    EXPECT_TRUE(prompter.calls.empty());

    // No: the job with the typed name goes and the window closes.
    type_name("Son");
    prompter.answer(std::optional<bool>(false));
    w.close();
    EXPECT_EQ(prompter.of_kind("yes_no_cancel").size(), 1u);
    EXPECT_FALSE(root_alive(ip));
}

// The plan's rows are deleted before their tree goes, by the close and by
// the window's end (the plan panel's): rows that Tk frees with their tree make the close take
// time quadratic in the rows (each row's picture is looked for among the
// rows not yet freed).
TEST_F(MainWindowGui, ClosingDeletesThePlanRowsBeforeTheTree) {
    const struct {
        const char* what;
        std::function<void(MainWindowDriver&)> close;
    } cases[] = {
        {"close", [](MainWindowDriver& w) { w.close(); }},
        {"window's end", [](MainWindowDriver& w) { w.destroy(); }},
    };
    for (const auto& c : cases) {
        KELVIO_NEED_TK(ip);
        auto w = std::make_unique<MainWindowDriver>(ip, EXAMPLE_JOB, prompter);
        settle(ip);
        const std::string tree = w->tree();
        ASSERT_GT(ip.split_list(ip.call({tree, "children", ""})).size(), 0u);
        // The rows the tree still has whenever a window holding it is destroyed.
        ip.eval("set ::rows_at_destroy {}\n"
                "proc ::note_rows {cmd op} {\n"
                "    set t " + tree + "\n"
                "    foreach win [lrange $cmd 1 end] {\n"
                "        if {$win ne \".\" && $win ne $t && [string first $win. $t] != 0} continue\n"
                "        catch {if {[winfo exists $t]} {lappend ::rows_at_destroy [llength [$t children {}]]}}\n"
                "    }\n"
                "}\n"
                "trace add execution destroy enter ::note_rows");
        c.close(*w);
        EXPECT_EQ(ip.call_raw({"info", "commands", tree}), "") << c.what;  // the tree is gone
        const auto counts = ip.split_list(ip.call({"set", "::rows_at_destroy"}));
        ASSERT_FALSE(counts.empty()) << c.what;
        for (const auto& n : counts) EXPECT_EQ(n, "0") << c.what;
        ip.eval("trace remove execution destroy enter ::note_rows");
        w.reset();
    }
}

// A presenter the caller keeps outlives its window: what the window lent it
// (the command objects, the section resolver, the job check) goes with the
// window, and the job stays.
TEST_F(MainWindowGui, AKeptPresenterHasNoneOfTheWindowsPartsAfterIt) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, EXAMPLE_JOB, prompter);
    settle(ip);
    app::MainPresenter& p = w.presenter();
    EXPECT_NO_THROW(p.edits());
    EXPECT_NO_THROW(p.fields());
    EXPECT_TRUE(p.sections());
    EXPECT_TRUE(p.nc());
    const std::size_t bars = p.doc().job.bars.size();
    w.destroy();
    EXPECT_THROW(p.edits(), std::logic_error);
    EXPECT_THROW(p.fields(), std::logic_error);
    EXPECT_FALSE(p.sections());
    EXPECT_FALSE(p.nc());
    EXPECT_EQ(p.cad(), nullptr);
    EXPECT_EQ(p.doc().job.bars.size(), bars);
    EXPECT_GT(bars, 0u);
}

// A ribbon button reads in its short form, which stays on the button: the
// dialog it opens (the real save dialog, its command recorded) and the menu
// entry of the same command read whole.
TEST_F(MainWindowGui, ShortRibbonCaptionsStayOnTheRibbon) {
    KELVIO_NEED_TK(ip);
    struct Reset {
        ~Reset() { i18n::set_language("Türkçe"); }
    } reset;
    settings({{"language", "Deutsch"}});
    tk::TkPrompter real(ip, ".");
    MainWindowDriver w(ip, "", real);
    wait_mapped(ip, ".");
    ASSERT_EQ(i18n::language(), "Deutsch");
    EXPECT_EQ(ip.call({".rib.c.f.g0.b3", "cget", "-text"}), "Speich. unter");
    EXPECT_EQ(ip.call({".rib.c.f.g3.b3", "cget", "-text"}), "Abgleich");
    bool matching = false;
    for (const auto& label : menu_labels(ip, ".mb.data")) matching = matching || label == "Werkzeugabgleich";
    EXPECT_TRUE(matching);
    ip.eval("rename tk_getSaveFile ::kelvio_test_real_save; "
            "proc tk_getSaveFile {args} {set ::kelvio_test_save $args; return {}}");
    ip.call({".rib.c.f.g0.b3", "invoke"});
    ip.eval("rename tk_getSaveFile {}; rename ::kelvio_test_real_save tk_getSaveFile");
    const auto words = ip.split_list(ip.call({"set", "::kelvio_test_save"}));
    const auto title = std::find(words.begin(), words.end(), "-title");
    ASSERT_NE(title, words.end());
    ASSERT_NE(title + 1, words.end());
    EXPECT_EQ(*(title + 1), "Speichern unter");
    // A language change relabels the button in its short form again.
    i18n::set_language("Русский");
    i18n::refresh(ip, ".");
    EXPECT_EQ(ip.call({".rib.c.f.g0.b3", "cget", "-text"}), "Сохр. как");
    i18n::set_language("Türkçe");
    i18n::refresh(ip, ".");
    EXPECT_EQ(ip.call({".rib.c.f.g0.b3", "cget", "-text"}), "Farklı kaydet");
}

TEST_F(MainWindowGui, SaveAsSuggestsANameAndKeepsTheExtension) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    w.doc().set(*w.doc().job.job, "JIdentNo", "");
    prompter.answer(std::optional<fs::path>(dir / "first"));
    ASSERT_TRUE(w.save_as());
    EXPECT_EQ(prompter.of_kind("save_file").back().text, "is.jbx");
    EXPECT_EQ(w.doc().path, utf8_of(dir / "first.jbx"));
    EXPECT_TRUE(fs::is_regular_file(dir / "first.jbx"));
    EXPECT_FALSE(w.doc().dirty);
    EXPECT_TRUE(w.presenter().last_save_message().starts_with("Kaydedildi: "));
    EXPECT_EQ(json::parse(read_file(CFG_FILE))["last"], utf8_of(dir / "first.jbx"));

    // A job opened from a file with another extension saves with it.
    fs::copy_file(EXAMPLE_JOB, dir / "order.JBQ");
    w.open_file(utf8_of(dir / "order.JBQ"));
    const std::string ident = w.doc().job.job->s("JIdentNo");
    prompter.answer(std::optional<fs::path>(dir / "second"));
    ASSERT_TRUE(w.save_as());
    EXPECT_EQ(prompter.of_kind("save_file").back().text, (ident.empty() ? "is" : ident) + ".JBQ");
    EXPECT_TRUE(fs::is_regular_file(dir / "second.JBQ"));

    // A plain save keeps the setting `last`.
    write_file_durable(CFG_FILE, "{}");
    w.doc().set(*w.doc().job.job, "JIdentNo", "B");
    ASSERT_TRUE(w.save());
    EXPECT_FALSE(w.doc().dirty);
    EXPECT_EQ(read_file(CFG_FILE), "{}");
}

TEST_F(MainWindowGui, FailedOpenAndSaveChangeNothing) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    w.doc().set(*w.doc().job.job, "JIdentNo", "ONCEKI");
    w.open_file(utf8_of(dir / "missing.jbx"));
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].title, "Açılamadı");
    EXPECT_FALSE(fs::exists(CFG_FILE));
    EXPECT_TRUE(w.doc().path.empty());
    EXPECT_EQ(w.doc().job.job->s("JIdentNo"), "ONCEKI");  // the previous document stays

    // A save into a folder that is gone: the document stays dirty with its path.
    w.doc().path = utf8_of(dir / "gone" / "x.jbx");
    w.doc().set(*w.doc().job.job, "JIdentNo", "X");
    EXPECT_FALSE(w.save());
    const auto errors = prompter.of_kind("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].title, "Kaydet");
    EXPECT_TRUE(errors[1].text.starts_with("Dosya kaydedilemedi:\n")) << errors[1].text;
    EXPECT_TRUE(w.doc().dirty);
    EXPECT_EQ(w.doc().path, utf8_of(dir / "gone" / "x.jbx"));
}

// A job read with a byte that cp1254 leaves undefined: the opening check
// shows the load warning naming its line, and a save that writes characters
// as "?" (the odd byte's U+FFFD, a character cp1254 lacks) says which, after
// the file was written; a save that loses nothing says nothing.
TEST_F(MainWindowGui, LostBytesAndCharactersAreTold) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    fs::copy_file(fs::path(KELVIO_TEST_DATA) / "doc" / "stray_byte.jbx", dir / "stray.jbx");
    w.open_file(utf8_of(dir / "stray.jbx"));
    ASSERT_TRUE(prompter.of_kind("error").empty());
    EXPECT_EQ(w.doc().job.job->s("JIdentNo"), "\xC5\x9E\xC4\xB0\xC5\x9E" "E \xC5\x9F\xC4\xB1\xC4\x9F");
    const std::string pane = ip.call({w.warnings(), "get", "1.0", "end"});
    EXPECT_NE(pane.find("⚠ Satır 7: cp1254'te karşılığı olmayan bir bayt \"\xEF\xBF\xBD\" olarak okundu"),
              std::string::npos)
        << pane;

    w.doc().set(*w.doc().job.job, "JIdentNo", "Al\xC4\x81");  // ā
    ASSERT_TRUE(w.save());
    ASSERT_EQ(prompter.of_kind("warning").size(), 1u);
    EXPECT_EQ(prompter.of_kind("warning")[0].title, "Kaydet");
    // The characters are data (marked, shown as they are in every language);
    // the box shows the text without its marks.
    EXPECT_EQ(i18n::plain(prompter.of_kind("warning")[0].text),
              "Dosyaya \"?\" olarak yazılan karakterler (cp1254'te yok): \xC4\x81\xEF\xBF\xBD");
    EXPECT_NE(read_file(dir / "stray.jbx").find("JIdentNo         = Al?\r\n"), std::string::npos);

    w.doc().set(*w.doc().job.bars.at(0), "BSurface", "RAL 9016");
    w.doc().set(*w.doc().job.job, "JIdentNo", "\xC5\x9E\xC4\xB0\xC5\x9E" "E");
    prompter.answer(std::optional<fs::path>(dir / "clean"));
    ASSERT_TRUE(w.save_as());
    EXPECT_EQ(prompter.of_kind("warning").size(), 1u);
    EXPECT_NE(read_file(dir / "clean.jbx").find("JIdentNo         = \xDE\xDD\xDE" "E\r\n"), std::string::npos);
}

// ---------------------------------------------------------------- selection hub

// The window keeps the cut its views show by its serial id: when that cut
// goes while the window still shows it (deleted, or the job read anew, as the
// self-test does) and the views are then asked to update, as the section
// resolver, the CAD hand-off and the free-angle window ask, they show no cut
// instead of reading the gone one; the next selection shows the new job.
TEST_F(MainWindowGui, ViewsOfACutThatWentShowNoCut) {
    KELVIO_NEED_TK(ip);
    const std::vector<std::pair<const char*, std::function<void(MainWindowDriver&, CutRec&)>>> cases = {
        {"the cut deleted", [](MainWindowDriver& w, CutRec& cut) { w.doc().delete_(cut); }},
        {"its bar deleted", [](MainWindowDriver& w, CutRec& cut) { w.doc().delete_(*cut.bar); }},
        {"the job read anew",
         [this](MainWindowDriver& w, CutRec&) {
             const std::string path = utf8_of(dir / "again.jbx");
             w.doc().save(path);
             w.doc() = Document::open(path);
         }},
    };
    MainWindowDriver w(ip, "", prompter);
    for (const auto& [what, edit] : cases) {
        SCOPED_TRACE(what);
        w.presenter().replace_document(Document::new_());
        BarRec& bar = w.doc().add_bar("P", 60, 60, 6000);
        CutRec& cut = w.doc().add_cut(bar, 1234);
        WorkRec& work = w.doc().add_work(cut, "D");
        w.rebuild_tree();
        w.select(PlanItem(&work));
        ASSERT_NE(w.view3d().header.find("L 1234 mm"), std::string::npos) << w.view3d().header;

        edit(w, cut);
        w.update_views();
        EXPECT_EQ(w.view3d().header, EMPTY_HEADER);
        EXPECT_TRUE(w.presenter().previews().empty());

        w.rebuild_tree();
        w.select(PlanItem(w.doc().job.job.get()));
        const bool cut_left = !w.doc().job.bars.empty() && !w.doc().job.bars.front()->cuts.empty();
        EXPECT_EQ(w.view3d().header.find("L 1234 mm") != std::string::npos, cut_left)
            << w.view3d().header;
    }
}

TEST_F(MainWindowGui, WarningLinesSelectTheirPartAndTheStatusFollows) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    BarRec& bar = w.doc().add_bar("P", 60, 60, 6000);
    CutRec& first = w.doc().add_cut(bar, 1000);
    CutRec& second = w.doc().add_cut(bar, 6500);
    w.rebuild_tree();
    w.select(PlanItem(&first));
    wait_mapped(ip, w.warnings());
    settle(ip);
    EXPECT_EQ(w.shown_cut(), &first);
    const std::string text = ip.call({w.warnings(), "get", "1.0", "end"});
    EXPECT_NE(text.find("⚠ Parça 2 boyu 6500 mm"), std::string::npos) << text;
    EXPECT_EQ(ip.call({w.warnings(), "cget", "-state"}), "disabled");
    // A click on the line of part 2 selects that cut.
    const auto range = ip.split_list(ip.call({w.warnings(), "tag", "ranges", "warning_target_0"}));
    ASSERT_EQ(range.size(), 2u);
    const std::string bbox = ip.call({w.warnings(), "bbox", range[0]});
    const auto box = ip.split_list(bbox);
    ASSERT_EQ(box.size(), 4u);
    ip.call({"event", "generate", w.warnings(), "<Motion>", "-x", box[0], "-y", box[1]});
    ip.call({"event", "generate", w.warnings(), "<Button-1>", "-x", box[0], "-y", box[1]});
    settle(ip);
    EXPECT_EQ(w.sel().cut(), &second);

    // The job record keeps the pane; the info pane shows the job rows.
    w.select(PlanItem(w.doc().job.job.get()));
    EXPECT_NE(ip.call({w.warnings(), "get", "1.0", "end"}).find("Parça 2"), std::string::npos);
    const auto rows = ip.split_list(ip.call({w.info(), "children", ""}));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(ip.call({w.info(), "item", rows[0], "-text"}), "İş no");

    // A fitting cut: no warnings.
    w.doc().set(second, "CLength", "100");
    w.select(PlanItem(&second));
    EXPECT_EQ(ip.call({w.warnings(), "get", "1.0", "end-1c"}), "✔ Uyarı yok");
    w.update_status();
    EXPECT_EQ(ip.call({"wm", "title", "."}), "Kelvio — (kaydedilmedi) *");
    EXPECT_NE(i18n::plain(w.status()).find("1 bar · 2 kesim · 0 işlem"), std::string::npos) << w.status();

    // The section popup.
    w.show_section_popup(5000.0, 5000.0);
    ASSERT_TRUE(ip.exists(".secpop"));
    EXPECT_EQ(ip.call({".secpop.head", "cget", "-text"}), "Profil kesiti · P");
}

TEST_F(MainWindowGui, FieldEditsReachTheDocumentWithTheFaceRules) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    BarRec& bar = w.doc().add_bar("P", 60, 60, 6000);
    CutRec& cut = w.doc().add_cut(bar, 1000);
    WorkRec& work = w.doc().add_work(cut, "C", 2);
    w.doc().set(work, "WY1", "10");
    w.rebuild_tree();
    w.select(PlanItem(&work));
    w.fields().on_change(PanelItem(&work), "WW1", std::string("12"));
    EXPECT_EQ(work.s("WW1"), "12");
    EXPECT_EQ(ip.call({"wm", "title", "."}), "Kelvio — (kaydedilmedi) *");
    // Front to rear: the Y is negated.
    w.fields().on_change(PanelItem(&work), "WSide", std::string("3"));
    EXPECT_EQ(work.s("WSide"), "3");
    EXPECT_EQ(work.s("WY1"), "-(10)");
    ASSERT_EQ(w.presenter().previews().count(work.id()), 1u);
}

// ------------------------------------------------------------ opening a job

namespace {

// A job of one P60 bar (60 x 60) with one cut of 1200 mitred at 45 and 45, the
// tilt lines given, and two works whose positions are expressions.
std::string sash_job(const std::string& tilt_lines) {
    return ":JOB\nJIdentNo = S1\n:BAR\nBIdentno = P60\nBWidth = 60\nBHeight = 60\nBLength = 6000\n"
           ":CUT\nCLength = 1200\nCAngleLV = 45\nCAngleRV = 45\n" +
           tilt_lines +
           ":WORK\nWType = D\nWSide = 1\nWX1 = Cut.CLength-100\nWY1 = y-(0+(10))\nWW1 = 5\nWDepth = 3\n"
           ":WORK\nWType = D\nWSide = 1\nWX1 = 300\nWY1 = 30\nWW1 = 5\nWDepth = 3\n";
}

struct Extent {
    double x0, x1, u0, u1;
};

// The unscaled screen extent of the part's corner box as the view draws it.
Extent scene_extent(const app::View3D& v) {
    Extent e{1e300, -1e300, 1e300, -1e300};
    for (const auto& p : v.box_points()) {
        const auto r = v.raw(p);
        e = {std::min(e.x0, r.sx), std::max(e.x1, r.sx), std::min(e.u0, r.up), std::max(e.u1, r.up)};
    }
    return e;
}

// Runs events until the window's first layout is placed, then every pending one.
void settle(MainWindowDriver& w) { ASSERT_TRUE(w.wait_laid_out()); }

}  // namespace

// A cut without tilt keys has square tilts in the views, also when the works'
// expressions read the cut's variables first: its scene is that of the same
// cut with 90 written out, in the main view and in the four small views.
TEST_F(MainWindowGui, CutWithoutTiltKeysShowsSquareEnds) {
    KELVIO_NEED_TK(ip);
    write_file_durable(dir / "without.jbx", sash_job(""));
    write_file_durable(dir / "with.jbx", sash_job("CAngleLH = 90\nCAngleRH = 90\n"));
    MainWindowDriver w(ip, "", prompter);
    std::vector<std::vector<Extent>> seen;
    for (const char* name : {"without.jbx", "with.jbx"}) {
        SCOPED_TRACE(name);
        w.open_file(utf8_of(dir / name));
        CutRec* cut = w.doc().job.bars.at(0)->cuts.at(0).get();
        w.select(PlanItem(cut->works.at(0).get()));
        w.select(PlanItem(cut));
        ip.call({"update"});
        ASSERT_EQ(w.shown_cut(), cut);
        std::vector<Extent> views{scene_extent(w.view3d())};
        EXPECT_EQ(w.view3d().cut_angles, (CutAngles{90, 90, 45, 45}));
        for (const View3D* q : w.quads()) {
            EXPECT_EQ(q->cut_angles, (CutAngles{90, 90, 45, 45}));
            views.push_back(scene_extent(*q));
        }
        seen.push_back(views);
    }
    ASSERT_EQ(seen.size(), 2u);
    ASSERT_EQ(seen[0].size(), seen[1].size());
    for (std::size_t v = 0; v < seen[0].size(); ++v) {
        EXPECT_NEAR(seen[0][v].x0, seen[1][v].x0, 1e-9) << v;
        EXPECT_NEAR(seen[0][v].x1, seen[1][v].x1, 1e-9) << v;
        EXPECT_NEAR(seen[0][v].u0, seen[1][v].u0, 1e-9) << v;
        EXPECT_NEAR(seen[0][v].u1, seen[1][v].u1, 1e-9) << v;
    }
    // the part is as long on screen as the cut, not thousands of mm
    EXPECT_LT(seen[0][0].x1 - seen[0][0].x0, 1300.0);
}

// A job opened at start-up (the job argument, else the last job) is fitted to
// the 3D view's final size, as a job opened later is.
TEST_F(MainWindowGui, JobOpenedAtStartUpIsFitted) {
    const std::string job = utf8_of(dir / "sash.jbx");
    write_file_durable(path_from_utf8(job), sash_job(""));
    for (const bool last : {false, true}) {
        SCOPED_TRACE(last ? "last job" : "job argument");
        if (last) settings({{"last", job}});
        KELVIO_NEED_TK(ip);
        MainWindowDriver w(ip, last ? std::string() : job, prompter);
        settle(w);
        ASSERT_EQ(w.doc().path, job);
        const app::View3D& v = w.view3d();
        const double scale = v.scale;
        const tk::Point pan = v.pan;
        w.fit_view();
        EXPECT_NEAR(v.scale, scale, 1e-9);
        EXPECT_NEAR(v.pan.x, pan.x, 1e-6);
        EXPECT_NEAR(v.pan.y, pan.y, 1e-6);
    }
}

// 300 ms after a job opens, bars whose size differs from their DXF section
// are listed in one question; yes gives them the section's size.
TEST_F(MainWindowGui, OpeningAJobChecksTheBarSizes) {
    fs::create_directories(dir / "dxf");
    fs::copy_file(fs::path(KELVIO_TEST_DATA) / "main_sections" / "rect60x40.dxf", dir / "dxf" / "P60.dxf");
    settings({{"dxf_dir", utf8_of(dir / "dxf")}});
    const std::string job = utf8_of(dir / "sash.jbx");
    write_file_durable(path_from_utf8(job), sash_job(""));
    // the profile library lies under the home folder: an empty one here
    const kelvio::test::ScopedEnv home("HOME", utf8_of(dir));
    {
        KELVIO_NEED_TK(ip);
        prompter.answer(false).answer(true);
        MainWindowDriver w(ip, job, prompter);
        EXPECT_TRUE(prompter.of_kind("yes_no").empty());  // not at once
        ASSERT_TRUE(kelvio::testing::pump_until(ip, [&] { return !prompter.of_kind("yes_no").empty(); }, 10000));
        auto asked = prompter.of_kind("yes_no");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].title, "Bar ölçüsü DXF'ten farklı");
        EXPECT_EQ(i18n::plain(asked[0].text),
                  "Aşağıdaki barların genişlik/yüksekliği DXF kesitinden farklı:\n\n"
                  "  P60: bar 60×60  →  DXF 60.00×40.00\n\n"
                  "Bu durumda DXF yüzeyi bar yüzeyiyle çakışmaz (ör. Z = -12 çıkar) ve işlem konumları kayar.\n\n"
                  "Bar ölçüleri DXF'e eşitlensin mi?");
        BarRec& bar = *w.doc().job.bars.at(0);
        EXPECT_EQ(bar.s("BHeight"), "60");  // answered no
        // Opening it again asks again; yes takes the section's size.
        w.open_file(job);
        ASSERT_TRUE(kelvio::testing::pump_until(ip, [&] { return prompter.of_kind("yes_no").size() == 2u; }, 10000));
        EXPECT_EQ(w.doc().job.bars.at(0)->s("BWidth"), "60");
        EXPECT_EQ(w.doc().job.bars.at(0)->s("BHeight"), "40");
        EXPECT_TRUE(w.doc().dirty);
    }
}

// "Yeni" empties the warnings pane of the previous job.
TEST_F(MainWindowGui, NewJobClearsTheWarnings) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    BarRec& bar = w.doc().add_bar("P", 60, 60, 6000);
    w.doc().add_cut(bar, 6500);
    w.rebuild_tree();
    w.select(PlanItem(bar.cuts.at(0).get()));
    EXPECT_NE(ip.call({w.warnings(), "get", "1.0", "end"}).find("⚠ Parça 1"), std::string::npos);
    prompter.answer(std::optional<bool>(false));  // do not save the changes
    kelvio::testing::fire(ip, ".", "<Control-n>");
    EXPECT_EQ(prompter.of_kind("yes_no_cancel").size(), 1u);
    EXPECT_TRUE(w.doc().job.bars.empty());
    EXPECT_EQ(ip.call({w.warnings(), "get", "1.0", "end-1c"}), "✔ Uyarı yok");
}

// Selections that size the editor pane anew (one kind of card after another,
// a delete among them) lay the field editor out once, for the pane's new
// height: the scroll bar shows only when the card ends up taller than the
// pane, is never shown and taken away again on the way, and the 3D view is
// drawn at its last size.
TEST_F(MainWindowGui, SelectionsThatSizeTheEditorPaneLayItOutForItsLastHeight) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    BarRec& bar = w.doc().add_bar("P");
    CutRec& a = w.doc().add_cut(bar, 1000);
    CutRec& b = w.doc().add_cut(bar, 800);
    CutRec& c = w.doc().add_cut(bar, 650);
    WorkRec& a1 = w.doc().add_work(a, "C", 1, {{"WX1", "100"}});
    w.doc().add_work(b, "D", 2, {{"WX1", "50"}});
    w.rebuild_tree();
    settle(w);
    const std::string sb = w.editor().scrollbar(), cv = w.editor().canvas(), body = w.editor().body();
    ip.call({"bind", sb, "<Map>", "+incr ::kelvio_scroll_bar_maps"});

    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"a cut", [&] { w.select(PlanItem(&b)); }},
        {"its bar", [&] { w.select(PlanItem(&bar)); }},
        {"a work", [&] { w.select(PlanItem(&a1)); }},
        {"another cut", [&] { w.select(PlanItem(&c)); }},
        {"the job", [&] { w.select(PlanItem(w.doc().job.job.get())); }},
        {"a cut again", [&] { w.select(PlanItem(&c)); }},
        {"that cut deleted: its bar",
         [&] {
             prompter.answer(true);
             w.edits().delete_();
         }},
        {"a work again", [&] { w.select(PlanItem(&a1)); }},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const bool scrolled = w.editor().scrolling();
        ip.call({"set", "::kelvio_scroll_bar_maps", "0"});
        s.act();
        ip.call({"update"});
        EXPECT_FALSE(w.editor().layout_held());
        const int view_h = num(ip, {"winfo", "height", cv});
        const bool taller = num(ip, {"winfo", "reqheight", body}) > view_h + 1;
        EXPECT_EQ(w.editor().scrolling(), taller);
        EXPECT_EQ(ip.call({"winfo", "ismapped", sb}), taller ? "1" : "0");
        EXPECT_EQ(num(ip, {"set", "::kelvio_scroll_bar_maps"}), taller && !scrolled ? 1 : 0);
        EXPECT_EQ(ip.call({cv, "itemcget", ip.call({cv, "find", "all"}), "-width"}),
                  std::to_string(num(ip, {"winfo", "width", cv})));
        const View3D& v = w.view3d();
        EXPECT_DOUBLE_EQ(v.drawn_width(), num(ip, {"winfo", "width", w.view3d_path()}));
        EXPECT_DOUBLE_EQ(v.drawn_height(), num(ip, {"winfo", "height", w.view3d_path()}));
    }
    EXPECT_EQ(bar.cuts.size(), 2u);
}
