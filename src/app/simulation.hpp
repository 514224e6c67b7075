#pragma once
// Tool-motion simulation before NC output: the move list of a whole job, and
// the Tk-free presenter of the simulation window that plays it.
//
// The move list comes from the same engine preparation as the NC run (the
// same operations, order, batches, depth steps and contours); no
// post-processor runs, so the moves show where the tool goes, not the NC text.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kelvio/engine.hpp"
#include "kelvio/geometry.hpp"
#include "kelvio/preview.hpp"

namespace kelvio::app {

// Move labels.
namespace move_label {
inline constexpr const char* APPROACH = "Takıma yaklaş";
inline constexpr const char* SURFACE = "Yüzeye yaklaş";
inline constexpr const char* PLUNGE = "Kesme derinliğine in";
inline constexpr const char* VOID_STEP = "Boşluktan geç";
inline constexpr const char* ARC = "Dairesel frezeleme";
inline constexpr const char* LINE = "Doğrusal frezeleme";
inline constexpr const char* CLEARANCE = "Güvenli yüksekliğe çek";
inline constexpr const char* BACK_TO_START = "Başlangıç koordinatına dön";
inline constexpr const char* RETRACT = "Takımı geri çek";
inline constexpr const char* BATCH_START = "Makro başlangıcına dön";
}  // namespace move_label

inline constexpr double SIM_FEED_MM_S = 120.0;    // playback speed at 1x
inline constexpr double SIM_MIN_DURATION = 0.002;  // seconds
inline constexpr double SIM_MIN_MOVE = 1e-5;       // mm; shorter moves are not recorded

// One placed operation, in machining order over the whole job.
struct OperationEntry {
    std::shared_ptr<WorkContext> wc;
    std::shared_ptr<const WorkPreview> preview;
    BarRec* bar = nullptr;
    CutRec* cut = nullptr;
    // "Bar <bar>.<copy> · Parça <cut>/<cuts of the bar>" (+ " · Tekrar <copy>")
    std::string part_label;
};

// One straight move of the tool tip, in profile coordinates.
struct Move {
    std::shared_ptr<WorkContext> wc;
    std::size_t op = 0;  // index of its operation entry
    Point3 start;
    Point3 end;
    bool rapid = false;
    std::string label;
    double duration = SIM_MIN_DURATION;  // seconds at 1x
};

struct Simulation {
    std::vector<OperationEntry> operations;
    std::vector<Move> moves;
};

// The whole job's tool motion: enabled bars and cuts with their copies,
// previews computed once per cut. Failures of a cut's preparation pass on.
Simulation build_simulation(JbxJob& job, MachineSetup& setup);

namespace simulation_detail {
// A line (or a segment without centre) gives its end point; an arc gives
// `count` points at equal angle steps from just after its start to its end.
std::vector<Point2> arc_points(const Seg& seg, int count = 24);
// The seconds a move of `length` mm takes at 1x.
double duration_of(double length);
}  // namespace simulation_detail

}  // namespace kelvio::app
