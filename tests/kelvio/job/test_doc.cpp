/*
 * Checks a job document from its text form to the file on disk and back. Most tests build a
 * Document from section text or the template, change records or options, and then look at what
 * to_text returns or save writes. Many reopen the saved file with Document::open, so writer and
 * reader are held to the same format. Writing has side effects the tests depend on: to_text
 * renumbers bars and cuts in the records, and save moves the document to the new path and clears
 * dirty only once the write has succeeded. Files go to one temporary folder per process, and the
 * template path is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/machine/tooldb.hpp"
#include "support/common.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

// The process id in the name keeps test programs running side by side out of each other's files.
// create_directories accepts a folder that already exists, so every caller may ask again.
fs::path temp_dir() {
    const fs::path dir = fs::temp_directory_path() / ("kelvio_test_doc_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

// Binary mode keeps each "\n" and each byte as given. The stream is a temporary that closes at the
// end of its statement, so the file is complete before the path is returned.
fs::path write_temp(const std::string& name, const std::string& bytes) {
    const fs::path p = temp_dir() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

// Goes straight from text to records, past the file and its cp1254 decoding, so non-ASCII input
// here is UTF-8.
Document doc_of(const std::string& text) {
    Document d;
    d.job = jbx_from_sections(parse(text));
    return d;
}

// Accepts a braced, lower-case version 4 UUID: 36 characters plus two braces make 38. The opening
// brace shifts every position by one, so the hyphens stand at 9, 14, 19 and 24, the version digit
// at 15 and the variant digit, which must be 8, 9, a or b, at 20. The length test comes first,
// which keeps front, back and the fixed indexes within the string.
bool is_uid(const std::string& s) {
    if (s.size() != 38 || s.front() != '{' || s.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const char c = s[i];
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return s[15] == '4' && std::string("89ab").find(s[20]) != std::string::npos;
}

// Three values here differ from what is written: BNo 7 and CNo 3 both become 0, the position of
// the only bar and the only cut, and the toolset name becomes empty.
const char* const EXAMPLE_SOURCE =
    ":OPTIONS\n"
    "OScale = 1\n"
    "OActToolset = Nortiva Standart Takimlar\n"
    ":JOB\n"
    "JIdentNo = IS1\n"
    ":BAR\n"
    "BNo = 7\n"
    "BIdentno = P60\n"
    ":CUT\n"
    "CNo = 3\n"
    "CLength = 1000\n"
    ":WORK\n"
    "WType = D\n";

}  // namespace

TEST(DocWriter, ExampleJobIsByteExactAndReadsBack) {
    const std::string golden = read_file(fs::path(KELVIO_TEST_DATA) / "doc" / "example.jbx");
    Document d = doc_of(EXAMPLE_SOURCE);
    EXPECT_EQ(d.to_text(), golden);
    // renumbered in the records, the option kept in memory
    EXPECT_EQ(d.job.bars[0]->s("BNo"), "0");
    // These checks must follow to_text, because that call is what replaces the 7 and the 3 in the
    // records.
    EXPECT_EQ(d.job.bars[0]->cuts[0]->s("CNo"), "0");
    EXPECT_EQ(d.job.options.get("OActToolset"), "Nortiva Standart Takimlar");
    // Renumbering during a write does not count as an edit.
    EXPECT_FALSE(d.dirty);

    // Set by hand so that the false further down can only come from save.
    d.dirty = true;
    const fs::path out = temp_dir() / "example_out.jbx";
    EXPECT_EQ(d.save(utf8_of(out)), utf8_of(out));
    EXPECT_EQ(read_file(out), golden);
    EXPECT_EQ(d.path, utf8_of(out));
    EXPECT_EQ(d.job.path, utf8_of(out));
    EXPECT_FALSE(d.dirty);

    Document back = Document::open(out);
    EXPECT_TRUE(back.job.warnings.empty());
    EXPECT_EQ(back.job.options.keys(), (std::vector<std::string>{"OScale", "OActToolset"}));
    // The default "x" tells a key with an empty value from a missing key: getting "" back means
    // the key was written and only its value was dropped.
    EXPECT_EQ(back.job.options.get("OActToolset", "x"), "");
    EXPECT_EQ(back.job.job->s("JIdentNo"), "IS1");
    ASSERT_EQ(back.job.bars.size(), 1u);
    const BarRec& bar = *back.job.bars[0];
    EXPECT_EQ(bar.sec->line, 14);
    EXPECT_EQ(bar.s("BIdentno"), "P60");
    ASSERT_EQ(bar.cuts.size(), 1u);
    // Each child points back to its parent record, and the reader has to set these pointers to the
    // very objects held in the lists.
    EXPECT_EQ(bar.cuts[0]->bar, &bar);
    EXPECT_EQ(bar.cuts[0]->length(), 1000.0);
    ASSERT_EQ(bar.cuts[0]->works.size(), 1u);
    EXPECT_EQ(bar.cuts[0]->works[0]->wtype(), "D");
    EXPECT_EQ(bar.cuts[0]->works[0]->cut, bar.cuts[0].get());
    // Writing what was just read gives the same bytes again, so repeated open and save does not
    // drift.
    EXPECT_EQ(back.to_text(), golden);
}

// The toolset value is blanked when it contains one of two names anywhere in it, whatever the case
// of the letters. A shortened name such as the fifth one does not match and is kept. Only the
// written text is affected; the option in memory keeps its value.
TEST(DocWriter, ForeignToolsetIsWrittenEmptyInAnyCase) {
    struct Case {
        const char* value;
        bool blank;
    } cases[] = {{"NORTIVA 2020", true}, {"eski salverna seti", true}, {"SalVerna", true},
                 {"Kelvio", false},      {"Nortiv", false},             {"", false}};
    for (const auto& c : cases) {
        Document d;
        d.job.options.set("OActToolset", c.value);
        const std::string text = d.to_text();
        // Option keys are padded to 32 columns, here 11 letters and 21 blanks, and the value is
        // followed by one more blank before CR LF. That trailing blank is there for an empty value
        // too.
        const std::string want = std::string("OActToolset") + std::string(21, ' ') + " = " +
                                 (c.blank ? "" : c.value) + " \r\n";
        EXPECT_NE(text.find(want), std::string::npos) << c.value;
        EXPECT_EQ(d.job.options.get("OActToolset"), c.value);
    }
}

TEST(DocWriter, RenumbersAfterADeletedBarAndSkipsUnknownSections) {
    // Bar C has no BNo on purpose of the last checks, and the line before the first section and
    // the EXTRA section belong to no record.
    Document d = doc_of(
        "free = before any section\n"
        ":JOB\nJIdentNo = R\n"
        ":BAR\nBNo = 0\nBIdentno = A\n:CUT\nCNo = 0\n:CUT\nCNo = 1\n"
        ":BAR\nBNo = 1\nBIdentno = B\n:CUT\nCNo = 0\n:CUT\nCNo = 1\n:CUT\nCNo = 2\n"
        ":BAR\nBIdentno = C\n"
        ":EXTRA\nE = 1\n");
    ASSERT_EQ(d.job.bars.size(), 3u);
    // Bar B moves to index 0 while still holding BNo 1, and its remaining cuts hold CNo 1 and 2.
    // The write has to turn these into 0, 0 and 1.
    d.job.bars.erase(d.job.bars.begin());
    d.job.bars[0]->cuts.erase(d.job.bars[0]->cuts.begin());
    // Reading through f fills the number cache with the old 1, so the later check can tell whether
    // the write touched it.
    const double cached = d.job.bars[0]->f("BNo");
    const std::string text = d.to_text();
    EXPECT_EQ(d.job.bars[0]->s("BNo"), "0");
    EXPECT_EQ(d.job.bars[0]->cuts[0]->s("CNo"), "0");
    EXPECT_EQ(d.job.bars[0]->cuts[1]->s("CNo"), "1");
    EXPECT_FALSE(d.job.bars[1]->sec->contains("BNo"));  // not in its key order: not written
    EXPECT_EQ(d.job.bars[0]->f("BNo"), cached);         // caches are left alone
    EXPECT_EQ(text.find("EXTRA"), std::string::npos);
    EXPECT_EQ(text.find("free"), std::string::npos);
    // C now stands at index 1, but with no BNo key there is no line to carry that number, and B is
    // written as 0. The blanks matter: bar keys are padded to 15 columns and cut keys to 17.
    EXPECT_EQ(text.find("BNo             = 1"), std::string::npos);
    EXPECT_NE(text.find("CNo               = 1\r\n"), std::string::npos);
}

TEST(DocSave, Cp1254WithReplacement) {
    Document d;
    // Ş, İ, ğ and € have a cp1254 byte, the Chinese character has none.
    d.job.job->sec->values.set("JIdentNo", "\xC5\x9Eu \xC4\xB0\xC4\x9F \xE4\xB8\xAD \xE2\x82\xAC");  // "Şu İğ 中 €"
    const fs::path out = temp_dir() / "cp1254.jbx";
    d.save(utf8_of(out));
    const std::string bytes = read_file(out);
    // One UTF-8 character of two or three bytes becomes one byte: Ş is DE, İ is DD, ğ is F0 and €
    // is 80. The character without a byte becomes a single "?".
    EXPECT_NE(bytes.find("JIdentNo         = \xDEu \xDD\xF0 ? \x80\r\n"), std::string::npos);
    Document back = Document::open(out);
    // The "?" is an ordinary character in the file, so the replacement cannot be undone by reading
    // it back.
    EXPECT_EQ(back.job.job->s("JIdentNo"), "\xC5\x9Eu \xC4\xB0\xC4\x9F ? \xE2\x82\xAC");
}

// A cp1254 job with one byte that cp1254 leaves undefined (0x8D, line 7):
// the job keeps its Turkish letters, the load names the line, and a save
// writes the letters back as the cp1254 bytes they were, telling of the one
// character (the U+FFFD of the odd byte) that it wrote as "?".
TEST(DocReader, StrayByteKeepsTheTurkishLetters) {
    const fs::path fixture = fs::path(KELVIO_TEST_DATA) / "doc" / "stray_byte.jbx";
    Document d = Document::open(fixture);
    // The literal is split before the E because a hex escape takes in every hex digit that
    // follows; unsplit, \x9E and the E would form one escape that is too large. The same holds for
    // the 9016 below.
    EXPECT_EQ(d.job.job->s("JIdentNo"), "\xC5\x9E\xC4\xB0\xC5\x9E" "E \xC5\x9F\xC4\xB1\xC4\x9F");  // ŞİŞE şığ
    ASSERT_EQ(d.job.bars.size(), 1u);
    EXPECT_EQ(d.job.bars[0]->s("BSurface"), "RAL\xEF\xBF\xBD" "9016");
    ASSERT_EQ(d.job.bars[0]->cuts.size(), 1u);
    EXPECT_EQ(d.job.bars[0]->cuts[0]->s("CDescription"), "Kap\xC4\xB1 kanad\xC4\xB1");
    ASSERT_EQ(d.job.warnings.size(), 1u);
    // The bad byte is a warning rather than a failed load, and it names the line so that the user
    // can find it.
    EXPECT_EQ(d.job.warnings[0], "Satır 7: cp1254'te karşılığı olmayan bir bayt \"\xEF\xBF\xBD\" olarak okundu");

    const fs::path out = temp_dir() / "stray_byte_saved.jbx";
    std::string replaced;
    // The second argument of save is filled with the characters that had no cp1254 byte, in UTF-8.
    d.save(utf8_of(out), &replaced);
    const std::string bytes = read_file(out);
    // Ş İ Ş E, blank, ş ı ğ as the code page has them, written out by hand.
    EXPECT_NE(bytes.find("JIdentNo         = \xDE\xDD\xDE" "E \xFE\xFD\xF0\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("CDescription      = Kap\xFD kanad\xFD\r\n"), std::string::npos);
    // The odd byte itself is not restored: it was read as U+FFFD, which cp1254 cannot hold, so the
    // file now has "?" in its place.
    EXPECT_NE(bytes.find("BSurface        = RAL?9016\r\n"), std::string::npos);
    EXPECT_EQ(replaced, "\xEF\xBF\xBD");
}

// Each replaced character is told once, in the order of first appearance: in the second case ā
// comes twice but is listed once, ahead of the Chinese character. A "?" already in the value is
// not reported, as the first case shows.
TEST(DocSave, TellsTheCharactersWrittenAsQuestionMarks) {
    struct Case {
        std::string value;
        std::string replaced;
    };
    const std::vector<Case> cases = {
        {"\xC5\x9E\xC4\xB0\xC5\x9E" "E \xE2\x82\xAC ?", ""},               // ŞİŞE € ?: all in cp1254
        {"Al\xC4\x81 \xE4\xB8\xAD\xC4\x81", "\xC4\x81\xE4\xB8\xAD"},          // Alā 中ā
    };
    for (const Case& c : cases) {
        Document d;
        d.job.job->sec->values.set("JIdentNo", c.value);
        // Starts filled so that the first case proves save empties the string when nothing was
        // replaced, and does not merely add to it.
        std::string replaced = "stale";
        d.save(utf8_of(temp_dir() / "told.jbx"), &replaced);
        EXPECT_EQ(replaced, c.replaced) << c.value;
    }
}

// Every separator the key-value reader splits lines at.
const std::vector<std::pair<std::string, std::string>> LINE_SEPARATORS = {
    {"LF", "\n"},         {"CR LF", "\r\n"},     {"CR", "\r"},          {"VT", "\x0B"},
    {"FF", "\x0C"},       {"FS", "\x1C"},        {"GS", "\x1D"},        {"RS", "\x1E"},
    {"NEL", "\xC2\x85"},  {"LS", "\xE2\x80\xA8"}, {"PS", "\xE2\x80\xA9"}};

// The section names and key sets of a text as the shared reader reads it.
std::vector<std::string> shape(const std::string& text) {
    // Values are left out, so two texts have the same shape exactly when their sections and keys
    // agree in name and order. A value that broke its line would show up as an extra section or
    // key.
    std::vector<std::string> out;
    for (const Section& s : parse(text)) {
        std::string line = s.name + ":";
        for (const auto& k : s.order()) line += " " + k;
        out.push_back(line);
    }
    return out;
}

// The value of the first section holding `key`, as the shared reader reads it.
std::string read_back(const std::string& text, const std::string& key) {
    for (const Section& s : parse(text))
        if (s.contains(key)) return s.get(key);
    // A marker that no test value equals, so a lost key fails the comparison with a readable
    // message.
    return "<missing>";
}

TEST(DocSave, NoWriterSplitsALineWithAValue) {
    // Each writer of a file that the key-value reader reads, given one value:
    // its file text, and the key the value stands under.
    struct Writer {
        std::string name;
        std::string key;
        // Takes the raw value and returns the whole file text, so every writer can be run through
        // the same loop whatever object it fills.
        std::function<std::string(const std::string& value)> write;
    };
    const std::string job =
        ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = IS1\n:BAR\nBIdentno = P60\n:CUT\nCLength = 1000\n"
        "CDescription = -\n:WORK\nWType = D\n";
    // Builds a writer for one record key: pick chooses the record in a document made anew on each
    // call, so no value carries over to the next. The inner lambda captures by copy because it
    // outlives this call and its key argument.
    auto edited = [job](auto pick, const std::string& key) {
        return [=](const std::string& value) {
            Document d = doc_of(job);
            d.set(pick(d), key, value);
            return d.to_text();
        };
    };
    const std::vector<Writer> writers = {
        {"option", "OScale",
         [job](const std::string& v) {
             Document d = doc_of(job);
             // Goes around Document::set, so for options the line breaks have to be dealt with
             // when the text is written.
             d.job.options.set("OScale", v);
             return d.to_text();
         }},
        {"job", "JIdentNo", edited([](Document& d) -> Record& { return *d.job.job; }, "JIdentNo")},
        {"bar", "BIdentno", edited([](Document& d) -> Record& { return *d.job.bars[0]; }, "BIdentno")},
        {"cut", "CDescription",
         edited([](Document& d) -> Record& { return *d.job.bars[0]->cuts[0]; }, "CDescription")},
        {"work", "WNote", edited([](Document& d) -> Record& { return *d.job.bars[0]->cuts[0]->works[0]; }, "WNote")},
        {"new bar", "BIdentno",
         [](const std::string& v) {
             Document d = Document::new_();
             d.add_bar(v);
             return d.to_text();
         }},
        {"new cut", "CDescription",
         [](const std::string& v) {
             Document d = Document::new_();
             // The value arrives as an extra key of the new cut, a third way in besides set and
             // the option list.
             d.add_cut(d.add_bar(), 1000, {{"CDescription", v}});
             return d.to_text();
         }},
        {"tool file", "TIdent",
         [](const std::string& v) {
             ToolFile tf("mem.tool", ":TOOL\nTPlace = 1\nTIdent = T1\n:TOOL\nTPlace = 2\n");
             // Only the first tool gets a TIdent here; read_back takes the first section holding
             // the key, so the second tool does not disturb the result.
             tf.tools.at(0).set("TIdent", std::string_view(v));
             return tf.to_text();
         }},
    };
    for (const Writer& w : writers) {
        // The reference shape comes from a harmless value through the same writer, so it already
        // includes whatever keys the template or the writer adds.
        const std::vector<std::string> plain = shape(w.write("X"));
        for (const auto& [name, sep] : LINE_SEPARATORS) {
            // If any separator survived, the reader would see a new BAR section with its own
            // BIdentno in the middle of the record.
            const std::string value = "Kanat yatay" + sep + ":BAR" + sep + "BIdentno = X";
            const std::string text = w.write(value);
            EXPECT_EQ(shape(text), plain) << w.name << " with " << name;
            // Each separator character turns into one blank, so CR LF gives two. NEL, LS and PS
            // are several bytes in UTF-8 but one character, and give one.
            const std::string blanks = name == "CR LF" ? "  " : " ";
            EXPECT_EQ(read_back(text, w.key), "Kanat yatay" + blanks + ":BAR" + blanks + "BIdentno = X")
                << w.name << " with " << name;
        }
    }
}

TEST(DocSave, ALineBreakInAValueComesBackAsABlank) {
    // Through the file on disk (cp1254) and the job reader.
    Document d = doc_of(":JOB\nJIdentNo = IS1\n:BAR\nBIdentno = P60\n:CUT\nCLength = 1000\nCDescription = -\n");
    // The literals are split because B, C and D are hex digits and would otherwise be taken into
    // the escape before them.
    d.set(*d.job.bars[0], "BIdentno", "A\x0B" "B\xC2\x85" "C\xE2\x80\xA8" "D");
    d.set(*d.job.bars[0]->cuts[0], "CDescription", "Kanat yatay\n:BAR\nBIdentno = X");
    // set replaces the separators when it stores the value, so memory and file agree without a
    // reload.
    EXPECT_EQ(d.job.bars[0]->s("BIdentno"), "A B C D");  // held as it is written
    const fs::path out = temp_dir() / "one-line.jbx";
    d.save(utf8_of(out));
    Document back = Document::open(out);
    ASSERT_EQ(back.job.bars.size(), 1u);
    ASSERT_EQ(back.job.bars[0]->cuts.size(), 1u);
    EXPECT_EQ(back.job.bars[0]->s("BIdentno"), "A B C D");
    EXPECT_EQ(back.job.bars[0]->cuts[0]->s("CDescription"), "Kanat yatay :BAR BIdentno = X");
    EXPECT_EQ(back.job.bars[0]->cuts[0]->s("CLength"), "1000");

    // A text that differs from the stored one only by its line breaks
    // changes nothing.
    back.dirty = false;
    back.set(*back.job.bars[0], "BIdentno", "A\nB\nC\nD");
    EXPECT_FALSE(back.dirty);
}

TEST(DocSave, WithoutPathOrOnFailureNothingChanges) {
    Document d;
    d.dirty = true;
    try {
        // With no argument save uses the document's own path, which is empty here.
        d.save();
        ADD_FAILURE() << "saved without a path";
    } catch (const InvalidValue& e) {
        EXPECT_STREQ(e.what(), "Dosya yolu yok");
    }
    d.path = "old.jbx";
    // save does not create missing folders, so this write fails. Path and dirty must be changed
    // after the write and not before it, or the user would lose the note that the job is unsaved.
    EXPECT_THROW(d.save(utf8_of(temp_dir() / "no_such_folder" / "x.jbx")), Error);
    EXPECT_EQ(d.path, "old.jbx");
    EXPECT_TRUE(d.dirty);
}

#ifndef _WIN32
// A save replaces only a plain file: a job saved onto a FIFO, or through the
// user's own link to one, and a tool file saved so, are refused with the
// reason and the FIFO stays; the document stays dirty under its old path.
TEST(DocSave, AFifoInThePlaceOfTheFileIsRefused) {
    // The test needs a folder of its own, because mkfifo fails if the name is already taken by an
    // earlier run.
    const fs::path dir = kelvio::test::fresh_test_dir("kelvio-doc-fifo");
    const fs::path fifo = dir / "is.jbx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, dir / "link.jbx");
    for (const fs::path& target : {fifo, dir / "link.jbx"}) {
        Document d;
        d.path = "old.jbx";
        d.dirty = true;
        // The refusal must come before the file is opened: opening a FIFO for writing waits for a
        // reader, and the test would hang. The message names the path as the caller gave it, so
        // for the link it is the link's name and not its target.
        EXPECT_EQ(kelvio::test::failure_of<WrongKind>([&] { d.save(utf8_of(target)); }),
                  "Dosya yazılamadı: " + utf8_of(target) + " (normal bir dosya değil)");
        EXPECT_EQ(d.path, "old.jbx");
        EXPECT_TRUE(d.dirty);
        ToolFile tools(utf8_of(target), ":TOOL\nTPlace = 1\n");
        EXPECT_THROW(tools.save(), WrongKind);
        // symlink_status does not follow links, so this looks at the FIFO's own entry and would
        // notice if a file had been moved over it.
        EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    }
    fs::remove_all(dir);
}
#endif

TEST(DocReader, OrphansAndSimulationTail) {
    // The reader attaches each CUT to the latest BAR and each WORK to the latest CUT; with no
    // parent the section is skipped with a warning. SIMULATION ends the job part: after it only
    // SIMUWORK sections count, each giving a work, found by its uid, an order number under an X
    // position. The numbers in the margin are the lines that the warnings name.
    const std::string text =
        ":WORK\n"             // 1: orphan
        "WType = C\n"
        ":CUT\n"              // 3: orphan
        ":JOB\n"              // 4
        "JIdentNo = T\n"
        ":BAR\n"              // 6
        "BIdentno = A\n"
        ":WORK\n"             // 8: a bar but no cut yet
        ":CUT\n"              // 9
        ":WORK\nWUid = {a}\n"
        ":WORK\nWUid = {b}\n"
        ":WORK\nWUid = \n"
        ":BAR\n"              // 16: a new bar clears the current cut
        "// comment\n"
        ":WORK\n"             // 18: orphan again
        ":CUT\n"
        ":WORK\nWUid = {b}\n"  // shares {b}: the later work wins
        ":SIMULATION\n"        // 22
        ":BAR\n"               // 23: not read
        ":SIMUWORK\nWpWUid0 = {a}\nWX1 = 10.12345\nWSimuOrderNo = 3.9\n"
        ":SIMUWORK\nWpWUid0 = \nWUid = {a}\nWX1 = 10.1234\nWSimuOrderNo = 4\n"  // same X: replaces
        ":SIMUWORK\nWUid = {a}\nWSimuOrderNo = 7\n"                              // X missing: 0
        ":SIMUWORK\nWUid = {a}\nWX1 = 5+1\nWSimuOrderNo = 8\n"                   // not plain: skipped
        ":SIMUWORK\nWUid = {a}\nWX1 = 6\nWSimuOrderNo = \n"                      // empty: skipped
        ":SIMUWORK\nWUid = {zz}\nWX1 = 1\nWSimuOrderNo = 1\n"                    // no such work
        ":SIMUWORK\nWUid = {b}\nWX1 = -2.5\nWSimuOrderNo = 2\n"
        ":CUT\n"               // 52: not read
        ":WORK\nWUid = {a}\n"  // 53: not read
        ":JOB\nJIdentNo = LATE\n";
    const fs::path p = write_temp("orphans.jbx", text);
    JbxJob job = load_jbx(p);
    EXPECT_EQ(job.path, utf8_of(p));
    // The list is exact: the SIMUWORK entries that are skipped give no warning, and neither does
    // the late JOB.
    EXPECT_EQ(kelvio::test::plain_texts(job.warnings), (std::vector<std::string>{
                                "Satır 1: CUT olmadan WORK bulundu, atlandı",
                                "Satır 3: BAR olmadan CUT bulundu, atlandı",
                                "Satır 8: CUT olmadan WORK bulundu, atlandı",
                                "Satır 18: CUT olmadan WORK bulundu, atlandı",
                                "Satır 23: SIMULATION sonrasındaki BAR okunmadı",
                                "Satır 52: SIMULATION sonrasındaki CUT okunmadı",
                                "Satır 53: SIMULATION sonrasındaki WORK okunmadı",
                            }));
    // A JOB after SIMULATION does not replace the one read before it.
    EXPECT_EQ(job.job->s("JIdentNo"), "T");
    ASSERT_EQ(job.bars.size(), 2u);
    ASSERT_EQ(job.bars[0]->cuts.size(), 1u);
    const auto& works = job.bars[0]->cuts[0]->works;
    ASSERT_EQ(works.size(), 3u);
    // For {a}, 10.12345 and 10.1234 both round to the key 10.123, so order 4 replaces the first
    // entry; the entry without WX1 lands at 0 with 7. The second entry also shows that an empty
    // WpWUid0 falls back to WUid.
    EXPECT_EQ(works[0]->simu_order, (std::map<double, std::int64_t>{{0.0, 7}, {10.123, 4}}));
    EXPECT_TRUE(works[1]->simu_order.empty());  // {b} names the later work
    EXPECT_TRUE(works[2]->simu_order.empty());
    // Both {b} works are in the file, and the entry at -2.5 goes to the one in the second bar.
    // Negative positions are valid keys.
    EXPECT_EQ(job.bars[1]->cuts[0]->works[0]->simu_order, (std::map<double, std::int64_t>{{-2.5, 2}}));

    // saving drops the tail and everything behind it
    Document d = Document::open(p);
    const std::string out = d.to_text();
    EXPECT_EQ(out.find("SIMU"), std::string::npos);
    EXPECT_EQ(out.find("LATE"), std::string::npos);
}

TEST(DocReader, OptionsMergeAndMissingJob) {
    JbxJob job = jbx_from_sections(parse(":OPTIONS\nA = 1\nB = 2\n:OPTIONS\nC = 3\nA = 9\n"));
    // Repeated OPTIONS sections form one list: A keeps its first place but takes the later value
    // 9.
    EXPECT_EQ(job.options.keys(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(job.options.get("A"), "9");
    EXPECT_EQ(job.job->sec->name, "JOB");
    // Lines of a text count from 1, so 0 marks a section that was not read from it. A job without
    // :JOB still gets an empty record, so callers need not test for null.
    EXPECT_EQ(job.job->sec->line, 0);
    EXPECT_TRUE(job.job->raw().empty());
    EXPECT_TRUE(job.bars.empty());
}

TEST(DocNew, FromTemplate) {
    Document d = Document::new_("IS-42");
    EXPECT_FALSE(d.dirty);
    EXPECT_TRUE(d.path.empty());
    EXPECT_TRUE(d.job.bars.empty());
    EXPECT_EQ(d.job.job->s("JIdentNo"), "IS-42");
    EXPECT_TRUE(is_uid(d.job.job->s("JUid"))) << d.job.job->s("JUid");
    ASSERT_TRUE(d.options_order.has_value());

    // opts and job below point into this vector, so it must stay alive and unchanged until the
    // last check.
    const auto protos = parse_file(template_path());
    const Section* opts = nullptr;
    const Section* job = nullptr;
    for (const auto& s : protos) {
        // The first section of a name is the prototype, and the null test keeps a later one from
        // replacing it.
        if (s.name == "OPTIONS" && !opts) opts = &s;
        if (s.name == "JOB" && !job) job = &s;
    }
    ASSERT_TRUE(opts && job);
    // The option order of the template is kept in the document and decides which options are
    // written and in what order.
    EXPECT_EQ(*d.options_order, opts->order());
    EXPECT_EQ(d.job.job->sec->order(), job->order());

    // an option outside the template's order is not written
    d.job.options.set("OExtra", "1");
    const std::string text = d.to_text();
    EXPECT_EQ(text.find("OExtra"), std::string::npos);
    Document back = doc_of(text);
    EXPECT_EQ(back.job.options.keys(), opts->order());
    EXPECT_EQ(back.job.job->sec->order(), job->order());
    // The uid is made once, when the document is created, and is not renewed by writing.
    EXPECT_EQ(back.job.job->s("JUid"), d.job.job->s("JUid"));
    EXPECT_TRUE(back.job.bars.empty());
    EXPECT_EQ(Document::new_().job.job->s("JIdentNo"), "YENI_IS");
}

TEST(DocNew, NewSectionCopiesThePrototype) {
    Document d;
    // Values may be text, whole numbers or doubles, and doubles are written short: 1234.5678 keeps
    // six digits as 1234.57 and 60.0 loses its fraction. The large 2.5e15 is written out in full
    // with ".0" instead.
    SectionPtr a = d._new_section("BAR", {{"BWidth", 60.0},
                                          {"BHeight", 1234.5678},
                                          {"BLength", 2.5e15},
                                          {"BCount", 3},
                                          {"BIdentno", "P50"},
                                          {"BNew", 1e-5}});
    EXPECT_EQ(a->name, "BAR");
    EXPECT_EQ(a->line, 0);
    EXPECT_EQ(a->get("BWidth"), "60");
    EXPECT_EQ(a->get("BHeight"), "1234.57");
    EXPECT_EQ(a->get("BLength"), "2500000000000000.0");
    EXPECT_EQ(a->get("BCount"), "3");
    EXPECT_EQ(a->get("BIdentno"), "P50");
    EXPECT_EQ(a->get("BNew"), "1e-05");
    const auto order = a->order();
    // A key the prototype lacks is added after all of its keys.
    EXPECT_EQ(order.back(), "BNew");
    a->values.set("BIdentno", "changed");
    SectionPtr b = d._new_section("BAR");
    EXPECT_NE(b->get("BIdentno"), "changed");  // the kept prototype is untouched
    EXPECT_FALSE(b->contains("BNew"));
    EXPECT_EQ(b->order(), std::vector<std::string>(order.begin(), order.end() - 1));
}

TEST(DocTemplate, CarriesEveryRecordKey) {
    const auto protos = parse_file(template_path());
    std::map<std::string, std::set<std::string>> keys;
    for (const auto& s : protos) {
        // The name enters the map with its first key, so only the first section that has keys is
        // collected.
        if (keys.count(s.name)) continue;
        for (const auto& k : s.order()) keys[s.name].insert(k);
    }
    const std::map<std::string, std::vector<std::string>> want = {
        {"OPTIONS", {"OScale", "OActToolset", "OSawSecSurf"}},
        {"JOB", {"JIdentNo", "JUid", "info", "info3", "info4"}},
        {"BAR", {"BNo", "BUid", "BIdentno", "BDescription", "BMaterial", "BSurface", "BWidth", "BHeight",
                 "BLength", "BCount", "BOffsetY", "BOffsetZ", "BDisable"}},
        {"CUT", {"CNo", "CUid", "CPartNo", "CDescription", "CLength", "CCount", "CAngleLH", "CAngleRH",
                 "CAngleLV", "CAngleRV", "COffsetX", "COffsetZ", "CDisable", "CGlobalDisable", "CComNo",
                 "CBarCode", "CInfo", "CFrameWidth", "CFrameHeight", "CFrameTrolley", "CFrameSection"}},
        {"WORK", {"WUid", "WType", "WSide", "WComment", "WX1", "WY1", "WHeight", "WAngle", "WXMirror",
                  "WYMirror", "WW1", "WW2", "WW3", "WW4", "WW5", "WDepth", "WPushThrough", "WDisable",
                  "WGlobalDisable", "WCondition", "WMillDir", "WTPreFixTIdent", "WTechSpeed", "WTechFeed",
                  "WTechZFeed", "WDTSecIntr", "WPTransX", "WPTransY", "WPTransZ", "WPAngleX", "WPAngleZ",
                  "WPAngleZ2", "WKelvioSideOrigin", "WPolDist"}},
    };
    for (const auto& [name, list] : want) {
        // The template may hold more keys than listed. If a whole section were absent, keys[name]
        // would make an empty set and each of its keys would be reported.
        for (const auto& k : list) EXPECT_TRUE(keys[name].count(k)) << name << " " << k;
    }
    // stored as CR LF ASCII
    const std::string bytes = read_file(template_path());
    // unsigned char matters: where char is signed, a byte of 0x80 or more would be negative and
    // pass.
    for (unsigned char c : bytes) ASSERT_LT(c, 0x80);
    // The first LF must belong to the first CR LF. With no line break at all, the right side wraps
    // round to 0 while the left is npos, and the check fails too.
    EXPECT_EQ(bytes.find("\n"), bytes.find("\r\n") + 1);
}

TEST(DocTemplate, MissingSectionIsAMissingKey) {
    const fs::path p = write_temp("only_options.jbx", ":OPTIONS\r\nOScale = 1\r\n:OPTIONS\r\nOLater = 2\r\n");
    // The template path is global, so it has to be put back before the test ends or later tests
    // would build documents from this short file.
    const fs::path saved = template_path();
    set_template_path(p);
    EXPECT_THROW(Document::new_(), MissingKey);
    Document d;
    EXPECT_FALSE(d._new_section("OPTIONS")->contains("OLater"));  // only the first section counts
    set_template_path(saved);
    // Succeeds only if prototypes kept from the short file are dropped when the path changes.
    EXPECT_NO_THROW(Document::new_());
}

TEST(DocUid, RandomVersion4) {
    std::set<std::string> seen;
    for (int k = 0; k < 50; ++k) {
        const std::string u = Document::_uid();
        EXPECT_TRUE(is_uid(u)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(DocFind, EachRecordByItsIdAndNothingOnceItIsGone) {
    Document d = doc_of(":JOB\nJIdentNo = R\n:BAR\nBIdentno = A\n:CUT\nCNo = 0\n:WORK\nWType = D\n"
                        ":BAR\nBIdentno = B\n:CUT\nCNo = 0\n:CUT\nCNo = 1\n:WORK\nWType = D\n:WORK\nWType = L\n");
    ASSERT_EQ(d.job.bars.size(), 2u);
    BarRec& b = *d.job.bars[1];
    ASSERT_EQ(b.cuts.size(), 2u);
    ASSERT_EQ(b.cuts[1]->works.size(), 2u);
    // Takes a record of each kind, both first and later in its list, so the search has to go
    // through every level.
    const std::vector<const Record*> records{d.job.job.get(), d.job.bars[0].get(), d.job.bars[0]->cuts[0].get(),
                                             d.job.bars[0]->cuts[0]->works[0].get(), &b, b.cuts[1].get(),
                                             b.cuts[1]->works[1].get()};
    for (const Record* rec : records) {
        EXPECT_EQ(d.job.find(rec->id()), rec);
        EXPECT_EQ(std::as_const(d.job).find(rec->id()), rec);
    }
    // Zero is not the id of any record, so it can stand for "none".
    EXPECT_EQ(d.job.find(0), nullptr);
    // Copied out first, because the records, and with them the reference b, are gone after the
    // pop_back calls below.
    const std::uint64_t work = b.cuts[1]->works[1]->id(), cut = b.cuts[1]->id(), bar = b.id();
    b.cuts[1]->works.pop_back();
    EXPECT_EQ(d.job.find(work), nullptr);
    EXPECT_EQ(d.job.find(cut), b.cuts[1].get());
    d.job.bars.pop_back();
    // The cut was still found a moment ago; it disappears together with the bar that owns it.
    EXPECT_EQ(d.job.find(cut), nullptr);
    EXPECT_EQ(d.job.find(bar), nullptr);
    // A record of another job is not this job's.
    const Document other = doc_of(":JOB\nJIdentNo = S\n:BAR\nBIdentno = C\n");
    // Ids are not positions within a job: d still has a first bar, yet the id of the other job's
    // first bar does not find it.
    EXPECT_EQ(d.job.find(other.job.bars[0]->id()), nullptr);
}
