#pragma once
// The realm's main pathfinder: an A* search over the 50-unit passability cells with a binary heap,
// road and terrain step costs, an expansion budget per class and a distance band around the
// destination. The search is integer and deliberately not optimal: its heuristic weighs the cell
// distance four times the cell's cost. It keeps every path it made, so that a change of passability
// invalidates exactly the paths that cross it.
#include "KGE/pf/core/pfPathfinder.h"
#include "KGE/pf/grid/pfAStarPathfinderOpenList.h"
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
    // How a search ends, decided once for it: at the one goal's cell, at any of several goals, or
    // once within or beyond a distance of the one goal.
    enum class SearchEnd { kGoalCell, kAnyGoal, kWithin, kBeyond };
    // The cell the search ended at, or the one nearest its goal by the heuristic.
    struct BestCell {
        PFCell cell;
        int32_t h;
    };

    void Init();
    // The search from `start` (free, not yet reached) in the node form and with the end given;
    // true when it reached its end. m_bestCell is where the route ends.
    template <typename Node, SearchEnd end>
    bool Search(AStarOpenList<Node>& open, const PFCell& start, int64_t limit, int32_t depth);
    template <typename Node>
    bool Search(AStarOpenList<Node>& open, SearchEnd end, const PFCell& start, int64_t limit, int32_t depth);
    // Takes a cell just reached at a node's route cost `g`: queues it, or answers true when it ends
    // the search. `squared` is its distance from the goals' centre squared, `distance` the floor of
    // its root.
    template <typename Node, SearchEnd end>
    bool PushNode(AStarOpenList<Node>& open, BestCell& best, const PFCell& cell, int32_t g, int64_t squared,
                  uint32_t distance, int64_t limit);
    int32_t CellCost(int32_t x, int32_t y) const { return m_searchCells.Road(x, y) ? m_roadCost : m_terrainCost; }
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

    AStarOpenList<WideAStarNode> m_wideOpen;
    AStarOpenList<CompactAStarNode> m_compactOpen;
    PFCell m_bestCell;
    PFCell m_centroid;
    std::map<PFCell, KSL::Point> m_goals;
    std::vector<PFCell> m_cells;
    std::optional<KSL::Point> m_routeEnd; // of a route that reached a goal
    std::vector<KSL::Point> m_points;
    std::unique_ptr<GridCellTest> m_cellTest; // restarted by each search
};

} // namespace KGE
