// The Tk binding against a real display: callbacks, timers bound to windows,
// the modal helper and input boxes, draw list replay.
#include "support/gui.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tk/drawlist.hpp"
#include "tk/widgets.hpp"
#include "tk/window.hpp"

using namespace kelvio;
using namespace kelvio::tk;
using kelvio::testing::pump_until;

TEST(TkGui, ThrowingCallbackDoesNotEndTheProgram) {
    KELVIO_NEED_TK(ip);
    std::vector<std::string> reported;
    ip.set_error_handler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            reported.push_back(x.what());
        }
    });
    int after_clicks = 0;
    std::string boom = ip.window_command(".", callback([] { throw InvalidValue("Tıklama hatası"); }));
    ip.call({"ttk::button", ".b", "-text", "x", "-command", boom});
    ip.call({"bind", ".b", "<<Probe>>", boom});
    ip.call({"bind", ".b", "<<After>>", ip.window_command(".b", callback([&] { ++after_clicks; }))});
    // From a C++ caller the failure comes back with its kind...
    EXPECT_THROW(ip.call({".b", "invoke"}), InvalidValue);
    // ...from an event binding it goes to the error handler and events go on.
    ip.call({"event", "generate", ".b", "<<Probe>>", "-when", "tail"});
    ip.call({"event", "generate", ".b", "<<After>>", "-when", "tail"});
    kelvio::testing::settle(ip);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "Tıklama hatası");
    EXPECT_EQ(after_clicks, 1);
    EXPECT_EQ(ip.call({"winfo", "exists", ".b"}), "1");
}

TEST(TkGui, TimersOfADestroyedWindowNeverFire) {
    KELVIO_NEED_TK(ip);
    ip.call({"toplevel", ".w"});
    ip.call({"frame", ".w.inner"});
    int fired = 0, idle_fired = 0, kept = 0, scheduled = 0;
    Timer t1 = ip.after(30, [&] { ++fired; }, ".w");
    Timer t2 = ip.idle([&] { ++idle_fired; }, ".w.inner");
    Timer t3 = ip.after(30, [&] { ++kept; }, ".");
    {
        TkScheduler sched(ip, ".w");
        Scheduler::Id id = sched.after(30, [&] { ++scheduled; });
        EXPECT_TRUE(sched.pending(id));
        ip.call({"destroy", ".w"});
        EXPECT_FALSE(sched.pending(id));
    }
    EXPECT_FALSE(t1.pending());
    EXPECT_FALSE(t2.pending());
    // The kept timer is due with the dropped ones (and made after them):
    // once it has run, they would have.
    EXPECT_TRUE(pump_until(ip, [&] { return kept == 1; }));
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(idle_fired, 0);
    EXPECT_EQ(scheduled, 0);
    EXPECT_EQ(kept, 1);
    // A window that does not exist gets no timer at all.
    Timer t4 = ip.after(0, [&] { ++fired; }, ".gone");
    EXPECT_FALSE(t4.pending());
}

TEST(TkGui, SchedulerCancelsWithItsOwner) {
    KELVIO_NEED_TK(ip);
    int runs = 0;
    {
        TkScheduler sched(ip);
        sched.after(10, [&] { ++runs; });
        sched.idle([&] { ++runs; });
    }
    TkScheduler live(ip);
    Pending p(live);
    p.after(10, [&] { runs += 10; });
    EXPECT_TRUE(pump_until(ip, [&] { return !p.active(); }));
    EXPECT_EQ(runs, 10);
    EXPECT_FALSE(p.active());
}

TEST(TkGui, WindowCommandGoesWithItsWindow) {
    KELVIO_NEED_TK(ip);
    ip.call({"toplevel", ".t"});
    std::string name = ip.window_command(".t", callback([] { return std::string("ok"); }));
    EXPECT_EQ(ip.call({name}), "ok");
    ip.call({"destroy", ".t"});
    EXPECT_THROW(ip.call({name}), TclError);

    // A callback that destroys its own window still owns what it captured
    // until it returns.
    ip.call({"toplevel", ".u"});
    const std::string long_text(200, 'k');
    std::string own = ip.window_command(".u", callback([&ip, long_text] {
        ip.call({"destroy", ".u"});
        return long_text + "!";
    }));
    EXPECT_EQ(ip.call({own}), long_text + "!");
    EXPECT_THROW(ip.call({own}), TclError);
}

