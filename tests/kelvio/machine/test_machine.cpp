/*
 * Loads machine descriptions and tool files, from the test data, from temporary directories and
 * from the repository's own machine, and checks the values that come out. The tests go from the
 * parts to the whole: merged machine parameters, single tools read from key and value texts, the
 * choice of a tool's technology column and its depth check, then the complete set-up that finds
 * its files, reads tools and materials and collects warnings. Tests that write files work in a
 * temporary directory, on copies where they start from shared data. Expected messages are compared
 * word for word, so a changed text in the library needs a change here too.
 */
#include <gtest/gtest.h>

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
using kelvio::MachineSetup;
using kelvio::Tool;
using kelvio::ValueMap;

namespace {

// Both roots come from macros set by the build, so the tests do not depend on the directory they
// are started in.
const fs::path DATA = fs::path(KELVIO_TEST_DATA) / "machine";
const fs::path REPO_MACHINE = fs::path(KELVIO_SOURCE_ROOT) / "machines" / "MX_340_70";

struct TempDir : kelvio::test::TempDir {
    TempDir() : kelvio::test::TempDir("kelvio-machine") {}
};

// The lengths come in the order cutting, intrusion, total; the table of the repository's tools
// further down lists the total first. Everything else keeps the defaults of a Tool.
Tool mill(double cutting, double intrusion, double total) {
    Tool t;
    t.length_cutting = cutting;
    t.length_intrusion = intrusion;
    t.length_total = total;
    return t;
}

}  // namespace

// Sections of the same kind are merged into one set of parameters, while each origin section stays
// a map of its own.
TEST(Machine, MergesMachineSectionsAndKeepsOrigins) {
    kelvio::Machine m = kelvio::load_machine(utf8_of(DATA / "winpath" / "machine.mcf"));
    EXPECT_EQ(m.ident(), "SECOND");  // a later MACHINE section wins
    EXPECT_DOUBLE_EQ(m.dist_pre(), 8.0);
    EXPECT_DOUBLE_EQ(m.dist_post(), 2.0);  // "abc" cannot be computed: the default
    EXPECT_DOUBLE_EQ(m.pp_var(0), 1.0);
    EXPECT_DOUBLE_EQ(m.pp_var(1), 0.0);
    // The fallback passed by the caller is returned for an absent key, for numbers and texts
    // alike.
    EXPECT_DOUBLE_EQ(m.f("Missing", 7.5), 7.5);
    EXPECT_EQ(m.s("Missing", "x"), "x");
    // Keys of origin sections must not leak into the merged parameters; both origins carry
    // OComment, and merging would lose one of them.
    EXPECT_FALSE(m.params.contains("OComment"));
    ASSERT_EQ(m.origins.size(), 2u);
    EXPECT_EQ(m.origins[0].get("OComment"), "Zero");
    EXPECT_EQ(m.origins[1].get("OComment"), "Second");
    EXPECT_THROW(kelvio::load_machine(utf8_of(DATA / "none.mcf")), kelvio::NotFound);
}

