#pragma once
// The roads of a realm: one segment per road object, whose shape is a cubic spline of four control
// points the game scripts put into the object's "RoadSpline" member; crossroads are road objects of
// a crossroad class. The system finds which roads and crossroads meet at each end, shapes the
// crossroads from the roads that meet there and answers the game's geometric queries. Points are
// integer world units; spline parameters run from 0 to 4096. Updates, edits and queries hold g_RoadLock
// for their own length, so that the frame builder's mesh reads never see a road half changed.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/realm/objMap.h"
#include "KR/world/roads/krRoadSystemRendering.h"
#include "KSL/math/crBox.h"
#include "KSL/math/crSpline.h"
#include "KSL/math/crPoint.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace KR {

class RoadRenderObj;

// Taken by adding, removing, freeing, editing and querying roads, and by the road render objects.
// Never held across script code: see RoadSystem::Lock.
extern std::recursive_mutex g_RoadLock;

class RoadSystem final : public IRoadSystem {
public:
    static constexpr int32_t kParamEnd = 4096;
    enum : uint32_t { kCrossroad = 1, kChanged = 2, kNeighbourChanged = 4, kGeometryRebuilt = 8 };

    struct Link {
        int32_t segment = -1;
        int32_t param = 0;
    };
    struct Segment {
        KGE::GameObject* object = nullptr;
        // A road's control points; a crossroad's quad corners.
        KSL::Point points[4];
        int32_t extra[4] = {0, 0, 0, 0};
        int32_t length = 0;
        Link links[4];
        int32_t linkCount = 0;
        int32_t sortKey = 0;
        uint32_t typeMask = 0, linkMask = 0;
        uint32_t flags = kChanged;
        RoadRenderObj* renderObj = nullptr; // set by the render object itself
    };
    // Where a road's control points come from; the object's "RoadSpline" member unless replaced.
    using SplineSource = void (*)(KGE::GameObject* object, std::vector<KSL::Point>& out);

    RoadSystem();
    // The render objects of its segments are orphaned: they outlive the system in the collector.
    ~RoadSystem() override;

    void AddRoad(KGE::GameObject* object) override;
    void RemoveRoad(KGE::GameObject* object) override;
    void FreeSegment(KGE::GameObject* object) override;
    void InvalidateRoad(KGE::GameObject* object) override;
    // Reads the spline of a placed road again; true when a control point changed.
    bool RebuildRoad(KGE::GameObject* object) override;
    // Reshapes and relinks the changed segments and the neighbours their change reaches.
    void Update() override;
    // A script's hold over a batch of road edits: while it lasts the road render objects build no
    // meshes (IsLocked), so no frame shows a batch half done. The hold is a mark, not g_RoadLock:
    // a script that never lets go (an error between the two calls, a handler that forgets the
    // second) leaves the meshes as they were but stops no thread, neither the device thread's frames
    // nor the quit. A call that repeats the state the script left changes nothing (logged).
    void Lock(bool on) override;
    // Locked, and not unlocked during the frame being built.
    bool IsLocked() const;

    bool IsCrossroad(KGE::GameObject* object) const override;
    // The number of links; fills `out`, when given, with the linked objects and answers how many.
    int GetConnectedRoads(KGE::GameObject* object, std::vector<KGE::GameObject*>* out) const;
    int GetConnectedRoads(KGE::GameObject* object, KGE::GameObject* out[4]) const override;
    void GetRoadEnds(KGE::GameObject* object, KGE::GameObject*& atStart, KGE::GameObject*& atEnd) const override;
    int32_t GetLength(KGE::GameObject* object) const override;
    void GetSplinePoints(KGE::GameObject* object, KSL::Point out[4]) const override;
    KSL::Point GetClosestPoint(KGE::GameObject* object, const KSL::Point& point, int32_t& param,
                               int32_t steps) const override;
    KSL::Point GetPointAt(KGE::GameObject* object, int32_t param) const override;
    void SetMasks(KGE::GameObject* object, uint32_t typeMask, uint32_t linkMask);
    void SetRoadTypeMask(KGE::GameObject* object, int32_t typeMask, int32_t linkMask) override;
    void SetSortKey(KGE::GameObject* object, int32_t key) override;
    int32_t GetSegmentIndex(KGE::GameObject* object) const override { return SegmentOf(object); }

