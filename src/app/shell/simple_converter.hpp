#pragma once
// The small stand-alone converter window: one job file, one machine file and
// an output folder in, NC files out, with its own small settings file.
//
// The conversion runs on a worker thread; every change it makes to the window
// (log lines, the file list, the error box, the run button) is posted back to
// the GUI thread through a mailbox. The presenter here is Tk-free.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kelvio/convert/convert.hpp"
#include "tk/mailbox.hpp"
#include "tk/prompter.hpp"

namespace kelvio::app {

inline constexpr const char* SIMPLE_TITLE = "JBX → CSV + G-kodu  (morvak 0.1.0)";
inline constexpr const char* DIRECTION_FROM_MCF = "MCF'den";
extern const std::vector<std::string> DIRECTION_CHOICES;  // "MCF'den", "0  (L → R)", "1  (L ← R)"
extern const std::vector<std::string> ORDER_CHOICES;      // "auto", "simu", "tool_desc", "jbx", "x"

// The window's own settings file (keys jbx, mcf, out, dir, order).
struct SimpleSettings {
    std::optional<std::string> jbx, mcf, out, dir, order;
};
// <home folder>/.morvak.json
std::filesystem::path simple_settings_path();
// Any reading failure (missing, unreadable, not a JSON object) gives empty
// settings; keys that are not texts are ignored.
SimpleSettings read_simple_settings(const std::filesystem::path& path);
// UTF-8, non-ASCII kept, indent 2. Failures are ignored.
void write_simple_settings(const std::filesystem::path& path, const SimpleSettings& settings) noexcept;

// The first existing machines/MX_340_70/MX_340_70.mcf below the given
// folders, in their order; empty when none.
std::string default_machine_file(const std::vector<std::filesystem::path>& folders);

// The direction of a choice: empty (the machine's own) when it begins with
// "MCF", else the number of its first character. Anything else is an
// invalid-value failure.
std::optional<long long> direction_of(const std::string& choice);

// A file name relative to the output folder.
std::string relative_to(const std::string& file, const std::string& folder);

using ConvertFn = std::function<Result(const std::string& job, const std::string& mcf, const std::string& out,
                                       const ConvertOptions& options)>;

// What the window shows; the Tk view implements it, tests record it.
class SimpleConverterSink {
public:
    virtual ~SimpleConverterSink() = default;
    virtual void text_cleared() = 0;
    virtual void text_appended(const std::string& text) = 0;
    virtual void text_replaced(const std::string& text) = 0;
    virtual void files_changed(const std::vector<std::string>& files) = 0;
    virtual void run_enabled(bool enabled) = 0;
};

struct SimpleConverterPorts {
    tk::Prompter* prompter = nullptr;
    std::shared_ptr<tk::Mailbox> mailbox;  // posts from the worker to the GUI thread
    // Starts `work` on a new background thread (default: a detached thread
    // that ends with the program).
    std::function<void(std::function<void()> work)> start_worker;
    ConvertFn convert;  // default: kelvio::convert
    std::function<void(const std::filesystem::path&)> open_folder;
    std::filesystem::path settings_path;  // default: simple_settings_path()
    std::vector<std::filesystem::path> machine_folders;  // where the default machine file is looked for
};

class SimpleConverter {
public:
    SimpleConverter(SimpleConverterPorts ports, SimpleConverterSink* sink = nullptr);
    ~SimpleConverter();
    SimpleConverter(const SimpleConverter&) = delete;
    SimpleConverter& operator=(const SimpleConverter&) = delete;

    void set_sink(SimpleConverterSink* sink) { sink_ = sink; }

    // The window's fields (the view keeps them in step with its widgets).
    std::string job;
    std::string machine;
    std::string out;
    std::string direction;
    std::string order;
    bool include_disabled = false;

    // "Seç…" of the three rows: set the field when a file or folder was chosen.
    void choose_job();
    void choose_machine();
    void choose_output();
    // "▶  Dönüştür".
    void run();
    // "Klasörü aç": only when the output folder exists.
    void open_output();
    // A file of the list was chosen.
    void show_file(std::size_t index);

    const std::vector<std::string>& files() const { return files_; }
    const std::string& text() const { return text_; }
    bool running() const { return running_; }

private:
    void clear_text();
    void append(const std::string& text);
    void replace(const std::string& text);
    void set_files(std::vector<std::string> files);
    void set_run_enabled(bool enabled);
    void finished_ok(const Result& result, const std::string& out_dir);
    void finished_failed(const std::string& trace, const std::string& message);

    SimpleConverterPorts ports_;
    SimpleConverterSink* sink_;
    std::vector<std::string> files_;
    std::string files_dir_;  // output folder of the run the list comes from
    std::string text_;
    bool running_ = false;
};

}  // namespace kelvio::app
