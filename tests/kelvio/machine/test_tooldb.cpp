/*
 * Checks how a cp1252 tool file is split into a head and tool blocks, edited, validated and
 * written back. Text handed to a ToolFile beside a path needs no file there, so most cases stay in
 * memory until a save writes them and the raw bytes are read back. A block keeps its original
 * lines and a set rewrites or inserts one of them, which is why the expectations compare whole
 * lines as well as values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/tooldb.hpp"
#include "support/common.hpp"

namespace fs = std::filesystem;
using kelvio::utf8_of;
using kelvio::ToolBlock;
using kelvio::ToolFile;

namespace {

const fs::path DATA = fs::path(KELVIO_TEST_DATA) / "machine";

struct TempDir : kelvio::test::TempDir {
    TempDir() : kelvio::test::TempDir("kelvio-tooldb") {}
};

// The path names a file that does not exist yet, so the bytes read back come from the save alone.
std::string round_trip(const std::string& bytes) {
    TempDir dir;
    fs::path p = dir.path() / "t.tool";
    ToolFile tf(utf8_of(p), bytes);
    tf.save();
    return kelvio::read_file(p);
}

// Returns a copy of the first block, since the ToolFile that owns it is a temporary gone by the
// end of the statement. The text needs at least one :TOOL line, or at(0) throws.
ToolBlock block_of(const std::string& text) { return ToolFile("mem.tool", text).tools.at(0); }

}  // namespace

TEST(ToolFile, UnchangedFileSavesByteIdentical) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::string body = ":TOOL\nTPlace               = 1 \nTIdent = A\n// c\n";
    // One CR LF is enough to make the whole file CR LF: the "A = 1\n" between two CR LF lines
    // comes back as "A = 1\r\n". A CR alone is no line end and stays inside its line. The five
    // bytes cp1252 leaves undefined each come back as "?", while \x80 and \x9f are defined and
    // survive.
    std::vector<Case> cases = {
        {"lf", body, body},
        {"no final line end", ":TOOL\nTPlace = 1", ":TOOL\nTPlace = 1"},
        {"crlf", "head\r\n:TOOL\r\nTPlace = 1 \r\n\r\n", "head\r\n:TOOL\r\nTPlace = 1 \r\n\r\n"},
        {"mixed becomes crlf", ":TOOL\r\nA = 1\nB = 2\r\n", ":TOOL\r\nA = 1\r\nB = 2\r\n"},
        {"lone cr stays", ":TOOL\nA = 1\rB = 2\n", ":TOOL\nA = 1\rB = 2\n"},
        {"cp1252 text", ":TOOL\nTIdent = Fr\xe4ser \x80\x9f\n", ":TOOL\nTIdent = Fr\xe4ser \x80\x9f\n"},
        {"undefined bytes", ":TOOL\nX = \x81\x8d\x8f\x90\x9d\n", ":TOOL\nX = ?????\n"},
        {"empty", "", ""},
        {"head only", "a\nb\n", "a\nb\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(round_trip(c.in), c.out) << c.name;

    // A file with every kind of line: mixed ends, tabs, unknown keys, a
    // trailing section. Only the lone LF lines and the undefined byte change.
    std::string fixture = kelvio::read_file(DATA / "mixed.tool");
    std::string expected;
    // The test for i == 0 comes first so that fixture[i - 1] is not read before the start; an LF
    // that already has its CR gets no second one.
    for (std::size_t i = 0; i < fixture.size(); ++i) {
        char c = fixture[i];
        if (c == '\n' && (i == 0 || fixture[i - 1] != '\r')) expected += '\r';
        expected += c == '\x81' ? '?' : c;
    }
    EXPECT_EQ(round_trip(fixture), expected);
}

// The file stays cp1252 and what it cannot hold is still written as "?",
// but the save tells which characters: a Turkish letter typed into a name,
// the U+FFFD of a byte cp1252 leaves undefined; nothing for a file that
// loses nothing.
TEST(ToolFile, SaveTellsTheCharactersWrittenAsQuestionMarks) {
    struct Case {
        std::string in;
        std::string ident;  // set as TIdent before the save, unless empty
        std::string bytes;
        std::string replaced;
    };
    const std::vector<Case> cases = {
        {":TOOL\nTIdent = A \n", "Freze \xC5\x9F\xC4\xB1k \xC3\xA4", ":TOOL\nTIdent = Freze ??k \xE4 \n", "\xC5\x9F\xC4\xB1"},
        {":TOOL\nX = \x81\x8D\n", "", ":TOOL\nX = ??\n", "\xEF\xBF\xBD"},
        {":TOOL\nTIdent = Fr\xE4ser \x80\n", "", ":TOOL\nTIdent = Fr\xE4ser \x80\n", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path p = dir.path() / "t.tool";
        ToolFile tf(utf8_of(p), c.in);
        if (!c.ident.empty()) tf.tools.at(0).set("TIdent", c.ident);
        // Starts with junk so that the last row proves the save clears the string when nothing was
        // lost.
        std::string replaced = "stale";
        tf.save({}, &replaced);
        EXPECT_EQ(kelvio::read_file(p), c.bytes) << c.in;
        EXPECT_EQ(replaced, c.replaced) << c.in;
    }
}

TEST(ToolFile, RepositoryToolFileRoundTrips) {
    fs::path repo = fs::path(KELVIO_SOURCE_ROOT) / "machines" / "MX_340_70" / "MX_340_70.tool";
    std::string bytes = kelvio::read_file(repo);
    EXPECT_EQ(round_trip(bytes), bytes);
    ToolFile tf(utf8_of(repo));
    EXPECT_TRUE(tf.crlf);
    // The head of the outside product's tool files: a blank line, the
    // separator, the five materials, three blank lines and the separator.
    EXPECT_EQ(tf.head, (std::vector<std::string>{" ", kelvio::SEP, ":MATERIAL", "MATERIAL_1           = \"Aluminium\" ",
                                                 "MATERIAL_2           = \"Steel\" ", "MATERIAL_3           = \"\" ",
                                                 "MATERIAL_4           = \"\" ", "MATERIAL_5           = \"\" ", " ", " ",
                                                 " ", kelvio::SEP}));
    EXPECT_EQ(kelvio::SEP.size(), 109u);
    ASSERT_EQ(tf.tools.size(), 15u);
    for (const ToolBlock& b : tf.tools) EXPECT_EQ(b.values().size(), 189u);
    EXPECT_TRUE(tf.validate().empty());
}

TEST(ToolFile, SplitsHeadAndBlocks) {
    ToolFile tf(utf8_of(DATA / "mixed.tool"));
    EXPECT_TRUE(tf.crlf);
    EXPECT_EQ(tf.head.size(), 7u);
    ASSERT_EQ(tf.tools.size(), 2u);
    EXPECT_EQ(tf.tools[1].lines.front(), ":tool ");  // any case, blanks around
    const ToolBlock& a = tf.tools[0];
    EXPECT_EQ(a.get("TIdent"), "Fräser € 8mm");
    EXPECT_EQ(a.get("TUnknown_Key"), "something\xEF\xBF\xBDodd");
    EXPECT_EQ(a.get("TDiameter"), "8");  // the first of a repeated key wins
    EXPECT_EQ(a.get("TSpeed"), "18000   // Devir");
    EXPECT_EQ(a.get("Missing", "d"), "d");
    // Lines after the last tool, other sections included, belong to it.
    EXPECT_EQ(tf.tools[1].lines.end()[-2], "EKey                 = 1 ");
    // The empty last line stands for the line end that closes the file; joined again, the lines
    // give that line end back.
    EXPECT_EQ(tf.tools[1].lines.back(), "");

    std::vector<std::string> keys;
    for (const auto& [k, v] : a.values()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"TPlace", "TIdent", "TDiameter", "TSpeed", "TUnknown_Key"}));
}

TEST(ToolFile, Materials) {
    ToolFile tf(utf8_of(DATA / "mixed.tool"));
    EXPECT_EQ(tf.materials(), (std::vector<std::string>{"Alüminyum", "Steel", ""}));
    EXPECT_EQ(ToolFile("x", ":TOOL\nTPlace = 1\n").materials(), (std::vector<std::string>{"Aluminium", "Steel"}));

    ToolFile mats("x", "MATERIAL_1 = \"Aluminium\"\nMATERIAL_2 = \"Steel\"\nMATERIAL_3 = \"\"\n"
                       "MATERIAL_4 = \"Brass\"\nMATERIAL_5 = \"Copper\"\nMATERIAL_6 = \"Zinc\"\n");
    struct Case {
        const char* name;
        int index;
    };
    // The name matches without regard to case or outer blanks, and may be shorter or longer than
    // the material: "Stee" finds Steel, "brassy" finds Brass. The empty MATERIAL_3 must not count
    // as a match, or "Wood" could give 2 instead of the fallback 0. Zinc stands sixth, yet its
    // index is held to 4.
    for (Case c : std::vector<Case>{{"aluminium", 0}, {" STEEL ", 1}, {"Stee", 1}, {"brassy", 3},
                                    {"Copp", 4}, {"Zinc", 4}, {"", 0}, {"Wood", 0}})
        EXPECT_EQ(mats.material_index(c.name), c.index) << c.name;
}

TEST(ToolBlock, SetKeepsTheLineAroundTheValue) {
    struct Case {
        std::string line;
        std::string out;
    };
    // What stands before the "=" is kept as typed, tabs and indentation included, and at most one
    // blank after it: "=  3" becomes "= 6", "=3" becomes "=6". The rest of the line is replaced by
    // the value and one blank, so a comment behind the old value is lost.
    std::vector<Case> cases = {
        {"TDiameter            = 3 ", "TDiameter            = 6 "},
        {"  TDiameter=3   // alt", "  TDiameter=6 "},
        {"TDiameter\t=\t3", "TDiameter\t=\t6 "},
        {"TDiameter =  3", "TDiameter = 6 "},
    };
    for (const Case& c : cases) {
        ToolBlock b = block_of(":TOOL\n" + c.line + "\n");
        b.set("TDiameter", 6.0);
        EXPECT_EQ(b.lines.at(1), c.out) << c.line;
    }
}

TEST(ToolBlock, ValueFormatting) {
    struct Case {
        double v;
        const char* text;
    };
    // Values are rounded to six decimals and then written as short as possible: 1.23456789 gives
    // 1.234568 and 0.30000000000000004 gives 0.3. So 1e-7 becomes 0, and a negative value that
    // rounds to zero loses its sign. 0.00005 survives the rounding but comes out as 5e-05, whereas
    // 1e20 is written out in full digits.
    for (Case c : std::vector<Case>{{5.0, "5"},
                                    {-2.0, "-2"},
                                    {1e20, "100000000000000000000"},
                                    {1.23456789, "1.234568"},
                                    {-2.5, "-2.5"},
                                    {0.00005, "5e-05"},
                                    {1e-7, "0"},
                                    {-1e-7, "0"},
                                    {-0.0, "0"},
                                    {0.1 + 0.2, "0.3"}})
        EXPECT_EQ(ToolBlock::format_number(c.v), c.text) << c.v;

    ToolBlock b = block_of(":TOOL\nA = x\n");
    b.set("A", true);
    EXPECT_EQ(b.get("A"), "1");
    b.set("A", false);
    EXPECT_EQ(b.get("A"), "0");
    b.set("A", 42);
    EXPECT_EQ(b.get("A"), "42");
    // A string literal converts to bool more readily than to std::string, so without an overload
    // that takes it as text this call would store "1".
    b.set("A", "12,5 mm");
    EXPECT_EQ(b.get("A"), "12,5 mm");

    // A line break in a value never splits the line.
    b.set("A", "x\r\n:TOOL\nTPlace = 9");
    b.set("New", "a\nb");
    EXPECT_EQ(b.lines, (std::vector<std::string>{":TOOL", "A = x  :TOOL TPlace = 9 ", "New                  = a b ", ""}));
}

TEST(ToolBlock, SetOfAMissingKeyInsertsAfterTheLastKeyedLine) {
    ToolBlock b = block_of(":TOOL\nTPlace = 1\n// yorum\n\n");
    b.set("TSpeed", 12000.0);
    EXPECT_EQ(b.lines, (std::vector<std::string>{":TOOL", "TPlace = 1", "TSpeed               = 12000 ",
                                                 "// yorum", "", ""}));
    EXPECT_EQ(b.get("TSpeed"), "12000");
    // index maps a key to the position of its line in the block, so an insertion has to keep it in
    // step with lines.
    EXPECT_EQ(b.index.at("TSpeed"), 2u);

    ToolBlock empty = block_of(":TOOL\n// nothing\n");
    empty.set("TPlace", 3);
    EXPECT_EQ(empty.lines.at(1), "TPlace               = 3 ");

    // Never inside a section that follows the last tool.
    ToolBlock last = block_of(":TOOL\nTPlace = 1\n" + kelvio::SEP + "\n:END\nEKey = 1\n");
    // EKey is the last keyed line of the block but lies past the separator, so the search for the
    // insertion point has to stop there.
    last.set("TNew", "x");
    EXPECT_EQ(last.lines.at(2), "TNew                 = x ");
    EXPECT_EQ(last.lines.at(4), ":END");
}

TEST(ToolBlock, NumReadsPlainDecimalsOnly) {
    // A comma reads as the decimal point and an exponent is accepted, but nothing is evaluated:
    // "2+3" gives the default, as do text, an empty value and a missing key.
    ToolBlock b = block_of(":TOOL\nA = 12,5\nB = 1e3\nC = 2+3\nD = abc\nE =\nF = -.5\n");
    EXPECT_DOUBLE_EQ(b.num("A"), 12.5);
    EXPECT_DOUBLE_EQ(b.num("B"), 1000.0);
    EXPECT_DOUBLE_EQ(b.num("C", 7.0), 7.0);
    EXPECT_DOUBLE_EQ(b.num("D", 7.0), 7.0);
    EXPECT_DOUBLE_EQ(b.num("E", 7.0), 7.0);
    EXPECT_DOUBLE_EQ(b.num("F"), -0.5);
    EXPECT_DOUBLE_EQ(b.num("Missing", -1.0), -1.0);

    ToolBlock c = b.clone();
    c.set("A", 1.0);
    EXPECT_EQ(b.get("A"), "12,5");
    EXPECT_EQ(c.get("A"), "1");
}

// A value without a finite number is no number for the block reader, as
// for every typed number: the default applies, and the save check then
// weighs the default (a mill of diameter 0), as the machine set-up loads it.
TEST(ToolBlock, AValueWithoutAFiniteNumberIsNoNumber) {
    const char* const values[] = {"1e400", "9e999", "-1e400", "1,5e400", "inf", "-inf", "nan", "Infinity"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        const std::string text = std::string(":TOOL\nTPlace = 5\nTIdent = F5\nTDiameter = ") + v + "\n";
        ToolFile tf("x", text);
        EXPECT_DOUBLE_EQ(tf.tools[0].num("TDiameter", 7.0), 7.0);
        std::vector<std::string> said;
        for (const auto& e : tf.validate()) said.push_back(kelvio::marks::plain(e));
        EXPECT_EQ(said, std::vector<std::string>{"T5: çap 0 olamaz"});
        const std::vector<kelvio::Tool> tools = kelvio::tools_of(tf);
        ASSERT_EQ(tools.size(), 1u);
        EXPECT_EQ(tools[0].diameter, 0.0);
    }
    // too small for a double is zero, as a typed number reads
    ToolBlock tiny = block_of(":TOOL\nTDiameter = 1e-400\n");
    EXPECT_EQ(tiny.num("TDiameter", 7.0), 0.0);
}

TEST(ToolFile, AddCopyRemoveAndFind) {
    ToolFile tf("x", ":TOOL\nTPlace = 1\nTIdent = A\n:TOOL\nTPlace = 2\n:TOOL\nTPlace = 4\n");
    EXPECT_FALSE(tf.dirty);
    // The copy takes the lowest free place, 3 between 2 and 4, and its name and description are
    // made from that number. TDescription is absent from the source block, so it is inserted.
    ToolBlock& nb = tf.add_copy(tf.tools[0]);
    EXPECT_TRUE(tf.dirty);
    EXPECT_EQ(nb.get("TPlace"), "3");
    EXPECT_EQ(nb.get("TIdent"), "Yeni takım T3");
    EXPECT_EQ(nb.get("TDescription"), "Yeni takım T3");
    ASSERT_EQ(tf.tools.size(), 4u);
    EXPECT_EQ(&tf.tools.back(), &nb);
    EXPECT_EQ(tf.tools[0].get("TIdent"), "A");

    ASSERT_NE(tf.find(4), nullptr);
    EXPECT_EQ(tf.find(4), &tf.tools[2]);
    EXPECT_EQ(tf.find(7), nullptr);

    tf.dirty = false;
    tf.remove(tf.tools[1]);
    EXPECT_TRUE(tf.dirty);
    EXPECT_EQ(tf.find(2), nullptr);
    EXPECT_EQ(tf.tools.size(), 3u);
    EXPECT_EQ(tf.add_copy(tf.tools[0]).get("TPlace"), "2");
}

TEST(ToolFile, Validate) {
    // Messages come in file order. A repeated number is reported against the latest earlier tool
    // that has it, so three tools at 5 give A / B and then B / C, not A / C. A missing TDiameter
    // counts as 0, while the saw at place 41 draws no message for its 0.
    ToolFile tf("x",
                ":TOOL\nTPlace = 5\nTIdent = A\nTDiameter = 3\n"
                ":TOOL\nTPlace = 5\nTIdent = B\nTDiameter = 3\n"
                ":TOOL\nTPlace = 41\nTIdent = S\nTType = saw\nTDiameter = 0\n"
                ":TOOL\nTPlace = 7\nTIdent = M\n"
                ":TOOL\nTPlace = 5\nTIdent = C\nTDiameter = 3\n");
    // (read plain: the tools' names and numbers are marked as data)
    std::vector<std::string> said;
    for (const auto& e : tf.validate()) said.push_back(kelvio::marks::plain(e));
    EXPECT_EQ(said, (std::vector<std::string>{"T5 numarası iki kez kullanılmış (A / B)",
                                              "T7: çap 0 olamaz",
                                              "T5 numarası iki kez kullanılmış (B / C)"}));
}

TEST(ToolFile, FirstSaveKeepsBackup) {
    TempDir dir;
    fs::path p = dir.path() / "m.tool";
    fs::path bak = dir.path() / "m.tool.bak";
    const std::string original = ":TOOL\r\nTPlace = 1\r\n";
    kelvio::write_file_durable(p, original);
    // The file is dated two days back so that a backup stamped with the present time would show.
    const auto stamp = fs::last_write_time(p) - std::chrono::hours(48);
    fs::last_write_time(p, stamp);

    ToolFile tf(utf8_of(p));
    tf.tools[0].set("TPlace", 2);
    tf.add_copy(tf.tools[0]);
    EXPECT_EQ(tf.save(), utf8_of(p));
    EXPECT_FALSE(tf.dirty);
    EXPECT_EQ(kelvio::read_file(bak), original);
    EXPECT_EQ(fs::last_write_time(bak), stamp);
    // cp1252 has no dotless i: the new tool's name is stored with "?".
    EXPECT_EQ(kelvio::read_file(p),
              ":TOOL\r\nTPlace = 2 \r\n\r\n:TOOL\r\nTPlace = 1 \r\nTIdent               = Yeni tak?m T1 \r\n"
              "TDescription         = Yeni tak?m T1 \r\n");

    ToolFile again(utf8_of(p));
    again.tools[0].set("TPlace", 9);
    again.save();
    EXPECT_EQ(kelvio::read_file(bak), original);  // later saves leave the backup alone

    fs::path other = dir.path() / "copy.tool";
    again.save(utf8_of(other));
    EXPECT_FALSE(fs::exists(dir.path() / "copy.tool.bak"));  // nothing to keep for a new file
    EXPECT_EQ(kelvio::read_file(other), kelvio::read_file(p));
}

TEST(ToolFile, SaveToAResourcePathWithoutAuthorisationKeepsDirty) {
    // Without a provider a resource path can be neither read nor written. The provider is set
    // outside the ToolFile, so it is cleared here in case an earlier test left one.
    kelvio::set_resource_provider(std::nullopt);
    // With the bytes given nothing is read, so this succeeds where the same path without bytes
    // throws below.
    ToolFile tf("kelvio-machine://MX_340_70/MX_340_70.tool", std::string(":TOOL\nTPlace = 1\n"));
    tf.add_copy(tf.tools[0]);
    EXPECT_THROW(tf.save(), kelvio::PermissionDenied);
    EXPECT_TRUE(tf.dirty);
    EXPECT_THROW(ToolFile("kelvio-machine://MX_340_70/MX_340_70.tool"), kelvio::PermissionDenied);
    EXPECT_THROW(ToolFile(utf8_of(DATA / "no-such.tool")), kelvio::NotFound);
}
