/*
 * Loads a machine description with its tools and turns their text values into numbers and paths.
 * load_machine_setup settles the three paths, parses the machine file and hands over to
 * make_setup, whose reload_tools reads tools, materials and warnings. Each tool block goes through
 * read_tool, where a value that cannot be computed gives way to a default and, if the caller asked
 * for it, a note. The shared state is the slot of built-in files: once filled it overrides the
 * paths passed in, so it has to be set before the load it should affect.
 */
#include "kelvio/machine/machine.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/marks.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/expression.hpp"
#include "kelvio/machine/tooldb.hpp"

namespace kelvio {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- Machine

double Machine::f(std::string_view key, double def) const {
    // The Env is empty, so a parameter's text has no variables to draw on. An ExprError becomes
    // def; an exception of another type still reaches the caller.
    try {
        return evaluate(s(key), Env{}, def);
    } catch (const ExprError&) {
        return def;
    }
}

std::string Machine::s(std::string_view key, std::string_view def) const { return params.get(key, def); }

// pp_var(3) reads m_OptionD_PPVar3; a text that fails with ExprError gives 0.0, the same as a
// variable set to 0.
double Machine::pp_var(int n) const { return f("m_OptionD_PPVar" + std::to_string(n), 0.0); }

Machine load_machine(const std::string& path) {
    Machine m;
    m.path = path;
    // Repeated MACHINE sections merge into one map, a later value replacing an earlier one of the
    // same key, while each ORIGINS section stays an entry of its own in file order. Other sections
    // are passed over.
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

// Reads the values of one tool block by the tool table. A text that is
// there but gives its field no number (it does not evaluate, or a whole
// number field is beyond the integer range) leaves the field's default; each
// such text is noted in `faults`, when given, as "<key> = '<text>': <why>;
// yerine varsayılan değer alındı: <default>".
class ToolReader {
public:
    ToolReader(const ValueMap& values, std::vector<std::string>* faults) : values_(values), faults_(faults) {}

    // Evaluated without variables; the default when missing or not computable.
    double num(std::string_view key, double def) const {
        const std::string* v = values_.find(key);
        if (!v) return def;
        const EvalResult r = evaluate_checked(*v, Env{}, def);
        if (r.ok()) return r.value;
        fault(key, *v, r.message, def);
        return def;
    }

    int whole(std::string_view key, int def) const {
        const std::string* v = values_.find(key);
        if (!v) return def;
        const EvalResult r = evaluate_checked(*v, Env{}, def);
        if (!r.ok()) {
            fault(key, *v, r.message, def);
            return def;
        }
        // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. Done before the range check, so
        // 2147483647.5 still counts as INT_MAX.
        const double d = std::trunc(r.value);
        // Checked while still a double, because converting an out-of-range double to int is
        // undefined. The negated form also refuses NaN, for which both comparisons are false.
        if (!(d >= static_cast<double>(INT_MIN) && d <= static_cast<double>(INT_MAX))) {
            fault(key, *v, "tam sayı aralığının dışında", def);
            return def;
        }
        return static_cast<int>(d);
    }

    // The default of 1.0 means a missing or uncomputable flag counts as on; a value other than 0,
    // such as 0.5, is on too.
    bool flag(std::string_view key) const { return num(key, 1.0) != 0.0; }

private:
    void fault(std::string_view key, std::string_view text, const std::string& why, double def) const {
        if (faults_ == nullptr) return;
        faults_->push_back(std::string(key) + " = '" + marks::data(text::excerpt(text)) + "': " + why +
                           "; yerine varsayılan değer alındı: " + marks::data(text::format_g(def)));
    }

    // Held by reference: the map has to outlive the reader.
    const ValueMap& values_;
    std::vector<std::string>* faults_;
};

Tool read_tool(const ValueMap& values, std::vector<std::string>* faults) {
    const ToolReader in(values, faults);
    Tool t;
    t.place = in.whole("TPlace", 0);
    t.ident = values.get("TIdent");
    // Trimmed and upper-cased, so " saw " becomes "SAW"; a blank or missing type becomes "MILL".
    std::string type = text::upper(text::strip(values.get("TType")));
    t.type = type.empty() ? "MILL" : type;
    t.xside = in.whole("TXSide", 1);
    t.diameter = in.num("TDiameter", 0.0);
    t.speed = in.num("TSpeed", 0.0);
    t.feed = in.num("TForward", 0.0);
    t.zfeed = in.num("TZForward", 0.0);
    t.length_total = in.num("TLengthTotal", 0.0);
    t.length_cutting = in.num("TLengthCutting", 0.0);
    t.length_intrusion = in.num("TLengthIntrusion", 0.0);
    t.active = in.flag("TIsActive");
    t.a_min = in.num("TXSAngleAMin", -360.0);
    t.a_max = in.num("TXSAngleAMax", 360.0);
    t.cool_type = in.whole("TCoolType", 0);
    t.cool_ratio = in.num("TCoolRatio", 0.0);
    t.cool_slice = in.num("TCoolTimeSlice", 0.0);
    t.sec_dist = in.num("TSecDist", 2.0);
    t.drill = in.flag("TDrill");
    // The base column repeats the speeds read above, whose faults are noted once.
    const ToolReader again(values, nullptr);
    // One row per suffix, pushed even when its values are all defaults, so a row's index in tech
    // equals its suffix's index in MAT_SUFFIX. for_material picks rows by that index.
    for (std::string_view suffix : MAT_SUFFIX) {
        const std::string s(suffix);
        const ToolReader& speeds = suffix.empty() ? again : in;
        TechRow row;
        row.speed = speeds.num("TSpeed" + s, 0.0);
        row.feed = speeds.num("TForward" + s, 0.0);
        row.zfeed = speeds.num("TZForward" + s, 0.0);
        // Read through `in` for every suffix, the empty one included, because the cut depth was
        // not read above and its fault would otherwise go unnoted.
        row.cutdepth = in.num("TZCutDepth" + s, 0.0);
        t.tech.push_back(row);
    }
    return t;
}

}  // namespace

// Drops the notes on bad values and leaves raw unfilled, so axis_limits of this tool finds no
// texts; tools_of fills raw itself.
Tool tool_from_values(const ValueMap& values) { return read_tool(values, nullptr); }

const ValueMap& ToolValues::map() const {
    static const ValueMap none;
    return map_ ? *map_ : none;
}

// Changes a copy and then swaps it in, so other holders of the old map keep its values, and a set
// that throws leaves this object as it was. A reference taken from map() earlier may end with the
// swap.
void ToolValues::set(std::string_view key, std::string value) {
    auto changed = std::make_shared<ValueMap>(map());
    changed->set(key, std::move(value));
    map_ = std::move(changed);
}

// Returns a copy with the material's speeds. Index 0, an index out of range or a row with speed 0
// leaves the tool unchanged, even if that row has feeds. With row speed 12000, feed 0 and zfeed
// 800, the copy takes 12000 and 800 but keeps its own feed.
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

// Gives the first reason against the depth, or an empty text when it is accepted. With cutting
// length 20, intrusion 50 and depth 35, a lateral cut is refused since 35 > 20; a plain plunge
// with check_intrusion passes that limit since 35 <= 50, and without check_intrusion it is refused
// against 20 again.
std::string Tool::depth_rejection(double depth, bool check_intrusion, bool lateral_cutting) const {
    constexpr double EPS = 0.000001;
    auto g = [](double v) { return text::format_g(v); };
    // Has to come first: a NaN makes every later "greater than" test false and would pass as
    // accepted.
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
    // Applies to saws and other tools alike; a total length of 0 counts as not given and sets no
    // limit.
    if (length_total > 0.0 && depth > length_total + EPS)
        return "Toplam boy kısa (" + g(length_total) + " < gerekli " + g(depth) + " mm)";
    return {};
}

std::array<std::string, 6> Tool::axis_limits() const {
    return {raw.get("ToolAxisDefinition_01"), raw.get("ToolAxisComment_01"),
            raw.get("ToolAxisDefinition_02"), raw.get("ToolAxisComment_02"),
            raw.get("ToolAxisDefinition_03"), raw.get("ToolAxisComment_03")};
}

std::vector<Tool> tools_of(const ToolFile& file, std::vector<std::string>* warnings) {
    std::vector<Tool> tools;
    tools.reserve(file.tools.size());
    std::vector<std::string> faults;
    for (const ToolBlock& block : file.tools) {
        ValueMap values = block.values();
        faults.clear();
        Tool t = read_tool(values, warnings ? &faults : nullptr);
        // Without `warnings` read_tool got no list and faults stays empty, so the pointer is not
        // followed when null.
        for (const std::string& d : faults) {
            const std::string ident(text::strip(t.ident));
            warnings->push_back("Takım " + marks::data("T" + std::to_string(t.place)) +
                                (ident.empty() ? std::string() : " (" + marks::data(ident) + ")") + ": " + d);
        }
        // The move comes last, since read_tool works on `values` by reference.
        t.raw = std::move(values);
        tools.push_back(std::move(t));
    }
    return tools;
}

// ---------------------------------------------------------------- MachineSetup

void MachineSetup::reload_tools() {
    // A tool file that fails to open here throws before any member changes, so the former tools
    // stay. Warnings are replaced, not added to, on each reload.
    ToolFile file(tool_path);
    std::vector<std::string> said;
    tools = tools_of(file, &said);
    materials = file.materials();
    warnings = std::move(said);
}

// Matches without regard to case, by the whole name or by the first four characters when both
// names have that many: "Alum 6060" finds "Aluminium", while "Alu" does not. A blank or unknown
// name gives 0, the index for which Tool::for_material changes nothing.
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

// Built on first use, so it can be reached from another source's static initialisation.
std::optional<BuiltinMachineFiles>& builtin_slot() {
    static std::optional<BuiltinMachineFiles> slot;
    return slot;
}

bool is_file(const fs::path& p) {
    // The error_code form makes a missing or unreadable path a plain false instead of an
    // exception.
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool ends_with_ci(std::string_view name, std::string_view suffix) {
    const std::string n = text::ascii_lower(name);
    const std::string s = text::ascii_lower(suffix);
    // The size test comes first, as the subtraction would wrap around for a name shorter than the
    // suffix.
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
        // Returned as written, so a relative path counts from the working directory, unlike the
        // later candidates, which lie under base.
        if (is_file(path_from_utf8(configured))) return configured;
        std::string name = last_part(configured);
        if (!name.empty() && name != "." && name != ".." && is_file(base / path_from_utf8(name)))
            return utf8_of(base / path_from_utf8(name));
    }
    fs::path own = base / path_from_utf8(stem + std::string(ext));
    if (is_file(own)) return utf8_of(own);

    std::vector<std::string> names;
    std::error_code ec;
    // An error while opening or stepping ends the scan without throwing; names gathered up to then
    // still count.
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = utf8_of(it->path().filename());
        if (ends_with_ci(name, ext) && is_file(it->path())) names.push_back(std::move(name));
    }
    // Directory order is unspecified. The sort goes by bytes, so "B.tool" comes before "a.tool".
    std::sort(names.begin(), names.end());
    if (!names.empty()) return utf8_of(base / path_from_utf8(names.front()));
    return {};
}

