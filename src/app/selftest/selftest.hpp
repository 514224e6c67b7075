#pragma once
// The installation self-test: builds the main window and the main dialogs
// hidden, goes through the machine, tools, artwork, macros, the batch planner,
// one NC conversion and both check modes of the CAD editor, and writes a JSON
// report, or the failure's trace text. Its texts are English.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/jsonio.hpp"

namespace kelvio::tk {
class Interp;
}

namespace kelvio::app {

class MainPresenter;

namespace selftest {

inline constexpr const char* VERSION = "27.60.3";
inline constexpr const char* TEMP_PREFIX = "kelvio27-check-";
inline constexpr const char* MACRO_NAME = "KONTROL MAKROSU";
inline constexpr int CAD_TIMEOUT_S = 90;

// A check that did not hold; the message is the check's own.
class CheckFailed : public Error {
public:
    using Error::Error;
};

// What the report of a passed test holds beyond its fixed members.
struct Report {
    std::string title;
    bool installed = false;
    std::string machine;
    long long tools = 0;
    long long tool_editor_fields = 0;
    long long toolbar_icons = 0;
    long long plan_icons = 0;
    long long plan_row_height = 0;
    std::string tk;
};

// The report object, members in their fixed order.
json::Json report_json(const Report& report);
// The report file's text: the object with indent 2, non-ASCII as it is.
std::string report_text(const Report& report);

// The trace text of a failure in `step` ("step <n>: <what>"): the texts of the
// message boxes the hidden windows raised, the step line, then the failure
// with the failures nested in it; the last line carries the message of the
// innermost failure.
std::string trace_text(const std::string& step, const std::exception& failure,
                       const std::vector<std::string>& messages = {});

// The temporary folder of one run: created with TEMP_PREFIX and removed with
// its content when the object goes, also after a failure.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Replaceable checks (tests put their own in).
struct Probes {
    // The settings dialog's extra plunge depth field over the window's
    // settings; empty: the settings dialog itself is built and read.
    std::function<std::string(MainPresenter&)> settings_depth_extra;
};
// The probes of this build.
Probes& probes();

// Runs the self-test on `ip` (Tk loaded), writes the report or the trace to
// `report` (made absolute) as UTF-8 and returns 0 (passed) or 1.
int run(tk::Interp& ip, const std::filesystem::path& report);
// The same on an interpreter of its own, with the translation layer installed.
int run_setup_check(const std::filesystem::path& report);

}  // namespace selftest
}  // namespace kelvio::app
