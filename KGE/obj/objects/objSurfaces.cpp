// An object's surfaces in world space: the entity state's triangles carried by the object's visual
// position, angle, axis, scale and mirroring, and the map area they cover.
#include "KGE/lua/luaVars.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KGE/obj/realm/objRoadSystem.h"
#include "KGE/obj/objects/objSurfaceCache.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crIntTrig.h"

#include <span>

namespace KGE {

namespace {

LuaInt s_useCache("const.ObjSurfaceCache", nullptr, 1, kOnOff);

// The product is taken in 64 bits, since 30000000 * 100 would not fit 32. The division cuts toward
// zero: -15 at 50 percent gives -7. A missing height counts as 0 and is marked again by the
// caller.
KSL::Point ScaleVertex(const KSL::Point& v, bool mirrored, int32_t scale)
{
    const int32_t y = mirrored ? -v.y : v.y;
    const int32_t z = v.HasHeight() ? v.z : 0;
    return KSL::Point(static_cast<int32_t>(int64_t(v.x) * scale / 100), static_cast<int32_t>(int64_t(y) * scale / 100),
                      static_cast<int32_t>(int64_t(z) * scale / 100));
}

} // namespace

// A road takes its bounds from the road system and reports the road type alone. With no current
// road system it is treated like other objects, by its entity's state.
bool GameObject::GetSurfaceBox(KSL::Box& box, int32_t forState, uint32_t& mask) const
{
    if (IRoadSystem* roads = IsRoad() ? GetCurrentRoadSystem() : nullptr) {
        int32_t unit = 0;
        roads->GetBounds(const_cast<GameObject*>(this), box, unit);
        mask = 1u << kSurfRoad;
        return !box.IsEmpty();
    }
    const Entity* entity = GetEntity();
    return entity && entity->GetStateSurfaceBounds(forState, box, mask);
}

bool GameObject::HasSurfaces() const
{
    if (IsRoad())
        return true;
    const Entity* entity = GetEntity();
    return entity && !entity->surfaceBox.IsEmpty();
}

// Appends to out without clearing it. Each corner is mirrored and scaled, then turned, then moved;
// moving it earlier would scale and turn the position as well.
void GameObject::GetWorldSurfaces(int32_t type, std::vector<Entity::Surface>& out)
{
    if (IRoadSystem* roads = IsRoad() ? GetCurrentRoadSystem() : nullptr) {
        roads->GetRoadSurfaces(this, type, out);
        return;
    }
    const Entity* entity = GetEntity();
    const int32_t count = entity ? entity->GetSurfaceCount(state, type) : 0;
    if (count == 0)
        return;
    const Entity::Surface* surfaces = entity->GetSurfaces(state, type);
    const int32_t time = GetTime();
    const KSL::Point position = GetVisualPos(time);
    const int32_t degrees = GetWorldVisualAngleDeg(time);
    const KSL::Point axis = GetWorldVisualAxis(time);
    float sine, cosine;
    // All triangles share one angle, so sine and cosine are computed once before the loop.
    KSL::SinCosDegF(degrees, sine, cosine);
    for (const Entity::Surface& local : std::span(surfaces, static_cast<size_t>(count))) {
        Entity::Surface world;
        world.value = local.value;
        for (int i = 0; i < 3; ++i) {
            KSL::Point rotated;
            KSL::RotateAroundAxis(axis, sine, cosine, rotated, ScaleVertex(local.v[i], IsMirrored(), scale));
            // Scaling and turning worked on a height of 0, so the mark for no height is put back
            // before the position is added.
            if (!local.v[i].HasHeight())
                rotated.z = KSL::Point::NoHeight;
            world.v[i] = rotated + position;
        }
        // Mirroring turns the winding; exchanging two vertices turns it back.
        if (IsMirrored())
            std::swap(world.v[1], world.v[2]);
        out.push_back(world);
    }
}

// On a miss the result is stored even when it is empty, so a type without surfaces need not be
// computed again. Whatever changes the object's surfaces must invalidate its cache entry, or the
// old triangles come back from here.
void GameObject::GetSurfaces(std::vector<Entity::Surface>& out, int32_t type)
{
    out.clear();
    if (s_useCache && ObjSurfaceCache::Lookup(this, type, out))
        return;
    GetWorldSurfaces(type, out);
    if (s_useCache)
        ObjSurfaceCache::Store(this, type, out);
}

// Reports the covered area to the realm, limited to the types that are both asked for and present
// in the state. Objects without the surface flag or a valid position cover nothing.
void GameObject::InvalidateSurfaceRect(int32_t types)
{
    if (types == 0 || !(enumFlags & efSurfaces) || pos == ptInvalidPos)
        return;
    IRealm* realm = GetRealm();
    KSL::Box box;
    uint32_t mask = 0;
    if (!realm || !GetSurfaceBox(box, state, mask))
        return;
    // The box is still around the object's own origin here. The position comes last, because
    // scaling after it would move the box across the map: 5000 at 50 percent would land at 2500.
    box = box.Rotate(GetVisualAngleDeg());
    box = box * scale / 100;
    box = box.Offset(pos);
    realm->InvalidateRect(box, types & static_cast<int32_t>(mask));
}

} // namespace KGE
