#include "kelvio/base/fileio.hpp"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cwchar>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "kelvio/base/errors.hpp"

namespace kelvio {

namespace fs = std::filesystem;

namespace {

std::optional<ResourceProvider>& provider_slot() {
    static std::optional<ResourceProvider> slot;
    return slot;
}

std::function<int(const fs::path&)>& write_fault_slot() {
    static std::function<int(const fs::path&)> slot;
    return slot;
}

FreshFolderWrites*& fresh_slot() {
    thread_local FreshFolderWrites* slot = nullptr;
    return slot;
}

#ifndef _WIN32
// Whether a path's text is absolute and in its normal form already: no empty,
// "." or ".." part and no separator at its end (the paths a run composes
// below a folder of its own). Such a text needs no normalising, and whether
// it lies below another is a matter of its first characters.
bool is_normal_absolute(std::string_view text) {
    if (text.size() < 2 || text[0] != '/') return false;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = std::min(text.find('/', at + 1), text.size());
        const std::string_view part = text.substr(at + 1, next - at - 1);
        if (part.empty() || part == "." || part == "..") return false;
        at = next;
    }
    return true;
}
#endif

fs::path absolute_normal(const fs::path& p) {
#ifndef _WIN32
    if (is_normal_absolute(p.native())) return p;
#endif
    std::error_code ec;
    const fs::path a = fs::absolute(p, ec);
    fs::path n = (ec ? p : a).lexically_normal();
    if (n.has_parent_path() && !n.has_filename()) n = n.parent_path();  // a trailing separator
    return n;
}

#ifndef _WIN32
// `p` lies below `root` (both absolute and normal), lexically.
bool lies_below(const fs::path& root, const fs::path& p) {
    const std::string& above = root.native();
    const std::string& text = p.native();
    if (is_normal_absolute(above) && is_normal_absolute(text))
        return text.size() > above.size() && text.starts_with(above) && text[above.size()] == '/';
    auto q = p.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++q) {
        if (q == p.end() || *q != *r) return false;
    }
    return q != p.end();
}
#endif

std::function<void(const fs::path&)>& before_replace_slot() {
    static std::function<void(const fs::path&)> slot;
    return slot;
}

void before_replace(const fs::path& temporary) {
    // A copy: the hook may save again, or clear itself.
    if (auto hook = before_replace_slot()) hook(temporary);
}

std::function<void(const fs::path&)>& temporary_made_slot() {
    static std::function<void(const fs::path&)> slot;
    return slot;
}

void temporary_made(const fs::path& temporary) {
    if (auto hook = temporary_made_slot()) hook(temporary);
}

#ifdef _WIN32

// The errno value that names a Windows failure the way the messages expect.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE h) {
        close();
        h_ = h;
    }
    bool close() {
        if (!valid()) return true;
        const BOOL ok = CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
        return ok != FALSE;
    }

private:
    HANDLE h_;
};

#else

mode_t default_file_mode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// Writes every byte; 0, or the errno value of the failure.
int write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

#endif

}  // namespace

bool is_resource_path(std::string_view path) { return path.starts_with(RESOURCE_SCHEME); }

void set_resource_provider(std::optional<ResourceProvider> provider) {
    provider_slot() = std::move(provider);
}

void set_write_fault(std::function<int(const fs::path& target)> fault) {
    write_fault_slot() = std::move(fault);
}

void set_before_replace(std::function<void(const fs::path& temporary)> hook) {
    before_replace_slot() = std::move(hook);
}

void set_temporary_made(std::function<void(const fs::path& temporary)> hook) {
    temporary_made_slot() = std::move(hook);
}

