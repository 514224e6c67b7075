// The profile library window's presenter on a fake clock and scripted boxes,
// over a library in a scratch folder; and the library side of the CAD hand-off.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/sections/library_window.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/sections/cad.hpp"
#include "support/common.hpp"
#include "support/file_seams.hpp"
#include "support/dxf.hpp"
#include "support/engine.hpp"
#include "support/i18n_words.hpp"
#include "tk/fakes.hpp"

namespace kelvio::app {
namespace {

namespace fs = std::filesystem;
using tk::ItemKind;

// Creates the parent folders first, as an ofstream does not make them. Binary mode keeps "\n" a
// single byte on all platforms, so index and DXF texts land on disk exactly as written here.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// Builds a library record as the store would hold it. The width is set even when it is 0, which
// the form treats as a size still to be filled, while the "dxf" key is left out when no path is
// given.
ProfileRecord rec(const std::string& ident, const std::string& desc = "", double width = 0,
                  const std::string& dxf = "") {
    ProfileRecord r;
    r.set_text("ident", ident);
    r.set_text("description", desc);
    r.set_number("width", width);
    if (!dxf.empty()) r.set_text("dxf", dxf);
    return r;
}

// An outside profile of a fixed 30 x 20 size and without a drawing. A test that adds a drawing of
// the same size gets a load that changes nothing.
OutsideProfile outside(const std::string& ident, const std::string& desc = "") {
    OutsideProfile p;
    p.ident = ident;
    p.description = desc;
    p.width = 30;
    p.height = 20;
    return p;
}

// One window with all it works on. Member order matters: the store's paths are built from tmp, so
// tmp stands first, and ed stands after the store, clock, boxes, job and reader, so it is
// destroyed before them. The job offers two bars, a full JOB60 and an "abc" with only a width, and
// both appear in the list unless hidden or covered by another profile of that code.
struct Fixture {
    test::TempDir tmp;
    ProfileStore store{tmp.path() / "profiles.json", tmp.path() / "hidden.json"};
    tk::FakeScheduler clock;
    tk::FakePrompter boxes;
    JbxJob job = engine_test::job_from_text(
        ":JOB\nJIdentNo = P\n:BAR\nBIdentno = JOB60\nBDescription = İş barı\nBWidth = 60\nBHeight = 40\n"
        "BLength = 6500\nBMaterial = AL\n:BAR\nBIdentno = abc\nBWidth = 1\n");
    std::unique_ptr<SalvernaData> nortv;
    std::unique_ptr<ProfileLibraryEditor> ed;
    int closed = 0;

    // The pointers are borrowed; the job keeps the bars and must outlive their use.
    std::vector<const BarRec*> bars() const {
        std::vector<const BarRec*> out;
        for (const auto& b : job.bars) out.push_back(b.get());
        return out;
    }
    // Opens the window anew and drops the one before, so a second call shows what was really
    // stored. A reference from an earlier call is dead afterwards. Set nortv before calling, since
    // only its pointer at this moment is passed on, and it may be null. The closed count is not
    // reset and runs on over several openings.
    ProfileLibraryEditor& open(std::vector<OutsideProfile> out = {}, const std::string& select = {}) {
        ProfileLibraryEditor::Inputs in;
        in.bars = bars();
        in.select_ident = select;
        in.nortv_items = std::move(out);
        in.nortv = nortv.get();
        ProfileLibraryEditor::Hooks hooks;
        hooks.close = [this] { ++closed; };
        // A fixed canvas size lets the preview test compare exact coordinates.
        hooks.canvas_size = [] { return std::pair<int, int>{330, 330}; };
        ed = std::make_unique<ProfileLibraryEditor>(std::move(in), store, boxes, clock, std::move(hooks));
        return *ed;
    }
    // Reads the visible rows, so a search query narrows the result, whereas item_of looks through
    // the items behind them. Column 0 is the code and column 5 the origin; a column that does not
    // exist throws.
    std::vector<std::string> column(std::size_t c) const {
        std::vector<std::string> out;
        for (const LibraryRow& r : ed->rows()) out.push_back(r.cells.at(c));
        return out;
    }
    // Compares the code exactly, case included. An unknown code marks the test as failed, and the
    // 0 returned then only lets it run on.
    std::size_t item_of(const std::string& code) const {
        for (std::size_t i = 0; i < ed->items().size(); ++i)
            if (ed->items()[i].ident() == code) return i;
        ADD_FAILURE() << "no item " << code;
        return 0;
    }
    // Selects by code and moves the clock past the debounce, so the form is loaded on return. A
    // test about the waiting time itself calls the editor's own select instead.
    void select(const std::vector<std::string>& codes) {
        std::vector<std::size_t> ids;
        for (const auto& c : codes) ids.push_back(item_of(c));
        ed->select(ids);
        clock.advance(profdlg::LOAD_MS);
    }
    // Reads the library from disk, so it shows what was saved and not what the window displays.
    std::vector<std::string> library_codes() const {
        std::vector<std::string> out;
        for (const auto& r : store.load_profiles()) out.push_back(r.ident());
        return out;
    }
};

TEST(ProfileLibraryWindow, MergeOwnOutsideAndJobProfiles) {
    Fixture f;
    f.store.save_profiles({rec("ABC", "own", 10, "/x/abc.dxf"), rec("HID")});
    f.store._save_hidden({"hid", "out2", "job60"});
    // "abc" gives way to the own ABC, "Out2" and "hId" are hidden whatever their case, and the
    // empty code is dropped. The own HID still shows although "hid" is on the hidden list: hiding
    // does not touch own profiles.
    f.open({outside("abc"), outside("OUT1", "outside one"), outside("Out2"), outside("hId"), outside("")});
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"ABC", "HID", "OUT1"}));
    // Only ABC has a drawing path, and its origin label carries the extra mark for it.
    EXPECT_EQ(f.column(5), (std::vector<std::string>{"Kelvio  ⬚", "Kelvio", "Harici"}));
    // The job's "abc" bar is taken by the own ABC; its JOB60 bar is hidden.
    f.store._save_hidden({});
    f.open({outside("OUT1")});
    // With the hidden list empty, the order becomes plain: own profiles first, then outside ones,
    // then bars of the job whose code is still free.
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"ABC", "HID", "OUT1", "JOB60"}));
    EXPECT_EQ(f.ed->rows().back().cells,
              (std::vector<std::string>{"JOB60", "İş barı", "60", "40", "6500", "iş"}));
    EXPECT_FALSE(f.ed->items()[f.item_of("OUT1")].has("msets"));
    EXPECT_EQ(f.ed->items()[f.item_of("ABC")].source(), "morvak");
}

