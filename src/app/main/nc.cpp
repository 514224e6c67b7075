/*
 * Gathers the warnings of the open job and runs its conversion to NC, reaching the windows through
 * the callbacks in hooks_. Both entry points use _collect_warning_entries: check_all sends its
 * entries to the pane and returns their messages, while generate uses them to link the converter's
 * plain texts back to records. generate is a chain of gates, each of which returns early: machine,
 * enabled cuts, bar lengths, settings, the two modal windows and the output folder. Only after
 * these does it clear log_, which the conversion then fills and the result window receives.
 */
#include "app/main/nc.hpp"

#include <exception>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/engine/preview.hpp"
#include "kelvio/job/optimization.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* NC_TITLE = "NC üret";
constexpr const char* STATUS_MARK = "   ⟶";

// Whether an enabled bar holds an enabled cut.
bool has_enabled_cut(JbxJob& job) {
    bool found = false;
    for_each_enabled_cut(job, [&](BarRec&, std::size_t, CutRec&, std::size_t) { found = true; });
    return found;
}

// Whether an enabled cut of an enabled bar holds an enabled work.
bool has_enabled_work(JbxJob& job) {
    bool found = false;
    for_each_enabled_cut(job, [&](BarRec&, std::size_t, CutRec& cut, std::size_t) {
        // The earlier result is kept in the or, so a later cut with only disabled works cannot set
        // the flag back to false.
        for (const auto& work : cut.works) found = found || !work->disabled();
    });
    return found;
}

}  // namespace

NcFlow::NcFlow(Document& doc, tk::Prompter& prompter, NcHooks hooks)
    : doc_(doc), prompter_(prompter), hooks_(std::move(hooks)) {}

std::vector<WarningEntry> NcFlow::_collect_warning_entries() {
    std::vector<WarningEntry> out;
    // What the reading of the file found (orphan sections, bytes read as
    // U+FFFD) first: the check is the user's first sight of an opened job.
    for (const std::string& w : doc_.job.warnings) out.push_back({w, nullptr});
    // A null setup does not end the check: it is handed on to preview_cut as it is. generate is
    // stricter and refuses to run without one.
    MachineSetup* setup = hooks_.setup ? hooks_.setup() : nullptr;
    for (auto& bar : doc_.job.bars) {
        // Asked before the disabled test below, so the hook sees disabled bars too; only the
        // previews are limited to enabled bars, cuts and works.
        if (hooks_.bar_warning_targets) {
            for (auto& e : hooks_.bar_warning_targets(*bar)) out.push_back(std::move(e));
        }
        if (bar->disabled()) continue;
        for (auto& cut : bar->cuts) {
            if (cut->disabled()) continue;
            // One call previews the whole cut and the works are then looked up by id. A work
            // without a preview adds no line.
            const auto previews = preview_cut(doc_.job, setup, *cut);
            for (auto& work : cut->works) {
                if (work->disabled()) continue;
                const auto it = previews.find(work->id());
                if (it == previews.end()) continue;
                for (const auto& w : it->second.warnings) out.push_back({w, work.get()});
            }
        }
    }
    return out;
}

std::vector<std::string> NcFlow::check_all() {
    const std::vector<WarningEntry> entries = _collect_warning_entries();
    if (hooks_.set_warn) hooks_.set_warn(entries);

    // The status line counts different texts while the caller gets all of them: messages A, A, B
    // give a count of 2 and a returned list of 3.
    std::set<std::string> distinct;
    std::vector<std::string> messages;
    for (const auto& e : entries) {
        distinct.insert(e.message);
        messages.push_back(e.message);
    }
    if (hooks_.set_status) {
        std::string status = hooks_.status_text ? hooks_.status_text() : std::string();
        // Cuts off the result of an earlier check, so repeated checks replace the suffix instead
        // of growing the line. The text appended below must start with STATUS_MARK for this to
        // work.
        if (const auto at = status.find(STATUS_MARK); at != std::string::npos) status.erase(at);
        hooks_.set_status(status + "   ⟶ kontrol: " + i18n::counted(static_cast<long long>(distinct.size()), "uyarı"));
    }
    return messages;
}

