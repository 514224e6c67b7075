// The operation picker's rules and layout, without a display.
#include <gtest/gtest.h>

#include "app/dialogs/workcards.hpp"
#include "app/shell/theme.hpp"

using namespace kelvio::app;
namespace theme = kelvio::theme;

// The picker takes the largest variant that fits the screen after 80 px of width and 120 px of
// height are set aside. For 1024 x 768 that leaves 944 x 648, enough for 714 x 532, so variant 70
// is chosen.
TEST(WorkCards, VariantAndWindowSizeFollowTheScreen) {
    struct Case {
        int sw, sh, variant, w, h;
    };
    // Height is what rules out the larger variants here: 650 - 120 = 530 misses 532 by two pixels
    // and gives 55, and 500 - 120 = 380 is below 418 and gives 40.
    const Case cases[] = {
        {1024, 768, 70, 714, 532}, {1024, 600, 55, 561, 418}, {800, 500, 40, 408, 304},
        {1920, 1080, 70, 714, 532}, {300, 200, 40, 408, 304},  // nothing fits: the smallest
        {1240, 650, 55, 561, 418},  // the height decides
    };
    for (const auto& c : cases) {
        PickerScale s = picker_scale(c.sw, c.sh);
        EXPECT_EQ(s.variant, c.variant) << c.sw << "x" << c.sh;
        EXPECT_EQ(s.width(), c.w) << c.sw << "x" << c.sh;
        EXPECT_EQ(s.height(), c.h) << c.sw << "x" << c.sh;
    }
    // Exactly at the limit the larger variant is taken.
    EXPECT_EQ(picker_scale(80 + 714, 120 + 532).variant, 70);
    // 793 - 80 = 713 is one pixel short of 714, so the choice drops to the 561 px wide variant.
    EXPECT_EQ(picker_scale(80 + 713, 120 + 532).variant, 55);
    // Lengths round halves to even; fonts never go below 9 px.
    PickerScale s40 = picker_scale(800, 500);
    EXPECT_EQ(s40.px(7), 3);   // 2.8
    EXPECT_EQ(s40.px(15), 6);  // 6.0
    PickerScale s55 = picker_scale(1024, 600);
    EXPECT_EQ(s55.px(10), 6);  // 5.5 -> 6
    // Together with the line above this pins the rounding: 5.5 goes up and 16.5 goes down, both to
    // the even number. Rounding halves up would give 17 here.
    EXPECT_EQ(s55.px(30), 16); // 16.5 -> 16
    // 15 x 0.4 is 6 and gets lifted to the floor of 9, while 30 x 0.4 is 12 and passes unchanged.
    EXPECT_EQ(s40.font_px(15), 9);
    EXPECT_EQ(s40.font_px(30), 12);
}

// The three screens lead to variants 70, 55 and 40. The picture name is built from the card code
// and that number, and the heading is halved for the two smaller variants.
TEST(WorkCards, EachVariantHasItsOwnCardPicturesAndCaptions) {
    const struct {
        int screen_width, screen_height;
        const char* code;
        const char* artwork;
        bool halves_heading;
    } cases[] = {
        {1920, 1080, "C", "C-70.png", false},
        {1024, 600, "PZ", "PZ-55.png", true},
        {800, 500, "S", "S-40.png", true},
    };
    for (const auto& c : cases) {
        const PickerScale s = picker_scale(c.screen_width, c.screen_height);
        EXPECT_EQ(s.card_artwork(c.code), c.artwork);
        EXPECT_EQ(s.halves_heading(), c.halves_heading) << c.artwork;
    }
    EXPECT_EQ(type_caption("C"), "Daire");
    EXPECT_EQ(type_caption("S"), "Kertme");
    EXPECT_EQ(type_caption("D"), "");  // no card
}

// The position is the owner's corner plus half the size difference, here (1024 - 714) / 2 = 155
// and (768 - 532) / 2 = 118. The result is then held on the screen: not below 0, and at least 12
// px from the right and 70 px from the bottom edge.
TEST(WorkCards, PlacementCentresOverTheOwnerAndStaysOnScreen) {
    struct Case {
        const char* name;
        int ox, oy, ow, oh, x, y;
    };
    // 1024 x 768 screen, 714 x 532 window.
    const Case cases[] = {
        {"centred", 0, 0, 1024, 768, 155, 118},
        {"owner far left", -500, -400, 200, 200, 0, 0},
        {"owner far right", 900, 700, 600, 400, 1024 - 714 - 12, 768 - 532 - 70},
        {"odd difference rounds down", 10, 10, 715, 533, 10, 10},
        {"negative odd difference rounds down", 100, 100, 713, 531, 99, 99},
    };
    // The odd cases need a true floor. 715 - 714 = 1 halves to 0 and leaves 10, but 713 - 714 = -1
    // must halve to -1 and give 99; plain integer division would cut it to 0 and give 100.
    for (const auto& c : cases) {
        WindowPosition p = picker_position(1024, 768, 714, 532, c.ox, c.oy, c.ow, c.oh);
        EXPECT_EQ(p.x, c.x) << c.name;
        EXPECT_EQ(p.y, c.y) << c.name;
    }
}

