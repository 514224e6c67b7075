#pragma once
// The value map's look-up helpers and the sizes of its table; only for the
// map's own source and its tests.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "kelvio/job/value_map.hpp"

namespace kelvio::value_map_detail {

// A key's sign for its map's filter of present keys and the guesses of its
// place: its size and three of its bytes (the last, the one before and the
// middle one, where the keys of a record differ: WW1, WX1, WDT0D, WDepth)
// multiplied into the high bits, which are what is taken. Far cheaper than
// the hash of the whole key, which only a large section's table needs.
inline std::uint64_t key_sign(std::string_view key) {
    const std::size_t n = key.size();
    if (n == 0) return 0;
    const auto byte = [p = key.data()](std::size_t at) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(p[at]));
    };
    const std::uint64_t v = n | byte(n - 1) << 16 | byte(n / 2) << 24 | byte(n > 1 ? n - 2 : 0) << 32;
    return v * 0x9E3779B97F4A7C15ull;
}

// A key sets two bits of its map's 64-bit filter, taken from the top twelve
// bits of its sign: with the few keys of a record an absent key nearly
// always finds one of its bits clear, without a look at the entries.
inline constexpr int FILTER_BITS = 64;
inline std::uint64_t key_bits_of(std::uint64_t sign) {
    return (std::uint64_t{1} << (sign >> 58)) | (std::uint64_t{1} << ((sign >> 52) & 63));
}
static_assert((std::uint64_t{1} << (64 - 58)) == FILTER_BITS, "the first bit's number is six bits of the sign");

// Where the last key of each guess slot was found, in whichever map (a
// table of the thread's own): a place is only a guess, checked against the
// key (keys are unique in a map); there are slots enough that the keys of
// one record seldom share one. A slot is eight bits of the sign below the
// filter's.
inline constexpr std::size_t GUESS_SLOTS = 256;
static_assert((GUESS_SLOTS & (GUESS_SLOTS - 1)) == 0, "a slot is taken by a mask");
static_assert(GUESS_SLOTS <= (std::size_t{1} << 12), "a slot's bits lie below the filter's");
inline std::size_t guess_slot(std::uint64_t sign) {
    return static_cast<std::size_t>(sign >> 40) & (GUESS_SLOTS - 1);
}

// Sections up to this many keys are scanned; larger ones get a table.
inline constexpr std::size_t INDEX_FROM = 8;
// A table is a power of two of slots, at least this many, at most half full
// (a key that is absent, most keys looked up in a large section, is found
// out in about two probes): a table for n keys has 2n + 2 slots or more.
inline constexpr std::size_t MIN_SLOTS = 16;
static_assert((MIN_SLOTS & (MIN_SLOTS - 1)) == 0, "a slot is taken by a mask");
inline constexpr std::size_t slots_for(std::size_t keys) {
    std::size_t slots = MIN_SLOTS;
    while (slots < keys * 2 + 2) slots *= 2;
    return slots;
}
// A table of up to this many slots stores positions + 1 in 16 bits, a
// larger one in 32 bits. The most keys a 16-bit table holds:
inline constexpr std::size_t MAX_SLOTS16 = 32768;
inline constexpr std::size_t MAX_KEYS16 = MAX_SLOTS16 / 2 - 1;
static_assert(slots_for(MAX_KEYS16) == MAX_SLOTS16 && slots_for(MAX_KEYS16 + 1) > MAX_SLOTS16,
              "the 16-bit table ends where its last size is full");
static_assert(MAX_KEYS16 + 1 <= std::numeric_limits<std::uint16_t>::max(),
              "every position + 1 of a 16-bit table fits its slot");
static_assert(ValueMap::MAX_KEYS + 1 <= std::numeric_limits<std::uint32_t>::max(),
              "every position + 1 of a 32-bit table, and every guessed place, fits 32 bits");

// Equal keys: the sizes first, then the last byte (the keys of a section
// often differ only there: WW1, WW2, WDT0D, WDT1D), then the rest; keys of
// up to 16 bytes (nearly all) as two overlapping words each side.
inline bool same_key(const std::string& stored, std::string_view key) {
    const std::size_t n = key.size();
    if (stored.size() != n) return false;
    if (n == 0) return true;
    const char* a = stored.data();
    const char* b = key.data();
    if (a[n - 1] != b[n - 1]) return false;
    const auto words_equal = [a, b](std::size_t at, auto word) {
        decltype(word) x, y;
        std::memcpy(&x, a + at, sizeof x);
        std::memcpy(&y, b + at, sizeof y);
        return x == y;
    };
    if (n >= 8 && n <= 16) return words_equal(0, std::uint64_t{}) && words_equal(n - 8, std::uint64_t{});
    if (n >= 4 && n < 8) return words_equal(0, std::uint32_t{}) && words_equal(n - 4, std::uint32_t{});
    if (n < 4) return n < 2 || (a[0] == b[0] && (n < 3 || a[1] == b[1]));
    return std::memcmp(a, b, n - 1) == 0;
}

}  // namespace kelvio::value_map_detail
