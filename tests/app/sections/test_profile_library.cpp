// The profile library store: its two files, merging by case-folded code, and
// the import of a folder of DXF sections.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sections/profile_library.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/platform/data_protection.hpp"

using namespace kelvio;
namespace fs = std::filesystem;
using Json = ProfileRecord::Json;

namespace {

// library.json and the folder of drawings are reached through here; the tests only read them, and
// files a test changes live in its own temporary folder.
fs::path fixture(const std::string& name) {
    return fs::path(KELVIO_TEST_DATA) / "profile_library" / name;
}

// A malformed literal makes parse throw, which fails the test at once instead of letting it go on
// with an empty record.
ProfileRecord record(const char* json_text) { return ProfileRecord(Json::parse(json_text)); }

// The codes come out in list order and with duplicates, so comparing the result checks the order
// of a library as well as its content.
std::vector<std::string> idents(const std::vector<ProfileRecord>& items) {
    std::vector<std::string> out;
    for (const auto& r : items) out.push_back(r.ident());
    return out;
}

// The store is bound to a fresh folder under the system's temporary one, with a random number in
// its name so that test processes running side by side do not share files. Nothing is written to
// disk beyond that folder until a test asks for it, so the first save of a test finds no library.
class Library : public testing::Test {
protected:
    void SetUp() override {
        home = fs::temp_directory_path() /
               ("kelvio-proflib-" + std::to_string(std::random_device{}()));
        fs::create_directories(home);
        store = ProfileStore::in_home(home);
    }
    void TearDown() override { fs::remove_all(home); }

    // The bytes go to disk exactly as given, which is how the tests plant malformed libraries;
    // missing parent folders are made first so that a nested path can be named directly.
    void write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        write_file_durable(path, bytes);
    }
    // Files for the folder import: the fake reader reads "x" and fails on "bad".
    void touch(const fs::path& rel) { write(home / "in" / rel, "x"); }
    void bad(const fs::path& rel) { write(home / "in" / rel, "bad"); }

    fs::path home;
    ProfileStore store;
};

// A reader that gives every file a width from its name length and fails on
// files that hold "bad".
ProfileSection fake_reader(const fs::path& path) {
    // The import catches this error and hands its text on unchanged, so a failed P.DxF is later
    // expected as "okunamadı: P.DxF".
    if (read_file(path) == "bad") throw DxfError("okunamadı: " + utf8_of(path.filename()));
    ProfileSection s;
    s.width = static_cast<double>(utf8_of(path.filename()).size());
    s.height = 1.0;
    return s;
}

}  // namespace

// ------------------------------------------------------------------ the record

