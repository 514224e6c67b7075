#pragma once
// A hash of short texts (keys of a file's sections, a lookup's question of a
// few dozen bytes): eight bytes at a time, mixed at the end, since a table
// takes its low bits. Not for texts from outside that could be made to
// collide on purpose, and not stable across versions: never stored.
#include <cstddef>
#include <string_view>

namespace kelvio {

std::size_t hash_short_text(std::string_view text);

}  // namespace kelvio