TEST(TkGui, WindowShellMakesAndDestroysToplevels) {
    KELVIO_NEED_TK(ip);
    ip.call({"toplevel", ".m"});
    const std::string w = child_path(".m", "shell");
    EXPECT_EQ(w, ".m.shell");
    EXPECT_EQ(child_path(".", "a"), ".a");
    EXPECT_EQ(child_path("", "a"), ".a");
    make_toplevel(ip, w, ".m", "#123456", "Başlık", "640x480", 300, 200);
    EXPECT_EQ(ip.call({"wm", "title", w}), "Başlık");
    EXPECT_EQ(ip.call({"wm", "minsize", w}), "300 200");
    EXPECT_EQ(ip.call({"wm", "transient", w}), ".m");
    EXPECT_EQ(ip.call({w, "cget", "-background"}), "#123456");
    const auto [sw, sh] = screen_size(ip, w);
    EXPECT_GT(sw, 0);
    EXPECT_GT(sh, 0);

    // A build that fails takes its half-built window with it and passes the failure on.
    const std::string half = child_path(".m", "half");
    EXPECT_THROW(build_window(ip, half,
                              [&] {
                                  make_toplevel(ip, half, ".nowhere", "#ffffff", "Yarım");
                                  EXPECT_EQ(ip.call({"wm", "transient", half}), "");
                                  throw InvalidValue("yarıda");
                              }),
                 InvalidValue);
    EXPECT_FALSE(ip.exists(half));

    destroy_window(ip, w);
    EXPECT_FALSE(ip.exists(w));
    destroy_window(ip, w);          // already gone: nothing to do
    destroy_window_quietly(ip, w);  // likewise
}

TEST(TkGui, CommandsLiveAsLongAsTheirList) {
    KELVIO_NEED_TK(ip);
    std::string name, number;
    {
        Commands cmd(ip);
        int runs = 0;
        name = cmd([&] { ++runs; });
        number = cmd([](const Args& a) { return num(event_number(a, 0) + event_number(a, 1) + event_number(a, 5)); });
        ip.call({name});
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(ip.call({number, "2.5", "x"}), "2.5");  // not a number and missing count as 0
    }
    EXPECT_THROW(ip.call({name}), TclError);
    EXPECT_THROW(ip.call({number}), TclError);
}

namespace {

// Finds the input box toplevel that input_box() created under ".".
std::string find_input_box(Interp& ip) {
    for (const auto& child : ip.split_list(ip.call({"winfo", "children", "."})))
        if (child.find("kelvio_input") != std::string::npos) return child;
    return {};
}

}  // namespace

TEST(TkGui, InputBoxesAnswerAndCancel) {
    KELVIO_NEED_TK(ip);
    ip.call({"wm", "deiconify", "."});
    struct Case {
        bool masked;
        const char* key;  // event that ends the box
        std::optional<std::string> expected;
    };
    const Case cases[] = {{false, "<Return>", std::string("12 adet [x]")},
                          {true, "<Return>", std::string("çok gizli parola")},
                          {false, "<Escape>", std::nullopt}};
    for (const auto& c : cases) {
        std::string shown, grabbed, title;
        // Once the box is up and holds the grab; its key through the box's
        // binding, as the display's focus is not ours to take.
        kelvio::testing::DriveWhen drive(
            ip,
            [&] {
                const std::string w = find_input_box(ip);
                return !w.empty() && ip.call({"winfo", "viewable", w}) == "1" && ip.call({"grab", "current"}) == w;
            },
            [&] {
                const std::string w = find_input_box(ip);
                shown = ip.call({w + ".f.e", "cget", "-show"});
                grabbed = ip.call({"grab", "current"});
                title = ip.call({"wm", "title", w});
                ip.call({w + ".f.e", "delete", "0", "end"});
                ip.call({w + ".f.e", "insert", "0", c.masked ? "çok gizli parola" : "12 adet [x]"});
                kelvio::testing::fire(ip, w, c.key, w + ".f.e");
            },
            [&] { ip.call({"destroy", find_input_box(ip)}); });
        auto answer = input_box(ip, ".", "Adet", "Kaç adet?", "1", c.masked);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(shown, c.masked ? "*" : "");
        EXPECT_FALSE(grabbed.empty());
        EXPECT_EQ(title, "Adet");
        EXPECT_TRUE(find_input_box(ip).empty());
    }
}

