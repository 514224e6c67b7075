#pragma once
// How the process takes its memory.
#include <cstddef>

namespace kelvio::platform {

// For a process that builds a large working set at once and keeps it (a
// conversion from the command line, the window's start): the heap grows in
// large steps and, where the system offers them on request, is backed by
// large pages, so that the first touch of its memory costs one fault per
// large page instead of one per small page (on a virtual machine each fault
// is dear). Nothing changes where the system has no such request, or when it
// refuses it.
// `expected`: about how many bytes the process is going to build. That much
// of the heap's free room is made ready (mapped and zeroed by the system) on
// a thread of its own, front first, while the caller goes on reading: the
// first touches then find their pages ready. Nothing is prepared for 0, or
// where the system cannot be asked.
// Every thread then takes from this one heap, so a long job of the process
// is no longer shared out among threads (limit_worker_threads(1)).
void prefer_large_pages_for_heap(std::size_t expected = 0);

namespace detail {
// The same, with the most that a later growth of the heap takes at a time
// (the program's is 1 GB; a test takes less, so that a job larger than it
// fits in a test's memory).
void prefer_large_pages_for_heap(std::size_t expected, std::size_t most_step);
}  // namespace detail

// A block of memory of its own for a large array that is filled once, front
// to back (a job's tool moves): where the system offers it on request, the
// block lies in large pages, so that its first touch costs one fault per
// large page. Its bytes are not initialised. Move-only; no memory: bad_alloc.
class LargeBlock {
public:
    LargeBlock() = default;
    explicit LargeBlock(std::size_t bytes);
    ~LargeBlock();
    LargeBlock(LargeBlock&& other) noexcept;
    LargeBlock& operator=(LargeBlock&& other) noexcept;
    LargeBlock(const LargeBlock&) = delete;
    LargeBlock& operator=(const LargeBlock&) = delete;

    void* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release() noexcept;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    void* mapping_ = nullptr;  // what is given back
    std::size_t mapped_ = 0;
};

}  // namespace kelvio::platform
