// The profile library window on real Tk: layout, search, selection, the
// rotation list, the master's library-changed event, apply and the CAD button.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "app/sections/library_window_view.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/sections/cad.hpp"
#include "support/common.hpp"
#include "support/dxf.hpp"
#include "support/fit.hpp"
#include "support/gui.hpp"

namespace kelvio {
namespace {

namespace fs = std::filesystem;
using kelvio::testing::pump;
using kelvio::testing::pump_until;
using kelvio::testing::settle;
using kelvio::testing::wait_mapped;

ProfileRecord rec(const std::string& ident, const std::string& desc, double w, double h, const fs::path& dxf) {
    ProfileRecord r;
    r.set_text("ident", ident);
    r.set_text("description", desc);
    r.set_number("width", w);
    r.set_number("height", h);
    r.set_number("length", 6000.0);
    r.set_text("dxf", utf8_of(dxf));
    return r;
}

TEST(ProfileLibraryGui, BrowseSelectRotateReloadAndApply) {
    KELVIO_NEED_TK(ip);
    i18n::install();  // as in the program: counts reach Tk without their marks
    theme::apply(ip);
    ip.call({"wm", "geometry", ".", "1300x700+0+0"});
    ip.call({"wm", "deiconify", "."});
    wait_mapped(ip, ".");
    test::TempDir tmp;
    ProfileStore store(tmp.path() / "p.json", tmp.path() / "h.json");
    kelvio::test::write_rect_dxf(tmp.path() / "k60.dxf", 60, 40, true);
    kelvio::test::write_rect_dxf(tmp.path() / "k70.dxf", 70, 50, true);
    store.save_profiles({rec("K60", "Kasa 60", 60, 40, tmp.path() / "k60.dxf"),
                         rec("K70", "Kanat 70", 70, 50, tmp.path() / "k70.dxf")});
    OutsideProfile out;
    out.ident = "N1";
    out.description = "harici";
    std::vector<std::string> cad_calls;
    app::ProfileDialog::Options opt;
    opt.select_ident = "K70";
    opt.nortv_items = {out};
    opt.store = &store;
    opt.open_cad = [&](const std::string& code) { cad_calls.push_back(code); };
    app::ProfileDialog dlg(ip, ".", opt);
    const std::string& w = dlg.window();
    const std::string& t = dlg.table();
    wait_mapped(ip, w);
    settle(ip);

    EXPECT_EQ(ip.call({"wm", "title", w}), "Profil kütüphanesi");
    EXPECT_EQ(ip.call({"winfo", "width", w}), "1240");
    EXPECT_EQ(ip.call({t, "heading", "c5", "-text"}), "Kaynak");
    EXPECT_EQ(ip.split_list(ip.call({t, "children", ""})).size(), 3u);
    EXPECT_EQ(ip.call({t, "set", "2", "c5"}), "Harici");
    // The code to select at opening is selected and loaded at once.
    EXPECT_EQ(ip.call({t, "selection"}), "1");
    EXPECT_EQ(ip.call({dlg.entry("ident"), "get"}), "K70");
    EXPECT_EQ(ip.call({dlg.entry("width"), "get"}), "70.0");
    EXPECT_TRUE(pump_until(ip, [&] { return !ip.call({dlg.preview_label(), "cget", "-text"}).empty(); }));
    EXPECT_EQ(ip.call({dlg.preview_label(), "cget", "-text"}), "Profil kesiti: 70.00 × 50.00 mm · 2 kontur");
    EXPECT_GE(ip.split_list(ip.call({dlg.canvas(), "find", "all"})).size(), 5u);
    // KELVIO_SCREENSHOT_MS keeps the window up for a look.
    if (const char* hold = std::getenv("KELVIO_SCREENSHOT_MS")) pump(ip, std::atoi(hold));

    // Search through the entry.
    ip.call({dlg.search_entry(), "insert", "end", "KASA"});
    pump_until(ip, [&] { return ip.call({t, "children", ""}) == "0"; });
    EXPECT_EQ(ip.call({t, "children", ""}), "0");
    ip.call({dlg.search_entry(), "delete", "0", "end"});
    pump_until(ip, [&] { return ip.split_list(ip.call({t, "children", ""})).size() == 3u; });
    ASSERT_EQ(ip.split_list(ip.call({t, "children", ""})).size(), 3u);

    // A click on a row loads it after the debounce.
    ip.call({t, "selection", "set", "0"});
    EXPECT_TRUE(pump_until(ip, [&] { return ip.call({dlg.entry("ident"), "get"}) == "K60"; }));
    // The rotation list fills the sizes from the turned section.
    ip.call({dlg.rotation_box(), "set", "90"});
    ip.call({"event", "generate", dlg.rotation_box(), "<<ComboboxSelected>>"});
    pump_until(ip, [&] { return ip.call({dlg.entry("width"), "get"}) == "40"; });
    EXPECT_EQ(ip.call({dlg.entry("width"), "get"}), "40");
    EXPECT_EQ(ip.call({dlg.entry("height"), "get"}), "60");

    // The CAD button passes the form's code.
    ip.call({dlg.button("CAD'de düzenle"), "invoke"});
    EXPECT_EQ(cad_calls, std::vector<std::string>{"K60"});

    // A CAD import changes the library: the window reloads on the master's event.
    store.save_profiles({rec("K60", "Kasa 60 CAD", 60, 40, tmp.path() / "k60.dxf"),
                         rec("K70", "Kanat 70", 70, 50, tmp.path() / "k70.dxf"), rec("NEW", "", 1, 1, "")});
    ip.call({"event", "generate", ".", "<<ProfileLibraryChanged>>", "-when", "tail"});
    EXPECT_TRUE(pump_until(ip, [&] { return ip.split_list(ip.call({t, "children", ""})).size() == 4u; }));
    EXPECT_EQ(ip.call({t, "set", "0", "c1"}), "Kasa 60 CAD");
    EXPECT_EQ(ip.call({dlg.entry("description"), "get"}), "Kasa 60 CAD");

    // Apply with rotation 90 now from the reloaded record (rotation 0 again).
    ip.call({dlg.button("Seçili profili bara uygula"), "invoke"});
    pump_until(ip, [&] { return !ip.exists(w); });
    EXPECT_FALSE(ip.exists(w));
    ASSERT_TRUE(dlg.result);
    EXPECT_EQ(dlg.result->ident(), "K60");
    EXPECT_EQ(dlg.result->width(), 60.0);
    // The event binding on the master went with the window.
    EXPECT_EQ(ip.call({"bind", ".", "<<ProfileLibraryChanged>>"}), "");
}

TEST(ProfileLibraryGui, EscapeGivesNoAnswerAndNoCadButtonWithoutTheHandOff) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    // A window transient to a withdrawn master is never mapped.
    ip.call({"wm", "deiconify", "."});
    test::TempDir tmp;
    ProfileStore store(tmp.path() / "p.json", tmp.path() / "h.json");
    app::ProfileDialog::Options opt;
    opt.store = &store;
    app::ProfileDialog dlg(ip, ".", opt);
    wait_mapped(ip, dlg.window());
    settle(ip);
    EXPECT_EQ(dlg.button("CAD'de düzenle"), "");
    EXPECT_EQ(ip.call({dlg.preview_label(), "cget", "-text"}), "DXF seçilmedi");
    // The window's Escape binding, run directly (no keyboard focus needed).
    ip.call({ip.call({"bind", dlg.window(), "<Escape>"})});
    pump_until(ip, [&] { return !ip.exists(dlg.window()); });
    EXPECT_FALSE(ip.exists(dlg.window()));
    EXPECT_FALSE(dlg.result);
}

// The source column is the window's own word in every language; the codes
// and descriptions beside it are the profiles' own and show as stored.
TEST(ProfileLibraryGui, SourceLabelsReadInTheLanguageAndTheProfilesAsStored) {
    KELVIO_NEED_TK(ip);
    kelvio::testing::LanguageScope languages;
    kelvio::testing::show_fit_master(ip);
    test::TempDir tmp;
    ProfileStore store(tmp.path() / "p.json", tmp.path() / "h.json");
    store.save_profiles({rec("K60", "Kasa 60", 60, 40, {})});
    Document doc = Document::new_("B1");
    BarRec& bar = doc.add_bar("P60", 50, 60, 6000);
    doc.set(bar, "BDescription", "Kanat profili");
    OutsideProfile out;
    out.ident = "N1";
    out.description = "Delik";
    struct Case {
        const char* lang;
        std::vector<std::string> labels;  // own, outside, job bar
    };
    const Case cases[] = {
        {"Türkçe", {"Kelvio", "Harici", "iş"}},
        {"English", {"Kelvio", "Outside", "Job"}},
        {"Deutsch", {"Kelvio", "Extern", "Auftrag"}},
        {"Русский", {"Kelvio", "Внешний", "Работа"}},
    };
    for (const Case& c : cases) {
        i18n::set_language(c.lang);
        app::ProfileDialog::Options opt;
        opt.store = &store;
        opt.nortv_items = {out};
        opt.current_bars = {&bar};
        app::ProfileDialog dlg(ip, ".", opt);
        wait_mapped(ip, dlg.window());
        const std::string& t = dlg.table();
        std::vector<std::string> labels, codes, descriptions;
        for (const auto& row : ip.split_list(ip.call({t, "children", ""}))) {
            labels.push_back(ip.call({t, "set", row, "c5"}));
            codes.push_back(ip.call({t, "set", row, "c0"}));
            descriptions.push_back(ip.call({t, "set", row, "c1"}));
        }
        EXPECT_EQ(labels, c.labels) << c.lang;
        EXPECT_EQ(codes, (std::vector<std::string>{"K60", "N1", "P60"})) << c.lang;
        EXPECT_EQ(descriptions, (std::vector<std::string>{"Kasa 60", "Delik", "Kanat profili"})) << c.lang;
    }
}

// The contrast of two colours as the web's accessibility guidelines measure
// it: (lighter + 0.05) / (darker + 0.05) of their relative luminances.
double contrast(tk::Interp& ip, const std::string& a, const std::string& b) {
    auto luminance = [&](const std::string& colour) {
        const std::vector<std::string> rgb = ip.split_list(ip.call({"winfo", "rgb", ".", colour}));
        double l = 0;
        const double weight[] = {0.2126, 0.7152, 0.0722};
        for (std::size_t i = 0; i < 3; ++i) {
            const double c = std::stod(rgb.at(i)) / 65535.0;
            l += weight[i] * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return l;
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The face names of the preview read on whatever lies under them, in every
// language: at each point of each name, the colour of the topmost filled item
// below it (or the canvas's own) against the name's colour reaches a contrast
// of 4.5. A wide and a tall section put the light fill under "Ön" and under
// "Üst" in turn.
TEST(ProfileLibraryGui, FaceNamesReadOnTheSectionInEveryLanguage) {
    KELVIO_NEED_TK(ip);
    kelvio::testing::LanguageScope languages;
    kelvio::testing::show_fit_master(ip);
    test::TempDir tmp;
    ProfileStore store(tmp.path() / "p.json", tmp.path() / "h.json");
    kelvio::test::write_rect_dxf(tmp.path() / "wide.dxf", 100, 30);
    kelvio::test::write_rect_dxf(tmp.path() / "tall.dxf", 20, 100);
    store.save_profiles({rec("WIDE", "", 100, 30, tmp.path() / "wide.dxf"),
                         rec("TALL", "", 20, 100, tmp.path() / "tall.dxf")});
    const std::string material = theme::library::MATERIAL;  // the section's fill
    for (const std::string_view lang : i18n::LANGUAGES) {
        i18n::set_language(std::string(lang));
        for (const char* code : {"WIDE", "TALL"}) {
            const std::string what = std::string(lang) + " " + code;
            app::ProfileDialog::Options opt;
            opt.store = &store;
            opt.select_ident = code;
            app::ProfileDialog dlg(ip, ".", opt);
            wait_mapped(ip, dlg.window());
            const std::string& c = dlg.canvas();
            ASSERT_TRUE(pump_until(ip, [&] { return !ip.call({c, "find", "withtag", app::profdlg::FACE_TAG}).empty(); }))
                << what;
            settle(ip);
            const std::string background = ip.call({c, "cget", "-background"});
            bool over_fill = false;
            for (const std::string& name : ip.split_list(ip.call({c, "find", "withtag", app::profdlg::FACE_TAG}))) {
                const std::string colour = ip.call({c, "itemcget", name, "-fill"});
                const std::string text = ip.call({c, "itemcget", name, "-text"});
                const std::vector<std::string> box = ip.split_list(ip.call({c, "bbox", name}));
                ASSERT_EQ(box.size(), 4u) << what;
                double worst = 100;
                std::string worst_under;
                for (int y = std::stoi(box[1]); y < std::stoi(box[3]); ++y) {
                    for (int x = std::stoi(box[0]); x < std::stoi(box[2]); x += 2) {
                        const std::vector<std::string> here = ip.split_list(
                            ip.call({c, "find", "overlapping", std::to_string(x), std::to_string(y),
                                     std::to_string(x), std::to_string(y)}));
                        // From the top down, the first filled item below the name.
                        std::string under = background;
                        const auto at = std::find(here.begin(), here.end(), name);
                        for (auto it = std::make_reverse_iterator(at); it != here.rend(); ++it) {
                            if (ip.call({c, "type", *it}) == "text") continue;
                            const std::string fill = ip.call({c, "itemcget", *it, "-fill"});
                            if (!fill.empty()) {
                                under = fill;
                                break;
                            }
                        }
                        for (const std::string& id : here)
                            if (ip.call({c, "type", id}) == "polygon" && ip.call({c, "itemcget", id, "-fill"}) == material)
                                over_fill = true;
                        const double k = contrast(ip, colour, under);
                        if (k < worst) {
                            worst = k;
                            worst_under = under;
                        }
                    }
                }
                EXPECT_GE(worst, 4.5) << what << " \"" << text << "\" in " << colour << " on " << worst_under;
            }
            // The case puts a name on the section's fill, or it shows nothing.
            EXPECT_TRUE(over_fill) << what;
        }
    }
}

}  // namespace
}  // namespace kelvio
