#pragma once
// The conversion API: the one road from a job to NC files, and the
// converter's command line.
#include <exception>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvio {

struct JbxJob;
struct MachineSetup;

// What one conversion wrote and reported.
struct Result {
    std::vector<std::string> files;     // as the post's written_files list stands after the run
    std::vector<std::string> warnings;  // the job's load warnings, then those of the run
    std::string job_name;               // the post's JOB_NAME
    long long cuts = 0;                 // the post's CUT_COUNTER: cut copies written
    long long macros = 0;               // distinct subprogram identities numbered
    std::string post_name;              // the post class's name
};

using LogFn = std::function<void(const std::string&)>;

// A line of the conversion's own log as its fixed text, with "{}" standing
// for each value, and the values: the file names and names of the run, a
// text of the program's own such as a failure's message (`ours`), or a
// count: the number with its noun after it (`noun`, "12 takım").
struct LogValue {
    std::string text;
    bool ours = false;
    std::string noun;
};
using LogPartsFn = std::function<void(const std::string& pattern, const std::vector<LogValue>& values)>;
// The line of `pattern` with each value put in for its "{}", as `shown`
// gives it (without `shown`: the value's text, a count followed by a blank
// and its noun).
std::string log_line(const std::string& pattern, const std::vector<LogValue>& values,
                     const std::function<std::string(const LogValue&)>& shown = {});

// The optional arguments of a conversion.
struct ConvertOptions {
    std::optional<long long> machine_direction;  // empty: the machine's PPVar0
    std::string order = "auto";
    std::string sysdate;  // empty: the post forms today's date text
    std::string post = "auto";
    std::string post_file;
    bool include_disabled = false;
    // Each line as composed, the data it quotes marked (marks.hpp): whoever
    // prints or writes it takes marks::plain of it. Empty: each line plain to
    // standard output.
    LogFn log;
    // When set, the conversion's own lines come here, taken apart, instead
    // of to `log` (a window shows their fixed text in its language and the
    // values as they are); the engine's lines still go to `log`.
    LogPartsFn log_parts;
    // When set, a job that the run refuses (a value that does not read or is
    // out of bounds, something the post will not take: an invalid-value, maths
    // or post failure of the run) is handed to it instead of thrown, and the
    // conversion returns a Result without files; nothing is written. The
    // failures of picking the post, of the files and of the program itself
    // are thrown as ever.
    std::function<void(const std::exception& refusal)> on_refusal;
    // convert: the caller ends the process after the conversion, so the job
    // read is left to the end of the process instead of being taken apart
    // record by record (the command line).
    bool job_lives_to_exit = false;
};

// The machine set-up and the job of a conversion, read as convert reads
// them: the set-up on a thread of its own while the job is read. When both
// fail, the set-up's failure is the one that passes on, as when they are read
// in turn.
struct ConversionInput {
    std::unique_ptr<MachineSetup> setup;
    std::unique_ptr<JbxJob> job;
    ConversionInput();
    ConversionInput(ConversionInput&&) noexcept;
    ConversionInput& operator=(ConversionInput&&) noexcept;
    ~ConversionInput();
};
ConversionInput read_conversion_input(const std::string& job_path, const std::string& mcf_path,
                                      const std::string& tool_path = "", const std::string& pp_path = "");

// Loads the machine set-up and the job, logs the job line, then convert_job.
Result convert(const std::string& job_path, const std::string& mcf_path, const std::string& out_dir,
               const std::string& tool_path = "", const std::string& pp_path = "",
               const ConvertOptions& options = {});

// Picks the post, reads the PP metadata, runs an Engine against a new post
// instance writing under out_dir, and reports. Failures of picking, of the
// run and of the post pass to the caller; a run that writes nothing is not a
// failure.
Result convert_job(JbxJob& job, MachineSetup& setup, const std::string& out_dir,
                   const ConvertOptions& options = {});

// The file name `--extract-pp` writes the main script to: the PP path
// without its extension + "_" + the last file-name component of the stored
// name ("script.qs" when there is none), in the PP file's folder.
std::string extract_pp_target(const std::string& pp_path, const std::string& main_name);

// Readies the heap of a process that converts the job at `job_path` once and
// then ends (the command line) for what the conversion builds.
void prepare_heap_for_conversion(const std::string& job_path);

// The converter's command line (program name "Kelvio"). Returns the exit
// code: 0 files written (or after --extract-pp, help or the window), 1 no
// file written, 2 bad arguments (usage and error on `err`). Other failures
// pass to the caller, whose start-up failure handler ends with 1.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int main(const std::vector<std::string>& args);

}  // namespace kelvio
