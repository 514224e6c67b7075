#pragma once
// Operation previews: every work of a cut as the NC run will make it. The
// geometry (outline on the surface, depth body) comes from the work plane and
// the depth steps; tool, tool-centre paths and warnings come from the engine
// itself, so what the views show is what the NC output holds.
//
// Nothing is kept between calls: callers recompute whenever the cut, its
// works or the machine change.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvio/engine/engine.hpp"
#include "kelvio/geometry/geometry.hpp"

namespace kelvio {


// One step of the depth body at one placed centre.
struct PreviewBand {
    std::vector<Point3> top;     // outline at the step's upper level
    std::vector<Point3> bottom;  // outline at the step's depth
    bool material = true;        // the step's M is 1
};

// The preview of one work record. Points are profile coordinates.
struct WorkPreview {
    // The work previewed (a caller previewing a detached draft puts the
    // edited record back here).
    WorkRec* rec = nullptr;
    int side = 1;                  // face number as stored (7 for a free angle)
    std::optional<Frame> frame;    // empty when the work plane failed
    std::vector<std::vector<Point3>> outlines;  // per placed centre, closed
    std::vector<std::vector<Point3>> paths;     // per context, at its first step's depth
    std::vector<Point3> centers;                // per placed centre, on the surface
    std::vector<PreviewBand> bands;             // per centre and per deeper step
    // The contexts the engine built; empty when the work was skipped, is
    // disabled, or no machine is given. They keep their cut context alive.
    std::vector<std::shared_ptr<WorkContext>> contexts;
    std::string tool;              // "T<place>  <identifier>  (Ø<diameter>)" or empty
    double max_depth = 0.0;        // largest step depth
    std::vector<std::string> warnings;
    std::vector<Point3> plane_outline;   // face 7 only: the working plane's outline
    std::optional<Point3> plane_origin;  // face 7 only
};

// The cut context of a cut: its length and the bar's BWidth and BHeight.
CutContext cut_context(CutRec& cut);

// Work record id -> preview, for every work of the cut (disabled ones too).
// `setup` null: geometry only (no tool, paths, contexts or engine warnings).
// `bands` false: every preview without its depth body (the bulk of a preview
// of many depth steps), all else the same; for callers that show the body of
// one work at a time (preview_bands). A bad work never makes this fail; its
// failure is one of its warnings.
std::map<std::uint64_t, WorkPreview> preview_cut(JbxJob& job, MachineSetup* setup, CutRec& cut,
                                                 bool bands = true);

// The depth body of a work (the `bands` of its preview as preview_cut makes
// it), read from a copy of the work: its cached numbers and expression
// failures stay as they are. Empty when its plane or its values fail.
std::vector<PreviewBand> preview_bands(const WorkRec& work);

// Work record id -> the subprogram names "L<tool place><number>" (number with
// at least 4 digits) of its placed instances, in machining order, for every
// built work of the cut. The numbers are those of a run that starts with this
// cut. Failures of the cut's preparation pass on.
std::map<std::uint64_t, std::vector<std::string>> macro_names(JbxJob& job, MachineSetup& setup,
                                                              CutRec& cut);

namespace preview_detail {
// Outline of an operation type in (u, v) around its centre; n = 48 segments
// for the round parts.
std::vector<Point2> outline_uv(std::string_view type, double w1, double w2, double w3);
// Tool-centre path of a context at the level of its current depth step.
std::vector<Point3> path_points(const WorkContext& wc);
// The tool text of a tool.
std::string tool_text(const Tool& tool);
}  // namespace preview_detail

}  // namespace kelvio
