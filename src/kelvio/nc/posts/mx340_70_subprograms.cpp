// The subprogram store: an operation's subprogram name and CSV code, and the
// bytes of every subprogram of the run, kept until the run is through (the
// files are written at its end, so that a refused run writes none).
#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "kelvio/nc/posts/mx340_70_detail.hpp"

namespace kelvio::mx340_70 {

namespace {

// Appends the last `width` characters of zeros followed by the decimal text
// of n, as right("000" + num_text(n), width) gives them, without a string
// of its own (at most 8 characters wide).
void append_padded(std::string& out, long long n, int width) {
    char buf[40];
    const auto zeros = static_cast<std::size_t>(width - 1);
    std::fill(buf, buf + zeros, '0');
    const char* end = std::to_chars(buf + zeros, buf + sizeof buf, n).ptr;
    out.append(end - width, end);
}

// The number an X reference code stands for (a minus, then digits).
long long code_value(std::string_view code) {
    long long v = 0;
    const auto r = std::from_chars(code.data(), code.data() + code.size(), v);
    return r.ec == std::errc() && r.ptr == code.data() + code.size() ? v : 0;
}

}  // namespace

void Macro::checkIfMacroExist() {
    const WorkSource& w = work();
    const int T = w.WTNo;
    if (w.WUniqueID >= 0 && w.WUniqueID != 32767) {
        MACRO_ID = w.WUniqueID;
    } else if (w.WType == "S") {
        MACRO_ID = sawMacroID++;
    } else {
        throw PostError("Internal calculation error! No macro ID found!");
    }
    if (MACRO_ID > 9999) {
        // File names and CSV entries hold four digits: a larger number would
        // share the file of another subprogram.
        throw PostError("Alt program numarası 9999'u aşıyor (" + num_text(MACRO_ID) +
                        "); makinenin dosya adları dört basamaklı.");
    }
    const int tool = T > 40 ? toolNoForNotch : T;
    MACRO_FILENAME = subprogram_name(tool, MACRO_ID);
    _macro_key = tool >= 0 && tool < 100 ? tool * 10000LL + MACRO_ID : -1;

    std::string& codes = mainPrgLine[slot("OperationOnBar_nccode")];
    codes += 'H';
    append_padded(codes, tool, 2);
    codes.append(MACRO_FILENAME, MACRO_FILENAME.size() - 4, 4);
    if (T > 40) {
        append_padded(codes, text::round_to_int(X_CORR_MACRO * 10.0), 5);
    } else if (T >= 31 && T <= 39) {
        // The unit's X reference: its centre in whole tenths of a millimetre.
        const double tenths = w.absX("Pos", "Hull") * 10.0 * SCU;
        append_padded(codes, text::floor_to_int(tenths + 1e-7), 5);
    } else {
        const std::string xref = w.reference_code(SCU, machineDirection, X_CORR_MACRO);
        _macro_x0 = static_cast<double>(code_value(xref)) / 10.0;
        if (_batch) _batch_x_base = _macro_x0;
        codes += xref;
    }
    // A number that stands for its text is composed once per run.
    _macro_text = !(w.numbered_by_identity && !check_repeats && write_files && _written_in_run());
}

bool Macro::_written_in_run() {
    // (asked for every operation: by the subprogram's place in the table
    // first, by its path only when that does not tell)
    const bool marked = _macro_key >= 0 && MACRO_PATH == _written_below &&
                        static_cast<std::size_t>(_macro_key) < _written_marks.size() &&
                        _written_marks[static_cast<std::size_t>(_macro_key)];
    return marked || _macro_written.contains(macro_file_path());
}

const std::string& Macro::macro_file_path() {
    _macro_path.assign(MACRO_PATH).append(MACRO_FILENAME).append(".nc");
    return _macro_path;
}

void Macro::_flush_macro() {
    _macro_open = false;
    const bool composed = std::exchange(_macro_text, true);
    if (!write_files || !composed) {
        // Not composed: its file was written in this run and is listed.
        Out_macro.reset();
        return;
    }
    const std::string& path = macro_file_path();
    std::string replaced;
    std::string bytes = Out_macro.encoded(encoding, CRLF, &replaced);
    // The file itself is written once the run is through (its bytes are
    // kept here in any case): a run that is refused on the way, a
    // subprogram number past what the machine's names hold say, has then
    // written nothing, and a subprogram that comes back with other bytes is
    // written once, as it stands at the end.
    auto done = _macro_written.find(path);
    if (done == _macro_written.end() || done->second != bytes) {
        _macro_written[path] = std::move(bytes);
        _tell_replaced(path, replaced);
    }
    if (_macro_key >= 0) {
        if (MACRO_PATH != _written_below) {
            _written_marks.clear();
            _written_below = MACRO_PATH;
        }
        const auto key = static_cast<std::size_t>(_macro_key);
        if (key >= _written_marks.size()) _written_marks.resize(key + 1);
        _written_marks[key] = true;
    }
    if (_macro_listed.insert(path).second) written_files.push_back(path);
    Out_macro.reset();
}

void Macro::cooling_On() {
    const WorkSource& w = work();
    line(MACRO_PRG, sCoolingOn, " H", w.WTCoolRatio, " T", w.WTCoolTimeSlice, " @50 (COOLING ON)");
}

void Macro::cooling_Off() { line(MACRO_PRG, sCoolingOff, " @50 (COOLING OFF)"); }

}  // namespace kelvio::mx340_70
