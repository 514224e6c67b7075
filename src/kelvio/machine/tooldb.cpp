/*
 * Edits a tool list as lines of text: lines are kept as read, and an edit rewrites just the line
 * of its key. ToolFile decodes the bytes, puts the lines before the first ":TOOL" into the head
 * and gives each later ":TOOL" a ToolBlock of its own. A ToolBlock finds its "KEY = value" lines
 * through an index of line numbers, which has to be rebuilt whenever lines move. Saving joins head
 * and blocks again and encodes them as cp1252.
 */
#include "kelvio/machine/tooldb.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/fileio.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio {

const std::string SEP = "//" + std::string(107, '*');

namespace {

// Compares with the ASCII letters directly, so the result does not depend on the locale.
bool is_key_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool is_key_char(char c) { return is_key_start(c) || (c >= '0' && c <= '9'); }

// Byte offsets of the parts of a keyed line:
// [0, key_begin) leading white space, [key_begin, key_end) the key,
// [key_end, sep_end) the separator, [sep_end, value_end) the value,
// [value_end, size) trailing white space.
struct KeyedLine {
    std::size_t key_begin = 0;
    std::size_t key_end = 0;
    std::size_t sep_end = 0;
    std::size_t value_end = 0;
};

// Advances `pos` over one white-space code point; false when there is none.
bool skip_one_space(std::string_view s, std::size_t& pos) {
    if (pos >= s.size()) return false;
    // Works on a copy, so `pos` stays put when the code point turns out to be no space.
    std::size_t p = pos;
    if (!text::is_space(text::next_cp(s, p))) return false;
    pos = p;
    return true;
}

// For "TPlace   = 5 " the key is [0, 6), the separator with its blanks [6, 11) and the value [11,
// 12); the last blank is trailing space. A line without a key or an equals sign gives nullopt.
std::optional<KeyedLine> parse_keyed(std::string_view line) {
    KeyedLine k;
    std::size_t pos = 0;
    while (skip_one_space(line, pos)) {
    }
    if (pos >= line.size() || !is_key_start(line[pos])) return std::nullopt;
    k.key_begin = pos;
    while (pos < line.size() && is_key_char(line[pos])) ++pos;
    k.key_end = pos;
    while (skip_one_space(line, pos)) {
    }
    if (pos >= line.size() || line[pos] != '=') return std::nullopt;
    ++pos;
    // One blank at most belongs to the separator; further ones count as part of the value, and get
    // strips them.
    skip_one_space(line, pos);
    k.sep_end = pos;
    // With nothing but blanks after the separator `rest` is empty and value_end equals sep_end, an
    // empty value.
    std::string_view rest = text::rstrip(line.substr(pos));
    k.value_end = pos + rest.size();
    return k;
}

// A line of the form ":NAME" that opens a section.
bool is_section_header(std::string_view line) {
    std::string_view s = text::strip(line);
    if (s.size() < 2 || s[0] != ':' || !is_key_start(s[1])) return false;
    return std::all_of(s.begin() + 1, s.end(), is_key_char);
}

// Compares the whole stripped line without regard to ASCII case, so ":tool" opens a block and
// ":TOOLS" does not.
bool is_tool_line(std::string_view line) {
    const std::string_view s = text::strip(line);
    constexpr std::string_view TOOL = ":TOOL";
    if (s.size() != TOOL.size()) return false;
    for (std::size_t i = 0; i < TOOL.size(); ++i) {
        const char c = s[i] >= 'a' && s[i] <= 'z' ? static_cast<char>(s[i] - 'a' + 'A') : s[i];
        if (c != TOOL[i]) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------- ToolBlock

ToolBlock::ToolBlock(std::vector<std::string> block_lines) : lines(std::move(block_lines)) {
    reindex();
}

// emplace leaves an existing entry alone, so of a repeated key the first line counts for get and
// set. Keys that stand after a further section header are indexed too, although insert_position
// stops there.
void ToolBlock::reindex() {
    index.clear();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto k = parse_keyed(lines[i]);
        if (!k) continue;
        std::string key = lines[i].substr(k->key_begin, k->key_end - k->key_begin);
        index.emplace(std::move(key), i);
    }
}

bool ToolBlock::has(std::string_view key) const { return index.find(key) != index.end(); }

// The default stands for a missing key; a key that is there with nothing after the equals sign
// gives an empty text.
std::string ToolBlock::get(std::string_view key, std::string_view def) const {
    auto it = index.find(key);
    if (it == index.end()) return std::string(def);
    const std::string& line = lines[it->second];
    auto k = parse_keyed(line);
    if (!k) return std::string(def);
    return std::string(text::strip(std::string_view(line).substr(k->sep_end, k->value_end - k->sep_end)));
}

std::size_t ToolBlock::insert_position() const {
    // After the last keyed line that stands before any further section header
    // (a block's trailing lines may hold other sections of the file); directly
    // after the ":TOOL" line when there is none.
    std::size_t pos = lines.empty() ? 0 : 1;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (is_section_header(lines[i])) break;
        if (parse_keyed(lines[i])) pos = i + 1;
    }
    return pos;
}

// Changes the value in place and keeps indentation, separator and position: "  TPlace = 5 " set to
// 7 becomes "  TPlace = 7 ". A key not found gets a new line.
void ToolBlock::set(std::string_view key, std::string_view raw_value) {
    // A value is one line of the file: a line break in it would split the
    // line and could open new keys or blocks, so it is written as a blank.
    const std::string value = text::one_line(raw_value);
    auto it = index.find(key);
    if (it != index.end()) {
        std::string& line = lines[it->second];
        auto k = parse_keyed(line);
        if (k) {
            std::string out = line.substr(0, k->key_begin);
            out += key;
            out += line.substr(k->key_end, k->sep_end - k->key_end);
            out += value;
            out += ' ';
            // Key and line number stay the same, so the index is still right without reindex.
            line = std::move(out);
            return;
        }
    }
    // The key is padded to 21 columns so that the equals signs line up: "TPlace" gets 15 blanks
    // before its "= ".
    std::string line = text::ljust(key, 21);
    line += "= ";
    line += value;
    line += ' ';
    std::size_t pos = insert_position();
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(pos), std::move(line));
    // The insertion moved the lines below it, so their positions in the index are out of date
    // until this call.
    reindex();
}

