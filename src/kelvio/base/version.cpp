/*
 * Returns the source root path that KELVIO_SOURCE_ROOT gave at compile time.
 */
#include "kelvio/base/version.hpp"

namespace kelvio {
const char* source_root() { return KELVIO_SOURCE_ROOT; }
}  // namespace kelvio
