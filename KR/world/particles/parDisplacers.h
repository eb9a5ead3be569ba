#pragma once
// Behaviours that decide where a particle is: the shape displacers move a newborn particle from the
// emission point onto a circle, a ring of points, a sphere shell, a line or the owner's polyline; the
// height displacers put it at the terrain, the water or the highest surface below it, at birth or
// at every step.
#include "KR/world/particles/parBehavior.h"

#include <vector>

namespace KR::Particles {

struct CircleConfig {
    Vec3 center, normal;
    float radius = 0, radiusInner = 0;
    // From OnLoaded: the two side vectors of the circle's plane.
    Vec3 sideP, sideQ;
};

// A scale of the placing matrix shrinks world-space particles' radii by its inverse: the offsets
// stay in the system's space.
class ShapePlacement {
protected:
    void Place(const Matrix4& instance, const Vec3& center);
    Vec3 CenterFor(const Particle& p, const Vec3& center) const { return p.Global ? m_worldCenter : center; }
    float ScaleFor(const Particle& p) const { return p.Global ? m_worldScale : 1.0f; }

    Vec3 m_worldCenter;
    float m_worldScale = 1.0f;
};

class DisplacerCircle final : public BehaviorOf<DisplacerCircle, Behavior::CategoryBirth, CircleConfig>,
                              private ShapePlacement {
public:
    const char* GetTypeName() const override { return "displacer-circle"; }
    void OnLoaded() override;
    void SetTransform(const Matrix4& instance, const Matrix4&) override { Place(instance, cfg.center); }
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

struct RingConfig {
    Vec3 center;
    float radius = 0;
    int32_t segments = 0;
};

// Successive newborn particles take successive points of a ring in the x-y plane.
class DisplacerCircleRegular final : public BehaviorOf<DisplacerCircleRegular, Behavior::CategoryBirth, RingConfig>,
                                     private ShapePlacement {
public:
    const char* GetTypeName() const override { return "displacer-circle-regular"; }
    void SetTransform(const Matrix4& instance, const Matrix4&) override { Place(instance, cfg.center); }
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;

private:
    int32_t m_counter = 0;
};

struct SphereConfig {
    Vec3 center;
    float radius = 0, radiusInner = 0;
};

class DisplacerSphere final : public BehaviorOf<DisplacerSphere, Behavior::CategoryBirth, SphereConfig>,
                              private ShapePlacement {
public:
    const char* GetTypeName() const override { return "displacer-sphere"; }
    void OnLoaded() override;
    void SetTransform(const Matrix4& instance, const Matrix4&) override { Place(instance, cfg.center); }
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;
};

struct LineConfig {
    Vec3 from, to;
};

class DisplacerLine final : public BehaviorOf<DisplacerLine, Behavior::CategoryBirth, LineConfig> {
public:
    const char* GetTypeName() const override { return "displacer-line"; }
    void OnLoaded() override;
    void SetTransform(const Matrix4& instance, const Matrix4& view) override;
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;

protected:
    void DescribeParams(ParamVisitor& visitor) override;

private:
    Vec3 m_worldFrom, m_worldTo;
};

// The points come from the owner's script member "polyline", read once on the game thread; the
// particle thread sees them from the next placement on. Clones start without points or owner.
class DisplacerPolyLine final : public BehaviorOf<DisplacerPolyLine, Behavior::CategoryBirth, NoConfig> {
public:
    const char* GetTypeName() const override { return "displacer-poly-line"; }
    void SetOwnerObject(KGE::GameObject* owner) override { m_owner = owner; }
    bool PrepareOnGameThread() override;
    void SetTransform(const Matrix4& instance, const Matrix4& view) override;
    void InitParticle(Particle& p, ParticleVector& particles, Behavior* emitter) override;

private:
    struct Point {
        Vec3 local, world;
        float distance = 0; // along the polyline from the first point
    };

    void Load();

    KGE::GameObject* m_owner = nullptr;
    std::vector<Point> m_front, m_back;
    bool m_bSwapPending = false;
};

struct HeightConfig {
    float offsetMin = 0, offsetMax = 0;
};

// The heights of the current realm, in world units.
struct TGetTerrainHeight {
    static int32_t Height(const KSL::Point& p);
};
struct TGetWaterHeight {
    static int32_t Height(const KSL::Point& p);
};
struct TGetSurfaceHeight {
    static int32_t Height(const KSL::Point& p);
};

// Puts a particle at the height of `Policy` plus its own offset: once at birth, or at every step
// with `kEveryStep`.
template <class Derived, class Policy, bool kEveryStep>
class Displacer
    : public BehaviorOf<Derived, kEveryStep ? Behavior::CategoryBirthUpdate : Behavior::CategoryBirth, HeightConfig> {
public:
    void SetTransform(const Matrix4& instance, const Matrix4&) override { m_instance = instance; }
    void InitParticle(Particle& p, ParticleVector&, Behavior*) override
    {
        p.SurfaceOffset = this->cfg.offsetMin + (this->cfg.offsetMax - this->cfg.offsetMin) * RandomUnit();
        Apply(p);
    }
    void UpdateParticle(Particle& p, IRenderObj&) override
    {
        if constexpr (kEveryStep)
            Apply(p);
    }

protected:
    void DescribeParams(ParamVisitor& v) override
    {
        v.FloatRange(Key::Distance, this->cfg.offsetMin, this->cfg.offsetMax);
    }

private:
    void Apply(Particle& p) const
    {
        const Vec3 world = p.Global ? p.Position : TransformPoint(p.Position, m_instance);
        const float z = float(Policy::Height(ToMapPoint(world))) * 0.01f + p.SurfaceOffset;
        p.Position.z = p.Global ? z : z - Translation(m_instance).z;
    }

    Matrix4 m_instance = IdentityMatrix();
};

class DisplacerTerrainBirth final : public Displacer<DisplacerTerrainBirth, TGetTerrainHeight, false> {
public:
    const char* GetTypeName() const override { return "displacer-terrain-birth"; }
};
class DisplacerWaterBirth final : public Displacer<DisplacerWaterBirth, TGetWaterHeight, false> {
public:
    const char* GetTypeName() const override { return "displacer-water-birth"; }
};
class DisplacerSurfaceBirth final : public Displacer<DisplacerSurfaceBirth, TGetSurfaceHeight, false> {
public:
    const char* GetTypeName() const override { return "displacer-surface-birth"; }
};
class DisplacerTerrain final : public Displacer<DisplacerTerrain, TGetTerrainHeight, true> {
public:
    const char* GetTypeName() const override { return "displacer-terrain"; }
};
class DisplacerWater final : public Displacer<DisplacerWater, TGetWaterHeight, true> {
public:
    const char* GetTypeName() const override { return "displacer-water"; }
};
class DisplacerSurface final : public Displacer<DisplacerSurface, TGetSurfaceHeight, true> {
public:
    const char* GetTypeName() const override { return "displacer-surface"; }
};

} // namespace KR::Particles
