// The operation picker against a real display.
#include "support/gui.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "app/dialogs/addwork_view.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/errors.hpp"
#include "tk/interp.hpp"

using namespace kelvio;

namespace {

std::string item_state(tk::Interp& ip, const std::string& card, const std::string& item) {
    return ip.call({card, "itemcget", item, "-state"});
}

// Runs `act` shortly after the picker is shown modally and returns its answer.
std::optional<app::WorkChoice> run(tk::Interp& ip, app::AddWorkDialog& d, std::function<void()> act) {
    auto t = ip.after(40, std::move(act));
    // Never wait for ever: a picker still open after 3 s is closed, and the
    // test then fails on the missing answer.
    auto guard = ip.after(3000, [&d] { d.close(); });
    return d.modal();
}

}  // namespace

TEST(AddWorkGui, BuildsTheCardsAndAnswersAfterPicking) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    app::AddWorkDialog d(ip, ".", 3);
    ip.call({"focus", "-force", d.window()});  // no window manager hands out the focus here
    EXPECT_EQ(ip.call({"wm", "title", d.window()}), "İşlem ekle");
    EXPECT_EQ(d.artwork().size(), 5u);
    EXPECT_EQ(d.cards().size(), 5u);
    ASSERT_EQ(d.face_buttons().size(), 5u);
    EXPECT_EQ(ip.call({d.face_buttons().at(6), "cget", "-text"}), "Alt");
    EXPECT_EQ(ip.call({d.confirm_button(), "cget", "-text"}), "Ekle");
    EXPECT_EQ(ip.call({d.canvas(), "itemcget", d.heading_item(), "-text"}), "İşlem Ekle");
    // The heading text keeps a gap after its picture.
    {
        const auto text = ip.split_list(ip.call({d.canvas(), "bbox", d.heading_item()}));
        int picture_right = 0;
        for (const std::string& item : ip.split_list(ip.call({d.canvas(), "find", "all"})))
            if (ip.call({d.canvas(), "type", item}) == "image")
                picture_right = std::max(picture_right, std::stoi(ip.split_list(ip.call({d.canvas(), "bbox", item})).at(2)));
        ASSERT_EQ(text.size(), 4u);
        EXPECT_GE(std::stoi(text[0]) - picture_right, 4);
    }
    EXPECT_EQ(ip.call({"wm", "resizable", d.window()}), "0 0");
    // The screen under test is large: the 70 % variant, 714 x 532.
    EXPECT_EQ(d.scale().variant, 70);
    kelvio::testing::wait_mapped(ip, d.window());
    kelvio::testing::settle(ip);
    EXPECT_EQ(ip.call({"winfo", "width", d.window()}), "714");
    // C is selected, its mark shown, the others' hidden; it takes the focus at idle time.
    const std::string& c_card = d.cards().at("C");
    EXPECT_EQ(item_state(ip, c_card, d.card_items("C").mark), "normal");
    EXPECT_EQ(item_state(ip, d.cards().at("PZ"), d.card_items("PZ").mark), "hidden");
    EXPECT_EQ(ip.call({"focus", "-lastfor", d.window()}), c_card);
    // The focus frame follows the keyboard focus (other tests on the same
    // display may take it, so it is set and read back at once).
    kelvio::testing::focus_on(ip, c_card);
    d.paint_card("C");
    EXPECT_EQ(item_state(ip, c_card, d.card_items("C").focus), "normal");
    EXPECT_EQ(item_state(ip, d.cards().at("L"), d.card_items("L").focus), "hidden");
    // A caption sits below its picture: scaled 7 + picture height + scaled 23.
    auto caption = ip.split_list(ip.call({c_card, "coords", d.card_items("C").caption}));
    EXPECT_DOUBLE_EQ(std::stod(caption.at(1)), 5 + d.artwork().at("C").height() + 16);

    d.pick("PZ");
    EXPECT_EQ(ip.call({d.cards().at("PZ"), "itemcget", d.card_items("PZ").frame, "-outline"}), theme::add_work::CARD_SELECTED_OUTLINE);
    EXPECT_EQ(ip.call({c_card, "itemcget", d.card_items("C").frame, "-outline"}), theme::add_work::CARD_OUTLINE);
    auto r = run(ip, d, [&] { d.ok(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (app::WorkChoice{"PZ", 3}));
}

TEST(AddWorkGui, KeysFacesAndDoubleClick) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    {
        app::AddWorkDialog d(ip, ".", 7);
        ip.call({"focus", "-force", d.window()});
        kelvio::testing::settle(ip);
        const std::string face7 = d.face_buttons().at(7);
        // Arrow keys on the focused card: Up from C is R, Down from R wraps to C, Left from C is S.
        auto key = [&](const std::string& code, const char* k) {
            kelvio::testing::focus_on(ip, d.cards().at(code));
            ip.call({"event", "generate", d.cards().at(code), k});
        };
        key("C", "<Up>");
        EXPECT_EQ(d.picker().wtype(), "R");
        EXPECT_EQ(ip.call({"focus", "-lastfor", d.window()}), d.cards().at("R"));
        key("R", "<Down>");
        EXPECT_EQ(d.picker().wtype(), "C");
        key("C", "<Left>");
        EXPECT_EQ(d.picker().wtype(), "S");
        // The saw notch leaves face 7 for face 1 and disables it; C enables it again.
        EXPECT_EQ(ip.call({face7, "cget", "-state"}), "disabled");
        EXPECT_EQ(ip.call({"set", ip.call({face7, "cget", "-variable"})}), "1");
        d.pick("C");
        EXPECT_EQ(ip.call({face7, "cget", "-state"}), "normal");
        // Choosing a face through its button reaches the answer.
        ip.call({d.face_buttons().at(2), "invoke"});
        auto r = run(ip, d, [&] {
            const std::string& l = d.cards().at("L");
            for (int k = 0; k < 2; ++k) {
                const std::string t = std::to_string(5000 + 100 * k);
                ip.call({"event", "generate", l, "<ButtonPress-1>", "-x", "20", "-y", "20", "-time", t});
                if (!ip.exists(l)) break;  // the second click confirmed and closed the window
                ip.call({"event", "generate", l, "<ButtonRelease-1>", "-x", "20", "-y", "20", "-time", t});
            }
        });
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (app::WorkChoice{"L", 2}));
    }
    {
        // End face: no button lit, and the face comes back as it is. Return confirms.
        app::AddWorkDialog d(ip, ".", 4);
        ip.call({"focus", "-force", d.window()});
        kelvio::testing::settle(ip);
        auto var = ip.call({d.face_buttons().at(1), "cget", "-variable"});
        EXPECT_EQ(ip.call({"set", var}), "4");
        auto r = run(ip, d, [&] {
            kelvio::testing::focus_on(ip, d.cards().at("C"));
            ip.call({"event", "generate", d.cards().at("C"), "<Return>"});
        });
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (app::WorkChoice{"C", 4}));
    }
}

