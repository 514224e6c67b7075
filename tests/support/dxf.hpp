#pragma once
// Section drawings the tests lay into their folders.
#include <filesystem>
#include <fstream>
#include <string>

#include "kelvio/sections/cad.hpp"

namespace kelvio::test {

// The text of a DXF drawing of one closed rectangle of w x h; with
// `with_hole` also a rectangular hole 4 mm inside its outline over the lower
// half.
inline std::string rect_dxf(double w, double h, bool with_hole = false) {
    CadDocument doc;
    CadEntity outline;
    outline.kind = "POLYLINE";
    outline.points = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    outline.closed = true;
    doc.entities.push_back(outline);
    if (with_hole) {
        CadEntity hole = outline;
        hole.points = {{4, 4}, {w - 4, 4}, {w - 4, h / 2}, {4, h / 2}};
        doc.entities.push_back(hole);
    }
    return write_cad_dxf(doc);
}

// That drawing as a file.
inline void write_rect_dxf(const std::filesystem::path& p, double w, double h, bool with_hole = false) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << rect_dxf(w, h, with_hole);
}

}  // namespace kelvio::test
