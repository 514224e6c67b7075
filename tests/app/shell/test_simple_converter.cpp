// The stand-alone converter window's presenter: its settings file, the
// checks before a run, the run on a worker thread whose every window change
// arrives through the mailbox, and the file preview.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <system_error>
#include <thread>

#include "app/shell/i18n.hpp"
#include "app/shell/simple_converter.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/platform/data_protection.hpp"
#include "support/common.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;

namespace {

// Drives SimpleConverter without a display: the fixture supplies ports that record or fake its
// prompts, worker start, conversion and folder opening, and this sink turns the window's callbacks
// into short strings whose order can be compared. A run passes its work to start_worker, which
// here only stores it; run_worker() then executes it on a real thread, and box->drain() applies
// the results on the test's own thread. Tests keep the order run, run_worker, drain before they
// look at what a worker produced. Windows made in one test share the fixture's prompter, calls and
// sink, so earlier entries remain unless cleared.
struct RecordingSink : SimpleConverterSink {
    std::vector<std::string> events;
    void text_cleared() override { events.push_back("clear"); }
    void text_appended(const std::string& t) override { events.push_back("append:" + t); }
    void text_replaced(const std::string& t) override { events.push_back("replace:" + t); }
    void files_changed(const std::vector<std::string>& f) override {
        // Only the number of files is recorded, so "files:0" stands for an emptied list; the paths
        // themselves are checked through files().
        events.push_back("files:" + std::to_string(f.size()));
    }
    void run_enabled(bool e) override { events.push_back(e ? "enabled" : "disabled"); }
};

// A path as the conversion's log writes it: the output folder takes forward
// slashes, also on Windows.
std::string as_written(const fs::path& p) {
    std::string s = utf8_of(p);
    // Replacing bytes is correct in UTF-8, because a backslash byte never occurs inside a
    // multi-byte character.
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

void write(const fs::path& p, const std::string& bytes) {
    // The folders come first because tests pass nested paths, such as
    // machines/MX_340_70/MX_340_70.mcf, below a temporary folder that starts without them.
    fs::create_directories(p.parent_path());
    write_file_durable(p, bytes);
}

class SimpleConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The name holds a space and letters outside ASCII, so tests that use this job also check
        // that its path survives the trip through UTF-8 text.
        job = dir.path() / path_from_utf8("İş 1.jbx");
        mcf = dir.path() / "m.mcf";
        write(job, "[JOB]\n");
        write(mcf, "[MACHINE]\n");
    }

    // Builds a fresh set of ports bound to this fixture. The mailbox pointer is copied at this
    // moment, so a test that replaces box must do so before calling ports().
    SimpleConverterPorts ports() {
        SimpleConverterPorts p;
        p.prompter = &prompter;
        p.mailbox = box;
        p.settings_path = dir.path() / ".morvak.json";
        // Nothing runs here: the work waits in workers, which lets a test look at the window
        // between the start of a run and its end.
        p.start_worker = [this](std::function<void()> w) { workers.push_back(std::move(w)); };
        p.convert = [this](const std::string& j, const std::string& m, const std::string& o,
                           const ConvertOptions& opts) {
            // The call is recorded before it is forwarded, so a conversion that throws is still
            // counted. Forwarding reads the member convert at call time, so a test may assign it
            // before or after ports().
            calls.push_back({j, m, o, opts.machine_direction, opts.order, opts.include_disabled});
            return convert(j, m, o, opts);
        };
        p.open_folder = [this](const fs::path& f) { opened.push_back(f); };
        return p;
    }
    // Runs the started worker on its own thread and waits for it.
    void run_worker() {
        // A failed ASSERT returns from this helper, so workers[0] is not read when nothing was
        // started. It also proves that a second run() queued no further work.
        ASSERT_EQ(workers.size(), 1u);
        std::thread t(std::move(workers[0]));
        // Joining makes what the worker wrote, such as calls, visible to the test thread without a
        // lock.
        t.join();
        workers.clear();
    }
    std::string settings_text() { return read_file(dir.path() / ".morvak.json"); }

