#pragma once
// Starting a separate program: an argument vector (never a shell command
// line), a working folder, and a handle to ask whether it still runs or to
// wait for its exit code.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvio::platform {

class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // True until the program has ended.
    virtual bool running() = 0;
    // Waits at most `timeout` for the end; the exit code, or nothing when the
    // program still runs. A program ended by a signal gives 128 + the signal.
    virtual std::optional<int> wait_for(std::chrono::milliseconds timeout) = 0;
    // Ends the program at once (nothing when it has ended already).
    virtual void kill() = 0;
};

// Starts `program` with `args` (argv[1..]) in `working_dir` (the current
// folder when empty); on Windows without a console window. A program that
// cannot be started raises IoError naming it. A handle dropped while its
// program still runs leaves the program running; the exit is collected in the
// background.
std::unique_ptr<ChildProcess> start_process(const std::filesystem::path& program,
                                            const std::vector<std::string>& args,
                                            const std::filesystem::path& working_dir = {});

}  // namespace kelvio::platform
