#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/nc/output.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

TEST(Fmt, NumberTable) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {
        {0.125, 2, "0.13"},     {-0.004, 2, "0"},      {-1.005, 2, "-1.01"},
        {1.005, 2, "1.01"},     {99.995, 2, "100"},    {1234.5678, 2, "1234.57"},
        {12.0, 2, "12"},        {-0.0, 2, "0"},        {0.1, 2, "0.1"},
        {-6.0, 2, "-6"},        {89.5, 6, "89.5"},     {135.0, 6, "135"},
        {2.5, 0, "3"},          {-2.5, 0, "-3"},       {1e20, 2, "100000000000000000000"},
        {0.000001, 6, "0.000001"}, {0.0000004, 6, "0"}, {18000.0, 2, "18000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt(c.value, c.decimals), c.expected) << c.value << " / " << c.decimals;
    }
}

// The number format by its definition, through printf: many random values
// of every size, with as many decimals as the files use and more.
TEST(Fmt, AgreesWithItsDefinitionOnRandomValues) {
    auto reference = [](double value, int decimals) -> std::string {
        const double q = std::pow(10.0, decimals);
        double rounded = std::floor(std::fabs(value) * q + 0.5 + 1e-9) / q;
        if (value < 0) rounded = -rounded;
        if (rounded == 0.0) return "0";
        char buf[512];
        if (rounded == std::floor(rounded)) {
            std::snprintf(buf, sizeof buf, "%.0f", rounded);
            return buf;
        }
        std::snprintf(buf, sizeof buf, "%.*f", decimals, rounded);
        std::string s = buf;
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
        return s;
    };
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-8, 19);
    std::uniform_int_distribution<int> places(0, 9);
    for (int i = 0; i < 200000; ++i) {
        double value = mantissa(random) * std::pow(10.0, exponent(random));
        // Halves and values just beside them, where the rounding turns.
        if (i % 4 == 1) value = std::round(value * 200.0) / 200.0;
        if (i % 4 == 2) value = std::nextafter(std::round(value * 200.0) / 200.0, 0.0);
        const int decimals = i % 3 == 0 ? 2 : places(random);
        std::string appended = "x";
        append_fmt(appended, value, decimals);
        ASSERT_EQ(fmt(value, decimals), reference(value, decimals)) << value << " / " << decimals;
        ASSERT_EQ(appended, "x" + reference(value, decimals));
    }
}

TEST(Fmt, OtherValuesAndFailures) {
    EXPECT_EQ(fmt(true), "1");
    EXPECT_EQ(fmt(false), "0");
    EXPECT_EQ(fmt("M3 S"), "M3 S");
    EXPECT_EQ(fmt(std::string("")), "");
    EXPECT_EQ(fmt(7), "7");
    EXPECT_EQ(fmt(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_THROW(fmt(std::numeric_limits<double>::infinity()), MathError);
    EXPECT_THROW(fmt(-std::numeric_limits<double>::infinity(), 6), MathError);
    // Finite, but the scaled value overflows: no result either.
    EXPECT_THROW(fmt(1e307, 2), MathError);
}

TEST(BufferRender, MarkupCases) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"@123", "            3"},                  // mark 12, then the text 3
        {"@5x", "@5x"},                             // no markup
        {"#12", "#12"},                             // no markup
        {"#064121 R80 K1 K50", "@121 R80 K1 K50"},  // a code never becomes a mark
        {"a\\#092b", "a\\\\b"},
        {"abc   @05  x  ", "abc  x"},
        {"abcdef @03 x", "abcdef x"},               // left part too long: one blank
        {"a @03 b @04 c", "a  b @04 c"},            // only the first mark aligns
        {"@@x @05 y", "@@x @05 y"},
        {"x#300y", "x\xC4\xACy"},                   // U+012C
        // Columns count characters, not bytes: "Çağ" is three wide.
        {"\xC3\x87" "a\xC4\x9F @05x", "\xC3\x87" "a\xC4\x9F  x"},
        {"\xC4\xB0\xC5\x9F \xC3\xA7\xC4\xB1kt\xC4\xB1 @10 (Ta\xC5\x9F)",
         "\xC4\xB0\xC5\x9F \xC3\xA7\xC4\xB1kt\xC4\xB1  (Ta\xC5\x9F)"},
        // Any decimal digit counts: Arabic-Indic 1 2, fullwidth 0 6 4.
        {"a@\xD9\xA1\xD9\xA2" "b", "a           b"},
        {"x#\xEF\xBC\x90\xEF\xBC\x96\xEF\xBC\x94" "y", "x@y"},
        {"#1\xD9\xA2" "3#0643", "{@3"},
        // Unicode blanks around a mark are stripped (no-break space, ideographic space).
        {"x\xC2\xA0@04\xE3\x80\x80y", "x   y"},
        // A code after a non-ASCII letter; a code above 127 gives its UTF-8.
        {"\xC5\x9F#287", "\xC5\x9F\xC4\x9F"},
        // Bytes that are not UTF-8 become U+FFFD, with or without a mark.
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\xC4 @03 z", "\xEF\xBF\xBD  z"},
    };
    for (const auto& c : cases) EXPECT_EQ(Buffer::render(c.in), c.out) << c.in;
}

