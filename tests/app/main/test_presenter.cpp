// The main window's presenter without a display: what it holds from its
// construction on, the cut the views show, what the panes show of the
// selection, the job file commands and the CAD editor hand-off over a fake
// window, fake boxes and a fake clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/fields/edits.hpp"
#include "app/main/presenter.hpp"
#include "app/shell/config.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/desktop/sektra_bridge.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/job/model.hpp"
#include "support/engine.hpp"
#include "support/fake_editor.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;

namespace {

class PresenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("kelvio-presenter-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        saved = CFG_FILE;
        CFG_FILE = dir / "settings.json";
    }
    void TearDown() override {
        CFG_FILE = saved;
        fs::remove_all(dir);
    }
    fs::path dir, saved;
};

}  // namespace

TEST_F(PresenterTest, ConstructionReadsTheSettingsFileAndStartsAnEmptyJob) {
    write_file_durable(CFG_FILE, R"({"out": "/tmp/nc-out", "language": "English", "own": 5})");
    MainPresenter p(dir / "home");
    EXPECT_EQ(cfg_text(p.cfg(), "out"), "/tmp/nc-out");
    EXPECT_EQ(cfg_text(p.cfg(), "language"), "English");
    EXPECT_EQ(cfg_text(p.cfg(), "own"), "5");        // a key of its own is kept
    EXPECT_EQ(cfg_text(p.cfg(), "order"), "auto");   // a missing one gets the loader's default
    EXPECT_EQ(p.loaded_setup(), nullptr);            // the machine comes with the window's start
    EXPECT_TRUE(p.doc().path.empty());
    EXPECT_FALSE(p.doc().dirty);
    ASSERT_NE(p.doc().job.job, nullptr);
    EXPECT_TRUE(p.doc().job.bars.empty());
    EXPECT_TRUE(p.sel().empty());
    EXPECT_EQ(p.cut(), nullptr);
    EXPECT_EQ(p.profile_store().profile_file, dir / "home" / PROFILE_FILE_NAME);
    EXPECT_FALSE(p.sections());  // made by the window, which it reports to
    EXPECT_FALSE(p.nc());
}

TEST_F(PresenterTest, AnUnreadableSettingsFileGivesTheDefaults) {
    write_file_durable(CFG_FILE, "{ not json");
    MainPresenter p(dir);
    EXPECT_EQ(cfg_text(p.cfg(), "order"), "auto");
    EXPECT_EQ(cfg_text(p.cfg(), "language"), "Türkçe");
}

// A setting the window changes is in the file at once, each in its kind.
TEST_F(PresenterTest, ASettingIsStoredInTheSettingsFileAtOnce) {
    MainPresenter p(dir);
    p.store_setting("out", std::string_view("/tmp/çıktı"));
    p.store_setting("order", "x");
    p.store_setting("macro_batch_x_mm", 250.5);
    p.store_setting("auto_z", true);
    const json::Json file = json::parse(read_file(CFG_FILE), "ayar dosyası");
    EXPECT_EQ(file.at("out"), "/tmp/çıktı");
    EXPECT_EQ(file.at("order"), "x");
    EXPECT_EQ(file.at("macro_batch_x_mm"), 250.5);
    EXPECT_EQ(file.at("auto_z"), true);
    EXPECT_EQ(file, p.cfg());
}

TEST_F(PresenterTest, ValuesFailAsExpressionsForThePresentersLife) {
    ASSERT_EQ(MathFailureScope::current(), MathFailures::PassOn);
    {
        MainPresenter p(dir);
        EXPECT_EQ(MathFailureScope::current(), MathFailures::AsExpressionError);
    }
    EXPECT_EQ(MathFailureScope::current(), MathFailures::PassOn);
}

TEST_F(PresenterTest, TheShownCutIsTheCutOfItsIdWhileItIsInTheJob) {
    MainPresenter p(dir);
    JbxJob& job = p.doc().job;
    job.bars.push_back(std::make_unique<BarRec>(std::make_shared<Section>("BAR")));
    BarRec& bar = *job.bars.back();
    for (int i = 0; i < 2; ++i) {
        bar.cuts.push_back(std::make_unique<CutRec>(std::make_shared<Section>("CUT"), &bar));
    }
    job.bars.push_back(std::make_unique<BarRec>(std::make_shared<Section>("BAR")));
    BarRec& empty = *job.bars.back();
    const struct {
        const char* what;
        PlanItem item;
        const CutRec* shown;
    } cases[] = {
        {"a bar without cuts: none", PlanItem(&empty), nullptr},
        {"the second cut", PlanItem(bar.cuts[1].get()), bar.cuts[1].get()},
        {"the first cut, elsewhere than the last found", PlanItem(bar.cuts[0].get()), bar.cuts[0].get()},
        {"a bar: its first cut, not a record of the bar's id", PlanItem(&bar), bar.cuts[0].get()},
    };
    for (const auto& c : cases) {
        p.select(c.item);
        EXPECT_EQ(p.cut(), c.shown) << c.what;
    }
    p.select(PlanItem(bar.cuts[1].get()));
    bar.cuts.pop_back();
    EXPECT_EQ(p.cut(), nullptr);  // gone with its record
}

