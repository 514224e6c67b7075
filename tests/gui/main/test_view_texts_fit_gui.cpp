// The texts the main window draws on its views, in every language (a
// program of its own per language), at its default and its smallest size:
// the 3D view's header, view name, hint, axis letters and the selected
// work's label, the four views' titles, the face unfolding's face names,
// ruler and labels, the cut card's preview and the section pop-up each show
// whole inside their canvas, and none stands over another.
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/main/main.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "support/fit.hpp"
#include "support/fit_canvas.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::MainWindowDriver;

namespace {

class MainViewTextsEveryLanguage : public kelvio::testing::MainWindowTest,
                                   public ::testing::WithParamInterface<std::string> {
protected:
    void TearDown() override {
        i18n::set_language("Türkçe");
        MainWindowTest::TearDown();
    }
};

void expect_no_faults(const std::vector<std::string>& faults, const std::string& what) {
    std::string lines;
    for (const auto& f : faults) lines += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << what << ": " << faults.size() << " canvas texts do not fit" << lines;
}

// A picture of the whole screen (the main window stands alone on it).
void screen_picture(tk::Interp& ip, const std::string& name) {
    const char* env = std::getenv("KELVIO_SCREENSHOT");
    const std::filesystem::path dir = env != nullptr ? std::filesystem::path(env)
                                                     : std::filesystem::path(KELVIO_BINARY_DIR) / "gui-screens";
    std::filesystem::create_directories(dir);
    ip.call({"update"});
    try {
        ip.call({"exec", "import", "-window", "root", utf8_of(dir / ("fit-" + name + ".png")), "2>@1"});
    } catch (const tk::TclError& e) {
        ADD_FAILURE() << "screenshot " << name << " failed: " << e.what();
    }
}

}  // namespace

TEST_P(MainViewTextsEveryLanguage, ShowWholeAndApartAtTheDefaultAndTheSmallestSize) {
    KELVIO_NEED_TK(ip);
    const std::string& lang = GetParam();
    write_file_durable(CFG_FILE, json::dump(json::Json{{"language", lang}}, 2));
    MainWindowDriver w(ip, "", prompter);
    ASSERT_EQ(i18n::language(), lang);
    // One bar, a cut of it with a description and a circular pocket on the
    // top face, the work selected.
    w.presenter().replace_document(Document::new_());
    BarRec& bar = w.doc().add_bar("P60", 60, 70);
    CutRec& cut = w.doc().add_cut(bar, 1000);
    WorkRec& work = w.doc().add_work(cut, "C", 1, {{"WY1", "y-(30)"}, {"WX1", "357"}, {"WW1", "10"}});
    w.rebuild_tree();
    kelvio::testing::wait_mapped(ip, ".");
    ASSERT_TRUE(kelvio::testing::pump_until(ip, [&] { return w.laid_out(); }, 10000));
    const auto smallest = kelvio::testing::smallest_size(ip, ".");
    ASSERT_TRUE(smallest.has_value());
    const std::string code = kelvio::testing::language_code(lang);
    auto settle_views = [&] {
        kelvio::testing::run_timers_due_within(ip, 150);
        kelvio::testing::settle(ip);
    };
    for (const bool small : {false, true}) {
        if (small) kelvio::testing::resize_window(ip, ".", smallest->first, smallest->second);
        const std::string size = small ? " at the smallest size" : "";
        // The cut's card shows its preview.
        w.select(PlanItem(&cut));
        settle_views();
        expect_no_faults(kelvio::testing::window_canvas_text_faults(ip, "."), lang + ", cut selected" + size);
        w.select(PlanItem(&work));
        for (const char* tab : {"0", "1", "2"}) {
            ip.call({w.view_tabs(), "select", tab});
            settle_views();
            const std::string what = lang + ", work selected, view tab " + tab + size;
            expect_no_faults(kelvio::testing::window_canvas_text_faults(ip, "."), what);
            if (small && std::string(tab) == "0" && kelvio::testing::fit_pictured(lang))
                screen_picture(ip, "main-view-texts-work-" + code + "-min");
        }
        ip.call({w.view_tabs(), "select", "0"});
    }
    // The section pop-up of the 3D view's menu, at its size and its smallest.
    w.show_section_popup();
    const std::string popup = ".secpop";
    kelvio::testing::wait_mapped(ip, popup);
    settle_views();
    expect_no_faults(kelvio::testing::window_canvas_text_faults(ip, popup), lang + ", section pop-up");
    if (const auto min = kelvio::testing::smallest_size(ip, popup)) {
        kelvio::testing::resize_window(ip, popup, min->first, min->second);
        expect_no_faults(kelvio::testing::window_canvas_text_faults(ip, popup),
                         lang + ", section pop-up at its smallest size");
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, MainViewTextsEveryLanguage, ::testing::ValuesIn(kelvio::testing::fit_languages()),
                         kelvio::testing::fit_language_name);