TEST(ProfileLibraryWindow, SearchMatchesCodeAndDescriptionIgnoringCase) {
    Fixture f;
    f.store.save_profiles({rec("K60"), rec("X", "Kasa 60'lık"), rec("Y", "", 60), rec("ŞEKİL", "Kasa kapı")});
    // Hiding both job bars leaves just the four own profiles to search.
    f.store._save_hidden({"job60", "abc"});
    f.open();
    // K60 matches by its code and X by its description. Y has 60 only as its width, which is not
    // searched.
    f.ed->set_query("60");
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"K60", "X"}));
    f.ed->set_query("KASA ");
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"X", "ŞEKİL"}));
    f.ed->set_query("k60 kasa");  // code and description joined by one blank
    EXPECT_TRUE(f.column(0).empty());
    f.ed->set_query("x kasa");
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"X"}));
    // A search word by word would find K60 and X, as both hold "60" and "k". The query is one run
    // of text, so neither matches.
    f.ed->set_query("60 k");
    EXPECT_TRUE(f.column(0).empty());
    f.ed->set_query("");
    EXPECT_EQ(f.ed->rows().size(), 4u);
}

TEST(ProfileLibraryWindow, SelectionLoadsAfterTheDebounceAndFillsMissingSizes) {
    Fixture f;
    const fs::path dxf = f.tmp.path() / "s.dxf";
    kelvio::test::write_rect_dxf(dxf, 48.125, 70);
    // Both records share a drawing of 48.125 x 70. ZERO has no sizes and must take them from it,
    // while SIXTY has its own width of 60, which a plain selection must keep.
    ProfileRecord zero = rec("ZERO", "", 0, utf8_of(dxf));
    ProfileRecord sixty = rec("SIXTY", "", 60, utf8_of(dxf));
    sixty.set_number("height", 70.0);
    sixty.set_number("length", 6000.0);
    f.store.save_profiles({zero, sixty});
    f.open();
    f.ed->select({f.item_of("ZERO")});
    f.ed->select({f.item_of("SIXTY")});  // replaces the pending load
    f.clock.advance(profdlg::LOAD_MS - 1);
    // One millisecond before the delay ends the form is still empty, so neither the first nor the
    // second selection has been loaded.
    EXPECT_EQ(f.ed->field("ident"), "");
    f.clock.advance(1);
    EXPECT_EQ(f.ed->field("ident"), "SIXTY");
    // A stored number shows with its decimal, "60.0", while a size taken from the drawing shows in
    // its short form, such as "70" below.
    EXPECT_EQ(f.ed->field("width"), "60.0");
    EXPECT_EQ(f.ed->field("length"), "6000.0");
    EXPECT_EQ(f.ed->rotation(), "0");
    f.select({"ZERO"});
    EXPECT_EQ(f.ed->field("width"), "48.125");
    EXPECT_EQ(f.ed->field("height"), "70");
    // Neither the record nor the drawing gives a length, so the form falls back to 6000.
    EXPECT_EQ(f.ed->field("length"), "6000");
    // A rotation fills the sizes whatever they hold.
    f.select({"SIXTY"});
    f.ed->choose_rotation("90");
    // A quarter turn swaps the drawing's 48.125 x 70, and the stored width of 60 is overwritten.
    EXPECT_EQ(f.ed->field("width"), "70");
    EXPECT_EQ(f.ed->field("height"), "48.125");
}

