/*
 * Turns the parameters of the forces into changes of particle velocity. OnLoaded derives unit
 * vectors and scaled copies, SetTransform places them in the world, and the birth and update
 * methods mostly choose between the two by the particle's Global flag. Positions are only read
 * here, never written. Some methods add to the velocity and others replace it, so the order in
 * which behaviours run affects the result. Wind and terrain slope act on world-space particles
 * only and take time and ground normals from the hosts.
 */
#include "KR/world/particles/parForces.h"

#include "KR/world/particles/parHost.h"
#include "KR/world/particles/parSystem.h"

#include <algorithm>
#include <cmath>

namespace KR::Particles {

void Gravity::DescribeParams(ParamVisitor& v)
{
    v.Vector(Key::Direction, cfg.direction);
    v.Float(Key::Acceleration, cfg.acceleration);
    v.Float(Key::InitialVelocity, cfg.initialVelocity);
    v.Float(Key::MaxVelocity, cfg.maxVelocity);
    v.Int(Key::Global, cfg.global);
}

// "my:global" 1 keeps the direction as read for world-space particles: a gravity fixed in the world.
void Gravity::OnLoaded()
{
    cfg.unitDirection = Normalized(cfg.direction);
    cfg.accelerationVector = cfg.unitDirection * cfg.acceleration;
    cfg.worldCopies = cfg.global == 0;
    m_worldDirection = cfg.unitDirection;
    m_worldAcceleration = cfg.accelerationVector;
}

void Gravity::SetTransform(const Matrix4& instance, const Matrix4&)
{
    if (Owner && Owner->IsRain()) {
        cfg.unitDirection = Normalized({g_Rain.offset, cfg.unitDirection.y, cfg.unitDirection.z});
        cfg.accelerationVector = cfg.unitDirection * cfg.acceleration;
    }
    // Normalized again after the turn, so that a scale in the matrix cannot change the strength.
    m_worldDirection = Normalized(RotateBy(cfg.unitDirection, instance));
    m_worldAcceleration = m_worldDirection * cfg.acceleration;
}

// The speed is measured along the acceleration, so that a negative acceleration speeds particles up
// against the direction until they reach the limit.
void Gravity::Accelerate(Particle& p, const Vec3& direction, const Vec3& step) const
{
    // The limit is tested before the step, so one step can overshoot it, and particles already
    // faster are not slowed. With a limit of 0 a particle at rest is left alone.
    const float along = Dot(p.Velocity, direction);
    if (cfg.maxVelocity > (cfg.acceleration < 0 ? -along : along))
        p.Velocity += step;
}

void Gravity::UpdateParticle(Particle& p, IRenderObj& system)
{
    const bool world = UsesWorld(p);
    Accelerate(p, world ? m_worldDirection : cfg.unitDirection,
               (world ? m_worldAcceleration : cfg.accelerationVector) * system.GetDt());
}

// The step length and both accelerations over one step are taken once for the whole range rather
// than through the system's interface for every particle.
void Gravity::UpdateParticles(Particle* first, Particle* last, IRenderObj& system)
{
    const float dt = system.GetDt();
    const Vec3 localStep = cfg.accelerationVector * dt, worldStep = m_worldAcceleration * dt;
    for (; first != last; ++first) {
        if (!SharesBins(first->Bins))
            continue;
        if (UsesWorld(*first))
            Accelerate(*first, m_worldDirection, worldStep);
        else
            Accelerate(*first, cfg.unitDirection, localStep);
    }
}

void Gravity::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    if (cfg.initialVelocity != 0)
        p.Velocity += (UsesWorld(p) ? m_worldDirection : cfg.unitDirection) * cfg.initialVelocity;
}

void GravityWell::DescribeParams(ParamVisitor& v)
{
    v.Vector(Key::Pos, cfg.center);
    v.Float(Key::Acceleration, cfg.acceleration);
    v.Float(Key::InitialVelocity, cfg.initialVelocity);
    v.Float(Key::MaxVelocity, cfg.maxVelocity);
}

void GravityWell::SetTransform(const Matrix4& instance, const Matrix4&)
{
    m_worldCenter = TransformPoint(cfg.center, instance);
}

Vec3 GravityWell::DirectionToCenter(const Particle& p) const
{
    return Normalized((p.Global ? m_worldCenter : cfg.center) - p.Position);
}

void GravityWell::UpdateParticle(Particle& p, IRenderObj& system)
{
    const Vec3 d = DirectionToCenter(p);
    if (cfg.maxVelocity > Dot(p.Velocity, d))
        p.Velocity += d * (cfg.acceleration * system.GetDt());
}

void GravityWell::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    // Replaces the velocity, where Gravity adds to it; the zero test keeps a well without a start
    // speed from wiping what earlier birth behaviours set.
    if (cfg.initialVelocity != 0)
        p.Velocity = DirectionToCenter(p) * cfg.initialVelocity;
}

void Friction::DescribeParams(ParamVisitor& v)
{
    v.Float(Key::Acceleration, cfg.factor);
}

