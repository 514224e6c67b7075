#include "kelvio/base/threads.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace kelvio {

namespace {

// The cores the process may run on: a process started under `taskset` or in
// a container given two cores of a larger computer sees the computer's count
// in hardware_concurrency, and its threads would then queue on the two.
unsigned cores_to_run_on() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
    // Without an answer (more cores than the set holds) the computer's count
    // stands for them.
#endif
    return std::thread::hardware_concurrency();
}

std::atomic<unsigned> most_threads{0};  // 0: as many as the cores

}  // namespace

void limit_worker_threads(unsigned most) { most_threads = std::max(most, 1u); }

unsigned worker_threads() {
    if (const char* env = std::getenv("KELVIO_THREADS"); env && *env) {
        unsigned n = 0;
        const std::string_view text(env);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec == std::errc() && end == text.data() + text.size() && n > 0) return n;
    }
    const unsigned cores = std::max(cores_to_run_on(), 1u);
    const unsigned most = most_threads;
    return most == 0 ? cores : std::min(cores, most);
}

}  // namespace kelvio
