// The self-test's report and trace texts and its temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "app/selftest/selftest.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "support/env.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;

// Holds the self-test's outputs to what their readers rely on. A filled report must equal a stored
// JSON text, and its JSON form must keep its member count and number types. Trace texts are built
// from exceptions and must put earlier messages first and the root cause last. The temporary
// folder object is followed through construction, stack unwinding and a failed creation, with
// paths and messages copied out of its scope so they can be checked afterwards.
TEST(SelfTestReport, MembersInTheirOrderWithIndentTwoAndNonAsciiAsIs) {
    selftest::Report r;
    r.title = "Kelvio 27 · İş";
    r.installed = true;
    r.machine = "MX_340_70";
    r.tools = 15;
    r.tool_editor_fields = 29;
    r.toolbar_icons = 20;
    r.plan_icons = 19;
    r.plan_row_height = 20;
    r.tk = "8.6.13";
    EXPECT_EQ(selftest::report_text(r), read_file(fs::path(KELVIO_TEST_DATA) / "selftest" / "report.json"));

    // A development run says so; the other members do not depend on it.
    r.installed = false;
    const auto j = selftest::report_json(r);
    EXPECT_EQ(j["installed"], false);
    // Members that the test never sets are counted too, so adding one to the report changes this
    // number as well as the stored text.
    EXPECT_EQ(j.size(), 24u);
    // A value such as 150.0 would fail here, because the JSON library keeps floating-point and
    // integer numbers apart.
    EXPECT_TRUE(j["macro_batch_x_mm"].is_number_integer());
    EXPECT_TRUE(j["plan_row_height"].is_number_integer());
}

TEST(SelfTestReport, TraceEndsWithTheCheckMessageAndNamesTheStep) {
    struct Case {
        std::vector<std::string> messages;
        std::string last;
    };
    const selftest::CheckFailed failed("Tools were loaded from an external file");
    for (const Case& c : {Case{{}, "Tools were loaded from an external file"},
                          Case{{"tk_messageBox Makro: hata"}, "Tools were loaded from an external file"}}) {
        const std::string t = selftest::trace_text("step 5: tool file", failed, c.messages);
        ASSERT_FALSE(t.empty());
        std::string body = t;
        while (!body.empty() && body.back() == '\n') body.pop_back();
        // With a single-line text rfind gives npos, and npos + 1 wraps to 0, so the whole text is
        // taken.
        const std::string last_line = body.substr(body.rfind('\n') + 1);
        EXPECT_TRUE(last_line.ends_with(": " + c.last)) << t;
        EXPECT_NE(t.find("step 5: tool file"), std::string::npos);
        for (const auto& m : c.messages) EXPECT_LT(t.find(m), t.find("step 5"));
    }
    // A failure with a cause: the cause's message is the last line.
    try {
        try {
            throw NotFound("Sektra çizim modülü bulunamadı. Güncel Kelvio setup'ını yeniden kurun.");
        } catch (...) {
            // Thrown inside the handler, so the NotFound being handled is captured as the nested
            // cause.
            std::throw_with_nested(std::runtime_error("CAD editor"));
        }
    } catch (const std::exception& e) {
        const std::string t = selftest::trace_text("step 41: CAD editor", e);
        EXPECT_NE(t.find("CAD editor\n"), std::string::npos);
        EXPECT_TRUE(t.ends_with("Güncel Kelvio setup'ını yeniden kurun.\n")) << t;
    }
}

TEST(SelfTestReport, TemporaryFolderIsGoneAfterwardsAlsoAfterAFailure) {
    fs::path seen;
    try {
        selftest::TempFolder tmp;
        seen = tmp.path();
        EXPECT_TRUE(utf8_of(seen.filename()).starts_with(selftest::TEMP_PREFIX));
        EXPECT_TRUE(fs::is_directory(seen));
        // Leaves a file two levels down, so removal has to cope with a folder that isn't empty.
        fs::create_directories(seen / "nc" / "BATCH_CHECK");
        write_file_durable(seen / "nc" / "BATCH_CHECK" / "x.nc", "G0\n");
        throw std::runtime_error("fails");
    } catch (const std::runtime_error&) {
    }
    // If the constructor itself threw, the handler above would swallow it and leave this path
    // empty.
    ASSERT_FALSE(seen.empty());
    EXPECT_FALSE(fs::exists(seen));

    // Both objects are alive at once, so the names must differ without relying on an earlier
    // removal.
    selftest::TempFolder a, b;
    EXPECT_NE(a.path(), b.path());
}

#ifndef _WIN32
// A temporary folder that cannot be made is reported in Turkish, with the
// path tried.
TEST(SelfTestReport, TemporaryFolderFailureReadsInTurkish) {
    // Stays empty if nothing is thrown, which then fails the prefix check.
    std::string message;
    {
        // a folder in which nobody, root included, can make a folder
        const kelvio::test::ScopedEnv tmpdir("TMPDIR", "/proc/self");
        try {
            selftest::TempFolder tmp;
        } catch (const std::exception& e) {
            message = e.what();
        }
    }
    EXPECT_TRUE(message.starts_with("Geçici klasör oluşturulamadı: /proc/self/" + std::string(selftest::TEMP_PREFIX)))
        << message;
    EXPECT_LT(message.size(), 200u);
}
#endif
