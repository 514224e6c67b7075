// The bar extra panel on Tk: its source line, the buttons' column layout on
// resize, the buttons' commands and the size warning.
#include "support/gui.hpp"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/sections/bar_extra_view.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/job/kvfile.hpp"
#include "tk/fakes.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::settle;
namespace fs = std::filesystem;

namespace {

struct PanelFixture {
    fs::path root = fs::temp_directory_path() / ("kelvio-barx-" + std::to_string(std::random_device{}()));
    ProfileStore store;
    Document doc;
    tk::FakePrompter prompter;
    std::vector<std::string> ran;
    std::unique_ptr<app::SectionResolver> res;

    explicit PanelFixture(const std::string& width) {
        fs::create_directories(root / "home");
        fs::create_directories(root / "dxf");
        fs::copy_file(fs::path(KELVIO_TEST_DATA) / "main_sections" / "hollow60x40.dxf", root / "dxf" / "P60.dxf");
        store = ProfileStore::in_home(root / "home");
        doc.job = jbx_from_sections(
            parse(":JOB\nJIdentNo = T\n:BAR\nBIdentno = P60\nBWidth = " + width + "\nBHeight = 40\nBLength = 6000\n"));
        app::SectionInputs in{[this] { return (root / "dxf").string(); }, [] { return nullptr; },
                              [] { return std::string(); }, {}, {}};
        app::use_store(in, store);
        res = std::make_unique<app::SectionResolver>(doc, prompter, std::move(in), app::SectionHooks{});
    }
    ~PanelFixture() { fs::remove_all(root); }
    BarRec& bar() { return *doc.job.bars.at(0); }

    app::BarExtraActions actions() {
        return {[this] { ran.push_back("profiles"); }, [this] { ran.push_back("assign"); },
                [this] { ran.push_back("remove"); }, [this] { ran.push_back("optimize"); },
                [this](BarRec& b) { ran.push_back("select " + b.s("BIdentno")); }};
    }
};

// The distinct grid rows of the four buttons.
int rows_of(tk::Interp& ip, const std::string& panel) {
    int rows = 0;
    for (int i = 0; i < 4; ++i) {
        const auto info = ip.split_list(ip.call({"grid", "info", panel + ".act.b" + std::to_string(i)}));
        for (std::size_t k = 0; k + 1 < info.size(); k += 2) {
            if (info[k] == "-row") rows = std::max(rows, std::stoi(info[k + 1]) + 1);
        }
    }
    return rows;
}

void resize(tk::Interp& ip, const std::string& size) {
    ip.call({"wm", "geometry", ".", size + "+0+0"});
    const std::size_t x = size.find('x');
    kelvio::testing::wait_size(ip, ".", std::stoi(size.substr(0, x)), std::stoi(size.substr(x + 1)));
}

}  // namespace

TEST(BarExtraGui, SourceLineButtonsAndColumnsOnResize) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    PanelFixture f("60");
    ip.call({"wm", "geometry", ".", "1100x200+0+0"});
    ip.call({"wm", "deiconify", "."});
    ip.call({"frame", ".card"});
    ip.call({"pack", ".card", "-fill", "x"});
    const std::string panel = app::_bar_extra(ip, ".card", *f.res, f.bar(), f.actions());
    settle(ip);

    EXPECT_EQ(ip.call({panel + ".src.k", "cget", "-text"}), "KESİT KAYNAĞI");
    EXPECT_EQ(ip.call({panel + ".src.v", "cget", "-text"}),
              "Kelvio kütüphanesi: P60.dxf   (60.00 × 40.00 mm, 2 kontur)");
    EXPECT_FALSE(ip.exists(panel + ".warn"));
    // The source text wraps at the width it was given.
    EXPECT_EQ(ip.call({panel + ".src.v", "cget", "-wraplength"}), ip.call({"winfo", "width", panel + ".src.v"}));

    EXPECT_EQ(rows_of(ip, panel), 1);
    resize(ip, "300x300");
    EXPECT_EQ(rows_of(ip, panel), 4);
    EXPECT_GE(std::stoi(ip.call({panel + ".src.v", "cget", "-wraplength"})), 100);
    resize(ip, "470x300");  // a row of 470 - 32 = 438 pixels: two columns unless all four fit
    const int rows = rows_of(ip, panel);
    EXPECT_TRUE(rows == 2 || rows == 1) << rows;
    resize(ip, "1100x200");
    EXPECT_EQ(rows_of(ip, panel), 1);

    for (int i = 0; i < 4; ++i) ip.call({panel + ".act.b" + std::to_string(i), "invoke"});
    EXPECT_EQ(f.ran, (std::vector<std::string>{"profiles", "assign", "remove", "optimize"}));

    // The panel's commands go with it.
    ip.call({"destroy", panel});
    settle(ip);
}

TEST(BarExtraGui, SizeWarningMakesTheBarMatchItsSection) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    PanelFixture f("58.5");
    ip.call({"wm", "geometry", ".", "900x200+0+0"});
    ip.call({"wm", "deiconify", "."});
    ip.call({"frame", ".card"});
    ip.call({"pack", ".card", "-fill", "x"});
    const std::string panel = app::_bar_extra(ip, ".card", *f.res, f.bar(), f.actions());
    settle(ip);

    ASSERT_TRUE(ip.exists(panel + ".warn"));
    EXPECT_EQ(ip.call({panel + ".warn", "cget", "-text"}), "⚠ Bar ölçüsü (58.5×40) DXF'ten farklı → eşitle");
    EXPECT_EQ(ip.call({panel + ".warn", "cget", "-background"}), "#fef3c7");
    ip.call({panel + ".warn", "invoke"});
    EXPECT_EQ(f.bar().s("BWidth"), "60");
    EXPECT_EQ(f.ran, std::vector<std::string>{"select P60"});
}
