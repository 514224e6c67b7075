// The administration commands' prompts and checks: administrator login,
// administrator and tool password changes and tool authorisation.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/main/admin_rules.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/machine/ppvault.hpp"
#include "support/common.hpp"
#include "tk/fakes.hpp"

using namespace kelvio;
using namespace kelvio::app;
namespace fs = std::filesystem;
using tk::FakePrompter;

namespace {

const std::string ADMIN = "yonetici-parola-1";  // 17 characters
const std::string NEW12 = "yeni-parola1";       // exactly 12
const std::string NEW11 = "yeni-parol1";        // 11

using Answers = std::vector<std::optional<std::string>>;

// Queues the answers in the order the boxes will ask for them. A nullopt entry plays the user
// cancelling that box, which is how the cancel cases below are written.
void script(FakePrompter& p, const Answers& answers) {
    for (const auto& a : answers) p.answer(a);
}

// Keeps the order in which the password boxes were shown, so a comparison with this list checks
// the sequence of prompts as well as their wording.
std::vector<std::string> secret_titles(const FakePrompter& p) {
    std::vector<std::string> out;
    for (const auto& c : p.of_kind("secret")) out.push_back(c.title);
    return out;
}

// The one message box a command showed ("" when none).
std::string only_message(const FakePrompter& p) {
    // A box is flattened to kind|title|text so that one string comparison covers all three. A
    // command that reports twice yields "several", which matches no expected message, so a
    // duplicate box fails the test instead of hiding behind the last one.
    std::string out;
    int n = 0;
    for (const auto& c : p.calls)
        if (c.kind == "info" || c.kind == "warning" || c.kind == "error") {
            out = c.kind + "|" + c.title + "|" + c.text;
            ++n;
        }
    return n > 1 ? "several" : out;
}

// Shared ground for the tests: sealed() and plain() write real PP files into a temporary
// directory, and the commands under test run against them with scripted answers instead of a user.
// GoogleTest builds a new fixture for each test, so files and queued answers never carry over from
// one test to the next, though they do between the cases of a loop inside one test.
class AdminRules : public ::testing::Test {
protected:
    // The tests seal and open files many times, so key derivation runs with 2 iterations here.
    // Being the first member, it is in place before the others are built and is destroyed after
    // them.
    crypto::ScopedKdfIterations fast{2};
    kelvio::test::TempDir tmp{"kelvio-admin"};
    FakePrompter prompter;

