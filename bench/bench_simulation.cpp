// The tool-motion simulation of a big job on the MX 340/70 machine files of
// the repository: 40 cuts of 20 operations (800 operations; holes, round
// pockets, slots, rectangular pockets and free milling, each in three depth
// steps; about 241,000 moves).
//   BM_BuildSimulation_800   the move list (build_simulation);
//   BM_OperationReport       the operation rows of the window's list;
//   BM_PlayerFirstFrame      the window's presenter from the built list to
//                            its first frame (start, scene and tool drawn);
//   BM_BuildSimulation_800x30Steps  the same job in 30 depth steps;
//   BM_PlayerFrame/S         one frame of playback (a step, drawn) with S
//                            depth steps an operation;
//   BM_PlayerTick/S          one tick of playback inside one rectangular
//                            pocket of S depth steps (the frame of a big
//                            operation);
//   BM_SimulationWindow/C/W/S  the real window on a job of C cuts of W
//                            operations in S depth steps, from the click (the
//                            move list and rows built) to its first frame
//                            drawn; needs a display (run under xvfb-run),
//                            skipped without;
//   BM_SimulationWindowAfterReview/C/W/S  the same from the review's
//                            "Simülasyona geç", the window taking its rows;
//   BM_SimulationWindowFrame/S  one frame of playback in the real window;
//   BM_SimulationOverMainWindow  the same over the main window holding the job.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/shell/config.hpp"
#include "app/simulation/simulation_view.hpp"
#include "app/tools/toolcheck.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/machine/machine.hpp"
#include "tk/fakes.hpp"
#include "tk/interp.hpp"

