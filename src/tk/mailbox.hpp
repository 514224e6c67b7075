#pragma once
// A thread-safe mailbox to the GUI thread: worker threads post calls, the GUI
// thread runs them in order. The worker never touches a widget itself.
//
// The mailbox is Tk-free; `attach` (below) wakes the Tcl event loop of the
// interpreter's thread after every post, so the calls run as ordinary events.
// Tests drain it by hand.
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace kelvio::tk {

class Interp;

class Mailbox {
public:
    using Wake = std::function<void()>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    // Any thread. Queues `fn` for the GUI thread and wakes it; after close()
    // the call is dropped.
    void post(std::function<void()> fn);
    // GUI thread: runs the calls queued so far (and those they post), in
    // order. A failing call goes to the error handler and the rest still run.
    // Returns how many ran.
    std::size_t drain();
    // GUI thread: drops everything queued and refuses further posts (the
    // owning window is gone).
    void close();
    bool closed() const;
    std::size_t queued() const;

    // Called on the posting thread after each accepted post.
    void set_wake(Wake wake);
    void set_error_handler(ErrorHandler handler);

private:
    mutable std::mutex mu_;
    std::deque<std::function<void()>> calls_;
    bool closed_ = false;
    Wake wake_;
    ErrorHandler on_error_;
};

// Makes the event loop of the thread that calls this (the interpreter's
// thread) drain `box` whenever something is posted to it. Failures of posted
// calls go to the interpreter's error handler. The mailbox may outlive the
// interpreter and the other way round.
void attach(Interp& ip, const std::shared_ptr<Mailbox>& box);

}  // namespace kelvio::tk
