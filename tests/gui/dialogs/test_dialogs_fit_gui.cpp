// The job dialogs and the profile, macro and drawing windows at their
// default and their smallest size in every language, each language in a
// program of its own: nothing squeezed, no text cut, nothing cut at a
// window's or a parent's edge; a picture of each in Turkish, Russian and
// German.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dialogs/addwork_view.hpp"
#include "app/dialogs/cad_editor_view.hpp"
#include "app/dialogs/depthdlg_view.hpp"
#include "app/dialogs/editors_view.hpp"
#include "app/dialogs/free_side_view.hpp"
#include "app/dialogs/macrodlg_view.hpp"
#include "app/dialogs/nc_view.hpp"
#include "app/main/nc.hpp"
#include "app/dialogs/settings_view.hpp"
#include "app/dialogs/tool_list.hpp"
#include "app/sections/library_window_view.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/sections/cad.hpp"
#include "support/common.hpp"
#include "support/dxf.hpp"
#include "support/engine.hpp"
#include "support/fit.hpp"
#include "support/gui.hpp"
#include "tk/fakes.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::check_window_fits;
namespace fs = std::filesystem;

namespace {

// The tests take the works by position: work 0 (C, side 1) carries the WDT rows for the depth
// table, work 1 (R, side 7) carries the WP values for the free-side window. Swapping or inserting
// works here changes what those windows show.
JbxJob dialog_job() {
    return engine_test::job_from_text(
        ":JOB\nJIdentNo = FIT\n:BAR\nBIdentno = P60\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = "
        "1000\n:WORK\nWType = C\nWSide = 1\nWX1 = 100\nWY1 = 20\nWW1 = 10\nWDepth = 5\nWDT0D = 2\nWDT1D = 10\nWDT1M = "
        "0\nWDT2D = 12\n"
        ":WORK\nWType = R\nWSide = 7\nWX1 = 300\nWY1 = 0\nWW1 = 20\nWW2 = 12\nWDepth = 4\nWPTransY = 25\nWPTransZ = "
        "60\nWPAngleX = 45\nWKelvioSideOrigin = 1\n");
}

// A settings environment with one listed profile. The direction callback answers 0 for any path it
// is given, so the machine path in the profile is plain text here.
app::SettingsForm::Env settings_env() {
    app::SettingsForm::Env e;
    e.builtin = false;
    e.machine_direction = [](const std::string&) { return 0.0; };
    MachineProfile p;
    p.ident = "MX_340_70";
    p.name = "Dornhag MX 340/70";
    p.mcf = "/m/MX_340_70/MX_340_70.mcf";
    e.profiles = {p};
    return e;
}

// A 60 × 40 rectangle as one loop. The first point is repeated as the fifth to close it, and width
// and height must be kept equal to the extent of the points.
ProfileSection rect_section() {
    ProfileSection s;
    s.loops = {{{0, 0}, {60, 0}, {60, 40}, {0, 40}, {0, 0}}};
    s.width = 60;
    s.height = 40;
    return s;
}

// The empty subclass gives this suite its own name for the instantiation at the end; the language
// of a run comes from the base class through lang() and start_in_language().
class DialogsFitGui : public kelvio::testing::FitLanguageTest {};

}  // namespace

// Each window has a block of its own and is destroyed before the next one is built, so every
// measurement has one dialog at a time. Job, setup and host are declared outside the blocks
// because the dialogs receive references or pointers to them.
TEST_P(DialogsFitGui, PickerDepthTableAndFreeAnglePlane) {
    KELVIO_NEED_TK(ip);
    start_in_language();
    kelvio::testing::show_fit_master(ip);
    JbxJob job = dialog_job();
    CutRec& cut = *job.bars.at(0)->cuts.at(0);
    MachineSetup setup = engine_test::make_setup({engine_test::make_tool(3, 8), engine_test::make_tool(12, 10)});
    app::FreeSideHost host;
    // With no section for any bar, the free-side window has to be laid out without a profile
    // outline.
    host.section_for = [](BarRec&) -> std::optional<ProfileSection> { return std::nullopt; };
    {
        {
            app::AddWorkDialog picker(ip, ".", 1);
            check_window_fits(ip, lang(), picker.window(), "picker");
        }
        {
            // Change mode is measured separately because the layout differs: there are no face
            // buttons, and the title and the confirm button carry other texts.
            app::AddWorkDialog::Options change;
            change.current_type = "R";
            change.change_mode = true;
            app::AddWorkDialog picker(ip, ".", 1, change);
            check_window_fits(ip, lang(), picker.window(), "picker-change");
        }
        {
            // The wall list is filled on purpose: with an empty one the dialog leaves out its
            // walls row and disables the automatic button, so less text would be measured.
            app::DepthTableDialog depth(ip, ".", *cut.works.at(0), {{0, 2}, {10, 12}, {20, 22}});
            check_window_fits(ip, lang(), depth.window(), "depth-table");
        }
        {
            app::FreeSideDialog plane(ip, ".", &cut, cut.works.at(1).get(), host, &setup);
            check_window_fits(ip, lang(), plane.window(), "free-side");
        }
    }
}

