// libFuzzer target: the CAD drawing reader and writer on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kelvio/sections/cad.hpp"

// Parses the input, writes the drawing out, then takes each entity's points; any exception but
// DxfError escapes and stops the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        kelvio::CadDocument doc = kelvio::_cad_from_bytes(bytes, "fuzz.dxf");
        (void)kelvio::write_cad_dxf(doc);
        // Runs after the write, so the writer gets entities as parsed.
        for (kelvio::CadEntity& e : doc.entities) {
            (void)kelvio::entity_points(e);
            kelvio::translate_entity(e, 1.0, -1.0);
        }
    } catch (const kelvio::DxfError&) {
    }
    // Refused input also returns 0, so libFuzzer may keep it in the corpus.
    return 0;
}
