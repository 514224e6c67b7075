#pragma once
// Secrets and the cryptographic primitives of the sealed files.
//
// `Secret` holds a password or a key in a heap buffer that is wiped with
// OPENSSL_cleanse when it is dropped or cleared; it never prints itself.
// The primitives below are the only place that talks to OpenSSL for
// passwords: PBKDF2-HMAC-SHA256 key derivation, AES-256-GCM and the secure
// random source.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvio {

class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view bytes);
    Secret(const Secret& other);
    Secret(Secret&& other) noexcept;
    Secret& operator=(const Secret& other);
    Secret& operator=(Secret&& other) noexcept;
    ~Secret();

    // A buffer of `size` zero bytes to be filled in place (keys).
    static Secret zeroed(std::size_t size);
    // Takes the text and wipes the source string (its capacity included).
    static Secret take(std::string& text);

    std::string_view view() const { return {data_.get(), size_}; }
    const unsigned char* bytes() const;
    unsigned char* mutable_bytes();
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Length in characters of the UTF-8 text.
    std::size_t char_count() const;
    void clear();

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
};

// Constant-time comparison of two equally long byte strings (false when the
// lengths differ).
bool equal_constant_time(std::string_view a, std::string_view b);
bool operator==(const Secret& a, const Secret& b);

// Overwrites the characters of a string, its spare capacity included.
void wipe(std::string& s);

namespace crypto {

inline constexpr int KDF_ITERATIONS = 600000;
inline constexpr std::size_t KEY_SIZE = 32;
inline constexpr std::size_t SALT_SIZE = 16;
inline constexpr std::size_t NONCE_SIZE = 12;
inline constexpr std::size_t TAG_SIZE = 16;

// The iteration count in use: KDF_ITERATIONS unless a test lowered it.
int kdf_iterations();

// Test seam: lowers the iteration count while it lives (unit tests only;
// nothing in the program creates one).
class ScopedKdfIterations {
public:
    explicit ScopedKdfIterations(int iterations);
    ~ScopedKdfIterations();
    ScopedKdfIterations(const ScopedKdfIterations&) = delete;
    ScopedKdfIterations& operator=(const ScopedKdfIterations&) = delete;

private:
    int previous_;
};

// `n` bytes from the system's secure random source (RAND_bytes).
std::string random_bytes(std::size_t n);

// PBKDF2-HMAC-SHA256 of the password bytes with the salt, kdf_iterations()
// rounds, KEY_SIZE bytes.
Secret derive_key(std::string_view password, std::string_view salt);

// AES-256-GCM: returns cipher text followed by the 16-byte tag.
std::string gcm_seal(const Secret& key, std::string_view nonce, std::string_view aad,
                     std::string_view plain);
// Cipher text with its tag; nullopt when authentication fails.
std::optional<std::string> gcm_open(const Secret& key, std::string_view nonce,
                                    std::string_view aad, std::string_view sealed);

}  // namespace crypto
}  // namespace kelvio
