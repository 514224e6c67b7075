#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>

#include "kelvio/base/threads.hpp"
#include "kelvio/platform/memory.hpp"
#include "support/env.hpp"

namespace {

// A build with a sanitizer has the sanitizer's heap, which takes no settings.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HEAP_OF_ITS_OWN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HEAP_OF_ITS_OWN 1
#endif
#endif

#if defined(__linux__) && defined(__GLIBC__) && !defined(HEAP_OF_ITS_OWN)

// The bytes of the heap's mappings that the system was asked to back with
// large pages, as /proc/self/smaps lists them ("hg" among a mapping's flags).
std::size_t heap_bytes_marked_for_large_pages() {
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    std::size_t marked = 0, size = 0;
    bool heap = false;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first.find('-') != std::string::npos && first.find(':') == std::string::npos) {
            // a mapping's first line: "start-end perms offset dev inode [name]"
            const std::size_t dash = first.find('-');
            const std::uintptr_t start = std::stoull(first.substr(0, dash), nullptr, 16);
            const std::uintptr_t end = std::stoull(first.substr(dash + 1), nullptr, 16);
            size = end - start;
            heap = line.find("[heap]") != std::string::npos;
        } else if (heap && first == "VmFlags:") {
            for (std::string flag; fields >> flag;)
                if (flag == "hg") marked += size;
        }
    }
    return marked;
}

// The heap is set up in a process of its own (as the program sets it up
// once): its settings stay for the rest of the process.
void in_own_process(void (*check)()) {
    EXPECT_EXIT(
        {
            check();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A large job's heap is made in one growth marked for large pages: a heap
// that grew past the marked room afterwards was touched a small page at a
// time, which made reading a job of 10,000 cuts three times as slow.
TEST(LargePageHeap, TheExpectedBytesAreMarkedAtOnce) {
    in_own_process([] {
        constexpr std::size_t expected = std::size_t{160} << 20;
        kelvio::platform::prefer_large_pages_for_heap(expected);
        const std::size_t marked = heap_bytes_marked_for_large_pages();
        // (a system that marks nothing has no large pages to give)
        if (marked != 0) {
            EXPECT_GE(marked, expected);
        }
    });
}

// A job larger than a step of the heap's growth is made in growths that
// are all marked for large pages: the half of a job of 100,000 cuts that lay
// past a first growth of one step was touched a small page at a time.
TEST(LargePageHeap, AJobLargerThanAGrowthStepIsMarkedWhole) {
    in_own_process([] {
        constexpr std::size_t expected = std::size_t{300} << 20;
        kelvio::platform::detail::prefer_large_pages_for_heap(expected, std::size_t{96} << 20);
        const std::size_t marked = heap_bytes_marked_for_large_pages();
        if (marked != 0) {
            EXPECT_GE(marked, expected);
        }
    });
}

// Threads that share out a long job (reading a large job file) would only
// queue for the one heap: there is one.
TEST(LargePageHeap, LongJobsThenTakeOneThread) {
    const kelvio::test::ScopedEnv none("KELVIO_THREADS", std::nullopt);
    in_own_process([] {
        kelvio::platform::prefer_large_pages_for_heap();
        EXPECT_EQ(kelvio::worker_threads(), 1u);
    });
}

#endif

}  // namespace
