/*
 * Supplies the texts for two windows: the CSV column map and the outcome of a conversion. For the
 * map, headers, post variables and their descriptions are joined into rows. For the outcome, the
 * constructor turns a Result into a list with the written files first and at most one warnings
 * entry after them. That position is the key by which labels and texts are later fetched. File
 * contents are read from disk only when asked for, while warnings and log are held in memory and
 * translated line by line for display.
 */
#include "app/dialogs/nc.hpp"

#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

// Paired by position with mx340_70::MAIN_COLUMNS in barcode_rows(), so an insertion or a swap here
// must be matched there, or headers end up beside the wrong variable.
const std::array<std::string_view, 32> CSV_HEADERS = {
    "id",     "ksn",      "ksnbar",   "ktn",       "ktnbar",    "l",           "r",       "code",
    "info",   "width",    "height",   "trolley",   "box",       "orientation", "reinf",   "reinfbar",
    "pos",    "prono",    "offno",    "customer",  "date",      "nccode",      "isfix",   "colorcode",
    "colorinfo", "mainprofile", "subcust", "image", "DATA1",   "DATA2",       "DATA3",   "DATA4",
};

// Looked up by the exact text of a post variable; a key spelled differently costs that row its
// source and use without an error. The map is filled during start-up, so another file's static
// initialiser must not rely on it.
const std::map<std::string_view, std::pair<std::string_view, std::string_view>> CSV_DETAILS = {
    {"ID_id", {"Hesaplanan", "Her işlem için artan genel sıra numarası."}},
    {"BarCounter_ksn", {"Hesaplanan", "İş içindeki bar sırası."}},
    {"BarLength_ksnbar", {"Bar.BLength", "Bar boyu; makine ölçeğiyle 0,1 mm biriminde."}},
    {"CutCounter_ktn", {"Hesaplanan", "Bardaki kesim sırası."}},
    {"CutLen_ktnbar", {"Cut.CLength", "Kesim boyu; makine ölçeğiyle 0,1 mm biriminde."}},
    {"AngleLeft_l", {"Cut.CAngleLV / Cut.CAngleRV", "Makine yönüne göre sol kesim açısı."}},
    {"AngleRight_r", {"Cut.CAngleRV / Cut.CAngleLV", "Makine yönüne göre sağ kesim açısı."}},
    {"BarID_code", {"Bar.BIdentno + Bar.BSurface", "Profil kodu ve yüzey, alt çizgi ile birleştirilir."}},
    {"BarName_info", {"Bar.BSurface", "Bar yüzey bilgisi."}},
    {"CutWidth_width", {"Cut.CFrameWidth", "Kesim çerçeve genişliği."}},
    {"CutHeight_height", {"Cut.CFrameHeight", "Kesim çerçeve yüksekliği."}},
    {"TrolleyNo_trolley", {"Cut.CFrameTrolley", "Araba / trolley numarası."}},
    {"ShelveNo_box", {"Cut.CFrameSection", "Raf / bölüm bilgisi."}},
    {"PiecePos_orientation", {"Cut.CComNo", "Parça yön/konum kodu."}},
    {"ReinforcementCode_reinf", {"—", "Şu an boş yazılır."}},
    {"ReinforcementLen_reinfbar", {"—", "Şu an 0 yazılır."}},
    {"POZ_pos", {"Cut.CPartNo", "Parça numarası; barkod/etiket ilişkilendirmesinde kullanılabilir."}},
    {"ProductionNo_prono", {"Bar.BIdentno", "Üretim numarası kaynağı."}},
    {"OfferNo_offno", {"Bar.BIdentno", "Teklif numarası kaynağı."}},
    {"ManufacturerName_name", {"Job.info3", "Üretici/müşteri adı alanı."}},
    {"Date", {"Üretilirken oluşturulur", "Gün adı ve tarih."}},
    {"OperationOnBar_nccode", {"Hesaplanan NC kodu", "Makro, takım ve konum kodu."}},
    {"isfix", {"—", "Şu an 0 yazılır."}},
    {"ColorCode", {"—", "Şu an 00 yazılır."}},
    {"ColorInfo", {"Bar.BSurface", "Renk/yüzey metni."}},
    {"MainProfile", {"Bar.BIdentno", "Ana profil kodu."}},
    {"Subcust", {"Job.JIdentNo", "İş kimliği / alt müşteri alanı."}},
    {"PicturePath_image", {"Kesim.CInfo (Dostek çıktısı)", "Normal profilde boş; Dostek kipinde PDF yolu."}},
    {"Data_1", {"Cut.CDescription", "Serbest açıklama."}},
    {"Data_2", {"Cut.CBarCode", "Barkod değeri; boşsa 0 yazılır."}},
    {"Data_3", {"Cut.CInfo", "Ek bilgi / barkod destek alanı."}},
    {"Data_4", {"—", "CSV başlığı bulunur; post şu an bu kolonu yazmaz."}},
};

