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
    EXPECT_EQ(s.char_count(), 26u);
    EXPECT_EQ(s.size(), 27u);

    Secret copy = s;
    EXPECT_EQ(copy, s);
    Secret moved = std::move(copy);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty by contract
    EXPECT_EQ(moved, s);
    moved.clear();
    EXPECT_TRUE(moved.empty());
    EXPECT_FALSE(moved == s);
    EXPECT_FALSE(Secret("abc") == Secret("abd"));
    EXPECT_FALSE(Secret("abc") == Secret("abcd"));
    EXPECT_TRUE(Secret() == Secret(""));
}

TEST(Secret, KeyDerivationFollowsTheIterationSeam) {
    const std::string salt(16, 's');
    EXPECT_EQ(crypto::kdf_iterations(), crypto::KDF_ITERATIONS);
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
    EXPECT_EQ(sealed.size(), 10u + 16u);
    EXPECT_EQ(crypto::gcm_open(key, nonce, "aad", sealed), "plain text");
    EXPECT_FALSE(crypto::gcm_open(key, nonce, "aaD", sealed));
    EXPECT_FALSE(crypto::gcm_open(key, std::string(12, 'm'), "aad", sealed));
    EXPECT_FALSE(crypto::gcm_open(key, nonce, "aad", sealed.substr(1)));
    EXPECT_FALSE(crypto::gcm_open(key, nonce, "aad", "short"));
    EXPECT_NE(crypto::random_bytes(16), crypto::random_bytes(16));
}
