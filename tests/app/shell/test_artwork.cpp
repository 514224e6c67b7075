// Every picture the program loads is in assets/ at the pixel size it is read at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/shell/toolbaricons.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/version.hpp"

using namespace kelvio;
namespace fs = std::filesystem;

namespace {

// Checks picture files by reading their raw header bytes, without decoding any image. PNG
// dimensions come from one shared reader, used for loose files and for the images cut out of the
// icon container alike. The tests compare those dimensions with the folder or entry the picture
// was found under, or with the space its layout leaves. A missing size, a wrongly scaled picture
// or a damaged header therefore shows up as a test failure.
const fs::path ASSETS = fs::path(source_root()) / "assets";

// Reads four bytes, most significant first, as PNG stores its integers. The casts to unsigned char
// keep bytes from 0x80 up from being sign-extended where char is signed. The caller must make sure
// that at + 3 is inside the string.
std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(s[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(s[at + 2])) << 8) | std::uint32_t(static_cast<unsigned char>(s[at + 3]));
}
// Least significant byte first, as ICO stores its integers: the loop starts at the last byte and
// shifts, so bytes 01 00 with n = 2 give 1. n may be at most 4, and the caller checks the range.
std::uint32_t le(const std::string& s, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

struct Size {
    std::uint32_t w = 0, h = 0;
};

// Width and height from a PNG's header chunk; fails the test for anything else.
Size png_size(const std::string& bytes, const std::string& what) {
    static const std::string SIG = "\x89PNG\r\n\x1a\n";
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 length, 4 type, 13 data and 4
    // checksum. EXPECT doesn't stop the function, so the return below is what keeps the later
    // reads in range.
    EXPECT_GE(bytes.size(), 33u) << what;
    if (bytes.size() < 33) return {};
    EXPECT_EQ(bytes.substr(0, 8), SIG) << what;
    EXPECT_EQ(bytes.substr(12, 4), "IHDR") << what;
    return {be32(bytes, 16), be32(bytes, 20)};
}

Size png_file(const fs::path& p) { return png_size(read_file(p), utf8_of(p)); }

}  // namespace

TEST(Artwork, ToolbarIconsAtBothSizes) {
    for (int size : {28, 56}) {
        fs::path folder = toolbaricons::icon_folder(fs::path(source_root()), size);
        for (auto kind : toolbaricons::KINDS) {
            Size s = png_file(folder / (std::string(kind) + ".png"));
            EXPECT_EQ(s.w, std::uint32_t(size)) << kind;
            EXPECT_EQ(s.h, std::uint32_t(size)) << kind;
        }
    }
    // Every ribbon label names a kind that has a picture.
    for (const auto& [label, kind] : toolbaricons::BUTTON_ICONS) {
        EXPECT_NE(std::find(toolbaricons::KINDS.begin(), toolbaricons::KINDS.end(), kind), toolbaricons::KINDS.end())
            << label;
    }
}

TEST(Artwork, PlanIconsForEverySizeAndSet) {
    const char* kinds[] = {"job",  "bar",    "cut",      "C",        "D",        "L",    "R",
                           "PZ",   "M",      "S",        "off",      "work",     "copy", "paste",
                           "delete", "mirror_x", "mirror_y", "opposite", "active"};
    const int sizes[] = {16, 19, 20, 24, 28, 29, 32, 34, 38, 40, 48, 58, 64, 77};
    int checked = 0;
    for (int size : sizes) {
        for (const char* set : {"", "inactive", "disabled"}) {
            fs::path folder = ASSETS / "plan-icons" / std::to_string(size) / set;
            for (const char* kind : kinds) {
                Size s = png_file(folder / (std::string(kind) + ".png"));
                EXPECT_EQ(s.w, std::uint32_t(size)) << folder << kind;
                EXPECT_EQ(s.h, std::uint32_t(size)) << folder << kind;
                ++checked;
            }
        }
    }
    // 14 sizes, 3 sets and 19 kinds make 798 pictures; extending any of the lists means changing
    // this product too.
    EXPECT_EQ(checked, 14 * 3 * 19);
}

TEST(Artwork, OperationCardsFitTheirCards) {
    // Card sizes in design units of the 1020 x 760 picker; the picture's top
    // stands 7 units down and the 24-unit caption 23 units below it.
    struct Card {
        const char* type;
        int w, h;
    };
    const Card cards[] = {{"C", 320, 272}, {"L", 320, 272}, {"R", 320, 272}, {"PZ", 450, 292}, {"S", 450, 292}};
    for (const auto& c : cards) {
        for (int variant : {70, 55, 40}) {
            double scale = variant / 100.0;
            fs::path p = ASSETS / "work-cards" / (std::string(c.type) + "-" + std::to_string(variant) + ".png");
            Size s = png_file(p);
            EXPECT_LE(double(s.w), c.w * scale - 2) << p;
            // For the C card at 70 %, the card is 190.4 pixels high and the offsets take 4.9 +
            // 16.1 + 8.4 = 29.4, which leaves 161 for the picture. The 12 is half the caption's 24
            // units.
            EXPECT_LE(7 * scale + s.h + 23 * scale + 12 * scale, c.h * scale) << p;
            // The upper limits alone would accept a tiny picture, or the 0 x 0 returned for a
            // short file.
            EXPECT_GE(s.w, std::uint32_t(c.w * scale * 0.6)) << p;
        }
    }
    Size heading = png_file(ASSETS / "work-cards" / "heading.png");
    // Being square, its width serves for both directions. Centred at 34 with text from 62, it may
    // reach 28 units each way, so 2 * 28 * 0.7 = 39.2 is cut to 39 pixels.
    EXPECT_EQ(heading.w, heading.h);
    // At full size it stays left of the heading text (centre 34, text from 62 at 70 %).
    EXPECT_LE(heading.w, std::uint32_t(2 * (62 - 34) * 0.7));
}

TEST(Artwork, TaskbarIconHoldsPngImagesOfTheUsualSizes) {
    std::string ico = read_file(ASSETS / "kelvio-taskbar.ico");
    ASSERT_GE(ico.size(), 6u);
    EXPECT_EQ(le(ico, 0, 2), 0u);
    EXPECT_EQ(le(ico, 2, 2), 1u);
    std::uint32_t n = le(ico, 4, 2);
    // A 6-byte header is followed by 16 bytes per entry, so six entries need 102 bytes. Stopping
    // here keeps the loop's reads inside the file.
    ASSERT_GE(ico.size(), 6 + 16 * std::size_t(n));
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::size_t e = 6 + 16 * std::size_t(i);
        std::uint32_t w = static_cast<unsigned char>(ico[e]);
        // The width field is a single byte, so the format writes 256 as 0.
        if (w == 0) w = 256;
        std::uint32_t len = le(ico, e + 8, 4), off = le(ico, e + 12, 4);
        // Must hold before substr, which throws when the offset is past the end and silently
        // shortens a length that is too long.
        ASSERT_LE(std::size_t(off) + len, ico.size());
        Size s = png_size(ico.substr(off, len), "icon " + std::to_string(i));
        EXPECT_EQ(s.w, w);
        EXPECT_EQ(s.h, w);
        sizes.push_back(w);
    }
    // Compares order as well as content, so a repeated, extra or rearranged entry fails.
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
}
