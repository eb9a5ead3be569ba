#pragma once
// The realm as the game objects and the session see it: its map, its ground heights and the one
// place where changes of the map become recomputed terrain data. The realm itself belongs to the
// map and terrain subsystem, which implements this interface.
#include "KSL/data/crPersist.h"
#include "KSL/math/crBox.h"

#include <cstdint>
#include <string>

namespace KGE {

class IDiplomacy;
class IMap;
class IRoadSystem;
class Terrain;
class SceneParams;

// Surface-type masks of the invalidation: walkable surfaces and the passability-related types.
constexpr int32_t asWalk = 0x4000;
constexpr int32_t asAllPass = 0x1e020;
constexpr int32_t asAll = -1;

class IRealm : public KSL::IPersistent {
public:
    virtual IMap* GetMap() = 0;
    virtual Terrain* GetTerrain() = 0;
    // The relations between the realm's players; a realm always has one once made or read.
    virtual IDiplomacy* GetDiplomacy() = 0;
    // The look and sound of the scene; a realm always has them once made or read.
    virtual SceneParams* GetSceneParams() = 0;
    // The realm's road network; null until the world visuals registered how to make one.
    virtual IRoadSystem* GetRoadSystem() { return nullptr; }
    // The realm folder, ending in "/".
    virtual const std::string& GetName() const = 0;
    // Set while the realm is being deleted: destruction of objects then leaves the map alone.
    virtual bool IsTearingDown() const = 0;

    // Pass edits: while suspended, invalidations only collect a pending box and types. Suspend
    // returns the previous value; ResumePassEdits(previous) restores it and, when that was false,
    // works off what is pending. Objects batch their invalidations this way.
    virtual bool IsPassEditSuspended() const = 0;
    virtual bool SuspendPassEdits() = 0;
    virtual void ResumePassEdits(bool previous) = 0;
    virtual void InvalidateRect(const KSL::Box& box, int32_t types) = 0;
    // After the ground of the box changed: its decorations stand again on the new ground and the
    // objects on the ground take their new height. A realm without decorations has nothing to do.
    virtual void RefreshDecorationsInRect(const KSL::Box& /*box*/) {}

    // (0, 0) to the terrain's size in world units, without height.
    virtual KSL::Box GetBox() = 0;
    // The visible terrain height at a point, and the higher of that and the water surface.
    virtual int32_t GetTerrainHeight(const KSL::Point& point) = 0;
    virtual int32_t GetSurfaceHeight(const KSL::Point& point) = 0;
    // The ground where objects stand: the higher of the terrain (or, with useWater, the water
    // surface) and the highest walkable surface (bridges, walls) at the point. A realm without
    // walkable surfaces has only its ground.
    virtual int32_t GetWalkableHeight(const KSL::Point& point, bool useWater)
    {
        return useWater ? GetSurfaceHeight(point) : GetTerrainHeight(point);
    }

    // Where a ray first meets the ground or the water; false when it does not.
    virtual bool IntersectTerrainRay(const float /*origin*/[3], const float /*direction*/[3], float /*hit*/[3])
    {
        return false;
    }
};

// Begins a batch of the current realm's invalidations for a scope and works them off at its end
// unless an outer batch is running. Does nothing without a realm.
class RealmBatch {
public:
    RealmBatch();
    ~RealmBatch();
    RealmBatch(const RealmBatch&) = delete;
    RealmBatch& operator=(const RealmBatch&) = delete;

private:
    IRealm* m_realm;
    bool m_previous = false;
};

} // namespace KGE
