#pragma once
// The sectioned key-value text of job, template and machine files.
//
//   :SECTION
//   Key = value
//
// Its values are texts; the evaluator (expression.hpp) reads their numbers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/textnum.hpp"

namespace kelvio {

// The text encodings of a key-value file: "utf-8" when its bytes are valid
// UTF-8, else "cp1254" (see text::ENCODINGS).
inline constexpr const auto& ENCODINGS = text::ENCODINGS;

namespace kv_detail {

// A key's sign for its map's filter of present keys and the guesses of its
// place: its size and three of its bytes (the last, the one before and the
// middle one, where the keys of a record differ: WW1, WX1, WDT0D, WDepth)
// multiplied into the high bits, which are what is taken. Far cheaper than
// the hash of the whole key, which only a large section's table needs.
[[gnu::always_inline]] inline std::uint64_t key_sign(std::string_view key) {
    const std::size_t n = key.size();
    if (n == 0) return 0;
    const auto byte = [p = key.data()](std::size_t at) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(p[at]));
    };
    const std::uint64_t v = n | byte(n - 1) << 16 | byte(n / 2) << 24 | byte(n > 1 ? n - 2 : 0) << 32;
    return v * 0x9E3779B97F4A7C15ull;
}

// A key sets two bits of its map's filter: with the few keys of a record an
// absent key (most keys read from a record are absent from it) nearly always
// finds one of its bits clear, without a look at the entries.
[[gnu::always_inline]] inline std::uint64_t key_bits_of(std::uint64_t sign) {
    return (std::uint64_t{1} << (sign >> 58)) | (std::uint64_t{1} << ((sign >> 52) & 63));
}

// Where the last key of each guess slot was found, in whichever map: the
// sections of one file mostly hold their keys in one order, so a key is
// usually at the same place in the next record's values. A place is only a
// guess, checked against the key (keys are unique in a map); there are
// slots enough that the keys of one record seldom share one.
inline constexpr std::size_t GUESS_SLOTS = 256;
extern constinit thread_local std::uint32_t last_place[GUESS_SLOTS];
[[gnu::always_inline]] inline std::size_t guess_slot(std::uint64_t sign) {
    return static_cast<std::size_t>(sign >> 40) & (GUESS_SLOTS - 1);
}

template <class Word>
[[gnu::always_inline]] inline bool words_equal(const char* a, const char* b) {
    Word x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x == y;
}

// Equal keys of up to sixteen bytes (nearly every key), without a call: the
// sizes first, then the last byte (the keys of a section often differ only
// there: WW1, WW2, WDT0D, WDT1D), then two overlapping words each side. A
// key of a caller's text is compared with what the compiler knows of it.
[[gnu::always_inline]] inline bool same_short_key(const std::string& stored, std::string_view key) {
    const std::size_t n = key.size();
    if (stored.size() != n || n > 16) return false;
    if (n == 0) return true;
    const char* a = stored.data();
    const char* b = key.data();
    if (a[n - 1] != b[n - 1]) return false;
    if (n >= 8) return words_equal<std::uint64_t>(a, b) && words_equal<std::uint64_t>(a + n - 8, b + n - 8);
    if (n >= 4) return words_equal<std::uint32_t>(a, b) && words_equal<std::uint32_t>(a + n - 4, b + n - 4);
    return n < 2 || (a[0] == b[0] && (n < 3 || a[1] == b[1]));
}

// A short text (a key, a lookup's question) hashed eight bytes at a time and
// mixed at the end, since a table takes the low bits.
std::size_t hash_key(std::string_view key);

// The number of changes of a map's contents. It only grows over the life of
// one map, assignments included (a map assigned to, or moved from, counts a
// change whatever number the other map had), so that whoever showed a map's
// values can tell by this number alone whether they are still the same.
class ChangeCount {
public:
    ChangeCount() = default;
    ChangeCount(const ChangeCount& other) : n_(other.n_) {}
    ChangeCount(ChangeCount&& other) noexcept : n_(other.n_) { ++other.n_; }
    ChangeCount& operator=(const ChangeCount& other) {
        n_ = (n_ > other.n_ ? n_ : other.n_) + 1;
        return *this;
    }
    ChangeCount& operator=(ChangeCount&& other) noexcept {
        n_ = (n_ > other.n_ ? n_ : other.n_) + 1;
        ++other.n_;
        return *this;
    }
    void bump() { ++n_; }
    std::uint64_t value() const { return n_; }

private:
    std::uint64_t n_ = 0;
};

}  // namespace kv_detail

