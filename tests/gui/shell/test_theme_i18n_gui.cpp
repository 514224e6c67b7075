// Theme, toolbar icons and the translation layer against a real display.
#include "support/gui.hpp"

#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/theme.hpp"
#include "app/shell/toolbaricons.hpp"
#include "tk/drawlist.hpp"
#include "tk/interp.hpp"
#include "tk/widgets.hpp"

using namespace kelvio;

// Applies the theme once and reads it back through style lookups. Colours are compared with the
// palette, so changing a palette entry needs no change here, while paddings, row height and font
// sizes are pinned as literals.
TEST(ThemeGui, StylesAfterApply) {
    KELVIO_NEED_TK(ip);
    theme::Style style = theme::apply(ip);
    EXPECT_EQ(style.theme(), "clam");
    const auto pal = [](std::string_view key) { return std::string(theme::C[key]); };
    // The root window is a classic Tk widget that ttk styles do not reach, so its background is an
    // option of its own.
    EXPECT_EQ(ip.call({".", "cget", "-background"}), pal("bg"));
    struct Case {
        const char* style;
        const char* option;
        const char* state;
        std::string expected;
    };
    // An empty state asks for the normal look. The style "." is ttk's root style, whose values the
    // others fall back on when they set none.
    const Case cases[] = {
        {".", "-background", "", pal("bg")},
        {".", "-foreground", "", pal("text")},
        {"Panel.TFrame", "-background", "", pal("panel")},
        {"Muted.TLabel", "-foreground", "", pal("muted")},
        {"Head.TLabel", "-foreground", "", pal("accent_dark")},
        {"TLabelframe", "-bordercolor", "", pal("border")},
        {"TNotebook.Tab", "-padding", "", "14 5"},
        {"TNotebook.Tab", "-background", "selected", pal("panel")},
        {"TNotebook.Tab", "-foreground", "selected", pal("accent_dark")},
        {"Treeview", "-rowheight", "", "24"},
        {"Treeview", "-background", "selected", pal("accent")},
        {"Treeview", "-foreground", "selected", theme::styles::SELECTED_TEXT},
        {"Treeview.Heading", "-background", "", theme::styles::HEADING_BG},
        {"Expr.TEntry", "-fieldbackground", "", pal("expr_bg")},
        {"CompactExpr.TEntry", "-padding", "", "3 1"},
        {"Accent.TButton", "-background", "", pal("accent")},
        {"Accent.TButton", "-background", "active", pal("accent_dark")},
        {"Accent.TButton", "-padding", "", "14 6"},
        {"TButton", "-padding", "", "10 4"},
        {"TCombobox", "-padding", "", "2"},
    };
    for (const auto& c : cases) EXPECT_EQ(style.lookup(c.style, c.option, c.state), c.expected) << c.style << c.option;
    // Fonts are the theme's: the base family at the table's sizes.
    auto font = ip.split_list(style.lookup("Title.TLabel", "-font"));
    // Stops the test here if the font has fewer than the three parts indexed below: family, size
    // and weight.
    ASSERT_GE(font.size(), 3u);
    EXPECT_EQ(font[0], std::string(theme::BASE_FAMILY));
    EXPECT_EQ(font[1], "12");
    EXPECT_EQ(font[2], "bold");
    EXPECT_EQ(ip.split_list(style.lookup("CompactHead.TLabel", "-font")),
              (std::vector<std::string>{std::string(theme::BASE_FAMILY), "9", "bold"}));
}

// Needs no display, because the palette is a fixed table that can be read without an interpreter.
TEST(ThemeGui, PaletteOrderAndFallback) {
    // Also guards the index 19 used below.
    ASSERT_EQ(theme::Palette::ENTRIES.size(), 23u);
    EXPECT_EQ(theme::Palette::ENTRIES.front().first, "bg");
    EXPECT_EQ(theme::Palette::ENTRIES.back().first, "expr_bg");
    // A key reads its own entry's colour.
    EXPECT_EQ(theme::Palette::ENTRIES[19].first, "work_sel");
    EXPECT_EQ(theme::C["work_sel"], theme::Palette::ENTRIES[19].second);
    // The key exists, so the fallback must not be returned.
    EXPECT_EQ(theme::C.get("work_sel", theme::DANGER_FALLBACK), theme::Palette::ENTRIES[19].second);
    EXPECT_FALSE(theme::C.contains("danger"));
    // For a key the palette lacks, get() answers with the caller's fallback, while the index
    // operator on the next line throws.
    EXPECT_EQ(theme::C.get("danger", theme::DANGER_FALLBACK), theme::DANGER_FALLBACK);
    EXPECT_THROW((void)theme::C["danger"], NotFound);
}

