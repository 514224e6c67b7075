/*
 * Fills a read-only table window once, while it is being constructed, from the tools of one
 * machine set-up. Two static functions turn the set-up and its tools into text without touching
 * the toolkit, and the constructor hands that text to the Tk widgets. The set-up pointer is not
 * stored, so later changes to the tools do not reach an open table.
 */
#include "app/dialogs/tool_list.hpp"

#include <filesystem>

#include "app/shell/i18n.hpp"
#include "app/shell/theme.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/machine.hpp"
#include "tk/interp.hpp"

namespace kelvio::app {

namespace {

std::string g(double v) { return text::format_g(v); }

std::string face_name(int side) {
    switch (side) {
        case 1: return "Üst";
        case 2: return "Ön";
        case 3: return "Arka";
        case 6: return "Alt";
        case 7: return "Serbest";
        default: return std::to_string(side);
    }
}

}  // namespace

std::string ToolDialog::file_line(const MachineSetup* setup) {
    if (setup == nullptr) return "Takım dosyası: -";
    // Resource paths of the built-in package are plain text: the base name is
    // what follows the last separator.
    const std::string& p = setup->tool_path;
    // Both separators count on any platform: "pkg/tools\a.tls" gives "a.tls". A path without a
    // separator is shown whole.
    const auto cut = p.find_last_of("/\\");
    return "Takım dosyası: " + (cut == std::string::npos ? p : p.substr(cut + 1));
}

// The eleven cells match COLS by position alone, so a column added or moved there needs the same
// change here. Side numbers without a name of their own appear as digits.
std::vector<std::string> ToolDialog::row(const Tool& t) {
    return {
        "T" + std::to_string(t.place),
        t.ident,
        t.type,
        g(t.diameter),
        g(t.length_cutting),
        g(t.length_total),
        g(t.length_intrusion),
        "S" + g(t.speed) + " / F" + g(t.feed) + " (Z" + g(t.zfeed) + ")",
        face_name(t.xside),
        g(t.a_min) + " … " + g(t.a_max),
        t.cool_type == 130 ? "M8" : "-",
    };
}

ToolDialog::ToolDialog(tk::Interp& ip, const std::string& master, const MachineSetup* setup)
    : Dialog(ip, master, "Takım veritabanı", "1100x520") {
    const std::string body = child_path(window(), "body");
    ip.call({"ttk::frame", body, "-padding", "12"});
    ip.call({"pack", body, "-fill", "both", "-expand", "1"});
    file_label_ = body + ".file";
    ip.call({"ttk::label", file_label_, "-text", file_line(setup)});
    ip.call({"pack", file_label_, "-side", "top", "-anchor", "w"});
    ip.call({"ttk::label", body + ".note", "-text",
             "Takımlar seçili makine dosyasından okunur (salt okunur). Takım seçimi: yüz eşleşir, işleme sığan en "
             "büyük çap seçilir.",
             "-foreground", std::string(theme::C["muted"]), "-font", theme::UI_SMALL.spec(), "-wraplength", "1060",
             "-justify", "left"});
    ip.call({"pack", body + ".note", "-side", "top", "-anchor", "w", "-pady", "2 8"});

    const std::string bar = buttons(body, "Kapat", [this] { close(); }, false);
    close_btn_ = bar + ".ok";

    tree_ = body + ".tree";
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < COLS.size(); ++i) ids.push_back("c" + std::to_string(i));
    // "-show headings" hides the treeview's built-in first column, which leaves the columns c0 to
    // c10 made from COLS.
    ip.call({"ttk::treeview", tree_, "-show", "headings", "-columns", ip.make_list(ids)});
    for (std::size_t i = 0; i < COLS.size(); ++i) {
        ip.call({tree_, "heading", ids[i], "-text", std::string(COLS[i].first), "-anchor", "w"});
        ip.call({tree_, "column", ids[i], "-width", tk::num(COLS[i].second), "-anchor", "w"});
    }
    theme::fit_headings(ip, tree_);
    // Tk's packer serves widgets in packing order, so the expanding table comes last and takes the
    // space the others leave.
    ip.call({"pack", tree_, "-side", "top", "-fill", "both", "-expand", "1"});
    // The face name is the table's own word; the other cells are the tool's.
    if (setup != nullptr)
        for (const Tool& t : setup->tools) {
            std::vector<std::string> cells = row(t);
            // Index 8 is the face cell of row() and the "Yüz" entry of COLS; all three must move
            // together.
            cells[8] = i18n::tr(cells[8]);
            ip.call({tree_, "insert", "", "end", "-values", ip.make_list(cells)});
        }
}

}  // namespace kelvio::app
