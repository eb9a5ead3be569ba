#pragma once
// Behaviours that change particle velocities: constant acceleration, attraction to a point, damping,
// swirling about an axis, random start velocities, the world's wind field and sliding down the
// terrain. A point or direction is kept as read (for particles in the system's space) and as placed
// by the system's matrix (for particles in world space).
#include "KR/world/particles/parBehavior.h"

namespace KR::Particles {

struct GravityConfig {
    Vec3 direction;
    float acceleration = 0, initialVelocity = 0, maxVelocity = 0;
    int32_t global = 0;
    // From OnLoaded: the unit direction, its acceleration vector, and whether world-space particles
    // take the placed copies.
    Vec3 unitDirection, accelerationVector;
    bool worldCopies = true;
};

class Gravity final : public BehaviorOf<Gravity, Behavior::CategoryBirthUpdate, GravityConfig> {
public:
    const char* GetTypeName() const override { return "gravity"; }
    void OnLoaded() override;
    void SetTransform(const Matrix4& instance, const Matrix4& view) override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;
    void UpdateParticles(Particle* first, Particle* last, IRenderObj& system) override;
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;

private:
    bool UsesWorld(const Particle& p) const { return p.Global && cfg.worldCopies; }
    // Accelerates the particle by `step` (the acceleration over one step) unless it is at the limit.
    void Accelerate(Particle& p, const Vec3& direction, const Vec3& step) const;

    Vec3 m_worldDirection, m_worldAcceleration;
};

struct GravityWellConfig {
    Vec3 center;
    float acceleration = 0, initialVelocity = 0, maxVelocity = 0;
};

class GravityWell final : public BehaviorOf<GravityWell, Behavior::CategoryBirthUpdate, GravityWellConfig> {
public:
    const char* GetTypeName() const override { return "gravity-well"; }
    void OnLoaded() override { m_worldCenter = cfg.center; }
    void SetTransform(const Matrix4& instance, const Matrix4& view) override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;

private:
    Vec3 DirectionToCenter(const Particle& p) const;

    Vec3 m_worldCenter;
};

struct FrictionConfig {
    float factor = 0;
};

class Friction final : public BehaviorOf<Friction, Behavior::CategoryUpdate, FrictionConfig> {
public:
    const char* GetTypeName() const override { return "friction"; }
    void OnLoaded() override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

struct TornadoConfig {
    Vec3 center, axis;
    float rpm = 0, midRpm = 0, finalRpm = 0, midPos = 0;
    // From OnLoaded and ScaleTimes: the unit axis and the turn of one step at each twentieth of a
    // particle's life.
    Vec3 unitAxis;
    Matrix4 turns[21] = {};
};

class Tornado final : public BehaviorOf<Tornado, Behavior::CategoryUpdate, TornadoConfig> {
public:
    const char* GetTypeName() const override { return "tornado"; }
    void OnLoaded() override;
    void ScaleTimes(int stepsPerSecond) override;
    void SetTransform(const Matrix4& instance, const Matrix4& view) override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;

private:
    Vec3 m_worldCenter;
};

struct RandomSpeedConfig {
    float velocityMin = 0, velocityMax = 0;
};

class RandomSpeed final : public BehaviorOf<RandomSpeed, Behavior::CategoryBirth, RandomSpeedConfig> {
public:
    const char* GetTypeName() const override { return "random-speed"; }
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

struct RandomSpeedSprayConfig {
    Vec3 direction;
    float sprayAngle = 0;
    float velocityMin = 0, velocityMax = 0;
    // From OnLoaded: the unit axis and the two side vectors scaled by the tangent of half the angle.
    Vec3 axis, sideP, sideQ;
};

class RandomSpeedSpray final : public BehaviorOf<RandomSpeedSpray, Behavior::CategoryBirth, RandomSpeedSprayConfig> {
public:
    const char* GetTypeName() const override { return "random-speed-spray"; }
    void OnLoaded() override;
    void SetTransform(const Matrix4& instance, const Matrix4& view) override;
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;

private:
    Vec3 m_worldAxis, m_worldP, m_worldQ;
};

struct WindConfig {
    float strength = 1.0f;
};

class Wind final : public BehaviorOf<Wind, Behavior::CategoryUpdate, WindConfig> {
public:
    const char* GetTypeName() const override { return "wind"; }
    void OnLoaded() override;
    void SetTransform(const Matrix4& instance, const Matrix4& view) override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;

    // The wind field at a world position (metres) at a frame time (ms), before the strength.
    static Vec3 Field(float x, float y, int32_t timeMs);

protected:
    void DescribeParams(ParamVisitor& visitor) override;

private:
    Vec3 m_wind;
};

struct TerrainGradientConfig {
    float velocityFactor = 1.0f;
    float slopeSpeed = 0;
};

class TerrainGradient final : public BehaviorOf<TerrainGradient, Behavior::CategoryUpdate, TerrainGradientConfig> {
public:
    const char* GetTypeName() const override { return "terrain-gradient-velocity"; }
    void OnLoaded() override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

} // namespace KR::Particles