TEST(ToolbarIconsGui, BothSizesLoadAndOthersFail) {
    KELVIO_NEED_TK(ip);
    for (int size : {28, 56}) {
        auto icons = toolbaricons::make_icons(ip, size);
        // The same 20 icons are expected at both sizes.
        ASSERT_EQ(icons.size(), 20u);
        EXPECT_EQ(icons.count("macros"), 1u);
        for (const auto& [kind, image] : icons) {
            EXPECT_EQ(image.width(), size) << kind;
            EXPECT_EQ(image.height(), size) << kind;
        }
    }
    // A try block instead of EXPECT_THROW, because the message is checked too. FAIL() returns from
    // the test when nothing was thrown.
    try {
        toolbaricons::make_icons(ip, 40);
        FAIL();
    } catch (const InvalidValue& e) {
        EXPECT_STREQ(e.what(), "Unsupported toolbar icon size: 40");
    }
    // A missing folder is the file system's failure.
    EXPECT_THROW(toolbaricons::make_icons(ip, 28, KELVIO_TEST_DATA "/no-such-root"), NotFound);
    // Images go with their objects.
    std::string name;
    {
        // The inner scope ends the icons' lives. The name is copied out first, so that Tk can be
        // asked about the image afterwards.
        auto icons = toolbaricons::make_icons(ip, 28);
        name = icons.at("new").name();
    }
    // lsearch answers -1 for an element that is not in the list.
    EXPECT_EQ(ip.call({"lsearch", "-exact", ip.call({"image", "names"}), name}), "-1");
}

// Starts each test with the translation layer installed, the default table loaded and Turkish, the
// source language of the texts, selected. The language belongs to no interpreter, so a test that
// changes it would otherwise pass it on to the next.
class I18nGui : public ::testing::Test {
protected:
    // Runs before the test body gets its interpreter, so the layer is installed by the time the
    // first widget is made.
    void SetUp() override {
        i18n::install();
        i18n::load_table(i18n::default_table_path());
        i18n::set_language("Türkçe");
    }
    // Runs after a failed ASSERT as well, so a test that stops halfway in German still hands over
    // Turkish.
    void TearDown() override { i18n::set_language("Türkçe"); }
};

