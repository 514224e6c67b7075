// The translation table and the text rule, without a display.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <regex>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"

using namespace kelvio;
using namespace kelvio::i18n;

namespace {

class I18n : public ::testing::Test {
protected:
    void SetUp() override {
        load_table(default_table_path());
        set_language("Türkçe");
    }
    void TearDown() override {
        load_table(default_table_path());
        set_language("Türkçe");
    }
};

Row row(std::string source, std::string translation) {
    Row r;
    r.source = std::move(source);
    r.translations.fill(translation);
    return r;
}

}  // namespace

TEST_F(I18n, ShippedTableIsCompleteWithoutRepeats) {
    // Read independently of the loader: every row has a source and eight
    // non-empty translations, and no source repeats.
    json::Json doc = json::parse(read_file(default_table_path()));
    ASSERT_EQ(doc["languages"].size(), LANGUAGES.size());
    for (std::size_t i = 0; i < LANGUAGES.size(); ++i) EXPECT_EQ(doc["languages"][i].get<std::string>(), LANGUAGES[i]);
    std::set<std::string> sources;
    for (const auto& r : doc["rows"]) {
        ASSERT_TRUE(r.is_array());
        ASSERT_EQ(r.size(), 9u) << r.dump();
        for (const auto& cell : r) {
            ASSERT_TRUE(cell.is_string()) << r.dump();
            EXPECT_FALSE(cell.get<std::string>().empty()) << r.dump();
        }
        // Line breaks inside a text survive translation.
        const std::string source = r[0].get<std::string>();
        auto breaks = std::count(source.begin(), source.end(), '\n');
        for (const auto& cell : r) {
            const std::string s = cell.get<std::string>();
            EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), breaks) << r[0];
        }
        EXPECT_TRUE(sources.insert(r[0].get<std::string>()).second) << "repeated: " << r[0];
    }
    // Every row read, each source once (the table grows with the windows' texts).
    EXPECT_EQ(sources.size(), doc["rows"].size());
    EXPECT_EQ(parse_table(read_file(default_table_path())).size(), doc["rows"].size());
}

TEST_F(I18n, ShippedTableHoldsTheFixedRows) {
    struct Fixed {
        const char* source;
        std::array<const char*, 8> tr;
    };
    const Fixed rows[] = {
        {"Yeni iş", {"New job", "Nuevo trabajo", "Новая работа", "Nouveau travail", "Neuer Auftrag", "Nuovo lavoro",
                     "Novo trabalho", "Nowa praca"}},
        {"Profil", {"Profile", "Perfil", "Профиль", "Profil", "Profil", "Profilo", "Perfil", "Profil"}},
        {"DXF", {"DXF", "DXF", "DXF", "DXF", "DXF", "DXF", "DXF", "DXF"}},
        {"Ön", {"Front", "Frente", "Спереди", "Avant", "Vorne", "Davanti", "Frente", "Przód"}},
        {"Com-Nr", {"Com-No.", "N.º Com", "Com-№", "N° Com", "Com-Nr.", "N. Com", "N.º Com", "Nr Com"}},
        {"NC ÜRET", {"GENERATE NC", "GENERAR NC", "СОЗДАТЬ УП", "GÉNÉRER CN", "NC ERZEUGEN", "GENERA NC", "GERAR NC",
                     "GENERUJ NC"}},
    };
    for (const auto& f : rows) {
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(tr(f.source, LANGUAGES[i + 1]), f.tr[i]) << f.source << " " << i;
    }
}

TEST_F(I18n, BrokenTablesAreRefused) {
    const std::string langs =
        R"("languages": ["Türkçe","English","Español","Русский","Français","Deutsch","Italiano","Português","Polski"])";
    const std::string full = R"(["Aç","Open","Abrir","Открыть","Ouvrir","Öffnen","Apri","Abrir","Otwórz"])";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"not JSON", "{"},
        {"no rows", "{" + langs + "}"},
        {"wrong languages", R"({"languages": ["Türkçe","English"], "rows": []})"},
        {"short row", "{" + langs + R"(, "rows": [["Aç","Open","Abrir"]]})"},
        {"empty translation", "{" + langs + R"(, "rows": [["Aç","Open","","Открыть","Ouvrir","Öffnen","Apri","Abrir","Otwórz"]]})"},
        {"repeated source", "{" + langs + ", \"rows\": [" + full + "," + full + "]}"},
    };
    for (const auto& c : cases) EXPECT_THROW(parse_table(c.text), InvalidValue) << c.what;
    EXPECT_EQ(parse_table("{" + langs + ", \"rows\": [" + full + "]}").size(), 1u);
}

