/*
 * Replaces the event loop and the dialog boxes in tests with plain containers. Scheduled calls sit
 * in one map under rising ids, idle ones marked by a due time of -1, and time passes only when
 * advance moves it. The prompter records each request in `calls` first and then, except for plain
 * messages, takes the front entry of `answers`, so a test queues its answers in the order of
 * asking.
 */
#include "tk/fakes.hpp"

#include <limits>

namespace kelvio::tk {

// A negative delay counts as 0, yet even then the call waits for advance; run_idle leaves it
// alone.
Scheduler::Id FakeScheduler::after(int ms, std::function<void()> fn) {
    Id id = ++next_;
    calls_.emplace(id, Call{now_ + (ms < 0 ? 0 : ms), std::move(fn)});
    return id;
}

Scheduler::Id FakeScheduler::idle(std::function<void()> fn) {
    Id id = ++next_;
    calls_.emplace(id, Call{-1, std::move(fn)});
    return id;
}

void FakeScheduler::cancel(Id id) { calls_.erase(id); }

bool FakeScheduler::pending(Id id) const { return calls_.count(id) != 0; }

void FakeScheduler::run_idle() {
    for (;;) {
        // Searches from the start each round, because the call just run may have added or
        // cancelled others. The lowest id comes first, which is the order of queueing. An idle
        // call that always queues another keeps this loop going.
        auto it = calls_.begin();
        while (it != calls_.end() && it->second.due != -1) ++it;
        if (it == calls_.end()) return;
        auto fn = std::move(it->second.fn);
        // Taken out before it runs, so inside the callback its id is no longer pending and
        // cancelling it does nothing.
        calls_.erase(it);
        fn();
    }
}

// With timers due at 10 and 5, advance(10) from 0 runs the second at 5 and then the first at 10.
// If the one at 5 schedules another 3 ms ahead, that runs at 8, in between.
void FakeScheduler::advance(int ms) {
    const long long target = now_ + (ms < 0 ? 0 : ms);
    for (;;) {
        run_idle();
        auto best = calls_.end();
        for (auto it = calls_.begin(); it != calls_.end(); ++it) {
            if (it->second.due < 0 || it->second.due > target) continue;
            // The strict comparison leaves the lower id in front when two are due at once.
            if (best == calls_.end() || it->second.due < best->second.due) best = it;
        }
        if (best == calls_.end()) break;
        // The clock stands at the due time during the callback, so a delay given there counts from
        // that moment.
        now_ = best->second.due;
        auto fn = std::move(best->second.fn);
        calls_.erase(best);
        fn();
    }
    now_ = target;
}

// ------------------------------------------------------------------ FakePrompter

template <class T>
T FakePrompter::next(const char* kind) {
    if (answers.empty()) throw std::logic_error(std::string("FakePrompter: no answer scripted for ") + kind);
    Answer a = std::move(answers.front());
    answers.pop_front();
    // The type held must match exactly: an answer scripted as plain true is a bool and does not
    // serve a question that can be cancelled, which needs an optional<bool>. The answer is used up
    // even when this throws.
    if (!std::holds_alternative<T>(a)) {
        throw std::logic_error(std::string("FakePrompter: scripted answer has the wrong type for ") + kind);
    }
    return std::get<T>(std::move(a));
}

void FakePrompter::message(MessageKind kind, const std::string& title, const std::string& text) {
    const char* k = kind == MessageKind::Info ? "info" : kind == MessageKind::Warning ? "warning" : "error";
    calls.push_back({k, title, text});
}

bool FakePrompter::ask_yes_no(const std::string& title, const std::string& text) {
    calls.push_back({"yes_no", title, text});
    return next<bool>("yes_no");
}

std::optional<bool> FakePrompter::ask_yes_no_cancel(const std::string& title, const std::string& text) {
    calls.push_back({"yes_no_cancel", title, text});
    return next<std::optional<bool>>("yes_no_cancel");
}

bool FakePrompter::ask_ok_cancel(const std::string& title, const std::string& text) {
    calls.push_back({"ok_cancel", title, text});
    return next<bool>("ok_cancel");
}

std::optional<std::string> FakePrompter::ask_string(const std::string& title, const std::string& prompt,
                                                    const std::string&) {
    calls.push_back({"string", title, prompt});
    return next<std::optional<std::string>>("string");
}

std::optional<Secret> FakePrompter::ask_secret(const std::string& title, const std::string& prompt) {
    calls.push_back({"secret", title, prompt});
    // Answers have no alternative for a Secret, so it is scripted as an optional string and
    // wrapped here.
    auto s = next<std::optional<std::string>>("secret");
    if (!s) return std::nullopt;
    return Secret::take(*s);
}

std::optional<std::filesystem::path> FakePrompter::open_file(const std::string& title, const std::vector<FileType>&,
                                                             const std::filesystem::path&) {
    calls.push_back({"open_file", title, {}});
    return next<std::optional<std::filesystem::path>>("open_file");
}

std::optional<std::filesystem::path> FakePrompter::save_file(const std::string& title, const std::vector<FileType>&,
                                                             const std::filesystem::path&,
                                                             const std::string& initial_file, const std::string&) {
    calls.push_back({"save_file", title, initial_file});
    return next<std::optional<std::filesystem::path>>("save_file");
}

std::optional<std::filesystem::path> FakePrompter::choose_folder(const std::string& title,
                                                                 const std::filesystem::path&) {
    calls.push_back({"folder", title, {}});
    return next<std::optional<std::filesystem::path>>("folder");
}

std::vector<PromptCall> FakePrompter::of_kind(const std::string& kind) const {
    std::vector<PromptCall> out;
    for (const auto& c : calls)
        if (c.kind == kind) out.push_back(c);
    return out;
}

}  // namespace kelvio::tk
