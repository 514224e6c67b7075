// The main window's rules without a display: machine loading with the
// run-time parameters, the layout rules of the frame and the texts of the
// selection (the settings file and the application root: shell/test_config).
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/main/layout.hpp"
#include "app/main/machine_load.hpp"
#include "app/main/panes.hpp"
#include "app/main/run.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/version.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

}  // namespace

// ---------------------------------------------------------------- run-time parameters

TEST(MachineParams, ExtraPlungeDepthIsAnExactDecimalText) {
    const std::pair<const char*, const char*> ok[] = {
        {"0,5", "0.5"}, {"", "0"}, {"  ", "0"}, {"0.50", "0.50"}, {"2", "2"}, {" 1,25 ", "1.25"},
        {"007", "7"},   {".5", "0.5"}, {"+3", "3"}, {"1e3", "1E+3"}, {"1.5e-2", "0.015"}, {"-0", "-0"},
    };
    for (const auto& [in, out] : ok) EXPECT_EQ(depth_extra_text(in), out) << in;
    for (const char* bad : {"-1", "-0,5", "abc", "1,2,3", "nan", "inf", "1e999", "0x10"})
        EXPECT_EQ(failure_of([&] { depth_extra_text(bad); }), "Derinliğe ek dalma geçersiz") << bad;
}

TEST(MachineParams, ExtraSafetyDistanceIsNeverNegative) {
    const std::pair<const char*, double> cases[] = {
        {"2", 2.0}, {"1,5", 1.5}, {"", 0.0}, {"-3", 0.0}, {"abc", 0.0}, {"nan", 0.0}, {"1e999", 0.0}};
    for (const auto& [in, out] : cases) EXPECT_EQ(safety_extra_value(in), out) << in;
}

TEST(MachineParams, WrittenIntoTheLoadedMachineOnly) {
    Machine m;
    m.params.set("MIdent", "MX");
    m.params.set("m_OptionD_DistPre", "5");
    write_runtime_params(m, {{"safety_extra", "2"}, {"depth_extra", "0,5"}});
    EXPECT_EQ(m.params.get("_KelvioDepthExtra"), "0.5");
    EXPECT_EQ(m.params.get("_KelvioSafetyExtra"), "2");
    EXPECT_EQ(m.params.get("_KelvioMacroBatchX"), "200.0");
    EXPECT_EQ(m.params.get("m_OptionD_DistPre"), "7");

    // No extra safety distance: the approach distance stays as the MCF has it.
    for (const char* safety : {"-1", "abc", "0"}) {
        Machine n;
        n.params.set("m_OptionD_DistPre", "5");
        write_runtime_params(n, {{"safety_extra", safety}, {"macro_batch_x_mm", 150}});
        EXPECT_EQ(n.params.get("_KelvioSafetyExtra"), "0") << safety;
        EXPECT_EQ(n.params.get("m_OptionD_DistPre"), "5") << safety;
        EXPECT_EQ(n.params.get("_KelvioMacroBatchX"), "150.0");
    }
    // An MCF without an approach distance counts 5.
    Machine bare;
    write_runtime_params(bare, {{"safety_extra", "0,25"}, {"macro_batch_x_mm", "0"}});
    EXPECT_EQ(bare.params.get("m_OptionD_DistPre"), "5.25");
    EXPECT_EQ(bare.params.get("_KelvioMacroBatchX"), "0.0");

    Machine bad;
    EXPECT_EQ(failure_of([&] { write_runtime_params(bad, {{"depth_extra", "-1"}}); }),
              "Derinliğe ek dalma geçersiz");
    EXPECT_EQ(failure_of([&] { write_runtime_params(bad, {{"macro_batch_x_mm", "abc"}}); }),
              "Tek sefer X çalışma aralığı sayısal olmalı.");
    EXPECT_EQ(failure_of([&] { write_runtime_params(bad, {{"macro_batch_x_mm", -5}}); }),
              "Tek sefer X çalışma aralığı sıfır veya daha büyük olmalı.");
}

