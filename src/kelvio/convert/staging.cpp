#include "kelvio/convert/staging.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <system_error>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/nc/output.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace kelvio {

namespace {

bool exists_no_follow(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// What stands at a path, its links not followed.
enum class Kind { None, Folder, Link, File };  // File: anything else (a FIFO too)

Kind kind_of(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || st.type() == fs::file_type::not_found) return Kind::None;
    if (fs::is_directory(st)) return Kind::Folder;
    if (fs::is_symlink(st)) return Kind::Link;
    return Kind::File;
}

// The path of a folder text in output_folder's form ("" is the root, a bare
// drive names its root too).
fs::path folder_path(const std::string& text) {
    if (text.empty() || text.back() == ':') return path_from_utf8(text + "/");
    return path_from_utf8(text);
}

// The folder of the job list: the staging folder's entry that holds the run's
// first file, when it lies in one (empty otherwise).
std::string job_folder_of(const std::vector<std::string>& written, const std::string& staging_text) {
    if (written.empty()) return {};
    const std::string& first = written.front();
    const std::string head = staging_text + "/";
    if (!first.starts_with(head)) return {};
    const std::string rest = first.substr(head.size());
    const auto cut = rest.find('/');
    if (cut == std::string::npos || cut == 0) return {};
    return rest.substr(0, cut);
}

// A copy of an entry of the earlier output inside the new one, made without
// touching the entry: a file (or link, or FIFO) as a hard link to it, a copy
// where the file system has no hard links; a folder made anew, filled the
// same way, and given the original's permissions last. False when it could
// not be made whole.
bool carry_entry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(from, ec);
    if (ec) return false;
    if (fs::is_directory(st)) {
        if (!fs::create_directory(to, ec) || ec) return false;
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
            if (!carry_entry(it->path(), to / it->path().filename())) return false;
        }
        if (ec) return false;
        fs::permissions(to, st.permissions(), ec);
        return !ec;
    }
    fs::create_hard_link(from, to, ec);
    if (!ec) return true;
    if (fs::is_regular_file(st)) return fs::copy_file(from, to, ec) && !ec;
    if (fs::is_symlink(st)) {
        fs::copy_symlink(from, to, ec);
        return !ec;
    }
    return false;
}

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

// Holds the output folder while a run changes what it shows (the move of a
// run's output into place, the recovery of what a killed run left): two
// runs into one folder then never interleave their moves, so that a job
// folder always holds one run's whole output. POSIX: an exclusive lock on
// the folder itself, released when the process ends however it ends;
// Windows: a hidden lock file opened without sharing and removed as it is
// closed. Where the file system has no locks the run goes on without.
class OutputLock {
public:
    explicit OutputLock(const fs::path& out) {
#ifndef _WIN32
        fd_ = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno == EINTR) continue;
            ::close(fd_);
            fd_ = -1;
            return;
        }
#else
        const std::wstring name = (out / L".kelvio-run.lock").wstring();
        const ULONGLONG denied_until = GetTickCount64() + 200;
        for (int attempt = 0;; ++attempt) {
            handle_ = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (handle_ != INVALID_HANDLE_VALUE) return;
            const DWORD error = GetLastError();
            // Another run holds it (or has just closed it, and it is on its
            // way out); anything else is a folder without room for it.
            if (error != ERROR_SHARING_VIOLATION && (error != ERROR_ACCESS_DENIED || GetTickCount64() > denied_until))
                return;
            Sleep(attempt < 10 ? 1 : 10);
        }
#endif
    }
    ~OutputLock() {
#ifndef _WIN32
        if (fd_ >= 0) ::close(fd_);
#else
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#endif
    }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

private:
#ifndef _WIN32
    int fd_ = -1;
#else
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#endif
};

// Gives the owner full access to a folder of a staging folder and to every
// folder below it (files are left alone: a file there may be a hard link to
// one of the operator's).
void open_up(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir, ec))) return;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) open_up(it->path());
}

// Removes a staging folder, or a folder inside one, with all it holds. A
// folder in it that cannot be opened or emptied (an earlier output's folder
// made read-only, say) is opened up first.
void remove_tree(const fs::path& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
    if (!ec || !exists_no_follow(p)) return;
    open_up(p);
    fs::remove_all(p, ec);
}