// The shown cut is looked up by its id wherever the plan's commands put it:
// the walk over the whole job says where it is, or that it is gone.
TEST_F(PresenterTest, TheShownCutIsFoundWhereverThePlansCommandsPutItOrIsGone) {
    MainPresenter p(dir);
    Document& doc = p.doc();
    BarRec& first = doc.add_bar("ILK");
    doc.add_cut(first, 400);
    BarRec& bar = doc.add_bar("P-2");
    const std::uint64_t before = doc.add_cut(bar, 500).id();
    CutRec& shown = doc.add_cut(bar, 600);
    const std::uint64_t id = shown.id();
    doc.add_cut(bar, 700);
    p.select(PlanItem(&shown));
    ASSERT_EQ(p.cut(), &shown);

    const auto cut_of = [&](std::uint64_t cut_id) { return dynamic_cast<CutRec*>(doc.job.find(cut_id)); };
    std::optional<ClipboardSnapshot> clipboard;
    const struct {
        const char* what;
        std::function<void()> step;
        bool found;
    } steps[] = {
        {"a cut before it copied", [&] { doc.duplicate(*cut_of(before)); }, true},
        {"a cut before it deleted", [&] { doc.delete_(*cut_of(before)); }, true},
        {"a bar before it deleted", [&] { doc.delete_(*doc.job.bars.front()); }, true},
        {"its bar copied after it", [&] { doc.duplicate(*doc.job.bars.front()); }, true},
        {"a copy of it pasted after it", [&] { doc.paste_snapshot(doc.copy_snapshot(*cut_of(id)), bar, cut_of(id)); },
         true},
        // Cut out: its copy takes its place, and that one is not the shown cut.
        {"it cut out",
         [&] {
             clipboard = doc.copy_snapshot(*cut_of(id));
             doc.delete_(*cut_of(id));
         },
         false},
        {"it pasted back", [&] { doc.paste_snapshot(*clipboard, bar); }, false},
    };
    for (const auto& s : steps) {
        s.step();
        EXPECT_EQ(p.cut(), cut_of(id)) << s.what;
        EXPECT_EQ(p.cut() != nullptr, s.found) << s.what;
        if (p.cut() != nullptr) {
            EXPECT_EQ(p.cut()->id(), id) << s.what;
        }
    }
    // A new job put in beneath the presenter: nothing of the old one is shown.
    doc = Document::new_();
    EXPECT_EQ(p.cut(), nullptr);
}

namespace {

// A job of two bars: the first without cuts, the second with a cut longer
// than the bar (one length warning) that holds one work, and a second cut.
struct TwoBars {
    explicit TwoBars(JbxJob& job) {
        job.bars.push_back(std::make_unique<BarRec>(std::make_shared<Section>("BAR", ValueMap{{"BWidth", "50"}, {"BHeight", "40"}, {"BLength", "6000"}})));
        empty = job.bars.back().get();
        job.bars.push_back(std::make_unique<BarRec>(std::make_shared<Section>(
            "BAR", ValueMap{{"BIdentno", "P-2"}, {"BWidth", "60"}, {"BHeight", "40"}, {"BLength", "1000"}})));
        bar = job.bars.back().get();
        for (const char* length : {"1500", "300"})
            bar->cuts.push_back(std::make_unique<CutRec>(std::make_shared<Section>("CUT", ValueMap{{"CLength", length}}), bar));
        long_cut = bar->cuts[0].get();
        long_cut->works.push_back(std::make_unique<WorkRec>(
            std::make_shared<Section>("WORK", ValueMap{{"WType", "DRILL"}, {"WSide", "1"}}), long_cut));
        work = long_cut->works.front().get();
    }
    BarRec* empty;
    BarRec* bar;
    CutRec* long_cut;
    WorkRec* work;
};

}  // namespace

TEST_F(PresenterTest, TheSelectionChoosesTheShownCutAndThePanesLayout) {
    MainPresenter p(dir);
    JbxJob& job = p.doc().job;
    const TwoBars t(job);
    const struct {
        const char* what;
        PlanItem item;
        const CutRec* shown;
        const char* mode;
    } cases[] = {
        {"job record", PlanItem(job.job.get()), t.long_cut, "full"},
        {"nothing", PlanItem(), t.long_cut, "full"},
        {"bar without cuts", PlanItem(t.empty), nullptr, "profile"},
        {"bar", PlanItem(t.bar), t.long_cut, "profile"},
        {"second cut", PlanItem(t.bar->cuts[1].get()), t.bar->cuts[1].get(), "cut"},
        {"work", PlanItem(t.work), t.long_cut, "full"},
    };
    std::string mode;
    for (const auto& c : cases) {
        const bool changed = p.select(c.item);
        EXPECT_EQ(changed, mode != c.mode) << c.what;
        mode = c.mode;
        EXPECT_EQ(p.layout_mode(), c.mode) << c.what;
        EXPECT_EQ(p.cut(), c.shown) << c.what;
        EXPECT_EQ(p.sel(), c.item) << c.what;
    }
    // From one cut to another the layout stays.
    EXPECT_TRUE(p.select(PlanItem(t.long_cut)));
    EXPECT_FALSE(p.select(PlanItem(t.bar->cuts[1].get())));
}

TEST_F(PresenterTest, TheCurrentBarFollowsTheSelection) {
    MainPresenter p(dir);
    JbxJob& job = p.doc().job;
    const TwoBars t(job);
    const struct {
        PlanItem item;
        const BarRec* bar;
    } cases[] = {
        {PlanItem(job.job.get()), t.bar},  // the job's last bar
        {PlanItem(t.empty), t.empty},
        {PlanItem(t.long_cut), t.bar},
        {PlanItem(t.work), t.bar},
    };
    for (const auto& c : cases) {
        p.select(c.item);
        EXPECT_EQ(p.current_bar(), c.bar);
    }
}

TEST_F(PresenterTest, PreviewsAreOfTheShownCutOnly) {
    MainPresenter p(dir);
    const TwoBars t(p.doc().job);
    p.select(PlanItem(t.work));
    EXPECT_EQ(p.preview_of(*t.work), nullptr);  // nothing previewed yet
    EXPECT_EQ(p.edit_info(PlanItem(t.bar)), "");
    p.update_previews(p.cut());
    ASSERT_NE(p.preview_of(*t.work), nullptr);
    EXPECT_EQ(p.previews().size(), 1u);
    p.update_previews(nullptr);
    EXPECT_EQ(p.preview_of(*t.work), nullptr);
}

