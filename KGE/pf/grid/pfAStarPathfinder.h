#pragma once
// The realm's main pathfinder: an A* search over the 50-unit passability cells with a binary heap,
// road and terrain step costs, an expansion budget per class and a distance band around the
// destination. The search is integer and deliberately not optimal: its heuristic weighs the cell
// distance four times the cell's cost. It keeps every path it made, so that a change of passability
// invalidates exactly the paths that cross it.
#include "KGE/pf/core/pfPathfinder.h"
#include "KGE/pf/grid/pfGridSearchCells.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace KGE {

class CPath;
class GridCellTest;
class Terrain;
struct PathfindSettings;

class AStarPathfinder : public IPathfinder {
public:
    static constexpr uint32_t kClassTag = KSL::MakeClassTag("ptfr");

    // What the persistence factory makes before reading.
    AStarPathfinder();
    ~AStarPathfinder() override;
    AStarPathfinder(const AStarPathfinder&) = delete;
    AStarPathfinder& operator=(const AStarPathfinder&) = delete;

    // A pathfinder over the realm's terrain with the realm's settings.
    static AStarPathfinder* Create(Realm* realm);
    // The same over a terrain and settings of the caller's (no realm).
    static AStarPathfinder* Create(Realm* realm, const Terrain* terrain, PathfindSettings* settings);

    const char* Persist(KSL::IPersistStream* stream) override;
    uint32_t GetClassTag() override { return kClassTag; }

    IPath* FindPath(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last, int32_t stepLength,
                    int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                    int32_t minDistance) override;
    IPath* FindPathTo(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength, int32_t stepTime,
                      int32_t radius, int32_t pfClass, int32_t maxDistance, int32_t minDistance) override;
    void InvalidateArea(const KSL::Box& box) override;
    Realm* GetRealm() override { return m_realm; }

    // FindPath in its two halves, which a benchmark times apart against a peer's search. SearchRoute
    // does all FindPath does before the after-work (GridRoutePoints): kAnswered when the request
    // needed no search (its points are set), kReached or kPartial with the search's cells from the
    // cell reached back to the start in RouteCells(), not yet smoothed.
    enum class RouteSearch { kNone, kAnswered, kPartial, kReached };
    RouteSearch SearchRoute(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last, int32_t pfClass,
                            int32_t maxDistance, int32_t minDistance);
    const std::vector<PFCell>& RouteCells() const { return m_cells; }

    // The paths it made that are alive, oldest first.
    std::vector<CPath*> LivePaths() const;
    // Called by a path's destructor.
    void ForgetPath(CPath* path);

    // The two steps of the smoothing loop (pfGridSmoothing.cpp): the end of the run of equal cost
    // that begins at `pos`, and a move of the anchor `step` cells on towards the look-ahead bound.
    static int32_t SkipSameCostRun(const PathfindSettings& settings, const std::vector<PFCell>& cells, int32_t pos);
    static void SubdivideStep(std::vector<PFCell>& cells, uint32_t step, PFCell& cur, int32_t& w, int32_t& l);

private:
    // Sixteen bytes, so that the heap moves a node as one word: a realm has fewer than 2^16 cells
    // a side. The step a cell was reached by is kept in the cell map, not on the node.
    struct Node {
        uint16_t x, y;
        int32_t beyond; // the route's cost to the cell and across it: what its neighbours are reached at
        int32_t f;
        uint32_t distance; // from the goals' centre, in whole cells: its neighbours' follow from it
    };
    static_assert(sizeof(Node) == 16);

    void Init();
    // Takes a cell just reached at a node's route cost `g`: queues it, or answers true when it ends
    // the search. `squared` is its distance from the goals' centre squared, `distance` the floor of
    // its root.
    bool PushNode(const PFCell& cell, int32_t g, int64_t squared, uint32_t distance, int64_t limit);
    void HeapPush(const Node& node);
    Node HeapPop();
    void KeepPath(CPath* path);
    CPath* MakePath(int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                    int32_t minDistance, const KSL::Point* first, const KSL::Point* last,
                    std::vector<KSL::Point> points, bool partial);

    Realm* m_realm = nullptr;
    const Terrain* m_terrain = nullptr;
    PathfindSettings* m_settings = nullptr;
    // The live paths in the order they were made, with a null where one was forgotten: a path knows
    // its place, so that forgetting one of thousands costs no search, and the holes are closed up
    // once they are the greater part.
    std::vector<CPath*> m_livePaths;
    size_t m_liveCount = 0;

    GridSearchCells m_searchCells;
    int32_t m_roadCost = 0;
    int32_t m_terrainCost = 0;
    int32_t m_across = 0;
    int32_t m_down = 0;

    std::vector<Node> m_heap;
    PFCell m_bestCell;
    int32_t m_bestH = 0;
    PFCell m_centroid;
    std::map<PFCell, KSL::Point> m_goals;
    std::vector<PFCell> m_cells;
    std::optional<KSL::Point> m_routeEnd; // of a route that reached a goal
    std::vector<KSL::Point> m_points;
    std::unique_ptr<GridCellTest> m_cellTest; // restarted by each search
};

} // namespace KGE
