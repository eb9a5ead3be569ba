// Corridor search plus string pulling over a grid mesh of about 10,000 polygons, beside Detour's
// findNearestPoly, findPath and findStraightPath over the same polygons. Both meshes hold the same
// 100-unit squares of a 112 x 112 grid with 15% of the squares removed (seeded); both answer the
// same 1,000 seeded queries, and Detour adds a point at every portal crossing as the string pulling
// here does. Whichever runs second compares the routes: a query one of them answers and the other
// does not, or routes whose lengths differ by more than 1% in total, fail the run.
#include <benchmark/benchmark.h>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include <cmath>
#include <random>
#include <vector>

#include "KGE/pf/navmesh/pfNavCorridor.h"
#include "KGE/pf/navmesh/pfNavGround.h"
#include "KGE/pf/navmesh/pfPointPool.h"
#include "KGE/pf/navmesh/pfRealmNavMesh.h"
#include "bench/pf/pfBenchSettings.h"

namespace {

// The side is 112 * 100 = 11,200 units, the width FlatGround reports, so these constants and its
// 56 points must change together.
constexpr int kCells = 112;
constexpr float kCell = 100;
constexpr int kQueries = 1000;
constexpr int kMaxPath = 4096;

// Flat and dry: the map is 200 x 56 = 11,200 units wide, so that tiles hold whole squares.
class FlatGround : public KGE::INavGround {
public:
    int32_t GetHeightPointsAcross() const override { return 56; }
    int32_t GetHeightPointsDown() const override { return 56; }
    uint16_t GetBaseHeight(int32_t, int32_t) const override { return 0; }
    uint16_t GetHeight(int32_t, int32_t) const override { return 0; }
    int32_t GetWaterPointsAcross() const override { return 0; }
    int32_t GetWaterPointsDown() const override { return 0; }
    uint16_t GetWaterLevel(int32_t, int32_t) const override { return 0; }
    bool GetSubtractTerrainSlope() const override { return false; }
};

struct Scene {
    std::vector<bool> open;
    std::vector<std::pair<KSL::VecF, KSL::VecF>> queries;
    int polygons = 0;
    dtNavMesh* detour = nullptr;
    dtNavMeshQuery* query = nullptr;
};

// Row-major in j with no bounds check: i and j must lie in 0..111, which BuildDetour's neighbour
// lambda tests first.
bool IsOpen(const Scene& scene, int i, int j)
{
    return scene.open[static_cast<size_t>(j * kCells + i)];
}

void BuildOurs(Scene& scene)
{
    // Static because SetCurrentNavGround is handed its address, which must stay valid after this
    // function returns.
    static FlatGround ground;
    KGE::SetCurrentNavGround(&ground);
    KGE::g_RealmNavMesh.GenerateMeshes(ground, false);
    for (KGE::NavPolygonList& tile : KGE::g_RealmNavMesh.tiles)
        tile.clear();
    // 200 * 56 / 16 = 700 units, exactly seven squares, so no square straddles two tiles.
    const float tileSide = 200.0f * 56 / 16;
    for (int i = 0; i < kCells; ++i) {
        for (int j = 0; j < kCells; ++j) {
            if (!IsOpen(scene, i, j))
                continue;
            float x = i * kCell, y = j * kCell;
            // The tile is taken from the square's centre, clear of tile borders: i = 6 gives 650 /
            // 700 -> 0, i = 7 gives 750 / 700 -> 1, and i = 111 gives 15, the last tile.
            int tx = static_cast<int>((x + kCell / 2) / tileSide), ty = static_cast<int>((y + kCell / 2) / tileSide);
            KGE::NavPolygon square(tx * 16 + ty);
            // Adjacent squares add identical corner coordinates, which the pool welds, so they
            // meet in shared points.
            square.ring = {KGE::g_PointPool.AddPoint({x, y, 0}), KGE::g_PointPool.AddPoint({x + kCell, y, 0}),
                           KGE::g_PointPool.AddPoint({x + kCell, y + kCell, 0}),
                           KGE::g_PointPool.AddPoint({x, y + kCell, 0})};
            KGE::g_RealmNavMesh.tiles[tx * 16 + ty].push_back(std::move(square));
        }
    }
    // The tiles were filled directly, so the neighbourhood is marked stale before it is rebuilt.
    KGE::g_NavNeighbourhoodDirty = true;
    KGE::g_RealmNavMesh.RebuildNeighbourhood();
}

// Detour works with y up: the ground's x and y become Detour's x and z.
void BuildDetour(Scene& scene)
{
    // Vertices are grid steps, not units: Detour multiplies them by cs and ch and adds bmin. They
    // are laid out j by j, the order the vertex lambda indexes.
    std::vector<unsigned short> verts, polys;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i)
            verts.insert(verts.end(), {static_cast<unsigned short>(i), 0, static_cast<unsigned short>(j)});
    // Open squares are numbered in the same j, i order in which polys is filled below; a different
    // order would link polygons to the wrong neighbours.
    std::vector<int> polyOf(kCells * kCells, -1);
    int count = 0;
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i)
            if (IsOpen(scene, i, j))
                polyOf[static_cast<size_t>(j * kCells + i)] = count++;
    auto vertex = [](int i, int j) { return static_cast<unsigned short>(j * (kCells + 1) + i); };
    // Detour reads a neighbour with the top bit set as an outer edge, and 0xffff as a solid one.
    // Real indices are at most 12,543, well below 0x8000.
    auto neighbour = [&](int i, int j) -> unsigned short {
        if (i < 0 || j < 0 || i >= kCells || j >= kCells || !IsOpen(scene, i, j))
            return 0xffff;
        return static_cast<unsigned short>(polyOf[static_cast<size_t>(j * kCells + i)]);
    };
    for (int j = 0; j < kCells; ++j) {
        for (int i = 0; i < kCells; ++i) {
            if (!IsOpen(scene, i, j))
                continue;
            // Recast's winding: (i, j) -> (i, j + 1) -> (i + 1, j + 1) -> (i + 1, j) in x and z.
            polys.insert(polys.end(), {vertex(i, j), vertex(i, j + 1), vertex(i + 1, j + 1), vertex(i + 1, j)});
            // Neighbour k lies across the edge from vertex k to vertex k + 1, so the order follows
            // the winding above: the first edge, at constant i, borders square i - 1.
            polys.insert(polys.end(),
                         {neighbour(i - 1, j), neighbour(i, j + 1), neighbour(i + 1, j), neighbour(i, j - 1)});
        }
    }
    // The default dtQueryFilter passes only polygons with at least one flag bit set; with 0 here
    // no query would find any.
    std::vector<unsigned short> flags(static_cast<size_t>(count), 1);
    std::vector<unsigned char> areas(static_cast<size_t>(count), 0);
    dtNavMeshCreateParams params{};
    params.verts = verts.data();
    params.vertCount = static_cast<int>(verts.size() / 3);
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = count;
    params.nvp = 4;
    // Vertex height 0 is measured from bmin, so the surface lies at y = -1 while the queries use y
    // = 0.
    params.bmin[0] = 0;
    params.bmin[1] = -1;
    params.bmin[2] = 0;
    params.bmax[0] = kCells * kCell;
    params.bmax[1] = 1;
    params.bmax[2] = kCells * kCell;
    params.walkableHeight = 2;
    params.walkableRadius = 0;
    params.walkableClimb = 1;
    params.cs = kCell;
    params.ch = 1;
    params.buildBvTree = true;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size))
        return;
    scene.detour = dtAllocNavMesh();
    // The flag hands data over to the mesh, which frees it; it must not be freed here as well.
    scene.detour->init(data, size, DT_TILE_FREE_DATA);
    scene.query = dtAllocNavMeshQuery();
    // The node limit exceeds the 12,544 polygons possible, so a search does not end early for lack
    // of nodes.
    scene.query->init(scene.detour, 65535);
}

