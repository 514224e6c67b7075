// The settings dialog's rules, without a display.
#include <gtest/gtest.h>

#include "app/dialogs/settings.hpp"
#include "app/shell/i18n.hpp"

using namespace kelvio;
using namespace kelvio::app;
using Status = DistanceCheck::Status;
namespace fs = std::filesystem;

namespace {

// Builds the surroundings of a form without touching the disk: two profiles and a direction lookup
// that returns the given value, or throws for broken.mcf to play an unreadable machine file.
SettingsForm::Env env_with(double direction = 0, bool builtin = false) {
    SettingsForm::Env env;
    env.builtin = builtin;
    // The direction is captured by value because the function outlives this call inside the
    // returned Env.
    env.machine_direction = [direction](const std::string& mcf) -> double {
        if (mcf == "broken.mcf") throw std::runtime_error("okunamadı");
        return direction;
    };
    MachineProfile a;
    a.ident = "MX_340_70";
    a.name = "Dornhag MX";
    a.root = "/m/MX_340_70";
    a.mcf = "/m/MX_340_70/MX_340_70.mcf";
    a.tool = "/m/MX_340_70/MX_340_70.tool";
    a.pp = "/m/MX_340_70/MX_340_70.PP";
    a.post = "mx340_70";
    // The second profile differs in ident, name and machine file but shares the tool, PP and post
    // with the first. A form can therefore tell the two apart by the mcf path.
    MachineProfile b = a;
    b.ident = "B";
    b.name = "İkinci";
    b.mcf = "/m/B/B.mcf";
    env.profiles = {a, b};
    return env;
}

}  // namespace

TEST(SettingsForm, DistancesAreExactDecimals) {
    struct Case {
        const char* typed;
        Status status;
        const char* stored;
    };
    // The limit of two decimals counts the value, not the typed digits: "1.500" passes and keeps
    // its zeros, while "0.1250000" still has three that matter. Exponents are worked out exactly,
    // so 1.50e1 becomes 15.0 and 1e-3 has too many decimals. An empty field means zero.
    const Case cases[] = {
        {"0,25", Status::Ok, "0.25"},
        {"1.500", Status::Ok, "1.500"},
        {"1,50", Status::Ok, "1.50"},
        {"1e1", Status::Ok, "10"},
        {"1.50e1", Status::Ok, "15.0"},
        {"  2  ", Status::Ok, "2"},
        {"", Status::Ok, "0"},
        {".5", Status::Ok, "0.5"},
        {"007.5", Status::Ok, "7.5"},
        {"5e-2", Status::Ok, "0.05"},
        {"0,125", Status::TooManyDecimals, ""},
        {"1e-3", Status::TooManyDecimals, ""},
        {"0.1250000", Status::TooManyDecimals, ""},
        {"-1", Status::NotValid, ""},
        {"abc", Status::NotValid, ""},
        {"inf", Status::NotValid, ""},
        {"1e999", Status::NotValid, ""},
        {"1,2,3", Status::NotValid, ""},
    };
    for (const auto& c : cases) {
        DistanceCheck r = check_distance(c.typed);
        EXPECT_EQ(r.status, c.status) << c.typed;
        if (c.status == Status::Ok) {
            EXPECT_EQ(r.text, c.stored) << c.typed;
        }
    }
}

TEST(SettingsForm, SavingChecksBothDistancesWithTheirMessages) {
    json::Json cfg = {{"safety_extra", "0"}, {"depth_extra", "0"}};
    struct Case {
        const char* safety;
        const char* depth;
        const char* error;
    };
    const Case cases[] = {
        {"-1", "0", "Güvenlik mesafesine sıfır veya daha büyük geçerli bir sayı yazın."},
        {"0,125", "0", "Güvenlik mesafesi en fazla 2 ondalık basamak olabilir."},
        {"0", "-1", "Ek dalma sıfır veya daha büyük, en fazla 2 ondalık basamaklı olmalı."},
        {"0", "0.001", "Ek dalma sıfır veya daha büyük, en fazla 2 ondalık basamaklı olmalı."},
        {"x", "-1", "Güvenlik mesafesine sıfır veya daha büyük geçerli bir sayı yazın."},  // the first wins
    };
    // Safety is checked before depth, so with both wrong its message is the one shown. It has
    // separate messages for an invalid number and for too many decimals; depth uses one for both.
    for (const auto& c : cases) {
        // A new form for each case, so an error left by the previous one cannot pass for this one.
        SettingsForm f(cfg, env_with());
        f.safety_extra = c.safety;
        f.depth_extra = c.depth;
        EXPECT_FALSE(f.save().has_value()) << c.safety << " / " << c.depth;
        EXPECT_EQ(f.error(), c.error);
        EXPECT_EQ(f.safety_extra, c.safety);  // the user's texts stay
    }
    SettingsForm ok(cfg, env_with());
    ok.safety_extra = "";
    ok.depth_extra = "0,5";
    auto r = ok.save();
    ASSERT_TRUE(r);
    // The saved texts are the normalised ones: the empty field is written as "0" and the comma as
    // a point.
    EXPECT_EQ((*r)["safety_extra"], "0");
    EXPECT_EQ((*r)["depth_extra"], "0.5");
}

