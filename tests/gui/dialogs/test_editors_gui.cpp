// The post editor and the profile section editor against a real display.
#include "support/gui.hpp"

#include <filesystem>
#include <string>

#include "app/dialogs/editors_view.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/machine/ppvault.hpp"
#include "support/common.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::fire;
using kelvio::testing::pump_until;
using kelvio::testing::settle;
using kelvio::testing::wait_mapped;
using kelvio::testing::screenshot;
namespace fs = std::filesystem;

namespace {

// Drives both editors with widget commands, generated events and bound scripts, then checks the
// widgets as well as the editor model behind them. Tk delivers much of this through its event
// loop, so the tests run settle or pump_until between an action and its check. The result of
// pump_until goes unused here, which is why an EXPECT on the same condition follows it. The post
// editor test also goes through a file: write_pp seals it, the dialog saves over it, and read_pp
// opens it again with the same password.
const char* const ADMIN = "yonetici-parola-2026";


}  // namespace

TEST(PostEditorGui, EditsSwitchesAndSavesSealed) {
    KELVIO_NEED_TK(ip);
    crypto::ScopedKdfIterations fast{2};
    theme::apply(ip);
    kelvio::test::TempDir tmp("kelvio-ppedit-gui");
    PPFile pp;
    pp.container_version = "1.1.0";
    // The tab and the closing newline matter, because the text is later compared exactly in the
    // widget, in the model and on disk.
    pp.scripts = {{"main.qs", "version = \"1.0\";\n\tvar a;\n"}, {"lib.js", "function f() {}"}};
    pp.password = Secret(ADMIN);
    const fs::path path = write_pp(pp, tmp.path() / "MX.PP");

    ip.call({"toplevel", ".m"});
    PostEditorDialog dlg(ip, ".m", path, Secret(ADMIN));
    wait_mapped(ip, dlg.window());
    const std::string w = dlg.window();
    EXPECT_EQ(ip.call({"wm", "title", w}), "Kelvio — Yönetici PP düzenleyici");
    EXPECT_EQ(ip.call({"wm", "minsize", w}), "980 520");
    EXPECT_EQ(ip.call({w + ".row.box", "cget", "-values"}), "main.qs lib.js");
    EXPECT_EQ(ip.call({w + ".row.box", "get"}), "main.qs");
    // A Tk text widget keeps a newline of its own at the end; end-1c leaves that one out, so the
    // script's own final newline is still compared.
    EXPECT_EQ(ip.call({dlg.text_widget(), "get", "1.0", "end-1c"}), "version = \"1.0\";\n\tvar a;\n");
    EXPECT_FALSE(dlg.editor().dirty());  // the program's own text is no edit
    screenshot(ip, "post_editor");

    // An edit through the widget marks the editor dirty and keeps reporting.
    ip.call({dlg.text_widget(), "insert", "end", "// x"});
    pump_until(ip, [&] { return dlg.editor().dirty(); });
    EXPECT_TRUE(dlg.editor().dirty());
    // Tk raises <<Modified>> when this flag changes, so it has to be back at 0 for the next edit
    // to be reported.
    EXPECT_EQ(ip.call({dlg.text_widget(), "edit", "modified"}), "0");

    // The script list switches, keeping the edit.
    ip.call({w + ".row.box", "set", "lib.js"});
    // Setting a ttk combobox from a script raises no selection event, so the event is generated by
    // hand.
    ip.call({"event", "generate", w + ".row.box", "<<ComboboxSelected>>"});
    settle(ip);
    EXPECT_EQ(ip.call({dlg.text_widget(), "get", "1.0", "end-1c"}), "function f() {}");
    EXPECT_EQ(dlg.editor().pp()->scripts[0].second, "version = \"1.0\";\n\tvar a;\n// x");

    // Ctrl+S seals in place with a .bak copy.
    fire(ip, w, "<Control-s>");
    pump_until(ip, [&] { return !dlg.editor().dirty(); });
    EXPECT_FALSE(dlg.editor().dirty());
    EXPECT_EQ(dlg.result(), path);
    EXPECT_TRUE(fs::exists(tmp.path() / "MX.PP.bak"));
    // Opening the saved file again shows that the edit reached the disk and that the old password
    // still opens it.
    EXPECT_EQ(read_pp(path, Secret(ADMIN)).scripts[0].second, "version = \"1.0\";\n\tvar a;\n// x");

    // The close box closes an unchanged editor at once.
    ip.eval(ip.call({"wm", "protocol", w, "WM_DELETE_WINDOW"}));
    pump_until(ip, [&] { return !ip.exists(w); });
    EXPECT_FALSE(ip.exists(w));
}

