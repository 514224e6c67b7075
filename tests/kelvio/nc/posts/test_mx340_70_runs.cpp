// One MX 340/70 post instance serves run after run (the simulation keeps one
// for the life of its window): what the post remembers within a run (the
// subprograms written, the clock's reading, the texts already warned of) must
// start afresh with every run, or a later job is written with an earlier
// job's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "kelvio/base/fileio.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "support/common.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

// A job of two cuts with a drilled hole each, both of one subprogram number:
// the jobs below differ in the hole's place and depth, not in their names.
std::string job_text(const char* x, const char* depth) {
    std::string jbx = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = T1\ninfo3 = Firma; Şube\n"
                      ":BAR\nBIdentno = P50\nBWidth = 50\nBHeight = 60\nBLength = 6000\n";
    for (const char* length : {"1000", "800"}) {
        jbx += std::string(":CUT\nCAngleLV = 90\nCAngleRV = 90\nCLength = ") + length +
               "\n:WORK\nWType = D\nWSide = 1\nWW1 = 8\nWY1 = 25\nWX1 = " + x + "\nWDepth = " + depth + "\n";
    }
    return jbx;
}

// Every file under `dir` by its path below it.
std::map<std::string, std::string> files_under(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), dir).generic_string()] = read_file(entry.path());
    }
    return files;
}

struct RunOutput {
    std::map<std::string, std::string> files;
    std::vector<std::string> warnings;
};

}  // namespace

TEST(Mx340Runs, OnePostGivesEveryJobInTurnTheBytesOfAPostOfItsOwn) {
    const fs::path data = fs::path(KELVIO_TEST_DATA) / "nc" / "a7_job";
    MachineSetup setup = load_machine_setup(utf8_of(data / "a7.mcf"), utf8_of(data / "a7.tool"));
    struct Run {
        std::string jbx;
        LocalTime at;
    };
    const std::vector<Run> runs = {
        {job_text("300", "5"), LocalTime{2026, 9, 23, 2, 10, 0, 0}},
        {job_text("250", "7"), LocalTime{2026, 9, 24, 3, 11, 0, 0}},
        {job_text("300", "5"), LocalTime{2026, 9, 25, 4, 12, 0, 0}},
    };
    LocalTime now;
    const PostClock clock = [&now] { return now; };
    const auto convert = [&](MX340_70Post& post, const Run& run, const fs::path& out) {
        JbxJob job = jbx_from_sections(parse(run.jbx));
        Engine engine(job, setup, EngineOptions{}, [](const std::string&) {});
        now = run.at;
        engine.run(post);
        RunOutput output{files_under(out), engine.warnings};
        fs::remove_all(out);
        return output;
    };

    const fs::path root = kelvio::test::fresh_test_dir("kelvio-mx340-runs");
    const fs::path in_turn = root / "in-turn";
    MX340_70Post shared(utf8_of(in_turn), "", false, text::Encoding::Cp1254, clock);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        const RunOutput got = convert(shared, runs[i], in_turn);
        const fs::path alone = root / ("alone-" + std::to_string(i));
        MX340_70Post own(utf8_of(alone), "", false, text::Encoding::Cp1254, clock);
        const RunOutput expected = convert(own, runs[i], alone);
        // (the jobs differ in their bytes, not in their file names)
        ASSERT_EQ(expected.files.size(), 2u);
        EXPECT_TRUE(expected.files.contains("T1/macros/L30001.nc"));
        // (every run names the job's text that had to change in its CSV line)
        EXPECT_EQ(std::count_if(expected.warnings.begin(), expected.warnings.end(),
                                [](const std::string& w) { return w.find("info3") != std::string::npos; }),
                  1);
        EXPECT_EQ(got.files, expected.files);
        EXPECT_EQ(got.warnings, expected.warnings);
    }
    fs::remove_all(root);
}