TEST_F(PresenterTest, ThePanesShowTheSelection) {
    MainPresenter p(dir);
    JbxJob& job = p.doc().job;
    const TwoBars t(job);
    const std::string too_long = "Parça 1 boyu 1500 mm, bar boyunu 1000 mm aşıyor; bu parça bu bara sığmaz.";
    const auto value = [](const std::vector<InfoRow>& rows, const std::string& key) {
        for (const InfoRow& row : rows)
            if (row.key == key) return row.value;
        return std::string("(none)");
    };

    // The job record: the job's counts; the warnings pane keeps its lines.
    p.select(PlanItem(job.job.get()));
    SelectionPanes panes = p.panes();
    EXPECT_EQ(value(panes.info, "Bar"), "2");
    EXPECT_EQ(value(panes.info, "Kesim"), "2");
    EXPECT_EQ(value(panes.info, "İşlem"), "1");
    EXPECT_FALSE(panes.warnings.has_value());

    // A bar and a cut of it: the bar's length warnings, aimed at the cut that is too long.
    for (const PlanItem& item : {PlanItem(t.bar), PlanItem(t.bar->cuts[1].get())}) {
        p.select(item);
        p.update_previews(p.cut());
        panes = p.panes();
        ASSERT_TRUE(panes.warnings.has_value());
        ASSERT_FALSE(panes.warnings->empty());
        EXPECT_EQ(panes.warnings->front().text, too_long);
        EXPECT_EQ(panes.warnings->front().target, PlanItem(t.long_cut));
    }
    p.select(PlanItem(t.bar));
    EXPECT_EQ(value(p.panes().info, "Profil"), "P-2");
    EXPECT_EQ(value(p.panes().info, "Kesim sayısı"), "2");

    // A work not previewed yet leaves the pane as it is; once previewed, its lines.
    p.select(PlanItem(t.work));
    p.update_previews(nullptr);
    EXPECT_FALSE(p.panes().warnings.has_value());
    p.update_previews(p.cut());
    EXPECT_TRUE(p.panes().warnings.has_value());
}

// The job check's warnings stay under the selection's, whatever is
// selected, until their cause is gone; a line of the file's reading stays
// with its job.
TEST_F(PresenterTest, TheJobChecksWarningsStayUntilTheirCauseIsGone) {
    MainPresenter p(dir);
    p.use_machine(engine_test::standard_setup());
    JbxJob& job = p.doc().job;
    const TwoBars t(job);
    const std::string too_long = "Parça 1 boyu 1500 mm, bar boyunu 1000 mm aşıyor; bu parça bu bara sığmaz.";
    CutRec& other = *t.bar->cuts[1];
    WorkRec& odd = *other.works.emplace_back(std::make_unique<WorkRec>(
        std::make_shared<Section>("WORK", ValueMap{{"WType", "Q"}, {"WSide", "1"}, {"WX1", "10"}}), &other));
    p.select(PlanItem(&other));
    p.update_previews(p.cut());
    const WorkPreview* preview = p.preview_of(odd);
    ASSERT_NE(preview, nullptr);
    ASSERT_FALSE(preview->warnings.empty());
    const std::string unsupported = preview->warnings.front();
    p.keep_job_warnings({{"Okuma uyarısı", PlanItem()},
                         {too_long, PlanItem(t.long_cut)},
                         {unsupported, PlanItem(&odd)},
                         {"eski bir uyarı", PlanItem(t.work)},  // no longer given
                         {"başka bir denetim", PlanItem(t.bar)}});  // another check's: kept while its bar is
    const auto texts = [&](const PlanItem& selected) {
        p.select(selected);
        p.update_previews(p.cut());
        std::vector<std::string> out;
        for (const WarningItem& w : p.panes().warnings.value_or(std::vector<WarningItem>{})) out.push_back(w.text);
        return out;
    };
    // The bar without cuts shows none of its own: the job's three.
    EXPECT_EQ(texts(PlanItem(t.empty)),
              (std::vector<std::string>{"Okuma uyarısı", too_long, unsupported, "başka bir denetim"}));
    // The long cut gives the length warning itself: shown once, its own
    // lines first, the job's others after them.
    const auto on_cut = texts(PlanItem(t.long_cut));
    ASSERT_GE(on_cut.size(), 3u);
    EXPECT_EQ(on_cut.front(), too_long);
    EXPECT_EQ(std::count(on_cut.begin(), on_cut.end(), too_long), 1);
    EXPECT_EQ(std::vector<std::string>(on_cut.end() - 3, on_cut.end()),
              (std::vector<std::string>{"Okuma uyarısı", unsupported, "başka bir denetim"}));

    // The causes mended: the bar long enough, the work of a known type.
    p.doc().set(*t.bar, "BLength", "6000");
    p.doc().set(odd, "WType", "D");
    p.doc().set(odd, "WW1", "8");
    p.doc().set(odd, "WDepth", "5");
    const auto mended = texts(PlanItem(t.empty));
    EXPECT_EQ(std::count(mended.begin(), mended.end(), too_long), 0);
    EXPECT_EQ(std::count(mended.begin(), mended.end(), unsupported), 0);
    EXPECT_EQ(std::count(mended.begin(), mended.end(), "Okuma uyarısı"), 1);
    EXPECT_EQ(std::count(mended.begin(), mended.end(), "başka bir denetim"), 1);
    // A work that goes takes its warnings along.
    p.keep_job_warnings({{unsupported, PlanItem(&odd)}});
    p.doc().delete_(odd);
    EXPECT_TRUE(texts(PlanItem(t.empty)).empty());
}

// A job put in place of the open one takes nothing of it along: no cut of
// the previous job is shown, and its check's lines go, the file's reading too.
TEST_F(PresenterTest, AReplacedJobKeepsNothingOfThePreviousOne) {
    MainPresenter p(dir);
    const TwoBars t(p.doc().job);
    p.select(PlanItem(t.long_cut));
    p.keep_job_warnings({{"Okuma uyarısı", PlanItem()}, {"başka bir denetim", PlanItem(t.bar)}});
    ASSERT_EQ(p.job_warnings().size(), 2u);
    ASSERT_EQ(p.cut(), t.long_cut);

    Document next = Document::new_();
    BarRec& bar = next.add_bar("YENI", 60, 40, 6000);
    next.add_cut(bar, 500);
    p.replace_document(std::move(next));
    EXPECT_EQ(p.cut(), nullptr);
    EXPECT_TRUE(p.job_warnings().empty());
    EXPECT_EQ(p.doc().job.bars.size(), 1u);
    // The selection shows the new job's cuts.
    p.select(PlanItem(p.doc().job.bars.at(0).get()));
    EXPECT_EQ(p.cut(), p.doc().job.bars.at(0)->cuts.at(0).get());
}

