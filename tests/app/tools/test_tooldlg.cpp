// The tool database window without a display: table, filters, commands,
// saving, the access check and the sealed transfers.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/shell/i18n.hpp"
#include "app/tools/tooldlg.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/machine/toolshare.hpp"
#include "support/common.hpp"
#include "support/i18n_words.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;
using tk::FakePrompter;

namespace {

// Four tools, T1, T2, T5 and T10, with T5 as the first block of the file. File order thus differs
// from the list's order, and several tests rely on that. Tests change a copy and compare it with
// this original.
const fs::path FIXTURE = fs::path(KELVIO_TEST_DATA) / "tooldlg" / "shop.tool";
const fs::path DATA_MCF = fs::path(KELVIO_SOURCE_ROOT) / "machines" / "MX_340_70" / "MX_340_70.mcf";
// Both passwords are longer than the 12 characters a share demands, so a refusal that involves
// them comes from a mismatch and not from their length.
const std::string GOOD_PW = "correct horse battery";
const std::string OTHER_PW = "another long password";

// The first column of the visible rows from top to bottom, so one comparison checks the filter and
// the sort order together.
std::vector<std::string> places(const ToolDatabaseDialog& d) {
    std::vector<std::string> out;
    for (const ToolRow& r : d.rows()) out.push_back(r.values[0]);
    return out;
}

// Queued answers carry the type of their prompt: an optional string for a password, an optional
// path for a file dialog, an optional bool for a question with cancel. This helper gives a
// password that type; an empty optional stands for a cancelled prompt.
std::optional<std::string> pw(const std::string& s) { return s; }

// Base for the window tests. Each test gets a temporary folder with its own copy of the fixture, a
// prompter that replays queued answers and records the calls, and a counter for the saved
// callback. The window's callbacks capture the fixture, so a window must not outlive its test.
class ToolDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.path() / "shop.tool";
        fs::copy_file(FIXTURE, path);
    }
    // The window over the copy of the fixture; `edits` answers the editor.
    std::unique_ptr<ToolDatabaseDialog> open(std::string p = {}) {
        // An empty argument opens the copied fixture. The authorize callback is handed over here,
        // so a test that needs one has to set it before it opens the window.
        auto d = std::make_unique<ToolDatabaseDialog>(p.empty() ? utf8_of(path) : p, prompter,
                                                      [this] { ++saved; }, authorize);
        // Stands in for the editor dialog. It records the tool's name before any change and the
        // materials offered, then returns false if edit_to is empty, which means nothing changed.
        // Otherwise it writes the new place and returns true.
        d->open_editor = [this](ToolBlock& b, const std::vector<std::string>& mats) {
            edited.push_back(b.get("TIdent"));
            materials = mats;
            if (!edit_to) return false;
            b.set("TPlace", *edit_to);
            return true;
        };
        return d;
    }
    // Picks a row by its shown place, so the tool has to pass the current filter. A place that is
    // not listed leaves the old selection, and the check on the selected block then fails. That
    // ASSERT leaves only this helper; the calling test runs on.
    void select_place(ToolDatabaseDialog& d, const std::string& t) {
        for (const ToolRow& r : d.rows())
            if (r.values[0] == t) d.select(r.id);
        ASSERT_EQ(d._sel() ? place_text(*d._sel()) : "", t);
    }

    // Lowers the key derivation to 2 iterations while the fixture lives, so the many seal and open
    // steps stay quick.
    crypto::ScopedKdfIterations fast{2};
    test::TempDir dir{"kelvio-tooldlg"};
    fs::path path;
    FakePrompter prompter;
    Authorize authorize;
    int saved = 0;
    std::optional<std::string> edit_to;
    std::vector<std::string> edited;
    std::vector<std::string> materials;
};

TEST_F(ToolDbTest, FillSortsByPlaceAndShowsTheRowValues) {
    auto d = open();
    // The order is by number: compared as text, T10 would come straight after T1.
    EXPECT_EQ(places(*d), (std::vector<std::string>{"T1", "T2", "T5", "T10"}));
    const ToolRow& t5 = d->rows()[2];
    EXPECT_EQ(t5.values, (std::array<std::string, 11>{"T5", "Freze 8mm", "MILL", "8", "20", "60", "25",
                                                      "S18000 / F2500", "1 - Üst", "Kanal frezesi", "✔"}));
    // Stripes by visible position; the inactive drill; labels or raw TXSide.
    EXPECT_FALSE(d->rows()[0].odd);
    EXPECT_TRUE(d->rows()[1].odd);
    EXPECT_TRUE(d->rows()[1].inactive);
    EXPECT_EQ(d->rows()[1].values[10], "✖");
    EXPECT_EQ(d->rows()[1].values[8], "3 - Arka");
    EXPECT_EQ(d->rows()[0].values[8], "9");  // no label: the text itself
    EXPECT_EQ(d->rows()[0].values[10], "✔");  // TIsActive missing counts as active
    EXPECT_EQ(d->rows()[3].values[8], "7 - Ara açılar");
    // The first row is selected; counters count all blocks.
    EXPECT_EQ(d->selected_id(), d->rows()[0].id);
    EXPECT_EQ(d->title(), "Takım veritabanı - shop.tool");
    const ToolBrowser& br = d->browser();
    EXPECT_EQ(br.total, "4");
    EXPECT_EQ(br.active, "3");
    EXPECT_EQ(br.visible, "4 / 4 takım");
    EXPECT_EQ(br.state, "Değişiklik yok");
    EXPECT_EQ(br.types, (std::vector<std::string>{"Tüm tipler", "DRILL", "MILL", "SAW"}));
    EXPECT_EQ(COLS.size(), 11u);
}

