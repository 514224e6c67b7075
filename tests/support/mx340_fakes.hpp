/*
 * Stands in for the program that feeds jobs, bars, cuts and operations to MX340_70Post, so that a
 * test can fill plain fields and drive the post directly. make_op turns an OpSetup into a
 * FakeWork, which a test hangs into the units of a FakeJobTree; run then walks that tree and calls
 * the post's PROG_ methods from header to program end. walk handles one operation and sets its
 * step and seg before the calls, because level and point answer from those two fields.
 */
#pragma once
// Hand-built jobs for driving the MX 340/70 post without the engine: sources
// with the point and level rules of the engine's contexts, and a driver that
// calls the post in the engine's order.
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvio/base/textnum.hpp"
#include "kelvio/geometry/geometry.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"

namespace kelvio::testing_post {

using namespace kelvio::mx340_70;

struct MapTexts : Texts {
    // std::less<> lets find take a string_view as it is. The returned pointer leads into this map
    // and lasts as long as the entry does.
    std::map<std::string, std::string, std::less<>> values;
    MapTexts() = default;
    MapTexts(std::initializer_list<std::pair<const std::string, std::string>> v) : values(v) {}
    const std::string* find(std::string_view key) const override {
        auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }
};

inline double plain_number(const std::string& s) {
    auto v = text::parse_decimal(text::strip(s));
    return v ? *v : 0.0;
}

struct FakeJob : JobSource {
    MapTexts rec, opts, mach;
    const Texts& record() const override { return rec; }
    const Texts& options() const override { return opts; }
    const Texts& machine() const override { return mach; }
};

struct FakeBar : BarSource {
    MapTexts t;
    int copies = 1;
    const std::string* find(std::string_view key) const override { return t.find(key); }
    // def covers a missing key only: with def 45 an absent key gives 45, but a key holding
    // unreadable text gives 0 through plain_number.
    double number(std::string_view key, double def) const override {
        const std::string* v = t.find(key);
        return v ? plain_number(*v) : def;
    }
};

struct FakeWork;

// run walks all of ops when batch is set and otherwise just ops.front(), so a plain unit must hold
// at least one operation.
struct FakeUnit {
    std::vector<std::shared_ptr<FakeWork>> ops;
    std::shared_ptr<BatchSource> batch;  // set for a batch of ops
};

struct FakeCut : CutSource {
    MapTexts t;
    int copies = 1;
    std::vector<FakeUnit> units;
    // The two sizes come from fields of the object, so entries of those names in t show up in
    // record() but not here. A missing name gives an empty string.
    CutValue get(std::string_view name) const override {
        if (name == "CLength") return CLength;
        if (name == "CWidth") return CWidth;
        const std::string* v = t.find(name);
        if (!v) return std::string();
        return plain_number(*v);
    }
    const Texts& record() const override { return t; }
};

// An operation placed on a face of a bar, with the engine's level and point
// rules.
struct FakeWork : WorkSource {
    Frame frame;
    double cy = 0.0;
    double surface_z = 0.0;
    double face_z = 0.0;
    double dist_pre = 5.0;
    double CLength = 1000.0;
    std::vector<double> D;
    Path path;
    int step = 0;
    // Empty until walk reaches the contour, so M1, M2 and MM then answer with the entry point; it
    // keeps the last segment through the retract calls.
    std::optional<Seg> seg;

