// Values without a finite number (an overflow, a square root of a negative)
// in a job: the window opens the job at start-up and through "Aç", shows the
// value's default with a warning that names the key, and no such value ever
// keeps the window from starting again.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/fields/edits.hpp"
#include "app/main/main.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::MainWindowDriver;
using kelvio::testing::settle;
namespace fs = std::filesystem;

namespace {

const char* const VALUES[] = {"1e400", "9e999", "sqrt(-1)", "10**400", "floor(1e308*10)"};

class MathValuesGui : public kelvio::testing::MainWindowTest {
protected:
    std::string job_with(const std::string& name, const std::string& cut_keys, const std::string& work_keys) {
        const fs::path p = dir / name;
        write_file_durable(p, ":JOB\nJIdentNo = M1\n:BAR\nBIdentno = P60\nBWidth = 60\nBHeight = 60\nBLength = 6000\n"
                              ":CUT\n" + cut_keys +
                                  ":WORK\nWComment = H1\nWType = D\nWSide = 1\nWY1 = 30\nWW1 = 8\nWDepth = 5\n" +
                                  work_keys);
        return utf8_of(p);
    }
    std::string last_setting() { return json::parse(read_file(CFG_FILE)).value("last", std::string()); }
    std::string warnings(tk::Interp& ip, MainWindowDriver& w) {
        settle(ip);
        return ip.call({w.warnings(), "get", "1.0", "end"});
    }
    std::string tree_text(tk::Interp& ip, MainWindowDriver& w) {
        std::string out;
        std::vector<std::string> rows = ip.split_list(ip.call({w.tree(), "children", ""}));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            out += ip.call({w.tree(), "item", rows[i], "-text"}) + "\n";
            for (const auto& c : ip.split_list(ip.call({w.tree(), "children", rows[i]}))) rows.push_back(c);
        }
        return out;
    }
};

}  // namespace

TEST_F(MathValuesGui, AJobWithSuchAValueOpensAtStartUpAndThroughOpen) {
    for (const char* value : VALUES) {
        SCOPED_TRACE(value);
        const std::string job = job_with("wx.jbx", "CLength = 1000\n", std::string("WX1 = ") + value + "\n");
        // Kept as the last job: every start without a job opens it.
        write_file_durable(CFG_FILE, json::dump(json::Json{{"last", job}}, 2));
        for (int start = 0; start < 2; ++start) {
            KELVIO_NEED_TK(ip);
            MainWindowDriver w(ip, "", prompter);
            EXPECT_EQ(w.doc().path, job);
            ASSERT_NE(w.sel().cut(), nullptr);
            const std::string pane = warnings(ip, w);
            EXPECT_NE(pane.find(std::string("WX1 = '") + value + "'"), std::string::npos) << pane;
            // The plan marks the work the NC leaves out, without an X.
            EXPECT_NE(tree_text(ip, w).find("ATLANIR · Delik · Üst · X ? · "), std::string::npos) << tree_text(ip, w);
            EXPECT_EQ(last_setting(), job);
        }
        EXPECT_TRUE(prompter.of_kind("error").empty());

        // Opened over another job: one job in the plan, the new one.
        {
            KELVIO_NEED_TK(ip);
            const std::string other = job_with("other.jbx", "CLength = 800\n", "WX1 = 100\n");
            MainWindowDriver w(ip, other, prompter);
            ASSERT_EQ(w.doc().path, other);
            prompter.answer(std::optional<fs::path>(job));
            w.open_dialog();
            EXPECT_EQ(w.doc().path, job);
            settle(ip);
            EXPECT_EQ(ip.split_list(ip.call({w.tree(), "children", ""})).size(), 1u);
            EXPECT_EQ(w.sel().cut(), w.doc().job.bars.at(0)->cuts.at(0).get());
            EXPECT_NE(warnings(ip, w).find(std::string("WX1 = '") + value + "'"), std::string::npos);
            EXPECT_EQ(last_setting(), job);
        }
        EXPECT_TRUE(prompter.of_kind("error").empty());
        fs::remove(CFG_FILE);
    }
}

