/*
 * Moves a point body forward one time step per call. Simulate aims along the velocity, cuts the
 * path at the ground and then at nearer object triangles, reflects the velocity at the hit, and
 * applies damping and gravity for the time really used. A step ends at its first hit and reports
 * the shorter time, so the rest of the time needs further calls. The contact flag and normal left
 * by one step steer the next step's triangle test, which is why they are saved with the position
 * and velocity.
 */
#include "KGE/map/collision/geBounceController.h"

#include "KGE/map/queries/geMapEnumerators.h"

#include "KGE/map/queries/geMapAreas.h"
#include "KGE/map/terrain/geTerrain.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crTruncToInt.h"

#include <cmath>
#include <cstring>

namespace KGE {

namespace {

constexpr int32_t kSurfaceSearchHalfWidth = 1100;
// Regula falsi converges on any terrain that is continuous, but a grid with cliffs can make it
// creep; a step this many times is far beyond what a smooth crossing takes.
constexpr int kMaxCrossingSteps = 64;
// Speed in world units per second below which Simulate reports the body as settled.
constexpr float kSettledSpeed = 50.0f;

KSL::VecF Add(const KSL::VecF& a, const KSL::VecF& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

KSL::VecF Sub(const KSL::VecF& a, const KSL::VecF& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

KSL::VecF Scale(const KSL::VecF& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}

float Length(const KSL::VecF& a)
{
    return std::sqrt(KSL::DotF(a, a));
}

// A zero vector comes back unchanged instead of being divided by zero, so callers cannot count on
// a length of one.
KSL::VecF Normalized(const KSL::VecF& a)
{
    const float length = Length(a);
    return length > 0 ? Scale(a, 1.0f / length) : a;
}

// Compares without tolerance: a normal that differs by a rounding error counts as another surface.
bool SameVec(const KSL::VecF& a, const KSL::VecF& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

float HeightAt(const Terrain& terrain, float x, float y)
{
    return terrain.GetHeight(KSL::Point(KSL::SaturateToInt32(x), KSL::SaturateToInt32(y)));
}

KSL::Point ToPoint(const KSL::VecF& v)
{
    return KSL::Point(KSL::SaturateToInt32(v.x), KSL::SaturateToInt32(v.y), KSL::SaturateToInt32(v.z));
}

} // namespace

bool BounceController::TerrainCrossing(KSL::VecF from, KSL::VecF to, const Terrain& terrain, KSL::VecF& hit)
{
    float hf = HeightAt(terrain, from.x, from.y);
    float ht = HeightAt(terrain, to.x, to.y);
    // A body resting exactly on the ground starts a little above it, so it does not stick there.
    if (hf == from.z)
        from.z += 2;
    // The start must be strictly above the ground and the end strictly below it, so a body that
    // starts underground gets no hit. Written as a negation, the test also turns away NaN.
    if (!(hf < from.z && ht > to.z))
        return false;
    KSL::VecF p = from;
    for (int step = 0; step < kMaxCrossingSteps; ++step) {
        // Takes the body's gap to the ground as linear between the two ends and solves for zero.
        // From 100 down to -50 over ground at 0, the divisor is -150 and s is -100 / -150, about
        // 0.67, which puts p at height 0.
        const float divisor = (to.z - from.z) - (ht - hf);
        const float s = divisor != 0 ? (hf - from.z) / divisor : 0.5f;
        p = Add(from, Scale(Sub(to, from), s));
        const float hp = HeightAt(terrain, p.x, p.y);
        const KSL::VecF span = Sub(to, from);
        if (std::fabs(hp - p.z) < 1 || KSL::DotF(span, span) < 1)
            break;
        // Keeps the start above the ground and the end below it, so the crossing stays between
        // them as the span shrinks.
        if (hp > p.z) {
            to = p;
            ht = hp;
        } else {
            from = p;
            hf = hp;
        }
    }
    // Takes the ground's own height, not p.z, so the hit lies on the ground even when the loop ran
    // out of steps.
    hit = {p.x, p.y, HeightAt(terrain, p.x, p.y)};
    return true;
}

// Samples the ground 50 units to either side, which averages the slope over 100 units. Heights of
// 0 and 20 along x give the vector (100, 0, 20).
KSL::VecF BounceController::TerrainNormal(const Terrain& terrain, float x, float y)
{
    const KSL::VecF alongX{100, 0, HeightAt(terrain, x + 50, y) - HeightAt(terrain, x - 50, y)};
    const KSL::VecF alongY{0, 100, HeightAt(terrain, x, y + 50) - HeightAt(terrain, x, y - 50)};
    KSL::VecF normal;
    KSL::CrossF(alongX, alongY, normal);
    return Normalized(normal);
}

bool BounceController::CollideTriangle(const KSL::VecF& from, const FloatTriangle& triangle, const KSL::VecF& to,
                                       KSL::VecF& hit, KSL::VecF& normal) const
{
    KSL::PlaneF plane;
    KSL::PlaneFromTriangleF(triangle.v[0], triangle.v[1], triangle.v[2], plane);
    const KSL::VecF motion = Sub(to, from);
    const float along = KSL::DotF(plane.normal, motion);
    if (along == 0)
        return false;
    // The share of the motion covered when the plane is reached. Falling from height 10 to -30
    // onto a level plane at 0 gives -10 / -40 = 0.25. Values outside 0 to 1 lie behind the start
    // or beyond the target.
    const float h = (KSL::DotF(plane.normal, plane.point) - KSL::DotF(plane.normal, from)) / along;
    if (!(h >= 0 && h <= 1))
        return false;
    // Leaving the surface it touched last step, the body must get clear of its own contact point.
    const float minimum = contact && SameVec(contactNormal, plane.normal) ? 0.00015f : 0.00003f;
    const KSL::VecF point = Add(from, Scale(motion, h));
    // The minimum is a share of the motion, not a distance: for a motion of 1000 units, 0.00015
    // means 0.15 units.
    if (h <= minimum || !KSL::PointInTriangleF(point, triangle.v[0], triangle.v[1], triangle.v[2]))
        return false;
    hit = point;
    // Triangles are hit from either side, so the normal is turned to point against the motion.
    normal = along < 0 ? plane.normal : Scale(plane.normal, -1);
    return true;
}

void BounceController::CollectSurfaces(const KSL::VecF& from, const KSL::VecF& to, std::vector<FloatTriangle>& out)
{
    IMap* map = GameObject::GetMap();
    if (!map)
        return;
    KSL::Point p0 = ToPoint(from), p1 = ToPoint(to);
    // Without heights the search goes by the map plane alone.
    p0.z = p1.z = KSL::Point::NoHeight;
    const CMapAreaLine area(p0, p1, kSurfaceSearchHalfWidth);
    EnumCollectBounceSurfaces collector(kSurfBlockPass, area, out);
    map->EnumArea(area, collector);
}

bool BounceController::CollideTerrain(KSL::VecF& hit, const KSL::VecF& from, const KSL::VecF& to, KSL::VecF& normal)
{
    IRealm* realm = GameObject::GetRealm();
    const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (!terrain || !TerrainCrossing(from, to, *terrain, hit))
        return false;
    normal = TerrainNormal(*terrain, hit.x, hit.y);
    return true;
}

bool BounceController::Simulate(float& advanced)
{
    const float t = stepTime;
    advanced = t;
    const KSL::VecF step = Scale(velocity, t);
    KSL::VecF target = Add(position, step);
    KSL::VecF normal;
    bool hitSomething = false;
    if (KSL::VecF hit; CollideTerrain(hit, position, target, normal)) {
        target = hit;
        hitSomething = true;
    }
    std::vector<FloatTriangle> triangles;
    CollectSurfaces(position, target, triangles);
    // A hit moves the target closer, so later triangles are tested against the shortened path
    // only. Whatever their order, the last one accepted is the nearest, and it beats the ground
    // hit found first.
    for (const FloatTriangle& triangle : triangles) {
        KSL::VecF hit, faced;
        if (CollideTriangle(position, triangle, target, hit, faced)) {
            target = hit;
            normal = faced;
            hitSomething = true;
        }
    }
    if (hitSomething) {
        const float travelled = Length(Sub(target, position));
        const float length = Length(step);
        // The time used is in proportion to the path covered: 5 of 20 units in a step of 0.1
        // seconds gives 0.025. A body that does not move uses none.
        advanced = length > 0 ? travelled / length * t : 0;
        const float vz = velocity.z + (t - advanced) * gravity;
        const KSL::VecF withGravity{velocity.x, velocity.y, vz};
        const float nn = KSL::DotF(normal, normal);
        // Mirrors the step at the surface: (3, 0, -4) on a normal of (0, 0, 1) becomes (3, 0, 4).
        // Dividing by nn allows for a normal that is not of unit length. This gives only the
        // direction; the speed is set on the next line, where a bounceLoss of 0.25 keeps three
        // quarters.
        const KSL::VecF reflected = nn > 0 ? Sub(step, Scale(normal, 2 * KSL::DotF(step, normal) / nn)) : step;
        velocity = Scale(Normalized(reflected), Length(withGravity) * (1 - bounceLoss));
        contactNormal = normal;
    }
    position = target;
    velocity = Scale(velocity, 1 - damping * advanced);
    velocity.z -= gravity * advanced;
    // Damping and gravity may leave the velocity pointing into the surface. That part is removed
    // and the sliding part kept: (10, 0, -2) on level ground becomes (10, 0, 0).
    if (hitSomething && KSL::DotF(velocity, normal) < 0) {
        const KSL::VecF unit = Normalized(normal);
        velocity = Sub(velocity, Scale(unit, KSL::DotF(velocity, unit)));
    }
    contact = hitSomething;
    return Length(velocity) < kSettledSpeed;
}

// Four floats fill bytes 0 to 15, the contact flag is byte 16, and nine floats run from byte 20 to
// 55. Unpersist reads the same offsets, so the two must change together with kPersistSize.
std::string BounceController::Persist() const
{
    std::string bytes(kPersistSize, '\0');
    char* out = bytes.data();
    const float head[4] = {gravity, damping, bounceLoss, stepTime};
    std::memcpy(out, head, sizeof head);
    out[16] = contact ? 1 : 0;
    const float tail[9] = {position.x, position.y,      position.z,      velocity.x,     velocity.y,
                           velocity.z, contactNormal.x, contactNormal.y, contactNormal.z};
    std::memcpy(out + 20, tail, sizeof tail);
    return bytes;
}

bool BounceController::Unpersist(const std::string& bytes)
{
    if (bytes.size() != kPersistSize)
        return false;
    const char* in = bytes.data();
    float head[4], tail[9];
    std::memcpy(head, in, sizeof head);
    std::memcpy(tail, in + 20, sizeof tail);
    gravity = head[0];
    damping = head[1];
    bounceLoss = head[2];
    stepTime = head[3];
    contact = in[16] != 0;
    position = {tail[0], tail[1], tail[2]};
    velocity = {tail[3], tail[4], tail[5]};
    contactNormal = {tail[6], tail[7], tail[8]};
    return true;
}

} // namespace KGE
