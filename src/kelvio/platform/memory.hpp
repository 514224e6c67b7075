#pragma once
// How the process takes its memory.

namespace kelvio::platform {

// For a process that builds a large working set once and keeps it to its end
// (a conversion from the command line): the heap grows in large steps and,
// where the system offers them on request, is backed by large pages, so that
// the first touch of its memory costs one fault per large page instead of one
// per small page (on a virtual machine each fault is dear). Nothing changes
// where the system has no such request, or when it refuses it.
void prefer_large_pages_for_heap();

}  // namespace kelvio::platform
