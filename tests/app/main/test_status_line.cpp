// The status line's fitting rule: the data a text quotes (its paths) loses
// its middle, every piece alike, until the text fits the room it is given;
// the words and counts around the data never change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main/status_line.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"

using namespace kelvio;
using namespace kelvio::app;

namespace {

// 10 px per code point of what the text shows.
int width_of(const std::string& marked) { return 10 * static_cast<int>(text::cp_length(marks::plain(marked))); }

// The pieces of data of a marked text, in order.
std::vector<std::string> quoted(const std::string& marked) {
    std::vector<std::string> out;
    for (std::size_t at = marked.find(marks::DATA_OPEN); at != std::string::npos;
         at = marked.find(marks::DATA_OPEN, at + 1)) {
        const std::size_t from = at + marks::DATA_OPEN.size();
        out.push_back(marked.substr(from, marked.find(marks::CLOSE, from) - from));
    }
    return out;
}

}  // namespace

TEST(StatusLineFit, PathsLoseTheirMiddleUntilTheTextFits) {
    const std::string job = "/home/operatör/işler/2026/Aralık/Pencere kanadı/sash-left.jbx";  // 61 code points
    const std::string out = "/srv/nc/çıktı";                                                   // 13
    const std::string text = marks::data(job) + "   • kaydedilmemiş değişiklik     |     " + marks::counted(3, "bar") +
                             "     |     Çıktı: " + marks::data(out);
    const std::string words = "   • kaydedilmemiş değişiklik     |     3 bar     |     Çıktı: ";  // 63
    ASSERT_EQ(width_of(text), 10 * (61 + 63 + 13));
    struct Case {
        int room;
        std::vector<std::string> shown;  // the pieces of data as shown
    };
    const std::vector<Case> cases{
        {1370, {job, out}},  // fits as it is
        {5000, {job, out}},
        // One code point too many: the long path keeps 60, the short one is whole.
        {1360, {"/home/operatör/işler/2026/Ara…k/Pencere kanadı/sash-left.jbx", out}},
        // Room for 24 code points of data: 12 each, the odd one to the end.
        {630 + 240, {"/home…ft.jbx", "/srv/…/çıktı"}},
        {630 + 80, {"/…bx", "/…tı"}},
        // Only the words fit, and not even they: the data as short as it goes.
        {630 + 20, {"…", "…"}},
        {100, {"…", "…"}},
    };
    for (const auto& c : cases) {
        const std::string fitted = fit_quoted(text, c.room, width_of);
        const std::string what = "room " + std::to_string(c.room) + ": " + marks::plain(fitted);
        EXPECT_EQ(quoted(fitted), c.shown) << what;
        // The words and the count around the data are the text's own.
        std::string around = fitted;
        for (const auto& piece : quoted(fitted)) around.erase(around.find(piece), piece.size());
        EXPECT_EQ(marks::plain(around), words) << what;
        if (c.room >= 630 + 20) {
            EXPECT_LE(width_of(fitted), c.room) << what;
        }
    }
}