    // Writes a minimal one-script package protected by the given password. plain() writes the same
    // content without a password, so the two differ only in the seal.
    fs::path sealed(const std::string& name, const std::string& password = ADMIN) {
        PPFile pp;
        pp.container_version = "1.1.0";
        pp.scripts = {{"main.qs", "version = \"1.0\";\n"}};
        pp.password = Secret(password);
        return write_pp(pp, tmp.path() / name);
    }
    fs::path plain(const std::string& name) {
        PPFile pp;
        pp.container_version = "1.1.0";
        pp.scripts = {{"main.qs", "version = \"1.0\";\n"}};
        return write_pp(pp, tmp.path() / name);
    }
};

TEST_F(AdminRules, AdministrationFileFollowsThePackage) {
    // With the flag true, the given data path comes back unchanged. With it false, that path is
    // ignored and the PP file is looked for below the root directory.
    EXPECT_EQ(admin_pp_file(true, "/inst/data/admin.dat", "/root"), fs::path("/inst/data/admin.dat"));
    EXPECT_EQ(admin_pp_file(false, "/inst/data/admin.dat", "/root"),
              fs::path("/root") / "machines" / "MX_340_70" / "MX_340_70.PP");
}

TEST_F(AdminRules, LoginOpensOnlyASealedFileWithItsPassword) {
    const fs::path good = sealed("MX.PP");
    const fs::path unsealed = plain("plain.PP");
    // A wrong password, an unsealed file and a missing file share this one text, so the box does
    // not tell the user which of them happened.
    const std::string denied =
        "error|Erişim reddedildi|Parola doğrulanamadı veya korumalı PP dosyası açılamadı.";
    struct Case {
        const char* name;
        fs::path file;
        std::optional<std::string> typed;
        bool opens;
        std::string message;
    } cases[] = {
        {"right password", good, ADMIN, true, ""},
        {"wrong password", good, std::string("yanlis-parola-99"), false, denied},
        {"never sealed", unsealed, ADMIN, false, denied},
        {"missing file", tmp.path() / "none.PP", ADMIN, false, denied},
        {"cancelled", good, std::nullopt, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrompter p;
        p.answer(c.typed);
        const auto got = admin_login(p, c.file);
        EXPECT_EQ(got.has_value(), c.opens);
        if (got) {
            EXPECT_EQ(got->view(), ADMIN);
        }
        // Exactly one password box is expected in every case. Even a missing or unsealed file is
        // refused only after the user has typed something.
        EXPECT_EQ(secret_titles(p), std::vector<std::string>{"Yönetici girişi"});
        EXPECT_EQ(p.of_kind("secret")[0].text, "Yönetici parolası:");
        EXPECT_EQ(only_message(p), c.message);
    }
}

TEST_F(AdminRules, AdministratorPasswordRefusalsLeaveTheFileAsItWas) {
    // Common start of the refusals that come after the current password was accepted. A wrong
    // current password has its own title instead.
    const std::string unchanged = "error|Parola değişmedi|";
    struct Case {
        const char* name;
        Answers answers;
        // The number of boxes shows where the dialogue stopped: 1 when the current password fails,
        // 2 when the new one is too short or unchanged, and 3 when the confirmation differs. The
        // length check therefore comes before the user is asked to repeat the password.
        std::size_t asked;  // secret boxes shown
        std::string message;
    } cases[] = {
        {"wrong current", {std::string("yanlis-parola-99")}, 1, "error|Erişim reddedildi|Mevcut parola doğrulanamadı."},
        {"eleven characters", {ADMIN, NEW11}, 2,
         unchanged + "Yeni parola en az 12 karakter olmalı ve mevcut paroladan farklı olmalı."},
        {"same as current", {ADMIN, ADMIN}, 2,
         unchanged + "Yeni parola en az 12 karakter olmalı ve mevcut paroladan farklı olmalı."},
        {"confirmation differs", {ADMIN, NEW12, std::string("yeni-parola2")}, 3, unchanged + "Yeni parolalar eşleşmedi."},
        {"cancel current", {std::nullopt}, 1, ""},
        {"cancel new", {ADMIN, std::nullopt}, 2, ""},
        {"cancel confirmation", {ADMIN, NEW12, std::nullopt}, 3, ""},
    };
    const fs::path pp = sealed("MX.PP");
    // Read once before the loop and compared after each case, so the refusals must leave the file
    // byte for byte the same and every case starts from the same seal.
    const std::string before = read_file(pp);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePrompter p;
        script(p, c.answers);
        bool rotated = false;
        // The callback takes the place of the real re-sealing and only records that it was
        // reached. Its generic parameters accept whatever the command passes. The empty third
        // argument means no override file.
        EXPECT_FALSE(run_admin_password_change(p, pp, "", [&](auto&&...) {
            rotated = true;
            return 0;
        }));
        EXPECT_FALSE(rotated);
        EXPECT_EQ(p.of_kind("secret").size(), c.asked);
        EXPECT_EQ(only_message(p), c.message);
        EXPECT_EQ(read_file(pp), before);
    }
}

TEST_F(AdminRules, TwelveCharactersReSealTheFileItsBackupAndTheOverride) {
    const fs::path pp = sealed("MX.PP");
    // The backup is never named to the command below, which receives only the PP file and the
    // override. It has to find MX.PP.bak next to MX.PP by itself.
    const fs::path bak = sealed("MX.PP.bak");
    const fs::path over = sealed("override.PP");
    script(prompter, {ADMIN, NEW12, NEW12});
    // No callback is passed, so the real re-sealing runs. The assertion ends the test on failure
    // because the checks after it describe a completed change.
    ASSERT_TRUE(run_admin_password_change(prompter, pp, utf8_of(fs::path(over))));

    EXPECT_EQ(secret_titles(prompter),
              (std::vector<std::string>{"Yönetici parolasını değiştir", "Yeni yönetici parolası", "Yeni parolayı doğrula"}));
    EXPECT_EQ(prompter.of_kind("secret")[1].text, "Yeni parola (en az 12 karakter):");
    EXPECT_EQ(only_message(prompter),
              "info|Parola değiştirildi|Bu kurulumdaki PP ve PP yedeği yeni parolayla korundu.\n"
              "Önceden dağıtılmış setup ve dışa aktarılan kopyaların parolası değişmez.\n"
              "Yeni parolanızı güvenli bir yerde saklayın.");
    // Both directions matter: the new password must open each of the three files, and the old one
    // must no longer open any of them.
    for (const fs::path& f : {pp, bak, over}) {
        SCOPED_TRACE(utf8_of(f.filename()));
        EXPECT_TRUE(admin_password_opens(f, Secret(NEW12)));
        EXPECT_FALSE(admin_password_opens(f, Secret(ADMIN)));
    }
}

// Every box the password change raises, refused or done, reads in each of
// the other languages: its title and its text are rows of the translation
// table, not Turkish left in a translated window.
TEST_F(AdminRules, EveryBoxOfThePasswordChangeReadsInEveryLanguage) {
    const fs::path pp = sealed("MX.PP");
    // The order counts because all flows work on the same file. The first three are refused and
    // leave it under ADMIN; after the fourth, ADMIN would no longer get past the first box.
    const Answers flows[] = {
        {std::string("yanlis-parola-99")},
        {ADMIN, NEW11},
        {ADMIN, NEW12, std::string("yeni-parola2")},
        {ADMIN, NEW12, NEW12},  // last: the password changes
    };
    std::vector<tk::PromptCall> shown;
    for (const auto& answers : flows) {
        FakePrompter p;
        script(p, answers);
        run_admin_password_change(p, pp, "");
        shown.insert(shown.end(), p.calls.begin(), p.calls.end());
    }
    // The boxes add up as 1 + 2 + 3 + 3 = 9, plus one message per flow. Fixing the total ensures
    // the loops below check every box and do not pass on a flow that ended early.
    ASSERT_EQ(shown.size(), 13u);  // 9 password boxes and 4 messages
    for (const auto& lang : i18n::LANGUAGES) {
        // The texts are written in the source language, so there is nothing to look up for it.
        if (lang == i18n::SOURCE_LANGUAGE) continue;
        for (const auto& c : shown)
            for (const std::string& text : {c.title, c.text})
                EXPECT_TRUE(i18n::untranslated_parts(text, lang).empty()) << lang << ": \"" << text << "\"";
    }
}

TEST_F(AdminRules, OverrideThatIsMissingIsLeftOutAndAFailedResealChangesNothing) {
    const fs::path pp = sealed("MX.PP");
    std::vector<fs::path> extra_seen;
    script(prompter, {ADMIN, NEW12, NEW12});
    // gone.PP is never created. The callback notes the extra files it was given before it throws,
    // so the test can see that the missing override was dropped. The exception must end as an
    // error box carrying its own text and a false result, not escape to the caller.
    EXPECT_FALSE(run_admin_password_change(prompter, pp, utf8_of(tmp.path() / "gone.PP"),
                                           [&](const fs::path&, const Secret&, const Secret&,
                                               const std::vector<fs::path>& extra) -> int {
                                               extra_seen = extra;
                                               throw IoError("Disk dolu.");
                                           }));
    EXPECT_TRUE(extra_seen.empty());
    EXPECT_EQ(only_message(prompter), "error|Parola değiştirilemedi|Disk dolu.");
    EXPECT_TRUE(admin_password_opens(pp, Secret(ADMIN)));

    // A plain override cannot be re-sealed: the rotation refuses all of it.
    const fs::path unsealed = plain("plain.PP");
    // A new prompter, because the fixture's one still holds the boxes of the first half and would
    // spoil the count of errors.
    FakePrompter p;
    script(p, {ADMIN, NEW12, NEW12});
    EXPECT_FALSE(run_admin_password_change(p, pp, utf8_of(unsealed)));
    EXPECT_EQ(p.of_kind("error").size(), 1u);
    EXPECT_EQ(p.of_kind("error")[0].title, "Parola değiştirilemedi");
    // MX.PP could have been re-sealed on its own, yet it still opens with the old password: one
    // file that cannot be re-sealed stops the change for all.
    EXPECT_TRUE(admin_password_opens(pp, Secret(ADMIN)));
}

// A tool password store in memory with the machine store's rules.
struct FakeStore {
    bool active = true;
    fs::path admin;
    std::optional<std::string> tool_password;
    bool authorized = false;
    std::vector<std::string> set_calls;

