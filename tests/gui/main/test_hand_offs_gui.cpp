// The main window's field edits, work extra panel, dialog hand-offs and CAD
// editor hand-off against a real display.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/main/main.hpp"
#include "app/fields/edits.hpp"
#include "app/plan/edit.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/desktop/sektra_bridge.hpp"
#include "kelvio/platform/process.hpp"
#include "support/fake_editor.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::FakeEditor;
using kelvio::testing::MainWindowDriver;
using kelvio::testing::pump_until;
namespace fs = std::filesystem;

namespace {

// 50 wide, 70 high: the top stands at Z 70 for Y below 25 and at Z 60 beyond.
ProfileSection stepped() {
    return ProfileSection{{{{0, 0}, {50, 0}, {50, 60}, {25, 60}, {25, 70}, {0, 70}, {0, 0}}}, {}, 50, 70, ""};
}

// The work extra panel's Z read-out (".workx.row.z" under the field editor)
// among the window's widgets; "" when no panel shows one.
std::string z_readout(tk::Interp& ip, const std::string& root = ".") {
    for (const auto& c : ip.split_list(ip.call({"winfo", "children", root}))) {
        if (c.ends_with(".workx.row.z")) return c;
        if (std::string found = z_readout(ip, c); !found.empty()) return found;
    }
    return {};
}

class MainWire : public kelvio::testing::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        fs::create_directories(dir / "dxf");
        write_file_durable(dir / "dxf" / "STEP.dxf", section_dxf(stepped()));
    }
    // A window on a job with one STEP bar (50 x 70, a section in the DXF
    // folder) and one top-face work.
    std::unique_ptr<MainWindowDriver> window(tk::Interp& ip, const std::string& work_y = "10") {
        auto w = std::make_unique<MainWindowDriver>(ip, "", prompter, dir);
        w->presenter().store_setting("dxf_dir", utf8_of(dir / "dxf"));
        w->presenter().store_setting("auto_z", true);
        w->presenter().sections()->clear_cache();
        w->presenter().replace_document(Document::new_());
        BarRec& bar = w->doc().add_bar("STEP", 50, 70);
        CutRec& cut = w->doc().add_cut(bar, 1000);
        w->doc().add_work(cut, "C", 1, {{"WY1", work_y}, {"WHeight", "0"}, {"WW1", "4"}});
        w->rebuild_tree();
        w->select(PlanItem(&bar));  // nothing of the replaced document stays selected
        return w;
    }
    WorkRec& work(MainWindowDriver& w) { return *w.doc().job.bars.at(0)->cuts.at(0)->works.at(0); }
    // Destroys every top-level window but the root once there is one (a
    // cancelled dialog), recording their titles.
    static std::unique_ptr<kelvio::testing::DriveWhen> close_dialogs(tk::Interp& ip, std::vector<std::string>& seen) {
        const auto dialogs = [&ip] {
            std::vector<std::string> out;
            for (const std::string& c : ip.split_list(ip.call({"winfo", "children", "."})))
                if (ip.call({"winfo", "class", c}) == "Toplevel") out.push_back(c);
            return out;
        };
        const auto close = [&ip, &seen, dialogs] {
            for (const std::string& c : dialogs()) {
                seen.push_back(ip.call({"wm", "title", c}));
                ip.call({"destroy", c});
            }
        };
        return std::make_unique<kelvio::testing::DriveWhen>(ip, [dialogs] { return !dialogs().empty(); }, close, close);
    }
};

}  // namespace