TEST(SettingsForm, StartDirection) {
    struct Case {
        const char* stored;  // nullptr: key missing
        const char* mcf;
        double machine;
        const char* shown;
    };
    // A stored "0" or "1" wins over the machine file. "MCF", "2" and a missing key take the
    // machine's direction instead. If that file cannot be read the form falls back to left,
    // although the last case would have returned 1.
    const Case cases[] = {
        {"MCF", "a.mcf", 1, "Sağ"}, {nullptr, "a.mcf", 1, "Sağ"}, {"2", "a.mcf", 0, "Sol"},
        {"2", "a.mcf", 1, "Sağ"},   {"1", "a.mcf", 0, "Sağ"},     {"0", "a.mcf", 1, "Sol"},
        {"MCF", "broken.mcf", 1, "Sol"},
    };
    for (const auto& c : cases) {
        json::Json cfg = {{"mcf", c.mcf}};
        // A null pointer leaves the key out altogether, which is not the same as storing an empty
        // value.
        if (c.stored) cfg["direction"] = c.stored;
        SettingsForm f(cfg, env_with(c.machine));
        EXPECT_EQ(f.direction, c.shown) << (c.stored ? c.stored : "-") << " " << c.mcf;
        auto r = f.save();
        ASSERT_TRUE(r);
        // Saving writes the direction that was shown as "0" or "1". A stored "MCF" or "2" is thus
        // replaced by the resolved value.
        EXPECT_EQ((*r)["direction"], std::string(c.shown) == "Sağ" ? "1" : "0");
    }
}

// The window offers and shows the directions in its language; the stored
// value does not depend on it.
TEST(SettingsForm, TheDirectionIsShownInTheWindowsLanguageAndStoredAsOneValue) {
    const struct {
        const char* language;
        std::vector<std::string> choices;
    } cases[] = {
        {"Türkçe", {"Sol", "Sağ"}},
        {"English", {"Left", "Right"}},
        {"Deutsch", {"Links", "Rechts"}},
    };
    for (const auto& c : cases) {
        i18n::set_language(c.language);
        EXPECT_EQ(SettingsForm::direction_choices(), c.choices) << c.language;
        // The form starts on the opposite side, so the choice has to change something. With i = 0
        // it is stored as "1", shows the second choice, takes the first and saves "0".
        for (std::size_t i = 0; i < c.choices.size(); ++i) {
            SettingsForm f({{"mcf", "a.mcf"}, {"direction", i == 0 ? "1" : "0"}}, env_with());
            EXPECT_EQ(f.shown_direction(), c.choices[1 - i]) << c.language;
            f.take_shown_direction(c.choices[i]);
            auto r = f.save();
            ASSERT_TRUE(r);
            EXPECT_EQ((*r)["direction"], i == 0 ? "0" : "1") << c.language;
        }
        // A text that is no direction leaves the choice as it was.
        SettingsForm f({{"mcf", "a.mcf"}, {"direction", "1"}}, env_with());
        f.take_shown_direction("Oben");
        // The direction field keeps the Turkish word in any window language; translation happens
        // on the way in and out.
        EXPECT_EQ(f.direction, "Sağ") << c.language;
    }
    // The language is shared by the whole process, so it is put back for the tests that compare
    // Turkish texts.
    i18n::set_language("Türkçe");
}

