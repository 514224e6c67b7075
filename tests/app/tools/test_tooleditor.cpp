// The one-tool editor without a display: variables, checks, write-back, head
// line, redraw scheduling, the live drawing and the layout rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/tools/tooldlg.hpp"
#include "app/tools/tooleditor.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/tooldb.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
using tk::FakePrompter;
using tk::FakeScheduler;

namespace {

// Each pair becomes one text line: the key padded to 21 columns, then "= ", the value and a
// closing blank. The first pair therefore lands in lines[1], right after ":TOOL", and a lone blank
// line ends the block. Keys may have at most 21 characters, since 21 - k.size() is unsigned and
// would wrap for a longer one.
ToolBlock block(std::vector<std::pair<std::string, std::string>> kv) {
    std::vector<std::string> lines{":TOOL"};
    for (auto& [k, v] : kv) lines.push_back(k + std::string(21 - k.size(), ' ') + "= " + v + " ");
    lines.push_back(" ");
    return ToolBlock(lines);
}

// The gaps matter as much as the values. TIsActive, TPreCut, TColletD and TShankDiameter are
// absent so that the tests can tell a missing key from an empty one, and TSecDist is present
// although the editor has no variable for it. TPlace has to stay first, because a test compares
// lines[1] byte for byte.
ToolBlock mill() {
    return block({{"TPlace", "5"},
                  {"TIdent", "Freze 8mm"},
                  {"TType", "MILL"},
                  {"TDrill", "1"},
                  {"TDiameter", "10"},
                  {"TLengthTotal", "60"},
                  {"TLengthCutting", "20"},
                  {"TXSide", "1"},
                  {"TSpeed", "18000"},
                  {"TSecDist", "12"}});
}

// Aluminium stands third, so an editor opened with this list picks row index 2 and the technology
// keys that end in 3.
const std::vector<std::string> MATS = {"Steel", "Wood", "Aluminium", "", ""};

// Every test gets its own prompter and scheduler, so recorded messages and pending callbacks do
// not leak from one test to the next. The editors are locals of the test bodies and are gone
// before these members are.
struct EditorTest : ::testing::Test {
    FakePrompter prompter;
    FakeScheduler scheduler;
};

TEST_F(EditorTest, VariablesFollowTheFieldTable) {
    ToolBlock b = mill();
    ToolEditDialog ed(b, {"Aluminium", "Steel"}, prompter, scheduler);
    // The order is part of the contract: when several numbers are bad, the check reports the one
    // that comes first here. Aluminium leads the material list in this test, so the technology
    // keys carry no row number.
    const std::vector<std::string> expected = {
        "TPlace",       "TIdent",         "TDescription",   "TType",          "TDrill",         "TIsActive",
        "TDiameter",    "TLengthCutting", "TLengthIntrusion", "TShankDiameter", "TLengthTotal",   "TPreCut",
        "TAngle",       "TColletD",       "TColletL",       "TXSide",         "TXSAngleAMin",   "TXSAngleAMax",
        "TXSAngleCMin", "TXSAngleCMax",   "TSpeed",         "TForward",       "TZForward",      "TZCutDepth",
        "TDt_BackStep", "TCoolType",      "TCoolTimeSlice", "TCoolRatio",     "TRotationalDir"};
    EXPECT_EQ(ed.var_order(), expected);
    EXPECT_TRUE(ed.has_var("TLengthIntrusion"));
    EXPECT_FALSE(ed.has_var("TSecDist"));  // the safety distance has no field
    // Comparing addresses shows that a second lookup returns the same variable, not a fresh copy
    // that would lose edits.
    EXPECT_EQ(&ed._var("TPlace"), &ed._var("TPlace"));
    EXPECT_EQ(ed.var_order().size(), 29u);
    // Check boxes start from the block's text; text fields hold it as it is.
    EXPECT_EQ(ed.value("TDrill"), "1");
    // The block has no TIsActive line, and a missing key reads as unticked.
    EXPECT_EQ(ed.value("TIsActive"), "0");
    EXPECT_EQ(ed.value("TIdent"), "Freze 8mm");
    EXPECT_EQ(ed.value("TPreCut"), "");
    EXPECT_EQ(ed.title(), "Takım verisi - T5  Freze 8mm");
    for (const auto& [text, expected_value] : std::vector<std::pair<std::string, std::string>>{
             {" 0 ", "0"}, {"", "0"}, {"2", "1"}, {"0.0", "1"}, {" yes", "1"}}) {
        // The tick is decided on the trimmed text and not on its numeric value: empty or exactly
        // "0" is off and the other texts here are on, which is why "0.0" gives "1".
        ToolBlock c = block({{"TIsActive", text}});
        EXPECT_EQ(ToolEditDialog(c, {}, prompter, scheduler).value("TIsActive"), expected_value) << text;
    }
}

TEST_F(EditorTest, MaterialRow) {
    struct Case {
        std::vector<std::string> materials;
        int index;
        std::string label;
        std::string first_key;
    };
    // Both spellings, "Aluminium" and "ALUMINYUM", are found. With neither among the first five
    // names the editor falls back to row 0, and an empty or missing name there is shown as
    // "Malzeme 1".
    const Case cases[] = {
        {MATS, 2, "Aluminium", "TSpeed3"},
        {{"Aluminium", "Steel"}, 0, "Aluminium", "TSpeed"},  // the file's default list
        {{"Steel", "ALUMINYUM"}, 1, "ALUMINYUM", "TSpeed2"},
        {{"", "Steel"}, 0, "Malzeme 1", "TSpeed"},
        {{"a", "b", "c", "d", "e", "Aluminium"}, 0, "a", "TSpeed"},  // only the first five count
        {{}, 0, "Malzeme 1", "TSpeed"},
    };
    for (const Case& c : cases) {
        ToolBlock b = mill();
        ToolEditDialog ed(b, c.materials, prompter, scheduler);
        EXPECT_EQ(ed.material_index(), c.index);
        EXPECT_EQ(ed.material_label(), c.label);
        // The key suffix is the row index plus one, left out for row 0: index 2 gives "TSpeed3",
        // index 0 plain "TSpeed".
        EXPECT_EQ(ed.tech_keys()[0], c.first_key);
        EXPECT_TRUE(ed.has_var(c.first_key));
        // substr(6) cuts off "TSpeed" and leaves the row suffix, so "TSpeed3" leads to
        // "TDt_BackStep3" and "TSpeed" to the bare key. All keys of a row must share one suffix.
        EXPECT_EQ(ed.tech_keys()[4], "TDt_BackStep" + c.first_key.substr(6));
    }
}

TEST_F(EditorTest, OkWritesOnlyWhatChanged) {
    ToolBlock b = mill();
    // The editor writes into b itself, so the comparison further down needs a copy taken before
    // ok().
    const ToolBlock before = b;
    ToolEditDialog ed(b, MATS, prompter, scheduler);
    ed.set("TDiameter", " 10,5 ");     // decimal comma becomes a point
    ed.set("TIdent", "Freze, kısa");   // not a number: as typed
    ed.set("TPreCut", "0");            // a missing key stays missing with 0
    ed.set("TColletD", "35");          // a missing key with a value is inserted
    // MATS puts the TSpeed3 row in view, yet its text passes unchecked and is stored as typed. The
    // plain TSpeed is refused for such a text in FailedChecksWriteNothing.
    ed.set("TSpeed3", "kalın");        // a speed of another row is not tested
    ed.set("TLengthCutting", "");      // an existing key may be emptied
    ed.set("TPlace", "5");             // unchanged
    ASSERT_TRUE(ed.ok());
    EXPECT_TRUE(ed.changed);
    EXPECT_TRUE(prompter.calls.empty());
    EXPECT_EQ(b.get("TDiameter"), "10.5");
    EXPECT_EQ(b.get("TIdent"), "Freze, kısa");
    EXPECT_FALSE(b.has("TPreCut"));
    EXPECT_FALSE(b.has("TIsActive"));  // unticked and missing: left absent
    EXPECT_EQ(b.get("TColletD"), "35");
    EXPECT_EQ(b.get("TSpeed3"), "kalın");
    EXPECT_TRUE(b.has("TLengthCutting"));
    EXPECT_EQ(b.get("TLengthCutting"), "");
    // Comparing the whole line also covers the padding and the trailing blank, which a comparison
    // through get() would not show.
    EXPECT_EQ(b.lines[1], before.lines[1]);  // the untouched TPlace line keeps its bytes
    // A key without a variable must survive the write-back, otherwise saving a tool would lose
    // data the dialog never displays.
    EXPECT_EQ(b.get("TSecDist"), "12");

    // Nothing changed: nothing written, not changed.
    ToolBlock c = mill();
    ToolEditDialog same(c, MATS, prompter, scheduler);
    ASSERT_TRUE(same.ok());
    // The two results differ in meaning: ok() returning true says the input was accepted, while
    // changed says that something was written to the block.
    EXPECT_FALSE(same.changed);
    EXPECT_EQ(c.lines, mill().lines);
}

TEST_F(EditorTest, FailedChecksWriteNothing) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> edits;
        std::string title;
        std::string text;
    };
    // The shank diameter is checked before the general number check, so the last case reports the
    // shank although TDiameter is bad too. "1e999" is refused because it overflows to infinity.
    // The general message quotes the text trimmed, so " x1 " appears as (x1).
    const Case cases[] = {
        {{{"TShankDiameter", "abc"}}, "Şaft çapı", "Şaft çapı sıfırdan büyük bir sayı olmalı."},
        {{{"TShankDiameter", "0"}}, "Şaft çapı", "Şaft çapı sıfırdan büyük bir sayı olmalı."},
        {{{"TShankDiameter", "-2,5"}}, "Şaft çapı", "Şaft çapı sıfırdan büyük bir sayı olmalı."},
        {{{"TShankDiameter", "1e999"}}, "Şaft çapı", "Şaft çapı sıfırdan büyük bir sayı olmalı."},
        {{{"TShankDiameter", "inf"}}, "Şaft çapı", "Şaft çapı sıfırdan büyük bir sayı olmalı."},
        {{{"TDiameter", " x1 "}, {"TIdent", "yeni"}}, "Hata", "TDiameter: sayı olmalı (x1)"},
        {{{"TLengthTotal", "nan"}, {"TPlace", "5a"}}, "Hata", "TPlace: sayı olmalı (5a)"},  // in variable order
        {{{"TSpeed", "hızlı"}}, "Hata", "TSpeed: sayı olmalı (hızlı)"},  // first material row
        {{{"TShankDiameter", "0"}, {"TDiameter", "x"}}, "Şaft çapı", "Şaft çapı sıfırdan büyük bir sayı olmalı."},
    };
    for (const Case& c : cases) {
        ToolBlock b = mill();
        // The prompter is shared by all cases of the loop. Without clearing it, the count of
        // exactly one error below would include the messages of earlier cases.
        prompter.calls.clear();
        // With Aluminium as the sole material the row in view is row 0, which makes the plain
        // TSpeed a variable that the edits can set.
        ToolEditDialog ed(b, {"Aluminium"}, prompter, scheduler);
        for (const auto& [k, v] : c.edits) ed.set(k, v);
        EXPECT_FALSE(ed.ok());
        ASSERT_EQ(prompter.of_kind("error").size(), 1u) << c.text;
        EXPECT_EQ(prompter.of_kind("error")[0].title, c.title);
        EXPECT_EQ(prompter.of_kind("error")[0].text, c.text);
        ed.destroy();  // Vazgeç afterwards
        EXPECT_FALSE(ed.changed);
        // All checks must run before the first write. In the case with a bad TDiameter the new
        // TIdent is valid by itself, and it must not reach the block either.
        EXPECT_EQ(b.lines, mill().lines) << c.text;
    }
    // Good shank diameters pass.
    for (const char* ok : {"", "  ", "6", "6,35", " 1e1 "}) {
        ToolBlock b = mill();
        ToolEditDialog ed(b, {"Aluminium"}, prompter, scheduler);
        // Blank text means that no shank diameter is given and skips the check. Otherwise a
        // decimal comma, an exponent and surrounding blanks are accepted, so " 1e1 " counts as 10.
        ed.set("TShankDiameter", ok);
        EXPECT_TRUE(ed.ok()) << ok;
    }
}

