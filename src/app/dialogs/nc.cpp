#include "app/dialogs/nc.hpp"

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/nc/posts/mx340_70.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

const std::array<std::string_view, 32> CSV_HEADERS = {
    "id",     "ksn",      "ksnbar",   "ktn",       "ktnbar",    "l",           "r",       "code",
    "info",   "width",    "height",   "trolley",   "box",       "orientation", "reinf",   "reinfbar",
    "pos",    "prono",    "offno",    "customer",  "date",      "nccode",      "isfix",   "colorcode",
    "colorinfo", "mainprofile", "subcust", "image", "DATA1",   "DATA2",       "DATA3",   "DATA4",
};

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
    for (std::size_t i = 0; i < cols.size() && i < CSV_HEADERS.size(); ++i) {
        const std::string name(cols[i]);
        std::string source, use;
        if (auto it = CSV_DETAILS.find(cols[i]); it != CSV_DETAILS.end()) {
            source = std::string(it->second.first);
            use = std::string(it->second.second);
        }
        rows.push_back({std::string(CSV_HEADERS[i]), name, name, name, source, use});
    }
    return rows;
}

// ------------------------------------------------------------ NcResultView

namespace {

constexpr std::string_view WARNINGS_ENTRY = "— uyarılar —";

std::string relative_to(const std::string& file, const fs::path& base) {
    std::error_code ec;
    fs::path f = fs::absolute(fs::path(file), ec).lexically_normal();
    fs::path b = fs::absolute(base, ec).lexically_normal();
    fs::path rel = f.lexically_relative(b);
    return rel.empty() ? file : rel.string();
}

}  // namespace

NcResultView::NcResultView(Result res, fs::path out_dir, std::string log_text)
    : res_(std::move(res)), out_dir_(std::move(out_dir)), log_text_(std::move(log_text)) {
    for (const auto& f : res_.files) entries_.push_back(relative_to(f, out_dir_));
    if (!res_.warnings.empty()) entries_.emplace_back(WARNINGS_ENTRY);
    if (res_.warnings.empty()) {
        warn_text_ = "Uyarı yok.";
    } else {
        for (std::size_t i = 0; i < res_.warnings.size(); ++i) {
            if (i) warn_text_ += "\n";
            warn_text_ += res_.warnings[i];
        }
    }
}

std::string NcResultView::summary() const {
    return i18n::counted(static_cast<long long>(res_.cuts), "kesim") + " · " +
           i18n::counted(static_cast<long long>(res_.macros), "makro") + " · " +
           i18n::counted(static_cast<long long>(res_.files.size()), "dosya") + " · " +
           i18n::counted(static_cast<long long>(res_.warnings.size()), "uyarı");
}

std::string NcResultView::text_for(std::size_t entry) const {
    if (entry >= entries_.size()) return {};
    if (entry >= res_.files.size()) return warn_text_;
    try {
        std::string shown = text::decode_replace(read_file(fs::path(res_.files[entry])), text::Encoding::Cp1254);
        // The files end their lines with CR LF; the text widget shows a CR as a box.
        std::erase(shown, '\r');
        return shown;
    } catch (const std::exception& e) {
        return e.what();
    }
}

// ------------------------------------------------------------ ResultDialog

ResultDialog::ResultDialog(tk::Interp& ip, const std::string& master, const Result& res, const fs::path& out_dir,
                           const std::string& log_text, OpenFolder open)
    : Dialog(ip, master, "NC çıktısı", "1100x640"),
      view_(res, out_dir, log_text),
      open_folder_(open ? std::move(open) : OpenFolder([](const fs::path& p) { open_folder(p); })) {
    const std::string body = child_path(window(), "body");
    ip.call({"ttk::frame", body, "-padding", "12"});
    ip.call({"pack", body, "-fill", "both", "-expand", "1"});

    const std::string head = body + ".head";
    ip.call({"ttk::frame", head});
    ip.call({"pack", head, "-side", "top", "-fill", "x"});
    sign_ = head + ".sign";
    ip.call({"ttk::label", sign_, "-text", std::string(view_.sign()), "-foreground",
             std::string(theme::C[view_.sign_colour_key()]), "-background", std::string(theme::C["bg"]), "-font",
             theme::base_font(22).spec()});
    ip.call({"pack", sign_, "-side", "left"});
    summary_ = head + ".summary";
    ip.call({"ttk::label", summary_, "-text", view_.summary(), "-font", theme::UI_BOLD.spec()});
    ip.call({"pack", summary_, "-side", "left", "-padx", "8 0"});
    open_ = head + ".open";
    ip.call({"ttk::button", open_, "-text", "Klasörü aç", "-command",
             command([this] { open_folder_(view_.job_folder()); })});
    ip.call({"pack", open_, "-side", "right"});

    // The bar goes in before the pane so that it keeps its room at the bottom.
    const std::string bar = buttons(body, "Kapat", [this] { close(); }, false);
    close_btn_ = bar + ".ok";

    const std::string pane = body + ".pane";
    ip.call({"ttk::panedwindow", pane, "-orient", "horizontal"});
    ip.call({"pack", pane, "-side", "top", "-fill", "both", "-expand", "1", "-pady", "8"});

    const std::string left = pane + ".left";
    ip.call({"ttk::frame", left});
    lst_ = left + ".lst";
    ip.call({"listbox", lst_, "-font", theme::UI_FONT.spec(), "-activestyle", "none", "-selectbackground",
             std::string(theme::C["accent"]), "-exportselection", "0"});
    ip.call({"pack", lst_, "-fill", "both", "-expand", "1"});
    // A list box is outside the translation layer: the warnings entry is ours,
    // the file names are the output's own.
    for (std::size_t i = 0; i < view_.entries().size(); ++i) {
        const std::string& e = view_.entries()[i];
        ip.call({lst_, "insert", "end", i < view_.files().size() ? e : i18n::tr(e)});
    }
    ip.call({"bind", lst_, "<<ListboxSelect>>", command([this] { show(); })});

    const std::string right = pane + ".right";
    ip.call({"ttk::frame", right});
    txt_ = right + ".txt";
    ip.call({"text", txt_, "-font", theme::MONO.spec(), "-wrap", "none", "-background", "#0f172a", "-foreground",
             "#e2e8f0", "-insertbackground", "white"});
    ip.call({"pack", txt_, "-fill", "both", "-expand", "1"});
    ip.call({txt_, "insert", "end", log_text});

    ip.call({pane, "add", left, "-weight", "1"});
    ip.call({pane, "add", right, "-weight", "3"});
}

