/*
 * Builds two Tk windows from the texts prepared in nc.hpp. The result window opens with the
 * conversion log; picking a list entry then replaces it with that file's text or the warnings. The
 * barcode window fills its table once, while it is being built, and has no handler besides its
 * close button. Widgets are addressed by path strings, so a parent is created before its children,
 * and the paths needed later are kept as members.
 */
#include "app/dialogs/nc_view.hpp"

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/platform/shell.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

// ------------------------------------------------------------ ResultDialog

ResultDialog::ResultDialog(tk::Interp& ip, const std::string& master, const Result& res, const fs::path& out_dir,
                           const std::string& log_text, OpenFolder open)
    : Dialog(ip, master, "NC çıktısı", "1100x640"),
      result_(res, out_dir, log_text),
      open_folder_(open ? std::move(open) : OpenFolder([](const fs::path& p) { open_folder(p); })) {
    const std::string body = child_path(window(), "body");
    ip.call({"ttk::frame", body, "-padding", "12"});
    ip.call({"pack", body, "-fill", "both", "-expand", "1"});

    // The header row is packed first at the top: sign and summary from the left, the folder button
    // at the right edge.
    const std::string head = body + ".head";
    ip.call({"ttk::frame", head});
    ip.call({"pack", head, "-side", "top", "-fill", "x"});
    sign_ = head + ".sign";
    ip.call({"ttk::label", sign_, "-text", std::string(result_.sign()), "-foreground",
             std::string(theme::C[result_.sign_colour_key()]), "-background", std::string(theme::C["bg"]), "-font",
             theme::base_font(22).spec()});
    ip.call({"pack", sign_, "-side", "left"});
    summary_ = head + ".summary";
    ip.call({"ttk::label", summary_, "-text", result_.summary(), "-font", theme::UI_BOLD.spec()});
    ip.call({"pack", summary_, "-side", "left", "-padx", "8 0"});
    open_ = head + ".open";
    // The folder is worked out at the click, as output folder plus job name. `open_folder_` needs
    // no check because the initialiser list puts in a default when the caller passes an empty
    // function.
    ip.call({"ttk::button", open_, "-text", "Klasörü aç", "-command",
             command([this] { open_folder_(result_.job_folder()); })});
    ip.call({"pack", open_, "-side", "right"});

    // The bar goes in before the pane so that it keeps its room at the bottom.
    const std::string bar = buttons(body, "Kapat", [this] { close(); }, false);
    // Depends on buttons() naming its button `.ok`, although the label here is "Kapat".
    close_btn_ = bar + ".ok";

    const std::string pane = body + ".pane";
    ip.call({"ttk::panedwindow", pane, "-orient", "horizontal"});
    ip.call({"pack", pane, "-side", "top", "-fill", "both", "-expand", "1", "-pady", "8"});

    const std::string left = pane + ".left";
    ip.call({"ttk::frame", left});
    lst_ = left + ".lst";
    // With exportselection at 0 the list keeps its marked entry when the user selects text in the
    // right-hand pane; by default the listbox would lose it.
    ip.call({"listbox", lst_, "-font", theme::UI_FONT.spec(), "-activestyle", "none", "-selectbackground",
             std::string(theme::C["accent"]), "-exportselection", "0"});
    ip.call({"pack", lst_, "-fill", "both", "-expand", "1"});
    // Inserted in the order of entries(), because show() uses the listbox position directly as the
    // NcResult index. Sorting or filtering the list would open the wrong text.
    for (std::size_t i = 0; i < result_.entries().size(); ++i) ip.call({lst_, "insert", "end", result_.entry_label(i)});
    ip.call({"bind", lst_, "<<ListboxSelect>>", command([this] { show(); })});

    const std::string right = pane + ".right";
    ip.call({"ttk::frame", right});
    txt_ = right + ".txt";
    ip.call({"text", txt_, "-font", theme::MONO.spec(), "-wrap", "none", "-background", theme::code_text::BG, "-foreground",
             theme::code_text::TEXT, "-insertbackground", theme::code_text::CURSOR});
    ip.call({"pack", txt_, "-fill", "both", "-expand", "1"});
    // The log has no list entry of its own, so it is visible only until the first selection.
    ip.call({txt_, "insert", "end", result_.shown_log()});

    // Weights 1 and 3 share out extra width: of 400 added pixels the list gets 100 and the text
    // 300.
    ip.call({pane, "add", left, "-weight", "1"});
    ip.call({pane, "add", right, "-weight", "3"});
}

