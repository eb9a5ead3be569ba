#include "KR/world/roads/krRoadMesh.h"

#include "KGE/obj/entities/objEntity.h"
#include "KGE/obj/objects/objGameObject.h"
#include "KSL/math/crSpline.h"
#include "KSL/math/crTruncToInt.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace KR {

namespace {

constexpr int kBlendRows = 5;

struct V3 {
    float x = 0, y = 0, z = 0;
};
V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float k)
{
    return {a.x * k, a.y * k, a.z * k};
}
float Length(V3 v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
// Divided by its length in x and y, so that the height component is the slope.
V3 Flattened(V3 v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    return l > 0 ? v * (1.0f / l) : v;
}
V3 Metres(const KSL::Point& p)
{
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, p.HasHeight() ? float(p.z) * 0.01f : 0.0f};
}
// The terrain height there, or `fallback` without a terrain.
float GroundAt(V3 p, float fallback)
{
    // Scripts may lay a road anywhere: beyond the 32-bit range the units saturate.
    const KSL::Point ground = RoadSystem::OnGround(
        KSL::Point(KSL::SaturateToInt32(p.x * 100.0f + 0.1f), KSL::SaturateToInt32(p.y * 100.0f + 0.1f)));
    return ground.HasHeight() ? float(ground.z) * 0.01f : fallback;
}

// Rounded to the nearest whole value within the 16-bit range; values past it stop at the limit, and
// one that is no number (a road of points at the ends of the range) gives 0.
int16_t Clamp16(float value)
{
    if (std::isnan(value))
        return 0;
    return int16_t(std::lround(std::clamp(value, float(INT16_MIN), float(INT16_MAX))));
}

// Points farther than 327 m from the road's origin do not fit: they stop at the limit.
int16_t Centimetres(float metres)
{
    return Clamp16(metres * 100.0f);
}

void Grow(float box[6], V3 p, bool first)
{
    const float v[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
        box[i] = first ? v[i] : std::min(box[i], v[i]);
        box[i + 3] = first ? v[i] : std::max(box[i + 3], v[i]);
    }
}

RoadVertex Vertex(V3 p, int16_t u, int16_t v, V3 direction, V3 across)
{
    RoadVertex out;
    out.position[0] = Centimetres(p.x);
    out.position[1] = Centimetres(p.y);
    out.position[2] = Centimetres(p.z);
    out.position[3] = 1;
    out.uv[0] = u;
    out.uv[1] = v;
    out.direction = PackRoadDirection(direction.x, direction.y, direction.z);
    out.across = PackRoadDirection(across.x, across.y, across.z);
    return out;
}

void BuildCrossroad(const RoadSystem::Segment& segment, RoadMesh& out)
{
    V3 corners[4];
    for (int i = 0; i < 4; ++i)
        corners[i] = Metres(RoadSystem::OnGround(KSL::Point(segment.points[i].x, segment.points[i].y)));
    const V3 d1 = Flattened(corners[1] - corners[0]), d2 = Flattened(corners[3] - corners[0]);
    out.origin[2] = 0;
    const V3 origin{out.origin[0], out.origin[1], 0};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const float fa = float(a) / 2, fb = float(b) / 2;
            const V3 q0 = corners[0] + (corners[1] - corners[0]) * fa;
            const V3 q1 = corners[3] + (corners[2] - corners[3]) * fa;
            const V3 p = q0 + (q1 - q0) * fb - origin;
            Grow(out.box, p, out.vertexCount == 0);
            out.vertices[out.vertexCount++] = Vertex(p, int16_t(a * 500), int16_t(b * 500), d1, d2);
        }
    out.radius = 7.0f;
}

// The two corners of the crossroad at one end of a road that its edges run into: nearest to the
// point half a road width into the road, the first to the left looking into the road.
bool EndCorners(const RoadSystem& system, const RoadSystem::Segment& road, int end, float width, V3 corners[2])
{
    const int32_t linked = road.links[end].segment;
    if (linked < 0)
        return false;
    const RoadSystem::Segment& cross = system.GetSegmentAt(linked);
    if (!(cross.flags & RoadSystem::kCrossroad) || !cross.object)
        return false;
    const KSL::Point* p = road.points;
    const V3 inward = Flattened(Metres(end == 0 ? p[1] - p[0] : p[2] - p[3]));
    const V3 centre = Metres(cross.object->pos);
    const V3 probe = centre + inward * (width / 2);
    int order[4] = {0, 1, 2, 3};
    const auto distance = [&](int i) {
        const V3 d = Metres(cross.points[i]) - probe;
        return d.x * d.x + d.y * d.y;
    };
    std::sort(order, order + 4, [&](int a, int b) { return distance(a) < distance(b); });
    V3 first = Metres(cross.points[order[0]]), second = Metres(cross.points[order[1]]);
    const V3 toFirst = first - probe;
    if (inward.x * toFirst.y - inward.y * toFirst.x < 0)
        std::swap(first, second);
    corners[0] = first;
    corners[1] = second;
    return true;
}

