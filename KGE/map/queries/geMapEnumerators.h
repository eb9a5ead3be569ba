#pragma once
// Enumerators of the map code that other subsystems run over the map's queries. Those over objects'
// surfaces first test the object's world surface box against their area and reuse one scratch list
// of surfaces.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objMap.h"
#include "KSL/math/crVecF.h"

#include <map>
#include <vector>

struct lua_State;

namespace KGE {

// The state's surface bounds carried to world space; false for an object without surfaces.
bool GetWorldSurfaceBox(GameObject* object, KSL::Box& out);

// Counts the visible buildings.
class BuildingsEnum final : public IMapEnum {
public:
    int OnObject(GameObject*) override
    {
        ++count;
        return kContinue;
    }
    uint32_t GetRequiredFlags() override { return efBuilding | efVisible; }

    int32_t count = 0;
};

struct FloatTriangle {
    KSL::VecF v[3];
};

// The surfaces of a type lying wholly inside the area, as float triangles in world units.
class EnumCollectBounceSurfaces final : public IMapEnum {
public:
    EnumCollectBounceSurfaces(int32_t type, const IMapArea& area, std::vector<FloatTriangle>& out)
        : m_type(type), m_area(area), m_out(out)
    {}
    int OnObject(GameObject* object) override;

private:
    int32_t m_type;
    const IMapArea& m_area;
    std::vector<FloatTriangle>& m_out;
    std::vector<Entity::Surface> m_surfaces;
};

// The surface of a type the segment from `start` meets first, with the point where it does.
class EnumIntersectSurfaces final : public IMapEnum {
public:
    EnumIntersectSurfaces(const KSL::VecF& start, const KSL::VecF& end, const IMapArea& area, int32_t type,
                          uint32_t excludedFlags)
        : m_start(start), m_end(end), m_area(area), m_type(type), m_excluded(excludedFlags)
    {}
    int OnObject(GameObject* object) override;

    GameObject* hitObject = nullptr;
    KSL::VecF hitPoint;

private:
    KSL::VecF m_start, m_end;
    const IMapArea& m_area;
    int32_t m_type;
    uint32_t m_excluded;
    std::vector<Entity::Surface> m_surfaces;
};

// The first building whose scaffold-height shapes (each triangle completed to a parallelogram) the
// segment meets; the query stops there.
class EnumIntersectBuildingScafHeight final : public IMapEnum {
public:
    EnumIntersectBuildingScafHeight(const KSL::VecF& start, const KSL::VecF& end, uint32_t excludedFlags)
        : m_start(start), m_end(end), m_excluded(excludedFlags)
    {}
    int OnObject(GameObject* object) override;
    uint32_t GetRequiredFlags() override { return efBuilding; }

    GameObject* hitObject = nullptr;
    KSL::VecF hitPoint;

private:
    KSL::VecF m_start, m_end;
    uint32_t m_excluded;
};

// Stores each surface of a type of the objects meeting the box as a table {corner, corner, corner} of
// points into the table on top of the script stack, from the running index on.
class EnumAddSurfacesToTable final : public IMapEnum {
public:
    EnumAddSurfacesToTable(int32_t type, int32_t firstIndex, const KSL::Box& box, lua_State* L)
        : index(firstIndex), m_type(type), m_box(box), m_state(L)
    {}
    int OnObject(GameObject* object) override;

    int32_t index; // the next table index

private:
    int32_t m_type;
    KSL::Box m_box;
    lua_State* m_state;
    std::vector<Entity::Surface> m_surfaces;
};

// The objects whose surfaces of some types may reach a box, grouped by their classes'
// apply_surfaces_order; Apply writes their surfaces into the terrain again, lowest order first, so
// that a later group's marks lie over an earlier one's.
class ReapplySurfacesEnum final : public IMapEnum {
public:
    ReapplySurfacesEnum(int32_t types, const KSL::Box& box) : m_types(types), m_box(box) {}
    int OnObject(GameObject* object) override;
    uint32_t GetRequiredFlags() override { return efSurfaces; }
    // Objects hanging on a parent are written with their parent.
    void Apply();

private:
    int32_t m_types;
    KSL::Box m_box;
    std::map<int32_t, std::vector<GameObject*>> m_groups;
};

} // namespace KGE