// Each box of a sequence has the keyboard when it is shown: keys typed go
// into its field without a click.
TEST(TkGui, PromptsOfASequenceTakeTheFocus) {
    KELVIO_NEED_TK(ip);
    ip.call({"wm", "deiconify", "."});
    for (int round = 0; round < 2; ++round) {
        std::string focused;
        // Once the box is mapped and its field has the focus, typed where
        // the focus is, as a keyboard would.
        kelvio::testing::DriveWhen drive(
            ip,
            [&] {
                const std::string w = find_input_box(ip);
                return !w.empty() && ip.call({"winfo", "ismapped", w}) == "1" && ip.call({"focus"}) == w + ".f.e";
            },
            [&] {
                const std::string w = find_input_box(ip);
                focused = ip.call({"focus"});
                for (const char* key : {"a", "b"})
                    ip.call({"event", "generate", w + ".f.e", "<KeyPress>", "-keysym", key});
                ip.call({"event", "generate", w + ".f.e", "<Return>"});
            },
            [&] { ip.call({"destroy", find_input_box(ip)}); });
        auto answer = input_box(ip, ".", "Parola", round == 0 ? "Parola:" : "Yeniden:", "", true);
        EXPECT_EQ(focused.size() > 4 ? focused.substr(focused.size() - 4) : focused, ".f.e") << round;
        EXPECT_EQ(answer, std::optional<std::string>("ab")) << round;
        while (!find_input_box(ip).empty()) ip.call({"destroy", find_input_box(ip)});
    }
}

TEST(TkGui, ModalToleratesAWindowBuiltHidden) {
    KELVIO_NEED_TK(ip);
    ip.call({"wm", "deiconify", "."});
    ip.call({"toplevel", ".dlg"});
    ip.call({"wm", "withdraw", ".dlg"});
    std::string grab_while_hidden = "?", grab_after_map = "?";
    Timer show = ip.after(60, [&] {
        grab_while_hidden = ip.call({"grab", "current"});
        ip.call({"wm", "deiconify", ".dlg"});
    });
    // Once the window is mapped the grab follows; the window then goes.
    kelvio::testing::DriveWhen check(
        ip, [&] { return grab_while_hidden != "?" && ip.call({"grab", "current"}) == ".dlg"; },
        [&] {
            grab_after_map = ip.call({"grab", "current"});
            ip.call({"destroy", ".dlg"});
        },
        [&] { ip.call({"destroy", ".dlg"}); });
    modal(ip, ".dlg", ".");
    EXPECT_EQ(grab_while_hidden, "");
    EXPECT_EQ(grab_after_map, ".dlg");
    EXPECT_EQ(ip.call({"wm", "transient", "."}), "");
    EXPECT_EQ(ip.call({"grab", "current"}), "");
}

TEST(TkGui, ModalOfAShownWindowEndsWhenItGoes) {
    KELVIO_NEED_TK(ip);
    ip.call({"wm", "deiconify", "."});
    ip.call({"toplevel", ".shown"});
    ASSERT_TRUE(kelvio::testing::pump_until(ip, [&] { return ip.call({"winfo", "viewable", ".shown"}) == "1"; }));
    std::string grab = "?";
    Timer go = ip.after(30, [&] {
        grab = ip.call({"grab", "current"});
        ip.call({"destroy", ".shown"});
    });
    // The grab is taken at once; the window going ends the wait cleanly.
    modal(ip, ".shown", ".");
    EXPECT_EQ(grab, ".shown");
    EXPECT_EQ(ip.call({"winfo", "exists", ".shown"}), "0");
    EXPECT_EQ(ip.call({"grab", "current"}), "");
}

