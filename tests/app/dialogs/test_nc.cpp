// What the NC result window shows and the barcode column map, without a display.
#include <gtest/gtest.h>

#include <fstream>

#include "app/dialogs/nc.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "support/common.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace

TEST(BarcodeMap, ThirtyTwoRowsInThePostsOrder) {
    auto rows = barcode_rows();
    ASSERT_EQ(rows.size(), 32u);
    // The headers are those of the CSV header line, column by column.
    std::vector<std::string> header;
    std::string cell;
    for (char c : mx340_70::MAIN_HEADER) {
        if (c == ';') {
            header.push_back(cell);
            cell.clear();
        } else {
            cell += c;
        }
    }
    header.push_back(cell);
    ASSERT_EQ(header.size(), 32u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][0], header[i]) << i;
        EXPECT_EQ(rows[i][1], mx340_70::MAIN_COLUMNS[i]) << i;
        EXPECT_EQ(rows[i][2], rows[i][1]);
        EXPECT_EQ(rows[i][3], rows[i][1]);
        EXPECT_FALSE(rows[i][4].empty()) << rows[i][1];  // every column has its details
        EXPECT_FALSE(rows[i][5].empty()) << rows[i][1];
    }
    EXPECT_EQ(CSV_DETAILS.size(), 32u);
    EXPECT_EQ(rows[7], (std::array<std::string, 6>{"code", "BarID_code", "BarID_code", "BarID_code",
                                                   "Bar.BIdentno + Bar.BSurface",
                                                   "Profil kodu ve yüzey, alt çizgi ile birleştirilir."}));
    EXPECT_EQ(rows.back()[0], "DATA4");
    EXPECT_EQ(rows.back()[5], "CSV başlığı bulunur; post şu an bu kolonu yazmaz.");
}

TEST(NcResult, CleanRunAndRunWithWarnings) {
    Result clean;
    clean.files = {"/out/JOB/JOB.csv", "/out/JOB/macros/L10001.nc"};
    clean.job_name = "JOB";
    clean.cuts = 3;
    clean.macros = 1;
    NcResult v(clean, "/out", "log");
    EXPECT_TRUE(v.ok());
    EXPECT_EQ(v.sign(), "✔");
    EXPECT_EQ(v.sign_colour_key(), "ok");
    EXPECT_EQ(i18n::plain(v.summary()), "3 kesim · 1 makro · 2 dosya · 0 uyarı");
    EXPECT_EQ(v.entries(), (std::vector<std::string>{utf8_of(fs::path("JOB") / "JOB.csv"),
                                                     utf8_of(fs::path("JOB") / "macros" / "L10001.nc")}));
    EXPECT_EQ(v.warn_text(), "Uyarı yok.");
    EXPECT_EQ(v.job_folder(), fs::path("/out/JOB"));
    EXPECT_EQ(v.text_for(5), "");

    Result warned = clean;
    warned.warnings = {"C: takım yok", "R: derinlik"};
    NcResult w(warned, "/out", "log");
    EXPECT_EQ(w.sign(), "⚠");
    EXPECT_EQ(w.sign_colour_key(), "warn");
    EXPECT_EQ(i18n::plain(w.summary()), "3 kesim · 1 makro · 2 dosya · 2 uyarı");
    // Each count with its noun's form in the other languages.
    EXPECT_EQ(i18n::tr(w.summary(), "English"), "3 cuts · 1 macro · 2 files · 2 warnings");
    EXPECT_EQ(i18n::tr(v.summary(), "Русский"), "3 отрезка · 1 макрос · 2 файла · 0 предупреждений");
    ASSERT_EQ(w.entries().size(), 3u);
    EXPECT_EQ(w.entries().back(), "— uyarılar —");
    EXPECT_EQ(w.text_for(2), "C: takım yok\nR: derinlik");
}

// A list box and a text widget are outside the translation layer: the result
// gives what they show, ours translated line by line, the output's own as it is.
TEST(NcResult, OursIsShownInTheWindowsLanguageAndTheOutputsOwnAsItIs) {
    Result warned;
    warned.files = {"/out/JOB/Uyarı yok"};  // a file's name is the output's, even when it reads like ours
    warned.job_name = "JOB";
    warned.warnings = {"Uyarı yok", "P-2 / 1500"};
    const NcResult r(warned, "/out", "Uyarı yok\nkesim 1\n");
    const struct {
        const char* language;
        const char* entry;
        const char* warnings;
        const char* log;
    } cases[] = {
        {"Türkçe", "— uyarılar —", "Uyarı yok\nP-2 / 1500", "Uyarı yok\nkesim 1\n"},
        {"English", "— warnings —", "No warnings\nP-2 / 1500", "No warnings\nkesim 1\n"},
        {"Deutsch", "— Warnungen —", "Keine Warnungen\nP-2 / 1500", "Keine Warnungen\nkesim 1\n"},
    };
    for (const auto& c : cases) {
        i18n::set_language(c.language);
        EXPECT_EQ(r.entry_label(0), utf8_of(fs::path("JOB") / path_from_utf8("Uyarı yok"))) << c.language;
        EXPECT_EQ(r.entry_label(1), c.entry) << c.language;
        EXPECT_EQ(r.entry_label(2), "") << c.language;
        EXPECT_EQ(r.shown_text(1), c.warnings) << c.language;
        EXPECT_EQ(r.shown_log(), c.log) << c.language;
    }
    i18n::set_language("Türkçe");
}

TEST(NcResult, FileTextsAreCp1254AndFailuresShowTheirText) {
    test::TempDir tmp{"kelvio-ncresult"};
    const fs::path job = tmp.path() / "JOB";
    write(job / "JOB.csv", "id;ksn\r\n\xDE\xFE;\x81\r\n");  // Ş ş and a byte cp1254 lacks
    write(job / "macros" / "L10001.nc", "G0 X0\r\n");
    Result r;
    r.files = {utf8_of(job / "JOB.csv"), utf8_of(job / "macros" / "L10001.nc")};
    r.job_name = "JOB";
    NcResult v(r, tmp.path(), "");
    EXPECT_EQ(v.entries()[1], utf8_of(fs::path("JOB") / "macros" / "L10001.nc"));
    // The viewer shows the lines without the CR of their CR LF (Tk draws it as a box).
    EXPECT_EQ(v.text_for(0), "id;ksn\nŞş;\uFFFD\n");
    fs::remove(job / "macros" / "L10001.nc");
    const std::string gone = v.text_for(1);
    EXPECT_NE(gone.find("L10001.nc"), std::string::npos) << gone;
    EXPECT_EQ(gone.find("G0"), std::string::npos);
}
