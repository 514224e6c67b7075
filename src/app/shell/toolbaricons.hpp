#pragma once
// The ribbon's images.
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "tk/interp.hpp"

namespace kelvio::toolbaricons {

inline constexpr std::array<std::string_view, 20> KINDS{
    "new",  "open",    "save", "saveas", "bar",   "cut",   "profiles", "work",    "change",  "copy",
    "delete", "section", "draw", "tool",  "match", "admin", "key",      "settings", "barcode", "macros"};

// Ribbon button label (the Turkish source, before translation) -> icon kind.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 20> BUTTON_ICONS{{
    {"Yeni", "new"},
    {"Aç", "open"},
    {"Kaydet", "save"},
    {"Farklı kaydet", "saveas"},
    {"Bar +", "bar"},
    {"Kesim +", "cut"},
    {"Profiller", "profiles"},
    {"İşlem +", "work"},
    {"Tür değiştir", "change"},
    {"Kopyala", "copy"},
    {"Sil", "delete"},
    {"Kesit", "section"},
    {"DXF çiz", "draw"},
    {"Takım", "tool"},
    {"Takım uyumu", "match"},
    {"Yönetici", "admin"},
    {"Takım parolası", "key"},
    {"Makine / çıktı", "settings"},
    {"Alan eşlemesi", "barcode"},
    {"Makrolar", "macros"},
}};

// The icon kind of a ribbon label, or an empty view.
std::string_view icon_for_label(std::string_view label);

// The folder of one icon set under the application root: 28 -> the compact
// set, 56 -> the full set; any other size is an InvalidValue failure
// "Unsupported toolbar icon size: {size}".
std::filesystem::path icon_folder(const std::filesystem::path& root, int size);

// One photo image per kind, read from <root>/assets/toolbar-icons[/compact];
// an empty root is the application's resource folder.
// A missing or unreadable file raises the file failure.
std::map<std::string, tk::Image> make_icons(tk::Interp& master, int size = 28,
                                            const std::filesystem::path& root = {});

// Creates a photo image from PNG bytes (handed to Tk as base64 text).
tk::Image photo_from_png(tk::Interp& ip, const std::string& png_bytes);

}  // namespace kelvio::toolbaricons
