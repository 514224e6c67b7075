/*
 * Keeps one process-wide runner, which set_gui_runner replaces and run_gui calls on its own
 * thread.
 */
#include "kelvio/convert/gui.hpp"

#include "kelvio/base/errors.hpp"

namespace kelvio {

namespace {
std::optional<GuiRunner>& runner_slot() {
    static std::optional<GuiRunner> slot;
    return slot;
}
}  // namespace

void set_gui_runner(std::optional<GuiRunner> runner) { runner_slot() = std::move(runner); }

void run_gui(const std::string& job_path) {
    const auto& runner = runner_slot();
    // A set optional can still hold an empty function, so both are tested.
    if (!runner || !*runner) throw InvalidValue(NO_MAIN_WINDOW);
    (*runner)(job_path);
}

}  // namespace kelvio
