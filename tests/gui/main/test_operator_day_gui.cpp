// A day's work in the main window on a real display, as an operator does
// it, in Turkish and in English: the info pane tells the work's own speed
// and feeds and the title the change, the job check's warnings stay until
// their cause is gone, the plan marks the work the NC leaves out, and the
// status line names the output folder the settings give.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/main/main.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/fileio.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::focus_on;
using kelvio::testing::MainWindowDriver;
using kelvio::testing::settle;
using kelvio::testing::wait_mapped;
namespace fs = std::filesystem;

namespace {

class OperatorDayGui : public kelvio::testing::MainWindowTest,
                       public ::testing::WithParamInterface<std::string> {
protected:
    // The window took the language of its settings: the tests after this
    // one start in Turkish, as a program does.
    void TearDown() override {
        i18n::set_language("Türkçe");
        kelvio::testing::MainWindowTest::TearDown();
    }
    std::string lang() const { return GetParam(); }
    std::string tr(const std::string& text) const { return i18n::tr(text, lang()); }
};

// The top-level window with that title, "" when none.
std::string toplevel(tk::Interp& ip, const std::string& title) {
    for (const std::string& child : ip.split_list(ip.call({"winfo", "children", "."})))
        if (ip.call({"winfo", "class", child}) == "Toplevel" && ip.call({"wm", "title", child}) == title) return child;
    return {};
}

// The value of the info pane's row `key`.
std::string info_value(tk::Interp& ip, const std::string& key) {
    for (const auto& item : ip.split_list(ip.call({MainWindowDriver::info(), "children", ""})))
        if (ip.call({MainWindowDriver::info(), "item", item, "-text"}) == key)
            return ip.call({"lindex", ip.call({MainWindowDriver::info(), "item", item, "-values"}), "0"});
    return "(no row \"" + key + "\")";
}

std::string warnings_text(tk::Interp& ip) { return ip.call({MainWindowDriver::warnings(), "get", "1.0", "end-1c"}); }

// Types `text` into an entry key by key and ends it with Return.
void type_into(tk::Interp& ip, const std::string& entry, const std::string& text) {
    focus_on(ip, entry);
    ip.call({entry, "delete", "0", "end"});
    for (const char c : text) {
        std::string keysym(1, c);
        if (c == '.') keysym = "period";
        if (c == '-') keysym = "minus";
        ip.call({"event", "generate", entry, "<KeyPress>", "-keysym", keysym});
    }
    ip.call({"event", "generate", entry, "<KeyPress>", "-keysym", "Return"});
    settle(ip);
}

// A job of two cuts whose second holds a drill at X 1e400, written as a file.
fs::path write_job(const fs::path& dir) {
    Document doc = Document::new_();
    doc.set(*doc.job.job, "JIdentNo", "GUN");
    BarRec& bar = doc.add_bar("P60", 60, 60, 6000);
    CutRec& first = doc.add_cut(bar, 1000);
    CutRec& second = doc.add_cut(bar, 800);
    doc.add_work(first, "D", 1, {{"WX1", "100"}, {"WY1", "30"}, {"WW1", "8"}, {"WDepth", "5"}});
    doc.add_work(second, "D", 1, {{"WX1", "1e400"}, {"WY1", "30"}, {"WW1", "8"}, {"WDepth", "5"}});
    const fs::path path = dir / "gun.jbx";
    doc.save(utf8_of(path));
    return path;
}

}  // namespace

