#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/kvfile.hpp"
#include "support/env.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

fs::path temp_file(const std::string& name, const std::string& bytes) {
    const fs::path dir = fs::temp_directory_path() / "kelvio_test_kvfile";
    fs::create_directories(dir);
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}


}  // namespace

// ---------------------------------------------------------------- parse

TEST(KvParse, SectionsKeysAndLines) {
    const auto secs = parse(
        "A = 1\r\n"
        "// comment = ignored\n"
        ":job\n"
        "  JIdentNo =  IS 1 \n"
        "# hash = kept\n"
        "; semi = kept\n"
        "no equals sign here\n"
        "K = first\n"
        "K = second\n"
        "=empty key\n"
        "X = a = b\n"
        ":JOB extra words\n"
        ":BAR\n"
        ":JOB\n"
        "K = other\n");
    ASSERT_EQ(secs.size(), 4u);
    EXPECT_EQ(secs[0].name, "_ROOT");
    EXPECT_EQ(secs[0].line, 1);
    EXPECT_EQ(secs[0].get("A"), "1");

    const Section& job = secs[1];
    EXPECT_EQ(job.name, "JOB");
    EXPECT_EQ(job.line, 3);
    EXPECT_EQ(job.get("JIdentNo"), "IS 1");
    EXPECT_EQ(job.get("# hash"), "kept");
    EXPECT_EQ(job.get("; semi"), "kept");
    EXPECT_EQ(job.get("K"), "first");
    EXPECT_EQ(job.get(""), "empty key");
    EXPECT_EQ(job.get("X"), "a = b");
    EXPECT_EQ(job.get("// comment"), "");
    EXPECT_FALSE(job.contains("// comment"));
    EXPECT_EQ(job.get(":JOB extra words", "none"), "none");
    EXPECT_EQ(job.order(), (std::vector<std::string>{"JIdentNo", "# hash", "; semi", "K", "", "X"}));

    EXPECT_EQ(secs[2].name, "BAR");
    EXPECT_EQ(secs[2].line, 13);
    EXPECT_TRUE(secs[2].values.empty());
    EXPECT_EQ(secs[3].name, "JOB");  // same name: a separate section
    EXPECT_EQ(secs[3].get("K"), "other");
    EXPECT_EQ(secs[3].line, 14);
    EXPECT_EQ(job.repr(), "Section(JOB, line 3, 6 keys)");
}

