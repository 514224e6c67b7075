#include "kelvio/platform/memory.hpp"

#include <cstdint>
#include <cstdlib>  // also tells which C library this is

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kelvio::platform {

#if defined(__linux__) && defined(__GLIBC__)

void prefer_large_pages_for_heap() {
    constexpr int kStep = 64 << 20;     // heap growth at a time
    constexpr int kOwnMap = 32 << 20;   // blocks from this size on get a mapping of their own (the most allowed)
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;  // large page size on x86-64 and arm64
    // Blocks below 32 MB come from the heap, which grows a step beyond each
    // need and is not given back.
    if (mallopt(M_MMAP_THRESHOLD, kOwnMap) == 0) return;
    mallopt(M_TOP_PAD, kStep);
    mallopt(M_TRIM_THRESHOLD, 2 * kStep);
    // Grow the heap now: the free room from this block up to the break is
    // where the coming allocations go.
    // (volatile: the block is only looked at, which a compiler may take for
    // no use at all)
    void* volatile probe = std::malloc(kOwnMap / 2);
    if (probe == nullptr) return;
    const auto from = (reinterpret_cast<std::uintptr_t>(probe) + kLarge - 1) & ~(kLarge - 1);
    std::free(probe);
    const auto to = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kLarge - 1);
    if (to > from) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

#else

void prefer_large_pages_for_heap() {}

#endif

}  // namespace kelvio::platform
