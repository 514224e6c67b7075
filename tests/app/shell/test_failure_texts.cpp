// The failure texts of the core that reach a box of the window read in the
// chosen language: each failing call below gives its text as the core words
// it, and that text, shown in every language but Turkish, keeps no Turkish
// word outside its data (names, numbers, paths).
#include <gtest/gtest.h>

#include <array>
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
#include "kelvio/base/marks.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/convert/staging.hpp"
#include "kelvio/desktop/warningnav.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/kvfile.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/optimization.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/machines.hpp"
#include "kelvio/machine/ppvault.hpp"
#include "kelvio/machine/tooldb.hpp"
#include "kelvio/machine/toolshare.hpp"
#include "kelvio/sections/cad.hpp"
#include "kelvio/sections/dxf.hpp"
#include "support/common.hpp"
#include "support/engine.hpp"
#include "support/i18n_words.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;

namespace {

// Provokes failures and warnings of the core, keeps the text of each, and checks that text again
// in the languages of the table. Texts come in two forms: the plain what() that failure_of
// returns, and the marked form that marked_failure_of takes from the exception, where quoted data
// can be told from words. The engine's warnings come from preparing a small job built from text.
// Most checks read the language currently selected in i18n, which is shared state, so a test that
// switches it by hand has to put it back. This password both seals and opens the samples, so a
// wrong-password case differs from a good one in the password alone.
const Secret GOOD("correct horse battery staple");

// The text of the failure `call` raises (empty when it does not fail).
std::string failure_of(const std::function<void()>& call) {
    // Catches std::exception only; anything else thrown leaves the helper and fails the running
    // test. The text is copied into the result because what() points into an exception that ends
    // with the handler. An exception with an empty message looks the same as no failure, so
    // callers assert that the result is not empty.
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace

// Builds the broken inputs first, then runs a table of calls that must each fail, and checks each
// text in the translations. The plain what() is checked here, so the translation has to recognise
// a text that carries no marks.
TEST(FailureTexts, CoreRefusalsReadInEveryLanguage) {
    test::TempDir tmp("failure-texts");
    const std::filesystem::path dir = tmp.path();
    // Both samples are well formed and made with GOOD. The wrong-password cases therefore get past
    // the format check, which the "garbage" cases cover on their own.
    const std::string sealed = ppvault::seal("payload", {"1.0", false}, GOOD);
    const std::string shared = toolshare::export_tools("[T1]\nTType=MILL\n", GOOD);
    std::filesystem::create_directories(dir / "bad");
    std::filesystem::create_directories(dir / "limits");
    // Valid JSON with the wrong shape: an array where load_profile wants an object. The next file
    // is an object whose xmax is a word instead of a number. The folder "none" is deliberately not
    // created, which gives the case of a missing definition.
    write_file_durable(dir / "bad" / "machine.json", "[1, 2]");
    write_file_durable(dir / "limits" / "machine.json", R"({"limits": {"xmax": "far"}})");

    struct Case {
        const char* what;
        // The lambdas hold references to dir, sealed and shared, so the table must not outlive
        // this test body.
        std::function<void()> call;
    };
    // The binary DXF sample passes its length, 22: 18 characters of the name, CR, LF, 0x1A and a
    // closing NUL. Built from the bare literal, the string would stop before that NUL.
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
             // Construction and activation both run inside the lambda, so a refusal from either
             // one counts as this case's failure.
             machine_store::MachineStore s(nullptr, "not base85 \"");
             s.activate(dir / "store");
         }},
        {"machine package not loaded",
         [] {
             // An empty package that is never activated, so the read finds no loaded data.
             machine_store::MachineStore s(nullptr, "");
             (void)s.read_bytes(machine_store::TOOL);
         }},
        {"tool password before the package",
         [] {
             // Again a store without activate(): the password change has to be refused because no
             // package is loaded, although both passwords are long enough not to be refused as
             // short.
             machine_store::MachineStore s(nullptr, "");
             s.set_tool_password(GOOD, Secret("operator password 1"));
         }},
        {"no tool password yet",
         [] {
             // No set_tool_password call comes before authorize_tools, so there is no stored
             // password for GOOD to match.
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
        // The call runs once, outside the language loop, and the same text is then read in the
        // different languages. The assertion ends the test at the first call that succeeds, since
        // an empty text would pass the word check without testing anything.
        const std::string text = failure_of(c.call);
        ASSERT_FALSE(text.empty()) << c.what << ": did not fail";
        // Neither untranslated_words nor tr is given lang here: both work with the language
        // in_each_translation has selected, and lang only labels the message.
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
    // The answer is queued before the login starts, because admin_login asks the prompter while it
    // runs. The file none.pp does not exist in the fresh folder, so the login is refused whatever
    // password is given.
    const std::optional<std::string> password{"some password 1"};
    prompter.answer(password);
    EXPECT_FALSE(app::admin_login(prompter, tmp.path() / "none.pp"));
    // Exactly one error box, and an assertion rather than an expectation: the front() calls below
    // would be undefined on an empty list.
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
    // The part shared by all the operations: one 50 x 60 bar, 6000 long, with one cut of 1000. The
    // loop below appends a :WORK section to it, so the text must end with a line break.
    const std::string cut =
        ":JOB\nJIdentNo = B\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n";
    // Each entry has to raise at least one warning, and its WComment shows which one is meant when
    // it does not. Several faults may share one entry: W10 places WX1 = 1200 beyond the cut's
    // length of 1000 and also gives a depth that divides by zero.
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
        // Job, setup and engine are built anew for each operation, so the warnings of one cannot
        // hide that another raised none.
        JbxJob job = engine_test::job_from_text(cut + ":WORK\n" + w);
        MachineSetup setup = engine_test::make_setup({engine_test::make_tool(3, 8)});
        Engine e = engine_test::quiet_engine(job, setup);
        // Preparing may stop with an exception, whose text is then checked like a warning. The
        // engine is declared outside the try block so that the warnings it gathered before the
        // failure can still be read.
        try {
            e.prepare_cut(*job.bars[0]->cuts[0], false);
        } catch (const std::exception& failure) {
            said.push_back(failure.what());
        }
        // Holds after an exception too: an entry that only throws and leaves no warning fails
        // here.
        ASSERT_FALSE(e.warnings.empty()) << w;
        said.insert(said.end(), e.warnings.begin(), e.warnings.end());
    }
    for (const auto& text : said)
        kelvio::testing::in_each_translation([&](std::string_view lang) {
            EXPECT_EQ(kelvio::testing::untranslated_words(text), std::vector<std::string>{})
                << lang << ": " << text << " -> " << i18n::tr(text);
        });
}

namespace {

// The text a window shows of a failure (empty when `call` does not fail),
// checking on the way that what() is that text plain: no marks reach the
// command line, the log or a file.
std::string marked_failure_of(const std::function<void()>& call) {
    // Unlike failure_of, this returns the marked form, which the tests on quoted data need: with
    // plain text, a name that equals a table entry could not be told from a word to translate.
    try {
        call();
    } catch (const std::exception& e) {
        const std::string marked = marked_message(e);
        EXPECT_EQ(std::string(e.what()), marks::plain(marked));
        // Needed besides the comparison above, which would also pass if plain() left some marks in
        // place. Both are expectations, so the marked text is still returned when one fails.
        EXPECT_FALSE(marks::has_marks(e.what())) << e.what();
        return marked;
    }
    return {};
}

// Every warning of preparing the job's first cut.
std::vector<std::string> warnings_of(const std::string& jbx, std::vector<Tool> tools = {}) {
    // The text must hold at least one bar with one cut, as both are indexed without a check.
    // Exceptions are not caught here, so a job that cannot be prepared fails the calling test.
    JbxJob job = engine_test::job_from_text(jbx);
    MachineSetup setup = engine_test::make_setup(std::move(tools));
    Engine e = engine_test::quiet_engine(job, setup);
    e.prepare_cut(*job.bars[0]->cuts[0], false);
    return e.warnings;
}

// Ends inside the :CUT section, after a line break. A caller can therefore append further fields
// of the cut, such as CDescription, or open a :WORK section.
const std::string ONE_CUT = ":JOB\nJIdentNo = B\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 6000\n:CUT\nCLength = 1000\n";

}  // namespace

// Names a core failure or warning quotes (a cut's description, an operation's
// name, a tool's name, a folder) show exactly as stored in every language,
// also names that are texts of the table themselves; the words around them
// read in the language.
TEST(FailureTexts, QuotedDataShowsAsStoredInEveryLanguage) {
    test::TempDir tmp("quoted-data");
    // The folder "Kesim" is created below but the file in it is not, so reading fails on a path
    // with a table text as one of its parts. "Kesim" reads "Cut" in English, so translating the
    // path piece by piece would change it.
    const std::string in_folder = utf8_of(tmp.path() / "Kesim" / path_from_utf8("Parça 0-0.jbx"));
    const std::filesystem::path machine_folder = tmp.path() / "Kesim";
    std::filesystem::create_directories(machine_folder);
    // The object stops before the value of "limits", so parsing fails and the message has to name
    // this file.
    write_file_durable(machine_folder / "machine.json", "{\"limits\": ");
    struct Case {
        const char* what;
        std::string text;  // as the core composed it
        std::vector<std::string> data;
    };
    const std::vector<std::string> side_warnings =
        warnings_of(ONE_CUT + ":WORK\nWComment = Delikler\nWType = D\nWSide = 4\nWW1 = 8\n");
    // The operation asks for a tool named "Kesim" while the setup holds just the one from
    // make_tool(3, 8), so the warning quotes the operation's name and the tool's name together.
    const std::vector<std::string> tool_warnings =
        warnings_of(ONE_CUT + ":WORK\nWComment = Delikler\nWType = D\nWW1 = 8\nWTPreFixTIdent = Kesim\n",
                    {engine_test::make_tool(3, 8)});
    // Both tools claim TPlace 5, and the first error of validate() is expected to name the two of
    // them.
    const std::vector<std::string> tool_file_errors =
        ToolFile("x", ":TOOL\nTPlace = 5\nTIdent = Kesim\nTDiameter = 3\n:TOOL\nTPlace = 5\nTIdent = Delikler\nTDiameter = 3\n")
            .validate();
    // These guard the front() calls in the table below, which is built before its own check for
    // empty texts runs.
    ASSERT_FALSE(side_warnings.empty());
    ASSERT_FALSE(tool_warnings.empty());
    ASSERT_FALSE(tool_file_errors.empty());
    const std::vector<Case> cases = {
        {"a file in a folder named as a table text", marked_failure_of([&] { (void)read_file(path_from_utf8(in_folder)); }),
         {in_folder}},
        {"a cut's description and an angle's text",
         marked_failure_of([] {
             // The added lines belong to the cut, as no new section starts before them. "Kesim*2"
             // cannot be evaluated as an angle because "Kesim" is not a known variable, and the
             // failure has to quote both the description and the expression.
             JbxJob job = engine_test::job_from_text(ONE_CUT + "CDescription = Parça 0-0\nCAngleLV = Kesim*2\n");
             MachineSetup setup = engine_test::make_setup({});
             Engine e = engine_test::quiet_engine(job, setup);
             engine_test::RecordingPost post;
             e.run(post);
         }),
         {"Parça 0-0", "Kesim*2"}},
        {"an operation's name", side_warnings.front(), {"Delikler"}},
        {"an operation's name and a fixed tool's", tool_warnings.front(), {"Delikler", "Kesim"}},
        {"tool names", tool_file_errors.front(), {"Kesim", "Delikler"}},
        {"a value's name", marked_failure_of([] { (void)evaluate("Delikler*2"); }), {"Delikler"}},
        {"a file that is no JSON, in a folder named as a table text",
         marked_failure_of([&] { (void)load_profile(machine_folder); }), {utf8_of(machine_folder / "machine.json")}},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.text.empty()) << c.what << ": did not fail";
        // Goes through the whole language list, including the source language, so the language is
        // selected by hand instead of through in_each_translation.
        for (const auto& lang : i18n::LANGUAGES) {
            i18n::set_language(lang);
            const std::string shown = i18n::tr(c.text);
            for (const auto& d : c.data) EXPECT_NE(shown.find(d), std::string::npos) << c.what << " in " << lang << ": " << shown;
            EXPECT_FALSE(marks::has_marks(shown)) << c.what << " in " << lang;
            EXPECT_EQ(kelvio::testing::untranslated_words(c.text), std::vector<std::string>{})
                << c.what << " in " << lang << ": " << shown;
            // In the source language nothing is translated: showing the text may remove the marks
            // but must leave the wording as it was composed.
            if (lang == i18n::SOURCE_LANGUAGE) {
                EXPECT_EQ(shown, marks::plain(c.text));
            }
        }
        // The selected language outlives this test, so later tests would otherwise run in the last
        // one of the list. The assertion at the top of the loop comes before any switch, so
        // leaving there does not skip this reset.
        i18n::set_language(i18n::SOURCE_LANGUAGE);
    }
}

