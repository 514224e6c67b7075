// One subprogram number means one subprogram text: every rewriting of an
// L....nc file during a conversion must equal its first writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kelvio/base/fileio.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "support/engine.hpp"

namespace kelvio {
namespace {

using engine_test::job_from_file;
using engine_test::make_setup;
using engine_test::make_tool;
using engine_test::quiet_engine;

// Forwards every call to the machine's post and, after each retract (where
// a subprogram is finished), compares every subprogram's bytes, as the post
// holds them for its file, with the first text seen under its name.
class WatchingPost : public PostProcessor {
public:
    explicit WatchingPost(MX340_70Post& inner) : inner_(inner) {}
    std::string name() const override { return inner_.name(); }
    bool supports_operation_batches() const override { return inner_.supports_operation_batches(); }

    std::map<std::string, std::string> first;
    std::vector<std::string> differing;

    void bind(Engine& e, int d) override { inner_.bind(e, d); }
    void set_bar(BarRec& b) override { inner_.set_bar(b); }
    void set_cut(CutContext& c) override { inner_.set_cut(c); }
    void set_work(WorkContext& w) override {
        inner_.set_work(w);
    }
    void begin_batch(OperationBatch& b) override { inner_.begin_batch(b); }
    void batch_member(int i) override { inner_.batch_member(i); }
    void end_batch() override { inner_.end_batch(); }
    void PROG_HEADER() override { inner_.PROG_HEADER(); }
    void PROG_START_JOB() override { inner_.PROG_START_JOB(); }
    void PROG_START_BAR() override { inner_.PROG_START_BAR(); }
    void PROG_START_ASSEMBLY() override { inner_.PROG_START_ASSEMBLY(); }
    void PROG_START_CUT() override { inner_.PROG_START_CUT(); }
    void PROG_G00_XY() override { inner_.PROG_G00_XY(); }
    void PROG_G00_Z() override { inner_.PROG_G00_Z(); }
    void PROG_G01_Z() override { inner_.PROG_G01_Z(); }
    void PROG_CYCLE_SAWING() override { inner_.PROG_CYCLE_SAWING(); }
    void PROG_G01_XY() override { inner_.PROG_G01_XY(); }
    void PROG_G02_XY() override { inner_.PROG_G02_XY(); }
    void PROG_G03_XY() override { inner_.PROG_G03_XY(); }
    void PROG_G01_Z_BACK() override { inner_.PROG_G01_Z_BACK(); }
    void PROG_G00_Z_BACK() override {
        inner_.PROG_G00_Z_BACK();
        for (const auto& path : inner_.written_files) {
            if (path.find("/macros/") == std::string::npos) continue;
            const std::string& text = inner_._macro_written.at(path);
            auto [f, inserted] = first.emplace(path, text);
            if (!inserted && f->second != text) differing.push_back(path);
        }
    }
    void PROG_END_CUT() override { inner_.PROG_END_CUT(); }
    void PROG_END_ASSEMBLY() override { inner_.PROG_END_ASSEMBLY(); }
    void PROG_END_BAR() override { inner_.PROG_END_BAR(); }
    void PROG_END_JOB() override { inner_.PROG_END_JOB(); }
    void PROG_END_PROG() override {
        inner_.PROG_END_PROG();
        written_files = inner_.written_files;
    }

private:
    MX340_70Post& inner_;
};

TEST(EngineIdentity, RewrittenSubprogramsEqualTheirFirstWriting) {
    // Identical holes (front- and rear-referenced), a slot and a notch on
    // bars of different widths, heights, Y offsets and materials, with bar
    // and cut copies.
    JbxJob job = job_from_file("identity.jbx");
    Tool mill = make_tool(3, 8);
    mill.tech = {TechRow{18000, 500, 300, 0}, TechRow{9000, 250, 120, 0}};
    Tool slot = make_tool(5, 12);
    Tool saw = make_tool(41, 300, "SAW");
    saw.xside = 2;
    MachineSetup setup = make_setup({mill, slot, saw});
    const auto out = std::filesystem::path(KELVIO_BINARY_DIR) / "engine_identity_out";
    std::filesystem::remove_all(out);
    MX340_70Post post(utf8_of(out), "Salı 15.12.2026");
    post.check_repeats = true;  // every repeat composed again, so that it can differ
    WatchingPost watch(post);
    Engine e = quiet_engine(job, setup);
    e.run(watch);
    EXPECT_TRUE(watch.differing.empty()) << watch.differing.front();
    // Numbers stay shared where the files agree: four operations on the
    // first bar; the wider, the higher and the offset bar need four new
    // subprograms each; on the steel bar only the two holes change (speed).
    EXPECT_EQ(e.numbering().size(), 18u);
    std::size_t subprograms = 0;
    for (const auto& p : post.written_files)
        if (p.find("/macros/") != std::string::npos) ++subprograms;
    EXPECT_EQ(subprograms, 18u);
    EXPECT_EQ(watch.first.size(), 18u);

    // Composing each number's text once gives the same files.
    const auto once = std::filesystem::path(KELVIO_BINARY_DIR) / "engine_identity_once";
    std::filesystem::remove_all(once);
    JbxJob again = job_from_file("identity.jbx");
    MX340_70Post quick(utf8_of(once), "Salı 15.12.2026");
    Engine e2 = quiet_engine(again, setup);
    e2.run(quick);
    ASSERT_EQ(quick.written_files.size(), post.written_files.size());
    for (std::size_t i = 0; i < post.written_files.size(); ++i) {
        const auto a = std::filesystem::path(post.written_files[i]).lexically_relative(out);
        const auto b = std::filesystem::path(quick.written_files[i]).lexically_relative(once);
        EXPECT_EQ(a, b);
        EXPECT_EQ(read_bytes(quick.written_files[i]), read_bytes(post.written_files[i])) << a;
    }

    // The same post run again composes and writes every file anew: nothing
    // of the run before counts as written.
    std::filesystem::remove_all(once);
    JbxJob third = job_from_file("identity.jbx");
    Engine e3 = quiet_engine(third, setup);
    e3.run(quick);
    for (const std::string& f : post.written_files) {
        const auto a = std::filesystem::path(f).lexically_relative(out);
        ASSERT_TRUE(std::filesystem::exists(once / a)) << a;
        EXPECT_EQ(read_bytes(utf8_of(once / a)), read_bytes(f)) << a;
    }
}

// ---------------------------------------------------------------- near rounding edges

// Splits a CSV file's text into its lines (CR LF), the header dropped.
std::vector<std::string> csv_rows(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos) break;
        rows.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}

std::vector<std::string> csv_fields(const std::string& row) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = row.find(';', at);
        out.push_back(row.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return out;
        at = end + 1;
    }
}

