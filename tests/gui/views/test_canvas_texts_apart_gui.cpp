// Canvas texts that the windows' walks do not bring together: small scenes
// that put texts of one canvas side by side, read back from the canvas as Tk
// laid them out. A selected work's label on the face unfolding at the edge
// under the ruler's numbers and beside another selected work, and depth
// numbers of the depth table lying close together: each text shows whole
// inside its canvas and none stands over another, in Turkish and in the
// longest translation.
#include "support/gui.hpp"

#include <string>
#include <vector>

#include "app/dialogs/depthdlg_view.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "app/views/views2d_view.hpp"
#include "support/engine.hpp"
#include "support/fit.hpp"
#include "support/fit_canvas.hpp"
#include "tk/interp.hpp"

using namespace kelvio;

namespace {

void expect_apart(tk::Interp& ip, const std::string& canvas, const std::string& what) {
    const auto faults = kelvio::testing::canvas_text_faults(ip, canvas);
    std::string lines;
    for (const auto& f : faults) lines += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << what << ": " << faults.size() << " canvas texts do not fit" << lines;
}

}  // namespace

TEST(CanvasTextsApartGui, FaceUnfoldingLabelsAtTheRulerAndSideBySide) {
    KELVIO_NEED_TK(ip);
    kelvio::testing::LanguageScope languages;
    theme::apply(ip);
    // Works on the top face's rear edge (Y near the bar's width), right
    // under the ruler's number 200 and 6 mm apart, and two at the start of
    // the front face beside its name.
    JbxJob job = engine_test::job_from_text(
        ":JOB\nJIdentNo = P\n:BAR\nBWidth = 50\nBHeight = 40\nBLength = 6000\n:CUT\nCLength = 1000\n"
        ":WORK\nWType = C\nWSide = 1\nWX1 = 200\nWY1 = 47\nWW1 = 4\nWDepth = 2\n"
        ":WORK\nWType = C\nWSide = 1\nWX1 = 206\nWY1 = 47\nWW1 = 4\nWDepth = 2\n"
        ":WORK\nWType = C\nWSide = 2\nWX1 = 3\nWY1 = 20\nWW1 = 4\nWDepth = 2\n"
        ":WORK\nWType = C\nWSide = 2\nWX1 = 8\nWY1 = 22\nWW1 = 4\nWDepth = 2\n");
    CutRec& cut = *job.bars.at(0)->cuts.at(0);
    ip.call({"wm", "geometry", ".", "900x420+0+0"});
    ip.call({"wm", "deiconify", "."});
    for (const char* lang : {"Türkçe", "Deutsch"}) {
        i18n::set_language(lang);
        app::FacesCanvas faces(ip, ".faces", {}, {});
        ip.call({"pack", ".faces", "-fill", "both", "-expand", "1"});
        std::vector<const WorkRec*> selected;
        for (const auto& w : cut.works) selected.push_back(w.get());
        faces.set_scene(cut.length(), 50, 40, preview_cut(job, nullptr, cut), selected);
        kelvio::testing::wait_mapped(ip, ".faces");
        for (const char* size : {"900x420", "420x300"}) {
            ip.call({"wm", "geometry", ".", size});
            kelvio::testing::settle(ip);
            for (const char* label : {"X200", "X206", "X3", "X8"}) {
                bool shown = false;
                for (const auto& id : ip.split_list(ip.call({".faces", "find", "all"})))
                    if (ip.call({".faces", "type", id}) == "text" && ip.call({".faces", "itemcget", id, "-text"}) == label)
                        shown = true;
                EXPECT_TRUE(shown) << lang << ", " << size << ": " << label;
            }
            expect_apart(ip, ".faces", std::string(lang) + ", face unfolding at " + size);
        }
        ip.call({"destroy", ".faces"});
    }
}

TEST(CanvasTextsApartGui, DepthTableCloseDepths) {
    KELVIO_NEED_TK(ip);
    kelvio::testing::LanguageScope languages;
    theme::apply(ip);
    ip.call({"wm", "geometry", ".", "1200x800+0+0"});
    ip.call({"wm", "deiconify", "."});
    kelvio::testing::wait_mapped(ip, ".");
    struct Case {
        const char* what;
        const char* rows;
    } cases[] = {
        // three depths within a few pixels of each other
        {"three close depths", "WDT0D = 1\nWDT1D = 1.5\nWDT2D = 2\nWDT3D = 100\n"},
        // four close ones, then one a little further
        {"four close depths", "WDT0D = 1\nWDT1D = 1.25\nWDT2D = 1.5\nWDT3D = 1.75\nWDT4D = 4\nWDT5D = 60\n"},
        // long numbers close together at the drawing's end
        {"long numbers at the end", "WDT0D = 1\nWDT1D = 98.125\nWDT2D = 99.0625\nWDT3D = 100.031\n"},
    };
    for (const char* lang : {"Türkçe", "Deutsch"}) {
        i18n::set_language(lang);
        for (const Case& c : cases) {
            JbxJob job = engine_test::job_from_text(
                std::string(":JOB\nJIdentNo = P\n:BAR\nBWidth = 50\nBHeight = 40\nBLength = 6000\n:CUT\nCLength = 1000\n"
                            ":WORK\nWType = C\nWSide = 1\nWX1 = 100\nWY1 = 20\nWW1 = 10\n") +
                c.rows);
            WorkRec& work = *job.bars.at(0)->cuts.at(0)->works.at(0);
            app::DepthTableDialog dlg(ip, ".", work, {}, {});
            kelvio::testing::wait_mapped(ip, dlg.window());
            kelvio::testing::settle(ip);
            expect_apart(ip, dlg.band_canvas(), std::string(lang) + ", " + c.what);
            const auto min = kelvio::testing::smallest_size(ip, dlg.window());
            ASSERT_TRUE(min.has_value());
            kelvio::testing::resize_window(ip, dlg.window(), min->first, min->second);
            expect_apart(ip, dlg.band_canvas(), std::string(lang) + ", " + c.what + " at the smallest size");
            ip.call({"destroy", dlg.window()});
            kelvio::testing::settle(ip);
        }
    }
}
