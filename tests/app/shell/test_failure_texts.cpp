// The failure texts of the core that reach a box of the window read in the
// chosen language: each failing call below gives its text as the core words
// it, and that text, shown in every language but Turkish, keeps no Turkish
// word outside its data (names, numbers, paths).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/main/admin_rules.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/codec.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/machine/machines.hpp"
#include "kelvio/machine/ppvault.hpp"
#include "kelvio/machine/toolshare.hpp"
#include "kelvio/sections/cad.hpp"
#include "kelvio/sections/dxf.hpp"
#include "support/common.hpp"
#include "support/engine.hpp"
#include "support/i18n_words.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;

namespace {

const Secret GOOD("correct horse battery staple");

// The text of the failure `call` raises (empty when it does not fail).
std::string failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace

TEST(FailureTexts, CoreRefusalsReadInEveryLanguage) {
    test::TempDir tmp("failure-texts");
    const std::filesystem::path dir = tmp.path();
    const std::string sealed = ppvault::seal("payload", {"1.0", false}, GOOD);
    const std::string shared = toolshare::export_tools("[T1]\nTType=MILL\n", GOOD);
    std::filesystem::create_directories(dir / "bad");
    std::filesystem::create_directories(dir / "limits");
    write_file_durable(dir / "bad" / "machine.json", "[1, 2]");
    write_file_durable(dir / "limits" / "machine.json", R"({"limits": {"xmax": "far"}})");

    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        // files
        {"missing file", [&] { (void)read_file(dir / "nowhere.jbx"); }},
        {"folder read as a file", [&] { (void)read_file(dir); }},
        {"settings JSON", [] { (void)json::parse("{", "ayar dosyası"); }},
        {"a file's JSON", [] { (void)json::parse("{", "operation-macros.json"); }},
        {"base64", [] { (void)codec::base64_decode("!!!!"); }},
        {"compressed data", [] { (void)codec::zlib_inflate("not zlib"); }},
        // tool sharing
        {"short sharing password", [] { (void)toolshare::export_tools("[T1]\n", Secret("short")); }},
        {"empty tool data", [] { (void)toolshare::export_tools("", GOOD); }},
        {"not a sharing file", [] { (void)toolshare::import_tools("garbage", GOOD); }},
        {"wrong sharing password", [&] { (void)toolshare::import_tools(shared, Secret("a wrong password here")); }},
        // the protected PP and the machine package
        {"short administrator password", [] { (void)ppvault::seal("payload", {"1.0", false}, Secret("short")); }},
        {"not a protected PP", [] { (void)ppvault::unseal("garbage", GOOD); }},
        {"wrong administrator password", [&] { (void)ppvault::unseal(sealed, Secret("a wrong password here")); }},
        {"broken machine package",
         [&] {
             machine_store::MachineStore s(nullptr, "not base85 \"");
             s.activate(dir / "store");
         }},
        {"machine package not loaded",
         [] {
             machine_store::MachineStore s(nullptr, "");
             (void)s.read_bytes(machine_store::TOOL);
         }},
        {"tool password before the package",
         [] {
             machine_store::MachineStore s(nullptr, "");
             s.set_tool_password(GOOD, Secret("operator password 1"));
         }},
        {"no tool password yet",
         [] {
             machine_store::MachineStore s(nullptr, "");
             s.authorize_tools(GOOD);
         }},
        // machine folders
        {"no machine definition", [&] { (void)load_profile(dir / "none"); }},
        {"machine definition not an object", [&] { (void)load_profile(dir / "bad"); }},
        {"machine limit not a number", [&] { (void)load_profile(dir / "limits"); }},
        // sections
        {"binary DXF", [] { (void)_section_from_bytes(std::string("AutoCAD Binary DXF\r\n\x1a\0", 22), "b.dxf"); }},
        {"bad number in a DXF", [] { (void)_required_number("1,5x"); }},
        {"DXF without lines", [] { (void)_section_from_bytes("0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n", "e.dxf"); }},
        {"bad rotation", [] { (void)transform_section(ProfileSection{}, std::numeric_limits<double>::infinity()); }},
        {"bad DXF units", [] { (void)_cad_from_bytes("0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\nx\n0\nENDSEC\n0\nEOF\n", "u.dxf"); }},
        // expressions and macros
        {"division by zero", [] { (void)evaluate("10/0"); }},
        {"root of a negative", [] { (void)evaluate("sqrt(-4)"); }},
        {"unknown variable", [] { (void)evaluate("WQ9+1"); }},
        {"syntax", [] { (void)evaluate("1+*2"); }},
        {"arguments of a function", [] { (void)evaluate("sqrt(4, 9)"); }},
        {"too few arguments", [] { (void)evaluate("max(4)"); }},
        {"empty macro name", [] { (void)_name(""); }},
        {"long macro name", [] { (void)_name(std::string(130, 'a')); }},
    };
    for (const auto& c : cases) {
        const std::string text = failure_of(c.call);
        ASSERT_FALSE(text.empty()) << c.what << ": did not fail";
        kelvio::testing::in_each_translation([&](std::string_view lang) {
            EXPECT_EQ(kelvio::testing::untranslated_words(text), std::vector<std::string>{})
                << c.what << " in " << lang << ": " << text << " -> " << i18n::tr(text);
        });
    }
}

