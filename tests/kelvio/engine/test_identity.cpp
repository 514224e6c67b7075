// One subprogram number means one subprogram text: every rewriting of an
// L....nc file during a conversion must equal its first writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "kelvio/base/fileio.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "support/engine.hpp"

namespace kelvio {
namespace {

using engine_test::job_from_file;
using engine_test::make_setup;
using engine_test::make_tool;
using engine_test::quiet_engine;

// Forwards every call to the machine's post and, after each retract (where
// subprogram files are written), compares every written file with the first
// text seen under its name.
class WatchingPost : public PostProcessor {
public:
    explicit WatchingPost(PostProcessor& inner) : inner_(inner) {}
    std::string name() const override { return inner_.name(); }
    bool supports_operation_batches() const override { return inner_.supports_operation_batches(); }

    std::map<std::string, std::string> first;
    std::vector<std::string> differing;

    void bind(Engine& e, int d) override { inner_.bind(e, d); }
    void set_bar(BarRec& b) override { inner_.set_bar(b); }
    void set_cut(CutContext& c) override { inner_.set_cut(c); }
    void set_work(WorkContext& w) override {
        inner_.set_work(w);
    }
    void begin_batch(OperationBatch& b) override { inner_.begin_batch(b); }
    void batch_member(int i) override { inner_.batch_member(i); }
    void end_batch() override { inner_.end_batch(); }
    void PROG_HEADER() override { inner_.PROG_HEADER(); }
    void PROG_START_JOB() override { inner_.PROG_START_JOB(); }
    void PROG_START_BAR() override { inner_.PROG_START_BAR(); }
    void PROG_START_ASSEMBLY() override { inner_.PROG_START_ASSEMBLY(); }
    void PROG_START_CUT() override { inner_.PROG_START_CUT(); }
    void PROG_G00_XY() override { inner_.PROG_G00_XY(); }
    void PROG_G00_Z() override { inner_.PROG_G00_Z(); }
    void PROG_G01_Z() override { inner_.PROG_G01_Z(); }
    void PROG_CYCLE_SAWING() override { inner_.PROG_CYCLE_SAWING(); }
    void PROG_G01_XY() override { inner_.PROG_G01_XY(); }
    void PROG_G02_XY() override { inner_.PROG_G02_XY(); }
    void PROG_G03_XY() override { inner_.PROG_G03_XY(); }
    void PROG_G01_Z_BACK() override { inner_.PROG_G01_Z_BACK(); }
    void PROG_G00_Z_BACK() override {
        inner_.PROG_G00_Z_BACK();
        for (const auto& path : inner_.written_files) {
            if (path.find("/macros/") == std::string::npos) continue;
            std::string text = read_bytes(path);
            auto [f, inserted] = first.emplace(path, text);
            if (!inserted && f->second != text) differing.push_back(path);
        }
    }
    void PROG_END_CUT() override { inner_.PROG_END_CUT(); }
    void PROG_END_ASSEMBLY() override { inner_.PROG_END_ASSEMBLY(); }
    void PROG_END_BAR() override { inner_.PROG_END_BAR(); }
    void PROG_END_JOB() override { inner_.PROG_END_JOB(); }
    void PROG_END_PROG() override {
        inner_.PROG_END_PROG();
        written_files = inner_.written_files;
    }

private:
    PostProcessor& inner_;
};

TEST(EngineIdentity, RewrittenSubprogramsEqualTheirFirstWriting) {
    // Identical holes (front- and rear-referenced), a slot and a notch on
    // bars of different widths, heights, Y offsets and materials, with bar
    // and cut copies.
    JbxJob job = job_from_file("identity.jbx");
    Tool mill = make_tool(3, 8);
    mill.tech = {TechRow{18000, 500, 300, 0}, TechRow{9000, 250, 120, 0}};
    Tool slot = make_tool(5, 12);
    Tool saw = make_tool(41, 300, "SAW");
    saw.xside = 2;
    MachineSetup setup = make_setup({mill, slot, saw});
    const auto out = std::filesystem::path(KELVIO_BINARY_DIR) / "engine_identity_out";
    std::filesystem::remove_all(out);
    MX340_70Post post(out.string(), "Salı 15.12.2026");
    post.check_repeats = true;  // every repeat composed again, so that it can differ
    WatchingPost watch(post);
    Engine e = quiet_engine(job, setup);
    e.run(watch);
    EXPECT_TRUE(watch.differing.empty()) << watch.differing.front();
    // Numbers stay shared where the files agree: four operations on the
    // first bar; the wider, the higher and the offset bar need four new
    // subprograms each; on the steel bar only the two holes change (speed).
    EXPECT_EQ(e.numbering().size(), 18u);
    std::size_t subprograms = 0;
    for (const auto& p : post.written_files)
        if (p.find("/macros/") != std::string::npos) ++subprograms;
    EXPECT_EQ(subprograms, 18u);
    EXPECT_EQ(watch.first.size(), 18u);

    // Composing each number's text once gives the same files.
    const auto once = std::filesystem::path(KELVIO_BINARY_DIR) / "engine_identity_once";
    std::filesystem::remove_all(once);
    JbxJob again = job_from_file("identity.jbx");
    MX340_70Post quick(once.string(), "Salı 15.12.2026");
    Engine e2 = quiet_engine(again, setup);
    e2.run(quick);
    ASSERT_EQ(quick.written_files.size(), post.written_files.size());
    for (std::size_t i = 0; i < post.written_files.size(); ++i) {
        const auto a = std::filesystem::path(post.written_files[i]).lexically_relative(out);
        const auto b = std::filesystem::path(quick.written_files[i]).lexically_relative(once);
        EXPECT_EQ(a, b);
        EXPECT_EQ(read_bytes(quick.written_files[i]), read_bytes(post.written_files[i])) << a;
    }
}

}  // namespace
}  // namespace kelvio