TEST(ProfileRecordTest, ReadsWithTheLibraryDefaults) {
    // A record built from nothing must answer each getter with its default and not throw; having
    // no source counts as own.
    const ProfileRecord empty;
    EXPECT_EQ(empty.ident(), "");
    EXPECT_EQ(empty.dxf(), "");
    EXPECT_EQ(empty.dxf_rot(), 0);
    EXPECT_FALSE(empty.dxf_mirror());
    EXPECT_EQ(empty.width(), 0.0);
    EXPECT_TRUE(empty.is_own());
    EXPECT_TRUE(empty.keys().empty());

    struct Case {
        const char* json;
        const char* ident;
        std::int64_t rot;
        bool mirror;
        bool own;
    };
    // Reading is lenient. For the rotation 270.0 and "180" become whole numbers, while null,
    // "doksan" and 1e300, which no 64-bit integer can hold, give 0. For the mirror flag 1 and "1"
    // are true, and 0, "", null and a missing value are false. A record is its own when the source
    // is "morvak", null or missing. A code that is not text is turned into it, so 60.0 stays
    // "60.0" and does not shrink to "60".
    const Case cases[] = {
        {R"({"ident": "ABC", "dxf_rot": 90, "dxf_mirror": true, "source": "morvak"})", "ABC", 90, true, true},
        {R"({"ident": 123, "dxf_rot": 270.0, "dxf_mirror": 1, "source": "Nortiva"})", "123", 270, true, false},
        {R"({"ident": 60.0, "dxf_rot": "180", "dxf_mirror": 0, "source": "iş"})", "60.0", 180, false, false},
        {R"({"ident": null, "dxf_rot": null, "dxf_mirror": null})", "", 0, false, true},
        {R"({"ident": true, "dxf_rot": "doksan", "dxf_mirror": ""})", "true", 0, false, true},
        {R"({"dxf_rot": 1e300, "dxf_mirror": "1"})", "", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const ProfileRecord r = record(c.json);
        EXPECT_EQ(r.ident(), c.ident);
        EXPECT_EQ(r.dxf_rot(), c.rot);
        EXPECT_EQ(r.dxf_mirror(), c.mirror);
        EXPECT_EQ(r.is_own(), c.own);
    }

    // Sizes may be stored as text with a decimal comma, so "40,25" reads as 40.25.
    const ProfileRecord sizes = record(R"({"width": 60.5, "height": "40,25", "length": "", "material": 7})");
    EXPECT_EQ(sizes.width(), 60.5);
    EXPECT_EQ(sizes.height(), 40.25);
    EXPECT_EQ(sizes.length(), 0.0);
    // An empty text counts as no value, so the caller's default of 6000 comes back here, while
    // length() above falls back to 0.
    EXPECT_EQ(sizes.number("length", 6000.0), 6000.0);
    EXPECT_EQ(sizes.material(), "7");

    // A record must wrap a JSON object; other JSON is refused when the record is built, before a
    // getter could meet it.
    EXPECT_THROW(static_cast<void>(ProfileRecord(Json::array())), InvalidValue);
}

// A number stored with a fraction part is told from a whole number, a text
// and a missing or null value: the bar takes the first in its short form.
TEST(ProfileRecordTest, HoldsFractionOnlyForNumbersStoredWithOne) {
    const ProfileRecord r =
        record(R"({"a": 60.0, "b": 12.5, "c": 60, "d": "60.5", "e": null, "f": true})");
    // The stored JSON type decides, not the value: 60.0 has nothing after the point but was stored
    // as a floating-point number, so it counts, while the whole number 60 below does not.
    EXPECT_TRUE(r.holds_fraction("a"));
    EXPECT_TRUE(r.holds_fraction("b"));
    for (const char* key : {"c", "d", "e", "f", "missing"}) EXPECT_FALSE(r.holds_fraction(key)) << key;
}

TEST(ProfileRecordTest, MergeOverwritesGivenKeysAndKeepsTheRestInPlace) {
    ProfileRecord stored = record(R"({"ident": "ABC", "description": "kasa", "width": 60.0, "extra": [1]})");
    const ProfileRecord given = record(R"({"dxf": "/p/abc.dxf", "ident": "abc", "width": 61.5})");
    // Keys present in both records take the given value, even where only the spelling of the code
    // differs, and keys the given record lacks, such as the array under extra, are left alone.
    stored.merge_from(given);
    EXPECT_EQ(stored.json(),
              Json::parse(R"({"ident": "abc", "description": "kasa", "width": 61.5, "extra": [1],)"
                          R"( "dxf": "/p/abc.dxf"})"));
    // The order is part of the promise because it decides the layout of the saved file: known keys
    // hold their places and dxf, new to this record, goes to the end.
    EXPECT_EQ(stored.keys(), (std::vector<std::string>{"ident", "description", "width", "extra", "dxf"}));

    // Copies are independent; a moved-from record reads as empty and can be reused.
    ProfileRecord copy = stored;
    copy.set_text("ident", "X");
    EXPECT_EQ(stored.ident(), "abc");
    ProfileRecord moved = std::move(copy);
    EXPECT_EQ(moved.ident(), "X");
    EXPECT_FALSE(copy.has("ident"));  // NOLINT(bugprone-use-after-move)
    // Setting a value after the move must work, so the emptied record still has to behave as an
    // object.
    copy.set_flag("dxf_mirror", true);
    EXPECT_TRUE(copy.dxf_mirror());
}

TEST(ProfileIdentity, UsesFullCaseFoldingNotTheTurkishOne) {
    // Identity is equality of the folded texts. Full folding can change the length, as ß becomes
    // ss.
    EXPECT_EQ(profile_identity("ABC"), profile_identity("abc"));
    EXPECT_EQ(profile_identity("STRASSE"), profile_identity("straße"));
    EXPECT_EQ(profile_identity("I"), "i");
    EXPECT_NE(profile_identity("I"), profile_identity("ı"));
    EXPECT_NE(profile_identity("İ"), profile_identity("i"));
    // A code stored as a number is compared through its text, so 42 and "42" name the same
    // profile.
    EXPECT_EQ(profile_identity(record(R"({"ident": 42})")), "42");
}

// ------------------------------------------------------------------ library file

TEST_F(Library, WritesTheGoldenLayoutAndReadsItBack) {
    std::vector<ProfileRecord> items;
    // The setters fix the number type as well as the value: set_number writes 60.0 and set_int
    // writes 90. Quotes, backslashes and Turkish letters are included to pin down the escaping.
    ProfileRecord a;
    a.set_text("ident", "ŞEKİL-60");
    a.set_text("description", "Kapı kasası \"geniş\"");
    a.set_number("width", 60.0);
    a.set_number("height", 40.5);
    a.set_number("length", 6000.0);
    a.set_text("material", "Alüminyum");
    a.set_text("surface", "");
    a.set_text("dxf", "C:\\Profiller\\şekil.dxf");
    a.set_int("dxf_rot", 90);
    a.set_flag("dxf_mirror", true);
    a.set_text("source", "morvak");
    items.push_back(a);
    // This record has a whole-number width next to the 60.0 above, lacks most keys and carries a
    // note no getter knows; it must pass through a save unchanged.
    items.push_back(record(R"({"ident": "P2", "width": 60, "dxf_mirror": false, "note": "elle girildi"})"));

    store.save_profiles(items);
    // Comparing bytes also covers indentation, key order and number form, which a comparison of
    // parsed values could let through.
    EXPECT_EQ(read_file(store.profile_file), read_file(fixture("library.json")));
    EXPECT_EQ(store.load_profiles(), items);
    EXPECT_FALSE(fs::exists(home / ".morvak_profiles.json.bak"));  // nothing to back up yet

    // An empty list is still written, as "[]", and the file is not deleted.
    store.save_profiles({});
    EXPECT_EQ(read_file(store.profile_file), "[]");
    EXPECT_TRUE(store.load_profiles().empty());
}

TEST_F(Library, UnreadableLibraryReadsAsEmpty) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The first two rows are valid JSON of the wrong kind, the others cannot be parsed at all.
    // Each must give an empty library, without an exception reaching the caller.
    const Case cases[] = {
        {"object at the top", R"({"ident": "ABC"})"},
        {"text at the top", R"("ABC")"},
        {"malformed", R"([{"ident": "ABC"})"},
        {"not UTF-8", "[{\"ident\": \"\xfe\"}]"},
        {"NaN", R"([{"ident": "ABC", "width": NaN}])"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write(store.profile_file, c.bytes);
        EXPECT_TRUE(store.load_profiles().empty());
        EXPECT_FALSE(store.find_profile("ABC"));
    }
    fs::remove(store.profile_file);
    EXPECT_TRUE(store.load_profiles().empty());
    fs::create_directories(store.profile_file);  // a folder in its place
    EXPECT_TRUE(store.load_profiles().empty());
    // The folder is empty, so a plain remove is enough; it has to go before a file can be written
    // under the same name.
    fs::remove(store.profile_file);

    // Elements that are not objects are left out; the others are kept.
    write(store.profile_file, R"([1, {"ident": "A"}, "B", null, {"ident": "C"}])");
    EXPECT_EQ(idents(store.load_profiles()), (std::vector<std::string>{"A", "C"}));
}

// Files nested far deeper than any library (100000 levels) read as an empty
// library and an empty hidden list, silently.
TEST_F(Library, DeeplyNestedFilesReadAsEmpty) {
    // Code that recurses once per level, while parsing or while destroying the parsed value, could
    // run out of stack at this depth and end the whole test process.
    const int levels = 100000;
    const std::string arrays = std::string(levels, '[') + std::string(levels, ']');
    std::string objects;
    // One object per level, each the value of the key before it; with the closing braces added
    // below the text is valid JSON, so only its depth can be the reason to reject it.
    for (int i = 0; i < levels; ++i) objects += "{\"a\": ";
    objects += "1";
    objects.append(levels, '}');
    // The nesting sits at the top, inside a field of an otherwise good record, in objects instead
    // of arrays, and beside a good hidden code. The good neighbours are not rescued: the whole
    // file reads as empty.
    const std::string texts[] = {
        arrays,
        "[{\"ident\": \"ABC\", \"extra\": " + arrays + "}]",
        "[" + objects + "]",
        "[\"ABC\", " + arrays + "]",
    };
    for (const std::string& text : texts) {
        write(store.profile_file, text);
        EXPECT_TRUE(store.load_profiles().empty());
        EXPECT_FALSE(store.find_profile("ABC"));
        write(store.hidden_file, text);
        EXPECT_TRUE(store._load_hidden().empty());
    }
}

TEST_F(Library, KeepsTheFirstReplacedVersionAsBackupOnly) {
    const std::string original = R"([{"ident": "İLK"}])";
    write(store.profile_file, original);
    // An old time stamp, so that the backup's own time is told apart.
    const auto old_time = fs::last_write_time(store.profile_file) - std::chrono::hours(24 * 400);
    fs::last_write_time(store.profile_file, old_time);

    // The first save creates the backup and the second must leave it alone, or it would hold
    // İKİNCİ instead of the original.
    store.save_profiles({record(R"({"ident": "İKİNCİ"})")});
    store.save_profiles({record(R"({"ident": "ÜÇÜNCÜ"})")});

    const fs::path bak = home / ".morvak_profiles.json.bak";
    EXPECT_EQ(read_file(bak), original);
    // The backup keeps the time of the file it was taken from, not the time of the save.
    EXPECT_EQ(fs::last_write_time(bak), old_time);
    EXPECT_EQ(idents(store.load_profiles()), (std::vector<std::string>{"ÜÇÜNCÜ"}));

    // The malformed library of an earlier run is replaced whole; it survives in the backup.
    fs::remove(bak);
    // The old backup had to be removed first: an existing one is never replaced, so these bytes
    // would not have reached it.
    write(store.profile_file, "{bozuk");
    // The upsert reads the malformed file as an empty library, appends its record and saves, so
    // the result has this one entry.
    store.upsert_profile(record(R"({"ident": "YENİ"})"));
    EXPECT_EQ(read_file(bak), "{bozuk");
    EXPECT_EQ(idents(store.load_profiles()), (std::vector<std::string>{"YENİ"}));

    // Only the target and its backup are left: no temporary file stays behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home)) names.push_back(utf8_of(e.path().filename()));
    // A directory iterator gives names in no fixed order, so they are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".morvak_profiles.json", ".morvak_profiles.json.bak"}));
}

TEST_F(Library, CreatesTheFolderAndReportsWriteFailures) {
    // Neither a nor b exists yet; the save has to create both levels.
    ProfileStore nested(home / "a" / "b" / "profiles.json", home / "hidden.json");
    nested.save_profiles({record(R"({"ident": "A"})")});
    EXPECT_EQ(idents(nested.load_profiles()), (std::vector<std::string>{"A"}));

    // The folder cannot be created: a file stands in its place.
    write(home / "file", "x");
    ProfileStore blocked(home / "file" / "profiles.json", home / "hidden.json");
    // Even an empty list needs the file to be written, so the failure shows without any records.
    EXPECT_THROW(blocked.save_profiles({}), Error);

    // A folder stands where the library should be: the write fails and reaches the caller.
    fs::create_directories(home / "dir.json" / "inner");
    ProfileStore onto_dir(home / "dir.json", home / "hidden.json");
    EXPECT_THROW(onto_dir.save_profiles({}), Error);
    EXPECT_TRUE(fs::is_directory(home / "dir.json" / "inner"));
    // Reading the folder gives an empty library without complaint, so the error comes from the
    // save inside the upsert, which must not swallow it.
    EXPECT_THROW(onto_dir.upsert_profile(record(R"({"ident": "A"})")), Error);
}

TEST_F(Library, RefusesValuesThatWouldMakeTheFileUnreadable) {
    const std::string before = R"([{"ident": "ABC"}])";
    write(store.profile_file, before);
    // JSON has no form for NaN, and a library holding one reads as empty, so a single such width
    // would hide every profile in the file.
    ProfileRecord nan;
    nan.set_text("ident", "N");
    nan.set_number("width", std::nan(""));
    ProfileRecord bad_text;
    bad_text.set_text("ident", "B");
    // The byte 0xFE occurs nowhere in valid UTF-8, so this path cannot be written as JSON text.
    bad_text.set_text("dxf", "/p/\xfe.dxf");
    for (const ProfileRecord& r : {nan, bad_text}) {
        SCOPED_TRACE(r.ident());
        // A good record stands before the refused one: the save is all or nothing, and the good
        // record must not reach the file either.
        EXPECT_THROW(store.save_profiles({record(R"({"ident": "OK"})"), r}), InvalidValue);
        EXPECT_THROW(store.upsert_profile(r), InvalidValue);
        EXPECT_EQ(read_file(store.profile_file), before);
    }
    // The values are checked before the old file is touched, so a refused save does not use up the
    // one backup.
    EXPECT_FALSE(fs::exists(home / ".morvak_profiles.json.bak"));
}

TEST_F(Library, FindAndUpsertCompareCodesCaseFolded) {
    // ABC and abc are the same code to the store, yet both may stand in one file; loading does not
    // merge them.
    write(store.profile_file,
          R"([{"ident": "ABC", "description": "kasa", "dxf": "/p/abc.dxf", "dxf_rot": 90},)"
          R"( {"ident": "STRASSE", "width": 1.0}, {"ident": "abc", "description": "ikinci"},)"
          R"( {"ident": "I"}])");

    ASSERT_TRUE(store.find_profile("abc"));
    EXPECT_EQ(store.find_profile("abc")->description(), "kasa");  // the first of the file
    // The folded code strasse is found from another spelling, though neither text equals the other
    // as written.
    EXPECT_EQ(store.find_profile("Straße")->width(), 1.0);
    EXPECT_EQ(store.find_profile("i")->ident(), "I");
    EXPECT_FALSE(store.find_profile("ı"));
    EXPECT_FALSE(store.find_profile("ABCD"));

    // Merging abc into ABC: the stored spelling becomes abc, other keys stay, in place.
    store.upsert_profile(record(R"({"ident": "abc", "dxf": "/p/yeni.dxf", "dxf_mirror": true})"));
    const auto items = store.load_profiles();
    // Still four entries: the record was merged into the first match and not appended.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].json(), Json::parse(R"({"ident": "abc", "description": "kasa",)"
                                           R"( "dxf": "/p/yeni.dxf", "dxf_rot": 90, "dxf_mirror": true})"));
    EXPECT_EQ(items[2].description(), "ikinci");  // only the first match is merged

    // A new code is appended.
    store.upsert_profile(record(R"({"ident": "ŞEKİL", "width": 60.0})"));
    EXPECT_EQ(idents(store.load_profiles()), (std::vector<std::string>{"abc", "STRASSE", "abc", "I", "ŞEKİL"}));
}

