// The simulation window on a real display: start, play, rows, keys and the
// answer from modal.
#include "support/gui.hpp"

#include "app/shell/theme.hpp"
#include "app/simulation/simulation_view.hpp"
#include "support/engine.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::pump_until;

namespace {

JbxJob sample_job() {
    return engine_test::job_from_text(
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\nCAngleLH = 90\nCAngleRH = "
        "90\nCAngleLV = 90\nCAngleRV = 90\n"
        ":WORK\nWComment = K\nWType = L\nWSide = 1\nWX1 = 300\nWY1 = 25\nWW1 = 30\nWW2 = 12\nWDepth = 4\n"
        ":WORK\nWComment = H\nWType = D\nWSide = 1\nWX1 = 600\nWY1 = 25\nWW1 = 10\nWDepth = 4\n"
        ":WORK\nWComment = Derin\nWType = D\nWSide = 1\nWX1 = 800\nWY1 = 25\nWW1 = 10\nWDepth = 200\n");
}

MachineSetup sample_setup() {
    return engine_test::make_setup({engine_test::make_tool(3, 8), engine_test::make_tool(12, 10)});
}

}  // namespace

TEST(SimulationGui, StartsPlaysAndAnswersFromModal) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});  // a transient window shows only with its master
    JbxJob job = sample_job();
    MachineSetup setup = sample_setup();
    SimulationDialog dlg(ip, ".", job, setup, nullptr);
    const std::string w = dlg.window();
    EXPECT_EQ(ip.call({"wm", "title", w}), "NC öncesi gerçek takım yolu simülasyonu");
    EXPECT_EQ(ip.call({dlg.title_label(), "cget", "-text"}), "Simülasyon hazırlanıyor…");
    EXPECT_EQ(ip.split_list(ip.call({dlg.operations_list(), "children", ""})).size(), 3u);
    EXPECT_EQ(ip.call({dlg.operations_list(), "item", "2", "-text"}),
              "! Bar 1 · Parça 1/1 · Delik · X800 · takım yok");
    EXPECT_EQ(ip.call({dlg.operations_list(), "selection"}), "0");
    ASSERT_TRUE(pump_until(ip, [&] { return dlg.presenter().active_operation() == 0; }));
    kelvio::testing::settle(ip);
    EXPECT_EQ(ip.call({dlg.title_label(), "cget", "-text"}), dlg.presenter().ui().title);
    EXPECT_EQ(ip.call({dlg.position_label(), "cget", "-text"}), dlg.presenter().ui().position);
    EXPECT_EQ(ip.call({dlg.play_button(), "cget", "-text"}), "▶ Oynat");
    EXPECT_FALSE(dlg.presenter().playing());  // the window's own row selection chose nothing
    EXPECT_GT(ip.call({dlg.canvas(), "find", "all"}).size(), 0u);

    ip.call({dlg.play_button(), "invoke"});
    EXPECT_EQ(ip.call({dlg.play_button(), "cget", "-text"}), "Ⅱ Duraklat");
    ASSERT_TRUE(pump_until(ip, [&] { return dlg.presenter().index() > 0; }));
    // Space pauses; the speed slider changes the speed label.
    kelvio::testing::focus_on(ip, w);
    ip.call({"event", "generate", w, "<space>"});
    kelvio::testing::settle(ip);
    EXPECT_FALSE(dlg.presenter().playing());
    ip.call({dlg.speed_scale(), "set", "2.5"});
    EXPECT_EQ(ip.call({dlg.speed_label(), "cget", "-text"}), "2.5× · 300 mm/sn");

    // A row that was not built disables play.
    ip.call({dlg.operations_list(), "selection", "set", "2"});
    kelvio::testing::settle(ip);
    EXPECT_EQ(ip.call({dlg.play_button(), "cget", "-text"}), "İşlem uygun değil");
    EXPECT_EQ(ip.call({dlg.play_button(), "instate", "disabled"}), "1");
    EXPECT_EQ(ip.call({dlg.nc_button(), "instate", "disabled"}), "0");

    // "NC ÜRET" during playback answers true.
    ip.call({dlg.restart_button(), "invoke"});
    EXPECT_TRUE(dlg.presenter().playing());
    auto press = ip.after(30, [&] { ip.call({dlg.nc_button(), "invoke"}); });
    auto guard = ip.after(3000, [&] { ip.call({"destroy", w}); });
    EXPECT_TRUE(dlg.modal());
    EXPECT_FALSE(ip.exists(w));
}

