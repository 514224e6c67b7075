#pragma once
// A check of what a process is like when it starts, run in a new process of
// the test program. Some settings last for the rest of a process once made
// (the heap's, the limit of the worker threads), and the tests that run the
// converter's command line in the test program make them: a check run in the
// test program itself, or in a child forked from it, would meet the settings
// those tests left behind instead of a process's start.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// (where the test framework can start a process of the test program)
#if defined(GTEST_HAS_DEATH_TEST) && GTEST_HAS_DEATH_TEST

namespace kelvio::test {

namespace fresh_process_detail {

// Runs `check` and ends the process: 0 when it passed, 1 when it failed. The
// new process reports nothing of its own: the failures' texts go to its
// error output, which the test shows.
[[noreturn]] inline void run_and_exit(void (*check)()) {
    ::testing::TestPartResultArray results;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        check();
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& r = results.GetTestPartResult(i);
        if (!r.failed()) continue;
        failed = true;
        std::fprintf(stderr, "%s:%d: %s\n", r.file_name() != nullptr ? r.file_name() : "?", r.line_number(),
                     r.message());
    }
    std::exit(failed ? 1 : 0);
}

}  // namespace fresh_process_detail

// Runs `check` in a new process of this test program, in which this test
// alone runs (the program started afresh, not forked), and fails where
// `check` fails, with its failures' texts. The test's own lines before the
// call run in both processes.
inline void in_fresh_process(void (*check)()) {
    // (the flag is put back as it was when the test ends)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fresh_process_detail::run_and_exit(check), ::testing::ExitedWithCode(0), "");
}

}  // namespace kelvio::test

#endif
