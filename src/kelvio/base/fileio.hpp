#pragma once
// Reading and writing whole files.
//
// Every file that replaces another is written durably: a temporary file in the
// same folder, flushed and fsync'ed, then atomically renamed over the target,
// so a crash or a full disk never leaves a half-written file behind.
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "kelvio/base/textnum.hpp"

namespace kelvio {

// Paths that begin with this prefix name files of the built-in machine package;
// they are plain strings and never normalised.
inline constexpr std::string_view RESOURCE_SCHEME = "kelvio-machine://";

bool is_resource_path(std::string_view path);


// Resource seam: the built-in machine package installs a provider that serves
// resource paths from memory (and may accept writes). Without a provider,
// reading or writing a resource path is a PermissionDenied failure (the
// package is not loaded).
struct ResourceProvider {
    std::function<std::optional<std::string>(const std::string& path)> read;
    // Returns false when the path is not one the provider can write.
    std::function<bool(const std::string& path, std::string_view bytes)> write;
};
void set_resource_provider(std::optional<ResourceProvider> provider);

// The bytes of a file, or of a resource path through the provider.
// Missing file: NotFound; no permission: PermissionDenied; other: IoError.
std::string read_bytes(const std::string& path);
std::string read_bytes(const std::filesystem::path& path);

// Writes through the provider for resource paths, else durably to disk.
void write_bytes(const std::string& path, std::string_view bytes);

// How a file is read from disk.
struct ReadOptions {
    // A symbolic link under the name is refused, not followed (files in a
    // folder that another program writes).
    bool refuse_links = false;
    // At most this many bytes from the start of the file.
    std::size_t limit = std::numeric_limits<std::size_t>::max();
};

// Raw disk access without the resource seam; every file from outside is read
// through it. Only a plain file is read: the open never waits (a FIFO or a
// device cannot hold the caller up), and a FIFO, device or socket is refused
// as WrongKind ("Dosya okunamadı: <path> (normal bir dosya değil)"), as is a
// link when refused. Missing file: NotFound; a folder, other failures: IoError.
std::string read_file(const std::filesystem::path& path, const ReadOptions& options = {});
std::string read_file(const std::string& path, const ReadOptions& options = {}) = delete;
// How a file is written.
struct WriteOptions {
    // A symbolic link under the name is refused, not written through (a name
    // the program derives, beside a file the user chose).
    bool refuse_links = false;
};

// Temporary file in the same folder, fsync, atomic rename, fsync of the folder.
// The file mode of an existing target is kept (new files get 0644 & ~umask).
// A symbolic link of the user's own or of root's is written through: its
// final target gets the new bytes and the link stays; a link that another
// account made is refused (PermissionDenied), as is any link when refused. Temporaries of the same file that a killed save left
// behind (no live writer holds them) are removed; two saves of one file at
// once both succeed, and the file holds the bytes of one of them, whole.
// Only a plain file is replaced: a FIFO, device or socket under the name, or
// at the end of its links, is refused as WrongKind ("Dosya yazılamadı:
// <path> (normal bir dosya değil)"), as the reader refuses it.
// Failure leaves the target untouched and raises IoError / PermissionDenied.
void write_file_durable(const std::filesystem::path& path, std::string_view bytes,
                        const WriteOptions& options = {});
void write_file_durable(const std::string& path, std::string_view bytes, const WriteOptions& options = {}) = delete;

// Writes into a folder that nobody sees yet (the staging folder of a run,
// moved into place whole once it is complete). While one is open on this
// thread, a durable write of a file inside `root` goes straight into the file:
// the folder itself is the temporary, so no temporary file, rename or sync is
// made per file, and the file's data starts on its way to the disk at once.
// sync() then makes everything in `root` durable (every file written so far,
// every folder and entry made in it) in one round: on Linux one sync of the
// file system that holds it, elsewhere each file and each folder from theirs
// up to `root` once; it must succeed before the folder is moved into place.
// Writes outside `root`, and a write through a symbolic link, take the
// ordinary durable way. Scopes do not nest.
//
// `earlier`, when given, is the folder whose entries the fresh folder's will
// take the place of (the same paths below it). A file whose earlier version
// there holds the very bytes, as a plain file of this user's with the mode a
// new file gets and no other name, becomes a second name of that file
// instead of being written: nothing new goes to the disk, and removing the
// earlier version later frees nothing. Only the very file compared becomes
// the second name: one that another run put under the name meanwhile is not. Such a file is never written into; a
// later write of its path makes a file of its own.
class FreshFolderWrites {
public:
    explicit FreshFolderWrites(const std::filesystem::path& root, const std::filesystem::path& earlier = {});
    ~FreshFolderWrites();
    FreshFolderWrites(const FreshFolderWrites&) = delete;
    FreshFolderWrites& operator=(const FreshFolderWrites&) = delete;

