/*
 * Seals a payload under a password with its public metadata readable in front, opens it again, and
 * changes the password of a group of files together. Both metadata and unseal cut the bytes with
 * split, which checks the lengths before any part is used. Rotation works in three steps: it
 * collects the files, re-seals them in memory, then replaces them one by one and puts the old
 * bytes back if a replacement fails.
 */
#include "kelvio/machine/ppvault.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <system_error>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"

namespace kelvio::ppvault {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t HEAD = 20;  // magic + metadata length
// The fixed parts after the metadata, 16 + 12 + 16 = 44 bytes. With the head, split therefore
// accepts nothing shorter than 64 bytes.
constexpr std::size_t TRAILER = crypto::SALT_SIZE + crypto::NONCE_SIZE + crypto::TAG_SIZE;

// The parts are views into the data given to split, which must outlive them.
struct Split {
    std::string_view header;  // magic, length and metadata: the associated data
    std::string_view meta;
    std::string_view salt;
    std::string_view nonce;
    std::string_view sealed;  // cipher text and tag
};

std::uint32_t be32(std::string_view s) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    return v;
}

void put_be32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

Split split(std::string_view data) {
    // The size test comes before the metadata length is read, since a file cut off right after the
    // magic has no length field.
    if (!is_locked(data) || data.size() < HEAD) throw InvalidValue("Geçersiz korumalı PP dosyası");
    const std::size_t m = be32(data.substr(MAGIC.size(), 4));
    // The limit on `m` is tested first, which keeps the sum small: at most 20 + 4096 + 44 = 4160.
    // After this test none of the cuts below can run past the end.
    if (m > MAX_METADATA || data.size() < HEAD + m + TRAILER) throw InvalidValue("Bozuk korumalı PP dosyası");
    Split s;
    s.header = data.substr(0, HEAD + m);
    s.meta = data.substr(HEAD, m);
    s.salt = data.substr(HEAD + m, crypto::SALT_SIZE);
    s.nonce = data.substr(HEAD + m + crypto::SALT_SIZE, crypto::NONCE_SIZE);
    s.sealed = data.substr(HEAD + m + crypto::SALT_SIZE + crypto::NONCE_SIZE);
    return s;
}

// A key that is missing or has the wrong kind of value leaves the default; text that is no JSON
// object is refused.
VaultInfo parse_info(std::string_view meta) {
    const json::Json j = json::parse(std::string(meta), "korumalı PP bilgisi");
    if (!j.is_object()) throw InvalidValue("Bozuk korumalı PP dosyası");
    VaultInfo info;
    if (auto it = j.find("version"); it != j.end() && it->is_string()) info.version = it->get<std::string>();
    if (auto it = j.find("dostek"); it != j.end() && it->is_boolean()) info.dostek = it->get<bool>();
    return info;
}

std::string encode_info(const VaultInfo& info) {
    json::Json j = json::Json::object();
    j["version"] = info.version;
    j["dostek"] = info.dostek;
    return json::dump(j);
}

// Gives different spellings of one path the same form, so that rotate_password can compare paths.
// weakly_canonical also accepts a path that does not exist, as a ".bak" may not; on an error the
// result is the path tidied without the file system.
fs::path resolve(const fs::path& p) {
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    fs::path canon = fs::weakly_canonical(abs, ec);
    return ec ? abs.lexically_normal() : canon;
}

// An error while asking counts as no file instead of throwing.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

bool is_locked(std::string_view data) { return data.substr(0, MAGIC.size()) == MAGIC; }

VaultInfo metadata(std::string_view data) { return parse_info(split(data).meta); }

void check_seal_password(const Secret& password) {
    if (password.char_count() < MIN_PASSWORD_CHARS)
        throw InvalidValue("Yönetici parolası en az 12 karakter olmalı.");
}

