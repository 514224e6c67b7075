// The field editor panel's presenter on a fake clock, scripted boxes and a
// recording stand-in for its widgets.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "app/fields/forms.hpp"
#include "app/main/panes.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/engine/operation_macros.hpp"
#include "kelvio/geometry/workplane.hpp"
#include "kelvio/job/doc.hpp"
#include "support/engine.hpp"
#include "tk/fakes.hpp"

namespace kelvio::app {
namespace {

// Common head for the jobs below; it ends inside the cut so that a :WORK part can follow. Later
// results rest on its numbers: width 50, height 40, length 1000 and a left angle of 45.
constexpr const char* JOB =
    ":JOB\nJIdentNo = P1\n"
    ":BAR\nBIdentno = PR\nBWidth = 50\nBHeight = 40\nBLength = 6000\nBDisable = 0\n"
    ":CUT\nCLength = 1000\nCAngleLV = 45\nCAngleRV = 90\nCAngleLH = 90\nCAngleRH = 90\n";

// What the panel's widgets were told.
struct FakePort : EditPanelPort {
    int rebuilds = 0;
    // One entry per rebuild, true when the panel should jump to its top and false when it keeps
    // its scroll position.
    std::vector<bool> scroll_tops;
    std::vector<std::uint64_t> updated;
    std::vector<std::string> infos;
    std::vector<std::array<std::string, 3>> group_texts;
    std::vector<CutPreviewScene> previews;
    // A test puts a field's id here to act as if the user had the cursor in that entry.
    std::uint64_t focused = 0;
    void rebuild(bool scroll_top) override {
        ++rebuilds;
        scroll_tops.push_back(scroll_top);
    }
    void update_field(std::uint64_t id) override { updated.push_back(id); }
    bool has_focus(std::uint64_t id) const override { return id == focused; }
    void set_info(const std::string& text) override { infos.push_back(text); }
    void set_group_texts(const std::array<std::string, 3>& t) override { group_texts.push_back(t); }
    // The scenes are copied, so a test can still compare an earlier one after further typing.
    bool draw_cut_preview(const CutPreviewScene& s) override {
        previews.push_back(s);
        return true;
    }
};

struct Edit {
    std::string key;
    std::string text;
};

// A document with one work, a panel whose on_change writes like the main
// window (set, then refresh) and records every edit.
struct Fixture {
    Document doc;
    tk::FakeScheduler clock;
    tk::FakePrompter boxes;
    FakePort port;
    MachineSetup setup;
    std::vector<Edit> edits;
    // Set to false, the fixture plays a main window that receives an edit but refuses to store it.
    bool write = true;
    std::function<void()> hook;  // runs after each recorded edit
    // Declared last and so destroyed first, while the port, clock and boxes it was given still
    // exist.
    std::unique_ptr<EditPanelModel> panel;

