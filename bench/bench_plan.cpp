// The job plan's actions on a job of 2,211 plan rows (10 bars of 20 cuts
// with 10 operations each) on the MX 340/70 machine files of the repository.
// Without a display, through the presenters:
//   BM_PlanRebuild           the plan tree refilled (JobPlan over a port that
//                            keeps nothing);
//   BM_PlanRelabel/<bars>    the labels refreshed after one work's X changed,
//                            with 10, 100 and 300 bars;
//   BM_PreviewCut            the previews of one cut, as a selection makes them.
// With a display (run under xvfb-run; skipped without), the main window:
//   BM_WindowStart           the window built with the job, to its first idle;
//   BM_SelectWork, BM_SelectCut, BM_DuplicateCut, BM_DeleteCut, BM_PasteCut
//                            one action each, until the window is idle again;
//   BM_Close/<bars>          the window closed (Dosya > Çıkış of an unchanged
//                            job) with 10, 100 and 300 bars of the same kind:
//                            2,211, 22,101 and 66,301 plan rows;
//   BM_EditWorkX/<bars>      a work's X typed in its field and Return, with 9,
//                            90 and 300 bars: 1,990, 19,891 and 66,301 plan
//                            rows, one of which changes;
//   BM_EditBarWidth/<bars>   the same for a bar's width, which changes the bar's
//                            row and those of its top-face works (121 rows);
//   BM_EditWorkType/<bars>   a work's type chosen anew: one row changes its
//                            text and picture.
// The window actions also count, per action: `cpu_ms`, this process's CPU
// time; `xserver_ms`, the CPU time of the display server (the Xvfb of
// DISPLAY, found under /proc; 0 when it cannot be read); `wait_ms`, what is
// left of the wall time (waiting on the server or for a core); `x_requests`,
// the X requests the window sent (Xlib's request serial).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/fields/edits.hpp"
#include "app/fields/forms_view.hpp"
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/plan/edit.hpp"
#include "app/plan/jobplan.hpp"
#include "app/plan/jobplan_view.hpp"
#include "app/shell/config.hpp"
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

std::string plan_job(int bars = BARS) {
    std::string t = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = BENCH PLAN\ninfo3 = Kelvio\n";
    const char* types[] = {"D", "C", "L", "R"};
    for (int b = 0; b < bars; ++b) {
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
        write_file_durable(path_from_utf8(job), plan_job());
    }
    ~Files() { fs::remove_all(dir); }
};

Files& files() {
    static Files f;
    return f;
}

// The job of `bars` bars of the same kind, written once.
std::string plan_job_file(int bars) {
    if (bars == BARS) return files().job;
    const std::string path = (files().dir / ("plan-" + std::to_string(bars) + ".jbx")).string();
    if (!fs::exists(path)) write_file_durable(path_from_utf8(path), plan_job(bars));
    return path;
}

MachineSetup& setup() {
    static MachineSetup s = load_machine_setup(MCF);
    return s;
}

// A tree that keeps nothing but counts the characters of the rows' texts;
// every row reads open.
class NullTree final : public UnshownTree {
public:
    std::string insert(const std::string& parent, const RowLook& look, bool open) override {
        chars += look.text.size();
        return UnshownTree::insert(parent, look, open);
    }
    void relabel(const std::string&, const RowLook&, const RowLook& look) override { chars += look.text.size(); }
    bool is_open(const std::string&) override { return true; }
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
    doc.job = load_jbx(plan_job_file(static_cast<int>(state.range(0))));
    NullTree tree;
    JobPlan plan(doc, tree);
    plan.rebuild_tree();
    WorkRec& work = *doc.job.bars[5]->cuts[10]->works[4];
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        doc.set(work, "WX1", k++ % 2 == 0 ? "133" : "134");
        state.ResumeTiming();
        plan.refresh_labels();
    }
    state.counters["rows"] = static_cast<double>(plan.rows().size());
}
BENCHMARK(BM_PlanRelabel)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_PreviewCut(benchmark::State& state) {
    JbxJob job = load_jbx(files().job);
    CutRec& cut = *job.bars[5]->cuts[10];
    for (auto _ : state) benchmark::DoNotOptimize(preview_cut(job, &setup(), cut).size());
}
BENCHMARK(BM_PreviewCut)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- the window

