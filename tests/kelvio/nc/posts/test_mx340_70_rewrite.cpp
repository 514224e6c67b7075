// The MX 340/70 post writes each subprogram file once per run, when the run
// is through, with the bytes of the subprogram's last writing: a run that is
// refused on the way has written nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "kelvio/base/fileio.hpp"
#include "support/common.hpp"
#include "support/file_seams.hpp"
#include "support/mx340_fakes.hpp"

using namespace kelvio;
using namespace kelvio::testing_post;
namespace fs = std::filesystem;

TEST(Mx340Rewrite, SameSubprogramIsWrittenOncePerRun) {
    const fs::path out = kelvio::test::fresh_test_dir("kelvio-mx340-rewrite");
    FakeJob job;
    job.rec.values = {{"JIdentNo", "R1"}};
    FakeBar bar;
    bar.t.values = {{"BIdentno", "P50"}, {"BLength", "6000"}};
    FakeCut cut;
    cut.CLength = 1000.0;
    cut.CWidth = 50.0;
    cut.t.values = {{"CLength", "1000"}, {"CAngleLV", "90"}, {"CAngleRV", "90"}};
    auto first = make_op(OpSetup{});
    OpSetup deeper;
    deeper.depths = {7.0};  // the same number with other bytes
    auto changed = make_op(deeper);

    MX340_70Post post(utf8_of(out), "Salı 15.12.2026");
    post.bind(job, 0);
    post.PROG_HEADER();
    post.set_bar(bar);
    post.PROG_START_BAR();
    const fs::path file = out / "R1" / "macros" / "L30001.nc";
    // Every save of the subprogram file, counted by the write seam.
    int writes = 0;
    {
        const kelvio::test::ScopedWriteFault count([&](const fs::path& target) {
            writes += target.filename() == file.filename() ? 1 : 0;
            return 0;
        });
        for (int copy = 0; copy < 3; ++copy) {
            post.set_cut(cut);
            post.PROG_START_ASSEMBLY();
            post.PROG_START_CUT();
            walk(post, copy < 2 ? *first : *changed);
            post.PROG_END_CUT();
            post.PROG_END_ASSEMBLY();
            EXPECT_EQ(writes, 0) << "written before the run is through";
        }
        post.PROG_END_BAR();
        post.PROG_END_JOB();
        post.PROG_END_PROG();
    }
    EXPECT_EQ(writes, 1);
    const std::string last = read_file(file);
    EXPECT_NE(last.find("Z-12"), std::string::npos) << last;  // the changed bytes are the file's
    EXPECT_EQ(post.written_files.size(), 2u);
    fs::remove_all(out);
}
