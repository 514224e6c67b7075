#pragma once
// Tk pieces the toolkit lacks or that every window shares: the modal helper,
// input boxes, and the Tk implementations of the presenter ports.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "tk/interp.hpp"
#include "tk/prompter.hpp"
#include "tk/scheduler.hpp"

namespace kelvio::tk {

// Runs `window` modally: transient for `master` (when given and existing),
// input grabbed as soon as the window is viewable (a window built hidden is
// grabbed when it is mapped), then waits until the window is destroyed. The
// previous grab and the master's focus are restored afterwards.
void modal(Interp& ip, const std::string& window, const std::string& master = {});

// A small modal box with a prompt, one entry, "Tamam" and "Vazgeç". Masked
// boxes show "•" for every character. nullopt when cancelled or closed.
std::optional<std::string> input_box(Interp& ip, const std::string& parent, const std::string& title,
                                     const std::string& prompt, const std::string& initial = {},
                                     bool masked = false);

// Message, question, input and file boxes over Tk.
class TkPrompter : public Prompter {
public:
    TkPrompter(Interp& ip, std::string parent = ".") : ip_(ip), parent_(std::move(parent)) {}
    KELVIO_PROMPTER_BOXES;

private:
    std::string box(const std::string& type, const std::string& icon, const std::string& title,
                    const std::string& text);
    std::string parent() const;
    std::string file_types(const std::vector<FileType>& types) const;
    // Runs a file or folder box of `words`, with the file types and the
    // starting folder when given and then the `more` options; nullopt when
    // cancelled.
    std::optional<std::filesystem::path> path_box(std::vector<std::string> words, const std::vector<FileType>& types,
                                                  const std::filesystem::path& initial_dir,
                                                  const std::vector<std::string>& more = {});
    Interp& ip_;
    std::string parent_;
};

// Scheduler over Tk timers; with a window, every pending call is also
// cancelled when that window is destroyed. Everything pending is cancelled
// when the scheduler goes.
class TkScheduler : public Scheduler {
public:
    explicit TkScheduler(Interp& ip, std::string window = {}) : ip_(ip), window_(std::move(window)) {}
    Id after(int ms, std::function<void()> fn) override;
    Id idle(std::function<void()> fn) override;
    void cancel(Id id) override;
    bool pending(Id id) const override;

private:
    // A call of `fn` that Tk is asked for by `start`; the call forgets its id
    // before it runs.
    Id add(std::function<void()> fn, const std::function<Timer(std::function<void()>)>& start);
    Interp& ip_;
    std::string window_;
    Id next_ = 0;
    std::map<Id, Timer> timers_;
};

}  // namespace kelvio::tk
