// The field editor's changes without a display: a host and dialogs in
// memory, a scripted prompter, a stepped section for automatic Z.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/fields/edits.hpp"
#include "kelvio/job/doc.hpp"
#include "tk/fakes.hpp"

namespace kelvio::app {
namespace {

// 50 wide, 70 high: the top stands at Z 70 for Y below 25 and at Z 60 beyond.
ProfileSectionPtr stepped() {
    // Handed out as a shared pointer because that is what the host's section_for returns. The
    // surface is 0 for Y below 25 and 60 - 70 = -10 beyond it.
    return std::make_shared<const ProfileSection>(
        ProfileSection{{{{0, 0}, {50, 0}, {50, 60}, {25, 60}, {25, 70}, {0, 70}, {0, 0}}}, {}, 50, 70, ""});
}

// One object plays both the window and its dialogs, which is why OneWork passes it twice. View
// calls are just noted by name in order, settings live in a map, and the plan, setup and section
// resolver are null, so the edits run on the document and section alone.
class FakeHost : public FieldHost, public FieldDialogs {
public:
    Document doc = Document::new_();
    PlanItem sel;
    ProfileSectionPtr section = stepped();
    tk::FakePrompter prompts;
    std::map<std::string, std::string> settings;
    std::vector<std::string> calls;  // what the window was asked to do, in order
    int free_side_dialogs = 0;

    Document& document() override { return doc; }
    const PlanItem& current() const override { return sel; }
    ProfileSectionPtr section_for(const BarRec&) override { return section; }
    SectionResolver* sections() override { return nullptr; }
    JobPlan* plan() override { return nullptr; }
    void select(const PlanItem& item) override { sel = item; }
    void update_views() override { calls.push_back("views"); }
    void refresh_views() override { calls.push_back("refresh"); }
    void show_panel() override { calls.push_back("panel"); }
    void refresh_panel(WorkRec*) override { calls.push_back("values"); }
    void show_preview(const WorkPreview&) override { calls.push_back("preview"); }
    MachineSetup* setup() override { return nullptr; }
    // A key that was not stored yields the caller's default, which lets a test tell "not set" from
    // "0".
    std::string setting(std::string_view key, std::string_view def) override {
        auto it = settings.find(std::string(key));
        return it == settings.end() ? std::string(def) : it->second;
    }
    void store_setting(std::string_view key, bool value) override { settings[std::string(key)] = value ? "1" : "0"; }
    tk::Prompter& prompter() override { return prompts; }