// CPU time of this process, in ns.
double own_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The display server of DISPLAY: an Xvfb process with the display's name
// among its arguments; 0 when there is none.
long xserver_pid() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) return 0;
    std::string name(display);
    if (const auto dot = name.find('.', name.find(':')); dot != std::string::npos) name.resize(dot);
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> words;
        std::stringstream ss(args);
        for (std::string w; std::getline(ss, w, '\0');) words.push_back(w);
        if (words.empty() || !fs::path(words[0]).filename().string().starts_with("Xvfb")) continue;
        for (const auto& w : words)
            if (w == name) return std::stol(pid);
    }
    return 0;
}

// CPU time of a process, all its threads, in ns (the scheduler's own sum).
double process_cpu_ns(long pid) {
    if (pid == 0) return 0.0;
    double sum = 0.0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0.0;
        if (in >> ns) sum += ns;
    }
    return sum;
}

// The serial of the next X request of the interpreter's display: Xlib's
// XNextRequest on Tk's display, both looked up at run time.
unsigned long x_serial(tk::Interp& ip) {
    using MainWindowFn = void* (*)(Tcl_Interp*);
    using NextRequestFn = unsigned long (*)(void*);
    static const auto main_window = reinterpret_cast<MainWindowFn>(dlsym(RTLD_DEFAULT, "Tk_MainWindow"));
    static const auto next_request = reinterpret_cast<NextRequestFn>(dlsym(RTLD_DEFAULT, "XNextRequest"));
    if (main_window == nullptr || next_request == nullptr) return 0;
    void* tkwin = main_window(ip.raw());
    if (tkwin == nullptr) return 0;
    void* display = *static_cast<void**>(tkwin);  // a Tk window begins with its display
    return display != nullptr ? next_request(display) : 0;
}

// Sums, over the measured actions, the split of their wall time.
struct Meter {
    long server = xserver_pid();
    double cpu = 0, xcpu = 0, wall = 0, requests = 0;
    template <class F>
    void measure(tk::Interp& ip, F&& f) {
        const unsigned long r0 = x_serial(ip);
        const double c0 = own_cpu_ns(), x0 = process_cpu_ns(server);
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        cpu += own_cpu_ns() - c0;
        xcpu += process_cpu_ns(server) - x0;
        wall += static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
        // A window that closed has no display left to ask.
        const unsigned long r1 = x_serial(ip);
        requests += r1 >= r0 ? static_cast<double>(r1 - r0) : 0.0;
    }
    void report(benchmark::State& state) const {
        using C = benchmark::Counter;
        state.counters["cpu_ms"] = C(cpu / 1e6, C::kAvgIterations);
        state.counters["xserver_ms"] = C(xcpu / 1e6, C::kAvgIterations);
        state.counters["wait_ms"] = C(std::max(0.0, wall - cpu - xcpu) / 1e6, C::kAvgIterations);
        state.counters["x_requests"] = C(requests, C::kAvgIterations);
    }
};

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
    void start(const std::string& job = files().job) {
        w = std::make_unique<MainWindow>(ip, job, &prompter);
        idle();
    }
    void idle() { ip.call({"update"}); }
    CutRec& cut(int bar, int c) {
        return *w->presenter().doc().job.bars[static_cast<std::size_t>(bar)]->cuts[static_cast<std::size_t>(c)];
    }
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
    Meter meter;
    int k = 0;
    for (auto _ : state) {
        ++k;
        meter.measure(win.ip, [&] { one_action(win, [&] { win.w->select(pick(win, k)); }); });
    }
    meter.report(state);
    state.counters["rows"] = static_cast<double>(win.w->plan_panel()->plan().rows().size());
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
    Meter meter;
    for (auto _ : state) {
        // the copy becomes the selection: copies pile up after it
        meter.measure(win.ip, [&] { one_action(win, [&] { win.w->presenter().edits().duplicate(); }); });
    }
    meter.report(state);
}
BENCHMARK(BM_DuplicateCut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PasteCut(benchmark::State& state) {
    if (no_display(state)) return;
    Window win;
    win.w->select(PlanItem(win.cut(3, 4)));
    win.w->presenter().edits().copy_selected();
    win.idle();
    Meter meter;
    for (auto _ : state) {
        meter.measure(win.ip, [&] { one_action(win, [&] { win.w->presenter().edits().paste_selected(); }); });
    }
    meter.report(state);
}
BENCHMARK(BM_PasteCut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DeleteCut(benchmark::State& state) {
    if (no_display(state)) return;
    Window win;
    Meter meter;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++k;
        // A cut of another bar each time; the bar keeps at least one cut.
        win.w->select(PlanItem(win.cut(k % BARS, 1)));
        win.idle();
        win.prompter.answers.emplace_back(true);
        state.ResumeTiming();
        meter.measure(win.ip, [&] { one_action(win, [&] { win.w->presenter().edits().delete_(); }); });
    }
    meter.report(state);
}
BENCHMARK(BM_DeleteCut)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

// The close of an unchanged job: the settings written and the window with
// every plan row destroyed, until the window is idle again.
void BM_Close(benchmark::State& state) {
    if (no_display(state)) return;
    const std::string job = plan_job_file(static_cast<int>(state.range(0)));
    Meter meter;
    double rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto win = std::make_unique<Window>(false);
        win->start(job);
        rows = static_cast<double>(win->w->plan_panel()->plan().rows().size());
        state.ResumeTiming();
        meter.measure(win->ip, [&] { one_action(*win, [&] { win->w->on_close(); }); });
        state.PauseTiming();
        win.reset();
        state.ResumeTiming();
    }
    meter.report(state);
    state.counters["rows"] = rows;
    // Time per row: the same for every size when the close is linear in the rows.
    state.counters["us_per_row"] = rows > 0 ? meter.wall / 1e3 / rows / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_Close)->Arg(10)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A field of the selected record typed anew and committed with Return, in
