// The stand-alone converter window on a real display: a run on the worker
// thread fills the list and the log through the event loop.
#include "support/gui.hpp"

#include <thread>

#include "app/shell/simple_converter_view.hpp"
#include "kelvio/base/fileio.hpp"
#include "support/common.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;

// The conversion itself is a lambda, so what is tested is the window around it: three entries feed
// a run, the run happens off the Tk thread, and its log line and file come back through the event
// loop.
TEST(SimpleConverterGui, RunOnTheWorkerThenPreviewAFile) {
    KELVIO_NEED_TK(ip);
    test::TempDir dir("kelvio-simple-gui");
    const fs::path out = dir.path() / "out";
    fs::create_directories(out / "J");
    write_file_durable(dir.path() / "a.jbx", "[JOB]\n");
    write_file_durable(dir.path() / "m.mcf", "[MACHINE]\n");
    // The byte FD is "ı" in the Turkish single-byte code page and is not valid UTF-8 here, so the
    // preview below can read "Kesım" only if the file is decoded as such. The escape ends before
    // "m", which is no hex digit.
    write_file_durable(out / "J" / "J.csv", "N;Kes\xfdm\r\n");

    tk::FakePrompter prompter;
    std::thread::id worker_id;
    SimpleConverterPorts ports;
    ports.prompter = &prompter;
    ports.settings_path = dir.path() / ".morvak.json";
    ports.convert = [&](const std::string&, const std::string&, const std::string&, const ConvertOptions& o) {
        // Written on the worker and read only after the button is enabled again, when the run is
        // over.
        worker_id = std::this_thread::get_id();
        o.log("İş: a");
        Result r;
        r.files = {utf8_of(out / "J" / "J.csv")};
        return r;
    };
    SimpleConverterWindow w(ip, ".sc", ports);
    // Each entry is emptied first, since text already in it would be joined to the inserted path.
    ip.call({w.entry(0), "delete", "0", "end"});
    ip.call({w.entry(0), "insert", "0", utf8_of(dir.path() / "a.jbx")});
    ip.call({w.entry(1), "delete", "0", "end"});
    ip.call({w.entry(1), "insert", "0", utf8_of(dir.path() / "m.mcf")});
    ip.call({w.entry(2), "delete", "0", "end"});
    ip.call({w.entry(2), "insert", "0", utf8_of(out)});
    EXPECT_EQ(ip.call({"wm", "title", ".sc"}), "JBX → CSV + G-kodu  (morvak 0.1.0)");
    kelvio::testing::settle(ip);

    ip.call({w.run_button(), "invoke"});
    // Read before any event is pumped: the button has to be disabled within the click itself, so
    // that a second click cannot start another run.
    EXPECT_EQ(ip.call({w.run_button(), "instate", "disabled"}), "1");
    // The result is not checked here; after a timeout the next line fails.
    kelvio::testing::pump_until(ip, [&] { return ip.call({w.run_button(), "instate", "disabled"}) == "0"; });
    EXPECT_EQ(ip.call({w.run_button(), "instate", "disabled"}), "0");
    EXPECT_NE(worker_id, std::this_thread::get_id());
    // The list shows paths relative to the output folder: out/J/J.csv reads J/J.csv.
    EXPECT_EQ(ip.call({w.file_list(), "get", "0", "end"}), "J/J.csv");
    // "end-1c" leaves out the newline a Tk text widget keeps at its end; the one that remains was
    // added after the logged line.
    EXPECT_EQ(ip.call({w.text_area(), "get", "1.0", "end-1c"}), "İş: a\n");
    EXPECT_TRUE(prompter.calls.empty());

    ip.call({w.file_list(), "selection", "set", "0"});
    // Tk sends this event for user actions, not for a selection set by a command, so it is
    // generated by hand.
    ip.call({"event", "generate", w.file_list(), "<<ListboxSelect>>"});
    kelvio::testing::settle(ip);
    EXPECT_EQ(ip.call({w.text_area(), "get", "1.0", "end-1c"}), "N;Kesım\r\n");
    // The settings were kept for the next start.
    EXPECT_NE(read_file(dir.path() / ".morvak.json").find("\"mcf\": "), std::string::npos);
}
