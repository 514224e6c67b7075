// The rules of the administration commands (no Tk).
#include "app/main/admin_rules.hpp"

#include <exception>
#include <system_error>

#include "app/shell/config.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/machine/ppvault.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

namespace {

// Runs the password dialogs behind the administration commands and the tool lock. Each dialog is a
// chain of early returns: ask, check, and go on only if the answer holds, so the call that stores
// or rotates a password comes last. The administrator password is checked by opening the sealed
// post-processor file with it, and both change commands do this before asking for a new password.
// The tool password goes through the ToolAccess callbacks instead, which keeps these rules
// independent of the real machine package.
constexpr const char* DENIED = "Erişim reddedildi";
constexpr const char* UNCHANGED = "Parola değişmedi";

}  // namespace

// Only builds the path and does not test that the file exists; a missing file shows up later as a
// refused password. While the package is active, app_root plays no part.
fs::path admin_pp_file(bool package_active, const fs::path& admin_path, const fs::path& app_root) {
    if (package_active) return admin_path;
    return app_root / "machines" / MACHINE_FOLDER / MACHINE_PP;
}

bool admin_password_opens(const fs::path& pp_file, const Secret& password) {
    try {
        const PPFile pp = read_pp(pp_file, password);
        // Reading without an exception is not enough: protected_info must be present as well, or a
        // plain file would accept whatever was typed.
        return pp.protected_info.has_value();
    } catch (const std::exception&) {
        // A wrong password and an unreadable file both end here as false, so callers cannot tell
        // them apart. This is why the login message names both causes.
        return false;
    }
}

std::optional<Secret> admin_login(tk::Prompter& prompter, const fs::path& pp_file) {
    std::optional<Secret> password = prompter.ask_secret("Yönetici girişi", "Yönetici parolası:");
    if (!password) return std::nullopt;
    if (!admin_password_opens(pp_file, *password)) {
        prompter.error(DENIED, "Parola doğrulanamadı veya korumalı PP dosyası açılamadı.");
        return std::nullopt;
    }
    return password;
}

bool run_admin_password_change(tk::Prompter& prompter, const fs::path& pp_file, const std::string& pp_override,
                               const RotatePassword& rotate) {
    const std::optional<Secret> current =
        prompter.ask_secret("Yönetici parolasını değiştir", "Mevcut yönetici parolası:");
    if (!current) return false;
    if (!admin_password_opens(pp_file, *current)) {
        prompter.error(DENIED, "Mevcut parola doğrulanamadı.");
        return false;
    }
    const std::optional<Secret> fresh =
        prompter.ask_secret("Yeni yönetici parolası", "Yeni parola (en az 12 karakter):");
    if (!fresh) return false;
    // Checked before the repeat box, so nobody retypes a password that would be refused anyway.
    // Length is counted by char_count. The figure 12 is written out in the prompt and in the
    // message, so a change to MIN_PASSWORD_CHARS must be carried into both texts.
    if (fresh->char_count() < ppvault::MIN_PASSWORD_CHARS || *fresh == *current) {
        prompter.error(UNCHANGED, "Yeni parola en az 12 karakter olmalı ve mevcut paroladan farklı olmalı.");
        return false;
    }
    const std::optional<Secret> again = prompter.ask_secret("Yeni parolayı doğrula", "Yeni parolayı tekrar yazın:");
    if (!again) return false;
    if (!(*again == *fresh)) {
        prompter.error(UNCHANGED, "Yeni parolalar eşleşmedi.");
        return false;
    }
    std::vector<fs::path> extra;
    if (!pp_override.empty()) {
        std::error_code ec;
        const fs::path p = path_from_utf8(pp_override);
        // The error_code overload reports a failed lookup as false instead of throwing. An
        // override that is missing or is a folder is therefore left out, and the rotation goes
        // ahead with pp_file alone.
        if (fs::is_regular_file(p, ec)) extra.push_back(p);
    }
    try {
        // An empty std::function tests false, so the default argument selects the ppvault
        // rotation; calling it empty would throw. Either way the returned int is dropped, and
        // failure is signalled only by an exception.
        if (rotate) {
            rotate(pp_file, *current, *fresh, extra);
        } else {
            ppvault::rotate_password(pp_file, *current, *fresh, extra);
        }
    } catch (const std::exception& e) {
        prompter.error("Parola değiştirilemedi", marked_message(e));
        return false;
    }
    prompter.info("Parola değiştirildi",
                  "Bu kurulumdaki PP ve PP yedeği yeni parolayla korundu.\n"
                  "Önceden dağıtılmış setup ve dışa aktarılan kopyaların parolası değişmez.\n"
                  "Yeni parolanızı güvenli bir yerde saklayın.");
    return true;
}

