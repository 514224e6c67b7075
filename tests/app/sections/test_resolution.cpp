// Section resolution of bars (library file, DXF folder, outside data folder),
// its cache, the size comparison and synchronisation, and the section commands.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sections/resolution.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/job/kvfile.hpp"
#include "support/i18n_words.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;

namespace {

// Drawings are copied from here before a test changes or deletes them, so the fixtures themselves
// stay as they are.
fs::path fixture(const std::string& name) { return fs::path(KELVIO_TEST_DATA) / "main_sections" / name; }

// The sizes are passed as text so that a test can store forms such as "60,0" exactly. What extra
// holds follows the bar's own fields, so it may add more of them or open cuts and works under the
// bar.
std::string bar_text(const std::string& ident, const std::string& w, const std::string& h,
                     const std::string& extra = "") {
    return ":BAR\nBIdentno = " + ident + "\nBWidth = " + w + "\nBHeight = " + h + "\nBLength = 6000\n" + extra;
}

// What the resolver asked of the main window.
struct Calls {
    // The names of the hooks in the order they ran. The auto_z hook is recorded apart, with its
    // arguments, and leaves no entry here.
    std::vector<std::string> log;
    std::vector<std::pair<std::uint64_t, bool>> auto_z;  // (work id, force)
};

// The resolver under test gets its inputs through closures over the members below, so a test may
// change the folder, the machine or the outside data at any time, even after the resolver was
// built. Its hooks record what it asks for and do no work of their own.
class Sections : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kelvio-sections-" + std::to_string(std::random_device{}()));
        fs::create_directories(root / "home");
        fs::create_directories(root / "dxf");
        store = ProfileStore::in_home(root / "home");
        // A single bar P60 of 60 x 40 with one cut; tests that need another job load over it.
        load(bar_text("P60", "60", "40") + ":CUT\nCLength = 1000\n");
    }
    void TearDown() override { fs::remove_all(root); }

    void load(const std::string& bars) {
        // The document is assigned in place because a resolver built earlier goes on working with
        // this same object. The old bars are destroyed by it, so current has to be set again, here
        // to the first bar.
        doc = Document();
        doc.job = jbx_from_sections(parse(":JOB\nJIdentNo = T\n" + bars));
        current = doc.job.bars.empty() ? nullptr : doc.job.bars.front().get();
    }

    // Built on first use and then kept, so the cache and the remembered sources last through a
    // whole test, also across load().
    SectionResolver& resolver() {
        if (!res) {
            SectionInputs in{[this] { return dxf_dir; }, [this] { return outside.get(); },
                             [this] { return machine; }, {}, {}};
            // This has to come before the wrapping below: it fills in the library functions, and
            // the one for writing is then moved out and called from the wrapper.
            use_store(in, store);
            auto plain_upsert = std::move(in.upsert_profile);
            in.upsert_profile = [this, plain_upsert](const ProfileRecord& r) {
                // The error is thrown before the store is reached, so the library on disk stays as
                // it was. Tests that write through the store directly are not affected.
                if (fail_writes) throw IoError("yazılamadı");
                plain_upsert(r);
            };
            SectionHooks h;
            h.current_bar = [this] { return current; };
            h.dxf_surface = [this](WorkRec& w) -> std::optional<double> {
                calls.log.push_back("dxf_surface");
                return surface(w);
            };
            h.auto_z = [this](WorkRec& w, bool force) { calls.auto_z.emplace_back(w.id(), force); };
            h.refresh_tree_labels = [this] { calls.log.push_back("tree"); };
            h.update_views = [this] { calls.log.push_back("views"); };
            h.fit_3d = [this] { calls.log.push_back("fit"); };
            h.refresh_status = [this] { calls.log.push_back("status"); };
            h.reselect = [this] { calls.log.push_back("reselect"); };
            // Stands for the profile window: the request is kept for inspection and the record in
            // chosen is returned as the user's choice, with an empty optional for none.
            h.open_profiles = [this](const ProfileWindowRequest& r) {
                request = r;
                calls.log.push_back("open_profiles");
                return chosen;
            };
            h.profiles_changed = [this] { calls.log.push_back("profiles_changed"); };
            res.emplace(doc, prompter, std::move(in), std::move(h));
        }
        return *res;
    }

    // A copy of a fixture drawing at `dest`.
    fs::path copy(const std::string& name, const fs::path& dest) {
        fs::create_directories(dest.parent_path());
        // Overwriting must be allowed because rewrite() copies over a file that is already there.
        fs::copy_file(fixture(name), dest, fs::copy_options::overwrite_existing);
        return dest;
    }
    // Replaces a file's bytes; the modification time moves on only when asked.
    void rewrite(const fs::path& p, const std::string& fixture_name, bool new_time) {
        // Read before the copy, which gives the file a time of its own. It is then put back, or
        // moved on by five seconds, a step large enough for file systems with coarse time stamps.
        const auto stamp = fs::last_write_time(p);
        copy(fixture_name, p);
        fs::last_write_time(p, new_time ? stamp + std::chrono::seconds(5) : stamp);
    }
    void library(const std::string& json_array) {
        std::vector<ProfileRecord> items;
        for (const auto& o : ProfileRecord::Json::parse(json_array)) items.emplace_back(o);
        // The records go through the real file, replacing the whole library, so the resolver reads
        // them back as it would in use.
        store.save_profiles(items);
    }
    // Gives the path as a quoted JSON string with its backslashes escaped, ready to be spliced
    // into a library literal.
    std::string path_json(const fs::path& p) { return ProfileRecord::Json(utf8_of(p)).dump(); }
    BarRec& bar(std::size_t i = 0) { return *doc.job.bars.at(i); }

    fs::path root;
    ProfileStore store;
    Document doc;
    tk::FakePrompter prompter;
    std::string dxf_dir;
    std::string machine;
    // Null stands for no outside folder having been set.
    std::unique_ptr<SalvernaData> outside;
    BarRec* current = nullptr;
    // By default no surface is found under a work; a test that needs one puts its own function
    // here.
    std::function<std::optional<double>(WorkRec&)> surface = [](WorkRec&) { return std::nullopt; };
    std::optional<ProfileRecord> chosen;
    ProfileWindowRequest request;
    Calls calls;
    // Declared after doc and prompter, which it is built on, so that it is destroyed before them.
    std::optional<SectionResolver> res;
    bool fail_writes = false;
};

}  // namespace