    int WDTActStep() const override { return step; }
    // With surface_z 0, face_z 0, dist_pre 5 and D {5, 12}, step 0 runs from 5 to -5 and step 1
    // from -5 to -12: a later step starts where the one before ended. A name not tested here is
    // answered as the end of the step.
    double level(std::string_view l) const override {
        const double hull = face_z + dist_pre;
        const double height = std::min(surface_z + dist_pre, face_z + dist_pre);
        const std::size_t i = static_cast<std::size_t>(step);
        if (l == "Hull") return hull;
        if (l == "Height") return height;
        if (l == "StartStep" || l == "StartMat") return i == 0 ? height : surface_z - D[i - 1];
        return surface_z - D[i];  // EndStep, EndMat, Depth
    }
    Point2 point(std::string_view p) const {
        if (p == "Pos") return {0.0, 0.0};
        if (p == "In") return path.entry;
        if (p == "Ex") return path.exit;
        if (!seg) return path.entry;
        if (p == "M1") return seg->p1;
        if (p == "M2") return seg->p2;
        return seg->c ? *seg->c : seg->p1;  // MM
    }
    Point3 loc(std::string_view p, std::string_view l) const override {
        const Point2 uv = point(p);
        return {cx + uv.x, cy + uv.y, level(l)};
    }
    Point3 abs(std::string_view p, std::string_view l) const override {
        const Point3 q = loc(p, l);
        return frame.to_global(q.x, q.y, q.z);
    }
    // Rounds the edge up to the next tenth and flips its sign. At scale 1 an edge of 4.01 gives
    // ceil(40.1) = 41, so -4.1; the 1e-7 keeps a 4.0 with a tiny float excess from becoming 4.1
    // too.
    double x_correction(double scale, int direction) const override {
        const double edge = direction == 0 ? WXExpMax : WXExpMin;
        return -std::ceil(edge * scale * 10.0 - 1e-7) / 10.0;
    }
    // Codes the reference X in tenths. At scale 1, direction 1 measures from X 0: position 100
    // with correction 4 gives 960, so "00960". Otherwise it measures from the far end: length
    // 1000, position 100 and correction -4 give 8960, so "08960".
    std::string reference_code(double scale, int direction, double correction) const override {
        double check = 0.0;
        double value = 0.0;
        if (direction == 1) {
            check = absX("In", "Hull") * scale;
            value = std::fabs(absX("Pos", "Hull") * scale - correction) * 10.0;
        } else {
            check = CLength * scale - absX("In", "Hull") * scale;
            value = std::fabs((CLength - absX("Pos", "Hull")) * scale + correction) * 10.0;
        }
        const std::string digits = std::to_string(static_cast<long long>(std::floor(value + 1e-7)));
        // check is negative when the entry lies beyond the end measured from; the sign then takes
        // one of the five places, so 40 becomes "-0040".
        if (check < 0) return "-" + right("00000" + digits, 4);
        return right("00000" + digits, 5);
    }
};

struct OpSetup {
    std::string type = "C";
    int side = 1;
    int place = 3;
    double x = 100.0, y = 25.0;  // face-local centre
    double w1 = 8.0, w2 = 0.0, w3 = 0.0;
    double tool_d = 8.0;
    double tool_len = 0.0;
    double speed = 18000, feed = 500, zfeed = 300;
    int cooling = 130;
    double ratio = 1000, slice = 5000;
    std::vector<double> depths = {5.0};
    // Empty, or one entry per depth, since walk indexes it by step; 1 marks a step in material.
    std::vector<std::int64_t> mats;  // default all material
    std::vector<double> waits;
    long long uid = 1;
    double bar_width = 50.0, bar_height = 60.0, cut_length = 1000.0;
    double theta = 0.0;  // frame angle of a free face
    std::optional<Path> path;
    std::array<std::string, 6> axis{};
};

inline std::shared_ptr<FakeWork> make_op(const OpSetup& s) {
    auto w = std::make_shared<FakeWork>();
    const auto side_angle = SIDE_ANGLES.find(s.side);
    // A side found in SIDE_ANGLES fixes the angle; s.theta counts only for sides the table lacks.
    const double theta = side_angle != SIDE_ANGLES.end() ? side_angle->second : s.theta;
    w->frame = s.side == 7 ? Frame::for_free_side(theta, s.bar_width, s.bar_height)
                           : Frame::for_profile(theta, s.bar_height);
    w->face_z = w->frame.face_z(s.bar_width, s.bar_height);
    w->surface_z = 0.0;
    w->cx = s.x;
    w->cy = s.y;
    w->CLength = s.cut_length;
    w->D = s.depths;
    if (s.path) {
        w->path = *s.path;
    } else if (s.type == "C" || s.type == "D") {
        w->path = circle_path(s.w1, s.tool_d);
    } else if (s.type == "L") {
        w->path = slot_path(s.w1, s.w2, s.tool_d);
    }
    // Has to follow the choice of path, because x_correction works from these extents.
    const auto ext = w->path.x_extent();
    w->WXExpMin = ext.first;
    w->WXExpMax = ext.second;
    w->WType = s.type;
    w->WSide = s.side;
    w->machine_angle = text::floor_mod(-theta, 360.0);
    w->WW1 = s.w1;
    w->WW2 = s.w2;
    w->WW3 = s.w3;
    w->WTNo = s.place;
    w->WTDiameter = s.tool_d;
    w->WTLength = s.tool_len;
    w->WSpeed = s.speed;
    w->WFeedrate = s.feed;
    w->WZFeedrate = s.zfeed;
    w->WTCooling = s.cooling;
    w->WTCoolRatio = s.ratio;
    w->WTCoolTimeSlice = s.slice;
    w->WUniqueID = s.uid;
    w->WDTCount = static_cast<int>(s.depths.size());
    w->WDTM = s.mats.empty() ? std::vector<std::int64_t>(s.depths.size(), 1) : s.mats;
    w->WDTW = s.waits.empty() ? std::vector<double>(s.depths.size(), 0.0) : s.waits;
    const Point3 n = w->frame.n();
    w->YofSideZ = n.y;
    w->ZofSideZ = n.z;
    w->axis_limits = s.axis;
    return w;
}

// The engine's operation walk with the default options.
inline void walk(MX340_70Post& post, FakeWork& w, bool step_back_on_air = false) {
    post.set_work(w);
    w.seg.reset();
    for (int i = 0; i < w.WDTCount; ++i) {
        w.step = i;
        // The step before left its last segment here, and the moves to the new start must see the
        // entry point.
        w.seg.reset();
        post.PROG_G00_XY();
        post.PROG_G00_Z();
        post.PROG_G01_Z();
        const bool mat = w.WDTM[static_cast<std::size_t>(i)] == 1;
        if (w.WType == "S") {
            if (mat) post.PROG_CYCLE_SAWING();
        } else if (mat) {
            for (const Seg& s : w.path.segs) {
                w.seg = s;
                if (s.kind == "L") {
                    post.PROG_G01_XY();
                } else if (s.kind == "CW") {
                    post.PROG_G02_XY();
                } else {
                    post.PROG_G03_XY();
                }
            }
        }
        // An air step skips the retract unless asked for or last: WDTM {1, 0, 0} retracts at step
        // 0 and step 2, but not at step 1.
        if (mat || step_back_on_air || i == w.WDTCount - 1) {
            post.PROG_G01_Z_BACK();
            post.PROG_G00_Z_BACK();
        }
    }
}

struct FakeJobTree {
    FakeJob job;
    std::vector<std::shared_ptr<FakeBar>> bars;
    // Needs one list for each entry of bars, even an empty one, since run reads both with the same
    // index.
    std::vector<std::vector<std::shared_ptr<FakeCut>>> cuts;  // per bar
};

// The engine's run over a hand-built job.
inline void run(MX340_70Post& post, FakeJobTree& tree, int direction) {
    post.bind(tree.job, direction);
    post.PROG_HEADER();
    post.PROG_START_JOB();
    for (std::size_t b = 0; b < tree.bars.size(); ++b) {
        FakeBar& bar = *tree.bars[b];
        // A copy repeats everything below it: 2 copies of a bar holding a cut with 3 copies make 6
        // cut blocks.
        for (int bc = 0; bc < bar.copies; ++bc) {
            post.set_bar(bar);
            post.PROG_START_BAR();
            for (auto& cut : tree.cuts[b]) {
                for (int cc = 0; cc < cut->copies; ++cc) {
                    post.set_cut(*cut);
                    post.PROG_START_ASSEMBLY();
                    post.PROG_START_CUT();
                    for (FakeUnit& unit : cut->units) {
                        if (unit.batch) {
                            post.begin_batch(*unit.batch);
                            for (std::size_t m = 0; m < unit.ops.size(); ++m) {
                                post.batch_member(static_cast<int>(m));
                                walk(post, *unit.ops[m]);
                            }
                            post.end_batch();
                        } else {
                            walk(post, *unit.ops.front());
                        }
                    }
                    post.PROG_END_CUT();
                    post.PROG_END_ASSEMBLY();
                }
            }
            post.PROG_END_BAR();
        }
    }
    post.PROG_END_JOB();
    post.PROG_END_PROG();
}

}  // namespace kelvio::testing_post
