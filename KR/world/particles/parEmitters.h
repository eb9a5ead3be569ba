#pragma once
// How particles come into being: the emitter (its rate, thinned by the detail level and the camera
// distance and capped by its live-particle limit, the start values of a newborn particle and how its
// particles are drawn), and the two behaviours that link particles to each other: emanate starts a
// newborn particle from a living one, rename moves a particle into other bins during its life.
#include "KR/world/particles/parBehavior.h"

namespace KR::Particles {

constexpr int32_t kMaxLiveParticles = 100000;

struct EmitterConfig {
    bool enabled = true;
    int32_t maxLiveCount = 0;
    float partsPerSec = 0;
    float lodModifier = 1.0f;
    bool gameTimeAnimated = false;
    int32_t lifetimeMin = 0, lifetimeMax = 0; // ms while read, steps after ScaleTimes; 0 never dies
    Vec3 position;
    float sizeMin = 0, sizeMax = 0;
    int32_t alphaMin = 0, alphaMax = 0;
    float startAngleMin = 0, startAngleMax = 0;
    EmitterRenderParams render;
    // The rate as last computed for a detail level; copied with the parameters.
    int32_t cachedDetail = -1;
    float effectiveRate = 0;
    int32_t wholeCount = 0;
    float fraction = 0;
    float accumulator = 0;
};

class PlainEmitter final : public BehaviorOf<PlainEmitter, Behavior::CategoryEmitter, EmitterConfig> {
public:
    PlainEmitter();
    const char* GetTypeName() const override { return "emitter"; }
    void OnLoaded() override;
    void Emit(ParticleVector& particles, int localStep) override;
    void OnParticleDeath() override { --m_liveCount; }
    void SetTransform(const Matrix4& instance, const Matrix4& view) override;
    int GetPresimTime() const override { return cfg.render.presimMs; }
    bool IsGameTimeAnimated() const override { return cfg.gameTimeAnimated; }
    const EmitterRenderParams* GetRenderParams() const override { return &cfg.render; }
    void SetRenderParams(const EmitterRenderParams& params) override { cfg.render = params; }
    void ScaleTimes(int stepsPerSecond) override;

    // The particles to create at a local step; advances the fraction accumulator.
    int CountForStep(int localStep);
    int GetLiveCount() const { return m_liveCount; }
    float GetDistanceFactor() const { return m_distanceFactor; }

protected:
    void DescribeParams(ParamVisitor& visitor) override;

private:
    void UpdateRate();
    void InitNewborn(Particle& p, int localStep);

    int32_t m_liveCount = 0;
    float m_appliedLodModifier = 1.0f;
    float m_distanceFactor = -1.0f;
    float m_appliedDistanceFactor = -1.0f;
    Matrix4 m_instance = IdentityMatrix();
    Vec3 m_worldPosition;
};

struct EmanateConfig {
    uint32_t targetBins = 0;
    bool copyPosition = true, copyAngle = true, copySize = false, copyVelocity = false, copyAngularVelocity = false,
         copyColor = false, copyAlpha = false;
};

class Emanate final : public BehaviorOf<Emanate, Behavior::CategoryBirth, EmanateConfig> {
public:
    const char* GetTypeName() const override { return "emanate"; }
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

struct RenameConfig {
    float lifeFraction = 0;
    uint32_t removeBins = 0, addBins = 0;
    int32_t resetAge = 0;
};

class Rename final : public BehaviorOf<Rename, Behavior::CategoryUpdate, RenameConfig> {
public:
    const char* GetTypeName() const override { return "rename"; }
    void OnLoaded() override;
    void UpdateParticle(Particle& p, IRenderObj& system) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

} // namespace KR::Particles
