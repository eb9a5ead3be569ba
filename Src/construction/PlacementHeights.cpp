#include "Src/construction/PlacementHeights.h"

#include "KGE/map/terrain/geTerrain.h"
#include "KGE/map/passability/geWalkableSurfaces.h"
#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KGE/obj/realm/objRealm.h"
#include "KSL/math/crAxisAngle.h"
#include "KSL/math/crIntTrig.h"

#include <algorithm>
#include <limits>

namespace {

KGE::Terrain* CurrentTerrain()
{
    KGE::IRealm* realm = KGE::GameObject::GetRealm();
    return realm ? realm->GetTerrain() : nullptr;
}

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

bool NearestHeight(const std::vector<Polygon>& list, const KSL::Point& p, int32_t& z)
{
    int64_t best = std::numeric_limits<int64_t>::max();
    for (const Polygon& polygon : list)
        for (const KSL::Point& q : polygon)
            if (q.HasHeight() && KSL::Point::Dist2DSquared(p, q) < best) {
                best = KSL::Point::Dist2DSquared(p, q);
                z = q.z;
            }
    return best != std::numeric_limits<int64_t>::max();
}

namespace {

// Points every `step` along the closed outline through the corners, each edge carrying the height
// of its first corner.
void AddOutline(const std::array<KSL::Point, 8>& corners, int32_t step, std::vector<KSL::Point>& out)
{
    KSL::Point prev = corners[7];
    for (const KSL::Point& c : corners) {
        if (out.empty() || !(out.back() == prev))
            out.push_back(prev);
        const int64_t d = KSL::ISqrt64(static_cast<uint64_t>(KSL::Point::Dist2DSquared(prev, c)));
        for (int64_t t = step; t < d; t += step)
            out.push_back(KSL::Point(static_cast<int32_t>(prev.x + (c.x - prev.x) * t / d),
                                     static_cast<int32_t>(prev.y + (c.y - prev.y) * t / d), prev.z));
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
        const bool measured = GroundHeight(p, kind, terrain, height, owners ? &owner : nullptr);
        if (owners)
            owners->push_back(owner);
        if (!measured)
            continue;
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
    if (!corners[0].HasHeight())
        return;
    AddOutline(corners, 100, border);
    if (!interior)
        return;
    const int32_t z = corners[0].z;
    for (;;) {
        const int64_t w = std::max<int64_t>(0, int64_t{bounds.axis.max.x} - bounds.axis.min.x);
        const int64_t h = std::max<int64_t>(0, int64_t{bounds.axis.max.y} - bounds.axis.min.y);
        if (w < 400 || h < 400)
            return;
        bounds.Inflate(KSL::Point(-int32_t((w % 200 + 401) >> 1), -int32_t((h % 200 + 401) >> 1), 0));
        if (bounds.IsEmpty())
            return;
        AddOutline(CornersAt(bounds, z), 200, *interior);
    }
}