// Builds one of each kind of text in Turkish, then reads all of them through the same probes in
// Turkish, English and German. Going from English straight to German shows that a refresh starts
// from the remembered source and not from what is on screen.
TEST_F(I18nGui, RefreshRelabelsEveryKindOfText) {
    KELVIO_NEED_TK(ip);
    tk::Var status(ip, "Kaydedildi");
    ip.call({"wm", "title", ".", "Profil kütüphanesi"});
    ip.call({"menu", ".mb", "-tearoff", "0"});
    ip.call({"menu", ".mb.file", "-tearoff", "0"});
    ip.call({".mb", "add", "cascade", "-label", "Dosya", "-menu", ".mb.file"});
    ip.call({".mb.file", "add", "command", "-label", "Kaydet"});
    // The separator takes index 1, which is why the probe for the checkbutton reads entry 2.
    ip.call({".mb.file", "add", "separator"});
    ip.call({".mb.file", "add", "checkbutton", "-label", "3B görünüm"});
    ip.call({".", "configure", "-menu", ".mb"});
    ip.call({"ttk::notebook", ".nb"});
    ip.call({"ttk::frame", ".nb.p1"});
    ip.call({".nb", "add", ".nb.p1", "-text", "Uyarılar"});
    ip.call({"ttk::treeview", ".nb.p1.tree", "-columns", "a"});
    ip.call({".nb.p1.tree", "heading", "#0", "-text", "Profil kodu"});
    ip.call({".nb.p1.tree", "heading", "a", "-text", "Açıklama"});
    // The column value repeats the row's own text on purpose: a refresh that translated values too
    // would turn it into "Neue Stange" and be caught below.
    std::string row = ip.call({".nb.p1.tree", "insert", "", "end", "-text", "Yeni bar", "-values",
                                   ip.make_list({"Yeni bar"})});
    // Inserted with a different text from the one it ends up with, so that two sources compete for
    // this row.
    std::string relabelled = ip.call({".nb.p1.tree", "insert", "", "end", "-text", "Kesim"});
    ip.call({"canvas", ".cv"});
    tk::DrawList d;
    d.text({10, 10}, "Simülasyon yok", "", "#000000");
    // replay returns the ids of the canvas items it made; the list drew one text, so its id is the
    // first.
    std::string item = tk::replay(ip, ".cv", d).at(0);
    ip.call({"ttk::label", ".status", "-textvariable", status.name()});
    ip.call({"ttk::button", ".ok", "-text", "Tamam"});
    ip.call({"ttk::label", ".l", "-text", "x"});
    // Replaces the "x" given at creation. The probe expects translations of "Hata", so a later
    // configure must update the remembered source.
    ip.call({".l", "configure", "-text", "Hata"});
    // The plan tree relabels a row itself and records the new source.
    ip.call({".nb.p1.tree", "item", relabelled, "-text", i18n::tr("Yeni kesim")});
    // The item was given the result of tr(), which in another language would not be the Turkish
    // source. Recording "Yeni kesim" lets the refresh find "New cut" and "Neuer Zuschnitt" instead
    // of going by the old "Kesim".
    i18n::record_row(ip, ".nb.p1.tree", relabelled, "Yeni kesim");

    // One text to read back: words is the complete Tk command that reads it, followed by the
    // result expected in each language.
    struct Probe {
        std::vector<std::string> words;
        const char* tr;  // Turkish
        const char* en;
        const char* de;
    };
    const Probe probes[] = {
        {{"wm", "title", "."}, "Profil kütüphanesi", "Profile library", "Profilbibliothek"},
        {{".mb", "entrycget", "0", "-label"}, "Dosya", "File", "Datei"},
        {{".mb.file", "entrycget", "0", "-label"}, "Kaydet", "Save", "Speichern"},
        {{".mb.file", "entrycget", "2", "-label"}, "3B görünüm", "3D view", "3D-Ansicht"},
        {{".nb", "tab", ".nb.p1", "-text"}, "Uyarılar", "Warnings", "Warnungen"},
        {{".nb.p1.tree", "heading", "#0", "-text"}, "Profil kodu", "Profile code", "Profilcode"},
        {{".nb.p1.tree", "heading", "a", "-text"}, "Açıklama", "Description", "Beschreibung"},
        {{".nb.p1.tree", "item", row, "-text"}, "Yeni bar", "New bar", "Neue Stange"},
        {{".nb.p1.tree", "item", relabelled, "-text"}, "Yeni kesim", "New cut", "Neuer Zuschnitt"},
        {{".cv", "itemcget", item, "-text"}, "Simülasyon yok", "No simulation", "Keine Simulation"},
        {{".status", "cget", "-text"}, "Kaydedildi", "Saved", "Gespeichert"},
        {{".ok", "cget", "-text"}, "Tamam", "OK", "OK"},
        {{".l", "cget", "-text"}, "Hata", "Error", "Fehler"},
    };
    // lang is 0 for Turkish, 1 for English and anything else for German.
    auto check = [&](int lang) {
        for (const auto& p : probes) {
            const char* expected = lang == 0 ? p.tr : lang == 1 ? p.en : p.de;
            EXPECT_EQ(ip.call(p.words), expected) << p.words[0] << " " << p.words[1] << " lang " << lang;
        }
    };
    // Taken before any refresh: in Turkish the installed layer has to show the texts just as they
    // were given.
    check(0);
    i18n::set_language("English");
    i18n::refresh(ip);
    check(1);
    // From the Turkish source, not from the English text.
    i18n::set_language("Deutsch");
    i18n::refresh(ip);
    check(2);
    // Values of other columns are data and stay as they are.
    EXPECT_EQ(ip.split_list(ip.call({".nb.p1.tree", "item", row, "-values"})), (std::vector<std::string>{"Yeni bar"}));
    // A text variable is translated on every write.
    status.set("Kaydedilmedi");
    // No refresh comes between the write and this read, and German is still selected, so the write
    // alone has to update the label.
    EXPECT_EQ(ip.call({".status", "cget", "-text"}), "Nicht gespeichert");
    // The variable keeps the Turkish text the program wrote; only what the label shows is
    // translated.
    EXPECT_EQ(status.get(), "Kaydedilmedi");
    // Deleted rows and items are skipped without a failure.
    ip.call({".nb.p1.tree", "delete", row});
    // The sources remembered for this row and this canvas item now point at nothing.
    ip.call({".cv", "delete", "all"});
    i18n::set_language("English");
    EXPECT_NO_THROW(i18n::refresh(ip));
    // The refresh not only survived the missing items but also did its work on what is left.
    EXPECT_EQ(ip.call({"wm", "title", "."}), "Profile library");
}

