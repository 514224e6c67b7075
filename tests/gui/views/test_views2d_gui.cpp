// The flat views on real canvases: resize redraws, a click picks.
#include "support/gui.hpp"

#include <cmath>
#include <string>

#include "app/shell/theme.hpp"
#include "app/views/views2d_view.hpp"
#include "support/engine.hpp"
#include "tk/interp.hpp"

using namespace kelvio;

namespace {

JbxJob sample_job() {
    // One 50 by 40 bar with a single 1200 cut carrying three works, each on a different side, so
    // the test can tell the picked work from the others.
    return engine_test::job_from_text(
        ":JOB\nJIdentNo = P\n:BAR\nBWidth = 50\nBHeight = 40\nBLength = 6000\n:CUT\nCLength = 1200\n"
        ":WORK\nWType = C\nWSide = 1\nWX1 = 200\nWY1 = 25\nWW1 = 12\nWDepth = 3\n"
        ":WORK\nWType = L\nWSide = 2\nWX1 = 600\nWY1 = -20\nWW1 = 60\nWW2 = 10\nWDepth = 2\n"
        ":WORK\nWType = R\nWSide = 3\nWX1 = 900\nWY1 = 20\nWW1 = 80\nWW2 = 20\nWDepth = 2\n");
}

}  // namespace

TEST(Views2dGui, CanvasesRedrawOnResizeAndPick) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    JbxJob job = sample_job();
    CutRec& cut = *job.bars.at(0)->cuts.at(0);
    auto previews = preview_cut(job, nullptr, cut);
    WorkRec& front = *cut.works.at(1);

    ip.call({"wm", "geometry", ".", "900x420+0+0"});
    ip.call({"wm", "deiconify", "."});
    // Declared before faces, whose callback writes into it, so it outlives that callback. It holds
    // addresses, so the pick is checked by identity against the record inside job.
    std::vector<WorkRec*> picked;
    app::FacesCanvas faces(ip, ".faces", [&](WorkRec& w) { picked.push_back(&w); }, {{"-width", "560"}});
    app::SectionCanvas section(ip, ".sec", {{"-width", "320"}, {"-height", "290"}});
    ip.call({"pack", ".faces", "-side", "left", "-fill", "both", "-expand", "1"});
    ip.call({"pack", ".sec", "-side", "left"});
    faces.set_scene(cut.length(), 50, 40, previews, {&front});
    ProfileSection sec;
    // The outer outline is the full 50 by 40 and the inner one runs from 3 to 47 and 3 to 37,
    // which makes a hollow section with walls 3 thick.
    sec.loops = {{{0, 0}, {50, 0}, {50, 40}, {0, 40}}, {{3, 3}, {47, 3}, {47, 37}, {3, 37}}};
    section.set(50, 40, &previews.at(front.id()), &sec);
    kelvio::testing::wait_mapped(ip, ".faces");
    kelvio::testing::settle(ip);

    EXPECT_EQ(ip.call({".faces", "cget", "-background"}), theme::views2d::FACES_BG);
    EXPECT_EQ(ip.call({".sec", "cget", "-highlightthickness"}), "0");
    EXPECT_FALSE(ip.call({".sec", "find", "withtag", "all"}).empty());
    const std::size_t before = ip.split_list(ip.call({".faces", "find", "all"})).size();
    EXPECT_GT(before, 10u);

    // Click on the front work's centre.
    const auto& picks = faces.presenter().pick_points();
    // Starts at the first point, then moves to the last one that belongs to front. Without a match
    // the click would aim at another work's point and the identity check below would fail.
    const auto* target = &picks.front();
    for (const auto& p : picks)
        if (p.rec == &front) target = &p;
    ip.call({"event", "generate", ".faces", "<Button-1>", "-x", tk::num(static_cast<int>(target->x)), "-y",
             tk::num(static_cast<int>(target->y))});
    kelvio::testing::settle(ip);
    // Stops the test here when nothing was picked, since the next line reads picked[0].
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], &front);

    // A resize redraws at the new size: the strips follow the width.
    ip.call({"wm", "geometry", ".", "1200x420"});
    kelvio::testing::wait_size(ip, ".", 1200, 420);
    // Asked of Tk, because .faces shares the 1200 wide window with .sec and gets only part of it.
    const double w = std::stod(ip.call({"winfo", "width", ".faces"}));
    bool found = false;
    for (const auto& id : ip.split_list(ip.call({".faces", "find", "all"}))) {
        if (ip.call({".faces", "type", id}) != "rectangle") continue;
        auto c = ip.split_list(ip.call({".faces", "coords", id}));
        // The coords are x1 y1 x2 y2, so c[2] is the right edge: at a width of 880 some rectangle
        // must end within half a pixel of 860.
        if (c.size() == 4 && std::abs(std::stod(c[2]) - (w - 20)) < 0.5) found = true;
    }
    EXPECT_TRUE(found);

    // The handles may go before the canvases, and the canvases before the handles.
    ip.call({"destroy", ".sec"});
    // The canvas is already gone, so this call passes by not throwing.
    section.set(60, 60);
}
