#pragma once
// Tool-motion simulation before NC output: the move list of a whole job, and
// the Tk-free presenter of the simulation window that plays it.
//
// The move list is the machine's post run without files: every motion line
// of the subprograms it would write becomes a move, in their order, at the
// position its values reach, so what the window plays is what the machine
// does.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/tools/toolcheck.hpp"
#include "app/views/view3d.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/preview.hpp"
#include "kelvio/geometry/geometry.hpp"
#include "kelvio/platform/memory.hpp"
#include "kelvio/sections/dxf.hpp"
#include "tk/scheduler.hpp"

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
    std::shared_ptr<CutContext> cut_context;  // owns what wc points to
    std::shared_ptr<const WorkPreview> preview;
    BarRec* bar = nullptr;
    CutRec* cut = nullptr;
    // "Bar <bar>.<copy> · Parça <cut>/<cuts of the bar>" (+ " · Tekrar <copy>")
    std::string part_label;
};

// The label of a move: one of the texts of move_label, kept as its index in
// that list (a job has hundreds of thousands of moves); it reads as a text.
class MoveLabel {
public:
    // The texts a label can have, the empty text first.
    static constexpr const char* TEXTS[] = {
        "",
        move_label::APPROACH,
        move_label::SURFACE,
        move_label::PLUNGE,
        move_label::VOID_STEP,
        move_label::ARC,
        move_label::LINE,
        move_label::CLEARANCE,
        move_label::BACK_TO_START,
        move_label::RETRACT,
        move_label::BATCH_START,
    };
    // One of TEXTS; any other text reads as the empty text.
    MoveLabel(const char* text = "") : index_(index_of(text)) {}  // NOLINT: a label is its text
    operator std::string() const { return c_str(); }               // NOLINT
    std::string_view view() const { return c_str(); }
    const char* c_str() const { return TEXTS[index_]; }
    friend bool operator==(MoveLabel a, const char* b) { return a.view() == std::string_view(b); }
    friend bool operator==(MoveLabel a, const std::string& b) { return a.view() == b; }
    friend bool operator==(MoveLabel a, MoveLabel b) { return a.index_ == b.index_; }
    friend std::string operator+(const std::string& a, MoveLabel b) { return a + b.c_str(); }
    friend std::ostream& operator<<(std::ostream& out, MoveLabel l) { return out << l.c_str(); }

    // Its place in TEXTS, and the label of a place (out of range: the empty text).
    std::uint8_t index() const { return index_; }
    static MoveLabel of_index(std::uint8_t index) {
        MoveLabel l;
        l.index_ = index < std::size(TEXTS) ? index : 0;
        return l;
    }

private:
    static std::uint8_t index_of(const char* text) {
        if (text == nullptr) return 0;
        for (std::uint8_t i = 0; i < std::size(TEXTS); ++i)
            if (TEXTS[i] == text) return i;
        for (std::uint8_t i = 0; i < std::size(TEXTS); ++i)
            if (std::string_view(TEXTS[i]) == text) return i;
        return 0;
    }
    std::uint8_t index_ = 0;
};

// One straight move of the tool tip, in profile coordinates. A move is kept
// small (a job has hundreds of thousands): its operation entry holds the
// work context, and its duration follows from its length.
struct Move {
    Point3 start;
    Point3 end;
    std::uint32_t op = 0;  // index of its operation entry
    MoveLabel label;
    bool rapid = false;
    // Seconds at 1x: the length at SIM_FEED_MM_S, at least SIM_MIN_DURATION.
    double duration() const;
};

// The moves of a job, in order, kept small (a job has hundreds of thousands):
// a move's start is the end of the move before it, kept apart only for the
// few moves that start elsewhere (the first one, and one after a move too
// short to be recorded). Moves read as values.
class MoveList {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Move;
        using difference_type = std::ptrdiff_t;
        using reference = Move;
        struct pointer {
            Move m;
            const Move* operator->() const { return &m; }
        };

        const_iterator() = default;
        const_iterator(const MoveList* list, std::size_t k) : list_(list), k_(k) {}
        Move operator*() const { return (*list_)[k_]; }
        pointer operator->() const { return {(*list_)[k_]}; }
        Move operator[](difference_type d) const { return *(*this + d); }
        const_iterator& operator++() {
            ++k_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator t = *this;
            ++k_;
            return t;
        }
        const_iterator& operator--() {
            --k_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator t = *this;
            --k_;
            return t;
        }
        const_iterator& operator+=(difference_type d) {
            k_ = static_cast<std::size_t>(static_cast<difference_type>(k_) + d);
            return *this;
        }
        const_iterator& operator-=(difference_type d) { return *this += -d; }
        friend const_iterator operator+(const_iterator a, difference_type d) { return a += d; }
        friend const_iterator operator+(difference_type d, const_iterator a) { return a += d; }
        friend const_iterator operator-(const_iterator a, difference_type d) { return a -= d; }
        friend difference_type operator-(const_iterator a, const_iterator b) {
            return static_cast<difference_type>(a.k_) - static_cast<difference_type>(b.k_);
        }
        friend bool operator==(const_iterator a, const_iterator b) { return a.k_ == b.k_; }
        friend auto operator<=>(const_iterator a, const_iterator b) { return a.k_ <=> b.k_; }

