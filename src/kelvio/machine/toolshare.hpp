#pragma once
// Password-sealed tool shares (".kelviotool"): the raw bytes of a tool file,
// bound to the machine model.
//
// Layout: MAGIC (18) | salt (16) | nonce (12) | AES-256-GCM cipher text | tag (16)
// The key is PBKDF2-HMAC-SHA256 of the UTF-8 password; the associated data
// are MAGIC followed by MACHINE, so a share of another model does not open.
#include <cstddef>
#include <string>
#include <string_view>

#include "kelvio/base/secret.hpp"

namespace kelvio::toolshare {

inline constexpr std::string_view MAGIC{"KELVIO-TOOL-SHARE\x01", 18};
inline constexpr std::string_view MACHINE = "MX_340_70";
inline constexpr std::size_t MAX_SIZE = 4194304;

// The share of the tool file bytes `raw`.
std::string export_tools(std::string_view raw, const Secret& password);

// The tool file bytes of a share.
std::string import_tools(std::string_view package, const Secret& password);

}  // namespace kelvio::toolshare