TEST_F(MainWire, FieldEditsMoveYAndSeatZ) {
    KELVIO_NEED_TK(ip);
    auto w = window(ip, "10");
    WorkRec& wk = work(*w);
    w->select(PlanItem(&wk));

    // Top to bottom keeps the rear distance; top to front puts it on the centre.
    w->fields().on_change(PanelItem(&wk), "WY1", std::string("y-(0+(12))"));
    w->fields().on_change(PanelItem(&wk), "WSide", std::string("6"));
    EXPECT_EQ(wk.s("WY1"), "(0+(12))-y");
    w->fields().on_change(PanelItem(&wk), "WSide", std::string("1"));
    EXPECT_EQ(wk.s("WY1"), "y-(0+(12))");

    // A WY1 edit seats the work on the section's surface (Y 40 lies on the
    // lower step); a Z typed by hand stays until the snap button.
    w->fields().on_change(PanelItem(&wk), "WY1", std::string("40"));
    EXPECT_EQ(wk.s("WHeight"), "-10");
    w->fields().on_change(PanelItem(&wk), "WHeight", std::string("-3"));
    w->fields().on_change(PanelItem(&wk), "WY1", std::string("10"));
    EXPECT_EQ(wk.s("WHeight"), "-3");
    w->fields()._snap_z(wk);
    EXPECT_EQ(wk.s("WHeight"), "0");
    w->fields().on_change(PanelItem(&wk), "WY1", std::string("40"));
    EXPECT_EQ(wk.s("WHeight"), "-10");

    // With the setting off an edit leaves Z alone.
    w->presenter().store_setting("auto_z", false);
    w->fields().on_change(PanelItem(&wk), "WY1", std::string("10"));
    EXPECT_EQ(wk.s("WHeight"), "-10");

    // The edit panel's Z read-out follows the edits.
    const std::string z = z_readout(ip);
    ASSERT_FALSE(z.empty());
    EXPECT_EQ(ip.call({z, "cget", "-text"}), w->fields().work_extra_text(wk));
    EXPECT_NE(w->fields().work_extra_text(wk).find("Z = 0 mm   (şu an -10)"), std::string::npos);
    EXPECT_TRUE(prompter.calls.empty());
}

TEST_F(MainWire, SawNotchCannotGoToFreeFace) {
    KELVIO_NEED_TK(ip);
    auto w = window(ip);
    WorkRec& wk = work(*w);
    w->doc().set(wk, "WType", "S");
    w->select(PlanItem(&wk));
    w->fields().on_change(PanelItem(&wk), "WSide", std::string("7"));
    EXPECT_EQ(wk.side(), 1);
    ASSERT_EQ(prompter.of_kind("info").size(), 1u);
    EXPECT_EQ(prompter.of_kind("info")[0].title, "Ara açılar");
    EXPECT_EQ(prompter.of_kind("info")[0].text, "Kertme sabit testere çevrimini kullanır. Standart bir yüz seçin.");
}

TEST_F(MainWire, WorkExtraPanelSwitchAndSnapButton) {
    KELVIO_NEED_TK(ip);
    auto w = window(ip, "40");
    WorkRec& wk = work(*w);
    w->doc().set(wk, "WHeight", "-3");
    w->select(PlanItem(&wk));
    kelvio::testing::settle(ip);
    const std::string z = z_readout(ip);
    ASSERT_FALSE(z.empty());
    const std::string row = z.substr(0, z.rfind('.'));
    EXPECT_EQ(ip.call({row + ".auto", "cget", "-text"}), "otomatik oturt");
    EXPECT_EQ(ip.call({row + ".snap", "cget", "-text"}), "⤓ Yüzeye oturt");

    // The switch stores the flag and writes the settings file.
    ip.call({row + ".auto", "invoke"});
    EXPECT_FALSE(w->cfg()["auto_z"].get<bool>());
    ASSERT_TRUE(fs::exists(CFG_FILE));
    EXPECT_FALSE(nlohmann::json::parse(read_file(CFG_FILE)).at("auto_z").get<bool>());

    // The snap button seats the work even with the switch off.
    ip.call({row + ".snap", "invoke"});
    EXPECT_EQ(wk.s("WHeight"), "-10");

    // A bar whose size differs from its section shows the warning; it sets
    // the bar to the section's size.
    BarRec& bar = *w->doc().job.bars.at(0);
    w->doc().set(bar, "BWidth", "60");
    w->select(PlanItem(&wk));
    const std::string shown = z_readout(ip);
    const std::string warn = shown.substr(0, shown.rfind(".row")) + ".warn";
    ASSERT_TRUE(ip.exists(warn));
    EXPECT_EQ(ip.call({warn, "cget", "-text"}),
              "⚠ Bar ölçüsü 60×70, DXF 50.00×70.00 - yüzey kayıyor.  Bar'ı DXF'e eşitle");
    ip.call({warn, "invoke"});
    EXPECT_EQ(bar.f("BWidth"), 50.0);
}

