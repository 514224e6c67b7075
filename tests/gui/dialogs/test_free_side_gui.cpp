// The free-angle plane dialog on a real display: entries, presets, a click
// on the section, the live preview and the answer.
#include "support/gui.hpp"

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/free_side_view.hpp"
#include "app/shell/theme.hpp"
#include "support/engine.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::settle;
using kelvio::testing::wait_mapped;
using kelvio::testing::pump_until;

namespace {

// Runs the free-angle dialog against a small host whose callbacks hand out a section and record
// what the dialog sends back. job() supplies one bar with one cut and one work, and host_for()
// ties the callbacks to a Seen record, which has to outlive the dialog because it is captured by
// reference. Both tests show the root window, wait for the first preview and then work the
// widgets. They end by closing the dialog through a key binding and checking its answer and the
// number of view refreshes.
JbxJob job() {
    return engine_test::job_from_text(
        ":JOB\nJIdentNo = P\n:BAR\nBWidth = 60\nBHeight = 40\nBLength = 6000\n:CUT\nCLength = 1000\n"
        ":WORK\nWType = C\nWSide = 2\nWX1 = 100\nWY1 = -10\nWW1 = 10\n");
}

// A hollow 60 by 40 rectangle whose inner loop lies 10 inside the outer one. Width and height
// repeat the extent of the outer loop and must change with it.
ProfileSection box() {
    ProfileSection s;
    s.loops = {{{0, 0}, {60, 0}, {60, 40}, {0, 40}, {0, 0}}, {{10, 10}, {50, 10}, {50, 30}, {10, 30}, {10, 10}}};
    s.width = 60;
    s.height = 40;
    return s;
}

// Runs the bound script directly, so it needs no keyboard focus. Tk fills in no % fields this way,
// so it suits bindings that do without them. A failed ASSERT leaves this helper, not the test that
// called it.
void fire(tk::Interp& ip, const std::string& widget, const std::string& sequence) {
    const std::string script = ip.call({"bind", widget, sequence});
    ASSERT_FALSE(script.empty()) << sequence;
    ip.eval(script);
}

struct Seen {
    std::vector<ValueMap> previews;
    int updates = 0;
};

app::FreeSideHost host_for(Seen& seen, bool with_section) {
    app::FreeSideHost host;
    host.section_for = [with_section](BarRec&) -> std::optional<ProfileSection> {
        // Without a section the dialog falls back to a schematic one and says so in its hint.
        if (!with_section) return std::nullopt;
        return box();
    };
    host.preview_free_side = [&seen](CutRec&, WorkRec&, const ValueMap& d) { seen.previews.push_back(d); };
    host.update_views = [&seen] { ++seen.updates; };
    return host;
}

// Tk keeps a transient window unmapped while its master is withdrawn, so the root is shown and
// mapped before a dialog is opened.
void prepare(tk::Interp& ip) {
    theme::apply(ip);
    ip.call({"wm", "geometry", ".", "300x200+0+0"});
    ip.call({"wm", "deiconify", "."});
    wait_mapped(ip, ".");
}

}  // namespace