TEST_F(EditorTest, HeadLineFollowsTheCurrentValues) {
    ToolBlock b = mill();
    ToolEditDialog ed(b, MATS, prompter, scheduler);
    EXPECT_EQ(ed.head_line(), "T5   Freze 8mm   ·   yüz: 1 - Üst");
    // The side is cut to a whole number, so "6,9" selects side 6. Unreadable or empty text falls
    // back to side 1, while a readable number outside the table, such as 9 or -1, shows "?".
    const std::pair<const char*, const char*> sides[] = {
        {"4", "4 - Sol uç"}, {"6,9", "6 - Alt"}, {"?", "1 - Üst"}, {"", "1 - Üst"}, {"9", "?"}, {"-1", "?"}};
    for (auto [side, label] : sides) {
        ed.set("TXSide", side);
        EXPECT_EQ(ed.head_line(), std::string("T5   Freze 8mm   ·   yüz: ") + label) << side;
    }
    ed.set("TPlace", "12,7");
    ed.set("TIdent", "Yeni");
    // TXSide still holds "-1" from the last turn of the loop, hence the "?". The place is cut to
    // 12 for display only; _n below still reads 12.7.
    EXPECT_EQ(ed.head_line(), "T12   Yeni   ·   yüz: ?");
    EXPECT_EQ(ed.title(), "Takım verisi - T5  Freze 8mm");  // from the block as it was
    EXPECT_EQ(ed._n("TPlace"), 12.7);
    EXPECT_EQ(ed._n("TSecDist"), 12);  // no variable: the block's text
    // TColletD does have a variable, but its text is empty, so the default passed by the caller is
    // returned.
    EXPECT_EQ(ed._n("TColletD", 40), 40);
}

