// Reading and evaluating a large job: a generator writes a synthetic job of
// about 50 MB in the writer's layout; the benchmarks parse it, build the job
// tree and evaluate every value of every record. Each reports throughput and
// the peak resident memory of the process during the benchmark.
//
// BM_DecodeCp1254 turns the job, as the bytes of a file saved in cp1254, back
// into text the way the reader does.
//
//   bench_kvfile --benchmark_filter=Parse       (one at a time for clean peaks)
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "kelvio/base/textnum.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/job/model.hpp"

using namespace kelvio;

namespace {

// ------------------------------------------------------------ memory

// Peak resident set in bytes: VmHWM (reset per benchmark where the kernel
// allows it), else the process's getrusage peak.
void reset_peak() {
    // Writing 5 here makes Linux lower VmHWM to the present resident size. The text reaches the
    // kernel when fclose flushes it, so the reset is done on return. If the file cannot be opened
    // nothing happens, and the peak read later may be that of an earlier benchmark.
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

double peak_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long; stod skips the blanks after it and stops before the
        // unit kB, so a line with 2048 kB gives 2097152 bytes.
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    // Linux gives ru_maxrss in kilobytes, hence the same factor as for VmHWM.
    return static_cast<double>(ru.ru_maxrss) * 1024.0;
}

// Resident size at this moment, taken as the base from which a benchmark's growth is counted. It
// is 0 where the status file has no such line, and the growth then equals the whole peak.
double current_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) * 1024.0;
    }
    return 0.0;
}

double rusage_peak_bytes() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) * 1024.0;
}

// ------------------------------------------------------------ generator

struct Keys {
    std::vector<std::pair<std::string, std::string>> bar, cut, work;
};

// Each record type passes its own width: 17 for the job, 16 for bars, 18 for cuts, 14 for works.
// CNo at width 18 is followed by 15 blanks before the equals sign, while WTPreFixTIdent fills its
// 14 columns and has none.
void key_line(std::string& out, const std::string& key, std::size_t width, const std::string& value) {
    out += text::ljust(key, width);
    out += "= ";
    out += value;
    out += "\r\n";
}

// The same n gives the same text, so the generated job is identical in every run. The first field
// multiplies by an odd number modulo 2^32, which keeps it distinct for every n below 2^32; n = 1
// starts with {9e3779b1-0001-4001-a007. The shift by 16 leaves 48 bits, exactly the 12 hex digits
// of the last field, and the whole is 38 characters, well inside the buffer.
std::string fake_uid(std::uint64_t n) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "{%08llx-%04llx-4%03llx-a%03llx-%012llx}",
                  static_cast<unsigned long long>(n * 2654435761u & 0xffffffffu),
                  static_cast<unsigned long long>(n & 0xffff), static_cast<unsigned long long>(n % 4096),
                  static_cast<unsigned long long>((n * 7) % 4096),
                  static_cast<unsigned long long>(n * 11400714819323198485ull >> 16));
    return buf;
}