std::string error_text(int errno_value) {
    switch (errno_value) {
        case ENOSPC: return "diskte yer kalmadı";
#ifdef EDQUOT
        case EDQUOT: return "disk kotası doldu";
#endif
        case EFBIG: return "dosya çok büyük";
        case EIO: return "giriş/çıkış hatası";
        case ENOENT: return "dosya veya klasör yok";
        case ENOTDIR: return "yol bir klasör değil";
        case EISDIR: return "yol bir klasör";
        case EEXIST: return "dosya zaten var";
        case ENOTEMPTY: return "klasör boş değil";
        case EACCES:
        case EPERM: return "erişim izni yok";
        case EROFS: return "salt okunur dosya sistemi";
        case ENAMETOOLONG: return "dosya adı çok uzun";
        case ELOOP: return "çok fazla sembolik bağlantı";
        case EMFILE:
        case ENFILE: return "çok fazla açık dosya";
        case EBUSY: return "kaynak meşgul";
        case EXDEV: return "farklı dosya sistemleri arasında taşınamaz";
        case ENOMEM: return "bellek yetersiz";
        case EINTR: return "işlem kesildi";
        default: return "sistem hatası " + std::to_string(errno_value);
    }
}

void throw_file_error(const fs::path& path, int errno_value, std::string_view action) {
    const std::string name = marks::data(utf8_of(path));
    if (errno_value == ENOENT || errno_value == ENOTDIR) {
        throw NotFound("Dosya bulunamadı: " + name);
    }
    if (errno_value == EACCES || errno_value == EPERM) {
        throw PermissionDenied("Dosyaya erişim izni yok: " + name);
    }
    // Not a matter of permissions: the message gives the cause.
    if (errno_value == EROFS) {
        throw PermissionDenied("Dosya " + std::string(action) + ": " + name + " (" + error_text(errno_value) + ")");
    }
    throw IoError("Dosya " + std::string(action) + ": " + name + " (" + error_text(errno_value) + ")");
}

fs::path final_target(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
#ifndef _WIN32
        // A link that another account made (in a folder others can write)
        // would aim our save at any file of ours: only our own and root's
        // links are followed.
        struct stat st {};
        if (::lstat(p.c_str(), &st) == 0 && st.st_uid != ::geteuid() && st.st_uid != 0)
            throw PermissionDenied("Dosya yazılamadı: " + marks::data(utf8_of(path)) +
                                   " (başka bir kullanıcının sembolik bağlantısı)");
#endif
        const fs::path to = fs::read_symlink(p, ec);
        if (ec) throw_file_error(path, errno_of(ec), "yazılamadı");
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    throw_file_error(path, ELOOP, "yazılamadı");
}

namespace {

[[noreturn]] void throw_not_plain(const fs::path& path, std::string_view action = "okunamadı") {
    throw WrongKind("Dosya " + std::string(action) + ": " + marks::data(utf8_of(path)) + " (normal bir dosya değil)");
}

}  // namespace

#ifdef _WIN32

std::string read_file(const fs::path& path, const ReadOptions& options) {
    const std::wstring name = path.wstring();
    const DWORD attrs = GetFileAttributesW(name.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw_file_error(path, EISDIR, "okunamadı");
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | (options.refuse_links ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    Handle h(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, flags, nullptr));
    if (!h.valid()) throw_file_error(path, errno_of(GetLastError()), "okunamadı");
    // Only a file on a disk: a pipe or a device would hold the read up.
    if (GetFileType(h.get()) != FILE_TYPE_DISK) throw_not_plain(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) throw_file_error(path, errno_of(GetLastError()), "okunamadı");
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) throw_file_error(path, EISDIR, "okunamadı");
    if (options.refuse_links && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) throw_not_plain(path);
    std::string data;
    const unsigned long long size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    data.reserve(static_cast<std::size_t>(std::min<unsigned long long>(size, options.limit)));
    char buf[1 << 16];
    while (data.size() < options.limit) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(sizeof buf, options.limit - data.size()));
        DWORD n = 0;
        if (!ReadFile(h.get(), buf, want, &n, nullptr)) throw_file_error(path, errno_of(GetLastError()), "okunamadı");
        if (n == 0) break;
        data.append(buf, n);
    }
    return data;
}