TEST(ProfileLibraryWindow, SaveReplacesByIdentityAndWritesOnlyOwnProfiles) {
    Fixture f;
    f.store.save_profiles({rec("ABC", "old")});
    f.open({outside("OUT1")});
    // Nothing is selected and the code field is empty, so save must stop with a warning before it
    // writes.
    f.ed->save();
    EXPECT_EQ(f.boxes.calls.back().kind, "warning");
    EXPECT_EQ(f.boxes.calls.back().title, "Profil");
    EXPECT_EQ(f.boxes.calls.back().text, "Profil kodu boş olamaz");

    // The blanks are trimmed and the code is matched without regard to case, so this replaces ABC
    // in its place and takes over the new spelling.
    f.ed->set_field("ident", " abc ");
    f.ed->set_field("description", "new");
    f.ed->set_field("width", "12,5");
    f.ed->save();
    // Saving under another code adds a second record; it does not rename the one saved just
    // before.
    f.ed->set_field("ident", "out1");
    f.ed->save();
    const auto lib = f.store.load_profiles();
    ASSERT_EQ(lib.size(), 2u);
    EXPECT_EQ(lib[0].ident(), "abc");
    // The dump compares the order of the keys as well as the values. "12,5" became the number
    // 12.5, and sizes left empty are written as 0.0.
    EXPECT_EQ(lib[0].json().dump(),
              R"({"ident":"abc","description":"new","width":12.5,"height":0.0,"length":0.0,"material":"","surface":"","dxf":"","dxf_rot":0,"dxf_mirror":false,"source":"morvak"})");
    EXPECT_EQ(lib[1].ident(), "out1");
    // The outside item was replaced in the list, so one row of that code.
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"abc", "out1", "JOB60"}));
    EXPECT_EQ(f.column(5)[1], "Kelvio");
}

TEST(ProfileLibraryWindow, DeletingOutsideProfilesAsksAndHides) {
    Fixture f;
    std::string index;
    std::vector<OutsideProfile> out;
    for (int i = 1; i <= 7; ++i) {
        index += ":PROFIL\nPIdent=N" + std::to_string(i) + "\n";
        out.push_back(outside("N" + std::to_string(i)));
    }
    // N1 to N7 stand both in the index on disk and in the list handed to the window, so they can
    // be removed from both. The reader is created after the index has been written.
    write(f.tmp.path() / "nortv" / "Profiles" / "index.qp", index);
    f.nortv = std::make_unique<SalvernaData>(f.tmp.path() / "nortv");
    f.store.save_profiles({rec("OWN1")});
    out.push_back(outside("GONE"));  // not in the index: its removal fails
    f.open(out);
    f.ed->delete_selected();
    EXPECT_EQ(f.boxes.calls.back().text, "Silmek için bir veya daha fazla profil seçin.");

    // All three origins are mixed in one selection: eight outside profiles, an own one and a bar
    // of the job. One three-way question covers them all.
    f.select({"N1", "N2", "N3", "N4", "N5", "N6", "N7", "GONE", "OWN1", "JOB60"});
    f.boxes.answer(std::optional<bool>(true));
    f.ed->delete_selected();
    const auto asked = f.boxes.of_kind("yes_no_cancel");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Seçili profilleri sil");
    // Texts that carry codes or counts are rendered before comparing, by plain() in Turkish and by
    // tr() in the named language. The question names the first five codes and counts the rest, 8 -
    // 5 = 3.
    EXPECT_EQ(i18n::plain(asked[0].text),
              "Seçimde 8 harici profil var (N1, N2, N3, N4, N5 ve 3 profil daha).\n\n"
              "Evet: harici profil veritabanından sil ve Kelvio listesinde gizle.\n"
              "Hayır: yalnızca Kelvio listesinde gizle.\nİptal: vazgeç.");
    EXPECT_EQ(f.nortv->profiles().size(), 0u);
    EXPECT_EQ(f.boxes.calls.back().title, "Bazı profiller silinemedi");
    EXPECT_EQ(i18n::plain(f.boxes.calls.back().text),
              "Listeden kaldırıldılar ve gizlendi; harici kaydı silemeyenler:\nGONE");
    // In another language the codes show as stored and the counts with their nouns.
    EXPECT_EQ(i18n::tr(asked[0].text, "English"),
              "The selection holds 8 outside profiles (N1, N2, N3, N4, N5 and 3 profiles more).\n\n"
              "Yes: delete from the outside profile database and hide in the Kelvio list.\n"
              "No: only hide in the Kelvio list.\nCancel: stop.");
    EXPECT_EQ(i18n::tr(f.boxes.calls.back().text, "Deutsch"),
              "Aus der Liste entfernt und ausgeblendet; externe Einträge nicht gelöscht:\nGONE");
    // The own profile leaves the library in the same step, even though GONE could not be removed
    // from the index.
    EXPECT_TRUE(f.library_codes().empty());
    EXPECT_EQ(f.column(0), std::vector<std::string>{"abc"});
    // Hidden for later openings too, while the job still has a JOB60 bar.
    f.open(out);
    EXPECT_EQ(f.column(0), std::vector<std::string>{"abc"});
    auto hidden = f.store._load_hidden();
    // Seven from the index, GONE and JOB60 make nine. OWN1 is not among them, because an own
    // profile is deleted and has no need to be hidden.
    EXPECT_EQ(hidden.size(), 9u);
}

