#pragma once
// The settings dialog's state and rules, free of Tk: interface and machine
// identity, machine source, files and folders, and the two extra machining
// distances, edited on a copy of the user settings. The window is in
// settings_view.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>  // the settings map is held whole

#include "kelvio/base/jsonio.hpp"
#include "kelvio/machine/machines.hpp"

namespace kelvio::app {

// A distance setting checked at "Kaydet": the text trimmed, a decimal comma
// read as a point, empty as "0".
struct DistanceCheck {
    enum class Status { Ok, NotValid, TooManyDecimals };
    Status status = Status::NotValid;
    std::string text;  // plain positional notation, the digits as entered
};
DistanceCheck check_distance(std::string_view typed);

// The dialog's state and rules without the toolkit.
class SettingsForm {
public:
    struct Env {
        std::vector<MachineProfile> profiles;
        bool builtin = false;  // the built-in machine package is active
        // The settings pinned to the built-in package (identity when empty).
        std::function<json::Json(const json::Json&)> fixed_config;
        // The direction option (pp_var 0) of a machine file; may throw.
        std::function<double(const std::string& mcf)> machine_direction;
    };
    // The environment of the running program: profiles of the application
    // root's machines folder, the process's machine package, the MCF reader.
    static Env program_env();

    SettingsForm(const json::Json& cfg, Env env);

    // Field texts (the view binds them).
    std::string language, machine_name, machine_description, mcf, direction, out, dxf_dir, salverna_dir,
        safety_extra, depth_extra;
    // Display names of the profiles ("name · ident"), in their order, and
    // the one shown as chosen ("" for none).
    const std::vector<std::string>& profile_names() const { return profile_names_; }
    std::string profile_choice;
    bool builtin() const { return env_.builtin; }

    // The machine directions the window offers, in its language; `direction`
    // keeps the form's own words, "Sol" and "Sağ".
    static std::vector<std::string> direction_choices();
    // The chosen direction as the window shows it, and back as the form's word.
    std::string shown_direction() const;
    void take_shown_direction(const std::string& shown);

    // Choosing a profile: the MCF field and the copy's machine keys.
    // Nothing while the built-in package is active.
    void choose_profile(const std::string& display_name);
    // A chosen MCF file (nothing while the built-in package is active).
    void choose_mcf(const std::string& path);

    // "Kaydet": the answer, or nullopt with `error` set to the message.
    std::optional<json::Json> save();
    const std::string& error() const { return error_; }
    const json::Json& copy() const { return cfg_; }

private:
    json::Json cfg_;
    Env env_;
    std::vector<std::string> profile_names_;
    std::map<std::string, std::size_t> by_name_;
    std::string error_;
};

}  // namespace kelvio::app
