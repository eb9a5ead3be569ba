#pragma once
// In which horizontal direction a sphere or an upright ellipsoid is pushed away from what it
// touches: the mean of the directions away from the objects' collision spheres and collision
// surfaces it overlaps. World units.
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/realm/objMap.h"

#include <vector>

namespace KGE {

class EnumCollectCollisionNorm final : public IMapEnum {
public:
    // a is the horizontal radius and b (above 0) the vertical one; reverse turns the surfaces around.
    EnumCollectCollisionNorm(const KSL::Point& centre, const KSL::Point& motion, int32_t a, int32_t b, bool reverse);

    int OnObject(GameObject* object) override;
    uint32_t GetRequiredFlags() override;
    uint32_t GetAnyFlags() override;

    // The normalised horizontal mean times 4096; false when nothing was touched.
    bool GetResult(KSL::Point& out) const;

private:
    bool Overlaps(const KSL::Point& centre, int32_t radius) const;
    void AddSpheres(GameObject* object);
    void AddSurfaces(GameObject* object);
    void Add(float x, float y, float z);

    KSL::Point m_centre;
    KSL::Point m_motion;
    int32_t m_a;
    int32_t m_bound;
    bool m_reverse;
    float m_verticalScale;
    float m_centreF[3];
    float m_radiusSquared;
    float m_sum[3] = {0, 0, 0};
    int32_t m_count = 0;
    std::vector<Entity::Surface> m_surfaces;
};

} // namespace KGE
