#pragma once
// The one JSON writer. Key order is part of several formats, so every JSON
// value in the program is an ordered_json.
#include <nlohmann/json_fwd.hpp>
#include <string>

namespace kelvio::json {

using Json = nlohmann::ordered_json;

// indent < 0: one line with ", " and ": " separators.
// indent >= 0: that many blanks per level, "," at line ends and ": " after keys.
// Non-ASCII characters are written as they are; floats in the shortest
// round-trip form ("60.0", "1e-05"); NaN and infinities as NaN, Infinity, -Infinity.
std::string dump(const Json& value, int indent = -1);

// Parses UTF-8 JSON text; malformed text raises InvalidValue with `what` named
// in the message.
Json parse(const std::string& text, const std::string& what = "JSON");

}  // namespace kelvio::json