TEST(FreeSideGui, PresetClickTypeAndApply) {
    KELVIO_NEED_TK(ip);
    prepare(ip);
    JbxJob j = job();
    CutRec* cut = j.bars[0]->cuts[0].get();
    Seen seen;
    MachineSetup setup = engine_test::make_setup({engine_test::make_tool(4, 8, "MILL", 7)});
    app::FreeSideDialog dlg(ip, ".", cut, cut->works[0].get(), host_for(seen, true), &setup);
    // The first preview comes through the event loop. This is an ASSERT because previews.back() is
    // read further down and needs an element.
    ASSERT_TRUE(pump_until(ip, [&] { return !seen.previews.empty(); }));
    const std::string& w = dlg.window();
    EXPECT_EQ(ip.call({"wm", "title", w}), "Ara açılar · Çalışma düzlemi");
    EXPECT_EQ(ip.call({"wm", "minsize", w}), "810 535");
    EXPECT_EQ(ip.call({dlg.entry(1), "get"}), "30");
    EXPECT_EQ(ip.call({dlg.hint_label(), "cget", "-text"}), "Kesitte bir kenara tıklayarak düzlemi seçin.");
    EXPECT_FALSE(dlg.zero_button().empty());
    EXPECT_EQ(ip.call({dlg.status_label(), "cget", "-text"}), "Bu açıya tanımlı takım  T4");
    EXPECT_FALSE(ip.split_list(ip.call({dlg.canvas(), "find", "all"})).empty());
    // The first preset is marked as soon as the dialog opens, before a button is pressed.
    EXPECT_EQ(ip.call({dlg.preset_button(0), "cget", "-background"}), theme::free_side::PRESET_CHOSEN_BG);

    // A preset writes the entries and marks its button.
    ip.call({dlg.preset_button(1), "invoke"});
    settle(ip);
    EXPECT_EQ(ip.call({dlg.entry(1), "get"}), "60");
    EXPECT_EQ(ip.call({dlg.entry(3), "get"}), "45");
    EXPECT_EQ(ip.call({dlg.preset_button(1), "cget", "-background"}), theme::free_side::PRESET_CHOSEN_BG);
    // The mark moves: choosing preset 1 takes it off preset 0.
    EXPECT_EQ(ip.call({dlg.preset_button(0), "cget", "-background"}), theme::free_side::PRESET_BG);
    EXPECT_EQ(ip.call({dlg.angle_label(), "cget", "-text"}), "A  45°");
    // The entry shows 45, while the value map carries the same angle as 45.0.
    EXPECT_EQ(seen.previews.back().get("WPAngleX"), "45.0");

    // A click on the front edge of the section.
    const tk::Point front = dlg.editor().to_screen(0, 20);
    // The point (0, 20) is halfway up the left side of the 40 high box. Choosing that edge turns
    // the angle from 45 to 90.
    ip.call({"event", "generate", dlg.canvas(), "<Button-1>", "-x", std::to_string(static_cast<int>(front.x)),
             "-y", std::to_string(static_cast<int>(front.y))});
    settle(ip);
    EXPECT_EQ(ip.call({dlg.entry(3), "get"}), "90");

    // Invalid typing disables the answer.
    ip.call({dlg.entry(3), "delete", "0", "end"});
    ip.call({dlg.entry(3), "insert", "0", "400"});
    settle(ip);
    EXPECT_EQ(ip.call({dlg.ok_button(), "instate", "disabled"}), "1");
    EXPECT_EQ(ip.call({dlg.status_label(), "cget", "-text"}),
              "X, Y ve Z için sayı, A için 0–360° arasında açı girin.");
    // 270 is back inside the range of 0 to 360, and the 12,5 typed into the first entry tests a
    // decimal comma. Both must be accepted before the OK button is enabled again.
    ip.call({dlg.entry(3), "delete", "0", "end"});
    ip.call({dlg.entry(3), "insert", "0", "270"});
    ip.call({dlg.entry(0), "delete", "0", "end"});
    ip.call({dlg.entry(0), "insert", "0", "12,5"});
    settle(ip);
    EXPECT_EQ(ip.call({dlg.ok_button(), "instate", "disabled"}), "0");
    // The final true gives the shell exit status 0, since Tcl's exec raises an error on a nonzero
    // one. A machine without the capture tool therefore still passes.
    ip.call({"exec", "sh", "-c", "command -v import >/dev/null && import -window root /tmp/free_side.png || true"});

    // Return applies; the views are refreshed once.
    fire(ip, w, "<Return>");
    pump_until(ip, [&] { return !dlg.is_open(); });
    EXPECT_FALSE(dlg.is_open());
    ASSERT_TRUE(dlg.result);
    // The comma typed as 12,5 arrives as a point, so the stored text does not depend on how the
    // user wrote it.
    EXPECT_EQ(dlg.result->get("WPTransX"), "12.5");
    EXPECT_EQ(dlg.result->get("WPAngleX"), "270.0");
    EXPECT_EQ(dlg.result->get("WHeight"), "0");
    // The edits above sent previews but no refresh; the one counted here comes with closing.
    EXPECT_EQ(seen.updates, 1);
}

TEST(FreeSideGui, EscapeWithoutSectionGivesNoAnswer) {
    KELVIO_NEED_TK(ip);
    prepare(ip);
    JbxJob j = job();
    CutRec* cut = j.bars[0]->cuts[0].get();
    Seen seen;
    // The setup argument is left out, so there is no tool to match the angle and the status line
    // asks for a tool setup.
    app::FreeSideDialog dlg(ip, ".", cut, cut->works[0].get(), host_for(seen, false));
    ASSERT_TRUE(pump_until(ip, [&] { return !seen.previews.empty(); }));
    EXPECT_EQ(ip.call({dlg.hint_label(), "cget", "-text"}), "Profil kesiti bulunamadı. Şematik kesit gösteriliyor.");
    EXPECT_EQ(ip.call({dlg.status_label(), "cget", "-text"}),
              "Bu açıya tanımlı etkin takım yok. NC için takım ayarı gerekli.");
    fire(ip, dlg.window(), "<Escape>");
    pump_until(ip, [&] { return !dlg.is_open(); });
    EXPECT_FALSE(dlg.is_open());
    EXPECT_FALSE(dlg.result);
    // Closing without an answer refreshes the views once too, just as applying does.
    EXPECT_EQ(seen.updates, 1);
}