// The staging folder's record of a job folder about to be exchanged: the
// job folder's name, then the names the run wrote into it, each ended by a
// NUL. After the exchange the staging folder holds the earlier job folder,
// and every entry of it that is not one of these names is the operator's.
constexpr const char* KEPT_RECORD = ".kept-entries";

std::string kept_record(const std::string& job, const std::set<std::string>& own) {
    std::string text = job + '\0';
    for (const std::string& name : own) text += name + '\0';
    return text;
}

// Moves the entries of an earlier job folder that are not the run's own
// (`own`) into the new one where it has no entry of the name, and makes the
// moves durable when any was made (or `moved` already). Each move leaves a
// whole job folder; one that fails leaves the entry where it is.
void move_over(const fs::path& earlier, const fs::path& target, const std::set<std::string>& own, bool moved) {
    std::error_code ec;
    std::vector<fs::path> left;
    for (fs::directory_iterator it(earlier, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (!own.count(utf8_of(name)) && !exists_no_follow(target / name)) left.push_back(name);
    }
    for (const fs::path& name : left) {
        std::error_code failed;
        fs::rename(earlier / name, target / name, failed);
        moved = moved || !failed;
    }
    if (!moved) return;
    try {
        sync_folder(target);
    } catch (const std::exception&) {
        // the output is in place; these moves only keep what was there
    }
}

// A run killed after its exchange and before it moved the operator's
// entries over (those made while it ran, or those it could not carry) left
// them in its staging folder: they go into the job folder, where that holds
// no entry of the name, before the staging folder is removed. (Killed before
// the exchange, the staging folder's job folder holds the run's own entries
// and copies of entries the job folder has: nothing moves.)
void recover_kept_entries(const fs::path& staging, const fs::path& out) {
    std::string text;
    try {
        text = read_file(staging / KEPT_RECORD);
    } catch (const std::exception&) {
        return;  // no record: the run was killed before it came near the exchange
    }
    std::vector<std::string> fields;
    for (std::size_t at = 0, end; (end = text.find('\0', at)) != std::string::npos; at = end + 1)
        fields.push_back(text.substr(at, end - at));
    if (fields.empty() || fields[0].empty()) return;
    const fs::path earlier = staging / path_from_utf8(fields[0]);
    const fs::path target = out / path_from_utf8(fields[0]);
    if (kind_of(earlier) != Kind::Folder || kind_of(target) != Kind::Folder) return;
    move_over(earlier, target, std::set<std::string>(fields.begin() + 1, fields.end()), false);
}

// Staging folders of earlier runs that no live run holds. (Called with the
// output folder held: a run's staging folder is held from its making on.)
void remove_stale_staging(const fs::path& out) {
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8_of(it->path().filename());
        if (!name.starts_with(STAGING_PREFIX) || !it->is_directory(ec) || it->is_symlink(ec)) continue;
        stale.push_back(it->path());
    }
    for (const fs::path& p : stale) {
        const int fd = lock_folder(p, false);
        if (fd < 0) continue;
        recover_kept_entries(p, out);
        remove_tree(p);
        unlock_folder(fd);
    }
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

// A failure to make the output folder or to write into it: the folder as
// the user gave it and the cause, as a folder (the file messages would call
// it a file). A folder the operating system does not let us touch keeps the
// permission message every file has. `nearest` is the nearest part of the
// path that stands (a folder): a folder missing although every part above it
// stands is one its file system does not take (a system folder such as
// /proc).
[[noreturn]] void folder_failure(const std::string& shown, const fs::path& folder, int err, bool making,
                                 const fs::path& nearest) {
    if (err == EACCES || err == EPERM) throw_file_error(folder, err, making ? "oluşturulamadı" : "yazılamadı");
    std::string cause = error_text(err);
    if (making && err == ENOENT && !nearest.empty())
        cause = marks::data(utf8_of(nearest)) + " içinde klasör oluşturulamıyor";
    const std::string message =
        (making ? "Klasör oluşturulamadı: " : "Klasöre yazılamadı: ") + marks::data(shown) + " (" + cause + ")";
    if (err == EROFS) throw PermissionDenied(message);
    throw IoError(message);
}

void move(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) throw_file_error(to, errno_of(ec), "taşınamadı");
}

}  // namespace