// ------------------------------------------------------------------ finding a file

TEST_F(Sections, FindsTheLibraryFileThenTheFolderFileByName) {
    const fs::path lib = copy("rect60x40.dxf", root / "lib" / "p60 section.dxf");
    // The folder file is matched by its name without regard to case, extension included, so it
    // serves a bar called p60. The library file has an unrelated name and is reached only through
    // its entry.
    const fs::path folder_file = copy("rect50x30.dxf", root / "dxf" / "P60.DXF");
    copy("rect50x30.dxf", root / "dxf" / "other.dxf");
    dxf_dir = utf8_of(root / "dxf");

    struct Case {
        const char* what;
        std::string library;   // the library's JSON
        std::string ident;
        std::optional<DxfRef> expected;
    };
    // The path and the transform are looked up separately: an entry whose file is missing still
    // lends its rotation and mirroring to the folder file. The values are read leniently, so "180"
    // and 1 become 180 and true.
    const std::vector<Case> cases = {
        {"library file with its transform", R"([{"ident":"P60","dxf":)" + path_json(lib) + R"(,"dxf_rot":90,"dxf_mirror":true}])",
         "p60", DxfRef{lib, 90, true}},
        {"deleted library file: folder file with the library's transform",
         R"([{"ident":"P60","dxf":)" + path_json(root / "lib" / "gone.dxf") + R"(,"dxf_rot":"180","dxf_mirror":1}])", "p60",
         DxfRef{folder_file, 180, true}},
        {"no library entry: folder file untransformed", "[]", "p60", DxfRef{folder_file, 0, false}},
        {"an entry without a file: folder file with its transform", R"([{"ident":"P60","dxf_rot":270}])", "P60",
         DxfRef{folder_file, 270, false}},
        {"nothing for an unknown ident", "[]", "P99", std::nullopt},
        {"nothing for an empty ident", "[]", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Library and job are replaced for each case while the resolver stays, so a result must
        // not depend on the case before it.
        library(c.library);
        load(bar_text(c.ident, "60", "40"));
        const auto found = resolver()._find_dxf(bar());
        // Fatal on purpose: past this point both sides hold a value or neither does, and both can
        // be read.
        ASSERT_EQ(found.has_value(), c.expected.has_value());
        if (found) {
            EXPECT_EQ(*found, *c.expected);
        }
    }

    // Without a DXF folder, or with one that does not exist, only the library counts.
    library("[]");
    load(bar_text("P60", "60", "40"));
    // A folder that is not set and one that is missing behave alike, without an error.
    for (const std::string& dir : {std::string(), utf8_of(root / "missing")}) {
        dxf_dir = dir;
        EXPECT_FALSE(resolver()._find_dxf(bar()).has_value());
    }
}

// ------------------------------------------------------------------ resolution

TEST_F(Sections, SourcesInOrderWithTheirSourceTexts) {
    // The drawings differ so that the source can be told from the section: this one has two loops,
    // the folder's is 50 wide with one.
    const fs::path lib = copy("hollow60x40.dxf", root / "lib" / "own.dxf");
    copy("rect50x30.dxf", root / "dxf" / "p60.dxf");
    dxf_dir = utf8_of(root / "dxf");
    outside = std::make_unique<SalvernaData>(fixture("outside"));
    library(R"([{"ident":"P60","dxf":)" + path_json(lib) + "}]");

    // The order of the calls matters: section_for finds the section and notes its source, and
    // section_source only reports what was noted.
    ProfileSectionPtr s = resolver().section_for(bar());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->loops.size(), 2u);
    EXPECT_EQ(resolver().section_source(bar()), "Kelvio kütüphanesi: own.dxf");

    // The library's file is deleted: the folder file, named the same way.
    fs::remove(lib);
    // No clearing is needed here, since the file is looked for on each call and the deleted one is
    // no longer found.
    s = resolver().section_for(bar());
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->width, 50.0);
    EXPECT_EQ(resolver().section_source(bar()), "Kelvio kütüphanesi: p60.dxf");

    // Neither: the outside folder's contour (NV1 is 50 x 30).
    load(bar_text("NV1", "50", "30"));
    s = resolver().section_for(bar());
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->width, 50.0);
    EXPECT_EQ(resolver().section_source(bar()), "Harici profil kesiti");
    EXPECT_EQ(resolver().section_message("NV1"), "");

    // Nothing anywhere: no section, no source, the panel says the bar is a box.
    outside.reset();
    resolver().clear_cache();
    EXPECT_FALSE(resolver().section_for(bar()));
    EXPECT_EQ(resolver().section_source(bar()), "");
    // The panel's wording stands in for the empty source, which itself stays empty.
    EXPECT_EQ(resolver().bar_extra_texts(bar()).source, "DXF yok - kutu olarak gösteriliyor");
}

