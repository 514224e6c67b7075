// The plan's edit commands without a display: a host and dialogs in memory,
// the plan on a fake tree, a scripted prompter.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/plan/edit.hpp"
#include "app/plan/edit_rules.hpp"
#include "app/plan/work_editors.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/job/doc.hpp"
#include "support/plan_tree.hpp"
#include "tk/fakes.hpp"

namespace kelvio::app {
namespace {

using kelvio::testing::FakeTree;

// One object plays both the host and the dialogs, so a test scripts the answers and reads back
// what a command did in one place. Calls are recorded in lists and counters instead of being
// shown.
class FakeHost : public PlanEditHost, public PlanEditDialogs {
public:
    Document doc = Document::new_();
    PlanItem sel;
    FakeTree tree;
    // The plan is built from doc and tree, so both must be declared above it. The hooks capture
    // this, which ties the plan to this very object: a FakeHost must not be copied or moved.
    JobPlan jobplan{doc, tree, JobPlanHooks{[this] { return sel; }, [this](const PlanItem& r) { select(r); }, {}}};
    tk::FakePrompter prompts;
    // Points to a cut owned by doc; null means that no cut is shown.
    CutRec* shown = nullptr;
    std::optional<MachineSetup> machine;
    std::map<std::string, double> settings;
    std::vector<std::string> status_lines;
    std::vector<std::string> zooms;  // "<work id> <camera>"
    int refreshes = 0, commits = 0;
    // The works handed to auto_z, in order; the fake only notes them and computes no position.
    std::vector<const WorkRec*> seated;

    // The dialogs' answers.
    std::function<std::optional<PickedWork>(int face, const std::string& type, bool change)> picker;
    // Gets the cut and the draft of the work and returns the values of the plane, or nothing for a
    // cancelled dialog.
    std::function<std::optional<ValueMap>(CutRec&, WorkRec&)> plane;
    // The callback applies its input to the form itself; the result only tells the command whether
    // something was written. The marks answer below works the same way.
    std::function<bool(TechnologyForm&)> tech;
    std::function<bool(MarksForm&)> marks_answer;
    std::vector<std::string> opened;  // the dialogs opened, in order

    Document& document() override { return doc; }
    const PlanItem& current() const override { return sel; }
    CutRec* shown_cut() override { return shown; }
    JobPlan* plan() override { return &jobplan; }
    std::vector<PlanItem> selections;  // through the hub, in order
    void select(const PlanItem& item) override {
        selections.push_back(item);
        sel = item;
        // A cut is shown itself and a work shows its cut; any other item leaves the shown cut as
        // it was. After selecting b1 and then the bar, cut B is still the shown one.
        shown = item.cut() ? item.cut() : item.work() ? item.work()->cut : shown;
    }
    void rebuild_tree() override { jobplan.rebuild_tree(); }
    void refresh_views() override { ++refreshes; }
    void update_status() override {}
    void show_status(const std::string& text) override { status_lines.push_back(text); }
    void commit_focus() override { ++commits; }
    tk::Prompter& prompter() override { return prompts; }
    // Null until a test fills in the machine, so the commands run without a machine by default.
    MachineSetup* setup() override { return machine ? &*machine : nullptr; }
    SalvernaData* outside_data() override { return nullptr; }
    std::optional<std::string> setting(std::string_view key) override {
        auto it = settings.find(std::string(key));
        // Settings are held as numbers and come back as text with six decimals: 1250.5 is read as
        // "1250.500000". An unknown key gives nothing, not zero.
        return it == settings.end() ? std::nullopt : std::optional<std::string>(std::to_string(it->second));
    }
    void store_setting(std::string_view key, double value) override { settings[std::string(key)] = value; }
    void auto_z(WorkRec& work) override { seated.push_back(&work); }
    void edit_depth_table(WorkRec&) override { opened.push_back("depth"); }
    void zoom_to(const WorkRec& work, std::string_view camera) override {
        // The space is written even when the camera is empty, so a zoom without a camera is
        // recorded as the id with a space behind it.
        zooms.push_back(std::to_string(work.id()) + " " + std::string(camera));
    }

