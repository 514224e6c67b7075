#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/env.hpp"
#include "support/fresh_process.hpp"
#include "kelvio/base/threads.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace kelvio {
namespace {

#if defined(__linux__)
// The cores the test may run on, in order.
std::vector<int> allowed_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores;
}

// worker_threads() asked on a thread of its own that may run on `cores` only,
// as a process started with `taskset -c` would be.
unsigned threads_when_bound_to(const std::vector<int>& cores) {
    unsigned answer = 0;
    std::thread t([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c : cores) CPU_SET(c, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return;
        answer = worker_threads();
    });
    t.join();
    return answer;
}

// (in a process that has just started: a conversion of an earlier test in
// the same process leaves its limit of the threads behind)
TEST(WorkerThreads, CountTheCoresTheProcessMayRunOnNotTheComputers) {
    const test::ScopedEnv none("KELVIO_THREADS", std::nullopt);
    test::in_fresh_process([] {
        const std::vector<int> cores = allowed_cores();
        ASSERT_FALSE(cores.empty());
        EXPECT_EQ(threads_when_bound_to({cores[0]}), 1u);
        if (cores.size() >= 2) {
            EXPECT_EQ(threads_when_bound_to({cores[0], cores[1]}), 2u);
        }
        EXPECT_EQ(worker_threads(), cores.size());
    });
}
#endif

TEST(WorkerThreads, AWholeNumberInTheEnvironmentStandsForTheCores) {
    const unsigned cores = [] {
        const test::ScopedEnv none("KELVIO_THREADS", std::nullopt);
        return worker_threads();
    }();
    ASSERT_GE(cores, 1u);
    const struct {
        const char* value;
        unsigned threads;
    } cases[] = {
        {"1", 1}, {"3", 3}, {"64", 64},
        // Not a whole number from 1: the cores stand.
        {"0", cores}, {"-2", cores}, {"2x", cores}, {" 2", cores}, {"", cores}, {"drei", cores},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const test::ScopedEnv env("KELVIO_THREADS", std::string(c.value));
        EXPECT_EQ(worker_threads(), c.threads);
    }
}

}  // namespace
}  // namespace kelvio
