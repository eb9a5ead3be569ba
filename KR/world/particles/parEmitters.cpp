/*
 * Decides how many particles an emitter creates at each step and gives them their start values.
 * OnLoaded clamps the parameters and ScaleTimes turns lifetimes into steps; Emit then asks
 * CountForStep for the number due, appends that many and passes each to the owner's birth
 * behaviours. SetTransform feeds the camera distance into the rate, and the live count, raised by
 * Emit and lowered by OnParticleDeath, limits it. Emanate copies from a living particle at birth;
 * Rename switches bins at one age and runs the birth behaviours again.
 */
#include "KR/world/particles/parEmitters.h"

#include "KR/dev/device/krConfigVars.h"
#include "KR/world/particles/parParticles.h"
#include "KR/world/particles/parSystem.h"

#include <algorithm>
#include <cmath>

namespace KR::Particles {

namespace {

const char* const kShaderWords[] = {"blend", "add", "blend-and-add", "overlay"};
const WordList kShaderNames{kShaderWords, 4, true, 0};

// Takes r / 1048576 of the way from min to max: 100 to 200 with r = 524288 gives 150. The product
// needs 64 bits, as a wide range times r overflows 32.
int32_t Lerp20(int32_t min, int32_t max)
{
    const int64_t r = RandomRange(0, 1048576);
    return int32_t(min + (int64_t(max) - min) * r / 1048576);
}

// Rounds down: 1500 ms at 30 steps a second is 45 steps.
int32_t ScaleSteps(int32_t ms, int stepsPerSecond)
{
    return int32_t(int64_t(ms) * stepsPerSecond / 1000);
}

} // namespace

PlainEmitter::PlainEmitter()
{
    cfg.render.simulFps = cv::kr_DefaultParticleSimulFps;
}

void PlainEmitter::DescribeParams(ParamVisitor& v)
{
    EmitterRenderParams& r = cfg.render;
    v.Flag(Key::Enabled, cfg.enabled);
    v.Int(Key::MaxLiveCount, cfg.maxLiveCount);
    v.Float(Key::PartsPerSec, cfg.partsPerSec);
    v.Float(Key::LodModifier, cfg.lodModifier);
    v.Flag(Key::GameTimeAnimated, cfg.gameTimeAnimated);
    v.TimeRange(Key::Lifetime, cfg.lifetimeMin, cfg.lifetimeMax);
    v.Vector(Key::Pos, cfg.position);
    v.FloatRange(Key::Size, cfg.sizeMin, cfg.sizeMax);
    v.IntRange(Key::Alpha, cfg.alphaMin, cfg.alphaMax);
    v.FloatRange(Key::StartAngle, cfg.startAngleMin, cfg.startAngleMax);
    v.Word(Key::Shader, r.blendMode, kShaderNames);
    v.Text(Key::Texture, r.texture);
    v.Text(Key::NormalMap, r.normalMap);
    v.Int(Key::TexFramesX, r.framesX);
    v.Int(Key::TexFramesY, r.framesY);
    v.Flag(Key::Global, r.global);
    v.Flag(Key::ViewDependentOpacity, r.viewDependentOpacity);
    v.Flag(Key::DepthWrite, r.depthWrite);
    v.Int(Key::AlphaTestValue, r.alphaTestValue);
    v.Int(Key::DrawOrder, r.drawOrder);
    v.Int(Key::SimulFps, r.simulFps);
    v.Seconds(Key::PresimTimeSec, r.presimMs);
    v.Int(Key::Softness, r.softness);
}

// The frame grid and the step rate are divisors: they are kept at 1 or more (the grid defaults to
// -1), the rate at 1000 steps a second or fewer, so that every step moves time on, and the grid at
// the 256 cells a particle's frame bytes can name. An emitter keeps at most kMaxLiveParticles alive,
// so that no definition makes a system grow without bound.
void PlainEmitter::OnLoaded()
{
    if (cfg.maxLiveCount < 1)
        cfg.maxLiveCount = 0;
    cfg.maxLiveCount = std::min(cfg.maxLiveCount, kMaxLiveParticles);
    cfg.partsPerSec = std::max(cfg.partsPerSec, 0.0f);
    cfg.lodModifier = std::clamp(cfg.lodModifier, 0.0f, 1.0f);
    if (cfg.lifetimeMin < 1)
        cfg.lifetimeMin = 0;
    if (cfg.lifetimeMax < 1)
        cfg.lifetimeMax = 0;
    if (!(cfg.sizeMin > 0))
        cfg.sizeMin = 0;
    if (!(cfg.sizeMax > 0))
        cfg.sizeMax = 0;
    cfg.alphaMin = std::clamp(cfg.alphaMin, 0, 255);
    cfg.alphaMax = std::clamp(cfg.alphaMax, 0, 255);
    EmitterRenderParams& r = cfg.render;
    r.drawOrder = std::clamp(r.drawOrder, 0, 10);
    r.framesX = std::clamp(r.framesX, 1, 256);
    r.framesY = std::clamp(r.framesY, 1, 256);
    r.simulFps = std::clamp(r.simulFps, 1, 1000);
    UpdateRate();
    m_worldPosition = cfg.position;
}

// Overwrites the milliseconds in place, so a second call would scale the lifetimes twice.
void PlainEmitter::ScaleTimes(int stepsPerSecond)
{
    Behavior::ScaleTimes(stepsPerSecond);
    cfg.lifetimeMin = ScaleSteps(cfg.lifetimeMin, stepsPerSecond);
    cfg.lifetimeMax = ScaleSteps(cfg.lifetimeMax, stepsPerSecond);
}

void PlainEmitter::UpdateRate()
{
    const int f = std::max(cfg.render.simulFps, 1);
    const int detail = GetParticleDetail();
    // Splits a rate into whole particles a second and a remainder: 10.25 gives 10 and 0.25. The
    // share gathered in the accumulator so far is dropped.
    auto setCount = [this](float value) {
        cfg.wholeCount = SaturateToInt(std::floor(value));
        cfg.fraction = cfg.accumulator = value - float(cfg.wholeCount);
    };
    if (detail != cfg.cachedDetail) {
        float rate = cfg.partsPerSec;
        cfg.cachedDetail = detail;
        // With lifetimeMax in steps, the product over f is the number alive in the steady state.
        // Above 12 the detail percentage thins the rate, but not below what keeps about 12 alive:
        // 60 steps, 100 a second and f = 30 give 200; a detail of 5 would leave 5 a second, so the
        // floor 30 * 12 / 60 = 6 wins.
        if (cfg.lifetimeMax != 0 && float(cfg.lifetimeMax) * cfg.partsPerSec / float(f) > 12.0f)
            rate = std::max(float(detail) * cfg.partsPerSec * 0.01f, float(f * 12 / cfg.lifetimeMax));
        cfg.effectiveRate = rate;
        setCount(m_appliedDistanceFactor >= 0 ? rate * m_appliedDistanceFactor : rate);
    }
    // Small changes of distance are ignored because setCount restarts the accumulator; a factor of
    // 0 is taken at once. lodModifier sets how much distance matters: factor 0.5 with modifier 0.5
    // leaves 1 - 0.5 * 0.5 = 0.75 of the rate, and modifier 0 ignores distance.
    const float change = std::fabs(m_appliedDistanceFactor - m_distanceFactor);
    if (change > 0.1f || (m_appliedDistanceFactor != m_distanceFactor && m_distanceFactor == 0) ||
        cfg.lodModifier != m_appliedLodModifier) {
        m_appliedDistanceFactor = m_distanceFactor;
        m_appliedLodModifier = cfg.lodModifier;
        setCount((1.0f - (1.0f - m_distanceFactor) * cfg.lodModifier) * cfg.effectiveRate);
    }
}

int PlainEmitter::CountForStep(int localStep)
{
    UpdateRate();
    const int f = std::max(cfg.render.simulFps, 1);
    const int k = localStep % f;
    int64_t n = cfg.wholeCount;
    // The accumulator moves on at the first step of each second. With a fraction of 0.25 it
    // reaches 1 in every fourth second, and n is one higher from step 1 of that second on.
    if (cfg.accumulator >= 1.0f) {
        if (k == 0)
            cfg.accumulator = cfg.accumulator - 1.0f + cfg.fraction;
        else
            ++n;
    } else if (k == 0) {
        cfg.accumulator += cfg.fraction;
    }
    // Differences of rounded-down totals spread n over the second without drift: n = 10 and f = 4
    // give 2, 3, 2, 3.
    int64_t count = n * (k + 1) / f - n * k / f;
    // Fills only the room left under the cap; that is negative when more are alive than the cap
    // allows, hence the floor of 0 on return.
    if (m_liveCount + count >= cfg.maxLiveCount)
        count = int64_t(cfg.maxLiveCount) - m_liveCount;
    if (Owner && Owner->IsRain())
        count = int64_t(float(count) * g_Rain.intensity);
    return int(std::max<int64_t>(count, 0));
}

void PlainEmitter::InitNewborn(Particle& p, int localStep)
{
    const EmitterRenderParams& r = cfg.render;
    p.EmitterIndex = int8_t(Index);
    p.EmitterNumber = int8_t(EmitterNumber);
    p.Bins = Bins;
    p.BirthStep = localStep;
    p.Lifetime = Lerp20(cfg.lifetimeMin, cfg.lifetimeMax);
    p.Global = r.global;
    p.Position = r.global ? m_worldPosition : cfg.position;
    p.Facing = {0, 0, 1};
    p.SizeX = p.SizeY = cfg.sizeMin + (cfg.sizeMax - cfg.sizeMin) * RandomUnit();
    const uint32_t alpha = uint32_t(Lerp20(cfg.alphaMin, cfg.alphaMax)) & 0xFF;
    p.Color = alpha << 24 | 0xFFFFFFu;
    p.Angle = cfg.startAngleMin + (cfg.startAngleMax - cfg.startAngleMin) * RandomUnit();
    if (Owner && Owner->IsRain())
        p.Angle = float(g_Rain.angle);
    p.BaseColor = p.Color;
}

void PlainEmitter::Emit(ParticleVector& particles, int localStep)
{
    if (!cfg.enabled)
        return;
    const int count = CountForStep(localStep);
    if (count == 0)
        return;
    const size_t first = particles.size();
    particles.resize(first + size_t(count));
    for (size_t i = first; i < particles.size(); ++i) {
        Particle& p = particles[i];
        InitNewborn(p, localStep);
        if (Owner)
            Owner->BirthBehaviours(p);
        // A random share of the owner's movement spreads particles born in one step along it
        // instead of stacking them at one point.
        if (p.Global && Owner)
            p.Position += Owner->GetMovement() * RandomUnit();
    }
    // One OnParticleDeath for each removed particle has to balance this, or the cap stays used up.
    m_liveCount += count;
}

void PlainEmitter::SetTransform(const Matrix4& instance, const Matrix4& view)
{
    m_instance = instance;
    m_worldPosition = TransformPoint(cfg.position, instance);
    const Vec3 t = Translation(view);
    // Inverts the view matrix to find the camera, which holds only while its rotation rows are
    // orthonormal.
    const Vec3 camera = {-Dot(t, Row(view, 0)), -Dot(t, Row(view, 1)), -Dot(t, Row(view, 2))};
    const float dist = Length(camera - m_worldPosition);
    const float modifier = float(cv::kr_DistanceModifier) * 0.01f;
    const float nearDist = float(cv::kr_ParticleMinLODDistance) * modifier;
    const float farDist = float(cv::kr_ParticleMaxLODDistance) * modifier;
    // The factor is 1 up to the near distance and 0 from the far one on: with 20 and 60, a
    // distance of 50 gives r = 0.75 and a factor of 0.25.
    const float r = (dist - nearDist) / (farDist - nearDist);
    m_distanceFactor = r < 0 ? 1.0f : 1.0f - (r < 1.0f ? r : 1.0f);
}

void Emanate::DescribeParams(ParamVisitor& v)
{
    v.Bins(Key::TargetBins, cfg.targetBins);
    v.Flag(Key::EmanateCopyPos, cfg.copyPosition);
    v.Flag(Key::EmanateCopyRot, cfg.copyAngle);
    v.Flag(Key::EmanateCopySize, cfg.copySize);
    v.Flag(Key::EmanateCopyVel, cfg.copyVelocity);
    v.Flag(Key::EmanateCopyRotvel, cfg.copyAngularVelocity);
    v.Flag(Key::EmanateCopyColor, cfg.copyColor);
    v.Flag(Key::EmanateCopyAlpha, cfg.copyAlpha);
}

void Emanate::InitParticle(Particle& p, ParticleVector& particles, Behavior*)
{
    const int32_t n = int32_t(particles.size());
    int32_t index = 0;
    // Drawing until a particle shares a target bin gives all matches the same chance without
    // building a list. The limit of 1000 ends the search when none matches, so a rare match can be
    // missed. The vector must not be empty.
    for (int draw = 0; draw < 1000; ++draw) {
        index = RandomRange(0, n - 1);
        if (particles[size_t(index)].Bins & cfg.targetBins)
            break;
    }
    const Particle source = particles[size_t(index)];
    if (!(source.Bins & cfg.targetBins)) {
        p.Age = p.Lifetime + 1;
        return;
    }
    if (cfg.copyPosition)
        p.Position = source.Position;
    if (cfg.copyAngle)
        p.Angle = source.Angle;
    if (cfg.copySize) {
        p.SizeX = source.SizeX;
        p.SizeY = source.SizeY;
    }
    if (cfg.copyVelocity)
        p.Velocity = source.Velocity;
    if (cfg.copyAngularVelocity)
        p.AngularVelocity = source.AngularVelocity;
    if (cfg.copyColor)
        p.Color = (p.Color & 0xFF000000u) | (source.Color & 0x00FFFFFFu);
    if (cfg.copyAlpha)
        p.Color = (p.Color & 0x00FFFFFFu) | (source.Color & 0xFF000000u);
}

void Rename::DescribeParams(ParamVisitor& v)
{
    v.Float(Key::Lifetime, cfg.lifeFraction);
    v.Bins(Key::RemoveBins, cfg.removeBins);
    v.Bins(Key::AddBins, cfg.addBins);
    v.Int(Key::ResetNewFlag, cfg.resetAge);
}

void Rename::OnLoaded()
{
    cfg.lifeFraction = std::clamp(cfg.lifeFraction, 0.0f, 1.0f);
}

void Rename::UpdateParticle(Particle& p, IRenderObj& system)
{
    const float x = float(p.Lifetime) * cfg.lifeFraction;
    // True at a single whole age, the first that is not below x: lifetime 45 and fraction 0.5 give
    // x = 22.5, so age 23.
    if (!(float(p.Age) >= x && x > float(p.Age - 1)))
        return;
    // A bin in both masks ends up set. The bins change before BirthBehaviours, so that call sees
    // the particle in its new bins.
    p.Bins = (p.Bins & ~cfg.removeBins) | cfg.addBins;
    if (cfg.resetAge != 0)
        p.Age = 0;
    system.BirthBehaviours(p);
}

} // namespace KR::Particles