    explicit Fixture(const std::string& work_keys = "WType = C\nWSide = 1\nWX1 = 100\nWY1 = y-(0+(10))\n",
                     EditPanelApp app = {}) {
        doc.job = engine_test::job_from_text(std::string(JOB) + ":WORK\n" + work_keys);
        // Filled in only when the test has not given its own. It captures this, so a fixture has
        // to stay where it was built.
        if (!app.job) app.job = [this]() -> const JbxJob* { return &doc.job; };
        panel = std::make_unique<EditPanelModel>(
            [this](const PanelItem& item, const std::string& key, const ChangeValue& value) {
                // A macro group arrives as three texts at once. It moves its works itself and
                // returns early, so neither the hook nor the write switch affects it.
                if (const auto* group_value = std::get_if<std::array<std::string, 3>>(&value)) {
                    item.group->move(doc, *group_value);
                    edits.push_back({key, (*group_value)[0]});
                    return;
                }
                const std::string& t = std::get<std::string>(value);
                edits.push_back({key, t});
                // Runs before the write check, so a hook can replace the card while the commit is
                // still under way, even with writing off.
                if (hook) hook();
                if (!write) return;
                doc.set(*item.record, key, t);
                // Brings the stored text back into the fields, which is how a typed Y turns into
                // its rear-based form and back.
                panel->refresh_values();
            },
            std::move(app), clock, boxes);
        panel->attach(&port);
    }
    BarRec& bar() { return *doc.job.bars.at(0); }
    CutRec& cut() { return *bar().cuts.at(0); }
    WorkRec& work() { return *cut().works.at(0); }
    const Field& f(const std::string& key) const {
        const Field* p = panel->field(key);
        // Throws with the key's name, so that a missing field fails the test clearly instead of
        // through a null pointer.
        if (p == nullptr) throw std::runtime_error("no field " + key);
        return *p;
    }
    // Plays typing alone. A test still has to move the clock or call commit before an edit goes
    // out.
    void type(const std::string& key, const std::string& text) { panel->typed(f(key).id, text); }
};

// Joins key and label, so that one comparison catches a wrong field as well as a wrong text.
std::vector<std::string> keys(const std::vector<FieldSpec>& specs) {
    std::vector<std::string> out;
    for (const auto& s : specs) out.push_back(s.key + ":" + s.label);
    return out;
}

TEST(FormsTable, WorkFieldsFollowTypeAndFace) {
    struct Case {
        std::string type;
        int face;
        std::vector<std::string> position;  // labels of rows 2..5
        std::vector<std::string> sizes;
    };
    // Y is measured from the rear on faces 1 and 6, locally on 2 and 3, and in the plane on 7,
    // where PZ also gets its own angle label. The unknown type Q falls back to the bare keys WW1
    // and WW2 as labels.
    const std::vector<Case> cases = {
        {"C", 1, {"X", "Y (arkadan)", "Z (yüzey kaydırma)", "Açı (°)"}, {"WW1:Çap", "WDepth:Derinlik"}},
        {"D", 6, {"X", "Y (arkadan)", "Z (yüzey kaydırma)", "Açı (°)"}, {"WW1:Çap", "WDepth:Derinlik"}},
        {"L", 2, {"X", "Y (yüz yerel)", "Z (yüzey kaydırma)", "Açı (°)"},
         {"WW1:Boy", "WW2:Genişlik", "WDepth:Derinlik"}},
        {"R", 3, {"X", "Y (yüz yerel)", "Z (yüzey kaydırma)", "Açı (°)"},
         {"WW1:En (X)", "WW2:Boy (Y)", "WW3:Köşe R", "WDepth:Derinlik"}},
        {"PZ", 7, {"X (düzlem)", "Y (düzlem)", "Z (düzleme dik)", "Barel yönü (0° düz / 180° ters)"},
         {"WW1:Daire çapı", "WW2:Kanal genişliği", "WW3:Merkezler arası boy", "WDepth:Derinlik"}},
        {"S", 1, {"X", "Y (arkadan)", "Z (yüzey kaydırma)", "Açı (°)"},
         {"WW1:Kertme boyu", "WW2:Kerf genişliği", "WDepth:Dalma"}},
        {"Q", 2, {"X", "Y (yüz yerel)", "Z (yüzey kaydırma)", "Açı (°)"}, {"WW1:WW1", "WW2:WW2", "WDepth:Derinlik"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " face " + std::to_string(c.face));
        Fixture fx("WType = " + c.type + "\nWSide = " + std::to_string(c.face) + "\n");
        WorkFieldTable t = work_fields(fx.work());
        ASSERT_EQ(t.position.size(), 6u);
        EXPECT_EQ(t.position[0], (FieldSpec{"Yüz", "WSide", FieldKind::Face}));
        // Rows 1 to 4 change their labels with the face; the face choice before them and the
        // mirror check after them stay the same.
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(t.position[i + 1].label, c.position[i]);
            EXPECT_EQ(t.position[i + 1].kind, FieldKind::Expression);
        }
        EXPECT_EQ(t.position[5], (FieldSpec{"X'te aynala", "WXMirror", FieldKind::Check}));
        std::vector<std::string> sizes = keys(t.sizes);
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes.back(), "WDT:Derinlik tablosu");
        EXPECT_EQ(t.sizes.back().kind, FieldKind::DepthTable);
        // The depth table row closes the size list of every type, so it is checked once and
        // removed before the type's own sizes are compared.
        sizes.pop_back();
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(keys(t.technology),
                  (std::vector<std::string>{"WTPreFixTIdent:Takım (sabit)", "WMillDir:Frezeleme yönü"}));
    }
}

TEST(FormsTable, TitlesHelpAndSmallRules) {
    Fixture fx;
    EXPECT_EQ(forms::work_title(fx.work()), "Daire cep  ·  Üst yüz");
    Fixture f7("WType = D\nWSide = 7\n");
    EXPECT_EQ(forms::work_title(f7.work()), "Delik (delme)  ·  Ara açılar");
    // With no wording for the type or face, the title shows the raw code and number.
    Fixture odd("WType = ZZ\nWSide = 4\n");
    EXPECT_EQ(forms::work_title(odd.work()), "ZZ  ·  4 yüz");
    EXPECT_NE(forms::position_help(1).find("Y arkadan ölçülür"), std::string::npos);
    EXPECT_NE(forms::position_help(2).find("yerel ölçüdür"), std::string::npos);
    EXPECT_EQ(forms::depth_label(0), "tek kademe");
    EXPECT_EQ(forms::depth_label(3), "3 kademe");

    struct Wheel {
        int button;
        double delta;
        int steps;
    };
    // Buttons 4 and 5 are one step up or down whatever the delta. Otherwise 120 units make a step
    // and the rest is cut off, so 250 gives 2; a smaller turn such as 30 still counts as one full
    // step.
    for (const Wheel& w : {Wheel{4, 0, 1}, Wheel{5, 0, -1}, Wheel{0, 120, 1}, Wheel{0, -360, -3},
                           Wheel{0, 30, 1}, Wheel{0, -30, -1}, Wheel{0, 0, 0}, Wheel{0, 250, 2}}) {
        EXPECT_EQ(forms::wheel_steps(w.button, w.delta), w.steps) << w.button << " " << w.delta;
    }
    // A width of 0 is raised to 1.
    forms::ScrollLayout l = forms::scroll_layout(0, 300, 301);
    EXPECT_EQ(l.body_width, 1);
    EXPECT_FALSE(l.scrolling);  // one pixel taller is not enough
    EXPECT_EQ(l.region_height, 301);
    l = forms::scroll_layout(640, 300, 302);
    EXPECT_TRUE(l.scrolling);
    // Content shorter than the view still gets a region as high as the view, 300 here.
    EXPECT_EQ(forms::scroll_layout(640, 300, 100).region_height, 300);
    // An entry out of view is brought in with 4 px to spare. Above the view, 50 - 4 = 46; below
    // it, 290 + 20 + 4 - 200 = 114. An entry from 120 to 140 already lies between 100 and 300 and
    // needs no scrolling.
    EXPECT_EQ(forms::focus_scroll_top(50, 20, 100, 200), 46.0);
    EXPECT_EQ(forms::focus_scroll_top(290, 20, 100, 200), 114.0);
    EXPECT_FALSE(forms::focus_scroll_top(120, 20, 100, 200).has_value());
}

TEST(FormsPanel, LiveCommitWaitsForAValidExpression) {
    Fixture fx;
    fx.panel->show(&fx.work());
    EXPECT_EQ(fx.panel->kind(), CardKind::Work);
    // The trailing minus leaves the expression unfinished, so waiting past the delay still sends
    // nothing.
    fx.type("WX1", "Cut.CLength-");
    fx.clock.advance(100);
    EXPECT_TRUE(fx.edits.empty());
    EXPECT_FALSE(fx.f("WX1").zero);  // does not evaluate: keeps the expression style

    // Valid text goes out 60 ms after the last keystroke. The second text comes at 40 ms and
    // restarts the wait, so nothing is sent until 100 ms, and then just the newer text.
    fx.type("WX1", "Cut.CLength-10");
    fx.clock.advance(40);
    fx.type("WX1", "Cut.CLength-100");  // restarts the 60 ms
    fx.clock.advance(59);
    EXPECT_TRUE(fx.edits.empty());
    fx.clock.advance(1);
    ASSERT_EQ(fx.edits.size(), 1u);
    EXPECT_EQ(fx.edits[0].key, "WX1");
    EXPECT_EQ(fx.edits[0].text, "Cut.CLength-100");
    // Calculated with the cut's length: 1000 - 100.
    EXPECT_EQ(fx.f("WX1").result, "= 900");
    // The timer fires once; waiting longer must not repeat the edit.
    fx.clock.advance(500);
    EXPECT_EQ(fx.edits.size(), 1u);

    // An invalid or empty text only goes on Return / focus-out, trimmed.
    fx.type("WX1", "  abc+ ");
    fx.clock.advance(100);
    EXPECT_EQ(fx.edits.size(), 1u);
    fx.panel->commit(fx.f("WX1").id);
    ASSERT_EQ(fx.edits.size(), 2u);
    EXPECT_EQ(fx.edits[1].text, "abc+");
    EXPECT_EQ(fx.f("WX1").result, "");  // cannot be computed
    fx.type("WX1", "");
    fx.clock.advance(100);
    EXPECT_EQ(fx.edits.size(), 2u);
    fx.panel->commit(fx.f("WX1").id);
    ASSERT_EQ(fx.edits.size(), 3u);
    EXPECT_EQ(fx.edits[2].text, "");
}

TEST(FormsPanel, LineBreaksInACommittedTextBecomeBlanksAndAreTold) {
    // Typed or pasted into each kind of entry: the edit, what the entry
    // shows and what the job holds are one line; one notice, at idle.
    struct Case {
        std::string card, key, typed, stored;
    };
    // Besides the plain line feed the cases cover vertical tab, form feed, CR LF and two Unicode
    // breaks. Each character becomes one blank, so CR LF leaves two, and the ends are trimmed. In
    // the first case a kept break would let the text pass for a new :BAR part of the job. The
    // split literal is needed because B, C and D would otherwise be read as hex digits.
    const std::vector<Case> cases = {
        {"cut", "CDescription", "Kanat yatay\n:BAR\nBIdentno = X", "Kanat yatay :BAR BIdentno = X"},
        {"bar", "BIdentno", "A\x0B" "B\xC2\x85" "C\xE2\x80\xA8" "D", "A B C D"},
        {"job", "info4", "\n satır\r\nbir\n", "satır  bir"},
        {"cut", "CLength", "1000\n+5", "1000 +5"},
        {"work", "WX1", "100\x0C-5", "100 -5"},
    };
    for (const Case& c : cases) {
        // A new fixture per case, so that the counts of edits and boxes start from zero.
        Fixture fx;
        if (c.card == "cut") fx.panel->show(&fx.cut());
        if (c.card == "bar") fx.panel->show(&fx.bar());
        if (c.card == "job") fx.panel->show(fx.doc.job.job.get());
        if (c.card == "work") fx.panel->show(&fx.work());
        fx.type(c.key, c.typed);
        fx.panel->commit(fx.f(c.key).id);
        ASSERT_EQ(fx.edits.size(), 1u) << c.key;
        EXPECT_EQ(fx.edits[0].text, c.stored) << c.key;
        EXPECT_EQ(fx.f(c.key).text, c.stored) << c.key;
        // Entry, edit and record must agree; otherwise the entry would differ from what is stored.
        EXPECT_EQ(fx.panel->record()->s(c.key), c.stored) << c.key;
        EXPECT_TRUE(fx.boxes.calls.empty()) << "no box inside the commit: " << c.key;
        // The notice waits for idle time, so the commit ends before a box can open.
        fx.clock.run_idle();
        ASSERT_EQ(fx.boxes.calls.size(), 1u) << c.key;
        EXPECT_EQ(fx.boxes.calls[0].kind, "info");
        EXPECT_EQ(fx.boxes.calls[0].title, forms::ONE_LINE_TITLE);
        EXPECT_EQ(fx.boxes.calls[0].text, forms::ONE_LINE_NOTE);

        // Committing it again, or a text without a break, says nothing.
        fx.panel->commit(fx.f(c.key).id);
        fx.type(c.key, "12");
        fx.panel->commit(fx.f(c.key).id);
        fx.clock.run_idle();
        EXPECT_EQ(fx.boxes.calls.size(), 1u) << c.key;
        EXPECT_EQ(fx.panel->record()->s(c.key), "12");
    }
}

TEST(FormsPanel, RearReferencedY) {
    Fixture fx;
    fx.panel->show(&fx.work());
    // Stored as y-(0+(10)) but shown as the bare distance from the rear.
    EXPECT_EQ(fx.f("WY1").text, "10");
    EXPECT_EQ(fx.f("WY1").result, "");  // a plain number
    // The shown 10 wraps back into the text already stored, so there is nothing to send.
    fx.panel->commit(fx.f("WY1").id);    // the shown text unchanged
    EXPECT_TRUE(fx.edits.empty());

    // What is typed gets wrapped as a distance from the rear before it is stored. On the top face
    // y is the bar width, so the read-out shows the typed part, 50 - 10 = 40, and not the value of
    // the whole stored expression.
    fx.type("WY1", "y-10");
    fx.clock.advance(60);
    ASSERT_EQ(fx.edits.size(), 1u);
    EXPECT_EQ(fx.edits[0].text, "y-(0+(y-10))");
    EXPECT_EQ(fx.work().s("WY1"), "y-(0+(y-10))");
    EXPECT_EQ(fx.f("WY1").text, "y-10");
    EXPECT_EQ(fx.f("WY1").result, "= 40");
    fx.panel->commit(fx.f("WY1").id);
    EXPECT_EQ(fx.edits.size(), 1u);

    // Front face: Y is local and stored as typed.
    Fixture front("WType = C\nWSide = 2\nWY1 = 15\n");
    front.panel->show(&front.work());
    // On the front face y is the bar height, so y/2 gives 40 / 2 = 20.
    front.type("WY1", "y/2");
    front.clock.advance(60);
    ASSERT_EQ(front.edits.size(), 1u);
    EXPECT_EQ(front.edits[0].text, "y/2");
    EXPECT_EQ(front.f("WY1").result, "= 20");
}

TEST(FormsPanel, ZeroStyleFollowsTheTypedValue) {
    Fixture fx("WType = C\nWSide = 1\nWHeight = 0\n");
    fx.panel->show(&fx.work());
    EXPECT_TRUE(fx.f("WHeight").zero);
    EXPECT_EQ(fx.f("WHeight").style(), "ExprZero.TEntry");
    EXPECT_TRUE(fx.f("WAngle").zero);  // absent: empty
    struct Case {
        std::string text;
        bool zero;
    };
    // The test is on the value and not on the text: x-x and 1e-13 count as zero, the latter by a
    // small tolerance. A text that cannot be evaluated, such as abc, does not count as zero.
    for (const Case& c : {Case{"-0.5", false}, Case{"", true}, Case{"x-x", true}, Case{"1e-13", true},
                          Case{"abc", false}, Case{"Cut.CLength", false}}) {
        fx.write = false;
        // The style follows the keystroke at once; the clock does not move, so no commit is
        // involved.
        fx.type("WHeight", c.text);
        EXPECT_EQ(fx.f("WHeight").zero, c.zero) << c.text;
    }
    fx.type("WHeight", "-0.5");
    EXPECT_EQ(fx.f("WHeight").style(), "Expr.TEntry");
    // Bar and cut cards use the compact styles.
    fx.panel->show(&fx.bar());
    EXPECT_EQ(fx.f("BWidth").style(), "CompactExpr.TEntry");
    EXPECT_EQ(fx.f("BIdentno").style(), "Compact.TEntry");
    EXPECT_EQ(fx.f("BDisable").style(), "Compact.TCheckbutton");
}

TEST(FormsPanel, ChecksAndMillingDirection) {
    struct Case {
        std::string line;
        bool on;
        int milldir;
    };
    // The milling list runs opposite to the stored number: a stored 0 is entry 1, while 1, a
    // missing value and an unknown 7 select entry 0. Blanks around the 0 do not matter. For the
    // check, "yes" counts as on and an empty value as off.
    for (const Case& c : {Case{"", false, 0}, Case{"WXMirror = 0\nWMillDir = 0\n", false, 1},
                          Case{"WXMirror = 1\nWMillDir = 1\n", true, 0}, Case{"WXMirror = \nWMillDir = 7\n", false, 0},
                          Case{"WXMirror = yes\nWMillDir =  0 \n", true, 1}}) {
        Fixture fx("WType = C\nWSide = 1\n" + c.line);
        fx.panel->show(&fx.work());
        EXPECT_EQ(fx.f("WXMirror").on, c.on) << c.line;
        EXPECT_EQ(fx.f("WMillDir").current, c.milldir) << c.line;
        EXPECT_EQ(fx.f("WMillDir").entries, (std::vector<std::string>{"Upmill (normal)", "Downmill (ters)"}));
    }
    Fixture fx;
    fx.panel->show(&fx.work());
    // Checks and lists commit at once, without the 60 ms wait of typed text.
    fx.panel->toggle(fx.f("WXMirror").id, true);
    fx.panel->choose(fx.f("WMillDir").id, 1);
    fx.panel->toggle(fx.f("WXMirror").id, false);
    ASSERT_EQ(fx.edits.size(), 3u);
    EXPECT_EQ(fx.edits[0].key + "=" + fx.edits[0].text, "WXMirror=1");
    // Entry 1 was chosen and 0 is stored, the reverse of the reading above.
    EXPECT_EQ(fx.edits[1].key + "=" + fx.edits[1].text, "WMillDir=0");
    EXPECT_EQ(fx.edits[2].key + "=" + fx.edits[2].text, "WXMirror=0");
}

TEST(FormsPanel, ToolChoiceMatchesPlaceOrIdent) {
    std::vector<Tool> tools = {engine_test::make_tool(5, 8), engine_test::make_tool(12, 6.5, "DRILL")};
    tools[1].ident = "Drill65";
    std::vector<int> asked;
    EditPanelApp app;
    app.tools_for_side = [&](int face) {
        asked.push_back(face);
        return tools;
    };
    struct Case {
        std::string ref;
        int current;
        std::size_t entries;
    };
    // The stored tool matches by place or by name, ignoring case, so t5 finds place 5 and drill65
    // finds Drill65. The index is one higher than the tool's own, as the automatic entry is first.
    // A reference that matches nothing is added as a fourth entry, so it stays visible.
    for (const Case& c : {Case{"", 0, 3}, Case{"t5", 1, 3}, Case{"TT12", 2, 3}, Case{"drill65", 2, 3},
                          Case{"CHECK_FOREIGN_TOOL", 3, 4}}) {
        Fixture fx("WType = C\nWSide = 2\nWTPreFixTIdent = " + c.ref + "\n", app);
        fx.panel->show(&fx.work());
        const Field& f = fx.f("WTPreFixTIdent");
        EXPECT_EQ(f.current, c.current) << c.ref;
        ASSERT_EQ(f.entries.size(), c.entries) << c.ref;
        EXPECT_EQ(f.entries[0], "Otomatik");
        EXPECT_EQ(f.entries[1], "T5 - T5 D8 (Ø8)");
        EXPECT_EQ(f.entries[2], "T12 - Drill65 (Ø6.5)");
        if (c.entries == 4) {
            EXPECT_EQ(f.entries[3], c.ref);
            // Choosing the listed foreign entry keeps it stored: nothing changes.
            fx.panel->choose(f.id, 3);
            EXPECT_TRUE(fx.edits.empty());
        }
    }
    // The panel asks for the tools of the work's own face.
    EXPECT_EQ(asked.back(), 2);
    Fixture fx("WType = C\nWSide = 2\nWTPreFixTIdent = t5\n", app);
    fx.panel->show(&fx.work());
    // Choosing a tool stores its name and not its place; the automatic entry stores an empty text.
    fx.panel->choose(fx.f("WTPreFixTIdent").id, 2);
    fx.panel->choose(fx.f("WTPreFixTIdent").id, 0);
    ASSERT_EQ(fx.edits.size(), 2u);
    EXPECT_EQ(fx.edits[0].text, "Drill65");
    EXPECT_EQ(fx.edits[1].text, "");

    // Without the main window only the automatic entry is offered.
    Fixture bare("WType = C\nWSide = 1\n");
    bare.panel->show(&bare.work());
    EXPECT_EQ(bare.f("WTPreFixTIdent").entries, std::vector<std::string>{"Otomatik"});
}

TEST(FormsPanel, FreeAngleWorkListsToolsOfItsPlaneAngle) {
    // The plane angle -315 is reduced to 45, which lies in the first tool's range of 0 to 90 and
    // outside the second's 0 to 0.
    MachineSetup setup = engine_test::make_setup({engine_test::make_tool(3, 8, "MILL", 7),
                                                  engine_test::make_tool(4, 10, "MILL", 1)});
    setup.tools[0].a_min = 0;
    setup.tools[0].a_max = 90;
    setup.tools[1].a_min = 0;
    setup.tools[1].a_max = 0;
    bool side_asked = false;
    EditPanelApp app;
    app.setup = [&]() -> const MachineSetup* { return &setup; };
    app.tools_for_side = [&](int) {
        side_asked = true;
        return std::vector<Tool>{};
    };
    Fixture fx("WType = D\nWSide = 7\nWPAngleX = -315\n", app);  // reduced: 45
    fx.panel->show(&fx.work());
    // The expected list comes from angle_tools itself, so the test checks that the panel shows
    // that choice in the same order, shifted by one for the automatic entry.
    std::vector<Tool> expected = angle_tools(&setup, 45.0);
    const Field& f = fx.f("WTPreFixTIdent");
    ASSERT_EQ(f.entries.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(f.values[i + 1], expected[i].ident);
    // A free-angle work must not ask for tools by face number, as a face list would ignore the
    // tilt.
    EXPECT_FALSE(side_asked);
    EXPECT_EQ(fx.f("WX1").spec.label, "X (düzlem)");
    // A saw notch on face 7 still asks for the face's tools.
    Fixture saw("WType = S\nWSide = 7\n", app);
    saw.panel->show(&saw.work());
    EXPECT_TRUE(side_asked);
}

TEST(FormsPanel, RefusedFaceChangeShowsTheWorkFaceAgain) {
    Fixture fx;
    fx.write = false;  // the main window refuses (face 7 cancelled)
    fx.panel->show(&fx.work());
    // Entry order is not face order: face 6 comes before 3, and face 7 is entry 4.
    const Field& face = fx.f("WSide");
    EXPECT_EQ(face.entries,
              (std::vector<std::string>{"1 - Üst", "2 - Ön", "6 - Alt", "3 - Arka", "7 - Ara açılar"}));
    EXPECT_EQ(face.current, 0);
    // Drops the updates from building the card, so that the one checked below comes from the
    // refused choice.
    fx.port.updated.clear();
    fx.panel->choose(face.id, 4);
    ASSERT_EQ(fx.edits.size(), 1u);
    EXPECT_EQ(fx.edits[0].text, "7");
    EXPECT_EQ(fx.f("WSide").current, 0);
    // Nothing changed in the document, but the widget already displays face 7. Without this update
    // it would go on showing a face the work does not have.
    EXPECT_EQ(fx.port.updated, std::vector<std::uint64_t>{face.id});

    // A face that matches no entry shows the first one.
    Fixture end("WType = C\nWSide = 4\n");
    end.panel->show(&end.work());
    EXPECT_EQ(end.f("WSide").current, 0);
}

TEST(FormsPanel, ShowRebuildsAndDropsPendingCommits) {
    Fixture fx;
    fx.panel->show(&fx.work());
    // Starts a live commit that is still waiting when the card changes. Sent later, it would write
    // to a record that is no longer shown.
    fx.type("WX1", "250");
    fx.panel->show(&fx.cut());  // before the 60 ms
    fx.clock.advance(100);
    EXPECT_TRUE(fx.edits.empty());
    // The first card and a card for another record both begin at the top.
    EXPECT_EQ(fx.port.scroll_tops, (std::vector<bool>{true, true}));
    fx.panel->show(&fx.cut(), "info");
    EXPECT_FALSE(fx.port.scroll_tops.back());  // the same record keeps its scroll
    EXPECT_TRUE(fx.panel->has_info());
    fx.panel->show(&fx.cut());
    EXPECT_FALSE(fx.panel->has_info());  // empty info: no label on a cut card
    fx.panel->show(&fx.work());
    EXPECT_TRUE(fx.panel->has_info());  // always on works, empty
    EXPECT_EQ(fx.panel->info(), "");
    fx.panel->show(nullptr);
    EXPECT_EQ(fx.panel->kind(), CardKind::None);
    EXPECT_TRUE(fx.panel->fields().empty());
    // Nothing shown: no commit goes out.
    fx.panel->commit(1);
    EXPECT_TRUE(fx.edits.empty());

    // A live commit whose change rebuilds the panel ends cleanly.
    Fixture re;
    re.panel->show(&re.work());
    re.write = false;
    // Replaces the card from inside the edit callback, so the running commit must not touch the
    // old fields when it returns.
    re.hook = [&] { re.panel->show(&re.cut()); };
    re.type("WX1", "300");
    // Both texts fall due at the same moment; the first commit changes the card before the second
    // can run.
    re.type("WY1", "5");
    re.clock.advance(60);
    ASSERT_EQ(re.edits.size(), 1u);  // the rebuild dropped the other pending commit
    EXPECT_EQ(re.panel->kind(), CardKind::Cut);
}

// The shown work deleted, or the job reloaded, under the panel (the main
// window shows the next record only afterwards): nothing reads the freed
// record. A commit, a live commit or a refresh of it does nothing, and the
// next record shown is a new card, scrolled to its top.
TEST(FormsPanel, ShownRecordGoneByDeleteOrReload) {
    struct Case {
        const char* name;
        void (*drop)(Fixture& fx);
    };
    const Case cases[] = {
        {"delete", [](Fixture& fx) { fx.doc.delete_(fx.work()); }},
        {"reload", [](Fixture& fx) {
             fx.doc.job = engine_test::job_from_text(std::string(JOB) + ":WORK\nWType = C\nWSide = 1\n");
         }},
    };
    for (const Case& c : cases) {
        // The app has to exist before the fixture it belongs to, so the lookup goes through a
        // pointer that is filled in once the fixture is built.
        Fixture* self = nullptr;
        EditPanelApp app;
        // Looks the record up by id in the current job, so a deleted or reloaded work is not found
        // and no old pointer is used.
        app.find_record = [&self](std::uint64_t id) { return find_record(self->doc.job, id); };
        Fixture fx("WType = C\nWSide = 1\nWX1 = 100\nWY1 = 10\n", std::move(app));
        self = &fx;
        fx.panel->show(&fx.work());
        // Read before the drop, so that the commit afterwards refers to the field of the lost
        // record.
        const std::uint64_t x = fx.f("WX1").id;
        fx.type("WX1", "250");
        fx.port.focused = x;
        c.drop(fx);
        // The three ways a change could still go out are tried in turn: a commit, a toggle and the
        // live commit that is still waiting.
        fx.panel->commit(x);
        fx.panel->toggle(fx.f("WXMirror").id, true);
        fx.clock.advance(100);
        fx.panel->refresh_values();
        EXPECT_TRUE(fx.edits.empty()) << c.name;
        EXPECT_FALSE(fx.panel->record()) << c.name;
        fx.panel->show(&fx.cut());
        EXPECT_EQ(fx.panel->kind(), CardKind::Cut) << c.name;
        EXPECT_TRUE(fx.port.scroll_tops.back()) << c.name;
    }
}

TEST(FormsPanel, RefreshKeepsTheFocusedEntry) {
    Fixture fx;
    fx.panel->show(&fx.work(), "önce");
    const std::uint64_t x = fx.f("WX1").id;
    fx.port.focused = x;
    // Changed behind the panel's back, so the fields hold old texts until the refresh.
    fx.doc.set(fx.work(), "WX1", "Cut.CLength/2");
    fx.doc.set(fx.work(), "WHeight", "0-0");
    fx.doc.set(fx.work(), "WY1", "y-(0+(20))");
    fx.panel->refresh_values(std::string("sonra"));
    EXPECT_EQ(fx.f("WX1").text, "100");  // focused: not replaced
    EXPECT_EQ(fx.f("WY1").text, "20");
    EXPECT_EQ(fx.f("WHeight").text, "0-0");
    EXPECT_TRUE(fx.f("WHeight").zero);
    // A value of zero takes the zero style, but the text is an expression and not a plain number,
    // so its result is shown too.
    EXPECT_EQ(fx.f("WHeight").result, "= 0");
    EXPECT_EQ(fx.panel->info(), "sonra");
    // One entry: the first info text came with the card itself, and the refresh alone went through
    // set_info.
    EXPECT_EQ(fx.port.infos, std::vector<std::string>{"sonra"});
    // Without an info label the text is dropped.
    fx.panel->show(&fx.bar());
    fx.doc.set(fx.bar(), "BIdentno", "NEU");
    fx.panel->refresh_values(std::string("x"));
    EXPECT_EQ(fx.f("BIdentno").text, "NEU");
    EXPECT_FALSE(fx.panel->has_info());
    EXPECT_EQ(fx.port.infos.size(), 1u);
}

TEST(FormsPanel, CardsOfJobBarAndCut) {
    Fixture fx;
    // One panel takes the records in turn, and the kind of record decides the card and its fields.
    fx.panel->show(fx.doc.job.job.get());
    EXPECT_EQ(fx.panel->kind(), CardKind::Job);
    EXPECT_EQ(fx.f("JIdentNo").text, "P1");
    fx.type("info3", "Müşteri A");
    fx.clock.advance(100);
    EXPECT_TRUE(fx.edits.empty());  // text fields only commit on Return or focus-out
    fx.panel->commit(fx.f("info3").id);
    ASSERT_EQ(fx.edits.size(), 1u);
    EXPECT_EQ(fx.edits[0].text, "Müşteri A");

    fx.panel->show(&fx.bar());
    EXPECT_EQ(fx.panel->fields().size(), 8u);
    EXPECT_FALSE(fx.f("BDisable").on);
    fx.panel->show(&fx.cut());
    EXPECT_EQ(fx.panel->fields().size(), 7u);
    EXPECT_EQ(fx.f("CAngleLV").text, "45");
}

TEST(FormsPanel, CutPreviewFollowsTheTypedTexts) {
    auto section = std::make_shared<ProfileSection>();
    int section_calls = 0;
    EditPanelApp app;
    app.section_for = [&](BarRec&) -> std::shared_ptr<const ProfileSection> {
        // The first request gives a section and later ones throw, so one test covers both the
        // normal and the failing case.
        if (++section_calls > 1) throw InvalidValue("kaputt");
        return section;
    };
    Fixture fx("WType = C\n", app);
    fx.panel->show(&fx.cut());
    ASSERT_EQ(fx.port.previews.size(), 1u);  // once after the card is built
    CutPreviewScene s = fx.port.previews[0];
    EXPECT_EQ(s.title, "3B KESİM  ·  SOL 45°  /  SAĞ 90°");
    EXPECT_EQ(s.length, 1000);
    EXPECT_EQ(s.width, 50);
    EXPECT_EQ(s.height, 40);
    EXPECT_EQ(s.section, section);
    EXPECT_EQ(s.angles, (CutAngles{90, 90, 45, 90}));

    // Nothing is stored from here on, so the changes in the scenes can only come from the typed
    // texts.
    fx.write = false;
    fx.type("CAngleRV", "60+7.5");
    ASSERT_EQ(fx.port.previews.size(), 2u);
    s = fx.port.previews[1];
    EXPECT_EQ(s.title, "3B KESİM  ·  SOL 45°  /  SAĞ 67.5°");
    // A failing section costs just the outline; title, size and angles are still drawn.
    EXPECT_EQ(s.section, nullptr);  // section_for failed
    fx.type("CLength", "Bar.BWidth*");  // does not evaluate: stored length
    EXPECT_EQ(fx.port.previews.back().length, 1000);
    fx.type("CLength", "Bar.BWidth*2");
    // 50 x 2 = 100. The -5 that follows evaluates too, but is raised to a length of 1.
    EXPECT_EQ(fx.port.previews.back().length, 100);
    fx.type("CLength", "-5");
    EXPECT_EQ(fx.port.previews.back().length, 1);
    fx.type("CDescription", "ad");  // other fields do not redraw
    // One scene from building the card and one for each of the four edits to an angle or the
    // length.
    EXPECT_EQ(fx.port.previews.size(), 5u);
}

TEST(FormsPanel, MacroGroupPosition) {
    Fixture fx(
        "WType = C\nWSide = 1\nWX1 = 100\nWY1 = 10\nWKelvioMacroInstance = m1\nWMacroName = Kapı\n"
        ":WORK\nWType = D\nWSide = 1\nWX1 = 150\nWY1 = 10\nWKelvioMacroInstance = m1\nWMacroName = Kapı\n");
    // Both works carry the same instance m1, so the tree joins them into one row with a group.
    std::vector<MacroRow> rows = macro_tree(fx.cut());
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_TRUE(rows[0].group);
    fx.panel->show(rows[0].group);
    EXPECT_EQ(fx.panel->kind(), CardKind::Group);
    EXPECT_EQ(fx.panel->title(), "Makro · Kapı");
    EXPECT_TRUE(fx.panel->has_info());
    EXPECT_EQ(fx.panel->group_texts(), (std::array<std::string, 3>{"100", "0", "0"}));

    // A text that is no number brings an error box and moves nothing. The typed text stays for
    // correction, and the widgets get no new texts.
    fx.panel->group_typed(0, "abc");
    fx.panel->apply_group_position();
    ASSERT_EQ(fx.boxes.calls.size(), 1u);
    EXPECT_EQ(fx.boxes.calls[0].kind, "error");
    EXPECT_EQ(fx.boxes.calls[0].title, "Makro konumu");
    EXPECT_FALSE(fx.boxes.calls[0].text.empty());
    EXPECT_EQ(fx.panel->group_texts()[0], "abc");
    EXPECT_TRUE(fx.port.group_texts.empty());

    // A decimal comma is accepted. After the move the texts return in normal form, so 120,5 is
    // shown as 120.5.
    fx.panel->group_typed(0, "120,5");
    fx.panel->group_typed(2, "-2");
    fx.panel->apply_group_position();
    EXPECT_EQ(fx.boxes.calls.size(), 1u);
    EXPECT_EQ(fx.work().f("WX1"), 120.5);
    ASSERT_EQ(fx.port.group_texts.size(), 1u);
    EXPECT_EQ(fx.port.group_texts[0], (std::array<std::string, 3>{"120.5", "0", "-2"}));

    // A position typed without Return goes in when the window leaves the
    // group, by the same rule; nothing typed, or the shown texts typed
    // again, moves nothing.
    fx.panel->commit_pending_group();
    // Y already shows 0, so typing it again leaves nothing to apply.
    fx.panel->group_typed(1, "0");
    fx.panel->commit_pending_group();
    EXPECT_EQ(fx.port.group_texts.size(), 1u);
    fx.panel->group_typed(0, "200");
    fx.panel->commit_pending_group();
    EXPECT_EQ(fx.work().f("WX1"), 200.0);
    ASSERT_EQ(fx.port.group_texts.size(), 2u);
    EXPECT_EQ(fx.port.group_texts[1], (std::array<std::string, 3>{"200", "0", "-2"}));
    fx.panel->commit_pending_group();  // applied: nothing left
    EXPECT_EQ(fx.port.group_texts.size(), 2u);
    // Leaving the group with a bad text reports it just as the explicit apply does, and the works
    // stay at 200.
    fx.panel->group_typed(0, "abc");
    fx.panel->commit_pending_group();
    EXPECT_EQ(fx.boxes.calls.size(), 2u);
    EXPECT_EQ(fx.boxes.calls.back().title, "Makro konumu");
    EXPECT_EQ(fx.work().f("WX1"), 200.0);
}

TEST(FormsPanel, DepthTableButton) {
    std::vector<WorkRec*> asked;
    EditPanelApp app;
    app.edit_depth_table = [&](WorkRec& w) { asked.push_back(&w); };
    // Two depth rows, numbered 0 and 1, are what the button counts as "2 kademe".
    Fixture fx("WType = C\nWDT0D = 2\nWDT0M = 1\nWDT1D = 5\nWDT1M = 1\n", app);
    fx.panel->show(&fx.work());
    EXPECT_EQ(fx.f("WDT").depth, "2 kademe");
    fx.panel->press_depth_table(fx.f("WDT").id);
    // The handler receives the shown work itself, so its changes go straight to the document's
    // record.
    EXPECT_EQ(asked, std::vector<WorkRec*>{&fx.work()});
    Fixture bare("WType = C\n");
    bare.panel->show(&bare.work());
    EXPECT_EQ(bare.f("WDT").depth, "tek kademe");
    bare.panel->press_depth_table(bare.f("WDT").id);  // no main window: nothing
}

}  // namespace
}  // namespace kelvio::app