TEST(MachineParams, HeaderLabelOfTheMachine) {
    Machine m;
    m.params.set("MIdent", "MX_340_70");
    Machine anonymous;
    struct Case {
        json::Json cfg;
        const Machine* machine;
        std::string label;
    } cases[] = {
        {{{"machine_name", "Hat 2"}}, &m, "Hat 2"},
        {{{"machine_name", ""}}, &m, "MX_340_70"},
        {{{"mcf", "/data/m/OWN.mcf"}}, &anonymous, "OWN.mcf"},
        {{{"mcf", "kelvio-machine://MX_340_70/MX_340_70.mcf"}}, &anonymous, "MX_340_70.mcf"},
        {{{"machine_name", "Hat 2"}, {"machine_description", "  Salon B  "}}, &m, "Hat 2 · Salon B"},
        {{{"machine_description", "   "}}, &m, "MX_340_70"},
    };
    for (const auto& c : cases) EXPECT_EQ(machine_label(c.cfg, *c.machine), c.label) << c.cfg.dump();
}

TEST(MachineLoad, TheRepositoryMachineLoadsWithItsRunTimeParameters) {
    const fs::path mcf = fs::path(source_root()) / "machines" / "MX_340_70" / "MX_340_70.mcf";
    MachineLoad load = load_machine_for({{"mcf", utf8(mcf)}, {"safety_extra", "2"}, {"depth_extra", "1"}});
    ASSERT_TRUE(load.setup.has_value()) << load.error;
    EXPECT_EQ(load.error, "");
    EXPECT_EQ(load.label, "MX_340_70");
    EXPECT_FALSE(load.setup->tools.empty());
    EXPECT_EQ(load.setup->machine.params.get("_KelvioDepthExtra"), "1");
    EXPECT_EQ(load.setup->machine.params.get("m_OptionD_DistPre"), "7");

    for (const json::Json& cfg : {json::Json{{"mcf", "/nowhere/none.mcf"}},
                                  json::Json{{"mcf", utf8(mcf)}, {"depth_extra", "-2"}}}) {
        load = load_machine_for(cfg);
        EXPECT_FALSE(load.setup.has_value());
        EXPECT_EQ(load.label, "(makine yok)");
        EXPECT_FALSE(load.error.empty());
    }
    EXPECT_EQ(machine_failure_text("Derinliğe ek dalma geçersiz"),
              "Makine dosyası yüklenemedi:\nDerinliğe ek dalma geçersiz\n\nAyarlar'dan .mcf seçin.");
}

// ---------------------------------------------------------------- layout rules

TEST(MainLayout, SashPositionsAndTheLayoutCheck) {
    EXPECT_FALSE(sash_positions(599).has_value());
    struct Case {
        int width, left, second;
    } cases[] = {{600, 138, 444}, {1000, 230, 740}, {1488, 342, 1102}, {2000, 350, 1610}};
    for (const auto& c : cases) {
        const auto p = sash_positions(c.width);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->first, c.left) << c.width;
        EXPECT_EQ(p->second, c.second) << c.width;
    }
    EXPECT_FALSE(sashes_need_placing(599, false, 0, 0));  // too narrow: never
    EXPECT_TRUE(sashes_need_placing(1000, false, 230, 800));
    EXPECT_FALSE(sashes_need_placing(1000, true, 230, 800));
    EXPECT_TRUE(sashes_need_placing(1000, true, 139, 800));  // left pane too narrow
    EXPECT_TRUE(sashes_need_placing(1000, true, 500, 799));  // middle under 300
    EXPECT_FALSE(sashes_need_placing(1000, true, 500, 800));
    EXPECT_TRUE(sashes_need_placing(1000, true, 230, 861));  // right pane under 140
    EXPECT_FALSE(sashes_need_placing(1000, true, 230, 860));

    // The right pane gives the middle the room its views need, down to a
    // fifth of the width: the smallest window's body (1088 px) after the
    // default one's (1488 px) kept its side panes.
    const struct {
        int width, need, left, second;
    } needs[] = {{1088, 0, 250, 806},    {1088, 500, 250, 806}, {1088, 600, 250, 850},
                 {1088, 700, 250, 871},  {1488, 600, 342, 1102}, {1488, 800, 342, 1142},
                 {2000, 900, 350, 1610}, {2000, 1400, 350, 1670}};
    for (const auto& c : needs) {
        const auto p = sash_positions(c.width, c.need);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->first, c.left) << c.width << " " << c.need;
        EXPECT_EQ(p->second, c.second) << c.width << " " << c.need;
    }
    EXPECT_TRUE(sashes_need_placing(1088, true, 342, 698, 600));    // shrunk: the middle gets more
    EXPECT_FALSE(sashes_need_placing(1088, true, 342, 698, 350));   // the middle has what it needs
    EXPECT_FALSE(sashes_need_placing(1088, true, 250, 871, 700));   // placed: no more to give
    EXPECT_FALSE(sashes_need_placing(1088, true, 250, 871, 900));
}

