#include "kelvio/job/value_map.hpp"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "kelvio/base/errors.hpp"
#include "kelvio/base/hash.hpp"
#include "kelvio/base/textnum.hpp"
#include "kelvio/job/value_map_detail.hpp"

namespace kelvio {

namespace {

using namespace value_map_detail;

// Where the last key of each guess slot was found (see guess_slot).
thread_local std::uint32_t last_place[GUESS_SLOTS] = {};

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

}  // namespace

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    for (const auto& e : entries) set(e.first, e.second);
}

// The whole look-up is one call, and so is a key absent (the filter tells,
// most keys a reader asks for) or at the place of the last key of its slot;
// only the others are searched.
std::size_t ValueMap::index_of(std::string_view key) const {
    const std::uint64_t sign = key_sign(key);
    const std::uint64_t bits = key_bits_of(sign);
    if ((key_bits_ & bits) != bits) return npos;
    const std::size_t slot = guess_slot(sign);
    const std::size_t guess = last_place[slot];
    if (guess < entries_.size() && same_key(entries_[guess].first, key)) return guess;
    return search(key, slot);
}

std::size_t ValueMap::search(std::string_view key, std::size_t slot) const {
    std::size_t found = npos;
    if (!index16_.empty()) {
        found = probe_in(index16_, entries_, key, hash_short_text(key));
    } else if (!index32_.empty()) {
        found = probe_in(index32_, entries_, key, hash_short_text(key));
    } else {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (same_key(entries_[i].first, key)) {
                found = i;
                break;
            }
        }
    }
    if (found != npos) last_place[slot] = static_cast<std::uint32_t>(found);
    return found;
}

std::string ValueMap::get(std::string_view key, std::string_view def) const {
    const std::string* v = find(key);
    return v ? *v : std::string(def);
}

void ValueMap::index_add(std::size_t entry) {
    const std::size_t h = hash_short_text(entries_[entry].first);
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
    const std::size_t slots = slots_for(entries_.size());
    if (slots <= MAX_SLOTS16) {
        index16_.assign(slots, 0);
        index32_.shrink_to_fit();
    } else {
        index32_.assign(slots, 0);
        index16_.shrink_to_fit();
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) index_add(i);
}

void ValueMap::reserve(std::size_t n) { entries_.reserve(n); }

void ValueMap::index_appended() {
    if (entries_.size() > INDEX_FROM) {
        const std::size_t cap = index_capacity();
        if (cap == 0 || (entries_.size() + 1) * 2 > cap) {  // past half full
            rebuild_index();
        } else {
            index_add(entries_.size() - 1);
        }
    }
}

bool ValueMap::claim(std::string_view key) {
    // A key with a bit clear is new without a look at the entries.
    const std::uint64_t bits = key_bits_of(key_sign(key));
    if ((key_bits_ & bits) == bits && index_of(key) != npos) return false;
    if (entries_.size() >= MAX_KEYS)
        throw InvalidValue("Bir bölümde en çok " + std::to_string(MAX_KEYS) + " anahtar olabilir.");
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

}  // namespace kelvio