    // The functions capture this, so the store must outlive the returned ToolAccess and must not
    // be moved meanwhile. They read the fields when called, so later changes to the store are
    // seen.
    ToolAccess access() {
        ToolAccess a;
        a.package_active = [this] { return active; };
        a.admin_path = [this] { return admin; };
        a.password_is_set = [this] { return tool_password.has_value(); };
        a.authorized = [this] { return authorized; };
        a.current_password = [this]() -> std::optional<Secret> {
            if (!authorized) return std::nullopt;
            // Dereferencing relies on authorized being true only while a tool password is set. A
            // test that sets authorized by hand must set tool_password too.
            return Secret(*tool_password);
        };
        a.authorize = [this](const Secret& s) {
            // Cleared before the comparison, so a failed attempt also ends an authorisation
            // granted earlier.
            authorized = false;
            if (!tool_password || s.view() != *tool_password) throw PermissionDenied("Takım parolası hatalı.");
            authorized = true;
        };
        a.set_password = [this](const Secret& adm, const Secret& fresh) {
            // Recorded before the checks, so a refused call is listed as well. An empty list
            // proves that the command never got as far as the store.
            set_calls.push_back(std::string(adm.view()) + "/" + std::string(fresh.view()));
            if (fresh.char_count() < 12 || fresh == adm)
                throw InvalidValue("Takım parolası en az 12 karakter olmalı ve PP parolasından farklı olmalı.");
            tool_password = std::string(fresh.view());
            // A new password ends the current authorisation, and the operator has to enter the new
            // one.
            authorized = false;
        };
        a.lock = [this] { authorized = false; };
        return a;
    }
};

TEST_F(AdminRules, ToolPasswordCommand) {
    const std::string TOOL = "operator-pass-1";
    struct Case {
        const char* name;
        bool active;
        Answers answers;
        // In the "store refuses" case ADMIN is typed three times. It passes the login and matches
        // its confirmation, so all 3 boxes appear. At 17 characters it is long enough, and the
        // store rejects it only for equalling the administrator password. The command shows the
        // store's text as its message.
        std::size_t asked;
        std::string message;
        bool stored;
    } cases[] = {
        {"no package", false, {}, 0, "error|Takım parolası|Korumalı makine paketi yüklenmedi.", false},
        {"admin wrong", true, {std::string("yanlis-parola-99")}, 1,
         "error|Erişim reddedildi|PP yönetici parolası doğrulanamadı.", false},
        {"confirmation differs", true, {ADMIN, TOOL, std::string("operator-pass-2")}, 3,
         "error|Parola değişmedi|Takım parolaları eşleşmiyor.", false},
        {"store refuses", true, {ADMIN, ADMIN, ADMIN}, 3,
         "error|Parola değişmedi|Takım parolası en az 12 karakter olmalı ve PP parolasından farklı olmalı.", false},
        {"cancelled", true, {ADMIN, std::nullopt}, 2, "", false},
        {"stored", true, {ADMIN, TOOL, TOOL}, 3,
         "info|Takım parolası kaydedildi|Operatör bu ayrı parolayla takım değişikliklerini kaydedebilir ve "
         "şifreli takım dosyası aktarabilir. PP yönetici parolanız değişmedi. Önceden dışa aktarılan dosyalar "
         "eski parolalarıyla açılır.",
         true},
    };
    const fs::path admin = sealed("admin.dat");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store per case keeps a stored password from reaching the next one. The sealed
        // administration file can be shared because every case expects it to open with ADMIN.
        FakeStore store;
        store.active = c.active;
        store.admin = admin;
        FakePrompter p;
        script(p, c.answers);
        EXPECT_EQ(run_tool_password_change(p, store.access()), c.stored);
        EXPECT_EQ(p.of_kind("secret").size(), c.asked);
        EXPECT_EQ(only_message(p), c.message);
        EXPECT_EQ(store.tool_password.has_value(), c.stored);
        if (c.stored) {
            EXPECT_EQ(secret_titles(p), (std::vector<std::string>{"Takım parolasını belirle / değiştir",
                                                                  "Yeni takım parolası", "Takım parolasını doğrula"}));
            // Exactly one call, with the administrator password first and the tool password
            // second.
            EXPECT_EQ(store.set_calls, std::vector<std::string>{ADMIN + "/" + TOOL});
        }
    }
}

