/*
 * Turns a wanted icon size into a drawn one for the screen's resolution, and loads a set of
 * pictures from the folder of a given size. display_size asks Tk for the resolution and leaves the
 * choice to display_size_for; load_icons gets its folder from icon_folder, which rejects an
 * unlisted size before any file is read.
 */
#include "app/plan/planicons.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>

#include "app/shell/resources.hpp"
#include "app/shell/toolbaricons.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"

namespace kelvio::planicons {

std::filesystem::path icon_folder(int size, IconSet set, const std::filesystem::path& root) {
    if (std::find(SIZES.begin(), SIZES.end(), size) == SIZES.end())
        throw InvalidValue("Unsupported plan icon size: " + std::to_string(size));
    std::filesystem::path folder =
        (root.empty() ? app_resource_root() : root) / "assets" / "plan-icons" / std::to_string(size);
    if (set == IconSet::Inactive) return folder / "inactive";
    if (set == IconSet::Disabled) return folder / "disabled";
    return folder;
}

int display_size_for(double pixels, double pixels_per_inch) {
    // At 144 ppi, 16 pixels become 16 × 144 / 96 = 24, an exact entry; anything above 64 ends at
    // 64.
    const double wanted = pixels * pixels_per_inch / 96.0;
    int best = BASE_SIZES.front();
    double best_gap = std::abs(wanted - best);
    for (int size : BASE_SIZES) {
        const double gap = std::abs(wanted - size);
        if (gap < best_gap) {  // a tie keeps the smaller size found first
            best = size;
            best_gap = gap;
        }
    }
    return best;
}

int display_size(tk::Interp& master, int pixels, const std::string& window) {
    double ppi = 96.0;
    try {
        const std::string text = master.call({"winfo", "fpixels", window, "1i"});
        // Text that is not a positive number leaves 96, at which pixels pass through unscaled.
        if (const auto value = tk::real_number(text); value && *value > 0.0) ppi = *value;
    } catch (const tk::TclError&) {
        // no such window: a 96 dpi screen
    }
    return display_size_for(pixels, ppi);
}

std::map<std::string, tk::Image> load_icons(tk::Interp& master, int size, bool disabled, bool inactive,
                                            const std::filesystem::path& root) {
    // Inactive wins when both flags are set.
    const IconSet set = inactive ? IconSet::Inactive : disabled ? IconSet::Disabled : IconSet::Normal;
    const std::filesystem::path folder = icon_folder(size, set, root);
    std::map<std::string, tk::Image> icons;
    for (auto kind : KINDS) {
        // A failed read throws out of the loop, so the caller gets the whole set or nothing.
        std::string bytes = read_file(folder / (std::string(kind) + ".png"));
        icons.emplace(std::string(kind), toolbaricons::photo_from_png(master, bytes));
    }
    return icons;
}

}  // namespace kelvio::planicons
