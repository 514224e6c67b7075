// The dialog base against a real display.
#include "support/gui.hpp"

#include "app/dialogs/dialogs.hpp"
#include "app/shell/theme.hpp"
#include "tk/interp.hpp"

using namespace kelvio;
using kelvio::testing::fire;

namespace {

// A dialog that answers 42 from its OK button.
class AnswerDialog : public app::Dialog<int> {
public:
    AnswerDialog(tk::Interp& ip, const std::string& master) : Dialog(ip, master, "Deneme", "300x200") {
        bar = buttons(window(), "Kaydet", [this] { answer(42); });
    }
    std::string bar;
};

}  // namespace

TEST(DialogGui, WindowButtonsAndAnswer) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    AnswerDialog d(ip, ".");
    const std::string w = d.window();
    EXPECT_EQ(w.rfind(".", 0), 0u);
    EXPECT_EQ(ip.call({"winfo", "toplevel", w}), w);
    EXPECT_EQ(ip.call({"wm", "title", w}), "Deneme");
    EXPECT_EQ(ip.call({w, "cget", "-background"}), std::string(theme::C["bg"]));
    EXPECT_EQ(ip.call({"wm", "transient", w}), ".");
    EXPECT_FALSE(d.result.has_value());
    // Bar: cancel at the right edge, the accent OK left of it.
    EXPECT_EQ(ip.call({d.bar + ".cancel", "cget", "-text"}), "Vazgeç");
    EXPECT_EQ(ip.call({d.bar + ".ok", "cget", "-text"}), "Kaydet");
    EXPECT_EQ(ip.call({d.bar + ".ok", "cget", "-style"}), "Accent.TButton");
    auto slaves = ip.split_list(ip.call({"pack", "slaves", d.bar}));
    ASSERT_EQ(slaves.size(), 2u);
    EXPECT_EQ(slaves[0], d.bar + ".cancel");
    // OK answers and closes; modal returns the answer.
    auto timer = ip.after(20, [&] { ip.call({d.bar + ".ok", "invoke"}); });
    auto r = d.modal();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, 42);
    EXPECT_FALSE(d.is_open());
}

TEST(DialogGui, EveryOtherWayOfClosingLeavesNoAnswer) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    ip.call({"wm", "deiconify", "."});
    struct Case {
        const char* name;
        std::function<void(tk::Interp&, AnswerDialog&)> close;
    };
    const Case cases[] = {
        // The window's binding with a child as %W: a generated key needs the
        // display's focus, which a window not yet mapped cannot take.
        {"escape on a child", [](tk::Interp& i, AnswerDialog& d) { fire(i, d.window(), "<Escape>", d.bar + ".ok"); }},
        {"cancel button", [](tk::Interp& i, AnswerDialog& d) { i.call({d.bar + ".cancel", "invoke"}); }},
        {"close box", [](tk::Interp& i, AnswerDialog& d) { i.call({"destroy", d.window()}); }},
    };
    for (const auto& c : cases) {
        AnswerDialog d(ip, ".");
        // The close box keeps the toolkit's default: the window is destroyed.
        EXPECT_EQ(ip.call({"wm", "protocol", d.window(), "WM_DELETE_WINDOW"}), "") << c.name;
        auto timer = ip.after(30, [&] { c.close(ip, d); });
        auto r = d.modal();
        EXPECT_FALSE(r.has_value()) << c.name;
        EXPECT_FALSE(d.is_open()) << c.name;
    }
}

TEST(DialogGui, BarWithoutCancelOrHandler) {
    KELVIO_NEED_TK(ip);
    app::Dialog<std::string> d(ip, ".", "Boş");
    std::string only_ok = d.buttons(d.window(), "Tamam", [] {}, false);
    EXPECT_EQ(ip.split_list(ip.call({"pack", "slaves", only_ok})), (std::vector<std::string>{only_ok + ".ok"}));
    std::string only_cancel = d.buttons(d.window());
    EXPECT_EQ(ip.split_list(ip.call({"pack", "slaves", only_cancel})),
              (std::vector<std::string>{only_cancel + ".cancel"}));
    // The dialog object going away takes its window with it.
    std::string w = d.window();
    {
        app::Dialog<int> inner(ip, w, "İç");
        w = inner.window();
        EXPECT_TRUE(ip.exists(w));
    }
    EXPECT_FALSE(ip.exists(w));
}