namespace {

using namespace kelvio;
using namespace kelvio::app;

const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";

// `cuts` cuts (bars of up to 100) with `works` operations each, on the top
// and front faces, each in `steps` depth steps down to 6 mm.
std::string stepped_job(int cuts, int works, int steps = 3) {
    std::string t = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = BENCH SIM\ninfo3 = Kelvio\n";
    const char* types[] = {"D", "C", "L", "R", "M"};
    for (int c = 0; c < cuts; ++c) {
        if (c % 100 == 0)
            t += ":BAR\nBIdentno = P60-" + std::to_string(c / 100) +
                 "\nBWidth = 50\nBHeight = 60\nBLength = 6500\nBCount = 1\nBMaterial = Aluminium\n";
        t += ":CUT\nCPartNo = " + std::to_string(c % 100 + 1) + "\nCLength = " +
             std::to_string(works > 20 ? 6000 : 1000 + c) +
             "\nCCount = 1\nCAngleLV = 90\nCAngleRV = 90\n";
        for (int w = 0; w < works; ++w) {
            const char* type = types[w % 5];
            const int side = (w / 5) % 2 == 0 ? 1 : 2;
            t += ":WORK\nWComment = W" + std::to_string(w) + "\nWType = " + type + "\nWSide = " + std::to_string(side) +
                 "\nWX1 = " + std::to_string(40 + (w * 45) % 5900) + "\nWY1 = " + (side == 1 ? "25" : "30") +
                 "\nWW1 = " + (w % 5 < 2 ? "10" : "40") +
                 "\nWW2 = 12\nWW3 = 2\n";
            for (int i = 0; i < steps; ++i)
                t += "WDT" + std::to_string(i) + "D = " + text::format_g(6.0 * (i + 1) / steps) + "\nWDT" +
                     std::to_string(i) + "M = 1\n";
        }
    }
    return t;
}

JbxJob job_of(const std::string& text) { return jbx_from_sections(parse(text)); }

MachineSetup& setup() {
    static MachineSetup s = load_machine_setup(MCF);
    return s;
}

const std::string& big_job() {
    static const std::string t = stepped_job(40, 20);
    return t;
}

void peak(benchmark::State& state) {
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

void build(benchmark::State& state, const std::string& text) {
    JbxJob job = job_of(text);
    setup();  // the machine files are read once, outside the timing
    std::size_t moves = 0, operations = 0;
    for (auto _ : state) {
        Simulation sim = build_simulation(job, setup());
        moves = sim.moves.size();
        operations = sim.operations.size();
        benchmark::DoNotOptimize(moves);
    }
    state.counters["operations"] = static_cast<double>(operations);
    state.counters["moves"] = static_cast<double>(moves);
    peak(state);
}

void BM_BuildSimulation_800(benchmark::State& state) { build(state, big_job()); }
BENCHMARK(BM_BuildSimulation_800)->Unit(benchmark::kMillisecond);

// The same job with 30 depth steps an operation (about 2.4 million moves).
void BM_BuildSimulation_800x30Steps(benchmark::State& state) { build(state, stepped_job(40, 20, 30)); }
BENCHMARK(BM_BuildSimulation_800x30Steps)->Unit(benchmark::kMillisecond);

void BM_OperationReport(benchmark::State& state) {
    JbxJob job = job_of(big_job());
    setup();
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = operation_report(job, setup()).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_OperationReport)->Unit(benchmark::kMillisecond);

// A canvas of the window's size that keeps nothing.
class NullCanvas final : public CanvasPort {
public:
    bool mapped() const override { return true; }
    double width() const override { return 860; }
    double height() const override { return 480; }
    double text_width(const std::string& text, const std::string&) const override {
        return 7.0 * static_cast<double>(text.size());
    }
    void show(const tk::DrawList& drawing) override { items += drawing.size(); }
    void popup(const std::vector<MenuEntry>&, double, double) override {}
    std::size_t items = 0;
};

void BM_PlayerFirstFrame(benchmark::State& state) {
    JbxJob job = job_of(big_job());
    const Simulation built = build_simulation(job, setup());
    const std::vector<OperationReportRow> rows = operation_report(job, setup());
    for (auto _ : state) {
        state.PauseTiming();
        Simulation sim = built;
        std::vector<OperationReportRow> r = rows;
        state.ResumeTiming();
        NullCanvas canvas;
        View3D view;
        view.attach(&canvas);
        tk::FakeScheduler scheduler;
        SimulationPlayer player(std::move(sim), std::move(r), nullptr, view, scheduler, [] { return 0.0; });
        scheduler.advance(SIM_START_MS);
        benchmark::DoNotOptimize(canvas.items);
    }
}
BENCHMARK(BM_PlayerFirstFrame)->Unit(benchmark::kMillisecond);

// One frame of playback (a step to the next move, drawn) on the job with
// range(0) depth steps an operation; counts the canvas items of a frame.
void BM_PlayerFrame(benchmark::State& state) {
    JbxJob job = job_of(stepped_job(40, 20, static_cast<int>(state.range(0))));
    NullCanvas canvas;
    View3D view;
    view.attach(&canvas);
    tk::FakeScheduler scheduler;
    SimulationPlayer player(job, setup(), nullptr, view, scheduler, [] { return 0.0; });
    scheduler.advance(SIM_START_MS);
    std::size_t frames = 0;
    const std::size_t before = canvas.items;
    for (auto _ : state) {
        if (player.index() + 2 >= player.simulation().moves.size()) player.restart();
        player.step();
        ++frames;
    }
    state.counters["items_per_frame"] = static_cast<double>(canvas.items - before) / static_cast<double>(frames);
}
BENCHMARK(BM_PlayerFrame)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond);

// One tick of playback (the tool moved on inside its operation and drawn)
// on one rectangular pocket in range(0) depth steps; counts the operation's
// planned moves that every frame draws.
void BM_PlayerTick(benchmark::State& state) {
    const int steps = static_cast<int>(state.range(0));
    std::string text = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = BENCH TICK\n:BAR\nBIdentno = P60\nBWidth = 50\n"
                       "BHeight = 60\nBLength = 6500\nBCount = 1\nBMaterial = Aluminium\n:CUT\nCPartNo = 1\n"
                       "CLength = 1000\nCCount = 1\nCAngleLV = 90\nCAngleRV = 90\n:WORK\nWType = R\nWSide = 1\n"
                       "WX1 = 500\nWY1 = 25\nWW1 = 60\nWW2 = 30\nWW3 = 2\n";
    for (int i = 0; i < steps; ++i)
        text += "WDT" + std::to_string(i) + "D = " + text::format_g(6.0 * (i + 1) / steps) + "\nWDT" +
                std::to_string(i) + "M = 1\n";
    JbxJob job = job_of(text);
    NullCanvas canvas;
    View3D view;
    view.attach(&canvas);
    tk::FakeScheduler scheduler;
    double now = 0.0;
    SimulationPlayer player(job, setup(), nullptr, view, scheduler, [&now] { return now; });
    const std::size_t moves = player.simulation().moves.size();
    // Playing, with the operation's scene drawn: what is timed is the tick.
    auto play = [&] {
        scheduler.advance(SIM_START_MS);
        if (!player.playing()) player.toggle_play();
        now += 0.002;
        scheduler.advance(SIM_TICK_MS);
    };
    play();
    std::size_t frames = 0;
    const std::size_t before = canvas.items;
    for (auto _ : state) {
        if (!player.playing() || player.index() + 2 >= moves) {
            state.PauseTiming();
            player.restart();
            play();
            state.ResumeTiming();
        }
        now += 0.002;
        scheduler.advance(SIM_TICK_MS);
        ++frames;
    }
    state.counters["moves"] = static_cast<double>(moves);
    state.counters["planned"] = player.pose() && player.pose()->planned
                                    ? static_cast<double>(player.pose()->planned->size())
                                    : 0.0;
    state.counters["items_per_frame"] = static_cast<double>(canvas.items - before) / static_cast<double>(frames);
}
BENCHMARK(BM_PlayerTick)->Arg(30)->Arg(300)->Unit(benchmark::kMicrosecond);

// Skips the benchmark without a display.
bool has_display(benchmark::State& state) {
    if (std::getenv("DISPLAY") != nullptr) return true;
    state.SkipWithError("no display (run under xvfb-run)");
    return false;
}

// The window from the click to its first frame; `after_review`: the click
// is the review's "Simülasyona geç", whose rows the window takes.
void simulation_window(benchmark::State& state, bool after_review) {
    if (!has_display(state)) return;
    tk::Interp ip(true);
    ip.call({"wm", "deiconify", "."});
    JbxJob job = job_of(stepped_job(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                    static_cast<int>(state.range(2))));
    setup();
    for (auto _ : state) {
        state.PauseTiming();
        std::optional<std::vector<OperationReportRow>> review;
        if (after_review) review = operation_report(job, setup());
        state.ResumeTiming();
        SimulationDialog dlg(ip, ".", job, setup(), nullptr, steady_seconds(), {}, std::move(review));
        // The first frame: the start has run and its drawing is on screen.
        while (dlg.presenter().active_operation() != 0) ip.do_one_event(true);
        ip.call({"update"});
    }
    peak(state);
}

void BM_SimulationWindow(benchmark::State& state) { simulation_window(state, false); }
void BM_SimulationWindowAfterReview(benchmark::State& state) { simulation_window(state, true); }
BENCHMARK(BM_SimulationWindow)
    ->Args({40, 20, 3})
    ->Args({4, 200, 3})
    ->Args({1, 800, 3})
    ->Args({40, 20, 30})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_SimulationWindowAfterReview)
    ->Args({40, 20, 3})
    ->Args({40, 20, 30})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// One frame of playback in the real window (a step, drawn on screen) on