TEST_F(Library, UpsertIntoAMissingLibraryCreatesIt) {
    ProfileRecord r;
    r.set_text("ident", "P1");
    // No file exists at this path; the upsert stores the text without looking for the drawing.
    r.set_text("dxf", utf8_of(home / "p1.dxf"));
    store.upsert_profile(r);
    EXPECT_EQ(store.load_profiles(), std::vector<ProfileRecord>{r});
    EXPECT_FALSE(fs::exists(home / ".morvak_profiles.json.bak"));
}

// ------------------------------------------------------------------ hidden list

TEST_F(Library, HiddenListIsFoldedUniqueAndSortedOnOneLine) {
    // Seven codes fold to five, as Abc meets ABC and Straße meets STRASSE. The order is that of
    // the bytes and not of an alphabet, which puts ölçü after zeta.
    store._save_hidden({"Abc", "ABC", "zeta", "Ölçü", "Straße", "STRASSE", "İnce"});
    EXPECT_EQ(read_file(store.hidden_file), "[\"abc\", \"i̇nce\", \"strasse\", \"zeta\", \"ölçü\"]");
    EXPECT_EQ(store._load_hidden(), (std::vector<std::string>{"abc", "i̇nce", "strasse", "zeta", "ölçü"}));
    EXPECT_FALSE(fs::exists(home / ".morvak_hidden_profiles.json.bak"));

    store._save_hidden({});
    EXPECT_EQ(read_file(store.hidden_file), "[]");
}

