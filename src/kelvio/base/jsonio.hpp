#pragma once
// The one JSON writer. Key order is part of several formats, so every JSON
// value in the program is an ordered_json.
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kelvio::json {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that any JSON file of the program
// may hold; deeper text is malformed. Values read are then never deeper, so a
// copy, a comparison or the writer recurses at most this far.
inline constexpr int MAX_DEPTH = 512;

// indent < 0: one line with ", " and ": " separators.
// indent >= 0: that many blanks per level, "," at line ends and ": " after keys.
// Non-ASCII characters are written as they are; floats in the shortest
// round-trip form ("60.0", "1e-05"); NaN and infinities as NaN, Infinity, -Infinity.
std::string dump(const Json& value, int indent = -1);

// Parses UTF-8 JSON text; malformed text (nesting deeper than MAX_DEPTH
// included) raises InvalidValue with `what` named in the message: our own
// words for the content ("ayar dosyası"), or a file's name marked as data
// (marks::data), which a window shows as it is.
Json parse(const std::string& text, const std::string& what = "JSON");

}  // namespace kelvio::json