TEST_F(EditorTest, RedrawsAreCoalescedAndCancelledOnClose) {
    ToolBlock b = mill();
    ToolEditDialog ed(b, MATS, prompter, scheduler);
    int draws = 0;
    ed.on_draw = [&] { ++draws; };
    // Four edits and the resize request below ask for five redraws, yet they share one pending
    // idle callback, which runs on_draw once.
    for (const char* v : {"1", "12", "12,", "12,5"}) ed.set("TDiameter", v);
    ed._queue_draw();  // e.g. a canvas resize
    EXPECT_TRUE(ed.draw_pending());
    EXPECT_EQ(scheduler.pending_count(), 1u);
    scheduler.run_idle();
    EXPECT_EQ(draws, 1);
    EXPECT_FALSE(ed.draw_pending());
    // After a finished draw the next edit has to schedule a new one. Closing must then cancel it,
    // or the idle callback would run for a dialog that is already gone.
    ed.set("TIdent", "x");
    ed.destroy();
    scheduler.run_idle();
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(scheduler.pending_count(), 0u);
}

// ---------------------------------------------------------------- the live drawing

NumReader reader(std::map<std::string, std::string> values) {
    // The map is captured by value because the returned reader outlives the parameter. A missing
    // key gives the caller's default d.
    return [values](std::string_view key, double d) {
        auto it = values.find(std::string(key));
        if (it == values.end()) return d;
        std::string t = it->second;
        std::replace(t.begin(), t.end(), ',', '.');
        // Text that does not parse, such as "pens", gives the default as well. An overflowing
        // number does parse, as infinity, and is passed on as such.
        return text::parse_decimal(t).value_or(d);
    };
}