// A label on a text variable shows the variable's text in the window's
// language through every write, an unset (nothing) and the variable's
// return; what it shows goes with the label, and the variable stays.
TEST_F(I18nGui, ATextVariableLabelFollowsItsVariableThroughAnUnset) {
    KELVIO_NEED_TK(ip);
    i18n::set_language("Deutsch");
    ip.call({"set", "::durum", "Kaydedildi"});
    ip.call({"ttk::label", ".durum", "-textvariable", "durum"});
    // The label no longer names the variable it was given but a second one, which holds the
    // translated text. That leaves "durum" itself with the Turkish source.
    const std::string shown = ip.call({".durum", "cget", "-textvariable"});
    // The lines below read the second variable by this name, so the test stops if there is none.
    ASSERT_NE(shown, "durum");
    EXPECT_EQ(ip.call({"set", shown}), "Gespeichert");
    EXPECT_EQ(ip.call({".durum", "cget", "-text"}), "Gespeichert");
    ip.call({"unset", "::durum"});
    // An unset must clear the shown text, not leave the last "Gespeichert" standing.
    EXPECT_EQ(ip.call({"set", shown}), "");
    // An empty string here means the label is still known but has no text; after the label is
    // destroyed, the answer below is nullopt.
    EXPECT_EQ(i18n::remembered_source(ip, ".durum", "text"), "");
    // Tcl drops the traces of a variable when it is unset, so following this new value takes a
    // link that is made again after the unset.
    ip.call({"set", "::durum", "Kaydedilmedi"});
    EXPECT_EQ(ip.call({".durum", "cget", "-text"}), "Nicht gespeichert");
    EXPECT_EQ(i18n::remembered_source(ip, ".durum", "text"), "Kaydedilmedi");
    i18n::set_language("Türkçe");
    i18n::refresh(ip);
    EXPECT_EQ(ip.call({".durum", "cget", "-text"}), "Kaydedilmedi");
    ip.call({"destroy", ".durum"});
    // The second variable belongs to the label and must go with it, or each destroyed label would
    // leave one behind.
    EXPECT_EQ(ip.call({"info", "exists", shown}), "0");
    EXPECT_EQ(i18n::remembered_source(ip, ".durum", "text"), std::nullopt);
    // A hook left over from the destroyed label would run on this write, so the write must neither
    // fail nor lose its value.
    EXPECT_NO_THROW(ip.call({"set", "::durum", "Kaydedildi"}));
    EXPECT_EQ(ip.call({"set", "::durum"}), "Kaydedildi");
}

