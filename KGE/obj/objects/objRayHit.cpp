// Rays against objects, for picking and for telling whether a point lies under an object: the ray
// is taken into the object's local space and tried against its box, then against the shapes its
// entity state gives (walk surfaces, or collision spheres, boxes and triangles).
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KR/dev/materials/krTransform.h"
#include "KSL/math/crVecF.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

namespace KGE {

namespace {

using KSL::VecF;

// A point without a height carries a mark in z instead of a coordinate. It is read as 0 here, so
// the mark never enters the float arithmetic as a distance.
VecF ToVec(const KSL::Point& p)
{
    return {float(p.x), float(p.y), p.HasHeight() ? float(p.z) : 0.0f};
}

VecF Add(const VecF& a, const VecF& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

VecF Sub(const VecF& a, const VecF& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

VecF Mul(const VecF& a, float k)
{
    return {a.x * k, a.y * k, a.z * k};
}

// Squared distance: it orders points as the distance itself would and spares the root. Values
// compared with it, such as the limit in IntersectRay, must be squared too.
float Dist2(const VecF& a, const VecF& b)
{
    const VecF d = Sub(a, b);
    return KSL::DotF(d, d);
}

// Rotation about a unit axis, scale, then translation; and back.
class ObjectFrame {
public:
    // The axis may come in at any length, so (0, 0, 4096) becomes (0, 0, 1), and a zero axis falls
    // back to the vertical one. The way back to local space divides by the scale, so the
    // percentage must not be 0.
    ObjectFrame(const KSL::Point& axis, int32_t degrees, int32_t scalePercent, const KSL::Point& position)
        : m_position(ToVec(position)), m_scale(static_cast<float>(scalePercent) * 0.01f)
    {
        const VecF a = ToVec(axis);
        const float length = std::sqrt(KSL::DotF(a, a));
        m_axis = length > 0 ? Mul(a, 1.0f / length) : VecF{0, 0, 1};
        const float radians = static_cast<float>(degrees) * std::numbers::pi_v<float> / 180.0f;
        m_sin = std::sin(radians);
        m_cos = std::cos(radians);
    }

    VecF ToWorld(const VecF& local) const { return Add(Rotate(Mul(local, m_scale), m_sin), m_position); }
    // Undoes ToWorld in reverse: the position goes first, then the turn, then the scale. The scale
    // is the same on all axes, so it could change places with the turn, but the position could
    // not.
    VecF ToLocal(const VecF& world) const { return Mul(Rotate(Sub(world, m_position), -m_sin), 1.0f / m_scale); }
    // A direction has no place, so the position is left out. Its length changes by 1 / scale: at
    // 200 percent a unit direction comes out half as long.
    VecF DirectionToLocal(const VecF& direction) const { return Mul(Rotate(direction, -m_sin), 1.0f / m_scale); }

private:
    // Rodrigues' formula with the angle's sine given, so that the inverse only flips it.
    VecF Rotate(const VecF& v, float sine) const
    {
        // With axis (0, 0, 1), v (1, 0, 0) and 90 degrees, the cosine is 0 and the cross product
        // (0, 1, 0), giving (0, 1, 0). With the sine negated it gives (0, -1, 0), the turn back.
        VecF cross;
        KSL::CrossF(m_axis, v, cross);
        const float along = KSL::DotF(m_axis, v) * (1.0f - m_cos);
        return Add(Add(Mul(v, m_cos), Mul(cross, sine)), Mul(m_axis, along));
    }

    VecF m_axis;
    VecF m_position;
    float m_scale;
    float m_sin = 0, m_cos = 1;
};

// The faces belong to the box, and a box with min above max on some axis holds no point.
bool InsideBox(const KSL::BoxF& box, const VecF& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

// Keeps the hit nearest to the origin.
void TakeNearer(bool& found, VecF& best, const VecF& origin, const VecF& hit)
{
    // The first hit is taken unseen, since best may hold nothing useful before it. Of two equally
    // near hits the earlier stays.
    if (!found || Dist2(hit, origin) < Dist2(best, origin))
        best = hit;
    found = true;
}

// Expects the ray in local space, like the two functions below. When nothing is hit, false is
// returned and hit keeps its old value.
bool IntersectCollisionSpheres(const std::vector<Entity::CollisionSphere>& spheres, const VecF& origin,
                               const VecF& direction, VecF& hit)
{
    bool found = false;
    for (const Entity::CollisionSphere& sphere : spheres) {
        const KSL::SphereF shape{
            {float(sphere.x), float(sphere.y), sphere.z == KSL::Point::NoHeight ? 0.0f : float(sphere.z)},
            float(sphere.radius)};
        VecF at;
        if (KSL::RayIntersectsSphere(origin, direction, at, shape) >= 0)
            TakeNearer(found, hit, origin, at);
    }
    return found;
}

bool IntersectCollisionBoxes(const std::vector<Entity::CollisionBox>& boxes, const VecF& origin, const VecF& direction,
                             VecF& hit)
{
    bool found = false;
    for (const Entity::CollisionBox& box : boxes) {
        // The box's unit space: rows P1, P2, P3 and the centre P0.
        const VecF centre = ToVec(box.p[0]), e[3] = {ToVec(box.p[1]), ToVec(box.p[2]), ToVec(box.p[3])};
        // Edges are taken as orthogonal, so the inverse divides by their squared lengths.
        auto toUnit = [&](const VecF& v) {
            VecF out;
            float* c[3] = {&out.x, &out.y, &out.z};
            for (int i = 0; i < 3; ++i) {
                // For an edge (200, 0, 0) the offset (50, 0, 0) gives 50 * 200 / 40000 = 0.25,
                // inside the half. An edge of no length gives 0 instead of a division by zero.
                const float length2 = KSL::DotF(e[i], e[i]);
                *c[i] = length2 > 0 ? KSL::DotF(v, e[i]) / length2 : 0.0f;
            }
            return out;
        };
        // The centre is subtracted from the origin alone, because a direction does not depend on
        // where the box stands.
        const VecF unitOrigin = toUnit(Sub(origin, centre)), unitDirection = toUnit(direction);
        VecF at;
        if (KSL::RayIntersectsAABB(unitOrigin, unitDirection, at, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}) != 0)
            continue;
        // The unit coordinates weigh the edge vectors: 0.25 along the edge (200, 0, 0) is 50 units
        // from the centre. Hits of different boxes can be compared after this step, not before.
        const VecF back = Add(centre, Add(Add(Mul(e[0], at.x), Mul(e[1], at.y)), Mul(e[2], at.z)));
        TakeNearer(found, hit, origin, back);
    }
    return found;
}

bool IntersectSurfaceTriangles(const Entity& entity, int32_t stateIndex, const VecF& origin, const VecF& direction,
                               VecF& hit, int32_t type, bool mirrored)
{
    // A state without collision triangles is tried by those that block passing, so the ray can
    // still find a solid shape.
    if (type == kSurfCollision && entity.GetSurfaceCount(stateIndex, kSurfCollision) == 0)
        type = kSurfBlockPass;
    const Entity::Surface* triangles = entity.GetSurfaces(stateIndex, type);
    const int32_t count = entity.GetSurfaceCount(stateIndex, type);
    bool found = false;
    for (const Entity::Surface& triangle : std::span(triangles, static_cast<size_t>(count))) {
        KR::Vec3F corner[3];
        for (int i = 0; i < 3; ++i) {
            const VecF v = ToVec(triangle.v[i]);
            corner[i] = {v.x, mirrored ? -v.y : v.y, v.z};
        }
        // Negating y reverses the order of the corners around the triangle; the exchange restores
        // it, so the triangle keeps its facing.
        if (mirrored)
            std::swap(corner[1], corner[2]);
        KR::Vec3F at;
        if (KR::RayIntersectsTriangle(corner[0], corner[1], corner[2], &at, {origin.x, origin.y, origin.z},
                                      {direction.x, direction.y, direction.z}))
            TakeNearer(found, hit, origin, {at.x, at.y, at.z});
    }
    return found;
}

} // namespace

// Narrows the answer in steps: the box must be hit no farther away than the ground or the known
// hit, then the state's shapes refine the point. hitOut may be written before a later step returns
// false, so it has meaning only together with true.
bool GameObject::IntersectRay(const KSL::Point& rayOrigin, const KSL::Point& rayDirection, KSL::Point& hitOut,
                              bool walkOnly, const KSL::Point* knownHit)
{
    const Entity* entity = GetEntity();
    if (!entity)
        return false;
    KSL::BoxF box;
    bool fromRender = false;
    // The pointer is loaded once, so the object tested is also the one asked for its box.
    if (KGE::IRenderObj* render = renderObj.load()) {
        KSL::Point min, max;
        if (render->GetBoundingBox(min, max)) {
            box = {ToVec(min), ToVec(max)};
            fromRender = true;
        }
    }
    if (!fromRender) {
        // Corner by corner, so that the inverted height range of flat surfaces gives way to the box's.
        KSL::Point min(0, 0, 0), max(0, 0, 0);
        KSL::Box bounds;
        uint32_t mask = 0;
        entity->GetStateBBox(state, min, max);
        // An inverted height range of 1000 to -1000 joined with a box from 0 to 50 leaves 0 to 50,
        // as min(0, 1000) is 0 and max(50, -1000) is 50.
        if (entity->GetStateSurfaceBounds(state, bounds, mask)) {
            min =
                KSL::Point(std::min(min.x, bounds.min.x), std::min(min.y, bounds.min.y), std::min(min.z, bounds.min.z));
            max =
                KSL::Point(std::max(max.x, bounds.max.x), std::max(max.y, bounds.max.y), std::max(max.z, bounds.max.z));
        }
        box = {ToVec(min), ToVec(max)};
        // The ends of y change places as they are negated: 10 to 30 becomes -30 to -10. Without
        // that min would exceed max and the box would be empty.
        if (IsMirrored())
            box = {{box.min.x, -box.max.y, box.min.z}, {box.max.x, -box.min.y, box.max.z}};
    }
    // One time serves axis, angle and position, so that the frame describes a single moment of a
    // moving object.
    const int32_t time = GetTime();
    const ObjectFrame frame(GetWorldVisualAxis(time), GetWorldVisualAngleDeg(time), scale, GetVisualPos(time));
    const VecF origin = ToVec(rayOrigin), direction = ToVec(rayDirection);

    // Without a ground point this far point stands in, and its squared length, about 3e14, becomes
    // the limit. A hit given by the caller spares the terrain query.
    VecF candidate{9999999.0f, 9999999.0f, 9999999.0f};
    bool groundHit = false;
    if (knownHit) {
        candidate = ToVec(*knownHit);
    } else if (IRealm* realm = GetRealm()) {
        const float o[3] = {origin.x, origin.y, origin.z}, d[3] = {direction.x, direction.y, direction.z};
        float at[3];
        if (realm->IntersectTerrainRay(o, d, at)) {
            candidate = {at[0], at[1], at[2]};
            groundHit = true;
        }
    }
    float limit = knownHit || groundHit ? Dist2(candidate, origin) : KSL::DotF(candidate, candidate);
    // The casts cut toward zero: 12.9 becomes 12 and -12.9 becomes -12.
    const auto result = [&](const VecF& point) {
        hitOut =
            KSL::Point(static_cast<int32_t>(point.x), static_cast<int32_t>(point.y), static_cast<int32_t>(point.z));
    };

    // A decal lies on the ground: it is hit where the ground is, inside its box.
    if (entity->IsTerrainDecal(state)) {
        if (!knownHit && !groundHit)
            return false;
        result(candidate);
        return InsideBox(box, frame.ToLocal(candidate));
    }

    const VecF localOrigin = frame.ToLocal(origin), localDirection = frame.DirectionToLocal(direction);
    VecF localHit;
    if (KSL::RayIntersectsAABB(localOrigin, localDirection, localHit, box) != 0)
        return false;
    // The hit goes back to world space before it is measured, because the limit is a world
    // distance and local lengths differ by the scale. A hit exactly at the limit still counts.
    candidate = frame.ToWorld(localHit);
    if (Dist2(candidate, origin) > limit)
        return false;
    // The box hit is the answer until a finer shape replaces it. When the box came from the render
    // object, it is also the final one, and the entity's shapes are not tried.
    result(candidate);
    if (fromRender)
        return true;

    // A walk surface has to be hit for true. Its point replaces the box hit if it is nearer than
    // the limit; otherwise hitOut keeps the box hit.
    if (walkOnly) {
        if (!IntersectSurfaceTriangles(*entity, state, localOrigin, localDirection, localHit, kSurfWalk, IsMirrored()))
            return false;
        const VecF walkHit = frame.ToWorld(localHit);
        if (Dist2(walkHit, origin) < limit)
            result(walkHit);
        return true;
    }
    const std::vector<Entity::CollisionSphere>* spheres = entity->GetCollisionSpheres(state);
    const std::vector<Entity::CollisionBox>* boxes = entity->GetCollisionBoxes(state);
    // A state that gives no solid shapes is judged by its box alone, which has already been hit.
    if (!spheres || (spheres->empty() && boxes->empty() && entity->GetSurfaceCount(state, kSurfCollision) == 0 &&
                     entity->GetSurfaceCount(state, kSurfBlockPass) == 0))
        return true;
    // From the first sphere hit on, the limit is the distance of the nearest solid hit and no
    // longer that of the ground. A box hit beyond the limit does not move the point but still
    // counts as solid.
    bool solidHit = false;
    if (IntersectCollisionSpheres(*spheres, localOrigin, localDirection, localHit)) {
        candidate = frame.ToWorld(localHit);
        limit = Dist2(candidate, origin);
        solidHit = true;
    }
    if (IntersectCollisionBoxes(*boxes, localOrigin, localDirection, localHit)) {
        const VecF boxHit = frame.ToWorld(localHit);
        if (Dist2(boxHit, origin) < limit) {
            candidate = boxHit;
            limit = Dist2(boxHit, origin);
        }
        solidHit = true;
    }
    result(candidate);
    // The point found so far is already in hitOut, so a miss of the triangles leaves the answer to
    // the spheres and boxes.
    if (!IntersectSurfaceTriangles(*entity, state, localOrigin, localDirection, localHit, kSurfCollision, IsMirrored()))
        return solidHit;
    const VecF triangleHit = frame.ToWorld(localHit);
    if (Dist2(triangleHit, origin) < limit)
        result(triangleHit);
    return true;
}

} // namespace KGE
