#pragma once
// Machine parameters (MCF), tools of the tool database and the machine set-up
// that a conversion works with.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelvio/job/kvfile.hpp"

namespace kelvio {

// The machine parameter file: the keys of every MACHINE section merged.
struct Machine {
    std::string path;
    ValueMap params;
    std::vector<ValueMap> origins;  // one per ORIGINS section, in file order

    // The key's value evaluated without variables; `def` when it is empty,
    // absent or not an expression that can be computed.
    double f(std::string_view key, double def = 0.0) const;
    std::string s(std::string_view key, std::string_view def = {}) const;
    std::string ident() const { return s("MIdent"); }
    // m_OptionD_PPVar<n>; m_OptionD_PPVar0 is the machine direction
    // (0 left to right, 1 right to left).
    double pp_var(int n) const;
    double dist_pre() const { return f("m_OptionD_DistPre", 5.0); }
    double dist_post() const { return f("m_OptionD_DistPost", 2.0); }
};

Machine load_machine(const std::string& path);

// Cutting data of one material column.
struct TechRow {
    double speed = 0.0;
    double feed = 0.0;
    double zfeed = 0.0;
    double cutdepth = 0.0;
};

// The key texts of a tool block. Copies of a tool (every placed operation
// holds one) share one map; a change copies it first.
class ToolValues {
public:
    ToolValues() = default;
    ToolValues(ValueMap values) : map_(std::make_shared<const ValueMap>(std::move(values))) {}

    const ValueMap& map() const;
    const std::string* find(std::string_view key) const { return map_ ? map_->find(key) : nullptr; }
    std::string get(std::string_view key, std::string_view def = {}) const {
        return map_ ? map_->get(key, def) : std::string(def);
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::size_t size() const { return map_ ? map_->size() : 0; }
    bool empty() const { return size() == 0; }
    ValueMap::const_iterator begin() const { return map().begin(); }
    ValueMap::const_iterator end() const { return map().end(); }
    void set(std::string_view key, std::string value);
    // The shared map (empty without values); a change makes a new one.
    const std::shared_ptr<const ValueMap>& shared() const { return map_; }

private:
    std::shared_ptr<const ValueMap> map_;
};

struct Tool {
    int place = 0;
    std::string ident;
    std::string type = "MILL";  // MILL, DRILL or SAW
    int xside = 1;              // 1, 2, 3, 6, or 7 for a free angle
    double diameter = 0.0;
    double speed = 0.0;
    double feed = 0.0;
    double zfeed = 0.0;
    double length_total = 0.0;
    double length_cutting = 0.0;
    double length_intrusion = 0.0;  // plunge reach to the shank; 0 = not given
    bool active = true;
    double a_min = -360.0;
    double a_max = 360.0;
    int cool_type = 0;
    double cool_ratio = 0.0;
    double cool_slice = 0.0;
    double sec_dist = 2.0;
    bool drill = true;
    ToolValues raw;             // every key of the tool block
    std::vector<TechRow> tech;  // the five material columns; row 0 = base values

    bool is_saw() const { return type == "SAW"; }

    // The tool with the speeds of material column `idx` (see the tool file's
    // materials); the tool itself for column 0 or a column without a speed.
    Tool for_material(int idx) const;

    // Empty when the tool reaches `depth` mm, else the Turkish reason.
    std::string depth_rejection(double depth, bool check_intrusion = true,
                                bool lateral_cutting = false) const;

    // ToolAxisDefinition_01, ToolAxisComment_01, ... _03, raw, empty when absent.
    std::array<std::string, 6> axis_limits() const;
};

// A tool from key -> value texts; `raw` stays empty.
Tool tool_from_values(const ValueMap& values);

class ToolFile;
// The tools of a tool file's blocks, in file order. `warnings`, when given,
// receives one text per value that gave its field no number (the field then
// has its default): "Takım T<place> (<ident>): <key> = '<text>': <why>;
// yerine varsayılan değer alındı: <default>".
std::vector<Tool> tools_of(const ToolFile& file, std::vector<std::string>* warnings = nullptr);

struct MachineSetup {
    Machine machine;
    std::vector<Tool> tools;
    std::string pp_path;    // empty when none was found
    std::string tool_path;
    std::vector<std::string> materials;
    // What the reading of the tool file found: values that gave no number
    // (tools_of). A conversion reports them with the job's load warnings.
    std::vector<std::string> warnings;

    // Reads tools, materials and warnings again from tool_path.
    void reload_tools();
    // Position of the bar material among `materials` (0 when unknown).
    int material_index(std::string_view name) const;
};

// Loads the set-up of an MCF file. An empty tool or post-processor path is
// looked for beside the MCF (see m_OptionToolFile / m_OptionPpFile).
// No tool file found: NotFound "Takım dosyası (.tool) bulunamadı".
MachineSetup load_machine_setup(const std::string& mcf_path, const std::string& tool_path = "",
                                const std::string& pp_path = "");

// While the built-in machine package is active it supplies the three files of
// every machine load, whatever paths are given. The package sets this when it
// is activated; without it every path is an ordinary file.
struct BuiltinMachineFiles {
    std::string mcf;
    std::string tool;
    std::string pp;
};
void set_builtin_machine_files(std::optional<BuiltinMachineFiles> files);
const std::optional<BuiltinMachineFiles>& builtin_machine_files();

}  // namespace kelvio
