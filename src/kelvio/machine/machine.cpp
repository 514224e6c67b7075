#include "kelvio/machine/machine.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/expression.hpp"
#include "kelvio/machine/tooldb.hpp"

namespace kelvio {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- Machine

double Machine::f(std::string_view key, double def) const {
    try {
        return evaluate(s(key), Env{}, def);
    } catch (const ExprError&) {
        return def;
    }
}

std::string Machine::s(std::string_view key, std::string_view def) const { return params.get(key, def); }

double Machine::pp_var(int n) const { return f("m_OptionD_PPVar" + std::to_string(n), 0.0); }

Machine load_machine(const std::string& path) {
    Machine m;
    m.path = path;
    for (const Section& sec : parse_file(path)) {
        if (sec.name == "MACHINE") {
            for (const auto& [key, value] : sec.values) m.params.set(key, value);
        } else if (sec.name == "ORIGINS") {
            m.origins.push_back(sec.values);
        }
    }
    return m;
}

// ---------------------------------------------------------------- Tool

namespace {

// A tool value: evaluated without variables; the default when it is missing
// or cannot be computed.
double tool_num(const ValueMap& values, std::string_view key, double def) {
    const std::string* v = values.find(key);
    if (!v) return def;
    EvalResult r = evaluate_checked(*v, Env{}, def);
    return r.ok() ? r.value : def;
}

int tool_int(const ValueMap& values, std::string_view key, int def) {
    double d = std::trunc(tool_num(values, key, def));
    if (!(d >= static_cast<double>(INT_MIN) && d <= static_cast<double>(INT_MAX))) return def;
    return static_cast<int>(d);
}

bool tool_flag(const ValueMap& values, std::string_view key) { return tool_num(values, key, 1.0) != 0.0; }

}  // namespace

Tool tool_from_values(const ValueMap& values) {
    Tool t;
    t.place = tool_int(values, "TPlace", 0);
    t.ident = values.get("TIdent");
    std::string type = text::upper(text::strip(values.get("TType")));
    t.type = type.empty() ? "MILL" : type;
    t.xside = tool_int(values, "TXSide", 1);
    t.diameter = tool_num(values, "TDiameter", 0.0);
    t.speed = tool_num(values, "TSpeed", 0.0);
    t.feed = tool_num(values, "TForward", 0.0);
    t.zfeed = tool_num(values, "TZForward", 0.0);
    t.length_total = tool_num(values, "TLengthTotal", 0.0);
    t.length_cutting = tool_num(values, "TLengthCutting", 0.0);
    t.length_intrusion = tool_num(values, "TLengthIntrusion", 0.0);
    t.active = tool_flag(values, "TIsActive");
    t.a_min = tool_num(values, "TXSAngleAMin", -360.0);
    t.a_max = tool_num(values, "TXSAngleAMax", 360.0);
    t.cool_type = tool_int(values, "TCoolType", 0);
    t.cool_ratio = tool_num(values, "TCoolRatio", 0.0);
    t.cool_slice = tool_num(values, "TCoolTimeSlice", 0.0);
    t.sec_dist = tool_num(values, "TSecDist", 2.0);
    t.drill = tool_flag(values, "TDrill");
    for (std::string_view suffix : MAT_SUFFIX) {
        const std::string s(suffix);
        TechRow row;
        row.speed = tool_num(values, "TSpeed" + s, 0.0);
        row.feed = tool_num(values, "TForward" + s, 0.0);
        row.zfeed = tool_num(values, "TZForward" + s, 0.0);
        row.cutdepth = tool_num(values, "TZCutDepth" + s, 0.0);
        t.tech.push_back(row);
    }
    return t;
}

const ValueMap& ToolValues::map() const {
    static const ValueMap none;
    return map_ ? *map_ : none;
}

void ToolValues::set(std::string_view key, std::string value) {
    auto changed = std::make_shared<ValueMap>(map());
    changed->set(key, std::move(value));
    map_ = std::move(changed);
}

Tool Tool::for_material(int idx) const {
    if (tech.empty() || idx <= 0 || static_cast<std::size_t>(idx) >= tech.size()) return *this;
    const TechRow& row = tech[static_cast<std::size_t>(idx)];
    if (row.speed == 0.0) return *this;
    Tool t = *this;
    t.speed = row.speed;
    if (row.feed != 0.0) t.feed = row.feed;
    if (row.zfeed != 0.0) t.zfeed = row.zfeed;
    return t;
}

std::string Tool::depth_rejection(double depth, bool check_intrusion, bool lateral_cutting) const {
    constexpr double EPS = 0.000001;
    auto g = [](double v) { return text::format_g(v); };
    for (double v : {length_cutting, length_intrusion, length_total, depth})
        if (!std::isfinite(v) || v < 0.0) return "Takım boy bilgileri geçerli değil";
    if (!is_saw()) {
        if (length_cutting <= 0.0) return "Kesici ağız uzunluğu geçerli değil";
        if (lateral_cutting && depth > length_cutting + EPS)
            return "Kesici boyu kısa (" + g(length_cutting) + " < gerekli " + g(depth) +
                   " mm; yatay kesme hareketi var)";
        if (check_intrusion && length_intrusion > 0.0) {
            if (depth > length_intrusion + EPS)
                return "Maksimum dalma kısa (" + g(length_intrusion) + " < gerekli " + g(depth) +
                       " mm; şafta kadar erişim)";
        } else if (depth > length_cutting + EPS) {
            return "Kesici boyu kısa (" + g(length_cutting) + " < gerekli " + g(depth) +
                   " mm; dalma boyu belirtilmemiş)";
        }
    } else if (check_intrusion && length_intrusion > 0.0 && depth > length_intrusion + EPS) {
        return "Maksimum dalma kısa (" + g(length_intrusion) + " < gerekli " + g(depth) + " mm)";
    }
    if (length_total > 0.0 && depth > length_total + EPS)
        return "Toplam boy kısa (" + g(length_total) + " < gerekli " + g(depth) + " mm)";
    return {};
}

std::array<std::string, 6> Tool::axis_limits() const {
    return {raw.get("ToolAxisDefinition_01"), raw.get("ToolAxisComment_01"),
            raw.get("ToolAxisDefinition_02"), raw.get("ToolAxisComment_02"),
            raw.get("ToolAxisDefinition_03"), raw.get("ToolAxisComment_03")};
}

std::vector<Tool> tools_of(const ToolFile& file) {
    std::vector<Tool> tools;
    tools.reserve(file.tools.size());
    for (const ToolBlock& block : file.tools) {
        ValueMap values = block.values();
        Tool t = tool_from_values(values);
        t.raw = std::move(values);
        tools.push_back(std::move(t));
    }
    return tools;
}

// ---------------------------------------------------------------- MachineSetup

void MachineSetup::reload_tools() {
    ToolFile file(tool_path);
    tools = tools_of(file);
    materials = file.materials();
}

int MachineSetup::material_index(std::string_view name) const {
    const std::string n = text::lower(text::strip(name));
    if (n.empty()) return 0;
    static const std::vector<std::string> fallback = {"Aluminium", "Steel"};
    const std::vector<std::string>& mats = materials.empty() ? fallback : materials;
    const bool n4 = text::cp_length(n) >= 4;
    for (std::size_t i = 0; i < mats.size(); ++i) {
        const std::string m = text::lower(text::strip(mats[i]));
        if (m.empty()) continue;
        if (m == n || (n4 && text::cp_length(m) >= 4 && text::cp_prefix(m, 4) == text::cp_prefix(n, 4)))
            return static_cast<int>(i);
    }
    return 0;
}

namespace {

std::optional<BuiltinMachineFiles>& builtin_slot() {
    static std::optional<BuiltinMachineFiles> slot;
    return slot;
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool ends_with_ci(std::string_view name, std::string_view suffix) {
    const std::string n = text::ascii_lower(name);
    const std::string s = text::ascii_lower(suffix);
    return n.size() >= s.size() && n.compare(n.size() - s.size(), s.size(), s) == 0;
}

// The last part of a configured path; backslashes separate parts too, so a
// Windows path written on another computer names the file beside the MCF.
std::string last_part(std::string_view value) {
    std::size_t cut = value.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? value : value.substr(cut + 1));
}

// The first existing file among the configured value, its last part beside
// the MCF, <stem><ext> beside the MCF and any *<ext> of the MCF's folder (in
// name order, so every system finds the same file).
std::string search_file(const fs::path& base, const std::string& stem, const std::string& configured,
                        std::string_view ext) {
    if (!configured.empty()) {
        if (is_file(path_from_utf8(configured))) return configured;
        std::string name = last_part(configured);
        if (!name.empty() && name != "." && name != ".." && is_file(base / path_from_utf8(name)))
            return utf8_of(base / path_from_utf8(name));
    }
    fs::path own = base / path_from_utf8(stem + std::string(ext));
    if (is_file(own)) return utf8_of(own);

    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = utf8_of(it->path().filename());
        if (ends_with_ci(name, ext) && is_file(it->path())) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    if (!names.empty()) return utf8_of(base / path_from_utf8(names.front()));
    return {};
}

MachineSetup make_setup(Machine machine, const std::string& tool_path, const std::string& pp_path) {
    MachineSetup setup;
    setup.machine = std::move(machine);
    setup.tool_path = tool_path;
    setup.pp_path = pp_path;
    setup.reload_tools();
    return setup;
}

}  // namespace

void set_builtin_machine_files(std::optional<BuiltinMachineFiles> files) { builtin_slot() = std::move(files); }

const std::optional<BuiltinMachineFiles>& builtin_machine_files() { return builtin_slot(); }

MachineSetup load_machine_setup(const std::string& mcf_path, const std::string& tool_path,
                                const std::string& pp_path) {
    std::string mcf = mcf_path;
    std::string tool = tool_path;
    std::string pp = pp_path;
    if (const auto& builtin = builtin_slot()) {
        mcf = builtin->mcf;
        tool = builtin->tool;
        pp = builtin->pp;
    }

    Machine machine = load_machine(mcf);
    if (is_resource_path(mcf)) return make_setup(std::move(machine), tool, pp);

    std::error_code ec;
    fs::path mcf_fs = path_from_utf8(mcf);
    fs::path abs = fs::absolute(mcf_fs, ec);
    if (ec) abs = mcf_fs;
    const fs::path base = abs.parent_path();
    const std::string stem = utf8_of(mcf_fs.stem());

    if (tool.empty()) tool = search_file(base, stem, machine.s("m_OptionToolFile"), ".tool");
    if (pp.empty()) pp = search_file(base, stem, machine.s("m_OptionPpFile"), ".PP");
    if (tool.empty()) throw NotFound("Takım dosyası (.tool) bulunamadı");
    return make_setup(std::move(machine), tool, pp);
}

}  // namespace kelvio
