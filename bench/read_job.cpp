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
#include <sys/resource.h>
#include <time.h>

#include "kelvio/convert/convert.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    try {
        kelvio::prepare_heap_for_conversion(argv[1]);
        const auto thread_state = [](double& cpu_ms, long& faults) {
            timespec cpu{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            cpu_ms = static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
            rusage ru{};
            ::getrusage(RUSAGE_THREAD, &ru);
            faults = ru.ru_minflt + ru.ru_majflt;
        };
        double cpu_from = 0.0, cpu_to = 0.0;
        long faults_from = 0, faults_to = 0;
        thread_state(cpu_from, faults_from);
        const auto from = std::chrono::steady_clock::now();
        const kelvio::ConversionInput in = kelvio::read_conversion_input(argv[1], argv[2]);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
        thread_state(cpu_to, faults_to);
        std::printf("%.6f %.6f %ld\n", ms, cpu_to - cpu_from, faults_to - faults_from);
        std::fflush(stdout);
        // The records are left to the end of the process, as the program
        // leaves them.
        std::_Exit(in.job && in.setup ? 0 : 1);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
