// The operation macro library window's presenter on a fake clock, scripted
// boxes and a library file in a scratch folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/dialogs/macrodlg.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/geometry/coordinates.hpp"
#include "support/common.hpp"
#include "support/engine.hpp"
#include "tk/fakes.hpp"

namespace kelvio::app {
namespace {

using engine_test::make_setup;
using engine_test::make_tool;

// A job with one cut of three drilled holes, a set-up with one drill, and a
// library file (empty at first) in a scratch folder.
struct Fixture {
    // Members are built in the order written and destroyed in reverse, so the folder must stand
    // before lib_path, which is derived from it, and it outlives everything that may still use the
    // library file.
    test::TempDir dir{"kelvio-macrodlg"};
    std::filesystem::path lib_path = dir.path() / "operation-macros.json";
    Document doc = Document::new_("B1");
    CutRec* cut = nullptr;
    std::vector<WorkRec*> works;
    MachineSetup setup = make_setup({make_tool(3, 8, "DRILL")});
    tk::FakeScheduler clock;
    tk::FakePrompter boxes;
    // Limits that reach the host's save callback, in call order. Tests compare the whole list, so
    // a second or unexpected store shows up as well as a missing one.
    std::vector<double> stored_limits;
    // Counters raised by the presenter's hooks. Tests read texts as a before-and-after difference,
    // because opening the window may already have raised it.
    int closes = 0, lists = 0, texts = 0;
    // Declared last so that it is destroyed first, while the document, boxes and clock handed to
    // it still exist.
    std::unique_ptr<MacroLibraryPresenter> p;

    Fixture() {
        BarRec& bar = doc.add_bar("P60", 50, 60, 6000);
        cut = &doc.add_cut(bar, 1000);
        for (int x : {100, 150, 180})
            works.push_back(&doc.add_work(*cut, "D", 1, {{"WX1", x}, {"WY1", "y/2"}, {"WW1", 8}, {"WDepth", 2}}));
        // Cleared once the job is built, so that a dirty flag found later in a test stands for a
        // change made through the presenter.
        doc.dirty = false;
    }
    // Builds a new library object on each call, so the checks go through the file and not through
    // whatever the presenter holds in memory.
    MacroLibrary library() const { return MacroLibrary(lib_path); }
    // Stores a macro of the given works straight into the library file.
    std::string store(const std::string& name, std::vector<WorkRec*> of) { return library().save(name, of).id; }

