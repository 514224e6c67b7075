// The program's entry: prepares an installed copy, then hands the arguments
// to the converter's command line, which converts a job or opens the main
// window. Every failure that escapes ends in the start-up failure report and
// exit code 1.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/convert/convert.hpp"
#include "kelvio/desktop/runtime.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/machine_store.hpp"
#include "kelvio/platform/data_protection.hpp"
#include "kelvio/platform/shell.hpp"
#include "kelvio/platform/start_folder.hpp"
#ifdef KELVIO_HAS_UI
#include "app/main/run.hpp"
#include "app/selftest/selftest.hpp"
#include "app/shell/config.hpp"
#endif
#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "kelvio/platform/wide.hpp"
#endif

namespace fs = std::filesystem;

namespace {

bool has(const std::vector<std::string>& args, const char* word) {
    return std::find(args.begin(), args.end(), word) != args.end();
}

// The bootstrap of an installed copy. True when the program ends here.
bool bootstrap(const fs::path& install_root, const std::vector<std::string>& args) {
    fs::current_path(install_root);
    const fs::path root = kelvio::runtime::prepare(install_root, install_root);
    kelvio::runtime::configure_tk(install_root);
    kelvio::machine_store::activate(root);
    kelvio::set_builtin_machine_files(kelvio::BuiltinMachineFiles{
        kelvio::machine_store::MCF, kelvio::machine_store::TOOL, kelvio::utf8_of(kelvio::machine_store::admin_path())});
    return has(args, "--migrate-machine-data");
}

#ifdef _WIN32
// The arguments in UTF-8, from the UTF-16 command line (the narrow argv is in
// the ANSI code page and loses every other character).
std::vector<std::string> utf8_arguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 1; words != nullptr && i < count; ++i) out.push_back(kelvio::platform::narrow(words[i]));
    LocalFree(words);
    return out;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Before anything changes the working folder: the paths the user gave are
    // his, made absolute against this folder.
    kelvio::platform::remember_start_folder();
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> args = utf8_arguments();
#else
    std::vector<std::string> args(argv + 1, argv + argc);
#endif
    // The self-test's report path is the one path the command line does not read.
    if (args.size() == 2 && args[0] == "--setup-check") args[1] = kelvio::platform::from_start_folder(args[1]);
    kelvio::platform::set_app_id("Kelvio.Desktop");
    const fs::path settings = kelvio::platform::home_folder() / ".kelvio27.json";
    // A failed start ends here; its box speaks the language of the settings,
    // read only then.
    auto failed = [&](const std::exception& e, bool interactive) {
#ifdef KELVIO_HAS_UI
        return kelvio::runtime::startup_failure(
            e, args, interactive, interactive ? kelvio::app::startup_box_texts(settings) : kelvio::runtime::BoxTexts());
#else
        return kelvio::runtime::startup_failure(e, args, interactive);
#endif
    };

    if (const auto install_root = kelvio::runtime::install_root_of(kelvio::runtime::executable_path())) {
        const bool interactive = !has(args, "--migrate-machine-data") && !has(args, "--setup-check");
        try {
            if (bootstrap(*install_root, args)) return 0;
        } catch (const std::exception& e) {
            return failed(e, interactive);
        }
    }

#ifdef KELVIO_HAS_UI
    // The settings file and the main window class of the program, before any
    // window is built.
    kelvio::app::CFG_FILE = settings;
    kelvio::app::use_kelvio_window();
#endif

    if (args.size() == 2 && args[0] == "--setup-check") {
#ifdef KELVIO_HAS_UI
        try {
            return kelvio::app::selftest::run_setup_check(kelvio::path_from_utf8(args[1]));
        } catch (const std::exception& e) {
            return failed(e, false);
        }
#else
        const kelvio::InvalidValue missing("Kurulum denetimi bu sürümde yok.");
        return failed(missing, false);
#endif
    }
    try {
        return kelvio::main(args.empty() ? std::vector<std::string>{"--gui"} : args);
    } catch (const std::exception& e) {
        return failed(e, true);
    }
}