    private:
        const MoveList* list_ = nullptr;
        std::size_t k_ = 0;
    };
    using iterator = const_iterator;
    using value_type = Move;
    using size_type = std::size_t;

    MoveList() = default;
    MoveList(const MoveList& other);
    MoveList& operator=(const MoveList& other);
    MoveList(MoveList&&) noexcept = default;
    MoveList& operator=(MoveList&&) noexcept = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Move operator[](std::size_t k) const;
    Move front() const { return (*this)[0]; }
    Move back() const { return (*this)[size() - 1]; }
    // (first index, operation) of each run of moves of one operation, in order.
    const std::vector<std::pair<std::size_t, std::uint32_t>>& op_runs() const { return ops_; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    void push_back(const Move& m);

private:
    // The moves lie in blocks of one large page each: the ends, then one
    // byte a move (its label's place, and the rapid flag in the top bit).
    // The operation of a move is kept once for each run of moves of one
    // operation.
    static constexpr std::size_t BLOCK_BYTES = std::size_t{2} << 20;
    static constexpr std::size_t PER_BLOCK = BLOCK_BYTES / (sizeof(Point3) + 1);
    static constexpr std::uint8_t RAPID_BIT = 0x80;
    struct Block {
        platform::LargeBlock memory;
        Point3* ends = nullptr;
        std::uint8_t* tags = nullptr;
        Block();
    };
    const Point3& end_of(std::size_t k) const { return blocks_[k / PER_BLOCK].ends[k % PER_BLOCK]; }
    std::uint32_t op_of(std::size_t k) const;

    std::vector<Block> blocks_;
    std::size_t size_ = 0;
    // (first index, operation) of each run of moves of one operation.
    std::vector<std::pair<std::size_t, std::uint32_t>> ops_;
    // (index, start) of the moves that do not start where the move before
    // them ends, by index.
    std::vector<std::pair<std::size_t, Point3>> starts_;
};

struct Simulation {
    std::vector<OperationEntry> operations;
    // The previews of the cuts, once per cut (copies share them): the
    // operation list's rows take theirs from here.
    CutPreviews previews;
    MoveList moves;
};

// The whole job's tool motion: enabled bars and cuts with their copies,
// previews computed once per cut. `options` as for the conversion (machine
// direction, order). A cut found in `known` takes its previews from there
// (those of the job as it is, e.g. the review's). Failures of the
// preparation and of the post pass on.
Simulation build_simulation(JbxJob& job, MachineSetup& setup, const EngineOptions& options = {},
                            CutPreviews known = {});

namespace simulation_detail {
// A line (or a segment without centre) gives its end point; an arc gives
// `count` points at equal angle steps from just after its start to its end.
std::vector<Point2> arc_points(const Seg& seg, int count = 24);
// The seconds a move of `length` mm takes at 1x.
double duration_of(double length);
}  // namespace simulation_detail

// ---------------------------------------------------------------- the window

namespace sim_text {
inline constexpr const char* WINDOW_TITLE = "NC öncesi gerçek takım yolu simülasyonu";
inline constexpr const char* PREPARING = "Simülasyon hazırlanıyor…";
inline constexpr const char* LEGEND_DETAIL =
    "Turuncu takım; camgöbeği tamamlanan hareket; koyu bölge açılan işleme hacmidir.";
inline constexpr const char* NO_POSITION = "X  —       Y  —       Z  —";
inline constexpr const char* READY = "Önizleme hazır · NC üretmek için izleme zorunlu değil";
inline constexpr const char* PLAY = "▶ Oynat";
inline constexpr const char* PAUSE = "Ⅱ Duraklat";
inline constexpr const char* RESUME = "▶ Devam";
inline constexpr const char* DONE = "✓ Simülasyon tamamlandı";
inline constexpr const char* NO_SIMULATION = "Simülasyon yok";
inline constexpr const char* ROW_UNSUITABLE = "İşlem uygun değil";
inline constexpr const char* NOTHING_TITLE = "Simüle edilecek desteklenen etkin işlem yok";
inline constexpr const char* NOTHING_DETAIL =
    "İşlem/takım kontrolünde uygun takım yolu bulunamadı. Hatalı işlem satırlarını seçerek nedeni "
    "görebilirsiniz.";
inline constexpr const char* NO_PATH = "Uygun takım yolu bulunamadı.";
}  // namespace sim_text

inline constexpr int SIM_START_MS = 120;
inline constexpr int SIM_TICK_MS = 30;
inline constexpr double SIM_MIN_SPEED = 0.25;
inline constexpr double SIM_MAX_SPEED = 5.0;
inline constexpr std::size_t SIM_TRAIL_POINTS = 700;
inline constexpr double SIM_TRAIL_STEP = 1.0;  // mm between trail points

