// Engine on a synthetic job of 1,000 cuts with 20 operations each, run with a
// post-processor that writes nothing. Reports time per run and peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <optional>
#include <string>

#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/post.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/machine/machine.hpp"

namespace {

using namespace kelvio;

// Times the engine apart from reading and writing: the job text is generated once, then each
// iteration parses it with the clock stopped and runs the engine on it with a post that just
// counts set_work calls. The tool set-up is built once and shared by the iterations, while job,
// engine and post are new in each, so the counts reported are those of the last run. Parsing and
// dropping the job must stay between the pause and the resume, or their cost would enter the
// engine's time.
class NullPost : public PostProcessor {
public:
    std::string name() const override { return "null"; }
    bool supports_operation_batches() const override { return true; }
    void set_work(WorkContext&) override { ++operations; }
    long long operations = 0;
};

// Bars hold 100 cuts each, so the count is rounded down to whole bars: 1000 gives 10 bars, 250
// gives 200 cuts, and less than 100 gives none.
std::string synthetic_job(int cuts, int works_per_cut) {
    std::string t = ":JOB\nJIdentNo = BENCH\n";
    const char* types[] = {"D", "C", "L", "R", "M"};
    for (int b = 0; b < cuts / 100; ++b) {
        t += ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6500\nBMaterial = Aluminium\n";
        for (int c = 0; c < 100; ++c) {
            t += ":CUT\nCLength = " + std::to_string(1000 + c) + "\nCAngleLV = 90\nCAngleRV = 90\n";
            for (int w = 0; w < works_per_cut; ++w) {
                const char* type = types[w % 5];
                // The side changes after each round of the five types: works 0 to 4 are on side 1,
                // 5 to 9 on side 2, 10 to 14 on side 1 again.
                const int side = (w / 5) % 2 == 0 ? 1 : 2;
                t += ":WORK\nWComment = W" + std::to_string(w) + "\nWType = " + type +
                     "\nWSide = " + std::to_string(side) + "\nWX1 = " + std::to_string(40 + w * 45) +
                     "\nWY1 = " + (side == 1 ? "25" : "-30") + "\nWW1 = " + (w % 5 < 2 ? "10" : "40") +
                     "\nWW2 = 12\nWW3 = 2\nWDT0D = 2\nWDT0M = 1\nWDT1D = 6\nWDT1M = 0\nWDT2D = 9\nWDT2M = 1\n";
                // With 20 works a cut, works 15 to 19 share one instance name. The name comes from
                // the cut's place in its bar, so M0 returns in the next bar.
                if (w >= 15) t += "WKelvioMacroInstance = {M" + std::to_string(c) + "}\nWKelvioMacroBatchX = 200\n";
            }
        }
    }
    return t;
}

MachineSetup synthetic_setup() {
    MachineSetup s;
    s.machine.params.set("m_OptionD_DistPre", "5");
    s.machine.params.set("m_OptionD_PPVar0", "0");
    int place = 1;
    for (int side : {1, 2, 3, 6}) {
        for (double d : {4.0, 6.0, 8.0, 10.0, 12.0}) {
            Tool t;
            // The ident is built from the place just taken, so the two stay in step: side 1 gets
            // T1 to T5, side 2 T6 to T10, up to T20.
            t.place = place++;
            t.ident = "T" + std::to_string(t.place);
            t.type = "MILL";
            t.xside = side;
            t.diameter = d;
            t.speed = 18000;
            t.feed = 500;
            t.zfeed = 300;
            t.length_total = 80;
            t.length_cutting = 30;
            t.length_intrusion = 40;
            s.tools.push_back(t);
        }
    }
    return s;
}

void BM_EngineRun(benchmark::State& state) {
    const std::string text = synthetic_job(1000, 20);
    MachineSetup setup = synthetic_setup();
    long long operations = 0;
    long long warnings = 0;
    long long contexts = 0;
    std::optional<JbxJob> held;
    for (auto _ : state) {
        state.PauseTiming();
        held.reset();  // the previous job is dropped outside the timing
        held.emplace(jbx_from_sections(parse(text)));
        JbxJob& job = *held;
        state.ResumeTiming();
        Engine engine(job, setup, {}, [](const std::string&) {});
        NullPost post;
        engine.run(post);
        // The numbering's size is reported as subprograms; the counter called operations takes the
        // post's count instead.
        operations = static_cast<long long>(engine.numbering().size());
        warnings = static_cast<long long>(engine.warnings.size());
        contexts = post.operations;
        benchmark::DoNotOptimize(operations);
    }
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
    state.counters["subprograms"] = static_cast<double>(operations);
    state.counters["operations"] = static_cast<double>(contexts);
    state.counters["warnings"] = static_cast<double>(warnings);
}
BENCHMARK(BM_EngineRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
