/*
 * Exercises reading, writing and extracting post-processor scripts in three forms: a binary
 * container of Qt texts, a plain script file and a password-sealed file. The helpers be32, qstr
 * and container build container bytes by hand, so expected bytes do not come from the writer under
 * test. In most tests bytes go to disk, read_pp turns them into a PPFile, and write_pp turns that
 * back into bytes to compare. Line ends change on the way: containers hold CR LF, while scripts in
 * memory hold LF.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/machine/ppvault.hpp"
#include "support/common.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

// Writes the most significant byte first by shifting 24, 16, 8 and 0 bits: 258 becomes 00 00 01
// 02.
std::string be32(std::uint32_t v) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
    return s;
}

// A Qt data-stream text; nullopt writes the null text.
std::string qstr(const std::optional<std::string>& utf8) {
    // The null text is this length alone with no bytes behind it, which is distinct from an empty
    // text of length 0.
    if (!utf8) return be32(0xFFFFFFFFu);
    const std::string u16 = text::encode_utf16(*utf8, true);
    // The length counts bytes of big-endian UTF-16, not characters: "a.qs" is written as 8
    // followed by 8 bytes.
    return be32(static_cast<std::uint32_t>(u16.size())) + u16;
}

using Pairs = std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>;

// Lays out version, flag, script count and then name and body of each script. Trailing bytes
// follow without a length of their own. The count is taken from the list, so containers with a
// wrong count have to be put together by hand.
std::string container(const std::optional<std::string>& version, std::uint32_t flag, const Pairs& scripts,
                      const std::string& trailing = "") {
    std::string out = qstr(version) + be32(flag) + be32(static_cast<std::uint32_t>(scripts.size()));
    for (const auto& [name, body] : scripts) out += qstr(name) + qstr(body);
    return out + trailing;
}

using Scripts = std::vector<std::pair<std::string, std::string>>;

class PPFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = kelvio::test::fresh_test_dir("kelvio-ppfile");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writing the same name again replaces the file, which lets loops reuse one path for all their
    // cases.
    fs::path file(const std::string& name, const std::string& bytes) {
        const fs::path p = dir / name;
        write_file_durable(p, bytes);
        return p;
    }

    // Lowers the key derivation count for as long as the fixture lives, so sealing and opening in
    // one test run with the same count.
    crypto::ScopedKdfIterations fast{2};
    fs::path dir;
};

TEST_F(PPFileTest, ContainerReadsAndWritesBackTheSameBytes) {
    const std::string bytes = container("1.1.0", 1,
                                        {{"MX340_70.qs", "// ş ğ İ\r\nversion = \"2.4\";\r\n"},
                                         {"lib.qs", "function f() {}\r\n"}},
                                        std::string("\0\x07tail", 6));
    const fs::path p = file("MX_340_70.PP", bytes);
    const PPFile pp = read_pp(p);
    EXPECT_TRUE(pp.binary_container);
    EXPECT_EQ(pp.container_version, "1.1.0");
    EXPECT_EQ(pp.container_flag, 1u);
    // Each CR LF of the container is a single LF in memory, and the writer must put the CR back
    // for the copy to match below.
    EXPECT_EQ(pp.scripts, (Scripts{{"MX340_70.qs", "// ş ğ İ\nversion = \"2.4\";\n"}, {"lib.qs", "function f() {}\n"}}));
    EXPECT_EQ(pp.trailing_data, std::string("\0\x07tail", 6));
    EXPECT_EQ(pp.main_name(), "MX340_70.qs");
    EXPECT_EQ(pp.script_version(), "2.4");
    EXPECT_FALSE(pp.protected_info);
    EXPECT_EQ(write_pp(pp, dir / "copy.PP"), dir / "copy.PP");
    EXPECT_EQ(read_file(dir / "copy.PP"), bytes);
}

// A CR before a line end (CR CR LF) or alone is text of the script; saving
// without edits, also through a symbolic link, writes the same bytes to the
// file the link names and keeps the link.
TEST_F(PPFileTest, UnchangedSaveKeepsCarriageReturnsAndLinks) {
    // A lone CR must survive reading unchanged. If it became LF, the writer would turn it into CR
    // LF and the bytes would differ.
    const std::string bytes = container("1.1.0", 1, {{"MX340_70.qs", "a = 1;\r\r\nb\rc\r\n\r\r\r\n"}});
    const fs::path p = file("MX_340_70.PP", bytes);
    // Without a target the file goes back to the path it was read from.
    write_pp(read_pp(p));
    EXPECT_EQ(read_file(p), bytes);
#ifndef _WIN32  // symbolic links need administrator rights on Windows
    // The link holds only a file name, which is resolved against the folder of the link itself.
    fs::create_symlink(p.filename(), dir / "link.PP");
    write_pp(read_pp(dir / "link.PP"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.PP"));
    EXPECT_EQ(read_file(p), bytes);

    PPFile sealed = read_pp(p);
    // Setting a password is what makes write_pp seal the file; the link has to survive that way of
    // writing too.
    sealed.password = Secret("administrator password");
    write_pp(sealed, dir / "link.PP");
    EXPECT_TRUE(fs::is_symlink(dir / "link.PP"));
    EXPECT_EQ(read_pp(p, sealed.password).scripts, sealed.scripts);
#endif
}

TEST_F(PPFileTest, NullVersionUnnamedAndRepeatedScripts) {
    const fs::path p = file("x.pp", container(std::nullopt, 7,
                                              {{"main.qs", "first"},
                                               {"", "second"},
                                               {std::nullopt, std::nullopt},
                                               {"main.qs", "replaced"}}));
    PPFile pp = read_pp(p);
    EXPECT_EQ(pp.container_version, "");
    EXPECT_EQ(pp.container_flag, 7u);
    // Unnamed scripts are named after their position: index 1 gives script1.qs and index 2 gives
    // script2.qs, with null and empty names treated alike. The second "main.qs" replaces the body
    // but keeps the first one's place, so four entries become three.
    EXPECT_EQ(pp.scripts, (Scripts{{"main.qs", "replaced"}, {"script1.qs", "second"}, {"script2.qs", ""}}));
    // The null version is written as "1.1.0", while the unusual flag 7 is kept.
    write_pp(pp);
    EXPECT_EQ(read_file(p),
              container("1.1.0", 7, {{"main.qs", "replaced"}, {"script1.qs", "second"}, {"script2.qs", ""}}));
}

// A damaged or hostile file may claim a huge count of tiny scripts; reading
// it must stay linear in the file size (it used to take minutes).
TEST_F(PPFileTest, ManyScriptsReadInLinearTime) {
    // Searching a list for every name would take about n * n / 2 comparisons, here 20 billion.
    constexpr std::uint32_t n = 200000;
    std::string bytes = qstr("1.1.0") + be32(1) + be32(n + 2);
    // An unnamed, empty script takes 8 bytes: two lengths of zero.
    bytes.reserve(bytes.size() + 8 * std::size_t{n} + 64);
    for (std::uint32_t i = 0; i < n; ++i) bytes += be32(0) + be32(0);  // unnamed, empty
    bytes += qstr("script7.qs") + qstr("again");                        // a name seen before
    bytes += qstr("last.qs") + qstr("x");
    const PPFile pp = read_pp(file("many.PP", bytes));
    // There are n + 2 entries, but "script7.qs" meets the name already given to the unnamed script
    // at index 7 and replaces its body, which leaves n + 1.
    ASSERT_EQ(pp.scripts.size(), std::size_t{n} + 1);
    EXPECT_EQ(pp.scripts[0].first, "script0.qs");
    EXPECT_EQ(pp.scripts[7], (std::pair<std::string, std::string>{"script7.qs", "again"}));
    EXPECT_EQ(pp.scripts[n - 1].first, "script" + std::to_string(n - 1) + ".qs");
    EXPECT_EQ(pp.scripts.back(), (std::pair<std::string, std::string>{"last.qs", "x"}));
}

TEST_F(PPFileTest, DamagedContainers) {
    const std::string zero2("\0\0", 2);
    // All rows begin with two zero bytes, the mark by which a container is told from text. An odd
    // length such as 3 cannot be UTF-16, and a length of 20 with only 10 bytes left runs past the
    // end. In the last row two scripts are announced but one is there.
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        {zero2, "Eksik Qt QString uzunluğu"},
        {qstr("1.1.0") + be32(1), "Eksik .PP başlığı"},
        {qstr("1.1.0") + be32(1) + be32(1), "Eksik Qt QString uzunluğu"},
        {qstr("1.1.0") + be32(1) + be32(1) + qstr("a.qs") + "\0\0", "Eksik Qt QString uzunluğu"},
        {be32(3) + "abc" + be32(1) + be32(0), "Bozuk Qt QString alanı"},
        {be32(20) + "ab" + be32(1) + be32(0), "Bozuk Qt QString alanı"},
        {qstr("1") + be32(1) + be32(2) + qstr("a.qs") + qstr("b"), "Eksik Qt QString uzunluğu"},
    };
    for (const auto& c : cases) {
        const fs::path p = file("bad.PP", c.bytes);
        try {
            read_pp(p);
            // Reached only when read_pp returns normally; an exception of another type leaves the
            // loop and fails the test.
            ADD_FAILURE() << "no failure for " << c.message;
        } catch (const InvalidValue& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A lone surrogate is not UTF-16.
    EXPECT_THROW(read_pp(file("bad.PP", be32(2) + "\xD8\x00" + be32(1) + be32(0))), InvalidValue);
}

TEST_F(PPFileTest, ScriptTextFiles) {
    const std::string utf16le = std::string("\xFF\xFE", 2) + text::encode_utf16("a = 1;\r\nş\rz", false);
    const std::string utf16be = std::string("\xFE\xFF", 2) + text::encode_utf16("ğ\r\n", true);
    // A byte order mark selects the UTF-16 order and is dropped, as is the UTF-8 mark; bytes that
    // are not valid UTF-8 are read as cp1254. The extensions .qs and .js count in either case and
    // keep the file name, while post.txt gets the name script.qs. For z.qs the extension wins over
    // the two leading zero bytes, so it stays text.
    const struct {
        std::string name;
        std::string bytes;
        std::string script_name;
        std::string text;
    } cases[] = {
        {"Post.QS", utf16le, "Post.QS", "a = 1;\nş\nz"},
        {"p.js", utf16be, "p.js", "ğ\n"},
        {"u.qs", "\xEF\xBB\xBF" "ç\r\n", "u.qs", "ç\n"},
        {"legacy.qs", "\xFE\xF0\r\n", "legacy.qs", "şğ\n"},  // cp1254
        {"post.txt", "var x;\n", "script.qs", "var x;\n"},   // not two zero bytes
        {"z.qs", std::string("\0\0x", 3), "z.qs", std::string("\0\0x", 3)},
    };
    for (const auto& c : cases) {
        const fs::path p = file(c.name, c.bytes);
        const PPFile pp = read_pp(p);
        EXPECT_FALSE(pp.binary_container) << c.name;
        EXPECT_EQ(pp.scripts, (Scripts{{c.script_name, c.text}})) << c.name;
        EXPECT_EQ(read_script_text(p), c.text);
    }
    // A byte cp1254 does not define fails strictly.
    EXPECT_THROW(read_script_text(file("bad.qs", "\x81")), InvalidValue);

    // Saved as a script again: UTF-8 without a mark and LF; under a .PP name: a container.
    PPFile pp = read_pp(dir / "Post.QS");
    write_pp(pp, dir / "out.qs");
    EXPECT_EQ(read_file(dir / "out.qs"), "a = 1;\nş\nz");
    // A file that came from text has no container header, so version "1.1.0" and flag 1 are filled
    // in.
    write_pp(pp, dir / "out.Pp");
    EXPECT_EQ(read_file(dir / "out.Pp"), container("1.1.0", 1, {{"Post.QS", "a = 1;\r\nş\r\nz"}}));
    EXPECT_EQ(extract_script(dir / "out.Pp", dir / "main.qs"), dir / "main.qs");
    // Extracted with the platform's line ends.
#ifdef _WIN32
    EXPECT_EQ(read_file(dir / "main.qs"), "a = 1;\r\nş\r\nz");
#else
    EXPECT_EQ(read_file(dir / "main.qs"), "a = 1;\nş\nz");
#endif
}

// Every line end a script may come with is one LF; a CR next to an LF that
// it does not precede ends a line of its own.
TEST(ScriptLineEnds, EveryLineEndBecomesOneLf) {
    // In "a\r\r\nb" the first CR ends one line and the CR LF pair ends the next, giving two LF.
    // Tab, vertical tab and form feed are no line ends here.
    const std::pair<const char*, const char*> cases[] = {
        {"a = 1;", "a = 1;"}, {"a\r\nb\r\n", "a\nb\n"}, {"a\rb", "a\nb"},   {"a\nb", "a\nb"},
        {"a\r\r\nb", "a\n\nb"}, {"a\n\rb", "a\n\nb"},      {"\r\n\r", "\n\n"}, {"\t\v\f", "\t\v\f"},
    };
    for (const auto& [text, lf] : cases) EXPECT_EQ(with_lf_line_ends(text), lf) << text;
}

TEST_F(PPFileTest, VersionAndCustomerModeRules) {
    // The version line needs lower-case "version" at its start and a quoted value, so "var
    // version", "Version" and the unquoted 5 are passed over; blanks inside the quotes are
    // trimmed. The dostek line ignores case. Values such as yes and 10 are not understood and the
    // search goes on, so in the sixth row the "false" line decides before "true" is reached.
    const struct {
        std::string script;
        std::string version;
        bool dostek;
    } cases[] = {
        {"  version = \"2.4\" \n", "2.4", false},
        {"var version = \"1\";\nversion=\" 3.0 \" // x\n", "3.0", false},
        {"Version = \"9\";\nversion = 5;\nversion = \"6\"", "6", false},
        {"DOSTEK = TRUE;", "", true},
        {"dostek = yes;\ndostek=1 ; // on", "", true},
        {"dostek = 10;\ndostek = false;\ndostek = true;", "", false},
        {"\tdostek\t=\t0\t;", "", false},
        {"// dostek = true;", "", false},
    };
    for (const auto& c : cases) {
        PPFile pp;
        // The second script sets both values, which shows that only the first script is consulted.
        pp.scripts = {{"main.qs", c.script}, {"other.qs", "version = \"x\"\ndostek = true;"}};
        EXPECT_EQ(pp.script_version(), c.version) << c.script;
        EXPECT_EQ(pp.dostek_mode(), c.dostek) << c.script;
    }
    PPFile pp;
    pp.scripts = {{"m.qs", "  PP.PPFeed= \"500\" ;\nPP.Other=1;\nPP.PPTool_2 = x;\nPP.PPA=1"}};
    // The key loses its "PP." prefix. PP.Other and the settings with unquoted values are left out.
    EXPECT_EQ(pp.pp_settings(), (std::map<std::string, std::string>{{"PPFeed", "500"}}));
}

TEST_F(PPFileTest, SealedFilesKeepScriptsAndShowOnlyTheirMetadataWithoutPassword) {
    const Secret admin("administrator password");
    PPFile pp;
    pp.container_version = "1.1.0";
    pp.scripts = {{"MX340_70.qs", "version = \"4.2\";\ndostek = true;\nş"}, {"b.qs", "b"}};
    pp.trailing_data = std::string("\0\xFF", 2);
    pp.password = admin;
    // The name has no special extension: the password alone selects the sealed form.
    const fs::path p = dir / "admin.dat";
    write_pp(pp, p);
    EXPECT_FALSE(fs::exists(dir / "admin.dat.new"));

    const std::string bytes = read_file(p);
    ASSERT_TRUE(ppvault::is_locked(bytes));
    EXPECT_EQ(ppvault::metadata(bytes), (ppvault::VaultInfo{"4.2", true}));
    // The payload is JSON compared as exact text: scripts keep their order, "ş" stays unescaped,
    // and the trailing bytes 00 FF become "AP8=" in base64.
    EXPECT_EQ(ppvault::unseal(bytes, admin),
              "{\"container_version\": \"1.1.0\", \"container_flag\": 1, \"scripts\": {\"MX340_70.qs\": "
              "\"version = \\\"4.2\\\";\\ndostek = true;\\nş\", \"b.qs\": \"b\"}, \"trailing_data\": \"AP8=\"}");

    const PPFile meta = read_pp_metadata(p);
    EXPECT_TRUE(meta.scripts.empty());
    // With no script to search, version and mode come from the metadata that stands unencrypted in
    // the file.
    EXPECT_EQ(meta.script_version(), "4.2");
    EXPECT_TRUE(meta.dostek_mode());
    EXPECT_TRUE(meta.password.empty());

    EXPECT_THROW(read_pp(p), PermissionDenied);
    EXPECT_THROW(read_pp(p, Secret("not the password")), PermissionDenied);
    PPFile open = read_pp(p, admin);
    EXPECT_EQ(open.scripts, pp.scripts);
    EXPECT_EQ(open.trailing_data, pp.trailing_data);
    // The password stays with the opened file, so write_pp below can seal it again without being
    // given one.
    EXPECT_EQ(open.password, admin);
    ASSERT_TRUE(open.protected_info);
    EXPECT_EQ(open.protected_info->version, "4.2");

    // Without a version line the version the file was read with is kept.
    open.scripts.front().second = "dostek = false;";
    write_pp(open);
    // The mode follows the edited script and drops to false, although the file was read with true.
    EXPECT_EQ(ppvault::metadata(read_file(p)), (ppvault::VaultInfo{"4.2", false}));

    // The unsealed reader of a plain file leaves the metadata empty.
    EXPECT_FALSE(read_pp_metadata(file("plain.qs", "version = \"1\"")).protected_info);
}

TEST_F(PPFileTest, WritingNeedsATarget) {
    try {
        // A PPFile that was never read has no path of its own to fall back on.
        write_pp(PPFile{});
        ADD_FAILURE();
    } catch (const InvalidValue& e) {
        EXPECT_STREQ(e.what(), "Hedef dosya seçilmedi");
    }
}

}  // namespace
