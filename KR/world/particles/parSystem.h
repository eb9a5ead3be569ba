#pragma once
// A particle system: an ordered list of behaviours with the particles they create and move. The
// same class is a definition (built from a file, owned by the particle manager, never stepped) and
// a live instance (a clone of a definition, placed by its owner and stepped at a fixed rate by the
// thread "Particles").
#include "KR/world/particles/parBehavior.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace KR::Particles {

// A system holds at most this many behaviours.
constexpr int kMaxBehaviors = 80;

class IRenderObj {
public:
    // Hands the instance to the manager, which deletes it at its next simulation pass; a second
    // call does nothing.
    virtual void Release() = 0;
    virtual ~IRenderObj() = default;
    // Takes ownership.
    virtual void AddBehavior(Behavior* behavior) = 0;
    virtual IRenderObj* Clone() = 0;
    virtual void ReloadFrom(IRenderObj& system) = 0;
    virtual void ResyncWithDefinition() = 0;
    // False only while the instance has no transform.
    virtual bool Step(int step, int timeMs) = 0;
    virtual void BirthBehaviours(Particle& p) = 0;
    virtual void SetStartStep(int step) = 0;
    virtual void SetCreateTime(int timeMs) = 0;
    virtual void SetSimulFps(int stepsPerSecond) = 0;
    virtual int GetLocalStep() = 0;
    virtual int GetStartStep() = 0;
    virtual int GetCreateTime() = 0;
    virtual int GetSimulFps() = 0;
    virtual float GetDt() = 0;
    virtual bool IsGameTimeAnimated() = 0;
    virtual void Stop(bool fade) = 0;
    virtual ParticleVector& GetParticles() = 0;
    virtual int GetTime() = 0;
    virtual int GetPrevTime() = 0;
    // 0 finished, 1 ending or between emissions, 2 emitting for ever.
    virtual int GetAliveState() = 0;
    virtual int GetBehaviorCount() = 0;
    virtual Behavior* GetBehavior(int index) = 0;
    virtual void AttachBehaviours() = 0;
    // 3 as created, 4 reloaded with the same structure, 5 rebuilt by a reload.
    virtual int GetChangeState() = 0;
    virtual void ResetChangeState() = 0;
    virtual int GetParticleCount() = 0;
    virtual void SetTransform(const Matrix4& instance, const Matrix4& view) = 0;
    virtual Matrix4 GetTransform() = 0;
    virtual Vec3 GetMovement() = 0;
    virtual void NumberEmitters() = 0;
    virtual int GetEmitterGroups() = 0;
    virtual int GetEmitterNumber(int behaviorIndex) = 0;
    virtual int GetBehaviorEmitterNumber(Behavior* behavior) = 0;
    // Removes particles so that about keep / of of them remain, evenly spread.
    virtual void ThinParticles(int keep, int of) = 0;
    virtual void SetOwnerObject(KGE::GameObject* owner) = 0;
    virtual bool IsPrepared() = 0;
    // Metres.
    virtual void SetPos(float x, float y, float z) = 0;
    virtual void SetRain() = 0;
    virtual bool IsRain() = 0;
};

// Whether two emitters may share a render group; installed by the particle renderer.
using EmitterCompatibility = bool (*)(const Behavior& a, const Behavior& b);
void SetEmitterCompatibility(EmitterCompatibility test);

class RenderObj final : public IRenderObj {
public:
    RenderObj();
    ~RenderObj() override;

