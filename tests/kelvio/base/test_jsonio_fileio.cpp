#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cerrno>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <stdexcept>
#include <thread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "support/common.hpp"
#include "support/file_seams.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

TEST(JsonWriter, OneLineAndIndentedLayouts) {
    json::Json v = json::Json::object();
    v["z"] = 1;
    v["a"] = 60.0;
    v["t"] = "\xC3\xA7" "\"q\"\n\x01";
    v["l"] = json::Json::array({1e-05, true, nullptr, -3});
    v["e"] = json::Json::object();
    v["n"] = json::Json::array();
    EXPECT_EQ(json::dump(v),
              "{\"z\": 1, \"a\": 60.0, \"t\": \"\xC3\xA7\\\"q\\\"\\n\\u0001\", "
              "\"l\": [1e-05, true, null, -3], \"e\": {}, \"n\": []}");
    json::Json small = json::Json::object();
    small["k"] = json::Json::array({1.5, "x"});
    small["m"] = json::Json::object({{"a", 2}});
    EXPECT_EQ(json::dump(small, 2),
              "{\n  \"k\": [\n    1.5,\n    \"x\"\n  ],\n  \"m\": {\n    \"a\": 2\n  }\n}");
}

TEST(JsonWriter, ParseKeepsKeyOrderAndRejectsGarbage) {
    const auto v = json::parse("{\"b\": 1, \"a\": 2.0}");
    EXPECT_EQ(json::dump(v), "{\"b\": 1, \"a\": 2.0}");
    EXPECT_THROW(json::parse("{\"a\": ", "ayar dosyası"), InvalidValue);
}

namespace {

std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string nested_objects(int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "{\"a\": ";
    s += "1";
    return s.append(levels, '}');
}

}  // namespace

// Up to the limit a file reads; one level more, or a hostile file many
// thousand levels deep, is malformed and refused without exhausting the stack.
TEST(JsonReader, NestingPastTheLimitIsMalformed) {
    const int limit = json::MAX_DEPTH;
    struct Case {
        const char* what;
        std::string text;
        bool reads;
    };
    const Case cases[] = {
        {"arrays at the limit", nested_arrays(limit), true},
        {"arrays one past", nested_arrays(limit + 1), false},
        {"objects at the limit", nested_objects(limit), true},
        {"objects one past", nested_objects(limit + 1), false},
        {"arrays in an object, one past", "{\"k\": " + nested_arrays(limit) + "}", false},
        {"brackets inside a text do not count", "[\"" + std::string(100000, '[') + "\"]", true},
        {"an escaped quote does not end the text", "[\"\\\"[[[{{\", " + nested_arrays(limit - 1) + "]", true},
        {"60000 arrays", nested_arrays(60000), false},
        {"100000 objects", nested_objects(100000), false},
        {"100000 arrays never closed", std::string(100000, '['), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.reads) {
            const json::Json v = json::parse(c.text);
            const json::Json copy = v;
            EXPECT_EQ(json::parse(json::dump(copy, 2)), v);
        } else {
            try {
                (void)json::parse(c.text, "ayar dosyası");
                ADD_FAILURE() << "read";
            } catch (const InvalidValue& e) {
                EXPECT_STREQ(e.what(), "ayar dosyası okunamadı: geçersiz JSON");
            }
        }
    }
}

// The writer never recurses past the limit either: a value built deeper in
// memory is refused, in both layouts.
TEST(JsonWriter, RefusesAValueNestedPastTheLimit) {
    json::Json v = 1;
    for (int i = 0; i < json::MAX_DEPTH; ++i) {
        json::Json outer = json::Json::array();
        outer.push_back(std::move(v));
        v = std::move(outer);
    }
    std::string inner = std::string(json::MAX_DEPTH, '[') + "1" + std::string(json::MAX_DEPTH, ']');
    EXPECT_EQ(json::dump(v), inner);
    json::Json deeper = json::Json::array();
    deeper.push_back(std::move(v));
    EXPECT_THROW((void)json::dump(deeper), InvalidValue);
    EXPECT_THROW((void)json::dump(deeper, 2), InvalidValue);
}

