/*
 * Turns ribbon labels into icon kinds and loads the matching PNG files as Tk photo images.
 * make_icons takes the folder for the requested size from icon_folder, reads one file per kind and
 * hands its bytes to photo_from_png, which creates the image inside the interpreter.
 */
#include "app/shell/toolbaricons.hpp"

#include <openssl/evp.h>

#include "app/shell/resources.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"

namespace kelvio::toolbaricons {

std::string_view icon_for_label(std::string_view label) {
    for (const auto& [l, k] : BUTTON_ICONS)
        if (l == label) return k;
    return {};
}

std::filesystem::path icon_folder(const std::filesystem::path& root, int size) {
    std::filesystem::path base = (root.empty() ? app_resource_root() : root) / "assets" / "toolbar-icons";
    if (size == 28) return base / "compact";
    if (size == 56) return base;
    throw InvalidValue("Unsupported toolbar icon size: " + std::to_string(size));
}

tk::Image photo_from_png(tk::Interp& ip, const std::string& png_bytes) {
    // Base64 gives 4 characters per started group of 3 bytes, and the extra byte holds the
    // terminating NUL that EVP_EncodeBlock writes. For 4 input bytes the buffer is 9 long and n is
    // 8, so the resize drops the NUL.
    std::string b64(4 * ((png_bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                            reinterpret_cast<const unsigned char*>(png_bytes.data()), static_cast<int>(png_bytes.size()));
    b64.resize(static_cast<std::size_t>(n));
    std::string name = ip.call_raw({"image", "create", "photo", "-format", "png", "-data", b64});
    return tk::Image(ip, name);
}

std::map<std::string, tk::Image> make_icons(tk::Interp& master, int size, const std::filesystem::path& root) {
    // Resolved before the loop, so an unsupported size throws before any image is created.
    const std::filesystem::path folder = icon_folder(root, size);
    std::map<std::string, tk::Image> icons;
    for (auto kind : KINDS) {
        std::string bytes = read_file(folder / (std::string(kind) + ".png"));
        icons.emplace(std::string(kind), photo_from_png(master, bytes));
    }
    return icons;
}

}  // namespace kelvio::toolbaricons
