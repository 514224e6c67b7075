/*
 * Holds the state and actions of a small converter window without drawing it: choices in public
 * fields, dialogs and the conversion behind ports, display changes reported to an optional sink.
 * run checks the choices, saves them and starts a worker, which never touches the object directly
 * but posts log lines and the result to the mailbox. finished_ok or finished_failed then ends the
 * run and allows the next one. The ports must include a prompter, since it has no default here.
 */
#include "app/shell/simple_converter.hpp"

#include <nlohmann/json.hpp>

#include <system_error>
#include <thread>
#include <utility>

#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/platform/data_protection.hpp"

namespace fs = std::filesystem;

namespace kelvio::app {

// direction_of reads these by their beginning, so a new choice must start with its digit or with
// MCF.
const std::vector<std::string> DIRECTION_CHOICES = {DIRECTION_FROM_MCF, "0  (L → R)", "1  (L ← R)"};
const std::vector<std::string> ORDER_CHOICES = {"auto", "simu", "tool_desc", "jbx", "x"};

namespace {

bool is_file(const std::string& path) {
    // With an error code, an unreadable path counts as no file instead of throwing.
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path_from_utf8(path), ec);
}

}  // namespace

fs::path simple_settings_path() { return platform::home_folder() / ".morvak.json"; }

SimpleSettings read_simple_settings(const fs::path& path) {
    SimpleSettings s;
    try {
        const json::Json j = json::parse(read_file(path), marks::data(".morvak.json"));
        if (!j.is_object()) return s;
        // A key that is missing or not a string leaves its field without a value, so one odd entry
        // does not cost the others.
        auto take = [&](const char* key, std::optional<std::string>& field) {
            auto it = j.find(key);
            if (it != j.end() && it->is_string()) field = it->get<std::string>();
        };
        take("jbx", s.jbx);
        take("mcf", s.mcf);
        take("out", s.out);
        take("dir", s.dir);
        take("order", s.order);
    } catch (...) {
        // Returns a fresh object, so that a failure halfway does not give half of the settings.
        return SimpleSettings{};
    }
    return s;
}

// The function is noexcept, so an exception that got past the catch would end the program. Fields
// without a value are written as "", which the constructor reads as none.
void write_simple_settings(const fs::path& path, const SimpleSettings& settings) noexcept {
    try {
        json::Json j = json::Json::object();
        j["jbx"] = settings.jbx.value_or("");
        j["mcf"] = settings.mcf.value_or("");
        j["out"] = settings.out.value_or("");
        j["dir"] = settings.dir.value_or("");
        j["order"] = settings.order.value_or("");
        write_file_durable(path, json::dump(j, 2));
    } catch (...) {
        // The settings are a convenience: a failed write changes nothing else.
    }
}

// The order of the folders is the order of preference: the first that holds the file wins. An
// empty result means that no default was found, and run then asks for a machine file.
std::string default_machine_file(const std::vector<fs::path>& folders) {
    for (const auto& folder : folders) {
        if (folder.empty()) continue;
        const fs::path candidate = folder / "machines" / "MX_340_70" / "MX_340_70.mcf";
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return utf8_of(candidate);
    }
    return {};
}

// No value means that the direction is left to the machine file. Otherwise the first character
// decides: "1  (L ← R)" gives 1. Text that begins with neither MCF nor a digit throws, and run
// shows the message.
std::optional<long long> direction_of(const std::string& choice) {
    if (choice.rfind("MCF", 0) == 0) return std::nullopt;
    if (!choice.empty() && choice[0] >= '0' && choice[0] <= '9') return choice[0] - '0';
    throw InvalidValue("Makine yönü geçersiz: '" + choice + "'");
}

std::string relative_to(const std::string& file, const std::string& folder) {
    std::error_code ec;
    fs::path f = fs::absolute(path_from_utf8(file), ec);
    if (ec) return file;
    fs::path base = fs::absolute(path_from_utf8(folder), ec);
    if (ec) return file;
    // Purely a matter of path text, after both sides are made absolute: /a/out/x.nc seen from
    // /a/out gives x.nc. Paths with no common root, such as two Windows drives, give an empty
    // result, and the name is then kept as it came.
    fs::path rel = f.lexically_normal().lexically_relative(base.lexically_normal());
    if (rel.empty()) return file;
    return utf8_of(rel);
}

