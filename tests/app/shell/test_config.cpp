// The user settings file and the application root: the loader's defaults,
// what a broken file gives, the sealed post-processor, a write that fails.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/config.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/base/version.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/platform/data_protection.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;

namespace {

class SettingsDir : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvio-settings-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "root");
        saved = CFG_FILE;
        CFG_FILE = dir / "settings.json";
    }
    void TearDown() override {
        CFG_FILE = saved;
        fs::remove_all(dir);
    }
    void put(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        write_file_durable(path, bytes);
    }
    fs::path root() const { return dir / "root"; }
    fs::path machine_file(const char* name) const { return root() / "machines" / "MX_340_70" / name; }
    fs::path dir;
    fs::path saved;
};

}  // namespace

// ---------------------------------------------------------------- settings file

TEST_F(SettingsDir, NoFileGivesTheLoaderDefaultsInOrder) {
    const json::Json cfg = load_cfg(root());
    const std::vector<std::pair<std::string, std::string>> expected{
        {"mcf", utf8_of(machine_file("MX_340_70.mcf"))},
        {"out", utf8_of(platform::home_folder() / "Documents" / "NC_Out_Kelvio")},
        {"order", "auto"},
        {"direction", "MCF"},
        {"safety_extra", "0"},
        {"depth_extra", "0"},
        {"language", "Türkçe"},
        {"machine_name", ""},
        {"machine_description", ""},
        {"pp_override", ""},
    };
    ASSERT_EQ(cfg.size(), expected.size());
    std::size_t i = 0;
    for (auto it = cfg.begin(); it != cfg.end(); ++it, ++i) {
        EXPECT_EQ(it.key(), expected[i].first);
        EXPECT_EQ(*it, expected[i].second) << it.key();
    }
    // Readers supply their own defaults: the loader does not add these keys.
    for (const char* key : {"auto_z", "macro_batch_x_mm", "machine_post", "last"}) EXPECT_FALSE(cfg.contains(key));
}

TEST_F(SettingsDir, PresentKeysKeepTheirValuesAndBrokenFilesGiveDefaults) {
    const fs::path mcf = dir / "own.mcf";
    put(mcf, "[MACHINE]\nMIdent=X\n");
    put(CFG_FILE, json::dump(json::Json{{"out", ""}, {"order", "x"}, {"mcf", utf8_of(mcf)}, {"extra", 5}}));
    json::Json cfg = load_cfg(root());
    EXPECT_EQ(cfg["out"], "");  // an empty text is kept
    EXPECT_EQ(cfg["order"], "x");
    EXPECT_EQ(cfg["mcf"], utf8_of(mcf));
    EXPECT_EQ(cfg["extra"], 5);
    EXPECT_EQ(cfg.begin().key(), "out");  // loaded keys first, in file order

    // An MCF setting that names no file falls back to the application root's.
    for (const std::string text : {R"({"mcf": ""})", R"({"mcf": "/nowhere/x.mcf"})", R"({"mcf": 3})"}) {
        put(CFG_FILE, text);
        EXPECT_EQ(load_cfg(root())["mcf"], utf8_of(machine_file("MX_340_70.mcf"))) << text;
    }
    // Not JSON, not an object, not UTF-8: the defaults.
    for (const std::string text : {"{broken", "[1, 2]", "\"text\"", "{\"out\": \"\xff\"}"}) {
        put(CFG_FILE, text);
        cfg = load_cfg(root());
        EXPECT_EQ(cfg["order"], "auto") << text;
        EXPECT_EQ(cfg["out"], utf8_of(platform::home_folder() / "Documents" / "NC_Out_Kelvio")) << text;
    }
}

// A hostile file nested far deeper than any settings file (60000 arrays are
// 120 KB) reads as the defaults, as any malformed file does.
TEST_F(SettingsDir, DeeplyNestedFileGivesTheDefaults) {
    const std::string deep = std::string(60000, '[') + std::string(60000, ']');
    for (const std::string& text : {deep, "{\"out\": " + deep + ", \"order\": \"x\"}"}) {
        put(CFG_FILE, text);
        const json::Json cfg = load_cfg(root());
        EXPECT_EQ(cfg["order"], "auto");
        EXPECT_EQ(cfg["out"], utf8_of(platform::home_folder() / "Documents" / "NC_Out_Kelvio"));
    }
}

