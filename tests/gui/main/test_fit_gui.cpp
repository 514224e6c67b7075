// The main window in every language: nothing squeezed, no text cut, nothing
// past an edge, at its default and its smallest size with a bar, a cut and a
// work selected; its texts read in the language chosen.
#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "app/fields/forms.hpp"
#include "app/main/main.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/jsonio.hpp"
#include "support/fit.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::MainWindowDriver;
using kelvio::testing::expect_fits;

namespace {

class MainFitGui : public kelvio::testing::MainWindowTest {
protected:
    void TearDown() override {
        i18n::set_language("Türkçe");
        MainWindowTest::TearDown();
    }
public:
    struct SmallJob {
        BarRec& bar;
        CutRec& cut;
        WorkRec& work;
    };
    // A new document of one bar, one cut of it and one circular pocket, in
    // the tree, with the bar selected.
    static SmallJob small_job(MainWindowDriver& w) {
        w.presenter().replace_document(Document::new_());
        BarRec& bar = w.doc().add_bar("P60", 60, 70);
        CutRec& cut = w.doc().add_cut(bar, 1000);
        WorkRec& work = w.doc().add_work(cut, "C", 1, {{"WY1", "y-(30)"}, {"WX1", "357"}, {"WW1", "10"}});
        w.rebuild_tree();
        w.select(PlanItem(&bar));  // nothing of the replaced document stays selected
        return {bar, cut, work};
    }
};

class MainFitEveryLanguage : public kelvio::testing::MainWindowTest,
                             public ::testing::WithParamInterface<std::string> {
protected:
    void TearDown() override {
        i18n::set_language("Türkçe");
        MainWindowTest::TearDown();
    }
};

}  // namespace

