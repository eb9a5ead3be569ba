/*
 * Finds routes over the passability grid and keeps a list of the paths made from them. SearchRoute
 * turns the destinations into goal cells, runs the A* search and walks back from the cell where it
 * ended; GridRoutePoints then makes points of those cells, and MakePath wraps and registers the
 * path. Searches work in member buffers that the next request overwrites, so a pathfinder serves
 * one request at a time. The listed paths are not owned: a dying path takes itself off through
 * ForgetPath.
 */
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
    // With root 5, a squared distance of 36 gives 6 as 6 * 6 <= 36, 24 gives 4 as 25 > 24, and 25
    // to 35 keep 5. This holds only between neighbouring cells.
    return uint32_t(r + int64_t((r + 1) * (r + 1) <= squared) - int64_t(r * r > squared));
}

} // namespace

AStarPathfinder::AStarPathfinder() = default;

// The list does not own the paths, so they are detached here and not deleted. Null entries are the
// places of forgotten paths.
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

// Makes a pathfinder even when terrain or settings stay null; SearchRoute then answers kNone. With
// a realm but no terrain, Init takes the terrain from the realm, and the realm's settings replace
// the argument if it has a RealmPathfinding.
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
    const size_t hint = size_t(std::max(m_settings->pqInitSize, 0)) * 2 + 2;
    m_wideOpen.Reserve(hint);
    m_compactOpen.Reserve(hint);
}

// Inlined into the search's loop, which calls it for each free neighbour of a node.
template <typename Node, AStarPathfinder::SearchEnd end>
[[gnu::always_inline]] inline bool AStarPathfinder::PushNode(AStarOpenList<Node>& open, BestCell& best,
                                                             const PFCell& cell, int32_t g, int64_t squared,
                                                             uint32_t distance, int64_t limit)
{
    const int32_t cost = CellCost(cell.x, cell.y);
    // What the cell's neighbours are reached at.
    const int32_t beyond = int32_t(uint32_t(g) + uint32_t(cost));
    const uint32_t h = distance * uint32_t(cost) * 4u;
    if constexpr (end == SearchEnd::kWithin || end == SearchEnd::kBeyond) {
        // The limit is a squared distance in cells, negated for a search that moves away: with
        // -16, a squared distance of 17 ends the search and 16 does not. The cell is not queued,
        // since the search is over.
        if (end == SearchEnd::kWithin ? squared < limit : squared > -limit) {
            best.cell = cell;
            return true;
        }
    }
    // Away from the goal is better when the search ends beyond a distance of it.
    const int32_t signedH = int32_t(end == SearchEnd::kBeyond ? 0u - h : h);
    open.Push(Node::Make(cell, beyond, int32_t(uint32_t(g) + uint32_t(signedH)), distance));
    // Strictly less, so the first of equally good cells stays. A search that runs out of budget
    // falls back on this cell as the end of a partial route.
    if (signedH < best.h)
        best = BestCell{cell, signedH};
    bool reached = false;
    if constexpr (end == SearchEnd::kGoalCell)
        reached = cell == m_centroid;
    if constexpr (end == SearchEnd::kAnyGoal)
        reached = m_goals.count(cell) != 0;
    if (reached)
        best.cell = cell;
    return reached;
}

// Expands nodes until a cell meets the end condition, the list is empty or `depth` nodes have been
// taken off. A cell is marked when first reached and not reached again, so its first parent is
// final and no node is requeued at a lower cost.
template <typename Node, AStarPathfinder::SearchEnd end>
bool AStarPathfinder::Search(AStarOpenList<Node>& open, const PFCell& start, int64_t limit, int32_t depth)
{
    open.Clear();
    BestCell best{start, 0x7fffffff};
    m_searchCells.Reach(start.x, start.y);
    const int64_t startSquared = CellDistanceSquared(m_centroid, start);
    // A start whose free cell is already the goal (its own cell blocked beside the goal) has
    // arrived; searching on would pass the goal by, as it is reached once only, and fail.
    bool reached = PushNode<Node, end>(open, best, start, 0, startSquared, FloorRoot(startSquared), limit);
    for (int32_t n = 0; !open.Empty() && n < depth && !reached; ++n) {
        const Node node = open.Pop();
        const int32_t x = node.X(), y = node.Y();
        // The cost of leaving a node depends on its own cell and not on the direction, so one
        // value serves all its neighbours. The wide node stores it; the compact node derives it
        // from the cell cost passed here.
        const int32_t g = node.Beyond(CellCost(x, y));
        m_searchCells.LoadAround(x, y);
        // The free neighbours in the order of the steps: which of them are free is one word, so the
        // tests of the walls and of the cells reached before take no branch each.
        for (uint32_t free = m_searchCells.FreeNeighbours(x, y); free != 0; free &= free - 1) {
            // The lowest set bit is the step's index, and the loop then clears it: a word of 0b101
            // yields steps 0 and 2. Reach stores the index for the walk back.
            const int32_t d = std::countr_zero(free);
            const PFCell next{x + GridSearchCells::kSteps[d][0], y + GridSearchCells::kSteps[d][1]};
            m_searchCells.Reach(next.x, next.y, d);
            const int64_t squared = CellDistanceSquared(m_centroid, next);
            if (PushNode<Node, end>(open, best, next, g, squared, NeighbourFloorRoot(node.Distance(), squared),
                                    limit)) {
                reached = true;
                break;
            }
        }
    }
    m_bestCell = best.cell;
    return reached;
}