std::vector<std::array<std::string, 6>> barcode_rows() {
    std::vector<std::array<std::string, 6>> rows;
    const auto& cols = mx340_70::MAIN_COLUMNS;
    // Stops at the shorter of the two tables, which keeps the index valid for both; columns beyond
    // that are left out.
    for (std::size_t i = 0; i < cols.size() && i < CSV_HEADERS.size(); ++i) {
        const std::string name(cols[i]);
        std::string source, use;
        // A variable without a description still gets its row, with the last two cells empty.
        if (auto it = CSV_DETAILS.find(cols[i]); it != CSV_DETAILS.end()) {
            source = std::string(it->second.first);
            use = std::string(it->second.second);
        }
        // The cell order is fixed: BARCODE_FIRST_TEXT (4) must stay the index of `source`, because
        // the view translates from there on.
        rows.push_back({std::string(CSV_HEADERS[i]), name, name, name, source, use});
    }
    return rows;
}

// ------------------------------------------------------------ NcResult

namespace {

constexpr std::string_view WARNINGS_ENTRY = "— uyarılar —";

// Compares path text only, so both sides are first made absolute and normalised; links are not
// resolved. With base /a/out, the file /a/out/J1/x.nc becomes J1/x.nc. When no relative path
// exists, for example across two Windows drives, the name is returned as given.
std::string relative_to(const std::string& file, const fs::path& base) {
    std::error_code ec;
    fs::path f = fs::absolute(path_from_utf8(file), ec).lexically_normal();
    fs::path b = fs::absolute(base, ec).lexically_normal();
    fs::path rel = f.lexically_relative(b);
    return rel.empty() ? file : utf8_of(rel);
}

}  // namespace

NcResult::NcResult(Result res, fs::path out_dir, std::string log_text)
    : res_(std::move(res)), out_dir_(std::move(out_dir)), log_text_(std::move(log_text)) {
    // Reads `res_`, since `res` has been moved from. Entry i must stay files[i]; the warnings
    // entry then falls on index files.size().
    for (const auto& f : res_.files) entries_.push_back(relative_to(f, out_dir_));
    if (!res_.warnings.empty()) entries_.emplace_back(WARNINGS_ENTRY);
    if (res_.warnings.empty()) {
        warn_text_ = "Uyarı yok.";
    } else {
        // Joined without a trailing newline, one warning after another, so that each can be
        // translated as a line of its own.
        for (std::size_t i = 0; i < res_.warnings.size(); ++i) {
            if (i) warn_text_ += "\n";
            warn_text_ += res_.warnings[i];
        }
    }
}

// Files and warnings are counted from the lists themselves, cuts and macros are taken from the
// conversion's own counters.
std::string NcResult::summary() const {
    return i18n::counted(static_cast<long long>(res_.cuts), "kesim") + " · " +
           i18n::counted(static_cast<long long>(res_.macros), "makro") + " · " +
           i18n::counted(static_cast<long long>(res_.files.size()), "dosya") + " · " +
           i18n::counted(static_cast<long long>(res_.warnings.size()), "uyarı");
}

// The order of the two range checks matters. With two files and some warnings, entries 0 and 1 are
// files, 2 is the warning text and 3 gives an empty string.
std::string NcResult::text_for(std::size_t entry) const {
    if (entry >= entries_.size()) return {};
    if (entry >= res_.files.size()) return warn_text_;
    try {
        // Read afresh on each call, so the text is what the file holds now. A failed read becomes
        // the shown text instead of an exception in the window's handler.
        std::string shown = text::decode_replace(read_file(path_from_utf8(res_.files[entry])), text::Encoding::Cp1254);
        // The files end their lines with CR LF; the text widget shows a CR as a box.
        std::erase(shown, '\r');
        return shown;
    } catch (const std::exception& e) {
        return marked_message(e);
    }
}

namespace {

std::string each_line_translated(const std::string& text) {
    std::string shown;
    bool first = true;
    for (const auto& line : text::split_lines(text)) {
        if (!first) shown += "\n";
        first = false;
        shown += i18n::tr(line);
    }
    // Puts back a final newline that the loop does not write. This counts on split_lines giving no
    // empty last line for it; otherwise the newline would be doubled.
    if (!text.empty() && text.back() == '\n') shown += "\n";
    return shown;
}

}  // namespace

std::string NcResult::entry_label(std::size_t entry) const {
    if (entry >= entries_.size()) return {};
    return entry < res_.files.size() ? entries_[entry] : i18n::tr(entries_[entry]);
}

// An index past the end needs no check here: text_for() returns an empty string, which stays
// empty.
std::string NcResult::shown_text(std::size_t entry) const {
    return entry < res_.files.size() ? text_for(entry) : each_line_translated(text_for(entry));
}

std::string NcResult::shown_log() const { return each_line_translated(log_text_); }

}  // namespace kelvio::app
