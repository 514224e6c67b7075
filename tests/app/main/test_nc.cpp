// The job check and the NC generation flow: refusals, the review windows,
// the conversion's options and failures, and the warnings pane afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/main/nc.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/job/optimization.hpp"
#include "support/engine.hpp"
#include "support/i18n_words.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;

namespace {

const std::string MCF = std::string(KELVIO_SOURCE_ROOT) + "/machines/MX_340_70/MX_340_70.mcf";

std::string bar(const std::string& extra = "", const std::string& length = "6000", const std::string& ident = "PR") {
    return ":BAR\nBIdentno = " + ident + "\nBWidth = 50\nBHeight = 40\nBLength = " + length + "\n" + extra;
}
std::string cut(const std::string& extra = "", const std::string& length = "1000") {
    return ":CUT\nCLength = " + length + "\n" + extra;
}
std::string work(const std::string& comment = "Delik", const std::string& extra = "") {
    // The first value of a key counts, so `extra` comes first.
    return ":WORK\nWComment = " + comment + "\n" + extra + "WType = D\nWSide = 1\nWX1 = 100\nWY1 = 25\nWW1 = 8\nWDepth = 5\n";
}

class Nc : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("kelvio-nc-" + std::to_string(std::random_device{}()));
        settings.out = utf8_of(root / "out" / "deep");
        load(bar() + cut() + work());
    }
    void TearDown() override { fs::remove_all(root); }

    void load(const std::string& records) {
        doc = Document();
        doc.job = engine_test::job_from_text(":JOB\nJIdentNo = NC1\n" + records);
    }

    NcFlow& flow() {
        if (!nc) {
            NcHooks h;
            h.commit_focus = [this] { log.push_back("commit"); };
            h.setup = [this] { return has_setup ? &setup : nullptr; };
            h.settings = [this] { return settings; };
            h.bar_warning_targets = [](BarRec& b) {
                std::vector<WarningEntry> out;
                for (const auto& m : bar_length_warnings(b)) out.push_back({m, &b});
                return out;
            };
            h.set_warn = [this](const std::vector<WarningEntry>& items) { pane = items; };
            h.status_text = [this] { return status; };
            h.set_status = [this](const std::string& s) { status = s; };
            h.tool_overview = [this](JbxJob&, MachineSetup&) {
                log.push_back("overview");
                if (overview_fails) throw InvalidValue("kötü işlem");
                return overview_answer;
            };
            h.simulation = [this](JbxJob&, MachineSetup&, const EngineOptions& o) {
                log.push_back("simulation");
                simulated = o;
                return simulation_answer;
            };
            h.convert = [this](JbxJob& job, MachineSetup& s, const std::string& out,
                               const ConvertOptions& o) -> Result {
                log.push_back("convert");
                options = o;
                converted_to = out;
                // The numbers were invalidated before the run.
                cache_was_empty = job.bars.at(0)->cached("BWidth") == nullptr;
                if (real_convert) return convert_job(job, s, out, o);
                if (o.log) {
                    o.log("ilk satır");
                    o.log("ikinci satır");
                }
                if (convert_failure) throw InvalidValue(*convert_failure);
                return fake_result;
            };
            h.show_result = [this](const Result& r, const std::string& out, const std::string& text) {
                log.push_back("result");
                shown = r;
                shown_out = out;
                shown_log = text;
            };
            nc.emplace(doc, prompter, std::move(h));
        }
        return *nc;
    }

    fs::path root;
    Document doc;
    tk::FakePrompter prompter;
    MachineSetup setup = engine_test::make_setup({engine_test::make_tool(5, 8, "DRILL")});
    bool has_setup = true;
    NcSettings settings;
    std::vector<std::string> log;
    std::vector<WarningEntry> pane;
    EngineOptions simulated;
    std::string status;
    bool overview_answer = true, overview_fails = false, simulation_answer = true, real_convert = false;
    bool cache_was_empty = false;
    std::optional<std::string> convert_failure;
    ConvertOptions options;
    std::string converted_to;
    Result fake_result;
    Result shown;
    std::string shown_out, shown_log;
    std::optional<NcFlow> nc;
};

}  // namespace

// ------------------------------------------------------------------ the job check

TEST_F(Nc, CheckCollectsEveryWarningAndCountsDistinctOnes) {
    // No tool for 30 mm holes: a warning per work; the bar is over its length.
    load(bar("", "1500") + cut() + work("A", "WSide = 4\n") + work("A", "WSide = 4\n") +
         cut("CDisable = 1\n") + work("B", "WSide = 4\n") +  // disabled cut: not previewed
         cut() + work("C", "WSide = 4\nWDisable = 1\n") +     // disabled work: left out
         bar("BDisable = 1\n", "10") + cut() + work("D", "WSide = 4\n"));
    const auto entries = flow()._collect_warning_entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].target, doc.job.bars[0].get());
    EXPECT_TRUE(entries[0].message.starts_with("Etkin kesimlerin toplam boyu")) << entries[0].message;
    EXPECT_EQ(entries[1].target, doc.job.bars[0]->cuts[0]->works[0].get());
    EXPECT_EQ(entries[2].target, doc.job.bars[0]->cuts[0]->works[1].get());
    EXPECT_EQ(entries[1].message, entries[2].message);
    EXPECT_FALSE(entries[1].message.empty());

    status = "Yeni iş     |     1 bar";
    const auto messages = flow().check_all();
    EXPECT_EQ(messages.size(), 3u);
    EXPECT_EQ(pane, entries);
    EXPECT_EQ(i18n::plain(status), "Yeni iş     |     1 bar   ⟶ kontrol: 2 uyarı");
    // A second check replaces the count.
    flow().check_all();
    EXPECT_EQ(i18n::plain(status), "Yeni iş     |     1 bar   ⟶ kontrol: 2 uyarı");
}