TEST_F(ToolDbTest, SearchAndTypeFilter) {
    auto d = open();
    struct Case {
        const char* query;
        const char* kind;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"t5 frez", "Tüm tipler", {"T5"}},       // any order, any case
        {"  FREZE  ", "Tüm tipler", {"T1", "T5"}},
        {"frez 3", "Tüm tipler", {"T1"}},        // "3mm" and the diameter 3
        {"400", "Tüm tipler", {"T10"}},          // the %g diameter
        {"", "SAW", {"T10"}},
        {"", "saw", {}},                          // the type is compared exactly
        {"freze", "DRILL", {}},
        {"yok-böyle", "Tüm tipler", {}},
    };
    for (const Case& c : cases) {
        // Setting query and kind alone changes nothing in the list; fill() applies them.
        // clear_filters() further down needs no such call, as it refills the list itself.
        d->browser().query = c.query;
        d->browser().kind = c.kind;
        d->fill();
        EXPECT_EQ(places(*d), c.expected) << c.query << " / " << c.kind;
        EXPECT_EQ(d->browser().total, "4");
        EXPECT_EQ(d->browser().visible, std::to_string(c.expected.size()) + " / 4 takım");
    }
    // Nothing visible: no selection, the hint and disabled actions.
    EXPECT_FALSE(d->selected_id());
    EXPECT_EQ(d->browser().panel.name, "Takım seçin");
    EXPECT_EQ(d->browser().panel.title, "—");
    EXPECT_EQ(d->browser().panel.description, "Arama sonucunda takım yoksa filtreleri temizleyin.");
    EXPECT_EQ(d->browser().panel.values[0].value, "—");
    EXPECT_FALSE(d->browser().actions_enabled());
    d->browser().clear_filters();
    EXPECT_EQ(d->rows().size(), 4u);
    EXPECT_EQ(d->browser().kind, "Tüm tipler");
    EXPECT_TRUE(d->browser().actions_enabled());
}

TEST_F(ToolDbTest, SelectedToolPanel) {
    auto d = open();
    select_place(*d, "T5");
    const ToolPanel& p = d->browser().panel;
    EXPECT_EQ(p.title, "T5");
    EXPECT_EQ(p.name, "Freze 8mm");
    EXPECT_EQ(p.badge, "MILL  ·  Aktif");
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Çap", "8 mm"},         {"Kesme boyu", "20 mm"}, {"Toplam boy", "60 mm"}, {"Dalma boyu", "25 mm"},
        {"Devir", "18000 1/dk"}, {"İlerleme", "2500 mm/dk"}, {"Yüz", "1 - Üst"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(p.values[i].label, expected[i].first);
        EXPECT_EQ(p.values[i].value, expected[i].second);
    }
    select_place(*d, "T2");
    EXPECT_EQ(d->browser().panel.badge, "DRILL  ·  Pasif");
    // A long description is cut to 97 characters and an ellipsis.
    ToolBlock b = *d->_sel();
    // The limit counts characters, not bytes. 99 letters and two "ç" are 101 characters and are
    // cut; 98 and two are exactly 100 and stay whole, although they take 102 bytes in UTF-8.
    b.set("TDescription", std::string(99, 'a') + "çç");
    EXPECT_EQ(tool_panel(&b).description, std::string(97, 'a') + "…");
    b.set("TDescription", std::string(98, 'a') + "çç");
    EXPECT_EQ(tool_panel(&b).description, std::string(98, 'a') + "çç");
}

TEST_F(ToolDbTest, SourceLabels) {
    struct Case {
        std::string path;
        std::string label;
    };
    const Case cases[] = {
        {"/x/shop.tool", "shop.tool"},
        {"/x/NORTIVA_mill.tool", "Harici takım dosyası"},
        {"/x/my-SalVerna.tool", "Harici takım dosyası"},
        {"/nortiva/shop.tool", "shop.tool"},  // only the base name counts
        {machine_store::TOOL, "Korumalı yerleşik takım veritabanı"},
    };
    // Certain words in the base name, whatever their case, replace it with a neutral label. The
    // same word in a folder name has no effect, and the built-in resource has a label of its own.
    for (const Case& c : cases) EXPECT_EQ(source_label_for(c.path), c.label) << c.path;
    const fs::path nortiva = dir.path() / "Tools-Nortiva.tool";
    fs::copy_file(FIXTURE, nortiva);
    EXPECT_EQ(open(utf8_of(nortiva))->title(), "Takım veritabanı - Harici takım dosyası");
}

