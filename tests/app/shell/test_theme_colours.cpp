// Every colour a window shows has one home, the theme: a window names a key
// of the palette or a constant of its window's group there, never a colour of
// its own. This test reads the sources of the windows and of the toolkit
// layer and names each colour written anywhere else: a "#rrggbb" value or a
// string that is one of Tk's colour names ("white", "gray80", "LightBlue").
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The theme's own files hold the colours.
bool is_theme(const fs::path& rel) { return rel.parent_path() == "app/shell" && rel.stem() == "theme"; }

// A string literal that Tk reads as a colour name: a hue, optionally light,
// dark, medium, pale or deep, and optionally numbered (gray0..gray100, red1..4).
const std::regex& named_colour() {
    static const std::regex NAMED(
        "\"(?:(?:light|dark|medium|pale|deep) ?)?(?:white|black|gr[ae]y|red|green|blue|yellow|orange|purple|violet|"
        "cyan|magenta|brown|pink|navy|maroon|gold|silver|beige|ivory|khaki|coral|salmon|tomato|turquoise|orchid|"
        "plum|wheat|azure|chartreuse|crimson|indigo|olive|teal|lime|aqua|fuchsia|firebrick|sienna|snow)[0-9]{0,3}\"",
        std::regex::icase);
    return NAMED;
}

// Tk's built-in stipple bitmaps carry gray names but paint no colour: such a
// name given right after a stipple or bitmap option is a pattern.
bool is_pattern(const std::string& before, const std::string& word) {
    static const std::regex BITMAP("\"gray(?:12|25|50|75)\"");
    static const std::regex PATTERN_OPTION("\"-[a-z]*(?:stipple|bitmap)\"\\s*,\\s*$");
    return std::regex_match(word, BITMAP) && std::regex_search(before, PATTERN_OPTION);
}

// "file:line: colour" for each colour written in `text`.
std::vector<std::string> colours_in(const std::string& name, const std::string& text) {
    static const std::regex COLOUR("#[0-9a-fA-F]{6}(?![0-9A-Za-z_])");
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n) {
        const std::string at = name + ":" + std::to_string(n) + ": ";
        for (std::sregex_iterator it(line.begin(), line.end(), COLOUR), end; it != end; ++it) found.push_back(at + it->str());
        for (std::sregex_iterator it(line.begin(), line.end(), named_colour()), end; it != end; ++it)
            if (!is_pattern(line.substr(0, static_cast<std::size_t>(it->position())), it->str()))
                found.push_back(at + it->str());
    }
    return found;
}

TEST(ThemeColours, TheScanFindsAColourAndNothingElse) {
    EXPECT_EQ(colours_in("f.cpp", "a\n  ip.call({w, \"-background\", \"#1E293b\"});\n"),
              (std::vector<std::string>{"f.cpp:2: #1E293b"}));
    // Not colours: a shorter or longer run of digits, a Tk column name, a
    // G-code variable.
    EXPECT_TRUE(colours_in("f.cpp", "\"#fff\" \"#0\" \"#all\" \"#0641213\" \"#12345g\"").empty());
}

TEST(ThemeColours, TheScanFindsTkColourNamesButNotPatterns) {
    struct Case {
        const char* line;
        std::vector<std::string> found;
    };
    const std::vector<Case> cases = {
        {"ip.call({w, \"-foreground\", \"white\"});", {"f.cpp:1: \"white\""}},
        {"chosen ? col::BG : \"White\"", {"f.cpp:1: \"White\""}},
        {"{\"-fill\", \"gray80\", \"-outline\", \"black\"}", {"f.cpp:1: \"gray80\"", "f.cpp:1: \"black\""}},
        {"{\"-background\", \"LightBlue\", \"-activebackground\", \"dark grey\"}",
         {"f.cpp:1: \"LightBlue\"", "f.cpp:1: \"dark grey\""}},
        // A gray stipple is a pattern; the same name as a fill is a colour.
        {"it.set(\"-stipple\", \"gray50\");", {}},
        {"{\"-outlinestipple\", \"gray25\", \"-fill\", \"gray50\"}", {"f.cpp:1: \"gray50\""}},
        {"it.set(\"-stipple\", \"gray80\");", {"f.cpp:1: \"gray80\""}},
        // Words in texts, names and tags are not colours.
        {"\"white space\" \"whitelist\" \"-background\" \"Beyaz\" white_ \"redraw\"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(colours_in("f.cpp", c.line), c.found) << c.line;
}

TEST(ThemeColours, NoColourIsWrittenOutsideTheTheme) {
    const fs::path src = fs::path(KELVIO_SOURCE_ROOT) / "src";
    std::vector<std::string> found;
    std::size_t files = 0;
    for (const char* top : {"app", "tk"}) {
        for (const auto& entry : fs::recursive_directory_iterator(src / top)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
            const fs::path rel = fs::relative(entry.path(), src);
            if (is_theme(rel)) continue;
            ++files;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            for (auto& f : colours_in(rel.generic_string(), text.str())) found.push_back(std::move(f));
        }
    }
    EXPECT_GT(files, 100u) << "the sources were not found under " << src;
    std::string list;
    for (const auto& f : found) list += "\n  " + f;
    EXPECT_TRUE(found.empty()) << found.size() << " colours outside the theme (name them in app/shell/theme.hpp):"
                               << list;
}

}  // namespace
