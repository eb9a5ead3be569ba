/*
 * Computes a polygon's cached bounding box and builds the neighbour links of a loose polygon list.
 * Linking first maps each pool index to the polygons holding it, then asks for each edge which
 * other polygons hold both its ends, so corners match by index and not by position.
 */
#include "KGE/pf/navmesh/pfNavPolygon.h"

#include <algorithm>
#include <unordered_map>

#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "KGE/pf/navmesh/pfPointPool.h"

namespace KGE {

const NavBox& NavPolygon::GetBox()
{
    if (box.IsComputed() || ring.empty())
        return box;
    const KSL::VecF& first = Corner(0);
    // Starting from a corner matters: the default maxima are 0 and would stay there for a ring of
    // negative coordinates.
    box = {first.x, first.y, first.z, first.x, first.y, first.z};
    for (size_t i = 1; i < ring.size(); ++i) {
        const KSL::VecF& p = Corner(i);
        box.minX = std::min(box.minX, p.x);
        box.minY = std::min(box.minY, p.y);
        box.minZ = std::min(box.minZ, p.z);
        box.maxX = std::max(box.maxX, p.x);
        box.maxY = std::max(box.maxY, p.y);
        box.maxZ = std::max(box.maxZ, p.z);
    }
    return box;
}

void NavPolygon::ClearNeighbours()
{
    neighbourEdge.clear();
    edgeNeighbours.clear();
}

void LinkPolygonNeighbours(NavPolygonList& list)
{
    std::unordered_map<int32_t, std::vector<int32_t>> holders;
    holders.reserve(list.size() * 3);
    for (size_t i = 0; i < list.size(); ++i) {
        NavPolygon& poly = list[i];
        poly.index = static_cast<int32_t>(i);
        poly.centroid = NavGeom::Centroid(poly);
        poly.ClearNeighbours();
        for (int32_t point : poly.ring) {
            std::vector<int32_t>& polys = holders[point];
            // Polygons come in rising order, so comparing with the last entry is enough to list
            // one only once when its ring repeats a point.
            if (polys.empty() || polys.back() != poly.index)
                polys.push_back(poly.index);
        }
    }
    for (NavPolygon& poly : list) {
        size_t n = poly.ring.size();
        for (size_t e = 0; e < n; ++e) {
            const std::vector<int32_t>& atA = holders[poly.ring[e]];
            const std::vector<int32_t>& atB = holders[poly.ring[(e + 1) % n]];
            for (int32_t other : atA) {
                // Holding both points is enough; the other ring is not asked whether they are
                // adjacent there.
                if (other == poly.index || std::find(atB.begin(), atB.end(), other) == atB.end())
                    continue;
                poly.edgeNeighbours[static_cast<int32_t>(e)].push_back(other);
                poly.neighbourEdge[other] = static_cast<int32_t>(e);
            }
        }
    }
}

int32_t AppendPolygonNumbered(NavPolygon polygon, NavPolygonList& list)
{
    int32_t index = static_cast<int32_t>(list.size());
    list.push_back(std::move(polygon));
    list.back().index = index;
    return index;
}

} // namespace KGE
