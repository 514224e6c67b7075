#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

using namespace kelvio;
using namespace kelvio::text;

namespace {

struct FormatCase {
    double x;
    const char* g;
    const char* repr;
    const char* g15;
    const char* g12;
};

const FormatCase kFormatCases[] = {
    {60.0, "60", "60.0", "60", "60"},
    {1234.5678, "1234.57", "1234.5678", "1234.5678", "1234.5678"},
    {1e-05, "1e-05", "1e-05", "1e-05", "1e-05"},
    {0.0001, "0.0001", "0.0001", "0.0001", "0.0001"},
    {1e+16, "1e+16", "1e+16", "1e+16", "1e+16"},
    {1000000000000000.0, "1e+15", "1000000000000000.0", "1e+15", "1e+15"},
    {123456789.0, "1.23457e+08", "123456789.0", "123456789", "123456789"},
    {-0.0, "-0", "-0.0", "-0", "-0"},
    {0.1, "0.1", "0.1", "0.1", "0.1"},
    {1.0 / 3.0, "0.333333", "0.3333333333333333", "0.333333333333333", "0.333333333333"},
    {1e-310, "1e-310", "1e-310", "9.99999999999997e-311", "1e-310"},
    {1.7976931348623157e+308, "1.79769e+308", "1.7976931348623157e+308", "1.79769313486232e+308",
     "1.79769313486e+308"},
    {12345.6, "12345.6", "12345.6", "12345.6", "12345.6"},
    {-42.125, "-42.125", "-42.125", "-42.125", "-42.125"},
    {5e-324, "4.94066e-324", "5e-324", "4.94065645841247e-324", "4.94065645841e-324"},
    {9.999995, "10", "9.999995", "9.999995", "9.999995"},
    {1.5e16, "1.5e+16", "1.5e+16", "1.5e+16", "1.5e+16"},
    {-2.5e-7, "-2.5e-07", "-2.5e-07", "-2.5e-07", "-2.5e-07"},
};

}  // namespace

