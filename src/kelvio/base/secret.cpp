/*
 * Keeps secret bytes in heap buffers that are wiped before release, and builds password-based
 * encryption on OpenSSL. derive_key() turns a password and salt into a Secret of KEY_SIZE bytes
 * with PBKDF2-HMAC-SHA256; gcm_seal() and gcm_open() use such a key for AES-256-GCM and need the
 * same nonce and additional data on both sides. Library failures and wrong sizes throw through
 * crypto_failure(). The iteration count is the one piece of shared state, read anew by each
 * derivation.
 */
#include "kelvio/base/secret.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio {

namespace {

// The array has the exact size and is never regrown, so no outdated copy of the bytes is left in
// freed memory. Empty input gives null.
std::unique_ptr<char[]> copy_buffer(const char* src, std::size_t n) {
    if (n == 0) return nullptr;
    auto buf = std::make_unique<char[]>(n);
    std::memcpy(buf.get(), src, n);
    return buf;
}

[[noreturn]] void crypto_failure() { throw Error("Şifreleme işlemi başarısız oldu."); }

// OpenSSL takes these lengths as int; a larger one is refused, since the cast could turn it
// negative.
int checked_int(std::size_t n) {
    if (n > static_cast<std::size_t>(INT_MAX)) crypto_failure();
    return static_cast<int>(n);
}

const unsigned char* ubytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Frees the context on every way out, throws included; OpenSSL also clears the key material in it.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    CipherCtx() {
        if (!ctx) crypto_failure();
    }
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
    CipherCtx(const CipherCtx&) = delete;
    CipherCtx& operator=(const CipherCtx&) = delete;
};

std::atomic<int> g_iterations{crypto::KDF_ITERATIONS};

}  // namespace

// ---------------------------------------------------------------- Secret

Secret::Secret(std::string_view bytes) : data_(copy_buffer(bytes.data(), bytes.size())), size_(bytes.size()) {}

Secret::Secret(const Secret& other) : data_(copy_buffer(other.data_.get(), other.size_)), size_(other.size_) {}

// The moved pointer becomes null by itself but the size does not; left alone, the source would
// claim bytes it no longer has.
Secret::Secret(Secret&& other) noexcept : data_(std::move(other.data_)), size_(other.size_) {
    other.size_ = 0;
}

Secret& Secret::operator=(const Secret& other) {
    if (this != &other) {
        // Copied first, so a failed allocation leaves the old value in place.
        Secret copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        // The old bytes are wiped here because the pointer's own assignment would free them
        // unwiped.
        clear();
        data_ = std::move(other.data_);
        size_ = other.size_;
        other.size_ = 0;
    }
    return *this;
}

Secret::~Secret() { clear(); }

Secret Secret::zeroed(std::size_t size) {
    Secret s;
    if (size > 0) {
        s.data_ = std::make_unique<char[]>(size);  // value-initialised: zeros
        s.size_ = size;
    }
    return s;
}

Secret Secret::take(std::string& text) {
    Secret s(text);
    wipe(text);
    return s;
}

const unsigned char* Secret::bytes() const { return reinterpret_cast<const unsigned char*>(data_.get()); }

unsigned char* Secret::mutable_bytes() { return reinterpret_cast<unsigned char*>(data_.get()); }

std::size_t Secret::char_count() const { return text::cp_length(view()); }

void Secret::clear() {
    // A plain memset just before the release could be optimised away. The wipe needs size_, which
    // is therefore reset afterwards.
    if (data_) OPENSSL_cleanse(data_.get(), size_);
    data_.reset();
    size_ = 0;
}

// The time depends on the length, not on where the first difference lies; unequal lengths are told
// apart at once.
bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool operator==(const Secret& a, const Secret& b) { return equal_constant_time(a.view(), b.view()); }

void wipe(std::string& s) {
    if (s.capacity() > 0) {
        // Growing to the capacity reaches bytes past the current end, such as the old tail of a
        // text cut from 20 characters to 5, and does not reallocate.
        s.resize(s.capacity());
        OPENSSL_cleanse(s.data(), s.size());
    }
    s.clear();
}

// ---------------------------------------------------------------- crypto