TEST_F(AdminRules, ToolPasswordNeedsASealedAdministrationFile) {
    FakeStore store;
    // The file has no seal, so no typed password may count as the administrator's, and the store
    // must not be reached.
    store.admin = plain("admin.dat");
    script(prompter, {std::string("beliebig-passwort")});
    EXPECT_FALSE(run_tool_password_change(prompter, store.access()));
    EXPECT_EQ(only_message(prompter), "error|Erişim reddedildi|PP yönetici parolası doğrulanamadı.");
    EXPECT_TRUE(store.set_calls.empty());
}

TEST_F(AdminRules, ToolAuthorisation) {
    const std::string TOOL = "operator-pass-1";
    struct Case {
        const char* name;
        bool active;
        bool set;
        bool authorized;
        std::optional<std::string> typed;
        bool granted;
        std::size_t asked;
        std::string message;
    } cases[] = {
        {"no package", false, false, false, std::nullopt, true, 0, ""},
        {"already authorised", true, true, true, std::nullopt, true, 0, ""},
        {"no password yet", true, false, false, std::nullopt, false, 0,
         "error|Takım parolası gerekli|Takım parolası henüz belirlenmedi. Ayarlar → Takım parolası bölümünden "
         "PP yöneticisi belirlemeli."},
        {"cancelled", true, true, false, std::nullopt, false, 1, ""},
        {"wrong", true, true, false, std::string("operator-pass-9"), false, 1,
         "error|Erişim reddedildi|Takım parolası doğrulanamadı."},
        {"right", true, true, false, TOOL, true, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeStore store;
        store.active = c.active;
        if (c.set) store.tool_password = TOOL;
        store.authorized = c.authorized;
        FakePrompter p;
        // An answer is queued only where a box is expected. The other cases must be decided
        // without asking.
        if (c.asked) p.answer(c.typed);
        const ToolAuthorization got = authorize_tool_change(p, store.access());
        EXPECT_EQ(got.granted(), c.granted);
        // needed follows the package alone, so it stays true when the user cancels or is refused.
        // Without a package the change is granted with nothing to prove.
        EXPECT_EQ(got.needed, c.active);
        // The caller gets the password back even when the store was already authorised and no box
        // was shown.
        if (c.active && c.granted) {
            ASSERT_TRUE(got.password.has_value());
            EXPECT_EQ(got.password->view(), TOOL);
        }
        EXPECT_EQ(p.of_kind("secret").size(), c.asked);
        if (c.asked) {
            EXPECT_EQ(p.of_kind("secret")[0].text, "Takım kaydetme ve aktarım parolası:");
        }
        EXPECT_EQ(only_message(p), c.message);
    }
}

TEST_F(AdminRules, EachOpeningOfTheToolWindowAsksAgainAfterTheLock) {
    const std::string TOOL = "operator-pass-1";
    FakeStore store;
    store.tool_password = TOOL;
    const ToolAccess access = store.access();
    // Each opening queues one answer but asks for authorisation twice. The second request must
    // succeed from the state kept in the store, and the lock then clears it.
    for (int opening = 0; opening < 2; ++opening) {
        prompter.answer(std::optional<std::string>(TOOL));
        EXPECT_TRUE(authorize_tool_change(prompter, access).granted());
        EXPECT_TRUE(authorize_tool_change(prompter, access).granted());  // second change: no box
        access.lock();  // the window closed
    }
    // Four requests, two boxes: one for each opening. Without the lock there would be one, and
    // without the kept authorisation there would be four.
    EXPECT_EQ(prompter.of_kind("secret").size(), 2u);
}

}  // namespace