// First checks that titles and texts are translated as they are set, with no refresh, then
// destroys the window and reuses its paths to show that nothing remembered for the old widgets
// reaches the new ones.
TEST_F(I18nGui, NewWidgetsAreTranslatedAtCreationAndForgottenWithTheirWindow) {
    KELVIO_NEED_TK(ip);
    i18n::set_language("Français");
    ip.call({"toplevel", ".t"});
    ip.call({"wm", "title", ".t", "NC üret"});
    ip.call({"ttk::labelframe", ".t.f", "-text", "Takım veritabanı"});
    ip.call({"button", ".t.b", "-text", "Vazgeç"});
    EXPECT_EQ(ip.call({"wm", "title", ".t"}), "Générer CN");
    EXPECT_EQ(ip.call({".t.f", "cget", "-text"}), "Base d'outils");
    EXPECT_EQ(ip.call({".t.b", "cget", "-text"}), "Annuler");
    // A new window under the same path starts without the old sources.
    ip.call({"destroy", ".t"});
    // The old window left behind the sources "NC üret" for the title and "Vazgeç" for .t.b, both
    // under paths that are used again here.
    ip.call({"toplevel", ".t"});
    // A text the table does not translate. If the old source of .t.b were still remembered, the
    // refresh would overwrite this with the Italian for "Vazgeç".
    ip.call({"label", ".t.b", "-text", "kept as is"});
    ip.call({"label", ".t.c"});
    // The label was created without a text, so its source can come only from this configure.
    ip.call({".t.c", "configure", "-text", "Devam"});
    i18n::set_language("Italiano");
    i18n::refresh(ip);
    EXPECT_EQ(ip.call({".t.b", "cget", "-text"}), "kept as is");
    EXPECT_EQ(ip.call({".t.c", "cget", "-text"}), "Continua");
    // The new window was never given a title, so this text could come only from the source
    // remembered for the destroyed one.
    EXPECT_NE(ip.call({"wm", "title", ".t"}), "Generare NC");
}

// Reads real message boxes while they are open. The file name at the end of the error text has to
// pass through unchanged while the words before it are translated.
TEST_F(I18nGui, MessageBoxTitleExactMessageBySubstrings) {
    KELVIO_NEED_TK(ip);
    i18n::set_language("English");
    tk::TkPrompter prompter(ip);
    struct Seen {
        std::string title, message;
    };
    // Once the box is shown: its title and text, then its button.
    auto drive = [&](Seen& seen, const char* button) {
        // The path Tk's own script message box uses when its parent is the root window.
        const std::string w = ".__tk__messagebox";
        // The prompter call does not return until the box is closed, so whatever reads and closes
        // the box has to be set up beforehand and run from the event loop.
        return std::make_unique<kelvio::testing::DriveWhen>(
            ip, [&ip, w] { return ip.exists(w) && ip.call({"winfo", "ismapped", w}) == "1"; },
            [&ip, &seen, button, w] {
                // Title and text are read before the button is pressed, because pressing it closes
                // the box.
                seen.title = ip.call({"wm", "title", w});
                seen.message = ip.call({w + ".msg", "cget", "-text"});
                ip.call({w + "." + button, "invoke"});
            },
            [&ip, w] { ip.call({"destroy", w}); });
    };
    Seen error, question;
    {
        // The driver has to live through the blocking call below; the block then ends it before
        // the second box gets its own.
        const auto t = drive(error, "ok");
        prompter.error("NC üret", "Takım veritabanı okunamadı: MX.tool");
    }
    EXPECT_EQ(error.title, "Generate NC");
    EXPECT_EQ(error.message, "Tool database could not be read: MX.tool");
    {
        const auto t = drive(question, "yes");
        EXPECT_TRUE(prompter.ask_yes_no("Kaydet", "Kaydedilmedi"));
    }
    EXPECT_EQ(question.title, "Save");
    EXPECT_EQ(question.message, "Not saved");
}

