#pragma once
// The main window's job check ("Kontrol et") and NC generation ("NC üret"):
// the check gathers every warning of the job for the warnings pane; the
// generation refuses a job that cannot or must not be converted, walks the
// user through the tool suitability overview and the tool-motion simulation,
// converts the job into the output folder and shows the result window.
//
// No Tk here: the main window owns one NcFlow and gives it the windows it
// opens as plain callbacks.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvio/convert/convert.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/sections/dxf.hpp"
#include "tk/prompter.hpp"

namespace kelvio {
struct EngineOptions;
}  // namespace kelvio

namespace kelvio::app {

// One line of the warnings pane: a message and the record a click selects
// (null: no link).
struct WarningEntry {
    std::string message;
    Record* target = nullptr;
    bool operator==(const WarningEntry&) const = default;
};

// The settings that a conversion reads.
struct NcSettings {
    std::string out;                  // setting `out`
    std::string direction = "MCF";    // "MCF", "0" or "1"
    std::string order = "auto";       // setting `order`
    std::string post = "auto";        // setting `machine_post`
};

// How the flow reaches the main window and the windows it opens. Unset
// callbacks are skipped (an unset overview or simulation lets the flow go on).
struct NcHooks {
    std::function<void()> commit_focus;
    std::function<MachineSetup*()> setup;
    std::function<NcSettings()> settings;
    // The bar's length messages with the records they concern.
    std::function<std::vector<WarningEntry>(BarRec&)> bar_warning_targets;
    std::function<void(const std::vector<WarningEntry>&)> set_warn;
    std::function<std::string()> status_text;
    std::function<void(const std::string&)> set_status;
    // The tool suitability overview, modal; true to go on.
    std::function<bool(JbxJob&, MachineSetup&)> tool_overview;
    // The tool-motion simulation, modal, with the conversion's engine
    // options (it follows the same run); true to go on.
    std::function<bool(JbxJob&, MachineSetup&, const EngineOptions&)> simulation;
    // The conversion; unset: convert_job.
    std::function<Result(JbxJob&, MachineSetup&, const std::string& out_dir, const ConvertOptions&)> convert;
    // The NC result window, modal.
    std::function<void(const Result&, const std::string& out_dir, const std::string& log)> show_result;
};

// The length lines listed by the refusal of a bar over its length.
inline constexpr std::size_t LENGTH_LINES_MAX = 12;
// Characters of the failure's trace shown after a failed conversion.
inline constexpr std::size_t TRACE_TAIL = 1500;

class NcFlow {
public:
    NcFlow(Document& doc, tk::Prompter& prompter, NcHooks hooks);

    // (message, target) pairs of the whole job.
    std::vector<WarningEntry> _collect_warning_entries();
    // Fills the warnings pane, puts the count on the status line and returns
    // the messages (with repeats).
    std::vector<std::string> check_all();
    void generate();

    // The log text of the last conversion.
    const std::string& log() const { return log_; }

private:
    Document& doc_;
    tk::Prompter& prompter_;
    NcHooks hooks_;
    std::string log_;
};

}  // namespace kelvio::app