// A job of about `target` bytes with the template's key sets, typical texts,
// numbers and expressions, and a simulation tail.
std::string make_job(std::size_t target) {
    // The expressions name x, y, z and fields of the bar or cut, all of which the variable map in
    // BM_EvaluateValues supplies; a new name here needs an entry there too. The modulus at each
    // use below must match the length of its table.
    static const char* const TYPES[] = {"C", "D", "L", "R", "M", "PZ", "S"};
    static const char* const SIDES[] = {"1", "2", "3", "6", "1", "7"};
    static const char* const WX[] = {"100", "x-50", "x/2", "250.5", "(87.69) - Bar.BHeight", "Cut.CLength-35,5"};
    static const char* const WY[] = {"y/2", "(y/2)*-1", "20", "y-12.5", "0"};
    static const char* const DEPTH[] = {"10", "z", "Bar.BHeight-2", "max(5, z/2)", "3.5"};

    std::string out;
    // The size is checked between bars and the simulation tail comes on top, so the text ends
    // above target. The extra eighth leaves room for that without growing, which would hold two
    // copies for a moment.
    out.reserve(target + target / 8);
    out += " \r\n// Kelvio JBX\r\n \r\n:OPTIONS\r\n";
    out += text::ljust("OScale", 32) + " = 1 \r\n";
    out += text::ljust("OActToolset", 32) + " =  \r\n";
    out += text::ljust("OSawSecSurf", 32) + " = 0 \r\n";
    out += " \r\n:JOB\r\n \r\n";
    key_line(out, "JIdentNo", 17, "BENCH");
    key_line(out, "JUid", 17, fake_uid(0));
    out += " \r\n \r\n";

    std::vector<std::string> simu;
    // Number 0 went to the job's own uid, so records count from 1.
    std::uint64_t n = 1;
    // A bar once begun is finished with its 8 cuts and 96 works, so no record is cut short. A
    // target already passed by the header gives a job with no bars.
    for (int b = 0; out.size() < target; ++b) {
        out += " \r\n:BAR\r\n \r\n";
        key_line(out, "BNo", 16, std::to_string(b));
        key_line(out, "BUid", 16, fake_uid(n++));
        key_line(out, "BIdentno", 16, "P" + std::to_string(40 + b % 50));
        // The escapes are the UTF-8 bytes of two Turkish letters that cp1254 also has, so the text
        // is not plain ASCII and can still be encoded for BM_DecodeCp1254.
        key_line(out, "BDescription", 16, "Kanat profili \xC3\xA7" "ift odal\xC4\xB1");
        key_line(out, "BMaterial", 16, "AL");
        key_line(out, "BSurface", 16, "ELOKSAL");
        key_line(out, "BWidth", 16, std::to_string(50 + b % 30));
        key_line(out, "BHeight", 16, std::to_string(40 + b % 40));
        key_line(out, "BLength", 16, "6000");
        key_line(out, "BCount", 16, "1");
        key_line(out, "BOffsetY", 16, "0");
        key_line(out, "BOffsetZ", 16, "0");
        key_line(out, "BDisable", 16, "0");
        out += " \r\n";
        for (int c = 0; c < 8; ++c) {
            out += " \r\n:CUT\r\n \r\n";
            key_line(out, "CNo", 18, std::to_string(c));
            key_line(out, "CUid", 18, fake_uid(n++));
            key_line(out, "CPartNo", 18, std::to_string(c + 1));
            key_line(out, "CDescription", 18, "Kanat");
            // Cuts 0, 3 and 6 take their length from the bar, 6000/6 = 1000; the others have plain
            // numbers, from 825 for cut 1 to 975 for cut 7.
            key_line(out, "CLength", 18, c % 3 == 0 ? "Bar.BLength/6" : std::to_string(800 + 25 * c));
            key_line(out, "CCount", 18, "1");
            key_line(out, "CAngleLH", 18, "90");
            key_line(out, "CAngleRH", 18, "90");
            key_line(out, "CAngleLV", 18, c % 2 ? "45" : "90");
            key_line(out, "CAngleRV", 18, c % 2 ? "45" : "90");
            key_line(out, "COffsetX", 18, "0");
            key_line(out, "COffsetZ", 18, "0");
            key_line(out, "CDisable", 18, "0");
            key_line(out, "CGlobalDisable", 18, "0");
            key_line(out, "CComNo", 18, "2");
            key_line(out, "CBarCode", 18, "");
            key_line(out, "CInfo", 18, "X1");
            key_line(out, "CFrameWidth", 18, "1200");
            key_line(out, "CFrameHeight", 18, "800");
            key_line(out, "CFrameTrolley", 18, "T1");
            key_line(out, "CFrameSection", 18, "3");
            out += " \r\n";
            for (int w = 0; w < 12; ++w) {
                // One number picks all the variants of a work, so the mix is repeatable. Bar 1,
                // cut 2, work 3 gives 97 + 26 + 3 = 126: type C (126 % 7 = 0), side 1 (126 % 6 =
                // 0) and the second WY1 text (126 % 5 = 1). Side and WX1 share the modulus 6 and
                // so always go in the same pairs, as do WY1 and WDepth with 5.
                const std::size_t k = static_cast<std::size_t>(b * 97 + c * 13 + w);
                // Kept in a variable because the simulation record below must carry the same uid
                // as the work.
                const std::string uid = fake_uid(n++);
                out += " \r\n:WORK\r\n";
                key_line(out, "WUid", 14, uid);
                key_line(out, "WType", 14, TYPES[k % 7]);
                key_line(out, "WSide", 14, SIDES[k % 6]);
                key_line(out, "WComment", 14, k % 4 ? "" : "Kilit deli\xC4\x9Fi");
                key_line(out, "WX1", 14, WX[k % 6]);
                key_line(out, "WY1", 14, WY[k % 5]);
                key_line(out, "WHeight", 14, "0");
                key_line(out, "WAngle", 14, k % 5 ? "0" : "90");
                key_line(out, "WXMirror", 14, "0");
                key_line(out, "WYMirror", 14, "0");
                key_line(out, "WW1", 14, "8");
                key_line(out, "WW2", 14, k % 3 ? "0" : "30");
                key_line(out, "WW3", 14, "0");
                key_line(out, "WW4", 14, "0");
                key_line(out, "WW5", 14, "0");
                key_line(out, "WDepth", 14, DEPTH[k % 5]);
                key_line(out, "WPushThrough", 14, k % 7 ? "0" : "1");
                key_line(out, "WDisable", 14, "0");
                key_line(out, "WGlobalDisable", 14, "0");
                key_line(out, "WCondition", 14, "1");
                key_line(out, "WMillDir", 14, "1");
                key_line(out, "WTPreFixTIdent", 14, k % 9 ? "" : "5");
                key_line(out, "WTechSpeed", 14, "");
                key_line(out, "WTechFeed", 14, "");
                key_line(out, "WTechZFeed", 14, "");
                key_line(out, "WDTSecIntr", 14, "1");
                key_line(out, "WPTransX", 14, "0");
                key_line(out, "WPTransY", 14, "0");
                key_line(out, "WPTransZ", 14, "0");
                key_line(out, "WPAngleX", 14, "0");
                key_line(out, "WPAngleZ", 14, "0");
                key_line(out, "WPAngleZ2", 14, "0");
                key_line(out, "WKelvioSideOrigin", 14, "0");
                key_line(out, "WPolDist", 14, "0");
                // k rises by one from work to work, so 3 of the 12 works in a cut have depth
                // steps.
                if (k % 4 == 0) {
                    key_line(out, "WDT0D", 14, "2");
                    key_line(out, "WDT0M", 14, "1");
                    key_line(out, "WDT1D", 14, "z-2");
                    key_line(out, "WDT1M", 14, "0");
                }
                // Four works of each cut also get a simulation record. It waits in simu because
                // the tail has to follow the last bar, and its order number is the count of
                // records before it, starting at 0. The loop's size check does not see these
                // waiting texts.
                if (k % 3 == 0) {
                    simu.push_back(":SIMUWORK\r\nWpWUid0 = " + uid + "\r\nWX1 = " + std::to_string(k % 1000) +
                                   ".5\r\nWSimuOrderNo = " + std::to_string(simu.size()) + "\r\n");
                }
            }
        }
    }
    out += " \r\n \r\n:SIMULATION\r\n";
    for (const auto& s : simu) out += s;
    return out;
}