namespace {
// Texts measured at 10 px a character (a code point).
int ten_a_character(std::string_view text) {
    int n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return 10 * n;
}
}  // namespace

TEST(MainLayout, InfoValuesBreakBetweenWordsIntoLinesThatFit) {
    const struct {
        const char* text;
        int room;
        std::vector<std::string> lines;
    } cases[] = {
        {"10 mm  (+5 emniyet)", 200, {"10 mm  (+5 emniyet)"}},
        {"10 mm  (+5 bezpieczeństwa)", 200, {"10 mm  (+5", "bezpieczeństwa)"}},
        {"S18000  F500  (Z F300)", 130, {"S18000  F500", "(Z F300)"}},
        // A path breaks after its separators, a word wider than the line
        // between its characters (a character at least on each line).
        {"/root/Documents/NC_Out_Kelvio", 150, {"/root/", "Documents/", "NC_Out_Kelvio"}},
        {"Ölçüsüzlükler", 50, {"Ölçüs", "üzlük", "ler"}},
        {"Ø", 5, {"Ø"}},
        {"", 100, {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(break_into_lines(c.text, c.room, ten_a_character), c.lines) << c.text;
}

TEST(MainLayout, InfoValuesBesideTheirKeysOrUnderThemWhenThePaneIsNarrow) {
    const std::vector<InfoRow> rows{{"Boy", "1000 mm", {}}, {"Takımlar", "2", {"T1 Freze 8", "T2 Testere 400"}}};
    auto measure = [](std::string_view text, bool) { return ten_a_character(text); };
    // Keys up to 80 px: the key column is 120 px (its least); the widest
    // value (148 px with its cell's room) fits beside it in 268 px.
    InfoLayout wide = info_layout(rows, 268, 20, measure);
    EXPECT_TRUE(wide.beside);
    EXPECT_EQ(wide.key_width, 120);
    ASSERT_EQ(wide.lines.size(), 4u);
    EXPECT_EQ(wide.lines[1].text, "Takımlar");
    EXPECT_EQ(wide.lines[1].value, "2");
    EXPECT_EQ(wide.lines[2].depth, 2);
    EXPECT_EQ(wide.lines[2].value, "T1 Freze 8");
    // Narrower: every value under its key, on lines of 100 px (the tree's
    // indent and a cell's room aside), broken between words.
    InfoLayout narrow = info_layout(rows, 128, 20, measure);
    EXPECT_FALSE(narrow.beside);
    std::vector<std::string> shown;
    for (const auto& line : narrow.lines) {
        EXPECT_EQ(line.depth, 1);
        shown.push_back((line.key ? "key " : "") + line.text);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"key Boy", "1000 mm", "key Takımlar", "2", "T1 Freze 8", "T2 Testere",
                                               "400"}));
    EXPECT_EQ(narrow.lines[2].value, "2");  // the key line keeps its value
    EXPECT_FALSE(info_layout(rows, 267, 20, measure).beside);
}

TEST(MainLayout, EditorPaneHeightBySelection) {
    EXPECT_EQ(editor_sash(800, SelectionKind::Cut), 620);
    EXPECT_EQ(editor_sash(800, SelectionKind::Bar), 600);
    EXPECT_EQ(editor_sash(800, SelectionKind::Other), 500);
    EXPECT_EQ(editor_sash(450, SelectionKind::Other), 250);  // target capped at H - 250
    EXPECT_EQ(editor_sash(300, SelectionKind::Other), 200);  // at least 100 for the editor
    EXPECT_EQ(editor_sash(150, SelectionKind::Cut), 120);    // the sash stays at 120 or below
    // A cut or bar card taller than the figure gets its height, within the cap.
    EXPECT_EQ(editor_sash(800, SelectionKind::Cut, 240), 560);
    EXPECT_EQ(editor_sash(800, SelectionKind::Bar, 150), 600);
    EXPECT_EQ(editor_sash(800, SelectionKind::Bar, 700), 250);
    EXPECT_EQ(editor_sash(800, SelectionKind::Other, 450), 500);  // the work card scrolls
}

TEST(MainLayout, RibbonFitAndOutline) {
    RibbonFit fit = ribbon_fit(1000, 1200);
    EXPECT_EQ(fit.frame_width, 1200);
    EXPECT_EQ(fit.scroll_width, 1224);
    EXPECT_TRUE(fit.scrollbar);
    fit = ribbon_fit(1500, 1200);
    EXPECT_EQ(fit.frame_width, 1476);
    EXPECT_EQ(fit.scroll_width, 1500);
    EXPECT_FALSE(fit.scrollbar);
    EXPECT_FALSE(ribbon_fit(1224, 1200).scrollbar);
    EXPECT_TRUE(ribbon_fit(1223, 1200).scrollbar);

    EXPECT_EQ(ribbon_outline(500), (std::vector<int>{10, 1, 488, 1, 497, 10, 497, 73, 488, 82, 10, 82, 1, 73, 1, 10}));
    EXPECT_EQ(ribbon_outline(1)[2], 22);  // w is at least 32
}

TEST(MainLayout, DigitKeysAreLeftToTextFields) {
    for (const char* cls : {"Entry", "TEntry", "TCombobox", "Text", "Spinbox", "TSpinbox"})
        EXPECT_FALSE(digit_key_switches_view(cls)) << cls;
    for (const char* cls : {"Treeview", "Canvas", "Kelvio", "TButton", "Toplevel"})
        EXPECT_TRUE(digit_key_switches_view(cls)) << cls;
}

TEST(MainIcon, PngImagesOfTheTaskbarIcon) {
    const std::string bytes = read_file(fs::path(source_root()) / "assets" / "kelvio-taskbar.ico");
    const auto images = ico_png_images(bytes);
    ASSERT_EQ(images.size(), 6u);
    for (const auto& png : images) EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_TRUE(ico_png_images("").empty());
    EXPECT_TRUE(ico_png_images("not an icon at all").empty());
    // A directory entry that points past the end is skipped.
    std::string cut = bytes.substr(0, 6 + 16);
    EXPECT_TRUE(ico_png_images(cut).empty());
    EXPECT_EQ(taskbar_icon_path(), fs::path(source_root()) / "assets" / "kelvio-taskbar.ico");
}

// ---------------------------------------------------------------- selection texts

namespace {

struct SmallJob {
    Document doc = Document::new_();
    BarRec* bar = nullptr;
    CutRec* cut = nullptr;
    WorkRec* work = nullptr;
    SmallJob() {
        doc.add_bar("P60", 60, 40, 6000);  // a bar without cuts first
        bar = &doc.add_bar("P80", 80, 50, 6000);
        cut = &doc.add_cut(*bar, 1200);
        doc.set(*cut, "CCount", "3");
        work = &doc.add_work(*cut, "C", 1);
    }
};

}  // namespace

TEST(SelectionTexts, ShownCutOfEverySelection) {
    SmallJob j;
    EXPECT_EQ(shown_cut(PlanItem(j.work), j.doc.job), j.cut);
    EXPECT_EQ(shown_cut(PlanItem(j.cut), j.doc.job), j.cut);
    EXPECT_EQ(shown_cut(PlanItem(j.bar), j.doc.job), j.cut);
    EXPECT_EQ(shown_cut(PlanItem(j.doc.job.bars[0].get()), j.doc.job), nullptr);  // a bar without cuts
    EXPECT_EQ(shown_cut(PlanItem(j.doc.job.job.get()), j.doc.job), j.cut);       // the job's first cut
    EXPECT_EQ(shown_cut(PlanItem(), j.doc.job), j.cut);
    Document empty = Document::new_();
    EXPECT_EQ(shown_cut(PlanItem(), empty.job), nullptr);
}

TEST(SelectionTexts, HeaderAndPositionText) {
    SmallJob j;
    j.doc.set(*j.cut, "CAngleLV", "45");
    EXPECT_EQ(i18n::plain(view_header(*j.cut)), "Kesim: -   ·   profil: P80   ·   L 1200 mm   ·   C açısı sol/sağ 45°/90°");

    WorkPreview p;
    p.centers = {{100, 10, 50}, {200.125, 70, -0.001}};
    EXPECT_EQ(edit_info_text(*j.work, &p),
              "Profil konumu (Y: arkadan, Z: alttan): X100.00 / Y70.00 / Z50.00   |   X200.12 / Y10.00 / Z0.00");
    j.doc.set(*j.bar, "BOffsetY", "5");
    EXPECT_EQ(edit_info_text(*j.work, &p),
              "Profil konumu (Y: arkadan, Z: alttan): X100.00 / Y70.00 / Z50.00   |   X200.12 / Y10.00 / Z0.00"
              "   |   Makine Y (ofsetli): 65.00, 5.00");
    EXPECT_EQ(edit_info_text(*j.work, nullptr), "");
    p.centers.clear();
    EXPECT_EQ(edit_info_text(*j.work, &p), "");
}

TEST(SelectionTexts, InfoRowsByKind) {
    SmallJob j;
    const json::Json cfg = {{"out", "/nc"}, {"machine_name", ""}};
    InfoInputs in;
    in.cfg = &cfg;
    in.job = &j.doc.job;
    auto texts = [](const std::vector<InfoRow>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.key + "=" + r.value);
        return out;
    };
    EXPECT_EQ(texts(info_rows(PlanItem(j.doc.job.job.get()), in)),
              (std::vector<std::string>{"İş no=YENI_IS", "Bar=2", "Kesim=1", "İşlem=1", "Çıktı klasörü=/nc"}));
    EXPECT_EQ(texts(info_rows(PlanItem(j.bar), in)),
              (std::vector<std::string>{"Profil=P80", "Kesit=80 × 50 mm", "Bar boyu=6000 mm", "Kesim sayısı=3",
                                        "Kullanılan boy=3600 mm", "DXF kesit=yok (kutu olarak gösteriliyor)"}));
    std::map<std::uint64_t, WorkPreview> previews;
    previews[j.work->id()].tool = "T3  FREZE  (Ø8)";
    previews[j.work->id() + 1000].tool = "T1  MATKAP  (Ø5)";
    in.previews = &previews;
    const auto cut_rows = info_rows(PlanItem(j.cut), in);
    EXPECT_EQ(texts(cut_rows), (std::vector<std::string>{"Boy=1200 mm", "Açılar (C)=90° / 90°", "İşlem sayısı=1",
                                                         "Takımlar=2"}));
    EXPECT_EQ(cut_rows.back().children, (std::vector<std::string>{"T1  MATKAP  (Ø5)", "T3  FREZE  (Ø8)"}));
    const auto work_rows = texts(info_rows(PlanItem(j.work), in));
    ASSERT_GE(work_rows.size(), 3u);
    EXPECT_EQ(work_rows[0], "Tip=Daire cep");
    EXPECT_EQ(work_rows[1], "Yüz=Üst");
    EXPECT_EQ(work_rows[2], "Takım=T3  FREZE  (Ø8)");
}

