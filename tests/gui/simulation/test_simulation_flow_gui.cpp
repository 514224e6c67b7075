// NC generation from the main window on a real display: the tool review's
// rows go on to the simulation that follows it.
#include <memory>
#include <string>
#include <vector>

#include "app/main/main.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::MainWindowDriver;

namespace {

// Runs NC generation in the main window and follows its operations through two dialogs, the tool
// review and then the simulation. Two drivers are set up before generate() is called; each waits
// for its own window title, notes the rows and presses a button, so the checks after the call work
// on what they stored.
class SimulationFlow : public kelvio::testing::MainWindowTest {};

// Passing an empty item to "children" asks for the tree's root, so only top-level rows are
// returned, in display order; what is the item option to read, such as "-text".
std::vector<std::string> row_texts(tk::Interp& ip, const std::string& tree, const char* what) {
    std::vector<std::string> out;
    for (const std::string& id : ip.split_list(ip.call({tree, "children", ""})))
        out.push_back(ip.call({tree, "item", id, what}));
    return out;
}

}  // namespace

TEST_F(SimulationFlow, TheReviewsRowsGoOnToTheSimulation) {
    KELVIO_NEED_TK(ip);
    auto w = std::make_unique<MainWindowDriver>(ip, "", prompter);
    ASSERT_TRUE(w->setup());
    w->presenter().replace_document(Document::new_());
    BarRec& bar = w->doc().add_bar("P", 50, 60);
    CutRec& cut = w->doc().add_cut(bar, 1000);
    w->doc().add_work(cut, "D", 1, {{"WX1", "100"}, {"WY1", "25"}, {"WW1", "8"}, {"WDepth", "5"}});
    w->doc().add_work(cut, "C", 1, {{"WX1", "400"}, {"WY1", "25"}, {"WW1", "30"}, {"WDepth", "3"}});
    // At depth 500 this hole gets no tool, unlike the one of the same width at depth 5, yet it
    // must stay in both lists.
    w->doc().add_work(cut, "D", 1, {{"WX1", "700"}, {"WY1", "25"}, {"WW1", "8"}, {"WDepth", "500"}});
    w->rebuild_tree();

    std::size_t review_rows = 0;
    std::vector<std::string> shown;
    const std::string review_title = "NC öncesi işlem ve takım kontrolü";
    const std::string simulation_title = "NC öncesi gerçek takım yolu simülasyonu";
    // Destroying the windows ends the dialogs when a driver's condition is not met, so the test
    // fails on its checks instead of hanging.
    auto give_up = [&ip] { kelvio::testing::destroy_toplevels(ip); };
    kelvio::testing::DriveWhen review(
        ip, [&] { return !kelvio::testing::toplevel_titled(ip, review_title).empty(); },
        [&] {
            const std::string d = kelvio::testing::toplevel_titled(ip, review_title);
            kelvio::testing::wait_mapped(ip, d);
            review_rows = ip.split_list(ip.call({d + ".body.ops.tree", "children", ""})).size();
            ip.call({d + ".body.foot.go", "invoke"});
        },
        give_up);
    kelvio::testing::DriveWhen simulation(
        ip,
        [&] {
            const std::string d = kelvio::testing::toplevel_titled(ip, simulation_title);
            // The empty check must come first, because without a window the label path would be
            // ".head.title" and the Tcl call would fail. The window appears before its simulation
            // is ready, hence the wait for the title to change.
            return !d.empty() && ip.call({d + ".head.title", "cget", "-text"}) != "Simülasyon hazırlanıyor…";
        },
        [&] {
            const std::string d = kelvio::testing::toplevel_titled(ip, simulation_title);
            // Rows are copied before the cancel, while the tree still exists.
            shown = row_texts(ip, d + ".body.list.tree", "-text");
            ip.call({d + ".ctl.cancel", "invoke"});
        },
        give_up);
    w->generate();
    EXPECT_EQ(review_rows, 3u);
    ASSERT_EQ(shown.size(), 3u);
    // rfind with position 0 is a prefix test; the text after "T" is left open.
    EXPECT_EQ(shown[0].rfind("✓ Bar 1 · Parça 1/1 · Delik · X100 · T", 0), 0u) << shown[0];
    EXPECT_EQ(shown[1].rfind("✓ Bar 1 · Parça 1/1 · Daire cep · X400 · T", 0), 0u) << shown[1];
    EXPECT_EQ(shown[2], "! Bar 1 · Parça 1/1 · Delik · X700 · takım yok");
    EXPECT_TRUE(prompter.calls.empty());
}