TEST_P(OperatorDayGui, TheWindowTellsWhatTheMachineWillDo) {
    KELVIO_NEED_TK(ip);
    write_file_durable(CFG_FILE, json::dump(json::Json{{"language", lang()}, {"out", utf8_of(dir / "nc")}}, 2));
    const fs::path job = write_job(dir);
    MainWindowDriver w(ip, utf8_of(job), prompter);
    ASSERT_NE(w.setup(), nullptr);
    ASSERT_TRUE(w.wait_laid_out());
    ASSERT_EQ(w.doc().path, utf8_of(job));
    BarRec& bar = *w.doc().job.bars.at(0);
    CutRec& first = *bar.cuts.at(0);
    WorkRec& drill = *first.works.at(0);
    WorkRec& skipped = *bar.cuts.at(1)->works.at(0);

    // Opened: the check's warning about the drill at 1e400, and its count.
    settle(ip);
    const std::string warned = warnings_text(ip);
    ASSERT_EQ(warned.rfind("⚠ ", 0), 0u) << warned;
    if (lang() == "Türkçe") {
        EXPECT_NE(i18n::plain(w.status()).find("1 uyarı"), std::string::npos) << w.status();
    }
    // Its row says the NC leaves it out, in the warning colour.
    const std::string row = w.plan().plan().row_of(PlanItem(&skipped));
    ASSERT_FALSE(row.empty());
    EXPECT_EQ(ip.call({w.tree(), "item", row, "-text"}), tr("ATLANIR · Delik · Üst · X ? · Y 30 · Ø 8"));
    EXPECT_NE(ip.call({w.tree(), "item", row, "-tags"}).find("warn"), std::string::npos);

    // An edit in the first cut: the warning about the second stays.
    ASSERT_EQ(w.sel(), PlanItem(&first));
    type_into(ip, w.editor().widget("CLength"), "1100");
    ASSERT_EQ(first.s("CLength"), "1100");
    EXPECT_EQ(warnings_text(ip), warned);
    w.expand_plan();
    settle(ip);
    kelvio::testing::screenshot(ip, "operator-day-warnings-" + lang());

    // Ctrl+Q on the first cut's drill: its own speed and feed in the info
    // pane, and the title and status line mark the job changed.
    w.select(PlanItem(&drill));
    settle(ip);
    const std::string by_tool = info_value(ip, tr("Devir / İlerleme"));
    ASSERT_NE(by_tool.find("  (Z F"), std::string::npos) << by_tool;
    const std::string zfeed = by_tool.substr(by_tool.find("  (Z F"));
    const std::string title = tr("İşlem teknolojisi");
    kelvio::testing::DriveWhen technology(
        ip, [&] { return !toplevel(ip, title).empty(); },
        [&] {
            const std::string win = toplevel(ip, title);
            ip.call({win + ".body.e0", "delete", "0", "end"});
            ip.call({win + ".body.e0", "insert", "0", "15000"});
            ip.call({win + ".body.e1", "delete", "0", "end"});
            ip.call({win + ".body.e1", "insert", "0", "450,5"});
            const auto frames = ip.split_list(ip.call({"winfo", "children", win + ".bar"}));
            ip.call({frames.front() + ".ok", "invoke"});
        },
        [&] {
            if (const std::string win = toplevel(ip, title); !win.empty()) ip.call({"destroy", win});
        });
    focus_on(ip, w.tree());
    ip.call({"event", "generate", w.tree(), "<KeyPress>", "-keysym", "q", "-state", "4"});
    settle(ip);
    ASSERT_EQ(drill.s("WTechSpeed"), "15000");
    EXPECT_EQ(info_value(ip, tr("Devir / İlerleme")), "S15000  F450.5" + zfeed);
    EXPECT_EQ(ip.call({"wm", "title", "."}), "Kelvio — gun.jbx *");
    if (lang() == "Türkçe") {
        EXPECT_NE(i18n::plain(w.status()).find("kaydedilmemiş değişiklik"), std::string::npos) << w.status();
    }
    kelvio::testing::screenshot(ip, "operator-day-info-" + lang());

    // Saved and opened again: the same.
    ASSERT_TRUE(w.save());
    w.open_file(utf8_of(job));
    w.select(PlanItem(w.doc().job.bars.at(0)->cuts.at(0)->works.at(0).get()));
    settle(ip);
    EXPECT_EQ(info_value(ip, tr("Devir / İlerleme")), "S15000  F450.5" + zfeed);

    // The cause mended in the field editor: the warning goes.
    WorkRec& again = *w.doc().job.bars.at(0)->cuts.at(1)->works.at(0);
    w.select(PlanItem(&again));
    settle(ip);
    type_into(ip, w.editor().widget("WX1"), "400");
    ASSERT_EQ(again.s("WX1"), "400");
    w.select(PlanItem(w.doc().job.bars.at(0)->cuts.at(0).get()));
    settle(ip);
    EXPECT_EQ(warnings_text(ip), "✔ " + tr("Uyarı yok"));
    const std::string mended = w.plan().plan().row_of(PlanItem(&again));
    EXPECT_EQ(ip.call({w.tree(), "item", mended, "-text"}), tr("Delik · Üst · X 400 · Y 30 · Ø 8"));

    // New settings with another output folder: the status line names it.
    json::Json settings = w.cfg();
    set_setting(settings, "out", utf8_of(dir / path_from_utf8("yeni çıktı")));
    w.presenter().take_settings(settings);
    settle(ip);
    // (The line is cut in its middle to the window's width.)
    EXPECT_TRUE(i18n::plain(w.status()).ends_with("yeni çıktı")) << w.status();
    kelvio::testing::screenshot(ip, "operator-day-status-" + lang());
}

INSTANTIATE_TEST_SUITE_P(Languages, OperatorDayGui, ::testing::Values("Türkçe", "English"),
                         [](const auto& p) { return p.param == "Türkçe" ? std::string("Turkish") : p.param; });
