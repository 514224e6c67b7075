/*
 * Folds the text into a 64-bit state one word at a time, then spreads the high bits down.
 */
#include "kelvio/base/hash.hpp"

#include <cstdint>
#include <cstring>

namespace kelvio {

std::size_t hash_short_text(std::string_view text) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ text.size();
    std::size_t pos = 0;
    for (; pos + 8 <= text.size(); pos += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + pos, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    // The tail is padded with zeros; the length in the seed still tells "a" from "a\0".
    if (pos < text.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, text.data() + pos, text.size() - pos);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    }
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
}

}  // namespace kelvio
