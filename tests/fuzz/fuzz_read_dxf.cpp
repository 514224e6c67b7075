// libFuzzer target: the profile section reader on arbitrary bytes. A drawing
// may be refused with a DxfError; anything else (crash, hang, leak, another
// exception) is a fault.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kelvio/sections/dxf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const kelvio::ProfileSection s =
            kelvio::_section_from_bytes(bytes, "fuzz.dxf", static_cast<double>(size % 4) * 90.0,
                                        size % 3 == 0);
        (void)s.loop_depths();
        for (const kelvio::PointList& l : s.loops) (void)kelvio::simplify(l);
        (void)kelvio::transform_section(s, 90.0, true);
    } catch (const kelvio::DxfError&) {
    }
    return 0;
}
