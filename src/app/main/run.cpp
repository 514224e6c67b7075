// The program's main window class, its icon, and the run of the window.
#include <system_error>

#ifdef KELVIO_FONTCONFIG_SONAME
#include <dlfcn.h>

#include <thread>
#endif

#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/main/run.hpp"
#include "app/shell/config.hpp"
#include "app/shell/i18n.hpp"
#include "app/shell/relabel.hpp"
#include "app/shell/toolbaricons.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/convert/gui.hpp"
#include "kelvio/platform/memory.hpp"

namespace fs = std::filesystem;

namespace kelvio::app {

namespace {

WindowFactory& factory_slot() {
    static WindowFactory factory;
    return factory;
}

std::uint32_t le32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

}  // namespace

std::vector<std::string> ico_png_images(std::string_view b) {
    std::vector<std::string> out;
    if (b.size() < 6 || b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0) return out;
    const std::size_t count = static_cast<unsigned char>(b[4]) | static_cast<std::size_t>(static_cast<unsigned char>(b[5])) << 8;
    static constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = 6 + 16 * i;
        if (entry + 16 > b.size()) break;
        const std::size_t size = le32(b, entry + 8);
        const std::size_t offset = le32(b, entry + 12);
        if (offset > b.size() || size > b.size() - offset) continue;
        const std::string_view data = b.substr(offset, size);
        if (data.substr(0, PNG_SIGNATURE.size()) == PNG_SIGNATURE) out.emplace_back(data);
    }
    return out;
}

fs::path taskbar_icon_path(const fs::path& root) {
    return (root.empty() ? app_root() : root) / "assets" / "kelvio-taskbar.ico";
}

std::vector<tk::Image> set_default_icon(tk::Interp& ip, const fs::path& icon) {
    std::vector<tk::Image> images;
    std::error_code ec;
    if (!fs::is_regular_file(icon, ec)) return images;
#ifdef _WIN32
    ip.call({"wm", "iconbitmap", ".", "-default", utf8_of(icon)});
#else
    // The window managers here take photo images; the icon file carries its
    // sizes as PNG images.
    std::string bytes;
    try {
        bytes = read_file(icon);
    } catch (const Error&) {
        return images;
    }
    for (const std::string& png : ico_png_images(bytes)) {
        try {
            images.push_back(toolbaricons::photo_from_png(ip, png));
        } catch (const tk::TclError&) {
            // A size Tk cannot read is left out; the others make the icon.
        }
    }
    if (images.empty()) return images;
    std::vector<std::string> words{"wm", "iconphoto", ".", "-default"};
    for (const auto& image : images) words.push_back(image.name());
    ip.call(std::move(words));
#endif
    return images;
}

KelvioWindow::KelvioWindow(tk::Interp& ip, const std::string& path, tk::Prompter* prompter)
    : MainWindow(ip, path, prompter) {
    icon_images_ = set_default_icon(ip, taskbar_icon_path());
}

void set_window_class(WindowFactory factory) { factory_slot() = std::move(factory); }

void use_kelvio_window() {
    set_window_class([](tk::Interp& ip, const std::string& path) -> std::unique_ptr<MainWindow> {
        return std::make_unique<KelvioWindow>(ip, path);
    });
    set_gui_runner([](const std::string& path) { run(path); });
}

std::function<std::string(const std::string& marked)> startup_box_texts(const fs::path& settings) {
    return [lang = settings_language(settings)](const std::string& marked) { return i18n::tr(marked, lang); };
}

void run(const std::string& path) {
    // The toolkit, the window and the job take some 20 MB at once: touched
    // page by page, their first use is a good part of the start.
    platform::prefer_large_pages_for_heap();
#ifdef KELVIO_FONTCONFIG_SONAME
    // The font configuration (some tens of files) is read while the toolkit
    // starts, instead of when the first text is shown. The library is the one
    // Tk draws its text through, loaded here a little ahead of Tk; when it
    // cannot be loaded, Tk's own start reports it.
    std::jthread fonts([] {
        if (void* fontconfig = ::dlopen(KELVIO_FONTCONFIG_SONAME, RTLD_LAZY)) {
            if (void* init = ::dlsym(fontconfig, "FcInit")) reinterpret_cast<int (*)()>(init)();
        }
    });
#endif
    i18n::install();
    tk::Interp ip(true);
#ifdef KELVIO_FONTCONFIG_SONAME
    fonts.join();
#endif
    std::unique_ptr<MainWindow> window =
        factory_slot() ? factory_slot()(ip, path) : std::make_unique<MainWindow>(ip, path);
    if (ip.exists(".")) ip.call_raw({"tkwait", "window", "."});
}

}  // namespace kelvio::app
