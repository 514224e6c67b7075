#pragma once
// The presenters' port to deferred work: toolkit timers and idle calls in the
// program, a fake clock in tests. No Tk here.
#include <cstdint>
#include <functional>

namespace kelvio::tk {

class Scheduler {
public:
    using Id = std::uint64_t;  // 0 is never a valid id
    virtual ~Scheduler() = default;
    virtual Id after(int ms, std::function<void()> fn) = 0;
    virtual Id idle(std::function<void()> fn) = 0;
    // Cancelling an id that has run or was cancelled does nothing.
    virtual void cancel(Id id) = 0;
    virtual bool pending(Id id) const = 0;
};

// One pending call owned by a presenter: starting it again replaces the
// previous one (debouncing), and it is cancelled when the owner goes.
class Pending {
public:
    Pending() = default;
    explicit Pending(Scheduler& s) : s_(&s) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() { cancel(); }

    void bind(Scheduler& s) {
        cancel();
        s_ = &s;
    }
    void after(int ms, std::function<void()> fn) {
        cancel();
        if (s_ != nullptr) id_ = s_->after(ms, std::move(fn));
    }
    void idle(std::function<void()> fn) {
        cancel();
        if (s_ != nullptr) id_ = s_->idle(std::move(fn));
    }
    void cancel() {
        if (s_ != nullptr && id_ != 0) s_->cancel(id_);
        id_ = 0;
    }
    bool active() const { return s_ != nullptr && id_ != 0 && s_->pending(id_); }

private:
    Scheduler* s_ = nullptr;
    Scheduler::Id id_ = 0;
};

}  // namespace kelvio::tk
