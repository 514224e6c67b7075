#include "kelvio/platform/memory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>  // also tells which C library this is
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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

namespace {

// The settings are ints: the most an int holds stands for more.
int setting(std::size_t bytes) {
    return static_cast<int>(std::min<std::size_t>(bytes, std::numeric_limits<int>::max()));
}

}  // namespace

void prefer_large_pages_for_heap(std::size_t expected) {
    detail::prefer_large_pages_for_heap(expected, std::size_t{1} << 30);
}

void detail::prefer_large_pages_for_heap(std::size_t expected, std::size_t most_step) {
    constexpr std::size_t kStep = 64 << 20;  // heap growth at a time, at least
    constexpr int kOwnMap = 32 << 20;        // blocks from this size on get a mapping of their own (the most allowed)
    constexpr std::size_t kProbe = kOwnMap / 2;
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
    // Later growths take a step of at most `most_step`; the first holds the
    // whole job, however large: a job of 100,000 cuts needs some 2.2 GB, and
    // the half of it that lay past a first growth of one step was touched a
    // small page at a time (290,000 faults in the allocator, where a job of
    // 10,000 cuts takes a few hundred; 1.3 times the processor time per work).
    const std::size_t wanted = (expected + kLarge - 1) & ~(std::size_t{kLarge} - 1);
    const std::size_t step = std::clamp<std::size_t>(wanted, kStep, std::max(kStep, most_step));
    const std::size_t first = std::max(wanted, step);
    // The free room of the first growth is not given back when the blocks
    // that made it are freed.
    mallopt(M_TRIM_THRESHOLD, 2 * first > static_cast<std::size_t>(std::numeric_limits<int>::max()) ? -1
                                                                                                    : setting(2 * first));
    // Grow the heap now: the free room from the first block up to the break
    // is where the coming allocations go. Blocks are taken from the free
    // room until the heap has grown, a step at a time, as far as wanted (one
    // step, unless more is wanted than a step), then given back to it.
    // (volatile: the blocks are only looked at, which a compiler may take
    // for no use at all)
    mallopt(M_TOP_PAD, setting(step));
    void* volatile probe = std::malloc(kProbe);
    if (probe == nullptr) return;
    const auto from = (reinterpret_cast<std::uintptr_t>(probe) + kLarge - 1) & ~(kLarge - 1);
    const auto brk_now = [] { return reinterpret_cast<std::uintptr_t>(::sbrk(0)); };
    std::vector<void*> more;
    try {
        more.reserve(first / kProbe + 2);
        // (bounded: where the system refuses to move the break, the blocks
        // come from elsewhere)
        for (std::size_t n = 0; brk_now() < from + first && n <= first / kProbe; ++n) {
            // (the last growth only as far as wanted)
            mallopt(M_TOP_PAD, setting(std::min(step, from + first - brk_now())));
            void* block = std::malloc(kProbe);
            if (block == nullptr) break;
            more.push_back(block);
        }
    } catch (const std::bad_alloc&) {
        // no room for the list: as far as it went
    }
    for (auto it = more.rbegin(); it != more.rend(); ++it) std::free(*it);
    more = {};
    std::free(probe);
    mallopt(M_TOP_PAD, setting(step));
    const auto to = brk_now() & ~(kLarge - 1);
    if (to <= from) return;
    (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    // The free room is where the coming allocations go, front first: its
    // pages are faulted in ahead of them, a large page at a time, on another
    // core. (Asking only maps pages that are not there yet; it never writes
    // into memory in use. A system without the request refuses it at once.)
    const std::uintptr_t ready = std::min<std::uintptr_t>(to - from, wanted);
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
void detail::prefer_large_pages_for_heap(std::size_t, std::size_t) {}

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
