#pragma once
// A small 2D drawing model (lines, polylines with bulges, circles, arcs) with
// its ASCII DXF reader and writer. The reader shares the pair reader, section
// parser and entity flattener of the profile section reader (dxf.hpp).
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kelvio/sections/dxf.hpp"

namespace kelvio {

struct CadEntity {
    std::string kind;             // "LINE", "POLYLINE", "CIRCLE" or "ARC"
    std::vector<Point2> points;   // a LINE uses the first two
    std::vector<double> bulges;   // per polyline vertex; missing entries count as 0
    bool closed = false;
    Point2 center{0.0, 0.0};
    double radius = 0.0;
    double start = 0.0;  // degrees, counter-clockwise
    double end = 360.0;
    std::string layer = "0";
};

// One entity the model does not represent: (0, type) then its pairs.
using DxfRecord = std::vector<std::pair<int, std::string>>;

struct CadDocument {
    std::vector<CadEntity> entities;
    std::string path;
    int units = 4;  // $INSUNITS code
    std::vector<DxfRecord> passthrough;
};

// Reads a drawing; fails with DxfError (an invalid value) or a file failure.
CadDocument read_cad_dxf(const std::filesystem::path& path);
// The same on bytes already read.
CadDocument _cad_from_bytes(std::string_view bytes, std::string path);

// The whole DXF file text (ASCII for modelled entities, LF line ends).
std::string write_cad_dxf(const CadDocument& doc);

// A profile section as a drawing seen from the part's start (the front on
// the right): one polyline per loop, then one per open piece, every point
// (Y, Z) at (width - Y, Z), all bulges 0. A loop of more than 2 points whose
// last point lies within 1e-7 of its first is closed without that repeated
// point; any other loop is closed as it is when `close_every_loop`, else
// left open like the open pieces.
CadDocument section_drawing(const ProfileSection& section, bool close_every_loop);

// The entity as a polyline for drawing and picking.
std::vector<Point2> entity_points(const CadEntity& entity, int arc_segments = 48);

// Moves the entity's points and centre in place.
void translate_entity(CadEntity& entity, double dx, double dy);

}  // namespace kelvio
