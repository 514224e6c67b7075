#pragma once
// A seeded generator of JBX jobs for the output identity check: each seed
// gives one job file and the command-line options to convert it with, the
// same bytes on every machine (its own random numbers, no library
// distribution, no clock). The jobs reach every work type and face, mirrored
// works, depth tables, push-through, macro batches, simulation order, bar and
// cut copies, disabled records, both machine directions and every operation
// order, numbers that sit on the 2- and 4-decimal rounding edges, Turkish
// texts and texts holding ";", sizes that do not read, written as cp1254 or as UTF-8 (with and
// without a byte order mark, with CR LF or LF line ends).
//
// The job text is put together here by hand, not through the program's
// writer, and cp1254 is encoded by this file's own table, so that a fault in
// the program's writer or codec cannot hide in the generator too.
#include <cstdint>
#include <string>
#include <vector>

namespace kelvio::jobgen {

// SplitMix64: small, fully defined, the same on every compiler.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))]; }

private:
    std::uint64_t state_;
};

// The Turkish letters as cp1254 holds them; every other character the
// generator writes is ASCII.
inline std::string to_cp1254(const std::string& utf8) {
    static const std::vector<std::pair<std::string, char>> LETTERS = {
        {"ç", '\xE7'}, {"Ç", '\xC7'}, {"ğ", '\xF0'}, {"Ğ", '\xD0'}, {"ı", '\xFD'}, {"İ", '\xDD'},
        {"ö", '\xF6'}, {"Ö", '\xD6'}, {"ş", '\xFE'}, {"Ş", '\xDE'}, {"ü", '\xFC'}, {"Ü", '\xDC'}};
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        bool matched = false;
        for (const auto& [letter, byte] : LETTERS) {
            if (utf8.compare(i, letter.size(), letter) == 0) {
                out += byte;
                i += letter.size();
                matched = true;
                break;
            }
        }
        if (!matched) out += utf8[i++];
    }
    return out;
}

struct Job {
    std::string name;               // file name stem, ASCII
    std::string bytes;              // the file as written to disk
    std::vector<std::string> args;  // options after the job path, --mcf and --out
};

namespace detail {

// Texts an operator types: Turkish letters, the CSV's separator, blanks.
inline const std::vector<std::string>& texts() {
    static const std::vector<std::string> T = {
        "Kanat yatay", "Kasa dikey", "Orta kayıt", "Çıta; üst", "Şase altı", "Göğüs; sağ",
        "İç köşe", "Ölçü 12;5", "Ünite;;2", "Pencere ĞÜŞİÖÇ", "ığüşöç", "Kol yuvası",
        "Tahliye kanalı", "Menteşe deliği", "P60; anodize", "Döşeme ; ara"};
    return T;
}

// Numbers on the rounding edges of the two decimals the G-code writes and
// the four the job's identities use, and ordinary ones beside them.
inline const std::vector<std::string>& edge_numbers() {
    static const std::vector<std::string> N = {
        "0.125",   "2.675",    "1.005",    "12.345",  "33.335",  "0.00005", "100.00005", "-0.005",
        "-12.345", "7.77775",  "15.4999",  "15.5",    "0.995",   "49.9951", "1e-05",     "250.12345",
        "-43.43497", "38.43497", "0.015",  "99.995",  "3.14159", "1234.56785"};
    return N;
}

inline std::string key_line(const std::string& key, const std::string& value) { return key + " = " + value + "\n"; }

inline std::string number_in(Random& r, int lo, int hi) {
    if (r.chance(25)) {
        // an edge number moved into the range by a whole part
        const std::string& e = r.pick(edge_numbers());
        const double v = std::stod(e);
        if (v >= lo && v <= hi) return e;
        const int whole = lo + r.below(hi - lo + 1);
        const auto dot = e.find('.');
        if (dot != std::string::npos && e.find('e') == std::string::npos) return std::to_string(whole) + e.substr(dot);
        return std::to_string(whole);
    }
    const int whole = lo + r.below(hi - lo + 1);
    switch (r.below(4)) {
    case 0: return std::to_string(whole);
    case 1: return std::to_string(whole) + ".5";
    case 2: return std::to_string(whole) + "." + std::to_string(r.below(100));
    default: return std::to_string(whole) + ".0";
    }
}

inline std::string uid(Random& r) {
    static const char* HEX = "0123456789abcdef";
    std::string u = "{";
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) u += '-';
        u += HEX[r.below(16)];
    }
    return u + "}";
}

}  // namespace detail

