// What the simulation plays is what the machine does: a small G-code reader
// runs every subprogram the post wrote, called from the job CSV's lines with
// their X references, and its tool path must equal the simulation's move list
// at every move end.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <optional>
#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "app/simulation/simulation.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "support/common.hpp"
#include "support/engine.hpp"

namespace kelvio::app {
namespace {

namespace fs = std::filesystem;
using engine_test::job_from_text;
using engine_test::make_setup;
using engine_test::make_tool;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------- the reader

// How the machine's axes lie on the profile of one cut copy: X from the
// machine's start end (the left end in direction 1, the right end in
// direction 0), Y from the rear face towards the front (shifted by the bar's
// Y offset), Z up (shifted by the cut's Z offset); all in the job's scale.
struct CutFrame {
    int direction = 0;
    double scale = 1.0;
    double length = 0.0;
    double width = 0.0;
    double offset_y = 0.0;
    double offset_z = 0.0;
    Point3 profile(double X, double Y, double Z) const {
        return {direction == 1 ? X / scale : length - X / scale, width - offset_y - Y / scale, Z / scale - offset_z};
    }
};

struct PathPoint {
    Point3 p;
    bool rapid = false;
    double tolerance = 1e-6;
    std::string line;  // the G-code line it comes from
};

struct Word {
    char letter;
    double value;
};

// The words of a line without its number and comment; parameter settings
// (R3=...) and the controller's cycle call (@121 ...) are not words.
std::vector<Word> words_of(std::string line, double* head_angle) {
    const auto paren = line.find('(');
    if (paren != std::string::npos) line.erase(paren);
    std::istringstream in(line);
    std::vector<Word> out;
    std::string tok;
    bool first = true;
    while (in >> tok) {
        const bool number_word = first && tok[0] == 'N';
        first = false;
        if (number_word) continue;
        if (tok[0] == '@') return {};
        const auto eq = tok.find('=');
        if (eq != std::string::npos) {
            if (tok.substr(0, eq) == "R15" && head_angle) *head_angle = std::stod(tok.substr(eq + 1));
            continue;
        }
        if (!std::isalpha(static_cast<unsigned char>(tok[0])) || tok.size() < 2) continue;
        out.push_back(Word{tok[0], std::stod(tok.substr(1))});
    }
    return out;
}

// Runs subprograms as the controller does: G00/G01/G02/G03 modal, G90/G91,
// the planes G17/G18/G19 with I, J and K as centre offsets from the start. A
// G17 arc of a head turned to a free angle (R15 not a multiple of 90) lies in
// the head's own plane: J along the machine's Y turned about X by that
// angle. An axis a subprogram never writes is unknown there (a saw unit
// stands where the controller puts it).
class Reader {
public:
    std::vector<PathPoint> path;