void NcFlow::generate() {
    // Runs before the job is read, so whatever it commits is part of the checks and of the
    // conversion.
    if (hooks_.commit_focus) hooks_.commit_focus();

    MachineSetup* setup = hooks_.setup ? hooks_.setup() : nullptr;
    if (setup == nullptr) {
        prompter_.error(NC_TITLE, "Makine yüklenemedi. Ayarlar'dan .mcf dosyasını seçin.");
        return;
    }
    if (!has_enabled_cut(doc_.job)) {
        prompter_.info(NC_TITLE, "Aktif bar/kesim yok.");
        return;
    }

    std::vector<std::string> lines;
    for (const auto& bar : doc_.job.bars) {
        std::string ident = bar->s("BIdentno");
        if (ident.empty()) ident = "Profil";
        for (const auto& m : bar_length_warnings(*bar)) lines.push_back(ident + ": " + m);
    }
    if (!lines.empty()) {
        std::string text =
            "NC üretimi durduruldu. Önce ilgili barı seçip 'Boyları optimize et' düğmesini kullanın. Barı tek "
            "başına aşan parçaların boyunu veya bar boyunu ayrıca düzeltin.\n";
        for (std::size_t i = 0; i < lines.size() && i < LENGTH_LINES_MAX; ++i) text += "\n" + lines[i];
        prompter_.warning("Bar boyu aşıldı", text);
        return;
    }

    // The run's options first: the simulation follows the same run.
    const NcSettings settings = hooks_.settings ? hooks_.settings() : NcSettings{};
    ConvertOptions options;
    const std::string direction(text::strip(settings.direction));
    // MCF leaves machine_direction at the default of ConvertOptions. Other texts must parse as an
    // integer: " 1 " is stripped and gives 1, while "x" ends the run with an error.
    if (direction != "MCF") {
        const auto d = text::parse_integer(direction);
        if (!d) {
            prompter_.error(NC_TITLE, "Geçersiz işleme yönü ayarı: " + settings.direction);
            return;
        }
        options.machine_direction = *d;
    }
    options.order = settings.order.empty() ? "auto" : settings.order;
    options.post = settings.post.empty() ? "auto" : settings.post;
    options.include_disabled = false;

    // A job with enabled cuts but no enabled works skips both windows and still goes on to the
    // conversion.
    if (has_enabled_work(doc_.job)) {
        EngineOptions run;
        run.machine_direction = options.machine_direction;
        run.order = options.order;
        try {
            // The overview comes first, and a false from either window ends the run without a
            // message, before the output folder is created or the old log is cleared.
            if (hooks_.tool_overview && !hooks_.tool_overview(doc_.job, *setup)) return;
            if (hooks_.simulation && !hooks_.simulation(doc_.job, *setup, run)) return;
        } catch (...) {
            prompter_.error("Simülasyon",
                            "Takım yolu simülasyonu hazırlanamadı:\n" + marked_failure_message(std::current_exception()));
            return;
        }
    }

    const std::string out_dir = settings.out;
    {
        std::error_code ec;
        const fs::path dir = path_from_utf8(out_dir);
        // create_directories also returns false when it created nothing, so an existing folder is
        // accepted before it is called, and the last test confirms that a folder is really there.
        if (out_dir.empty() || (!fs::is_directory(dir, ec) && !fs::create_directories(dir, ec)) ||
            !fs::is_directory(dir, ec)) {
            prompter_.error(NC_TITLE, "Çıktı klasörü oluşturulamadı: " + out_dir +
                                          (ec ? "\n" + error_text(errno_of(ec)) : std::string()));
            return;
        }
    }

    // Cleared only once the gates are passed, so a refused run keeps the log of the previous
    // conversion. Both callbacks append to this one string, which keeps their lines in the order
    // they were reported.
    log_.clear();
    options.log = [this](const std::string& line) { log_ += line + "\n"; };
    // The conversion's own lines with their values marked.
    options.log_parts = [this](const std::string& pattern, const std::vector<LogValue>& values) {
        log_ += i18n::marked_log_line(pattern, values) + "\n";
    };

    doc_.invalidate();
    Result result;
    try {
        result = hooks_.convert ? hooks_.convert(doc_.job, *setup, out_dir, options)
                                : convert_job(doc_.job, *setup, out_dir, options);
    } catch (const std::exception& e) {
        const std::string trace = runtime::failure_trace(e);
        prompter_.error(NC_TITLE, "Hata: " + std::string(marked_message(e)) + "\n\n" + text::cp_suffix(trace, TRACE_TAIL));
        return;
    }
    doc_.invalidate();

    // The result holds texts without records, so links are found again by equal text. emplace
    // keeps the first target of a repeated text, and a text that the check did not produce gets no
    // link.
    std::map<std::string, Record*> targets;
    for (const auto& e : _collect_warning_entries()) targets.emplace(e.message, e.target);
    std::vector<WarningEntry> pane;
    for (const auto& w : result.warnings) {
        const auto it = targets.find(w);
        pane.push_back({w, it == targets.end() ? nullptr : it->second});
    }
    if (hooks_.set_warn) hooks_.set_warn(pane);
    if (hooks_.show_result) hooks_.show_result(result, out_dir, log_);
}

}  // namespace kelvio::app
