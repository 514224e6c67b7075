#pragma once
// Shell and user-interface calls of the operating system used at start-up.
#include <string>

namespace kelvio::platform {

// Windows: the process's explicit application user model ID; elsewhere nothing.
void set_app_id(const std::string& id);

// Windows: a native error box (no owner, error icon, OK) that waits for the
// user; elsewhere the title and text on the error stream.
void error_box(const std::string& title, const std::string& text);

// A one-line description of the operating system (name, release, version,
// architecture).
std::string os_description();

}  // namespace kelvio::platform