TEST(Tool, ValuesAndDefaults) {
    // An empty map gives a usable tool: active, allowed to drill, with the full angle range and a
    // safety distance that is not zero.
    Tool d = kelvio::tool_from_values(ValueMap{});
    EXPECT_EQ(d.place, 0);
    EXPECT_EQ(d.type, "MILL");
    EXPECT_EQ(d.xside, 1);
    EXPECT_TRUE(d.active);
    EXPECT_TRUE(d.drill);
    EXPECT_DOUBLE_EQ(d.a_min, -360.0);
    EXPECT_DOUBLE_EQ(d.a_max, 360.0);
    EXPECT_DOUBLE_EQ(d.sec_dist, 2.0);
    EXPECT_EQ(d.tech.size(), 5u);
    EXPECT_TRUE(d.raw.empty());

    // Numbers are evaluated as expressions, with a comma accepted as the decimal sign: "12,5"
    // gives 12.5 and "2*3" gives 6. Whole-number fields drop the fraction towards zero, so 41.9
    // gives 41 and -7.5 gives -7. The type is trimmed and put in upper case.
    Tool t = kelvio::tool_from_values(ValueMap{{"TPlace", "41.9"},
                                               {"TType", " saw "},
                                               {"TXSide", "-7.5"},
                                               {"TDiameter", "12,5"},
                                               {"TLengthTotal", "2*3"},
                                               {"TLengthCutting", "foo+1"},
                                               {"TSecDist", "sqrt(-1)"},
                                               {"TIsActive", "0"},
                                               {"TDrill", "0.0"},
                                               {"TCoolType", "1e30"},
                                               {"TSpeed", "18000"},
                                               {"TSpeed3", "12000"},
                                               {"TZCutDepth5", "1.5"}});
    EXPECT_EQ(t.place, 41);
    EXPECT_EQ(t.type, "SAW");
    EXPECT_EQ(t.xside, -7);
    EXPECT_DOUBLE_EQ(t.diameter, 12.5);
    EXPECT_DOUBLE_EQ(t.length_total, 6.0);
    EXPECT_DOUBLE_EQ(t.length_cutting, 0.0);  // not computable: the default
    // The root of -1 is no real number, so the field keeps its default of 2 instead of taking a
    // NaN.
    EXPECT_DOUBLE_EQ(t.sec_dist, 2.0);
    EXPECT_FALSE(t.active);
    EXPECT_FALSE(t.drill);
    EXPECT_EQ(t.cool_type, 0);  // not a whole number that fits
    // Columns count from 0 but key suffixes from 1, and the first column has no suffix: TSpeed
    // fills column 0, TSpeed3 column 2 and TZCutDepth5 column 4.
    EXPECT_DOUBLE_EQ(t.tech[0].speed, 18000.0);
    EXPECT_DOUBLE_EQ(t.tech[2].speed, 12000.0);
    EXPECT_DOUBLE_EQ(t.tech[4].cutdepth, 1.5);
}

TEST(Tool, PlaceIsEvaluatedWhileTheToolFileEditorReadsPlainNumbers) {
    // The tool list evaluates TPlace as an expression; the tool file editor
    // (validation, free places of new copies) reads only plain numbers.
    kelvio::ToolFile file("mem.tool", std::string(":TOOL\nTPlace = 2+3\n"));
    // "2+3" is no plain number, so the editor's reading reports -1 for it, while the tool list
    // below gets 5 from the same text.
    EXPECT_EQ(kelvio::block_place(file.tools.at(0)), -1);
    EXPECT_EQ(kelvio::tools_of(file).at(0).place, 5);
}

// A column takes effect only if it has a speed. Once it does, its feeds replace the base values
// one by one, and a zero feed leaves the base feed standing.
TEST(Tool, ForMaterial) {
    Tool t = kelvio::tool_from_values(ValueMap{{"TSpeed", "18000"},
                                               {"TForward", "500"},
                                               {"TZForward", "300"},
                                               {"TSpeed2", "0"},
                                               {"TForward2", "900"},
                                               {"TSpeed3", "12000"},
                                               {"TForward3", "0"},
                                               {"TSpeed4", "9000"},
                                               {"TForward4", "200"},
                                               {"TZForward4", "100"}});
    struct Case {
        int idx;
        double speed, feed, zfeed;
    };
    // Index 1 reads the keys ending in 2: their speed is 0, so even the feed of 900 is ignored.
    // Index 2 has a speed of 12000 but no feeds, so 500 and 300 remain. Index 4 has no keys at
    // all, and -1 and 5 lie outside the five columns; all three give the base values.
    for (Case c : std::vector<Case>{{0, 18000, 500, 300},
                                    {-1, 18000, 500, 300},
                                    {1, 18000, 500, 300},  // no speed: unchanged
                                    {2, 12000, 500, 300},  // no feed: the base feed
                                    {3, 9000, 200, 100},
                                    {4, 18000, 500, 300},
                                    {5, 18000, 500, 300}}) {
        // The result is a new tool and the original stays as it was, which lets the loop ask the
        // same tool for one index after another.
        Tool m = t.for_material(c.idx);
        EXPECT_DOUBLE_EQ(m.speed, c.speed) << c.idx;
        EXPECT_DOUBLE_EQ(m.feed, c.feed) << c.idx;
        EXPECT_DOUBLE_EQ(m.zfeed, c.zfeed) << c.idx;
    }
    // A tool filled in by hand, with no technology columns set, keeps its own speed for every
    // column asked for.
    Tool bare;
    bare.speed = 1.0;
    EXPECT_DOUBLE_EQ(bare.for_material(2).speed, 1.0);
}

