#pragma once
// Shared pieces of the engine tests: jobs from JBX text, a machine set-up
// built in code, and a post-processor that records every call.
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/post.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/machine/machine.hpp"

namespace kelvio::engine_test {

inline JbxJob job_from_text(std::string_view jbx) { return jbx_from_sections(parse(jbx)); }

inline JbxJob job_from_file(const std::string& name) {
    return load_jbx(std::filesystem::path(KELVIO_TEST_DATA) / "engine" / name);
}

// A tool with plausible lengths; the caller adjusts what a test is about.
inline Tool make_tool(int place, double diameter, std::string type = "MILL", int xside = 1) {
    Tool t;
    t.place = place;
    t.ident = "T" + std::to_string(place) + " D" + std::to_string(static_cast<int>(diameter));
    t.type = std::move(type);
    t.xside = xside;
    t.diameter = diameter;
    t.speed = 18000;
    t.feed = 500;
    t.zfeed = 300;
    t.length_total = 80;
    t.length_cutting = 30;
    t.length_intrusion = 40;
    t.cool_type = 130;
    t.cool_ratio = 1000;
    t.cool_slice = 5000;
    return t;
}

inline MachineSetup make_setup(std::vector<Tool> tools,
                               std::initializer_list<std::pair<std::string, std::string>> params = {}) {
    MachineSetup s;
    s.machine.params.set("MIdent", "TEST");
    s.machine.params.set("m_OptionD_DistPre", "5");
    for (const auto& [k, v] : params) s.machine.params.set(k, v);
    s.tools = std::move(tools);
    s.materials = {"Aluminium", "Steel"};
    return s;
}

// Three mills on the top face: places 3, 12 and 5 of 8, 10 and 6 mm.
inline MachineSetup standard_setup() {
    return make_setup({make_tool(3, 8), make_tool(12, 10), make_tool(5, 6)});
}

// A job of one bar 50 wide and 60 high, with one cut 1000 long holding the
// WORK sections `works`.
inline std::string cut_of(const std::string& works) {
    return ":JOB\nJIdentNo = P\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n" + works;
}

// What a recorded set_work saw.
struct SeenWork {
    std::string type;
    std::string comment;
    long long uid = 0;
    int place = 0;
    double x = 0.0;
    bool mirrored = false;
};

// Records every hook as its name; set_work also records the operation.
class RecordingPost : public PostProcessor {
public:
    explicit RecordingPost(bool batches = false) : batches_(batches) {}
    std::string name() const override { return "Kayıt"; }
    bool supports_operation_batches() const override { return batches_; }

    std::vector<std::string> calls;
    std::vector<SeenWork> works;
    int direction = -1;
    std::string throw_at;  // a hook name that raises PostError
    int throw_after = 0;   // how many calls of that hook pass first

    void bind(Engine&, int d) override { direction = d; rec("bind"); }
    void set_bar(BarRec&) override { rec("set_bar"); }
    void set_cut(CutContext&) override { rec("set_cut"); }
    void set_work(WorkContext& w) override {
        current_ = &w;
        works.push_back(SeenWork{w.WType, w.WComment, w.WUniqueID, w.WTNo,
                                 w.absX(C::Pos, C::Hull), w.x_mirrored});
        rec("set_work");
    }
    void begin_batch(OperationBatch&) override { rec("begin_batch"); }
    void batch_member(int i) override { rec("batch_member " + std::to_string(i)); }
    void end_batch() override { rec("end_batch"); }
    void PROG_HEADER() override { rec("PROG_HEADER"); }
    void PROG_START_JOB() override { rec("PROG_START_JOB"); }
    void PROG_START_BAR() override { rec("PROG_START_BAR"); }
    void PROG_START_ASSEMBLY() override { rec("PROG_START_ASSEMBLY"); }
    void PROG_START_CUT() override { rec("PROG_START_CUT"); }
    void PROG_G00_XY() override { rec("PROG_G00_XY"); }
    void PROG_G00_Z() override { rec("PROG_G00_Z"); }
    void PROG_G01_Z() override { rec("PROG_G01_Z"); }
    void PROG_CYCLE_SAWING() override { rec("PROG_CYCLE_SAWING"); }
    void PROG_G01_XY() override { rec("PROG_G01_XY"); }
    void PROG_G02_XY() override { rec("PROG_G02_XY"); }
    void PROG_G03_XY() override { rec("PROG_G03_XY"); }
    void PROG_G01_Z_BACK() override { rec("PROG_G01_Z_BACK"); }
    void PROG_G00_Z_BACK() override { rec("PROG_G00_Z_BACK"); }
    void PROG_END_CUT() override { rec("PROG_END_CUT"); }
    void PROG_END_ASSEMBLY() override { rec("PROG_END_ASSEMBLY"); }
    void PROG_END_BAR() override { rec("PROG_END_BAR"); }
    void PROG_END_JOB() override { rec("PROG_END_JOB"); }
    void PROG_END_PROG() override { rec("PROG_END_PROG"); }

    long count(std::string_view name) const {
        long n = 0;
        for (const auto& c : calls) n += c == name ? 1 : 0;
        return n;
    }

private:
    void rec(std::string name) {
        if (!throw_at.empty() && name == throw_at && throw_after-- <= 0) {
            calls.push_back(name + " !");
            throw PostError("kayıt: " + name);
        }
        calls.push_back(std::move(name));
    }
    bool batches_;
    WorkContext* current_ = nullptr;
};

// A silent engine over a job and set-up.
inline Engine quiet_engine(JbxJob& job, MachineSetup& setup, EngineOptions opts = {}) {
    return Engine(job, setup, std::move(opts), [](const std::string&) {});
}

}  // namespace kelvio::engine_test
