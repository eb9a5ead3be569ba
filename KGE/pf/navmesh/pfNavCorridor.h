#pragma once
#include <cstdint>
#include <vector>

#include "KGE/pf/navmesh/pfNavPolygon.h"
#include "platform/image/imgMatrix.h"

namespace KGE {

class RealmNavMesh;

// The running corridor search: its ends, the destination's polygon and the store searched.
struct NavSearchContext {
    KSL::VecF destination;
    KSL::VecF start;
    int32_t destinationIndex = -1;
    RealmNavMesh* store = nullptr;
};
extern NavSearchContext g_NavSearch;

// Portal ends of the running string pulling by corridor step, in unfolded space: entry i belongs to
// step i, and only the steps the funnel has reached are set.
extern std::vector<KSL::VecF> g_NavPortalLeft;
extern std::vector<KSL::VecF> g_NavPortalRight;

// Midpoint of P's edge toward neighbour w (edge 0 when w is not a neighbour).
KSL::VecF PortalMidpoint(int32_t w, const NavPolygon& p);
// The route from start to end through the corridor: the corridor unfolded into one plane, a funnel
// over its portals, the corners mapped back into the world with a point wherever the straight line
// crosses a portal (so that it follows bends in height). The debug lists receive the funnel's sides
// and the unfolded polygons.
void PullStringThroughCorridor(const KSL::VecF& start, const KSL::VecF& end, NavPolygonList& corridor,
                               std::vector<KSL::VecF>& out, std::vector<KSL::VecF>& debugPoints,
                               NavPolygonList& debugPolygons);
// The portal out of corridor step i in unfolded space, its first end on the left seen from the apex;
// the unfolded end point at the last step. False past the corridor.
bool GetCorridorPortal(int32_t i, NavPolygonList& corridor, const KSL::VecF& apex, const KSL::VecF& unfoldedEnd,
                       KSL::VecF& first, KSL::VecF& second, const std::vector<plat::Matrix>& matrices,
                       NavPolygonList& debugPolygons);
// Appends, in world space, where segment A-B crosses the portals of steps from .. to - 1.
void AddPortalCrossings(int32_t from, int32_t to, const KSL::VecF& a, const KSL::VecF& b, std::vector<KSL::VecF>& out,
                        const std::vector<plat::Matrix>& inverses);

} // namespace KGE