TEST(ProfileLibraryWindow, DeleteQuestionsStopOrHideOnly) {
    struct Case {
        std::vector<tk::FakePrompter::Answer> answers;
        bool removed;
    };
    // The first answer goes to the three-way box, where an empty optional is cancel and false
    // means hide only. Hiding only asks once more, so those rows script a second answer.
    const Case cases[] = {
        {{std::optional<bool>()}, false},                     // cancel
        {{std::optional<bool>(false), false}, false},         // no, then no
        {{std::optional<bool>(false), true}, true},           // no, then yes: hidden only
    };
    for (const Case& c : cases) {
        Fixture f;
        write(f.tmp.path() / "nortv" / "Profiles" / "index.qp", ":PROFIL\nPIdent=N1\n");
        f.nortv = std::make_unique<SalvernaData>(f.tmp.path() / "nortv");
        f.open({outside("N1")});
        f.select({"N1", "JOB60"});
        for (const auto& a : c.answers) f.boxes.answer(a);
        f.ed->delete_selected();
        // The list starts with N1, JOB60 and abc; when the two selected ones go, only abc is left.
        EXPECT_EQ(f.column(0).size(), c.removed ? 1u : 3u);
        EXPECT_EQ(f.nortv->profiles().size(), 1u);  // never removed from the index
        // Cancel ends before the second box, so there is no yes_no call to look at in that row.
        if (c.answers.size() > 1) {
            EXPECT_EQ(i18n::plain(f.boxes.of_kind("yes_no").at(0).text),
                      "Toplam 2 seçili profil Kelvio listesinden kaldırılsın mı?");
        }
    }
    Fixture f;
    f.store.save_profiles({rec("OWN1"), rec("OWN2")});
    f.open();
    f.select({"OWN2"});
    // With only own profiles selected there is no outside database to ask about, so a single yes
    // or no is enough.
    f.boxes.answer(true);
    f.ed->delete_selected();
    EXPECT_EQ(i18n::plain(f.boxes.of_kind("yes_no").at(0).text), "1 seçili profil silinsin mi?");
    EXPECT_EQ(i18n::tr(f.boxes.of_kind("yes_no").at(0).text, "English"), "Delete 1 selected profile?");
    EXPECT_EQ(f.library_codes(), std::vector<std::string>{"OWN1"});
    EXPECT_TRUE(f.store._load_hidden().empty());
}

TEST(ProfileLibraryWindow, ApplyStoresOnlyChangedOutsideProfiles) {
    Fixture f;
    const fs::path dxf = f.tmp.path() / "out.dxf";
    // The drawing has the same 30 x 20 as the outside profile, so loading it leaves the form
    // unchanged.
    kelvio::test::write_rect_dxf(dxf, 30, 20);
    OutsideProfile o = outside("OUT1", "outside");
    o.dxf = dxf;
    f.open({o});
    f.ed->select({f.item_of("OUT1")});
    f.ed->apply();  // the pending load is carried out first
    ASSERT_TRUE(f.ed->result);
    EXPECT_EQ(f.closed, 1);
    EXPECT_EQ(f.ed->result->ident(), "OUT1");
    EXPECT_EQ(f.ed->result->description(), "outside");
    EXPECT_FALSE(f.ed->result->has("source"));
    // The library file was not even created: an unchanged outside profile is handed to the caller
    // without being stored.
    EXPECT_FALSE(fs::exists(f.store.profile_file));

    f.open({o});
    f.select({"OUT1"});
    // The turn counts as a change, so this time apply stores the profile as an own one, with width
    // and height swapped to 20 x 30.
    f.ed->choose_rotation("90");
    f.ed->apply();
    const auto lib = f.store.load_profiles();
    ASSERT_EQ(lib.size(), 1u);
    EXPECT_EQ(lib[0].dxf_rot(), 90);
    EXPECT_EQ(lib[0].width(), 20.0);
    EXPECT_EQ(lib[0].height(), 30.0);

    // An empty code does nothing and the window stays.
    f.open();
    f.ed->apply();
    EXPECT_FALSE(f.ed->result);
    // The count of two comes from the two windows before; this one did not close.
    EXPECT_EQ(f.closed, 2);
}

TEST(ProfileLibraryWindow, SectionCacheHoldsThirtyTwoLookUps) {
    Fixture f;
    f.open();
    std::vector<fs::path> files;
    // One file more than the cache holds, with widths from 10 to 42, so the width tells which file
    // a section came from.
    for (int i = 0; i < 33; ++i) {
        files.push_back(f.tmp.path() / ("p" + std::to_string(i) + ".dxf"));
        kelvio::test::write_rect_dxf(files.back(), 10 + i, 5);
    }
    for (const fs::path& p : files) {
        f.ed->set_dxf(utf8_of(p));
        // The call to section() is what fills the cache; set_dxf alone only names the file.
        ASSERT_TRUE(f.ed->section().section);
    }
    EXPECT_EQ(f.ed->cache_size(), 32u);
    const std::size_t reads = f.ed->section_reads();
    f.ed->set_dxf(utf8_of(files.back()));
    f.ed->section();
    EXPECT_EQ(f.ed->section_reads(), reads);  // still cached
    // The first file was looked up longest ago and had to make room for the 33rd, so it costs
    // exactly one more read.
    f.ed->set_dxf(utf8_of(files.front()));
    EXPECT_DOUBLE_EQ(f.ed->section().section->width, 10.0);
    EXPECT_EQ(f.ed->section_reads(), reads + 1);  // read from disk again

    // A changed file gets a new key.
    kelvio::test::write_rect_dxf(files.front(), 99, 5);
    // Two writes close together can end up with the same file time. Moving it on by five seconds
    // makes the change certain to be noticed.
    fs::last_write_time(files.front(), fs::last_write_time(files.front()) + std::chrono::seconds(5));
    EXPECT_DOUBLE_EQ(f.ed->section().section->width, 99.0);
}

