// The realm's reverb as the sound system takes it: each scene parameter's transition read at a time,
// turned into the unit of its reverb property and clamped to that property's range.
#include "KGE/map/realms/geSceneParams.h"
#include "KGE/sound/geWorldSound.h"
#include "KSL/math/crLerpRange.h"

#include <algorithm>

namespace KGE {

namespace {

struct ReverbConversion {
    float scale;
    float lo, hi;
};

// DryLevel, Room, RoomHF, RoomRolloffFactor, DecayTime, DecayHFRatio, ReflectionsLevel,
// ReflectionsDelay, ReverbLevel, ReverbDelay, Diffusion, Density, HFReference, RoomLF, LFReference.
constexpr ReverbConversion kReverb[15] = {
    {1.0f, -10000.0f, 0.0f},    {1.0f, -10000.0f, 0.0f}, {1.0f, -10000.0f, 0.0f},    {0.01f, 0.0f, 10.0f},
    {0.001f, 0.1f, 20.0f},      {0.1f, 0.1f, 2.0f},      {1.0f, -10000.0f, 1000.0f}, {0.001f, 0.0f, 0.3f},
    {1.0f, -10000.0f, 2000.0f}, {0.001f, 0.0f, 0.1f},    {1.0f, 0.0f, 100.0f},       {1.0f, 0.0f, 100.0f},
    {1.0f, 20.0f, 20000.0f},    {1.0f, -10000.0f, 0.0f}, {1.0f, 20.0f, 1000.0f},
};

} // namespace

void SampleReverbCurves(int32_t time, float out[15], const SceneParams& params)
{
    for (size_t i = 0; i < SceneParams::kReverbCount; ++i) {
        const float value = static_cast<float>(KSL::LerpRange::Eval(params.reverb[i], time)) * kReverb[i].scale;
        out[i] = std::clamp(value, kReverb[i].lo, kReverb[i].hi);
    }
}

} // namespace KGE