TEST_F(Sections, FilesAreReadOncePerVersionAndTransform) {
    const fs::path f = copy("rect60x40.dxf", root / "dxf" / "P60.dxf");
    dxf_dir = utf8_of(root / "dxf");
    // Two bars with the same code, to show that an entry belongs to the drawing and not to the
    // bar.
    load(bar_text("P60", "60", "40") + bar_text("P60", "60", "40"));

    const ProfileSectionPtr first = resolver().section_for(bar(0));
    ASSERT_TRUE(first);
    // Bars of the same profile share the entry.
    EXPECT_EQ(resolver().section_for(bar(1)).get(), first.get());

    // New bytes under the same time are not seen; a new time is.
    rewrite(f, "rect50x30.dxf", false);
    // Still 60 although the file now holds a section 50 wide: the modification time is what tells
    // versions apart, the content is not looked at.
    EXPECT_DOUBLE_EQ(resolver().section_for(bar()).get()->width, 60.0);
    rewrite(f, "rect50x30.dxf", true);
    EXPECT_DOUBLE_EQ(resolver().section_for(bar()).get()->width, 50.0);

    // Another transform is another entry.
    library(R"([{"ident":"P60","dxf_rot":90}])");
    const ProfileSectionPtr turned = resolver().section_for(bar());
    ASSERT_TRUE(turned);
    // The 50 x 30 section turned by 90 degrees measures 30 x 50. Turning works in floating point,
    // hence the small tolerance.
    EXPECT_NEAR(turned->width, 30.0, 1e-9);
    EXPECT_NEAR(turned->height, 50.0, 1e-9);
    // The entries are the first version of the file, the second one, and the second one turned.
    // Older entries stay until the cache is cleared.
    EXPECT_EQ(resolver().cache_size(), 3u);
    resolver().clear_cache();
    EXPECT_EQ(resolver().cache_size(), 0u);
}

TEST_F(Sections, AFailedReadIsCachedWithItsTextUntilTheFileChanges) {
    const fs::path f = copy("no_lines.dxf", root / "dxf" / "P60.dxf");
    dxf_dir = utf8_of(root / "dxf");

    EXPECT_FALSE(resolver().section_for(bar()));
    const std::string failure = "okunamadı: DXF içinde çizgi bulunamadı (LINE/ARC/POLYLINE...)";
    // The failure text is kept by code and starts with a fixed word before the reader's own
    // message.
    EXPECT_EQ(resolver().section_message("P60"), failure);
    // The source names the file even though it failed, so the panel shows the file.
    EXPECT_EQ(resolver().section_source(bar()), "Kelvio kütüphanesi: P60.dxf");
    EXPECT_EQ(resolver().bar_extra_texts(bar()).source, "Kelvio kütüphanesi: P60.dxf");

    // Mended under the same time: still the cached failure.
    rewrite(f, "rect60x40.dxf", false);
    // A failure is an entry like a section, so a drawing that cannot be read is not parsed again
    // on each refresh.
    EXPECT_FALSE(resolver().section_for(bar()));
    EXPECT_EQ(resolver().section_message("P60"), failure);
    // The new time makes it another version, which is read afresh and replaces the failure.
    rewrite(f, "rect60x40.dxf", true);
    EXPECT_TRUE(resolver().section_for(bar()));
    resolver().clear_cache();

    // Once the file is gone nothing is found, and the failure text goes too.
    fs::remove(f);
    EXPECT_FALSE(resolver().section_for(bar()));
    EXPECT_EQ(resolver().section_message("P60"), "");
}