namespace crypto {

int kdf_iterations() { return g_iterations.load(); }

// The count applies to all threads until the scope ends, so overlapping scopes must close in
// reverse order. A key can only be derived again with the count it was made with.
ScopedKdfIterations::ScopedKdfIterations(int iterations) : previous_(g_iterations.exchange(iterations)) {}

ScopedKdfIterations::~ScopedKdfIterations() { g_iterations.store(previous_); }

std::string random_bytes(std::size_t n) {
    std::string out(n, '\0');
    if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), checked_int(n)) != 1)
        crypto_failure();
    return out;
}

Secret derive_key(std::string_view password, std::string_view salt) {
    Secret key = Secret::zeroed(KEY_SIZE);
    if (PKCS5_PBKDF2_HMAC(password.data(), checked_int(password.size()), ubytes(salt),
                          checked_int(salt.size()), kdf_iterations(), EVP_sha256(),
                          static_cast<int>(KEY_SIZE), key.mutable_bytes()) != 1)
        crypto_failure();
    return key;
}

// Returns the ciphertext with the tag appended. The nonce is not included, so the caller must keep
// it for gcm_open(), and it must never serve twice under one key: GCM then loses both secrecy and
// integrity.
std::string gcm_seal(const Secret& key, std::string_view nonce, std::string_view aad,
                     std::string_view plain) {
    if (key.size() != KEY_SIZE || nonce.size() != NONCE_SIZE) crypto_failure();
    CipherCtx c;
    // The nonce length has to be set after the cipher is chosen and before the nonce is handed
    // over, hence two init calls.
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE_SIZE), nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes(), ubytes(nonce)) != 1)
        crypto_failure();
    int len = 0;
    if (!aad.empty() &&
        EVP_EncryptUpdate(c.ctx, nullptr, &len, ubytes(aad), checked_int(aad.size())) != 1)
        crypto_failure();
    std::string out(plain.size() + TAG_SIZE, '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    if (!plain.empty()) {
        if (EVP_EncryptUpdate(c.ctx, dst, &len, ubytes(plain), checked_int(plain.size())) != 1)
            crypto_failure();
        written = len;
    }
    if (EVP_EncryptFinal_ex(c.ctx, dst + written, &len) != 1) crypto_failure();
    written += len;
    if (static_cast<std::size_t>(written) != plain.size()) crypto_failure();
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(TAG_SIZE), dst + written) != 1)
        crypto_failure();
    return out;
}

// Input shorter than a tag or failing the tag check gives nullopt, as with a key from a wrong
// password or altered data; key and nonce sizes that do not fit throw instead.
std::optional<std::string> gcm_open(const Secret& key, std::string_view nonce, std::string_view aad,
                                    std::string_view sealed) {
    if (key.size() != KEY_SIZE || nonce.size() != NONCE_SIZE) crypto_failure();
    if (sealed.size() < TAG_SIZE) return std::nullopt;
    const std::string_view cipher = sealed.substr(0, sealed.size() - TAG_SIZE);
    std::string tag(sealed.substr(sealed.size() - TAG_SIZE));
    CipherCtx c;
    if (EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(NONCE_SIZE), nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.bytes(), ubytes(nonce)) != 1)
        crypto_failure();
    int len = 0;
    if (!aad.empty() &&
        EVP_DecryptUpdate(c.ctx, nullptr, &len, ubytes(aad), checked_int(aad.size())) != 1)
        crypto_failure();
    std::string out(cipher.size(), '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    int written = 0;
    if (!cipher.empty()) {
        if (EVP_DecryptUpdate(c.ctx, dst, &len, ubytes(cipher), checked_int(cipher.size())) != 1)
            crypto_failure();
        written = len;
    }
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(TAG_SIZE), tag.data()) != 1)
        crypto_failure();
    // This call compares the tag; until it succeeds the decrypted bytes are unverified, so on a
    // mismatch they are wiped and not returned.
    if (EVP_DecryptFinal_ex(c.ctx, dst + written, &len) != 1) {
        OPENSSL_cleanse(out.data(), out.size());
        return std::nullopt;
    }
    return out;
}

}  // namespace crypto
}  // namespace kelvio