#else

// Opened without waiting: the open of a FIFO with no writer, or of a device,
// would block for good. What is not a plain file is refused before a byte is
// read; a plain file is then read as usual (blocking again).
std::string read_file(const fs::path& path, const ReadOptions& options) {
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (options.refuse_links ? O_NOFOLLOW : 0);
    Fd fd(::open(path.c_str(), flags));
    if (fd.get() < 0) {
        const int err = errno;
        // A link when links are refused, or a socket (which cannot be opened).
        struct stat lst {};
        if (err != ENOENT && ::lstat(path.c_str(), &lst) == 0) {
            if (options.refuse_links && S_ISLNK(lst.st_mode)) throw_not_plain(path);
            if (!S_ISLNK(lst.st_mode) && !S_ISREG(lst.st_mode) && !S_ISDIR(lst.st_mode)) throw_not_plain(path);
        }
        throw_file_error(path, err, "okunamadı");
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw_file_error(path, errno, "okunamadı");
    if (S_ISDIR(st.st_mode)) throw_file_error(path, EISDIR, "okunamadı");
    if (!S_ISREG(st.st_mode)) throw_not_plain(path);
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status == -1 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) == -1)
        throw_file_error(path, errno, "okunamadı");
    // Read straight into the text, sized by the file; a file that grows
    // meanwhile is read to its end all the same.
    const std::size_t size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : std::size_t{0};
    std::string data(std::min(size, options.limit), '\0');
    std::size_t have = 0;
    auto read_some = [&](char* into, std::size_t room) {
        for (;;) {
            const ssize_t n = ::read(fd.get(), into, room);
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) throw_file_error(path, errno, "okunamadı");
        }
    };
    for (;;) {
        if (have < data.size()) {
            const std::size_t n = read_some(data.data() + have, data.size() - have);
            if (n == 0) break;
            have += n;
            continue;
        }
        if (have >= options.limit) break;
        // Full: the end of the file, or more than its size said.
        char more[1 << 12];
        const std::size_t n = read_some(more, std::min(sizeof more, options.limit - have));
        if (n == 0) break;
        data.append(more, n);
        have += n;
    }
    data.resize(have);
    return data;
}

#endif

std::string read_bytes(const std::string& path) {
    if (is_resource_path(path)) {
        const auto& provider = provider_slot();
        // Without the built-in machine package there is nothing to serve.
        if (!provider || !provider->read) throw PermissionDenied("Yerleşik makine paketi yüklenmedi.");
        if (auto bytes = provider->read(path)) return std::move(*bytes);
        throw NotFound("Dosya bulunamadı: " + marks::data(path));
    }
    return read_file(path_from_utf8(path));
}

std::string read_bytes(const fs::path& path) { return read_bytes(utf8_of(path)); }

void write_bytes(const std::string& path, std::string_view bytes) {
    if (is_resource_path(path)) {
        const auto& provider = provider_slot();
        if (!provider || !provider->write) throw PermissionDenied("Takım değişikliği için yönetici girişi gerekiyor.");
        if (provider->write(path, bytes)) return;
        throw PermissionDenied("Dosyaya erişim izni yok: " + marks::data(path));
    }
    write_file_durable(path_from_utf8(path), bytes);
}

#ifdef _WIN32