TEST_F(Sections, OutsideFolderSectionsByIdentMachineAndTransform) {
    outside = std::make_unique<SalvernaData>(fixture("outside"));
    // NV1 has a good contour in the outside fixture and NVBAD one that cannot be read.
    load(bar_text("NV1", "50", "30") + bar_text("NVBAD", "1", "1"));

    // A library entry turns the outside contour with its own transform.
    library(R"([{"ident":"nv1","dxf_rot":90}])");
    ProfileSectionPtr s = resolver().section_for(bar(0));
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->width, 30.0, 1e-9);
    EXPECT_NEAR(s->height, 50.0, 1e-9);
    EXPECT_EQ(resolver().cache_size(), 1u);
    resolver().section_for(bar(0));
    // The second call found the first entry. If this count grew, the contour would be read again
    // on each refresh.
    EXPECT_EQ(resolver().cache_size(), 1u);
    // Another machine is another entry.
    machine = "MX_340_70";
    resolver().section_for(bar(0));
    EXPECT_EQ(resolver().cache_size(), 2u);

    // An unreadable contour: no section, the source dropped and the failure
    // named by the panel, also on later refreshes that hit the cache.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_FALSE(resolver().section_for(bar(1)));
        // This differs from a failed DXF file, whose source text stays: here the source is emptied
        // and the panel's text carries the reason.
        EXPECT_EQ(resolver().section_source(bar(1)), "");
        const std::string text = resolver().bar_extra_texts(bar(1)).source;
        // A search from the end that may only match at position 0, so this tests how the text
        // begins; the reader's wording after it is left open.
        EXPECT_EQ(text.rfind("Harici profil kesiti okunamadı: ", 0), 0u) << text;
    }

    // A folder that does not exist is not available.
    outside = std::make_unique<SalvernaData>(root / "no-such-folder");
    resolver().clear_cache();
    EXPECT_FALSE(resolver().section_for(bar(0)));
    EXPECT_EQ(resolver().section_source(bar(0)), "");
}

// ------------------------------------------------------------------ sizes