TEST_F(SettingsDir, SealedPostInTheMachinesFolderReplacesAnUnsealedSetting) {
    const std::string sealed = std::string(runtime::VAULT_MAGIC) + "rest";
    put(machine_file("MX_340_70.PP"), sealed);
    const fs::path plain = dir / "plain.PP";
    const fs::path other = dir / "other.PP";
    put(plain, "PLAIN CONTAINER BYTES");
    put(other, std::string(runtime::VAULT_MAGIC) + "different rest");
    struct Case {
        std::string setting;
        std::string expected;
    } cases[] = {
        {"", utf8_of(machine_file("MX_340_70.PP"))},
        {utf8_of(dir / "missing.PP"), utf8_of(machine_file("MX_340_70.PP"))},
        {utf8_of(plain), utf8_of(machine_file("MX_340_70.PP"))},
        {utf8_of(other), utf8_of(other)},  // only the magic is compared
    };
    for (const auto& c : cases) {
        json::Json file = {{"pp_override", c.setting}};
        put(CFG_FILE, json::dump(file));
        EXPECT_EQ(load_cfg(root())["pp_override"], c.expected) << c.setting;
    }
    // A plain container in the machines folder changes nothing.
    put(machine_file("MX_340_70.PP"), "PLAIN");
    put(CFG_FILE, json::dump(json::Json{{"pp_override", utf8_of(plain)}}));
    EXPECT_EQ(load_cfg(root())["pp_override"], utf8_of(plain));
}

TEST_F(SettingsDir, SaveWritesTheWholeMapReadablyAndIgnoresFailures) {
    json::Json cfg = load_cfg(root());
    cfg["language"] = "Türkçe";
    cfg["macro_batch_x_mm"] = 150.0;
    cfg["auto_z"] = false;
    save_cfg(cfg);
    const std::string text = read_file(CFG_FILE);
    EXPECT_NE(text.find("\n  \"language\": \"Türkçe\","), std::string::npos) << text;  // indent 2, not escaped
    EXPECT_NE(text.find("\"macro_batch_x_mm\": 150.0"), std::string::npos);
    json::Json back = load_cfg(root());
    EXPECT_EQ(back, cfg);

    CFG_FILE = dir / "no-such-folder" / "settings.json";
    EXPECT_NO_THROW(save_cfg(cfg));
    EXPECT_FALSE(fs::exists(CFG_FILE));

#ifndef _WIN32
    // The settings file linked to a FIFO (or a device, made here where that
    // is allowed): nothing is kept, nothing is said, and it stays what it is.
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device = dir / "null-device";
    const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    for (const fs::path& target : {fifo, device}) {
        if (target == device && !have_device) continue;
        CFG_FILE = dir / ("settings-" + utf8_of(target.filename()) + ".json");
        fs::create_symlink(target, CFG_FILE);
        EXPECT_NO_THROW(save_cfg(cfg));
        EXPECT_TRUE(fs::is_symlink(CFG_FILE));
        EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(target))) << target;
    }
#endif
}

TEST(Settings, TextOfAKeyWhateverItsJsonType) {
    const json::Json cfg = {{"t", "a"}, {"i", 200}, {"f", 2.5}, {"w", 200.0}, {"b", true}, {"n", nullptr}};
    EXPECT_EQ(cfg_text(cfg, "t"), "a");
    EXPECT_EQ(cfg_text(cfg, "i"), "200");
    EXPECT_EQ(cfg_text(cfg, "f"), "2.5");
    EXPECT_EQ(cfg_text(cfg, "w"), "200.0");
    EXPECT_EQ(cfg_text(cfg, "b"), "1");
    EXPECT_EQ(cfg_text(cfg, "n", "d"), "d");
    EXPECT_EQ(cfg_text(cfg, "absent", "d"), "d");
}

TEST(Settings, ModuleDefaultFileIsInTheHomeFolder) {
    EXPECT_EQ(default_cfg_file(), platform::home_folder() / ".morvak.json");
}

TEST_F(SettingsDir, ApplicationRootIsTheFirstFolderWithMachineData) {
    const fs::path a = dir / "a", b = dir / "b", c = dir / "c";
    fs::create_directories(a);
    fs::create_directories(b / "machines");
    put(c / "data" / "admin.dat", "x");
    EXPECT_EQ(app_root_among({a, b, c}), b);
    EXPECT_EQ(app_root_among({a, c, b}), c);
    EXPECT_EQ(app_root_among({a, dir / "d"}), a);  // none qualifies: the first
    EXPECT_EQ(app_root_among({}), fs::path());
    // A development run: the source tree.
    EXPECT_EQ(app_root(), fs::path(source_root()));
}