    std::optional<ProfileRecord> choose_bar_profile(BarProfileChoice) override {
        opened.push_back("profiles");
        return std::nullopt;
    }
    std::optional<PickedWork> pick_operation(int face, const std::string& type, bool change) override {
        // The dialog is noted before its answer is looked up, so a cancelled dialog also counts as
        // opened.
        opened.push_back("picker");
        // Without a scripted answer the picker behaves as cancelled; the other dialogs with an
        // answer follow the same rule.
        return picker ? picker(face, type, change) : std::nullopt;
    }
    std::optional<ValueMap> free_side(CutRec& cut, WorkRec& draft) override {
        opened.push_back("plane");
        return plane ? plane(cut, draft) : std::nullopt;
    }
    MacroDialogOutcome macro_library(const std::vector<WorkRec*>&, CutRec*, MacroHost) override {
        opened.push_back("macros");
        return {};
    }
    bool technology(TechnologyForm& form) override {
        opened.push_back("technology");
        return tech && tech(form);
    }
    bool marks(MarksForm& form) override {
        opened.push_back("marks");
        return marks_answer && marks_answer(form);
    }
};

// One bar with cut A (works at X 100 and 300) and cut B (one work).
struct Plan {
    FakeHost host;
    // The same object is passed twice, as the host and as the dialogs. It is declared above the
    // commands, so it is built before them and destroyed after them.
    PlanEditCommands edits{host, host};
    BarRec* bar;
    // These records belong to host.doc. The document holds them through smart pointers, so they
    // keep their addresses when more cuts or works are added.
    CutRec *a, *b;
    WorkRec *a1, *a2, *b1;
    Plan() {
        Document& doc = host.doc;
        bar = &doc.add_bar("P");
        a = &doc.add_cut(*bar, 1000);
        // The lengths and faces matter to the tests: cut B is 800 long and its work lies on face
        // 2, while both works of cut A lie on face 1.
        b = &doc.add_cut(*bar, 800);
        a1 = &doc.add_work(*a, "C", 1, {{"WX1", "100"}});
        a2 = &doc.add_work(*a, "R", 1, {{"WX1", "300"}});
        b1 = &doc.add_work(*b, "D", 2, {{"WX1", "50"}});
        // The records went straight into the document, not through a command, so the tree has to
        // be rebuilt before a test looks up their rows.
        host.jobplan.rebuild_tree();
    }
    // Selects the rows of these records in the tree, the first one current.
    void select_rows(const std::vector<PlanItem>& items) {
        std::vector<std::string> rows;
        for (const PlanItem& item : items) rows.push_back(host.jobplan.row_of(item));
        host.tree.selected = rows;
        // The tree's selection is set first and the current item second, so a command finds both
        // in agreement. The list must not be empty, because its first item becomes the current
        // one.
        host.select(items.front());
    }
};

TEST(PlanEditCommands, PasteGoesOnlyWhereItsKindFits) {
    // What was copied, where it is pasted, and whether the paste is refused.
    enum class Into { Job, Bar, CutA, WorkA1, Nothing };
    struct Case {
        const char* copied;
        Into target;
        bool refused;
    };
    const Case cases[] = {
        {"work", Into::Job, true},     {"work", Into::Bar, false},  {"work", Into::CutA, false},
        {"work", Into::WorkA1, false}, {"work", Into::Nothing, true}, {"cut", Into::Job, false},
        {"cut", Into::Bar, false},     {"cut", Into::Nothing, true},  {"bar", Into::Job, false},
        {"bar", Into::WorkA1, false},  {"bar", Into::Nothing, true},
    };
    for (const Case& c : cases) {
        Plan p;
        const std::string label = std::string(c.copied) + " into " + std::to_string(static_cast<int>(c.target));
        // The source is taken from cut B or is the bar itself. Selecting b1 also makes B the shown
        // cut, and it stays shown when the job, the bar or nothing is selected afterwards.
        p.host.select(std::string(c.copied) == "work" ? PlanItem(p.b1)
                      : std::string(c.copied) == "cut" ? PlanItem(p.b)
                                                       : PlanItem(p.bar));
        // Selecting alone must not fill the clipboard; only the copy does.
        EXPECT_FALSE(p.edits.clipboard_full());
        p.edits.copy_selected();
        ASSERT_TRUE(p.edits.clipboard_full()) << label;
        // The order must follow the enumerators of Into, because their values are used as indexes
        // here: Job is 0 and Nothing, the empty item, is 4.
        const PlanItem targets[] = {PlanItem(p.host.doc.job.job.get()), PlanItem(p.bar), PlanItem(p.a),
                                    PlanItem(p.a1), PlanItem()};
        p.host.select(targets[static_cast<int>(c.target)]);
        // Only the works of cut A, the cuts of this bar and the bars are counted. A work pasted
        // with the bar selected must therefore land in cut A to raise the sum, although B is
        // shown. A pasted bar adds exactly one, since its cuts belong to the new bar.
        const std::size_t works = p.a->works.size(), cuts = p.bar->cuts.size(), bars = p.host.doc.job.bars.size();
        p.edits.paste_selected();
        if (c.refused) {
            // A refusal is one message with the same text for every kind, and the document keeps
            // its counts.
            ASSERT_EQ(p.host.prompts.calls.size(), 1u) << label;
            EXPECT_EQ(p.host.prompts.calls[0].title, planedit::PASTE_TITLE) << label;
            EXPECT_EQ(p.host.prompts.calls[0].text, planedit::PASTE_LEVEL) << label;
            EXPECT_EQ(p.a->works.size() + p.bar->cuts.size() + p.host.doc.job.bars.size(), works + cuts + bars)
                << label;
        } else {
            EXPECT_TRUE(p.host.prompts.calls.empty()) << label;
            EXPECT_EQ(p.a->works.size() + p.bar->cuts.size() + p.host.doc.job.bars.size(), works + cuts + bars + 1)
                << label;
            // The copy is current and has its row in the rebuilt plan.
            ASSERT_NE(p.host.sel.record(), nullptr) << label;
            // The selection has to move from the target to the copy; staying on the target would
            // satisfy the check for a record above.
            EXPECT_NE(p.host.sel, targets[static_cast<int>(c.target)]) << label;
            EXPECT_FALSE(p.host.jobplan.row_of(p.host.sel).empty()) << label;
        }
    }
}

TEST(PlanEditCommands, DeleteAsksWhatItRemovesAndSelectsTheParent) {
    // The selected rows (the first one current), the question, and what is current after the delete.
    struct Case {
        const char* name;
        std::function<std::vector<PlanItem>(Plan&)> rows;
        const char* question;
        std::function<PlanItem(Plan&)> parent;
    };
    // A selected work inside a selected cut goes with the cut, so the first question speaks of one
    // cut and not of two items. Two works of different cuts do count as two, and the parent is
    // then that of the current row: a2 comes first, so cut A.
    const Case cases[] = {
        {"a cut with one of its works", [](Plan& p) { return std::vector<PlanItem>{p.a, p.a1}; },
         "Seçili kesim (ve işlemleri) silinsin mi?", [](Plan& p) { return PlanItem(p.bar); }},
        {"one work", [](Plan& p) { return std::vector<PlanItem>{p.b1}; }, "Seçili işlem silinsin mi?",
         [](Plan& p) { return PlanItem(p.b); }},
        {"the bar", [](Plan& p) { return std::vector<PlanItem>{p.bar}; }, "Seçili bar (ve tüm kesimleri) silinsin mi?",
         [](Plan& p) { return PlanItem(p.host.doc.job.job.get()); }},
        {"two works of two cuts", [](Plan& p) { return std::vector<PlanItem>{p.a2, p.b1}; },
         "Seçili 2 öğe (alt öğeleriyle birlikte) silinsin mi?", [](Plan& p) { return PlanItem(p.a); }},
    };
    for (const Case& c : cases) {
        Plan p;
        const std::vector<PlanItem> rows = c.rows(p);
        const std::size_t before = p.host.jobplan.rows().size();

        p.select_rows(rows);
        // The first round declines: the question is asked once and no row goes.
        p.host.prompts.answer(false);
        p.edits.delete_();
        ASSERT_EQ(p.host.prompts.calls.size(), 1u) << c.name;
        EXPECT_EQ(p.host.prompts.calls[0].title, planedit::DELETE_TITLE) << c.name;
        EXPECT_EQ(i18n::plain(p.host.prompts.calls[0].text), c.question) << c.name;
        EXPECT_EQ(p.host.jobplan.rows().size(), before) << c.name;  // nothing went

        // The same rows are selected again, so the second round does not depend on what the
        // declined delete left selected.
        p.select_rows(rows);
        p.host.prompts.answer(true);
        p.edits.delete_();
        EXPECT_EQ(p.host.sel, c.parent(p)) << c.name;
        // Only a smaller count is asked for, because the number of rows that go differs: a bar
        // takes its cuts and works along.
        EXPECT_LT(p.host.jobplan.rows().size(), before) << c.name;
        // This also covers a1, which was selected together with its cut.
        for (const PlanItem& gone : rows) EXPECT_TRUE(p.host.jobplan.row_of(gone).empty()) << c.name;
    }
}

TEST(PlanEditCommands, CommandsWithoutTheirRecordSayWhatIsMissing) {
    Plan p;
    p.host.shown = nullptr;
    // With the job record current and no cut shown, neither command has a record to work on.
    // Selecting the job does not clear the shown cut by itself, which is why the field is set to
    // null by hand.
    p.host.select(PlanItem(p.host.doc.job.job.get()));
    p.host.shown = nullptr;
    p.edits.add_work();
    p.edits.change_work_type();
    // One message for each command, in the order of the calls.
    ASSERT_EQ(p.host.prompts.calls.size(), 2u);
    EXPECT_EQ(p.host.prompts.calls[0].title, planedit::ADD_WORK_TITLE);
    EXPECT_EQ(p.host.prompts.calls[0].text, planedit::ADD_WORK_NO_CUT);
    EXPECT_EQ(p.host.prompts.calls[1].title, planedit::CHANGE_TYPE_TITLE);
    EXPECT_EQ(p.host.prompts.calls[1].text, planedit::CHANGE_TYPE_NO_WORK);
    EXPECT_TRUE(p.host.opened.empty());  // no picker was opened
}

TEST(PlanEditCommands, AddWorkGoesToTheShownCutAtTheFaceOfTheSelectedWork) {
    struct Case {
        int picked_side;  // 0: the picker leaves the face
        int expected_side;
        std::vector<std::string> opened;
    };
    // Without a side from the picker the work takes face 2 from the selected work; a picked side
    // wins over it. Side 7 also opens the plane dialog, after the picker.
    const Case cases[] = {
        {0, 2, {"picker"}},
        {3, 3, {"picker"}},
        {7, 7, {"picker", "plane"}},
    };
    for (const Case& c : cases) {
        Plan p;
        p.host.select(PlanItem(p.b1));  // face 2
        int asked_face = 0;
        p.host.picker = [&](int face, const std::string&, bool change) -> std::optional<PickedWork> {
            asked_face = face;
            EXPECT_FALSE(change);
            // The side starts out empty, which stands for a picker that leaves the face alone.
            PickedWork w{"C", std::nullopt};
            if (c.picked_side != 0) w.side = c.picked_side;
            return w;
        };
        // The plane has an answer in all three cases, so the list of opened dialogs is what shows
        // that sides 2 and 3 never ask for it.
        p.host.plane = [](CutRec&, WorkRec&) -> std::optional<ValueMap> { return ValueMap{{"WAngle", "30"}}; };
        p.edits.add_work();
        EXPECT_EQ(asked_face, 2) << c.picked_side;
        EXPECT_EQ(p.host.opened, c.opened) << c.picked_side;
        ASSERT_EQ(p.b->works.size(), 2u) << c.picked_side;
        // The new work is appended, so it stands behind b1 at index 1.
        WorkRec* added = p.b->works[1].get();
        EXPECT_EQ(added->side(), c.expected_side) << c.picked_side;
        // 400 is half the length of cut B, 800 / 2.
        EXPECT_DOUBLE_EQ(added->num("WX1"), 400.0) << c.picked_side;
        if (c.picked_side == 7) {
            EXPECT_EQ(added->s("WAngle"), "30");
        }
        EXPECT_EQ(p.host.sel, PlanItem(added)) << c.picked_side;
        // The new work is handed to auto_z exactly once, and no other work is.
        EXPECT_EQ(p.host.seated, std::vector<const WorkRec*>{added}) << c.picked_side;
    }

    // A cancelled plane dialog adds nothing.
    Plan p;
    p.host.select(PlanItem(p.b1));
    p.host.picker = [](int, const std::string&, bool) -> std::optional<PickedWork> { return PickedWork{"C", 7}; };
    // No plane answer is set on this host, so the dialog returns nothing. The draft it was given
    // must not stay in the cut, which keeps its single work.
    p.edits.add_work();
    EXPECT_EQ(p.b->works.size(), 1u);
}

TEST(PlanEditCommands, SmallEditorsReselectTheWorkOnlyWhenTheyWrote) {
    for (const bool wrote : {false, true}) {
        Plan p;
        p.host.select(PlanItem(p.a2));
        p.host.tech = [&](TechnologyForm& form) {
            EXPECT_EQ(form.tool_labels().front(), planedit::TECH_AUTO);
            // apply() gives a false value when the input was accepted, hence the negation. When
            // wrote is false it is not called at all, and the callback reports a cancelled dialog.
            return wrote && !form.apply(planedit::TECH_AUTO, {"", "5", ""});
        };
        p.host.marks_answer = [&](MarksForm& form) {
            // A work without marks is shown as "()" in the form although its field is empty; after
            // a cancel the field must still be empty and not "()".
            EXPECT_EQ(form.text(), "()");
            return wrote && !form.apply("(1,)");
        };
        // Selecting a2 above was recorded too, so the list is emptied before the editors run.
        p.host.selections.clear();
        p.edits.edit_work_technology();
        p.edits.edit_measurements();
        EXPECT_EQ(p.host.opened, (std::vector<std::string>{"technology", "marks"}));
        EXPECT_EQ(p.a2->s("WTechFeed"), wrote ? "5" : "");
        EXPECT_EQ(p.a2->s("WMeasureMarks"), wrote ? "(1,)" : "");
        // A written answer selects the work again, so the views and fields show it.
        const std::vector<PlanItem> reselected = wrote ? std::vector<PlanItem>{p.a2, p.a2} : std::vector<PlanItem>{};
        EXPECT_EQ(p.host.selections, reselected) << wrote;
    }
    // Without a work, no editor opens.
    Plan p;
    // A cut is current here and no work, although the cut does have works.
    p.host.select(PlanItem(p.a));
    p.edits.edit_work_technology();
    p.edits.edit_measurements();
    EXPECT_TRUE(p.host.opened.empty());
}

TEST(PlanEditCommands, ZoomOnAWorkTurnsToTheCameraOfItsFace) {
    const struct {
        int side;
        const char* camera;
    } cases[] = {{1, "Üst"}, {2, "Ön"}, {3, "Arka"}, {6, "Alt"}, {4, "İzometrik"}, {5, "İzometrik"}};
    // Faces 1, 2, 3 and 6 have a camera of their own; 4 and 5 share the isometric one.
    for (const auto& c : cases) {
        Plan p;
        p.host.doc.set(*p.a1, "WSide", std::to_string(c.side));
        p.host.select(PlanItem(p.a1));
        p.edits.zoom_operation_side();
        // The plain zoom names no camera, so its record ends in the space and the view's direction
        // is left out of the request.
        p.edits.zoom_operation();
        const std::string id = std::to_string(p.a1->id());
        EXPECT_EQ(p.host.zooms, (std::vector<std::string>{id + " " + c.camera, id + " "})) << c.side;
    }
    Plan p;
    p.host.select(PlanItem(p.a));
    p.edits.zoom_operation_side();
    p.edits.zoom_operation();
    EXPECT_TRUE(p.host.zooms.empty());
}

TEST(PlanEditCommands, MacroBatchLimitGoesToTheSettingsAndTheMachine) {
    Plan p;
    // An empty setup is enough: without it setup() returns null and there are no machine
    // parameters to write to.
    p.host.machine.emplace();
    // The decimal comma is accepted on input. The setting gets the number 1250.5, and the machine
    // parameter gets the text with a point, "1250.5".
    p.edits.save_macro_batch_limit("1250,5");
    EXPECT_DOUBLE_EQ(p.host.settings.at("macro_batch_x_mm"), 1250.5);
    EXPECT_EQ(p.host.machine->machine.params.get(MACHINE_LIMIT), "1250.5");
    // Text that is no number raises InvalidValue to the caller instead of opening a message.
    EXPECT_THROW(p.edits.save_macro_batch_limit("abc"), InvalidValue);
}

}  // namespace
}  // namespace kelvio::app
