// The bar extra panel on Tk: its source line, the buttons' column layout on
// resize, the buttons' commands and the size warning.
#include "support/gui.hpp"

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/sections/bar_extra_view.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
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

    explicit PanelFixture(const std::string& width) : PanelFixture(std::vector<std::string>{width}) {}
    // One bar per width: a P60 of that width, or, for an empty width, a Q50
    // without a section.
    explicit PanelFixture(const std::vector<std::string>& widths) {
        fs::create_directories(root / "home");
        fs::create_directories(root / "dxf");
        fs::copy_file(fs::path(KELVIO_TEST_DATA) / "main_sections" / "hollow60x40.dxf", root / "dxf" / "P60.dxf");
        store = ProfileStore::in_home(root / "home");
        std::string job = ":JOB\nJIdentNo = T\n";
        for (const auto& w : widths) {
            job += w.empty() ? ":BAR\nBIdentno = Q50\nBWidth = 50" : ":BAR\nBIdentno = P60\nBWidth = " + w;
            job += "\nBHeight = 40\nBLength = 6000\n";
        }
        doc.job = jbx_from_sections(parse(job));
        app::SectionInputs in{[this] { return utf8_of(root / "dxf"); }, [] { return nullptr; },
                              [] { return std::string(); }, {}, {}};
        app::use_store(in, store);
        res = std::make_unique<app::SectionResolver>(doc, prompter, std::move(in), app::SectionHooks{});
    }
    ~PanelFixture() { fs::remove_all(root); }
    BarRec& bar(std::size_t n = 0) { return *doc.job.bars.at(n); }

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
    EXPECT_EQ(i18n::plain(ip.call({panel + ".src.v", "cget", "-text"})),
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
    i18n::install();  // as in the program: the sizes reach Tk without their marks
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
    EXPECT_EQ(ip.call({panel + ".warn", "cget", "-background"}), theme::size_warning::BG);
    ip.call({panel + ".warn", "invoke"});
    EXPECT_EQ(f.bar().s("BWidth"), "60");
    EXPECT_EQ(f.ran, std::vector<std::string>{"select P60"});
}

// A bar's panel shown again in the same card for another bar keeps its
// windows, and then shows only the second bar's texts and acts only on it,
// also once the first bar is gone from the job.
TEST(BarExtraGui, ShownForAnotherBarShowsAndActsOnThatBar) {
    KELVIO_NEED_TK(ip);
    i18n::install();  // as in the program: the sizes reach Tk without their marks
    theme::apply(ip);
    ip.call({"wm", "geometry", ".", "1100x200+0+0"});
    ip.call({"wm", "deiconify", "."});
    constexpr const char* NO_SECTION = "DXF yok - kutu olarak gösteriliyor";
    constexpr const char* P60 = "Kelvio kütüphanesi: P60.dxf   (60.00 × 40.00 mm, 2 kontur)";
    // Bars: 0 P60 at its section's size, 1 P60 narrower (warning), 2 without
    // a section, 3 P60 narrower still (another warning).
    struct Case {
        std::size_t a, b;
        const char* source;   // B's source line
        const char* warning;  // B's size warning, or nullptr
    };
    const Case cases[] = {
        {0, 2, NO_SECTION, nullptr},
        {2, 0, P60, nullptr},
        {2, 1, P60, "⚠ Bar ölçüsü (58.5×40) DXF'ten farklı → eşitle"},
        {1, 0, P60, nullptr},
        {1, 2, NO_SECTION, nullptr},
        {1, 3, P60, "⚠ Bar ölçüsü (57×40) DXF'ten farklı → eşitle"},
        {0, 1, P60, "⚠ Bar ölçüsü (58.5×40) DXF'ten farklı → eşitle"},
    };
    for (const Case& c : cases) {
        const std::string what = "bar " + std::to_string(c.a) + " then bar " + std::to_string(c.b);
        PanelFixture f({"60", "58.5", "", "57"});
        ip.call({"frame", ".card"});
        ip.call({"pack", ".card", "-fill", "x"});
        // Each bar's actions name the bar they were given for.
        auto actions = [&f](std::size_t n) {
            const std::string tag = " " + std::to_string(n);
            return app::BarExtraActions{[&f, tag] { f.ran.push_back("profiles" + tag); },
                                        [&f, tag] { f.ran.push_back("assign" + tag); },
                                        [&f, tag] { f.ran.push_back("remove" + tag); },
                                        [&f, tag] { f.ran.push_back("optimize" + tag); },
                                        [&f, tag](BarRec& b) { f.ran.push_back("select" + tag + " " + b.s("BWidth")); }};
        };
        BarRec& bar_b = f.bar(c.b);
        const std::uint64_t id_b = bar_b.id();
        const std::string panel = app::_bar_extra(ip, ".card", *f.res, f.bar(c.a), actions(c.a));
        settle(ip);
        const std::string window = ip.call({"winfo", "id", panel + ".src.v"});
        EXPECT_EQ(app::_bar_extra(ip, ".card", *f.res, bar_b, actions(c.b)), panel) << what;
        settle(ip);
        EXPECT_EQ(ip.call({"winfo", "id", panel + ".src.v"}), window) << what << ": the panel was built anew";

        // The first bar leaves the job.
        auto& bars = f.doc.job.bars;
        bars.erase(bars.begin() + static_cast<std::ptrdiff_t>(c.a));
        ASSERT_EQ(f.res->bar_by_id(id_b), &bar_b) << what;

        EXPECT_EQ(i18n::plain(ip.call({panel + ".src.v", "cget", "-text"})), c.source) << what;
        const bool warned = ip.exists(panel + ".warn") && ip.call({"winfo", "ismapped", panel + ".warn"}) == "1";
        ASSERT_EQ(warned, c.warning != nullptr) << what;
        for (int i = 0; i < 4; ++i) ip.call({panel + ".act.b" + std::to_string(i), "invoke"});
        const std::string tag = " " + std::to_string(c.b);
        std::vector<std::string> expected{"profiles" + tag, "assign" + tag, "remove" + tag, "optimize" + tag};
        if (c.warning != nullptr) {
            EXPECT_EQ(ip.call({panel + ".warn", "cget", "-text"}), c.warning) << what;
            ip.call({panel + ".warn", "invoke"});
            EXPECT_EQ(bar_b.s("BWidth"), "60") << what;
            expected.push_back("select" + tag + " 60");
        }
        EXPECT_EQ(f.ran, expected) << what;
        ip.call({"destroy", ".card"});
        settle(ip);
    }
}
