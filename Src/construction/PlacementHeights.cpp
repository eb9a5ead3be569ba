/*
 * Measures the ground under a planned object by turning it into sample points and querying a
 * height at each. FootprintSamples and SpotGroundRange produce points whose z is relative to the
 * object's base; GroundRange subtracts that z from the ground found and keeps the lowest and
 * highest result. The base height must stay out of the points, so both leave desc.pos.z aside.
 * Outline and ring samples share one stepping helper, AddOutline, which spaces them wider on huge
 * shapes.
 */
#include "Src/construction/PlacementHeights.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

KGE::Terrain* CurrentTerrain()
{
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    return realm ? realm->GetTerrain() : nullptr;
}

// False means the kind has no height here: no terrain, or, for water, a surface not above the
// ground. Walkable does not use terrain, so it returns true even when that is null, and it alone
// fills owner.
bool GroundHeight(const KSL::Point& p, GroundKind kind, KGE::Terrain* terrain, int32_t& height, KGE::GameObject** owner)
{
    switch (kind) {
    case GroundKind::Walkable: height = KGE::WalkableSurfaces::GetHeight(p, false, owner); return true;
    case GroundKind::Surface:
        if (!terrain)
            return false;
        height = terrain->GetSurfaceHeight(p);
        return true;
    case GroundKind::Water:
        if (!terrain || terrain->GetWaterHeight(p) <= terrain->GetHeight(p))
            return false;
        height = terrain->GetWaterHeight(p);
        return true;
    }
    return false;
}

} // namespace

int64_t SampleStep(int64_t length, int64_t step, int64_t mostSamples)
{
    // Rounds the division up so that the cap holds: a length of 1,000,000 with step 100 and 4,096
    // samples gives 245, and 245 * 4,096 covers the length, where 244 would not.
    return std::max(step, (length + mostSamples - 1) / mostSamples);
}

KSL::Point PointAlong(const KSL::Point& from, const KSL::Point& to, int64_t t, int64_t length)
{
    // The offsets span up to 2^32 and t up to their length: their product needs more than 64 bits.
    __extension__ using Wide = __int128;
    const auto along = [&](int32_t a, int32_t b) {
        return KSL::ClampToInt32(a + static_cast<int64_t>(Wide{int64_t{b} - a} * t / length));
    };
    return KSL::Point(along(from.x, to.x), along(from.y, to.y), from.z);
}

bool NearestHeight(const std::vector<Polygon>& list, const KSL::Point& p, int32_t& z)
{
    int64_t best = std::numeric_limits<int64_t>::max();
    // Distance ignores z, which lets FootprintSamples pass one point both as p and, through its z,
    // as the result. The strict comparison keeps the first of equals; z stays untouched when no
    // vertex has a height.
    for (const Polygon& polygon : list)
        for (const KSL::Point& q : polygon)
            if (q.HasHeight() && KSL::Point::Dist2DSquared(p, q) < best) {
                best = KSL::Point::Dist2DSquared(p, q);
                z = q.z;
            }
    return best != std::numeric_limits<int64_t>::max();
}

namespace {

// The most samples one outline, or the rings inside one footprint, take. An object a script scales
// or grows to the ends of the range is sampled that much coarser rather than at billions of
// points, each a ground query; a footprint of the sizes a game builds is sampled at the full rate.
constexpr int64_t kMostOutlineSamples = 4096;
constexpr int64_t kMostInteriorSamples = 65536;

// Points every `step` (or further apart, to stay within kMostOutlineSamples) along the closed
// outline through the corners, each edge carrying the height of its first corner.
void AddOutline(const std::array<KSL::Point, 8>& corners, int64_t step, std::vector<KSL::Point>& out)
{
    int64_t lengths[8], perimeter = 0;
    KSL::Point prev = corners[7];
    for (size_t i = 0; i < corners.size(); ++i) {
        lengths[i] = KSL::ISqrt64(static_cast<uint64_t>(KSL::Point::Dist2DSquared(prev, corners[i])));
        perimeter += lengths[i];
        prev = corners[i];
    }
    step = SampleStep(perimeter, step, kMostOutlineSamples);
    prev = corners[7];
    for (size_t i = 0; i < corners.size(); ++i) {
        const KSL::Point& c = corners[i];
        // Coinciding corners give zero-length edges; this keeps their shared point from being
        // sampled twice in a row.
        if (out.empty() || !(out.back() == prev))
            out.push_back(prev);
        const int64_t d = lengths[i];
        // Each edge restarts at its first corner and stops short of the next: 250 units at step
        // 100 give samples at 0, 100 and 200, and the next edge adds the corner itself.
        for (int64_t t = step; t < d; t += step)
            out.push_back(PointAlong(prev, c, t, d));
        prev = c;
    }
}

std::array<KSL::Point, 8> CornersAt(const OctBounds& bounds, int32_t z)
{
    std::array<KSL::Point, 8> corners = bounds.Corners();
    for (KSL::Point& c : corners)
        c.z = z;
    return corners;
}

} // namespace

