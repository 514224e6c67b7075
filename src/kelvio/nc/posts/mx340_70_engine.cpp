// The engine adapters: the engine's job, bar, cut, operation and batch read
// through the post's source interfaces, and the post the engine drives.
#include <algorithm>
#include <memory>
#include <utility>

#include "kelvio/engine/engine.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"

namespace kelvio {

namespace {

using namespace mx340_70;

// Lets a ValueMap be read as Texts. A null map behaves like one without keys, which is how a
// missing job or cut record is handled. The map is borrowed and must outlive the adapter.
class MapTexts final : public Texts {
public:
    explicit MapTexts(const ValueMap* map) : map_(map) {}
    const std::string* find(std::string_view key) const override {
        return map_ ? map_->find(key) : nullptr;
    }

private:
    const ValueMap* map_;
};

}  // namespace

namespace mx340_70 {

// The maps' addresses are taken once, in the constructor, so the engine and its job must stay in
// place while this source is in use.
class EngineJob final : public JobSource {
public:
    explicit EngineJob(Engine& e)
        : engine_(e),
          record_(e.job.job ? &e.job.job->raw() : nullptr),
          options_(&e.job.options),
          machine_(&e.setup.machine.params) {}
    const Texts& record() const override { return record_; }
    const Texts& options() const override { return options_; }
    const Texts& machine() const override { return machine_; }
    void warn(const std::string& text) const override { engine_.warn(text); }

private:
    // A reference, so that the const warn() can still call the engine, which it changes.
    Engine& engine_;
    MapTexts record_, options_, machine_;
};

namespace {

// "Bar <place>" of a bar of the job (from 1).
std::string bar_place(const JbxJob& job, const BarRec* bar) {
    // The bar is looked up by address, not by content, so two equal bars still get their own
    // numbers; the third one in the list is "Bar 3".
    std::size_t b = 0;
    while (b < job.bars.size() && job.bars[b].get() != bar) ++b;
    return "Bar " + std::to_string(b + 1);
}

}  // namespace

// Texts come from the raw record and numbers through BarRec::f with the caller's default. Both the
// job and the bar are held by reference.
class EngineBar final : public BarSource {
public:
    EngineBar(const JbxJob& job, const BarRec& bar) : job_(job), bar_(bar) {}
    const std::string* find(std::string_view key) const override { return bar_.raw().find(key); }
    double number(std::string_view key, double def) const override { return bar_.f(key, def); }
    std::string where() const override { return bar_place(job_, &bar_); }

private:
    const JbxJob& job_;
    const BarRec& bar_;
};

// CLength and CWidth are copied when the source is made, while get() asks the live context. A
// length changed in the context later is therefore not seen until set_cut is called again.
class EngineCut final : public CutSource {
public:
    EngineCut(const JbxJob& job, const CutContext& cut)
        : job_(job), cut_(cut), record_(cut.rec ? &cut.rec->raw() : nullptr) {
        CLength = cut.CLength;
        CWidth = cut.CWidth;
    }
    CutValue get(std::string_view name) const override { return cut_.get(name); }
    const Texts& record() const override { return record_; }
    // Walks the cuts of the bar each time it is called, which is why callers ask for the place
    // only when they have a message to write.
    std::string where() const override {
        std::size_t c = 0;
        if (cut_.bar) {
            while (c < cut_.bar->cuts.size() && cut_.bar->cuts[c].get() != cut_.rec) ++c;
        }
        return bar_place(job_, cut_.bar) + " / Kesim " + std::to_string(c + 1);
    }

private:
    const JbxJob& job_;
    const CutContext& cut_;
    MapTexts record_;
};

// Mixes a copy with a live view: the plain fields are those at the time of bind(), while the depth
// step, levels and points are read from the WorkContext at each call. The context must therefore
// stay alive until the next bind().
class EngineWork final : public WorkSource {
public:
    explicit EngineWork(const WorkContext& w) { bind(w); }
    // Takes the fields of another operation (the buffers are kept).
    void bind(const WorkContext& w) {
        w_ = &w;
        OperationFields::operator=(w);
        // The same tool block gives the same texts: read once per block
        // (a cut's operations take turns with the machine's few tools).
        const std::shared_ptr<const ValueMap>& block = w.tool.raw.shared();
        // Compares the shared block by address, not by content, so an operation with a known tool
        // costs a short search and no reading of texts.
        auto read = std::find_if(axes_read_.begin(), axes_read_.end(),
                                 [&](const auto& r) { return r.first == block; });
        // insert returns an iterator to the new entry, which stays usable even when the vector had
        // to move its storage.
        if (read == axes_read_.end()) read = axes_read_.insert(read, {block, w.tool.axis_limits()});
        axis_limits = read->second;
        // The engine numbers subprograms by an identity of their text.
        numbered_by_identity = true;
    }
    int WDTActStep() const override { return w_->WDTActStep; }
    double level(std::string_view l) const override { return w_->level(l); }
    Point3 abs(std::string_view p, std::string_view l) const override { return w_->abs(p, l); }
    Point3 loc(std::string_view p, std::string_view l) const override { return w_->loc(p, l); }
    double x_correction(double scale, int direction) const override {
        // The qualifier is needed: without it the member of the same name would hide the free
        // function.
        return kelvio::x_correction(*w_, scale, direction);
    }
    std::string reference_code(double scale, int direction, double correction) const override {
        return kelvio::reference_code(*w_, scale, direction, correction);
    }

private:
    const WorkContext* w_ = nullptr;
    // The axis limits of each tool block met (held, so that no block of
    // another tool can take its address).
    std::vector<std::pair<std::shared_ptr<const ValueMap>, std::array<std::string, 6>>> axes_read_;
};

// source.works holds plain pointers into members. The unique_ptrs keep each EngineWork at its
// address while the vector grows, and both parts are freed together.
struct EngineBatch {
    std::vector<std::unique_ptr<EngineWork>> members;
    BatchSource source;
};

}  // namespace mx340_70

// ---------------------------------------------------------------- the post

MX340_70Post::MX340_70Post(std::string out_dir_, std::string sysdate_, bool dostek_,
                           text::Encoding encoding_, PostClock clock_)
    : JobCsv(std::move(out_dir_), std::move(sysdate_), dostek_, encoding_, std::move(clock_)) {}

// Defined here because deleting what batch_source_ holds needs the complete EngineBatch.
MX340_70Post::~MX340_70Post() = default;

// Has to come first: set_bar and set_cut read the job through the engine pointer stored here.
void MX340_70Post::bind(Engine& e, int direction) {
    engine = &e;
    job_source_ = std::make_unique<mx340_70::EngineJob>(e);
    JobCsv::bind(*job_source_, direction);
}

// The base gets the new source before the old one is freed by the assignment, so its pointer never
// refers to a destroyed bar. set_cut keeps the same order.
void MX340_70Post::set_bar(BarRec& bar) {
    auto source = std::make_unique<mx340_70::EngineBar>(engine->job, bar);
    JobCsv::set_bar(*source);
    bar_source_ = std::move(source);
}

void MX340_70Post::set_cut(CutContext& cut) {
    auto source = std::make_unique<mx340_70::EngineCut>(engine->job, cut);
    JobCsv::set_cut(*source);
    cut_source_ = std::move(source);
}

// The one adapter is bound again instead of replaced, which keeps the axis limits it has already
// read.
void MX340_70Post::set_work(WorkContext& work) {
    if (work_source_) {
        work_source_->bind(work);
    } else {
        work_source_ = std::make_unique<mx340_70::EngineWork>(work);
    }
    Motion::set_work(*work_source_);
}

// Each member gets an adapter of its own rather than sharing work_source_, since the batch's last
// step still needs the first member's points. Members are added in the order of batch.works, so an
// index means the same operation on both sides.
void MX340_70Post::begin_batch(OperationBatch& batch) {
    auto source = std::make_unique<mx340_70::EngineBatch>();
    for (const auto& member : batch.works) {
        source->members.push_back(std::make_unique<mx340_70::EngineWork>(*member));
        source->source.works.push_back(source->members.back().get());
    }
    source->source.path_min_x = batch.path_min_x;
    source->source.path_max_x = batch.path_max_x;
    source->source.span_mm = batch.span_mm;
    Motion::begin_batch(source->source);
    batch_source_ = std::move(source);
}

// The base lets go of its pointer before the batch behind it is freed.
void MX340_70Post::end_batch() {
    Motion::end_batch();
    batch_source_.reset();
}

}  // namespace kelvio
