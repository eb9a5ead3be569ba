/*
 * Answers every particle call with a fixed result: a load is finished at once, a lookup fails and
 * creation gives null. The detail level is the one state kept, in an atomic so that threads can
 * set and read it without a lock.
 */
#include "KR/world/parParticles.h"

#include "KR/dev/device/krRenderTrace.h"

#include <atomic>

namespace KR::Particles {

namespace {

std::atomic<int> s_detail{0};

class ImmediateLoad final : public KSL::IProgressiveLoad {
public:
    void Begin() override {}
    bool Step() override { return false; }
    bool IsDone() override { return true; }
    void End() override {}
};

} // namespace

void Tick() {}
void Update()
{
    RenderTrace::Step("Particles::Update");
}
void ResetInstances() {}
void ResetCounters() {}

KSL::IProgressiveLoad* CreateProgressiveLoad(const char*)
{
    return new ImmediateLoad();
}

void ReloadAll() {}

int GetParticleDetail()
{
    return s_detail;
}

void SetParticleDetail(int detail)
{
    s_detail = detail;
}

bool HasParticleSystem(const char*)
{
    return false;
}

ParticleSystem* CreateParticleSystem(KSL::StrID)
{
    return nullptr;
}

void Done()
{
    RenderTrace::Step("Particles::Done");
}

} // namespace KR::Particles