TEST_F(ToolDbTest, UnreadableToolFileFailsTheConstruction) {
    // The file is read in the constructor, so a missing file surfaces as an exception there and
    // not as an empty window.
    EXPECT_THROW(open(utf8_of(dir.path() / "missing.tool")), NotFound);
}

TEST_F(ToolDbTest, EditKeepsTheBlockSelectedAndMarksDirty) {
    auto d = open();
    select_place(*d, "T2");
    edit_to.reset();
    d->edit();
    EXPECT_FALSE(d->tf().dirty);  // the editor reported no change
    edit_to = "20";
    d->edit();
    // The editor ran twice, and both times the name was still the old one, since only the place is
    // edited. The material list keeps its two empty slots, so the position of an entry is
    // preserved.
    EXPECT_EQ(edited, (std::vector<std::string>{"Matkap 5", "Matkap 5"}));
    EXPECT_EQ(materials, (std::vector<std::string>{"Steel", "Wood", "Aluminium", "", ""}));
    EXPECT_TRUE(d->tf().dirty);
    // With place 20 the tool moves from second to last. The selection follows the block and not
    // the row position, or another tool would now be selected.
    EXPECT_EQ(places(*d), (std::vector<std::string>{"T1", "T5", "T10", "T20"}));
    ASSERT_NE(d->_sel(), nullptr);
    EXPECT_EQ(place_text(*d->_sel()), "T20");
    EXPECT_EQ(d->title(), "* Takım veritabanı - shop.tool");
    EXPECT_EQ(d->browser().state, "Kaydedilmemiş değişiklikler");
    EXPECT_TRUE(fs::exists(path) && !fs::exists(utf8_of(path) + ".bak"));  // nothing written yet
}

TEST_F(ToolDbTest, CopyAsNewTakesTheFirstFreePlaceAndStaysWhenTheEditorIsCancelled) {
    auto d = open();
    select_place(*d, "T5");
    d->new_();
    ASSERT_EQ(d->tf().tools.size(), 5u);
    const ToolBlock& copy = d->tf().tools.back();
    // Places 1, 2, 5 and 10 are taken, so 3 is the first free number. Only place and name are
    // replaced; the diameter of 8 comes from the copied T5.
    EXPECT_EQ(copy.get("TPlace"), "3");
    EXPECT_EQ(copy.get("TIdent"), "Yeni takım T3");
    EXPECT_EQ(copy.get("TDiameter"), "8");
    EXPECT_EQ(edited, (std::vector<std::string>{"Yeni takım T3"}));
    EXPECT_EQ(place_text(*d->_sel()), "T3");
    // edit_to is empty, so the editor reports no change. The copy was added before the editor
    // opened, therefore it stays in the list and the file counts as changed.
    EXPECT_TRUE(d->tf().dirty);
    EXPECT_EQ(places(*d), (std::vector<std::string>{"T1", "T2", "T3", "T5", "T10"}));
    // Without a selection the first block of the file is copied.
    d->browser().query = "yok";
    d->fill();
    d->new_();
    // The file's first block is the mill T5, not the T1 at the head of the list, which shows that
    // the fallback goes by file order. Place 3 is now held by the first copy, so this one gets 4.
    EXPECT_EQ(d->tf().tools.back().get("TType"), "MILL");
    EXPECT_EQ(d->tf().tools.back().get("TPlace"), "4");
}

TEST_F(ToolDbTest, DeleteAsksAndSelectsTheFirstRow) {
    auto d = open();
    select_place(*d, "T5");
    prompter.answer(false);
    d->delete_();
    // The refused question leaves both the tool list and the dirty flag as they were. The block is
    // still selected, so the second delete_() asks about the same tool.
    EXPECT_EQ(d->tf().tools.size(), 4u);
    EXPECT_FALSE(d->tf().dirty);
    prompter.answer(true);
    d->delete_();
    const auto asks = prompter.of_kind("yes_no");
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[1].title, "Sil");
    EXPECT_EQ(asks[1].text, "T5 Freze 8mm silinsin mi?");
    EXPECT_EQ(places(*d), (std::vector<std::string>{"T1", "T2", "T10"}));
    EXPECT_EQ(place_text(*d->_sel()), "T1");
    EXPECT_TRUE(d->tf().dirty);
    EXPECT_EQ(d->browser().total, "3");
}