TEST(NumberFormat, GeneralAndShortestForms) {
    for (const auto& c : kFormatCases) {
        SCOPED_TRACE(c.repr);
        EXPECT_EQ(format_g(c.x), c.g);
        EXPECT_EQ(format_repr(c.x), c.repr);
        EXPECT_EQ(format_g(c.x, 15), c.g15);
        EXPECT_EQ(format_g(c.x, 12), c.g12);
    }
    EXPECT_EQ(format_repr(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(format_repr(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(format_repr(std::nan("")), "nan");
    EXPECT_EQ(format_fixed(2.5, 3), "2.500");
    EXPECT_EQ(format_fixed(-0.0005, 3), "-0.001");  // exact binary value lies just above the tie
}

TEST(NumberFormat, FixedWithoutTrailingZeros) {
    const struct {
        double x;
        int decimals;
        const char* text;
    } cases[] = {
        {60.0, 3, "60"},          {59.95, 3, "59.95"},      {40.1234, 3, "40.123"}, {100.5, 3, "100.5"},
        {120.0, 0, "120"},        {120.4, 0, "120"},        {10.0, 6, "10"},        {-1.5, 3, "-1.5"},
        {0.0004, 3, "0"},         {-0.0004, 3, "0"},        {-0.0, 3, "0"},         {-0.0005, 3, "-0.001"},
        {0.1234567, 6, "0.123457"}, {1e20, 3, "100000000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_fixed_trimmed(c.x, c.decimals), c.text) << c.x << " " << c.decimals;
}

TEST(NumberFormat, ShortestFormReadsBack) {
    // Every shortest form must parse back to the very same double.
    double x = 1e-12;
    for (int i = 0; i < 2000; ++i) {
        x = x * 1.37 + 1e-9 * i;
        const auto back = parse_decimal(format_repr(x));
        ASSERT_TRUE(back.has_value()) << format_repr(x);
        EXPECT_EQ(*back, x) << format_repr(x);
    }
}

TEST(Rounding, HalfEvenAndDecimals) {
    struct Case {
        double x;
        int n;
        double expected;
    };
    const Case cases[] = {
        {2.675, 2, 2.67},      {0.125, 2, 0.12},      {0.375, 2, 0.38},
        {1.005, 2, 1.0},       {2.5, 0, 2.0},         {3.5, 0, 4.0},
        {-2.5, 0, -2.0},       {1234.5678, -2, 1200.0}, {1250.0, -2, 1200.0},
        {1350.0, -2, 1400.0},  {15.0, -1, 20.0},      {25.0, -1, 20.0},
        {5.0, -1, 0.0},        {51.0, -2, 100.0},     {49.0, -2, 0.0},
        {-51.0, -2, -100.0},   {0.5, -1, 0.0},        {123.456, 5, 123.456},
        {1e+300, -299, 1e+300}, {7.0, -5, 0.0},       {0.30000000000000004, 15, 0.3},
        {1.23456789e-07, 10, 1.235e-07},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(round_to(c.x, c.n), c.expected) << c.x << " to " << c.n;
    }
    const double halves[][2] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, -0.0}, {-1.5, -2}, {2.4999, 2},
                                {2.5001, 3}, {1e300, 1e300}};
    for (const auto& h : halves) EXPECT_EQ(round_half_even(h[0]), h[1]) << h[0];
    EXPECT_TRUE(std::isinf(round_to(std::numeric_limits<double>::infinity(), 2)));
}

TEST(Rounding, FastRoadAgreesWithTheDecimalText) {
    // Values near halves, large and small magnitudes, negative numbers.
    std::uint64_t state = 88172645463325252ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 200000; ++i) {
        const int n = static_cast<int>(next() % 16);
        const double scale = std::pow(10.0, static_cast<double>(next() % 14) - 4.0);
        double x = (static_cast<double>(next() % 2000001) - 1000000.0) / 1000.0 * scale;
        if (i % 3 == 0) x = (std::floor(x * std::pow(10.0, n)) + 0.5) / std::pow(10.0, n);  // near a half
        ASSERT_EQ(round_to(x, n), round_to_exact(x, n)) << format_repr(x) << " to " << n;
    }
    EXPECT_TRUE(std::signbit(round_to(-1e-12, 9)));
}

TEST(Rounding, FlooredModuloAndDivision) {
    const double cases[][4] = {
        {7, 3, 1, 2},     {-7, 3, 2, -3},   {7, -3, -2, -3},   {-7, -3, -1, 2},
        {5.5, 2, 1.5, 2}, {-5.5, 2, 0.5, -3}, {0, 3, 0, 0},    {1e-20, 3, 1e-20, 0},
        {-1e-20, 3, 3, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floor_mod(c[0], c[1]), c[2]) << c[0] << " % " << c[1];
        EXPECT_EQ(floor_div(c[0], c[1]), c[3]) << c[0] << " // " << c[1];
    }
    EXPECT_TRUE(std::signbit(floor_mod(0.0, -3.0)));
}

TEST(Rounding, CheckedIntegerConversion) {
    EXPECT_EQ(trunc_to_int(-2.9), -2);
    EXPECT_EQ(trunc_to_int(2.9), 2);
    EXPECT_EQ(round_to_int(2.5), 2);
    EXPECT_EQ(round_to_int(-3.5), -4);
    EXPECT_EQ(floor_to_int(-0.5), -1);
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::nan(""), 1e19, -1e19}) {
        EXPECT_THROW(trunc_to_int(bad), MathError) << bad;
        EXPECT_THROW(round_to_int(bad), MathError) << bad;
        EXPECT_THROW(floor_to_int(bad), MathError) << bad;
    }
}

// A decimal out of the double range is too small or too large by the power of
// ten of its first significant digit, whatever the case of its exponent mark.
TEST(NumberParse, OutOfRangeDecimalsUnderflowByTheirFirstSignificantDigit) {
    const struct {
        const char* text;
        bool underflows;
    } cases[] = {
        {"1e-400", true},        {"1E-400", true},   {"0.0001e-330", true}, {"000.000e5000", true},
        {"1e400", false},        {"1E+400", false},  {"0012.5e400", false}, {"0.001e312", false},
        {"100e-326", true},      {"0.1e-323", true}, {"0", true},           {"9e99999999999", false},
    };
    for (const auto& c : cases) EXPECT_EQ(decimal_underflows(c.text), c.underflows) << c.text;
    EXPECT_EQ(parse_decimal("1E+400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_decimal("1e-400"), 0.0);
}

TEST(NumberParse, PlainDecimalsOnly) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {"-12", true, -12},  {"+3.", true, 3},     {".5", true, 0.5},     {"1e-3", true, 0.001},
        {"010", true, 10},   {"1.5E+2", true, 150}, {"\xd9\xa1\xd9\xa2", true, 12},  // Arabic-Indic 12
        {"", false, 0},      {".", false, 0},      {"+", false, 0},       {"1e", false, 0},
        {"e5", false, 0},    {"inf", false, 0},    {"nan", false, 0},     {"0x10", false, 0},
        {"1_000", false, 0}, {" 1", false, 0},     {"1 ", false, 0},      {"1,5", false, 0},
        {"--1", false, 0},   {"1.2.3", false, 0},
    };
    for (const auto& c : cases) {
        const auto v = parse_decimal(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        if (c.ok && v) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
    // Beyond the double range: too large is infinity, too small is zero,
    // whatever the exponent's sign says.
    const std::string zeros(400, '0');
    const std::pair<std::string, double> out_of_range[] = {
        {"1e999", HUGE_VAL},
        {"1e-999", 0.0},
        {"0." + zeros + "1", 0.0},
        {"0." + zeros + "1e5", 0.0},
        {"1" + zeros + "e-1", HUGE_VAL},
        {"-1" + zeros, -HUGE_VAL},
        {"0.00001e-320", 0.0},
        {"-" + zeros + "1e-400", -0.0},
    };
    for (const auto& [text, want] : out_of_range) {
        const auto v = parse_decimal(text);
        ASSERT_TRUE(v.has_value()) << text;
        EXPECT_EQ(*v, want) << text;
        EXPECT_EQ(std::signbit(*v), std::signbit(want)) << text;
    }
    EXPECT_EQ(parse_integer("-42"), -42);
    EXPECT_FALSE(parse_integer("4.2").has_value());
    EXPECT_FALSE(parse_integer("99999999999999999999").has_value());
}

// What a person types into a number field: one reading for every window.
// White space around it and a decimal comma are taken; nothing that has no
// finite value, and no form beyond the plain decimal, reads as a number.
TEST(NumberParse, TypedNumbersReadOneWay) {
    struct Case {
        std::string text;
        bool ok;
        double value;
        const char* digits;  // read_decimal's digits and power of ten
        std::int64_t exponent;
    };
    const std::string zeros(400, '0');
    const Case cases[] = {
        {"12", true, 12, "12", 0},
        {" 12,5\t", true, 12.5, "125", -1},
        {"\xc2\xa0-0,25 ", true, -0.25, "25", -2},  // no-break space around it
        {"1,50", true, 1.5, "150", -2},
        {"1.500", true, 1.5, "1500", -3},
        {",5", true, 0.5, "5", -1},
        {"007", true, 7, "7", 0},
        {"0.00", true, 0, "0", -2},
        {"1e1", true, 10, "1", 1},
        {"2,5E-3", true, 0.0025, "25", -4},
        {"1e-400", true, 0, "1", -400},  // too small for a double: zero
        {"\xd9\xa1\xd9\xa2", true, 12, "12", 0},  // Arabic-Indic digits
        {"", false, 0, "", 0},
        {"   ", false, 0, "", 0},
        {"1e400", false, 0, "", 0},
        {"-1e400", false, 0, "", 0},
        {"9e999", false, 0, "", 0},
        {"1" + zeros, false, 0, "", 0},
        {"inf", false, 0, "", 0},
        {"-inf", false, 0, "", 0},
        {"Infinity", false, 0, "", 0},
        {"nan", false, 0, "", 0},
        {"NaN", false, 0, "", 0},
        {"0x10", false, 0, "", 0},
        {"1_000", false, 0, "", 0},
        {"1,2,3", false, 0, "", 0},
        {"1.000,5", false, 0, "", 0},
        {"1 000", false, 0, "", 0},
        {"10**400", false, 0, "", 0},
        {"sqrt(-1)", false, 0, "", 0},
        {"abc", false, 0, "", 0},
    };
    for (const Case& c : cases) {
        const auto v = read_number(c.text);
        ASSERT_EQ(v.has_value(), c.ok) << c.text;
        const auto d = read_decimal(c.text);
        ASSERT_EQ(d.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(*v, c.value) << c.text;
        EXPECT_EQ(d->value, c.value) << c.text;
        EXPECT_EQ(d->digits, c.digits) << c.text;
        EXPECT_EQ(d->exponent, c.exponent) << c.text;
        EXPECT_EQ(d->negative, std::signbit(c.value)) << c.text;
    }
    // A field that takes a point only reads a comma as no number.
    EXPECT_FALSE(read_number("12,5", DecimalMark::PointOnly).has_value());
    EXPECT_EQ(read_number(" 12.5 ", DecimalMark::PointOnly), 12.5);
    EXPECT_FALSE(read_number("1e400", DecimalMark::PointOnly).has_value());
    // A zero with a power beyond any bound keeps a bounded power.
    const auto huge_zero = read_decimal("0e99999999999999999999");
    ASSERT_TRUE(huge_zero.has_value());
    EXPECT_EQ(huge_zero->value, 0.0);
    EXPECT_EQ(huge_zero->exponent, 1'000'000'000'000);
}

// Short plain decimals are read on a quicker road; every one of them, up to
// the longest it takes and past it, must give the double that the standard
// library's correctly rounded reading gives, bit for bit (the sign of zero
// included).
TEST(NumberParse, ShortDecimalsReadAsTheLibraryReadsThem) {
    std::vector<std::string> texts = {"0",      "-0",     "-0.0",  ".0",    "0.",    "0.1",   "0.3",
                                      "-0.7",   "2.675",  "1.005", "0.000000000000001",  "999999999999999",
                                      "999999999999.999", "9007199254740993", "0.1234567890123456",
                                      "123456789012345.6", "4.35", "1000000000000000", "100000000000000"};
    // Digits of many lengths with the point at every place, from a fixed
    // pseudo-random sequence.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (int n = 1; n <= 17; ++n) {
        for (int rep = 0; rep < 40; ++rep) {
            std::string digits;
            for (int i = 0; i < n; ++i) {
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                digits += static_cast<char>('0' + (seed >> 33) % 10);
            }
            for (int point = 0; point <= n; ++point) {
                std::string t = digits;
                if (point < n || rep % 2 == 0) t.insert(static_cast<std::size_t>(point), ".");
                texts.push_back((rep % 3 == 0 ? "-" : "") + t);
            }
        }
    }
    for (const std::string& t : texts) {
        const std::string_view body = t[0] == '-' ? std::string_view(t).substr(1) : std::string_view(t);
        double want = 0.0;
        const auto r = std::from_chars(body.data(), body.data() + body.size(), want);
        ASSERT_EQ(r.ptr, body.data() + body.size()) << t;
        if (t[0] == '-') want = -want;
        const auto got = parse_decimal(t);
        ASSERT_TRUE(got.has_value()) << t;
        EXPECT_EQ(std::memcmp(&*got, &want, sizeof want), 0) << t << " read as " << *got << ", not " << want;
    }
}

TEST(Encoding, FileTextIsUtf8OrCp1254AndByteOrderMark) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF" "abc", "abc"},                       // BOM removed
        {"\xC3\xA7" "ok", "\xC3\xA7" "ok"},                  // valid UTF-8 stays
        {"\xDD\xFE\xF0", "\xC4\xB0\xC5\x9F\xC4\x9F"},        // cp1254: İşğ
        // A byte that cp1254 leaves undefined is that byte alone, as U+FFFD;
        // the Turkish letters beside it stay Turkish (not cp1252 Þ Ý þ ý ð,
        // not Latin-1).
        {"\x8E", "\xEF\xBF\xBD"},
        {"\x81", "\xEF\xBF\xBD"},
        {"\xDE\xDD\x8D \xFE\xFD\xF0", "\xC5\x9E\xC4\xB0\xEF\xBF\xBD \xC5\x9F\xC4\xB1\xC4\x9F"},
        {"\xEF\xBB\xBF\x80", "\xE2\x82\xAC"},                // BOM then cp1254 euro
        {"\xFF\xFE" "a", "\xC3\xBF\xC5\x9F" "a"},            // no UTF-16 BOM: cp1254 bytes
    };
    for (const auto& c : cases) EXPECT_EQ(decode_file(c.bytes), c.text) << c.bytes;
    for (const char* b : {"\x81", "\x8D", "\x8E", "\x8F", "\x90", "\x9D", "\x9E"})
        EXPECT_EQ(decode_file(std::string("\xFE") + b), "\xC5\x9F\xEF\xBF\xBD") << b;

    EXPECT_FALSE(decode("\x8E", Encoding::Cp1254).has_value());
    EXPECT_TRUE(decode("\x8E", Encoding::Cp1252).has_value());
    EXPECT_FALSE(decode("\x9D", Encoding::Cp1252).has_value());
    EXPECT_EQ(decode_replace("a\x81", Encoding::Cp1252), "a\xEF\xBF\xBD");
    EXPECT_EQ(decode_utf8_ignore("a\xC3(b\xE2\x82"), "a(b");
}

// Single-byte decoding copies runs of ASCII in words of eight bytes: every
// byte from 80 up, at every offset of such a word, decodes as the byte by
// byte reading (of the replacing decoder) has it, and an undefined byte
// anywhere fails the whole text.
TEST(Encoding, SingleByteDecodingAtEveryOffset) {
    for (const Encoding enc : {Encoding::Cp1252, Encoding::Cp1254, Encoding::Latin1}) {
        for (int b = 0x80; b < 0x100; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const bool defined = decode_replace(byte, enc) != "\xEF\xBF\xBD";
            for (std::size_t k = 0; k < 18; ++k) {
                const std::string text = std::string(k, 'a') + byte + "xyz0123456789" + byte + std::string(k, 'c');
                const auto got = decode(text, enc);
                ASSERT_EQ(got.has_value(), defined) << static_cast<int>(enc) << " byte " << b << " offset " << k;
                if (defined) {
                    EXPECT_EQ(*got, decode_replace(text, enc)) << b << " offset " << k;
                }
            }
        }
    }
    // a few characters as the code pages define them
    EXPECT_EQ(decode("\xDD\xFE\x80\x9F", Encoding::Cp1254), "\xC4\xB0\xC5\x9F\xE2\x82\xAC\xC5\xB8");  // İş€Ÿ
    EXPECT_EQ(decode("\xDD\x8E", Encoding::Cp1252), "\xC3\x9D\xC5\xBD");                                // ÝŽ
    EXPECT_EQ(decode("\x80\xFF", Encoding::Latin1), "\xC2\x80\xC3\xBF");
    // the code points that only look like a byte of the code page
    EXPECT_EQ(encode("\xC3\x90\xC3\x9D\xC2\x81\xC4\xB1", Encoding::Cp1254), "???\xFD");  // Ð Ý U+0081 ı
    EXPECT_EQ(encode("\xC3\x90\xC3\x9D\xC2\x81\xC4\xB1", Encoding::Cp1252), "\xD0\xDD??");
}

// Each line holding a byte that cp1254 leaves undefined is named once, by
// its number as the key-value reader counts lines (every separator it
// knows, CR LF once); valid UTF-8 and clean cp1254 give no warning.
TEST(Encoding, FileTextNamesTheLinesOfUndefinedBytes) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;  // the numbers named
    };
    const std::vector<Case> cases = {
        {"a = \xFE\r\nb = \xC5\x9F", {}},             // not UTF-8, but every byte defined
        {"a = \xC5\x9F\r\n", {}},                       // UTF-8
        {"\x8D", {"1"}},
        {"a\r\nb\r\n\xDE\x8D\x9D\r\nc\x81", {"3", "4"}},  // two in one line: one warning
        {"a\rb\nc\x0B" "d\x0C" "e\x1C" "f\x1D" "g\x1E" "\x90", {"8"}},
        {"\xEF\xBB\xBF\r\n\r\n\x8F", {"3"}},
        {"a\x85\x8E" "b", {"1"}},                           // 0x85 is "…" in cp1254, no line end
    };
    for (const Case& c : cases) {
        std::vector<std::string> warnings;
        decode_file(c.bytes, &warnings);
        ASSERT_EQ(warnings.size(), c.lines.size()) << c.bytes;
        for (std::size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(warnings[i], "Satır " + c.lines[i] +
                                       ": cp1254'te karşılığı olmayan bir bayt \"\xEF\xBF\xBD\" olarak okundu");
    }
    // Many such lines: the first ones by number, then one warning for the rest.
    std::string many;
    for (int i = 0; i < 500; ++i) many += "k = \x8D\r\n";
    std::vector<std::string> warnings;
    EXPECT_EQ(cp_length(decode_file(many, &warnings)), 500u * 7u);
    ASSERT_EQ(warnings.size(), STRAY_LINES_NAMED + 1);
    EXPECT_EQ(warnings[STRAY_LINES_NAMED - 1].rfind("Satır " + std::to_string(STRAY_LINES_NAMED) + ": ", 0), 0u);
    EXPECT_EQ(warnings.back(), "cp1254'te karşılığı olmayan baytlar başka satırlarda da \"\xEF\xBF\xBD\" olarak okundu");
    for (const std::string& w : warnings) EXPECT_LT(w.size(), 200u);
}

