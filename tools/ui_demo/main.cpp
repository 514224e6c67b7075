// Opens a small themed window with the ribbon's icons, a plan tree and
// translated texts, to check the look (for example under Xvfb).
//
// Usage: kelvio_ui_demo [language] [seconds]   (seconds > 0 closes the window)
#include <cstdio>
#include <exception>
#include <map>
#include <string>

#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/resources.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toolbaricons.hpp"
#include "kelvio/base/fileio.hpp"
#include "tk/interp.hpp"

using namespace kelvio;

// Builds one fixed window by sending Tcl commands through a single interpreter, then blocks until
// that window is destroyed. Both arguments are read before the interpreter exists, and theme and
// language are set before the first widget is made. The ribbon is packed along the top, and the
// body below it uses a grid holding the tree, notebook and buttons. A closed window gives exit
// code 0, while a standard exception from any step ends in the handler with 1.
int main(int argc, char** argv) {
    try {
        const std::string lang = argc > 1 ? argv[1] : "English";
        // std::stoi throws on text with no leading number, so "abc" ends in the handler below
        // before any window is built.
        const int seconds = argc > 2 ? std::stoi(argv[2]) : 0;
        tk::Interp ip(true);
        i18n::install();
        theme::apply(ip);
        i18n::set_language(lang);
        ip.call({"wm", "title", ".", "Profil kütüphanesi"});
        ip.call({"wm", "geometry", ".", "1180x330+20+20"});

        const std::string tb(theme::C["toolbar"]);
        // The buttons refer to these images by name only, so the icons stay in scope until the
        // wait at the end returns.
        auto icons = toolbaricons::make_icons(ip, 28);
        ip.call({"frame", ".ribbon", "-background", tb});
        ip.call({"pack", ".ribbon", "-side", "top", "-fill", "x"});
        int i = 0;
        for (const auto& [label, kind] : toolbaricons::BUTTON_ICONS) {
            // The counter keeps the Tk paths unique: .ribbon.b0, .ribbon.b1 and so on.
            std::string b = ".ribbon.b" + std::to_string(i++);
            // Classic Tk buttons take their colours as direct options, which ttk buttons accept
            // only through a style. A kind without an icon makes at() throw and ends the run.
            ip.call({"button", b, "-image", icons.at(std::string(kind)).name(), "-text", std::string(label),
                     "-compound", "top", "-background", tb, "-foreground", std::string(theme::C["toolbar_text"]),
                     "-activebackground", std::string(theme::C["toolbar_hover"]), "-activeforeground", "white",
                     "-relief", "flat", "-borderwidth", "0", "-highlightthickness", "0", "-padx", "2", "-pady", "4",
                     "-font", theme::UI_SMALL.spec()});
            ip.call({"pack", b, "-side", "left"});
        }

        ip.call({"ttk::frame", ".body", "-style", "Panel.TFrame", "-padding", "10"});
        ip.call({"pack", ".body", "-fill", "both", "-expand", "1"});
        ip.call({"ttk::label", ".body.title", "-text", "Profil kütüphanesi", "-style", "Title.TLabel"});
        ip.call({"ttk::label", ".body.note", "-style", "Muted.TLabel",
                 "-text", "Değişiklikler 3B ve kesit görünümünde anında gösterilir."});
        ip.call({"grid", ".body.title", "-row", "0", "-column", "0", "-sticky", "w"});
        // A pair in -pady means above and below: 2 pixels over the note, 8 under it.
        ip.call({"grid", ".body.note", "-row", "1", "-column", "0", "-sticky", "w", "-pady", "2 8"});

        // Plan tree with plan icons of the 24 px set.
        std::map<std::string, tk::Image> plan;
        for (const char* k : {"job", "bar", "cut", "C", "L", "S", "off"}) {
            plan.emplace(k, toolbaricons::photo_from_png(
                                ip, read_file(app_resource_root() / "assets" / "plan-icons" / "24" / (std::string(k) + ".png"))));
        }
        ip.call({"ttk::treeview", ".body.tree", "-columns", "d", "-height", "5"});
        ip.call({".body.tree", "heading", "#0", "-text", "Profil kodu"});
        ip.call({".body.tree", "heading", "d", "-text", "Açıklama"});
        ip.call({".body.tree", "column", "#0", "-width", "260"});
        // insert returns the new item's id, which the next level passes as its parent; the empty
        // parent here means the root. -open 1 shows the children without a click.
        std::string job = ip.call({".body.tree", "insert", "", "end", "-text", "Yeni iş", "-image", plan.at("job").name(), "-open", "1"});
        std::string bar = ip.call({".body.tree", "insert", job, "end", "-text", "Bar / profil", "-image", plan.at("bar").name(), "-open", "1"});
        std::string cut = ip.call({".body.tree", "insert", bar, "end", "-text", "Kesim", "-image", plan.at("cut").name(), "-open", "1"});
        // -values expects a Tcl list. Passed as plain text, "Ø 12" would split at the space and
        // column d would show only "Ø"; make_list keeps it as one element.
        ip.call({".body.tree", "insert", cut, "end", "-text", "Daire cep", "-image", plan.at("C").name(), "-values", ip.make_list({"Ø 12"})});
        ip.call({".body.tree", "insert", cut, "end", "-text", "Kanal / uzun delik", "-image", plan.at("L").name()});
        ip.call({".body.tree", "insert", cut, "end", "-text", "Kertme", "-image", plan.at("S").name()});
        ip.call({"grid", ".body.tree", "-row", "2", "-column", "0", "-sticky", "nsew"});

        ip.call({"ttk::notebook", ".body.nb"});
        ip.call({"ttk::frame", ".body.nb.w", "-style", "Panel.TFrame", "-padding", "8"});
        ip.call({"ttk::frame", ".body.nb.i", "-style", "Panel.TFrame", "-padding", "8"});
        // The first page added becomes the selected tab.
        ip.call({".body.nb", "add", ".body.nb.w", "-text", "Uyarılar"});
        ip.call({".body.nb", "add", ".body.nb.i", "-text", "Bilgi"});
        ip.call({"ttk::label", ".body.nb.w.l", "-text", "Uyarı yok", "-style", "Panel.TLabel"});
        ip.call({"pack", ".body.nb.w.l", "-anchor", "w"});
        ip.call({"ttk::entry", ".body.nb.w.e", "-style", "Expr.TEntry"});
        ip.call({".body.nb.w.e", "insert", "0", "Cut.CLength-100"});
        ip.call({"pack", ".body.nb.w.e", "-anchor", "w", "-pady", "6"});
        ip.call({"grid", ".body.nb", "-row", "2", "-column", "1", "-sticky", "nsew", "-padx", "10 0"});

        ip.call({"ttk::frame", ".body.bb", "-style", "Panel.TFrame"});
        ip.call({"ttk::button", ".body.bb.cancel", "-text", "Vazgeç"});
        ip.call({"ttk::button", ".body.bb.ok", "-text", "NC ÜRET", "-style", "Accent.TButton"});
        // With -side right the first widget packed sits outermost, so cancel is at the right edge
        // and ok to its left.
        ip.call({"pack", ".body.bb.cancel", "-side", "right"});
        ip.call({"pack", ".body.bb.ok", "-side", "right", "-padx", "6"});
        ip.call({"grid", ".body.bb", "-row", "3", "-column", "0", "-columnspan", "2", "-sticky", "e", "-pady", "8 0"});
        // Only column 1 has a weight, so extra width goes to the notebook while the tree keeps its
        // requested width.
        ip.call({"grid", "columnconfigure", ".body", "1", "-weight", "1"});

        ip.call({"wm", "deiconify", "."});
        // Declared outside the if so that the handle lasts through the wait below.
        tk::Timer close;
        // Tk counts in milliseconds, so 5 becomes 5000. Zero or a negative value starts no timer,
        // and the window stays until the user closes it.
        if (seconds > 0) close = ip.after(seconds * 1000, [&] { ip.call_raw({"destroy", "."}); });
        // tkwait keeps handling events while it waits, so redraws, clicks and the timer still
        // work.
        ip.call({"tkwait", "window", "."});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kelvio_ui_demo: %s\n", e.what());
        return 1;
    }
}