// The values of one section, keyed by case-sensitive key text and kept in key
// order (the order in which the keys were first met or added). The key order
// and the value map are one container: every operation of the system keeps
// them in step (a new key is appended to the order, a removed key leaves it),
// so a key has a value exactly when it stands in the order.
//
// Lookups hash the key; the entries are stored contiguously so that a parsed
// job stays small in memory.
class ValueMap {
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    // The value text, or nullptr.
    const std::string* find(std::string_view key) const {
        const std::size_t i = index_of(key);
        return i == npos ? nullptr : &entries_[i].second;
    }
    bool contains(std::string_view key) const { return index_of(key) != npos; }
    // Position of the key in the key order, or npos. The filter and the
    // guess of the place are asked here, so that an absent key and a key at
    // its usual place cost their caller no call; always in line, so that
    // the sign of a key written in the caller is made by the compiler.
    [[gnu::always_inline]] std::size_t index_of(std::string_view key) const {
        const std::uint64_t sign = kv_detail::key_sign(key);
        const std::uint64_t bits = kv_detail::key_bits_of(sign);
        if ((key_bits_ & bits) != bits) return npos;
        const std::size_t slot = kv_detail::guess_slot(sign);
        const std::size_t guess = kv_detail::last_place[slot];
        if (guess < entries_.size() && kv_detail::same_short_key(entries_[guess].first, key)) return guess;
        return place_of(key, slot);
    }
    std::string get(std::string_view key, std::string_view def = {}) const;

    // Stores the value; a new key is appended to the key order, a present key
    // keeps its place.
    void set(std::string_view key, std::string value);
    // Appends the key unless present; returns false (and changes nothing) when
    // the key is already there.
    bool insert(std::string key, std::string value);
    // The same from views of the texts, which are copied in once.
    bool insert(std::string_view key, std::string_view value);
    // Removes the key and its place in the order; false when it was absent.
    bool erase(std::string_view key);
    void clear();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& at(std::size_t index) const { return entries_[index]; }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    // The keys in key order.
    std::vector<std::string> keys() const;
    void shrink_to_fit();
    void reserve(std::size_t n);

    // Same keys, values and order.
    bool operator==(const ValueMap& other) const { return entries_ == other.entries_; }
    // Grows with every change of the keys or values (an assignment included),
    // never else: the same number read twice from one map means the same
    // contents.
    std::uint64_t revision() const { return changes_.value(); }

private:
    // index_of of a key that passed the filter and was not at its guessed
    // place (or is longer than the guess compares in line).
    std::size_t place_of(std::string_view key, std::size_t slot) const;
    void rebuild_index();
    // Enters the last entry in the index (or builds the index once the
    // section has grown past the size that is scanned).
    void index_appended();
    // Marks `key` in the filter of present keys; false when the map holds it.
    bool claim(std::string_view key);
    void index_add(std::size_t entry);
    std::size_t index_capacity() const;

    std::vector<Entry> entries_;
    // Open-addressing table of entry positions + 1 (0 = empty slot); only
    // built once a section holds more than a handful of keys, in 16-bit slots
    // unless the section is huge.
    std::vector<std::uint16_t> index16_;
    std::vector<std::uint32_t> index32_;
    // Two bits per key present, from its size and three of its bytes: a key
    // with a bit clear is absent without a look at the entries (most keys
    // read from a record are absent from it).
    std::uint64_t key_bits_ = 0;
    kv_detail::ChangeCount changes_;
};

// One section of a file.
struct Section {
    std::string name;   // upper case; "_ROOT" for key lines before the first header
    ValueMap values;    // key -> value text, in key order
    int line = 0;       // 1-based header line (first key line for _ROOT); 0 in memory

    Section() = default;
    explicit Section(std::string name_, ValueMap values_ = {}, int line_ = 0)
        : name(std::move(name_)), values(std::move(values_)), line(line_) {}

    std::string get(std::string_view key, std::string_view def = {}) const {
        return values.get(key, def);
    }
    bool contains(std::string_view key) const { return values.contains(key); }
    // The keys in key order.
    std::vector<std::string> order() const { return values.keys(); }
    // For debugging: "Section(NAME, line 12, 5 keys)".
    std::string repr() const;
};

// Reads a file (a built-in resource path or a file on disk), removes a leading
// UTF-8 byte order mark and decodes it as UTF-8 or cp1254
// (text::decode_file); a byte that cp1254 leaves undefined is read as U+FFFD
// and, when `warnings` is given, named there by its line.
// Failures of reading pass on (NotFound, PermissionDenied, IoError).
std::string read_text(const std::string& path, std::vector<std::string>* warnings = nullptr);
std::string read_text(const std::filesystem::path& path, std::vector<std::string>* warnings = nullptr);

// The sections of a text in file order; sections sharing a name stay separate.
std::vector<Section> parse(std::string_view text);
std::vector<Section> parse_file(const std::string& path);
std::vector<Section> parse_file(const std::filesystem::path& path);

// Takes the sections of a text one by one, in file order, each as soon as it
// is complete: a reader that builds its own objects from them never holds
// the whole list.
class SectionSink {
public:
    virtual void take(Section&& section) = 0;

protected:
    ~SectionSink() = default;
};
// What parse gives, handed to the sink section by section.
void parse_into(std::string_view text, SectionSink& sink);
void parse_file_into(const std::string& path, SectionSink& sink, std::vector<std::string>* warnings = nullptr);

}  // namespace kelvio
