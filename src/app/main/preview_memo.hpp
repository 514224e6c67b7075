#pragma once
// The warnings of the operation previews of cuts, kept for the warnings pane
// of a selected bar, which lists those of every cut of the bar. A cut is
// previewed again only when something a preview reads has changed since its
// warnings were kept: the values of the job's options and job record, of the
// cut's bar, of the cut and of its works (their order and unsaved depth rows
// included), or the machine set-up (parameters, origins, tools, materials).
// Whatever path an edit took, the kept warnings are those a new preview would
// give.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kelvio/engine/preview.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/machine/machine.hpp"

namespace kelvio::app {

class PreviewWarningMemo {
public:
    // Work record id and the warnings of its preview, in the cut's work order.
    using CutWarnings = std::vector<std::pair<std::uint64_t, std::vector<std::string>>>;

    // The warnings of every work of every cut of the bar (one list per cut,
    // in the bar's cut order) as preview_cut gives them. The lists stay
    // valid until the next call.
    std::vector<const CutWarnings*> bar_warnings(JbxJob& job, MachineSetup* setup, BarRec& bar);
    // The warnings of every work of one cut, as bar_warnings gives them.
    const CutWarnings& cut_warnings(JbxJob& job, MachineSetup* setup, CutRec& cut);
    // Keeps the warnings of previews just made by preview_cut for the cut.
    void remember(const JbxJob& job, const MachineSetup* setup, const CutRec& cut,
                  const std::map<std::uint64_t, WorkPreview>& previews);
    // Forgets everything kept.
    void clear();

    // How many cuts were previewed here (a test's view of the reuse).
    std::size_t previews_made() const { return previews_made_; }

private:
    struct WorkInputs {
        std::uint64_t id = 0;
        ValueMap values;
        std::vector<DepthRow> preview_steps;
        std::map<double, std::int64_t> simu_order;
        bool operator==(const WorkInputs&) const = default;
    };
    struct CutInputs {
        ValueMap options, job, bar, cut;
        std::vector<WorkInputs> works;
        bool operator==(const CutInputs&) const = default;
    };
    struct Entry {
        CutInputs inputs;
        CutWarnings warnings;
    };
    struct SetupInputs {
        bool present = false;
        const MachineSetup* address = nullptr;
        ValueMap params;
        std::vector<ValueMap> origins;
        std::vector<Tool> tools;
        std::vector<std::string> materials;
    };

    const CutWarnings& warnings(JbxJob& job, MachineSetup* setup, CutRec& cut);
    static CutInputs inputs_of(const JbxJob& job, const CutRec& cut);
    static CutWarnings warnings_of(const CutRec& cut, const std::map<std::uint64_t, WorkPreview>& previews);
    // Forgets every cut when the set-up is not the one the kept warnings were made with.
    void check_setup(const MachineSetup* setup);
    // Drops cuts that have left the job once more are kept than it has.
    void prune(const JbxJob& job);

    SetupInputs setup_;
    std::map<std::uint64_t, Entry> cuts_;
    std::size_t previews_made_ = 0;
};

}  // namespace kelvio::app
