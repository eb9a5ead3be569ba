// A state's surfaces of one type handed out in simpler shapes: triangles led by their longest edge
// with the halves of a rectangle given once, and the rectangle around them all.
#include "KGE/obj/entities/objEntity.h"
#include "KSL/math/crBox.h"
#include "KSL/math/crIntTrig.h"
#include "KSL/math/crTruncToInt.h"

namespace KGE {

namespace {

int32_t EdgeLength(const KSL::Point& p, const KSL::Point& q)
{
    return static_cast<int32_t>(KSL::ISqrt64(static_cast<uint64_t>(KSL::Point::DistSquared(p, q))));
}

const std::vector<Entity::Surface>* StateSurfaces(const Entity& entity, int32_t index, int32_t type)
{
    const Entity::State* state = entity.GetState(true, index);
    if (!state || type < 0 || type >= kSurfaceTypes)
        return nullptr;
    return &state->surfaces[static_cast<size_t>(type)];
}

} // namespace

void Entity::GetSurfaceShapes(int32_t index, int32_t type, std::vector<KSL::Point>& out) const
{
    const std::vector<Surface>* surfaces = StateSurfaces(*this, index, type);
    if (!surfaces)
        return;
    for (const Surface& surface : *surfaces) {
        // Rotate so the longest edge comes first; of equal edges the earliest wins.
        int first = 0;
        int32_t longest = -1;
        for (int edge = 0; edge < 3; ++edge) {
            const int32_t length = EdgeLength(surface.v[edge], surface.v[(edge + 1) % 3]);
            if (length > longest) {
                longest = length;
                first = edge;
            }
        }
        const KSL::Point a = surface.v[first], b = surface.v[(first + 1) % 3], c = surface.v[(first + 2) % 3];
        bool otherHalf = false;
        for (size_t i = 0; i + 2 < out.size() && !otherHalf; i += 3)
            otherHalf = out[i] == b && out[i + 1] == a;
        if (!otherHalf)
            out.insert(out.end(), {a, b, c});
    }
}

void Entity::GetSurfacesBounds(int32_t index, int32_t type, int32_t margin, std::vector<KSL::Point>& out) const
{
    out.clear();
    const std::vector<Surface>* surfaces = StateSurfaces(*this, index, type);
    if (!surfaces || surfaces->empty())
        return;
    KSL::Box box;
    for (const Surface& surface : *surfaces)
        for (const KSL::Point& vertex : surface.v)
            box.AddPoint(vertex);
    // The margin is added in 64 bits and the corners held to the world's range, so that a margin
    // near the 32-bit limit never turns the rectangle inside out.
    const int32_t loX = KSL::ClampToInt32(int64_t(box.min.x) - margin), loY = KSL::ClampToInt32(int64_t(box.min.y) - margin);
    const int32_t hiX = KSL::ClampToInt32(int64_t(box.max.x) + margin), hiY = KSL::ClampToInt32(int64_t(box.max.y) + margin);
    out = {KSL::Point(loX, loY, 0), KSL::Point(loX, hiY, 0), KSL::Point(hiX, hiY, 0), KSL::Point(hiX, loY, 0)};
}

} // namespace KGE