// Fills in the ports left empty before anything uses them; the settings path must be known before
// the settings are read. Tests or other hosts can pass their own worker, converter or mailbox.
SimpleConverter::SimpleConverter(SimpleConverterPorts ports, SimpleConverterSink* sink)
    : ports_(std::move(ports)), sink_(sink) {
    if (!ports_.mailbox) ports_.mailbox = std::make_shared<tk::Mailbox>();
    if (!ports_.start_worker) {
        ports_.start_worker = [](std::function<void()> work) { std::thread(std::move(work)).detach(); };
    }
    if (!ports_.convert) {
        ports_.convert = [](const std::string& j, const std::string& m, const std::string& o,
                            const ConvertOptions& opts) { return kelvio::convert(j, m, o, "", "", opts); };
    }
    if (ports_.settings_path.empty()) ports_.settings_path = simple_settings_path();

    const SimpleSettings s = read_simple_settings(ports_.settings_path);
    // An empty stored value counts as none.
    auto given = [](const std::optional<std::string>& v) { return v && !v->empty(); };
    job = given(s.jbx) ? *s.jbx : std::string();
    machine = given(s.mcf) ? *s.mcf : default_machine_file(ports_.machine_folders);
    out = given(s.out) ? *s.out : utf8_of(platform::home_folder() / "NC_Out");
    direction = given(s.dir) ? *s.dir : std::string(DIRECTION_FROM_MCF);
    order = given(s.order) ? *s.order : std::string("auto");
}

SimpleConverter::~SimpleConverter() {
    // A worker still running posts into a closed box: nothing reaches this
    // object after it is gone.
    ports_.mailbox->close();
}

void SimpleConverter::choose_job() {
    auto p = ports_.prompter->open_file("", {{"JBX", {"*.jbx"}}, {"Tümü", {"*.*"}}});
    // A cancelled dialog gives no value and leaves the earlier choice in place; the other two
    // choosers do the same.
    if (p) job = utf8_of(*p);
}

void SimpleConverter::choose_machine() {
    auto p = ports_.prompter->open_file("", {{"Makine parametreleri", {"*.mcf"}}, {"Tümü", {"*.*"}}});
    if (p) machine = utf8_of(*p);
}

void SimpleConverter::choose_output() {
    auto p = ports_.prompter->choose_folder("");
    if (p) out = utf8_of(*p);
}

void SimpleConverter::run() {
    if (running_) return;
    if (!is_file(job)) {
        ports_.prompter->error("Hata", "JBX dosyası seçin");
        return;
    }
    if (!is_file(machine)) {
        ports_.prompter->error("Hata", "Makine (.mcf) dosyası seçin");
        return;
    }
    // Saved before the conversion starts, so the choices are remembered even if it fails.
    write_simple_settings(ports_.settings_path, SimpleSettings{job, machine, out, direction, order});
    std::optional<long long> dir;
    try {
        dir = direction_of(direction);
    } catch (const Error& e) {
        ports_.prompter->error("Hata", marked_message(e));
        return;
    }
    clear_text();
    set_files({});
    // Sets running_, which makes a second call of run return at once until one of the finished
    // methods has been called.
    set_run_enabled(false);

    ConvertOptions options;
    options.machine_direction = dir;
    options.order = order;
    options.include_disabled = include_disabled;
    // The worker shares ownership of the mailbox, so it can still post after this object is gone.
    // It uses this only inside the posted functions.
    auto box = ports_.mailbox;
    // The log pane shows each line in the window's language: the converter's
    // own lines taken apart, their names and files as they are.
    options.log = [box, this](const std::string& line) { box->post([this, line] { append(i18n::tr(line) + "\n"); }); };
    options.log_parts = [box, this](const std::string& pattern, const std::vector<LogValue>& values) {
        box->post([this, line = i18n::marked_log_line(pattern, values)] { append(i18n::tr(line) + "\n"); });
    };
    // The paths and options go into the worker by value, so changes made in the window during a
    // run do not reach it.
    auto work = [box, this, conv = ports_.convert, j = job, m = machine, o = out, options = std::move(options)] {
        // An exception leaving a thread's function would terminate the program, so each failure is
        // turned into a message for the mailbox.
        try {
            Result r = conv(j, m, o, options);
            box->post([this, r = std::move(r), o] { finished_ok(r, o); });
        } catch (const std::exception& e) {
            box->post([this, trace = runtime::failure_trace(e), msg = std::string(marked_message(e))] {
                finished_failed(trace, msg);
            });
        } catch (...) {
            box->post([this] { finished_failed("Bilinmeyen hata\n", "Bilinmeyen hata"); });
        }
    };
    try {
        ports_.start_worker(std::move(work));
    } catch (const std::exception& e) {
        // No thread could be started: the run never began.
        finished_failed(runtime::failure_trace(e), marked_message(e));
    }
}