TEST(StoredSize, ThreeDecimalsWithoutTrailingZeros) {
    // Rounding comes first and the zeros are cut afterwards: 12.3456 becomes 12.346, while 0.0004
    // becomes 0.000 and then a plain 0.
    const std::pair<double, const char*> cases[] = {
        {60.0, "60"}, {59.95, "59.95"}, {40.1234, "40.123"}, {12.3456, "12.346"}, {0.0004, "0"}, {100.5, "100.5"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(stored_size(value), text) << value;
}

TEST_F(Sections, SizeMismatchUsesAToleranceOfFiveHundredths) {
    copy("rect60x40.dxf", root / "dxf" / "P60.dxf");
    dxf_dir = utf8_of(root / "dxf");
    // The section is 60 wide. A bar of 60.04 or 59.96 is 0.04 off and agrees, 60.06 and 59.9 do
    // not, and "60,0" with a decimal comma reads as 60.
    const std::pair<const char*, bool> cases[] = {
        {"60.04", false}, {"59.96", false}, {"60.06", true}, {"59.9", true}, {"60,0", false},
    };
    for (const auto& [width, differs] : cases) {
        SCOPED_TRACE(width);
        load(bar_text("P60", width, "40"));
        const auto m = resolver().size_mismatch(bar());
        ASSERT_EQ(m.has_value(), differs);
        if (m) {
            // What comes back is the size of the section, the one the bar would have to take, and
            // not the difference.
            EXPECT_EQ(*m, std::make_pair(60.0, 40.0));
        }
    }
    // The width agrees here, so the height alone, 0.2 off, is enough to report a mismatch.
    load(bar_text("P60", "60", "40.2"));
    EXPECT_TRUE(resolver().size_mismatch(bar()).has_value());
    // Without a section there is nothing to compare with, which counts as no mismatch.
    load(bar_text("NONE", "1", "1"));
    EXPECT_FALSE(resolver().size_mismatch(bar()).has_value());
}

TEST_F(Sections, SynchronisingReseatsOnlyTheWorksOnTheSurface) {
    copy("rect60x40.dxf", root / "dxf" / "P60.dxf");
    dxf_dir = utf8_of(root / "dxf");
    // A dash leaves the WHeight line out altogether, which is not the same as an empty value.
    auto work = [](const std::string& z) {
        return ":WORK\nWType = D\nWSide = 1\nWX1 = 10\nWY1 = 5\n" + (z == "-" ? std::string() : "WHeight = " + z + "\n");
    };
    // The section is 60 x 40 and the surface lies at -2. Of the seven works only the one at -3
    // keeps its height. The zeros, also as 0.0 or with blanks around, the missing value and the
    // one at -2 count as lying on the surface, and so does "-1-1", which is not a number.
    load(bar_text("P60", "58", "41") + ":CUT\nCLength = 500\n" + work("0") + work("-3") + work("-2") + work("-") +
         ":CUT\nCLength = 700\n" + work("0.0") + work("-1-1") + work(" 0 "));
    surface = [](WorkRec&) { return -2.0; };

    resolver().sync_bar_to_dxf(bar());
    EXPECT_EQ(bar().s("BWidth"), "60");
    EXPECT_EQ(bar().s("BHeight"), "40");
    EXPECT_TRUE(doc.dirty);

    std::vector<std::uint64_t> expected;
    const auto& c0 = bar().cuts[0]->works;
    const auto& c1 = bar().cuts[1]->works;
    // The second work of the first cut, the one at -3, is left out here. The order is that of the
    // cuts and of the works within them.
    for (const WorkRec* w : {c0[0].get(), c0[2].get(), c0[3].get(), c1[0].get(), c1[1].get(), c1[2].get()}) {
        expected.push_back(w->id());
    }
    ASSERT_EQ(calls.auto_z.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(calls.auto_z[i].first, expected[i]);
        // Force is set because these works may already hold a height, which has to be replaced.
        EXPECT_TRUE(calls.auto_z[i].second);
    }
    // Only the end of the log is compared: the surface queries come before it, and their number is
    // not part of what is promised.
    EXPECT_EQ(std::vector<std::string>(calls.log.end() - 4, calls.log.end()),
              (std::vector<std::string>{"tree", "views", "fit", "status"}));

    // Without a section nothing happens.
    load(bar_text("NONE", "58", "41") + ":CUT\nCLength = 500\n" + work("0"));
    calls = {};
    resolver().sync_bar_to_dxf(bar());
    EXPECT_EQ(bar().s("BWidth"), "58");
    EXPECT_TRUE(calls.auto_z.empty());
    // Not even a repaint is asked for when there is no section.
    EXPECT_TRUE(calls.log.empty());
}

TEST_F(Sections, SizeQuestionListsEightBarsAndSynchronisesAll) {
    copy("rect60x40.dxf", root / "dxf" / "P60.dxf");
    dxf_dir = utf8_of(root / "dxf");
    std::string bars;
    // Ten bars differ and only eight are listed in the question, so the last two show that the
    // answer applies to bars that are not named.
    for (int i = 0; i < 10; ++i) bars += bar_text("P60", "58.5", "41");
    bars += bar_text("P60", "60", "40");  // agrees
    load(bars);

    prompter.answer(false);
    resolver()._check_sizes();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].kind, "yes_no");
    EXPECT_EQ(prompter.calls[0].title, "Bar ölçüsü DXF'ten farklı");
    std::string list;
    // The bar's size appears as it is stored, 58.5×41, and the section's with two decimals.
    for (int i = 0; i < 8; ++i) list += std::string(i ? "\n" : "") + "  P60: bar 58.5×41  →  DXF 60.00×40.00";
    // plain() gives the text in the program's own language, without translation.
    EXPECT_EQ(i18n::plain(prompter.calls[0].text),
              "Aşağıdaki barların genişlik/yüksekliği DXF kesitinden farklı:\n\n" + list +
                  "\n\nBu durumda DXF yüzeyi bar yüzeyiyle çakışmaz (ör. Z = -12 çıkar) ve işlem konumları "
                  "kayar.\n\nBar ölçüleri DXF'e eşitlensin mi?");
    // In every other language the question reads whole, its codes and sizes as stored.
    kelvio::testing::in_each_translation([&](std::string_view lang) {
        EXPECT_EQ(kelvio::testing::untranslated_words(prompter.calls[0].text), std::vector<std::string>{}) << lang;
        // Codes and sizes are data, so they must come through each translation unchanged.
        EXPECT_NE(i18n::tr(prompter.calls[0].text).find("P60"), std::string::npos) << lang;
        EXPECT_NE(i18n::tr(prompter.calls[0].text).find("58.5×41"), std::string::npos) << lang;
    });
    EXPECT_EQ(i18n::tr(prompter.calls[0].text, "Deutsch").rfind("Breite/Höhe der folgenden Stangen weicht vom DXF-Schnitt ab:\n\n  P60: Stange 58.5×41  →  DXF 60.00×40.00\n", 0), 0u);
    // Refusing leaves the bars as they were, and no hook runs.
    EXPECT_EQ(bar(9).s("BWidth"), "58.5");
    EXPECT_TRUE(calls.log.empty());

    prompter.answer(true);
    resolver()._check_sizes();
    // This includes the ninth and tenth bar, which the question did not list.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(bar(static_cast<std::size_t>(i)).s("BWidth"), "60") << i;
    // The selection is renewed after the last bar, so what is shown already has the new sizes.
    EXPECT_EQ(calls.log.back(), "reselect");

    // Nothing differs now: no question.
    prompter.calls.clear();
    resolver()._check_sizes();
    EXPECT_TRUE(prompter.calls.empty());
}