TEST_F(I18n, ExactAndSubstringRule) {
    struct Case {
        const char* lang;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"English", "Profil kütüphanesi", "Profile library"},
        // The longer source wins, and "Profil" is not applied inside "Profile".
        {"English", "Profil kütüphanesi: /data/profiles.json", "Profile library: /data/profiles.json"},
        {"English", "Ön", "Front"},
        {"English", "Ön yüz", "Ön yüz"},
        {"English", "DXF", "DXF"},
        {"Deutsch", "Kaydet", "Speichern"},
        // Multi-byte short sources: three code points are short even when five bytes long.
        {"English", "Çap", "Diameter"},
        {"English", "Çap 12 mm", "Çap 12 mm"},
        {"English", "Sağ kenar", "Sağ kenar"},
        {"English", "Aç", "Open"},
        {"English", "Vanayı Aç", "Vanayı Aç"},
        // A source inside a longer word is part of that word, not the source.
        {"English", "Dosyayı Aç", "Dosyayı Aç"},
        // Data inside a covered text is left alone around the translated parts.
        {"English", "Takım veritabanı — MX_340_70.tool", "Tool database — MX_340_70.tool"},
        {"Français", "NC üret", "Générer CN"},
        {"English", "Bilinmeyen metin", "Bilinmeyen metin"},
        {"English", "", ""},
        {"Türkçe", "Profil kütüphanesi", "Profil kütüphanesi"},
        {"Klingon", "Profil kütüphanesi", "Profil kütüphanesi"},
    };
    for (const auto& c : cases) EXPECT_EQ(tr(c.text, c.lang), c.expected) << c.lang << ": " << c.text;
}

TEST_F(I18n, ReplacedTextIsNotSearchedAgainAndEqualLengthsKeepTableOrder) {
    set_table({row("Kesim ekle", "Kesim add"), row("Kesim", "Cut"), row("ab ·", "X"), row("· cd", "Y")});
    EXPECT_EQ(tr("Kesim ekle ve Kesim", "English"), "Kesim add ve Cut");
    EXPECT_EQ(tr("ab · cd", "English"), "X cd");
    set_table({row("· cd", "Y"), row("ab ·", "X")});
    EXPECT_EQ(tr("ab · cd", "English"), "ab Y");
    // A translation that contains another source stays as produced.
    set_table({row("Yeni kesim", "Yeni Kesim!"), row("Kesim!", "boom")});
    EXPECT_EQ(tr("Yeni kesim yap", "English"), "Yeni Kesim! yap");
}

// What the window checks rely on: the stretches of a text that no row
// translated, so that a half-translated text is told from a whole one.
TEST_F(I18n, UntranslatedPartsAreTheStretchesNoRowCovered) {
    set_table({row("Düzen", "Edit"), row("Kesim", "Cut"), row("Aç", "Open"), row("Kaydet", "Save")});
    struct Case {
        const char* lang;
        std::string text;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"English", "Düzen", {}},
        {"English", "Aç", {}},
        {"English", "Düzenle", {"Düzenle"}},  // no source inside a longer word
        {"English", "Kesim 1000 mm · Kaydet", {" 1000 mm · "}},
        {"English", "Kesim ve Kesim", {" ve "}},
        {"English", "Dosyayı Aç", {"Dosyayı Aç"}},  // a short source only as the whole text
        {"English", "", {}},
        {"Türkçe", "Kesim", {"Kesim"}},
        {"Klingon", "Kesim", {"Kesim"}},
    };
    for (const auto& c : cases) EXPECT_EQ(untranslated_parts(c.text, c.lang), c.parts) << c.lang << ": " << c.text;
}

TEST_F(I18n, LanguageSelection) {
    set_language("English");
    EXPECT_EQ(language(), "English");
    EXPECT_EQ(tr("Yeni iş"), "New job");
    set_language("Deutsch");
    EXPECT_EQ(tr("Yeni iş"), "Neuer Auftrag");
    set_language("Klingon");
    EXPECT_EQ(language(), "Türkçe");
    EXPECT_EQ(tr("Yeni iş"), "Yeni iş");
    set_language("english");
    EXPECT_EQ(language(), "Türkçe");
}

