// The simulation window at its default and its smallest size in every
// language (each in a program of its own), before and after the simulation
// finishes, and Space with a button in focus.
#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "app/simulation/simulation_view.hpp"
#include "support/engine.hpp"
#include "support/fit.hpp"
#include "support/gui.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::settle;
using kelvio::testing::pump_until;

namespace {

// Checks the simulation window for text that fits and is translated, and for its handling of
// Space. The language test takes one dialog through ready at the default size, ready at the
// smallest, finished at the smallest and finished at the default again, so each walk depends on
// the state and size left by the one before. The Space test drives another dialog, built from the
// same job, through its presenter's playing flag. Both must pump events until operation 0 is
// active before they touch the controls.
JbxJob fit_job() {
    return engine_test::job_from_text(
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\nCAngleLH = 90\nCAngleRH = "
        "90\nCAngleLV = 90\nCAngleRV = 90\n"
        ":WORK\nWComment = K\nWType = L\nWSide = 1\nWX1 = 300\nWY1 = 25\nWW1 = 30\nWW2 = 12\nWDepth = 4\n"
        ":WORK\nWComment = H\nWType = D\nWSide = 1\nWX1 = 600\nWY1 = 25\nWW1 = 10\nWDepth = 4\n");
}

class SimulationFitGui : public kelvio::testing::FitLanguageTest {};

}  // namespace

TEST_P(SimulationFitGui, BeforeAndAfterTheEndAtBothSizes) {
    KELVIO_NEED_TK(ip);
    start_in_language();
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});  // a transient window shows only with its master
    JbxJob job = fit_job();
    MachineSetup setup = engine_test::make_setup({engine_test::make_tool(3, 8), engine_test::make_tool(12, 10)});
    SimulationDialog dlg(ip, ".", job, setup, nullptr);
    const std::string w = dlg.window();
    kelvio::testing::wait_mapped(ip, w);
    ASSERT_TRUE(pump_until(ip, [&] { return dlg.presenter().active_operation() == 0; })) << lang();
    // The default width is pinned here because the last resize returns to a literal 1180 by 760; a
    // changed default would otherwise leave the final walk at some other size.
    ASSERT_EQ(ip.call({"winfo", "width", w}), "1180");
    const std::string code = kelvio::testing::language_code(lang());
    // Pictures are taken only for these languages, while the fit and translation checks run for
    // each language.
    const bool pictures = lang() == "Türkçe" || lang() == "English" || kelvio::testing::fit_pictured(lang());
    const auto smallest = kelvio::testing::smallest_size(ip, w);
    ASSERT_TRUE(smallest.has_value());
    // Ready at the default size, then at the smallest; finished at the
    // smallest, then at the default size again.
    auto walk = [&](const std::string& state, bool small) {
        const std::string what = lang() + ", " + state + (small ? " at the smallest size" : "");
        kelvio::testing::expect_fits(ip, w, what);
        kelvio::testing::expect_translated(ip, w, what);
        if (pictures) kelvio::testing::fit_screenshot(ip, w, "simulation-" + state + "-" + code + (small ? "-min" : ""));
    };
    walk("ready", false);
    kelvio::testing::resize_window(ip, w, smallest->first, smallest->second);
    walk("ready", true);
    ip.call({dlg.finish_button(), "invoke"});
    // The result of the wait is ignored on purpose of the next line: after a timeout, the
    // comparison there fails and prints the text the button really shows.
    pump_until(ip, [&] { return ip.call({dlg.play_button(), "cget", "-text"}) == i18n::tr("✓ Simülasyon tamamlandı"); });
    EXPECT_EQ(ip.call({dlg.play_button(), "cget", "-text"}), i18n::tr("✓ Simülasyon tamamlandı"));
    // Moving the slider rewrites the speed label, so both finished walks measure the layout with
    // the text for 5.0, not the initial one.
    ip.call({dlg.speed_scale(), "set", "5.0"});
    settle(ip);
    walk("finished", true);
    kelvio::testing::resize_window(ip, w, 1180, 760);
    walk("finished", false);
}

// GoogleTest allows only ASCII letters, digits and underscores in these names, so a language such
// as "Türkçe" needs the name function.
INSTANTIATE_TEST_SUITE_P(Languages, SimulationFitGui, ::testing::ValuesIn(kelvio::testing::fit_languages()),
                         kelvio::testing::fit_language_name);

TEST(SimulationFitGui, SpaceTogglesPlayOnceWhateverHasTheFocus) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    JbxJob job = fit_job();
    MachineSetup setup = engine_test::make_setup({engine_test::make_tool(3, 8), engine_test::make_tool(12, 10)});
    SimulationDialog dlg(ip, ".", job, setup, nullptr);
    const std::string w = dlg.window();
    kelvio::testing::wait_mapped(ip, w);
    ASSERT_TRUE(pump_until(ip, [&] { return dlg.presenter().active_operation() == 0; }));
    // The window itself comes last, as the case where no button or list has the focus.
    for (const std::string& target : {dlg.play_button(), dlg.step_button(), dlg.nc_button(), dlg.operations_list(), w}) {
        // Read afresh for each target, since every press leaves playback in the opposite state.
        // Were the focused play button to act on Space as well as the window, two toggles would
        // cancel out and the value would equal this one.
        const bool before = dlg.presenter().playing();
        ip.call({"focus", "-force", target});
        kelvio::testing::settle(ip);
        ip.call({"event", "generate", target, "<KeyPress>", "-keysym", "space"});
        ip.call({"event", "generate", target, "<KeyRelease>", "-keysym", "space"});
        kelvio::testing::settle(ip);
        EXPECT_NE(dlg.presenter().playing(), before) << target;
        EXPECT_FALSE(dlg.presenter().closed()) << target;  // "NC ÜRET" was not pressed
    }
}
