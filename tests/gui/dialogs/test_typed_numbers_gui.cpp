// Every dialog that reads a typed number on a real display: a value without
// a finite number (an overflow, "inf", "nan") gets the dialog's own answer to
// a text that is no number, and nothing it would write changes.
#include "support/gui.hpp"

#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/depthdlg_view.hpp"
#include "app/dialogs/free_side_view.hpp"
#include "app/dialogs/settings_view.hpp"
#include "app/sections/library_window_view.hpp"
#include "app/shell/theme.hpp"
#include "app/tools/tooldlg_view.hpp"
#include "app/tools/tooleditor_view.hpp"
#include "support/common.hpp"
#include "support/engine.hpp"
#include "tk/fakes.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::fire;
using kelvio::testing::pump_until;
using kelvio::testing::settle;
using kelvio::testing::wait_mapped;

namespace {

// 1e400, 9e999 and -1e400 lie beyond the range of a double, which ends near 1.8e308, so a parser
// may turn them into infinity. "inf" and "nan" are words that the C library's number parsing
// accepts although no finite number comes out.
const char* const BAD[] = {"1e400", "inf", "nan", "-1e400", "9e999"};

// One bar with one cut and one work, so the checks can take index 0 at each level. The work has a
// WDepth of 5 and no WDT0D, which lets the depth check tell an untouched record from a written
// one.
JbxJob job() {
    return engine_test::job_from_text(
        ":JOB\nJIdentNo = P\n:BAR\nBWidth = 60\nBHeight = 40\nBLength = 6000\n:CUT\nCLength = 1000\n"
        ":WORK\nWType = C\nWSide = 2\nWX1 = 100\nWY1 = -10\nWW1 = 10\nWDepth = 5\n");
}

// Replaces the whole text, since an insert alone would put the new text in front of the old.
// Settling afterwards lets the dialog's pending reactions to the change run before the caller
// presses a button or reads a state.
void type_into(tk::Interp& ip, const std::string& entry, const std::string& text) {
    ip.call({entry, "delete", "0", "end"});
    ip.call({entry, "insert", "0", text});
    settle(ip);
}

// The dialogs that show their boxes through Tk's own message box: each box
// is noted (title and text) and answered at once.
struct TkBoxes {
    // The real command is renamed aside and a procedure of the same name takes its place, so the
    // dialog's code needs no change. The arguments arrive as option and value pairs, which Tcl can
    // read as a dictionary. Returning "ok" at once keeps the test from waiting for a click.
    explicit TkBoxes(tk::Interp& ip) : ip_(ip) {
        ip.eval("set ::noted_boxes {}; rename ::tk_messageBox ::noted_tk_messageBox; "
                "proc ::tk_messageBox {args} {lappend ::noted_boxes [list [dict get $args -title] "
                "[dict get $args -message]]; return ok}");
    }
    // The replacement is deleted first, because Tcl refuses to rename a command to a name that is
    // still taken. The interpreter must therefore outlive this object.
    ~TkBoxes() { ip_.eval("rename ::tk_messageBox {}; rename ::noted_tk_messageBox ::tk_messageBox"); }
    // Gives the boxes since construction, oldest first. Each noted entry is itself a Tcl list of
    // two, so it is split a second time, which keeps titles and messages with spaces whole.
    std::vector<std::pair<std::string, std::string>> seen() {
        std::vector<std::pair<std::string, std::string>> out;
        for (const std::string& box : ip_.split_list(ip_.eval("set ::noted_boxes"))) {
            const auto parts = ip_.split_list(box);
            out.emplace_back(parts.at(0), parts.at(1));
        }
        return out;
    }
    tk::Interp& ip_;
};

using Check = std::function<void(tk::Interp&, const std::string& bad)>;

void depth_table(tk::Interp& ip, const std::string& bad) {
    for (const int column : {1, 4}) {  // the depth, then the wait
        SCOPED_TRACE(column == 1 ? "depth" : "wait");
        JbxJob j = job();
        // The dialog works on this record by reference, so the checks at the end of the round read
        // directly whether anything was written. A fresh job per column keeps the rounds apart.
        WorkRec& work = *j.bars[0]->cuts[0]->works[0];
        TkBoxes boxes(ip);
        app::DepthTableDialog dlg(ip, ".", work, {});
        wait_mapped(ip, dlg.window());
        type_into(ip, dlg.row_widgets(0)[static_cast<std::size_t>(column)], bad);
        ip.call({dlg.ok_button(), "invoke"});
        settle(ip);
        // The whole list is compared, so a second box for the same input would fail as well as a
        // missing one.
        EXPECT_EQ(boxes.seen(), (std::vector<std::pair<std::string, std::string>>{
                                    {"Hata", "Derinlik ve bekleme sayı olmalı"}}));
        EXPECT_TRUE(ip.exists(dlg.window()));
        EXPECT_FALSE(dlg.editor().result);
        EXPECT_FALSE(dlg.single_depth());
        ip.call({dlg.cancel_button(), "invoke"});
        // The record is read again once the window has gone, since a write could also happen while
        // the dialog closes.
        pump_until(ip, [&] { return !ip.exists(dlg.window()); });
        EXPECT_FALSE(dlg.editor().result);
        EXPECT_EQ(work.s("WDepth"), "5");
        EXPECT_FALSE(work.raw().contains("WDT0D"));
    }
}

// The first three fields share one message form that names the key and repeats the typed text, for
// example "TPlace: sayı olmalı (inf)". The shank diameter has its own title and a fixed text. The
// table is built inside the function because its messages contain the bad value.
void tool_editor(tk::Interp& ip, const std::string& bad) {
    const struct {
        const char* key;
        const char* title;
        std::string text;
    } cases[] = {
        {"TPlace", "Hata", "TPlace: sayı olmalı (" + bad + ")"},
        {"TDiameter", "Hata", "TDiameter: sayı olmalı (" + bad + ")"},
        {"TLengthTotal", "Hata", "TLengthTotal: sayı olmalı (" + bad + ")"},
        {"TShankDiameter", "Şaft çapı", "Şaft çapı sıfırdan büyük bir sayı olmalı."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        ToolBlock b({":TOOL", "TPlace = 5", "TIdent = Freze 8mm", "TType = MILL", "TDiameter = 8",
                     "TLengthTotal = 60", "TXSide = 2", " "});
        // The editor holds the block by reference; this copy is what its lines are compared with
        // after Escape.
        const ToolBlock before = b;
        tk::FakePrompter prompter;
        app::ToolEditWindow ed(ip, ".", b, {"Aluminium"}, &prompter);
        // The value goes in through the field's variable rather than through typing, so the check
        // does not depend on which widget shows it.
        ed.var(c.key).set(bad);
        ip.call({ed.layout().ok_button(), "invoke"});
        settle(ip);
        const auto errors = prompter.of_kind("error");
        // The assertion leaves this function when the count is wrong, which protects the access to
        // errors[0] below.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].title, c.title);
        EXPECT_EQ(errors[0].text, c.text);
        EXPECT_TRUE(ip.exists(ed.window()));
        fire(ip, ed.window(), "<Escape>");
        pump_until(ip, [&] { return !ip.exists(ed.window()); });
        EXPECT_FALSE(ed.changed());
        EXPECT_EQ(b.lines, before.lines);
    }
}

// This dialog refuses without a box: the OK button goes disabled and the status line says what is
// expected. The four rounds put the bad value into X, Y, Z and the angle in turn.
void free_angle_plane(tk::Interp& ip, const std::string& bad) {
    for (std::size_t field = 0; field < 4; ++field) {
        SCOPED_TRACE(field);
        JbxJob j = job();
        CutRec* cut = j.bars[0]->cuts[0].get();
        // Declared before the dialog, because the host's callback counts into it by reference for
        // as long as the dialog lives.
        int previews = 0;
        app::FreeSideHost host;
        host.preview_free_side = [&previews](CutRec&, WorkRec&, const ValueMap&) { ++previews; };
        app::FreeSideDialog dlg(ip, ".", cut, cut->works[0].get(), host);
        // Opening the dialog brings a preview of the starting values after a delay. The count is
        // taken once that has arrived; otherwise a late first preview would look like one caused
        // by the bad value.
        pump_until(ip, [&] { return previews > 0; });
        const int shown = previews;
        type_into(ip, dlg.entry(field), bad);
        EXPECT_EQ(ip.call({dlg.ok_button(), "instate", "disabled"}), "1");
        EXPECT_EQ(ip.call({dlg.status_label(), "cget", "-text"}),
                  "X, Y ve Z için sayı, A için 0–360° arasında açı girin.");
        // Return reaches the dialog by another way than the disabled button, so it has to be
        // refused separately.
        fire(ip, dlg.window(), "<Return>");
        settle(ip);
        EXPECT_TRUE(dlg.is_open());
        EXPECT_EQ(previews, shown);  // nothing is previewed
        fire(ip, dlg.window(), "<Escape>");
        pump_until(ip, [&] { return !dlg.is_open(); });
        EXPECT_FALSE(dlg.result);
    }
}

// Both distances start from valid values, so the typed field is the one reason for the refusal.
// Each has its own message, and the box must name the rule of the field that failed.
void settings(tk::Interp& ip, const std::string& bad) {
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"safety_extra", "Güvenlik mesafesine sıfır veya daha büyük geçerli bir sayı yazın."},
        {"depth_extra", "Ek dalma sıfır veya daha büyük, en fazla 2 ondalık basamaklı olmalı."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        tk::FakePrompter prompter;
        const json::Json cfg = {{"safety_extra", "1"}, {"depth_extra", "0.5"}, {"direction", "0"}};
        app::SettingsForm::Env env;
        env.machine_direction = [](const std::string&) { return 0.0; };
        app::SettingsDialog d(ip, ".", cfg, prompter, env);
        type_into(ip, d.controls().at(c.key), bad);
        ip.call({d.save_button(), "invoke"});
        const auto errors = prompter.of_kind("error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].title, "Ayarlar");
        EXPECT_EQ(errors[0].text, c.text);
        EXPECT_TRUE(d.is_open());
        EXPECT_FALSE(d.result);
        // The refused dialog is still open, so its window is destroyed here before the next round
        // builds another.
        ip.call({"destroy", d.window()});
        settle(ip);
    }
}

// The profile form reads a size that is no number as 0: the answer never
// carries an infinite or undefined size.
void profile_dialog(tk::Interp& ip, const std::string& bad) {
    for (const char* key : {"width", "height", "length"}) {
        SCOPED_TRACE(key);
        // A new folder per round starts the store empty, so exactly one saved profile is expected
        // each time.
        test::TempDir tmp;
        ProfileStore store(tmp.path() / "p.json", tmp.path() / "h.json");
        app::ProfileDialog::Options opt;
        opt.store = &store;
        app::ProfileDialog dlg(ip, ".", opt);
        wait_mapped(ip, dlg.window());
        type_into(ip, dlg.entry("ident"), "P1");
        type_into(ip, dlg.entry("width"), "60");
        type_into(ip, dlg.entry("height"), "40");
        type_into(ip, dlg.entry("length"), "6000");
        // The three sizes first get good values and the tested one is then overwritten. For
        // "height" and "inf" the form holds 60, inf and 6000, and the answer's height must be 0.
        type_into(ip, dlg.entry(key), bad);
        ip.call({dlg.button("Seçili profili bara uygula"), "invoke"});
        pump_until(ip, [&] { return !ip.exists(dlg.window()); });
        ASSERT_TRUE(dlg.result);
        const ProfileRecord& got = *dlg.result;
        EXPECT_EQ(std::string(key) == "width" ? got.width() : std::string(key) == "height" ? got.height() : got.length(),
                  0.0);
        const auto saved = store.load_profiles();
        ASSERT_EQ(saved.size(), 1u);
        // The fallback of -1 tells a size that was saved as 0 from a key that is missing in the
        // saved record.
        EXPECT_EQ(saved[0].number(key, -1.0), 0.0);
    }
}

}  // namespace

TEST(TypedNumbersGui, NoDialogTakesAValueWithoutAFiniteNumber) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "geometry", ".", "1200x800+0+0"});
    ip.call({"wm", "deiconify", "."});
    // The root window is on screen before a dialog opens, since some checks wait for their dialog
    // to be mapped.
    wait_mapped(ip, ".");
    const std::pair<const char*, Check> dialogs[] = {
        {"depth table", depth_table},          {"one-tool editor", tool_editor}, {"free-angle plane", free_angle_plane},
        {"settings", settings},                {"profile dialog", profile_dialog},
    };
    for (const auto& [name, check] : dialogs) {
        // Five dialogs with five values give 25 runs, and each check loops over its own fields
        // inside. The traces stack, so a failure names the dialog, the value and the field, such
        // as "settings with nan" and "depth_extra".
        for (const char* bad : BAD) {
            SCOPED_TRACE(std::string(name) + " with " + bad);
            check(ip, bad);
        }
    }
}
