#pragma once
// A point body under gravity and air damping that bounces off the terrain and off the blockpass
// surfaces of the objects it meets, losing a share of its speed at each bounce. It only reads the
// world: the scripts place their object where a step leaves the body.
#include "KGE/obj/handles/objHandle.h"
#include "KSL/math/crVecF.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KGE {

struct FloatTriangle;

class Terrain;

class BounceController {
public:
    static constexpr size_t kPersistSize = 56;

    float gravity = 0;    // world units per second squared
    float damping = 0;    // per second
    float bounceLoss = 0; // share of the speed lost at a bounce
    float stepTime = 0;   // seconds
    bool contact = false; // the last step ended in a collision
    KSL::VecF position;
    KSL::VecF velocity;
    KSL::VecF contactNormal;
    // The object whose body this is; a handle, so a freed object is never read.
    Handle object = 0;

    // One step: true when the body has settled; the time advanced in seconds.
    bool Simulate(float& advanced);

    // The fields but the object, little-endian; the three bytes after the contact flag are zero.
    std::string Persist() const;
    // False, leaving the controller as it was, unless the text is exactly kPersistSize bytes long.
    bool Unpersist(const std::string& bytes);

    // The first crossing of the segment from above the ground to below it, found by regula falsi
    // with a bounded number of steps.
    static bool TerrainCrossing(KSL::VecF from, KSL::VecF to, const Terrain& terrain, KSL::VecF& hit);
    static KSL::VecF TerrainNormal(const Terrain& terrain, float x, float y);
    // The ground crossed on the way from `from` to `to` in the current realm, with its normal there.
    static bool CollideTerrain(KSL::VecF& hit, const KSL::VecF& from, const KSL::VecF& to, KSL::VecF& normal);
    bool CollideTriangle(const KSL::VecF& from, const FloatTriangle& triangle, const KSL::VecF& to, KSL::VecF& hit,
                         KSL::VecF& normal) const;
    // The blockpass triangles of the current realm's objects near the segment.
    static void CollectSurfaces(const KSL::VecF& from, const KSL::VecF& to, std::vector<FloatTriangle>& out);
};

} // namespace KGE
