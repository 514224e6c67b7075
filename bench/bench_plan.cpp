// The job plan's actions on a job of 2,211 plan rows (10 bars of 20 cuts
// with 10 operations each) on the MX 340/70 machine files of the repository.
// Without a display, through the presenters:
//   BM_PlanRebuild           the plan tree refilled (JobPlan over a port that
//                            keeps nothing);
//   BM_PlanRelabel           every row's text, picture and tags renewed;
//   BM_PreviewCut            the previews of one cut, as a selection makes them.
// With a display (run under xvfb-run; skipped without), the main window:
//   BM_WindowStart           the window built with the job, to its first idle;
//   BM_SelectWork, BM_SelectCut, BM_DuplicateCut, BM_DeleteCut, BM_PasteCut
//                            one action each, until the window is idle again.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/main/main.hpp"
#include "app/plan/jobplan.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/engine/preview.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/machine/machine.hpp"
#include "tk/fakes.hpp"
#include "tk/interp.hpp"

namespace {

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;

const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";
constexpr int BARS = 10, CUTS = 20, WORKS = 10;

std::string plan_job() {
    std::string t = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = BENCH PLAN\ninfo3 = Kelvio\n";
    const char* types[] = {"D", "C", "L", "R"};
    for (int b = 0; b < BARS; ++b) {
        t += ":BAR\nBIdentno = P60-" + std::to_string(b) +
             "\nBMaterial = Aluminium\nBWidth = 60\nBHeight = 60\nBLength = 6500\nBCount = 1\n";
        for (int c = 0; c < CUTS; ++c) {
            t += ":CUT\nCPartNo = " + std::to_string(c + 1) + "\nCDescription = Kanat\nCLength = " +
                 std::to_string(300 + c) + "\nCCount = 1\nCAngleLV = 90\nCAngleRV = 90\n";
            for (int w = 0; w < WORKS; ++w)
                t += std::string(":WORK\nWComment = Is ") + std::to_string(w) + "\nWType = " + types[w % 4] +
                     "\nWSide = " + (w % 3 == 0 ? "2" : "1") + "\nWX1 = " + std::to_string(20 + w * 25) +
                     "\nWY1 = 30\nWW1 = " + (w % 4 < 2 ? "6" : "20") + "\nWW2 = 8\nWDepth = 3\n";
        }
    }
    return t;
}

struct Files {
    fs::path dir;
    std::string job;
    Files() {
        dir = fs::temp_directory_path() / ("kelvio-bench-plan-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        job = (dir / "plan.jbx").string();
        write_file_durable(job, plan_job());
    }
    ~Files() { fs::remove_all(dir); }
};

Files& files() {
    static Files f;
    return f;
}

MachineSetup& setup() {
    static MachineSetup s = load_machine_setup(MCF);
    return s;
}

// A tree that keeps nothing but hands out row ids.
class NullTree final : public PlanTreePort {
public:
    void clear() override {}
    std::string insert(const std::string&, const RowLook& look, bool) override {
        chars += look.text.size();
        return "I" + std::to_string(++next);
    }
    void move(const std::string&, const std::string&, std::size_t) override {}
    void remove(const std::vector<std::string>&) override {}
    void relabel(const std::string&, const RowLook& look) override { chars += look.text.size(); }
    bool is_open(const std::string&) override { return true; }
    void set_open(const std::string&, bool) override {}
    std::vector<std::string> selection() override { return {}; }
    void set_selection(const std::vector<std::string>&) override {}
    std::string focus_row() override { return {}; }
    void set_focus_row(const std::string&) override {}
    void see(const std::string&) override {}
    void set_counts(const std::string&, const std::string&, const std::string&) override {}
    void set_footer(const std::string&, const std::string&) override {}
    long next = 0;
    std::size_t chars = 0;
};

void BM_PlanRebuild(benchmark::State& state) {
    Document doc;
    doc.job = load_jbx(files().job);
    NullTree tree;
    JobPlan plan(doc, tree);
    for (auto _ : state) plan.rebuild_tree();
    state.counters["rows"] = static_cast<double>(plan.rows().size());
}
BENCHMARK(BM_PlanRebuild)->Unit(benchmark::kMillisecond);

void BM_PlanRelabel(benchmark::State& state) {
    Document doc;
    doc.job = load_jbx(files().job);
    NullTree tree;
    JobPlan plan(doc, tree);
    plan.rebuild_tree();
    for (auto _ : state) plan.refresh_labels();
}
BENCHMARK(BM_PlanRelabel)->Unit(benchmark::kMillisecond);

void BM_PreviewCut(benchmark::State& state) {
    JbxJob job = load_jbx(files().job);
    CutRec& cut = *job.bars[5]->cuts[10];
    for (auto _ : state) benchmark::DoNotOptimize(preview_cut(job, &setup(), cut).size());
}
BENCHMARK(BM_PreviewCut)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the window

// One action of the window until it is idle again. Not inlined, so that an
// instruction count can be limited to the actions (one command line):
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*one_action*'
//            build/bench/bench_plan --benchmark_filter=BM_DeleteCut
template <class Window, class Action>
[[gnu::noinline]] void one_action(Window& win, Action&& action) {
    action();
    win.idle();
}

// The main window with the job, shown and idle; settings in a scratch file.
struct Window {
    tk::Interp ip{true};
    tk::FakePrompter prompter;
    std::unique_ptr<MainWindow> w;
    explicit Window(bool open = true) {
        CFG_FILE = files().dir / "settings.json";
        if (open) start();
    }
    void start() {
        w = std::make_unique<MainWindow>(ip, files().job, &prompter);
        idle();
    }
    void idle() { ip.call({"update"}); }
    CutRec& cut(int bar, int c) { return *w->doc.job.bars[static_cast<std::size_t>(bar)]->cuts[static_cast<std::size_t>(c)]; }
};

bool no_display(benchmark::State& state) {
    if (std::getenv("DISPLAY") != nullptr) return false;
    state.SkipWithError("no display (run under xvfb-run)");
    return true;
}

void BM_WindowStart(benchmark::State& state) {
    if (no_display(state)) return;
    for (auto _ : state) {
        state.PauseTiming();
        auto win = std::make_unique<Window>(false);
        state.ResumeTiming();
        win->start();
        state.PauseTiming();
        win.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WindowStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Selects, in turn, records of cuts in different bars (each a new shown cut).
template <class Pick>
void select_each(benchmark::State& state, Pick pick) {
    if (no_display(state)) return;
    Window win;
    int k = 0;
    for (auto _ : state) {
        ++k;
        one_action(win, [&] { win.w->select(pick(win, k)); });
    }
    state.counters["rows"] = static_cast<double>(win.w->plan->plan().rows().size());
}

void BM_SelectWork(benchmark::State& state) {
    select_each(state, [](Window& win, int k) {
        return PlanItem(win.cut(k % BARS, (k * 7) % CUTS).works[static_cast<std::size_t>(k % WORKS)].get());
    });
}
BENCHMARK(BM_SelectWork)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SelectCut(benchmark::State& state) {
    select_each(state, [](Window& win, int k) { return PlanItem(win.cut(k % BARS, (k * 7) % CUTS)); });
}
BENCHMARK(BM_SelectCut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DuplicateCut(benchmark::State& state) {
    if (no_display(state)) return;
    Window win;
    win.w->select(PlanItem(win.cut(3, 4)));
    win.idle();
    for (auto _ : state) {
        one_action(win, [&] { win.w->duplicate(); });  // the copy becomes the selection: copies pile up after it
    }
}
BENCHMARK(BM_DuplicateCut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PasteCut(benchmark::State& state) {
    if (no_display(state)) return;
    Window win;
    win.w->select(PlanItem(win.cut(3, 4)));
    win.w->copy_selected();
    win.idle();
    for (auto _ : state) {
        one_action(win, [&] { win.w->paste_selected(); });
    }
}
BENCHMARK(BM_PasteCut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeleteCut(benchmark::State& state) {
    if (no_display(state)) return;
    Window win;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++k;
        // A cut of another bar each time; the bar keeps at least one cut.
        win.w->select(PlanItem(win.cut(k % BARS, 1)));
        win.idle();
        win.prompter.answers.emplace_back(true);
        state.ResumeTiming();
        one_action(win, [&] { win.w->delete_(); });
    }
}
BENCHMARK(BM_DeleteCut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
