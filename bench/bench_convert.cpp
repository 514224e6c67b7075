// End-to-end conversion of a synthetic job of 1,000 cuts with 20 operations
// each on the MX 340/70 machine files of the repository:
//   BM_ProgramConversion  the program `kelvio` run as a user runs it (wall
//                         time; peak_MB is the child's peak resident memory);
//   BM_Load               reading the machine set-up and the job as the
//                         program reads them for a conversion: in a fresh
//                         process with the program's heap (bench_read_job),
//                         the set-up on a thread beside the job, timed in
//                         that process from the start of the reading to its
//                         end (the records are left to the end of the
//                         process, as the program leaves them). A reading
//                         repeated in the benchmark's own process finds its
//                         memory made and would take a third of that;
//   BM_EngineOnly         the engine with a post that writes nothing;
//   BM_ConvertJob         convert_job: the engine and the post writing files;
//   BM_WriteOutput        the writing alone: the files of one conversion put
//                         in place durably (staging folder, syncs, the move),
//                         wall time;
//   BM_LoadSize/N, BM_ProgramSize/N  reading (as BM_Load) and the program's
//                         conversion (as BM_ProgramConversion) of the job of
//                         N cuts of 20 works each, up to the most cuts a run
//                         takes: us_per_work and peak_B_per_work (the peak
//                         resident memory of the reading or converting
//                         process over the works) should stay the same at
//                         every size; the reading's cpu_us_per_work and
//                         faults_per_kwork are its thread's processor time
//                         and page faults, which a loaded machine changes
//                         less than the wall time;
//   BM_ProgramOneCut/N    the program on a job of one cut with N drilled holes
//                         (the time and memory should grow linearly in N);
//   BM_ProgramSubprograms/N  the program on a job of one cut with N holes that
//                         differ in depth and place: N subprogram files;
//   BM_ReadWriteSync      what a conversion of the large job cannot do
//                         without: read the job file, write the same files
//                         into a fresh folder and make them durable (one
//                         sync of the file system), wall time;
//   BM_ConversionRatio    the ratio to watch: the program's time over the
//                         time of reading the job (as BM_Load) and writing
//                         and syncing the same files (as BM_ReadWriteSync,
//                         without its second read of the job file), the three
//                         taken in turn in every round so that they meet the
//                         same load of the machine; ratio is the sum of the
//                         program's times over the sum of the others.
// The program is looked for beside the benchmark's folder (build/kelvio), or
// at $KELVIO_EXE; bench_read_job beside the benchmark.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/convert/convert.hpp"
#include "kelvio/convert/staging.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/post.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/machine/machine.hpp"

extern char** environ;