// turn two values, until the window is idle again.
void edit_field(benchmark::State& state, const std::string& key, const char* const values[2],
                PlanItem (*pick)(Window&)) {
    if (no_display(state)) return;
    const std::string job = plan_job_file(static_cast<int>(state.range(0)));
    Window win(false);
    win.start(job);
    win.w->select(pick(win));
    win.idle();
    const std::string entry = win.w->field_editor().widget(key);
    if (entry.empty()) {
        state.SkipWithError("no field for the key");
        return;
    }
    Meter meter;
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        win.ip.call({"focus", "-force", entry});
        win.ip.call({entry, "delete", "0", "end"});
        win.ip.call({entry, "insert", "0", values[k++ % 2]});
        win.idle();
        state.ResumeTiming();
        meter.measure(win.ip, [&] { one_action(win, [&] { win.ip.call({"event", "generate", entry, "<Return>"}); }); });
    }
    // Return reached the field: the record holds what was typed last.
    const Record* rec = pick(win).record();
    if (k > 0 && (rec == nullptr || rec->s(key) != values[(k - 1) % 2])) {
        state.SkipWithError("the typed value did not reach the record");
        return;
    }
    meter.report(state);
    state.counters["rows"] = static_cast<double>(win.w->plan_panel()->plan().rows().size());
}

const char* const WORK_X[2] = {"133", "134"};
const char* const BAR_WIDTH[2] = {"61", "60"};

void BM_EditWorkX(benchmark::State& state) {
    edit_field(state, "WX1", WORK_X, [](Window& win) { return PlanItem(win.cut(5, 10).works[4].get()); });
}
BENCHMARK(BM_EditWorkX)->Arg(9)->Arg(90)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EditBarWidth(benchmark::State& state) {
    edit_field(state, "BWidth", BAR_WIDTH, [](Window& win) {
        return PlanItem(win.w->presenter().doc().job.bars[5].get());
    });
}
BENCHMARK(BM_EditBarWidth)->Arg(9)->Arg(90)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// A work's type chosen anew in its field, in turn D and C: the row's text
// and picture change.
void BM_EditWorkType(benchmark::State& state) {
    if (no_display(state)) return;
    Window win(false);
    win.start(plan_job_file(static_cast<int>(state.range(0))));
    WorkRec& work = *win.cut(5, 10).works[4];
    win.w->select(PlanItem(&work));
    win.idle();
    Meter meter;
    int k = 0;
    for (auto _ : state) {
        const char* type = k++ % 2 == 0 ? "C" : "D";
        meter.measure(win.ip, [&] {
            one_action(win, [&] { win.w->presenter().fields().on_change(PanelItem(&work), "WType", std::string(type)); });
        });
    }
    meter.report(state);
    state.counters["rows"] = static_cast<double>(win.w->plan_panel()->plan().rows().size());
}
BENCHMARK(BM_EditWorkType)->Arg(9)->Arg(90)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
