#pragma once
namespace kelvio {
inline constexpr const char* VERSION = "0.1";
// The folder that holds machines/, templates/ and assets/ in a development run.
const char* source_root();
}  // namespace kelvio
