#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "ClipperOracle.h"
#include "GridGround.h"
#include "KGE/pf/navmesh/pfGeometricRoute.h"
#include "KGE/pf/navmesh/pfNavCorridor.h"
#include "KGE/pf/navmesh/pfNavMeasures.h"
#include "NavMeshFixture.h"

using namespace KGE;

namespace {

// 33 x 33 height points: a 6600-unit square map. Water cells (2..5, 3) make a wall from x = 1600
// to 4800 between y = 2400 and 3200.
class NavCorridorTest : public NavMeshTest {
protected:
    void SetUp() override
    {
        NavMeshTest::SetUp();
        SetCurrentNavGround(&m_ground);
        for (int32_t i = 2; i <= 5; ++i)
            m_ground.SetWater(i, 3, 30);
        g_RealmNavMesh.GenerateMeshes(m_ground, false);
    }

    static std::vector<KSL::VecF> Route(const KSL::VecF& from, const KSL::VecF& to, NavPolygonList& corridor,
                                        bool& found)
    {
        corridor.clear();
        found = g_RealmNavMesh.FindCorridor(from, to, corridor);
        std::vector<KSL::VecF> route, debugPoints;
        NavPolygonList debugPolygons;
        PullStringThroughCorridor(from, to, corridor, route, debugPoints, debugPolygons);
        return route;
    }

    // No point of the route, sampled every 5 units, lies inside the water wall.
    static bool AvoidsTheWall(const std::vector<KSL::VecF>& route)
    {
        for (size_t k = 0; k + 1 < route.size(); ++k) {
            double dx = route[k + 1].x - route[k].x, dy = route[k + 1].y - route[k].y;
            int steps = static_cast<int>(std::sqrt(dx * dx + dy * dy) / 5) + 1;
            for (int s = 0; s <= steps; ++s) {
                double x = route[k].x + dx * s / steps, y = route[k].y + dy * s / steps;
                if (x > 1601 && x < 4799 && y > 2401 && y < 3199)
                    return false;
            }
        }
        return true;
    }

    GridGround m_ground{33, 33};
};

// How far (x, y) lies from the ground mesh: 0 inside a polygon, else the distance to the nearest edge.
double DistanceFromTheMesh(double x, double y)
{
    if (g_RealmNavMesh.GetContainingPolygon(static_cast<float>(x), static_cast<float>(y), 0))
        return 0;
    double nearest = 1e300;
    for (const NavPolygonList& tile : g_RealmNavMesh.tiles)
        for (const NavPolygon& poly : tile)
            for (size_t k = 0; k < poly.ring.size(); ++k) {
                const KSL::VecF& a = poly.Corner(k);
                const KSL::VecF& b = poly.Corner((k + 1) % poly.ring.size());
                const double ex = double(b.x) - a.x, ey = double(b.y) - a.y, length2 = ex * ex + ey * ey;
                const double t = length2 > 0 ? std::clamp(((x - a.x) * ex + (y - a.y) * ey) / length2, 0.0, 1.0) : 0;
                nearest = std::min(nearest, std::hypot(x - a.x - t * ex, y - a.y - t * ey));
            }
    return nearest;
}

double Length(const std::vector<KSL::VecF>& route)
{
    double sum = 0;
    for (size_t k = 0; k + 1 < route.size(); ++k)
        sum += std::sqrt(PointDist2DSquared(route[k], route[k + 1]));
    return sum;
}

} // namespace

TEST_F(NavCorridorTest, WithinOnePolygonTheRouteIsItsTwoEnds)
{
    NavPolygonList corridor;
    bool found = false;
    std::vector<KSL::VecF> route = Route({100, 100, 0}, {300, 200, 0}, corridor, found);
    EXPECT_TRUE(found);
    ASSERT_EQ(corridor.size(), 1u);
    EXPECT_EQ(route, (std::vector<KSL::VecF>{{100, 100, 0}, {300, 200, 0}}));
}

TEST_F(NavCorridorTest, RouteAroundTheWaterStaysOnTheGround)
{
    NavPolygonList corridor;
    bool found = false;
    KSL::VecF from{3200, 1000, 0}, to{3300, 5000, 0};
    std::vector<KSL::VecF> route = Route(from, to, corridor, found);
    ASSERT_TRUE(found);
    EXPECT_GT(corridor.size(), 3u);
    ASSERT_GE(route.size(), 3u);
    EXPECT_EQ(route.front(), from);
    EXPECT_EQ(route.back(), to);
    EXPECT_TRUE(AvoidsTheWall(route));
    for (const KSL::VecF& p : route)
        EXPECT_EQ(p.z, 0);
    // Around one end of the wall: no longer than going via its corner with some slack.
    double viaCorner = std::hypot(1600 - 3200.0, 2400 - 1000.0) + 800 + std::hypot(3300 - 1600.0, 5000 - 3200.0);
    EXPECT_LT(Length(route), viaCorner + 50);
    // Consecutive corridor polygons are linked.
    for (size_t k = 0; k + 1 < corridor.size(); ++k)
        EXPECT_TRUE(corridor[k].neighbourEdge.count(corridor[k + 1].index));
}

