#include "kelvio/platform/memory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>  // also tells which C library this is
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "kelvio/base/threads.hpp"

namespace kelvio::platform {

#if defined(__linux__) && defined(__GLIBC__)

void prefer_large_pages_for_heap(std::size_t expected) {
    constexpr int kStep = 64 << 20;     // heap growth at a time, at least
    constexpr std::size_t kMaxStep = std::size_t{1} << 30;  // and at most
    constexpr int kOwnMap = 32 << 20;   // blocks from this size on get a mapping of their own (the most allowed)
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;  // large page size on x86-64 and arm64
    // Blocks below 32 MB come from the heap, which grows a step beyond each
    // need and is not given back.
    if (mallopt(M_MMAP_THRESHOLD, kOwnMap) == 0) return;
    // Every thread takes from this one heap: a heap of a thread's own would
    // be touched a small page at a time.
    mallopt(M_ARENA_MAX, 1);
    // Threads that share out a long job then only queue for the one heap:
    // a job of 1,000 cuts was read in 17 ms on one thread and in 35 ms on
    // eight, one of 10,000 cuts in 100-150 ms and in 200 ms. (Their gain was
    // in taking the page faults of a heap touched a small page at a time on
    // several cores at once.)
    limit_worker_threads(1);
    // The first growth holds all that is expected: only the room made now is
    // marked for large pages, and a heap grown later is touched a small page
    // at a time (a job of 10,000 cuts took some 12,000 page faults instead of
    // a few hundred, its reading three times as long as in large pages).
    const std::size_t wanted = (expected + kLarge - 1) & ~(std::size_t{kLarge} - 1);
    const std::size_t step = std::clamp<std::size_t>(wanted, kStep, kMaxStep);
    // (the settings are ints: the most an int holds stands for more)
    const auto setting = [](std::size_t bytes) {
        return static_cast<int>(std::min<std::size_t>(bytes, std::numeric_limits<int>::max()));
    };
    mallopt(M_TOP_PAD, setting(step));
    mallopt(M_TRIM_THRESHOLD, setting(2 * step));
    // Grow the heap now: the free room from this block up to the break is
    // where the coming allocations go.
    // (volatile: the block is only looked at, which a compiler may take for
    // no use at all)
    void* volatile probe = std::malloc(kOwnMap / 2);
    if (probe == nullptr) return;
    const auto from = (reinterpret_cast<std::uintptr_t>(probe) + kLarge - 1) & ~(kLarge - 1);
    std::free(probe);
    const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kLarge - 1);
    if (to <= from) return;
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // The free room is where the coming allocations go, front first: its
    // pages are faulted in ahead of them, a large page at a time, on another
    // core. (Asking only maps pages that are not there yet; it never writes
    // into memory in use. A system without the request refuses it at once.)
    const std::uintptr_t ready = std::min<std::uintptr_t>(to - from, (expected + kLarge - 1) & ~(kLarge - 1));
    if (ready == 0) return;
    try {
        std::thread([from, ready] {
            for (std::uintptr_t at = from; at < from + ready; at += kLarge) {
                if (::madvise(reinterpret_cast<void*>(at), kLarge, MADV_POPULATE_WRITE) != 0) return;
            }
        }).detach();
    } catch (const std::system_error&) {
        // no thread to be had: the pages come at their first touch
    }
#endif
}

#else

void prefer_large_pages_for_heap(std::size_t) {}

#endif

#if defined(__linux__)

LargeBlock::LargeBlock(std::size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    constexpr std::size_t kLarge = std::size_t{2} << 20;  // large page size on x86-64 and arm64
    const std::size_t rounded = (bytes + kLarge - 1) / kLarge * kLarge;
    // One large page more than needed, so that the block can start on a
    // large-page boundary; the unused head and tail are given back at once.
    const std::size_t asked = rounded + kLarge;
    void* p = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const auto aligned = (start + kLarge - 1) & ~(std::uintptr_t{kLarge} - 1);
    const std::size_t head = aligned - start;
    if (head > 0) ::munmap(p, head);
    const std::size_t tail = asked - head - rounded;
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    mapping_ = reinterpret_cast<void*>(aligned);
    mapped_ = rounded;
    (void)::madvise(mapping_, mapped_, MADV_HUGEPAGE);
    data_ = mapping_;
}

void LargeBlock::release() noexcept {
    if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
    mapping_ = nullptr;
    mapped_ = 0;
    data_ = nullptr;
    size_ = 0;
}

#else

LargeBlock::LargeBlock(std::size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    mapping_ = ::operator new(bytes);
    mapped_ = bytes;
    data_ = mapping_;
}

void LargeBlock::release() noexcept {
    ::operator delete(mapping_);
    mapping_ = nullptr;
    mapped_ = 0;
    data_ = nullptr;
    size_ = 0;
}

#endif

LargeBlock::~LargeBlock() { release(); }

LargeBlock::LargeBlock(LargeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LargeBlock& LargeBlock::operator=(LargeBlock&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapping_ = std::exchange(other.mapping_, nullptr);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

}  // namespace kelvio::platform
