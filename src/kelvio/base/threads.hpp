#pragma once
// How many threads a long job of the process (reading a large job file) may
// share.

namespace kelvio {

// The cores the process may run on (at least 1), no more than the process
// allows. KELVIO_THREADS, a whole number from 1, stands for the answer: a
// check of such a job on one thread or on several, whose results are the
// same.
unsigned worker_threads();

// The most threads such a job of the process may share from now on (at
// least 1): for a process whose threads would only queue for what they share.
void limit_worker_threads(unsigned most);

}  // namespace kelvio
