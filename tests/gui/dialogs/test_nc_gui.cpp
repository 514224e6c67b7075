// The NC result window and the barcode column map against a real display.
#include "support/gui.hpp"

#include <fstream>

#include "app/dialogs/nc_view.hpp"
#include "app/dialogs/tool_list.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/machine/machine.hpp"
#include "support/common.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::wait_mapped;
using kelvio::testing::settle;
namespace fs = std::filesystem;

// Checks the NC result window, the barcode column table and the tool list by building each dialog
// from hand-made data and reading its widgets back. Selections are set by script and then
// announced with a generated event, which makes the result viewer load the chosen entry. Where
// modal() is tested, a timer that presses the close button is set first, because modal() does not
// return until the dialog closes. The language is shared by the whole process, so the test that
// changes it puts it back.
TEST(NcResultGui, ListViewerAndFolderButton) {
    KELVIO_NEED_TK(ip);
    i18n::install();  // as in the program: counts reach Tk without their marks
    theme::apply(ip);
    test::TempDir tmp{"kelvio-ncresult-gui"};
    const fs::path job = tmp.path() / "JOB_1";
    fs::create_directories(job / "macros");
    // Binary mode writes the CR LF pairs as they stand on every platform, so the viewer has real
    // CRs to drop.
    std::ofstream(job / "JOB_1.csv", std::ios::binary) << "id;ksn\r\n1;1\r\n";
    Result r;
    // Both paths are listed but just the CSV was created. The second entry makes the viewer meet a
    // file it cannot read.
    r.files = {utf8_of(job / "JOB_1.csv"), utf8_of(job / "macros" / "L10001.nc")};  // the second is gone
    r.warnings = {"C: takım yok", "R: derinlik"};
    r.job_name = "JOB_1";
    r.cuts = 2;
    r.macros = 1;
    std::vector<fs::path> opened;
    // The callback records the folder instead of opening it. The vector is declared before the
    // dialog, so it outlives the callback that refers to it.
    app::ResultDialog d(ip, ".", r, tmp.path(), "Dönüştürme günlüğü\n", [&](const fs::path& p) { opened.push_back(p); });
    ip.call({"wm", "deiconify", "."});  // a transient of a withdrawn master stays unmapped
    wait_mapped(ip, d.window());        // events reach only windows shown on the display
    settle(ip);
    EXPECT_EQ(ip.call({"wm", "title", d.window()}), "NC çıktısı");
    EXPECT_EQ(ip.call({d.sign_label(), "cget", "-text"}), "⚠");
    EXPECT_EQ(ip.call({d.sign_label(), "cget", "-foreground"}), std::string(theme::C["warn"]));
    // The count of two files comes from the result, not the disk, as one of them does not exist.
    EXPECT_EQ(ip.call({d.summary_label(), "cget", "-text"}), "2 kesim · 1 makro · 2 dosya · 2 uyarı");
    // Two files and one entry for the warnings, so index 2 below is the warnings entry.
    EXPECT_EQ(ip.call({d.lst(), "size"}), "3");
    EXPECT_EQ(ip.call({d.lst(), "get", "2"}), "— uyarılar —");
    EXPECT_EQ(ip.call({d.txt(), "get", "1.0", "end-1c"}), "Dönüştürme günlüğü\n");
    EXPECT_EQ(ip.call({d.close_button(), "cget", "-text"}), "Kapat");

    struct Case {
        const char* entry;
        std::string starts;
    };
    // The lines are shown without the CR of their CR LF.
    const Case cases[] = {{"0", "id;ksn\n1;1\n"}, {"2", "C: takım yok\nR: derinlik"}, {"1", ""}};
    // The missing file comes last on purpose of the order: its message is still on show when the
    // check without a selection follows.
    for (const auto& c : cases) {
        // Setting an entry in a Tk listbox does not clear the others, so the old selection is
        // removed first.
        ip.call({d.lst(), "selection", "clear", "0", "end"});
        ip.call({d.lst(), "selection", "set", c.entry});
        // Tk raises this event for the user's choices, not for a selection set by script.
        ip.call({"event", "generate", d.lst(), "<<ListboxSelect>>"});
        const std::string shown = ip.call({d.txt(), "get", "1.0", "end-1c"});
        // An empty text marks the case that must fail to load; an empty prefix would match
        // whatever is shown.
        if (!c.starts.empty()) {
            EXPECT_EQ(shown.substr(0, c.starts.size()), c.starts) << c.entry;
        } else {
            // The deleted subprogram: the failure's text names the file.
            EXPECT_NE(shown.find("L10001.nc"), std::string::npos) << shown;
        }
    }
    // Without a selection the viewer keeps what it shows.
    ip.call({d.lst(), "selection", "clear", "0", "end"});
    d.show();
    EXPECT_NE(ip.call({d.txt(), "get", "1.0", "end-1c"}).find("L10001.nc"), std::string::npos);

    ip.call({d.open_button(), "invoke"});
    ASSERT_EQ(opened.size(), 1u);
    // The folder is the output folder joined with the job name, not the output folder itself.
    EXPECT_EQ(opened[0], tmp.path() / "JOB_1");

    // Set before modal(), which blocks while its event loop runs. Set afterwards, the timer would
    // never be reached.
    auto t = ip.after(30, [&] { ip.call({d.close_button(), "invoke"}); });
    EXPECT_FALSE(d.modal().has_value());
}

