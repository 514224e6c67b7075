/*
 * Starts a program with posix_spawn, waits for it to end and returns its exit code with what it
 * wrote. Output goes through two temporary files, so a child that writes a lot cannot block on a
 * full pipe while the parent waits.
 */
#pragma once
// Running a program of the build in a child process: argument vector (no
// shell), extra environment, captured output and exit code.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelvio/base/fileio.hpp"

extern char** environ;

namespace kelvio::testing_process {

struct Outcome {
    // Stays -1 when the program could not be started, and is also -1 when a signal ended it.
    int code = -1;
    std::string out;
    std::string err;
};

// program must be a path, as posix_spawn does not search PATH.
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {},
                           const std::filesystem::path& scratch = std::filesystem::temp_directory_path()) {
    // The child's environment: ours with `env` laid over it (an empty value unsets).
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string kv(*e);
        const auto eq = kv.find('=');
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
        if (v.empty()) {
            vars.erase(k);
        } else {
            vars[k] = v;
        }
    }
    std::vector<std::string> env_text;
    for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
    // Pointers are taken only once env_text is complete, because growing the vector could move its
    // strings. The list must end in a null pointer.
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    // Process id and the address of args keep simultaneous calls in one scratch folder from
    // sharing files.
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(&args));
    const std::filesystem::path out_path = scratch / ("child-" + tag + ".out");
    const std::filesystem::path err_path = scratch / ("child-" + tag + ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input gets end of file at once and cannot hang on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome o;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return o;
    int status = 0;
    ::waitpid(pid, &status, 0);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.out = kelvio::read_file(out_path);
    o.err = kelvio::read_file(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return o;
}

}  // namespace kelvio::testing_process
