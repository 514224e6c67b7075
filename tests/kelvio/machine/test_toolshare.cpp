/*
 * Seals tool data under a password, opens it again, and checks the layout, the authentication and
 * the order of the checks. A share is 18 bytes of magic, 16 of salt, 12 of nonce, the ciphertext
 * and a 16-byte tag; the machine name is authenticated but not stored. hand_made() builds shares
 * the exporter would refuse, and the fixture keeps the key derivation short.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/machine/toolshare.hpp"
#include "support/common.hpp"

using namespace kelvio;
using namespace kelvio::toolshare;

namespace {

const Secret PW("twelve chars");  // exactly 12 characters
const std::string TOOLS = "//*****\r\n:TOOL\r\nTPlace = 1\r\nTIdent = \"3mm\"\r\n";

using kelvio::test::failure_of;

// A share built by hand, for contents and models the exporter never makes.
std::string hand_made(std::string_view raw, std::string_view machine) {
    const std::string salt(16, 's'), nonce(12, 'n');
    const Secret key = crypto::derive_key(PW.view(), salt);
    return std::string(MAGIC) + salt + nonce + crypto::gcm_seal(key, nonce, std::string(MAGIC) + std::string(machine), raw);
}

const std::string AUTH = "Paylaşım parolası hatalı veya dosya değiştirilmiş.";
const std::string INVALID = "Geçersiz Kelvio takım paylaşım dosyası.";
const std::string SIZE = "Takım verisi boş veya çok büyük.";

class Share : public ::testing::Test {
protected:
    // The count is not stored in the share, so sealing and opening have to run under the same one.
    crypto::ScopedKdfIterations fast{2};
};

TEST_F(Share, RoundTripGivesTheExactBytes) {
    const std::string share = export_tools(TOOLS, PW);
    EXPECT_EQ(share.substr(0, 18), std::string("KELVIO-TOOL-SHARE\x01", 18));
    EXPECT_EQ(share.size(), 18 + 16 + 12 + TOOLS.size() + 16);
    EXPECT_EQ(import_tools(share, PW), TOOLS);
    EXPECT_NE(export_tools(TOOLS, PW).substr(18), share.substr(18));  // fresh salt and nonce
    const std::string big(MAX_SIZE, 'x');
    EXPECT_EQ(import_tools(export_tools(big, PW), PW), big);
}

TEST_F(Share, EveryChangedByteFailsAuthentication) {
    const std::string share = export_tools(TOOLS, PW);
    // Starts after the magic, as a change there is refused as an invalid file and not as a failed
    // authentication.
    for (std::size_t i = MAGIC.size(); i < share.size(); ++i) {
        std::string bad = share;
        bad[i] = static_cast<char>(bad[i] ^ 0x80);
        EXPECT_EQ(failure_of<PermissionDenied>([&] { import_tools(bad, PW); }), AUTH) << "byte " << i;
    }
    EXPECT_EQ(failure_of<PermissionDenied>([&] { import_tools(share, Secret("twelve chars!")); }), AUTH);
    // The password length is not checked on import.
    EXPECT_EQ(failure_of<PermissionDenied>([&] { import_tools(share, Secret("short")); }), AUTH);
    EXPECT_EQ(failure_of<PermissionDenied>([&] { import_tools(share, Secret()); }), AUTH);
    // A share of another machine model.
    EXPECT_EQ(import_tools(hand_made(TOOLS, MACHINE), PW), TOOLS);
    EXPECT_EQ(failure_of<PermissionDenied>([&] { import_tools(hand_made(TOOLS, "MX_340_71"), PW); }), AUTH);
}

TEST_F(Share, SizesAreCheckedBeforeAnyKeyIsDerived) {
    // A key derivation with this count would never finish within the test.
    crypto::ScopedKdfIterations endless{INT_MAX};
    const std::string magic(MAGIC);
    // The smallest possible share is 18 + 16 + 12 + 16 = 62 bytes, so 61 bytes fail by length and
    // the 62 bytes of x by their missing magic. The last package has 18 + MAX_SIZE + 1007 bytes,
    // one more than the MAX_SIZE + 1024 allowed.
    const struct {
        std::string package;
        std::string message;
    } imports[] = {
        {magic + std::string(43, 'x'), INVALID},  // 61 bytes
        {std::string(62, 'x'), INVALID},
        {"", INVALID},
        {magic + std::string(MAX_SIZE + 1024 - 17, 'x'), INVALID},
    };
    for (const auto& c : imports)
        EXPECT_EQ(failure_of<InvalidValue>([&] { import_tools(c.package, PW); }), c.message);
    EXPECT_EQ(failure_of<InvalidValue>([&] { export_tools("", PW); }), SIZE);
    EXPECT_EQ(failure_of<InvalidValue>([&] { export_tools(std::string(MAX_SIZE + 1, 'x'), PW); }), SIZE);
    EXPECT_EQ(failure_of<InvalidValue>([&] { export_tools(TOOLS, Secret("elevenchars")); }),
              "Paylaşım parolası en az 12 karakter olmalı.");
}

TEST_F(Share, OpenedContentMustHaveAUsableSize) {
    // Empty content still makes a share of 62 bytes, so the package check lets it through and the
    // size is caught only after opening.
    EXPECT_EQ(failure_of<InvalidValue>([&] { import_tools(hand_made("", MACHINE), PW); }), SIZE);
    const std::string largest = hand_made(std::string(MAX_SIZE + 1, 'x'), MACHINE);
    // With 62 bytes of overhead the package has MAX_SIZE + 63 bytes. Were it over the package
    // limit, the message would be the one for an invalid file.
    ASSERT_LE(largest.size(), MAX_SIZE + 1024);
    EXPECT_EQ(failure_of<InvalidValue>([&] { import_tools(largest, PW); }), SIZE);
}

}  // namespace