TEST(ProfileLibraryWindow, PreviewDrawsTheSectionOrItsMessage) {
    Fixture f;
    f.open();
    // The first preview waits for its own delay; the later ones in this test are drawn as soon as
    // the clock runs its idle work.
    f.clock.advance(profdlg::FIRST_PREVIEW_MS);
    EXPECT_EQ(f.ed->preview_line(), "DXF seçilmedi");
    ASSERT_EQ(f.ed->preview().size(), 1u);
    EXPECT_EQ(f.ed->preview().items()[0].coords, (std::vector<double>{130, 150}));
    EXPECT_EQ(f.ed->preview().items()[0].option("-text"), "DXF yok");

    // Blanks around the path are ignored, and the message names only the file and not its folder.
    f.ed->set_dxf(" /no/such/K60.dxf ");
    f.clock.run_idle();
    EXPECT_EQ(f.ed->preview_line(), "DXF bulunamadı: K60.dxf");
    // Group code 10 needs a number, so "abc" makes the file exist but fail to read, which must
    // give a different message from a missing one.
    write(f.tmp.path() / "bad.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nabc\n");
    f.ed->set_dxf(utf8_of(f.tmp.path() / "bad.dxf"));
    f.clock.run_idle();
    EXPECT_TRUE(f.ed->preview_line().starts_with("DXF okunamadı: ")) << f.ed->preview_line();

    // A 100 x 50 frame with a hole and an open line.
    CadDocument doc;
    CadEntity outer;
    outer.kind = "POLYLINE";
    outer.points = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    outer.closed = true;
    // The hole takes its kind and its closed flag from the outer frame; only its points differ.
    CadEntity hole = outer;
    hole.points = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
    CadEntity line;
    line.kind = "LINE";
    line.points = {{30, 30}, {60, 30}};
    // The hole stands before the frame in the file on purpose. The frame must still be painted
    // first, or its fill would cover the hole.
    doc.entities = {hole, outer, line};
    write(f.tmp.path() / "frame.dxf", write_cad_dxf(doc));
    f.ed->set_dxf(utf8_of(f.tmp.path() / "frame.dxf"));
    f.clock.run_idle();
    EXPECT_EQ(i18n::plain(f.ed->preview_line()), "Profil kesiti: 100.00 × 50.00 mm · 2 kontur · 1 açık çizgi");
    // The counts read with their nouns' forms in every language.
    EXPECT_EQ(i18n::tr(f.ed->preview_line(), "Русский"), "Сечение профиля: 100.00 × 50.00 mm · 2 контура · 1 открытая линия");
    EXPECT_EQ(i18n::tr(f.ed->preview_line(), "Deutsch"), "Profilschnitt: 100.00 × 50.00 mm · 2 Konturen · 1 offene Linie");
    const auto polys = f.ed->preview().of_kind(ItemKind::Polygon);
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_EQ(polys[0]->option("-fill"), theme::library::MATERIAL);
    EXPECT_EQ(polys[1]->option("-fill"), std::string(theme::C["view_bg_bot"]));
    EXPECT_EQ(polys[1]->option("-outline"), theme::library::VOID_OUTLINE);
    // Scale min(300/100, 300/50) = 3 on a 330 x 330 canvas; the rear bottom
    // corner (Y = 100, Z = 0) lies left and low.
    const auto dots = f.ed->preview().of_kind(ItemKind::Oval);
    ASSERT_EQ(dots.size(), 1u);
    // At scale 3 the section is 300 x 150, centred with margins of 15 and 90. The corner therefore
    // lies at (15, 240), and the dot reaches 5 to each side of it.
    EXPECT_EQ(dots[0]->coords, (std::vector<double>{10, 235, 20, 245}));
    EXPECT_EQ(f.ed->preview().of_kind(ItemKind::Line).at(0)->option("-fill"), theme::library::OPEN_PIECE);
    EXPECT_EQ(f.ed->preview().of_kind(ItemKind::Text).size(), 2u);
}