// The info values the window composes read in the chosen language; the
// job's data in them (a tool text holding a word of the table, an unknown
// type code or face number) stays as it is.
TEST(SelectionTexts, InfoValuesInTheChosenLanguageAroundData) {
    SmallJob j;
    WorkRec& odd = j.doc.add_work(*j.cut, "C", 1);
    j.doc.set(odd, "WType", "XX");
    j.doc.set(odd, "WSide", "9");
    const json::Json cfg = {{"out", "/nc"}};
    InfoInputs in;
    in.cfg = &cfg;
    in.job = &j.doc.job;
    std::map<std::uint64_t, WorkPreview> previews;
    previews[j.work->id()].tool = "T3  Delik frezesi (Ø8)";
    previews[j.work->id()].contexts.push_back(std::make_shared<WorkContext>());
    previews[odd.id()];
    in.previews = &previews;
    auto value = [](const std::vector<InfoRow>& rows, const std::string& key) {
        for (const auto& r : rows)
            if (r.key == key) return r.value;
        return "(no row " + key + ")";
    };
    struct Case {
        const char* lang;
        const char *type, *side, *tool, *contour, *dxf, *missing;
    };
    const Case cases[] = {
        {"Türkçe", "Daire cep", "Üst", "T3  Delik frezesi (Ø8)", "delme (tek dalış)", "yok (kutu olarak gösteriliyor)",
         "bulunamadı: /dxf/Profil kasa.dxf"},
        {"English", "Circular pocket", "Top", "T3  Delik frezesi (Ø8)", "drilling (single plunge)",
         "none (shown as a box)", "not found: /dxf/Profil kasa.dxf"},
        {"Deutsch", "Kreistasche", "Oben", "T3  Delik frezesi (Ø8)", "Bohren (ein Eintauchen)",
         "keiner (als Quader gezeigt)", "nicht gefunden: /dxf/Profil kasa.dxf"},
    };
    for (const Case& c : cases) {
        i18n::set_language(c.lang);
        const auto work = info_rows(PlanItem(j.work), in);
        EXPECT_EQ(value(work, "Tip"), c.type) << c.lang;
        EXPECT_EQ(value(work, "Yüz"), c.side) << c.lang;
        EXPECT_EQ(value(work, "Takım"), c.tool) << c.lang;
        EXPECT_EQ(value(work, "Kontur"), c.contour) << c.lang;
        EXPECT_EQ(value(info_rows(PlanItem(j.bar), in), "DXF kesit"), c.dxf) << c.lang;
        InfoInputs lost = in;
        lost.section_message = "bulunamadı: /dxf/Profil kasa.dxf";
        EXPECT_EQ(value(info_rows(PlanItem(j.bar), lost), "DXF kesit"), c.missing) << c.lang;
        const auto unknown = info_rows(PlanItem(&odd), in);
        EXPECT_EQ(value(unknown, "Tip"), "XX") << c.lang;
        EXPECT_EQ(value(unknown, "Yüz"), "9") << c.lang;
    }
    i18n::set_language("Türkçe");
}