// The lambdas capture nothing and ask machine_store on each call, so a ToolAccess kept for long
// still sees the current state.
ToolAccess process_tool_access() {
    ToolAccess a;
    a.package_active = [] { return machine_store::enabled(); };
    a.admin_path = [] { return machine_store::admin_path(); };
    a.password_is_set = [] { return machine_store::tool_password_is_set(); };
    a.authorized = [] { return machine_store::tools_authorized(); };
    a.current_password = [] { return machine_store::current_tool_password(); };
    a.authorize = [](const Secret& password) { machine_store::authorize_tools(password); };
    a.set_password = [](const Secret& admin, const Secret& fresh) { machine_store::set_tool_password(admin, fresh); };
    a.lock = [] { machine_store::lock_tools(); };
    return a;
}

bool run_tool_password_change(tk::Prompter& prompter, const ToolAccess& access) {
    if (!access.package_active()) {
        prompter.error("Takım parolası", "Korumalı makine paketi yüklenmedi.");
        return false;
    }
    // The administrator password is needed even when a tool password already exists; the old tool
    // password is never asked for.
    const std::optional<Secret> admin =
        prompter.ask_secret("Takım parolasını belirle / değiştir", "PP yönetici parolanız:");
    if (!admin) return false;
    if (!admin_password_opens(access.admin_path(), *admin)) {
        prompter.error(DENIED, "PP yönetici parolası doğrulanamadı.");
        return false;
    }
    const std::optional<Secret> fresh = prompter.ask_secret(
        "Yeni takım parolası", "Operatöre vereceğiniz takım parolası (en az 12 karakter):");
    if (!fresh) return false;
    const std::optional<Secret> again =
        prompter.ask_secret("Takım parolasını doğrula", "Yeni takım parolasını tekrar yazın:");
    if (!again) return false;
    if (!(*again == *fresh)) {
        prompter.error(UNCHANGED, "Takım parolaları eşleşmiyor.");
        return false;
    }
    try {
        access.set_password(*admin, *fresh);
    } catch (const std::exception& e) {
        prompter.error(UNCHANGED, marked_message(e));
        return false;
    }
    prompter.info("Takım parolası kaydedildi",
                  "Operatör bu ayrı parolayla takım değişikliklerini kaydedebilir ve şifreli takım dosyası "
                  "aktarabilir. PP yönetici parolanız değişmedi. Önceden dışa aktarılan dosyalar eski "
                  "parolalarıyla açılır.");
    return true;
}

ToolAuthorization authorize_tool_change(tk::Prompter& prompter, const ToolAccess& access) {
    ToolAuthorization out;
    if (!access.package_active()) {
        // With needed false, granted() is true although password stays empty, so a caller must not
        // read the password on the strength of granted() alone.
        out.needed = false;
        return out;
    }
    if (access.authorized()) {
        out.password = access.current_password();
        // Authorized without a password to hand out is not enough: control falls through and the
        // user is asked again.
        if (out.password) return out;
    }
    if (!access.password_is_set()) {
        prompter.error("Takım parolası gerekli",
                       "Takım parolası henüz belirlenmedi. Ayarlar → Takım parolası bölümünden PP yöneticisi "
                       "belirlemeli.");
        // needed is still true and password empty here, so granted() is false. The cancelled and
        // refused exits below give the same answer.
        return out;
    }
    std::optional<Secret> password = prompter.ask_secret("Takım parolası", "Takım kaydetme ve aktarım parolası:");
    if (!password) return out;
    try {
        access.authorize(*password);
    } catch (const std::exception&) {
        prompter.error(DENIED, "Takım parolası doğrulanamadı.");
        return out;
    }
    // The result is read back from the access object, not taken from the typed text. If it returns
    // nothing, the change stays ungranted even though authorize did not throw.
    out.password = access.current_password();
    return out;
}

}  // namespace kelvio::app