// A part length typed without a finite number is kept as typed, the part
// shows its default, the job saves, and the next start opens it.
TEST_F(MathValuesGui, ATypedPartLengthNeverLocksTheNextStart) {
    for (const char* value : VALUES) {
        SCOPED_TRACE(value);
        const std::string job = job_with("cut.jbx", "CLength = 1000\n", "WX1 = 100\n");
        {
            KELVIO_NEED_TK(ip);
            MainWindowDriver w(ip, job, prompter);
            CutRec& cut = *w.doc().job.bars.at(0)->cuts.at(0);
            w.select(PlanItem(&cut));
            w.fields().on_change(PanelItem(&cut), "CLength", std::string(value));
            EXPECT_EQ(cut.s("CLength"), value);
            EXPECT_NE(tree_text(ip, w).find("KESİM · 0 mm"), std::string::npos) << tree_text(ip, w);
            EXPECT_TRUE(w.save());
        }
        {
            KELVIO_NEED_TK(ip);
            MainWindowDriver w(ip, "", prompter);
            EXPECT_EQ(w.doc().path, job);
            EXPECT_EQ(w.doc().job.bars.at(0)->cuts.at(0)->s("CLength"), value);
        }
        EXPECT_TRUE(prompter.of_kind("error").empty());
        fs::remove(CFG_FILE);
    }
}

// Return commits what was typed, as leaving the field does, and the plan row
// shows the number the NC uses; a value without one makes the NC leave the
// work out, which the row says, with "?" for the number.
TEST_F(MathValuesGui, ReturnCommitsAndThePlanRowShowsWhatTheViewsUse) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    BarRec& bar = w.doc().add_bar("P", 60, 60, 6000);
    CutRec& cut = w.doc().add_cut(bar, 1000);
    WorkRec& work = w.doc().add_work(cut, "D", 1);
    w.rebuild_tree();
    w.select(PlanItem(&work));
    settle(ip);
    const std::string entry = w.editor().widget("WW1");
    ASSERT_FALSE(entry.empty());
    const struct {
        const char* typed;
        const char* row;
    } steps[] = {{"12", "Delik · Üst · X 100 · Y 30 · Ø 12"},
                 {"1e309", "ATLANIR · Delik · Üst · X 100 · Y 30 · Ø ?"},
                 {"sqrt(-1)", "ATLANIR · Delik · Üst · X 100 · Y 30 · Ø ?"},
                 {"14", "Delik · Üst · X 100 · Y 30 · Ø 14"},
                 {"10**400", "ATLANIR · Delik · Üst · X 100 · Y 30 · Ø ?"}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        ip.call({"focus", "-force", entry});
        ip.call({entry, "delete", "0", "end"});
        ip.call({entry, "insert", "0", s.typed});
        ip.eval(ip.call({"bind", entry, "<Return>"}));
        EXPECT_EQ(work.s("WW1"), s.typed);  // before the focus leaves
        EXPECT_EQ(ip.call({"focus"}), entry);
        const std::string rows = tree_text(ip, w);
        EXPECT_NE(rows.find("\n" + std::string(s.row) + "\n"), std::string::npos) << rows;
    }
    EXPECT_TRUE(prompter.of_kind("error").empty());
}

// A bar size typed that does not read ("60mm" in "Genişlik (mm)") is named in
// the warnings pane as soon as it is committed, linked to the bar, and so
// does the job check; the number typed again clears it.
TEST_F(MathValuesGui, ABarSizeThatDoesNotReadIsNamedAsSoonAsItIsTyped) {
    KELVIO_NEED_TK(ip);
    const std::string job = job_with("bar.jbx", "CLength = 1000\n", "WX1 = 100\n");
    MainWindowDriver w(ip, job, prompter);
    BarRec& bar = *w.doc().job.bars.at(0);
    w.select(PlanItem(&bar));
    settle(ip);
    const std::string entry = w.editor().widget("BWidth");
    ASSERT_FALSE(entry.empty());
    const struct {
        const char* typed;
        std::string pane;  // what the pane holds (with a line break at its end)
    } steps[] = {
        {"60mm", "⚠ P60: BWidth = '60mm': '60mm' hesaplanamadı: Geçersiz sözdizimi (konum 1)\n"},
        {"", "⚠ P60: BWidth boş; bar ölçüsü gerekli.\n"},
        {"60", "✔ Uyarı yok"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        ip.call({"focus", "-force", entry});
        ip.call({entry, "delete", "0", "end"});
        ip.call({entry, "insert", "0", s.typed});
        ip.eval(ip.call({"bind", entry, "<Return>"}));
        EXPECT_EQ(bar.s("BWidth"), s.typed);
        EXPECT_EQ(warnings(ip, w), s.pane + "\n");
    }
    // The job check names it too, linked to the bar.
    w.fields().on_change(PanelItem(&bar), "BLength", std::string("abc"));
    w.check_all();
    const std::string pane = warnings(ip, w);
    EXPECT_EQ(pane.rfind("⚠ P60: BLength = 'abc': 'abc' hesaplanamadı: Bilinmeyen değişken: abc\n", 0), 0u) << pane;
    EXPECT_FALSE(ip.split_list(ip.call({w.warnings(), "tag", "ranges", "warning_target_0"})).empty());
    EXPECT_TRUE(prompter.of_kind("error").empty());
}
