#pragma once
// The self-test's hold on the tool windows and the operation picker. Their
// headers cannot stand in one file with the main window's, so each lives in a
// file of its own behind this small interface.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelvio::tk {
class Interp;
class Prompter;
}  // namespace kelvio::tk

namespace kelvio::app::selftest {

// The tool database window and the one-tool editor, built hidden.
class ToolWindows {
public:
    ToolWindows(tk::Interp& ip, tk::Prompter& prompter);
    ~ToolWindows();
    ToolWindows(const ToolWindows&) = delete;
    ToolWindows& operator=(const ToolWindows&) = delete;

    void open_database(const std::string& tool_path);
    std::size_t tools() const;         // tools of the file
    std::size_t rows() const;          // tools the table shows
    std::size_t columns() const;       // columns of the tool table
    std::string total_counter() const; // the browser's total counter
    void search(const std::string& text);
    void clear_filters();

    // The editor on the first tool, with the database's material names;
    // false when there is no tool.
    bool open_editor();
    std::vector<std::string> editor_fields() const;
    std::size_t editor_sections() const;
    void select_section(std::size_t index);
    std::size_t active_section() const;

    // Destroys the editor, then the database window.
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Builds the operation picker hidden with `default_side` and reports its
// number of artwork cards; pick() selects the type, confirms and gives the
// answer (type, side) of the picker.
class PickerCheck {
public:
    PickerCheck(tk::Interp& ip, int default_side);
    ~PickerCheck();
    PickerCheck(const PickerCheck&) = delete;
    PickerCheck& operator=(const PickerCheck&) = delete;

    std::size_t cards() const;
    std::optional<std::pair<std::string, std::optional<int>>> pick(const std::string& code);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvio::app::selftest
