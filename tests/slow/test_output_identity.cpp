// The bytes the converter writes, held still: a few hundred generated jobs
// are converted by the real program and the SHA-256 of every file each one
// writes is compared with the manifest in tests/data/identity. A change to
// the reader, the engine or the post that moves one byte of one file names
// that job and that file. After a change meant to move bytes,
// scripts/identity-manifest writes the manifest anew, and the commit says why
// they moved.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "support/jobgen.hpp"
#include "support/process.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int JOBS = 320;
constexpr int SHARDS = 8;

const std::string MANIFEST = std::string(KELVIO_TEST_DATA) + "/identity/manifest.txt";
const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static const char* HEX = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 15];
    }
    return out;
}

// The manifest lines of one job: its exit code, then each file under the
// output folder (path relative to it, forward slashes) with its hash, in
// path order.
std::vector<std::string> convert_and_hash(const kelvio::jobgen::Job& job, const fs::path& dir) {
    const fs::path job_file = dir / (job.name + ".jbx");
    const fs::path out = dir / job.name;
    {
        std::ofstream f(job_file, std::ios::binary);
        f << job.bytes;
    }
    std::vector<std::string> args = {kelvio::utf8_of(job_file), "--mcf", MCF, "--out", kelvio::utf8_of(out)};
    args.insert(args.end(), job.args.begin(), job.args.end());
    const auto run = kelvio::testing_process::run_program(KELVIO_EXECUTABLE, args, {}, dir);
    std::vector<std::string> lines = {job.name + " exit " + std::to_string(run.code)};
    std::vector<std::string> files;
    if (fs::exists(out)) {
        for (const auto& e : fs::recursive_directory_iterator(out)) {
            if (e.is_regular_file()) {
                std::string rel = kelvio::utf8_of(e.path().lexically_relative(out));
                std::replace(rel.begin(), rel.end(), '\\', '/');
                files.push_back(job.name + " " + rel + " " + sha256_hex(kelvio::read_file(e.path())));
            }
        }
    }
    std::sort(files.begin(), files.end());
    lines.insert(lines.end(), files.begin(), files.end());
    fs::remove_all(out);
    fs::remove(job_file);
    return lines;
}

// The manifest's lines, grouped by job name (the first word).
std::map<std::string, std::vector<std::string>> read_manifest() {
    std::map<std::string, std::vector<std::string>> jobs;
    std::ifstream f(MANIFEST, std::ios::binary);
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        jobs[line.substr(0, line.find(' '))].push_back(line);
    }
    return jobs;
}

// The first line where two jobs' lines part, said the way a reader of the
// failure looks for it: which file, and what it is on each side.
std::string first_difference(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    const auto path_of = [](const std::string& line) {
        const auto a = line.find(' ');
        const auto b = line.rfind(' ');
        return line.substr(a + 1, b - a - 1);
    };
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        if (i < expected.size() && i < actual.size() && expected[i] == actual[i]) continue;
        if (i >= actual.size()) return "missing: " + expected[i];
        if (i >= expected.size()) return "not in the manifest: " + actual[i];
        if (path_of(expected[i]) == path_of(actual[i])) return "other bytes: " + actual[i] + " (manifest: " + expected[i] + ")";
        return "expected " + expected[i] + ", written " + actual[i];
    }
    return {};
}

fs::path scratch_dir(const std::string& what) {
    const fs::path dir = fs::temp_directory_path() / ("kelvio-identity-" + std::to_string(::getpid()) + "-" + what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

bool rewriting() { return std::getenv("KELVIO_IDENTITY_REWRITE") != nullptr; }

class OutputIdentity : public ::testing::TestWithParam<int> {};

TEST_P(OutputIdentity, GeneratedJobsWriteTheManifestedBytes) {
    if (rewriting()) GTEST_SKIP() << "the manifest is being written";
    const auto manifest = read_manifest();
    ASSERT_FALSE(manifest.empty()) << "no manifest at " << MANIFEST << ": run scripts/identity-manifest";
    const fs::path dir = scratch_dir(std::to_string(GetParam()));
    int differing = 0;
    for (int seed = GetParam(); seed < JOBS; seed += SHARDS) {
        const auto job = kelvio::jobgen::generate(static_cast<std::uint64_t>(seed));
        const auto actual = convert_and_hash(job, dir);
        const auto found = manifest.find(job.name);
        const std::vector<std::string> expected = found == manifest.end() ? std::vector<std::string>{} : found->second;
        if (actual != expected && ++differing <= 3) {
            ADD_FAILURE() << job.name << " (" << job.args[1] << "): " << first_difference(expected, actual);
        }
    }
    EXPECT_EQ(differing, 0) << "jobs whose output moved";
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Shard, OutputIdentity, ::testing::Range(0, SHARDS));

// The manifest covers every generated job and nothing else, and what the
// jobs reach is wide: most convert, some are refused, and the files hold
// subprograms as well as job lists. With KELVIO_IDENTITY_REWRITE set this
// test writes the manifest instead (scripts/identity-manifest).
TEST(OutputIdentityManifest, CoversEveryGeneratedJob) {
    if (rewriting()) {
        const fs::path dir = scratch_dir("rewrite");
        std::ostringstream text;
        text << "# SHA-256 of every file the converter writes for the generated jobs of\n"
                "# tests/support/jobgen.hpp (seeds 0 to "
             << JOBS - 1
             << "), made by scripts/identity-manifest.\n"
                "# <job> exit <code>, then <job> <file under the output folder> <sha256>.\n";
        for (int seed = 0; seed < JOBS; ++seed) {
            for (const auto& line : convert_and_hash(kelvio::jobgen::generate(static_cast<std::uint64_t>(seed)), dir)) {
                text << line << "\n";
            }
        }
        fs::create_directories(fs::path(MANIFEST).parent_path());
        std::ofstream(MANIFEST, std::ios::binary) << text.str();
        fs::remove_all(dir);
        return;
    }
    const auto manifest = read_manifest();
    ASSERT_EQ(manifest.size(), static_cast<std::size_t>(JOBS));
    int converted = 0, refused = 0, subprograms = 0;
    for (int seed = 0; seed < JOBS; ++seed) {
        const std::string name = "job" + std::to_string(seed);
        ASSERT_TRUE(manifest.count(name)) << name;
        const auto& lines = manifest.at(name);
        if (lines.front() == name + " exit 0") {
            ++converted;
        } else {
            ++refused;
        }
        for (const auto& l : lines) subprograms += l.find("/macros/") != std::string::npos;
    }
    EXPECT_GT(converted, JOBS * 3 / 4);
    EXPECT_GT(refused, 0);
    EXPECT_GT(subprograms, JOBS * 2);
}

}  // namespace
