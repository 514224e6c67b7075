#pragma once
// Test doubles of the presenter ports: a scheduler on a fake clock and a
// prompter that answers from a script and records every box it was asked for.
#include <deque>
#include <map>
#include <stdexcept>
#include <variant>

#include "tk/prompter.hpp"
#include "tk/scheduler.hpp"

namespace kelvio::tk {

class FakeScheduler : public Scheduler {
public:
    Id after(int ms, std::function<void()> fn) override;
    Id idle(std::function<void()> fn) override;
    void cancel(Id id) override;
    bool pending(Id id) const override;

    // Moves the clock on by `ms`, running every timer that falls due in
    // order of due time (then of scheduling), including timers scheduled by
    // the ones that run. Idle calls run after each timer, as in the toolkit.
    void advance(int ms);
    // Runs the idle calls queued so far and the ones they queue.
    void run_idle();
    long long now() const { return now_; }
    std::size_t pending_count() const { return calls_.size(); }

private:
    struct Call {
        long long due;  // -1: idle call
        std::function<void()> fn;
    };
    long long now_ = 0;
    Id next_ = 0;
    std::map<Id, Call> calls_;
};

// What a FakePrompter was asked.
struct PromptCall {
    std::string kind;  // "info", "warning", "error", "yes_no", "yes_no_cancel", "ok_cancel",
                       // "string", "secret", "open_file", "save_file", "folder"
    std::string title;
    std::string text;  // message, prompt or initial file
};

class FakePrompter : public Prompter {
public:
    using Answer = std::variant<bool, std::optional<bool>, std::optional<std::string>,
                                std::optional<std::filesystem::path>>;
    std::vector<PromptCall> calls;
    std::deque<Answer> answers;  // consumed in order by the asking functions

    FakePrompter& answer(Answer a) {
        answers.push_back(std::move(a));
        return *this;
    }

    KELVIO_PROMPTER_BOXES;

    // Calls of one kind, in order.
    std::vector<PromptCall> of_kind(const std::string& kind) const;

private:
    template <class T>
    T next(const char* kind);
};

}  // namespace kelvio::tk
