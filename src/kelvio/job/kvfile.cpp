#include "kelvio/job/kvfile.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "kelvio/base/fileio.hpp"
#include "kelvio/base/threads.hpp"

namespace kelvio {

// ============================================================== Section

std::string Section::repr() const {
    return "Section(" + name + ", line " + std::to_string(line) + ", " +
           std::to_string(values.size()) + " keys)";
}

// ============================================================== reading

std::string read_text(const std::string& path, std::vector<std::string>* warnings) {
    return text::decode_file(read_bytes(path), warnings);
}

std::string read_text(const std::filesystem::path& path, std::vector<std::string>* warnings) {
    return read_text(utf8_of(path), warnings);
}

namespace {

bool is_header(std::string_view s) {
    if (s.size() < 2 || s[0] != ':') return false;
    if (!text::is_ascii_letter(s[1]) && s[1] != '_') return false;
    for (std::size_t i = 2; i < s.size(); ++i) {
        if (!text::is_ascii_letter(s[i]) && !text::is_ascii_digit(s[i]) && s[i] != '_') return false;
    }
    return true;
}

// The lines of `text` as a stretch of a file that begins at a line: each
// section goes to `take` as it is finished, its line counted from the
// stretch's start. Returns the number of lines.
template <class Take>
int parse_stretch(std::string_view text, Take&& take) {
    int lineno = 0;
    Section current;
    bool open = false;
    // The size of the last section of each name: sections of one name tend to
    // hold the same keys, so their value lists are sized once.
    std::vector<std::pair<std::string, std::size_t>> last_size;

    auto finish = [&]() {
        if (!open) return;
        bool known = false;
        for (auto& [name, n] : last_size) {
            if (name == current.name) {
                n = current.values.size();
                known = true;
                break;
            }
        }
        if (!known) last_size.emplace_back(current.name, current.values.size());
        current.values.shrink_to_fit();
        open = false;
        take(std::move(current));
    };

    auto handle = [&](std::string_view raw_line) {
        ++lineno;
        const std::string_view s = text::rstrip(text::lstrip(raw_line));
        if (s.empty() || (s[0] == '/' && s.size() > 1 && s[1] == '/')) return;
        if (s[0] == ':' && is_header(s)) {
            finish();
            current = Section(text::ascii_upper(s.substr(1)), ValueMap{}, lineno);
            for (const auto& [name, n] : last_size) {
                if (name == current.name) current.values.reserve(n);
            }
            open = true;
            return;
        }
        const void* at = std::memchr(s.data(), '=', s.size());
        if (at == nullptr) return;
        const std::size_t eq = static_cast<std::size_t>(static_cast<const char*>(at) - s.data());
        if (!open) {
            current = Section("_ROOT", ValueMap{}, lineno);
            open = true;
        }
        // The line is stripped already: the key only on its right, the value
        // only on its left. A repeated key is refused by insert.
        current.values.insert(text::rstrip(std::string_view(s.data(), eq)),
                              text::lstrip(std::string_view(s.data() + eq + 1, s.size() - eq - 1)));
    };

    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t sep = 0;
        const std::size_t end = text::next_line_separator(text, pos, sep);
        handle(std::string_view(text.data() + pos, end - pos));
        pos = end + sep;
    }
    finish();
    return lineno;
}

// A text of two of these or more (a large job) is parsed in stretches of
// about this size on several threads; the sections reach the sink in file
// order. On Linux the program (the window and the command line alike) sets
// its heap up first (platform::prefer_large_pages_for_heap): every thread
// then takes from one heap, and worker_threads is limited to 1, so the
// program reads on this one thread (threads sharing the heap only queued for
// it). Several threads read where no set-up limits them: on other systems,
// in tests, or with KELVIO_THREADS.
constexpr std::size_t STRETCH = 256 * 1024;

// Where the stretches of `text` begin, about `count` of them: at the start,
// and at header lines at the start of a line, which a parse of the whole
// text also reads as headers wherever it comes from.
std::vector<std::size_t> stretch_starts(std::string_view text, std::size_t count) {
    std::vector<std::size_t> starts{0};
    for (std::size_t k = 1; k < count; ++k) {
        std::size_t from = std::max(text.size() / count * k, starts.back());
        for (;;) {
            const std::size_t feed = text.find("\n:", from);
            if (feed == std::string_view::npos) return starts;
            const std::size_t at = feed + 1;
            std::size_t sep = 0;
            const std::size_t end = text::next_line_separator(text, at, sep);
            if (is_header(text::rstrip(text.substr(at, end - at)))) {
                starts.push_back(at);
                break;
            }
            from = at;
        }
    }
    return starts;
}

}  // namespace

void parse_into(std::string_view text, SectionSink& sink) {
    const std::size_t count = std::min<std::size_t>(worker_threads(), text.size() / STRETCH);
    const std::vector<std::size_t> starts = count > 1 ? stretch_starts(text, count) : std::vector<std::size_t>{0};
    if (starts.size() < 2) {
        parse_stretch(text, [&](Section&& section) { sink.take(std::move(section)); });
        return;
    }
    struct Parsed {
        std::vector<Section> sections;
        int lines = 0;
        std::exception_ptr failure;
    };
    std::vector<Parsed> parsed(starts.size());
    const auto parse_one = [&](std::size_t k) noexcept {
        try {
            const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
            parsed[k].lines = parse_stretch(text.substr(starts[k], end - starts[k]), [&](Section&& section) {
                parsed[k].sections.push_back(std::move(section));
            });
        } catch (...) {
            parsed[k].failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < starts.size(); ++k) {
        try {
            threads.emplace_back(parse_one, k);
        } catch (const std::system_error&) {
            break;  // the rest are parsed here
        }
    }
    parse_one(0);
    for (std::size_t k = threads.size() + 1; k < starts.size(); ++k) parse_one(k);
    for (std::thread& t : threads) t.join();
    int lines_before = 0;
    for (Parsed& p : parsed) {
        if (p.failure) std::rethrow_exception(p.failure);
        for (Section& section : p.sections) {
            section.line += lines_before;
            sink.take(std::move(section));
        }
        lines_before += p.lines;
    }
}

std::vector<Section> parse(std::string_view text) {
    struct Collect final : SectionSink {
        std::vector<Section> sections;
        void take(Section&& section) override { sections.push_back(std::move(section)); }
    } collect;
    // Room for about as many sections as there are lines beginning with ":".
    // Colons are rare outside header lines: look for them, not for line ends.
    std::size_t headers = 1;
    for (std::size_t p = text.find(':'); p != std::string_view::npos; p = text.find(':', p + 1)) {
        if (p > 0 && text[p - 1] == '\n') ++headers;
    }
    collect.sections.reserve(headers);
    parse_into(text, collect);
    return std::move(collect.sections);
}

std::vector<Section> parse_file(const std::string& path) { return parse(read_text(path)); }
std::vector<Section> parse_file(const std::filesystem::path& path) { return parse(read_text(path)); }
void parse_file_into(const std::string& path, SectionSink& sink, std::vector<std::string>* warnings) {
    parse_into(read_text(path, warnings), sink);
}

}  // namespace kelvio
