/*
 * Runs the MX340_70 post over small fake job trees, and at the end over jobs that pass through the
 * engine, and compares the CSV and the subprogram files it writes. A test changes the tree,
 * converts it, then reads back one CSV line per cut and bar copy and the numbered lines of a
 * subprogram. Field 21 of a CSV line, checked throughout, joins H, a two-digit place, a four-digit
 * subprogram number and five characters of X in tenths of a millimetre.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/machine/machine.hpp"
#include "support/mx340_fakes.hpp"

using namespace kelvio;
using namespace kelvio::testing_post;
namespace fs = std::filesystem;

namespace {

// Handed to the post as its date text, so job names and the date column do not depend on the day
// the test runs.
const std::string WEDNESDAY = "Çarşamba 23.09.2026";

// A numbered subprogram line as the controller expects it: the number prefix
// padded to 6 characters, the comment from the 57th character.
std::string nline(int n, const std::string& body, const std::string& comment = {}) {
    std::string prefix = text::ljust("N" + std::to_string(n), 6);
    // A line without a comment gets no padding, which the ends_with checks further down rely on.
    if (comment.empty()) return prefix + body;
    return prefix + text::ljust(body, 50) + comment;
}

// Reads a written file back as UTF-8 lines, since the post writes Cp1254 here and the expectations
// are UTF-8. Each line has to end in CR LF, the last one included.
std::vector<std::string> file_lines(const fs::path& p) {
    const std::string bytes = read_file(p);
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "line without CR LF in " << p;
        // EXPECT only records the failure, so the loop must stop by itself: npos + 2 wraps round
        // to 1 and the scan would start over without end.
        if (end == std::string::npos) break;
        out.push_back(text::decode_replace(bytes.substr(start, end - start), text::Encoding::Cp1254));
        start = end + 2;
    }
    return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
    // Starts with one empty field, so n separators give n + 1 fields and a separator at the end
    // gives an empty last field, as the check of column 31 needs.
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) {
            out.emplace_back();
        } else {
            out.back().push_back(c);
        }
    }
    return out;
}

// Holds a job with one bar and one cut, which a test changes before it runs the post; gtest makes
// a new object for each test, so no change carries over. bars and cuts run in parallel:
// tree.cuts[i] holds the cuts of tree.bars[i], so a bar added to one needs an entry in the other.
class PostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of one
        // another's folders; a folder left by an aborted run is removed first.
        out = fs::temp_directory_path() / ("kelvio-mx340-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(out);
        tree.job.rec.values = {{"JIdentNo", "A7"}, {"info3", "Firma"}};
        auto bar = std::make_shared<FakeBar>();
        bar->t.values = {{"BIdentno", "P50"}, {"BSurface", "ELOKSAL"}, {"BLength", "6000"}};
        tree.bars.push_back(bar);
        tree.cuts.emplace_back();
        tree.cuts[0].push_back(make_cut());
    }
    void TearDown() override { fs::remove_all(out); }

    // The length is stored twice, as the number CLength and as text in the values; a test that
    // changes CLength alone sees the CSV follow the number.
    std::shared_ptr<FakeCut> make_cut(double length = 1000.0) {
        auto cut = std::make_shared<FakeCut>();
        cut->CLength = length;
        cut->CWidth = 50.0;
        cut->t.values = {{"CLength", text::format_repr(length)},
                         {"CAngleLV", "90"},
                         {"CAngleRV", "90"},
                         {"CFrameWidth", "1200"},
                         {"CFrameHeight", "800"},
                         {"CFrameTrolley", "T1"},
                         {"CFrameSection", "3"},
                         {"CComNo", "2"},
                         {"CPartNo", "7"},
                         {"CDescription", "Kanat"},
                         {"CBarCode", ""},
                         {"CInfo", "X1"}};
        return cut;
    }
    FakeCut& cut0() { return *tree.cuts[0][0]; }
    // Puts op into a unit of its own that belongs to no batch; without a cut given, it goes to the
    // first one.
    void add_op(const OpSetup& op, FakeCut* cut = nullptr) {
        (cut ? *cut : cut0()).units.push_back(FakeUnit{{make_op(op)}, nullptr});
    }
    // Runs the job; returns the CSV data lines (header checked).
    std::vector<std::string> convert(MX340_70Post& post, int direction = 0) {
        run(post, tree, direction);
        // The path depends on the job's name, so it is known only after the run.
        auto lines = file_lines(post.MAIN_PATH_FILE);
        EXPECT_FALSE(lines.empty());
        if (lines.empty()) return {};
        EXPECT_EQ(lines.front(), std::string(MAIN_HEADER));
        lines.erase(lines.begin());
        return lines;
    }
    std::vector<std::string> convert(int direction = 0) {
        MX340_70Post post(utf8_of(out), WEDNESDAY);
        return convert(post, direction);
    }
    std::vector<std::string> macro(const std::string& name) {
        return file_lines(out / "A7" / "macros" / (name + ".nc"));
    }
    // The run of the job fails with exactly `message`.
    void expect_run_fails(MX340_70Post& post, const std::string& message) {
        try {
            run(post, tree, 0);
            ADD_FAILURE() << "no failure";
        } catch (const PostError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }

    fs::path out;
    FakeJobTree tree;
};

}  // namespace

// ------------------------------------------------------------ helpers

TEST(Mx340Numbers, PostNumberFunctions) {
    EXPECT_EQ(num("12.5"), 12.5);
    EXPECT_EQ(num(" 3 "), 3.0);
    // Whatever is no plain finite number reads as 0, a decimal comma included, although the tool
    // file reader takes "12,5" as 12.5.
    for (const char* bad : {"", "2*3", "1,5", "abc", "inf", "nan"}) EXPECT_EQ(num(bad), 0.0) << bad;
    EXPECT_EQ(num(CutValue(std::string("7"))), 7.0);
    EXPECT_EQ(num(CutValue(4.5)), 4.5);

    // Halves go up towards plus infinity, not away from zero: 2.5 gives 3 but -2.5 gives -2.
    EXPECT_EQ(round_js(2.5), 3);
    EXPECT_EQ(round_js(-2.5), -2);
    EXPECT_EQ(round_js(12345.6), 12346);
    // 1.4999999999 + 1e-9 is 1.5000000009, which rounds to 2.
    EXPECT_EQ(round_js(1.4999999999), 2);  // the 1e-9 nudge
    EXPECT_THROW(round_js(std::numeric_limits<double>::infinity()), MathError);

    // Rounds up to one decimal with a small tolerance, so that noise such as 1e-10 does not lift
    // 1.2 to 1.3, while 1.21 does go up.
    EXPECT_EQ(ceil10(1.2 + 1e-10), 1.2);
    EXPECT_EQ(ceil10(1.21), 1.3);
    EXPECT_EQ(ceil10(6.0), 6.0);

    EXPECT_EQ(right("000012", 4), "0012");
    EXPECT_EQ(right("ab", 5), "ab");
    EXPECT_EQ(right("abc", 0), "");
    // Characters are counted, not bytes: Ç takes two bytes in UTF-8.
    EXPECT_EQ(left("Çarşamba", 3), "Çar");
    EXPECT_EQ(js_str(120000.0), "120000");
    EXPECT_EQ(js_str(-0.0), "0");
    EXPECT_EQ(js_str(0.5), "0.5");
}

TEST(Mx340Names, NamingRuleTable) {
    struct Case {
        const char* ident;
        const char* date;
        const char* expected;
    };
    // Blanks, tabs, dots and hyphens turn into "_", letters such as ş and the slash are dropped,
    // and only the last 25 characters are kept: the 30 digits lose their first five. The date is
    // used only for an empty ident; "ÇŞĞ" is not empty, so it gives an empty name rather than the
    // date.
    const Case cases[] = {
        {"A7", "x", "A7"},
        {"Sipariş 12/A", "x", "Sipari_12A"},
        {"123456789012345678901234567890", "x", "6789012345678901234567890"},
        {"ÇŞĞ", "x", ""},
        {"", "Çarşamba 23.09.2026", "aramba_23_09_2026"},
        {"a\tb", "x", "a_b"},
        {"", "2026-09-23 Ç", "2026_09_23_"},
    };
    for (const auto& c : cases) EXPECT_EQ(job_name(c.ident, c.date), c.expected) << c.ident;

    // Only the time of day is set: the 2309 of the result comes from the date text and 140509 from
    // t. Here the separators of the date are dropped instead of replaced, giving aramba23092026.
    LocalTime t;
    t.hour = 14;
    t.minute = 5;
    t.second = 9;
    EXPECT_EQ(customer_job_name("A7", WEDNESDAY, t), "2309140509_A7");
    EXPECT_EQ(customer_job_name("", WEDNESDAY, t), "2309140509_aramba23092026");

    LocalTime day{2026, 9, 23, 2, 0, 0, 0};
    EXPECT_EQ(date_text(day), WEDNESDAY);
    // weekday counts from Monday as 0 and is taken as given, not worked out from the date: 1 March
    // 2026 is a Sunday, yet the text says Pazartesi.
    day.weekday = 0;
    day.day = 1;
    day.month = 3;
    EXPECT_EQ(date_text(day), "Pazartesi 01.03.2026");
    EXPECT_EQ(TR_DAYS[6], "Pazar");
    EXPECT_EQ(MAIN_COLUMNS.size(), 32u);
    EXPECT_EQ(split(std::string(MAIN_HEADER), ';').size(), 32u);
}

// A CSV field never moves a column or splits its line: the field separator
// and every line separator of the key-value files are replaced, and nothing
// else (a tab, the unit separator 1F, a no-break space and the narrow one).
TEST(Mx340Csv, AFieldHoldsNoSeparator) {
    struct Case {
        const char* value;
        const char* field;
    };
    // CR LF counts as one line end and gives one blank, LF CR as two. The literals are split after
    // some escapes because a hex escape would swallow a following letter such as b or c.
    const Case cases[] = {
        {"Kanat sol", "Kanat sol"},
        {"a\tb\x1f" "c\xc2\xa0" "d\xe2\x80\xaf" "e ç", "a\tb\x1f" "c\xc2\xa0" "d\xe2\x80\xaf" "e ç"},
        {"a;b;", "a,b,"},
        {"a\nb", "a b"},
        {"a\rb", "a b"},
        {"a\r\nb", "a b"},
        {"a\n\rb", "a  b"},
        {"a\r\n\r\nb", "a  b"},
        {"a\vb\fc", "a b c"},
        {"a\x1c" "b\x1d" "c\x1e" "d", "a b c d"},
        {"a\xc2\x85" "b", "a b"},
        {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c", "a b c"},
        {"\r\n;", " ,"},
        // Bytes that NEL, LS and PS share with other characters, and bytes
        // that are no UTF-8, stay.
        {"è © … Å ĩ", "è © … Å ĩ"},
        {"\x85\xa8\xa9", "\x85\xa8\xa9"},
        {"\xe2\x80" "a\xc2", "\xe2\x80" "a\xc2"},
    };
    for (const auto& c : cases) {
        // Starts true so that an unchanged field proves that csv_field resets the flag.
        bool changed = true;
        EXPECT_EQ(csv_field(c.value, changed), c.field) << c.value;
        EXPECT_EQ(changed, std::string_view(c.value) != c.field) << c.value;
    }
}

// ------------------------------------------------------------ the A7 example

TEST_F(PostTest, A7ExampleMatchesTheGoldenFiles) {
    add_op(OpSetup{});
    // The backslash at the end of the folder must be taken off: on Linux it is an ordinary
    // character and would become part of a file or folder name.
    MX340_70Post post(utf8_of(out) + "\\", WEDNESDAY);
    run(post, tree, 0);
    const std::string golden = std::string(KELVIO_TEST_DATA) + "/nc/A7/";
    EXPECT_EQ(read_file(out / "A7" / "A7.csv"), read_file(path_from_utf8(golden + "A7.csv")));
    EXPECT_EQ(read_file(out / "A7" / "macros" / "L30001.nc"), read_file(path_from_utf8(golden + "macros/L30001.nc")));
    // The post writes its paths with "/" on every platform.
    const std::vector<std::string> expected = {out.generic_string() + "/A7/A7.csv",
                                               out.generic_string() + "/A7/macros/L30001.nc"};
    EXPECT_EQ(post.written_files, expected);
    EXPECT_EQ(post.JOB_NAME, "A7");
    EXPECT_EQ(post.CUT_COUNTER, 1);
}

TEST_F(PostTest, WithoutFilesTheToolMovesTheSameAndNothingIsWritten) {
    add_op(OpSetup{});
    // Collects the tool moves that a run reports through on_move. The callback holds a reference
    // to the local list, so a post must not run again once this has returned.
    auto moves_of = [&](MX340_70Post& post) {
        std::vector<ToolMove> moves;
        post.on_move = [&](const ToolMove& m) { moves.push_back(m); };
        run(post, tree, 0);
        return moves;
    };
    MX340_70Post written(utf8_of(out), WEDNESDAY);
    const auto expected = moves_of(written);
    const fs::path dry_dir = out / "dry";
    MX340_70Post dry(utf8_of(dry_dir), WEDNESDAY);
    dry.write_files = false;
    const auto got = moves_of(dry);
    ASSERT_EQ(got.size(), expected.size());
    ASSERT_GE(got.size(), 4u);  // approach, X move, plunge, retract
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].stroke, expected[i].stroke) << i;
        EXPECT_EQ(got[i].rapid, expected[i].rapid) << i;
        EXPECT_EQ(got[i].end, expected[i].end) << i;
    }
    EXPECT_FALSE(fs::exists(dry_dir));
    EXPECT_TRUE(dry.written_files.empty());
}

TEST_F(PostTest, A7InDirectionOneHasTheOtherXReference) {
    add_op(OpSetup{});
    const auto lines = convert(1);
    ASSERT_EQ(lines.size(), 1u);
    // In direction 0 the same hole gives 09000, which is 1000 - 100 mm in tenths; direction 1
    // counts from the other end and gives 01000.
    EXPECT_EQ(split(lines[0], ';')[21], "H03000101000");
}


// Whole subprograms, line by line (numbered N20, N30 ... after the name):
// a milled contour with arcs, a screw unit that writes only its codes (a
// second retract must not overwrite its file) and a unit that writes its feed
// and codes; each with its CSV code.
TEST_F(PostTest, SubprogramsLineByLine) {
    // The path is a circle of radius 6 about X 100, Y 25, so it starts at Y19 and its largest X is
    // 106. In direction 0 that gives 1000 - 106 = 894, written as 08940, and the X6 of the
    // approach leads from there back to the entry.
    OpSetup contour;
    contour.w1 = 20.0;
    OpSetup screw;
    screw.place = 13;
    screw.depths = {2.0, 4.0};  // a second retract must not overwrite the file
    OpSetup unit;
    unit.place = 31;
    unit.type = "D";
    const char* const arc = "(PROG_G02_XY work on top)";
    struct Case {
        const char* what;
        // A reference, so the operations have to outlive the table; they are declared before it.
        const OpSetup& op;
        const char* nccode;
        const char* name;
        std::vector<std::pair<std::string, std::string>> lines;  // body and comment
    };
    const Case cases[] = {
        {"contour with arcs", contour, "H03000108940", "L30001",
         {
             {"R3=18000 R20=20 R15=0", ""},
             {"@121 R80 K1 K50", ""},
             {"M30", ""},
             {"R80=0", ""},
             {"D3", "(Select spindle 3)"},
             {"G00 G90 X0 Y19 Z65", "(PROG_G00_XY :3)"},
             {"G00 G91 X6", "(PROG_G00_XY :4)"},
             {"M3 S18000", "(Start spindle with 18000 RPM)"},
             {"M33", "(Set spindle 3)"},
             {"M8 H1000 T5000", "(COOLING ON)"},
             {"G01 G91 Y0 Z-10 F300", "(PROG_G01_Z: Mat & Depth < LAST_LOCAL_DEPTH)"},
             {"G2 G91 X-6 Y6 Z0 I0 J6 F500", arc},
             {"G2 G91 X6 Y6 Z0 I6 J0 F500", arc},
             {"G2 G91 X6 Y-6 Z0 I0 J-6 F500", arc},
             {"G2 G91 X-6 Y-6 Z0 I-6 J0 F500", arc},
             {"G00 G91 Y0 Z10", "(PROG_G00_Z_BACK)"},
             {"M9", "(COOLING OFF)"},
             {"M53", "(Stop spindle 3)"},
             {"M17", "(End subprogram)"},
         }},
        {"screw unit", screw, "H13000109000", "L130001",
         {
             {"D13", "(Select spindle 13)"},
             {"M43", "(Screwing to Forward 13)"},
             {"M63", "(Screwing to backward 13)"},
             {"M17", "(End subprogram)"},
         }},
        {"unit with its feed and codes", unit, "H31000101000", "L310001",
         {
             {"D31", "(Select spindle 31)"},
             {"G00 G90 Y25", "(PROG_G00_XY :1)"},
             {"G00 G90 Z65", "(PROG_G00_XY :2)"},
             {"M111", "(Start spindle 31)"},
             {"G00 G91 X100 F300", "(PROG_G00_Z)"},
             {"M8 H1000 T5000", "(COOLING ON)"},
             {"M9", "(COOLING OFF)"},
             {"M91", "(SET 31)"},
             {"M101", "(RESET 31)"},
             {"M17", "(End subprogram)"},
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a file left by the case before could pass for the one expected now.
        fs::remove_all(out);
        cut0().units.clear();
        add_op(c.op);
        const auto csv = convert();
        ASSERT_EQ(csv.size(), 1u);
        EXPECT_EQ(split(csv[0], ';')[21], c.nccode);
        // The name line carries no number, so the first body line finds one entry here and gets (1
        // + 1) * 10 = 20.
        std::vector<std::string> expected = {c.name};
        for (const auto& [body, comment] : c.lines)
            expected.push_back(nline(static_cast<int>(expected.size() + 1) * 10, body, comment));
        EXPECT_EQ(macro(c.name), expected);
    }
}

TEST_F(PostTest, DirectionOneSwapsArcsAndXSigns) {
    OpSetup op;
    op.w1 = 20.0;
    add_op(op);
    convert(1);
    const auto lines = macro("L30001");
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[7], nline(80, "G00 G91 X6", "(PROG_G00_XY :4)"));
    // Mirroring X turns the first arc from G2 X-6 into G3 X6, while Y and J stay. The approach
    // above is X6 in both directions, since the X reference moves to the other end of the path as
    // well.
    EXPECT_EQ(lines[12], nline(130, "G3 G91 X6 Y6 Z0 I0 J6 F500", "(PROG_G02_XY work on top)"));
}

// ------------------------------------------------------------ the CSV

TEST_F(PostTest, BarAndCutLengthColumns) {
    struct Case {
        const char* bar;
        double cut;
        const char* ksnbar;
        const char* ktnbar;
    };
    // Both lengths are in tenths of a millimetre with leading zeros, five digits for the bar and
    // seven for the cut. 650.04 gives 6500.4, so 06500; 1234.56 gives 12345.6, rounded to 12346;
    // 0.05 gives 0.5, rounded up to 1. A bar of 12000 gives 120000, of which only the last five
    // digits stay.
    const Case cases[] = {{"6000", 1000.0, "60000", "0010000"},
                          {"650.04", 1234.56, "06500", "0012346"},
                          {"12000", 0.05, "20000", "0000001"}};
    for (const auto& c : cases) {
        tree.bars[0]->t.values["BLength"] = c.bar;
        cut0().CLength = c.cut;
        const auto fields = split(convert()[0], ';');
        EXPECT_EQ(fields[2], c.ksnbar) << c.bar;
        EXPECT_EQ(fields[4], c.ktnbar) << c.cut;
    }
}

TEST_F(PostTest, AngleColumnsInBothDirections) {
    cut0().t.values["CAngleLV"] = "45";
    cut0().t.values["CAngleRV"] = "90";
    auto fields = split(convert(1)[0], ';');
    EXPECT_EQ(fields[5], "45");
    EXPECT_EQ(fields[6], "90");
    // Direction 0 turns the cut round: the columns swap and each angle becomes its supplement, 180
    // - 90 = 90 and 180 - 45 = 135.
    fields = split(convert(0)[0], ';');
    EXPECT_EQ(fields[5], "90");
    EXPECT_EQ(fields[6], "135");
    cut0().t.values["CAngleLV"] = "44.1234567";
    fields = split(convert(0)[0], ';');
    EXPECT_EQ(fields[6], "135.876543");

    // A cut without an angle cannot be written.
    cut0().t.values.erase("CAngleLV");
    // The conversions above left a CSV at this very path, which would spoil the check that the
    // failed run writes none.
    fs::remove_all(out);
    MX340_70Post post(utf8_of(out), WEDNESDAY);
    // The post itself does not fill in a missing angle; it is the engine that makes it 90.
    EXPECT_THROW(run(post, tree, 0), PostError);
    EXPECT_FALSE(fs::exists(post.MAIN_PATH_FILE));
}

TEST_F(PostTest, CopiesGiveIdsAndCounters) {
    // Two copies of a bar with two cuts give four lines. The first column counts through the whole
    // job, the second counts bars with each copy as one, and the fourth starts again at 1 on each
    // bar.
    tree.bars[0]->copies = 2;
    tree.cuts[0].push_back(make_cut(500.0));
    const auto lines = convert();
    ASSERT_EQ(lines.size(), 4u);
    const char* ids[] = {"1", "2", "3", "4"};
    const char* ksn[] = {"1", "1", "2", "2"};
    const char* ktn[] = {"1", "2", "1", "2"};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto f = split(lines[i], ';');
        ASSERT_EQ(f.size(), 32u);
        EXPECT_EQ(f[0], ids[i]);
        EXPECT_EQ(f[1], ksn[i]);
        EXPECT_EQ(f[3], ktn[i]);
        EXPECT_EQ(f[31], "");
    }
}

TEST_F(PostTest, TextColumnsAndUserMarkup) {
    auto& bar = tree.bars[0]->t.values;
    bar.erase("BIdentno");
    // The ident is found under this spelling too when BIdentno is absent.
    bar["BIdentNo"] = "Q#064";
    cut0().t.values["CDescription"] = "Kanat @50 sol #035";
    cut0().t.values.erase("CBarCode");
    cut0().t.values["COffsetZ"] = "2*3";
    tree.job.rec.values["info3"] = "Müşteri İş";
    const auto f = split(convert()[0], ';');
    EXPECT_EQ(f[7], "Q#064_ELOKSAL");
    EXPECT_EQ(f[17], "Q#064");
    EXPECT_EQ(f[19], "Müşteri İş");
    EXPECT_EQ(f[28], "Kanat @50 sol #035");
    EXPECT_EQ(f[29], "0");
    EXPECT_EQ(f[27], "");
}

TEST_F(PostTest, JobWithoutCutsWritesTheHeaderOnly) {
    tree.cuts[0].clear();
    EXPECT_TRUE(convert().empty());
}

TEST_F(PostTest, NamesWithoutIdentAndInCustomerMode) {
    tree.job.rec.values.erase("JIdentNo");
    add_op(OpSetup{});
    {
        MX340_70Post post(utf8_of(out), WEDNESDAY);
        run(post, tree, 0);
        EXPECT_EQ(post.JOB_NAME, "aramba_23_09_2026");
        EXPECT_TRUE(fs::exists(out / "aramba_23_09_2026" / "aramba_23_09_2026.csv"));
        EXPECT_TRUE(fs::exists(out / "aramba_23_09_2026" / "macros" / "L30001.nc"));
    }
    // Both letters are dropped, so the job name is empty: the CSV is named just ".csv" and the
    // files land in out without a job folder.
    tree.job.rec.values["JIdentNo"] = "ÇŞ";
    {
        MX340_70Post post(utf8_of(out), WEDNESDAY);
        run(post, tree, 0);
        EXPECT_TRUE(fs::exists(out / ".csv"));
        EXPECT_TRUE(fs::exists(out / "macros" / "L30001.nc"));
    }
    tree.job.rec.values["JIdentNo"] = "A7";
    LocalTime at{2026, 9, 23, 2, 14, 5, 9};
    {
        // Customer mode puts day, month and time before the name: 23, 09 and 14:05:09 give
        // 2309140509. It also turns the cut's CInfo, X1, into the path of a label file.
        MX340_70Post post(utf8_of(out), WEDNESDAY, true, text::Encoding::Cp1254, [&] { return at; });
        const auto f = split(convert(post)[0], ';');
        EXPECT_EQ(post.JOB_NAME, "2309140509_A7");
        EXPECT_EQ(f[27], "Z:\\TESKO_ALU\\nalepke\\X1.pdf");
        EXPECT_TRUE(fs::exists(out / "2309140509_A7" / "macros" / "L30001.nc"));
    }
    // This ident gets no time stamp even in customer mode.
    tree.job.rec.values["JIdentNo"] = "DEBUG";
    {
        MX340_70Post post(utf8_of(out), WEDNESDAY, true, text::Encoding::Cp1254, [&] { return at; });
        run(post, tree, 0);
        EXPECT_EQ(post.JOB_NAME, "DEBUG");
    }
}

// A run takes its time once: the clock below moves on a second at every
// reading, from 23:59:58 on Wednesday, so a name or date formed anew from it
// at a later bar or cut would differ (the customer mode's time stamp at once,
// a name from the date past midnight). Every case writes one job folder.
TEST_F(PostTest, OneRunReadsTheClockOnce) {
    add_op(OpSetup{});
    tree.bars[0]->copies = 2;
    // The added bars carry one cut each, of 800 and 700 mm; with the two copies of the first bar
    // that makes the four lines checked below.
    for (int b = 1; b < 3; ++b) {
        auto bar = std::make_shared<FakeBar>();
        bar->t.values = tree.bars[0]->t.values;
        tree.bars.push_back(bar);
        tree.cuts.emplace_back();
        tree.cuts[b].push_back(make_cut(900.0 - 100.0 * b));
        add_op(OpSetup{}, tree.cuts[b][0].get());
    }
    struct Case {
        const char* what;
        const char* ident;  // nullptr: none
        bool customer;
        const char* job;
    };
    const Case cases[] = {
        {"customer mode", "A7", true, "2309235958_A7"},
        {"customer mode without an ident", nullptr, true, "2309235958_aramba23092026"},
        {"named by the date", nullptr, false, "aramba_23_09_2026"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(out);
        if (c.ident) {
            tree.job.rec.values["JIdentNo"] = c.ident;
        } else {
            tree.job.rec.values.erase("JIdentNo");
        }
        int readings = 0;
        const auto ticking = [&] {
            // The first two readings fall on the 23rd, at 58 and 59 seconds; the third gives 60
            // and so 00:00:00 on the 24th.
            const int second = 58 + readings++;
            return second < 60 ? LocalTime{2026, 9, 23, 2, 23, 59, second}
                               : LocalTime{2026, 9, 24, 3, 0, 0, second - 60};
        };
        // The empty date text makes the post form the date from the clock.
        MX340_70Post post(utf8_of(out), "", c.customer, text::Encoding::Cp1254, ticking);
        const auto lines = convert(post);
        EXPECT_EQ(post.JOB_NAME, c.job);
        std::vector<std::string> folders;
        for (const auto& e : fs::directory_iterator(out)) folders.push_back(utf8_of(e.path().filename()));
        EXPECT_EQ(folders, std::vector<std::string>{c.job});
        ASSERT_EQ(lines.size(), 4u);
        for (const std::string& line : lines) EXPECT_EQ(split(line, ';')[20], "Çarşamba 23.09.2026") << line;
        for (const std::string& f : post.written_files) {
            // The post lists its paths with "/" on every platform.
            EXPECT_TRUE(f.starts_with(out.generic_string() + "/" + c.job + "/")) << f;
            EXPECT_TRUE(fs::is_regular_file(f)) << f;
        }
    }
}

TEST_F(PostTest, SameHoleInTwoCutsSharesOneFile) {
    tree.cuts[0].push_back(make_cut(800.0));
    add_op(OpSetup{});
    OpSetup second;
    second.cut_length = 800.0;
    add_op(second, tree.cuts[0][1].get());
    MX340_70Post post(utf8_of(out), WEDNESDAY);
    const auto lines = convert(post);
    ASSERT_EQ(lines.size(), 2u);
    // Coordinates in a subprogram are relative to its X reference, so both cuts can use the same
    // file and only the CSV code tells the positions: 1000 - 100 = 900 and 800 - 100 = 700. The
    // two written files are the CSV and L30001.
    EXPECT_EQ(split(lines[0], ';')[21], "H03000109000");
    EXPECT_EQ(split(lines[1], ';')[21], "H03000107000");
    EXPECT_EQ(post.written_files.size(), 2u);
}

TEST_F(PostTest, FailuresEndTheRunWithoutACsv) {
    OpSetup op;
    // A negative number counts as an operation without a macro ID.
    op.uid = -1;
    add_op(op);
    MX340_70Post post(utf8_of(out), WEDNESDAY);
    expect_run_fails(post, "Internal calculation error! No macro ID found!");
    EXPECT_FALSE(fs::exists(post.MAIN_PATH_FILE));

    // Refusals of the binding, in Turkish.
    const struct {
        std::string scale;
        int direction;
        std::string message;
    } refusals[] = {
        {"0", 0, "İş ölçeği OScale sıfırdan büyük olmalı (değer: 0)."},
        {"-1", 0, "İş ölçeği OScale sıfırdan büyük olmalı (değer: -1)."},
        {"1", 2, "Makine yönü 0 veya 1 olmalı (değer: 2)."},
    };
    for (const auto& r : refusals) {
        tree.job.opts.values["OScale"] = r.scale;
        MX340_70Post refused(utf8_of(out), WEDNESDAY);
        try {
            refused.bind(tree.job, r.direction);
            ADD_FAILURE() << "bound " << r.scale;
        } catch (const PostError& e) {
            EXPECT_EQ(e.what(), r.message);
        }
    }
    // Text that is no number falls back to scale 1, unlike a number of zero or below, which is
    // refused.
    tree.job.opts.values["OScale"] = "abc";
    MX340_70Post junk(utf8_of(out), WEDNESDAY);
    junk.bind(tree.job, 0);
    EXPECT_EQ(junk.SCU, 1.0);
}

TEST_F(PostTest, SubprogramNumbersAboveFourDigitsAreRefused) {
    OpSetup op;
    op.uid = 9999;
    add_op(op);
    convert();
    EXPECT_EQ(macro("L39999").front(), "L39999");
    // Refused before anything is written: the subprograms ahead of the one
    // past the bound leave no file either.
    cut0().units.clear();
    // Numbers 1 and 2 are within the bound; their files would appear if each subprogram were
    // written before the next one is checked.
    for (const long long uid : {1LL, 2LL, 10001LL}) {
        op.uid = uid;
        add_op(op);
    }
    // A folder of its own, since out already holds the files of the conversion above.
    const fs::path refused = out / "refused";
    MX340_70Post post(utf8_of(refused), WEDNESDAY);
    expect_run_fails(post, "Alt program numarası 9999'u aşıyor (10001); makinenin dosya adları dört basamaklı.");
    EXPECT_FALSE(fs::exists(refused)) << "the refused run wrote files";
}

TEST_F(PostTest, UnknownColumnIsAFailure) {
    MX340_70Post post(utf8_of(out), WEDNESDAY);
    EXPECT_THROW(post.col("nccode", "x"), PostError);
    post.col("Data_4", "x");
    EXPECT_EQ(post.colget("Data_4"), "x");
}

// ------------------------------------------------------------ tools and places

TEST_F(PostTest, PlaceCodeTable) {
    struct Case {
        int place;
        const char* set;   // empty: no set line
        const char* stop;
    };
    // For places 3, 7, 10 and 12 the set code is 30 plus the place and the stop code 50 plus the
    // place. Place 20 uses the codes of place 10, and place 30 shares their stop code but has no
    // set or start line.
    const Case cases[] = {{3, "M33", "M53"},  {7, "M37", "M57"},  {12, "M42", "M62"},
                          {10, "M40", "M60"}, {20, "M40", "M60"}, {30, "", "M60"}};
    for (const auto& c : cases) {
        cut0().units.clear();
        OpSetup op;
        op.place = c.place;
        add_op(op);
        convert();
        const std::string name = "L" + std::to_string(c.place) + "0001";
        const auto lines = macro(name);
        ASSERT_GE(lines.size(), 8u);
        EXPECT_EQ(lines[0], name);
        const std::string t = std::to_string(c.place);
        bool has_set = false;
        bool has_start = false;
        for (const auto& l : lines) {
            has_set = has_set || l.find("(Set spindle " + t + ")") != std::string::npos;
            has_start = has_start || l.find("(Start spindle with") != std::string::npos;
        }
        if (*c.set) {
            EXPECT_NE(std::find(lines.begin(), lines.end(),
                                nline(100, c.set, "(Set spindle " + t + ")")),
                      lines.end())
                << c.place;
        } else {
            EXPECT_FALSE(has_set || has_start) << c.place;
            EXPECT_EQ(lines.size(), 12u);  // name, 5 head lines, 2 approach, cooling, stop, M17
        }
        // Only M17 follows the stop line. The line at index i carries the number (i + 1) * 10, so
        // index size - 2 gives (size - 1) * 10.
        EXPECT_EQ(lines[lines.size() - 2], nline(static_cast<int>(lines.size() - 1) * 10,
                                                 c.stop, "(Stop spindle " + t + ")"))
            << c.place;
    }
}


TEST_F(PostTest, AxisLimits) {
    OpSetup op;
    op.tool_len = 0.0;
    // The six texts are the minimum and maximum of X, Y and Z in turn; an empty one sets no limit.
    // The Z minimum counts three times its text, 20 giving 60, while the Y maximum 24 and the Z
    // maximum 70 further down count as written.
    op.axis = {"", "", "", "", "20", ""};  // Z minimum 60
    add_op(op);
    // (In, Hull) lies at Z 65: inside.
    EXPECT_NO_THROW(convert());
    cut0().units.clear();
    op.axis = {"", "", "", "", "22", ""};  // Z minimum 66
    add_op(op);
    MX340_70Post post(utf8_of(out), WEDNESDAY);
    expect_run_fails(post,
                     "Tool number 3 out of tool limit ranges. Please check to tool length or "
                     "work on profile.");
    // Nothing of the operation was written.
    EXPECT_TRUE(post.Out_macro.lines().empty());

    cut0().units.clear();
    op.axis = {"", "", "0", "24", "", "9999"};  // Y range 0..24; Y of the entry is 25
    add_op(op);
    MX340_70Post y_post(utf8_of(out), WEDNESDAY);
    EXPECT_THROW(run(y_post, tree, 0), PostError);

    cut0().units.clear();
    op.axis = {"", "", "", "", "", "70"};
    op.tool_len = 10.0;  // the tool length counts along the face normal: Z 75
    add_op(op);
    MX340_70Post z_post(utf8_of(out), WEDNESDAY);
    EXPECT_THROW(run(z_post, tree, 0), PostError);

    // One run meets two tools: each operation is held to the limits of its
    // own tool's texts, not to those of a tool met before.
    cut0().units.clear();
    op.tool_len = 0.0;
    op.axis = {"", "", "", "", "20", ""};
    add_op(op);
    op.axis = {"", "", "", "", "22", ""};
    add_op(op);
    // Z 65 lies above the first operation's minimum of 60 but below the second's 66, so the run
    // fails only if the second limit is read for itself.
    MX340_70Post both(utf8_of(out), WEDNESDAY);
    EXPECT_THROW(run(both, tree, 0), PostError);
}

// ------------------------------------------------------------ depth steps

TEST_F(PostTest, FrontFaceSlotWithThreeSteps) {
    OpSetup op;
    op.type = "L";
    op.side = 2;
    op.place = 1;
    // With an 8 mm tool the centre path of a 30 mm slot runs from -11 to 11, as (30 - 8) / 2 = 11.
    op.w1 = 30.0;
    op.w2 = 8.0;
    op.tool_d = 8.0;
    op.x = 300.0;
    op.y = 20.0;
    op.depths = {2.0, 4.0, 6.0};
    op.w1 = 30;
    // Ends away from its entry, so every retract returns to the start.
    op.path = Path{{-11.0, 0.0}, {11.0, 0.0},
                     {Seg{"L", {-11.0, 0.0}, {11.0, 0.0}, std::nullopt},
                      Seg{"CW", {11.0, 0.0}, {-11.0, 0.0}, Point2{0.0, 0.0}},
                      Seg{"L", {-11.0, 0.0}, {11.0, 0.0}, std::nullopt}}};
    add_op(op);
    convert();
    const auto lines = macro("L10001");
    int g18 = 0, g17 = 0, lifts = 0, returns = 0, retracts = 0, plunges_from_hull = 0;
    for (const auto& l : lines) {
        if (l.ends_with("G18")) ++g18;
        if (l.ends_with("G17")) ++g17;
        if (l.find("(PROG_G01_Z_BACK)") != std::string::npos) ++lifts;
        if (l.find("(RETURN TO WORK START)") != std::string::npos) ++returns;
        if (l.find("(PROG_G00_Z_BACK)") != std::string::npos) ++retracts;
        if (l.find("Mat & StartStep") != std::string::npos) ++plunges_from_hull;
    }
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "L10001"), 1);
    EXPECT_EQ(g18, 1);
    EXPECT_EQ(g17, 1);
    // Three depths give three retracts and three returns, but only two lifts at feed and two
    // StartStep plunges, one fewer than the depths.
    EXPECT_EQ(lifts, 2);
    EXPECT_EQ(retracts, 3);
    EXPECT_EQ(returns, 3);
    EXPECT_EQ(plunges_from_hull, 2);
    EXPECT_EQ(lines[lines.size() - 3], nline(static_cast<int>(lines.size() - 2) * 10, "G17"));
    EXPECT_EQ(lines[lines.size() - 2],
              nline(static_cast<int>(lines.size() - 1) * 10, "M51", "(Stop spindle 1)"));
    // The arc on the front face: K carries the v offset.
    bool front_arc = false;
    for (const auto& l : lines) front_arc = front_arc || l.find("work on front)") != std::string::npos;
    EXPECT_TRUE(front_arc);
}

TEST_F(PostTest, HolesGoStraightFromDepthToDepth) {
    OpSetup op;
    op.depths = {2.0, 4.0, 6.0};
    op.mats = {1, 0, 1};
    op.waits = {0.0, 2.0, 0.0};
    add_op(op);
    convert();
    const auto lines = macro("L30001");
    std::vector<std::string> moves;
    for (const auto& l : lines) {
        // "G9" takes in both G90 and G91, and "G4" the dwell; the head, spindle and coolant lines
        // drop out.
        if (l.find("G9") == std::string::npos && l.find("G4") == std::string::npos) continue;
        moves.push_back(l.substr(6));
    }
    // The tool starts 5 mm above the face, so depth 2 takes Z-7; the next two steps take 2 each,
    // the middle one in rapid because it meets no material. The retract undoes them all: 7 + 2 + 2
    // = 11. The dwell given for the second depth is written before its move, not after it.
    const std::vector<std::string> expected = {
        text::ljust("G00 G90 X0 Y25 Z65", 50) + "(PROG_G00_XY :3)",
        text::ljust("G00 G91 X0", 50) + "(PROG_G00_XY :4)",
        text::ljust("G01 G91 Y0 Z-7 F300", 50) + "(PROG_G01_Z: Mat & Depth < LAST_LOCAL_DEPTH)",
        "G4 2",
        text::ljust("G00 G91 Y0 Z-2", 50) + "(PROG_G01_Z: NoMat & Depth < LAST_LOCAL_DEPTH)",
        text::ljust("G01 G91 Y0 Z-2 F300", 50) + "(PROG_G01_Z: Mat & Depth < LAST_LOCAL_DEPTH)",
        text::ljust("G00 G91 Y0 Z11", 50) + "(PROG_G00_Z_BACK)",
    };
    EXPECT_EQ(moves, expected);
}

// ------------------------------------------------------------ saw notches

TEST_F(PostTest, SawNotchEndsAndUnits) {
    struct Case {
        int direction;
        double x;
        const char* extra;  // _KelvioSafetyExtra, nullptr: absent
        const char* file;
        const char* cut_line;
        const char* approach;
        const char* r21;
        const char* sec;      // OSawSecSurf
        const char* nccode;
    };
    // Saw diameter 400, bar width 50 (Y_CORR -50).
    const Case cases[] = {
        {0, 900.0, nullptr, "L410001", "G1 G90 Y-5 F1000", "G00 G90 Y260", "0", "", "H41000100000"},
        {1, 900.0, nullptr, "L420001", "G1 G90 Y-5 F1000", "G00 G90 Y260", "0", "", "H42000110000"},
        {0, 900.0, "3", "L410001", "G1 G90 Y-5 F1000", "G00 G90 Y263", "0", "2", "H41000100-20"},
        {0, 900.0, "-4", "L410001", "G1 G90 Y-5 F1000", "G00 G90 Y260", "0", "", "H41000100000"},
        {0, 100.0, nullptr, "L420001", "G1 G90 Y255 F1000", "G00 G90 Y-210", "1", "1.5",
         "H42000110015"},
    };
    // The machine's X chooses the unit: in direction 0 a notch at 900 lies 100 mm from the
    // reference end and goes to 41, one at 100 lies 900 mm away and goes to 42; direction 1 sends
    // the notch at 900 to 42. R21 and the side of the approach follow the job's own X instead.
    for (const auto& c : cases) {
        cut0().units.clear();
        // This value moves the X of the code outwards from the cut: 2 gives -2.0, written as 00-20
        // in the five places, and 1.5 gives 1000 + 1.5, written as 10015.
        tree.job.opts.values["OSawSecSurf"] = c.sec;
        // An extra of 3 moves the approach from Y260, which is bar width 50 plus saw radius 200
        // plus 10, to Y263; a negative extra counts as none. The value is erased for the other
        // rows because the tree lives across the loop.
        if (c.extra) {
            tree.job.mach.values["_KelvioSafetyExtra"] = c.extra;
        } else {
            tree.job.mach.values.erase("_KelvioSafetyExtra");
        }
        OpSetup op;
        op.type = "S";
        op.place = 41;
        op.tool_d = 400.0;
        op.feed = 1000.0;
        op.x = c.x;
        op.w1 = 30.0;
        op.path = Path{};
        op.depths = {3.0};
        add_op(op);
        const auto csv = convert(c.direction);
        EXPECT_EQ(split(csv[0], ';')[21], c.nccode) << c.file << " " << c.x;
        const auto lines = macro(c.file);
        ASSERT_EQ(lines.size(), 15u) << c.file;
        // Characters 1 and 2 of the file name are the unit; its last digit completes M12 and M13,
        // so unit 41 is set by M121 and reset by M131.
        const std::string n = std::string(c.file).substr(1, 2);
        EXPECT_EQ(lines[1], nline(20, std::string("R3=18000 R21=") + c.r21 + " R13=400 R15=0"));
        EXPECT_EQ(lines[5], nline(60, "D" + n, "(Select spindle " + n + ")"));
        EXPECT_EQ(lines[6], nline(70, "M12" + n.substr(1), "(SET " + n + ")"));
        EXPECT_EQ(lines[7], nline(80, "G00 G90 Z65", "(PROG_G00_XY FOR NOTCH:1)"));
        EXPECT_EQ(lines[8], nline(90, c.approach, "(PROG_G00_XY FOR NOTCH:2)")) << c.x;
        EXPECT_EQ(lines[9], nline(100, "M8 H1000 T5000", "(COOLING ON)"));
        EXPECT_EQ(lines[10], nline(110, c.cut_line, "(PROG_CYCLE_SAWING:1 for Notch)"));
        EXPECT_EQ(lines[11], nline(120, c.approach, "(PROG_CYCLE_SAWING:2 for Notch)"));
        EXPECT_EQ(lines[12], nline(130, "M9", "(COOLING OFF)"));
        EXPECT_EQ(lines[13], nline(140, "M13" + n.substr(1), "(RESET " + n + ")"));
        EXPECT_EQ(lines[14], nline(150, "M17", "(End subprogram)"));
    }
}

// ------------------------------------------------------------ batches

TEST_F(PostTest, BatchOfThreeIsOneSubprogram) {
    auto batch = std::make_shared<BatchSource>();
    FakeUnit unit;
    for (double x : {100.0, 130.0, 160.0}) {
        OpSetup op;
        op.x = x;
        // One number for all three members, so the batch becomes a single file named L30005.
        op.uid = 5;
        unit.ops.push_back(make_op(op));
        batch->works.push_back(unit.ops.back().get());
    }
    batch->path_min_x = 100.0;
    batch->path_max_x = 160.0;
    batch->span_mm = 68.0;
    unit.batch = batch;
    cut0().units.push_back(unit);
    const auto csv = convert();
    // The reference is the largest member X: 1000 - 160 = 840, so 08400.
    EXPECT_EQ(split(csv[0], ';')[21], "H03000508400");
    const auto lines = macro("L30005");
    auto count = [&](const std::string& what) {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(what) != std::string::npos; });
    };
    EXPECT_EQ(count("L30005"), 1);
    EXPECT_EQ(count("R3=18000 R20=68 R15=0"), 1);
    // Two transfers link three members; cooling and the end of the subprogram come once for the
    // whole batch.
    EXPECT_EQ(count("(BATCH SAFE TRANSFER)"), 2);
    EXPECT_EQ(count("(BATCH RETURN TO START)"), 1);
    EXPECT_EQ(count("(COOLING ON)"), 1);
    EXPECT_EQ(count("(COOLING OFF)"), 1);
    EXPECT_EQ(count("(End subprogram)"), 1);
    // X0 of the subprogram is the batch's X reference (the member at X 160 in
    // direction 0); the first member lies 60 mm from it.
    EXPECT_EQ(lines[7], nline(80, "G00 G91 X60", "(PROG_G00_XY :4)"));
    EXPECT_EQ(lines[13], nline(140, "G00 G90 X30 Y25 Z65", "(BATCH SAFE TRANSFER)"));
    EXPECT_EQ(lines[16], nline(170, "G00 G90 X0 Y25 Z65", "(BATCH SAFE TRANSFER)"));
    EXPECT_EQ(lines[19], nline(200, "G00 G90 X60 Y25 Z65", "(BATCH RETURN TO START)"));
    EXPECT_EQ(lines.size(), 23u);
}

TEST_F(PostTest, ArcLineOnEveryFace) {
    struct Case {
        int side;
        double theta;
        bool g18;
        const char* g;
        const char* tail;
    };
    // One clockwise quarter arc from (0, 6) to (6, 0) about the centre.
    const Case cases[] = {
        {1, 0.0, false, "G2 ", "I0 J6 F500 (PROG_G02_XY work on top)"},
        {2, 0.0, true, "G2 ", "I0 K-6 F500 (PROG_G02_XY work on front)"},
        {3, 0.0, true, "G3 ", "I0 K6 F500 (PROG_G02_XY work on back)"},
        {6, 0.0, false, "G3 ", "I0 J-6 F500 (PROG_G02_XY work on bottom)"},
        {7, 45.0, false, "G2 ", "I0 J6 F500 (PROG_G02_XY work on freeside 315)"},
    };
    for (const auto& c : cases) {
        cut0().units.clear();
        OpSetup op;
        op.type = "M";
        op.side = c.side;
        op.theta = c.theta;
        op.place = 1;
        op.y = 20.0;
        op.path = Path{{0.0, 6.0}, {6.0, 0.0},
                         {Seg{"CW", {0.0, 6.0}, {6.0, 0.0}, Point2{0.0, 0.0}}}};
        add_op(op);
        convert();
        const auto lines = macro("L10001");
        std::vector<std::string> arcs;
        bool g18 = false;
        for (const auto& l : lines) {
            if (l.find("PROG_G02_XY") != std::string::npos) arcs.push_back(l.substr(6));
            g18 = g18 || l.ends_with("G18");
        }
        ASSERT_EQ(arcs.size(), 1u) << c.side;
        EXPECT_TRUE(arcs[0].starts_with(c.g)) << arcs[0];
        const std::size_t i = arcs[0].find(" I");
        ASSERT_NE(i, std::string::npos);
        std::string tail = arcs[0].substr(i + 1);
        // Shrinks the padding between the code and its comment to one blank: the erase starts at
        // the first double blank and stops one character short of the bracket.
        tail.erase(tail.find("  "), tail.find('(') - tail.find("  ") - 1);
        EXPECT_EQ(tail, c.tail) << c.side;
        EXPECT_EQ(g18, c.g18) << c.side;
        if (c.side == 7) {
            // The free side at 45 degrees is written as 360 - 45 = 315.
            EXPECT_EQ(lines[1], nline(20, "R3=18000 R20=6 R15=315"));
        }
    }
}


// ------------------------------------------------------------ through the engine

TEST_F(PostTest, A7JobThroughTheEngine) {
    const fs::path data = fs::path(KELVIO_TEST_DATA) / "nc";
    JbxJob job = load_jbx(data / "a7_job" / "A7.jbx");
    MachineSetup setup = load_machine_setup(utf8_of(data / "a7_job" / "a7.mcf"),
                                            utf8_of(data / "a7_job" / "a7.tool"));
    Engine engine(job, setup, EngineOptions{}, [](const std::string&) {});
    MX340_70Post post(utf8_of(out), WEDNESDAY);
    engine.run(post);
    // These are the golden files the fake job tree is held to in the A7 test above, so the engine
    // and the fake tree must lead to the same bytes.
    EXPECT_EQ(read_file(out / "A7" / "A7.csv"), read_file(data / "A7" / "A7.csv"));
    EXPECT_EQ(read_file(out / "A7" / "macros" / "L30001.nc"),
              read_file(data / "A7" / "macros" / "L30001.nc"));
    // The post writes its paths with "/" on every platform.
    const std::vector<std::string> expected = {out.generic_string() + "/A7/A7.csv",
                                               out.generic_string() + "/A7/macros/L30001.nc"};
    EXPECT_EQ(post.written_files, expected);
    EXPECT_EQ(post.JOB_NAME, "A7");
    EXPECT_EQ(post.CUT_COUNTER, 1);
    EXPECT_TRUE(engine.warnings.empty());
}

TEST_F(PostTest, BatchThroughTheEngine) {
    std::string jbx = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = A7\n"
                      ":BAR\nBIdentno = P50\nBWidth = 50\nBHeight = 60\nBLength = 6000\n"
                      ":CUT\nCLength = 1000\nCAngleLV = 90\nCAngleRV = 90\n";
    // The three works share one macro instance and one batch X, and become one batch. They are
    // given out of X order, yet the batch visits them from 150 over 200 to 300, as the moves
    // expected below show.
    for (const char* x : {"300", "150", "200"}) {
        jbx += std::string(":WORK\nWType = D\nWSide = 1\nWW1 = 8\nWY1 = 25\nWDepth = 5\n") +
               "WKelvioMacroInstance = {A}\nWKelvioMacroBatchX = 250\nWX1 = " + x + "\n";
    }
    JbxJob job = jbx_from_sections(parse(jbx));
    const fs::path data = fs::path(KELVIO_TEST_DATA) / "nc" / "a7_job";
    MachineSetup setup =
        load_machine_setup(utf8_of(data / "a7.mcf"), utf8_of(data / "a7.tool"));
    Engine engine(job, setup, EngineOptions{}, [](const std::string&) {});
    MX340_70Post post(utf8_of(out), WEDNESDAY);
    engine.run(post);
    ASSERT_EQ(post.written_files.size(), 2u);
    const auto csv = file_lines(out / "A7" / "A7.csv");
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(split(csv[1], ';')[21], "H03000107000");
    const auto lines = macro("L30001");
    std::vector<std::string> x_moves;
    for (const auto& l : lines) {
        if (l.find("(PROG_G00_XY :4)") != std::string::npos ||
            l.find("(BATCH") != std::string::npos) {
            // Keeps the code between the six-character number prefix and the padding, which starts
            // at the first double blank.
            x_moves.push_back(l.substr(6, l.find("  ", 6) - 6));
        }
    }
    // X0 of the subprogram is the member at X 300; the others lie 100 and 150 mm away.
    const std::vector<std::string> expected = {"G00 G91 X150", "G00 G90 X100 Y25 Z65",
                                               "G00 G90 X0 Y25 Z65", "G00 G90 X150 Y25 Z65"};
    EXPECT_EQ(x_moves, expected);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "L30001"), 1);
    // R20 is the 300 - 150 = 150 mm between the outer members plus the 8 mm of the hole's WW1.
    EXPECT_EQ(lines[1], nline(20, "R3=18000 R20=158 R15=0"));
}

// One rule for the cut angles: a missing angle is a square end (90) in the
// job CSV and in the cut's variables; an angle that does not evaluate ends
// the run with a failure naming the bar, the cut, the key and its text.
TEST_F(PostTest, CutAnglesThroughTheEngine) {
    const fs::path data = fs::path(KELVIO_TEST_DATA) / "nc" / "a7_job";
    MachineSetup setup = load_machine_setup(utf8_of(data / "a7.mcf"), utf8_of(data / "a7.tool"));
    const std::string head = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = A7\n"
                             ":BAR\nBIdentno = P50\nBWidth = 50\nBHeight = 60\nBLength = 6000\n"
                             ":CUT\nCLength = 1000\nCAngleLV = 45\nCAngleRV = 90\n";
    // the hole's X reads the tilt angle of the second cut, which has none
    const std::string hole = ":WORK\nWType = D\nWSide = 1\nWW1 = 8\nWY1 = 25\nWDepth = 5\nWX1 = Cut.CAngleLH + 10\n";
    // The rows add lines to the second cut. In direction 0 the columns are 180 minus the right
    // angle and 180 minus the left one: with CAngleLV = 60 and no right angle they read 90 and
    // 120. A key with an empty value counts as missing, not as a fault.
    struct Case {
        const char* cut;    // the second cut's angle lines
        const char* l;      // its CSV angle columns in direction 0 ("" for a failure)
        const char* r;
        const char* fault;  // the failure's text after the cut's name
    } cases[] = {
        {"", "90", "90", ""},
        {"CAngleLV = 60\n", "90", "120", ""},
        {"CAngleRV = \nCAngleLV = \n", "90", "90", ""},
        {"CAngleRV = abc\n", "", "", "CAngleRV = 'abc': "},
        {"CAngleLV = 45\nCAngleLH = Bar.BWidth/0\n", "", "", "CAngleLH = 'Bar.BWidth/0': "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        // A row that has to fail checks that no CSV exists, so the files of the row before must go
        // first.
        fs::remove_all(out);
        JbxJob job = jbx_from_sections(
            parse(head + ":CUT\nCLength = 800\nCDescription = Kanat dikey\n" + c.cut + hole));
        Engine engine(job, setup, EngineOptions{}, [](const std::string&) {});
        MX340_70Post post(utf8_of(out), WEDNESDAY);
        if (*c.fault != '\0') {
            try {
                engine.run(post);
                ADD_FAILURE() << "no failure";
            } catch (const InvalidValue& e) {
                const std::string what = e.what();
                // rfind limited to position 0 tests for a prefix; whatever text follows the named
                // key and its value is left open.
                EXPECT_EQ(what.rfind(std::string("Bar 1 / Kesim 2 (Kanat dikey): kesim açısı hesaplanamadı: ") +
                                         c.fault,
                                     0),
                          0u)
                    << what;
            }
            EXPECT_FALSE(fs::exists(post.MAIN_PATH_FILE));
            continue;
        }
        engine.run(post);
        const auto csv = file_lines(out / "A7" / "A7.csv");
        ASSERT_EQ(csv.size(), 3u);
        EXPECT_EQ(split(csv[1], ';')[5], "90");  // the first cut: 180 - 90 and 45 in direction 0
        EXPECT_EQ(split(csv[1], ';')[6], "135");
        EXPECT_EQ(split(csv[2], ';')[5], c.l);
        EXPECT_EQ(split(csv[2], ';')[6], c.r);
        // Cut.CAngleLH of the work's X is the square end too: the hole lies at X 100
        ASSERT_EQ(job.bars[0]->cuts[1]->works.size(), 1u);
        EXPECT_EQ(job.bars[0]->cuts[1]->works[0]->num("WX1"), 100.0);
    }
}
