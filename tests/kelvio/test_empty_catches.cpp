// A failure caught and let pass is let pass on purpose: every catch block that
// does nothing says why in a comment. This test reads the sources (the core,
// the toolkit layer and the windows) and names each catch block that is empty
// and silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// "file:line" of each catch block in `text` with nothing between its braces
// but white space.
std::vector<std::string> silent_catches(const std::string& name, const std::string& text) {
    static const std::regex SILENT(R"re(catch\s*\([^)]*\)\s*\{\s*\})re");
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), SILENT), end; it != end; ++it) {
        const auto at = text.begin() + it->position();
        found.push_back(name + ":" + std::to_string(1 + std::count(text.begin(), at, '\n')));
    }
    return found;
}

TEST(EmptyCatches, TheScanFindsASilentCatchAndNotAnExplainedOne) {
    EXPECT_EQ(silent_catches("f.cpp", "a\ntry {\n    f();\n} catch (const tk::TclError&) {\n}\n"),
              (std::vector<std::string>{"f.cpp:4"}));
    EXPECT_EQ(silent_catches("f.cpp", "try { f(); } catch (...) {}"), (std::vector<std::string>{"f.cpp:1"}));
    EXPECT_TRUE(silent_catches("f.cpp", "try {\n} catch (...) {\n    // the window went\n}\n").empty());
    EXPECT_TRUE(silent_catches("f.cpp", "try {\n} catch (const Error& e) {\n    report(e);\n}\n").empty());
}

TEST(EmptyCatches, EveryEmptyCatchSaysWhy) {
    const fs::path src = fs::path(KELVIO_SOURCE_ROOT) / "src";
    std::vector<std::string> found;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        ++files;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        for (auto& f : silent_catches(fs::relative(entry.path(), src).generic_string(), text.str()))
            found.push_back(std::move(f));
    }
    EXPECT_GT(files, 250u) << "the sources were not found under " << src;
    std::string list;
    for (const auto& f : found) list += "\n  " + f;
    EXPECT_TRUE(found.empty()) << found.size() << " empty catch blocks without a word of why:" << list;
}

}  // namespace
