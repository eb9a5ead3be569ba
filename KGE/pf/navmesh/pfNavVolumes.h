#pragma once
#include "KGE/pf/navmesh/pfNavPolygon.h"

// Sections of object volumes with the terrain and with mesh polygons, and the cuts they make.
namespace KGE {

// The convex hull of where the volume's polygons meet the terrain triangles (all corners of a
// coplanar polygon, both ends of a cut); flatten puts the section at height 0. True with 3 or more
// corners.
bool VolumeTerrainSection(NavPolygonList& triangles, NavVolume& volume, NavPolygon& out, bool flatten);
// Where the volume's polygons meet the whole plane of P, as a ring sorted around its centroid.
// False for P's own volume, for a volume not near P, and for fewer than 3 corners.
bool VolumePolygonSection(NavPolygon& p, NavVolume& volume, NavPolygon& out);
// The volume's section with the current ground's terrain triangles around the area.
void TerrainSectionOfArea(const NavBox& area, NavVolume& volume, NavPolygon& out, bool& found, bool flatten);
// The pieces of P outside the volume's section in P's plane, or P unchanged.
void CutVolumeFromPolygon(NavPolygon& p, NavVolume& volume, NavPolygonList& out);
void CutVolumesFromList(NavPolygonList& list, std::vector<NavVolume>& volumes);
// Subtracts each cutter in turn, in the plane it shares with the polygons.
void SubtractListFromList(NavPolygonList& list, NavPolygonList& cutters);
// A 100-unit quad along P0-P1 in plane A, on the side away from plane B's front; flat at height 0.
void MakeWingQuad(const NavPlane& a, const NavPlane& b, const KSL::VecF& p0, const KSL::VecF& p1, NavPolygon& out,
                  bool flat);

} // namespace KGE