// A bar size that does not read (the warnings pane and the job check), a
// tool value that gives its tool no number (the tool file's load warning, in
// the NC result) and an output folder that cannot be made (the NC box) read
// in every language, their data as stored.
TEST(FailureTexts, BarSizeToolValueAndOutputFolderTextsReadInEveryLanguage) {
    Document doc = Document::new_();
    BarRec& bar = doc.add_bar("Kesim", 60, 60, 6000);
    std::vector<std::string> texts;
    // Four ways for a size to be unreadable: a number with a unit, an empty text, a word, and an
    // expression that divides by zero.
    const std::pair<const char*, const char*> values[] = {{"BWidth", "60mm"}, {"BHeight", ""}, {"BLength", "abc"},
                                                          {"BOffsetY", "1/0"}};
    for (const auto& [key, value] : values) {
        doc.set(bar, key, value);
        const auto targets = bar_warning_targets(bar);
        ASSERT_FALSE(targets.empty()) << key;
        texts.push_back(targets.front().first);
        // Puts a readable number back, so that front() in the next round does not return this
        // field's unreadable value again.
        doc.set(bar, key, "0");
    }
    std::vector<std::string> tool_warnings;
    (void)tools_of(ToolFile("x", ":TOOL\nTPlace = 5\nTIdent = Delikler\nTDiameter = 1e400\nTIsActive = evet\n"
                                 ":TOOL\nTPlace = 1e10\n"),
                   &tool_warnings);
    // Three values cannot be used: 1e400 is beyond the range of a double (about 1.8e308), "evet"
    // is not a number, and 1e10 is above 2147483647, the largest 32-bit int. The exact count shows
    // that none of them passes silently.
    ASSERT_EQ(tool_warnings.size(), 3u);
    texts.insert(texts.end(), tool_warnings.begin(), tool_warnings.end());
    // The kernel does not let folders be created under /proc, even for root, so making the output
    // folder fails whoever runs the test.
    texts.push_back(marked_failure_of([] { StagedOutput out("/proc/kelvio-x/NC"); }));
    ASSERT_FALSE(texts.back().empty());
    for (const auto& text : texts)
        kelvio::testing::in_each_translation([&](std::string_view lang) {
            EXPECT_EQ(kelvio::testing::untranslated_words(text), std::vector<std::string>{})
                << lang << ": " << text << " -> " << i18n::tr(text);
            // A text quotes at most some of these names, so each is looked for only when the plain
            // source text holds it. It must then appear unchanged in the translation.
            for (const char* data : {"Kesim", "Delikler"})
                if (marks::plain(text).find(data) != std::string::npos) {
                    EXPECT_NE(i18n::tr(text).find(data), std::string::npos) << lang << ": " << i18n::tr(text);
                }
        });
}