TEST(Tool, DepthRejection) {
    // A saw with a cutting length of just 6 mm: it shows that saws are judged by reach and total
    // length, not by cutting length.
    Tool saw = mill(6, 46, 69.5);
    saw.type = "SAW";
    Tool saw_no_reach = mill(0, 0, 0);
    saw_no_reach.type = "SAW";
    const double nan = std::nan("");
    struct Case {
        const char* name;
        Tool tool;
        double depth;
        bool check_intrusion;
        bool lateral;
        std::string expected;
    };
    // An empty text means the tool can go that deep. A mill may plunge as far as its reach, but
    // needs the full depth as cutting length when it also moves sideways, when the reach is not
    // given or when the reach check is off. For a depth of 30 with 20 cutting and 40 reach,
    // plunging passes and lateral cutting is refused. The total length limits every case that
    // gives one, and a depth above the limit by less than a millionth still passes.
    std::vector<Case> cases = {
        {"reach", mill(20, 40, 50), 30, true, false, ""},
        {"reach exactly", mill(20, 40, 50), 40.0000005, true, false, ""},
        {"beyond reach", mill(20, 40, 50), 45, true, false, "Maksimum dalma kısa (40 < gerekli 45 mm; şafta kadar erişim)"},
        {"no intrusion check", mill(20, 40, 50), 30, false, false,
         "Kesici boyu kısa (20 < gerekli 30 mm; dalma boyu belirtilmemiş)"},
        {"reach not given", mill(20, 0, 50), 25.5, true, false,
         "Kesici boyu kısa (20 < gerekli 25.5 mm; dalma boyu belirtilmemiş)"},
        {"lateral", mill(20, 40, 50), 30, true, true, "Kesici boyu kısa (20 < gerekli 30 mm; yatay kesme hareketi var)"},
        {"lateral within", mill(20, 40, 50), 20, true, true, ""},
        {"total", mill(20, 40, 25), 30, true, false, "Toplam boy kısa (25 < gerekli 30 mm)"},
        {"no cutting length", mill(0, 40, 50), 1, true, false, "Kesici ağız uzunluğu geçerli değil"},
        {"negative depth", mill(20, 40, 50), -1, true, false, "Takım boy bilgileri geçerli değil"},
        {"not finite", mill(20, nan, 50), 1, true, false, "Takım boy bilgileri geçerli değil"},
        {"saw", saw, 40, true, false, ""},
        {"saw beyond reach", saw, 50, true, false, "Maksimum dalma kısa (46 < gerekli 50 mm)"},
        {"saw without check", saw, 50, false, false, ""},
        {"saw total", saw, 70, false, false, "Toplam boy kısa (69.5 < gerekli 70 mm)"},
        {"saw without lengths", saw_no_reach, 100, true, true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.tool.depth_rejection(c.depth, c.check_intrusion, c.lateral), c.expected) << c.name;
    // Fixes the default arguments: 30 mm passes with a cutting length of 20 only if the reach is
    // checked and no lateral move is assumed.
    EXPECT_EQ(mill(20, 40, 50).depth_rejection(30), "");
}

TEST(Tool, AxisLimits) {
    Tool t;
    t.raw = ValueMap{{"ToolAxisDefinition_01", "Y>10"}, {"ToolAxisComment_02", "not behind the clamp"}};
    // The six places mix definitions and comments: the definition numbered 01 is at index 0, the
    // comment numbered 02 at index 3. An absent key gives an empty text.
    EXPECT_EQ(t.axis_limits(), (std::array<std::string, 6>{"Y>10", "", "", "not behind the clamp", "", ""}));

    // Copies share the key texts; a change of one copy leaves the others alone.
    Tool copy = t.for_material(0);
    copy.raw.set("ToolAxisDefinition_01", "Y>20");
    copy.raw.set("TShankDiameter", "14,5");
    // The original must still show its old limit, have no shank diameter and count two keys,
    // although the copy changed one value and added another.
    EXPECT_EQ(t.axis_limits()[0], "Y>10");
    EXPECT_EQ(t.raw.find("TShankDiameter"), nullptr);
    EXPECT_EQ(t.raw.size(), 2u);
    EXPECT_EQ(copy.axis_limits()[0], "Y>20");
    EXPECT_EQ(copy.raw.get("TShankDiameter"), "14,5");
    EXPECT_EQ(Tool().raw.size(), 0u);
    EXPECT_EQ(Tool().axis_limits(), (std::array<std::string, 6>{}));
}

// Finds the material column for a name as a job writes it, ignoring case and outer blanks. The
// index is used for a tool's technology columns, so an unknown name has to give a usable column,
// which is the first.
TEST(MachineSetup, MaterialIndex) {
    MachineSetup s;
    struct Case {
        std::vector<std::string> materials;
        const char* name;
        int index;
    };
    const std::vector<std::string> built_in = {"Aluminium", "Steel", "", "", ""};
    // Without any names in the file the built-in ones apply, so "Steel" is still 1. Blank entries
    // never match. A name need not match in full: "Copperplate" finds "Copper". The exact "Ste"
    // gives 0, while "Stee" goes to "Steel", which shares four letters with it, rather than to
    // "Ste" with three. The Turkish row needs case folding beyond ASCII.
    std::vector<Case> cases = {
        {built_in, "ALUMINYUM", 0}, {built_in, "steel ", 1}, {built_in, "Brass", 0},
        {built_in, "", 0},          {{}, "Steel", 1},         {{"", " Brass ", "Steelworks"}, "brass", 1},
        {{"Ste", "Steel"}, "Ste", 0}, {{"Ste", "Steel"}, "Stee", 1}, {{"Bakır", "Çelik"}, "ÇELİKLER", 1},
        {{"Al", "Steel", "Copper"}, "Copperplate", 2},
    };
    for (const Case& c : cases) {
        s.materials = c.materials;
        EXPECT_EQ(s.material_index(c.name), c.index) << c.name;
    }
}

TEST(MachineSetup, FindsTheMachineFiles) {
    struct Case {
        const char* name;
        fs::path mcf;
        fs::path tool;  // expected
        fs::path pp;    // expected, empty for none
        std::string first_ident;
    };
    // Each row reaches one step further down the search: the file name taken from the configured
    // path, looked for beside the MCF; then a file with the MCF's own stem; then the first tool
    // file by name. The last row also shows that the extension is matched without regard to case.
    // An empty pp means that none is found, which is no error.
    std::vector<Case> cases = {
        {"windows path in the mcf", DATA / "winpath" / "machine.mcf", DATA / "winpath" / "MX_340_70.tool",
         DATA / "winpath" / "zz.pp", "beside by name"},
        {"named after the mcf", DATA / "stem" / "cell.mcf", DATA / "stem" / "cell.tool", {}, "named after the mcf"},
        {"first in name order", DATA / "listing" / "m.mcf", DATA / "listing" / "A.TOOL", {}, "first by name"},
    };
    for (const Case& c : cases) {
        MachineSetup s = kelvio::load_machine_setup(utf8_of(c.mcf));
        // Found files are named by their absolute paths (on Windows with the drive).
        EXPECT_EQ(s.tool_path, utf8_of(fs::absolute(c.tool))) << c.name;
        EXPECT_EQ(s.pp_path, c.pp.empty() ? std::string() : utf8_of(fs::absolute(c.pp))) << c.name;
        // Fatal, because the next line reads the first tool.
        ASSERT_FALSE(s.tools.empty()) << c.name;
        EXPECT_EQ(s.tools[0].ident, c.first_ident) << c.name;
        // Unlike the files that were searched for, the MCF keeps its path exactly as the caller
        // gave it.
        EXPECT_EQ(s.machine.path, utf8_of(c.mcf));
    }

    // The configured path itself comes first; given paths are used as they are.
    MachineSetup given = kelvio::load_machine_setup(utf8_of(DATA / "stem" / "cell.mcf"),
                                                    utf8_of(DATA / "listing" / "b.tool"), "my.PP");
    // The listing directory holds A.TOOL as well; getting the second one proves that a given tool
    // path skips the search.
    EXPECT_EQ(given.tools.at(0).ident, "second by name");
    // Kept as the plain text passed in, not turned into an absolute path.
    EXPECT_EQ(given.pp_path, "my.PP");

    // The material names come along with the tools, and a third name beyond the two built-in ones
    // is found by its own index.
    MachineSetup mats = kelvio::load_machine_setup(utf8_of(DATA / "winpath" / "machine.mcf"));
    EXPECT_EQ(mats.materials, (std::vector<std::string>{"Aluminium", "Steel", "Brass"}));
    EXPECT_EQ(mats.material_index("brass"), 2);
}

TEST(MachineSetup, ConfiguredPathAsWrittenComesFirst) {
    // The MCF names files elsewhere that exist as written; files beside the
    // MCF that the later candidates would find are not taken.
    TempDir dir;
    fs::create_directories(dir.path() / "cfg");
    fs::create_directories(dir.path() / "shared");
    const fs::path tool = dir.path() / "shared" / "cell.tool";
    const fs::path pp = dir.path() / "shared" / "cell.PP";
    // The paths are written into the MCF at run time because the temporary directory is not known
    // before.
    kelvio::write_file_durable(dir.path() / "cfg" / "cell.mcf", ":MACHINE\r\nm_OptionToolFile=" + utf8_of(tool) +
                                                                     "\r\nm_OptionPpFile=" + utf8_of(pp) + "\r\n");
    // These two lie beside the MCF and share its stem, so a search that skipped the configured
    // path would end here. The differing idents show which tool file was really read.
    kelvio::write_file_durable(dir.path() / "cfg" / "cell.tool", ":TOOL\r\nTIdent = beside\r\n");
    kelvio::write_file_durable(dir.path() / "cfg" / "cell.PP", "");
    kelvio::write_file_durable(tool, ":TOOL\r\nTIdent = configured\r\n");
    kelvio::write_file_durable(pp, "");
    MachineSetup s = kelvio::load_machine_setup(utf8_of(dir.path() / "cfg" / "cell.mcf"));
    EXPECT_EQ(s.tool_path, utf8_of(tool));
    EXPECT_EQ(s.pp_path, utf8_of(pp));
    ASSERT_EQ(s.tools.size(), 1u);
    EXPECT_EQ(s.tools[0].ident, "configured");
}

// A set-up without tools is of no use, so a missing tool file is an error, whereas a missing pp
// file leaves an empty path.
TEST(MachineSetup, NoToolFileIsNotFound) {
    TempDir dir;
    kelvio::write_file_durable(dir.path() / "m.mcf", ":MACHINE\r\nm_OptionToolFile=C:\\x\\m.tool\r\n");
    // Two near misses that the search must pass over: a file whose extension is not the last one,
    // and a directory with the right extension.
    kelvio::write_file_durable(dir.path() / "m.tool.bak", ":TOOL\n");
    fs::create_directories(dir.path() / "d.tool");
    try {
        kelvio::load_machine_setup(utf8_of(dir.path() / "m.mcf"));
        FAIL() << "no tool file";
    } catch (const kelvio::NotFound& e) {
        EXPECT_STREQ(e.what(), "Takım dosyası (.tool) bulunamadı");
    }
}

// A reload reads the tool file as it is now: its tools in file order with
// their values, each with every key of its block, and its materials.
TEST(MachineSetup, ReloadToolsSeesTheSavedFile) {
    TempDir dir;
    // Copied first because the test overwrites the tool file, and the shared data must stay as
    // other tests expect it.
    fs::copy(DATA / "stem", dir.path() / "stem", fs::copy_options::recursive);
    MachineSetup s = kelvio::load_machine_setup(utf8_of(dir.path() / "stem" / "cell.mcf"));
    // The first load sees a single tool, so the two found later can only come from reading the
    // file again.
    ASSERT_EQ(s.tools.size(), 1u);
    // The material line stands before the first tool block, so it belongs to the file and not to a
    // tool. The tools are deliberately not sorted by place, 7 before 3, to show that file order is
    // kept.
    kelvio::write_file_durable(dir.path() / "stem" / "cell.tool",
                               "MATERIAL_1 = \"Wood\"\n:TOOL\nTPlace = 7\nTIdent = D8\nTDiameter = 8\n"
                               ":TOOL\nTPlace = 3\nTIdent = SAW\nTType = SAW\nTDiameter = 400\n");
    s.reload_tools();
    ASSERT_EQ(s.tools.size(), 2u);
    EXPECT_EQ(s.tools[0].place, 7);
    EXPECT_EQ(s.tools[0].ident, "D8");
    EXPECT_EQ(s.tools[0].diameter, 8.0);
    EXPECT_EQ(s.tools[0].raw.get("TIdent"), "D8");
    EXPECT_EQ(s.tools[1].place, 3);
    EXPECT_EQ(s.tools[1].ident, "SAW");
    EXPECT_EQ(s.tools[1].type, "SAW");
    EXPECT_EQ(s.tools[1].diameter, 400.0);
    // All four keys of the block are kept: TPlace, TIdent, TType and TDiameter.
    EXPECT_EQ(s.tools[1].raw.size(), 4u);
    EXPECT_EQ(s.materials, std::vector<std::string>{"Wood"});
}

// A value of a tool block that gives its field no number leaves the field's
// default, and the set-up says so, naming the tool and the key; a text the
// tool table does not read, and a blank value, say nothing.
TEST(MachineSetup, AToolValueThatGivesNoNumberIsAWarning) {
    TempDir dir;
    fs::copy(DATA / "stem", dir.path() / "stem", fs::copy_options::recursive);
    const fs::path tool_file = dir.path() / "stem" / "cell.tool";
    // The byte F6 is no valid UTF-8 here; it is read as a single-byte "ö", and the warnings show
    // it as UTF-8. 1e400 is beyond the range of a double, and 1e10 is a fine double but too large
    // for an int. TComment holds the same 1e400 without a warning because it is not read as a
    // number, and the blank TSecDist is silent as well.
    kelvio::write_file_durable(tool_file,
                               ":TOOL\nTPlace = 5\nTIdent = Freze 5 \xF6n\n"
                               "TDiameter = 1e400\nTSpeed = 18000\n"
                               "TForward3 = 2 000\nTComment = 1e400\nTSecDist =\n"
                               ":TOOL\nTPlace = 1e10\nTDiameter = 8\nTIsActive = evet\n"
                               ":TOOL\nTPlace = 7\nTIdent = D8\nTDiameter = 8\n");
    MachineSetup s = kelvio::load_machine_setup(utf8_of(dir.path() / "stem" / "cell.mcf"));
    // A bad value costs only its own field; the tool itself stays in the list.
    ASSERT_EQ(s.tools.size(), 3u);
    EXPECT_EQ(s.tools[0].diameter, 0.0);
    EXPECT_EQ(s.tools[0].sec_dist, 2.0);
    std::vector<std::string> said;
    // Warnings carry marks around their parts; the comparison is made on the text without them.
    for (const auto& w : s.warnings) said.push_back(kelvio::marks::plain(w));
    // Warnings come tool by tool. Each names the tool by the place it ended up with: the second
    // block is T0 because its own TPlace could not be used, and it has no ident to add. The
    // position in a syntax error counts from 1, so in "2 000" the first unexpected character is at
    // 3.
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Takım T5 (Freze 5 ön): TDiameter = '1e400': '1e400' hesaplanamadı: Sayı çok büyük; "
                        "yerine varsayılan değer alındı: 0",
                        "Takım T5 (Freze 5 ön): TForward3 = '2 000': '2 000' hesaplanamadı: Geçersiz sözdizimi (konum 3); "
                        "yerine varsayılan değer alındı: 0",
                        "Takım T0: TPlace = '1e10': tam sayı aralığının dışında; yerine varsayılan değer alındı: 0",
                        "Takım T0: TIsActive = 'evet': 'evet' hesaplanamadı: Bilinmeyen değişken: evet; yerine varsayılan değer alındı: 1",
                    }));
    // A reload reads them anew.
    kelvio::write_file_durable(tool_file, ":TOOL\nTPlace = 7\nTIdent = D8\nTDiameter = 8\n");
    // The warnings must be replaced and not added to, or a corrected file would go on being
    // reported.
    s.reload_tools();
    EXPECT_TRUE(s.warnings.empty());
}