// What the window shows, kept by the presenter and read by the view.
struct SimulationUi {
    std::string title = sim_text::PREPARING;
    std::string detail = sim_text::LEGEND_DETAIL;
    std::string position = sim_text::NO_POSITION;
    std::string motion = sim_text::READY;
    int timeline = 0;
    int timeline_max = 1;
    std::string percent = "0 %";
    double progress = 0.0;
    double progress_max = 1.0;
    std::string play_text = sim_text::PLAY;
    bool play_enabled = true;
    bool nc_enabled = true;
    double speed = 1.0;
    std::string speed_text = "1.0× · 120 mm/sn";
};

// One line of the operation list.
struct SimulationRow {
    std::string text;
    std::string colour;
};

// The monotonic clock of the playback, in seconds.
using MonotonicClock = std::function<double()>;
MonotonicClock steady_seconds();

// The profile section of a bar for the 3D view, or none.
using SectionOf = std::function<std::shared_ptr<const ProfileSection>(BarRec& bar)>;

// The simulation window without Tk: plays the move list in a View3D,
// operation by operation. Everything runs on the GUI thread: one pending
// start and at most one pending tick at a time.
class SimulationPlayer {
public:
    // Builds the move list and the operation rows (their failures pass on)
    // and schedules the start.
    SimulationPlayer(JbxJob& job, MachineSetup& setup, SectionOf section_of, View3D& view,
                     tk::Scheduler& scheduler, MonotonicClock clock = steady_seconds());
    // The same from a move list and rows already built.
    SimulationPlayer(Simulation sim, std::vector<OperationReportRow> rows, SectionOf section_of, View3D& view,
                     tk::Scheduler& scheduler, MonotonicClock clock = steady_seconds());
    SimulationPlayer(const SimulationPlayer&) = delete;
    SimulationPlayer& operator=(const SimulationPlayer&) = delete;

    // ---- what the window shows
    const SimulationUi& ui() const { return ui_; }
    const std::vector<SimulationRow>& rows() const { return row_lines_; }
    // The list row the presenter selected last (empty: none yet).
    std::optional<std::size_t> selected_row() const { return selected_row_; }
    // Called after every change of ui(); and when the presenter selects a
    // list row (select it, focus it and scroll it into view).
    std::function<void()> on_update;
    std::function<void(std::size_t row)> on_select_row;
    // Called once when the window is to close.
    std::function<void()> on_close;

    // ---- user actions
    void toggle_play();  // "▶ Oynat" and Space
    void step();         // "Sonraki adım"
    void finish();       // "Simülasyonu tamamla"
    void restart();      // "Baştan oynat"
    void set_speed(double speed);
    void seek(double value);             // the timeline slider
    void choose_row(std::size_t row);    // a row of the operation list
    void generate();                     // "NC ÜRET"
    void cancel();                       // "Vazgeç", Escape, the close button

    // The answer of the window: true only after "NC ÜRET".
    bool result() const { return result_; }
    bool closed() const { return closed_; }

    // ---- state, for tests
    const Simulation& simulation() const { return sim_; }
    const std::vector<OperationReportRow>& report() const { return rows_; }
    std::size_t index() const { return index_; }
    bool playing() const { return playing_; }
    long active_operation() const { return active_op_; }
    bool material_open() const { return material_open_; }
    bool invalid_row() const { return invalid_row_; }
    const std::vector<Point3>& trail() const { return trail_; }
    bool start_pending() const { return start_.active(); }
    bool tick_pending() const { return tick_.active(); }
    // The pose the view was given last.
    const std::optional<SimPose>& pose() const { return view_.sim_pose; }

private:
    void init();
    void start();
    void tick();
    void pause();
    void start_playing();
    void show_move(std::size_t index, bool fit);
    void display(const Point3& p);
    void add_trail(const Point3& p);
    void set_progress(double value);
    void update();
    SimPose pose_at(const Move& m, const Point3& p) const;
    const std::shared_ptr<const std::vector<PlannedMove>>& planned_of(std::size_t op) const;

    Simulation sim_;
    std::vector<OperationReportRow> rows_;
    SectionOf section_of_;
    View3D& view_;
    MonotonicClock clock_;
    tk::Pending start_;
    tk::Pending tick_;

    std::unordered_map<std::uint64_t, std::size_t> work_first_op_;  // work record id -> operation
    std::vector<std::optional<std::size_t>> op_first_move_;
    std::vector<std::size_t> op_last_move_;
    // The planned path of one operation (planned_op_), made on demand and
    // handed to every pose of that operation.
    mutable long planned_op_ = -1;
    mutable std::shared_ptr<const std::vector<PlannedMove>> planned_;
    std::vector<SimulationRow> row_lines_;

    std::size_t index_ = 0;
    double elapsed_ = 0.0;
    std::optional<double> last_tick_;
    bool playing_ = false;
    std::vector<Point3> trail_;
    long active_op_ = -1;
    bool material_open_ = false;
    bool invalid_row_ = false;
    bool result_ = false;
    bool closed_ = false;
    std::optional<std::size_t> selected_row_;
    SimulationUi ui_;
};

}  // namespace kelvio::app
