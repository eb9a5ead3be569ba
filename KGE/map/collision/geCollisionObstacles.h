#pragma once
// What a moving disc of the collision functions can run into, gathered anew for every call around
// the motion: the parts of objects' collision surfaces near the ground, steep or flooded terrain
// triangles and other units as circles. Obstacles are 2D, in floats of tenths of a world unit
// (collision space); heights only decide which exist.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/core/crStrID.h"

#include <vector>

struct lua_State;

namespace KGE {

class GameObject;
class Terrain;

inline constexpr float kCollisionScale = 10.0f;

struct ObstacleTriangle {
    float x[3];
    float y[3];
    GameObject* object; // null for the terrain
};

struct ObstacleCircle {
    float x, y, radius;
    GameObject* object;
};

struct Obstacles {
    std::vector<ObstacleTriangle> triangles;
    std::vector<ObstacleCircle> circles;
};

// Gathers the collision surfaces near the ground of the objects of its area, and the units (objects
// of the unit class, none for the empty id) other than the mover as circles. A unit filter is never
// called inside the map walk, where it could change the map: the units wait in a candidate list until
// ApplyUnitFilter has asked it.
class EnumCollectObstacles final : public IMapEnum {
public:
    static constexpr int32_t kSurfaceType = kSurfCollision;

    EnumCollectObstacles(Obstacles& out, const KSL::Point& mover, const IMapArea& area, bool units,
                         KSL::StrID unitClass, Terrain* terrain);

    int OnObject(GameObject* object) override;
    uint32_t GetRequiredFlags() override;
    uint32_t GetAnyFlags() override;

    // Keeps the candidate units the function on top of the script stack answers true for (an error is
    // shown on the console and drops the unit) and adds their circles; with no state, all of them.
    void ApplyUnitFilter(lua_State* L);

private:
    void AddSurfaces(GameObject* object);
    void AddCircle(GameObject* object);

    Obstacles& m_out;
    KSL::Point m_mover;
    const IMapArea& m_area;
    KSL::StrID m_unitClass;
    Terrain* m_terrain;
    std::vector<GameObject*> m_candidates;
    std::vector<Entity::Surface> m_surfaces;
};

// Adds the part of a surface triangle that lies between 5 below and 200 above the visible ground,
// split where edges are longer than 150, as obstacle triangles of the object.
void AddBandCut(const Terrain& terrain, const Entity::Surface& surface, GameObject* object,
                std::vector<ObstacleTriangle>& out);

// The steep or flooded terrain triangles of the area's box.
void CollectTerrainObstacles(const IMapArea& area, Terrain& terrain, std::vector<ObstacleTriangle>& out);

// The gathering of Collide: objects around the motion, divided by the scale (not 0), and the terrain
// nearer to it. With a filter, the function is on top of the script stack of L.
void CollectCollideObstacles(int32_t scale, const KSL::Point& position, const KSL::Point& delta, int32_t radius,
                             Obstacles& out, bool units, KSL::StrID unitClass, lua_State* filter);

// The 3D length when the point has a height, else the 2D one.
float MotionLength(const KSL::Point& delta);

} // namespace KGE
