#pragma once
// Helpers for tests that run real Tk (under Xvfb).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tk/interp.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio::testing {

// A Tk interpreter, or a skipped test when there is no display.
inline std::unique_ptr<tk::Interp> make_tk() {
    if (std::getenv("DISPLAY") == nullptr) return nullptr;
    return std::make_unique<tk::Interp>(true);
}

#define KELVIO_NEED_TK(ip)                                                  \
    auto ip##_owner = ::kelvio::testing::make_tk();                         \
    if (!ip##_owner) GTEST_SKIP() << "no display (run under xvfb-run)";     \
    ::kelvio::tk::Interp& ip = *ip##_owner

// Runs events for at least `ms` milliseconds. The last pass over the events
// comes after the time is up, so every timer due within `ms` has run, however
// long the machine kept the test from running.
inline void pump(tk::Interp& ip, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const bool last = std::chrono::steady_clock::now() >= end;
        while (ip.do_one_event(false)) {
        }
        if (last) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Runs events until `done()` holds, for about `ms` milliseconds at most;
// returns whether it holds.
template <class F>
bool pump_until(tk::Interp& ip, F done, int ms = 20000) {
    for (int waited = 0; waited < ms && !done(); waited += 10) pump(ip, 10);
    return done();
}

// Handles every event the display has for us: `update` makes a round trip
// to the X server first, so the events that earlier requests cause (focus,
// mapping, sizes) have all arrived, whatever the machine's load. Timers that
// are not due yet stay pending.
inline void settle(tk::Interp& ip) { ip.call({"update"}); }

// Runs events until `window` is mapped (at most about twenty seconds).
inline void wait_mapped(tk::Interp& ip, const std::string& window) {
    pump_until(ip, [&] { return ip.call({"winfo", "ismapped", window}) == "1"; }, 20000);
}

// The top-level window below `parent` with the given title, or the empty text.
inline std::string toplevel_titled(tk::Interp& ip, const std::string& title, const std::string& parent = ".") {
    for (const std::string& c : ip.split_list(ip.call({"winfo", "children", parent})))
        if (ip.call({"winfo", "class", c}) == "Toplevel" && ip.call({"wm", "title", c}) == title) return c;
    return {};
}

// Destroys every top-level window below `parent`: a driven dialog that never
// became ready lets its caller go on.
inline void destroy_toplevels(tk::Interp& ip, const std::string& parent = ".") {
    for (const std::string& c : ip.split_list(ip.call({"winfo", "children", parent})))
        if (ip.call({"winfo", "class", c}) == "Toplevel") ip.call({"destroy", c});
}

// Gives `widget` the keyboard focus and settles, so that a key generated
// next goes to it. The X server gives the focus only to a window on the
// screen: a window just made (a dialog opened a moment ago, a server that
// has just started) is waited for first.
inline void focus_on(tk::Interp& ip, const std::string& widget) {
    pump_until(ip, [&] { return ip.call({"winfo", "viewable", widget}) == "1"; }, 20000);
    ip.call({"focus", "-force", widget});
    settle(ip);
    EXPECT_EQ(ip.call({"focus"}), widget);
}

// Runs events until a timer set now for `ms` milliseconds has fired. Tcl
// runs timers in the order they fall due, so every timer due within `ms` has
// run by then (and the idle work it left), however slow the machine: what
// a cancelled timer would have done can then be looked for.
inline void run_timers_due_within(tk::Interp& ip, int ms) {
    bool fired = false;
    const tk::Timer sentinel = ip.after(ms, [&fired] { fired = true; });
    EXPECT_TRUE(pump_until(ip, [&] { return fired; }, ms + 20000)) << "a timer of " << ms << " ms never fired";
    settle(ip);
}

// Runs events until `window` has the size `width` x `height` (as after a
// `wm geometry`; at most about twenty seconds), then settles, so the layout
// work that the new size starts has been done.
inline void wait_size(tk::Interp& ip, const std::string& window, int width, int height) {
    const auto has_size = [&] {
        return ip.call({"winfo", "width", window}) == std::to_string(width) &&
               ip.call({"winfo", "height", window}) == std::to_string(height);
    };
    EXPECT_TRUE(pump_until(ip, has_size)) << window << " never became " << width << "x" << height;
    settle(ip);
}

// Drives a window that a modal wait shows: runs `act` from the event loop
// once `ready()` holds, looking every 10 ms; when it has not held after about
// `ms` milliseconds the test fails and `give_up` runs, which must end the wait
// (destroy the window). A busy machine only makes it wait longer.
class DriveWhen {
public:
    DriveWhen(tk::Interp& ip, std::function<bool()> ready, std::function<void()> act,
              std::function<void()> give_up, int ms = 20000)
        : ip_(ip), ready_(std::move(ready)), act_(std::move(act)), give_up_(std::move(give_up)), left_(ms) {
        look();
    }
    DriveWhen(const DriveWhen&) = delete;
    DriveWhen& operator=(const DriveWhen&) = delete;

private:
    void look() {
        timer_ = ip_.after(10, [this] {
            if (ready_()) {
                act_();
            } else if ((left_ -= 10) <= 0) {
                ADD_FAILURE() << "the window was never ready";
                give_up_();
            } else {
                look();
            }
        });
    }
    tk::Interp& ip_;
    std::function<bool()> ready_;
    std::function<void()> act_;
    std::function<void()> give_up_;
    int left_;
    tk::Timer timer_;
};

// Runs a window's key binding as Tk would for `sequence`, with %W standing
// for `widget`; key events need the display's focus, which tests running in
// parallel on one display take from each other.
inline void fire(tk::Interp& ip, const std::string& window, const std::string& sequence,
                 const std::string& widget = {}) {
    std::string script = ip.call({"bind", window, sequence});
    ASSERT_FALSE(script.empty()) << sequence;
    const std::size_t at = script.find("%W");
    if (at != std::string::npos) script.replace(at, 2, widget.empty() ? window : widget);
    ip.eval(script);
}

// Takes a screenshot of the whole screen as <name>.png in the folder named
// by KELVIO_SCREENSHOT, when that is set.
inline void screenshot(tk::Interp& ip, const std::string& name) {
    const char* dir = std::getenv("KELVIO_SCREENSHOT");
    if (dir == nullptr) return;
    ip.call({"update"});
    try {
        ip.call({"exec", "import", "-window", "root", utf8_of(std::filesystem::path(dir) / (name + ".png")), "2>@1"});
    } catch (const tk::TclError& e) {
        ADD_FAILURE() << "screenshot " << name << " failed: " << e.what();
    }
}

}  // namespace kelvio::testing