// Built on the first call, by whichever benchmark runs first, and shared from then on. g_check
// must be set by then. All random draws come from one generator, so adding or reordering a draw
// changes every later square or query.
Scene& TheScene()
{
    static Scene scene = [] {
        Scene s;
        std::mt19937 rng(77);
        // About 12,544 * 0.85 = 10,660 squares stay open.
        std::bernoulli_distribution removed(0.15);
        s.open.resize(kCells * kCells);
        for (size_t k = 0; k < s.open.size(); ++k)
            s.open[k] = !removed(rng);
        for (bool open : s.open)
            s.polygons += open;
        std::uniform_int_distribution<int> cell(0, kCells - 1);
        // Endpoints stay at least 10 units inside their square, so which polygon holds them is
        // never ambiguous.
        std::uniform_real_distribution<float> inside(10, 90);
        const int queries = pfbench::g_check ? kQueries / 5 : kQueries;
        // Pairs with an end on a removed square are redrawn. Ends in regions that do not connect
        // are kept, and both searches should then report no route.
        while (static_cast<int>(s.queries.size()) < queries) {
            int i0 = cell(rng), j0 = cell(rng), i1 = cell(rng), j1 = cell(rng);
            if (!IsOpen(s, i0, j0) || !IsOpen(s, i1, j1))
                continue;
            s.queries.push_back({{i0 * kCell + inside(rng), j0 * kCell + inside(rng), 0},
                                 {i1 * kCell + inside(rng), j1 * kCell + inside(rng), 0}});
        }
        BuildOurs(s);
        BuildDetour(s);
        return s;
    }();
    return scene;
}