    void FindRoadsNear(const KSL::Point& point, int32_t distance, int32_t typeMask,
                       KGE::ObjectVector& out) const override;
    void FindCrossroadsNear(const KSL::Point& point, int32_t distance, int32_t typeMask,
                            KGE::ObjectVector& out) const override;
    // The crossroad standing at the point and the roads that end there.
    void FindRoadsAtPoint(const KSL::Point& point, KGE::GameObject*& crossroad, KGE::ObjectVector& out,
                          KGE::GameObject* excluded, int32_t typeMask) const override;
    void FindRoadObjectsAt(const KSL::Point& point, int32_t typeMask, KGE::ObjectVector& out) const override;
    KGE::GameObject* FindRoadThroughPoint(const KSL::Point& point, int32_t typeMask, int32_t& param) const override;
    int32_t* GetSegmentExtra(KGE::GameObject* object) override;
    // The box of the road's points grown by half its width, relative to the object; `unit` 65536.
    // An empty box for other objects.
    void GetBounds(KGE::GameObject* object, KSL::Box& box, int32_t& unit) const override;
    // The road's surface triangles (type 16 only): two over a crossroad's quad, sixteen along a road.
    void GetRoadSurfaces(KGE::GameObject* object, int32_t type, std::vector<KGE::Entity::Surface>& out) const override;
    void DebugCheck(const char* label, KGE::GameObject* object) const override;
    bool GetRoadFootprint(int32_t segment, std::vector<KSL::RoadCell>& out) const override;

    const Segment* GetSegment(KGE::GameObject* object) const;
    const Segment& GetSegmentAt(int32_t index) const { return m_RoadSeg[size_t(index)]; }
    // The point, given the terrain height under it when it has none (as it is without a terrain).
    static KSL::Point OnGround(KSL::Point point);
    void SetSplineSource(SplineSource source) { m_spline = source; }

    RoadRenderObj* CreateRenderObj(KGE::GameObject* object) override;
    // The render object's own bookkeeping (under g_RoadLock): it joins and leaves its segment, and
    // clears the segment's rebuilt mark once its mesh follows the geometry.
    void AttachRenderObj(int32_t segment, RoadRenderObj* object);
    void DetachRenderObj(int32_t segment, RoadRenderObj* object);
    void MarkMeshBuilt(int32_t segment);

    // The renderer's part, called whatever the realm: the drawn state of the road render objects,
    // and the buffers all roads share.
    static void SwapFrameData();
    static void InitDeviceObjects();

private:
    int32_t SegmentOf(const KGE::GameObject* object) const;
    bool IsLive(const Segment& segment) const;
    void Sort();
    // A sorted index that lost count of the live segments is logged and rebuilt.
    void CheckInvariant();
    void LinkRoad(int32_t index);
    void BuildCrossroad(int32_t index);
    // Moves the corners where the edges of neighbouring roads meet, over a road width from the centre.
    void RefineCorners(Segment& segment, const KSL::Point& centre, int32_t width);
    // Rebuilds a placed segment and marks it rebuilt.
    void Rebuild(int32_t index);
    template <class Fn>
    void ForEachLive(Fn fn) const;

    // Written by the scripts, read by the frame builder's road render objects.
    std::atomic<bool> m_locked{false};
    std::atomic<int32_t> m_unlockFrame{0};
    std::vector<Segment> m_RoadSeg;
    std::vector<int32_t> m_FreeSeg;
    std::vector<int32_t> m_SortedSeg;
    // Game objects carry no segment index of their own yet.
    std::unordered_map<const KGE::GameObject*, int32_t> m_segmentOf;
    SplineSource m_spline;
};

// A realm's empty road system; null when it cannot be made.
RoadSystem* CreateRoadSystem();
// Makes realms create their road systems with CreateRoadSystem.
void InstallRoadSystem();

} // namespace KR
