// The 3D view's canvas against a real display.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/theme.hpp"
#include "app/views/view3d_view.hpp"
#include "kelvio/job/model.hpp"
#include "support/gui.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::pump;
using kelvio::testing::pump_until;
using kelvio::testing::wait_mapped;
using kelvio::testing::settle;

namespace {

// A 50 x 70 tube with walls 4 thick: the inner loop runs from 4 to 46 across and from 4 to 66 up.
// Each loop repeats its first point to close, and the inner one turns the opposite way to the
// outer. The width and height must agree with the outer loop and with the sizes the tests pass to
// set_scene.
std::shared_ptr<ProfileSection> hollow_section() {
    auto sec = std::make_shared<ProfileSection>();
    sec->loops = {{{0, 0}, {50, 0}, {50, 70}, {0, 70}, {0, 0}}, {{4, 4}, {4, 66}, {46, 66}, {46, 4}, {4, 4}}};
    sec->width = 50;
    sec->height = 70;
    return sec;
}

// Keeps the window up for a screenshot when KELVIO_VIEW3D_SHOT_MS is set.
void hold_for_screenshot(tk::Interp& ip) {
    if (const char* ms = std::getenv("KELVIO_VIEW3D_SHOT_MS")) pump(ip, std::atoi(ms));
}

}  // namespace

TEST(View3DGui, DrawsWhenMappedAndFollowsTheMouse) {
    KELVIO_NEED_TK(ip);
    ip.call({"wm", "geometry", ".", "900x560+0+0"});
    app::View3DCanvas cv(ip, ".v");
    ip.call({"pack", ".v", "-fill", "both", "-expand", "1"});
    app::View3D& v = cv.view();
    // Set while the window is still hidden, so that the scene has to be kept and drawn once the
    // canvas is mapped.
    v.set_scene(1200, 50, 70, {}, {}, "Kesim 1  ·  1200 mm", false, hollow_section(), CutAngles{90, 90, 45, 90});
    EXPECT_EQ(ip.call({".v", "find", "all"}), "");  // not mapped yet: nothing drawn
    ip.call({"wm", "deiconify", "."});
    wait_mapped(ip, ".v");
    settle(ip);
    ASSERT_TRUE(cv.mapped());
    EXPECT_GT(cv.width(), 800);
    auto items = ip.split_list(ip.call({".v", "find", "all"}));
    // One canvas item for each entry of the drawing: a leftover from an earlier draw or a missing
    // item would make the counts differ.
    EXPECT_EQ(items.size(), v.drawing().size());
    EXPECT_FALSE(ip.split_list(ip.call({".v", "find", "withtag", "aluminium_surface"})).empty());
    EXPECT_FALSE(v.fit_pending());
    hold_for_screenshot(ip);

    // Left drag through real events rotates the camera.
    ip.call({"event", "generate", ".v", "<ButtonPress-1>", "-x", "100", "-y", "100"});
    // State 256 is X11's mask for a held first button, which makes this motion a drag. It goes 20
    // pixels to the right and none up or down.
    ip.call({"event", "generate", ".v", "<B1-Motion>", "-x", "120", "-y", "100", "-state", "256"});
    ip.call({"event", "generate", ".v", "<ButtonRelease-1>", "-x", "120", "-y", "100"});
    settle(ip);
    EXPECT_DOUBLE_EQ(v.yaw, 36);

    // The wheel zooms (X11 buttons 4 and 5).
    const double s = v.scale;
    ip.call({"event", "generate", ".v", "<ButtonPress-4>", "-x", "300", "-y", "200"});
    ip.call({"event", "generate", ".v", "<ButtonRelease-4>", "-x", "300", "-y", "200"});
    settle(ip);
    // One notch is one factor of 1.15; if the release zoomed as well, the scale would be 1.3225
    // times the old one.
    EXPECT_NEAR(v.scale, s * 1.15, 1e-9);

    // A right click posts the context menu; its check entry shows the paths state.
    ip.call({"event", "generate", ".v", "<ButtonPress-3>", "-x", "200", "-y", "200"});
    ip.call({"event", "generate", ".v", "<ButtonRelease-3>", "-x", "200", "-y", "200"});
    // The path is asked for again in each round, so a menu that is created late is still found.
    pump_until(ip, [&] { return ip.exists(cv.menu_path()); });
    const std::string menu = cv.menu_path();
    ASSERT_TRUE(ip.exists(menu));
    EXPECT_EQ(ip.call({menu, "entrycget", "0", "-label"}), "İzometrik");
    // Menu indexes start at 0, so a last index of 9 means ten entries, the check entry being the
    // last.
    EXPECT_EQ(ip.call({menu, "index", "end"}), "9");
    EXPECT_EQ(ip.call({menu, "type", "9"}), "checkbutton");
    ip.call({menu, "unpost"});
    ip.call({menu, "invoke", "1"});  // Ön görünüm
    EXPECT_DOUBLE_EQ(v.yaw, 0);
    ip.call({menu, "invoke", "9"});
    EXPECT_FALSE(v.show_paths);
    // A grab left behind by the popup would keep pointer events from the windows of later tests.
    ip.call({"grab", "release", menu});
}