TEST(PostEditorGui, NoPasswordNoWindow) {
    KELVIO_NEED_TK(ip);
    const std::string before = ip.call({"winfo", "children", "."});
    EXPECT_THROW(PostEditorDialog(ip, ".", {}, Secret()), PermissionDenied);
    // The refusal must leave no half-built window behind, so the root's children are the same as
    // before the call.
    EXPECT_EQ(ip.call({"winfo", "children", "."}), before);
}

TEST(ProfileCadGui, DragsAVertexAndCancelsWithoutAnAnswer) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ProfileSection s;
    // A loop repeats its first point at the end, so five points make four vertices. The open piece
    // has two points and no repeat.
    s.loops = {{{0, 0}, {60, 0}, {60, 40}, {0, 40}, {0, 0}}, {{10, 10}, {50, 10}, {50, 30}, {10, 30}, {10, 10}}};
    s.opens = {{{5, 35}, {55, 35}}};
    s.width = 60;
    s.height = 40;
    ip.call({"toplevel", ".m"});
    ProfileCadDialog dlg(ip, ".m", s, "Sektra CAD", "/tmp/K60.dxf");
    // Mapped, configured and fitted (the fit also runs 100 ms after the start).
    pump_until(ip, [&] { return ip.call({"winfo", "ismapped", dlg.window()}) == "1" && dlg.editor().scale() > 1.0; });
    settle(ip);
    const std::string w = dlg.window();
    EXPECT_EQ(ip.call({"wm", "title", w}), "Sektra CAD");
    EXPECT_EQ(ip.call({"wm", "minsize", w}), "720 500");
    EXPECT_EQ(ip.call({dlg.canvas(), "cget", "-background"}), theme::section_editor::CANVAS_BG);
    ASSERT_GT(dlg.editor().scale(), 1.0);
    // Two loops and a piece, 4 + 4 + 2 vertices and the caption.
    EXPECT_EQ(ip.split_list(ip.call({dlg.canvas(), "find", "all"})).size(), 3u + 10u + 1u);
    screenshot(ip, "profile_cad");

    // Both ends of the drag are converted before it starts, so they refer to the same view. {60,
    // 40} is vertex 2 of the outer loop.
    const tk::Point from = dlg.editor().to_screen({60, 40});
    const tk::Point to = dlg.editor().to_screen({55, 38});
    auto xy = [](tk::Point p) { return std::vector<std::string>{"-x", tk::num(p.x), "-y", tk::num(p.y)}; };
    auto ev = [&](const std::string& pattern, tk::Point p) {
        std::vector<std::string> words = {"event", "generate", dlg.canvas(), pattern};
        for (auto& x : xy(p)) words.push_back(x);
        ip.call(words);
    };
    ev("<ButtonPress-1>", from);
    ev("<B1-Motion>", to);
    ev("<ButtonRelease-1>", to);
    settle(ip);
    const Point2 moved = dlg.editor().loops()[0][2];
    // The tolerance leaves room for the way from section units to screen coordinates and back.
    EXPECT_NEAR(moved.x, 55, 0.05);
    EXPECT_NEAR(moved.y, 38, 0.05);
    EXPECT_TRUE(dlg.editor().dirty());

    // Ctrl+Z takes it back.
    fire(ip, w, "<Control-z>");
    settle(ip);
    // Undo must bring back the stored point itself, so this compares exactly, without the
    // tolerance used after the drag.
    EXPECT_EQ(dlg.editor().loops()[0][2], (Point2{60, 40}));

    ip.call({w + ".foot.cancel", "invoke"});
    pump_until(ip, [&] { return !ip.exists(w); });
    EXPECT_FALSE(ip.exists(w));
    EXPECT_FALSE(dlg.result().has_value());
}
