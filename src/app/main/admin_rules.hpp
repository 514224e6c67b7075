#pragma once
// The rules of the main window's administration commands, without Tk: which
// post-processor file the administration works on, the order in which the
// password boxes are asked, and the checks and messages between them.
//
// Every password is typed into a masked box (Prompter::ask_secret) and held
// as a Secret only for as long as its command runs; none is shown, logged
// or put into a message. A cancelled box ends the command without a message.
// No command changes anything before its last check has passed.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelvio/base/secret.hpp"
#include "tk/prompter.hpp"

namespace kelvio::app {

// The post-processor file of the administration: the built-in package's
// sealed admin file while the package is active, else the machines folder's
// MX_340_70.PP under the application root.
std::filesystem::path admin_pp_file(bool package_active, const std::filesystem::path& admin_path,
                                    const std::filesystem::path& app_root);

// Whether the password opens the post-processor file. A file that cannot be
// read, or that carries no password protection (it would open with any
// password at all), never counts as opened.
bool admin_password_opens(const std::filesystem::path& pp_file, const Secret& password);

// Administrator login: asks the password and checks it against the file.
// The password on success; nothing when cancelled or refused (the refusal
// shown in an error box).
std::optional<Secret> admin_login(tk::Prompter& prompter, const std::filesystem::path& pp_file);

// Re-seals a file, its backups and the extra files (all or nothing).
using RotatePassword = std::function<int(const std::filesystem::path& path, const Secret& old_password,
                                         const Secret& new_password,
                                         const std::vector<std::filesystem::path>& extra)>;

// The administrator password change on `pp_file`; `pp_override` is the
// setting of that name (an existing file is re-sealed too). `rotate`
// defaults to the sealed-file module's rotation. True when the password was
// changed (the confirmation shown).
bool run_admin_password_change(tk::Prompter& prompter, const std::filesystem::path& pp_file,
                               const std::string& pp_override, const RotatePassword& rotate = {});

// The operator tool password of the built-in machine package.
struct ToolAccess {
    std::function<bool()> package_active;
    std::function<std::filesystem::path()> admin_path;
    std::function<bool()> password_is_set;
    std::function<bool()> authorized;
    std::function<std::optional<Secret>()> current_password;
    std::function<void(const Secret& password)> authorize;  // throws when refused
    std::function<void(const Secret& admin_password, const Secret& new_password)> set_password;  // throws
    std::function<void()> lock;
};
// The process's machine package.
ToolAccess process_tool_access();

// Sets or changes the operator tool password. True when it was stored.
bool run_tool_password_change(tk::Prompter& prompter, const ToolAccess& access);

// The answer to the tool database window before it stores a change.
struct ToolAuthorization {
    bool needed = true;               // false: no package, no password needed
    std::optional<Secret> password;   // the operator tool password when granted
    bool granted() const { return !needed || password.has_value(); }
};
// Asks for the tool password unless tools are already authorised in this
// opening of the window (or no package is active).
ToolAuthorization authorize_tool_change(tk::Prompter& prompter, const ToolAccess& access);

}  // namespace kelvio::app
