#pragma once
// The bar extra panel of the field editor on Tk: where the bar's section comes
// from, the section and profile buttons, and the size warning of a bar that
// differs from its section.
#include <cstdint>
#include <functional>
#include <string>

#include "app/sections/resolution.hpp"

namespace kelvio::tk {
class Interp;
}

namespace kelvio::app {

// What the panel's buttons run in the main window.
struct BarExtraActions {
    std::function<void()> show_profiles;
    std::function<void()> assign_dxf;
    std::function<void()> remove_dxf;
    std::function<void()> optimize_current_bar;
    // Selects the bar again after the size warning made it match its section.
    std::function<void(BarRec&)> select_bar;
};

// The panel's texts of the action buttons, in their order.
inline constexpr const char* BAR_EXTRA_BUTTONS[] = {"Profil veritabanından seç…", "DXF seç…", "Kaldır",
                                                    "Bar boylarını optimize et…"};

// Builds the panel into `parent` (a frame of the bar card) and returns its
// path. A panel this built in `parent` before keeps its windows and is brought
// up to date for `bar`: its texts, its size warning and what its buttons run.
// The panel's commands go with its window.
std::string _bar_extra(tk::Interp& ip, const std::string& parent, SectionResolver& sections, BarRec& bar,
                       BarExtraActions actions);

}  // namespace kelvio::app
