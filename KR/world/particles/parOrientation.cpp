/*
 * Sets how particles are turned when they are not to face the camera. The facing behaviours write
 * a normalized direction into the particle and raise its facing flag, at birth, on each update or
 * both. The constant-direction one leaves particles alone and changes the draw parameters of
 * emitters when the system is attached.
 */
#include "KR/world/particles/parOrientation.h"

#include "KR/world/particles/parHost.h"
#include "KR/world/particles/parSystem.h"

namespace KR::Particles {

namespace {

void Face(Particle& p, const Vec3& direction)
{
    p.Facing = direction;
    p.OrientFlags |= kOrientFacing;
}

} // namespace

void FaceMovement::UpdateParticle(Particle& p, IRenderObj&)
{
    Face(p, Normalized(p.Velocity));
}

void FacePoint::DescribeParams(ParamVisitor& v)
{
    v.Vector(Key::Center, cfg.point);
}

void FacePoint::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    Face(p, Normalized(cfg.point - p.Position));
}

void FacePoint::UpdateParticle(Particle& p, IRenderObj&)
{
    Face(p, Normalized(cfg.point - p.Position));
}

void FaceTerrain::UpdateParticle(Particle& p, IRenderObj&)
{
    // The surface query takes a map point, so a particle in the system's space is first moved into
    // the world.
    const Vec3 world = p.Global ? p.Position : TransformPoint(p.Position, m_instance);
    Face(p, RealmQueries().GetSurfaceNormal(ToMapPoint(world)));
}

void FaceDirection::DescribeParams(ParamVisitor& v)
{
    v.Vector(Key::Direction, cfg.direction);
}

void FaceDirection::InitParticle(Particle& p, ParticleVector&, Behavior*)
{
    Face(p, cfg.unitDirection);
}

void FaceDirection::UpdateParticle(Particle& p, IRenderObj&)
{
    Face(p, cfg.unitDirection);
}

void FaceAlongConstDir::DescribeParams(ParamVisitor& v)
{
    v.Vector(Key::Direction, cfg.direction);
}

void FaceAlongConstDir::OnAttached(IRenderObj& system)
{
    for (int i = 0; i < system.GetBehaviorCount(); ++i) {
        Behavior* behavior = system.GetBehavior(i);
        const EmitterRenderParams* params = behavior->GetRenderParams();
        if (!SharesBins(behavior->Bins) || !params)
            continue;
        // The getter gives read-only parameters, so a changed copy is written back; the other draw
        // settings of the emitter stay as they were.
        EmitterRenderParams changed = *params;
        changed.constDirection = cfg.unitDirection;
        changed.alongConstDir = true;
        behavior->SetRenderParams(changed);
    }
}

} // namespace KR::Particles