// Data put into a window's text shows as it is in every language: the rule
// translates only the text around it, looked up as a whole with "{}" for the
// data, else by the substring rule, which never reaches into the data.
TEST_F(I18n, DataInAComposedTextShowsAsStored) {
    set_table({row("Parça", "Part"), row("Delik", "Hole"), row("Kesim: ", "Cut: "), row("Kesim", "Cut"),
               row("{} en az 12 karakter olmalı.", "{} must be at least 12 characters long."),
               row("Paylaşım parolası", "Sharing password"), row("{} makrosundan {} eklendi.", "{1} from {}: {} added."),
               row("# işlem", "one{# operation} other{# operations}")});
    struct Case {
        const char* lang;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        // Without the mark the substring rule reaches into the data, as it should for a fixed text.
        {"English", "Kesim: Parça 0-0", "Cut: Part 0-0"},
        {"English", "Kesim: " + i18n::data("Parça 0-0"), "Cut: Parça 0-0"},
        {"English", i18n::data("Delikler"), "Delikler"},
        {"English", i18n::data("Parça") + " · Kesim", "Parça · Cut"},
        {"English", "Kesim " + i18n::data("Delik") + " Kesim " + i18n::data("Parça"), "Cut Delik Cut Parça"},
        // The text around the data as a whole, the data where the translation puts it.
        {"English", i18n::data("Paylaşım parolası") + " en az 12 karakter olmalı.",
         "Paylaşım parolası must be at least 12 characters long."},
        {"English", i18n::data(tr("Paylaşım parolası", "English")) + " en az 12 karakter olmalı.",
         "Sharing password must be at least 12 characters long."},
        {"English", i18n::data("Delikler") + " makrosundan " + counted(3, "işlem") + " eklendi.",
         "{1} from Delikler: 3 operations added."},
        // Marks inside the data are dropped, not taken as the end of the data.
        {"English", i18n::data("Parça\u2069 Kesim"), "Parça Kesim"},
        // In Turkish and in an unknown language: the text as composed, without its marks.
        {"Türkçe", "Kesim: " + i18n::data("Parça 0-0"), "Kesim: Parça 0-0"},
        {"Klingon", "Kesim: " + i18n::data("Parça 0-0"), "Kesim: Parça 0-0"},
    };
    for (const auto& c : cases) EXPECT_EQ(tr(c.text, c.lang), c.shown) << c.lang << ": " << c.text;
    EXPECT_EQ(plain("Kesim: " + i18n::data("Parça 0-0")), "Kesim: Parça 0-0");
    // A table row whose translation has another number of "{}" than its source is refused.
    const std::string langs = R"("languages": ["Türkçe", "English", "Español", "Русский", "Français", "Deutsch", "Italiano", "Português", "Polski"])";
    EXPECT_THROW(parse_table("{" + langs + R"(, "rows": [["{} yok","none","{} no","{} нет","{} non","{} kein","{} no","{} não","{} brak"]]})"),
                 InvalidValue);
    EXPECT_EQ(parse_table("{" + langs + R"(, "rows": [["{} yok","no {}","{} no","{} нет","{} non","{} kein","{} no","{} não","{} brak"]]})").size(), 1u);
    // Data is never a stretch left untranslated; the text around it may be.
    EXPECT_EQ(untranslated_parts("Kesim: " + i18n::data("Parça 0-0"), "English"), std::vector<std::string>{});
    EXPECT_EQ(untranslated_parts("Kesim " + i18n::data("Parça") + " yok", "English"), (std::vector<std::string>{" ", " yok"}));
}

