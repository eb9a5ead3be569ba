#include "KGE/pf/grid/pfAStarPathfinder.h"

#include "KGE/map/realms/geRealm.h"
#include "KGE/obj/session/objPersistFields.h"
#include "KGE/pf/grid/pfGridCellTest.h"
#include "KGE/pf/grid/pfGridPath.h"
#include "KGE/pf/grid/pfGridRoutePoints.h"
#include "KGE/pf/grid/pfPathfindSettings.h"
#include "KGE/pf/grid/pfRealmPathfinding.h"
#include "KGE/pf/grid/pfRingSearch.h"

#include <algorithm>
#include <iterator>
#include <bit>
#include <cmath>
#include <cstdlib>

namespace KGE {

namespace {

constexpr int32_t kDestinationExtent = 25;

bool InsideMap(const Terrain& terrain, const KSL::Point& p)
{
    return p.x >= 0 && p.y >= 0 && p.x < terrain.Width() && p.y < terrain.Height();
}

int64_t CellDistanceSquared(const PFCell& a, const PFCell& b)
{
    return KSL::Point::Sq(a.x - b.x) + KSL::Point::Sq(a.y - b.y);
}

// The floor of the root, as KSL::ISqrt gives it, without its branches and division: a double holds
// every distance of a grid exactly and its rounded root never reaches the next whole.
uint32_t FloorRoot(int64_t squared)
{
    return uint32_t(std::sqrt(double(squared)));
}

// The floor of the root of `squared`, a cell's distance from a point, given the floor `root` of
// its neighbour's: a step moves the distance by at most one, and so its floor.
uint32_t NeighbourFloorRoot(uint32_t root, int64_t squared)
{
    const int64_t r = root;
    return uint32_t(r + int64_t((r + 1) * (r + 1) <= squared) - int64_t(r * r > squared));
}

} // namespace

AStarPathfinder::AStarPathfinder() = default;

AStarPathfinder::~AStarPathfinder()
{
    // The paths outlive their pathfinder only while a realm is torn down; they must not call back.
    for (CPath* path : m_livePaths)
        if (path)
            path->Orphan();
}

AStarPathfinder* AStarPathfinder::Create(Realm* realm)
{
    auto* pathfinding = realm ? dynamic_cast<RealmPathfinding*>(realm->GetPathfinders()) : nullptr;
    if (!pathfinding)
        return nullptr;
    return Create(realm, realm->GetTerrain(), &pathfinding->Settings());
}

AStarPathfinder* AStarPathfinder::Create(Realm* realm, const Terrain* terrain, PathfindSettings* settings)
{
    auto* pathfinder = new AStarPathfinder();
    pathfinder->m_realm = realm;
    pathfinder->m_terrain = terrain;
    pathfinder->m_settings = settings;
    pathfinder->Init();
    return pathfinder;
}

void AStarPathfinder::Init()
{
    if (m_realm && !m_terrain) {
        m_terrain = m_realm->GetTerrain();
        if (auto* pathfinding = dynamic_cast<RealmPathfinding*>(m_realm->GetPathfinders()))
            m_settings = &pathfinding->Settings();
    }
    if (!m_terrain || !m_settings)
        return;
    m_across = m_terrain->PassCellsAcross();
    m_down = m_terrain->PassCellsDown();
    const int32_t hint = std::max(m_settings->pqInitSize, 0);
    m_heap.reserve(size_t(hint) * 2 + 2);
}

[[gnu::always_inline]] inline void AStarPathfinder::HeapPush(const Node& node)
{
    m_heap.push_back(node);
    size_t i = m_heap.size() - 1;
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (uint32_t(m_heap[parent].f) <= uint32_t(node.f))
            break;
        m_heap[i] = m_heap[parent];
        i = parent;
    }
    m_heap[i] = node;
}