TEST_P(DialogsFitGui, SettingsNcResultBarcodeMapAndToolList) {
    KELVIO_NEED_TK(ip);
    start_in_language();
    kelvio::testing::show_fit_master(ip);
    test::TempDir tmp{"kelvio-fit-nc"};
    const fs::path out = tmp.path() / "FIT";
    // Creates FIT and macros in one go. It has to come before the CSV is written, since an output
    // stream does not create missing folders.
    fs::create_directories(out / "macros");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a dialog can look at it. Binary mode keeps the \r\n as written on every platform.
    std::ofstream(out / "FIT.csv", std::ios::binary) << "id;ksn\r\n1;1\r\n";
    Result res;
    res.files = {utf8_of(out / "FIT.csv"), utf8_of(out / "macros" / "L10001.nc")};
    res.warnings = {"C: takım yok"};
    res.job_name = "FIT";
    res.cuts = 1;
    res.macros = 1;
    MachineSetup setup = engine_test::make_setup({engine_test::make_tool(3, 8), engine_test::make_tool(12, 10)});
    tk::FakePrompter prompter;
    const json::Json cfg = {{"mcf", "/m/MX_340_70/MX_340_70.mcf"}, {"direction", "0"}, {"language", "Türkçe"}};
    {
        {
            app::SettingsDialog settings(ip, ".", cfg, prompter, settings_env());
            // A notebook shows one page at a time, so each tab is selected before it is measured;
            // the tab's key goes into the label to tell a failing page from the others.
            for (const auto& [key, tab] : settings.tabs()) {
                ip.call({settings.notebook(), "select", tab});
                check_window_fits(ip, lang(), settings.window(), "settings-" + key);
            }
        }
        {
            // The log of a real conversion, kept as the main window keeps it:
            // its lines read in the language, names and paths as they are.
            JbxJob job = engine_test::job_from_text(
                ":JOB\nJIdentNo = FIT\n:BAR\nBIdentno = K60\nBWidth = 60\nBHeight = 60\nBLength = 6000\nBCount = 1\n"
                ":CUT\nCLength = 1000\nCAngleLH = 90\nCAngleRH = 90\nCAngleLV = 90\nCAngleRV = 90\nCCount = 1\n");
            MachineSetup machine =
                load_machine_setup(std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf");
            std::string log;
            ConvertOptions options;
            // Both callbacks append to the same string, one line per call, so plain lines and
            // lines built from a pattern with values stay in the order in which the conversion
            // reports them.
            options.log = [&](const std::string& line) { log += line + "\n"; };
            options.log_parts = [&](const std::string& pattern, const std::vector<LogValue>& values) {
                log += i18n::marked_log_line(pattern, values) + "\n";
            };
            const Result converted = convert_job(job, machine, utf8_of(tmp.path() / "out"), options);
            // Texts that may stay the same in every language: the fixture's own data, the
            // machine's ident and the temporary folder, which appears inside logged paths.
            std::vector<std::string> data = kelvio::testing::fixture_data();
            data.push_back(machine.machine.ident());
            data.push_back(utf8_of(tmp.path()));
            // The file list and warnings come from the hand-made result, the log from the real
            // conversion. The search below therefore looks for a file of `converted`, not of
            // `res`.
            app::ResultDialog result(ip, ".", res, tmp.path(), log, [](const fs::path&) {});
            check_window_fits(ip, lang(), result.window(), "nc-result");
            kelvio::testing::expect_translated(ip, result.window(), lang() + ", nc-result log", data, {result.txt()});
            // Must stop the test when the list is empty, because front() on an empty vector is
            // undefined.
            ASSERT_FALSE(converted.files.empty());
            const std::string shown = ip.call({result.txt(), "get", "1.0", "end"});
            EXPECT_NE(shown.find(converted.files.front()), std::string::npos) << shown;
        }
        {
            app::BarcodeMappingDialog map(ip, ".");
            check_window_fits(ip, lang(), map.window(), "barcode-map");
            // The CSV header and the post's names are what a workshop maps
            // its data by: shown as the post writes them in every language,
            // and so are the JBX names in the source texts around them.
            const auto rows = app::barcode_rows();
            // The children of the root item come in display order, so item r belongs to source row
            // r; the size check after it keeps both indexes in range.
            const auto items = ip.split_list(ip.call({map.tree(), "children", ""}));
            ASSERT_EQ(items.size(), rows.size());
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const auto cells = ip.split_list(ip.call({map.tree(), "item", items[r], "-values"}));
                ASSERT_EQ(cells.size(), 6u);
                for (std::size_t c = 0; c < app::BARCODE_FIRST_TEXT; ++c)
                    EXPECT_EQ(cells[c], rows[r][c]) << lang() << ", barcode map row " << r + 1;
                for (const auto& word : kelvio::testing::text_words(rows[r][4])) {
                    const std::string_view source(rows[r][4]);
                    // Only words with a dot directly before or after them in the source are held
                    // to stay unchanged. In a text such as "BAR.BWidth of the bar", BAR and BWidth
                    // are looked for in the shown cell, while "of" may be translated.
                    if (source.find(word + ".") == std::string_view::npos && source.find("." + word) == std::string_view::npos)
                        continue;
                    EXPECT_NE(cells[4].find(word), std::string::npos)
                        << lang() << ", barcode map row " << r + 1 << ": " << cells[4];
                }
            }
        }
        {
            app::ToolDialog tools(ip, ".", &setup);
            check_window_fits(ip, lang(), tools.window(), "tool-list");
        }
    }
}

