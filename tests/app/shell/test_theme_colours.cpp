// Every colour a window shows has one home, the theme: a window names a key
// of the palette or a constant of its window's group there, never a colour of
// its own. This test reads the sources of the windows and of the toolkit
// layer and names each "#rrggbb" colour written anywhere else.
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

// "file:line: #rrggbb" for each colour written in `text`.
std::vector<std::string> colours_in(const std::string& name, const std::string& text) {
    static const std::regex COLOUR("#[0-9a-fA-F]{6}(?![0-9A-Za-z_])");
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    for (int n = 1; std::getline(lines, line); ++n)
        for (std::sregex_iterator it(line.begin(), line.end(), COLOUR), end; it != end; ++it)
            found.push_back(name + ":" + std::to_string(n) + ": " + it->str());
    return found;
}

TEST(ThemeColours, TheScanFindsAColourAndNothingElse) {
    EXPECT_EQ(colours_in("f.cpp", "a\n  ip.call({w, \"-background\", \"#1E293b\"});\n"),
              (std::vector<std::string>{"f.cpp:2: #1E293b"}));
    // Not colours: a shorter or longer run of digits, a Tk column name, a
    // G-code variable.
    EXPECT_TRUE(colours_in("f.cpp", "\"#fff\" \"#0\" \"#all\" \"#0641213\" \"#12345g\"").empty());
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