TEST_F(Library, HiddenListReadsLeniently) {
    write(store.hidden_file, R"(["ABC", 12, true, null, "Straße"])");
    // Loading folds each entry and turns other values into text, null becoming an empty code, but
    // it neither sorts nor removes anything: the order is that of the file.
    EXPECT_EQ(store._load_hidden(), (std::vector<std::string>{"abc", "12", "true", "", "strasse"}));
    for (const char* bad : {R"({"a": 1})", "[", "\"abc\""}) {
        write(store.hidden_file, bad);
        EXPECT_TRUE(store._load_hidden().empty()) << bad;
    }
    fs::remove(store.hidden_file);
    EXPECT_TRUE(store._load_hidden().empty());

    // A write that cannot happen is ignored.
    ProfileStore nowhere(home / "p.json", home / "missing" / "folder" / "hidden.json");
    // Unlike the library, the hidden list is not worth an error to the caller, and its missing
    // folders are not created.
    EXPECT_NO_THROW(nowhere._save_hidden({"A"}));
    EXPECT_FALSE(fs::exists(home / "missing"));
}

TEST(FilterHidden, DropsHiddenCodesWhateverTheirCase) {
    const std::vector<ProfileRecord> items = {
        record(R"({"ident": "ABC"})"), record(R"({"ident": "def"})"), record(R"({"ident": "Straße"})"),
        record(R"({"ident": "abc", "source": "Nortiva"})"), record(R"({"description": "kodsuz"})")};
    // Both ABC records go, whatever their source. The record without a code reads as "" and stays,
    // since "" is not in this list.
    EXPECT_EQ(idents(filter_hidden_profiles(items, {"Abc", "STRASSE"})), (std::vector<std::string>{"def", ""}));
    // An empty hidden code matches records that have no code, and nothing else.
    EXPECT_EQ(idents(filter_hidden_profiles(items, {""})),
              (std::vector<std::string>{"ABC", "def", "Straße", "abc"}));
    EXPECT_EQ(filter_hidden_profiles(items, {}), items);
}