// Clicking a button as the operator does: pressed and released over it.
void click(tk::Interp& ip, const std::string& button) {
    ip.call({"event", "generate", button, "<Enter>", "-x", "4", "-y", "4"});
    ip.call({"event", "generate", button, "<ButtonPress-1>", "-x", "4", "-y", "4"});
    ip.call({"event", "generate", button, "<ButtonRelease-1>", "-x", "4", "-y", "4"});
    kelvio::testing::settle(ip);
}

// "Sonraki adım" through every move ends in the finished state, and one
// click more keeps it: the play button stays "✓ Simülasyon tamamlandı" and
// disabled, "NC ÜRET" enabled.
TEST(SimulationGui, StepsEndInTheFinishedStateAndStayThere) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});  // a transient window shows only with its master
    JbxJob job = sample_job();
    MachineSetup setup = sample_setup();
    SimulationDialog dlg(ip, ".", job, setup, nullptr);
    const std::string w = dlg.window();
    kelvio::testing::wait_mapped(ip, dlg.step_button());
    ASSERT_TRUE(pump_until(ip, [&] { return dlg.presenter().active_operation() == 0; }));
    const std::size_t n = dlg.presenter().simulation().moves.size();
    ASSERT_GT(n, 1u);
    for (std::size_t i = 0; i < n && dlg.presenter().index() < n; ++i) click(ip, dlg.step_button());
    ASSERT_EQ(dlg.presenter().index(), n);
    const auto finished = [&] {
        EXPECT_EQ(ip.call({dlg.play_button(), "cget", "-text"}), "✓ Simülasyon tamamlandı");
        EXPECT_EQ(ip.call({dlg.play_button(), "instate", "disabled"}), "1");
        EXPECT_EQ(ip.call({dlg.nc_button(), "instate", "disabled"}), "0");
    };
    finished();
    const std::string percent = ip.call({dlg.percent_label(), "cget", "-text"});
    for (int more = 0; more < 2; ++more) click(ip, dlg.step_button());
    finished();
    EXPECT_EQ(dlg.presenter().index(), n);
    EXPECT_EQ(ip.call({dlg.percent_label(), "cget", "-text"}), percent);
    // The play button does nothing in that state either.
    click(ip, dlg.play_button());
    finished();
    EXPECT_FALSE(dlg.presenter().playing());
    kelvio::testing::screenshot(ip, "simulation-finished");
    ip.call({"destroy", w});
}

TEST(SimulationGui, CloseButtonAndEscapeAnswerFalse) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});  // a transient window shows only with its master
    JbxJob job = sample_job();
    MachineSetup setup = sample_setup();
    for (int how = 0; how < 2; ++how) {
        SimulationDialog dlg(ip, ".", job, setup, nullptr);
        const std::string w = dlg.window();
        auto close = ip.after(30, [&] {
            if (how == 0) {
                ip.call({"eval", ip.call({"wm", "protocol", w, "WM_DELETE_WINDOW"})});
            } else {
                kelvio::testing::focus_on(ip, w);
                ip.call({"event", "generate", w, "<Escape>"});
            }
        });
        // Never hang: the window goes after a while in any case.
        auto guard = ip.after(3000, [&] { ip.call({"destroy", w}); });
        EXPECT_FALSE(dlg.modal()) << how;
        EXPECT_FALSE(dlg.presenter().result());
        EXPECT_TRUE(dlg.presenter().closed()) << how;
        EXPECT_FALSE(ip.exists(w));
    }
}
