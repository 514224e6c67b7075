// Seals the seed post-processor file data/admin.dat of an installation.
//
//   seal_admin_seed <output admin.dat> [main script .qs]
//
// The administrator password comes from the environment variable
// KELVIO_ADMIN_PASSWORD or, when that is not set, is asked for twice on the
// terminal without echo. It is never taken from the command line, where
// other users could see it. Without a script file the main script is a
// short one that carries the post-processor's version and customer mode.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/machine/ppfile.hpp"
#include "kelvio/machine/ppvault.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

const char* const DEFAULT_SCRIPT =
    "// Post-processor of the Dornhag MX 340/70.\n"
    "// Kelvio writes the NC output itself; this script names the post-processor\n"
    "// and carries its version and customer mode.\n"
    "version = \"1.0\";\n"
    "dostek = false;\n";

// One line from the terminal with echo off.
std::string ask(const char* prompt) {
    std::cerr << prompt << std::flush;
    std::string line;
#ifdef _WIN32
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(in, &mode) != 0;
    if (console) SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::getline(std::cin, line);
    if (console) SetConsoleMode(in, mode);
#else
    termios old{};
    const bool tty = ::tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::getline(std::cin, line);
    if (tty) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
#endif
    std::cerr << "\n";
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

kelvio::Secret admin_password() {
    if (const char* env = std::getenv("KELVIO_ADMIN_PASSWORD"); env && *env) {
        std::string value(env);
        return kelvio::Secret::take(value);
    }
    std::string first = ask("Yönetici parolası: ");
    kelvio::Secret password = kelvio::Secret::take(first);
    std::string second = ask("Yönetici parolası (tekrar): ");
    const kelvio::Secret again = kelvio::Secret::take(second);
    if (!(password == again)) throw kelvio::InvalidValue("Parolalar aynı değil.");
    return password;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: seal_admin_seed <output admin.dat> [main script .qs]\n";
        return 2;
    }
    try {
        kelvio::PPFile pp;
        pp.container_version = "1.1.0";
        const std::string script = argc == 3 ? kelvio::read_script_text(argv[2]) : std::string(DEFAULT_SCRIPT);
        pp.scripts = {{"MX340_70.qs", script}};
        if (pp.script_version().empty()) throw kelvio::InvalidValue("Betikte version = \"…\" satırı yok.");
        pp.password = admin_password();
        // Without a password the container would be written open, and an
        // installed copy refuses an open seed at every start.
        kelvio::ppvault::check_seal_password(pp.password);
        const std::filesystem::path out = argv[1];
        if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
        kelvio::write_pp(pp, out);
    } catch (const std::exception& e) {
        std::cerr << "seal_admin_seed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
