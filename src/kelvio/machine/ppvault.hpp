#pragma once
// Sealed post-processor files.
//
// Layout (whole numbers unsigned big-endian):
//   magic (16) | metadata length M (4) | public metadata JSON (M, at most 4096)
//   | salt (16) | nonce (12) | AES-256-GCM cipher text | tag (16)
// The key is PBKDF2-HMAC-SHA256 of the UTF-8 password; magic, length and
// metadata are the associated data, so changed metadata stays readable but
// the file no longer opens.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvio/base/secret.hpp"

namespace kelvio::ppvault {

inline constexpr std::string_view MAGIC{"KELVIO-PP-VAULT\x01", 16};
inline constexpr std::size_t MAX_METADATA = 4096;
inline constexpr std::size_t MIN_PASSWORD_CHARS = 12;

// The public metadata of a sealed file, readable without the password.
struct VaultInfo {
    std::string version;
    bool dostek = false;
    bool operator==(const VaultInfo&) const = default;
};

// The bytes begin with MAGIC.
bool is_locked(std::string_view data);

// Parsed public metadata of a well-formed sealed file (no password needed).
VaultInfo metadata(std::string_view data);

// Refuses a password too short to seal with (InvalidValue); seal() asks it
// first, and so does a caller that must not go on without a sealed file.
void check_seal_password(const Secret& password);

// The sealed file for `payload`, with a fresh salt and nonce.
std::string seal(std::string_view payload, const VaultInfo& info, const Secret& password);

// The payload of a sealed file.
std::string unseal(std::string_view data, const Secret& password);

// Replaces a file's content durably and atomically (temporary file in the
// same folder, fsync, rename); no temporary file survives a failure.
void atomic_replace(const std::filesystem::path& path, std::string_view data);

// Re-seals `path` and the additional paths, with their ".bak" copies, under
// the new password: all of them or none. Returns the number of files.
int rotate_password(const std::filesystem::path& path, const Secret& old_password,
                    const Secret& new_password,
                    const std::vector<std::filesystem::path>& additional_paths = {});

namespace detail {
using ReplaceFn = std::function<void(const std::filesystem::path&, std::string_view)>;
// rotate_password with the replacement step given (tests make it fail).
int rotate_password(const std::filesystem::path& path, const Secret& old_password,
                    const Secret& new_password,
                    const std::vector<std::filesystem::path>& additional_paths,
                    const ReplaceFn& replace);
}  // namespace detail

}  // namespace kelvio::ppvault
