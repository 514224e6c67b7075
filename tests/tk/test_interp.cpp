// The Tcl binding without a display: words, callbacks, variables, timers.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tk/interp.hpp"

using namespace kelvio;
using namespace kelvio::tk;

namespace {

// Runs Tcl events until `done` or about two seconds have passed.
template <class F>
void pump_until(Interp& ip, F done) {
    // 400 rounds of 5 ms make the two seconds. A condition that never comes true just ends the
    // loop, so the caller has to check the outcome itself.
    for (int i = 0; i < 400 && !done(); ++i) {
        while (ip.do_one_event(false)) {
        }
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

TEST(Interp, WordsAreNeverParsedAsScript) {
    Interp ip(false);
    const char* texts[] = {"[exit 3]", "$env(HOME)", "a {b", "\\", "x\"; set y 1", "Çap ø 💾", ""};
    // Each text would do something or fail to parse if Tcl evaluated it. It has to survive twice:
    // stored and read back here, then compared inside Tcl with the stored value.
    for (const char* t : texts) {
        EXPECT_EQ(ip.call({"set", "::probe", t}), t);
        EXPECT_EQ(ip.call({"string", "equal", t, ip.call({"set", "::probe"})}), "1");
    }
    // The text with "set y 1" after a semicolon would have created this variable had it run as
    // script.
    EXPECT_EQ(ip.call_raw({"info", "exists", "::y"}), "0");
}

TEST(Interp, ListsRoundTrip) {
    Interp ip(false);
    std::vector<std::string> items = {"a b", "{", "}", "", "$x", "[y]", "Türkçe"};
    EXPECT_EQ(ip.split_list(ip.make_list(items)), items);
    // An unclosed brace is no valid list, so splitting must raise an error and not return a
    // partial result.
    EXPECT_THROW(ip.split_list("a {b"), TclError);
}

TEST(Interp, FailingCommandRaisesTclError) {
    Interp ip(false);
    try {
        ip.call({"no_such_command_here"});
        // Reached only if the call did not throw; the catch below then checks that the message
        // names the command.
        FAIL();
    } catch (const TclError& e) {
        EXPECT_NE(std::string(e.what()).find("no_such_command_here"), std::string::npos);
    }
}

TEST(Interp, CallbackReceivesWordsAndReturnsResult) {
    Interp ip(false);
    Args seen;
    Command cmd = ip.command([&](const Args& a) {
        seen = a;
        return std::string("sonuç ") + std::to_string(a.size());
    });
    // The callback gets the words after the command name, so three arguments give "sonuç 3"; the
    // name itself is not counted.
    EXPECT_EQ(ip.call({cmd.name(), "1", "a b", "Ğ"}), "sonuç 3");
    EXPECT_EQ(seen, (Args{"1", "a b", "Ğ"}));
    // The command goes with its object.
    std::string name = cmd.name();
    cmd.reset();
    EXPECT_THROW(ip.call({name}), TclError);
}

TEST(Interp, ExceptionKeepsItsKindThroughTcl) {
    Interp ip(false);
    Command cmd = ip.command(callback([] { throw InvalidValue("Geçersiz değer"); }));
    // Directly, and through a Tcl script frame in between.
    EXPECT_THROW(ip.call({cmd.name()}), InvalidValue);
    // The exception crosses Tcl twice here: out of cmd into the eval inside outer, then out of
    // outer into the eval below. It must arrive as InvalidValue both times, with its text
    // unchanged.
    Command outer = ip.command([&](const Args&) { return ip.call({"eval", cmd.name()}); });
    try {
        ip.call({"eval", outer.name()});
        FAIL();
    } catch (const InvalidValue& e) {
        EXPECT_STREQ(e.what(), "Geçersiz değer");
    }
    // A failure Tcl catches does not leak into later calls.
    Command plain = ip.command(callback([] { throw std::runtime_error("x"); }));
    // catch answers 1, Tcl's code for an error, so the script has consumed the failure. The set
    // after it would throw if the exception were still stored for the next call.
    EXPECT_EQ(ip.call({"catch", plain.name()}), "1");
    EXPECT_EQ(ip.call({"set", "::ok", "1"}), "1");
}

TEST(Interp, BreakEndsTheScript) {
    Interp ip(false);
    Command brk = ip.command(callback([] { throw Break{}; }));
    EXPECT_EQ(ip.call({"catch", brk.name()}), "3");  // TCL_BREAK
}

TEST(Interp, BackgroundFailureGoesToTheHandler) {
    Interp ip(false);
    std::vector<std::string> reported;
    ip.set_error_handler([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            reported.push_back(x.what());
        }
    });
    // The Timer must stay in a variable, since destroying it cancels the callback. This failure
    // comes from a C++ timer, the next one from a command that Tcl's own after runs; neither has a
    // C++ caller that could catch it.
    Timer t = ip.after(0, [] { throw NotFound("Dosya yok"); });
    Command cmd = ip.command(callback([] { throw WrongKind("Yanlış tür"); }));
    ip.call({"after", "0", cmd.name()});
    pump_until(ip, [&] { return reported.size() == 2; });
    // ASSERT stops the test here, so the indexing below cannot run past the end after a timeout.
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], "Dosya yok");
    EXPECT_EQ(reported[1], "Yanlış tür");
    // The interpreter still works.
    EXPECT_EQ(ip.call({"expr", "1+1"}), "2");
}