TEST_F(ToolDbTest, SaveWritesTheFileWithABackup) {
    auto d = open();
    const std::string before = read_file(path);
    select_place(*d, "T2");
    edit_to = "20";
    d->edit();
    ASSERT_TRUE(d->save());
    EXPECT_FALSE(d->tf().dirty);
    EXPECT_EQ(saved, 1);
    // The backup holds the file as it was before this save, byte for byte.
    EXPECT_EQ(read_file(path_from_utf8(utf8_of(path) + ".bak")), before);
    // The key is padded to a fixed column in the file, so the searched text has to carry the same
    // spaces.
    EXPECT_NE(read_file(path).find("TPlace               = 20"), std::string::npos);
    ASSERT_EQ(prompter.of_kind("info").size(), 1u);
    EXPECT_EQ(prompter.of_kind("info")[0].title, "Kaydedildi");
    EXPECT_EQ(prompter.of_kind("info")[0].text,
              "Takımlar kaydedildi:\nshop.tool\n\nBundan sonra üretilen G-kodu bu değerleri kullanır.");
    EXPECT_EQ(d->title(), "Takım veritabanı - shop.tool");
    // The selection survives the save and the new sort order, so the user can carry on with the
    // same tool.
    EXPECT_EQ(place_text(*d->_sel()), "T20");
}

// The save's boxes in every language: the refusal of a place used twice and
// the report of a save read whole, the file's name as it is.
TEST_F(ToolDbTest, SaveBoxesReadInEveryLanguage) {
    kelvio::testing::in_each_translation([&](const auto& lang) {
        // The previous language left a saved T20 in the file, so the fixture is copied back over
        // it; otherwise there would be no T2 to select.
        fs::copy_file(FIXTURE, path, fs::copy_options::overwrite_existing);
        prompter.calls.clear();
        auto d = open();
        select_place(*d, "T2");
        // T5 already exists, so the first save is refused with one box. Place 20 is free and the
        // second save reports success, which makes the two boxes counted below.
        edit_to = "5";
        d->edit();
        EXPECT_FALSE(d->save());
        edit_to = "20";
        d->edit();
        EXPECT_TRUE(d->save());
        ASSERT_EQ(prompter.calls.size(), 2u) << lang;
        for (const tk::PromptCall& call : prompter.calls)
            for (const std::string& text : {call.title, call.text}) {
                std::string left;
                for (const auto& word : kelvio::testing::untranslated_words(text)) left += " " + word;
                EXPECT_TRUE(left.empty()) << lang << ", " << call.kind << " \"" << i18n::tr(text) << "\" shows" << left;
            }
        // The file name stands on a line of its own and has to come through the translation
        // unaltered.
        EXPECT_NE(i18n::tr(prompter.calls.back().text).find("\nshop.tool\n"), std::string::npos) << lang;
    });
}

TEST_F(ToolDbTest, SaveTellsWhatTheFileHoldsAsQuestionMarks) {
    // A Turkish letter in a tool name: the cp1252 file holds "?" for it, and
    // the box after the save says so, as a warning.
    auto d = open();
    select_place(*d, "T2");
    // The name is set on the block itself, past the editor, and save() writes it all the same. The
    // literal is split after \x9F because the following "a" is a hex digit and would otherwise be
    // read as part of the escape.
    d->_sel()->set("TIdent", "Matkap \xC5\x9F" "a\xC5\x9F");  // Matkap şaş
    ASSERT_TRUE(d->save());
    // Each letter becomes a single "?", although it takes two bytes in UTF-8. The letter occurs
    // twice in the name but is listed once in the warning, which takes the place of the usual info
    // box.
    EXPECT_NE(read_file(path).find("TIdent               = Matkap ?a? \n"), std::string::npos);
    EXPECT_TRUE(prompter.of_kind("info").empty());
    ASSERT_EQ(prompter.of_kind("warning").size(), 1u);
    EXPECT_EQ(prompter.of_kind("warning")[0].title, "Kaydedildi");
    EXPECT_EQ(kelvio::marks::plain(prompter.of_kind("warning")[0].text),
              "Takımlar kaydedildi:\nshop.tool\n\nBundan sonra üretilen G-kodu bu değerleri kullanır.\n\n"
              "Dosyaya \"?\" olarak yazılan karakterler (cp1252'de yok): \xC5\x9F");
}

TEST_F(ToolDbTest, SaveRefusesDuplicatePlacesAndReportsWriteFailures) {
    auto d = open();
    const std::string before = read_file(path);
    select_place(*d, "T2");
    edit_to = "5";
    d->edit();
    EXPECT_FALSE(d->save());
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].title, "Takım hatası");
    EXPECT_NE(kelvio::marks::plain(prompter.of_kind("error")[0].text).find("T5 numarası iki kez kullanılmış"), std::string::npos);
    // The duplicate check runs before anything is written, so the file is untouched and the
    // changes stay marked as unsaved.
    EXPECT_EQ(read_file(path), before);
    EXPECT_TRUE(d->tf().dirty);

    // A tool file that cannot be written: its folder is gone.
    edit_to = "7";
    d->edit();
    fs::remove_all(dir.path());
    EXPECT_FALSE(d->save());
    ASSERT_EQ(prompter.of_kind("error").size(), 2u);
    EXPECT_EQ(prompter.of_kind("error")[1].title, "Takımlar kaydedilemedi");
    EXPECT_FALSE(prompter.of_kind("error")[1].text.empty());
    EXPECT_TRUE(d->tf().dirty);
    // Neither failure calls the saved callback; listeners hear only of data that reached the disk.
    EXPECT_EQ(saved, 0);
    // Puts the folder back before the temporary directory object ends its life.
    fs::create_directories(dir.path());
}