TEST_P(DialogsFitGui, ProfileLibraryWindow) {
    KELVIO_NEED_TK(ip);
    start_in_language();
    kelvio::testing::show_fit_master(ip);
    test::TempDir tmp{"kelvio-fit-profiles"};
    // Both files of the store lie in the temporary folder, so the window shows just the one record
    // saved below.
    ProfileStore store(tmp.path() / "p.json", tmp.path() / "h.json");
    // The drawing has the same 60 × 40 as the record's width and height, and it exists before the
    // record that names it is stored.
    kelvio::test::write_rect_dxf(tmp.path() / "k60.dxf", 60, 40);
    ProfileRecord rec;
    rec.set_text("ident", "K60");
    rec.set_text("description", "Kasa 60");
    rec.set_number("width", 60.0);
    rec.set_number("height", 40.0);
    rec.set_number("length", 6000.0);
    rec.set_text("dxf", utf8_of(tmp.path() / "k60.dxf"));
    store.save_profiles({rec});
    {
        app::ProfileDialog::Options opt;
        opt.select_ident = "K60";
        opt.store = &store;
        opt.open_cad = [](const std::string&) {};
        app::ProfileDialog library(ip, ".", opt);
        check_window_fits(ip, lang(), library.window(), "profile-library");
    }
}

TEST_P(DialogsFitGui, MacroWindow) {
    KELVIO_NEED_TK(ip);
    start_in_language();
    kelvio::testing::show_fit_master(ip);
    test::TempDir tmp{"kelvio-fit-macros"};
    Document doc = Document::new_("B1");
    BarRec& bar = doc.add_bar("P60", 50, 60, 6000);
    CutRec& cut = doc.add_cut(bar, 1000);
    // The pointer refers to a work held by `doc`, so the document has to outlive both macro
    // windows.
    std::vector<WorkRec*> works{&doc.add_work(cut, "D", 2, {{"WX1", 100}, {"WY1", 20}, {"WW1", 8}, {"WDepth", 2}})};
    MachineSetup setup = engine_test::make_setup({engine_test::make_tool(3, 8, "DRILL", 2)});
    app::MacroHost host;
    host.setup = &setup;
    host.save_macro_batch_limit = [](double) {};
    const fs::path lib = tmp.path() / "operation-macros.json";
    {
        // One stored macro, so that both tables show rows.
        app::MacroLibraryDialog first(ip, ".", doc, works, &cut, host, lib);
        // The name is set before saving because the selection is stored under it. The second
        // window opens on the same library path and so finds this macro.
        first.presenter().set_name("Delikler");
        first.presenter().save_selection();
    }
    {
        app::MacroLibraryDialog macros(ip, ".", doc, works, &cut, host, lib);
        check_window_fits(ip, lang(), macros.window(), "macros");
    }
}

TEST_P(DialogsFitGui, DrawingAndPostEditors) {
    KELVIO_NEED_TK(ip);
    start_in_language();
    kelvio::testing::show_fit_master(ip);
    {
        {
            // No file path is given; the drawing comes from the section instead.
            app::DxfCadDialog cad(ip, ".", {}, rect_section());
            check_window_fits(ip, lang(), cad.window(), "dxf-workbench");
        }
        {
            app::ProfileCadDialog section(ip, ".", rect_section());
            check_window_fits(ip, lang(), section.window(), "section-editor");
        }
        {
            app::PostEditorDialog post(ip, ".", {}, Secret("yonetici-parola-2026"));
            check_window_fits(ip, lang(), post.window(), "post-editor");
        }
    }
}

// Runs every TEST_P above once per language that fit_languages() returns, so a language added
// there is covered without a change here.
INSTANTIATE_TEST_SUITE_P(Languages, DialogsFitGui, ::testing::ValuesIn(kelvio::testing::fit_languages()),
                         kelvio::testing::fit_language_name);