// A subprogram's text without its first line (the file's own name).
std::string body_of(const std::filesystem::path& file) {
    const std::string text = read_bytes(utf8_of(file));
    const std::size_t eol = text.find("\r\n");
    return eol == std::string::npos ? std::string() : text.substr(eol + 2);
}

// The cuts of a job, one operation each: (nccode entries, subprogram text
// per entry) of every CSV line, in cut order.
struct Called {
    std::string entry;  // the 12-character nccode entry
    std::string body;   // the text of the subprogram it calls
};

std::vector<Called> convert_and_read(const std::string& jbx, MachineSetup& setup,
                                     const std::filesystem::path& out) {
    std::filesystem::remove_all(out);
    JbxJob job = engine_test::job_from_text(jbx);
    MX340_70Post post(utf8_of(out), "Salı 15.12.2026");
    Engine e = quiet_engine(job, setup);
    e.run(post);
    std::vector<Called> called;
    for (const auto& row : csv_rows(read_bytes(utf8_of(out / "KENAR" / "KENAR.csv")))) {
        const std::vector<std::string> f = csv_fields(row);
        const std::string& codes = f.at(21);
        EXPECT_EQ(codes.size(), 12u) << row;  // one operation per cut
        if (codes.size() != 12u) continue;
        // H, two digits of the tool, four of the number: L<tool><number>.nc
        const std::string file = "L" + std::to_string(std::stoi(codes.substr(1, 2))) +
                                 codes.substr(3, 4) + ".nc";
        called.push_back(Called{codes, body_of(out / "KENAR" / "macros" / file)});
    }
    return called;
}

