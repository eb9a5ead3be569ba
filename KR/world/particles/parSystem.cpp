/*
 * Steps a particle system at a fixed rate, and copies or reloads its behaviours from a definition.
 * CatchUp turns a clock in milliseconds into calls of Step, which sorts the active behaviours by
 * category, lets the emitters run, then kills, ages and moves the particles and passes the update
 * behaviours over them. The active lists are rebuilt by each step, so BirthBehaviours works with
 * the selection of the latest one. Step does nothing until SetTransform has been called.
 */
#include "KR/world/particles/parSystem.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/world/particles/parParticles.h"
#include "KSL/core/crDebug.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KR::Particles {

RainValues g_Rain;

namespace {

// While this is null, NumberEmitters gives each emitter a group of its own.
EmitterCompatibility s_compatibility = nullptr;

// Enough for a step of at least a millisecond, so that catching up always moves time on.
int ClampRate(int stepsPerSecond)
{
    // The lower bound of 1 also keeps the divisions by the rate away from zero.
    return std::clamp(stepsPerSecond, 1, 1000);
}

// The product is formed in 64 bits and the quotient drops the fraction: 130 ms at 20 steps per
// second give 2600 / 1000 = 2 steps.
int32_t MsToSteps(int64_t ms, int rate)
{
    return int32_t(std::clamp<int64_t>(ms * rate / 1000, INT32_MIN, INT32_MAX));
}

} // namespace

void SetEmitterCompatibility(EmitterCompatibility test)
{
    s_compatibility = test;
}

RenderObj::RenderObj()
{
    SetSimulFps(cv::kr_DefaultParticleSimulFps);
    m_particles.reserve(128);
}

RenderObj::~RenderObj()
{
    DeleteBehaviors();
}

void RenderObj::DeleteBehaviors()
{
    // The active lists hold the same pointers as m_behaviors, so they are emptied along with it.
    for (Behavior* behavior : m_behaviors)
        delete behavior;
    m_behaviors.clear();
    m_activeEmitters.clear();
    m_activeBirth.clear();
    m_activeUpdate.clear();
}

void RenderObj::Release()
{
    UnregisterRenderObj(this);
}

void RenderObj::SetSimulFps(int stepsPerSecond)
{
    m_rate = ClampRate(stepsPerSecond);
    m_dt = 1.0f / float(m_rate);
}

// Ownership passes with the call, so a refused behaviour is deleted here and the caller must not
// touch the pointer afterwards.
void RenderObj::AddBehavior(Behavior* behavior)
{
    if (!behavior)
        return;
    const bool emitter = behavior->GetCategory() == Behavior::CategoryEmitter;
    const EmitterRenderParams* params = behavior->GetRenderParams();
    if (emitter && !params) {
        delete behavior;
        return;
    }
    if (m_behaviors.size() >= size_t(kMaxBehaviors)) {
        KSL_ERROR(KSL::g_catDebug, "A particle system holds at most %d behaviours; \"%s\" is dropped", kMaxBehaviors,
                  behavior->GetTypeName());
        delete behavior;
        return;
    }
    if (emitter) {
        if (params->global)
            m_bHasGlobalEmitter = true;
        // The rate belongs to the whole system: with several emitters, the last one added decides
        // it.
        SetSimulFps(params->simulFps);
    }
    behavior->Owner = this;
    // The index is the position in the list. Behaviours are only removed all together, so it stays
    // valid for as long as the behaviour lives.
    behavior->Index = int32_t(m_behaviors.size());
    m_behaviors.push_back(behavior);
    if (emitter) {
        // The longest presimulation among the emitters counts for the system.
        m_presimMs = std::max(m_presimMs, behavior->GetPresimTime());
        if (behavior->IsGameTimeAnimated())
            m_bGameTimeAnimated = true;
    }
}

IRenderObj* RenderObj::Clone()
{
    auto* clone = new RenderObj();
    // AddBehavior derives the rate, the presimulation time and the flags anew from the copies;
    // only what it does not derive is copied below. OnAttached is not called here, so that is left
    // to the caller.
    for (Behavior* behavior : m_behaviors)
        clone->AddBehavior(behavior->Clone());
    clone->m_pDefinition = this;
    clone->m_emitterGroups = m_emitterGroups;
    clone->m_bRain = m_bRain;
    return clone;
}

// Compares the lists position by position, as reordered behaviours count as a different structure.
// An emitter without render parameters also gives false, which leads ReloadFrom to rebuild.
bool RenderObj::SameStructure(RenderObj& other)
{
    if (m_behaviors.size() != other.m_behaviors.size())
        return false;
    for (size_t i = 0; i < m_behaviors.size(); ++i) {
        Behavior* a = m_behaviors[i];
        Behavior* b = other.m_behaviors[i];
        if (strcmp(a->GetTypeName(), b->GetTypeName()) != 0 || a->Bins != b->Bins)
            return false;
        if (a->GetCategory() != Behavior::CategoryEmitter)
            continue;
        const EmitterRenderParams* pa = a->GetRenderParams();
        const EmitterRenderParams* pb = b->GetRenderParams();
        if (!pa || !pb || pa->texture != pb->texture || pa->blendMode != pb->blendMode || pa->global != pb->global)
            return false;
    }
    return true;
}