TEST(KvParse, EveryLineSeparatorCountsAndUnicodeSpaceIsStripped) {
    // LF, CR, CR LF, VT, FF, 1C, 1D, 1E, NEL, U+2028, U+2029 all end a line.
    const std::string text =
        ":S\nA=1\rB=2\r\nC=3\vD=4\fE=5\x1c"
        "F=6\x1dG=7\x1eH=8\xc2\x85I=9\xe2\x80\xa8J=10\xe2\x80\xa9:T\n"
        "\xc2\xa0K\xe2\x80\x83=\xc2\xa0 v \xe3\x80\x80\n";
    const auto secs = parse(text);
    ASSERT_EQ(secs.size(), 2u);
    EXPECT_EQ(secs[0].order(), (std::vector<std::string>{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"}));
    EXPECT_EQ(secs[1].line, 12);
    EXPECT_EQ(secs[1].get("K"), "v");
}

// The reader looks at eight bytes at a time; a separator, a space or a
// character that only looks like the start of a separator, at any offset of
// a line, must split and strip exactly as the line rules say. The expected
// sections come from a plain reading of those rules.
TEST(KvParse, SeparatorsAndSpacesAtEveryOffsetOfALine) {
    struct Piece {
        const char* name;
        std::string bytes;
    };
    const std::vector<Piece> separators = {
        {"LF", "\n"}, {"CR", "\r"}, {"CR LF", "\r\n"}, {"VT", "\v"}, {"FF", "\f"}, {"1C", "\x1c"},
        {"1D", "\x1d"}, {"1E", "\x1e"}, {"NEL", "\xc2\x85"}, {"LS", "\xe2\x80\xa8"}, {"PS", "\xe2\x80\xa9"},
    };
    // Bytes that begin a separator or a space without being one.
    const std::vector<Piece> lookalikes = {
        {"no-break space", "\xc2\xa0"}, {"c-cedilla", "\xc3\xa7"}, {"euro", "\xe2\x82\xac"},
        {"em space", "\xe2\x80\x83"},   {"tab", "\t"},             {"unit separator", "\x1f"},
        {"ideographic space", "\xe3\x80\x80"}, {"lone C2", "\xc2"},   {"E2 80 AA", "\xe2\x80\xaa"},
    };
    // The rules, read plainly: split, strip, header or key line.
    auto expected = [](const std::string& text) {
        struct Want {
            std::string name;
            int line;
            std::vector<std::pair<std::string, std::string>> values;
        };
        std::vector<Want> secs;
        int number = 0;
        for (const std::string_view raw : text::split_lines(text)) {
            ++number;
            const std::string_view line = text::strip(raw);
            if (line.empty() || line.starts_with("//")) continue;
            if (line.size() > 1 && line[0] == ':' && line.find_first_not_of(
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_", 1) == std::string_view::npos &&
                !(line[1] >= '0' && line[1] <= '9')) {
                secs.push_back({text::ascii_upper(line.substr(1)), number, {}});
                continue;
            }
            const auto eq = line.find('=');
            if (eq == std::string_view::npos) continue;
            if (secs.empty()) secs.push_back({"_ROOT", number, {}});
            const std::string key(text::strip(line.substr(0, eq)));
            auto& kv = secs.back().values;
            bool seen = false;
            for (const auto& e : kv) seen = seen || e.first == key;
            if (!seen) kv.emplace_back(key, std::string(text::strip(line.substr(eq + 1))));
        }
        return secs;
    };
    int checked = 0;
    for (const Piece& sep : separators) {
        for (const Piece& odd : lookalikes) {
            for (std::size_t offset = 0; offset < 18; ++offset) {
                // The separator and the look-alike at every place in a line,
                // with spaces and the look-alike around key and value.
                const std::string filler(offset, 'x');
                std::string text = ":S" + sep.bytes;
                text += filler + odd.bytes + "k" + std::to_string(offset) + odd.bytes + " = " + odd.bytes + "v" +
                        filler + sep.bytes;
                text += odd.bytes + " A" + filler + "=" + filler.substr(0, offset / 2) + odd.bytes + sep.bytes;
                text += filler.substr(0, offset % 9) + "B=" + odd.bytes + sep.bytes + sep.bytes;
                text += "  " + odd.bytes + ":T" + odd.bytes + sep.bytes + "C = 1" + odd.bytes;
                const auto secs = parse(text);
                const auto want = expected(text);
                SCOPED_TRACE(std::string(sep.name) + " / " + odd.name + " / offset " + std::to_string(offset));
                ASSERT_EQ(secs.size(), want.size());
                for (std::size_t i = 0; i < secs.size(); ++i) {
                    EXPECT_EQ(secs[i].name, want[i].name);
                    EXPECT_EQ(secs[i].line, want[i].line);
                    std::vector<std::pair<std::string, std::string>> got(secs[i].values.begin(), secs[i].values.end());
                    EXPECT_EQ(got, want[i].values);
                }
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 11 * 9 * 18);
}

TEST(KvParse, HeaderNeedsAnIdentifier) {
    const auto secs = parse(":1BAD\n:_ok9\n:A-B = 3\n: X\n");
    ASSERT_EQ(secs.size(), 1u);
    EXPECT_EQ(secs[0].name, "_OK9");
    EXPECT_EQ(secs[0].get(":A-B"), "3");
}

TEST(KvParse, LargeSectionKeepsFirstValuesAndOrder) {
    std::string text = ":M\n";
    for (int i = 0; i < 500; ++i) text += "k" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    for (int i = 0; i < 500; ++i) text += "k" + std::to_string(i) + " = dup\n";
    // many lines after a long run, to cross the reader's chunk size
    for (int i = 0; i < 20000; ++i) text += ":W\nWX1 = " + std::to_string(i) + "\n";
    const auto secs = parse(text);
    ASSERT_EQ(secs.size(), 20001u);
    EXPECT_EQ(secs[0].values.size(), 500u);
    for (int i = 0; i < 500; i += 37) EXPECT_EQ(secs[0].get("k" + std::to_string(i)), std::to_string(i));
    EXPECT_EQ(secs[0].values.at(499).first, "k499");
    EXPECT_EQ(secs.back().line, 1000 + 2 + 2 * 19999);
    EXPECT_EQ(secs.back().get("WX1"), "19999");
}

// A large text is read in stretches on several threads. Wherever a stretch
// begins, the sections, their values in order and their lines are those its
// lines give, and the same as on one thread. Lines that look like the start
// of a section but are not one, and every line separator, are all about.
TEST(KvParse, LargeTextReadsAsItsLinesSayOnSeveralThreads) {
    struct Want {
        std::string name;
        int line;
        std::vector<ValueMap::Entry> values;
    };
    std::string text;
    std::vector<Want> want;
    int line = 0;
    const char* const seps[] = {"\n", "\r\n", "\r", "\xc2\x85", "\xe2\x80\xa8", "\v", "\n"};
    const auto add = [&](const std::string& l, int i) {
        text += l;
        text += seps[i % 7];
        ++line;
    };
    add("A = root", 0);
    want.push_back({"_ROOT", 1, {{"A", "root"}}});
    for (int s = 0; text.size() < 5 * 256 * 1024 + 1000; ++s) {
        add(s % 3 ? ":WORK" : (s % 2 ? " :cut" : ":Cut_2"), s);
        want.push_back({s % 3 ? "WORK" : (s % 2 ? "CUT" : "CUT_2"), line, {}});
        for (int k = 0; k < 9; ++k) {
            const std::string key = "K" + std::to_string(k);
            const std::string value = "v" + std::to_string(s) + "_" + std::to_string(k);
            switch ((s + k) % 6) {
            case 0:
                add(":WORK " + key + " = " + value, s + k);  // no header: a key
                want.back().values.push_back({":WORK " + key, value});
                break;
            case 1:
                add("// " + key + " = comment", s + k);
                break;
            case 2:
                add("", s + k);
                add(":", s + k);  // no header, no key
                break;
            default:
                add(key + " = " + value, s + k);
                add(key + " = repeated", s + k);
                want.back().values.push_back({key, value});
            }
        }
    }
    const auto check = [&](const std::vector<Section>& secs) {
        ASSERT_EQ(secs.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(secs[i].name, want[i].name);
            EXPECT_EQ(secs[i].line, want[i].line);
            EXPECT_EQ(std::vector<ValueMap::Entry>(secs[i].values.begin(), secs[i].values.end()), want[i].values);
        }
    };
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(threads);
        const test::ScopedEnv env("KELVIO_THREADS", threads);
        check(parse(text));
    }
}

// ---------------------------------------------------------------- read_text

TEST(KvReadText, EncodingsAndByteOrderMark) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"utf8_bom", "\xEF\xBB\xBF:JOB\nA = \xC3\xA7", ":JOB\nA = \xC3\xA7"},
        {"utf8", "A = \xC5\x9F", "A = \xC5\x9F"},
        // 0xFE is s-cedilla in cp1254 (thorn in cp1252)
        {"cp1254", "A = \xFE\xD0", "A = \xC5\x9F\xC4\x9E"},
        // 0x8E and 0x81 are undefined in cp1254: that byte alone becomes
        // U+FFFD, the s-cedilla beside it stays (no cp1252 Z-caron and thorn,
        // no Latin-1)
        {"undefined_8e", "A = \x8E\xFE", "A = \xEF\xBF\xBD\xC5\x9F"},
        {"undefined_81", "A = \x81\xFE", "A = \xEF\xBF\xBD\xC5\x9F"},
        // a UTF-16 mark is not recognised; the bytes are read as cp1254
        {"utf16_bom", "\xFF\xFE" "A", "\xC3\xBF\xC5\x9F" "A"},
    };
    for (const auto& c : cases) {
        const fs::path p = temp_file(std::string(c.name) + ".txt", c.bytes);
        EXPECT_EQ(read_text(p), c.want) << c.name;
    }
    const fs::path bom = temp_file("bom.jbx", "\xEF\xBB\xBF:JOB\nJIdentNo = \xC3\x96N\n");
    const auto secs = parse_file(bom);
    ASSERT_EQ(secs.size(), 1u);
    EXPECT_EQ(secs[0].name, "JOB");
    EXPECT_EQ(secs[0].get("JIdentNo"), "\xC3\x96N");
}

TEST(KvReadText, MissingFileFails) {
    EXPECT_THROW(parse_file(fs::temp_directory_path() / "kelvio_no_such_dir" / "x.jbx"), NotFound);
}