namespace {

// The window as the file commands see it: the steps they asked of it, in
// order. `fail_select` makes the next selection fail, as a job the window
// cannot show.
struct FakeSink : MainSink {
    MainPresenter* presenter = nullptr;
    std::vector<std::string> calls;
    bool fail_select = false;
    // What the field being typed in puts into the job when it commits.
    std::function<void()> typed;

    void commit_focus() override {
        calls.push_back("commit_focus");
        if (typed) std::exchange(typed, nullptr)();
    }
    void rebuild_tree() override { calls.push_back("rebuild_tree"); }
    void select(const PlanItem& item) override {
        calls.push_back("select");
        if (std::exchange(fail_select, false)) throw std::runtime_error("nicht darstellbar");
        presenter->select(item);
    }
    void clear_warnings() override { calls.push_back("clear_warnings"); }
    void check_job() override { calls.push_back("check_job"); }
    void update_status() override { calls.push_back("update_status"); }
    void update_views() override { calls.push_back("update_views"); }
    void show_section_popup(std::optional<double>, std::optional<double>) override {
        calls.push_back("show_section_popup");
    }
    void job_opened() override { calls.push_back("job_opened"); }
    void close() override { calls.push_back("close"); }
    void show_machine(const std::string& label) override { calls.push_back("show_machine " + label); }
    void apply_language() override { calls.push_back("apply_language"); }
    void refresh_labels() override { calls.push_back("refresh_labels"); }
    void fit_views() override { calls.push_back("fit_views"); }
    std::optional<ProfileRecord> open_profiles(const ProfileWindowRequest&) override {
        calls.push_back("open_profiles");
        return std::nullopt;
    }
    void profile_library_changed() override { calls.push_back("profile_library_changed"); }
};

class PresenterFiles : public PresenterTest {
protected:
    void SetUp() override {
        PresenterTest::SetUp();
        p = std::make_unique<MainPresenter>(dir);
        sink.presenter = p.get();
        p->attach({&sink, &boxes, &clock});
    }
    void TearDown() override {
        p.reset();
        PresenterTest::TearDown();
    }
    // A job with unsaved changes.
    void change_job() { p->doc().set(*p->doc().job.job, "JIdentNo", "ONCEKI"); }
    std::string job_ident() { return p->doc().job.job->s("JIdentNo"); }

    std::unique_ptr<MainPresenter> p;
    FakeSink sink;
    tk::FakePrompter boxes;
    tk::FakeScheduler clock;
};

const fs::path EXAMPLE = fs::path(KELVIO_TEST_DATA) / "doc" / "example.jbx";

// The commands that let the job go: each asks about unsaved changes first.
const struct {
    const char* command;
    std::function<void(MainPresenter&)> run;
} JOB_LEAVING_COMMANDS[] = {
    {"new", [](MainPresenter& m) { m.new_file(); }},
    {"open", [](MainPresenter& m) { m.open_dialog(); }},
    {"close", [](MainPresenter& m) { m.close(); }},
};

}  // namespace

TEST_F(PresenterFiles, UnsavedChangesAreKeptUnlessTheUserLetsThemGo) {
    for (const auto& c : JOB_LEAVING_COMMANDS) {
        // Cancel, and yes with a save that fails (the job's folder is gone):
        // the job stays as it is and the command stops there.
        for (const bool try_save : {false, true}) {
            boxes = {};
            sink.calls.clear();
            change_job();
            p->doc().path = utf8_of(dir / "gone" / "x.jbx");
            boxes.answer(try_save ? std::optional<bool>(true) : std::optional<bool>());
            c.run(*p);
            EXPECT_EQ(job_ident(), "ONCEKI") << c.command;
            EXPECT_TRUE(p->doc().dirty) << c.command;
            EXPECT_EQ(boxes.of_kind("yes_no_cancel").size(), 1u) << c.command;
            EXPECT_EQ(boxes.of_kind("open_file").size(), 0u) << c.command;
            EXPECT_EQ(boxes.of_kind("error").size(), try_save ? 1u : 0u) << c.command;
            const std::vector<std::string> asked =
                try_save ? std::vector<std::string>{"commit_focus", "commit_focus"} : std::vector<std::string>{"commit_focus"};
            EXPECT_EQ(sink.calls, asked) << c.command;
        }
    }
    // No: the job goes without a save.
    sink.calls.clear();
    boxes.answer(std::optional<bool>(false));
    p->new_file();
    EXPECT_NE(job_ident(), "ONCEKI");
    EXPECT_FALSE(p->doc().dirty);
    EXPECT_TRUE(p->doc().path.empty());
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"commit_focus", "rebuild_tree", "select", "clear_warnings"}));
    EXPECT_EQ(p->sel(), PlanItem(p->doc().job.job.get()));
}

// A value typed but not yet committed (no Return) goes into the job before
// the question: each command that lets the job go asks about it and keeps
// it when the user cancels.
TEST_F(PresenterFiles, AValueStillBeingTypedIsAskedAboutBeforeTheJobGoes) {
    for (const auto& c : JOB_LEAVING_COMMANDS) {
        p->replace_document(Document::new_());
        ASSERT_FALSE(p->doc().dirty);
        boxes = {};
        sink.calls.clear();
        sink.typed = [this] { p->doc().set(*p->doc().job.job, "JIdentNo", "YAZILAN"); };
        boxes.answer(std::optional<bool>());  // cancel
        c.run(*p);
        EXPECT_EQ(boxes.of_kind("yes_no_cancel").size(), 1u) << c.command;
        EXPECT_EQ(job_ident(), "YAZILAN") << c.command;
        EXPECT_TRUE(p->doc().dirty) << c.command;
        EXPECT_EQ(sink.calls, std::vector<std::string>{"commit_focus"}) << c.command;
    }
}

