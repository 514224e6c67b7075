/*
 * Holds the rules behind the settings window. The constructor turns the settings map into plain
 * text fields, working out the machine direction and the matching profile; the view edits those
 * fields, and save() checks them and writes them back. `cfg_` is a working copy that only a
 * profile choice changes after construction. save() fills a second copy, so a rejected save leaves
 * the form as it was. Distances are kept as text throughout, to preserve the digits as entered.
 */
#include "app/dialogs/settings.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#ifdef _WIN32
#include <windows.h>
#endif

#include "app/shell/config.hpp"
#include "app/shell/i18n.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/machine_store.hpp"

namespace kelvio::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* SAFETY_INVALID = "Güvenlik mesafesine sıfır veya daha büyük geçerli bir sayı yazın.";
constexpr const char* SAFETY_DECIMALS = "Güvenlik mesafesi en fazla 2 ondalık basamak olabilir.";
constexpr const char* DEPTH_INVALID = "Ek dalma sıfır veya daha büyük, en fazla 2 ondalık basamaklı olmalı.";
constexpr const char* BUILTIN_PROFILE = "Korumalı yerleşik makine";

std::string trimmed(std::string_view s) { return std::string(text::strip(s)); }

// Plain positional notation of the parts, keeping the given digits.
std::string positional(const text::Decimal& p) {
    std::string out = p.negative ? "-" : "";
    // A whole number gets its exponent as zeros: digits "12" with exponent 2 give "1200". Zero
    // stays "0" instead of growing to "000".
    if (p.exponent >= 0) {
        out += p.digits;
        if (p.digits != "0") out += std::string(static_cast<std::size_t>(p.exponent), '0');
        return out;
    }
    // Pads with zeros until one digit stands before the point. Digits "5" with exponent -2 become
    // "005" and then "0.05"; "150" with -2 gives "1.50", trailing zero kept.
    const std::size_t frac = static_cast<std::size_t>(-p.exponent);
    std::string digits = p.digits;
    if (digits.size() <= frac) digits.insert(0, frac - digits.size() + 1, '0');
    out += digits.substr(0, digits.size() - frac) + "." + digits.substr(digits.size() - frac);
    return out;
}

// Decimal places once trailing zeros are dropped.
long long significant_decimals(const text::Decimal& p) {
    // Zero has no non-zero digit for the search below to find, so it is answered first.
    if (p.digits == "0") return 0;
    const auto last = p.digits.find_last_not_of('0');
    // For 1.500, digits "1500" and exponent -3, two zeros are trailing, which leaves -(-3 + 2) = 1
    // decimal place.
    const long long trailing = static_cast<long long>(p.digits.size() - 1 - last);
    return std::max(0LL, -(p.exponent + trailing));
}

// Both made absolute; on Windows without regard to letter case, as its file
// system names them.
bool same_path(const fs::path& a, const fs::path& b) {
    // Only the path text is normalised, so /a/b/../m.mcf equals /a/m.mcf, while a link and its
    // target count as different.
    std::error_code ec;
    const fs::path x = fs::absolute(a, ec).lexically_normal();
    const fs::path y = fs::absolute(b, ec).lexically_normal();
#ifdef _WIN32
    // An ordinal comparison ignores the user's locale, so the Turkish dotted and dotless i cannot
    // change the result.
    return CompareStringOrdinal(x.c_str(), -1, y.c_str(), -1, TRUE) == CSTR_EQUAL;
#else
    return x == y;
#endif
}

}  // namespace

// The status starts as NotValid, so the early returns need not set it and leave `text` empty.
// "1.500" passes and keeps its zeros, "1.505" is TooManyDecimals, and blank input counts as "0".
DistanceCheck check_distance(std::string_view typed) {
    DistanceCheck r;
    const auto parts = text::read_decimal(text::strip(typed).empty() ? std::string_view("0") : typed);
    if (!parts || parts->value < 0.0) return r;
    // Must come before positional(), which writes out as many zeros as the exponent asks for.
    if (parts->exponent > 400 || parts->exponent < -400) return r;  // far beyond any distance
    if (significant_decimals(*parts) > 2) {
        r.status = DistanceCheck::Status::TooManyDecimals;
        return r;
    }
    r.status = DistanceCheck::Status::Ok;
    r.text = positional(*parts);
    return r;
}

// ------------------------------------------------------------ SettingsForm

SettingsForm::Env SettingsForm::program_env() {
    Env env;
    env.profiles = discover_profiles(app_root() / "machines");
    env.builtin = machine_store::enabled();
    env.fixed_config = [](const json::Json& cfg) { return machine_store::fixed_config(cfg); };
    // Only stored here. The constructor calls it when the settings name no fixed direction, and
    // catches what load_machine throws.
    env.machine_direction = [](const std::string& path) { return load_machine(path).pp_var(0); };
    return env;
}