void Friction::OnLoaded()
{
    // A negative factor would reverse particles on every step. At 0.9 and 30 steps a second about
    // 4% of the speed is left after one second; above 1 particles gain speed.
    cfg.factor = std::max(cfg.factor, 0.0f);
}

// Once per step, whatever the step length.
void Friction::UpdateParticle(Particle& p, IRenderObj&)
{
    p.Velocity *= cfg.factor;
}

void Tornado::DescribeParams(ParamVisitor& v)
{
    v.Vector(Key::Pos, cfg.center);
    v.Vector(Key::Direction, cfg.axis);
    v.Float(Key::Rpm, cfg.rpm);
    v.Float(Key::MidRpm, cfg.midRpm);
    v.Float(Key::FinalRpm, cfg.finalRpm);
    v.Float(Key::MidPos, cfg.midPos);
}

void Tornado::OnLoaded()
{
    cfg.midPos = std::clamp(cfg.midPos, 0.0f, 1.0f);
    cfg.unitAxis = Normalized(cfg.axis);
    m_worldCenter = cfg.center;
}

// Needs OnLoaded first, for the unit axis and the clamped midPos. The speed runs linearly from rpm
// to midRpm at midPos, then on to finalRpm: 60, 120 and 0 with midPos 0.5 give 90 at a quarter of
// the life and 60 at three quarters.
void Tornado::ScaleTimes(int stepsPerSecond)
{
    Behavior::ScaleTimes(stepsPerSecond);
    const float m = cfg.midPos;
    for (int k = 0; k <= 20; ++k) {
        const float d = float(k) * 0.05f;
        // Testing m > 0 avoids 0 / 0 at k = 0. With m = 1 the first branch takes every entry, so 1
        // - m is never a zero divisor.
        const float rpm = m >= d && m > 0 ? cfg.rpm + (cfg.midRpm - cfg.rpm) * d / m
                                          : cfg.midRpm + (cfg.finalRpm - cfg.midRpm) * (d - m) / (1.0f - m);
        // The factor 0.10471976 is 2 pi / 60, from revolutions a minute to radians a second: 60
        // rpm at 30 steps a second turns 12 degrees a step.
        cfg.turns[k] = RotationAxisMatrix(cfg.unitAxis, rpm * 0.10471976f / float(stepsPerSecond));
    }
}

void Tornado::SetTransform(const Matrix4& instance, const Matrix4&)
{
    m_worldCenter = TransformPoint(cfg.center, instance);
}

// After the system moves the particle by its velocity, it lands on its position turned about the
// axis by one step's angle, keeping its motion along the axis.
void Tornado::UpdateParticle(Particle& p, IRenderObj& system)
{
    // Age 30 of 60 uses entry 10. A lifetime of 0 stays on entry 0, which also avoids the
    // division.
    const int k = p.Lifetime == 0 ? 0 : std::clamp(int(int64_t(p.Age) * 20 / p.Lifetime), 0, 20);
    const Vec3 c = p.Global ? m_worldCenter : cfg.center;
    const float dt = system.GetDt();
    const Vec3 target =
        TransformPoint(p.Position - c, cfg.turns[k]) + c + cfg.unitAxis * (dt * Dot(p.Velocity, cfg.unitAxis));
    // Swaps the motion the velocity would give for the turned one, so speed across the axis from
    // earlier behaviours is lost. The particle reaches target only if GetSimulFps is the inverse
    // of dt.
    const Vec3 predicted = p.Position + p.Velocity * dt;
    p.Velocity += (target - predicted) * float(system.GetSimulFps());
}

void RandomSpeed::DescribeParams(ParamVisitor& v)
{
    v.FloatRange(Key::Velocity, cfg.velocityMin, cfg.velocityMax);
}

// The direction comes from a cube of integers, not from a sphere.
void RandomSpeed::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    int32_t a = RandomRange(-50, 50);
    const int32_t b = RandomRange(-50, 50);
    const int32_t c = RandomRange(-50, 50);
    if (a == 0 && b == 0 && c == 0)
        a = 1;
    const Vec3 direction = Vec3{float(a), float(b), float(c)} * FastInvSqrt(float(a * a + b * b + c * c));
    const float speed = cfg.velocityMin + (cfg.velocityMax - cfg.velocityMin) * RandomUnit();
    p.Velocity += direction * speed;
}

void RandomSpeedSpray::DescribeParams(ParamVisitor& v)
{
    v.Vector(Key::Direction, cfg.direction);
    v.Float(Key::SprayAngle, cfg.sprayAngle);
    v.FloatRange(Key::Velocity, cfg.velocityMin, cfg.velocityMax);
}

