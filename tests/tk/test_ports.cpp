// Presenter ports and their fakes, and the canvas draw list.
#include <gtest/gtest.h>

#include "tk/drawlist.hpp"
#include "tk/fakes.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"

using namespace kelvio::tk;

// Time moves only through advance. The timer set inside the first callback counts from 30, the
// moment it runs, so it is due at 60: not yet at 59, but before the timer at 100.
TEST(FakeScheduler, RunsDueTimersInOrderWithIdleCallsBetween) {
    FakeScheduler s;
    std::vector<std::string> log;
    s.after(100, [&] { log.push_back("100"); });
    s.after(30, [&] {
        log.push_back("30");
        s.idle([&] { log.push_back("idle"); });
        s.after(30, [&] { log.push_back("60"); });
    });
    s.after(30, [&] { log.push_back("30b"); });
    s.advance(59);
    // The idle call runs ahead of "30b" although both timers are due at 30, so idle work is done
    // between two timers.
    EXPECT_EQ(log, (std::vector<std::string>{"30", "idle", "30b"}));
    EXPECT_EQ(s.now(), 59);
    s.advance(41);
    EXPECT_EQ(log, (std::vector<std::string>{"30", "idle", "30b", "60", "100"}));
    EXPECT_EQ(s.pending_count(), 0u);
}

TEST(Pending, DebouncesAndCancelsWithItsOwner) {
    FakeScheduler s;
    int runs = 0;
    {
        Pending p(s);
        // Each after replaces the one before. The last is set at 80 and due at 140, so nothing has
        // run at 100, and the next advance to 160 runs it once.
        for (int i = 0; i < 5; ++i) {
            p.after(60, [&] { ++runs; });
            s.advance(20);
        }
        EXPECT_TRUE(p.active());
        s.advance(60);
        EXPECT_EQ(runs, 1);
        EXPECT_FALSE(p.active());
        // Still waiting when p leaves the block; its destructor has to cancel it, or runs would
        // reach 2.
        p.after(60, [&] { ++runs; });
    }
    s.advance(1000);
    EXPECT_EQ(runs, 1);
    Pending q(s);
    q.idle([&] { ++runs; });
    q.cancel();
    s.run_idle();
    EXPECT_EQ(runs, 1);
}

TEST(FakePrompter, AnswersFromTheScriptAndRecordsCalls) {
    FakePrompter p;
    // Answers are used in the order given, and each must have the type its question expects. The
    // empty optional<bool> stands for cancel.
    p.answer(true).answer(std::optional<bool>{}).answer(std::optional<std::string>{"12"}).answer(
        std::optional<std::string>{"gizli parola 123"});
    p.error("Hata", "Bir şey oldu");
    EXPECT_TRUE(p.ask_yes_no("Soru", "Emin misiniz?"));
    EXPECT_EQ(p.ask_yes_no_cancel("Kaydet", "Değişiklikler?"), std::nullopt);
    EXPECT_EQ(p.ask_string("Adet", "Kaç?"), "12");
    auto secret = p.ask_secret("Parola", "Parola:");
    ASSERT_TRUE(secret);
    EXPECT_EQ(secret->view(), "gizli parola 123");
    // error is recorded too but takes no answer, so five calls use up four answers.
    ASSERT_EQ(p.calls.size(), 5u);
    EXPECT_EQ(p.calls[0].kind, "error");
    EXPECT_EQ(p.calls[0].text, "Bir şey oldu");
    EXPECT_EQ(p.of_kind("secret").at(0).text, "Parola:");
    // An unscripted or mistyped question fails the test loudly.
    EXPECT_THROW(p.ask_ok_cancel("x", "y"), std::logic_error);
    // A text queued for a yes/no question has the wrong type and must throw.
    p.answer(std::optional<std::string>{"x"});
    EXPECT_THROW(p.ask_yes_no("x", "y"), std::logic_error);
}