TEST_F(NavCorridorTest, UnreachableDestinationFailsAfterEmptyingTheOpenList)
{
    // Ring the destination's cell with water on every side.
    for (int32_t i = 5; i <= 7; ++i)
        for (int32_t j = 5; j <= 7; ++j)
            if (i != 6 || j != 6)
                m_ground.SetWater(i, j, 30);
    g_RealmNavMesh.GenerateMeshes(m_ground, false);
    NavPolygonList corridor;
    bool found = true;
    Route({500, 500, 0}, {5200, 5200, 0}, corridor, found);
    EXPECT_FALSE(found);
    // The partial corridor ends at the polygon that came nearest.
    ASSERT_FALSE(corridor.empty());
    EXPECT_FALSE(g_RealmNavMesh.FindCorridor({500, 500, 0}, {-50, 500, 0}, corridor));
}

TEST_F(NavCorridorTest, RouteUpARampKeepsItsHeights)
{
    // A ramp from the ground at x = 1000 up to 200 at x = 1400, then a platform at 200.
    NavPolygonList surfaces{Poly({{1000, 1000, 0}, {1400, 1000, 200}, {1400, 1200, 200}, {1000, 1200, 0}}, -2),
                            Square(1400, 1000, 1800, 1200, 200, -2)};
    g_RealmNavMesh.InsertSurfaces(surfaces, {}, false, false);
    NavPolygonList corridor;
    bool found = false;
    KSL::VecF to{1600, 1100, 200};
    std::vector<KSL::VecF> route = Route({500, 1100, 0}, to, corridor, found);
    ASSERT_TRUE(found);
    EXPECT_LT(corridor.back().id, 0);
    ASSERT_GE(route.size(), 3u);
    EXPECT_NEAR(route.back().z, 200, 1);
    // A point where the route crosses onto the ramp, and heights that follow the ramp after it.
    bool atFoot = false;
    for (const KSL::VecF& p : route) {
        atFoot = atFoot || (std::fabs(p.x - 1000) < 110 && std::fabs(p.z) < 2);
        if (p.x > 1010 && p.x < 1390) {
            EXPECT_NEAR(p.z, (p.x - 1000) * 0.5, 3) << p.x;
        }
        if (p.x >= 1400) {
            EXPECT_NEAR(p.z, 200, 3) << p.x;
        }
    }
    EXPECT_TRUE(atFoot);
}

TEST_F(NavCorridorTest, RandomRoutesOverScatteredWaterStayWalkable)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> cell(0, 8);
    for (int k = 0; k < 14; ++k)
        m_ground.SetWater(cell(rng), cell(rng), 30);
    g_RealmNavMesh.GenerateMeshes(m_ground, false);
    // Walkable within a unit: string pulling runs along polygon edges and through their corners.
    auto walkable = [](double x, double y) {
        for (double ox : {0.0, -1.0, 1.0})
            for (double oy : {0.0, -1.0, 1.0})
                if (g_RealmNavMesh.GetContainingPolygon(static_cast<float>(x + ox), static_cast<float>(y + oy), 0))
                    return true;
        return false;
    };
    std::uniform_real_distribution<float> coordinate(10, 6590);
    int routes = 0;
    for (int q = 0; q < 150; ++q) {
        KSL::VecF from{coordinate(rng), coordinate(rng), 0}, to{coordinate(rng), coordinate(rng), 0};
        if (!g_RealmNavMesh.GetContainingPolygon(from.x, from.y, 0) ||
            !g_RealmNavMesh.GetContainingPolygon(to.x, to.y, 0))
            continue;
        NavPolygonList corridor;
        bool found = false;
        std::vector<KSL::VecF> route = Route(from, to, corridor, found);
        if (!found)
            continue;
        ++routes;
        ASSERT_GE(route.size(), 2u);
        EXPECT_EQ(route.front(), from);
        EXPECT_EQ(route.back(), to);
        for (size_t s = 0; s + 1 < route.size(); ++s) {
            double dx = route[s + 1].x - route[s].x, dy = route[s + 1].y - route[s].y;
            int steps = static_cast<int>(std::sqrt(dx * dx + dy * dy) / 10) + 1;
            for (int t = 0; t <= steps; ++t)
                EXPECT_TRUE(walkable(route[s].x + dx * t / steps, route[s].y + dy * t / steps))
                    << "query " << q << " leg " << s << " at " << route[s].x + dx * t / steps << ", "
                    << route[s].y + dy * t / steps;
        }
    }
    EXPECT_GT(routes, 100);
}

