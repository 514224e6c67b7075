// The motion steps: the lines of an operation's subprogram, and the tool's
// position after each as the machine runs the written values (the
// simulation follows it through on_move).
#include <algorithm>
#include <cmath>
#include <optional>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "kelvio/nc/posts/mx340_70_detail.hpp"

namespace kelvio::mx340_70 {

namespace {

// The last decimal digit of a whole number.
int last_digit(long long n) { return static_cast<int>((n < 0 ? -n : n) % 10); }

// Holes and round pockets (C, D) go from one depth straight to the next:
// no lift or retract between their depth steps.
bool is_hole(const WorkSource& w) {
    const std::string_view type = w.WType;
    return type == "C" || type == "D";
}

// Null stands for any other side; _arc then writes "freeside" and the angle instead.
const char* side_text(int side) {
    switch (side) {
        case 1: return "top";
        case 2: return "front";
        case 3: return "back";
        case 6: return "bottom";
        default: return nullptr;
    }
}

}  // namespace

void Motion::set_work(const WorkSource& w) { Work = &w; }

// From here until end_batch, _head takes the length and the leading edge from the batch instead of
// the single operation. The batch is borrowed, not copied.
void Motion::begin_batch(const BatchSource& batch) {
    _batch = &batch;
    _batch_index = 0;
}

// PROG_G00_Z_BACK compares this index, counted from 0, with the number of members to know when the
// shared subprogram is complete.
void Motion::batch_member(int index) { _batch_index = index; }

void Motion::end_batch() {
    _batch = nullptr;
    _batch_index = 0;
}

double Motion::calc_A() const { return work().machine_angle; }

// The tool's length laid along the side's Z direction: a direction of (Y 0, Z 1) and a length of
// 120 give 0 and 120. _check_tool_limits adds the result, so this must run first for each
// operation.
void Motion::calcTurnXYZCorr() {
    const WorkSource& w = work();
    dTurnYCorr = w.YofSideZ * w.WTLength;
    dTurnZCorr = w.ZofSideZ * w.WTLength;
}

// Keeps the parsed numbers under the limit texts they came from, so operations with equal texts
// parse them once. Entries 2 to 5 are used: Y minimum, Y maximum, Z minimum, Z maximum.
const Motion::AxisLimits& Motion::_axis_limits(const WorkSource& w) const {
    const auto same = [&](const AxisLimits& read) {
        for (std::size_t i = 0; i < read.texts.size(); ++i)
            if (read.texts[i] != w.axis_limits[i + 2]) return false;
        return true;
    };
    for (const AxisLimits& read : _limits_read)
        if (same(read)) return read;
    // An empty text sets no limit.
    auto limit = [&](std::size_t i) -> std::optional<double> {
        const std::string_view t = text::strip(w.axis_limits[i]);
        if (t.empty()) return std::nullopt;
        return num(t);
    };
    AxisLimits read;
    for (std::size_t i = 0; i < read.texts.size(); ++i) read.texts[i] = w.axis_limits[i + 2];
    read.y_min = limit(2).value_or(-9999.0);
    read.y_max = limit(3).value_or(9999.0);
    const auto z_def = limit(4);
    // The Z minimum is tripled: "-100" gives -300. The fallback of -9999 is used as it is.
    read.z_min = z_def ? 3.0 * *z_def : -9999.0;
    read.z_max = limit(5).value_or(9999.0);
    if (_limits_read.size() >= 64) _limits_read.clear();  // a bound, should the texts never repeat
    _limits_read.push_back(std::move(read));
    // The reference holds only until the next call, which may clear the list or move its storage.
    return _limits_read.back();
}

// Tests only the entry point, In at Hull, with the tool's length added. An entry Z of 150 with a
// turn correction of 120 is compared as 270.
void Motion::_check_tool_limits() const {
    const WorkSource& w = work();
    const AxisLimits& limits = _axis_limits(w);
    const Point3 p = w.abs("In", "Hull");
    const double y = p.y * SCU + dTurnYCorr;
    const double z = p.z * SCU + dTurnZCorr;
    // Written as a negated range so that a NaN, for which every comparison is false, also ends in
    // the error.
    if (!(y >= limits.y_min && y <= limits.y_max && z >= limits.z_min && z <= limits.z_max)) {
        throw PostError("Tool number " + num_text(w.WTNo) +
                        " out of tool limit ranges. Please check to tool length or work on "
                        "profile.");
    }
}

// Y at which the saw waits, half a blade plus a clearance away from the profile. With a diameter
// of 200, scale 1, no extra and Y_CORR -55, the right end gives (-55 - 100 - 10) = -165 and the
// other end 110, each times Y_SIGN.
double Motion::_saw_approach_y(bool right_end) const {
    const WorkSource& w = work();
    double extra = num(job().machine().s("_KelvioSafetyExtra"));
    if (extra < 0) extra = 0.0;
    // Divided by SCU because the results are multiplied by it again: the 10 units stay 10 on the
    // machine at any scale.
    const double clearance = (10.0 + extra) / SCU;
    if (right_end) return (Y_CORR - w.WTDiameter / 2.0 - clearance) * Y_SIGN * SCU;
    return (w.WTDiameter / 2.0 + clearance) * Y_SIGN * SCU;
}

// Only the axes that a written line has moved may be marked. Marking another one would make the
// next relative move leave out that distance.
void Motion::_set_last(const Point3& p, bool x, bool y, bool z) {
    if (x) X_LAST = p.x;
    if (y) Y_LAST = p.y;
    if (z) Z_LAST = p.z;
}

// The step from the last written point, as a G91 line needs it. The cut's offsets are left out,
// since they cancel in a difference.
Point3 Motion::_rel(const Point3& p) const {
    return {(p.x - X_LAST) * xf() * SCU, (p.y - Y_LAST) * Y_SIGN * SCU, (p.z - Z_LAST) * SCU};
}

// Strictly deeper by more than TINY, so a level the tool already stands on causes no empty move.
bool Motion::_below(std::string_view point, std::string_view level) const {
    return work().locZ(point, level) < LAST_LOCAL_DEPTH - TINY;
}

// Steps count from 0: with a WDTCount of 3, step 2 is the last. A count of 0 or 1 makes step 0 the
// last one.
bool Motion::_last_step() const {
    const WorkSource& w = work();
    return w.WDTActStep() >= w.WDTCount - 1;
}

// Moves between members of a batch in absolute coordinates, so the new position does not depend on
// where the previous member stopped. All three last values are set, as the next member's relative
// moves start here.
void Motion::_batch_move(const WorkSource& dest, std::string_view label, Stroke stroke) {
    const Point3 target = dest.abs("In", "Hull");
    const double correction = dest.x_correction(SCU, machineDirection);
    // The code is a whole number in tenths, so "12345" means 1234.5; an unreadable code counts as
    // 0.
    const auto code = text::parse_integer(dest.reference_code(SCU, machineDirection, correction));
    const double reference = static_cast<double>(code.value_or(0)) / 10.0;
    const double offset = target.x - dest.absX("Pos", "Hull");
    // With a reference of 1234.5, a base of 1000, an offset of 20 at scale 1, a correction of -3
    // and xf() at 1, X is 234.5 + 17 = 251.5.
    const double x = reference - _batch_x_base + (offset * SCU + correction) * xf();
    line(MACRO_PRG, "G00 G90 X", x, " Y", mach_y(target), " Z", mach_z(target), " @50 (", label,
         ")");
    _set_last(target, true, true, true);
    _went(stroke, true, true, x, mach_y(target), mach_z(target));
}

// Takes the values just written and tells the listener where they bring the tool. An axis passed
// as nullopt was not in the line and keeps its position. Without a listener nothing is tracked.
void Motion::_went(Stroke stroke, bool rapid, bool absolute, std::optional<double> X,
                   std::optional<double> Y, std::optional<double> Z) {
    if (!on_move) return;
    // The inverse of the machine axes: X from the subprogram's X0 along the
    // machine direction, Y mirrored and shifted by the cut, Z shifted.
    const double fy = Y_SIGN * SCU;
    // Absolute X counts from _x_origin, relative X from the tool's own position: X 30 with an
    // origin of 500, xf() at -1 and scale 1 puts the tool at 470.
    if (X) _tool.x = (absolute ? _x_origin : _tool.x) + *X * xf() / SCU;
    if (Y) _tool.y = absolute ? *Y / fy - Y_CORR : _tool.y + *Y / fy;
    if (Z) _tool.z = absolute ? *Z / SCU - Z_CORR : _tool.z + *Z / SCU;
    on_move(ToolMove{stroke, rapid, _tool});
}

void Motion::PROG_G00_XY() {
    const WorkSource& w = work();
    // Later depth steps of an operation reuse the approach already made. They pass only if
    // CurrWorkDone was set again, by the start of an assembly or by the last retract.
    if (w.WDTActStep() > 0 && CurrWorkDone == 0) return;
    CurrWorkDone = 0;
    Change_Side = 0;

    // A follower goes on in the subprogram opened by the batch's first member, so it writes a
    // transfer instead of a head. Its own tool correction and limits are still worked out.
    if (_batch_follower()) {
        calcTurnXYZCorr();
        _check_tool_limits();
        if (!_moves_kept()) return;
        _batch_move(w, "BATCH SAFE TRANSFER", Stroke::Approach);
        LAST_LOCAL_DEPTH = w.locZ("In", "Hull");
        return;
    }
    _head();
}

// Works out the entry values first, then opens the subprogram in one of four forms chosen by tool
// number: 13, 31 to 39, above 40, and the rest. The limit check comes before _moves_kept() is
// asked, so an operation out of range is refused even when no moves are written.
void Motion::_head() {
    const WorkSource& w = work();
    const CutSource& c = cut();
    const int T = w.WTNo;
    const std::string_view type = w.WType;

    double len = 0.0;
    if (type == "PZ") {
        len = ((w.WW1 + w.WW2) / 2.0 + w.WW3) * SCU;
    } else if (type == "C" || type == "D") {
        // A hole as wide as its tool after rounding gets length 0: 10.2 with a tool of 10 gives 0,
        // while 12 with the same tool gives 12.
        len = round_js(w.WW1 * SCU) == round_js(w.WTDiameter * SCU) ? 0.0 : w.WW1 * SCU;
    } else if (type == "L" || type == "R") {
        len = (std::fabs(w.WXExpMax) + std::fabs(w.WXExpMin) + w.WTDiameter) * SCU;
    } else if (type == "M") {
        len = std::fabs(w.WXExpMin) * SCU + std::fabs(w.WXExpMax) * SCU;
    }

    const double half = c.CLength / 2.0;
    const double ax = w.absX("In", "Hull");
    if (T > 40) {
        const double sec = num(job().options().s("OSawSecSurf"));
        const double a = w.WXExpMin - w.WXExpMax + sec;
        // Picks the end of the cut the saw works at, as seen in the machine's direction. With
        // WXExpMin -20, WXExpMax 20 and a surcharge of 5, a is -35: the near end gives 35, the far
        // end of a cut of 1000 gives 965.
        const bool near = machineDirection == 1 ? ax < half : ax > half;
        X_CORR_MACRO = near ? -std::ceil(a * 10.0 * SCU) / 10.0
                            : std::ceil((a + c.CLength) * 10.0 * SCU) / 10.0;
    } else {
        // Direction 0 uses the largest X of the outline and direction 1 the smallest. The result
        // becomes part of the first relative X move further down.
        X_CORR_MACRO = machineDirection == 0 ? -ceil10(w.WXExpMax * SCU)
                                             : -ceil10(w.WXExpMin * SCU);
    }
    // One head serves all members, so its length and edge must cover the whole batch; the values
    // of the single operation are replaced.
    if (_batch) {
        len = _batch->span_mm;
        const double edge = machineDirection == 0 ? _batch->path_max_x : _batch->path_min_x;
        X_CORR_MACRO = -ceil10((edge - w.cx) * SCU);
    }
    if (T > 40) {
        // (the one rule that also names the saw files in the previews)
        toolNoForNotch = subprogram_tool(T, ax, c.CLength, machineDirection);
        setToolMcode = num_text(toolNoForNotch);
    }
    calcTurnXYZCorr();
    _check_tool_limits();
    checkIfMacroExist();
    if (!_moves_kept()) return;

    const double S = w.WSpeed;
    const double A = calc_A();
    const std::string t = fmt(T);
    const Point3 in_hull = w.abs("In", "Hull");
    // This unit gets no moves at all, hence no report to the listener. PROG_G00_Z_BACK adds the
    // two closing lines.
    if (T == 13) {
        line(MACRO_PRG, "@@", MACRO_FILENAME);
        line(MACRO_PRG, "D13 @50 (Select spindle 13)");
        line(MACRO_PRG, "M43 @50 (Screwing to Forward 13)");
        return;
    }
    if (T >= 31 && T <= 39) {
        line(MACRO_PRG, "@@", MACRO_FILENAME);
        line(MACRO_PRG, "D", t, " @50 (Select spindle ", t, ")");
        const Point3 pos_end = w.abs("Pos", "EndMat");
        // The unit stands at its X reference: its X0 is the entry's X.
        _x_origin = _tool.x = in_hull.x;
        // Y goes before Z here, each in a line of its own, and no X is written; the relative X
        // move follows in PROG_G00_Z.
        line(MACRO_PRG, "G00 G90 Y", mach_y(pos_end), " @50 (PROG_G00_XY :1)");
        _set_last(pos_end, false, true, false);
        _went(Stroke::Approach, true, true, std::nullopt, mach_y(pos_end), std::nullopt);
        const Point3 pos_hull = w.abs("Pos", "Hull");
        line(MACRO_PRG, "G00 G90 Z", mach_z(pos_hull), " @50 (PROG_G00_XY :2)");
        _set_last(pos_hull, false, false, true);
        _went(Stroke::Approach, true, true, std::nullopt, std::nullopt, mach_z(pos_hull));
        // The last digit selects the unit: 34 starts with M114 and is closed in PROG_G00_Z_BACK
        // with M94 and M104.
        line(MACRO_PRG, "M11", last_digit(T), " @50 (Start spindle ", t, ")");
        X_LAST = in_hull.x;
    } else if (T > 40) {
        // The chosen unit N goes into the D and M lines, while speed, diameter and angle stay
        // those of the operation's own tool. For N = 42 the lines are M122 here and M132 at the
        // end.
        const int N = toolNoForNotch;
        const std::string n = fmt(N);
        const bool right_end = in_hull.x > half;
        line(MACRO_PRG, "@@", MACRO_FILENAME);
        line(MACRO_PRG, "R3=", S, " R21=", right_end ? 0 : 1, " R13=", w.WTDiameter, " R15=", A);
        line(MACRO_PRG, "#064121 R80 K1 K50");
        line(MACRO_PRG, "M30");
        line(MACRO_PRG, "R80=0");
        line(MACRO_PRG, "D", n, " @50 (Select spindle ", n, ")");
        line(MACRO_PRG, "M12", last_digit(N), " @50 (SET ", n, ")");
        // The saw's subprogram writes no X: the saw unit stands at the notch.
        _x_origin = _tool.x = in_hull.x;
        line(MACRO_PRG, "G00 G90 Z", mach_z(in_hull), " @50 (PROG_G00_XY FOR NOTCH:1)");
        _set_last(in_hull, false, false, true);
        _went(Stroke::Approach, true, true, std::nullopt, std::nullopt, mach_z(in_hull));
        // Y_LAST is not updated because the saw's Y moves are all absolute.
        line(MACRO_PRG, "G00 G90 Y", _saw_approach_y(right_end), " @50 (PROG_G00_XY FOR NOTCH:2)");
        _went(Stroke::Approach, true, true, std::nullopt, _saw_approach_y(right_end), std::nullopt);
        X_LAST = in_hull.x;
    } else {
        // Spindles (below 30) and the plain heads 30 and 40.
        line(MACRO_PRG, "@@", MACRO_FILENAME);
        line(MACRO_PRG, "R3=", S, " R20=", len, " R15=", A);
        line(MACRO_PRG, "#064121 R80 K1 K50");
        line(MACRO_PRG, "M30");
        line(MACRO_PRG, "R80=0");
        line(MACRO_PRG, "D", t, " @50 (Select spindle ", t, ")");
        // X0 is the X reference of the CSV entry, in the machine's direction.
        const double x0 = _macro_x0 / SCU;
        // Direction 0 counts from the other end: a cut of 1000 with x0 at 200 has its origin at
        // 800.
        _x_origin = machineDirection == 1 ? x0 : c.CLength - x0;
        line(MACRO_PRG, "G00 G90 X0 Y", mach_y(in_hull), " Z", mach_z(in_hull),
             " @50 (PROG_G00_XY :3)");
        _set_last(in_hull, false, true, true);
        _went(Stroke::Approach, true, true, 0.0, mach_y(in_hull), mach_z(in_hull));
        // The approach first stands at X0 and then steps by this amount: an entry at 110, a
        // position of 100 and a correction of 25 give 35 times xf() at scale 1.
        const double dx = ((in_hull.x - w.absX("Pos", "Hull")) * SCU + X_CORR_MACRO) * xf();
        line(MACRO_PRG, "G00 G91 X", dx, " @50 (PROG_G00_XY :4)");
        X_LAST = in_hull.x;
        _went(Stroke::Approach, true, false, dx, std::nullopt, std::nullopt);
        // Heads 30 and 40 get no start line. Tool 7 gives M37 and tool 12 gives M42, matched by
        // M57 and M62 when they stop.
        if (T < 30) {
            line(MACRO_PRG, "M3 S", S, " @50 (Start spindle with ", S, " RPM)");
            if (T < 10) {
                line(MACRO_PRG, "M3", t, " @50 (Set spindle ", t, ")");
            } else {
                line(MACRO_PRG, "M4", last_digit(T), " @50 (Set spindle ", t, ")");
            }
        }
    }
    // The depth from which _below judges the first depth step.
    LAST_LOCAL_DEPTH = w.locZ("In", "Hull");
}

void Motion::PROG_G00_Z() {
    const WorkSource& w = work();
    if (w.WDTActStep() > 0 || w.WTNo == 13 || !_moves_kept()) return;
    if (w.WTNo >= 31 && w.WTNo <= 39) {
        const double x = w.absX("Pos", "Hull") * SCU;
        line(MACRO_PRG, "G00 G91 X", x, " F", w.WZFeedrate * SCU, " @50 (PROG_G00_Z)");
        _went(Stroke::Approach, true, false, x, std::nullopt, std::nullopt);
    }
    // Followers skip this since cooling is switched off only when the whole subprogram closes.
    if (w.WTCooling == 130 && !_batch_follower()) cooling_On();
}

// Takes one depth step down. In material it goes fast to StartStep and then at feed to Depth; in a
// void it goes fast to EndStep. The CUR_ values are set before the tool test, so they are also
// current for heads that write nothing here.
void Motion::PROG_G01_Z() {
    const WorkSource& w = work();
    const int T = w.WTNo;
    if (T == 13) return;
    CUR_STEP = w.WDTActStep();
    const std::size_t i = static_cast<std::size_t>(CUR_STEP);
    // A step beyond the end of the lists counts as void without a wait.
    CUR_MAT = i < w.WDTM.size() ? w.WDTM[i] : 0;
    CUR_WAIT = i < w.WDTW.size() ? w.WDTW[i] : 0.0;
    MAX_STEP = w.WDTCount;
    if (T >= 30 || !_moves_kept()) return;

    // Moves to the entry point at a given level and records it as the new depth, so that the next
    // _below compares with it. An empty feed marks the move as rapid for the listener.
    auto move = [&](std::string_view level, const std::string& g, const std::string& feed,
                    std::string_view comment, Stroke stroke) {
        const Point3 p = w.abs("In", level);
        const Point3 d = _rel(p);
        line(MACRO_PRG, g, " G91 Y", d.y, " Z", d.z, feed, " @50 (", comment, ")");
        _set_last(p, false, true, true);
        LAST_LOCAL_DEPTH = w.locZ("In", level);
        _went(stroke, feed.empty(), false, std::nullopt, d.y, d.z);
    };
    if (CUR_STEP == 0 && _below("In", "Height")) {
        move("Height", "G00", "", "PROG_G01_Z: CUR_STEP == 0", Stroke::Surface);
    }
    if (CUR_MAT == 1) {
        // With the tool at 0, StartStep -10 and Depth -15 give a rapid to -10 and a feed to -15.
        // If the next step starts at -15, no rapid is written for it.
        if (_below("In", "StartStep")) {
            move("StartStep", "G00", "", "PROG_G01_Z: Mat & StartStep < LAST_LOCAL_DEPTH",
                 Stroke::Surface);
        }
        if (_below("In", "Depth")) {
            move("Depth", "G01", " F" + fmt(w.WZFeedrate * SCU),
                 "PROG_G01_Z: Mat & Depth < LAST_LOCAL_DEPTH", Stroke::Plunge);
        }
    } else {
        if (CUR_WAIT != 0.0) line(MACRO_PRG, "G4 ", CUR_WAIT);
        if (_below("In", "EndStep")) {
            move("EndStep", "G00", "", "PROG_G01_Z: NoMat & Depth < LAST_LOCAL_DEPTH",
                 Stroke::VoidStep);
        }
    }
}

// Y and Z are written along with X, so the line also follows a side that is tilted or a depth that
// differs from the last point.
void Motion::PROG_G01_XY() {
    const WorkSource& w = work();
    if (w.WTNo >= 30 || w.WTNo == 13 || !_moves_kept()) return;
    const Point3 p = w.abs("M2", "Depth");
    const Point3 d = _rel(p);
    line(MACRO_PRG, "G01 G91 X", d.x, " Y", d.y, " Z", d.z, " F", w.WFeedrate * SCU,
         " @50 (PROG_G01_XY)");
    _set_last(p, true, true, true);
    _went(Stroke::Line, false, false, d.x, d.y, d.z);
}

void Motion::PROG_G02_XY() { _arc(true); }

void Motion::PROG_G03_XY() { _arc(false); }

// Writes one arc to M2 for both senses of rotation. The centre is given relative to the arc's
// start, as the difference of MM and M1 in the side's own coordinates, while the end point is
// relative to the last written one.
void Motion::_arc(bool clockwise) {
    const WorkSource& w = work();
    if (w.WTNo >= 30 || w.WTNo == 13 || !_moves_kept()) return;
    const std::string step = clockwise ? "PROG_G02_XY" : "PROG_G03_XY";
    const std::string& gA = clockwise ? G2_MAP : G3_MAP;
    const std::string& gB = clockwise ? G3_MAP : G2_MAP;
    const Point3 mm = w.loc("MM", "StartMat");
    const Point3 m1 = w.loc("M1", "StartMat");
    const double I = (mm.x - m1.x) * SCU * xf();
    const double v = (mm.y - m1.y) * SCU;

    std::string g = gA;
    std::string letter = "J";
    double c = -v;
    std::string face;
    bool g18 = false;
    // Sides 3 and 6 take the opposite rotation, and sides 2 and 3 lie in the XZ plane and so use K
    // with G18. For v = 5 the centre word is J-5 on side 1, K5 on side 2, K-5 on side 3 and J5 on
    // side 6. Other sides are written like side 1.
    switch (w.WSide) {
        case 1: break;
        case 2:
            letter = "K";
            c = v;
            g18 = true;
            break;
        case 3:
            g = gB;
            letter = "K";
            c = -v;
            g18 = true;
            break;
        case 6:
            g = gB;
            c = v;
            break;
        default: break;
    }
    if (const char* named = side_text(w.WSide)) {
        face = named;
    } else {
        face = "freeside " + fmt(calc_A());
    }
    // G18 stays in force until G17, so only the first arc after a change writes it. Change_Side
    // remembers this and is reset where G17 is written.
    if (g18 && Change_Side == 0) line(MACRO_PRG, "G18");

    const Point3 p = w.abs("M2", "Depth");
    const Point3 d = _rel(p);
    line(MACRO_PRG, "G", g, " G91 X", d.x, " Y", d.y, " Z", d.z, " I", I, " ", letter, c, " F",
         w.WFeedrate * SCU, " @50 (", step, " work on ", face, ")");
    _set_last(p, true, true, true);
    _went(Stroke::Arc, false, false, d.x, d.y, d.z);
    if (w.WSide != 1) Change_Side = 1;
}

// One feed stroke through the profile and a rapid back. Both are absolute, and the end of the cut
// is chosen by the same test as in _head.
void Motion::PROG_CYCLE_SAWING() {
    const WorkSource& w = work();
    if (w.WTNo <= 40 || !_moves_kept()) return;
    const double f = SCU * w.WFeedrate;
    const bool right_end = w.absX("In", "Hull") > cut().CLength / 2.0;
    const double y = right_end ? -5.0 : -Y_CORR + 5.0 / SCU + w.WTDiameter / 2.0;
    line(MACRO_PRG, "G1 G90 Y", (right_end ? std::string("-5") : fmt(y)), " F", f,
         " @50 (PROG_CYCLE_SAWING:1 for Notch)");
    _went(Stroke::Line, false, true, std::nullopt, y, std::nullopt);
    // The same Y as in the approach, so the saw ends where it began.
    const double back = _saw_approach_y(right_end);
    line(MACRO_PRG, "G00 G90 Y", back, " @50 (PROG_CYCLE_SAWING:2 for Notch)");
    _went(Stroke::Retract, true, true, std::nullopt, back, std::nullopt);
}

// Lifts the tool to Height between depth steps of a contour. The last step is left to
// PROG_G00_Z_BACK, and holes stay at their depth.
void Motion::PROG_G01_Z_BACK() {
    const WorkSource& w = work();
    const int T = w.WTNo;
    if (T == 13) return;
    if (is_hole(w) && !_last_step()) return;
    if (T >= 30 || _last_step() || !_moves_kept()) return;
    // Skipped when the tool already stands at Height, as the line would move nothing.
    if (std::fabs(LAST_LOCAL_DEPTH - w.level("Height")) > TINY) {
        const Point3 p = w.abs("M2", "Height");
        const Point3 d = _rel(p);
        line(MACRO_PRG, "G00 G91 Y", d.y, " Z", d.z, " @50 (PROG_G01_Z_BACK)");
        _set_last(p, false, true, true);
        _went(Stroke::Retract, true, false, std::nullopt, d.y, d.z);
        LAST_LOCAL_DEPTH = w.level("Height");
    }
}

// Leaves the work after a depth step and, after the last one, closes the subprogram. The closing
// lines follow a fixed order: batch return, cooling off, G17, unit stop, M17, and only then the
// flush.
void Motion::PROG_G00_Z_BACK() {
    const WorkSource& w = work();
    const int T = w.WTNo;
    if (T == 13) {
        // The subprogram is complete at its first retract; later steps of the
        // same operation find nothing open and must not overwrite its file.
        if (!_macro_open) return;
        line(MACRO_PRG, "M63 @50 (Screwing to backward 13)");
        line(MACRO_PRG, "M17 @50 (End subprogram)");
        _flush_macro();
        return;
    }
    const bool last = _last_step();
    if (is_hole(w) && !last) return;
    if (T < 30 && _moves_kept()) {
        const Point3 ex = w.abs("Ex", "Hull");
        const Point3 d = _rel(ex);
        line(MACRO_PRG, "G00 G91 Y", d.y, " Z", d.z, " @50 (PROG_G00_Z_BACK)");
        _set_last(ex, false, true, true);
        _went(Stroke::Clearance, true, false, std::nullopt, d.y, d.z);
        LAST_LOCAL_DEPTH = w.locZ("Ex", "Hull");
        // The tool goes back to the entry point so that the next depth step, whose approach is
        // skipped, starts from there.
        const Point3 in = w.abs("In", "Hull");
        const Point3 r = _rel(in);
        if (std::max({std::fabs(r.x), std::fabs(r.y), std::fabs(r.z)}) > TINY) {
            line(MACRO_PRG, "G00 G91 X", r.x, " Y", r.y, " Z", r.z, " @50 (RETURN TO WORK START)");
            _went(Stroke::BackToStart, true, false, r.x, r.y, r.z);
        }
        _set_last(in, true, true, true);
    }
    // Between steps the subprogram stays open and CurrWorkDone stays 0.
    if (!last) return;
    const bool side_face = w.WSide == 2 || w.WSide == 3;
    if (_batch) {
        const std::size_t members = _batch->works.size();
        // With three members, indices 0 and 1 leave here with the subprogram still open, and index
        // 2 goes on to close it.
        if (static_cast<std::size_t>(_batch_index) + 1 < members) {
            if (side_face) {
                line(MACRO_PRG, "G17");
                Change_Side = 0;
            }
            // Set without a flush, so the next member's approach is written into the same
            // subprogram.
            CurrWorkDone = 1;
            return;
        }
        // The last member returns to the entry of the first, so the shared subprogram ends where
        // it started.
        if (_moves_kept()) _batch_move(*_batch->works.front(), "BATCH RETURN TO START", Stroke::BatchReturn);
    }
    if (w.WTCooling == 130) cooling_Off();
    if (T < 30 && side_face) {
        line(MACRO_PRG, "G17");
        Change_Side = 0;
    }
    if (T >= 31 && T <= 39) {
        line(MACRO_PRG, "M9", last_digit(T), " @50 (SET ", T, ")");
        line(MACRO_PRG, "M10", last_digit(T), " @50 (RESET ", T, ")");
    } else if (T > 40) {
        line(MACRO_PRG, "M13", last_digit(toolNoForNotch), " @50 (RESET ", toolNoForNotch, ")");
    } else if (T >= 10) {
        line(MACRO_PRG, "M6", last_digit(T), " @50 (Stop spindle ", T, ")");
    } else {
        line(MACRO_PRG, "M5", T, " @50 (Stop spindle ", T, ")");
    }
    line(MACRO_PRG, "M17 @50 (End subprogram)");
    _flush_macro();
    CurrWorkDone = 1;
}

}  // namespace kelvio::mx340_70