// Coordinates alternate x and y, so a step of two visits the x values alone. This works for
// rectangles and polygons alike, but the item needs at least one point, otherwise the start values
// yield a huge negative width.
double width_of(const tk::DrawItem* item) {
    double lo = 1e300, hi = -1e300;
    for (std::size_t i = 0; i < item->coords.size(); i += 2) {
        lo = std::min(lo, item->coords[i]);
        hi = std::max(hi, item->coords[i]);
    }
    return hi - lo;
}

TEST(ToolPreview, MillInItsCollet) {
    // w 300, h 400: s = min(305 / (60 + 30 + 20), 200 / 40) = 2.7727...
    const auto n = reader({{"TDiameter", "10"},
                           {"TLengthTotal", "60"},
                           {"TLengthCutting", "20"},
                           {"TLengthIntrusion", "30"},
                           {"TShankDiameter", "8"},
                           {"TColletD", "pens"},
                           {"TColletL", "x"}});
    const tk::DrawList dl = draw_preview(n, "MILL", 300, 400);
    // The scale is the smaller of the height and width ratios, so the tool fits both ways; here
    // 305 / 110 beats 200 / 40 = 5. The tip lies at y = 360 and y grows downwards, so a length L
    // above the tip is at tip - L * s.
    const double s = 305.0 / 110.0, tip = 360, cx = 159;
    ASSERT_EQ(dl.tagged("collet").size(), 1u);
    EXPECT_NEAR(width_of(dl.tagged("collet")[0]), 40 * s, 1e-9);  // unreadable: 40 across
    // Index 5 is the y of the third point, the far end of the collet: 360 - 90 * 2.7727 is about
    // 110.5.
    EXPECT_NEAR(dl.tagged("collet")[0]->coords[5], tip - 60 * s - 30 * s, 1e-9);  // and 30 long
    EXPECT_NEAR(width_of(dl.tagged("shank")[0]), 8 * s, 1e-9);
    EXPECT_NEAR(dl.tagged("shank")[0]->coords[3], tip - 30 * s, 1e-9);  // shoulder at the intrusion length
    EXPECT_NEAR(width_of(dl.tagged("cutter")[0]), 10 * s, 1e-9);
    EXPECT_NEAR(dl.tagged("cutter")[0]->coords[1], tip - 20 * s, 1e-9);
    EXPECT_NEAR(dl.tagged("neck")[0]->coords[0], cx - 5 * s, 1e-9);
    // Flutes every 8 px from the rounded cutter top + 4 up to the tip.
    const auto flutes = dl.tagged("flute");
    // The cutter top is at about 304.5, which rounds to 305, so the first flute starts at 309.
    // Then (360 - 309) / 8 = 6.4 rounds up to 7 flutes. The last one starts at 357 and has to be
    // cut short at the tip.
    const double first = std::round(tip - 20 * s) + 4;
    ASSERT_FALSE(flutes.empty());
    EXPECT_EQ(flutes[0]->coords[1], first);
    EXPECT_EQ(flutes.size(), static_cast<std::size_t>(std::ceil((tip - first) / 8)));
    for (const auto* f : flutes) EXPECT_LE(f->coords[3], tip);
    // Dimensions and their texts.
    EXPECT_EQ(dl.tagged("total-text")[0]->option("-text"), "Toplam 60");
    EXPECT_EQ(dl.tagged("total-text")[0]->option("-angle"), "90");
    EXPECT_EQ(dl.tagged("cutting-text")[0]->option("-text"), "Kesici ağız 20 mm");
    EXPECT_EQ(dl.tagged("intrusion-text")[0]->option("-text"), "Şafta kadar boy 30 mm");
    EXPECT_EQ(dl.tagged("extension").size(), 2u);
    EXPECT_EQ(dl.tagged("diameter-arrow").size(), 2u);
    EXPECT_EQ(dl.tagged("witness").size(), 2u);
    EXPECT_EQ(dl.tagged("diameter")[0]->option("-text"), "Kesici Ø10 · Şaft Ø8 mm");
    EXPECT_EQ(dl.tagged("caption")[0]->option("-text"), "TAKIM / PENS");
}

