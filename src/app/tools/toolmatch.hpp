#pragma once
// The tool matching window without Tk: every enabled operation of the open
// job checked against the machine's tools, with the fixed reference it has,
// the recommended tool and the reason for every tool tried. Assigning a
// suitable tool writes the work's fixed tool reference through the document.
// The Tk view is in toolmatch_view.hpp.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelvio/engine/toolmatch.hpp"
#include "kelvio/job/doc.hpp"
#include "kelvio/machine/machine.hpp"
#include "tk/prompter.hpp"

namespace kelvio::app {

// One line of a table: its id, its cells and whether it is shown as good.
struct MatchLine {
    std::string id;
    std::vector<std::string> values;
    bool good = false;
};

class ToolMatching {
public:
    static constexpr const char* TITLE = "Takım uyumu";
    static constexpr const char* START_DETAIL = "İşlem seçerek takımları inceleyin.";
    static constexpr const char* START_MESSAGE =
        "Öneriler işe atanır. Uygun takım bulunamayan işlem otomatik değiştirilmez.";

    // Computes the rows (failures pass on) and fills the tables. Failures of
    // later assignments are shown through `prompter`.
    ToolMatching(Document& document, MachineSetup& setup, tk::Prompter& prompter);

    // "T" + place + " · " + ident.
    static std::string tool_name(const Tool& tool);

    const std::vector<ToolMatch>& rows() const { return rows_; }
    bool changed() const { return changed_; }
    bool only_mismatch() const { return only_mismatch_; }
    const std::string& summary() const { return summary_; }
    const std::string& detail() const { return detail_; }
    const std::string& message() const { return message_; }

    // The operations table: ids are row indices. The version changes at
    // every refill.
    const std::vector<MatchLine>& operation_lines() const { return op_lines_; }
    std::uint64_t operations_version() const { return op_version_; }
    // The selected operations row (a row index), if any.
    std::optional<std::size_t> selected_operation() const { return selected_op_; }
    // The row shown in the tools table.
    std::optional<std::size_t> shown() const { return shown_; }

    // The tools table of the shown row: ids are positions.
    const std::vector<MatchLine>& tool_lines() const { return tool_lines_; }
    std::uint64_t tools_version() const { return tool_version_; }
    std::optional<std::size_t> selected_tool() const { return selected_tool_; }
    // The suggestion of a suitable tools line, else nullptr.
    const ToolSuggestion* candidate(std::size_t line) const;

    bool assign_enabled() const { return assign_enabled_; }
    bool bulk_enabled() const { return bulk_enabled_; }

    // The check box "Yalnız uyumsuz işlemler": refills with no kept work.
    void set_only_mismatch(bool on);
    // The user selected an operations row (a row index that is shown).
    void select_operation(std::size_t row);
    // The user selected a tools line, or none.
    void select_tool(std::optional<std::size_t> line);
    // "Seçili takımı ata" and "Önerilenleri toplu ata".
    void assign_one();
    void assign_all();

    // "Kapat", Escape and the window's close button.
    void close();
    std::function<void()> on_close;

private:
    void fill(const WorkRec* keep);
    void show_operation(std::size_t row);
    void update_assign();
    bool recompute();

    Document& document_;
    MachineSetup& setup_;
    tk::Prompter& prompter_;
    std::vector<ToolMatch> rows_;
    bool changed_ = false;
    bool only_mismatch_ = false;
    std::string summary_;
    std::string detail_ = START_DETAIL;
    std::string message_ = START_MESSAGE;
    std::vector<MatchLine> op_lines_;
    std::uint64_t op_version_ = 0;
    std::optional<std::size_t> selected_op_;
    std::optional<std::size_t> shown_;
    std::vector<MatchLine> tool_lines_;
    // Per tools line: the index of its suggestion in the shown row.
    std::vector<std::optional<std::size_t>> candidates_;
    std::uint64_t tool_version_ = 0;
    std::optional<std::size_t> selected_tool_;
    bool assign_enabled_ = false;
    bool bulk_enabled_ = false;
};

}  // namespace kelvio::app