class FileIo : public ::testing::Test {
protected:
    void SetUp() override { dir = kelvio::test::fresh_test_dir("kelvio-fileio"); }
    void TearDown() override {
        set_resource_provider(std::nullopt);
        fs::remove_all(dir);
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.insert(utf8_of(e.path().filename()));
        return out;
    }
    fs::path dir;
};

TEST_F(FileIo, DurableWriteReplacesWholeAndKeepsMode) {
    const fs::path f = dir / "job.jbx";
    write_file_durable(f, "first");
#ifndef _WIN32
    ::chmod(f.c_str(), 0640);
#endif
    write_file_durable(f, std::string("second\r\n\0x", 10));
    EXPECT_EQ(read_file(f), std::string("second\r\n\0x", 10));
#ifndef _WIN32
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
#endif
    // no temporary file is left behind
    EXPECT_EQ(names(), std::set<std::string>{"job.jbx"});
}

// A file is read into a text of its size: every size around the reader's
// buffer edges reads whole, and a file whose size the system does not know
// beforehand (a /proc file says 0) is read to its end.
TEST_F(FileIo, FilesReadWholeWhateverTheirSize) {
    for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, 65536u, 70001u}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + size) & 0xFF);
        const fs::path f = dir / ("size-" + std::to_string(size));
        std::ofstream(f, std::ios::binary) << bytes;
        EXPECT_EQ(read_file(f), bytes) << size;
    }
#ifdef __linux__
    std::ifstream proc("/proc/self/maps", std::ios::binary);
    const std::string head((std::istreambuf_iterator<char>(proc)), std::istreambuf_iterator<char>());
    const std::string read = read_file(path_from_utf8("/proc/self/maps"));
    EXPECT_GT(read.size(), 4096u);
    // the first mapping (the program) stands first in both
    EXPECT_EQ(read.substr(0, read.find('\n')), head.substr(0, head.find('\n')));
#endif
}

TEST_F(FileIo, FailuresAreReportedNotSwallowed) {
    EXPECT_THROW(read_file(dir / "missing.txt"), NotFound);
    EXPECT_THROW(write_file_durable(dir / "no-such-dir" / "x.txt", "x"), NotFound);
    EXPECT_THROW(read_file(dir), IoError);
#ifndef _WIN32
    if (::geteuid() != 0) {
        fs::create_directories(dir / "ro");
        ::chmod((dir / "ro").c_str(), 0500);
        EXPECT_THROW(write_file_durable(dir / "ro" / "x.txt", "x"), PermissionDenied);
    }
#endif
    try {
        read_file(dir / "missing.txt");
    } catch (const NotFound& e) {
        EXPECT_NE(std::string(e.what()).find("Dosya bulunamad\xC4\xB1"), std::string::npos);
    }
}

#ifndef _WIN32
// Symbolic links are a POSIX matter here: Windows makes them only with
// administrator rights.
TEST_F(FileIo, SavesWriteThroughSymbolicLinks) {
    fs::create_directories(dir / "real");
    const fs::path target = dir / "real" / "job.jbx";
    write_file_durable(target, "old");
    fs::create_symlink("real/job.jbx", dir / "link.jbx");   // relative, from the link's folder
    fs::create_symlink(dir / "link.jbx", dir / "chain.jbx");  // a link to a link
    fs::create_symlink("real/new.jbx", dir / "dangling.jbx");
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");

    write_file_durable(dir / "link.jbx", "through the link");
    EXPECT_EQ(read_file(target), "through the link");
    write_file_durable(dir / "chain.jbx", "through two links");
    EXPECT_EQ(read_file(target), "through two links");
    write_file_durable(dir / "dangling.jbx", "made");
    EXPECT_EQ(read_file(dir / "real" / "new.jbx"), "made");
    for (const char* link : {"link.jbx", "chain.jbx", "dangling.jbx"}) {
        EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    }
    EXPECT_EQ(final_target(dir / "chain.jbx"), dir / "real" / "job.jbx");
    try {
        write_file_durable(dir / "loop-a", "x");
        ADD_FAILURE() << "a link loop was written";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "Dosya yazılamadı: " + utf8_of(dir / "loop-a") +
                                             " (çok fazla sembolik bağlantı)");
    }
}