// The job of one seed.
inline Job generate(std::uint64_t seed) {
    using namespace detail;
    Random r(seed);
    Job job;
    job.name = "job" + std::to_string(seed);

    struct Placed {
        std::string uid, x;
    };
    std::vector<Placed> placed;

    std::string t;
    if (r.chance(30)) t += "// Kelvio üretilmiş iş " + std::to_string(seed) + "\n";
    t += ":OPTIONS\n";
    t += key_line("OScale", "1");
    if (r.chance(30)) t += key_line("OSawSecSurf", std::to_string(r.below(3)));
    if (r.chance(20)) t += key_line("OActToolset", r.chance(50) ? "Nortiva Std" : "MX");
    t += ":JOB\n";
    t += key_line("JIdentNo", r.chance(50) ? "İş " + std::to_string(seed) : r.pick(texts()));
    if (r.chance(50)) t += key_line("JUid", uid(r));

    const int bars = 1 + r.below(3);
    // Now and then a size typed with its unit, which the converter refuses.
    const int unreadable_bar = r.chance(6) ? r.below(bars) : -1;
    for (int b = 0; b < bars; ++b) {
        const int width = r.pick(std::vector<int>{40, 50, 60, 70, 80});
        const int height = r.pick(std::vector<int>{30, 40, 60, 80});
        const int length = r.pick(std::vector<int>{3000, 6000, 6500});
        t += ":BAR\n";
        t += key_line("BNo", std::to_string(b));
        t += key_line("BIdentno", r.chance(60) ? "P" + std::to_string(width) : r.pick(texts()));
        if (r.chance(50)) t += key_line("BDescription", r.pick(texts()));
        t += key_line("BMaterial", r.chance(80) ? "Aluminium" : "Steel");
        if (r.chance(50)) t += key_line("BSurface", r.chance(50) ? "ELOKSAL" : "Boyalı; RAL 9016");
        t += key_line("BWidth", std::to_string(width) + (b == unreadable_bar ? " mm" : ""));
        t += key_line("BHeight", std::to_string(height));
        t += key_line("BLength", std::to_string(length));
        if (r.chance(30)) t += key_line("BCount", std::to_string(1 + r.below(3)));
        if (r.chance(20)) t += key_line("BOffsetY", number_in(r, -5, 5));
        if (r.chance(15)) t += key_line("BOffsetZ", number_in(r, -5, 5));
        if (r.chance(8)) t += key_line("BDisable", "1");
        if (r.chance(50)) t += key_line("BUid", uid(r));

        const int cuts = 1 + r.below(4);
        for (int c = 0; c < cuts; ++c) {
            const std::string clength = r.chance(10) ? "Bar.BLength/4" : number_in(r, 300, 1800);
            t += ":CUT\n";
            t += key_line("CNo", std::to_string(c));
            t += key_line("CPartNo", std::to_string(c + 1));
            t += key_line("CDescription", r.pick(texts()));
            t += key_line("CLength", clength);
            if (r.chance(40)) t += key_line("CCount", std::to_string(1 + r.below(4)));
            static const std::vector<std::string> ANGLES = {"90", "45", "45", "90", "60", "44.995", "135"};
            t += key_line("CAngleLH", r.pick(ANGLES));
            t += key_line("CAngleRH", r.pick(ANGLES));
            if (r.chance(70)) t += key_line("CAngleLV", r.pick(ANGLES));
            if (r.chance(70)) t += key_line("CAngleRV", r.pick(ANGLES));
            if (r.chance(20)) t += key_line("COffsetX", number_in(r, 0, 10));
            if (r.chance(10)) t += key_line("COffsetZ", number_in(r, 0, 5));
            if (r.chance(50)) {
                t += key_line("CFrameWidth", std::to_string(800 + r.below(800)));
                t += key_line("CFrameHeight", std::to_string(600 + r.below(800)));
                t += key_line("CFrameTrolley", "T" + std::to_string(1 + r.below(4)));
                t += key_line("CFrameSection", std::to_string(1 + r.below(3)));
                t += key_line("CComNo", std::to_string(1 + r.below(9)));
            }
            if (r.chance(40)) t += key_line("CInfo", r.pick(texts()));
            if (r.chance(30)) t += key_line("CBarCode", "K" + std::to_string(seed) + "-" + std::to_string(b) + std::to_string(c));
            if (r.chance(6)) t += key_line(r.chance(50) ? "CDisable" : "CGlobalDisable", "1");
            if (r.chance(50)) t += key_line("CUid", uid(r));

            const int works = r.below(9);
            const std::string instance = r.chance(25) ? uid(r) : "";
            for (int w = 0; w < works; ++w) {
                static const std::vector<std::string> TYPES = {"C", "D", "L", "R", "M", "PZ", "S"};
                static const std::vector<int> SIDES = {1, 1, 1, 1, 2, 2, 3, 6, 7};
                const std::string type = r.pick(TYPES);
                // The ends are refused by the engine: now and then one.
                const int side = r.chance(4) ? 4 + r.below(2) : type == "S" ? 1 : r.pick(SIDES);
                t += ":WORK\n";
                t += key_line("WComment", r.pick(texts()));
                t += key_line("WType", type);
                t += key_line("WSide", std::to_string(side));
                const std::string x = r.chance(8) ? "x/2" : number_in(r, 20, 1200);
                t += key_line("WX1", x);
                const int face_w = (side == 2 || side == 3) ? height : width;
                if (r.chance(15)) {
                    t += key_line("WY1", side == 2 || side == 6 ? "(y/2)*-1" : "y/2");
                } else {
                    const std::string y = number_in(r, 10, face_w - 10);
                    t += key_line("WY1", side == 2 || side == 6 ? "-" + y : y);
                }
                // Sizes the machine's tools can make, mostly, and a few they cannot.
                static const std::vector<std::string> HOLES = {"3", "5", "8", "10", "12", "6", "5.005", "4.5"};
                static const std::vector<std::string> WIDTHS = {"5", "8", "10", "12", "8.005", "6"};
                if (type == "C" || type == "D") {
                    t += key_line("WW1", r.pick(HOLES));
                } else if (type == "S") {
                    t += key_line("WW1", number_in(r, 5, 30));
                    t += key_line("WW2", r.pick(std::vector<std::string>{"3.2", "3", "4"}));
                } else if (type == "PZ") {
                    t += key_line("WW1", number_in(r, 12, 20));
                    t += key_line("WW2", r.pick(WIDTHS));
                    t += key_line("WW3", number_in(r, 20, 40));
                } else if (type == "R") {
                    t += key_line("WW1", number_in(r, 12, 60));
                    t += key_line("WW2", number_in(r, 12, 30));
                    if (r.chance(40)) t += key_line("WW3", number_in(r, 0, 5));
                } else {
                    t += key_line("WW1", number_in(r, 12, 120));
                    t += key_line("WW2", r.pick(WIDTHS));
                }
                if (side == 7) t += key_line("WPAngleX", r.pick(std::vector<std::string>{"45", "45", "-45", "30"}));
                if (r.chance(20)) t += key_line("WAngle", r.pick(std::vector<std::string>{"0", "45", "90", "12.345"}));
                if (r.chance(15)) t += key_line("WHeight", number_in(r, 0, 10));
                if (r.chance(20)) t += key_line("WXMirror", "1");
                if (r.chance(15)) t += key_line("WYMirror", "1");
                if (r.chance(20)) t += key_line("WMillDir", r.chance(50) ? "0" : "1");
                if (r.chance(30)) {
                    const int rows = 1 + r.below(4);
                    for (int i = 0; i < rows; ++i) {
                        const std::string p = "WDT" + std::to_string(i);
                        t += key_line(p + "D", number_in(r, 1, i == rows - 1 ? 12 : 6));
                        if (r.chance(70)) t += key_line(p + "M", r.chance(75) ? "1" : "0");
                        if (r.chance(30)) t += key_line(p + "F", std::to_string(r.below(3)));
                        if (r.chance(30)) t += key_line(p + "S", number_in(r, 0, 3));
                        if (r.chance(20)) t += key_line(p + "B", "1");
                        if (r.chance(20)) t += key_line(p + "W", number_in(r, 0, 2));
                    }
                } else {
                    t += key_line("WDepth", r.chance(5) ? "z" : number_in(r, 1, 9));
                }
                if (r.chance(10)) t += key_line("WPushThrough", "1");
                if (r.chance(10)) t += key_line("WDTSecIntr", "0");
                if (r.chance(10)) t += key_line("WTPreFixTIdent", r.pick(std::vector<std::string>{"3", "8mm Milling Top", "41", "15"}));
                if (r.chance(15)) {
                    t += key_line("WTechSpeed", std::to_string(8000 + 500 * r.below(20)));
                    t += key_line("WTechFeed", number_in(r, 200, 900));
                    if (r.chance(50)) t += key_line("WTechZFeed", number_in(r, 100, 400));
                }
                if (!instance.empty() && (type == "D" || type == "C")) {
                    t += key_line("WKelvioMacroInstance", instance);
                    t += key_line("WKelvioMacroBatchX", std::to_string(50 + 50 * r.below(6)));
                    if (r.chance(50)) t += key_line("WMacroName", "Kol seti");
                }
                if (r.chance(5)) t += key_line("WDisable", "1");
                if (r.chance(4)) t += key_line("WCondition", "0");
                if (r.chance(60)) {
                    const std::string u = uid(r);
                    t += key_line("WUid", u);
                    placed.push_back({u, x});
                }
            }
        }
    }
    // Simulation order for some of the works, now and then for all of them.
    if (!placed.empty() && r.chance(40)) {
        t += ":SIMULATION\n";
        const bool all = r.chance(50);
        int number = 1;
        for (const Placed& p : placed) {
            if (!all && r.chance(40)) continue;
            t += ":SIMUWORK\n";
            t += key_line(r.chance(70) ? "WpWUid0" : "WUid", p.uid);
            t += key_line("WX1", p.x);
            t += key_line("WSimuOrderNo", std::to_string(number));
            number += 1 + r.below(2);
        }
    }

    // On disk: cp1254 or UTF-8 (a byte order mark now and then), CR LF or LF.
    const bool cp1254 = r.chance(50);
    const bool crlf = r.chance(70);
    std::string text = cp1254 ? to_cp1254(t) : t;
    if (!cp1254 && r.chance(30)) text = "\xEF\xBB\xBF" + text;
    if (crlf) {
        std::string with_cr;
        for (char ch : text) {
            if (ch == '\n') with_cr += '\r';
            with_cr += ch;
        }
        text = with_cr;
    }
    job.bytes = text;

    static const std::vector<std::string> ORDERS = {"auto", "simu", "tool_desc", "jbx", "x"};
    job.args = {"--order", ORDERS[seed % ORDERS.size()], "--date", "Perşembe 17.12.2026"};
    if (r.chance(60)) {
        job.args.push_back("--direction");
        job.args.push_back(r.chance(50) ? "0" : "1");
    }
    if (r.chance(25)) job.args.push_back("--all");
    return job;
}

}  // namespace kelvio::jobgen
