// The translation table and the text rule, without a display.
#include <gtest/gtest.h>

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
    EXPECT_EQ(sources.size(), 918u);
    EXPECT_EQ(parse_table(read_file(default_table_path())).size(), 918u);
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
        {"English", "Dosyayı Aç", "Fileyı Aç"},  // the rule works on substrings, not words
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
    set_table({row("Kesim ekle", "Kesim add"), row("Kesim", "Cut"), row("abcd", "X"), row("bcde", "Y")});
    EXPECT_EQ(tr("Kesim ekle ve Kesim", "English"), "Kesim add ve Cut");
    EXPECT_EQ(tr("abcde", "English"), "Xe");
    set_table({row("bcde", "Y"), row("abcd", "X")});
    EXPECT_EQ(tr("abcde", "English"), "aY");
    // A translation that contains another source stays as produced.
    set_table({row("Yeni kesim", "Yeni Kesim!"), row("Kesim!", "boom")});
    EXPECT_EQ(tr("Yeni kesim yap", "English"), "Yeni Kesim! yap");
}

// What the window checks rely on: the stretches of a text that no row
// translated, so that a half-translated text ("Bearbeitenle") is told from a
// whole one.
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
        {"English", "Düzenle", {"le"}},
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
