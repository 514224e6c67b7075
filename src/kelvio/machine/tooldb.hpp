#pragma once
// Line-preserving editor of .tool files (the tool database).
//
// The file is kept as its text lines. A ToolBlock changes only the value part
// of the lines it touches, so order, spacing, comments and unknown keys stay
// byte for byte and a file read and saved unchanged is identical.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/job/kvfile.hpp"

namespace kelvio {

// Key suffixes of the five material columns of cutting data.
inline constexpr std::array<std::string_view, 5> MAT_SUFFIX = {"", "2", "3", "4", "5"};

struct TechCol {
    std::string_view label;
    std::string_view key;  // key base; the column key is key + MAT_SUFFIX[m]
};

// Per-material cutting data columns, in display order.
inline constexpr std::array<TechCol, 5> TECH_COLS = {{
    {"Devir (1/dk)", "TSpeed"},
    {"İlerleme", "TForward"},
    {"Dalma ilerlemesi", "TZForward"},
    {"Kesme derinliği", "TZCutDepth"},
    {"Geri çekme", "TDt_BackStep"},
}};

// The separator comment line between sections: "//" and 107 asterisks.
extern const std::string SEP;

class ToolBlock {
public:
    ToolBlock() = default;
    explicit ToolBlock(std::vector<std::string> lines);

    // The block's lines: its ":TOOL" line first, then everything up to the
    // next ":TOOL" line.
    std::vector<std::string> lines;
    // Key -> position in `lines` of the first keyed line of that key.
    std::map<std::string, std::size_t, std::less<>> index;

    // Value of the key's first keyed line, stripped; `def` when absent.
    std::string get(std::string_view key, std::string_view def = "") const;
    bool has(std::string_view key) const;

    void set(std::string_view key, std::string_view value);
    void set(std::string_view key, const char* value) { set(key, std::string_view(value)); }
    void set(std::string_view key, const std::string& value) { set(key, std::string_view(value)); }
    void set(std::string_view key, bool value);
    void set(std::string_view key, double value);
    void set(std::string_view key, int value);
    void set(std::string_view key, long value);
    void set(std::string_view key, long long value);

    // The value as a plain decimal number (comma as decimal point) read by
    // text::read_number; `def` when it is not one (an overflow such as 1e400,
    // "inf" and "nan" are none). Values are not evaluated as expressions.
    double num(std::string_view key, double def = 0.0) const;

    // Key -> get(key) for every indexed key, in the order of first appearance.
    ValueMap values() const;
    ToolBlock clone() const;

    // Rebuilds `index` from `lines`.
    void reindex();

    // Text of a number as `set` writes it: whole values as integers, others
    // rounded to 6 decimals in their shortest form ("1.234568", "5e-05").
    static std::string format_number(double value);

private:
    std::size_t insert_position() const;
};

class ToolFile {
public:
    // Reads `path` through read_bytes (resource paths included) unless `raw`
    // holds the file's bytes already.
    explicit ToolFile(std::string path, std::optional<std::string> raw = std::nullopt);

    std::string path;
    bool crlf = false;
    std::vector<std::string> head;
    std::vector<ToolBlock> tools;
    bool dirty = false;

    std::vector<std::string> materials() const;
    int material_index(std::string_view name) const;
    // First block whose TPlace equals `place`; nullptr when none.
    ToolBlock* find(std::int64_t place);
    const ToolBlock* find(std::int64_t place) const;

    // Appends a copy of `src` at the first free place; returns the new block.
    // References into `tools` taken before the call may be invalidated.
    ToolBlock& add_copy(const ToolBlock& src);
    // Removes the block (by identity, else the first block with equal lines).
    void remove(const ToolBlock& block);

    std::string to_text() const;
    // Writes the file (own path when empty) as cp1252, characters it lacks as
    // "?"; the first save of a disk file keeps the old file as path + ".bak".
    // Returns the path written. `replaced`, when given, receives the
    // characters written as "?" (see text::encode), which the caller tells
    // the user of (text::replaced_note).
    std::string save(const std::string& target = "", std::string* replaced = nullptr);
    std::vector<std::string> validate() const;
};

// TPlace of a block truncated to a whole number, -1 when it has no readable place.
std::int64_t block_place(const ToolBlock& block);

}  // namespace kelvio
