/*
 * Places newborn particles on shapes and supplies the heights for the height displacers. OnLoaded
 * prepares the configured shape, SetTransform derives its world-space form, and InitParticle then
 * picks the world or the local form by the particle's Global flag. The circle, ring, sphere and
 * line add an offset to the position the particle already has. The polyline is filled on the game
 * thread into a back buffer, which the next SetTransform swaps to the front under s_polylineLock.
 */
#include "KR/world/particles/parDisplacers.h"

#include "KGE/obj/objects/objGameObject.h"
#include "KR/dev/device/krRenderDevice.h"
#include "KR/world/particles/parHost.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

namespace KR::Particles {

namespace {

// Guards every polyline displacer's point buffers and their exchange.
std::mutex s_polylineLock;

// Inner and outer radius in order, neither below 0.
void OrderRadii(float& inner, float& outer)
{
    if (inner > outer)
        std::swap(inner, outer);
    // Clamped after the swap, so that the order holds: 3 and -1 become -1 and 3, then 0 and 3.
    inner = std::max(inner, 0.0f);
    outer = std::max(outer, 0.0f);
}

} // namespace

void ShapePlacement::Place(const Matrix4& instance, const Vec3& center)
{
    m_worldCenter = RotateBy(center, instance);
    // The scale is taken from the first row alone, so it stands for all axes. A row of length 2
    // gives a factor of about 0.5; a row of length 0 gives 0, which puts world-space particles at
    // the centre instead of dividing by zero.
    const Vec3 row = Row(instance, 0);
    const float squared = Dot(row, row);
    m_worldScale = squared > 0 ? FastInvSqrt(squared) : 0.0f;
}

void DisplacerCircle::DescribeParams(ParamVisitor& v)
{
    v.Vector(Key::Pos, cfg.center);
    v.Vector(Key::Normal, cfg.normal);
    v.Float(Key::Radius, cfg.radius);
    v.Float(Key::RadiusInner, cfg.radiusInner);
}

void DisplacerCircle::OnLoaded()
{
    const Vec3 n = cfg.normal == Vec3{} ? Vec3{0, 0, 1} : Normalized(cfg.normal);
    // The helper must not be parallel to the normal, or the cross product would vanish. The x axis
    // serves unless the normal lies almost along it, then the y axis does. A normal of 0, 0, 1
    // gives the sides 0, 1, 0 and -1, 0, 0.
    const Vec3 helper = std::fabs(std::fabs(n.x) - 1.0f) < 0.01f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    cfg.sideP = Normalized(Cross(n, helper));
    cfg.sideQ = Normalized(Cross(n, cfg.sideP));
    OrderRadii(cfg.radiusInner, cfg.radius);
}

void DisplacerCircle::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    float h = RandomSigned();
    const float g = RandomSigned();
    // Two zeros give no direction to normalize, so one is nudged; its size does not matter, as
    // normalizing removes it.
    if (h == 0 && g == 0)
        h = 0.2f;
    const Vec3 direction = Normalized(cfg.sideP * h + cfg.sideQ * g);
    // Spreads the radius between the two limits: with 1 and 3, a draw of 0.5 gives 2.
    const float r = (cfg.radiusInner + (cfg.radius - cfg.radiusInner) * RandomUnit()) * ScaleFor(p);
    p.Position += CenterFor(p, cfg.center) + direction * r;
}

void DisplacerCircleRegular::DescribeParams(ParamVisitor& v)
{
    v.Vector(Key::Pos, cfg.center);
    // The ring's single radius is read from the inner-radius key.
    v.Float(Key::RadiusInner, cfg.radius);
    v.Int(Key::Segments, cfg.segments);
}

void DisplacerCircleRegular::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    // Zero segments would divide by zero below; the particle then stays where it was emitted.
    if (cfg.segments <= 0)
        return;
    const int32_t k = m_counter % cfg.segments;
    // Wrapping at each step keeps the counter below the segment count, so it cannot overflow. With
    // 4 segments the angles run 0, 90, 180 and 270 degrees, then start again at 0.
    m_counter = (k + 1) % cfg.segments;
    const float angle = float(k) * 6.2831855f / float(cfg.segments);
    const float r = cfg.radius * ScaleFor(p);
    p.Position += CenterFor(p, cfg.center) + Vec3{r * std::cos(angle), r * std::sin(angle), 0};
}

void DisplacerSphere::DescribeParams(ParamVisitor& v)
{
    v.Vector(Key::Pos, cfg.center);
    v.Float(Key::Radius, cfg.radius);
    v.Float(Key::RadiusInner, cfg.radiusInner);
}

void DisplacerSphere::OnLoaded()
{
    OrderRadii(cfg.radiusInner, cfg.radius);
}