TEST_F(PresenterFiles, AFailedSaveKeepsTheJobUnsaved) {
    change_job();
    p->doc().path = utf8_of(dir / "gone" / "x.jbx");
    EXPECT_FALSE(p->save());
    EXPECT_TRUE(p->doc().dirty);
    EXPECT_EQ(p->doc().path, utf8_of(dir / "gone" / "x.jbx"));
    EXPECT_TRUE(p->last_save_message().empty());
    ASSERT_EQ(boxes.of_kind("error").size(), 1u);
    EXPECT_EQ(boxes.calls.back().title, "Kaydet");
    EXPECT_TRUE(boxes.calls.back().text.starts_with("Dosya kaydedilemedi:\n"));
    EXPECT_EQ(sink.calls, std::vector<std::string>{"commit_focus"});  // no status of a save
}

TEST_F(PresenterFiles, SaveAsNamesTheFileAndRemembersIt) {
    change_job();
    // Cancelled: nothing is written.
    boxes.answer(std::optional<fs::path>());
    EXPECT_FALSE(p->save_as());
    EXPECT_EQ(boxes.calls.back().text, "ONCEKI.jbx");  // the box offers the job's number
    EXPECT_TRUE(p->doc().dirty);

    boxes.answer(std::optional<fs::path>(dir / "yeni"));
    ASSERT_TRUE(p->save_as());
    const std::string written = utf8_of(dir / "yeni.jbx");  // the extension is added
    EXPECT_TRUE(fs::is_regular_file(written));
    EXPECT_EQ(p->doc().path, written);
    EXPECT_FALSE(p->doc().dirty);
    EXPECT_TRUE(p->last_save_message().starts_with("Kaydedildi: "));
    EXPECT_EQ(cfg_text(p->cfg(), "last"), written);
    EXPECT_NE(read_file(CFG_FILE).find("yeni.jbx"), std::string::npos);  // the settings file has it
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"commit_focus", "commit_focus", "update_status"}));
    EXPECT_TRUE(boxes.of_kind("error").empty());
}

TEST_F(PresenterFiles, TheStatusLineTellsTheDocumentsState) {
    p->store_setting("out", "/tmp/nc");
    EXPECT_EQ(p->status().find("Yeni iş"), 0u);
    EXPECT_EQ(p->status().find("kaydedilmemiş"), std::string::npos);
    boxes.answer(std::optional<fs::path>(dir / "durum.jbx"));
    ASSERT_TRUE(p->save_as());
    change_job();
    const std::string s = p->status();
    EXPECT_NE(s.find("kaydedilmemiş değişiklik"), std::string::npos);
    ASSERT_TRUE(p->last_save_message().starts_with("Kaydedildi: "));
    EXPECT_NE(s.find(p->last_save_message()), std::string::npos);
    EXPECT_NE(s.find("/tmp/nc"), std::string::npos);
}

TEST_F(PresenterFiles, AJobOpensOnlyWhenTheWindowCanShowIt) {
    change_job();
    p->doc().dirty = false;

    // A file that cannot be read: told, and nothing changes.
    p->open_file(utf8_of(dir / "missing.jbx"));
    EXPECT_EQ(boxes.of_kind("error").size(), 1u);
    EXPECT_EQ(job_ident(), "ONCEKI");
    EXPECT_TRUE(sink.calls.empty());

    // A job the window fails to show: the previous job comes back and the
    // setting `last` is not written.
    sink.fail_select = true;
    p->open_file(utf8_of(EXAMPLE));
    EXPECT_EQ(job_ident(), "ONCEKI");
    EXPECT_TRUE(p->doc().path.empty());
    ASSERT_EQ(boxes.of_kind("error").size(), 2u);
    EXPECT_EQ(boxes.calls.back().title, "Açılamadı");
    EXPECT_EQ(cfg_text(p->cfg(), "last"), "");
    EXPECT_FALSE(fs::exists(CFG_FILE));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"rebuild_tree", "select", "rebuild_tree", "select", "check_job"}));

    // Shown: its first cut is selected, it is checked and remembered.
    sink.calls.clear();
    p->open_file(utf8_of(EXAMPLE));
    EXPECT_EQ(p->doc().path, utf8_of(EXAMPLE));
    EXPECT_EQ(cfg_text(p->cfg(), "last"), utf8_of(EXAMPLE));
    EXPECT_NE(p->sel().cut(), nullptr);
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"rebuild_tree", "select", "check_job", "job_opened"}));
}

TEST_F(PresenterFiles, TheWindowStartsWithTheJobGivenElseTheLastElseANewOne) {
    const std::string missing = utf8_of(dir / "missing.jbx");
    const struct {
        const char* what;
        std::string given;
        std::string last;
        std::string opened;  // empty: a new job
    } cases[] = {
        {"a job file given", utf8_of(EXAMPLE), missing, utf8_of(EXAMPLE)},
        {"a missing file given, the last job there", missing, utf8_of(EXAMPLE), utf8_of(EXAMPLE)},
        {"a folder given, no last job", utf8_of(dir), "", ""},
        {"nothing given, the last job gone", "", missing, ""},
    };
    for (const auto& c : cases) {
        p = std::make_unique<MainPresenter>(dir);
        sink.presenter = p.get();
        sink.calls.clear();
        p->attach({&sink, &boxes, &clock});
        p->store_setting("last", c.last);
        p->open_first(c.given);
        EXPECT_EQ(p->doc().path, c.opened) << c.what;
        const std::vector<std::string> shown =
            c.opened.empty() ? std::vector<std::string>{"rebuild_tree", "select", "update_status"}
                             : std::vector<std::string>{"rebuild_tree", "select", "check_job", "job_opened"};
        EXPECT_EQ(sink.calls, shown) << c.what;
        EXPECT_TRUE(boxes.calls.empty()) << c.what;
    }
}

TEST_F(PresenterFiles, CloseSavesTheSettingsAndLetsTheWindowGo) {
    p->close();
    EXPECT_TRUE(fs::exists(CFG_FILE));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"commit_focus", "close"}));
}