TEST(NcResultGui, CleanResult) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    Result r;
    // The file need not exist, since listing it reads no content. Its path is shown relative to
    // the output folder, so /nowhere/J/J.csv becomes J/J.csv.
    r.files = {"/nowhere/J/J.csv"};
    r.job_name = "J";
    app::ResultDialog d(ip, ".", r, "/nowhere", "");
    EXPECT_EQ(ip.call({d.sign_label(), "cget", "-text"}), "✔");
    EXPECT_EQ(ip.call({d.sign_label(), "cget", "-foreground"}), std::string(theme::C["ok"]));
    EXPECT_EQ(ip.split_list(ip.call({d.lst(), "get", "0", "end"})), (std::vector<std::string>{"J/J.csv"}));
}

// The list box and the viewer are outside the translation layer: the
// warnings entry and each warning line read in the chosen language, the file
// names as written; without warnings the warnings text reads so too.
TEST(NcResultGui, WarningsReadInTheChosenLanguage) {
    KELVIO_NEED_TK(ip);
    i18n::install();
    // The destructor restores the language even when an ASSERT or an exception leaves the test
    // early; later tests expect the Turkish texts.
    struct Reset {
        ~Reset() { i18n::set_language("Türkçe"); }
    } reset;
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    Result r;
    r.files = {"/nowhere/J/J.csv"};
    r.warnings = {"Uygun takım yok", "Takım pasif"};
    r.job_name = "J";
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"English", {"— warnings —", "No fitting tool\nTool inactive"}},
        {"Deutsch", {"— Warnungen —", "Kein passendes Werkzeug\nWerkzeug inaktiv"}},
    };
    for (const auto& [lang, shown] : cases) {
        // The language is set before the dialog is built, so its list is filled in that language
        // from the start.
        i18n::set_language(lang);
        app::ResultDialog d(ip, ".", r, "/nowhere", "");
        wait_mapped(ip, d.window());
        EXPECT_EQ(ip.split_list(ip.call({d.lst(), "get", "0", "end"})),
                  (std::vector<std::string>{"J/J.csv", shown[0]}))
            << lang;
        // With one file in the result, the warnings entry is at index 1. A new dialog in each
        // round makes clearing the selection unnecessary.
        ip.call({d.lst(), "selection", "set", "1"});
        ip.call({"event", "generate", d.lst(), "<<ListboxSelect>>"});
        EXPECT_EQ(ip.call({d.txt(), "get", "1.0", "end-1c"}), shown[1]) << lang;
    }
    // warn_text() for a result without warnings gives a text that the translation table knows, so
    // tr can turn it into English.
    EXPECT_EQ(i18n::tr(app::NcResult(Result{}, "/nowhere", "").warn_text(), "English"), "No warnings.");
}

TEST(BarcodeMapGui, TableOfTheColumns) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    app::BarcodeMappingDialog d(ip, ".");
    EXPECT_EQ(ip.call({"wm", "title", d.window()}), "Barkod alanları · JBX / JBQ / XML → CSV");
    EXPECT_EQ(ip.call({d.tree(), "cget", "-show"}), "headings");
    auto rows = ip.split_list(ip.call({d.tree(), "children", ""}));
    ASSERT_EQ(rows.size(), 32u);
    auto last = ip.split_list(ip.call({d.tree(), "item", rows.back(), "-values"}));
    // The columns run from c0 to c5. The last row is read because it also shows that the table was
    // filled to its end.
    ASSERT_EQ(last.size(), 6u);
    EXPECT_EQ(last[0], "DATA4");
    EXPECT_EQ(last[1], "Data_4");
    EXPECT_EQ(ip.call({d.tree(), "heading", "c5", "-text"}), "Yazılan değer / kullanım");
    EXPECT_EQ(ip.call({d.tree(), "column", "c4", "-width"}), "260");
    auto t = ip.after(30, [&] { ip.call({d.close_button(), "invoke"}); });
    EXPECT_FALSE(d.modal().has_value());
}

TEST(ToolListGui, TableWithAndWithoutASetup) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    {
        // Without a setup the dialog still opens, with a dash for the file and no rows. The block
        // destroys this dialog before the next one is built.
        app::ToolDialog d(ip, ".", nullptr);
        EXPECT_EQ(ip.call({"wm", "title", d.window()}), "Takım veritabanı");
        EXPECT_EQ(ip.call({d.file_label(), "cget", "-text"}), "Takım dosyası: -");
        EXPECT_EQ(ip.call({d.tree(), "children", ""}), "");
        EXPECT_EQ(ip.call({d.close_button(), "cget", "-style"}), "Accent.TButton");
        EXPECT_EQ(ip.call({d.tree(), "heading", "c10", "-text"}), "Soğutma");
        auto t = ip.after(30, [&] { ip.call({d.close_button(), "invoke"}); });
        EXPECT_FALSE(d.modal().has_value());
    }
    MachineSetup s;
    s.tool_path = "/x/tools.tool";
    s.tools.resize(2);
    s.tools[0].place = 1;
    s.tools[1].place = 5;
    app::ToolDialog d(ip, ".", &s);
    auto rows = ip.split_list(ip.call({d.tree(), "children", ""}));
    ASSERT_EQ(rows.size(), 2u);
    // The label comes from the tool's place, not from its position in the list: the second tool
    // has place 5 and shows T5, not T2.
    EXPECT_EQ(ip.split_list(ip.call({d.tree(), "item", rows[1], "-values"})).at(0), "T5");
}
