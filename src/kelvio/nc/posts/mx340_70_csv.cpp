// The job CSV: the job's folder name, one line per cut copy, the texts that
// go into its fields, and the files written once the run is through.
#include <cmath>
#include <variant>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "kelvio/nc/posts/mx340_70_detail.hpp"

namespace kelvio::mx340_70 {

// Index 0 is Monday, so date_text can use the reduced weekday number directly as the index.
const std::array<std::string_view, 7> TR_DAYS = {
    "Pazartesi", "Salı", "Çarşamba", "Perşembe", "Cuma", "Cumartesi", "Pazar",
};

// Values go out by slot number and without their names, so the order here has to stay that of
// MAIN_COLUMNS. A column added to one must be added to the other at the same place.
const std::string_view MAIN_HEADER =
    "id;ksn;ksnbar;ktn;ktnbar;l;r;code;info;width;height;trolley;box;orientation;reinf;"
    "reinfbar;pos;prono;offno;customer;date;nccode;isfix;colorcode;colorinfo;mainprofile;"
    "subcust;image;DATA1;DATA2;DATA3;DATA4";

namespace {

bool is_word(char32_t cp) { return cp == U'_' || text::is_alnum(cp); }

// Stricter than is_word: only ASCII passes, which is what lets clean_ident narrow an accepted code
// point to one char.
bool is_ascii_word(char32_t cp) {
    return cp == U'_' || (cp >= U'0' && cp <= U'9') || (cp >= U'a' && cp <= U'z') ||
           (cp >= U'A' && cp <= U'Z');
}

// Steps 2 and 3 of the naming rule: ASCII letters, digits, "_" and white space
// kept, white space turned into "_".
std::string clean_ident(std::string_view s) {
    std::string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        // next_cp moves pos past the whole code point, so a letter of several bytes is judged once
        // and dropped as a whole, never leaving half of it in a folder name.
        const char32_t cp = text::next_cp(s, pos);
        if (text::is_space(cp)) {
            out.push_back('_');
        } else if (is_ascii_word(cp)) {
            out.push_back(static_cast<char>(cp));
        }
    }
    return out;
}

// Pads to two digits, 7 to "07"; a number of two or more digits is returned unchanged.
std::string two(int n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

}  // namespace

// ---------------------------------------------------------------- names

std::string date_text(const LocalTime& now) {
    // The double modulo also brings negative weekdays into 0 to 6, since % keeps the sign in C++:
    // -1 gives (-1 + 7) % 7 = 6, the last entry.
    const int wd = ((now.weekday % 7) + 7) % 7;
    return std::string(TR_DAYS[static_cast<std::size_t>(wd)]) + " " + two(now.day) + "." +
           two(now.month) + "." + std::to_string(now.year);
}

// Takes ident, or the date text when ident is empty. The two treat punctuation differently: in an
// ident clean_ident drops it ("12/34" gives "1234"), while in the date it has become "_"
// beforehand ("05.12" gives "05_12"). The cut to 25 comes after the cleaning, so it counts only
// characters that are kept.
std::string job_name(std::string_view ident, std::string_view date) {
    std::string start;
    if (!ident.empty()) {
        start = ident;
    } else {
        std::size_t pos = 0;
        while (pos < date.size()) {
            const std::size_t from = pos;
            const char32_t cp = text::next_cp(date, pos);
            if (is_word(cp)) {
                // The bytes of the code point are copied as they stand, because clean_ident
                // decodes the text a second time.
                start.append(date.substr(from, pos - from));
            } else {
                start.push_back('_');
            }
        }
    }
    return right(clean_ident(start), 25);
}

// Builds a stamp from the date and the run's time, then "_" and the cleaned ident. When ident is
// empty, the date without its separators stands in for it.
std::string customer_job_name(std::string_view ident, std::string_view date,
                              const LocalTime& now) {
    std::string d;
    std::size_t pos = 0;
    while (pos < date.size()) {
        const std::size_t from = pos;
        const char32_t cp = text::next_cp(date, pos);
        if (is_word(cp)) d.append(date.substr(from, pos - from));
    }
    // With a date text ending in DD.MM.YYYY the last eight word characters are DDMMYYYY, and the
    // left four of them are DDMM. At 14:05:09 the stamp becomes DDMM140509.
    const std::string p = right(d, 8);
    const std::string stamp = left(p, 4) + two(now.hour) + two(now.minute) + two(now.second);
    const std::string id = clean_ident(ident.empty() ? std::string_view(d) : ident);
    return stamp + "_" + right(id, 25);
}

// Keeps a value inside one field of one line: "A;B" followed by CR LF and "C" comes back as "A,B
// C" with changed set. The flag is cleared first, so the caller's old value does not matter.
std::string csv_field(std::string_view value, bool& changed) {
    changed = false;
    // (nearly every text holds neither: it is taken whole)
    if (value.find(';') == std::string_view::npos && !text::has_line_separator(value)) return std::string(value);
    std::string out;
    out.reserve(value.size());
    for (std::size_t pos = 0; pos < value.size();) {
        if (value[pos] == ';') {
            out.push_back(',');
            changed = true;
            ++pos;
        } else if (const std::size_t sep = text::line_separator_at(value, pos); sep != 0) {
            // CR LF is one line end: one blank
            out.push_back(' ');
            changed = true;
            pos += sep;
        } else {
            // Copying byte by byte keeps UTF-8 intact, as the byte of ";" cannot occur inside a
            // multi-byte character.
            out.push_back(value[pos++]);
        }
    }
    return out;
}

// ---------------------------------------------------------------- JobCsv

void JobCsv::bind(const JobSource& j, int machine_direction) {
    // Checked before anything is stored, so a refused direction leaves the earlier job, direction
    // and scale in place.
    if (machine_direction != 0 && machine_direction != 1) {
        throw PostError("Makine yönü 0 veya 1 olmalı (değer: " + num_text(machine_direction) + ").");
    }
    // Only the address is kept: the source has to outlive the run that reads it.
    Job = &j;
    machineDirection = machine_direction;
    const auto scale = text::parse_decimal(text::strip(j.options().s("OScale")));
    // A missing, unreadable or infinite OScale counts as 1.0, but a readable zero or negative one
    // is refused below, because later steps divide by SCU.
    SCU = scale && std::isfinite(*scale) ? *scale : 1.0;
    if (!(SCU > 0.0)) {
        throw PostError("İş ölçeği OScale sıfırdan büyük olmalı (değer: " + js_str(SCU) + ").");
    }
}

// The address is kept, not a copy, so the bar source must stay alive until the next one is set.
void JobCsv::set_bar(const BarSource& b) { Bar = &b; }

void JobCsv::set_cut(const CutSource& c) { Cut = &c; }

void JobCsv::_name_job() {
    JOB_NAME = job_name(JIdentNo(), SYSDATE());
    MAIN_PATH_FILE = out_dir + "/" + JOB_NAME + "/" + JOB_NAME + ".csv";
    MACRO_PATH = out_dir + "/" + JOB_NAME + "/macros/";
    MACRO_FILENAME = "Test_Macro";
}

// Runs at a bar's start and leaves MACRO_FILENAME alone. The CSV goes to the path set by the last
// call, so the folder stays the same only while run_time() gives the same second for all bars.
void JobCsv::_name_customer() {
    JOB_NAME = customer_job_name(JIdentNo(), SYSDATE(), run_time());
    MAIN_PATH_FILE = out_dir + "/" + JOB_NAME + "/" + JOB_NAME + ".csv";
    MACRO_PATH = out_dir + "/" + JOB_NAME + "/macros/";
}

// The buffers are emptied before the header is written, so that it is the first line of the CSV.
// Clearing _csv_warned lets a repeated run report the same texts again.
void JobCsv::PROG_HEADER() {
    _csv_warned.clear();
    Out_main.reset();
    Out_macro.reset();
    reset_run_state();
    _name_job();
    L(MAIN_CSV, MAIN_HEADER);
}

// Restarts the count within the bar while CUT_COUNTER runs on: bars of 3 and 2 cuts give the ids 1
// to 5, but the bar counts 1, 2, 3, 1, 2.
void JobCsv::PROG_START_BAR() {
    if (dostek && JIdentNo() != "DEBUG") {
        _name_customer();
    } else {
        _name_job();
    }
    ++BAR_COUNTER;
    CUT_IN_BAR_COUNTER = 0;
}

// Opens the gate in PROG_G00_XY, which otherwise skips the approach at depth steps after the
// first.
void JobCsv::PROG_START_ASSEMBLY() { CurrWorkDone = 1; }

void JobCsv::Flush_MAIN_Line() { mainPrgLine.fill(std::string()); }

// Returns the value untouched when csv_field changed nothing; where() is called only for a changed
// text, as finding the place can mean a walk through the job. The set is keyed by place and field,
// so a ";" in the job's info3 warns once, not once per cut.
std::string JobCsv::_csv_text(std::string value, const Place& where, std::string_view key) {
    bool changed = false;
    std::string field = csv_field(value, changed);
    if (!changed) return value;
    std::string warned = where();
    warned.append(": ").append(key);
    if (Job && _csv_warned.insert(warned).second) {
        Job->warn(warned +
                  " metni CSV satırını bozacak karakter içeriyor; \";\" yerine \",\", satır sonu "
                  "yerine boşluk yazıldı.");
    }
    return field;
}

void JobCsv::PROG_START_CUT() {
    Flush_MAIN_Line();
    // The counters advance before write_files is looked at, so a run for the motion alone numbers
    // cuts the same way.
    ++CUT_COUNTER;
    ++CUT_IN_BAR_COUNTER;
    const CutSource& c = cut();
    const BarSource& b = bar();
    const Texts& rec = c.record();
    if (!write_files) {
        // Only the motion: the cut's offsets, no CSV line.
        _cut_offsets();
        return;
    }

    auto angle = [&](std::string_view name) {
        const CutValue v = c.get(name);
        if (const double* d = std::get_if<double>(&v)) return *d;
        throw PostError("Kesim açısı " + std::string(name) + " sayı değil: '" + marks::data(std::get<std::string>(v)) + "'.");
    };
    double left_angle = 0.0;
    double right_angle = 0.0;
    // The direction decides which end of the cut is the left one. With CAngleLV 45 and CAngleRV
    // 135, direction 1 gives left 45 and right 180 - 135 = 45; direction 0 gives left 135 and
    // right 180 - 45 = 135.
    if (machineDirection == 1) {
        left_angle = angle("CAngleLV");
        right_angle = 180.0 - angle("CAngleRV");
    } else {
        left_angle = angle("CAngleRV");
        right_angle = 180.0 - angle("CAngleLV");
    }

    // Every text of the line passes through one rule (_csv_text).
    const Place bar_place = [&b] { return b.where(); };
    const Place cut_place = [&c] { return c.where(); };
    const Place job_place = [] { return std::string("İş"); };
    // Both spellings of the key are accepted. Any text found under "BIdentno" wins, even an empty
    // one, and a warning names the spelling that was read.
    std::string bident;
    if (const std::string* v = b.find("BIdentno")) {
        bident = _csv_text(*v, bar_place, "BIdentno");
    } else {
        bident = _csv_text(b.s("BIdentNo"), bar_place, "BIdentNo");
    }
    const std::string surface = _csv_text(b.s("BSurface"), bar_place, "BSurface");
    auto cut_text = [&](std::string_view key) { return _csv_text(rec.s(key), cut_place, key); };
    const std::string barcode = cut_text("CBarCode");

    col(slot("ID_id"), num_text(CUT_COUNTER));
    col(slot("BarCounter_ksn"), num_text(BAR_COUNTER));
    col(slot("BarLength_ksnbar"),
        right("00000" + num_text(round_js(b.number("BLength") * SCU * 10.0)), 5));
    col(slot("CutCounter_ktn"), num_text(CUT_IN_BAR_COUNTER));
    // Lengths are written in tenths with leading zeros: 1234.5 at scale 1 becomes 12345 and then
    // "0012345". The bar length above uses five digits, and the frame sizes below are whole units
    // without padding.
    col(slot("CutLen_ktnbar"), right("0000000" + num_text(round_js(c.CLength * SCU * 10.0)), 7));
    col(slot("AngleLeft_l"), fmt(left_angle, 6));
    col(slot("AngleRight_r"), fmt(right_angle, 6));
    col(slot("BarID_code"), bident + "_" + surface);
    col(slot("BarName_info"), surface);
    col(slot("CutWidth_width"), num_text(round_js(num(c.get("CFrameWidth")) * SCU)));
    col(slot("CutHeight_height"), num_text(round_js(num(c.get("CFrameHeight")) * SCU)));
    col(slot("TrolleyNo_trolley"), cut_text("CFrameTrolley"));
    col(slot("ShelveNo_box"), cut_text("CFrameSection"));
    col(slot("PiecePos_orientation"), cut_text("CComNo"));
    col(slot("ReinforcementCode_reinf"), "");
    col(slot("ReinforcementLen_reinfbar"), "0");
    col(slot("POZ_pos"), cut_text("CPartNo"));
    col(slot("ProductionNo_prono"), bident);
    col(slot("OfferNo_offno"), bident);
    col(slot("ManufacturerName_name"), _csv_text(job().record().s("info3"), job_place, "info3"));
    col(slot("Date"), _csv_text(SYSDATE(), job_place, "tarih"));
    col(slot("OperationOnBar_nccode"), "");
    col(slot("isfix"), "0");
    col(slot("ColorCode"), "00");
    col(slot("ColorInfo"), surface);
    col(slot("MainProfile"), bident);
    col(slot("Subcust"), _csv_text(JIdentNo(), job_place, "JIdentNo"));
    const std::string info = cut_text("CInfo");
    col(slot("PicturePath_image"), dostek ? "Z:\\TESKO_ALU\\nalepke\\" + info + ".pdf" : "");
    col(slot("Data_1"), cut_text("CDescription"));
    col(slot("Data_2"), barcode.empty() ? "0" : barcode);
    col(slot("Data_3"), info);
    col(slot("Data_4"), "");
    _cut_offsets();
}

// The motion steps turn job coordinates into machine Y and Z with these, so they are set in both
// paths of PROG_START_CUT. A width of 60 and a BOffsetY of 5 give Y_CORR = -55.
void JobCsv::_cut_offsets() {
    Y_CORR = -cut().CWidth + bar().number("BOffsetY");
    Z_CORR = num(cut().record().s("COffsetZ", "0"));
}

void JobCsv::Write_MAIN_Line() {
    // (in the room of the line buffer, which every cut's line reuses)
    std::string& line = _line;
    line.assign("@@");
    // Starts at 1 because slot() returns the index plus one. An empty slot still gets its ";",
    // which keeps later columns in place.
    for (std::size_t i = 1; i <= MAIN_COLUMN_NUMBER; ++i) {
        // Values are user data: they reach the file as they are, never as markup.
        append_escaped_markup(line, mainPrgLine[i]);
        line += ';';
    }
    L(MAIN_CSV, line);
}

// Written at the end of the cut rather than at its start, so a column changed in between still
// reaches the line.
void JobCsv::PROG_END_CUT() {
    if (write_files) Write_MAIN_Line();
}

void JobCsv::PROG_END_PROG() {
    if (!write_files) return;
    // The subprogram files, in the order they were first written.
    for (const std::string& path : written_files) {
        // A path with no bytes kept for it is passed over.
        const auto bytes = _macro_written.find(path);
        if (bytes == _macro_written.end()) continue;
        // (the run's subprograms share one folder: it is made for the first)
        const std::string_view folder = std::string_view(path).substr(0, path.find_last_of('/'));
        const bool made = folder == _macro_folder_made;
        Buffer::write_bytes(path_from_utf8(path), bytes->second, made);
        if (!made) _macro_folder_made.assign(folder);
    }
    std::string replaced;
    // The CSV comes after the subprograms: should one of their writes throw, no CSV is left
    // pointing at files that were not written.
    Out_main.write(path_from_utf8(MAIN_PATH_FILE), encoding, CRLF, &replaced);
    _tell_replaced(MAIN_PATH_FILE, replaced);
    // Put at the front only now, since the loop above expects nothing but subprogram paths.
    written_files.insert(written_files.begin(), MAIN_PATH_FILE);
}

}  // namespace kelvio::mx340_70