TEST(View3DGui, CompactViewBadgeFitsItsTitle) {
    KELVIO_NEED_TK(ip);
    ip.call({"wm", "geometry", ".", "400x300+0+0"});
    app::View3DCanvas cv(ip, ".c", {}, "İzometrik", {}, false);
    ip.call({"pack", ".c", "-fill", "both", "-expand", "1"});
    ip.call({"wm", "deiconify", "."});
    cv.view().set_scene(800, 60, 60, {});
    wait_mapped(ip, ".c");
    settle(ip);
    // The badge lies under the title and reaches past its right edge.
    std::string badge;
    std::string title;
    // The items carry no known ids, so the badge is found by its fill colour and the title by its
    // text.
    for (const auto& id : ip.split_list(ip.call({".c", "find", "all"}))) {
        std::string type = ip.call({".c", "type", id});
        if (type == "rectangle" && ip.call({".c", "itemcget", id, "-fill"}) == theme::view3d::TITLE_BADGE) badge = id;
        if (type == "text" && ip.call({".c", "itemcget", id, "-text"}) == "İzometrik") title = id;
    }
    ASSERT_FALSE(badge.empty());
    ASSERT_FALSE(title.empty());
    auto bb = ip.split_list(ip.call({".c", "coords", badge}));
    // A text's coords give just its anchor point, so its right edge has to come from bbox. Both
    // lists are ordered left, top, right, bottom, which puts the right edge at index 2.
    auto tb = ip.split_list(ip.call({".c", "bbox", title}));
    EXPECT_GE(std::stod(bb[2]), std::stod(tb[2]));
    // Canvas ids grow with creation and a new item goes on top, so the smaller id lies underneath
    // as long as nothing is raised or lowered.
    EXPECT_LT(std::stoi(badge), std::stoi(title));
}

