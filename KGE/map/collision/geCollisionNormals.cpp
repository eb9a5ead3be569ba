/*
 * Adds up unit vectors that point away from the collision spheres and surfaces a mover touches,
 * then reduces the sum to one horizontal direction. The map calls OnObject, which rejects objects
 * by their bounding sphere before AddSpheres and AddSurfaces test the parts. The sum and count
 * build up over the whole enumeration, so GetResult is read after it, and a new query needs a new
 * collector.
 */
#include "KGE/map/collision/geCollisionNormals.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KSL/math/crSquaredDistance.h"
#include "KSL/math/crVecF.h"

#include <algorithm>
#include <cmath>

namespace KGE {

// The vertical scale squeezes the ellipsoid into a sphere of radius a: with a = 100 and b = 200 it
// is 0.5, and a point 200 above the centre comes to lie at 100. The scaled centre uses it, so
// m_verticalScale must stay declared before m_centreF.
EnumCollectCollisionNorm::EnumCollectCollisionNorm(const KSL::Point& centre, const KSL::Point& motion, int32_t a,
                                                   int32_t b, bool reverse)
    : m_centre(centre),
      m_motion(motion.x, motion.y, motion.HasHeight() ? motion.z : 0),
      m_a(a),
      m_bound(std::max(a, b)),
      m_reverse(reverse),
      m_verticalScale(static_cast<float>(a) / static_cast<float>(b)),
      m_centreF{static_cast<float>(centre.x), static_cast<float>(centre.y),
                static_cast<float>(centre.HasHeight() ? centre.z : 0) * m_verticalScale},
      m_radiusSquared(static_cast<float>(a) * static_cast<float>(a))
{}

uint32_t EnumCollectCollisionNorm::GetRequiredFlags()
{
    return efCollision;
}

uint32_t EnumCollectCollisionNorm::GetAnyFlags()
{
    return efCollision;
}

bool EnumCollectCollisionNorm::Overlaps(const KSL::Point& centre, int32_t radius) const
{
    const bool height = m_centre.HasHeight() && centre.HasHeight();
    const int64_t dx = int64_t(m_centre.x) - centre.x, dy = int64_t(m_centre.y) - centre.y;
    const int64_t dz = height ? int64_t(m_centre.z) - centre.z : 0;
    // Across the whole range the squares fill more than 64 bits.
    const KSL::SquaredDistance squared = KSL::SquareOf(dx) + KSL::SquareOf(dy) + KSL::SquareOf(dz);
    // With a = 50, b = 100 and an object radius of 30, nothing touches from 130 on and everything
    // does below 80; only the range between needs the ellipsoid test. When b is not larger than a,
    // both limits are equal and the mover counts as a sphere of radius a.
    const int64_t outer = int64_t(radius) + m_bound, inner = int64_t(radius) + m_a;
    if (outer <= 0 || squared >= KSL::SquareOf(outer))
        return false;
    if (inner > 0 && squared < KSL::SquareOf(inner))
        return true;
    if (m_bound == m_a)
        return false;
    // The point of the object's sphere nearest the mover, tested against the ellipsoid.
    const double k = 1.0 - radius / std::sqrt(static_cast<double>(squared));
    // k shortens the way to the object's centre by its radius: at distance 100 with radius 30 it
    // is 0.7, so the nearest point lies 70 away.
    const double x = dx * k, y = dy * k, z = dz * k * m_verticalScale;
    return double(m_a) * m_a > x * x + y * y + z * z;
}

// Each direction is brought to length one, so neither distance nor triangle size gives a contact
// more weight. A zero vector adds no direction but still counts as a touch.
void EnumCollectCollisionNorm::Add(float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0) {
        m_sum[0] += x / length;
        m_sum[1] += y / length;
        m_sum[2] += z / length;
    }
    ++m_count;
}

int EnumCollectCollisionNorm::OnObject(GameObject* object)
{
    if (object->enumFlags & efTemplate)
        return kContinue;
    KSL::Point centre;
    int32_t radius = 0;
    object->GetWorldBSphere(centre, radius);
    if (radius <= 0 || !Overlaps(centre, radius))
        return kContinue;
    AddSpheres(object);
    AddSurfaces(object);
    return kContinue;
}