TEST_F(NavCorridorTest, GeometricRoutesRunBackToFrontWithGroundPointsWithoutHeight)
{
    std::vector<KSL::Point> route{KSL::Point(1, 1, 1)};
    constexpr int32_t NH = KSL::Point::NoHeight;
    ASSERT_TRUE(FindGeometricRoute(KSL::Point(3200, 1000), KSL::Point(3300, 5000), route));
    ASSERT_GE(route.size(), 3u);
    EXPECT_EQ(route.front(), KSL::Point(3300, 5000, NH));
    EXPECT_EQ(route.back(), KSL::Point(3200, 1000, NH));
    for (const KSL::Point& p : route)
        EXPECT_EQ(p.z, NH);
    EXPECT_FALSE(FindGeometricRoute(KSL::Point(3200, 1000), KSL::Point(3200, 2800), route)); // in the water
    EXPECT_TRUE(route.empty());

    // Over a raised platform the route keeps the platform's heights.
    g_RealmNavMesh.InsertSurfaces({Poly({{1000, 1000, 0}, {1400, 1000, 200}, {1400, 1200, 200}, {1000, 1200, 0}}, -2),
                                   Square(1400, 1000, 1800, 1200, 200, -2)},
                                  {}, false, false);
    ASSERT_TRUE(FindGeometricRoute(KSL::Point(500, 1100, 0), KSL::Point(1600, 1100, 200), route));
    EXPECT_EQ(route.front(), KSL::Point(1600, 1100, 200));
    EXPECT_EQ(route.back(), KSL::Point(500, 1100, NH));
}

// Meshes cut by footprints scattered over the map, half of them across tile lines: neighbours across
// a tile border then share only part of an edge, and subtraction leaves slivers beside them. Every
// leg of every route stays on the mesh, sampled every 5 units, to within the weld distance at which
// corners count as one. Routes used to leave it by up to 130 units: portals ran the whole edge past
// the span the next polygon shares, and a link that the far polygon did not return stripped corners
// off it while the link stayed.
TEST_F(NavCorridorTest, RoutesOverMeshesCutAcrossTileLinesStayOnTheMesh)
{
    int routes = 0, astray = 0;
    std::string first;
    for (int mesh = 0; mesh < 40; ++mesh) {
        ResetNavMeshState();
        GridGround ground(33, 33);
        SetCurrentNavGround(&ground);
        std::mt19937 rng(100 + static_cast<unsigned>(mesh));
        std::uniform_int_distribution<int32_t> cell(0, 8);
        for (int k = 0; k < 6; ++k)
            ground.SetWater(cell(rng), cell(rng), 30);
        g_RealmNavMesh.GenerateMeshes(ground, false);
        const double tileSide = 6600.0 / RealmNavMesh::kTilesPerSide;
        std::uniform_real_distribution<double> place(100, 6500), size(20, 300), unit(0, 1);
        NavPolygonList footprints;
        for (int k = 0; k < 60; ++k) {
            double cx = place(rng);
            const double cy = place(rng);
            if (unit(rng) < 0.5)
                cx = std::round(cx / tileSide) * tileSide + (unit(rng) - 0.5) * 100;
            NavPolygon footprint = oracle::RandomConvex(rng, cx, cy, size(rng), size(rng));
            if (footprint.ring.size() >= 3)
                footprints.push_back(std::move(footprint));
        }
        g_RealmNavMesh.SubtractFromBase(footprints, mesh % 2 == 1);
        for (int32_t t = 0; t < RealmNavMesh::kTileCount; ++t)
            g_RealmNavMesh.tiles[t] = g_RealmNavMesh.baseTiles[t];
        std::uniform_real_distribution<float> coordinate(10, 6590);
        for (int q = 0; q < 150; ++q) {
            const KSL::VecF from{coordinate(rng), coordinate(rng), 0}, to{coordinate(rng), coordinate(rng), 0};
            if (!g_RealmNavMesh.GetContainingPolygon(from.x, from.y, 0) ||
                !g_RealmNavMesh.GetContainingPolygon(to.x, to.y, 0))
                continue;
            NavPolygonList corridor;
            bool found = false;
            const std::vector<KSL::VecF> route = Route(from, to, corridor, found);
            if (!found)
                continue;
            ++routes;
            double farthest = 0, fx = 0, fy = 0;
            for (size_t s = 0; s + 1 < route.size(); ++s) {
                const double dx = route[s + 1].x - route[s].x, dy = route[s + 1].y - route[s].y;
                const int steps = static_cast<int>(std::hypot(dx, dy) / 5) + 1;
                for (int t = 0; t <= steps; ++t) {
                    const double x = route[s].x + dx * t / steps, y = route[s].y + dy * t / steps;
                    const double off = DistanceFromTheMesh(x, y);
                    if (off > farthest)
                        farthest = off, fx = x, fy = y;
                }
            }
            if (farthest > PointPool::kWeldDistance && astray++ == 0)
                first = "mesh " + std::to_string(mesh) + " query " + std::to_string(q) + ": " +
                        std::to_string(farthest) + " off at " + std::to_string(fx) + ", " + std::to_string(fy);
        }
    }
    EXPECT_GT(routes, 4000);
    EXPECT_EQ(astray, 0) << "of " << routes << " routes; first: " << first;
}