TEST(ProfileLibraryWindow, BrowseNewAndSizeFromDxf) {
    Fixture f;
    f.open();
    const fs::path dxf = f.tmp.path() / "K 70.dxf";
    kelvio::test::write_rect_dxf(dxf, 35.5, 70);
    // A width already in the form shows that browsing overwrites it, unlike a plain selection.
    f.ed->set_field("width", "99");
    f.boxes.answer(std::optional<fs::path>(dxf));
    f.ed->browse_dxf();
    EXPECT_EQ(f.boxes.calls.back().kind, "open_file");
    // The code field was empty, so it takes the file name without its extension.
    EXPECT_EQ(f.ed->field("ident"), "K 70");
    EXPECT_EQ(f.ed->dxf(), utf8_of(dxf));
    EXPECT_EQ(f.ed->field("width"), "35.5");  // forced
    EXPECT_EQ(f.ed->field("length"), "6000");
    // A wrong height typed by hand is replaced by the drawing's 70 when the sizes are asked for
    // again.
    f.ed->set_field("height", "1");
    f.ed->size_from_dxf();
    EXPECT_EQ(f.ed->field("height"), "70");

    f.ed->new_profile();
    EXPECT_EQ(f.ed->field("ident"), "");
    EXPECT_EQ(f.ed->dxf(), "");
    EXPECT_EQ(f.ed->rotation(), "0");
    // new_profile cleared the drawing too, so there is nothing to measure and a warning comes
    // instead.
    f.ed->size_from_dxf();
    EXPECT_EQ(f.boxes.calls.back().kind, "warning");
    EXPECT_EQ(f.boxes.calls.back().title, "DXF");
    EXPECT_EQ(f.boxes.calls.back().text, "DXF seçilmedi");
}

TEST(ProfileLibraryWindow, FolderImportAddsAndReports) {
    Fixture f;
    f.store.save_profiles({rec("A")});
    f.open();
    f.boxes.answer(std::optional<fs::path>());
    f.ed->import_folder();  // cancelled
    // The one call is the folder question itself; a cancelled import reports nothing.
    EXPECT_EQ(f.boxes.calls.size(), 1u);
    const fs::path folder = f.tmp.path() / "in";
    fs::create_directories(folder);
    f.boxes.answer(std::optional<fs::path>(folder));
    f.ed->import_folder();
    EXPECT_EQ(f.boxes.calls.back().text, "Seçilen klasörde DXF dosyası bulunamadı.");
    kelvio::test::write_rect_dxf(folder / "A.dxf", 10, 10);
    // One good and one broken drawing in the same folder: the broken one is counted in the report
    // and does not stop the import.
    write(folder / "broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nabc\n");
    f.boxes.answer(std::optional<fs::path>(folder));
    f.ed->import_folder();
    EXPECT_EQ(f.boxes.calls.back().title, "DXF klasörü");
    const std::string report = f.boxes.calls.back().text;
    // Only the beginning is compared, because the reader's own reason follows the dash.
    EXPECT_TRUE(i18n::plain(report).starts_with("1 profil eklendi.\n1 DXF okunamadı; ilk hata: broken.dxf — "))
        << report;
    EXPECT_TRUE(i18n::tr(report, "English").starts_with("1 profile added.\n1 DXF could not be read; first error: broken.dxf — "))
        << i18n::tr(report, "English");
    // The code A is taken, so the new profile becomes A_2 and the existing record stays as it was.
    EXPECT_EQ(f.library_codes(), (std::vector<std::string>{"A", "A_2"}));
}