TEST(View3DGui, OperationsAndToolPoseAndAClickThatPicks) {
    KELVIO_NEED_TK(ip);
    ip.call({"wm", "geometry", ".", "900x560+0+0"});
    // Parents are declared before their children, which get raw pointers to them; destruction in
    // reverse order then leaves no child with a dead parent.
    auto bar = std::make_unique<BarRec>(std::make_shared<Section>("BAR", ValueMap{{"BWidth", "50"}, {"BHeight", "70"}}));
    auto cut = std::make_unique<CutRec>(std::make_shared<Section>("CUT", ValueMap{{"CLength", "1200"}}), bar.get());
    WorkRec a(std::make_shared<Section>("WORK", ValueMap{{"WType", "R"}, {"WW1", "40"}, {"WW2", "20"}}), cut.get());
    WorkRec b(std::make_shared<Section>("WORK", ValueMap{{"WType", "C"}, {"WW1", "10"}}), cut.get());
    // Builds the preview of a rectangular opening through the whole tube, centred on y = 25, the
    // middle of the 50 wide face. hw and hv are half sizes: for a, 20 and 10 around x = 400 give x
    // 380 to 420 and y 15 to 35, matching its WW1 of 40 and WW2 of 20.
    auto op = [](WorkRec* rec, double x, double hw, double hv) {
        WorkPreview p;
        p.rec = rec;
        p.side = 1;
        std::vector<Point3> sq{{x - hw, 25 - hv, 70}, {x + hw, 25 - hv, 70}, {x + hw, 25 + hv, 70},
                               {x - hw, 25 + hv, 70}, {x - hw, 25 - hv, 70}};
        auto at = [&](double z) {
            auto v = sq;
            for (auto& q : v) q.z = z;
            return v;
        };
        p.outlines = {sq};
        // The tool path runs 3 inside the outline, so for a it spans x 383 to 417 and y 18 to 32.
        p.paths = {{{x - hw + 3, 25 - hv + 3, 70}, {x + hw - 3, 25 - hv + 3, 70}, {x + hw - 3, 25 + hv - 3, 70},
                    {x - hw + 3, 25 + hv - 3, 70}, {x - hw + 3, 25 - hv + 3, 70}}};
        p.centers = {{x, 25, 70}};
        // The bands follow hollow_section's walls from the top down: material from 70 to 66, the
        // hollow from 66 to 4, material again from 4 to 0.
        p.bands = {{at(70), at(66), true}, {at(66), at(4), false}, {at(4), at(0), true}};
        p.max_depth = 70;
        return p;
    };
    WorkRec* picked = nullptr;
    app::View3DCanvas cv(ip, ".v", [&](WorkRec* w) { picked = w; });
    ip.call({"pack", ".v", "-fill", "both", "-expand", "1"});
    ip.call({"wm", "deiconify", "."});
    app::View3D& v = cv.view();
    v.set_scene(1200, 50, 70, {{a.id(), op(&a, 400, 20, 10)}, {b.id(), op(&b, 800, 5, 5)}}, app::Selection::one(&a),
                "Kesim 1", false, hollow_section());
    app::SimPose pose;
    // The tip stands on a's path line y = 18, at the underside of the upper wall. The planned
    // moves go down to this point and on to x = 415, and the trail given to set_simulation ends
    // here, so the three must be changed together.
    pose.tip = {385, 18, 66};
    pose.normal = {0, 0, 1};
    pose.ey = {0, 1, 0};
    pose.diameter = 8;
    pose.length = 60;
    pose.cutting_length = 18;
    pose.shank = 8;
    pose.open = true;
    pose.planned = std::make_shared<const std::vector<app::PlannedMove>>(
        std::vector<app::PlannedMove>{{{385, 18, 80}, {385, 18, 66}, true}, {{385, 18, 66}, {415, 18, 66}, false}});
    v.set_simulation(pose, {{383, 18, 80}, {383, 18, 66}, {385, 18, 66}});
    wait_mapped(ip, ".v");
    settle(ip);
    v.focus_preview(&v.previews.begin()->second);  // once the canvas has its size
    settle(ip);
    EXPECT_EQ(ip.split_list(ip.call({".v", "find", "all"})).size(), v.drawing().size());
    hold_for_screenshot(ip);

    ASSERT_EQ(v.pick_points().size(), 2u);
    // Read after focus_preview has settled, because moving the camera moves the points on the
    // screen. The first point is expected to belong to a.
    const auto& target = v.pick_points()[0];
    const std::string x = std::to_string(static_cast<int>(target.x)), y = std::to_string(static_cast<int>(target.y));
    // Press and release share one position, which makes this a click and not a drag that turns the
    // camera.
    ip.call({"event", "generate", ".v", "<ButtonPress-1>", "-x", x, "-y", y});
    ip.call({"event", "generate", ".v", "<ButtonRelease-1>", "-x", x, "-y", y});
    settle(ip);
    EXPECT_EQ(picked, &a);
}

TEST(View3DGui, CanvasGoesWithItsViewAndADestroyedCanvasIsHarmless) {
    KELVIO_NEED_TK(ip);
    {
        // The inner scope ends the C++ object first, which must take the Tk widget with it; below,
        // the widget goes first and the object has to cope.
        app::View3DCanvas cv(ip, ".gone");
        EXPECT_TRUE(ip.exists(".gone"));
    }
    EXPECT_FALSE(ip.exists(".gone"));
    app::View3DCanvas cv(ip, ".early");
    ip.call({"destroy", ".early"});
    cv.view().set_scene(500, 40, 40, {});  // nothing to draw on: no failure
    EXPECT_FALSE(cv.mapped());
    EXPECT_DOUBLE_EQ(cv.text_width("Ön", "TkDefaultFont"), 0.0);
}