    // Holds copies of the arguments and of the checked options, since the references passed to the
    // conversion need not outlive the call.
    struct Call {
        std::string job, mcf, out;
        std::optional<long long> direction;
        std::string order;
        bool include_disabled;
    };
    test::TempDir dir{"kelvio-simple"};
    fs::path job, mcf;
    tk::FakePrompter prompter;
    std::shared_ptr<tk::Mailbox> box = std::make_shared<tk::Mailbox>();
    std::vector<std::function<void()>> workers;
    std::vector<Call> calls;
    std::vector<fs::path> opened;
    RecordingSink sink;
    // The default conversion logs nothing and returns an empty Result, so a test that leaves it in
    // place gets a run without files, warnings or text.
    std::function<Result(const std::string&, const std::string&, const std::string&, const ConvertOptions&)>
        convert = [](const std::string&, const std::string&, const std::string&, const ConvertOptions&) {
            return Result{};
        };
};

}  // namespace

TEST_F(SimpleConverterTest, FieldsStartFromTheSettingsElseTheirDefaults) {
    const fs::path folder_a = dir.path() / "a";  // holds no machine
    const fs::path folder_b = dir.path() / "b";
    const fs::path folder_c = dir.path() / "c";
    write(folder_b / "machines/MX_340_70/MX_340_70.mcf", "x");
    write(folder_c / "machines/MX_340_70/MX_340_70.mcf", "x");
    {
        auto p = ports();
        // Folders are tried in order: a has no machine, b and c both have one, and b must win.
        p.machine_folders = {folder_a, folder_b, folder_c};
        SimpleConverter w(p);
        EXPECT_EQ(w.job, "");
        // Compared as paths, not as strings, so a difference between slash and backslash does not
        // fail the test on Windows.
        EXPECT_EQ(fs::path(w.machine), folder_b / "machines/MX_340_70/MX_340_70.mcf");
        EXPECT_EQ(fs::path(w.out), platform::home_folder() / "NC_Out");
        EXPECT_EQ(w.direction, "MCF'den");
        EXPECT_EQ(w.order, "auto");
        EXPECT_FALSE(w.include_disabled);
    }
    struct Case {
        const char* file;
        const char* job;
        const char* order;
    };
    // The first text needs the js delimiter because its direction value ends in a bracket followed
    // by a quote, which would close a plain raw string early.
    const Case cases[] = {
        {R"js({"jbx": "/iş/a.jbx", "mcf": "/m.mcf", "out": "/çıktı", "dir": "1  (L ← R)", "order": "x"})js",
         "/iş/a.jbx", "x"},
        {"{bozuk", "", "auto"},          // unreadable: empty settings
        {"[1, 2]", "", "auto"},          // not an object
        {R"({"jbx": 5, "order": ""})", "", "auto"},  // not a text, empty text
    };
    for (const auto& c : cases) {
        write(dir.path() / ".morvak.json", c.file);
        auto p = ports();
        p.machine_folders = {folder_c};
        SimpleConverter w(p);
        EXPECT_EQ(w.job, c.job) << c.file;
        EXPECT_EQ(w.order, c.order) << c.file;
        // An expected job marks the one readable case. Its stored machine is kept as text even
        // though folder_c offers another; in the other cases no machine is stored and the search
        // in folder_c fills the field.
        if (c.job[0] != '\0') {
            EXPECT_EQ(w.machine, "/m.mcf");
            EXPECT_EQ(w.out, "/çıktı");
            EXPECT_EQ(w.direction, "1  (L ← R)");
        } else {
            EXPECT_EQ(fs::path(w.machine), folder_c / "machines/MX_340_70/MX_340_70.mcf") << c.file;
        }
    }
}

TEST_F(SimpleConverterTest, MissingJobOrMachineFileStopsBeforeAnythingChanges) {
    struct Case {
        bool job_ok, mcf_ok;
        const char* message;
    };
    // The second case lacks both files and expects the job's message, which fixes the order of the
    // checks: job first, then machine, with one box per attempt.
    const Case cases[] = {{false, true, "JBX dosyası seçin"},
                          {false, false, "JBX dosyası seçin"},
                          {true, false, "Makine (.mcf) dosyası seçin"}};
    for (const auto& c : cases) {
        // The prompter is shared by the three windows, so it is emptied to let each case count
        // exactly one box. The sink is not emptied, so the check after the loop covers all three.
        prompter.calls.clear();
        SimpleConverter w(ports(), &sink);
        w.job = c.job_ok ? utf8_of(job) : utf8_of(dir.path() / "yok.jbx");
        w.machine = c.mcf_ok ? utf8_of(mcf) : utf8_of(dir.path());  // a folder is no file
        w.run();
        ASSERT_EQ(prompter.calls.size(), 1u);
        EXPECT_EQ(prompter.calls[0].kind, "error");
        EXPECT_EQ(prompter.calls[0].title, "Hata");
        EXPECT_EQ(prompter.calls[0].text, c.message);
    }
    EXPECT_TRUE(workers.empty());
    EXPECT_TRUE(sink.events.empty());
    // The settings are saved only after the checks pass, so a refused run leaves no settings file
    // behind.
    EXPECT_FALSE(fs::exists(dir.path() / ".morvak.json"));
}