const std::string& job_text() {
    // Made at the first call and kept to the end of the process, so the benchmarks share one text
    // of at least 52,428,800 bytes and it forms part of their base memory.
    static const std::string text = make_job(50u << 20);
    return text;
}

// bytes is the total over all iterations, from which the library derives the throughput; peak and
// base are in bytes. Both ratios divide by the length of the UTF-8 job text, also for the cp1254
// benchmark: a base of 100 MB, a peak of 250 MB and a file of 50 MB give a growth of 3 and a peak
// of 5.
void report(benchmark::State& state, double bytes, double peak, double base) {
    const double size = static_cast<double>(job_text().size());
    state.counters["base_MB"] = base / 1048576.0;
    state.counters["growth_x_file"] = (peak - base) / size;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["file_MB"] = size / 1048576.0;
    state.counters["peak_MB"] = peak / 1048576.0;
    state.counters["peak_x_file"] = peak / size;
    state.counters["rusage_peak_MB"] = rusage_peak_bytes() / 1048576.0;
}

// ------------------------------------------------------------ benchmarks

void BM_Parse(benchmark::State& state) {
    // The text is fetched before the peak is reset. The other way round, the memory used by the
    // generator in the first benchmark to run would count as the parser's.
    const std::string& text = job_text();
    reset_peak();
    const double base = current_bytes();
    double peak = 0;
    std::size_t sections = 0;
    for (auto _ : state) {
        auto secs = parse(text);
        sections = secs.size();
        // A high-water mark also holds what parse used and released before returning, so one
        // reading after the call is enough.
        peak = std::max(peak, peak_bytes());
        benchmark::DoNotOptimize(secs.data());
    }
    state.counters["sections"] = static_cast<double>(sections);
    report(state, static_cast<double>(text.size()) * static_cast<double>(state.iterations()), peak, base);
}
// A fixed count keeps the library from calling the function again with growing counts until the
// time is long enough, which would be slow on a text of this size.
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecodeCp1254(benchmark::State& state) {
    // A Turkish letter first: the bytes are not UTF-8, so the whole file goes
    // through the code page.
    const std::string bytes = text::encode("\xC5\x9F" + job_text(), text::Encoding::Cp1254);
    // Encoding is finished by now, so its temporary copies stay out of the decoder's peak.
    reset_peak();
    const double base = current_bytes();
    double peak = 0;
    for (auto _ : state) {
        std::string decoded = text::decode_file(bytes);
        peak = std::max(peak, peak_bytes());
        benchmark::DoNotOptimize(decoded.data());
    }
    // Throughput counts the encoded bytes, in which a Turkish letter takes one byte instead of
    // two.
    report(state, static_cast<double>(bytes.size()) * static_cast<double>(state.iterations()), peak, base);
}
BENCHMARK(BM_DecodeCp1254)->Unit(benchmark::kMillisecond)->Iterations(5);