// Tk's own dialogs speak the window's language: the buttons of a question
// box and the captions of the open-file dialog.
TEST_F(I18nGui, TkDialogsSpeakTheWindowsLanguage) {
    KELVIO_NEED_TK(ip);
    tk::TkPrompter prompter(ip);
    // Reads the named widgets' texts of the dialog `w` once it is shown, then
    // presses `press`.
    auto read_then_press = [&ip](const std::string& w, std::vector<std::string> parts, const std::string& press,
                                 std::vector<std::string>& seen) {
        // The path, the parts and the button are copied, because the callbacks run after this
        // lambda has returned. Only seen is held by reference, so the caller has to declare it
        // before the driver and keep it alive.
        return std::make_unique<kelvio::testing::DriveWhen>(
            ip, [&ip, w] { return ip.exists(w) && ip.call({"winfo", "ismapped", w}) == "1"; },
            [&ip, w, parts, press, &seen] {
                // The title always comes first, followed by the parts in the order given; the
                // expected lists below follow the same order.
                seen.push_back(ip.call({"wm", "title", w}));
                for (const auto& p : parts) seen.push_back(ip.call({w + p, "cget", "-text"}));
                ip.call({w + press, "invoke"});
            },
            [&ip, w] { ip.call({"destroy", w}); });
    };
    struct Case {
        const char* lang;
        // Despite the name, the first entry is the box's title; the buttons yes, no and cancel
        // follow.
        std::vector<std::string> buttons;
    } cases[] = {{"Türkçe", {"Kaydet", "Evet", "Hayır", "Vazgeç"}}, {"Deutsch", {"Speichern", "Ja", "Nein", "Abbruch"}}};
    for (const auto& c : cases) {
        i18n::set_language(c.lang);
        std::vector<std::string> seen;
        auto t = read_then_press(".__tk__messagebox", {".yes", ".no", ".cancel"}, ".cancel", seen);
        // Cancel gives an empty optional, which keeps it apart from the answer "no".
        EXPECT_FALSE(prompter.ask_yes_no_cancel("Kaydet", "Değişiklikler kaydedilsin mi?").has_value());
        EXPECT_EQ(seen, c.buttons) << c.lang;
    }
    i18n::set_language("Türkçe");
    std::vector<std::string> seen;
    // Parts of Tk's own file dialog: the caption of the file name field and the two buttons.
    auto t = read_then_press(".__tk_filedialog", {".contents.f2.lab", ".contents.f2.ok", ".contents.f2.cancel"},
                             ".contents.f2.cancel", seen);
    EXPECT_FALSE(prompter.open_file("Aç", {tk::FileType{"JBX iş dosyası", {"*.jbx"}}}).has_value());
    // "Aç" stands twice: once as the title passed in, once as the caption of the dialog's open
    // button.
    EXPECT_EQ(seen, (std::vector<std::string>{"Aç", "Dosya adı:", "Aç", "Vazgeç"}));
}

// The file dialogs name the kinds of file they offer in the window's
// language; the patterns stay as they are.
TEST_F(I18nGui, FileDialogsNameTheirFileKindsInTheWindowsLanguage) {
    KELVIO_NEED_TK(ip);
    // A stand-in for the toolkit's dialogs that keeps what it was asked.
    ip.eval("rename tk_getOpenFile ::kelvio_real_open; rename tk_getSaveFile ::kelvio_real_save\n"
            "proc tk_getOpenFile {args} { set ::kelvio_asked $args; return {} }\n"
            "proc tk_getSaveFile {args} { set ::kelvio_asked $args; return {} }");
    tk::TkPrompter prompter(ip);
    // Picks the value after -filetypes from the recorded arguments and splits it into one string
    // per kind. If the option was not passed, the empty result fails the comparison.
    auto kinds = [&] {
        const auto asked = ip.split_list(ip.call({"set", "::kelvio_asked"}));
        for (std::size_t i = 0; i + 1 < asked.size(); ++i)
            if (asked[i] == "-filetypes") return ip.split_list(asked[i + 1]);
        return std::vector<std::string>{};
    };
    const std::vector<tk::FileType> types{{"JBX iş dosyası", {"*.jbx"}}, {"Tümü", {"*.*"}}};
    // Each string is a Tcl list of name and pattern, so a name with spaces is in braces and one
    // without is not: {JBX job file} *.jbx, but JBX-Auftragsdatei *.jbx.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"English", {"{JBX job file} *.jbx", "All *.*"}},
        {"Deutsch", {"JBX-Auftragsdatei *.jbx", "Alle *.*"}},
        {"Türkçe", {"{JBX iş dosyası} *.jbx", "Tümü *.*"}},
    };
    for (const auto& [lang, expected] : cases) {
        i18n::set_language(lang);
        prompter.open_file("Aç", types);
        EXPECT_EQ(kinds(), expected) << lang << " open";
        prompter.save_file("Farklı kaydet…", types);
        EXPECT_EQ(kinds(), expected) << lang << " save";
    }
    i18n::set_language("Türkçe");
    ip.eval("rename tk_getOpenFile {}; rename tk_getSaveFile {}\n"
            "rename ::kelvio_real_open tk_getOpenFile; rename ::kelvio_real_save tk_getSaveFile");
}