// A diameter without a finite number is no number alike in the list, the
// save check and the machine set-up: the list shows the default 0, the save
// is refused for a mill of diameter 0, and the set-up loads 0 and says why.
TEST_F(ToolDbTest, ADiameterWithoutAFiniteNumberReadsAlikeInTheListTheSaveAndTheSetUp) {
    const std::string fixture = read_file(FIXTURE);
    // The space after the 8 is part of the searched text, so a diameter such as 80 cannot match.
    // The ASSERT guards the replace below, which would throw if the line were not found.
    const std::string line = "TDiameter            = 8 ";
    ASSERT_NE(fixture.find(line), std::string::npos);
    // The first two values are beyond the range of a double; "inf" and "nan" are readable as
    // floating point but not finite. Each round starts again from the unchanged fixture text.
    for (const char* value : {"1e400", "9e999", "inf", "nan"}) {
        SCOPED_TRACE(value);
        std::string text = fixture;
        text.replace(text.find(line), line.size(), std::string("TDiameter            = ") + value + " ");
        write_file_durable(path, text);
        auto d = open();
        ASSERT_EQ(d->rows()[2].values[0], "T5");
        EXPECT_EQ(d->rows()[2].values[3], "0");
        // Nothing was edited in the window, so the flag is set by hand before the save.
        d->tf().dirty = true;
        EXPECT_FALSE(d->save());
        // The recorded prompts are not cleared between the rounds, so only the last error belongs
        // to the current value.
        const auto errors = prompter.of_kind("error");
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(kelvio::marks::plain(errors.back().text).find("T5: çap 0 olamaz"), std::string::npos)
            << errors.back().text;
        EXPECT_EQ(read_file(path), text);

        fs::copy_file(DATA_MCF, dir.path() / "shop.mcf", fs::copy_options::overwrite_existing);
        const MachineSetup setup = load_machine_setup(utf8_of(dir.path() / "shop.mcf"), utf8_of(path));
        // The set-up keeps the file's order, so T5 is at index 0 here, while the window's sorted
        // list had it at index 2.
        EXPECT_EQ(setup.tools.at(0).place, 5);
        EXPECT_EQ(setup.tools.at(0).diameter, 0.0);
        ASSERT_EQ(setup.warnings.size(), 1u);
        EXPECT_TRUE(kelvio::marks::plain(setup.warnings[0])
                        .starts_with(std::string("Takım T5 (Freze 8mm): TDiameter = '") + value + "'"))
            << setup.warnings[0];
    }
}

TEST_F(ToolDbTest, CloseAsksOnlyWhenDirty) {
    auto d = open();
    EXPECT_TRUE(d->close());
    EXPECT_TRUE(prompter.calls.empty());
    select_place(*d, "T2");
    edit_to = "20";
    d->edit();
    // The three answers differ: an empty optional keeps the window open, false closes it without
    // saving, and true closes it only if the save succeeds.
    prompter.answer(std::optional<bool>{});  // cancel
    EXPECT_FALSE(d->close());
    prompter.answer(std::optional<bool>{false});  // no: drop the changes
    EXPECT_TRUE(d->close());
    EXPECT_EQ(prompter.of_kind("yes_no_cancel")[0].title, "Kaydedilmedi");
    EXPECT_EQ(prompter.of_kind("yes_no_cancel")[0].text, "Takım değişiklikleri kaydedilsin mi?");
    // yes: save; a failing save keeps the window open.
    edit_to = "5";
    // The tool takes place 5, which is in use, so answering yes leads to a refused save and
    // close() returns false. Place 21 is free, and that close is the only one that saves.
    d->edit();
    prompter.answer(std::optional<bool>{true});
    EXPECT_FALSE(d->close());
    edit_to = "21";
    d->edit();
    prompter.answer(std::optional<bool>{true});
    EXPECT_TRUE(d->close());
    EXPECT_EQ(saved, 1);
}

// ---------------------------------------------------------------- sealed shares of a disk file