// The lengths written along the tool keep their whole text (measured in the
// language shown) between the drawing's caption and the diameter line under
// the tool, however long the translation and wherever the dimension lies.
TEST(ToolPreview, LengthTextsStayBetweenTheCaptionAndTheDiameterLine) {
    const auto n = reader({{"TDiameter", "8"},
                           {"TLengthTotal", "60"},
                           {"TLengthCutting", "20"},
                           {"TLengthIntrusion", "30"},
                           {"TShankDiameter", "8"}});
    for (const double per_byte : {5.0, 7.0, 9.0})
        for (const auto& [w, h] : {std::pair{226.0, 270.0}, std::pair{300.0, 400.0}, std::pair{226.0, 470.0}}) {
            // Size counts bytes, so Turkish letters of two bytes weigh double. The tightest case
            // is 9 px a byte at height 270: "Şafta kadar boy 30 mm" has 22 bytes and is 198 px
            // long, with 226 px between the limits, so its centre must lie between 121 and 149.
            const TextMeasure measure = [&](const std::string& text, const std::string&) {
                return per_byte * static_cast<double>(text.size());
            };
            const tk::DrawList dl = draw_preview(n, "MILL", w, h, measure);
            for (const char* tag : {"total-text", "cutting-text", "intrusion-text"}) {
                SCOPED_TRACE(::testing::Message() << tag << " " << per_byte << " px a byte, " << w << "x" << h);
                ASSERT_EQ(dl.tagged(tag).size(), 1u);
                const auto* t = dl.tagged(tag)[0];
                // These texts are turned by 90 degrees, so their measured width extends along y,
                // half of it on either side of coords[1].
                const double half = measure(t->option("-text").value_or(""), "") / 2.0;
                EXPECT_GE(t->coords[1] - half, 22.0);      // below "TAKIM / PENS"
                EXPECT_LE(t->coords[1] + half, h - 22.0);  // above the diameter text at h - 13
            }
        }
}

