/*
 * Checks the macro engine against small in-memory jobs: macros are stored in a JSON library,
 * placed into a cut, grouped, moved, copied and pasted. Membership of a group lives in the works'
 * own WKelvioMacro keys, so macro_tree can rebuild the groups from a cut whenever a test needs
 * them, and a group is always asked together with the current job. Tests of refused calls on a
 * document take its text, call with bad input and then compare message, text and dirty flag. Tests
 * of the library work on a file in a test folder and compare its bytes in the same way.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/doc.hpp"
#include "support/common.hpp"
#include "support/env.hpp"

using namespace kelvio;
using kelvio::test::failure_of;
namespace fs = std::filesystem;

namespace {

// A job with one bar and two cuts; the first cut holds two holes at X 100 and 150.
struct Job {
    // The pointers below refer to records inside doc. They are good only until that record is
    // deleted or doc.job is replaced, so a test that does either has to fetch its records again.
    Document doc = Document::new_("M1");
    BarRec* bar;
    CutRec* cut;
    CutRec* other;
    WorkRec* a;
    WorkRec* b;
    // The order of the calls matters: a and b become works 0 and 1 of the first cut, and tests
    // that index cut->works or expect a certain leader of a group count on it.
    Job() {
        bar = &doc.add_bar("P60", 50, 40, 6000);
        cut = &doc.add_cut(*bar, 1200);
        other = &doc.add_cut(*bar, 800);
        // The non-ASCII letter in the comment lets the save test tell whether text reaches the
        // file as it is or as an escape sequence.
        a = &doc.add_work(*cut, "D", 1, {{"WX1", 100}, {"WComment", "Delik ş"}});
        b = &doc.add_work(*cut, "D", 1, {{"WX1", 150}});
        // Cleared last, so that a flag found set later comes from the call being tested and not
        // from building the job.
        doc.dirty = false;
    }
};

std::string slurp(const fs::path& p) { return read_file(p); }

// Creates the parent folders first, because ofstream does not. Binary mode keeps line breaks and
// byte order marks exactly as given, and the temporary stream closes at the end of its statement,
// so the bytes are on disk before the caller reads them.
void spit(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Returns a copy of the first group in the cut and skips rows that are single works. It does not
// check that there is just one group, so call it only while the cut holds one. The copy stays
// usable after the temporary rows are gone.
MacroGroup only_group(CutRec& cut) {
    for (const auto& row : macro_tree(cut))
        if (row.group) return *row.group;
    // ADD_FAILURE records the failure but does not leave the function, so an empty group still has
    // to be returned.
    ADD_FAILURE() << "no group";
    return {};
}

// One stored hole.
MacroEntry hole_macro(std::string name = "İki delik") {
    MacroEntry e;
    e.id = "id-1";
    e.name = std::move(name);
    // Makes two works that differ only in WX1, 100 and 150. Their order member is left unset, so
    // placing them has to follow the order in which the values are listed here.
    for (const char* x : {"100", "150"}) {
        StoredWork w;
        // The last two keys are leftovers of an earlier placement: applying the macro has to
        // overwrite WMacroName with the entry's name and drop WKelvioMacroY.
        w.values = ValueMap{{"WType", "D"}, {"WSide", "1"}, {"WX1", x}, {"WY1", "y/2"},
                            {"WMacroName", "eski"}, {"WKelvioMacroY", "3"}};
        e.works.push_back(w);
    }
    return e;
}

}  // namespace

// ---------------------------------------------------------------- names
TEST(OperationMacros, NameKeyFoldsTurkishIs) {
    // All four forms of the letter must give one key, because the library compares names by this
    // key: a user cannot have both "Işık" and "ışık".
    const std::string k = name_key("i");
    for (const char* n : {"I", "İ", "ı", "i"}) EXPECT_EQ(name_key(n), k) << n;
    EXPECT_EQ(name_key("Işık"), name_key("ışık"));
    EXPECT_EQ(name_key("IŞIK"), name_key("ışık"));
    // A longer name that starts with another one is still a different name.
    EXPECT_NE(name_key("Delik"), name_key("Delikler"));
}

TEST(OperationMacros, NameRules) {
    // Sits exactly on the limit. One more letter makes 121 characters and fails, while 119 letters
    // plus ş are 120 characters and pass, although they take 121 bytes in UTF-8.
    const std::string long120(120, 'a');
    struct Case {
        std::string in;
        std::string out;  // the stored name, or the failure message
    } cases[] = {
        {"  Kapı kolu  ", "Kapı kolu"},
        {long120, long120},
        {std::string(119, 'a') + "ş", std::string(119, 'a') + "ş"},  // characters, not bytes
        {long120 + "a", "Makro adı tek satır ve en fazla 120 karakter olmalı."},
        {"Kapı\tkolu", "Makro adı tek satır ve en fazla 120 karakter olmalı."},
        {"Kapı\nkolu", "Makro adı tek satır ve en fazla 120 karakter olmalı."},
        {"", "Makro adı boş olamaz."},
        {" \t ", "Makro adı boş olamaz."},
    };
    // A blank name made of spaces and a tab is reported as empty, not as a name with a bad
    // character, so the ends are trimmed before the text is checked. A tab between two words
    // survives the trimming and is refused.
    for (const auto& c : cases) {
        std::string got;
        // The stored name and the failure message land in the same variable, so one comparison
        // serves both kinds of case. An exception of another type is not caught here and fails the
        // test.
        try {
            got = _name(c.in);
        } catch (const InvalidValue& e) {
            got = e.what();
        }
        EXPECT_EQ(got, c.out) << c.in;
    }
}

// A plain number is simply added to: "100" and 20 give "120", a decimal comma is read as a point,
// and an empty text counts as 0. An expression is wrapped once as (expression) + (number). Later
// shifts change that number instead of adding another term, so "(x/2) + (20)" becomes "(x/2) +
// (25)" after 5 and "x/2" again after -20. Without this, repeated moves would make the text grow
// without end.
TEST(OperationMacros, ShiftKeepsOneAddedTerm) {
    struct Case {
        const char* text;
        double delta;
        const char* out;
    } cases[] = {
        {"100", 20, "120"},          {" 12,5 ", 1, "13.5"},        {"", 3, "3"},
        {"x/2", 20, "(x/2) + (20)"}, {"(x/2) + (20)", -20, "x/2"}, {"(x/2) + (20)", 5, "(x/2) + (25)"},
        {"y/2", 0, "y/2"},           {"(a) + (b)", 1, "((a) + (b)) + (1)"},
        {"((y) + (1)) + (2)", 0.5, "((y) + (1)) + (2.5)"},      {"-(y)", 0.1, "(-(y)) + (0.1)"},
        {"(y/2) + (1e-3)", 1, "(y/2) + (1.001)"},
    };
    // The last term is reused only if it is a number: "(a) + (b)" gets wrapped as a whole, while
    // 1e-3 counts as a number and turns into 1.001. In "((y) + (1)) + (2)" only the outermost term
    // changes, and a delta of 0 leaves an expression without a new term.
    for (const auto& c : cases) EXPECT_EQ(_shift(c.text, c.delta), c.out) << c.text;
}

// ---------------------------------------------------------------- library
// Also for a user whose folder name has letters outside the ANSI code page.
TEST(OperationMacros, LibraryPathFollowsLocalAppData) {
    kelvio::test::ScopedEnv local("LOCALAPPDATA", "/tmp/kelvio-lad Şükrü ı");
    // The expected path is built from a u8 literal, which is read as UTF-8 whatever the active
    // code page is. A path built from a plain narrow string could go wrong in the same way on both
    // sides and hide the error.
    EXPECT_EQ(library_path(), fs::path(u8"/tmp/kelvio-lad Şükrü ı") / "Kelvio" / "operation-macros.json");
}

TEST(OperationMacros, FirstSaveCreatesFolderAndWritesTheFormat) {
    const fs::path dir = kelvio::test::fresh_test_dir("macros");
    const fs::path file = dir / "Kelvio" / "operation-macros.json";
    MacroLibrary lib(file);
    // A file that does not exist reads as an empty library and not as an error; otherwise the
    // first save could never happen.
    EXPECT_TRUE(lib.entries().empty());
    Job j;
    // The four WKelvioMacro keys describe one placement of a macro, not its content, so saving has
    // to leave them out. WMacroName set below is kept in the stored values.
    j.doc.set(*j.a, "WKelvioMacroInstance", "abc");
    j.doc.set(*j.a, "WKelvioMacroBatchX", "200");
    j.doc.set(*j.a, "WKelvioMacroY", "1");
    j.doc.set(*j.a, "WKelvioMacroZ", "2");
    j.doc.set(*j.a, "WMacroName", "eski");
    const MacroEntry saved = lib.save("  Kapı  ", {j.a});
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(saved.id.size(), 36u);
    EXPECT_EQ(saved.name, "Kapı");

    const std::string text = slurp(file);
    // rfind with start 0 finds the text only at the very beginning, so this is a prefix test. It
    // fixes the indentation, the order of the keys and the place of the id in the file.
    EXPECT_EQ(text.rfind("{\n  \"version\": 1,\n  \"macros\": [\n    {\n      \"id\": \"" + saved.id +
                             "\",\n      \"name\": \"Kapı\",\n      \"works\": [\n        {\n"
                             "          \"values\": {\n",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\"WComment\": \"Delik ş\""), std::string::npos);  // not escaped
    EXPECT_NE(text.find("\"WMacroName\": \"eski\""), std::string::npos);
    for (const char* k : {"WUid", "WKelvioMacroInstance", "WKelvioMacroBatchX", "WKelvioMacroY",
                          "WKelvioMacroZ"})
        EXPECT_EQ(text.find(k), std::string::npos) << k;
    // The file ends on its closing brace without a final line break, and its lines are parted by
    // \n alone.
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.find("\"order\""), text.rfind("\"order\""));  // one work

    // Read back: values and order as the record had them, minus the dropped keys.
    const auto all = lib.entries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, saved.id);
    // The expected keys come from the live record in its own order, less WUid and whatever begins
    // with WKelvioMacro. Both the values and the separate order list have to match it, so reading
    // back loses neither a field nor its place.
    std::vector<std::string> expect;
    for (const auto& k : j.a->sec->order())
        if (k != "WUid" && k.rfind("WKelvioMacro", 0) != 0) expect.push_back(k);
    EXPECT_EQ(all[0].works[0].values.keys(), expect);
    EXPECT_EQ(*all[0].works[0].order, expect);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(OperationMacros, SaveRenameDeleteRules) {
    const fs::path file = kelvio::test::fresh_test_dir("macros") / "lib.json";
    MacroLibrary lib(file);
    Job j;
    // Saved with two works on purpose: after the replacement below, a count of 1 shows that the
    // old works were replaced and not added to.
    const MacroEntry first = lib.save("ışık", {j.a, j.b});
    const std::string before = slurp(file);

    // "Işık" and "ışık" have the same name key, so this counts as a duplicate although the bytes
    // differ.
    EXPECT_EQ(failure_of<InvalidValue>([&] { lib.save("Işık", {j.a}); }), "Bu adla bir makro zaten var.");
    // An id that is not in the library is an error; the macro is not quietly added as a new one.
    EXPECT_EQ(failure_of<InvalidValue>([&] { lib.save("Yeni", {j.a}, "no-such-id"); }),
              "Güncellenecek makro bulunamadı.");
    EXPECT_EQ(failure_of<InvalidValue>([&] { lib.save("Yeni", {}); }),
              "Kaydetmek için en az bir işlem seçin.");
    // A work of the second cut: a macro has to come from a single cut, and one work from elsewhere
    // refuses the whole selection.
    WorkRec& far = j.doc.add_work(*j.other, "C", 1);
    EXPECT_EQ(failure_of<InvalidValue>([&] { lib.save("Yeni", {j.a, &far}); }),
              "Aynı kesime ait işlemleri seçin.");
    // One comparison covers the four refusals above: none of them may have rewritten the file, not
    // even with equal content in another layout.
    EXPECT_EQ(slurp(file), before);

    // Replacing by id keeps the id and the place, and may use the same name.
    const MacroEntry second = lib.save("İkinci", {j.b});
    // The new name has the same key as the name the entry already has. It passes because the check
    // for duplicates leaves out the entry that is being replaced.
    const MacroEntry replaced = lib.save("IŞIK", {j.b}, first.id);
    EXPECT_EQ(replaced.id, first.id);
    auto all = lib.entries();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, first.id);
    EXPECT_EQ(all[0].name, "IŞIK");
    EXPECT_EQ(all[0].works.size(), 1u);
    EXPECT_EQ(all[1].id, second.id);

    // Rename: its own name in another case is fine, another's name is not.
    lib.rename(first.id, "ışık");
    EXPECT_EQ(lib.entries()[0].name, "ışık");
    // "ikinci" folds to the key of "İkinci", which belongs to the other entry, so here the same
    // check does refuse.
    EXPECT_EQ(failure_of<InvalidValue>([&] { lib.rename(first.id, "ikinci"); }),
              "Bu adla bir makro zaten var.");
    EXPECT_EQ(failure_of<InvalidValue>([&] { lib.rename("nope", "Başka"); }), "Makro bulunamadı.");
    EXPECT_EQ(failure_of<InvalidValue>([&] { lib.rename(first.id, " "); }), "Makro adı boş olamaz.");

    EXPECT_EQ(failure_of<InvalidValue>([&] { lib.delete_("nope"); }), "Makro bulunamadı.");
    lib.delete_(first.id);
    all = lib.entries();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, second.id);
}

TEST(OperationMacros, DamagedLibraryIsReportedAndNeverOverwritten) {
    // A sound work, used in the cases where the damage lies in the macro around it, so that
    // nothing else can cause the message.
    const std::string work = R"({"values": {"WType": "D", "WX1": "1"}, "order": ["WX1", "WType"]})";
    // Puts the macros into a valid version 1 frame; a case built with it is damaged only further
    // in.
    auto lib_with = [](const std::string& macros) {
        return "{\"version\": 1, \"macros\": [" + macros + "]}";
    };
    auto macro = [](const std::string& id, const std::string& name, const std::string& works) {
        return "{\"id\": \"" + id + "\", \"name\": \"" + name + "\", \"works\": [" + works + "]}";
    };
    // The cases go from the outside in: text that is not JSON or holds the byte FF, which is never
    // valid in UTF-8, then a wrong version or shape, then ids, names and duplicates, and last the
    // type, fields and order of a work. Each text goes to the file as it stands.
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"{not json", "Makro kütüphanesi okunamadı. Dosya değiştirilmedi."},
        {"{\"version\": 1, \"macros\": [\"\xFF\"]}", "Makro kütüphanesi okunamadı. Dosya değiştirilmedi."},
        {"{\"version\": 2, \"macros\": []}", "Makro kütüphanesinin biçimi desteklenmiyor. Dosya değiştirilmedi."},
        {"{\"version\": 1, \"macros\": {}}", "Makro kütüphanesinin biçimi desteklenmiyor. Dosya değiştirilmedi."},
        {"[]", "Makro kütüphanesinin biçimi desteklenmiyor. Dosya değiştirilmedi."},
        {lib_with("{\"name\": \"a\", \"works\": [" + work + "]}"), "Makro kimliği okunamadı."},
        {lib_with(macro("", "a", work)), "Makro kimliği okunamadı."},
        {lib_with(macro("1", "a", work) + "," + macro("1", "b", work)), "Kütüphanede yinelenen makro var."},
        {lib_with(macro("1", "Işık", work) + "," + macro("2", "ışık", work)),
         "Kütüphanede yinelenen makro var."},
        {lib_with(macro("1", " ", work)), "Makro adı boş olamaz."},
        {lib_with(macro("1", "a", "")), "Makronun işlem listesi boş veya okunamıyor."},
        {lib_with(macro("1", "a", "3")), "Makrodaki işlem verisi okunamadı."},
        {lib_with(macro("1", "a", R"({"values": []})")), "Makrodaki işlem verisi okunamadı."},
        {lib_with(macro("1", "a", R"({"values": {"WType": "D", "W=1": "1"}})")),
         "Makrodaki işlem alanları geçersiz."},
        {lib_with(macro("1", "a", R"({"values": {"WType": "D", "WX1": "1\n2"}})")),
         "Makrodaki işlem alanları geçersiz."},
        {lib_with(macro("1", "a", R"({"values": {"WType": "D", "WX1": 1}})")),
         "Makrodaki işlem alanları geçersiz."},
        {lib_with(macro("1", "a", R"({"values": {"WType": "Q"}})")), "Makroda desteklenmeyen işlem tipi var."},
        {lib_with(macro("1", "a", R"({"values": {"WX1": "1"}})")), "Makroda desteklenmeyen işlem tipi var."},
        {lib_with(macro("1", "a", R"({"values": {"WType": "D"}, "order": "WType"})")),
         "Makrodaki işlem sırası geçersiz."},
        {lib_with(macro("1", "a", R"({"values": {"WType": "D"}, "order": [1]})")),
         "Makrodaki işlem sırası geçersiz."},
    };
    const fs::path file = kelvio::test::fresh_test_dir("macros") / "lib.json";
    Job j;
    for (const auto& c : cases) {
        spit(file, c.text);
        // A new library for each case, so that nothing read from an earlier text can answer for
        // this one.
        MacroLibrary lib(file);
        // Saving and deleting have to read the library before they change it, so they give the
        // same message as a plain read. For delete_ this also means that the damage is reported
        // before the question whether macro "1" exists.
        EXPECT_EQ(failure_of<InvalidValue>([&] { lib.entries(); }), c.message) << c.text;
        EXPECT_EQ(failure_of<InvalidValue>([&] { lib.save("Yeni", {j.a}); }), c.message) << c.text;
        EXPECT_EQ(failure_of<InvalidValue>([&] { lib.delete_("1"); }), c.message) << c.text;
        EXPECT_EQ(slurp(file), c.text);
    }
    // Works of two cuts are refused before the file is read.
    WorkRec& far = j.doc.add_work(*j.other, "C", 1);
    // The file still holds the last damaged text, so a library that read it first would complain
    // about the order list instead.
    EXPECT_EQ(failure_of<InvalidValue>([&] { MacroLibrary(file).save("Yeni", {j.a, &far}); }),
              "Aynı kesime ait işlemleri seçin.");
}

TEST(OperationMacros, ReadsByteOrderMarkAndOrderRules) {
    const fs::path file = kelvio::test::fresh_test_dir("macros") / "lib.json";
    // The text begins with the UTF-8 byte order mark, which has to be skipped before parsing. The
    // order list names WY1 twice and also a key that has no value.
    spit(file,
         "\xEF\xBB\xBF{\"version\": 1, \"macros\": [{\"id\": \"x\", \"name\": \"Ç\", \"works\": "
         "[{\"values\": {\"WType\": \"C\", \"WX1\": \"5\", \"WY1\": \"2\"}, \"order\": [\"WY1\", "
         "\"Nope\", \"WY1\"]}]}]}");
    const auto all = MacroLibrary(file).entries();
    ASSERT_EQ(all.size(), 1u);
    const Section sec = _work(all[0].works[0]);
    EXPECT_EQ(sec.name, "WORK");
    // WY1 comes first because the list names it; its repetition and the unknown "Nope" are passed
    // over. The keys the list leaves out, WType and WX1, follow in the order of the values, so no
    // field is lost.
    EXPECT_EQ(sec.order(), (std::vector<std::string>{"WY1", "WType", "WX1"}));
}

// ---------------------------------------------------------------- placing
TEST(OperationMacros, ApplyAppendsFreshInstances) {
    Job j;
    const MacroEntry e = hole_macro();
    const auto first = apply_macro(j.doc, e, j.cut, "0");
    EXPECT_TRUE(j.doc.dirty);
    const auto second = apply_macro(j.doc, e, j.cut, "200");
    // Two works were there and each call adds two, which gives six. The first call fills places 2
    // and 3, the second 4 and 5, and the returned pointers are the records in the cut themselves.
    ASSERT_EQ(j.cut->works.size(), 6u);
    EXPECT_EQ(j.cut->works[2].get(), first[0]);
    EXPECT_EQ(j.cut->works[5].get(), second[1]);

    // A set drops duplicates, so six entries for six works mean that no WUid is shared, neither
    // between the two placements nor with the works that were there before.
    std::set<std::string> uids;
    for (const auto& w : j.cut->works) uids.insert(w->s("WUid"));
    EXPECT_EQ(uids.size(), 6u);
    // One call gives all its works the same instance key and the next call makes a new one; that
    // is how two placements of one macro stay two groups.
    EXPECT_EQ(first[0]->s("WKelvioMacroInstance"), first[1]->s("WKelvioMacroInstance"));
    EXPECT_NE(first[0]->s("WKelvioMacroInstance"), second[0]->s("WKelvioMacroInstance"));
    EXPECT_EQ(first[0]->s("WKelvioMacroInstance").size(), 36u);
    // With a limit of "0" the key is not written at all, whereas 200 is stored. This differs from
    // bind_selection, which writes the "0".
    EXPECT_FALSE(first[0]->raw().contains("WKelvioMacroBatchX"));
    EXPECT_EQ(second[0]->s("WKelvioMacroBatchX"), "200");
    EXPECT_FALSE(second[0]->raw().contains("WKelvioMacroY"));  // stored offsets dropped
    EXPECT_EQ(second[0]->s("WMacroName"), "İki delik");
    // Stored keys keep their places, and WMacroName is overwritten where it stood. The new WUid,
    // instance and limit keys are added at the end.
    EXPECT_EQ(second[0]->sec->order(),
              (std::vector<std::string>{"WType", "WSide", "WX1", "WY1", "WMacroName", "WUid",
                                        "WKelvioMacroInstance", "WKelvioMacroBatchX"}));
    EXPECT_EQ(first[1]->num("WX1"), 150);
    EXPECT_EQ(first[1]->cut, j.cut);
    // The job writes and reads back with the new works.
    const JbxJob back = jbx_from_sections(parse(j.doc.to_text()));
    EXPECT_EQ(back.bars[0]->cuts[0]->works.size(), 6u);
}

TEST(OperationMacros, FailedApplyLeavesTheDocument) {
    Job j;
    const std::string before = j.doc.to_text();
    MacroEntry empty = hole_macro();
    empty.works.clear();
    MacroEntry bad_type = hole_macro();
    // The bad type is in the second work: an apply that checked each work just before adding it
    // would already have left the first one in the cut.
    bad_type.works[1].values.set("WType", "X");
    MacroEntry bad_name = hole_macro(" ");
    // This cut points to the bar, but the bar does not list it. The target has to be found in the
    // job itself; its pointer to a bar is not enough.
    CutRec stray(std::make_shared<Section>("CUT"), j.bar);
    // Four cases use the empty macro together with a bad target or limit and still expect the
    // message about the target or limit. So those are checked before the works of the macro are
    // looked at.
    struct Case {
        const MacroEntry* entry;
        CutRec* target;
        const char* limit;
        const char* message;
    } cases[] = {
        {&empty, j.cut, "0", "Makroda işlem bulunmuyor."},
        {&bad_type, j.cut, "0", "Makroda desteklenmeyen işlem tipi var."},
        {&bad_name, j.cut, "0", "Makro adı boş olamaz."},
        {&empty, nullptr, "0", "Makroyu uygulamak için iş planından bir kesim seçin."},
        {&empty, &stray, "0", "Makroyu uygulamak için iş planından bir kesim seçin."},
        {&empty, j.cut, "abc", "Tek sefer X çalışma aralığı sayısal olmalı."},
        {&empty, j.cut, "-1", "Tek sefer X çalışma aralığı sıfır veya daha büyük olmalı."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of<InvalidValue>([&] { apply_macro(j.doc, *c.entry, c.target, c.limit); }),
                  c.message);
        EXPECT_EQ(j.doc.to_text(), before);
        EXPECT_FALSE(j.doc.dirty);
    }
}

TEST(OperationMacros, TreeGroupsAnInstanceAtItsFirstMember) {
    Job j;
    // The third work, behind b, joins a's instance, so the members of the group are not
    // neighbours.
    WorkRec& c = j.doc.add_work(*j.cut, "C", 1);
    j.doc.set(*j.a, "WKelvioMacroInstance", "one");
    j.doc.set(c, "WKelvioMacroInstance", "one");
    // The group takes the place of its first member and gathers later ones there. Works a, b and c
    // therefore give two rows: the group of a and c, then b.
    const auto rows = macro_tree(*j.cut);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_TRUE(rows[0].group);
    EXPECT_EQ(rows[0].group->works(j.doc.job), (std::vector<WorkRec*>{j.a, &c}));
    EXPECT_EQ(rows[0].group->cut(j.doc.job), j.cut);
    EXPECT_EQ(rows[1].work, j.b);
    const MacroGroup& g = *rows[0].group;
    const JbxJob& job = j.doc.job;
    // No member has a WMacroName yet, so the general name is shown.
    EXPECT_EQ(g.name(job), "Makro");
    EXPECT_EQ(g.key(), macro_tree(*j.cut)[0].group->key());  // stable across rebuilds
    // A group counts as disabled only when all its members are; one active member keeps it active.
    EXPECT_FALSE(g.disabled(job));
    j.doc.set(*j.a, "WDisable", "1");
    EXPECT_FALSE(g.disabled(job));
    j.doc.set(c, "WDisable", "1");
    EXPECT_TRUE(g.disabled(job));
    j.doc.set(*j.a, "WMacroName", "Kol");
    j.doc.set(*j.a, "WKelvioMacroY", "4");
    EXPECT_EQ(g.name(job), "Kol");
    // X is the first member's WX1, while Y and Z come from the stored offsets. WKelvioMacroZ was
    // never set and counts as 0.
    const Point3 p = g.position(job);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 4);
    EXPECT_EQ(p.z, 0);
}

// A group kept (by the plan, the selection or the field panel) while its
// members are deleted, its cut is deleted or the job is reloaded names
// records that are gone: it reads none of them and shows what is left.
TEST(OperationMacros, KeptGroupOutlivesDeletesAndReloads) {
    Job j;
    WorkRec& c = j.doc.add_work(*j.cut, "C", 1, {{"WX1", 300}});
    for (WorkRec* w : {j.a, &c}) {
        j.doc.set(*w, "WKelvioMacroInstance", "one");
        j.doc.set(*w, "WMacroName", "Kol");
    }
    const std::shared_ptr<MacroGroup> g = macro_tree(*j.cut)[0].group;
    ASSERT_TRUE(g);
    // A reference to the job inside doc. The later reload assigns a new value to that same object,
    // so the reference stays valid and shows the new records.
    const JbxJob& job = j.doc.job;

    j.doc.delete_(*j.a);  // the first member goes: the second leads
    EXPECT_EQ(g->works(job), (std::vector<WorkRec*>{&c}));
    EXPECT_EQ(g->position(job).x, 300);
    EXPECT_EQ(g->name(job), "Kol");
    EXPECT_EQ(std::static_pointer_cast<const MacroClip>(copy_macro(*g, job).macro)->works.size(), 1u);
    // The group now stands at the X 300 of its remaining member, so the target 320 is a shift of
    // 20.
    g->move(j.doc, {"320", "0", "0"});
    EXPECT_EQ(c.s("WX1"), "320");

    const std::string text = j.doc.to_text();
    j.doc.job = jbx_from_sections(parse(text));  // a reload: every record is new
    // From here on the pointers in j and the reference c belong to the old job, so what follows
    // reaches its records through j.doc.job. The old group finds no cut and no works, takes the
    // general name, counts as disabled and copies to an empty clip.
    EXPECT_EQ(g->cut(job), nullptr);
    EXPECT_TRUE(g->works(job).empty());
    EXPECT_EQ(g->name(job), "Makro");
    EXPECT_TRUE(g->disabled(job));
    EXPECT_TRUE(std::static_pointer_cast<const MacroClip>(copy_macro(*g, job).macro)->works.empty());
    // Moving a group without members does nothing and is no error, even though the target differs
    // from its last position.
    g->move(j.doc, {"500", "0", "0"});
    EXPECT_EQ(j.doc.to_text(), text);

    // The cut itself deleted under a fresh group of the reloaded job.
    CutRec& cut = *j.doc.job.bars.at(0)->cuts.at(0);
    // The reloaded text still holds c with its instance key, so a new group with one member can be
    // built from it.
    const MacroGroup h = only_group(cut);
    ASSERT_EQ(h.works(job).size(), 1u);
    j.doc.delete_(cut);
    EXPECT_EQ(h.cut(job), nullptr);
    EXPECT_TRUE(h.works(job).empty());
}

TEST(OperationMacros, BindSelectionInPlace) {
    Job j;
    // Offsets left from an earlier group. Binding starts a new group at Y 0 and Z 0, so both have
    // to go.
    j.doc.set(*j.a, "WKelvioMacroY", "7");
    j.doc.set(*j.b, "WKelvioMacroZ", "7");
    j.doc.dirty = false;
    const std::string x1 = j.a->s("WX1");
    const std::string key = bind_selection(j.doc, {j.a, j.b}, " Çift ", "0");
    EXPECT_TRUE(j.doc.dirty);
    for (WorkRec* w : {j.a, j.b}) {
        EXPECT_EQ(w->s("WKelvioMacroInstance"), key);
        EXPECT_EQ(w->s("WMacroName"), "Çift");
        EXPECT_EQ(w->s("WKelvioMacroBatchX"), "0");
        EXPECT_FALSE(w->raw().contains("WKelvioMacroY"));
        EXPECT_FALSE(w->raw().contains("WKelvioMacroZ"));
    }
    EXPECT_EQ(j.a->s("WX1"), x1);
    // Binding a alone takes it out of the first group, since a work holds just one instance key.
    // The limit "12,5" is stored with a decimal point.
    bind_selection(j.doc, {j.a}, "Tek", "12,5");
    EXPECT_EQ(j.a->s("WKelvioMacroBatchX"), "12.5");
    EXPECT_NE(j.a->s("WKelvioMacroInstance"), key);

    WorkRec& far = j.doc.add_work(*j.other, "C", 1);
    const std::string with_far = j.doc.to_text();
    j.doc.dirty = false;
    // An empty selection is refused with the same message as works of different cuts.
    struct Case {
        std::vector<WorkRec*> works;
        const char* name;
        const char* limit;
        const char* message;
    } cases[] = {
        {{j.a, &far}, "Ad", "0", "Aynı kesime ait işlemleri seçin."},
        {{}, "Ad", "0", "Aynı kesime ait işlemleri seçin."},
        {{j.a}, "", "0", "Makro adı boş olamaz."},
        {{j.a}, "Ad", "x", "Tek sefer X çalışma aralığı sayısal olmalı."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of<InvalidValue>([&] { bind_selection(j.doc, c.works, c.name, c.limit); }),
                  c.message);
        EXPECT_EQ(j.doc.to_text(), with_far);
        EXPECT_FALSE(j.doc.dirty);
    }
}

// ---------------------------------------------------------------- moves
TEST(OperationMacros, MoveShiftsMembersAsARigidBody) {
    // The group starts at X 100 with no offsets, so target 120 moves both holes by 20, to 120 and
    // 170. A move in Y or Z goes to a different field on each face: Y 5 lowers WY1 from 10 to 5 on
    // face 1, raises WHeight to 5 on face 2, raises WY1 on face 6 and lowers WHeight on face 3. Z
    // 3 raises WHeight on face 1 but WY1 on face 2, from -10 to -7.
    struct Case {
        const char* name;
        int side;
        const char* wy1;
        std::array<std::string, 3> to;  // relative to (100, 0, 0)
        const char* wx1_a;
        const char* wy1_a;
        const char* height_a;
        const char* wx1_b;
    } cases[] = {
        {"x by 20", 1, "10", {"120", "0", "0"}, "120", "10", "0", "170"},
        {"decimal comma", 1, "10", {"99,5", "0", "0"}, "99.5", "10", "0", "149.5"},
        {"top face 5 to the front", 1, "10", {"100", "5", "0"}, "100", "5", "0", "150"},
        {"top face 3 up", 1, "10", {"100", "0", "3"}, "100", "10", "3", "150"},
        {"front face 5 to the front", 2, "-10", {"100", "5", "0"}, "100", "-10", "5", "150"},
        {"front face 3 up", 2, "-10", {"100", "0", "3"}, "100", "-7", "0", "150"},
        {"bottom face 5 to the front", 6, "-10", {"100", "5", "0"}, "100", "-5", "0", "150"},
        {"rear face 5 to the front", 3, "10", {"100", "5", "0"}, "100", "10", "-5", "150"},
    };
    for (const auto& c : cases) {
        Job j;
        for (WorkRec* w : {j.a, j.b}) {
            j.doc.set(*w, "WSide", std::int64_t{c.side});
            j.doc.set(*w, "WY1", c.wy1);
        }
        bind_selection(j.doc, {j.a, j.b}, "G", "0");
        only_group(*j.cut).move(j.doc, c.to);
        EXPECT_EQ(j.a->s("WX1"), c.wx1_a) << c.name;
        EXPECT_EQ(j.a->s("WY1"), c.wy1_a) << c.name;
        // The default "0" covers members whose height was never written because the move did not
        // need it.
        EXPECT_EQ(j.a->s("WHeight", "0"), c.height_a) << c.name;
        EXPECT_EQ(j.b->s("WX1"), c.wx1_b) << c.name;
        // The offsets are stored on the second member too, so the position can still be read if
        // the first one is deleted.
        EXPECT_EQ(j.b->s("WKelvioMacroY"), c.to[1]) << c.name;
        EXPECT_EQ(j.b->s("WKelvioMacroZ"), c.to[2]) << c.name;
        const Point3 p = only_group(*j.cut).position(j.doc.job);
        EXPECT_EQ(p.y, std::stod(c.to[1])) << c.name;
    }
}

TEST(OperationMacros, MoveOfExpressionsAndBack) {
    Job j;
    j.doc.set(*j.a, "WX1", "x/2");
    bind_selection(j.doc, {j.a, j.b}, "G", "0");
    // The cut is 1200 long, so x/2 puts the leading work at 600 and target 620 is a shift of 20.
    // The expression stays an expression, and the plain 150 of the other hole becomes 170.
    only_group(*j.cut).move(j.doc, {"620", "0", "0"});
    EXPECT_EQ(j.a->s("WX1"), "(x/2) + (20)");
    EXPECT_EQ(j.b->s("WX1"), "170");
    only_group(*j.cut).move(j.doc, {"600", "0", "0"});
    EXPECT_EQ(j.a->s("WX1"), "x/2");
    EXPECT_EQ(j.b->s("WX1"), "150");
    // No change at all: the document stays clean.
    j.doc.dirty = false;
    // The target with its spaces is read as the number 600, which is where the group stands
    // already.
    only_group(*j.cut).move(j.doc, {" 600 ", "0", "0"});
    EXPECT_FALSE(j.doc.dirty);
}

TEST(OperationMacros, FailedMoveChangesNothing) {
    Job j;
    WorkRec& end = j.doc.add_work(*j.cut, "D", 4, {{"WX1", 0}});
    bind_selection(j.doc, {j.a, j.b}, "G", "0");
    // Set on the second member only: one mirrored work is enough to stop a move of the group in X.
    j.doc.set(*j.b, "WXMirror", "1");
    Job e;  // a group with an end face member
    WorkRec& e_end = e.doc.add_work(*e.cut, "D", 4, {{"WX1", 0}});
    bind_selection(e.doc, {e.a, &e_end}, "E", "0");
    (void)end;
    // The text 1e999 has the form of a number but is too large for a double, hence its own message
    // about finite values.
    struct Case {
        Job* job;
        std::array<std::string, 3> to;
        const char* message;
    } cases[] = {
        {&j, {"abc", "0", "0"}, "X, Y ve Z için sayısal değer girin."},
        {&j, {"1", "", "0"}, "X, Y ve Z için sayısal değer girin."},
        {&j, {"1", "0", "1e999"}, "X, Y ve Z sonlu sayılar olmalı."},
        {&j, {"110", "0", "0"}, "Makroyu X yönünde taşımadan önce işlemlerde X aynalamayı kapatın."},
        {&e, {"100", "1", "0"}, "Bu makrodaki uç yüz işlemleri Y veya Z yönünde taşınamıyor."},
    };
    for (const auto& c : cases) {
        c.job->doc.dirty = false;
        const std::string before = c.job->doc.to_text();
        EXPECT_EQ(failure_of<InvalidValue>([&] { only_group(*c.job->cut).move(c.job->doc, c.to); }),
                  c.message);
        EXPECT_EQ(c.job->doc.to_text(), before);
        EXPECT_FALSE(c.job->doc.dirty);
    }
    // The mirrored member does not block Y and Z moves; the end face member moves in X.
    only_group(*j.cut).move(j.doc, {"100", "2", "0"});
    EXPECT_EQ(j.b->s("WKelvioMacroY"), "2");
    only_group(*e.cut).move(e.doc, {"110", "0", "0"});
    EXPECT_EQ(e_end.s("WX1"), "10");
}

// ---------------------------------------------------------------- clipboard
TEST(OperationMacros, CopyAndPasteMakeANewInstance) {
    Job j;
    const std::string src_key = bind_selection(j.doc, {j.a, j.b}, "Kol", "150");
    // Gives the source offsets of 2 and 1 without changing X, so that the paste can show that it
    // carries them along.
    only_group(*j.cut).move(j.doc, {"100", "2", "1"});
    WorkRec& tail = j.doc.add_work(*j.cut, "C", 1, {{"WX1", 900}});
    const std::string before = j.doc.to_text();
    j.doc.dirty = false;
    const ClipboardSnapshot snap = copy_macro(only_group(*j.cut), j.doc.job);
    EXPECT_EQ(snap.kind, "macro");
    EXPECT_FALSE(j.doc.dirty);
    EXPECT_EQ(j.doc.to_text(), before);

    // Goes in right behind j.a: the cut then holds a, first, second, b and tail. The shift of 20
    // turns 100 and 150 into 120 and 170.
    WorkRec& first = paste_macro(j.doc, snap, *j.cut, j.a, 20);
    EXPECT_TRUE(j.doc.dirty);
    ASSERT_EQ(j.cut->works.size(), 5u);
    EXPECT_EQ(j.cut->works[1].get(), &first);  // directly after the selected work
    WorkRec& second = *j.cut->works[2];
    EXPECT_EQ(j.cut->works[4].get(), &tail);
    EXPECT_EQ(first.s("WX1"), "120");
    EXPECT_EQ(second.s("WX1"), "170");
    EXPECT_EQ(first.s("WMacroName"), "Kol");
    EXPECT_EQ(first.s("WKelvioMacroBatchX"), "150");
    EXPECT_EQ(first.s("WKelvioMacroY"), "2");
    EXPECT_EQ(first.s("WKelvioMacroZ"), "1");
    const std::string key = first.s("WKelvioMacroInstance");
    // The copy needs its own instance key; with the source's key both would show up as one group
    // of four works.
    EXPECT_NE(key, src_key);
    EXPECT_EQ(second.s("WKelvioMacroInstance"), key);
    EXPECT_NE(first.s("WUid"), j.a->s("WUid"));
    EXPECT_EQ(first.sec->order(), j.a->sec->order());  // same keys in the same order
    EXPECT_EQ(j.a->s("WX1"), "100");                   // the source is untouched

    // Pasted again at the end, unshifted, into another cut.
    WorkRec& again = paste_macro(j.doc, snap, *j.other);
    EXPECT_EQ(j.other->works.back()->s("WKelvioMacroInstance"), again.s("WKelvioMacroInstance"));
    EXPECT_EQ(again.s("WX1"), "100");
    EXPECT_EQ(again.cut, j.other);
    // The pasted works now lie between a and b, yet the source is still one row, because grouping
    // goes by the key and not by neighbourhood.
    EXPECT_EQ(macro_tree(*j.cut).size(), 3u);  // two groups and the tail
}

TEST(OperationMacros, FailedPasteLeavesTheCut) {
    Job j;
    bind_selection(j.doc, {j.a, j.b}, "Kol", "0");
    j.doc.set(*j.b, "WXMirror", "1");
    const ClipboardSnapshot snap = copy_macro(only_group(*j.cut), j.doc.job);
    const ClipboardSnapshot work_snap = j.doc.copy_snapshot(*j.a);
    j.doc.dirty = false;
    const std::string before = j.doc.to_text();
    // A shift in X is held to the same rule as a move: the mirrored member refuses it, and the
    // first member must not have been added by then.
    EXPECT_EQ(failure_of<InvalidValue>([&] { paste_macro(j.doc, snap, *j.cut, nullptr, 20); }),
              "Makroyu X yönünde taşımadan önce işlemlerde X aynalamayı kapatın.");
    // A snapshot of a single work is the wrong kind here. It raises WrongKind, and the message
    // names the kind that was given.
    EXPECT_EQ(failure_of<WrongKind>([&] { paste_macro(j.doc, work_snap, *j.cut); }),
              "work bu hedefe yapıştırılamaz");
    EXPECT_EQ(j.doc.to_text(), before);
    EXPECT_FALSE(j.doc.dirty);
}

TEST(OperationMacros, FreeAnglePlaneWithOriginPlacesTheGroup) {
    // With an explicit origin, X is the origin plus the work's own X: 100 + 20 = 120. Without the
    // origin key WPTransX does not count, and when the plane cannot be built the position falls
    // back to WX1, so both give 20.
    struct Case {
        const char* name;
        FieldValues keys;
        double x;
    } cases[] = {
        {"origin plus centre", {{"WKelvioSideOrigin", "1"}, {"WPTransX", "100"}, {"WX1", "20"}}, 120},
        {"plane fails", {{"WKelvioSideOrigin", "1"}, {"WPAngleX", "400"}, {"WX1", "20"}}, 20},
        {"no explicit origin", {{"WPTransX", "100"}, {"WX1", "20"}}, 20},
    };
    for (const auto& c : cases) {
        Job j;
        WorkRec& w = j.doc.add_work(*j.cut, "D", 7, c.keys);
        bind_selection(j.doc, {&w}, "A", "0");
        EXPECT_EQ(only_group(*j.cut).position(j.doc.job).x, c.x) << c.name;
    }
    // A plane turned by 90 degrees: an X move shifts the plane's v.
    Job j;
    WorkRec& w = j.doc.add_work(
        *j.cut, "D", 7,
        {{"WKelvioSideOrigin", "1"}, {"WPTransX", "100"}, {"WPAngleZ", "90"}, {"WX1", "20"}, {"WY1", "0"}});
    bind_selection(j.doc, {&w}, "A", "0");
    const double x0 = only_group(*j.cut).position(j.doc.job).x;
    // 17 significant digits are enough to get the same double back from text, so the move is 10
    // and not 10 plus a rounding error.
    only_group(*j.cut).move(j.doc, {text::format_g(x0 + 10, 17), "0", "0"});
    EXPECT_EQ(w.s("WX1"), "20");
    // In the turned plane the second axis runs against the bar's X. Moving by +10 along the bar
    // therefore leaves WX1 alone and takes WY1 from 0 to -10.
    EXPECT_EQ(w.s("WY1"), "-10");
    EXPECT_NEAR(only_group(*j.cut).position(j.doc.job).x, x0 + 10, 1e-9);
}

TEST(OperationMacros, FailedWriteLeavesNoFileBehind) {
    const fs::path dir = kelvio::test::fresh_test_dir("macros");
    // A plain file stands where a folder would be needed, so the folders cannot be created,
    // whatever rights the user running the test has.
    spit(dir / "blocker", "x");
    MacroLibrary lib(dir / "blocker" / "Kelvio" / "operation-macros.json");
    Job j;
    EXPECT_THROW(lib.save("A", {j.a}), Error);
    EXPECT_EQ(slurp(dir / "blocker"), "x");
    // The blocker is still the only entry, so the failed save left neither a folder nor a
    // temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}
