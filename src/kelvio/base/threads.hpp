#pragma once
// How many threads a long job of the process (reading a large job file) may
// share.

namespace kelvio {

// The cores the process may run on (at least 1). KELVIO_THREADS, a whole number from 1,
// stands for them: a check of such a job on one thread or on several, whose
// results are the same.
unsigned worker_threads();

}  // namespace kelvio