TEST(ToolPreview, EdgeValues) {
    // No cutting length: no cutter band and no cutting dimension; a shank of
    // 0 is as wide as the cutter; a collet narrower than the tool is as wide as it.
    const auto n = reader({{"TDiameter", "20"}, {"TLengthTotal", "50"}, {"TLengthCutting", "0"},
                           {"TShankDiameter", "0"}, {"TColletD", "5"}, {"TColletL", "10"}});
    const tk::DrawList dl = draw_preview(n, "DRILL", 100, 100);  // counts as 160 x 180
    EXPECT_TRUE(dl.tagged("cutter").empty());
    EXPECT_TRUE(dl.tagged("flute").empty());
    EXPECT_TRUE(dl.tagged("cutting-text").empty());
    EXPECT_TRUE(dl.tagged("intrusion-text").empty());
    // The same scale rule on the enlarged canvas: 85 px of height for 50 of tool, 10 of collet and
    // 20 of margin, against 60 px of width for the 20 wide tool. The height decides, with 1.0625.
    const double s = std::min(85.0 / 80.0, 60.0 / 20.0);
    EXPECT_NEAR(width_of(dl.tagged("shank")[0]), 20 * s, 1e-9);
    EXPECT_NEAR(width_of(dl.tagged("collet")[0]), 20 * s, 1e-9);
    EXPECT_EQ(dl.tagged("diameter")[0]->option("-text"), "Kesici Ø20 · Şaft Ø20 mm");
    // A saw is a toothed disc.
    const tk::DrawList saw = draw_preview(reader({{"TDiameter", "350"}}), "Saw", 260, 300);
    ASSERT_EQ(saw.tagged("saw").size(), 1u);
    // The margins leave 195 px across and 225 px down. The smaller one is the diameter, so r is
    // 97.5.
    const double r = std::min(260 - 65, 300 - 75) / 2.0;
    const auto& c = saw.tagged("saw")[0]->coords;
    // 192 coordinates are 96 points, four for each of 24 teeth. The first two of every four lie on
    // the outer circle at 1.06 * r, about 103.4, and the other two on r itself, around the canvas
    // centre (130, 150).
    ASSERT_EQ(c.size(), 192u);
    for (std::size_t i = 0; i < 96; ++i)
        EXPECT_NEAR(std::hypot(c[2 * i] - 130, c[2 * i + 1] - 150), i % 4 < 2 ? 1.06 * r : r, 1e-9);
    EXPECT_EQ(saw.tagged("diameter")[0]->option("-text"), "Ø 350 mm");
    EXPECT_TRUE(saw.tagged("collet").empty());
}

