// The source folders stand in layers: a folder includes only folders below
// it. So each folder builds and tests with what lies under it, nothing in the
// core reaches up into the toolkit or the windows, and no two folders of the
// windows lean on each other. This test reads the include lines of every
// source file and names each one that breaks the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kelvio/base/textnum.hpp"

namespace {

namespace fs = std::filesystem;

// The core's folders, lowest first. Machine, geometry and sections stand
// side by side above the job, in this order among themselves: a work plane
// reads the machine's axes, a DXF section and a material surface are made of
// geometry, and none of them reads the engine.
const std::map<std::string, int> CORE_LAYER = {
    {"kelvio/base", 0},     {"kelvio/platform", 1}, {"kelvio/job", 2},    {"kelvio/machine", 3},
    {"kelvio/geometry", 4}, {"kelvio/sections", 5}, {"kelvio/engine", 6}, {"kelvio/nc", 7},
    {"kelvio/convert", 8},  {"kelvio/desktop", 9}};

// The windows' folders, lowest first; each stands on the toolkit and the
// core. The shell (theme, texts, settings file, application root) is under
// every window. The 3D views and the tool windows need nothing else; the
// simulation shows both; the dialogs stand on the shell alone; the profile
// library opens dialogs, the plan shows profile sections, the field editor
// edits what the plan shows; the main window holds them all, and the
// self-test drives the main window.
const std::map<std::string, int> APP_LAYER = {
    {"app/shell", 0},    {"app/views", 1}, {"app/tools", 2},  {"app/simulation", 3}, {"app/dialogs", 4},
    {"app/sections", 5}, {"app/plan", 6},  {"app/fields", 7}, {"app/main", 8},       {"app/selftest", 9}};

struct Include {
    std::string file;  // relative to src/, with forward slashes
    int line = 0;
    std::string from, to;  // folders
    std::string header;    // as written between the quotes or the angle brackets
    bool system = false;   // <header>: a library's, outside the layers
};

// The folder a path under src/ belongs to: "kelvio/<folder>", "tk",
// "app/<folder>" or "app" (the program's entry beside them, above every
// folder of the windows).
std::optional<std::string> folder_of(const std::string& path) {
    const auto first = path.find('/');
    if (first == std::string::npos) return path.ends_with(".cpp") ? std::optional<std::string>("app") : std::nullopt;
    const std::string top = path.substr(0, first);
    if (top == "tk") return top;
    if (top != "kelvio" && top != "app") return std::nullopt;
    const auto second = path.find('/', first + 1);
    if (second == std::string::npos) return std::nullopt;
    std::string folder = path.substr(0, second);
    if (!CORE_LAYER.contains(folder) && !APP_LAYER.contains(folder)) return std::nullopt;
    return folder;
}

std::vector<Include> read_includes(const fs::path& src) {
    static const std::regex INCLUDE(R"re(^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>))re");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        const std::string rel = fs::relative(entry.path(), src).generic_string();
        std::ifstream in(entry.path());
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            ++number;
            std::smatch m;
            if (!std::regex_search(text, m, INCLUDE)) continue;
            if (m[2].matched) {
                found.push_back({rel, number, folder_of(rel).value_or("?"), "", m[2], true});
                continue;
            }
            found.push_back({rel, number, folder_of(rel).value_or("?"), folder_of(m[1]).value_or("?"), m[1]});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Include& a, const Include& b) { return std::tie(a.file, a.line) < std::tie(b.file, b.line); });
    return found;
}

std::string where(const Include& inc) {
    return "src/" + inc.file + ":" + std::to_string(inc.line) + ": " + inc.from + " includes " + inc.to + " (" +
           inc.header + ")";
}

// What breaks the order in a list of includes, one line each.
std::vector<std::string> faults(const std::vector<Include>& includes) {
    std::vector<std::string> out;
    for (const auto& inc : includes) {
        if (inc.system) continue;
        if (inc.from == "?" || inc.to == "?") {
            out.push_back(where(inc) + ": a folder without a place in the layers");
            continue;
        }
        if (inc.from == inc.to || inc.from == "app") continue;
        if (inc.from == "tk") {
            if (inc.to != "kelvio/base") out.push_back(where(inc) + ": the toolkit stands on the base only");
            continue;
        }
        if (APP_LAYER.contains(inc.from)) {
            // The core and the toolkit lie below every window.
            if (inc.to == "app" || (APP_LAYER.contains(inc.to) && APP_LAYER.at(inc.to) > APP_LAYER.at(inc.from)))
                out.push_back(where(inc) + ": a folder above it");
            continue;
        }
        // inc.from is a core folder.
        if (inc.to == "tk" || inc.to == "app" || APP_LAYER.contains(inc.to)) {
            out.push_back(where(inc) + ": the core includes no window code");
            continue;
        }
        if (CORE_LAYER.at(inc.to) > CORE_LAYER.at(inc.from)) out.push_back(where(inc) + ": a folder above it");
    }
    return out;
}

std::string joined(const std::vector<std::string>& lines) {
    std::ostringstream s;
    for (const auto& l : lines) s << l << '\n';
    return s.str();
}

const fs::path SRC = fs::path(KELVIO_SOURCE_ROOT) / "src";

TEST(Layering, NoFolderIncludesOneAboveIt) {
    const auto includes = read_includes(SRC);
    ASSERT_GT(includes.size(), 500u) << "the sources were not found under " << kelvio::utf8_of(SRC);
    const auto found = faults(includes);
    EXPECT_TRUE(found.empty()) << joined(found);
}