// A library file that cannot be written: each command that stores says so
// in one error box, the list shows again what the file holds, and the apply
// that had to store first leaves the window open.
TEST(ProfileLibraryWindow, ALibraryThatCannotBeWrittenIsToldAndTheListKeepsTheFile) {
    Fixture f;
    f.store.save_profiles({rec("OWN1", "own"), rec("OWN2")});
    // The bytes on disk before any command; a failed write must leave exactly these.
    const std::string held = read_file(f.store.profile_file);
    const fs::path folder = f.tmp.path() / "in";
    kelvio::test::write_rect_dxf(folder / "NEW.dxf", 10, 10);
    f.open({outside("OUT1")});
    const std::vector<std::string> shown{"OWN1", "OWN2", "OUT1", "JOB60", "abc"};
    ASSERT_EQ(f.column(0), shown);
    // Set up only after the first save, which has to succeed. Just the library file is refused, so
    // the hidden list can still be written, and the fault lasts until the end of the test.
    const kelvio::test::ScopedWriteFault fault(
        [file = f.store.profile_file](const fs::path& target) { return target == file ? ENOSPC : 0; });

    // The commands run one after another in the same window, so each has to put the list back for
    // the next one to start from the same rows.
    const struct {
        const char* command;
        std::function<void()> run;
    } commands[] = {
        {"save a new code", [&] { f.ed->new_profile(); f.ed->set_field("ident", "NEU"); f.ed->save(); }},
        {"save over an own one", [&] { f.ed->set_field("ident", "own1"); f.ed->save(); }},
        {"save over an outside one", [&] { f.ed->set_field("ident", "OUT1"); f.ed->save(); }},
        {"import a folder", [&] { f.boxes.answer(std::optional<fs::path>(folder)); f.ed->import_folder(); }},
        {"delete an own one", [&] { f.select({"OWN2"}); f.boxes.answer(true); f.ed->delete_selected(); }},
        {"apply a new code", [&] { f.ed->new_profile(); f.ed->set_field("ident", "NEU"); f.ed->apply(); }},
    };
    for (const auto& c : commands) {
        // Boxes of the command before must not count, since exactly one error is expected per
        // command.
        f.boxes.calls.clear();
        c.run();
        const auto errors = f.boxes.of_kind("error");
        ASSERT_EQ(errors.size(), 1u) << c.command;
        EXPECT_EQ(errors[0].title, "Profil kütüphanesi") << c.command;
        EXPECT_TRUE(i18n::plain(errors[0].text).starts_with("Dosya kaydedilemedi:\n")) << c.command;
        EXPECT_TRUE(f.boxes.of_kind("info").empty()) << c.command;  // no "profil eklendi"
        EXPECT_EQ(f.column(0), shown) << c.command;
        EXPECT_EQ(f.column(5)[0], "Kelvio") << c.command;
        EXPECT_EQ(f.column(5)[2], "Harici") << c.command;
        EXPECT_EQ(read_file(f.store.profile_file), held) << c.command;
    }
    EXPECT_EQ(f.closed, 0);
    EXPECT_FALSE(f.ed->result.has_value());
    // The save over "own1" came from a form with an empty description. Finding "own" here shows
    // that the item in memory was put back too, not only its row.
    EXPECT_EQ(f.ed->items()[f.item_of("OWN1")].text("description"), "own");

    // Hiding an outside profile is kept apart from the library: it goes
    // from the list even while the library cannot be written.
    f.boxes.calls.clear();
    // A mixed selection: OUT1 only needs the hidden list, while OWN1 needs the library. Hiding
    // only is answered first, then the confirmation.
    f.select({"OUT1", "OWN1"});
    f.boxes.answer(std::optional<bool>(false));
    f.boxes.answer(true);
    f.ed->delete_selected();
    // The one error belongs to OWN1, which therefore stays in the list.
    EXPECT_EQ(f.boxes.of_kind("error").size(), 1u);
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"OWN1", "OWN2", "JOB60", "abc"}));
    EXPECT_EQ(read_file(f.store.profile_file), held);
}