// ------------------------------------------------------------------ refusals

TEST_F(Nc, RefusesWithoutAMachineOrAnythingEnabled) {
    struct Case {
        const char* what;
        std::string records;
        bool machine;
        std::string kind, text;
    };
    const std::vector<Case> cases = {
        {"no machine", bar() + cut() + work(), false, "error",
         "Makine yüklenemedi. Ayarlar'dan .mcf dosyasını seçin."},
        {"no bars", "", true, "info", "Aktif bar/kesim yok."},
        {"a disabled bar", bar("BDisable = 1\n") + cut(), true, "info", "Aktif bar/kesim yok."},
        {"only disabled cuts", bar() + cut("CDisable = 1\n") + work(), true, "info", "Aktif bar/kesim yok."},
        {"a bar without cuts", bar(), true, "info", "Aktif bar/kesim yok."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.records);
        has_setup = c.machine;
        prompter.calls.clear();
        log.clear();
        nc.reset();
        flow().generate();
        ASSERT_EQ(prompter.calls.size(), 1u);
        EXPECT_EQ(prompter.calls[0].kind, c.kind);
        EXPECT_EQ(prompter.calls[0].title, "NC üret");
        EXPECT_EQ(prompter.calls[0].text, c.text);
        EXPECT_EQ(log, std::vector<std::string>{"commit"});
    }
}

TEST_F(Nc, ABarOverItsLengthStopsWithTheFirstTwelveLines) {
    std::string records = bar("", "500", "");
    for (int i = 0; i < 13; ++i) records += cut("", "600");  // 13 pieces and the total
    load(records);
    flow().generate();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].kind, "warning");
    EXPECT_EQ(prompter.calls[0].title, "Bar boyu aşıldı");
    std::string expected =
        "NC üretimi durduruldu. Önce ilgili barı seçip 'Boyları optimize et' düğmesini kullanın. Barı tek başına "
        "aşan parçaların boyunu veya bar boyunu ayrıca düzeltin.\n";
    for (int i = 1; i <= 12; ++i) {
        expected += "\nProfil: Parça " + std::to_string(i) +
                    " boyu 600 mm, bar boyunu 500 mm aşıyor; bu parça bu bara sığmaz.";
    }
    EXPECT_EQ(prompter.calls[0].text, expected);
    EXPECT_EQ(log, std::vector<std::string>{"commit"});
}

// ------------------------------------------------------------------ review windows

TEST_F(Nc, TheReviewWindowsComeFirstAndEitherCanStop) {
    overview_answer = false;
    flow().generate();
    EXPECT_EQ(log, (std::vector<std::string>{"commit", "overview"}));

    overview_answer = true;
    simulation_answer = false;
    log.clear();
    flow().generate();
    EXPECT_EQ(log, (std::vector<std::string>{"commit", "overview", "simulation"}));
    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_FALSE(fs::exists(settings.out));

    overview_fails = true;
    log.clear();
    flow().generate();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].kind, "error");
    EXPECT_EQ(prompter.calls[0].title, "Simülasyon");
    EXPECT_EQ(prompter.calls[0].text, "Takım yolu simülasyonu hazırlanamadı:\nkötü işlem");
    EXPECT_EQ(log, (std::vector<std::string>{"commit", "overview"}));
}

TEST_F(Nc, WithoutAnEnabledWorkTheReviewsAreSkipped) {
    load(bar() + cut() + cut("CDisable = 1\n") + work() + cut() + work("x", "WDisable = 1\n"));
    flow().generate();
    EXPECT_EQ(log, (std::vector<std::string>{"commit", "convert", "result"}));
}

// ------------------------------------------------------------------ the conversion

