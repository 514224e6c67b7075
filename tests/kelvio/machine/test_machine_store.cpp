/*
 * Exercises MachineStore against a throwaway installation folder, from activation through reads,
 * tool changes, operator passwords and the takeover of an older machine folder. The Store fixture
 * holds the folder, the key that protects user data and a reduced KDF count, and each test builds
 * its stores on them. Activation opens the built-in package and makes it reachable through the
 * process-wide resource functions, so a store has to be destroyed before the next one stands for a
 * new start. Tool writes need a fixed order: activate, set an operator password with the
 * administrator's, then authorise. Expected failures are compared by exception type and by
 * message.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#endif

#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <string>

#include "kelvio/base/codec.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/version.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/machine/tooldb.hpp"
#include "kelvio/platform/data_protection.hpp"
#include "support/common.hpp"
#include "support/file_seams.hpp"

using namespace kelvio;
using namespace kelvio::machine_store;
namespace fs = std::filesystem;

namespace {

// The package is built from this source folder, so its files are the reference for the bytes the
// store serves.
const fs::path MACHINE_DIR = fs::path(KELVIO_SOURCE_ROOT) / "machines" / "MX_340_70";
const Secret ADMIN("administrator password");
const Secret OPERATOR("operator tool password");

using kelvio::test::failure_of;

// Shared setup for the tests below. The installation sits in a subfolder of the scratch directory,
// which leaves room beside it for things that must not belong to it, such as the user's key and
// ordinary job files.
class Store : public ::testing::Test {
protected:
    void SetUp() override {
        dir = kelvio::test::fresh_test_dir("kelvio-store");root = dir / "install";
        fs::create_directories(root / "data");
        // The key lies outside root, so a test can wipe the installation and still unprotect data
        // made with the same protector.
        protector = std::make_shared<platform::KeyFileProtector>(dir / "user" / "user-data.key");
    }
    // The resource provider is global to the process, so it is cleared here as well; one left
    // behind would answer reads in the next test.
    void TearDown() override {
        set_resource_provider(std::nullopt);
        fs::remove_all(dir);
    }

    // Stores from here share one protector, which makes a second store act as a later start by the
    // same user.
    std::unique_ptr<MachineStore> fresh() { return std::make_unique<MachineStore>(protector); }

    // Writes an admin.dat sealed with ADMIN. Setting an operator password and migrating an old
    // folder both need it, while a plain activation works without one.
    void seed_admin() {
        PPFile pp;
        pp.scripts = {{"MX340_70.qs", "version = \"1.0\";\ndostek = false;\n"}};
        pp.password = ADMIN;
        write_pp(pp, root / "data" / "admin.dat");
    }

    fs::path legacy() { return root / "machines" / "MX_340_70"; }

    // The packaged tool file with one name altered, so a test can tell migrated data from packaged
    // data. Both names are 15 characters, so the length stays the same. If the name were missing
    // from the source, find would give npos and replace would throw.
    std::string legacy_tool_text() {
        std::string t = read_file(MACHINE_DIR / "MX_340_70.tool");
        t.replace(t.find("3mm milling Top"), 15, "3mm milling Old");
        return t;
    }

    // Lives as long as the fixture, so the sealing in seed_admin, the store and the direct
    // derive_key call in the record test all derive with the same count.
    crypto::ScopedKdfIterations fast{2};
    fs::path dir, root;
    std::shared_ptr<platform::KeyFileProtector> protector;
};

TEST_F(Store, ServesThePackageBuiltFromTheMachineFolder) {
    auto s = fresh();
    EXPECT_FALSE(s->enabled());
    EXPECT_EQ(failure_of<PermissionDenied>([&] { s->read_bytes(TOOL); }), "Yerleşik makine paketi yüklenmedi.");
    // Every reader goes through the resource seam, which says the same.
    EXPECT_EQ(failure_of<PermissionDenied>([&] { kelvio::read_bytes(TOOL); }), "Yerleşik makine paketi yüklenmedi.");
    EXPECT_EQ(failure_of<PermissionDenied>([&] { ToolFile tf(TOOL); }), "Yerleşik makine paketi yüklenmedi.");
    // A write is refused for lack of authorisation even while no package is loaded, hence a
    // different message from the reads.
    EXPECT_EQ(failure_of<PermissionDenied>([&] { kelvio::write_bytes(TOOL, "x"); }),
              "Takım değişikliği için yönetici girişi gerekiyor.");
    EXPECT_TRUE(MachineStore::is_resource(MCF));
    // The machine folder is part of the match: one differing digit, 71 for 70, makes the address
    // foreign.
    EXPECT_FALSE(MachineStore::is_resource("kelvio-machine://MX_340_71/x"));

    // The detour through data/.. checks that activate resolves its argument: root() and
    // admin_path() come back canonical.
    s->activate(root / "data" / "..");
    EXPECT_TRUE(s->enabled());
    EXPECT_EQ(s->root(), fs::canonical(root));
    EXPECT_EQ(s->admin_path(), fs::canonical(root) / "data" / "admin.dat");
    for (const char* name : {"MX_340_70.mcf", "MX_340_70.tool", "machine.json"}) {
        const std::string want = read_file(MACHINE_DIR / name);
        EXPECT_EQ(s->read_bytes(std::string(PREFIX) + name), want) << name;
        EXPECT_EQ(kelvio::read_bytes(std::string(PREFIX) + name), want) << name;  // the resource seam
    }
    // With the package active, an unknown name is NotFound rather than PermissionDenied. The post
    // file is deliberately among the unknown names, although its extension belongs to the machine.
    EXPECT_EQ(failure_of<NotFound>([&] { s->read_bytes(std::string(PREFIX) + "MX_340_70.PP"); }),
              "Yerleşik makine kaynağı bulunamadı.");
    EXPECT_EQ(failure_of<NotFound>([&] { kelvio::read_bytes(std::string(PREFIX) + "other"); }),
              "Yerleşik makine kaynağı bulunamadı.");
    // Ordinary paths still come from disk.
    write_file_durable(dir / "job.jbx", "job");
    EXPECT_EQ(s->read_bytes(utf8_of(dir / "job.jbx")), "job");
    EXPECT_EQ(ToolFile(TOOL).tools.size(), 15u);

    // Every machine load takes the package's files, whatever paths it is given.
    ASSERT_TRUE(builtin_machine_files().has_value());
    EXPECT_EQ(builtin_machine_files()->mcf, MCF);
    EXPECT_EQ(builtin_machine_files()->tool, TOOL);
    EXPECT_EQ(builtin_machine_files()->pp, utf8_of(s->admin_path()));
    // Neither path exists, so the load can succeed only by ignoring them. It also goes through
    // without an admin.dat, since this test seeds none.
    const MachineSetup setup = load_machine_setup(utf8_of(dir / "elsewhere.mcf"), "/nowhere/x.tool");
    EXPECT_EQ(setup.tools.size(), 15u);

    // Dropping the package takes it out of the seam.
    s.reset();
    EXPECT_EQ(failure_of<PermissionDenied>([&] { kelvio::read_bytes(TOOL); }), "Yerleşik makine paketi yüklenmedi.");
    EXPECT_FALSE(builtin_machine_files().has_value());
}

TEST_F(Store, BrokenPackageIsRefused) {
    // The second argument replaces the built-in package text. A package that cannot be opened
    // leaves the store disabled, unlike a failed migration, which leaves it enabled.
    MachineStore s(protector, "not base85 \"");
    EXPECT_EQ(failure_of<InvalidValue>([&] { s.activate(root); }), "Yerleşik makine paketi bozuk.");
    EXPECT_FALSE(s.enabled());
}

TEST_F(Store, OperatorPasswordRecord) {
    auto s = fresh();
    EXPECT_EQ(failure_of<PermissionDenied>([&] { s->set_tool_password(ADMIN, OPERATOR); }),
              "Korumalı makine paketi yüklenmedi.");
    seed_admin();
    s->activate(root);
    EXPECT_FALSE(s->tool_password_is_set());
    EXPECT_EQ(failure_of<PermissionDenied>([&] { s->authorize_tools(OPERATOR); }), "Takım parolası henüz ayarlanmadı.");

    const std::string rule = "Takım parolası en az 12 karakter olmalı ve PP parolasından farklı olmalı.";
    // Checked before the administrator password is: a wrong one is never reached.
    const Secret wrong("wrong admin password");
    // The text is 20 characters long, so it passes the length part of the rule and fails because
    // both arguments are equal.
    EXPECT_EQ(failure_of<InvalidValue>([&] { s->set_tool_password(wrong, wrong); }), rule);
    // Eleven characters, one short of the minimum, with the right administrator password so that
    // length is the sole reason to fail.
    EXPECT_EQ(failure_of<InvalidValue>([&] { s->set_tool_password(ADMIN, Secret("elevenchars")); }), rule);
    EXPECT_EQ(failure_of<PermissionDenied>([&] { s->set_tool_password(wrong, OPERATOR); }),
              "Yönetici parolası hatalı veya PP dosyası değiştirilmiş.");
    EXPECT_FALSE(s->tool_password_is_set());

    s->set_tool_password(ADMIN, OPERATOR);
    ASSERT_TRUE(s->tool_password_is_set());
    // The record is a 19-byte tag ending in \x01, a 16-byte salt and a 32-byte derived key: 19 +
    // 16 + 32 = 67. The key therefore starts at offset 35, and deriving again from the stored salt
    // must reproduce it.
    const std::string record = protector->unprotect(read_file(root / "data" / "tool-access.dat"));
    ASSERT_EQ(record.size(), 67u);
    EXPECT_EQ(record.substr(0, 19), std::string("KELVIO-TOOL-ACCESS\x01", 19));
    EXPECT_EQ(record.substr(35), crypto::derive_key(OPERATOR.view(), record.substr(19, 16)).view());
    // Reusing the current password is refused under its own message, even with the right
    // administrator password.
    EXPECT_EQ(failure_of<InvalidValue>([&] { s->set_tool_password(ADMIN, OPERATOR); }),
              "Yeni takım parolası mevcut paroladan farklı olmalı.");

    EXPECT_EQ(failure_of<PermissionDenied>([&] { s->authorize_tools(Secret("not the operator pw")); }),
              "Takım parolası hatalı.");
    EXPECT_FALSE(s->tools_authorized());
    s->authorize_tools(OPERATOR);
    EXPECT_TRUE(s->tools_authorized());
    ASSERT_TRUE(s->current_tool_password());
    EXPECT_EQ(*s->current_tool_password(), OPERATOR);
    // A failed attempt locks again, and so does a new password.
    EXPECT_THROW(s->authorize_tools(Secret("not the operator pw")), PermissionDenied);
    EXPECT_FALSE(s->current_tool_password());
    s->authorize_tools(OPERATOR);
    s->set_tool_password(ADMIN, Secret("second operator pw"));
    EXPECT_FALSE(s->tools_authorized());
    s->authorize_tools(Secret("second operator pw"));
    s->lock_tools();
    EXPECT_FALSE(s->tools_authorized());
    EXPECT_FALSE(s->current_tool_password());

    // A damaged record fails on its own and may be replaced.
    write_file_durable(root / "data" / "tool-access.dat", protector->protect(record.substr(0, 66)));
    EXPECT_EQ(failure_of<InvalidValue>([&] { s->authorize_tools(OPERATOR); }), "Takım parolası kaydı bozuk.");
    // The unreadable old record must not block the comparison with the current password, or a
    // damaged file could not be replaced.
    s->set_tool_password(ADMIN, OPERATOR);
    s->authorize_tools(OPERATOR);
}

// Only the holder of the administrator password sets the operator password:
// an admin.dat that is not sealed has no password to check against.
TEST_F(Store, UnsealedAdminFileSetsNoToolPassword) {
    auto s = fresh();
    s->activate(root);
    PPFile plain;
    plain.scripts = {{"MX340_70.qs", "version = \"1.0\";\n"}};
    // Written after activation, so the store has to read admin.dat when the password is set and
    // cannot rely on what it saw at the start.
    write_pp(plain, root / "data" / "admin.dat");
    EXPECT_EQ(failure_of<InvalidValue>([&] { s->set_tool_password(Secret("any text at all"), OPERATOR); }),
              "Geçersiz korumalı PP dosyası");
    EXPECT_FALSE(s->tool_password_is_set());
}

TEST_F(Store, ToolChangesNeedAuthorisationAndOutliveTheRun) {
    seed_admin();
    auto s = fresh();
    s->activate(root);
    const fs::path tools_dat = root / "data" / "tools.dat";
    const std::string denied = "Takım değişikliği için yönetici girişi gerekiyor.";
    EXPECT_EQ(failure_of<PermissionDenied>([&] { s->write_bytes(TOOL, "x"); }), denied);
    s->set_tool_password(ADMIN, OPERATOR);
    s->authorize_tools(OPERATOR);
    // Authorisation covers the tool resource alone. Other package files and even an ordinary disk
    // path are refused, and the checks after the loop confirm that nothing was created.
    for (const std::string& other : {MCF, std::string(PREFIX) + "machine.json", utf8_of(dir / "t.tool")})
        EXPECT_EQ(failure_of<PermissionDenied>([&] { s->write_bytes(other, "x"); }), denied) << other;
    EXPECT_FALSE(fs::exists(tools_dat));
    EXPECT_FALSE(fs::exists(dir / "t.tool"));

    // The tool file editor saves through the resource seam.
    ToolFile tf(TOOL);
    tf.tools.front().set("TIdent", "changed");
    tf.save();
    const std::string changed = s->read_bytes(TOOL);
    EXPECT_NE(changed.find("changed"), std::string::npos);
    EXPECT_EQ(ToolFile(TOOL).tools.front().get("TIdent"), "changed");
    ASSERT_TRUE(fs::exists(tools_dat));
    EXPECT_EQ(read_file(tools_dat).find("changed"), std::string::npos);  // protected, not plain

    // The next start reads the protected copy; under another user it refuses.
    s.reset();
    auto next = fresh();
    next->activate(root);
    EXPECT_EQ(next->read_bytes(TOOL), changed);
    next.reset();
    // A different key file gives a different key, so the existing tools.dat cannot be unprotected.
    // Activation then fails as a whole and the store stays disabled, rather than falling back to
    // the packaged tools.
    MachineStore stranger(std::make_shared<platform::KeyFileProtector>(dir / "other" / "k.key"));
    EXPECT_EQ(failure_of<PermissionDenied>([&] { stranger.activate(root); }), platform::DATA_PROTECTION_FAILURE);
    EXPECT_FALSE(stranger.enabled());
}

// Covers a complete migration: the old tool file becomes the protected tools.dat, the settings go
// into one protected snapshot, and the folder disappears together with its emptied parent.
TEST_F(Store, RetiresTheMachineFolderOfAnOlderInstallation) {
    seed_admin();
    fs::create_directories(legacy());
    const std::string old_tool = legacy_tool_text();
    write_file_durable(legacy() / "MX_340_70.tool", old_tool);
    write_file_durable(legacy() / "MX_340_70.mcf", "old mcf");
    write_file_durable(legacy() / "machine.json.bak", "{}");
    write_file_durable(legacy() / "MX_340_70.PP", "pp");
    write_file_durable(legacy() / "MX340_70.qs.bak", "qs");

    auto s = fresh();
    s->activate(root);
    EXPECT_EQ(s->read_bytes(TOOL), old_tool);
    EXPECT_EQ(protector->unprotect(read_file(root / "data" / "tools.dat")), old_tool);
    EXPECT_FALSE(fs::exists(root / "machines"));

    int snapshots = 0;
    for (const auto& entry : fs::directory_iterator(root / "data")) {
        const std::string name = utf8_of(entry.path().filename());
        if (!name.starts_with("legacy-settings-")) continue;
        ++snapshots;
        EXPECT_TRUE(name.ends_with(".dat"));
        const json::Json j = json::parse(protector->unprotect(read_file(entry.path())));
        std::string order;
        for (const auto& [key, value] : j.items()) order += key + ";";
        // The post files (.PP and .qs.bak) are left out of the snapshot. Names are ordered without
        // regard to case: by bytes, MX_340_70.mcf would come before machine.json.bak.
        EXPECT_EQ(order, "machine.json.bak;MX_340_70.mcf;MX_340_70.tool;");
        EXPECT_EQ(codec::base64_decode(j["MX_340_70.mcf"].get<std::string>()), "old mcf");
        EXPECT_EQ(codec::base64_decode(j["MX_340_70.tool"].get<std::string>()), old_tool);
    }
    EXPECT_EQ(snapshots, 1);
}

#ifndef _WIN32
// A start killed while it wrote the migration's snapshot leaves its
// temporary under a name no later save repeats; the next start removes it,
// and every other killed save's temporary of the store's files, but not one
// that a live save holds, nor anything that is not the store's.
TEST_F(Store, TheNextStartRemovesTheTemporariesOfAKilledMigration) {
    seed_admin();
    fs::create_directories(legacy());
    write_file_durable(legacy() / "MX_340_70.mcf", "old mcf");
    fs::path killed;
    {
        // The hook runs when a temporary is about to replace its target. It lets other saves pass
        // and throws for the snapshot, leaving the temporary behind. The inner block ends the hook
        // before the second start.
        const kelvio::test::ScopedBeforeReplace kill([&](const fs::path& tmp) {
            if (!utf8_of(tmp.filename()).starts_with(".legacy-settings-")) return;
            killed = tmp;
            throw std::runtime_error("killed");
        });
        EXPECT_THROW(fresh()->activate(root), std::runtime_error);
    }
    ASSERT_FALSE(killed.empty());
    ASSERT_TRUE(fs::exists(killed));

    const fs::path data = root / "data";
    // Removal needs a store file name and a six-character suffix. The first three qualify. The
    // rest must stay: one is locked below, .notes.txt is foreign, x stands where a number belongs,
    // and toolong has seven characters.
    for (const char* name : {".tools.dat.tmp-Ab12Cd", ".tool-access.dat.tmp-Ab12Cd", ".admin.dat.tmp-Ab12Cd",
                             ".legacy-settings-17.dat.tmp-Held00", ".notes.txt.tmp-Ab12Cd",
                             ".legacy-settings-x.dat.tmp-Ab12Cd", ".legacy-settings-17.dat.tmp-toolong"})
        write_file_durable(data / name, "left");
    // flock belongs to the open file description, so a lock taken here also conflicts with an open
    // by the store in this same process. The descriptor must stay open until activate returns,
    // since closing it drops the lock.
    const int held = ::open((data / ".legacy-settings-17.dat.tmp-Held00").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    fresh()->activate(root);
    ::close(held);
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(data)) {
        const std::string name = utf8_of(e.path().filename());
        if (name.starts_with(".")) left.insert(name);
    }
    EXPECT_EQ(left, (std::set<std::string>{".legacy-settings-17.dat.tmp-Held00", ".notes.txt.tmp-Ab12Cd",
                                           ".legacy-settings-x.dat.tmp-Ab12Cd",
                                           ".legacy-settings-17.dat.tmp-toolong"}));
    // The killed attempt left the old folder in place, and the second start completes the
    // migration.
    EXPECT_FALSE(fs::exists(legacy()));
}
#endif

// Runs the migration over combinations of administrator file, existing tool data and old folder
// contents. A refused migration must leave the old files alone; a successful one removes the
// machine's files and keeps unknown ones.
TEST_F(Store, MigrationCases) {
    const std::string old_tool = legacy_tool_text();
    const struct Case {
        const char* name;
        bool seal_admin;        // data/admin.dat sealed (else plain, or missing when no_admin)
        bool no_admin;
        bool tools_dat;         // protected tool data from an earlier start
        std::string legacy_tool; // empty: none in the old folder
        bool extra_file;        // an unknown file in the old folder
        std::string message;    // expected failure, empty for none
        bool folder_left;
        bool snapshot;
    } cases[] = {
        {"only post files", true, false, false, "", false, "", false, false},
        {"admin not sealed", false, false, false, old_tool, false,
         "Yönetici verisi doğrulanamadı; eski kaynaklar korundu.", true, false},
        {"admin missing", false, true, false, "", false, "Dosya bulunamadı", true, false},
        {"tool without blocks", true, false, false, "just a head\r\n", false, "Eski takım dosyası doğrulanamadı.",
         true, false},
        {"tools.dat present", true, false, true, old_tool, false, "", false, true},
        {"unknown file stays", true, false, false, "", true, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty installation, while the protector and its key carry over
        // because they lie outside root.
        fs::remove_all(root);
        fs::create_directories(legacy());
        fs::create_directories(root / "data");
        // seal_admin takes precedence over no_admin. The explicit length 4 keeps the zero bytes,
        // which a plain literal would cut to an empty string.
        if (c.seal_admin) seed_admin();
        else if (!c.no_admin) write_file_durable(root / "data" / "admin.dat", std::string("\0\0\0\0", 4));
        write_file_durable(legacy() / "MX_340_70.PP", "pp");
        write_file_durable(legacy() / "MX_340_70.PP.new", "pp");
        if (!c.legacy_tool.empty()) write_file_durable(legacy() / "MX_340_70.tool", c.legacy_tool);
        if (c.extra_file) write_file_durable(legacy() / "notes.txt", "mine");
        if (c.tools_dat) write_file_durable(root / "data" / "tools.dat", protector->protect("kept tools"));

        auto s = fresh();
        // Catches the common base type because the cases fail with different errors. failure_of
        // returns "no failure" when nothing is thrown.
        const std::string got = failure_of<Error>([&] { s->activate(root); });
        if (c.message.empty()) EXPECT_EQ(got, "no failure");
        else EXPECT_TRUE(got.starts_with(c.message)) << got;
        EXPECT_TRUE(s->enabled());  // a failed migration leaves the package active

        // Existing tool data wins over the old folder's tool file, which ends up in the snapshot
        // instead. Without either, the packaged tool file is served.
        if (c.tools_dat) {
            EXPECT_EQ(s->read_bytes(TOOL), "kept tools");
        } else if (c.message.empty()) {
            EXPECT_EQ(s->read_bytes(TOOL), read_file(MACHINE_DIR / "MX_340_70.tool"));
        }
        EXPECT_EQ(fs::exists(legacy()), c.folder_left);
        if (c.message.empty()) {
            EXPECT_FALSE(fs::exists(legacy() / "MX_340_70.PP"));
            EXPECT_FALSE(fs::exists(legacy() / "MX_340_70.tool"));
        } else {
            EXPECT_TRUE(fs::exists(legacy() / "MX_340_70.PP"));  // untouched
        }
        if (c.extra_file) {
            EXPECT_EQ(read_file(legacy() / "notes.txt"), "mine");
        }
        // Names are matched without a leading dot, so a leftover temporary would not count as a
        // snapshot.
        bool snapshot = false;
        for (const auto& e : fs::directory_iterator(root / "data"))
            snapshot = snapshot || utf8_of(e.path().filename()).starts_with("legacy-settings-");
        EXPECT_EQ(snapshot, c.snapshot);
    }
}

TEST_F(Store, FixedConfigPinsTheSettingsOnlyWithThePackage) {
    const json::Json cfg = json::parse(R"({"language": "Türkçe", "mcf": "C:/x.mcf", "pp_override": ""})");
    auto s = fresh();
    EXPECT_EQ(s->fixed_config(cfg), cfg);
    s->activate(root);
    const json::Json fixed = s->fixed_config(cfg);
    // Comparing the dumped text checks key order too: mcf and pp_override are replaced in place,
    // language is kept, and the three machine keys are appended.
    EXPECT_EQ(json::dump(fixed),
              "{\"language\": \"Türkçe\", \"mcf\": \"kelvio-machine://MX_340_70/MX_340_70.mcf\", \"pp_override\": \"" +
                  utf8_of(fs::canonical(root) / "data" / "admin.dat") +
                  "\", \"machine_tool\": \"kelvio-machine://MX_340_70/MX_340_70.tool\", \"machine_post\": "
                  "\"mx340_70\", \"machine_profile\": \"mx340_70\"}");
    EXPECT_EQ(cfg["mcf"], "C:/x.mcf");  // the caller's map is not changed
}

}  // namespace