TEST(TkGui, DrawListReplaysOntoACanvas) {
    KELVIO_NEED_TK(ip);
    ip.call({"canvas", ".c", "-width", "200", "-height", "100"});
    DrawList d;
    d.line({{0, 0}, {50, 25.5}}, "#22d3ee", 2, {"path"});
    d.rectangle({10, 10}, {30, 40}, Look{"#fbbf24", "#000000", 1, "", {"work", "w7"}});
    d.text({5, 5}, "Ön [1]", "{DejaVu Sans} 9", "#1f2937", "nw");
    auto ids = replay(ip, ".c", d);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ip.call({".c", "type", ids[0]}), "line");
    EXPECT_EQ(ip.split_list(ip.call({".c", "coords", ids[0]})), (std::vector<std::string>{"0.0", "0.0", "50.0", "25.5"}));
    EXPECT_EQ(ip.call({".c", "itemcget", ids[1], "-fill"}), "#fbbf24");
    EXPECT_EQ(ip.split_list(ip.call({".c", "gettags", ids[1]})), (std::vector<std::string>{"work", "w7"}));
    EXPECT_EQ(ip.call({".c", "itemcget", ids[2], "-text"}), "Ön [1]");
    // Replaying again replaces the drawing: only the new items stay, in the
    // list's order, with their own tags; without clearing the old ones stay below.
    const auto again = replay(ip, ".c", d);
    EXPECT_EQ(ip.split_list(ip.call({".c", "find", "all"})), again);
    EXPECT_EQ(ip.split_list(ip.call({".c", "gettags", again[1]})), (std::vector<std::string>{"work", "w7"}));
    EXPECT_EQ(ip.split_list(ip.call({".c", "coords", again[0]})), (std::vector<std::string>{"0.0", "0.0", "50.0", "25.5"}));
    auto more = replay(ip, ".c", d, false);
    more.insert(more.begin(), again.begin(), again.end());
    EXPECT_EQ(ip.split_list(ip.call({".c", "find", "all"})), more);
}

namespace {

// Everything a canvas shows: per item in stacking order its type,
// coordinates and every option's current value.
std::vector<std::string> canvas_content(Interp& ip, const std::string& canvas) {
    std::vector<std::string> out;
    for (const auto& id : ip.split_list(ip.call({canvas, "find", "all"}))) {
        std::string item = ip.call({canvas, "type", id}) + " " + ip.call({canvas, "coords", id});
        for (const auto& spec : ip.split_list(ip.call({canvas, "itemconfigure", id}))) {
            const auto words = ip.split_list(spec);
            if (words.size() == 5) item += " " + words[0] + "=" + words[4];
        }
        out.push_back(std::move(item));
    }
    return out;
}

}  // namespace

