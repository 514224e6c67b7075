#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <optional>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "kelvio/base/threads.hpp"
#include "kelvio/platform/memory.hpp"
#include "support/env.hpp"
#include "support/fresh_process.hpp"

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

// Whether this system takes a request for large pages at all: a mapping of
// the test's own is asked.
bool system_takes_large_page_requests() {
    constexpr std::size_t bytes = std::size_t{4} << 20;
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const bool taken = ::madvise(p, bytes, MADV_HUGEPAGE) == 0;
    ::munmap(p, bytes);
    return taken;
}

// The heap is set up once, at the start of a process (the window's or the
// converter's): it is checked in a process that has just started, whose
// heap nothing has marked yet.
// `most_step`: a test's own most growth at a time; none, the program's.
void expect_heap_marked_after_set_up(std::size_t expected, std::optional<std::size_t> most_step = std::nullopt) {
    ASSERT_EQ(heap_bytes_marked_for_large_pages(), 0u) << "the heap of a new process is marked already";
    if (most_step) {
        kelvio::platform::detail::prefer_large_pages_for_heap(expected, *most_step);
    } else {
        kelvio::platform::prefer_large_pages_for_heap(expected);
    }
    EXPECT_GE(heap_bytes_marked_for_large_pages(), expected);
}

// A large job's heap is made in one growth marked for large pages: a heap
// that grew past the marked room afterwards was touched a small page at a
// time, which made reading a job of 10,000 cuts three times as slow.
TEST(LargePageHeap, TheExpectedBytesAreMarkedAtOnce) {
    if (!system_takes_large_page_requests()) GTEST_SKIP() << "this system has no large pages to give";
    kelvio::test::in_fresh_process([] { expect_heap_marked_after_set_up(std::size_t{160} << 20); });
}

// A job larger than a step of the heap's growth is made in growths that
// are all marked for large pages: the half of a job of 100,000 cuts that lay
// past a first growth of one step was touched a small page at a time.
TEST(LargePageHeap, AJobLargerThanAGrowthStepIsMarkedWhole) {
    if (!system_takes_large_page_requests()) GTEST_SKIP() << "this system has no large pages to give";
    kelvio::test::in_fresh_process(
        [] { expect_heap_marked_after_set_up(std::size_t{300} << 20, std::size_t{96} << 20); });
}

// Threads that share out a long job (reading a large job file) would only
// queue for the one heap: there is one.
TEST(LargePageHeap, LongJobsThenTakeOneThread) {
    const kelvio::test::ScopedEnv none("KELVIO_THREADS", std::nullopt);
    kelvio::test::in_fresh_process([] {
        kelvio::platform::prefer_large_pages_for_heap();
        EXPECT_EQ(kelvio::worker_threads(), 1u);
    });
}

#endif

}  // namespace