// The types form a ring C, L, R, PZ, S. Left and Right move by one and Up and Down by three,
// modulo five: Up from C goes from index 0 to -3, which wraps to 2, the R card.
TEST(WorkCards, KeyboardMovesWrapInTypeOrder) {
    // from, Left, Right, Up, Down
    const char* table[][5] = {
        {"C", "S", "L", "R", "PZ"}, {"L", "C", "R", "PZ", "S"}, {"R", "L", "PZ", "S", "C"},
        {"PZ", "R", "S", "C", "L"}, {"S", "PZ", "C", "L", "R"},
    };
    // Same order as the table's columns, so steps[k] belongs to row[k + 1].
    const int steps[] = {-1, 1, -3, 3};
    for (const auto& row : table) {
        for (int k = 0; k < 4; ++k) {
            // A new picker per step, since move also changes the picked type.
            WorkPicker p(1, row[0]);
            EXPECT_EQ(p.move(row[0], steps[k]), row[k + 1]) << row[0] << " step " << steps[k];
            EXPECT_EQ(p.wtype(), row[k + 1]);
        }
    }
}

TEST(WorkCards, PickingAndAnswers) {
    // Types without a card start with C and cannot be picked.
    for (const char* t : {"D", "M", "", "c"}) EXPECT_EQ(WorkPicker(1, t).wtype(), "C") << t;
    WorkPicker p(3, "R");
    // A refused pick returns false and leaves the earlier type in place.
    EXPECT_FALSE(p.pick("D"));
    EXPECT_EQ(p.wtype(), "R");
    EXPECT_TRUE(p.pick("PZ"));
    EXPECT_EQ(p.choice(), (WorkChoice{"PZ", 3}));

    // A saw notch on face 7 goes to face 1; picking another type later keeps face 1.
    WorkPicker f7(7, "C");
    EXPECT_TRUE(f7.face7_enabled());
    f7.pick("S");
    EXPECT_FALSE(f7.face7_enabled());
    EXPECT_EQ(f7.side(), 1);
    f7.pick("C");
    EXPECT_TRUE(f7.face7_enabled());
    EXPECT_EQ(f7.side(), 1);

    // An end face is kept as it is.
    WorkPicker end(4, "S");
    // Picking S moves face 7 to 1 but leaves face 4 untouched.
    end.pick("S");
    EXPECT_EQ(end.choice(), (WorkChoice{"S", 4}));

    // Change mode: the bare type and its own texts.
    WorkPicker ch(2, "L", true);
    ch.pick("S");
    // In change mode the answer carries no side, even though the picker was built with side 2.
    EXPECT_EQ(ch.choice(), (WorkChoice{"S", std::nullopt}));
    EXPECT_EQ(ch.title(), "İşlem türünü değiştir");
    EXPECT_EQ(ch.heading(), "İşlem Türünü Değiştir");
    EXPECT_EQ(ch.confirm_caption(), "Uygula");
    WorkPicker add;
    EXPECT_EQ(add.title(), "İşlem ekle");
    EXPECT_EQ(add.heading(), "İşlem Ekle");
    EXPECT_EQ(add.confirm_caption(), "Ekle");
}

TEST(WorkCards, CardLooksAndRoundedFrame) {
    // Selection wins over hover: with both flags set the selected colours and the mark appear.
    CardLook sel = card_look(true, true);
    EXPECT_EQ(sel.fill, theme::add_work::CARD_SELECTED);
    EXPECT_EQ(sel.outline, theme::add_work::CARD_SELECTED_OUTLINE);
    EXPECT_EQ(sel.outline_width, 2);
    EXPECT_EQ(sel.caption, theme::add_work::CARD_SELECTED_CAPTION);
    EXPECT_TRUE(sel.mark);
    CardLook hover = card_look(false, true);
    EXPECT_EQ(hover.outline, theme::add_work::CARD_HOVER_OUTLINE);
    EXPECT_FALSE(hover.mark);
    CardLook plain = card_look(false, false);
    EXPECT_EQ(plain.fill, theme::add_work::CARD);
    EXPECT_EQ(plain.outline, theme::add_work::CARD_OUTLINE);
    EXPECT_EQ(plain.outline_width, 1);

    auto pts = rounded_rect_points(1, 1, 101, 51, 8);
    // Twelve x, y pairs, three for each corner; the slices below count on this length.
    ASSERT_EQ(pts.size(), 24u);
    // Each corner is passed through with the points one radius either side.
    EXPECT_EQ((std::vector<double>(pts.begin(), pts.begin() + 6)), (std::vector<double>{9, 1, 93, 1, 101, 1}));
    EXPECT_EQ((std::vector<double>(pts.begin() + 18, pts.end())), (std::vector<double>{1, 43, 1, 9, 1, 1}));

    EXPECT_EQ(card_rect("PZ").y, 348);
    EXPECT_EQ(card_rect("S").w, 450);
    // A type without a card gets a rectangle of zero width instead of an error.
    EXPECT_EQ(card_rect("M").w, 0);
}
