// What a conversion keeps beyond its run. The reader guesses where a key
// stands from where it last found one (in any section, on that thread), and
// the engine keeps tools, contours and numbers for the length of a run: none
// of it may reach into the next job a process converts. Jobs converted in
// turn by one process each give the bytes the program gives them alone.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kelvio/base/fileio.hpp"
#include "kelvio/convert/convert.hpp"
#include "support/process.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";
const std::string DATE = "Çarşamba 23.09.2026";

// A job whose works hold their keys in the reverse order of the others'
// (so that every guess of a place that the jobs before taught is wrong),
// on two bars of other materials, one work with a section large enough
// for the 32-bit table of its keys.
std::string reversed_job() {
    std::string text = ":OPTIONS\nOScale = 1\n:JOB\nJIdentNo = TERS\ninfo3 = Firma;Şube\n";
    const char* materials[] = {"PVC", "Aluminium"};
    for (int bar = 0; bar < 2; ++bar) {
        text += ":BAR\nBMaterial = " + std::string(materials[bar]) +
                "\nBCount = 1\nBLength = 6000\nBHeight = 60\nBWidth = 50\nBIdentno = R" + std::to_string(bar) + "\n";
        for (int cut = 0; cut < 3; ++cut) {
            text += ":CUT\nCAngleRV = 90\nCAngleLV = 90\nCCount = 1\nCLength = " + std::to_string(900 + 50 * cut) + "\n";
            for (int work = 0; work < 4; ++work) {
                text += ":WORK\n";
                if (bar == 1 && cut == 2 && work == 3) {
                    for (int i = 0; i < 40000; ++i) text += "WNote" + std::to_string(i) + " = " + std::to_string(i) + "\n";
                }
                text += "WDT0M = 1\nWDT0D = " + std::to_string(3 + work) + "\nWW1 = " + std::to_string(6 + 2 * work) +
                        "\nWY1 = " + std::to_string(20 + 3 * work) + "\nWX1 = " + std::to_string(100 + 150 * work + 7 * cut) +
                        "\nWSide = " + std::to_string(work % 2 == 0 ? 1 : 3) + "\nWType = " + (work == 2 ? "D" : "C") +
                        "\nWComment = İş " + std::to_string(work) + "\n";
            }
        }
    }
    return text;
}

// Every file under `root`, by its path below it.
std::map<std::string, std::string> files_under(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) files[utf8_of(fs::relative(e.path(), root))] = read_file(e.path());
    }
    return files;
}

}  // namespace

TEST(RunsInTurn, EachJobGivesItsOwnBytesWhateverWasConvertedBefore) {
    const fs::path dir = fs::temp_directory_path() / ("kelvio-runs-in-turn-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "TERS.jbx", std::ios::binary) << reversed_job();
    const std::string data = KELVIO_TEST_DATA;
    const std::vector<std::string> jobs = {data + "/convert/A7.jbx", data + "/engine/identity.jbx",
                                           utf8_of(dir / "TERS.jbx"), data + "/engine/macro.jbx",
                                           std::string(KELVIO_SOURCE_ROOT) + "/examples/sash.jbx",
                                           data + "/engine/numbering.jbx"};
    // Each job alone, by the program in a process of its own.
    std::vector<std::map<std::string, std::string>> alone;
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const fs::path out = dir / ("alone" + std::to_string(j));
        const auto run = kelvio::testing_process::run_program(
            KELVIO_EXECUTABLE, {jobs[j], "--mcf", MCF, "--out", utf8_of(out), "--date", DATE}, {}, dir);
        ASSERT_EQ(run.code, 0) << jobs[j] << "\n" << run.out << run.err;
        alone.push_back(files_under(out));
        ASSERT_GE(alone.back().size(), 2u) << jobs[j];
    }
    // All of them in turn, twice over, in this process.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t j = 0; j < jobs.size(); ++j) {
            SCOPED_TRACE(jobs[j] + ", round " + std::to_string(round));
            const fs::path out = dir / ("turn" + std::to_string(round) + "-" + std::to_string(j));
            std::ostringstream said, failed;
            ASSERT_EQ(kelvio::main({jobs[j], "--mcf", MCF, "--out", utf8_of(out), "--date", DATE}, said, failed), 0)
                << said.str() << failed.str();
            const auto got = files_under(out);
            ASSERT_EQ(got.size(), alone[j].size());
            for (const auto& [name, bytes] : alone[j]) {
                const auto it = got.find(name);
                ASSERT_NE(it, got.end()) << name;
                EXPECT_TRUE(it->second == bytes) << name << " differs from the job converted alone";
            }
        }
    }
    fs::remove_all(dir);
}
#endif
