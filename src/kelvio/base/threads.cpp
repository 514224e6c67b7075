#include "kelvio/base/threads.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>

namespace kelvio {

unsigned worker_threads() {
    if (const char* env = std::getenv("KELVIO_THREADS"); env && *env) {
        unsigned n = 0;
        const std::string_view text(env);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec == std::errc() && end == text.data() + text.size() && n > 0) return n;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

}  // namespace kelvio