#endif

#ifndef _WIN32
// Only plain files are read: a FIFO, a device or a socket under the name (or
// behind a link) is refused at once, never waited on; a link is refused too
// where the caller asks. The refusal names the file in Turkish.
TEST_F(FileIo, OnlyPlainFilesAreReadAndNothingWaits) {
    const fs::path plain = dir / "plain.txt";
    write_file_durable(plain, "0123456789abcdefXYZ");
    const fs::path fifo = dir / "request.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path sock = dir / "sock";
    const int sfd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sfd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(sfd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    fs::create_symlink(fifo, dir / "to-fifo");
    fs::create_symlink(plain, dir / "to-plain");

    struct Case {
        const char* name;
        fs::path path;
        ReadOptions options;
    };
    const Case refused[] = {
        {"device", "/dev/null", {}},
        {"socket", sock, {}},
        {"link to a FIFO", dir / "to-fifo", {}},
        {"link refused", dir / "to-plain", {.refuse_links = true}},
        {"FIFO", fifo, {}},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(test::failure_of<WrongKind>([&] { read_file(c.path, c.options); }),
                  "Dosya okunamadı: " + utf8_of(c.path) + " (normal bir dosya değil)")
            << c.name;
    }
    ::close(sfd);
    EXPECT_EQ(read_file(dir / "to-plain"), "0123456789abcdefXYZ");
    EXPECT_EQ(read_file(plain, {.refuse_links = true}), "0123456789abcdefXYZ");
    EXPECT_EQ(read_file(plain, {.limit = 16}), "0123456789abcdef");
    EXPECT_EQ(read_file(plain, {.limit = 0}), "");
    EXPECT_EQ(read_file(plain, {.limit = 100}), "0123456789abcdefXYZ");
    EXPECT_THROW(read_file(dir / "missing", {.refuse_links = true}), NotFound);
    EXPECT_THROW(read_file(dir, {.refuse_links = true}), IoError);
}

// The writer takes what the reader takes: a FIFO or a device node under the
// name, or at the end of the user's own link, is refused and stays what it
// was (a rename would put a plain file in its place, a system device
// included when run as root). The device is made in the test's own folder;
// without the right to make one that case is left out.
TEST_F(FileIo, OnlyPlainFilesAreReplaced) {
    const fs::path fifo = dir / "job.jbx";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path device = dir / "null-device";
    const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    fs::create_symlink(fifo, dir / "to-fifo.jbx");
    fs::create_symlink("null-device", dir / "to-device.jbx");
    std::vector<fs::path> refused = {fifo, dir / "to-fifo.jbx"};
    if (have_device) refused.insert(refused.end(), {device, dir / "to-device.jbx"});
    for (const fs::path& p : refused) {
        EXPECT_EQ(test::failure_of<WrongKind>([&] { write_file_durable(p, "saved"); }),
                  "Dosya yazılamadı: " + utf8_of(p) + " (normal bir dosya değil)")
            << p;
        // (a first-version copy beside it reads the same refusal)
        EXPECT_THROW(backup_first_version(p), WrongKind) << p;
    }
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
    if (have_device) {
        EXPECT_TRUE(fs::is_character_file(fs::symlink_status(device)));
    }
    EXPECT_TRUE(fs::is_symlink(dir / "to-fifo.jbx"));
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_FALSE(utf8_of(e.path().filename()).find(".tmp-") != std::string::npos) << e.path();
    // A plain file and a name that is free are written as ever.
    write_file_durable(dir / "plain.jbx", "saved");
    write_file_durable(dir / "plain.jbx", "saved again");
    EXPECT_EQ(read_file(dir / "plain.jbx"), "saved again");
    if (!have_device) GTEST_SKIP() << "no right to make a device node: the device cases were left out";
}

// A link is followed only when it is ours or root's: in a folder others can
// write, another account's link would aim our save at any file of ours. A
// link is refused altogether where the caller asks. Making a link of another
// account needs root.
TEST_F(FileIo, SavesFollowOnlyTheUsersOwnOrRootsLinks) {
    const fs::path victim = dir / "victim.jbx";
    write_file_durable(victim, "the user's own file");
    const fs::path own = dir / "own.jbx";
    fs::create_symlink(victim, own);
    EXPECT_EQ(test::failure_of<PermissionDenied>([&] { write_file_durable(own, "x", {.refuse_links = true}); }),
              "Dosya yazılamadı: " + utf8_of(own) + " (yerinde bir sembolik bağlantı var)");
    EXPECT_EQ(read_file(victim), "the user's own file");

    if (::geteuid() != 0) GTEST_SKIP() << "a link of another account needs root to make";
    const uid_t stranger = 4242;
    const fs::path planted = dir / "planted.jbx";
    fs::create_symlink(victim, planted);
    ASSERT_EQ(::lchown(planted.c_str(), stranger, stranger), 0);
    const fs::path chain = dir / "chain.jbx";  // ours, to the other account's link
    fs::create_symlink(planted, chain);
    const fs::path via_root = dir / "via-root.jbx";  // root's (ours here), to ours
    fs::create_symlink(own, via_root);
    struct Case {
        fs::path given;
        fs::path named;  // the link the refusal names
    };
    for (const Case& c : {Case{planted, planted}, Case{chain, chain}}) {
        EXPECT_EQ(test::failure_of<PermissionDenied>([&] { write_file_durable(c.given, "aimed"); }),
                  "Dosya yazılamadı: " + utf8_of(c.named) + " (başka bir kullanıcının sembolik bağlantısı)")
            << c.given;
        EXPECT_EQ(read_file(victim), "the user's own file");
        EXPECT_TRUE(fs::is_symlink(c.given));
    }
    write_file_durable(via_root, "through root's and our links");
    EXPECT_EQ(read_file(victim), "through root's and our links");
}

#endif

// A save killed half way leaves its temporary; the next save of the file
// removes it, but never the temporary of a save still under way (caught here
// just before its rename while a second save of the same file runs).
TEST_F(FileIo, AnotherSaveRemovesOnlyTheTemporariesOfKilledSaves) {
    const fs::path f = dir / "job.jbx";
    write_file_durable(f, "old");
    fs::path killed;
    {
        const test::ScopedBeforeReplace kill([&](const fs::path& tmp) {
            killed = tmp;
            throw std::runtime_error("killed");
        });
        EXPECT_THROW(write_file_durable(f, "lost"), std::runtime_error);
    }
    ASSERT_TRUE(fs::exists(killed));
    EXPECT_EQ(killed.parent_path(), dir);

    fs::path live;
    bool live_kept = false, killed_gone = false;
    {
        const test::ScopedBeforeReplace second_save([&](const fs::path& tmp) {
            if (!live.empty()) return;
            live = tmp;
            write_file_durable(f, "second");
            live_kept = fs::exists(live);
            killed_gone = !fs::exists(killed);
        });
        write_file_durable(f, "first");
    }
    EXPECT_TRUE(live_kept) << "the temporary of a save under way was removed";
    EXPECT_TRUE(killed_gone) << "the temporary of a killed save stayed";
    EXPECT_EQ(read_file(f), "first");
    EXPECT_EQ(names(), std::set<std::string>{"job.jbx"});
}

// Two saves of one file at once (two windows, two instances): the second
// save runs whole in the moment after the first made its temporary and
// before it holds it. Its clean-up must not make the first fail, and the
// file is the first save's bytes, whole.
TEST_F(FileIo, ASaveRunningBesideAnotherNeverFailsIt) {
    const fs::path f = dir / "job.jbx";
    write_file_durable(f, "old");
    int made = 0;
    {
        const test::ScopedTemporaryMade second_save([&](const fs::path&) {
            if (made++ == 0) write_file_durable(f, "second");
        });
        EXPECT_NO_THROW(write_file_durable(f, "first"));
    }
    EXPECT_GE(made, 2);
    EXPECT_EQ(read_file(f), "first");
    EXPECT_EQ(names(), std::set<std::string>{"job.jbx"});
}

// A bounded round of two writers saving one file over and over, each with
// its own descriptors: no save fails, and every read finds one save's bytes.
TEST_F(FileIo, TwoWritersOfOneFileEachSeeWholeSaves) {
    const fs::path f = dir / "settings.json";
    write_file_durable(f, std::string(4096, 'a'));
    auto whole = [](const std::string& s) {
        return s.size() == 4096 && s.find_first_not_of(s[0]) == std::string::npos;
    };
    std::atomic<int> failures{0}, torn{0};
    auto writer = [&](char first) {
        for (int round = 0; round < 40; ++round) {
            try {
                write_file_durable(f, std::string(4096, static_cast<char>(first + round % 8)));
                if (!whole(read_file(f))) ++torn;
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    std::thread one(writer, 'b');
    std::thread two(writer, 'k');
    one.join();
    two.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(whole(read_file(f)));
    EXPECT_EQ(names(), std::set<std::string>{"settings.json"});
}

#ifndef _WIN32
TEST_F(FileIo, TemporariesOfAKilledSaveGoAtTheNextSave) {
    const fs::path f = dir / "job.jbx";
    write_file_durable(dir / ".job.jbx.tmp-Ab12Cd", "left by a killed save");
    write_file_durable(dir / ".job.jbx.tmp-Held00", "a save under way");
    write_file_durable(dir / ".other.jbx.tmp-Ab12Cd", "another file's");
    write_file_durable(dir / ".job.jbx.tmp-toolong", "not a temporary name");
    const int held = ::open((dir / ".job.jbx.tmp-Held00").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    write_file_durable(f, "saved");
    ::close(held);
    EXPECT_EQ(names(), (std::set<std::string>{"job.jbx", ".job.jbx.tmp-Held00", ".other.jbx.tmp-Ab12Cd",
                                              ".job.jbx.tmp-toolong"}));
}
#endif

TEST_F(FileIo, FileSystemFailuresReadInTurkish) {
    const fs::path f = dir / "job.jbx";
    write_file_durable(f, "old");
    {
        const test::ScopedWriteFault full([](const fs::path&) { return ENOSPC; });
        try {
            write_file_durable(f, "new");
            ADD_FAILURE() << "no failure";
        } catch (const IoError& e) {
            EXPECT_EQ(std::string(e.what()), "Dosya yazılamadı: " + utf8_of(f) + " (diskte yer kalmadı)");
        }
    }
    EXPECT_EQ(read_file(f), "old");
    for (int err : {ENOSPC,
#ifdef EDQUOT
                    EDQUOT,
#endif
                    EIO, EFBIG, EISDIR, ENAMETOOLONG, EMFILE, 9999}) {
        const std::string text = error_text(err);
        EXPECT_EQ(text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << text;
        EXPECT_NE(text, std::string(std::strerror(err))) << text;
    }
}

#ifndef _WIN32  // Windows writes the rename through with the file
// A save is done once the folder's new entry is on the disk: a failed sync of
// the folder fails the save, where it was once passed over.
TEST_F(FileIo, FailedSyncOfTheFolderAfterTheRenameFailsTheSave) {
    const fs::path f = dir / "job.jbx";
    write_file_durable(f, "old");
    {
        const test::ScopedWriteFault folder_fails([&](const fs::path& target) { return target == dir ? EIO : 0; });
        try {
            write_file_durable(f, "new");
            ADD_FAILURE() << "no failure";
        } catch (const IoError& e) {
            EXPECT_EQ(std::string(e.what()), "Dosya yazılamadı: " + utf8_of(dir) + " (giriş/çıkış hatası)");
        }
    }
    EXPECT_EQ(read_file(f), "new");  // the rename itself had happened
}
#endif

#ifndef _WIN32  // writes in place into a fresh folder are a POSIX path; Windows saves each file durably
// Whether a write replaced the file (a new file renamed over it) or wrote
// into it: a second hard link sees the bytes only in the second case.
bool written_in_place(const fs::path& f, const std::function<void()>& write) {
    const fs::path twin = utf8_of(f) + ".twin";
    fs::remove(twin);
    fs::create_hard_link(f, twin);
    write();
    const bool same = read_file(twin) == read_file(f);
    fs::remove(twin);
    return same;
}

TEST_F(FileIo, WritesIntoAFreshFolderGoStraightAndAreSyncedTogether) {
    const fs::path run = dir / "run";
    const fs::path beside = dir / "run-other";  // shares the folder's name as a prefix
    fs::create_directories(run / "job" / "macros");
    fs::create_directories(beside);
    fs::create_symlink(beside / "linked.nc", run / "job" / "link.nc");
    write_file_durable(run / "job" / "a.csv", "before");
    write_file_durable(beside / "b.nc", "before");
    {
        FreshFolderWrites fresh(dir / "." / "run" / "");
        EXPECT_TRUE(written_in_place(run / "job" / "a.csv", [&] { write_file_durable(run / "job" / "a.csv", "one"); }));
        write_file_durable(run / "job" / "macros" / "L1.nc", "first");
        ::chmod((run / "job" / "macros" / "L1.nc").c_str(), 0640);
        write_file_durable(run / "job" / "macros" / "L1.nc", "second");
        write_file_durable(run / "job" / "gone.nc", "x");
        fs::remove(run / "job" / "gone.nc");
        // Outside the folder, and through a link, the ordinary way.
        EXPECT_FALSE(written_in_place(beside / "b.nc", [&] { write_file_durable(beside / "b.nc", "beside"); }));
        write_file_durable(run / "job" / "link.nc", "through the link");
        EXPECT_TRUE(fs::is_symlink(run / "job" / "link.nc"));
        EXPECT_EQ(read_file(beside / "linked.nc"), "through the link");
        // The test seam still fails a write before anything is written.
        {
            const test::ScopedWriteFault full([](const fs::path&) { return ENOSPC; });
            EXPECT_THROW(write_file_durable(run / "job" / "a.csv", "full"), IoError);
        }
        fresh.sync();
    }
    EXPECT_EQ(read_file(run / "job" / "a.csv"), "one");
    EXPECT_EQ(read_file(run / "job" / "macros" / "L1.nc"), "second");
    EXPECT_EQ(read_file(beside / "b.nc"), "beside");
    struct stat st {};
    ASSERT_EQ(::stat((run / "job" / "macros" / "L1.nc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Without the scope a write inside replaces the file again.
    EXPECT_FALSE(written_in_place(run / "job" / "a.csv", [&] { write_file_durable(run / "job" / "a.csv", "two"); }));
}

// A file of a fresh folder that its earlier version holds byte for byte
// becomes a second name of that file; any other file is written as its own,
// and the earlier version is never written into.
TEST_F(FileIo, FreshFolderLinksFilesThatItsEarlierVersionHoldsAsThey) {
    const fs::path earlier = dir / "out";
    const fs::path run = dir / "out" / ".run";
    fs::create_directories(earlier / "job" / "macros");
    struct Case {
        const char* name;
        std::string earlier_bytes;  // empty: no earlier version
        std::string bytes;
        bool linked;
        std::function<void(const fs::path&)> shape;  // done to the earlier version
    };
    const Case cases[] = {
        {"same.nc", "L1\r\nN20 M17\r\n", "L1\r\nN20 M17\r\n", true, nullptr},
        {"other.nc", "L2\r\nN20 M17\r\n", "L2\r\nN20 M30\r\n", false, nullptr},
        {"longer.nc", "L3\r\n", "L3\r\nN20\r\n", false, nullptr},
        {"new.nc", "", "L4\r\n", false, nullptr},
        {"two-names.nc", "L5\r\n", "L5\r\n", false,
         [&](const fs::path& p) { fs::create_hard_link(p, dir / "elsewhere.nc"); }},
        {"own-mode.nc", "L6\r\n", "L6\r\n", false, [](const fs::path& p) { ::chmod(p.c_str(), 0600); }},
        {"a-link.nc", "", "L7\r\n", false,
         [&](const fs::path& p) {
             write_file_durable(dir / "target.nc", "L7\r\n");
             fs::create_symlink(dir / "target.nc", p);
         }},
    };
    for (const Case& c : cases) {
        const fs::path old = earlier / "job" / "macros" / c.name;
        if (!c.earlier_bytes.empty()) write_file_durable(old, c.earlier_bytes);
        if (c.shape) c.shape(old);
    }
    fs::create_directories(run / "job" / "macros");
    {
        FreshFolderWrites fresh(run, earlier);
        for (const Case& c : cases) write_file_durable(run / "job" / "macros" / c.name, c.bytes);
        struct stat a {}, b {};
        ASSERT_EQ(::stat((earlier / "job" / "macros" / "same.nc").c_str(), &a), 0);
        ASSERT_EQ(::stat((run / "job" / "macros" / "same.nc").c_str(), &b), 0);
        EXPECT_EQ(a.st_ino, b.st_ino);
        // A linked file written again gets a file of its own.
        write_file_durable(run / "job" / "macros" / "same.nc", "L1\r\nN20 M30\r\n");
        fresh.sync();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path old = earlier / "job" / "macros" / c.name;
        const fs::path made = run / "job" / "macros" / c.name;
        struct stat a {}, b {};
        ASSERT_EQ(::stat(made.c_str(), &b), 0);
        const bool same_file = ::stat(old.c_str(), &a) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
        if (std::string(c.name) == "same.nc") {
            EXPECT_FALSE(same_file);
            EXPECT_EQ(read_file(made), "L1\r\nN20 M30\r\n");
        } else {
            EXPECT_EQ(same_file, c.linked);
            EXPECT_EQ(read_file(made), c.bytes);
        }
        if (!c.earlier_bytes.empty()) {
            EXPECT_EQ(read_file(old), c.earlier_bytes);
        }
    }
    EXPECT_EQ(read_file(dir / "target.nc"), "L7\r\n");
}
#endif

TEST_F(FileIo, FirstVersionBackupIsKept) {
    const fs::path f = dir / "MX.tool";
    backup_first_version(f);  // nothing to back up yet
    EXPECT_FALSE(fs::exists(dir / "MX.tool.bak"));
    write_file_durable(f, "v1");
    backup_first_version(f);
    write_file_durable(f, "v2");
    backup_first_version(f);
    EXPECT_EQ(read_file(dir / "MX.tool.bak"), "v1");
}

TEST_F(FileIo, BackupCopyReplacesTheOlderCopyAndKeepsTheTimes) {
    const fs::path f = dir / "post.PP";
    backup_copy(f);  // nothing to back up yet
    EXPECT_FALSE(fs::exists(dir / "post.PP.bak"));
    write_file_durable(f, "v1");
    const auto old_time = fs::last_write_time(f) - std::chrono::hours(30);
    fs::last_write_time(f, old_time);
    backup_copy(f);
    EXPECT_EQ(read_file(dir / "post.PP.bak"), "v1");
    EXPECT_EQ(fs::last_write_time(dir / "post.PP.bak"), old_time);
    write_file_durable(f, "v2");
    backup_copy(f);
    EXPECT_EQ(read_file(dir / "post.PP.bak"), "v2");
}

TEST_F(FileIo, ResourcePathsGoThroughTheProvider) {
    const std::string res = "kelvio-machine://MX_340_70/MX_340_70.mcf";
    EXPECT_TRUE(is_resource_path(res));
    EXPECT_THROW(read_bytes(res), PermissionDenied);
    EXPECT_THROW(write_bytes(res, "x"), PermissionDenied);
    std::string stored = "mcf";
    set_resource_provider(ResourceProvider{
        [&](const std::string& p) -> std::optional<std::string> {
            if (p == res) return stored;
            return std::nullopt;
        },
        [&](const std::string& p, std::string_view b) {
            if (p != res) return false;
            stored = std::string(b);
            return true;
        }});
    EXPECT_EQ(read_bytes(res), "mcf");
    write_bytes(res, "new");
    EXPECT_EQ(read_bytes(res), "new");
    EXPECT_THROW(read_bytes(std::string("kelvio-machine://MX_340_70/other")), NotFound);
    const fs::path f = dir / "plain.txt";
    write_bytes(utf8_of(f), "disk");
    EXPECT_EQ(read_bytes(f), "disk");
}