TEST(TkGui, KeptReplayShowsWhatAFreshReplayShows) {
    KELVIO_NEED_TK(ip);
    ip.call({"canvas", ".kept", "-width", "200", "-height", "100"});
    ip.call({"canvas", ".fresh", "-width", "200", "-height", "100"});
    const Look plain{"#fbbf24", "#000000", 1, "", {"work"}};
    auto base = [&](DrawList& d) {
        d.rectangle({0, 0}, {200, 50}, Look{"#101820", "", 1, "", {}});
        d.line({{0, 0}, {50, 25.5}}, "#22d3ee", 2, {"path"});
        d.polygon({{10, 10}, {30, 10}, {30, 40}}, plain);
        d.text({5, 5}, "Ön", "{DejaVu Sans} 9", "#1f2937", "nw");
    };
    struct Step {
        const char* what;
        std::function<void(DrawList&)> draw;
    };
    const Step steps[] = {
        {"first drawing", base},
        {"the same again", base},
        {"moved", [&](DrawList& d) {
             d.rectangle({0, 0}, {200, 60}, Look{"#101820", "", 1, "", {}});
             d.line({{1, 2}, {60, 20}}, "#22d3ee", 2, {"path"});
             d.polygon({{11, 10}, {31, 10}, {31, 40}, {11, 40}}, plain);
             d.text({6, 5}, "Ön", "{DejaVu Sans} 9", "#1f2937", "nw");
         }},
        {"recoloured and retagged", [&](DrawList& d) {
             d.rectangle({0, 0}, {200, 60}, Look{"#203040", "", 2, "", {}});
             d.line({{1, 2}, {60, 20}}, "#ef4444", 3, {"other"});
             d.polygon({{11, 10}, {31, 10}, {31, 40}, {11, 40}}, Look{"#dc2626", "#7f1d1d", 1, "", {"work", "sel"}});
             d.text({6, 5}, "Ön", "{DejaVu Sans} 10", "#ffffff", "nw");
         }},
        {"a dash added, a text changed", [&](DrawList& d) {
             d.rectangle({0, 0}, {200, 60}, Look{"#203040", "", 2, "", {}});
             d.line({{1, 2}, {60, 20}}, "#ef4444", 3, {"other"});
             d.polygon({{11, 10}, {31, 10}, {31, 40}}, Look{"#dc2626", "#7f1d1d", 1, "3 3", {"work"}});
             d.text({6, 5}, "Üst", "{DejaVu Sans} 10", "#ffffff", "nw");
         }},
        {"kinds changed in the middle", [&](DrawList& d) {
             d.rectangle({0, 0}, {200, 60}, Look{"#203040", "", 2, "", {}});
             d.oval({20, 20}, {40, 40}, plain);
             d.line({{1, 2}, {60, 20}}, "#ef4444", 3, {"other"});
             d.text({6, 5}, "Üst", "{DejaVu Sans} 10", "#ffffff", "nw");
         }},
        {"longer", [&](DrawList& d) {
             base(d);
             d.line({{5, 5}, {9, 9}, {12, 3}}, "#3b82f6", 1);
             d.text({100, 90}, "sol: döndür", "", "#d9e2ec", "se");
         }},
        {"shorter", [&](DrawList& d) { d.line({{5, 5}, {9, 9}}, "#3b82f6", 1); }},
        {"nothing", [](DrawList&) {}},
        {"again after nothing", base},
    };
    KeptReplay kept;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        DrawList d;
        step.draw(d);
        kept.show(ip, ".kept", d);
        replay(ip, ".fresh", d);
        EXPECT_EQ(canvas_content(ip, ".kept"), canvas_content(ip, ".fresh"));
    }

    // Items that only moved or changed colour are the same canvas items.
    DrawList one;
    base(one);
    kept.show(ip, ".kept", one);
    const auto before = ip.split_list(ip.call({".kept", "find", "all"}));
    DrawList two;
    two.rectangle({0, 0}, {200, 70}, Look{"#101820", "", 1, "", {}});
    two.line({{0, 0}, {50, 30}}, "#ef4444", 2, {"path"});
    two.polygon({{10, 10}, {30, 10}, {30, 45}}, plain);
    two.text({5, 8}, "Ön", "{DejaVu Sans} 9", "#1f2937", "nw");
    kept.show(ip, ".kept", two);
    EXPECT_EQ(ip.split_list(ip.call({".kept", "find", "all"})), before);

    // An item someone else put on the canvas goes, as with a fresh replay.
    ip.call({".kept", "create", "line", "0", "0", "9", "9"});
    kept.show(ip, ".kept", two);
    replay(ip, ".fresh", two);
    EXPECT_EQ(canvas_content(ip, ".kept"), canvas_content(ip, ".fresh"));
    // Items someone else deleted come back, as with a fresh replay.
    ip.call({".kept", "delete", ip.split_list(ip.call({".kept", "find", "all"})).at(1)});
    kept.show(ip, ".kept", two);
    EXPECT_EQ(canvas_content(ip, ".kept"), canvas_content(ip, ".fresh"));
}

