// The simulation window at its default size in every language, before and
// after the simulation finishes, and Space with a button in focus.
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

JbxJob fit_job() {
    return engine_test::job_from_text(
        ":BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\nCAngleLH = 90\nCAngleRH = "
        "90\nCAngleLV = 90\nCAngleRV = 90\n"
        ":WORK\nWComment = K\nWType = L\nWSide = 1\nWX1 = 300\nWY1 = 25\nWW1 = 30\nWW2 = 12\nWDepth = 4\n"
        ":WORK\nWComment = H\nWType = D\nWSide = 1\nWX1 = 600\nWY1 = 25\nWW1 = 10\nWDepth = 4\n");
}

struct LanguageReset {
    ~LanguageReset() { i18n::set_language("Türkçe"); }
};

}  // namespace

TEST(SimulationFitGui, EveryLanguageBeforeAndAfterTheEnd) {
    KELVIO_NEED_TK(ip);
    i18n::install();
    LanguageReset reset;
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});  // a transient window shows only with its master
    JbxJob job = fit_job();
    MachineSetup setup = engine_test::make_setup({engine_test::make_tool(3, 8), engine_test::make_tool(12, 10)});
    for (const auto& lang : i18n::LANGUAGES) {
        i18n::set_language(lang);
        SimulationDialog dlg(ip, ".", job, setup, nullptr);
        const std::string w = dlg.window();
        kelvio::testing::wait_mapped(ip, w);
        ASSERT_TRUE(pump_until(ip, [&] { return dlg.presenter().active_operation() == 0; })) << lang;
        ASSERT_EQ(ip.call({"winfo", "width", w}), "1180");
        const std::string code = kelvio::testing::language_code(lang);
        const bool pictures = lang == "Türkçe" || lang == "English";
        kelvio::testing::expect_fits(ip, w, std::string(lang) + ", ready");
        kelvio::testing::expect_translated(ip, w, std::string(lang) + ", ready");
        if (pictures) kelvio::testing::fit_screenshot(ip, w, "simulation-ready-" + code);
        ip.call({dlg.finish_button(), "invoke"});
        pump_until(ip, [&] { return ip.call({dlg.play_button(), "cget", "-text"}) == i18n::tr("✓ Simülasyon tamamlandı"); });
        EXPECT_EQ(ip.call({dlg.play_button(), "cget", "-text"}), i18n::tr("✓ Simülasyon tamamlandı"));
        ip.call({dlg.speed_scale(), "set", "5.0"});
        settle(ip);
        kelvio::testing::expect_fits(ip, w, std::string(lang) + ", finished");
        kelvio::testing::expect_translated(ip, w, std::string(lang) + ", finished");
        if (pictures) kelvio::testing::fit_screenshot(ip, w, "simulation-finished-" + code);
    }
}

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
    for (const std::string& target : {dlg.play_button(), dlg.step_button(), dlg.nc_button(), dlg.operations_list(), w}) {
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
