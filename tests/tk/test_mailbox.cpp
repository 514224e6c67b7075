// The mailbox from worker threads to the GUI thread, without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tk/mailbox.hpp"

using kelvio::tk::Mailbox;

// Order is promised per posting thread: each list in seen must count from 0 to 499, while calls of
// different threads may interleave.
TEST(Mailbox, CallsFromManyThreadsRunOnTheDrainingThreadInPostingOrder) {
    Mailbox box;
    std::atomic<int> wakes{0};
    box.set_wake([&] { ++wakes; });
    constexpr int THREADS = 4;
    constexpr int EACH = 500;
    // seen and ran_on need no lock because the workers only post; the queued calls touch these
    // lists inside drain, on this thread.
    std::vector<std::vector<int>> seen(THREADS);
    std::vector<std::thread::id> ran_on;
    std::vector<std::thread> workers;
    for (int t = 0; t < THREADS; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i) {
                box.post([&, t, i] {
                    seen[static_cast<std::size_t>(t)].push_back(i);
                    ran_on.push_back(std::this_thread::get_id());
                });
            }
        });
    }
    std::size_t ran = 0;
    // Draining starts while the workers still post, so one drain may find only part of the calls.
    // The loop ends once all 2000 have run.
    while (ran < THREADS * EACH) {
        ran += box.drain();
        std::this_thread::yield();
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(box.drain(), 0u);
    // One wake for each post, with no merging of wakes.
    EXPECT_EQ(wakes.load(), THREADS * EACH);
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<std::size_t>(EACH));
        for (int i = 0; i < EACH; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], i);
    }
    for (const auto& id : ran_on) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(Mailbox, AFailingCallIsReportedAndTheRestStillRun) {
    Mailbox box;
    std::vector<std::string> log;
    box.set_error_handler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            log.push_back(std::string("hata: ") + x.what());
        }
    });
    box.post([&] { log.push_back("1"); });
    box.post([] { throw std::runtime_error("bozuk"); });
    box.post([&] {
        log.push_back("3");
        box.post([&] { log.push_back("3'ten"); });
    });
    // Four counts the failing call as well as the one posted from inside the third, which runs
    // within the same drain.
    EXPECT_EQ(box.drain(), 4u);
    EXPECT_EQ(log, (std::vector<std::string>{"1", "hata: bozuk", "3", "3'ten"}));
}

TEST(Mailbox, ClosingDropsQueuedAndLaterCalls) {
    Mailbox box;
    int runs = 0;
    int wakes = 0;
    box.set_wake([&] { ++wakes; });
    box.post([&] { ++runs; });
    box.close();
    box.post([&] { ++runs; });
    EXPECT_TRUE(box.closed());
    EXPECT_EQ(box.queued(), 0u);
    EXPECT_EQ(box.drain(), 0u);
    EXPECT_EQ(runs, 0);
    // Only the post before close woke anyone; the later one is dropped without a wake.
    EXPECT_EQ(wakes, 1);
}
