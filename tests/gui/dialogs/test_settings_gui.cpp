// The settings dialog against a real display.
#include "support/gui.hpp"

#include "app/dialogs/settings_view.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/theme.hpp"
#include "tk/fakes.hpp"
#include "tk/interp.hpp"

using namespace kelvio;

namespace {

// The stubbed surroundings of the form. machine_direction answers 1.0 for whatever path it is
// given, so no machine file is read, and the one profile supplies the ident, name and path that
// the tests look for. Its entry in the profile box reads "name · ident", here "Dornhag MX ·
// MX_340_70".
app::SettingsForm::Env env(bool builtin = false) {
    app::SettingsForm::Env e;
    e.builtin = builtin;
    e.machine_direction = [](const std::string&) { return 1.0; };
    MachineProfile p;
    p.ident = "MX_340_70";
    p.name = "Dornhag MX";
    p.mcf = "/m/MX_340_70/MX_340_70.mcf";
    e.profiles = {p};
    return e;
}

}  // namespace

TEST(SettingsGui, TabsFieldsAndSaving) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    tk::FakePrompter prompter;
    // The answer is queued before the folder button is pressed; the fake hands it back in place of
    // a real chooser, which would wait for a user.
    prompter.answer(std::optional<std::filesystem::path>("/data/nc"));
    // "MCF" is no side of its own: the dialog resolves it through env's machine_direction, so 1.0
    // shows as "Sağ" and is saved further down as "1".
    json::Json cfg = {{"mcf", "/x/a.mcf"}, {"safety_extra", "0"}, {"depth_extra", "0"}, {"direction", "MCF"}};
    app::SettingsDialog d(ip, ".", cfg, prompter, env());
    EXPECT_EQ(ip.call({"wm", "title", d.window()}), "Ayarlar");
    std::vector<std::string> titles;
    for (const auto& tab : ip.split_list(ip.call({d.notebook(), "tabs"})))
        titles.push_back(ip.call({d.notebook(), "tab", tab, "-text"}));
    EXPECT_EQ(titles, (std::vector<std::string>{"Genel", "Makine", "Dosya ve klasörler", "İşleme ve güvenlik"}));
    const auto& c = d.controls();
    EXPECT_EQ(ip.call({c.at("direction"), "get"}), "Sağ");  // the machine file's own direction
    EXPECT_EQ(ip.call({c.at("language"), "cget", "-width"}), "22");
    EXPECT_EQ(ip.call({c.at("depth_extra"), "cget", "-width"}), "14");

    // The folder chooser fills its field.
    ip.call({d.tabs().at("folders") + ".pick_out", "invoke"});
    EXPECT_EQ(ip.call({c.at("out"), "get"}), "/data/nc");

    // A profile sets the MCF field.
    ip.call({c.at("profile"), "set", "Dornhag MX · MX_340_70"});
    // Tk sends no selection event when a script sets a combobox, so the event is generated by
    // hand; the MCF field is filled by its handler.
    ip.call({"event", "generate", c.at("profile"), "<<ComboboxSelected>>"});
    EXPECT_EQ(ip.call({c.at("mcf"), "get"}), "/m/MX_340_70/MX_340_70.mcf");

    // A bad distance keeps the dialog open with a box; a good one answers.
    ip.call({c.at("depth_extra"), "delete", "0", "end"});
    ip.call({c.at("depth_extra"), "insert", "0", "-2"});
    ip.call({d.save_button(), "invoke"});
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].title, "Ayarlar");
    EXPECT_TRUE(d.is_open());
    EXPECT_EQ(d.v_depth_extra(), "-2");
    ip.call({c.at("depth_extra"), "delete", "0", "end"});
    // A decimal comma is accepted as typed and stored with a point: "0,75" becomes "0.75".
    ip.call({c.at("depth_extra"), "insert", "0", "0,75"});
    ip.call({d.save_button(), "invoke"});
    EXPECT_FALSE(d.is_open());
    ASSERT_TRUE(d.result);
    EXPECT_EQ((*d.result)["depth_extra"], "0.75");
    EXPECT_EQ((*d.result)["out"], "/data/nc");
    EXPECT_EQ((*d.result)["direction"], "1");
    EXPECT_EQ((*d.result)["machine_profile"], "MX_340_70");
    // The answer is a separate object. The configuration passed in stays without the new key even
    // after a successful save, so a caller has to take over d.result itself.
    EXPECT_FALSE(cfg.contains("machine_profile"));
}

// The machine's direction is chosen in the window's language and kept as
// the settings store it.
TEST(SettingsGui, DirectionChoicesInTheWindowsLanguage) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    i18n::install();
    const struct {
        const char* lang;
        std::vector<std::string> shown;
    } cases[] = {{"English", {"Left", "Right"}}, {"Deutsch", {"Links", "Rechts"}}, {"Türkçe", {"Sol", "Sağ"}}};
    for (const auto& c : cases) {
        // The language is set before the dialog is built, so the choices are created in it. The
        // stored value stays independent of the wording: "Left", "Links" and "Sol" all stand for
        // "0", and the second choice saves "1".
        i18n::set_language(c.lang);
        tk::FakePrompter prompter;
        json::Json cfg = {{"mcf", "/x/a.mcf"}, {"safety_extra", "0"}, {"depth_extra", "0"}, {"direction", "0"}};
        app::SettingsDialog d(ip, ".", cfg, prompter, env());
        const std::string box = d.controls().at("direction");
        EXPECT_EQ(ip.split_list(ip.call({box, "cget", "-values"})), c.shown) << c.lang;
        EXPECT_EQ(ip.call({box, "get"}), c.shown[0]) << c.lang;
        ip.call({box, "set", c.shown[1]});
        ip.call({d.save_button(), "invoke"});
        ASSERT_TRUE(d.result) << c.lang;
        EXPECT_EQ((*d.result)["direction"], "1") << c.lang;
    }
    // The language outlives this test, and other tests compare Turkish texts, so it is put back.
    i18n::set_language("Türkçe");
}

TEST(SettingsGui, BuiltInPackageLocksTheMachineSource) {
    KELVIO_NEED_TK(ip);
    theme::apply(ip);
    tk::FakePrompter prompter;
    app::SettingsDialog d(ip, ".", json::Json{{"mcf", "x.mcf"}}, prompter, env(true));
    const auto& c = d.controls();
    // With the built-in package the form creates no MCF field at all, so code that reads
    // controls() must check for the key first; at("mcf") would throw here.
    EXPECT_EQ(c.count("mcf"), 0u);
    EXPECT_EQ(ip.call({c.at("profile"), "get"}), "Korumalı yerleşik makine");
    EXPECT_EQ(ip.call({c.at("profile"), "instate", "disabled"}), "1");
    EXPECT_EQ(ip.call({d.tabs().at("machine") + ".lock", "cget", "-text"}),
              "Kelvio yerleşik makine paketi — kaynak yolu kilitli");
    // Escape closes without an answer, which callers see as an empty result.
    ip.call({"event", "generate", d.window(), "<Escape>"});
    EXPECT_FALSE(d.result.has_value());
}