// Parse, build the tree and evaluate every value of every record the way the
// engine reads them: bar values in no variables, cut values in the bar's,
// work values with num in the work's.
void BM_LoadAndEvaluateAll(benchmark::State& state) {
    const std::string& text = job_text();
    reset_peak();
    const double base = current_bytes();
    double peak = 0;
    double sum = 0;
    std::size_t values = 0;
    for (auto _ : state) {
        // The tree lives inside the loop body, so freeing it is timed along with building and
        // evaluating it.
        JbxJob job = jbx_from_sections(parse(text));
        // Restarted in each pass, so the counter gives the values of one job; sum runs on, as it
        // just keeps the evaluations from being optimized away.
        values = 0;
        for (const auto& [k, v] : job.job->raw()) sum += job.job->f(k), ++values;
        for (const auto& bar : job.bars) {
            for (const auto& [k, v] : bar->raw()) sum += bar->f(k), ++values;
            // Built once for the bar and shared by its cuts; making it inside the cut loop would
            // add that cost to every cut.
            const Env bar_env = bar->env();
            for (const auto& cut : bar->cuts) {
                for (const auto& [k, v] : cut->raw()) sum += cut->f(k, 0.0, bar_env), ++values;
                for (const auto& work : cut->works) {
                    for (const auto& [k, v] : work->raw()) sum += work->num(k), ++values;
                    // Depth steps are evaluated as well but not counted in values, since their
                    // keys were already counted among the work's raw ones.
                    for (const auto& step : work->depth_steps()) sum += step.D;
                }
            }
        }
        // Read while the job still exists and after the last evaluation, so the peak covers tree
        // and results together.
        peak = std::max(peak, peak_bytes());
        benchmark::DoNotOptimize(sum);
    }
    state.counters["values"] = static_cast<double>(values);
    report(state, static_cast<double>(text.size()) * static_cast<double>(state.iterations()), peak, base);
}
BENCHMARK(BM_LoadAndEvaluateAll)->Unit(benchmark::kMillisecond)->Iterations(2);

// Every value text of the parsed job through the evaluator alone (texts fail
// without exceptions through the checked form), in a work's variable map.
void BM_EvaluateValues(benchmark::State& state) {
    // Parsed once outside the timing; the loops below read the texts in place, so secs must stay
    // alive until the last pass.
    const auto secs = parse(job_text());
    // One fixed map serves every section, whichever bar or cut the text came from: Bar.BHeight-2
    // is 38 each time, although the bars of the job have heights from 40 to 79. The cost of
    // building variable maps is thus left out.
    const Env env{{"Bar.BLength", 6000}, {"Bar.BWidth", 60},   {"Bar.BHeight", 40}, {"Bar.BOffsetY", 0},
                  {"Bar.BOffsetZ", 0},   {"Bar.BCount", 1},    {"Cut.CLength", 1000}, {"Cut.CAngleLH", 90},
                  {"Cut.CAngleRH", 90},  {"Cut.CAngleLV", 90}, {"Cut.CAngleRV", 90}, {"Cut.COffsetX", 0},
                  {"x", 1000},           {"y", 60},            {"z", 40}};
    // Adds up the value texts alone, without keys or layout, so the throughput here is not
    // comparable with that of BM_Parse.
    std::size_t bytes = 0;
    for (const auto& s : secs) {
        for (const auto& [k, v] : s.values) bytes += v.size();
    }
    double sum = 0;
    std::size_t failed = 0, values = 0;
    for (auto _ : state) {
        failed = values = 0;
        for (const auto& s : secs) {
            for (const auto& [k, v] : s.values) {
                const EvalResult r = evaluate_checked(v, env);
                // Plain texts such as descriptions are expected to fail; they are counted and the
                // pass goes on.
                failed += !r.ok();
                sum += r.value;
                ++values;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["values"] = static_cast<double>(values);
    state.counters["failed"] = static_cast<double>(failed);
    // values is the count of one pass. This flag makes the library multiply it by the iterations
    // before dividing by the time.
    state.counters["values_per_s"] =
        benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}
BENCHMARK(BM_EvaluateValues)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteText(benchmark::State& state) {
    Document doc;
    // Reading and building the tree come before the loop, so the time is that of to_text and of
    // freeing its result.
    doc.job = jbx_from_sections(parse(job_text()));
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string out = doc.to_text();
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // size is the length of the last output. It stands for every pass because the document is not
    // changed between them.
    state.SetBytesProcessed(static_cast<std::int64_t>(size * state.iterations()));
}
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The benchmarks run one after another in this process and share the job text, so memory kept by
// one can raise the base of the next.
BENCHMARK_MAIN();
