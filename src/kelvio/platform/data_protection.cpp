/*
 * Seals and opens byte strings behind one two-method interface, using a pair of system calls on
 * Windows and a key file elsewhere. On the key file side, protect loads the key, creating and
 * reloading it if absent, and emits magic, nonce and sealed bytes; unprotect checks and splits
 * that same layout but does not create a key. The key is read from disk on each call, so processes
 * of one user coordinate only through the file. Failures found on the way end in refused, which
 * gives the caller one message whatever the cause.
 */
#include "kelvio/platform/data_protection.hpp"

#include <cstdlib>

#include "kelvio/base/errors.hpp"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "kelvio/base/secret.hpp"
#endif

namespace kelvio::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void refused() { throw PermissionDenied(std::string(DATA_PROTECTION_FAILURE)); }

fs::path env_path(const char* name) {
#ifdef _WIN32
    // The environment is read in UTF-16 so that non-ASCII user names survive.
    std::wstring wname(name, name + std::char_traits<char>::length(name));
    // The first call returns the needed size with the terminator, or 0 when the variable is unset.
    // The second returns the length without it, so a value of 4 characters gives n = 5 and got =
    // 4, and the resize drops the extra null.
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(got);
    return fs::path(value);
#else
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as unset, so callers go on to their fallback.
    return (v && *v) ? fs::path(v) : fs::path();
#endif
}

}  // namespace

fs::path home_folder() {
#ifdef _WIN32
    fs::path p = env_path("USERPROFILE");
    return p.empty() ? fs::path(".") : p;
#else
    fs::path p = env_path("HOME");
    if (!p.empty()) return p;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
    return fs::path(".");
#endif
}

fs::path user_kelvio_folder() {
    // Read on every platform, so setting this variable on Linux moves the folder there too.
    fs::path base = env_path("LOCALAPPDATA");
    if (base.empty()) base = home_folder();
    return base / "Kelvio";
}

#ifdef _WIN32

namespace {

class WindowsProtector : public DataProtector {
public:
    std::string protect(std::string_view data) override { return call(data, true); }
    std::string unprotect(std::string_view data) override { return call(data, false); }

private:
    static std::string call(std::string_view data, bool protect) {
        DATA_BLOB in{};
        in.cbData = static_cast<DWORD>(data.size());
        // The blob type has no const pointer; the cast is needed for the call, which only reads
        // its input.
        in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(data.data()));
        DATA_BLOB out{};
        BOOL ok = FALSE;
        // Forbidding the UI makes a call that would need a dialog fail instead of waiting for a
        // user. The text given when protecting is stored as a description, which the opposite call
        // does not ask for.
        if (protect)
            ok = CryptProtectData(&in, L"Kelvio tools", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
        else
            ok = CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
        if (!ok) refused();
        std::string result(reinterpret_cast<const char*>(out.pbData), out.cbData);
        // The system allocated this buffer, and after unprotect it holds plain text: copy first,
        // then wipe, then free.
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        return result;
    }
};

}  // namespace

std::shared_ptr<DataProtector> user_data_protector() { return std::make_shared<WindowsProtector>(); }

#else

