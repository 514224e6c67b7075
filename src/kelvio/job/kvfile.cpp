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

// ============================================================== ValueMap

constinit thread_local std::uint32_t kv_detail::last_place[kv_detail::GUESS_SLOTS] = {};

std::size_t kv_detail::hash_key(std::string_view key) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
    std::size_t pos = 0;
    for (; pos + 8 <= key.size(); pos += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, key.data() + pos, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    if (pos < key.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, key.data() + pos, key.size() - pos);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
}

namespace {
using kv_detail::hash_key;
constexpr std::size_t INDEX_FROM = 8;  // sections up to this size are scanned

// Equal keys; a long one (rare) byte by byte after the sizes and the last
// byte.
[[gnu::always_inline]] inline bool same_key(const std::string& stored, std::string_view key) {
    const std::size_t n = key.size();
    if (n <= 16) return kv_detail::same_short_key(stored, key);
    return stored.size() == n && stored[n - 1] == key[n - 1] && std::memcmp(stored.data(), key.data(), n - 1) == 0;
}

using kv_detail::guess_slot;
using kv_detail::key_bits_of;
using kv_detail::key_sign;
using kv_detail::last_place;

template <class Slot>
std::size_t probe_in(const std::vector<Slot>& index, const std::vector<ValueMap::Entry>& entries,
                     std::string_view key, std::size_t hash) {
    const std::size_t mask = index.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const std::size_t v = index[slot];
        if (v == 0) return ValueMap::npos;
        if (same_key(entries[v - 1].first, key)) return v - 1;
    }
}

template <class Slot>
void add_in(std::vector<Slot>& index, std::size_t hash, std::size_t entry) {
    const std::size_t mask = index.size() - 1;
    std::size_t slot = hash & mask;
    while (index[slot] != 0) slot = (slot + 1) & mask;
    index[slot] = static_cast<Slot>(entry + 1);
}

constexpr std::size_t SMALL_INDEX_LIMIT = 65535;  // positions + 1 that fit 16 bits
}  // namespace

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) set(e.first, e.second);
}

namespace {

// The look-up past the guess made in line: a long key's guess, then the
// section's table or its keys.
[[gnu::noinline]] std::size_t index_probe(const std::vector<ValueMap::Entry>& entries,
                                          const std::vector<std::uint16_t>& index16,
                                          const std::vector<std::uint32_t>& index32, std::string_view key,
                                          std::size_t slot) {
    if (key.size() > 16) {
        const std::size_t guess = last_place[slot];
        if (guess < entries.size() && same_key(entries[guess].first, key)) return guess;
    }
    std::size_t found = ValueMap::npos;
    if (!index16.empty()) {
        found = probe_in(index16, entries, key, hash_key(key));
    } else if (!index32.empty()) {
        found = probe_in(index32, entries, key, hash_key(key));
    } else {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (same_key(entries[i].first, key)) {
                found = i;
                break;
            }
        }
    }
    if (found != ValueMap::npos) last_place[slot] = static_cast<std::uint32_t>(found);
    return found;
}

}  // namespace

std::size_t ValueMap::place_of(std::string_view key, std::size_t slot) const {
    return index_probe(entries_, index16_, index32_, key, slot);
}

std::string ValueMap::get(std::string_view key, std::string_view def) const {
    const std::string* v = find(key);
    return v ? *v : std::string(def);
}

void ValueMap::index_add(std::size_t entry) {
    const std::size_t h = hash_key(entries_[entry].first);
    if (!index16_.empty()) {
        add_in(index16_, h, entry);
    } else {
        add_in(index32_, h, entry);
    }
}

std::size_t ValueMap::index_capacity() const { return index16_.empty() ? index32_.size() : index16_.size(); }

void ValueMap::rebuild_index() {
    key_bits_ = 0;
    for (const auto& e : entries_) key_bits_ |= key_bits_of(key_sign(e.first));
    index16_.clear();
    index32_.clear();
    if (entries_.size() <= INDEX_FROM) {
        index16_.shrink_to_fit();
        index32_.shrink_to_fit();
        return;
    }
    std::size_t cap = 16;
    // Load at most 1/2: a key that is absent (most keys looked up in a large
    // section) is found out in about two probes.
    while (cap < entries_.size() * 2 + 2) cap *= 2;
    if (cap < SMALL_INDEX_LIMIT) {
        index16_.assign(cap, 0);
        index32_.shrink_to_fit();
    } else {
        index32_.assign(cap, 0);
        index16_.shrink_to_fit();
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) index_add(i);
}

void ValueMap::reserve(std::size_t n) { entries_.reserve(n); }

void ValueMap::index_appended() {
    if (entries_.size() > INDEX_FROM) {
        const std::size_t cap = index_capacity();
        if (cap == 0 || (entries_.size() + 1) * 2 > cap) {
            rebuild_index();
        } else {
            index_add(entries_.size() - 1);
        }
    }
}

bool ValueMap::claim(std::string_view key) {
    const std::uint64_t sign = key_sign(key);
    const std::uint64_t bits = key_bits_of(sign);
    // A key with a bit clear is new without a look at the entries.
    if ((key_bits_ & bits) == bits && place_of(key, guess_slot(sign)) != npos) return false;
    key_bits_ |= bits;
    return true;
}

bool ValueMap::insert(std::string key, std::string value) {
    text::make_one_line(value);
    if (!claim(key)) return false;
    entries_.emplace_back(std::move(key), std::move(value));
    index_appended();
    changes_.bump();
    return true;
}

bool ValueMap::insert(std::string_view key, std::string_view value) {
    if (!claim(key)) return false;
    // Both texts are made in their place in the entry, once.
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(value));
    text::make_one_line(entries_.back().second);
    index_appended();
    changes_.bump();
    return true;
}

// Every value is held as one line of its file: a line separator typed,
// pasted or computed into a value becomes a blank where it is stored, so no
// writer of these files can split a line with it.
void ValueMap::set(std::string_view key, std::string value) {
    text::make_one_line(value);
    const std::size_t i = index_of(key);
    if (i != npos) {
        entries_[i].second = std::move(value);
        changes_.bump();
        return;
    }
    insert(std::string(key), std::move(value));
}

bool ValueMap::erase(std::string_view key) {
    const std::size_t i = index_of(key);
    if (i == npos) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    rebuild_index();
    changes_.bump();
    return true;
}

void ValueMap::clear() {
    entries_.clear();
    key_bits_ = 0;
    index16_.clear();
    index32_.clear();
    changes_.bump();
}

std::vector<std::string> ValueMap::keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
}

void ValueMap::shrink_to_fit() { entries_.shrink_to_fit(); }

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
// order.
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