TEST_F(PresenterFiles, TheMachineOfTheSettingsIsLoadedOrToldWhyNot) {
    const fs::path mcf = fs::path(KELVIO_SOURCE_ROOT) / "machines" / "MX_340_70" / "MX_340_70.mcf";
    p->store_setting("mcf", utf8_of(mcf));
    p->store_setting("machine_name", "Hat 2");
    p->load_machine();
    ASSERT_NE(p->loaded_setup(), nullptr);
    EXPECT_NE(p->outside_data(), nullptr);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_EQ(sink.calls, std::vector<std::string>{"show_machine Hat 2"});

    // A machine that cannot be loaded: no machine, the header says so and the user is told.
    sink.calls.clear();
    p->store_setting("mcf", utf8_of(dir / "none.mcf"));
    p->load_machine();
    EXPECT_EQ(p->loaded_setup(), nullptr);
    EXPECT_EQ(sink.calls, std::vector<std::string>{"show_machine (makine yok)"});
    ASSERT_EQ(boxes.of_kind("warning").size(), 1u);
    EXPECT_EQ(boxes.calls.back().title, "Makine");
    EXPECT_TRUE(boxes.calls.back().text.starts_with("Makine dosyası yüklenemedi:\n"));
}

// The info pane's speed and feeds are the work's as the NC writes them
// (its technology over the tool's), also once the job is saved and opened
// again.
TEST_F(PresenterFiles, TheInfoPaneShowsTheWorksSpeedAndFeeds) {
    const fs::path mcf = fs::path(KELVIO_SOURCE_ROOT) / "machines" / "MX_340_70" / "MX_340_70.mcf";
    p->store_setting("mcf", utf8_of(mcf));
    p->load_machine();
    ASSERT_NE(p->loaded_setup(), nullptr);
    Document& doc = p->doc();
    BarRec& bar = doc.add_bar("P60", 60, 40, 6000);
    CutRec& cut = doc.add_cut(bar, 1000);
    doc.add_work(cut, "D", 1, {{"WX1", "100"}});
    const auto speed_row = [&] {
        p->select(PlanItem(p->doc().job.bars.at(0)->cuts.at(0)->works.at(0).get()));
        p->update_previews(p->cut());
        for (const InfoRow& row : p->panes().info)
            if (row.key == "Devir / İlerleme") return row.value;
        return std::string("(no row)");
    };
    const std::string by_tool = speed_row();
    ASSERT_TRUE(by_tool.starts_with("S")) << by_tool;
    ASSERT_NE(by_tool.find("  (Z F"), std::string::npos) << by_tool;
    const std::string zfeed = by_tool.substr(by_tool.find("  (Z F"));
    EXPECT_EQ(by_tool.find("S15000  F450.5"), std::string::npos) << by_tool;  // the tool's are others

    WorkRec& work = *doc.job.bars[0]->cuts[0]->works[0];
    doc.set(work, "WTechSpeed", "15000");
    doc.set(work, "WTechFeed", "450.5");
    EXPECT_EQ(speed_row(), "S15000  F450.5" + zfeed);
    const WorkContext& wc = *p->previews().at(work.id()).contexts.at(0);
    EXPECT_EQ(wc.WSpeed, 15000.0);  // what the post writes
    EXPECT_EQ(wc.WFeedrate, 450.5);

    boxes.answer(std::optional<fs::path>(dir / "teknoloji.jbx"));
    ASSERT_TRUE(p->save_as());
    p->replace_document(Document::new_());
    p->open_file(utf8_of(dir / "teknoloji.jbx"));
    ASSERT_EQ(p->doc().path, utf8_of(dir / "teknoloji.jbx"));
    EXPECT_EQ(speed_row(), "S15000  F450.5" + zfeed);
}

TEST_F(PresenterFiles, NewSettingsAreStoredAndTakeEffect) {
    json::Json settings = p->cfg();
    set_setting(settings, "out", "/tmp/yeni-cikti");
    set_setting(settings, "mcf", utf8_of(dir / "none.mcf"));
    p->select(PlanItem(p->doc().job.job.get()));
    p->take_settings(settings);
    EXPECT_EQ(cfg_text(p->cfg(), "out"), "/tmp/yeni-cikti");
    EXPECT_NE(read_file(CFG_FILE).find("/tmp/yeni-cikti"), std::string::npos);
    // The language first (the machine's warning is in it), then the machine, then the panes anew.
    // The status line last, with the new output folder.
    EXPECT_EQ(sink.calls,
              (std::vector<std::string>{"apply_language", "show_machine (makine yok)", "select", "update_status"}));
    EXPECT_NE(i18n::plain(p->status()).find("Çıktı: /tmp/yeni-cikti"), std::string::npos) << p->status();
    EXPECT_EQ(p->sel(), PlanItem(p->doc().job.job.get()));
}

TEST_F(PresenterFiles, ASelectionFromOutsideGoesThroughTheWindow) {
    JbxJob& job = p->doc().job;
    const TwoBars t(job);
    p->job_changed();
    p->choose(PlanItem(t.work));
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"rebuild_tree", "select"}));
    EXPECT_EQ(p->sel(), PlanItem(t.work));
    EXPECT_EQ(p->cut(), t.long_cut);
    p->check_job();  // no job check before the window made it: nothing happens
    p->generate();
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(PresenterFiles, TheFieldEditorsExtraPanelIsABarsOrASingleWorks) {
    JbxJob& job = p->doc().job;
    const TwoBars t(job);
    auto group = std::make_shared<MacroGroup>();
    group->cut_id = t.long_cut->id();
    group->work_ids = {t.work->id()};
    const struct {
        const char* what;
        PlanItem item;
        ExtraPanel panel;
    } cases[] = {
        {"job record", PlanItem(job.job.get()), ExtraPanel::None},
        {"nothing", PlanItem(), ExtraPanel::None},
        {"bar", PlanItem(t.bar), ExtraPanel::Bar},
        {"cut", PlanItem(t.long_cut), ExtraPanel::None},
        {"work", PlanItem(t.work), ExtraPanel::Work},
        {"macro group", PlanItem(group), ExtraPanel::None},
    };
    for (const auto& c : cases) EXPECT_EQ(p->extra_panel(c.item), c.panel) << c.what;
    // Without the section resolver (no window) a bar has none.
    p->detach();
    EXPECT_EQ(p->extra_panel(PlanItem(t.bar)), ExtraPanel::None);
    EXPECT_EQ(p->extra_panel(PlanItem(t.work)), ExtraPanel::Work);
}

