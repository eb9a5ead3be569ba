/*
 * Gives mesh tests a known starting state and short ways to build polygons. The mesh code keeps
 * its points, stores and current ground in globals, so they are reset both before and after a
 * test. A polygon's ring holds indices into g_PointPool, not coordinates, so polygons made by the
 * helpers lose their meaning at the next reset.
 */
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "KGE/pf/navmesh/pfNavGround.h"
#include "KGE/pf/navmesh/pfNavPolygon.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KGE/pf/navmesh/pfRealmNavMesh.h"

// Every test starts from an empty point pool and empty mesh stores.
class NavMeshTest : public ::testing::Test {
public:
    void SetUp() override { ResetNavMeshState(); }
    void TearDown() override { ResetNavMeshState(); }

    // Static and public so that a test can also start over halfway, for instance once per mesh in
    // a loop; it must then set its ground again, since the current one is dropped here.
    static void ResetNavMeshState()
    {
        KGE::g_PointPool.Clear();
        for (KGE::RealmNavMesh& store : KGE::g_RealmNavMeshes)
            store = KGE::RealmNavMesh();
        KGE::g_NavGroundPolygon = KGE::NavPolygon();
        KGE::g_NavTileRects.clear();
        KGE::g_NavAreaBoxes.clear();
        KGE::g_NavSurfaceVolumes.clear();
        KGE::g_NavSurfacePoints.clear();
        KGE::g_NavSurfacePolygons.clear();
        KGE::g_NavSlopeOutlines.clear();
        KGE::g_NavGrownOutlines.clear();
        KGE::g_NavCompactedCount = 0;
        KGE::g_NavNeighbourhoodDirty = false;
        KGE::SetCurrentNavGround(nullptr);
    }

    static int32_t P(float x, float y, float z = 0) { return KGE::g_PointPool.AddPoint({x, y, z}); }

    // A polygon from (x, y, z) corners in ring order.
    static KGE::NavPolygon Poly(std::initializer_list<KSL::VecF> corners, int32_t id = 0)
    {
        // The ring takes whatever index the pool returns for a corner and drops no repeats, so
        // corners should lie farther apart than the pool's weld distance.
        KGE::NavPolygon poly(id);
        for (const KSL::VecF& c : corners)
            poly.ring.push_back(KGE::g_PointPool.AddPoint(c));
        return poly;
    }

    static KGE::NavPolygon Square(float x0, float y0, float x1, float y1, float z = 0, int32_t id = 0)
    {
        return Poly({{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}}, id);
    }

    static std::vector<KSL::VecF> Corners(const KGE::NavPolygon& poly)
    {
        std::vector<KSL::VecF> out;
        for (size_t i = 0; i < poly.ring.size(); ++i)
            out.push_back(poly.Corner(i));
        return out;
    }
};

namespace KSL {

// Compares exactly, with no tolerance. It stands in namespace KSL, as PrintTo does, so that gtest
// and std::vector find it by the argument's type.
inline bool operator==(const VecF& a, const VecF& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

inline void PrintTo(const VecF& v, std::ostream* os)
{
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

} // namespace KSL