    // Builds and starts a presenter as the window would. Macros that a test wants listed from the
    // start have to be stored before this call. Without a setting the limit field shows 200, as
    // the first test checks; a given setting is passed on as raw text.
    MacroLibraryPresenter& open(std::vector<WorkRec*> sources, CutRec* target,
                                std::optional<std::string> setting = std::nullopt, bool with_setup = true) {
        MacroHost host;
        host.batch_setting = std::move(setting);
        host.setup = with_setup ? &setup : nullptr;
        host.save_macro_batch_limit = [this](double v) { stored_limits.push_back(v); };
        p = std::make_unique<MacroLibraryPresenter>(doc, std::move(sources), target, std::move(host), boxes, clock,
                                                    lib_path);
        // The hooks are set before start() so that refreshes made while starting are counted too.
        // The second hook is left empty, as no test here needs it.
        p->set_hooks({[this] { ++lists; }, {}, [this] { ++texts; }, [this] { ++closes; }});
        p->start();
        return *p;
    }
    std::vector<std::string> row_names() const {
        std::vector<std::string> out;
        for (const auto& r : p->rows()) out.push_back(r.name);
        return out;
    }
};

TEST(MacroDialog, OpenedWithASelectionAndAnEmptyLibrary) {
    Fixture f;
    auto& p = f.open(f.works, f.cut);
    EXPECT_EQ(i18n::plain(p.save_note()),
              "3 işlem bu makroya bağlanacak. Konumlar, ölçüler ve derinlik tabloları korunur.");
    EXPECT_EQ(i18n::plain(p.detail_name()), "Kaydedilecek seçim · 3 işlem");
    ASSERT_EQ(p.preview().size(), 3u);
    EXPECT_EQ(p.preview()[1].x, "150");
    EXPECT_EQ(p.preview()[1].size, "Ø8");
    // Rename, delete and apply need a stored macro and the library has none yet. Saving works from
    // the selection, so it is available even before a name is typed.
    EXPECT_FALSE(p.rename_enabled());
    EXPECT_FALSE(p.delete_enabled());
    EXPECT_FALSE(p.apply_enabled());
    EXPECT_TRUE(p.save_enabled());
    EXPECT_EQ(i18n::plain(p.status()), "0 kayıtlı makro  ·  Kesim 1000 mm");
    EXPECT_EQ(p.batch_limit(), "200");
    // The dry run of the selection comes 160 ms later.
    EXPECT_EQ(p.batch_status(), "");
    // One millisecond short of the delay, then the last one: this pins the pause at exactly 160 ms
    // instead of just "some time later".
    f.clock.advance(159);
    EXPECT_EQ(p.batch_status(), "");
    f.clock.advance(1);
    // The window includes the cutter: holes centred at X 100 to 180 with a diameter of 8 reach
    // from 96 to 184, which makes 88 mm against the limit of 200.
    EXPECT_EQ(p.batch_status(), "1 NC · T3 · Kesici dahil X 88 / 200 mm");
    EXPECT_TRUE(p.batch_achieved());
}

TEST(MacroDialog, OpenedWithoutSelectionOrCut) {
    Fixture f;
    auto& p = f.open({}, nullptr, "150,5");
    EXPECT_EQ(i18n::plain(p.save_note()),
              "Kaydetmek için iş planında Ctrl ile işlemleri seçin; tüm işlemler için kesimi seçebilirsiniz.");
    EXPECT_EQ(i18n::plain(p.detail_name()), "Kütüphane henüz boş");
    EXPECT_TRUE(p.preview().empty());
    EXPECT_FALSE(p.save_enabled());
    EXPECT_EQ(i18n::plain(p.status()), "0 kayıtlı makro  ·  Uygulamak için iş planından bir kesim seçin.");
    // The stored setting is shown as written, decimal comma included. It is turned into a number
    // when it is used, not when the window opens.
    EXPECT_EQ(p.batch_limit(), "150,5");
    f.clock.advance(160);
    // With neither a selection nor a stored macro there is nothing to dry-run, so the delayed
    // check ends in a fixed note in the plain colour.
    EXPECT_EQ(p.batch_status(), macrodlg::NO_MACRO_NOTE);
    EXPECT_STREQ(p.batch_colour(), theme::macro::BATCH_PLAIN);
}

TEST(MacroDialog, TableIsSortedSearchedAndTheFirstMacroShown) {
    Fixture f;
    f.store("Kanal seti", {f.works[0]});
    const std::string holes = f.store("delikler", {f.works[0], f.works[1]});
    f.store("Işık", {f.works[2]});
    auto& p = f.open({}, f.cut);
    EXPECT_EQ(f.row_names(), (std::vector<std::string>{"delikler", "Işık", "Kanal seti"}));
    ASSERT_TRUE(p.selected_id());
    // Nothing was picked, yet the first row in sorted order is selected, although it was the
    // second one stored. The detail pane and the buttons follow that selection.
    EXPECT_EQ(*p.selected_id(), holes);
    EXPECT_EQ(i18n::plain(p.detail_name()), "delikler · 2 işlem");
    EXPECT_EQ(p.preview().size(), 2u);
    EXPECT_TRUE(p.rename_enabled());
    EXPECT_TRUE(p.apply_enabled());
    EXPECT_EQ(i18n::plain(p.status()), "3 kayıtlı makro  ·  Kesim 1000 mm");

    struct Case {
        std::string query;
        std::vector<std::string> names;
    } cases[] = {
        {"DELIK", {"delikler"}},
        {"  ışı ", {"Işık"}},  // trimmed, dotless i folded
        {"e", {"delikler", "Kanal seti"}},
        {"", {"delikler", "Işık", "Kanal seti"}},
    };
    for (const auto& c : cases) {
        p.set_query(c.query);
        EXPECT_EQ(f.row_names(), c.names) << c.query;
        ASSERT_TRUE(p.selected_id()) << c.query;
    }
    // The selection is kept when its row is still shown.
    p.select_row(p.rows()[2].id);
    // "Kanal seti" was the third row and is the one match for "set", so it stays selected although
    // its position in the table changes.
    p.set_query("set");
    EXPECT_EQ(i18n::plain(p.detail_name()), "Kanal seti · 1 işlem");
    // A search without a match also drops the selection. Otherwise delete and apply would act on a
    // macro the user can no longer see.
    p.set_query("zzz");
    EXPECT_TRUE(p.rows().empty());
    EXPECT_FALSE(p.selected_id());
    EXPECT_EQ(i18n::plain(p.detail_name()), "Makro bulunamadı");
    EXPECT_FALSE(p.delete_enabled());
    EXPECT_FALSE(p.apply_enabled());
}

TEST(MacroDialog, PreviewRowsShowTheStoredTexts) {
    struct Case {
        ValueMap values;
        MacroPreviewRow row;
    } cases[] = {
        {{{"WType", "C"}, {"WSide", "1"}, {"WX1", "x/2"}, {"WY1", "10"}, {"WHeight", "-2"}, {"WW1", "12"},
          {"WDepth", "5"}},
         {"Daire", "Üst", "x/2", work_y_input(1, "10"), "-2", "Ø12", "5"}},
        {{{"WType", "PZ"}, {"WSide", "2"}, {"WY1", "y - 5"}, {"WW1", "20"}, {"WW2", "13"}, {"WW3", "38"},
          {"WDisable", "1"}},
         {"KAPALI · Barel", "Ön", "0", work_y_input(2, "y - 5"), "0", "20 × 13 × 38", "0"}},
        {{{"WType", "R"}, {"WSide", "7.9"}, {"WW1", "40"}, {"WW2", "20"}, {"WGlobalDisable", "0.0"}},
         {"Dikdörtgen", "Ara açılar", "0", "0", "0", "40 × 20", "0"}},
        {{{"WType", "M"}, {"WSide", "5"}, {"WDisable", "0"}}, {"Serbest freze", "5", "0", "0", "0", "0 × 0", "0"}},
        {{{"WType", "Q"}, {"WSide", "ön"}}, {"Q", "ön", "0", "0", "0", "0 × 0", "0"}},
        {{}, {"0", "Üst", "0", work_y_input(1, "0"), "0", "0 × 0", "0"}},
    };
    // The cases fix how gaps and odd values are shown. A missing number reads "0" and a missing
    // side counts as side 1. Side 7.9 gets a name, while 5 and "ön" are shown as stored. "0" and
    // "0.0" both mean not disabled; "1" adds the KAPALI prefix. The size has one part for C, three
    // for PZ and two for the other types listed.
    for (const auto& c : cases) {
        const MacroPreviewRow r = preview_row(c.values);
        EXPECT_EQ(r.operation, c.row.operation);
        EXPECT_EQ(r.face, c.row.face);
        EXPECT_EQ(r.x, c.row.x);
        EXPECT_EQ(r.y, c.row.y);
        EXPECT_EQ(r.z, c.row.z);
        EXPECT_EQ(r.size, c.row.size);
        EXPECT_EQ(r.depth, c.row.depth);
    }
    // These two types do not occur in the cases above, so their names are checked directly.
    EXPECT_EQ(macrodlg::operation_name("L"), "Kanal");
    EXPECT_EQ(macrodlg::operation_name("S"), "Kertme");
}

TEST(MacroDialog, BatchNoteFollowsTheXWindowOncePerPause) {
    Fixture f;
    f.store("Çift delik", {f.works[0], f.works[1]});
    auto& p = f.open({}, f.cut);
    f.clock.advance(160);
    // Two holes at X 100 and 150 with a diameter of 8 span 96 to 154, hence 58 mm. The limits in
    // the cases below are chosen around this number.
    EXPECT_EQ(p.batch_status(), "1 NC · T3 · Kesici dahil X 58 / 200 mm");
    EXPECT_TRUE(p.batch_achieved());
    EXPECT_STREQ(p.batch_colour(), theme::macro::BATCH_ACHIEVED);

    struct Case {
        std::string text, note;
        bool achieved;
    } cases[] = {
        {"0", "Birleştirme kapalı. İşlemler ayrı NC olarak hazırlanır.", false},
        {"abc", "Tek sefer X çalışma aralığı sayısal olmalı.", false},
        {"-5", "Tek sefer X çalışma aralığı sıfır veya daha büyük olmalı.", false},
        {"150,5", "1 NC · T3 · Kesici dahil X 58 / 150.5 mm", true},
        {"57,5", "Ayrı NC · Kesici dahil X aralığı 58 mm; sınır 57.5 mm.", false},
    };
    // Zero is a valid entry that turns merging off, while text and negative numbers are faults
    // with their own notes. 57.5 is just under the 58 mm needed, so the works stay separate. A
    // decimal comma is accepted on input and comes back as a point.
    for (const auto& c : cases) {
        p.set_batch_limit(c.text);
        f.clock.advance(160);
        EXPECT_EQ(p.batch_status(), c.note) << c.text;
        EXPECT_EQ(p.batch_achieved(), c.achieved) << c.text;
    }

    // Quick typing: one dry run, 160 ms after the last key.
    const int before = f.texts;
    // Keys fall at 0, 100 and 200 ms and the loop ends at 300. Each key restarts the pause, so the
    // one run is due at 200 + 160 = 360, which is the 60 ms advanced further down.
    for (const char* t : {"1", "12", "120"}) {
        p.set_batch_limit(t);
        f.clock.advance(100);
    }
    EXPECT_EQ(f.texts, before);
    f.clock.advance(60);
    EXPECT_EQ(f.texts, before + 1);
    EXPECT_EQ(p.batch_status(), "1 NC · T3 · Kesici dahil X 58 / 120 mm");
    EXPECT_EQ(f.clock.pending_count(), 0u);

    // A closed window runs nothing more.
    p.set_batch_limit("100");
    // The limit typed just before leaves a run waiting. Closing has to cancel it, or it would fire
    // on a window that is gone; the note therefore still shows the result for 120.
    p.closed();
    f.clock.advance(500);
    EXPECT_EQ(p.batch_status(), "1 NC · T3 · Kesici dahil X 58 / 120 mm");
    EXPECT_EQ(f.clock.pending_count(), 0u);
    EXPECT_TRUE(f.stored_limits.empty());  // typing never stores the window
}

TEST(MacroDialog, SavingTheSelectionBindsItAndAsksBeforeReplacing) {
    Fixture f;
    const std::string old_id = f.store("Delikler", {f.works[2]});
    std::vector<WorkRec*> sources{f.works[0], f.works[1]};
    auto& p = f.open(sources, f.cut, "120");
    const std::string text_before = f.doc.to_text();

    // Another letter case of a stored name: asked, and "no" changes nothing.
    p.set_name("  DELİKLER ");
    // Answers are queued before the call, because the box asks and returns inside
    // save_selection().
    f.boxes.answer(false);
    p.save_selection();
    ASSERT_EQ(f.boxes.of_kind("yes_no").size(), 1u);
    EXPECT_EQ(f.boxes.calls.back().title, "Makroyu güncelle");
    EXPECT_EQ(i18n::plain(f.boxes.calls.back().text), "“Delikler” zaten var. Kaydı seçili işlemlerle güncelleyelim mi?");
    // The name is the macro's own: in another language it shows as stored.
    EXPECT_EQ(i18n::tr(f.boxes.calls.back().text, "English"),
              "“Delikler” already exists. Update it with the selected operations?");
    EXPECT_FALSE(p.saved_selection);
    EXPECT_EQ(f.doc.to_text(), text_before);
    EXPECT_FALSE(f.doc.dirty);
    EXPECT_EQ(f.library().entries().at(0).works.size(), 1u);

    // "yes" replaces the stored macro and binds the sources as one instance.
    p.set_query("kan");
    // The search "kan" does not match the macro being saved. The save must therefore empty the
    // search, or the row it selects afterwards would be hidden.
    f.boxes.answer(true);
    p.save_selection();
    EXPECT_TRUE(p.saved_selection);
    const auto stored = f.library().entries();
    ASSERT_EQ(stored.size(), 1u);
    // Replacing keeps the id and takes over the new spelling, trimmed at both ends. Anything that
    // refers to the macro by its id stays valid.
    EXPECT_EQ(stored[0].id, old_id);
    EXPECT_EQ(stored[0].name, "DELİKLER");
    EXPECT_EQ(stored[0].works.size(), 2u);
    // Both sources must carry the same non-empty instance value, as that is what marks them as one
    // group. The third work made up the old version of the macro but is not among the sources, so
    // it stays unbound.
    const std::string instance = sources[0]->s("WKelvioMacroInstance");
    EXPECT_FALSE(instance.empty());
    EXPECT_EQ(sources[1]->s("WKelvioMacroInstance"), instance);
    EXPECT_EQ(sources[0]->s("WMacroName"), "DELİKLER");
    EXPECT_EQ(sources[0]->s("WKelvioMacroBatchX"), "120");
    EXPECT_TRUE(f.works[2]->s("WKelvioMacroInstance").empty());
    EXPECT_TRUE(f.doc.dirty);
    // A successful save also stores the X window, once and as a number. The same value is written
    // as text into the bound works.
    EXPECT_EQ(f.stored_limits, (std::vector<double>{120}));
    EXPECT_EQ(p.query(), "");
    EXPECT_EQ(p.name(), "");
    ASSERT_TRUE(p.selected_id());
    EXPECT_EQ(*p.selected_id(), old_id);
    EXPECT_EQ(i18n::plain(p.status()), "“DELİKLER” kaydedildi · 2 işlem");
    EXPECT_TRUE(f.boxes.of_kind("error").empty());
}

TEST(MacroDialog, SaveFailuresAreShownAndChangeNothing) {
    Fixture f;
    auto& p = f.open({f.works[0]}, f.cut);
    struct Case {
        std::string name, limit, message;
    } cases[] = {
        {"   ", "200", ""},
        {std::string(121, 'a'), "200", ""},
        {"Tek", "x", "Tek sefer X çalışma aralığı sayısal olmalı."},
    };
    // An empty message in a case means that the error's wording is not checked, just its kind and
    // title. The names are blank in one case and 121 characters long in the other.
    for (const auto& c : cases) {
        // The list is emptied for each case so that a count of one proves exactly one box for this
        // save.
        f.boxes.calls.clear();
        p.set_name(c.name);
        p.set_batch_limit(c.limit);
        p.save_selection();
        ASSERT_EQ(f.boxes.calls.size(), 1u) << c.name;
        EXPECT_EQ(f.boxes.calls[0].kind, "error");
        EXPECT_EQ(f.boxes.calls[0].title, "Makrolar");
        if (!c.message.empty()) {
            EXPECT_EQ(f.boxes.calls[0].text, c.message);
        }
        EXPECT_FALSE(p.saved_selection);
        EXPECT_TRUE(f.library().entries().empty());
        EXPECT_FALSE(f.doc.dirty);
    }
    // A damaged library is reported and left as it is.
    { std::ofstream(f.lib_path) << "{ kaput"; }
    f.boxes.calls.clear();
    // Name and limit are valid again, so the damaged file is the one thing left that can make the
    // save fail. It was damaged after opening, which is why the presenter exists at all here.
    p.set_name("Yeni");
    p.set_batch_limit("200");
    p.save_selection();
    ASSERT_EQ(f.boxes.of_kind("error").size(), 1u);
    EXPECT_FALSE(f.doc.dirty);
    std::ifstream in(f.lib_path);
    // The raw bytes are compared, since a library that overwrote the damaged file with an empty
    // list would destroy what the user might still recover.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ kaput");
}

TEST(MacroDialog, LibraryThatCannotBeReadKeepsTheWindowShut) {
    Fixture f;
    { std::ofstream(f.lib_path) << "[1, 2"; }
    // A library file not yet written opens as an empty list in the tests above. One that exists
    // but cannot be parsed throws out of open() before a presenter is returned.
    EXPECT_THROW(f.open({}, f.cut), InvalidValue);
}

TEST(MacroDialog, RenameAndDelete) {
    Fixture f;
    const std::string a = f.store("Alfa", {f.works[0]});
    f.store("Beta", {f.works[1]});
    auto& p = f.open({}, f.cut);
    p.set_query("alf");

    // Cancelled: nothing changes.
    f.boxes.answer(std::optional<std::string>{});
    // An empty optional stands for a cancelled box, as opposed to an empty text. The search is
    // left alone in that case.
    p.rename();
    ASSERT_EQ(f.boxes.of_kind("string").size(), 1u);
    EXPECT_EQ(f.boxes.calls.back().title, "Makro adını değiştir");
    EXPECT_EQ(f.boxes.calls.back().text, "Yeni makro adı:");
    EXPECT_EQ(p.query(), "alf");
    // Another macro's name is refused.
    f.boxes.answer(std::optional<std::string>{"beta"});
    // "beta" collides with "Beta": names are compared without regard to letter case, just as when
    // saving.
    p.rename();
    ASSERT_EQ(f.boxes.of_kind("error").size(), 1u);
    EXPECT_EQ(f.boxes.calls.back().text, "Bu adla bir makro zaten var.");
    // A new name: stored, search emptied, the macro still selected.
    f.boxes.answer(std::optional<std::string>{"Gama"});
    p.rename();
    // "Gama" would not match the search "alf", so the renamed macro is visible only because the
    // search was emptied. Its id has not changed, and the table is sorted anew.
    EXPECT_EQ(p.query(), "");
    EXPECT_EQ(f.row_names(), (std::vector<std::string>{"Beta", "Gama"}));
    EXPECT_EQ(*p.selected_id(), a);

    // Delete asks first; "no" keeps it.
    f.boxes.answer(false);
    p.delete_();
    EXPECT_EQ(f.boxes.calls.back().title, "Makroyu sil");
    EXPECT_EQ(i18n::plain(f.boxes.calls.back().text), "“Gama” kütüphaneden silinsin mi?\nİşlere eklenmiş işlemler korunur.");
    EXPECT_EQ(i18n::tr(f.boxes.calls.back().text, "Deutsch"),
              "„Gama“ aus der Bibliothek löschen?\nBereits in Aufträge eingefügte Bearbeitungen bleiben erhalten.");
    EXPECT_EQ(f.library().entries().size(), 2u);
    f.boxes.answer(true);
    p.delete_();
    EXPECT_EQ(f.row_names(), (std::vector<std::string>{"Beta"}));
    EXPECT_EQ(i18n::plain(p.status()), "1 kayıtlı makro  ·  Kesim 1000 mm");
}

TEST(MacroDialog, ApplyAddsTheWorksAndClosesOrShowsTheFailure) {
    Fixture f;
    f.store("Çift delik", {f.works[0], f.works[1]});
    auto& p = f.open({}, f.cut);

    // The limit is checked before anything is added: the error leaves the window open, without a
    // result and with the cut's three works as they were.
    p.set_batch_limit("abc");
    p.apply();
    ASSERT_EQ(f.boxes.of_kind("error").size(), 1u);
    EXPECT_EQ(f.boxes.calls.back().text, "Tek sefer X çalışma aralığı sayısal olmalı.");
    EXPECT_FALSE(p.result);
    EXPECT_EQ(f.closes, 0);
    EXPECT_EQ(f.cut->works.size(), 3u);

    p.set_batch_limit("150,5");
    p.apply();
    ASSERT_TRUE(p.result);
    ASSERT_EQ(p.result->size(), 2u);
    EXPECT_EQ(f.closes, 1);
    ASSERT_EQ(f.cut->works.size(), 5u);
    // The new works go after the three existing ones, and the result points at the works the cut
    // itself owns, not at copies.
    EXPECT_EQ(f.cut->works[3].get(), (*p.result)[0]);
    EXPECT_EQ((*p.result)[0]->s("WMacroName"), "Çift delik");
    EXPECT_EQ((*p.result)[0]->s("WKelvioMacroBatchX"), "150.5");
    EXPECT_EQ(f.stored_limits, (std::vector<double>{150.5}));
    EXPECT_TRUE(f.doc.dirty);

    // A failure of the setting store is shown and nothing is applied.
    Fixture g;
    g.store("Bir", {g.works[0]});
    MacroHost host;
    host.save_macro_batch_limit = [](double) { throw IoError("Ayarlar yazılamadı."); };
    // Built by hand because open() installs a callback that records the limit and cannot fail. No
    // hooks are set, so start() and apply() must also work without them.
    MacroLibraryPresenter q(g.doc, {}, g.cut, host, g.boxes, g.clock, g.lib_path);
    q.start();
    q.apply();
    EXPECT_EQ(g.boxes.of_kind("error").at(0).text, "Ayarlar yazılamadı.");
    EXPECT_FALSE(q.result);
    EXPECT_EQ(g.cut->works.size(), 3u);
}

TEST(MacroDialog, SavingTheXWindowStoresItAndSaysSo) {
    Fixture f;
    auto& p = f.open({}, f.cut);
    p.set_batch_limit(" 250,5 ");
    const auto v = p.save_limit();
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, 250.5);
    EXPECT_EQ(f.stored_limits, (std::vector<double>{250.5}));
    EXPECT_EQ(p.status(), "Makine X aralığı 250.5 mm kaydedildi · 0 mm birleştirmeyi kapatır.");
    EXPECT_EQ(p.batch_status(), macrodlg::NO_MACRO_NOTE);  // refreshed at once
    // The typed limit had started the usual pause. Saving refreshes the note straight away and
    // must leave no second run waiting.
    EXPECT_FALSE(p.batch_pending());
    p.set_batch_limit("");
    // An empty limit is not read as zero here: it gives an error box and no value.
    EXPECT_FALSE(p.save_limit());
    EXPECT_EQ(f.boxes.of_kind("error").size(), 1u);
}

TEST(MacroDialog, WindowPlacement) {
    struct Case {
        int sw, sh;
        macrodlg::Placement p;
    } cases[] = {
        {1920, 1080, {1080, 700, 420, 190, 820, 540}},
        {1024, 700, {954, 600, 35, 50, 820, 540}},
        {800, 600, {730, 500, 35, 50, 730, 500}},
        {1100, 640, {1030, 540, 35, 50, 820, 540}},
    };
    // A large screen gets the full 1080 by 700, centred: (1920 - 1080) / 2 = 420. Smaller screens
    // keep 70 free across and 100 down, so 1024 gives 954. The minimum size is 820 by 540 but must
    // not exceed the window itself, hence 730 by 500 on an 800 by 600 screen.
    for (const auto& c : cases) {
        const auto p = macrodlg::placement(c.sw, c.sh);
        EXPECT_EQ(p.width, c.p.width);
        EXPECT_EQ(p.height, c.p.height);
        EXPECT_EQ(p.x, c.p.x);
        EXPECT_EQ(p.y, c.p.y);
        EXPECT_EQ(p.min_width, c.p.min_width);
        EXPECT_EQ(p.min_height, c.p.min_height);
    }
}

}  // namespace
}  // namespace kelvio::app
