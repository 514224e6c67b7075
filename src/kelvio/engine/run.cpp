// The engine run: bars, bar copies, cuts, cut copies, units, operations,
// depth steps and contour segments, in the fixed call order of the
// post-processor interface.
#include <charconv>
#include <cmath>
#include <iostream>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/engine/internal.hpp"
#include "kelvio/engine/post.hpp"
#include "kelvio/job/optimization.hpp"

namespace kelvio {

namespace engine_detail {

const std::string* raw_text(const Record& rec, std::string_view key) {
    return rec.raw().find(key);
}

const std::string* param_text(const Machine& machine, std::string_view key) {
    return machine.params.find(key);
}

std::string cut_place(const JbxJob& job, const CutRec& cut) {
    for (std::size_t b = 0; b < job.bars.size(); ++b) {
        const auto& cuts = job.bars[b]->cuts;
        for (std::size_t c = 0; c < cuts.size(); ++c)
            if (cuts[c].get() == &cut) return "Bar " + std::to_string(b + 1) + " / Kesim " + std::to_string(c + 1);
    }
    return {};
}

}  // namespace engine_detail

Engine::Engine(JbxJob& job_, MachineSetup& setup_, EngineOptions opts_, LogFn log_)
    : job(job_), setup(setup_), opts(std::move(opts_)), log(std::move(log_)),
      warnings(job_.warnings) {
    if (!log) log = [](const std::string& line) { std::cout << marks::plain(line) << '\n'; };
}

int Engine::direction() const {
    double d = 0.0;
    if (opts.machine_direction) d = static_cast<double>(*opts.machine_direction);
    else d = text::round_half_even(setup.machine.pp_var(0));
    if (d != 0.0 && d != 1.0)
        throw InvalidValue("Makine yönü 0 (soldan sağa) veya 1 (sağdan sola) olmalı, " +
                           text::format_g(d) + " geçersiz.");
    return static_cast<int>(d);
}

int subprogram_tool(int place, double entry_x, double cut_length, int direction) {
    if (place <= 40) return place;
    const bool left_half = entry_x < cut_length / 2.0;
    if (direction == 1) return left_half ? 41 : 42;
    return left_half ? 42 : 41;
}

std::string subprogram_name(int tool, long long number) {
    // (composed in place: the post names the subprogram of every operation)
    char digits[24] = {'0', '0', '0'};  // three zeros in front of the number's text
    const char* end = std::to_chars(digits + 3, digits + sizeof digits, number).ptr;
    char name[40] = {'L'};
    char* at = std::to_chars(name + 1, name + 16, tool).ptr;
    at = std::copy(end - 4, end, at);
    return std::string(name, at);
}

namespace {

// Whole copies of a count key: its whole part, at least 1. A count beyond the
// integer range is a failure (MathError), not an undefined conversion.
long long copies_of(Record& rec, std::string_view key) {
    double v = rec.f(key, 1.0);
    if (std::isnan(v) || v < 1.0) return 1;
    return text::trunc_to_int(v);
}

// A cut whose angle does not evaluate cannot be sawn: the failure names the
// bar and the cut by their places in the job (from 1) and the angle's text.
void check_cut_angles(const JbxJob& job, const CutRec& cut) {
    const std::string fault = cut.angle_fault();
    if (fault.empty()) return;
    std::string where = engine_detail::cut_place(job, cut);
    const std::string desc(text::strip(cut.s("CDescription")));
    if (!desc.empty()) where += " (" + marks::data(desc) + ")";
    throw InvalidValue(where + ": kesim açısı hesaplanamadı: " + fault);
}

// Refuses, before anything is output, counts that no machine could work off
// (one rule with the bar distribution: at most MAX_PIECES_ON_BAR cut copies
// on a bar, and as many bar copies), bars whose sizes do not read (see
// size_fault), and cuts without a part length: a length that is missing,
// empty, does not evaluate (an expression or a maths failure) or is not
// above 0 would be written as a part of 0 mm or less, which is no part. Each
// failure names the bar and the cut.
void check_runnable(const JbxJob& job, bool include_disabled) {
    std::int64_t lines = 0;  // cut copies of the run
    for (std::size_t b = 0; b < job.bars.size(); ++b) {
        const BarRec& bar = *job.bars[b];
        if (bar.disabled() && !include_disabled) continue;
        const std::string bar_name = "Bar " + std::to_string(b + 1);
        // first, since every value of the bar's cuts may name it (Bar.BCount)
        const double bar_count = count_value(bar, "BCount", bar_name);
        std::int64_t pieces = 0;
        bool sizes_read = false;
        for (std::size_t c = 0; c < bar.cuts.size(); ++c) {
            const CutRec& cut = *bar.cuts[c];
            if (cut.disabled() && !include_disabled) continue;
            // A bar that is run must have its sizes: each machine Y and Z,
            // and the job list's bar length, is measured from them.
            if (!sizes_read) {
                if (const std::string fault = bar.size_fault(); !fault.empty())
                    throw InvalidValue(bar_name + ": " + fault);
                sizes_read = true;
            }
            const std::string cut_name = bar_name + " / Kesim " + std::to_string(c + 1);
            const std::string* length = cut.raw().find("CLength");
            const std::string_view typed = length ? text::strip(*length) : std::string_view();
            if (typed.empty()) throw InvalidValue(cut_name + ": CLength boş; parça boyu sıfırdan büyük olmalı.");
            Env bar_vars;
            try {
                bar_vars = bar.env();
            } catch (const MathError& e) {
                throw InvalidValue(bar_name + ": " + marked_message(e));
            }
            const EvalResult r = evaluate_checked(*length, bar_vars);
            if (!r.ok()) throw InvalidValue(cut_name + ": CLength " + r.message);
            if (!(r.value > 0.0))
                throw InvalidValue(cut_name + ": CLength '" + marks::data(typed) + "' = " + text::format_g(r.value) +
                                   " mm; parça boyu sıfırdan büyük olmalı.");
            add_pieces(pieces, cut, cut_name);
        }
        if (pieces > 0 && bar_count >= static_cast<double>(MAX_PIECES_ON_BAR) + 1.0) {
            throw InvalidValue(bar_name + ": BCount çok büyük: " + marks::data(count_text(bar_count)) + " (en çok " +
                               marks::counted(MAX_PIECES_ON_BAR, "bar") + ").");
        }
        // Every bar copy holds all of its cut copies: one line of the job
        // list each. (Both factors are bounded above, so no overflow.)
        const std::int64_t bar_copies =
            std::isnan(bar_count) || bar_count < 1.0 ? 1 : static_cast<std::int64_t>(bar_count);
        lines += bar_copies * pieces;
    }
    // The whole run is bounded too: it is made in memory and worked off by
    // one machine.
    if (lines > MAX_CUTS_IN_RUN) {
        throw InvalidValue("İşin toplam kesim sayısı çok büyük: " + std::to_string(lines) +
                           " (bir çalıştırmada en çok " + marks::counted(MAX_CUTS_IN_RUN, "kesim") + ").");
    }
}

}  // namespace

void Engine::walk_operation(PostProcessor& post, WorkContext& wc) {
    wc.seg.reset();
    post.set_work(wc);
    const bool notch = wc.WType == "S";
    for (int i = 0; i < wc.WDTCount; ++i) {
        wc.WDTActStep = i;
        wc.seg.reset();
        post.PROG_G00_XY();
        post.PROG_G00_Z();
        post.PROG_G01_Z();
        const bool material = wc.WDTM[static_cast<std::size_t>(i)] == 1;
        if (material) {
            if (notch) {
                post.PROG_CYCLE_SAWING();
            } else {
                for (const Seg& s : wc.path.segs) {
                    wc.seg = s;
                    if (s.kind == "CW") post.PROG_G02_XY();
                    else if (s.kind == "CCW") post.PROG_G03_XY();
                    else post.PROG_G01_XY();
                }
            }
        }
        if (material || opts.step_back_on_air || i == wc.WDTCount - 1) {
            post.PROG_G01_Z_BACK();
            post.PROG_G00_Z_BACK();
        }
    }
}

void Engine::run(PostProcessor& post) {
    // A conversion meets a maths failure itself, also when a window that took
    // such values as their defaults asks for it: the numbers are read anew.
    const auto pass_on = MathFailureScope::for_conversion(job);
    check_runnable(job, opts.include_disabled);
    const int dir = direction();
    post.bind(*this, dir);
    post.PROG_HEADER();
    post.PROG_START_JOB();
    const bool batches = post.supports_operation_batches();
    // The cut copy being run. The post may read the cut and operations bound
    // to it in any later hook (PROG_END_BAR, PROG_END_PROG ...), so they live
    // until the next cut copy replaces them, or to the end of the run.
    PreparedCut prepared;
    for (const auto& bar : job.bars) {
        if (bar->disabled() && !opts.include_disabled) continue;
        std::vector<CutRec*> cuts;
        for (const auto& cut : bar->cuts)
            if (opts.include_disabled || !cut->disabled()) cuts.push_back(cut.get());
        if (cuts.empty()) continue;
        const long long bar_copies = copies_of(*bar, "BCount");
        for (long long b = 0; b < bar_copies; ++b) {
            post.set_bar(*bar);
            post.PROG_START_BAR();
            for (CutRec* cut : cuts) {
                check_cut_angles(job, *cut);
                const long long cut_copies = copies_of(*cut, "CCount");
                for (long long k = 0; k < cut_copies; ++k) {
                    // (the cut before is done with: its contexts serve again)
                    recycle(prepared);
                    prepared = prepare_cut(*cut, batches);
                    post.set_cut(*prepared.cut);
                    post.PROG_START_ASSEMBLY();
                    post.PROG_START_CUT();
                    for (Unit& u : prepared.units) {
                        if (!u.is_batch()) {
                            walk_operation(post, *u.work);
                            continue;
                        }
                        post.begin_batch(*u.batch);
                        try {
                            for (std::size_t m = 0; m < u.batch->works.size(); ++m) {
                                post.batch_member(static_cast<int>(m));
                                walk_operation(post, *u.batch->works[m]);
                            }
                        } catch (...) {
                            post.end_batch();
                            throw;
                        }
                        post.end_batch();
                    }
                    post.PROG_END_CUT();
                    post.PROG_END_ASSEMBLY();
                }
            }
            post.PROG_END_BAR();
        }
    }
    post.PROG_END_JOB();
    post.PROG_END_PROG();
}

}  // namespace kelvio