// Tcl and Tk are reached through the toolkit binding alone: outside src/tk no
// file includes their C headers, so every call into the interpreter goes
// through the one place that keeps C++ exceptions out of Tcl frames.
TEST(Layering, OnlyTheToolkitIncludesTclAndTk) {
    static const std::regex TCL_HEADER(R"re((tcl|tk)[A-Za-z]*\.h)re");
    std::vector<std::string> found;
    for (const auto& inc : read_includes(SRC))
        if (inc.system && inc.from != "tk" && std::regex_match(inc.header, TCL_HEADER))
            found.push_back("src/" + inc.file + ":" + std::to_string(inc.line) + ": <" + inc.header + ">");
    EXPECT_TRUE(found.empty()) << joined(found);
}

// The rule itself, on made-up include lines: each kind of fault is named, and
// what the layers allow passes.
TEST(Layering, TheRuleNamesEachKindOfFault) {
    const auto inc = [](std::string file, std::string header) {
        return Include{file, 7, folder_of(file).value_or("?"), folder_of(header).value_or("?"), header};
    };
    const struct {
        Include include;
        std::string fault;  // empty: allowed
    } cases[] = {
        {inc("kelvio/base/textnum.cpp", "kelvio/engine/engine.hpp"), "a folder above it"},
        {inc("kelvio/job/model.hpp", "kelvio/base/textnum.hpp"), ""},
        {inc("kelvio/nc/posts/mx.cpp", "kelvio/engine/engine.hpp"), ""},
        {inc("kelvio/engine/run.cpp", "kelvio/nc/posts/registry.hpp"), "a folder above it"},
        {inc("kelvio/convert/cli.cpp", "kelvio/desktop/runtime.hpp"), "a folder above it"},
        // The three folders beside each other above the job, one way only.
        {inc("kelvio/sections/dxf.hpp", "kelvio/geometry/geometry.hpp"), ""},
        {inc("kelvio/geometry/workplane.cpp", "kelvio/machine/machine.hpp"), ""},
        {inc("kelvio/sections/surface.cpp", "kelvio/machine/machine.hpp"), ""},
        {inc("kelvio/geometry/geometry.hpp", "kelvio/sections/dxf.hpp"), "a folder above it"},
        {inc("kelvio/machine/tooldb.cpp", "kelvio/sections/cad.hpp"), "a folder above it"},
        {inc("kelvio/machine/machine.cpp", "kelvio/geometry/workplane.hpp"), "a folder above it"},
        {inc("kelvio/geometry/cut_geometry.cpp", "kelvio/engine/engine.hpp"), "a folder above it"},
        {inc("kelvio/machine/tooldb.cpp", "tk/interp.hpp"), "the core includes no window code"},
        {inc("kelvio/desktop/runtime.cpp", "app/main/main.hpp"), "the core includes no window code"},
        {inc("tk/interp.cpp", "kelvio/base/errors.hpp"), ""},
        {inc("tk/interp.cpp", "kelvio/job/model.hpp"), "the toolkit stands on the base only"},
        {inc("tk/widgets.cpp", "app/shell/theme.hpp"), "the toolkit stands on the base only"},
        {inc("app/main/frame.cpp", "kelvio/desktop/runtime.hpp"), ""},
        {inc("app/shell/theme.cpp", "tk/interp.hpp"), ""},
        {inc("app/shell/config.cpp", "kelvio/machine/machine_store.hpp"), ""},
        {inc("morvak_launcher.cpp", "app/main/run.hpp"), ""},
        {inc("morvak_launcher.cpp", "app/selftest/selftest.hpp"), ""},
        // The windows' folders, one way only: a settings dialog that reads the
        // settings file from the main window's folder closes a loop.
        {inc("app/dialogs/settings.cpp", "app/shell/config.hpp"), ""},
        {inc("app/dialogs/settings.cpp", "app/main/config.hpp"), "a folder above it"},
        {inc("app/main/commands.cpp", "app/dialogs/settings_view.hpp"), ""},
        {inc("app/fields/forms.cpp", "app/plan/jobplan.hpp"), ""},
        {inc("app/plan/jobplan.cpp", "app/fields/forms.hpp"), "a folder above it"},
        {inc("app/simulation/simulation.cpp", "app/views/view3d.hpp"), ""},
        {inc("app/views/view3d.cpp", "app/simulation/simulation.hpp"), "a folder above it"},
        {inc("app/shell/i18n.cpp", "app/views/view3d.hpp"), "a folder above it"},
        {inc("app/selftest/selftest.cpp", "app/main/main.hpp"), ""},
        {inc("app/main/run.cpp", "app/selftest/selftest.hpp"), "a folder above it"},
        {inc("app/main/run.hpp", "morvak_launcher.cpp"), "a folder above it"},
        {inc("app/shell/theme.cpp", "kelvio/base/textnum.hpp"), ""},
        {inc("kelvio/convert/cli.cpp", "app/shell/config.hpp"), "the core includes no window code"},
        {inc("kelvio/job/model.cpp", "kelvio/robots/arm.hpp"), "a folder without a place in the layers"},
        {inc("app/robots/arm.cpp", "app/shell/theme.hpp"), "a folder without a place in the layers"},
        {inc("app/main/frame.cpp", "app/robots/arm.hpp"), "a folder without a place in the layers"},
    };
    for (const auto& c : cases) {
        const auto found = faults({c.include});
        if (c.fault.empty()) {
            EXPECT_TRUE(found.empty()) << joined(found);
        } else {
            ASSERT_EQ(found.size(), 1u) << where(c.include) << '\n' << joined(found);
            EXPECT_TRUE(found[0].ends_with(c.fault)) << found[0];
        }
    }
}

}  // namespace