TEST(SelectionTexts, StatusLineAndPopupPlace) {
    Document doc = Document::new_();
    EXPECT_EQ(document_name(doc), "(kaydedilmedi)");
    EXPECT_EQ(i18n::plain(status_text(doc, "", "/nc")), "Yeni iş     |     0 bar · 0 kesim · 0 işlem     |     Çıktı: /nc");
    doc.path = "/jobs/a.jbx";
    doc.add_bar();
    EXPECT_EQ(document_name(doc), "a.jbx");
    EXPECT_EQ(i18n::plain(status_text(doc, "Kaydedildi: 10:00:00", "/nc")),
              "/jobs/a.jbx   • kaydedilmemiş değişiklik   • Kaydedildi: 10:00:00     |     1 bar · 0 kesim · 0 işlem"
              "     |     Çıktı: /nc");
    // Each count with its noun's form, the job's path and the folder as they are.
    doc.path = "/jobs/Kesim listesi.jbx";
    doc.add_bar();
    doc.add_cut(*doc.job.bars[0], 1000);
    const std::pair<const char*, const char*> counts[] = {
        {"English", "2 bars · 1 cut · 0 operations"},
        {"Русский", "2 прутка · 1 отрезок · 0 операций"},
        {"Polski", "2 pręty · 1 cięcie · 0 operacji"},
        {"Deutsch", "2 Stangen · 1 Zuschnitt · 0 Bearbeitungen"},
    };
    for (const auto& [lang, shown] : counts) {
        const std::string line = i18n::tr(status_text(doc, "", "/Çıktı klasörü"), lang);
        EXPECT_NE(line.find(shown), std::string::npos) << lang << ": " << line;
        EXPECT_EQ(line.rfind("/jobs/Kesim listesi.jbx", 0), 0u) << lang << ": " << line;
        EXPECT_NE(line.find(": /Çıktı klasörü"), std::string::npos) << lang << ": " << line;
    }
    EXPECT_EQ(popup_position(100, 200, 1600, 1000), std::make_pair(108, 208));
    EXPECT_EQ(popup_position(1590, 990, 1600, 1000), std::make_pair(1240, 620));
    EXPECT_EQ(popup_position(10, 10, 300, 300), std::make_pair(0, 0));
}