void SimpleConverter::finished_ok(const Result& result, const std::string& out_dir) {
    std::vector<std::string> shown;
    shown.reserve(result.files.size());
    for (const auto& f : result.files) shown.push_back(relative_to(f, out_dir));
    // Set before set_files, so that a sink that asks for a file as soon as the list changes gets
    // it from the new folder.
    files_dir_ = out_dir;
    set_files(std::move(shown));
    if (!result.warnings.empty()) {
        append("\n" +
               i18n::tr(i18n::counted(static_cast<long long>(result.warnings.size()), "uyarı") +
                        " var - yukarıdaki listeyi kontrol edin.") +
               "\n");
    }
    set_run_enabled(true);
}

void SimpleConverter::finished_failed(const std::string& trace, const std::string& message) {
    // Ends the trace with exactly one added newline if it lacks one; an empty trace adds nothing.
    append(trace.empty() || trace.back() == '\n' ? trace : trace + "\n");
    ports_.prompter->error("Hata", message);
    // Comes after the error dialog, so run stays refused until the dialog call has returned.
    set_run_enabled(true);
}

void SimpleConverter::open_output() {
    std::error_code ec;
    const fs::path p = path_from_utf8(out);
    // Uses the folder chosen now, which may differ from files_dir_, the folder of the listed
    // results.
    if (out.empty() || !fs::is_directory(p, ec)) return;
    if (ports_.open_folder) ports_.open_folder(p);
}

void SimpleConverter::show_file(std::size_t index) {
    if (index >= files_.size()) return;
    // The folder is that of the run that made the list, not the current out. If a listed name is
    // an absolute path, joining yields that path alone.
    const fs::path p = path_from_utf8(files_dir_) / path_from_utf8(files_[index]);
    try {
        // Read as Windows-1254, the Turkish code page, and turned into text for the pane. A file
        // that cannot be read shows the reason in its place.
        replace(text::decode_replace(read_file(p), text::Encoding::Cp1254));
    } catch (const std::exception& e) {
        replace(e.what());
    }
}

void SimpleConverter::clear_text() {
    // The text is changed before the sink is told, here and in the methods below, so a sink that
    // reads the state back sees the new one. Without a sink just the state changes.
    text_.clear();
    if (sink_) sink_->text_cleared();
}

void SimpleConverter::append(const std::string& t) {
    text_ += t;
    if (sink_) sink_->text_appended(t);
}

void SimpleConverter::replace(const std::string& t) {
    text_ = t;
    if (sink_) sink_->text_replaced(t);
}

void SimpleConverter::set_files(std::vector<std::string> files) {
    files_ = std::move(files);
    if (sink_) sink_->files_changed(files_);
}

void SimpleConverter::set_run_enabled(bool enabled) {
    // The one place where running_ changes, which keeps it the opposite of what the sink was last
    // told.
    running_ = !enabled;
    if (sink_) sink_->run_enabled(enabled);
}

}  // namespace kelvio::app