TEST(ToolPreview, Texts) {
    const PreviewText t = preview_texts(reader({{"TDiameter", "8"}, {"TLengthCutting", "20"}, {"TIsActive", "1"},
                                                {"TSpeed", "18000"}, {"TForward", "2500"}, {"TSecDist", "12,5"}}),
                                        "MILL");
    EXPECT_EQ(t.badge, "MILL  ·  Aktif");
    EXPECT_EQ(t.metrics[0], (std::pair<std::string, std::string>{"ÇAP", "8 mm"}));
    // Keys absent from the reader appear as 0 instead of being left out, here and for the plunge
    // feed in the technology line.
    EXPECT_EQ(t.metrics[2], (std::pair<std::string, std::string>{"ŞAFTA KADAR", "0 mm"}));
    EXPECT_EQ(t.tech, "S 18000  ·  F 2500\nDalma F 0  ·  Emniyet 12.5 mm");
    EXPECT_EQ(preview_texts(reader({}), "SAW").badge, "SAW  ·  Pasif");
}

TEST(ToolEditorLayoutRules, TextsGeometryFitsAndFocus) {
    EXPECT_EQ(nav_text(0), "01   Takım değerleri\n       Kimlik ve geometri");
    EXPECT_EQ(nav_text(2), "03   Takım çalışma verileri\n       Alüminyum · kesme ve soğutma");
    // Capitals are made without the Turkish dotted İ: both "i" and "ı" become "I", while "ğ" and
    // "ç" keep their marks.
    EXPECT_EQ(card_title("Takım kimliği"), "TAKIM KIMLIĞI");
    EXPECT_EQ(card_title("A açısı · derece"), "A AÇISI · DERECE");
    const WindowGeometry g = editor_geometry(1920, 1080);
    EXPECT_EQ(std::tie(g.width, g.height, g.x, g.y, g.min_width, g.min_height),
              std::make_tuple(1280, 790, 320, 120, 840, 530));
    // On a small screen the size shrinks to 800 - 70 and 600 - 110, and the minimum size shrinks
    // with it, since a minimum above the actual size would not fit. Sideways the window is
    // centred, (800 - 730) / 2 = 35; vertically it sits 25 px above the centre, 55 - 25 = 30.
    const WindowGeometry small = editor_geometry(800, 600);
    EXPECT_EQ(std::tie(small.width, small.height, small.x, small.y, small.min_width, small.min_height),
              std::make_tuple(730, 490, 35, 30, 730, 490));
    // Both limits must be met: one pixel too narrow or one too low hides the preview, whatever the
    // other measure is.
    EXPECT_FALSE(preview_shown(1179, 800));
    EXPECT_FALSE(preview_shown(1400, 489));
    EXPECT_TRUE(preview_shown(1180, 490));
    EXPECT_EQ(head_wrap(200), 250);
    EXPECT_EQ(hint_wrap(1000), 730);

    // A page narrower than the viewport is stretched to its full width of 600. A scroll bar
    // appears from an excess of two pixels: 402 against 400 needs one, while 401 in the next case
    // does not.
    const PageFit tall = fit_page(600, 400, 500, 402);
    EXPECT_EQ(tall.item_width, 600);
    EXPECT_EQ(tall.region, (std::array<int, 4>{0, 0, 600, 402}));
    EXPECT_TRUE(tall.vertical);
    EXPECT_FALSE(tall.horizontal);
    const PageFit fits = fit_page(600, 400, 601, 401);
    EXPECT_FALSE(fits.vertical);
    EXPECT_FALSE(fits.horizontal);
    EXPECT_TRUE(fit_page(600, 400, 602, 100).horizontal);

    // Above the viewport, below it, and to the right of it.
    FocusGeometry f{2, 10, 300, 0, 30, 100, 400, 600, 1000, 500};
    FocusMove m = focus_follow(f);
    // The target is the widget's top less a 6 px margin, 300 - 6 = 294, given as a fraction of the
    // 1000 px page as a canvas view expects it. An empty optional leaves that axis where it is.
    EXPECT_DOUBLE_EQ(*m.y, 294.0 / 1000);
    EXPECT_FALSE(m.x);
    f.dy = 380;
    m = focus_follow(f);
    // For a widget below the view its bottom edge plus the margin is aligned: 300 + 30 - 400 + 6 =
    // -64, and a negative offset is clamped to 0.
    EXPECT_DOUBLE_EQ(*m.y, (300.0 + 30 - 400 + 6 < 0 ? 0 : 300.0 + 30 - 400 + 6) / 1000);
    // Moving dy back inside the viewport leaves the horizontal overshoot, 550 + 100 against 600,
    // as the one reason to scroll.
    f.dy = 100;
    f.dx = 550;
    m = focus_follow(f);
    EXPECT_FALSE(m.y);
    EXPECT_DOUBLE_EQ(*m.x, 0.0 / 500);
    // Sideways the left edge is aligned even when the widget sticks out on the right: 406 - 6 =
    // 400 of 500. With left at 0 above, the result was clamped to 0.
    f.left = 406;
    EXPECT_DOUBLE_EQ(*focus_follow(f).x, 400.0 / 500);
}

}  // namespace