TEST(Var, ReadsWritesAndTracesWrites) {
    Interp ip(false);
    Var v(ip, "başlangıç");
    EXPECT_EQ(v.get(), "başlangıç");
    std::vector<std::string> writes;
    // The trace is added after the initial value, so that value is not among the writes. Writes
    // from C++ and from Tcl both have to arrive.
    v.on_write([&](const std::string& s) { writes.push_back(s); });
    v.set("bir");
    ip.call({"set", v.name(), "iki [x]"});
    EXPECT_EQ(writes, (std::vector<std::string>{"bir", "iki [x]"}));
    v.set_bool(true);
    EXPECT_TRUE(v.get_bool());
    ip.call({"set", v.name(), "no"});
    EXPECT_FALSE(v.get_bool());
    std::string name = v.name();
    {
        // The moved object takes over the Tcl name and the trace, which still reports into writes.
        // Leaving the block destroys it and unsets the variable.
        Var moved(std::move(v));
        EXPECT_EQ(moved.name(), name);
        moved.set("üç");
        EXPECT_EQ(writes.back(), "üç");
    }
    EXPECT_EQ(ip.call({"info", "exists", name}), "0");
}

TEST(Var, FailingTraceIsReportedNotThrownIntoTcl) {
    Interp ip(false);
    int reports = 0;
    ip.set_error_handler([&](std::exception_ptr) { ++reports; });
    Var v(ip);
    v.on_write([](const std::string&) { throw std::runtime_error("iz hatası"); });
    // The write itself succeeds: Tcl sees no error, the handler gets the exception once, and the
    // variable keeps its new value.
    EXPECT_NO_THROW(ip.call({"set", v.name(), "1"}));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(v.get(), "1");
}

// A watch follows a variable it does not own through writes, an unset and
// its return, and leaves the variable behind when it goes.
TEST(VarWatch, FollowsAVariableItDoesNotOwnThroughAnUnset) {
    Interp ip(false);
    std::vector<std::optional<std::string>> seen;
    ip.call({"set", "::başlık", "Kesim"});
    {
        VarWatch w(ip, "::başlık", [&](const std::optional<std::string>& v) { seen.push_back(v); });
        EXPECT_EQ(w.value(), "Kesim");
        ip.call({"set", "::başlık", "Bar [1]"});
        // Tcl drops a variable's traces when it is unset, so the write of "İş" below is seen only
        // if the watch puts its trace back.
        ip.call({"unset", "::başlık"});
        EXPECT_EQ(w.value(), std::nullopt);
        ip.call({"set", "::başlık", "İş"});
        VarWatch moved(std::move(w));
        ip.call({"set", "::başlık", "Takım"});
        EXPECT_EQ(moved.value(), "Takım");
    }
    // Both watches are gone by now, so this write must not reach seen, while the variable itself
    // lives on.
    ip.call({"set", "::başlık", "gitti"});
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"Bar [1]", std::nullopt, "İş", "Takım"}));
    EXPECT_EQ(ip.call({"set", "::başlık"}), "gitti");

    int reports = 0;
    ip.set_error_handler([&](std::exception_ptr) { ++reports; });
    VarWatch failing(ip, "::başlık", [](const std::optional<std::string>&) { throw std::runtime_error("iz hatası"); });
    EXPECT_NO_THROW(ip.call({"set", "::başlık", "1"}));
    EXPECT_EQ(reports, 1);
}

namespace {

// A layer's state that owns a command and a variable watch, and tells when
// it ends whether its command was still there.
struct LayerState {
    explicit LayerState(Interp& ip)
        : ip_(ip), cmd(ip.command("::kelvio::test_layer", callback([] {}))),
          watch(ip, "::test_layer_v", [](const std::optional<std::string>&) {}) {
        ++made;
    }
    // The body runs before cmd and watch are destroyed, so the command is missing here only if the
    // interpreter removed it first.
    ~LayerState() { command_there_at_end = ip_.call({"info", "commands", "::kelvio::test_layer"}) != ""; }
    Interp& ip_;
    Command cmd;
    VarWatch watch;
    static inline int made = 0;
    static inline bool command_there_at_end = false;
};

}  // namespace

// The interpreters end in reverse order, other before ip, so the flag checked last was written by
// the state attached to ip.
TEST(Interp, AttachedStateIsMadeOnceAndEndsBeforeTheInterpreter) {
    LayerState::made = 0;
    LayerState::command_there_at_end = false;
    {
        Interp ip(false);
        LayerState& first = ip.attached<LayerState>();
        EXPECT_EQ(&ip.attached<LayerState>(), &first);
        EXPECT_EQ(LayerState::made, 1);
        Interp other(false);
        EXPECT_NE(&other.attached<LayerState>(), &first);
        EXPECT_EQ(LayerState::made, 2);
    }
    EXPECT_TRUE(LayerState::command_there_at_end);
}