TEST_F(SimpleConverterTest, ARunSavesTheSettingsAndTheWorkerChangesTheWindowOnlyThroughTheMailbox) {
    const fs::path out = dir.path() / path_from_utf8("çıktı");
    // The folder is captured by value because the member convert outlives this local variable.
    convert = [out](const std::string&, const std::string&, const std::string&, const ConvertOptions& o) {
        o.log("İş: a");
        o.log("UYARI: D: takım yok");
        Result r;
        r.files = {utf8_of(out / "IS_1" / "IS_1.csv"), utf8_of(out / "IS_1" / "macros" / "L10001.nc")};
        // Two warnings are returned but only one was logged, so the "2" in the closing note must
        // come from the result and not from counting log lines.
        r.warnings = {"D: takım yok", "C: takım yok"};
        return r;
    };
    SimpleConverter w(ports(), &sink);
    w.job = utf8_of(job);
    w.machine = utf8_of(mcf);
    w.out = utf8_of(out);
    w.direction = "1  (L ← R)";
    w.order = "tool_desc";
    w.include_disabled = true;
    w.run();
    // These three events happen inside run() itself, before the worker has done anything: old text
    // and files go first, then the button is disabled.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"clear", "files:0", "disabled"}));
    EXPECT_TRUE(w.running());
    w.run();  // the button is disabled: a second run does not start
    run_worker();

    // The worker has finished, yet the window is unchanged until the GUI thread drains.
    EXPECT_EQ(w.text(), "");
    EXPECT_TRUE(w.running());
    // Two posts come from the two log calls; the third ends the run and brings the warning note,
    // the file list and the enabled button together.
    EXPECT_EQ(box->drain(), 3u);
    EXPECT_EQ(w.text(), "İş: a\nUYARI: D: takım yok\n\n2 uyarı var - yukarıdaki listeyi kontrol edin.\n");
    // The result holds full paths under the output folder, while the list shows them relative to
    // it: out/IS_1/IS_1.csv becomes IS_1/IS_1.csv, with the platform's separators.
    EXPECT_EQ(w.files(), (std::vector<std::string>{utf8_of(fs::path("IS_1") / "IS_1.csv"),
                                                   utf8_of(fs::path("IS_1") / "macros" / "L10001.nc")}));
    EXPECT_FALSE(w.running());
    EXPECT_EQ(sink.events.back(), "enabled");
    EXPECT_TRUE(prompter.calls.empty());

    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].job, utf8_of(job));
    EXPECT_EQ(calls[0].mcf, utf8_of(mcf));
    EXPECT_EQ(calls[0].out, utf8_of(out));
    EXPECT_EQ(calls[0].direction, std::optional<long long>(1));
    EXPECT_EQ(calls[0].order, "tool_desc");
    EXPECT_TRUE(calls[0].include_disabled);

    const auto j = nlohmann::ordered_json::parse(settings_text());
    // Comparing dumps of ordered JSON checks the order of the keys as well as their values. It
    // also shows that include_disabled, although set to true above, is not stored.
    EXPECT_EQ(j.dump(), nlohmann::ordered_json({{"jbx", utf8_of(job)},
                                                {"mcf", utf8_of(mcf)},
                                                {"out", utf8_of(out)},
                                                {"dir", "1  (L ← R)"},
                                                {"order", "tool_desc"}})
                            .dump());
    EXPECT_NE(settings_text().find("\n  \"dir\": \"1  (L ← R)\""), std::string::npos);  // indent 2, UTF-8 kept
}

