#include "tk/mailbox.hpp"

#include <tcl.h>

#include <atomic>
#include <cstdio>
#include <utility>

#include "tk/interp.hpp"

namespace kelvio::tk {

void Mailbox::post(std::function<void()> fn) {
    Wake wake;
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (closed_ || !fn) return;
        calls_.push_back(std::move(fn));
        wake = wake_;
    }
    if (wake) wake();
}

std::size_t Mailbox::drain() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> fn;
        ErrorHandler on_error;
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (closed_ || calls_.empty()) return ran;
            fn = std::move(calls_.front());
            calls_.pop_front();
            on_error = on_error_;
        }
        ++ran;
        try {
            fn();
        } catch (...) {
            if (on_error) {
                try {
                    on_error(std::current_exception());
                } catch (...) {
                    // The error handler failed itself: nowhere is left to
                    // report, and no failure may leave the posted call.
                }
            } else {
                std::fputs("Kelvio: arka plan işi başarısız oldu\n", stderr);
            }
        }
    }
}

void Mailbox::close() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mu_);
        closed_ = true;
        dropped.swap(calls_);
        wake_ = nullptr;
    }
}

bool Mailbox::closed() const {
    std::lock_guard<std::mutex> lock(mu_);
    return closed_;
}

std::size_t Mailbox::queued() const {
    std::lock_guard<std::mutex> lock(mu_);
    return calls_.size();
}

void Mailbox::set_wake(Wake wake) {
    std::lock_guard<std::mutex> lock(mu_);
    wake_ = std::move(wake);
}

void Mailbox::set_error_handler(ErrorHandler handler) {
    std::lock_guard<std::mutex> lock(mu_);
    on_error_ = std::move(handler);
}

namespace {

// What a queued Tcl event knows of its mailbox and interpreter.
struct Link {
    std::weak_ptr<Mailbox> box;
    std::shared_ptr<const bool> alive;
    Tcl_ThreadId thread = nullptr;
    std::atomic<bool> queued{false};  // one event in the thread's queue at a time
};

struct MailEvent {
    Tcl_Event header;  // first, as Tcl requires
    std::shared_ptr<Link>* link;
};

int mail_event_proc(Tcl_Event* ev, int /*flags*/) {
    auto* me = reinterpret_cast<MailEvent*>(ev);
    std::shared_ptr<Link> link = std::move(*me->link);
    delete me->link;
    me->link = nullptr;
    // Cleared first: a post made while draining queues the next event.
    link->queued.store(false);
    if (*link->alive) {
        if (auto box = link->box.lock()) box->drain();
    }
    return 1;  // Tcl frees the event
}

}  // namespace

void attach(Interp& ip, const std::shared_ptr<Mailbox>& box) {
    auto link = std::make_shared<Link>();
    link->box = box;
    link->alive = ip.alive();
    link->thread = Tcl_GetCurrentThread();
    Interp* raw_ip = &ip;
    std::shared_ptr<const bool> alive = ip.alive();
    box->set_error_handler([raw_ip, alive](std::exception_ptr e) {
        if (*alive) {
            raw_ip->report(e);
        } else {
            std::fputs("Kelvio: arka plan işi başarısız oldu\n", stderr);
        }
    });
    auto wake = [link] {
        if (link->queued.exchange(true)) return;
        auto* ev = reinterpret_cast<MailEvent*>(Tcl_Alloc(static_cast<unsigned>(sizeof(MailEvent))));
        ev->header.proc = mail_event_proc;
        ev->header.nextPtr = nullptr;
        ev->link = new std::shared_ptr<Link>(link);
        Tcl_ThreadQueueEvent(link->thread, &ev->header, TCL_QUEUE_TAIL);
        Tcl_ThreadAlert(link->thread);
    };
    box->set_wake(wake);
    // Something may have been posted before the link existed.
    if (box->queued() > 0) wake();
}

}  // namespace kelvio::tk