TEST(Timer, RunsOnceAndCancelsWithItsObject) {
    Interp ip(false);
    int fired = 0, dropped = 0, cancelled = 0, idled = 0;
    Timer a = ip.after(1, [&] { ++fired; });
    {
        Timer b = ip.after(1, [&] { ++dropped; });
    }
    Timer c = ip.after(1, [&] { ++cancelled; });
    c.cancel();
    Timer d = ip.idle([&] { ++idled; });
    EXPECT_TRUE(a.pending());
    EXPECT_FALSE(c.pending());
    pump_until(ip, [&] { return fired == 1 && idled == 1; });
    // 20 ms is well past the 1 ms delays, so the dropped and cancelled timers would fire in the
    // loop below if they were still registered.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (ip.do_one_event(false)) {
    }
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(idled, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(a.pending());
}

TEST(Timer, CallbackMayDropItsOwnTimer) {
    Interp ip(false);
    int fired = 0;
    std::unique_ptr<Timer> t;
    t = std::make_unique<Timer>(ip.after(0, [&] {
        // This destroys the Timer while its callback is running. The line after it still uses the
        // captured fired, so the closure must outlive its Timer.
        t.reset();
        ++fired;
    }));
    pump_until(ip, [&] { return fired == 1; });
    EXPECT_EQ(fired, 1);
}

// The three handles are declared outside the block and so outlive the interpreter; resetting or
// cancelling them afterwards must not touch it.
TEST(Timer, InterpreterGoingFirstCancelsEverything) {
    int fired = 0;
    Timer t;
    std::unique_ptr<Var> v;
    Command c;
    {
        Interp ip(false);
        t = ip.after(0, [&] { ++fired; });
        v = std::make_unique<Var>(ip, "x");
        c = ip.command(callback([] {}));
    }
    v.reset();  // nothing left to unset
    c.reset();
    EXPECT_FALSE(t.pending());
    t.cancel();
    // Tcl keeps timers per thread, not per interpreter, so a leftover of the first one would fire
    // while this one handles events.
    Interp other(false);
    while (other.do_one_event(false)) {
    }
    EXPECT_EQ(fired, 0);
}

// Tk's numeric answers are read in one place: a number as Tcl writes it is
// read whole; anything else (an empty menu's "none", a unit, a fraction where
// a whole number belongs, a number beyond the range) is no number, and where
// only a number can stand that is a TclError, never a failure of another kind.
TEST(Interp, NumericAnswersAreReadWholeOrNotAtAll) {
    // An empty optional means the text is not such a number: "96.0" is real but not whole, and
    // 99999999999 fits a double but not an int. The no-break space is a separate literal because a
    // hex escape would otherwise swallow the 9 after it.
    struct Case {
        const char* answer;
        std::optional<int> whole;
        std::optional<double> real;
    } cases[] = {
        {"12", 12, 12.0},          {" -3 ", -3, -3.0},      {"+4", 4, 4.0},
        {"0", 0, 0.0},             {"96.0", std::nullopt, 96.0}, {"-0.5", std::nullopt, -0.5},
        {"none", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
        {"12px", std::nullopt, std::nullopt}, {"+-5", std::nullopt, std::nullopt},
        {"99999999999", std::nullopt, 99999999999.0}, {"inf", std::nullopt, std::nullopt},
        {"1 2", std::nullopt, std::nullopt},
        // The white space Tcl writes around a number, and only that.
        {"\t7\r\n", 7, 7.0}, {"\v\f8 ", 8, 8.0}, {" \n ", std::nullopt, std::nullopt},
        {"\xc2\xa0" "9", std::nullopt, std::nullopt}, {"9\x1c", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(whole_number(c.answer), c.whole) << c.answer;
        EXPECT_EQ(real_number(c.answer), c.real) << c.answer;
        if (c.whole) {
            EXPECT_EQ(to_int(c.answer), *c.whole) << c.answer;
        } else {
            // Where whole_number answers with nothing, to_int must throw.
            EXPECT_THROW(to_int(c.answer), TclError) << c.answer;
        }
    }
    EXPECT_EQ(natural_number("7"), 7u);
    EXPECT_EQ(natural_number("-1"), std::nullopt);
    // What Tcl itself answers reads back.
    Interp ip(false);
    EXPECT_EQ(to_int(ip.call({"expr", "-6*7"})), -42);
    EXPECT_EQ(real_number(ip.call({"expr", "1/8.0"})), 0.125);
    // lsearch answers -1 for "not found", so a negative number has to read as a value and not as a
    // failure.
    EXPECT_EQ(whole_number(ip.call({"lsearch", "{a b}", "c"})), -1);
}