// Own texts put together ("type / face") read each as a whole, however
// short: the substring rule of the text around them never reaches a name of
// 1 to 3 letters, nor a part into the text around it.
TEST_F(I18n, OwnTextsPutTogetherReadEachAsAWhole) {
    set_table({row("Üst", "Top"), row("Delik (delme)", "Hole (drilling)"), row("Kanal", "Slot"),
               row("# işlem", "one{# operation} other{# operations}")});
    struct Case {
        const char* lang;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"English", "Delik (delme) / Üst", "Hole (drilling) / Üst"},
        {"English", part("Delik (delme)") + " / " + part("Üst"), "Hole (drilling) / Top"},
        {"English", part("Kanal") + " · " + i18n::data("Kanal 60") + " · " + counted(2, "işlem"),
         "Slot · Kanal 60 · 2 operations"},
        {"English", part("Kanalsız"), "Kanalsız"},  // a word of its own, not "Kanal"
        // Marks inside a part are dropped.
        {"English", part("Üst\u2069"), "Top"},
        {"Türkçe", part("Delik (delme)") + " / " + part("Üst"), "Delik (delme) / Üst"},
    };
    for (const auto& c : cases) EXPECT_EQ(tr(c.text, c.lang), c.shown) << c.lang << ": " << c.text;
    EXPECT_EQ(plain(part("Kanal") + " / " + part("Üst")), "Kanal / Üst");
    // Data quoted by a text composed elsewhere, marked afterwards: the longer
    // name first, each occurrence, never inside a name already marked.
    const std::string quoted = with_data("T5 iki kez (Kanal 60 / Kanal) Kanal", {"Kanal", "Kanal 60", ""});
    EXPECT_EQ(plain(quoted), "T5 iki kez (Kanal 60 / Kanal) Kanal");
    EXPECT_EQ(tr(quoted, "English"), "T5 iki kez (Kanal 60 / Kanal) Kanal");
    EXPECT_EQ(tr("T5 iki kez (Kanal 60 / Kanal) Kanal", "English"), "T5 iki kez (Slot 60 / Slot) Slot");
    // What a part leaves of the Turkish is named, as of the text around it.
    EXPECT_EQ(untranslated_parts(part("Kanalsız") + " / " + part("Üst"), "English"),
              (std::vector<std::string>{"Kanalsız", " / "}));
}

