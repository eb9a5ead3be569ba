#pragma once
// The contract between pathfinders, the paths they make and the movers that walk them. Grid
// pathfinders search over square cells of 50 world units; every search carries six integer
// parameters (step length, step time, radius, class, max distance, min distance) that its path keeps.
#include "KSL/data/crPersist.h"
#include "KSL/math/crBox.h"
#include "KSL/math/crPoint.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace KGE {

class Realm;
class GameObject;

constexpr int32_t kPathCellSize = 50;

struct PFCell {
    int32_t x = -1;
    int32_t y = -1;
    friend constexpr bool operator==(const PFCell& a, const PFCell& b) { return a.x == b.x && a.y == b.y; }
    friend constexpr bool operator<(const PFCell& a, const PFCell& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; }
};

// No point lies in this cell: a point's cell is at most 2^31 / 50 from the origin, while the cell
// (-1, -1) holds the points just below and left of it, which searches from there must find.
constexpr PFCell kNoCell{INT32_MIN, INT32_MIN};
constexpr int32_t kNoCoordinate = INT32_MIN;
constexpr KSL::Point kNoPoint{kNoCoordinate, kNoCoordinate, kNoCoordinate};

inline bool IsNoPoint(const KSL::Point& p)
{
    return p.x == kNoCoordinate && p.y == kNoCoordinate && p.z == kNoCoordinate;
}
// The same position in x, y and z.
inline bool SamePoint(const KSL::Point& a, const KSL::Point& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// The centre of a cell, without height; the no-cell marker gives the no-point marker. Inline: the
// searches and the smoothing's line traces ask for it at every cell they visit.
inline KSL::Point PFCellCenter(const PFCell& cell)
{
    if (cell == kNoCell)
        return kNoPoint;
    return KSL::Point(cell.x * kPathCellSize + kPathCellSize / 2, cell.y * kPathCellSize + kPathCellSize / 2);
}
// The cell holding a point (truncating division); the no-point marker gives the no-cell marker.
inline PFCell PFPointToCell(const KSL::Point& point)
{
    if (IsNoPoint(point))
        return kNoCell;
    return PFCell{point.x / kPathCellSize, point.y / kPathCellSize};
}

enum PathState : int32_t {
    pfNotStarted = 0,
    pfInProgress = 1,
    pfFinished = 2,
    pfDestLocked = 3,
    pfFailed = 4,
};

class IPath;

class IPathfinder : public KSL::IPersistent {
public:
    // A new path from `start` to the destinations [first, last), owned by the caller; null when no
    // path can be made.
    virtual IPath* FindPath(const KSL::Point& start, const KSL::Point* first, const KSL::Point* last,
                            int32_t stepLength, int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                            int32_t minDistance) = 0;
    virtual IPath* FindPathTo(const KSL::Point& start, const KSL::Point& destination, int32_t stepLength,
                              int32_t stepTime, int32_t radius, int32_t pfClass, int32_t maxDistance,
                              int32_t minDistance) = 0;
    // Passability changed inside the box: the paths crossing it are searched again before their next step.
    virtual void InvalidateArea(const KSL::Box& box) = 0;
    virtual Realm* GetRealm() = 0;
};

// A route being walked. The operations a kind of path has no use for keep these defaults.
class IPath : public KSL::IPersistent {
public:
    // Advances the mover by at most one step; while pfInProgress the outputs hold the position to
    // move to and the time the move takes.
    virtual int32_t GetNextPoint(KSL::Point& outPoint, int32_t& outTime) = 0;
    virtual KSL::Point GetStart() = 0;
    virtual KSL::Point GetDestination() = 0;
    virtual bool IsPartial() = 0;
    virtual KSL::Point GetRouteEnd() = 0;
    virtual void GetDestinations(const KSL::Point*& outFirst, const KSL::Point*& outLast) = 0;
    virtual int32_t GetState() = 0;
    virtual void GetSearchParams(int32_t& outStepLength, int32_t& outStepTime, int32_t& outRadius,
                                 int32_t& outClass) = 0;
    virtual int32_t GetMaxDistance() { return 0; }
    virtual int32_t GetMinDistance() { return 0; }
    virtual GameObject* GetDestlockObject() { return nullptr; }
    virtual void Truncate(int32_t /*length*/) {}
    virtual bool IntersectsArea(const KSL::Box& /*box*/) { return false; }
    virtual void Invalidate() {}
    virtual bool NeedsRecompute() { return false; }
    virtual void Recompute() {}
    // Once started, index 0 is the point being walked to; the no-point marker when out of range.
    virtual KSL::Point GetPoint(int32_t index) = 0;
    virtual int32_t GetPointCount() = 0;
    // The route (back to front) and the partial flag, only before the path starts.
    virtual void GetPoints(std::vector<KSL::Point>& /*outList*/, bool& /*outPartial*/) {}
    virtual void SetPoints(const std::vector<KSL::Point>& /*list*/, bool /*partial*/) {}
};

// Whether the segment (p, q) crosses the box in x and y: its bounding rectangle overlaps the box
// strictly and the box's corners do not all lie on one side of its line (or on it).
bool SegmentIntersectsBox(const KSL::Point& p, const KSL::Point& q, const KSL::Box& box);

// A point list as its count and x, y, z of each element; reading replaces the list.
const char* PersistPointVector(KSL::IPersistStream* stream, std::vector<KSL::Point>& points);

} // namespace KGE
