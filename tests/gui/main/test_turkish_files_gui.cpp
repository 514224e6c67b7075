// A day's files under Turkish names through the window's own commands: open,
// save as, NC. Run on Windows too (under Wine), where a narrow path reads the
// ANSI code page and a name outside it comes out as another name.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/main/main.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/textnum.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::MainWindowDriver;
namespace fs = std::filesystem;

namespace {

class TurkishFiles : public kelvio::testing::MainWindowTest {};

// The names in a folder as the file system holds them, read back as text.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(utf8_of(e.path().filename()));
    return out;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Turkish letters that a text read in the wrong code page shows instead.
bool reads_wrong(const std::string& text) {
    for (const char* odd : {"\xC3\x83", "\xC3\x84", "\xC3\x85", "\xC3\x82"})  // Ã Ä Å Â
        if (text.find(odd) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_F(TurkishFiles, OpenSaveAsAndNcKeepTheNames) {
    KELVIO_NEED_TK(ip);
    const fs::path folder = dir / path_from_utf8("İş emirleri");
    const fs::path out = dir / path_from_utf8("NC çıktısı");
    fs::create_directories(folder);
    fs::copy_file(fs::path(KELVIO_SOURCE_ROOT) / "examples" / "sash.jbx", folder / path_from_utf8("Parça Ü.jbx"));
    json::Json cfg = json::Json::object();
    cfg["out"] = utf8_of(out);
    write_file_durable(CFG_FILE, json::dump(cfg, 2));

    MainWindowDriver w(ip, "", prompter);
    ASSERT_NE(w.setup(), nullptr);

    // Open through the window's command, as the file box gives the name.
    const std::string opened = utf8_of(folder / path_from_utf8("Parça Ü.jbx"));
    prompter.answer(std::optional<fs::path>(folder / path_from_utf8("Parça Ü.jbx")));
    w.open_dialog();
    ASSERT_TRUE(prompter.of_kind("error").empty()) << prompter.of_kind("error")[0].text;
    EXPECT_EQ(w.doc().path, opened);
    EXPECT_EQ(w.doc().job.job->s("JIdentNo"), "Pencere 12");
    EXPECT_NE(ip.call({"wm", "title", "."}).find("Parça Ü.jbx"), std::string::npos) << ip.call({"wm", "title", "."});

    // Save as another Turkish name: the file is where the name says.
    prompter.answer(std::optional<fs::path>(folder / path_from_utf8("Kopya ĞŞİ")));
    ASSERT_TRUE(w.save_as());
    const std::string copy = utf8_of(folder / path_from_utf8("Kopya ĞŞİ.jbx"));
    EXPECT_EQ(w.doc().path, copy);
    EXPECT_TRUE(has(names_in(folder), "Kopya ĞŞİ.jbx")) << ::testing::PrintToString(names_in(folder));
    EXPECT_EQ(names_in(folder).size(), 2u) << ::testing::PrintToString(names_in(folder));
    EXPECT_NE(read_file(folder / path_from_utf8("Kopya ĞŞİ.jbx")).find("Pencere 12"), std::string::npos);
    EXPECT_NE(ip.call({"wm", "title", "."}).find("Kopya ĞŞİ.jbx"), std::string::npos) << ip.call({"wm", "title", "."});
    EXPECT_NE(w.status().find("Kopya ĞŞİ.jbx"), std::string::npos) << w.status();

    // The NC through the window's command: review, simulation, result.
    std::string log, first_entry;
    auto give_up = [&ip] { kelvio::testing::destroy_toplevels(ip); };
    const std::string review_title = "NC öncesi işlem ve takım kontrolü";
    const std::string simulation_title = "NC öncesi gerçek takım yolu simülasyonu";
    kelvio::testing::DriveWhen review(
        ip, [&] { return !kelvio::testing::toplevel_titled(ip, review_title).empty(); },
        [&] {
            const std::string d = kelvio::testing::toplevel_titled(ip, review_title);
            kelvio::testing::wait_mapped(ip, d);
            ip.call({d + ".body.foot.go", "invoke"});
        },
        give_up);
    kelvio::testing::DriveWhen simulation(
        ip,
        [&] {
            const std::string d = kelvio::testing::toplevel_titled(ip, simulation_title);
            return !d.empty() && ip.call({d + ".head.title", "cget", "-text"}) != "Simülasyon hazırlanıyor…";
        },
        [&] { ip.call({kelvio::testing::toplevel_titled(ip, simulation_title) + ".ctl.nc", "invoke"}); }, give_up);
    kelvio::testing::DriveWhen result(
        ip, [&] { return !kelvio::testing::toplevel_titled(ip, "NC çıktısı").empty(); },
        [&] {
            const std::string d = kelvio::testing::toplevel_titled(ip, "NC çıktısı");
            kelvio::testing::wait_mapped(ip, d);
            log = ip.call({d + ".body.pane.right.txt", "get", "1.0", "end"});
            first_entry = ip.call({d + ".body.pane.left.lst", "get", "0"});
            for (const std::string& c : ip.split_list(ip.call({"winfo", "children", d + ".body"})))
                if (c.find("buttons") != std::string::npos) ip.call({c + ".ok", "invoke"});
        },
        give_up);
    w.generate();
    EXPECT_TRUE(prompter.of_kind("error").empty()) << prompter.of_kind("error")[0].text;

    const fs::path job_folder = out / "Pencere_12";  // the job's name as the NC writes it
    EXPECT_TRUE(has(names_in(dir), "NC çıktısı")) << ::testing::PrintToString(names_in(dir));
    EXPECT_TRUE(has(names_in(job_folder), "Pencere_12.csv")) << ::testing::PrintToString(names_in(job_folder));
    // The log names the folder as the user gave it (slashes as the output path writes them).
    EXPECT_NE(log.find("NC çıktısı"), std::string::npos) << log;
    EXPECT_NE(log.find("NC çıktısı/Pencere_12/Pencere_12.csv"), std::string::npos) << log;
    EXPECT_FALSE(reads_wrong(log)) << log;
    EXPECT_NE(first_entry.find("Pencere_12.csv"), std::string::npos) << first_entry;
    EXPECT_FALSE(reads_wrong(first_entry)) << first_entry;
}