    void call(const std::string& text, double x0, const CutFrame& frame) {
        head_ = 0.0;
        std::istringstream lines(text);
        std::string line;
        bool writes_x = false;
        while (std::getline(lines, line))
            for (const Word& w : words_of(line, nullptr)) writes_x = writes_x || w.letter == 'X';
        if (!writes_x) {
            // Another unit takes over: its first line is a move.
            X_ = NaN;
            unit_changed_ = true;
        }
        std::istringstream again(text);
        bool name_line = true;
        while (std::getline(again, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (name_line) {  // the subprogram's name
                name_line = false;
                continue;
            }
            run_line(line, x0, frame);
        }
    }

private:
    void run_line(const std::string& line, double x0, const CutFrame& f) {
        const std::vector<Word> words = words_of(line, &head_);
        std::optional<double> x, y, z;
        double i = 0.0, j = 0.0, k = 0.0;
        bool dwell = false;
        for (const Word& w : words) {
            switch (w.letter) {
                case 'G': {
                    const int g = static_cast<int>(w.value);
                    if (g >= 0 && g <= 3) motion_ = g;
                    if (g == 4) dwell = true;
                    if (g == 17 || g == 18 || g == 19) plane_ = g;
                    if (g == 90) relative_ = false;
                    if (g == 91) relative_ = true;
                    break;
                }
                case 'X': x = w.value; break;
                case 'Y': y = w.value; break;
                case 'Z': z = w.value; break;
                case 'I': i = w.value; break;
                case 'J': j = w.value; break;
                case 'K': k = w.value; break;
                default: break;
            }
        }
        if (dwell || (!x && !y && !z)) return;
        const double sx = X_, sy = Y_, sz = Z_;
        if (x) X_ = relative_ ? X_ + *x : x0 + *x;
        if (y) Y_ = relative_ ? Y_ + *y : *y;
        if (z) Z_ = relative_ ? Z_ + *z : *z;
        if (motion_ == 2 || motion_ == 3) arc(sx, sy, sz, i, j, k, f, line);
        add(f.profile(X_, Y_, Z_), motion_ == 0, 1e-6, line);
    }

    // The 24 points of the simulation's arc sampling, but the last (the
    // line's end, added by the caller).
    void arc(double sx, double sy, double sz, double i, double j, double k, const CutFrame& f,
             const std::string& line) {
        using V = std::array<double, 3>;
        auto cross = [](const V& a, const V& b) -> V {
            return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        };
        auto dot = [](const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        V centre_offset{};
        V normal{};
        double tolerance = 1e-6;
        if (plane_ == 17) {
            const double h = head_ * std::numbers::pi / 180.0;
            const bool free = std::fabs(std::remainder(head_, 90.0)) > 1e-9;
            const V e2 = free ? V{0.0, std::cos(h), -std::sin(h)} : V{0.0, 1.0, 0.0};
            centre_offset = {i, j * e2[1], j * e2[2]};
            normal = cross(V{1.0, 0.0, 0.0}, e2);
            // The angle is written with two decimals.
            if (free) tolerance += std::hypot(i, j) * 0.005 * std::numbers::pi / 180.0;
        } else if (plane_ == 18) {
            centre_offset = {i, 0.0, k};
            normal = {0.0, 1.0, 0.0};
        } else {
            centre_offset = {0.0, j, k};
            normal = {1.0, 0.0, 0.0};
        }
        const V c{sx + centre_offset[0], sy + centre_offset[1], sz + centre_offset[2]};
        const V a{sx - c[0], sy - c[1], sz - c[2]};
        const V b{X_ - c[0], Y_ - c[1], Z_ - c[2]};
        const double an = dot(a, normal), bn = dot(b, normal);
        const V ap{a[0] - an * normal[0], a[1] - an * normal[1], a[2] - an * normal[2]};
        const V bp{b[0] - bn * normal[0], b[1] - bn * normal[1], b[2] - bn * normal[2]};
        double sweep = std::atan2(dot(cross(ap, bp), normal), dot(ap, bp));
        const double turn = 2.0 * std::numbers::pi;
        if (motion_ == 3 && sweep <= 1e-12) sweep += turn;
        if (motion_ == 2 && sweep >= -1e-12) sweep -= turn;
        const V side = cross(normal, ap);
        for (int n = 1; n < 24; ++n) {
            const double t = sweep * n / 24.0;
            const double along = an + (bn - an) * n / 24.0;
            V p{};
            for (int d = 0; d < 3; ++d)
                p[static_cast<std::size_t>(d)] = c[static_cast<std::size_t>(d)] +
                                                 ap[static_cast<std::size_t>(d)] * std::cos(t) +
                                                 side[static_cast<std::size_t>(d)] * std::sin(t) +
                                                 normal[static_cast<std::size_t>(d)] * along;
            add(f.profile(p[0], p[1], p[2]), false, tolerance / f.scale, line);
        }
    }

    // The simulation's rule: a move shorter than 1e-5 mm is not recorded,
    // nor the very first one. An axis that becomes known has moved.
    void add(const Point3& p, bool rapid, double tolerance, const std::string& line) {
        auto diff = [](double a, double b) {
            if (std::isnan(a) && std::isnan(b)) return 0.0;
            return std::isnan(a) || std::isnan(b) ? 1.0 : a - b;
        };
        const bool record = has_last_ && (unit_changed_ || std::hypot(diff(p.x, last_.x), diff(p.y, last_.y),
                                                                      diff(p.z, last_.z)) >= SIM_MIN_MOVE);
        unit_changed_ = false;
        last_ = p;
        has_last_ = true;
        if (record) path.push_back(PathPoint{p, rapid, tolerance, line});
    }

    double X_ = NaN, Y_ = NaN, Z_ = NaN;
    int motion_ = 0;
    int plane_ = 17;
    bool relative_ = false;
    double head_ = 0.0;
    Point3 last_{};
    bool has_last_ = false;
    bool unit_changed_ = false;
};

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    EXPECT_TRUE(in.good()) << p;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Every subprogram call of the CSV, line by line, in order. The cut of a line
// is found by its bar code (BIdentno_BSurface) and part number (CPartNo).
std::vector<PathPoint> replay(const fs::path& csv, JbxJob& job, int direction) {
    Reader reader;
    const fs::path macros = csv.parent_path() / "macros";
    const double scale = job.options.find("OScale") ? std::stod(*job.options.find("OScale")) : 1.0;
    const auto lines = split(read_text(csv), '\n');
    for (std::size_t n = 1; n < lines.size(); ++n) {
        if (lines[n].empty()) continue;
        const auto cols = split(lines[n], ';');
        EXPECT_EQ(cols.size(), 32u) << lines[n];
        CutRec* cut = nullptr;
        for (const auto& bar : job.bars)
            for (const auto& c : bar->cuts)
                if (bar->s("BIdentno") + "_" + bar->s("BSurface") == cols[7] && c->s("CPartNo") == cols[16])
                    cut = c.get();
        if (cut == nullptr) {
            ADD_FAILURE() << "no cut for " << lines[n];
            continue;
        }
        CutFrame frame{direction, scale, cut->length(), cut->bar->f("BWidth"), cut->bar->f("BOffsetY", 0.0),
                       cut->f("COffsetZ", 0.0)};
        const std::string& calls = cols[21];
        EXPECT_EQ(calls.size() % 12, 0u) << calls;
        for (std::size_t at = 0; at + 12 <= calls.size(); at += 12) {
            const std::string entry = calls.substr(at, 12);
            const int tool = std::stoi(entry.substr(1, 2));
            const std::string file = "L" + std::to_string(tool) + entry.substr(3, 4) + ".nc";
            const double x0 = std::stod(entry.substr(7, 5)) / 10.0;
            reader.call(read_text(macros / file), x0, frame);
        }
    }
    return reader.path;
}

// ---------------------------------------------------------------- the table

// Every face has a mill of 8 and one of 5 mm; a free-angle mill pair turns
// to any angle; one saw.
MachineSetup replay_setup() {
    std::vector<Tool> tools;
    int place = 1;
    for (int face : {1, 2, 3, 6, 7}) {
        for (double d : {8.0, 5.0}) {
            Tool t = make_tool(place++, d, "MILL", face);
            t.length_total = 150;
            t.length_cutting = 80;
            t.length_intrusion = 100;
            if (face == 7) {
                t.a_min = 0;
                t.a_max = 360;
            }
            tools.push_back(t);
        }
    }
    tools.push_back(make_tool(41, 200, "SAW"));
    return make_setup(std::move(tools));
}

std::string bar(const std::string& ident, const std::string& cuts, const std::string& keys = "") {
    return ":BAR\nBIdentno = " + ident + "\nBSurface = E\nBWidth = 50\nBHeight = 60\nBLength = 6000\n" + keys + cuts;
}
std::string cut(const std::string& part, const std::string& works, const std::string& keys = "") {
    return ":CUT\nCPartNo = " + part + "\nCLength = 1000\nCAngleLH = 90\nCAngleRH = 90\nCAngleLV = 90\nCAngleRV = 90\n" +
           keys + works;
}
std::string work(const std::string& type, int side, double x, double y, const std::string& keys) {
    std::ostringstream s;
    s << ":WORK\nWComment = " << type << side << "\nWType = " << type << "\nWSide = " << side << "\nWX1 = " << x
      << "\nWY1 = " << y << "\n"
      << keys;
    return s.str();
}

// Each type with sizes whose tool-centre contours lie on a 0.5 mm grid (the
// keyhole's circle meets its slot at a 3-4-5 corner), so that every value the
// post writes with two decimals is exact.
std::string every_type(int side, double x, double y, const std::string& depth = "WDepth = 4\n") {
    return work("C", side, x, y, "WW1 = 20\n" + depth) + work("D", side, x + 40, y, "WW1 = 5\n" + depth) +
           work("L", side, x + 80, y, "WW1 = 30\nWW2 = 10\n" + depth) +
           work("R", side, x + 130, y, "WW1 = 40\nWW2 = 20\nWW3 = 6\n" + depth) +
           work("M", side, x + 180, y, "WW1 = 30\nWW2 = 8\n" + depth) +
           work("PZ", side, x + 230, y, "WW1 = 10\nWW2 = 6\nWW3 = 10\n" + depth);
}

// A free face whose normal is (0, -0.8, 0.6): every point of a grid of
// 0.05 mm on it is exact in hundredths.
const std::string FREE = "WPAngleX = 53.13010235415598\n";

struct Row {
    const char* name;
    std::string jbx;
};

std::vector<Row> replay_table() {
    const std::string steps = "WDT0D = 2\nWDT0M = 1\nWDT1D = 4\nWDT1M = 0\nWDT1W = 0.5\nWDT2D = 6\nWDT2M = 1\n";
    const std::string three = "WDT0D = 2\nWDT0M = 1\nWDT1D = 4\nWDT1M = 1\nWDT2D = 6\nWDT2M = 1\n";
    return {
        {"every type on the top and the bottom",
         bar("P1", cut("1", every_type(1, 100, 25) + every_type(6, 500, 25)))},
        {"every type on the front and the rear",
         bar("P1", cut("1", every_type(2, 100, 30) + every_type(3, 500, 30)))},
        {"depth tables with material and void steps, and push-through",
         bar("P1", cut("1", every_type(1, 100, 25, three) + every_type(2, 500, 30, steps) +
                                work("D", 1, 900, 25, "WW1 = 5\nWDepth = 4\nWPushThrough = 1\n") +
                                work("L", 3, 950, 30, "WW1 = 20\nWW2 = 10\nWPushThrough = 1\n" + steps)))},
        {"free-angle works",
         bar("P1", cut("1", work("D", 7, 100, 10, FREE + "WW1 = 5\n" + three) +
                                work("R", 7, 200, 10.5, FREE + "WW1 = 30\nWW2 = 15\nWDepth = 4\n") +
                                work("L", 7, 300, 10, FREE + "WW1 = 30\nWW2 = 10\n" + steps) +
                                work("C", 7, 400, 10, FREE + "WW1 = 20\nWDepth = 3\n")))},
        {"saw notches at both ends",
         bar("P1", cut("1", work("S", 2, 985, -30, "WW1 = 30\nWW2 = 3\n" + three) +
                                work("S", 2, 10, -30, "WW1 = 20\nWW2 = 3\nWDepth = 5\n") +
                                work("D", 1, 500, 25, "WW1 = 5\nWDepth = 4\n")))},
        {"a batch",
         bar("P1", cut("1", [] {
                 std::string w;
                 for (int x : {300, 150, 200})
                     w += work("D", 1, x, 25,
                               "WW1 = 8\nWDepth = 5\nWKelvioMacroInstance = {A}\nWKelvioMacroBatchX = 250\n");
                 for (int x : {600, 700})
                     w += work("C", 2, x, 30,
                               "WW1 = 20\nWDepth = 3\nWKelvioMacroInstance = {B}\nWKelvioMacroBatchX = 250\n");
                 return w + work("L", 1, 50, 25, "WW1 = 30\nWW2 = 10\nWDepth = 5\n");
             }()))},
        {"a mirrored cut, copies and offsets",
         bar("P1",
             cut("1", work("L", 1, 100, 20, "WW1 = 30\nWW2 = 10\nWDepth = 4\nWXMirror = 1\n") +
                          work("C", 2, 150, 30, "WW1 = 20\nWDepth = 3\nWXMirror = 1\n"),
                 "CCount = 2\nCOffsetZ = 1.5\n") +
                 cut("2", work("R", 3, 300, 30, "WW1 = 40\nWW2 = 20\nWDepth = 4\n")),
             "BCount = 2\nBOffsetY = 2.5\n") +
             bar("P2", cut("3", every_type(6, 100, 25)))},
    };
}

void expect_same_path(const Simulation& sim, const std::vector<PathPoint>& machine) {
    EXPECT_EQ(sim.moves.size(), machine.size());
    int failures = 0;
    const std::size_t n = std::min(sim.moves.size(), machine.size());
    for (std::size_t k = 0; k < n && failures < 5; ++k) {
        const Move& m = sim.moves[k];
        const PathPoint& q = machine[k];
        auto off = [&](double a, double b) { return !std::isnan(b) && !(std::fabs(a - b) <= q.tolerance); };
        if (off(m.end.x, q.p.x) || off(m.end.y, q.p.y) || off(m.end.z, q.p.z) || m.rapid != q.rapid) {
            ++failures;
            ADD_FAILURE() << "move " << k << " \"" << m.label << "\" of " << sim.operations[m.op].wc->WType << sim.operations[m.op].wc->WSide << " ends at ("
                          << m.end.x << ", " << m.end.y << ", " << m.end.z << ")" << (m.rapid ? " rapid" : " feed")
                          << "; the machine at (" << q.p.x << ", " << q.p.y << ", " << q.p.z << ")"
                          << (q.rapid ? " rapid" : " feed") << " after: " << q.line;
        }
    }
}

TEST(SimulationReplay, TheMoveListIsThePathOfTheWrittenSubprograms) {
    MachineSetup setup = replay_setup();
    for (const Row& row : replay_table()) {
        for (int direction : {0, 1}) {
            SCOPED_TRACE(std::string(row.name) + ", direction " + std::to_string(direction));
            test::TempDir out("kelvio-replay");
            JbxJob written = job_from_text(row.jbx);
            EngineOptions options;
            options.machine_direction = direction;
            Engine engine(written, setup, options, [](const std::string&) {});
            MX340_70Post post(utf8_of(out.path()), "Çarşamba 23.09.2026");
            engine.run(post);
            ASSERT_FALSE(post.written_files.empty());
            EXPECT_GT(post.written_files.size(), 1u) << "no subprogram written";
            const std::vector<PathPoint> machine = replay(post.written_files.front(), written, direction);

            JbxJob shown = job_from_text(row.jbx);
            const Simulation sim = build_simulation(shown, setup, options);
            EXPECT_GT(sim.moves.size(), 10u);
            expect_same_path(sim, machine);
        }
    }
}

}  // namespace
}  // namespace kelvio::app