TEST(BufferLines, NumberingAndUnnumberedLines) {
    Buffer b;
    b.L("@@L10001");
    b.L("D1 @50 (Select spindle 1)");
    ASSERT_EQ(b.lines().size(), 2u);
    EXPECT_EQ(b.lines()[0], "L10001");
    EXPECT_EQ(b.lines()[1], "N20   D1" + std::string(48, ' ') + "(Select spindle 1)");
    // The comment starts at the 57th character.
    EXPECT_EQ(b.lines()[1].find('('), 56u);

    // Prefix widths: N100 gets two blanks, N10000 one.
    Buffer wide(true, 100, 9900);
    wide.L("X");
    wide.L("Y");
    wide.L("Z");
    EXPECT_EQ(wide.lines()[0], "N100  X");
    EXPECT_EQ(wide.lines()[1], "N10000 Y");
    EXPECT_EQ(wide.lines()[2], "N19900 Z");

    // Four "@": two go, the rest is not aligned.
    Buffer four;
    four.L("@@@@12 x");
    EXPECT_EQ(four.lines()[0], "@@12 x");
    EXPECT_EQ(four.counter(), 20);

    b.reset();
    EXPECT_TRUE(b.lines().empty());
    b.L("G17");
    EXPECT_EQ(b.lines()[0], "N10   G17");
}

TEST(BufferLines, UnnumberedBufferAndAppend) {
    Buffer csv(false);
    csv.L("@@1;2;");
    csv.L("a @05 b");
    EXPECT_EQ(csv.lines()[0], "1;2;");
    EXPECT_EQ(csv.lines()[1], "a    b");
    EXPECT_EQ(csv.counter(), 10);
    csv.A("#064");
    EXPECT_EQ(csv.lines()[1], "a    b@");
    Buffer empty;
    empty.A("x");
    EXPECT_EQ(empty.lines(), std::vector<std::string>{"x"});
    EXPECT_EQ(empty.counter(), 10);
    EXPECT_EQ(Buffer().text(), "");
    EXPECT_EQ(csv.text("\n"), "1;2;\na    b@\n");
}

TEST(EscapeMarkup, UserTextSurvivesRendering) {
    for (const char* user : {"x@50y", "#064", "@@a", "K#12#", "50@12 @99"}) {
        EXPECT_EQ(Buffer::render(escape_markup(user)), user);
        Buffer csv(false);
        csv.L("@@" + escape_markup(user) + ";");
        EXPECT_EQ(csv.lines()[0], std::string(user) + ";");
    }
}

class BufferWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvio-output-" + std::to_string(::getpid()));
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(BufferWrite, Cp1254WithCrLfIntoNewFolders) {
    Buffer b(false);
    b.L("Çarşamba;İ;Ğ");
    b.L("\xE2\x82\xAC #300");  // euro sign is in cp1254; U+012C is not
    const fs::path f = dir / "a" / "b" / "out.csv";
    b.write(f);
    EXPECT_EQ(read_file(f), "\xC7" "ar\xFE" "amba;\xDD;\xD0\r\n\x80 ?\r\n");

    Buffer second(false);
    second.L("x");
    second.write(f);
    EXPECT_EQ(read_file(f), "x\r\n");

    Buffer().write(dir / "empty.nc");
    EXPECT_EQ(read_file(dir / "empty.nc"), "");
}

TEST_F(BufferWrite, FailuresReachTheCaller) {
    fs::create_directories(dir);
    write_file_durable(dir / "plain", "x");
    Buffer b;
    b.L("x");
    EXPECT_THROW(b.write(dir / "plain" / "sub" / "f.nc"), Error);
}