void ToolBlock::set(std::string_view key, bool value) { set(key, std::string_view(value ? "1" : "0")); }
void ToolBlock::set(std::string_view key, double value) { set(key, std::string_view(format_number(value))); }
void ToolBlock::set(std::string_view key, int value) { set(key, std::string_view(std::to_string(value))); }
void ToolBlock::set(std::string_view key, long value) { set(key, std::string_view(std::to_string(value))); }
void ToolBlock::set(std::string_view key, long long value) {
    set(key, std::string_view(std::to_string(value)));
}

std::string ToolBlock::format_number(double value) {
    if (value == 0.0) return "0";
    if (std::isfinite(value) && value == std::trunc(value)) return text::format_fixed(value, 0);
    double r = text::round_to(value, 6);
    // Catches what rounding brought down to zero, such as 0.0000001 or its negative, which would
    // otherwise show as "0.0" or "-0.0".
    if (r == 0.0) return "0";
    std::string s = text::format_repr(r);
    // Rounding can also produce a whole number: 2.9999999 becomes 3.0 and is written as "3".
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

double ToolBlock::num(std::string_view key, double def) const {
    // The one reading of a typed number: a value beyond the double range
    // (1e400), "inf" or "nan" is no number, so the window shows, the save
    // check weighs and the machine set-up loads the same default.
    const auto d = text::read_number(get(key));
    return d ? *d : def;
}

ValueMap ToolBlock::values() const {
    // The indexed keys by the position of their line (as get reads them),
    // each key and value copied once.
    std::vector<std::pair<std::size_t, const std::string*>> keys;
    // The pointers refer to the keys inside the index and hold as long as it is not rebuilt, which
    // a const method does not do.
    keys.reserve(index.size());
    for (const auto& [key, pos] : index) keys.emplace_back(pos, &key);
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : *a.second < *b.second; });
    ValueMap out;
    out.reserve(keys.size());
    for (const auto& [pos, key] : keys) {
        const std::string& line = lines[pos];
        const auto k = parse_keyed(line);
        const std::string_view value =
            k ? text::strip(std::string_view(line).substr(k->sep_end, k->value_end - k->sep_end)) : std::string_view();
        out.insert(std::string_view(*key), value);
    }
    return out;
}

// Copies the lines and lets the constructor build a new index for them.
ToolBlock ToolBlock::clone() const { return ToolBlock(lines); }

