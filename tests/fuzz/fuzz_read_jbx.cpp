// libFuzzer target: the job file reader with the record accessors, the
// editing operations and the writer. Reading never fails on content; numbers
// that do not evaluate fall back to their defaults (MathError aside); the
// text written back reads back to the same text, also after edits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/job/doc.hpp"

namespace {

using namespace kelvio;

// The numbers of one record: finite whenever they come back at all.
void touch_numbers(const Record& rec) {
    for (const auto& [key, value] : rec.raw()) {
        (void)value;
        try {
            FUZZ_CHECK(std::isfinite(rec.f(key, 0.0)));
            (void)rec.i(key);
        } catch (const MathError&) {
        }
    }
}

void walk(JbxJob& job) {
    touch_numbers(*job.job);
    for (auto& bar : job.bars) {
        try {
            (void)bar->disabled();
            for (const auto& [name, v] : bar->env()) FUZZ_CHECK(std::isfinite(v));
        } catch (const MathError&) {
        }
        touch_numbers(*bar);
        for (auto& cut : bar->cuts) {
            try {
                (void)cut->disabled();
                FUZZ_CHECK(std::isfinite(cut->length()));
                for (double a : cut->angles()) FUZZ_CHECK(std::isfinite(a));
                (void)cut->angle_fault();
                for (const auto& [name, v] : cut->env()) FUZZ_CHECK(std::isfinite(v));
            } catch (const MathError&) {
            }
            touch_numbers(*cut);
            for (auto& work : cut->works) {
                try {
                    (void)work->disabled();
                    (void)work->wtype();
                    (void)work->side();
                    for (const auto& [name, v] : work->env()) FUZZ_CHECK(std::isfinite(v));
                    for (const auto& [key, value] : work->raw()) {
                        (void)value;
                        FUZZ_CHECK(std::isfinite(work->num(key)));
                    }
                    (void)work->depth_table();
                    for (const DepthRow& r : work->depth_steps())
                        FUZZ_CHECK(std::isfinite(r.D) && std::isfinite(r.S) && std::isfinite(r.W));
                } catch (const MathError&) {
                }
            }
        }
    }
}

// The editing operations on the first work, its cut and its bar; each may
// refuse with its own failure, none may break the tree.
void edit(Document& doc) {
    for (std::size_t b = 0; b < doc.job.bars.size(); ++b) {
        BarRec* bar = doc.job.bars[b].get();
        for (std::size_t c = 0; c < bar->cuts.size(); ++c) {
            CutRec* cut = bar->cuts[c].get();
            if (cut->works.empty()) continue;
            WorkRec& work = *cut->works.front();
            try {
                doc.duplicate(work);
                doc.mirror_work(work, "x");
                doc.mirror_work(work, "Y");
                doc.push_through_copy(work);
            } catch (const InvalidValue&) {
            } catch (const MathError&) {
            }
            doc.set(work, "WDepth", "Bar.BHeight/2");
            doc.set_depth_table(work, {DepthRow{5.0, 1, 1, 0.0, 0, 0.0}, DepthRow{}});
            const ClipboardSnapshot cut_copy = doc.copy_snapshot(*cut);
            doc.paste_snapshot(cut_copy, *bar, cut, 10.0);
            const ClipboardSnapshot bar_copy = doc.copy_snapshot(*bar);
            doc.paste_snapshot(bar_copy, *doc.job.job);
            doc.delete_(*cut->works.back());
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto path = fuzz::put_file("job.jbx", fuzz::bytes_of(data, size));
    Document doc;
    doc.job = load_jbx(path);
    walk(doc.job);
    doc.invalidate();
    walk(doc.job);

    // Written once, the text is a fixed point of reading and writing.
    const std::string first = doc.to_text();
    Document again;
    again.job = jbx_from_sections(parse(first));
    FUZZ_CHECK(again.to_text() == first);

    edit(doc);
    walk(doc.job);
    const std::string edited = doc.to_text();
    Document reread;
    reread.job = jbx_from_sections(parse(edited));
    FUZZ_CHECK(reread.to_text() == edited);
    return 0;
}
