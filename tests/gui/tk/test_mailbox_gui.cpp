// The mailbox wakes the real Tcl event loop from a worker thread.
#include "support/gui.hpp"

#include <atomic>
#include <thread>

#include "tk/mailbox.hpp"

using namespace kelvio;
using kelvio::testing::pump_until;

// Posts work to a mailbox from other threads and pumps the Tcl event loop to see it run. The
// mailbox must be attached to the interpreter first; after that, tasks run in posting order on the
// GUI thread, their exceptions reach the interpreter's error handler, and closing the box drops
// what is still waiting.
TEST(MailboxGui, PostsOfAWorkerRunInTheEventLoopOfTheGuiThread) {
    KELVIO_NEED_TK(ip);
    auto box = std::make_shared<tk::Mailbox>();
    tk::attach(ip, box);
    std::vector<int> seen;
    std::vector<std::thread::id> ran_on;
    std::thread worker([box, &seen, &ran_on] {
        for (int i = 0; i < 200; ++i) {
            box->post([i, &seen, &ran_on] {
                seen.push_back(i);
                ran_on.push_back(std::this_thread::get_id());
            });
        }
    });
    // Joining before pumping means all 200 posts are made before the wait for them starts.
    worker.join();
    ASSERT_TRUE(pump_until(ip, [&] { return seen.size() == 200; }));
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    for (const auto& id : ran_on) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(MailboxGui, FailuresGoToTheInterpreterAndAClosedBoxRunsNothing) {
    KELVIO_NEED_TK(ip);
    std::vector<std::string> reported;
    ip.set_error_handler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            reported.push_back(x.what());
        }
    });
    auto box = std::make_shared<tk::Mailbox>();
    tk::attach(ip, box);
    std::atomic<int> runs{0};
    std::thread([box] { box->post([] { throw InvalidValue("Arka plan hatası"); }); }).join();
    ASSERT_TRUE(pump_until(ip, [&] { return !reported.empty(); }));
    EXPECT_EQ(reported, (std::vector<std::string>{"Arka plan hatası"}));

    // The join puts this post before close(), so the zero below covers a message already waiting
    // when the box closes.
    std::thread([box, &runs] { box->post([&runs] { ++runs; }); }).join();
    box->close();
    // Every event queued so far is handled: the message posted after the close is not among them.
    kelvio::testing::settle(ip);
    EXPECT_EQ(runs.load(), 0);
}