// ------------------------------------------------------------------ the bar extra panel

TEST_F(Sections, BarExtraTextsNameTheSectionAndTheSizeWarning) {
    copy("hollow60x40.dxf", root / "dxf" / "P60.dxf");
    dxf_dir = utf8_of(root / "dxf");
    load(bar_text("P60", "60.5", "40"));
    const BarExtraTexts t = resolver().bar_extra_texts(bar());
    // The hollow drawing has an outer and an inner outline, which gives the two contours named
    // here.
    EXPECT_EQ(i18n::plain(t.source), "Kelvio kütüphanesi: P60.dxf   (60.00 × 40.00 mm, 2 kontur)");
    ASSERT_TRUE(t.warning);
    // The bar's size is printed as stored and not padded, so it can be recognised in the bar's own
    // fields.
    EXPECT_EQ(i18n::plain(*t.warning), "⚠ Bar ölçüsü (60.5×40) DXF'ten farklı → eşitle");
    EXPECT_EQ(i18n::tr(*t.warning, "English"), "⚠ Bar size (60.5×40) differs from the DXF → make equal");
    // The count takes part in the translation: Russian needs the word form that goes with 2.
    EXPECT_EQ(i18n::tr(t.source, "Русский"), "Библиотека Kelvio: P60.dxf   (60.00 × 40.00 mm, 2 контура)");

    // 0.04 is within the tolerance, so the panel and size_mismatch agree on when to warn.
    load(bar_text("P60", "60.04", "40"));
    EXPECT_FALSE(resolver().bar_extra_texts(bar()).warning);
}

TEST(BarExtraColumns, FourWhenTheyFitElseTwoFromFourHundredTwentyPixels) {
    const std::vector<int> widths = {150, 80, 60, 160};  // 450 + 4 * 5 = 470
    // 470 is the first width that holds four columns and 469 falls to two. 420 is the last with
    // two, and 419 down to 0 gives one.
    const std::pair<int, int> cases[] = {{470, 4}, {900, 4}, {469, 2}, {420, 2}, {419, 1}, {0, 1}};
    for (const auto& [row, cols] : cases) EXPECT_EQ(bar_extra_columns(row, widths), cols) << row;
    // Four narrow columns need 200 + 4 * 5 = 220, which fits in 300. Whether four fit is asked
    // first, so the limit of 420 does not apply here.
    EXPECT_EQ(bar_extra_columns(300, {50, 50, 50, 50}), 4);
}

// ------------------------------------------------------------------ commands

TEST_F(Sections, AssignDxfRefusesWithoutABarAndOnAnUnreadableFile) {
    current = nullptr;
    // The check for a bar comes before the file box, so nobody picks a file that has no bar to go
    // to.
    resolver().assign_dxf();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].kind, "info");
    EXPECT_EQ(prompter.calls[0].title, "DXF kesit");
    EXPECT_EQ(prompter.calls[0].text, "Önce bir bar (profil) ekleyin veya seçin.");

    // An empty ident asks for "PROFIL"; cancelling changes nothing.
    load(bar_text("", "60", "40"));
    prompter.calls.clear();
    // An empty optional is the answer of a cancelled file box.
    prompter.answer(std::optional<fs::path>());
    resolver().assign_dxf();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].kind, "open_file");
    EXPECT_EQ(prompter.calls[0].title, "PROFIL için DXF kesit seçin");

    prompter.calls.clear();
    prompter.answer(std::optional<fs::path>(fixture("no_lines.dxf")));
    resolver().assign_dxf();
    // The file box and then the error; the question about the size needs a section and is not
    // reached.
    ASSERT_EQ(prompter.calls.size(), 2u);
    EXPECT_EQ(prompter.calls[1].kind, "error");
    EXPECT_EQ(prompter.calls[1].title, "DXF");
    EXPECT_EQ(prompter.calls[1].text, "DXF okunamadı:\nDXF içinde çizgi bulunamadı (LINE/ARC/POLYLINE...)");
    // The drawing is read before anything is stored, so a bad file does not even create the
    // library.
    EXPECT_FALSE(fs::exists(store.profile_file));
    EXPECT_TRUE(calls.log.empty());
}

