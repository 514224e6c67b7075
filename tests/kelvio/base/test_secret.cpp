/*
 * Checks a secret-holding string type and the key derivation and AES-256-GCM functions built on
 * it. The first tests cover ownership of the secret's bytes, the scoped override of the iteration
 * count, and the refusal to open altered input. The later ones compare derivation and sealing with
 * published vectors, which are written as hex and turned into raw bytes first. Derived keys are
 * themselves secrets, so they pass straight into sealing and opening. The iteration count is
 * shared state: each override lasts for its enclosing scope, and the default must be back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "kelvio/base/secret.hpp"

using namespace kelvio;

TEST(Secret, HoldsCopiesMovesAndWipes) {
    std::string typed = "pässword typed by the user";
    Secret s = Secret::take(typed);
    EXPECT_TRUE(typed.empty());
    EXPECT_EQ(s.view(), "pässword typed by the user");
    // Characters are code points and size is bytes: "ä" takes two bytes in UTF-8, so 26 characters
    // make 27 bytes.
    EXPECT_EQ(s.char_count(), 26u);
    EXPECT_EQ(s.size(), 27u);

    Secret copy = s;
    EXPECT_EQ(copy, s);
    Secret moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
    EXPECT_EQ(moved, s);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    // Clearing the moved-to object must leave s intact, which shows that the copy had its own
    // bytes.
    EXPECT_FALSE(moved == s);
    EXPECT_FALSE(Secret("abc") == Secret("abd"));
    EXPECT_FALSE(Secret("abc") == Secret("abcd"));
    EXPECT_TRUE(Secret() == Secret(""));
}

TEST(Secret, KeyDerivationFollowsTheIterationSeam) {
    const std::string salt(16, 's');
    EXPECT_EQ(crypto::kdf_iterations(), crypto::KDF_ITERATIONS);
    // Declared outside the block so that the key outlives the override and can still be measured
    // after the default count returns.
    Secret fast_key;
    {
        crypto::ScopedKdfIterations fast{3};
        EXPECT_EQ(crypto::kdf_iterations(), 3);
        fast_key = crypto::derive_key("password", salt);
        EXPECT_EQ(crypto::derive_key("password", salt), fast_key);
        EXPECT_FALSE(crypto::derive_key("password", std::string(16, 't')) == fast_key);
    }
    EXPECT_EQ(crypto::kdf_iterations(), crypto::KDF_ITERATIONS);
    EXPECT_EQ(fast_key.size(), 32u);
}

TEST(Secret, AuthenticatedCipherRejectsAnyChange) {
    crypto::ScopedKdfIterations fast{1};
    const Secret key = crypto::derive_key("k", "salt");
    const std::string nonce(12, 'n');
    const std::string sealed = crypto::gcm_seal(key, nonce, "aad", "plain text");
    // Sealing adds only the 16-byte tag: 10 bytes of text become 26.
    EXPECT_EQ(sealed.size(), 10u + 16u);
    EXPECT_EQ(crypto::gcm_open(key, nonce, "aad", sealed), "plain text");
    EXPECT_FALSE(crypto::gcm_open(key, nonce, "aaD", sealed));
    EXPECT_FALSE(crypto::gcm_open(key, std::string(12, 'm'), "aad", sealed));
    EXPECT_FALSE(crypto::gcm_open(key, nonce, "aad", sealed.substr(1)));
    // Five bytes cannot even hold the tag, so this input must be refused for its length.
    EXPECT_FALSE(crypto::gcm_open(key, nonce, "aad", "short"));
    EXPECT_NE(crypto::random_bytes(16), crypto::random_bytes(16));
}

namespace {

// Reads two hex digits per byte, so "55ac" gives the bytes 0x55 and 0xac. An odd last digit is
// dropped, and std::stoi throws if a pair does not start with a hex digit.
std::string unhex(std::string_view h) {
    std::string out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}

}  // namespace

// Published PBKDF2-HMAC-SHA256 vectors (RFC 7914, section 11): the first 32
// bytes of the derived key are the key our derivation gives.
TEST(Crypto, PublishedPbkdf2Sha256Vectors) {
    struct Case {
        const char* password;
        const char* salt;
        int iterations;
        const char* key;
    } cases[] = {
        {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
        {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each vector runs with its own count and the default
        // returns before the next.
        crypto::ScopedKdfIterations iterations(c.iterations);
        EXPECT_EQ(crypto::derive_key(c.password, c.salt).view(), unhex(c.key)) << c.password;
    }
    EXPECT_EQ(crypto::kdf_iterations(), 600000);
}

// Published AES-256-GCM vectors (test cases 14 and 16 of McGrew and Viega's
// GCM paper): cipher text and tag, and opening them again.
TEST(Crypto, PublishedAes256GcmVectors) {
    struct Case {
        const char *key, *nonce, *aad, *plain, *sealed;
    } cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
         "00000000000000000000000000000000",
         "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de"
         "657ba637b39",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7"
         "a0abcc9f66276fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const Case& c : cases) {
        const Secret key(unhex(c.key));
        const std::string sealed = crypto::gcm_seal(key, unhex(c.nonce), unhex(c.aad), unhex(c.plain));
        EXPECT_EQ(sealed, unhex(c.sealed));
        // Opens the published bytes, not the result above, so opening is checked independently of
        // sealing.
        EXPECT_EQ(crypto::gcm_open(key, unhex(c.nonce), unhex(c.aad), unhex(c.sealed)), unhex(c.plain));
        EXPECT_FALSE(crypto::gcm_open(key, unhex(c.nonce), "other", unhex(c.sealed)));
    }
}