    void Release() override;
    void AddBehavior(Behavior* behavior) override;
    IRenderObj* Clone() override;
    void ReloadFrom(IRenderObj& system) override;
    void ResyncWithDefinition() override;
    bool Step(int step, int timeMs) override;
    void BirthBehaviours(Particle& p) override;
    void SetStartStep(int step) override { m_startStep = step; }
    void SetCreateTime(int timeMs) override { m_createTime = timeMs; }
    void SetSimulFps(int stepsPerSecond) override;
    int GetLocalStep() override { return m_localStep; }
    int GetStartStep() override { return m_startStep; }
    int GetCreateTime() override { return m_createTime; }
    int GetSimulFps() override { return m_rate; }
    float GetDt() override { return m_dt; }
    bool IsGameTimeAnimated() override { return m_bGameTimeAnimated; }
    void Stop(bool fade) override;
    ParticleVector& GetParticles() override { return m_particles; }
    int GetTime() override { return m_time; }
    int GetPrevTime() override { return m_prevTime; }
    int GetAliveState() override { return m_aliveState; }
    int GetBehaviorCount() override { return int(m_behaviors.size()); }
    Behavior* GetBehavior(int index) override;
    void AttachBehaviours() override;
    int GetChangeState() override { return m_changeState; }
    void ResetChangeState() override { m_changeState = 3; }
    int GetParticleCount() override { return int(m_particles.size()); }
    void SetTransform(const Matrix4& instance, const Matrix4& view) override;
    Matrix4 GetTransform() override { return m_transform; }
    Vec3 GetMovement() override { return m_movement; }
    void NumberEmitters() override;
    int GetEmitterGroups() override { return m_emitterGroups; }
    int GetEmitterNumber(int behaviorIndex) override;
    int GetBehaviorEmitterNumber(Behavior* behavior) override { return behavior ? behavior->EmitterNumber : -1; }
    void ThinParticles(int keep, int of) override;
    void SetOwnerObject(KGE::GameObject* owner) override;
    bool IsPrepared() override;
    void SetPos(float x, float y, float z) override;
    void SetRain() override { m_bRain = true; }
    bool IsRain() override { return m_bRain; }

    // Steps whole steps of 1000 / rate ms until the next one would lie after `clock`; a clock more
    // than five seconds ahead, or set back past the next step, restarts from the clock instead of
    // replaying or waiting out the gap.
    void CatchUp(int clock);
    // Placed by a script and owned by nobody: the manager releases it when the game state ends.
    bool IsPlaced() const { return m_bPlaced; }
    Vec3 GetPlacedPosition() const { return m_placedPos; }
    // A new owner of a placed instance releases it itself.
    void TakeOwnership();
    // Set once the manager has the instance in its release list.
    bool m_bReleased = false;

private:
    void Presimulate(int durationMs, int endTimeMs);
    void KillParticle(size_t index);
    int ComputeAliveState() const;
    bool SameStructure(RenderObj& other);
    void DeleteBehaviors();

    std::vector<Behavior*> m_behaviors;
    std::vector<Behavior*> m_activeEmitters, m_activeBirth, m_activeUpdate;
    IRenderObj* m_pDefinition = nullptr;
    ParticleVector m_particles;
    int32_t m_startStep = 0;
    int32_t m_createTime = 0;
    int32_t m_time = 0, m_prevTime = 0;
    int32_t m_localStep = 0;
    int32_t m_rate = 20;
    float m_dt = 0.05f;
    bool m_bEmitting = true;
    int32_t m_changeState = 3;
    int32_t m_emitterGroups = 0;
    bool m_bHasGlobalEmitter = false;
    Matrix4 m_transform = IdentityMatrix();
    Vec3 m_prevOrigin;
    Vec3 m_movement;
    bool m_bHasTransform = false;
    int32_t m_presimMs = 0;
    bool m_bGameTimeAnimated = false;
    Vec3 m_placedPos;
    bool m_bPlaced = false;
    bool m_bRain = false;
    // Written by the particle thread's steps, read by the frame builder.
    std::atomic<int32_t> m_aliveState{0};
};

// Written once per simulation pass by the particle thread; read by behaviours on that thread.
struct RainValues {
    float offset = 0;
    int32_t angle = 0; // degrees
    float slant = 0;
    float intensity = 0;
};
extern RainValues g_Rain;
// From kr.RainOffset, kr.RainIntensity and the camera's frame matrix.
void UpdateRainValues(const Matrix4& cameraMatrix);

} // namespace KR::Particles