HeightRange GroundRange(const std::vector<KSL::Point>& points, GroundKind kind, std::vector<KGE::GameObject*>* owners)
{
    KGE::Terrain* terrain = CurrentTerrain();
    HeightRange range;
    for (const KSL::Point& p : points) {
        KGE::GameObject* owner = nullptr;
        int32_t height = 0;
        // owners gets an entry for every point, also an unmeasured one, so that its indexes match
        // those of points.
        const bool measured = GroundHeight(p, kind, terrain, height, owners ? &owner : nullptr);
        if (owners)
            owners->push_back(owner);
        if (!measured)
            continue;
        // A ground at 5,000 under a point 120 above the base gives 4,880, the base height at which
        // that point touches the ground.
        const int32_t value = height - (p.HasHeight() ? p.z : 0);
        range.min = range.found ? std::min(range.min, value) : value;
        range.max = range.found ? std::max(range.max, value) : value;
        range.found = true;
    }
    return range;
}

HeightRange SpotGroundRange(const char* spotType, const PlaceDesc& desc, GroundKind kind)
{
    const KGE::Entity* entity = KGE::FindEntity(KSL::StrID(desc.entityFile.c_str()));
    const int32_t type = KGE::Entity::SpotTypeId(KSL::StrID(spotType));
    if (!entity || type == -1)
        return {};
    int32_t first = 0, end = 0;
    entity->GetSpotRange(KGE::GetIdleStateIndex(), type, first, end);
    const KSL::Point axis(desc.axis[0], desc.axis[1], desc.axis[2]);
    std::vector<KSL::Point> points;
    for (int32_t i = first; i < end; ++i) {
        KSL::Point p = entity->GetSpotLocalPos(i);
        // The order matters: scale in percent, half turn, rotation, then the move by x and y
        // alone, which leaves z relative to the base.
        if (desc.scale != 100)
            p = KSL::Point(desc.scale * p.x / 100, desc.scale * p.y / 100,
                           p.HasHeight() ? desc.scale * p.z / 100 : KSL::Point::NoHeight);
        if (desc.halfTurn)
            p = KSL::Point(-p.x, -p.y, p.z);
        if ((axis.x == 0 && axis.y == 0 && axis.z > 0) || !p.HasHeight())
            p = p.Rotate(desc.angle);
        else
            KSL::RotateAroundAxis(axis, KSL::SinDegF(desc.angle), KSL::CosDegF(desc.angle), p, KSL::Point(p));
        points.push_back(MovedWithinRange(p, KSL::Point(desc.pos.x, desc.pos.y)));
    }
    return points.empty() ? HeightRange{} : GroundRange(points, kind);
}

void FootprintSamples(PlaceDesc desc, int32_t grow, std::vector<KSL::Point>& border, std::vector<KSL::Point>* interior)
{
    desc.pos.z = 0;
    const ConstructionShape shape = BuildObjectShape(desc);
    OctBounds bounds = ShapeBounds(shape, kFootprintList);
    bounds.Inflate(grow != 0 ? grow : -5);
    if (bounds.IsEmpty())
        return;
    std::array<KSL::Point, 8> corners = bounds.Corners();
    for (KSL::Point& c : corners)
        if (!NearestHeight(shape.footprint, c, c.z))
            c.z = KSL::Point::NoHeight;
    // NearestHeight fails for all corners or for none, since it depends only on the footprint
    // having a height somewhere, so one corner speaks for all eight.
    if (!corners[0].HasHeight())
        return;
    AddOutline(corners, 100, border);
    if (!interior)
        return;
    const int32_t z = corners[0].z;
    // Rings about every 200 units inward, sampled every 200 units: about one sample per 10,000
    // square units. Past kMostInteriorSamples both spacings grow by the same factor.
    const double area = double(std::max<int64_t>(0, int64_t{bounds.axis.max.x} - bounds.axis.min.x)) *
                        double(std::max<int64_t>(0, int64_t{bounds.axis.max.y} - bounds.axis.min.y));
    // At least 1. A footprint 1,000,000 units square holds 100,000,000 squares of 100 by 100,
    // about 1,526 times the cap; the root, rounded up, is 40, so rings and samples lie 8,000
    // apart.
    const int64_t spread = std::max(1, KSL::SaturateToInt32(std::ceil(std::sqrt(area / 10000.0 / kMostInteriorSamples))));
    for (;;) {
        const int64_t w = std::max<int64_t>(0, int64_t{bounds.axis.max.x} - bounds.axis.min.x);
        const int64_t h = std::max<int64_t>(0, int64_t{bounds.axis.max.y} - bounds.axis.min.y);
        if (w < 400 * spread || h < 400 * spread)
            return;
        // The first ring takes up the remainder: a width of 1,090 shrinks by 245 on each side to
        // 600, the next ring by 200 on each side to 200, and then the loop ends. It must end, as
        // each turn takes at least 400 * spread off.
        bounds.Inflate(KSL::Point(-KSL::ClampToInt32((w % (200 * spread) + 401 * spread) >> 1),
                                  -KSL::ClampToInt32((h % (200 * spread) + 401 * spread) >> 1), 0));
        if (bounds.IsEmpty())
            return;
        AddOutline(CornersAt(bounds, z), 200 * spread, *interior);
    }
}