// A count and its noun read right together in every language: the plural
// form comes from the language's plural rules.
TEST_F(I18n, CountedNounsTakeTheFormOfTheirCount) {
    struct Case {
        const char* lang;
        long long n;
        const char* noun;
        const char* shown;
    };
    const Case cases[] = {
        {"Türkçe", 1, "uyarı", "1 uyarı"},
        {"Türkçe", 5, "uyarı", "5 uyarı"},
        {"English", 0, "uyarı", "0 warnings"},
        {"English", 1, "uyarı", "1 warning"},
        {"English", 2, "kesim", "2 cuts"},
        {"English", 1, "kesim", "1 cut"},
        {"Русский", 0, "uyarı", "0 предупреждений"},
        {"Русский", 1, "bar", "1 пруток"},
        {"Русский", 3, "bar", "3 прутка"},
        {"Русский", 5, "bar", "5 прутков"},
        {"Русский", 21, "kesim", "21 отрезок"},
        {"Русский", 12, "işlem", "12 операций"},
        {"Polski", 1, "dosya", "1 plik"},
        {"Polski", 4, "dosya", "4 pliki"},
        {"Polski", 5, "dosya", "5 plików"},
        {"Polski", 22, "uyarı", "22 ostrzeżenia"},
        {"Français", 0, "kesim", "0 coupe"},
        {"Français", 2, "kesim", "2 coupes"},
        {"Deutsch", 1, "bar", "1 Stange"},
        {"Deutsch", 7, "bar", "7 Stangen"},
        {"Español", 1, "makro", "1 macro"},
        {"Italiano", 2, "takım", "2 utensili"},
        {"Português", 1, "işlem", "1 operação"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count_text(c.n, c.noun, c.lang), c.shown) << c.lang << " " << c.n << " " << c.noun;
        // Inside a composed text the same.
        EXPECT_EQ(tr("[" + counted(c.n, c.noun) + "]", c.lang), std::string("[") + c.shown + "]") << c.lang;
    }
    // The shipped table gives every counted noun in every language.
    for (const auto& r : parse_table(read_file(default_table_path()))) {
        if (r.source.rfind("# ", 0) != 0) continue;
        for (std::size_t i = 0; i < 8; ++i)
            for (long long n : {0LL, 1LL, 2LL, 5LL, 22LL}) {
                const std::string shown = count_text(n, r.source.substr(2), LANGUAGES[i + 1]);
                EXPECT_EQ(shown.find_first_of("{}#"), std::string::npos) << r.source << " " << LANGUAGES[i + 1] << ": " << shown;
                EXPECT_EQ(shown.rfind(std::to_string(n) + " ", 0), 0u) << r.source << " " << LANGUAGES[i + 1] << ": " << shown;
            }
    }
    // Counts of the section summaries, through the plural rules of languages
    // with three forms and of languages with two.
    struct Form {
        const char* lang;
        const char* noun;
        std::array<const char*, 7> shown;  // for 0, 1, 2, 5, 11, 21, 22
    };
    const Form forms[] = {
        {"Русский", "kontur", {"0 контуров", "1 контур", "2 контура", "5 контуров", "11 контуров", "21 контур", "22 контура"}},
        {"Polski", "kontur", {"0 konturów", "1 kontur", "2 kontury", "5 konturów", "11 konturów", "21 konturów", "22 kontury"}},
        {"English", "kontur", {"0 contours", "1 contour", "2 contours", "5 contours", "11 contours", "21 contours", "22 contours"}},
        {"Deutsch", "kontur", {"0 Konturen", "1 Kontur", "2 Konturen", "5 Konturen", "11 Konturen", "21 Konturen", "22 Konturen"}},
        {"Русский", "açık çizgi", {"0 открытых линий", "1 открытая линия", "2 открытые линии", "5 открытых линий", "11 открытых линий", "21 открытая линия", "22 открытые линии"}},
        {"Polski", "açık çizgi", {"0 otwartych linii", "1 otwarta linia", "2 otwarte linie", "5 otwartych linii", "11 otwartych linii", "21 otwartych linii", "22 otwarte linie"}},
        {"English", "açık çizgi", {"0 open lines", "1 open line", "2 open lines", "5 open lines", "11 open lines", "21 open lines", "22 open lines"}},
        {"Deutsch", "açık çizgi", {"0 offene Linien", "1 offene Linie", "2 offene Linien", "5 offene Linien", "11 offene Linien", "21 offene Linien", "22 offene Linien"}},
        {"Русский", "segment", {"0 сегментов", "1 сегмент", "2 сегмента", "5 сегментов", "11 сегментов", "21 сегмент", "22 сегмента"}},
        {"Polski", "segment", {"0 segmentów", "1 segment", "2 segmenty", "5 segmentów", "11 segmentów", "21 segmentów", "22 segmenty"}},
        {"Русский", "kapalı", {"0 замкнутых", "1 замкнутый", "2 замкнутых", "5 замкнутых", "11 замкнутых", "21 замкнутый", "22 замкнутых"}},
        {"Polski", "açık", {"0 otwartych", "1 otwarty", "2 otwarte", "5 otwartych", "11 otwartych", "21 otwartych", "22 otwarte"}},
    };
    const long long counts[] = {0, 1, 2, 5, 11, 21, 22};
    for (const auto& f : forms)
        for (std::size_t i = 0; i < 7; ++i)
            EXPECT_EQ(count_text(counts[i], f.noun, f.lang), f.shown[i]) << f.lang << " " << counts[i] << " " << f.noun;
    // No translation writes a count's noun with a bracketed ending ("(s)",
    // "(ов)", "/i"): a count reads with its noun through a counted row.
    const std::regex bracketed(R"([^\s(](\((s|es|en|e|n|ов|ей|а|y|ów|i|a|ões|is)\)|/[ie]\b))");
    for (const auto& r : parse_table(read_file(default_table_path())))
        for (const auto& t : r.translations) EXPECT_FALSE(std::regex_search(t, bracketed)) << r.source << ": " << t;
    // A noun without a row stays as it is and is a stretch left untranslated.
    EXPECT_EQ(count_text(3, "kalem", "English"), "3 kalem");
    EXPECT_EQ(untranslated_parts(counted(3, "kalem"), "English"), std::vector<std::string>{"kalem"});
    EXPECT_EQ(untranslated_parts(counted(3, "kesim"), "English"), std::vector<std::string>{});
}

// Key and element names are data: no row reaches into a name, whether the
// name stands alone (a cell "MainProfile") or in a text of ours around it
// ("Bar.BIdentno + Bar.BSurface"), while the same sources beside spaces and
// punctuation still translate.
TEST_F(I18n, NoSourceIsTranslatedInsideANameOrALongerWord) {
    struct Case {
        const char* lang;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"English", "MainProfile", "MainProfile"},
        {"Español", "MainProfile", "MainProfile"},
        {"Русский", "MainProfile", "MainProfile"},
        {"Русский", "Bar.BIdentno + Bar.BSurface", "Bar.BIdentno + Bar.BSurface"},
        {"Deutsch", "Kesim.CInfo", "Kesim.CInfo"},
        {"English", "Profil_kodu", "Profil_kodu"},
        {"English", "Profil2", "Profil2"},
        {"English", "XProfil", "XProfil"},
        {"Polski", "Kesimler", "Kesimler"},
        // A dot that ends a sentence, a comma, brackets and the ends of the
        // text part words; the source beside them is still translated.
        {"English", "(Profil kütüphanesi)", "(Profile library)"},
        {"English", "Profil, Kesim.", "Profile, Cut."},
        {"Deutsch", "Kesim: 12", "Zuschnitt: 12"},
        {"English", "+ Bar", "+ Bar"},
        {"Русский", "+ Bar", "+ Пруток"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tr(c.text, c.lang), c.expected) << c.lang << ": " << c.text;
        // What the window walks look at: a name left as it is is no stretch
        // a row should have covered, only the text around it.
        if (c.text == c.expected && c.text.find(' ') == std::string::npos) {
            EXPECT_EQ(untranslated_parts(c.text, c.lang), std::vector<std::string>{c.text}) << c.lang << ": " << c.text;
        }
    }
}