TEST_F(ToolDbTest, ExportAsksThePasswordTwiceAndSealsTheSavedData) {
    auto d = open();
    const fs::path target = dir.path() / "out.kelviotool";
    // Cancelled first or second prompt, then differing entries.
    prompter.answer(std::optional<std::string>{});
    d->export_protected();
    prompter.answer(pw(GOOD_PW)).answer(std::optional<std::string>{});
    d->export_protected();
    prompter.answer(pw(GOOD_PW)).answer(pw(OTHER_PW));
    d->export_protected();
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].title, "Paylaşım parolası");
    EXPECT_EQ(prompter.of_kind("error")[0].text, "Parolalar eşleşmiyor.");
    EXPECT_TRUE(prompter.of_kind("save_file").empty());
    // No file chosen.
    prompter.answer(pw(GOOD_PW)).answer(pw(GOOD_PW)).answer(std::optional<fs::path>{});
    d->export_protected();
    EXPECT_EQ(prompter.of_kind("save_file").size(), 1u);
    EXPECT_EQ(prompter.of_kind("save_file")[0].title, "Şifreli takım verisini kaydet");
    // The suggested name is not taken from the open file, which is called shop.tool here.
    EXPECT_EQ(prompter.of_kind("save_file")[0].text, "MX_340_70.kelviotool");

    // Unsaved edits and the answer "no": the package holds the saved data.
    select_place(*d, "T2");
    edit_to = "20";
    d->edit();
    // The order of the answers is the order of the flow: first whether to save the changes, then
    // the password twice, then the target file.
    prompter.answer(std::optional<bool>{false}).answer(pw(GOOD_PW)).answer(pw(GOOD_PW)).answer(
        std::optional<fs::path>{target});
    d->export_protected();
    EXPECT_EQ(prompter.of_kind("yes_no_cancel")[0].title, "Kaydedilmemiş takım değişikliği");
    ASSERT_TRUE(fs::exists(target));
    // The opened package equals the fixture byte for byte, so the pending move to T20 is not in
    // it. Exporting does not settle that change either: the window stays dirty.
    EXPECT_EQ(toolshare::import_tools(read_file(target), Secret(GOOD_PW)), read_file(FIXTURE));
    EXPECT_TRUE(d->tf().dirty);
    EXPECT_EQ(prompter.calls.back().title, "Paylaşım hazır");
    const auto all = prompter.of_kind("secret");
    // The earlier attempts asked for passwords too, so only the last two secret prompts belong to
    // the successful export.
    const std::vector<tk::PromptCall> secrets(all.end() - 2, all.end());
    EXPECT_EQ(secrets[0].title, "Takım verisini paylaş");
    EXPECT_EQ(secrets[0].text, "Paylaşım parolası (en az 12 karakter):");
    EXPECT_EQ(secrets[1].title, "Paylaşım parolasını doğrula");
    EXPECT_EQ(secrets[1].text, "Paylaşım parolasını tekrar yazın:");
}

// The share flow's boxes in every language: the titles, prompts and
// messages, the refusals of the share module among them, read whole in the
// language, with nothing of the Turkish left around them.
TEST_F(ToolDbTest, ShareBoxesReadInEveryLanguage) {
    const fs::path target = dir.path() / "share.kelviotool";
    kelvio::testing::in_each_translation([&](const auto& lang) {
        prompter.calls.clear();
        auto d = open();
        // Differing entries, a short password, then a share made.
        prompter.answer(pw(GOOD_PW)).answer(pw(OTHER_PW));
        d->export_protected();
        // This password has 11 characters, one below the minimum. Both entries match, so the
        // refusal comes from the share module and its text is checked in each language too.
        prompter.answer(pw("elevenchars")).answer(pw("elevenchars")).answer(std::optional<fs::path>{target});
        d->export_protected();
        prompter.answer(pw(GOOD_PW)).answer(pw(GOOD_PW)).answer(std::optional<fs::path>{target});
        d->export_protected();
        ASSERT_EQ(prompter.of_kind("error").size(), 2u) << lang;
        // The share read back, its tools not taken.
        prompter.answer(std::optional<fs::path>{target}).answer(pw(GOOD_PW)).answer(false);
        d->import_protected();
        ASSERT_EQ(prompter.of_kind("yes_no").size(), 1u) << lang;
        for (const tk::PromptCall& call : prompter.calls)
            for (const std::string& text : {call.title, call.text}) {
                std::string left;
                for (const auto& word : kelvio::testing::untranslated_words(text)) left += " " + word;
                EXPECT_TRUE(left.empty()) << lang << ", " << call.kind << " \"" << text << "\" shows" << left;
            }
    });
}