TEST_F(SimpleConverterTest, DirectionChoicesAndRunsWithoutWarnings) {
    // This choice gives no value, so machine_direction stays unset, which differs from an explicit
    // 0.
    EXPECT_EQ(direction_of("MCF'den"), std::nullopt);
    EXPECT_EQ(direction_of("0  (L → R)"), std::optional<long long>(0));
    EXPECT_EQ(direction_of("1  (L ← R)"), std::optional<long long>(1));
    EXPECT_THROW(direction_of("ters"), InvalidValue);

    SimpleConverter w(ports(), &sink);
    w.job = utf8_of(job);
    w.machine = utf8_of(mcf);
    w.direction = "ters";  // only a hand-edited settings file holds such a value
    w.run();
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].text, "Makine yönü geçersiz: 'ters'");
    // The direction is read before a worker is started, so a bad value ends in a box and the same
    // window can run again once it is corrected.
    EXPECT_TRUE(workers.empty());

    w.direction = "MCF'den";
    w.run();
    run_worker();
    box->drain();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].direction, std::nullopt);
    EXPECT_EQ(w.text(), "");  // no warnings: no note
}

TEST_F(SimpleConverterTest, AFailedRunLogsItsTraceShowsItsMessageAndEnablesTheButton) {
    // The return type must be written out: a lambda that only throws is deduced as void and would
    // not convert to a function returning Result.
    convert = [](const std::string&, const std::string&, const std::string&, const ConvertOptions& o) -> Result {
        o.log("İş: a");
        throw NotFound("Makine dosyası bulunamadı");
    };
    SimpleConverter w(ports(), &sink);
    w.job = utf8_of(job);
    w.machine = utf8_of(mcf);
    w.run();
    run_worker();
    // The worker has already failed here, yet no box is shown, since the prompter may be used only
    // when the GUI thread drains.
    EXPECT_TRUE(prompter.calls.empty());
    box->drain();
    const std::string trace = runtime::failure_trace(NotFound("Makine dosyası bulunamadı"));
    // The log line from before the failure is kept, the trace follows it, and a line break is
    // added only if the trace does not end in one.
    EXPECT_EQ(w.text(), "İş: a\n" + trace + (trace.back() == '\n' ? "" : "\n"));
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].kind, "error");
    EXPECT_EQ(prompter.calls[0].title, "Hata");
    EXPECT_EQ(prompter.calls[0].text, "Makine dosyası bulunamadı");
    EXPECT_FALSE(w.running());
    EXPECT_TRUE(w.files().empty());
}

TEST_F(SimpleConverterTest, AWorkerThatCannotStartEndsTheRunWithAnErrorBox) {
    auto p = ports();
    // The failure arises inside run() on the calling thread, so the test needs no drain: the box
    // and the enabled button are there when run() returns.
    p.start_worker = [](std::function<void()>) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); };
    SimpleConverter w(p, &sink);
    w.job = utf8_of(job);
    w.machine = utf8_of(mcf);
    w.run();
    EXPECT_FALSE(w.running());
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].title, "Hata");
    EXPECT_EQ(sink.events.back(), "enabled");
}

TEST_F(SimpleConverterTest, AWindowClosedDuringARunGetsNothingFromTheWorker) {
    std::function<void()> work;
    {
        SimpleConverter w(ports(), &sink);
        w.job = utf8_of(job);
        w.machine = utf8_of(mcf);
        w.run();
        // The work is taken out while the window still lives and is run after its destruction, so
        // it must not touch the window's members.
        work = std::move(workers[0]);
    }
    const auto before = sink.events.size();
    std::thread t(std::move(work));
    t.join();
    // Zero means that nothing the worker sent after the window's end was delivered, its final
    // message included.
    EXPECT_EQ(box->drain(), 0u);
    EXPECT_EQ(sink.events.size(), before);
}

TEST_F(SimpleConverterTest, AChosenFileIsShownAsCp1254TextAndAFailureAsItsMessage) {
    const fs::path out = dir.path() / "out";
    // In code page 1254 byte FD is ı and DE is Ş, while 81 has no character and must appear as
    // U+FFFD, the bytes EF BF BD expected below. The CR LF pair stays as it is.
    write(out / "J" / "J.csv", std::string("Kes\xfdm;\x81;\xde\r\n"));  // ı, undefined byte, Ş
    convert = [out](const std::string&, const std::string&, const std::string&, const ConvertOptions&) {
        Result r;
        // The second file is listed but never written, so choosing it takes the failure path.
        r.files = {utf8_of(out / "J" / "J.csv"), utf8_of(out / "J" / "yok.nc")};
        return r;
    };
    SimpleConverter w(ports(), &sink);
    w.job = utf8_of(job);
    w.machine = utf8_of(mcf);
    w.out = utf8_of(out);
    w.run();
    run_worker();
    box->drain();
    w.out = utf8_of(dir.path() / path_from_utf8("başka"));  // the list keeps the folder of its run
    w.show_file(0);
    EXPECT_EQ(w.text(), "Kesım;\xef\xbf\xbd;Ş\r\n");
    EXPECT_EQ(sink.events.back(), "replace:" + w.text());
    w.show_file(1);
    EXPECT_NE(w.text().find("yok.nc"), std::string::npos);
    w.show_file(7);  // no such row: nothing changes
    EXPECT_NE(w.text().find("yok.nc"), std::string::npos);
}

