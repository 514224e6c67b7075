// Every character the window shows has a glyph in an installed font that the
// theme's families fall back to (as Tk asks fontconfig for one).
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"

namespace fs = std::filesystem;
using kelvio::utf8_of;

namespace {

const fs::path SOURCE_ROOT = fs::path(KELVIO_TEST_DATA).parent_path().parent_path();

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The code points above U+007F of a UTF-8 text.
void non_ascii(const std::string& text, const std::string& where, std::map<char32_t, std::string>& out) {
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        char32_t cp = b & (len == 4 ? 0x07 : len == 3 ? 0x0F : 0x1F);
        for (int k = 1; k < len && i + static_cast<std::size_t>(k) < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3F);
        out.emplace(cp, where);
        i += static_cast<std::size_t>(len);
    }
}

// The texts inside double quotes of a C++ source, comments left out.
std::string string_literals(const std::string& src) {
    std::string out;
    for (std::size_t i = 0; i < src.size(); ++i) {
        if (src.compare(i, 2, "//") == 0) {
            i = src.find('\n', i);
            if (i == std::string::npos) break;
        } else if (src.compare(i, 2, "/*") == 0) {
            i = src.find("*/", i);
            if (i == std::string::npos) break;
            ++i;
        } else if (src[i] == '\'') {
            i = src.find('\'', i + (src[i + 1] == '\\' ? 3 : 2));
            if (i == std::string::npos) break;
        } else if (src[i] == '"') {
            for (++i; i < src.size() && src[i] != '"' && src[i] != '\n'; ++i) {
                if (src[i] == '\\') ++i;
                out += src[i];
            }
            out += '\n';
        }
    }
    return out;
}

// The characters of the window's texts: the UI sources and the translation table.
std::map<char32_t, std::string> ui_characters() {
    std::map<char32_t, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(SOURCE_ROOT / "src" / "app")) {
        const std::string ext = utf8_of(e.path().extension());
        if (ext == ".cpp" || ext == ".hpp")
            non_ascii(string_literals(read(e.path())), utf8_of(e.path().filename()), out);
    }
    non_ascii(read(SOURCE_ROOT / "assets" / "i18n" / "translations.json"), "translations.json", out);
    return out;
}

// Whether a font of the fallback list of `family` has a glyph for `cp`.
bool fallback_has(const std::string& family, char32_t cp) {
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &result);
    bool found = false;
    for (int i = 0; set != nullptr && i < set->nfont && !found; ++i) {
        FcCharSet* chars = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch && chars != nullptr)
            found = FcCharSetHasChar(chars, static_cast<FcChar32>(cp)) != 0;
    }
    if (set != nullptr) FcFontSetDestroy(set);
    FcPatternDestroy(pat);
    return found;
}

}  // namespace

TEST(Fonts, EveryCharacterOfTheTextsHasAGlyph) {
    ASSERT_TRUE(FcInit());
    const auto chars = ui_characters();
    // The table's Cyrillic and Polish letters, the program's own signs.
    for (char32_t cp : {U'ş', U'И', U'ł', U'＋', U'💾', U'⤢', U'✓'}) EXPECT_TRUE(chars.count(cp)) << std::hex << static_cast<unsigned>(cp);
    for (const std::string_view family : {kelvio::theme::BASE_FAMILY, kelvio::theme::MONO_FAMILY}) {
        for (const auto& [cp, where] : chars)
            EXPECT_TRUE(fallback_has(std::string(family), cp))
                << "U+" << std::hex << std::uppercase << static_cast<unsigned>(cp) << " (from " << where
                << ") has no glyph in any font " << family << " falls back to";
    }
}