namespace {

using namespace kelvio;
namespace fs = std::filesystem;

const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";

// 10 bars of 100 cuts; each cut has 20 operations on the top, front, rear and
// bottom faces: drilled holes, round pockets, slots and rectangular pockets.
std::string synthetic_job(int cuts, int works_per_cut) {
    std::string t = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = BENCH 1000\ninfo3 = Kelvio\n";
    struct Op {
        const char* type;
        int side;
        const char* w1;
        const char* w2;
    };
    const Op ops[] = {{"D", 1, "5", "0"}, {"C", 1, "8", "0"},  {"L", 2, "30", "5"},
                      {"R", 1, "40", "12"}, {"D", 3, "5", "0"}, {"L", 6, "30", "8"}};
    const int bars = cuts / 100;
    for (int b = 0; b < bars; ++b) {
        t += ":BAR\nBIdentno = P60-" + std::to_string(b) +
             "\nBSurface = ELOKSAL\nBMaterial = Aluminium\nBWidth = 60\nBHeight = 60\nBLength = 6500\nBCount = 1\n";
        for (int c = 0; c < 100; ++c) {
            t += ":CUT\nCPartNo = " + std::to_string(c + 1) + "\nCDescription = Kanat\nCLength = " +
                 std::to_string(1000 + c) + "\nCCount = 1\nCAngleLV = 90\nCAngleRV = 90\n";
            for (int w = 0; w < works_per_cut; ++w) {
                const Op& op = ops[w % 6];
                t += std::string(":WORK\nWComment = Is ") + std::to_string(w) + "\nWType = " + op.type +
                     "\nWSide = " + std::to_string(op.side) + "\nWX1 = " + std::to_string(40 + w * 45) +
                     "\nWY1 = 30\nWW1 = " + op.w1 + "\nWW2 = " + op.w2 + "\nWDepth = 3\n";
            }
        }
    }
    return t;
}

// One bar with one 6 m cut holding `works` drilled holes on the top face,
// spread along the cut.
std::string one_cut_job(int works) {
    std::string t = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = BENCH ONE CUT\ninfo3 = Kelvio\n"
                    ":BAR\nBIdentno = P60-1\nBSurface = ELOKSAL\nBMaterial = Aluminium\nBWidth = 60\n"
                    "BHeight = 60\nBLength = 6500\nBCount = 1\n:CUT\nCPartNo = 1\nCDescription = Kanat\n"
                    "CLength = 6000\nCCount = 1\nCAngleLV = 90\nCAngleRV = 90\n";
    for (int w = 0; w < works; ++w) {
        t += ":WORK\nWComment = Delik " + std::to_string(w) + "\nWType = D\nWSide = 1\nWX1 = " +
             text::format_repr(20.0 + 5960.0 * w / works) + "\nWY1 = 30\nWW1 = 5\nWW2 = 0\nWDepth = 3\n";
    }
    return t;
}

// One bar with one 6 m cut holding `holes` drilled holes, each of its own
// depth and place across the face, so that every hole is a subprogram of its
// own.
std::string subprograms_job(int holes) {
    std::string t = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = BENCH SUBPROGRAMS\ninfo3 = Kelvio\n"
                    ":BAR\nBIdentno = P60-1\nBSurface = ELOKSAL\nBMaterial = Aluminium\nBWidth = 60\n"
                    "BHeight = 60\nBLength = 6500\nBCount = 1\n:CUT\nCPartNo = 1\nCDescription = Kanat\n"
                    "CLength = 6000\nCCount = 1\nCAngleLV = 90\nCAngleRV = 90\n";
    for (int w = 0; w < holes; ++w) {
        t += ":WORK\nWComment = Delik " + std::to_string(w) + "\nWType = D\nWSide = 1\nWX1 = " +
             text::format_repr(20.0 + 5960.0 * w / holes) + "\nWY1 = " + text::format_repr(10.0 + (w / 50) * 0.5) +
             "\nWW1 = 5\nWW2 = 0\nWDepth = " + text::format_repr(1.0 + (w % 50) * 0.05) + "\n";
    }
    return t;
}

struct Files {
    fs::path dir;
    std::string job;
    Files() {
        dir = fs::temp_directory_path() / ("kelvio-bench-convert-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        job = (dir / "bench.jbx").string();
        write_file_durable(path_from_utf8(job), synthetic_job(1000, 20));
    }
    ~Files() { fs::remove_all(dir); }
    // The job of `cuts` cuts of 20 works each (as the large job), written
    // on first use.
    std::string sized(int cuts) {
        if (cuts == 1000) return job;
        const std::string path = (dir / ("sized-" + std::to_string(cuts) + ".jbx")).string();
        if (fs::exists(path)) return path;
        // Made in a child of its own: the benchmark's process stays small,
        // since a process it starts counts its memory at the start into its
        // peak.
        const pid_t pid = ::fork();
        if (pid == 0) {
            write_file_durable(path_from_utf8(path), synthetic_job(cuts, 20));
            std::_Exit(0);
        }
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
        return path;
    }
    // The one-cut job of `works` holes, written on first use.
    std::string one_cut(int works) {
        const std::string path = (dir / ("one-cut-" + std::to_string(works) + ".jbx")).string();
        if (!fs::exists(path)) write_file_durable(path_from_utf8(path), one_cut_job(works));
        return path;
    }
    // The job of `holes` subprograms, written on first use.
    std::string subprograms(int holes) {
        const std::string path = (dir / ("subprograms-" + std::to_string(holes) + ".jbx")).string();
        if (!fs::exists(path)) write_file_durable(path_from_utf8(path), subprograms_job(holes));
        return path;
    }
};

Files& files() {
    static Files f;
    return f;
}

std::string program() {
    if (const char* env = std::getenv("KELVIO_EXE"); env && *env) return env;
    return (runtime::executable_path().parent_path().parent_path() / "kelvio").string();
}

// A reading of a job in a process of its own: how long bench_read_job took
// to read it, in seconds (NaN when it could not be run), the reading
// thread's processor time in seconds and page faults, and the process's peak
// resident memory in bytes.
struct OwnReading {
    double seconds = std::numeric_limits<double>::quiet_NaN();
    double cpu_seconds = 0.0;
    double faults = 0.0;
    double peak_bytes = 0.0;
};

OwnReading read_in_own_process(const std::string& job_path) {
    static const std::string helper = (runtime::executable_path().parent_path() / "bench_read_job").string();
    std::string job = job_path;
    std::string mcf = MCF;
    std::string exe = helper;
    char* argv[] = {exe.data(), job.data(), mcf.data(), nullptr};
    OwnReading reading;
    int out[2];
    if (::pipe(out) != 0) return reading;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buf[64];
    for (ssize_t n; started == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    if (started != 0) return reading;
    int status = 0;
    struct rusage ru {};
    ::wait4(pid, &status, 0, &ru);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return reading;
    char* rest = nullptr;
    reading.seconds = std::strtod(text.c_str(), &rest) / 1e3;
    reading.cpu_seconds = std::strtod(rest, &rest) / 1e3;
    reading.faults = std::strtod(rest, nullptr);
    reading.peak_bytes = static_cast<double>(ru.ru_maxrss) * 1024.0;
    return reading;
}

// How long bench_read_job took to read the large job, in seconds; NaN when
// it could not be run.
double read_in_own_process() { return read_in_own_process(files().job).seconds; }

class NullPost : public PostProcessor {
public:
    std::string name() const override { return "null"; }
    bool supports_operation_batches() const override { return true; }
};

// The program's command line for a conversion of `job` into `out`.
class ProgramRun {
public:
    ProgramRun(const std::string& job, const std::string& out)
        : exe_(program()), args_{exe_, job, "--mcf", MCF, "--out", out, "--date", "Salı 15.12.2026"} {
        for (auto& a : args_) argv_.push_back(a.data());
        argv_.push_back(nullptr);
    }
    // Runs it once, its output to /dev/null; false, with the benchmark
    // stopped, when it could not be started.
    bool once(benchmark::State& state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int started = posix_spawn(&pid, exe_.c_str(), &actions, nullptr, argv_.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (started != 0) {
            state.SkipWithError("kelvio could not be started");
            return false;
        }
        int status = 0;
        struct rusage ru {};
        ::wait4(pid, &status, 0, &ru);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures_;
        peak_mb_ = std::max(peak_mb_, static_cast<double>(ru.ru_maxrss) / 1024.0);
        return true;
    }
    // The highest peak resident memory of the runs so far, in MB.
    double peak_mb() const { return peak_mb_; }
    // The runs so far: the child's peak resident memory and the failed runs.
    void report(benchmark::State& state) const {
        state.counters["peak_MB"] = peak_mb_;
        state.counters["failed_runs"] = failures_;
    }

private:
    std::string exe_;
    std::vector<std::string> args_;
    std::vector<char*> argv_;
    int failures_ = 0;
    double peak_mb_ = 0.0;
};

// Runs the program on `job` for every iteration.
void run_program(benchmark::State& state, const std::string& job, const std::string& out) {
    ProgramRun run(job, out);
    for (auto _ : state) {
        if (!run.once(state)) break;
    }
    run.report(state);
}

void BM_ProgramConversion(benchmark::State& state) {
    run_program(state, files().job, (files().dir / "out-program").string());
}
BENCHMARK(BM_ProgramConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kSizedWorks = 20;

void BM_LoadSize(benchmark::State& state) {
    const int cuts = static_cast<int>(state.range(0));
    const std::string job = files().sized(cuts);
    double seconds = 0.0, cpu = 0.0, faults = 0.0, peak = 0.0;
    for (auto _ : state) {
        const OwnReading r = read_in_own_process(job);
        if (std::isnan(r.seconds)) {
            state.SkipWithError("bench_read_job failed");
            break;
        }
        state.SetIterationTime(r.seconds);
        seconds += r.seconds;
        cpu += r.cpu_seconds;
        faults += r.faults;
        peak = std::max(peak, r.peak_bytes);
    }
    const double works = static_cast<double>(cuts) * kSizedWorks;
    const double per_round = 1.0 / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["works"] = works;
    state.counters["us_per_work"] = seconds * per_round / works * 1e6;
    state.counters["cpu_us_per_work"] = cpu * per_round / works * 1e6;
    state.counters["faults_per_kwork"] = faults * per_round / works * 1e3;
    state.counters["peak_B_per_work"] = peak / works;
}
BENCHMARK(BM_LoadSize)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ProgramSize(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int cuts = static_cast<int>(state.range(0));
    const std::string job = files().sized(cuts);
    ProgramRun run(job, (files().dir / "out-sized").string());
    double seconds = 0.0;
    for (auto _ : state) {
        const Clock::time_point from = Clock::now();
        if (!run.once(state)) break;
        const double round = std::chrono::duration<double>(Clock::now() - from).count();
        state.SetIterationTime(round);
        seconds += round;
    }
    const double works = static_cast<double>(cuts) * kSizedWorks;
    state.counters["works"] = works;
    state.counters["us_per_work"] = seconds / static_cast<double>(std::max<std::int64_t>(1, state.iterations())) / works * 1e6;
    state.counters["peak_B_per_work"] = run.peak_mb() * 1024.0 * 1024.0 / works;
    run.report(state);
}
BENCHMARK(BM_ProgramSize)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ProgramOneCut(benchmark::State& state) {
    const int works = static_cast<int>(state.range(0));
    run_program(state, files().one_cut(works), (files().dir / "out-one-cut").string());
    state.counters["works"] = works;
}
BENCHMARK(BM_ProgramOneCut)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProgramSubprograms(benchmark::State& state) {
    const int holes = static_cast<int>(state.range(0));
    run_program(state, files().subprograms(holes), (files().dir / "out-subprograms").string());
    state.counters["holes"] = holes;
}
BENCHMARK(BM_ProgramSubprograms)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Load(benchmark::State& state) {
    for (auto _ : state) {
        const double seconds = read_in_own_process();
        if (std::isnan(seconds)) {
            state.SkipWithError("bench_read_job failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_EngineOnly(benchmark::State& state) {
    MachineSetup setup = load_machine_setup(MCF);
    for (auto _ : state) {
        state.PauseTiming();
        JbxJob job = load_jbx(files().job);
        state.ResumeTiming();
        Engine engine(job, setup, {}, [](const std::string&) {});
        NullPost post;
        engine.run(post);
        benchmark::DoNotOptimize(engine.numbering().size());
    }
}
BENCHMARK(BM_EngineOnly)->Unit(benchmark::kMillisecond);

void BM_ConvertJob(benchmark::State& state) {
    MachineSetup setup = load_machine_setup(MCF);
    const std::string out = (files().dir / "out-api").string();
    Result result;
    for (auto _ : state) {
        state.PauseTiming();
        JbxJob job = load_jbx(files().job);
        state.ResumeTiming();
        ConvertOptions o;
        o.sysdate = "Salı 15.12.2026";
        o.log = [](const std::string&) {};
        result = convert_job(job, setup, out, o);
    }
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["files"] = static_cast<double>(result.files.size());
    state.counters["cuts"] = static_cast<double>(result.cuts);
    state.counters["subprograms"] = static_cast<double>(result.macros);
    state.counters["warnings"] = static_cast<double>(result.warnings.size());
}
BENCHMARK(BM_ConvertJob)->Unit(benchmark::kMillisecond);

// The output of one conversion of the large job, as (path below the output
// folder, bytes), made once.
const std::vector<std::pair<std::string, std::string>>& converted_files() {
    static const auto files_of_run = [] {
        MachineSetup setup = load_machine_setup(MCF);
        JbxJob job = load_jbx(files().job);
        const fs::path out = files().dir / "out-files";
        ConvertOptions o;
        o.sysdate = "Salı 15.12.2026";
        o.log = [](const std::string&) {};
        const Result result = convert_job(job, setup, out.string(), o);
        std::vector<std::pair<std::string, std::string>> list;
        for (const std::string& f : result.files) {
            list.emplace_back(fs::relative(fs::path(f), out).string(), read_file(path_from_utf8(f)));
        }
        return list;
    }();
    return files_of_run;
}

void BM_WriteOutput(benchmark::State& state) {
    const auto& list = converted_files();
    const std::string out = (files().dir / "out-write").string();
    for (auto _ : state) {
        StagedOutput staged(out);
        const fs::path root = path_from_utf8(staged.dir());
        std::vector<std::string> written;
        for (const auto& [name, bytes] : list) {
            const fs::path target = root / name;
            fs::create_directories(target.parent_path());
            write_file_durable(target, bytes);
            written.push_back(staged.dir() + "/" + name);
        }
        staged.commit(written);
    }
    state.counters["files"] = static_cast<double>(list.size());
}
BENCHMARK(BM_WriteOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes every byte of `bytes` into a new file.
void write_plain(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Writes the files of the large job's conversion into the new folder `root`
// and makes them durable with one sync of its file system.
void write_and_sync(const fs::path& root) {
    for (const auto& [name, bytes] : converted_files()) {
        const fs::path target = root / name;
        fs::create_directories(target.parent_path());
        write_plain(target, bytes);
    }
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(fd);
    ::close(fd);
}

void BM_ReadWriteSync(benchmark::State& state) {
    const fs::path out = files().dir / "out-floor";
    int round = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_file(path_from_utf8(files().job)).size());
        const fs::path root = out / std::to_string(round++);
        write_and_sync(root);
        state.PauseTiming();
        fs::remove_all(root);
        state.ResumeTiming();
    }
    state.counters["files"] = static_cast<double>(converted_files().size());
}
BENCHMARK(BM_ReadWriteSync)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ConversionRatio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point from) {
        return std::chrono::duration<double>(Clock::now() - from).count();
    };
    ProgramRun run(files().job, (files().dir / "out-ratio").string());
    const fs::path floor = files().dir / "out-ratio-floor";
    (void)converted_files();  // made before the first round
    double program_s = 0.0, load_s = 0.0, write_s = 0.0;
    int round = 0;
    for (auto _ : state) {
        Clock::time_point t = Clock::now();
        if (!run.once(state)) break;
        const double program_round = seconds(t);

        const double load_round = read_in_own_process();
        if (std::isnan(load_round)) {
            state.SkipWithError("bench_read_job failed");
            break;
        }

        const fs::path root = floor / std::to_string(round++);
        t = Clock::now();
        write_and_sync(root);
        const double write_round = seconds(t);
        fs::remove_all(root);

        state.SetIterationTime(program_round);
        program_s += program_round;
        load_s += load_round;
        write_s += write_round;
    }
    const double rounds = std::max(1, round);
    state.counters["program_ms"] = program_s / rounds * 1e3;
    state.counters["load_ms"] = load_s / rounds * 1e3;
    state.counters["write_sync_ms"] = write_s / rounds * 1e3;
    state.counters["ratio"] = load_s + write_s > 0.0 ? program_s / (load_s + write_s) : 0.0;
    run.report(state);
}
BENCHMARK(BM_ConversionRatio)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
