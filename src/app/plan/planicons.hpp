#pragma once
// The job plan's artwork: the tree's row pictures and the context menu's
// entry pictures, each drawn at its own pixel size (never scaled here).
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "tk/interp.hpp"

namespace kelvio::planicons {

// Every picture name, in this order.
inline constexpr std::array<std::string_view, 19> KINDS{
    "job",  "bar",    "cut",    "C",        "D",        "L",        "R",      "PZ",  "M",     "S",
    "off",  "work",   "copy",   "paste",    "delete",   "mirror_x", "mirror_y", "opposite", "active"};

// The sizes the artwork is drawn at for a 96 dpi screen.
inline constexpr std::array<int, 8> BASE_SIZES{16, 20, 24, 28, 32, 40, 48, 64};

// The base sizes and each base size × 1.2 to the nearest whole number, sorted.
inline constexpr std::array<int, 14> SIZES{16, 19, 20, 24, 28, 29, 32, 34, 38, 40, 48, 58, 64, 77};

// Which of the three sets: the normal one, the one of disabled records in
// the tree, the one of unavailable menu entries.
enum class IconSet { Normal, Inactive, Disabled };

// The folder of one size and set under `root` (empty: the application's
// resource folder): assets/plan-icons/<size>[/inactive|/disabled].
// A size outside SIZES is an InvalidValue "Unsupported plan icon size: <size>".
std::filesystem::path icon_folder(int size, IconSet set = IconSet::Normal, const std::filesystem::path& root = {});

// The entry of BASE_SIZES nearest to pixels × ppi / 96; the smaller on a tie.
int display_size_for(double pixels, double pixels_per_inch);
// The same for the screen of the Tk window `window` of `master`.
int display_size(tk::Interp& master, int pixels, const std::string& window = ".");

// The 19 pictures of one size: from the size folder, its `inactive`
// subfolder when `inactive` is set, else its `disabled` subfolder when
// `disabled` is set. A missing or unreadable file raises the file failure.
std::map<std::string, tk::Image> load_icons(tk::Interp& master, int size, bool disabled = false, bool inactive = false,
                                            const std::filesystem::path& root = {});

}  // namespace kelvio::planicons