TEST(MachineSetup, BuiltInFilesReplaceTheGivenPaths) {
    const std::string prefix = "kelvio-machine://MX_340_70/";
    // The built-in files and the provider are global settings that would change the later tests. A
    // destructor resets them even when a fatal check leaves the test early. It is declared after
    // the prefix, so it runs first and removes the provider, which refers to the prefix, while
    // that text still exists.
    struct Reset {
        ~Reset() {
            kelvio::set_builtin_machine_files(std::nullopt);
            kelvio::set_resource_provider(std::nullopt);
        }
    } reset;
    kelvio::set_resource_provider(kelvio::ResourceProvider{
        [&](const std::string& path) -> std::optional<std::string> {
            // Anything outside the built-in prefix is declined. A path under it is mapped to the
            // repository's file: the prefix is cut off and the rest is looked up in the machine
            // directory.
            if (!path.starts_with(prefix)) return std::nullopt;
            fs::path p = REPO_MACHINE / path.substr(prefix.size());
            if (!fs::exists(p)) return std::nullopt;
            return kelvio::read_file(p);
        },
        {}});
    kelvio::set_builtin_machine_files(
        kelvio::BuiltinMachineFiles{prefix + "MX_340_70.mcf", prefix + "MX_340_70.tool", "/install/data/admin.dat"});
    // Both arguments name other files on purpose. The MCF given here exists and would load, so the
    // values below prove that it was not used.
    MachineSetup s = kelvio::load_machine_setup(utf8_of(DATA / "stem" / "cell.mcf"), "other.tool");

    EXPECT_EQ(s.machine.path, prefix + "MX_340_70.mcf");
    EXPECT_EQ(s.machine.ident(), "MX_340_70");
    EXPECT_EQ(s.tool_path, prefix + "MX_340_70.tool");
    // This path does not begin with the prefix, so the provider has nothing for it; it is passed
    // on as written.
    EXPECT_EQ(s.pp_path, "/install/data/admin.dat");
    EXPECT_EQ(s.tools.size(), 15u);
}