AStarPathfinder::Node AStarPathfinder::HeapPop()
{
    const Node top = m_heap.front();
    const Node last = m_heap.back();
    m_heap.pop_back();
    const size_t n = m_heap.size();
    if (n == 0)
        return top;
    // The hole at the root sinks to the bottom along the smaller children, then the last node fills it.
    // Which child is smaller follows no pattern a predictor learns: the choice is arithmetic.
    size_t hole = 0;
    for (;;) {
        const size_t left = 2 * hole + 1;
        if (left + 1 >= n) {
            if (left < n) {
                m_heap[hole] = m_heap[left];
                hole = left;
            }
            break;
        }
        const size_t child = left + size_t(uint32_t(m_heap[left + 1].f) <= uint32_t(m_heap[left].f));
        m_heap[hole] = m_heap[child];
        hole = child;
    }
    while (hole > 0) {
        const size_t parent = (hole - 1) / 2;
        if (uint32_t(m_heap[parent].f) <= uint32_t(last.f))
            break;
        m_heap[hole] = m_heap[parent];
        hole = parent;
    }
    m_heap[hole] = last;
    return top;
}

// Inlined into the search's loop, which calls it for each free neighbour of a node.
[[gnu::always_inline]] inline bool AStarPathfinder::PushNode(const PFCell& cell, int32_t g, int64_t squared,
                                                             uint32_t distance, int64_t limit)
{
    const int32_t cost = m_searchCells.Road(cell.x, cell.y) ? m_roadCost : m_terrainCost;
    // What the cell's neighbours are reached at.
    const int32_t beyond = int32_t(uint32_t(g) + uint32_t(cost));
    const int32_t h = int32_t(distance * uint32_t(cost) * 4u);
    auto best = [&](int32_t bestH) {
        m_bestCell = cell;
        m_bestH = bestH;
    };
    if (limit != 0 && m_goals.size() == 1) {
        if (limit > 0) {
            if (squared < limit) {
                m_bestCell = cell;
                return true;
            }
            HeapPush(Node{uint16_t(cell.x), uint16_t(cell.y), beyond, int32_t(uint32_t(g) + uint32_t(h)), distance});
            if (h < m_bestH)
                best(h);
        } else {
            if (squared > -limit) {
                m_bestCell = cell;
                return true;
            }
            HeapPush(Node{uint16_t(cell.x), uint16_t(cell.y), beyond, int32_t(uint32_t(g) - uint32_t(h)), distance});
            if (-h < m_bestH)
                best(-h);
        }
        return false;
    }
    HeapPush(Node{uint16_t(cell.x), uint16_t(cell.y), beyond, int32_t(uint32_t(g) + uint32_t(h)), distance});
    if (h < m_bestH)
        best(h);
    const bool reached = m_goals.size() == 1 ? cell == m_centroid : m_goals.count(cell) != 0;
    if (reached)
        m_bestCell = cell;
    return reached;
}

CPath* AStarPathfinder::MakePath(int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass,
                                 int32_t maxDistance, int32_t minDistance, const KSL::Point* first,
                                 const KSL::Point* last, std::vector<KSL::Point> points, bool partial)
{
    auto* path = new CPath(this, stepLength, stepTime, radius, pfClass, maxDistance, minDistance,
                           std::vector<KSL::Point>(first, last), std::move(points), partial);
    KeepPath(path);
    return path;
}

void AStarPathfinder::KeepPath(CPath* path)
{
    path->SetLiveIndex(m_livePaths.size());
    m_livePaths.push_back(path);
    ++m_liveCount;
}

IPath* AStarPathfinder::FindPath(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last,
                                 int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass,
                                 int32_t maxDistance, int32_t minDistance)
{
    const RouteSearch found = SearchRoute(start, first, last, pfClass, maxDistance, minDistance);
    if (found == RouteSearch::kNone)
        return nullptr;
    if (found != RouteSearch::kAnswered)
        GridRoutePoints(*m_settings, *m_cellTest, m_cells, start, m_routeEnd ? &*m_routeEnd : nullptr, m_points);
    return MakePath(stepLength, stepTime, radius, pfClass, maxDistance, minDistance, first, last, m_points,
                    found == RouteSearch::kPartial);
}

