#pragma once
// The machine load of the main window: the set-up of the settings with the
// run-time machine parameters that exist only in memory, and its header text.
#include <optional>
#include <string>
#include <string_view>

#include "kelvio/base/jsonio.hpp"
#include "kelvio/machine/machine.hpp"

namespace kelvio::app {

inline constexpr const char* NO_MACHINE = "(makine yok)";

// The extra plunge depth setting as an exact decimal text ("0,5" -> "0.5",
// "" -> "0"). InvalidValue "Derinliğe ek dalma geçersiz" when it is not a
// decimal number, not finite or negative.
std::string depth_extra_text(std::string_view setting);
// The extra safety distance: the setting as a number, 0 when empty, not a
// number or negative.
double safety_extra_value(std::string_view setting);
// Writes _KelvioDepthExtra, _KelvioSafetyExtra, _KelvioMacroBatchX and, for
// an extra safety distance above 0, m_OptionD_DistPre into the machine.
void write_runtime_params(Machine& machine, const json::Json& cfg);
// The header's machine text: the name (machine_name, else MIdent, else the
// MCF's file name), with " · " and the trimmed description when there is one.
std::string machine_label(const json::Json& cfg, const Machine& machine);

// What one machine load gives the window.
struct MachineLoad {
    std::optional<MachineSetup> setup;
    std::string label;  // NO_MACHINE after a failure
    std::string error;  // the failure's message, empty on success
};
// Loads the set-up of the settings and adds the run-time parameters.
MachineLoad load_machine_for(const json::Json& cfg);
// The warning text of a failed load.
std::string machine_failure_text(const std::string& message);

}  // namespace kelvio::app