namespace {

// The work extra panel as shown: under its frame, per widget in tree order,
// its path below the frame, class, text and whether it is placed.
std::vector<std::string> work_extra_dump(tk::Interp& ip, const std::string& root) {
    std::vector<std::string> out;
    std::string panel;
    std::function<void(const std::string&)> find = [&](const std::string& p) {
        if (!panel.empty()) return;
        if (p.ends_with(".workx")) panel = p;
        for (const auto& c : ip.split_list(ip.call({"winfo", "children", p}))) find(c);
    };
    find(root);
    if (panel.empty()) return {"no panel"};
    std::function<void(const std::string&)> walk = [&](const std::string& p) {
        std::string text;
        try {
            text = ip.call({p, "cget", "-text"});
        } catch (const tk::TclError&) {
        }
        out.push_back(p.substr(panel.size()) + " " + ip.call({"winfo", "class", p}) + " [" + text + "] " +
                      ip.call({"winfo", "manager", p}));
        for (const auto& c : ip.split_list(ip.call({"winfo", "children", p}))) walk(c);
    };
    walk(panel);
    return out;
}

}  // namespace

TEST_F(MainWire, WorkExtraPanelOfTheLastWorkShowsTheNextAsAFreshOne) {
    KELVIO_NEED_TK(first_ip);
    // Each window on an interpreter of its own (one main window each).
    std::unique_ptr<tk::Interp> own;
    tk::Interp* ipp = &first_ip;
    auto next_ip = [&]() -> tk::Interp& {
        if (ipp == &first_ip) return first_ip;
        own = kelvio::testing::make_tk();
        ipp = own.get();
        return *ipp;
    };
    // A top-face work (from the fixture), another one, a free-angle one and a
    // front-face one; from step 5 on, a bar that differs from its section.
    auto make = [&] {
        auto m = window(next_ip(), "40");
        ipp = nullptr;  // the next window takes a new interpreter
        CutRec& cut = *m->doc().job.bars.at(0)->cuts.at(0);
        m->doc().add_work(cut, "D", 1, {{"WY1", "10"}, {"WHeight", "-3"}, {"WW1", "6"}});
        m->doc().add_work(cut, "D", 7, {{"WPAngleX", "30"}, {"WW1", "6"}});
        m->doc().add_work(cut, "R", 2, {{"WY1", "20"}, {"WW1", "10"}, {"WW2", "5"}});
        m->rebuild_tree();
        return m;
    };
    auto shown_work = [](MainWindowDriver& m, int i) -> WorkRec& {
        return *m.doc().job.bars.at(0)->cuts.at(0)->works.at(static_cast<std::size_t>(i));
    };
    auto show = [&](MainWindowDriver& m, std::size_t k, int i) {
        if (k == 5) m.doc().set(*m.doc().job.bars.at(0), "BWidth", "60");
        m.select(PlanItem(&shown_work(m, i)));
        kelvio::testing::settle(m.interp());
        return work_extra_dump(m.interp(), m.editor().path());
    };
    auto snap = [&](MainWindowDriver& m) {
        const std::string z = z_readout(m.interp());
        const std::string row = z.substr(0, z.rfind('.'));
        m.interp().call({row + ".snap", "invoke"});
        return shown_work(m, 1).s("WHeight");
    };
    // Works of the same face kind after each other, the free-angle face
    // between them, and back.
    const std::vector<int> order = {0, 1, 3, 2, 0, 2, 1};
    std::vector<std::vector<std::string>> kept;
    std::string kept_snap, first_height;
    {
        auto w = make();
        for (std::size_t k = 0; k < order.size(); ++k) kept.push_back(show(*w, k, order[k]));
        kept_snap = snap(*w);  // the kept panel's button seats the work shown now
        first_height = shown_work(*w, 0).s("WHeight");
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        std::unique_ptr<MainWindowDriver> fresh;
        fresh = make();
        if (k >= 5) fresh->doc().set(*fresh->doc().job.bars.at(0), "BWidth", "60");
        EXPECT_EQ(kept[k], show(*fresh, k, order[k]));
        if (k + 1 == order.size()) {
            EXPECT_EQ(kept_snap, snap(*fresh));
            EXPECT_NE(kept_snap, "-3");
        }
    }
    EXPECT_EQ(first_height, "0");
}

