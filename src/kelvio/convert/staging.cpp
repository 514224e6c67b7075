#include "kelvio/convert/staging.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "kelvio/base/fileio.hpp"
#include "kelvio/base/secret.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace kelvio {

namespace {

fs::path path_of(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Holds a staging folder for the life of its run (POSIX: an exclusive lock
// on the folder, released when the process ends however it ends). -1 when
// the folder cannot be locked.
int lock_folder(const fs::path& dir, bool wait) {
#ifndef _WIN32
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
#else
    (void)dir;
    return wait ? 0 : -1;  // no lock: a stale folder is never taken for sure
#endif
}

void unlock_folder(int fd) {
#ifndef _WIN32
    if (fd >= 0) ::close(fd);
#else
    (void)fd;
#endif
}

// Staging folders of earlier runs that no live run holds.
void remove_stale_staging(const fs::path& out) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(STAGING_PREFIX) || !it->is_directory(ec) || it->is_symlink(ec)) continue;
        stale.push_back(it->path());
    }
    for (const fs::path& p : stale) {
        const int fd = lock_folder(p, false);
        if (fd < 0) continue;
        fs::remove_all(p, ec);
        unlock_folder(fd);
    }
}

bool exists_no_follow(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Swaps two existing entries at once. False when the file system has no
// atomic exchange.
bool exchange(const fs::path& a, const fs::path& b) {
#if defined(__linux__)
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) return false;
    throw_file_error(b, errno, "taşınamadı");
#else
    (void)a;
    (void)b;
    return false;
#endif
}

void move(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) throw_file_error(to, ec.value(), "taşınamadı");
}

}  // namespace

StagedOutput::StagedOutput(const std::string& out_dir)
    : out_text_(out_dir.empty() ? std::string(".") : out_dir), out_(path_of(out_text_)) {
    std::error_code ec;
    fs::path full = fs::absolute(out_, ec).lexically_normal();
    if (full.has_parent_path() && full.filename().empty()) full = full.parent_path();
    for (fs::path p = full; !ec && !p.empty() && !exists_no_follow(p); p = p.parent_path()) {
        created_.insert(created_.begin(), p);
        if (p == p.parent_path()) break;
    }
    fs::create_directories(out_, ec);
    if (ec) throw_file_error(out_, ec.value(), "oluşturulamadı");
    remove_stale_staging(out_);
#ifndef _WIN32
    // A fresh folder of a name no other run has (the system's own maker:
    // no random generator to start for six characters).
    std::string made = (out_ / (std::string(STAGING_PREFIX) + "XXXXXX")).string();
    if (::mkdtemp(made.data()) == nullptr) throw_file_error(fs::path(made), errno, "oluşturulamadı");
    staging_ = fs::path(made);
    name_ = staging_.filename().string();
#else
    for (int attempt = 0;; ++attempt) {
        std::string suffix;
        for (unsigned char c : crypto::random_bytes(6)) suffix += "0123456789abcdefghijklmnopqrstuv"[c & 31];
        name_ = std::string(STAGING_PREFIX) + suffix;
        staging_ = out_ / name_;
        if (fs::create_directory(staging_, ec)) break;
        if (ec || attempt > 16) throw_file_error(staging_, ec ? ec.value() : EEXIST, "oluşturulamadı");
    }
#endif
    lock_fd_ = lock_folder(staging_, true);
    staging_text_ = out_text_ + "/" + name_;
}

StagedOutput::~StagedOutput() {
    std::error_code ec;
    fs::remove_all(staging_, ec);
    unlock_folder(lock_fd_);
    if (committed_) return;
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
        if (!fs::remove(*it, ec)) break;  // not empty (or not ours to remove)
    }
}

void StagedOutput::commit() {
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(staging_, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) throw_file_error(staging_, ec.value(), "okunamadı");
    std::sort(names.begin(), names.end());

    // What was done, to be undone in reverse when a later entry fails.
    enum class Kind { Exchanged, Moved, MovedAside };
    struct Step {
        Kind kind;
        fs::path staged, target, aside;
    };
    std::vector<Step> done;
    try {
        for (const std::string& name : names) {
            const fs::path staged = staging_ / path_of(name);
            const fs::path target = out_ / path_of(name);
            if (!exists_no_follow(target)) {
                move(staged, target);
                done.push_back({Kind::Moved, staged, target, {}});
            } else if (exchange(staged, target)) {
                done.push_back({Kind::Exchanged, staged, target, {}});
            } else {
                const fs::path aside = staging_ / path_of(".old-" + name);
                move(target, aside);
                done.push_back({Kind::MovedAside, staged, target, aside});
                move(staged, target);
            }
        }
        // The moves reach the disk before the run counts as done; a run
        // whose output may not have is undone like any other failure.
        // Folders this run made hold the output too: their own entries as well.
        if (!done.empty()) {
            sync_folder(out_);
            for (const fs::path& made : created_) sync_folder(made.parent_path());
        }
    } catch (...) {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            std::error_code undo;
            if (it->kind == Kind::Exchanged) {
                try {
                    (void)exchange(it->staged, it->target);
                } catch (const std::exception&) {
                    // the failure being passed on is the one to report
                }
                continue;
            }
            if (exists_no_follow(it->target) && !exists_no_follow(it->staged))
                fs::rename(it->target, it->staged, undo);
            if (it->kind == Kind::MovedAside) fs::rename(it->aside, it->target, undo);
        }
        throw;
    }
    committed_ = true;
}

std::string StagedOutput::final_path(const std::string& written) const {
    std::string out = written;
    for (std::size_t at = out.find(name_); at != std::string::npos; at = out.find(name_, at)) {
        std::size_t head = at;
        while (head > 0 && (out[head - 1] == '/' || out[head - 1] == '\\')) --head;
        // Nothing before the separators: the rest alone (it begins with one).
        out.erase(head, at + name_.size() - head);
        at = head;
    }
    return out;
}

}  // namespace kelvio