SettingsForm::SettingsForm(const json::Json& cfg, Env env) : cfg_(cfg), env_(std::move(env)) {
    // Anything but an object is replaced by an empty one, so the defaults apply and later writes
    // by key cannot fail on the type.
    if (!cfg_.is_object()) cfg_ = json::Json::object();
    language = cfg_text(cfg_, "language", "Türkçe");
    machine_name = cfg_text(cfg_, "machine_name");
    machine_description = cfg_text(cfg_, "machine_description");
    mcf = cfg_text(cfg_, "mcf");
    out = cfg_text(cfg_, "out");
    dxf_dir = cfg_text(cfg_, "dxf_dir");
    salverna_dir = cfg_text(cfg_, "salverna_dir");
    safety_extra = cfg_text(cfg_, "safety_extra", "0");
    depth_extra = cfg_text(cfg_, "depth_extra", "0");

    std::string dir = cfg_text(cfg_, "direction", "MCF");
    // "0" and "1" are fixed choices; any other value, such as the default "MCF", asks the machine
    // file. This needs `mcf`, which is therefore read above. A result of 1 means "Sağ", everything
    // else "Sol".
    if (dir != "0" && dir != "1") {
        try {
            dir = env_.machine_direction ? std::to_string(text::trunc_to_int(env_.machine_direction(mcf))) : "0";
        } catch (...) {
            dir = "0";  // an unreadable machine file: left to right
        }
    }
    direction = dir == "1" ? "Sağ" : "Sol";

    for (std::size_t i = 0; i < env_.profiles.size(); ++i) {
        const auto& p = env_.profiles[i];
        std::string name = p.name + " · " + p.ident;
        profile_names_.push_back(name);
        // emplace keeps the first profile under a repeated display name, so choosing either of the
        // two selects the first.
        by_name_.emplace(name, i);
    }
    if (env_.builtin) {
        profile_choice = BUILTIN_PROFILE;
    } else if (!mcf.empty()) {
        std::error_code ec;
        const fs::path wanted = fs::absolute(path_from_utf8(mcf), ec);
        for (std::size_t i = 0; i < env_.profiles.size(); ++i) {
            // Profiles are recognised by their MCF path, not by name; the first match wins, and
            // without one the choice stays empty.
            if (same_path(env_.profiles[i].mcf, wanted)) {
                profile_choice = profile_names_[i];
                break;
            }
        }
    }
}

// The machine keys go straight into `cfg_` and reach the answer through save()'s copy, whereas the
// MCF path goes through its field. An unknown name changes nothing.
void SettingsForm::choose_profile(const std::string& display_name) {
    if (env_.builtin) return;
    auto it = by_name_.find(display_name);
    if (it == by_name_.end()) return;
    const MachineProfile& p = env_.profiles[it->second];
    profile_choice = display_name;
    mcf = utf8_of(p.mcf);
    cfg_["machine_profile"] = p.ident;
    cfg_["machine_post"] = p.post;
    cfg_["machine_tool"] = utf8_of(p.tool);
    cfg_["pp_override"] = utf8_of(p.pp);
}

void SettingsForm::choose_mcf(const std::string& path) {
    if (env_.builtin) return;
    mcf = path;
}

std::optional<json::Json> SettingsForm::save() {
    error_.clear();
    const DistanceCheck safety = check_distance(safety_extra);
    if (safety.status == DistanceCheck::Status::NotValid) {
        error_ = SAFETY_INVALID;
        return std::nullopt;
    }
    if (safety.status == DistanceCheck::Status::TooManyDecimals) {
        error_ = SAFETY_DECIMALS;
        return std::nullopt;
    }
    const DistanceCheck depth = check_distance(depth_extra);
    if (depth.status != DistanceCheck::Status::Ok) {
        error_ = DEPTH_INVALID;
        return std::nullopt;
    }
    // Starting from the whole map carries over keys that the form does not show. Both distances
    // have passed by now, so no half-filled copy is ever returned.
    json::Json copy = cfg_;
    const std::string order = cfg_text(cfg_, "order", "auto");
    copy["mcf"] = mcf;
    copy["out"] = out;
    // Compares with the form's own word, so a translated text must have gone through
    // take_shown_direction() first. A direction that came from the machine file is stored as a
    // fixed "0" or "1" from here on.
    copy["direction"] = direction == "Sağ" ? "1" : "0";
    copy["order"] = order;
    copy["dxf_dir"] = dxf_dir;
    copy["salverna_dir"] = salverna_dir;
    copy["language"] = language;
    copy["safety_extra"] = safety.text;
    copy["depth_extra"] = depth.text;
    copy["machine_name"] = trimmed(machine_name);
    copy["machine_description"] = trimmed(machine_description);
    // Runs last so that the values pinned by the built-in package win over the fields written
    // above.
    return env_.fixed_config ? env_.fixed_config(copy) : copy;
}

namespace {
const std::vector<std::string> DIRECTIONS{"Sol", "Sağ"};
}  // namespace

std::vector<std::string> SettingsForm::direction_choices() { return i18n::tr_all(DIRECTIONS); }

std::string SettingsForm::shown_direction() const { return i18n::tr(direction); }

// Matches against the translations in the current language, so the text must have been produced in
// that same language. Unknown text leaves `direction` unchanged.
void SettingsForm::take_shown_direction(const std::string& shown) {
    // The view passes the shown text of `direction` itself: stop at the
    // first match, before the next comparison reads the changed value.
    for (const auto& d : DIRECTIONS) {
        if (shown == i18n::tr(d)) {
            direction = d;
            return;
        }
    }
}

}  // namespace kelvio::app