TEST_F(Sections, AssignDxfStoresTheProfileAndAsksAboutTheSize) {
    const fs::path f = copy("rect60x40.dxf", root / "pick" / "kasa.dxf");
    // The description, material and surface are set so that their way into the new library entry
    // can be checked below.
    load(bar_text("K1", "60.04", "40", "BDescription = Kasa\nBMaterial = AL\nBSurface = Eloksal\n"));

    // 0.04 mm is below the size warning but above the question's tolerance.
    EXPECT_FALSE(resolver().size_mismatch(bar()));
    // The answers are used in the order they are queued: the file for the file box, then yes for
    // the size question.
    prompter.answer(std::optional<fs::path>(f)).answer(true);
    resolver().assign_dxf();
    ASSERT_EQ(prompter.calls.size(), 2u);
    EXPECT_EQ(prompter.calls[1].title, "DXF ölçüsü");
    EXPECT_EQ(i18n::plain(prompter.calls[1].text),
              "DXF kesit ölçüsü 60.00 × 40.00 mm,\nbarın ölçüsü 60.04 × 40 mm.\n\n"
              "Bar genişlik/yüksekliği DXF'e göre güncellensin mi?\n(İşlem konumları bar ölçüsüne göre hesaplanır.)");
    EXPECT_EQ(i18n::tr(prompter.calls[1].text, "English"),
              "DXF section size 60.00 × 40.00 mm,\nbar size 60.04 × 40 mm.\n\n"
              "Update the bar width/height from the DXF?\n(Operation positions are worked out from the bar size.)");
    EXPECT_EQ(bar().s("BWidth"), "60");
    EXPECT_EQ(bar().s("BHeight"), "40");

    const auto prof = store.find_profile("k1");
    ASSERT_TRUE(prof);
    // The text form also fixes the order of the keys and the number types. The width is the
    // accepted 60.0 and not the bar's earlier 60.04, the length comes from the bar, and no source
    // is written.
    EXPECT_EQ(prof->json().dump(),
              R"({"ident":"K1","description":"Kasa","width":60.0,"height":40.0,"length":6000.0,)"
              R"("material":"AL","surface":"Eloksal","dxf":)" +
                  path_json(f) + R"(,"dxf_rot":0,"dxf_mirror":false})");
    EXPECT_EQ(calls.log, (std::vector<std::string>{"tree", "fit", "reselect", "status"}));
    // The new link is used at once.
    EXPECT_EQ(resolver().section_source(bar()), "");
    EXPECT_TRUE(resolver().section_for(bar()));
    EXPECT_EQ(resolver().section_source(bar()), "Kelvio kütüphanesi: kasa.dxf");
}

TEST_F(Sections, AssignDxfKeepsAnExistingEntryAndItsSizesOnNo) {
    // The section is 50 x 30 and the bar 60 x 40, so the size question is sure to come.
    const fs::path f = copy("rect50x30.dxf", root / "pick" / "b.dxf");
    library(R"([{"ident":"P60","description":"eski","width":60,"dxf_rot":90,"dxf_mirror":true,"source":"morvak"}])");
    prompter.answer(std::optional<fs::path>(f)).answer(false);
    resolver().assign_dxf();
    EXPECT_EQ(bar().s("BWidth"), "60");
    const auto prof = store.find_profile("P60");
    ASSERT_TRUE(prof);
    EXPECT_EQ(prof->description(), "eski");
    // Answering no keeps the size in the library as well as on the bar.
    EXPECT_EQ(prof->json().at("width"), 60);
    // The stored rotation and mirroring were set for the earlier drawing, so a newly assigned file
    // starts without them.
    EXPECT_EQ(prof->dxf_rot(), 0);
    EXPECT_FALSE(prof->dxf_mirror());
    EXPECT_EQ(prof->dxf(), utf8_of(f));
}

TEST_F(Sections, LibraryWriteFailuresEndTheCommandsWithoutAMessage) {
    const fs::path f = copy("rect60x40.dxf", root / "pick" / "p.dxf");
    copy("rect60x40.dxf", root / "dxf" / "P60.dxf");
    dxf_dir = utf8_of(root / "dxf");
    // Puts one entry into the cache, so that the counts below can show whether a failed command
    // emptied it.
    resolver().section_for(bar());
    ASSERT_EQ(resolver().cache_size(), 1u);

    library(R"([{"ident":"P60","dxf":)" + path_json(f) + "}]");
    fail_writes = true;

    // Only the file is queued as an answer: the command has to stop at the failed write, before it
    // asks about the size.
    prompter.answer(std::optional<fs::path>(f));
    resolver().assign_dxf();
    EXPECT_EQ(prompter.calls.size(), 1u);  // only the file box
    EXPECT_TRUE(calls.log.empty());
    // The cache is emptied only after the write succeeded, so a failed command leaves what is
    // shown as it was.
    EXPECT_EQ(resolver().cache_size(), 1u);

    prompter.calls.clear();
    resolver().remove_dxf();
    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_TRUE(calls.log.empty());
    // The link is still in the library, so the failed removal has changed nothing.
    EXPECT_EQ(store.find_profile("P60")->dxf(), utf8_of(f));
}