template <typename Node>
bool AStarPathfinder::Search(AStarOpenList<Node>& open, SearchEnd end, const PFCell& start, int64_t limit,
                             int32_t depth)
{
    switch (end) {
    case SearchEnd::kGoalCell: return Search<Node, SearchEnd::kGoalCell>(open, start, limit, depth);
    case SearchEnd::kAnyGoal: return Search<Node, SearchEnd::kAnyGoal>(open, start, limit, depth);
    case SearchEnd::kWithin: return Search<Node, SearchEnd::kWithin>(open, start, limit, depth);
    case SearchEnd::kBeyond: return Search<Node, SearchEnd::kBeyond>(open, start, limit, depth);
    }
    return false;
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
    // Taken before the append, when the size equals the slot the path is about to get. ForgetPath
    // depends on the two agreeing.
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
    // An answered request already has its points; m_cells would still hold an earlier search, and
    // the cell test may not exist yet.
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
    // The search runs from this free cell, while the comparisons with the destinations below use
    // the cell the mover actually stands in.
    const PFCell freeStart = FindFreeDestination(startCell, -1, *m_terrain, *m_settings, pfClass);
    if (freeStart == kNoCell)
        return RouteSearch::kNone;

    m_goals.clear();
    int64_t sumX = 0, sumY = 0, count = 0;
    // Whole cells: with 50-unit cells a distance of 120 becomes 2 and its square 4. A distance
    // shorter than one cell becomes 0, which means no bound.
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
        // Places the start against the band, for instance with bounds of 10 and 4 cells, so e2 =
        // 100 and f2 = 16. A squared distance of 144 is too far and sets 100, to approach; 50 lies
        // in the band and the route is the start alone; 9 is too near and sets -16, to move away.
        // The edges 100 and 16 count as outside, as they do in PushNode.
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
        // With a maximum distance the route need not enter the destination's cell, so a blocked
        // one can stay the goal. Otherwise the goal moves to a free cell and its centre, or stays
        // put if none is found.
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
    // The heuristic measures to this mean of the goals: (10, 4) and (13, 8) give (11, 6). A single
    // goal gives its own cell exactly, which the three single-goal ends rely on.
    m_centroid = PFCell{int32_t(sumX / count), int32_t(sumY / count)};

    if (!m_cellTest)
        m_cellTest = std::make_unique<GridCellTest>(*m_settings);
    else
        m_cellTest->Restart(*m_settings);
    m_searchCells.Restart(*m_cellTest, m_across, m_down);
    m_roadCost = m_cellTest->RoadCost();
    m_terrainCost = m_cellTest->TerrainCost();
    m_bestCell = freeStart;
    bool partial = true;
    m_searchCells.Load(freeStart.x, freeStart.y);
    if (m_searchCells.Free(freeStart.x, freeStart.y)) {
        const int32_t depth = m_settings->Class(pfClass).depth;
        const SearchEnd end = m_goals.size() != 1 ? SearchEnd::kAnyGoal
                              : limit > 0         ? SearchEnd::kWithin
                              : limit < 0         ? SearchEnd::kBeyond
                                                  : SearchEnd::kGoalCell;
        // The compact node holds f as it is, never the difference of a search that ends beyond a distance.
        const bool compact =
            end != SearchEnd::kBeyond && CompactAStarNode::Fits(m_across, m_down, depth, m_roadCost, m_terrainCost);
        partial = !(compact ? Search(m_compactOpen, end, freeStart, limit, depth)
                            : Search(m_wideOpen, end, freeStart, limit, depth));
    }
    // A partial route that gets nowhere is no route. One that reached its end may consist of the
    // start cell alone and goes on.
    if (partial && m_bestCell == freeStart)
        return RouteSearch::kNone;

    PFCell cur = m_bestCell;
    m_cells.clear();
    m_cells.reserve(size_t(2 * std::max(std::abs(cur.x - freeStart.x), std::abs(cur.y - freeStart.y)) + 1));
    m_cells.push_back(cur);
    // Undoes the stored steps from the end to the start, which leaves the cells in the
    // back-to-front order of routes. It has to stop at the start, which was reached without a
    // step.
    while (!(cur == freeStart)) {
        const int32_t step = m_searchCells.StepTo(cur.x, cur.y);
        cur.x -= GridSearchCells::kSteps[step][0];
        cur.y -= GridSearchCells::kSteps[step][1];
        m_cells.push_back(cur);
    }

    m_routeEnd.reset();
    if (!partial) {
        auto goal = m_goals.find(m_bestCell);
        // The goal's stored point serves only when the route ends in a goal cell and no maximum
        // distance was set; other routes end at a cell centre.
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
    // Of 10 slots, 5 live paths leave the list as it is and 4 rebuild it, which spreads the cost
    // of closing up over many calls.
    if (m_liveCount >= m_livePaths.size() / 2)
        return;
    // Copied first because KeepPath refills the same list, renumbering the paths in their old
    // order.
    std::vector<CPath*> live = LivePaths();
    m_livePaths.clear();
    m_liveCount = 0;
    for (CPath* kept : live)
        KeepPath(kept);
}

// Stores the realm, the number of live paths and the paths. Terrain and settings are taken from
// the realm again on reading, so a pathfinder made without a realm finds no routes afterwards.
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
    // Holes are left out of both this count and the writing loop, so exactly this many pointers
    // follow.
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