void RenderObj::ReloadFrom(IRenderObj& system)
{
    auto* source = dynamic_cast<RenderObj*>(&system);
    if (!source)
        return;
    if (SameStructure(*source)) {
        // Equal positions hold equal types here, so parameters are copied pairwise and the living
        // particles keep valid emitter indices.
        for (size_t i = 0; i < m_behaviors.size(); ++i)
            m_behaviors[i]->CopyParams(*source->m_behaviors[i]);
        m_changeState = 4;
    } else {
        DeleteBehaviors();
        m_bHasGlobalEmitter = false;
        for (Behavior* behavior : source->m_behaviors)
            AddBehavior(behavior->Clone());
        AttachBehaviours();
        m_changeState = 5;
        // The particles carry indices into the old list, which may now mean another behaviour or
        // none, and the emitters they belonged to are already deleted.
        m_particles.clear();
    }
    m_emitterGroups = source->m_emitterGroups;
}

void RenderObj::ResyncWithDefinition()
{
    if (m_pDefinition)
        ReloadFrom(*m_pDefinition);
}

bool RenderObj::Step(int step, int timeMs)
{
    if (!m_bHasTransform)
        return false;
    const Vec3 origin = Translation(m_transform);
    // A zero vector stands for "no previous position"; without this test the first step would
    // report the whole distance from the world origin as movement.
    if (!(m_prevOrigin == Vec3{}))
        m_movement = origin - m_prevOrigin;
    m_prevOrigin = origin;

    // kr.ParticlesMaxPresimTime bounds the presimulation as well as the catch-up, so that no
    // definition runs a system for minutes at its first step.
    if (m_presimMs != 0) {
        const int64_t limit = cv::kr_ParticlesMaxPresimTime;
        const int catchUp = int(std::min<int64_t>(int64_t(timeMs) - m_createTime, limit));
        // With a presimulation of 2000 ms, an age of 3000 ms and a limit of 2500 ms, catchUp is
        // 2500 and so is the amount.
        const int amount = int(std::min<int64_t>(std::max(m_presimMs, catchUp), limit));
        // Cleared before the call, because Presimulate calls Step again and would otherwise
        // recurse without end.
        m_presimMs = 0;
        if (amount > 1000 / m_rate)
            Presimulate(amount, timeMs);
    }

    // Set only after the presimulation, whose nested steps overwrite the local step and the time.
    m_localStep = step - m_startStep;
    m_prevTime = m_time;
    m_time = timeMs;

    m_activeEmitters.clear();
    m_activeBirth.clear();
    m_activeUpdate.clear();
    for (Behavior* behavior : m_behaviors) {
        if (!behavior->IsActive(m_localStep))
            continue;
        switch (behavior->GetCategory()) {
        case Behavior::CategoryEmitter: m_activeEmitters.push_back(behavior); break;
        case Behavior::CategoryUpdate: m_activeUpdate.push_back(behavior); break;
        case Behavior::CategoryBirth: m_activeBirth.push_back(behavior); break;
        default:
            m_activeBirth.push_back(behavior);
            m_activeUpdate.push_back(behavior);
            break;
        }
    }

    // Whatever the emitters add to m_particles goes through the loop below in this same step.
    if (m_bEmitting)
        for (Behavior* emitter : m_activeEmitters)
            emitter->Emit(m_particles, m_localStep);

    // Blocks small enough to stay in the first-level cache while each behaviour passes over them.
    // A behaviour changes only the particle it is given, so passing each behaviour over a block gives
    // the same particles as taking each particle through every behaviour in turn; the one exception
    // is a rename's emanating birth, which may copy a later particle of its block already moved.
    // Large systems outgrow the caches, so the next block is requested from memory in shares, one
    // before the step of a block and one before each behaviour's pass: it arrives while the
    // behaviours compute rather than when the next step waits for it.
    constexpr size_t kBlock = 16;
    // The block size divided by the number of requests, rounded up: with 3 update behaviours 19 /
    // 4 = 4, and 4 requests of 4 cover the 16 particles.
    const size_t share = (kBlock + m_activeUpdate.size()) / (m_activeUpdate.size() + 1);
    size_t requested = kBlock;
    auto requestAhead = [&] {
        for (const size_t end = std::min(requested + share, m_particles.size()); requested < end; ++requested)
            __builtin_prefetch(&m_particles[requested], 1);
    };
    for (size_t i = 0; i < m_particles.size();) {
        const size_t begin = i;
        requestAhead();
        while (i < m_particles.size() && i - begin < kBlock) {
            Particle& p = m_particles[i];
            // A lifetime of 0 means no end. The test precedes the ageing, so a particle that
            // starts at age 0 with lifetime 3 is moved by three steps and removed by the fourth.
            if (p.Lifetime != 0 && p.Age >= p.Lifetime) {
                KillParticle(i);
                // The index stays, since the former last particle now sits here and needs the same
                // test.
                continue;
            }
            ++p.Age;
            p.Position += p.Velocity * m_dt;
            p.Angle += p.AngularVelocity * m_dt;
            p.OrientFlags = 0;
            ++i;
        }
        // If all the remaining particles died, begin equals i and the behaviours get an empty
        // range.
        Particle* block = m_particles.data();
        for (Behavior* behavior : m_activeUpdate) {
            requestAhead();
            behavior->UpdateParticles(block + begin, block + i, *this);
        }
    }
    m_aliveState = ComputeAliveState();
    return true;
}