// A paste refused names what was pasted in our own words, translated in
// every language; what() keeps the snapshot's own word, as the log and the
// core's own checks read it.
TEST(FailureTexts, PasteRefusalsNameTheKindInOurWords) {
    Document doc = Document::new_();
    BarRec& bar = doc.add_bar("P60", 60, 70);
    CutRec& cut = doc.add_cut(bar, 1000);
    WorkRec& work = doc.add_work(cut, "D", 1, {});
    struct Case {
        const char* what;
        std::function<void()> paste;
        // The expected what(), followed by the marked text as read in Turkish and in English.
        const char* plain;
        const char* turkish;
        const char* english;
    };
    // The first three pastes put a snapshot under a parent of the wrong level. In the last one a
    // cut is a proper parent for a work, as add_work shows, so that refusal comes from paste_macro
    // not accepting a work as a macro.
    const std::vector<Case> cases{
        {"a cut under a cut", [&] { doc.paste_snapshot(doc.copy_snapshot(cut), cut); }, "cut bu hedefe yapıştırılamaz",
         "Kesim bu hedefe yapıştırılamaz", "Cut: cannot be pasted at this target"},
        {"a bar under a bar", [&] { doc.paste_snapshot(doc.copy_snapshot(bar), bar); }, "bar bu hedefe yapıştırılamaz",
         "Bar bu hedefe yapıştırılamaz", "Bar: cannot be pasted at this target"},
        {"a work under a bar", [&] { doc.paste_snapshot(doc.copy_snapshot(work), bar); }, "work bu hedefe yapıştırılamaz",
         "İşlem bu hedefe yapıştırılamaz", "Operation: cannot be pasted at this target"},
        {"a work pasted as a macro", [&] { paste_macro(doc, doc.copy_snapshot(work), cut, nullptr, 0); },
         "work bu hedefe yapıştırılamaz", "İşlem bu hedefe yapıştırılamaz", "Operation: cannot be pasted at this target"},
    };
    for (const auto& c : cases) {
        std::string marked;
        try {
            c.paste();
            // Reached when the paste succeeds. The marked text then stays empty and the
            // comparisons below fail as well. An exception of another type is not caught and ends
            // the test.
            ADD_FAILURE() << c.what << ": pasted";
        } catch (const WrongKind& e) {
            // Here what() begins with "cut" while the marked text reads "Kesim" in Turkish.
            // marked_failure_of demands that the two agree, so this test catches the exception
            // itself.
            EXPECT_STREQ(e.what(), c.plain) << c.what;
            marked = marked_message(e);
        }
        // The language is passed explicitly, so these two checks do not depend on the one
        // currently selected.
        EXPECT_EQ(i18n::tr(marked, "Türkçe"), c.turkish) << c.what;
        EXPECT_EQ(i18n::tr(marked, "English"), c.english) << c.what;
        kelvio::testing::in_each_translation([&](std::string_view lang) {
            EXPECT_EQ(kelvio::testing::untranslated_words(marked), std::vector<std::string>{})
                << c.what << " in " << lang << ": " << i18n::tr(marked);
        });
    }
}