namespace {

// Every item's coordinates, in stacking order.
std::vector<std::string> item_coords(tk::Interp& ip, const std::string& canvas) {
    // Ids are left out on purpose: items created anew get new ids even when the picture is the
    // same. Colours and texts are not compared.
    std::vector<std::string> out;
    for (const auto& id : ip.split_list(ip.call({canvas, "find", "all"})))
        out.push_back(ip.call({canvas, "type", id}) + " " + ip.call({canvas, "coords", id}));
    return out;
}

}  // namespace

// A scene that waits for the window's sizes to settle, while the same idle
// round resizes the canvas (as the main window's editor pane does): the canvas
// ends up showing the scene at its last size, fitted there when the scene
// asked for a fit, and with the camera kept when it did not.
TEST(View3DGui, ASceneWaitingForTheSizesIsDrawnAtTheLastOne) {
    KELVIO_NEED_TK(ip);
    ip.call({"wm", "geometry", ".", "900x560+0+0"});
    app::View3DCanvas cv(ip, ".v");
    cv.draw_scenes_when_settled();
    // place sets the size directly, so the cases can change the height without the window or a
    // packer having a say.
    ip.call({"place", ".v", "-x", "0", "-y", "0", "-width", "800", "-height", "500"});
    app::View3D& v = cv.view();
    ip.call({"wm", "deiconify", "."});
    wait_mapped(ip, ".v");

    struct Case {
        const char* name;
        const char* resizes;  // run at idle after the scene is set
        bool new_length;      // the scene's part changes size, which asks for a fit
    };
    // The last case ends at the height it began with, 500, after passing through 420, so comparing
    // just the first and last heights would miss the resizing.
    const Case cases[] = {
        {"no resize, same part", "", false},
        {"no resize, longer part", "", true},
        {"one resize, same part", "place .v -height 380", false},
        {"one resize, longer part", "place .v -height 380", true},
        {"two resizes, longer part", "place .v -height 420; update idletasks; place .v -height 300", true},
        {"there and back, longer part", "place .v -height 420; update idletasks; place .v -height 500", true},
    };
    double length = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left the canvas at 380 or 300 high, and each one has to start
        // from 500.
        ip.call({"place", ".v", "-height", "500"});
        v.set_scene(length, 50, 70, {}, {}, "Kesim", false, hollow_section());
        settle(ip);
        v.fit();
        v.yaw += 10;  // a camera of the user's: kept by a scene that needs no fit
        v.redraw();
        const double scale = v.scale;
        const tk::Point pan = v.pan;

        if (c.new_length) length += 250;
        v.set_scene(length, 50, 70, {}, {}, "Kesim", false, hollow_section());
        // Queued after set_scene so that the resize falls into the time the scene is waiting. The
        // update idletasks inside a script makes Tk apply the first height before the second is
        // set.
        if (*c.resizes != '\0') ip.call({"after", "idle", c.resizes});
        settle(ip);

        const int h = std::stoi(ip.call({"winfo", "height", ".v"}));
        EXPECT_DOUBLE_EQ(v.drawn_height(), h);
        EXPECT_FALSE(v.fit_pending());
        // Taken before the fit and redraw below, which could repair a stale picture and hide it
        // from the last comparison.
        const auto shown = item_coords(ip, ".v");
        EXPECT_EQ(shown.size(), v.drawing().size());
        if (c.new_length) {
            const double fitted = v.scale;
            const tk::Point at = v.pan;
            // Had the scene been fitted at an intermediate height, such as 420 instead of 300,
            // this fit would change the scale or the pan.
            v.fit();  // a fit at the canvas's size changes nothing
            EXPECT_NEAR(v.scale, fitted, 1e-9);
            EXPECT_NEAR(v.pan.x, at.x, 1e-6);
            EXPECT_NEAR(v.pan.y, at.y, 1e-6);
        } else {
            // Compared with the values saved before the scene was set again: a part of the same
            // length must leave the camera alone, even when the height changed.
            EXPECT_DOUBLE_EQ(v.scale, scale);
            EXPECT_DOUBLE_EQ(v.pan.x, pan.x);
            EXPECT_DOUBLE_EQ(v.pan.y, pan.y);
        }
        // What the canvas shows is the drawing of the view as it now stands.
        v.redraw();
        EXPECT_EQ(item_coords(ip, ".v"), shown);
    }
}