AStarPathfinder::RouteSearch AStarPathfinder::SearchRoute(const KSL::Point& start, const KSL::Point* first,
                                                          const KSL::Point* last, int32_t pfClass, int32_t maxDistance,
                                                          int32_t minDistance)
{
    if (!m_terrain || !m_settings)
        return RouteSearch::kNone;
    UpdateCostTable(*m_settings, pfClass, m_terrain);
    if (!InsideMap(*m_terrain, start) || first == last)
        return RouteSearch::kNone;
    auto answer = [&](std::vector<KSL::Point> points) {
        m_points = std::move(points);
        return RouteSearch::kAnswered;
    };
    const PFCell startCell = PFPointToCell(start);
    const PFCell freeStart = FindFreeDestination(startCell, -1, *m_terrain, *m_settings, pfClass);
    if (freeStart == kNoCell)
        return RouteSearch::kNone;

    m_goals.clear();
    int64_t sumX = 0, sumY = 0, count = 0;
    const int64_t e2 = KSL::Point::Sq(maxDistance / kPathCellSize);
    const int64_t f2 = KSL::Point::Sq(minDistance / kPathCellSize);
    int64_t limit = 0;
    for (const KSL::Point* p = first; p != last; ++p) {
        if (!InsideMap(*m_terrain, *p))
            continue;
        const PFCell destCell = PFPointToCell(*p);
        if (destCell == startCell) {
            if (p->x == start.x && p->y == start.y)
                return answer({start});
            return answer({*p, start});
        }
        if (e2 != 0 || f2 != 0) {
            const int64_t j = CellDistanceSquared(destCell, startCell);
            if (e2 != 0 && j >= e2)
                limit = e2;
            else if (f2 == 0 || j > f2)
                return answer({start});
            else
                limit = -f2;
        }
        PFCell goal = destCell;
        KSL::Point goalPoint = *p;
        if (e2 == 0) {
            const PFCell free = FindFreeDestination(destCell, kDestinationExtent, *m_terrain, *m_settings, pfClass);
            if (!(free == kNoCell) && !(free == destCell)) {
                goal = free;
                goalPoint = PFCellCenter(free);
            }
        }
        m_goals[goal] = goalPoint;
        sumX += goal.x;
        sumY += goal.y;
        ++count;
    }
    if (m_goals.empty())
        return RouteSearch::kNone;
    m_centroid = PFCell{int32_t(sumX / count), int32_t(sumY / count)};

    if (!m_cellTest)
        m_cellTest = std::make_unique<GridCellTest>(*m_settings);
    else
        m_cellTest->Restart(*m_settings);
    m_searchCells.Restart(*m_cellTest, m_across, m_down);
    m_roadCost = m_cellTest->RoadCost();
    m_terrainCost = m_cellTest->TerrainCost();
    m_heap.clear();
    m_bestCell = freeStart;
    m_bestH = 0x7fffffff;
    bool partial = true;
    m_searchCells.Load(freeStart.x, freeStart.y);
    if (m_searchCells.Free(freeStart.x, freeStart.y)) {
        m_searchCells.Reach(freeStart.x, freeStart.y);
        const int64_t squared = CellDistanceSquared(m_centroid, freeStart);
        // A start whose free cell is already the goal (its own cell blocked beside the goal) has
        // arrived; searching on would pass the goal by, as it is reached once only, and fail.
        partial = !PushNode(freeStart, 0, squared, FloorRoot(squared), limit);
    }

    const int32_t depth = m_settings->Class(pfClass).depth;
    for (int32_t n = 0; !m_heap.empty() && n < depth && partial; ++n) {
        const Node node = HeapPop();
        const int32_t g = node.beyond;
        m_searchCells.LoadAround(node.x, node.y);
        // The free neighbours in the order of the steps: which of them are free is one word, so the
        // tests of the walls and of the cells reached before take no branch each.
        for (uint32_t free = m_searchCells.FreeNeighbours(node.x, node.y); free != 0; free &= free - 1) {
            const int32_t d = std::countr_zero(free);
            const PFCell next{node.x + GridSearchCells::kSteps[d][0], node.y + GridSearchCells::kSteps[d][1]};
            m_searchCells.Reach(next.x, next.y, d);
            const int64_t squared = CellDistanceSquared(m_centroid, next);
            if (PushNode(next, g, squared, NeighbourFloorRoot(node.distance, squared), limit)) {
                partial = false;
                break;
            }
        }
    }
    if (partial && m_bestCell == freeStart)
        return RouteSearch::kNone;

    PFCell cur = m_bestCell;
    m_cells.clear();
    m_cells.reserve(size_t(2 * std::max(std::abs(cur.x - freeStart.x), std::abs(cur.y - freeStart.y)) + 1));
    m_cells.push_back(cur);
    while (!(cur == freeStart)) {
        const int32_t step = m_searchCells.StepTo(cur.x, cur.y);
        cur.x -= GridSearchCells::kSteps[step][0];
        cur.y -= GridSearchCells::kSteps[step][1];
        m_cells.push_back(cur);
    }

    m_routeEnd.reset();
    if (!partial) {
        auto goal = m_goals.find(m_bestCell);
        m_routeEnd = (e2 > 0 || goal == m_goals.end()) ? PFCellCenter(m_bestCell) : goal->second;
    }
    return partial ? RouteSearch::kPartial : RouteSearch::kReached;
}

