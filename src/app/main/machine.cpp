// Machine loading: the set-up of the settings with the run-time machine
// parameters that exist only in memory.
#include <algorithm>
#include <cmath>

#include "app/main/machine_load.hpp"
#include "app/main/main.hpp"
#include "app/main/presenter.hpp"
#include "app/shell/config.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/engine/engine.hpp"

namespace kelvio::app {

namespace {

// Thrown by depth_extra_text; during a load, load_machine_for catches it and it fails the whole
// load.
constexpr const char* DEPTH_EXTRA_INVALID = "Derinliğe ek dalma geçersiz";

// The canonical text of an exact decimal number (sign, coefficient without
// leading zeros, exponent), laid out as the decimal type of the settings'
// original program prints it: plain notation unless the exponent is positive
// or the number is very small.
std::string canonical_decimal(const text::Decimal& d) {
    const std::string sign = d.negative ? "-" : "";
    const std::string& digits = d.digits;
    const long long exponent = d.exponent;
    const long long n = static_cast<long long>(digits.size());
    const long long left = exponent + n;
    // The dot's place counted from the first digit. Digits "5" with exponent -1 give left 0 and so
    // "0.5"; with exponent -7, left is -6, so the dot goes after the first digit and the text is
    // "5E-7".
    const long long dot = exponent <= 0 && left > -6 ? left : 1;
    std::string out = sign;
    if (dot <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-dot), '0') + digits;
    } else if (dot >= n) {
        out += digits + std::string(static_cast<std::size_t>(dot - n), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(dot)) + "." + digits.substr(static_cast<std::size_t>(dot));
    }
    // An exponent is written only when the dot was moved away from its plain place: digits "12"
    // with exponent 3 give left 5 and dot 1, so "1.2E+4".
    if (left != dot) {
        const long long e = left - dot;
        out += std::string("E") + (e >= 0 ? "+" : "") + std::to_string(e);
    }
    return out;
}

}  // namespace

std::string depth_extra_text(std::string_view setting) {
    // A blank setting counts as zero, while any other text that doesn't parse is refused below.
    const auto d = text::read_decimal(text::strip(setting).empty() ? std::string_view("0") : setting);
    if (!d || d->value < 0.0) throw InvalidValue(DEPTH_EXTRA_INVALID);
    return canonical_decimal(*d);
}

// Unlike the depth, a bad value here doesn't stop the load; it just adds no distance.
double safety_extra_value(std::string_view setting) {
    const auto value = text::read_number(setting);
    if (!value || *value < 0.0) return 0.0;
    return *value;
}

void write_runtime_params(Machine& machine, const json::Json& cfg) {
    const double safety = safety_extra_value(cfg_text(cfg, "safety_extra"));
    // Can throw, so it runs before the first set: a refused depth leaves the machine's parameters
    // untouched.
    const std::string depth = depth_extra_text(cfg_text(cfg, "depth_extra"));
    const double batch = parse_limit(cfg_text(cfg, "macro_batch_x_mm", "200"));
    machine.params.set("_KelvioDepthExtra", depth);
    machine.params.set("_KelvioSafetyExtra", text::format_g(safety, 12));
    machine.params.set(MACHINE_LIMIT, text::format_repr(batch));
    // Written only for a real extra, so that at 0 the machine's own value stands. A dist_pre() of
    // 50 with an extra of 2.5 is stored as "52.5".
    if (safety > 0.0) machine.params.set("m_OptionD_DistPre", text::format_g(machine.dist_pre() + safety, 12));
}

std::string machine_label(const json::Json& cfg, const Machine& machine) {
    std::string name = cfg_text(cfg, "machine_name");
    if (name.empty()) name = machine.ident();
    if (name.empty()) {
        const std::string mcf = cfg_text(cfg, "mcf");
        // Both separators count, so "C:\m\a.mcf" gives "a.mcf"; a path without one is used whole.
        const auto slash = mcf.find_last_of("/\\");
        name = slash == std::string::npos ? mcf : mcf.substr(slash + 1);
    }
    const std::string description(text::strip(cfg_text(cfg, "machine_description")));
    return description.empty() ? name : name + " · " + description;
}

std::string machine_failure_text(const std::string& message) {
    return "Makine dosyası yüklenemedi:\n" + message + "\n\nAyarlar'dan .mcf seçin.";
}

// Failures derived from std::exception come back as data: callers look at setup or error instead
// of catching.
MachineLoad load_machine_for(const json::Json& cfg) {
    MachineLoad out;
    try {
        MachineSetup s = load_machine_setup(cfg_text(cfg, "mcf"), cfg_text(cfg, "machine_tool"),
                                            cfg_text(cfg, "pp_override"));
        write_runtime_params(s.machine, cfg);
        out.label = machine_label(cfg, s.machine);
        // The move comes last because the parameters and the label still need s.machine.
        out.setup = std::move(s);
    } catch (const std::exception& e) {
        out.setup.reset();
        out.label = NO_MACHINE;
        out.error = marked_message(e);
    }
    return out;
}

void MainWindow::load_machine() { presenter_.load_machine(); }

}  // namespace kelvio::app