// A label that wraps at the width it is given asks for the same width
// whatever width it is given, and wraps inside its border and padding: a
// wider window gives it fewer lines, never a wider request.
TEST(TkGui, LabelsWrapAtTheWidthTheyAreGiven) {
    KELVIO_NEED_TK(ip);
    const std::string text = "Количество отрезков Zuschnittanzahl Numero di tagli Nombre de coupes";
    const std::vector<std::vector<std::string>> cases{
        {"label", "-borderwidth", "2", "-padx", "4", "-font", "TkDefaultFont"},
        {"ttk::label", "-padding", "5", "-font", "TkDefaultFont"},
    };
    for (const auto& c : cases) {
        const std::string what = c[0];
        ip.call({"toplevel", ".w"});
        ip.call({"wm", "geometry", ".w", "200x300"});
        auto make = [&](const std::string& path) {
            std::vector<std::string> words{c[0], path};
            words.insert(words.end(), c.begin() + 1, c.end());
            words.insert(words.end(), {"-text", "kısa", "-anchor", "w", "-justify", "left"});
            ip.call(words);
        };
        // What a label of these options adds around its text, from a twin
        // that keeps its natural size.
        make(".w.twin");
        const int around = std::stoi(ip.call({"winfo", "reqwidth", ".w.twin"})) -
                           std::stoi(ip.call({"font", "measure", "TkDefaultFont", "kısa"}));
        make(".w.l");
        ip.call({"pack", ".w.l", "-fill", "x"});
        wrap_at_given_width(ip, ".w.l");
        ip.call({"update"});
        ip.call({".w.l", "configure", "-text", text});
        ip.call({"update"});
        const std::string request = ip.call({"winfo", "reqwidth", ".w.l"});
        const int width = std::stoi(ip.call({"winfo", "width", ".w.l"}));
        EXPECT_EQ(width, 200) << what;
        EXPECT_EQ(ip.call({".w.l", "cget", "-wraplength"}), std::to_string(width - around)) << what;
        const int narrow = std::stoi(ip.call({"winfo", "reqheight", ".w.l"}));

        ip.call({"wm", "geometry", ".w", "900x300"});
        ASSERT_TRUE(pump_until(ip, [&] { return ip.call({"winfo", "width", ".w.l"}) == "900"; }));
        ip.call({"update"});
        EXPECT_EQ(ip.call({"winfo", "reqwidth", ".w.l"}), request) << what;
        EXPECT_EQ(ip.call({".w.l", "cget", "-wraplength"}), std::to_string(900 - around)) << what;
        EXPECT_LT(std::stoi(ip.call({"winfo", "reqheight", ".w.l"})), narrow) << what;
        ip.call({"destroy", ".w"});
    }
}

// The first character of each line a wrapped text is laid out in, by the
// layout Tk uses for labels (a canvas text of the same font, width and text):
// a line that starts anywhere but after white space holds part of a word.
static const char* const LINE_STARTS_PROC = R"tcl(
proc ::kelvio_test_broken_words {font text wrap} {
    set c .kelvio_probe
    if {![winfo exists $c]} { canvas $c }
    $c delete all
    set id [$c create text 0 0 -anchor nw -font $font -text $text -width $wrap -justify left]
    set step [font metrics $font -linespace]
    set foot [lindex [$c bbox $id] 3]
    set broken {}
    for {set y [expr {$step / 2}]} {$y < $foot} {incr y $step} {
        set i [$c index $id @0,$y]
        if {$i > 0 && ![string is space [string index $text [expr {$i - 1}]]]} {
            lappend broken [string range $text [expr {max(0, $i - 3)}] [expr {$i + 2}]]
        }
    }
    return $broken
}
)tcl";