// A road in the transition state of the road entity runs from the neighbour that is not idle: true
// when its samples are to be taken from its end.
bool TransitionRunsBackwards(const RoadSystem& system, const RoadSystem::Segment& segment)
{
    static const KSL::StrID roadEntity("RoadSpline"), transition("transition");
    const KGE::Entity* entity = segment.object->GetEntity();
    if (!entity || entity->name != roadEntity || segment.object->state != KGE::Entity::StateIndex(transition))
        return false;
    const auto linked = [&](int end) {
        const int32_t index = segment.links[end].segment;
        return index < 0 ? nullptr : system.GetSegmentAt(index).object;
    };
    const int32_t idle = KGE::GetIdleStateIndex();
    if (const KGE::GameObject* start = linked(0))
        return start->state == idle;
    const KGE::GameObject* end = linked(1);
    return end && end->state != idle;
}

void BuildRoad(const RoadSystem& system, const RoadSystem::Segment& segment, float width, float texLength,
               RoadMesh& out)
{
    std::vector<KSL::Point> samples;
    KSL::CubicSpline::Sample(segment.points, RoadMesh::kRoadRows, segment.links[0].param, segment.links[1].param,
                             samples);
    V3 startCorners[2], endCorners[2];
    bool blendStart = EndCorners(system, segment, 0, width, startCorners);
    bool blendEnd = EndCorners(system, segment, 1, width, endCorners);
    if (TransitionRunsBackwards(system, segment)) {
        std::reverse(samples.begin(), samples.end());
        std::swap(blendStart, blendEnd);
        std::swap(startCorners, endCorners);
    }
    // The end the samples run to looks into the road against them: its left corner meets edge B.
    if (blendEnd)
        std::swap(endCorners[0], endCorners[1]);
    const V3 origin{out.origin[0], out.origin[1], out.origin[2]};
    std::vector<V3> centres;
    for (const KSL::Point& sample : samples)
        centres.push_back(Metres(RoadSystem::OnGround(KSL::Point(sample.x, sample.y, sample.z))));
    const int last = RoadMesh::kRoadRows - 1;
    V3 edgesAtStart[2], edgesAtEnd[2];
    const auto edges = [&](int i, V3& a, V3& b, V3& t) {
        t = Flattened(i == 0 ? centres[1] - centres[0] : centres[size_t(i)] - centres[size_t(i) - 1]);
        const V3 side{-t.y, t.x, 0};
        a = centres[size_t(i)] + side * (width / 2);
        b = centres[size_t(i)] - side * (width / 2);
    };
    V3 t;
    edges(0, edgesAtStart[0], edgesAtStart[1], t);
    edges(last, edgesAtEnd[0], edgesAtEnd[1], t);
    float v = 0;
    V3 previousMid;
    for (int i = 0; i <= last; ++i) {
        V3 a, b;
        edges(i, a, b, t);
        if (blendStart && i < kBlendRows) {
            const float k = 1.0f - float(i) / kBlendRows;
            a = a + (startCorners[0] - edgesAtStart[0]) * k;
            b = b + (startCorners[1] - edgesAtStart[1]) * k;
        }
        if (blendEnd && last - i < kBlendRows) {
            const float k = 1.0f - float(last - i) / kBlendRows;
            a = a + (endCorners[0] - edgesAtEnd[0]) * k;
            b = b + (endCorners[1] - edgesAtEnd[1]) * k;
        }
        a.z = GroundAt(a, centres[size_t(i)].z);
        b.z = GroundAt(b, centres[size_t(i)].z);
        a = a - origin;
        b = b - origin;
        Grow(out.box, a, i == 0);
        Grow(out.box, b, false);
        const V3 across = (b - a) * (Length(b - a) > 0 ? 1.0f / Length(b - a) : 0.0f);
        const V3 mid = (a + b) * 0.5f;
        if (i > 0)
            v += Length(mid - previousMid) / texLength;
        previousMid = mid;
        for (int k = 0; k < 3; ++k)
            out.vertices[out.vertexCount++] = Vertex(a + (b - a) * (float(k) / 2), int16_t(std::min(k * 500, 1000)),
                                                     Clamp16(v * 1000), t, across);
    }
    const float dx = out.box[3] - out.box[0], dy = out.box[4] - out.box[1], dz = out.box[5] - out.box[2];
    out.radius = std::sqrt(dx * dx + dy * dy + dz * dz) / 2 + 3.0f;
}

} // namespace

uint32_t PackRoadDirection(float x, float y, float z)
{
    const auto byte = [](float v) { return uint32_t(std::clamp((v + 1.0f) * 127.5f, 0.0f, 255.0f)); };
    return byte(x) << 16 | byte(y) << 8 | byte(z);
}

bool BuildRoadMesh(const RoadSystem& system, int32_t index, RoadMesh& out)
{
    const RoadSystem::Segment& segment = system.GetSegmentAt(index);
    KGE::GameObject* object = segment.object;
    if (!object)
        return false;
    out.vertexCount = 0;
    float pos[3];
    object->GetVisualPosPrecise(object->GetTime(), pos);
    std::copy(pos, pos + 3, out.origin);
    if (segment.flags & RoadSystem::kCrossroad) {
        BuildCrossroad(segment, out);
        return true;
    }
    int32_t width = 0, length = 0;
    KGE::GetRoadSizes(object, width, length);
    // A state without a texture length repeats the texture every world unit rather than dividing by 0.
    BuildRoad(system, segment, float(width) * 0.01f, float(std::max(length, 1)) * 0.01f, out);
    return true;
}

} // namespace KR
