#pragma once
// The values of one section of a key-value file, in key order.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvio {

// The values of one section, keyed by case-sensitive key text and kept in key
// order (the order in which the keys were first met or added). The key order
// and the value map are one container: every operation of the system keeps
// them in step (a new key is appended to the order, a removed key leaves it),
// so a key has a value exactly when it stands in the order.
//
// The entries are stored contiguously so that a parsed job stays small in
// memory. A lookup first asks a filter of the keys present (most keys read
// from a record are absent from it), then the place where the key was last
// found in any map (the sections of one file mostly hold their keys in one
// order), then scans a small section or probes the table of a large one.
class ValueMap {
public:
    using Entry = std::pair<std::string, std::string>;
    using const_iterator = std::vector<Entry>::const_iterator;
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    // The most keys one map holds: their positions + 1 are stored in 32 bits.
    // A key past them is refused with InvalidValue, never stored unfound.
    static constexpr std::size_t MAX_KEYS = 0xFFFF'FFFEu;

    ValueMap() = default;
    ValueMap(std::initializer_list<Entry> entries);

    // The value text, or nullptr.
    const std::string* find(std::string_view key) const {
        const std::size_t i = index_of(key);
        return i == npos ? nullptr : &entries_[i].second;
    }
    bool contains(std::string_view key) const { return index_of(key) != npos; }
    // Position of the key in the key order, or npos.
    std::size_t index_of(std::string_view key) const;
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
    // The number of changes of a map's contents. It only grows over the life
    // of one map, assignments included (a map assigned to, or moved from,
    // counts a change whatever number the other map had), so that whoever
    // showed a map's values can tell by this number alone whether they are
    // still the same.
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

    // index_of of a key that passed the filter and is not at the place its
    // guess slot names.
    std::size_t search(std::string_view key, std::size_t slot) const;
    void rebuild_index();
    // Enters the last entry in the index (or builds the index once the
    // section has grown past the size that is scanned).
    void index_appended();
    // Marks `key` in the filter of present keys; false when the map holds it.
    // A key past MAX_KEYS is refused here, before anything changes.
    bool claim(std::string_view key);
    void index_add(std::size_t entry);
    std::size_t index_capacity() const;

    std::vector<Entry> entries_;
    // Open-addressing table of entry positions + 1 (0 = empty slot); only
    // built once a section holds more than a handful of keys, in 16-bit slots
    // unless the section is large (value_map_detail.hpp has the sizes).
    std::vector<std::uint16_t> index16_;
    std::vector<std::uint32_t> index32_;
    // Two bits per key present, from its size and three of its bytes: a key
    // with a bit clear is absent without a look at the entries.
    std::uint64_t key_bits_ = 0;
    ChangeCount changes_;
};

}  // namespace kelvio