// A wrapped label never breaks a line inside a word: it asks for at least the
// width of its widest word in its own font, so that a layout that follows its
// requests gives it that much, and when a frame of a fixed size gives it less
// the word stands whole (cut at the edge, which the window-fit walk reports)
// instead of running over two lines. The same holds when its text or its
// variable changes after it was set up.
TEST(TkGui, WrappedLabelsNeverBreakInsideAWord) {
    KELVIO_NEED_TK(ip);
    ip.eval(LINE_STARTS_PROC);
    struct Case {
        const char* kind;
        const char* font;
        const char* text;
        int given;  // the width of the frame around it, less than its widest word
    };
    const std::vector<Case> cases{
        {"ttk::label", "TkDefaultFont", "Zuschnittanzahl", 60},
        {"label", "{DejaVu Sans} 9", "Количество отрезков", 50},
        {"ttk::label", "{DejaVu Sans} 10 bold", "Longueur de la pièce (mm)", 40},
        {"label", "{DejaVu Sans} 14 bold", "Długość części (mm)", 70},
        {"ttk::label", "{DejaVu Sans} 9", "Kesim adedi · Parça boyu", 30},
        {"label", "{DejaVu Sans Mono} 10", "Lunghezza pezzo  Numero di tagli", 45},
        {"ttk::label", "{DejaVu Sans} 12", "Comprimento da peça (mm)", 20},
    };
    auto widest = [&](const std::string& font, const std::string& text) {
        int most = 0;
        for (const std::string& word : ip.split_list(ip.call({"regexp", "-all", "-inline", "\\S+", text})))
            most = std::max(most, std::stoi(ip.call({"font", "measure", font, word})));
        return most;
    };
    auto check = [&](const std::string& l, const std::string& font, const std::string& text,
                     const std::string& what) {
        ip.call({"update"});
        const int word = widest(font, text);
        EXPECT_GE(std::stoi(ip.call({"winfo", "reqwidth", l})), word) << what;
        const std::string wrap = ip.call({"winfo", "pixels", l, ip.call({l, "cget", "-wraplength"})});
        EXPECT_EQ(ip.call({"::kelvio_test_broken_words", font, text, wrap}), "") << what << " at " << wrap;
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.kind) + " " + c.font + " \"" + c.text + "\"";
        ip.call({"toplevel", ".w"});
        // Given less than its widest word: a frame that keeps its size.
        ip.call({"frame", ".w.f", "-width", std::to_string(c.given), "-height", "300"});
        ip.call({"pack", "propagate", ".w.f", "0"});
        ip.call({"pack", ".w.f", "-side", "left", "-anchor", "n"});
        ip.call({c.kind, ".w.f.l", "-text", c.text, "-font", c.font, "-anchor", "w", "-justify", "left"});
        ip.call({"pack", ".w.f.l", "-fill", "x"});
        wrap_at_given_width(ip, ".w.f.l");
        check(".w.f.l", c.font, c.text, what + " in a fixed frame");
        // Its text set anew: the rule follows the new words.
        const std::string longer = std::string(c.text) + " Bearbeitungsreihenfolge";
        ip.call({".w.f.l", "configure", "-text", longer});
        check(".w.f.l", c.font, longer, what + " with a longer word");

        // In a layout that follows its request it is given its widest word.
        ip.call({"frame", ".w.g"});
        ip.call({"pack", ".w.g", "-side", "left", "-anchor", "n"});
        ip.call({"set", "::kelvio_wrap_text", "kurz"});
        ip.call({c.kind, ".w.g.l", "-textvariable", "::kelvio_wrap_text", "-font", c.font, "-anchor", "w",
                 "-justify", "left"});
        ip.call({"pack", ".w.g.l", "-fill", "x"});
        wrap_at_given_width(ip, ".w.g.l");
        ip.call({"set", "::kelvio_wrap_text", c.text});
        check(".w.g.l", c.font, c.text, what + " through its variable");
        EXPECT_GE(std::stoi(ip.call({"winfo", "width", ".w.g.l"})), widest(c.font, c.text)) << what;
        ip.call({"destroy", ".w"});
        ip.call({"unset", "::kelvio_wrap_text"});
    }
}