// A ribbon caption reads in its short form, the same text elsewhere (a
// dialog's title, a menu entry) whole; in Turkish both are the text itself.
TEST_F(I18n, ShortFormsStayInTheCaptionThatAsksForThem) {
    EXPECT_EQ(tr(short_form("Farklı kaydet"), "Deutsch"), "Speich. unter");
    EXPECT_EQ(tr("Farklı kaydet", "Deutsch"), "Speichern unter");
    EXPECT_EQ(tr(short_form("Farklı kaydet"), "Русский"), "Сохр. как");
    EXPECT_EQ(tr("Farklı kaydet", "Русский"), "Сохранить как");
    EXPECT_EQ(tr("Takım uyumu", "Français"), "Correspondance des outils");
    EXPECT_EQ(tr(short_form("Takım uyumu"), "Français"), "Corresp. outils");
    EXPECT_EQ(tr(short_form("Farklı kaydet"), "Türkçe"), "Farklı kaydet");
    EXPECT_EQ(plain(short_form("Farklı kaydet")), "Farklı kaydet");
    // Without a short row the text's own row.
    EXPECT_EQ(tr(short_form("Kaydet"), "Deutsch"), "Speichern");
    EXPECT_TRUE(untranslated_parts(short_form("Farklı kaydet"), "Deutsch").empty());
    EXPECT_EQ(untranslated_parts(short_form("Bilinmeyen"), "Deutsch"), std::vector<std::string>{"Bilinmeyen"});
    // Every short form has its whole text, which is not cut short itself.
    std::map<std::string, Row> by_source;
    const auto rows = parse_table(read_file(default_table_path()));
    for (const auto& r : rows) by_source.emplace(r.source, r);
    for (const auto& r : rows) {
        if (r.source.rfind("~ ", 0) != 0) continue;
        const auto whole = by_source.find(r.source.substr(2));
        ASSERT_NE(whole, by_source.end()) << r.source;
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(whole->second.translations[i].find(". "), std::string::npos)
                << r.source << " " << LANGUAGES[i + 1] << ": " << whole->second.translations[i];
    }
}

// A counter's caption under its number takes the number's form, without the
// number: "3" over "BARS", "36" over "ОТРЕЗКОВ".
TEST_F(I18n, CountedNounsShowWithoutTheirNumber) {
    struct Case {
        const char* lang;
        long long n;
        const char* noun;
        const char* shown;
    };
    const Case cases[] = {
        {"Türkçe", 3, "BAR", "BAR"},        {"Türkçe", 36, "KESİM", "KESİM"},   {"English", 1, "BAR", "BAR"},
        {"English", 3, "BAR", "BARS"},      {"English", 36, "KESİM", "CUTS"},   {"English", 0, "İŞLEM", "OPERATIONS"},
        {"Русский", 3, "BAR", "ПРУТКА"},    {"Русский", 36, "KESİM", "ОТРЕЗКОВ"}, {"Русский", 1, "İŞLEM", "ОПЕРАЦИЯ"},
        {"Русский", 21, "BAR", "ПРУТОК"},   {"Polski", 5, "BAR", "PRĘTÓW"},     {"Polski", 2, "KESİM", "CIĘCIA"},
        {"Deutsch", 1, "İŞLEM", "BEARBEITUNG"}, {"Deutsch", 2, "İŞLEM", "BEARBEITUNGEN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tr(counted_noun(c.n, c.noun), c.lang), c.shown) << c.lang << " " << c.n << " " << c.noun;
        EXPECT_TRUE(untranslated_parts(counted_noun(c.n, c.noun), c.lang).empty() || std::string(c.lang) == "Türkçe")
            << c.lang << " " << c.noun;
    }
    EXPECT_EQ(plain(counted_noun(3, "KESİM")), "KESİM");
    EXPECT_EQ(untranslated_parts(counted_noun(3, "kalem"), "English"), std::vector<std::string>{"kalem"});
}