// Fewer than two points give 0, the value that also marks an unanswered query. Writing k + 1 <
// size() keeps the unsigned count from wrapping when the list is empty.
double Length2D(const std::vector<KSL::VecF>& points)
{
    double sum = 0;
    for (size_t k = 0; k + 1 < points.size(); ++k)
        sum += std::sqrt(KGE::PointDist2DSquared(points[k], points[k + 1]));
    return sum;
}

// Route lengths of both, per query, for the length ratio (0 where a search failed).
std::vector<double> g_ourLengths, g_detourLengths;

// Once both have run: the length ratio, and an error where their answers differ.
void CompareRoutes(benchmark::State& state)
{
    // The benchmark that runs first finds the other's list still empty and has nothing to compare.
    if (g_ourLengths.empty() || g_detourLengths.empty())
        return;
    double ours = 0, theirs = 0;
    int answeredByOne = 0;
    for (size_t q = 0; q < g_ourLengths.size() && q < g_detourLengths.size(); ++q) {
        // Adds 1 when exactly one side has a route: 350 against 0 counts, 0 against 0 does not.
        answeredByOne += (g_ourLengths[q] > 0) != (g_detourLengths[q] > 0);
        // Only queries answered by both enter the sums, so a missing route does not distort the
        // ratio.
        if (g_ourLengths[q] > 0 && g_detourLengths[q] > 0) {
            ours += g_ourLengths[q];
            theirs += g_detourLengths[q];
        }
    }
    state.counters["answered_by_one"] = answeredByOne;
    if (theirs > 0)
        state.counters["length_ratio"] = ours / theirs;
    // theirs is tested before the division. Totals are compared, so opposite differences can
    // cancel: 10,050 against 10,000 passes, 10,150 gives 1.015 and fails.
    if (answeredByOne > 0 || theirs <= 0 || std::fabs(ours / theirs - 1) > 0.01)
        state.SkipWithError("the routes differ from Detour's");
}