// the job of 40 cuts of 20 operations with range(0) depth steps each.
void BM_SimulationWindowFrame(benchmark::State& state) {
    if (!has_display(state)) return;
    tk::Interp ip(true);
    ip.call({"wm", "deiconify", "."});
    JbxJob job = job_of(stepped_job(40, 20, static_cast<int>(state.range(0))));
    SimulationDialog dlg(ip, ".", job, setup(), nullptr);
    while (dlg.presenter().active_operation() != 0) ip.do_one_event(true);
    ip.call({"update"});
    for (auto _ : state) {
        dlg.presenter().step();
        ip.call({"update"});
    }
}
BENCHMARK(BM_SimulationWindowFrame)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same over the main window holding the job, with its section lookup,
// as the window's NC command opens it.
void BM_SimulationOverMainWindow(benchmark::State& state) {
    if (!has_display(state)) return;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kelvio-bench-sim-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write_file_durable(path_from_utf8((dir / "sim.jbx").string()), big_job());
    CFG_FILE = dir / "settings.json";
    {
        tk::Interp ip(true);
        tk::FakePrompter prompter;
        MainWindow w(ip, (dir / "sim.jbx").string(), &prompter);
        ip.call({"update"});
        for (auto _ : state) {
            SimulationDialog dlg(ip, ".", w.presenter().doc().job, *w.presenter().loaded_setup(),
                                 [&w](BarRec& bar) { return w.section_for(bar); });
            while (dlg.presenter().active_operation() != 0) ip.do_one_event(true);
            ip.call({"update"});
        }
    }
    fs::remove_all(dir);
    peak(state);
}
BENCHMARK(BM_SimulationOverMainWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