// Kept in the order of the file: the last particle takes the dead one's place.
void RenderObj::KillParticle(size_t index)
{
    // The emitter is told first, while the slot still holds the dead particle's index.
    const int emitter = m_particles[index].EmitterIndex;
    if (emitter >= 0 && size_t(emitter) < m_behaviors.size())
        m_behaviors[size_t(emitter)]->OnParticleDeath();
    m_particles[index] = m_particles.back();
    m_particles.pop_back();
}

int RenderObj::ComputeAliveState() const
{
    const int remaining = m_particles.empty() ? 0 : 1;
    if (!m_bEmitting)
        return remaining;
    // The first emitter that settles the answer ends the search. One that stops at step 40 gives 1
    // up to and including that step, even with no particle alive.
    for (Behavior* emitter : m_behaviors) {
        if (emitter->GetCategory() != Behavior::CategoryEmitter)
            continue;
        if (emitter->TimePeriod == 0 && emitter->TimeStop == -1)
            return 2;
        if (m_localStep <= emitter->TimeStop)
            return 1;
    }
    return remaining;
}

void RenderObj::Presimulate(int durationMs, int endTimeMs)
{
    const int32_t n = MsToSteps(durationMs, m_rate);
    // Moving the start back makes the local steps run from 0 to n - 1; it is restored afterwards,
    // so the caller's step numbers keep their meaning.
    m_startStep -= n;
    // For 1000 ms at 20 steps per second n is 20, and the times run from endTimeMs - 1000 to
    // endTimeMs - 50.
    for (int32_t k = 0; k < n; ++k)
        Step(m_startStep + k, int(endTimeMs + (int64_t(k) * 1000 - int64_t(n) * 1000) / m_rate));
    m_startStep += n;
}

void RenderObj::CatchUp(int clock)
{
    for (;;) {
        const int64_t rate = m_rate;
        int64_t base = int64_t(m_startStep) * 1000 / rate;
        int64_t next = (int64_t(m_localStep) + 1) * 1000 / rate + base;
        // Steps lie at most one step and a millisecond of rounding apart, so a next step further
        // ahead than that means the clock was set back (a loaded game): waiting for the clock to
        // come back to it would leave the system frozen, without new particles, for that long.
        if (next < int64_t(clock) - 5000 || next > int64_t(clock) + 1000 / rate + 1) {
            // Starting one step before the clock makes one step due at once: clock 10020 at rate
            // 20 gives start step 199, base 9950 and next 10000.
            m_startStep = MsToSteps(clock, m_rate) - 1;
            base = int64_t(m_startStep) * 1000 / rate;
            next = 1000 / rate + base;
            m_localStep = 0;
        } else if (clock < next) {
            return;
        }
        // A failed step leaves m_localStep unchanged, so going on would loop for ever.
        if (!Step(m_startStep + m_localStep + 1, int(next)))
            return;
    }
}

void RenderObj::BirthBehaviours(Particle& p)
{
    Behavior* emitter = GetBehavior(p.EmitterIndex);
    for (Behavior* behavior : m_activeBirth)
        if (behavior->SharesBins(p.Bins))
            behavior->InitParticle(p, m_particles, emitter);
}

void RenderObj::Stop(bool fade)
{
    m_bEmitting = false;
    KSL::ScopedLock lock(g_ParticleLock);
    const int e = MsToSteps(GetShutdownTime(), m_rate);
    for (Particle& p : m_particles) {
        // Endless particles get an age equal to their lifetime, so the next step removes them,
        // with or without fading.
        if (p.Lifetime == 0) {
            p.Lifetime = 1;
            p.Age = 1;
        } else if (fade && e < p.Lifetime && p.Age < p.Lifetime - e) {
            // Jumps to the last e steps of life: with lifetime 100 and e = 20, age 30 becomes 80,
            // while age 90 stays.
            p.Age = p.Lifetime - e;
        }
    }
}

