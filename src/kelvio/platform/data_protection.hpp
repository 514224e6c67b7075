#pragma once
// User-bound data protection: bytes in, bytes out, readable again only by the
// same user account. On Windows this is the system's data protection
// (CryptProtectData for the current user); elsewhere a per-user 32-byte key
// file (mode 0600) under the user's Kelvio folder seals the data with
// AES-256-GCM, the description being the associated data.
// Every failure is a PermissionDenied with the protected-settings message.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kelvio::platform {

inline constexpr std::string_view DATA_PROTECTION_DESCRIPTION = "Kelvio tools";
inline constexpr std::string_view DATA_PROTECTION_FAILURE =
    "Korumalı takım ayarları bu Windows hesabında doğrulanamadı.";

class DataProtector {
public:
    virtual ~DataProtector() = default;
    virtual std::string protect(std::string_view data) = 0;
    virtual std::string unprotect(std::string_view data) = 0;
};

// The user's home folder: USERPROFILE on Windows; HOME, else the account's
// home directory, elsewhere; "." when neither is known.
std::filesystem::path home_folder();

// The per-user Kelvio folder: "Kelvio" under LOCALAPPDATA, or under the home
// folder when LOCALAPPDATA is not set.
std::filesystem::path user_kelvio_folder();

// The current user's data protection of this platform.
std::shared_ptr<DataProtector> user_data_protector();

#ifndef _WIN32
// The per-user key file protection; the key is created on the first protect.
class KeyFileProtector : public DataProtector {
public:
    explicit KeyFileProtector(std::filesystem::path key_file,
                              std::string description = std::string(DATA_PROTECTION_DESCRIPTION));
    std::string protect(std::string_view data) override;
    std::string unprotect(std::string_view data) override;
    const std::filesystem::path& key_file() const { return key_file_; }

private:
    std::filesystem::path key_file_;
    std::string description_;
};

// Name of the key file inside user_kelvio_folder().
inline constexpr std::string_view USER_KEY_FILE = "user-data.key";
#endif

}  // namespace kelvio::platform