TEST_F(MainWire, CancelledDepthTableKeepsTheWork) {
    KELVIO_NEED_TK(ip);
    auto w = window(ip, "40");
    WorkRec& wk = work(*w);
    w->doc().set(wk, "WDepth", "5");
    w->select(PlanItem(&wk));
    std::vector<std::string> seen;
    const auto closer = close_dialogs(ip, seen);
    w->fields().edit_depth_table(wk);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_TRUE(wk._preview_steps.empty());
    EXPECT_EQ(wk.s("WDepth"), "5");
    EXPECT_EQ(wk.s("WHeight"), "0");
}

TEST_F(MainWire, ProfileCommandOpensTheLibraryWindow) {
    KELVIO_NEED_TK(ip);
    auto w = window(ip);
    BarRec& bar = *w->doc().job.bars.at(0);
    w->select(PlanItem(&bar));
    std::vector<std::string> seen;
    const auto closer = close_dialogs(ip, seen);
    w->show_profiles();
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(bar.s("BIdentno"), "STEP");
    EXPECT_TRUE(prompter.calls.empty());
}

TEST_F(MainWire, CadHandoffAnswersAnExportAndResizesTheBars) {
    KELVIO_NEED_TK(ip);
    auto w = window(ip, "40");
    auto alive = std::make_shared<bool>(true);
    int launches = 0;
    w->presenter().use_cad_editor(dir / "kelvio", [alive, &launches](CadSession& s) {
        ++launches;
        s.process = std::make_shared<FakeEditor>(alive);
        return s.process;
    });
    w->select(PlanItem(w->doc().job.bars.at(0).get()));
    w->open_cad();
    ASSERT_NE(w->presenter().cad(), nullptr);
    CadSession* session = w->presenter().cad()->session();
    ASSERT_NE(session, nullptr);
    const fs::path folder = session->directory;
    EXPECT_EQ(folder.parent_path(), dir / "kelvio" / "cad-sessions");
    // The current bar's code and its section's drawing go to the editor.
    EXPECT_EQ(session->data().at("ident"), "STEP");
    EXPECT_TRUE(fs::exists(folder / "input.dxf"));

    // The editor exports a wider drawing of the profile.
    ProfileSection wide = stepped();
    for (auto& p : wide.loops[0]) p.x = p.x * 1.5;
    wide.width = 75;
    const std::string name = "export-" + std::string(32, 'a') + ".dxf";
    write_file_durable(folder / name, section_dxf(wide));
    const std::string id(32, 'b');
    nlohmann::json req = {{"token", session->token},
                          {"id", id},
                          {"payload", {{"action", "export"}, {"ident", "STEP"}, {"file", name}}}};
    write_file_durable(folder / ("request-" + id + ".json"), req.dump());

    const fs::path response = folder / ("response-" + id + ".json");
    pump_until(ip, [&] { return fs::exists(response); });
    ASSERT_TRUE(fs::exists(response));
    const auto answer = nlohmann::json::parse(read_file(response));
    EXPECT_TRUE(answer.at("ok").get<bool>()) << answer.dump();
    EXPECT_DOUBLE_EQ(answer.at("width").get<double>(), 75.0);
    EXPECT_EQ(launches, 1);

    // The library holds the drawing and the bar took its size.
    const auto entry = w->presenter().profile_store().find_profile("step");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->width(), 75.0);
    EXPECT_EQ(w->doc().job.bars.at(0)->s("BWidth"), "75");
    EXPECT_EQ(w->doc().job.bars.at(0)->s("BHeight"), "70");

    // A second call only brings the editor to the front.
    w->open_cad();
    EXPECT_TRUE(fs::exists(folder / "focus.json"));
    EXPECT_EQ(launches, 1);

    // The session is forgotten once the editor has ended.
    *alive = false;
    pump_until(ip, [&] { return !w->presenter().cad()->active(); });
    EXPECT_FALSE(w->presenter().cad()->active());
    EXPECT_TRUE(prompter.calls.empty());
}