Behavior* RenderObj::GetBehavior(int index)
{
    return index >= 0 && size_t(index) < m_behaviors.size() ? m_behaviors[size_t(index)] : nullptr;
}

void RenderObj::AttachBehaviours()
{
    for (Behavior* behavior : m_behaviors)
        behavior->OnAttached(*this);
}

// Under the particle lock: the particle thread reads the transform and the behaviours' copies
// while it steps.
void RenderObj::SetTransform(const Matrix4& instance, const Matrix4& view)
{
    KSL::ScopedLock lock(g_ParticleLock);
    m_transform = instance;
    m_bHasTransform = true;
    for (Behavior* behavior : m_behaviors)
        behavior->SetTransform(instance, view);
}

// Each unmarked emitter opens a group and draws in later compatible ones. If only the first and
// third of three match, the numbers are 0, 1, 0 and there are 2 groups. Members are compared with
// the group's first emitter, not with each other.
void RenderObj::NumberEmitters()
{
    std::vector<bool> marked(m_behaviors.size(), false);
    int next = 0;
    for (size_t i = 0; i < m_behaviors.size(); ++i) {
        Behavior* emitter = m_behaviors[i];
        if (emitter->GetCategory() != Behavior::CategoryEmitter || marked[i])
            continue;
        emitter->EmitterNumber = next;
        if (s_compatibility)
            for (size_t j = i + 1; j < m_behaviors.size(); ++j) {
                Behavior* other = m_behaviors[j];
                if (!marked[j] && other->GetCategory() == Behavior::CategoryEmitter &&
                    s_compatibility(*emitter, *other)) {
                    other->EmitterNumber = next;
                    marked[j] = true;
                }
            }
        ++next;
    }
    m_emitterGroups = next;
}

int RenderObj::GetEmitterNumber(int behaviorIndex)
{
    Behavior* behavior = GetBehavior(behaviorIndex);
    return behavior ? behavior->EmitterNumber : -1;
}

void RenderObj::ThinParticles(int keep, int of)
{
    if (keep >= of)
        return;
    int64_t a = keep, b = of;
    size_t kept = 0;
    // Keeps a particle whenever the running sum of keep reaches the next multiple of of. With 2 of
    // 3, six particles lose the first and the fourth; survivors move forward in their old order.
    for (size_t i = 0; i < m_particles.size(); ++i, a += keep) {
        if (a < b) {
            Behavior* emitter = GetBehavior(m_particles[i].EmitterIndex);
            if (emitter)
                emitter->OnParticleDeath();
            continue;
        }
        b += of;
        m_particles[kept++] = m_particles[i];
    }
    m_particles.resize(kept);
}

void RenderObj::SetOwnerObject(KGE::GameObject* owner)
{
    for (Behavior* behavior : m_behaviors)
        behavior->SetOwnerObject(owner);
}

bool RenderObj::IsPrepared()
{
    bool ready = true;
    // The call stands first so that every behaviour gets to prepare; the other way round, the
    // first one not ready would cut off the rest.
    for (Behavior* behavior : m_behaviors)
        ready = behavior->PrepareOnGameThread() && ready;
    return ready;
}

void RenderObj::SetPos(float x, float y, float z)
{
    KSL::ScopedLock lock(g_ManagerLock);
    // Only stored: the transform that Step needs still has to come through SetTransform.
    m_placedPos = {x, y, z};
    m_bPlaced = true;
}

void RenderObj::TakeOwnership()
{
    KSL::ScopedLock lock(g_ManagerLock);
    m_bPlaced = false;
}

void UpdateRainValues(const Matrix4& cameraMatrix)
{
    g_Rain.offset = std::clamp(float(int32_t(cv::kr_RainOffset)) / 100.0f, -1.0f, 1.0f);
    // The direction of fall, one unit down plus the sideways offset, turned by the camera matrix.
    const Vec3 v = Normalized(RotateBy({g_Rain.offset, 0, -1}, cameraMatrix));
    const float g = v.x * v.x + v.y * v.y;
    // Almost along the z axis the direction has no usable angle, so the previous one stays.
    // Otherwise acos gives 0 to 180 degrees, whatever the sign of v.y.
    if (g > 0.000001f)
        g_Rain.angle = int32_t(std::acos(std::clamp(v.x / std::sqrt(g), -1.0f, 1.0f)) * 57.29578f);
    g_Rain.slant = std::sqrt(g);
    g_Rain.intensity = std::clamp(float(int32_t(cv::kr_RainIntensity)) / 100.0f, 0.0f, 1.0f);
}

} // namespace KR::Particles