TEST(Encoding, StrictUtf8) {
    const char* invalid[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                             "\x80", "\xC3", "\xF8\x88\x80\x80\x80"};
    for (const char* s : invalid) EXPECT_FALSE(is_valid_utf8(s)) << s;
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x94\xA9 \xE4\xB8\xAD"));
    // Behind and between long runs of ASCII, at every offset in a word.
    for (std::size_t lead = 0; lead < 20; ++lead) {
        const std::string ascii(lead, 'a');
        for (const char* s : invalid) {
            EXPECT_FALSE(is_valid_utf8(ascii + s + ascii)) << lead << " " << s;
            EXPECT_FALSE(is_valid_utf8(ascii + s)) << lead << " " << s;
        }
        EXPECT_TRUE(is_valid_utf8(ascii + "\xC5\x9F" + ascii + "\xE2\x82\xAC" + ascii));
        EXPECT_FALSE(is_valid_utf8(ascii + "\xE2\x82" + ascii));
    }
}

TEST(Encoding, EncodeReplacesWhatTheCodePageLacks) {
    const std::string text = "\xC4\xB0\xC5\x9F \xE2\x82\xAC \xE4\xB8\xAD \xC5\xBD";  // İş € 中 Ž
    EXPECT_EQ(encode(text, Encoding::Cp1254), "\xDD\xFE \x80 ? ?");
    EXPECT_EQ(encode(text, Encoding::Cp1252), "?? \x80 ? \x8E");
    EXPECT_EQ(encode(text, Encoding::Latin1), "?? ? ? ?");
    // Long ASCII runs with letters of two and three bytes at every offset
    // (ASCII goes over in words of eight bytes).
    for (std::size_t k = 0; k < 17; ++k) {
        const std::string head(k, 'a');
        const std::string run(9, 'b');
        const std::string long_text = head + "\xC4\xB0" + run + "\xC4\x9F\xE2\x82\xAC" + run + "\xC5\x9F" + head;
        EXPECT_EQ(encode(long_text, Encoding::Cp1254), head + "\xDD" + run + "\xF0\x80" + run + "\xFE" + head) << k;
    }
    // What was written as "?" is told: each character once, in order, the
    // replacement character of a read included; nothing when nothing was lost.
    struct Told {
        std::string text;
        Encoding enc;
        std::string replaced;
    };
    const std::vector<Told> told = {
        {text, Encoding::Cp1254, "\xE4\xB8\xAD\xC5\xBD"},                     // 中Ž
        {text, Encoding::Cp1252, "\xC4\xB0\xC5\x9F\xE4\xB8\xAD"},             // İş中
        {"a\xC4\x81 \xC4\x81\xEF\xBF\xBD\xC4\x81", Encoding::Cp1254, "\xC4\x81\xEF\xBF\xBD"},  // ā�
        {"\xC5\x9E\xC4\xB0\xC5\x9E" "E \xC5\x9F\xC4\xB1\xC4\x9F", Encoding::Cp1254, ""},  // ŞİŞE şığ
        {"?", Encoding::Cp1254, ""},                                          // a "?" of the text is no loss
    };
    for (const Told& t : told) {
        std::string replaced = "stale";
        encode(t.text, t.enc, &replaced);
        EXPECT_EQ(replaced, t.replaced) << t.text;
    }
    // As many distinct characters as a message quotes, and one more for its "…".
    std::string wide;
    for (char32_t cp = 0x4E00; cp < 0x4E00 + 500; ++cp) append_utf8(wide, cp);
    std::string replaced;
    EXPECT_EQ(encode(wide, Encoding::Cp1254, &replaced), std::string(500, '?'));
    EXPECT_EQ(cp_length(replaced), QUOTE_LIMIT + 1);
    EXPECT_EQ(kelvio::marks::plain(replaced_note(replaced, Encoding::Cp1254)),
              "Dosyaya \"?\" olarak yazılan karakterler (cp1254'te yok): " + excerpt(replaced));
    EXPECT_EQ(kelvio::marks::plain(replaced_note("\xC5\x9F", Encoding::Cp1252)), "Dosyaya \"?\" olarak yazılan karakterler (cp1252'de yok): \xC5\x9F");
    EXPECT_EQ(kelvio::marks::plain(replaced_note("", Encoding::Cp1254)), "");
    EXPECT_LT(replaced_note(replaced, Encoding::Cp1254).size(), 300u);
    // every defined byte survives a round trip
    for (Encoding enc : {Encoding::Cp1252, Encoding::Cp1254, Encoding::Latin1}) {
        for (int b = 0; b < 256; ++b) {
            const std::string byte(1, static_cast<char>(b));
            const auto t = decode(byte, enc);
            if (t) {
                EXPECT_EQ(encode(*t, enc), byte) << b;
            }
        }
    }
}

