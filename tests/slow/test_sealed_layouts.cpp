// The real key derivation count and byte layouts, recomputed with plain
// OpenSSL calls instead of the program's own helpers.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "kelvio/base/secret.hpp"
#include "kelvio/machine/ppvault.hpp"
#include "kelvio/machine/toolshare.hpp"

using namespace kelvio;

namespace {

// Returns the 32 raw key bytes AES-256 takes, not hex. Lengths are passed explicitly, so zero
// bytes in the salt count.
std::string pbkdf2(const std::string& password, const std::string& salt, int iterations) {
    unsigned char key[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                iterations, EVP_sha256(), 32, key),
              1);
    return std::string(reinterpret_cast<char*>(key), 32);
}

// AES-256-GCM decryption; nullopt-like empty flag on authentication failure.
bool gcm_decrypt(const std::string& key, const std::string& nonce, const std::string& aad,
                 const std::string& sealed, std::string& plain) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* n = reinterpret_cast<const unsigned char*>(nonce.data());
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
    // The nonce length has to be set before the nonce is loaded, so the first init names only the
    // cipher and the second brings key and nonce.
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr);
    EVP_DecryptInit_ex(ctx, nullptr, nullptr, k, n);
    int len = 0;
    // A null output buffer marks these bytes as additional data: authenticated, not decrypted, and
    // due before any ciphertext.
    EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                      static_cast<int>(aad.size()));
    // The last 16 bytes are the tag, so sealed must hold at least that many.
    const std::string cipher = sealed.substr(0, sealed.size() - 16);
    std::string tag = sealed.substr(sealed.size() - 16);
    plain.assign(cipher.size(), '\0');
    // Fills plain before the tag is checked; its content means something only when the function
    // returns true.
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len,
                      reinterpret_cast<const unsigned char*>(cipher.data()), static_cast<int>(cipher.size()));
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data());
    unsigned char fin[16];
    const bool ok = EVP_DecryptFinal_ex(ctx, fin, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

}  // namespace

TEST(SealedLayouts, SealedPostFileWithTheRealIterationCount) {
    ASSERT_EQ(crypto::kdf_iterations(), 600000);
    const std::string password = "administrator pässword";
    const std::string payload = "{\"container_version\": \"1.1.0\"}";
    const std::string data = ppvault::seal(payload, {"7.2", true}, Secret(password));
    const std::string meta = "{\"version\": \"7.2\", \"dostek\": true}";
    const std::size_t m = meta.size();
    // The length 19 is explicit because the literal holds zero bytes. Here m is 34, so the header
    // takes 54 bytes, the salt starts at 54, the nonce at 70 and the ciphertext at 82.
    ASSERT_EQ(data.substr(0, 20 + m), std::string("KELVIO-PP-VAULT\x01\0\0\0", 19) + static_cast<char>(m) + meta);
    const std::string salt = data.substr(20 + m, 16);
    const std::string nonce = data.substr(36 + m, 12);
    std::string plain;
    ASSERT_TRUE(gcm_decrypt(pbkdf2(password, salt, 600000), nonce, data.substr(0, 20 + m), data.substr(48 + m), plain));
    EXPECT_EQ(plain, payload);
    // One iteration fewer derives another key and the tag check fails, which pins the count
    // exactly. This call overwrites plain, so the payload is compared first.
    EXPECT_FALSE(gcm_decrypt(pbkdf2(password, salt, 599999), nonce, data.substr(0, 20 + m), data.substr(48 + m), plain));
}

TEST(SealedLayouts, ToolShareWithTheRealIterationCount) {
    const std::string password = "share password";
    const std::string raw = "TPlace = 1\r\n";
    const std::string share = toolshare::export_tools(raw, Secret(password));
    ASSERT_EQ(share.substr(0, 18), std::string("KELVIO-TOOL-SHARE\x01", 18));
    std::string plain;
    // Salt at 18, nonce at 34, ciphertext and tag from 46. The additional data is the 18-byte
    // magic plus MX_340_70, a name with no field of its own in this layout.
    ASSERT_TRUE(gcm_decrypt(pbkdf2(password, share.substr(18, 16), 600000), share.substr(34, 12),
                            std::string("KELVIO-TOOL-SHARE\x01", 18) + "MX_340_70", share.substr(46), plain));
    EXPECT_EQ(plain, raw);
}