namespace {

std::wstring hex8(unsigned long value) {
    std::wstring out(8, L'0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = L"0123456789abcdef"[(value >> (28 - 4 * i)) & 15];
    return out;
}

// Temporaries ".<name>.tmp-<16 hex digits>", of the files whose names
// `is_target` accepts, that no writer holds: a save keeps its temporary open
// without delete sharing until the rename, so the delete fails for a live
// one, and one that can be deleted was left by a save that was killed (on
// this machine or another one sharing the folder).
void sweep_temporaries(const fs::path& dir, const std::function<bool(std::string_view)>& is_target) {
    constexpr std::size_t TAIL = 5 + 16;  // ".tmp-" and 16 hex digits
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((dir / L".*.tmp-*").wstring().c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring entry(found.cFileName);
        if (entry.size() < 1 + TAIL + 1 || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::size_t tail = entry.size() - TAIL;
        if (entry.compare(tail, 5, L".tmp-") != 0) continue;
        if (entry.find_first_not_of(L"0123456789abcdef", tail + 5) != std::wstring::npos) continue;
        if (!is_target(utf8_of(fs::path(entry.substr(1, tail - 1))))) continue;
        DeleteFileW((dir / entry).wstring().c_str());
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

// Renames the open file over the target through its own handle, which stays
// open (and the file held) until it is the target.
bool rename_open_file(HANDLE h, const fs::path& target) {
    const std::wstring name = fs::absolute(target).wstring();
    const std::size_t name_bytes = name.size() * sizeof(wchar_t);
    std::string buffer(sizeof(FILE_RENAME_INFO) + name_bytes, '\0');
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = TRUE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, name.c_str(), name_bytes);
    return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != FALSE;
}

// The rename of the open file over the target, tried again while the target
// is held open: Windows does not replace an open file, and a reader, or
// another save that has just put its own file in place and not yet closed it,
// holds it for moments only. A hold that outlasts the wait fails the save.
bool replace_with_open_file(HANDLE h, const fs::path& target, DWORD& error) {
    const ULONGLONG until = GetTickCount64() + 2000;
    for (int attempt = 0;; ++attempt) {
        if (rename_open_file(h, target)) return true;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
        if (GetTickCount64() > until) return false;
        Sleep(attempt < 10 ? 0 : 1);
    }
}

}  // namespace

// A temporary file in the target's folder, written through to the disk, then
// renamed over the target: the target is either the old or the new file,
// never a part of one. The temporary is held open without delete sharing
// from its creation until it has replaced the target, so that no other
// save's clean-up removes it; it is shared for reading, so that the target
// it has become reads at once.
// A link is never written through here: the rename replaces the link itself.
void write_file_durable(const fs::path& path, std::string_view bytes, const WriteOptions&) {
    // The writer takes what the reader takes: a device or a pipe under the
    // name is not replaced by a plain file.
    if (const DWORD attrs = GetFileAttributesW(path.wstring().c_str());
        attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        Handle existing(CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (existing.valid() && GetFileType(existing.get()) != FILE_TYPE_DISK) throw_not_plain(path, "yazılamadı");
    }
    if (const auto& fault = write_fault_slot()) {
        if (const int err = fault(path)) throw_file_error(path, err, "yazılamadı");
    }
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    static std::atomic<unsigned> counter{0};
    fs::path tmp;
    Handle h(INVALID_HANDLE_VALUE);
    for (int attempt = 0; attempt < 100 && !h.valid(); ++attempt) {
        const unsigned long stamp = static_cast<unsigned long>(GetTickCount64()) ^ (++counter << 20);
        tmp = dir / (L"." + path.filename().wstring() + L".tmp-" + hex8(GetCurrentProcessId()) + hex8(stamp));
        h.reset(CreateFileW(tmp.wstring().c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!h.valid() && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    if (!h.valid()) throw_file_error(path, errno_of(GetLastError()), "yazılamadı");
    temporary_made(tmp);
    auto fail = [&](DWORD error) {
        h.close();
        DeleteFileW(tmp.wstring().c_str());
        throw_file_error(path, errno_of(error), "yazılamadı");
    };

    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(h.get(), bytes.data() + done, chunk, &n, nullptr)) fail(GetLastError());
        done += n;
    }
    if (!FlushFileBuffers(h.get())) fail(GetLastError());
    before_replace(tmp);
    DWORD error = 0;
    if (!replace_with_open_file(h.get(), path, error)) fail(error);
    // Flushed again: the rename goes to the disk with the file.
    FlushFileBuffers(h.get());
    if (!h.close()) throw_file_error(path, errno_of(GetLastError()), "yazılamadı");
    const std::string name = utf8_of(path.filename());
    sweep_temporaries(dir, [&](std::string_view target) { return target == name; });
}

namespace {

void copy_with_times(const fs::path& path, const fs::path& bak) {
    FILETIME created{}, accessed{}, written{};
    bool have_times = false;
    {
        Handle src(CreateFileW(path.wstring().c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
        have_times = src.valid() && GetFileTime(src.get(), &created, &accessed, &written);
    }
    write_file_durable(bak, read_file(path));
    // The copy keeps the time stamps of the version it preserves.
    if (have_times) {
        Handle dst(CreateFileW(bak.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (dst.valid()) SetFileTime(dst.get(), nullptr, &accessed, &written);
    }
}

}  // namespace

#else

namespace {

// The name still names the open file (it was neither removed nor replaced).
bool names_open_file(const fs::path& name, int fd) {
    struct stat by_name {}, by_fd {};
    return ::lstat(name.c_str(), &by_name) == 0 && ::fstat(fd, &by_fd) == 0 && by_name.st_dev == by_fd.st_dev &&
           by_name.st_ino == by_fd.st_ino;
}

// Temporaries ".<name>.tmp-XXXXXX", of the files whose names `is_target`
// accepts, that no writer holds: a save holds its temporary locked until the
// rename, so an unlocked one was left by a save that was killed, or was made
// a moment ago by a save that has not locked it yet (that save finds its name
// gone once it holds the lock, and makes another). One is removed only while we hold its lock and its name
// still names the file we locked: a name that has been renamed away, or made
// again by a new save meanwhile, is left alone.
void sweep_temporaries(const fs::path& dir, const std::function<bool(std::string_view)>& is_target) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    constexpr std::size_t TAIL = 5 + 6;  // ".tmp-" and the six characters of mkstemp
    while (const dirent* e = ::readdir(d)) {
        const std::string_view entry(e->d_name);
        if (entry.size() < 1 + TAIL + 1 || entry.front() != '.') continue;
        if (entry.substr(entry.size() - TAIL, 5) != ".tmp-") continue;
        if (!is_target(entry.substr(1, entry.size() - TAIL - 1))) continue;
        const fs::path stale = dir / std::string(entry);
        Fd fd(::open(stale.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && names_open_file(stale, fd.get())) ::unlink(stale.c_str());
    }
    ::closedir(d);
}

// A new temporary for `name` in `dir`, locked by this save, and its path. The
// lock marks it as in use until the rename; the name is checked once the
// lock is held, since another save's clean-up may have removed the file
// between its making and its locking.
Fd make_locked_temporary(const fs::path& dir, const std::string& name, const fs::path& given, fs::path& tmp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tmpl = (dir / ("." + name + ".tmp-XXXXXX")).string();
        const int raw = ::mkstemp(tmpl.data());
        if (raw < 0) throw_file_error(given, errno, "yazılamadı");
        Fd fd(raw);
        ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC);
        tmp = fs::path(tmpl);
        temporary_made(tmp);
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) break;
        }
        if (names_open_file(tmp, fd.get())) return fd;
    }
    throw_file_error(given, EBUSY, "yazılamadı");
}

}  // namespace

void write_file_durable(const fs::path& given, std::string_view bytes, const WriteOptions& options) {
    if (options.refuse_links) {
        struct stat st {};
        if (::lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            throw PermissionDenied("Dosya yazılamadı: " + marks::data(utf8_of(given)) +
                                   " (yerinde bir sembolik bağlantı var)");
    }
    const fs::path path = final_target(given);
    // The writer takes what the reader takes: a device or a FIFO under the
    // name (or at the end of its links) is the system's or another
    // program's, and a rename would put a plain file in its place.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode))
        throw_not_plain(given, "yazılamadı");
    if (const auto& fault = write_fault_slot()) {
        if (const int err = fault(path)) throw_file_error(given, err, "yazılamadı");
    }
    if (FreshFolderWrites* fresh = fresh_slot(); fresh && fresh->write(given, bytes)) return;
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const std::string name = path.filename().string();
    fs::path tmp;
    Fd fd = make_locked_temporary(dir, name, given, tmp);
    auto fail = [&](int err) {
        ::unlink(tmp.c_str());
        throw_file_error(given, err, "yazılamadı");
    };

    struct stat st {};
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : default_file_mode();
    if (::fchmod(fd.get(), mode) != 0) fail(errno);

    if (const int err = write_all(fd.get(), bytes)) fail(err);
    if (::fsync(fd.get()) != 0) fail(errno);
    before_replace(tmp);
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);
    if (::close(fd.release()) != 0) throw_file_error(given, errno, "yazılamadı");

    sweep_temporaries(dir, [&](std::string_view target) { return target == name; });
    // The new name reaches the disk before the save counts as done.
    sync_folder(dir);
}

namespace {

void copy_with_times(const fs::path& path, const fs::path& bak) {
    struct stat st {};
    const bool have_times = ::stat(path.c_str(), &st) == 0;
    write_file_durable(bak, read_file(path));
    // The copy keeps the time stamps of the version it preserves.
    if (have_times) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, bak.c_str(), times, 0);
    }
}

}  // namespace

#endif

void backup_first_version(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    fs::path bak = path;
    bak += ".bak";
    if (fs::exists(bak, ec)) return;
    copy_with_times(path, bak);
}

void backup_copy(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    fs::path bak = path;
    bak += ".bak";
    copy_with_times(path, bak);
}

void remove_stale_temporaries(const fs::path& dir, const std::function<bool(std::string_view)>& is_target) {
    sweep_temporaries(dir, is_target);
}

void sync_folder(const fs::path& dir) {
    if (const auto& fault = write_fault_slot()) {
        if (const int err = fault(dir)) throw_file_error(dir, err, "yazılamadı");
    }
#ifndef _WIN32
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fsync(fd.get()) != 0) throw_file_error(dir, errno, "yazılamadı");
#endif
}

// ---------------------------------------------------------------- fresh folders

FreshFolderWrites::FreshFolderWrites(const fs::path& root, const fs::path& earlier)
    : root_(absolute_normal(root)), earlier_(earlier.empty() ? fs::path() : absolute_normal(earlier)) {
    fresh_slot() = this;
}

FreshFolderWrites::~FreshFolderWrites() {
    if (fresh_slot() == this) fresh_slot() = nullptr;
}

#ifdef _WIN32

// Each file is written through to the disk as it is written.
bool FreshFolderWrites::write(const fs::path&, std::string_view) { return false; }

void FreshFolderWrites::sync() {}

#else

bool FreshFolderWrites::link_earlier(const fs::path& path, std::string_view bytes) {
    // (both below their folders in normal form: the rest of the text is the same)
    const fs::path earlier = is_normal_absolute(root_.native()) && is_normal_absolute(earlier_.native()) &&
                                         is_normal_absolute(path.native())
                                 ? fs::path(earlier_.native() + path.native().substr(root_.native().size()))
                                 : earlier_ / path.lexically_relative(root_);
    Fd fd(::open(earlier.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != ::geteuid() || (st.st_mode & 07777) != default_file_mode() ||
        static_cast<std::size_t>(st.st_size) != bytes.size()) {
        return false;
    }
    std::string have(bytes.size(), '\0');
    std::size_t done = 0;
    while (done < have.size()) {
        const ssize_t n = ::read(fd.get(), have.data() + done, have.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    if (have != bytes || ::link(earlier.c_str(), path.c_str()) != 0) return false;
    // The link is made by name: another run may have put its own file under
    // that name since ours was read. Only the very file compared may stand
    // for the new one; any other is taken away again, and the path written.
    struct stat linked {};
    if (::lstat(path.c_str(), &linked) == 0 && linked.st_dev == st.st_dev && linked.st_ino == st.st_ino) return true;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_file_error(path, errno, "yazılamadı");
    return false;
}

bool FreshFolderWrites::write(const fs::path& given, std::string_view bytes) {
    const fs::path path = absolute_normal(given);
    if (!lies_below(root_, path)) return false;
    const std::string key = path.string();
    // A file that is an earlier version is that version's: it goes, and the
    // path gets a file of its own.
    if (const auto at = std::lower_bound(linked_.begin(), linked_.end(), key); at != linked_.end() && *at == key) {
        linked_.erase(at);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw_file_error(given, errno, "yazılamadı");
    }
    const auto known = std::lower_bound(known_.begin(), known_.end(), key);
    const bool first = known == known_.end() || *known != key;
    if (!earlier_.empty() && first && link_earlier(path, bytes)) {
        linked_.insert(std::lower_bound(linked_.begin(), linked_.end(), key), key);
        known_.insert(known, key);
        files_.push_back(given);
        return true;
    }
    // A symbolic link is written through the ordinary way.
    const int raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (raw < 0) {
        if (errno == ELOOP) return false;
        throw_file_error(given, errno, "yazılamadı");
    }
    Fd fd(raw);
    auto fail = [&](int err) {
        ::unlink(path.c_str());
        throw_file_error(given, err, "yazılamadı");
    };
    if (const int err = write_all(fd.get(), bytes)) fail(err);
#ifdef __linux__
    // The data goes to the disk while the run goes on; sync() waits for it.
    (void)::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    if (::close(fd.release()) != 0) fail(errno);
    if (first) {
        known_.insert(std::lower_bound(known_.begin(), known_.end(), key), key);
        files_.push_back(given);
    }
    return true;
}

void FreshFolderWrites::sync() {
#ifdef __linux__
    // One wait for the lot: the file system's own sync writes every file
    // and folder made in the folder (their data has been on its way since
    // each was written) and reports a failure of any of them, instead of a
    // sync, and a wait, per file and per folder.
    {
        Fd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0) throw_file_error(root_, errno, "yazılamadı");
        if (::syncfs(fd.get()) == 0) {
            files_.clear();
            known_.clear();
            return;
        }
        if (errno != ENOSYS) throw_file_error(root_, errno, "yazılamadı");
    }
#endif
    // The files, then every folder from theirs up to the root, once each.
    std::vector<std::pair<fs::path, bool>> targets;  // (path, is a folder)
    for (const fs::path& file : files_) targets.emplace_back(file, false);
    std::vector<fs::path> folders;
    for (const fs::path& file : files_) {
        for (fs::path d = absolute_normal(file).parent_path(); lies_below(root_, d); d = d.parent_path()) {
            if (std::find(folders.begin(), folders.end(), d) == folders.end()) folders.push_back(d);
        }
    }
    if (!files_.empty()) folders.push_back(root_);
    for (const fs::path& d : folders) targets.emplace_back(d, true);

    // One after the other, on this thread. Their data has been on its way
    // to the disk since each was written, and on a journalling file system
    // the first sync commits every entry made so far, so the later ones
    // find little left to wait for; threads to sync them side by side cost
    // more to start than they save.
    for (const auto& [target, folder] : targets) {
        Fd fd(::open(target.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
        int err = 0;
        if (fd.get() < 0) err = errno == ENOENT && !folder ? 0 : errno;  // a file removed again
        else if (::fsync(fd.get()) != 0) err = errno;
        if (err != 0) throw_file_error(target, err, "yazılamadı");
    }
    files_.clear();
    known_.clear();
}

#endif

}  // namespace kelvio
