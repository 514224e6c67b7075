/*
 * Exercises loading a single machine profile folder and discovering the profiles below a parent
 * folder. Each test writes a small tree through the local TempDir, calls the loader and compares
 * the resulting fields or the failure text. Exceptions are folded by failure_of into a string of
 * type and message, so a table row can state the whole outcome in one value. The last test reads
 * the machine folder of the source tree instead of a temporary one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/machine/machines.hpp"
#include "support/common.hpp"

namespace fs = std::filesystem;
using kelvio::utf8_of;
using kelvio::MachineProfile;

namespace {

class TempDir : public kelvio::test::TempDir {
public:
    TempDir() : kelvio::test::TempDir("kelvio-machines") {}

    // Creates the file (and its folders) with the given content.
    void put(const std::string& rel, const std::string& content = "") const {
        // The bytes are rebuilt as a char8_t string so that the path takes them as UTF-8 on every
        // platform. From a plain std::string, Windows would decode them in its narrow code page
        // and a name such as "Ümit" would come out wrong.
        fs::path p = path() / std::u8string(rel.begin(), rel.end());
        fs::create_directories(p.parent_path());
        // Binary mode keeps "\n" as one byte everywhere. The temporary stream closes at the end of
        // the statement, so the content is on disk when put returns.
        std::ofstream(p, std::ios::binary) << content;
    }
};

// Gives the type name and message of what f throws, or an empty text when it returns normally.
// Handlers are tried in order, so the two specific types have to stand before std::exception.
std::string failure_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const kelvio::NotFound& e) {
        return std::string("NotFound: ") + e.what();
    } catch (const kelvio::InvalidValue& e) {
        return std::string("InvalidValue: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("other: ") + e.what();
    }
    return "";
}

}  // namespace

TEST(MachineProfile, EmptyManifestUsesTheFolder) {
    TempDir dir;
    dir.put("Mak1/machine.json", "{}");
    dir.put("Mak1/x.MCF", ":MACHINE\n");
    dir.put("Mak1/x.pp");
    dir.put("Mak1/sub/other.tool");  // not in the folder itself
    // Appending "" leaves a trailing separator, which gives the path an empty file name. The
    // identifier and root below must still come out as if it were absent.
    MachineProfile p = kelvio::load_profile(dir.path() / "Mak1" / "");
    EXPECT_EQ(p.ident, "Mak1");
    EXPECT_EQ(p.name, "Mak1");
    EXPECT_EQ(p.root, dir.path() / "Mak1");
    // The upper-case extension is matched as well. The tool in the subfolder is not picked up, and
    // a profile without a tool still loads with an empty path.
    EXPECT_EQ(p.mcf, dir.path() / "Mak1" / "x.MCF");
    EXPECT_EQ(p.tool, fs::path());
    EXPECT_EQ(p.pp, dir.path() / "Mak1" / "x.pp");
    EXPECT_EQ(p.post, "auto");
    EXPECT_TRUE(p.limits.empty());
    EXPECT_TRUE(p.drawings.empty());
}

TEST(MachineProfile, FullManifest) {
    TempDir dir;
    dir.put("m/machine.json",
            R"({"id": "mx", "description": "d", "mcf": "cfg/a.mcf", "tool": "a.tool", "pp": "p.PP",
                "post": "mx340_70", "limits": {"max_length": 7500, "max_height": 70.5},
                "drawings": ["front.dxf", "top.dxf"]})");
    dir.put("m/cfg/a.mcf");
    dir.put("m/b.mcf");
    dir.put("m/a.tool");
    dir.put("m/b.tool");
    dir.put("m/p.PP");
    MachineProfile p = kelvio::load_profile(dir.path() / "m");
    EXPECT_EQ(p.ident, "mx");
    EXPECT_EQ(p.name, "mx");  // no name: the id
    // The folder also holds b.mcf and b.tool, so the names in the manifest decide, and "cfg/a.mcf"
    // is resolved against the profile folder.
    EXPECT_EQ(p.mcf, dir.path() / "m" / "cfg" / "a.mcf");
    EXPECT_EQ(p.tool, dir.path() / "m" / "a.tool");
    EXPECT_EQ(p.pp, dir.path() / "m" / "p.PP");
    EXPECT_EQ(p.post, "mx340_70");
    EXPECT_EQ(p.limits, (std::map<std::string, double>{{"max_height", 70.5}, {"max_length", 7500.0}}));
    // Neither drawing was created by this test: drawing paths are joined to the folder without a
    // check that the files exist.
    EXPECT_EQ(p.drawings, (std::vector<fs::path>{dir.path() / "m" / "front.dxf", dir.path() / "m" / "top.dxf"}));
}

TEST(MachineProfile, LoadFailures) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // below the profile folder
        std::string expected;                                     // "@" stands for the folder
    };
    const std::string escape = "InvalidValue: Makine kaynağı profil klasörü dışına çıkamaz";
    // The files outside the folder are really created, so those rows fail for their location and
    // not because something is missing. "prof2" begins with the letters of "prof", so comparing
    // paths as plain text prefixes would wrongly accept it. A bare "InvalidValue" in the last
    // column checks the type and leaves the message open.
    std::vector<Case> cases = {
        {"no manifest", {{"a.mcf", ""}}, "NotFound: Makine tanım dosyası bulunamadı: @/machine.json"},
        {"two mcf", {{"machine.json", "{}"}, {"a.mcf", ""}, {"b.mcf", ""}},
         "InvalidValue: .mcf dosyasını makine.json içinde belirtin"},
        {"no mcf", {{"machine.json", "{}"}}, "InvalidValue: .mcf dosyasını makine.json içinde belirtin"},
        {"tool climbs out", {{"machine.json", R"({"tool": "../x.tool"})"}, {"a.mcf", ""}, {"../x.tool", ""}}, escape},
        {"sibling with the same prefix",
         {{"machine.json", R"({"tool": "../prof2/x.tool"})"}, {"a.mcf", ""}, {"../prof2/x.tool", ""}},
         escape},
        {"absolute path elsewhere", {{"machine.json", R"({"mcf": "/etc/hostname"})"}}, escape},
        {"named file missing", {{"machine.json", R"({"mcf": "gone.mcf"})"}}, "NotFound: @/gone.mcf"},
        {"named file is a folder", {{"machine.json", R"({"mcf": "d.mcf"})"}, {"d.mcf/f", ""}}, "NotFound: @/d.mcf"},
        {"bad json", {{"machine.json", "{"}, {"a.mcf", ""}}, "InvalidValue"},
        {"not an object", {{"machine.json", "[]"}, {"a.mcf", ""}}, "InvalidValue"},
        {"text limit", {{"machine.json", R"({"limits": {"max": "7500"}})"}, {"a.mcf", ""}}, "InvalidValue"},
        {"numeric mcf", {{"machine.json", R"({"mcf": 5})"}, {"a.mcf", ""}}, "InvalidValue"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const auto& [rel, content] : c.files) dir.put("prof/" + rel, content);
        const fs::path folder = dir.path() / "prof";
        fs::create_directories(folder);
        std::string got = failure_of([&] { kelvio::load_profile(folder); });
        std::string expected = c.expected;
        // "@/" is the folder with the platform's separator after it.
        if (auto at = expected.find("@/"); at != std::string::npos) expected.replace(at, 2, utf8_of(folder / ""));
        if (expected == "InvalidValue")
            EXPECT_TRUE(got.starts_with("InvalidValue: ")) << c.name << ": " << got;
        else
            EXPECT_EQ(got, expected) << c.name;
    }
}

#ifndef _WIN32  // symbolic links need administrator rights on Windows
TEST(MachineProfile, LinkOutOfTheFolderIsRefused) {
    TempDir dir;
    dir.put("outside.tool");
    dir.put("prof/machine.json", R"({"tool": "t.tool"})");
    dir.put("prof/a.mcf");
    // The name t.tool lies inside the folder when read as text; only following the link shows that
    // its target lies outside.
    fs::create_symlink(dir.path() / "outside.tool", dir.path() / "prof" / "t.tool");
    EXPECT_EQ(failure_of([&] { kelvio::load_profile(dir.path() / "prof"); }),
              "InvalidValue: Makine kaynağı profil klasörü dışına çıkamaz");
}
#endif

TEST(MachineProfile, DiscoverProfiles) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // below the machines folder
        std::vector<std::string> idents;
    };
    // In the second case each folder except "ok" breaks one rule, and the manifest lying directly
    // in the machines folder makes no profile; the result carries the manifest's id "good", not
    // the folder name. In the third case "Ümit" comes after "zeta", which is code point order and
    // not the Turkish alphabet.
    std::vector<Case> cases = {
        {"case-folded order",
         {{"b/machine.json", "{}"}, {"b/x.mcf", ""}, {"A/machine.json", "{}"}, {"A/x.mcf", ""},
          {"c/machine.json", "{}"}, {"c/x.mcf", ""}},
         {"A", "b", "c"}},
        {"bad profiles are skipped",
         {{"ok/machine.json", R"({"id": "good"})"}, {"ok/x.mcf", ""},
          {"two/machine.json", "{}"}, {"two/x.mcf", ""}, {"two/y.mcf", ""},
          {"escape/machine.json", R"({"tool": "../ok/x.mcf"})"}, {"escape/x.mcf", ""},
          {"json/machine.json", "{oops"}, {"json/x.mcf", ""},
          {"limit/machine.json", R"({"limits": {"l": [1]}})"}, {"limit/x.mcf", ""},
          {"nomanifest/x.mcf", ""},
          {"machine.json", "{}"}},
         {"good"}},
        {"turkish names", {{"Ümit/machine.json", "{}"}, {"Ümit/x.mcf", ""}, {"zeta/machine.json", "{}"},
                           {"zeta/x.mcf", ""}, {"Ana/machine.json", "{}"}, {"Ana/x.mcf", ""}},
         {"Ana", "zeta", "Ümit"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The "empty" case writes no files, so the folder has to be made here; a folder that does
        // not exist is tried separately below.
        fs::create_directories(dir.path() / "machines");
        for (const auto& [rel, content] : c.files) dir.put("machines/" + rel, content);
        std::vector<std::string> got;
        for (const MachineProfile& p : kelvio::discover_profiles(dir.path() / "machines")) got.push_back(p.ident);
        EXPECT_EQ(got, c.idents) << c.name;
    }
    TempDir dir;
    // A missing folder, or a file in its place, gives an empty list and no exception.
    EXPECT_TRUE(kelvio::discover_profiles(dir.path() / "missing").empty());
    dir.put("file");
    EXPECT_TRUE(kelvio::discover_profiles(dir.path() / "file").empty());
}

TEST(MachineProfile, RepositoryMachineFolder) {
    const fs::path machines = fs::path(KELVIO_SOURCE_ROOT) / "machines";
    auto profiles = kelvio::discover_profiles(machines);
    // Adding a second valid machine to the source tree breaks this count. The assertion ends the
    // test before profiles[0] could index an empty list.
    ASSERT_EQ(profiles.size(), 1u);
    const MachineProfile& p = profiles[0];
    EXPECT_EQ(p.ident, "mx340_70");
    EXPECT_EQ(p.name, "MX 340/70");
    EXPECT_EQ(p.post, "mx340_70");
    EXPECT_EQ(p.mcf.filename(), "MX_340_70.mcf");
    EXPECT_EQ(p.tool.filename(), "MX_340_70.tool");
    EXPECT_TRUE(p.drawings.empty());
    EXPECT_FALSE(p.limits.empty());
}