namespace {

// Leads each blob and is compared by unprotect; changing it makes blobs already stored unreadable.
constexpr std::string_view BLOB_MAGIC = "KVDP1";

// Closes the descriptor on each way out of a scope, including the exceptions thrown by refused.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        // A write may take fewer bytes than asked: if 20 of 32 go out, the next round sends the
        // remaining 12.
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The folders that are missing on the way to `dir`, made private to this
// user (0700 whatever the process umask); existing folders are left as they are.
void create_private_folders(const fs::path& dir) {
    std::error_code ec;
    if (dir.empty() || fs::is_directory(dir, ec)) return;
    // Parents come first: with only /a present, /a/b is made before /a/b/c. The recursion ends at
    // an existing folder or an empty path.
    create_private_folders(dir.parent_path());
    if (::mkdir(dir.c_str(), 0700) != 0) {
        // Another process may have made the folder since the check above; that is accepted, and
        // its mode is left alone.
        if (errno == EEXIST && fs::is_directory(dir, ec)) return;
        refused();
    }
    if (::chmod(dir.c_str(), 0700) != 0) refused();
}

// Writes a fresh key beside the target and links it in place; linking never
// replaces a key that another process made first.
void create_key(const fs::path& key_file) {
    create_private_folders(key_file.parent_path());
    std::string suffix;
    // Each random byte gives one hex digit from its low four bits, so the suffix has 8 digits.
    for (unsigned char c : crypto::random_bytes(8)) suffix += "0123456789abcdef"[c & 15];
    fs::path tmp = key_file;
    tmp += ".tmp-" + suffix;
    {
        // O_EXCL refuses a name that already exists, and mode 0600 is what load_key later insists
        // on.
        Fd f(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (f.fd < 0) refused();
        std::string fresh = crypto::random_bytes(crypto::KEY_SIZE);
        const Secret key = Secret::take(fresh);
        // Flushed to disk before the link below, so that the final name does not appear ahead of
        // the key's contents.
        const bool ok = write_all(f.fd, key.view().data(), key.size()) && ::fsync(f.fd) == 0;
        if (!ok) {
            ::unlink(tmp.c_str());
            refused();
        }
    }
    const int linked = ::link(tmp.c_str(), key_file.c_str());
    // Saved at once, because the unlink that follows may overwrite errno.
    const int link_errno = errno;
    ::unlink(tmp.c_str());
    // EEXIST is no failure: another process linked its key first, and protect then loads that one.
    if (linked != 0 && link_errno != EEXIST) refused();
}

// The key, or nothing when the file does not exist. A key file that is not a
// regular file of this user, readable by others or of the wrong size is refused.
std::optional<Secret> load_key(const fs::path& key_file) {
    // Opened without waiting (a FIFO planted here must not hold us up); read
    // into the wiped buffer only once it is known to be a plain file.
    Fd f(::open(key_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (f.fd < 0) {
        // Only a missing file is reported as "no key", which lets protect create one. A key that
        // exists but cannot be opened, or is a symbolic link, is refused.
        if (errno == ENOENT) return std::nullopt;
        refused();
    }
    struct stat st {};
    // Checks the open descriptor, not the path, so the file examined is the one read. For the
    // mode, 0640 & 077 leaves 040 and is refused, while 0600 leaves 0.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0 || st.st_size != static_cast<off_t>(crypto::KEY_SIZE))
        refused();
    Secret key = Secret::zeroed(crypto::KEY_SIZE);
    std::size_t got = 0;
    while (got < key.size()) {
        const ssize_t r = ::read(f.fd, key.mutable_bytes() + got, key.size() - got);
        if (r < 0 && errno == EINTR) continue;
        // Zero means the file ended early although its size was right a moment ago; a partial key
        // is not used.
        if (r <= 0) refused();
        got += static_cast<std::size_t>(r);
    }
    return key;
}

}  // namespace

KeyFileProtector::KeyFileProtector(fs::path key_file, std::string description)
    : key_file_(std::move(key_file)), description_(std::move(description)) {}

std::string KeyFileProtector::protect(std::string_view data) {
    try {
        std::optional<Secret> key = load_key(key_file_);
        if (!key) {
            create_key(key_file_);
            // Loaded again instead of returned by create_key: if two processes race, both end up
            // with the key that was linked first.
            key = load_key(key_file_);
            if (!key) refused();
        }
        // A new nonce for each call, because GCM must not see the same nonce twice under one key.
        // Protecting equal data twice therefore gives different blobs.
        const std::string nonce = crypto::random_bytes(crypto::NONCE_SIZE);
        std::string out(BLOB_MAGIC);
        out += nonce;
        out += crypto::gcm_seal(*key, nonce, description_, data);
        return out;
    } catch (const PermissionDenied&) {
        // Already carries the common message; other exceptions are converted to it below.
        throw;
    } catch (const std::exception&) {
        refused();
    }
}

std::string KeyFileProtector::unprotect(std::string_view data) {
    try {
        // The length is tested first so that the slices below stay in range. The shortest accepted
        // blob is magic, nonce and tag, which is empty data sealed.
        if (data.size() < BLOB_MAGIC.size() + crypto::NONCE_SIZE + crypto::TAG_SIZE ||
            data.substr(0, BLOB_MAGIC.size()) != BLOB_MAGIC)
            refused();
        const std::optional<Secret> key = load_key(key_file_);
        // No key is created here: a new one could not open data sealed with the old.
        if (!key) refused();
        const std::string_view nonce = data.substr(BLOB_MAGIC.size(), crypto::NONCE_SIZE);
        auto plain = crypto::gcm_open(*key, nonce, description_, data.substr(BLOB_MAGIC.size() + crypto::NONCE_SIZE));
        // No result means that authentication failed, as with altered bytes, a different key or a
        // different description.
        if (!plain) refused();
        return std::move(*plain);
    } catch (const PermissionDenied&) {
        throw;
    } catch (const std::exception&) {
        refused();
    }
}

std::shared_ptr<DataProtector> user_data_protector() {
    return std::make_shared<KeyFileProtector>(user_kelvio_folder() / USER_KEY_FILE);
}

#endif

}  // namespace kelvio::platform