StagedOutput::StagedOutput(const std::string& out_dir)
    : out_text_(output_folder(out_dir)), out_(folder_path(out_text_)) {
    std::error_code ec;
    // The nearest part of the path that exists must be a folder: a file, a
    // FIFO or a folder below a file is named as what it is.
    fs::path nearest;
    for (fs::path p = out_.lexically_normal(); !p.empty();) {
        const fs::file_status st = fs::status(p, ec);
        if (st.type() != fs::file_type::not_found) {
            if (st.type() != fs::file_type::none && !fs::is_directory(st)) {
                const std::string part = marks::data(utf8_of(p));
                throw IoError("Klasör oluşturulamadı: " + marks::data(out_text_) +
                              (p == out_.lexically_normal() ? std::string(" (aynı adda bir dosya var)")
                                                           : " (" + part + " bir klasör değil)"));
            }
            if (st.type() != fs::file_type::none) nearest = p;
            break;
        }
        if (!p.has_relative_path() || p.parent_path() == p) break;
        p = p.parent_path();
    }
    ec.clear();
    fs::path full = fs::absolute(out_, ec).lexically_normal();
    if (full.has_parent_path() && full.filename().empty()) full = full.parent_path();
    for (fs::path p = full; !ec && !p.empty() && !exists_no_follow(p); p = p.parent_path()) {
        created_.insert(created_.begin(), p);
        if (p == p.parent_path()) break;
    }
    fs::create_directories(out_, ec);
    if (ec) folder_failure(out_text_, out_, errno_of(ec), true, nearest);
    // The output folder is held while what killed runs left is cleared and
    // this run's staging folder is made and taken: no other run's clearing
    // meets it before it is held, nor moves entries while another commits.
    const OutputLock held(out_);
    remove_stale_staging(out_);
    // A failure to make the staging folder is one of the output folder: the
    // message names that folder, as the user gave it.
#ifndef _WIN32
    // A fresh folder of a name no other run has (the system's own maker:
    // no random generator to start for six characters).
    std::string made = (out_ / (std::string(STAGING_PREFIX) + "XXXXXX")).string();
    if (::mkdtemp(made.data()) == nullptr) folder_failure(out_text_, out_, errno, false, {});
    staging_ = fs::path(made);
    name_ = staging_.filename().string();
#else
    for (int attempt = 0;; ++attempt) {
        std::string suffix;
        for (unsigned char c : crypto::random_bytes(6)) suffix += "0123456789abcdefghijklmnopqrstuv"[c & 31];
        name_ = std::string(STAGING_PREFIX) + suffix;
        staging_ = out_ / name_;
        if (fs::create_directory(staging_, ec)) break;
        if (ec || attempt > 16) folder_failure(out_text_, out_, ec ? errno_of(ec) : EEXIST, false, {});
    }
#endif
    lock_fd_ = lock_folder(staging_, true);
    staging_text_ = out_text_ + "/" + name_;
    // A file the run writes as it stands in the earlier output is linked to it.
    fresh_.emplace(staging_, out_);
}

StagedOutput::~StagedOutput() {
    fresh_.reset();
    remove_tree(staging_);
    unlock_folder(lock_fd_);
    if (committed_) return;
    std::error_code ec;
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
        if (!fs::remove(*it, ec)) break;  // not empty (or not ours to remove)
    }
}

