/*
 * Exercises sealing with a key file, the lookup of the user's folders and the opening of a folder,
 * on real files and environment variables. The sealing tests share a fixture that gives each one a
 * new folder and removes it afterwards, so a key exists only once a test has called protect. That
 * first call makes the key; later calls, and other protectors on the same path, read it back. The
 * folder tests change process-wide variables inside scopes, and the opener is replaced by a script
 * that records what it was given.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/platform/data_protection.hpp"
#include "kelvio/platform/shell.hpp"
#include "support/common.hpp"
#include "support/env.hpp"

using namespace kelvio;
using namespace kelvio::platform;
namespace fs = std::filesystem;

namespace {

using kelvio::test::ScopedEnv;

// The key file protector and its folder modes are POSIX: Windows seals with
// the data protection of the user account (tested in test_windows).
#ifndef _WIN32
class DataProtection : public ::testing::Test {
protected:
    void SetUp() override {
        dir = kelvio::test::fresh_test_dir("kelvio-platform");
    }
    void TearDown() override { fs::remove_all(dir); }

    // Both the type and the exact text of the failure count. An exception of another type is not
    // caught here and fails the test by escaping. A call that returns is recorded as a failure,
    // but the test goes on.
    static void expect_refused(auto&& fn) {
        try {
            fn();
            ADD_FAILURE() << "no failure";
        } catch (const PermissionDenied& e) {
            EXPECT_EQ(std::string(e.what()), DATA_PROTECTION_FAILURE);
        }
    }

    fs::path dir;
};

TEST_F(DataProtection, RoundTripCreatesAPrivateKeyOnce) {
    const fs::path key = dir / "Kelvio" / "user-data.key";
    KeyFileProtector p(key);
    // The length is given because of the zero byte inside: 9 letters and blanks, the zero and 5
    // more make 15. Without it the string would end after "tool file".
    const std::string data("tool file\0bytes", 15);
    const std::string sealed = p.protect(data);
    EXPECT_EQ(sealed.find("tool file"), std::string::npos);
    EXPECT_NE(p.protect(data), sealed);  // fresh nonce
    EXPECT_EQ(p.unprotect(sealed), data);
    EXPECT_EQ(p.unprotect(p.protect("")), "");

    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    const std::string key_bytes = read_file(key);
    // A second protector of the same user reuses the key; nothing is left beside it.
    KeyFileProtector again(key);
    EXPECT_EQ(again.unprotect(sealed), data);
    again.protect("more");
    EXPECT_EQ(read_file(key), key_bytes);
    // The key is the folder's only entry, so no temporary file was left either.
    EXPECT_EQ(std::distance(fs::directory_iterator(key.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(DataProtection, KeyFoldersAreMadePrivateWhateverTheUmask) {
    // With no umask, the modes checked below can only come from the protector itself; a strict
    // umask would hide a missing mode.
    const mode_t old = ::umask(0);
    KeyFileProtector p(dir / "Local" / "Kelvio" / "user-data.key");
    p.protect("data");
    ::umask(old);
    for (const fs::path& folder : {dir / "Local", dir / "Local" / "Kelvio"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
    // A folder that exists already is left as it is.
    ::chmod(dir.c_str(), 0755);
    KeyFileProtector(dir / "user-data.key").protect("data");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(DataProtection, AnythingElseIsRefused) {
    const fs::path key = dir / "user-data.key";
    KeyFileProtector p(key);
    // No key yet: unprotecting fails and does not make one.
    expect_refused([&] { p.unprotect(std::string(40, 'x')); });
    EXPECT_FALSE(fs::exists(key));

    const std::string sealed = p.protect("secret settings");
    // One bit is flipped in each byte in turn, so no part of the sealed text can change unnoticed.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        std::string bad = sealed;
        bad[i] = static_cast<char>(bad[i] ^ 0x20);
        expect_refused([&] { p.unprotect(bad); });
    }
    expect_refused([&] { p.unprotect(sealed.substr(0, sealed.size() - 1)); });
    expect_refused([&] { p.unprotect(""); });
    // Another description, another user's key.
    expect_refused([&] { KeyFileProtector(key, "other").unprotect(sealed); });
    KeyFileProtector other(dir / "other.key");
    // This gives the second protector a key of its own; otherwise the refusal would only show that
    // its key is missing.
    other.protect("x");
    expect_refused([&] { other.unprotect(sealed); });
}

TEST_F(DataProtection, UnsafeKeyFilesAreRefused) {
    const fs::path key = dir / "user-data.key";
    KeyFileProtector p(key);
    const std::string sealed = p.protect("data");
    const std::string good = read_file(key);

    ::chmod(key.c_str(), 0644);
    expect_refused([&] { p.unprotect(sealed); });
    ::chmod(key.c_str(), 0600);
    // With the mode put back the same key works again, so the mode alone caused the refusal.
    EXPECT_EQ(p.unprotect(sealed), "data");

    // The link leads to the good key, so what is refused is the link itself.
    const fs::path link = dir / "link.key";
    fs::create_symlink(key, link);
    expect_refused([&] { KeyFileProtector(link).unprotect(sealed); });

    // One byte short of the 32 that a key has.
    write_file_durable(key, good.substr(0, 31));
    ::chmod(key.c_str(), 0600);
    expect_refused([&] { p.unprotect(sealed); });
    // Sealing fails too: a damaged key is not treated like an absent one, for which protect would
    // make a new key.
    expect_refused([&] { p.protect("data"); });
}

#endif

// Also for a user whose folder name has letters outside the ANSI code page;
// an empty LOCALAPPDATA counts as none.
TEST(UserFolder, LocalAppDataOrHome) {
    {
        ScopedEnv local("LOCALAPPDATA", "/tmp/kelvio-local Şükrü ı");
        EXPECT_EQ(user_kelvio_folder(), fs::path(u8"/tmp/kelvio-local Şükrü ı/Kelvio"));
    }
#ifdef _WIN32
    ScopedEnv home("USERPROFILE", "/tmp/kelvio-home ğ");
#else
    ScopedEnv home("HOME", "/tmp/kelvio-home ğ");
#endif
    for (const std::optional<std::string>& none : {std::optional<std::string>(), std::optional<std::string>("")}) {
        ScopedEnv local("LOCALAPPDATA", none);
        EXPECT_EQ(user_kelvio_folder(), fs::path(u8"/tmp/kelvio-home ğ/Kelvio"));
        EXPECT_EQ(home_folder(), fs::path(u8"/tmp/kelvio-home ğ"));
    }
}

#ifndef _WIN32  // the Windows shell's folder opening is not started here
TEST(Shell, OpenFolderHandsThePathToTheOpenerAsOneArgument) {
    test::TempDir dir("kelvio-open");
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    const fs::path seen = dir.path() / "seen.txt";
    // The script records its argument count and first argument, then renames the finished file
    // into place, so the wait below never reads half of it.
    write_file_durable(bin / "xdg-open", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + utf8_of(seen) + ".tmp\"\nmv \"" +
                                             utf8_of(seen) + ".tmp\" \"" + utf8_of(seen) + "\"\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    // Blanks, a semicolon and a command substitution: a shell given this name unquoted would split
    // it or run parts of it.
    const fs::path folder = dir.path() / path_from_utf8("Çıktı klasörü; $(echo x)");
    fs::create_directories(folder);
    {
        const char* old = std::getenv("PATH");
        // The script's folder comes first so that it is found before a real opener; the rest of
        // the path stays because the script needs mv.
        ScopedEnv path("PATH", utf8_of(bin) + ":" + (old ? old : "/usr/bin:/bin"));
        ASSERT_TRUE(open_folder(folder));
    }
    // The opener may still be running when open_folder returns, so its file is awaited for about 5
    // seconds (500 times 10 ms).
    for (int i = 0; i < 500 && !fs::exists(seen); ++i) ::usleep(10000);
    EXPECT_EQ(read_file(seen), "1|" + utf8_of(folder));
    // This folder does not exist, so no opener can be found.
    ScopedEnv none("PATH", utf8_of(dir.path() / "empty"));
    EXPECT_FALSE(open_folder(folder));
}
#endif

}  // namespace