IPath* AStarPathfinder::FindPathTo(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength,
                                   int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                                   int32_t minDistance)
{
    return FindPath(start, &destination, &destination + 1, stepLength, stepTime, radius, pfClass, maxDistance,
                    minDistance);
}

void AStarPathfinder::InvalidateArea(const KSL::Box& box)
{
    if (box.min == box.max || box.min.x > box.max.x || box.min.y > box.max.y)
        return;
    if (box.min.HasHeight() && box.max.HasHeight() && box.min.z > box.max.z)
        return;
    for (CPath* path : m_livePaths)
        if (path && path->IntersectsArea(box))
            path->Invalidate();
}

std::vector<CPath*> AStarPathfinder::LivePaths() const
{
    std::vector<CPath*> live;
    live.reserve(m_liveCount);
    std::copy_if(m_livePaths.begin(), m_livePaths.end(), std::back_inserter(live), [](CPath* p) { return p; });
    return live;
}

void AStarPathfinder::ForgetPath(CPath* path)
{
    const size_t at = path->LiveIndex();
    if (at >= m_livePaths.size() || m_livePaths[at] != path)
        return;
    m_livePaths[at] = nullptr;
    --m_liveCount;
    if (m_liveCount >= m_livePaths.size() / 2)
        return;
    std::vector<CPath*> live = LivePaths();
    m_livePaths.clear();
    m_liveCount = 0;
    for (CPath* kept : live)
        KeepPath(kept);
}

const char* AStarPathfinder::Persist(KSL::IPersistStream* stream)
{
    PersistFields f(stream);
    KSL::IPersistent* realm = m_realm;
    f.Ptr(realm);
    if (f.Failed())
        return f.Error();
    if (!f.IsWriting()) {
        m_realm = dynamic_cast<Realm*>(realm);
        m_terrain = nullptr;
        Init();
    }
    uint32_t count = uint32_t(m_liveCount);
    f.UInt(count);
    if (f.IsWriting()) {
        for (CPath* path : m_livePaths) {
            KSL::IPersistent* object = path;
            if (path)
                f.Ptr(object);
        }
        return f.Error();
    }
    m_livePaths.clear();
    m_liveCount = 0;
    for (uint32_t i = 0; i < count && !f.Failed(); ++i) {
        KSL::IPersistent* object = nullptr;
        f.Ptr(object);
        if (auto* path = dynamic_cast<CPath*>(object))
            KeepPath(path);
    }
    return f.Error();
}

} // namespace KGE