MachineSetup make_setup(Machine machine, const std::string& tool_path, const std::string& pp_path) {
    MachineSetup setup;
    setup.machine = std::move(machine);
    setup.tool_path = tool_path;
    setup.pp_path = pp_path;
    // Needs tool_path set above, as it reads the file named there.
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
    // Replaces all three paths, even those the caller gave.
    if (const auto& builtin = builtin_slot()) {
        mcf = builtin->mcf;
        tool = builtin->tool;
        pp = builtin->pp;
    }

    Machine machine = load_machine(mcf);
    // Skips both the folder search and the check for a missing tool file, so tool and pp go on as
    // they stand.
    if (is_resource_path(mcf)) return make_setup(std::move(machine), tool, pp);

    std::error_code ec;
    fs::path mcf_fs = path_from_utf8(mcf);
    // Made absolute so that a bare file name still has a parent folder to search.
    fs::path abs = fs::absolute(mcf_fs, ec);
    if (ec) abs = mcf_fs;
    const fs::path base = abs.parent_path();
    const std::string stem = utf8_of(mcf_fs.stem());

    // Only an empty path is searched for; one that was given is used without a test that it
    // exists.
    if (tool.empty()) tool = search_file(base, stem, machine.s("m_OptionToolFile"), ".tool");
    if (pp.empty()) pp = search_file(base, stem, machine.s("m_OptionPpFile"), ".PP");
    // A missing tool file ends the load, whereas a missing .PP file leaves pp_path empty.
    if (tool.empty()) throw NotFound("Takım dosyası (.tool) bulunamadı");
    return make_setup(std::move(machine), tool, pp);
}

}  // namespace kelvio