void EnumCollectCollisionNorm::AddSpheres(GameObject* object)
{
    const Entity* entity = object->GetEntity();
    const std::vector<Entity::CollisionSphere>* spheres = entity ? entity->GetCollisionSpheres(object->state) : nullptr;
    if (!spheres || spheres->empty())
        return;
    const int32_t time = object->GetTime();
    const KSL::Point position = object->GetVisualPos(time);
    const int32_t degrees = object->GetVisualAngleDeg();
    const KSL::Point axis = object->GetVisualAxis();
    for (const Entity::CollisionSphere& sphere : *spheres) {
        const KSL::Point world = GameObject::TransformLocal(object->scale, KSL::Point(sphere.x, sphere.y, sphere.z),
                                                            position, degrees, axis);
        // The scale is a percentage: radius 40 at scale 150 gives 60. The product is taken in 64
        // bits before the division.
        const int32_t radius = static_cast<int32_t>(int64_t(sphere.radius) * object->scale / 100);
        if (!Overlaps(world, radius))
            continue;
        const bool height = m_centre.HasHeight() && world.HasHeight();
        // The differences span up to 33 bits.
        Add(static_cast<float>(int64_t(m_centre.x) - world.x), static_cast<float>(int64_t(m_centre.y) - world.y),
            height ? static_cast<float>(int64_t(m_centre.z) - world.z) : 0.0f);
    }
}

void EnumCollectCollisionNorm::AddSurfaces(GameObject* object)
{
    m_surfaces.clear();
    object->GetWorldSurfaces(kSurfCollision, m_surfaces);
    // Height is left out here: for a purely vertical motion the side test below is skipped, and
    // surfaces count whichever way they face.
    const bool moving = m_motion.x != 0 || m_motion.y != 0;
    for (const Entity::Surface& surface : m_surfaces) {
        const KSL::Point& p0 = surface.v[0];
        auto z = [](const KSL::Point& p) { return p.HasHeight() ? int64_t(p.z) : 0; };
        const int64_t e1[3] = {int64_t(surface.v[1].x) - p0.x, int64_t(surface.v[1].y) - p0.y, z(surface.v[1]) - z(p0)};
        const int64_t e2[3] = {int64_t(surface.v[2].x) - p0.x, int64_t(surface.v[2].y) - p0.y, z(surface.v[2]) - z(p0)};
        // The cross product of two edges, so the order of the corners decides which way it points:
        // edges (10, 0, 0) and (0, 10, 0) give (0, 0, 100). Its length does not matter, as the
        // tests use only signs and Add normalises it.
        int64_t n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        if (m_reverse)
            for (int64_t& c : n)
                c = -c;
        if (moving) {
            const double facing = (double(m_centre.x) - p0.x) * double(n[0]) +
                                  (double(m_centre.y) - p0.y) * double(n[1]) +
                                  (double(m_centre.HasHeight() ? m_centre.z : 0) - double(z(p0))) * double(n[2]);
            const double along = double(m_motion.x) * double(n[0]) + double(m_motion.y) * double(n[1]) +
                                 double(m_motion.z) * double(n[2]);
            // Skips a surface when the mover's centre is behind it or the motion leads away from
            // it, so a mover can leave what it already touches.
            if (facing < 0 || along > 0)
                continue;
        }
        KSL::VecF v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = {static_cast<float>(surface.v[i].x), static_cast<float>(surface.v[i].y),
                    static_cast<float>(z(surface.v[i])) * m_verticalScale};
        const KSL::VecF at{m_centreF[0], m_centreF[1], m_centreF[2]};
        // Corners and centre carry the same vertical scale, so the ellipsoid test becomes a sphere
        // test. A surface at exactly distance a does not touch. The direction added below is the
        // unscaled normal.
        if (KSL::DistPointTriangleSquaredF(at, v[0], v[1], v[2]) >= m_radiusSquared)
            continue;
        Add(static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]));
    }
}

bool EnumCollectCollisionNorm::GetResult(KSL::Point& out) const
{
    if (m_count == 0)
        return false;
    // The vertical part of the sum is dropped. A sum of (3, 4) has length 5 and gives (2457, 3276,
    // 0), rounded toward zero. Pushes that cancel out give (0, 0, 0) with a result of true, so
    // callers must expect a zero direction.
    const float length = std::sqrt(m_sum[0] * m_sum[0] + m_sum[1] * m_sum[1]);
    const float x = length > 0 ? m_sum[0] / length : 0.0f, y = length > 0 ? m_sum[1] / length : 0.0f;
    out = KSL::Point(static_cast<int32_t>(x * 4096.0f), static_cast<int32_t>(y * 4096.0f), 0);
    return true;
}

} // namespace KGE