void BM_CorridorAndStringPulling(benchmark::State& state)
{
    // Fetched before the timed loop, so that building the meshes is not measured.
    Scene& scene = TheScene();
    g_ourLengths.assign(scene.queries.size(), 0);
    int found = 0;
    KGE::NavPolygonList corridor, debugPolygons;
    std::vector<KSL::VecF> route, debugPoints;
    for (auto _ : state) {
        // Reset in each iteration, so the counter reports one pass over the queries rather than
        // the sum of all passes.
        found = 0;
        for (size_t q = 0; q < scene.queries.size(); ++q) {
            corridor.clear();
            debugPoints.clear();
            debugPolygons.clear();
            // A query without a corridor keeps the length 0 assigned above, which CompareRoutes
            // reads as unanswered.
            if (!KGE::g_RealmNavMesh.FindCorridor(scene.queries[q].first, scene.queries[q].second, corridor))
                continue;
            KGE::PullStringThroughCorridor(scene.queries[q].first, scene.queries[q].second, corridor, route,
                                           debugPoints, debugPolygons);
            g_ourLengths[q] = Length2D(route);
            ++found;
        }
    }
    state.counters["polygons"] = scene.polygons;
    state.counters["found"] = found;
    CompareRoutes(state);
}
BENCHMARK(BM_CorridorAndStringPulling)->Unit(benchmark::kMillisecond);

void BM_DetourFindPathAndStraightPath(benchmark::State& state)
{
    Scene& scene = TheScene();
    g_detourLengths.assign(scene.queries.size(), 0);
    dtQueryFilter filter;
    // Half-sizes of the search box. The 2 in height reaches the surface one unit below the query;
    // the 1 sideways cannot reach another square, as endpoints lie 10 units inside theirs.
    const float extents[3] = {1, 2, 1};
    // Both buffers are allocated once, outside the timing; each straight path point takes three
    // floats.
    std::vector<dtPolyRef> path(kMaxPath);
    std::vector<float> straight(3 * kMaxPath);
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (size_t q = 0; q < scene.queries.size(); ++q) {
            const KSL::VecF& a = scene.queries[q].first;
            const KSL::VecF& b = scene.queries[q].second;
            const float start[3] = {a.x, 0, a.y}, end[3] = {b.x, 0, b.y};
            dtPolyRef startRef = 0, endRef = 0;
            float nearest[3];
            // Only the reference is used afterwards: the endpoints already lie inside their
            // squares, so the searches take them as they are.
            scene.query->findNearestPoly(start, extents, &filter, &startRef, nearest);
            scene.query->findNearestPoly(end, extents, &filter, &endRef, nearest);
            int pathCount = 0, straightCount = 0;
            dtStatus status =
                scene.query->findPath(startRef, endRef, start, end, &filter, path.data(), &pathCount, kMaxPath);
            // For an unreachable goal Detour succeeds with a path to the closest polygon it found
            // and sets the partial flag. That counts as unanswered here, as a failed FindCorridor
            // does.
            if (dtStatusFailed(status) || dtStatusDetail(status, DT_PARTIAL_RESULT) || pathCount == 0)
                continue;
            scene.query->findStraightPath(start, end, path.data(), pathCount, straight.data(), nullptr, nullptr,
                                          &straightCount, kMaxPath, DT_STRAIGHTPATH_ALL_CROSSINGS);
            std::vector<KSL::VecF> points;
            // Takes Detour's x and z back to the ground's x and y, so that Length2D measures both
            // routes alike.
            for (int k = 0; k < straightCount; ++k)
                points.push_back({straight[3 * k], straight[3 * k + 2], 0});
            g_detourLengths[q] = Length2D(points);
            ++found;
        }
    }
    state.counters["polygons"] = scene.polygons;
    state.counters["found"] = found;
    CompareRoutes(state);
}
BENCHMARK(BM_DetourFindPathAndStraightPath)->Unit(benchmark::kMillisecond);

} // namespace
