// libFuzzer target: the .tool file editor. A file read and saved without
// edits comes back byte for byte (CR LF throughout when it had any CR LF, the
// bytes undefined in cp1252 as "?"); each key is indexed at its first keyed
// line; a value edit rewrites only the value part of its own line and reads
// back; the tool records built from the blocks carry the blocks' values and
// are finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/machine/machine.hpp"
#include "kelvio/machine/tooldb.hpp"

namespace {

using namespace kelvio;

// What an unchanged save must write for these bytes.
std::string expected_save(std::string_view in) {
    const bool crlf = in.find("\r\n") != std::string_view::npos;
    std::string out;
    out.reserve(in.size() + 16);
    std::size_t start = 0;
    while (true) {
        const std::size_t nl = in.find('\n', start);
        std::string_view line = in.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        for (const char c : line) {
            const auto b = static_cast<unsigned char>(c);
            out += (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) ? '?' : c;
        }
        if (nl == std::string_view::npos) break;
        out += crlf ? "\r\n" : "\n";
        start = nl + 1;
    }
    return out;
}

// The bytes save() writes, without the disk (as save() encodes them).
std::string encoded(const ToolFile& file) { return text::encode(file.to_text(), text::Encoding::Cp1252); }

// The part of a keyed line of `key` before its value (leading white space,
// key, separator), read here from the line syntax; nullopt when the line is
// not one, or uses white space other than blanks and tabs where the answer
// would depend on it.
std::optional<std::string> head_of(const std::string& line, const std::string& key) {
    auto blank = [&](std::size_t p) { return p < line.size() && (line[p] == ' ' || line[p] == '\t'); };
    std::size_t p = 0;
    while (blank(p)) ++p;
    if (line.compare(p, key.size(), key) != 0) return std::nullopt;
    p += key.size();
    while (blank(p)) ++p;
    if (p >= line.size() || line[p] != '=') return std::nullopt;
    ++p;
    if (blank(p))
        ++p;
    else if (p < line.size() && (static_cast<unsigned char>(line[p]) < 0x21 || static_cast<unsigned char>(line[p]) >= 0x7F))
        return std::nullopt;
    return line.substr(0, p);
}

std::string saved(ToolFile& file) {
    const std::filesystem::path out = fuzz::scratch() / "out.tool";
    std::error_code ec;
    std::filesystem::remove(out, ec);
    file.save(utf8_of(out));
    std::filesystem::path bak = out;
    bak += ".bak";
    std::filesystem::remove(bak, ec);
    return fuzz::get_file(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in = fuzz::bytes_of(data, size);
    ToolFile file("fuzz.tool", std::string(in));
    (void)file.materials();
    (void)file.validate();
    FUZZ_CHECK(saved(file) == expected_save(in));

    // Each indexed key stands at its first keyed line.
    for (const ToolBlock& b : file.tools) {
        for (const auto& [key, at] : b.index) {
            const std::optional<std::string> head = head_of(b.lines[at], key);
            if (!head) continue;
            for (std::size_t i = 0; i < at; ++i) FUZZ_CHECK(!head_of(b.lines[i], key));
        }
    }
    const std::vector<Tool> tools = tools_of(file);
    FUZZ_CHECK(tools.size() == file.tools.size());
    for (std::size_t i = 0; i < tools.size(); ++i) FUZZ_CHECK(tools[i].raw.map() == file.tools[i].values());
    for (const Tool& t : tools) {
        FUZZ_CHECK(std::isfinite(t.diameter) && std::isfinite(t.length_total) && std::isfinite(t.a_min));
        (void)t.depth_rejection(10.0);
        (void)t.for_material(static_cast<int>(size % 5));
        (void)t.axis_limits();
    }
    if (file.tools.empty()) return 0;

    // One value edit of the first block, and one new key.
    ToolBlock& block = file.tools.front();
    const std::vector<std::string> before = block.lines;
    if (!block.index.empty()) {
        const std::string key = block.index.begin()->first;
        const std::size_t at = block.index.begin()->second;
        const std::optional<std::string> head = head_of(block.lines[at], key);
        block.set(key, 6.0);
        if (head) FUZZ_CHECK(block.lines[at] == *head + "6 ");
        FUZZ_CHECK(block.get(key) == "6");
        for (std::size_t i = 0; i < before.size(); ++i) FUZZ_CHECK(i == at || block.lines[i] == before[i]);
        ToolFile back("fuzz.tool", encoded(file));
        FUZZ_CHECK(back.tools.size() == file.tools.size());
        FUZZ_CHECK(back.tools.front().get(key) == "6");
    }
    block.set("KelvioFuzzKey", std::string("1,25"));
    FUZZ_CHECK(block.get("KelvioFuzzKey") == "1,25");
    FUZZ_CHECK(block.num("KelvioFuzzKey") == 1.25);
    ToolFile back("fuzz.tool", encoded(file));
    FUZZ_CHECK(back.tools.size() == file.tools.size());
    FUZZ_CHECK(back.tools.front().get("KelvioFuzzKey") == "1,25");

    const ToolBlock& copy = file.add_copy(file.tools.front());
    const std::int64_t place = block_place(copy);
    FUZZ_CHECK(place >= 1);
    for (std::size_t i = 0; i + 1 < file.tools.size(); ++i) FUZZ_CHECK(block_place(file.tools[i]) != place);
    return 0;
}