TEST(Text, OneLine) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"Kanat yatay", "Kanat yatay"},
        {"a\nb", "a b"},
        {"a\r\nb", "a  b"},  // each of CR and LF
        {"a\rb\x0B" "c\x0C" "d", "a b c d"},
        {"\x1C" "a\x1D" "b\x1E", " a b "},
        {"A\x0B" "B\xC2\x85" "C\xE2\x80\xA8" "D\xE2\x80\xA9", "A B C D "},
        // white space that separates no lines stays, and so do the characters
        // that merely share a lead byte with a separator
        {"a\tb\x1F" "c\xC2\xA0" "d\xE2\x80\xAF" "e\xE2\x80\xA6", "a\tb\x1F" "c\xC2\xA0" "d\xE2\x80\xAF" "e\xE2\x80\xA6"},
        {"\xC5\x9E\xC4\xB0\xC5\x9E" "E \xC5\x9F\xC4\xB1\xC4\x9F\n", "\xC5\x9E\xC4\xB0\xC5\x9E" "E \xC5\x9F\xC4\xB1\xC4\x9F "},
        {"0123456789abcdef\n0123456789abcdef", "0123456789abcdef 0123456789abcdef"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(one_line(c.in), c.out) << c.in;
        EXPECT_EQ(has_line_separator(c.in), c.in != c.out) << c.in;
        // Whatever it was, the result is one line to the reader.
        EXPECT_LE(split_lines(one_line(c.in)).size(), 1u) << c.in;
        std::string s = c.in;
        EXPECT_EQ(make_one_line(s), c.in != c.out);
        EXPECT_EQ(s, c.out);
    }
    // A separator at every place of a long text is found.
    for (std::size_t at = 0; at < 40; ++at) {
        std::string s(40, 'x');
        s.insert(at, "\xE2\x80\xA9");
        EXPECT_TRUE(has_line_separator(s)) << at;
        EXPECT_EQ(cp_length(one_line(s)), 41u);
    }
}