// Counts in the core's texts read with their noun's form: the nouns the core
// counts, and the bar length warning's parts, in Russian and Polish.
TEST(FailureTexts, CountsInCoreTextsTakeTheirForms) {
    // Chosen to reach the different plural forms. In Russian 21 takes the form of 1, 2 has its
    // own, and 0 and 5 share a third. In Polish only 1 is singular, so 21 goes with 0 and 5: "21
    // деталь" but "21 części".
    const long long counts[] = {0, 1, 2, 5, 21};
    struct Nouns {
        const char* noun;
        const char* lang;
        // Matched to the counts by position, so a count added above needs a form at the same index
        // in each row and a larger array.
        std::array<const char*, 5> forms;  // for the counts above
    };
    const Nouns table[] = {
        {"parça", "Русский", {"0 деталей", "1 деталь", "2 детали", "5 деталей", "21 деталь"}},
        {"parça", "Polski", {"0 części", "1 część", "2 części", "5 części", "21 części"}},
        {"bar", "Русский", {"0 прутков", "1 пруток", "2 прутка", "5 прутков", "21 пруток"}},
        {"bar", "Polski", {"0 prętów", "1 pręt", "2 pręty", "5 prętów", "21 prętów"}},
        {"kesim", "Русский", {"0 отрезков", "1 отрезок", "2 отрезка", "5 отрезков", "21 отрезок"}},
        {"kesim", "Polski", {"0 cięć", "1 cięcie", "2 cięcia", "5 cięć", "21 cięć"}},
        {"nokta", "Русский", {"0 точек", "1 точка", "2 точки", "5 точек", "21 точка"}},
        {"nokta", "Polski", {"0 punktów", "1 punkt", "2 punkty", "5 punktów", "21 punktów"}},
        {"öğe", "Русский", {"0 элементов", "1 элемент", "2 элемента", "5 элементов", "21 элемент"}},
        {"öğe", "Polski", {"0 elementów", "1 element", "2 elementy", "5 elementów", "21 elementów"}},
        {"argüman", "Русский", {"0 аргументов", "1 аргумент", "2 аргумента", "5 аргументов", "21 аргумент"}},
        {"argüman", "Polski", {"0 argumentów", "1 argument", "2 argumenty", "5 argumentów", "21 argumentów"}},
        {"bayt", "Русский", {"0 байт", "1 байт", "2 байта", "5 байт", "21 байт"}},
        {"bayt", "Polski", {"0 bajtów", "1 bajt", "2 bajty", "5 bajtów", "21 bajtów"}},
    };
    for (const auto& t : table)
        for (std::size_t i = 0; i < std::size(counts); ++i)
            EXPECT_EQ(i18n::tr(marks::counted(counts[i], t.noun), t.lang), t.forms[i]) << t.noun << " " << counts[i];

    // The bar length warning counts the parts of a bar too long for them.
    const struct {
        int copies;
        // The closing bracket is part of the searched text: it ties the match to the place where
        // the warning ends its count, and rules out a longer form of the noun.
        const char* russian;
        const char* polish;
    } bars[] = {{2, "2 детали)", "2 części)"}, {5, "5 деталей)", "5 części)"}, {21, "21 деталь)", "21 części)"}};
    for (const auto& b : bars) {
        // The smallest count is already too long for the bar: 2 x 60 = 120 against a BLength of
        // 100. The larger ones need 300 and 1260.
        JbxJob job = engine_test::job_from_text(":JOB\n:BAR\nBWidth = 50\nBHeight = 60\nBLength = 100\n:CUT\nCLength = 60\nCCount = " +
                                                std::to_string(b.copies) + "\n");
        const std::vector<std::string> warned = bar_length_warnings(*job.bars[0]);
        // One warning for the bar however many copies it has, and the index below relies on it.
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(marks::plain(warned[0]).find(std::to_string(b.copies) + " parça)") != std::string::npos, true) << warned[0];
        EXPECT_NE(i18n::tr(warned[0], "Русский").find(b.russian), std::string::npos) << i18n::tr(warned[0], "Русский");
        EXPECT_NE(i18n::tr(warned[0], "Polski").find(b.polish), std::string::npos) << i18n::tr(warned[0], "Polski");
    }
}