// Pins the values of the machine kept in the repository. An edit to its MCF or tool file shows up
// here, so the counts and the table below have to follow such an edit.
TEST(MachineSetup, RepositoryMachine) {
    MachineSetup s = kelvio::load_machine_setup(utf8_of(REPO_MACHINE / "MX_340_70.mcf"));
    const kelvio::Machine& m = s.machine;
    EXPECT_EQ(m.ident(), "MX_340_70");
    EXPECT_DOUBLE_EQ(m.dist_pre(), 5.0);
    EXPECT_DOUBLE_EQ(m.dist_post(), 2.0);
    EXPECT_DOUBLE_EQ(m.pp_var(0), 1.0);
    // Counts the merged parameters alone; the 13 keys of the origin section are counted apart from
    // them.
    EXPECT_EQ(m.params.size(), 364u);
    ASSERT_EQ(m.origins.size(), 1u);
    EXPECT_EQ(m.origins[0].size(), 13u);
    EXPECT_EQ(m.origins[0].get("OComment"), "Zero");
    EXPECT_EQ(s.tool_path, utf8_of(fs::absolute(REPO_MACHINE / "MX_340_70.tool")));
    EXPECT_EQ(s.materials, (std::vector<std::string>{"Aluminium", "Steel", "", "", ""}));

    // The face is compared with the tool's xside and the reach with its intrusion length.
    struct Row {
        int place;
        const char* ident;
        const char* type;
        int face;
        double diameter, total, cutting, reach, a_min, a_max;
    };
    // The rows stand in file order, not by place: 14 comes before 12, and 41 before 15. They are
    // matched by index, so sorting them would break the comparison.
    const std::vector<Row> rows = {
        {1, "3mm milling Top", "MILL", 1, 3, 50, 10, 15, -180, 90},
        {2, "5mm Milling Top", "MILL", 1, 5, 50, 20, 25, -180, 90},
        {3, "8mm Milling Top", "MILL", 1, 8, 49.7, 25, 40, -180, 90},
        {4, "8mm Milling Front", "MILL", 2, 8, 49.5, 20, 40, -180, 90},
        {5, "5mm Milling Front", "MILL", 2, 5, 47, 20, 39, -180, 90},
        {6, "3mm Milling Front", "MILL", 2, 3, 50.5, 20, 40, -180, 90},
        {7, "8mm Milling Bottom", "MILL", 6, 8, 50, 20, 50, -180, 90},
        {8, "5mm Milling Bottom", "MILL", 6, 5, 50, 20, 40, -180, 90},
        {9, "5mm Milling Back", "MILL", 3, 5, 44, 35, 40, -180, 90},
        {10, "8mm Milling Back", "MILL", 3, 8, 50, 20, 40, -180, 90},
        {14, "3mm Milling Bottom", "MILL", 6, 3, 43, 20, 35, -180, 90},
        {12, "3mm Milling Back", "MILL", 3, 3, 50, 20, 40, -180, 900},
        {41, "Kertme", "SAW", 7, 92, 69.5, 6, 46, -180, -180},
        {15, "5mm Milling Angled Top&Front", "MILL", 7, 6, 50.4, 20, 20, -45, -45},
        {16, "5mm Milling Angled Bottom&Front", "MILL", 7, 6, 50.3, 20, 20, -135, -135},
    };
    // Must stop the test on a mismatch, since the loop uses one index for both lists.
    ASSERT_EQ(s.tools.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const Tool& t = s.tools[i];
        SCOPED_TRACE(r.ident);
        EXPECT_EQ(t.place, r.place);
        EXPECT_EQ(t.ident, r.ident);
        EXPECT_EQ(t.type, r.type);
        EXPECT_EQ(t.xside, r.face);
        EXPECT_DOUBLE_EQ(t.diameter, r.diameter);
        EXPECT_DOUBLE_EQ(t.length_total, r.total);
        EXPECT_DOUBLE_EQ(t.length_cutting, r.cutting);
        EXPECT_DOUBLE_EQ(t.length_intrusion, r.reach);
        EXPECT_DOUBLE_EQ(t.a_min, r.a_min);
        EXPECT_DOUBLE_EQ(t.a_max, r.a_max);
        // The saw at place 41 is the one tool with its own cooling ratio, speed and feeds; the
        // mills share theirs, apart from the lower feed at place 9.
        const bool saw = r.place == 41;
        EXPECT_TRUE(t.active);
        EXPECT_DOUBLE_EQ(t.sec_dist, 2.0);
        EXPECT_EQ(t.cool_type, 130);
        EXPECT_DOUBLE_EQ(t.cool_ratio, saw ? 1500.0 : 1000.0);
        EXPECT_DOUBLE_EQ(t.cool_slice, 5000.0);
        EXPECT_DOUBLE_EQ(t.speed, saw ? 6000.0 : 18000.0);
        EXPECT_DOUBLE_EQ(t.feed, saw ? 450.0 : (r.place == 9 ? 300.0 : 500.0));
        EXPECT_DOUBLE_EQ(t.zfeed, saw ? 350.0 : 300.0);
        // The two angled mills are the ones not allowed to drill.
        EXPECT_EQ(t.drill, r.place != 15 && r.place != 16);
        EXPECT_EQ(t.raw.size(), 189u);
        for (const std::string& a : t.axis_limits()) EXPECT_EQ(a, "");
        // Starts at 1 because column 0 holds the base values. The other columns are all zero,
        // meaning that no material has values of its own.
        for (std::size_t col = 1; col < t.tech.size(); ++col) {
            EXPECT_DOUBLE_EQ(t.tech[col].speed, 0.0);
            EXPECT_DOUBLE_EQ(t.tech[col].feed, 0.0);
            EXPECT_DOUBLE_EQ(t.tech[col].zfeed, 0.0);
        }
        // Steel is column 1, whose speed is 0, so choosing it must leave the base speed: 18000 for
        // a mill and 6000 for the saw.
        EXPECT_DOUBLE_EQ(t.for_material(s.material_index("Steel")).speed, t.speed);
    }
}
