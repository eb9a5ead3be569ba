#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "KGE/pf/navmesh/pfNavNeighbourEdges.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KSL/math/crVecF.h"

namespace KGE {

// n.p = d for points on the plane; c is the centroid the plane was made from.
struct NavPlane {
    float d = 0;
    float nx = 0, ny = 0, nz = 0;
    float cx = 0, cy = 0, cz = 0;
};

// Not computed while min x > max x.
struct NavBox {
    float minX = 200000, minY = 200000, minZ = 200000;
    float maxX = 0, maxY = 0, maxZ = 0;

    bool IsComputed() const { return !(minX > maxX); }
    void MarkNotComputed() { maxX = -1; }
    // Grown by m in x and y.
    NavBox Grown2D(float m) const { return {minX - m, minY - m, minZ, maxX + m, maxY + m, maxZ}; }
};

// One convex, planar polygon of the navigation mesh. Its corners are point-pool indices running
// counter-clockwise seen from above; edge e runs from ring[e] to ring[(e + 1) % n]. An id of 0 or
// more marks ground (0 for the ground polygon and its pieces, the tile number for a tile
// rectangle); a negative id marks a raised surface with its own plane (-1 wing quads, -3 terrain
// triangles). Centroid, plane and box are caches; whoever changes the ring marks them stale.
struct NavPolygon {
    int32_t id = 0;
    // Position in the mesh's global index or in a locally linked list; links use this number.
    int32_t index = 0;
    std::vector<int32_t> ring;
    // Neighbour index -> the edge that borders it.
    NavNeighbourEdges neighbourEdge;
    // Edge -> the neighbours across it.
    std::map<int32_t, std::vector<int32_t>> edgeNeighbours;
    KSL::VecF centroid;
    bool planeValid = false;
    NavPlane plane;
    NavBox box;

    NavPolygon() = default;
    explicit NavPolygon(int32_t polygonId) : id(polygonId) {}
    NavPolygon(int32_t polygonId, std::vector<int32_t> corners) : id(polygonId), ring(std::move(corners)) {}

    bool IsGround() const { return id >= 0; }
    // Inline: the geometry tests read corners in their innermost loops.
    const KSL::VecF& Corner(size_t position) const { return g_PointPool[ring[position]]; }
    // The box over the ring's points, recomputed when not computed; an empty ring leaves it so.
    const NavBox& GetBox();
    void ClearNeighbours();
};

using NavPolygonList = std::vector<NavPolygon>;

// A group of polygons standing for one object or surface. Polygons whose id equals the owner id are
// the volume's own and are not cut by it.
struct NavVolume {
    NavBox box;
    NavPolygonList polygons;
    // 0 for none, else a key of g_NavAreaBoxes.
    int32_t areaKey = 0;
    int32_t ownerId = 0;
};

// Numbers the polygons of a loose list by position, refreshes their centroids and links every two
// that share both pool indices of an edge.
void LinkPolygonNeighbours(NavPolygonList& list);
// Appends the polygon (a copy, unless moved in) numbered with the list's length; returns that number.
int32_t AppendPolygonNumbered(NavPolygon polygon, NavPolygonList& list);

} // namespace KGE
