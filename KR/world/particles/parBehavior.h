#pragma once
// The base of every particle behaviour: the activity window over a system's local steps, the bin
// mask that chooses the particles it acts on, its place in its system, and the operations a system
// calls on it while loading, placing and stepping. Times are milliseconds while a definition is
// read and simulation steps after ScaleTimes.
#include "KR/world/particles/parDefinition.h"
#include "KR/world/particles/parParticle.h"
#include "KR/world/particles/parRenderParams.h"
#include "KSL/math/crPoint.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KGE {
class GameObject;
}
namespace KSL {
class IXmlElement;
}

namespace KR::Particles {

class IRenderObj;

class Behavior {
public:
    enum Category : int { CategoryEmitter = 0, CategoryUpdate = 1, CategoryBirth = 2, CategoryBirthUpdate = 3 };

    Behavior() = default;
    Behavior(const Behavior&) = delete;
    Behavior& operator=(const Behavior&) = delete;
    virtual ~Behavior() = default;

    virtual int GetCategory() const = 0;
    virtual const char* GetTypeName() const = 0;
    // A new behaviour of the same class with the same parameters.
    virtual Behavior* Clone() const = 0;
    // Takes over the parameters (not the run-time state) of a behaviour of the same class; a
    // behaviour of another class is ignored.
    virtual void CopyParams(const Behavior& source) = 0;
    // Validates and precomputes once the behaviour's element has ended.
    virtual void OnLoaded() {}
    virtual void Emit(ParticleVector& /*particles*/, int /*localStep*/) {}
    virtual void UpdateParticle(Particle& /*p*/, IRenderObj& /*system*/) {}
    // UpdateParticle on each particle of [first, last) that shares the behaviour's bins.
    virtual void UpdateParticles(Particle* first, Particle* last, IRenderObj& system) = 0;
    virtual void InitParticle(Particle& /*p*/, ParticleVector& /*particles*/, Behavior* /*emitter*/) {}
    virtual void OnParticleDeath() {}
    virtual void SetTransform(const Matrix4& /*instance*/, const Matrix4& /*view*/) {}
    // Work that needs the game thread; true once nothing is left to do.
    virtual bool PrepareOnGameThread() { return true; }
    // Once the whole definition is read.
    virtual void OnAttached(IRenderObj& /*system*/) {}
    virtual int GetPresimTime() const { return 0; }
    virtual bool IsGameTimeAnimated() const { return false; }
    virtual const EmitterRenderParams* GetRenderParams() const { return nullptr; }
    virtual void SetRenderParams(const EmitterRenderParams& /*params*/) {}
    // Converts the times from milliseconds to steps of a system running `stepsPerSecond`.
    virtual void ScaleTimes(int stepsPerSecond);
    virtual void SetOwnerObject(KGE::GameObject* /*owner*/) {}

    // Reads one parameter element of the definition; what it could not read, to be named to the
    // definition's author: an element none of the behaviour's parameters has (it is passed by) and
    // values that do not read (their parameters keep the values they had).
    std::vector<std::string> ReadElement(KSL::IXmlElement& element);
    // Every parameter the definition gives: the base ones, then the class's own.
    void VisitParams(ParamVisitor& visitor);
    // Whether the behaviour acts at the system's local step; moves on to the next period when due.
    bool IsActive(int localStep);
    bool SharesBins(uint32_t bins) const { return (Bins & bins) != 0; }

    int32_t TimeStart = 0;
    int32_t TimeStop = -1;  // exclusive; -1 never stops
    int32_t TimePeriod = 0; // 0 no repetition
    int32_t PeriodOrigin = 0;
    int32_t PeriodOffset = 0;
    int32_t PercentPeriod = 0;
    uint32_t Bins = 0;
    IRenderObj* Owner = nullptr;
    int32_t Index = 0;
    int32_t EmitterNumber = -1;

protected:
    virtual void DescribeParams(ParamVisitor& /*visitor*/) {}
    void CopyBaseParams(const Behavior& source);
};

// Clone and CopyParams of a class that keeps everything a definition decides in `cfg`.
template <class Derived, int kCategory, class Config>
class BehaviorOf : public Behavior {
public:
    int GetCategory() const override { return kCategory; }
    Behavior* Clone() const override
    {
        auto* clone = new Derived();
        clone->CopyParams(*this);
        return clone;
    }
    // The class's own update is called directly, so that it is inlined into the loop.
    void UpdateParticles(Particle* first, Particle* last, IRenderObj& system) override
    {
        for (; first != last; ++first)
            if (SharesBins(first->Bins))
                static_cast<Derived*>(this)->Derived::UpdateParticle(*first, system);
    }
    void CopyParams(const Behavior& source) override
    {
        if (auto* same = dynamic_cast<const Derived*>(&source)) {
            CopyBaseParams(source);
            cfg = same->cfg;
        }
    }

    Config cfg;
};

// The configuration of a behaviour that has no parameters of its own.
struct NoConfig {};

// Draws of the global generator: U in [0, 1) in steps of 2^-20, S = 2U - 1.
float RandomUnit();
float RandomSigned();
// a + (next mod (b - a)) for a < b, else a.
int32_t RandomRange(int32_t a, int32_t b);

// The map point (world units) of a position in metres: trunc(metres × 100 + 0.1) per axis.
KSL::Point ToMapPoint(const Vec3& metres);

} // namespace KR::Particles