TEST(EngineIdentity, OneNumberOneTextNearTheTextsRoundingEdges) {
    // Pairs of operations whose sizes, positions and depths lie just above
    // and just below a half of the text's last decimal (x.xx5), so that their
    // values agree to four decimals while the written two-decimal text may
    // not; rotated contours bring coordinates of every kind.
    std::mt19937 rng(20261217);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // A value k * 0.005 with k odd: an edge of the two-decimal rounding.
    auto edge = [&](double base, int span) { return base + (2 * pick(0, span) + 1) * 0.005; };
    auto text_of = [](double v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.9f", v);
        return std::string(buf);
    };
    struct Work {
        std::string type;
        int side = 1;
        double w1 = 0, w2 = 0, w3 = 0, x = 0, y = 0, depth = 0, height = 0, angle = 0;
    };
    std::vector<Work> works;
    const char* types[] = {"C", "L", "R"};
    for (int pair = 0; pair < 12; ++pair) {
        Work base;
        base.type = types[pair % 3];
        base.side = pair % 2 == 0 ? 1 : 2;
        base.angle = std::array<double, 4>{0.0, 0.0, 30.0, 17.5}[pick(0, 3)];
        if (base.type == "C") {
            // A contour radius at an edge, or a diameter at the whole-number
            // edge that decides whether the program length is written.
            base.w1 = pick(0, 1) == 0 ? 8.0 + 2.0 * edge(0.5, 400) : 8.5 + pick(0, 6);
        } else if (base.type == "L") {
            base.w1 = edge(20, 2000);
            base.w2 = 8.0;
        } else {
            base.w1 = edge(20, 2000);
            base.w2 = edge(15, 1000);
            base.w3 = pick(0, 1) == 0 ? 0.0 : edge(4, 200);
        }
        base.y = edge(base.side == 1 ? 12 : -38, 1200);
        base.depth = edge(2, 400);
        base.height = pick(0, 1) == 0 ? 0.0 : -edge(0, 100);
        // The two members: every rounded value a little above, then below.
        for (const double sign : {1.0, -1.0}) {
            Work w = base;
            const double d = sign * (1e-5 + 3e-5 * std::uniform_real_distribution<double>(0, 1)(rng));
            for (double* v : {&w.w1, &w.w2, &w.w3, &w.y, &w.depth, &w.height}) {
                if (*v != 0.0 && *v != 8.0) *v += d;
            }
            w.x = 100 + 50 * pick(0, 16);
            works.push_back(w);
        }
    }
    auto cut_text = [&](const Work& w) {
        std::string s = ":CUT\nCLength = 1000\nCAngleLV = 90\nCAngleRV = 90\n:WORK\nWComment = K\n";
        s += "WType = " + w.type + "\nWSide = " + std::to_string(w.side) + "\n";
        s += "WX1 = " + text_of(w.x) + "\nWY1 = " + text_of(w.y) + "\n";
        s += "WW1 = " + text_of(w.w1) + "\nWW2 = " + text_of(w.w2) + "\nWW3 = " + text_of(w.w3) + "\n";
        s += "WDepth = " + text_of(w.depth) + "\nWHeight = " + text_of(w.height) + "\n";
        s += "WAngle = " + text_of(w.angle) + "\n";
        return s;
    };
    const std::string head =
        ":JOB\nJIdentNo = KENAR\n:BAR\nBIdentno = A\nBWidth = 50\nBHeight = 60\n"
        "BLength = 60000\nBMaterial = Aluminium\n";
    std::vector<Tool> tools;
    for (const int side : {1, 2}) {
        Tool t = make_tool(side == 1 ? 3 : 4, 8, "MILL", side);
        tools.push_back(t);
    }
    MachineSetup setup = make_setup(tools);

    std::string all = head;
    for (const auto& w : works) all += cut_text(w);
    const auto root = std::filesystem::path(KELVIO_BINARY_DIR) / "engine_identity_edges";
    const std::vector<Called> together = convert_and_read(all, setup, root / "all");
    ASSERT_EQ(together.size(), works.size());
    std::map<std::string, std::string> text_of_number;
    std::vector<std::string> own_text;
    for (std::size_t i = 0; i < works.size(); ++i) {
        const std::vector<Called> alone =
            convert_and_read(head + cut_text(works[i]), setup, root / "one");
        ASSERT_EQ(alone.size(), 1u);
        own_text.push_back(alone[0].body);
        // The operation's own text is the text its number stands for.
        EXPECT_EQ(together[i].body, alone[0].body) << "cut " << i + 1 << " " << together[i].entry;
        EXPECT_EQ(together[i].entry.substr(7), alone[0].entry.substr(7)) << "cut " << i + 1;
        const std::string number = together[i].entry.substr(1, 6);
        auto [seen, fresh] = text_of_number.emplace(number, alone[0].body);
        if (!fresh) {
            EXPECT_EQ(seen->second, alone[0].body) << "cut " << i + 1 << " shares " << number;
        }
    }
    // The members of a pair agree at 4 decimals, but each is written from
    // its own values: where their texts come apart they are two subprograms,
    // and most pairs do.
    std::size_t apart = 0;
    for (std::size_t i = 0; i + 1 < works.size(); i += 2) {
        if (own_text[i] == own_text[i + 1]) continue;
        ++apart;
        EXPECT_NE(together[i].entry.substr(1, 6), together[i + 1].entry.substr(1, 6)) << "pair " << i / 2 + 1;
    }
    EXPECT_GT(apart, works.size() / 4);
}