TEST_F(ToolDbTest, ExportRefusesAShortPasswordAfterTheFileDialog) {
    auto d = open();
    const fs::path target = dir.path() / "short.kelviotool";
    prompter.answer(pw("elevenchars")).answer(pw("elevenchars")).answer(std::optional<fs::path>{target});
    d->export_protected();
    // The file dialog has been shown by the time the length is refused, so the check comes with
    // the sealing. The refusal must leave no file at the chosen path.
    EXPECT_EQ(prompter.of_kind("save_file").size(), 1u);
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].title, "Paylaşılamadı");
    EXPECT_EQ(prompter.of_kind("error")[0].text, "Paylaşım parolası en az 12 karakter olmalı.");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(ToolDbTest, ImportReplacesTheDataAfterConfirmation) {
    auto d = open();
    const std::string before = read_file(path);
    std::string other = before;
    // Exchanges one digit in a name of nine characters, so the shared data differs from the file
    // in a single place that the list can show.
    other.replace(other.find("Freze 8mm"), 9, "Freze 9mm");
    const fs::path pkg = dir.path() / "in.kelviotool";
    write_file_durable(pkg, toolshare::export_tools(other, Secret(GOOD_PW)));

    // A wrong password, a refused replacement: nothing changes.
    prompter.answer(std::optional<fs::path>{pkg}).answer(pw(OTHER_PW));
    d->import_protected();
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].title, "İçe alınamadı");
    EXPECT_EQ(prompter.of_kind("error")[0].text, "Paylaşım parolası hatalı veya dosya değiştirilmiş.");
    prompter.answer(std::optional<fs::path>{pkg}).answer(pw(GOOD_PW)).answer(false);
    d->import_protected();
    EXPECT_EQ(prompter.of_kind("yes_no").back().title, "Takımları değiştir");
    EXPECT_EQ(i18n::plain(prompter.of_kind("yes_no").back().text), "Mevcut takım verisi, paylaşılan 4 takımla değiştirilsin mi?");
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(saved, 0);
    // Cancelled password prompt: no message.
    prompter.answer(std::optional<fs::path>{pkg}).answer(std::optional<std::string>{});
    d->import_protected();
    // Still the one error from the wrong password: a cancelled prompt ends the import silently.
    EXPECT_EQ(prompter.of_kind("error").size(), 1u);

    prompter.answer(std::optional<fs::path>{pkg}).answer(pw(GOOD_PW)).answer(true);
    d->import_protected();
    // The file takes the shared text exactly as it was sealed, and the backup keeps the replaced
    // data. The window then shows the new content without being reopened, and nothing is left
    // unsaved.
    EXPECT_EQ(read_file(path), other);
    EXPECT_EQ(read_file(path_from_utf8(utf8_of(path) + ".bak")), before);
    EXPECT_EQ(saved, 1);
    EXPECT_FALSE(d->tf().dirty);
    EXPECT_EQ(d->rows()[2].values[1], "Freze 9mm");
    EXPECT_EQ(prompter.calls.back().title, "Takımlar alındı");
    EXPECT_EQ(prompter.of_kind("secret")[0].text, "Paylaşım parolası:");
    EXPECT_EQ(prompter.of_kind("open_file")[0].title, "Şifreli takım verisini aç");
}

TEST_F(ToolDbTest, ImportRefusesInvalidPackages) {
    auto d = open();
    const std::string before = read_file(path);
    struct Case {
        std::string content;  // tool file text sealed into the package; empty: not a package
        std::string message_start;
    };
    std::string dup = before;
    const std::string two = "TPlace               = 2 ";
    // The replacement has the same length, and the space after the number keeps the search from
    // matching a place such as 20. The result holds T5 twice.
    dup.replace(dup.find(two), two.size(), "TPlace               = 5 ");
    // The first package opens but holds materials and no tool, the second repeats a place, and the
    // third is no package at all. The first two are refused only after decryption, by the checks
    // on the tool file.
    const Case cases[] = {
        {" \n:MATERIAL\nMATERIAL_1 = \"Steel\"\n", "Takım dosyası geçersiz. "},
        {dup, "Takım dosyası geçersiz. T5 numarası iki kez kullanılmış"},
        {"", "Geçersiz Kelvio takım paylaşım dosyası."},
    };
    const fs::path pkg = dir.path() / "bad.kelviotool";
    for (const Case& c : cases) {
        write_file_durable(pkg, c.content.empty() ? std::string("not a share")
                                                  : toolshare::export_tools(c.content, Secret(GOOD_PW)));
        prompter.calls.clear();
        prompter.answer(std::optional<fs::path>{pkg}).answer(pw(GOOD_PW));
        d->import_protected();
        ASSERT_EQ(prompter.of_kind("error").size(), 1u) << c.message_start;
        EXPECT_EQ(prompter.of_kind("error")[0].title, "İçe alınamadı");
        EXPECT_TRUE(kelvio::marks::plain(prompter.of_kind("error")[0].text).starts_with(c.message_start))
            << prompter.of_kind("error")[0].text;
    }
    // One window goes through all three refusals, and afterwards both the file and the list are as
    // before.
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(d->rows().size(), 4u);
}

// ---------------------------------------------------------------- the built-in resource