// A fraction is cut off, so 3.7 is place 3. -1 stands for a place that cannot be read; the bound
// 9.0e18 lies below the largest 64-bit integer, about 9.22e18, so the conversion fits.
std::int64_t block_place(const ToolBlock& block) {
    double p = block.num("TPlace", -1.0);
    // Places beyond the integer range are no readable place.
    if (!std::isfinite(p) || std::fabs(p) >= 9.0e18) return -1;
    return text::trunc_to_int(p);
}

// ---------------------------------------------------------------- ToolFile

ToolFile::ToolFile(std::string file_path, std::optional<std::string> raw) : path(std::move(file_path)) {
    // When `raw` is given, the file is not read and `path` just names where save writes by
    // default.
    std::string bytes = raw ? std::move(*raw) : read_bytes(path);
    // A single CR LF anywhere makes to_text end each line with CR LF, also those that ended in a
    // bare LF.
    crlf = bytes.find("\r\n") != std::string::npos;
    // The decoder that copies runs of ASCII; the replacing one only for a
    // file with a byte that cp1252 does not define.
    std::optional<std::string> decoded = text::decode(bytes, text::Encoding::Cp1252);
    std::string txt = decoded ? std::move(*decoded) : text::decode_replace(bytes, text::Encoding::Cp1252);
    decoded.reset();

    std::vector<std::string> current;
    bool in_block = false;
    std::size_t start = 0;
    // A ":TOOL" line closes the block being gathered and opens the next one; until the first of
    // them, lines go to the head.
    auto take_line = [&](std::string line) {
        if (is_tool_line(line)) {
            if (in_block) tools.emplace_back(std::move(current));
            // After the move the vector's content is unspecified; clearing it gives a known empty
            // start.
            current.clear();
            in_block = true;
            current.push_back(std::move(line));
        } else if (in_block) {
            current.push_back(std::move(line));
        } else {
            head.push_back(std::move(line));
        }
    };
    // The piece after the last LF is always taken, even when empty. "a\n" becomes "a" and "",
    // which to_text joins to "a\n" again, so the file's last line end is kept.
    while (true) {
        std::size_t nl = txt.find('\n', start);
        std::size_t end = nl == std::string::npos ? txt.size() : nl;
        std::size_t stop = end;
        // CR LF ends a line; a lone CR stays inside it.
        if (nl != std::string::npos && end > start && txt[end - 1] == '\r') --stop;
        take_line(txt.substr(start, stop - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    // No ":TOOL" line follows the last block, so it is closed here.
    if (in_block) tools.emplace_back(std::move(current));
}

// From `MATERIAL_1 = "Steel"` this takes Steel. The digits must be there but their value is not
// used: the order of the lines gives the order of the materials. Without a closing quote the rest
// of the line is the name.
std::vector<std::string> ToolFile::materials() const {
    std::vector<std::string> out;
    for (const std::string& line : head) {
        std::string_view s = text::lstrip(line);
        constexpr std::string_view tag = "MATERIAL_";
        if (s.substr(0, tag.size()) != tag) continue;
        std::size_t pos = tag.size();
        std::size_t digits = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
        if (pos == digits) continue;
        s = text::lstrip(s.substr(pos));
        if (s.empty() || s[0] != '=') continue;
        s = text::lstrip(s.substr(1));
        if (!s.empty() && s[0] == '"') s.remove_prefix(1);
        std::size_t q = s.find('"');
        if (q != std::string_view::npos) s = s.substr(0, q);
        out.emplace_back(text::strip(s));
    }
    if (out.empty()) return {"Aluminium", "Steel"};
    return out;
}

// Compares without regard to case, for equality or by the first four characters either way: "alu"
// and "Aluminium alloy" both find "Aluminium". The first material that matches wins.
int ToolFile::material_index(std::string_view name) const {
    std::string n = text::lower(text::strip(name));
    std::vector<std::string> mats = materials();
    for (std::size_t i = 0; i < mats.size(); ++i) {
        std::string m = text::lower(mats[i]);
        if (m.empty()) continue;
        bool match = m == n;
        // An empty name is kept out of the prefix test, since every text starts with the empty one
        // and the first material would match.
        if (!match && !n.empty()) {
            std::string m4 = text::cp_prefix(m, 4);
            std::string n4 = text::cp_prefix(n, 4);
            match = n.starts_with(m4) || m.starts_with(n4);
        }
        // The index is capped at 4, so a match further down the list is reported as 4.
        if (match) return static_cast<int>(std::min<std::size_t>(i, 4));
    }
    // No match gives 0, which a caller cannot tell from a match with the first material.
    return 0;
}

// When several blocks share a place, the first in file order is returned. A search for -1 finds
// the first block whose place cannot be read.
ToolBlock* ToolFile::find(std::int64_t place) {
    for (ToolBlock& b : tools)
        if (block_place(b) == place) return &b;
    return nullptr;
}

const ToolBlock* ToolFile::find(std::int64_t place) const {
    for (const ToolBlock& b : tools)
        if (block_place(b) == place) return &b;
    return nullptr;
}

ToolBlock& ToolFile::add_copy(const ToolBlock& src) {
    // The copy is made before `tools` grows, so `src` may itself be one of its elements.
    ToolBlock block = src.clone();
    std::set<std::int64_t> used;
    for (const ToolBlock& b : tools) used.insert(block_place(b));
    // Takes the lowest free place: with 1, 2 and 4 in use the copy gets 3 and is called "Yeni
    // takım T3". The -1 of an unreadable place does not matter, as the search starts at 1.
    std::int64_t p = 1;
    while (used.count(p)) ++p;
    std::string name = "Yeni takım T" + std::to_string(p);
    block.set("TPlace", static_cast<long long>(p));
    block.set("TIdent", name);
    block.set("TDescription", name);
    tools.push_back(std::move(block));
    dirty = true;
    return tools.back();
}

void ToolFile::remove(const ToolBlock& block) {
    // Looks for the very object first, so that of two blocks with equal text the one meant is
    // removed. A block that is a copy is then found by its lines, the first equal one.
    auto it = std::find_if(tools.begin(), tools.end(), [&](const ToolBlock& b) { return &b == &block; });
    if (it == tools.end())
        it = std::find_if(tools.begin(), tools.end(), [&](const ToolBlock& b) { return b.lines == block.lines; });
    if (it == tools.end()) return;
    // `block` may refer to the element erased here and must not be used after this.
    tools.erase(it);
    dirty = true;
}

// Line ends go between the lines and not after the last one; an empty last line from reading
// supplies the final line end.
std::string ToolFile::to_text() const {
    const std::string_view eol = crlf ? "\r\n" : "\n";
    std::string out;
    bool first = true;
    auto add = [&](const std::string& line) {
        if (!first) out += eol;
        out += line;
        first = false;
    };
    for (const std::string& line : head) add(line);
    for (const ToolBlock& b : tools)
        for (const std::string& line : b.lines) add(line);
    return out;
}

std::string ToolFile::save(const std::string& target, std::string* replaced) {
    std::string dest = target.empty() ? path : target;
    std::string lost;
    // Encoding runs before a file is touched, so an exception here leaves the disk as it was.
    std::string bytes = text::encode(to_text(), text::Encoding::Cp1252, &lost);
    if (is_resource_path(dest)) {
        write_bytes(dest, bytes);
    } else {
        std::filesystem::path p(dest);
        // Has to come before the write, while the earlier content is still there to be kept.
        backup_first_version(p);
        write_file_durable(p, bytes);
    }
    // Reached when the write went through; after an exception the file still counts as changed.
    // `path` stays the same even when another target was written.
    dirty = false;
    if (replaced != nullptr) *replaced = std::move(lost);
    return dest;
}

// Collects messages instead of throwing; an empty result means that nothing was found.
std::vector<std::string> ToolFile::validate() const {
    std::vector<std::string> errors;
    std::map<std::int64_t, std::string> seen;
    for (const ToolBlock& b : tools) {
        std::int64_t p = block_place(b);
        std::string ident = b.get("TIdent");
        const std::string t = marks::data("T" + std::to_string(p));
        auto it = seen.find(p);
        if (it != seen.end())
            errors.push_back(t + " numarası iki kez kullanılmış (" + marks::data(it->second) + " / " + marks::data(ident) + ")");
        // Overwritten each time, so a repeat is reported against the block just before it: idents
        // A, B and C on one place give "A / B" and "B / C". Blocks with unreadable places share -1
        // and are reported in the same way.
        seen[p] = ident;
        // A block without TType is treated as a mill; a saw is left out of the diameter test.
        if (text::upper(b.get("TType", "MILL")) != "SAW" && b.num("TDiameter") <= 0.0)
            errors.push_back(t + ": çap 0 olamaz");
    }
    return errors;
}

}  // namespace kelvio