// The window's boxes in every language: the fixed texts around the codes,
// counts and file names read whole in the language, nothing of the Turkish
// left; the codes show as stored.
TEST(ProfileLibraryWindow, BoxesReadInEveryLanguage) {
    // The body runs once per translation with its own fixture, so boxes and stored files do not
    // carry over between languages.
    kelvio::testing::in_each_translation([&](const auto& lang) {
        Fixture f;
        std::vector<OutsideProfile> out;
        // The codes hold a Turkish letter on purpose: they must come through unchanged while the
        // words around them are translated.
        for (int i = 1; i <= 7; ++i) out.push_back(outside("Iş" + std::to_string(i)));
        f.store.save_profiles({rec("OWN1")});
        f.open(out);
        f.ed->save();  // no code
        f.ed->delete_selected();  // nothing selected
        f.select({"Iş1", "JOB60"});
        // Two answers are queued: false chooses hide only, and the second false then declines the
        // confirmation, so both boxes appear and nothing is removed.
        f.boxes.answer(std::optional<bool>(false)).answer(false);
        f.ed->delete_selected();  // hide only? no
        f.select({"OWN1"});
        f.boxes.answer(false);
        f.ed->delete_selected();
        // Seven outside codes are more than the five that the question names, so its wording for
        // the remaining ones is checked as well.
        f.select({"Iş1", "Iş2", "Iş3", "Iş4", "Iş5", "Iş6", "Iş7", "JOB60"});
        f.boxes.answer(std::optional<bool>(true));
        f.ed->delete_selected();  // no reader: every outside removal fails
        const fs::path folder = f.tmp.path() / "in";
        fs::create_directories(folder);
        f.boxes.answer(std::optional<fs::path>(folder));
        f.ed->import_folder();  // nothing there
        kelvio::test::write_rect_dxf(folder / "A.dxf", 10, 10);
        write(folder / "broken.dxf", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nabc\n");
        f.boxes.answer(std::optional<fs::path>(folder));
        f.ed->import_folder();
        // Without this floor, a command that ended early would leave fewer boxes to check and the
        // test could still pass.
        ASSERT_GE(f.boxes.calls.size(), 9u) << lang;
        bool codes_shown = false;
        for (const tk::PromptCall& call : f.boxes.calls) {
            for (const std::string& text : {call.title, call.text}) {
                // Collects all leftover words of a text, so that a failure names them together.
                std::string left;
                for (const auto& word : kelvio::testing::untranslated_words(text)) left += " " + word;
                EXPECT_TRUE(left.empty()) << lang << ", " << call.kind << " \"" << i18n::tr(text) << "\" shows"
                                          << left;
            }
            // It is enough that one box lists the five codes; most of the others have none to
            // show.
            codes_shown = codes_shown || i18n::tr(call.text).find("Iş1, Iş2, Iş3, Iş4, Iş5") != std::string::npos;
        }
        EXPECT_TRUE(codes_shown) << lang;
    });
}

TEST(ProfileLibraryWindow, LibraryChangedReloadsAndSelectsTheFormsProfile) {
    Fixture f;
    const fs::path a = f.tmp.path() / "a.dxf";
    kelvio::test::write_rect_dxf(a, 10, 10);
    f.store.save_profiles({rec("K60", "", 10, utf8_of(a))});
    // A code given at opening is selected and loaded without the debounce, so the form is filled
    // before the clock moves.
    f.open({}, "K60");
    EXPECT_EQ(f.ed->selection(), std::vector<std::size_t>{0});
    EXPECT_EQ(f.ed->field("ident"), "K60");  // loaded at once
    f.clock.run_idle();
    EXPECT_TRUE(f.ed->preview_line().starts_with("Profil kesiti: 10.00 × 10.00 mm")) << f.ed->preview_line();

    // The CAD import stores a new drawing under the same code (other case).
    const fs::path b = f.tmp.path() / "b.dxf";
    kelvio::test::write_rect_dxf(b, 48, 70);
    ProfileRecord changed = rec("k60", "from CAD", 48, utf8_of(b));
    // The library is rewritten behind the open window, with NEW placed before the changed record.
    f.store.save_profiles({rec("NEW"), changed});
    // The form's code decides what is selected after the reload, and it finds "k60" although the
    // case differs.
    f.ed->set_field("ident", "K60");
    f.ed->library_changed();
    // A code already listed keeps its place and takes the new spelling; NEW goes to the end
    // although it stands first in the file.
    EXPECT_EQ(f.column(0), (std::vector<std::string>{"k60", "JOB60", "abc", "NEW"}));
    EXPECT_EQ(f.ed->selection(), std::vector<std::size_t>{0});
    EXPECT_EQ(f.ed->dxf(), utf8_of(b));
    f.clock.run_idle();
    EXPECT_TRUE(f.ed->preview_line().starts_with("Profil kesiti: 48.00 × 70.00 mm")) << f.ed->preview_line();
}

// ---------------------------------------------------------------- CAD hand-off, library side

TEST(CadLibrarySide, ProfileItemsAndImportPlan) {
    Fixture f;
    // The own Abc covers both the outside ABC and the job's "abc" bar, and N1 is hidden by "n1",
    // so only Abc and JOB60 remain.
    const auto items = cad_profile_items({rec("Abc", "own")}, {outside("ABC"), outside("N1", "n")}, f.bars(), {"n1"});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].ident, "Abc");
    EXPECT_EQ(items[0].description, "own");
    EXPECT_EQ(items[1].ident, "JOB60");
    EXPECT_EQ(items[1].description, "İş barı");

    const fs::path exported = f.tmp.path() / "export.dxf";
    kelvio::test::write_rect_dxf(exported, 48.1234567, 70);
    const ProfileSection s = read_dxf(exported);
    // "job60" finds the bar JOB60 regardless of case. With no library record given, the length,
    // description and material come from that bar.
    const CadImportPlan plan = plan_cad_import("job60", exported, s, std::nullopt, f.bars(), f.tmp.path() / "Kelvio");
    ASSERT_EQ(plan.bars.size(), 1u);
    EXPECT_EQ(plan.bars[0], f.job.bars[0].get());
    // 48.1234567 is rounded to six decimals for the text and the profile, while plan.size keeps
    // the measured width.
    EXPECT_EQ(plan.width_text, "48.123457");
    EXPECT_EQ(plan.height_text, "70");
    EXPECT_EQ(plan.size.width, s.width);
    EXPECT_EQ(plan.profile.width(), 48.123457);
    EXPECT_EQ(plan.profile.length(), 6500.0);
    EXPECT_EQ(plan.profile.description(), "İş barı");
    EXPECT_EQ(plan.profile.material(), "AL");
    const fs::path copy = plan.profile.dxf();
    // The drawing is copied into the profiles folder under a name of 32 characters, so the profile
    // does not depend on the exported file staying where it is.
    EXPECT_EQ(copy.parent_path(), f.tmp.path() / "Kelvio" / "profiles");
    EXPECT_EQ(utf8_of(copy.stem()).size(), 32u);
    EXPECT_EQ(read_file(copy), read_file(exported));

    // No bar of the code: length 6000 unless the library gives one.
    ProfileRecord existing = rec("FREE", "kept");
    // A length of 7000 differs from the 6000 default, so the checks can tell which of the two was
    // used.
    existing.set_number("length", 7000.0);
    existing.set_int("dxf_rot", 90);
    EXPECT_EQ(plan_cad_import("FREE", exported, s, std::nullopt, f.bars(), f.tmp.path()).profile.length(), 6000.0);
    const CadImportPlan kept = plan_cad_import("FREE", exported, s, existing, f.bars(), f.tmp.path());
    EXPECT_TRUE(kept.bars.empty());
    EXPECT_EQ(kept.profile.length(), 7000.0);
    EXPECT_EQ(kept.profile.description(), "kept");
    // The length and description are kept from the library, but the old rotation of 90 is not: the
    // new drawing starts unturned.
    EXPECT_EQ(kept.profile.dxf_rot(), 0);
}

}  // namespace
}  // namespace kelvio::app