// A numbered subprogram line: the number prefix padded to 6 characters, the
// comment from the 57th character.
std::string nc_line(int n, const std::string& body, const std::string& comment = {}) {
    std::string line = "N" + std::to_string(n);
    line.resize(std::max<std::size_t>(line.size() + 1, 6), ' ');
    if (comment.empty()) return line + body;
    std::string left = body;
    left.resize(std::max<std::size_t>(left.size() + 1, 50), ' ');
    return line + left + comment;
}

std::string crlf_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

TEST(EngineIdentity, AJobWithoutAClashHasTheBytesOfTheWrittenRules) {
    // A pocket of 12 mm for the tool of 8 turned by 15 degrees: its contour
    // is a circle of radius 2 about the centre, entered at (0, 2) turned,
    // i.e. at u = -2 sin 15 = -0.517638, v = 2 cos 15 = 1.931852; its X
    // extent is 2, so the X correction is -ceil10(2) = -2. The same pocket
    // at X 300 shares its subprogram. Then a hole of the tool's own size,
    // 38.43497 deep: its plunge is 38.43497 + the safety distance 5.
    const std::string jbx =
        ":JOB\nJIdentNo = DOGRU\n:BAR\nBIdentno = A\nBWidth = 50\nBHeight = 60\n"
        "BLength = 6000\nBMaterial = Aluminium\n"
        ":CUT\nCLength = 1000\nCAngleLV = 90\nCAngleRV = 90\n:WORK\nWComment = Cep\nWType = C\n"
        "WSide = 1\nWX1 = 100\nWY1 = 25\nWW1 = 12\nWDepth = 5\nWAngle = 15\n"
        ":CUT\nCLength = 1000\nCAngleLV = 90\nCAngleRV = 90\n:WORK\nWComment = Cep\nWType = C\n"
        "WSide = 1\nWX1 = 300\nWY1 = 25\nWW1 = 12\nWDepth = 5\nWAngle = 15\n"
        ":CUT\nCLength = 1000\nCAngleLV = 90\nCAngleRV = 90\n:WORK\nWComment = Delik\nWType = C\n"
        "WSide = 1\nWX1 = 500\nWY1 = 25\nWW1 = 8\nWDepth = 38.43497\n";
    Tool mill = make_tool(3, 8);
    mill.length_cutting = 60;
    mill.length_intrusion = 60;
    mill.sec_dist = 0;  // no extra plunge below the depth
    MachineSetup setup = make_setup({mill});
    const auto out = std::filesystem::path(KELVIO_BINARY_DIR) / "engine_identity_written_rules";
    std::filesystem::remove_all(out);
    JbxJob job = engine_test::job_from_text(jbx);
    MX340_70Post post(utf8_of(out), "Salı 15.12.2026");
    Engine e = quiet_engine(job, setup);
    e.run(post);

    // Y of the entry: 50 - (25 + 1.931852) = 23.068148; the approach in X:
    // -(-0.517638 - 2) = 2.517638. Each arc from a turned quarter point Q to
    // the next: X -(du), Y -(dv), I the u and J the v of Q (the centre is
    // the origin).
    const std::vector<std::string> pocket = {
        "L30001",
        nc_line(20, "R3=18000 R20=12 R15=0"),
        nc_line(30, "@121 R80 K1 K50"),
        nc_line(40, "M30"),
        nc_line(50, "R80=0"),
        nc_line(60, "D3", "(Select spindle 3)"),
        nc_line(70, "G00 G90 X0 Y23.07 Z65", "(PROG_G00_XY :3)"),
        nc_line(80, "G00 G91 X2.52", "(PROG_G00_XY :4)"),
        nc_line(90, "M3 S18000", "(Start spindle with 18000 RPM)"),
        nc_line(100, "M33", "(Set spindle 3)"),
        nc_line(110, "M8 H1000 T5000", "(COOLING ON)"),
        nc_line(120, "G01 G91 Y0 Z-10 F300", "(PROG_G01_Z: Mat & Depth < LAST_LOCAL_DEPTH)"),
        nc_line(130, "G2 G91 X-2.45 Y1.41 Z0 I-0.52 J1.93 F500", "(PROG_G02_XY work on top)"),
        nc_line(140, "G2 G91 X1.41 Y2.45 Z0 I1.93 J0.52 F500", "(PROG_G02_XY work on top)"),
        nc_line(150, "G2 G91 X2.45 Y-1.41 Z0 I0.52 J-1.93 F500", "(PROG_G02_XY work on top)"),
        nc_line(160, "G2 G91 X-1.41 Y-2.45 Z0 I-1.93 J-0.52 F500", "(PROG_G02_XY work on top)"),
        nc_line(170, "G00 G91 Y0 Z10", "(PROG_G00_Z_BACK)"),
        nc_line(180, "M9", "(COOLING OFF)"),
        nc_line(190, "M53", "(Stop spindle 3)"),
        nc_line(200, "M17", "(End subprogram)"),
    };
    const std::vector<std::string> hole = {
        "L30002",
        nc_line(20, "R3=18000 R20=0 R15=0"),
        nc_line(30, "@121 R80 K1 K50"),
        nc_line(40, "M30"),
        nc_line(50, "R80=0"),
        nc_line(60, "D3", "(Select spindle 3)"),
        nc_line(70, "G00 G90 X0 Y25 Z65", "(PROG_G00_XY :3)"),
        nc_line(80, "G00 G91 X0", "(PROG_G00_XY :4)"),
        nc_line(90, "M3 S18000", "(Start spindle with 18000 RPM)"),
        nc_line(100, "M33", "(Set spindle 3)"),
        nc_line(110, "M8 H1000 T5000", "(COOLING ON)"),
        nc_line(120, "G01 G91 Y0 Z-43.43 F300", "(PROG_G01_Z: Mat & Depth < LAST_LOCAL_DEPTH)"),
        nc_line(130, "G00 G91 Y0 Z43.43", "(PROG_G00_Z_BACK)"),
        nc_line(140, "M9", "(COOLING OFF)"),
        nc_line(150, "M53", "(Stop spindle 3)"),
        nc_line(160, "M17", "(End subprogram)"),
    };
    const auto macros = out / "DOGRU" / "macros";
    EXPECT_EQ(read_bytes(utf8_of(macros / "L30001.nc")), crlf_text(pocket));
    EXPECT_EQ(read_bytes(utf8_of(macros / "L30002.nc")), crlf_text(hole));
    // The X references: (1000 - X - 2) in tenths for the pocket, 1000 - X
    // for the hole.
    std::vector<std::string> codes;
    for (const auto& row : csv_rows(read_bytes(utf8_of(out / "DOGRU" / "DOGRU.csv"))))
        codes.push_back(csv_fields(row).at(21));
    EXPECT_EQ(codes, (std::vector<std::string>{"H03000108980", "H03000106980", "H03000205000"}));
    EXPECT_EQ(e.numbering().size(), 2u);
}

}  // namespace
}  // namespace kelvio
