/*
 * Runs a job through the machine's post without writing files, records the motion as a compact
 * list of moves, and plays that list in a 3D view. build_simulation drives the engine with a
 * Recorder, which forwards the engine's calls to the post and gets tool moves back through a hook;
 * the bar, cut and work set last decide where a move is filed. SimulationPlayer then walks the
 * list with two shared values, index_ for the current move and elapsed_ for the seconds spent in
 * it. Ticks and user actions change these, display brings scene, texts, trail and pose in line
 * with them, and update tells the window.
 */
#include "app/simulation/simulation.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <unordered_map>
#include <utility>

#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/post.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"

#include <algorithm>
#include <bit>
#include <chrono>

namespace kelvio::app {

namespace simulation_detail {

std::vector<Point2> arc_points(const Seg& seg, int count) {
    if (seg.kind == "L" || !seg.c) return {seg.p2};
    const Point2 c = *seg.c;
    // The radius comes from the start point alone, so when p2 lies at another distance from the
    // centre, the last sample has p2's angle but not its position.
    const double r = std::hypot(seg.p1.x - c.x, seg.p1.y - c.y);
    const double a0 = std::atan2(seg.p1.y - c.y, seg.p1.x - c.x);
    double a1 = std::atan2(seg.p2.y - c.y, seg.p2.x - c.x);
    const double turn = 2.0 * std::numbers::pi;
    // The end angle is shifted by whole turns until it lies on the travel side of the start. From
    // 90° to 0°, CCW raises the end to 360° and sweeps 270°, while the other direction sweeps
    // -90°. Equal angles give a full circle, because the loops also run on equality.
    if (seg.kind == "CCW") {
        while (a1 <= a0) a1 += turn;
    } else {
        while (a1 >= a0) a1 -= turn;
    }
    std::vector<Point2> out;
    out.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    // Counting from 1 leaves out the start, where the tool already is. A quarter arc from 0° with
    // count 4 gives 22.5°, 45°, 67.5° and 90°; a count of zero or less gives no points.
    for (int k = 1; k <= count; ++k) {
        const double a = a0 + (a1 - a0) * k / count;
        out.push_back(Point2{c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

// 120 mm takes 1 s; 0.12 mm would take 0.001 s and is raised to 0.002 s. The floor keeps every
// duration above zero, so the playback loop uses up time with each move it passes.
double duration_of(double length) { return std::max(length / SIM_FEED_MM_S, SIM_MIN_DURATION); }

}  // namespace simulation_detail

namespace {

using simulation_detail::arc_points;
using simulation_detail::duration_of;

double distance(const Point3& a, const Point3& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

const char* label_of(mx340_70::Stroke stroke) {
    namespace L = move_label;
    using mx340_70::Stroke;
    switch (stroke) {
        case Stroke::Approach: return L::APPROACH;
        case Stroke::Surface: return L::SURFACE;
        case Stroke::Plunge: return L::PLUNGE;
        case Stroke::VoidStep: return L::VOID_STEP;
        case Stroke::Line: return L::LINE;
        case Stroke::Arc: return L::ARC;
        case Stroke::Retract: return L::RETRACT;
        case Stroke::Clearance: return L::CLEARANCE;
        case Stroke::BackToStart: return L::BACK_TO_START;
        case Stroke::BatchReturn: return L::BATCH_START;
    }
    return L::LINE;
}

template <typename Map>
std::size_t index_in(const Map& items, const void* item) {
    // Items are matched by address, not by content. An item that is not found gives the size, one
    // past the last valid index.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].get() == item) return i;
    return items.size();
}

// Runs the machine's post without files and turns every motion line it
// writes into moves: the simulation shows the path of the written
// subprograms, in their order, at the positions their values reach. Arcs are
// sampled along the engine's segment; their end is the post's.
class Recorder final : public PostProcessor {
public:
    Recorder(JbxJob& job, MachineSetup& setup, Simulation& sim) : job_(job), setup_(setup), sim_(sim), post_(".") {
        post_.write_files = false;
        // The hook captures this, so the recorder must stay at its address for as long as the post
        // can report moves.
        post_.on_move = [this](const mx340_70::ToolMove& m) { moved(m); };
    }

    std::string name() const override { return post_.name(); }
    bool supports_operation_batches() const override { return post_.supports_operation_batches(); }
    void bind(Engine& engine, int direction) override { post_.bind(engine, direction); }
    void set_bar(BarRec& bar) override {
        bar_ = &bar;
        bar_number_ = index_in(job_.bars, &bar) + 1;
        // The counter starts at 0 and is raised before use, so the first run of a bar is copy 1.
        // The third run of the job's second bar is labelled "Bar 2.3".
        bar_copy_ = ++bar_copies_[bar.id()];
        // Repeats of a cut are counted within one copy of the bar, so the next copy starts again
        // without a repeat suffix.
        cut_copies_.clear();
        post_.set_bar(bar);
    }
    void set_cut(CutContext& cut) override {
        // Takes shared ownership of the context, so the operation entries can keep it alive after
        // the engine has moved on.
        cut_ = cut.weak_from_this().lock();
        CutRec* rec = cut.rec;
        // An empty set stands in for a cut without a record, so set_work can search cut_previews_
        // without a null check.
        static const SharedPreviews none;
        cut_previews_ = &none;
        if (rec != nullptr) {
            // The previews are computed the first time a record is met; later copies, and cuts
            // whose previews were passed in as known, find them here.
            auto found = sim_.previews.find(rec->id());
            if (found == sim_.previews.end())
                found = sim_.previews.emplace(rec->id(), shared_previews(job_, setup_, *rec)).first;
            cut_previews_ = &found->second;
        }
        const long copy = ++cut_copies_[rec != nullptr ? rec->id() : 0];
        const std::size_t cuts = bar_ ? bar_->cuts.size() : 0;
        label_ = "Bar " + std::to_string(bar_number_) + "." + std::to_string(bar_copy_) + " · Parça " +
                 std::to_string((bar_ ? index_in(bar_->cuts, rec) : 0) + 1) + "/" + std::to_string(cuts);
        if (copy > 1) label_ += " · Tekrar " + std::to_string(copy);
        post_.set_cut(cut);
    }
    void set_work(WorkContext& work) override {
        // With wc_ null, add still follows the tool but records nothing. It stays null for a work
        // without a record or without a preview, so such a work gets no operation entry either.
        wc_.reset();
        auto pv = work.rec ? cut_previews_->find(work.rec->id()) : cut_previews_->end();
        if (pv != cut_previews_->end()) {
            // Finds the shared pointer that owns this work, because the entry has to hold the work
            // itself and not just a reference to it.
            for (const auto& c : work.cut->works)
                if (c.get() == &work) wc_ = c;
        }
        // The entry is added before the post sees the work, since add files moves under the last
        // entry. Moves reported during the forwarded call would otherwise go to the operation
        // before.
        if (wc_) sim_.operations.push_back(OperationEntry{wc_, cut_, pv->second, bar_, work.cut->rec, label_});
        post_.set_work(work);
    }
    void begin_batch(OperationBatch& batch) override { post_.begin_batch(batch); }
    void batch_member(int index) override { post_.batch_member(index); }
    void end_batch() override { post_.end_batch(); }

    void PROG_HEADER() override { post_.PROG_HEADER(); }
    void PROG_START_JOB() override { post_.PROG_START_JOB(); }
    void PROG_START_BAR() override { post_.PROG_START_BAR(); }
    void PROG_START_ASSEMBLY() override { post_.PROG_START_ASSEMBLY(); }
    void PROG_START_CUT() override { post_.PROG_START_CUT(); }
    void PROG_G00_XY() override { post_.PROG_G00_XY(); }
    void PROG_G00_Z() override { post_.PROG_G00_Z(); }
    void PROG_G01_Z() override { post_.PROG_G01_Z(); }
    void PROG_CYCLE_SAWING() override { post_.PROG_CYCLE_SAWING(); }
    void PROG_G01_XY() override { post_.PROG_G01_XY(); }
    void PROG_G02_XY() override { post_.PROG_G02_XY(); }
    void PROG_G03_XY() override { post_.PROG_G03_XY(); }
    void PROG_G01_Z_BACK() override { post_.PROG_G01_Z_BACK(); }
    void PROG_G00_Z_BACK() override { post_.PROG_G00_Z_BACK(); }
    void PROG_END_CUT() override { post_.PROG_END_CUT(); }
    void PROG_END_ASSEMBLY() override { post_.PROG_END_ASSEMBLY(); }
    void PROG_END_BAR() override { post_.PROG_END_BAR(); }
    void PROG_END_JOB() override { post_.PROG_END_JOB(); }
    void PROG_END_PROG() override { post_.PROG_END_PROG(); }

private:
    void moved(const mx340_70::ToolMove& m) {
        const char* label = label_of(m.stroke);
        // The post reports an arc as one move, so the points between are added here, all at the
        // work's depth level. The last sample is left out because m.end closes the arc: 24 samples
        // give 23 added points and then the post's own end.
        if (m.stroke == mx340_70::Stroke::Arc && wc_ && wc_->seg) {
            const WorkContext& wc = *wc_;
            const auto points = arc_points(*wc.seg);
            const double z = wc.level(C::Depth);
            for (std::size_t k = 0; k + 1 < points.size(); ++k)
                add(wc.frame.to_global(wc.cx + points[k].x, wc.cy + points[k].y, z), false, label);
        }
        add(m.end, m.rapid, label);
    }
    // A move from the previous target (the target itself for the very first
    // move); too short a move is not recorded, but the target is the new
    // position in every case.
    void add(const Point3& target, bool rapid, const char* label) {
        const Point3 start = has_pos_ ? pos_ : target;
        // The position is updated before the tests below, so moves outside a recorded work and
        // moves too short to keep still set where the next one starts.
        pos_ = target;
        has_pos_ = true;
        if (!wc_) return;
        const double len = distance(start, target);
        // A non-null wc_ means that set_work has added an entry, so size() - 1 cannot wrap around.
        // The very first move has length zero and is dropped here.
        if (len >= SIM_MIN_MOVE)
            sim_.moves.push_back(Move{start, target, static_cast<std::uint32_t>(sim_.operations.size() - 1), label, rapid});
    }

    JbxJob& job_;
    MachineSetup& setup_;
    Simulation& sim_;
    MX340_70Post post_;
    BarRec* bar_ = nullptr;
    std::size_t bar_number_ = 0;
    long bar_copy_ = 0;
    // How often the run has reached each bar, and each cut of the current bar,
    // by record id (a cut without a record counts as 0, which no record has).
    std::unordered_map<std::uint64_t, long> bar_copies_;
    std::unordered_map<std::uint64_t, long> cut_copies_;
    const SharedPreviews* cut_previews_ = nullptr;  // of the current cut, in sim_.previews
    std::shared_ptr<CutContext> cut_;
    std::shared_ptr<WorkContext> wc_;
    std::string label_;
    Point3 pos_{};
    bool has_pos_ = false;
};

}  // namespace

double Move::duration() const { return duration_of(distance(start, end)); }

// The end points fill the front of the block and the tag bytes follow directly, as bytes need no
// alignment. With a 24-byte Point3 a move takes 25 bytes, so 2097152 / 25 gives 83886 moves and
// leaves 2 bytes over.
MoveList::Block::Block() : memory(BLOCK_BYTES) {
    ends = static_cast<Point3*>(memory.data());
    tags = reinterpret_cast<std::uint8_t*>(ends + PER_BLOCK);
}

// A block's pointers refer to its own memory, so the copy makes new blocks and copies the contents
// instead of the pointers.
MoveList::MoveList(const MoveList& other) : ops_(other.ops_), starts_(other.starts_) {
    blocks_.resize(other.blocks_.size());
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
        // Only the filled part of the last block is copied. With 83886 moves a block and 100000
        // moves in all, the second block has 16114.
        const std::size_t n = std::min(PER_BLOCK, other.size_ - b * PER_BLOCK);
        std::copy_n(other.blocks_[b].ends, n, blocks_[b].ends);
        std::copy_n(other.blocks_[b].tags, n, blocks_[b].tags);
    }
    size_ = other.size_;
}

MoveList& MoveList::operator=(const MoveList& other) {
    // The copy is built first and then moved in, so a failed allocation leaves the target as it
    // was.
    if (this != &other) *this = MoveList(other);
    return *this;
}

std::uint32_t MoveList::op_of(std::size_t k) const {
    // Finds the first run that begins after k and steps back one. With runs starting at 0, 40 and
    // 90, k = 40 finds 90 and returns the run at 40. The first run starts at 0, so for a valid k
    // there is one to step back to.
    auto it = std::upper_bound(ops_.begin(), ops_.end(), k,
                               [](std::size_t i, const std::pair<std::size_t, std::uint32_t>& r) { return i < r.first; });
    return std::prev(it)->second;
}

// Puts a move together from its separate stores and returns it by value; k must be below size().
Move MoveList::operator[](std::size_t k) const {
    const std::uint8_t tag = blocks_[k / PER_BLOCK].tags[k % PER_BLOCK];
    Move m{{}, end_of(k), op_of(k), MoveLabel::of_index(static_cast<std::uint8_t>(tag & ~RAPID_BIT)),
           (tag & RAPID_BIT) != 0};
    auto it = std::lower_bound(starts_.begin(), starts_.end(), k,
                               [](const std::pair<std::size_t, Point3>& s, std::size_t i) { return s.first < i; });
    // Move 0 has an entry in starts_, because push_back adds one while the list is empty, so k - 1
    // is not reached for k = 0.
    m.start = it != starts_.end() && it->first == k ? it->second : end_of(k - 1);
    return m;
}

namespace {

// The very same point, bit for bit (-0 and 0 differ).
bool same_bits(const Point3& a, const Point3& b) {
    // A start left out of starts_ is read back from the previous end, so the two must be
    // identical. Comparing with == would accept -0 for 0 and return the other sign.
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
}

}  // namespace

static_assert(std::size(MoveLabel::TEXTS) < 0x80, "a label's place fits below the rapid bit");

void MoveList::push_back(const Move& m) {
    // size_ is still the index of the new move here and in the lines below; it is raised last.
    if (size_ == 0 || !same_bits(end_of(size_ - 1), m.start)) starts_.emplace_back(size_, m.start);
    if (ops_.empty() || ops_.back().second != m.op) ops_.emplace_back(size_, m.op);
    // True for an empty list too, so the first move creates the first block.
    if (size_ == blocks_.size() * PER_BLOCK) blocks_.emplace_back();
    Block& block = blocks_.back();
    const std::size_t i = size_ % PER_BLOCK;
    block.ends[i] = m.end;
    // A rapid move with label place 1 is stored as 0x81; operator[] splits the two parts again.
    block.tags[i] = static_cast<std::uint8_t>(m.label.index() | (m.rapid ? RAPID_BIT : 0));
    ++size_;
}

Simulation build_simulation(JbxJob& job, MachineSetup& setup, const EngineOptions& options, CutPreviews known) {
    Simulation sim;
    // Has to happen before the run, as set_cut looks here before it computes previews.
    sim.previews = std::move(known);
    // The callback discards the engine's messages; errors thrown during the run reach the caller.
    Engine engine(job, setup, options, [](const std::string&) {});
    Recorder recorder(job, setup, sim);
    engine.run(recorder);
    return sim;
}

// ---------------------------------------------------------------- the window

MonotonicClock steady_seconds() {
    return [] {
        using namespace std::chrono;
        // The zero point of steady_clock is arbitrary, so only differences between two readings
        // mean anything.
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    };
}

namespace {

std::string g(double x) { return text::format_g(x); }

// A number of the work in its own variables; the raw text when it cannot be
// evaluated.
std::string work_number(WorkRec& work, std::string_view key) {
    try {
        return g(work.f(key, 0.0, work.env()));
    } catch (const std::exception&) {
        return work.s(key);
    }
}

std::string row_text(const OperationReportRow& row) {
    std::string t = std::string(row.valid ? "✓" : "!") + " " + row.bar_label + " · " + row.part_label + " · " +
                    row.label + " · X" + (row.work ? work_number(*row.work, "WX1") : std::string("0"));
    // A row without a chosen tool says so in words, and one without a work record shows X0, so
    // neither is read when it is absent.
    t += row.chosen ? " · T" + std::to_string(row.chosen->place) : std::string(" · takım yok");
    return t;
}

// A dimension that cannot be evaluated counts as 0, so the scene can still be built.
double bar_number(BarRec& bar, std::string_view key) {
    try {
        return bar.f(key);
    } catch (const std::exception&) {
        return 0.0;
    }
}

// Pads to nine characters so the position line keeps its columns: 12.5 becomes "12.50" with four
// spaces before it.
std::string fixed_9(double x) { return text::rjust(text::format_fixed(x, 2), 9); }

}  // namespace

// The operation entries hold raw pointers to bar and cut records, and view_ is a reference, so the
// job and the view must outlive the player. A null clock is replaced by steady_seconds().
SimulationPlayer::SimulationPlayer(JbxJob& job, MachineSetup& setup, SectionOf section_of, View3D& view,
                                   tk::Scheduler& scheduler, MonotonicClock clock)
    : sim_(build_simulation(job, setup)),
      section_of_(std::move(section_of)),
      view_(view),
      clock_(clock ? std::move(clock) : steady_seconds()),
      start_(scheduler),
      tick_(scheduler) {
    rows_ = operation_report(job, setup, &sim_.previews);
    init();
}

SimulationPlayer::SimulationPlayer(Simulation sim, std::vector<OperationReportRow> rows, SectionOf section_of,
                                   View3D& view, tk::Scheduler& scheduler, MonotonicClock clock)
    : sim_(std::move(sim)),
      rows_(std::move(rows)),
      section_of_(std::move(section_of)),
      view_(view),
      clock_(clock ? std::move(clock) : steady_seconds()),
      start_(scheduler),
      tick_(scheduler) {
    init();
}

void SimulationPlayer::init() {
    const std::size_t nops = sim_.operations.size();
    for (std::size_t i = 0; i < nops; ++i) {
        const WorkRec* rec = sim_.operations[i].wc->rec;
        // emplace keeps the first operation of a work record; copies of a cut repeat the record
        // and do not replace it.
        if (rec != nullptr) work_first_op_.emplace(rec->id(), i);
    }
    // An operation whose moves were all too short to record keeps an empty first move, and its
    // last move then has no meaning.
    op_first_move_.assign(nops, std::nullopt);
    op_last_move_.assign(nops, 0);
    const auto& runs = sim_.moves.op_runs();
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const auto [first, op] = runs[r];
        // Guards the two tables against a ready-made simulation whose moves name an operation it
        // does not have.
        if (op >= nops) continue;
        if (!op_first_move_[op]) op_first_move_[op] = first;
        // A run ends just before the next one starts. With runs at 0 and 40 and 100 moves, the
        // first covers 0 to 39 and the second 40 to 99.
        op_last_move_[op] = (r + 1 < runs.size() ? runs[r + 1].first : sim_.moves.size()) - 1;
    }
    const std::string ok = std::string(theme::C.get("ok", theme::simulation::OK_FALLBACK));
    const std::string bad = std::string(theme::C.get("danger", theme::DANGER_FALLBACK));
    row_lines_.reserve(rows_.size());
    for (const auto& r : rows_) row_lines_.push_back(SimulationRow{row_text(r), r.valid ? ok : bad});
    if (!row_lines_.empty()) selected_row_ = 0;

    const std::size_t n = sim_.moves.size();
    // The timeline addresses moves 0 to n - 1, while progress counts finished moves up to n. Both
    // are at least 1, so an empty job does not give an empty range.
    ui_.timeline_max = static_cast<int>(std::max<std::size_t>(n > 0 ? n - 1 : 0, 1));
    ui_.progress_max = static_cast<double>(std::max<std::size_t>(n, 1));
    start_.after(SIM_START_MS, [this] { start(); });
}

void SimulationPlayer::update() {
    if (on_update) on_update();
}

void SimulationPlayer::start() {
    if (sim_.moves.empty()) {
        ui_.title = sim_text::NOTHING_TITLE;
        ui_.detail = sim_text::NOTHING_DETAIL;
        ui_.play_enabled = false;
        ui_.play_text = sim_text::NO_SIMULATION;
    } else {
        // Only shows the first move at its start; playback waits for the user.
        show_move(0, true);
        display(sim_.moves[0].start);
    }
    update();
}

void SimulationPlayer::show_move(std::size_t index, bool fit) {
    if (sim_.moves.empty()) return;
    index = std::min(index, sim_.moves.size() - 1);
    // operator[] returns a temporary, and binding it to a const reference keeps it alive to the
    // end of the scope. The same holds wherever a move is bound like this.
    const Move& m = sim_.moves[index];
    const OperationEntry& op = sim_.operations[m.op];
    WorkContext& wc = *op.wc;
    // The scene is rebuilt only when the operation changes. Callers that need a rebuild within the
    // same operation set active_op_ to -1 first.
    if (static_cast<long>(m.op) != active_op_) {
        trail_.clear();
        active_op_ = static_cast<long>(m.op);
        material_open_ = false;
        view_.sim_open = false;
        // Drops the pose of the previous operation, so it does not stay in the new scene until
        // display sets the next one.
        view_.sim_pose.reset();
        View3D::Previews previews;
        WorkRec* rec = op.preview ? op.preview->rec : wc.rec;
        if (op.preview && rec != nullptr) {
            // The list's previews come without their depth bodies: the one
            // shown gets its own.
            WorkPreview& shown = previews.emplace(rec->id(), *op.preview).first->second;
            if (shown.bands.empty()) shown.bands = preview_bands(*rec);
        }
        BarRec& bar = *op.bar;
        CutRec& cut = *op.cut;
        const std::string tool_text = op.preview ? op.preview->tool : std::string();
        std::shared_ptr<const ProfileSection> section = section_of_ ? section_of_(bar) : nullptr;
        const CutAngles angles = cut.angles();
        view_.set_scene(wc.cut ? wc.cut->CLength : cut.length(), bar_number(bar, "BWidth"),
                        bar_number(bar, "BHeight"), std::move(previews), Selection::one(rec),
                        op.part_label + " · " + wc.WType + " · " + tool_text, fit, std::move(section), angles);
        // Selects the row whose work has this as its first operation. Later copies of the same
        // work match no row, so the selection stays where it is while they play.
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const WorkRec* w = rows_[r].work;
            if (w == nullptr) continue;
            auto it = work_first_op_.find(w->id());
            if (it != work_first_op_.end() && it->second == m.op) {
                selected_row_ = r;
                if (on_select_row) on_select_row(r);
                break;
            }
        }
    } else if (fit) {
        view_.fit();
    }
    // The texts are set on every call, since the move label changes within an operation too.
    ui_.title = op.part_label + " · İşlem " + std::to_string(m.op + 1) + "/" +
                std::to_string(sim_.operations.size()) + " · " + m.label + " · " + wc.WType + " / Ø" + g(wc.WW1) +
                " · T" + std::to_string(wc.WTNo);
    ui_.detail = std::to_string(wc.WSide) + ". yüz · devir " + g(wc.WSpeed) + " dev/dk · ilerleme " +
                 g(wc.WFeedrate) + " mm/dk · takım Ø" + g(wc.WTDiameter) + " mm";
}

void SimulationPlayer::add_trail(const Point3& p) {
    if (!trail_.empty()) {
        const Point3& q = trail_.back();
        // Points nearer than the step to the last stored one are skipped, which keeps slow or
        // finely sampled motion from filling the trail.
        if (std::hypot(p.x - q.x, p.y - q.y, p.z - q.z) < SIM_TRAIL_STEP) return;
    }
    trail_.push_back(p);
    // Removes the oldest points, so the trail keeps its newest 700.
    if (trail_.size() > SIM_TRAIL_POINTS) trail_.erase(trail_.begin(), trail_.end() - SIM_TRAIL_POINTS);
}

SimPose SimulationPlayer::pose_at(const Move& m, const Point3& p) const {
    const WorkContext& wc = *sim_.operations[m.op].wc;
    SimPose pose;
    pose.tip = p;
    pose.normal = wc.frame.n();
    pose.ey = wc.frame.ey();
    pose.diameter = wc.WTDiameter;
    pose.length = wc.WTLength;
    pose.cutting_length = wc.tool.length_cutting;
    pose.reach = wc.tool.length_intrusion;
    // The shank is as wide as the tool unless the tool's data gives a readable value other than
    // zero.
    pose.shank = wc.WTDiameter;
    if (const std::string* s = wc.tool.raw.find("TShankDiameter")) {
        if (auto v = text::parse_decimal(text::strip(*s)); v && *v != 0.0) pose.shank = *v;
    }
    pose.rapid = m.rapid;
    pose.planned = planned_of(m.op);
    pose.open = material_open_;
    return pose;
}

// The returned reference is to the cached member, so a call for another operation changes what it
// refers to.
const std::shared_ptr<const std::vector<PlannedMove>>& SimulationPlayer::planned_of(std::size_t op) const {
    // The path of one operation at a time, made when it is first drawn: a
    // job's whole path is far larger than what one frame shows.
    if (planned_ && planned_op_ == static_cast<long>(op)) return planned_;
    // A new vector is made instead of refilling the old one, which poses handed out earlier may
    // still share.
    auto path = std::make_shared<std::vector<PlannedMove>>();
    planned_op_ = static_cast<long>(op);
    if (op < op_first_move_.size() && op_first_move_[op]) {
        path->reserve(op_last_move_[op] - *op_first_move_[op] + 1);
        for (std::size_t k = *op_first_move_[op]; k <= op_last_move_[op]; ++k) {
            const Move& m = sim_.moves[k];
            // An operation can have several runs, so the span from its first to its last move may
            // contain moves of others.
            if (m.op == op) path->push_back(PlannedMove{m.start, m.end, m.rapid});
        }
    }
    planned_ = std::move(path);
    return planned_;
}

void SimulationPlayer::display(const Point3& p) {
    if (sim_.moves.empty()) return;
    const std::size_t n = sim_.moves.size();
    // Must come before the lines below: on a change of operation it clears the trail and closes
    // the material, which would undo the flag and the point set here.
    show_move(index_, false);
    const Move& m = sim_.moves[std::min(index_, n - 1)];
    if (!m.rapid) material_open_ = true;
    add_trail(p);
    // Y is shown from the opposite edge: with W at 60, a tip at y = 20 reads 40.00.
    ui_.position = "X " + fixed_9(p.x) + "   Y " + fixed_9(view_.W - p.y) + "   Z " + fixed_9(p.z) + " mm";
    ui_.motion = std::string(m.rapid ? "HIZLI HAREKET" : "KESME") + "  ·  T" + std::to_string(sim_.operations[m.op].wc->WTNo);
    ui_.timeline = static_cast<int>(std::min(index_, n - 1));
    // Counts finished moves, so move 50 of 200 reads 25 %, and 100 % is reached when finish sets
    // index_ to n.
    const double pct = std::min(100.0, static_cast<double>(index_) * 100.0 / static_cast<double>(n));
    ui_.percent = text::format_fixed(pct, 0) + " %";
    view_.set_simulation(pose_at(m, p), trail_);
}

void SimulationPlayer::set_progress(double value) { ui_.progress = value; }

// Leaves index_ and elapsed_ alone, so playback resumes in the middle of a move. Callers set any
// other button text afterwards and call update themselves.
void SimulationPlayer::pause() {
    playing_ = false;
    tick_.cancel();
    ui_.play_text = sim_text::RESUME;
}

void SimulationPlayer::start_playing() {
    playing_ = true;
    ui_.play_text = sim_text::PAUSE;
    ui_.play_enabled = true;
    // Restarts the time measurement, so the time spent paused is not played at once by the first
    // tick.
    last_tick_ = clock_();
    tick();
}

void SimulationPlayer::toggle_play() {
    if (closed_ || invalid_row_ || index_ >= sim_.moves.size()) return;
    if (playing_) {
        playing_ = false;
        tick_.cancel();
        ui_.play_text = sim_text::RESUME;
        last_tick_ = clock_();
        update();
        return;
    }
    start_playing();
    update();
}

void SimulationPlayer::tick() {
    const std::size_t n = sim_.moves.size();
    if (!playing_ || index_ >= n) return;
    const double now = clock_();
    // A clock that steps backwards counts as no time passed.
    const double since = last_tick_ ? std::max(0.0, now - *last_tick_) : 0.0;
    last_tick_ = now;
    elapsed_ += since * std::max(ui_.speed, SIM_MIN_SPEED);
    // One tick can finish several moves. With 0.05 s elapsed and moves of 0.02 s, two are finished
    // and 0.01 s remains, which puts the tip halfway along the third.
    while (elapsed_ >= sim_.moves[index_].duration()) {
        const Move& m = sim_.moves[index_];
        if (!m.rapid) {
            // Cutting moves passed within a tick are never displayed, so their ends go into the
            // trail here.
            material_open_ = true;
            add_trail(m.end);
        }
        elapsed_ -= m.duration();
        ++index_;
        set_progress(static_cast<double>(index_));
        if (index_ >= n) {
            finish();
            return;
        }
    }
    const Move& m = sim_.moves[index_];
    const double f = m.duration() > 0.0 ? std::min(1.0, elapsed_ / m.duration()) : 1.0;
    display(Point3{m.start.x + (m.end.x - m.start.x) * f, m.start.y + (m.end.y - m.start.y) * f,
                   m.start.z + (m.end.z - m.start.z) * f});
    // The next tick is scheduled only after this frame is done, so at most one is pending. The
    // timer calls update because tick does not.
    tick_.after(SIM_TICK_MS, [this] {
        tick();
        update();
    });
}

void SimulationPlayer::set_speed(double speed) {
    // std::clamp would let NaN through, and it would then spoil elapsed_.
    if (std::isnan(speed)) return;
    ui_.speed = std::clamp(speed, SIM_MIN_SPEED, SIM_MAX_SPEED);
    ui_.speed_text = text::format_fixed(ui_.speed, 1) + "× · " + text::format_fixed(SIM_FEED_MM_S * ui_.speed, 0) +
                     " mm/sn";
    update();
}

void SimulationPlayer::seek(double value) {
    if (closed_) return;
    // A start still pending would jump back to the first move after the seek.
    start_.cancel();
    pause();
    const std::size_t n = sim_.moves.size();
    if (n == 0) {
        update();
        return;
    }
    const double whole = std::isnan(value) || value < 0.0 ? 0.0 : std::floor(value);
    // The comparison is made in double before the conversion, since converting a value too large
    // for size_t is undefined. A value of 7.9 selects move 7.
    index_ = whole >= static_cast<double>(n - 1) ? n - 1 : static_cast<std::size_t>(whole);
    elapsed_ = 0.0;
    invalid_row_ = false;
    trail_.clear();
    // Forces a rebuild even within the same operation, so the material is closed again when
    // seeking backwards.
    active_op_ = -1;
    set_progress(static_cast<double>(index_));
    ui_.play_text = sim_text::RESUME;
    ui_.play_enabled = true;
    display(sim_.moves[index_].start);
    update();
}

void SimulationPlayer::step() {
    // With every move done (or none to do) there is no step left: the
    // finished state, with its disabled play button, stays as it is.
    const std::size_t n = sim_.moves.size();
    if (closed_ || index_ >= n) return;
    pause();
    // Shows the finished end of the current move before going on. show_move then brings in the
    // next move's texts and scene, while the position stays at this end.
    display(sim_.moves[index_].end);
    ++index_;
    elapsed_ = 0.0;
    set_progress(static_cast<double>(index_));
    if (index_ >= n) {
        finish();
        return;
    }
    show_move(index_, false);
    update();
}

void SimulationPlayer::finish() {
    if (closed_) return;
    playing_ = false;
    tick_.cancel();
    const std::size_t n = sim_.moves.size();
    // index_ equal to n marks the finished state, in which toggle_play and step do nothing.
    // display limits it to the last move.
    index_ = n;
    set_progress(ui_.progress_max);
    ui_.play_text = sim_text::DONE;
    ui_.play_enabled = false;
    ui_.nc_enabled = true;
    if (n > 0) {
        // The last move's operation is made active first, so that the
        // opened material stays shown at the end.
        show_move(n - 1, false);
        material_open_ = true;
        display(sim_.moves[n - 1].end);
    }
    update();
}

void SimulationPlayer::restart() {
    if (closed_) return;
    // Stops a pending start from resetting the display once playback is running.
    start_.cancel();
    tick_.cancel();
    playing_ = false;
    index_ = 0;
    elapsed_ = 0.0;
    last_tick_.reset();
    trail_.clear();
    active_op_ = -1;
    material_open_ = false;
    invalid_row_ = false;
    ui_.nc_enabled = true;
    ui_.play_text = sim_text::RESUME;
    ui_.play_enabled = true;
    set_progress(0.0);
    if (!sim_.moves.empty()) {
        show_move(0, true);
        display(sim_.moves[0].start);
        start_playing();
    }
    update();
}

void SimulationPlayer::choose_row(std::size_t row) {
    if (closed_ || row >= rows_.size()) return;
    selected_row_ = row;
    const OperationReportRow& r = rows_[row];
    auto it = r.work ? work_first_op_.find(r.work->id()) : work_first_op_.end();
    if (it == work_first_op_.end()) {
        pause();
        // Blocks toggle_play until a row with an operation is chosen, or seek or restart clears
        // the flag.
        invalid_row_ = true;
        ui_.play_enabled = false;
        ui_.play_text = sim_text::ROW_UNSUITABLE;
        ui_.title = "Simülasyon dışı · " + r.label;
        std::string detail;
        for (const auto& p : r.problems) detail += (detail.empty() ? "" : "\n") + p;
        ui_.detail = detail.empty() ? std::string(sim_text::NO_PATH) : detail;
        update();
        return;
    }
    const std::size_t op = it->second;
    // Choosing the row of the active operation keeps the position. show_move sets active_op_
    // before it calls on_select_row, so a list that answers by choosing the same row ends up here
    // and does not pause playback.
    if (static_cast<long>(op) == active_op_) {
        invalid_row_ = false;
        ui_.play_enabled = true;
        ui_.play_text = playing_ ? sim_text::PAUSE : sim_text::RESUME;
        update();
        return;
    }
    invalid_row_ = false;
    pause();
    // The operation exists but has no recorded move to go to, so playback just stays paused.
    if (!op_first_move_[op]) {
        update();
        return;
    }
    index_ = *op_first_move_[op];
    elapsed_ = 0.0;
    trail_.clear();
    material_open_ = false;
    set_progress(static_cast<double>(index_));
    ui_.play_text = sim_text::RESUME;
    ui_.play_enabled = true;
    show_move(index_, true);
    display(sim_.moves[index_].start);
    update();
}

void SimulationPlayer::generate() {
    if (closed_) return;
    // Set before cancel, because on_close is called from there and may read the result.
    result_ = true;
    cancel();
}

void SimulationPlayer::cancel() {
    if (closed_) return;
    playing_ = false;
    tick_.cancel();
    start_.cancel();
    // Set before on_close, so a second cancel from inside the callback returns at once and the
    // window is told only once.
    closed_ = true;
    if (on_close) on_close();
}

}  // namespace kelvio::app
