// Reads a job and a machine set-up as the program reads them for a
// conversion, in a process of its own with the program's heap, and prints
// how long the reading took in milliseconds:
//   bench_read_job JOB.jbx MACHINE.mcf
// The conversion benchmark's measure of reading the job: the start and the
// end of the process are not part of it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "kelvio/convert/convert.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        kelvio::prepare_heap_for_conversion(argv[1]);
        const auto from = std::chrono::steady_clock::now();
        const kelvio::ConversionInput in = kelvio::read_conversion_input(argv[1], argv[2]);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
        std::printf("%.6f\n", ms);
        std::fflush(stdout);
        // The records are left to the end of the process, as the program
        // leaves them.
        std::_Exit(in.job && in.setup ? 0 : 1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