TEST(Secret, MovesLeaveNothingBehind) {
    Secret a(std::string("uzun bir parola metni"));
    Secret b(std::move(a));
    // Both move construction and move assignment must empty the source, so that one object holds
    // the text at a time.
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.view(), "uzun bir parola metni");
    Secret c;
    c = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(c.view(), "uzun bir parola metni");
}

TEST(DrawList, RecordsItemsWithTheirOptions) {
    DrawList d;
    d.line({{0, 0}, {10.5, 20}}, "#22d3ee", 2, {"path", "sel"});
    d.rectangle({1, 2}, {3, 4}, Look{"#fbbf24", "#000000", 1.5, "4 2", {"work"}});
    d.text({5, 5}, "Ön", "{DejaVu Sans} 9", "#1f2937", "nw");
    d.polygon({{0, 0}, {1, 0}, {1, 1}}, Look{"red", "", 1, "", {}});
    ASSERT_EQ(d.size(), 4u);
    const DrawItem& l = d.items()[0];
    EXPECT_EQ(l.kind, ItemKind::Line);
    // Points are flattened into x, y pairs in one list.
    EXPECT_EQ(l.coords, (std::vector<double>{0, 0, 10.5, 20}));
    EXPECT_EQ(l.option("-fill"), "#22d3ee");
    EXPECT_EQ(l.option("-tags"), "path sel");
    EXPECT_EQ(d.items()[1].option("-dash"), "4 2");
    EXPECT_EQ(d.items()[2].option("-text"), "Ön");
    EXPECT_EQ(d.items()[2].option("-anchor"), "nw");
    // An empty dash leaves the option out altogether.
    EXPECT_FALSE(d.items()[3].option("-dash"));
    EXPECT_EQ(d.tagged("sel").size(), 1u);
    // Tags are stored as one string with spaces but matched as whole words, so "se" must not find
    // "sel".
    EXPECT_EQ(d.tagged("se").size(), 0u);
    EXPECT_EQ(d.tagged("work").size(), 1u);
    EXPECT_EQ(d.of_kind(ItemKind::Text).size(), 1u);
    EXPECT_STREQ(kind_name(ItemKind::Rectangle), "rectangle");
}

// The Tk prompter gives Tk the start folder and takes the chosen path back
// as UTF-8, Tcl's own text, whatever the system's narrow code page (the
// Windows ANSI code page has no "ş" or "ı").
TEST(TkPrompter, StartFolderAndChosenPathsAreUtf8) {
    Interp ip(false);
    // These procs replace Tk's dialogs, so no display is needed. Each keeps its arguments in
    // ::asked and returns a fixed path; the braces hold a path with spaces together.
    ip.eval("proc tk_getOpenFile args {set ::asked $args; return {/İş emirleri/Kapı ş.jbx}}\n"
            "proc tk_getSaveFile args {set ::asked $args; return {/Çıktı/ğ.PP}}\n"
            "proc tk_chooseDirectory args {set ::asked $args; return {/NC çıktısı ı}}\n");
    TkPrompter prompter(ip);
    const std::filesystem::path start(u8"/Başlangıç ı");
    // Finds -initialdir in the recorded arguments and returns the word after it, which is the
    // folder as Tcl received it.
    const auto start_given = [&ip] { return ip.eval("lindex $::asked [expr {[lsearch $::asked -initialdir] + 1}]"); };
    EXPECT_EQ(prompter.open_file("", {}, start), std::filesystem::path(u8"/İş emirleri/Kapı ş.jbx"));
    EXPECT_EQ(start_given(), "/Başlangıç ı");
    EXPECT_EQ(prompter.save_file("", {}, start), std::filesystem::path(u8"/Çıktı/ğ.PP"));
    EXPECT_EQ(start_given(), "/Başlangıç ı");
    EXPECT_EQ(prompter.choose_folder("", start), std::filesystem::path(u8"/NC çıktısı ı"));
    EXPECT_EQ(start_given(), "/Başlangıç ı");
}