TEST_F(MainWire, CadLaunchFailureShowsTheBox) {
    KELVIO_NEED_TK(ip);
    auto w = window(ip);
    w->presenter().use_cad_editor(dir / "kelvio", [](CadSession&) -> std::shared_ptr<platform::ChildProcess> {
        throw NotFound(std::string(EDITOR_NOT_FOUND));
    });
    w->open_cad();  // the selected bar: STEP
    pump_until(ip, [&] { return !prompter.calls.empty(); });
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].title, "DXF çiz");
    EXPECT_EQ(prompter.of_kind("error")[0].text, std::string(EDITOR_NOT_FOUND));
    EXPECT_FALSE(w->presenter().cad()->active());
}

TEST_F(MainWire, CtrlDOnAWorkOpensTheDepthTable) {
    KELVIO_NEED_TK(ip);
    auto w = window(ip, "40");
    WorkRec& wk = work(*w);
    w->select(PlanItem(&wk));
    std::vector<std::string> seen;
    const auto closer = close_dialogs(ip, seen);
    w->edits().edit_depth_or_duplicate();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Derinlik tablosu");
    EXPECT_EQ(w->doc().job.bars.at(0)->cuts.at(0)->works.size(), 1u);
}

// The commands on the current bar (the section box, the CAD editor) take the
// selection's bar, the bar of a selected cut or work, else the job's last bar.
TEST_F(MainWire, BarCommandsTakeTheSelectionsBarElseTheLastBar) {
    KELVIO_NEED_TK(ip);
    auto w = window(ip);
    MainPresenter& p = w->presenter();
    BarRec& first = *p.doc().job.bars.at(0);
    BarRec& last = p.doc().add_bar("LAST", 40, 40);
    p.doc().add_cut(last, 500);
    w->rebuild_tree();
    const struct {
        const char* name;
        PlanItem sel;
        const char* bar;
    } cases[] = {
        {"the job record", PlanItem(p.doc().job.job.get()), "LAST"},
        {"a cut of the first bar", PlanItem(first.cuts.at(0).get()), "STEP"},
        {"a work of the first bar", PlanItem(first.cuts.at(0)->works.at(0).get()), "STEP"},
        {"the first bar", PlanItem(&first), "STEP"},
        {"the last bar", PlanItem(&last), "LAST"},
    };
    const std::optional<fs::path> cancelled;  // the DXF file box is cancelled
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->select(c.sel);
        prompter.calls.clear();
        prompter.answers.clear();
        prompter.answer(cancelled);
        w->assign_dxf();
        ASSERT_EQ(prompter.calls.size(), 1u);
        EXPECT_EQ(prompter.calls[0].kind, "open_file");
        EXPECT_EQ(prompter.calls[0].title, std::string(c.bar) + " için DXF kesit seçin");
    }

    // The CAD editor opens on the profile of the selected cut's bar.
    auto alive = std::make_shared<bool>(true);
    p.use_cad_editor(dir / "kelvio", [alive](CadSession& s) {
        s.process = std::make_shared<FakeEditor>(alive);
        return s.process;
    });
    w->select(PlanItem(first.cuts.at(0).get()));
    w->open_cad();
    ASSERT_NE(p.cad(), nullptr);
    ASSERT_NE(p.cad()->session(), nullptr);
    EXPECT_EQ(p.cad()->session()->data().at("ident"), "STEP");
    *alive = false;
    pump_until(ip, [&] { return !p.cad()->active(); });
}