// Reads the selection back from the listbox. No selection, or an answer that is not a number,
// leaves the present text in place.
void ResultDialog::show() {
    tk::Interp& ip = interp();
    auto sel = ip.split_list(ip.call({lst_, "curselection"}));
    if (sel.empty()) return;
    const auto found = tk::natural_number(sel.front());
    if (!found) return;
    const std::size_t index = *found;
    ip.call({txt_, "delete", "1.0", "end"});
    ip.call({txt_, "insert", "end", result_.shown_text(index)});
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

    // Packed before the table, which expands, so the button keeps its room when the window is
    // small.
    const std::string bar = buttons(body, "Kapat", [this] { close(); }, false);
    close_btn_ = bar + ".ok";

    const std::string table = body + ".table";
    ip.call({"ttk::frame", table});
    ip.call({"pack", table, "-side", "top", "-fill", "both", "-expand", "1"});
    tree_ = table + ".tree";
    // One entry for each of the six cells of a barcode_rows() row, in the same order. The widths
    // add up to 1275; the 1320 window less 24 of padding leaves 1296, so 21 pixels remain for the
    // scrollbar.
    const std::pair<const char*, int> cols[] = {
        {"CSV başlığı", 115},        {"JBX alanı", 170},           {"JBQ ortak anahtarı", 170},
        {"XML ortak elementi", 170}, {"JBX verisinin kaynağı", 260}, {"Yazılan değer / kullanım", 390},
    };
    std::vector<std::string> ids;
    // Neutral ids c0 to c5 keep the column names independent of the headings, which contain spaces
    // and may be reworded.
    for (std::size_t i = 0; i < std::size(cols); ++i) ids.push_back("c" + std::to_string(i));
    const std::string sb = table + ".sb";
    // Names the scrollbar before it exists. That works because Tk runs this command only when the
    // view changes, by which time the next call has created it.
    ip.call({"ttk::treeview", tree_, "-show", "headings", "-columns", ip.make_list(ids), "-yscrollcommand",
             sb + " set"});
    ip.call({"ttk::scrollbar", sb, "-orient", "vertical", "-command", tree_ + " yview"});
    for (std::size_t i = 0; i < std::size(cols); ++i) {
        ip.call({tree_, "heading", ids[i], "-text", cols[i].first, "-anchor", "w"});
        ip.call({tree_, "column", ids[i], "-width", tk::num(cols[i].second), "-anchor", "w"});
    }
    // The source and use texts are ours; the CSV header and the names beside
    // it are the keys a workshop maps its data by, shown as they are.
    for (const auto& row : barcode_rows()) {
        std::vector<std::string> cells(row.begin(), row.end());
        for (std::size_t i = BARCODE_FIRST_TEXT; i < cells.size(); ++i) cells[i] = i18n::tr(cells[i]);
        // The empty parent makes this a top-level row, and make_list keeps a cell with spaces
        // together as one value.
        ip.call({tree_, "insert", "", "end", "-values", ip.make_list(cells)});
    }
    // The scrollbar is packed before the tree, as the packer hands out space in order and would
    // squeeze the later one first.
    ip.call({"pack", sb, "-side", "right", "-fill", "y"});
    ip.call({"pack", tree_, "-side", "left", "-fill", "both", "-expand", "1"});
}

}  // namespace kelvio::app