    // Counts the opening and returns no values, as if the user had cancelled.
    std::optional<ValueMap> free_side(WorkRec&, FreeSideHost) override {
        ++free_side_dialogs;
        return std::nullopt;
    }
    DepthAnswer depth_table(WorkRec&, std::vector<WallInterval>, DepthPreview) override { return {}; }
};

// Ready-made case of a 50 x 70 bar, which matches the section, with one selected work on the top
// face. Its Y of 10 is on the high part, so its Z of 0 is already the seated value. The host is
// declared before the fields because they are built on it.
struct OneWork {
    FakeHost host;
    FieldChanges fields{host, host};
    WorkRec* work;
    explicit OneWork(const char* type = "C") {
        BarRec& bar = host.doc.add_bar("STEP", 50, 70);
        CutRec& cut = host.doc.add_cut(bar, 1000);
        work = &host.doc.add_work(cut, type, 1, {{"WY1", "10"}, {"WHeight", "0"}, {"WW1", "4"}});
        host.select(PlanItem(work));
    }
    // Takes the panel's own route, so dialogs, messages and automatic Z take part, unlike a direct
    // doc.set.
    void edit(const std::string& key, const std::string& value) {
        fields.on_change(PanelItem(work), key, std::string(value));
    }
};

TEST(FieldChanges, AnEditGoesThroughTheFaceRulesAndAutomaticZ) {
    // The "auto_z" setting, the edits in order, and WY1 and WHeight after them.
    struct Case {
        const char* name;
        const char* auto_z;  // nullptr: not set (on)
        std::vector<std::pair<std::string, std::string>> edits;
        const char* wy1;
        const char* height;
    };
    // At Y 40 the surface is at -10, so an untouched 0 follows it there. The -3 typed by hand
    // stays even when Y returns to 10. A null height marks cases where Z is not checked.
    const Case cases[] = {
        {"top to bottom keeps the rear distance", nullptr, {{"WY1", "y-(0+(12))"}, {"WSide", "6"}}, "(0+(12))-y",
         nullptr},
        {"and back", nullptr, {{"WY1", "y-(0+(12))"}, {"WSide", "6"}, {"WSide", "1"}}, "y-(0+(12))", nullptr},
        {"Y on the lower step seats Z", nullptr, {{"WY1", "40"}}, "40", "-10"},
        {"a Z typed by hand stays", nullptr, {{"WY1", "40"}, {"WHeight", "-3"}, {"WY1", "10"}}, "10", "-3"},
        {"with the setting off Z stays", "0", {{"WY1", "40"}}, "40", "0"},
        {"\"false\" is off as well", "false", {{"WY1", "40"}}, "40", "0"},
    };
    for (const Case& c : cases) {
        OneWork w;
        if (c.auto_z != nullptr) w.host.settings["auto_z"] = c.auto_z;
        // The edits of a case share one work and one memory; the fourth case depends on that
        // order.
        for (const auto& [key, value] : c.edits) w.edit(key, value);
        EXPECT_EQ(w.work->s("WY1"), c.wy1) << c.name;
        if (c.height != nullptr) {
            EXPECT_EQ(w.work->s("WHeight"), c.height) << c.name;
        }
        // None of these edits may bring up a message.
        EXPECT_TRUE(w.host.prompts.calls.empty()) << c.name;
    }
}

TEST(FieldChanges, TheSnapSeatsZWhateverTheSettingAndRebuildsThePanel) {
    OneWork w;
    // The switch is stored as a setting and read back from there, so the edit that follows already
    // obeys it.
    w.fields.set_auto_z(false);
    EXPECT_EQ(w.host.settings.at("auto_z"), "0");
    EXPECT_FALSE(w.fields.auto_z_on());
    w.edit("WY1", "40");
    EXPECT_EQ(w.work->s("WHeight"), "0");
    // Drops the calls made by the edit, so that what remains comes from the snap.
    w.host.calls.clear();
    // A direct request overrides the setting: Y is 40, so Z goes from 0 to -10 although automatic
    // Z is off.
    w.fields._snap_z(*w.work);
    EXPECT_EQ(w.work->s("WHeight"), "-10");
    ASSERT_FALSE(w.host.calls.empty());
    // The last call must rebuild the panel; refreshing the views alone would leave its Z texts
    // behind.
    EXPECT_EQ(w.host.calls.back(), "panel");
    // Back on the upper step with the setting off, the read-out tells the
    // seated Z beside the present one.
    w.edit("WY1", "10");
    EXPECT_EQ(w.work->s("WHeight"), "-10");
    EXPECT_NE(w.fields.work_extra_text(*w.work).find("Z = 0 mm   (şu an -10)"), std::string::npos);
}

// The type is tested before any dialog opens: a saw notch gets a message and no dialog, and keeps
// face 1.
TEST(FieldChanges, ASawNotchIsRefusedTheFreeFace) {
    OneWork w("S");
    w.edit("WSide", "7");
    EXPECT_EQ(w.work->side(), 1);
    EXPECT_EQ(w.host.free_side_dialogs, 0);
    // Stops on failure, since the first message is read below.
    ASSERT_EQ(w.host.prompts.calls.size(), 1u);
    EXPECT_EQ(w.host.prompts.calls[0].title, fieldrules::FREE_SIDE_TITLE);
    EXPECT_EQ(w.host.prompts.calls[0].text, fieldrules::SAW_NOT_FREE);

    // Another type goes to the plane dialog; cancelled, the face stays.
    OneWork d("D");
    d.edit("WSide", "7");
    EXPECT_EQ(d.host.free_side_dialogs, 1);
    EXPECT_EQ(d.work->side(), 1);
    EXPECT_TRUE(d.host.prompts.calls.empty());
}

TEST(FieldChanges, TheExtraPanelShowsThePlaneOrTheZReadOut) {
    struct Case {
        int side;
        const char* auto_z;
        std::string shape;
        bool auto_z_shown;
    };
    // Without a stored setting automatic Z counts as on, and that holds on face 7 too, where the
    // plane is shown in place of the Z read-out.
    const Case cases[] = {{1, nullptr, "z", true}, {1, "0", "z", false}, {7, nullptr, "plane", true}};
    for (const Case& c : cases) {
        OneWork w;
        if (c.auto_z != nullptr) w.host.settings["auto_z"] = c.auto_z;
        // Set directly, because the normal route to face 7 would open the plane dialog, which
        // cancels here.
        w.host.doc.set(*w.work, "WSide", std::to_string(c.side));
        const auto extra = w.fields.work_extra();
        ASSERT_TRUE(extra) << c.side;
        EXPECT_EQ(extra->shape, c.shape) << c.side;
        EXPECT_EQ(extra->auto_z, c.auto_z_shown) << c.side;
        // Bar and section are both 50 x 70, so there is no size difference to warn about.
        EXPECT_TRUE(extra->mismatch.empty()) << c.side;
        EXPECT_EQ(w.fields.work_extra_target(), w.work) << c.side;
        if (c.side != 7) {
            EXPECT_EQ(extra->text, w.fields.work_extra_text(*w.work));
        }
        // Once another record is selected the panel's buttons act on nothing.
        w.host.select(PlanItem(w.work->cut));
        EXPECT_EQ(w.fields.work_extra_target(), nullptr) << c.side;
        EXPECT_FALSE(w.fields.work_extra()) << c.side;
    }
}

}  // namespace
}  // namespace kelvio::app
