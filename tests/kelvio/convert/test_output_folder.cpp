// The output folder as the operator names it on the command line, on every
// system the converter is built for.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvio/base/fileio.hpp"
#include "kelvio/convert/convert.hpp"
#include "kelvio/convert/staging.hpp"
#include "support/common.hpp"
#include "support/trees.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

const std::string SASH = std::string(KELVIO_SOURCE_ROOT) + "/examples/sash.jbx";
const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";

Result convert_sash(const std::string& into, long long direction, std::vector<std::string>* log = nullptr) {
    ConvertOptions o;
    o.sysdate = "Çarşamba 23.09.2026";
    o.machine_direction = direction;
    o.log = [log](const std::string& line) {
        if (log) log->push_back(line);
    };
    return convert(SASH, MCF, into, "", "", o);
}

}  // namespace

// The output folder is one path from the start: backslashes read as "/", and
// the folder written, moved into place, listed and logged is that one. A
// second run with backslashes over the first one's output gives what a fresh
// run gives, and leaves no folder named with a backslash nor any staging
// folder behind. On Windows, where a backslash is a separator anyway, this is
// what the operator meets who names the folder of an earlier run with
// backslashes and a trailing one ("--out bs\"): that job folder is replaced,
// at the paths listed.
TEST(OutputFolder, WithBackslashesIsTheFolderWritten) {
    const test::TempDir scratch("kelvio-out-folder");
    const fs::path& dir = scratch.path();
    const auto path = [&](const std::string& name) { return utf8_of(dir / name); };
    // Listed and logged paths are in one form, "/" between the names.
    const auto listed = [&](const std::string& name) { return fs::path(path(name)).generic_string(); };
    struct Case {
        const char* first;   // the first run's folder
        const char* second;  // the same folder as the second run names it
    };
    const Case cases[] = {{"bs", "bs\\"}, {"bs2/sub", "bs2\\sub"}, {"bs3/x/y", "bs3/x\\y"}, {"bs4", "bs4\\\\"}};
    const Result fresh = convert_sash(path("fresh"), 1);
    const auto expected = test::tree_of(path("fresh"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        convert_sash(path(c.first), 0);
        ASSERT_NE(test::differing(test::tree_of(path(c.first)), expected), "");
        std::vector<std::string> log;
        const Result second = convert_sash(path(c.second), 1, &log);
        EXPECT_EQ(test::differing(test::tree_of(path(c.first)), expected), "");
        ASSERT_EQ(second.files.size(), fresh.files.size());
        for (std::size_t i = 0; i < fresh.files.size(); ++i) {
            const std::string rel = fresh.files[i].substr(listed("fresh").size());
            EXPECT_EQ(second.files[i], listed(c.first) + rel);
            EXPECT_NE(std::find(log.begin(), log.end(), "  -> " + listed(c.first) + rel), log.end()) << rel;
            EXPECT_EQ(read_file(path_from_utf8(second.files[i])), read_file(path_from_utf8(fresh.files[i]))) << rel;
        }
    }
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = utf8_of(e.path().filename());
        EXPECT_EQ(name.find('\\'), std::string::npos) << e.path();
        EXPECT_FALSE(name.starts_with(STAGING_PREFIX)) << e.path();
    }
}