// The settings hold paths as UTF-8 text: a profile in a folder with Turkish
// letters is found from the stored machine file and gives its files as the
// same text (on Windows a narrow path is in the ANSI code page, which has
// no "ş" or "ı").
TEST(SettingsForm, ProfilesInFoldersWithTurkishNames) {
    auto env = env_with();
    MachineProfile c = env.profiles[0];
    c.ident = "Ç";
    c.name = "Şişli hattı";
    c.root = fs::path(u8"/m/Şişli ı");
    c.mcf = fs::path(u8"/m/Şişli ı/Ç.mcf");
    c.tool = fs::path(u8"/m/Şişli ı/Ç.tool");
    c.pp = fs::path(u8"/m/Şişli ı/Ç.PP");
    env.profiles.push_back(c);

    SettingsForm stored(json::Json{{"mcf", "/m/Şişli ı/Ç.mcf"}}, env);
    EXPECT_EQ(stored.profile_choice, "Şişli hattı · Ç");

    // Starts on another profile, so that the three paths checked below must come from the choice
    // and not from the stored settings.
    SettingsForm f(json::Json{{"mcf", "/m/B/B.mcf"}}, env);
    f.choose_profile("Şişli hattı · Ç");
    EXPECT_EQ(f.mcf, "/m/Şişli ı/Ç.mcf");
    EXPECT_EQ(f.copy()["machine_tool"], "/m/Şişli ı/Ç.tool");
    EXPECT_EQ(f.copy()["pp_override"], "/m/Şişli ı/Ç.PP");
}

TEST(SettingsForm, ProfilesUnknownKeysAndTheBuiltInPackage) {
    json::Json cfg = {{"mcf", "/m/B/B.mcf"}, {"order", "jbx"}, {"last_job", "/j/a.jbx"}, {"machine_name", "  Hat 1 "}};
    // A copy to compare against later, as the form is given cfg itself.
    const json::Json before = cfg;
    {
        SettingsForm f(cfg, env_with());
        EXPECT_EQ(f.profile_names(), (std::vector<std::string>{"Dornhag MX · MX_340_70", "İkinci · B"}));
        EXPECT_EQ(f.profile_choice, "İkinci · B");
        f.choose_profile("Dornhag MX · MX_340_70");
        EXPECT_EQ(f.mcf, "/m/MX_340_70/MX_340_70.mcf");
        EXPECT_EQ(f.copy()["machine_post"], "mx340_70");
        EXPECT_EQ(f.copy()["pp_override"], "/m/MX_340_70/MX_340_70.PP");
        // The caller's map is never touched (cancelling drops the copy).
        EXPECT_EQ(cfg, before);
        // Keys the form has no field for pass through a save unchanged, and the machine name is
        // trimmed. The language is filled in although the settings had none.
        auto r = f.save();
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)["order"], "jbx");
        EXPECT_EQ((*r)["last_job"], "/j/a.jbx");
        EXPECT_EQ((*r)["machine_profile"], "MX_340_70");
        EXPECT_EQ((*r)["machine_name"], "Hat 1");
        EXPECT_EQ((*r)["language"], "Türkçe");
    }
    {
        // An empty machine file matches no profile, yet the form can still be saved, with the
        // missing order set to "auto".
        SettingsForm none(json::Json{{"mcf", ""}}, env_with());
        EXPECT_EQ(none.profile_choice, "");
        auto r = none.save();
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)["order"], "auto");
    }
    {
        auto env = env_with(0, true);
        // Stands in for the step that forces the built-in machine's values over whatever the
        // settings hold.
        env.fixed_config = [](const json::Json& c) {
            json::Json out = c;
            out["mcf"] = "kelvio-machine://MX_340_70/MX_340_70.mcf";
            out["machine_profile"] = "MX_340_70";
            return out;
        };
        SettingsForm f(cfg, env);
        EXPECT_EQ(f.profile_choice, "Korumalı yerleşik makine");
        // With the built-in machine both choices must have no effect: the form keeps the mcf it
        // was given, and no profile values enter the copy. The fixed values appear in the saved
        // result.
        f.choose_profile("Dornhag MX · MX_340_70");
        f.choose_mcf("/else/where.mcf");
        EXPECT_EQ(f.mcf, "/m/B/B.mcf");
        EXPECT_FALSE(f.copy().contains("machine_post"));
        auto r = f.save();
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)["mcf"], "kelvio-machine://MX_340_70/MX_340_70.mcf");
        EXPECT_EQ((*r)["machine_profile"], "MX_340_70");
    }
}