namespace {

TEST(ToolPreview, OverflowingValuesDrawAsTheirDefaults) {
    const auto n = reader({{"TDiameter", "1e999"}, {"TLengthTotal", "1e999"}, {"TLengthCutting", "1e999"},
                           {"TColletD", "1e999"}});
    // This guards the test itself. If the reader replaced the overflow with the default, the loops
    // below would pass without an infinity ever reaching the drawing.
    ASSERT_TRUE(std::isinf(n("TDiameter", 0)));
    // The mill and the saw are drawn by different rules, so both have to keep infinity out of
    // their coordinates.
    for (const char* type : {"MILL", "SAW"}) {
        const tk::DrawList dl = draw_preview(n, type, 226, 270);
        for (const tk::DrawItem& item : dl.items())
            for (double c : item.coords) EXPECT_TRUE(std::isfinite(c)) << type;
    }
    // The schematic takes its lengths from the block's text and not from a reader, so the overflow
    // has to be tried on this path separately.
    const ToolBlock b = block({{"TLengthTotal", "1e999"}, {"TLengthCutting", "1e999"}});
    const tk::DrawList schematic = draw_schematic(&b, 240);
    for (const tk::DrawItem& item : schematic.items())
        for (double c : item.coords) EXPECT_TRUE(std::isfinite(c));
}

}  // namespace
