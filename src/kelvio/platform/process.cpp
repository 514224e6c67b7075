/*
 * Starts a program with arguments and an optional working folder, and returns an object to poll,
 * wait for or kill it. Windows needs the arguments joined into one quoted command line, while
 * POSIX passes them as an array to posix_spawn; a failed start throws through not_started on both.
 * The returned object owns the process handle or the duty to collect the pid, and destroying it
 * does not end the child. On POSIX an exit status can be collected only once, so PosixChild caches
 * it under a mutex that its methods share.
 */
#include "kelvio/platform/process.hpp"
#include "kelvio/platform/wide.hpp"

#include <mutex>
#include <thread>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

// Declared by hand, as POSIX asks of programs that use it; start_process passes it on so that the
// child inherits the environment.
extern char** environ;
#endif

namespace kelvio::platform {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void not_started(const fs::path& program, const std::string& reason) {
    throw IoError("Program başlatılamadı: " + marks::data(utf8_of(program)) + " (" + reason + ")");
}

}  // namespace

#ifdef _WIN32

namespace {

using kelvio::platform::wide;

// One argument quoted by the rules the C runtime uses to split a command line.
void append_quoted(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line += L' ';
    // An empty argument must take the quoted path, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    // The loop has no condition of its own: it ends at the break below, after any trailing
    // backslashes are handled.
    for (auto it = arg.begin();; ++it) {
        std::size_t slashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++slashes;
        }
        if (it == arg.end()) {
            line.append(slashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // Doubled, plus one to escape the quote itself: one backslash and a quote become three
            // backslashes and a quote.
            line.append(slashes * 2 + 1, L'\\');
        } else {
            // Backslashes before an ordinary character are literal, so C:\my dir keeps its single
            // one.
            line.append(slashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

class WinChild : public ChildProcess {
public:
    explicit WinChild(HANDLE h) : h_(h) {}
    // Releases the handle only; a child that is still running goes on.
    ~WinChild() override { CloseHandle(h_); }
    bool running() override { return WaitForSingleObject(h_, 0) == WAIT_TIMEOUT; }
    std::optional<int> wait_for(std::chrono::milliseconds timeout) override {
        if (WaitForSingleObject(h_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(h_, &code);
        // Codes above the int range turn negative: 0xC0000005 is returned as -1073741819.
        return static_cast<int>(code);
    }
    void kill() override {
        // A child killed here reports exit code 1, which looks the same as its own exit with 1.
        if (running()) TerminateProcess(h_, 1);
    }

private:
    HANDLE h_;
};

}  // namespace

std::unique_ptr<ChildProcess> start_process(const fs::path& program, const std::vector<std::string>& args,
                                            const fs::path& working_dir) {
    // A modifiable string, because CreateProcessW may write into the command line buffer. The
    // program comes first, as the child's argument zero.
    std::wstring line;
    append_quoted(line, program.wstring());
    for (const std::string& a : args) append_quoted(line, wide(a));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    const std::wstring cwd = working_dir.wstring();
    // No console at all: a console of its own (CREATE_NO_WINDOW) is a console
    // host process that starts in the child's folder and outlives the child,
    // so the folder stays in use after the child has ended.
    if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                        nullptr, cwd.empty() ? nullptr : cwd.c_str(), &si, &pi))
        not_started(program, "Windows hata kodu " + std::to_string(GetLastError()));
    // Only the process handle is kept; the thread handle would leak if it were not closed.
    CloseHandle(pi.hThread);
    return std::make_unique<WinChild>(pi.hProcess);
}

#else

namespace {

class PosixChild : public ChildProcess {
public:
    explicit PosixChild(pid_t pid) : pid_(pid) {}
    ~PosixChild() override {
        std::lock_guard<std::mutex> lock(mu_);
        // Once collected, the pid may belong to another process, so it must not be waited for
        // again.
        if (code_) return;
        // Reaped in the background so that no zombie stays behind.
        std::thread([pid = pid_] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    bool running() override {
        std::lock_guard<std::mutex> lock(mu_);
        return !poll_locked();
    }
    std::optional<int> wait_for(std::chrono::milliseconds timeout) override {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            {
                // The lock covers a single poll, not the sleep, so another thread can call kill or
                // running during a long wait.
                std::lock_guard<std::mutex> lock(mu_);
                if (poll_locked()) return code_;
            }
            // Tested after the poll, so a timeout of 0 still checks once. The 5 ms sleep can
            // overrun the limit: 12 ms is noticed at about 15.
            if (std::chrono::steady_clock::now() >= until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void kill() override {
        std::lock_guard<std::mutex> lock(mu_);
        // Polling under the same lock makes this hit the right process: until its exit is
        // collected, the system does not reuse the pid.
        if (!poll_locked()) ::kill(pid_, SIGKILL);
    }

private:
    // True once the exit is collected.
    bool poll_locked() {
        // A cached code is final; later calls do not ask the system again.
        if (code_) return true;
        int status = 0;
        pid_t r = 0;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        // With WNOHANG, 0 means that the child has not changed state yet.
        if (r == 0) return false;
        if (r < 0) {
            code_ = -1;  // not our child any more: nothing left to wait for
        } else if (WIFEXITED(status)) {
            code_ = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            // Follows the shell's convention: SIGKILL is signal 9 and gives 137.
            code_ = 128 + WTERMSIG(status);
        } else {
            return false;
        }
        return true;
    }

    std::mutex mu_;
    pid_t pid_;
    std::optional<int> code_;
};

// Frees the action list also when not_started throws.
struct FileActions {
    posix_spawn_file_actions_t fa{};
    FileActions() { posix_spawn_file_actions_init(&fa); }
    ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

}  // namespace

std::unique_ptr<ChildProcess> start_process(const fs::path& program, const std::vector<std::string>& args,
                                            const fs::path& working_dir) {
    std::string prog = program.string();
    std::vector<std::string> words;
    words.reserve(args.size() + 1);
    words.push_back(prog);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into words, which must be complete by now and stay unchanged until the
    // spawn: growing it would move the strings.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    FileActions actions;
    const std::string cwd = working_dir.string();
    if (!cwd.empty()) {
        // The folder changes in the child alone. These functions return the error number instead
        // of setting errno, hence strerror(rc).
        if (const int rc = posix_spawn_file_actions_addchdir_np(&actions.fa, cwd.c_str()); rc != 0)
            not_started(program, std::strerror(rc));
    }
    pid_t pid = 0;
    // This form does not search PATH, so a bare name is looked up as a file and not as a command.
    if (const int rc = ::posix_spawn(&pid, prog.c_str(), &actions.fa, nullptr, argv.data(), environ); rc != 0)
        not_started(program, std::strerror(rc));
    return std::make_unique<PosixChild>(pid);
}

#endif

}  // namespace kelvio::platform
