/*
 * Seals the bytes of a tool file under a password and opens them again; both directions derive the
 * key from the password and the salt carried in the package, and must build the same associated
 * data.
 */
#include "kelvio/machine/toolshare.hpp"

#include "kelvio/base/errors.hpp"

namespace kelvio::toolshare {

namespace {

constexpr std::size_t HEAD = MAGIC.size() + crypto::SALT_SIZE + crypto::NONCE_SIZE;
// Size of a share with empty cipher text, 18 + 16 + 12 + 16 = 62 bytes; a package at least this
// long keeps the substr calls of import_tools in range.
constexpr std::size_t MIN_SIZE = MAGIC.size() + crypto::SALT_SIZE + crypto::NONCE_SIZE + crypto::TAG_SIZE;

std::string associated_data() { return std::string(MAGIC) + std::string(MACHINE); }

[[noreturn]] void bad_size() { throw InvalidValue("Takım verisi boş veya çok büyük."); }

}  // namespace

std::string export_tools(std::string_view raw, const Secret& password) {
    if (password.char_count() < 12) throw InvalidValue("Paylaşım parolası en az 12 karakter olmalı.");
    if (raw.empty() || raw.size() > MAX_SIZE) bad_size();
    const std::string salt = crypto::random_bytes(crypto::SALT_SIZE);
    const std::string nonce = crypto::random_bytes(crypto::NONCE_SIZE);
    const Secret key = crypto::derive_key(password.view(), salt);
    std::string out(MAGIC);
    out += salt;
    out += nonce;
    out += crypto::gcm_seal(key, nonce, associated_data(), raw);
    return out;
}

std::string import_tools(std::string_view package, const Secret& password) {
    // The extra 1024 leaves room for the 62 bytes around the tool data; the exact limit is checked
    // after opening.
    if (!package.starts_with(MAGIC) || package.size() < MIN_SIZE || package.size() > MAX_SIZE + 1024)
        throw InvalidValue("Geçersiz Kelvio takım paylaşım dosyası.");
    const std::string_view salt = package.substr(MAGIC.size(), crypto::SALT_SIZE);
    const std::string_view nonce = package.substr(MAGIC.size() + crypto::SALT_SIZE, crypto::NONCE_SIZE);
    const Secret key = crypto::derive_key(password.view(), salt);
    auto raw = crypto::gcm_open(key, nonce, associated_data(), package.substr(HEAD));
    // A wrong password and altered bytes both fail the tag check, hence one message for both.
    if (!raw) throw PermissionDenied("Paylaşım parolası hatalı veya dosya değiştirilmiş.");
    if (raw->empty() || raw->size() > MAX_SIZE) bad_size();
    return std::move(*raw);
}

}  // namespace kelvio::toolshare
