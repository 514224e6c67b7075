#pragma once
// The post-processor interface as the engine drives it.
//
// Engine::run calls one instance in a fixed order:
//   bind, PROG_HEADER, PROG_START_JOB;
//   per bar copy:  set_bar, PROG_START_BAR;
//   per cut copy:  set_cut, PROG_START_ASSEMBLY, PROG_START_CUT;
//   per operation: set_work, then per depth step PROG_G00_XY, PROG_G00_Z,
//                  PROG_G01_Z, then PROG_CYCLE_SAWING (notches, material step)
//                  or one PROG_G01_XY / PROG_G02_XY / PROG_G03_XY per contour
//                  segment (material step), then PROG_G01_Z_BACK and
//                  PROG_G00_Z_BACK where a retract is due;
//   an operation batch is framed by begin_batch / end_batch (end_batch always
//   runs), with batch_member before each member's set_work;
//   PROG_END_CUT, PROG_END_ASSEMBLY per cut copy, PROG_END_BAR per bar copy;
//   PROG_END_JOB, PROG_END_PROG.
//
// The hook names keep the names of the Nortiva post-processor interface. The
// post only receives calls and reads the objects bound to it; the engine sets
// WDTActStep and seg of the current WorkContext before the hooks that depend
// on them. Every hook has an empty default, so a post overrides only what it
// writes.
#include <string>
#include <vector>

namespace kelvio {

class Engine;
class BarRec;
struct CutContext;
struct WorkContext;
struct OperationBatch;

class PostProcessor {
public:
    virtual ~PostProcessor() = default;

    // Display name; logged and returned in the conversion result.
    virtual std::string name() const = 0;
    // True when the post can write one subprogram for an operation batch.
    virtual bool supports_operation_batches() const { return false; }

    // Called once before anything else; direction 0 left to right, 1 right to left.
    virtual void bind(Engine& engine, int direction) { (void)engine; (void)direction; }
    virtual void set_bar(BarRec& bar) { (void)bar; }
    virtual void set_cut(CutContext& cut) { (void)cut; }
    virtual void set_work(WorkContext& work) { (void)work; }

    // Operation batch bracket; only called when supports_operation_batches().
    virtual void begin_batch(OperationBatch& batch) { (void)batch; }
    virtual void batch_member(int index) { (void)index; }
    virtual void end_batch() {}

    // Output hooks (names of the Nortiva post-processor interface).
    virtual void PROG_HEADER() {}
    virtual void PROG_START_JOB() {}
    virtual void PROG_START_BAR() {}
    virtual void PROG_START_ASSEMBLY() {}
    virtual void PROG_START_CUT() {}
    virtual void PROG_G00_XY() {}
    virtual void PROG_G00_Z() {}
    virtual void PROG_G01_Z() {}
    virtual void PROG_CYCLE_SAWING() {}
    virtual void PROG_G01_XY() {}
    virtual void PROG_G02_XY() {}
    virtual void PROG_G03_XY() {}
    virtual void PROG_G01_Z_BACK() {}
    virtual void PROG_G00_Z_BACK() {}
    virtual void PROG_END_CUT() {}
    virtual void PROG_END_ASSEMBLY() {}
    virtual void PROG_END_BAR() {}
    virtual void PROG_END_JOB() {}
    virtual void PROG_END_PROG() {}

    // Read by the caller after the run.
    std::vector<std::string> written_files;  // the files written, in order
    std::string JOB_NAME;                    // empty when the post has none
    long long CUT_COUNTER = 0;               // 0 when the post has none
};

}  // namespace kelvio