TEST_F(PresenterFiles, TheJobCheckReadsItsSettingsWithTheirDefaults) {
    json::Json without = p->cfg();
    for (const char* key : {"out", "direction", "order", "machine_post"}) without.erase(key);
    p->take_settings(std::move(without));
    NcSettings s = p->nc_settings();
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(s.direction, "MCF");
    EXPECT_EQ(s.order, "auto");
    EXPECT_EQ(s.post, "auto");
    p->store_setting("out", "/tmp/nc");
    p->store_setting("direction", "1");
    p->store_setting("order", "x");
    p->store_setting("machine_post", "mx340");
    s = p->nc_settings();
    EXPECT_EQ(s.out, "/tmp/nc");
    EXPECT_EQ(s.direction, "1");
    EXPECT_EQ(s.order, "x");
    EXPECT_EQ(s.post, "mx340");
}

TEST_F(PresenterFiles, ACommandThatNeedsAMachineSaysWhyWithoutOne) {
    p->store_setting("mcf", utf8_of(dir / "none.mcf"));
    p->load_machine();
    boxes = {};
    EXPECT_EQ(p->setup_for("Takımlar", "Makine yüklenemedi (Ayarlar)."), nullptr);
    ASSERT_EQ(boxes.of_kind("error").size(), 1u);
    EXPECT_EQ(boxes.calls[0].title, "Takımlar");
    EXPECT_EQ(boxes.calls[0].text, "Makine yüklenemedi (Ayarlar).");

    boxes = {};
    p->store_setting("mcf", utf8_of(fs::path(KELVIO_SOURCE_ROOT) / "machines" / "MX_340_70" / "MX_340_70.mcf"));
    p->load_machine();
    EXPECT_EQ(p->setup_for("Takımlar", "Makine yüklenemedi (Ayarlar)."), p->loaded_setup());
    EXPECT_NE(p->loaded_setup(), nullptr);
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(PresenterFiles, AfterTheToolsOrThePostAreSavedTheMachineIsReadAgain) {
    // No machine: no tools to read; the panes show the selection anew.
    p->tools_saved();
    EXPECT_EQ(sink.calls, std::vector<std::string>{"select"});
    EXPECT_TRUE(boxes.calls.empty());

    sink.calls.clear();
    p->store_setting("mcf", utf8_of(dir / "none.mcf"));
    fs::remove(CFG_FILE);  // so that the save below shows
    p->post_saved(dir / "own.PP");
    EXPECT_TRUE(fs::exists(CFG_FILE));
    EXPECT_EQ(sink.calls, std::vector<std::string>{"show_machine (makine yok)"});
}

// ---------------------------------------------------------------- the CAD editor hand-off

namespace {

// The field changes over the presenter, as the window's host gives them: the
// presenter's job, selection, sections and settings.
struct PresenterFields : FieldHost, FieldDialogs {
    PresenterFields(MainPresenter& presenter, tk::Prompter& boxes) : p(presenter), prompts(boxes) {}
    MainPresenter& p;
    tk::Prompter& prompts;

    Document& document() override { return p.doc(); }
    const PlanItem& current() const override { return p.sel(); }
    ProfileSectionPtr section_for(const BarRec& bar) override { return p.section_for(bar); }
    SectionResolver* sections() override { return p.sections(); }
    JobPlan* plan() override { return nullptr; }
    void select(const PlanItem& item) override { p.select(item); }
    void update_views() override {}
    void refresh_views() override {}
    void show_panel() override {}
    void refresh_panel(WorkRec*) override {}
    void show_preview(const WorkPreview&) override {}
    MachineSetup* setup() override { return p.loaded_setup(); }
    std::string setting(std::string_view key, std::string_view def) override { return cfg_text(p.cfg(), key, def); }
    void store_setting(std::string_view, bool) override {}
    tk::Prompter& prompter() override { return prompts; }
    std::optional<ValueMap> free_side(WorkRec&, FreeSideHost) override { return std::nullopt; }
    DepthAnswer depth_table(WorkRec&, std::vector<WallInterval>, DepthPreview) override { return {}; }
};

// 50 wide, 70 high: the top stands at Z 70 for Y below 25 and at Z 60 beyond.
ProfileSection stepped() {
    return ProfileSection{{{{0, 0}, {50, 0}, {50, 60}, {25, 60}, {25, 70}, {0, 70}, {0, 0}}}, {}, 50, 70, ""};
}

// A presenter attached to a fake window with field changes, its hand-off
// keeping its files in the test's folder and starting fake editors.
class PresenterCad : public PresenterFiles {
protected:
    void SetUp() override {
        PresenterFiles::SetUp();
        host = std::make_unique<PresenterFields>(*p, boxes);
        fields = std::make_unique<FieldChanges>(*host, *host);
        p->attach({&sink, &boxes, &clock, nullptr, fields.get()});
        p->use_cad_editor(dir / "kelvio", [this](CadSession& s) {
            ++launches;
            s.process = std::make_shared<kelvio::testing::FakeEditor>(alive);
            return s.process;
        });
    }
    void TearDown() override {
        p->detach();
        PresenterFiles::TearDown();
    }
    // Runs the editor's poll on the fake clock until `done` holds; the launch
    // itself runs on a worker thread, so each round first lets it go on.
    bool poll_until(const std::function<bool()>& done) {
        for (int round = 0; round < 4000 && !done(); ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            clock.advance(CAD_POLL_MS);
        }
        return done();
    }
    // Lets the running editor end and waits until the hand-off forgets it.
    void end_editor() {
        *alive = false;
        ASSERT_TRUE(poll_until([&] { return !p->cad()->active(); }));
        *alive = true;
    }

    std::unique_ptr<PresenterFields> host;
    std::unique_ptr<FieldChanges> fields;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    int launches = 0;
};

std::vector<std::string> profile_idents(const CadSession& session) {
    std::vector<std::string> out;
    for (const auto& item : session.data().at("profiles")) out.push_back(item.at("ident").get<std::string>());
    return out;
}

}  // namespace

TEST_F(PresenterCad, TheEditorOpensOnTheCodeAskedForElseOnTheCurrentBars) {
    JbxJob& job = p->doc().job;
    const TwoBars t(job);
    const struct {
        const char* what;
        PlanItem sel;
        std::optional<std::string> ident;
        const char* opened;
    } cases[] = {
        {"a cut of a bar", PlanItem(t.long_cut), std::nullopt, "P-2"},
        {"a bar without a code", PlanItem(t.empty), std::nullopt, ""},
        {"no code given", PlanItem(t.long_cut), std::string(), "P-2"},
        {"a code given", PlanItem(t.empty), std::string("KASA-7"), "KASA-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        p->select(c.sel);
        p->open_cad(c.ident);
        ASSERT_NE(p->cad(), nullptr);
        const CadSession* session = p->cad()->session();
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(session->data().at("ident"), c.opened);
        // A session folder of its own in the hand-off's folder; the job's
        // profiles are offered.
        EXPECT_EQ(session->directory.parent_path(), dir / "kelvio" / "cad-sessions");
        const auto offered = profile_idents(*session);
        EXPECT_NE(std::find(offered.begin(), offered.end(), "P-2"), offered.end());
        end_editor();
    }
    EXPECT_EQ(launches, 4);
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(PresenterCad, AnExportGoesIntoTheLibraryAndTheBarsOfItsProfile) {
    Document& doc = p->doc();
    BarRec& step = doc.add_bar("STEP", 50, 70);
    CutRec& cut = doc.add_cut(step, 1000);
    WorkRec& work = doc.add_work(cut, "C", 1, {{"WY1", "40"}, {"WHeight", "0"}, {"WW1", "4"}});
    BarRec& other = doc.add_bar("OTHER", 40, 40);
    p->store_setting("auto_z", true);
    p->select(PlanItem(&other));
    p->open_cad(std::string("STEP"));
    CadSession& session = *p->cad()->session();

    // The editor exports a wider drawing of STEP: Y 40 is on its lower step.
    ProfileSection wide = stepped();
    for (auto& pt : wide.loops[0]) pt.x = pt.x * 1.5;
    wide.width = 75;
    const std::string name = "export-" + std::string(32, 'a') + ".dxf";
    write_file_durable(session.directory / name, section_dxf(wide));
    const std::string id(32, 'b');
    const nlohmann::json request = {{"token", session.token},
                                    {"id", id},
                                    {"payload", {{"action", "export"}, {"ident", "STEP"}, {"file", name}}}};
    write_file_durable(session.directory / ("request-" + id + ".json"), request.dump());
    sink.calls.clear();
    const fs::path response = session.directory / ("response-" + id + ".json");
    ASSERT_TRUE(poll_until([&] { return fs::exists(response); }));

    const auto answer = nlohmann::json::parse(read_file(response));
    EXPECT_TRUE(answer.at("ok").get<bool>()) << answer.dump();
    EXPECT_DOUBLE_EQ(answer.at("width").get<double>(), 75.0);
    // The library holds a copy of the drawing in the hand-off's folder.
    const auto entry = p->profile_store().find_profile("STEP");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->width(), 75.0);
    // The bars of the profile take its size and their works sit on it; the others stay.
    EXPECT_EQ(step.s("BWidth"), "75");
    EXPECT_EQ(step.s("BHeight"), "70");
    EXPECT_EQ(other.s("BWidth"), "40");
    EXPECT_EQ(work.s("WHeight"), "-10");
    EXPECT_TRUE(doc.dirty);
    // The window shows it all anew; the selection stays.
    EXPECT_EQ(sink.calls, (std::vector<std::string>{"refresh_labels", "update_views", "select", "update_status",
                                                    "profile_library_changed"}));
    EXPECT_EQ(p->sel(), PlanItem(&other));
    EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(PresenterCad, AnEditorThatCannotStartIsTold) {
    p->use_cad_editor(dir / "kelvio", [](CadSession&) -> std::shared_ptr<platform::ChildProcess> {
        throw NotFound(std::string(EDITOR_NOT_FOUND));
    });
    p->open_cad(std::string("STEP"));
    ASSERT_TRUE(poll_until([&] { return !boxes.calls.empty(); }));
    ASSERT_EQ(boxes.of_kind("error").size(), 1u);
    EXPECT_EQ(boxes.calls[0].title, "DXF çiz");
    EXPECT_EQ(boxes.calls[0].text, std::string(EDITOR_NOT_FOUND));
    EXPECT_FALSE(p->cad()->active());
}

TEST_F(PresenterCad, TheHandOffGoesWithTheWindow) {
    p->open_cad(std::string("STEP"));
    ASSERT_NE(p->cad(), nullptr);
    EXPECT_GT(clock.pending_count(), 0u);  // the editor's poll
    p->detach();
    EXPECT_EQ(p->cad(), nullptr);
    EXPECT_EQ(clock.pending_count(), 0u);
    EXPECT_FALSE(p->sections());
    p->attach({&sink, &boxes, &clock, nullptr, fields.get()});  // for TearDown
}

TEST_F(PresenterCad, TheCommandObjectsAreTheWindowsWhileItIsAttached) {
    EXPECT_EQ(&p->fields(), fields.get());
    EXPECT_THROW(p->edits(), std::logic_error);  // this window lent none
    p->detach();
    EXPECT_THROW(p->fields(), std::logic_error);
    p->attach({&sink, &boxes, &clock, nullptr, fields.get()});  // for TearDown
}