void ResultDialog::show() {
    tk::Interp& ip = interp();
    auto sel = ip.split_list(ip.call({lst_, "curselection"}));
    if (sel.empty()) return;
    std::size_t index = 0;
    try {
        index = static_cast<std::size_t>(std::stoul(sel.front()));
    } catch (...) {
        return;
    }
    ip.call({txt_, "delete", "1.0", "end"});
    if (index < view_.files().size()) {
        ip.call({txt_, "insert", "end", view_.text_for(index)});
        return;
    }
    // The warnings, each line translated as the warnings pane does.
    const std::string warnings = view_.text_for(index);
    std::string shown;
    bool first = true;
    for (const auto& line : text::split_lines(warnings)) {
        if (!first) shown += "\n";
        first = false;
        shown += i18n::tr(line);
    }
    ip.call({txt_, "insert", "end", shown});
}

// ------------------------------------------------------------ BarcodeMappingDialog

BarcodeMappingDialog::BarcodeMappingDialog(tk::Interp& ip, const std::string& master)
    : Dialog(ip, master, "Barkod alanları · JBX / JBQ / XML → CSV", "1320x650") {
    const std::string body = child_path(window(), "body");
    ip.call({"ttk::frame", body, "-padding", "12"});
    ip.call({"pack", body, "-fill", "both", "-expand", "1"});
    ip.call({"ttk::label", body + ".head", "-text", "JBX verilerinin MX 340/70 CSV çıktısına yazılma eşlemesi", "-font",
             theme::UI_BOLD.spec()});
    ip.call({"pack", body + ".head", "-side", "top", "-anchor", "w"});
    ip.call({"ttk::label", body + ".note", "-text",
             "Tablo, CSV post işlemcisinde kullanılan JBX kaynaklarını ve JBQ/XML için ortak eşleme anahtarlarını "
             "gösterir. JBQ/XML dosyasındaki farklı etiketler bu kanonik anahtara eşlenmelidir; bu tablo mevcut "
             "çıktı davranışını değiştirmez. DATA2, CBarCode alanıdır.",
             "-foreground", std::string(theme::C["muted"]), "-wraplength", "1060", "-justify", "left"});
    ip.call({"pack", body + ".note", "-side", "top", "-anchor", "w", "-pady", "4 9"});

    const std::string bar = buttons(body, "Kapat", [this] { close(); }, false);
    close_btn_ = bar + ".ok";

    const std::string table = body + ".table";
    ip.call({"ttk::frame", table});
    ip.call({"pack", table, "-side", "top", "-fill", "both", "-expand", "1"});
    tree_ = table + ".tree";
    const std::pair<const char*, int> cols[] = {
        {"CSV başlığı", 115},        {"JBX alanı", 170},           {"JBQ ortak anahtarı", 170},
        {"XML ortak elementi", 170}, {"JBX verisinin kaynağı", 260}, {"Yazılan değer / kullanım", 390},
    };
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < std::size(cols); ++i) ids.push_back("c" + std::to_string(i));
    const std::string sb = table + ".sb";
    ip.call({"ttk::treeview", tree_, "-show", "headings", "-columns", ip.make_list(ids), "-yscrollcommand",
             sb + " set"});
    ip.call({"ttk::scrollbar", sb, "-orient", "vertical", "-command", tree_ + " yview"});
    for (std::size_t i = 0; i < std::size(cols); ++i) {
        ip.call({tree_, "heading", ids[i], "-text", cols[i].first, "-anchor", "w"});
        ip.call({tree_, "column", ids[i], "-width", tk::num(cols[i].second), "-anchor", "w"});
    }
    // The source and use texts are ours, the names beside them the post's own.
    for (const auto& row : barcode_rows())
        ip.call({tree_, "insert", "", "end", "-values",
                 ip.make_list(i18n::tr_all(std::vector<std::string>(row.begin(), row.end())))});
    ip.call({"pack", sb, "-side", "right", "-fill", "y"});
    ip.call({"pack", tree_, "-side", "left", "-fill", "both", "-expand", "1"});
}

}  // namespace kelvio::app