    // File failures: IoError / PermissionDenied naming the path.
    void sync();
    // Internal: takes a write of `path` when it belongs to this folder.
    bool write(const std::filesystem::path& path, std::string_view bytes);

private:
    bool link_earlier(const std::filesystem::path& path, std::string_view bytes);

    std::filesystem::path root_;
    std::filesystem::path earlier_;
    std::vector<std::filesystem::path> files_;  // in order of first writing
    std::vector<std::string> known_;             // the same, sorted, as text
    std::vector<std::string> linked_;            // files that are earlier versions, sorted
};

// Removes from `dir` the temporaries that killed saves left (no live save
// holds them) of every file whose name `is_target` accepts: for files whose
// name changes from one save to the next, whose own later saves therefore
// never meet them. A save's temporary is ".<name>.tmp-" and a unique tail.
void remove_stale_temporaries(const std::filesystem::path& dir,
                              const std::function<bool(std::string_view name)>& is_target);

// Makes the entries of a folder (names made, moved in or removed) durable.
// The write-fault seam below is asked about the folder first. Failures:
// IoError / PermissionDenied naming the folder. (Windows: nothing to do, the
// moves are written through.)
void sync_folder(const std::filesystem::path& dir);

// The file a path finally names: symbolic links followed one by one (a
// relative link from the link's own folder); a dangling link names the file
// it would create. A save replaces this file and keeps the links. A link
// owned by an account other than ours and root's is not followed:
// PermissionDenied ("Dosya yazılamadı: <path> (başka bir kullanıcının
// sembolik bağlantısı)").
std::filesystem::path final_target(const std::filesystem::path& path);

// Test seam: while set, every durable disk write first asks it about its
// target; a non-zero errno value makes that write fail as the file system
// would have, before anything is written.
void set_write_fault(std::function<int(const std::filesystem::path& target)> fault);

// Test seam: while set, every durable disk write calls it with its temporary
// once the new bytes are on disk, just before the temporary replaces the
// target (a save caught half way).
void set_before_replace(std::function<void(const std::filesystem::path& temporary)> hook);

// Test seam: while set, every durable disk write calls it with its temporary
// as soon as the temporary is made, before the save holds it as its own (the
// moment in which the clean-up of another save may come upon it).
void set_temporary_made(std::function<void(const std::filesystem::path& temporary)> hook);

// Copies `path` to `path + ".bak"` unless that backup already exists (the
// first version a file replaces is kept), with the file's access and
// modification times. Does nothing when `path` is missing.
void backup_first_version(const std::filesystem::path& path);
void backup_first_version(const std::string& path) = delete;

// Copies `path` to `path + ".bak"` with the file's access and modification
// times, replacing an older backup (a copy before every save). Does nothing
// when `path` is missing.
void backup_copy(const std::filesystem::path& path);
void backup_copy(const std::string& path) = delete;

// The Turkish text of a system error number ("diskte yer kalmadı", ...).
std::string error_text(int errno_value);

// The system error number of a failure the file system library gave: on
// Windows its code is the system's own (ERROR_PATH_NOT_FOUND is 3, which as
// an error number is ESRCH), so the messages and failure kinds built on the
// error numbers take it through this.
inline int errno_of(const std::error_code& ec) { return ec.default_error_condition().value(); }

// The Turkish message for a failed file operation, naming the path.
[[noreturn]] void throw_file_error(const std::filesystem::path& path, int errno_value,
                                   std::string_view action);

}  // namespace kelvio