TEST_F(SimpleConverterTest, FileChoicesAndTheOutputFolder) {
    SimpleConverter w(ports());
    // Answers are used in the order they are queued, one for each choose call; the empty one
    // stands for a cancelled dialog.
    prompter.answer(std::optional<fs::path>{u8"/iş/a.jbx"})
        .answer(std::optional<fs::path>{})
        .answer(std::optional<fs::path>{u8"/çıktı"});
    // Set beforehand so that a cancelled choice can be told from one that clears the field.
    w.machine = "önce.mcf";
    w.choose_job();
    w.choose_machine();  // cancelled: unchanged
    w.choose_output();
    EXPECT_EQ(w.job, "/iş/a.jbx");
    EXPECT_EQ(w.machine, "önce.mcf");
    EXPECT_EQ(w.out, "/çıktı");

    w.open_output();  // does not exist: nothing
    EXPECT_TRUE(opened.empty());
    w.out = utf8_of(dir.path());
    w.open_output();
    EXPECT_EQ(opened, (std::vector<fs::path>{dir.path()}));
}

// The log pane reads in the window's language: the converter's own lines and
// the engine's warnings (a real conversion's), their job, file and operation
// names as they are even where a name holds a text of the table, and the
// count of warnings with its noun.
TEST_F(SimpleConverterTest, TheLogReadsInTheWindowsLanguage) {
    // The job's name, and the output folder's below, contain "Kesim", which the table translates.
    // Both must still appear unchanged in every language.
    const fs::path named = dir.path() / "Kesim.jbx";
    // One bar with one cut, and one operation on side 4, which the engine leaves out with a
    // warning. This gives the expected "1 cut, 0 macros, 1 warning".
    write(named, ":JOB\nJIdentNo = Kesim\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n"
                 ":WORK\nWComment = Delikler\nWType = D\nWSide = 4\nWW1 = 8\n");
    const fs::path out = dir.path() / path_from_utf8("Kesim çıktı");
    convert = [](const std::string& j, const std::string& m, const std::string& o, const ConvertOptions& opts) {
        // The qualified name is needed: inside the fixture a plain convert means the member being
        // assigned here, which would call itself.
        return kelvio::convert(j, m, o, "", "", opts);
    };
    const std::string machine = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";
    struct Case {
        const char* lang;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"Türkçe", {"JBX    : Kesim.jbx  (1 bar)", "Makine : MX_340_70  (MX_340_70.mcf)", "Bitti  : 1 kesim, 0 makro, 1 uyarı",
                    "  -> " + as_written(out / "Kesim" / "Kesim.csv"), "1 uyarı var - yukarıdaki listeyi kontrol edin."}},
        {"English", {"JBX    : Kesim.jbx  (1 bar)", "Machine: MX_340_70  (MX_340_70.mcf)",
                     "WARNING: Delikler: end-face machining (side 4) is not supported, left out",
                     "Done   : 1 cut, 0 macros, 1 warning",
                     "  -> " + as_written(out / "Kesim" / "Kesim.csv"), "1 warning — check the list above."}},
        {"Русский", {"JBX        : Kesim.jbx  (1 пруток)", "Станок     : MX_340_70  (MX_340_70.mcf)",
                     "  -> " + as_written(out / "Kesim" / "Kesim.csv"), "1 предупреждение — проверьте список выше."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        i18n::set_language(c.lang);
        box = std::make_shared<tk::Mailbox>();  // a window that goes closes its own
        SimpleConverter w(ports(), &sink);
        w.job = utf8_of(named);
        w.machine = machine;
        w.out = utf8_of(out);
        w.run();
        run_worker();
        box->drain();
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(prompter.calls.empty()) << prompter.calls.front().text;
        // The added line break makes each expected text reach the end of its line, though extra
        // lines and their order are not checked.
        for (const auto& line : c.lines) EXPECT_NE(w.text().find(line + "\n"), std::string::npos) << line << "\n" << w.text();
    }
    // The language is global and outlasts this test, so Turkish is restored for tests that run
    // later in the same process.
    i18n::set_language("Türkçe");
}
