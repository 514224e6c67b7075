#pragma once
// The tool database window and the one-tool editor: data, checks, saving and
// the password-sealed transfers. No Tk here; the views live in tooldlg_view.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/tools/toolbrowser.hpp"
#include "kelvio/base/secret.hpp"
#include "kelvio/machine/tooldb.hpp"
#include "tk/prompter.hpp"
#include "tk/scheduler.hpp"

namespace kelvio::app {

struct Label {
    int code;
    std::string_view text;
};

// Face number -> label (table column, selected-tool panel, editor head line).
inline constexpr std::array<Label, 7> SIDES{{
    {1, "1 - Üst"},
    {2, "2 - Ön"},
    {3, "3 - Arka"},
    {4, "4 - Sol uç"},
    {5, "5 - Sağ uç"},
    {6, "6 - Alt"},
    {7, "7 - Ara açılar"},
}};

// Coolant code -> label.
inline constexpr std::array<Label, 3> COOL{{
    {0, "Kapalı"},
    {130, "Yağ + sprey (M8)"},
    {136, "Diğer (136)"},
}};

struct Column {
    std::string_view heading;
    int width;  // px
};

inline constexpr std::array<Column, 11> COLS{{
    {"T-No", 55},
    {"Tanım", 170},
    {"Tip", 60},
    {"Çap", 55},
    {"Kesme L", 65},
    {"Toplam L", 70},
    {"Dalma L", 65},
    {"Teknoloji", 150},
    {"Yüz", 90},
    {"Açıklama", 170},
    {"Aktif", 50},
}};

inline constexpr std::string_view BUILTIN_LABEL = "Korumalı yerleşik takım veritabanı";
inline constexpr std::string_view SHARE_FILE = "MX_340_70.kelviotool";

// Every number of these windows: %g with six significant digits.
std::string _g(double v);

// The label of a face number, or nullopt.
std::optional<std::string_view> side_label(double face);
// Integer part of a number as text; a value without one shows in the %g form.
std::string int_text(double v);

// "T" + integer place of the block.
std::string place_text(const ToolBlock& b);
// TIsActive (default 1) is not 0.
bool block_active(const ToolBlock& b);
// The Yüz text: the label of the integer TXSide (unreadable: 0), else the raw text.
std::string side_text(const ToolBlock& b);

// The label of a tool path: the built-in label for the resource, the base name
// of a disk file, "Harici takım dosyası" for names of foreign tool files.
std::string source_label_for(const std::string& path);

// What the main window's authorisation hands back: nullopt refuses, else the
// operator tool password.
using Authorize = std::function<std::optional<Secret>()>;
// Opens the one-tool editor modally on the block; true when it changed it.
using OpenEditor = std::function<bool(ToolBlock&, const std::vector<std::string>& materials)>;

// One row of the tool table.
struct ToolRow {
    std::string id;                     // follows its block through edits and sorting
    std::array<std::string, 11> values; // in COLS order
    bool odd = false;                   // stripe: position among the visible rows
    bool inactive = false;
};

// A granted change; for the built-in resource it carries the tool password.
struct Grant {
    std::optional<Secret> password;
};

class ToolDatabaseDialog {
public:
    // Reads the tool file; a read failure propagates.
    ToolDatabaseDialog(std::string tool_path, tk::Prompter& prompter, std::function<void()> on_saved = {},
                       Authorize authorize = {}, OpenEditor open_editor = {});

    const std::string& tool_path() const { return path_; }
    const std::string& source_label() const { return source_label_; }
    bool builtin() const;
    ToolFile& tf() { return *tf_; }
    const ToolFile& tf() const { return *tf_; }
    ToolBrowser& browser() { return browser_; }
    const ToolBrowser& browser() const { return browser_; }

    // Rebuilds the rows (filtered, sorted by place) and selects `select`, else
    // the previous selection, else the first row.
    void fill(std::optional<std::string> select = std::nullopt);
    const std::vector<ToolRow>& rows() const { return rows_; }
    const std::string& title() const { return title_; }
    const std::optional<std::string>& selected_id() const { return selected_; }
    // The view reports a change of the table selection.
    void select(const std::optional<std::string>& id);

