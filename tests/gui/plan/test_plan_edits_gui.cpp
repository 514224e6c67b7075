// A value committed in the field editor of the main window, in a job of a
// thousand plan rows: the tree rows that show the change are configured
// anew with what changed (text, picture or tags), and no other row is
// touched, nor every row walked. Tk is watched from outside our code: a
// trace on the tree's own command notes every row configuration, and every
// row is read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/fields/edits.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/fileio.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::MainWindowDriver;
using kelvio::testing::settle;
namespace fs = std::filesystem;

namespace {

constexpr int BARS = 5, CUTS = 20, WORKS = 10;

// Bars of 6500 mm with cuts of 300 mm; in each cut works of four types on
// the top and front faces, the last one placed from the part's end.
std::string plan_job() {
    std::string t = ":JOB\nJIdentNo = EDITS\n";
    const char* types[] = {"D", "C", "L", "R"};
    for (int b = 0; b < BARS; ++b) {
        t += ":BAR\nBIdentno = P60-" + std::to_string(b) + "\nBWidth = 60\nBHeight = 60\nBLength = 6500\n";
        for (int c = 0; c < CUTS; ++c) {
            t += ":CUT\nCLength = 300\nCAngleLV = 90\nCAngleRV = 90\n";
            for (int w = 0; w < WORKS; ++w)
                t += std::string(":WORK\nWType = ") + types[w % 4] + "\nWSide = " + (w % 3 == 0 ? "2" : "1") +
                     "\nWX1 = " + (w == WORKS - 1 ? std::string("x-20") : std::to_string(20 + w * 25)) +
                     "\nWY1 = 30\nWW1 = 6\nWW2 = 8\nWDepth = 3\n";
        }
    }
    return t;
}

// Each row configuration the tree's command is given (a row's id -> the
// options set), noted by a trace on the command, with the calls that change
// rows or walk every row (a read of the selection: Tk looks at each row);
// reads of one row are not noted.
class RowConfigurations {
public:
    RowConfigurations(tk::Interp& ip, std::string tree) : ip_(ip), tree_(std::move(tree)) {
        ip_.eval(R"tcl(proc ::kelvio_test_note {cmd op} {
            set sub [lindex $cmd 1]
            if {$sub eq "item" && [llength $cmd] > 4} {
                foreach {option value} [lrange $cmd 3 end] { lappend ::kelvio_test_rows([lindex $cmd 2]) $option }
            } elseif {$sub in {insert delete move detach children}} {
                lappend ::kelvio_test_rows(*$sub) $cmd
            } elseif {$sub eq "selection" && [llength $cmd] == 2} {
                lappend ::kelvio_test_rows(*selection) read
            }
        })tcl");
        ip_.call({"trace", "add", "execution", tree_, "enter", "::kelvio_test_note"});
    }
    ~RowConfigurations() {
        ip_.call({"trace", "remove", "execution", tree_, "enter", "::kelvio_test_note"});
        ip_.eval("array unset ::kelvio_test_rows");
    }
    // row -> the options set on it since the last take.
    std::map<std::string, std::set<std::string>> take() {
        std::map<std::string, std::set<std::string>> out;
        for (const auto& row : ip_.split_list(ip_.eval("array names ::kelvio_test_rows")))
            for (const auto& option : ip_.split_list(ip_.call({"set", "::kelvio_test_rows(" + row + ")"})))
                out[row].insert(option);
        ip_.eval("array unset ::kelvio_test_rows");
        return out;
    }

private:
    tk::Interp& ip_;
    std::string tree_;
};

class PlanEditsGui : public kelvio::testing::MainWindowTest {};

}  // namespace

TEST_F(PlanEditsGui, AnEditConfiguresOnlyTheRowsItChangesWithWhatChanged) {
    const fs::path job = dir / "edits.jbx";
    write_file_durable(job, plan_job());
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, utf8_of(job), prompter);
    settle(ip);
    const JobPlanPanel& panel = w.plan();
    const JobPlan& plan = panel.plan();
    const std::string tree = w.tree();
    ASSERT_EQ(plan.rows().size(), 1u + BARS * (1 + CUTS * (1 + WORKS)));

    BarRec& bar = *w.doc().job.bars[2];
    CutRec& cut = *bar.cuts[7];
    WorkRec& work = *cut.works[4];  // a D on the top face
    WorkRec& from_end = *cut.works[WORKS - 1];
    auto row = [&](const PlanItem& item) { return plan.row_of(item); };
    RowConfigurations noted(ip, tree);

    // Types a value into the selected record's field and commits it with Return.
    auto type = [&](const PlanItem& item, const std::string& key, const std::string& value) {
        w.select(item);
        settle(ip);
        const std::string entry = w.editor().widget(key);
        ASSERT_FALSE(entry.empty()) << key;
        noted.take();
        ip.call({entry, "delete", "0", "end"});
        ip.call({entry, "insert", "0", value});
        ip.eval(ip.call({"bind", entry, "<Return>"}));
        settle(ip);
    };
    // A value the field editor hands over, as a choice or a check box does.
    auto choose = [&](const PlanItem& item, const std::string& key, const std::string& value) {
        w.select(item);
        settle(ip);
        noted.take();
        w.fields().on_change(PanelItem(item.record()), key, value);
        settle(ip);
    };
    using Options = std::set<std::string>;
    struct Case {
        const char* what;
        std::function<void()> edit;
        std::map<std::string, Options> configured;  // row -> options set on it
    };
    const Case cases[] = {
        {"a work's X: its text", [&] { type(&work, "WX1", "333"); }, {{row(&work), {"-text"}}}},
        {"a cut's length: its text, the text of the work placed from its end, the bar's warning",
         [&] { type(&cut, "CLength", "7000"); },
         {{row(&cut), {"-text"}}, {row(&from_end), {"-text"}}, {row(&bar), {"-tags"}}}},
        {"a work's type: its text and picture", [&] { choose(&work, "WType", "C"); },
         {{row(&work), {"-text", "-image"}}}},
        {"a work disabled: its text, picture and tags", [&] { choose(&work, "WDisable", "1"); },
         {{row(&work), {"-text", "-image", "-tags"}}}},
        {"the cut's length back: the bar's warning goes", [&] { type(&cut, "CLength", "300"); },
         {{row(&cut), {"-text"}}, {row(&from_end), {"-text"}}, {row(&bar), {"-tags"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.edit();
        EXPECT_EQ(noted.take(), c.configured);
        // Every row shows what its record says now.
        for (const std::string& r : plan.rows()) {
            const PlanItem item = plan.item(r);
            const RowLook look = plan.look(item);
            ASSERT_EQ(ip.call({tree, "item", r, "-text"}), i18n::tr(look.text)) << r;
            ASSERT_EQ(ip.call({tree, "item", r, "-image"}), panel.icon_for(item)) << r;
            ASSERT_EQ(ip.split_list(ip.call({tree, "item", r, "-tags"})), look.tags) << r;
        }
    }
    // The pictures the changed row shows are the plan's own.
    EXPECT_EQ(ip.call({tree, "item", row(&work), "-image"}), panel.inactive_icons.at("C").name());
    EXPECT_EQ(ip.split_list(ip.call({tree, "item", row(&work), "-tags"})), (std::vector<std::string>{"work", "off"}));
    EXPECT_TRUE(prompter.of_kind("error").empty());
}