TEST_F(Nc, ConvertsWithTheSettingsAndLinksTheWarnings) {
    load(bar() + cut() + work("A", "WSide = 4\n"));
    const std::string job_warning = flow()._collect_warning_entries().at(0).message;
    fake_result.warnings = {"başka uyarı", job_warning};
    fake_result.files = {"a.csv"};
    settings.direction = "1";
    settings.order = "x";
    settings.post = "mx340_70";
    (void)doc.job.bars[0]->f("BWidth");

    flow().generate();
    EXPECT_EQ(log, (std::vector<std::string>{"commit", "overview", "simulation", "convert", "result"}));
    EXPECT_TRUE(fs::is_directory(settings.out));
    EXPECT_EQ(converted_to, settings.out);
    EXPECT_EQ(options.machine_direction, 1);
    EXPECT_EQ(options.order, "x");
    // The simulation plays the same run.
    EXPECT_EQ(simulated.machine_direction, 1);
    EXPECT_EQ(simulated.order, "x");
    EXPECT_EQ(options.post, "mx340_70");
    EXPECT_FALSE(options.include_disabled);
    EXPECT_EQ(options.sysdate, "");
    EXPECT_TRUE(cache_was_empty);
    EXPECT_EQ(shown.files, fake_result.files);
    EXPECT_EQ(shown_out, settings.out);
    EXPECT_EQ(shown_log, "ilk satır\nikinci satır\n");
    EXPECT_EQ(pane, (std::vector<WarningEntry>{{"başka uyarı", nullptr},
                                               {job_warning, doc.job.bars[0]->cuts[0]->works[0].get()}}));

    settings.direction = "MCF";
    flow().generate();
    EXPECT_FALSE(options.machine_direction.has_value());
    settings.direction = "sağ";
    log.clear();
    flow().generate();
    EXPECT_EQ(prompter.calls.back().text, "Geçersiz işleme yönü ayarı: sağ");
    EXPECT_EQ(std::count(log.begin(), log.end(), "convert"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "simulation"), 0);
}

TEST_F(Nc, AFailedConversionShowsTheMessageAndTheEndOfItsTrace) {
    for (const std::size_t size : {std::size_t{20}, std::size_t{3000}}) {
        SCOPED_TRACE(size);
        std::string tail;
        for (std::size_t i = 0; i < size; ++i) tail += "ş";
        convert_failure = "bozuk " + tail;
        prompter.calls.clear();
        log.clear();
        flow().generate();
        ASSERT_EQ(prompter.calls.size(), 1u);
        EXPECT_EQ(prompter.calls[0].title, "NC üret");
        const std::string trace = runtime::failure_trace(InvalidValue(*convert_failure));
        EXPECT_EQ(prompter.calls[0].text,
                  "Hata: " + *convert_failure + "\n\n" + text::cp_suffix(trace, TRACE_TAIL));
        EXPECT_LE(text::cp_length(prompter.calls[0].text),
                  text::cp_length(*convert_failure) + 8 + TRACE_TAIL);
        EXPECT_EQ(log.back(), "convert");
    }
}

TEST_F(Nc, AnOutputFolderThatCannotBeMadeIsReported) {
    fs::create_directories(root);
    write_file_durable(root / "file", "x");
    settings.out = utf8_of(root / "file" / "out");
    load(bar() + cut());
    flow().generate();
    ASSERT_EQ(prompter.calls.size(), 1u);
    EXPECT_EQ(prompter.calls[0].kind, "error");
    EXPECT_TRUE(prompter.calls[0].text.starts_with("Çıktı klasörü oluşturulamadı: " + settings.out))
        << prompter.calls[0].text;
    EXPECT_EQ(std::count(log.begin(), log.end(), "convert"), 0);
}

TEST_F(Nc, ARealConversionWritesTheJobCsv) {
    setup = load_machine_setup(MCF);
    real_convert = true;
    load(bar("BCount = 1\n") + cut("CAngleLH = 90\nCAngleRH = 90\nCAngleLV = 90\nCAngleRV = 90\nCCount = 1\n"));
    flow().generate();
    ASSERT_EQ(log.back(), "result") << (prompter.calls.empty() ? "" : prompter.calls.back().title + " " + prompter.calls.back().text);
    ASSERT_FALSE(shown.files.empty());
    for (const auto& f : shown.files) EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_FALSE(shown_log.empty());
    EXPECT_EQ(shown_log.back(), '\n');
    // The log shows in the window's language around the machine's and the
    // files' names, which show as they are; in Turkish as the converter
    // words it.
    const auto lines = text::split_lines(shown_log);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(i18n::tr(lines[0]), "Makine : " + setup.machine.ident() + "  (MX_340_70.mcf)");
    kelvio::testing::in_each_translation([&](std::string_view lang) {
        for (const auto& line : lines) {
            if (line.empty()) continue;
            EXPECT_EQ(kelvio::testing::untranslated_words(line), std::vector<std::string>{})
                << lang << ": " << i18n::plain(line) << " -> " << i18n::tr(line);
        }
        EXPECT_NE(i18n::tr(lines[0]).find(setup.machine.ident() + "  (MX_340_70.mcf)"), std::string::npos) << lang;
        for (const auto& f : shown.files) EXPECT_NE(i18n::tr(shown_log).find(f), std::string::npos) << lang << ": " << f;
    });
    i18n::set_language("English");
    EXPECT_EQ(i18n::tr(lines[lines.size() - 1 - shown.files.size()]),
              "Done   : " + i18n::count_text(shown.cuts, "kesim") + ", " + i18n::count_text(shown.macros, "makro") + ", " +
                  i18n::count_text(static_cast<long long>(shown.warnings.size()), "uyarı"));
    i18n::set_language("Türkçe");
}