TEST_F(Sections, RemoveDxfDropsTheLinkButFolderSectionsStay) {
    const fs::path lib = copy("hollow60x40.dxf", root / "lib" / "own.dxf");
    copy("rect50x30.dxf", root / "dxf" / "P60.dxf");
    dxf_dir = utf8_of(root / "dxf");
    library(R"([{"ident":"P60","dxf":)" + path_json(lib) + R"(,"width":60}])");
    EXPECT_EQ(resolver().section_for(bar())->loops.size(), 2u);

    resolver().remove_dxf();
    // The link is set to empty and the entry itself stays, with its width.
    EXPECT_EQ(store.find_profile("P60")->dxf(), "");
    EXPECT_EQ(store.find_profile("P60")->json().at("width"), 60);
    EXPECT_EQ(calls.log, std::vector<std::string>{"reselect"});
    // Emptied so that the next call looks for the drawing again.
    EXPECT_EQ(resolver().cache_size(), 0u);
    // With the link gone the search falls to the file in the DXF folder, so the bar can still have
    // a section after the removal.
    EXPECT_DOUBLE_EQ(resolver().section_for(bar())->width, 50.0);
    EXPECT_EQ(resolver().section_source(bar()), "Kelvio kütüphanesi: P60.dxf");

    // Without a current bar nothing happens.
    current = nullptr;
    calls = {};
    resolver().remove_dxf();
    EXPECT_TRUE(calls.log.empty());
}

TEST_F(Sections, ShowProfilesWritesTheChosenProfileOntoTheBar) {
    copy("rect60x40.dxf", root / "dxf" / "NEW.dxf");
    dxf_dir = utf8_of(root / "dxf");
    outside = std::make_unique<SalvernaData>(fixture("outside"));
    // The first bar has two works and the second has none, so the number of auto_z calls shows
    // that only the chosen bar is worked on.
    load(bar_text("OLD", "10", "10", "BDescription = eski\nBMaterial = AL\n") +
         ":CUT\nCLength = 500\n:WORK\nWType = D\n:WORK\nWType = C\n" + bar_text("B2", "1", "1"));
    // The values cover the cases for copying a field: a text, a number, an empty text, a null and,
    // for the length, a missing key.
    chosen = ProfileRecord(ProfileRecord::Json::parse(
        R"({"ident":"NEW","width":59.95,"height":40.0,"description":"","surface":"Ham","material":null})"));

    resolver().section_for(bar());
    resolver().show_profiles();
    ASSERT_EQ(request.bars.size(), 2u);
    // The window receives the document's own bars and not copies of them.
    EXPECT_EQ(request.bars[1], &bar(1));
    EXPECT_EQ(request.select_ident, "OLD");
    EXPECT_EQ(request.reader, outside.get());

    EXPECT_EQ(bar().s("BIdentno"), "NEW");
    EXPECT_EQ(bar().s("BHeight"), "40");
    EXPECT_EQ(bar().s("BDescription"), "eski");  // empty in the profile
    EXPECT_EQ(bar().s("BMaterial"), "AL");       // null in the profile
    EXPECT_EQ(bar().s("BSurface"), "Ham");
    EXPECT_EQ(bar().s("BLength"), "6000");      // the profile has none
    // 59.95 is within 0.05 of the section's 60, so it stays.
    EXPECT_EQ(bar().s("BWidth"), "59.95");
    // One call for each work of the bar, without force, unlike a synchronisation, which forces the
    // works it picks.
    ASSERT_EQ(calls.auto_z.size(), 2u);
    EXPECT_FALSE(calls.auto_z[0].second);
    EXPECT_EQ(calls.log, (std::vector<std::string>{"open_profiles", "profiles_changed", "tree", "fit", "reselect"}));
    EXPECT_EQ(resolver().cache_size(), 1u);  // only the new bar's section after the clear

    // A profile far from its section: the bar takes the section's size;
    // whole numbers are written as they are, the length too.
    chosen = ProfileRecord(ProfileRecord::Json::parse(R"({"ident":"NEW","width":70,"length":6500})"));
    resolver().show_profiles();
    // The width of 70 is written first and then found to be 10 away from the section, so the
    // section's 60 replaces it.
    EXPECT_EQ(bar().s("BWidth"), "60");
    EXPECT_EQ(bar().s("BLength"), "6500");

    // No choice: the cache is emptied, the bar stays.
    chosen.reset();
    calls = {};
    resolver().show_profiles();
    // The window may have changed the library even when nothing was chosen, so the change is still
    // reported.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"open_profiles", "profiles_changed"}));
    EXPECT_EQ(resolver().cache_size(), 0u);

    // Without a current bar or an outside folder the window gets neither.
    current = nullptr;
    outside.reset();
    chosen = ProfileRecord(ProfileRecord::Json::parse(R"({"ident":"X"})"));
    resolver().show_profiles();
    EXPECT_EQ(request.select_ident, "");
    EXPECT_EQ(request.reader, nullptr);
    // A choice made without a current bar is dropped, and the first bar of the job does not take
    // it by default.
    EXPECT_EQ(bar().s("BIdentno"), "NEW");
}
