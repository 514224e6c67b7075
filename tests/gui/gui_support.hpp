#pragma once
// Helpers for tests that run real Tk (under Xvfb).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "tk/interp.hpp"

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

// Runs events for about `ms` milliseconds.
inline void pump(tk::Interp& ip, int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        while (ip.do_one_event(false)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < end);
}

}  // namespace kelvio::testing
