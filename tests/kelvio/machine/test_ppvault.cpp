/*
 * Exercises the sealed file format and the change of its password. A sealed file carries readable
 * metadata in front of an encrypted payload, and opening has to refuse a wrong password as well as
 * changed bytes. The first tests work on byte strings through seal, metadata and unseal. The later
 * ones put sealed files into the fixture's folder, rotate the password over all of them, and
 * compare what is on disk afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/machine/ppvault.hpp"
#include "support/common.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

// Both passwords meet the minimum of 12 characters and differ from each other, as rotation demands
// of a new password.
const Secret PW("correct horse battery");
const Secret PW2("another long password");

using kelvio::test::failure_of;

class Vault : public ::testing::Test {
protected:
    void SetUp() override {
        dir = kelvio::test::fresh_test_dir("kelvio-ppvault");
    }
    void TearDown() override { fs::remove_all(dir); }

    // The default metadata is what the rotation test expects to find again in override.PP.
    fs::path sealed_file(const std::string& name, const std::string& payload, const Secret& pw,
                         const ppvault::VaultInfo& info = {"1.0", false}) {
        const fs::path p = dir / name;
        write_file_durable(p, ppvault::seal(payload, info, pw));
        return p;
    }

    // The iteration count is not part of the file layout, so a file opens only under the count it
    // was sealed with. As a member it covers the whole test.
    crypto::ScopedKdfIterations fast{2};
    fs::path dir;
};

TEST_F(Vault, SealAndUnsealRoundTripWithTheDocumentedLayout) {
    const std::string payloads[] = {"", std::string("\0\x01\xFF", 3), "{\"scripts\": {\"ş.qs\": \"ğ\"}}"};
    for (const std::string& payload : payloads) {
        const ppvault::VaultInfo info{"2.4 ç", true};
        const std::string data = ppvault::seal(payload, info, PW);
        const std::string meta = "{\"version\": \"2.4 ç\", \"dostek\": true}";
        ASSERT_EQ(data.substr(0, 16), std::string("KELVIO-PP-VAULT\x01", 16));
        // The length is four bytes, most significant first. Only the last is non-zero because this
        // metadata is shorter than 256 bytes.
        EXPECT_EQ(data.substr(16, 4), std::string("\0\0\0", 3) + static_cast<char>(meta.size()));
        EXPECT_EQ(data.substr(20, meta.size()), meta);
        // Magic 16, length 4, metadata, salt 16, nonce 12, a ciphertext as long as the payload,
        // and an authentication tag of 16. An empty payload therefore still takes 64 bytes plus
        // the metadata.
        EXPECT_EQ(data.size(), 20 + meta.size() + 16 + 12 + payload.size() + 16);
        EXPECT_TRUE(ppvault::is_locked(data));
        EXPECT_EQ(ppvault::metadata(data), info);
        EXPECT_EQ(ppvault::unseal(data, PW), payload);
        // Fresh salt and nonce at every sealing.
        EXPECT_NE(ppvault::seal(payload, info, PW).substr(20 + meta.size()), data.substr(20 + meta.size()));
    }
    // These are 15 bytes; the magic has a sixteenth, the value 1.
    EXPECT_FALSE(ppvault::is_locked("KELVIO-PP-VAULT"));
}

TEST_F(Vault, PasswordRules) {
    const std::string too_short = "Yönetici parolası en az 12 karakter olmalı.";
    const std::string auth = "Yönetici parolası hatalı veya PP dosyası değiştirilmiş.";
    EXPECT_EQ(failure_of<InvalidValue>([] { ppvault::seal("x", {}, Secret("12345678901")); }), too_short);
    // Characters are counted, not bytes: 11 two-byte letters are too short, 12 are enough.
    EXPECT_EQ(failure_of<InvalidValue>([] { ppvault::seal("x", {}, Secret("ğğğğğğğğğğğ")); }), too_short);
    // Eleven of these letters already take 22 bytes in UTF-8, so a byte count would have accepted
    // the password refused above.
    const std::string data = ppvault::seal("x", {}, Secret("ğğğğğğğğğğğğ"));
    EXPECT_EQ(ppvault::unseal(data, Secret("ğğğğğğğğğğğğ")), "x");

    // An empty password has its own message, so a caller can tell "none given" from "wrong".
    EXPECT_EQ(failure_of<PermissionDenied>([&] { ppvault::unseal(data, Secret()); }),
              "PP kaynağı için yönetici parolası gerekiyor.");
    // Length is checked only when sealing: a short wrong password is just wrong.
    EXPECT_EQ(failure_of<PermissionDenied>([&] { ppvault::unseal(data, Secret("12345678901")); }), auth);
    EXPECT_EQ(failure_of<PermissionDenied>([&] { ppvault::unseal(data, PW); }), auth);
}

TEST_F(Vault, ChangedMetadataStaysReadableButDoesNotOpen) {
    std::string data = ppvault::seal("payload", {"2.4", false}, PW);
    const std::size_t at = data.find("2.4");
    // The text keeps its length, so the file still parses and the readable part shows the new
    // value. Opening fails because the metadata is authenticated together with the payload.
    data[at + 2] = '5';
    EXPECT_EQ(ppvault::metadata(data).version, "2.5");
    EXPECT_EQ(failure_of<PermissionDenied>([&] { ppvault::unseal(data, PW); }),
              "Yönetici parolası hatalı veya PP dosyası değiştirilmiş.");
}

TEST_F(Vault, EveryChangedByteBehindTheMagicFailsToOpen) {
    const std::string data = ppvault::seal("some payload", {"1", false}, PW);
    // Byte 20 is the first behind the magic and the length. From there the loop crosses metadata,
    // salt, nonce, ciphertext and tag. The base type Error is expected because a flipped bit may
    // break the JSON or only the authentication.
    for (std::size_t i = 20; i < data.size(); ++i) {
        std::string bad = data;
        bad[i] = static_cast<char>(bad[i] ^ 0x01);
        EXPECT_THROW(ppvault::unseal(bad, PW), Error) << "byte " << i;
    }
}

TEST_F(Vault, MalformedFiles) {
    // Builds a file that claims m metadata bytes and has the given number of zero bytes behind the
    // length field.
    auto with_length = [](std::uint32_t m, std::size_t behind) {
        std::string d(ppvault::MAGIC);
        for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<char>((m >> s) & 0xFF));
        return d + std::string(behind, '\0');
    };
    const std::string invalid = "Geçersiz korumalı PP dosyası";
    const std::string broken = "Bozuk korumalı PP dosyası";
    // Behind the metadata at least 44 bytes must follow: salt 16, nonce 12, tag 16. So 43 bytes
    // for length 0 and 45 for length 2 are each one short. The last row is long enough, but its
    // 4097 metadata bytes exceed the limit of 4096.
    const struct {
        std::string data;
        std::string message;
    } cases[] = {
        {"", invalid},
        {"not a sealed file at all, really", invalid},
        {std::string(ppvault::MAGIC), invalid},
        {std::string(ppvault::MAGIC) + "\0\0\0", invalid},
        {with_length(0, 0), broken},
        {with_length(0, 43), broken},
        {with_length(2, 45), broken},
        {with_length(4097, 4097 + 44), broken},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of<InvalidValue>([&] { ppvault::metadata(c.data); }), c.message);
        EXPECT_EQ(failure_of<InvalidValue>([&] { ppvault::unseal(c.data, PW); }), c.message);
    }
    // Well formed but the metadata is not JSON.
    std::string junk = with_length(2, 0) + "{x" + std::string(44, '\0');
    EXPECT_THROW(ppvault::metadata(junk), InvalidValue);
    EXPECT_THROW(ppvault::unseal(junk, PW), InvalidValue);
}

TEST_F(Vault, RefusesMetadataThatCouldNotBeOpenedAgain) {
    // Sealing names the version text, not a damaged file.
    for (const std::string& version : {std::string(4065, 'v'), std::string(2100, '\n'), std::string(100000, 'v')}) {
        // The limit applies to the encoded JSON: 4065 letters give 4097 bytes, and 2100 line feeds
        // double to 4200 when escaped.
        EXPECT_EQ(failure_of<InvalidValue>([&] { ppvault::seal("x", {version, false}, PW); }),
                  "PP sürüm metni çok uzun: korumalı PP bilgisi en çok 4096 bayt olabilir.");
    }
    // {"version": "", "dostek": false} is 32 bytes: 4064 more make exactly 4096.
    const std::string ok = ppvault::seal("x", {std::string(4064, 'v'), false}, PW);
    EXPECT_EQ(ppvault::unseal(ok, PW), "x");
}

TEST_F(Vault, AtomicReplaceLeavesNoTemporaryFile) {
    const fs::path p = dir / "admin.dat";
    ppvault::atomic_replace(p, "one");
    ppvault::atomic_replace(p, "two");
    EXPECT_EQ(read_file(p), "two");
    // One entry in the folder means that no temporary file stayed beside admin.dat.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(Vault, RotationResealsEveryFileAndBackup) {
    const fs::path main = sealed_file("admin.dat", "main", PW, {"3.1", true});
    sealed_file("admin.dat.bak", "main backup", PW, {"3.0", false});
    const fs::path extra = sealed_file("override.PP", "override", PW);
    // The folder must exist, since the system resolves "sub/.." by passing through it.
    fs::create_directories(dir / "sub");
    // A file named twice (once through a folder and back) counts once.
    const std::vector<fs::path> more{extra, fs::path(), dir / "sub" / ".." / "admin.dat"};
    // The three are admin.dat, its backup, which is found without being listed, and override.PP.
    // The empty path is skipped.
    EXPECT_EQ(ppvault::rotate_password(main, PW, PW2, more), 3);
    const struct {
        const char* name;
        const char* payload;
        ppvault::VaultInfo info;
    } expect[] = {{"admin.dat", "main", {"3.1", true}},
                  {"admin.dat.bak", "main backup", {"3.0", false}},
                  {"override.PP", "override", {"1.0", false}}};
    // Payload and metadata of each file must be its own, so a mix-up between files during
    // resealing would show here.
    for (const auto& e : expect) {
        const std::string data = read_file(dir / e.name);
        EXPECT_EQ(ppvault::unseal(data, PW2), e.payload);
        EXPECT_EQ(ppvault::metadata(data), e.info);
        EXPECT_THROW(ppvault::unseal(data, PW), PermissionDenied);
    }
}

TEST_F(Vault, RotationChecksEverythingBeforeWriting) {
    const fs::path main = sealed_file("admin.dat", "main", PW);
    const std::string before = read_file(main);
    EXPECT_EQ(failure_of<InvalidValue>([&] { ppvault::rotate_password(main, PW, Secret("short")); }),
              "Yeni yönetici parolası en az 12 karakter olmalı.");
    // Sealing again under the same password is refused even though that password is correct.
    EXPECT_EQ(failure_of<InvalidValue>([&] { ppvault::rotate_password(main, PW, PW); }),
              "Yeni parola mevcut paroladan farklı olmalı.");
    EXPECT_EQ(failure_of<NotFound>([&] { ppvault::rotate_password(dir / "missing.dat", PW, PW2); }),
              "Korumalı PP dosyası bulunamadı.");
    EXPECT_EQ(failure_of<NotFound>([&] { ppvault::rotate_password(main, PW, PW2, {dir / "gone.PP"}); }),
              "Korumalı PP dosyası bulunamadı.");
    EXPECT_THROW(ppvault::rotate_password(main, PW2, Secret("yet another password")), PermissionDenied);

    // A backup under another password, or one that is not sealed, stops it all.
    const fs::path bak = dir / "admin.dat.bak";
    // The main file opens with PW in both rows, so the failure can only come from the backup.
    const struct {
        std::string bak_bytes;
        std::string message;
    } cases[] = {
        {ppvault::seal("bak", {}, PW2), "Yönetici parolası hatalı veya PP dosyası değiştirilmiş."},
        {"plain script text", "Geçersiz korumalı PP dosyası"},
    };
    for (const auto& c : cases) {
        write_file_durable(bak, c.bak_bytes);
        EXPECT_EQ(failure_of<Error>([&] { ppvault::rotate_password(main, PW, Secret("the new password")); }),
                  c.message);
        // Sealing draws a new salt and nonce, so even a rewrite with the same content would change
        // these bytes.
        EXPECT_EQ(read_file(main), before);
        EXPECT_EQ(read_file(bak), c.bak_bytes);
    }
}

TEST_F(Vault, FailedReplacementPutsBackTheReplacedFilesNewestFirst) {
    const fs::path a = sealed_file("admin.dat", "a", PW);
    const fs::path b = sealed_file("admin.dat.bak", "b", PW);
    const fs::path c = sealed_file("over.PP", "c", PW);
    const std::string old_a = read_file(a), old_b = read_file(b), old_c = read_file(c);

    std::vector<std::string> calls;
    int writes = 0;
    // Wraps the real replacement, notes each call and fails the third one.
    auto replace = [&](const fs::path& p, std::string_view bytes) {
        // The comparison has to come before the write; afterwards the bytes on disk would match
        // every time.
        calls.push_back(utf8_of(p.filename()) + (bytes == read_file(p) ? " same" : " change"));
        // Only the third call throws, so calls four and five, which undo the first two, go
        // through.
        if (++writes == 3) throw IoError("disk full");
        ppvault::atomic_replace(p, bytes);
    };
    // The caller sees the error that stopped the rotation, after the earlier files have been put
    // back.
    EXPECT_EQ(failure_of<IoError>([&] { ppvault::detail::rotate_password(a, PW, PW2, {c}, replace); }),
              "disk full");
    // The first two files are replaced and over.PP fails. The backup is then restored before
    // admin.dat, and over.PP needs no restoring because its replacement never happened.
    const std::vector<std::string> expected{"admin.dat change", "admin.dat.bak change", "over.PP change",
                                            "admin.dat.bak change", "admin.dat change"};
    EXPECT_EQ(calls, expected);
    // The old bytes themselves return, not a new sealing under the old password, which would have
    // another salt.
    EXPECT_EQ(read_file(a), old_a);
    EXPECT_EQ(read_file(b), old_b);
    EXPECT_EQ(read_file(c), old_c);
}

}  // namespace
