#pragma once
// Behaviours that tell the renderer to draw a particle otherwise than facing the camera: facing a
// direction of its own (OrientFlags bit 1, renewed every step), stretched along its movement (bit 2),
// or, for a whole emitter, along one constant direction.
#include "KR/world/particles/parBehavior.h"

namespace KR::Particles {

class FaceMovement final : public BehaviorOf<FaceMovement, Behavior::CategoryUpdate, NoConfig> {
public:
    const char* GetTypeName() const override { return "face-movement"; }
    void UpdateParticle(Particle& p, IRenderObj& system) override;
};

struct PointConfig {
    Vec3 point;
};

// The same point serves particles in the system's space and in world space.
class FacePoint final : public BehaviorOf<FacePoint, Behavior::CategoryBirthUpdate, PointConfig> {
public:
    const char* GetTypeName() const override { return "face-point"; }
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

class FaceTerrain final : public BehaviorOf<FaceTerrain, Behavior::CategoryUpdate, NoConfig> {
public:
    const char* GetTypeName() const override { return "face-terrain"; }
    void SetTransform(const Matrix4& instance, const Matrix4&) override { m_instance = instance; }
    void UpdateParticle(Particle& p, IRenderObj& system) override;

private:
    Matrix4 m_instance = IdentityMatrix();
};

struct DirectionConfig {
    Vec3 direction;
    Vec3 unitDirection; // from OnLoaded
};

class FaceDirection final : public BehaviorOf<FaceDirection, Behavior::CategoryBirthUpdate, DirectionConfig> {
public:
    const char* GetTypeName() const override { return "face-direction"; }
    void OnLoaded() override { cfg.unitDirection = Normalized(cfg.direction); }
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

// Acts on the emitters whose bins meet its own, not on particles.
class FaceAlongConstDir final : public BehaviorOf<FaceAlongConstDir, Behavior::CategoryBirth, DirectionConfig> {
public:
    const char* GetTypeName() const override { return "face-along-const-dir"; }
    void OnLoaded() override { cfg.unitDirection = Normalized(cfg.direction); }
    void OnAttached(IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

class FaceAlongMovement final : public BehaviorOf<FaceAlongMovement, Behavior::CategoryUpdate, NoConfig> {
public:
    const char* GetTypeName() const override { return "face-along-movement"; }
    void UpdateParticle(Particle& p, IRenderObj&) override { p.OrientFlags |= kOrientAlongMovement; }
};

} // namespace KR::Particles