std::string seal(std::string_view payload, const VaultInfo& info, const Secret& password) {
    check_seal_password(password);
    const std::string meta = encode_info(info);
    // A longer block could never be opened again: the version text that makes
    // it so is refused, before anything is sealed.
    if (meta.size() > MAX_METADATA)
        throw InvalidValue("PP sürüm metni çok uzun: korumalı PP bilgisi en çok " +
                           marks::counted(static_cast<long long>(MAX_METADATA), "bayt") + " olabilir.");
    std::string out;
    out.reserve(HEAD + meta.size() + TRAILER + payload.size());
    out.append(MAGIC);
    put_be32(out, static_cast<std::uint32_t>(meta.size()));
    out.append(meta);
    // Both are drawn anew for each sealing. The new salt gives a new key even for the same
    // password, and GCM must not use a nonce twice under one key.
    const std::string salt = crypto::random_bytes(crypto::SALT_SIZE);
    const std::string nonce = crypto::random_bytes(crypto::NONCE_SIZE);
    const Secret key = crypto::derive_key(password.view(), salt);
    // `out` holds exactly magic, length and metadata here, the same bytes that split returns as
    // `header`. Salt and nonce are appended afterwards; put before this call they would enter the
    // associated data and unseal could not open the file.
    const std::string sealed = crypto::gcm_seal(key, nonce, out, payload);
    out.append(salt);
    out.append(nonce);
    out.append(sealed);
    return out;
}

std::string unseal(std::string_view data, const Secret& password) {
    if (password.empty()) throw PermissionDenied("PP kaynağı için yönetici parolası gerekiyor.");
    const Split s = split(data);
    // The result is not needed: the call refuses broken metadata before the key is derived.
    parse_info(s.meta);
    const Secret key = crypto::derive_key(password.view(), s.salt);
    auto plain = crypto::gcm_open(key, s.nonce, s.header, s.sealed);
    // A failed tag does not tell a wrong password from changed bytes, so the message names both.
    if (!plain) throw PermissionDenied("Yönetici parolası hatalı veya PP dosyası değiştirilmiş.");
    return std::move(*plain);
}

void atomic_replace(const fs::path& path, std::string_view data) { write_file_durable(path, data); }

int rotate_password(const fs::path& path, const Secret& old_password, const Secret& new_password,
                    const std::vector<fs::path>& additional_paths) {
    return detail::rotate_password(path, old_password, new_password, additional_paths,
                                   [](const fs::path& p, std::string_view d) { atomic_replace(p, d); });
}

// Expects `replace` to leave the old file in place when it throws, because the file that failed is
// not among those put back.
int detail::rotate_password(const fs::path& path, const Secret& old_password, const Secret& new_password,
                            const std::vector<fs::path>& additional_paths, const ReplaceFn& replace) {
    if (new_password.char_count() < MIN_PASSWORD_CHARS)
        throw InvalidValue("Yeni yönetici parolası en az 12 karakter olmalı.");
    if (new_password == old_password) throw InvalidValue("Yeni parola mevcut paroladan farklı olmalı.");

    std::vector<fs::path> files;
    auto collect = [&](const fs::path& given) {
        const fs::path p = resolve(given);
        if (!is_file(p)) throw NotFound("Korumalı PP dosyası bulunamadı.");
        fs::path bak = p;
        bak += ".bak";
        // The file itself was required above, while its ".bak" may be missing.
        for (const fs::path& f : {p, resolve(bak)}) {
            if (!is_file(f)) continue;
            bool seen = false;
            // A file named twice, or a ".bak" that is also given as a path of its own, is taken
            // once; otherwise it would be sealed, written and counted twice.
            for (const fs::path& have : files) seen = seen || have == f;
            if (!seen) files.push_back(f);
        }
    };
    collect(path);
    for (const fs::path& extra : additional_paths)
        if (!extra.empty()) collect(extra);

    // Everything is re-sealed in memory before the first file is touched.
    struct Job {
        fs::path path;
        std::string old_bytes;
        std::string new_bytes;
    };
    std::vector<Job> jobs;
    jobs.reserve(files.size());
    for (const fs::path& f : files) {
        Job job{f, read_file(f), {}};
        const VaultInfo info = metadata(job.old_bytes);
        // A file that does not open with the old password throws here, while the files on disk are
        // still unchanged. The old metadata is sealed in again unchanged.
        job.new_bytes = seal(unseal(job.old_bytes, old_password), info, new_password);
        jobs.push_back(std::move(job));
    }

    // Counts the files already replaced and is declared outside the try so that the handler can
    // see it. If the third of three fails, `done` is 2 and the handler restores jobs 1 and 0.
    std::size_t done = 0;
    try {
        for (; done < jobs.size(); ++done) replace(jobs[done].path, jobs[done].new_bytes);
    } catch (...) {
        for (std::size_t i = done; i-- > 0;) {
            try {
                replace(jobs[i].path, jobs[i].old_bytes);
            } catch (...) {
                // Keep putting the others back; the first failure is the one reported.
            }
        }
        throw;
    }
    return static_cast<int>(jobs.size());
}

}  // namespace kelvio::ppvault
