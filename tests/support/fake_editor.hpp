#pragma once
// The external CAD editor's process as the hand-off sees it, without a
// program behind it: it runs until the test says it has ended.
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "kelvio/platform/process.hpp"

namespace kelvio::testing {

class FakeEditor : public platform::ChildProcess {
public:
    explicit FakeEditor(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
    bool running() override { return *alive_; }
    std::optional<int> wait_for(std::chrono::milliseconds) override {
        if (*alive_) return std::nullopt;
        return 0;
    }
    void kill() override { *alive_ = false; }

private:
    std::shared_ptr<bool> alive_;
};

}  // namespace kelvio::testing
