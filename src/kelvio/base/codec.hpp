#pragma once
// Byte codecs of the stored formats: base64 (RFC 4648, with padding), base85
// (the RFC 1924 alphabet as in git binary patches, a short last group padded
// and cut back) and zlib inflation.
#include <string>
#include <string_view>

namespace kelvio::codec {

std::string base64_encode(std::string_view bytes);
// Strict: only the standard alphabet with correct padding; white space is not
// accepted. Malformed text raises InvalidValue.
std::string base64_decode(std::string_view text);

// Malformed text (a character outside the alphabet, a group above 2^32 - 1,
// a lone last character) raises InvalidValue.
std::string base85_decode(std::string_view text);

// Inflates one complete zlib stream; anything else raises InvalidValue.
std::string zlib_inflate(std::string_view data);

}  // namespace kelvio::codec
