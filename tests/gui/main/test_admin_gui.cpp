// The main window's administration commands against a real display: the
// refusals of a development run without the built-in package and the tool
// database window opened and closed from the main window.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <functional>

#include "app/main/main.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "support/gui.hpp"
#include "support/main_window.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
using kelvio::testing::MainWindowDriver;
namespace fs = std::filesystem;

namespace {

class MainAdminGui : public kelvio::testing::MainWindowTest {
protected:
};

// The top-level windows below the root other than `except`.
std::vector<std::string> toplevels(tk::Interp& ip) {
    std::vector<std::string> out;
    for (const std::string& c : ip.split_list(ip.call({"winfo", "children", "."})))
        if (ip.call({"winfo", "class", c}) == "Toplevel") out.push_back(c);
    return out;
}

}  // namespace

TEST_F(MainAdminGui, WithoutThePackageTheAdministrationRefusesBeforeChangingAnything) {
    KELVIO_NEED_TK(ip);
    ASSERT_FALSE(machine_store::enabled());
    MainWindowDriver w(ip, "", prompter);
    kelvio::testing::settle(ip);
    prompter.calls.clear();

    EXPECT_EQ(w.admin_pp_file(), app_root() / "machines" / "MX_340_70" / "MX_340_70.PP");
    const json::Json before = w.cfg();

    // The development tree holds no sealed post: the login is refused.
    prompter.answer(std::optional<std::string>("irgendein-passwort"));
    w.edit_postprocessor();
    prompter.answer(std::optional<std::string>("irgendein-passwort"));
    w.change_admin_password();
    w.change_tool_password();  // stops at once: nothing is asked
    const ToolAuthorization auth = w.authorize_tool_change();
    EXPECT_FALSE(auth.needed);
    EXPECT_TRUE(auth.granted());

    ASSERT_EQ(prompter.of_kind("secret").size(), 2u);
    EXPECT_EQ(prompter.of_kind("secret")[0].title, "Yönetici girişi");
    EXPECT_EQ(prompter.of_kind("secret")[1].title, "Yönetici parolasını değiştir");
    const auto errors = prompter.of_kind("error");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].text, "Parola doğrulanamadı veya korumalı PP dosyası açılamadı.");
    EXPECT_EQ(errors[1].text, "Mevcut parola doğrulanamadı.");
    EXPECT_EQ(errors[2].title, "Takım parolası");
    EXPECT_EQ(errors[2].text, "Korumalı makine paketi yüklenmedi.");
    EXPECT_EQ(w.cfg(), before);
    EXPECT_TRUE(toplevels(ip).empty());
}

TEST_F(MainAdminGui, ToolDatabaseOpensOnTheSetUpsToolsAndNeedsAMachine) {
    KELVIO_NEED_TK(ip);
    MainWindowDriver w(ip, "", prompter);
    kelvio::testing::settle(ip);
    ASSERT_NE(w.setup(), nullptr);
    const std::size_t tools = w.setup()->tools.size();
    prompter.calls.clear();

    // Close the window as soon as it shows.
    std::string seen_title;
    kelvio::testing::DriveWhen drive(
        ip, [&] { return !toplevels(ip).empty(); },
        [&] {
            const auto open = toplevels(ip);
            seen_title = ip.call({"wm", "title", open.back()});
            for (const auto& t : open) ip.call({"destroy", t});
        },
        [&] {
            for (const auto& t : toplevels(ip)) ip.call({"destroy", t});
        });
    w.show_tools();  // returns when the window has closed
    EXPECT_EQ(seen_title.rfind("Takım veritabanı", 0), 0u) << seen_title;
    EXPECT_FALSE(machine_store::tools_authorized());
    EXPECT_TRUE(prompter.calls.empty());

    // After a save the set-up's tools are read again.
    w.tools_saved();
    ASSERT_NE(w.setup(), nullptr);
    EXPECT_EQ(w.setup()->tools.size(), tools);
    EXPECT_TRUE(prompter.calls.empty());

    w.presenter().use_machine(std::nullopt);
    w.show_tools();
    ASSERT_EQ(prompter.of_kind("error").size(), 1u);
    EXPECT_EQ(prompter.of_kind("error")[0].title, "Takımlar");
    EXPECT_EQ(prompter.of_kind("error")[0].text, "Makine yüklenemedi (Ayarlar).");
    EXPECT_TRUE(toplevels(ip).empty());
}