void RandomSpeedSpray::OnLoaded()
{
    cfg.axis = Dot(cfg.direction, cfg.direction) < 0.01f ? Vec3{0, 0, 1} : Normalized(cfg.direction);
    // The helper only has to differ in direction from the axis; y replaces x when the axis lies
    // along x, where the cross product would vanish.
    const Vec3 helper = std::fabs(std::fabs(cfg.axis.x) - 1.0f) < 0.01f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    cfg.sideP = Normalized(Cross(cfg.axis, helper));
    cfg.sideQ = Normalized(Cross(cfg.axis, cfg.sideP));
    const float angle = std::clamp(cfg.sprayAngle, 0.0f, 180.0f);
    // A spray angle of 90 gives t = 1: one whole side vector tilts the velocity 45 degrees, both
    // together about 55, so the spray fills a square pyramid rather than a round cone.
    const float t = std::tan(angle * 0.5f * 0.017453292f);
    cfg.sideP *= t;
    cfg.sideQ *= t;
    m_worldAxis = cfg.axis;
    m_worldP = cfg.sideP;
    m_worldQ = cfg.sideQ;
}

void RandomSpeedSpray::SetTransform(const Matrix4& instance, const Matrix4&)
{
    m_worldAxis = RotateBy(cfg.axis, instance);
    m_worldP = RotateBy(cfg.sideP, instance);
    m_worldQ = RotateBy(cfg.sideQ, instance);
}

void RandomSpeedSpray::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    const bool world = p.Global;
    const float s = RandomSigned();
    const float g = RandomSigned();
    Vec3 v = Normalized((world ? m_worldAxis : cfg.axis) + (world ? m_worldP : cfg.sideP) * g +
                        (world ? m_worldQ : cfg.sideQ) * s);
    const float speed = cfg.velocityMin + (cfg.velocityMax - cfg.velocityMin) * RandomUnit();
    v *= FastInvSqrt(Dot(v, v));
    p.Velocity += v * speed;
}

void Wind::DescribeParams(ParamVisitor& v)
{
    v.Float(Key::Acceleration, cfg.strength);
}

void Wind::OnLoaded()
{
    cfg.strength = std::clamp(cfg.strength, 0.0f, 1.0f);
    m_wind = {};
}

namespace {

float Frac(float v)
{
    return v - std::floor(v);
}

// The weights add up to 1 and negative halves are cut off, so the sum stays within 0 to 1; the
// same holds for Waves2.
float Waves3(float s)
{
    return std::max(0.0f, std::sin(s * 1.0f) * (5.0f / 11.0f)) + std::max(0.0f, std::sin(s * 4.0f) * (4.0f / 11.0f)) +
           std::max(0.0f, std::sin(s * 7.0f) * (2.0f / 11.0f));
}

float Waves2(float s)
{
    return std::max(0.0f, std::sin(s * 3.0f) * (5.0f / 13.0f)) + std::max(0.0f, std::sin(s * 4.0f) * (8.0f / 13.0f));
}

float FieldAxis(float coordinate, float t)
{
    const float a = coordinate / 1024.0f;
    return Waves3(Frac((a * 50.0f + t) * 0.05f)) - Waves2(Frac(((1.0f - a) * 50.0f + t) * 0.05f));
}

} // namespace

Vec3 Wind::Field(float x, float y, int32_t timeMs)
{
    const float t = float(timeMs) * 0.001f;
    return Vec3{FieldAxis(x, t), FieldAxis(y, t), 0} * 0.1f;
}

void Wind::SetTransform(const Matrix4& instance, const Matrix4&)
{
    const Vec3 at = Translation(instance);
    m_wind = Field(at.x, at.y, SceneHost().GetFrameTimeMs()) * cfg.strength;
}

void Wind::UpdateParticle(Particle& p, IRenderObj&)
{
    // The step length is not applied: the one sample SetTransform took at the system's origin is
    // added whole on each step, so its effect grows with the step rate.
    if (p.Global)
        p.Velocity += m_wind;
}

void TerrainGradient::DescribeParams(ParamVisitor& v)
{
    v.Float(Key::PrevSpeedMul, cfg.velocityFactor);
    v.Float(Key::GradSpeedMul, cfg.slopeSpeed);
}

void TerrainGradient::OnLoaded()
{
    cfg.velocityFactor = std::max(cfg.velocityFactor, 0.0f);
}

// Downhill along the ground: g is perpendicular to the terrain normal.
void TerrainGradient::UpdateParticle(Particle& p, IRenderObj&)
{
    if (!p.Global)
        return;
    const Vec3 n = RealmQueries().GetTerrainNormal(ToMapPoint(p.Position));
    Vec3 g;
    // For the normal (0.6, 0, 0.8) g is (0.6, 0, -0.45) times slopeSpeed. The test keeps a nearly
    // vertical face from dividing by almost 0.
    if (std::fabs(n.z) > 0.0001f)
        g = Vec3{n.x, n.y, -(n.x * n.x + n.y * n.y) / n.z} * cfg.slopeSpeed;
    // On an even slope a factor below 1 lets the velocity settle at g / (1 - factor): 0.5 gives
    // twice g.
    p.Velocity = p.Velocity * cfg.velocityFactor + g;
}

} // namespace KR::Particles