// The main window started in each language (a program of its own per
// language, the language read from its settings as at start-up), at its
// default size and then made as small as it allows, with a bar, a cut and a
// work selected: nothing squeezed, no text cut, nothing past an edge.
TEST_P(MainFitEveryLanguage, FitsAtTheDefaultAndTheSmallestSize) {
    KELVIO_NEED_TK(ip);
    const std::string& lang = GetParam();
    write_file_durable(CFG_FILE, json::dump(json::Json{{"language", lang}}, 2));
    MainWindowDriver w(ip, "", prompter);
    ASSERT_EQ(i18n::language(), lang);
    const auto [bar, cut, work] = MainFitGui::small_job(w);
    kelvio::testing::wait_mapped(ip, ".");
    ASSERT_EQ(ip.call({"winfo", "width", "."}), "1500");
    // The panes take their widths from timers once the window is shown, and
    // again shortly after each change of its size.
    ASSERT_TRUE(kelvio::testing::pump_until(ip, [&] { return w.laid_out(); }, 10000));
    const auto smallest = kelvio::testing::smallest_size(ip, ".");
    ASSERT_TRUE(smallest.has_value());

    // The other tabs' texts read in the language too: the face view's strips
    // with the work selected, and the 3D view's pop-up menu.
    {
        w.select(PlanItem(&work));
        const std::string tabs = MainWindowDriver::view_tabs();
        ip.call({tabs, "select", tabs + ".faces"});
        kelvio::testing::wait_mapped(ip, tabs + ".faces");
        kelvio::testing::settle(ip);
        kelvio::testing::expect_translated(ip, tabs + ".faces", lang + ", face view");
        if (kelvio::testing::fit_pictured(lang))
            kelvio::testing::fit_screenshot(ip, ".", "main-faces-" + kelvio::testing::language_code(lang));
        ip.call({tabs, "select", tabs + ".v3"});
        const std::string view = MainWindowDriver::view3d_path();
        kelvio::testing::wait_mapped(ip, view);
        kelvio::testing::settle(ip);
        ip.call({"event", "generate", view, "<ButtonPress-3>", "-x", "200", "-y", "200"});
        ip.call({"event", "generate", view, "<ButtonRelease-3>", "-x", "200", "-y", "200"});
        const std::string menu = view + ".ctx";
        ASSERT_TRUE(kelvio::testing::pump_until(
            ip, [&] { return ip.exists(menu) && ip.call({"winfo", "ismapped", menu}) == "1"; }, 5000));
        kelvio::testing::expect_translated(ip, menu, lang + ", 3D view menu");
        if (kelvio::testing::fit_pictured(lang))
            kelvio::testing::fit_screenshot(ip, menu, "main-view-menu-" + kelvio::testing::language_code(lang));
        ip.call({menu, "unpost"});
        ip.call({"grab", "release", menu});
    }

    const std::vector<std::pair<std::string, PlanItem>> selections{
        {"job", PlanItem(w.doc().job.job.get())}, {"bar", PlanItem(&bar)}, {"cut", PlanItem(&cut)}, {"work", PlanItem(&work)}};
    for (const bool small : {false, true}) {
        if (small) kelvio::testing::resize_window(ip, ".", smallest->first, smallest->second);
        for (const auto& [name, item] : selections) {
            w.select(item);
            kelvio::testing::run_timers_due_within(ip, 150);
            kelvio::testing::settle(ip);
            const std::string what = lang + ", " + name + " selected" + (small ? " at the smallest size" : "");
            // The ribbon scrolls exactly when its groups are wider than the
            // window; every language's ribbon fits the window at its default
            // size: no scroll bar, the last group (the barcode's) inside the
            // ribbon; the header's last label keeps its gap to the right edge.
            const bool scrolls = ip.call({"winfo", "manager", ".rib.sb"}) == "pack";
            const int ribbon = std::stoi(ip.call({"winfo", "width", ".rib.c"}));
            EXPECT_EQ(scrolls, ribbon_fit(ribbon, std::stoi(ip.call({"winfo", "reqwidth", ".rib.c.f"}))).scrollbar)
                << what;
            if (!small) {
                EXPECT_FALSE(scrolls) << what;
                EXPECT_LE(std::stoi(ip.call({"winfo", "rootx", ".rib.c.f.g5"})) +
                              std::stoi(ip.call({"winfo", "width", ".rib.c.f.g5"})),
                          std::stoi(ip.call({"winfo", "rootx", ".rib.c"})) + ribbon)
                    << what;
            }
            EXPECT_GE(std::stoi(ip.call({"winfo", "width", ".hdr"})) - std::stoi(ip.call({"winfo", "x", ".hdr.active"})) -
                          std::stoi(ip.call({"winfo", "width", ".hdr.active"})),
                      16)
                << what;
            expect_fits(ip, ".", what, scrolls ? std::vector<std::string>{".rib.c"} : std::vector<std::string>{});
            kelvio::testing::expect_translated(ip, ".", what, kelvio::testing::fixture_data(), {w.info(), w.warnings()});
            kelvio::testing::expect_cells_fit(ip, w.info(), what, true);
            if (lang == "Türkçe" || lang == "English" || kelvio::testing::fit_pictured(lang))
                kelvio::testing::fit_screenshot(
                    ip, ".", "main-" + name + "-" + kelvio::testing::language_code(lang) + (small ? "-min" : ""));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, MainFitEveryLanguage, ::testing::ValuesIn(kelvio::testing::fit_languages()),
                         kelvio::testing::fit_language_name);

// What the window shows at start-up reads in the language of its settings (a
// program of its own per language): with a machine that does not load and a
// job given at start-up whose reading warns, the machine box and the window
// around the job; with the machine and the example job given at start-up,
// the window with the job open (its status line, info and warnings panes).
class MainStartEveryLanguage : public kelvio::testing::MainWindowTest,
                               public ::testing::WithParamInterface<std::string> {
protected:
    void TearDown() override {
        i18n::set_language("Türkçe");
        MainWindowTest::TearDown();
    }
};

TEST_P(MainStartEveryLanguage, StartUpTextsReadInTheLanguage) {
    const std::string& lang = GetParam();
    const std::string warned = utf8_of(dir / "FIT.jbx");
    write_file_durable(path_from_utf8(warned), ":JOB\nJIdentNo = FIT\n:CUT\nCLength = 100\n:BAR\nBIdentno = K60\nBWidth = 60\nBHeight = 60\n"
                               "BLength = 50\n:CUT\nCLength = 100\n");
    std::vector<std::string> data = kelvio::testing::fixture_data();
    data.push_back(utf8_of(dir));
    data.push_back("sash.jbx");
    for (const bool broken : {true, false}) {
        json::Json cfg{{"language", lang}, {"out", utf8_of(dir / "out")}};
        // (outside the test's folder, whose name holds the language's code)
        if (broken) cfg["machine_tool"] = "/nonexistent/FREMD.tool";
        write_file_durable(CFG_FILE, json::dump(cfg, 2));
        prompter.calls.clear();
        // A program started anew: an interpreter of its own.
        auto owner = kelvio::testing::make_tk();
        if (!owner) GTEST_SKIP() << "no display (run under xvfb-run)";
        tk::Interp& ip = *owner;
        const std::string job = broken ? warned : std::string(KELVIO_SOURCE_ROOT) + "/examples/sash.jbx";
        MainWindowDriver w(ip, job, prompter);
        ASSERT_EQ(i18n::language(), lang);
        kelvio::testing::wait_mapped(ip, ".");
        ASSERT_TRUE(kelvio::testing::pump_until(ip, [&] { return w.laid_out(); }, 10000));
        kelvio::testing::run_timers_due_within(ip, 400);
        kelvio::testing::settle(ip);
        const std::string what = lang + (broken ? ", machine not loaded, a job that warns" : ", the example job") +
                                 " at start-up";
        EXPECT_EQ(prompter.calls.empty(), !broken) << what;
        for (const auto& call : prompter.calls) {
            const std::string shown = call.title + "\n" + call.text;
            std::vector<std::string> left = kelvio::testing::untranslated_words(call.title);
            for (auto& word : kelvio::testing::untranslated_words(call.text)) left.push_back(std::move(word));
            EXPECT_EQ(left, std::vector<std::string>{}) << what << ", " << call.kind << " box: " << shown << " -> "
                                                        << i18n::tr(call.title) << "\n" << i18n::tr(call.text);
        }
        kelvio::testing::expect_translated(ip, ".", what, data, {w.info(), w.warnings()});
        if (broken || !kelvio::testing::fit_pictured(lang)) continue;
        // Pictures of the whole screen with the example job open, at the
        // default size and at the smallest.
        const auto smallest = kelvio::testing::smallest_size(ip, ".");
        ASSERT_TRUE(smallest.has_value());
        for (const bool small : {false, true}) {
            if (small) kelvio::testing::resize_window(ip, ".", smallest->first, smallest->second);
            const char* env = std::getenv("KELVIO_SCREENSHOT");
            const std::filesystem::path pictures = env != nullptr ? std::filesystem::path(env)
                                                                  : std::filesystem::path(KELVIO_BINARY_DIR) / "gui-screens";
            std::filesystem::create_directories(pictures);
            ip.call({"update"});
            const std::string name = "fit-main-sash-" + kelvio::testing::language_code(lang) + (small ? "-min" : "") + ".png";
            ip.call({"exec", "import", "-window", "root", utf8_of(pictures / name), "2>@1"});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, MainStartEveryLanguage, ::testing::ValuesIn(kelvio::testing::fit_languages()),
                         kelvio::testing::fit_language_name);

// The job check's count in the status line and the warnings pane's line for
// a job without warnings (a text widget, which the layer does not see) read
// in the chosen language.
TEST_F(MainFitGui, JobCheckTextsReadInTheChosenLanguage) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    CutRec& cut = small_job(w).cut;
    w.select(PlanItem(&cut));
    kelvio::testing::wait_mapped(ip, ".");
    const std::pair<const char*, const char*> expected[] = {
        {"Türkçe", "✔ Uyarı yok"}, {"English", "✔ No warnings"}, {"Deutsch", "✔ Keine Warnungen"}};
    for (const auto& [lang, line] : expected) {
        w.presenter().store_setting("language", std::string(lang));
        w.apply_language();
        w.select(PlanItem(&cut));
        w.check_all();
        kelvio::testing::settle(ip);
        EXPECT_EQ(ip.call({w.warnings(), "get", "1.0", "end-1c"}), line) << lang;
        kelvio::testing::expect_translated(ip, ".", std::string(lang) + ", after the job check");
    }
}

// The info pane's values and the warnings pane's lines are the window's
// texts around the job's data: they read in the chosen language, for the
// job, a bar too short for its cuts and without a section, its cut and a
// round pocket on the top face.
TEST_F(MainFitGui, InfoAndWarningTextsReadInTheChosenLanguage) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    w.presenter().replace_document(Document::new_());
    BarRec& bar = w.doc().add_bar("P60", 60, 70, 1500);
    CutRec& cut = w.doc().add_cut(bar, 1000);
    w.doc().add_cut(bar, 2000);
    WorkRec& work = w.doc().add_work(cut, "C", 1, {{"WY1", "y-(30)"}, {"WX1", "357"}, {"WW1", "10"}});
    w.rebuild_tree();
    kelvio::testing::wait_mapped(ip, ".");
    auto info_value = [&](const std::string& key) {
        for (const auto& item : ip.split_list(ip.call({w.info(), "children", ""})))
            if (ip.call({w.info(), "item", item, "-text"}) == key)
                return ip.call({"lindex", ip.call({w.info(), "item", item, "-values"}), "0"});
        return std::string("(no row \"" + key + "\")");
    };
    const std::vector<std::pair<std::string, PlanItem>> selections{{"job", PlanItem(w.doc().job.job.get())},
                                                                   {"bar", PlanItem(&bar)},
                                                                   {"cut", PlanItem(&cut)},
                                                                   {"work", PlanItem(&work)}};
    for (const auto& lang : i18n::LANGUAGES) {
        if (lang == i18n::SOURCE_LANGUAGE) continue;
        w.presenter().store_setting("language", std::string(lang));
        w.apply_language();
        for (const auto& [name, item] : selections) {
            w.select(item);
            kelvio::testing::settle(ip);
            kelvio::testing::expect_translated(ip, ".", std::string(lang) + ", " + name + " selected",
                                               kelvio::testing::fixture_data(), {w.info(), w.warnings()});
        }
    }
    // In English, word for word.
    w.presenter().store_setting("language", std::string("English"));
    w.apply_language();
    w.select(PlanItem(&work));
    kelvio::testing::settle(ip);
    EXPECT_EQ(info_value("Type"), "Circular pocket");
    EXPECT_EQ(info_value("Face"), "Top");
    w.select(PlanItem(&bar));
    kelvio::testing::settle(ip);
    EXPECT_EQ(info_value("DXF section"), "none (shown as a box)");
    EXPECT_EQ(ip.call({w.warnings(), "get", "1.0", "end-1c"}),
              "⚠ Part 2 length 2000 mm exceeds the bar length of 1500 mm; this part does not fit into this bar.\n"
              "⚠ The total length of the active cuts (3000 mm, 2 parts) exceeds the bar length (1500 mm). "
              "Bar length optimisation is needed.\n");
}

// Every text the ribbon shows (button labels and the upper-case group
// titles) is a source of the translation table, so that every language
// gets its own word rather than the Turkish one or a translation of a part.
TEST_F(MainFitGui, EveryRibbonTextHasATranslationRow) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    kelvio::testing::wait_mapped(ip, ".");
    std::set<std::string> sources;
    const json::Json table = json::parse(read_file(i18n::default_table_path()));
    for (const auto& row : table["rows"]) sources.insert(row[0].get<std::string>());
    std::vector<std::string> texts;
    std::vector<std::string> todo{".rib"};
    while (!todo.empty()) {
        const std::string path = todo.back();
        todo.pop_back();
        for (const auto& child : ip.split_list(ip.call({"winfo", "children", path}))) todo.push_back(child);
        const std::string cls = ip.call({"winfo", "class", path});
        if (cls != "Label" && cls != "TLabel" && cls != "Button" && cls != "TButton") continue;
        const std::string text = ip.call({path, "cget", "-text"});
        if (std::any_of(text.begin(), text.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
            texts.push_back(text);
    }
    EXPECT_GE(texts.size(), 26u);  // 20 buttons and 6 group titles
    for (const auto& text : texts) EXPECT_TRUE(sources.count(text)) << "no translation row for \"" << text << "\"";
}

// At the smallest size the window allows, made smaller from its default
// size, the middle pane keeps its views whole in every language: the tabs and
// the view bar get the width they ask for, each view button its text.
TEST_F(MainFitGui, TheSmallestWindowKeepsTheViewsWhole) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    const auto [bar, cut, work] = small_job(w);
    w.select(PlanItem(&cut));
    kelvio::testing::wait_mapped(ip, ".");
    ASSERT_TRUE(kelvio::testing::pump_until(ip, [&] { return w.laid_out(); }, 10000));
    auto width_of = [&](const std::string& widget, const char* what) {
        return std::stoi(ip.call({"winfo", what, widget}));
    };
    for (const auto& lang : i18n::LANGUAGES) {
        w.presenter().store_setting("language", std::string(lang));
        w.apply_language();
        for (const auto& [width, height] : {std::pair{1500, 900}, std::pair{1100, 700}}) {
            ip.call({"wm", "geometry", ".", std::to_string(width) + "x" + std::to_string(height)});
            kelvio::testing::wait_size(ip, ".", width, height);
            // The layout check runs 100 ms after the body's last size change.
            kelvio::testing::run_timers_due_within(ip, 150);
        }
        const std::string what = std::string(lang) + " at 1100x700";
        EXPECT_GE(width_of(w.view_tabs(), "width"), width_of(w.view_tabs(), "reqwidth")) << what;
        const std::string bar_frame = w.view_tabs() + ".v3.bar";
        for (const auto& b : ip.split_list(ip.call({"winfo", "children", bar_frame})))
            EXPECT_GE(width_of(b, "width"), width_of(b, "reqwidth")) << what << ": " << ip.call({b, "cget", "-text"});
    }
}

// The captions of the bar and cut cards show whole in every language, at
// the window's default and at its smallest size: each caption's text,
// measured in its font, fits the room its label gives it.
TEST_F(MainFitGui, CardCaptionsShowWhole) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    const auto [bar, cut, work] = small_job(w);
    kelvio::testing::wait_mapped(ip, ".");
    ASSERT_TRUE(kelvio::testing::pump_until(ip, [&] { return w.laid_out(); }, 10000));
    if (ip.call({"info", "procs", "::kelvio_fit_text_cut"}).empty()) ip.eval(kelvio::testing::FIT_WALK_PROC);
    std::set<std::string> captions;
    for (const auto& spec : bar_fields()) captions.insert(spec.label);
    for (const auto& spec : cut_fields()) captions.insert(spec.label);
    for (const char* size : {"1500x900", "1100x700"}) {
        ip.call({"wm", "geometry", ".", size});
        kelvio::testing::settle(ip);
        for (const char* lang : {"Deutsch", "Polski", "Русский", "Español"}) {
            w.presenter().store_setting("language", std::string(lang));
            w.apply_language();
            for (const PlanItem& item : {PlanItem(&bar), PlanItem(&cut)}) {
                w.select(item);
                kelvio::testing::run_timers_due_within(ip, 150);
                kelvio::testing::settle(ip);
                int seen = 0;
                std::vector<std::string> todo{"."};
                while (!todo.empty()) {
                    const std::string path = todo.back();
                    todo.pop_back();
                    for (const auto& child : ip.split_list(ip.call({"winfo", "children", path}))) todo.push_back(child);
                    const std::string cls = ip.call({"winfo", "class", path});
                    if ((cls != "TLabel" && cls != "Label") || ip.call({"winfo", "ismapped", path}) != "1") continue;
                    const auto source = i18n::remembered_source(ip, path, "text");
                    if (!source || !captions.count(*source)) continue;
                    ++seen;
                    EXPECT_EQ(ip.call({"::kelvio_fit_text_cut", path, cls, ip.call({path, "cget", "-text"})}), "")
                        << lang << " at " << size;
                    // Nor does the frame it stands in cut it off.
                    const std::string parent = ip.call({"winfo", "parent", path});
                    auto right = [&](const std::string& p) {
                        return std::stoi(ip.call({"winfo", "rootx", p})) + std::stoi(ip.call({"winfo", "width", p}));
                    };
                    EXPECT_LE(right(path), right(parent))
                        << lang << " at " << size << ": \"" << ip.call({path, "cget", "-text"}) << "\" cut by " << parent;
                    EXPECT_GE(std::stoi(ip.call({"winfo", "width", path})), std::stoi(ip.call({"winfo", "reqwidth", path})))
                        << lang << " at " << size << ": \"" << ip.call({path, "cget", "-text"}) << "\" squeezed";
                }
                EXPECT_GE(seen, 3) << lang << " at " << size;
            }
        }
    }
    ip.call({"wm", "geometry", ".", "1500x900"});
}

// With the job's and the output folder's paths longer than the window is
// wide, the status line stays inside the window and shows its whole text in
// the width it is given: the paths lose their middle, the words and counts
// around them stay whole. At the smallest size in Turkish, then in German
// and Russian after a change of language, and again at the default size;
// short paths then show whole at the smallest size.
TEST_F(MainFitGui, TheStatusLineFitsWithLongPaths) {
    KELVIO_NEED_TK(ip);
    std::string deep = utf8_of(dir);
    for (int i = 0; i < 12; ++i) deep += "/Çıktı klasörü " + std::to_string(i);
    const std::string out = deep + "/NC sonu";
    write_file_durable(CFG_FILE, json::dump(json::Json{{"out", out}}, 2));
    MainWindowDriver w(ip, "", prompter);
    small_job(w);
    w.doc().path = deep + "/başı.jbx";
    w.doc().dirty = true;
    w.update_status();
    kelvio::testing::wait_mapped(ip, ".");
    ASSERT_TRUE(kelvio::testing::pump_until(ip, [&] { return w.laid_out(); }, 10000));
    const auto smallest = kelvio::testing::smallest_size(ip, ".");
    ASSERT_TRUE(smallest.has_value());
    const std::string bar = w.status_bar();
    auto px = [&](std::vector<std::string> words) { return std::stoi(ip.call(std::move(words))); };
    // The status line's text against the room its label gives it, and the
    // label against the window.
    auto expect_fits_shown = [&](const std::string& what) {
        const std::string shown = w.status();
        int inset = 0;
        for (const char* option : {"-padx", "-borderwidth", "-highlightthickness"})
            inset += 2 * px({"winfo", "pixels", bar, ip.call({bar, "cget", option})});
        EXPECT_LE(px({"font", "measure", ip.call({bar, "cget", "-font"}), shown}), px({"winfo", "width", bar}) - inset)
            << what << ": " << shown;
        EXPECT_LE(px({"winfo", "rootx", bar}) + px({"winfo", "width", bar}),
                  px({"winfo", "rootx", "."}) + px({"winfo", "width", "."}))
            << what;
        EXPECT_LE(px({"winfo", "reqwidth", bar}), px({"winfo", "width", bar})) << what;
        return shown;
    };
    kelvio::testing::resize_window(ip, ".", smallest->first, smallest->second);
    for (const char* lang : {"Türkçe", "Deutsch", "Русский"}) {
        // As the settings window hands a language over: the panes show the
        // selection anew.
        w.presenter().store_setting("language", std::string(lang));
        w.apply_language();
        w.select(w.sel());
        kelvio::testing::settle(ip);
        for (const bool small : {true, false}) {
            if (!small) kelvio::testing::resize_window(ip, ".", 1500, 900);
            const std::string what = std::string(lang) + (small ? " at the smallest size" : " at the default size");
            const std::string shown = expect_fits_shown(what);
            // Both paths keep their start and their end; the words between
            // them are whole.
            EXPECT_EQ(shown.rfind(utf8_of(dir).substr(0, 4), 0), 0u) << what << ": " << shown;
            EXPECT_TRUE(shown.ends_with("NC sonu")) << what << ": " << shown;
            EXPECT_NE(shown.find("…"), std::string::npos) << what << ": " << shown;
            EXPECT_NE(shown.find("başı.jbx"), std::string::npos) << what << ": " << shown;
            EXPECT_NE(shown.find(i18n::count_text(1, "bar") + " · " + i18n::count_text(1, "kesim")),
                      std::string::npos)
                << what << ": " << shown;
            EXPECT_NE(shown.find(i18n::tr("   • kaydedilmemiş değişiklik")), std::string::npos) << what << ": " << shown;
            kelvio::testing::fit_screenshot(
                ip, ".", "main-long-paths-" + kelvio::testing::language_code(lang) + (small ? "-min" : ""));
        }
        kelvio::testing::resize_window(ip, ".", smallest->first, smallest->second);
    }
    // Short paths fit whole.
    w.presenter().store_setting("out", std::string("/srv/nc"));
    w.doc().path = "/srv/iş.jbx";
    w.update_status();
    kelvio::testing::settle(ip);
    const std::string shown = expect_fits_shown("short paths");
    EXPECT_TRUE(shown.starts_with("/srv/iş.jbx   • ")) << shown;
    EXPECT_TRUE(shown.ends_with(": /srv/nc")) << shown;
}