TEST(AddWorkGui, ChangeModeAndClosingWithoutAnswer) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    app::AddWorkDialog::Options change;
    change.current_type = "M";
    change.change_mode = true;
    {
        app::AddWorkDialog d(ip, ".", 2, change);
        ip.call({"focus", "-force", d.window()});
        EXPECT_EQ(ip.call({"wm", "title", d.window()}), "İşlem türünü değiştir");
        EXPECT_TRUE(d.face_buttons().empty());
        EXPECT_EQ(ip.call({d.confirm_button(), "cget", "-text"}), "Uygula");
        EXPECT_EQ(d.picker().wtype(), "C");
        auto r = run(ip, d, [&] {
            kelvio::testing::focus_on(ip, d.cards().at("L"));
            ip.call({"event", "generate", d.cards().at("L"), "<space>"});
            EXPECT_EQ(d.picker().wtype(), "L");
            d.pick("S");
            ip.call({d.confirm_button(), "invoke"});
        });
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, (app::WorkChoice{"S", std::nullopt}));
    }
    struct Case {
        const char* name;
        std::function<void(tk::Interp&, app::AddWorkDialog&)> act;
    };
    const Case cases[] = {
        {"escape",
         [](tk::Interp& i, app::AddWorkDialog& d) {
             kelvio::testing::focus_on(i, d.cards().at("C"));
             i.call({"event", "generate", d.cards().at("C"), "<Escape>"});
         }},
        {"close button", [](tk::Interp& i, app::AddWorkDialog& d) { i.call({d.close_button(), "invoke"}); }},
        {"cancel button", [](tk::Interp& i, app::AddWorkDialog& d) { i.call({d.cancel_button(), "invoke"}); }},
        {"return on cancel",
         [](tk::Interp& i, app::AddWorkDialog& d) {
             kelvio::testing::focus_on(i, d.cancel_button());
             i.call({"event", "generate", d.cancel_button(), "<Return>"});
         }},
        {"return on close",
         [](tk::Interp& i, app::AddWorkDialog& d) {
             kelvio::testing::focus_on(i, d.close_button());
             i.call({"event", "generate", d.close_button(), "<Return>"});
         }},
    };
    for (const auto& c : cases) {
        app::AddWorkDialog d(ip, ".", 1);
        ip.call({"focus", "-force", d.window()});
        auto r = run(ip, d, [&] { c.act(ip, d); });
        EXPECT_FALSE(r.has_value()) << c.name;
        EXPECT_FALSE(d.is_open()) << c.name;
    }
}

TEST(AddWorkGui, MissingArtworkIsAFailureAndLeavesNoWindow) {
    KELVIO_NEED_TK(ip);
    app::AddWorkDialog::Options o;
    o.artwork_dir = std::filesystem::path(KELVIO_BINARY_DIR) / "no-such-cards";
    const std::string before = ip.call({"winfo", "children", "."});
    EXPECT_THROW(app::AddWorkDialog(ip, ".", 1, o), NotFound);
    EXPECT_EQ(ip.call({"winfo", "children", "."}), before);
}