void StagedOutput::commit(const std::vector<std::string>& written) {
    const OutputLock held(out_);
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(staging_, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(utf8_of(it->path().filename()));
    if (ec) throw_file_error(staging_, errno_of(ec), "okunamadı");
    std::sort(names.begin(), names.end());

    // Nothing of another kind is replaced: a file where the run puts a folder,
    // or a folder where it puts a file, is the operator's, and the run stops
    // before anything moves. Nor is a symbolic link: one in the place of the
    // job folder, its subprogram folder or its job list leads where the
    // operator wants the output (a share the machine reads); a real entry in
    // its place would leave the earlier job there for the machine to run.
    const std::string job = job_folder_of(written, staging_text_);
    auto refuse_other_kind = [&](const fs::path& staged, const fs::path& target, const std::string& shown) {
        const Kind has = kind_of(target);
        if (has == Kind::Link) {
            throw PermissionDenied((kind_of(staged) == Kind::Folder ? "Klasör yazılamadı: " : "Dosya yazılamadı: ") +
                                   marks::data(shown) + " (yerinde bir sembolik bağlantı var)");
        }
        if (kind_of(staged) == Kind::Folder) {
            if (has == Kind::File) throw IoError("Klasör oluşturulamadı: " + marks::data(shown) + " (aynı adda bir dosya var)");
        } else if (has == Kind::Folder) {
            throw IoError("Dosya yazılamadı: " + marks::data(shown) + " (aynı adda bir klasör var)");
        }
    };
    std::set<std::string> own;  // the names the run wrote into the job folder
    for (const std::string& name : names) {
        refuse_other_kind(staging_ / path_from_utf8(name), out_ / path_from_utf8(name), out_text_ + "/" + name);
    }
    const bool keeps = !job.empty() && kind_of(staging_ / path_from_utf8(job)) == Kind::Folder &&
                       kind_of(out_ / path_from_utf8(job)) == Kind::Folder;
    const fs::path staged_job = staging_ / path_from_utf8(job);
    const fs::path target_job = out_ / path_from_utf8(job);
    std::vector<fs::path> carried;  // folders made anew in the new job folder
    if (keeps) {
        for (fs::directory_iterator it(staged_job, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = utf8_of(it->path().filename());
            own.insert(name);
            refuse_other_kind(it->path(), target_job / it->path().filename(), out_text_ + "/" + job + "/" + name);
        }
        if (ec) throw_file_error(staged_job, errno_of(ec), "okunamadı");
        // The entries that are not the run's go into the new job folder
        // before it takes the old one's place; one that cannot be carried
        // whole is moved over after the exchange.
        for (fs::directory_iterator it(target_job, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path name = it->path().filename();
            if (own.count(utf8_of(name))) continue;
            const fs::path copy = staged_job / name;
            if (!carry_entry(it->path(), copy)) {
                remove_tree(copy);
            } else if (kind_of(copy) == Kind::Folder) {
                carried.push_back(name);
            }
        }
        if (ec) throw_file_error(target_job, errno_of(ec), "okunamadı");
        // Should the run be killed between the exchange and the last move of
        // the operator's entries, the next run finds them through this.
        write_file_durable(staging_ / KEPT_RECORD, kept_record(job, own));
    }
    // Everything in the staging folder reaches the disk before it is moved
    // into place.
    fresh_->sync();

    // What was done, to be undone in reverse when a later entry fails.
    enum class Step { Exchanged, Moved, MovedAside };
    struct Done {
        Step step;
        fs::path staged, target, aside;
    };
    std::vector<Done> done;
    try {
        for (const std::string& name : names) {
            const fs::path staged = staging_ / path_from_utf8(name);
            const fs::path target = out_ / path_from_utf8(name);
            if (!exists_no_follow(target)) {
                move(staged, target);
                done.push_back({Step::Moved, staged, target, {}});
            } else if (exchange(staged, target)) {
                done.push_back({Step::Exchanged, staged, target, {}});
            } else {
                const fs::path aside = staging_ / path_from_utf8(".old-" + name);
                move(target, aside);
                done.push_back({Step::MovedAside, staged, target, aside});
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
            if (it->step == Step::Exchanged) {
                try {
                    (void)exchange(it->staged, it->target);
                } catch (const std::exception&) {
                    // the failure being passed on is the one to report
                }
                continue;
            }
            if (exists_no_follow(it->target) && !exists_no_follow(it->staged))
                fs::rename(it->target, it->staged, undo);
            if (it->step == Step::MovedAside) fs::rename(it->aside, it->target, undo);
        }
        throw;
    }
    committed_ = true;
    if (!keeps) return;

    // The new output is in place, with every entry of the operator's. The
    // folders carried as copies give way to the originals, and what the
    // earlier job folder still holds that the new one lacks (an entry made
    // while the run went on, or one that could not be carried) moves over.
    // Each of these steps leaves a whole job folder; one that fails leaves
    // the copy.
    fs::path earlier;
    for (const Done& d : done) {
        if (d.target != target_job) continue;
        earlier = d.step == Step::Exchanged ? d.staged : d.aside;
    }
    if (earlier.empty()) return;
    bool moved = false;
    for (const fs::path& name : carried) {
        try {
            moved = exchange(earlier / name, target_job / name) || moved;
        } catch (const std::exception&) {
            // the copy stays, whole
        }
    }
    move_over(earlier, target_job, own, moved);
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