class BuiltinToolDbTest : public ToolDbTest {
protected:
    void SetUp() override {
        // The base set-up comes first, as it makes the temporary copy that the inherited helpers
        // use.
        ToolDbTest::SetUp();
        files[machine_store::TOOL] = read_file(FIXTURE);
        set_resource_provider(ResourceProvider{
            [this](const std::string& p) -> std::optional<std::string> {
                auto it = files.find(p);
                if (it == files.end()) return std::nullopt;
                return it->second;
            },
            [this](const std::string& p, std::string_view bytes) {
                ++writes;
                files[p] = std::string(bytes);
                return true;
            }});
    }
    // The provider is global and its functions capture this fixture, so it is removed before the
    // fixture goes away; a later test would otherwise call into a destroyed object.
    void TearDown() override { set_resource_provider(std::nullopt); }
    // Installs the access check and must run before the window opens. The callback reads refuse at
    // each call, so a test can switch between refusal and consent while the window stays open.
    void grant_with(const std::string& password) {
        authorize = [this, password]() -> std::optional<Secret> {
            ++asked;
            if (refuse) return std::nullopt;
            return Secret(password);
        };
    }
    std::map<std::string, std::string> files;
    int writes = 0;
    int asked = 0;
    bool refuse = false;
};

TEST_F(BuiltinToolDbTest, ChangesNeedTheAuthorisation) {
    {
        auto d = open(machine_store::TOOL);
        EXPECT_EQ(d->title(), "Takım veritabanı - Korumalı yerleşik takım veritabanı");
        EXPECT_TRUE(d->builtin());
        // No authorize callback is set in this block, so the window itself reports that a password
        // is required and nothing is stored.
        EXPECT_FALSE(d->save());
        ASSERT_EQ(prompter.of_kind("error").size(), 1u);
        EXPECT_EQ(prompter.of_kind("error")[0].title, "Erişim reddedildi");
        EXPECT_EQ(prompter.of_kind("error")[0].text, "Takım parolası gerekiyor.");
    }
    grant_with(GOOD_PW);
    auto d = open(machine_store::TOOL);
    refuse = true;
    EXPECT_FALSE(d->save());
    EXPECT_EQ(prompter.of_kind("error").size(), 1u);  // the callback speaks for itself
    refuse = false;
    select_place(*d, "T2");
    edit_to = "20";
    d->edit();
    EXPECT_TRUE(d->save());
    // One refused and one granted save make two requests, and only the granted one leads to a
    // write.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(writes, 1);
    EXPECT_NE(files[machine_store::TOOL].find("TPlace               = 20"), std::string::npos);
    EXPECT_EQ(saved, 1);
}

TEST_F(BuiltinToolDbTest, ExportSealsWithTheToolPasswordWithoutAsking) {
    grant_with(GOOD_PW);
    auto d = open(machine_store::TOOL);
    const fs::path target = dir.path() / "builtin.kelviotool";
    prompter.answer(std::optional<fs::path>{target});
    d->export_protected();
    // The secret returned by the access check seals the package directly, so no password is typed.
    // Opening it with the same password gives the resource's text back.
    EXPECT_TRUE(prompter.of_kind("secret").empty());
    EXPECT_EQ(toolshare::import_tools(read_file(target), Secret(GOOD_PW)), files[machine_store::TOOL]);
    refuse = true;
    d->export_protected();  // refused: no file dialog
    // The count is still the one from the first export: the access check comes before the file
    // dialog.
    EXPECT_EQ(prompter.of_kind("save_file").size(), 1u);
}

TEST_F(BuiltinToolDbTest, ImportUnderAnotherPasswordAsksOnce) {
    grant_with(GOOD_PW);
    auto d = open(machine_store::TOOL);
    std::string other = files[machine_store::TOOL];
    other.replace(other.find("Matkap 5"), 8, "Matkap 6");
    const fs::path pkg = dir.path() / "other.kelviotool";
    write_file_durable(pkg, toolshare::export_tools(other, Secret(OTHER_PW)));
    // Wrong answer to the one extra prompt.
    prompter.answer(std::optional<fs::path>{pkg}).answer(pw("still the wrong one"));
    d->import_protected();
    EXPECT_EQ(prompter.of_kind("secret").size(), 1u);
    EXPECT_EQ(prompter.of_kind("secret")[0].text, "Bu dosyanın paylaşım parolası:");
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].text, "Paylaşım parolası hatalı veya dosya değiştirilmiş.");
    EXPECT_EQ(writes, 0);
    // The right answer: the opened bytes go to the store as they are.
    prompter.answer(std::optional<fs::path>{pkg}).answer(pw(OTHER_PW)).answer(true);
    d->import_protected();
    // One prompt for each of the two attempts makes two, so the second attempt did not reuse the
    // earlier answer.
    EXPECT_EQ(prompter.of_kind("secret").size(), 2u);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(files[machine_store::TOOL], other);
    EXPECT_EQ(d->rows()[1].values[1], "Matkap 6");
    EXPECT_EQ(saved, 1);
    // A package under the tool password itself opens without a prompt.
    write_file_durable(pkg, toolshare::export_tools(files[machine_store::TOOL], Secret(GOOD_PW)));
    prompter.answer(std::optional<fs::path>{pkg}).answer(true);
    d->import_protected();
    EXPECT_EQ(prompter.of_kind("secret").size(), 2u);
    EXPECT_EQ(writes, 2);
}

}  // namespace
