#include "kelvio/convert/convert.hpp"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/convert/staging.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/nc/posts/registry.hpp"

namespace fs = std::filesystem;

namespace kelvio {

namespace {

// The last component of a path text; resource paths and Windows paths too.
std::string file_name(const std::string& path) {
    const auto cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

LogFn log_of(const ConvertOptions& options) {
    if (options.log) return options.log;
    return [](const std::string& line) { std::cout << marks::plain(line) << '\n' << std::flush; };
}

// One line of the conversion's own log: taken apart to log_parts when the
// caller wants it so, else whole to the log.
void say(const ConvertOptions& options, const LogFn& log, const std::string& pattern, const std::vector<LogValue>& values) {
    if (options.log_parts)
        options.log_parts(pattern, values);
    else
        log(log_line(pattern, values));
}

LogValue value(std::string text) {
    LogValue v;
    v.text = std::move(text);
    return v;
}
LogValue ours(std::string text) {
    LogValue v = value(std::move(text));
    v.ours = true;
    return v;
}
LogValue count(long long n, const char* noun) {
    LogValue v = value(std::to_string(n));
    v.noun = noun;
    return v;
}
LogValue count(std::size_t n, const char* noun) { return count(static_cast<long long>(n), noun); }

}  // namespace

std::string log_line(const std::string& pattern, const std::vector<LogValue>& values,
                     const std::function<std::string(const LogValue&)>& shown) {
    std::string out;
    std::size_t pos = 0;
    std::size_t next = 0;
    for (std::size_t at = pattern.find("{}"); at != std::string::npos; at = pattern.find("{}", pos)) {
        out.append(pattern, pos, at - pos);
        if (next < values.size()) {
            const LogValue& v = values[next++];
            out += shown ? shown(v) : v.noun.empty() ? v.text : v.text + " " + v.noun;
        }
        pos = at + 2;
    }
    out.append(pattern, pos, std::string::npos);
    return out;
}

ConversionInput::ConversionInput() = default;
ConversionInput::ConversionInput(ConversionInput&&) noexcept = default;
ConversionInput& ConversionInput::operator=(ConversionInput&&) noexcept = default;
ConversionInput::~ConversionInput() = default;

ConversionInput read_conversion_input(const std::string& job_path, const std::string& mcf_path,
                                      const std::string& tool_path, const std::string& pp_path) {
    // The machine set-up and the job are independent: the set-up is read on
    // a thread of its own while the job is read here.
    ConversionInput in;
    std::exception_ptr setup_failure;
    const auto load_setup = [&]() noexcept {
        try {
            in.setup = std::make_unique<MachineSetup>(load_machine_setup(mcf_path, tool_path, pp_path));
        } catch (...) {
            setup_failure = std::current_exception();
        }
    };
    std::thread setup_reader;
    try {
        setup_reader = std::thread(load_setup);
    } catch (const std::system_error&) {
        load_setup();  // no thread to be had: in turn
    }
    std::exception_ptr job_failure;
    try {
        in.job = std::make_unique<JbxJob>(load_jbx(job_path));
    } catch (...) {
        job_failure = std::current_exception();
    }
    if (setup_reader.joinable()) setup_reader.join();
    if (setup_failure) std::rethrow_exception(setup_failure);
    if (job_failure) std::rethrow_exception(job_failure);
    return in;
}

Result convert(const std::string& job_path, const std::string& mcf_path, const std::string& out_dir,
               const std::string& tool_path, const std::string& pp_path, const ConvertOptions& options) {
    const LogFn log = log_of(options);
    ConversionInput in = read_conversion_input(job_path, mcf_path, tool_path, pp_path);
    MachineSetup& setup = *in.setup;
    std::unique_ptr<JbxJob> job = std::move(in.job);
    say(options, log, "JBX    : {}  ({})", {value(file_name(job_path)), count(job->bars.size(), "bar")});
    ConvertOptions with_log = options;
    with_log.log = log;
    Result result = convert_job(*job, setup, out_dir, with_log);
    if (options.job_lives_to_exit) {
        // Still reachable, never freed: the system takes the memory back at once.
        static auto* const kept = new std::vector<JbxJob*>;
        kept->push_back(job.release());
    }
    return result;
}

Result convert_job(JbxJob& job, MachineSetup& setup, const std::string& out_dir, const ConvertOptions& options) {
    const LogFn log = log_of(options);
    const PostClass cls = pick(options.post, setup, options.post_file);

    // The PP file's metadata: only the main script's name and version and
    // the customer-mode switch are used; its scripts are never run.
    std::optional<PPFile> meta;
    std::string meta_failure;
    std::string pp_info;
    if (!setup.pp_path.empty()) {
        try {
            meta = read_pp_metadata(path_from_utf8(setup.pp_path));
            pp_info = meta->main_name() + " v" + meta->script_version();
        } catch (const std::exception& e) {
            meta.reset();
            meta_failure = e.what();
        }
    }

    say(options, log, "Makine : {}  ({})", {value(setup.machine.ident()), value(file_name(setup.machine.path))});
    say(options, log, "Takım  : {} ({})", {count(setup.tools.size(), "takım"), value(file_name(setup.tool_path))});
    if (meta)
        say(options, log, "PP     : {} -> post: {}", {value(pp_info), value(cls.name)});
    else if (!setup.pp_path.empty())
        say(options, log, "PP     : (okunamadı: {}) -> post: {}", {ours(meta_failure), value(cls.name)});
    else
        say(options, log, "PP     : - -> post: {}", {value(cls.name)});

    EngineOptions opts;
    opts.machine_direction = options.machine_direction;
    opts.order = options.order;
    opts.include_disabled = options.include_disabled;
    Engine engine(job, setup, opts, log);
    // What the reading of the job and of the tool file found is counted with
    // the run's warnings and printed as they are: the job's first, then the
    // tool file's.
    engine.warnings.insert(engine.warnings.end(), setup.warnings.begin(), setup.warnings.end());
    for (const std::string& w : engine.warnings) log("UYARI: " + w);

    bool dostek = false;
    if (cls.builtin && !setup.pp_path.empty()) {
        if (meta) {
            try {
                dostek = meta->dostek_mode();
            } catch (const std::exception& e) {
                meta_failure = e.what();
            }
        }
        if (!meta_failure.empty()) {
            say(options, log, "PP ayarı okunamadı; Dostek modu kapalı: {}", {ours(meta_failure)});
            dostek = false;
        }
    }
    // The run writes into a staging folder; only a run that succeeds
    // replaces the earlier output, so a failure never leaves a job list
    // beside subprograms of another run. The output folder is made once, in
    // the form every path under it has: the staging folder, the move into
    // place, the log and the result all name it.
    StagedOutput staged(out_dir);
    const std::shared_ptr<PostProcessor> post = cls.make(staged.dir(), options.sysdate, dostek);

    Result result;
    result.post_name = cls.name;
    // A refusal of the job is the caller's to tell, when it asks for it: the
    // staging folder goes with `staged`, so nothing of the run stays.
    auto refuse = [&](const std::exception& e) {
        if (!options.on_refusal) throw;
        result.warnings = engine.warnings;
        options.on_refusal(e);
    };
    // A file failure names the file as the user knows it, not the staging copy.
    try {
        engine.run(*post);
        staged.commit(post->written_files);
    } catch (const InvalidValue& e) {
        refuse(e);
        return result;
    } catch (const MathError& e) {
        refuse(e);
        return result;
    } catch (const PostError& e) {
        refuse(e);
        return result;
    } catch (const NotFound& e) {
        throw NotFound(staged.final_path(marked_message(e)));
    } catch (const PermissionDenied& e) {
        throw PermissionDenied(staged.final_path(marked_message(e)));
    } catch (const IoError& e) {
        throw IoError(staged.final_path(marked_message(e)));
    } catch (const WrongKind& e) {
        throw WrongKind(staged.final_path(marked_message(e)));
    }

    for (const std::string& f : post->written_files) result.files.push_back(staged.final_path(f));
    result.warnings = engine.warnings;
    result.job_name = post->JOB_NAME;
    result.cuts = post->CUT_COUNTER;
    result.macros = static_cast<long long>(engine.numbering().size());
    say(options, log, "Bitti  : {}, {}, {}",
        {count(result.cuts, "kesim"), count(result.macros, "makro"), count(result.warnings.size(), "uyarı")});
    for (const std::string& f : result.files) say(options, log, "  -> {}", {value(f)});
    return result;
}

std::string extract_pp_target(const std::string& pp_path, const std::string& main_name) {
    std::string name = file_name(main_name);
    if (name.empty()) name = "script.qs";
    fs::path target = path_from_utf8(pp_path);
    target.replace_extension();
    return utf8_of(target) + "_" + name;
}

}  // namespace kelvio