// The administrator's boxes: refusals of a login and of a password change.
TEST(FailureTexts, AdminRefusalsReadInEveryLanguage) {
    test::TempDir tmp("failure-texts");
    tk::FakePrompter prompter;
    const std::optional<std::string> password{"some password 1"};
    prompter.answer(password);
    EXPECT_FALSE(app::admin_login(prompter, tmp.path() / "none.pp"));
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    const std::string shown = prompter.of_kind("error").front().title + "\n" + prompter.of_kind("error").front().text;
    kelvio::testing::in_each_translation([&](std::string_view lang) {
        EXPECT_EQ(kelvio::testing::untranslated_words(prompter.of_kind("error").front().title),
                  std::vector<std::string>{}) << lang;
        EXPECT_EQ(kelvio::testing::untranslated_words(prompter.of_kind("error").front().text),
                  std::vector<std::string>{}) << lang << ": " << shown;
    });
}

// The engine's warnings, listed in the NC result and beside the plan, read in
// the chosen language around the operations' names and sizes.
TEST(FailureTexts, EngineWarningsReadInEveryLanguage) {
    const std::string cut =
        ":JOB\nJIdentNo = B\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n";
    const std::vector<std::string> works = {
        "WComment = W1\nWType = D\nWSide = 4\nWW1 = 8\n",
        "WComment = W2\nWType = D\nWSide = 8\nWW1 = 8\n",
        "WComment = W3\nWType = S\nWSide = 7\nWKelvioSideOrigin = 1\nWW1 = 30\n",
        "WComment = W4\nWType = Q\nWW1 = 8\n",
        "WComment = W5\nWType = PZ\nWW1 = 20\nWW2 = 13\nWW3 = 5\nWDepth = 3\n",
        "WComment = W6\nWType = D\nWW1 = 4.5\nWDepth = 3\n",
        "WComment = W7\nWType = D\nWSide = 2\nWW1 = 4.5\nWDepth = 3\n",
        "WComment = W8\nWType = L\nWW1 = 40\nWW2 = 4\nWDepth = 3\n",
        "WComment = W9\nWType = R\nWW1 = 40\nWW2 = 4\nWDepth = 3\n",
        "WComment = W10\nWType = D\nWX1 = 1200\nWY1 = 25\nWW1 = 8\nWDepth = x/0\nWYMirror = 1\nWPolDist = 5\n",
    };
    std::vector<std::string> said;
    for (const auto& w : works) {
        JbxJob job = engine_test::job_from_text(cut + ":WORK\n" + w);
        MachineSetup setup = engine_test::make_setup({engine_test::make_tool(3, 8)});
        Engine e = engine_test::quiet_engine(job, setup);
        try {
            e.prepare_cut(*job.bars[0]->cuts[0], false);
        } catch (const std::exception& failure) {
            said.push_back(failure.what());
        }
        ASSERT_FALSE(e.warnings.empty()) << w;
        said.insert(said.end(), e.warnings.begin(), e.warnings.end());
    }
    for (const auto& text : said)
        kelvio::testing::in_each_translation([&](std::string_view lang) {
            EXPECT_EQ(kelvio::testing::untranslated_words(text), std::vector<std::string>{})
                << lang << ": " << text << " -> " << i18n::tr(text);
        });
}