    ToolBlock* _sel();
    ToolBlock* block_of(const std::string& id);
    std::string id_of(const ToolBlock& b) const;

    void edit();
    void new_();
    void delete_();
    bool save();
    std::optional<Grant> _authorize_change();
    bool _save_pending();
    void export_protected();
    void import_protected();
    // true when the window may close.
    bool close();

    // Called after every fill; on_panel after a change of the selection alone.
    std::function<void()> on_update;
    std::function<void()> on_panel;
    OpenEditor open_editor;

private:
    void reset_ids();
    void notify();
    // The box after a write of the tool file: `text` as information, or with
    // the characters the file holds as "?" as a warning.
    void _tell_saved(const std::string& title, const std::string& text, const std::string& replaced);

    std::string path_;
    tk::Prompter& prompter_;
    std::function<void()> on_saved_;
    Authorize authorize_;
    std::string source_label_;
    std::unique_ptr<ToolFile> tf_;
    std::vector<std::uint64_t> ids_;  // parallel to tf_->tools
    std::uint64_t next_id_ = 0;
    std::vector<ToolRow> rows_;
    std::optional<std::string> selected_;
    std::string title_;
    ToolBrowser browser_;
};

// ---------------------------------------------------------------- one-tool editor

enum class ToolFieldKind { Text, Check };
enum class Control { Entry, Toggles, Check, Radio };

// One field of the editor, in the order the variables are created.
struct ToolFieldSpec {
    int section;        // 1..3
    std::string card;   // card or frame title ("" for the face toggles and the material row)
    std::string caption;
    std::string key;
    Control control;
    int width = 0;      // entry width in characters
    // Toggles and radio buttons: (caption, value).
    std::vector<std::pair<std::string, std::string>> choices;
};

// Whether the text, with every "," read as ".", is a decimal number.
bool _is_num(std::string_view text);

class ToolEditDialog {
public:
    ToolEditDialog(ToolBlock& block, std::vector<std::string> materials, tk::Prompter& prompter,
                   tk::Scheduler& scheduler);
    ~ToolEditDialog();
    ToolEditDialog(const ToolEditDialog&) = delete;
    ToolEditDialog& operator=(const ToolEditDialog&) = delete;

    ToolBlock& b;
    bool changed = false;

    // The window title, from the block as it was when the editor opened.
    const std::string& title() const { return title_; }

    // Every field, in table order (their variables exist from the start).
    const std::vector<ToolFieldSpec>& fields() const { return fields_; }

    // The field variable of a key, created on first use.
    std::string& _var(const std::string& key, ToolFieldKind kind = ToolFieldKind::Text);
    bool has_var(std::string_view key) const;
    // Keys in the order their variables were created.
    const std::vector<std::string>& var_order() const { return order_; }
    std::string value(std::string_view key) const;
    // A write of a variable (from its widget); requests a redraw.
    void set(const std::string& key, std::string value);

    double _n(std::string_view key, double d = 0) const;

    // Section 3: index of the material row and its label.
    int material_index() const { return mat_; }
    std::string material_label() const;
    // The five cutting-data keys of the material row.
    std::array<std::string, 5> tech_keys() const;

    std::string head_line() const;

    // Checks, then writes the changed values; true when the editor may close.
    bool ok();
    // Cancel: closes without writing.
    void destroy();

    void _queue_draw();
    bool draw_pending() const { return pending_.active(); }
    // Updates the head line and the preview (through on_draw).
    void draw();
    std::function<void()> on_draw;

private:
    std::vector<std::string> materials_;
    tk::Prompter& prompter_;
    tk::Pending pending_;
    std::string title_;
    int mat_ = 0;
    std::vector<ToolFieldSpec> fields_;
    std::map<std::string, std::pair<ToolFieldKind, std::string>, std::less<>> vars_;
    std::vector<std::string> order_;
};

}  // namespace kelvio::app
