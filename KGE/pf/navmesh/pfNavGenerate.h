#pragma once
#include <cstdint>

#include "KGE/pf/navmesh/pfNavPolygon.h"

namespace KGE {

class INavGround;

// Keeps a terrain triangle when it returns true; the second argument is the steepness factor.
using NavTriangleFilter = bool (*)(const NavPolygon& triangle, int32_t factor);

// Two triangles per 400-unit cell of the base heights overlapping the area, grown by `margin` cells
// and clamped to the grid, columns outer; id -3, corners welded.
void TerrainTriangles(const INavGround& ground, int32_t margin, const NavBox& area, NavPolygonList& out,
                      NavTriangleFilter filter);
// Two corners' heights differ by more than 150 x factor.
bool IsSteepTriangle(const NavPolygon& triangle, int32_t factor);

} // namespace KGE
