/*
 * Drives the arithmetic evaluator with short texts and checks the number, the failure type and the
 * wording that come back. A table runs texts against one small set of variables, and separate
 * tests cover bit-exact results, full messages, texts of 100 000 characters and more, and the form
 * that returns a status instead of throwing. Two failure families run through all of it: ExprError
 * for a text that cannot be evaluated as written, and MathError for one that parses but has no
 * finite real result. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "kelvio/base/errors.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/job/expression.hpp"
#include "support/common.hpp"

using namespace kelvio;

namespace {

// ExprUnsupported is the stricter form of ExprAny: both need an ExprError, but the first also
// checks the reason given in the message. Use ExprAny for a row whose reason is not meant to be
// fixed.
enum class Want { Value, ExprUnsupported, ExprAny, Math };

// value is read for Want::Value alone; rows that expect a failure leave it at 0.0.
struct EvalCase {
    const char* text;
    Want want;
    double value = 0.0;
};

}  // namespace

// ---------------------------------------------------------------- evaluate

TEST(KvEvaluate, ValueTable) {
    // One comma outside a call is a decimal comma, so "1,5*2" is 1.5*2 = 3, while in "max(1,5)" it
    // separates arguments and gives 5. Power binds tighter than a leading minus and groups from
    // the right: -2**2 is -(4), and 2**3**2 is 2**9 = 512. The remainder takes the divisor's sign:
    // -7%3 is -7+9 = 2, and 7%-3 is 7-9 = -2. Halves round to even, so 2.5 gives 2 and 3.5 gives
    // 4.
    const EvalCase cases[] = {
        {"", Want::Value, 7.0},
        {"   ", Want::Value, 7.0},
        {"1,5", Want::Value, 1.5},
        {"1,5*2", Want::Value, 3.0},
        {"max(1,5)", Want::Value, 5.0},
        {"1,2,3", Want::ExprUnsupported},
        {"(1,5)", Want::ExprUnsupported},
        {"-2**2", Want::Value, -4.0},
        {"2**-1", Want::Value, 0.5},
        {"2**3**2", Want::Value, 512.0},
        {"7%3", Want::Value, 1.0},
        {"-7%3", Want::Value, 2.0},
        {"7%-3", Want::Value, -2.0},
        {"7//2", Want::ExprUnsupported},
        {"1/0", Want::ExprAny},
        {"5%0", Want::ExprAny},
        {"0**-1", Want::ExprAny},
        {"ATAN(1)", Want::Value, 45.0},
        {"round(2.5)", Want::Value, 2.0},
        {"round(3.5)", Want::Value, 4.0},
        {"round(2.5, 1)", Want::ExprAny},
        {"min(5)", Want::ExprAny},
        {"abs()", Want::ExprAny},
        {"Bar.BHeight-10", Want::Value, 50.0},
        {"a.b.c", Want::ExprUnsupported},
        // plain numbers
        {"-12", Want::Value, -12.0},
        {"+3.", Want::Value, 3.0},
        {".5", Want::Value, 0.5},
        {"1e-3", Want::Value, 0.001},
        {"010", Want::Value, 10.0},
        {" 684+24 ", Want::Value, 708.0},
        {"(87.69) - Bar.BHeight", Want::Value, 87.69 - 60.0},
        {"Bar.BHeight-1,5", Want::Value, 58.5},
        {"Bar . BHeight", Want::Value, 60.0},
        {"x/2*-1", Want::Value, -2.0},
        {"--5", Want::Value, 5.0},
        {"1.5E-2*2", Want::Value, 0.03},
        {"2.5+5.", Want::Value, 7.5},
        {"1e-999+1", Want::Value, 1.0},
        {"10/4", Want::Value, 2.5},
        {"sin(30)", Want::Value, std::sin(30.0 * (3.141592653589793 / 180.0))},
        {"Sin(90)", Want::Value, 1.0},
        {"cos(0)", Want::Value, 1.0},
        {"x.cos(0)", Want::Value, 1.0},
        {"sqrt(16)+abs(-2)", Want::Value, 6.0},
        {"min(3,1,2)+max(1,9,4)", Want::Value, 10.0},
        {"floor(-1.5)+ceil(1.2)", Want::Value, 0.0},
        {"(-8)**2", Want::Value, 64.0},
        // unsupported constructs
        {"1<2", Want::ExprUnsupported},
        {"1 and 2", Want::ExprUnsupported},
        {"not 1", Want::ExprUnsupported},
        {"1&2", Want::ExprUnsupported},
        {"1|2", Want::ExprUnsupported},
        {"1^2", Want::ExprUnsupported},
        {"~1", Want::ExprUnsupported},
        {"1<<2", Want::ExprUnsupported},
        {"'abc'", Want::ExprUnsupported},
        {"[1, 2, 3]", Want::ExprUnsupported},
        {"[1, 2]", Want::ExprAny},  // one comma: a decimal comma, "[1. 2]"
        {"x[0]", Want::ExprUnsupported},
        {"1 if x else 2", Want::ExprUnsupported},
        {"foo(1)", Want::ExprUnsupported},
        {"a.b.sin(1)", Want::ExprUnsupported},
        {"None", Want::ExprUnsupported},
        // literal forms that are not part of the language: syntax errors
        {"0x10", Want::ExprAny},
        {"0o17", Want::ExprAny},
        {"0b101", Want::ExprAny},
        {"1_000", Want::ExprAny},
        {"True", Want::ExprAny},
        {"False+1", Want::ExprAny},
        {"1+2 # remark", Want::ExprAny},
        {"round(2.567, ndigits=2)", Want::ExprAny},
        {"08+1", Want::ExprAny},
        {"1+", Want::ExprAny},
        {"(1", Want::ExprAny},
        {"1 2", Want::ExprAny},
        {"{6F9619FF-8B86-D011-B42D-00C04FC964FF}", Want::ExprAny},
        {"D", Want::ExprAny},
        // a huge literal in a text that does not parse is a syntax error
        {"{035e2982-0022-4022-a0ee-035e2aa2e7e4}", Want::ExprAny},
        {"1e999 +", Want::ExprAny},
        // no NaN or infinity, ever
        {"sqrt(-1)", Want::Math},
        {"10**400", Want::Math},
        {"(-8)**(1/3)", Want::Math},
        {"1e308*10", Want::Math},
        {"1e999", Want::Math},
        {"2*1e999", Want::Math},
        {"1/1e-320", Want::Math},
    };
    // Rows depend on these two numbers: "x/2*-1" is 4/2*-1 = -2, and "D" fails because it is not
    // defined here.
    const Env env{{"Bar.BHeight", 60.0}, {"x", 4.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        switch (c.want) {
            // The third argument is the default for empty or blank text. No other row expects 7.0,
            // so a default returned by mistake would show. The comparison allows a few units in
            // the last place.
            case Want::Value: EXPECT_DOUBLE_EQ(evaluate(c.text, env, 7.0), c.value); break;
            case Want::ExprUnsupported:
                // The message has to be read, so EXPECT_THROW is not enough. A MathError is not
                // caught here: it would leave the test body and end the table at that row.
                try {
                    evaluate(c.text, env);
                    ADD_FAILURE() << "no failure";
                } catch (const ExprError& e) {
                    // Starts with the quote that closes the quoted text, so the phrase must follow
                    // it directly. The unsupported part itself is not compared here.
                    const std::string want = std::string("' hesaplanamadı: Desteklenmeyen ifade: ");
                    EXPECT_NE(std::string(e.what()).find(want), std::string::npos) << e.what();
                }
                break;
            case Want::ExprAny: EXPECT_THROW(evaluate(c.text, env), ExprError); break;
            // Division by a tiny number belongs here, not with 1/0: 1/1e-320 has a nonzero
            // divisor, but its quotient exceeds the range of a double.
            case Want::Math: EXPECT_THROW(evaluate(c.text, env), MathError); break;
        }
    }
}

TEST(KvEvaluate, ExactResults) {
    // These must hold bit for bit, not just nearly.
    EXPECT_EQ(evaluate("ATAN(1)"), 45.0);
    // The factor pi/180 is formed before the multiplication; another grouping could change the
    // last bit and fail this comparison.
    EXPECT_EQ(evaluate("tan(45)"), std::tan(45.0 * (3.141592653589793 / 180.0)));
    // 90 degrees in radians is not exactly pi/2 as a double, so the tangent is huge but finite.
    EXPECT_TRUE(std::isfinite(evaluate("tan(90)")));
    EXPECT_GT(evaluate("tan(90)"), 1e15);
    // The sum is 0.30000000000000004 in doubles, so rounding the result to 0.3 would fail.
    EXPECT_EQ(evaluate("0.1+0.2"), 0.1 + 0.2);
    EXPECT_EQ(evaluate(2.25), 2.25);
}

TEST(KvEvaluate, Messages) {
    const Env env{{"Bar.BHeight", 60.0}};
    auto message = [&](const char* t) -> std::string {
        try {
            evaluate(t, env);
        } catch (const Error& e) {
            return e.what();
        }
        return "<none>";
    };
    EXPECT_EQ(message("Bar.BWidth"), "'Bar.BWidth' hesaplanamadı: Bilinmeyen değişken: Bar.BWidth");
    // Outer spaces are dropped from the quoted text, inner ones are kept.
    EXPECT_EQ(message("  q + 1 "), "'q + 1' hesaplanamadı: Bilinmeyen değişken: q");
    // the text as given, before the decimal comma became a point
    EXPECT_EQ(message("q,5"), "'q,5' hesaplanamadı: Geçersiz sözdizimi (konum 2)");
    EXPECT_EQ(message("a.b.c"), "'a.b.c' hesaplanamadı: Desteklenmeyen ifade: a.b.c");
    EXPECT_EQ(message("7//2"), "'7//2' hesaplanamadı: Desteklenmeyen ifade: 7//2");
    EXPECT_EQ(message("(1,5)"), "'(1,5)' hesaplanamadı: Desteklenmeyen ifade: (1,5)");
    EXPECT_EQ(message("1/0"), "'1/0' hesaplanamadı: Sıfıra bölme");
    EXPECT_EQ(message("min(5)"), "'min(5)' hesaplanamadı: min() en az 2 argüman alır, 1 verildi");
    EXPECT_EQ(message("round(2.5, 1)"), "'round(2.5, 1)' hesaplanamadı: round() tam olarak 1 argüman alır, 2 verildi");
    EXPECT_EQ(message("sqrt(-4)"), "'sqrt(-4)' hesaplanamadı: Negatif sayının karekökü alınamaz");
    // an ExprError is an invalid-value failure; a MathError is not
    EXPECT_THROW(evaluate("1/0"), InvalidValue);
    // Handler order matters: if MathError derived from InvalidValue, the first handler would take
    // it and report the failure.
    try {
        evaluate("sqrt(-1)");
    } catch (const InvalidValue&) {
        ADD_FAILURE() << "MathError must not be an InvalidValue";
    } catch (const MathError&) {
    }
}

TEST(KvEvaluate, MessagesQuoteAHugeTextCut) {
    // 100 000 characters where a message quotes the text, a name, a number
    // or an unsupported part: the message keeps its words and stays short.
    const std::string digits(100000, '9');
    const std::string name = "v" + std::string(100000, 'x');
    struct Case {
        std::string text;
        std::vector<std::string> parts;  // in the message, in this order
    };
    // The last row leaves the reason open, since both the division by zero and the unknown name
    // could be reported.
    const std::vector<Case> cases = {
        {digits, {"'9999", "…' hesaplanamadı: Sayı çok büyük"}},
        {"1+" + digits, {"'1+99", "…' hesaplanamadı: Sayı çok büyük: 9999", "…"}},
        {name, {"'vxxx", "…' hesaplanamadı: Bilinmeyen değişken: vxxx", "…"}},
        {"2*" + name + ".b", {"'2*vx", "…' hesaplanamadı: Bilinmeyen değişken: vxxx", "…"}},
        {name + " < 1", {"'vxxx", "…' hesaplanamadı: Desteklenmeyen ifade: vxxx", "…"}},
        {name + "(1)", {"'vxxx", "…' hesaplanamadı: Desteklenmeyen ifade: vxxx", "…"}},
        {"1/0+" + name, {"'1/0+", "…' hesaplanamadı: "}},
    };
    for (const auto& c : cases) {
        const EvalResult r = evaluate_checked(c.text);
        ASSERT_FALSE(r.ok()) << c.text.substr(0, 20);
        // Counts bytes of the message before marks::plain, so letters outside ASCII weigh more
        // than one.
        EXPECT_LT(r.message.size(), 200u) << r.message.substr(0, 80);
        // Each search begins where the previous part was found. A missing part leaves npos here,
        // so the parts after it fail too.
        std::size_t at = 0;
        const std::string said = kelvio::marks::plain(r.message);
        for (const auto& part : c.parts) {
            at = said.find(part, at);
            EXPECT_NE(at, std::string::npos) << part << " in " << kelvio::marks::plain(r.message);
        }
    }
    // The record accessors' failure texts quote the value cut as well.
    JbxJob job = jbx_from_sections(parse(":BAR\nBWidth = 50\n:CUT\nCLength = 1000\n:WORK\nWX1 = 1+" + name + "\n"));
    WorkRec& work = *job.bars[0]->cuts[0]->works[0];
    // num does not throw for this failure: it returns 0.0 and adds one entry to errors.
    EXPECT_EQ(work.num("WX1"), 0.0);
    ASSERT_EQ(work.errors.size(), 1u);
    // The limit is wider than above because the entry puts the key and the quoted value in front
    // of the evaluator's own message.
    EXPECT_LT(work.errors[0].size(), 300u);
    EXPECT_EQ(work.errors[0].rfind("WX1 = '1+vxx", 0), 0u) << work.errors[0].substr(0, 80);
}

// Parentheses, signs and "not" nest deeply, while the long sum is flat; all four must end in the
// same "too complex" failure rather than a crash. "not" is unsupported even once, yet here the
// complexity message is the one required.
TEST(KvEvaluate, HugeTextsFailWithoutExhaustingTheStack) {
    const std::string deep_parens = std::string(100000, '(') + "1" + std::string(100000, ')');
    const std::string signs = std::string(100000, '-') + "1";
    const std::string nots = [] {
        std::string t;
        for (int i = 0; i < 50000; ++i) t += "not ";
        return t + "1";
    }();
    std::string sum_text = "1";
    for (int i = 0; i < 100000; ++i) sum_text += "+1";
    const std::string sum = sum_text;
    for (const std::string* t : {&deep_parens, &signs, &nots, &sum}) {
        const EvalResult r = evaluate_checked(*t);
        EXPECT_EQ(r.status, EvalResult::Status::ExprFailure);
        EXPECT_NE(kelvio::marks::plain(r.message).find("İfade çok karmaşık"), std::string::npos);
    }
    // moderate nesting is fine
    EXPECT_EQ(evaluate(std::string(50, '(') + "2" + std::string(50, ')') + "*-" + std::string(49, '-') + "3"), 6.0);
    std::string long_sum = "0";
    for (int i = 0; i < 500; ++i) long_sum += "+1";
    // Together with the 100 000 terms above, this places the limit for flat sums somewhere past
    // 500 additions.
    EXPECT_EQ(evaluate(long_sum), 500.0);
}

// ExprFailure and MathFailure mirror the two exception types: "10**400" throws MathError from
// evaluate and gives MathFailure here.
TEST(KvEvaluate, CheckedFormDoesNotThrow) {
    const EvalResult ok = evaluate_checked("3*3");
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.value, 9.0);
    const EvalResult bad = evaluate_checked("P60");
    EXPECT_EQ(bad.status, EvalResult::Status::ExprFailure);
    EXPECT_EQ(kelvio::marks::plain(bad.message), "'P60' hesaplanamadı: Bilinmeyen değişken: P60");
    EXPECT_EQ(evaluate_checked("10**400").status, EvalResult::Status::MathFailure);
}