void DisplacerSphere::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    float x = RandomSigned();
    const float y = RandomSigned(), z = RandomSigned();
    // The zero vector has no direction, so the x axis stands in for it.
    if (x == 0 && y == 0 && z == 0)
        x = 1;
    const Vec3 direction = Normalized({x, y, z});
    const float r = (cfg.radiusInner + (cfg.radius - cfg.radiusInner) * RandomUnit()) * ScaleFor(p);
    p.Position += CenterFor(p, cfg.center) + direction * r;
}

void DisplacerLine::DescribeParams(ParamVisitor& v)
{
    v.Vector(Key::Pos1, cfg.from);
    v.Vector(Key::Pos2, cfg.to);
}

void DisplacerLine::OnLoaded()
{
    // Gives world-space particles usable end points even before the first SetTransform.
    m_worldFrom = cfg.from;
    m_worldTo = cfg.to;
}

void DisplacerLine::SetTransform(const Matrix4& instance, const Matrix4&)
{
    m_worldFrom = RotateBy(cfg.from, instance);
    m_worldTo = RotateBy(cfg.to, instance);
}

void DisplacerLine::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    const float t = RandomUnit();
    const Vec3& from = p.Global ? m_worldFrom : cfg.from;
    const Vec3& to = p.Global ? m_worldTo : cfg.to;
    p.Position += from + (to - from) * t;
}

bool DisplacerPolyLine::PrepareOnGameThread()
{
    bool empty;
    {
        // Held for the check only: Load locks the same mutex, which is not recursive, so calling
        // it from this block would deadlock.
        std::lock_guard<std::mutex> lock(s_polylineLock);
        empty = m_front.empty();
    }
    if (empty)
        Load();
    return true;
}

void DisplacerPolyLine::Load()
{
    // The owner may be asked for its points only off the render thread and while it is not waiting
    // for garbage collection.
    if (RenderDevice::IsRenderThread() || !m_owner || (m_owner->flags & KGE::gofWaitingGC))
        return;
    std::vector<KSL::Point> points;
    if (!RealmQueries().GetOwnerPolyline(m_owner, points) || points.empty())
        return;
    // Taken after the query, so that the particle thread does not wait for it.
    std::lock_guard<std::mutex> lock(s_polylineLock);
    m_back.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        m_back[i].local = Vec3{float(points[i].x), float(points[i].y), float(points[i].z)} * 0.01f;
        // Running length up to this point: map points 0,0,0, then 300,0,0, then 300,400,0 become
        // distances 0, 3 and 7.
        m_back[i].distance = i == 0 ? 0.0f : m_back[i - 1].distance + Length(m_back[i].local - m_back[i - 1].local);
    }
    m_bSwapPending = true;
}

void DisplacerPolyLine::SetTransform(const Matrix4& instance, const Matrix4&)
{
    std::lock_guard<std::mutex> lock(s_polylineLock);
    if (m_bSwapPending) {
        m_front.swap(m_back);
        m_bSwapPending = false;
    }
    // Runs at each placement, after the swap, because freshly loaded points have no world position
    // yet.
    for (Point& point : m_front)
        point.world = TransformPoint(point.local, instance);
}

// Replaces the position, unlike the shape displacers.
void DisplacerPolyLine::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    std::lock_guard<std::mutex> lock(s_polylineLock);
    if (m_front.empty()) {
        // Without points there is nowhere to put the particle, so its age is set equal to its
        // lifetime.
        p.Age = 1;
        p.Lifetime = 1;
        return;
    }
    auto at = [&p](const Point& point) { return p.Global ? point.world : point.local; };
    if (m_front.size() == 1) {
        p.Position = at(m_front[0]);
        return;
    }
    // Draws a distance along the line, not a point index, so long segments get more particles than
    // short ones. With distances 0, 3 and 7, a draw of 5 stops at k = 2 and gives f = 0.5, the
    // middle of the second segment.
    const float d = RandomUnit() * m_front.back().distance;
    size_t k = 1;
    while (k < m_front.size() - 1 && m_front[k].distance < d)
        ++k;
    const float span = m_front[k].distance - m_front[k - 1].distance;
    // Coinciding points make a span of about zero; the earlier point is then used and nothing is
    // divided by it.
    const float f = span > 0.0001f ? (d - m_front[k - 1].distance) / span : 0.0f;
    p.Position = at(m_front[k - 1]) + (at(m_front[k]) - at(m_front[k - 1])) * f;
}

int32_t TGetTerrainHeight::Height(const KSL::Point& p)
{
    return RealmQueries().GetTerrainHeight(p);
}

int32_t TGetWaterHeight::Height(const KSL::Point& p)
{
    return RealmQueries().GetWaterHeight(p);
}

int32_t TGetSurfaceHeight::Height(const KSL::Point& p)
{
    IRealmQueries& realm = RealmQueries();
    // The highest of the three wins: terrain 200, water 350 and walkable 0 give 350, which
    // Displacer scales to 3.5 before adding the particle's offset.
    return std::max({realm.GetTerrainHeight(p), realm.GetWaterHeight(p), realm.GetWalkableHeight(p)});
}

} // namespace KR::Particles