TEST(Text, ExcerptOfAQuotedValue) {
    const std::string forty(40, 'a');
    const std::string turkish40 = [] {
        std::string s;
        for (int i = 0; i < 20; ++i) s += "\xC5\x9F\xC4\xB1";  // "şı"
        return s;
    }();
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {"1e400", "1e400"},
        {forty, forty},                                      // up to the limit: whole
        {forty + "b", std::string(39, 'a') + "…"},           // past it: 39 and the ellipsis
        {turkish40, turkish40},                              // counted in code points
        {turkish40 + "x", cp_prefix(turkish40, 39) + "…"},
        {std::string(10000000, '9'), std::string(39, '9') + "…"},
    };
    for (const auto& c : cases) {
        const std::string got = excerpt(c.in);
        EXPECT_EQ(got, c.out) << c.in.substr(0, 50);
        EXPECT_LE(cp_length(got), QUOTE_LIMIT);
    }
}

TEST(Text, LinesAndStrip) {
    const std::string s = "a\nb\r\nc\rd\x0B" "e\x0C" "f\x1C" "g\xC2\x85h\xE2\x80\xA8i\xE2\x80\xA9j\n";
    const auto lines = split_lines(s);
    const std::vector<std::string_view> want = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
    EXPECT_EQ(lines, want);
    EXPECT_EQ(split_lines("x\n\ny").size(), 3u);
    EXPECT_TRUE(split_lines("").empty());
    const std::vector<std::string_view> dxf = {"a", "b", "", "c\x0B" "d\xC2\x85" "e"};
    EXPECT_EQ(split_lines_cr_lf("a\r\nb\r\rc\x0B" "d\xC2\x85" "e\n"), dxf);
    EXPECT_EQ(split_lines_cr_lf("x\n\ny").size(), 3u);
    EXPECT_TRUE(split_lines_cr_lf("").empty());
    // Each separator at every offset of a text longer than the scanner's steps
    // of eight bytes ends a line there and nowhere else; a character that only
    // shares a separator's lead byte ends none.
    for (const std::string sep : {"\n", "\r\n", "\r", "\x0B", "\x1E", "\xC2\x85", "\xE2\x80\xA8", "\xC2\xA0"}) {
        const bool separates = sep != "\xC2\xA0";
        for (std::size_t at = 0; at <= 20; ++at) {
            SCOPED_TRACE(testing::Message() << at << " " << sep.size());
            const std::string before(at, 'x'), after(20 - at, 'y'), text = before + sep + after;
            std::size_t len = 99;
            EXPECT_EQ(next_line_separator(text, 0, len), separates ? at : text.size());
            EXPECT_EQ(len, separates ? sep.size() : 0u);
            std::vector<std::string_view> split;
            if (!separates) split = {text};
            else if (after.empty()) split = {before};
            else split = {before, after};
            EXPECT_EQ(split_lines(text), split);
            EXPECT_EQ(has_line_separator(text), separates);
        }
    }

    EXPECT_EQ(strip("\xC2\xA0\t x y \xE3\x80\x80\xE2\x80\xAF\x1F"), "x y");
    EXPECT_EQ(strip("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");  // zero-width space is no white space
    EXPECT_EQ(lstrip("  a "), "a ");
    EXPECT_EQ(rstrip("  a \xC2\x85"), "  a");
    const auto parts = split_ws(" a\xC2\xA0 b\tc ");
    EXPECT_EQ(parts, (std::vector<std::string_view>{"a", "b", "c"}));
}

TEST(Text, CodePointLengthsAndPadding) {
    EXPECT_EQ(cp_length("\xC3\xA7" "a\xE4\xB8\xAD"), 3u);
    EXPECT_EQ(ljust("\xC5\x9F", 3), "\xC5\x9F  ");
    EXPECT_EQ(rjust("7", 3, U'0'), "007");
    EXPECT_EQ(ljust("toolong", 3), "toolong");
    EXPECT_EQ(cp_suffix("ab\xC3\xA7" "d", 2), "\xC3\xA7" "d");
    EXPECT_EQ(cp_prefix("\xC3\xA7" "bc", 1), "\xC3\xA7");
    EXPECT_EQ(from_u32(to_u32("x\xF0\x9F\x94\xA9")), "x\xF0\x9F\x94\xA9");
}

TEST(Text, CaseAndClasses) {
    EXPECT_EQ(casefold("Stra\xC3\x9F" "E"), "strasse");          // full folding: ß -> ss
    EXPECT_EQ(casefold("\xC4\xB0"), "i\xCC\x87");                 // İ folds to i + dot above
    EXPECT_EQ(lower("I\xC4\x9E"), "i\xC4\x9F");                   // root locale, not Turkish
    EXPECT_EQ(upper("\xC4\xB1" "i\xC3\x9F"), "IISS");             // ı -> I, ß -> SS
    EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_TRUE(is_letter(U'\u011F'));
    EXPECT_FALSE(is_letter(U'5'));
    EXPECT_TRUE(is_decimal_digit(U'\u0663'));
    EXPECT_EQ(decimal_digit_value(U'\u0663'), 3);
    EXPECT_FALSE(is_decimal_digit(U'\u00B2'));
    EXPECT_TRUE(is_alnum(U'\u00B2'));
    EXPECT_FALSE(is_alnum(U'_'));
    EXPECT_TRUE(starts_with_ci_ascii("NORTIVA x", "nortiva"));
}

TEST(Encoding, Utf16BothOrdersAndSurrogates) {
    const std::string text = "ağ\xF0\x9F\x98\x80";  // a, g-breve, U+1F600
    const std::string be = encode_utf16(text, true);
    EXPECT_EQ(be, std::string("\x00" "a" "\x01\x1F" "\xD8\x3D\xDE\x00", 8));
    EXPECT_EQ(decode_utf16(be, true), text);
    EXPECT_EQ(decode_utf16(encode_utf16(text, false), false), text);
    EXPECT_FALSE(decode_utf16(std::string("\x00", 1), true));                 // odd length
    EXPECT_FALSE(decode_utf16(std::string("\xD8\x3D\x00" "a", 4), true));    // lone high surrogate
    EXPECT_FALSE(decode_utf16(std::string("\xDE\x00", 2), true));             // lone low surrogate
}