// ------------------------------------------------------------------ default store

TEST(DefaultStore, LivesInTheHomeFolderAndCanBePointedElsewhere) {
    ProfileStore& s = profile_store();
    EXPECT_EQ(s.profile_file, platform::home_folder() / ".morvak_profiles.json");
    EXPECT_EQ(s.hidden_file, platform::home_folder() / ".morvak_hidden_profiles.json");

    // The default store is one object shared by the whole process, so its paths are kept here and
    // put back at the end for later tests.
    const ProfileStore saved = s;
    const fs::path dir = fs::temp_directory_path() /
                         ("kelvio-proflib-default-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    // The paths are changed before the first write because the free functions below work on this
    // same object and would otherwise write into the real home folder.
    s.profile_file = dir / "profiles.json";
    s.hidden_file = dir / "hidden.json";
    upsert_profile(record(R"({"ident": "A1"})"));
    // The upsert has created the file, so this save is the first to replace one and makes the
    // backup checked below.
    save_profiles(load_profiles());
    _save_hidden({"B"});
    EXPECT_EQ(find_profile("a1")->ident(), "A1");
    EXPECT_EQ(_load_hidden(), std::vector<std::string>{"b"});
    EXPECT_TRUE(fs::exists(dir / "profiles.json.bak"));
    s = saved;
    fs::remove_all(dir);
}

// ------------------------------------------------------------------ folder import

TEST(DxfFolderImportTest, ReadsTheFixtureFolderInWalkingOrder) {
    const fs::path folder = fixture("folder");
    const std::vector<ProfileRecord> existing = {record(R"({"ident": "ABC", "source": "Nortiva"})")};
    // No reader is passed, so the drawings go through the default DXF reader and the widths below
    // are measured ones.
    const DxfFolderImport got = import_dxf_folder(folder, existing);

    // Own files first (case-folded order, the text file and the bare ".dxf" skipped),
    // then the sub-folders; a blank name imports as Profil; ABC makes abc take abc_2;
    // the second Profil 1 becomes Profil 1_2.
    EXPECT_EQ(idents(got.added),
              (std::vector<std::string>{"Profil", "A", "abc_2", "b", "C", "Profil 1", "Profil 1_2"}));
    std::vector<double> widths;
    for (const auto& r : got.added) widths.push_back(r.width());
    // Each width belongs to one drawing, so this list shows which file received which code: the
    // file given abc_2 is the one 50 wide.
    EXPECT_EQ(widths, (std::vector<double>{12, 40, 50, 30, 25, 60, 70}));

    // The import stores absolute paths without dot segments, and the extension keeps its case.
    const fs::path a = fs::absolute(folder).lexically_normal() / "A.DXF";
    Json expected = Json::object();
    expected["ident"] = "A";
    expected["description"] = "";
    expected["width"] = 40.0;
    expected["height"] = 20.0;
    expected["length"] = 6000.0;
    expected["material"] = "Aluminium";
    expected["surface"] = "";
    expected["dxf"] = utf8_of(a);
    expected["dxf_rot"] = 0;
    expected["dxf_mirror"] = false;
    expected["source"] = "morvak";
    EXPECT_EQ(got.added[1].json(), expected);
    // nlohmann compares 6000 and 6000.0 as equal, so the number types, which decide how the file
    // is written, are checked on their own.
    EXPECT_EQ(got.added[1].json()["length"].type(), Json::value_t::number_float);
    EXPECT_EQ(got.added[1].json()["dxf_rot"].type(), Json::value_t::number_integer);

    ASSERT_EQ(got.errors.size(), 1u);
    EXPECT_EQ(got.errors[0].first.filename(), "broken.dxf");
    EXPECT_EQ(got.errors[0].second, "DXF içinde çizgi bulunamadı (LINE/ARC/POLYLINE...)");
}

TEST_F(Library, ImportWalksDepthFirstAndReusesCodesOfFailedFiles) {
    // Folders come in their folded order, each after its own files; the failed
    // x/P.DxF does not take the code P, so x/deep/P.dxf gets it.
    touch("Z.dxf");
    bad("x/P.DxF");
    touch("x/deep/P.dxf");
    touch("Y/P.dxf");
    touch("Y/p.txt");
    bad("y2/Q.DXF");
    const DxfFolderImport got = import_dxf_folder(home / "in", {}, fake_reader);
    // In walking order: Z is taken, x/P.DxF fails, x/deep/P.dxf gets P and Y/P.dxf gets P_2. The
    // text file is passed over, and y2/Q.DXF only adds an error.
    EXPECT_EQ(idents(got.added), (std::vector<std::string>{"Z", "P", "P_2"}));
    EXPECT_EQ(got.added[0].dxf(), utf8_of(home / "in" / "Z.dxf"));
    EXPECT_EQ(got.added[1].dxf(), utf8_of(home / "in" / "x" / "deep" / "P.dxf"));
    EXPECT_EQ(got.added[2].dxf(), utf8_of(home / "in" / "Y" / "P.dxf"));
    ASSERT_EQ(got.errors.size(), 2u);
    EXPECT_EQ(got.errors[0].first, home / "in" / "x" / "P.DxF");
    EXPECT_EQ(got.errors[0].second, "okunamadı: P.DxF");
    EXPECT_EQ(got.errors[1].first, home / "in" / "y2" / "Q.DXF");

    // Codes already taken, whatever their case, are skipped: P_3 is the first free one.
    const DxfFolderImport again = import_dxf_folder(
        home / "in" / "Y", {record(R"({"ident": "p"})"), record(R"({"ident": "p_2"})")}, fake_reader);
    EXPECT_EQ(idents(again.added), std::vector<std::string>{"P_3"});
}

#ifndef _WIN32  // symbolic links and named pipes of POSIX
TEST_F(Library, ImportDoesNotFollowFolderLinksAndSkipsWhatItCannotRead) {
    touch("real/A.dxf");
    fs::create_directories(home / "in2");
    // The drawing behind this folder link must not turn up, whereas B.dxf below links to a file
    // and is read under the link's own name.
    fs::create_directory_symlink(home / "in" / "real", home / "in2" / "linked");
    fs::create_symlink(home / "in" / "real" / "A.dxf", home / "in2" / "B.dxf");
    fs::create_symlink(home / "nowhere.dxf", home / "in2" / "C.dxf");
    // Following this link would lead back into the same folder without end.
    fs::create_directory_symlink(home / "in2", home / "in2" / "loop");
    ::mkfifo((home / "in2" / "D.dxf").c_str(), 0600);

    // D.dxf is a named pipe. Opening one for reading waits until somebody writes to it, so the
    // import must leave it out before it tries to read.
    const DxfFolderImport got = import_dxf_folder(home / "in2", {}, fake_reader);
    EXPECT_EQ(idents(got.added), std::vector<std::string>{"B"});
    // The dangling link and the pipe are passed over silently; errors are kept for files that were
    // tried.
    EXPECT_TRUE(got.errors.empty());

    // A folder that does not exist gives an empty result and no exception.
    const DxfFolderImport none = import_dxf_folder(home / "does-not-exist", {}, fake_reader);
    EXPECT_TRUE(none.added.empty());
    EXPECT_TRUE(none.errors.empty());

    // A name that is not UTF-8 cannot be stored in the library: reported, not added.
    write(home / "in3" / "\xfe.dxf", "x");
    const DxfFolderImport odd = import_dxf_folder(home / "in3", {}, fake_reader);
    EXPECT_TRUE(odd.added.empty());
    ASSERT_EQ(odd.errors.size(), 1u);
}
#endif
