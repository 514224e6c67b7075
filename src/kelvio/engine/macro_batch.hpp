#pragma once
// The dry run of the macro window: would a macro, applied to a cut, become
// one subprogram? It never changes the job.
#include <string>
#include <utility>

#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/model.hpp"
#include "kelvio/machine/machine.hpp"

namespace kelvio {

// Prepares the macro's new works alone on a copy of `target` with the X window
// `limit` (mm) and tells whether they form one operation batch, with the line
// the macro window shows. Without a target cut or a set-up: (false, the hint).
// A window that is not a number of 0 or more fails as parse_limit does.
std::pair<bool, std::string> batch_preview(JbxJob& job, const MachineSetup* setup,
                                           const MacroEntry& entry, const CutRec* target,
                                           double limit);

}  // namespace kelvio
