// The DXF workbench against a real display.
#include "support/gui.hpp"

#include <filesystem>
#include <string>

#include "app/dialogs/cad_editor_view.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/fileio.hpp"
#include "support/common.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::fire;
using kelvio::testing::pump_until;
using kelvio::testing::settle;
namespace fs = std::filesystem;

TEST(DxfCadGui, DrawsWithTheMouseUndoesAndSavesInPlace) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    kelvio::test::TempDir tmp("kelvio-dxfcad-gui");
    const fs::path path = tmp.path() / "rect.dxf";
    write_file_durable(path, read_file(fs::path(KELVIO_TEST_DATA) / "cad" / "closed_rect.dxf"));

    ip.call({"toplevel", ".m"});
    DxfCadDialog dlg(ip, ".m", utf8_of(path));
    // Mapped, configured and fitted (the fit also runs 100 ms after the start).
    pump_until(ip, [&] { return ip.call({"winfo", "ismapped", dlg.window()}) == "1" && dlg.editor().scale() > 1.0; });
    settle(ip);
    const std::string w = dlg.window();
    const std::string c = dlg.canvas();
    EXPECT_EQ(ip.call({"wm", "title", w}), "JBX CAM · DXF Çizim Alanı");
    EXPECT_EQ(ip.call({"wm", "minsize", w}), "900 600");
    EXPECT_EQ(ip.call({c, "cget", "-background"}), theme::dxf_editor::CANVAS_BG);
    EXPECT_EQ(ip.call({w + ".head.path", "cget", "-text"}), utf8_of(path));
    EXPECT_GT(dlg.editor().scale(), 1.0);  // the 48 × 70 rectangle fills the canvas
    EXPECT_NE(ip.call({c, "find", "withtag", "entity"}), "");
    kelvio::testing::screenshot(ip, "dxf_cad");

    // A line with two presses of the line tool.
    ip.call({w + ".tools.line", "invoke"});
    EXPECT_EQ(dlg.editor().tool(), "line");
    auto event = [&](const std::string& pattern, Point2 at) {
        const tk::Point s = dlg.editor().to_screen(at);
        ip.call({"event", "generate", c, pattern, "-x", tk::num(s.x), "-y", tk::num(s.y)});
    };
    event("<ButtonPress-1>", {0, 0});
    event("<ButtonRelease-1>", {0, 0});
    event("<ButtonPress-1>", {48, 70});
    event("<ButtonRelease-1>", {48, 70});
    event("<Motion>", {10, 20});
    settle(ip);
    ASSERT_EQ(dlg.editor().doc().entities.size(), 2u);
    EXPECT_EQ(dlg.editor().doc().entities[1].points, (std::vector<Point2>{{0, 0}, {48, 70}}));
    EXPECT_EQ(ip.call({w + ".foot.status", "cget", "-text"}), "Line  ·  X 10.000 mm   Y 20.000 mm");

    // Delete typed in a coordinate entry leaves the drawing alone.
    fire(ip, w, "<Delete>", w + ".foot.x");
    settle(ip);
    EXPECT_EQ(dlg.editor().doc().entities.size(), 2u);
    // Elsewhere it deletes the selected line, and Ctrl+Z takes it back.
    fire(ip, w, "<Delete>", c);
    settle(ip);
    EXPECT_EQ(dlg.editor().doc().entities.size(), 1u);
    fire(ip, w, "<Control-z>");
    settle(ip);
    EXPECT_EQ(dlg.editor().doc().entities.size(), 2u);

    // Ctrl+S writes in place with a .bak copy; the close box then asks nothing.
    fire(ip, w, "<Control-s>");
    pump_until(ip, [&] { return !dlg.editor().dirty(); });
    EXPECT_TRUE(fs::exists(tmp.path() / "rect.dxf.bak"));
    EXPECT_FALSE(dlg.editor().dirty());
    ip.eval(ip.call({"wm", "protocol", w, "WM_DELETE_WINDOW"}));
    pump_until(ip, [&] { return !ip.exists(w); });
    EXPECT_FALSE(ip.exists(w));
    EXPECT_EQ(dlg.result(), utf8_of(path));
}
